// Brush previews: the coverage mask of one tip and the pixels of a short stroke sample painted
// with the brush engine, the signatures that say what went into them, and the one cache of
// preview textures per toolkit context that reuses a texture while its signature holds.
// Interface thread for the cache; the pixel and signature functions are pure.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/siphash.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui::brush_preview {

using corvanthel_paint::brush::BrushSettings;
using corvanthel_paint::brush::TipShape;
using corvanthel_paint::tile::GrayTile;

// The preview textures of a context by name, each with the signature of what it shows. Names
// that follow a preset are a prefix, a colon and the preset's name.
struct SigCache {
  std::map<std::string, std::pair<std::uint64_t, corvanthel_uikit::TextureHandle>, std::less<>>
      entries;
};

// The context's cache (created empty on first use).
[[nodiscard]] SigCache& cache(corvanthel_uikit::Context& ctx);
// Drops the entries whose name holds a colon and whose text after the first colon names no
// preset of `presets`.
void prune(corvanthel_uikit::Context& ctx,
           std::span<const corvanthel_paint::brush::BrushPreset> presets);

// The signature hash: SipHash-1-3 with both keys zero over little-endian values.
class SigHasher {
 public:
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  void f32(float v);
  void flag(bool v);
  void byte(std::uint8_t v);
  // Its length as 8 bytes, then the bytes.
  void bytes(std::string_view v);
  [[nodiscard]] std::uint64_t finish() const;

 private:
  corvanthel_base::SipHasher h_{0, 0, 1, 3};
};

// The tile's size, sample count and at most about 4096 of its samples.
void tile_sig(SigHasher& h, const GrayTile& tile);
[[nodiscard]] std::uint64_t tip_sig(const TipShape& tip, float hardness, float angle,
                                    float roundness, bool flip_x, bool flip_y);
// Everything of the brush a stroke sample shows, less the colours, spacing switch, mixer and
// locks.
[[nodiscard]] std::uint64_t preview_sig(const BrushSettings& brush);

// N × N coverage values in 0..1, rows from the top, N = clamp(size, 2, 512).
[[nodiscard]] std::vector<float> tip_alpha(const TipShape& tip, float hardness, float angle,
                                           float roundness, bool flip_x, bool flip_y,
                                           std::int64_t size);
// width × height unmultiplied RGBA bytes of an S-shaped stroke of the brush in `color`.
[[nodiscard]] std::vector<std::uint8_t> preview_pixels(const BrushSettings& brush,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::array<float, 4> color);

// The tip painted in `color` (unmultiplied RGBA), size × size pixels (size 2..512), from the
// cache under `name`. `shape_sig` is `tip_sig(tip, hardness, angle, roundness, false, false)`
// when the caller has it already (it hashes every sample of a sampled tip, which a grid of many
// tiles should not do every frame).
[[nodiscard]] corvanthel_uikit::TextureHandle tip_texture(
    corvanthel_uikit::Context& ctx, std::string_view name, const TipShape& tip, float hardness,
    float angle, float roundness, std::uint32_t size, std::array<std::uint8_t, 4> color,
    std::optional<std::uint64_t> shape_sig = std::nullopt);
// The brush's stroke sample, width × height, in `color`, from the cache under `name`.
// `brush_sig` is `preview_sig(brush)` when the caller has it already (it writes the brush's
// JSON form, which a list of many rows should not do every frame).
[[nodiscard]] corvanthel_uikit::TextureHandle stroke_texture(
    corvanthel_uikit::Context& ctx, std::string_view name, const BrushSettings& brush,
    std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> color,
    std::optional<std::uint64_t> brush_sig = std::nullopt);
// Uploads width × height unmultiplied RGBA pixels under `name` with `sig`, replacing (and so
// releasing) the texture stored there before.
corvanthel_uikit::TextureHandle store(corvanthel_uikit::Context& ctx, std::string_view name,
                                      std::uint64_t sig, std::uint32_t width,
                                      std::uint32_t height, std::span<const std::uint8_t> rgba);
// The cached texture under `name` when its signature is `sig`, else none.
[[nodiscard]] const corvanthel_uikit::TextureHandle* lookup(corvanthel_uikit::Context& ctx,
                                                            std::string_view name,
                                                            std::uint64_t sig);

}  // namespace corvanthel_ui::brush_preview
