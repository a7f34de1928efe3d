#include "corvanthel_ui/scrollbars.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widget_fixture.hpp"

namespace scrollbars_test {
namespace {

using namespace corvanthel_ui;
namespace ui = corvanthel_uikit;
using ui::Rect;
using ui::Vec2;

struct TestView {
  float zoom = 1.0f;
  std::array<float, 2> center = {0.0f, 0.0f};
  std::array<std::uint32_t, 2> doc_size = {0, 0};
  bool fit_pending = false;
};

TEST(ClampView, KeepsTheViewOnTheImage) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float zoom;
    std::array<float, 2> center;
    std::array<std::uint32_t, 2> size;
    bool moved;
    std::array<float, 2> after;
  } cases[] = {
      // The whole image fits: centred on both axes.
      {1.0f, {10, 10}, {400, 300}, true, {200, 150}},
      // Zoomed in: each axis clamped to [half, size - half] (half = 400 / 4 / 2 = 50 by 37.5).
      {4.0f, {-10, 500}, {400, 300}, true, {50, 262.5f}},
      {4.0f, {200, 150}, {400, 300}, false, {200, 150}},
      // Wider than the canvas in x only: y centred.
      {4.0f, {390, 10}, {400, 50}, true, {350, 25}},
      // A correction of 0.001 pixels or less is no change.
      {4.0f, {50.0009f, 150}, {400, 300}, false, {50.0009f, 150}},
      {4.0f, {49.998f, 150}, {400, 300}, true, {50, 150}},
      // Not-a-number centre: the middle of the image.
      {4.0f, {nan, 150}, {400, 300}, true, {200, 150}},
      // Nothing to clamp against.
      {0.0f, {-5, -5}, {400, 300}, false, {-5, -5}},
      {-2.0f, {-5, -5}, {400, 300}, false, {-5, -5}},
      {nan, {-5, -5}, {400, 300}, false, {-5, -5}},
      {1.0f, {-5, -5}, {0, 300}, false, {-5, -5}},
  };
  for (const Case& c : cases) {
    TestView v{c.zoom, c.center, c.size};
    EXPECT_EQ(scrollbars::clamp_view(canvas::view_ref(v), 400, 300), c.moved)
        << c.zoom << " " << c.center[0] << "," << c.center[1];
    EXPECT_EQ(v.center, c.after) << c.zoom << " " << c.center[0] << "," << c.center[1];
  }
}

TEST(ScrollbarLayout, ShowsBarsOnlyWhereTheImageIsCutOff) {
  const Rect canvas = Rect::from_min_size({0, 0}, {400, 300});
  // Fits: no bar.
  EXPECT_FALSE(scrollbars::layout(canvas, 1.0f, {200, 150}, {400, 300}, false).bars[0]);
  // Within half a point of both edges: no bar.
  EXPECT_FALSE(scrollbars::layout(canvas, 1.0f, {200.2f, 150}, {400, 300}, false).bars[0]);
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    auto l = scrollbars::layout(canvas, bad, {200, 150}, {4000, 3000}, false);
    EXPECT_FALSE(l.bars[0] || l.bars[1] || l.corner);
  }
  // Cut off in x only: the horizontal bar spans the whole width, no corner square.
  auto x_only = scrollbars::layout(canvas, 2.0f, {100, 50}, {400, 100}, false);
  ASSERT_TRUE(x_only.bars[0]);
  EXPECT_FALSE(x_only.bars[1]);
  EXPECT_FALSE(x_only.corner);
  EXPECT_EQ(x_only.bars[0]->rect, Rect::from_min_max({0, 288}, {400, 300}));
  // Visible 0..200 of 400: half the track, at its start.
  EXPECT_FLOAT_EQ(x_only.bars[0]->thumb, 200.0f);
  EXPECT_FLOAT_EQ(x_only.bars[0]->offset, 0.0f);
  // Both: each bar stops short of the 12-point corner square.
  auto both = scrollbars::layout(canvas, 2.0f, {300, 200}, {400, 400}, false);
  ASSERT_TRUE(both.bars[0] && both.bars[1] && both.corner);
  EXPECT_EQ(both.bars[0]->rect, Rect::from_min_max({0, 288}, {388, 300}));
  EXPECT_EQ(both.bars[1]->rect, Rect::from_min_max({388, 0}, {400, 288}));
  EXPECT_EQ(*both.corner, Rect::from_min_max({388, 288}, {400, 300}));
  // Horizontally: visible 200..400 of 400, the thumb at the end of the track.
  EXPECT_FLOAT_EQ(both.bars[0]->offset + both.bars[0]->thumb, 388.0f);
}

TEST(ScrollbarLayout, ThumbLimitsRangesAndMirroring) {
  const Rect canvas = Rect::from_min_size({0, 0}, {400, 300});
  // A very long image: the thumb stays 24 points long.
  auto tall = scrollbars::layout(canvas, 1.0f, {200, 150}, {400, 10'000'000}, false);
  ASSERT_TRUE(tall.bars[1]);
  EXPECT_FLOAT_EQ(tall.bars[1]->thumb, 24.0f);
  // A view past the image's end: the range grows to cover it.
  auto past = scrollbars::layout(canvas, 1.0f, {500, 150}, {400, 300}, false);
  ASSERT_TRUE(past.bars[0]);
  EXPECT_FLOAT_EQ(past.bars[0]->range_start, 0.0f);
  EXPECT_FLOAT_EQ(past.bars[0]->range_end, 700.0f);
  EXPECT_FLOAT_EQ(past.bars[0]->offset + past.bars[0]->thumb, 400.0f);
  // Mirrored: the thumb follows width − centre.x (centre 100 of 800 shows at the right).
  auto plain = scrollbars::layout(canvas, 1.0f, {200, 150}, {800, 300}, false);
  auto mirrored = scrollbars::layout(canvas, 1.0f, {200, 150}, {800, 300}, true);
  EXPECT_FLOAT_EQ(plain.bars[0]->offset, 0.0f);
  EXPECT_FLOAT_EQ(mirrored.bars[0]->offset, 200.0f);
  // A frozen drag range wins over the computed one.
  std::array<std::optional<scrollbars::Drag>, 2> drags;
  drags[0] = scrollbars::Drag{-100, 900, 0, 0};
  auto frozen = scrollbars::layout(canvas, 1.0f, {200, 150}, {800, 300}, false, drags);
  EXPECT_FLOAT_EQ(frozen.bars[0]->range_start, -100.0f);
  EXPECT_FLOAT_EQ(frozen.bars[0]->thumb, 160.0f);  // 400 × 400 / 1000
}

// A canvas of 400 × 300 points at the top left of the window showing `v`.
struct Harness {
  widget_fixture::Backend backend;
  TestView view;
  bool mirrored = false;
  bool last = false;
  ui::NullBackend::UiFn fn() {
    return widget_fixture::in_region(Rect::from_min_size({}, {400, 300}), [this](ui::Ui& u) {
      last =
          scrollbars::show(u, Rect::from_min_size({}, {400, 300}), canvas::view_ref(view), mirrored,
                           ui::Id::from("canvas"), Tokens::for_kind(ThemeKind::Ondrel));
    });
  }
};

TEST(ScrollbarShow, ClicksPageAndStopAtTheRangeEnds) {
  Harness h;
  // 1600 wide at zoom 1: visible 400 of 1600 (thumb 100 points), centre 600 (offset 100).
  h.view = {1.0f, {600, 150}, {1600, 300}};
  h.backend.frame(h.fn());
  h.backend.click({300, 294}, h.fn());  // after the thumb: one visible extent on
  EXPECT_EQ(h.view.center[0], 1000.0f);
  h.backend.click({10, 294}, h.fn());  // before it: one back
  EXPECT_EQ(h.view.center[0], 600.0f);
  h.backend.click({10, 294}, h.fn());  // from 600, back by 400 would be 200: stops at 200
  EXPECT_EQ(h.view.center[0], 200.0f);
  h.backend.click({10, 294}, h.fn());  // at the start: the thumb is under the click
  EXPECT_EQ(h.view.center[0], 200.0f);
  EXPECT_EQ(h.view.center[1], 150.0f);
}

TEST(ScrollbarShow, OnlyADragThatStartsOnTheThumbMovesTheView) {
  Harness h;
  h.view = {1.0f, {600, 150}, {1600, 300}};
  h.backend.frame(h.fn());
  // Beside the thumb (which spans 100..200): nothing moves.
  h.backend.drag({300, 294}, {380, 294}, h.fn());
  EXPECT_EQ(h.view.center[0], 600.0f);
  // On the thumb: 60 points of track are 60 × (1600 − 400) / (400 − 100) = 240 pixels.
  h.backend.drag({150, 294}, {210, 294}, h.fn());
  EXPECT_FLOAT_EQ(h.view.center[0], 840.0f);
  EXPECT_FALSE(h.backend.ctx().data().get_temp<scrollbars::Drag>(
      scrollbars::bar_id(ui::Id::from("canvas"), 0)));
  // Mirrored: the bar works in screen orientation, so moving the thumb right lowers centre.x.
  h.mirrored = true;
  h.view.center = {1000, 150};  // shows 400..800 from the right: thumb at 100..200 again
  h.backend.frame(h.fn());
  h.backend.drag({150, 294}, {210, 294}, h.fn());
  EXPECT_FLOAT_EQ(h.view.center[0], 760.0f);
}

TEST(ScrollbarShow, ReportsHoverAndDrawsNothingWithoutAZoom) {
  Harness h;
  h.view = {1.0f, {600, 150}, {1600, 300}};
  h.backend.move_to({150, 294});
  h.backend.frame(h.fn());
  h.backend.frame(h.fn());
  EXPECT_TRUE(h.last);
  h.backend.move_to({150, 100});
  h.backend.frame(h.fn());
  EXPECT_FALSE(h.last);
  h.view.zoom = 0.0f;
  h.backend.move_to({150, 294});
  const ui::FullOutput& out = h.backend.frame(h.fn());
  EXPECT_FALSE(h.last);
  EXPECT_TRUE(out.shapes.empty());
}

}  // namespace
}  // namespace scrollbars_test
