/*
 * Checks shape blur and smart blur by recomputing their results in plain loops and comparing
 * sample by sample. The shape tests build on each other: the footprint spans are held against
 * exact outlines first, then the blur is compared with a direct mean over offsets picked by the
 * library's own predicate. The smart blur tests follow the same path, fixing the offset lists
 * before using them as input to the reference average. Expected sums are kept in double and
 * compared with a small tolerance, while edge masks and clamped parameters must match exactly.
 * Random images come from fixed seeds, so a failure repeats.
 */
#include "corvanthel_algo/blur2.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "corvanthel_algo/blur.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo {
namespace blur2_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;

// The footprint test walks this list, so a shape left out of it gets no pixel-by-pixel check
// there.
constexpr BlurShape kShapes[] = {BlurShape::Circle,  BlurShape::Ring,     BlurShape::Square,
                                 BlurShape::Diamond, BlurShape::Triangle, BlurShape::Hexagon,
                                 BlurShape::Star,    BlurShape::Heart,    BlurShape::Cross};

// The shapes in double precision from their geometric descriptions: the hexagon as the six
// half-planes of its edges, the star as the polygon of its ten vertices at −90° + 36° k.
bool inside_exact(BlurShape shape, double u, double v) {
  // u and v are offsets divided by the radius, with v growing downwards, so a tip at the top has v
  // = −1.
  const double d2 = u * u + v * v;
  switch (shape) {
    case BlurShape::Circle: return d2 <= 1;
    // The hole has radius 0.6, squared here to 0.36; both outlines belong to the ring.
    case BlurShape::Ring: return d2 >= 0.36 && d2 <= 1;
    // The square sets no limit of its own: the range of offsets the caller walks bounds it.
    case BlurShape::Square: return true;
    case BlurShape::Diamond: return std::abs(u) + std::abs(v) <= 1;
    // The half width grows from 0 at the apex (0, −1) to 1 at the base v = 0.75, since (0.75 + 1)
    // / 1.75 = 1.
    case BlurShape::Triangle: return v <= 0.75 && std::abs(u) <= (v + 1) / 1.75;
    case BlurShape::Hexagon:
      for (int k = 0; k < 6; ++k) {
        // The edge normals point to 30°, 90° and so on, which puts two vertices at (±1, 0). Each
        // edge lies √0.75 ≈ 0.866 from the centre, so (0, 0.86) is inside and (0, 0.87) is not.
        const double a = std::numbers::pi / 6 + k * std::numbers::pi / 3;
        if (u * std::cos(a) + v * std::sin(a) > std::sqrt(0.75)) return false;
      }
      return true;
    case BlurShape::Star: {
      double px[10], py[10];
      for (int k = 0; k < 10; ++k) {
        // Even k are the tips at radius 1, odd k the notches at 0.42.
        const double a = (-90.0 + 36.0 * k) * std::numbers::pi / 180, r = k % 2 ? 0.42 : 1.0;
        px[k] = r * std::cos(a);
        py[k] = r * std::sin(a);
      }
      bool in = false;
      // Even-odd rule: each edge crossed by the ray towards greater u flips the result. j trails i
      // and starts at 9, so the closing edge from the last vertex to the first is included. The
      // first condition lets through only edges whose ends differ in v, which keeps the division
      // below from dividing by zero.
      for (int i = 0, j = 9; i < 10; j = i++)
        if ((py[i] > v) != (py[j] > v) &&
            u < (px[j] - px[i]) * (v - py[i]) / (py[j] - py[i]) + px[i])
          in = !in;
      return in;
    }
    case BlurShape::Heart: {
      // With x = 1.2u and y = 0.15 − 1.2v this is the curve (x² + y² − 1)³ = x²y³, where y points
      // up. At (0, −0.8) y is 1.11 and 1.11² − 1 is positive, so the notch at the top is outside.
      const double p = 1.44 * u * u, q = 0.15 - 1.2 * v;
      return std::pow(p + q * q - 1, 3) - p * q * q * q <= 0;
    }
    // The cross shares this branch with values outside the enumeration. Its arms are 0.6 wide and
    // have no end of their own, like the square.
    default: return std::min(std::abs(u), std::abs(v)) <= 0.3;
  }
}

// Each shape's footprint at radius 10, pixel by pixel, against the shapes above; offsets lying
// within 1e-4 of an outline are left out, where the single precision of the footprint decides.
TEST(ShapeBlurTest, FootprintsFollowTheShapes) {
  for (BlurShape shape : kShapes) {
    const blur2::Spans fp = blur2::shape_spans(shape, 10);
    // Offsets run from −10 to 10, hence 21 cells a side and the shift by 10 in each index.
    std::vector<std::vector<bool>> in(21, std::vector<bool>(21, false));
    double area = 0;
    for (const blur2::Span& s : fp.spans)
      for (int x = s.x0; x <= s.x1; ++x) {
        // Spans must not overlap: a pixel covered twice would count twice in the area and in a
        // mean.
        ASSERT_FALSE(in[std::size_t(s.dy + 10)][std::size_t(x + 10)]);
        in[std::size_t(s.dy + 10)][std::size_t(x + 10)] = true;
        ++area;
      }
    // The area is a count of whole pixels, which a double holds exactly, so plain equality is
    // right.
    EXPECT_EQ(fp.area, area);
    int checked = 0;
    for (int dy = -10; dy <= 10; ++dy)
      for (int dx = -10; dx <= 10; ++dx) {
        const double u = dx / 10.0, v = dy / 10.0;
        const bool want = inside_exact(shape, u, v);
        // An offset is near an outline if a step of 1e-4 along either axis changes the answer. (6,
        // 8) on the circle is one: 0.36 + 0.64 = 1, and a step outwards leaves the shape.
        bool near = false;
        for (double e : {-1e-4, 1e-4})
          near = near || inside_exact(shape, u + e, v) != want ||
                 inside_exact(shape, u, v + e) != want;
        if (near) continue;
        ++checked;
        EXPECT_EQ(in[std::size_t(dy + 10)][std::size_t(dx + 10)], want)
            << int(shape) << " at " << dx << "," << dy;
      }
    // Of the 441 offsets more than 300 must have been compared, so that the skipping above cannot
    // empty the test.
    EXPECT_GT(checked, 300) << int(shape);
  }
}

TEST(ShapeBlurTest, PredicatesAtChosenPoints) {
  // Several points sit on or just beside an outline. For the triangle at v = 0.6 the half width is
  // 1.6 / 1.75 ≈ 0.914, so u = 0.95 is out; at v = 0.75 it is 1, so 0.99 is in. The value 200
  // names no shape and must act as the cross.
  const struct {
    BlurShape shape;
    float u, v;
    bool inside;
  } cases[] = {
      {BlurShape::Circle, 0.6f, 0.8f, true},     {BlurShape::Circle, 0.71f, 0.71f, false},
      {BlurShape::Ring, 0.0f, 0.0f, false},      {BlurShape::Ring, 0.0f, 0.6f, true},
      {BlurShape::Ring, 0.5f, 0.3f, false},      {BlurShape::Square, 5.0f, -7.0f, true},
      {BlurShape::Diamond, 0.5f, 0.5f, true},    {BlurShape::Diamond, 0.5f, 0.51f, false},
      {BlurShape::Triangle, 0.0f, -1.0f, true},  {BlurShape::Triangle, 0.0f, 0.8f, false},
      {BlurShape::Triangle, 0.95f, 0.6f, false}, {BlurShape::Triangle, 0.99f, 0.75f, true},
      {BlurShape::Hexagon, 1.0f, 0.0f, true},    {BlurShape::Hexagon, 0.0f, 0.87f, false},
      {BlurShape::Hexagon, 0.0f, 0.86f, true},   {BlurShape::Hexagon, -0.5f, -0.8f, true},
      {BlurShape::Star, 0.0f, -0.99f, true},     {BlurShape::Star, 0.0f, 0.5f, false},
      {BlurShape::Star, 0.9f, -0.3f, true},      {BlurShape::Star, 0.5f, -0.5f, false},
      {BlurShape::Heart, 0.0f, 0.0f, true},      {BlurShape::Heart, 0.0f, 0.9f, true},
      {BlurShape::Heart, 0.0f, -0.8f, false},    {BlurShape::Heart, 0.5f, -0.7f, true},
      {BlurShape::Cross, 0.9f, 0.29f, true},     {BlurShape::Cross, 0.31f, 0.31f, false},
      {BlurShape(200), 0.2f, 0.9f, true},        {BlurShape(200), 0.5f, 0.9f, false},
  };
  for (const auto& k : cases)
    EXPECT_EQ(blur2::shape_inside(k.shape, k.u, k.v), k.inside)
        << int(k.shape) << " at " << k.u << "," << k.v;
}

TEST(ShapeBlurTest, FootprintEdgeCases) {
  // NaN is false in every ordered comparison, so it needs its own case beside the small and the
  // negative radius.
  for (float r : {0.4f, -3.0f, std::nanf("")})
    EXPECT_EQ(blur2::shape_spans(BlurShape::Circle, r), blur2::Spans::identity()) << r;
  // Square at 2.5: the 7 × 7 block.
  const blur2::Spans square = blur2::shape_spans(BlurShape::Square, 2.5f);
  // The radius 2.5 reaches up to whole offsets of 3, giving 2 × 3 + 1 = 7 pixels a side.
  EXPECT_EQ(square.area, 49.0);
  ASSERT_EQ(square.spans.size(), 7u);
  EXPECT_EQ(square.spans.front(), (blur2::Span{-3, -3, 3}));
  // The star at 10: left-right symmetric, its top point a single pixel. The tip (0, −1) itself is
  // a vertex, on the outline, where the crossing rule's single precision leaves it out.
  const blur2::Spans star = blur2::shape_spans(BlurShape::Star, 10);
  EXPECT_EQ(star.spans.front(), (blur2::Span{-9, 0, 0}));
  // A row may hold several spans, so the mirror image of each is looked for in the whole list:
  // −9..−4 would need 4..9 at the same dy.
  for (const blur2::Span& s : star.spans) {
    bool mirrored = false;
    for (const blur2::Span& t : star.spans) mirrored |= t == blur2::Span{s.dy, -s.x1, -s.x0};
    EXPECT_TRUE(mirrored) << s.dy << ": " << s.x0 << ".." << s.x1;
  }
}

// Samples are interleaved with alpha last. With alpha, every third pixel becomes transparent but
// keeps its random colour, so a blur that did not weight colour by alpha would give itself away.
// For c = 4 these are samples 3, 15, 27.
Image random_image(const Rect& r, std::size_t c, bool alpha, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  Image im{{}, r, c};
  for (std::uint64_t n = 0; n < r.area() * c; ++n) im.samples.push_back(d(rng));
  if (alpha)
    for (std::size_t i = c - 1; i < im.samples.size(); i += c * 3) im.samples[i] = 0.0f;
  return im;
}

// Shape Blur against the mean over its footprint by brute force, premultiplied with alpha, the
// footprint reaching past the image where it reads 0.
TEST(ShapeBlurTest, MeansOverTheFootprint) {
  // The target touches the image's left and bottom edges, so footprints there reach off it.
  const Rect rect{-3, 4, 27, 30}, target{-3, 6, 25, 30};
  for (const auto& [shape, radius, alpha] :
       {std::tuple{BlurShape::Heart, 6.0f, true}, std::tuple{BlurShape::Hexagon, 4.5f, false},
        std::tuple{BlurShape::Ring, 5.0f, true}, std::tuple{BlurShape::Star, 7.0f, false}}) {
    const std::size_t c = 4;
    const Image im = random_image(rect, c, alpha, 5);
    const auto out = blur2::shape_blur(im, target, alpha, shape, radius);
    const blur2::Spans fp = blur2::shape_spans(shape, radius);
    std::size_t i = 0;
    for (int y = target.y0; y < target.y1; ++y)
      for (int x = target.x0; x < target.x1; ++x, i += c) {
        std::vector<double> sum(c, 0.0);
        const int n = int(std::ceil(radius));
        for (int dy = -n; dy <= n; ++dy)
          for (int dx = -n; dx <= n; ++dx) {
            // The predicate is the library's own, already checked above, so this test judges the
            // summing and not the outline.
            if (!blur2::shape_inside(shape, float(dx) / radius, float(dy) / radius)) continue;
            const double a = alpha ? im.at(x + dx, y + dy, c - 1) : 1.0;
            for (std::size_t j = 0; j < c; ++j)
              sum[j] += im.at(x + dx, y + dy, j) * (alpha && j + 1 < c ? a : 1.0);
          }
        for (std::size_t j = 0; j < c; ++j) {
          // The divisor stays the full area even where the footprint leaves the image, so values
          // fade towards the edges. With alpha, colour is divided by the alpha sum instead and the
          // area cancels out; below a mean alpha of 1e-7 colour becomes 0.
          double want = sum[j] / fp.area;
          if (alpha && j + 1 < c) want = sum[c - 1] > 1e-7 * fp.area ? sum[j] / sum[c - 1] : 0;
          ASSERT_NEAR(out[i + j], want, 2e-6) << int(shape) << " at " << x << "," << y;
        }
      }
  }
}

TEST(ShapeBlurTest, UnchangedBelowHalfAPixelAndBrokenAboveEightChannels) {
  const Image im = random_image({0, 0, 9, 9}, 3, false, 1);
  EXPECT_EQ(blur2::shape_blur(im, {1, 1, 8, 8}, false, BlurShape::Star, 0.4f),
            im.crop({1, 1, 8, 8}));
  const Image nine = random_image({0, 0, 4, 4}, 9, false, 1);
  EXPECT_THROW((void)blur2::shape_blur(nine, {0, 0, 4, 4}, false, BlurShape::Square, 2),
               corvanthel_base::Panic);
  // Building the sums for nine channels is expected to succeed; it is reading a mean into eight
  // slots that must panic.
  const blur2::Prefix p = blur2::Prefix::of(nine.samples, 4, 4, 9);
  std::array<double, 8> out{};
  EXPECT_THROW(p.mean(blur2::Spans::identity(), 0, 0, out), corvanthel_base::Panic);
}

using Offsets = std::vector<std::pair<std::int32_t, std::int32_t>>;

// The lists are compared as vectors, so their order counts too: row by row from the top, left to
// right. At radius 1 the diagonals are left out, being √2 away.
TEST(SmartBlurTest, OffsetLists) {
  const Offsets one{{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}};
  for (BlurQuality q : {BlurQuality::Low, BlurQuality::Medium, BlurQuality::High})
    EXPECT_EQ(blur::smart_offsets(1, q), one);
  // The offsets are 2 apart and odd, so (0, 0) is not among them. The average test below relies on
  // this.
  Offsets five;
  for (int dy : {-3, -1, 1, 3})
    for (int dx : {-3, -1, 1, 3}) five.emplace_back(dx, dy);
  EXPECT_EQ(blur::smart_offsets(5, BlurQuality::Low), five);
  // The grid steps of quality 4, 7 and 12 at radius 24 (n = 24): 6, 4 and 2 pixels; the centre row
  // runs the whole diameter.
  const struct {
    BlurQuality quality;
    std::int32_t step;
  } steps[] = {{BlurQuality::Low, 6}, {BlurQuality::Medium, 4}, {BlurQuality::High, 2}};
  for (const auto& s : steps) {
    Offsets row;
    for (const auto& o : blur::smart_offsets(24, s.quality))
      if (o.second == 0) row.push_back(o);
    // Over the diameter of 48, steps of 6, 4 and 2 give 9, 13 and 25 offsets, both ends included.
    ASSERT_EQ(row.size(), std::size_t(48 / s.step + 1));
    for (std::size_t i = 0; i < row.size(); ++i)
      EXPECT_EQ(row[i].first, -24 + std::int32_t(i) * s.step);
  }
  EXPECT_EQ(blur::smart_offsets(150, BlurQuality::High),
            blur::smart_offsets(100, BlurQuality::High));
}

// Normal mode against the definition: the mean of the neighbours within the threshold in every
// colour channel, premultiplied with alpha; a pixel without one keeps its value.
TEST(SmartBlurTest, NormalModeAveragesTheSimilarNeighbours) {
  const Rect rect{0, 0, 24, 20}, target{2, 1, 24, 19};
  for (bool alpha : {false, true}) {
    const std::size_t c = alpha ? 4 : 3;
    const Image im = random_image(rect, c, alpha, 11);
    for (const auto& [radius, threshold, q] :
         {std::tuple{3.0f, 60.0f, BlurQuality::High}, std::tuple{5.0f, 90.0f, BlurQuality::Low}}) {
      const auto out = blur2::smart_blur(im, target, ColorMode::Rgb, alpha, q,
                                         SmartBlurMode::Normal, radius, threshold);
      const auto offsets = blur::smart_offsets(radius, q);
      std::size_t i = 0, kept = 0;
      for (int y = target.y0; y < target.y1; ++y)
        for (int x = target.x0; x < target.x1; ++x, i += c) {
          std::vector<double> sum(c, 0.0);
          int k = 0;
          for (const auto& [dx, dy] : offsets) {
            bool near = true;
            // Alpha takes no part in the similarity test; it only weights the colours.
            for (std::size_t j = 0; j + (alpha ? 1 : 0) < c; ++j)
              near =
                  near && std::abs(im.at(x + dx, y + dy, j) - im.at(x, y, j)) <= threshold / 255.0f;
            if (!near) continue;
            ++k;
            const double a = alpha ? im.at(x + dx, y + dy, c - 1) : 1.0;
            for (std::size_t j = 0; j < c; ++j)
              sum[j] += im.at(x + dx, y + dy, j) * (alpha && j + 1 < c ? a : 1.0);
          }
          // A pixel whose offset list holds the centre always matches itself, so k can be 0 only
          // when the list lacks it.
          kept += k == 0;
          for (std::size_t j = 0; j < c; ++j) {
            double want = k == 0 ? im.at(x, y, j) : sum[j] / k;
            if (k > 0 && alpha && j + 1 < c) want = sum[c - 1] > 1e-7 * k ? sum[j] / sum[c - 1] : 0;
            ASSERT_NEAR(out[i + j], want, 2e-6) << x << "," << y;
          }
        }
      if (radius == 5.0f) {
        EXPECT_GT(kept, 0u) << "radius 5 at low leaves out the centre";
      }
    }
  }
  // Threshold 0.1 takes only neighbours within 0.1 / 255, 150 acts as 100.
  Image steps{{}, {0, 0, 3, 1}, 1};
  // Seen from the middle pixel, the left one is 0.09 / 255 away and counts, the right one 0.11 /
  // 255 and does not. This fails if the threshold is rounded to a whole number.
  steps.samples = {0.5f, 0.5f + 0.09f / 255, 0.5f + 0.2f / 255};
  const auto fine = blur2::smart_blur(steps, {1, 0, 2, 1}, ColorMode::Grayscale, false,
                                      BlurQuality::High, SmartBlurMode::Normal, 1, 0.1f);
  EXPECT_FLOAT_EQ(fine[0], (0.5f + 0.5f + 0.09f / 255) / 2);
  const Image im = random_image(rect, 3, false, 2);
  EXPECT_EQ(blur2::smart_blur(im, target, ColorMode::Rgb, false, BlurQuality::Medium,
                              SmartBlurMode::Normal, 4, 150),
            blur2::smart_blur(im, target, ColorMode::Rgb, false, BlurQuality::Medium,
                              SmartBlurMode::Normal, 4, 100));
}

TEST(SmartBlurTest, EdgeModes) {
  // The inner rectangle leaves a border of one pixel, so the four direct neighbours of each target
  // pixel lie within the image.
  const Rect rect{0, 0, 9, 9}, inner{1, 1, 8, 8};
  Image flat{{}, rect, 4};
  for (int n = 0; n < 81; ++n) flat.samples.insert(flat.samples.end(), {0.3f, 0.6f, 0.2f, 0.7f});
  const auto white = corvanthel_raster::from_rgba(
      {ColorMode::Rgb, corvanthel_color::SampleType::F32, true}, {1, 1, 1, 1});
  // A uniform image: all black, alpha kept; overlay leaves it as it was.
  const auto black = blur2::smart_blur(flat, inner, ColorMode::Rgb, true, BlurQuality::Low,
                                       SmartBlurMode::EdgeOnly, 3, 10);
  for (std::size_t i = 0; i < black.size(); i += 4)
    ASSERT_EQ((std::vector<float>(black.begin() + long(i), black.begin() + long(i) + 4)),
              (std::vector<float>{0, 0, 0, 0.7f}));
  EXPECT_EQ(blur2::smart_blur(flat, inner, ColorMode::Rgb, true, BlurQuality::Low,
                              SmartBlurMode::OverlayEdge, 3, 10),
            flat.crop(inner));
  // One differing pixel: itself and its four neighbours white, alpha kept.
  Image dot = flat;
  // 0.9 is at least 0.3 from any colour value of the flat image, far above the threshold of 10 /
  // 255 ≈ 0.04.
  dot.samples[dot.index(4, 4)] = 0.9f;
  for (SmartBlurMode mode : {SmartBlurMode::EdgeOnly, SmartBlurMode::OverlayEdge}) {
    const auto out =
        blur2::smart_blur(dot, inner, ColorMode::Rgb, true, BlurQuality::Low, mode, 3, 10);
    const Image result{out, inner, 4};
    for (int y = 1; y < 8; ++y)
      for (int x = 1; x < 8; ++x) {
        // A distance of at most 1 in steps marks the dot and the pixels beside, above and below
        // it. Diagonal neighbours stay unmarked, and the radius of 3 does not widen the edge.
        const bool edge = std::abs(x - 4) + std::abs(y - 4) <= 1;
        for (std::size_t j = 0; j < 3; ++j) {
          const float want = edge                              ? white[j]
                             : mode == SmartBlurMode::EdgeOnly ? 0.0f
                                                               : dot.at(x, y, j);
          ASSERT_EQ(result.at(x, y, j), want) << x << "," << y;
        }
        ASSERT_EQ(result.at(x, y, 3), 0.7f);
      }
  }
}

}  // namespace
}  // namespace blur2_test
}  // namespace corvanthel_algo
