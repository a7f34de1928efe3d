#include "corvanthel_algo/paint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <random>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"

namespace paint_test {
namespace {

using corvanthel_algo::paint::BlendMode;
using corvanthel_algo::paint::GradientShape;
using corvanthel_algo::paint::GradientStop;
using corvanthel_algo::paint::Rect;
using corvanthel_algo::paint::Rgba;
using corvanthel_algo::paint::Surface;
namespace paint = corvanthel_algo::paint;

const corvanthel_color::PixelFormat kPaintRgba8{corvanthel_color::ColorMode::Rgb,
                                                corvanthel_color::SampleType::U8, true};

// A w × h opaque picture of random blocks of `block` pixels, as a surface and as OpenCV's BGR;
// blue stays below 200 so that a fill of pure blue changes every pixel it reaches.
struct BlockPicture {
  Surface surface{kPaintRgba8};
  cv::Mat bgr;
  BlockPicture(int w, int h, int block, std::mt19937& rng) : bgr(h, w, CV_8UC3) {
    const int bw = w / block + 1;
    std::vector<std::array<std::uint8_t, 3>> colours(std::size_t(bw * (h / block + 1)));
    for (auto& c : colours)
      c = {std::uint8_t(rng() % 48), std::uint8_t(90 + rng() % 48), std::uint8_t(rng() % 200)};
    std::vector<float> px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto& c = colours[std::size_t((y / block) * bw + x / block)];
        px.insert(px.end(), {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f});
        bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(c[2], c[1], c[0]);
      }
    surface.write_region(Rect{0, 0, w, h}, px);
  }
};

// The pixels of `after` that differ from `before` over w × h.
std::vector<bool> paint_changed(const Surface& before, const Surface& after, int w, int h) {
  const auto a = before.read_region(Rect{0, 0, w, h});
  const auto b = after.read_region(Rect{0, 0, w, h});
  std::vector<bool> out(std::size_t(w * h));
  for (std::size_t i = 0; i < out.size(); ++i)
    for (std::size_t c = 0; c < 4; ++c) out[i] = out[i] || a[i * 4 + c] != b[i * 4 + c];
  return out;
}

TEST(BucketFill, RegionsEqualOpenCvFloodFillAndInRange) {
  // Pictures over more than one tile, so that the fill crosses tile edges.
  std::mt19937 rng(104);
  const Rgba blue{0.0f, 0.0f, 1.0f, 1.0f};
  for (int trial = 0; trial < 12; ++trial) {
    const int w = 260 + int(rng() % 60), h = 257 + int(rng() % 40);
    const BlockPicture picture(w, h, 2 + int(rng() % 6), rng);
    const int sx = int(rng() % unsigned(w)), sy = int(rng() % unsigned(h));
    // 4.9995 counts as 5; the others are whole already.
    const float tolerances[] = {0.0f, 4.9995f, 32.0f};
    const float tolerance = tolerances[trial % 3];
    const int t = trial % 3 == 1 ? 5 : int(tolerance);
    for (const bool contiguous : {true, false}) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << " contiguous " << contiguous);
      Surface target = picture.surface;
      ASSERT_TRUE(paint::bucket_fill(target, Rect{0, 0, w, h}, sx, sy, contiguous, false, blue,
                                     std::nullopt, tolerance, 1.0f, false));
      cv::Mat expected;
      if (contiguous) {
        cv::Mat mask = cv::Mat::zeros(h + 2, w + 2, CV_8UC1);
        cv::floodFill(picture.bgr, mask, cv::Point(sx, sy), cv::Scalar(), nullptr,
                      cv::Scalar(t, t, t), cv::Scalar(t, t, t),
                      4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
        expected = mask(cv::Rect(1, 1, w, h));
      } else {
        const cv::Vec3b s = picture.bgr.at<cv::Vec3b>(sy, sx);
        cv::inRange(picture.bgr, cv::Scalar(s[0] - t, s[1] - t, s[2] - t),
                    cv::Scalar(s[0] + t, s[1] + t, s[2] + t), expected);
      }
      const auto changed = paint_changed(picture.surface, target, w, h);
      std::size_t differ = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          differ += changed[std::size_t(y * w + x)] != (expected.at<std::uint8_t>(y, x) != 0);
      EXPECT_EQ(differ, 0u);
      // Every filled pixel is the fill colour itself.
      const auto px = target.read_region(Rect{0, 0, w, h});
      for (std::size_t i = 0; i < changed.size(); ++i) {
        if (changed[i]) {
          ASSERT_EQ(px[i * 4 + 2], 1.0f);
        }
      }
    }
  }
}

TEST(BucketFill, LargeRegionsLookUpWhatEachPixelWouldComposite) {
  // A hard-edged region of 512 × 512 pixels or more without a selection is filled by looking
  // pixels up by (value, alpha); a smaller one composites each pixel. Both surfaces hold every
  // (value, alpha) pair in every colour channel (the large one each pair in a 2 × 2 block), and a
  // tolerance of 255 takes the whole area, so each fill must give the same bytes for a pair on
  // both roads.
  const auto pairs = [](int side, int cell) {
    std::vector<std::uint8_t> px(std::size_t(side) * std::size_t(side) * 4);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const unsigned v = unsigned(x / cell), a = unsigned(y / cell);
        std::uint8_t* p = px.data() + (std::size_t(y) * std::size_t(side) + std::size_t(x)) * 4;
        p[0] = std::uint8_t(v);
        p[1] = std::uint8_t(255 - v);
        p[2] = std::uint8_t((v * 7 + a) & 255);
        p[3] = std::uint8_t(a);
      }
    Surface s(kPaintRgba8);
    s.write_interleaved(Rect{0, 0, side, side}, px);
    return s;
  };
  const Surface large_pairs = pairs(512, 2), small_pairs = pairs(256, 1);
  struct Row {
    Rgba color;
    float opacity;
    bool preserve_alpha;
  };
  const Row rows[] = {
      {{0.125f, 0.25f, 0.75f, 1.0f}, 1.0f, false}, {{0.125f, 0.25f, 0.75f, 1.0f}, 0.5f, false},
      {{0.9f, 0.1f, 0.3f, 0.6f}, 0.7f, false},     {{0.9f, 0.1f, 0.3f, 0.6f}, 1.0f, true},
      {{1.0f, 1.0f, 1.0f, 1.0f}, 0.33f, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.opacity << " " << row.color[3] << " " << row.preserve_alpha);
    Surface large = large_pairs, small = small_pairs;
    ASSERT_TRUE(paint::bucket_fill(large, Rect{0, 0, 512, 512}, 0, 0, true, false, row.color,
                                   std::nullopt, 255.0f, row.opacity, row.preserve_alpha));
    ASSERT_TRUE(paint::bucket_fill(small, Rect{0, 0, 256, 256}, 0, 0, true, false, row.color,
                                   std::nullopt, 255.0f, row.opacity, row.preserve_alpha));
    const auto big = large.to_interleaved(Rect{0, 0, 512, 512});
    const auto each = small.to_interleaved(Rect{0, 0, 256, 256});
    std::size_t differ = 0;
    for (std::size_t y = 0; y < 512; ++y)
      for (std::size_t x = 0; x < 512; ++x)
        differ += !std::equal(big.begin() + std::ptrdiff_t((y * 512 + x) * 4),
                              big.begin() + std::ptrdiff_t((y * 512 + x) * 4 + 4),
                              each.begin() + std::ptrdiff_t(((y / 2) * 256 + x / 2) * 4));
    EXPECT_EQ(differ, 0u);
    EXPECT_NE(each, small_pairs.to_interleaved(Rect{0, 0, 256, 256}));
  }
}

TEST(BucketFill, EdgeCases) {
  const Rect area{0, 0, 8, 8};
  Surface grey(kPaintRgba8);
  const float half_grey[] = {0.5f, 0.5f, 0.5f, 1.0f};
  grey.fill_rect(area, half_grey);
  const Rgba white{1, 1, 1, 1};
  struct Row {
    const char* name;
    std::int32_t x, y;
    bool filled;
  };
  // A seed on the area's right or bottom edge lies outside it.
  for (const Row row : {Row{"right edge", 8, 3, false}, Row{"bottom edge", 3, 8, false},
                        Row{"left of it", -1, 3, false}, Row{"inside", 7, 7, true}}) {
    SCOPED_TRACE(row.name);
    Surface s = grey;
    EXPECT_EQ(
        paint::bucket_fill(s, area, row.x, row.y, true, true, white, std::nullopt, 32, 1.0f, false),
        row.filled);
    EXPECT_EQ(s == grey, !row.filled);
  }
  // Opacity 0, or an empty selection, changes nothing.
  Surface s = grey;
  EXPECT_TRUE(paint::bucket_fill(s, area, 1, 1, true, false, white, std::nullopt, 0, 0.0f, false));
  EXPECT_TRUE(s == grey);
  const Surface empty_selection(corvanthel_color::PixelFormat{
      corvanthel_color::ColorMode::Grayscale, corvanthel_color::SampleType::U8, false});
  EXPECT_TRUE(
      paint::bucket_fill(s, area, 1, 1, true, false, white, empty_selection, 0, 1.0f, false));
  EXPECT_TRUE(s == grey);
  // Half white over opaque black in 8 bits: 128 (127.5 rounds up).
  Surface black(kPaintRgba8);
  const float opaque_black[] = {0, 0, 0, 1};
  black.fill_rect(area, opaque_black);
  EXPECT_TRUE(
      paint::bucket_fill(black, area, 0, 0, true, false, white, std::nullopt, 0, 0.5f, false));
  EXPECT_EQ(black.to_interleaved(Rect{3, 3, 4, 4}),
            (std::vector<std::uint8_t>{128, 128, 128, 255}));
  // Into transparent pixels: the fill's colour with alpha = its coverage; with preserve-alpha the
  // pixels take the colour and stay transparent.
  for (const bool preserve : {false, true}) {
    Surface clear(kPaintRgba8);
    EXPECT_TRUE(paint::bucket_fill(clear, area, 2, 2, true, false, Rgba{1, 0, 0, 1}, std::nullopt,
                                   0, 0.6f, preserve));
    const std::vector<std::uint8_t> want = preserve ? std::vector<std::uint8_t>{255, 0, 0, 0}
                                                    : std::vector<std::uint8_t>{255, 0, 0, 153};
    EXPECT_EQ(clear.to_interleaved(Rect{5, 5, 6, 6}), want);
  }
}

// The gradient's parameter straight from its definition, in double precision.
double paint_t_oracle(GradientShape shape, double sx, double sy, double ex, double ey, bool reverse,
                      int x, int y) {
  const double px = x + 0.5 - sx, py = y + 0.5 - sy;
  const double dx = ex - sx, dy = ey - sy;
  const double len = std::max(std::hypot(dx, dy), 1e-6);
  const double ux = dx / len, uy = dy / len;
  const double a = px * ux + py * uy, b = py * ux - px * uy;
  double t = 0.0;
  switch (shape) {
    case GradientShape::Linear: t = a / len; break;
    case GradientShape::Radial: t = std::hypot(px, py) / len; break;
    case GradientShape::Angle:
      t = std::atan2(b, a) / (2.0 * M_PI);
      if (t < 0.0) t += 1.0;
      break;
    case GradientShape::Reflected: t = std::abs(a) / len; break;
    case GradientShape::Diamond: t = (std::abs(a) + std::abs(b)) / len; break;
  }
  t = std::clamp(t, 0.0, 1.0);
  return reverse ? 1.0 - t : t;
}

TEST(Gradient, ParameterOfTheFiveShapesAgainstTheirDefinition) {
  const GradientShape shapes[] = {GradientShape::Linear, GradientShape::Radial,
                                  GradientShape::Angle, GradientShape::Reflected,
                                  GradientShape::Diamond};
  const std::array<float, 4> lines[] = {{10, 20, 90, 60}, {50, 50, 10, 5}, {0, 0, 0, 64}};
  for (const GradientShape shape : shapes)
    for (const auto& l : lines)
      for (const bool reverse : {false, true})
        for (int y = -4; y < 100; y += 3)
          for (int x = -4; x < 100; x += 3) {
            const double want = paint_t_oracle(shape, l[0], l[1], l[2], l[3], reverse, x, y);
            const float got = paint::gradient_t(shape, {l[0], l[1]}, {l[2], l[3]}, reverse, x, y);
            // The angle wraps at its seam: 0 and 1 are the same place.
            const double d = std::abs(got - want);
            ASSERT_LT(shape == GradientShape::Angle ? std::min(d, 1.0 - d) : d, 2e-5)
                << int(shape) << " at " << x << "," << y;
          }
}

TEST(Gradient, ParameterEdgeCases) {
  // Start equals end: everything but radial at 0 (1 reversed); radial at 1 off the start.
  for (const GradientShape shape : {GradientShape::Linear, GradientShape::Angle,
                                    GradientShape::Reflected, GradientShape::Diamond}) {
    EXPECT_EQ(paint::gradient_t(shape, {5.5f, 5.5f}, {5.5f, 5.5f}, false, 9, 2), 0.0f);
    EXPECT_EQ(paint::gradient_t(shape, {5.5f, 5.5f}, {5.5f, 5.5f}, true, 9, 2), 1.0f);
  }
  EXPECT_EQ(paint::gradient_t(GradientShape::Radial, {5.5f, 5.5f}, {5.5f, 5.5f}, false, 9, 2),
            1.0f);
  EXPECT_EQ(paint::gradient_t(GradientShape::Radial, {5.5f, 5.5f}, {5.5f, 5.5f}, false, 5, 5),
            0.0f);
  // The angle's seam lies along start → end (to the right): on it 0, below just above 0, above
  // just below 1.
  const std::array<float, 2> from{0.5f, 10.5f}, to{40.5f, 10.5f};
  EXPECT_EQ(paint::gradient_t(GradientShape::Angle, from, to, false, 20, 10), 0.0f);
  const float below = paint::gradient_t(GradientShape::Angle, from, to, false, 20, 11);
  const float above = paint::gradient_t(GradientShape::Angle, from, to, false, 20, 9);
  EXPECT_GT(below, 0.0f);
  EXPECT_LT(below, 0.02f);
  EXPECT_GT(above, 0.98f);
  EXPECT_LT(above, 1.0f);
  // Code 9 draws as diamond.
  EXPECT_EQ(paint::gradient_t(GradientShape(9), {0, 0}, {10, 0}, false, 3, 4),
            paint::gradient_t(GradientShape::Diamond, {0, 0}, {10, 0}, false, 3, 4));
}

TEST(Gradient, ColourOfTheStops) {
  const Rgba red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 0.5f};
  const std::vector<GradientStop> stops = {{0.2f, red}, {0.5f, green}, {0.5f, blue}, {1.0f, red}};
  struct Row {
    float t;
    Rgba want;
  };
  for (const Row row : {Row{0.0f, red},                        // before the first stop
                        Row{0.2f, red},                        // at a stop: its colour
                        Row{0.35f, {0.5f, 0.5f, 0.0f, 1.0f}},  // halfway between two
                        Row{0.5f, green},                      // the hard edge: the earlier
                        Row{0.5001f, {0.0002f, 0.0f, 0.9998f, 0.5001f}},  // then the later
                        Row{1.0f, red}}) {
    SCOPED_TRACE(row.t);
    const Rgba got = paint::gradient_color(stops, row.t);
    for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(got[c], row.want[c], 1e-4);
  }
  EXPECT_EQ(paint::gradient_color({}, 0.5f), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(paint::gradient_color(std::vector<GradientStop>{{0.7f, blue}}, 0.9f), blue);
  EXPECT_EQ(paint::gradient_color(std::vector<GradientStop>{{0.1f, red}, {0.6f, blue}}, 0.8f),
            blue);
}

TEST(Gradient, PaintedPixelsDitherAndSelection) {
  const Rect area{0, 0, 300, 40};
  const std::vector<GradientStop> stops = {{0.0f, {0, 0, 0, 1}}, {1.0f, {1, 0.5f, 0.25f, 1}}};
  const auto paint_once = [&](bool dither, const std::optional<Surface>& selection) {
    Surface s(kPaintRgba8);
    paint::paint_gradient(s, area, GradientShape::Linear, stops, false, BlendMode::Normal, dither,
                          {10, 0}, {290, 0}, 1.0f, selection, false);
    return s;
  };
  const Surface plain = paint_once(false, std::nullopt);
  const auto bytes = plain.to_interleaved(area);
  for (int y = 0; y < 40; y += 13)
    for (int x = 0; x < 300; ++x) {
      const double t = std::clamp((x + 0.5 - 10.0) / 280.0, 0.0, 1.0);
      const std::size_t i = std::size_t(y * 300 + x) * 4;
      ASSERT_NEAR(bytes[i], t * 255.0, 0.5 + 1e-3) << x;
      ASSERT_NEAR(bytes[i + 1], t * 127.5, 0.5 + 1e-3) << x;
      ASSERT_EQ(bytes[i + 3], 255);
    }
  // Dither moves a channel by one step at most, the same way on every run.
  const Surface dithered = paint_once(true, std::nullopt);
  EXPECT_TRUE(dithered == paint_once(true, std::nullopt));
  const auto d = dithered.to_interleaved(area);
  int moved = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    ASSERT_LE(std::abs(int(d[i]) - int(bytes[i])), 1);
    moved += d[i] != bytes[i];
  }
  EXPECT_GT(moved, 0);
  // Under a selection of the left half only that half is painted.
  Surface selection(corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Grayscale,
                                                  corvanthel_color::SampleType::U8, false});
  const float one[] = {1.0f};
  selection.fill_rect(Rect{0, 0, 150, 40}, one);
  const auto half = paint_once(false, selection).to_interleaved(area);
  for (int x : {0, 149, 150, 299}) {
    const std::size_t i = std::size_t(20 * 300 + x) * 4;
    EXPECT_EQ(half[i + 3], x < 150 ? 255 : 0) << x;
  }
}

// A 300 × 280 RGBA8 backdrop: opaque, transparent and half-transparent bands of varied colour.
Surface paint_road_backdrop() {
  Surface s(kPaintRgba8);
  std::vector<float> px;
  for (int y = 0; y < 280; ++y)
    for (int x = 0; x < 300; ++x) {
      const float alpha = y < 90 ? 1.0f : (y < 180 ? 0.0f : float((x * 7 + y) % 256) / 255.0f);
      px.insert(px.end(), {float((x * 3) % 256) / 255.0f, float((y * 5) % 256) / 255.0f,
                           float((x + y) % 256) / 255.0f, alpha});
    }
  s.write_region(Rect{0, 0, 300, 280}, px);
  return s;
}

// The gradient through the generic compositor: the source and coverage as the definitions give
// them pixel by pixel.
Surface paint_road_generic(Surface target, const Rect& area, GradientShape shape,
                           const std::vector<GradientStop>& stops, bool reverse, bool dither,
                           std::array<float, 2> from, std::array<float, 2> to, float opacity,
                           const std::optional<Surface>& selection, bool preserve) {
  paint::composite_area(
      target, area,
      [&](std::int32_t x, std::int32_t y) {
        Rgba c = paint::gradient_color(stops, paint::gradient_t(shape, from, to, reverse, x, y));
        if (dither) {
          const float noise = corvanthel_color::blend::dither_noise(x, y);
          for (std::size_t k = 0; k < 3; ++k) c[k] = std::clamp(c[k] + noise, 0.0f, 1.0f);
        }
        return c;
      },
      [&](std::int32_t x, std::int32_t y) {
        if (!(opacity > 0.0f)) return 0.0f;
        if (!selection) return opacity;
        std::array<float, 1> v{};
        selection->read_pixel(x, y, v);
        return opacity * v[0];
      },
      BlendMode::Normal, preserve);
  return target;
}

// How many bytes of two surfaces differ over `area`.
std::size_t paint_road_differing(const Surface& a, const Surface& b, const Rect& area) {
  const auto x = a.to_interleaved(area), y = b.to_interleaved(area);
  std::size_t n = 0;
  for (std::size_t i = 0; i < x.size(); ++i) n += x[i] != y[i];
  return n;
}

TEST(Gradient, EightBitRoadEqualsTheGenericCompositor) {
  // The 8-bit RGBA road works out its source a row at a time (with AVX2 where the processor has
  // it) and skips the per-pixel conversions; every byte must be what the compositor makes of the
  // definitions. The colours are 8-bit codes, as the commands give them: a source that covers a
  // pixel whole is that source exactly on the road, where the compositor's formula may land an
  // ulp beside it, which moves a byte only for a value on a rounding boundary (0.1 is one).
  const Surface backdrop = paint_road_backdrop();
  Surface selection(corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Grayscale,
                                                  corvanthel_color::SampleType::U8, false});
  std::vector<float> ramp;
  for (int y = 0; y < 280; ++y)
    for (int x = 0; x < 300; ++x) ramp.push_back(float((x + 2 * y) % 256) / 255.0f);
  selection.write_region(Rect{0, 0, 300, 280}, ramp);
  const std::vector<GradientStop> four{{0.0f, {204 / 255.0f, 26 / 255.0f, 51 / 255.0f, 1.0f}},
                                       {0.3f, {26 / 255.0f, 178 / 255.0f, 64 / 255.0f, 1.0f}},
                                       {0.65f, {26 / 255.0f, 64 / 255.0f, 230 / 255.0f, 1.0f}},
                                       {1.0f, {242 / 255.0f, 230 / 255.0f, 191 / 255.0f, 1.0f}}};
  const std::vector<GradientStop> translucent{{0.1f, {1.0f, 0.0f, 0.0f, 0.9f}},
                                              {0.5f, {0.0f, 1.0f, 0.0f, 0.2f}},
                                              {0.5f, {0.0f, 0.0f, 1.0f, 0.6f}},
                                              {0.9f, {76 / 255.0f, 76 / 255.0f, 76 / 255.0f, 0.0f}}};
  // Out of order, as a hostile caller may pass them: the first segment that holds t wins.
  const std::vector<GradientStop> unsorted{{0.6f, {1.0f, 1.0f, 0.0f, 1.0f}},
                                           {0.2f, {0.0f, 1.0f, 1.0f, 1.0f}},
                                           {0.4f, {1.0f, 0.0f, 1.0f, 1.0f}},
                                           {0.9f, {0.0f, 0.0f, 0.0f, 1.0f}}};
  std::vector<GradientStop> many;  // more stops than the AVX2 loop takes
  for (int k = 0; k <= 80; ++k)
    many.push_back({float(k) / 80.0f, {float(k % 3 * 120) / 255.0f, float(k % 5 * 60) / 255.0f,
                                       128.0f / 255.0f, 1.0f}});
  const std::vector<GradientStop> one{{0.5f, {51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f}}};
  const std::vector<GradientStop> none;
  struct Case {
    const char* what;
    const std::vector<GradientStop>* stops;
    float opacity;
    bool with_selection, preserve;
  };
  const Case cases[] = {
      {"opaque", &four, 1.0f, false, false},    {"partial opacity", &four, 0.6f, false, false},
      {"selection", &four, 1.0f, true, false},  {"kept alpha", &four, 1.0f, false, true},
      {"translucent", &translucent, 1.0f, false, false},
      {"unsorted", &unsorted, 0.75f, true, false}, {"many stops", &many, 1.0f, false, false},
      {"one stop", &one, 1.0f, false, false},   {"no stops", &none, 1.0f, false, false},
      {"opacity 0", &four, 0.0f, false, false},
  };
  const GradientShape shapes[] = {GradientShape::Linear,    GradientShape::Radial,
                                  GradientShape::Angle,     GradientShape::Reflected,
                                  GradientShape::Diamond,   GradientShape(7)};
  const Rect areas[] = {Rect{0, 0, 300, 280}, Rect{3, 250, 261, 279}};
  for (const Case& c : cases)
    for (const GradientShape shape : shapes)
      for (const auto& [reverse, dither] : {std::pair{false, true}, std::pair{true, false}})
        for (const Rect& area : areas) {
          SCOPED_TRACE(::testing::Message() << c.what << " shape " << int(shape) << " reverse "
                                            << reverse << " dither " << dither << " area "
                                            << area.x0);
          const std::array<float, 2> from{40.5f, 30.0f}, to{250.0f, 230.25f};
          const std::optional<Surface> sel =
              c.with_selection ? std::optional<Surface>(selection) : std::nullopt;
          Surface ours = backdrop;
          paint::paint_gradient(ours, area, shape, *c.stops, reverse, BlendMode::Normal, dither,
                                from, to, c.opacity, sel, c.preserve);
          const Surface generic = paint_road_generic(backdrop, area, shape, *c.stops, reverse,
                                                     dither, from, to, c.opacity, sel, c.preserve);
          ASSERT_EQ(paint_road_differing(ours, generic, Rect{0, 0, 300, 280}), 0u);
        }
}

TEST(PaintTiles, TheGridClippedToTheArea) {
  EXPECT_TRUE(paint::area_tiles(Rect{}).empty());
  EXPECT_EQ(paint::area_tiles(Rect{-10, 250, 260, 300}), (std::vector<Rect>{{-10, 250, 0, 256},
                                                                            {0, 250, 256, 256},
                                                                            {256, 250, 260, 256},
                                                                            {-10, 256, 0, 300},
                                                                            {0, 256, 256, 300},
                                                                            {256, 256, 260, 300}}));
}

}  // namespace
}  // namespace paint_test
