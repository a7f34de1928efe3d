#include "corvanthel_algo/fxutil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "corvanthel_algo/blur.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "kit/box_lanes.hpp"

namespace corvanthel_algo {
namespace fxutil_test {
namespace {

// A smooth but uneven test image, values in 0..1.
Image fx_wavy(const corvanthel_geom::Rect& r, std::size_t c) {
  Image im{{}, r, c};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::size_t k = 0; k < c; ++k)
        im.samples.push_back(0.5f +
                             0.45f * std::sin(0.37f * float(x) + 0.61f * float(y) + float(k)));
  return im;
}

TEST(FxutilTest, HashIsTheLowBiasMix) {
  // The mix computed independently (Python, arbitrary-precision integers masked to 32 bits).
  EXPECT_EQ(fxutil::mix32(0), 0u);
  EXPECT_EQ(fxutil::mix32(1), 0x688990c0u);
  EXPECT_LT(fxutil::unit_hash(0xffffffffu), 1.0f);
  EXPECT_EQ(fxutil::cell_key(-1, 0, 0), 0x8da6b343u * 0xffffffffu);
}

TEST(FxutilTest, RunningBoxesAgainstExactMeans) {
  // Windows within the rows, reaching past the columns' ends, and wider than both.
  const std::size_t w = 9, h = 4, c = 2;
  Image im = fx_wavy({0, 0, 9, 4}, c);
  auto clampi = [](std::int64_t v, std::int64_t n) {
    return std::clamp<std::int64_t>(v, 0, n - 1);
  };
  for (const std::size_t r : {std::size_t(3), std::size_t(4), std::size_t(1000)}) {
    std::vector<float> rows = im.samples, cols = im.samples;
    fxutil::box_rows_n(rows, w, c, r);
    fxutil::box_cols_n(cols, w, h, c, r);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t k = 0; k < c; ++k) {
          double sr = 0, sc = 0;
          for (std::int64_t d = -std::int64_t(r); d <= std::int64_t(r); ++d) {
            sr += im.at(clampi(std::int64_t(x) + d, w), std::int64_t(y), k);
            sc += im.at(std::int64_t(x), clampi(std::int64_t(y) + d, h), k);
          }
          EXPECT_NEAR(rows[(y * w + x) * c + k], sr / double(2 * r + 1), 1e-6) << "radius " << r;
          EXPECT_NEAR(cols[(y * w + x) * c + k], sc / double(2 * r + 1), 1e-6) << "radius " << r;
        }
  }
  // A line of one pixel and radius 0 leave the buffer alone.
  std::vector<float> one = {0.3f, 0.7f};
  fxutil::box_rows_n(one, 1, 2, 5);
  EXPECT_EQ(one, (std::vector<float>{0.3f, 0.7f}));
  std::vector<float> same = im.samples;
  fxutil::box_blur_n(same, w, h, c, 0);
  EXPECT_EQ(same, im.samples);
}

TEST(FxutilTest, GaussByBoxes) {
  const Image im = fx_wavy({0, 0, 20, 12}, 1);
  // Below 0.3 nothing; at 0.3 one pass of radius 1 each way; σ 2 runs radii 1, 1, 2.
  std::vector<float> b = im.samples;
  fxutil::gauss_blur_n(b, 20, 12, 1, 0.29f);
  EXPECT_EQ(b, im.samples);
  std::vector<float> want = im.samples;
  fxutil::gauss_blur_n(b, 20, 12, 1, 0.3f);
  fxutil::box_rows_n(want, 20, 1, 1);
  fxutil::box_cols_n(want, 20, 12, 1, 1);
  EXPECT_EQ(b, want);
  b = want = im.samples;
  fxutil::gauss_blur_n(b, 20, 12, 1, 2.0f);
  for (std::size_t r : {1u, 1u, 2u}) fxutil::box_rows_n(want, 20, 1, r);
  for (std::size_t r : {1u, 1u, 2u}) fxutil::box_cols_n(want, 20, 12, 1, r);
  EXPECT_EQ(b, want);
}

// The column passes over a band of columns: inside it the same values as the whole blur, outside
// it the row passes' values; bands at either edge, inside, empty and past the end.
TEST(FxutilTest, GaussColumnBand) {
  const std::size_t w = 23, h = 17, c = 2;
  const Image im = fx_wavy({0, 0, 23, 17}, c);
  const float sigma = 3.0f;  // radii 2, 2, 3
  std::vector<float> whole = im.samples, rows = im.samples;
  fxutil::gauss_blur_n(whole, w, h, c, sigma);
  for (std::size_t r : {2u, 2u, 3u}) fxutil::box_rows_n(rows, w, c, r);
  const struct {
    std::size_t first, last;
  } bands[] = {{0, 5}, {18, 23}, {7, 8}, {4, 19}, {9, 9}, {20, 40}, {0, SIZE_MAX}};
  for (const auto& band : bands) {
    std::vector<float> b = im.samples;
    fxutil::gauss_blur_n(b, w, h, c, sigma, band.first, band.last);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t k = 0; k < c; ++k) {
          const std::size_t i = (y * w + x) * c + k;
          const bool inside = x >= band.first && x < band.last;
          ASSERT_EQ(b[i], inside ? whole[i] : rows[i])
              << "band " << band.first << ".." << band.last << " at " << x << "," << y;
        }
  }
}

// The one-line running box that defines the passes: the first window summed in order in
// doubles, then each mean as float(sum / (2r + 1) as a reciprocal) before the sum moves on by the
// entering value less the leaving one.
std::vector<float> running_box(const std::vector<float>& v, std::size_t n, std::size_t stride,
                               std::size_t start, std::size_t radius) {
  const auto r = std::int64_t(radius);
  const auto at = [&](std::int64_t i) {
    return double(
        v[start + std::size_t(std::clamp<std::int64_t>(i, 0, std::int64_t(n) - 1)) * stride]);
  };
  const double inv = 1.0 / double(2 * radius + 1);
  double sum = 0.0;
  for (std::int64_t j = -r; j <= r; ++j) sum += at(j);
  std::vector<float> out(n);
  for (std::int64_t x = 0; x < std::int64_t(n); ++x) {
    out[std::size_t(x)] = float(inv * sum);
    sum += at(x + r + 1) - at(x - r);
  }
  return out;
}

enum class Padding { None, Zeros, NegativeZeros, ZerosButTheLast };

// Pads the w × h × c values: the rows from h / 3 on, and the band's first strip of columns from
// column `first`, set to +0 or −0; ZerosButTheLast: +0 but for the last value of the last row and
// of the strip.
void pad(std::vector<float>& v, std::size_t w, std::size_t h, std::size_t c, std::size_t first,
         Padding padding) {
  const float zero = padding == Padding::NegativeZeros ? -0.0f : 0.0f;
  std::fill(v.begin() + std::ptrdiff_t(h / 3 * w * c), v.end(), zero);
  const std::size_t strip = std::max<std::size_t>(1, 16 / c), end = std::min(w, first + strip);
  for (std::size_t y = 0; y < h; ++y)
    std::fill(v.begin() + std::ptrdiff_t((y * w + first) * c),
              v.begin() + std::ptrdiff_t((y * w + end) * c), zero);
  if (padding == Padding::ZerosButTheLast && end > first) {
    v.back() = 0.25f;
    v[((h - 1) * w + end - 1) * c + c - 1] = 0.5f;
  }
}

// The row and column passes, which run blocks of rows and strips of columns side by side, give
// every line the bits of the one-line running box: rows and strips that do not fill a block,
// channels past a block's lanes, rows too long for a block of several, radii past the lines'
// ends, a band of columns, padding of zeros; at every kernel level.
TEST(FxutilTest, BoxPassesEqualTheOneLineRunningBoxToTheBit) {
  using corvanthel_base::simd::Level;
  auto& levels = fxutil::kernels::box_lane_levels();
  const struct {
    std::size_t w, h, c;
  } shapes[] = {{1, 1, 1},  {37, 19, 1}, {17, 33, 3},   {5, 40, 4},
                {3, 2, 20}, {40, 21, 2}, {270000, 2, 1}};
  for (const Level level : {Level::Base, Level::Avx2}) {
    levels.force(level);
    for (const auto& [w, h, c] : shapes) {
      std::vector<float> v(w * h * c);
      for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = i % 11 == 0 ? -0.0f
                           : std::ldexp(0.5f + 0.45f * std::sin(0.7f * float(i)), int(i % 41) - 20);
      const std::size_t first = w / 3, last = std::max(first + 1, w - w / 4);
      // Also as a blur window padded past its content holds it: from the third of the rows on,
      // and in the band's first strip of columns, nothing but +0 (lines the passes may leave
      // alone), nothing but −0 (whose means are +0), or +0 but for the strip's and the rows'
      // very last values.
      for (const Padding padding :
           {Padding::None, Padding::Zeros, Padding::NegativeZeros, Padding::ZerosButTheLast}) {
        if (padding != Padding::None) pad(v, w, h, c, first, padding);
        for (const std::size_t r : {1u, 3u, 25u}) {
          if (w * h > 1000 && r > 1) continue;
          std::vector<float> rows = v, cols = v;
          fxutil::box_rows_n(rows, w, c, r);
          fxutil::box_cols_n(cols, w, h, c, r, first, last);
          std::vector<float> want_rows = v, want_cols = v;
          for (std::size_t y = 0; y < h; ++y)
            for (std::size_t k = 0; k < c; ++k) {
              const auto line = running_box(v, w, c, y * w * c + k, r);
              for (std::size_t x = 0; x < w; ++x) want_rows[(y * w + x) * c + k] = line[x];
            }
          for (std::size_t x = first; x < std::min(last, w); ++x)
            for (std::size_t k = 0; k < c; ++k) {
              const auto line = running_box(v, h, w * c, x * c + k, r);
              for (std::size_t y = 0; y < h; ++y) want_cols[(y * w + x) * c + k] = line[y];
            }
          const auto same_bits = [](const std::vector<float>& a, const std::vector<float>& b) {
            return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
          };
          EXPECT_TRUE(same_bits(rows, want_rows))
              << "rows " << w << "x" << h << "x" << c << " r " << r << " level " << int(level);
          EXPECT_TRUE(same_bits(cols, want_cols))
              << "columns " << w << "x" << h << "x" << c << " r " << r << " level " << int(level);
        }
      }
    }
  }
  levels.force(levels.best());
}

// A window padded by repeating its edge rows runs the row passes over its distinct rows alone:
// each pass asks `stop` once a block of rows, and the 1,600 rows of 64 values here, 790 copies
// of the top row above 20 of content and 790 copies of the bottom row below, fill two blocks
// where they filled a hundred. Every row keeps the bits it has when its passes run on it alone.
TEST(FxutilTest, RowPassesRunRepeatedRowsOnce) {
  const std::size_t w = 64, h = 1600, top = 790, content = 20;
  const Image im = fx_wavy({0, 0, std::int32_t(w), std::int32_t(content)}, 1);
  std::vector<float> v(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t from = std::clamp(y, top, top + content - 1) - top;
    std::copy_n(im.samples.begin() + std::ptrdiff_t(from * w), w,
                v.begin() + std::ptrdiff_t(y * w));
  }
  const float sigma = 40.0f;
  std::atomic<int> asks = 0;
  const std::function<bool()> count = [&] {
    ++asks;
    return false;
  };
  const TileStop stop(count);
  std::vector<float> b = v;
  fxutil::gauss_blur_n(b, w, h, 1, sigma, 0, 0, stop);
  EXPECT_EQ(asks.load(), 2);
  for (std::size_t y = 0; y < h; ++y) {
    std::vector<float> alone(v.begin() + std::ptrdiff_t(y * w),
                             v.begin() + std::ptrdiff_t(y * w + w));
    fxutil::gauss_blur_n(alone, w, 1, 1, sigma, 0, 0);
    ASSERT_EQ(std::memcmp(alone.data(), b.data() + y * w, w * sizeof(float)), 0) << "row " << y;
  }
}

TEST(FxutilTest, WindowsSamplesAndLuma) {
  Image im{{0.5f, 0.5f, 0.2f, 1.0f}, {0, 0, 2, 1}, 2};
  EXPECT_EQ(fxutil::premul_window(im, {-1, 0, 2, 1}, true),
            (std::vector<float>{0, 0, 0.25f, 0.5f, 0.2f, 1.0f}));
  float acc[2] = {0, 0};
  fxutil::add_sample_premul(im, im.rect, true, acc, -5.0f, 0.5f);
  EXPECT_EQ(acc[0], 0.25f);
  EXPECT_EQ(acc[1], 0.5f);
  float centre[2] = {0, 0};
  fxutil::add_sample_premul(im, im.rect, false, centre, 1.5f, 0.5f);
  EXPECT_EQ(centre[0], 0.2f);
  EXPECT_EQ(centre[1], 1.0f);
  using corvanthel_color::ColorMode;
  const float rgb[] = {0.2f, 0.4f, 0.6f};
  EXPECT_EQ(fxutil::luma(ColorMode::Rgb, false, rgb),
            0.299f * 0.2f + 0.587f * 0.4f + 0.114f * 0.6f);
  EXPECT_EQ(fxutil::luma(ColorMode::Lab, false, rgb), 0.2f);
  const float cmyk[] = {0.1f, 0.5f, 0.2f, 0.3f, 0.8f};
  const auto rgba =
      corvanthel_raster::to_rgba({ColorMode::Cmyk, corvanthel_color::SampleType::F32, true}, cmyk);
  EXPECT_EQ(fxutil::luma(ColorMode::Cmyk, true, cmyk),
            0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2]);
}

TEST(FxutilTest, SmartBlurOffsets) {
  using Offsets = std::vector<std::pair<std::int32_t, std::int32_t>>;
  for (auto q : {BlurQuality::Low, BlurQuality::Medium, BlurQuality::High})
    EXPECT_EQ(blur::smart_offsets(1.0f, q), (Offsets{{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}));
  // Radius 10 at low quality steps by 3.
  for (const auto& [dx, dy] : blur::smart_offsets(10.0f, BlurQuality::Low)) {
    EXPECT_EQ((dx + 10) % 3, 0);
    EXPECT_EQ((dy + 10) % 3, 0);
  }
}

}  // namespace
}  // namespace fxutil_test
}  // namespace corvanthel_algo
