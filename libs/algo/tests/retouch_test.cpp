// The toning and focus kernels: the colour kernels against a double-precision evaluation of
// their curves and their edge cases, the blur against OpenCV's Gaussian blur with repeated
// edges, the premultiplied blur's handling of transparency, and the sharpen's detail guard.
#include "corvanthel_algo/retouch.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "thread_counts.hpp"

namespace corvanthel_algo::retouch {
namespace retouch_test {
namespace {

// ---- a double-precision evaluation of the curves, written from their definitions ----

using D3 = std::array<double, 3>;

double luma_d(const D3& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

D3 clip_d(const D3& c, double l) {
  const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  double k = 1;
  if (mx > 1 && mx - l > 1e-9) k = std::min((1 - l) / (mx - l), 1.0);
  if (mn < 0 && l - mn > 1e-9) k = std::min(k, l / (l - mn));
  return {l + (c[0] - l) * k, l + (c[1] - l) * k, l + (c[2] - l) * k};
}

double curve_d(double v, int range, bool burn, double amount) {
  const double e = std::min(amount, 1.0), x = std::min(v, 1.0);
  if (range == 1) {
    const double w = std::clamp(4 * v * (1 - v), 0.0, 1.0);
    return v + (std::pow(x, burn ? 1 + e : 1 / (1 + e)) - v) * w;
  }
  const double w = range == 0 ? e * (1 - x) * (1 - x) : e * x * x;
  return burn ? v - v * w : v + (1 - x) * w;
}

D3 dodge_burn_d(const D3& c, int range, bool burn, bool protect, double amount) {
  if (amount <= 0) return c;
  if (!protect) {
    D3 out;
    for (int i = 0; i < 3; ++i) out[i] = curve_d(std::max(c[i], 0.0), range, burn, amount);
    return out;
  }
  const double y = luma_d(c), ln = curve_d(std::max(y, 0.0), range, burn, amount);
  D3 s{ln, ln, ln};
  if (y > 1e-6) s = {c[0] * ln / y, c[1] * ln / y, c[2] * ln / y};
  return clip_d(s, std::clamp(ln, 0.0, 1.0));
}

D3 sponge_d(const D3& c, bool saturate, bool vibrance, double amount) {
  const double a = std::clamp(amount, 0.0, 1.0);
  if (a <= 0) return c;
  const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  const double s = mx > 1e-6 ? std::clamp((mx - mn) / mx, 0.0, 1.0) : 0.0;
  const double k = saturate ? (vibrance ? 1 + a * (1 - s) : 1 + a)
                            : (vibrance ? 1 - a * (0.75 * s + 0.25) : 1 - a);
  const double y = luma_d(c);
  return clip_d({y + k * (c[0] - y), y + k * (c[1] - y), y + k * (c[2] - y)},
                std::clamp(y, 0.0, 1.0));
}

constexpr ToneRange kRanges[] = {ToneRange::Shadows, ToneRange::Midtones, ToneRange::Highlights};

TEST(RetouchKernelTest, ColourKernelsFollowTheirCurvesInDoublePrecision) {
  const float values[] = {-0.2f, 0.0f, 0.05f, 0.3f, 0.5f, 0.77f, 1.0f, 1.3f};
  const float amounts[] = {0.1f, 0.5f, 1.0f, 2.5f};
  double worst = 0;
  for (float r : values)
    for (float g : values)
      for (float b : values)
        for (float amount : amounts)
          for (int flags = 0; flags < 4; ++flags) {
            const bool first = flags & 1, second = flags & 2;
            const Rgb c{r, g, b};
            const D3 cd{r, g, b};
            for (int range = 0; range < 3; ++range) {
              const Rgb got = dodge_burn(c, kRanges[range], first, second, amount);
              const D3 want = dodge_burn_d(cd, range, first, second, amount);
              for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
            }
            const Rgb got = sponge(c, first, second, amount);
            const D3 want = sponge_d(cd, first, second, amount);
            for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
          }
  EXPECT_LT(worst, 2e-6);
}

TEST(RetouchKernelTest, ColourKernelEdgeCases) {
  const Rgb red{0.9f, 0.1f, 0.2f};
  // Amounts of 0 or below: the colour bit for bit.
  for (float amount : {0.0f, -1.0f, -0.0f}) {
    for (ToneRange range : kRanges)
      for (bool burn : {false, true})
        for (bool protect : {false, true})
          EXPECT_EQ(dodge_burn(red, range, burn, protect, amount), red);
    for (bool sat : {false, true})
      for (bool vib : {false, true}) EXPECT_EQ(sponge(red, sat, vib, amount), red);
  }
  // Amounts above 1 act as 1.
  for (ToneRange range : kRanges)
    EXPECT_EQ(dodge_burn(red, range, false, true, 7.0f), dodge_burn(red, range, false, true, 1.0f));
  EXPECT_EQ(sponge(red, true, false, 3.0f), sponge(red, true, false, 1.0f));

  struct Case {
    const char* what;
    Rgb in;
    ToneRange range;
    bool burn;
    bool protect;
    Rgb want;
  };
  const Case cases[] = {
      {"dodging white in the shadows", {1, 1, 1}, ToneRange::Shadows, false, false, {1, 1, 1}},
      {"burning black in the shadows", {0, 0, 0}, ToneRange::Shadows, true, false, {0, 0, 0}},
      {"midtones dodge keeps 0 and 1", {0, 1, 0}, ToneRange::Midtones, false, false, {0, 1, 0}},
      {"midtones burn keeps 0 and 1", {1, 0, 1}, ToneRange::Midtones, true, false, {1, 0, 1}},
      // Y = 0: every component becomes the new luminance, 0 + 1 × 1 for a full shadows dodge.
      {"protected black turns grey", {0, 0, 0}, ToneRange::Shadows, false, true, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dodge_burn(c.in, c.range, c.burn, c.protect, 1.0f), c.want);
  }
  // Protected black at half strength: a neutral grey at the curve's luminance.
  const Rgb grey = dodge_burn({0, 0, 0}, ToneRange::Shadows, false, true, 0.5f);
  EXPECT_EQ(grey[0], 0.5f);
  EXPECT_EQ(grey[1], grey[0]);
  EXPECT_EQ(grey[2], grey[0]);

  // A protected dodge that pushes a component past 1: the new luminance, largest component 1.
  const Rgb bright{0.95f, 0.5f, 0.3f};
  const Rgb dodged = dodge_burn(bright, ToneRange::Highlights, false, true, 1.0f);
  const float y = 0.299f * bright[0] + 0.587f * bright[1] + 0.114f * bright[2];
  const float ln = y + (1 - y) * y * y;
  EXPECT_NEAR(std::max({dodged[0], dodged[1], dodged[2]}), 1.0f, 1e-6f);
  EXPECT_NEAR(0.299f * dodged[0] + 0.587f * dodged[1] + 0.114f * dodged[2], ln, 1e-6f);

  // The sponge on grey changes nothing; a full plain desaturation gives grey Y; vibrance
  // saturation of a fully saturated colour changes nothing.
  for (bool sat : {false, true})
    for (bool vib : {false, true}) {
      const Rgb g = sponge({0.4f, 0.4f, 0.4f}, sat, vib, 1.0f);
      for (float v : g) EXPECT_NEAR(v, 0.4f, 1e-7f);
    }
  const Rgb flat = sponge(red, false, false, 1.0f);
  const float yr = 0.299f * red[0] + 0.587f * red[1] + 0.114f * red[2];
  for (float v : flat) EXPECT_FLOAT_EQ(v, yr);
  EXPECT_EQ(sponge({1, 0, 0}, true, true, 1.0f), (Rgb{1, 0, 0}));
}

// ---- the focus kernels ----

// A w × h image of `ch` samples per pixel with smooth, unrelated values in each sample.
std::vector<float> pattern_image(std::size_t w, std::size_t h, std::size_t ch) {
  std::vector<float> img(w * h * ch);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < ch; ++c)
        img[(y * w + x) * ch + c] =
            0.5f + 0.4f * std::sin(0.37f * float(x) * float(c + 1) + 0.21f * float(y * y % 17));
  return img;
}

TEST(RetouchKernelTest, OpaqueBlurEqualsOpenCvGaussianWithRepeatedEdges) {
  constexpr std::size_t w = 41, h = 29, ch = 3;
  const std::vector<float> img = pattern_image(w, h, ch);
  cv::Mat src(int(h), int(w), CV_32FC3, const_cast<float*>(img.data()));
  for (const float sigma : {0.4f, 1.0f, 2.3f, 4.0f}) {
    SCOPED_TRACE(sigma);
    const int r = int(std::max(std::ceil(3.0f * sigma), 1.0f));
    cv::Mat want;
    cv::GaussianBlur(src, want, cv::Size(2 * r + 1, 2 * r + 1), sigma, sigma, cv::BORDER_REPLICATE);
    // Regions touching every edge and one inside.
    for (const Region region : {Region{0, 0, w, h}, Region{3, 5, 17, 11}, Region{30, 20, 41, 29}}) {
      const auto got = local_blur({img, w, h, ch, false, 0}, region, sigma);
      const std::size_t rw = region.x1 - region.x0;
      ASSERT_EQ(got.size(), rw * (region.y1 - region.y0) * ch);
      float worst = 0;
      for (std::size_t y = region.y0; y < region.y1; ++y)
        for (std::size_t x = region.x0; x < region.x1; ++x)
          for (std::size_t c = 0; c < ch; ++c)
            worst = std::max(worst, std::abs(got[((y - region.y0) * rw + x - region.x0) * ch + c] -
                                             want.ptr<float>(int(y))[x * ch + c]));
      EXPECT_LT(worst, 1e-5f);
    }
  }
}

TEST(RetouchKernelTest, LargeRegionsGiveTheSameResultOnAnyThreadCount) {
  // 200 × 150 pixels: the rows go to the pool.
  const std::vector<float> img = pattern_image(200, 150, 4);
  const ImageView view{img, 200, 150, 4, true, 3};
  const auto [blur_one, blur_eight] = test_support::on_one_and_eight([&] {
    return local_blur(view, {0, 0, 200, 150}, 2.5f);
  });
  EXPECT_EQ(blur_one, blur_eight);
  const auto [sharp_one, sharp_eight] = test_support::on_one_and_eight([&] {
    return local_sharpen(view, {0, 0, 200, 150}, 1.0f, true);
  });
  EXPECT_EQ(sharp_one, sharp_eight);
}

// The blur worked out within column ranges, as a brush dab's disc asks for it: inside each row's
// range it is the whole blur bit for bit (premultiplied RGBA and gray with alpha, rows on the
// pool and not, in buffers reused from another blur), outside 0; ranges past the region are cut
// to it and an empty one gives a row of 0.
TEST(RetouchKernelTest, BlurWithinColumnsIsTheWholeBlurThere) {
  for (const auto& [w, h, ch] : {std::array<std::size_t, 3>{200, 150, 4}, {31, 23, 2}}) {
    SCOPED_TRACE(::testing::Message() << w << " x " << h << " x " << ch);
    const std::vector<float> img = pattern_image(w, h, ch);
    const ImageView view{img, w, h, ch, true, ch - 1};
    const Region region{2, 3, w - 1, h - 2};
    const std::size_t rw = region.x1 - region.x0, rh = region.y1 - region.y0;
    std::vector<Columns> columns;
    for (std::size_t y = 0; y < rh; ++y) {
      // A disc's spans, with an empty row and one reaching past the region's right edge.
      const double dy = (double(y) + 0.5) / double(rh) * 2 - 1;
      const auto half = std::uint64_t(std::sqrt(std::max(0.0, 1 - dy * dy)) * double(rw) / 2);
      columns.push_back({rw / 2 - half, rw / 2 + half});
    }
    columns[rh / 3] = {5, 5};
    columns[rh / 2] = {1, rw + 40};
    const auto whole = local_blur(view, region, 2.5f);
    // Buffers that held another blur first: what they kept must not show.
    BlurBuffers buffers;
    local_blur_within(view, {0, 0, w, h}, 1.0f, std::vector<Columns>(h, Columns{0, w}), buffers);
    local_blur_within(view, region, 2.5f, columns, buffers);
    const std::vector<float>& within = buffers.out;
    ASSERT_EQ(within.size(), whole.size());
    for (std::size_t y = 0; y < rh; ++y)
      for (std::size_t x = 0; x < rw; ++x) {
        const bool inside = x >= columns[y].x0 && x < std::min<std::uint64_t>(columns[y].x1, rw);
        for (std::size_t c = 0; c < ch; ++c) {
          const std::size_t i = (y * rw + x) * ch + c;
          ASSERT_EQ(within[i], inside ? whole[i] : 0.0f) << x << "," << y << "," << c;
        }
      }
  }
}

TEST(RetouchKernelTest, BlurAtSigmaZeroKeepsEachPixel) {
  const std::vector<float> img = pattern_image(9, 7, 2);
  EXPECT_EQ(local_blur({img, 9, 7, 2, false, 0}, {0, 0, 9, 7}, 0.0f), img);
}

TEST(RetouchKernelTest, TransparentNeighboursNeverTint) {
  // An opaque orange square inside transparent black (and transparent blue at the right):
  // every blurred pixel that keeps some alpha is exactly orange, and a pixel whose blurred
  // alpha is 0 keeps its own colour.
  constexpr std::size_t w = 24, h = 12, ch = 4;
  std::vector<float> img(w * h * ch, 0.0f);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float* p = &img[(y * w + x) * ch];
      if (x >= 4 && x < 9 && y >= 3 && y < 8) {
        p[0] = 1.0f, p[1] = 0.5f, p[2] = 0.25f, p[3] = 1.0f;
      } else if (x >= 16) {
        p[2] = 1.0f;  // blue, alpha 0
      }
    }
  const auto got = local_blur({img, w, h, ch, true, 3}, {0, 0, w, h}, 1.0f);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      const float* g = &got[(y * w + x) * ch];
      const float* own = &img[(y * w + x) * ch];
      if (g[3] > 0.000001f) {
        EXPECT_NEAR(g[0], 1.0f, 1e-5f);
        EXPECT_NEAR(g[1], 0.5f, 1e-5f);
        EXPECT_NEAR(g[2], 0.25f, 1e-5f);
      } else {
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(g[c], own[c]);
      }
    }
  // The alpha itself is blurred: the square's edge is soft.
  EXPECT_GT(got[(5 * w + 3) * ch + 3], 0.1f);
  EXPECT_LT(got[(5 * w + 3) * ch + 3], 0.9f);
}

TEST(RetouchKernelTest, ProtectedSharpenStaysInsideTheLocalRange) {
  // One-pixel-wide lines on a ramp: sharpening overshoots without the guard and stays within
  // each sample's 3 × 3 minimum and maximum with it; alpha is copied.
  constexpr std::size_t w = 16, h = 10, ch = 2;
  std::vector<float> img(w * h * ch);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      img[(y * w + x) * ch] = x == 7 ? 0.9f : (y == 4 ? 0.05f : 0.3f + 0.02f * float(x));
      img[(y * w + x) * ch + 1] = 0.5f + 0.05f * float(y % 3);
    }
  const ImageView view{img, w, h, ch, true, 1};
  const auto free = local_sharpen(view, {0, 0, w, h}, 1.0f, false);
  const auto guarded = local_sharpen(view, {0, 0, w, h}, 1.0f, true);
  bool overshoots = false;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float lo = 1e9f, hi = -1e9f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const std::size_t nx = std::size_t(std::clamp(int(x) + dx, 0, int(w) - 1));
          const std::size_t ny = std::size_t(std::clamp(int(y) + dy, 0, int(h) - 1));
          lo = std::min(lo, img[(ny * w + nx) * ch]);
          hi = std::max(hi, img[(ny * w + nx) * ch]);
        }
      const std::size_t i = (y * w + x) * ch;
      EXPECT_GE(guarded[i], lo);
      EXPECT_LE(guarded[i], hi);
      overshoots |= free[i] < lo || free[i] > hi;
      EXPECT_EQ(guarded[i + 1], img[i + 1]);
      EXPECT_EQ(free[i + 1], img[i + 1]);
    }
  EXPECT_TRUE(overshoots);
}

}  // namespace
}  // namespace retouch_test
}  // namespace corvanthel_algo::retouch
