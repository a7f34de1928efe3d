// Shape layers: live shapes from parameters, creation and appending, and their description.
#include <gtest/gtest.h>

#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_vector/shapes.hpp"
#include "fixture.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::vector_cmds {
namespace vector_shapes_test {
namespace {

using testing::parse;
using Live = vec::LiveShape;

// The alpha of a cache pixel.
float alpha_at(const corvanthel_raster::Surface& s, std::int32_t x, std::int32_t y) {
  // Sized from the surface's own format, so the last sample is the alpha whatever number of colour
  // channels comes before it.
  std::vector<float> px(s.format().samples_per_pixel());
  s.read_pixel(x, y, px);
  return px.back();
}

// The id is what the commands quote in their messages, as in "invalid parameters for
// `shape.create`", so the expected errors below depend on it.
RunCtx create_run() {
  RunCtx run;
  run.id = "shape.create";
  return run;
}

// Asking a successful result for its error is not valid, so success gets a text of its own. A
// fault case that unexpectedly succeeds then fails as a plain mismatch of strings.
std::string error_of(const Result<vec::LiveShape>& r) {
  return r ? "(no error)" : to_string(r.error());
}

// With no current shape to borrow from, each value comes from the parameters or from a fixed
// default, and a missing box or end point is an error.
TEST(LiveShapeTest, FromParameters) {
  struct Case {
    const char* kind;
    const char* params;
    Live expected;
  };
  const std::array<double, 4> box{0, 0, 100, 100};
  // The limits show in the pairs: `sides` 2.9 ends at 3 and 250 at 100, `starRatio` 2 ends at 1
  // and 0 at 0.01. An explicit `radius` of 0 is kept, while a missing one on a rounded rectangle
  // means 10. A negative width in `rect` passes through unchanged, but a negative `weight` becomes
  // 0. A plain polygon takes `starRatio` too, and has 1 without it.
  const Case cases[] = {
      {"rect", R"({"rect": [10, 20, 100, 50, 9]})", {Live::Rect{{10, 20, 100, 50}, {0, 0, 0, 0}}}},
      {"rectangle",
       R"({"rect": [0, 0, 100, 100], "radii": [1, 2, 3, 4]})",
       {Live::Rect{box, {1, 2, 3, 4}}}},
      {"roundRect", R"({"rect": [0, 0, 100, 100]})", {Live::Rect{box, {10, 10, 10, 10}}}},
      {"roundedRect",
       R"({"rect": [0, 0, 100, 100], "radius": 0})",
       {Live::Rect{box, {0, 0, 0, 0}}}},
      {"ellipse", R"({"rect": [0, 0, -5, 0]})", {Live::Ellipse{{0, 0, -5, 0}}}},
      {"star", R"({"rect": [0, 0, 100, 100]})", {Live::Polygon{box, 5, 0.5}}},
      {"star",
       R"({"rect": [0, 0, 100, 100], "starRatio": 2, "sides": 2.9})",
       {Live::Polygon{box, 3, 1}}},
      {"star",
       R"({"rect": [0, 0, 100, 100], "starRatio": 0, "sides": 250})",
       {Live::Polygon{box, 100, 0.01}}},
      {"polygon", R"({"rect": [0, 0, 100, 100], "sides": 7.8})", {Live::Polygon{box, 7, 1}}},
      {"polygon", R"({"rect": [0, 0, 100, 100], "starRatio": 0.3})", {Live::Polygon{box, 5, 0.3}}},
      {"line", R"({"from": [0, 0], "to": [10, 10]})", {Live::Line{{0, 0}, {10, 10}, 1}}},
      {"line",
       R"({"from": [0, 0], "to": [10, 10, 3], "weight": -3})",
       {Live::Line{{0, 0}, {10, 10}, 0}}},
  };
  for (const Case& c : cases) {
    const auto live = live_from_params("shape.create", c.kind, parse(c.params), std::nullopt);
    // Must be an ASSERT, because the next line dereferences the result. One failing case therefore
    // ends the test, and the message names the case.
    ASSERT_TRUE(live) << c.kind << " " << c.params << ": " << error_of(live);
    EXPECT_EQ(*live, c.expected) << c.kind << " " << c.params;
  }

  struct Fault {
    const char* kind;
    const char* params;
    const char* error;
  };
  // Kinds are matched with their case, so `Rect` is unknown. `path` is unknown here as well, since
  // a free path has no live parameters; shape_create accepts that kind by itself. A `rect` needs
  // four numbers: three items, or a string as the fourth, count as no `rect` at all.
  const Fault faults[] = {
      {"rect", "{}", "invalid parameters for `shape.create`: `rect`: [x, y, w, h] is required"},
      {"ellipse", R"({"rect": [0, 0, 1, "1"]})",
       "invalid parameters for `shape.create`: `rect`: [x, y, w, h] is required"},
      {"star", R"({"rect": [0, 0, 1]})",
       "invalid parameters for `shape.create`: `rect`: [x, y, w, h] is required"},
      {"line", R"({"to": [1, 1]})",
       "invalid parameters for `shape.create`: `from`: [x, y] is required"},
      {"line", R"({"from": [0, 0]})",
       "invalid parameters for `shape.create`: `to`: [x, y] is required"},
      {"Rect", R"({"rect": [0, 0, 1, 1]})",
       "invalid parameters for `shape.create`: unknown kind `Rect`"},
      {"path", R"({"rect": [0, 0, 1, 1]})",
       "invalid parameters for `shape.create`: unknown kind `path`"},
  };
  for (const Fault& f : faults)
    EXPECT_EQ(error_of(live_from_params("shape.create", f.kind, parse(f.params), std::nullopt)),
              f.error)
        << f.kind << " " << f.params;
}

TEST(LiveShapeTest, CurrentShapeGivesTheDefaults) {
  // One nonzero radius is enough to count as rounded. Asked for `roundRect`, this shape keeps {5,
  // 0, 0, 0}, while the square one below gets 10 at all four corners.
  const Live rounded{Live::Rect{{1, 2, 3, 4}, {5, 0, 0, 0}}};
  const Live square{Live::Rect{{1, 2, 3, 4}, {0, 0, 0, 0}}};
  const Live star{Live::Polygon{{1, 2, 3, 4}, 8, 0.4}};
  const Live line{Live::Line{{1, 1}, {2, 2}, 4}};
  struct Case {
    const char* kind;
    const char* params;
    Live current;
    Live expected;
  };
  // What carries over depends on what the two kinds share: an ellipse takes only the star's box, a
  // star with new `sides` keeps its 0.4 ratio, and a line keeps its weight of 4. An unreadable
  // `from` counts as missing, so the current start point (1, 1) stays.
  const Case cases[] = {
      {"rect", "{}", rounded, rounded},
      {"roundRect", "{}", rounded, rounded},
      {"roundRect", "{}", square, {Live::Rect{{1, 2, 3, 4}, {10, 10, 10, 10}}}},
      {"ellipse", "{}", star, {Live::Ellipse{{1, 2, 3, 4}}}},
      {"star", R"({"sides": 6})", star, {Live::Polygon{{1, 2, 3, 4}, 6, 0.4}}},
      // A polygon made from a star loses its points; a star from a polygon gains them.
      {"polygon", "{}", star, {Live::Polygon{{1, 2, 3, 4}, 8, 1}}},
      {"star", "{}", {Live::Polygon{{1, 2, 3, 4}, 8, 1}}, {Live::Polygon{{1, 2, 3, 4}, 8, 0.5}}},
      {"line", R"({"to": [9, 9], "from": "x"})", line, {Live::Line{{1, 1}, {9, 9}, 4}}},
  };
  for (const Case& c : cases) {
    const auto live = live_from_params("shape.edit", c.kind, parse(c.params), c.current);
    ASSERT_TRUE(live) << c.kind << ": " << error_of(live);
    EXPECT_EQ(*live, c.expected) << c.kind << " " << c.params;
  }
  // A line has no rect to lend.
  EXPECT_EQ(error_of(live_from_params("shape.edit", "rect", parse("{}"), line)),
            "invalid parameters for `shape.edit`: `rect`: [x, y, w, h] is required");
}

TEST(LiveShapeTest, ShapePathNeedsNoDocument) {
  // Takes parameters alone, with no session or layer, so an outline can be computed before any
  // document is touched.
  const auto path = shape_path(parse(R"({"kind": "ellipse", "rect": [0, 0, 10, 20]})"));
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, corvanthel_vector::shapes::ellipse(0, 0, 10, 20));
  // A missing `kind` means a rectangle.
  EXPECT_EQ(shape_path(parse(R"({"rect": [1, 2, 3, 4]})")),
            corvanthel_vector::shapes::rect(1, 2, 3, 4));
  // The caller passes no command id, and the message names `shape.create` all the same.
  EXPECT_EQ(to_string(shape_path(parse(R"({"kind": "path"})")).error()),
            "invalid parameters for `shape.create`: unknown kind `path`");
}

TEST(TransformShapeTest, KeepsTheLiveShapeWhereItStillDescribesTheOutline) {
  using corvanthel_geom::Affine;
  const Live rect4{Live::Rect{{0, 0, 10, 10}, {4, 4, 4, 4}}};
  const Live uneven{Live::Rect{{0, 0, 10, 10}, {4, 0, 0, 0}}};
  const Live ellipse{Live::Ellipse{{0, 0, 10, 20}}};
  const Live star{Live::Polygon{{0, 0, 10, 10}, 5, 0.5}};
  const Live line{Live::Line{{0, 0}, {10, 0}, 3}};
  // Sine and cosine of 45 degrees, for the rotation that an ellipse with an upright box cannot
  // express.
  const double r = std::sqrt(0.5);
  struct Case {
    Live live;
    Affine m;
    std::optional<Live> expected;
  };
  // A matrix {a, b, c, d, e, f} maps x to a·x + c·y + e and y to b·x + d·y + f. The quarter turn
  // {0, 1, -1, 0, 0, 0} sends (10, 20) to (-20, 10), hence the ellipse's box {-20, 0, 20, 10}.
  // Mirroring keeps a rectangle with four equal radii but drops an uneven one, whose rounded
  // corner would change sides. A star survives scaling and moving but not a quarter turn, because
  // its first point is drawn at the top.
  const Case cases[] = {
      {rect4, {{2, 0, 0, 3, 10, 20}}, Live{Live::Rect{{10, 20, 20, 30}, {8, 8, 8, 8}}}},
      {rect4, {{-1, 0, 0, 1, 100, 0}}, Live{Live::Rect{{90, 0, 10, 10}, {4, 4, 4, 4}}}},
      {uneven, {{-1, 0, 0, 1, 100, 0}}, std::nullopt},
      {uneven, {{1, 0, 0, 2, 0, 0}}, Live{Live::Rect{{0, 0, 10, 20}, {4, 0, 0, 0}}}},
      {ellipse, {{0, 1, -1, 0, 0, 0}}, Live{Live::Ellipse{{-20, 0, 20, 10}}}},
      {star, {{0, 1, -1, 0, 0, 0}}, std::nullopt},
      {star, {{2, 0, 0, 2, 1, 1}}, Live{Live::Polygon{{1, 1, 20, 20}, 5, 0.5}}},
      {ellipse, {{r, r, -r, r, 0, 0}}, std::nullopt},
      {line, {{2, 0, 0, 2, 0, 0}}, Live{Live::Line{{0, 0}, {20, 0}, 3}}},
      {line, {{-2, 0, 0, 2, 0, 0}}, Live{Live::Line{{0, 0}, {-20, 0}, 6}}},
      {line, {{1, 0, 0.5, 1, 0, 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    vec::ShapeLayer shape;
    shape.path = corvanthel_vector::shapes::live_path(c.live);
    shape.live = c.live;
    // Any content will do: the check below is that the stored bytes are dropped, since they belong
    // to the outline before the change.
    shape.psd_raw = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1});
    shape.fill = Fill{Fill::Solid{}};
    transform_shape(shape, c.m);
    EXPECT_EQ(shape.live, c.expected) << corvanthel_doc::vector::debug_string(c.live);
    // Holds for every case, including those that lose the live shape: the outline itself is always
    // transformed, and only its description by parameters may be given up.
    EXPECT_EQ(shape.path, corvanthel_vector::shapes::live_path(c.live).transform(c.m));
    EXPECT_FALSE(shape.psd_raw);
    EXPECT_EQ(shape.fill, Fill{Fill::Solid{}});
  }
}

// Starts from a small document with the layers Background and Layer 1, and a blue foreground that
// can be recognised wherever a fill or stroke falls back to it.
class ShapeCreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.add_document(testing::small_document(), std::nullopt);
    session.tool.foreground = {0.0f, 0.0f, 1.0f, 1.0f};
  }
  Result<json::Value> create(std::string_view params) {
    return shape_create(session, parse(params), create_run());
  }
  // Looks the document up on each call, so it shows the state after the latest command. Tests that
  // need an earlier state copy it into a variable first.
  const Document& doc() { return *session.active_doc()->doc; }
  std::optional<LayerId> active() { return session.active_doc()->active_layer(); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& l : doc().layers) out.push_back(l.name);
    return out;
  }

  Session session;
};

TEST_F(ShapeCreateTest, NewLayersAboveTheActiveOne) {
  // A copy of the whole document, not a reference, so the comparison at the end has something the
  // later commands cannot alter.
  const auto before = doc();
  const auto info = create(R"({"rect": [10, 20, 100, 50]})");
  ASSERT_TRUE(info) << testing::error_text(info);
  const LayerId id{info->find("layer")->as_uint()};
  EXPECT_EQ(active(), id);
  // Layers are listed from the bottom up, so the new one lies directly above Layer 1.
  EXPECT_EQ(names(), (std::vector<std::string>{"Background", "Layer 1", "Rectangle 1"}));
  EXPECT_EQ(session.active_doc()->history.current_label(), "New Shape Layer");
  EXPECT_EQ(json::write_compact(*info->find("kind")), R"("rect")");
  EXPECT_EQ(json::write_compact(*info->find("fill")), R"("#0000ff")");
  EXPECT_TRUE(info->find("stroke")->is_null());
  // The parameters are kept as given, 100 × 50, although only 32 - 10 = 22 columns and 32 - 20 =
  // 12 rows of the shape lie on the canvas.
  EXPECT_EQ(json::write_compact(*info->find("live")),
            R"({"kind":"rect","radii":[0.0,0.0,0.0,0.0],"rect":[10.0,20.0,100.0,50.0]})");
  // The 32 × 32 canvas clips the cache, and so the bounds.
  EXPECT_EQ(json::write_compact(*info->find("bounds")), "[10,20,22,12]");
  EXPECT_EQ(json::write_compact(*info->find("name")), R"("Rectangle 1")");

  // Three special values at once: `fill` null means no fill instead of the foreground colour,
  // `stroke` true means the default stroke, and an empty `name` is kept instead of being replaced
  // by a numbered one.
  ASSERT_TRUE(create(
      R"({"kind": "star", "rect": [0, 0, 16, 16], "fill": null, "stroke": true, "name": ""})"));
  const auto& star = *shape_layer(doc(), *active()).value();
  EXPECT_FALSE(star.fill);
  ASSERT_TRUE(star.stroke);
  EXPECT_EQ(*star.stroke, default_stroke(Color{corvanthel_color::ColorMode::Rgb, {0, 0, 1, 0}, 1}));
  EXPECT_EQ(doc().layer(*active())->name, "");
  // Stars and polygons share one live form, so the listing says `star` as the kind while its live
  // part says `polygon` with a ratio below 1.
  const auto star_info = shape_info(session, *active());
  EXPECT_EQ(json::write_compact(*star_info->find("kind")), R"("star")");
  EXPECT_EQ(json::write_compact(*star_info->find("live")),
            R"({"kind":"polygon","rect":[0.0,0.0,16.0,16.0],"sides":5,"star_ratio":0.5})");

  // A path without subpaths is accepted. It has nothing to draw, so its bounds are null.
  const auto empty = create(R"({"kind": "path", "path": {"subpaths": []}})");
  ASSERT_TRUE(empty) << testing::error_text(empty);
  EXPECT_EQ(json::write_compact(*empty->find("name")), R"("Shape 1")");
  EXPECT_EQ(json::write_compact(*empty->find("kind")), R"("path")");
  EXPECT_TRUE(empty->find("bounds")->is_null());
  // An `addTo` of -1 is not read as a layer id, so a new layer is made. Its name follows the
  // requested kind even though a radius of 0 leaves the corners square.
  ASSERT_TRUE(create(R"({"kind": "roundRect", "rect": [0, 0, 10, 10], "radius": 0, "addTo": -1})"));
  EXPECT_EQ(doc().layer(*active())->name, "Rounded Rectangle 1");

  // Each creation is one undo step; undoing them all restores the document.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(session.undo());
  EXPECT_EQ(doc(), before);
}

TEST_F(ShapeCreateTest, AppendingToAShape) {
  const auto info = create(R"({"rect": [0, 0, 10, 10], "fill": "#00ff00"})");
  ASSERT_TRUE(info);
  const LayerId shape{info->find("layer")->as_uint()};
  const LayerId pixel = doc().layers[1].id;
  // Makes a layer other than the target active, so the test can tell that `addTo` picks the layer
  // and that appending leaves the active one alone.
  ASSERT_TRUE(session.select_layer(pixel));
  const auto after_create = doc();

  // The red fill is there to be ignored: the shape must still be green after the append.
  const std::string params =
      R"({"rect": [2, 2, 4, 4], "op": "subtract", "fill": "#ff0000", "addTo": )" +
      std::to_string(shape.value) + "}";
  const auto added = create(params);
  ASSERT_TRUE(added) << testing::error_text(added);
  EXPECT_EQ(active(), pixel);
  EXPECT_EQ(session.active_doc()->history.current_label(), "Add Shape");
  const auto& s = *shape_layer(doc(), shape).value();
  // One set of parameters cannot describe two subpaths, so the live shape is dropped and the kind
  // becomes `path`.
  EXPECT_FALSE(s.live);
  ASSERT_EQ(s.path.subpaths.size(), 2u);
  EXPECT_EQ(s.path.subpaths[1].op, vec::PathOp::Subtract);
  EXPECT_EQ(s.path.subpaths[1].knots,
            corvanthel_vector::shapes::rect(2, 2, 4, 4).subpaths[0].knots);
  EXPECT_EQ(json::write_compact(*added->find("fill")), R"("#00ff00")");
  EXPECT_EQ(json::write_compact(*added->find("kind")), R"("path")");
  // The hole is cut out of the rendering.
  EXPECT_EQ(alpha_at(*s.cache, 3, 3), 0.0f);
  // Lies inside the 10 × 10 square but outside the hole, which covers 2 to 6. The reference `s` is
  // last used here, before the undo below changes the document.
  EXPECT_EQ(alpha_at(*s.cache, 1, 1), 1.0f);
  EXPECT_TRUE(session.undo());
  EXPECT_EQ(doc(), after_create);
  // Sets the active layer again after the undo, because the loop below compares it with `pixel`.
  ASSERT_TRUE(session.select_layer(pixel));

  struct Fault {
    std::string params;
    std::string error;
  };
  const std::string id = std::to_string(shape.value);
  // Parameters are checked even where their value would not be used: a bad `fill` fails an append,
  // although a good one is ignored. Three-digit colours are not recognised. Knots may be bare
  // points, so [0, 0] passes and the knot at index 1, which lacks `y`, is the one reported.
  const Fault faults[] = {
      {R"({"rect": [0, 0, 1, 1], "op": "cut", "addTo": )" + id + "}",
       "invalid parameters for `shape.create`: unknown `op`"},
      {R"({"rect": [0, 0, 1, 1], "fill": "#f00", "addTo": )" + id + "}",
       R"(invalid parameters for `shape.create`: unrecognised fill "#f00")"},
      {R"({"rect": [0, 0, 1, 1], "addTo": )" + std::to_string(pixel.value) + "}",
       "layer " + std::to_string(pixel.value) + " is a Pixel layer, not a shape layer"},
      {R"({"rect": [0, 0, 1, 1], "addTo": 999999})", "no such layer LayerId(999999)"},
      {"{}", "invalid parameters for `shape.create`: `rect`: [x, y, w, h] is required"},
      {R"({"kind": "path"})", R"(invalid parameters for `shape.create`: kind "path" needs `path`)"},
      {R"({"kind": "path", "path": {"subpaths": [{"knots": [[0, 0], {"x": 1}]}]}})",
       "invalid parameters for `shape.create`: knot 0.1: missing anchor"},
      {R"({"rect": [0, 0, 1, 1], "stroke": {"cap": "Round"}})",
       "invalid parameters for `shape.create`: unknown cap `Round`"},
  };
  for (const Fault& f : faults) {
    const auto r = create(f.params);
    EXPECT_EQ(testing::error_text(r), f.error) << f.params;
    // A refused command must leave no trace, neither a half-made layer nor an appended subpath.
    EXPECT_EQ(doc(), after_create) << f.params;
    EXPECT_EQ(active(), pixel);
  }
  // "op" without "addTo" is not read.
  EXPECT_TRUE(create(R"({"rect": [0, 0, 1, 1], "op": "cut", "addTo": "1"})"));
}

TEST_F(ShapeCreateTest, Editing) {
  auto info = create(R"({"rect": [0, 0, 10, 10]})");
  ASSERT_TRUE(info);
  const LayerId id{info->find("layer")->as_uint()};
  // Without a `layer` key the edit applies to the active layer, which is the shape created above.
  auto edit = [&](std::string_view params) {
    RunCtx run;
    run.id = "shape.edit";
    return shape_edit(session, parse(params), run);
  };
  // Looks the layer up anew and returns a copy, so no result refers to a document that a later
  // edit has replaced.
  auto live_of = [&] { return shape_layer(doc(), id).value()->live; };

  // An edit without parameters changes nothing in the description, yet still goes into the
  // history.
  const auto same = edit("{}");
  ASSERT_TRUE(same) << testing::error_text(same);
  EXPECT_EQ(*same, *info);
  EXPECT_EQ(session.active_doc()->history.current_label(), "Edit Shape");

  // A radius turns a rect into a rounded one, built on the current live shape.
  ASSERT_TRUE(edit(R"({"radius": 8})"));
  EXPECT_EQ(live_of(), (Live{Live::Rect{{0, 0, 10, 10}, {8, 8, 8, 8}}}));
  // Keeps the box of the current shape and passes over `radius`, which an ellipse does not have.
  ASSERT_TRUE(edit(R"({"kind": "ellipse", "radius": 8})"));
  EXPECT_EQ(live_of(), (Live{Live::Ellipse{{0, 0, 10, 10}}}));
  // The transform has five numbers instead of six and is passed over, so only the move counts: the
  // box goes from (0, 0) to (2, 3). Had its 5 been used as an offset, x would be 7.
  ASSERT_TRUE(edit(R"({"move": [2, 3], "transform": [1, 0, 0, 1, 5], "name": "Oval"})"));
  EXPECT_EQ(live_of(), (Live{Live::Ellipse{{2, 3, 10, 10}}}));
  EXPECT_EQ(doc().layer(id)->name, "Oval");
  EXPECT_EQ(json::write_compact(*shape_info(session, id)->find("bounds")), "[2,3,10,10]");

  // Three subpaths of three knots each, enough to show which of them an `op` reaches. Valid
  // `subpath` indexes are therefore 0 to 2.
  const std::string square =
      R"({"subpaths": [{"knots": [[0, 0], [8, 0], [8, 8]]}, {"knots": [[1, 1], [2, 1], [2, 2]]},
                                {"knots": [[3, 3], [4, 3], [4, 4]]}]})";
  const auto before = session.active_doc()->doc;
  struct Fault {
    std::string params;
    std::string error;
  };
  // Passing `path` discards the live shape, so a `rect` beside it has nothing to change unless
  // `kind` is given too. Several rows join a valid part to a bad one, which shows that an edit
  // applies in full or not at all.
  const Fault faults[] = {
      {R"({"path": )" + square + R"(, "rect": [0, 0, 10, 10]})",
       "invalid parameters for `shape.edit`: this shape has no live-shape parameters; pass `kind` "
       "or `path`"},
      {R"({"op": "cut"})", "invalid parameters for `shape.edit`: unknown op `cut`"},
      {R"({"path": )" + square + R"(, "op": "subtract", "subpath": 3})",
       "invalid parameters for `shape.edit`: no such subpath"},
      {R"({"stroke": {"color": null}})",
       "invalid parameters for `shape.edit`: stroke colour cannot be null"},
      {R"({"fill": "#f00"})", R"(invalid parameters for `shape.edit`: unrecognised fill "#f00")"},
      {R"({"layer": 999999})", "no such layer LayerId(999999)"},
      {R"({"layer": )" + std::to_string(doc().layers[1].id.value) + "}",
       "layer " + std::to_string(doc().layers[1].id.value) +
           " is a Pixel layer, not a shape layer"},
  };
  for (const Fault& f : faults) {
    EXPECT_EQ(testing::error_text(edit(f.params)), f.error) << f.params;
    EXPECT_EQ(session.active_doc()->doc, before);
  }

  // When both are given, `kind` wins over `path`, and the shape is live again.
  ASSERT_TRUE(edit(R"({"path": )" + square + R"(, "kind": "rect", "rect": [0, 0, 10, 10]})"));
  EXPECT_EQ(live_of(), (Live{Live::Rect{{0, 0, 10, 10}, {0, 0, 0, 0}}}));
  // Without `subpath`, the `op` goes to every subpath but the first, which stays Combine as the
  // base that the others are cut from.
  ASSERT_TRUE(edit(R"({"path": )" + square + R"(, "op": "subtract", "fillRule": "EvenOdd"})"));
  const vec::Path& path = shape_layer(doc(), id).value()->path;
  EXPECT_EQ(path.subpaths[0].op, vec::PathOp::Combine);
  EXPECT_EQ(path.subpaths[1].op, vec::PathOp::Subtract);
  EXPECT_EQ(path.subpaths[2].op, vec::PathOp::Subtract);
  EXPECT_EQ(path.fill_rule, vec::FillRule::EvenOdd);
  // With `subpath` given, even the first can be changed. "even-odd" is not a known spelling and
  // gives NonZero, not the EvenOdd already set. The string in `move` voids the whole move, so the
  // first anchor stays at (0, 0).
  ASSERT_TRUE(edit(R"({"op": "xor", "subpath": 0, "fillRule": "even-odd", "move": ["5", 0]})"));
  EXPECT_EQ(shape_layer(doc(), id).value()->path.subpaths[0].op, vec::PathOp::Exclude);
  EXPECT_EQ(shape_layer(doc(), id).value()->path.fill_rule, vec::FillRule::NonZero);
  EXPECT_EQ(shape_layer(doc(), id).value()->path.subpaths[0].knots[0].anchor, (Point{0, 0}));

  // Stroke keys merge into the current stroke; the style rules see fill and stroke.
  EXPECT_EQ(has_shape_stroke(session), "shape has no stroke");
  // The rule functions return the reason why a rule fails, or nothing when it holds. The second
  // edit names only `opacity`, so the width of 10 must survive; 50 is a percentage and is stored
  // as 0.5.
  ASSERT_TRUE(edit(R"({"stroke": {"width": 10, "color": "#0000ff"}})"));
  ASSERT_TRUE(edit(R"({"stroke": {"opacity": 50}, "fill": null})"));
  const auto& stroke = *shape_layer(doc(), id).value()->stroke;
  EXPECT_EQ(stroke.width, 10.0f);
  EXPECT_EQ(stroke.opacity, 0.5f);
  EXPECT_EQ(has_shape_stroke(session), std::nullopt);
  EXPECT_EQ(has_shape_fill(session), "shape has no fill");
  // With a pixel layer active, the rule gives a different reason from the one for a shape without
  // fill.
  ASSERT_TRUE(session.select_layer(doc().layers[1].id));
  EXPECT_EQ(has_shape_fill(session), "active layer is not a shape layer");
  const std::string info_of_pixel =
      R"({"layer": )" + std::to_string(doc().layers[1].id.value) + "}";
  EXPECT_EQ(
      testing::error_text(shape_info_cmd(session, parse(info_of_pixel), RunCtx{})),
      "layer " + std::to_string(doc().layers[1].id.value) + " is a Pixel layer, not a shape layer");
  // A named layer is described although another one is active.
  ASSERT_TRUE(
      shape_info_cmd(session, parse(R"({"layer": )" + std::to_string(id.value) + "}"), RunCtx{}));
}

// The order of checks shows in the messages. An edit without `layer` already fails for want of an
// active layer, while one that names layer 4 gets past that and fails on the missing document.
TEST(ShapeLayerTest, LookupAndNoDocument) {
  Session session;
  EXPECT_EQ(
      testing::error_text(shape_create(session, parse(R"({"rect": [0, 0, 1, 1]})"), create_run())),
      "no active document");
  EXPECT_EQ(testing::error_text(shape_info(session, LayerId{1})), "no active document");
  EXPECT_EQ(has_shape_fill(session), "no document open");
  RunCtx run;
  run.id = "shape.edit";
  EXPECT_EQ(testing::error_text(shape_edit(session, parse("{}"), run)), "no active layer");
  EXPECT_EQ(testing::error_text(shape_edit(session, parse(R"({"layer": 4})"), run)),
            "no active document");
}

}  // namespace
}  // namespace vector_shapes_test
}  // namespace corvanthel_engine::vector_cmds
