// The Distort kernels that map every output pixel centre to a source point and sample the
// whole-image input bilinearly: Pinch, Twirl, Spherize, Polar Coordinates, Ripple and Wave.
// Pure functions of their inputs.
#pragma once

#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::distort {

using corvanthel_geom::Rect;

[[nodiscard]] std::vector<float> pinch(const Image& image, const Rect& tile, const TileContext& ctx,
                                       float amount);
[[nodiscard]] std::vector<float> twirl(const Image& image, const Rect& tile, const TileContext& ctx,
                                       float angle);
[[nodiscard]] std::vector<float> spherize(const Image& image, const Rect& tile,
                                          const TileContext& ctx, SpherizeMode mode, float amount);
[[nodiscard]] std::vector<float> polar(const Image& image, const Rect& tile, const TileContext& ctx,
                                       PolarMode mode);
[[nodiscard]] std::vector<float> ripple(const Image& image, const Rect& tile,
                                        const TileContext& ctx, RippleSize size, float amount);
[[nodiscard]] std::vector<float> wave(const Image& image, const Rect& tile, const TileContext& ctx,
                                      const FilterParams::Wave& params);

// The source point of every output pixel centre (px, py), row-major over the tile, read with
// `Image::sample` through `edge`, premultiplied when the context has alpha.
template <typename Map>
[[nodiscard]] std::vector<float> resample_by(const Image& image, const Rect& tile,
                                             const TileContext& ctx, std::uint8_t edge, Map map) {
  std::vector<float> out;
  const std::size_t c = image.channels;
  if (c == 0 || tile.is_empty()) return out;
  out.resize(std::size_t(tile.area()) * c);
  std::size_t o = 0;
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c) {
      const auto [sx, sy] = map(float(x) + 0.5f, float(y) + 0.5f);
      image.sample(edge, ctx.bounds, ctx.alpha, std::span<float>(out).subspan(o, c), sx, sy);
    }
  return out;
}

}  // namespace corvanthel_algo::distort
