// The render primitives' bounds, the spine, and the compositor against the coverage of each
// primitive worked out in double precision, across cell seams and negative cells.
#include "corvanthel_algo/render2.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::render2 {
namespace render2_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Prim capsule(float r0, float r1, float x0, float y0, float x1, float y1, std::array<float, 4> c0,
             std::array<float, 4> c1, float soft = 1, PrimBlend mode = PrimBlend::Over) {
  return {Prim::Capsule{r0, r1, x0, y0, x1, y1}, c0, c1, soft, mode};
}

Prim ellipse(float rx, float ry, float angle, float cx, float cy, std::array<float, 4> c0,
             std::array<float, 4> c1, float soft = 1, PrimBlend mode = PrimBlend::Over) {
  return {Prim::Ellipse{rx, ry, angle, cx, cy}, c0, c1, soft, mode};
}

// An RGBA float layer over `r`: a soft gradient, half transparent in its left part.
Surface layer(const Rect& r) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  std::vector<float> v;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      v.insert(v.end(), {0.2f + 0.001f * float(x - r.x0), 0.5f, 0.7f - 0.002f * float(y - r.y0),
                         x < r.x0 + 40 ? 0.5f : 1.0f});
  s.write_region(r, v);
  return s;
}

// The premultiplied accumulation of `prims` at the centre of pixel (x, y), in double precision.
std::array<double, 4> accumulate(const std::vector<Prim>& prims, std::int32_t x, std::int32_t y) {
  std::array<double, 4> a{};
  const double px = x + 0.5, py = y + 0.5;
  for (const Prim& p : prims) {
    const double s = std::max(double(p.soft), 1.0);
    double coverage = 0, t = 0;
    if (const auto* c = std::get_if<Prim::Capsule>(&p.shape)) {
      const double ex = c->x1 - c->x0, ey = c->y1 - c->y0, len2 = ex * ex + ey * ey;
      t = len2 > 1e-9 ? std::clamp(((px - c->x0) * ex + (py - c->y0) * ey) / len2, 0.0, 1.0) : 0.0;
      const double dist = std::hypot(c->x0 + t * ex - px, c->y0 + t * ey - py);
      const double r = c->r0 + (c->r1 - c->r0) * t;
      coverage =
          std::clamp(2 * r, 0.0, 1.0) * std::clamp((std::max(r, 0.5) - dist) / s + 0.5, 0.0, 1.0);
    } else {
      const auto& e = std::get<Prim::Ellipse>(p.shape);
      const double rx = std::max(e.rx, 0.05f), ry = std::max(e.ry, 0.05f);
      const double dx = px - e.cx, dy = py - e.cy;
      const double u = (dx * std::cos(e.angle) + dy * std::sin(e.angle)) / rx;
      const double v = (dy * std::cos(e.angle) - dx * std::sin(e.angle)) / ry;
      const double rho = std::hypot(u, v), m = std::min(rx, ry);
      coverage = std::min(2 * m, 1.0) * std::clamp((1 - rho) * m / s + 0.5, 0.0, 1.0);
      t = std::min(rho, 1.0);
    }
    if (coverage <= 0) continue;
    std::array<double, 4> col{};
    for (std::size_t k = 0; k < 4; ++k) col[k] = p.c0[k] + (double(p.c1[k]) - p.c0[k]) * t;
    const double w = std::clamp(coverage * col[3], 0.0, 1.0);
    if (w <= 0) continue;
    for (std::size_t k = 0; k < 4; ++k) {
      const double src = k < 3 ? col[k] * w : w;
      if (p.mode == PrimBlend::Over) a[k] = src + a[k] * (1 - w);
      if (p.mode == PrimBlend::Add) a[k] = k < 3 ? a[k] + src : a[k] + (1 - a[k]) * w;
      if (p.mode == PrimBlend::Max) a[k] = std::max(a[k], src);
    }
  }
  return a;
}

// The layer pixel `dst` (straight RGBA) with the accumulation laid over it by `mask`.
std::array<double, 4> laid_over(const std::array<double, 4>& a, const std::array<float, 4>& dst,
                                double mask) {
  const double k = std::clamp(a[3], 0.0, 1.0) * mask;
  if (k <= 0) return {dst[0], dst[1], dst[2], dst[3]};
  const double oa = k + (1 - k) * dst[3];
  std::array<double, 4> out{0, 0, 0, oa};
  for (std::size_t q = 0; q < 3; ++q)
    out[q] =
        (std::clamp(a[q] / std::max(a[3], 1e-6), 0.0, 1.0) * k + dst[q] * dst[3] * (1 - k)) / oa;
  return out;
}

// Every pixel of `target` in `after` against the double-precision coverage of `prims` laid over
// the same pixel of `before`, within `tolerance`.
void expect_laid_over(const std::vector<Prim>& prims, const Rect& target,
                      const std::vector<float>& before, const std::vector<float>& after,
                      double tolerance) {
  std::size_t at = 0;
  for (std::int32_t y = target.y0; y < target.y1; ++y)
    for (std::int32_t x = target.x0; x < target.x1; ++x, at += 4) {
      const std::array<float, 4> dst{before[at], before[at + 1], before[at + 2], before[at + 3]};
      const auto want = laid_over(accumulate(prims, x, y), dst, 1.0);
      for (std::size_t k = 0; k < 4; ++k)
        ASSERT_NEAR(after[at + k], want[k], tolerance) << x << ", " << y << " channel " << k;
    }
}

// Capsules and ellipses across the seams of 128-pixel cells and into negative cells, with
// gradients, softness and the three blends among themselves, laid over a layer with alpha:
// every pixel of the target against the double-precision coverage.
TEST(CompositeTest, AgainstExactCoverageAcrossCellSeams) {
  const Rect target{-150, -40, 290, 170};
  const std::vector<Prim> prims{
      capsule(9, 3, -30, 20, 150, 140, {1, 0, 0, 1}, {0, 0, 1, 0.6f}, 2.5f),
      ellipse(40, 12, 0.7f, 127.5f, 128, {0.2f, 1, 0.3f, 0.9f}, {0.1f, 0.2f, 0.9f, 0.3f}, 3),
      capsule(0.2f, 0.2f, -140, -30, -10, 60, {1, 1, 1, 1}, {1, 1, 1, 1}),
      ellipse(30, 30, 0, 250, 60, {0.9f, 0.5f, 0.1f, 0.8f}, {0.9f, 0.5f, 0.1f, 0.8f}, 8,
              PrimBlend::Add),
      ellipse(20, 35, -0.4f, 240, 80, {0.1f, 0.4f, 0.9f, 0.7f}, {0.5f, 0.4f, 0.9f, 0.2f}, 1,
              PrimBlend::Add),
      capsule(14, 14, 60, -60, 60, -60, {0.3f, 0.3f, 0.3f, 1}, {0.3f, 0.3f, 0.3f, 1}, 1,
              PrimBlend::Max),
      capsule(6, 12, 40, -20, 90, 10, {0.9f, 0.9f, 0, 1}, {0, 0.9f, 0.9f, 1}, 1, PrimBlend::Max),
  };
  Surface s = layer(target);
  const std::vector<float> before = s.read_region(target);
  const Rect got = composite(s, prims, target, nullptr);
  Rect want_bounds{0, 0, 0, 0};
  for (const Prim& p : prims) {
    const Rect b = p.bounds().intersect(target);
    if (!b.is_empty()) want_bounds = want_bounds.is_empty() ? b : want_bounds.union_(b);
  }
  EXPECT_EQ(got, want_bounds);
  const std::vector<float> after = s.read_region(target);
  expect_laid_over(prims, target, before, after, 2e-5);
}

// Opaque primitives, flat capsules that taper (thinning and thickening, steeply and gently, short,
// upright, level and soft) and graded ones, laid over other primitives, which they hide in part,
// and over a colour that is not a number, which stays under them; a graded primitive whose end
// is not opaque hides nothing: every pixel of a float layer against the double-precision
// coverage, and an 8-bit layer, its tiles its own or shared, takes the float layer's result.
TEST(CompositeTest, OpaquePrimitivesAndWhatTheyCover) {
  const Rect target{-60, -50, 330, 280};
  std::vector<Prim> prims{
      ellipse(110, 70, 0.3f, 120, 110, {0.9f, 0.2f, 0.1f, 0.8f}, {0.1f, 0.3f, 0.9f, 0.3f}, 2),
      capsule(30, 30, -40, 200, 300, 40, {0.2f, 0.7f, 0.3f, 1}, {0.2f, 0.7f, 0.3f, 1}),
      capsule(60, 20, 20, 230, 120, 10, {0.6f, 0.4f, 0.2f, 1}, {0.6f, 0.4f, 0.2f, 1}),
      capsule(8, 45, 150, 240, 260, 120, {0.3f, 0.3f, 0.8f, 1}, {0.3f, 0.3f, 0.8f, 1}, 3),
      capsule(40, 35, 200, -40, 200, 90, {1, 1, 0.9f, 1}, {1, 1, 0.9f, 1}),
      capsule(25, 24, -50, 60, 140, 60, {0.1f, 0.1f, 0.1f, 1.5f}, {0.1f, 0.1f, 0.1f, 1.5f}),
      capsule(50, 10, 90, 150, 97, 143, {0.8f, 0.1f, 0.6f, 1}, {0.8f, 0.1f, 0.6f, 1}),
      capsule(12, 1, 240, 200, 320, 270, {0.5f, 0.9f, 0.9f, 1}, {0.5f, 0.9f, 0.9f, 1}, 1.5f),
      ellipse(70, 45, 0.5f, 150, 100, {0.9f, 0.8f, 0.1f, 1}, {0.1f, 0.5f, 0.9f, 1}),
      capsule(20, 35, 0, 0, 120, 80, {0.2f, 0.9f, 0.4f, 1}, {0.9f, 0.2f, 0.4f, 1.2f}, 2),
      ellipse(40, 30, -0.3f, 60, 150, {0.3f, 0.2f, 0.7f, 1}, {0.8f, 0.8f, 0.2f, 0.5f}),
      ellipse(25, 50, 1.2f, 180, 160, {0.7f, 0.3f, 0.3f, 1}, {0.2f, 0.2f, 0.6f, 1}),
  };
  for (const bool nan : {false, true}) {
    SCOPED_TRACE(nan ? "under a colour that is not a number" : "");
    if (nan)
      prims.insert(prims.begin() + 1, capsule(15, 15, 60, 120, 190, 130, {kNaN, 0.4f, 0.4f, 1},
                                              {kNaN, 0.4f, 0.4f, 1}));
    Surface s = layer(target);
    const std::vector<float> before = s.read_region(target);
    (void)composite(s, prims, target, nullptr);
    const std::vector<float> after = s.read_region(target);
    std::size_t at = 0, unknown = 0;
    for (std::int32_t y = target.y0; y < target.y1; ++y)
      for (std::int32_t x = target.x0; x < target.x1; ++x, at += 4) {
        const std::array<float, 4> dst{before[at], before[at + 1], before[at + 2], before[at + 3]};
        const auto want = laid_over(accumulate(prims, x, y), dst, 1.0);
        for (std::size_t k = 0; k < 4; ++k) {
          if (std::isnan(want[k])) {
            ++unknown;
            ASSERT_TRUE(std::isnan(after[at + k])) << x << ", " << y << " channel " << k;
          } else {
            ASSERT_NEAR(after[at + k], want[k], 2e-5) << x << ", " << y << " channel " << k;
          }
        }
      }
    EXPECT_EQ(unknown > 0, nan);
    const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
    Surface owned = layer(target).convert(rgba8);  // tiles held by this surface alone
    Surface shared = layer(target).convert(rgba8);
    const Surface keeper = shared;  // holds every tile of `shared` too
    const std::vector<std::uint8_t> kept = keeper.to_interleaved(target);
    Surface values = owned.convert(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
    (void)composite(values, prims, target, nullptr);
    const std::vector<std::uint8_t> want = values.convert(rgba8).to_interleaved(target);
    for (Surface* bytes : {&owned, &shared}) {
      (void)composite(*bytes, prims, target, nullptr);
      EXPECT_EQ(bytes->to_interleaved(target), want);
    }
    EXPECT_EQ(keeper.to_interleaved(target), kept);
  }
}

// More primitives in one cell than the compositor plans at once (1,100 small ones, opaque flat
// capsules among gradient ellipses and larger-of blends): every pixel of a float layer against
// the double-precision coverage, and an 8-bit layer takes the float layer's result.
TEST(CompositeTest, ManyPrimitivesInOneCell) {
  const Rect target{10, 5, 58, 45};
  std::uint32_t seed = 7;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);
  };
  std::vector<Prim> prims;
  for (int i = 0; i < 1100; ++i) {
    const float x = 8 + 52 * next(), y = 3 + 44 * next();
    const std::array<float, 4> c{next(), next(), next(), 1};
    if (i % 3 == 0)
      prims.push_back(capsule(1 + 5 * next(), 1 + 5 * next(), x, y, x + 12 * next() - 6,
                              y + 12 * next() - 6, c, c));
    else
      prims.push_back(ellipse(1 + 4 * next(), 1 + 4 * next(), 3 * next(), x, y, c,
                              {next(), next(), next(), next()}, 1 + next(),
                              i % 7 == 0 ? PrimBlend::Max : PrimBlend::Over));
  }
  Surface s = layer(target);
  const std::vector<float> before = s.read_region(target);
  (void)composite(s, prims, target, nullptr);
  const std::vector<float> after = s.read_region(target);
  expect_laid_over(prims, target, before, after, 1e-4);
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  Surface bytes = layer(target).convert(rgba8);
  Surface values = bytes.convert(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  (void)composite(values, prims, target, nullptr);
  (void)composite(bytes, prims, target, nullptr);
  EXPECT_EQ(bytes.to_interleaved(target), values.convert(rgba8).to_interleaved(target));
}

// A mask of 0 keeps pixels and 0.5 halves an opaque primitive; a layer without alpha keeps alpha
// 1 and blends the colour; an empty list, a list wholly outside the target and a primitive of
// NaN geometry write nothing and return {0, 0, 0, 0}.
TEST(CompositeTest, MasksOpaqueLayersAndNothingToDraw) {
  const Rect r{0, 0, 60, 40};
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  std::vector<float> m;
  for (std::int32_t y = 0; y < 40; ++y)
    for (std::int32_t x = 0; x < 60; ++x) m.push_back(x < 30 ? 0.0f : 0.5f);
  mask.write_region(r, m);
  const Prim big = capsule(100, 100, 30, 20, 30, 20, {1, 0, 0, 1}, {1, 0, 0, 1});
  Surface clear(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  EXPECT_EQ(composite(clear, std::vector<Prim>{big}, r, &mask), r);
  const auto px = clear.read_region(r);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const bool masked = (i / 4) % 60 < 30;
    EXPECT_EQ(px[i + 3], masked ? 0.0f : 0.5f) << i / 4;
    EXPECT_EQ(px[i], masked ? 0.0f : 1.0f) << i / 4;
  }
  Surface opaque(PixelFormat{ColorMode::Rgb, SampleType::F32, false});
  opaque.write_region(r, std::vector<float>(60 * 40 * 3, 0.25f));
  const Prim half = capsule(100, 100, 30, 20, 30, 20, {1, 1, 1, 0.5f}, {1, 1, 1, 0.5f});
  (void)composite(opaque, std::vector<Prim>{half}, r, nullptr);
  for (const float v : opaque.read_region(r)) ASSERT_FLOAT_EQ(v, 0.625f);
  const Surface untouched = layer(r);
  const std::vector<Prim> nothing[] = {
      {},
      {capsule(3, 3, 100, 100, 120, 100, {1, 1, 1, 1}, {1, 1, 1, 1})},
      {capsule(3, 3, kNaN, 10, 20, 10, {1, 1, 1, 1}, {1, 1, 1, 1}),
       ellipse(5, 5, 0, 10, std::numeric_limits<float>::infinity(), {1, 1, 1, 1}, {1, 1, 1, 1})},
  };
  for (const auto& list : nothing) {
    Surface s = untouched;
    EXPECT_EQ(composite(s, list, r, nullptr), (Rect{0, 0, 0, 0})) << list.size();
    EXPECT_EQ(s.read_region(r), untouched.read_region(r));
  }
  EXPECT_EQ(capsule(3, 3, kNaN, 10, 20, 10, {}, {}).bounds(), (Rect{0, 0, 0, 0}));
}

// A primitive whose colour is not a number changes no pixel it leaves uncovered, even where its
// rows' spans reach them, flat or graded, over a ring of pixels an opaque primitive laid first.
TEST(CompositeTest, AColourThatIsNotANumberStaysOffThePixelsItDoesNotCover) {
  const Rect r{0, 0, 120, 90};
  const Prim under = ellipse(50, 36, 0.2f, 60, 45, {0.2f, 0.6f, 0.9f, 1}, {0.2f, 0.6f, 0.9f, 1});
  const struct {
    const char* name;
    Prim prim;
    float reach;  // how far from the segment it can cover: r + softness / 2
  } cases[] = {
      {"flat", capsule(8, 8, 20, 30, 100, 55, {kNaN, 0.5f, 0.5f, 1}, {kNaN, 0.5f, 0.5f, 1}), 8.5f},
      {"graded", capsule(6, 6, 15, 70, 95, 20, {0.5f, kNaN, 0.5f, 1}, {0.5f, 0.5f, kNaN, 0.6f}, 3),
       7.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Surface want(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
    (void)composite(want, std::vector<Prim>{under}, r, nullptr);
    Surface got(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
    (void)composite(got, std::vector<Prim>{under, c.prim}, r, nullptr);
    const auto& seg = std::get<Prim::Capsule>(c.prim.shape);
    const std::vector<float> a = want.read_region(r), b = got.read_region(r);
    std::size_t checked = 0;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const double ex = seg.x1 - seg.x0, ey = seg.y1 - seg.y0;
        const double t = std::clamp(
            ((x + 0.5 - seg.x0) * ex + (y + 0.5 - seg.y0) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
        if (std::hypot(seg.x0 + t * ex - (x + 0.5), seg.y0 + t * ey - (y + 0.5)) < c.reach + 0.01)
          continue;
        const std::size_t at = (std::size_t(y) * 120 + std::size_t(x)) * 4;
        ++checked;
        for (std::size_t k = 0; k < 4; ++k)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(b[at + k]),
                    std::bit_cast<std::uint32_t>(a[at + k]))
              << x << ", " << y << " channel " << k;
      }
    EXPECT_GT(checked, 5000u);
  }
}

// An 8-bit layer takes what the same layer decoded to working values takes, encoded: straight
// RGBA (whose working values are the colour itself), colour without alpha and grey, through a
// mask and without, with primitives of every blend across cell seams and past the layer's edge.
TEST(CompositeTest, EightBitLayersTakeTheirWorkingValuesResult) {
  const Rect r{-20, -10, 300, 150};
  const std::vector<Prim> prims = {
      ellipse(90, 40, 0.4f, 120, 60, {0.9f, 0.2f, 0.1f, 0.8f}, {0.1f, 0.3f, 0.9f, 0.3f}, 2),
      capsule(6, 14, -30, 20, 260, 130, {0.2f, 1, 0.4f, 0.6f}, {1, 1, 0, 0.9f}, 1, PrimBlend::Add),
      capsule(20, 3, 140, -15, 150, 140, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}, 4,
              PrimBlend::Max),
      ellipse(12, 30, 1.1f, 270, 100, {0, 0, 1, 0.45f}, {0, 0, 1, 0.45f}),
      // A colour that is not a number stores as 0.
      capsule(5, 5, 40, 120, 90, 125, {kNaN, 0.5f, 0.5f, 0.7f}, {kNaN, 0.5f, 0.5f, 0.7f}),
  };
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  std::vector<float> m;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) m.push_back(float((x * 3 + y) % 7) / 6.0f);
  mask.write_region(r, m);
  const PixelFormat formats[] = {{ColorMode::Rgb, SampleType::U8, true},
                                 {ColorMode::Rgb, SampleType::U8, false},
                                 {ColorMode::Grayscale, SampleType::U8, true}};
  for (const PixelFormat& format : formats) {
    for (const Surface* through : std::array<const Surface*, 2>{nullptr, &mask}) {
      SCOPED_TRACE(::testing::Message() << format.samples_per_pixel() << (through ? " mask" : ""));
      Surface bytes = layer(r).convert(format);
      const PixelFormat working{format.mode, SampleType::F32, format.alpha};
      Surface values = bytes.convert(working);
      EXPECT_EQ(composite(bytes, prims, r, through), composite(values, prims, r, through));
      EXPECT_EQ(bytes.to_interleaved(r), values.convert(format).to_interleaved(r));
    }
  }
}

// An 8-bit layer is drawn the same whether its tiles are its own, shared with a copy (which keeps
// its pixels) or absent under a default pixel that is not zero; pixels outside the target
// rectangle keep their bytes in every case.
TEST(CompositeTest, EightBitTilesOwnedSharedOrAbsentTakeTheSamePixels) {
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  const Rect r{-70, 30, 400, 290};
  const Rect around{-300, -20, 600, 520};
  const std::vector<Prim> prims = {
      ellipse(120, 50, 0.3f, 160, 150, {0.9f, 0.2f, 0.1f, 0.8f}, {0.1f, 0.3f, 0.9f, 0.3f}, 2),
      capsule(9, 4, -90, 20, 420, 300, {0.2f, 1, 0.4f, 0.6f}, {1, 1, 0, 0.9f}, 1, PrimBlend::Add),
  };
  const std::vector<float> grey{0.4f, 0.5f, 0.6f, 0.7f};
  // The expected pixels: the layer written out whole as working values and drawn there.
  Surface present = Surface::with_default(rgba8, grey);
  present.fill_rect(around, grey);
  Surface values = present.convert(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  (void)composite(values, prims, r, nullptr);
  const std::vector<std::uint8_t> want = values.convert(rgba8).to_interleaved(around);

  Surface owned = present.convert(rgba8);  // tiles held by this surface alone
  Surface shared = present;
  const Surface keeper = shared;  // holds every tile of `shared` too
  Surface absent = Surface::with_default(rgba8, grey);
  for (Surface* s : {&owned, &shared, &absent}) {
    EXPECT_EQ(composite(*s, prims, r, nullptr), r);
    EXPECT_EQ(s->to_interleaved(around), want);
  }
  EXPECT_EQ(keeper.to_interleaved(around), present.to_interleaved(around));
}

// A softness far beyond the target spreads a primitive over all of it at half coverage (the
// rows' spans reach past the cell on both sides).
TEST(CompositeTest, HugeSoftnessCoversTheTargetByHalf) {
  const Rect r{-5, -5, 15, 12};
  for (const Prim& p : {capsule(3, 3, 2, 2, 8, 6, {1, 1, 1, 1}, {1, 1, 1, 1}, 3e38f),
                        ellipse(4, 2, 0.3f, 5, 5, {1, 1, 1, 1}, {1, 1, 1, 1}, 1e30f)}) {
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
    EXPECT_EQ(composite(s, std::vector<Prim>{p}, r, nullptr), r);
    const auto px = s.read_region(r);
    for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_NEAR(px[i], 0.5f, 1e-6) << i / 4;
  }
}

// Bounds: padding by the softness (at least 1) and one more pixel, turned ellipses, outward
// rounding, and the ±1e8 clamp.
TEST(CompositeTest, PrimitiveBounds) {
  struct Case {
    Prim prim;
    Rect want;
  };
  const Case cases[] = {
      {capsule(2, 5, 10.5f, 20, 0, 30.2f, {}, {}), {-7, 13, 18, 38}},
      {capsule(2, 5, 10.5f, 20, 0, 30.2f, {}, {}, 3.5f), {-10, 10, 20, 40}},
      {ellipse(10, 4, 0, 50, 50, {}, {}), {38, 44, 62, 56}},
      {ellipse(10, 4, float(M_PI / 2), 50, 50, {}, {}, 0.2f), {44, 38, 56, 62}},
      {capsule(1, 1, -3e9f, 0, 3e9f, 0, {}, {}), {-100000000, -3, 100000000, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.prim.bounds(), c.want) << c.want.x0;
}

// The spine's positions and tangents along its arc length, clamped at both ends.
TEST(SpineTest, PositionsAlongTheArc) {
  const Spine none(std::vector<std::array<float, 2>>{});
  EXPECT_EQ(none.at(5).at, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(none.at(5).tangent, (std::array<float, 2>{1, 0}));
  const Spine one({{3, 4}});
  EXPECT_EQ(one.at(-2).at, (std::array<float, 2>{3, 4}));
  EXPECT_EQ(one.at(9).tangent, (std::array<float, 2>{0, -1}));
  const Spine path({{0, 0}, {30, 40}, {30, 40}, {30, 10}});
  EXPECT_EQ(path.lengths, (std::vector<float>{0, 50, 50, 80}));
  struct Case {
    float s;
    std::array<float, 2> at, tangent;
  };
  const Case cases[] = {
      {-5, {0, 0}, {0.6f, 0.8f}}, {25, {15, 20}, {0.6f, 0.8f}}, {50, {30, 40}, {0, -1}},
      {65, {30, 25}, {0, -1}},    {200, {30, 10}, {0, -1}},
  };
  for (const Case& c : cases) {
    const auto p = path.at(c.s);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_FLOAT_EQ(p.at[k], c.at[k]) << c.s;
      EXPECT_FLOAT_EQ(p.tangent[k], c.tangent[k]) << c.s;
    }
  }
}

}  // namespace
}  // namespace render2_test
}  // namespace corvanthel_algo::render2
