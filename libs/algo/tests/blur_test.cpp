#include "corvanthel_algo/blur.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_base/sample_coding.hpp"
#include "filters/blur_rows.hpp"
#include "filters/box_codes.hpp"

namespace corvanthel_algo {
namespace blur_test {
namespace {

using corvanthel_geom::Rect;
using Widths = std::vector<std::uint32_t>;

// A smooth but uneven test image, values in 0..1.
Image wavy_image(const Rect& r, std::size_t c) {
  Image im{{}, r, c};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::size_t k = 0; k < c; ++k)
        im.samples.push_back(
            0.5f + 0.45f * std::sin(0.37f * float(x) + 0.61f * float(y) + 1.3f * float(k)) *
                       std::cos(0.11f * float(x * y % 17) + float(k)));
  return im;
}

// The rows of an image, for the row-by-row convolution.
blur::RowReader read_rows_of(const Image& im) {
  return [&im](const Rect& r, std::vector<float>& out) { out = im.crop(r); };
}

TEST(BlurWidthsTest, RoadsAndWidths) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::size_t variant;
    float value;
    std::optional<Widths> want;
  } cases[] = {
      {0, 4.5f, Widths{9, 9, 9}},     {0, 5.0f, Widths{9, 9, 11}},
      {0, 10.0f, Widths{19, 19, 21}}, {0, 100.0f, Widths{199, 199, 201}},
      {0, 4.01f, Widths{7, 9, 9}},    {0, 4.0f, std::nullopt},
      {0, nan, std::nullopt},         {0, -20.0f, std::nullopt},
      {1, 4.49f, std::nullopt},       {1, 4.5f, Widths{11}},
      {1, 100.0f, Widths{201}},       {1, -7.0f, std::nullopt},
      {1, nan, std::nullopt},         {5, 100.0f, std::nullopt},
      {1, 1e30f, Widths{4097}},
  };
  for (const auto& c : cases) EXPECT_EQ(blur::box_widths(c.variant, c.value), c.want) << c.value;
}

TEST(BlurKernelTest, TapCountsAndSum) {
  const struct {
    float sigma;
    std::size_t taps;
  } cases[] = {{0.04f, 1}, {0.05f, 3}, {1.0f, 7},
               {2.5f, 17}, {4.0f, 25}, {std::numeric_limits<float>::quiet_NaN(), 1}};
  for (const auto& c : cases) {
    const auto k = blur::gaussian_kernel(c.sigma);
    EXPECT_EQ(k.size(), c.taps) << c.sigma;
    double sum = 0;
    for (float w : k) sum += w;
    EXPECT_NEAR(sum, 1.0, 1e-6);
    for (std::size_t i = 0; i < k.size(); ++i) EXPECT_EQ(k[i], k[k.size() - 1 - i]);
  }
}

// conv_sep against OpenCV's separable filter with a zero border (the image padded with zeros so
// the target may reach outside it).
TEST(BlurConvTest, AgainstSepFilter2D) {
  const Rect ir{10, 20, 50, 45};
  const Image im = wavy_image(ir, 3);
  const auto kx = blur::gaussian_kernel(1.7f);
  const std::vector<float> ky = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
  const int pad = 16;
  cv::Mat src(int(ir.height()) + 2 * pad, int(ir.width()) + 2 * pad, CV_32FC3, cv::Scalar::all(0));
  for (std::int32_t y = ir.y0; y < ir.y1; ++y)
    for (std::int32_t x = ir.x0; x < ir.x1; ++x)
      for (int k = 0; k < 3; ++k)
        src.at<cv::Vec3f>(y - ir.y0 + pad, x - ir.x0 + pad)[k] = im.at(x, y, std::size_t(k));
  cv::Mat dst;
  cv::sepFilter2D(src, dst, CV_32F, cv::Mat(kx).t(), cv::Mat(ky), cv::Point(-1, -1), 0,
                  cv::BORDER_CONSTANT);
  for (const Rect& t : {Rect{12, 22, 30, 40}, Rect{4, 14, 56, 51}, Rect{49, 44, 60, 50}}) {
    const auto out = blur::conv_sep(im, t, kx, ky, false);
    ASSERT_EQ(out.size(), std::size_t(t.area()) * 3);
    EXPECT_EQ(blur::conv_sep_rows(ir, read_rows_of(im), t, kx, ky, 3, false), out);
    std::size_t i = 0;
    for (std::int32_t y = t.y0; y < t.y1; ++y)
      for (std::int32_t x = t.x0; x < t.x1; ++x)
        for (int k = 0; k < 3; ++k, ++i)
          EXPECT_NEAR(out[i], dst.at<cv::Vec3f>(y - ir.y0 + pad, x - ir.x0 + pad)[k], 1e-6)
              << x << "," << y;
  }
}

void expect_codes_of_the_blur(const Image& im, const Rect& t, std::span<const float> kx,
                              std::span<const float> ky, bool alpha, const std::string& what);

// Whether `out` holds the bits of the sums taken one output of `t` at a time, tap by tap in
// order from 0: horizontally over the image's pixels, then vertically over those rows.
bool tap_by_tap_bits(const Image& im, const Rect& t, std::span<const float> kx,
                     std::span<const float> ky, const std::vector<float>& out) {
  const Rect& ir = im.rect;
  const std::size_t c = im.channels;
  const auto hx = std::int64_t(kx.size() / 2), hy = std::int64_t(ky.size() / 2);
  if (out.size() != std::size_t(t.area()) * c) return false;
  std::size_t i = 0;
  bool same = true;
  for (std::int32_t y = t.y0; y < t.y1; ++y)
    for (std::int32_t x = t.x0; x < t.x1; ++x)
      for (std::size_t k = 0; k < c; ++k, ++i) {
        float v = 0.0f;
        for (std::int64_t j = 0; j < std::int64_t(ky.size()); ++j) {
          const std::int64_t ry = y - hy + j;
          if (ry < ir.y0 || ry >= ir.y1) continue;
          float h = 0.0f;
          for (std::int64_t q = 0; q < std::int64_t(kx.size()); ++q) {
            const std::int64_t rx = x - hx + q;
            if (rx < ir.x0 || rx >= ir.x1) continue;
            h += kx[std::size_t(q)] * im.at(std::int32_t(rx), std::int32_t(ry), k);
          }
          v += ky[std::size_t(j)] * h;
        }
        same = same && std::bit_cast<std::uint32_t>(v) == std::bit_cast<std::uint32_t>(out[i]);
      }
  return same;
}

// conv_sep gives the bits of the tap-by-tap sums for targets whose rows end at every point of
// the vector lanes of the tap loops, and for targets of every height up to past the rows the
// vertical pass takes at once, starting and ending inside the image, by its edges and beyond
// them (where rows of the target have only some of their taps).
TEST(BlurConvTest, EveryRunLengthGivesTheBitsOfTapByTapSums) {
  const Rect ir{0, 0, 90, 30};
  const auto kx = blur::gaussian_kernel(2.0f);
  const auto ky = blur::gaussian_kernel(1.3f);
  for (std::size_t c : {3u, 4u}) {
    const Image im = wavy_image(ir, c);
    for (std::int32_t w = 1; w <= 40; ++w) {
      const Rect t{20, 8, 20 + w, 14};
      EXPECT_TRUE(tap_by_tap_bits(im, t, kx, ky, blur::conv_sep(im, t, kx, ky, false)))
          << "channels " << c << ", width " << w;
    }
    for (const std::int32_t y0 : {-3, 0, 2, 9})
      for (std::int32_t h = 1; h <= 24; ++h) {
        const Rect t{5, y0, 30, std::min(y0 + h, ir.y1 + 3)};
        EXPECT_TRUE(tap_by_tap_bits(im, t, kx, ky, blur::conv_sep(im, t, kx, ky, false)))
            << "channels " << c << ", rows " << t.y0 << " to " << t.y1;
      }
    // Stored as codes, strips of wide targets take several output rows a step.
    const Image wide = wavy_image({0, 0, 300, 30}, c);
    for (const std::int32_t y0 : {-3, 0, 9})
      for (const std::int32_t h : {1, 2, 3, 4, 5, 7, 9, 12, 17, 24}) {
        const Rect t{5, y0, 290, std::min(y0 + h, ir.y1 + 3)};
        EXPECT_TRUE(tap_by_tap_bits(wide, t, kx, ky, blur::conv_sep(wide, t, kx, ky, false)))
            << "channels " << c << ", rows " << t.y0 << " to " << t.y1;
        expect_codes_of_the_blur(wide, t, kx, ky, false, "codes of " + debug_string(t));
      }
  }
}

// Read row by row, strips of the target wider than one strip of 256 columns and rows outside
// the image give the bits of the image held whole, with alpha mixed premultiplied.
TEST(BlurConvTest, RowByRowMatchesTheWholeImage) {
  const Rect ir{-30, 0, 570, 9};
  const Image im = wavy_image(ir, 4);
  const auto kx = blur::gaussian_kernel(3.0f);
  const std::vector<float> ky = {0.3f, 0.4f, 0.3f};
  for (const Rect& t : {Rect{-40, -2, 580, 11}, Rect{200, 3, 300, 6}, Rect{-30, 0, 570, 9}})
    for (const bool alpha : {false, true})
      EXPECT_EQ(blur::conv_sep_rows(ir, read_rows_of(im), t, kx, ky, 4, alpha),
                blur::conv_sep(im, t, kx, ky, alpha))
          << debug_string(t) << " alpha " << alpha;
  // Rows of zeros (one of them negative zeros) between rows of colour: the same bits again.
  Image gaps = im;
  for (const std::int32_t y : {2, 3, 5})
    for (std::int32_t x = ir.x0; x < ir.x1; ++x)
      for (std::size_t k = 0; k < 4; ++k)
        gaps.samples[gaps.index(x, y) + k] = y == 3 ? -0.0f : 0.0f;
  const auto bits = [](const std::vector<float>& v) {
    std::vector<std::uint32_t> out;
    for (float f : v) out.push_back(std::bit_cast<std::uint32_t>(f));
    return out;
  };
  for (const Rect& t : {Rect{-40, -2, 580, 11}, Rect{100, 2, 140, 6}})
    for (const bool alpha : {false, true})
      EXPECT_EQ(bits(blur::conv_sep_rows(ir, read_rows_of(gaps), t, kx, ky, 4, alpha)),
                bits(blur::conv_sep(gaps, t, kx, ky, alpha)))
          << debug_string(t) << " alpha " << alpha;
}

// Rows beyond the edge rows that repeat them take the row pass of the row they repeat: the bits
// of the image held whole, whether the rows read lie across the edge rows, inside them or all
// above or below them.
TEST(BlurConvTest, RowsRepeatingTheEdgeRowsMatchTheWholeImage) {
  const Rect ir{-20, -14, 40, 31};
  const blur::EdgeRows edges{0, 9};
  const Image inner = wavy_image({ir.x0, 0, ir.x1, 9}, 4);
  Image im{{}, ir, 4};
  for (std::int32_t y = ir.y0; y < ir.y1; ++y) {
    const std::vector<float> row =
        inner.crop({ir.x0, std::clamp(y, 0, 8), ir.x1, std::clamp(y, 0, 8) + 1});
    im.samples.insert(im.samples.end(), row.begin(), row.end());
  }
  const auto kx = blur::gaussian_kernel(1.5f);
  const auto ky = blur::gaussian_kernel(3.0f);
  for (const Rect& t : {Rect{-20, -14, 40, 31}, Rect{-5, 2, 30, 7}, Rect{0, 20, 30, 31},
                        Rect{-15, -14, 10, -10}, Rect{3, -3, 12, 1}})
    for (const bool alpha : {false, true})
      EXPECT_EQ(blur::conv_sep_rows(ir, read_rows_of(im), t, kx, ky, 4, alpha, edges),
                blur::conv_sep(im, t, kx, ky, alpha))
          << debug_string(t) << " alpha " << alpha;
}

TEST(BlurConvTest, AlphaMixesPremultiplied) {
  // A fully transparent pixel beside an opaque red one takes red at the blurred alpha; where the
  // blurred alpha vanishes the colour is 0.
  Image im{{}, {0, 0, 8, 1}, 2};
  for (int x = 0; x < 8; ++x) {
    im.samples.push_back(x == 3 ? 1.0f : 0.25f);
    im.samples.push_back(x == 3 ? 1.0f : 0.0f);
  }
  const std::vector<float> k = {0.25f, 0.5f, 0.25f}, one = {1.0f};
  const auto out = blur::conv_sep(im, im.rect, k, one, true);
  EXPECT_EQ(out[2 * 2], 1.0f);
  EXPECT_EQ(out[2 * 2 + 1], 0.25f);
  EXPECT_EQ(out[3 * 2 + 1], 0.5f);
  EXPECT_EQ(out[6 * 2], 0.0f);
  EXPECT_EQ(out[6 * 2 + 1], 0.0f);
}

// The division by the mixed alpha, pixel by pixel, against the exact computation: with one-tap
// kernels of weight 1 the mix is the pixel itself, premultiplied unless its row is opaque, so
// each colour is (c × a) ÷ a where 1e-7 < a ≠ 1, c where a = 1 (its bits kept, a NaN among them)
// and 0 where a is at most 1e-7 or not a number. The alphas fall on both pixels of each pair and
// next to opaque pixels; one row is opaque throughout.
TEST(BlurConvTest, DivisionByTheMixedAlphaPixelByPixel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float alphas[] = {1.0f, 0.5f, 1.0f, 0.3f, 1e-7f, 1.0f, 2e-7f, 0.0f, nan, 1.0f, 0.7f, 1.0f};
  const std::size_t w = std::size(alphas) + 1;  // an odd width: a last pixel without a pair
  Image im{{}, {-3, 5, -3 + std::int32_t(w), 7}, 4};
  for (std::size_t y = 0; y < 2; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const float a = y == 1 ? 1.0f : x < std::size(alphas) ? alphas[x] : 0.9f;
      for (std::size_t k = 0; k < 3; ++k)
        im.samples.push_back(x == 2 && k == 1 ? nan : 0.1f + 0.07f * float(x + 5 * k));
      im.samples.push_back(a);
    }
  const std::vector<float> one = {1.0f};
  const auto out = blur::conv_sep(im, im.rect, one, one, true);
  ASSERT_EQ(out.size(), im.samples.size());
  for (std::size_t p = 0; p < out.size(); p += 4) {
    const float a = im.samples[p + 3];
    const bool opaque_row = p >= w * 4;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[p + 3]), std::bit_cast<std::uint32_t>(a)) << p;
    for (std::size_t k = 0; k < 3; ++k) {
      const float c = im.samples[p + k];
      const float premultiplied = opaque_row ? c : c * a;
      const float want = a == 1.0f ? premultiplied : a > 1e-7f ? premultiplied / a : 0.0f;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(out[p + k]), std::bit_cast<std::uint32_t>(want))
          << "pixel " << p / 4 << " sample " << k << " got " << out[p + k] << " want " << want;
    }
  }
}

// Rows are premultiplied unless every pixel the strips read has alpha 1, and divided back where
// alpha is not 1: pixels of another alpha, one or two 21 apart, at any place of rows of every
// length up to past a strip of 64 columns, have their colours mixed premultiplied, (c × a) ÷ a,
// and the others keep theirs.
TEST(BlurConvTest, OpacityScanFindsAPixelOfAnotherAlphaAnywhere) {
  const std::vector<float> one = {1.0f};
  const float a = 0.3f;
  for (std::size_t w = 1; w <= 70; ++w)
    for (std::size_t odd = 0; odd < w; ++odd) {
      Image im{{}, {0, 0, std::int32_t(w), 1}, 4};
      const auto other = [&](std::size_t x) { return x == odd || x == odd + 21; };
      for (std::size_t x = 0; x < w; ++x) {
        for (std::size_t k = 0; k < 3; ++k) im.samples.push_back(0.11f + 0.071f * float(x + 5 * k));
        im.samples.push_back(other(x) ? a : 1.0f);
      }
      const auto out = blur::conv_sep(im, im.rect, one, one, true);
      ASSERT_EQ(out.size(), im.samples.size());
      bool same = true;
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t k = 0; k < 3; ++k) {
          const float c = im.samples[x * 4 + k];
          const float want = other(x) ? c * a / a : c;
          same = same &&
                 std::bit_cast<std::uint32_t>(out[x * 4 + k]) == std::bit_cast<std::uint32_t>(want);
        }
      EXPECT_TRUE(same) << "width " << w << ", pixel " << odd;
    }
}

// The blur handed over in runs: every pixel of the target in exactly one run of at most 64
// pixels, with the bits of the blur held whole, for targets inside, across and outside the
// image, with and without alpha, on pixels of one to five samples.
TEST(BlurConvTest, RunsCarryTheBlurOfTheWholeTarget) {
  const Rect ir{-20, 3, 150, 40};
  const auto kx = blur::gaussian_kernel(2.0f);
  const std::vector<float> ky = {0.2f, 0.5f, 0.3f};
  for (std::size_t c = 1; c <= 5; ++c) {
    const Image im = wavy_image(ir, c);
    for (const Rect& t : {Rect{-20, 3, 150, 40}, Rect{-30, 0, 170, 45}, Rect{70, 10, 71, 12},
                          Rect{200, 50, 230, 52}})
      for (const bool alpha : {false, true}) {
        const auto whole = blur::conv_sep(im, t, kx, ky, alpha);
        std::vector<float> assembled(whole.size(), -1.0f);
        std::vector<int> seen(std::size_t(t.area()), 0);
        blur::conv_sep_each(
            im, t, kx, ky, alpha, [&](std::int64_t y, std::int64_t x0, std::span<float> run) {
              ASSERT_EQ(run.size() % c, 0u);
              ASSERT_LE(run.size() / c, 64u);
              const auto at = std::size_t((y - t.y0) * t.width() + (x0 - t.x0));
              for (std::size_t i = 0; i < run.size() / c; ++i) ++seen[at + i];
              std::copy(run.begin(), run.end(), assembled.begin() + std::ptrdiff_t(at * c));
            });
        EXPECT_EQ(seen, std::vector<int>(seen.size(), 1)) << debug_string(t) << " c " << c;
        std::vector<std::uint32_t> a, b;
        for (float v : whole) a.push_back(std::bit_cast<std::uint32_t>(v));
        for (float v : assembled) b.push_back(std::bit_cast<std::uint32_t>(v));
        EXPECT_EQ(a, b) << debug_string(t) << " c " << c << " alpha " << alpha;
      }
  }
}

// The blur into a buffer kept from blur to blur, over targets of other sizes and what the one
// before left in it: every sample the bits of a fresh blur, the buffer cut to the target.
TEST(BlurConvTest, IntoAKeptBufferCarriesTheBlurOfTheTarget) {
  const Rect ir{-20, 3, 150, 40};
  const auto k = blur::gaussian_kernel(1.5f);
  const Image im = wavy_image(ir, 4);
  std::vector<float> kept(50000, std::numeric_limits<float>::quiet_NaN());
  for (const Rect& t : {Rect{-20, 3, 150, 40}, Rect{70, 10, 71, 12}, Rect{-30, 0, 170, 45},
                        Rect{5, 5, 60, 20}, Rect{200, 50, 230, 52}, Rect{0, 0, 0, 0}})
    for (const bool alpha : {false, true}) {
      const auto fresh = blur::conv_sep(im, t, k, k, alpha);
      blur::conv_sep_into(im, t, k, k, alpha, kept);
      ASSERT_EQ(kept.size(), fresh.size()) << debug_string(t);
      std::vector<std::uint32_t> a, b;
      for (float v : fresh) a.push_back(std::bit_cast<std::uint32_t>(v));
      for (float v : kept) b.push_back(std::bit_cast<std::uint32_t>(v));
      EXPECT_EQ(a, b) << debug_string(t) << " alpha " << alpha;
      std::fill(kept.begin(), kept.end(), -3.0f);
    }
}

// The codes of a blur stored straight into 8-bit tiles, against each sample of `conv_sep`
// encoded on its own: the bytes in every 256-column tile column of the target, and none written
// outside it (each tile column's rows end in a guard of 16 pixels).
void expect_codes_of_the_blur(const Image& im, const Rect& t, std::span<const float> kx,
                              std::span<const float> ky, bool alpha, const std::string& what) {
  const std::size_t c = im.channels;
  constexpr std::size_t kRow = 256 + 16;
  constexpr std::uint8_t kUnset = 0xa5;
  const std::int32_t tx0 = t.x0 >> 8, tx1 = (t.x1 - 1) >> 8;
  std::vector<std::vector<std::uint8_t>> columns(
      std::size_t(tx1 - tx0 + 1),
      std::vector<std::uint8_t>(kRow * std::size_t(t.height()) * c, kUnset));
  blur::conv_sep_codes(im, t, kx, ky, alpha, [&](std::int32_t x, std::int32_t y) {
    return columns[std::size_t((x >> 8) - tx0)].data() +
           (std::size_t(y - t.y0) * kRow + std::size_t(x & 255)) * c;
  });
  const std::vector<float> want = blur::conv_sep(im, t, kx, ky, alpha);
  std::size_t wrong = 0, stray = 0;
  for (std::size_t tx = 0; tx < columns.size(); ++tx)
    for (std::size_t row = 0; row < std::size_t(t.height()); ++row)
      for (std::size_t i = 0; i < kRow; ++i) {
        const std::int64_t x = (std::int64_t(tx0) + std::int64_t(tx)) * 256 + std::int64_t(i);
        const bool inside = i < 256 && x >= t.x0 && x < t.x1;
        for (std::size_t k = 0; k < c; ++k) {
          const std::uint8_t got = columns[tx][(row * kRow + i) * c + k];
          if (!inside) {
            stray += got != kUnset;
            continue;
          }
          const float v = want[(row * std::size_t(t.width()) + std::size_t(x - t.x0)) * c + k];
          if (got != corvanthel_base::encode_u8(v) && wrong++ < 5)
            ADD_FAILURE() << what << " at (" << x << ", " << t.y0 + std::int64_t(row) << ") sample "
                          << k << ": " << int(got) << " for " << v;
        }
      }
  EXPECT_EQ(wrong, 0u) << what;
  EXPECT_EQ(stray, 0u) << what << ": codes outside the target";
}

// Blurred into 8-bit codes, the bytes of the float blur encoded, over targets across and inside
// tile columns, on pixels of one to five samples with and without alpha, translucent and opaque
// (whose mixed alpha is the taps' sum, just below 1, so that every colour is divided).
TEST(BlurConvTest, CodesAreTheEncodedBlur) {
  const Rect ir{200, 0, 600, 40};
  const auto k = blur::gaussian_kernel(2.0f);
  for (std::size_t c = 1; c <= 5; ++c) {
    Image im = wavy_image(ir, c);
    Image opaque = im;
    for (std::size_t p = c - 1; p < opaque.samples.size(); p += c) opaque.samples[p] = 1.0f;
    for (const Rect& t : {Rect{230, 3, 560, 37}, Rect{200, 0, 600, 40}, Rect{260, 10, 300, 12},
                          Rect{250, 0, 262, 5}, Rect{590, 30, 650, 50}})
      for (const bool alpha : {false, true}) {
        const std::string what =
            debug_string(t) + " c " + std::to_string(c) + (alpha ? " alpha" : "");
        expect_codes_of_the_blur(im, t, k, k, alpha, what);
        expect_codes_of_the_blur(opaque, t, k, k, alpha, what + " opaque");
      }
  }
}

// The division by alpha on the way to codes, where the code is in doubt: with one-tap kernels of
// weight 1 each colour is (v × a) ÷ a, and v lies within a few steps of a float of a code's edge
// (k + 0.5) ÷ 255, of 0 and of 1, at alphas from just above 1e-7 to past 2 and infinite, next to
// colours and alphas that are not finite, negative or above 1.
// Codes decoded sixteen at a time: v ÷ 255 correctly rounded for every code, at every length
// of a run's tail, and nothing written past the run.
TEST(BlurConvTest, DecodedCodesAreTheTrueQuotients) {
  if (!blur::detail::code_lanes()) GTEST_SKIP() << "no AVX-512 byte lanes";
  std::vector<std::uint8_t> codes(256 + 40);
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = std::uint8_t(i * 11 % 256);
  for (std::size_t v = 0; v < 256; ++v) codes[v] = std::uint8_t(v);
  for (std::size_t n = 0; n <= codes.size(); n += n < 40 ? 1 : 64) {
    std::vector<float> out(n + 1, -1.0f);
    blur::detail::decode_codes_avx512(codes.data(), n, out.data());
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]),
                std::bit_cast<std::uint32_t>(corvanthel_base::decode_u8(codes[i])))
          << "code " << int(codes[i]) << " of " << n;
    EXPECT_EQ(out[n], -1.0f) << "past a run of " << n;
  }
}

// Values encoded sixteen at a time: the surface's code of each, at and a few floats around every
// code's edge, at 0 and 1, beside values that are not finite, negative, subnormal or above 1,
// at every length of a run's tail, and nothing written past the run.
TEST(BlurConvTest, EncodedCodesAreTheSurfaceCodes) {
  if (!blur::detail::code_lanes()) GTEST_SKIP() << "no AVX-512 lanes";
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(),
                               -inf,
                               inf,
                               -1.0f,
                               -0.0f,
                               1e-45f,
                               1e-40f,
                               1.0000001f,
                               2.0f,
                               1e30f};
  for (int e = 0; e <= 255; ++e) {
    float v = (float(e) + 0.5f) / 255.0f;
    for (int i = 0; i < 3; ++i) v = std::nextafter(v, -1.0f);
    for (int i = 0; i < 7; ++i, v = std::nextafter(v, 2.0f)) values.push_back(v);
    values.push_back(float(e) / 255.0f);
  }
  for (std::size_t n = 0; n <= values.size(); n += n < 40 ? 1 : 97) {
    std::vector<std::uint8_t> out(n + 1, 0xa5);
    blur::detail::encode_codes_avx512(values.data(), n, out.data());
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(int(out[i]), int(corvanthel_base::encode_u8(values[i])))
          << "value " << values[i] << " of " << n;
    EXPECT_EQ(out[n], 0xa5) << "past a run of " << n;
  }
}

// How many bytes differ between the codes of `t` blurred from the decoded image `im` and from
// the stored codes `source` holds over `bounds`, each stored into tile columns of its own (rows
// of 256 pixels and a guard of 16).
std::size_t codes_roads_differ(const Image& im, const Rect& bounds, const blur::CodeSource& source,
                               const Rect& t, std::span<const float> k, bool alpha) {
  const std::size_t c = im.channels;
  constexpr std::size_t kRow = 256 + 16;
  const std::int32_t tx0 = t.x0 >> 8;
  const auto columns = std::size_t(((t.x1 - 1) >> 8) - tx0 + 1);
  std::vector<std::uint8_t> want(columns * kRow * std::size_t(t.height()) * c, 0xa5), got = want;
  const auto into = [&](std::vector<std::uint8_t>& to) {
    return [&to, &t, tx0, c](std::int32_t x, std::int32_t y) {
      return to.data() +
             ((std::size_t((x >> 8) - tx0) * std::size_t(t.height()) + std::size_t(y - t.y0)) *
                  kRow +
              std::size_t(x & 255)) *
                 c;
    };
  };
  blur::conv_sep_codes(im, t, k, k, alpha, into(want));
  blur::conv_sep_codes(bounds, source, c, t, k, k, alpha, into(got));
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < want.size(); ++i) wrong += want[i] != got[i];
  return wrong;
}

// Blurred from the stored codes of 256-pixel tiles, decoded strip by strip, the codes of the
// blur of the whole image decoded first: over targets across and along tile borders (negative
// coordinates too), a missing tile read as the default pixel, every code in each sample, opaque
// rows (which the whole image's road reads unpremultiplied) beside translucent ones, with and
// without alpha, for one to five samples a pixel.
TEST(BlurConvTest, CodesBlurredFromStoredCodesAreThoseOfTheDecodedImage) {
  const Rect bounds{-20, 230, 300, 290};
  const auto k = blur::gaussian_kernel(1.0f);
  for (std::size_t c = 1; c <= 5; ++c) {
    const std::vector<std::uint8_t> fill(256 * c, std::uint8_t(37));
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint8_t>> tiles;
    Image im{{}, bounds, c};
    for (std::int32_t y = bounds.y0; y < bounds.y1; ++y)
      for (std::int32_t x = bounds.x0; x < bounds.x1; ++x) {
        const std::pair<std::int32_t, std::int32_t> at{x >> 8, y >> 8};
        const bool missing = at == std::pair<std::int32_t, std::int32_t>{0, 0};
        auto& tile = tiles[at];
        tile.resize(256 * 256 * c, 0);
        for (std::size_t s = 0; s < c; ++s) {
          std::uint8_t v = std::uint8_t((x * 7 + y * 13 + std::int32_t(s) * 29) & 255);
          if (c >= 2 && s == c - 1 && y % 5 == 0) v = 255;  // opaque rows
          if (missing) v = 37;
          tile[(std::size_t(y & 255) * 256 + std::size_t(x & 255)) * c + s] = v;
          im.samples.push_back(corvanthel_base::decode_u8(v));
        }
      }
    const blur::CodeSource source = [&](std::int32_t x, std::int32_t y) -> const std::uint8_t* {
      EXPECT_TRUE(x >= bounds.x0 && x < bounds.x1 && y >= bounds.y0 && y < bounds.y1)
          << x << ", " << y;
      if ((x >> 8) == 0 && (y >> 8) == 0) return fill.data() + std::size_t(x & 255) * c;
      return tiles[{x >> 8, y >> 8}].data() +
             (std::size_t(y & 255) * 256 + std::size_t(x & 255)) * c;
    };
    for (const Rect& t : {Rect{-18, 232, 298, 288}, Rect{250, 250, 262, 262},
                          Rect{-20, 230, 300, 290}, Rect{-3, 254, 2, 258}})
      for (const bool alpha : {false, true}) {
        EXPECT_EQ(codes_roads_differ(im, bounds, source, t, k, alpha), 0u)
            << debug_string(t) << " c " << c << (alpha ? " alpha" : "");
      }
  }
}

// Opaque stored codes of four samples a pixel, which are blurred as three colours with the
// alphas worked apart, against the blur of the decoded image: the whole source opaque, or all but
// one pixel (inside the target on a tile's corner, in the reach beside it, at the bounds' last
// pixel), over targets along the bounds' edges (where the alphas vary from row to row and column
// to column), across tile borders and away from every edge, with taps whose alphas sum to just
// below 1 and to exactly 1.
TEST(BlurConvTest, OpaqueStoredCodesGiveTheBitsOfTheDecodedImage) {
  const Rect bounds{-20, 230, 300, 290};
  constexpr std::size_t c = 4;
  const std::optional<std::pair<std::int32_t, std::int32_t>> translucent[] = {
      std::nullopt, std::pair{255, 255}, std::pair{263, 250}, std::pair{299, 289}};
  for (const auto& odd : translucent) {
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint8_t>> tiles;
    Image im{{}, bounds, c};
    for (std::int32_t y = bounds.y0; y < bounds.y1; ++y)
      for (std::int32_t x = bounds.x0; x < bounds.x1; ++x) {
        auto& tile = tiles[{x >> 8, y >> 8}];
        tile.resize(256 * 256 * c, 0);
        for (std::size_t s = 0; s < c; ++s) {
          std::uint8_t v = std::uint8_t((x * 7 + y * 13 + std::int32_t(s) * 29) & 255);
          if (s == 3) v = odd == std::pair{x, y} ? 200 : 255;
          tile[(std::size_t(y & 255) * 256 + std::size_t(x & 255)) * c + s] = v;
          im.samples.push_back(corvanthel_base::decode_u8(v));
        }
      }
    const blur::CodeSource source = [&](std::int32_t x, std::int32_t y) {
      return tiles[{x >> 8, y >> 8}].data() +
             (std::size_t(y & 255) * 256 + std::size_t(x & 255)) * c;
    };
    for (const float sigma : {2.0f, 1.5f})
      for (const Rect& t :
           {Rect{-18, 232, 298, 288}, Rect{250, 250, 262, 262}, Rect{-20, 230, 300, 290},
            Rect{-3, 254, 2, 258}, Rect{20, 240, 87, 279}}) {
        const auto k = blur::gaussian_kernel(sigma);
        const std::string what = debug_string(t) + " sigma " + std::to_string(sigma) +
                                 (odd ? " one translucent" : " opaque");
        EXPECT_EQ(codes_roads_differ(im, bounds, source, t, k, true), 0u) << what;
      }
  }
}

// The division of colours by alpha on the way to codes with the colours and alphas apart, by one
// alpha for a run and by each pixel's own, against the pixels interleaved: colours whose
// quotients lie a few floats around every code's edge, of 0 and of 1, beside colours that are
// not finite, negative or past 1, at alphas from just above 1e-7 to 2 (1 and the taps' sum just
// below it among them), at every length of a run's tail, nothing written past the run.
TEST(BlurConvTest, ColoursDividedApartFromTheirAlphasGiveTheCodesOfThePixels) {
  if (!blur::detail::code_lanes()) GTEST_SKIP() << "no AVX-512 lanes";
  const float inf = std::numeric_limits<float>::infinity();
  const float alphas[] = {1.0f, 0.99999988f, 0.5f, 0.3f, 1.0f / 255.0f, 1.5e-7f, 2.0f, 1.0000001f};
  for (const float a : alphas) {
    std::vector<float> rgb = {std::numeric_limits<float>::quiet_NaN(),
                              inf,
                              -inf,
                              -1.0f,
                              0.0f,
                              -0.0f,
                              1e-40f,
                              2.0f,
                              1e30f};
    for (int e = 0; e <= 255; ++e) {
      float v = (e == 0 ? 0.0f : e == 255 ? 1.0f : (float(e) - 0.5f) / 255.0f) * a;
      for (int i = 0; i < 4; ++i) v = std::nextafter(v, -1.0f);
      for (int i = 0; i < 9; ++i, v = std::nextafter(v, 2.0f)) rgb.push_back(v);
    }
    while (rgb.size() % 3 != 0) rgb.push_back(0.25f);
    const std::size_t pixels = rgb.size() / 3;
    std::vector<float> own(pixels), interleaved;
    for (std::size_t p = 0; p < pixels; ++p) {
      own[p] = p % 7 == 3 ? 0.0f : a;  // some pixels of their own alpha
      interleaved.insert(interleaved.end(), {rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2], own[p]});
    }
    std::vector<float> same(interleaved);
    for (std::size_t p = 0; p < pixels; ++p) same[4 * p + 3] = a;
    for (std::size_t n = 0; n <= pixels; n += n < 40 ? 1 : 61) {
      const auto check = [&](const std::vector<float>& pixels4, const auto& divide,
                             const char* road) {
        std::vector<std::uint8_t> want(4 * n + 1, 0xa5), got = want;
        blur::detail::unpremultiply_codes4_avx512(pixels4.data(), 4 * n, want.data());
        divide(got.data());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i <= 4 * n; ++i) wrong += want[i] != got[i];
        EXPECT_EQ(wrong, 0u) << road << " alpha " << a << " of " << n;
      };
      check(
          same,
          [&](std::uint8_t* out) {
            blur::detail::colour_codes_by_alpha_avx512(rgb.data(), n, a, out);
          },
          "one alpha");
      check(
          interleaved,
          [&](std::uint8_t* out) {
            blur::detail::unpremultiply_codes3a_avx512(rgb.data(), own.data(), n, out);
          },
          "own alphas");
    }
  }
}

// The AVX2 steps of the road of three colours against each pixel worked alone: the colours of
// codes decoded as true quotients by 255 (every code in every colour), the opacity scan finding
// an alpha below 255 at every place and passing over colours of every code, and colours divided
// by one alpha and stored as codes, the colours a few floats around every code's edge, of 0 and
// of 1, beside colours that are not finite, negative or past 1, at alphas from just above 1e-7
// to 2; at every length of a run's tail, nothing written past the run.
TEST(BlurConvTest, ColourStepsOfAvx2AreThoseOfEachPixel) {
  if (!blur::detail::colour_lanes_avx2()) GTEST_SKIP() << "no AVX2 with fused multiply-add";
  std::vector<std::uint8_t> codes(4 * 300);
  for (std::size_t i = 0; i < codes.size(); ++i)
    codes[i] = i % 4 == 3 ? 255 : std::uint8_t((i / 4 * 3 + i % 4) * 7 % 256);
  for (std::size_t n = 0; n <= 300; n += n < 40 ? 1 : 37) {
    std::vector<float> out(3 * n + 1, -1.0f);
    blur::detail::decode_colours4_avx2(codes.data(), n, out.data());
    std::size_t wrong = 0;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t s = 0; s < 3; ++s)
        wrong += std::bit_cast<std::uint32_t>(out[3 * p + s]) !=
                 std::bit_cast<std::uint32_t>(corvanthel_base::decode_u8(codes[4 * p + s]));
    EXPECT_EQ(wrong, 0u) << "decoded colours of " << n;
    EXPECT_EQ(out[3 * n], -1.0f) << "past a run of " << n;
    EXPECT_TRUE(blur::detail::opaque_codes4_avx2(codes.data(), n)) << n;
    for (std::size_t p = 0; p < n; ++p) {
      std::vector<std::uint8_t> one = codes;
      one[4 * p + 3] = 254;
      EXPECT_FALSE(blur::detail::opaque_codes4_avx2(one.data(), n)) << p << " of " << n;
    }
  }
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> rgb = {
      std::numeric_limits<float>::quiet_NaN(), inf, -inf, -1.0f, 0.0f, -0.0f, 1e-40f, 2.0f, 1e30f};
  for (const float a : {1.0f, 0.99999988f, 0.5f, 0.3f, 1.0f / 255.0f, 1.5e-7f, 2.0f, 1.0000001f}) {
    std::vector<float> colours = rgb;
    for (int e = 0; e <= 255; ++e) {
      float v = (e == 0 ? 0.0f : e == 255 ? 1.0f : (float(e) - 0.5f) / 255.0f) * a;
      for (int i = 0; i < 4; ++i) v = std::nextafter(v, -1.0f);
      for (int i = 0; i < 9; ++i, v = std::nextafter(v, 2.0f)) colours.push_back(v);
    }
    while (colours.size() % 3 != 0) colours.push_back(0.25f);
    const std::size_t pixels = colours.size() / 3;
    for (std::size_t n = 0; n <= pixels; n += n < 40 ? 1 : 61) {
      std::vector<std::uint8_t> got(4 * n + 1, 0xa5);
      blur::detail::colour_codes_by_alpha_avx2(colours.data(), n, a, got.data());
      std::size_t wrong = 0;
      for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t s = 0; s < 3; ++s)
          wrong += got[4 * p + s] != corvanthel_base::encode_u8(colours[3 * p + s] / a);
        wrong += got[4 * p + 3] != corvanthel_base::encode_u8(a);
      }
      EXPECT_EQ(wrong, 0u) << "alpha " << a << " of " << n;
      EXPECT_EQ(got[4 * n], 0xa5) << "past a run of " << n;
    }
  }
}

TEST(BlurConvTest, CodesOfColoursDividedByAlphaNearTheCodesEdges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float alphas[] = {1.0f,  0.99999988f, 0.5f,  0.3f, 0.77f, 1.0f / 255.0f, 0.013f,
                          3e-7f, 1.5e-7f,     1e-7f, 0.0f, -0.5f, 1.0000001f,    2.0f,
                          2.5f,  1e30f,       inf,   nan,  0.999f};
  std::vector<float> colours = {nan, inf, -inf, -1.0f, 0.0f, -0.0f, 1e-40f, 1e-30f, 2.0f, 1e30f};
  for (int e = 0; e <= 255; ++e) {
    const float edge = e == 0 ? 0.0f : e == 255 ? 1.0f : (float(e) - 0.5f) / 255.0f;
    float v = edge;
    for (int i = 0; i < 4; ++i) v = std::nextafter(v, -1.0f);
    for (int i = 0; i < 9; ++i, v = std::nextafter(v, 2.0f)) colours.push_back(v);
  }
  // Each row takes every colour once in each of its three colour samples, shifted apart, at one
  // alpha.
  const std::size_t w = colours.size();
  Image im{{}, {-5, 0, -5 + std::int32_t(w), std::int32_t(std::size(alphas))}, 4};
  for (std::size_t y = 0; y < std::size(alphas); ++y)
    for (std::size_t x = 0; x < w; ++x) {
      for (std::size_t k = 0; k < 3; ++k) im.samples.push_back(colours[(x + 7 * k) % w]);
      im.samples.push_back(alphas[y]);
    }
  const std::vector<float> one = {1.0f};
  expect_codes_of_the_blur(im, im.rect, one, one, true, "edges");
}

// One box pass is a box filter with the border repeated; three passes away from the bounds'
// edges equal three OpenCV box filters.
TEST(BlurStripTest, AgainstBoxFilter) {
  const Rect bounds{-70, 5, 130, 125};
  const Image im = wavy_image(bounds, 4);
  cv::Mat src(int(bounds.height()), int(bounds.width()), CV_32FC4);
  std::copy(im.samples.begin(), im.samples.end(), src.ptr<float>());
  const struct {
    Widths widths;
    Rect target;
  } cases[] = {
      {{11}, bounds},
      {{11}, {-64, 20, 30, 100}},
      {{11}, {-61, 7, 2, 124}},  // strips whose samples are no multiple of eight
      {{41}, bounds},
      {{9, 9, 11}, {-50, 25, 110, 105}},
      {{19, 19, 21}, {-40, 35, 100, 95}},
  };
  for (const auto& c : cases) {
    cv::Mat ref = src.clone();
    for (std::uint32_t w : c.widths)
      cv::boxFilter(ref, ref, -1, cv::Size(int(w), int(w)), cv::Point(-1, -1), true,
                    cv::BORDER_REPLICATE);
    const auto out = blur::box_passes(im, c.target, false, c.widths);
    std::size_t i = 0;
    for (std::int32_t y = c.target.y0; y < c.target.y1; ++y)
      for (std::int32_t x = c.target.x0; x < c.target.x1; ++x)
        for (int k = 0; k < 4; ++k, ++i)
          ASSERT_NEAR(out[i], ref.at<cv::Vec4f>(y - bounds.y0, x - bounds.x0)[k], 1e-4)
              << c.widths.size() << " at " << x << "," << y;
  }
}

// One running mean of width b over `seq` per the box pass: the sum of the first b elements, then
// for each output the sum times 1 ÷ b, the sum moving on by the entering less the leaving element
// while one enters.
std::vector<float> running_mean(const std::vector<float>& seq, std::uint32_t b) {
  const float inv = 1.0f / float(b);
  const std::size_t n = seq.size(), m = n - (b - 1);
  float sum = 0.0f;
  for (std::size_t e = 0; e < b; ++e) sum += seq[e];
  std::vector<float> out(m);
  for (std::size_t j = 0; j < m; ++j) {
    out[j] = sum * inv;
    if (j + b < n) sum += seq[j + b] - seq[j];
  }
  return out;
}

// The box passes of `widths` in turn over the rows and then down the columns of `t`, one sample
// at a time: each row of the window, its pixels beyond the bounds repeating the edge pixels, then
// each column of the row results, its rows beyond the bounds repeating the edge rows.
std::vector<float> running_sums(const Image& im, const Rect& bounds, const Rect& t,
                                const Widths& widths) {
  const std::size_t c = im.channels;
  std::int64_t reach = 0;
  for (const std::uint32_t w : widths) reach += w / 2;
  const std::int64_t tw = t.width(), rows = t.height() + 2 * reach;
  const auto passes = [&](std::vector<float> seq) {
    for (const std::uint32_t w : widths) seq = running_mean(seq, w);
    return seq;
  };
  std::vector<float> h(std::size_t(rows * tw) * c);
  for (std::int64_t i = 0; i < rows; ++i) {
    const auto y = std::int32_t(
        std::clamp<std::int64_t>(t.y0 - reach + i, bounds.y0, std::int64_t(bounds.y1) - 1));
    for (std::size_t k = 0; k < c; ++k) {
      std::vector<float> seq;
      for (std::int64_t e = 0; e < tw + 2 * reach; ++e)
        seq.push_back(im.at(std::int32_t(std::clamp<std::int64_t>(t.x0 - reach + e, bounds.x0,
                                                                  std::int64_t(bounds.x1) - 1)),
                            y, k));
      const std::vector<float> out = passes(seq);
      for (std::int64_t j = 0; j < tw; ++j) h[std::size_t(i * tw + j) * c + k] = out[j];
    }
  }
  std::vector<float> want(std::size_t(t.area()) * c);
  for (std::int64_t x = 0; x < tw; ++x)
    for (std::size_t k = 0; k < c; ++k) {
      std::vector<float> seq;
      for (std::int64_t e = 0; e < rows; ++e) seq.push_back(h[std::size_t(e * tw + x) * c + k]);
      const std::vector<float> out = passes(seq);
      for (std::int64_t j = 0; j < t.height(); ++j) want[std::size_t(j * tw + x) * c + k] = out[j];
    }
  return want;
}

// A single box pass of width `width` over the image, worked independently as above.
std::vector<float> running_sums(const Image& im, const Rect& bounds, const Rect& t,
                                std::uint32_t width) {
  return running_sums(im, bounds, t, Widths{width});
}

// How many samples of the pieces differ in their bits from `want`, the target's samples.
std::size_t bits_apart(const std::vector<blur::Piece>& pieces, const std::vector<float>& want,
                       const Rect& t, std::size_t c) {
  std::size_t apart = 0;
  for (const blur::Piece& p : pieces)
    for (std::int32_t y = p.rect.y0; y < p.rect.y1; ++y)
      for (std::int32_t x = p.rect.x0; x < p.rect.x1; ++x)
        for (std::size_t k = 0; k < c; ++k) {
          const float got = p.samples[(std::size_t(y - p.rect.y0) * std::size_t(p.rect.width()) +
                                       std::size_t(x - p.rect.x0)) *
                                          c +
                                      k];
          const float w =
              want[(std::size_t(y - t.y0) * std::size_t(t.width()) + std::size_t(x - t.x0)) * c +
                   k];
          apart += std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(w);
        }
  return apart;
}

// A single box pass gives the bits of `running_sums`. Targets of every width up to past two
// vectors of sums and a wide one over several tile columns, pixels of one to four samples.
TEST(BlurStripTest, SinglePassGivesTheBitsOfRunningSums) {
  const Rect bounds{-40, -6, 560, 70};
  for (std::size_t c : {1u, 3u, 4u}) {
    const Image im = wavy_image(bounds, c);
    const blur::RowReader read = read_rows_of(im);
    std::vector<Rect> targets;
    for (std::int32_t w = 1; w <= 40; ++w) targets.push_back({-30 + w, 2, -30 + 2 * w, 40});
    targets.push_back({-40, -6, 560, 70});
    targets.push_back({-11, 30, 530, 66});
    for (const std::uint32_t width : {11u, 21u}) {
      for (const Rect& t : targets) {
        const auto pieces = blur::box_blur(bounds, read, t, c, false, Widths{width}, WorkContext{});
        ASSERT_TRUE(pieces);
        EXPECT_EQ(bits_apart(*pieces, running_sums(im, bounds, t, width), t, c), 0u)
            << "channels " << c << ", width " << width << ", " << t.x0 << ".." << t.x1;
      }
    }
  }
}

// Three box passes, which move down each strip's column together, give the bits of the passes
// worked one sample at a time, pass after pass: targets of every height up to past the widest
// box, along the bounds' edges (which the rows and columns repeat) and across strips, on pixels
// of one, three and four samples; stored as codes, each sample's code.
TEST(BlurStripTest, ThreePassesGiveTheBitsOfRunningSumsPassAfterPass) {
  const Rect bounds{-40, -6, 300, 90};
  std::vector<Rect> targets;
  for (std::int32_t h = 1; h <= 30; h += 3) targets.push_back({-20, 80 - h, 70, 80});
  targets.push_back(bounds);
  targets.push_back({-11, 30, 290, 66});
  blur::BoxWorkspace workspace;
  for (std::size_t c : {1u, 3u, 4u}) {
    const Image im = wavy_image(bounds, c);
    const blur::RowReader read = read_rows_of(im);
    for (const Widths& widths : {Widths{7, 9, 9}, Widths{19, 19, 21}, Widths{3, 41}})
      for (const Rect& t : targets) {
        const std::string what = "channels " + std::to_string(c) + ", widths " +
                                 std::to_string(widths[0]) + ", " + debug_string(t);
        const std::vector<float> want = running_sums(im, bounds, t, widths);
        const auto pieces = blur::box_blur(bounds, read, t, c, false, widths, WorkContext{});
        ASSERT_TRUE(pieces);
        EXPECT_EQ(bits_apart(*pieces, want, t, c), 0u) << what;
        const std::int32_t tx0 = t.x0 >> 8;
        const auto stride = std::size_t(t.height()) * 256 * c;
        std::vector<std::uint8_t> codes(std::size_t(((t.x1 - 1) >> 8) - tx0 + 1) * stride);
        const blur::CodeRows into = [&](std::int32_t x, std::int32_t y) {
          return codes.data() + std::size_t((x >> 8) - tx0) * stride +
                 (std::size_t(y - t.y0) * 256 + std::size_t(x & 255)) * c;
        };
        ASSERT_TRUE(blur::box_blur_in(workspace, bounds, read, t, c, false, widths, WorkContext{},
                                      {}, into, {}));
        std::size_t wrong = 0;
        for (std::int32_t y = t.y0; y < t.y1; ++y)
          for (std::int32_t x = t.x0; x < t.x1; ++x)
            for (std::size_t k = 0; k < c; ++k)
              wrong += into(x, y)[k] != corvanthel_base::encode_u8(
                                            want[(std::size_t(y - t.y0) * std::size_t(t.width()) +
                                                  std::size_t(x - t.x0)) *
                                                     c +
                                                 k]);
        EXPECT_EQ(wrong, 0u) << what << " as codes";
      }
  }
}

// A single pass over 8-bit pixels of three samples that reads the source's codes, from tiles of
// 256 × 256 pixels, gives the bits of `running_sums` over the decoded samples v ÷ 255. Every code
// is there, with runs of 0 and of 255 across rows and columns; targets of every width up to past
// a block of decoded pixels, against the bounds' edges (which the rows repeat) and across tile
// rows and columns, windows of every row count up to past two groups of rows and deeper than
// the bounds.
TEST(BlurStripTest, SinglePassOverCodesGivesTheBitsOfRunningSums) {
  const Rect bounds{-300, -20, 530, 300};
  const auto code = [](std::int32_t x, std::int32_t y, std::size_t k) {
    if (y >= 40 && y < 46) return std::uint8_t(255);
    if (x >= 100 && x < 108) return std::uint8_t(k == 1 ? 255 : 0);
    return std::uint8_t((x * 7 + y * 13 + std::int32_t(k) * 101 + (x * y) % 5) & 255);
  };
  std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint8_t>> tiles;
  Image im{{}, bounds, 3};
  for (std::int32_t y = bounds.y0; y < bounds.y1; ++y)
    for (std::int32_t x = bounds.x0; x < bounds.x1; ++x) {
      std::vector<std::uint8_t>& tile = tiles[{x >> 8, y >> 8}];
      tile.resize(256 * 256 * 3);
      for (std::size_t k = 0; k < 3; ++k) {
        tile[(std::size_t(y & 255) * 256 + std::size_t(x & 255)) * 3 + k] = code(x, y, k);
        im.samples.push_back(corvanthel_base::decode_u8(code(x, y, k)));
      }
    }
  const blur::CodeSource source = [&](std::int32_t x, std::int32_t y) {
    return tiles.at({x >> 8, y >> 8}).data() +
           (std::size_t(y & 255) * 256 + std::size_t(x & 255)) * 3;
  };
  const blur::RowReader read = read_rows_of(im);
  std::vector<Rect> targets;
  for (std::int32_t w = 1; w <= 24; ++w) {
    targets.push_back({-300, 30 + w, -300 + w, 31 + 2 * w});  // against the left edge
    targets.push_back({530 - w, -20, 530, -20 + w});          // against the right and top edges
    targets.push_back({250 - w, 250, 250 + w, 250 + w % 7 + 1});
  }
  targets.push_back(bounds);
  targets.push_back({-290, 10, 520, 290});
  // The codes are read where a few threads share the rows of a band.
  tbb::task_arena few(2);
  blur::BoxWorkspace workspace;
  for (const std::uint32_t width : {11u, 21u, 41u, 401u}) {
    for (const Rect& t : targets) {
      ASSERT_TRUE(few.execute([&] {
        return blur::box_blur_in(workspace, bounds, read, t, 3, false, Widths{width}, WorkContext{},
                                 {}, {}, source);
      }));
      EXPECT_EQ(bits_apart(workspace.pieces(), running_sums(im, bounds, t, width), t, 3), 0u)
          << "width " << width << ", " << t.x0 << ".." << t.x1 << " × " << t.y0 << ".." << t.y1;
    }
  }
}

// 8-bit codes in tiles of 256 × 256 pixels over `bounds`, `c` a pixel, from `code(x, y, k)`; and
// the tiles a blur stores its codes into.
struct CodeTiles {
  std::size_t c = 0;
  std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint8_t>> tiles;

  std::uint8_t* at(std::int32_t x, std::int32_t y) {
    std::vector<std::uint8_t>& tile = tiles[{x >> 8, y >> 8}];
    tile.resize(256 * 256 * c);
    return tile.data() + (std::size_t(y & 255) * 256 + std::size_t(x & 255)) * c;
  }
};

template <typename Code>
CodeTiles code_tiles(const Rect& bounds, std::size_t c, const Code& code) {
  CodeTiles t{c, {}};
  for (std::int32_t y = bounds.y0; y < bounds.y1; ++y)
    for (std::int32_t x = bounds.x0; x < bounds.x1; ++x)
      for (std::size_t k = 0; k < c; ++k) t.at(x, y)[k] = code(x, y, k);
  return t;
}

// The code of the exact mean of each box of width `width` about each pixel of `t`, the bounds'
// outermost pixels repeated beyond them, summed pixel by pixel in whole numbers: the rounded mean
// of the codes, or with `alpha` the rounded quotient of the sums of colour × alpha and of alpha (0
// where the mean alpha v ÷ 255 is at most 1e-7) and the rounded mean alpha. Rows of t, c codes a
// pixel.
std::vector<std::uint8_t> exact_box_codes(CodeTiles& src, const Rect& bounds, const Rect& t,
                                          std::uint32_t width, bool alpha) {
  const std::size_t c = src.c;
  const std::int64_t r = width / 2;
  const std::uint64_t d = std::uint64_t(width) * width;
  std::vector<std::uint8_t> out;
  std::vector<std::uint64_t> sums(c);
  for (std::int32_t y = t.y0; y < t.y1; ++y)
    for (std::int32_t x = t.x0; x < t.x1; ++x) {
      std::fill(sums.begin(), sums.end(), 0);
      for (std::int64_t dy = -r; dy <= r; ++dy)
        for (std::int64_t dx = -r; dx <= r; ++dx) {
          const auto px = std::int32_t(std::clamp<std::int64_t>(x + dx, bounds.x0, bounds.x1 - 1));
          const auto py = std::int32_t(std::clamp<std::int64_t>(y + dy, bounds.y0, bounds.y1 - 1));
          const std::uint8_t* p = src.at(px, py);
          for (std::size_t k = 0; k < c; ++k)
            sums[k] += alpha && k + 1 < c ? std::uint64_t(p[k]) * p[c - 1] : p[k];
        }
      const std::uint64_t a = sums[c - 1];
      for (std::size_t k = 0; k < c; ++k) {
        if (!alpha || k + 1 == c)
          out.push_back(std::uint8_t((2 * sums[k] + d) / (2 * d)));
        else
          out.push_back(double(a) / (255.0 * double(d)) > double(1e-7f)
                            ? std::uint8_t((2 * sums[k] + a) / (2 * a))
                            : 0);
      }
    }
  return out;
}

// The codes `blurred` holds of the pixels of `t`, rows of t.
std::vector<std::uint8_t> codes_of(CodeTiles& blurred, const Rect& t) {
  std::vector<std::uint8_t> out;
  for (std::int32_t y = t.y0; y < t.y1; ++y)
    for (std::int32_t x = t.x0; x < t.x1; ++x) {
      const std::uint8_t* p = blurred.at(x, y);
      out.insert(out.end(), p, p + blurred.c);
    }
  return out;
}

// A single pass from codes into codes stores the code of the exact mean of each box: of the
// codes, or of the premultiplied colours divided by the mean alpha, with alphas of 255 (which
// give the same codes as no alpha), of every value with runs of 0, and a transparent area whose
// colours are 0, and opaque rows above and below a band of translucent ones, which a task meets
// part of the way down its rows. Pixels of one to five codes, boxes whose 16-bit row sums are full (width 257)
// and past them, targets against the bounds' edges, reaching past them, across tile columns and
// rows; at every level of the kernels and with one thread and eight, which cut the target into
// tasks of their own.
TEST(BlurStripTest, SinglePassFromCodesIntoCodesStoresTheExactMeanOfEachBox) {
  using corvanthel_base::simd::Level;
  const Rect bounds{-270, -20, 300, 280};
  enum class Alphas { None, Opaque, Mixed, Band };
  const struct {
    std::size_t c;
    Alphas alphas;
  } kinds[] = {{1, Alphas::None},  {3, Alphas::None},  {4, Alphas::Opaque}, {4, Alphas::Mixed},
               {2, Alphas::Mixed}, {5, Alphas::Mixed}, {4, Alphas::Band},   {2, Alphas::Band}};
  const struct {
    std::uint32_t width;
    Rect target;
  } boxes[] = {
      {11, {-270, -20, -255, 10}},   // the top-left corner
      {11, {240, 250, 300, 280}},    // the bottom-right corner, across a tile column
      {21, {-30, 5, 270, 40}},       // across tile columns
      {21, {-290, 270, -250, 300}},  // reaching past the bounds
      {21, {0, 0, 1, 1}},            // one pixel
      {21, {3, 100, 40, 130}},       // an odd width inside a tile column
      {11, {25, 45, 55, 75}},        // boxes wholly transparent
      {103, {-20, 30, 40, 50}},      // the widest box of the quotient from floats alone
      {257, {-10, 100, 30, 104}},   {259, {290, 0, 300, 3}},
  };
  auto& levels = blur::detail::box_code_levels();
  for (const auto& [c, alphas] : kinds) {
    const bool alpha = alphas != Alphas::None;
    const auto code = [&](std::int32_t x, std::int32_t y, std::size_t k) {
      if (alphas == Alphas::Opaque && k + 1 == c) return std::uint8_t(255);
      if (alphas == Alphas::Band && k + 1 == c)
        return std::uint8_t(y >= 20 && y < 26 ? 90 + (x & 7) : 255);
      if (alphas == Alphas::Mixed && x >= 20 && x < 60 && y >= 30 && y < 90)
        return std::uint8_t(k + 1 == c ? 0 : 200);
      if (y >= 40 && y < 46) return std::uint8_t(k % 2 == 0 ? 255 : 0);
      return std::uint8_t((x * 7 + y * 13 + std::int32_t(k) * 101 + (x * y) % 5) & 255);
    };
    CodeTiles src = code_tiles(bounds, c, code);
    const blur::CodeSource source = [&](std::int32_t x, std::int32_t y) -> const std::uint8_t* {
      return src.at(x, y);
    };
    const blur::RowReader never_read = [](const Rect&, std::vector<float>&) { FAIL(); };
    for (const auto& [width, t] : boxes) {
      const std::vector<std::uint8_t> want = exact_box_codes(src, bounds, t, width, alpha);
      for (const Level level : {Level::Base, Level::Sse41, Level::Avx2})
        for (const int threads : {1, 8}) {
          levels.force(level);
          CodeTiles out{c, {}};
          const blur::CodeRows into = [&](std::int32_t x, std::int32_t y) { return out.at(x, y); };
          // The tiles exist before the tasks store into them.
          codes_of(out, t);
          blur::BoxWorkspace workspace;
          tbb::task_arena arena(threads);
          ASSERT_TRUE(arena.execute([&] {
            return blur::box_blur_in(workspace, bounds, never_read, t, c, alpha, Widths{width},
                                     WorkContext{}, {}, into, source);
          }));
          EXPECT_EQ(codes_of(out, t), want)
              << c << " codes, alpha " << int(alphas) << ", width " << width << ", " << t.x0 << ".."
              << t.x1 << " × " << t.y0 << ".." << t.y1 << ", level " << int(level) << ", "
              << threads << " threads";
        }
      levels.force(levels.best());
    }
  }
}

// Passes of several widths that read the source's codes, a tile column's run of a row at a time,
// give the codes of the passes over the rows of samples that those codes decode to: pixels of
// three and four samples (and alpha), across tile columns and rows, reaching past the bounds.
TEST(BlurStripTest, PassesReadingCodesGiveTheCodesOfTheDecodedRows) {
  const Rect bounds{-270, -20, 300, 280};
  const Rect t{-40, 230, 290, 275};
  for (const std::size_t c : {3u, 4u}) {
    CodeTiles src = code_tiles(bounds, c, [](std::int32_t x, std::int32_t y, std::size_t k) {
      return std::uint8_t((x * 7 + y * 13 + std::int32_t(k) * 101 + (x * y) % 5) & 255);
    });
    const blur::CodeSource source = [&](std::int32_t x, std::int32_t y) -> const std::uint8_t* {
      return src.at(x, y);
    };
    const blur::RowReader read = [&](const Rect& r, std::vector<float>& out) {
      out.resize(std::size_t(r.width()) * std::size_t(r.height()) * c);
      std::size_t i = 0;
      for (std::int32_t y = r.y0; y < r.y1; ++y)
        for (std::int32_t x = r.x0; x < r.x1; ++x)
          for (std::size_t k = 0; k < c; ++k) out[i++] = corvanthel_base::decode_u8(src.at(x, y)[k]);
    };
    for (const bool alpha : {false, true}) {
      if (alpha && c != 4) continue;
      std::vector<std::uint8_t> got[2];
      for (const bool from_codes : {false, true}) {
        CodeTiles out{c, {}};
        codes_of(out, t);
        const blur::CodeRows into = [&](std::int32_t x, std::int32_t y) { return out.at(x, y); };
        blur::BoxWorkspace workspace;
        ASSERT_TRUE(blur::box_blur_in(workspace, bounds, read, t, c, alpha, Widths{9, 11, 11},
                                      WorkContext{}, {}, into,
                                      from_codes ? source : blur::CodeSource{}));
        got[from_codes] = codes_of(out, t);
      }
      EXPECT_EQ(got[1], got[0]) << c << " codes, alpha " << alpha;
    }
  }
}

// A single box pass over colours and alpha: the colours of the premultiplied pixels blurred alone
// and divided by the blurred alpha where it is not exactly 1 (0 where it is at most 1e-7). Opaque
// rows above translucent ones, below them and between them, so that outputs whose sums took only
// opaque rows meet outputs whose sums once held other alphas.
TEST(BlurStripTest, ColoursDividedByEveryAlphaBesideOne) {
  const Rect r{0, 0, 37, 70};
  Image im = wavy_image(r, 4);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      const bool clear = (y >= 24 && y < 29) || y == 50;
      im.samples[im.index(x, y) + 3] = clear ? 0.3f + 0.05f * float((x * 7 + y) % 9) : 1.0f;
    }
  Image premultiplied = im;
  for (std::size_t p = 0; p < premultiplied.samples.size(); p += 4)
    for (std::size_t k = 0; k < 3; ++k)
      premultiplied.samples[p + k] *= premultiplied.samples[p + 3];
  for (const std::uint32_t width : {11u, 21u, 41u, 67u}) {
    const std::vector<float> out = blur::box_passes(im, r, true, Widths{width});
    std::vector<float> want = blur::box_passes(premultiplied, r, false, Widths{width});
    for (std::size_t p = 0; p < want.size(); p += 4) {
      const float a = want[p + 3];
      if (a == 1.0f) continue;
      for (std::size_t k = 0; k < 3; ++k) want[p + k] = a > 1e-7f ? want[p + k] / a : 0.0f;
    }
    ASSERT_EQ(out.size(), want.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
      wrong += std::bit_cast<std::uint32_t>(out[i]) != std::bit_cast<std::uint32_t>(want[i]);
    EXPECT_EQ(wrong, 0u) << "width " << width;
  }
}

TEST(BlurStripTest, EdgesCancelAndEmptyWindows) {
  // A uniform area stays uniform against the bounds' edges.
  Image flat{std::vector<float>(40 * 30 * 2, 0.6f), {0, 0, 40, 30}, 2};
  for (float v : blur::box_passes(flat, flat.rect, true, Widths{9, 9, 11}))
    EXPECT_NEAR(v, 0.6f, 1e-6);
  // A target outside the bounds has an empty window and no pieces.
  const blur::RowReader never_read = [](const Rect&, std::vector<float>&) { FAIL(); };
  const auto none = blur::box_blur({0, 0, 10, 10}, never_read, {100, 100, 120, 120}, 2, false,
                                   Widths{11}, WorkContext{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // A cancelled run gives nothing.
  std::atomic<int> asked = 0;
  WorkContext cancel{[&] { return ++asked > 0; }, corvanthel_base::interrupt::ignore};
  const blur::RowReader read = [&](const Rect& r, std::vector<float>& out) { out = flat.crop(r); };
  EXPECT_FALSE(blur::box_blur(flat.rect, read, flat.rect, 2, false, Widths{11}, cancel));
  // Pieces are 64-column strips aligned in document coordinates.
  const auto pieces = blur::box_blur({-200, 0, 200, 10}, read, {-70, 0, 70, 4}, 2, false,
                                     Widths{11}, WorkContext{});
  ASSERT_TRUE(pieces);
  std::vector<Rect> rects;
  for (const auto& p : *pieces) rects.push_back(p.rect);
  EXPECT_EQ(rects,
            (std::vector<Rect>{{-70, 0, -64, 4}, {-64, 0, 0, 4}, {0, 0, 64, 4}, {64, 0, 70, 4}}));
}

// A workspace carries buffers from one call to the next: calls that grow and shrink them, change
// the channel count, give no window or are cancelled leave nothing behind in the next call's
// pieces, which match those of a call in fresh buffers (checked against OpenCV above).
TEST(BlurStripTest, OneWorkspaceServesCallAfterCall) {
  const Image wide = wavy_image({-100, -20, 300, 90}, 4);
  const Image pair = wavy_image({0, 0, 130, 40}, 2);
  const struct Case {
    const Image* image;
    Rect target;
    bool alpha;
    Widths widths;
    bool cancelled;
  } cases[] = {
      {&pair, {0, 0, 130, 40}, true, {11}, false},
      {&wide, {-70, -5, 250, 80}, true, {9, 9, 11}, false},  // every buffer grows
      {&wide, {3, 10, 60, 30}, false, {21}, false},          // and shrinks
      {&wide, {-70, -5, 250, 80}, true, {9, 9, 11}, true},
      {&pair, {500, 500, 520, 510}, false, {5}, false},  // no window
      {&pair, {10, 5, 120, 35}, true, {7, 7}, false},
      {&wide, {-100, -20, 300, 90}, true, {41}, false},
  };
  blur::BoxWorkspace workspace;
  for (const Case& c : cases) {
    const blur::RowReader read = read_rows_of(*c.image);
    const WorkContext work{[&] { return c.cancelled; }, corvanthel_base::interrupt::ignore};
    const bool done = blur::box_blur_in(workspace, c.image->rect, read, c.target, c.image->channels,
                                        c.alpha, c.widths, work);
    ASSERT_EQ(done, !c.cancelled) << c.target.x0;
    if (c.cancelled) continue;
    const auto fresh = blur::box_blur(c.image->rect, read, c.target, c.image->channels, c.alpha,
                                      c.widths, WorkContext{});
    ASSERT_TRUE(fresh);
    const std::vector<blur::Piece>& kept = workspace.pieces();
    ASSERT_EQ(kept.size(), fresh->size()) << c.target.x0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i].rect, (*fresh)[i].rect) << c.target.x0 << " piece " << i;
      EXPECT_EQ(kept[i].samples, (*fresh)[i].samples) << c.target.x0 << " piece " << i;
    }
  }
}

// A sink takes the pieces as they are done: a single pass gives bands of rows, in order, which
// put together are the pieces of a call without a sink, bit for bit; several passes give the
// whole pieces once. A cancelled call gives the sink nothing more.
TEST(BlurStripTest, SinkTakesBandsThatMakeTheWholePieces) {
  const Image tall = wavy_image({-30, -40, 150, 260}, 4);
  const Image grey = wavy_image({0, 0, 70, 230}, 1);
  const struct Case {
    const Image* image;
    Rect target;
    bool alpha;
    Widths widths;
  } cases[] = {
      {&tall, {-30, -40, 150, 260}, true, {11}},  // the row ring wraps several times
      {&tall, {-20, 3, 100, 250}, false, {201}},  // the window deeper than the image
      {&grey, {1, 0, 69, 230}, false, {9}},
      {&tall, {-10, 10, 130, 240}, true, {9, 9, 11}},
  };
  for (const Case& c : cases) {
    const blur::RowReader read = read_rows_of(*c.image);
    const auto whole = blur::box_blur(c.image->rect, read, c.target, c.image->channels, c.alpha,
                                      c.widths, WorkContext{});
    ASSERT_TRUE(whole);
    std::vector<blur::Piece> stitched = *whole;
    for (blur::Piece& p : stitched) p.samples.clear();
    // Each strip's rows so far; calls for different tile columns may come at once.
    std::vector<std::int32_t> next_row(stitched.size(), c.target.y0);
    std::vector<int> calls(stitched.size(), 0);
    std::mutex lock;
    const blur::PieceSink sink = [&](std::span<blur::Piece> band) {
      const std::lock_guard hold(lock);
      ASSERT_FALSE(band.empty());
      for (const blur::Piece& p : band) {
        std::size_t i = 0;
        while (i < stitched.size() && stitched[i].rect.x0 != p.rect.x0) ++i;
        ASSERT_LT(i, stitched.size());
        // One tile column a call, every strip of it, rows in order.
        EXPECT_EQ(p.rect.x0 >> 8, band.front().rect.x0 >> 8);
        EXPECT_EQ(p.rect.x1, stitched[i].rect.x1);
        EXPECT_EQ(p.rect.y0, next_row[i]);
        EXPECT_EQ(p.rect.y1, band.front().rect.y1);
        stitched[i].samples.insert(stitched[i].samples.end(), p.samples.begin(), p.samples.end());
        next_row[i] = p.rect.y1;
        ++calls[i];
      }
    };
    blur::BoxWorkspace workspace;
    ASSERT_TRUE(blur::box_blur_in(workspace, c.image->rect, read, c.target, c.image->channels,
                                  c.alpha, c.widths, WorkContext{}, sink));
    for (std::size_t i = 0; i < stitched.size(); ++i) {
      EXPECT_EQ(next_row[i], c.target.y1);
      EXPECT_EQ(calls[i] > 1, c.widths.size() == 1) << calls[i];
      EXPECT_EQ(stitched[i].samples, (*whole)[i].samples) << c.widths[0] << " piece " << i;
    }
  }
  // Cancelled after the first call: the first band's tile columns at most, and the run reports
  // the cancel.
  std::atomic<int> calls = 0;
  const WorkContext work{[&] { return calls.load() > 0; }, corvanthel_base::interrupt::ignore};
  blur::BoxWorkspace workspace;
  EXPECT_FALSE(blur::box_blur_in(workspace, tall.rect, read_rows_of(tall), tall.rect, 4, true,
                                 Widths{11}, work, [&](std::span<blur::Piece>) { ++calls; }));
  EXPECT_GE(calls.load(), 1);
  EXPECT_LE(calls.load(), 2);
}

TEST(BlurKernelRoutinesTest, SmallRadiiByKernelLargeByBoxes) {
  const Image im = wavy_image({0, 0, 40, 40}, 3);
  const Rect t{10, 10, 30, 30};
  // Radius 0.04: the tile unchanged; radius 4: the 25-tap kernel.
  EXPECT_EQ(blur::gaussian(im, t, false, 0.04f), im.crop(t));
  const auto k4 = blur::gaussian_kernel(4.0f);
  EXPECT_EQ(blur::gaussian(im, t, false, 4.0f), blur::conv_sep(im, t, k4, k4, false));
  EXPECT_EQ(blur::gaussian(im, t, false, 4.01f), blur::box_passes(im, t, false, Widths{7, 9, 9}));
  // Box Blur 4.49: nine equal weights; 4.5: one box of width 11.
  const std::vector<float> k9(9, 1.0f / 9.0f);
  EXPECT_EQ(blur::boxed(im, t, false, 4.49f), blur::conv_sep(im, t, k9, k9, false));
  EXPECT_EQ(blur::boxed(im, t, false, 4.5f), blur::box_passes(im, t, false, Widths{11}));
  EXPECT_EQ(blur::boxed(im, t, false, -1.0f), im.crop(t));
}

}  // namespace
}  // namespace blur_test
}  // namespace corvanthel_algo
