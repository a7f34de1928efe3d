// The Blur Gallery kernels. Tilt-Shift, Iris Blur and Field Blur give every pixel its own
// Gaussian strength, blended from seven fixed levels; Spin Blur and Path Blur average bilinear
// samples along an arc of a pin's ellipse or along the blended direction of paths. Positions are
// fractions of the context's bounds, radii fractions of its shorter side. Pure functions; each
// asks `stop` every few rows, of the tile and of the window a level is blurred over.
#pragma once

#include <span>
#include <vector>

#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/params_ext.hpp"
#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::gallery {

// The Gaussian strength of a blur value: 0.6 × clamp(blur, 0, 500).
[[nodiscard]] float blur_sigma(float blur);

// The tile with every pixel blurred at its own strength `sigma` (tile pixels, row by row, each in
// 0..`sigma_max`): the two of the levels 0, σmax/32, …, σmax/2, σmax that bracket it mixed,
// premultiplied with alpha.
[[nodiscard]] std::vector<float> layered_blend(const Image& image,
                                               const corvanthel_geom::Rect& tile, bool alpha,
                                               std::span<const float> sigma, float sigma_max,
                                               const TileStop& stop = TileStop::never());

// Tilt-Shift: sharp within `focus` (a fraction of the shorter side) of the line through the centre
// at `angle` degrees, fully blurred `transition` beyond.
[[nodiscard]] std::vector<float> tilt_shift(const Image& image, const corvanthel_geom::Rect& tile,
                                            const TileContext& ctx, float blur, float center_x,
                                            float center_y, float angle, float focus,
                                            float transition,
                                            const TileStop& stop = TileStop::never());
// Iris Blur: each pin sharp inside its feathered ellipse; a pixel as sharp as its sharpest pin.
[[nodiscard]] std::vector<float> iris(const Image& image, const corvanthel_geom::Rect& tile,
                                      const TileContext& ctx,
                                      std::span<const params_ext::IrisPin> pins,
                                      const TileStop& stop = TileStop::never());
// Field Blur: the pins' strengths mixed by inverse squared distance.
[[nodiscard]] std::vector<float> field(const Image& image, const corvanthel_geom::Rect& tile,
                                       const TileContext& ctx,
                                       std::span<const params_ext::FieldPin> pins,
                                       const TileStop& stop = TileStop::never());
// Spin Blur: pixels inside a pin's ellipse averaged along an arc of `blurAngle` degrees of the
// ellipse through them, fading out over the ellipse's outer 15 %; the first covering pin wins.
[[nodiscard]] std::vector<float> spin(const Image& image, const corvanthel_geom::Rect& tile,
                                      const TileContext& ctx,
                                      std::span<const params_ext::SpinPin> pins,
                                      const TileStop& stop = TileStop::never());
// Path Blur: every pixel smeared along the paths' directions and speeds, mixed by inverse squared
// distance to each segment; `taper` shrinks a path's speed towards its end.
[[nodiscard]] std::vector<float> path(const Image& image, const corvanthel_geom::Rect& tile,
                                      const TileContext& ctx,
                                      std::span<const params_ext::BlurPath> paths,
                                      const TileStop& stop = TileStop::never());

}  // namespace corvanthel_algo::gallery
