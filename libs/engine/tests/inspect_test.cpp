/*
 * Runs the engine's inspection commands by id and compares the JSON they return, or the error
 * text, with expected values. Each test builds its own session, usually moves one or more
 * documents into it, and then queries it through the `run` and `run_error` helpers. The document
 * added last is the active one, so commands without a document index act on it. Layer ids are not
 * known in advance, so they are saved before a layer or document is moved and later spliced into
 * the expected JSON text.
 */
#include "core/inspect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace inspect_test {
namespace {

using namespace testing;
namespace adj = corvanthel_doc::adjust;

// Every object of the value, at any depth, lists its keys in ascending byte order.
void expect_sorted_keys(const json::Value& v) {
  // Walks the value recursively: an object checks its own keys and then descends into each child,
  // an array just descends into its elements, and a scalar ends the walk.
  if (v.is_object()) {
    std::string previous;
    // The flag skips the comparison for the first key. Comparing with the initially empty
    // `previous` instead would reject an object whose first key is the empty string.
    bool first = true;
    for (const auto& [k, child] : v.as_object()) {
      if (!first) {
        // Strictly less, so a repeated key fails as well as a misplaced one.
        EXPECT_LT(previous, k);
      }
      previous = k;
      first = false;
      expect_sorted_keys(child);
    }
  } else if (v.is_array()) {
    for (const auto& e : v.as_array()) expect_sorted_keys(e);
  }
}

// Background; a group "G" holding a pixel layer "P" (masked, blend-if, knockout, effects) above a
// type layer "T"; an Invert adjustment layer; a hidden solid fill layer with a NaN opacity.
struct Fixture {
  // The background is already in the document when the constructor body runs, so layers pushed
  // there stack above it.
  Document doc =
      Document::with_background("Inspect", 40, 30, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  LayerId group, pixel, text, adjustment, fill;

  Fixture() {
    // The rectangle is given as left, top, right and bottom edges, while inspection reports x, y,
    // width and height: {2, 3, 7, 9} comes back as [2, 3, 5, 6], because 7 − 2 = 5 and 9 − 3 = 6.
    Layer p = pixel_layer("P", {2, 3, 7, 9}, {0, 1, 0, 1});
    p.mask = corvanthel_doc::LayerMask::reveal_all();
    // The first range is for this layer and the second for the underlying one. Each is flattened
    // to four numbers, so the default reads [0, 0, 255, 255] and the second [10, 20, 255, 255].
    p.blend_if.set(
        0, {corvanthel_doc::BlendRange{}, corvanthel_doc::BlendRange{{10, 20}, {255, 255}}});
    p.knockout = corvanthel_doc::Knockout::Deep;
    // Bit n excludes channel n. Only bit 1 is set, so the expected "channels" array is [true,
    // false, true, true].
    p.excluded_channels = 0b10;
    p.label = corvanthel_doc::LabelColor::Violet;
    p.link_group = 7;
    // The effect is added with its defaults, which is why the expected item has "enabled" false
    // while the effects list around it has "enabled" true.
    p.effects.items.push_back(
        corvanthel_doc::effects::Effect{corvanthel_doc::effects::Effect::DropShadow{}});
    // Read the id now, because `p` is moved into the group's children below.
    pixel = p.id;
    corvanthel_doc::text::TextLayer t;
    t.text = "Hello";
    t.font_family = "Serif";
    t.size_pt = 24.0f;
    Layer tl("T", corvanthel_doc::LayerContent{std::move(t)});
    text = tl.id;
    std::vector<Layer> children;
    // Children are stored bottom first, so pushing the type layer before the pixel layer puts the
    // pixel layer on top, and it comes first in the inspected tree.
    children.push_back(std::move(tl));
    children.push_back(std::move(p));
    Layer g("G", corvanthel_doc::LayerContent::group(std::move(children)));
    std::get<corvanthel_doc::LayerContent::Group>(g.content.kind).expanded = true;
    group = g.id;
    doc.layers.push_back(std::move(g));
    Layer a("Invert 1", corvanthel_doc::LayerContent{adj::Adjustment{adj::Adjustment::Invert{}}});
    adjustment = a.id;
    doc.layers.push_back(std::move(a));
    Layer f("Fill", corvanthel_doc::LayerContent{corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{
                        corvanthel_color::Color{ColorMode::Rgb, {0, 0, 1, 0}, 1}}}});
    f.visible = false;
    // JSON has no NaN, so this opacity must come out as null and not as a number that cannot be
    // parsed.
    f.opacity = std::numeric_limits<float>::quiet_NaN();
    fill = f.id;
    doc.layers.push_back(std::move(f));
  }
};

TEST(InspectSessionTest, EmptyAndWithDocuments) {
  Session s;
  EXPECT_EQ(run(s, "session.inspect"),
            parse(R"({"active": null, "background": [1.0, 1.0, 1.0, 1.0], "documents": [],
                      "foreground": [0.0, 0.0, 0.0, 1.0]})"));
  // One document with a path and one without, to cover both the string and the null form of
  // "path".
  s.add_document(small_document(), std::string("/tmp/a.zorvik"));
  s.add_document(small_document(20, 10), std::nullopt);
  // Acts on the document at index 1, which was added last. That entry therefore reports revision
  // 2, while the untouched one at index 0 stays at revision 1.
  run(s, "select.all");
  const json::Value v = run(s, "session.inspect");
  expect_sorted_keys(v);
  EXPECT_EQ(*v.find("active"), json::Value(std::uint64_t{1}));
  EXPECT_EQ(
      v.find("documents")->as_array().at(0),
      parse(R"({"dirty": false, "height": 32, "index": 0, "name": "Doc", "path": "/tmp/a.zorvik",
                      "revision": 1, "width": 32})"));
  EXPECT_EQ(v.find("documents")->as_array().at(1),
            parse(R"({"dirty": true, "height": 10, "index": 1, "name": "Doc", "path": null,
                      "revision": 2, "width": 20})"));
}

TEST(InspectDocumentTest, LayerTreeTopFirstWithKindKeys) {
  Fixture f;
  Session s;
  // Only the document is moved out of the fixture; the ids in `f` are plain members and remain
  // usable below.
  s.add_document(std::move(f.doc), std::nullopt);
  // The expected "selected", "activeLayer" and "selectedLayers" values all depend on this
  // selection, so the test stops here if it fails.
  ASSERT_TRUE(s.select_layer(f.pixel));
  const json::Value v = run(s, "document.inspect");
  expect_sorted_keys(v);
  const auto& layers = v.find("layers")->as_array();
  // Fatal on mismatch, since the checks below index into the array.
  ASSERT_EQ(layers.size(), 4u);
  // Top of the stack first: fill, adjustment, group, background.
  EXPECT_EQ(
      layers[0],
      parse(R"({"blend": "Normal", "bounds": null, "clipped": false, "color": "none", "fill": 1.0,
      "hasMask": false, "id": )" +
            std::to_string(f.fill.value) + R"(, "kind": "Fill", "linkGroup": null,
      "name": "Fill", "opacity": null, "selected": false, "visible": false})"));
  EXPECT_EQ(layers[1],
            parse(R"({"adjustment": "Invert", "blend": "Normal", "bounds": null, "clipped": false,
      "color": "none", "fill": 1.0, "hasMask": false, "id": )" +
                  std::to_string(f.adjustment.value) +
                  R"(, "kind": "Adjustment", "linkGroup": null, "name": "Invert 1", "opacity": 1.0,
      "selected": false, "visible": true})"));
  const json::Value& group = layers[2];
  EXPECT_EQ(*group.find("kind"), json::Value("Group"));
  EXPECT_EQ(*group.find("expanded"), json::Value(true));
  // A group reports null bounds even though its pixel child has bounds of its own.
  EXPECT_EQ(*group.find("bounds"), json::Value());
  const auto& children = group.find("children")->as_array();
  ASSERT_EQ(children.size(), 2u);
  // The pixel layer above the text layer comes first.
  EXPECT_EQ(children[0],
            parse(R"({"blend": "Normal", "blendIf": [{"channel": 0, "thisLayer": [0, 0, 255, 255],
      "underlying": [10, 20, 255, 255]}], "bounds": [2, 3, 5, 6], "channels": [true, false, true, true],
      "clipped": false, "color": "violet", "effects": {"enabled": true, "items": [{"enabled": false,
      "kind": "Drop Shadow"}]}, "fill": 1.0, "hasMask": true, "id": )" +
                  std::to_string(f.pixel.value) +
                  R"(, "kind": "Pixel", "knockout": "deep", "linkGroup": 7, "name": "P",
      "opacity": 1.0, "selected": true, "visible": true})"))
      << json::write_compact(children[0]);
  EXPECT_EQ(*children[1].find("kind"), json::Value("Type"));
  EXPECT_EQ(*children[1].find("text"),
            parse(R"({"font": "Serif", "sizePt": 24.0, "text": "Hello"})"));
  EXPECT_EQ(*children[1].find("bounds"), json::Value());
  EXPECT_EQ(*layers[3].find("bounds"), parse("[0, 0, 40, 30]"));
  // Document keys.
  EXPECT_EQ(*v.find("activeLayer"), json::Value(f.pixel.value));
  EXPECT_EQ(*v.find("selectedLayers"), json::Value(json::Array{json::Value(f.pixel.value)}));
  EXPECT_EQ(*v.find("mode"), json::Value("Rgb"));
  EXPECT_EQ(*v.find("depth"), json::Value(std::uint64_t{8}));
  EXPECT_EQ(*v.find("resolution"), json::Value(72.0));
  EXPECT_EQ(*v.find("hasSelection"), json::Value(false));
  EXPECT_EQ(*v.find("selectionBounds"), json::Value());
  // Selecting the layer left no history entry: the list holds just the opening state, so there is
  // nothing to undo.
  EXPECT_EQ(*v.find("history"), parse(R"(["Open"])"));
  EXPECT_EQ(*v.find("canUndo"), json::Value(false));
  EXPECT_EQ(*v.find("timeline"), json::Value());
  EXPECT_EQ(*v.find("variables"), json::Value());
  // The scale text is taken from the session's own document, so this check does not pin its
  // wording.
  EXPECT_EQ(*v.find("measurement"), parse(R"({"count": 0, "countGroups": 0, "ruler": null,
      "scale": ")" + std::string(s.active_doc()->doc->measurement.scale.describe()) +
                                          R"("})"));
  // Comparing the whole key list catches a key that is added, dropped or renamed. Byte order puts
  // capitals before lower case, so "layerMaskView" precedes "layers" ('M' is 77, 's' is 115).
  std::vector<std::string> keys;
  for (const auto& [k, x] : v.as_object()) keys.push_back(k);
  EXPECT_EQ(
      keys,
      (std::vector<std::string>{
          "activeLayer",    "canRedo",         "canUndo",   "channels",       "depth",
          "hasSelection",   "height",          "history",   "isolatedLayers", "lastAppliedComp",
          "layerComps",     "layerMaskView",   "layers",    "measurement",    "mode",
          "name",           "notes",           "quickMask", "resolution",     "revision",
          "selectedLayers", "selectionBounds", "timeline",  "variables",      "width"}));
}

TEST(InspectDocumentTest, SelectionHistoryAndIndices) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  s.add_document(small_document(8, 8), std::nullopt);
  // Horizontally 3 + 5 = 8 just fits, so the width stays 5. Vertically 4 + 6 = 10 passes the
  // bottom edge at 8, which leaves a height of 8 − 4 = 4.
  run(s, "select.rect", R"({"x": 3, "y": 4, "width": 5, "height": 6})");
  run(s, "edit.clear");
  const json::Value v = run(s, "document.inspect");
  EXPECT_EQ(*v.find("hasSelection"), json::Value(true));
  EXPECT_EQ(*v.find("selectionBounds"), parse("[3, 4, 5, 4]"));  // clipped to the 8 × 8 canvas
  // The opening state plus one entry each for the selection and the clear.
  EXPECT_EQ(v.find("history")->as_array().size(), 3u);
  EXPECT_EQ(*v.find("canUndo"), json::Value(true));
  run(s, "edit.undo");
  EXPECT_EQ(*run(s, "document.inspect").find("canRedo"), json::Value(true));
  // "document" picks another tab; a text reads as absent; out of range is no document.
  EXPECT_EQ(*run(s, "document.inspect", R"({"document": 0})").find("width"),
            json::Value(std::uint64_t{32}));
  // Width 8 shows that the active document answered. Had the text been converted to index 0, the
  // result would be 32.
  EXPECT_EQ(*run(s, "document.inspect", R"({"document": "0"})").find("width"),
            json::Value(std::uint64_t{8}));
  EXPECT_EQ(run_error(s, "document.inspect", R"({"document": 2})"), "no active document");
  // With no document at all, the command is refused as unavailable before it looks for one, so the
  // message differs from the one for a bad index.
  Session empty;
  EXPECT_EQ(run_error(empty, "document.inspect"),
            "command `document.inspect` is not available right now: no document open");
}

TEST(InspectDocumentTest, SideRecords) {
  Document doc = small_document();
  doc.variables.defs.push_back({"title", doc.layers.back().id, {}});
  // The infinite frame rate has no JSON number, so "fps" is expected as null while duration 90 and
  // current frame 12 come through unchanged.
  doc.timeline = corvanthel_doc::Timeline{std::numeric_limits<float>::infinity(), 90, 12, 0, 90};
  doc.measurement.ruler = corvanthel_doc::analysis::Ruler{{1, 2}, {3, 4}, std::nullopt};
  doc.notes.push_back({"Ann", {}, "check", {5, 6}, {}, false, ""});
  // The initializer gives no opacity or visibility, so the expected 0.5 and false are defaults.
  // The colour is reported with its three RGB components, without the unused fourth slot.
  corvanthel_doc::AlphaChannel alpha{
      "Alpha 1", Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}), std::nullopt,
      corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}};
  doc.channels.push_back(std::move(alpha));
  // Taken before the document is moved into the session; the variable definition must refer to
  // this same layer.
  const LayerId top = doc.layers.back().id;
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  const json::Value v = run(s, "document.inspect");
  EXPECT_EQ(*v.find("variables"), parse(R"({"active": null, "dataSets": [], "defs": [{"layer": )" +
                                        std::to_string(top.value) + R"(, "name": "title"}]})"));
  EXPECT_EQ(*v.find("timeline"), parse(R"({"current": 12, "duration": 90, "fps": null})"));
  EXPECT_EQ(*v.find("measurement")->find("ruler"),
            parse(R"({"end": [3.0, 4.0], "protractor": null, "start": [1.0, 2.0]})"));
  EXPECT_EQ(*v.find("channels"), parse(R"({"alpha": [{"color": [1.0, 0.0, 0.0], "index": 0,
      "indicates": "maskedAreas", "name": "Alpha 1", "opacity": 0.5, "spot": null, "visible": false}],
      "colors": [{"name": "Red", "visible": true}, {"name": "Green", "visible": true},
                 {"name": "Blue", "visible": true}],
      "composite": "RGB", "compositeVisible": true, "layerMask": null, "quickMask": null,
      "target": {"kind": "composite"}})"));
  EXPECT_EQ(*v.find("layerMaskView"), json::Value());
  EXPECT_EQ(*v.find("notes"),
            parse(R"([{"author": "Ann", "position": [5.0, 6.0], "text": "check"}])"));
}

TEST(DocumentPixelTest, EdgesOutsideAndCoordinateReading) {
  Session s;
  EXPECT_EQ(run_error(s, "document.pixel"),
            "command `document.pixel` is not available right now: no document open");
  s.add_document(small_document(), std::nullopt);
  // Halves round away from zero. Truncation would turn 3.5 into 3 and give white, and −0.5 into 0,
  // which is inside the canvas. The text case uses "5" because pixel (5, 5) is red: white proves
  // the texts became 0. Coordinates off the canvas give transparent black, not an error, right up
  // to the 32-bit limits.
  const struct {
    const char* params;
    const char* expected;
  } cases[] = {
      {R"({"x": 0, "y": 0})", "[1.0, 1.0, 1.0, 1.0]"},     // corner of the white background
      {R"({"x": 31, "y": 31})", "[1.0, 1.0, 1.0, 1.0]"},   // last pixel of the canvas
      {R"({"x": 4, "y": 4})", "[1.0, 0.0, 0.0, 1.0]"},     // first pixel of the red square
      {R"({"x": 11, "y": 11})", "[1.0, 0.0, 0.0, 1.0]"},   // its last pixel
      {R"({"x": 12, "y": 11})", "[1.0, 1.0, 1.0, 1.0]"},   // just past it
      {R"({"x": 3.5, "y": 4})", "[1.0, 0.0, 0.0, 1.0]"},   // 3.5 reads as 4
      {R"({"x": -0.5, "y": 0})", "[0.0, 0.0, 0.0, 0.0]"},  // −0.5 reads as −1: outside
      {R"({"x": 32, "y": 0})", "[0.0, 0.0, 0.0, 0.0]"},    // right of the canvas
      {R"({"x": 2147483647, "y": 2147483647})", "[0.0, 0.0, 0.0, 0.0]"},
      {R"({"x": -2147483648, "y": -5})", "[0.0, 0.0, 0.0, 0.0]"},
      {R"({"x": "5", "y": "5"})", "[1.0, 1.0, 1.0, 1.0]"},  // texts read as 0
      {R"({})", "[1.0, 1.0, 1.0, 1.0]"},
  };
  // Streaming the parameters names the failing case, since all cases share this one line.
  for (const auto& c : cases)
    EXPECT_EQ(run(s, "document.pixel", c.params), parse(c.expected)) << c.params;
  EXPECT_EQ(run_error(s, "document.pixel", R"({"x": 3000000000})"),
            "invalid parameters for `document.pixel`: x must fit in 32 bits");
  // The range check applies to the rounded value: −2147483648.7 becomes −2147483649, one below the
  // lowest 32-bit integer. Truncation would have let it through.
  EXPECT_EQ(run_error(s, "document.pixel", R"({"x": 0, "y": -2147483648.7})"),
            "invalid parameters for `document.pixel`: y must fit in 32 bits");
}

TEST(CommandListTest, EqualsTheTable) {
  Session s;
  const json::Value list = run(s, "command.list");
  const auto& specs = command_specs();
  // Guards the indexing below. Entries are then compared position by position, so the command must
  // keep the table's order.
  ASSERT_EQ(list.as_array().size(), specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const CommandSpec& spec = specs[i];
    json::Array menu;
    for (std::string_view m : spec.menu) menu.emplace_back(m);
    // `spec.enabled` returns a value when the command cannot run and nothing when it can, hence
    // the negation. A missing shortcut is written as null, so the key is present for each command.
    const json::Value expected = json::Object{
        {"enabled", json::Value(!spec.enabled(s).has_value())},
        {"id", json::Value(spec.id)},
        {"label", json::Value(spec.label)},
        {"menu", json::Value(std::move(menu))},
        {"params", json::Value(spec.params)},
        {"shortcut", spec.shortcut ? json::Value(*spec.shortcut) : json::Value()},
    };
    EXPECT_EQ(list.as_array()[i], expected) << spec.id;
  }
  // With no document open, inspection is enabled and closing is not.
  const auto entry = [&](std::string_view id) {
    for (const auto& e : list.as_array())
      if (*e.find("id") == json::Value(id)) return *e.find("enabled");
    return json::Value();
  };
  EXPECT_EQ(entry("session.inspect"), json::Value(true));
  EXPECT_EQ(entry("file.close"), json::Value(false));
  EXPECT_EQ(entry("jobs.list"), json::Value(true));
}

}  // namespace
}  // namespace inspect_test
}  // namespace corvanthel_engine
