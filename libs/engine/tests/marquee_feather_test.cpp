// Feathered marquees: the soft shape is merged with the selection at 8-bit precision.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace marquee_feather_test {
namespace {

using namespace testing;

TEST(MarqueeFeatherTest, SoftEdgesAndClampedRadius) {
  Session s;
  s.add_document(small_document(48, 48), std::nullopt);
  run(s, "select.rect", R"({"x":12,"y":12,"width":24,"height":24,"feather":4})");
  const Surface& sel = *s.active_doc()->doc->selection;
  EXPECT_EQ(value_at(sel, 24, 24), 1.0f);
  const float edge = value_at(sel, 12, 24);
  EXPECT_GT(edge, 0.3f);
  EXPECT_LT(edge, 0.7f);
  EXPECT_GT(value_at(sel, 9, 24), 0.0f);  // the blur reaches past the rectangle
  EXPECT_EQ(value_at(sel, 0, 0), 0.0f);

  // A radius above 1000 feathers by 1000.
  Session a, b;
  a.add_document(small_document(48, 48), std::nullopt);
  b.add_document(small_document(48, 48), std::nullopt);
  run(a, "select.rect", R"({"x":12,"y":12,"width":24,"height":24,"feather":5000})");
  run(b, "select.rect", R"({"x":12,"y":12,"width":24,"height":24,"feather":1000})");
  EXPECT_EQ(a.active_doc()->doc->selection, b.active_doc()->doc->selection);

  // Subtracting a feathered square from a full selection leaves a soft hole.
  run(s, "select.all");
  run(s, "select.rect", R"({"x":12,"y":12,"width":24,"height":24,"feather":2,"mode":"subtract"})");
  const Surface& holed = *s.active_doc()->doc->selection;
  EXPECT_EQ(value_at(holed, 24, 24), 0.0f);
  EXPECT_EQ(value_at(holed, 2, 2), 1.0f);
  // Feathering darkens the canvas edges (outside counts as unselected), so subtracting a
  // feathered canvas-sized shape leaves a soft rim.
  run(s, "select.rect", R"({"x":-100,"y":-100,"width":300,"height":300,"feather":1,"mode":"subtract"})");
  const Surface& rim = *s.active_doc()->doc->selection;
  EXPECT_EQ(value_at(rim, 24, 24), 0.0f);
  EXPECT_GT(value_at(rim, 0, 24), 0.0f);
  // Subtracting an unfeathered canvas removes the selection.
  run(s, "select.rect", R"({"x":0,"y":0,"width":48,"height":48,"mode":"subtract"})");
  EXPECT_FALSE(s.active_doc()->doc->selection);
}

}  // namespace
}  // namespace marquee_feather_test
}  // namespace corvanthel_engine
