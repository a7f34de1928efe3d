// The Distort effect Glass and the Texture effect Texturizer, and the row kernels they share
// with the texture tables: slopes, displacement and relief shading.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <string_view>

#include "corvanthel_algo/artistic_texture.hpp"
#include "gallery/artistic_params.hpp"
#include "gallery/artistic_rows.hpp"

namespace corvanthel_algo::artistic_fx {

namespace {

using std::numbers::pi;

// The light directions of Texturizer's "light" choice, as angles in image coordinates (y down).
constexpr std::pair<std::string_view, double> kLightAngles[] = {
    {"top", 3 * pi / 2}, {"topRight", 7 * pi / 4},   {"right", 2 * pi}, {"bottomRight", 9 * pi / 4},
    {"bottom", pi / 2},  {"bottomLeft", 3 * pi / 4}, {"left", pi},      {"topLeft", 5 * pi / 4},
};

double light_angle(std::string_view name) {
  for (const auto& [key, angle] : kLightAngles)
    if (key == name) return angle;
  return pi / 2;
}

// The two texels (wrapped) a coordinate falls between and its fraction towards the second.
struct TexelTap {
  std::size_t first, second;
  double fraction;
};

TexelTap texel_tap(double u) {
  const double whole = std::floor(u);
  const auto i = static_cast<std::int64_t>(whole);
  return {std::size_t(i & 127), std::size_t((i + 1) & 127), u - whole};
}

// The tile read bilinearly between the texels of column tap c and row tap r.
double tile_at(std::span<const std::uint8_t, 16384> t, const TexelTap& c, const TexelTap& r) {
  const double fx = c.fraction, fy = r.fraction;
  const std::size_t r0 = r.first * 128, r1 = r.second * 128;
  return (1 - fy) * (1 - fx) * t[r0 + c.first] + (1 - fy) * fx * t[r0 + c.second] +
         fy * (1 - fx) * t[r1 + c.first] + fy * fx * t[r1 + c.second];
}

// trunc(step x + 8192) AND 127 for x below n: the texel column (or row) of each pixel.
std::vector<std::size_t> texel_indices(std::size_t n, double step) {
  std::vector<std::size_t> out(n);
  for (std::size_t x = 0; x < n; ++x)
    out[x] = std::size_t(static_cast<std::int64_t>(step * double(x) + 8192) & 127);
  return out;
}

}  // namespace

namespace distort {

std::vector<float> texture_slopes(std::span<const std::uint8_t, 16384> tile,
                                  const std::vector<std::size_t>& columns,
                                  const std::vector<std::size_t>& rows, double factor) {
  const std::size_t w = columns.size();
  std::vector<float> out(w * rows.size() * 2);
  px8::for_rows(rows.size(), [&](std::size_t y) {
    const std::size_t q = rows[y] & 127;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t p = columns[x] & 127;
      const double u = tile[q * 128 + p];
      const double v = tile[q * 128 + ((p + 1) & 127)];
      const double d = tile[((q + 1) & 127) * 128 + p];
      out[(y * w + x) * 2] = static_cast<float>(std::clamp((v - u) * factor, -24.0, 24.0));
      out[(y * w + x) * 2 + 1] = static_cast<float>(std::clamp((d - u) * factor, -24.0, 24.0));
    }
  });
  return out;
}

px8::Img displace(const px8::Img& img, const px8::Field& dx, const px8::Field& dy, double amount) {
  px8::Img out = px8::Img::copy(img);
  const std::size_t w = img.width, h = img.height;
  if (dx.size() < img.pixels() || dy.size() < img.pixels()) return out;
  const double right = w > 0 ? double(w - 1) : 0.0, bottom = h > 0 ? double(h - 1) : 0.0;
  px8::for_rows(h, [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      // A coordinate that is not a number stays at its pixel.
      const double ax = amount * dx[i] + double(x), ay = double(y) + amount * dy[i];
      const double sx = std::isnan(ax) ? double(x) : std::clamp(ax, 0.0, right);
      const double sy = std::isnan(ay) ? double(y) : std::clamp(ay, 0.0, bottom);
      std::copy_n(&img.data[(std::size_t(sy) * w + std::size_t(sx)) * 4], 3, &out.data[i * 4]);
    }
  });
  return out;
}

std::pair<px8::Field, px8::Field> unzip(const std::vector<float>& pairs) {
  std::pair<px8::Field, px8::Field> out;
  const std::size_t n = pairs.size() / 2;
  out.first.resize(n);
  out.second.resize(n);
  constexpr std::size_t kRun = 16384;
  px8::for_rows((n + kRun - 1) / kRun, [&](std::size_t run) {
    for (std::size_t i = run * kRun; i < std::min(n, run * kRun + kRun); ++i) {
      out.first[i] = pairs[i * 2];
      out.second[i] = pairs[i * 2 + 1];
    }
  });
  return out;
}

}  // namespace distort

namespace texturizer {

namespace {

// The texel taps of every column (at the pixel and one texel on) and of every row, worked out
// once: the same doubles as sampling each pixel afresh.
struct GradientTaps {
  std::span<const std::uint8_t, 16384> tile;
  double step;
  std::vector<TexelTap> cols, cols1, rows, rows1;

  GradientTaps(std::span<const std::uint8_t, 16384> t, std::size_t width, std::size_t height,
               double s)
      : tile(t), step(s) {
    const auto taps = [&](std::size_t n, double shift) {
      std::vector<TexelTap> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = texel_tap(step * double(i) + shift - 0.499999);
      return out;
    };
    cols = taps(width, 0), cols1 = taps(width, 1), rows = taps(height, 0), rows1 = taps(height, 1);
  }

  // Row y's gradients into gx and gy (every `stride`-th float).
  void row(std::size_t y, float* gx, float* gy, std::size_t stride) const {
    const TexelTap& v = rows[y];
    const TexelTap& below = rows1[y];
    for (std::size_t x = 0; x < cols.size(); ++x) {
      const double s = tile_at(tile, cols[x], v);
      const double sx = tile_at(tile, cols1[x], v);
      const double sy = tile_at(tile, cols[x], below);
      gx[x * stride] = static_cast<float>(std::clamp(step * (sx - s) / 255, -256.0, 256.0));
      gy[x * stride] = static_cast<float>(std::clamp(step * (sy - s) / 255, -256.0, 256.0));
    }
  }
};

// The 3 × 3 smoothing of column x of row b, between rows a above and c below.
float smooth_at(const float* a, const float* b, const float* c, std::size_t x) {
  static constexpr double kWeights[9] = {
      0.05555555555555555, 0.1111111111111111, 0.05555555555555555,
      0.1111111111111111,  0.3333333333333333, 0.1111111111111111,
      0.05555555555555555, 0.1111111111111111, 0.05555555555555555};
  double s = 0;
  s += kWeights[0] * a[x - 1];
  s += kWeights[1] * a[x];
  s += kWeights[2] * a[x + 1];
  s += kWeights[3] * b[x - 1];
  s += kWeights[4] * b[x];
  s += kWeights[5] * b[x + 1];
  s += kWeights[6] * c[x - 1];
  s += kWeights[7] * c[x];
  s += kWeights[8] * c[x + 1];
  return static_cast<float>(s);
}

// One pixel's colour bytes lit by the slopes (gx, gy).
struct Lighting {
  double sign, cos_t, sin_t, strength;

  void operator()(std::uint8_t* px, double x, double z) const {
    const double a = 1 / std::sqrt(x * x + 1), b = 1 / std::sqrt(z * z + 1);
    const double light = sign * (cos_t * ((-x * a) * b) - sin_t * (a * (b * z)));
    const double d = ((light * 255) * strength) * 1.3;
    for (std::size_t c = 0; c < 3; ++c) {
      const double v = px[c] + d;
      px[c] = static_cast<std::uint8_t>(v > 0 ? std::min(v, 255.0) : 0.0);
    }
  }
};

// The column taps as separate arrays for the four-lane loops: the texel columns and the fraction
// and its complement (1 − fraction, the same double the one-pixel form works out).
struct TapLanes {
  std::vector<std::int32_t> first, second;
  std::vector<double> fraction, rest;

  explicit TapLanes(const std::vector<TexelTap>& taps) {
    for (const TexelTap& t : taps) {
      first.push_back(std::int32_t(t.first));
      second.push_back(std::int32_t(t.second));
      fraction.push_back(t.fraction);
      rest.push_back(1 - t.fraction);
    }
  }
};

// The four doubles at the indices (below 128): one load where they run on by one, as at 100 %
// scaling away from the tile's seam, else a gather (the masked form: the plain one leaves its
// start value unset).
__attribute__((target("avx2"))) __m256d gather4(const double* base, __m128i indices) {
  const int first = _mm_cvtsi128_si32(indices);
  const __m128i run = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(indices, run)) == 0xFFFF)
    return _mm256_loadu_pd(base + first);
  return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, indices,
                                  _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}

// The texels of four pixels: the two columns of each in two tile rows.
struct Texels4 {
  __m256d t00, t01, t10, t11;
};

// The bilinear read of four pixels between their texels, with the column fractions of taps c
// at x and the row fraction of tap r, in the one-pixel form's order of products and sums.
__attribute__((target("avx2"))) __m256d blend4(const Texels4& t, const TapLanes& c, std::size_t x,
                                               const TexelTap& r) {
  const __m256d fy = _mm256_set1_pd(r.fraction), rest_y = _mm256_set1_pd(1 - r.fraction);
  const __m256d fx = _mm256_loadu_pd(c.fraction.data() + x);
  const __m256d rest_x = _mm256_loadu_pd(c.rest.data() + x);
  __m256d s = _mm256_mul_pd(_mm256_mul_pd(rest_y, rest_x), t.t00);
  s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_mul_pd(rest_y, fx), t.t01));
  s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_mul_pd(fy, rest_x), t.t10));
  return _mm256_add_pd(s, _mm256_mul_pd(_mm256_mul_pd(fy, fx), t.t11));
}

__attribute__((target("avx2"))) __m128i lanes_at(const std::vector<std::int32_t>& v,
                                                 std::size_t x) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data() + x));
}

__attribute__((target("avx2"))) bool same4(__m128i a, __m128i b) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(a, b)) == 0xFFFF;
}

// clamp(step (b − a) / 255, −256, 256) as a float, four at a time.
__attribute__((target("avx2"))) __m128 slope4(__m256d a, __m256d b, double step) {
  const __m256d v =
      _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(step), _mm256_sub_pd(b, a)), _mm256_set1_pd(255));
  return _mm256_cvtpd_ps(
      _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-256.0)), _mm256_set1_pd(256.0)));
}

// The gradient row of `GradientTaps::row` four pixels at a time; the last few pixels take the
// one-pixel form.
__attribute__((target("avx2"))) void gradient_row_avx2(const GradientTaps& taps, const double* tile,
                                                       const TapLanes& cols, const TapLanes& cols1,
                                                       std::size_t y, float* gx, float* gy) {
  const std::size_t w = taps.cols.size();
  const TexelTap& v = taps.rows[y];
  const TexelTap& below = taps.rows1[y];
  const double* row0 = tile + v.first * 128;
  const double* row1 = tile + v.second * 128;
  // The row one texel on usually starts at the second row of the pixel's own taps, and the
  // column one texel on at its second column: texels read once serve both where the indices
  // are the same.
  const bool below_shared = below.first == v.second;
  const double* row2 = tile + below.second * 128;
  std::size_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const __m128i i0 = lanes_at(cols.first, x), i1 = lanes_at(cols.second, x);
    const Texels4 at{gather4(row0, i0), gather4(row0, i1), gather4(row1, i0), gather4(row1, i1)};
    const __m256d s = blend4(at, cols, x, v);
    const __m128i j0 = lanes_at(cols1.first, x), j1 = lanes_at(cols1.second, x);
    Texels4 right{};
    if (same4(j0, i1)) {
      right.t00 = at.t01;
      right.t10 = at.t11;
    } else {
      right.t00 = gather4(row0, j0);
      right.t10 = gather4(row1, j0);
    }
    right.t01 = gather4(row0, j1);
    right.t11 = gather4(row1, j1);
    Texels4 down{};
    if (below_shared) {
      down.t00 = at.t10;
      down.t01 = at.t11;
    } else {
      const double* first = tile + below.first * 128;
      down.t00 = gather4(first, i0);
      down.t01 = gather4(first, i1);
    }
    down.t10 = gather4(row2, i0);
    down.t11 = gather4(row2, i1);
    _mm_storeu_ps(gx + x, slope4(s, blend4(right, cols1, x, v), taps.step));
    _mm_storeu_ps(gy + x, slope4(s, blend4(down, cols, x, below), taps.step));
  }
  for (; x < w; ++x) {
    const double s = tile_at(taps.tile, taps.cols[x], v);
    const double sx = tile_at(taps.tile, taps.cols1[x], v);
    const double sy = tile_at(taps.tile, taps.cols[x], below);
    gx[x] = static_cast<float>(std::clamp(taps.step * (sx - s) / 255, -256.0, 256.0));
    gy[x] = static_cast<float>(std::clamp(taps.step * (sy - s) / 255, -256.0, 256.0));
  }
}

// `smooth_at` for the four columns from x on, as floats widened back to doubles.
__attribute__((target("avx2"))) __m256d smooth4(const float* a, const float* b, const float* c,
                                                std::size_t x) {
  const float* rows[3] = {a, b, c};
  static constexpr double kWeights[3] = {0.05555555555555555, 0.1111111111111111,
                                         0.3333333333333333};
  static constexpr int kWhich[9] = {0, 1, 0, 1, 2, 1, 0, 1, 0};
  __m256d s = _mm256_setzero_pd();
  for (std::size_t k = 0; k < 9; ++k) {
    const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(rows[k / 3] + x + k % 3 - 1));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_set1_pd(kWeights[kWhich[k]]), v));
  }
  return _mm256_cvtps_pd(_mm256_cvtpd_ps(s));
}

// Pixel K of the four in `bytes` with d's lane K added to every channel, clamped to 0..255 and
// truncated, as four 32-bit lanes.
template <int K>
__attribute__((target("avx2"))) __m128i lit_px(__m128i bytes, __m256d d) {
  const __m256d v =
      _mm256_add_pd(_mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(bytes, 4 * K))),
                    _mm256_permute4x64_pd(d, K * 0x55));
  return _mm256_cvttpd_epi32(
      _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0)));
}

// The interior of a row lit by its smoothed gradients four pixels at a time (the one-pixel
// `Lighting` and `smooth_at`); the first and last pixels and the few left over take those.
__attribute__((target("avx2"))) void lit_row_avx2(const Lighting& light, std::uint8_t* row,
                                                  const float* gx_up, const float* gx,
                                                  const float* gx_down, const float* gy_up,
                                                  const float* gy, const float* gy_down,
                                                  std::size_t w, double* shifts) {
  const __m256d one = _mm256_set1_pd(1.0), negate = _mm256_set1_pd(-0.0);
  const __m256d sign = _mm256_set1_pd(light.sign), cos_t = _mm256_set1_pd(light.cos_t);
  const __m256d sin_t = _mm256_set1_pd(light.sin_t), strength = _mm256_set1_pd(light.strength);
  const __m256d top = _mm256_set1_pd(255.0);
  const __m128i alpha_bytes = _mm_set1_epi32(std::int32_t(0xFF000000u));
  light(row, gx[0], gy[0]);
  // The shifts first, then the bytes: the loop of square roots and quotients on its own keeps
  // several fours of pixels under way.
  const std::size_t end = 1 + (w - 2) / 4 * 4;
  for (std::size_t x = 1; x < end; x += 4) {
    const __m256d X = smooth4(gx_up, gx, gx_down, x), Z = smooth4(gy_up, gy, gy_down, x);
    const __m256d a = _mm256_div_pd(one, _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(X, X), one)));
    const __m256d b = _mm256_div_pd(one, _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(Z, Z), one)));
    const __m256d lit = _mm256_mul_pd(
        sign,
        _mm256_sub_pd(
            _mm256_mul_pd(cos_t, _mm256_mul_pd(_mm256_mul_pd(_mm256_xor_pd(X, negate), a), b)),
            _mm256_mul_pd(sin_t, _mm256_mul_pd(a, _mm256_mul_pd(b, Z)))));
    _mm256_storeu_pd(shifts + x, _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(lit, top), strength),
                                               _mm256_set1_pd(1.3)));
  }
  for (std::size_t x = 1; x < end; x += 4) {
    // The four pixels' bytes as four doubles each, d added to every channel, clamped and
    // truncated back; alpha keeps its byte.
    const __m256d d = _mm256_loadu_pd(shifts + x);
    auto* at = reinterpret_cast<__m128i*>(row + x * 4);
    const __m128i bytes = _mm_loadu_si128(at);
    const __m128i c[4] = {lit_px<0>(bytes, d), lit_px<1>(bytes, d), lit_px<2>(bytes, d),
                          lit_px<3>(bytes, d)};
    const __m128i lit_bytes =
        _mm_packus_epi16(_mm_packus_epi32(c[0], c[1]), _mm_packus_epi32(c[2], c[3]));
    _mm_storeu_si128(at, _mm_blendv_epi8(lit_bytes, bytes, alpha_bytes));
  }
  std::size_t x = end;
  for (; x + 1 < w; ++x)
    light(row + x * 4, smooth_at(gx_up, gx, gx_down, x), smooth_at(gy_up, gy, gy_down, x));
  light(row + (w - 1) * 4, gx[w - 1], gy[w - 1]);
}

}  // namespace

std::vector<float> gradients(std::span<const std::uint8_t, 16384> tile, std::size_t width,
                             std::size_t height, double step) {
  std::vector<float> out(width * height * 2);
  const GradientTaps taps(tile, width, height, step);
  px8::for_rows(height, [&](std::size_t y) {
    float* o = out.data() + y * width * 2;
    taps.row(y, o, o + 1, 2);
  });
  return out;
}

px8::Field smooth(const px8::Field& plane, std::size_t width, std::size_t height) {
  px8::Field out = px8::copy_of(plane);
  if (width <= 2 || height <= 2 || plane.size() < width * height) return out;
  px8::for_rows(height - 2, [&](std::size_t row) {
    const std::size_t y = row + 1;
    const float* a = plane.data() + (y - 1) * width;
    float* o = out.data() + y * width;
    for (std::size_t x = 1; x + 1 < width; ++x) o[x] = smooth_at(a, a + width, a + 2 * width, x);
  });
  return out;
}

px8::Img shade(const px8::Img& img, const px8::Field& gx, const px8::Field& gy, double sign,
               double angle, double strength) {
  px8::Img out = px8::Img::copy(img);
  if (gx.size() < img.pixels() || gy.size() < img.pixels()) return out;
  const Lighting light{sign, std::cos(angle), std::sin(angle), strength};
  px8::for_rows(img.height, [&](std::size_t y) {
    for (std::size_t i = y * img.width; i < (y + 1) * img.width; ++i)
      light(&out.data[i * 4], gx[i], gy[i]);
  });
  return out;
}

// The gradients, both smoothings and the shading in one pass over runs of rows, each run holding
// only the three gradient rows around its row: the same values without whole-image planes.
px8::Img textured(const px8::Img& img, std::span<const std::uint8_t, 16384> tile, double step,
                  double sign, double angle, double strength) {
  px8::Img out = px8::Img::unfilled(img.width, img.height);
  const std::size_t w = img.width, h = img.height;
  const GradientTaps taps(tile, w, h, step);
  const Lighting light{sign, std::cos(angle), std::sin(angle), strength};
  const bool smoothing = w > 2 && h > 2;
  // The four-lane rows read the tile as doubles and the column taps as separate arrays.
  const bool vector = px8::kit_levels().current() == corvanthel_base::simd::Level::Avx2;
  std::vector<double> tile_values;
  std::optional<TapLanes> cols, cols1;
  if (vector) {
    tile_values.assign(tile.begin(), tile.end());
    cols.emplace(taps.cols);
    cols1.emplace(taps.cols1);
  }
  // Runs of 64 rows: each run works out the two gradient rows around it again.
  corvanthel_base::pool_for_runs(0, h, 64, [&](std::size_t first, std::size_t last) {
    // Gradient rows kept in slots y mod 3.
    std::vector<float> gx(3 * w), gy(3 * w);
    std::vector<double> shifts(vector ? w : 0);
    std::array<std::size_t, 3> held = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
    const auto fetch = [&](std::size_t y) {
      const std::size_t slot = y % 3;
      if (held[slot] != y) {
        if (vector) {
          gradient_row_avx2(taps, tile_values.data(), *cols, *cols1, y, gx.data() + slot * w,
                            gy.data() + slot * w);
        } else {
          taps.row(y, gx.data() + slot * w, gy.data() + slot * w, 1);
        }
        held[slot] = y;
      }
      return slot * w;
    };
    for (std::size_t y = first; y < last; ++y) {
      const std::size_t mid = fetch(y);
      std::uint8_t* row = out.data.data() + y * w * 4;
      std::copy_n(img.data.data() + y * w * 4, w * 4, row);
      if (!smoothing || y == 0 || y + 1 == h) {
        for (std::size_t x = 0; x < w; ++x) light(row + x * 4, gx[mid + x], gy[mid + x]);
        continue;
      }
      const std::size_t up = fetch(y - 1), down = fetch(y + 1);
      if (vector) {
        lit_row_avx2(light, row, &gx[up], &gx[mid], &gx[down], &gy[up], &gy[mid], &gy[down], w,
                     shifts.data());
        continue;
      }
      light(row, gx[mid], gy[mid]);
      for (std::size_t x = 1; x + 1 < w; ++x)
        light(row + x * 4, smooth_at(&gx[up], &gx[mid], &gx[down], x),
              smooth_at(&gy[up], &gy[mid], &gy[down], x));
      light(row + (w - 1) * 4, gx[mid + w - 1], gy[mid + w - 1]);
    }
  });
  return out;
}

}  // namespace texturizer

namespace texture {

px8::Img glass(const artistic::GalleryEffect& effect, const px8::Img& img) {
  if (img.pixels() == 0) return img;
  const px8::Texture kind = px8::texture_from_name(effect.choice("texture"));
  const double o = 100.0 / setting(effect, "scaling", 50, 200, 50);
  const double u = setting(effect, "smoothness", 1, 15, 1);
  const double l = std::exp(0.155 * setting(effect, "distortion", 0, 20, 0)) - 1;
  const bool invert = effect.get("invert") != 0;
  if (kind == px8::Texture::Frosted) {
    const double a = l / 1.1705921271834425 * 5.8;
    return distort::warp_tiled(img, distort::frosted_field(false, 1 / o, 0.58 * u, 4),
                               invert ? -a : a, 0);
  }
  const double step = kind == px8::Texture::TinyLens ? o * 1.4414414414414416 : o;
  const double strength = kind == px8::Texture::Blocks   ? 1.0
                          : kind == px8::Texture::Canvas ? 0.4
                                                         : 0.5;
  const double a = invert ? -(l * strength) : l * strength;
  const auto slopes =
      distort::texture_slopes(px8::texture_table(kind), texel_indices(img.width, step),
                              texel_indices(img.height, step), step);
  const auto [dx, dy] = distort::unzip(slopes);
  return distort::displace(img, px8::field_smooth(dx, img.width, img.height, u),
                           px8::field_smooth(dy, img.width, img.height, u), a);
}

px8::Img texturizer(const artistic::GalleryEffect& effect, const px8::Img& img) {
  if (img.pixels() == 0) return img;
  const px8::Texture kind = px8::texture_from_name(effect.choice("texture"));
  const double step = 100.0 / setting(effect, "scaling", 50, 200, 50);
  const double l = setting(effect, "relief", 0, 50, 0);
  const double strength = 0.25 * l + std::max(2 * (l - 35), 0.0);
  const double sign = effect.get("invert") != 0 ? -1.0 : 1.0;
  return texturizer::textured(img, px8::texture_table(kind), step, sign,
                              light_angle(effect.choice("light")), strength);
}

}  // namespace texture

}  // namespace corvanthel_algo::artistic_fx
