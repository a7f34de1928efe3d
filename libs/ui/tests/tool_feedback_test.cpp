// Tool feedback: the ants' dash pattern along polylines, the badge table, glyphs, halo paths and
// ellipse point counts.
#include "canvas/tool_feedback.hpp"

#include <gtest/gtest.h>

#include "corvanthel_uikit/input.hpp"
#include "tools/tool_row.hpp"

namespace tool_feedback_test {
namespace {

namespace tf = corvanthel_ui::tool_feedback;
namespace ui = corvanthel_uikit;
using corvanthel_ui::Tool;
using ui::Vec2;

// The black dash pieces of the ants as (from, to) points.
std::vector<std::array<Vec2, 2>> dashes(const std::vector<ui::Shape>& shapes) {
  std::vector<std::array<Vec2, 2>> out;
  for (std::size_t i = 1; i < shapes.size(); ++i) {
    const auto& l = std::get<ui::shape::LineSegment>(shapes[i].v);
    out.push_back({l.a, l.b});
  }
  return out;
}

TEST(ToolFeedback, AntsAlongOpenAndClosedOutlines) {
  EXPECT_TRUE(tf::ants({{0, 0}}, false, 0.0f).empty());
  // 20 points along x at phase 0: dashes [0, 4), [8, 12), [16, 20).
  auto shapes = tf::ants({{0, 0}, {20, 0}}, false, 0.0f);
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(std::get<ui::shape::PathShape>(shapes[0].v).points.size(), 2u);
  auto d = dashes(shapes);
  EXPECT_FLOAT_EQ(d[1][0].x, 8.0f);
  EXPECT_FLOAT_EQ(d[1][1].x, 12.0f);
  // Phase 2 moves them forward, and a dash begun before the start shows its tail.
  d = dashes(tf::ants({{0, 0}, {20, 0}}, false, 6.0f));
  ASSERT_EQ(d.size(), 3u);
  EXPECT_FLOAT_EQ(d[0][0].x, 0.0f);
  EXPECT_FLOAT_EQ(d[0][1].x, 2.0f);
  EXPECT_FLOAT_EQ(d[1][0].x, 6.0f);
  // Closed with two points: three points, dashes on the way back too; the pattern runs on
  // across the corner (the way back starts 10 along, inside the dash [8, 12)).
  shapes = tf::ants({{0, 0}, {10, 0}}, true, 0.0f);
  EXPECT_EQ(std::get<ui::shape::PathShape>(shapes[0].v).points.size(), 3u);
  d = dashes(shapes);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_FLOAT_EQ(d[1][0].x, 8.0f);
  EXPECT_FLOAT_EQ(d[1][1].x, 10.0f);
  EXPECT_FLOAT_EQ(d[2][0].x, 10.0f);
  EXPECT_FLOAT_EQ(d[2][1].x, 8.0f);
  EXPECT_FLOAT_EQ(d[3][0].x, 4.0f);
  EXPECT_FLOAT_EQ(d[3][1].x, 0.0f);
  // A zero-length segment neither dashes nor shifts the pattern.
  EXPECT_EQ(dashes(tf::ants({{0, 0}, {0, 0}, {20, 0}}, false, 0.0f)), dashes(tf::ants({{0, 0}, {20, 0}}, false, 0.0f)));
}

TEST(ToolFeedback, BadgeTable) {
  const ui::Modifiers none{}, shift{false, false, true, false}, alt{true, false, false, false},
      both{true, false, true, false};
  struct Row {
    Tool tool;
    ui::Modifiers m;
    std::uint8_t mode, want;
  };
  const Row rows[] = {
      {Tool::MagicWand, none, 0, tf::kNoBadge}, {Tool::MagicWand, shift, 0, tf::kAdd},
      {Tool::RectMarquee, alt, 0, tf::kSubtract}, {Tool::Lasso, both, 0, tf::kIntersect},
      {Tool::PolygonLasso, none, 1, tf::kAdd},   {Tool::EllipseMarquee, none, 2, tf::kSubtract},
      {Tool::MagneticLasso, none, 3, tf::kIntersect}, {Tool::QuickSelection, none, 0, tf::kAdd},
      {Tool::QuickSelection, alt, 0, tf::kSubtract}, {Tool::ObjectSelection, none, 1, tf::kNoBadge},
      {Tool::ObjectSelection, shift, 0, tf::kAdd}, {Tool::ObjectSelection, both, 0, tf::kSubtract},
      {Tool::Move, shift, 1, tf::kNoBadge},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(tf::badge(corvanthel_ui::tools::spec(r.tool).badge, r.m, r.mode), r.want)
        << int(r.tool) << " " << int(r.mode);
  }
}

TEST(ToolFeedback, GlyphsHaloAndEllipses) {
  EXPECT_EQ(tf::badge_glyph(tf::kAdd, 10, 20, 2).size(), 2u);
  const auto minus = tf::badge_glyph(tf::kSubtract, 10, 20, 2);
  ASSERT_EQ(minus.size(), 1u);
  EXPECT_EQ(minus[0][0].x, 8.0f);
  const auto cross = tf::badge_glyph(tf::kIntersect, 0, 0, 5);
  EXPECT_FLOAT_EQ(cross[0][0].x, -4.0f);
  EXPECT_FLOAT_EQ(cross[1][1].y, -4.0f);
  const auto halo = tf::contrast_path({{0, 0}, {5, 5}}, true, ui::Color32::transparent());
  EXPECT_EQ(std::get<ui::shape::PathShape>(halo[0].v).stroke.width, 3.0f);
  EXPECT_EQ(std::get<ui::shape::PathShape>(halo[1].v).stroke.width, 0.0f);
  EXPECT_EQ(tf::ellipse_points({-4, -4}, {4, 4}).size(), 16u);
  EXPECT_EQ(tf::ellipse_points({-1000, -1000}, {1000, 1000}).size(), 256u);
  EXPECT_EQ(tf::ellipse_points({0, 0}, {100, 60}).size(), 40u);
  const auto p = tf::ellipse_points({0, 0}, {100, 60});
  EXPECT_FLOAT_EQ(p[0].x, 100.0f);
  EXPECT_FLOAT_EQ(p[0].y, 30.0f);
}

}  // namespace
}  // namespace tool_feedback_test
