// Guide layouts: column and row grids with gutters, margins and centring (positions worked out by
// hand), guides from a shape's path, clearing the guides outside artboards, and their undo steps.
#include "file/guide_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_rows.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace guide_layout_test {
namespace {

using corvanthel_doc::vector::Knot;
using corvanthel_doc::vector::ShapeLayer;
using testing::parse;
using testing::run;
using testing::run_error;
using testing::small_document;

std::vector<float> f32(std::initializer_list<double> values) {
  std::vector<float> out;
  for (const double v : values) out.push_back(static_cast<float>(v));
  return out;
}

json::Value counts(std::uint64_t vertical, std::uint64_t horizontal) {
  return json::Value(
      json::Object{{"vertical", json::Value(vertical)}, {"horizontal", json::Value(horizontal)}});
}

TEST(GuideLayout, TableOfLayoutsOnA300By200Canvas) {
  struct Case {
    std::string params;
    std::vector<float> vertical;
    std::vector<float> horizontal;
  };
  const std::vector<Case> cases = {
      // Three bands of 100 sharing their edges.
      {R"({"columns":3})", f32({0, 100, 200, 300}), {}},
      // (300 - 2 × 10) / 3 = 93.333… per band, each followed by a gutter of 10.
      {R"({"columns":3,"gutter":10})",
       f32({0, 280.0 / 3, 280.0 / 3 + 10, 560.0 / 3 + 10, 560.0 / 3 + 20, 300}),
       {}},
      // Bands of 50 and a gutter of 10 take 110; centred, they start at (300 - 110) / 2 = 95.
      {R"({"columns":2,"width":50,"gutter":10,"centerColumns":true})",
       f32({95, 145, 155, 205}),
       {}},
      {R"({"columns":2,"width":50,"gutter":10})", f32({0, 50, 60, 110}), {}},
      // A width that is not a positive number is automatic, and then centring does nothing.
      {R"({"columns":2,"width":-5,"centerColumns":true})", f32({0, 150, 300}), {}},
      // Rows of 40 centred in 200: (200 - 80) / 2 = 60.
      {R"({"rows":2,"height":40,"centerColumns":true})", {}, f32({60, 100, 140})},
      // Rows take the column gutter unless they have their own.
      {R"({"rows":2,"gutter":20})", {}, f32({0, 90, 110, 200})},
      {R"({"rows":2,"gutter":20,"rowGutter":0})", {}, f32({0, 100, 200})},
      {R"({"margin":10})", f32({10, 290}), f32({10, 190})},
      // Margins [top, left, bottom, right]: zero margins still put guides on the canvas edges.
      {R"({"margin":[10,0,0,0]})", f32({0, 300}), f32({10, 200})},
      {R"({"margin":[10,"x",20,30],"columns":2})", f32({0, 270, 135}), f32({10, 180})},
      // A margin of any other shape is no margin.
      {R"({"margin":[10,20],"columns":1})", f32({0, 300}), {}},
      // Negative margins reach outside the canvas.
      {R"({"margin":-10,"rows":1})", f32({-10, 310}), f32({-10, 210})},
      // Margins wider than the canvas leave no space: every band edge falls on the left margin.
      {R"({"margin":[5,200,5,200],"columns":4})", f32({200, 100}), f32({5, 195})},
      // Band edges closer than 0.01 to a guide already computed are dropped; 0.01 apart is kept.
      {R"({"columns":1,"width":0.005,"margin":[0,100,0,0]})", f32({100, 300}), f32({0, 200})},
      {R"({"columns":1,"width":0.01,"margin":[0,100,0,0]})", f32({100, 300, 100.01}),
       f32({0, 200})},
      // A negative gutter overlaps the bands: (300 + 3 × 30) / 4 = 97.5 each, starting 67.5 apart.
      {R"({"columns":4,"gutter":-30})", f32({0, 97.5, 67.5, 165, 135, 232.5, 202.5, 300}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    s.add_document(small_document(300, 200), std::nullopt);
    EXPECT_EQ(run(s, "view.newGuideLayout", c.params),
              counts(c.vertical.size(), c.horizontal.size()));
    EXPECT_EQ(s.documents[0].doc->guides.vertical, c.vertical);
    EXPECT_EQ(s.documents[0].doc->guides.horizontal, c.horizontal);
    EXPECT_EQ(s.documents[0].history.current_label(), "New Guide Layout");
  }
}

TEST(GuideLayout, LayoutLinesAppendsUnderTheSpacingRule) {
  std::vector<float> list = f32({50});
  file_cmds::layout_lines(0, false, false, list, 0, 100, 0, 0);
  EXPECT_EQ(list, f32({50}));
  // Two bands over 0..100: 0, 50 (already there, within 0.01 of 50.004) and 100.
  list = f32({50.004});
  file_cmds::layout_lines(2, false, false, list, 0, 100, 0, 0);
  EXPECT_EQ(list, f32({50.004, 0, 100}));
  // A start past the end counts as no space; NaN space too.
  list.clear();
  file_cmds::layout_lines(3, false, true, list, 40, 10, 0, 0);
  EXPECT_EQ(list, f32({40}));
  list.clear();
  file_cmds::layout_lines(1, false, false, list, 0, std::nan(""), 0, 0);
  EXPECT_EQ(list, f32({0}));
  // Sized bands wider than the space move the centred origin below the start.
  list.clear();
  file_cmds::layout_lines(1, true, true, list, 0, 10, 30, 0);
  EXPECT_EQ(list, f32({-10, 20}));
}

TEST(GuideLayout, MergesWithExistingGuidesAndClearsOnRequest) {
  Session s;
  s.add_document(small_document(300, 200), std::nullopt);
  EXPECT_EQ(run(s, "view.newGuideLayout", R"({"columns":3})"), counts(4, 0));
  // The same layout again adds nothing but still counts and records a step.
  EXPECT_EQ(run(s, "view.newGuideLayout", R"({"columns":3})"), counts(4, 0));
  EXPECT_EQ(s.documents[0].history.past().size(), 2u);
  EXPECT_EQ(s.documents[0].doc->guides.vertical, f32({0, 100, 200, 300}));

  EXPECT_EQ(run(s, "view.newGuideLayout", R"({"columns":2,"rows":1})"), counts(3, 2));
  EXPECT_EQ(s.documents[0].doc->guides.vertical, f32({0, 100, 200, 300, 150}));
  EXPECT_EQ(s.documents[0].doc->guides.horizontal, f32({0, 200}));

  EXPECT_EQ(run(s, "view.newGuideLayout", R"({"columns":2,"clearExisting":true})"), counts(3, 0));
  EXPECT_EQ(s.documents[0].doc->guides.vertical, f32({0, 150, 300}));
  EXPECT_TRUE(s.documents[0].doc->guides.horizontal.empty());
  // "clearExisting" other than true keeps the guides.
  EXPECT_EQ(run(s, "view.newGuideLayout", R"({"rows":1,"clearExisting":1})"), counts(0, 2));
  EXPECT_EQ(s.documents[0].doc->guides.vertical, f32({0, 150, 300}));

  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.documents[0].doc->guides.vertical, f32({0, 100, 200, 300, 150}));
}

TEST(GuideLayout, RefusedParametersChangeNothing) {
  Session s;
  EXPECT_EQ(to_string(file_cmds::new_guide_layout(s, parse(R"({"columns":2})"), RunCtx{}).error()),
            "no active document");
  EXPECT_EQ(to_string(file_cmds::clear_canvas_guides(s, json::Value{}, RunCtx{}).error()),
            "no active document");

  s.add_document(small_document(300, 200), std::nullopt);
  const struct {
    std::string params;
    std::string error;
  } cases[] = {
      {R"({"columns":1001})",
       "invalid parameters for `view.newGuideLayout`: columns must be 1000 or fewer (got 1001)"},
      {R"({"columns":1001,"rows":5000})",
       "invalid parameters for `view.newGuideLayout`: columns must be 1000 or fewer (got 1001)"},
      {R"({"columns":3,"rows":1001})",
       "invalid parameters for `view.newGuideLayout`: rows must be 1000 or fewer (got 1001)"},
      {R"({"columns":2.5})",
       R"(invalid parameters for `view.newGuideLayout`: give "columns", "rows" or a "margin")"},
      {R"({"columns":-2,"rows":"3","margin":0})",
       R"(invalid parameters for `view.newGuideLayout`: give "columns", "rows" or a "margin")"},
      {"{}",
       R"(invalid parameters for `view.newGuideLayout`: give "columns", "rows" or a "margin")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(run_error(s, "view.newGuideLayout", c.params), c.error);
  }
  EXPECT_EQ(run(s, "view.newGuideLayout", R"({"columns":1000})"), counts(1001, 0));
  EXPECT_EQ(s.documents[0].history.past().size(), 1u);
}

// A shape layer whose path is the rectangle (10, 20)-(110, 70), with one handle reaching out.
Layer shape_layer(bool with_path) {
  ShapeLayer shape;
  if (with_path) {
    corvanthel_doc::vector::Subpath sub;
    sub.closed = true;
    sub.knots = {Knot::corner({10, 20}), Knot::corner({110, 20}), Knot::corner({110, 70}),
                 Knot::corner({10, 70})};
    shape.path.subpaths.push_back(sub);
  }
  return Layer("Shape", corvanthel_doc::LayerContent{std::move(shape)});
}

TEST(GuidesFromShape, EdgesAndCentreOfThePath) {
  Session s;
  Document doc = small_document(300, 200);
  const LayerId pixels = doc.layers.back().id;
  doc.layers.push_back(shape_layer(true));
  const LayerId shape = doc.layers.back().id;
  doc.layers.push_back(shape_layer(false));
  const LayerId empty = doc.layers.back().id;
  doc.guides.vertical = f32({60.005});
  s.add_document(std::move(doc), std::nullopt);

  ASSERT_TRUE(s.select_layer(shape).has_value());
  EXPECT_EQ(run(s, "view.newGuidesFromShape", "{}"), parse(R"({"bounds":[10.0,20.0,110.0,70.0]})"));
  // 60 lies within 0.01 of the guide that was there.
  EXPECT_EQ(s.documents[0].doc->guides.vertical, f32({60.005, 10, 110}));
  EXPECT_EQ(s.documents[0].doc->guides.horizontal, f32({20, 45, 70}));
  EXPECT_EQ(s.documents[0].history.current_label(), "New Guides From Shape");

  const std::string pixels_param = fmt::format(R"({{"layer":{}}})", pixels.value);
  EXPECT_EQ(run_error(s, "view.newGuidesFromShape", pixels_param),
            "the layer is not a shape layer");
  EXPECT_EQ(run_error(s, "view.newGuidesFromShape", fmt::format(R"({{"layer":{}}})", empty.value)),
            "the shape has no path");
  EXPECT_EQ(run_error(s, "view.newGuidesFromShape", R"({"layer":999999999})"),
            "no such layer LayerId(999999999)");
  ASSERT_TRUE(s.select_layer(pixels).has_value());
  EXPECT_EQ(run_error(s, "view.newGuidesFromShape", "{}"),
            "command `view.newGuidesFromShape` is not available right now: the active layer is not "
            "a shape layer");
  EXPECT_EQ(s.documents[0].history.past().size(), 1u);
}

TEST(ClearCanvasGuides, KeepsOnlyGuidesInsideArtboards) {
  Session s;
  Document doc = small_document(300, 200);
  doc.guides.vertical = f32({5, 50, 100, 150, 250});
  doc.guides.horizontal = f32({10, 80, 90});
  s.add_document(doc, std::nullopt);
  // Without artboards every guide goes.
  EXPECT_EQ(run(s, "view.clearCanvasGuides", "{}"), parse(R"({"cleared":8})"));
  EXPECT_TRUE(s.documents[0].doc->guides.vertical.empty());
  EXPECT_TRUE(s.documents[0].doc->guides.horizontal.empty());
  EXPECT_EQ(s.documents[0].history.current_label(), "Clear Canvas Guides");
  // Nothing left to clear: no step.
  EXPECT_EQ(run(s, "view.clearCanvasGuides", "{}"), parse(R"({"cleared":0})"));
  EXPECT_EQ(s.documents[0].history.past().size(), 1u);

  // Two artboards, x 0..100 by y 0..50 and x 140..260 by y 40..80; a guide on an edge is a canvas
  // guide.
  for (const corvanthel_geom::Rect& r :
       {corvanthel_geom::Rect{0, 0, 100, 50}, corvanthel_geom::Rect{140, 40, 260, 80}}) {
    Layer board("Artboard", corvanthel_doc::LayerContent::group());
    board.content.as_group()->artboard = corvanthel_doc::comps::Artboard{r, {}, ""};
    doc.layers.push_back(std::move(board));
  }
  s.add_document(doc, std::nullopt);
  EXPECT_EQ(run(s, "view.clearCanvasGuides", "{}"), parse(R"({"cleared":3})"));
  EXPECT_EQ(s.documents[1].doc->guides.vertical, f32({5, 50, 150, 250}));
  EXPECT_EQ(s.documents[1].doc->guides.horizontal, f32({10}));
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.documents[1].doc->guides, doc.guides);
}

}  // namespace
}  // namespace guide_layout_test
}  // namespace corvanthel_engine
