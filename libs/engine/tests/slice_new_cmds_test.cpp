/*
 * Runs the slice commands by name with JSON parameters and pins what they reply, what they store
 * and which messages they refuse with. Most tests put a small document in a session, send a
 * command through `run` or `run_error`, then read the slice list and the undo history of the
 * active document. A refused command must give its exact text and leave the history empty. Slices
 * tied to a layer are also checked against `slice_cmds::layer_bounds` after the layer has changed,
 * since they have to follow it without a command of their own.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_compose/effects.hpp"
#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"
#include "slice/slice_cmds.hpp"

namespace corvanthel_engine {
namespace slice_new_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::slices::Slice;
using corvanthel_doc::slices::SliceKind;
using corvanthel_doc::slices::SliceOrigin;

// The ten records of the slice family in their table order, with what the dispatcher and the
// menus read from them.
TEST(SliceFamilyTest, TheTenRecordsInTableOrder) {
  using Rule = EnabledFn;
  struct Row {
    const char* id;
    const char* label;
    const char* menu;  // "" for none
    Rule rule;
    bool mutating;
  };
  const Row rows[] = {
      {"slice.new", "Slice Tool", "", slice_cmds::unlocked, true},
      {"slice.fromGuides", "Slices From Guides", "", slice_cmds::unlocked, true},
      {"slice.set", "Slice Options\u2026", "", slice_cmds::unlocked, true},
      {"slice.promote", "Promote", "", slice_cmds::unlocked, true},
      {"slice.delete", "Delete Slice", "", slice_cmds::has_slices, true},
      {"slice.divide", "Divide Slice\u2026", "", slice_cmds::unlocked, true},
      {"slice.list", "List Slices", "", color_cmds::has_doc, false},
      {"layer.newLayerBasedSlice", "New Layer Based Slice", "Layer",
       slice_cmds::has_layer_for_slice, true},
      {"view.lockSlices", "Lock Slices", "View", color_cmds::has_doc, true},
      {"view.clearSlices", "Clear Slices", "View", slice_cmds::has_slices, true},
  };
  const auto specs = slice_cmds::specs();
  // Stops the test on a mismatch, because the loop indexes `rows` by the position in `specs` and a
  // longer table would read past its end.
  ASSERT_EQ(specs.size(), std::size(rows));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const Row& row = rows[i];
    const CommandSpec& spec = specs[i];
    EXPECT_EQ(spec.id, row.id);
    EXPECT_EQ(spec.label, row.label) << row.id;
    // Copied into a vector so that a whole menu path can be compared at once: "View" expects a
    // path of one item, "" an empty path.
    const std::vector<std::string_view> menu(spec.menu.begin(), spec.menu.end());
    EXPECT_EQ(menu,
              *row.menu ? std::vector<std::string_view>{row.menu} : std::vector<std::string_view>{})
        << row.id;
    // Compares which function is stored, not what it answers, so swapping in another rule fails
    // here even if both agree on some session.
    EXPECT_EQ(spec.enabled, row.rule) << row.id;
    EXPECT_EQ(spec.mutating, row.mutating) << row.id;
    EXPECT_EQ(spec.shortcut, std::nullopt) << row.id;
  }
}

// Rectangles from "rect" or the four keys: halves away from zero, numbers saturated to 32 bits,
// and no rectangle without positive sides or with a far edge beyond 32 bits.
TEST(SliceRectParamTest, RoundsSaturatesAndRefuses) {
  struct Case {
    const char* params;
    std::optional<Rect> rect;
  };
  // The parameters give x, y, width and height, while `Rect` holds corners: [1.5,2.5,3,4] rounds
  // to x 2, y 3 and ends at 2+3=5, 3+4=7. A width of 0.4 rounds to 0 and is refused. At the
  // limits, 2147483646+1 still fits and 2147483647+1 does not; -1e300 with width 1e300 saturates
  // to -2147483648 and 2147483647, whose sum puts the far edge at -1.
  const Case cases[] = {
      {R"({"rect":[1.5,2.5,3,4]})", Rect{2, 3, 5, 7}},
      {R"({"rect":[-1.5,-0.4,1,1]})", Rect{-2, 0, -1, 1}},
      {R"({"x":1,"y":2,"width":3,"height":4})", Rect{1, 2, 4, 6}},
      // "rect" wins over the four keys when it is an array of four.
      {R"({"rect":[0,0,1,1],"x":5,"y":5,"width":5,"height":5})", Rect{0, 0, 1, 1}},
      // An array of another length is no "rect": the four keys are read instead.
      {R"({"rect":[0,0,1],"x":5,"y":5,"width":5,"height":5})", Rect{5, 5, 10, 10}},
      {R"({"rect":[0,0,1]})", std::nullopt},
      {R"({"rect":[1,2,"3",4]})", std::nullopt},
      {R"({"x":1,"y":2,"width":3})", std::nullopt},
      {R"({"x":1,"y":2,"width":3,"height":true})", std::nullopt},
      {R"({"rect":[0,0,0,5]})", std::nullopt},
      {R"({"rect":[0,0,5,-1]})", std::nullopt},
      {R"({"rect":[0,0,0.4,5]})", std::nullopt},
      {R"({"rect":[2147483646,0,1,1]})", Rect{2147483646, 0, 2147483647, 1}},
      {R"({"rect":[2147483647,0,1,1]})", std::nullopt},
      {R"({"rect":[0,1e300,1,1]})", std::nullopt},
      {R"({"rect":[-1e300,0,1e300,1]})", Rect{-2147483648, 0, -1, 1}},
      {"null", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(slice_cmds::rect_param(parse(c.params)), c.rect) << c.params;
}

// A 32 × 32 document, its slices `list`, in a session.
Session session_with_slices(std::vector<Slice> list) {
  Document doc = small_document();
  // Set before the document enters the session, so the starting slices are not a step in the
  // history and the tests can count from zero.
  doc.slices.list = std::move(list);
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

// `rect` is given as corners, not as a size. All other fields keep their defaults, which lets
// tests compare whole slices and notice a field that a command changed unasked.
Slice user_slice(std::uint32_t id, const Rect& rect) {
  Slice s;
  s.id = id;
  s.rect = rect;
  return s;
}

TEST(SliceNewTest, ClampsToTheCanvasAppliesOptionsAndRecordsOneStep) {
  // A single slice with id 4 tells the two ways of choosing an id apart: largest plus one gives 5,
  // counting the list would give 2.
  Session s = session_with_slices({user_slice(4, {0, 0, 4, 4})});
  const json::Value out = run(
      s, "slice.new",
      R"({"rect":[-5,-5,20,20],"name":"hero","type":"table","url":"u","alt":"a","cellText":"<b>",)"
      R"("cellTextIsHtml":true,"background":"#FF8000","horizontalAlign":3})");
  // One more than the largest id; numbered after slice 4 at the same corner.
  EXPECT_EQ(out, parse(R"({"slice":5,"number":2})"));
  const auto& list = s.active_doc()->doc->slices.list;
  ASSERT_EQ(list.size(), 2u);
  // From -5 with a size of 20 the rectangle reaches 15 on both axes; the part below 0 is cut off,
  // so the size shrinks to 15 rather than the slice being shifted.
  Slice want = user_slice(5, {0, 0, 15, 15});
  want.name = "hero";
  want.kind = SliceKind::table;
  want.url = "u";
  want.alt = "a";
  want.cellText = "<b>";
  want.cellTextIsHtml = true;
  // The bytes are in the order alpha, red, green, blue, with alpha full: #FF8000 becomes 255, then
  // 255, 128, 0.
  want.background = std::array<std::uint8_t, 4>{255, 255, 128, 0};
  want.horizontalAlign = 3;
  EXPECT_EQ(list[1], want);
  EXPECT_EQ(s.active_doc()->history.current_label(), "Slice");
  EXPECT_EQ(s.active_doc()->history.past().size(), 1u);
}

TEST(SliceNewTest, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    const char* params;
    const char* error;
  };
  // The two "outside" cases sit exactly on an edge: x from 32 to 37 begins where the 32 wide
  // canvas ends, and -9 to 0 ends where it begins. Touching an edge without covering any canvas
  // counts as outside.
  const Case cases[] = {
      {R"({"rect":[1,1,0,4]})",
       R"(invalid parameters for `slice.new`: give "rect":[x,y,w,h] (or x, y, width, height))"},
      {R"({"x":1,"y":1,"width":4})",
       R"(invalid parameters for `slice.new`: give "rect":[x,y,w,h] (or x, y, width, height))"},
      {R"({"rect":[32,0,5,5]})",
       "invalid parameters for `slice.new`: the slice is outside the canvas"},
      {R"({"rect":[-9,0,9,5]})",
       "invalid parameters for `slice.new`: the slice is outside the canvas"},
      {R"({"rect":[0,0,5,5],"kind":""})",
       "invalid parameters for `slice.new`: unknown slice type `` (image|noImage|table)"},
      // Kinds are case-sensitive; "kind" wins over "type" when it is a text.
      {R"({"rect":[0,0,5,5],"kind":"Image","type":"image"})",
       "invalid parameters for `slice.new`: unknown slice type `Image` (image|noImage|table)"},
      {R"({"rect":[0,0,5,5],"background":"#12345"})",
       R"(invalid parameters for `slice.new`: background is "none" or "#rrggbb")"},
      {R"({"rect":[0,0,5,5],"background":"#12345g"})",
       R"(invalid parameters for `slice.new`: background is "none" or "#rrggbb")"},
  };
  for (const Case& c : cases) {
    // A new session for each case, so that a step or slice left by one case cannot hide or cause a
    // failure in the next.
    Session s = session_with_slices({user_slice(2, {0, 0, 4, 4})});
    EXPECT_EQ(run_error(s, "slice.new", c.params), c.error) << c.params;
    EXPECT_EQ(s.active_doc()->doc->slices.list.size(), 1u) << c.params;
    EXPECT_TRUE(s.active_doc()->history.past().empty()) << c.params;
  }
  // The largest 32-bit id is taken, so one more would wrap round to 0. The command has to refuse,
  // even though smaller ids are free.
  Session full = session_with_slices({user_slice(4294967295u, {0, 0, 4, 4})});
  EXPECT_EQ(run_error(full, "slice.new", R"({"rect":[0,0,5,5]})"), "slice id space exhausted");
  EXPECT_TRUE(full.active_doc()->history.past().empty());
}

// The options in their order, each read only when of its JSON type.
TEST(SliceSetTest, OptionsTakeTheirValuesOrAreIgnored) {
  struct Case {
    const char* options;
    // Edits a copy of the starting slice into the expected one; an empty body says that the option
    // must change nothing.
    void (*want)(Slice&);
  };
  // Out of range and wrongly typed values are not treated alike. An alignment of -1 is ignored and
  // leaves the 2 in place, 7 is brought down to 4, 2.5 rounds to 3, and the text "3" is ignored
  // because it is not a number.
  const Case cases[] = {
      {R"("horizontalAlign":-1,"verticalAlign":7)", [](Slice& s) { s.verticalAlign = 4; }},
      {R"("horizontalAlign":2.5,"verticalAlign":"3")", [](Slice& s) { s.horizontalAlign = 3; }},
      {R"("outsets":[1.5,20000,-20000,"x"])",
       [](Slice& s) {
         // Limited to 10000 either way; the fractional 1.5 ends as 0 instead of being rounded, as
         // does the text. A list that does not have four entries is ignored as a whole, as the
         // case with three shows.
         s.outsets = {0, 10000, -10000, 0};
       }},
      {R"("outsets":[1,2,-3,4])",
       [](Slice& s) {
         s.outsets = {1, 2, -3, 4};
       }},
      {R"("outsets":[1,2,3])", [](Slice&) {}},
      {R"("background":"none")", [](Slice& s) { s.background.reset(); }},
      {R"("background":"")", [](Slice& s) { s.background.reset(); }},
      {R"("background":"##00fF00")",
       [](Slice& s) {
         // More than one leading # is accepted, and the hex digits may mix upper and lower case.
         s.background = std::array<std::uint8_t, 4>{255, 0, 255, 0};
       }},
      {R"("background":7)", [](Slice&) {}},
      {R"("url":"","name":3,"cellTextIsHtml":1)", [](Slice& s) { s.url.clear(); }},
      {R"("kind":3,"type":"no-image")", [](Slice& s) { s.kind = SliceKind::noImage; }},
      {R"("kind":"img")", [](Slice& s) { s.kind = SliceKind::image; }},
      {R"("kind":"none","message":"m")",
       [](Slice& s) {
         s.kind = SliceKind::noImage;
         s.message = "m";
       }},
  };
  for (const Case& c : cases) {
    // The starting values differ from what the options set, so that an option wrongly ignored, or
    // wrongly applied, shows: the kind starts as table because no case asks for a table.
    Slice before = user_slice(1, {2, 2, 10, 10});
    before.kind = SliceKind::table;
    before.url = "u";
    before.horizontalAlign = 2;
    before.background = std::array<std::uint8_t, 4>{255, 1, 2, 3};
    Session s = session_with_slices({before});
    // Doubled braces are literal ones in the format string, so the option `"background":7` is sent
    // as {"slice":1,"background":7}.
    run(s, "slice.set", fmt::format(R"({{"slice":1,{}}})", c.options));
    Slice want = before;
    c.want(want);
    EXPECT_EQ(s.active_doc()->doc->slices.list.at(0), want) << c.options;
    // Holds for the cases that change nothing too: an ignored option is not an error, and the
    // command still records its step.
    EXPECT_EQ(s.active_doc()->history.current_label(), "Slice Options") << c.options;
  }
}

TEST(SliceSetTest, AnAutomaticSliceIsStoredAndALayerSliceBecomesAUserSlice) {
  Session s = session_with_slices({});
  // The whole canvas is automatic slice 1: setting nothing but its name stores it.
  const json::Value out = run(s, "slice.set", R"({"number":1,"name":"all"})");
  // An automatic slice has no entry in the list; editing it adds one, here with the first id, 1,
  // and with the origin of a user slice.
  EXPECT_EQ(out.find("id")->as_uint(), 1u);
  EXPECT_EQ(out.find("origin")->as_string(), "user");
  EXPECT_EQ(out.find("name")->as_string(), "all");
  EXPECT_EQ(*out.find("rect"), parse("[0,0,32,32]"));
  EXPECT_EQ(s.active_doc()->history.past().size(), 1u);

  const LayerId layer = s.active_doc()->doc->layers[1].id;
  run(s, "layer.newLayerBasedSlice", fmt::format(R"({{"layer":{}}})", layer.value));
  // The stored automatic slice already has id 1, so the layer based one is 2. Giving it a
  // rectangle of its own is what cuts it loose from the layer.
  EXPECT_EQ(run(s, "slice.set", R"({"slice":2,"rect":[1,1,3,3]})").find("origin")->as_string(),
            "user");
  // It no longer follows its layer.
  run(s, "layer.translate", fmt::format(R"({{"layer":{},"dx":5}})", layer.value));
  // The corners of [1,1,3,3], unchanged by the move. A slice still tied to the layer would have
  // been set to the layer's new bounds.
  EXPECT_EQ(s.active_doc()->doc->slices.list.at(1).rect, (Rect{1, 1, 4, 4}));
  EXPECT_EQ(s.active_doc()->doc->slices.list.at(1).layer, std::nullopt);
}

TEST(SliceSetTest, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    const char* params;
    const char* error;
  };
  // A lone "x" is refused rather than combined with the slice's present rectangle. In the last
  // case the name is valid and the kind is not, and the name must not be stored either: the
  // options apply together or not at all.
  const Case cases[] = {
      {R"({"slice":1,"x":3})",
       "invalid parameters for `slice.set`: give a finite rectangle with positive dimensions and "
       "representable corners"},
      {R"({"slice":1,"rect":[0,0,-1,1]})",
       "invalid parameters for `slice.set`: give a finite rectangle with positive dimensions and "
       "representable corners"},
      {R"({"slice":1,"rect":[40,40,5,5]})",
       "invalid parameters for `slice.set`: slice is off the canvas"},
      {R"({"slice":9})", "invalid parameters for `slice.set`: no slice with id 9"},
      {R"({"name":"x"})", R"(invalid parameters for `slice.set`: give "slice" (id) or "number")"},
      {R"({"slice":1,"name":"x","kind":"tabel"})",
       "invalid parameters for `slice.set`: unknown slice type `tabel` (image|noImage|table)"},
  };
  for (const Case& c : cases) {
    const Slice before = user_slice(1, {2, 2, 10, 10});
    Session s = session_with_slices({before});
    EXPECT_EQ(run_error(s, "slice.set", c.params), c.error) << c.params;
    EXPECT_EQ(s.active_doc()->doc->slices.list, std::vector<Slice>{before}) << c.params;
    EXPECT_TRUE(s.active_doc()->history.past().empty()) << c.params;
  }
}

// A 100 × 100 document with a white Background, "Pixels" over (10, 20)-(60, 80) and an Invert
// adjustment layer, "Other" over (0, 0)-(5, 5) on top, the pixel layer active.
struct LayerSliceSession {
  Session s;
  LayerId pixels, adjustment, background, other;

  LayerSliceSession() {
    Document doc = small_document(100, 100);
    // Drops the top layer of the small document. The indices used below are right only if exactly
    // one layer, the Background, remains.
    doc.layers.pop_back();
    doc.layers.push_back(pixel_layer("Pixels", {10, 20, 60, 80}, {0, 0, 1, 1}));
    doc.layers.emplace_back("Invert", LayerContent{corvanthel_doc::adjust::Adjustment{
                                          corvanthel_doc::adjust::Adjustment::Invert{}}});
    // Ids are read while the document is still held here, before it is moved into the session;
    // they stay valid afterwards, while references to its layers need not.
    background = doc.layers[0].id;
    pixels = doc.layers[1].id;
    adjustment = doc.layers[2].id;
    doc.layers.push_back(pixel_layer("Other", {0, 0, 5, 5}, {0, 1, 0, 1}));
    other = doc.layers[3].id;
    s.add_document(std::move(doc), std::nullopt);
    s.active_doc()->select_only(pixels);
  }
  // Without a "layer" parameter the command works on the active layer, so tests choose the target
  // with `select_only` first.
  json::Value made(std::string_view params = "{}") {
    return run(s, "layer.newLayerBasedSlice", params);
  }
};

TEST(LayerBasedSliceTest, TheSliceTakesTheLayersBoundsAndFollowsItWithoutAStepOfItsOwn) {
  LayerSliceSession f;
  EXPECT_EQ(f.made(R"({"name":"n","url":"u","alt":"a"})"),
            parse(R"({"slice":1,"rect":[10,20,50,60]})"));
  const Slice& made = f.s.active_doc()->doc->slices.list.at(0);
  EXPECT_EQ(made.origin, SliceOrigin::layer);
  EXPECT_EQ(made.layer, f.pixels);
  EXPECT_EQ(made.name + "/" + made.url + "/" + made.alt, "n/u/a");
  EXPECT_EQ(f.s.active_doc()->history.current_label(), "New Layer Based Slice");

  run(f.s, "layer.translate", R"({"dx":5})");
  // The list is fetched anew after each command. Only `layer.translate` ran, yet the slice moved
  // by 5 with it, and the history holds two steps: the creation and the move.
  EXPECT_EQ(f.s.active_doc()->doc->slices.list.at(0).rect, (Rect{15, 20, 65, 80}));
  EXPECT_EQ(f.s.active_doc()->history.past().size(), 2u);
  // Moved partly off the canvas: stored beyond it, listed clipped.
  run(f.s, "layer.translate", R"({"dx":50})");
  EXPECT_EQ(f.s.active_doc()->doc->slices.list.at(0).rect, (Rect{65, 20, 115, 80}));
  const json::Value listed = run(f.s, "slice.list");
  bool found = false;
  for (const json::Value& entry : listed.find("slices")->as_array())
    if (entry.find("id")->is_number()) {
      // The stored slice runs from 65 to 115 on a canvas 100 wide, so the listed width is
      // 100-65=35.
      EXPECT_EQ(*entry.find("rect"), parse("[65,20,35,60]"));
      found = true;
    }
  EXPECT_TRUE(found);
}

// The step after each command keeps the bounds it measured for layers it finds unchanged; the
// slices must still match bounds measured afresh after every kind of change: moved pixels, a new
// opacity, a new place in the stack, a group made around a layer, a style, undo and redo.
TEST(LayerBasedSliceTest, KeptBoundsNeverGoStale) {
  LayerSliceSession f;
  f.made();
  f.s.active_doc()->select_only(f.other);
  f.made();
  // A failing ASSERT leaves only this lambda, not the test, so the remaining steps still run and
  // report. The null check has to come before `layer` is used below.
  const auto check = [&f](std::string_view after) {
    const Document& doc = *f.s.active_doc()->doc;
    ASSERT_EQ(doc.slices.list.size(), 2u) << after;
    for (const Slice& slice : doc.slices.list) {
      const Layer* layer = doc.layer(*slice.layer);
      ASSERT_NE(layer, nullptr) << after;
      // Measures the layer as it is now and compares that with the rectangle the commands left in
      // the slice; a bound kept for too long shows up as a difference.
      EXPECT_EQ(slice.rect, slice_cmds::layer_bounds(*layer)) << after << ": " << layer->name;
    }
  };
  const std::string pixels = fmt::format(R"({{"layer":{}}})", f.pixels.value);
  const std::string both = fmt::format(R"({{"layers":[{},{}]}})", f.pixels.value, f.other.value);
  // The order matters: the move after the grouping changes a layer that now lies inside a group,
  // and undo and redo come last so that there are earlier steps to go over.
  const std::pair<const char*, std::string> steps[] = {
      {"layer.translate", fmt::format(R"({{"layer":{},"dx":3,"dy":-2}})", f.pixels.value)},
      {"layer.setProps", fmt::format(R"({{"layer":{},"opacity":40}})", f.pixels.value)},
      {"layer.arrange.bringToFront", pixels},
      {"layer.translate", fmt::format(R"({{"layer":{},"dx":-1}})", f.other.value)},
      {"layer.groupLayers", both},
      {"layer.translate", fmt::format(R"({{"layer":{},"dy":7}})", f.pixels.value)},
      {"layer.layerStyle.hideAllEffects", pixels},
      {"edit.undo", "null"},
      {"edit.undo", "null"},
      {"edit.redo", "null"},
  };
  for (const auto& [id, params] : steps) {
    // Makes every step start from the same active layer, whatever the step before, such as the
    // grouping or an undo, left selected.
    f.s.active_doc()->select_only(f.pixels);
    run(f.s, id, params);
    check(std::string(id) + " " + params);
  }
}

TEST(LayerBasedSliceTest, EnabledEffectsGrowTheBounds) {
  for (const bool effects_on : {true, false}) {
    LayerSliceSession f;
    auto doc = std::make_shared<Document>(*f.s.active_doc()->doc);
    Layer& layer = doc->layers.mut(1);
    corvanthel_doc::effects::Effect::DropShadow shadow{};
    // The shadow itself stays enabled in both rounds; only the switch for all effects of the layer
    // differs, so that switch alone must decide whether the bounds grow.
    shadow.common.enabled = true;
    shadow.common.opacity = 1;
    shadow.distance = 4;
    shadow.size = 6;
    layer.effects.items.push_back(corvanthel_doc::effects::Effect{shadow});
    layer.effects.enabled = effects_on;
    const auto m = static_cast<std::int32_t>(corvanthel_compose::effects::margin(layer.effects));
    // The margin is above 0 even with the effects switched off, so in that round the slice has to
    // disregard it. With a margin of 0 both rounds would expect the same rectangle and prove
    // nothing.
    ASSERT_GT(m, 0);
    f.s.active_doc()->replace_doc(doc, f.pixels);
    // The bounds grow by the margin on all four sides. With a margin of 10, say, the corners
    // become 0, 10, 70, 90 and the reply reads [0,10,70,80].
    const Rect want = effects_on ? Rect{10 - m, 20 - m, 60 + m, 80 + m} : Rect{10, 20, 60, 80};
    EXPECT_EQ(f.made(), parse(fmt::format(R"({{"slice":1,"rect":[{},{},{},{}]}})", want.x0, want.y0,
                                          want.x1 - want.x0, want.y1 - want.y0)))
        << effects_on;
  }
}

TEST(LayerBasedSliceTest, RuleAndCommandRefusals) {
  LayerSliceSession f;
  // Makes the given layer active and returns the reason the command is disabled, or nullopt when
  // it is enabled. The argument must hold an id, as it is dereferenced unchecked.
  const auto rule = [&f](std::optional<LayerId> active) {
    f.s.active_doc()->select_only(*active);
    return slice_cmds::has_layer_for_slice(f.s);
  };
  EXPECT_EQ(rule(f.background), "the Background layer can't have a layer-based slice");
  EXPECT_EQ(rule(f.adjustment), "adjustment layers have no bounds to slice");
  EXPECT_EQ(rule(f.pixels), std::nullopt);
  f.s.slices_locked = true;
  EXPECT_EQ(rule(f.pixels), "slices are locked (View \u203a Lock Slices)");
  // The lock belongs to the session and outlasts the check, so it is cleared before the commands
  // and rules tested below.
  f.s.slices_locked = false;

  // The command may be given a layer other than the active one.
  EXPECT_EQ(run_error(f.s, "layer.newLayerBasedSlice",
                      fmt::format(R"({{"layer":{}}})", f.adjustment.value)),
            "Could not create a layer based slice because the layer is empty");
  EXPECT_EQ(run_error(f.s, "layer.newLayerBasedSlice", R"({"layer":987654})"),
            to_string(EngineError::no_such_layer(LayerId{987654})));
  EXPECT_TRUE(f.s.active_doc()->history.past().empty());

  f.made();
  EXPECT_EQ(rule(f.pixels), "the layer already has a layer-based slice");
  // With "Other" active the rule has nothing against the command, so the refusal has to come from
  // the command's own check of the layer it was given.
  f.s.active_doc()->select_only(f.other);
  EXPECT_EQ(
      run_error(f.s, "layer.newLayerBasedSlice", fmt::format(R"({{"layer":{}}})", f.pixels.value)),
      "invalid parameters for `layer.newLayerBasedSlice`: the layer already has a layer-based "
      "slice");
  // Once promoted, the slice no longer holds the layer.
  run(f.s, "slice.promote", R"({"slice":1})");
  f.s.active_doc()->select_only(f.pixels);
  // The promoted slice keeps id 1 and stays in the list, so the new one for the same layer gets 2.
  EXPECT_EQ(f.made(), parse(R"({"slice":2,"rect":[10,20,50,60]})"));

  // The rule has to answer with a reason when there is no active document, before it looks at any
  // layer.
  Session none;
  EXPECT_EQ(slice_cmds::has_layer_for_slice(none), "no document open");
}

}  // namespace
}  // namespace slice_new_cmds_test
}  // namespace corvanthel_engine
