// The artboard commands: their records and the preset table, making boards from presets, groups
// and selected layers, the growing canvas, editing and moving boards, clearing the guides inside
// one, and writing the boards out one file each or as one PDF, with their refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/commands.hpp"
#include "layer/artboard_cmds.hpp"
#include "layer_cmd_fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace artboard_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::comps::Artboard;
using corvanthel_doc::comps::ArtboardBackground;

// The standard output of a shell command.
std::string shell_output(const std::string& command) {
  // A command that cannot be started, or a tool that is not installed, gives an empty string,
  // because error output is not captured. The caller's comparison then fails.
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    // A line longer than the buffer arrives in several pieces, which the appending joins again.
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    ::pclose(pipe);
  }
  return out;
}

// Channel `c` of an 8-bit RGBA pixel over white, as a page shows it.
int over_white(const std::uint8_t* px, std::size_t c) {
  // The pixel's colour is not premultiplied. A channel of 200 at alpha 128 gives 100.4 from the
  // pixel and 127 from the white page, so 227.
  return static_cast<int>(std::lround(px[c] * px[3] / 255.0 + 255.0 - px[3]));
}

// Nothing is checked on the way, so the id must name a group of the active document that is an
// artboard.
const Artboard& board(const Session& s, LayerId id) {
  return *current(s).layer(id)->content.as_group()->artboard;
}

// The commands that make or edit a board report its id under "layer".
LayerId id_of(const json::Value& result) {
  return LayerId{result.as_object().find("layer")->as_uint()};
}

// The reported rectangle is [x, y, width, height], while the Rect stored in the board holds left,
// top, right and bottom. A board reported as [100,0,300,200] is stored as {100, 0, 400, 200}.
std::string rect_text(const json::Value& result) {
  return json::write_compact(*result.as_object().find("rect"));
}

// A session on an 800 × 600 document with one pixel layer, no boards.
Session board_session() {
  // The canvas size matters to the tests: a new board without a size of its own takes 800 × 600.
  return holding(800, 600, {pixel_layer("Paint", {10, 10, 20, 20}, {1, 0, 0, 1})});
}

TEST(ArtboardCmds, RecordsOfTheTable) {
  struct Row {
    std::string_view id, label, menu;
  };
  // The menu column joins the path's parts with ">". An empty one means that the command has no
  // menu entry.
  const Row rows[] = {
      {"layer.new.artboard", "Artboard\u2026", "Layer>New"},
      {"layer.new.artboardFromGroup", "Artboard from Group\u2026", "Layer>New"},
      {"layer.new.artboardFromLayers", "Artboard from Layers\u2026", "Layer>New"},
      {"layer.artboard.set", "Edit Artboard", ""},
      {"view.clearSelectedArtboardGuides", "Clear Selected Artboard Guides", "View"},
      {"file.export.artboardsToFiles", "Artboards to Files\u2026", "File>Export"},
      {"file.export.artboardsToPdf", "Artboards to PDF\u2026", "File>Export"},
  };
  const std::vector<CommandSpec> specs = artboard_cmds::specs();
  // Fatal, because the loop indexes both lists with the same counter.
  ASSERT_EQ(specs.size(), std::size(rows));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(specs[i].id, rows[i].id);
    EXPECT_EQ(specs[i].label, rows[i].label) << rows[i].id;
    std::string menu;
    for (std::string_view part : specs[i].menu)
      menu += (menu.empty() ? "" : ">") + std::string(part);
    EXPECT_EQ(menu, rows[i].menu) << rows[i].id;
    // The exports count as mutating too, although the export tests below expect the document and
    // its history to stay as they were.
    EXPECT_TRUE(specs[i].mutating) << rows[i].id;
    EXPECT_FALSE(specs[i].shortcut) << rows[i].id;
  }
}

TEST(ArtboardCmds, PresetTableIgnoresAsciiCase) {
  struct Row {
    std::string_view name;
    std::uint32_t w, h;
  };
  const Row rows[] = {{"iPhone 14", 390, 844},     {"iPhone 14 Pro Max", 430, 932},
                      {"Android 1080p", 360, 640}, {"iPad Pro 12.9", 1024, 1366},
                      {"Web 1280", 1280, 800},     {"Web 1366", 1366, 768},
                      {"Web 1920", 1920, 1080},    {"Instagram Post", 1080, 1080},
                      {"Letter", 612, 792},        {"A4", 595, 842}};
  for (const Row& r : rows) {
    // preset_size gives an empty optional for an unknown name, which is unequal to any pair, so a
    // missing preset fails here without being dereferenced.
    EXPECT_EQ(artboard_cmds::preset_size(r.name), std::pair(r.w, r.h)) << r.name;
    std::string upper(r.name);
    // std::toupper is undefined for negative values, and char may be signed, hence the cast to
    // unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(artboard_cmds::preset_size(upper), std::pair(r.w, r.h)) << upper;
  }
  // Case is ignored but spaces are not: "iPhone14" does not find "iPhone 14".
  EXPECT_FALSE(artboard_cmds::preset_size("iPhone14"));
  EXPECT_FALSE(artboard_cmds::preset_size(""));
}

TEST(ArtboardCmds, NewBoardsSitSideBySideOnAGrowingCanvas) {
  Session s = board_session();
  // The first board starts at the origin and takes the size of the canvas.
  const json::Value first = run_undoable(s, "layer.new.artboard", "{}");
  EXPECT_EQ(rect_text(first), "[0,0,800,600]");
  EXPECT_EQ(label(s), "New Artboard");
  const json::Value second = run(s, "layer.new.artboard", "{}");
  // A new board goes 100 pixels to the right of the last one: 800 + 100 = 900. The canvas grows to
  // its right edge, 900 + 800 = 1700, and keeps its height.
  EXPECT_EQ(rect_text(second), "[900,0,800,600]");
  EXPECT_EQ(current(s).size.width, 1700u);
  EXPECT_EQ(current(s).size.height, 600u);
  const LayerId made = id_of(second);
  const Layer& layer = *current(s).layer(made);
  EXPECT_EQ(layer.name, "Artboard 2");
  EXPECT_EQ(layer.blend, corvanthel_color::blend::BlendMode::PassThrough);
  EXPECT_TRUE(layer.content.as_group()->expanded);
  EXPECT_EQ(board(s, made).background, ArtboardBackground{ArtboardBackground::White{}});
  // The board is added at the end of the layer list, which is the top of the stack, and becomes
  // the whole selection.
  EXPECT_EQ(current(s).layers.back().id, made);
  EXPECT_EQ(s.active_doc()->active_layer(), made);
  EXPECT_EQ(s.active_doc()->selected_layers(), std::vector<LayerId>{made});
}

TEST(ArtboardCmds, PresetsRectanglesAndBackgrounds) {
  struct Case {
    std::string_view params;
    std::string rect;
    std::string preset;
  };
  // A preset's size wins over width and height, but x and y still place the board. A rect wins
  // over the preset's size, though the preset's name is stored as typed. A rect that is no array
  // is ignored, so the height comes from the canvas. Entries that are no numbers are dropped:
  // [1.5,−2.5,10.4,"x",20] leaves four, which round to 2, −3, 10 and 20, halves going away from
  // zero. An empty preset counts as none.
  const Case cases[] = {
      {R"({"preset":"iphone 14"})", "[0,0,390,844]", "iphone 14"},
      {R"({"preset":"Web 1920","width":5,"height":5,"x":7,"y":-3})", "[7,-3,1920,1080]",
       "Web 1920"},
      {R"({"preset":"A4","rect":[1,2,30,40]})", "[1,2,30,40]", "A4"},
      {R"({"rect":"10,10","width":50})", "[0,0,50,600]", ""},
      {R"({"rect":[1.5,-2.5,10.4,"x",20]})", "[2,-3,10,20]", ""},
      {R"({"preset":"","width":64})", "[0,0,64,600]", ""},
  };
  // A fresh session for each row keeps the board at the origin; an earlier board would push it to
  // the right.
  for (const Case& c : cases) {
    Session s = board_session();
    const json::Value r = run(s, "layer.new.artboard", c.params);
    EXPECT_EQ(rect_text(r), c.rect) << c.params;
    EXPECT_EQ(board(s, id_of(r)).preset, c.preset) << c.params;
  }
  struct Bg {
    std::string_view params;
    ArtboardBackground expected;
  };
  using B = ArtboardBackground;
  const corvanthel_color::Color red{corvanthel_color::ColorMode::Rgb, {1, 0, 0, 0}, 1};
  const corvanthel_color::Color white{corvanthel_color::ColorMode::Rgb, {1, 1, 1, 0}, 1};
  // "custom" without a colour falls back to white. A colour alone, or with a word that is not
  // known, makes a custom background, and a colour that cannot be read becomes custom white. A
  // named background such as black wins over the colour, and a value that is no string counts as
  // missing.
  const Bg backgrounds[] = {
      {R"({"background":"custom"})", B{B::White{}}},
      {R"({"background":"other","color":"#ff0000"})", B{B::Custom{red}}},
      {R"({"color":[1,0,0]})", B{B::Custom{red}}},
      {R"({"color":"nothing"})", B{B::Custom{white}}},
      {R"({"background":"black","color":[1,0,0]})", B{B::Black{}}},
      {R"({"background":"transparent"})", B{B::Transparent{}}},
      {R"({"background":7})", B{B::White{}}},
  };
  for (const Bg& c : backgrounds) {
    Session s = board_session();
    const json::Value r = run(s, "layer.new.artboard", c.params);
    EXPECT_EQ(board(s, id_of(r)).background, c.expected) << c.params;
  }
}

TEST(ArtboardCmds, RefusalsChangeNothing) {
  const std::string pre = "invalid parameters for `layer.new.artboard`: ";
  struct Case {
    std::string_view params;
    std::string error;
  };
  // Sizes are checked after rounding, so 0.4 becomes 0 and is refused. 3000000000 is above
  // 2147483647, the largest signed 32-bit value. A rect needs exactly four numbers, so three and
  // five are both refused. Background names, unlike presets, must match in case: "White" is
  // unknown when no colour comes with it.
  const Case cases[] = {
      {R"({"rect":[0,0,0,10]})",
       pre + "\"rect\" must be [x, y, width, height] with a positive size"},
      {R"({"rect":[0,0,10]})", pre + "\"rect\" must be [x, y, width, height] with a positive size"},
      {R"({"rect":[0,0,10,10,10]})",
       pre + "\"rect\" must be [x, y, width, height] with a positive size"},
      {R"({"width":-4})", pre + "the artboard size must be positive"},
      {R"({"height":0.4})", pre + "the artboard size must be positive"},
      {R"({"width":3000000000})", pre + "the artboard size is too large for a 32-bit canvas"},
      {R"({"x":5000000000})", pre + "`x` = 5000000000 is outside the 32-bit coordinate range"},
      {R"({"preset":"Poster"})", pre + "unknown preset `Poster`"},
      {R"({"background":"White"})",
       pre + "unknown background `White` (white|black|transparent|custom)"},
  };
  for (const Case& c : cases) {
    Session s = board_session();
    const auto before = s.active_doc()->doc;
    EXPECT_EQ(run_error(s, "layer.new.artboard", c.params), c.error) << c.params;
    EXPECT_EQ(s.active_doc()->doc, before) << c.params;
    // The session starts without history, so an undo that succeeds would mean that the refused
    // command had left a step.
    EXPECT_FALSE(s.undo()) << c.params;
  }
  // The missing document is reported first, ahead of the reasons that depend on the selection or
  // on the boards.
  Session none;
  EXPECT_EQ(none.disabled_reason_with("layer.new.artboard", json::Value{}), "no document open");
  EXPECT_EQ(none.disabled_reason_with("file.export.artboardsToFiles", json::Value{}),
            "no document open");
  Session plain = board_session();
  // The one layer of this document is a plain pixel layer, so each command gives its own reason.
  EXPECT_EQ(plain.disabled_reason_with("file.export.artboardsToPdf", json::Value{}),
            "the document has no artboards");
  EXPECT_EQ(plain.disabled_reason_with("layer.artboard.set", json::Value{}),
            "select an artboard (or a layer inside one)");
  EXPECT_EQ(plain.disabled_reason_with("layer.new.artboardFromGroup", json::Value{}),
            "select a layer group");
}

TEST(ArtboardCmds, DefaultNames) {
  Session s = board_session();
  run(s, "layer.new.artboard", R"({"name":"Artboard 1"})");
  run(s, "layer.new.artboard", R"({"name":"Artboard 3"})");
  // An empty name counts as none here. Boards 1 and 3 exist, so the lowest free number is 2, and
  // after that 4.
  const json::Value r = run(s, "layer.new.artboard", R"({"name":""})");
  EXPECT_EQ(current(s).layer(id_of(r))->name, "Artboard 2");
  EXPECT_EQ(artboard_cmds::next_artboard_name(current(s)), "Artboard 4");
  // A plain layer of that name is no board: the name is still free for one.
  Session p = holding(8, 8, {pixel_layer("Artboard 1", {}, {})});
  EXPECT_EQ(artboard_cmds::next_artboard_name(current(p)), "Artboard 1");
}

// A document with a top-level group holding a nested group with a pixel layer, and a second
// empty top-level group; the ids in `ids`: outer, inner, pixel, empty.
Session group_session(std::array<LayerId, 4>& ids) {
  // The ids are read from the local layers after these have been copied into their groups, which
  // works because a copy keeps its id.
  Layer pixel = pixel_layer("Pixel", {4, 6, 14, 9}, {0, 1, 0, 1});
  Layer inner("Inner", LayerContent::group({pixel}));
  Layer outer("Outer", LayerContent::group({inner}));
  // Clipped on purpose, so that the conversion can be seen to clear the flag.
  outer.clipped = true;
  Layer empty("Empty", LayerContent::group());
  ids = {outer.id, inner.id, pixel.id, empty.id};
  return holding(40, 30, {outer, empty});
}

TEST(ArtboardCmds, BoardsFromGroups) {
  std::array<LayerId, 4> ids;
  Session s = group_session(ids);
  const std::string outer = std::to_string(ids[0].value);
  // A nested group is refused by the rule and by the command.
  ASSERT_TRUE(s.select_layer(ids[1]).has_value());
  // With the nested group selected, the command is already disabled.
  EXPECT_EQ(s.disabled_reason_with("layer.new.artboardFromGroup", json::Value{}),
            "artboards must be top-level: select a group that is not nested");
  // Selecting the outer group enables the command; the "layer" parameter then names the nested
  // one, which gets as far as the command's own check and its different message.
  ASSERT_TRUE(s.select_layer(ids[0]).has_value());
  EXPECT_EQ(run_error(s, "layer.new.artboardFromGroup",
                      R"({"layer":)" + std::to_string(ids[1].value) + "}"),
            "artboards are made from a top-level layer group");
  const json::Value r =
      run_undoable(s, "layer.new.artboardFromGroup", R"({"layer":)" + outer + "}");
  // The board takes the bounds of the group's contents: the pixel layer spans {4, 6, 14, 9}, which
  // is 10 wide and 3 high.
  EXPECT_EQ(rect_text(r), "[4,6,10,3]");
  EXPECT_EQ(label(s), "Artboard from Group");
  // The group itself becomes the board and keeps its id, name and children.
  const Layer& made = *current(s).layer(ids[0]);
  EXPECT_FALSE(made.clipped);
  EXPECT_TRUE(made.content.as_group()->expanded);
  EXPECT_EQ(made.name, "Outer");
  EXPECT_EQ(made.children()->size(), 1u);
  EXPECT_EQ(s.active_doc()->active_layer(), ids[0]);
  // A board is no plain group any more.
  EXPECT_EQ(s.disabled_reason_with("layer.new.artboardFromGroup", json::Value{}),
            "select a layer group");
  // The empty group is selected just to enable the command, so that naming the existing board
  // reaches the check inside it.
  ASSERT_TRUE(s.select_layer(ids[3]).has_value());
  EXPECT_EQ(run_error(s, "layer.new.artboardFromGroup", R"({"layer":)" + outer + "}"),
            "artboards are made from a top-level layer group");
  // An empty group covers the canvas.
  const json::Value e =
      run(s, "layer.new.artboardFromGroup",
          R"({"background":"black","layer":)" + std::to_string(ids[3].value) + "}");
  // Without contents there are no bounds to take, so the canvas of 40 × 30 is used.
  EXPECT_EQ(rect_text(e), "[0,0,40,30]");
  EXPECT_EQ(board(s, ids[3]).background, ArtboardBackground{ArtboardBackground::Black{}});
}

TEST(ArtboardCmds, BoardsFromSelectedLayers) {
  std::array<LayerId, 4> ids;
  Session s = group_session(ids);
  Document doc = current(s);
  Layer loose = pixel_layer("Loose", {30, 20, 35, 28}, {0, 0, 1, 1});
  const LayerId loose_id = loose.id;
  doc.layers.push_back(loose);
  // The changed copy is added as a second document and becomes the active one, without a history
  // step for the change.
  s.add_document(std::move(doc), std::nullopt);
  // The outer group, its own child and the loose layer: the child goes with its group.
  s.active_doc()->set_layer_selection(loose_id, {ids[0], ids[1], loose_id});
  const json::Value r = run_undoable(s, "layer.new.artboardFromLayers", R"({"name":""})");
  // The union of {4, 6, 14, 9} and {30, 20, 35, 28} is {4, 6, 35, 28}, so 31 wide and 22 high.
  EXPECT_EQ(rect_text(r), "[4,6,31,22]");
  EXPECT_EQ(label(s), "Artboard from Layers");
  const LayerId made = id_of(r);
  const Layer& layer = *current(s).layer(made);
  // An empty name is kept here, whereas layer.new.artboard replaces it with a default one.
  EXPECT_EQ(layer.name, "");
  ASSERT_EQ(layer.children()->size(), 2u);
  // The layers keep their stacking order inside the board, and the nested group stays within its
  // parent instead of being moved a second time.
  EXPECT_EQ((*layer.children())[0].id, ids[0]);
  EXPECT_EQ((*layer.children())[1].id, loose_id);
  EXPECT_EQ(current(s).layers.size(), 2u);  // the empty group and the board
  EXPECT_EQ(s.active_doc()->selected_layers(), std::vector<LayerId>{made});
  // Layers inside a board are refused.
  s.active_doc()->set_layer_selection(loose_id, {loose_id});
  EXPECT_EQ(s.disabled_reason_with("layer.new.artboardFromLayers", json::Value{}),
            "the selection is already in an artboard");
}

TEST(ArtboardCmds, EditingMovesBoardsAndTheirContents) {
  Session s = board_session();
  const LayerId id = id_of(run(s, "layer.new.artboard", R"({"preset":"A4","x":0,"y":0})"));
  Document doc = current(s);
  Layer child = pixel_layer("Child", {10, 10, 12, 12}, {1, 1, 0, 1});
  const LayerId child_id = child.id;
  // The child is put into a copy of the document directly, as no command under test is needed for
  // it; the ids stay valid in the copy.
  doc.layer_mut(id)->children()->push_back(child);
  s.add_document(std::move(doc), std::nullopt);
  // The edits below name no layer: the board is found from the selected child inside it.
  ASSERT_TRUE(s.select_layer(child_id).has_value());
  // Looks the layer up anew at each call, because every edit replaces the document.
  const auto child_bounds = [&] {
    return current(s).layer(child_id)->content.as_raster()->content_bounds();
  };
  // A size change alone moves nothing and clears the preset.
  const json::Value sized = run_undoable(s, "layer.artboard.set", R"({"width":300,"height":200})");
  EXPECT_EQ(rect_text(sized), "[0,0,300,200]");
  EXPECT_EQ(label(s), "Edit Artboard");
  // 300 × 200 is no longer the size of A4, so the preset's name is dropped.
  EXPECT_EQ(board(s, id).preset, "");
  EXPECT_EQ(child_bounds(), (Rect{10, 10, 12, 12}));
  EXPECT_EQ(s.active_doc()->active_layer(), child_id);
  // Moving takes the children along.
  run(s, "layer.artboard.set", R"({"x":100,"name":"Moved"})");
  // The board moves from x = 0 to 100 and keeps its width, so its right edge is 400; the child
  // moves by the same 100, from 10 to 110.
  EXPECT_EQ(board(s, id).rect, (Rect{100, 0, 400, 200}));
  EXPECT_EQ(child_bounds(), (Rect{110, 10, 112, 12}));
  EXPECT_EQ(current(s).layer(id)->name, "Moved");
  // The board goes back by 50 while its child stays at 110.
  run(s, "layer.artboard.set", R"({"x":50,"moveContents":false})");
  EXPECT_EQ(child_bounds(), (Rect{110, 10, 112, 12}));
  // A preset sets the size from the current corner and is stored.
  run(s, "layer.artboard.set", R"({"preset":"letter","background":"custom","color":"#ff0000"})");
  // Letter is 612 × 792, so from the corner (50, 0) the right edge is 50 + 612 = 662. The name is
  // stored in the case in which it was typed.
  EXPECT_EQ(board(s, id).rect, (Rect{50, 0, 662, 792}));
  EXPECT_EQ(board(s, id).preset, "letter");
  EXPECT_TRUE(std::holds_alternative<ArtboardBackground::Custom>(board(s, id).background.kind));
  // Boards left of or above the canvas do not enlarge it; it never passes 300000.
  const corvanthel_geom::Size size = current(s).size;
  run(s, "layer.artboard.set", R"({"rect":[-5000,-5000,10,10]})");
  // The canvas does not shrink either, although the board has left it.
  EXPECT_EQ(current(s).size, size);
  run(s, "layer.artboard.set", R"({"rect":[0,0,2000000,10]})");
  EXPECT_EQ(current(s).size.width, 300000u);
  const std::string pre = "invalid parameters for `layer.artboard.set`: ";
  // A child may be the selection that leads to its board, but an id given in "layer" has to be the
  // board's own.
  EXPECT_EQ(
      run_error(s, "layer.artboard.set", R"({"layer":)" + std::to_string(child_id.value) + "}"),
      pre + "the layer is not an artboard");
  EXPECT_EQ(run_error(s, "layer.artboard.set", R"({"preset":"Poster"})"),
            pre + "unknown preset `Poster`");
}

TEST(ArtboardCmds, ClearingGuidesKeepsTheEdges) {
  Session s = board_session();
  const LayerId id = id_of(run(s, "layer.new.artboard", R"({"rect":[100,50,200,100]})"));
  Document doc = current(s);
  // The board covers x from 100 to 300 and y from 50 to 150. Guides strictly inside go: 150 and
  // 299.5, 60 and 149, four in all. Those on an edge stay, as does the one at 20, outside the
  // board, and the rest keep their order.
  doc.guides.vertical = {100, 150, 299.5, 300, 20};
  doc.guides.horizontal = {50, 60, 149, 150};
  s.add_document(std::move(doc), std::nullopt);
  ASSERT_TRUE(s.select_layer(id).has_value());
  const json::Value r = run_undoable(s, "view.clearSelectedArtboardGuides");
  EXPECT_EQ(json::write_compact(r), R"({"cleared":4})");
  EXPECT_EQ(label(s), "Clear Selected Artboard Guides");
  EXPECT_EQ(current(s).guides.vertical, (std::vector<float>{100, 300, 20}));
  EXPECT_EQ(current(s).guides.horizontal, (std::vector<float>{50, 150}));
  // Nothing left to clear: no step.
  const std::size_t steps = s.active_doc()->history.past().size();
  // The command still succeeds and reports zero, but must not push an empty undo step.
  EXPECT_EQ(json::write_compact(run(s, "view.clearSelectedArtboardGuides")), R"({"cleared":0})");
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
}

// Two boards on a 4 × 4-pixel scale: A (lowest, red square at (2010, 5)) and B above it.
Session export_session(LayerId& a, LayerId& b) {
  Session s = holding(100, 100, {});
  // The document is constant, so its name is set on a copy that replaces it. The name has an
  // extension to show that the export drops it.
  s.active_doc()->doc = std::make_shared<const Document>([&] {
    Document d = current(s);
    d.name = "poster.psd";
    return d;
  }());
  // The slash in the name tests how file names are made, and the far position tests the shift of a
  // page to the origin.
  a = id_of(run(s, "layer.new.artboard", R"({"rect":[2000,0,39,84],"name":"A/1"})"));
  b = id_of(
      run(s, "layer.new.artboard", R"({"rect":[0,0,20,10],"name":"B","background":"black"})"));
  // Copied after both boards are made, so that it contains them. The guides at 2000 and 2039 lie
  // on the edges of A, the one at 2010 inside it.
  Document d = current(s);
  d.layer_mut(a)->children()->push_back(pixel_layer("Red", {2010, 5, 2014, 9}, {1, 0, 0, 1}));
  d.guides.vertical = {2000, 2010, 2039};
  d.guides.horizontal = {5};
  s.add_document(std::move(d), std::nullopt);
  return s;
}

TEST(ArtboardCmds, PageDocumentsStartAtTheOrigin) {
  LayerId a, b;
  Session s = export_session(a, b);
  const std::optional<Document> page = artboard_cmds::artboard_document(current(s), a);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->name, "A/1");
  EXPECT_EQ(page->size, (corvanthel_geom::Size{39, 84}));
  ASSERT_EQ(page->layers.size(), 1u);
  // The page is shifted by −2000, board and contents alike: the red square goes from {2010, 5,
  // 2014, 9} to {10, 5, 14, 9}.
  EXPECT_EQ(page->layers[0].content.as_group()->artboard->rect, (Rect{0, 0, 39, 84}));
  EXPECT_EQ((*page->layers[0].children())[0].content.as_raster()->content_bounds(),
            (Rect{10, 5, 14, 9}));
  // Guides on the board's edges are left out; the inner one moves from 2010 to 10.
  EXPECT_EQ(page->guides.vertical, std::vector<float>{10});
  EXPECT_EQ(page->guides.horizontal, std::vector<float>{5});
  EXPECT_FALSE(artboard_cmds::artboard_document(current(s), LayerId{999999}));
}

TEST(ArtboardCmds, BoardsToFiles) {
  LayerId a, b;
  Session s = export_session(a, b);
  const TempDir dir("artboard_files");
  const std::string folder = dir.path().string();
  const auto before = s.active_doc()->doc;
  const std::size_t steps = s.active_doc()->history.past().size();
  const json::Value r = run(s, "file.export.artboardsToFiles", R"({"dir":")" + folder + R"("})");
  // A file is named after the document without its extension, then "_" and the board's name, in
  // which the slash becomes "_" as it cannot stand in a file name.
  const std::string pa = (dir.path() / "poster_A_1.png").string();
  const std::string pb = (dir.path() / "poster_B.png").string();
  // The topmost board comes first, so B is listed before A.
  EXPECT_EQ(
      json::write_compact(r),
      json::write_compact(json::Value(json::Object{{"files", json::Value(json::Array{pb, pa})}})));
  EXPECT_EQ(shell_output("identify -format '%w %h' '" + pa + "'"), "39 84");
  EXPECT_EQ(shell_output("identify -format '%w %h' '" + pb + "'"), "20 10");
  // The file's pixels are the page document's, read back by ImageMagick.
  const std::string raw = shell_output("convert '" + pa + "' -depth 8 rgba:- | od -An -v -tu1");
  std::vector<int> bytes;
  for (std::istringstream in(raw); in;) {
    int v;
    if (in >> v) bytes.push_back(v);
  }
  const auto page =
      corvanthel_compose::flatten(*artboard_cmds::artboard_document(current(s), a)).to_rgba8();
  // Fatal, since the loop below indexes both lists; a board of 39 × 84 gives 13104 bytes.
  ASSERT_EQ(bytes.size(), page.size());
  int worst = 0;
  for (std::size_t i = 0; i < page.size(); ++i)
    worst = std::max(worst, std::abs(bytes[i] - page[i]));
  // One level of difference is allowed for rounding on the way through the file.
  EXPECT_LE(worst, 1);
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);

  // Chosen boards, prefixes, formats and folders.
  const std::string ids = "[" + std::to_string(a.value) + ",\"x\",-1]";
  // An empty "dir" counts as missing and "output" is used instead. An empty prefix also drops the
  // "_" after it, and the format loses its dot and its capitals, so the file is A_1.jpg.
  const json::Value only = run(s, "file.export.artboardsToFiles",
                               R"({"dir":"","output":")" + folder +
                                   R"(","prefix":"","format":".JPG","artboards":)" + ids + "}");
  EXPECT_EQ(json::write_compact(*only.as_object().find("files")),
            json::write_compact(json::Value(json::Array{(dir.path() / "A_1.jpg").string()})));
  const std::string pre = "invalid parameters for `file.export.artboardsToFiles`: ";
  // An empty list means no boards, not all of them; leaving the key out is what exports them all.
  EXPECT_EQ(
      run_error(s, "file.export.artboardsToFiles", R"({"dir":")" + folder + R"(","artboards":[]})"),
      pre + "no matching artboards");
  EXPECT_EQ(run_error(s, "file.export.artboardsToFiles",
                      R"({"dir":")" + folder + R"(","artboards":[999999]})"),
            pre + "no matching artboards");
  EXPECT_EQ(run_error(s, "file.export.artboardsToFiles", R"({"format":"png"})"),
            pre + "missing \"output\"");
  EXPECT_EQ(s.active_doc()->doc, before);
}

TEST(ArtboardCmds, PresetBoardsMovedAndExported) {
  Session s = holding(100, 100, {});
  const LayerId phone = id_of(run(s, "layer.new.artboard", R"({"preset":"iPhone 14","name":"Phone"})"));
  const LayerId small = id_of(run(s, "layer.new.artboard", R"({"preset":"Android 1080p","name":"Small"})"));
  // The phone is 390 wide, so the next board starts at 390 + 100 = 490 and ends at 490 + 360 =
  // 850.
  EXPECT_EQ(board(s, small).rect, (Rect{490, 0, 850, 640}));
  run_undoable(s, "layer.artboard.set", R"({"x":1000,"y":50})");
  EXPECT_EQ(board(s, small).rect, (Rect{1000, 50, 1360, 690}));
  // Moving keeps the preset; it is a change of size that clears it.
  EXPECT_EQ(board(s, small).preset, "Android 1080p");
  // The canvas reaches the moved board's right edge, 1360. Its height stays at the phone's 844,
  // because the moved board ends at 690.
  EXPECT_EQ(current(s).size, (corvanthel_geom::Size{1360, 844}));
  const TempDir dir("artboard_presets");
  run(s, "file.export.artboardsToFiles", R"({"prefix":"","dir":")" + dir.path().string() + R"("})");
  EXPECT_EQ(shell_output("identify -format '%w %h' '" + (dir.path() / "Small.png").string() + "'"), "360 640");
  EXPECT_EQ(shell_output("identify -format '%w %h' '" + (dir.path() / "Phone.png").string() + "'"), "390 844");
  (void)phone;
}

TEST(ArtboardCmds, BoardsToPdf) {
  LayerId a, b;
  Session s = export_session(a, b);
  // A third board, now the topmost, makes the page order visible.
  run(s, "layer.new.artboard", R"({"rect":[0,200,30,30]})");
  const TempDir dir("artboard_pdf");
  const std::string path = (dir.path() / "boards.pdf").string();
  const auto before = s.active_doc()->doc;
  const json::Value r = run(s, "file.export.artboardsToPdf", R"({"path":")" + path + R"("})");
  EXPECT_EQ(r.as_object().find("pages")->as_uint(), 3u);
  const std::string info = shell_output("pdfinfo '" + path + "'");
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  const std::string sizes = shell_output("pdfinfo -f 1 -l 3 '" + path + "' | grep 'size:'");
  // Pages run from the topmost board down, and one pixel of a board is one point of its page, so
  // the board A comes last with 39 × 84.
  EXPECT_NE(sizes.find("Page    1 size:  30 x 30 pts"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Page    2 size:  20 x 10 pts"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Page    3 size:  39 x 84 pts"), std::string::npos) << sizes;
  // The last page renders as its page document does, drawn by MuPDF (poppler's renderer
  // covers one more pixel at each image's far edges).
  const std::string raw = shell_output("mutool draw -q -r 72 -F png -o - '" + path +
                                       "' 3 | convert png:- -depth 8 rgb:- | od -An -v -tu1");
  std::vector<int> bytes;
  for (std::istringstream in(raw); in;) {
    int v;
    if (in >> v) bytes.push_back(v);
  }
  const auto page =
      corvanthel_compose::flatten(*artboard_cmds::artboard_document(current(s), a)).to_rgba8();
  // The drawn page has three bytes per pixel and the flattened one four, so pixels are counted,
  // not bytes.
  ASSERT_EQ(bytes.size() / 3, page.size() / 4);
  int worst = 0;
  for (std::size_t i = 0; i < page.size() / 4; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(bytes[i * 3 + c] - over_white(&page[i * 4], c)));
  // The allowance is one level wider than for the files, as the page is also laid over white and
  // drawn by a renderer.
  EXPECT_LE(worst, 2);
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(run_error(s, "file.export.artboardsToPdf", "{}"),
            "invalid parameters for `file.export.artboardsToPdf`: missing \"path\"");
}

}  // namespace
}  // namespace artboard_cmds_test
}  // namespace corvanthel_engine
