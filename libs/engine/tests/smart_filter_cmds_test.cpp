// The smart-filter commands: their records, the rule that turns "index" into a place in the
// chain, each edit of the chain as one undo step with the layer rendered again, the door that
// appends a filter, and what happens when the contents cannot be read.
#include <gtest/gtest.h>

#include "corvanthel_engine/commands.hpp"
#include "layer/layer_menu_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "layer/smart_filter_params.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace smart_filter_cmds_test {
namespace {

using namespace testing;
namespace sc = smart_cmds;
using SmartContent = LayerContent::Smart;

// Leaves visibility, opacity and blend at their defaults, which the cases below count on: visible,
// opacity 1, Normal. The command is not checked here, so a chain can hold names that no filter
// answers to.
corvanthel_doc::SmartFilter chain_filter(std::string command, std::string_view params = "{}") {
  corvanthel_doc::SmartFilter f;
  f.command = std::move(command);
  f.params = parse(params);
  return f;
}

// A session whose one layer is a smart object of a 4 × 2 opaque block (0.8, 0.2, 0.6), carrying
// `filters`, its id in `id`.
Session with_smart(std::vector<corvanthel_doc::SmartFilter> filters, LayerId& id,
                   bool masked = false) {
  // Only the conversion uses this document. The session gets one of its own from `holding`, with
  // the same 4 × 2 size.
  const Document doc("Doc", 4, 2, ColorMode::Rgb, SampleType::U8);
  auto smart = sc::layer_to_smart(doc, pixel_layer("P", {0, 0, 4, 2}, {0.8f, 0.2f, 0.6f, 1}));
  EXPECT_TRUE(smart) << error_text(smart);
  auto& content = std::get<SmartContent>(smart->content.kind);
  // The filters go in after the conversion has made its cached pixels, and nothing here renders
  // them. A test that compares pixels therefore starts from an empty chain, so that cache and
  // chain agree.
  content.smart_filters = std::move(filters);
  if (masked) content.filter_mask = corvanthel_doc::LayerMask::reveal_all();
  // Read before the layer is moved into the session, because `*smart` is moved from afterwards.
  id = smart->id;
  Session s = holding(4, 2, {std::move(*smart)});
  return s;
}

// The reference points into the document that is current at the call, so tests ask again after a
// command instead of keeping an old one. `id` must name a smart object: a missing layer is
// dereferenced unchecked, and another kind of content makes `std::get` throw.
const SmartContent& smart_in(const Session& s, LayerId id) {
  return std::get<SmartContent>(current(s).layer(id)->content.kind);
}

// Position 0 of the result is the bottom filter, the same counting that "index" uses in the
// commands.
std::vector<std::string> commands_of(const SmartContent& smart) {
  std::vector<std::string> out;
  for (const auto& f : smart.smart_filters) out.push_back(f.command);
  return out;
}

// Three filters told apart by their commands: "a" at the bottom, "c" on top.
std::vector<corvanthel_doc::SmartFilter> three() {
  // "a" carries two parameters so that a merge can change one and be seen to keep the other. The
  // short names stand for no filter that can run. Rendering skips such filters, so edits of this
  // chain succeed without changing any pixels.
  return {chain_filter("a", R"({"radius":2,"mode":1})"), chain_filter("b"), chain_filter("c")};
}

// Rows and records are compared position by position, so a record that is added, removed or
// reordered needs the same change in `rows`.
TEST(SmartFilterCmds, RecordsAsTheTableGivesThem) {
  struct Row {
    std::string_view id, label, menu, grammar, label_of_undo;
  };
  const std::string_view menu = "Layer > Smart Filter";
  const std::vector<Row> rows = {
      {"layer.smartFilter.disableSmartFilters", "Disable Smart Filters", menu,
       R"({"layer":id?,"enabled":bool? (default: toggle)})", "Disable Smart Filters"},
      {"layer.smartFilter.deleteFilterMask", "Delete Filter Mask", menu, R"({"layer":id?})",
       "Delete Filter Mask"},
      {"layer.smartFilter.disableFilterMask", "Disable Filter Mask", menu,
       R"({"layer":id?,"enabled":bool? (default: toggle)})", "Disable Filter Mask"},
      {"layer.smartFilter.blendingOptions", "Blending Options\u2026", menu,
       R"({"layer":id?,"index":u32? (0 = bottom; default top),"blend":str?,"opacity":0..1?})",
       "Smart Filter Blending Options"},
      {"layer.smartFilter.clearSmartFilters", "Clear Smart Filters", menu, R"({"layer":id?})",
       "Clear Smart Filters"},
      {"layer.smartFilter.setVisible", "Show/Hide Smart Filter", "",
       R"({"layer":id?,"index":u32?,"visible":bool? (default: toggle)})",
       "Smart Filter Visibility"},
      {"layer.smartFilter.setParams", "Edit Smart Filter", "",
       "{\"layer\":id?,\"index\":u32?,\"params\":{\u2026} (merged)}", "Edit Smart Filter"},
      {"layer.smartFilter.delete", "Delete Smart Filter", "", R"({"layer":id?,"index":u32?})",
       "Delete Smart Filter"},
      {"layer.smartFilter.move", "Move Smart Filter", "", R"({"layer":id?,"index":u32?,"to":u32})",
       "Move Smart Filter"},
  };
  const auto specs = sc::filter_specs();
  // Stops the test here on a different count, since the loop below indexes `specs` by the
  // positions of `rows`.
  ASSERT_EQ(specs.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(specs[i].id, row.id);
    // Looking the id up among all commands shows that the record is registered and not just listed
    // in `filter_specs`.
    const CommandSpec* spec = commands::find(row.id);
    ASSERT_NE(spec, nullptr) << row.id;
    EXPECT_EQ(spec->label, row.label);
    // Joins the menu's parts into one string to compare with the row: "Layer" and "Smart Filter"
    // give "Layer > Smart Filter". A command that stands in no menu has no parts and gives "".
    std::string path;
    for (std::string_view m : spec->menu) path += (path.empty() ? "" : " > ") + std::string(m);
    EXPECT_EQ(path, row.menu) << row.id;
    EXPECT_EQ(spec->params, row.grammar) << row.id;
    EXPECT_TRUE(spec->mutating) << row.id;
    EXPECT_FALSE(spec->shortcut) << row.id;
    // Each is one undo step under its own label (the mask commands need a mask, the rest a
    // chain of filters).
    LayerId id;
    // A new session for each row, because some of these commands remove the mask or filters that a
    // later row needs.
    Session s = with_smart(three(), id, true);
    // Only these two commands have a parameter that must be given. The others run on "{}", where a
    // missing index means the top filter and a missing state means toggle.
    const std::string params = row.id == "layer.smartFilter.move"        ? R"({"to":0})"
                               : row.id == "layer.smartFilter.setParams" ? R"({"params":{}})"
                                                                         : "{}";
    const json::Value result = run_undoable(s, row.id, params);
    EXPECT_EQ(json::write_compact(result), "{\"layer\":" + std::to_string(id.value) + "}") << row.id;
    EXPECT_EQ(label(s), row.label_of_undo);
  }
}

TEST(SmartFilterCmds, TheIndexRule) {
  struct Case {
    std::string_view params;
    std::size_t count;
    std::string expected;  // the position, or the error
  };
  // The upper bound in the message is the number of filters and is itself excluded: with three
  // filters, 0..3 allows 0, 1 and 2.
  const std::string bad3 =
      "invalid parameters for `layer.smartFilter.delete`: `index` must be 0..3 (0 = bottom filter)";
  // Leaving "index" out gives the top filter, count - 1, and null in place of the whole parameters
  // counts as leaving it out. An "index" that is present but null is an error instead.
  // 18446744073709551615 is the largest 64-bit unsigned value and must be refused, not wrapped
  // round to a small or negative one. An empty chain is reported before the index is judged, so
  // even index 0 gets that message.
  const std::vector<Case> cases = {
      {"{}", 3, "2"},
      {"null", 3, "2"},
      {R"({"index":0})", 3, "0"},
      {R"({"index":2})", 3, "2"},
      {R"({"index":3})", 3, bad3},
      {R"({"index":null})", 3, bad3},
      {R"({"index":-1})", 3, bad3},
      {R"({"index":1.5})", 3, bad3},
      {R"({"index":"1"})", 3, bad3},
      {R"({"index":18446744073709551615})", 3, bad3},
      {R"({"index":0})", 0, "the smart object has no smart filters"},
      {"{}", 0, "the smart object has no smart filters"},
  };
  for (const Case& c : cases) {
    // One column serves both outcomes: a position is turned into text, a refusal gives its
    // message.
    auto at = sc::filter_index("layer.smartFilter.delete", parse(c.params), c.count);
    EXPECT_EQ(at ? std::to_string(*at) : error_text(at), c.expected) << c.params;
  }
}

TEST(SmartFilterCmds, EditsOfTheChain) {
  struct Case {
    std::string_view id, params;
    std::vector<std::string> commands;  // the chain's commands afterwards, bottom first
    std::vector<bool> visible;
  };
  // "to" is the place in the finished chain. With index 0 and to 2, "a" is taken out, which leaves
  // b, c, and goes back in at 2, which gives b, c, a. Without an index the top filter moves, so to
  // 0 gives c, a, b. Moving a filter to its own place is accepted and changes nothing. A "visible"
  // that is not a bool counts as missing, so "no" toggles the top filter from shown to hidden.
  const std::vector<Case> cases = {
      {"layer.smartFilter.setVisible", "{}", {"a", "b", "c"}, {true, true, false}},
      {"layer.smartFilter.setVisible", R"({"index":0})", {"a", "b", "c"}, {false, true, true}},
      {"layer.smartFilter.setVisible", R"({"index":1,"visible":true})", {"a", "b", "c"},
       {true, true, true}},
      {"layer.smartFilter.setVisible", R"({"visible":"no"})", {"a", "b", "c"},
       {true, true, false}},
      {"layer.smartFilter.delete", "{}", {"a", "b"}, {true, true}},
      {"layer.smartFilter.delete", R"({"index":0})", {"b", "c"}, {true, true}},
      {"layer.smartFilter.move", R"({"index":0,"to":2})", {"b", "c", "a"}, {true, true, true}},
      {"layer.smartFilter.move", R"({"to":0})", {"c", "a", "b"}, {true, true, true}},
      {"layer.smartFilter.move", R"({"index":1,"to":1})", {"a", "b", "c"}, {true, true, true}},
  };
  for (const Case& c : cases) {
    LayerId id;
    Session s = with_smart(three(), id);
    run_undoable(s, c.id, c.params);
    const SmartContent& smart = smart_in(s, id);
    EXPECT_EQ(commands_of(smart), c.commands) << c.id << " " << c.params;
    std::vector<bool> visible;
    for (const auto& f : smart.smart_filters) visible.push_back(f.visible);
    EXPECT_EQ(visible, c.visible) << c.id << " " << c.params;
  }
}

TEST(SmartFilterCmds, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    std::string_view id, params, expected;
  };
  // For a move, a "to" that is missing, negative or equal to the count gives one and the same
  // message. A blend name that is not known is refused before the layer is looked up, which the
  // case with both "sideways" and layer 999 shows: its message is about the blend, not the layer.
  const std::vector<Case> cases = {
      {"layer.smartFilter.setVisible", R"({"index":3})",
       "invalid parameters for `layer.smartFilter.setVisible`: `index` must be 0..3 (0 = bottom "
       "filter)"},
      {"layer.smartFilter.blendingOptions", R"({"index":null})",
       "invalid parameters for `layer.smartFilter.blendingOptions`: `index` must be 0..3 (0 = "
       "bottom filter)"},
      {"layer.smartFilter.move", R"({"index":0,"to":3})",
       "invalid parameters for `layer.smartFilter.move`: `to` must be 0..3"},
      {"layer.smartFilter.move", R"({"index":0})",
       "invalid parameters for `layer.smartFilter.move`: `to` must be 0..3"},
      {"layer.smartFilter.move", R"({"to":-1})",
       "invalid parameters for `layer.smartFilter.move`: `to` must be 0..3"},
      // The index is looked at before "to".
      {"layer.smartFilter.move", R"({"index":7,"to":9})",
       "invalid parameters for `layer.smartFilter.move`: `index` must be 0..3 (0 = bottom "
       "filter)"},
      {"layer.smartFilter.setParams", R"({"index":0})",
       "invalid parameters for `layer.smartFilter.setParams`: pass `params` (merged into the "
       "filter's parameters)"},
      // Missing "params" is refused before the layer is looked for.
      {"layer.smartFilter.setParams", R"({"layer":999})",
       "invalid parameters for `layer.smartFilter.setParams`: pass `params` (merged into the "
       "filter's parameters)"},
      {"layer.smartFilter.setParams", R"({"layer":999,"params":{}})", "no such layer LayerId(999)"},
      {"layer.smartFilter.blendingOptions", R"({"blend":"pass through"})",
       "invalid parameters for `layer.smartFilter.blendingOptions`: unknown blend mode `pass "
       "through`"},
      {"layer.smartFilter.blendingOptions", R"({"blend":"sideways","layer":999})",
       "invalid parameters for `layer.smartFilter.blendingOptions`: unknown blend mode "
       "`sideways`"},
      {"layer.smartFilter.clearSmartFilters", R"({"layer":999})", "no such layer LayerId(999)"},
  };
  for (const Case& c : cases) {
    LayerId id;
    Session s = with_smart(three(), id);
    // Taken before the run and compared after it, so a command that changed the document first and
    // refused afterwards would fail here.
    const auto before = s.active_doc()->doc;
    EXPECT_EQ(run_error(s, c.id, c.params), c.expected) << c.id << " " << c.params;
    EXPECT_EQ(s.active_doc()->doc, before) << c.id;
  }
  // A layer that is not a smart object.
  LayerId id;
  Session s = with_smart(three(), id);
  // Works on a copy of the document, which joins the session as a second document with a pixel
  // layer above the smart object.
  Document doc = current(s);
  Layer plain = pixel_layer("Plain", {0, 0, 1, 1}, {1, 1, 1, 1});
  const LayerId plain_id = plain.id;
  doc.layers.push_back(std::move(plain));
  s.add_document(std::move(doc), std::nullopt);
  // The smart object is made the active layer, so the refusal below can only come from the pixel
  // layer named in the parameters, although its text speaks of the active layer.
  s.active_doc()->select_only(id);
  // Dispatch judges the layer that "layer" names by the record's rule; the door refuses it too.
  EXPECT_EQ(run_error(s, "layer.smartFilter.delete",
                      "{\"layer\":" + std::to_string(plain_id.value) + "}"),
            "command `layer.smartFilter.delete` is not available right now: the active layer is a "
            "Pixel layer, not a smart object");
  // Called directly there is no dispatch in front, so the message is the function's own, without
  // the prefix that names a command.
  EXPECT_EQ(error_text(sc::add_smart_filter(s, plain_id, "filter.stylize.solarize", parse("{}"))),
            "the layer is not a smart object");
}

TEST(SmartFilterCmds, ParamsMergeAndBlendingReadsOnlyWhatIsGiven) {
  {
    LayerId id;
    Session s = with_smart(three(), id);
    // Merging replaces the keys that are given and keeps the others: radius goes from 2 to 4, mode
    // stays 1.
    run_undoable(s, "layer.smartFilter.setParams", R"({"index":0,"params":{"radius":4}})");
    EXPECT_EQ(smart_in(s, id).smart_filters[0].params, parse(R"({"radius":4,"mode":1})"));
    // A value that is not an object has no keys to merge and takes the place of the parameters as
    // a whole.
    run_undoable(s, "layer.smartFilter.setParams", R"({"index":0,"params":5})");
    EXPECT_EQ(json::write_compact(smart_in(s, id).smart_filters[0].params), "5");
    // An object merged over the 5 leaves nothing of it behind. The merge is also one level deep:
    // the next run replaces the whole value of "a", so "b" is gone and {"c":2} is left, not both.
    run_undoable(s, "layer.smartFilter.setParams", R"({"index":0,"params":{"a":{"b":1}}})");
    run_undoable(s, "layer.smartFilter.setParams", R"({"index":0,"params":{"a":{"c":2}}})");
    EXPECT_EQ(json::write_compact(smart_in(s, id).smart_filters[0].params), R"({"a":{"c":2}})");
  }
  struct Case {
    std::string_view params;
    float opacity;
    corvanthel_color::blend::BlendMode blend;
  };
  using corvanthel_color::blend::BlendMode;
  // An opacity above 1 is read as a percentage, so 75 gives 0.75, while 1 means full opacity and
  // not one percent. The result is held to 0..1: -3 ends at 0 and 250 at 1. Blend names are
  // matched whatever their capitals. Values of the wrong type, such as "half" or 7, are passed
  // over and leave the setting as it was, unlike an unknown name, which is refused.
  const std::vector<Case> cases = {
      {R"({"opacity":75})", 0.75f, BlendMode::Normal},
      {R"({"opacity":1})", 1.0f, BlendMode::Normal},
      {R"({"opacity":0.5})", 0.5f, BlendMode::Normal},
      {R"({"opacity":-3})", 0.0f, BlendMode::Normal},
      {R"({"opacity":250})", 1.0f, BlendMode::Normal},
      {R"({"blend":"linear-dodge-add"})", 1.0f, BlendMode::LinearDodge},
      {R"({"blend":"Multiply","opacity":"half"})", 1.0f, BlendMode::Multiply},
      {R"({"blend":7})", 1.0f, BlendMode::Normal},
  };
  for (const Case& c : cases) {
    LayerId id;
    Session s = with_smart(three(), id);
    run_undoable(s, "layer.smartFilter.blendingOptions", c.params);
    // The parameters name no index, so the edit goes to the top of the three filters, position 2.
    const auto& top = smart_in(s, id).smart_filters[2];
    EXPECT_FLOAT_EQ(top.opacity, c.opacity) << c.params;
    EXPECT_EQ(top.blend, c.blend) << c.params;
  }
}

TEST(SmartFilterCmds, TogglesAndClearing) {
  LayerId id;
  Session s = with_smart(three(), id);
  // Without parameters each run turns the state over, so this one switches the filters off and the
  // next switches them on again.
  run_undoable(s, "layer.smartFilter.disableSmartFilters");
  EXPECT_FALSE(smart_in(s, id).filters_enabled);
  run_undoable(s, "layer.smartFilter.disableSmartFilters");
  EXPECT_TRUE(smart_in(s, id).filters_enabled);
  // "enabled" is the state to take, whatever the command's name.
  run_undoable(s, "layer.smartFilter.disableSmartFilters", R"({"enabled":true})");
  EXPECT_TRUE(smart_in(s, id).filters_enabled);

  // Without a mask the mask commands are not enabled; a run by id changes nothing yet records
  // a step.
  EXPECT_EQ(s.disabled_reason_with("layer.smartFilter.deleteFilterMask", parse("{}")).value_or(""),
            "the smart object has no filter mask");

  // A selection of the left half of the 4 × 2 canvas, one channel without alpha. The mask's
  // surface is later compared with it as a whole, so format and pixels both have to match.
  corvanthel_raster::Surface selection(corvanthel_color::PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  selection.fill_rect({0, 0, 2, 2}, std::vector<float>{1.0f});
  Document doc = current(s);
  doc.selection = selection;
  // This overload edits a plain document and takes the selection as a pointer, null for none. The
  // chain has no mask yet, so the selection becomes one: enabled, linked, at full density and
  // without feather.
  ASSERT_TRUE(sc::add_smart_filter(doc, id, chain_filter("filter.stylize.solarize"), &*doc.selection));
  const auto& added = std::get<SmartContent>(doc.layer(id)->content.kind);
  ASSERT_TRUE(added.filter_mask);
  EXPECT_EQ(added.filter_mask->surface, selection);
  EXPECT_TRUE(added.filter_mask->enabled && added.filter_mask->linked);
  EXPECT_EQ(added.filter_mask->density, 1.0f);
  EXPECT_EQ(added.filter_mask->feather, 0.0f);
  // A second filter with another selection keeps the first mask.
  corvanthel_raster::Surface other = selection;
  // Together with the copied left half this covers the whole canvas, so it differs from
  // `selection` and a replaced mask would be noticed.
  other.fill_rect({2, 0, 4, 2}, std::vector<float>{1.0f});
  ASSERT_TRUE(sc::add_smart_filter(doc, id, chain_filter("filter.stylize.findEdges"), &other));
  EXPECT_EQ(std::get<SmartContent>(doc.layer(id)->content.kind).filter_mask->surface, selection);
  s.add_document(std::move(doc), std::nullopt);
  s.active_doc()->select_only(id);

  // The mask starts enabled, so the toggle switches it off. The next run gives the state outright.
  run_undoable(s, "layer.smartFilter.disableFilterMask");
  EXPECT_FALSE(smart_in(s, id).filter_mask->enabled);
  run_undoable(s, "layer.smartFilter.disableFilterMask", R"({"enabled":true})");
  EXPECT_TRUE(smart_in(s, id).filter_mask->enabled);
  // Clearing takes the mask away with the filters. Afterwards the commands for the mask and those
  // for the chain are both disabled, each with a reason of its own.
  run_undoable(s, "layer.smartFilter.clearSmartFilters");
  EXPECT_TRUE(smart_in(s, id).smart_filters.empty());
  EXPECT_FALSE(smart_in(s, id).filter_mask);
  EXPECT_EQ(s.disabled_reason_with("layer.smartFilter.deleteFilterMask", parse("{}")).value_or(""),
            "the smart object has no filter mask");
  EXPECT_EQ(s.disabled_reason_with("layer.smartFilter.delete", parse("{}")).value_or(""),
            "the smart object has no smart filters");
}

TEST(SmartFilterCmds, EachEditRendersTheLayerAgain) {
  LayerId id;
  // With no filters in the chain, the pixels cached by the conversion are the plain ones the later
  // steps are compared with.
  Session s = with_smart({}, id);
  const corvanthel_geom::Rect area{0, 0, 4, 2};
  // Looks the layer up at each call, so it reads the pixels of the current document after an edit
  // or an undo.
  const auto pixels = [&] {
    return layer_menu_cmds::read_rgba(*smart_in(s, id).cache, area);
  };
  const auto plain = pixels();
  // Through the door, as the filter commands call it: one step under the filter's label.
  auto added = sc::add_smart_filter(s, id, "filter.stylize.solarize", parse("{}"));
  ASSERT_TRUE(added) << error_text(added);
  EXPECT_EQ(smart_in(s, id).smart_filters.size(), 1u);
  const auto solarized = pixels();
  EXPECT_NE(solarized, plain);
  // Solarize turns a value above one half into 1 minus it: red 0.8 becomes 0.2. The document holds
  // 8-bit samples, so the result may be off by one step of 1/255.
  EXPECT_NEAR(solarized[0][0], 0.2f, 1.0f / 255);
  run_undoable(s, "layer.smartFilter.setVisible");
  EXPECT_EQ(pixels(), plain);
  run_undoable(s, "layer.smartFilter.setVisible");
  EXPECT_EQ(pixels(), solarized);
  run_undoable(s, "layer.smartFilter.blendingOptions", R"({"opacity":50})");
  // 50 is read as 0.5, and half of 0.8 plus half of 0.2 is 0.5. That is 127.5 in 8 bits, which no
  // sample can hold, hence the wider tolerance.
  EXPECT_NEAR(pixels()[0][0], 0.5f, 1.5f / 255);
  run_undoable(s, "layer.smartFilter.clearSmartFilters");
  // Exactly the first pixels, which only works because each render starts from the contents and
  // not from pixels that were filtered before.
  EXPECT_EQ(pixels(), plain);
  EXPECT_TRUE(s.undo());
  EXPECT_EQ(smart_in(s, id).smart_filters.size(), 1u);
}

// A filter command on a smart object filters no pixels of it: the filter joins the top of the
// chain with its parameters as given but "__kind", at Normal, opacity 1 and visible, as one undo
// step labelled with the filter, and the layer shows its source filtered.
TEST(SmartFilterCmds, AFilterCommandOnASmartObjectAddsASmartFilter) {
  LayerId id;
  Session s = with_smart({}, id);
  const corvanthel_geom::Rect area{0, 0, 4, 2};
  const json::Value result =
      run_undoable(s, "filter.stylize.solarize", R"({"__kind":"filter.stylize.solarize"})");
  EXPECT_EQ(result.find("layer")->as_uint(), id.value);
  EXPECT_EQ(label(s), "Solarize");
  const SmartContent& smart = smart_in(s, id);
  ASSERT_EQ(smart.smart_filters.size(), 1u);
  // What is not set here keeps its default, so the comparison also fails if the command stores
  // another opacity, blend or visibility.
  corvanthel_doc::SmartFilter expected;
  expected.command = "filter.stylize.solarize";
  expected.params = parse("{}");
  EXPECT_EQ(smart.smart_filters[0], expected);

  // The same filter on a pixel layer of the same block.
  Session plain = holding(4, 2, {pixel_layer("P", area, {0.8f, 0.2f, 0.6f, 1})});
  const LayerId pixel_id = current(plain).layers.back().id;
  run(plain, "filter.stylize.solarize", "{}");
  const Surface* filtered = current(plain).layer(pixel_id)->content.as_raster();
  ASSERT_NE(filtered, nullptr);
  EXPECT_EQ(layer_menu_cmds::read_rgba(*smart.cache, area),
            layer_menu_cmds::read_rgba(*filtered, area));
}

// A Gaussian Blur run on a smart object stays live: hiding it, changing its radius, moving it
// above a second filter and clearing the chain each show what running the same filters in the
// same order on a pixel layer of the same block gives, and each is one undo step.
TEST(SmartFilterCmds, AGaussianBlurStaysLiveThroughEachEditOfTheChain) {
  // The block leaves a margin of 3 pixels at its sides and 2 above and below. Comparing the whole
  // canvas includes what the blur spreads past the block's edges.
  const corvanthel_geom::Rect canvas{0, 0, 12, 8};
  // Two reds side by side, so that Solarize before and after the blur differ.
  Layer block = pixel_layer("P", {3, 2, 9, 6}, {0.9f, 0.3f, 0.1f, 1});
  // With one colour, both orders would give the same red inside the block. Where 0.9 and 0.2 mix
  // equally, blurring first gives 0.55, which Solarize turns into 0.45. Solarize first gives 0.1
  // and 0.2, which blur to 0.15.
  block.content.as_raster()->fill_rect({6, 2, 9, 6}, std::vector<float>{0.2f, 0.3f, 0.1f, 1});
  const Document doc("Doc", 12, 8, ColorMode::Rgb, SampleType::U8);
  auto made = sc::layer_to_smart(doc, block);
  ASSERT_TRUE(made) << error_text(made);
  const LayerId id = made->id;
  Session s = holding(12, 8, {std::move(*made)});
  const auto shown = [&] { return layer_menu_cmds::read_rgba(*smart_in(s, id).cache, canvas); };
  // The block on a pixel layer with the filters run on it directly, bottom one first.
  const auto filtered = [&](const std::vector<std::pair<std::string, std::string>>& filters) {
    Layer copy = block;
    // `block` is copied on each call, so the copy gets ids of its own. Its id has to be read after
    // this, since the one from before no longer names the layer in the session.
    copy.reassign_ids();
    const LayerId pixel_id = copy.id;
    Session plain = holding(12, 8, {std::move(copy)});
    // Each run changes the layer's pixels for good and the next one works on the result, just as a
    // chain is applied from the bottom up.
    for (const auto& [command, params] : filters) run(plain, command, params);
    return layer_menu_cmds::read_rgba(*current(plain).layer(pixel_id)->content.as_raster(), canvas);
  };
  const auto unfiltered = shown();
  // Each edit is one step under its label, and undoing it shows the pixels from before.
  const auto step = [&](std::string_view command, std::string_view params, std::string_view undo) {
    const auto before = shown();
    // Counting the past states catches an edit that records no step, or two where one is expected.
    const std::size_t states = s.active_doc()->history.past().size();
    run_undoable(s, command, params);
    EXPECT_EQ(s.active_doc()->history.past().size(), states + 1) << command;
    EXPECT_EQ(label(s), undo) << command;
    const auto after = shown();
    EXPECT_TRUE(s.undo());
    EXPECT_EQ(shown(), before) << command;
    // Ends with the edit in force again, so the calls below build on each other and their order
    // matters.
    EXPECT_TRUE(s.redo());
    EXPECT_EQ(shown(), after) << command;
  };
  const std::pair<std::string, std::string> blur2{"filter.blur.gaussianBlur", R"({"radius":2})"},
      blur4{"filter.blur.gaussianBlur", R"({"radius":4})"},
      solarize{"filter.stylize.solarize", "{}"};

  step(blur2.first, blur2.second, "Gaussian Blur");
  ASSERT_EQ(commands_of(smart_in(s, id)), (std::vector<std::string>{blur2.first}));
  // Without this, a blur that changed nothing in either session would pass the comparison that
  // follows.
  EXPECT_NE(shown(), unfiltered);
  EXPECT_EQ(shown(), filtered({blur2}));

  step("layer.smartFilter.setVisible", R"({"visible":false})", "Smart Filter Visibility");
  EXPECT_EQ(shown(), unfiltered);
  step("layer.smartFilter.setVisible", R"({"visible":true})", "Smart Filter Visibility");
  EXPECT_EQ(shown(), filtered({blur2}));

  step("layer.smartFilter.setParams", R"({"params":{"radius":4}})", "Edit Smart Filter");
  // The radius was the only parameter, so merging 4 over 2 leaves one key, and the chain still
  // holds one filter.
  EXPECT_EQ(smart_in(s, id).smart_filters[0].params, parse(R"({"radius":4})"));
  EXPECT_NE(shown(), filtered({blur2}));
  EXPECT_EQ(shown(), filtered({blur4}));

  // A second filter goes on top; moving the blur above it leaves Solarize under the blur.
  step(solarize.first, solarize.second, "Solarize");
  EXPECT_EQ(shown(), filtered({blur4, solarize}));
  step("layer.smartFilter.move", R"({"index":0,"to":1})", "Move Smart Filter");
  EXPECT_EQ(commands_of(smart_in(s, id)), (std::vector<std::string>{solarize.first, blur4.first}));
  // Shows that the two orders really differ on this block. Otherwise a move that reordered the
  // chain without rendering again could go unnoticed.
  EXPECT_NE(shown(), filtered({blur4, solarize}));
  EXPECT_EQ(shown(), filtered({solarize, blur4}));

  step("layer.smartFilter.clearSmartFilters", "{}", "Clear Smart Filters");
  EXPECT_TRUE(smart_in(s, id).smart_filters.empty());
  EXPECT_EQ(shown(), unfiltered);
}

TEST(SmartFilterCmds, ContentsThatCannotBeReadRefuseEditsButTakeNewFilters) {
  LayerId id;
  Session s = with_smart(three(), id);
  Document doc = current(s);
  // Changes a copy of the document: the source now points to a file that is not there, while the
  // cached pixels and the three filters stay.
  auto& smart = std::get<SmartContent>(doc.layer_mut(id)->content.kind);
  smart.source.kind = corvanthel_doc::SmartSource::Linked{"/nonexistent/folder/contents.png"};
  const corvanthel_raster::Surface kept = *smart.cache;
  // Passed as a copy, not moved, because `doc` and the reference `smart` into it are used again at
  // the end of the test.
  s.add_document(doc, std::nullopt);
  s.active_doc()->select_only(id);
  const std::string unavailable =
      "the smart object's contents are unavailable (missing linked file?), so it can't be "
      "re-rendered";
  // These edits change what the existing chain shows, so they need the contents to render from.
  // Without them even deleting or hiding a filter is refused, and the document must be left as it
  // was.
  for (const std::string_view id_of : {"layer.smartFilter.disableSmartFilters",
                                       "layer.smartFilter.setVisible", "layer.smartFilter.delete",
                                       "layer.smartFilter.clearSmartFilters"}) {
    const auto before = s.active_doc()->doc;
    EXPECT_EQ(run_error(s, id_of, "{}"), unavailable) << id_of;
    EXPECT_EQ(s.active_doc()->doc, before);
  }
  // Appending runs the filter on the pixels the layer shows, and keeps it in the chain.
  auto added = sc::add_smart_filter(s, id, "filter.stylize.solarize", parse("{}"));
  ASSERT_TRUE(added) << error_text(added);
  EXPECT_EQ(commands_of(smart_in(s, id)),
            (std::vector<std::string>{"a", "b", "c", "filter.stylize.solarize"}));
  // The cached block had red 0.8, so the new filter alone gives 0.2. The three filters below it
  // are not run again.
  EXPECT_NEAR(layer_menu_cmds::read_rgba(*smart_in(s, id).cache, {0, 0, 1, 1})[0][0], 0.2f,
              1.0f / 255);
  // A new filter has to run before it is accepted, so an unknown command is an error here, whereas
  // rendering passes over one that is already in a chain.
  EXPECT_EQ(error_text(sc::add_smart_filter(s, id, "filter.not.built", parse("{}"))),
            "unknown filter filter.not.built");
  // Without rendered pixels there is nothing to filter.
  smart.cache.reset();
  // Uses the local document, whose cache was just reset. The session keeps its own copy with the
  // pixels still in it.
  EXPECT_EQ(error_text(sc::add_smart_filter(doc, id, chain_filter("filter.stylize.solarize"),
                                            nullptr)),
            "smart object has no pixels");
  EXPECT_EQ(error_text(sc::add_smart_filter(doc, LayerId{999}, chain_filter("x"), nullptr)),
            "no such layer LayerId(999)");
  (void)kept;
}

TEST(SmartFilterCmds, AFilterReadFromAPsdFileIsNotEdited) {
  LayerId id;
  // The filter is marked by its command alone, which is enough for an edit of its parameters to be
  // refused.
  Session s = with_smart({chain_filter(std::string(sc::kUnsupportedFilter))}, id);
  EXPECT_EQ(run_error(s, "layer.smartFilter.setParams", R"({"params":{"x":1}})"),
            "invalid parameters for `layer.smartFilter.setParams`: this Duruzuvaz filter isn't "
            "implemented in Ondrel: it is kept as is (it can be hidden, moved or deleted)");
  // Hiding and deleting do not need the filter to run, and the contents can still be read here, so
  // both go through as ordinary steps.
  run_undoable(s, "layer.smartFilter.setVisible");
  run_undoable(s, "layer.smartFilter.delete");
  EXPECT_TRUE(smart_in(s, id).smart_filters.empty());
}

}  // namespace
}  // namespace smart_filter_cmds_test
}  // namespace corvanthel_engine
