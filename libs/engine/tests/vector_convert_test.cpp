// Paths into selections, and selections traced into the work path or a shape layer.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "corvanthel_algo/selection.hpp"
#include "corvanthel_algo/selection_blur.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_vector/shapes.hpp"
#include "corvanthel_vector/vector.hpp"
#include "fixture.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::vector_cmds {
namespace vector_convert_test {
namespace {

using testing::parse;

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.add_document(testing::small_document(200, 200), std::nullopt);
    run.id = "path.toSelection";
  }
  const Document& doc() { return *session.active_doc()->doc; }
  void set_work_path(vec::Path path) {
    Document d = doc();
    d.work_path = std::move(path);
    session.active_doc()->doc = std::make_shared<const Document>(std::move(d));
  }
  std::vector<float> selection() {
    return corvanthel_algo::selection::mask_from_surface(doc().selection, {0, 0, 200, 200});
  }
  double selected_area() {
    double sum = 0;
    for (float v : selection()) sum += v;
    return sum;
  }
  std::string text(const Result<json::Value>& r) {
    return r ? json::write_compact(*r) : testing::error_text(r);
  }

  Session session;
  RunCtx run;
};

TEST_F(ConvertTest, PathToSelection) {
  EXPECT_EQ(text(path_to_selection(session, parse("{}"), run)), "no work path");
  EXPECT_EQ(text(path_to_selection(session, parse(R"({"name": "Outline"})"), run)),
            R"(no path named "Outline")");

  // A circle of radius 60 selects π·60² pixels.
  set_work_path(corvanthel_vector::shapes::ellipse(40, 40, 120, 120));
  EXPECT_EQ(text(path_to_selection(session, parse("{}"), run)), R"({"selected":true})");
  EXPECT_EQ(session.active_doc()->history.current_label(), "Make Selection");
  EXPECT_NEAR(selected_area(), std::numbers::pi * 3600, std::numbers::pi * 3600 * 0.001);

  // Hard edges: every value 0 or 1.
  ASSERT_TRUE(path_to_selection(session, parse(R"({"antiAlias": false})"), run));
  for (float v : selection()) ASSERT_TRUE(v == 0.0f || v == 1.0f) << v;
  // Feathered after thresholding: soft values appear, and the area stays about the same.
  ASSERT_TRUE(path_to_selection(session, parse(R"({"antiAlias": false, "feather": 4})"), run));
  const auto soft = selection();
  EXPECT_TRUE(std::any_of(soft.begin(), soft.end(), [](float v) { return v > 0.1f && v < 0.9f; }));
  EXPECT_NEAR(selected_area(), std::numbers::pi * 3600, std::numbers::pi * 3600 * 0.02);

  // Subtracting a path that covers the selection leaves none, as one step.
  set_work_path(corvanthel_vector::shapes::rect(0, 0, 200, 200));
  const std::size_t steps = session.active_doc()->history.past().size();
  EXPECT_EQ(text(path_to_selection(session, parse(R"({"mode": "subtract"})"), run)),
            R"({"selected":false})");
  EXPECT_EQ(session.active_doc()->history.past().size(), steps + 1);
  EXPECT_FALSE(doc().selection);

  // "Add" is not a mode name: the selection is replaced. An inverted path selects its outside.
  set_work_path(corvanthel_vector::shapes::rect(0, 0, 100, 200));
  ASSERT_TRUE(path_to_selection(session, parse("{}"), run));
  set_work_path(corvanthel_vector::shapes::rect(100, 0, 50, 200));
  ASSERT_TRUE(path_to_selection(session, parse(R"({"mode": "Add"})"), run));
  EXPECT_NEAR(selected_area(), 50 * 200, 1);
  ASSERT_TRUE(path_to_selection(session, parse(R"({"mode": "add"})"), run));
  auto inverted = corvanthel_vector::shapes::rect(0, 0, 100, 200);
  inverted.inverted = true;
  set_work_path(inverted);
  ASSERT_TRUE(path_to_selection(session, parse(R"({"mode": "intersect"})"), run));
  EXPECT_NEAR(selected_area(), 50 * 200, 1);
  EXPECT_EQ(selection()[50 * 200 + 120], 1.0f);
  EXPECT_EQ(selection()[50 * 200 + 20], 0.0f);
}

// The selection is worked out over the path's padded box only; every pixel of the canvas must be
// what rendering, thresholding and feathering over the whole canvas and combining there give.
TEST_F(ConvertTest, PathToSelectionMatchesTheWholeCanvasForm) {
  namespace sel = corvanthel_algo::selection;
  const corvanthel_geom::Rect canvas{0, 0, 200, 200};
  // An existing selection with a stored default of 0 and soft values across the path's box.
  set_work_path(corvanthel_vector::shapes::ellipse(30, 50, 150, 60));
  ASSERT_TRUE(path_to_selection(session, parse(R"({"feather": 6})"), run));
  const auto existing = doc().selection;
  ASSERT_TRUE(existing);

  vec::Path star = corvanthel_vector::shapes::polygon(7, 60.3, 20.7, 70.2, 90.9, 0.4);
  vec::Path edge = corvanthel_vector::shapes::rect(-20.5, 150.25, 80, 80);  // across two sides
  vec::Path inverted = corvanthel_vector::shapes::ellipse(70, 70, 40, 40);
  inverted.inverted = true;
  const struct Case {
    const char* name;
    const vec::Path* path;
    const char* params;
    sel::CombineMode mode;
    float feather;
    bool anti_alias;
  } cases[] = {
      {"star replace", &star, "{}", sel::CombineMode::Replace, 0, true},
      {"star add feathered", &star, R"({"mode": "add", "feather": 5.5})", sel::CombineMode::Add, 5.5f,
       true},
      {"star subtract hard", &star, R"({"mode": "subtract", "antiAlias": false})",
       sel::CombineMode::Subtract, 0, false},
      {"star intersect hard feathered", &star,
       R"({"mode": "intersect", "antiAlias": false, "feather": 3})", sel::CombineMode::Intersect, 3,
       false},
      {"edge add feathered", &edge, R"({"mode": "add", "feather": 9})", sel::CombineMode::Add, 9,
       true},
      {"edge replace wide feather", &edge, R"({"feather": 150})", sel::CombineMode::Replace, 150,
       true},
      {"inverted subtract feathered", &inverted, R"({"mode": "subtract", "feather": 2})",
       sel::CombineMode::Subtract, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document d = doc();
    d.selection = existing;
    d.work_path = *c.path;
    session.active_doc()->doc = std::make_shared<const Document>(std::move(d));
    std::vector<float> mask = corvanthel_vector::fill_rasterizer(*c.path, 0.01).render(canvas);
    if (!c.anti_alias)
      for (float& v : mask) v = v >= 0.5f ? 1.0f : 0.0f;
    if (c.feather > 0) mask = corvanthel_algo::selection_blur::feather(mask, 200, 200, c.feather);
    const auto expected = sel::combine(existing, mask, canvas, c.mode);
    ASSERT_TRUE(path_to_selection(session, parse(c.params), run));
    ASSERT_EQ(doc().selection.has_value(), expected.has_value());
    EXPECT_EQ(selection(), sel::mask_from_surface(expected, canvas));
  }
}

TEST_F(ConvertTest, SelectionToWorkPathAndShape) {
  EXPECT_EQ(text(select_to_work_path(session, parse("{}"), run)), "no selection");
  // Converting without a selection traces nothing and makes an empty shape.
  const auto empty = select_convert_to_shape(session, parse("{}"), run);
  ASSERT_TRUE(empty) << testing::error_text(empty);
  EXPECT_EQ(json::write_compact(*empty->find("path")),
            R"({"fillRule":"nonzero","inverted":false,"subpaths":[]})");

  // A square with a square hole: two traced subpaths replace the old work path.
  vec::Subpath hole = corvanthel_vector::shapes::rect(50, 50, 20, 20).subpaths[0];
  hole.op = vec::PathOp::Subtract;
  set_work_path(vec::Path{{corvanthel_vector::shapes::rect(20, 20, 100, 100).subpaths[0], hole}});
  ASSERT_TRUE(path_to_selection(session, parse("{}"), run));
  for (const char* params :
       {R"({"tolerance": 50})", R"({"tolerance": "fine"})", R"({"tolerance": 0})"}) {
    const auto r = select_to_work_path(session, parse(params), run);
    ASSERT_TRUE(r) << testing::error_text(r);
    EXPECT_EQ(session.active_doc()->history.current_label(), "Make Work Path");
    ASSERT_TRUE(doc().work_path);
    EXPECT_EQ(doc().work_path->subpaths.size(), 2u) << params;
    std::size_t knots = 0;
    for (const auto& s : doc().work_path->subpaths) knots += s.knots.size();
    EXPECT_EQ(json::write_compact(*r), R"({"knots":)" + std::to_string(knots) + R"(,"subpaths":2})")
        << params;
  }
  // The traced outline selects what the selection held.
  const double held = selected_area();
  ASSERT_TRUE(path_to_selection(session, parse("{}"), run));
  EXPECT_NEAR(selected_area(), held, held * 0.002);

  const auto selection_before = doc().selection;
  const auto shape = select_convert_to_shape(
      session, parse(R"({"name": "Traced", "fill": "#ff0000", "tolerance": 1})"), run);
  ASSERT_TRUE(shape) << testing::error_text(shape);
  EXPECT_EQ(json::write_compact(*shape->find("name")), R"("Traced")");
  EXPECT_EQ(json::write_compact(*shape->find("fill")), R"("#ff0000")");
  // The fitted outline may graze the pixels next to the traced edge.
  const auto& bounds = shape->find("bounds")->as_array();
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(commands::number_of(bounds[i]), i < 2 ? 19.5 : 101.0, 1.0) << i;
  EXPECT_EQ(session.active_doc()->history.current_label(), "New Shape Layer");
  EXPECT_EQ(doc().selection, selection_before);
  EXPECT_EQ(testing::error_text(
                select_convert_to_shape(session, parse(R"({"stroke": {"cap": "x"}})"), run)),
            "invalid parameters for `shape.create`: unknown cap `x`");
}

}  // namespace
}  // namespace vector_convert_test
}  // namespace corvanthel_engine::vector_cmds
