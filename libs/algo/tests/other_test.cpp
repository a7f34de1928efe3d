#include "corvanthel_algo/other.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "corvanthel_algo/other2.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "filters/custom_rows.hpp"
#include "filters/min_max_lines.hpp"

namespace corvanthel_algo {
namespace other_test {
namespace {

using corvanthel_geom::Rect;

// Random samples; with `levels` exact multiples of 1/255, as 8-bit images hold them.
Image random_image(const Rect& r, std::size_t channels, bool levels, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<float> unit(-0.25f, 1.25f);
  Image im{{}, r, channels};
  for (std::size_t i = 0; i < std::size_t(r.area()) * channels; ++i)
    im.samples.push_back(levels ? float(byte(rng)) / 255.0f : unit(rng));
  return im;
}

cv::Mat to_mat(const Image& im) {
  cv::Mat m(im.rect.height(), im.rect.width(), CV_32FC(int(im.channels)));
  std::copy(im.samples.begin(), im.samples.end(), m.ptr<float>());
  return m;
}

std::vector<float> from_mat(const cv::Mat& m) {
  return std::vector<float>(m.ptr<float>(), m.ptr<float>() + m.total() * m.channels());
}

// The disc of radius m as a structuring element, from its rows' half widths.
cv::Mat disc_element(float m) {
  const int p = int(std::floor(m));
  cv::Mat k = cv::Mat::zeros(2 * p + 1, 2 * p + 1, CV_8U);
  for (int dy = -p; dy <= p; ++dy) {
    const double md = double(m);
    const int w = int(std::floor(std::sqrt(std::max(md * md - dy * dy, 0.0)) + 0.0001));
    for (int dx = -w; dx <= w; ++dx) k.at<std::uint8_t>(dy + p, dx + p) = 1;
  }
  return k;
}

TEST(OtherTest, RunningExtremeAgainstBruteForce) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (std::size_t n : {0u, 1u, 5u, 17u, 64u})
    for (std::size_t w : {0u, 1u, 2u, 3u, 5u, 6u, 16u, 70u})
      for (bool maximum : {false, true}) {
        std::vector<float> v(n);
        for (float& x : v) x = unit(rng);
        if (n > 3) v[3] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> got{42.0f};
        other::running_extreme(v, w, maximum, got);
        std::vector<float> want{42.0f};
        if (w < 2) {
          want.insert(want.end(), v.begin(), v.end());
        } else {
          for (std::size_t i = 0; i + w <= n; ++i) {
            float e = maximum ? -INFINITY : INFINITY;
            for (std::size_t k = i; k < i + w; ++k)
              if (!std::isnan(v[k])) e = maximum ? std::max(e, v[k]) : std::min(e, v[k]);
            want.push_back(e);
          }
        }
        ASSERT_EQ(got.size(), want.size()) << n << " " << w;
        for (std::size_t i = 0; i < got.size(); ++i) {
          if (std::isnan(got[i]) && std::isnan(want[i])) continue;
          ASSERT_EQ(got[i], want[i]) << n << " " << w << " " << i;
        }
      }
}

// Maximum and Minimum equal OpenCV's dilation and erosion with a zero border exactly: squareness
// with the (2R + 1) square, roundness with the disc built from the half widths.
TEST(OtherTest, MinMaxAgainstOpenCv) {
  const Rect r{3, -2, 43, 29};
  const struct {
    Preserve preserve;
    float radius;
  } cases[] = {
      {Preserve::Squareness, 0.5f}, {Preserve::Squareness, 1.0f}, {Preserve::Squareness, 3.4f},
      {Preserve::Squareness, 7.5f}, {Preserve::Roundness, 1.0f},  {Preserve::Roundness, 1.5f},
      {Preserve::Roundness, 2.0f},  {Preserve::Roundness, 4.7f},  {Preserve::Roundness, 9.0f}};
  for (bool levels : {true, false}) {
    const Image im = random_image(r, 3, levels, levels ? 1 : 2);
    const cv::Mat src = to_mat(im);
    for (const auto& c : cases)
      for (bool maximum : {false, true}) {
        const cv::Mat element =
            c.preserve == Preserve::Squareness
                ? cv::getStructuringElement(cv::MORPH_RECT,
                                            cv::Size(2 * int(std::round(c.radius)) + 1,
                                                     2 * int(std::round(c.radius)) + 1))
                : disc_element(c.radius);
        cv::Mat want;
        if (maximum)
          cv::dilate(src, want, element, {-1, -1}, 1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        else
          cv::erode(src, want, element, {-1, -1}, 1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        EXPECT_EQ(other::min_max_preserve(im, r, maximum, c.preserve, c.radius), from_mat(want))
            << "radius " << c.radius << " roundness " << int(c.preserve) << " max " << maximum
            << " levels " << levels;
      }
  }
}

// Half the width of a Maximum or Minimum footprint in the row dy away from its centre: the whole
// radius for a square, the disc's chord for a round one.
int min_max_footprint(Preserve preserve, float radius, int dy) {
  if (preserve == Preserve::Squareness) return int(std::round(radius));
  const double m = double(radius);
  return int(std::floor(std::sqrt(std::max(m * m - dy * dy, 0.0)) + 0.0001));
}

// Maximum and Minimum against a brute-force extreme over the footprint (zeros off the image, a
// value that is not a number losing to any number): every channel count the modes give, tiles
// inside and beside the image, images with and without such values, whose samples take two roads.
TEST(OtherTest, MinMaxAgainstBruteForceFootprints) {
  const Rect r{-4, 2, 29, 23};
  const struct {
    Preserve preserve;
    float radius;
  } cases[] = {{Preserve::Squareness, 1.0f},
               {Preserve::Squareness, 2.6f},
               {Preserve::Roundness, 2.0f},
               {Preserve::Roundness, 3.3f}};
  const Rect tiles[] = {r, {0, 5, 17, 19}, {20, -3, 33, 9}};
  for (std::size_t ch : {1u, 2u, 4u, 5u})
    for (bool nans : {false, true}) {
      Image im = random_image(r, ch, false, unsigned(ch * 7 + nans));
      if (nans)
        for (std::size_t i = 0; i < im.samples.size(); i += 13)
          im.samples[i] = std::numeric_limits<float>::quiet_NaN();
      for (const auto& c : cases)
        for (const Rect& tile : tiles)
          for (bool maximum : {false, true}) {
            const int reach = c.preserve == Preserve::Squareness ? int(std::round(c.radius))
                                                                 : int(std::floor(c.radius));
            std::vector<float> want;
            for (int y = tile.y0; y < tile.y1; ++y)
              for (int x = tile.x0; x < tile.x1; ++x)
                for (std::size_t k = 0; k < ch; ++k) {
                  float e = std::numeric_limits<float>::quiet_NaN();
                  for (int dy = -reach; dy <= reach; ++dy) {
                    const int w = min_max_footprint(c.preserve, c.radius, dy);
                    for (int dx = -w; dx <= w; ++dx) {
                      const float v = im.at(x + dx, y + dy, k);
                      if (!std::isnan(v))
                        e = std::isnan(e) ? v : maximum ? std::max(e, v) : std::min(e, v);
                    }
                  }
                  want.push_back(e);
                }
            const auto got = other::min_max_preserve(im, tile, maximum, c.preserve, c.radius);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i)
              ASSERT_TRUE(got[i] == want[i] || (std::isnan(got[i]) && std::isnan(want[i])))
                  << "channels " << ch << " nans " << nans << " radius " << c.radius
                  << " roundness " << int(c.preserve) << " max " << maximum << " tile x0 "
                  << tile.x0 << " sample " << i << ": " << got[i] << " vs " << want[i];
          }
    }
}

// The 8-bit road against a brute-force extreme of the codes over the footprint (codes off the
// image read 0): every channel count, lines wider and narrower than the sixteen lanes, tiles
// inside the image and touching its edges, and radii no image could hold; where the result is a
// plain copy it declines and leaves the output alone.
TEST(OtherTest, MinMaxOfCodesAgainstBruteForceFootprints) {
  using corvanthel_base::simd::Level;
  const Rect r{-4, 2, 37, 30};
  const struct {
    Preserve preserve;
    float radius;
  } cases[] = {{Preserve::Squareness, 1.0f}, {Preserve::Squareness, 4.6f},
               {Preserve::Roundness, 2.0f},  {Preserve::Roundness, 5.3f},
               {Preserve::Squareness, 1e9f}, {Preserve::Roundness, 1e9f}};
  const Rect tiles[] = {{2, 8, 29, 24}, {-4, 2, 3, 9}, {-4, 2, 37, 30}};
  std::mt19937 random(5);
  for (std::size_t ch : {1u, 3u, 4u, 5u}) {
    std::vector<std::uint8_t> codes(std::size_t(r.area()) * ch);
    for (std::uint8_t& v : codes) v = std::uint8_t(random() % 256);
    // A white block, so that some windows hold only the top code.
    for (std::size_t y = 3; y < 16; ++y)
      std::fill_n(codes.begin() + std::ptrdiff_t(y * std::size_t(r.width()) * ch), 14 * ch, 255);
    const auto at = [&](int x, int y, std::size_t k) -> int {
      if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) return 0;
      return codes[(std::size_t(y - r.y0) * std::size_t(r.width()) + std::size_t(x - r.x0)) * ch +
                   k];
    };
    for (const auto& c : cases)
      for (const Rect& tile : tiles)
        for (bool maximum : {false, true}) {
          // A radius past any image covers all of it and a zero beside it, from every pixel.
          const bool all = c.radius > 1e6f;
          const int reach = c.preserve == Preserve::Squareness ? int(std::round(c.radius))
                                                               : int(std::floor(c.radius));
          std::vector<std::uint8_t> want;
          for (int y = tile.y0; y < tile.y1; ++y)
            for (int x = tile.x0; x < tile.x1; ++x)
              for (std::size_t k = 0; k < ch; ++k) {
                int e = maximum ? 0 : 255;
                if (all) {
                  for (std::size_t i = k; maximum && i < codes.size(); i += ch)
                    e = std::max(e, int(codes[i]));
                  if (!maximum) e = 0;
                }
                for (int dy = -reach; !all && dy <= reach; ++dy) {
                  const int w = min_max_footprint(c.preserve, c.radius, dy);
                  for (int dx = -w; dx <= w; ++dx)
                    e = maximum ? std::max(e, at(x + dx, y + dy, k))
                                : std::min(e, at(x + dx, y + dy, k));
                }
                want.push_back(std::uint8_t(e));
              }
          // Every level of the processor's vector instructions gives the same codes.
          auto& levels = other::detail::code_levels();
          for (const auto level : {Level::Base, Level::Avx2}) {
            levels.force(level);
            std::vector<std::uint8_t> got;
            ASSERT_TRUE(
                other::min_max_codes(codes, r, ch, tile, maximum, c.preserve, c.radius, got));
            EXPECT_EQ(got, want) << "channels " << ch << " radius " << c.radius << " roundness "
                                 << int(c.preserve) << " max " << maximum << " tile x0 " << tile.x0
                                 << " level " << int(levels.current());
          }
          levels.force(levels.best());
        }
    std::vector<std::uint8_t> untouched{7};
    EXPECT_FALSE(other::min_max_codes(codes, r, ch, {0, 5, 9, 9}, true, Preserve::Squareness, 0.4f,
                                      untouched));
    EXPECT_FALSE(other::min_max_codes(codes, r, ch, {0, 5, 9, 9}, false, Preserve::Roundness, 0.9f,
                                      untouched));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>{7});
  }
}

// The edge cases of the neighbourhood: radii that round to nothing, the plus of roundness 1, the
// alpha channel shrunk like the colours, and radii no image could hold.
TEST(OtherTest, MinMaxEdgeCases) {
  const Rect r{0, 0, 9, 9};
  Image dot{std::vector<float>(81 * 2, 0.0f), r, 2};
  dot.samples[dot.index(4, 4)] = 1.0f;
  dot.samples[dot.index(4, 4) + 1] = 1.0f;
  const auto count = [](const std::vector<float>& v, std::size_t c) {
    int n = 0;
    for (std::size_t i = c; i < v.size(); i += 2) n += v[i] == 1.0f;
    return n;
  };
  const struct {
    Preserve preserve;
    float radius;
    int covered;  // pixels the dilated dot covers
  } cases[] = {{Preserve::Squareness, 0.4f, 1},
               {Preserve::Squareness, 0.5f, 9},
               {Preserve::Squareness, -3.0f, 1},
               {Preserve::Squareness, std::numeric_limits<float>::quiet_NaN(), 1},
               {Preserve::Roundness, 0.9f, 1},
               {Preserve::Roundness, 1.0f, 5},
               {Preserve::Roundness, 1.5f, 9},
               {Preserve::Roundness, 2.0f, 13}};
  for (const auto& c : cases) {
    const auto out = other::min_max_preserve(dot, r, true, c.preserve, c.radius);
    EXPECT_EQ(count(out, 0), c.covered) << c.radius << " " << int(c.preserve);
    EXPECT_EQ(count(out, 1), c.covered) << "alpha grows like the colours";
  }
  EXPECT_EQ(other::min_max_preserve(dot, r, true, Preserve::Squareness, 0.4f), dot.crop(r));

  // An opaque white square on transparency: Minimum shrinks its alpha by the radius too.
  Image sq{std::vector<float>(81 * 2, 0.0f), r, 2};
  for (int y = 2; y < 7; ++y)
    for (int x = 2; x < 7; ++x) sq.samples[sq.index(x, y)] = sq.samples[sq.index(x, y) + 1] = 1.0f;
  const auto shrunk = other::min_max_preserve(sq, r, false, Preserve::Squareness, 1.0f);
  EXPECT_EQ(count(shrunk, 0), 9);
  EXPECT_EQ(count(shrunk, 1), 9);

  // Radii beyond any image: every window holds the whole image and the zeros around it.
  for (float huge : {1e6f, 1e30f, std::numeric_limits<float>::infinity()})
    for (Preserve p : {Preserve::Squareness, Preserve::Roundness}) {
      EXPECT_EQ(other::min_max_preserve(sq, r, true, p, huge), std::vector<float>(162, 1.0f));
      EXPECT_EQ(other::min_max_preserve(sq, r, false, p, huge), std::vector<float>(162, 0.0f));
    }
}

// Offset against the shift computed by hand, every undefined-areas choice, within bounds that are
// not the image's own rectangle.
TEST(OtherTest, OffsetAgainstExactShift) {
  const Rect r{0, 0, 30, 20};
  const Image im = random_image(r, 2, true, 9);
  const Rect bounds{2, 1, 27, 18};
  const TileContext ctx{bounds, corvanthel_color::ColorMode::Rgb, true};
  const struct {
    std::int32_t h, v;
    UndefinedAreas u;
  } cases[] = {{10, 0, UndefinedAreas::Wrap},
               {10, 0, UndefinedAreas::Transparent},
               {-7, 4, UndefinedAreas::Repeat},
               {0, 0, UndefinedAreas::Transparent},
               {-100, 53, UndefinedAreas::Wrap},
               {3, -2, UndefinedAreas::Transparent},
               {INT32_MAX, INT32_MIN, UndefinedAreas::Repeat}};
  const auto wrap = [](std::int64_t v, std::int64_t lo, std::int64_t n) {
    return lo + ((v - lo) % n + n) % n;
  };
  for (const auto& c : cases) {
    std::vector<float> want;
    for (std::int64_t y = r.y0; y < r.y1; ++y)
      for (std::int64_t x = r.x0; x < r.x1; ++x)
        for (std::size_t k = 0; k < 2; ++k) {
          std::int64_t sx = x - c.h, sy = y - c.v;
          const bool inside =
              sx >= bounds.x0 && sx < bounds.x1 && sy >= bounds.y0 && sy < bounds.y1;
          if (!inside && c.u == UndefinedAreas::Transparent) {
            want.push_back(0.0f);
            continue;
          }
          if (c.u == UndefinedAreas::Wrap) {
            sx = wrap(sx, bounds.x0, bounds.width());
            sy = wrap(sy, bounds.y0, bounds.height());
          } else if (!inside) {
            sx = std::clamp<std::int64_t>(sx, bounds.x0, bounds.x1 - 1);
            sy = std::clamp<std::int64_t>(sy, bounds.y0, bounds.y1 - 1);
          }
          want.push_back(im.samples[im.index(sx, sy) + k]);
        }
    EXPECT_EQ(other::offset(im, r, ctx, c.h, c.v, c.u), want) << c.h << " " << c.v;
  }
  // By (10, 0) with wrap the rightmost ten columns of the bounds come first.
  const auto moved = other::offset(im, bounds, ctx, 10, 0, UndefinedAreas::Wrap);
  for (std::int64_t y = bounds.y0; y < bounds.y1; ++y)
    for (std::int64_t x = 0; x < 10; ++x)
      EXPECT_EQ(moved[(std::size_t(y - bounds.y0) * 25 + std::size_t(x)) * 2],
                im.samples[im.index(bounds.x1 - 10 + x, y)]);
}

// Custom without alpha against OpenCV's correlation of the kernel divided by the scale, the
// offset divided by 255 added, with a zero border; within 1e-6 of the value's magnitude, as the
// sums of the sharpening kernel reach 8 and more where a float's step is 1e-6.
TEST(OtherTest, CustomAgainstOpenCv) {
  const Rect r{0, 0, 37, 23};
  const Image im = random_image(r, 3, false, 4);
  const struct {
    std::vector<float> kernel;
    float scale, offset;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 9, -1, 0, 0, -1, -1, -1}, 1, 0},
      {{1, 2, 3, 2, 1, 2, 4, 6, 4, 2, 3, 6, 9, 6, 3, 2, 4, 6, 4, 2, 1, 2, 3, 2, 1}, 81, 20},
      {{0, 0, 5, 0, 0, 0, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 0, -35},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 3, 255},
  };
  for (const auto& c : cases) {
    std::vector<float> k(25, 0.0f);
    std::copy(c.kernel.begin(), c.kernel.end(), k.begin());
    const float s = c.scale == 0.0f ? 1.0f : c.scale;
    cv::Mat kmat(5, 5, CV_32F);
    for (int i = 0; i < 25; ++i) kmat.at<float>(i / 5, i % 5) = k[std::size_t(i)] / s;
    cv::Mat want;
    cv::filter2D(to_mat(im), want, CV_32F, kmat, {-1, -1}, double(c.offset) / 255.0,
                 cv::BORDER_CONSTANT);
    const auto got = other2::custom(im, r, false, c.kernel, c.scale, c.offset);
    const auto w = from_mat(want);
    ASSERT_EQ(got.size(), w.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], w[i], 1e-6 * std::max(1.0f, std::abs(w[i])))
          << "case scale " << c.scale << " at " << i;
  }
}

// Kernels that leave the tile as it was, and alpha kept whatever the kernel.
TEST(OtherTest, CustomEdgeCases) {
  const Rect r{0, 0, 12, 9};
  const Image im = random_image(r, 4, true, 3);
  const Rect tile{2, 1, 10, 8};
  std::vector<float> centre(25, 0.0f);
  centre[12] = 1.0f;
  EXPECT_EQ(other2::custom(im, tile, true, std::vector<float>(25, 0.0f), 1, 0), im.crop(tile));
  EXPECT_EQ(other2::custom(im, tile, true, {}, 7, 30), im.crop(tile));
  EXPECT_EQ(other2::custom(im, tile, true, centre, 1, 0), im.crop(tile));
  EXPECT_EQ(other2::custom(im, tile, false, centre, 1, 0), im.crop(tile));
  const Image alpha_only = random_image(r, 1, true, 6);
  EXPECT_EQ(other2::custom(alpha_only, tile, true, centre, 2, 50), alpha_only.crop(tile));
  // Offset 255 adds 1.0 to every colour; alpha is kept.
  const auto lifted = other2::custom(im, tile, true, centre, 1, 255);
  const auto before = im.crop(tile);
  for (std::size_t i = 0; i < lifted.size(); ++i)
    EXPECT_EQ(lifted[i], i % 4 == 3 ? before[i] : before[i] + 1.0f) << i;
}

// Custom over 8-bit codes gives the bytes the float road stores, at every level of the
// processor's vector instructions: kernels of small whole weights (summed in 16 bits, up to the
// largest weights and offsets that road takes), and others (weights past it, divisors, fractions,
// values that are not numbers), over every channel count with and without alpha, on rows whose
// lengths leave a tail past the vector steps.
TEST(OtherTest, CustomOfCodesIsTheFloatRoadsCodes) {
  using corvanthel_base::simd::Level;
  const Rect r{0, 0, 47, 11};
  const Rect tiles[] = {{2, 2, 45, 9}, {3, 4, 12, 7}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::vector<float> kernel;
    float scale, offset;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 5, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0}, 1, 0},
      {{3, 0, -7, 0, 2, 0, 1, 0, 0, 0, -4, 0, 9, 0, 1, 0, 0, 0, -1, 0, 5, 0, 0, 0, -2}, 0, -37},
      {{64}, 1, 4096},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -64}, 1, 4096},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64}, 1, -4096},
      {{32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -33}, 1, 255},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1, 4097},
      {std::vector<float>(25, 3.0f), 75, 0},
      {std::vector<float>(25, -1.0f), -1, 0},
      {{1, 2, 1, 0, 0, 2, 4, 2, 0, 0, 1, 2, 1}, 16, 3},
      {{0, 0, 0.5f, 0, 0, 0, -1.25f, 0, 0, 0, 0, 0, 2.75f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       1,
       12.5f},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 2, 0.5f},
      {{0, 0, 0, 0, 0, 0, 0, 1e30f, 0, 0, 0, 0, -1e30f}, 1, 0},
      {{0, 0, 0, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1}, 1, 0},
      {{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, inf, 100},
      {{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, nan, 0},
      {{}, 5, 40},
  };
  auto& levels = other2::detail::custom_levels();
  for (std::size_t ch = 1; ch <= 5; ++ch) {
    std::mt19937 rng{unsigned(ch)};
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> codes(std::size_t(r.area()) * ch);
    for (auto& c : codes) c = std::uint8_t(byte(rng));
    Image im{{}, r, ch};
    for (std::uint8_t c : codes) im.samples.push_back(corvanthel_base::decode_u8(c));
    for (bool alpha : {false, true})
      for (const Rect& tile : tiles)
        for (const auto& c : cases) {
          std::vector<std::uint8_t> want;
          for (float v : other2::custom(im, tile, alpha, c.kernel, c.scale, c.offset))
            want.push_back(corvanthel_base::encode_u8(v));
          for (const Level level : {Level::Base, Level::Avx2}) {
            levels.force(level);
            std::vector<std::uint8_t> got(want.size(), 7);
            ASSERT_TRUE(
                other2::custom_codes(codes, r, ch, tile, alpha, c.kernel, c.scale, c.offset, got));
            EXPECT_EQ(got, want) << "channels " << ch << " alpha " << alpha << " scale " << c.scale
                                 << " offset " << c.offset << " tile x0 " << tile.x0 << " level "
                                 << int(levels.current());
          }
          levels.force(levels.best());
        }
    // A rect that does not hold the tile grown by two, or an output of another size.
    std::vector<std::uint8_t> untouched(std::size_t(43 * 7) * ch, 7);
    EXPECT_FALSE(
        other2::custom_codes(codes, r, ch, {1, 2, 44, 9}, false, cases[0].kernel, 1, 0, untouched));
    EXPECT_FALSE(
        other2::custom_codes(codes, r, ch, {2, 2, 45, 8}, false, cases[0].kernel, 1, 0, untouched));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(untouched.size(), 7));
  }
  // Random small whole kernels, where the 16-bit sums stand for the float road, and their
  // neighbours one weight past it.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255), tap(0, 24), weight(-9, 9), offset(-300, 300);
  std::vector<std::uint8_t> codes(std::size_t(r.area()) * 4);
  for (auto& c : codes) c = std::uint8_t(byte(rng));
  Image im{{}, r, 4};
  for (std::uint8_t c : codes) im.samples.push_back(corvanthel_base::decode_u8(c));
  for (int n = 0; n < 60; ++n) {
    std::vector<float> k(25, 0.0f);
    for (float total = 0; total < 56;) {
      const float w = float(weight(rng));
      k[std::size_t(tap(rng))] += w;
      total += std::abs(w);
    }
    const auto off = float(offset(rng));
    std::vector<std::uint8_t> want;
    for (float v : other2::custom(im, tiles[0], true, k, 1, off))
      want.push_back(corvanthel_base::encode_u8(v));
    for (const Level level : {Level::Base, Level::Avx2}) {
      levels.force(level);
      std::vector<std::uint8_t> got(want.size());
      ASSERT_TRUE(other2::custom_codes(codes, r, 4, tiles[0], true, k, 1, off, got));
      EXPECT_EQ(got, want) << "kernel " << n << " level " << int(levels.current());
    }
    levels.force(levels.best());
  }
}

}  // namespace
}  // namespace other_test
}  // namespace corvanthel_algo
