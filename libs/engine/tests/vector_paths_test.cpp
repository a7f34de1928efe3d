// The work path and saved paths: naming a path, and storing, removing and renaming paths.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::vector_cmds {
namespace vector_paths_test {
namespace {

using testing::parse;

// Three corner knots starting at (x, 0). A different x gives an unequal path, so comparing with
// square(5) or square(9) tells which of several stored paths a lookup picked.
vec::Path square(double x, vec::FillRule rule = vec::FillRule::NonZero) {
  vec::Subpath s{
      true,
      {vec::Knot::corner({x, 0}), vec::Knot::corner({x + 1, 0}), vec::Knot::corner({x + 1, 1})}};
  return vec::Path{{s}, rule, false};
}

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override { session.add_document(testing::small_document(), std::nullopt); }
  // Replaces the active document's paths without an undo step.
  void set_paths(std::optional<vec::Path> work, std::vector<vec::NamedPath> saved,
                 std::optional<std::string> clipping = std::nullopt) {
    // Works on a copy, because the current snapshot is const and may be shared. The work path and
    // the saved list are always overwritten, so passing nullopt for `work` removes the work path.
    Document doc = *session.active_doc()->doc;
    doc.work_path = std::move(work);
    doc.paths = std::move(saved);
    // Without a name the copy keeps the clipping path it already had.
    if (clipping) doc.clipping_path = vec::ClippingPath{*clipping, 0.0f};
    session.active_doc()->doc = std::make_shared<const Document>(std::move(doc));
  }
  RunCtx run_of(std::string_view id) {
    RunCtx run;
    run.id = id;
    return run;
  }
  // Runs a command function under the given id. The function does not supply the id itself, and
  // parameter errors quote it, so `id` has to match `f` for the expected messages to hold.
  Result<json::Value> call(Result<json::Value> (*f)(Session&, const json::Value&, const RunCtx&),
                           std::string_view id, std::string_view params) {
    return f(session, parse(params), run_of(id));
  }
  const Document& doc() { return *session.active_doc()->doc; }
  std::string label() { return session.active_doc()->history.current_label(); }

  Session session;
};

// "work" matches in any mix of cases, but "Work Path" only in that exact spelling; no name and the
// empty text mean the work path too. "work path" in lower case is therefore free for a saved path,
// which DeleteAndRename relies on.
TEST_F(PathsTest, NamesOfTheWorkPath) {
  for (const char* name : {"", "work", "WORK", "wOrK", "Work Path"})
    EXPECT_TRUE(is_work_name(name)) << name;
  EXPECT_TRUE(is_work_name(std::nullopt));
  for (const char* name : {"work path", "Work path", "works", "layer", "Outline"})
    EXPECT_FALSE(is_work_name(name)) << name;
}

TEST_F(PathsTest, ResolvingFallsBackToTheActiveLayerOnlyForReading) {
  EXPECT_EQ(to_string(resolve_path(session, std::nullopt).error()), "no work path");
  EXPECT_EQ(to_string(resolve_path(session, "layer").error()),
            "active layer has no shape path or vector mask");
  EXPECT_EQ(to_string(resolve_path(session, "Outline").error()), R"(no path named "Outline")");
  // A shape layer lends its outline to the work path and to "layer", but not to editing.
  RunCtx run = run_of("shape.create");
  ASSERT_TRUE(shape_create(session, parse(R"({"rect": [1, 2, 3, 4]})"), run));
  const vec::Path outline = shape_layer(doc(), *session.active_doc()->active_layer()).value()->path;
  // There is still no work path here, so both lookups end at the outline of the shape layer, which
  // became active when it was created.
  EXPECT_EQ(resolve_path(session, std::nullopt), outline);
  EXPECT_EQ(resolve_path(session, "layer"), outline);
  // path_mut returns a pointer into the document it is given, so working on a copy leaves the
  // session alone.
  Document copy = doc();
  EXPECT_EQ(to_string(path_mut(copy, std::nullopt, false, LayerId{}).error()), "no work path");
  // With the third argument true the layer id decides the target and the name "x" is not looked
  // up. With false it is the name that counts, which is why an empty LayerId will do.
  EXPECT_EQ(to_string(path_mut(copy, "x", true, LayerId{999}).error()),
            "no such layer LayerId(999)");
  EXPECT_EQ(to_string(path_mut(copy, "x", true, *session.active_doc()->active_layer()).error()),
            "active layer has no shape path or vector mask");

  // The shape layer is still active, so getting square(0) below shows that a real work path wins
  // over the fallback. Of the two saved paths with the same name, the first one, square(5), is
  // found, for reading and for editing alike.
  set_paths(square(0), {{"Outline", square(5), {}}, {"Outline", square(9), {}}});
  EXPECT_EQ(resolve_path(session, "Work Path"), square(0));
  EXPECT_EQ(resolve_path(session, "Outline"), square(5));
  copy = doc();
  ASSERT_TRUE(path_mut(copy, "Outline", false, LayerId{}));
  EXPECT_EQ(*path_mut(copy, "Outline", false, LayerId{}).value(), square(5));
  EXPECT_EQ(*path_mut(copy, "wORK", false, LayerId{}).value(), square(0));
}

TEST_F(PathsTest, SetReplacesOrAppends) {
  // The subpath brings its own "intersect", so the checks below can tell whether the command's
  // "op" replaced it or left it.
  const std::string p = R"({"subpaths": [{"knots": [[0, 0], [4, 0], [4, 4]], "op": "intersect"}]})";
  const auto created = call(path_set, "path.set", R"({"path": )" + p + "}");
  ASSERT_TRUE(created) << testing::error_text(created);
  EXPECT_EQ(label(), "Work Path");
  EXPECT_EQ(json::write_compact(*created->find("name")), R"("work")");
  EXPECT_EQ(*created->find("path"), path_json(*parse_path(parse(p))));

  // Two subpaths under the even-odd rule, so that both the count and the fill rule show whether
  // the next call appends or replaces.
  set_paths(
      vec::Path{{square(0).subpaths[0], square(2).subpaths[0]}, vec::FillRule::EvenOdd, false}, {});
  const auto appended =
      call(path_set, "path.set", R"({"name": "WORK", "op": "subtract", "path": )" + p + "}");
  ASSERT_TRUE(appended) << testing::error_text(appended);
  // The result echoes the name as the caller spelled it, not a normalized "work".
  EXPECT_EQ(json::write_compact(*appended->find("name")), R"("WORK")");
  // 2 old subpaths and 1 new one make 3. The new one takes the command's "subtract" in place of
  // its own "intersect", and the path keeps its even-odd rule rather than the default of the
  // incoming path.
  ASSERT_EQ(doc().work_path->subpaths.size(), 3u);
  EXPECT_EQ(doc().work_path->fill_rule, vec::FillRule::EvenOdd);
  EXPECT_EQ(doc().work_path->subpaths[2].op, vec::PathOp::Subtract);
  EXPECT_EQ(doc().work_path->subpaths[0], square(0).subpaths[0]);

  // A new saved path ignores the operation; an existing one is merged in place.
  ASSERT_TRUE(call(path_set, "path.set", R"({"name": "Outline", "op": "xor", "path": )" + p + "}"));
  EXPECT_EQ(label(), "Save Path");
  ASSERT_EQ(doc().paths.size(), 1u);
  // Equal to the parsed parameter, so the subpath kept "intersect" and "xor" had no effect on a
  // path that did not exist yet.
  EXPECT_EQ(doc().paths[0].path, *parse_path(parse(p)));
  ASSERT_TRUE(call(path_set, "path.set", R"({"name": "Outline", "op": "xor", "path": )" + p + "}"));
  // The second call finds the path just saved: 1 + 1 subpaths, the added one marked Exclude, which
  // is what "xor" stands for.
  ASSERT_EQ(doc().paths[0].path.subpaths.size(), 2u);
  EXPECT_EQ(doc().paths[0].path.subpaths[1].op, vec::PathOp::Exclude);

  // "layer" stores a saved path of that name but reads back the active layer's path.
  const auto as_layer = call(path_set, "path.set", R"({"name": "layer", "path": )" + p + "}");
  EXPECT_EQ(testing::error_text(as_layer), "active layer has no shape path or vector mask");
  EXPECT_EQ(doc().paths.back().name, "layer");

  const auto before = session.active_doc()->doc;
  struct Fault {
    std::string params;
    const char* error;
  };
  // An empty "op" is refused as unknown, not treated as left out.
  const Fault faults[] = {
      {"{}", "invalid parameters for `path.set`: missing `path`"},
      {R"({"path": {}})", "invalid parameters for `path.set`: path needs `subpaths`"},
      {R"({"op": "", "path": )" + p + "}", "invalid parameters for `path.set`: unknown op ``"},
      {R"({"op": "merge", "path": )" + p + "}",
       "invalid parameters for `path.set`: unknown op `merge`"},
  };
  for (const Fault& f : faults) {
    EXPECT_EQ(testing::error_text(call(path_set, "path.set", f.params)), f.error) << f.params;
    EXPECT_EQ(session.active_doc()->doc, before);
  }
  // Parameter faults come before the document is looked at.
  Session empty;
  EXPECT_EQ(testing::error_text(path_set(empty, parse("{}"), run_of("path.set"))),
            "invalid parameters for `path.set`: missing `path`");
  EXPECT_EQ(testing::error_text(
                path_set(empty, parse(R"({"path": {"subpaths": []}})"), run_of("path.set"))),
            "no active document");
}

TEST_F(PathsTest, DeleteAndRename) {
  // Two paths share a name with another between them, and the clipping path refers to that name.
  set_paths(square(0),
            {{"Outline", square(5), {}}, {"Keep", square(7), {}}, {"Outline", square(9), {}}},
            "Outline");
  ASSERT_TRUE(call(path_delete, "path.delete", R"({"name": "Outline"})"));
  EXPECT_EQ(label(), "Delete Path");
  // Deleting goes further than looking up: both paths named "Outline" go, not just the first, and
  // 3 entries become 1. The clipping path is dropped with them, since its name no longer refers to
  // a saved path.
  ASSERT_EQ(doc().paths.size(), 1u);
  EXPECT_EQ(doc().paths[0].name, "Keep");
  EXPECT_FALSE(doc().clipping_path);
  EXPECT_EQ(testing::error_text(call(path_delete, "path.delete", R"({"name": "Outline"})")),
            R"(no path named "Outline")");

  // Renaming the work path saves it at the end of the list.
  const auto saved = call(path_rename, "path.rename", R"({"to": "Outline"})");
  ASSERT_TRUE(saved) << testing::error_text(saved);
  EXPECT_EQ(json::write_compact(*saved), R"({"name":"Outline"})");
  EXPECT_EQ(label(), "Save Path");
  EXPECT_FALSE(doc().work_path);
  ASSERT_EQ(doc().paths.size(), 2u);
  EXPECT_EQ(doc().paths[1].name, "Outline");
  EXPECT_EQ(doc().paths[1].path, square(0));
  EXPECT_EQ(testing::error_text(call(path_delete, "path.delete", R"({"name": "work"})")),
            "no work path");
  EXPECT_EQ(testing::error_text(call(path_rename, "path.rename", R"({"to": "Other"})")),
            "no work path");

  // `saved` is taken by value, so the list is copied out of the old snapshot before that snapshot
  // is replaced.
  set_paths(std::nullopt, doc().paths, "Keep");
  // Allowed because the lower-case spelling is not a name of the work path. The clipping path
  // refers to its path by name, so it has to be renamed along with it.
  ASSERT_TRUE(call(path_rename, "path.rename", R"({"name": "Keep", "to": "work path"})"));
  EXPECT_EQ(label(), "Rename Path");
  EXPECT_EQ(doc().paths[0].name, "work path");
  EXPECT_EQ(doc().clipping_path->name, "work path");
  EXPECT_EQ(resolve_path(session, "work path"), square(7));

  const auto before = session.active_doc()->doc;
  struct Fault {
    const char* params;
    const char* error;
  };
  // A `to` that is not text counts as missing. Renaming a path to the name it already has is
  // refused as a clash with itself.
  const Fault faults[] = {
      {R"({"name": "Outline"})", "invalid parameters for `path.rename`: missing `to`"},
      {R"({"name": "Outline", "to": 3})", "invalid parameters for `path.rename`: missing `to`"},
      {R"({"name": "Outline", "to": "Work Path"})",
       "invalid parameters for `path.rename`: `to` cannot name the work path"},
      {R"({"name": "Outline", "to": "WORK"})",
       "invalid parameters for `path.rename`: `to` cannot name the work path"},
      {R"({"name": "Outline", "to": "Outline"})", R"(a path named "Outline" already exists)"},
      {R"({"name": "Missing", "to": "New"})", R"(no path named "Missing")"},
  };
  for (const Fault& f : faults) {
    EXPECT_EQ(testing::error_text(call(path_rename, "path.rename", f.params)), f.error) << f.params;
    EXPECT_EQ(session.active_doc()->doc, before);
  }
  // The empty text is a saved path name when renaming to it.
  ASSERT_TRUE(call(path_rename, "path.rename", R"({"name": "Outline", "to": ""})"));
  EXPECT_EQ(doc().paths[1].name, "");
}

}  // namespace
}  // namespace vector_paths_test
}  // namespace corvanthel_engine::vector_cmds

namespace corvanthel_engine::vector_cmds {
namespace vector_paths_test {
namespace {

// The work path spans 0 to 100 by 0 to 50, which puts its centre at (50, 25). The active pixel
// layer has a vector mask with a single knot at (1, 1), so the two possible targets are easy to
// tell apart.
class PathTransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Document doc = testing::small_document();
    doc.work_path = vec::Path{{{true, {vec::Knot::corner({0, 0}), vec::Knot::corner({100, 50})}}}};
    doc.layers.mut(1).vector_mask =
        vec::VectorMask{vec::Path{{{true, {vec::Knot::corner({1, 1})}}}}};
    session.add_document(std::move(doc), std::nullopt);
  }
  Result<json::Value> transform(std::string_view params) {
    RunCtx run;
    run.id = "path.transform";
    return path_transform(session, testing::parse(params), run);
  }
  std::string matrix_of(const Result<json::Value>& r) {
    if (!r) return testing::error_text(r);
    std::string out;
    for (const json::Value& v : r->find("matrix")->as_array())
      out += std::to_string(std::lround(commands::number_of(v) * 1000) / 1000.0) + " ";
    return out;
  }
  const Document& doc() { return *session.active_doc()->doc; }

  Session session;
};

TEST_F(PathTransformTest, MatrixOrNumbersAboutTheCentre) {
  struct Case {
    const char* params;
    std::array<double, 6> matrix;
  };
  // Each row runs on the path the previous row left. Doubling x about 50 gives x' = 2x - 50, so
  // the path now spans -50 to 150 and its centre is still (50, 25). The quarter turn then gives x'
  // = 75 - y and y' = x - 25, which maps that centre to itself. Translations and a given matrix do
  // not depend on the centre.
  const Case cases[] = {
      {R"({"scaleX": 2})", {2, 0, 0, 1, -50, 0}},
      {R"({"angle": 90})", {0, 1, -1, 0, 75, -25}},
      {R"({"translateX": 3, "translateY": -4})", {1, 0, 0, 1, 3, -4}},
      {R"({"matrix": [1, 0, 0, 1, 5, 6]})", {1, 0, 0, 1, 5, 6}},
  };
  for (const Case& c : cases) {
    // A copy, because the command replaces the document this path lives in.
    const vec::Path before = *doc().work_path;
    const auto r = transform(c.params);
    ASSERT_TRUE(r) << c.params << ": " << testing::error_text(r);
    corvanthel_geom::Affine m;
    for (std::size_t i = 0; i < 6; ++i) {
      // The matrix is rebuilt from the reply, not from the table: the table matches only to within
      // 1e-9, while the path comparison below is exact.
      m.m[i] = commands::number_of(r->find("matrix")->as_array()[i]);
      EXPECT_NEAR(m.m[i], c.matrix[i], 1e-9) << c.params << " entry " << i;
    }
    EXPECT_EQ(json::write_compact(*r->find("name")), R"("work")");
    EXPECT_EQ(*doc().work_path, before.transform(m));
    EXPECT_EQ(session.active_doc()->history.current_label(), "Transform Path");
  }

  const auto before = session.active_doc()->doc;
  struct Fault {
    const char* params;
    const char* error;
  };
  // The text "6" gets the same message as a number beyond the limit. Empty parameters are an
  // error, not an identity transform. An unknown path name is reported on both routes, with
  // separate numbers and with a whole matrix.
  const Fault faults[] = {
      {R"({"matrix": [1, 0, 0, 1, 5]})",
       "invalid parameters for `path.transform`: `matrix` must contain six numbers"},
      {R"({"matrix": [1, 0, 0, 1, 5, 6, 7]})",
       "invalid parameters for `path.transform`: `matrix` must contain six numbers"},
      {R"({"matrix": [1, 0, 0, 1, 5, "6"]})",
       "invalid parameters for `path.transform`: matrix entries must be finite numbers with "
       "magnitude at most 1000000"},
      {R"({"matrix": [1, 0, 0, 1, 5, 1e300]})",
       "invalid parameters for `path.transform`: matrix entries must be finite numbers with "
       "magnitude at most 1000000"},
      {R"({"translateX": 2000000})",
       "invalid parameters for `path.transform`: `translateX` must be a finite number with "
       "magnitude at most 1000000"},
      {R"({"angle": "90"})",
       "invalid parameters for `path.transform`: `angle` must be a finite number with magnitude at "
       "most 1000000"},
      {"{}",
       "invalid parameters for `path.transform`: pass `matrix` or translate/scale/angle "
       "parameters"},
      {R"({"name": "Outline", "scaleX": 2})", R"(no path named "Outline")"},
      {R"({"name": "Outline", "matrix": [1, 0, 0, 1, 0, 0]})", R"(no path named "Outline")"},
  };
  for (const Fault& f : faults) {
    EXPECT_EQ(testing::error_text(transform(f.params)), f.error) << f.params;
    EXPECT_EQ(session.active_doc()->doc, before);
  }
}

TEST_F(PathTransformTest, LayerTargets) {
  // A pixel layer's vector mask path moves; a shape layer moves as a shape, its mask left alone.
  const LayerId pixel = doc().layers[1].id;
  // The pixel layer is active, so "layer" means its mask: (1, 1) moved by (2, 3) is (3, 4).
  ASSERT_TRUE(transform(R"({"name": "layer", "matrix": [1, 0, 0, 1, 2, 3]})"));
  EXPECT_EQ(doc().layers[1].vector_mask->path.subpaths[0].knots[0], vec::Knot::corner({3, 4}));

  RunCtx run;
  run.id = "shape.create";
  ASSERT_TRUE(
      shape_create(session, testing::parse(R"({"kind": "ellipse", "rect": [0, 0, 10, 10]})"), run));
  const LayerId shape = *session.active_doc()->active_layer();
  const auto r = transform(R"({"name": "layer", "matrix": [1, 0, 0, 1, 5, 0]})");
  ASSERT_TRUE(r) << testing::error_text(r);
  // The shape is still a live ellipse and was not turned into a plain path: its rect moved from x
  // = 0 to 5, and its bounds followed.
  const auto info = shape_info(session, shape);
  EXPECT_EQ(json::write_compact(*info->find("live")),
            R"({"kind":"ellipse","rect":[5.0,0.0,10.0,10.0]})");
  EXPECT_EQ(json::write_compact(*info->find("bounds")), "[5,0,10,10]");
  // Still (3, 4) from the first move, so moving the shape did not reach the mask of the other
  // layer.
  EXPECT_EQ(doc().layer(pixel)->vector_mask->path.subpaths[0].knots[0], vec::Knot::corner({3, 4}));

  EXPECT_EQ(testing::error_text(transform(R"({"name": "layer", "layer": 999999, "angle": 1})")),
            "no such layer LayerId(999999)");
  // The first layer has neither a shape nor a mask, so "layer" has nothing to transform.
  ASSERT_TRUE(session.select_layer(doc().layers[0].id));
  EXPECT_EQ(testing::error_text(transform(R"({"name": "layer", "angle": 1})")),
            "active layer has no shape path or vector mask");
}

}  // namespace
}  // namespace vector_paths_test
}  // namespace corvanthel_engine::vector_cmds
