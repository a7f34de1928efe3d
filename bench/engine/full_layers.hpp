// Large documents of patterned, half-transparent RGBA layers for the engine benchmarks that
// compare whole-document commands with libvips, and libvips' composite (over) of the same images.
#pragma once

#include <vips/vips.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "heap.hpp"
#include "one_side.hpp"
#include "session_bench.hpp"
#include "vips_peer.hpp"

namespace corvanthel_bench::engine {

// `count` layers of `width` × `height`; layer i leaves a transparent border of `border_x` +
// i × `narrowing` pixels left and right and `border_y` + i × `narrowing` top and bottom.
struct Pattern {
  int width, height, count, border_x, border_y, narrowing;
};

// Layer i of the pattern: RGBA8 of the whole canvas, straight alpha.
inline std::vector<std::uint8_t> patterned_pixels(const Pattern& p, int i) {
  std::vector<std::uint8_t> px(std::size_t(p.width) * p.height * 4, 0);
  const int inset_x = p.border_x + i * p.narrowing, inset_y = p.border_y + i * p.narrowing;
  for (int y = inset_y; y < p.height - inset_y; ++y)
    for (int x = inset_x; x < p.width - inset_x; ++x) {
      std::uint8_t* q = &px[(std::size_t(y) * p.width + x) * 4];
      q[0] = std::uint8_t(x + i * 37);
      q[1] = std::uint8_t(y + i * 11);
      q[2] = std::uint8_t((x ^ y) + i);
      q[3] = std::uint8_t(48 + ((x / 7 + y / 5 + i * 13) & 127));
    }
  return px;
}

// The pattern's layers for our commands (a document) or for the peer (whole-canvas images), one
// side at a time (OneSideAtATime).
class PatternedLayers {
 public:
  explicit PatternedLayers(Pattern p)
      : sides_([p] { return document_of(p); },
               [p] {
                 std::vector<std::vector<std::uint8_t>> images;
                 for (int i = 0; i < p.count; ++i) images.push_back(patterned_pixels(p, i));
                 return images;
               }) {}

  const Document& doc() { return sides_.ours(); }
  const std::vector<std::vector<std::uint8_t>>& images() { return sides_.peer(); }
  void release() { sides_.release(); }

 private:
  static Document document_of(const Pattern& p) {
    Document d("full", p.width, p.height, ColorMode::Rgb, SampleType::U8);
    for (int i = 0; i < p.count; ++i) {
      Surface s(kRgba8);
      s.write_interleaved({0, 0, p.width, p.height}, patterned_pixels(p, i));
      s.prune();
      d.layers.emplace_back("Layer " + std::to_string(i + 1), LayerContent::raster(std::move(s)));
    }
    return d;
  }

  OneSideAtATime<Document, std::vector<std::vector<std::uint8_t>>> sides_;
};

// A libvips view of RGBA8 pixels: four bands of sRGB with alpha, not "multiband".
inline VipsImage* rgba_image(const std::vector<std::uint8_t>& px, int width, int height) {
  VipsImage* image =
      vips_image_new_from_memory(px.data(), px.size(), width, height, 4, VIPS_FORMAT_UCHAR);
  image->Type = VIPS_INTERPRETATION_sRGB;
  return image;
}

// libvips compositing `layers` over each other and back to 8 bits per sample, as a merged layer
// stores them.
inline void composite_over_vips(benchmark::State& state,
                                const std::vector<std::vector<std::uint8_t>>& images, int width,
                                int height) {
  std::vector<VipsImage*> in;
  for (const auto& px : images) in.push_back(rgba_image(px, width, height));
  std::vector<int> modes(in.size() - 1, VIPS_BLEND_MODE_OVER);
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_composite(in.data(), &out, static_cast<int>(in.size()), modes.data(), nullptr) != 0) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    VipsImage* bytes = nullptr;
    vips_cast_uchar(out, &bytes, nullptr);
    g_object_unref(out);
    corvanthel_bench::vips_write_out(bytes);
  }
  for (VipsImage* image : in) g_object_unref(image);
}

}  // namespace corvanthel_bench::engine
