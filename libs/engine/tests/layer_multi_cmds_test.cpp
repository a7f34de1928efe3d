// Commands on the selected layers: targets, links, bounds and the layer selection; selecting;
// moving, deleting, duplicating and showing; grouping, merging and reversing; linking, locking
// and renaming; aligning and distributing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "layer/layer_multi_cmds.hpp"

namespace corvanthel_engine {
namespace layer_multi_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::LayerList;
namespace multi = layer_multi_cmds;

// The reference belongs to the document current at the time of the call. Tests that need the state
// before an edit copy it into a `Document` of their own.
const Document& layer_multi_doc(const Session& s) { return *s.active_doc()->doc; }
// Finds layers inside groups too. The result is dereferenced unchecked, so the id has to exist in
// the current document.
const Layer& multi_layer(const Session& s, LayerId id) { return *layer_multi_doc(s).layer(id); }
std::string multi_last_label(const Session& s) { return s.active_doc()->history.current_label(); }

// A transparent 64 × 64 RGB document holding `layers` at the top level.
Document canvas(std::vector<Layer> layers, std::uint32_t w = 64, std::uint32_t h = 64) {
  // The first layer given ends up lowest and the last one on top.
  Document d("Doc", w, h, ColorMode::Rgb, SampleType::U8);
  for (Layer& l : layers) d.layers.push_back(std::move(l));
  return d;
}

// Groups are set to pass-through, which the damage test below depends on. `expanded` is a
// parameter because the selection tests want a collapsed group.
Layer group(std::string name, std::vector<Layer> children, bool expanded = true) {
  Layer g(std::move(name), LayerContent::group(LayerList(std::move(children))));
  g.content.as_group()->expanded = expanded;
  g.blend = corvanthel_color::blend::BlendMode::PassThrough;
  return g;
}

// An empty `r` gives a layer without content, enough for tests that look at order and names alone.
Layer red(std::string name, const Rect& r) { return pixel_layer(std::move(name), r, {1, 0, 0, 1}); }

// The id of the first layer named `name`.
LayerId named(const Session& s, std::string_view name) {
  for (const auto& e : layer_multi_doc(s).walk())
    if (e.layer->name == name) return e.layer->id;
  // ADD_FAILURE records the failure but does not leave the function, so a value still has to be
  // returned.
  ADD_FAILURE() << "no layer " << name;
  return LayerId{0};
}

// Inserts the number behind each id into a JSON template. The template arrives as a parameter and
// not as a constant, so fmt needs `runtime` to accept it, and literal braces in it must be
// doubled.
std::string p(std::string_view fmt_text, auto... ids) { return fmt::format(fmt::runtime(fmt_text), ids.value...); }

// Sets the selection straight on the document state, not through `layer.select`, so tests of other
// commands do not depend on that one.
void select(Session& s, const std::vector<std::string_view>& names, std::string_view active) {
  std::vector<LayerId> ids;
  for (auto n : names) ids.push_back(named(s, n));
  s.active_doc()->set_layer_selection(named(s, active), ids);
}

// The names of the selected layers in tree order, then "|" and the active layer's name.
std::string selection(const Session& s) {
  std::string out;
  for (LayerId id : s.active_doc()->selected_layer_ids())
    out += (out.empty() ? "" : ",") + multi_layer(s, id).name;
  // A "-" stands for no active layer, so an empty selection reads "|-". With A and C selected and
  // A active the text is "A,C|A".
  const auto& a = s.active_doc()->active_layer();
  return out + "|" + (a ? multi_layer(s, *a).name : std::string("-"));
}

// The tree as text: each layer in tree order with its depth, name, pixel bounds, link group and
// locks, so that a failed comparison shows what moved.
std::string tree(const Document& d) {
  std::string out;
  // The depth becomes leading dots: "G .c" is a group G with c directly inside it, and two dots
  // mean two groups deep.
  for (const auto& e : d.walk()) {
    const Layer& l = *e.layer;
    out += std::string(e.depth, '.') + l.name;
    // A group does have bounds, those of its children, but they are left out because the children
    // print their own. A layer without content prints no brackets.
    if (auto b = multi::layer_bounds(l); b && !l.is_group())
      out += fmt::format("[{},{},{},{}]", b->x0, b->y0, b->x1, b->y1);
    // The marks come in a fixed order: ~ with the link group, #p for a position lock, #a for a
    // full lock, then hidden and mask.
    if (l.link_group) out += fmt::format("~{}", *l.link_group);
    if (l.locks.position) out += "#p";
    if (l.locks.all) out += "#a";
    if (!l.visible) out += "(hidden)";
    if (l.mask) out += "(mask)";
    // Each entry ends with a space, the last one included, which is why the expected texts below
    // end with one.
    out += " ";
  }
  return out;
}

// Serves as the message of a failed comparison, to tell the unnamed table rows apart.
std::string ids_text(const std::vector<LayerId>& ids) {
  std::string out;
  for (LayerId id : ids) out += (out.empty() ? "" : ",") + std::to_string(id.value);
  return out;
}

// ---- helpers ----

TEST(LayerTargetsTest, TopLevelLinksAndMoves) {
  Document d = canvas({red("A", {0, 0, 2, 2}), group("G", {red("c1", {}), red("c2", {1, 1, 2, 2})}),
                       red("B", {4, 4, 6, 6})});
  // The ids are read before the edits further down; changing a layer's link group leaves its id
  // alone.
  const LayerId a = d.layers[0].id, g = d.layers[1].id, b = d.layers[2].id;
  const LayerId c1 = d.layers[1].children()->at(0).id, c2 = d.layers[1].children()->at(1).id;
  const LayerId foreign{999999999};
  const struct {
    std::vector<LayerId> in, out;
  } tops[] = {
      {{c1, g}, {g}},                      // a group with one of its children: the group alone
      {{c2, c1}, {c1, c2}},                // two children of an unselected group: both, tree order
      {{b, a, foreign, b, c2}, {a, c2, b}},  // repeats and foreign ids fall away
      {{}, {}},
  };
  for (const auto& c : tops) EXPECT_EQ(multi::top_level(d, c.in), c.out) << ids_text(c.in);

  // A and B are linked as group 7. The child c2 gets group 3 with no partner.
  d.layers.mut(0).link_group = 7;
  d.layers.mut(2).link_group = 7;
  d.layers.mut(1).children()->mut(1).link_group = 3;
  // The group numbers come back ascending and without repeats, whatever the order of the listed
  // layers: b comes first with 7, yet 3 leads. The foreign id is ignored.
  EXPECT_EQ(multi::link_groups(d, {b, c2, a, foreign}), (std::vector<std::uint64_t>{3, 7}));
  // The listed layer first, its partners after it in tree order; a listed partner is not repeated.
  EXPECT_EQ(multi::with_links(d, {b}), (std::vector<LayerId>{b, a}));
  // Nothing is left to add here, since both partners are listed. Repeats in the input are kept, so
  // removing them is up to the caller.
  EXPECT_EQ(multi::with_links(d, {b, a, b}), (std::vector<LayerId>{b, a, b}));
  // A layer without a link group stands for itself alone.
  EXPECT_EQ(multi::with_links(d, {c1}), (std::vector<LayerId>{c1}));
  // A moved group takes its linked child along only once.
  EXPECT_EQ(multi::move_targets(d, {g, b}), (std::vector<LayerId>{a, g, b}));
  // Layer a appears twice and its first move counts. The move of c1 is dropped because its group g
  // moves as well and would shift the child a second time.
  const std::vector<multi::Move> moves = {{a, 1, 0}, {c1, 5, 5}, {a, 2, 0}, {g, 0, 3}};
  EXPECT_EQ(multi::dedup_moves(d, moves), (std::vector<multi::Move>{{a, 1, 0}, {g, 0, 3}}));
}

TEST(LayerTargetsTest, BoundsAndDamage) {
  using corvanthel_doc::adjust::Adjustment;
  Layer adjustment("Invert", LayerContent{Adjustment{Adjustment::Invert{}}});
  Document d = canvas({red("empty", {}), std::move(adjustment), group("none", {}),
                       group("G", {red("e", {}), red("p", {3, 4, 9, 7})})});
  // Three ways to have no bounds: a pixel layer without content, an adjustment layer and a group
  // without children.
  EXPECT_EQ(multi::layer_bounds(d.layers[0]), std::nullopt);
  EXPECT_EQ(multi::layer_bounds(d.layers[1]), std::nullopt);
  EXPECT_EQ(multi::layer_bounds(d.layers[2]), std::nullopt);
  // The empty child adds nothing, so the group's bounds are those of p.
  EXPECT_EQ(multi::layer_bounds(d.layers[3]), (Rect{3, 4, 9, 7}));
  // Layers without bounds drop out of the result. The others are paired with theirs.
  EXPECT_EQ(multi::bounded_selection(d, {d.layers[3].id, d.layers[0].id}),
            (std::vector<multi::Bounded>{{d.layers[3].id, {3, 4, 9, 7}}}));

  // A pass-through group holding an unclipped adjustment layer may change anything below it.
  Document e = canvas({red("A", {0, 0, 4, 4}), group("G", {red("p", {8, 8, 10, 10}), Layer("Invert", LayerContent{Adjustment{Adjustment::Invert{}}})})});
  // No rectangle can be given for the group as a whole or, on the next line, for the adjustment
  // inside it: the effect reaches the layers below through the pass-through group.
  EXPECT_EQ(multi::layers_damage(e, e, {e.layers[1].id}), std::nullopt);
  EXPECT_EQ(multi::layers_damage(e, e, {e.layers[1].children()->at(1).id}), std::nullopt);
  // Without the adjustment layer the damage is the union of 0 to 4 and 8 to 10 in both directions.
  EXPECT_EQ(multi::layers_damage(e, e, {e.layers[0].id, e.layers[1].children()->at(0).id}),
            (Rect{0, 0, 10, 10}));
  // Once clipped, the adjustment acts on the layer p beneath it alone, so the damage shrinks to
  // the bounds of p.
  e.layers.mut(1).children()->mut(1).clipped = true;
  EXPECT_EQ(multi::layers_damage(e, e, {e.layers[1].id}), (Rect{8, 8, 10, 10}));
  EXPECT_EQ(multi::layers_damage(e, e, {LayerId{999999999}}), std::nullopt);
}

TEST(LayerSelectionTest, SetSelectionCountsARevisionWithoutDirtying) {
  Session s;
  s.add_document(canvas({red("A", {}), red("B", {}), red("C", {})}), std::nullopt);
  // This reference stays usable while the selection changes, so the revision and the dirty flag
  // can be compared before and after.
  DocState& d = *s.active_doc();
  ASSERT_FALSE(d.dirty());
  const std::uint64_t rev = d.revision;
  // An id that names no layer changes nothing.
  const auto refused =
      multi::set_selection(s, {named(s, "A"), LayerId{999999999}}, std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(to_string(refused.error()), "no such layer LayerId(999999999)");
  // An unknown active layer is refused just like an unknown member of the selection, even when the
  // listed layers exist.
  EXPECT_EQ(multi::set_selection(s, {named(s, "A")}, LayerId{999999998}, std::nullopt).error(),
            EngineError::no_such_layer(LayerId{999999998}));
  // The selection is still the one made on opening: the top layer, selected and active.
  EXPECT_EQ(selection(s), "C|C");
  EXPECT_EQ(d.revision, rev);
  // Without an active layer the last id becomes active; the document stays unchanged.
  ASSERT_TRUE(multi::set_selection(s, {named(s, "C"), named(s, "A")}, std::nullopt, std::nullopt));
  EXPECT_EQ(selection(s), "A,C|A");
  // With no anchor given, it follows the layer that became active.
  EXPECT_EQ(d.anchor_layer(), named(s, "A"));
  // One call counts one revision, and the two refused calls above counted none.
  EXPECT_EQ(d.revision, rev + 1);
  EXPECT_FALSE(d.dirty());
  // No area is marked for repainting, because the picture did not change.
  EXPECT_EQ(d.dirty_rect, Rect{});
  // The given active layer joins the selection.
  ASSERT_TRUE(multi::set_selection(s, {named(s, "C")}, named(s, "B"), named(s, "C")));
  // B was not in the list but was given as active, so it is selected too. The text shows tree
  // order, not the order of the call.
  EXPECT_EQ(selection(s), "B,C|B");
  // A given anchor may differ from the active layer.
  EXPECT_EQ(d.anchor_layer(), named(s, "C"));
}

// ---- the selection commands ----

// Background, A, a collapsed group G of g1 and g2, B: tree order Background, A, G, g1, g2, B.
Session selection_session() {
  // The small document already holds a Background and one more layer, which is renamed to A below.
  Session s;
  s.add_document(small_document(), std::nullopt);
  DocState& d = *s.active_doc();
  Document next = *d.doc;
  next.layers.mut(1).name = "A";
  next.layers.push_back(group("G", {red("g1", {}), red("g2", {})}, false));
  next.layers.push_back(red("B", {}));
  // Puts the edited copy in place with no step recorded and no dirty mark. The Modes test relies
  // on both when it checks at its end that selecting left no trace.
  d.replace_doc(std::make_shared<const Document>(std::move(next)), std::nullopt);
  // Also makes A the anchor, from which the first range click extends.
  d.select_only(named(s, "A"));
  return s;
}

TEST(SelectLayerTest, Modes) {
  Session s = selection_session();
  // The mode goes into the JSON as it stands, so a caller can pass a number or null. A text has to
  // bring its own quotes.
  const auto click = [&](std::string_view name, std::string_view mode) {
    const std::string params = fmt::format(R"({{"layer":{},"mode":{}}})", named(s, name).value, mode);
    return json::write_compact(run(s, "layer.select", params));
  };
  // A range click from below a collapsed group to above it takes in the group and its children.
  EXPECT_EQ(click("B", R"("range")"),
            fmt::format(R"({{"selected":[{},{},{},{},{}]}})", named(s, "A").value, named(s, "G").value,
                        named(s, "g1").value, named(s, "g2").value, named(s, "B").value));
  // The clicked layer becomes active, while A remains the anchor.
  EXPECT_EQ(selection(s), "A,G,g1,g2,B|B");
  // A second range click extends from the same anchor.
  click("g1", R"("range")");
  // Extending from the last clicked layer B instead would have given g1, g2 and B.
  EXPECT_EQ(selection(s), "A,G,g1|g1");
  // A plain click moves the anchor; a mode that is not a text counts as replace.
  click("B", "5");
  EXPECT_EQ(selection(s), "B|B");
  // This range runs downwards from the anchor B to G and takes in the children between them.
  click("G", R"("range")");
  EXPECT_EQ(selection(s), "G,g1,g2,B|G");
  // Adding keeps the other layers and makes the added one active.
  click("A", R"("add")");
  EXPECT_EQ(selection(s), "A,G,g1,g2,B|A");
  // Toggling the active layer out of several makes the top-most remaining layer active.
  click("A", R"("toggle")");
  EXPECT_EQ(selection(s), "G,g1,g2,B|B");
  // Taking out a layer that is not active leaves the active one as it was.
  click("g1", R"("toggle")");
  EXPECT_EQ(selection(s), "G,g2,B|B");
  // Toggling a layer that was not selected adds it and makes it active. The Background can be
  // selected this way, although All Layers leaves it out.
  click("Background", R"("toggle")");
  EXPECT_EQ(selection(s), "Background,G,g2,B|Background");

  // Toggling the only selected layer changes nothing, not even the revision.
  click("B", "null");
  // The revision is read after the replace click, so the comparison covers the toggle alone.
  const std::uint64_t rev = s.active_doc()->revision;
  EXPECT_EQ(click("B", R"("toggle")"), fmt::format(R"({{"selected":[{}]}})", named(s, "B").value));
  EXPECT_EQ(s.active_doc()->revision, rev);
  EXPECT_EQ(selection(s), "B|B");

  // Modes are matched exactly: the capital letter makes this one unknown. A mode of the wrong
  // type, by contrast, counts as replace.
  EXPECT_EQ(run_error(s, "layer.select", fmt::format(R"({{"layer":{},"mode":"Toggle"}})", named(s, "A").value)),
            "invalid parameters for `layer.select`: unknown mode `Toggle`");
  // A negative number cannot be an id, so the parameter counts as missing and the message does not
  // mention an unknown layer.
  EXPECT_EQ(run_error(s, "layer.select", R"({"layer":-3})"), "invalid parameters for `layer.select`: missing `layer`");
  // Both parameters are wrong here, and the layer is reported: it is looked up before the mode is
  // checked.
  EXPECT_EQ(run_error(s, "layer.select", R"({"layer":999999999,"mode":"Toggle"})"), "no such layer LayerId(999999999)");
  EXPECT_EQ(selection(s), "B|B");
  // None of it marked the document changed or recorded a step.
  EXPECT_FALSE(s.active_doc()->dirty());
  EXPECT_TRUE(s.active_doc()->history.past().empty());
}

TEST(SelectLayerTest, AllFindAndLinked) {
  Session s = selection_session();
  EXPECT_EQ(json::write_compact(run(s, "select.allLayers")), R"({"selected":5})");
  // A was active before and stays so, even though B is the top-most.
  EXPECT_EQ(selection(s), "A,G,g1,g2,B|A");
  EXPECT_EQ(json::write_compact(run(s, "select.deselectLayers")), "null");
  EXPECT_EQ(selection(s), "|-");
  // With nothing selected the command is unavailable, so it cannot run twice in a row.
  EXPECT_EQ(s.disabled_reason_with("select.deselectLayers", json::Value{}), "no layer selected");

  // Case does not matter; the error shows the lower-cased text.
  const json::Value found = run(s, "select.findLayers", R"({"name":"G"})");
  // The text "g" is found in Background, G, g1 and g2. The top-most match becomes active.
  EXPECT_EQ(json::write_compact(found), fmt::format(R"({{"selected":[{},{},{},{}]}})", named(s, "Background").value,
                                                    named(s, "G").value, named(s, "g1").value, named(s, "g2").value));
  EXPECT_EQ(selection(s), "Background,G,g1,g2|g2");
  // Lower-casing covers letters beyond ASCII: Ä becomes ä in the message.
  EXPECT_EQ(run_error(s, "select.findLayers", R"({"name":"ÄRGER"})"), "no layer name contains \"ärger\"");
  EXPECT_EQ(run_error(s, "select.findLayers", R"({"name":3})"), "invalid parameters for `select.findLayers`: missing `name`");

  // The Background is left out; a clipped bottom layer is not a Background.
  Session only;
  // A document with nothing but a Background leaves All Layers without a single candidate.
  only.add_document(Document::with_background("D", 4, 4, ColorMode::Rgb, SampleType::U8,
                                              corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}),
                    std::nullopt);
  EXPECT_EQ(run_error(only, "select.allLayers"), "there are no layers to select");
  Document clipped = small_document();
  // Clipping the bottom layer is enough to stop it from counting as a Background, so both layers
  // of the small document are selected.
  clipped.layers.mut(0).clipped = true;
  only.add_document(std::move(clipped), std::nullopt);
  EXPECT_EQ(json::write_compact(run(only, "select.allLayers")), R"({"selected":2})");

  // One selected layer of a link group of three selects all three and keeps the active layer.
  Session l = selection_session();
  Document next = layer_multi_doc(l);
  // The link group reaches across levels: g2 lies inside G while A and B are at the top.
  for (const char* n : {"A", "g2", "B"}) next.layer_mut(named(l, n))->link_group = 4;
  l.active_doc()->replace_doc(std::make_shared<const Document>(std::move(next)), named(l, "g2"));
  EXPECT_EQ(json::write_compact(run(l, "layer.selectLinkedLayers")), R"({"selected":3})");
  EXPECT_EQ(selection(l), "A,g2,B|g2");
  // G itself has no link group. That its child g2 has one does not count.
  l.active_doc()->select_only(named(l, "G"));
  EXPECT_EQ(l.disabled_reason_with("layer.selectLinkedLayers", json::Value{}), "the selected layers are not linked");
}

// ---- moving ----

TEST(TranslateTest, LinkedGroupsLocksAndDamage) {
  Session s;
  Layer a = red("A", {0, 0, 4, 4}), b = red("B", {10, 10, 12, 12});
  // A and B share link group 9, so moving one has to take the other along.
  a.link_group = 9;
  b.link_group = 9;
  s.add_document(canvas({std::move(a), std::move(b), group("G", {red("c", {20, 20, 22, 22})}), red("D", {30, 30, 32, 32})}),
                 std::nullopt);
  // Nothing to move: no step.
  EXPECT_TRUE(run(s, "layer.translate", R"({"dx":0})").is_null());
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  // One layer of a link group moves the whole group.
  select(s, {"A"}, "A");
  // A full copy, so that undo is checked against the whole document and not just against the text.
  const Document before = layer_multi_doc(s);
  // Both linked layers shift by 3, −1. The repainted area is the union of the old and new places
  // cut to the canvas: x from 0 to 15, where B now ends, and y from 0 to 12, where B ended before,
  // with the row at −1 cut off.
  EXPECT_TRUE(run(s, "layer.translate", R"({"dx":3,"dy":-1})").is_null());
  EXPECT_EQ(tree(layer_multi_doc(s)),
            "A[3,-1,7,3]~9 B[13,9,15,11]~9 G .c[20,20,22,22] D[30,30,32,32] ");
  EXPECT_EQ(multi_last_label(s), "Move");
  // Only the old and new places of the moved layers are repainted.
  EXPECT_EQ(s.active_doc()->dirty_rect, (Rect{0, 0, 15, 12}));
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(layer_multi_doc(s), before);
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(tree(layer_multi_doc(s)),
            "A[3,-1,7,3]~9 B[13,9,15,11]~9 G .c[20,20,22,22] D[30,30,32,32] ");
  // A group and its child move once, with the group; an explicit layer overrides the selection.
  select(s, {"G", "c"}, "c");
  // G and c are both selected, and c goes from 20 to 21. Moving it once with G and once on its own
  // would give 22.
  run(s, "layer.translate", R"({"dx":1,"dy":1})");
  EXPECT_EQ(tree(layer_multi_doc(s)),
            "A[3,-1,7,3]~9 B[13,9,15,11]~9 G .c[21,21,23,23] D[30,30,32,32] ");
  // The missing `dx` counts as 0. G and c are selected but stay where they are, since a layer is
  // named.
  run(s, "layer.translate", p(R"({{"layer":{},"dy":2}})", named(s, "D")));
  EXPECT_EQ(tree(layer_multi_doc(s)),
            "A[3,-1,7,3]~9 B[13,9,15,11]~9 G .c[21,21,23,23] D[30,32,32,34] ");
  // Nudges sent with one key make one step.
  const std::size_t steps = s.active_doc()->history.past().size();
  run(s, "layer.translate", R"({"dx":1,"coalesce":"nudge"})");
  run(s, "layer.translate", R"({"dx":1,"coalesce":"nudge"})");
  // Both nudges carry the same key and follow each other directly, so the second joins the step of
  // the first. Both shifts count: c goes from 21 to 23.
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
  EXPECT_EQ(tree(layer_multi_doc(s)),
            "A[3,-1,7,3]~9 B[13,9,15,11]~9 G .c[23,21,25,23] D[30,32,32,34] ");

  // A locked group refuses moves of the layers inside it.
  Document locked = layer_multi_doc(s);
  // The lock is on the group, yet the message names c, the layer that was to move. A lock holds
  // for everything inside the group.
  locked.layer_mut(named(s, "G"))->locks.position = true;
  s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(locked)), named(s, "c"));
  s.active_doc()->select_only(named(s, "c"));
  const auto unchanged = s.active_doc()->doc;
  EXPECT_EQ(run_error(s, "layer.translate", R"({"dx":1})"), "layer \"c\" is position-locked");
  // 2147483648 is one more than the largest 32-bit integer. The value is refused instead of
  // wrapping round to a negative one.
  EXPECT_EQ(run_error(s, "layer.translate", R"({"dx":2147483648})"),
            "invalid parameters for `layer.translate`: `dx` = 2147483648 is outside the 32-bit coordinate range");
  EXPECT_EQ(run_error(s, "layer.translate", R"({"layer":999999999,"dx":1})"), "no such layer LayerId(999999999)");
  // The document is the very same object as before, so none of the three refusals swapped in a
  // copy.
  EXPECT_EQ(s.active_doc()->doc, unchanged);
}

TEST(TranslateTest, FarMovesKeepEveryPixel) {
  Session s;
  s.add_document(canvas({red("A", {0, 0, 4, 4})}), std::nullopt);
  // The far edge lands at 2147483600 + 4 = 2147483604, still within the 32-bit range but far
  // outside the canvas.
  run(s, "layer.translate", R"({"dx":2147483600,"dy":-2147483600})");
  EXPECT_EQ(tree(layer_multi_doc(s)), "A[2147483600,-2147483600,2147483604,-2147483596] ");
  // Moving back by the same amount shows that nothing was cut off on the way.
  run(s, "layer.translate", R"({"dx":-2147483600,"dy":2147483600})");
  EXPECT_EQ(tree(layer_multi_doc(s)), "A[0,0,4,4] ");
}

TEST(MovePreviewTest, MovesACopyAndHonoursLocks) {
  Document d = canvas({red("A", {0, 0, 4, 4}), group("G", {red("c", {5, 5, 6, 6})})});
  // The lock is on G and not on c, so the preview must look at the enclosing groups, as the
  // command does.
  d.layers.mut(1).locks.position = true;
  const LayerId a = d.layers[0].id, c = d.layers[1].children()->at(0).id;
  // Returns a shifted document and leaves `d` alone. No session takes part, so a preview cannot
  // record a step.
  const auto shown = multi::moved(d, {a}, 5, 6);
  ASSERT_TRUE(shown);
  EXPECT_EQ(multi::layer_bounds(shown->layers[0]), (Rect{5, 6, 9, 10}));
  EXPECT_EQ(multi::layer_bounds(d.layers[0]), (Rect{0, 0, 4, 4}));
  EXPECT_EQ(to_string(multi::moved(d, {c}, 1, 0).error()), "layer \"c\" is position-locked");
}

TEST(MovePreviewTest, ShapesCutAtTheEdgeAreDrawnAgain) {
  Session s;
  s.add_document(canvas({}, 32, 32), std::nullopt);
  const LayerId inside{run(s, "shape.create", R"({"kind":"rect","rect":[2,2,8,8]})").find("layer")->as_uint()};
  // The rectangle is given as x, y, width and height: it runs from −4 to 6, and its first four
  // columns lie left of the canvas.
  const LayerId cut{run(s, "shape.create", R"({"kind":"rect","rect":[-4,12,10,8]})").find("layer")->as_uint()};
  // Taken after both shapes were made, because each command puts a new document in place and would
  // leave an earlier reference behind.
  const Document& d = layer_multi_doc(s);
  // Reads the bounds of the pixels cached for a shape. It works for shape layers that have a
  // cache; `std::get` throws for other kinds.
  const auto cache_bounds = [](const Document& x, LayerId id) {
    return std::get<corvanthel_doc::vector::ShapeLayer>(x.layer(id)->content.kind).cache->content_bounds();
  };
  ASSERT_EQ(cache_bounds(d, inside), (Rect{2, 2, 10, 10}));
  // The cache of the cut shape starts at the canvas edge, 0, and not at −4.
  ASSERT_EQ(cache_bounds(d, cut), (Rect{0, 12, 6, 20}));
  // Moved by 5, the cut shape spans 1 to 11. Shifting its cache alone would give 5 to 11 and lose
  // the four columns that were outside.
  const auto shown = multi::moved(d, {inside, cut}, 5, 0);
  ASSERT_TRUE(shown);
  EXPECT_EQ(cache_bounds(*shown, inside), (Rect{7, 2, 15, 10}));
  // The part that comes into view is drawn, not left blank.
  EXPECT_EQ(cache_bounds(*shown, cut), (Rect{1, 12, 11, 20}));
}

// ---- deleting, duplicating, showing ----

TEST(DeleteSelectedTest, CountsAndNextActive) {
  Session s;
  s.add_document(canvas({red("A", {}), red("B", {}), group("G", {red("c", {})}),
                         red("D", {}), red("E", {})}),
                 std::nullopt);
  select(s, {"A", "B", "G", "c", "D", "E"}, "E");
  // With everything selected, the command refuses as a whole and does not leave one layer over.
  EXPECT_EQ(run_error(s, "layer.delete"), "a document must keep at least one layer");
  EXPECT_EQ(tree(layer_multi_doc(s)), "A B G .c D E ");
  // The layer just before the lower of the deleted ones becomes active; a selected child of a
  // selected group counts.
  select(s, {"G", "c", "E"}, "E");
  // Two entries go at the top level, G and E, but c is selected too and counts, hence 3.
  EXPECT_EQ(json::write_compact(run(s, "layer.delete")), R"({"deleted":3})");
  EXPECT_EQ(tree(layer_multi_doc(s)), "A B D ");
  // The lower of the deleted top-level layers was G, and B stood just before it.
  EXPECT_EQ(selection(s), "B|B");
  EXPECT_EQ(multi_last_label(s), "Delete Layers");
  // The lowest layers gone, the top-most becomes active.
  select(s, {"A", "B"}, "A");
  // Nothing stands before A, so there is no layer below to fall back on, and D is what remains.
  run(s, "layer.delete");
  EXPECT_EQ(selection(s), "D|D");
}

TEST(DuplicateSelectedTest, GroupsAndSelection) {
  Session s;
  s.add_document(canvas({red("A", {}), group("G", {red("c", {})}), red("B", {})}),
                 std::nullopt);
  // The child's id is kept as a value, to compare it with the id of the copied child later.
  const LayerId c = named(s, "c");
  select(s, {"A", "G", "c"}, "A");
  // Both G and its child c are selected, yet c is copied once, inside the new G. Each copy is
  // placed directly above its original, and the result lists the two top-level copies.
  const json::Value made = run(s, "layer.duplicate");
  EXPECT_EQ(tree(layer_multi_doc(s)), "A A copy G .c G copy .c B ");
  const LayerId a_copy = named(s, "A copy"), g_copy = named(s, "G copy");
  EXPECT_EQ(json::write_compact(made), fmt::format(R"({{"layers":[{},{}]}})", a_copy.value, g_copy.value));
  // The child inside the copied group gets an id of its own. Sharing the old one would leave two
  // layers in the document under a single id.
  EXPECT_NE(multi_layer(s, g_copy).children()->at(0).id, c);
  // A was active, so its copy becomes active.
  EXPECT_EQ(selection(s), "A copy,G copy|A copy");
  EXPECT_EQ(multi_last_label(s), "Duplicate Layers");
  // The copies stay the selection through undo and redo.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(tree(layer_multi_doc(s)), "A G .c B ");
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(selection(s), "A copy,G copy|A copy");
}

TEST(SetVisibleSelectedTest, OneStepForAll) {
  Session s;
  s.add_document(canvas({red("A", {}), group("G", {red("c", {})}), red("B", {})}),
                 std::nullopt);
  select(s, {"A", "G", "B"}, "B");
  // Called directly with an empty context instead of through the dispatch.
  ASSERT_TRUE(multi::set_visible_selected(s, RunCtx{}, false));
  // The child c keeps its own visible flag; the group's flag alone is changed.
  EXPECT_EQ(tree(layer_multi_doc(s)), "A(hidden) G(hidden) .c B(hidden) ");
  EXPECT_EQ(multi_last_label(s), "Hide Layers");
  // Three layers changed in a single step, so one undo brings them all back.
  EXPECT_EQ(s.active_doc()->history.past().size(), 1u);
  ASSERT_TRUE(multi::set_visible_selected(s, RunCtx{}, true));
  EXPECT_EQ(multi_last_label(s), "Show Layers");
  EXPECT_EQ(tree(layer_multi_doc(s)), "A G .c B ");
}

// ---- grouping, merging, reversing ----

TEST(GroupLayersTest, PlacementNamesAndLimits) {
  Session s;
  s.add_document(canvas({red("A", {}), group("Group 1", {red("c", {})}), red("B", {})}),
                 std::nullopt);
  // Layers from different groups end side by side where the upper one stood.
  select(s, {"A", "c"}, "A");
  // No name is given, so the command finds a free one: "Group 1" is taken, and the new group
  // becomes "Group 2".
  const LayerId g = LayerId{run(s, "layer.groupLayers").find("layer")->as_uint()};
  // The upper of the two layers, c, stood inside Group 1, so the new group goes there and A moves
  // into it.
  EXPECT_EQ(tree(layer_multi_doc(s)), "Group 1 .Group 2 ..A ..c B ");
  EXPECT_EQ(multi_layer(s, g).blend, corvanthel_color::blend::BlendMode::PassThrough);
  EXPECT_TRUE(multi_layer(s, g).content.as_group()->expanded);
  EXPECT_EQ(selection(s), "Group 2|Group 2");
  EXPECT_EQ(multi_last_label(s), "Group Layers");
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(tree(layer_multi_doc(s)), "A Group 1 .c B ");
  ASSERT_TRUE(s.redo());
  // Redo restores the selection of the new group together with the tree.
  EXPECT_EQ(selection(s), "Group 2|Group 2");
  // An empty name is accepted as given and not replaced by a default. The new group shows as a
  // lone dot in the tree.
  run(s, "layer.new.groupFromLayers", R"({"name":""})");
  EXPECT_EQ(tree(layer_multi_doc(s)), "Group 1 . ..Group 2 ...A ...c B ");
  EXPECT_EQ(run_error(s, "layer.groupLayers", R"({"layer":999999999})"), "no such layer LayerId(0)");

  // 100 nested groups are allowed; one more level is refused.
  Layer deep = red("leaf", {});
  // The old value is moved into the braces before the result is assigned back, so each round wraps
  // one more group round the leaf.
  for (int i = 0; i < 100; ++i) deep = group("g", {std::move(deep)});
  Session n;
  n.add_document(canvas({std::move(deep)}), std::nullopt);
  EXPECT_EQ(run_error(n, "layer.groupLayers", p(R"({{"layer":{}}})", named(n, "leaf"))),
            "Group Layers would nest layers deeper than 100 groups");
  // The depth limit is checked before anything is recorded.
  EXPECT_TRUE(n.active_doc()->history.past().empty());
}

TEST(MergeLayersTest, VisibleTargetsIntoOneLayer) {
  Session s;
  Layer top = pixel_layer("Top", {2, 2, 4, 4}, {0, 0, 1, 1});
  // The lock on the upper layer does not stop the merge and is carried over to the result.
  top.locks.pixels = true;
  top.opacity = 0.5f;
  // Below covers the whole canvas in opaque red and is not selected. It must neither be merged nor
  // show in the merged pixels.
  s.add_document(canvas({red("Below", {0, 0, 8, 8}), red("A", {0, 0, 2, 2}), red("Hidden", {6, 6, 8, 8}), std::move(top)}, 8, 8),
                 std::nullopt);
  Document hide = layer_multi_doc(s);
  // Hidden is selected but invisible. It disappears with the merge, while its pixels at 6 to 8
  // stay out of the result.
  hide.layer_mut(named(s, "Hidden"))->visible = false;
  s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(hide)), named(s, "Top"));
  select(s, {"A", "Hidden", "Top"}, "A");
  const LayerId merged = LayerId{run(s, "layer.mergeLayers").find("layer")->as_uint()};
  // The merged layer takes the name of the top-most one, although A was active. Its bounds are the
  // union of A, 0 to 2, and Top, 2 to 4.
  EXPECT_EQ(tree(layer_multi_doc(s)), "Below[0,0,8,8] Top[0,0,4,4] ");
  const Layer& m = multi_layer(s, merged);
  EXPECT_TRUE(m.locks.pixels);
  // The opacity of 0.5 has gone into the pixels, so the layer's own returns to 1. Keeping it as
  // well would fade the result twice.
  EXPECT_EQ(m.opacity, 1.0f);
  // The layer below does not show through; the half-transparent blue stays half transparent.
  std::vector<float> px(4);
  // The point 3, 3 lies inside Top and outside A. The buffer needs room for four channels.
  m.content.as_raster()->read_pixel(3, 3, px);
  EXPECT_NEAR(px[2], 1.0f, 1e-6);
  EXPECT_NEAR(px[3], 0.5f, 1.0f / 255);
  EXPECT_EQ(selection(s), "Top|Top");
  EXPECT_EQ(multi_last_label(s), "Merge Layers");

  // One selected layer: Merge Down.
  run(s, "layer.mergeLayers");
  EXPECT_EQ(multi_last_label(s), "Merge Down");
  // Merging down keeps the name of the lower layer, where the merge of several layers took that of
  // the upper one.
  EXPECT_EQ(tree(layer_multi_doc(s)), "Below[0,0,8,8] ");
  Session h;
  h.add_document(canvas({red("A", {}), red("B", {})}), std::nullopt);
  for (const char* n : {"A", "B"}) {
    // The document is copied anew in each round; starting from the first copy would undo the
    // hiding of A.
    Document d = layer_multi_doc(h);
    d.layer_mut(named(h, n))->visible = false;
    h.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)), named(h, "B"));
  }
  select(h, {"A", "B"}, "B");
  // A merge with no visible layer is refused, since the result would be empty and the layers would
  // be lost.
  EXPECT_EQ(run_error(h, "layer.mergeLayers"), "the selected layers are all hidden");
}

TEST(ReverseTest, PlacesKeepTheirPositions) {
  Session s;
  s.add_document(canvas({red("A", {}), red("B", {}), red("C", {}),
                         group("G", {red("g", {})})}),
                 std::nullopt);
  // Three layers: the outer two change places, and B stays in the middle.
  select(s, {"A", "B", "C"}, "B");
  EXPECT_TRUE(run(s, "layer.arrange.reverse").is_null());
  EXPECT_EQ(tree(layer_multi_doc(s)), "C B A G .g ");
  // The same three layers remain selected and B stays active. Just the order in the tree has
  // changed.
  EXPECT_EQ(selection(s), "C,B,A|B");
  EXPECT_EQ(multi_last_label(s), "Reverse");
  // A top-level layer and one inside a group trade places.
  select(s, {"C", "g"}, "g");
  run(s, "layer.arrange.reverse");
  // Places are swapped, not levels closed up: g takes the lowest place at the top and C the one
  // inside G.
  EXPECT_EQ(tree(layer_multi_doc(s)), "g B A G .C ");
  // C now lies inside G, so the pair comes down to G alone and there is nothing to swap. The
  // availability rule counts the selected layers, two of them, and still lets the command start.
  select(s, {"G", "C"}, "C");
  EXPECT_EQ(run_error(s, "layer.arrange.reverse"), "select two or more layers to reverse");
  EXPECT_EQ(s.disabled_reason_with("layer.arrange.reverse", json::Value{}), std::nullopt);
  s.active_doc()->select_only(named(s, "A"));
  EXPECT_EQ(s.disabled_reason_with("layer.arrange.reverse", json::Value{}), "select two or more layers");
}

// ---- linking, locking, renaming ----

TEST(LinkLayersTest, GroupsFormAndDissolve) {
  Session s;
  s.add_document(canvas({red("A", {}), red("B", {}), red("C", {}), red("D", {})}),
                 std::nullopt);
  select(s, {"A", "B"}, "A");
  // Neither layer was linked before, so the command links. It takes number 1, as the document has
  // no link groups yet.
  EXPECT_EQ(json::write_compact(run(s, "layer.linkLayers")), R"({"linked":true})");
  EXPECT_EQ(tree(layer_multi_doc(s)), "A~1 B~1 C D ");
  EXPECT_EQ(multi_last_label(s), "Link Layers");
  // B leaves A's group, which is left with one member and dissolves.
  select(s, {"B", "C"}, "B");
  run(s, "layer.linkLayers");
  // The new group is number 2, because 1 was still in use when the number was chosen.
  EXPECT_EQ(tree(layer_multi_doc(s)), "A B~2 C~2 D ");
  // One member of a pair unlinks both.
  select(s, {"C"}, "C");
  EXPECT_EQ(s.disabled_reason_with("layer.linkLayers", json::Value{}), std::nullopt);
  // The one selected layer is already linked, which turns the command into unlinking.
  EXPECT_EQ(json::write_compact(run(s, "layer.linkLayers")), R"({"linked":false})");
  EXPECT_EQ(tree(layer_multi_doc(s)), "A B C D ");
  // C is still selected but no longer linked. One layer on its own cannot form a group.
  EXPECT_EQ(s.disabled_reason_with("layer.linkLayers", json::Value{}), "select two or more layers to link");
  // Two of a group of three: the third is left alone and unlinked too.
  select(s, {"A", "B", "C"}, "A");
  run(s, "layer.linkLayers");
  select(s, {"A", "B"}, "A");
  // Both selected layers belong to the same group, so the command unlinks them even though they
  // are not the whole of it.
  run(s, "layer.linkLayers");
  EXPECT_EQ(tree(layer_multi_doc(s)), "A B C D ");
  // Link groups 3 and 7 in the document: the next is 8.
  Document d = layer_multi_doc(s);
  // Two pairs, 3 and 7. Linking A with C takes one member out of each, so B and D are left alone
  // and lose their numbers.
  for (auto [n, g] : {std::pair{"A", 3}, std::pair{"B", 3}, std::pair{"C", 7}, std::pair{"D", 7}}) d.layer_mut(named(s, n))->link_group = g;
  s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)), named(s, "A"));
  select(s, {"A", "C"}, "A");
  run(s, "layer.linkLayers");
  EXPECT_EQ(tree(layer_multi_doc(s)), "A~8 B C~8 D ");
  ASSERT_TRUE(s.undo());
  // One undo brings back both old groups, the dissolved members included.
  EXPECT_EQ(tree(layer_multi_doc(s)), "A~3 B~3 C~7 D~7 ");
}

TEST(LockLayersTest, ToggleAndGivenFlags) {
  Session s;
  Layer b = red("B", {});
  // B starts out locked, so the selection is mixed. The toggle then locks everything; once all
  // three are locked, the second run unlocks them.
  b.locks.all = true;
  s.add_document(canvas({red("A", {}), std::move(b), red("C", {})}), std::nullopt);
  select(s, {"A", "B", "C"}, "A");
  EXPECT_EQ(json::write_compact(run(s, "layer.lockLayers", "{}")), R"({"layers":3})");
  EXPECT_EQ(tree(layer_multi_doc(s)), "A#a B#a C#a ");
  EXPECT_EQ(multi_last_label(s), "Lock Layers");
  run(s, "layer.lockLayers");
  EXPECT_EQ(tree(layer_multi_doc(s)), "A B C ");
  // With a flag given, the command sets it instead of toggling the full lock. The value "yes" is
  // not a boolean, so `pixels` is ignored.
  run(s, "layer.lockLayers", R"({"position":true,"pixels":"yes"})");
  EXPECT_EQ(tree(layer_multi_doc(s)), "A#p B#p C#p ");
  EXPECT_FALSE(multi_layer(s, named(s, "A")).locks.pixels);
}

TEST(RenameLayerTest, TrimmedNames) {
  Session s;
  s.add_document(canvas({red("A", {}), red("B", {})}), std::nullopt);
  // A name made of blanks alone is empty after trimming and counts as missing. Trimming covers
  // Unicode blanks as well: here the ideographic space, below the no-break space.
  EXPECT_EQ(run_error(s, "layer.renameLayer", R"({"name":" \t\u3000 "})"),
            "invalid parameters for `layer.renameLayer`: missing `name`");
  EXPECT_TRUE(run(s, "layer.renameLayer", R"({"name":"  Sky\u00a0"})").is_null());
  EXPECT_EQ(tree(layer_multi_doc(s)), "A Sky ");
  // Two layers may carry the same name. B was active, so A has to be named by its id.
  run(s, "layer.renameLayer", p(R"({{"layer":{},"name":"Sky"}})", named(s, "A")));
  EXPECT_EQ(tree(layer_multi_doc(s)), "Sky Sky ");
  EXPECT_EQ(multi_last_label(s), "Rename Layer");
  EXPECT_EQ(run_error(s, "layer.renameLayer", R"({"layer":999999999,"name":"x"})"), "no such layer LayerId(999999999)");
}

// ---- aligning and distributing ----

TEST(AlignTest, ReferencesAndCentres) {
  // A 3-pixel layer centred on 0..10 lands at x0 = 3 from either side.
  for (int from : {-20, 30}) {
    Session s;
    // A layer 3 wide centred on 0 to 10 would start at 5 − 1.5 = 3.5. The shift is 23.5 from −20
    // and −26.5 from 30. Both have to be rounded down, to 23 and −27, to end at 3.
    s.add_document(canvas({red("R", {0, 0, 10, 1}), red("L", {from, 5, from + 3, 6})}), std::nullopt);
    // One selected layer aligns to the pixel selection's bounds, 0..10.
    run(s, "select.rect", R"({"x":0,"y":0,"width":10,"height":64})");
    s.active_doc()->select_only(named(s, "L"));
    EXPECT_EQ(json::write_compact(run(s, "layer.align.horizontalCenters")), R"({"moved":1})");
    EXPECT_EQ(multi::layer_bounds(multi_layer(s, named(s, "L")))->x0, 3) << from;
  }

  Session s;
  // This layer is not selected in any of the steps below and moves when its partner B does.
  Layer linked = red("linked", {50, 50, 52, 52});
  linked.link_group = 1;
  Layer b = red("B", {20, 10, 30, 20});
  b.link_group = 1;
  s.add_document(canvas({red("A", {5, 40, 9, 44}), std::move(b), red("C", {12, 0, 14, 2}), std::move(linked)}),
                 std::nullopt);
  select(s, {"A", "B", "C"}, "A");
  // Left edges to the layers: the left-most stays, the linked partner follows B.
  EXPECT_EQ(json::write_compact(run(s, "layer.align.leftEdges", R"({"to":"layers"})")), R"({"moved":3})");
  // The left-most edge is A's, at 5. B moves by −15 and takes the linked layer along, from 50 to
  // 35, and C moves by −7. That makes three moved layers, as A stays.
  EXPECT_EQ(tree(layer_multi_doc(s)),
            "A[5,40,9,44] B[5,10,15,20]~1 C[5,0,7,2] linked[35,50,37,52]~1 ");
  EXPECT_EQ(multi_last_label(s), "Align");
  // Two selected layers align to their union even with a pixel selection; the canvas on request.
  run(s, "select.rect", R"({"x":0,"y":0,"width":1,"height":1})");
  select(s, {"A", "C"}, "A");
  // A `to` that is not text counts as auto. The lower edges are at 44 and 2, so C moves down by 42
  // and the 1 × 1 selection is ignored.
  run(s, "layer.align.bottomEdges", R"({"to":5})");
  EXPECT_EQ(tree(layer_multi_doc(s)),
            "A[5,40,9,44] B[5,10,15,20]~1 C[5,42,7,44] linked[35,50,37,52]~1 ");
  // Each layer goes to the canvas edge at 64 by its own width: A starts at 60 and C at 62.
  run(s, "layer.align.rightEdges", R"({"to":"canvas"})");
  EXPECT_EQ(tree(layer_multi_doc(s)),
            "A[60,40,64,44] B[5,10,15,20]~1 C[62,42,64,44] linked[35,50,37,52]~1 ");
  // One layer and a selection: the selection's bounds.
  s.active_doc()->select_only(named(s, "C"));
  // With a single layer, auto takes the selection, whose upper edge is 0, so C moves from y = 42
  // to 0.
  run(s, "layer.align.topEdges");
  EXPECT_EQ(tree(layer_multi_doc(s)),
            "A[60,40,64,44] B[5,10,15,20]~1 C[62,0,64,2] linked[35,50,37,52]~1 ");

  // An empty text is still a text, and not one of the four words, so it is refused where the
  // number 5 was let through.
  EXPECT_EQ(run_error(s, "layer.align.topEdges", R"({"to":""})"),
            "invalid parameters for `layer.align.topEdges`: `to` must be auto|layers|selection|canvas, not ``");
  run(s, "select.deselect");
  // When the selection is asked for by name, its absence is an error and does not fall back on the
  // layers.
  EXPECT_EQ(run_error(s, "layer.align.topEdges", R"({"to":"selection"})"), "there is no selection to align to");
  // The new layer is empty and becomes the selected one, which leaves the next command nothing to
  // align.
  run(s, "layer.new.layer");
  EXPECT_EQ(run_error(s, "layer.align.topEdges"), "the selected layers have no content to align");
  EXPECT_EQ(run_error(s, "layer.distribute.topEdges"), "command `layer.distribute.topEdges` is not available right now: select three or more layers to distribute");
}

TEST(AlignTest, LocksBlockOnlyRealMoves) {
  Session s;
  Layer locked = red("L", {0, 0, 4, 4});
  // A position lock matters only when the layer would really move, which the two alignments below
  // show from both sides.
  locked.locks.position = true;
  s.add_document(canvas({std::move(locked), red("M", {5, 5, 9, 9})}), std::nullopt);
  select(s, {"L", "M"}, "M");
  // L defines the left edge and does not move.
  EXPECT_EQ(json::write_compact(run(s, "layer.align.leftEdges")), R"({"moved":1})");
  EXPECT_EQ(tree(layer_multi_doc(s)), "L[0,0,4,4]#p M[0,5,4,9] ");
  const auto before = s.active_doc()->doc;
  // The lower edge is M's, at 9, so L would have to move by 5. The whole command is refused, and M
  // does not move either.
  EXPECT_EQ(run_error(s, "layer.align.bottomEdges"), "layer \"L\" is position-locked");
  EXPECT_EQ(s.active_doc()->doc, before);
}

TEST(DistributeTest, EdgesAndGaps) {
  // The outer layers stay put and the middle one is placed between them. In the last row the right
  // edges are at 3, 10 and 30, so the middle one belongs at 16.5. The shift of 6.5 is rounded to
  // 7.
  const struct {
    const char* command;
    std::vector<Rect> rects;
    const char* after;
    const char* moved;
  } cases[] = {
      // Equal gaps: total 30, gap 5, so the middle layer moves by 11 to x0 = 15.
      {"layer.distribute.horizontally", {{0, 0, 10, 1}, {4, 0, 14, 1}, {30, 0, 40, 1}}, "a[0,0,10,1] b[15,0,25,1] c[30,0,40,1] ", R"({"moved":1})"},
      // Left edges at 0, 2 and 5: the middle one moves by round(0.5) = 1.
      {"layer.distribute.leftEdges", {{0, 0, 1, 1}, {2, 0, 3, 1}, {5, 0, 6, 1}}, "a[0,0,1,1] b[3,0,4,1] c[5,0,6,1] ", R"({"moved":1})"},
      // Already even: nothing moves, the step is still recorded.
      {"layer.distribute.verticalCenters", {{0, 0, 1, 2}, {0, 10, 1, 12}, {0, 20, 1, 22}}, "a[0,0,1,2] b[0,10,1,12] c[0,20,1,22] ", R"({"moved":0})"},
      // The layers wider than the span overlap evenly.
      {"layer.distribute.vertically", {{0, 0, 1, 10}, {0, 2, 1, 12}, {0, 4, 1, 14}}, "a[0,0,1,10] b[0,2,1,12] c[0,4,1,14] ", R"({"moved":0})"},
      {"layer.distribute.rightEdges", {{0, 0, 3, 1}, {0, 0, 10, 1}, {8, 0, 30, 1}}, "a[0,0,3,1] b[7,0,17,1] c[8,0,30,1] ", R"({"moved":1})"},
  };
  for (const auto& c : cases) {
    Session s;
    s.add_document(canvas({red("a", c.rects[0]), red("b", c.rects[1]), red("c", c.rects[2])}), std::nullopt);
    select(s, {"a", "b", "c"}, "a");
    EXPECT_EQ(json::write_compact(run(s, c.command)), c.moved) << c.command;
    EXPECT_EQ(tree(layer_multi_doc(s)), c.after) << c.command;
    // The label is there even for the rows that move nothing.
    EXPECT_EQ(multi_last_label(s), "Distribute");
  }
  Session e;
  e.add_document(canvas({red("a", {0, 0, 1, 1}), red("b", {}), red("c", {4, 4, 5, 5})}), std::nullopt);
  select(e, {"a", "b", "c"}, "a");
  // Three layers are selected, which satisfies the availability rule, but b has no content, so two
  // are left to distribute.
  EXPECT_EQ(run_error(e, "layer.distribute.horizontally"), "distributing needs three or more layers with content");
}

// ---- every edit undone and redone exactly ----

TEST(LayerEditsTest, UndoAndRedoRestoreTheExactTree) {
  // The layer A is linked with d inside G. Translating A therefore moves d too, from 20 to 22,
  // while Align of c and E leaves both alone. Merging A with G covers A, c and d, so the result
  // spans 0 to 22 by 0 to 12. Distributing the left edges 0, 10 and 30 puts c at 15.
  const struct {
    const char* command;
    const char* params;
    std::vector<std::string_view> selected;
    const char* after;
  } cases[] = {
      {"layer.translate", R"({"dx":2,"dy":1})", {"A"}, "A[2,1,6,5]~5 G .c[10,10,12,12] .d[22,1,24,3]~5 E[30,30,34,34] "},
      {"layer.groupLayers", R"({"name":"New"})", {"A", "E"}, "G .c[10,10,12,12] .d[20,0,22,2]~5 New .A[0,0,4,4]~5 .E[30,30,34,34] "},
      {"layer.mergeLayers", "{}", {"A", "G"}, "G[0,0,22,12] E[30,30,34,34] "},
      {"layer.arrange.reverse", "{}", {"A", "c"}, "c[10,10,12,12] G .A[0,0,4,4]~5 .d[20,0,22,2]~5 E[30,30,34,34] "},
      {"layer.linkLayers", "{}", {"c", "E"}, "A[0,0,4,4]~5 G .c[10,10,12,12]~6 .d[20,0,22,2]~5 E[30,30,34,34]~6 "},
      {"layer.lockLayers", R"({"position":true})", {"G", "E"}, "A[0,0,4,4]~5 G#p .c[10,10,12,12] .d[20,0,22,2]~5 E[30,30,34,34]#p "},
      {"layer.renameLayer", R"({"name":"Renamed"})", {"E"}, "A[0,0,4,4]~5 G .c[10,10,12,12] .d[20,0,22,2]~5 Renamed[30,30,34,34] "},
      {"layer.align.topEdges", "{}", {"c", "E"}, "A[0,0,4,4]~5 G .c[10,10,12,12] .d[20,0,22,2]~5 E[30,10,34,14] "},
      {"layer.distribute.leftEdges", "{}", {"A", "c", "E"}, "A[0,0,4,4]~5 G .c[15,10,17,12] .d[20,0,22,2]~5 E[30,30,34,34] "},
  };
  for (const auto& c : cases) {
    // Adds the command's name to a failure message, since the checks below are shared by all rows.
    SCOPED_TRACE(c.command);
    Session s;
    Layer a = red("A", {0, 0, 4, 4});
    a.link_group = 5;
    Layer d = red("d", {20, 0, 22, 2});
    d.link_group = 5;
    s.add_document(canvas({std::move(a), group("G", {red("c", {10, 10, 12, 12}), std::move(d)}), red("E", {30, 30, 34, 34})}),
                   std::nullopt);
    // The first name of each row is also the active layer.
    select(s, c.selected, c.selected.front());
    // Kept by value: the checks after undo and redo compare whole documents, which covers
    // properties that the text of `tree` leaves out.
    const Document before = layer_multi_doc(s);
    run(s, c.command, c.params);
    EXPECT_EQ(tree(layer_multi_doc(s)), c.after);
    const Document after = layer_multi_doc(s);
    // Exactly one step is needed, because the single undo below could not take back more.
    ASSERT_EQ(s.active_doc()->history.past().size(), 1u);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(layer_multi_doc(s), before);
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(layer_multi_doc(s), after);
  }
}

// ---- the records ----

TEST(LayerMultiRecordsTest, TheWholeTable) {
  // The rows follow the order of `multi::specs()`, and they are compared by index. A record added
  // or moved there needs the same change here.
  const struct {
    const char* id;
    const char* label;
    std::vector<std::string_view> menu;
    const char* params;
    const char* shortcut;
  } rows[] = {
      {"select.allLayers", "All Layers", {"Select"}, "{}", "Cmd+Alt+A"},
      {"select.deselectLayers", "Deselect Layers", {"Select"}, "{}", nullptr},
      {"select.findLayers", "Find Layers", {"Select"}, R"({"name":str (case-insensitive substring)})", "Cmd+Alt+Shift+F"},
      {"layer.selectLinkedLayers", "Select Linked Layers", {"Layer"}, "{}", nullptr},
      {"layer.align.topEdges", "Top Edges", {"Layer", "Align"}, R"({"to":"auto|layers|selection|canvas"="auto"} (auto: the selection bounds with one layer and an active selection, else the selected layers' bounds))", nullptr},
      {"layer.align.verticalCenters", "Vertical Centers", {"Layer", "Align"}, R"({"to":"auto|layers|selection|canvas"="auto"} (auto: the selection bounds with one layer and an active selection, else the selected layers' bounds))", nullptr},
      {"layer.align.bottomEdges", "Bottom Edges", {"Layer", "Align"}, R"({"to":"auto|layers|selection|canvas"="auto"} (auto: the selection bounds with one layer and an active selection, else the selected layers' bounds))", nullptr},
      {"layer.align.leftEdges", "Left Edges", {"Layer", "Align"}, R"({"to":"auto|layers|selection|canvas"="auto"} (auto: the selection bounds with one layer and an active selection, else the selected layers' bounds))", nullptr},
      {"layer.align.horizontalCenters", "Horizontal Centers", {"Layer", "Align"}, R"({"to":"auto|layers|selection|canvas"="auto"} (auto: the selection bounds with one layer and an active selection, else the selected layers' bounds))", nullptr},
      {"layer.align.rightEdges", "Right Edges", {"Layer", "Align"}, R"({"to":"auto|layers|selection|canvas"="auto"} (auto: the selection bounds with one layer and an active selection, else the selected layers' bounds))", nullptr},
      {"layer.distribute.topEdges", "Top Edges", {"Layer", "Distribute"}, "{}", nullptr},
      {"layer.distribute.verticalCenters", "Vertical Centers", {"Layer", "Distribute"}, "{}", nullptr},
      {"layer.distribute.bottomEdges", "Bottom Edges", {"Layer", "Distribute"}, "{}", nullptr},
      {"layer.distribute.leftEdges", "Left Edges", {"Layer", "Distribute"}, "{}", nullptr},
      {"layer.distribute.horizontalCenters", "Horizontal Centers", {"Layer", "Distribute"}, "{}", nullptr},
      {"layer.distribute.rightEdges", "Right Edges", {"Layer", "Distribute"}, "{}", nullptr},
      {"layer.distribute.horizontally", "Horizontally", {"Layer", "Distribute"}, "{} (equal horizontal gaps)", nullptr},
      {"layer.distribute.vertically", "Vertically", {"Layer", "Distribute"}, "{} (equal vertical gaps)", nullptr},
      {"layer.linkLayers", "Link Layers", {"Layer"}, "{} (toggles: unlinks when the selection is already one link group)", nullptr},
      {"layer.mergeLayers", "Merge Layers", {"Layer"}, "{} (one layer selected: Merge Down)", "Cmd+E"},
      {"layer.new.groupFromLayers", "Group from Layers…", {"Layer", "New"}, R"({"name":str?})", nullptr},
      {"layer.arrange.reverse", "Reverse", {"Layer", "Arrange"}, "{}", nullptr},
      {"layer.lockLayers", "Lock Layers…", {"Layer"}, R"({"transparency":bool?,"pixels":bool?,"position":bool?,"artboard":bool?,"all":bool?} (none given: toggle lock all))", nullptr},
      {"layer.renameLayer", "Rename Layer", {"Layer"}, R"({"layer":id?,"name":str})", nullptr},
  };
  const auto specs = multi::specs();
  // An assertion and not an expectation, because the loop would otherwise read past the end of
  // `rows`.
  ASSERT_EQ(specs.size(), std::size(rows));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(specs[i].id, rows[i].id);
    EXPECT_EQ(specs[i].label, rows[i].label);
    // The menu path is rebuilt as string views so that the texts are compared, not pointers.
    EXPECT_EQ(std::vector<std::string_view>(specs[i].menu.begin(), specs[i].menu.end()), rows[i].menu);
    EXPECT_EQ(specs[i].params, rows[i].params);
    // nullptr in a row means no shortcut. It has to be turned into nullopt before a string view is
    // made, as one cannot be built from a null pointer.
    EXPECT_EQ(specs[i].shortcut, rows[i].shortcut ? std::optional<std::string_view>(rows[i].shortcut) : std::nullopt);
    // Commands that just change the layer selection are marked as mutating too.
    EXPECT_TRUE(specs[i].mutating);
  }
  // The three records of the session's own table.
  const struct {
    const char* id;
    const char* label;
    std::vector<std::string_view> menu;
    const char* params;
    const char* shortcut;
  } own[] = {
      {"layer.groupLayers", "Group Layers", {"Layer"}, R"({"layer":id?,"name":str?} (no layer: every selected layer))", "Cmd+G"},
      {"layer.select", "Select Layer", {}, R"({"layer":id,"mode":"replace|toggle|range|add"="replace"} (toggle = ⌘-click, range = ⇧-click))", nullptr},
      {"layer.translate", "Move Layer", {}, R"({"layer":id?,"dx":i32,"dy":i32} (no layer: every selected layer; linked layers follow))", nullptr},
  };
  for (const auto& r : own) {
    // These records are looked up by id in the common table, so their position there does not
    // matter.
    const CommandSpec* spec = commands::find(r.id);
    // Stops before a missing record is dereferenced.
    ASSERT_NE(spec, nullptr) << r.id;
    EXPECT_EQ(spec->label, r.label);
    EXPECT_EQ(std::vector<std::string_view>(spec->menu.begin(), spec->menu.end()), r.menu);
    EXPECT_EQ(spec->params, r.params);
    EXPECT_EQ(spec->shortcut, r.shortcut ? std::optional<std::string_view>(r.shortcut) : std::nullopt);
    EXPECT_TRUE(spec->mutating);
  }
}

TEST(LayerMultiRecordsTest, EnabledRuleReasons) {
  Session none;
  Session one;
  one.add_document(canvas({red("A", {}), red("B", {})}), std::nullopt);
  // Clears both the selection and the active layer, which opening the document had set.
  one.active_doc()->set_layer_selection(std::nullopt, {});
  // In the third column nullptr means that the command is available without a selection. The
  // second column needs a text in each row, since it is turned into a string unconditionally.
  const struct {
    const char* id;
    const char* without_document;
    const char* without_selection;
  } rows[] = {
      {"select.allLayers", "no document open", nullptr},
      {"select.deselectLayers", "no layer selected", "no layer selected"},
      {"select.findLayers", "no document open", nullptr},
      {"layer.selectLinkedLayers", "no document open", "the selected layers are not linked"},
      {"layer.align.leftEdges", "no document open", "no layer selected"},
      {"layer.distribute.vertically", "select three or more layers to distribute", "select three or more layers to distribute"},
      {"layer.linkLayers", "no document open", "no layer selected"},
      {"layer.mergeLayers", "no layer selected", "no layer selected"},
      {"layer.arrange.reverse", "select two or more layers", "select two or more layers"},
      {"layer.lockLayers", "no layer selected", "no layer selected"},
      {"layer.select", "no document open", nullptr},
      {"layer.translate", "no document open", "no active layer"},
      {"layer.groupLayers", "no document open", "no active layer"},
  };
  for (const auto& r : rows) {
    // The session has no document at all. Some rules give a reason about the selection even then,
    // so the text says which check answers first.
    EXPECT_EQ(none.disabled_reason_with(r.id, json::Value{}), std::optional<std::string>(r.without_document)) << r.id;
    EXPECT_EQ(one.disabled_reason_with(r.id, json::Value{}),
              r.without_selection ? std::optional<std::string>(r.without_selection) : std::nullopt)
        << r.id;
  }
}

}  // namespace
}  // namespace layer_multi_cmds_test
}  // namespace corvanthel_engine
