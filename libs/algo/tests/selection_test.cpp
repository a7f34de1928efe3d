#include "corvanthel_algo/selection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <random>
#include <span>

#include "corvanthel_color/pixel_format.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::selection {
namespace selection_test {
namespace {

// Brute-force separable Gaussian with the truncated, normalised kernel feathering promises:
// weights exp(−j²/2σ²) / N for |j| ≤ ⌈3σ⌉, values outside the image 0, all in doubles.
std::vector<double> reference(const std::vector<float>& mask, std::size_t w, std::size_t h, float radius) {
  const double sigma = radius / 2.0f;
  const std::ptrdiff_t r = static_cast<std::ptrdiff_t>(std::ceil(3.0 * sigma));
  double norm = 1.0;
  for (std::ptrdiff_t j = 1; j <= r; ++j) norm += 2.0 * std::exp(-double(j * j) / (2 * sigma * sigma));
  const auto g = [&](std::ptrdiff_t j) { return std::exp(-double(j * j) / (2 * sigma * sigma)) / norm; };
  std::vector<double> tmp(w * h, 0.0), out(w * h, 0.0);
  for (std::size_t y = 0; y < h; ++y)
    for (std::ptrdiff_t x = 0; x < std::ptrdiff_t(w); ++x)
      for (std::ptrdiff_t j = -r; j <= r; ++j)
        if (x + j >= 0 && x + j < std::ptrdiff_t(w)) tmp[y * w + x] += g(j) * mask[y * w + std::size_t(x + j)];
  for (std::ptrdiff_t y = 0; y < std::ptrdiff_t(h); ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::ptrdiff_t j = -r; j <= r; ++j)
        if (y + j >= 0 && y + j < std::ptrdiff_t(h)) out[std::size_t(y) * w + x] += g(j) * tmp[std::size_t(y + j) * w + x];
  return out;
}

std::vector<float> square(std::size_t w, std::size_t h, std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
  std::vector<float> m(w * h, 0.0f);
  for (std::size_t y = y0; y < y1; ++y)
    for (std::size_t x = x0; x < x1; ++x) m[y * w + x] = 1.0f;
  return m;
}

TEST(FeatherTest, AgreesWithBruteForceForTapsAndCosineKernels) {
  const struct {
    float radius;
    double tolerance;  // taps: float rounding; cosine series: within 0.3/255 per pass
  } cases[] = {{1.0f, 1e-5}, {4.0f, 1e-5}, {8.0f, 1e-5}, {12.0f, 2 * 0.3 / 255 + 1e-5}, {30.0f, 2 * 0.3 / 255 + 1e-5}};
  const std::size_t w = 150, h = 90;
  std::vector<float> mask = square(w, h, 40, 20, 110, 70);
  mask[5 * w + 7] = 0.5f;  // a lone soft pixel near the edge
  for (const auto& c : cases) {
    const auto got = feather(mask, w, h, c.radius);
    const auto want = reference(mask, w, h, c.radius);
    double worst = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(double(got[i]) - want[i]));
    EXPECT_LE(worst, c.tolerance) << "radius " << c.radius;
  }
}

TEST(FeatherTest, FullImageKeepsItsInteriorAndDarkensItsEdges) {
  const std::size_t w = 200, h = 200;
  const std::vector<float> full(w * h, 1.0f);
  const auto out = feather(full, w, h, 20.0f);
  EXPECT_EQ(out[100 * w + 100], 1.0f);
  EXPECT_GT(out[100 * w], 0.5f);
  EXPECT_LT(out[100 * w], 0.55f);
  // Both passes darken the corner as they darken each edge: about a quarter.
  EXPECT_NEAR(out[0], out[100 * w] * out[100 * w], 1e-3f);
}

TEST(FeatherTest, UnchangedInputs) {
  const std::vector<float> m = square(8, 8, 2, 2, 6, 6);
  EXPECT_EQ(feather(m, 8, 8, 0.1f), m);
  EXPECT_EQ(feather(m, 8, 8, -3.0f), m);
  EXPECT_EQ(feather(m, 8, 8, std::nanf("")), m);
  EXPECT_EQ(feather(m, 8, 7, 4.0f), m);  // length disagrees with the size
  const std::vector<float> zero(64, 0.0f);
  EXPECT_EQ(feather(zero, 8, 8, 4.0f), zero);
  EXPECT_NE(feather(m, 8, 8, 0.5f), m);
  // Tiny results are exactly zero, so bounds stay tight far from the shape.
  const auto far = feather(square(64, 8, 0, 0, 2, 8), 64, 8, 2.0f);
  EXPECT_EQ(far[4 * 64 + 63], 0.0f);
}

TEST(CombineTest, Modes) {
  const Rect r{0, 0, 4, 1};
  const std::vector<float> old_mask = {1.0f, 0.5f, 0.0f, 1.0f};
  const auto existing = mask_to_surface(old_mask, r);
  const std::vector<float> n = {0.5f, 1.0f, 0.25f, 0.0f};
  const auto read = [&](const std::optional<Surface>& s) { return mask_from_surface(s, r); };
  const auto b = [](int v) { return static_cast<float>(v) / 255.0f; };
  EXPECT_EQ(read(combine(existing, n, r, CombineMode::Replace)), (std::vector<float>{b(128), 1, b(64), 0}));
  EXPECT_EQ(read(combine(existing, n, r, CombineMode::Add)), (std::vector<float>{1, 1, b(64), 1}));
  EXPECT_EQ(read(combine(existing, n, r, CombineMode::Subtract)), (std::vector<float>{b(127), 0, 0, 1}));
  EXPECT_EQ(read(combine(existing, n, r, CombineMode::Intersect)), (std::vector<float>{b(128), b(128), 0, 0}));
  EXPECT_FALSE(combine(existing, std::vector<float>(4, 1.0f), r, CombineMode::Subtract));
  EXPECT_FALSE(combine(existing, n, Rect{}, CombineMode::Add));
  // Outside the rectangle nothing is kept.
  const auto wide = mask_to_surface(std::vector<float>(8, 1.0f), Rect{0, 0, 8, 1});
  const auto kept = combine(wide, n, r, CombineMode::Add);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->content_bounds(), r);
  EXPECT_EQ(q8(std::nanf("")), 0);
  EXPECT_EQ(q8(2.0f), 255);
  EXPECT_EQ(q8(0.5f), 128);
}

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;

const PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

float b255(int v) { return static_cast<float>(v) / 255.0f; }

TEST(MaskTest, QuantisationStoresAndReadsBack) {
  const struct {
    float value;
    int byte;
  } cases[] = {{0.3f, 77},  {std::nanf(""), 0}, {-0.5f, 0}, {1.5f, 255},
               {0.5f, 128}, {1.0f, 255},        {0.0f, 0}};
  const Rect r{0, 0, 1, 1};
  for (const auto& c : cases) {
    EXPECT_EQ(q8(c.value), c.byte) << c.value;
    const std::vector<float> m{c.value};
    const Surface s = mask_to_surface(m, r);
    EXPECT_EQ(mask_from_surface(s, r), std::vector<float>{b255(c.byte)}) << c.value;
    EXPECT_EQ(s.tiles().empty(), c.byte == 0) << c.value;
  }
}

TEST(MaskTest, TiledReaderMatchesTheGeneralReader) {
  // A selection with tiles on both sides of the origin, read over rectangles that cut tiles.
  std::mt19937 rng(7);
  Surface s(kGray8);
  const Rect stored{-300, -40, 420, 530};
  std::vector<float> values(stored.area());
  for (float& v : values) v = static_cast<float>(rng() % 256) / 255.0f;
  s.write_region(stored, values);
  s.remove_tile({0, 0});
  for (const Rect r :
       {Rect{-512, -300, 700, 800}, Rect{-1, -1, 1, 1}, Rect{255, 0, 257, 600}, Rect{5, 5, 6, 6}}) {
    std::vector<float> general;
    s.read_region_into(r, general);
    EXPECT_EQ(mask_from_surface(s, r), general);
  }
  // A default pixel other than 0 fills the absent tiles.
  Surface grey = Surface::with_default(kGray8, std::vector<float>{b255(77)});
  grey.write_region(Rect{300, 300, 302, 301}, std::vector<float>{1.0f, 0.0f});
  std::vector<float> general;
  grey.read_region_into(Rect{250, 299, 560, 302}, general);
  EXPECT_EQ(mask_from_surface(grey, Rect{250, 299, 560, 302}), general);
  EXPECT_EQ(general[0], b255(77));
  // Absent surfaces read as zeros; other formats give their first channel.
  EXPECT_EQ(mask_from_surface(std::nullopt, Rect{0, 0, 3, 2}), std::vector<float>(6, 0.0f));
  Surface rgb(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  rgb.write_region(Rect{0, 0, 1, 1}, std::vector<float>{b255(10), b255(20), b255(30)});
  EXPECT_EQ(mask_from_surface(rgb, Rect{0, 0, 2, 1}), (std::vector<float>{b255(10), 0.0f}));
  Surface ga(PixelFormat{ColorMode::Grayscale, SampleType::U8, true});
  ga.write_region(Rect{0, 0, 1, 1}, std::vector<float>{b255(40), b255(200)});
  EXPECT_EQ(mask_from_surface(ga, Rect{0, 0, 1, 1}), std::vector<float>{b255(40)});
}

TEST(MaskTest, ZeroBytesMakeNoTiles) {
  EXPECT_TRUE(surface_from_coverage8(std::vector<std::uint8_t>(600 * 300, 0), Rect{0, 0, 600, 300})
                  .tiles()
                  .empty());
  std::vector<std::uint8_t> one(600 * 300, 0);
  one[299 * 600 + 599] = 9;
  const Surface s = surface_from_coverage8(one, Rect{-10, 0, 590, 300});
  EXPECT_EQ(s.tiles().size(), 1u);
  EXPECT_EQ(s.content_bounds(), (Rect{589, 299, 590, 300}));
}

TEST(CombineTest, EmptyResultsAreNoSelection) {
  const Rect r{0, 0, 4, 4};
  const auto half = mask_to_surface(std::vector<float>(16, 0.5f), r);
  std::vector<float> corner(16, 0.0f);
  corner[0] = 1.0f;
  const auto only_corner = mask_to_surface(corner, r);
  std::vector<float> other(16, 0.0f);
  other[15] = 1.0f;
  const struct {
    const char* name;
    std::optional<Surface> existing;
    std::vector<float> mask;
    Rect rect;
    CombineMode mode;
  } cases[] = {
      {"replace with zeros", half, std::vector<float>(16, 0.0f), r, CombineMode::Replace},
      {"subtract everything", half, std::vector<float>(16, 1.0f), r, CombineMode::Subtract},
      {"intersect disjoint", only_corner, other, r, CombineMode::Intersect},
      {"intersect nothing", std::nullopt, other, r, CombineMode::Intersect},
      {"empty rect replace", half, other, Rect{2, 2, 2, 5}, CombineMode::Replace},
      {"empty rect add", half, other, Rect{}, CombineMode::Add},
      {"empty rect subtract", half, other, Rect{}, CombineMode::Subtract},
      {"empty rect intersect", half, other, Rect{}, CombineMode::Intersect},
  };
  for (const auto& c : cases) EXPECT_FALSE(combine(c.existing, c.mask, c.rect, c.mode)) << c.name;
}

TEST(CombineTest, ShortMasksAndQuantisedModes) {
  const Rect r{0, 0, 3, 1};
  // The missing pixels of a short mask count as 0.
  const auto shortened = combine(std::nullopt, std::vector<float>{1.0f}, r, CombineMode::Replace);
  ASSERT_TRUE(shortened);
  EXPECT_EQ(mask_from_surface(shortened, r), (std::vector<float>{1.0f, 0.0f, 0.0f}));
  const auto at = [](const std::optional<Surface>& s) {
    return mask_from_surface(s, Rect{0, 0, 1, 1})[0];
  };
  const auto half = mask_to_surface(std::vector<float>{0.5f}, Rect{0, 0, 1, 1});
  const Rect one{0, 0, 1, 1};
  EXPECT_EQ(at(combine(half, std::vector<float>{0.25f}, one, CombineMode::Add)), b255(128));
  EXPECT_FALSE(combine(half, std::vector<float>{1.0f}, one, CombineMode::Subtract));
  EXPECT_EQ(at(combine(half, std::vector<float>{0.25f}, one, CombineMode::Intersect)), b255(64));
}

// Combining over several tiles, the new mask given whole or band by band: every pixel of the
// area is the mode's rule on the old and new bytes, and fully selected tiles share one tile.
TEST(CombineTest, BandsOverManyTilesFollowThePixelRule) {
  const Rect area{0, 0, 700, 600};
  const Rect rect{100, 50, 650, 560};  // the new mask, crossing tile boundaries both ways
  const auto w = static_cast<std::size_t>(rect.width());
  std::vector<float> mask(w * static_cast<std::size_t>(rect.height()));
  for (std::int32_t y = rect.y0; y < rect.y1; ++y)
    for (std::int32_t x = rect.x0; x < rect.x1; ++x) {
      float v = x < 300 ? 1.0f : float((x * 7 + y * 3) % 256) / 255.0f;
      if (x == 400 && y == 300) v = std::nanf("");
      mask[std::size_t(y - rect.y0) * w + std::size_t(x - rect.x0)] = v;
    }
  // The old selection: a ramp over the top half and its right edge, nothing elsewhere.
  const Rect old_rect{0, 0, 700, 300};
  std::vector<float> old_mask(700 * 300);
  for (std::size_t i = 0; i < old_mask.size(); ++i) old_mask[i] = float(i % 700 % 256) / 255.0f;
  const auto existing = mask_to_surface(old_mask, old_rect);
  const auto old_at = [&](std::int32_t x, std::int32_t y) {
    return old_rect.contains(x, y) ? float(q8(old_mask[std::size_t(y) * 700 + std::size_t(x)])) /
                                         255.0f
                                   : 0.0f;
  };
  const auto new_at = [&](std::int32_t x, std::int32_t y) {
    return rect.contains(x, y) ? mask[std::size_t(y - rect.y0) * w + std::size_t(x - rect.x0)]
                               : 0.0f;
  };
  int bands = 0;
  const BandSource source = [&](const Rect& band, std::span<float> out) {
    ++bands;
    ASSERT_LE(band.height(), corvanthel_geom::kTileSize);
    ASSERT_EQ(out.size(), std::size_t(band.width()) * std::size_t(band.height()));
    for (std::int32_t y = band.y0; y < band.y1; ++y)
      for (std::int32_t x = band.x0; x < band.x1; ++x)
        out[std::size_t(y - band.y0) * std::size_t(band.width()) + std::size_t(x - band.x0)] =
            new_at(x, y);
  };
  const struct {
    CombineMode mode;
    std::uint8_t (*rule)(float old, float n);
  } cases[] = {
      {CombineMode::Replace, [](float, float n) { return q8(n); }},
      {CombineMode::Add, [](float o, float n) { return q8(std::max(o, q8(n) / 255.0f)); }},
      {CombineMode::Subtract,
       [](float o, float n) { return q8(std::max(o - q8(n) / 255.0f, 0.0f)); }},
      {CombineMode::Intersect, [](float o, float n) { return q8(std::min(o, q8(n) / 255.0f)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    bands = 0;
    const auto banded = combine_bands(existing, source, rect, area, c.mode);
    EXPECT_EQ(bands, 3);  // one a tile row of the new mask
    const auto whole = combine_within(existing, mask, rect, area, c.mode);
    ASSERT_TRUE(banded && whole);
    const Rect wider{0, 0, 800, 800};  // nothing outside the area
    const auto got = mask_from_surface(banded, wider);
    EXPECT_EQ(got, mask_from_surface(whole, wider));
    int wrong = 0;
    for (std::int32_t y = 0; y < wider.y1; ++y)
      for (std::int32_t x = 0; x < wider.x1; ++x) {
        const std::uint8_t want = area.contains(x, y) ? c.rule(old_at(x, y), new_at(x, y)) : 0;
        wrong += q8(got[std::size_t(y) * 800 + std::size_t(x)]) != want;
      }
    EXPECT_EQ(wrong, 0);
  }
  // Fully selected tiles are one shared tile.
  const auto full = [](const Rect&, std::span<float> out) {
    std::fill(out.begin(), out.end(), 1.0f);
  };
  const auto all = combine_bands(std::nullopt, full, area, area, CombineMode::Replace);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->tiles().at({0, 0}).get(), all->tiles().at({1, 1}).get());
  EXPECT_EQ(mask_from_surface(all, area), std::vector<float>(700 * 600, 1.0f));
}

TEST(CombineRegionTest, Modes) {
  // Existing: two pixels far apart; the region covers only the first one.
  Surface existing(kGray8);
  existing.write_region(Rect{0, 0, 1, 1}, std::vector<float>{b255(128)});
  existing.write_region(Rect{600, 0, 601, 1}, std::vector<float>{b255(200)});
  const MaskRegion region{{64, 255}, Rect{0, 0, 2, 1}};
  const auto read = [](const std::optional<Surface>& s, Rect r) { return mask_from_surface(s, r); };
  const Rect a{0, 0, 2, 1}, far{600, 0, 601, 1};
  const struct {
    CombineMode mode;
    std::vector<float> inside;
    float outside;
  } cases[] = {
      {CombineMode::Replace, {b255(64), 1.0f}, 0.0f},
      {CombineMode::Add, {b255(128), 1.0f}, b255(200)},
      {CombineMode::Subtract, {b255(64), 0.0f}, b255(200)},
      {CombineMode::Intersect, {b255(64), 0.0f}, 0.0f},
  };
  for (const auto& c : cases) {
    const auto out = combine_region(existing, region, c.mode);
    ASSERT_TRUE(out) << static_cast<int>(c.mode);
    EXPECT_EQ(read(out, a), c.inside) << static_cast<int>(c.mode);
    EXPECT_EQ(read(out, far)[0], c.outside) << static_cast<int>(c.mode);
  }
  // Without a selection: Add is the region alone, Subtract and Intersect select nothing.
  EXPECT_EQ(read(combine_region(std::nullopt, region, CombineMode::Add), a),
            (std::vector<float>{b255(64), 1.0f}));
  EXPECT_FALSE(combine_region(std::nullopt, region, CombineMode::Subtract));
  EXPECT_FALSE(combine_region(std::nullopt, region, CombineMode::Intersect));
  // Absent, empty or all-zero regions.
  const MaskRegion zeros{{0, 0}, a};
  EXPECT_FALSE(combine_region(existing, std::nullopt, CombineMode::Replace));
  EXPECT_FALSE(combine_region(existing, zeros, CombineMode::Replace));
  EXPECT_FALSE(combine_region(existing, zeros, CombineMode::Intersect));
  const auto kept = combine_region(existing, std::nullopt, CombineMode::Add);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->tiles(), existing.tiles());  // the very same shared tiles
  EXPECT_FALSE(combine_region(std::nullopt, std::nullopt, CombineMode::Add));
  EXPECT_FALSE(combine_region(Surface(kGray8), std::nullopt, CombineMode::Add));
  // A region whose data does not fill its rectangle counts as no region, however large the
  // rectangle claims to be.
  const MaskRegion short_data{{255}, a};
  const MaskRegion huge{{255}, Rect{-2000000000, -2000000000, 2000000000, 2000000000}};
  EXPECT_FALSE(combine_region(existing, short_data, CombineMode::Replace));
  EXPECT_FALSE(combine_region(existing, huge, CombineMode::Intersect));
  EXPECT_EQ(combine_region(existing, huge, CombineMode::Add)->tiles(), existing.tiles());
  // Subtracting all that was selected leaves no selection.
  const MaskRegion all{{255, 255}, a};
  Surface small(kGray8);
  small.write_region(Rect{0, 0, 1, 1}, std::vector<float>{b255(9)});
  EXPECT_FALSE(combine_region(small, all, CombineMode::Subtract));
}

TEST(MaskTest, Rgba8ImageReadsEveryStrip) {
  // Rows beyond the first strip of 256 and pixels on both sides of tile edges.
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  s.write_pixel(3, 0, std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f});
  s.write_pixel(260, 300, std::vector<float>{0.0f, b255(128), 0.0f, b255(64)});
  s.write_pixel(-1, 599, std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f});
  const Rect r{-2, 0, 262, 600};
  const auto px = rgba8_image(s, r);
  ASSERT_EQ(px.size(), r.area());
  const auto at = [&](int x, int y) {
    return px[static_cast<std::size_t>((y - r.y0) * r.width() + (x - r.x0))];
  };
  EXPECT_EQ(at(3, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(260, 300), (std::array<std::uint8_t, 4>{0, 128, 0, 64}));
  EXPECT_EQ(at(-1, 599), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(100, 400), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_TRUE(rgba8_image(s, Rect{5, 5, 5, 9}).empty());
}

// ---- Lasso ----

using Points = std::vector<std::array<float, 2>>;

TEST(PolygonTest, EdgeCases) {
  const Rect r{0, 0, 30, 30};
  EXPECT_EQ(polygon(Points{}, r, true), std::vector<float>(900, 0.0f));
  EXPECT_EQ(polygon(Points{{1, 1}, {20, 20}}, r, true), std::vector<float>(900, 0.0f));
  EXPECT_EQ(polygon(Points{{40, 40}, {50, 40}, {50, 50}}, r, true), std::vector<float>(900, 0.0f));
  EXPECT_TRUE(polygon(Points{{1, 1}, {5, 1}, {5, 5}}, Rect{0, 0, -3, 4}, true).empty());

  // Without anti-aliasing a pixel is in when its centre lies in [10, 20).
  const auto hard = polygon(Points{{10, 10}, {20, 10}, {20, 20}, {10, 20}}, r, false);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      EXPECT_EQ(hard[y * 30 + x], (x >= 10 && x < 20 && y >= 10 && y < 20) ? 1.0f : 0.0f)
          << x << "," << y;

  // Fractional edges: x = 10.25 leaves 0.75 of column 10; y = 10.5 leaves half of row 10.
  const auto soft = polygon(Points{{10.25f, 10.5f}, {20, 10.5f}, {20, 20}, {10.25f, 20}}, r, true);
  EXPECT_FLOAT_EQ(soft[15 * 30 + 10], 0.75f);
  EXPECT_FLOAT_EQ(soft[10 * 30 + 15], 0.5f);
  EXPECT_FLOAT_EQ(soft[15 * 30 + 15], 1.0f);
  EXPECT_FLOAT_EQ(soft[15 * 30 + 9], 0.0f);

  // Points beyond the rectangle count only where the outline crosses it; the rect is offset.
  const auto clipped =
      polygon(Points{{-100, -100}, {100, -100}, {100, 100}, {-100, 100}}, Rect{5, 5, 9, 8}, true);
  EXPECT_EQ(clipped, std::vector<float>(12, 1.0f));
}

TEST(PolygonTest, PentagramLeavesItsCentreOut) {
  Points star;
  for (int k = 0; k < 5; ++k) {
    const double a = -M_PI / 2 + k * 4 * M_PI / 5;  // every second tip of a pentagon
    star.push_back(
        {static_cast<float>(50 + 40 * std::cos(a)), static_cast<float>(50 + 40 * std::sin(a))});
  }
  const auto m = polygon(star, Rect{0, 0, 100, 100}, true);
  EXPECT_EQ(m[50 * 100 + 50], 0.0f);
  EXPECT_EQ(m[20 * 100 + 50], 1.0f);  // inside the top point
  for (float v : m) EXPECT_LE(v, 1.0f);
}

TEST(PolygonTest, CoverageSumsToTheShoelaceArea) {
  // A convex polygon's anti-aliased coverage sums to its area within what four sub-scanlines
  // miss along the outline (a quarter row times the outline's height, twice).
  std::mt19937 rng(3);
  for (int trial = 0; trial < 20; ++trial) {
    Points pts;
    const int n = 3 + static_cast<int>(rng() % 8);
    const float cx = 40 + static_cast<float>(rng() % 20), cy = 40 + static_cast<float>(rng() % 20);
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n;
      const float radius = 10 + static_cast<float>(rng() % 25);
      pts.push_back({cx + radius * static_cast<float>(std::cos(a)),
                     cy + radius * static_cast<float>(std::sin(a))});
    }
    double area = 0;
    for (int k = 0; k < n; ++k) {
      const auto& p = pts[k];
      const auto& q = pts[(k + 1) % n];
      area += double(p[0]) * q[1] - double(q[0]) * p[1];
    }
    area = std::abs(area) / 2;
    // Keep it convex: a regular-ish star of varying radius may not be, so compare its hull only
    // when every turn has one sign.
    bool convex = true;
    for (int k = 0; k < n && convex; ++k) {
      const auto& a = pts[k];
      const auto& b = pts[(k + 1) % n];
      const auto& c = pts[(k + 2) % n];
      convex = (double(b[0]) - a[0]) * (double(c[1]) - b[1]) -
                   (double(b[1]) - a[1]) * (double(c[0]) - b[0]) >
               0;
    }
    if (!convex) continue;
    const auto m = polygon(pts, Rect{0, 0, 100, 100}, true);
    double sum = 0;
    for (float v : m) sum += v;
    EXPECT_NEAR(sum, area, 2 * 0.25 * 70 + 1) << trial;
  }
}

// The lasso's fill as it is defined: on each sub-row, every crossing of the outline sorted in the
// IEEE total order, the first paired with the second, the third with the fourth and so on, each
// pair covering the part of the row between its ends (nothing when an end is NaN).
std::vector<float> polygon_by_definition(const Points& pts, const Rect& rect, bool anti_alias) {
  const auto width = static_cast<std::size_t>(rect.x1 - rect.x0);
  const auto height = static_cast<std::size_t>(rect.y1 - rect.y0);
  const int s = anti_alias ? 4 : 1;
  const float x0 = static_cast<float>(rect.x0), fw = static_cast<float>(width);
  const auto key = [](float v) {
    const auto bits = std::bit_cast<std::int32_t>(v);
    return bits < 0 ? std::int64_t{INT32_MIN} - bits - 1 : std::int64_t{bits};  // −0 below +0
  };
  std::vector<float> mask(width * height, 0.0f);
  for (std::size_t r = 0; r < height; ++r)
    for (int k = 0; k < s; ++k) {
      const float y = (static_cast<float>(rect.y0) + static_cast<float>(r)) +
                      (static_cast<float>(k) + 0.5f) / static_cast<float>(s);
      std::vector<float> xs;
      for (std::size_t i = 0; i < pts.size(); ++i) {
        const auto [xi, yi] = pts[i];
        const auto [xj, yj] = pts[(i + 1) % pts.size()];
        if ((yi <= y && y < yj) || (yj <= y && y < yi))
          xs.push_back(xi + (xj - xi) * ((y - yi) / (yj - yi)));
      }
      std::sort(xs.begin(), xs.end(), [&](float a, float b) { return key(a) < key(b); });
      for (std::size_t c = 0; c + 1 < xs.size(); c += 2) {
        const float a = std::max(xs[c] - x0, 0.0f), b = std::min(xs[c + 1] - x0, fw);
        if (!(b > a)) continue;
        for (std::size_t p = 0; p < width; ++p) {
          const float fp = static_cast<float>(p);
          if (anti_alias)
            mask[r * width + p] += std::max(std::min(fp + 1.0f, b) - std::max(fp, a), 0.0f) / 4.0f;
          else if (a <= fp + 0.5f && fp + 0.5f < b)
            mask[r * width + p] += 1.0f;
        }
      }
    }
  for (float& v : mask) v = std::min(v, 1.0f);
  return mask;
}

// Outlines that wind in and out of the rectangle: odd and even numbers of crossings on either
// side of it, crossings at its very ends, at ±∞ and NaN of both signs, mixed with crossings inside
// it. The fill is the definition's to the bit.
TEST(PolygonTest, OutlinesWindingFarOutsideFillAsDefined) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float xs[] = {-inf, -1e30f, -2147483648.0f, -50, -3,  2,   3, 5.5f, 9.25f, 13, 14,
                      15,   40,     1e30f,          inf, nan, -nan};
  const float ys[] = {-inf, -1e30f, -7, 1, 2.3f, 4, 6.5f, 9, 30, 1e30f, inf, nan};
  const Rect rect{3, 1, 14, 9};
  std::mt19937 rng(11);
  int compared = 0;
  for (int trial = 0; trial < 400; ++trial) {
    Points pts(3 + rng() % 40);
    for (auto& p : pts) p = {xs[rng() % std::size(xs)], ys[rng() % std::size(ys)]};
    for (const bool aa : {true, false}) {
      const auto got = polygon(pts, rect, aa);
      const auto want = polygon_by_definition(pts, rect, aa);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
            << "trial " << trial << " anti-alias " << aa << " pixel " << i;
      compared += std::ranges::any_of(want, [](float v) { return v != 0.0f; });
    }
  }
  EXPECT_GT(compared, 200);  // most outlines cover something, so the pairs are really checked
}

// ---- Magic wand ----

using Rgba8 = std::array<std::uint8_t, 4>;

TEST(WandTest, SoftEdgeValues) {
  // 5 × 5 pictures of black and white, seeded on a white pixel without contiguity: the byte of
  // the centre pixel (2, 2) follows from how many of its eight neighbours differ from it.
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> white;  // (x, y); with `invert` these are the black ones
    bool invert;
    int centre;
  } cases[] = {
      {"unselected, one selected neighbour", {{1, 1}}, false, 14},
      {"unselected, six selected neighbours",
       {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}},
       false,
       85},
      {"selected, one unselected neighbour", {{1, 1}}, true, 241},
      {"selected, four unselected neighbours", {{1, 1}, {2, 1}, {3, 1}, {1, 2}}, true, 198},
      {"selected, eight unselected neighbours", {{2, 2}}, false, 142},
      {"selected, uniform", {}, true, 255},
  };
  const Rgba8 white{255, 255, 255, 255}, black{0, 0, 0, 255};
  for (const auto& c : cases) {
    std::vector<Rgba8> px(25, c.invert ? white : black);
    for (const auto& [x, y] : c.white)
      px[static_cast<std::size_t>(y * 5 + x)] = c.invert ? black : white;
    const int seed = c.invert ? 0 : c.white.front().first + 5 * c.white.front().second;
    const auto region = wand_region(px, Rect{0, 0, 5, 5}, seed % 5, seed / 5, false, true, 0.0f);
    ASSERT_TRUE(region) << c.name;
    const Rect& rr = region->rect;
    const int centre =
        rr.contains(2, 2)
            ? region->data[static_cast<std::size_t>((2 - rr.y0) * rr.width() + (2 - rr.x0))]
            : 0;
    EXPECT_EQ(centre, c.centre) << c.name;
    // Without anti-aliasing only 0 and 255, over the marked pixels' bounding box.
    const auto hard = wand_region(px, Rect{0, 0, 5, 5}, seed % 5, seed / 5, false, false, 0.0f);
    for (auto v : hard->data) EXPECT_TRUE(v == 0 || v == 255) << c.name;
  }
}

TEST(WandTest, Tolerances) {
  std::vector<Rgba8> px;
  for (int v = 0; v < 256; ++v) px.push_back(Rgba8{static_cast<std::uint8_t>(v), 0, 0, 255});
  const Rect r{100, 7, 356, 8};
  const auto count = [&](float t, bool contiguous) {
    const auto region = wand_region(px, r, 100 + 100, 7, contiguous, false, t);
    int n = 0;
    if (region)
      for (auto b : region->data) n += b == 255;
    return n;
  };
  const struct {
    float tolerance;
    int selected;
  } cases[] = {{0.0f, 1},      {-3.0f, 1},   {std::nanf(""), 1},
               {31.9995f, 65}, {32.0f, 65},  {31.99f, 63},
               {255.0f, 256},  {1e30f, 256}, {std::numeric_limits<float>::infinity(), 256}};
  for (const auto& c : cases) {
    EXPECT_EQ(count(c.tolerance, true), c.selected) << c.tolerance;
    EXPECT_EQ(count(c.tolerance, false), c.selected) << c.tolerance;
  }
  EXPECT_FALSE(wand_region(px, r, 99, 7, true, false, 10.0f));
  EXPECT_FALSE(wand_region(px, r, 150, 8, true, false, 10.0f));
  EXPECT_FALSE(
      wand_region(std::span(px).first(100), r, 150, 7, true, false, 10.0f));  // short picture
}

TEST(WandTest, ConnectivityAlphaAndTrim) {
  // Two red squares touching only at a corner, on blue; one square is half-transparent red.
  const Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255}, faint{255, 0, 0, 128};
  std::vector<Rgba8> px(64, blue);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) px[y * 8 + x] = red;
  for (int y = 3; y < 6; ++y)
    for (int x = 3; x < 6; ++x) px[y * 8 + x] = red;
  px[7 * 8 + 7] = faint;
  const Rect r{0, 0, 8, 8};
  const auto contiguous = wand_region(px, r, 0, 0, true, false, 0.0f);
  ASSERT_TRUE(contiguous);
  EXPECT_EQ(contiguous->rect, (Rect{0, 0, 3, 3}));
  EXPECT_EQ(contiguous->data, std::vector<std::uint8_t>(9, 255));
  const auto everywhere = wand_region(px, r, 0, 0, false, false, 0.0f);
  ASSERT_TRUE(everywhere);
  EXPECT_EQ(everywhere->rect, (Rect{0, 0, 6, 6}));
  for (auto b : everywhere->data) EXPECT_TRUE(b == 0 || b == 255);
  // The faint red differs only in alpha (127 steps).
  EXPECT_EQ(wand_region(px, r, 0, 0, false, false, 126.0f)->rect, (Rect{0, 0, 6, 6}));
  EXPECT_EQ(wand_region(px, r, 0, 0, false, false, 127.0f)->rect, (Rect{0, 0, 8, 8}));
  // One colour everywhere: the whole picture, the soft margin cut at its edge.
  const std::vector<Rgba8> flat(64, red);
  const auto all = wand_region(flat, Rect{-4, -4, 4, 4}, 0, 0, true, true, 0.0f);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->rect, (Rect{-4, -4, 4, 4}));
  EXPECT_EQ(all->data, std::vector<std::uint8_t>(64, 255));
}

TEST(WandTest, WideRowsKeepEveryPixel) {
  // Rows several 64-pixel words wide with the marked area starting and ending inside a word, and
  // words that are empty, full and mixed: each output byte is 255 exactly where the pixel takes
  // the seed colour (every pixel is either the seed colour or far from it).
  constexpr int w = 400, h = 3;
  const auto marked = [](int x, int y) {
    if (x < 37 || x > 330) return false;
    if (x / 64 == 2) return false;             // an empty word inside the area
    if (x / 64 == 3) return (x + y) % 3 == 0;  // a mixed word
    return x / 64 != 4 || y != 1;              // full words, one empty row of them
  };
  const Rgba8 seed{10, 20, 30, 255}, other{200, 20, 30, 255};
  std::vector<Rgba8> px(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[static_cast<std::size_t>(y * w + x)] = marked(x, y) ? seed : other;
  for (const int x0 : {0, -5}) {  // the rectangle's origin must not shift the words
    const Rect r{x0, 0, x0 + w, h};
    const auto region = wand_region(px, r, x0 + 40, 0, false, false, 4.0f);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->rect, (Rect{x0 + 37, 0, x0 + 331, h}));
    for (int y = 0; y < h; ++y)
      for (int x = 37; x <= 330; ++x)
        ASSERT_EQ(region->data[static_cast<std::size_t>(y * 294 + (x - 37))],
                  marked(x, y) ? 255 : 0)
            << x << "," << y;
  }
}

TEST(WandTest, FillsAcrossWordsAsAPlainSearchDoes) {
  // Rows several 64-pixel words wide: a serpentine path, each of whose turns has a run grow back
  // across whole words; a comb, whose teeth leave many runs in one word; and blocks of random
  // colours. Path pixels lie within the tolerance of the seed, the others are either far or just
  // past it, and the seed's channels near 0 and 255 cut the range of similar values at both ends.
  // Both modes must mark what a plain search marks: the seed's 4-connected component of similar
  // pixels, or every similar pixel, over their bounding box.
  struct Case {
    const char* name;
    int w, h, sx, sy, t;
    bool (*on)(int x, int y, int w);
  };
  const Case cases[] = {
      {"serpentine", 333, 23, 150, 10, 6,
       [](int x, int y, int w) {
         if (y % 2 == 0) return x >= 1 && x < w - 1;
         return (y / 2) % 2 == 0 ? x == w - 2 : x == 1;
       }},
      {"comb", 260, 30, 0, 0, 0,
       [](int x, int y, int) { return y == 0 || (x % 3 == 0 && y < 28) || (y == 29 && x > 90); }},
      {"blocks", 400, 50, 200, 25, 40, nullptr},
  };
  const Rgba8 seed{3, 250, 128, 255};
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto near = [&](int spread) {
      Rgba8 p;
      for (int k = 0; k < 4; ++k) {
        const int d = static_cast<int>(rng() % static_cast<unsigned>(2 * spread + 1)) - spread;
        p[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(std::clamp(seed[k] + d, 0, 255));
      }
      return p;
    };
    std::vector<Rgba8> px(static_cast<std::size_t>(c.w * c.h));
    std::vector<Rgba8> blocks(static_cast<std::size_t>((c.w / 3 + 1) * (c.h / 3 + 1)));
    for (auto& b : blocks) b = rng() % 2 ? near(c.t) : near(c.t + 3);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        Rgba8& p = px[static_cast<std::size_t>(y * c.w + x)];
        if (c.on == nullptr)
          p = blocks[static_cast<std::size_t>((y / 3) * (c.w / 3 + 1) + x / 3)];
        else if (c.on(x, y, c.w))
          p = near(c.t);
        else
          p = rng() % 8 == 0 ? near(c.t + 2) : Rgba8{120, 20, 30, 255};
      }
    px[static_cast<std::size_t>(c.sy * c.w + c.sx)] = seed;
    const auto similar = [&](int x, int y) {
      const Rgba8& p = px[static_cast<std::size_t>(y * c.w + x)];
      for (std::size_t k = 0; k < 4; ++k)
        if (std::abs(int(p[k]) - int(seed[k])) > c.t) return false;
      return true;
    };
    std::vector<char> component(px.size(), 0);
    std::vector<std::pair<int, int>> todo{{c.sx, c.sy}};
    component[static_cast<std::size_t>(c.sy * c.w + c.sx)] = 1;
    while (!todo.empty()) {
      const auto [x, y] = todo.back();
      todo.pop_back();
      for (const auto& [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
        if (nx < 0 || ny < 0 || nx >= c.w || ny >= c.h) continue;
        char& seen = component[static_cast<std::size_t>(ny * c.w + nx)];
        if (seen || !similar(nx, ny)) continue;
        seen = 1;
        todo.emplace_back(nx, ny);
      }
    }
    const Rect r{-70, 5, -70 + c.w, 5 + c.h};
    for (const bool contiguous : {true, false}) {
      SCOPED_TRACE(contiguous ? "contiguous" : "everywhere");
      const auto want = [&](int x, int y) {
        return contiguous ? component[static_cast<std::size_t>(y * c.w + x)] != 0 : similar(x, y);
      };
      Rect box{c.w, c.h, 0, 0};
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
          if (want(x, y))
            box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1),
                   std::max(box.y1, y + 1)};
      const auto region =
          wand_region(px, r, -70 + c.sx, 5 + c.sy, contiguous, false, static_cast<float>(c.t));
      ASSERT_TRUE(region);
      ASSERT_EQ(region->rect, (Rect{-70 + box.x0, 5 + box.y0, -70 + box.x1, 5 + box.y1}));
      for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
          ASSERT_EQ(
              region->data[static_cast<std::size_t>((y - box.y0) * box.width() + (x - box.x0))],
              want(x, y) ? 255 : 0)
              << x << "," << y;
    }
  }
}

TEST(WandTest, ContiguousRegionEqualsOpenCvFloodFill) {
  // Blocky random opaque pictures so that regions have shapes; OpenCV's fixed-range 4-connected
  // flood fill with loDiff = upDiff = t marks the same pixels.
  std::mt19937 rng(11);
  for (int trial = 0; trial < 30; ++trial) {
    const int w = 20 + static_cast<int>(rng() % 60), h = 20 + static_cast<int>(rng() % 60);
    const int block = 1 + static_cast<int>(rng() % 4);
    std::vector<Rgba8> px(static_cast<std::size_t>(w * h));
    cv::Mat bgr(h, w, CV_8UC3);
    std::vector<std::array<std::uint8_t, 3>> colours(
        static_cast<std::size_t>(((w / block) + 1) * ((h / block) + 1)));
    for (auto& c : colours)
      c = {static_cast<std::uint8_t>(rng() % 40), static_cast<std::uint8_t>(100 + rng() % 40),
           static_cast<std::uint8_t>(rng() % 256)};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto& c =
            colours[static_cast<std::size_t>((y / block) * ((w / block) + 1) + x / block)];
        px[static_cast<std::size_t>(y * w + x)] = {c[0], c[1], c[2], 255};
        bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(c[2], c[1], c[0]);
      }
    const int sx = static_cast<int>(rng() % static_cast<unsigned>(w)),
              sy = static_cast<int>(rng() % static_cast<unsigned>(h));
    const int t = static_cast<int>(rng() % 80);
    cv::Mat cv_mask = cv::Mat::zeros(h + 2, w + 2, CV_8UC1);
    cv::floodFill(bgr, cv_mask, cv::Point(sx, sy), cv::Scalar(), nullptr, cv::Scalar(t, t, t),
                  cv::Scalar(t, t, t),
                  4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    const Rect r{3, -2, 3 + w, -2 + h};
    const auto region = wand_region(px, r, 3 + sx, -2 + sy, true, false, static_cast<float>(t));
    ASSERT_TRUE(region);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool ours =
            region->rect.contains(3 + x, -2 + y) &&
            region->data[static_cast<std::size_t>(
                (-2 + y - region->rect.y0) * region->rect.width() + (3 + x - region->rect.x0))] ==
                255;
        ASSERT_EQ(ours, cv_mask.at<std::uint8_t>(y + 1, x + 1) != 0)
            << trial << " at " << x << "," << y;
      }
  }
}

TEST(WandTest, LargeIrregularRegionsEqualAPlainSearchOnAnyThreadCount) {
  // Regions of tens of thousands of pixels in shapes that make a fill's work irregular:
  // concentric corridors joined by one-pixel gaps (a few runs a row, winding back and forth), a
  // comb (hundreds of one-pixel runs a row) and a maze of random blocks just past percolation.
  // Larger regions are labelled in bands of rows around what the calling thread filled first:
  // a sheet with holes spreading up and down from the seed, a serpentine that turns back across
  // the bands' borders, and a bar that widens past the columns the bands were given, beside a bar
  // that joins it only below the widening. Pixels of the region lie within the tolerance of the
  // seed, the others just past it. On one thread and on eight, the wand must mark exactly the
  // seed's 4-connected component of similar pixels, as a plain breadth-first search finds it.
  constexpr int kW = 600, kH = 400, kT = 10;
  std::mt19937 rng(17);
  std::vector<char> blocks(static_cast<std::size_t>((kW / 2) * (kH / 2)));
  for (char& b : blocks) b = rng() % 100 < 62 ? 1 : 0;
  std::vector<char> holes(static_cast<std::size_t>((kW / 4) * (kH / 4)));
  for (char& b : holes) b = rng() % 100 < 20 ? 1 : 0;
  struct Case {
    const char* name;
    std::function<bool(int, int)> on;
    int w = kW, h = kH, sx = kW / 2, sy = kH / 2;
  };
  const Case cases[] = {
      {"corridors",
       [](int x, int y) {
         const int d = std::max(std::abs(x - kW / 2), std::abs(y - kH / 2));
         if (d % 4 != 0 || d == 0) return true;
         const bool top = (d / 4) % 2 == 0;
         return std::abs(x - kW / 2) <= 1 && (top ? y < kH / 2 : y > kH / 2);
       }},
      {"comb", [](int x, int y) { return y == 0 || x % 3 == 0; }},
      {"maze",
       [&](int x, int y) {
         return (x / 2 == kW / 4 && y / 2 == kH / 4) ||
                blocks[static_cast<std::size_t>((y / 2) * (kW / 2) + x / 2)] != 0;
       }},
      {"sheet with holes",
       [&](int x, int y) {
         return (x / 4 == kW / 8 && y / 4 == kH / 8) ||
                holes[static_cast<std::size_t>((y / 4) * (kW / 4) + x / 4)] == 0;
       }},
      {"serpentine",
       [](int x, int y) {
         if (y % 4 != 3) return true;
         return (y / 4) % 2 == 0 ? x >= kW - 2 : x < 2;
       }},
      {"widening bar",
       [](int x, int y) {
         if (y >= 800) return x % 97 != 50 || y % 50 == 0;
         return (x >= 250 && x < 350) || (x >= 360 && x < 370);
       },
       kW, 1000, 300, 3},
  };
  const Rgba8 seed{100, 180, 60, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = c.w, h = c.h;
    std::vector<Rgba8> px(static_cast<std::size_t>(w * h));
    std::vector<char> on(px.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * w + x);
        on[i] = c.on(x, y) ? 1 : 0;
        Rgba8 p = seed;
        const std::size_t k = rng() % 3;
        const int d = on[i] != 0 ? static_cast<int>(rng() % (2 * kT + 1)) - kT
                                 : (rng() % 2 ? 1 : -1) * (kT + 1 + static_cast<int>(rng() % 3));
        p[k] = static_cast<std::uint8_t>(p[k] + d);
        px[i] = p;
      }
    const int sx = c.sx, sy = c.sy;
    ASSERT_TRUE(on[static_cast<std::size_t>(sy * w + sx)]);
    px[static_cast<std::size_t>(sy * w + sx)] = seed;  // the colour the others are measured from
    std::vector<char> component(px.size(), 0);
    std::vector<std::pair<int, int>> todo{{sx, sy}};
    component[static_cast<std::size_t>(sy * w + sx)] = 1;
    std::size_t count = 1;
    Rect box{sx, sy, sx + 1, sy + 1};
    for (std::size_t next = 0; next < todo.size(); ++next) {
      const auto [x, y] = todo[next];
      for (const auto& [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        char& seen = component[static_cast<std::size_t>(ny * w + nx)];
        if (seen || !on[static_cast<std::size_t>(ny * w + nx)]) continue;
        seen = 1;
        ++count;
        box = {std::min(box.x0, nx), std::min(box.y0, ny), std::max(box.x1, nx + 1),
               std::max(box.y1, ny + 1)};
        todo.emplace_back(nx, ny);
      }
    }
    ASSERT_GT(count, std::size_t{60000});
    const Rect r{-3, 7, -3 + w, 7 + h};
    const auto [one, eight] = test_support::on_one_and_eight(
        [&] { return wand_region(px, r, -3 + sx, 7 + sy, true, false, static_cast<float>(kT)); });
    std::vector<std::uint8_t> want;
    for (int y = box.y0; y < box.y1; ++y)
      for (int x = box.x0; x < box.x1; ++x)
        want.push_back(component[static_cast<std::size_t>(y * w + x)] != 0 ? 255 : 0);
    for (const auto* region : {&one, &eight}) {
      SCOPED_TRACE(region == &one ? "one thread" : "eight threads");
      ASSERT_TRUE(*region);
      ASSERT_EQ((*region)->rect, (Rect{-3 + box.x0, 7 + box.y0, -3 + box.x1, 7 + box.y1}));
      ASSERT_EQ((*region)->data.size(), want.size());
      const auto at = std::mismatch(want.begin(), want.end(), (*region)->data.begin()).first;
      const auto k = static_cast<int>(at - want.begin());
      EXPECT_TRUE(at == want.end())
          << "first differs at " << box.x0 + k % box.width() << "," << box.y0 + k / box.width();
    }
  }
}

TEST(WandTest, SurfaceReadInPlaceEqualsItsPicture) {
  // The wand over a surface reads an 8-bit RGB surface with alpha in its tiles; it must mark what
  // the wand over the surface's 8-bit picture marks: rectangles off the tile grid (negative
  // origin too), absent tiles reading as a default that is not zero, and a 16-bit surface, which
  // goes through the picture.
  std::mt19937 rng(71);
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  const PixelFormat rgba16{ColorMode::Rgb, SampleType::U16, true};
  struct Row {
    const char* name;
    PixelFormat format;
    Rect rect;
    bool contiguous, anti_alias;
    float tolerance;
  };
  const Row rows[] = {
      {"contiguous over four tiles", rgba8, Rect{-37, -300, 290, 40}, true, false, 24.0f},
      {"soft edge", rgba8, Rect{-37, -300, 290, 40}, true, true, 24.0f},
      {"every similar pixel", rgba8, Rect{-37, -300, 290, 40}, false, false, 40.0f},
      {"one row past a tile edge", rgba8, Rect{250, 255, 520, 257}, true, false, 60.0f},
      {"sixteen bits", rgba16, Rect{-37, -300, 290, 40}, true, true, 24.0f},
  };
  const std::uint8_t def8[] = {90, 120, 40, 200};
  const std::uint8_t def16[] = {0, 90, 0, 120, 0, 40, 0, 200};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool wide = row.format.sample == SampleType::U16;
    Surface s = wide ? Surface::with_default_bytes(row.format, def16)
                     : Surface::with_default_bytes(row.format, def8);
    // Blocks of a few colours near the default over part of the rectangle, leaving tiles absent.
    const Rect painted{row.rect.x0, row.rect.y0, row.rect.x0 + 200, row.rect.y1};
    for (std::int32_t y = painted.y0; y < painted.y1; y += 5)
      for (std::int32_t x = painted.x0; x < painted.x1; x += 7) {
        const float v[] = {float(80 + rng() % 30) / 255.0f, float(110 + rng() % 30) / 255.0f,
                           float(30 + rng() % 30) / 255.0f, float(190 + rng() % 20) / 255.0f};
        s.fill_rect(Rect{x, y, std::min(x + 7, painted.x1), std::min(y + 5, painted.y1)}, v);
      }
    const std::int32_t sx = row.rect.x0 + 3, sy = row.rect.y0 + 1;
    const auto picture = rgba8_image(s, row.rect);
    const auto want =
        wand_region(picture, row.rect, sx, sy, row.contiguous, row.anti_alias, row.tolerance);
    const auto got =
        wand_region(s, row.rect, sx, sy, row.contiguous, row.anti_alias, row.tolerance);
    ASSERT_TRUE(want);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->rect, want->rect);
    EXPECT_TRUE(got->data == want->data);
    EXPECT_FALSE(wand_region(s, row.rect, row.rect.x1, sy, true, false, 10.0f));
  }
}

// ---- Colour range ----

using Rgbaf = std::array<float, 4>;

TEST(ColorRangeTest, SampledColours) {
  const float step = 1.0f / 255.0f;
  const std::vector<Rgbaf> px = {{0.5f, 0.5f, 0.5f, 1},
                                 {0.5f + step, 0.5f, 0.5f, 1},
                                 {0.5f, 0.5f, 0.5f + 20 * step, 1},
                                 {0.5f, 0.5f, 0.5f, 0},
                                 {0.1f, 0.9f, 0.1f, 1}};
  const std::vector<RangeSample> grey{{0.5f, 0.5f, 0.5f, std::nullopt}};
  const auto exact = color_range_samples(px, 5, grey, false, 0.0f, 0.0f);
  EXPECT_EQ(exact[0], 1.0f);
  // One 8-bit step away is d = 1 up to float rounding: nothing once stored as coverage.
  EXPECT_EQ(q8(exact[1]), 0);
  const auto fuzzy = color_range_samples(px, 5, grey, false, 40.0f, 0.0f);
  EXPECT_NEAR(fuzzy[2], 1.0f - 20.0f / 41.0f, 1e-4f);
  EXPECT_EQ(fuzzy[3], 0.0f);  // transparent
  // Several samples: the best match, never a sum.
  const std::vector<RangeSample> two{{0.5f, 0.5f, 0.5f + 20 * step, std::nullopt},
                                     {0.5f, 0.5f, 0.5f, std::nullopt}};
  const auto both = color_range_samples(px, 5, two, false, 40.0f, 0.0f);
  EXPECT_EQ(both[2], 1.0f);
  EXPECT_EQ(both[0], 1.0f);
  // Halfway between the two samples: each gives 1 − 10/41; a sum would give more.
  const auto middle = color_range_samples(std::vector<Rgbaf>{{0.5f, 0.5f, 0.5f + 10 * step, 1}}, 1,
                                          two, false, 40, 0);
  EXPECT_NEAR(middle[0], 1.0f - 10.0f / 41.0f, 1e-4f);
  EXPECT_TRUE(color_range_samples({}, 0, grey, false, 40, 0).empty());
  EXPECT_EQ(color_range_samples(px, 5, {}, false, 40, 0), std::vector<float>(5, 0.0f));
}

TEST(ColorRangeTest, LocalizedFalloff) {
  const std::vector<Rgbaf> row(201, Rgbaf{0.2f, 0.4f, 0.6f, 1.0f});
  const std::vector<RangeSample> at_zero{{0.2f, 0.4f, 0.6f, std::array<float, 2>{0.0f, 0.0f}}};
  const auto w = color_range_samples(row, 201, at_zero, true, 40.0f, 100.0f);
  EXPECT_FLOAT_EQ(w[50], 0.5f);
  EXPECT_EQ(w[100], 0.0f);
  EXPECT_EQ(w[150], 0.0f);
  const std::vector<RangeSample> no_point{{0.2f, 0.4f, 0.6f, std::nullopt}};
  EXPECT_EQ(color_range_samples(row, 201, no_point, true, 40.0f, 100.0f),
            std::vector<float>(201, 1.0f));
}

TEST(ColorRangeTest, HueAndToneBands) {
  const struct {
    Rgbaf px;
    float centre;
    float want;
  } hues[] = {{{1, 0, 0, 1}, 0, 1.0f},       {{1, 0, 0, 1}, 60, 0.0f},
              {{1, 0.5f, 0, 1}, 0, 0.5f},    {{1, 0.5f, 0, 1}, 60, 0.5f},
              {{0.5f, 0.5f, 0.5f, 1}, 0, 0}, {{0.6f, 0.4f, 0.4f, 1}, 0, 0.2f},
              {{1, 0, 0, 0}, 0, 0.0f},       {{0, 0, 1, 1}, 240, 1.0f},
              {{1, 0, 1, 1}, 300, 1.0f},     {{2, -1, 0, 1}, 0, 1.0f}};
  for (const auto& c : hues)
    EXPECT_NEAR(hue_range(std::vector<Rgbaf>{c.px}, c.centre)[0], c.want, 1e-6f)
        << c.px[0] << c.px[1] << c.px[2];
  // Grey pixels whose luminance is 65, 116 and 90.5 on the 0..255 scale.
  const auto grey = [](float l) { return Rgbaf{l / 255, l / 255, l / 255, 1}; };
  const auto shadows = tone_range(
      std::vector<Rgbaf>{grey(65), grey(116), grey(90.5f), grey(0), {0, 0, 0, 0}}, 0, 65, 51);
  EXPECT_NEAR(shadows[0], 1.0f, 1e-5f);
  EXPECT_NEAR(shadows[1], 0.0f, 1e-5f);
  EXPECT_NEAR(shadows[2], 0.5f, 1e-4f);
  EXPECT_EQ(shadows[3], 1.0f);
  EXPECT_EQ(shadows[4], 0.0f);
  const auto hard = tone_range(std::vector<Rgbaf>{grey(65.5f), grey(64)}, 0, 65, 0);
  EXPECT_EQ(hard[0], 0.0f);
  EXPECT_EQ(hard[1], 1.0f);
}

// ---- Distances ----

std::vector<std::uint8_t> random_mask(std::mt19937& rng, std::size_t n, unsigned one_in) {
  std::vector<std::uint8_t> m(n);
  for (auto& b : m) b = rng() % one_in == 0 ? 1 : 0;
  return m;
}

TEST(DistanceTest, EdtEqualsBruteForceAndOpenCv) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 12; ++trial) {
    const std::size_t w = 1 + rng() % 70, h = 1 + rng() % 70;
    const auto m = random_mask(rng, w * h, 1 + rng() % 200);
    const auto d = edt(m, w, h);
    ASSERT_EQ(d.size(), w * h);
    bool any = false;
    for (auto b : m) any = any || b;
    if (!any) continue;
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        double best = 1e300;
        for (std::size_t v = 0; v < h; ++v)
          for (std::size_t u = 0; u < w; ++u)
            if (m[v * w + u])
              best = std::min(best, std::hypot(double(u) - double(x), double(v) - double(y)));
        ASSERT_NEAR(d[y * w + x], best, 1e-4 * (1 + best)) << trial;
      }
    // OpenCV measures to the nearest zero pixel: unset pixels are its nonzero ones.
    cv::Mat src(static_cast<int>(h), static_cast<int>(w), CV_8UC1), dist;
    for (std::size_t i = 0; i < w * h; ++i) src.data[i] = m[i] ? 0 : 255;
    cv::distanceTransform(src, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        ASSERT_NEAR(d[y * w + x], dist.at<float>(static_cast<int>(y), static_cast<int>(x)), 1e-3f)
            << trial;
  }
}

// Exact distances to the nearest set pixel: for every row the nearest set column on either side,
// then the smallest dx² + dy² over the rows, in integers.
std::vector<double> exact_distances(const std::vector<std::uint8_t>& m, std::size_t w,
                                    std::size_t h) {
  constexpr std::int64_t kNone = std::int64_t{1} << 40;
  std::vector<std::int64_t> nearest(w * h, kNone);  // |dx| to the row's nearest set pixel
  for (std::size_t y = 0; y < h; ++y) {
    std::int64_t last = -kNone;
    for (std::size_t x = 0; x < w; ++x) {
      if (m[y * w + x]) last = std::int64_t(x);
      nearest[y * w + x] = std::int64_t(x) - last;
    }
    last = 2 * kNone;
    for (std::size_t x = w; x-- > 0;) {
      if (m[y * w + x]) last = std::int64_t(x);
      nearest[y * w + x] = std::min(nearest[y * w + x], last - std::int64_t(x));
    }
  }
  std::vector<double> out(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::int64_t best = std::numeric_limits<std::int64_t>::max();
      for (std::size_t v = 0; v < h; ++v) {
        const std::int64_t dx = nearest[v * w + x], dy = std::int64_t(v) - std::int64_t(y);
        if (dx < kNone) best = std::min(best, dx * dx + dy * dy);
      }
      out[y * w + x] = std::sqrt(double(best));
    }
  return out;
}

TEST(DistanceTest, LinesLongerThan4096MatchAnExactComputation) {
  // Past 4,096 pixels the squares of positions no longer fit in a float: two set pixels at rows
  // 4249 and 4250 of a column once gave the second one a distance of 1. Columns and rows of up
  // to 8,000 pixels, with pairs and runs of set pixels beyond 4,096.
  struct Case {
    const char* what;
    std::size_t w, h;
    std::vector<std::size_t> set;  // positions set; with none, one pixel in `one_in` at random
    unsigned one_in;
  };
  const Case cases[] = {
      {"column, rows 4249 and 4250", 1, 8000, {4249, 4250}, 0},
      {"row, columns 4249 and 4250", 8000, 1, {4249, 4250}, 0},
      {"row, far pairs", 8000, 1, {10, 5001, 5002, 7000, 7001, 7003, 7999}, 0},
      {"random column", 1, 8000, {}, 4},
      {"random rows", 6000, 3, {}, 5},
      {"random sparse rows", 7000, 2, {}, 60},
      {"random columns", 3, 6000, {}, 9},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> m(c.w * c.h, 0);
    for (std::size_t i : c.set) m[i] = 1;
    if (c.set.empty()) m = random_mask(rng, c.w * c.h, c.one_in);
    const auto exact = exact_distances(m, c.w, c.h);
    const auto d = edt(m, c.w, c.h);
    ASSERT_EQ(d.size(), exact.size()) << c.what;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
      if (m[i] && d[i] != 0.0f) ++wrong;
      if (std::abs(d[i] - exact[i]) > 1e-5 * std::max(1.0, exact[i])) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << c.what;
  }
}

TEST(ModifyTest, ExpandContractBorderPast4096MatchExactDistances) {
  // A soft strip 6,000 pixels long: selected pixels (at least 0.5) alone, in pairs and in runs,
  // among partial coverage below 0.5. Each result follows the modify formulas over
  // exact distances: expand max(v, clamp(r + 1 − d, 0, 1)), contract 1 − expand(1 − v), border
  // max(expand − contract, 0) at half the width.
  const std::size_t w = 6000, h = 2;
  std::mt19937 rng(4);
  std::vector<float> soft(w * h);
  for (float& v : soft) v = static_cast<float>(rng() % 450) / 1000.0f;
  for (std::size_t i = 0; i < soft.size(); i += 40 + rng() % 40) {
    const std::size_t run = 1 + rng() % 3;
    for (std::size_t k = i; k < std::min(i + run, soft.size()); ++k)
      soft[k] = 0.5f + static_cast<float>(rng() % 500) / 1000.0f;
  }
  const auto expanded_exactly = [&](const std::vector<float>& mask, float radius) {
    std::vector<std::uint8_t> set(mask.size());
    for (std::size_t i = 0; i < mask.size(); ++i) set[i] = mask[i] >= 0.5f ? 1 : 0;
    const auto d = exact_distances(set, w, h);
    std::vector<double> out(mask.size());
    for (std::size_t i = 0; i < mask.size(); ++i)
      out[i] = std::max(double(mask[i]), std::clamp(radius + 1.0 - d[i], 0.0, 1.0));
    return out;
  };
  std::vector<float> inverse(soft.size());
  for (std::size_t i = 0; i < soft.size(); ++i) inverse[i] = 1.0f - soft[i];
  const float r = 2.5f;
  const auto e = expanded_exactly(soft, r), ce = expanded_exactly(inverse, r);
  const auto eb = expanded_exactly(soft, r / 2), cb = expanded_exactly(inverse, r / 2);
  const auto got_e = expand(soft, w, h, r), got_c = contract(soft, w, h, r),
             got_b = border(soft, w, h, r);
  std::size_t wrong_e = 0, wrong_c = 0, wrong_b = 0;
  for (std::size_t i = 0; i < soft.size(); ++i) {
    wrong_e += std::abs(got_e[i] - e[i]) > 1e-4;
    wrong_c += std::abs(got_c[i] - (1.0 - ce[i])) > 1e-4;
    wrong_b += std::abs(got_b[i] - std::max(eb[i] - (1.0 - cb[i]), 0.0)) > 1e-4;
  }
  EXPECT_EQ(wrong_e, 0u);
  EXPECT_EQ(wrong_c, 0u);
  EXPECT_EQ(wrong_b, 0u);
}

TEST(ModifyTest, ExpandAndContractFarFromTheSelection) {
  // Rows and columns that hold no selected pixel, or nothing but selected pixels, far from the
  // edge and near it: every result follows the expand formula over exact distances.
  struct Case {
    const char* what;
    std::size_t w, h;
    std::vector<std::size_t> set;  // selected pixels; the rest 0.25
    float radius;
  };
  const std::vector<Case> cases = {
      {"one pixel in a corner", 40, 90, {0}, 3.0f},
      {"one pixel, radius 0.5", 40, 90, {41 * 20}, 0.5f},
      {"a full row among empty ones", 30, 60, {}, 2.25f},
      {"nothing selected", 17, 9, {}, 4.0f},
      {"a radius past the image", 12, 10, {5 * 12 + 6}, 30.0f},
  };
  for (const Case& c : cases) {
    std::vector<float> m(c.w * c.h, 0.25f);
    for (std::size_t i : c.set) m[i] = 1.0f;
    if (std::string_view(c.what) == "a full row among empty ones")
      for (std::size_t x = 0; x < c.w; ++x) m[40 * c.w + x] = 0.75f;
    std::vector<std::uint8_t> set(m.size()), unset(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) {
      set[i] = m[i] >= 0.5f ? 1 : 0;
      unset[i] = 1.0f - m[i] >= 0.5f ? 1 : 0;
    }
    const auto d = exact_distances(set, c.w, c.h), dc = exact_distances(unset, c.w, c.h);
    const auto e = expand(m, c.w, c.h, c.radius), k = contract(m, c.w, c.h, c.radius);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
      const double ramp = std::clamp(c.radius + 1.0 - d[i], 0.0, 1.0);
      const double ramp_c = std::clamp(c.radius + 1.0 - dc[i], 0.0, 1.0);
      wrong += std::abs(e[i] - std::max(double(m[i]), ramp)) > 1e-5;
      wrong += std::abs(k[i] - (1.0 - std::max(1.0 - m[i], ramp_c))) > 1e-5;
    }
    EXPECT_EQ(wrong, 0u) << c.what;
  }
}

TEST(DistanceTest, EdgeCases) {
  std::vector<std::uint8_t> one(9 * 7, 0);
  one[3 * 9 + 4] = 1;
  const auto d = edt(one, 9, 7);
  EXPECT_EQ(d[3 * 9 + 4], 0.0f);
  EXPECT_EQ(d[3 * 9 + 5], 1.0f);
  EXPECT_EQ(d[2 * 9 + 4], 1.0f);
  EXPECT_FLOAT_EQ(d[0], std::sqrt(16.0f + 9.0f));
  const auto none = edt(std::vector<std::uint8_t>(12, 0), 4, 3);
  for (float v : none) EXPECT_NEAR(v, 1e10f, 1e6f);
  EXPECT_TRUE(edt({}, 0, 5).empty());
  EXPECT_TRUE(edt({}, std::size_t{1} << 40, std::size_t{1} << 40).empty());
}

TEST(ModifyTest, ExpandContractBorder) {
  const std::size_t w = 11, h = 11;
  std::vector<float> dot(w * h, 0.0f);
  dot[5 * w + 5] = 1.0f;
  // Expand 2.5: 1 up to 2.5, 0.5 at distance 3, 0 beyond 3.5.
  const auto e = expand(dot, w, h, 2.5f);
  EXPECT_EQ(e[5 * w + 7], 1.0f);
  EXPECT_EQ(e[5 * w + 8], 0.5f);
  EXPECT_EQ(e[5 * w + 9], 0.0f);
  EXPECT_FLOAT_EQ(e[7 * w + 7], 3.5f - std::sqrt(8.0f));
  // Radius 0: values at or above 0.5 become 1, others keep their value; 0.5 counts as set.
  const std::vector<float> soft = {0.5f, 0.2f, 0.0f, 0.49f, 0.0f, 0.0f};
  EXPECT_EQ(expand(soft, 6, 1, 0.0f), (std::vector<float>{1.0f, 0.2f, 0.0f, 0.49f, 0.0f, 0.0f}));
  EXPECT_EQ(expand(std::vector<float>(20, 0.0f), 5, 4, 3.0f), std::vector<float>(20, 0.0f));
  // Contract of a full image stays full; border of a full image is empty.
  EXPECT_EQ(contract(std::vector<float>(20, 1.0f), 5, 4, 3.0f), std::vector<float>(20, 1.0f));
  EXPECT_EQ(border(std::vector<float>(20, 1.0f), 5, 4, 4.0f), std::vector<float>(20, 0.0f));
  // Contract never adds coverage, expand never removes it.
  std::mt19937 rng(2);
  std::vector<float> noise(w * h);
  for (float& v : noise) v = static_cast<float>(rng() % 1000) / 999.0f;
  const auto grown = expand(noise, w, h, 1.5f), shrunk = contract(noise, w, h, 1.5f);
  for (std::size_t i = 0; i < noise.size(); ++i) {
    EXPECT_GE(grown[i], noise[i]);
    EXPECT_LE(shrunk[i], noise[i] + 1e-6f);
  }
  // A square's border is a ring centred on its outline.
  const std::size_t n = 40;
  std::vector<float> sq(n * n, 0.0f);
  for (std::size_t y = 10; y < 30; ++y)
    for (std::size_t x = 10; x < 30; ++x) sq[y * n + x] = 1.0f;
  const auto ring = border(sq, n, n, 4.0f);
  EXPECT_EQ(ring[20 * n + 20], 0.0f);  // deep inside
  EXPECT_EQ(ring[20 * n + 2], 0.0f);   // far outside
  EXPECT_EQ(ring[20 * n + 10], 1.0f);  // on the outline
  EXPECT_EQ(ring[20 * n + 9], 1.0f);
  EXPECT_EQ(ring[20 * n + 11], 1.0f);
}

}  // namespace
}  // namespace selection_test
}  // namespace corvanthel_algo::selection
