// The stroke renderer: coverage accumulation, compositing rules, live strokes and previews.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "corvanthel_paint/render.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_paint::render {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_color::blend::BlendMode;

constexpr PixelFormat kRgba{ColorMode::Rgb, SampleType::F32, true};
constexpr PixelFormat kRgb{ColorMode::Rgb, SampleType::F32, false};

StrokePoint pt(double x, double y, double time = 0) {
  StrokePoint p;
  p.x = x;
  p.y = y;
  p.time = time;
  return p;
}

Surface filled(const PixelFormat& f, const Rect& r, std::vector<float> pixel) {
  Surface s(f);
  s.fill_rect(r, pixel);
  return s;
}

std::vector<float> pixel(const Surface& s, std::int32_t x, std::int32_t y) {
  std::vector<float> v(s.format().samples_per_pixel());
  s.read_pixel(x, y, v);
  return v;
}

// Normal paint over an 8-bit RGB layer with alpha takes a loop of its own; a mask that lets every
// pixel change takes the general one, and the layer's bytes come out the same: over transparent,
// translucent and opaque pixels, hard and soft tips, a translucent colour, with alpha locked and
// not, over more than one tile of coverage.
TEST(StrokeTest, PlainRgbStrokeMatchesTheGeneralLoop) {
  constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
  const Rect area{0, 0, 150, 90};
  Surface base(kRgba8);
  for (std::int32_t y = 0; y < area.y1; ++y)
    for (std::int32_t x = 0; x < area.x1; ++x) {
      const float v[4] = {float(x % 7) / 6, float(y % 5) / 4, 0.3f,
                          x < 40   ? 0.0f
                          : x < 90 ? float(y) / 89
                                   : 1.0f};
      base.write_pixel(x, y, v);
    }
  Surface all(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  all.fill_rect(area, std::vector<float>{1.0f});
  const std::vector<StrokePoint> points{pt(5.3, 10.7), pt(140.2, 80.9), pt(20.5, 70.25)};
  for (const float hardness : {1.0f, 0.4f})
    for (const bool lock_alpha : {false, true}) {
      BrushSettings b;
      b.size = 25;
      b.hardness = hardness;
      b.flow = 0.7f;
      b.opacity = 0.8f;
      b.color = {0.9f, 0.35f, 0.1f, 0.85f};
      Surface plain = base, masked = base;
      render_stroke(plain, b, points, nullptr, lock_alpha, 1.0f);
      render_stroke(masked, b, points, &all, lock_alpha, 1.0f);
      EXPECT_EQ(plain.to_interleaved(area), masked.to_interleaved(area))
          << "hardness " << hardness << (lock_alpha ? " alpha locked" : "");
      EXPECT_NE(plain.to_interleaved(area), base.to_interleaved(area));
    }
}

TEST(StrokeTest, OneHardDab) {
  BrushSettings b;
  StrokeRenderer r(b, kRgba, 1.0f);
  r.push(std::vector{pt(20.5, 20.5)});
  r.finish();
  r.raster_pending();
  EXPECT_EQ(r.dab_count(), 1u);
  const CoverageMap& m = r.coverage();
  EXPECT_EQ(m.at(20, 20), 1.0f);
  EXPECT_EQ(m.at(28, 20), 1.0f);        // ρ = 8 < S − 0.5
  EXPECT_FLOAT_EQ(m.at(29, 20), 1.0f);  // ρ = 9
  EXPECT_FLOAT_EQ(m.at(30, 20), 0.5f);  // ρ = 10: the anti-aliased rim
  EXPECT_EQ(m.at(31, 20), 0.0f);
}

TEST(StrokeTest, FlowAndOpacityBuildUp) {
  // k dabs of flow f over a covered pixel close the gap to 1 by the fraction f each.
  for (float f : {0.5f, 0.2f, 0.07f}) {
    CoverageMap m;
    const Rect r{0, 0, 1, 1};
    const float c[] = {f};
    for (int k = 1; k <= 12; ++k) {
      m.accumulate(r, c, false, {}, 1.0f);
      EXPECT_NEAR(m.at(0, 0), 1.0 - std::pow(1.0 - f, k), 1e-5) << f << " " << k;
    }
  }
  // Opacity 0.4 is a ceiling however many dabs overlap; by maximum the highest dab wins.
  CoverageMap capped;
  const float one[] = {1.0f};
  for (int k = 0; k < 5; ++k) capped.accumulate(Rect{0, 0, 1, 1}, one, false, {}, 0.4f);
  EXPECT_FLOAT_EQ(capped.at(0, 0), 0.4f);
  CoverageMap wet;
  const float vals[] = {0.3f, 0.7f, 0.5f};
  for (float v : vals)
    wet.accumulate(Rect{0, 0, 1, 1}, std::span<const float>(&v, 1), true, {}, 1.0f);
  EXPECT_FLOAT_EQ(wet.at(0, 0), 0.7f);
  // An all-zero rectangle grows the bounds but makes no tile.
  CoverageMap empty;
  const float zeros[4] = {};
  empty.accumulate(Rect{100, 100, 102, 102}, zeros, false, {}, 1.0f);
  EXPECT_TRUE(empty.tiles.empty());
  EXPECT_EQ(empty.bounds, (Rect{100, 100, 102, 102}));
}

TEST(StrokeTest, CompositeRules) {
  const Rect area{0, 0, 40, 40};
  // Black at opacity 0.5 with coverage 1 over opaque white: middle grey, alpha 1.
  BrushSettings b;
  b.opacity = 0.5f;
  b.size = 10;
  Surface white = filled(kRgba, area, {1, 1, 1, 1});
  render_stroke(white, b, std::vector{pt(20, 20)}, nullptr, false, 1.0f);
  EXPECT_EQ(pixel(white, 20, 20), (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
  EXPECT_EQ(pixel(white, 2, 2), (std::vector<float>{1, 1, 1, 1}));

  // Erasing: without alpha or with alpha locked nothing changes; otherwise alpha falls.
  BrushSettings e;
  e.erase = true;
  e.size = 10;
  Surface opaque = filled(kRgb, area, {0.2f, 0.4f, 0.6f});
  const Surface before = opaque;
  render_stroke(opaque, e, std::vector{pt(20, 20)}, nullptr, false, 1.0f);
  EXPECT_EQ(opaque.read_region(area), before.read_region(area));
  Surface locked = filled(kRgba, area, {0.2f, 0.4f, 0.6f, 1});
  const Surface locked_before = locked;
  render_stroke(locked, e, std::vector{pt(20, 20)}, nullptr, true, 1.0f);
  EXPECT_EQ(locked.read_region(area), locked_before.read_region(area));
  render_stroke(locked, e, std::vector{pt(20, 20)}, nullptr, false, 1.0f);
  EXPECT_EQ(pixel(locked, 20, 20)[3], 0.0f);

  // Lock alpha: transparent pixels stay transparent, painted ones keep their alpha.
  Surface half(kRgba);
  half.fill_rect(Rect{0, 0, 20, 40}, std::vector<float>{1, 1, 1, 0.5f});
  BrushSettings red;
  red.color = {1, 0, 0, 1};
  red.size = 20;
  render_stroke(half, red, std::vector{pt(20, 20)}, nullptr, true, 1.0f);
  EXPECT_EQ(pixel(half, 15, 20), (std::vector<float>{1, 0, 0, 0.5f}));
  EXPECT_EQ(pixel(half, 25, 20), (std::vector<float>{0, 0, 0, 0}));

  // A mask limits the paint to its first value.
  Surface mask = filled(PixelFormat{ColorMode::Grayscale, SampleType::F32, false},
                        Rect{0, 0, 20, 40}, {0.25f});
  Surface masked = filled(kRgb, area, {1, 1, 1});
  BrushSettings black;
  black.size = 20;
  render_stroke(masked, black, std::vector{pt(20, 20)}, &mask, false, 1.0f);
  EXPECT_EQ(pixel(masked, 15, 20), (std::vector<float>{0.75f, 0.75f, 0.75f}));
  EXPECT_EQ(pixel(masked, 25, 20), (std::vector<float>{1, 1, 1}));
}

TEST(StrokeTest, Dissolve) {
  const Rect area{0, 0, 128, 128};
  BrushSettings b;
  b.mode = BlendMode::Dissolve;
  b.size = 400;  // one dab covering the whole area
  b.opacity = 0.3f;
  b.seed = 11;
  const auto run = [&](std::uint64_t seed) {
    b.seed = seed;
    Surface s = filled(kRgb, area, {1, 1, 1});
    render_stroke(s, b, std::vector{pt(64, 64)}, nullptr, false, 1.0f);
    return s.read_region(area);
  };
  const std::vector<float> once = run(11);
  std::size_t painted = 0;
  for (std::size_t i = 0; i < once.size(); i += 3) {
    EXPECT_TRUE(once[i] == 0.0f || once[i] == 1.0f);
    painted += once[i] == 0.0f;
  }
  const double n = 128.0 * 128.0;
  const double sigma = std::sqrt(n * 0.3 * 0.7);
  EXPECT_NEAR(static_cast<double>(painted), n * 0.3, 4 * sigma);
  EXPECT_EQ(run(11), once);
  EXPECT_NE(run(12), once);
}

TEST(StrokeTest, LiveStrokeAndPreview) {
  const Rect area{0, 0, 200, 100};
  const Surface base = filled(kRgba, area, {1, 1, 1, 1});
  Surface target = base;
  BrushSettings b;
  StrokeRenderer r(b, kRgba, 1.0f);
  // The first point only arms the walk: its dab is still pending, and the preview holds it.
  r.push(std::vector{pt(20, 50)});
  EXPECT_EQ(r.dab_count(), 0u);
  std::optional<StrokeRenderer> tail = r.tail_preview();
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->dab_count(), 1u);
  EXPECT_EQ(r.dab_count(), 0u) << "the preview leaves its source alone";

  r.push(std::vector{pt(60, 50)});
  EXPECT_FALSE(r.composite(base, target, nullptr, false, false).is_empty());
  EXPECT_TRUE(r.composite(base, target, nullptr, false, false).is_empty())
      << "nothing new, nothing written";
  const Rect dirty{30, 40, 40, 60};
  r.mark_dirty(dirty);
  EXPECT_FALSE(r.composite(base, target, nullptr, false, false).is_empty());

  r.finish();
  r.raster_pending();
  EXPECT_FALSE(r.tail_preview()) << "after the end there is nothing to preview";

  // Composited live, the stroke equals the same stroke rendered whole.
  Surface whole = base;
  render_stroke(whole, b, std::vector{pt(20, 50), pt(60, 50)}, nullptr, false, 1.0f);
  r.composite(base, target, nullptr, false, true);
  EXPECT_EQ(target.read_region(area), whole.read_region(area));
  EXPECT_EQ(render_stroke(target, b, {}, nullptr, false, 1.0f), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(target.read_region(area), whole.read_region(area));
}

TEST(StrokeTest, UnionOfTwoStrokes) {
  const Rect area{0, 0, 100, 60};
  const Surface base = filled(kRgb, area, {1, 1, 1});
  BrushSettings b;
  b.opacity = 0.5f;
  StrokeRenderer left(b, kRgb, 1.0f), right(b, kRgb, 1.0f);
  left.push(std::vector{pt(20, 30), pt(60, 30)});
  right.push(std::vector{pt(40, 30), pt(80, 30)});
  Surface out = base;
  EXPECT_FALSE(left.composite_union(right, base, out, nullptr, false).is_empty());
  // Where both strokes lie, the higher coverage counts once: no double darkening.
  EXPECT_EQ(pixel(out, 50, 30), (std::vector<float>{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(pixel(out, 25, 30), (std::vector<float>{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(pixel(out, 75, 30), (std::vector<float>{0.5f, 0.5f, 0.5f}));
}

TEST(StrokeTest, DualBrushMasks) {
  BrushSettings b;
  b.size = 30;
  b.dual_brush.enabled = true;
  b.dual_brush.size = 4;
  b.dual_brush.scatter = 0;
  StrokeRenderer r(b, std::nullopt, 1.0f);
  r.push(std::vector{pt(50, 50)});
  r.finish();
  r.raster_pending();
  const auto [rect, cov] = r.dense_coverage();
  const auto at = [&](std::int32_t x, std::int32_t y) {
    return cov[static_cast<std::size_t>((y - rect.y0) * rect.width() + (x - rect.x0))];
  };
  EXPECT_EQ(at(50, 50), 1.0f);
  EXPECT_EQ(at(60, 50), 0.0f) << "no dual coverage: multiply removes the pixel";
  EXPECT_EQ(r.coverage().at(60, 50), 1.0f);
}

TEST(StrokeTest, ColourPlane) {
  // Per-tip colours are kept per pixel: each dab's own colour shows where it alone lies.
  BrushSettings b;
  b.size = 10;
  b.spacing = 4;  // dabs 40 px apart
  b.pressure_size = false;
  b.color = {1, 0, 0, 1};
  b.background = {0, 0, 1, 1};
  b.color_dynamics.enabled = true;
  b.color_dynamics.fg_bg.control = brush::Control::PenPressure;
  const Rect area{0, 0, 100, 40};
  Surface s = filled(kRgb, area, {1, 1, 1});
  std::vector<StrokePoint> pts{pt(10, 20), pt(50, 20)};
  pts[0].pressure = 1.0f;  // all foreground
  pts[1].pressure = 0.0f;  // all background
  render_stroke(s, b, pts, nullptr, false, 1.0f);
  EXPECT_EQ(pixel(s, 10, 20), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(pixel(s, 50, 20), (std::vector<float>{0, 0, 1}));
}

// Drawing only the dabs that meet an area (the canvas) leaves every pixel of it as drawing the
// whole stroke does, and the dabs drawn are exactly the whole stroke's dabs that meet it, with
// the same indices and dynamics.
// The work of a stroke: every dab drawn counts its box inside the clip, at least kDabWork, and
// one outside it kPlacedWork; past the budget the count stops within a piece; the renderer is
// left as it was, and draws the same stroke afterwards.
TEST(StrokeTest, WorkCountsTheDabsDrawn) {
  BrushSettings brush;
  brush.size = 20;  // 23 × 23 boxes (the radius and a pixel more on each side), 5 px apart
  brush.spacing = 0.25f;
  const std::vector<StrokePoint> line{pt(100, 100), pt(600, 100)};  // 101 dabs
  StrokeRenderer r(brush, std::nullopt, 1.0f);
  const StrokeWork all = r.work(line, UINT64_MAX);
  EXPECT_EQ(all.dabs, 101u);
  EXPECT_EQ(all.pixels, 101u * 23 * 23);
  // Cut to the columns left of 150, which the first dabs' boxes reach into.
  StrokeRenderer clipped = r;
  clipped.clip_to({0, 0, 150, 1000});
  std::uint64_t want = 0;
  for (int i = 0; i <= 100; ++i) {
    const std::int64_t x0 = 100 + 5 * i - 11, x1 = std::min<std::int64_t>(x0 + 23, 150);
    want +=
        x1 <= x0 ? kPlacedWork : std::max<std::uint64_t>(std::uint64_t((x1 - x0) * 23), kDabWork);
  }
  EXPECT_EQ(clipped.work(line, UINT64_MAX).pixels, want);
  // Ten thousand dabs of a 1-pixel tip, each counting kDabWork, stopped past a budget of 100.
  BrushSettings fine;
  fine.size = 1;
  StrokeRenderer small(fine, std::nullopt, 1.0f);
  const std::vector<StrokePoint> long_line{pt(0, 0), pt(5000, 0)};
  const StrokeWork over = small.work(long_line, 100);
  EXPECT_GT(over.pixels, 100u);
  EXPECT_LE(over.dabs, dynamics::kPiece + 16);
  EXPECT_EQ(small.dab_count(), 0u);
  small.push(long_line);
  small.finish();
  small.raster_pending();
  EXPECT_EQ(small.dab_count(), 10001u);
  EXPECT_EQ(StrokeRenderer(fine, std::nullopt, 1.0f).work(long_line, UINT64_MAX).dabs, 10001u);
}

TEST(StrokeTest, DrawingOnlyWhatMeetsAnAreaKeepsItsPixels) {
  const Rect canvas{0, 0, 200, 200};
  Surface base(kRgba);
  const std::vector<float> stripe{0.2f, 0.5f, 0.7f, 1.0f};
  for (std::int32_t y = 0; y < 200; y += 20) base.fill_rect({0, y, 200, y + 10}, stripe);
  BrushSettings plain;
  plain.size = 2;
  BrushSettings wide;
  wide.size = 500;
  wide.hardness = 0.3f;
  wide.spacing = 0.25f;
  BrushSettings scattered;
  scattered.size = 9;
  scattered.scattering = {true, {2.5f}, true, 3, {0.5f}};
  scattered.shape_dynamics.enabled = true;
  scattered.shape_dynamics.size.jitter = 0.6f;
  scattered.shape_dynamics.angle.jitter = 0.5f;
  scattered.shape_dynamics.roundness.jitter = 0.4f;
  scattered.transfer = {true, {0.5f}, {0.3f}, {}, {}};
  scattered.seed = 77;
  // Two dabs every step, thrown across the path: steps far away are counted, not built.
  BrushSettings thrown;
  thrown.size = 6;
  thrown.scattering = {true, {3.0f}, false, 2, {}};
  thrown.seed = 5;
  // Spacing whose sums round: the far steps are added one by one.
  BrushSettings uneven;
  uneven.size = 7;
  uneven.spacing = 0.137f;
  BrushSettings coloured = scattered;
  coloured.color = {1, 0, 0, 1};
  coloured.color_dynamics.enabled = true;
  coloured.color_dynamics.hue_jitter = 0.5f;
  coloured.color_dynamics.fg_bg.jitter = 0.7f;
  BrushSettings dual;
  dual.size = 14;
  dual.dual_brush.enabled = true;
  dual.dual_brush.size = 6;
  dual.dual_brush.scatter = 1.5f;
  dual.dual_brush.both_axes = true;
  dual.dual_brush.count = 2;
  BrushSettings textured;
  textured.size = 12;
  textured.texture.enabled = true;
  textured.texture.pattern = brush::Procedural{brush::PatternStyle::Noise, 32, 3};
  BrushSettings wet = textured;
  wet.texture.each_tip = true;
  wet.wet_edges = true;
  wet.noise = true;
  wet.mode = BlendMode::Multiply;
  const std::vector<StrokePoint> diagonal{pt(-2500, -2500), pt(2500, 2500)};
  const std::vector<StrokePoint> row{pt(-2000, 100), pt(2000, 100)};
  // In and out at the same pressure: each segment starts from the odd remainder of the last.
  const std::vector<StrokePoint> zigzag{pt(-3000, 20), pt(150, 61), pt(-2500, 3000), pt(190, 199),
                                        pt(4000, -3000)};
  // Out of the canvas and back twice, with pressure changing the size on the way.
  std::vector<StrokePoint> weave{pt(-300, 50), pt(100, 100), pt(900, 150), pt(120, 190),
                                 pt(-40, -600)};
  for (std::size_t i = 0; i < weave.size(); ++i) weave[i].pressure = 0.3f + 0.15f * float(i);
  struct Case {
    const char* name;
    const BrushSettings& brush;
    const std::vector<StrokePoint>& points;
  };
  const Case cases[] = {
      {"plain diagonal", plain, diagonal},
      {"plain weave", plain, weave},
      {"wide row", wide, row},
      {"wide weave", wide, weave},
      {"scattered diagonal", scattered, diagonal},
      {"scattered weave", scattered, weave},
      {"thrown diagonal", thrown, diagonal},
      {"thrown row", thrown, row},
      {"uneven diagonal", uneven, diagonal},
      {"uneven zigzag", uneven, zigzag},
      {"thrown zigzag", thrown, zigzag},
      {"dual zigzag", dual, zigzag},
      {"coloured weave", coloured, weave},
      {"dual diagonal", dual, diagonal},
      {"dual weave", dual, weave},
      {"textured weave", textured, weave},
      {"wet weave", wet, weave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface whole = base;
    Surface limited = base;
    const Rect all = render_stroke(whole, c.brush, c.points, nullptr, false, 1.0f);
    const Rect part = render_stroke(limited, c.brush, c.points, nullptr, false, 1.0f, canvas);
    EXPECT_FALSE(all.intersect(canvas).is_empty());
    EXPECT_EQ(limited.read_region(canvas), whole.read_region(canvas));
    // What changed on the canvas lies inside the rectangle answered.
    const Rect shown = part.intersect(canvas);
    ASSERT_FALSE(shown.is_empty());
    Surface outside = base;
    outside.write_region(shown, limited.read_region(shown));
    EXPECT_EQ(outside.read_region(canvas), limited.read_region(canvas));
    // The same dabs, as the whole stroke places them.
    StrokeRenderer every(c.brush, kRgba, 1.0f), some(c.brush, kRgba, 1.0f);
    some.limit_to(canvas);
    for (StrokeRenderer* r : {&every, &some}) {
      r->dab_record.emplace();
      r->push(c.points);
      r->finish();
      r->raster_pending();
    }
    std::vector<Dab> meeting;
    for (const Dab& d : *every.dab_record)
      if (!every.context().dab_box(d, false).intersect(canvas).is_empty()) meeting.push_back(d);
    EXPECT_LT(meeting.size(), every.dab_record->size());
    EXPECT_EQ(*some.dab_record, meeting);
  }
}

}  // namespace
}  // namespace corvanthel_paint::render
