// The feedback a canvas gesture shows: the readout beside the pointer, the marquee's size, the
// crop frame's handles and the cursor chosen for each tool.
#include <gtest/gtest.h>

#include "canvas_window/canvas_cursor.hpp"
#include "canvas_window/drag_preview.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "widgets/readout.hpp"

namespace canvas_feedback_test {
namespace {

using namespace corvanthel_ui;
namespace uik = corvanthel_uikit;
using uik::CursorIcon;

// The pointer is at (100, 200), so an offset of 16 right and 18 down puts the top left corner at
// (116, 218).
TEST(Readout, TopLeftSixteenRightEighteenDownOfThePointer) {
  uik::NullBackend backend;
  uik::Rect r;
  // The rectangle is overwritten on each pass, so the checks below look at the second frame's
  // layout, not the first one's.
  for (int i = 0; i < 2; ++i) {
    backend.frame([&](uik::Context& ctx) {
      r = canvas::draw_readout(ctx, "marquee-readout", {"W:", "H:"}, {"1200 px", "8 px"},
                               {100.0f, 200.0f});
    });
  }
  EXPECT_EQ(r.min, (uik::Vec2{116.0f, 218.0f}));
  // The bound is strict: a readout exactly 14 points wide fails, so the text has to add width of
  // its own.
  EXPECT_GT(r.width(), 7.0f + 7.0f);
}

// The column is as wide as the widest label plus 12 plus the widest value, and the gap fills
// whatever a line's own label and value leave over. In the first row that is 20 + 12 + 30 = 62, so
// the gaps are 62 - 10 - 30 = 22 and 62 - 20 - 5 = 37.
TEST(Readout, ValuesEndInOneRightAlignedColumn) {
  struct Row {
    std::array<float, 2> labels, values;
  };
  // The first two rows come out on exact 1/32 steps. The last does not: its first gap would be
  // 25.36 and has to land on 25.375, which is 812/32.
  const Row rows[] = {
      {{10.0f, 20.0f}, {30.0f, 5.0f}},
      {{14.25f, 14.25f}, {41.0f, 12.5f}},
      {{51.3f, 50.9f}, {20.01f, 33.37f}},
  };
  for (const Row& row : rows) {
    const float width =
        std::max(row.labels[0], row.labels[1]) + 12.0f + std::max(row.values[0], row.values[1]);
    for (std::size_t i = 0; i < 2; ++i) {
      const float gap = canvas::readout_gap(row.labels, row.values, i);
      // Rounded to 1/32 of a point.
      EXPECT_EQ(gap * 32.0f, std::round(gap * 32.0f));
      // Rounding to the nearest 1/32 moves a gap by at most half a step, hence the tolerance of
      // 1/64. The last row's first gap uses nearly all of it, about 0.015 of 0.0156.
      EXPECT_NEAR(row.labels[i] + gap + row.values[i], width, 1.0f / 64.0f);
    }
  }
}

// The raw drag measures 10.5 by 4.5, yet the size must come out in whole pixels, 11 by 5. The text
// helper does no such rounding: it keeps the fraction of 2.5 and drops the decimals of 11.
TEST(MarqueeReadout, WholePixelSizeAndText) {
  ToolOptions options;
  canvas::Drag drag;
  drag.start = {10.2, 5.0};
  const auto size = canvas::marquee_size(canvas::marquee_corners(options, drag, {20.7, 9.5}));
  EXPECT_EQ(size, (std::array<double, 2>{11.0, 5.0}));
  EXPECT_EQ(canvas::px_text(11.0), "11 px");
  EXPECT_EQ(canvas::px_text(2.5), "2.5 px");
}

TEST(CropOverlay, HandlesShortenOnSmallRectangles) {
  // 30 points wide: corner handles width / 3 = 10, middle marks width / 4 = 7.5.
  const auto small = canvas::crop_handles({{0, 0}, {30, 60}});
  // This must stop the test on failure, since the checks below index as far as entry 11. An entry
  // is a line given by its two end points.
  ASSERT_EQ(small.size(), 12u);
  EXPECT_FLOAT_EQ(small[0][1].x - small[0][0].x, 10.0f);
  EXPECT_FLOAT_EQ(small[1][1].y - small[1][0].y, 10.0f);
  EXPECT_FLOAT_EQ(small[8][1].x - small[8][0].x, 7.5f);
  // The middle mark stays centred on the edge however short it gets: half of the 30 point width is
  // 15.
  EXPECT_FLOAT_EQ((small[8][0].x + small[8][1].x) / 2.0f, 15.0f);
  // Left and right middle marks: min(L′, height / 4) with L′ = min(width / 3, 14).
  EXPECT_FLOAT_EQ(small[10][1].y - small[10][0].y, 10.0f);
  // Large rectangles: 14 points.
  const auto large = canvas::crop_handles({{0, 0}, {300, 200}});
  // A third of the width would be 100 here, so the cap of 14 decides. The side marks compare that
  // capped 14 with 200 / 4 = 50 and keep 14.
  EXPECT_FLOAT_EQ(large[0][1].x - large[0][0].x, 14.0f);
  EXPECT_FLOAT_EQ(large[11][1].y - large[11][0].y, 14.0f);
}

TEST(Cursor, ChoiceTable) {
  using canvas_cursor::Drawn;
  using canvas_cursor::Inputs;
  // The callback runs after the defaults are set, so a row can override them, as the rows that
  // clear over_canvas do.
  const auto with = [](Tool t, auto&& f) {
    Inputs in;
    in.tool = t;
    in.over_canvas = true;
    f(in);
    return canvas_cursor::choose(in);
  };
  const auto plain = [&](Tool t) { return with(t, [](Inputs&) {}); };
  // The choice is already computed while the table is being built; the loop further down only
  // compares. An empty icon differs from CursorIcon::None: the first is expected off the canvas,
  // the second mostly where a cursor is drawn instead.
  struct Row {
    const char* name;
    canvas_cursor::Choice got;
    std::optional<CursorIcon> icon;
    Drawn drawn;
    bool badge;
  };
  const Row rows[] = {
      {"move", plain(Tool::Move), CursorIcon::Move, Drawn::Nothing, true},
      {"move precise", with(Tool::Move, [](Inputs& i) { i.other_precise = true; }),
       CursorIcon::Crosshair, Drawn::Nothing, true},
      {"guide", with(Tool::Move, [](Inputs& i) { i.guide = CursorIcon::ResizeHorizontal; }),
       CursorIcon::ResizeHorizontal, Drawn::Nothing, false},
      {"moving the selection", with(Tool::RectMarquee, [](Inputs& i) { i.drag_kind = 0; }),
       CursorIcon::Move, Drawn::Nothing, false},
      {"moving the selection off the canvas",
       with(Tool::RectMarquee,
            [](Inputs& i) {
              // A selection move keeps its cursor when the pointer leaves the canvas, unlike the
              // idle brush below, which gets no icon there.
              i.drag_kind = 1;
              i.over_canvas = false;
            }),
       CursorIcon::Move, Drawn::Nothing, false},
      {"a press would move the selection", with(Tool::Lasso, [](Inputs& i) { i.hover_kind = 0; }),
       CursorIcon::Move, Drawn::Nothing, false},
      {"off the canvas", with(Tool::Brush, [](Inputs& i) { i.over_canvas = false; }), std::nullopt,
       Drawn::Nothing, false},
      {"lasso", plain(Tool::Lasso), CursorIcon::None, Drawn::MarkedIcon, true},
      {"wand", plain(Tool::MagicWand), CursorIcon::None, Drawn::Icon, true},
      {"bucket under alt samples", with(Tool::PaintBucket, [](Inputs& i) { i.alt = true; }),
       CursorIcon::Crosshair, Drawn::Nothing, true},
      {"eyedropper", plain(Tool::Eyedropper), CursorIcon::None, Drawn::Icon, true},
      {"eyedropper precise", with(Tool::Eyedropper, [](Inputs& i) { i.other_precise = true; }),
       CursorIcon::Crosshair, Drawn::Nothing, true},
      {"pen", plain(Tool::Pen), CursorIcon::None, Drawn::Icon, true},
      {"type", plain(Tool::Type), CursorIcon::Text, Drawn::Nothing, true},
      {"hand", plain(Tool::Hand), CursorIcon::Grab, Drawn::Nothing, true},
      {"zoom", plain(Tool::Zoom), CursorIcon::ZoomIn, Drawn::Nothing, true},
      {"zoom with alt", with(Tool::Zoom, [](Inputs& i) { i.live_alt = true; }), CursorIcon::ZoomOut,
       Drawn::Nothing, true},
      {"held zoom in ignores alt",
       with(Tool::Zoom,
            [](Inputs& i) {
              // Alt alone turns the cursor to zoom out, as the row above shows; the held key has
              // to win when both are set.
              i.live_alt = true;
              i.held = hold_keys::Temporary::ZoomIn;
            }),
       CursorIcon::ZoomIn, Drawn::Nothing, true},
      {"path selection", plain(Tool::PathSelection), CursorIcon::Default, Drawn::Nothing, true},
      {"direct selection", plain(Tool::DirectSelection), CursorIcon::None, Drawn::Arrow, true},
      {"gradient", plain(Tool::Gradient), CursorIcon::Crosshair, Drawn::Nothing, true},
      {"brush with alt samples", with(Tool::Brush, [](Inputs& i) { i.alt = true; }),
       CursorIcon::Crosshair, Drawn::Nothing, true},
      {"eraser with alt keeps its tip",
       with(Tool::Eraser,
            [](Inputs& i) {
              // The same alt flag gives the Brush and the bucket a crosshair, so this row guards
              // the eraser against being treated like them.
              i.alt = true;
              i.brush = std::array{20.0f, 1.0f};
            }),
       CursorIcon::None, Drawn::BrushTip, true},
      {"brush while resizing", with(Tool::Brush, [](Inputs& i) { i.resize_drawn = true; }),
       CursorIcon::None, Drawn::Nothing, true},
      {"alt eyedropper", with(Tool::Gradient, [](Inputs& i) { i.alt_eyedropper = true; }),
       CursorIcon::Crosshair, Drawn::Nothing, true},
      {"standard painting cursor", with(Tool::Brush, [](Inputs& i) { i.painting = "standard"; }),
       CursorIcon::Default, Drawn::Nothing, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got.icon, row.icon);
    EXPECT_EQ(row.got.drawn, row.drawn);
    EXPECT_EQ(row.got.badge, row.badge);
  }
}

// The radius is size times zoom over 2, halved for the normal tip at hardness 0, and never below
// 1. Size 20 at zoom 1 gives 10 when hard and 5 when soft; size 1 at zoom 0.1 would give 0.05 and
// is raised to 1.
TEST(Cursor, BrushTipRadiusAndCrosshair) {
  struct Row {
    const char* name;
    Tool tool;
    std::string painting;
    std::array<float, 2> brush;  // size, hardness
    float zoom;
    bool crosshair_pref;
    float radius;
    float crosshair;
  };
  // The crosshair column is either 0 or 3. The preference turns it on for the soft brush but not
  // for quick selection, while the background eraser has it even at radius 2 with the preference
  // off. The clone stamp at radius 20 goes without it, so a large radius alone is not enough.
  const Row rows[] = {
      {"soft brush shows half its size", Tool::Brush, "normalTip", {20, 0}, 1, false, 5, 0},
      {"soft brush with the crosshair preference",
       Tool::Brush,
       "normalTip",
       {20, 0},
       1,
       true,
       5,
       3},
      {"hard brush beyond 6 points", Tool::Brush, "normalTip", {20, 1}, 1, false, 10, 3},
      {"full size ignores hardness", Tool::Brush, "fullSizeTip", {20, 0}, 2, false, 20, 3},
      {"background eraser always", Tool::BackgroundEraser, "normalTip", {4, 1}, 1, false, 2, 3},
      {"quick selection never", Tool::QuickSelection, "normalTip", {40, 1}, 1, true, 20, 0},
      {"clone stamp by preference", Tool::CloneStamp, "normalTip", {40, 1}, 1, false, 20, 0},
      {"at least one point", Tool::Brush, "fullSizeTip", {1, 1}, 0.1f, false, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    canvas_cursor::Inputs in;
    in.tool = row.tool;
    in.over_canvas = true;
    in.painting = row.painting;
    in.brush = row.brush;
    in.zoom = row.zoom;
    in.crosshair_in_tip = row.crosshair_pref;
    const auto c = canvas_cursor::choose(in);
    // The drawn kind and the hidden system icon are the same for all rows, so they are checked
    // here and have no column in the table.
    EXPECT_EQ(c.drawn, canvas_cursor::Drawn::BrushTip);
    EXPECT_FLOAT_EQ(c.radius, row.radius);
    EXPECT_FLOAT_EQ(c.crosshair, row.crosshair);
    EXPECT_EQ(c.icon, CursorIcon::None);
  }
  // While painting with only the crosshair: a crosshair of 5.
  canvas_cursor::Inputs in;
  in.tool = Tool::Brush;
  in.over_canvas = true;
  in.brush = std::array{20.0f, 1.0f};
  // The hard brush of size 20 gets a tip with a crosshair of 3 in the table. With a painting drag
  // under way and the flag below set, the tip gives way to the larger crosshair alone.
  in.drag_kind = 2;
  in.only_crosshair_while_painting = true;
  const auto c = canvas_cursor::choose(in);
  EXPECT_EQ(c.drawn, canvas_cursor::Drawn::Crosshair);
  EXPECT_FLOAT_EQ(c.crosshair, 5.0f);
}

}  // namespace
}  // namespace canvas_feedback_test
