// The mixer brush: reservoir, pickup, drain, locks and the selection.
#include <gtest/gtest.h>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_paint/mixer.hpp"
#include "painters_fixtures.hpp"

namespace corvanthel_paint::mixer {
namespace {

using namespace corvanthel_paint::testing;

TEST(MixerTest, NoDabsStillStoresTheState) {
  Surface s = solid_surface(kPaintRgba, Rect{0, 0, 8, 8}, {1, 1, 1, 1});
  MixerState st;
  st.load = 3.0f;
  st.pickup = std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.5f};
  const Rect r = apply_mixer_stroke(s, nullptr, line({}), MixerSettings{}, st, nullptr, false);
  EXPECT_EQ(r, (Rect{0, 0, 0, 0}));
  EXPECT_EQ(st.load, 0.0f) << "no reservoir";
  EXPECT_EQ(st.pickup, (std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f}));
  st.reservoir = std::array<float, 4>{1, 0, 0, 1};
  st.load = 3.0f;
  (void)apply_mixer_stroke(s, nullptr, line({}), MixerSettings{}, st, nullptr, false);
  EXPECT_EQ(st.load, 1.0f);
}

TEST(MixerTest, DryReservoirPaintsItsOwnColour) {
  // Wet 0: the pickup never starts; the reservoir paints with load × flow × coverage.
  Surface s = solid_surface(kPaintRgb, Rect{0, 0, 40, 20}, {1, 1, 1});
  MixerState st;
  st.reservoir = std::array<float, 4>{0, 0, 0, 1};
  st.load = 0.5f;
  MixerSettings dry;
  dry.wet = 0;
  dry.load = 1;  // never drains
  dry.flow = 1;
  const Rect r = apply_mixer_stroke(s, nullptr, line({{20, 10}}), dry, st, nullptr, false);
  EXPECT_FALSE(r.is_empty());
  EXPECT_FALSE(st.pickup);
  EXPECT_FLOAT_EQ(values_at(s, 20, 10)[0], 0.5f);
  EXPECT_EQ(st.load, 0.5f);
}

TEST(MixerTest, DrainPerDab) {
  const std::pair<float, float> cases[] = {{1.0f, 1.0f}, {0.0f, 0.92f}, {0.5f, 0.96f}};
  for (const auto& [load, kept] : cases) {
    Surface s = solid_surface(kPaintRgb, Rect{0, 0, 40, 20}, {1, 1, 1});
    MixerState st;
    st.reservoir = std::array<float, 4>{0, 0, 0, 1};
    st.load = 1.0f;
    MixerSettings m;
    m.load = load;
    (void)apply_mixer_stroke(s, nullptr, line({{20, 10}}), m, st, nullptr, false);
    EXPECT_FLOAT_EQ(st.load, kept) << load;
  }
}

TEST(MixerTest, PickupFromTheCanvas) {
  // Neither reservoir nor pickup: the first dab picks up the average under it and paints it back.
  Surface s = solid_surface(kPaintRgb, Rect{0, 0, 60, 20}, {1, 1, 1});
  s.fill_rect(Rect{0, 0, 15, 20}, std::vector<float>{0, 0, 1});
  MixerState st;
  MixerSettings m;
  m.wet = 1;
  const Rect r = apply_mixer_stroke(s, nullptr, line({{8, 10}, {50, 10}}), m, st, nullptr, false);
  EXPECT_FALSE(r.is_empty());
  ASSERT_TRUE(st.pickup);
  EXPECT_LT(values_at(s, 30, 10)[0], 1.0f) << "blue smeared along the stroke";
  EXPECT_EQ(values_at(s, 30, 10)[2], 1.0f);
}

TEST(MixerTest, LocksAndSelection) {
  Surface s = solid_surface(kPaintRgba, Rect{0, 0, 40, 20}, {1, 1, 1, 0.5f});
  s.fill_rect(Rect{20, 0, 40, 20}, std::vector<float>{1, 1, 1, 0});
  const Surface before = s;
  MixerState st;
  st.reservoir = std::array<float, 4>{1, 0, 0, 1};
  st.load = 1;
  Surface sel = solid_surface(kPaintMask, Rect{0, 0, 12, 20}, {1});
  (void)apply_mixer_stroke(s, nullptr, line({{4, 10}, {36, 10}}), MixerSettings{}, st, &sel, true);
  for (std::int32_t x = 0; x < 40; ++x) {
    EXPECT_EQ(values_at(s, x, 10)[3], values_at(before, x, 10)[3]) << x;
    if (x >= 12) {
      EXPECT_EQ(values_at(s, x, 10), values_at(before, x, 10)) << x;
    }
  }
  EXPECT_LT(values_at(s, 4, 10)[1], 1.0f);
}

// A tip of 120 pixels centred 30 pixels left of a 40 × 30 canvas on a layer that goes on past
// it: only the canvas is read and written.
TEST(MixerTest, TipMostlyOffTheCanvasWorksOnTheCanvasOnly) {
  const Rect canvas{0, 0, 40, 30};
  const Rect around{-100, -60, 100, 90};
  const auto layer = [&] {
    Surface s = solid_surface(kPaintRgba, around, {0, 0, 1, 1});  // blue past the canvas
    s.fill_rect(canvas, std::vector<float>{1, 0, 0, 1});          // red on it
    return s;
  };
  const dynamics::Stroke stroke = line({{-30, 15}, {-28, 16}}, 120);
  {
    // Dry: each pixel takes the reservoir by its own coverage, so the canvas comes out as
    // without the clip, and nothing past it changes.
    MixerSettings dry;
    dry.wet = 0;
    MixerState a, b;
    a.reservoir = b.reservoir = std::array<float, 4>{0, 1, 0, 1};
    a.load = b.load = 1.0f;
    Surface whole = layer(), clipped = layer();
    const Rect all = apply_mixer_stroke(whole, nullptr, stroke, dry, a, nullptr, false);
    const Rect part = apply_mixer_stroke(clipped, nullptr, stroke, dry, b, nullptr, false, canvas);
    EXPECT_EQ(part, all.intersect(canvas));
    EXPECT_EQ(clipped.read_region(canvas), whole.read_region(canvas));
    EXPECT_NE(whole.read_region(around), layer().read_region(around));
    Surface expected = layer();
    expected.write_region(canvas, whole.read_region(canvas));
    EXPECT_EQ(clipped.read_region(around), expected.read_region(around));
    EXPECT_EQ(a, b);
  }
  {
    // Wet, without paint of its own: it picks up the red of the canvas and paints it back, and
    // never the blue beyond.
    MixerSettings wet;
    wet.wet = 1;
    wet.mix = 1;
    MixerState st;
    Surface clipped = layer();
    (void)apply_mixer_stroke(clipped, nullptr, stroke, wet, st, nullptr, false, canvas);
    EXPECT_EQ(clipped.read_region(canvas), layer().read_region(canvas));
    ASSERT_TRUE(st.pickup);
    EXPECT_EQ(*st.pickup, (std::array<float, 4>{1, 0, 0, 1}));
  }
}

}  // namespace
}  // namespace corvanthel_paint::mixer
