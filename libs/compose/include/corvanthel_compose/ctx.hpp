// Ctx: the context of one render of one document, passed by reference to every layer-level
// function of the compositor. Its caches are safe to use from the tiles of a render at once;
// everything else is read-only once built.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_compose {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;

namespace pattern {
class PreparedPatterns;
}
namespace effects {
struct FxMaps;
}

// Vector masks compiled once per render: the first tile that needs a mask compiles it, every
// other tile of the render reuses it. Entries are keyed by the address of the mask record, which
// stays valid for the length of the render.
class RenderVectorMasks {
 public:
  RenderVectorMasks();
  ~RenderVectorMasks();
  RenderVectorMasks(const RenderVectorMasks&) = delete;
  RenderVectorMasks& operator=(const RenderVectorMasks&) = delete;

  // The mask's coverage over `rect`, one value per pixel, rows from the top.
  [[nodiscard]] std::vector<float> values(const corvanthel_doc::vector::VectorMask& mask, const Rect& rect);

 private:
  struct Entry;
  std::mutex lock_;
  std::unordered_map<const corvanthel_doc::vector::VectorMask*, std::shared_ptr<Entry>> entries_;
};

// The effect maps prepared during one render, by cache key.
class RenderFxMaps {
 public:
  // The maps under `key`, or null.
  [[nodiscard]] std::shared_ptr<const effects::FxMaps> find(std::uint64_t key);
  // Inserts `maps` unless another tile did first; returns the maps kept under the key.
  std::shared_ptr<const effects::FxMaps> insert(std::uint64_t key, std::shared_ptr<const effects::FxMaps> maps);

 private:
  std::mutex lock_;
  std::unordered_map<std::uint64_t, std::shared_ptr<const effects::FxMaps>> maps_;
};

struct Ctx {
  // Gamma of adjustment arithmetic: 1.0 in 32-bit documents, 1.732 in Bitmap, Grayscale and
  // Duotone documents of 8 and 16 bits, absent otherwise.
  std::optional<float> adjust_gamma;
  const pattern::PreparedPatterns& patterns;
  Rect canvas;
  std::pair<float, float> global_light{120.0f, 30.0f};  // angle and altitude, degrees
  mutable RenderVectorMasks vector_masks;
  mutable RenderFxMaps fx_maps;
  SampleType depth = SampleType::F32;
  ColorMode mode = ColorMode::Rgb;

  Ctx(std::optional<float> adjust_gamma, const pattern::PreparedPatterns& patterns, Rect canvas,
      std::pair<float, float> global_light, SampleType depth, ColorMode mode);
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;

  // The context of a render of `document` over its whole canvas, with empty caches.
  static Ctx for_doc(const corvanthel_doc::Document& document, const pattern::PreparedPatterns& patterns);
};

}  // namespace corvanthel_compose
