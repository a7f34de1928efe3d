// Dab generation: the hash, the controls, spacing by distance and time, build-up, smoothing and
// the per-dab dynamics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "corvanthel_paint/dynamics.hpp"

namespace corvanthel_paint::dynamics {
namespace {

// Defaults to time 0 and full pressure, so a test names only what it varies. Members such as tilt
// and wheel keep the defaults of StrokePoint.
StrokePoint at(double x, double y, double time = 0.0, float pressure = 1.0f) {
  StrokePoint p;
  p.x = x;
  p.y = y;
  p.time = time;
  p.pressure = pressure;
  return p;
}

// Runs a finished stroke, so the dabs include what is only added at its end.
std::vector<Dab> run(const BrushSettings& brush, std::vector<StrokePoint> points) {
  return dabs(Stroke{std::move(points), brush});
}

// Keeps the positions as the doubles they are, because the spacing tests compare them exactly.
std::vector<double> xs(const std::vector<Dab>& ds) {
  std::vector<double> out;
  for (const Dab& d : ds) out.push_back(d.x);
  return out;
}

// The published outputs of the SplitMix64 generator (state += G, output mix(state)).
TEST(DynamicsTest, SplitMix64Reference) {
  const std::pair<std::uint64_t, std::vector<std::uint64_t>> cases[] = {
      {1234567,
       {6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull,
        4593380528125082431ull, 16408922859458223821ull}},
      {0, {0xE220A8397B1DCDAFull, 0x6E789E6AA1B965F4ull, 0x06C45D188009454Full}},
  };
  for (const auto& [seed, outputs] : cases) {
    std::uint64_t state = seed;
    for (std::uint64_t expected : outputs) {
      // The state advances before it is mixed, as in the generator. Mixing the seed itself would
      // give 0 for seed 0 and put every later output one place off.
      state += kGolden;
      EXPECT_EQ(mix(state), expected) << seed;
    }
  }
}

// The salts keep the random numbers of the different jitters apart. They are pinned because a
// changed salt changes the dabs that the same brush and seed give.
TEST(DynamicsTest, SaltTable) {
  const std::uint64_t table[] = {
      salt::kCount,      salt::kSize,     salt::kRoundness,    salt::kFlipX,
      salt::kFlipY,      salt::kAngle,    salt::kScatterX,     salt::kScatterY,
      salt::kOpacity,    salt::kFlow,     salt::kWetness,      salt::kMix,
      salt::kDepth,      salt::kFgBg,     salt::kHue,          salt::kSaturation,
      salt::kBrightness, salt::kDualFlip, salt::kDualScatterX, salt::kDualScatterY,
  };
  const std::uint64_t expected[] = {
      0x65C95D3979EC6EB8, 0x8CB92BA72F3D8DD7, 0xA62B82F58DB8A985, 0x32E4AE9CBCF6375C,
      0xBF9DDA43EC33C533, 0x1972574E5E7B1BAE, 0x4C5705EB1B71530A, 0xD91031924AAEE0E1,
      0xF28288E0A929FC8F, 0x7F3BB487D8678A66, 0x71BE3D68819186F5, 0xFE77690FB0CF14CC,
      0x3ED98ECBC49B4F99, 0x0BF4E02F07A5183D, 0x98AE0BD636E2A614, 0x2567377D662033EB,
      0xB2206324955DC1C2, 0xE50511C15253F91E, 0xCB92BA72F3D8DD70, 0x584BE61A23166B47,
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(table[i], expected[i]) << i;
  EXPECT_EQ(salt::kDualSeed, 0xD0A1u);
  // The number of (index 3, size salt, seed 9), worked out by hand from the definition.
  const std::uint64_t z0 = (3ull * 0xD1B54A32D192ED03ull) ^ salt::kSize;
  // The hash takes two rounds: index and salt are combined and mixed, then the seed is folded in
  // and the result is mixed again.
  const std::uint64_t h = mix((mix(z0 + kGolden) ^ 9) + kGolden);
  // The shift leaves the top 24 bits, which a float holds exactly, so the largest result is
  // 16777215 / 16777216 and 1 is never reached.
  EXPECT_EQ(unit_hash(3, salt::kSize, 9), static_cast<float>(h >> 40) / 16777216.0f);
  // Both start at the opposite end so that the first value replaces them. The bounds of 0.01 and
  // 0.99 then show that 4096 steps spread over the whole range and do not merely stay inside it.
  float lo = 1, hi = 0;
  for (std::uint64_t i = 0; i < 4096; ++i) {
    const float u = unit_hash(i, salt::kAngle, 0);
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LT(hi, 1.0f);
  EXPECT_LT(lo, 0.01f);
  EXPECT_GT(hi, 0.99f);
}

// Traced for this step: fade gives 1 - 5/25 = 0.8, the tilt of 50 degrees gives 1 - 50/90, the
// wheel's 1.5 is clamped to 1, and the rotation of -90 wraps to 270 of 360, which is 0.75. The two
// direction controls and Off leave the value at full scale.
TEST(DynamicsTest, ControlValues) {
  StepInput step;
  step.index = 5;
  step.point.pressure = 0.25f;
  step.point.tilt_x = 30.0f;
  step.point.tilt_y = 40.0f;  // hypot 50
  step.point.wheel = 1.5f;
  step.point.rotation = -90.0f;
  const std::pair<Control, float> cases[] = {
      {Control::Off, 1.0f},
      {Control::Fade, 0.8f},
      {Control::PenPressure, 0.25f},
      {Control::PenTilt, 1.0f - 50.0f / 90.0f},
      {Control::StylusWheel, 1.0f},
      {Control::Rotation, 0.75f},
      {Control::InitialDirection, 1.0f},
      {Control::Direction, 1.0f},
  };
  for (const auto& [control, expected] : cases)
    EXPECT_FLOAT_EQ(control_value(control, 25, step), expected) << brush::name(control);

  // Fade: 1 at step 0, 0 from step 25 on; fade steps 0 behave as 1.
  const std::pair<std::uint64_t, float> fades[] = {{0, 1.0f}, {24, 0.04f}, {25, 0.0f}, {400, 0.0f}};
  // At step 24 there is 1 - 24/25 = 0.04 left. Step 400 shows that the value stays at 0 and does
  // not go negative.
  for (const auto& [index, expected] : fades) {
    step.index = index;
    EXPECT_FLOAT_EQ(control_value(Control::Fade, 25, step), expected) << index;
  }
  step.index = 0;
  EXPECT_EQ(control_value(Control::Fade, 0, step), 1.0f);
  step.index = 1;
  EXPECT_EQ(control_value(Control::Fade, 0, step), 0.0f);
}

TEST(DynamicsTest, SampleWithoutWheelHasItAtRest) {
  // A pointer sample that reports no wheel (a mouse, or a pen without one) reads as the wheel at
  // rest, full scale: a size that follows the wheel keeps the brush's size, as does a stroke
  // whose samples give the wheel as 1.
  BrushSettings b;  // size 20
  b.shape_dynamics.enabled = true;
  b.shape_dynamics.size.control = Control::StylusWheel;
  StrokePoint rest = at(10, 0);
  rest.wheel = 1.0f;
  const std::vector<Dab> bare = run(b, {at(0, 0), at(10, 0)});
  // Sets nothing but the wheel on the first point, so the two strokes differ only in whether the
  // wheel was given.
  const std::vector<Dab> given = run(b, {[] {
                                           StrokePoint p = at(0, 0);
                                           p.wheel = 1.0f;
                                           return p;
                                         }(),
                                         rest});
  // Without this check an empty list of dabs would pass, since the loop below would have nothing
  // to compare.
  ASSERT_FALSE(bare.empty());
  ASSERT_EQ(bare.size(), given.size());
  for (std::size_t i = 0; i < bare.size(); ++i) {
    EXPECT_FLOAT_EQ(bare[i].radius, 10.0f) << i;
    EXPECT_EQ(bare[i].radius, given[i].radius) << i;
  }
}

TEST(DynamicsTest, DistanceSpacing) {
  BrushSettings b;  // size 20, spacing 0.1: a dab every 2 px
  EXPECT_EQ(xs(run(b, {at(0, 0), at(10, 0)})), (std::vector<double>{0, 2, 4, 6, 8, 10}));
  // The carry of 2 goes on into the next segment.
  EXPECT_EQ(xs(run(b, {at(0, 0), at(10, 0), at(13, 0)})),
            (std::vector<double>{0, 2, 4, 6, 8, 10, 12}));
  // A single point gives one dab after finish, with direction 0.
  EXPECT_EQ(xs(run(b, {at(3, 4)})), std::vector<double>{3});
  // Size 1 times spacing 0.01 would ask for a dab every 0.01 px. The step has a floor of half a
  // pixel, which keeps the number of dabs bounded by the length of the stroke.
  b.size = 1;
  b.spacing = 0.01f;
  EXPECT_EQ(xs(run(b, {at(0, 0), at(2, 0)})), (std::vector<double>{0, 0.5, 1, 1.5, 2}));
}

// The fade runs over dabs, not over distance: with 4 steps the factors are 1, 0.75, 0.5, 0.25 and
// then 0, where the radius stops at 0.5. The spacing is still taken from the full size of 20, so
// the dabs stay 2 px apart while they shrink.
TEST(DynamicsTest, SizeByFadeKeepsSpacing) {
  BrushSettings b;
  b.shape_dynamics.enabled = true;
  b.shape_dynamics.size.control = Control::Fade;
  b.shape_dynamics.size.fade_steps = 4;
  const std::vector<Dab> ds = run(b, {at(0, 0), at(10, 0)});
  EXPECT_EQ(xs(ds), (std::vector<double>{0, 2, 4, 6, 8, 10}));
  const float radii[] = {10, 7.5f, 5, 2.5f, 0.5f, 0.5f};
  for (std::size_t i = 0; i < ds.size(); ++i) EXPECT_FLOAT_EQ(ds[i].radius, radii[i]) << i;
}

TEST(DynamicsTest, TimeSpacingAndBuildUp) {
  BrushSettings b;
  b.spacing_enabled = false;
  // A 1 px move over 100 ms: at most ceil(2 × 1) = 2 dabs, besides the first point's.
  EXPECT_EQ(run(b, {at(0, 0, 0), at(1, 0, 100)}).size(), 3u);
  // Without build-up, time alone adds no dabs: a pointer that does not move leaves just the first
  // point's dab.
  EXPECT_EQ(run(b, {at(0, 0, 0), at(0, 0, 100), at(0, 0, 200)}).size(), 1u) << "resting";

  BrushSettings air;
  air.build_up = true;
  air.build_up_rate = 20;  // every 50 ms
  // At 20 dabs a second each gap of 100 ms holds two intervals of 50 ms, so the count is the first
  // dab and two for each gap.
  const std::vector<Dab> resting = run(air, {at(0, 0, 0), at(0, 0, 100), at(0, 0, 200)});
  EXPECT_EQ(resting.size(), 1u + 2u + 2u);
  // A gap of more than 512 intervals adds a single dab.
  EXPECT_EQ(run(air, {at(0, 0, 0), at(0, 0, 50.0 * 513)}).size(), 2u);
  // Exactly 512 intervals are still filled one by one; the limit applies only beyond that.
  EXPECT_EQ(run(air, {at(0, 0, 0), at(0, 0, 50.0 * 512)}).size(), 1u + 512u);
}

// A single point makes a single step, so the size of the list is the number of dabs per step. A
// count of 0 still gives one dab, and 40 is cut to 16, the limit that the piece test relies on.
TEST(DynamicsTest, ScatterCount) {
  const std::pair<std::uint32_t, std::size_t> cases[] = {{0, 1}, {1, 1}, {3, 3}, {40, 16}};
  for (const auto& [count, expected] : cases) {
    BrushSettings b;
    b.scattering.enabled = true;
    b.scattering.count = count;
    EXPECT_EQ(run(b, {at(0, 0)}).size(), expected) << count;
  }
}

TEST(DynamicsTest, ExponentialSmoothing) {
  // The second number is the share of the remaining way covered by one output, 1 - amount, with a
  // floor of 0.05. Without that floor an amount of 1 would never move, and 3 would move backwards.
  const std::pair<float, double> amounts[] = {
      {0.5f, 0.5}, {0.95f, 0.05}, {1.0f, 0.05}, {3.0f, 0.05}};
  for (const auto& [amount, step] : amounts) {
    brush::Smoothing s;
    s.amount = amount;
    s.catch_up = false;
    Smoother sm(s, 1.0f);
    std::vector<StrokePoint> out;
    sm.push(at(0, 0, 0), out);
    // A gap of 16 ms makes one output, so the position shows a single smoothing step.
    sm.push(at(100, 0, 16), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[1].x, 100 * step, 1e-5) << amount;
    EXPECT_EQ(out[1].time, 16.0);
  }
  brush::Smoothing s;
  s.amount = 0.5f;
  Smoother sm(s, 1.0f);
  std::vector<StrokePoint> out;
  sm.push(at(0, 0, 0), out);
  sm.push(at(64, 0, 160), out);
  ASSERT_EQ(out.size(), 11u) << "a 160 ms gap catches up in 10 outputs";
  // Each output halves the distance that is left, so after ten of them 64 / 1024 = 0.0625 is still
  // missing.
  EXPECT_NEAR(out.back().x, 64 * (1 - std::pow(0.5, 10)), 1e-9);
}

TEST(DynamicsTest, PulledString) {
  brush::Smoothing s;
  s.amount = 0.2f;
  s.pulled_string = true;
  Smoother sm(s, 2.0f);
  std::vector<StrokePoint> out;
  sm.push(at(0, 0), out);
  // The string is 10 document pixels long here, so a move of 8 leaves the point where it was. The
  // move to 30 then pulls it along to 30 - 10 = 20.
  sm.push(at(8, 0), out);
  EXPECT_EQ(out.size(), 1u) << "inside the string nothing moves";
  sm.push(at(30, 0), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[1].x, 20.0, 1e-5) << "10 document pixels behind at zoom 2";

  // With the catch-up on end, the stroke ends at the last pointer position.
  BrushSettings b;
  b.smoothing = s;
  const std::vector<Dab> ds = run(b, {at(0, 0), at(30, 0)});
  EXPECT_EQ(ds.back().x, 30.0);
}

TEST(DynamicsTest, PointsThatCannotBeWalkedAreSkipped) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> expected{0, 2, 4, 6, 8, 10};
  // Each list has one bad point, in x, y, time or at the very start. Once it is skipped, the same
  // two points remain, so the dabs equal those of the plain stroke from 0 to 10.
  const std::vector<std::vector<StrokePoint>> cases = {
      {at(0, 0), at(nan, 0), at(10, 0)},
      {at(0, 0), at(0, inf), at(10, 0)},
      {at(0, 0), at(5, 0, nan), at(10, 0)},
      {at(nan, nan), at(0, 0), at(10, 0)},
  };
  // Two finite points whose distance is not: the second arms nothing and emits nothing.
  EXPECT_EQ(xs(run(BrushSettings{}, {at(1e308, 1e308), at(-1e308, -1e308)})),
            std::vector<double>{1e308});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    BrushSettings b;
    EXPECT_EQ(xs(run(b, cases[i])), expected) << "case " << i;
    // Smoothing carries its position from point to point, so a NaN let into it would spread to
    // every later dab.
    b.smoothing.amount = 0.5f;
    for (const Dab& d : run(b, cases[i]))
      EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y)) << i;
  }
}

TEST(DynamicsTest, SeedsAndJitter) {
  BrushSettings b;
  b.shape_dynamics.enabled = true;
  b.shape_dynamics.size.jitter = 1;
  b.shape_dynamics.angle.jitter = 1;
  b.scattering.enabled = true;
  b.scattering.scatter.jitter = 2;
  const std::vector<StrokePoint> pts{at(0, 0), at(40, 10)};
  const std::vector<Dab> one = run(b, pts);
  EXPECT_EQ(run(b, pts), one) << "the same settings and points give the same dabs";
  b.seed = 1;
  const std::vector<Dab> other = run(b, pts);
  // The seed must not change the number of dabs, as spacing does not depend on it. The loop below
  // needs lists of equal length to compare dab by dab.
  ASSERT_EQ(other.size(), one.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_NE(one[i].radius, other[i].radius) << i;
    EXPECT_NE(one[i].angle, other[i].angle) << i;
    EXPECT_NE(one[i].y, other[i].y) << i;
  }
}

TEST(DynamicsTest, TiltAndProjection) {
  BrushSettings b;
  b.shape_dynamics.enabled = true;
  b.shape_dynamics.angle.control = Control::PenTilt;
  b.shape_dynamics.brush_projection = true;
  // An upright pen has no tilt direction, so the angle is 0, and a projection factor of 1 leaves
  // the tip its full shape.
  std::vector<Dab> ds = run(b, {at(0, 0)});
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].angle, 0.0f);
  EXPECT_EQ(ds[0].projection_direction, 0.0f);
  EXPECT_EQ(ds[0].projection_factor, 1.0f);

  StrokePoint tilted = at(0, 0);
  tilted.tilt_x = 0;
  tilted.tilt_y = -60;
  ds = run(b, {tilted});
  // The tilt of -60 along y alone gives an angle of a quarter turn, and the factor is the cosine
  // of the tilt, cos 60° = 0.5.
  EXPECT_NEAR(ds[0].angle, std::numbers::pi / 2, 1e-6);
  EXPECT_NEAR(ds[0].projection_factor, 0.5, 1e-6);
}

TEST(DynamicsTest, DynamicColour) {
  BrushSettings b;
  b.color = {1, 0, 0, 1};
  b.background = {0, 0, 1, 0.5f};
  b.color_dynamics.enabled = true;
  b.color_dynamics.fg_bg.control = Control::PenPressure;
  StepInput step;
  step.point.pressure = 0.25f;  // t = 0.75 of the way to the background
  // All four channels are blended, alpha included: red 1 - 0.75 = 0.25, blue 0.75, alpha 1 + 0.75
  // * (0.5 - 1) = 0.625.
  const std::array<float, 4> c = dynamic_color(b, step, 0, 0);
  EXPECT_NEAR(c[0], 0.25f, 1e-6);
  EXPECT_NEAR(c[1], 0.0f, 1e-6);
  EXPECT_NEAR(c[2], 0.75f, 1e-6);
  EXPECT_NEAR(c[3], 0.625f, 1e-6);

  // Per stroke: one colour for every dab; per tip: a new one each.
  BrushSettings h;
  h.color = {1, 0, 0, 1};
  h.color_dynamics.enabled = true;
  h.color_dynamics.hue_jitter = 1;
  h.color_dynamics.per_tip = false;
  std::vector<Dab> ds = run(h, {at(0, 0), at(10, 0)});
  for (const Dab& d : ds) EXPECT_EQ(d.color, ds[0].color);
  h.color_dynamics.per_tip = true;
  ds = run(h, {at(0, 0), at(10, 0)});
  EXPECT_NE(ds[0].color, ds[1].color);
  // Jitter of the hue alone keeps a pure colour at full brightness, so its largest channel stays
  // 1.
  for (const Dab& d : ds) EXPECT_FLOAT_EQ(std::max({d.color[0], d.color[1], d.color[2]}), 1.0f);
}

// A long stroke walked a piece at a time gives the dabs that one list of all of them holds, in
// the same order, and never holds more than a piece and one step's dabs.
TEST(DynamicsTest, PiecesGiveTheWholeWalk) {
  // A zigzag of long segments with slow samples: the distance makes many dabs for the spaced
  // brushes, and the 400 ms gaps do so for the one that builds up by time.
  std::vector<StrokePoint> points;
  for (int i = 0; i < 300; ++i)
    points.push_back(at(i % 2 ? 180.0 : 3.0, 40.0 + 0.5 * i, 400.0 * i, 0.3f + 0.002f * float(i)));
  BrushSettings plain;
  plain.size = 1;
  BrushSettings scattered = plain;
  scattered.size = 6;
  scattered.spacing = 0.05f;
  scattered.scattering.enabled = true;
  scattered.scattering.count = 5;
  scattered.scattering.count_jitter.jitter = 1.0f;
  scattered.dual_brush.enabled = true;
  scattered.dual_brush.size = 3;
  scattered.dual_brush.spacing = 0.1f;
  BrushSettings smoothed = plain;
  smoothed.smoothing.amount = 0.7f;
  BrushSettings built = plain;
  built.build_up = true;
  built.spacing_enabled = false;
  for (const BrushSettings& brush : {plain, scattered, smoothed, built}) {
    // The reference: all points are smoothed first, then walked in a single call without a drain,
    // and finish adds the end of the stroke.
    DabGenerator whole(brush, 1.0f);
    std::vector<StrokePoint> all;
    for (const StrokePoint& p : points) whole.smoother.push(p, all);
    std::vector<Dab> main, dual;
    whole.walk(all, main, dual);
    whole.finish(main, dual);
    // If the stroke were shorter than a few pieces, the comparison below would pass without the
    // walk ever being split.
    ASSERT_GT(main.size(), 3 * kPiece);

    DabGenerator pieces(brush, 1.0f);
    std::vector<Dab> got_main, got_dual, waiting_main, waiting_dual;
    std::size_t drains = 0, most = 0;
    // Takes both lists and empties them, which is what keeps the waiting dabs few. Returning true
    // tells the generator to go on.
    const Drain take = [&](std::vector<Dab>& m, std::vector<Dab>& d) {
      ++drains;
      most = std::max({most, m.size(), d.size()});
      got_main.insert(got_main.end(), m.begin(), m.end());
      got_dual.insert(got_dual.end(), d.begin(), d.end());
      m.clear();
      d.clear();
      return true;
    };
    EXPECT_TRUE(pieces.push(points, waiting_main, waiting_dual, take));
    // finish may leave dabs waiting that did not fill a piece, so both lists are taken once more
    // by hand. Without that the end of the stroke would be missing.
    pieces.finish(waiting_main, waiting_dual, take);
    (void)take(waiting_main, waiting_dual);
    EXPECT_GT(drains, 3u);
    // The lists are drained between steps, not within one, so a piece can run over by the dabs of
    // one step, at most 16.
    EXPECT_LE(most, kPiece + 16);
    EXPECT_EQ(got_main, main);
    EXPECT_EQ(got_dual, dual);

    std::vector<Dab> each;
    EXPECT_TRUE(each_dab(Stroke{points, brush}, [&](std::span<const Dab> piece) {
      each.insert(each.end(), piece.begin(), piece.end());
      return true;
    }));
    // each_dab hands over only the main dabs; those of the dual brush are not part of its pieces.
    EXPECT_EQ(each, main);
    // Stopped after the first piece: nothing more is made.
    std::size_t taken = 0;
    // Returning false ends the walk, and each_dab reports that by returning false itself. The
    // count then stays that of the first piece.
    EXPECT_FALSE(each_dab(Stroke{points, brush}, [&](std::span<const Dab> piece) {
      taken += piece.size();
      return false;
    }));
    EXPECT_GE(taken, kPiece);
    EXPECT_LE(taken, kPiece + 16);
  }
}

}  // namespace
}  // namespace corvanthel_paint::dynamics
