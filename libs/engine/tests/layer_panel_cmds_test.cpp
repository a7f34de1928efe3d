// Layers panel rows and expansion, Stamp Visible and Stamp Down, the layer under a point and
// Frame from Layers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "layer/layer_multi_cmds.hpp"
#include "layer/layer_panel_cmds.hpp"

namespace corvanthel_engine {
namespace layer_panel_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::LayerList;

// Returns a reference into the document the session currently holds. Tests that compare before and
// after copy it into a `Document` value, because a command or `replace_doc` can put another
// document in its place. An active document is required, since the result of `active_doc()` is
// dereferenced unchecked.
const Document& layer_panel_doc(const Session& s) { return *s.active_doc()->doc; }
// The id must belong to a layer of the current document, because the lookup result is dereferenced
// without a check. Fetch the reference again after a command that edits the document.
const Layer& panel_layer(const Session& s, LayerId id) { return *layer_panel_doc(s).layer(id); }
std::string panel_last_label(const Session& s) { return s.active_doc()->history.current_label(); }

// `layers` is listed bottom first, the reverse of what the panel shows. The vector is taken by
// value so that its layers can be moved into the document; callers with a named layer pass it with
// `std::move`.
Document panel_canvas(std::vector<Layer> layers, std::uint32_t w = 32, std::uint32_t h = 32) {
  Document d("Doc", w, h, ColorMode::Rgb, SampleType::U8);
  for (Layer& l : layers) d.layers.push_back(std::move(l));
  return d;
}

// Children are listed bottom first as well. With `expanded` false the group is a single panel row
// and its children have none.
Layer panel_group(std::string name, std::vector<Layer> children, bool expanded = true) {
  Layer g(std::move(name), LayerContent::group(LayerList(std::move(children))));
  g.content.as_group()->expanded = expanded;
  g.blend = corvanthel_color::blend::BlendMode::PassThrough;
  return g;
}

// An empty rectangle `{}` makes a pixel layer without content, which is enough for tests that look
// at order, selection or refusals and not at pixels.
Layer panel_red(std::string name, const Rect& r) {
  return pixel_layer(std::move(name), r, {1, 0, 0, 1});
}

// The walk goes bottom first with a group ahead of its children, and the first match wins, so
// names have to be unique within a test's document. The name is resolved on each call, so it keeps
// working after the document was replaced.
LayerId panel_named(const Session& s, std::string_view name) {
  for (const auto& e : layer_panel_doc(s).walk())
    if (e.layer->name == name) return e.layer->id;
  // `ADD_FAILURE` records the failure but does not leave the function, so a value still has to be
  // returned.
  ADD_FAILURE() << "no layer " << name;
  return LayerId{0};
}

// Turns a returned id into a name, so expectations need not know ids that are given out at run
// time. JSON null becomes the text "null", which is how a pick that hits nothing appears in the
// tables.
std::string name_of(const Session& s, const json::Value& id) {
  return id.is_null() ? std::string("null") : panel_layer(s, LayerId{id.as_uint()}).name;
}

// Sets selection and active layer directly on the document state, without running a command.
// `active` is passed separately and is not added to `names` here, so callers list it in both.
void panel_select(Session& s, const std::vector<std::string_view>& names, std::string_view active) {
  std::vector<LayerId> ids;
  for (auto n : names) ids.push_back(panel_named(s, n));
  s.active_doc()->set_layer_selection(panel_named(s, active), ids);
}

// Writes the selected names separated by commas, then a bar and the active layer, as in "B,g|B"
// for B and g selected with B active. A dash after the bar means that no layer is active.
std::string panel_selection(const Session& s) {
  std::string out;
  for (LayerId id : s.active_doc()->selected_layer_ids())
    out += (out.empty() ? "" : ",") + panel_layer(s, id).name;
  const auto& a = s.active_doc()->active_layer();
  return out + "|" + (a ? panel_layer(s, *a).name : std::string("-"));
}

// One dot per nesting level stands before the name and a space follows it, also after the last
// one. A group G holding Top reads "G .Top ", so expected strings end in a space.
std::string panel_names(const Session& s) {
  std::string out;
  for (const auto& e : layer_panel_doc(s).walk())
    out += std::string(e.depth, '.') + e.layer->name + " ";
  return out;
}

// RGBA of a raster layer's pixel.
std::vector<float> rgba(const Layer& l, std::int32_t x, std::int32_t y) {
  // The buffer is sized to four floats before the call because `read_pixel` fills the storage it
  // is given. The layer has to be a raster layer, as the pointer from `as_raster` is not checked.
  std::vector<float> px(4);
  l.content.as_raster()->read_pixel(x, y, px);
  return px;
}

// ---- panel rows ----

// Top row first: T, G (expanded: its top child h, then C (collapsed: one row), then g), B.
Session rows_session() {
  // The initializer runs bottom to top, so it reads as the reverse of the row order described
  // above. C is the one collapsed group: c1 and c2 exist in the document but have no row of their
  // own.
  Session s;
  s.add_document(
      panel_canvas(
          {panel_red("B", {}),
           panel_group("G", {panel_red("g", {}),
                             panel_group("C", {panel_red("c1", {}), panel_red("c2", {})}, false),
                             panel_red("h", {})}),
           panel_red("T", {})}),
      std::nullopt);
  return s;
}

// One session carries the selection from step to step, so each expectation depends on the active
// layer left by the previous command. Steps can't be reordered without recomputing the expected
// names.
TEST(LayerNavTest, RowsFollowTheExpansion) {
  Session s = rows_session();
  std::string rows;
  // `panel_rows` yields ids top row first, the opposite of `walk()`. The expected text has no c1
  // or c2, because their group is collapsed.
  for (LayerId id : layer_nav_cmds::panel_rows(layer_panel_doc(s)))
    rows += panel_layer(s, id).name + " ";
  EXPECT_EQ(rows, "T G h C g B ");

  // Besides returning the name, the helper checks that the id in the result is the active layer
  // afterwards, so a command that reports one layer and activates another fails at any of its
  // calls.
  const auto go = [&](std::string_view id) {
    const json::Value r = run(s, id);
    EXPECT_EQ(r.find("layer")->as_uint(), s.active_doc()->active_layer()->value);
    return name_of(s, *r.find("layer"));
  };
  // On the top row "above" stays; "below" walks into the expanded group.
  EXPECT_EQ(go("layer.selectAbove"), "T");
  // The row below T is the group G itself; one more step down enters G at its top child h, not at
  // its lowest child g.
  EXPECT_EQ(go("layer.selectBelow"), "G");
  EXPECT_EQ(go("layer.selectBelow"), "h");
  EXPECT_EQ(go("layer.selectBottom"), "B");
  // The bottom row stops the movement instead of wrapping round to T.
  EXPECT_EQ(go("layer.selectBelow"), "B");
  EXPECT_EQ(go("layer.selectTop"), "T");
  // An active layer inside a collapsed group counts as the group's row.
  s.active_doc()->select_only(panel_named(s, "c1"));
  // c1 has no row, so the step starts from C, and the row above C is h. Starting from the position
  // in the document instead would end at c2 or C.
  EXPECT_EQ(go("layer.selectAbove"), "h");
  s.active_doc()->select_only(panel_named(s, "c2"));
  // c2 is also counted as C's row. The row below is g, not c1, although c1 lies directly under c2
  // in the document.
  EXPECT_EQ(go("layer.selectBelow"), "g");
  // Adding a row that is already selected keeps the list and makes it active.
  panel_select(s, {"g", "B"}, "g");
  // g is active and B is the row below it, so the command meets a layer that is in the selection
  // already. The result lists the selected ids bottom first, B before g, although `panel_select`
  // was given g first.
  const json::Value added = run(s, "layer.addBelowToSelection");
  EXPECT_EQ(json::write_compact(added),
            fmt::format(R"({{"layer":{},"selected":[{},{}]}})", panel_named(s, "B").value,
                        panel_named(s, "B").value, panel_named(s, "g").value));
  EXPECT_EQ(panel_selection(s), "B,g|B");
  // From B the row above is g, again already selected, so the list stays and the active layer
  // moves back.
  run(s, "layer.addAboveToSelection");
  EXPECT_EQ(panel_selection(s), "B,g|g");
  // Now the row above g is C, which is new to the selection: it joins the list and becomes active.
  // Its children are not added with it.
  run(s, "layer.addAboveToSelection");
  EXPECT_EQ(panel_selection(s), "B,g,C|C");
  // Without an active layer: above takes the top row, below the bottom row.
  s.active_doc()->set_layer_selection(std::nullopt, {});
  EXPECT_EQ(go("layer.selectAbove"), "T");
  // Cleared a second time because the command before it made T active; without this the next step
  // would start from T and reach G.
  s.active_doc()->set_layer_selection(std::nullopt, {});
  EXPECT_EQ(go("layer.selectBelow"), "B");
  // Moving the selection neither dirties the document nor adds an undo step, even though the
  // records below mark these commands as mutating.
  EXPECT_FALSE(s.active_doc()->dirty());
  EXPECT_TRUE(s.active_doc()->history.past().empty());

  // A document without layers and a session without a document are two separate reasons, each with
  // its own text.
  Session empty;
  empty.add_document(panel_canvas({}), std::nullopt);
  EXPECT_EQ(empty.disabled_reason_with("layer.selectAbove", json::Value{}), "the document has no layers");
  Session none;
  EXPECT_EQ(none.disabled_reason_with("layer.selectTop", json::Value{}), "no document open");
}

// ---- expansion ----

TEST(GroupExpansionTest, ToggleAllAndErrors) {
  Session s = rows_session();
  // The revision is noted before the first toggle and compared after the last, to show that
  // changing the groups' `expanded` flags does not count as an edit.
  const std::uint64_t rev = s.active_doc()->revision;
  // Writes G's state and then C's, plus for expanded. The session starts as "+-".
  const auto flags = [&] {
    std::string out;
    for (const char* n : {"G", "C"})
      out += panel_layer(s, panel_named(s, n)).content.as_group()->expanded ? "+" : "-";
    return out;
  };
  // Without parameters the command works on the active layer and toggles it, so C, collapsed at
  // the start, opens. `groups` counts the groups that were set, here one.
  s.active_doc()->select_only(panel_named(s, "C"));
  EXPECT_EQ(json::write_compact(run(s, "layer.setExpanded")), R"({"expanded":true,"groups":1})");
  EXPECT_EQ(flags(), "++");
  run(s, "layer.setExpanded");
  EXPECT_EQ(flags(), "+-");
  // "all" with a named group follows that group's state; without one, any open group collapses all.
  EXPECT_EQ(json::write_compact(
                run(s, "layer.setExpanded",
                    fmt::format(R"({{"all":true,"layer":{}}})", panel_named(s, "C").value))),
            R"({"expanded":true,"groups":2})");
  // The state before was "+-". C, the named group, was collapsed, so both end up open; without the
  // name, G being open would have collapsed both.
  EXPECT_EQ(flags(), "++");
  run(s, "layer.setExpanded", R"({"all":true})");
  EXPECT_EQ(flags(), "--");
  // A null `layer` is accepted as if the key were absent, whereas -1 in the table below is
  // refused. The given `expanded` states the result outright instead of toggling.
  run(s, "layer.setExpanded", R"({"all":true,"layer":null,"expanded":true})");
  EXPECT_EQ(flags(), "++");
  // Both checks cover all the toggles above: the flags live in the document's groups, yet neither
  // the revision nor the history has moved.
  EXPECT_EQ(s.active_doc()->revision, rev);
  EXPECT_TRUE(s.active_doc()->history.past().empty());

  // C is still active here, so falling back to the active layer would succeed; these errors come
  // from the parameters themselves. An id that is well formed but unknown gets a message without
  // the "invalid parameters" prefix.
  const struct {
    const char* params;
    const char* error;
  } errors[] = {
      {R"({"expanded":"yes"})", "invalid parameters for `layer.setExpanded`: `expanded` must be true or false"},
      {R"({"all":1})", "invalid parameters for `layer.setExpanded`: `all` must be true or false"},
      {R"({"layer":-1})", "invalid parameters for `layer.setExpanded`: `layer` must be a layer id"},
      {R"({"layer":999999999})", "no such layer LayerId(999999999)"},
  };
  // The parameters are streamed into the message so that a failing row can be told from the
  // others.
  for (const auto& e : errors) EXPECT_EQ(run_error(s, "layer.setExpanded", e.params), e.error) << e.params;
  // T is a pixel layer, so the fallback to the active layer finds a layer but not a group. With
  // nothing active, the next check gets a different message.
  s.active_doc()->select_only(panel_named(s, "T"));
  EXPECT_EQ(run_error(s, "layer.setExpanded"),
            fmt::format("invalid parameters for `layer.setExpanded`: layer {} is not a group",
                        panel_named(s, "T").value));
  s.active_doc()->set_layer_selection(std::nullopt, {});
  EXPECT_EQ(run_error(s, "layer.setExpanded"), "invalid parameters for `layer.setExpanded`: no layer given and no active layer");
  // When the document has no group at all the command is disabled up front, before parameters
  // matter.
  Session flat;
  flat.add_document(small_document(), std::nullopt);
  EXPECT_EQ(flat.disabled_reason_with("layer.setExpanded", json::Value{}), "the document has no layer groups");
}

TEST(EffectsExpansionTest, CollapsedListOutsideTheHistory) {
  using corvanthel_doc::effects::Effect;
  Session s = rows_session();
  // The session's document is const, so the effects go onto a copy that is then put back. Effects
  // are given to B, h and T, which covers both the top level and the inside of a group.
  Document d = layer_panel_doc(s);
  for (const char* n : {"B", "h", "T"})
    d.layer_mut(panel_named(s, n))->effects.items.push_back(Effect{Effect::ColorOverlay{}});
  // The second argument makes T the active layer, which the first command below relies on. The
  // swap leaves no undo step, as the history count at the end shows.
  s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)), panel_named(s, "T"));
  // The list is looked up by the document's id rather than read from its layers, so here the state
  // is kept beside the document, unlike a group's `expanded` flag.
  const auto collapsed = [&] {
    std::string out;
    for (LayerId id : fx_view_cmds::collapsed_effects(layer_panel_doc(s).id))
      out += panel_layer(s, id).name;
    return out;
  };
  // Lists start out expanded: the first toggle on the active layer T reports `expanded` false and
  // touches one layer.
  EXPECT_EQ(json::write_compact(run(s, "layer.setEffectsExpanded")), R"({"expanded":false,"layers":1})");
  EXPECT_EQ(collapsed(), "T");
  // Mixed: all collapse; then all expand.
  EXPECT_EQ(json::write_compact(run(s, "layer.setEffectsExpanded", R"({"all":true})")), R"({"expanded":false,"layers":3})");
  EXPECT_EQ(collapsed(), "BhT");
  // All three are collapsed now, so the same command turns them the other way and empties the
  // list.
  run(s, "layer.setEffectsExpanded", R"({"all":true})");
  EXPECT_EQ(collapsed(), "");
  // A named layer sets them all by its own state.
  run(s, "layer.setEffectsExpanded", fmt::format(R"({{"layer":{}}})", panel_named(s, "h").value));
  // The step before collapsed h alone, which makes the state mixed. Naming h, which is collapsed,
  // expands all; without the name a mixed state would collapse them, as shown above.
  run(s, "layer.setEffectsExpanded",
      fmt::format(R"({{"all":true,"layer":{}}})", panel_named(s, "h").value));
  EXPECT_EQ(collapsed(), "");
  // Fills the list with all three layers again, so that the deletion that follows has an entry to
  // drop.
  run(s, "layer.setEffectsExpanded", R"({"expanded":false,"all":true})");
  // A deleted layer's id leaves the list on the next run.
  run(s, "layer.delete", fmt::format(R"({{"layer":{}}})", panel_named(s, "B").value));
  // T is collapsed already, so this run changes nothing about the remaining layers and serves to
  // refresh the list. Of B, h and T, two ids are left.
  run(s, "layer.setEffectsExpanded", R"({"expanded":false})");
  EXPECT_EQ(fx_view_cmds::collapsed_effects(layer_panel_doc(s).id).size(), 2u);
  // G is a group without effects of its own; the effects on its child h do not count for it.
  EXPECT_EQ(
      run_error(s, "layer.setEffectsExpanded",
                fmt::format(R"({{"layer":{}}})", panel_named(s, "G").value)),
      fmt::format("invalid parameters for `layer.setEffectsExpanded`: layer {} has no effects",
                  panel_named(s, "G").value));
  EXPECT_EQ(s.active_doc()->history.past().size(), 1u);  // the delete only
  Session flat;
  flat.add_document(small_document(), std::nullopt);
  EXPECT_EQ(flat.disabled_reason_with("layer.setEffectsExpanded", json::Value{}), "no layer has effects");
}

// ---- stamping ----

TEST(StampTest, VisibleComposite) {
  Session s;
  // The layer inside is visible itself, but its group is hidden, so nothing in the document shows.
  // Visibility has to be judged through the parents for this error to appear.
  Layer hidden_group = panel_group("H", {panel_red("inside", {0, 0, 4, 4})});
  hidden_group.visible = false;
  s.add_document(panel_canvas({std::move(hidden_group)}), std::nullopt);
  EXPECT_EQ(run_error(s, "layer.stampVisible"), "there are no visible layers to stamp");
  Session t;
  t.add_document(small_document(), std::nullopt);
  // The lowest layer is selected so that the placement can be seen: the stamp has to land directly
  // above the active layer, not on top of the stack.
  t.active_doc()->select_only(t.active_doc()->doc->layers[0].id);
  const LayerId first{run(t, "layer.stampVisible").find("layer")->as_uint()};
  // The first stamp became active, so the second goes above it and both end up under Layer 1. An
  // empty object does the same as no parameters.
  const LayerId second{run(t, "layer.stampVisible", "{}").find("layer")->as_uint()};
  EXPECT_EQ(panel_names(t), "Background Layer 2 Layer 3 Layer 1 ");
  EXPECT_EQ(panel_layer(t, first).name, "Layer 2");
  EXPECT_EQ(panel_layer(t, second).name, "Layer 3");
  EXPECT_EQ(panel_selection(t), "Layer 3|Layer 3");
  // The anchor has to move along with the active layer to the new one.
  EXPECT_EQ(t.active_doc()->anchor_layer(), second);
  EXPECT_EQ(panel_last_label(t), "Stamp Visible");
  // Two points are compared, so a stamp filled with a single colour would fail: opaque red at 5, 5
  // and opaque white at 0, 0.
  EXPECT_EQ(rgba(panel_layer(t, first), 5, 5), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(rgba(panel_layer(t, first), 0, 0), (std::vector<float>{1, 1, 1, 1}));
  // Calls the command's function directly with an array as its parameters, which has to be refused
  // with a message rather than read as empty.
  EXPECT_EQ(error_text(stamp_cmds::stamp_visible(t, parse("[]"), RunCtx{})),
            "invalid parameters for `layer.stampVisible`: expected an object");
  // A full copy of the state after both stamps. One undo removes the second stamp alone, and redo
  // has to give back an equal document, ids included in the comparison of layers.
  const Document after = layer_panel_doc(t);
  ASSERT_TRUE(t.undo());
  EXPECT_EQ(panel_names(t), "Background Layer 2 Layer 1 ");
  ASSERT_TRUE(t.redo());
  EXPECT_EQ(layer_panel_doc(t), after);
}

TEST(StampTest, DownKeepsTheLowerLayersId) {
  Session s;
  Layer below = panel_red("Below", {0, 0, 4, 4});
  // Opacity and link group are set to values that differ from the outcome, so the test can tell
  // whether the merge resets them.
  below.opacity = 0.4f;
  below.link_group = 2;
  Layer up = pixel_layer("Up", {2, 2, 6, 6}, {0, 0, 1, 1});
  s.add_document(panel_canvas({panel_red("Bottom", {}), std::move(below), std::move(up)}),
                 std::nullopt);
  // Ids are taken before the command, as the test checks that the lower layer is changed in place
  // under its old id. Up is active without a selection step, because it is the top layer of the
  // added document.
  const LayerId below_id = panel_named(s, "Below"), up_id = panel_named(s, "Up");
  const Document before = layer_panel_doc(s);
  // The result names the layer that stays active, Up, and not the one whose pixels changed.
  EXPECT_EQ(json::write_compact(run(s, "layer.stampDown")), fmt::format(R"({{"layer":{}}})", up_id.value));
  // The reference is taken after the command ran and is read before the undo below, which brings
  // back another document.
  const Layer& merged = panel_layer(s, below_id);
  EXPECT_EQ(merged.name, "Below");
  EXPECT_EQ(merged.opacity, 1.0f);
  // The merged layer drops its link group, and the undo further down has to restore it along with
  // opacity and pixels.
  EXPECT_FALSE(merged.link_group);
  // The 40 % is in the pixels now; the active layer stays and keeps its own pixels.
  EXPECT_NEAR(rgba(merged, 0, 0)[3], 0.4f, 1.0f / 255);
  // The point 3, 3 lies in both rectangles, where opaque blue Up hides Below completely. The point
  // 0, 0 above lies in Below alone, so its alpha shows the baked opacity.
  EXPECT_EQ(rgba(merged, 3, 3), (std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ(panel_selection(s), "Up|Up");
  EXPECT_EQ(panel_last_label(s), "Stamp Down");
  const Document after = layer_panel_doc(s);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(layer_panel_doc(s), before);
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(layer_panel_doc(s), after);

  // Refusals, in the order they are checked.
  Layer fill("Fill", LayerContent{corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{}}});
  Layer locked = panel_group("Locked", {panel_red("l1", {}), panel_red("l2", {})});
  // The lock sits on the group, while l1 and l2 have none of their own. Stamping l2 into l1 must
  // still be refused, so the check has to look at the parents too.
  locked.locks.pixels = true;
  Layer hidden_top = panel_red("HiddenTop", {});
  hidden_top.visible = false;
  Session r;
  r.add_document(panel_canvas({panel_red("under", {}), panel_group("G", {panel_red("lowest", {})}),
                               std::move(fill), panel_red("onFill", {}), std::move(locked),
                               panel_red("base", {}), std::move(hidden_top)}),
                 std::nullopt);
  // The target is the next layer down among siblings. "lowest" therefore finds none inside G,
  // although "under" lies beneath the group. "onFill" stands on a fill layer and "base" on the
  // group Locked. "HiddenTop" has a usable pixel layer below, so its refusal comes from its own
  // visibility.
  const struct {
    const char* active;
    const char* error;
  } refusals[] = {
      {"lowest", "there is no layer below to stamp into"},
      {"under", "there is no layer below to stamp into"},
      {"onFill", "the layer below is not a pixel layer"},
      {"base", "the layer below is not a pixel layer"},
      {"l2", "the layer below is locked"},
      {"HiddenTop", "the layer is hidden"},
  };
  for (const auto& c : refusals) {
    r.active_doc()->select_only(panel_named(r, c.active));
    EXPECT_EQ(run_error(r, "layer.stampDown"), c.error) << c.active;
  }
  // None of the refused commands may leave an undo step behind.
  EXPECT_TRUE(r.active_doc()->history.past().empty());
}

TEST(StampTest, SeveralSelectedIntoANewLayer) {
  Session s;
  Layer hidden = panel_red("Hidden", {0, 0, 2, 2});
  // The hidden layer is part of the selection but must add nothing to the result; its rectangle
  // lies away from Top's so the bounds reveal it.
  hidden.visible = false;
  s.add_document(panel_canvas({std::move(hidden),
                               panel_group("G", {pixel_layer("Top", {4, 4, 6, 6}, {0, 1, 0, 1})}),
                               panel_red("Above", {})}),
                 std::nullopt);
  // The active layer is the hidden, lower one, so the new layer's place and name can be seen to
  // follow the topmost selected layer instead.
  panel_select(s, {"Hidden", "Top"}, "Hidden");
  const LayerId made{run(s, "layer.stampDown").find("layer")->as_uint()};
  // The stamp lies directly above Top and inside G, at the same depth, and both originals stay
  // where they were.
  EXPECT_EQ(panel_names(s), "Hidden G .Top .Top (merged) Above ");
  EXPECT_EQ(panel_layer(s, made).name, "Top (merged)");
  // The bounds equal Top's alone. With Hidden included they would start at 0, 0.
  EXPECT_EQ(layer_multi_cmds::layer_bounds(panel_layer(s, made)), (Rect{4, 4, 6, 6}));
  EXPECT_EQ(panel_selection(s), "Top (merged)|Top (merged)");
  // With several layers selected the undo label differs from the "Stamp Down" of a single layer.
  EXPECT_EQ(panel_last_label(s), "Stamp Layers");
  // Hides Top in a copy of the document and puts that back, which leaves both layers about to be
  // selected hidden while their group stays visible.
  Document d = layer_panel_doc(s);
  d.layer_mut(panel_named(s, "Top"))->visible = false;
  s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)),
                              panel_named(s, "Hidden"));
  // Selects both again, since the stamp had left just the new layer selected.
  panel_select(s, {"Hidden", "Top"}, "Hidden");
  EXPECT_EQ(run_error(s, "layer.stampDown"), "the selected layers are all hidden");
}

// ---- picking ----

// Base (red), Masked (blue, hidden by its mask left of x = 10), a group G holding Inner (green,
// bottom right) and Faint (opacity 0, bottom left), on a 32 × 32 canvas.
Session pick_session() {
  Layer masked = pixel_layer("Masked", {0, 0, 20, 20}, {0, 0, 1, 1});
  masked.mask = corvanthel_doc::LayerMask::hide_all();
  // The mask starts out hiding everything; painting 1 from x = 10 on reveals that half. Masked
  // still has pixels at x below 10, so a miss there is due to the mask.
  masked.mask->surface.fill_rect({10, 0, 20, 20}, std::vector<float>{1.0f});
  Layer faint = panel_red("Faint", {0, 15, 5, 20});
  // Fully transparent yet filled with pixels, which lets the test tell a hit by coverage from one
  // by visible result. It is the topmost layer at the top level, and so the active one once the
  // document is added.
  faint.opacity = 0.0f;
  Session s;
  s.add_document(
      panel_canvas({panel_red("Base", {0, 0, 20, 20}), std::move(masked),
                    panel_group("G", {panel_group("Deeper", {pixel_layer("Inner", {15, 15, 20, 20},
                                                                         {0, 1, 0, 1})})}),
                    std::move(faint)}),
      std::nullopt);
  return s;
}

TEST(PickAtTest, HitsMasksAndTargets) {
  Session s = pick_session();
  // Reads the "layer" key of the result, so it does not fit calls with `list` true, which answer
  // with "layers".
  const auto pick = [&](std::string_view params) { return name_of(s, *run(s, "layer.pickAt", params).find("layer")); };
  // Coordinates are floored to a pixel: 9.99 is pixel 9, left of the revealed part, and 10.7 is
  // pixel 10. For -0.5 that gives -1, outside; cutting off the fraction would give 0 and hit Base.
  // Target "group" returns the outermost group G, not Deeper, and the differently spelled "Group"
  // acts like the default. The largest 32-bit integer has to miss without disturbing the bounds
  // check.
  const struct {
    const char* params;
    const char* picked;
  } cases[] = {
      {R"({"x":2,"y":2,"select":false})", "Base"},  // under the black mask: not a hit
      {R"({"x":12,"y":2,"select":false})", "Masked"},
      {R"({"x":9.99,"y":2,"select":false})", "Base"},
      {R"({"x":10.7,"y":2,"select":false})", "Masked"},
      {R"({"x":16,"y":16,"select":false})", "Inner"},
      {R"({"x":16,"y":16,"target":"group","select":false})", "G"},
      {R"({"x":16,"y":16,"target":"Group","select":false})", "Inner"},
      {R"({"x":2,"y":17,"select":false})", "Faint"},  // opacity plays no part
      {R"({"x":-0.5,"y":2,"select":false})", "null"},
      {R"({"x":25,"y":25})", "null"},
      {R"({"x":2147483647,"y":2})", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(pick(c.params), c.picked) << c.params;
  EXPECT_EQ(
      json::write_compact(run(s, "layer.pickAt", R"({"x":16,"y":16,"list":true})")),
      fmt::format(
          R"({{"layers":[{{"layer":{},"name":"Inner"}},{{"layer":{},"name":"Masked"}},{{"layer":{},"name":"Base"}}]}})",
          panel_named(s, "Inner").value, panel_named(s, "Masked").value,
          panel_named(s, "Base").value));
  // Still the selection the document opened with: `list` selects nothing even though `select` was
  // not turned off, and neither did the pick at 25, 25 that hit no layer.
  EXPECT_EQ(panel_selection(s), "Faint|Faint");
  EXPECT_EQ(pick_cmds::layers_at(layer_panel_doc(s), 2, 2147483647), std::vector<LayerId>{});

  // Selecting: a replace pick inside a multi-layer selection keeps it; toggle goes through
  // "layer.select".
  EXPECT_EQ(pick(R"({"x":16,"y":16,"target":"group"})"), "G");
  // Unlike the table's rows, this pick omits `select`, which defaults to true, and the selected
  // layer is the group rather than the Inner under the point.
  EXPECT_EQ(panel_selection(s), "G|G");
  panel_select(s, {"Base", "Masked"}, "Base");
  // Masked is reported as hit, but as it already belongs to the selection both the list and the
  // active layer Base stay.
  EXPECT_EQ(pick(R"({"x":12,"y":2})"), "Masked");
  EXPECT_EQ(panel_selection(s), "Base,Masked|Base");
  // Toggle takes Masked out of the selection; the result still names the layer that was hit.
  EXPECT_EQ(pick(R"({"x":12,"y":2,"mode":"toggle"})"), "Masked");
  EXPECT_EQ(panel_selection(s), "Base|Base");
  // The message names "layer.select" because the mode is handed on to that command, which does the
  // checking.
  EXPECT_EQ(run_error(s, "layer.pickAt", R"({"x":12,"y":2,"mode":"range!"})"),
            "invalid parameters for `layer.select`: unknown mode `range!`");
  EXPECT_EQ(run_error(s, "layer.pickAt", R"({"y":2})"), "invalid parameters for `layer.pickAt`: missing `x`");
  // A number in a string is not converted; it is reported just like an absent key.
  EXPECT_EQ(run_error(s, "layer.pickAt", R"({"x":"1","y":2})"), "invalid parameters for `layer.pickAt`: missing `x`");
  EXPECT_EQ(run_error(s, "layer.pickAt", R"({"x":1})"), "invalid parameters for `layer.pickAt`: missing `y`");
  // The picks above changed the selection several times without dirtying the document or adding an
  // undo step.
  EXPECT_FALSE(s.active_doc()->dirty());
  EXPECT_TRUE(s.active_doc()->history.past().empty());

  // A disabled mask is ignored; a fill layer covers every point, also off the canvas.
  Document d = layer_panel_doc(s);
  // Switches the mask off but keeps it, so Masked now counts as hit at 2, 2, where the table above
  // found Base.
  d.layer_mut(panel_named(s, "Masked"))->mask->enabled = false;
  d.layers.push_back(Layer("Fill", LayerContent{corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{}}}));
  s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)),
                              panel_named(s, "Base"));
  // Fill is on top of the stack and covers the point. `list` given as false behaves as if it were
  // absent.
  EXPECT_EQ(pick(R"({"x":2,"y":2,"select":false,"list":false})"), "Fill");
  const json::Value all = run(s, "layer.pickAt", R"({"x":2,"y":2,"list":true})");
  // Asserted, not just expected, because the next line indexes the array. The three are Fill,
  // Masked and Base; Faint does not reach this point.
  ASSERT_EQ(all.find("layers")->as_array().size(), 3u);
  EXPECT_EQ(all.find("layers")->as_array()[1].find("name")->as_string(), "Masked");
  EXPECT_EQ(pick(R"({"x":-500,"y":-9000,"select":false})"), "Fill");
}

// ---- frames ----

TEST(FrameFromLayersTest, OneStepWithItsMask) {
  Session s;
  // The rectangles hold edges, not sizes. A and B span left 10, top 10, right 80 and bottom 60
  // together. Under is left out of the selection and would pull the frame to 0, 0 if it were
  // counted.
  s.add_document(panel_canvas({panel_red("Under", {0, 0, 1, 1}), panel_red("A", {10, 20, 50, 60}),
                               panel_red("B", {40, 10, 80, 30})},
                              100, 100),
                 std::nullopt);
  const Document before = layer_panel_doc(s);
  panel_select(s, {"A", "B"}, "A");
  const json::Value r = run(s, "layer.new.frameFromLayers", R"({"name":"Frame"})");
  const LayerId g = panel_named(s, "Frame");
  // The frame is reported as x, y, width and height: 80 - 10 = 70 wide and 60 - 10 = 50 high.
  // `layer` is the id of the new group.
  EXPECT_EQ(json::write_compact(r), fmt::format(R"({{"frame":[10,10,70,50],"layer":{}}})", g.value));
  // The group takes the place of its members above Under, and A and B keep their order inside it.
  EXPECT_EQ(panel_names(s), "Under Frame .A .B ");
  const auto& mask = panel_layer(s, g).mask;
  // Asserted because the mask is dereferenced in the lines after it.
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->surface.content_bounds(), (Rect{10, 10, 80, 60}));
  EXPECT_EQ(value_at(mask->surface, 10, 10), 1.0f);
  // Right and bottom edges are exclusive, so 79, 59 is the last pixel inside the frame, and x = 9
  // lies just outside its left edge.
  EXPECT_EQ(value_at(mask->surface, 79, 59), 1.0f);
  EXPECT_EQ(value_at(mask->surface, 9, 30), 0.0f);
  // Grouping and masking are two changes to the document but must show up as a single entry after
  // "Open".
  EXPECT_EQ(s.active_doc()->history.entries(), (std::vector<std::string>{"Open", "Frame from Layers"}));
  EXPECT_EQ(panel_selection(s), "Frame|Frame");
  const Document after = layer_panel_doc(s);
  // One undo returns to the ungrouped layers; redo brings group and frame back together.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(layer_panel_doc(s), before);
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(layer_panel_doc(s), after);
  // Nothing is left to redo, which confirms that the command made one step and not two.
  EXPECT_FALSE(s.redo());

  // Only empty layers: the whole canvas.
  Session e;
  // Layers without pixels give no bounds to unite, so the canvas size of 40 by 30 is used. No name
  // is given either, and the group gets the default "Group 1".
  e.add_document(panel_canvas({panel_red("a", {}), panel_red("b", {})}, 40, 30), std::nullopt);
  panel_select(e, {"a", "b"}, "a");
  EXPECT_EQ(json::write_compact(*run(e, "layer.new.frameFromLayers").find("frame")), "[0,0,40,30]");
  EXPECT_EQ(panel_layer(e, panel_named(e, "Group 1")).mask->surface.content_bounds(),
            (Rect{0, 0, 40, 30}));
  Session none;
  EXPECT_EQ(none.disabled_reason_with("layer.new.frameFromLayers", json::Value{}), "no document");
  none.add_document(panel_canvas({panel_red("x", {})}), std::nullopt);
  // The selection is cleared by hand because a newly added document starts with its top layer
  // active, which would enable the command.
  none.active_doc()->set_layer_selection(std::nullopt, {});
  EXPECT_EQ(none.disabled_reason_with("layer.new.frameFromLayers", json::Value{}), "select a layer");
}

// ---- the records ----

TEST(LayerPanelRecordsTest, TheirTexts) {
  // Each row mirrors one command record. An empty `menu` means no menu path and a null `shortcut`
  // means none. `mutating` is not the same as making an undo step: the row selection commands have
  // it set, while picking and both expansion commands do not.
  const struct {
    const char* id;
    const char* label;
    std::vector<std::string_view> menu;
    const char* params;
    const char* shortcut;
    bool mutating;
  } rows[] = {
      {"layer.stampVisible", "Stamp Visible", {}, "{} → {layer} (every visible layer merged into a new layer above the active one; the originals stay)", "Cmd+Alt+Shift+E", true},
      {"layer.stampDown", "Stamp Down", {}, "{} → {layer} (a copy of the active layer merged into the pixel layer below; several selected: into a new layer above them)", "Cmd+Alt+E", true},
      {"layer.pickAt", "Auto-Select Layer", {}, R"({"x":px,"y":px,"target":"layer|group"="layer","select":bool=true,"mode":"replace|toggle|add"="replace","list":bool=false (return every layer with pixels there, topmost first)} → {layer} | {layers})", nullptr, false},
      {"layer.selectAbove", "Select Layer Above", {}, "{} (follows the Layers panel's rows; collapsed groups are one row)", "Alt+]", true},
      {"layer.selectBelow", "Select Layer Below", {}, "{} (follows the Layers panel's rows; collapsed groups are one row)", "Alt+[", true},
      {"layer.selectTop", "Select Top Layer", {}, "{} (follows the Layers panel's rows; collapsed groups are one row)", "Alt+.", true},
      {"layer.selectBottom", "Select Bottom Layer", {}, "{} (follows the Layers panel's rows; collapsed groups are one row)", "Alt+,", true},
      {"layer.addAboveToSelection", "Add Layer Above to Selection", {}, "{} (follows the Layers panel's rows; collapsed groups are one row)", "Alt+Shift+]", true},
      {"layer.addBelowToSelection", "Add Layer Below to Selection", {}, "{} (follows the Layers panel's rows; collapsed groups are one row)", "Alt+Shift+[", true},
      {"layer.new.frameFromLayers", "Frame from Layers", {"Layer", "New"}, R"({"name":str?} → {layer, frame:[x,y,w,h]}: groups the selected layers and clips them to a frame rect)", nullptr, true},
      {"layer.setExpanded", "Expand/Collapse Group", {}, R"({"layer":id?,"expanded":bool?,"all":bool?} (no expanded: toggle; all: every group; not an undo step))", nullptr, false},
      {"layer.setEffectsExpanded", "Expand/Collapse Effects", {}, R"({"layer":id?,"expanded":bool?,"all":bool?} (no expanded: toggle; all: every layer with effects; view state, not an undo step))", nullptr, false},
  };
  for (const auto& r : rows) {
    // Adds the command id to failures inside the loop body, since the comparisons don't mention
    // it.
    SCOPED_TRACE(r.id);
    const CommandSpec* spec = commands::find(r.id);
    // Ends the test at a missing record, as the pointer is used right after; later rows are then
    // not checked.
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->label, r.label);
    // The record's menu is copied into a vector so that the two can be compared element by
    // element.
    EXPECT_EQ(std::vector<std::string_view>(spec->menu.begin(), spec->menu.end()), r.menu);
    EXPECT_EQ(spec->params, r.params);
    // The null pointer has to become `nullopt` first, because a string view can't be built from a
    // null `const char*`.
    EXPECT_EQ(spec->shortcut, r.shortcut ? std::optional<std::string_view>(r.shortcut) : std::nullopt);
    EXPECT_EQ(spec->mutating, r.mutating);
  }
  Session none;
  EXPECT_EQ(none.disabled_reason_with("layer.stampVisible", json::Value{}), "no document");
  EXPECT_EQ(none.disabled_reason_with("layer.stampDown", json::Value{}), "no document");
  EXPECT_EQ(none.disabled_reason_with("layer.pickAt", json::Value{}), "no document");
  // An added document without layers has no active layer, which yields a different reason from
  // having no document.
  none.add_document(panel_canvas({}), std::nullopt);
  EXPECT_EQ(none.disabled_reason_with("layer.stampDown", json::Value{}), "no active layer");
}

}  // namespace
}  // namespace layer_panel_cmds_test
}  // namespace corvanthel_engine
