/*
 * Checks how a ShapeLayer compares, copies and prints. Each comparison starts from the same square
 * and changes one part of a full layer at a time, so a failure points to the part that equality
 * missed. The printed forms are compared as text, so field order and number format count as well.
 */
#include "corvanthel_vector/shape.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvanthel_vector {
namespace {

using corvanthel_color::ColorMode;

ShapeLayer square() {
  ShapeLayer s;
  Subpath sub;
  sub.closed = true;
  for (Point p : {Point{0, 0}, Point{10, 0}, Point{10, 10}, Point{0, 10}})
    sub.knots.push_back(Knot::corner(p));
  s.path.subpaths.push_back(sub);
  return s;
}

TEST(ShapeLayer, EqualityAndSharing) {
  const ShapeLayer bare = square();  // neither fill nor stroke: a valid shape that paints nothing
  EXPECT_FALSE(bare.fill);
  EXPECT_FALSE(bare.stroke);
  EXPECT_EQ(bare, square());

  ShapeLayer full = square();
  full.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}};
  full.stroke = ShapeStroke{2.0f,
                            Fill{Fill::Solid{Color{}}},
                            1.0f,
                            StrokeAlign::Outside,
                            LineCap::Round,
                            LineJoin::Bevel,
                            4.0f,
                            {2, 1},
                            0.5f};
  full.live = LiveShape{LiveShape::Rect{{0, 0, 10, 10}, {0, 0, 0, 0}}};
  // The fill below gives the cache at least one tile, which the sharing check needs when it
  // dereferences the first one.
  full.cache = corvanthel_raster::Surface({ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
  full.cache->fill_rect({0, 0, 10, 10}, std::vector<float>{1, 0, 0, 1});
  full.psd_raw = corvanthel_base::share_bytes({1, 2});
  EXPECT_NE(full, bare);

  const ShapeLayer copy = full;
  EXPECT_EQ(copy, full);
  // Equal contents are not enough here: the copy must hold the same byte buffer and the same tile
  // as the original, not duplicates of them.
  EXPECT_EQ(copy.psd_raw.get(), full.psd_raw.get());
  EXPECT_EQ(copy.cache->tiles().begin()->second.get(), full.cache->tiles().begin()->second.get());

  ShapeLayer reread = full;
  // Equality looks at the bytes and not at the pointer, while a missing buffer differs from a
  // present one.
  reread.psd_raw = corvanthel_base::share_bytes({1, 2});  // same bytes, another buffer
  EXPECT_EQ(reread, full);
  reread.psd_raw = nullptr;
  EXPECT_NE(reread, full);

  ShapeLayer nan_width = full;
  nan_width.stroke->width = std::numeric_limits<float>::quiet_NaN();
  // Comparing the object with itself shows that equality has no shortcut for identical addresses:
  // NaN differs from itself, so the layer does too.
  EXPECT_NE(nan_width, nan_width);
  ShapeLayer dashed = full;
  dashed.stroke->dashes.push_back(3);
  EXPECT_NE(dashed, full);
}

TEST(ShapeLayer, DebugForms) {
  const ShapeStroke stroke{1.5f,
                           Fill{Fill::Solid{Color{}}},
                           0.5f,
                           StrokeAlign::Inside,
                           LineCap::Square,
                           LineJoin::Round,
                           10.0f,
                           {},
                           0.0f};
  const std::string text = debug_string(stroke);
  // Searching backwards from position 0 can only match at the start, so a result of 0 means that
  // the text begins with this prefix.
  EXPECT_EQ(text.rfind("ShapeStroke { width: 1.5, paint: Solid(Color { mode: Rgb", 0), 0u) << text;
  EXPECT_NE(text.find("align: Inside, cap: Square, join: Round, miter_limit: 10.0, dashes: [], "
                      "dash_offset: 0.0 }"),
            std::string::npos)
      << text;
  EXPECT_EQ(debug_string(LiveShape{LiveShape::Line{{0, 1}, {2, 3}, 4}}),
            "Line { from: [0.0, 1.0], to: [2.0, 3.0], weight: 4.0 }");
  // The flatness must print as the shortest text for the float; widened to double, 0.2f would show
  // as 0.200000003 and more digits.
  EXPECT_EQ(debug_string(ClippingPath{"Path 1", 0.2f}),
            "ClippingPath { name: \"Path 1\", flatness: 0.2 }");
  EXPECT_EQ(debug_string(square()).rfind(
                "ShapeLayer { path: Path { subpaths: [Subpath { closed: true", 0),
            0u);
}

}  // namespace
}  // namespace corvanthel_vector
