// Oil Paint: strokes along the structure tensor's edge directions over a blurred, premultiplied
// copy of the tile image, a bristle texture, and the relief's lighting.
#include "corvanthel_algo/oil.hpp"

// Vectors of eight floats pass only between inlined helpers of this file, so the compiler's note
// that their calling convention differs with AVX does not apply (reported at the end of the file,
// so it is silenced for the whole of it).
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/tiling.hpp"
#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "filters/oil_roads.hpp"

namespace corvanthel_algo::oil {

namespace {

using corvanthel_color::ColorMode;

using V4 = float __attribute__((vector_size(16)));

float oil_clamp(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

// The bristle texture's hash of a document pixel, in [0, 1).
float bristle(std::int64_t x, std::int64_t y) {
  return fxutil::unit_hash((std::uint32_t(y) * 0xd8163841u) ^ (std::uint32_t(x) * 0x8da6b343u) ^
                           0x5467ad99u);
}

// A coordinate rounded to the nearest pixel, halves away from zero, as an integer that stays
// countable for a position that wandered off.
// The integer part comes from a conversion, with no call to the library's rounding: below 1e15
// the fraction v − trunc(v) is exact, so comparing it with a half rounds as std::round does.
std::int64_t nearest(float v) {
  constexpr float kFar = 1e15f;
  if (!(std::fabs(v) <= kFar)) return std::isnan(v) ? 0 : std::int64_t(v > 0 ? kFar : -kFar);
  const auto i = std::int64_t(v);
  const float fraction = v - float(i);
  // Without branches: the fractions of a walk fall either side of a half at random.
  return i + std::int64_t(fraction >= 0.5f) - std::int64_t(fraction <= -0.5f);
}

// What the strokes read and write: the premultiplied, blurred image `p` of the image's rectangle
// (c values a pixel, then four more), its stroke directions `d` (two a pixel), and for each pixel
// of `region` its stroked colour and bristle texture.
struct Strokes {
  const float* p;
  const float* d;
  corvanthel_geom::Rect rect, region;
  std::int64_t w, h;
  std::size_t c;
  float step;
  std::size_t steps;
  const float* step_weight;
  float weights;
  float* stroked;
  float* texture;
  std::size_t rw, rh;  // the region's width and height
};

// Each pixel's two strokes walked and sampled: positions in document coordinates, so that their
// rounding is the same in every tile; samples clamp to the image and read it at local pixels.
// Inlined into both builds of `oil_paint`.
__attribute__((always_inline)) inline void strokes_one_by_one(const Strokes& job) {
  const float* p = job.p;
  const std::int64_t w = job.w, h = job.h;
  const std::size_t c = job.c;
  const corvanthel_geom::Rect& rect = job.rect;
  const corvanthel_geom::Rect& region = job.region;
  const std::size_t rw = job.rw, rh = job.rh;
  const float fx0 = float(rect.x0), fy0 = float(rect.y0);
  const float fx1 = float(std::int64_t(rect.x1) - 1), fy1 = float(std::int64_t(rect.y1) - 1);
  // The four corners of a position's bilinear sample and their weights.
  struct Corners {
    const float* q[4];
    float wt[4];
  };
  const auto corners = [&](float px, float py) __attribute__((always_inline)) {
    px = std::isnan(px) ? fx0 : std::clamp(px, fx0, fx1);
    py = std::isnan(py) ? fy0 : std::clamp(py, fy0, fy1);
    const float flx = std::floor(px), fly = std::floor(py);
    const float fx = px - flx, fy = py - fly;
    // Far from the origin a float cannot hold every pixel position, and the clamped position
    // may round past the image's edge: the pixel is kept inside it.
    const auto ix = std::clamp<std::int64_t>(std::int64_t(flx) - rect.x0, 0, w - 1);
    const auto iy = std::clamp<std::int64_t>(std::int64_t(fly) - rect.y0, 0, h - 1);
    const std::int64_t ix1 = std::min(ix + 1, w - 1), iy1 = std::min(iy + 1, h - 1);
    return Corners{{p + std::size_t(iy * w + ix) * c, p + std::size_t(iy * w + ix1) * c,
                    p + std::size_t(iy1 * w + ix) * c, p + std::size_t(iy1 * w + ix1) * c},
                   {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy}};
  };
  // The four channels as one vector, the same operations on each; the sum stays in a register
  // across a pixel's samples.
  const auto bilinear4 = [&](float px, float py, float wt, V4& sum) __attribute__((always_inline)) {
    const Corners k = corners(px, py);
    V4 a, b, cc, dd;
    std::memcpy(&a, k.q[0], sizeof a);
    std::memcpy(&b, k.q[1], sizeof b);
    std::memcpy(&cc, k.q[2], sizeof cc);
    std::memcpy(&dd, k.q[3], sizeof dd);
    sum += wt * (k.wt[0] * a + k.wt[1] * b + k.wt[2] * cc + k.wt[3] * dd);
  };
  const auto bilinear = [&](float px, float py, float wt, float* acc)
      __attribute__((always_inline)) {
    const Corners k = corners(px, py);
    for (std::size_t j = 0; j < c; ++j)
      acc[j] += wt * (k.wt[0] * k.q[0][j] + k.wt[1] * k.q[1][j] + k.wt[2] * k.q[2][j] +
                      k.wt[3] * k.q[3][j]);
  };
  // The stroke direction at the pixel nearest a position (nx, ny).
  const auto direction = [&](std::int64_t nx, std::int64_t ny) {
    const std::int64_t ix = std::clamp<std::int64_t>(nx - rect.x0, 0, w - 1);
    const std::int64_t iy = std::clamp<std::int64_t>(ny - rect.y0, 0, h - 1);
    const float* e = job.d + std::size_t(iy * w + ix) * 2;
    return std::array<float, 2>{e[0], e[1]};
  };
  std::array<float, 8> acc{};
  // Each walk is a chain of steps that wait on each other: the two strokes of kGroup neighbouring
  // pixels are walked side by side so that their chains overlap, each with the operations of a
  // walk on its own. Position k of stroke s of the group's pixel g is at
  // walk[((g * 2 + s) * steps + k - 1) * 2], its nearest pixel at near.
  constexpr std::size_t kGroup = 4;
  const std::size_t ns = job.steps;
  const auto steps = std::int64_t(ns);
  const float step = job.step;
  std::vector<float> walk(kGroup * 4 * ns);
  std::vector<std::int64_t> near(kGroup * 4 * ns);
  for (std::size_t ry = 0; ry < rh; ++ry)
    for (std::size_t rx0 = 0; rx0 < rw; rx0 += kGroup) {
      // A group past the row's end repeats its last pixel, whose walk is then not used.
      const std::size_t count = std::min(kGroup, rw - rx0);
      const std::int64_t dy = region.y0 + std::int64_t(ry);
      std::array<std::array<float, 2>, kGroup> px{}, py{};
      std::array<std::array<std::int64_t, 2>, kGroup> nx{}, ny{};
      std::array<std::array<std::array<float, 2>, 2>, kGroup> prev{};
      for (std::size_t g = 0; g < kGroup; ++g) {
        const std::int64_t dx = region.x0 + std::int64_t(rx0 + std::min(g, count - 1));
        px[g] = {float(dx), float(dx)};
        py[g] = {float(dy), float(dy)};
        nx[g] = {nearest(px[g][0]), nearest(px[g][0])};
        ny[g] = {nearest(py[g][0]), nearest(py[g][0])};
      }
      for (std::int64_t k = 1; k <= steps; ++k)
        for (std::size_t g = 0; g < kGroup; ++g)
          for (std::size_t si = 0; si < 2; ++si) {
            const float sign = si == 0 ? 1.0f : -1.0f;
            std::array<float, 2> dir = direction(nx[g][si], ny[g][si]);
            if (k == 1) {
              dir = {dir[0] * sign, dir[1] * sign};
            } else if (dir[0] * prev[g][si][0] + dir[1] * prev[g][si][1] < 0.0f) {
              dir = {-dir[0], -dir[1]};
            }
            prev[g][si] = dir;
            px[g][si] += step * dir[0];
            py[g][si] += step * dir[1];
            nx[g][si] = nearest(px[g][si]);
            ny[g][si] = nearest(py[g][si]);
            const std::size_t at = ((g * 2 + si) * ns + std::size_t(k - 1)) * 2;
            walk[at] = px[g][si];
            walk[at + 1] = py[g][si];
            near[at] = nx[g][si];
            near[at + 1] = ny[g][si];
          }
      for (std::size_t g = 0; g < count; ++g) {
        const std::size_t rx = rx0 + g;
        const std::int64_t dx = region.x0 + std::int64_t(rx);
        // The samples are summed in the order of the strokes, the forward one first.
        float bristles = bristle(dx, dy);
        float* out = job.stroked + (ry * rw + rx) * c;
        const float* gw = walk.data() + g * 4 * ns;
        const std::int64_t* gn = near.data() + g * 4 * ns;
        if (c == 4) {
          V4 sum{};
          bilinear4(float(dx), float(dy), 1.0f, sum);
          for (std::size_t si = 0; si < 2; ++si)
            for (std::size_t k = 0; k < ns; ++k) {
              const std::size_t at = (si * ns + k) * 2;
              const float wt = job.step_weight[k];
              bilinear4(gw[at], gw[at + 1], wt, sum);
              bristles += wt * bristle(gn[at], gn[at + 1]);
            }
          for (std::size_t j = 0; j < 4; ++j) out[j] = sum[j] / job.weights;
        } else {
          std::fill(acc.begin(), acc.end(), 0.0f);
          bilinear(float(dx), float(dy), 1.0f, acc.data());
          for (std::size_t si = 0; si < 2; ++si)
            for (std::size_t k = 0; k < ns; ++k) {
              const std::size_t at = (si * ns + k) * 2;
              const float wt = job.step_weight[k];
              bilinear(gw[at], gw[at + 1], wt, acc.data());
              bristles += wt * bristle(gn[at], gn[at + 1]);
            }
          for (std::size_t j = 0; j < c; ++j) out[j] = acc[j] / job.weights;
        }
        job.texture[ry * rw + rx] = bristles / job.weights - 0.5f;
      }
    }
}

// The lanes of the walk below hold 32-bit positions: the image and every position a stroke
// reaches (within a few dozen pixels of it) stay well inside that range, and so do the image's
// value offsets.
constexpr std::int64_t kLaneReach = std::int64_t(1) << 29;

// At most this many steps a stroke in the lanes: the walk takes at most 11.
constexpr std::size_t kLaneSteps = 16;

bool lanes_fit(const Strokes& job) {
  const corvanthel_geom::Rect& r = job.rect;
  return job.steps <= kLaneSteps && r.x0 > -kLaneReach && r.x1 < kLaneReach && r.y0 > -kLaneReach &&
         r.y1 < kLaneReach &&
         std::uint64_t(job.w) * std::uint64_t(job.h) * std::max<std::uint64_t>(job.c, 2) <
             std::uint64_t(std::numeric_limits<std::int32_t>::max() - 8);
}

using F8 = float __attribute__((vector_size(32)));
using I8 = std::int32_t __attribute__((vector_size(32)));
using U8 = std::uint32_t __attribute__((vector_size(32)));
constexpr std::size_t kLanes = 8;

// `nearest` of eight positions at once (inside the lanes' reach, or not numbers).
inline __attribute__((always_inline)) I8 nearest8(F8 v) {
  v = v == v ? v : F8{};
  I8 i = __builtin_convertvector(v, I8);
  const F8 fraction = v - __builtin_convertvector(i, F8);
  // A comparison that holds is −1.
  return i - (fraction >= 0.5f) + (fraction <= -0.5f);
}

// `bristle` of eight pixels at once.
inline __attribute__((always_inline)) F8 bristle8(I8 x, I8 y) {
  U8 z = (U8(y) * 0xd8163841u) ^ (U8(x) * 0x8da6b343u) ^ 0x5467ad99u;
  z ^= z >> 16;
  z *= 0x7feb352du;
  z ^= z >> 15;
  z *= 0x846ca68bu;
  z ^= z >> 16;
  return __builtin_convertvector(I8(z >> 8), F8) / 16777216.0f;
}

// The strokes of eight neighbouring pixels of a row at once, a pixel a lane, with the operations
// and the order of `strokes_one_by_one` in each lane: the walks' steps, the corners and weights of
// every sample and the bristles in lanes, each pixel's colour sum (four channels, or eight, in one
// or two vectors) on its own.
template <std::size_t NV>
__attribute__((always_inline)) inline void strokes_in_lanes_of(const Strokes& job) {
  const float* p = job.p;
  const std::size_t c = job.c;
  const corvanthel_geom::Rect& rect = job.rect;
  const corvanthel_geom::Rect& region = job.region;
  const std::size_t rw = job.rw, rh = job.rh;
  const auto w = std::int32_t(job.w), h = std::int32_t(job.h);
  const float fx0 = float(rect.x0), fy0 = float(rect.y0);
  const float fx1 = float(std::int64_t(rect.x1) - 1), fy1 = float(std::int64_t(rect.y1) - 1);
  const std::size_t ns = job.steps;
  const float step = job.step;
  // Position k of stroke s, a vector of the group's pixels, at walk_x[s * ns + k - 1]; its
  // nearest pixel at near_x.
  F8 walk_x[2 * kLaneSteps], walk_y[2 * kLaneSteps];
  I8 near_x[2 * kLaneSteps], near_y[2 * kLaneSteps];
  const auto clamp8 = [](I8 v, std::int32_t hi) __attribute__((always_inline)) {
    v = v < 0 ? I8{} : v;
    return v > hi ? I8{} + hi : v;
  };
  for (std::size_t ry = 0; ry < rh; ++ry) {
    const std::int32_t dy = region.y0 + std::int32_t(ry);
    for (std::size_t rx0 = 0; rx0 < rw; rx0 += kLanes) {
      // Lanes past the row's end repeat its last pixel and are not stored.
      const std::size_t count = std::min(kLanes, rw - rx0);
      I8 dx;
      for (std::size_t g = 0; g < kLanes; ++g)
        dx[g] = region.x0 + std::int32_t(rx0 + std::min(g, count - 1));
      const I8 dyv = I8{} + dy;
      const F8 x0 = __builtin_convertvector(dx, F8), y0 = F8{} + float(dy);
      F8 px[2] = {x0, x0}, py[2] = {y0, y0}, prev_x[2], prev_y[2];
      I8 nx[2] = {nearest8(x0), nearest8(x0)}, ny[2] = {nearest8(y0), nearest8(y0)};
      for (std::size_t k = 1; k <= ns; ++k)
        for (std::size_t si = 0; si < 2; ++si) {
          const I8 at = clamp8(ny[si] - rect.y0, h - 1) * w + clamp8(nx[si] - rect.x0, w - 1);
          F8 dir_x, dir_y;
          for (std::size_t g = 0; g < kLanes; ++g) {
            const float* e = job.d + std::size_t(at[g]) * 2;
            dir_x[g] = e[0];
            dir_y[g] = e[1];
          }
          if (k == 1) {
            const float sign = si == 0 ? 1.0f : -1.0f;
            dir_x = dir_x * sign;
            dir_y = dir_y * sign;
          } else {
            const I8 turn = dir_x * prev_x[si] + dir_y * prev_y[si] < 0.0f;
            dir_x = turn ? -dir_x : dir_x;
            dir_y = turn ? -dir_y : dir_y;
          }
          prev_x[si] = dir_x;
          prev_y[si] = dir_y;
          px[si] += step * dir_x;
          py[si] += step * dir_y;
          nx[si] = nearest8(px[si]);
          ny[si] = nearest8(py[si]);
          walk_x[si * ns + k - 1] = px[si];
          walk_y[si * ns + k - 1] = py[si];
          near_x[si * ns + k - 1] = nx[si];
          near_y[si * ns + k - 1] = ny[si];
        }
      V4 sum[kLanes][NV] = {};
      // One sample of every lane's pixel at (x, y) with weight wt.
      const auto sample = [&](F8 x, F8 y, float wt) __attribute__((always_inline)) {
        x = x == x ? x : F8{} + fx0;
        y = y == y ? y : F8{} + fy0;
        x = x < fx0 ? F8{} + fx0 : x;
        x = fx1 < x ? F8{} + fx1 : x;
        y = y < fy0 ? F8{} + fy0 : y;
        y = fy1 < y ? F8{} + fy1 : y;
        // Floors from the conversion's truncation.
        I8 ix = __builtin_convertvector(x, I8), iy = __builtin_convertvector(y, I8);
        ix += __builtin_convertvector(ix, F8) > x;
        iy += __builtin_convertvector(iy, F8) > y;
        const F8 fx = x - __builtin_convertvector(ix, F8), fy = y - __builtin_convertvector(iy, F8);
        ix = clamp8(ix - rect.x0, w - 1);
        iy = clamp8(iy - rect.y0, h - 1);
        const I8 ix1 = ix + 1 > w - 1 ? ix : ix + 1, iy1 = iy + 1 > h - 1 ? iy : iy + 1;
        const I8 cv = I8{} + std::int32_t(c);
        const I8 q0 = (iy * w + ix) * cv, q1 = (iy * w + ix1) * cv, q2 = (iy1 * w + ix) * cv,
                 q3 = (iy1 * w + ix1) * cv;
        const F8 w0 = (1 - fx) * (1 - fy), w1 = fx * (1 - fy), w2 = (1 - fx) * fy, w3 = fx * fy;
        for (std::size_t g = 0; g < kLanes; ++g)
          for (std::size_t b = 0; b < NV; ++b) {
            V4 a0, a1, a2, a3;
            std::memcpy(&a0, p + q0[g] + 4 * b, sizeof a0);
            std::memcpy(&a1, p + q1[g] + 4 * b, sizeof a1);
            std::memcpy(&a2, p + q2[g] + 4 * b, sizeof a2);
            std::memcpy(&a3, p + q3[g] + 4 * b, sizeof a3);
            sum[g][b] += wt * (w0[g] * a0 + w1[g] * a1 + w2[g] * a2 + w3[g] * a3);
          }
      };
      // The samples are summed in the order of the strokes, the forward one first.
      F8 bristles = bristle8(dx, dyv);
      sample(x0, y0, 1.0f);
      for (std::size_t si = 0; si < 2; ++si)
        for (std::size_t k = 0; k < ns; ++k) {
          const float wt = job.step_weight[k];
          sample(walk_x[si * ns + k], walk_y[si * ns + k], wt);
          bristles += wt * bristle8(near_x[si * ns + k], near_y[si * ns + k]);
        }
      const F8 texture = bristles / job.weights - 0.5f;
      for (std::size_t g = 0; g < count; ++g) {
        const std::size_t i = ry * rw + rx0 + g;
        float* out = job.stroked + i * c;
        for (std::size_t j = 0; j < c; ++j) out[j] = sum[g][j / 4][j % 4] / job.weights;
        job.texture[i] = texture[g];
      }
    }
  }
}

// Inlined into both builds of `oil_paint`.
__attribute__((always_inline)) inline void strokes_in_lanes(const Strokes& job) {
  if (job.c <= 4)
    strokes_in_lanes_of<1>(job);
  else
    strokes_in_lanes_of<2>(job);
}

}  // namespace

std::atomic<bool>& detail::lanes_road() {
  static std::atomic<bool> on{true};
  return on;
}

// Built a second time for processors with AVX2, whose single rounding instructions serve the
// walk's floors; the operations are the same, and so are the values.
[[gnu::always_inline]] inline std::vector<float> oil_paint_body(
    const Image& image, const corvanthel_geom::Rect& tile, ColorMode mode, bool alpha,
    const FilterParams::OilPaint& params) {
  const std::size_t c = image.channels;
  if (c == 0 || c > 8 || tile.is_empty() || image.rect.is_empty()) return image.crop(tile);
  const std::size_t l = alpha ? c - 1 : c;
  const auto w = std::int64_t(image.rect.width()), h = std::int64_t(image.rect.height());
  const auto uw = std::size_t(w), uh = std::size_t(h);
  const float s = oil_clamp(params.stylization, 0.1f, 10.0f);
  const float half = s * 2.0f + 1.5f;
  const float step = std::max(half / 10.0f, 1.0f);
  const auto steps = std::int64_t(std::ceil(half / step));
  const float colour_sigma = oil_clamp(params.cleanliness, 0.0f, 10.0f) * 0.25f;
  const float tensor_sigma = oil_clamp(params.scale, 0.1f, 10.0f) * 0.6f + 0.8f;
  const float detail = oil_clamp(params.bristle_detail, 0.0f, 10.0f) / 10.0f;
  const float gloss = oil_clamp(params.shine, 0.0f, 10.0f) / 10.0f;
  const float theta = params.angle * 0.017453292f;
  const std::array<float, 3> light{0.70710677f * std::cos(theta), -0.70710677f * std::sin(theta),
                                   0.70710677f};
  const float hn = std::sqrt(light[0] * light[0] + light[1] * light[1] + 2.9142137f);
  const std::array<float, 3> half_vec{light[0] / hn, light[1] / hn, 1.7071068f / hn};
  const float flat_highlight = std::pow(half_vec[2], 40.0f);

  // 1. The premultiplied, blurred copy and its brightness.
  std::vector<float> p = fxutil::premul_window(image, image.rect, alpha && c >= 2);
  fxutil::gauss_blur_n(p, uw, uh, c, colour_sigma);
  std::vector<float> y(uw * uh, 0.0f);
  if (l > 0)
    for (std::size_t i = 0; i < y.size(); ++i) {
      float sum = 0.0f;
      for (std::size_t j = 0; j < l; ++j) sum += p[i * c + j];
      y[i] = sum / float(l);
    }
  // 2. The structure tensor, smoothed, and the stroke directions along the edges.
  std::vector<float> t(uw * uh * 3, 0.0f);
  const auto Y = [&](std::int64_t x, std::int64_t yy) { return y[std::size_t(yy * w + x)]; };
  for (std::int64_t yy = 1; yy + 1 < h; ++yy)
    for (std::int64_t x = 1; x + 1 < w; ++x) {
      const float gx = (Y(x + 1, yy - 1) + 2 * Y(x + 1, yy) + Y(x + 1, yy + 1)) -
                       (Y(x - 1, yy - 1) + 2 * Y(x - 1, yy) + Y(x - 1, yy + 1));
      const float gy = (Y(x - 1, yy + 1) + 2 * Y(x, yy + 1) + Y(x + 1, yy + 1)) -
                       (Y(x - 1, yy - 1) + 2 * Y(x, yy - 1) + Y(x + 1, yy - 1));
      float* e = t.data() + std::size_t(yy * w + x) * 3;
      e[0] = gx * gx;
      e[1] = gx * gy;
      e[2] = gy * gy;
    }
  fxutil::gauss_blur_n(t, uw, uh, 3, tensor_sigma);
  std::vector<float> d(uw * uh * 2);
  for (std::size_t i = 0; i < uw * uh; ++i) {
    const float a = t[i * 3], b = t[i * 3 + 1], cc = t[i * 3 + 2];
    const float lambda = (a + cc + std::sqrt(4 * b * b + (a - cc) * (a - cc))) * 0.5f;
    const float n = std::sqrt(b * b + (lambda - a) * (lambda - a));
    if (!(n >= 1e-6f) || !(lambda - (a + cc - lambda) >= 1e-6f)) {
      d[i * 2] = 0.70710677f;
      d[i * 2 + 1] = 0.70710677f;
    } else {
      d[i * 2] = (lambda - a) / n;
      d[i * 2 + 1] = -b / n;
    }
  }
  // 3. Strokes over the tile grown by one pixel.
  const corvanthel_geom::Rect region = grown(tile, 1).intersect(image.rect);
  const auto rw = std::size_t(std::max<std::int64_t>(region.width(), 0));
  const auto rh = std::size_t(std::max<std::int64_t>(region.height(), 0));
  std::vector<float> stroked(rw * rh * c), texture(rw * rh);
  // Each step's weight, and their sum over both strokes with the centre's 1, added in the order
  // the samples are: the same for every pixel.
  const auto ns = std::size_t(steps);
  std::vector<float> step_weight(ns);
  for (std::int64_t k = 1; k <= steps; ++k)
    step_weight[std::size_t(k - 1)] = 1.0f - float(k) / float(steps + 1);
  float weights = 1.0f;
  for (std::size_t si = 0; si < 2; ++si)
    for (const float wt : step_weight) weights += wt;
  // Room for whole four-value loads at the last pixel.
  p.resize(p.size() + 4, 0.0f);
  const Strokes job{.p = p.data(),
                    .d = d.data(),
                    .rect = image.rect,
                    .region = region,
                    .w = w,
                    .h = h,
                    .c = c,
                    .step = step,
                    .steps = ns,
                    .step_weight = step_weight.data(),
                    .weights = weights,
                    .stroked = stroked.data(),
                    .texture = texture.data(),
                    .rw = rw,
                    .rh = rh};
  if (lanes_fit(job) && detail::lanes_road().load(std::memory_order_relaxed))
    strokes_in_lanes(job);
  else
    strokes_one_by_one(job);
  // 4. The tile, lit when asked.
  // The relief's height at each pixel of the region, worked out once for its four neighbours.
  std::vector<float> heights;
  if (params.lighting) {
    heights.resize(rw * rh);
    for (std::size_t i = 0; i < heights.size(); ++i) {
      float m = 0.0f;
      for (std::size_t j = 0; j < l; ++j) m += stroked[i * c + j];
      m = l > 0 ? m / float(l) : 0.0f;
      if (mode == ColorMode::Cmyk) m = 1.0f - m;
      heights[i] = 2.0f * m + detail * texture[i] * 6.0f;
    }
  }
  const auto height_at = [&](std::int64_t x, std::int64_t yy) {
    x = std::clamp<std::int64_t>(x, region.x0, region.x1 - 1);
    yy = std::clamp<std::int64_t>(yy, region.y0, region.y1 - 1);
    return heights[std::size_t(yy - region.y0) * rw + std::size_t(x - region.x0)];
  };
  std::vector<float> result(std::size_t(tile.area()) * c, 0.0f);
  float* o = result.data();
  for (std::int64_t yy = tile.y0; yy < tile.y1; ++yy)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c) {
      if (!region.contains(std::int32_t(x), std::int32_t(yy))) continue;
      const std::size_t i = std::size_t(yy - region.y0) * rw + std::size_t(x - region.x0);
      std::copy_n(stroked.data() + i * c, c, o);
      if (alpha && c >= 2) {
        const float a = o[c - 1];
        for (std::size_t j = 0; j + 1 < c; ++j) o[j] = a > 1e-7f ? o[j] / a : 0.0f;
        o[c - 1] = image.at(x, yy, c - 1);
      }
      if (!params.lighting) continue;
      const float nx = (height_at(x + 1, yy) - height_at(x - 1, yy)) * -0.5f;
      const float ny = (height_at(x, yy + 1) - height_at(x, yy - 1)) * -0.5f;
      const float norm = std::sqrt(nx * nx + ny * ny + 1.0f);
      const float diffuse =
          ((light[0] * nx + light[1] * ny + 0.70710677f) / norm - 0.70710677f) * 1.2f + 1.0f;
      const float spec = std::pow(
          std::max((half_vec[0] * nx + half_vec[1] * ny + half_vec[2]) / norm, 0.0f), 40.0f);
      const float highlight = gloss * std::max(spec - flat_highlight, 0.0f) * 0.8f;
      const std::size_t shaded = mode == ColorMode::Lab ? std::min<std::size_t>(1, l) : l;
      for (std::size_t j = 0; j < shaded; ++j)
        o[j] = mode == ColorMode::Cmyk ? 1.0f - (highlight + diffuse * (1.0f - o[j]))
                                       : highlight + diffuse * o[j];
    }
  return result;
}

std::vector<float> oil_paint(const Image& image, const corvanthel_geom::Rect& tile, ColorMode mode,
                             bool alpha, const FilterParams::OilPaint& params) {
  return corvanthel_base::simd::run_at_level<oil_paint_body>(image, tile, mode, alpha, params);
}

}  // namespace corvanthel_algo::oil
