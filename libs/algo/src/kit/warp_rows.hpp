// One row of a projective resample of four-sample pixels (colour and alpha), the inner loop of
// `warp_surface` for its commonest sources, and the rasterisation and bicubic sampling of a mesh
// warp's pieces, in versions for processors with AVX2. The sums are those of the plain
// evaluation, in the same order and precision, so the results are the same bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvanthel_algo::transform::detail {

// The row's inputs. The window holds premultiplied samples that are finite and not negative (the
// samples of an integer surface), four floats a pixel, row by row; positions outside it count as
// zero.
struct RowWarp {
  const float* window = nullptr;
  std::int64_t wx0 = 0, wy0 = 0, ww = 0, wh = 0;
  // The inverse map, and its products with the row's pixel-centre y: m1·y, m4·y, m7·y.
  std::array<double, 9> m{};
  double row_u = 0, row_v = 0, row_w = 0;
  // Per column k, the products with the pixel-centre x: m0·x, m3·x and m6·x, each array padded
  // with three readable entries past the row's end.
  const double* cu = nullptr;
  const double* cv = nullptr;
  const double* cw = nullptr;
  bool affine = false;
  bool cubic = false;  // Catmull-Rom, else bilinear
  // The source rectangle's reach: positions beyond it leave their pixel untouched.
  double lo_u = 0, lo_v = 0, hi_u = 0, hi_v = 0;
};

// Resamples columns k0 to k1 − 1 of the row into `out` (four floats a pixel, from column 0); a
// pixel whose alpha is not positive becomes all zero. True when some pixel has positive alpha.
bool warp_row_avx2(const RowWarp& row, std::size_t k0, std::size_t k1, float* out);

// The inputs of a bilinear row over 8-bit pixels: `pixels` holds the window's straight samples,
// four bytes a pixel (alpha last) row by row, in place of `window`, and `cu`, `cv` and `cw` are
// padded with seven readable entries past the row's end. The window lies in the source
// rectangle, holds fewer than 2^31 pixels and starts at or above -2^30 on both axes.
struct RowWarp8 {
  RowWarp row;
  const std::uint32_t* pixels = nullptr;
};

// Bilinear resampling of columns k0 to k1 − 1 of the row into `out` (four bytes a pixel, from
// column 0), each pixel the bytes that encoding `warp_row_avx2`'s values over the premultiplied
// window of the same pixels gives. Eight pixels at a time are summed in single precision, with
// the bytes the products of colour and alpha, and a pixel is computed again as `warp_row_avx2`
// computes it when its sums lie near a step of the encoding, when its alpha is below a half or
// when a tap falls outside the window. True when some pixel has positive alpha.
bool warp_row8_avx2(const RowWarp8& row, std::size_t k0, std::size_t k1, std::uint8_t* out);

// Bicubic resampling of columns k0 to k1 − 1 of the row over its premultiplied window, as
// `warp_row_avx2` computes it, into the bytes that encoding its values gives (four a pixel, from
// column 0). A pixel whose sixteen taps lie in the window and whose alpha is at least a half is
// summed in single precision and encoded from that when the sums lie far from the encoding's
// steps; every other pixel is computed as `warp_row_avx2` computes it. True when some pixel has
// positive alpha.
bool warp_row_cubic8_avx2(const RowWarp& row, std::size_t k0, std::size_t k1, std::uint8_t* out);

// The bicubic sampling of a mesh warp's piece over four-sample pixels: for each position i below
// `count` that is `set`, the sixteen taps around (mu[i] − ½, mv[i] − ½), each coordinate within
// 1e-7 of a whole number taken as that number, summed in double over the premultiplied window
// (four floats a pixel, row by row, zero outside it) in the plain order, one row of taps after
// another; a pixel whose alpha is above 1e-6 gets its colour over alpha and its alpha in `values`
// (four floats at 4·i), the others zero. True when some pixel has alpha above 1e-6.
// With `codes8`, for values that are only ever encoded as 8-bit codes (the window then holds
// bytes over 255 premultiplied in single precision): a pixel whose sixteen taps lie in the window
// and whose alpha is at least a half is summed in single precision and given those values when
// they lie far from the encoding's steps, which then encode to the codes of the double values.
struct MeshCubic4 {
  const float* window = nullptr;
  std::int64_t wx0 = 0, wy0 = 0, ww = 0, wh = 0;
  const double* mu = nullptr;
  const double* mv = nullptr;
  const char* set = nullptr;
  std::size_t count = 0;
  bool codes8 = false;
};
bool mesh_cubic4_avx2(const MeshCubic4& piece, float* values);

// A mesh warp triangle's rasterisation over rows y0 to y1 − 1 and columns x0 to x1 − 1: for each
// pixel the barycentric test and source position of the plain evaluation (the same operations in
// the same order). A pixel (x, y) inside the triangle gets its position in mu[at] and mv[at] and in
// set[at] whether both are finite, at = (y − y0)·stride + x − x0; the others are left alone.
struct MeshRaster {
  // Destination and source corners, the doubled signed area d = (b − a) × (c − a), its sign and
  // the numerators' far edge −2e-9·|d|.
  double ax = 0, ay = 0, bx = 0, by = 0, cx = 0, cy = 0;
  double sax = 0, say = 0, sbx = 0, sby = 0, scx = 0, scy = 0;
  double d = 0, sd = 0, far = 0;
};
void mesh_raster_avx2(const MeshRaster& t, std::int64_t y0, std::int64_t y1, std::int64_t x0,
                      std::int64_t x1, double* mu, double* mv, char* set, std::size_t stride);

// The least and greatest of mu[i] and of mv[i] over the positions i below n that are `set` (all
// finite), in reach[0] to reach[3] as lo u, lo v, hi u, hi v; infinities when none is set.
void mesh_reach_avx2(const double* mu, const double* mv, const char* set, std::size_t n,
                     double reach[4]);

// Multiplies the colour of each of `n` pixels (four floats each, alpha last) by its alpha, as the
// scalar products do.
void premultiply_avx2(float* pixels, std::size_t n);

// Whether this processor runs `warp_row_avx2` (AVX2 and FMA).
bool has_avx2();

}  // namespace corvanthel_algo::transform::detail
