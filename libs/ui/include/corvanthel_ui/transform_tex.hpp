// The textures a transform previews with: the moving pixels read once into an 8-bit
// premultiplied image of bounded size, a chain of halved copies made on demand, and the texture
// whose resolution fits the on-screen scale, created once per level and filter.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_ui/error.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
struct Mesh;
}

namespace corvanthel_raster {
class Surface;
}
namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui::transform_tex {

// A premultiplied image and the fraction (u, v) of its width and height that the source covers.
struct Preview {
  corvanthel_uikit::ColorImage image;
  std::array<float, 2> extent = {1.0f, 1.0f};
};

// A layer mask scaling the preview's alpha: alpha × (1 − density × (1 − mask)).
struct MaskRef {
  const corvanthel_raster::Surface* mask = nullptr;
  float density = 1.0f;
};

// The largest band of source pixels read at once, in bytes; a region whose band is larger is
// refused.
inline constexpr std::uint64_t kMaxBandBytes = std::uint64_t{1} << 30;

// Reads region (x0, y0, x1, y1) of `surface` into a preview no side of which exceeds
// `largest_side`: each preview pixel averages a step × step block of premultiplied pixels.
[[nodiscard]] corvanthel_base::Expected<Preview, UiError> read_surface(
    const corvanthel_raster::Surface& surface, MaskRef mask, std::array<std::int32_t, 4> region,
    std::uint32_t largest_side);

// `image` halved: each pixel the rounded average of a 2 × 2 block, the last column or row
// repeated at an odd edge.
[[nodiscard]] corvanthel_uikit::ColorImage halve(const corvanthel_uikit::ColorImage& image);

// The level and filter for on-screen zoom `zoom` (device pixels per document pixel) and the
// transform's largest stretch: halvings while smaller than half size (at most 12), nearest
// filtering when asked, or when zoomed in at least 2× on an almost unscaled transform.
[[nodiscard]] std::pair<std::uint32_t, bool> choose_level(bool nearest, float zoom, float stretch);

struct Level {
  corvanthel_uikit::TextureHandle texture;
  std::array<float, 2> uv = {1.0f, 1.0f};
  std::uint32_t level = 0;
  bool nearest = false;
};

class PreviewTextures {
 public:
  // The set with level 0 uploaded as "{name}-0-linear".
  PreviewTextures(corvanthel_uikit::Context& ctx, std::string name, Preview preview);
  // The texture and extent to draw with, created on first use of its level and filter.
  std::pair<corvanthel_uikit::TextureId, std::array<float, 2>> pick(corvanthel_uikit::Context& ctx,
                                                                    bool nearest, float zoom,
                                                                    float stretch);
  [[nodiscard]] std::size_t textures() const;
  [[nodiscard]] std::size_t chain_length() const;

 private:
  std::string name_;
  std::array<float, 2> extent_;
  mutable std::mutex images_mutex_;
  std::vector<std::shared_ptr<const corvanthel_uikit::ColorImage>> images_;
  mutable std::mutex levels_mutex_;
  std::vector<Level> levels_;
};

// The mesh that draws `texture` (its whole `extent` in texture coordinates) as cells × cells
// quads, grid point (u, v) in 0..1 placed on screen by `place`, every vertex tinted with `alpha`.
[[nodiscard]] std::shared_ptr<corvanthel_uikit::Mesh> grid_mesh(
    corvanthel_uikit::TextureId texture, std::array<float, 2> extent, std::uint32_t cells,
    std::uint8_t alpha, const std::function<corvanthel_uikit::Vec2(double u, double v)>& place);

}  // namespace corvanthel_ui::transform_tex
