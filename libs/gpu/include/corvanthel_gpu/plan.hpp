// The GPU composite plan: a document's layer stack turned into one ordered list of passes over
// recycled accumulator slots, each pass one fragment program of the compositing shader, or the
// reason why the GPU path declines the document and the CPU compositor draws it instead.
// Planning reads the document and, of its pixels, only whether raster tiles are opaque (each tile
// looked at once, see `OpaqueTiles`); it runs on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_doc/layer_list.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_raster {
class Surface;
struct Tile;
}
namespace corvanthel_doc {
struct Document;
struct Layer;
struct Pattern;
namespace adjust {
struct Adjustment;
}
namespace effects {
struct Gradient;
}
}  // namespace corvanthel_doc

namespace corvanthel_gpu::plan {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
using Vec4 = std::array<float, 4>;
// One lookup row: 4096 values, entry i for the input i / 4095.
using LutRow = std::vector<float>;
inline constexpr std::size_t kLutWidth = 4096;

// The fragment program a pass runs; the effect-map kernels from `MShift` on are used by effect-map
// programs only.
enum class Kernel : std::uint8_t {
  Clear,
  Content,
  Mask,
  Blend,
  Atop,
  Adjust,
  AdjMix,
  Lerp,
  FxInit,
  FxPaint,
  FxMerge,
  FxStroke,
  FxStrokeEnd,
  CopyRect,
  CopyFull,
  MShift,
  MDilate,
  MBlur,
  MGlow,
  MFinish,
  MBevelH,
  MBevelShade,
  MStroke,
  MBevelTex,
};
// The variant name ("FxPaint").
[[nodiscard]] std::string_view name(Kernel kernel);

// Which resident texture of a layer a pass reads.
enum class Role : std::uint8_t { Content = 0, Mask = 1, Stroke = 2 };

// A surface a pass samples: the document's own (borrowed, no owner) or one the planner made
// (owned, shared with the texture cache).
struct ContentSource {
  std::shared_ptr<const Surface> surface;
  corvanthel_doc::LayerId layer;
  Role role = Role::Content;
  bool owned = false;
};

// The mask a pass applies; its texture key is (layer, `Role::Mask`).
struct MaskUse {
  std::shared_ptr<const Surface> surface;
  corvanthel_doc::LayerId layer;
  bool owned = false;  // a combined mask made by the planner
  float density = 1.0f;
  float default_value = 1.0f;  // the value of the surface's absent tiles
};

// An effect map a pass reads: effect layer `layer` of the plan, effect `effect` of its enabled
// list (−1: the layer's final effect-shape map), output 0 or 1 of that effect's map program.
struct MapRef {
  std::uint32_t layer = 0;
  std::int32_t effect = 0;
  std::uint32_t output = 0;
  friend bool operator==(const MapRef&, const MapRef&) = default;
};

struct Pass {
  Kernel kernel = Kernel::Clear;
  std::uint8_t mode = 1;  // BlendMode index
  std::uint32_t target = 0;
  std::optional<std::uint32_t> a, b, c, d;  // tex_a, tex_b, tex_c and the layer-texture binding
  std::optional<ContentSource> content;
  std::optional<MaskUse> mask;
  std::optional<MapRef> map;
  std::vector<LutRow> luts;
  const corvanthel_doc::Pattern* pattern = nullptr;
  Vec4 color{}, p0{}, p1{}, p2{}, p3{}, p4{};
  float opacity = 1.0f;
  std::int32_t kind = 0;
  std::uint32_t flags = 0;
  bool gradient = false;  // gradient content; its colour stops are the four LUT rows
  std::optional<Rect> bounds;
};

// A layer whose effect maps the plan needs.
struct FxLayer {
  const corvanthel_doc::Layer* layer = nullptr;
  Rect region;
  Rect shape_bounds;
};

struct Plan {
  std::vector<Pass> passes;
  std::vector<FxLayer> effect_layers;
  std::uint32_t slots = 0;
  std::uint32_t result = 0;
  // The first pass of the layer `plan` was asked to hold the composite under: the passes before
  // it draw only what lies under that layer (and, for a clipped layer, its base).
  std::optional<std::size_t> held_from;
};

// Why the GPU path declines a document.
struct Unsupported {
  std::string reason;
  // "GPU compositor: {reason}".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const Unsupported&, const Unsupported&) = default;
};

// Whether raster tiles are opaque over a part of them, each tile and part looked at once. A tile
// kept here is shared, so it is never written again (tiles are copied on write) and its address
// stays its own while it is kept; `plan` lets go of the tiles that only this record still holds
// before it looks.
class OpaqueTiles {
 public:
  // Whether every pixel of `surface` inside `area` has an alpha of exactly 1 (a format without
  // alpha always has).
  [[nodiscard]] bool opaque(const corvanthel_raster::Surface& surface, const Rect& area);
  // Lets go of the tiles that only this record still holds.
  void trim();
  [[nodiscard]] std::size_t size() const { return known_.size(); }

 private:
  struct Known {
    std::shared_ptr<const corvanthel_raster::Tile> tile;
    corvanthel_color::PixelFormat format;
    Rect part;
    bool opaque = false;
  };
  std::unordered_multimap<const corvanthel_raster::Tile*, Known> known_;
};

// The passes that composite `document`, or the reason the GPU path declines it. The reasons, the
// first that applies given:
//  1. "Multichannel inks (printed on the CPU)";
//  2. those of `cpu_clipping` (faded or ungrouped clipping bases, Stroke Emboss without an
//     inside stroke, masks that hide effects, interior effects blended as a group);
//  3. "knockout (composited on the CPU)";
//  4. in CMYK: more than one visible layer, or effects ("CMYK blending ..."); a gradient fill
//     drawn from its record ("native CMYK gradient fill ..."); then two of this planner's own,
//     kept because the CPU works in the inks where the GPU holds screen colours only:
//     "channel restrictions on CMYK inks ..." (the restriction keeps ink amounts of the backdrop,
//     which no screen colour gives back) and "native CMYK pattern fill ..." (every pattern pixel
//     goes through the inks, a conversion the compositing program does not have; a solid fill's
//     one colour is converted here, and is drawn);
//  5. the walk's: "Blend If on ...", "... on CMYK/Lab channels ...", "adjustment in a
//     pass-through group that layers are clipped to ...", and, this planner's own, a fill
//     "gradient of ... turns between stops closer than its lookup rows resolve" (its ramp is
//     read from rows of 4,096 samples, which cannot follow it there);
//  6. this planner's own, found after the walk, for stacks it could plan only to less than the
//     precision their result needs: "8-bit rounding of ... after layer effects" (an adjustment
//     rounds to whole 8-bit steps a value that the half-float effect maps have moved by a hair,
//     and later steps widen that step), "effect gradient of ... turns between stops ..." (as
//     for fills) and "outside stroke of ... under a blended shape" (at 16 and 32 bits the
//     stroke's share of an edge pixel is what the shape's alpha leaves, which a half float
//     rounds away near full cover);
// The effect maps' reasons of `Compositor::supports` come between 5 and 6: it plans without 6,
// checks the maps, then asks `precision_shortfall`. Each reason has a document among the
// planner's tests.
// With `opaque`,
// the layers under a plain raster layer that is opaque over the whole canvas are left out, as
// they are never seen.
// With `hold`, the plan tells where that layer's passes begin (`held_from`).
[[nodiscard]] corvanthel_base::Expected<Plan, Unsupported> plan(
    const corvanthel_doc::Document& document, OpaqueTiles* opaque = nullptr,
    std::optional<corvanthel_doc::LayerId> hold = std::nullopt, bool precision = true);
// (Without `precision`, step 6 is left to the caller.)

// The reason of step 6 above, if any.
[[nodiscard]] std::optional<Unsupported> precision_shortfall(
    const corvanthel_doc::Document& document);

// The clipping, style and mask settings of `layers` (bottom to top, and inside visible groups
// down to depth 64) that only the CPU compositor draws.
[[nodiscard]] std::optional<Unsupported> cpu_clipping(corvanthel_doc::LayerSpan layers,
                                                      std::size_t depth);

// An adjustment as the `Adjust` kernel runs it: a shader branch, four parameter vectors and
// lookup rows.
struct AdjustmentProgram {
  std::int32_t kind = 0;
  Vec4 p0{}, p1{}, p2{}, p3{};
  std::vector<LutRow> luts;
};

// The program of `adjustment`; `transfer` says whether the document blends with `gamma` (Bitmap,
// Grayscale, Duotone and float documents) rather than the sRGB curve.
[[nodiscard]] AdjustmentProgram adjustment_program(
    const corvanthel_doc::adjust::Adjustment& adjustment, bool transfer,
    corvanthel_color::SampleType depth, float gamma);

// The label an adjustment kind is shown with in decline reasons ("Hue/Saturation").
[[nodiscard]] std::string_view adjustment_label(
    const corvanthel_doc::adjust::Adjustment& adjustment);

// Red, green, blue and alpha rows of a layer-style gradient sampled at i / 4095.
[[nodiscard]] std::array<LutRow, 4> gradient_rows(
    const corvanthel_doc::effects::Gradient& gradient);

}  // namespace corvanthel_gpu::plan
