// The custom shape commands through the dispatcher: the fresh listing, the session's custom
// shapes as a last group, new presets from texts, objects and document paths, the editing that
// reaches the custom shapes, the reset, placing into a rectangle and .csh files assembled here.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "corvanthel_engine/presets/shapes.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "edit/edit_menu_cmds.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace presets_shape_cmds_test {
namespace {

using namespace testing;

// Comparisons on this text are exact, so key order and spacing count as well as the values.
std::string shape_json(const json::Value& v) { return json::write_compact(v); }

// Each group as "name: shape, shape, …".
std::vector<std::string> shape_group_lines(const Session& s) {
  // Reads the groups straight from the preset state instead of going through shape.presets.list,
  // so a test can look at order and names without the command. A group with no shapes gives just
  // "name:".
  std::vector<std::string> out;
  for (const auto& g : s.preset_state->shapes) {
    std::string line = g.name + ":";
    for (const auto& p : g.items) line += " " + p.name;
    out.push_back(line);
  }
  return out;
}

// Each name gets the same triangle of one subpath and three knots. The listing test relies on the
// one subpath, and the placing test on the three knots to tell a custom "Heart" from the built-in
// one. The names come by value because the loop moves them out.
void add_custom_shapes(Session& s, std::vector<std::string> names) {
  std::vector<edit_menu_cmds::CustomShape> shapes;
  for (auto& n : names)
    shapes.push_back({std::move(n), *presets::shapes::parse("M 0 0 L 4 0 L 4 4")});
  edit_menu_cmds::set_custom_shapes(s, std::move(shapes));
}

TEST(ShapePresets, FreshListWholeAndCustomShapesLast) {
  Session s;
  const std::string fresh = shape_json(run(s, "shape.presets.list", "{}"));
  const std::string want =
      R"({"groups":[{"name":"Symbols","shapes":[{"name":"Heart","subpaths":1},{"name":"Star","subpaths":1},{"name":"Six-Point Star","subpaths":1},{"name":"Burst","subpaths":1},{"name":"Check Mark","subpaths":1},{"name":"Cross","subpaths":1},{"name":"Plus","subpaths":1},{"name":"Ring","subpaths":2},{"name":"Lightning","subpaths":1},{"name":"Diamond","subpaths":1}]},)"
      R"({"name":"Arrows","shapes":[{"name":"Arrow Right","subpaths":1},{"name":"Arrow Left","subpaths":1},{"name":"Arrow Up","subpaths":1},{"name":"Arrow Down","subpaths":1},{"name":"Double Arrow","subpaths":1},{"name":"Chevron","subpaths":1},{"name":"Curved Arrow","subpaths":1}]},)"
      R"({"name":"Speech Bubbles","shapes":[{"name":"Speech Bubble","subpaths":1},{"name":"Round Bubble","subpaths":1},{"name":"Thought Bubble","subpaths":3},{"name":"Shout Bubble","subpaths":2}]},)"
      R"({"name":"Nature","shapes":[{"name":"Leaf","subpaths":2},{"name":"Sun","subpaths":13},{"name":"Crescent Moon","subpaths":2},{"name":"Cloud","subpaths":1},{"name":"Raindrop","subpaths":1},{"name":"Flower","subpaths":8},{"name":"Tree","subpaths":1}]},)"
      R"({"name":"Animals","shapes":[{"name":"Fish","subpaths":2},{"name":"Cat","subpaths":3},{"name":"Bird","subpaths":1},{"name":"Butterfly","subpaths":1},{"name":"Paw Print","subpaths":5},{"name":"Rabbit","subpaths":3}]}]})";
  // Compared whole, so a shape added to, removed from or reordered in the built-in library has to
  // be matched here.
  EXPECT_EQ(fresh, want);
  add_custom_shapes(s, {"Mine", "Yours"});
  const std::string with = shape_json(run(s, "shape.presets.list", "{}"));
  // The closing brackets are part of the expected ending: they end the shape list, the group, the
  // group list and the object, which proves that no group follows Custom Shapes.
  EXPECT_TRUE(with.ends_with(
      R"({"name":"Custom Shapes","shapes":[{"name":"Mine","subpaths":1},{"name":"Yours","subpaths":1}]}]})"))
      << with;
}

TEST(ShapePresets, NewTable) {
  struct Row {
    const char* name;
    std::string params;
    bool with_doc;
    std::string error;  // empty: succeeds
  };
  // The rows separate two readings of a string `path`. One that begins with a capital M after
  // blanks is parsed as path text, and its parse errors come back. "m 0 0" and "work" are looked
  // up in the document instead, so those rows need a document open to get as far as the lookup's
  // own refusal.
  const Row rows[] = {
      {"text after blanks", R"({"path": "  M 0 0 L 10 0 L 10 10 Z"})", false, ""},
      {"a one-knot text", R"({"path": "M 0 0 L"})", false, ""},
      {"a bad text", R"({"path": "M 0 0 L 5"})", false,
       "invalid parameters for `shape.presets.new`: unexpected end"},
      {"lower case is a path name", R"({"path": "m 0 0"})", true,
       "invalid parameters for `shape.presets.new`: select a path or shape layer first"},
      {"the work path that is not there", R"({"path": "work"})", true,
       "invalid parameters for `shape.presets.new`: select a path or shape layer first"},
      {"no path and no document", "{}", false,
       "invalid parameters for `shape.presets.new`: no document (pass `path`)"},
      {"an object without knots", R"({"path": {"subpaths": [{"closed": true, "knots": []}]}})",
       false, "invalid parameters for `shape.presets.new`: the path is empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    if (row.with_doc) s.add_document(small_document(), std::nullopt);
    // Taken after the document is added, so that only the command itself can account for a change
    // in either counter.
    const auto before = std::pair{s.preset_state->revision, s.prefs_revision};
    auto r = s.execute("shape.presets.new", parse(row.params));
    if (row.error.empty()) {
      ASSERT_TRUE(r) << error_text(r);
      // With neither group nor name given, the preset lands in the first group and is called
      // "Shape", a name that no built-in shape bears.
      EXPECT_EQ(shape_json(*r), R"({"group":"Symbols","name":"Shape"})");
      // A success moves both counters by exactly one; a refusal, checked below, leaves both as
      // they were.
      EXPECT_EQ(s.preset_state->revision, before.first + 1);
      EXPECT_EQ(s.prefs_revision, before.second + 1);
    } else {
      EXPECT_EQ(error_text(r), row.error);
      EXPECT_EQ(std::pair(s.preset_state->revision, s.prefs_revision), before);
    }
  }
  // Fitted into the box, numbered past names in use, into a group made at the end.
  Session s;
  run(s, "shape.presets.new", R"({"path": "M 10 20 L 30 60"})");
  // The blanks around the group name are trimmed. The number counts names across groups: "Mine" is
  // still empty, yet the shape becomes "Shape 2" because "Shape" is already in Symbols.
  EXPECT_EQ(
      shape_json(run(s, "shape.presets.new", R"({"path": "M 0 0 L 1 1", "group": " Mine "})")),
      R"({"group":"Mine","name":"Shape 2"})");
  run(s, "shape.presets.new", R"({"path": "M 0 0 L 1 1", "group": "Mine"})");
  EXPECT_EQ(shape_group_lines(s).back(), "Mine: Shape 2 Shape 3");
  // The last item of Symbols is the first shape made, since the other two went into "Mine". The
  // reference is taken after the last command because adding presets may move the items in memory.
  const auto& made = s.preset_state->shapes[0].items.back();
  // The line from (10, 20) to (30, 60) is 20 wide and 40 high. The height sets the scale, 100 / 40
  // = 2.5, which makes the width 50 and leaves 25 on either side.
  EXPECT_EQ(made.path.subpaths[0].knots[0].anchor, (corvanthel_geom::Point{25, 0}));
  EXPECT_EQ(made.path.subpaths[0].knots[1].anchor, (corvanthel_geom::Point{75, 100}));
}

TEST(ShapePresets, EditReachesCustomShapesOnlyWhenNoPresetBearsTheName) {
  struct Row {
    const char* name;
    std::string params;
    std::string result;
    std::vector<std::string> custom;  // after
  };
  // "Heart" is both a built-in and a custom shape here. In the second row the rename succeeds
  // while the custom list stays the same, which shows that the built-in one was renamed.
  const Row rows[] = {
      {"rename a custom shape",
       R"({"action": "rename", "preset": "Mine", "name": "Ours"})",
       R"({"name":"Ours"})",
       {"Ours", "Heart"}},
      {"a preset of that name wins",
       R"({"action": "rename", "preset": "Heart", "name": "Love"})",
       R"({"name":"Love"})",
       {"Mine", "Heart"}},
      {"delete in Custom Shapes",
       R"({"action": "delete", "preset": "Mine", "group": "Custom Shapes"})",
       R"({"deleted":1})",
       {"Heart"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new session for each row, since renames and deletions would otherwise carry over into the
    // next one.
    Session s;
    add_custom_shapes(s, {"Mine", "Heart"});
    EXPECT_EQ(shape_json(run(s, "shape.presets.edit", row.params)), row.result);
    std::vector<std::string> names;
    for (const auto& c : edit_menu_cmds::custom_shapes(s)) names.push_back(c.name);
    EXPECT_EQ(names, row.custom);
  }
  Session s;
  add_custom_shapes(s, {"Mine"});
  // Naming another group keeps the search out of the custom shapes, even though "Mine" exists
  // there.
  EXPECT_EQ(run_error(s, "shape.presets.edit",
                      R"({"action": "delete", "preset": "Mine", "group": "Symbols"})"),
            R"(invalid parameters for `shape.presets.edit`: no preset "Mine")");
  // A list of names does not reach the custom shapes either; only a single name given as text
  // does.
  EXPECT_EQ(run_error(s, "shape.presets.edit", R"({"action": "delete", "preset": ["Mine"]})"),
            R"(invalid parameters for `shape.presets.edit`: no preset "Mine")");
  // Renaming takes one name as text, so a list counts as no preset at all, where delete accepts
  // the list and searches for its names.
  EXPECT_EQ(run_error(s, "shape.presets.edit", R"({"action": "rename", "preset": ["Mine"]})"),
            "invalid parameters for `shape.presets.edit`: missing `preset`");
  EXPECT_EQ(run_error(s, "shape.presets.edit", R"({"action": "rename", "preset": "Mine"})"),
            "invalid parameters for `shape.presets.edit`: missing `name`");
}

TEST(ShapePresets, Reset) {
  Session s;
  EXPECT_EQ(shape_json(run(s, "shape.presets.reset", R"({"append": true})")), R"({"groups":10})");
  run(s, "shape.presets.reset", R"({"append": true})");
  // Two appends to the five fresh groups make 15: indexes 0 to 4 are the first set, 5 to 9 carry
  // the suffix 1, and 10 to 14 the suffix 2.
  const auto lines = shape_group_lines(s);
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_TRUE(lines[5].starts_with("Symbols 1:"));
  EXPECT_TRUE(lines[9].starts_with("Animals 1:"));
  EXPECT_TRUE(lines[10].starts_with("Symbols 2:"));
  // Only a true boolean appends. The text "yes" is taken as a plain reset, which brings the 15
  // groups back to five.
  EXPECT_EQ(shape_json(run(s, "shape.presets.reset", R"({"append": "yes"})")), R"({"groups":5})");
}

TEST(ShapePresets, PlaceRectangles) {
  struct Row {
    const char* name;
    std::string params;
    std::array<double, 4> box;  // where the placed outline's control box lies
    std::string error;
  };
  // Boxes are left, top, right, bottom. The rect 100, 100, -50, -20 covers 50 to 100 across and 80
  // to 100 down. Without a usable rect the square's side is half the document's shorter edge, 600
  // / 2 = 300, around the centre (500, 300). With the aspect kept, the Diamond is 80 wide at a
  // height of 100, so in a width of 200 it runs from 60 to 140.
  const Row rows[] = {
      {"negative sizes flip",
       R"({"preset": "Diamond", "rect": [100, 100, -50, -20], "keepAspect": false})",
       {50, 80, 100, 100},
       ""},
      {"no rect: the centred square",
       R"({"preset": "Diamond", "keepAspect": false})",
       {350, 150, 650, 450},
       ""},
      {"three numbers: the same square",
       R"({"preset": "Diamond", "rect": [0, 0, 9], "keepAspect": false})",
       {350, 150, 650, 450},
       ""},
      {"keepAspect no text: kept",
       R"({"preset": "Diamond", "rect": [0, 0, 200, 100], "keepAspect": "no"})",
       {60, 0, 140, 100},
       ""},
      {"too narrow",
       R"({"preset": "Diamond", "rect": [0, 0, 0.5, 10]})",
       {},
       "invalid parameters for `shape.presets.place`: the shape rect is empty"},
      {"unknown",
       R"({"preset": "Moss"})",
       {},
       R"(invalid parameters for `shape.presets.place`: no shape "Moss" (see shape.presets.list))"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    // Wider than high, so that a default square measured from the wrong edge or centred wrongly
    // would show.
    s.add_document(Document("wide", 1000, 600, ColorMode::Rgb, SampleType::U8), std::nullopt);
    auto r = s.execute("shape.presets.place", parse(row.params));
    if (!row.error.empty()) {
      EXPECT_EQ(error_text(r), row.error);
      continue;
    }
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(r->as_object().find("preset")->as_string(), "Diamond");
    // The placed shape is the last entry in the layer list.
    const auto& layer = s.active_doc()->doc->layers.back();
    EXPECT_EQ(layer.name, "Diamond");
    const auto* shape = std::get_if<corvanthel_doc::vector::ShapeLayer>(&layer.content.kind);
    ASSERT_NE(shape, nullptr);
    const auto b = *shape->path.control_bounds();
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(b[i], row.box[i], 1e-9) << i;
  }
  // A name in a group and among the custom shapes: the group's, unless "Custom Shapes" is named.
  Session s;
  s.add_document(small_document(), std::nullopt);
  add_custom_shapes(s, {"Heart"});
  run(s, "shape.presets.place", R"({"preset": "Heart", "rect": [0, 0, 10, 10]})");
  // The knot count tells which Heart was placed: the built-in one has 6 knots, the custom triangle
  // 3.
  EXPECT_EQ(
      std::get<corvanthel_doc::vector::ShapeLayer>(s.active_doc()->doc->layers.back().content.kind)
          .path.subpaths[0]
          .knots.size(),
      6u);
  run(s, "shape.presets.place",
      R"({"preset": "Heart", "group": "Custom Shapes", "rect": [0, 0, 10, 10]})");
  EXPECT_EQ(
      std::get<corvanthel_doc::vector::ShapeLayer>(s.active_doc()->doc->layers.back().content.kind)
          .path.subpaths[0]
          .knots.size(),
      3u);
}

// A .csh file of triangles, each named and drawn in a 100 × 100 box, in the file's form:
// big-endian counts, UTF-16 names, path records of 26 bytes with 8.24 fractions.
std::vector<std::uint8_t> csh_file(const std::vector<std::string>& names) {
  std::vector<std::uint8_t> out = {'c', 'u', 's', 'h'};
  // Highest byte first: 0x01020304 is appended as 01 02 03 04.
  const auto u32 = [](std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
  };
  const auto u16 = [](std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
  };
  u32(out, 2);
  u32(out, std::uint32_t(names.size()));
  for (const std::string& name : names) {
    // The length counts UTF-16 units, not bytes. Taking the string's size is right only for ASCII
    // names, where each char becomes one unit.
    u32(out, std::uint32_t(name.size()));
    for (char c : name) u16(out, std::uint16_t(c));
    // Pads to a multiple of four counted from the start of the file, not from the start of the
    // name. For a first shape "Heart" the name ends at byte 26 and is padded to 28. The shape data
    // is not padded, so a second entry can begin at an odd offset.
    out.resize((out.size() + 3) / 4 * 4, 0);
    u32(out, 0);
    // Built apart from `out` because its byte count has to be written before it. It starts with a
    // short id, led by its length.
    std::vector<std::uint8_t> data = {2, 'i', 'd'};
    for (std::uint32_t v : {0u, 0u, 100u, 100u}) u32(data, v);
    // A closed subpath of three corner knots.
    const auto record = [&](std::uint16_t selector) {
      data.push_back(std::uint8_t(selector >> 8));
      data.push_back(std::uint8_t(selector));
    };
    // The subpath record holds the selector, the knot count and 22 zero bytes: 2 + 2 + 22 = 26.
    record(0);
    u16(data, 3);
    data.resize(data.size() + 22, 0);
    // Each point is stored y first, as a fraction of the box. The first knot, y 0 and x 0.5, is
    // the apex.
    for (const auto& [y, x] : {std::pair{0.0, 0.5}, std::pair{1.0, 1.0}, std::pair{1.0, 0.0}}) {
      record(2);
      // Arriving control, anchor and leaving control are the same point, which makes a corner with
      // straight sides. With the selector that is 2 + 3 × 8 = 26 bytes.
      for (int k = 0; k < 3; ++k) {
        // 8.24 fixed point: 1.0 becomes 0x01000000 and 0.5 becomes 0x00800000.
        u32(data, std::uint32_t(std::int32_t(y * (1 << 24))));
        u32(data, std::uint32_t(std::int32_t(x * (1 << 24))));
      }
    }
    u32(out, std::uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

TEST(ShapePresets, ImportCsh) {
  const TempDir dir("shape_cmds");
  const auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  };
  const std::string mine = write("My Shapes.csh", csh_file({"Heart", "Peak"}));
  struct Row {
    std::string file;
    std::string extra;
    std::string result;
  };
  // The group takes the file's name less its last extension, so "shapes.old.csh" gives
  // "shapes.old", while ".csh" has nothing before the dot and stays whole. A blank `group` falls
  // back to the file name, and a given one is trimmed.
  const Row rows[] = {
      {mine, "", R"({"count":2,"group":"My Shapes"})"},
      {write("shapes.old.csh", csh_file({"A"})), "", R"({"count":1,"group":"shapes.old"})"},
      {write(".csh", csh_file({})), "", R"({"count":0,"group":".csh"})"},
      {mine, R"(, "group": "  ")", R"({"count":2,"group":"My Shapes"})"},
      {mine, R"(, "group": " Else ")", R"({"count":2,"group":"Else"})"},
  };
  for (const Row& row : rows) {
    Session s;
    const auto before = s.prefs_revision;
    // The path is pasted into the JSON unescaped, so it must hold no quote or backslash.
    EXPECT_EQ(shape_json(run(s, "shape.presets.importCsh",
                             R"({"path": ")" + row.file + "\"" + row.extra + "}")),
              row.result);
    // Holds for the file with no shapes too: importing it still counts as a change.
    EXPECT_EQ(s.prefs_revision, before + 1);
  }
  // Twice: one group, at the end; with "replace" false both stay. Names stay as they are.
  Session s;
  run(s, "shape.presets.importCsh", R"({"path": ")" + mine + R"("})");
  // Puts five more groups behind the imported one. Only then can the next import show that the
  // group moves to the end instead of being replaced where it stood.
  run(s, "shape.presets.reset", R"({"append": true})");
  run(s, "shape.presets.importCsh", R"({"path": ")" + mine + R"("})");
  auto lines = shape_group_lines(s);
  // The whole line is matched, so it also fails if "Heart" were renumbered because Symbols already
  // has a shape of that name.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "My Shapes: Heart Peak"), 1);
  EXPECT_EQ(lines.back(), "My Shapes: Heart Peak");
  run(s, "shape.presets.importCsh", R"({"path": ")" + mine + R"(", "replace": false})");
  lines = shape_group_lines(s);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "My Shapes: Heart Peak"), 2);
  // Fitted into the box: the triangle's apex at the top middle.
  const auto& peak = s.preset_state->shapes.back().items[1].path.subpaths[0].knots[0].anchor;
  EXPECT_EQ(peak, (corvanthel_geom::Point{50, 0}));

  const std::string broken = write("broken.csh", {'c', 'u', 's', 'x'});
  // Counted before the three refusals, so the last check can show that none of them left a group
  // behind.
  const std::size_t groups = s.preset_state->shapes.size();
  EXPECT_EQ(run_error(s, "shape.presets.importCsh", R"({"path": ")" + broken + R"("})"),
            "invalid parameters for `shape.presets.importCsh`: not a custom shape file (.csh)");
  EXPECT_EQ(run_error(s, "shape.presets.importCsh", R"({"path": " "})"),
            "invalid parameters for `shape.presets.importCsh`: missing `path`");
  // For a file that cannot be opened the message begins with the path, without the "invalid
  // parameters" opening. What follows the path is left unchecked.
  EXPECT_TRUE(
      run_error(s, "shape.presets.importCsh", R"({"path": ")" + (dir / "none.csh") + R"("})")
          .starts_with(dir / "none.csh"));
  EXPECT_EQ(s.preset_state->shapes.size(), groups);
}

}  // namespace
}  // namespace presets_shape_cmds_test
}  // namespace corvanthel_engine
