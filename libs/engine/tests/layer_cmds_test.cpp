// The Layer-menu commands: creation, duplication, deletion, properties, arrange, clipping,
// masks, reordering, merge down, flatten and fill layers.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/layer_multi_cmds.hpp"

namespace corvanthel_engine {
namespace layer_cmds_test {
namespace {

using namespace testing;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::Fill;
using corvanthel_doc::GradientStyle;
using corvanthel_doc::Knockout;
using corvanthel_doc::LabelColor;

// Reads the layer id out of a command's result, by default under `layer`. The lookup is
// dereferenced directly, so the key must be present: commands that answer null, such as
// `layer.delete` on one layer, can't be passed here.
LayerId id_of(const json::Value& result, std::string_view key = "layer") {
  return LayerId{result.find(key)->as_uint()};
}

// The reference goes into the document that `doc` points to at this moment. Commands, undo and
// redo put another document in place, so call this again after each one instead of keeping the
// reference.
const Document& layer_doc(const Session& s) { return *s.active_doc()->doc; }
// The lookup result is dereferenced without a check, so the id must exist in the current document.
// Where a layer may be gone, test `layer_doc(s).layer(id)` itself, as the flatten test does.
const Layer& layer(const Session& s, LayerId id) { return *layer_doc(s).layer(id); }

// A session holding `small_document()` (white Background, red Layer 1), Layer 1 active.
Session with_small() {
  Session s;
  s.add_document(small_document(), std::nullopt);
  return s;
}

// Joins the names of one list from the bottom layer to the top, without going into groups. A
// topmost layer with an empty name shows as a trailing comma: "Group 1" followed by "" gives
// "Group 1,".
std::string names(const corvanthel_doc::LayerList& list) {
  std::string out;
  for (const Layer& l : list) out += (out.empty() ? "" : ",") + l.name;
  return out;
}

std::string last_label(const Session& s) { return s.active_doc()->history.current_label(); }

TEST(NewLayerTest, NamesPlacementAndFormats) {
  Session s = with_small();
  // Taking the name "Layer 3" first leaves a gap at 2. The next unnamed layer must fill that gap,
  // so the number can't come from a plain count of layers or from the highest number in use.
  run(s, "layer.new.layer", R"({"name":"Layer 3"})");
  const LayerId l2 = id_of(run(s, "layer.new.layer"));
  EXPECT_EQ(layer(s, l2).name, "Layer 2");
  EXPECT_EQ(layer(s, l2).blend, BlendMode::Normal);
  const LayerId g1 = id_of(run(s, "layer.new.group"));
  EXPECT_EQ(layer(s, g1).name, "Group 1");
  // A new group starts as pass-through, while a new layer starts as Normal.
  EXPECT_EQ(layer(s, g1).blend, BlendMode::PassThrough);
  EXPECT_TRUE(layer(s, g1).content.as_group()->expanded);
  EXPECT_EQ(s.active_doc()->active_layer(), g1);
  EXPECT_EQ(last_label(s), "New Group");
  // With a group active the new layer goes above the group, beside it.
  const LayerId named = id_of(run(s, "layer.new.layer", R"({"name":""})"));
  // An empty string counts as a given name and is kept, which is why the list of names below ends
  // in a comma.
  EXPECT_EQ(layer(s, named).name, "");
  EXPECT_EQ(names(layer_doc(s).layers), "Background,Layer 1,Layer 3,Layer 2,Group 1,");
  EXPECT_TRUE(layer(s, g1).content.as_group()->children.empty());
  // A name that isn't a string is treated as if no name were given. With 1, 2 and 3 in use by now,
  // the default becomes "Layer 4".
  const LayerId numbered = id_of(run(s, "layer.new.layer", R"({"name":5})"));
  EXPECT_EQ(layer(s, numbered).name, "Layer 4");
  EXPECT_EQ(last_label(s), "New Layer");

  // A new raster layer takes its colour mode and sample type from the document. The last row
  // passes no settings and so also pins the defaults of `file.new`: RGB with 8-bit samples.
  const struct {
    const char* params;
    corvanthel_color::PixelFormat format;
  } formats[] = {
      {R"({"mode":"cmyk","depth":16})", {ColorMode::Cmyk, SampleType::U16, true}},
      {R"({"mode":"grayscale","depth":32})", {ColorMode::Grayscale, SampleType::F32, true}},
      {R"({})", {ColorMode::Rgb, SampleType::U8, true}},
  };
  for (const auto& c : formats) {
    Session t;
    run(t, "file.new", c.params);
    const LayerId id = id_of(run(t, "layer.new.layer"));
    EXPECT_EQ(layer(t, id).content.as_raster()->format(), c.format) << c.params;
  }
  // Indexed is the exception to following the document's mode: layers of such a document hold RGB
  // pixels.
  Document indexed("Doc", 4, 4, ColorMode::Indexed, SampleType::U8);
  EXPECT_EQ(commands::layer_pixel_format(indexed), (corvanthel_color::PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
}

// A command that can't run is refused with its id and the reason, before there is any document to
// work on.
TEST(NewLayerTest, NoDocument) {
  Session s;
  EXPECT_EQ(run_error(s, "layer.new.layer"), "command `layer.new.layer` is not available right now: no document open");
}

TEST(DuplicateLayerTest, BackgroundGroupsAndSelection) {
  Session s = with_small();
  const LayerId bg = layer_doc(s).layers[0].id;
  // The Background is named explicitly because Layer 1 is the active layer and would be copied
  // otherwise.
  const LayerId copy = id_of(run(s, "layer.duplicate", fmt::format(R"({{"layer":{}}})", bg.value)));
  EXPECT_EQ(layer(s, copy).name, "Background copy");
  // The copy of a Background is an ordinary layer: the original keeps its transparency lock, the
  // copy has no locks at all.
  EXPECT_EQ(layer(s, copy).locks, corvanthel_doc::Locks{});
  EXPECT_TRUE(layer(s, bg).locks.transparency);
  // The copy sits directly above its source, at index 1 and so below Layer 1, instead of on top of
  // the whole stack.
  EXPECT_EQ(layer_doc(s).layers[1].id, copy);
  EXPECT_EQ(s.active_doc()->active_layer(), copy);
  EXPECT_EQ(last_label(s), "Duplicate Layer");
  // Without a `layer` key the command works on the selection, which is now the first copy, so the
  // suffix is added a second time.
  const LayerId copy2 = id_of(run(s, "layer.duplicate"));
  EXPECT_EQ(layer(s, copy2).name, "Background copy copy");

  // A group copy gives new ids to everything inside.
  Session g;
  Document d = small_document();
  Layer group("G", LayerContent::group({pixel_layer("a", {0, 0, 2, 2}, {1, 0, 0, 1})}));
  // Both ids are read before the group is moved into the document, because `group` must not be
  // read after the move.
  const LayerId inner = group.children()->front().id;
  const LayerId gid = group.id;
  d.layers.push_back(std::move(group));
  g.add_document(std::move(d), std::nullopt);
  const LayerId gcopy = id_of(run(g, "layer.duplicate", fmt::format(R"({{"layer":{}}})", gid.value)));
  const Layer& c = layer(g, gcopy);
  ASSERT_EQ(c.children()->size(), 1u);
  // Layers are looked up by id, so a child that kept its id would make the lookup ambiguous
  // between the original and the copy.
  EXPECT_NE(c.children()->front().id, inner);
  EXPECT_EQ(c.children()->front().name, "a");

  // Three selected layers: an explicit layer copies one, no key copies all three.
  Session m = with_small();
  run(m, "layer.new.layer");
  // `st` stays bound to the document's state through the commands below, while `st.doc` is read
  // afresh each time to see the current layers.
  DocState& st = *m.active_doc();
  std::vector<LayerId> every;
  for (const Layer& l : st.doc->layers) every.push_back(l.id);
  st.set_layer_selection(st.active_layer(), every);
  const LayerId one = st.doc->layers[1].id;
  // An explicit layer wins over the selection: with three layers selected, one copy is made and
  // the count goes from 3 to 4.
  run(m, "layer.duplicate", fmt::format(R"({{"layer":{}}})", one.value));
  EXPECT_EQ(layer_doc(m).layers.size(), 4u);
  // The selection is rebuilt from the current list so that it includes the copy just made.
  every.clear();
  for (const Layer& l : st.doc->layers) every.push_back(l.id);
  st.set_layer_selection(st.doc->layers[2].id, every);
  const json::Value all = run(m, "layer.duplicate");
  // Copying several layers answers an array under `layers`, not the single `layer` that `id_of`
  // reads by default. The four selected layers give four ids, and the document grows from 4 to 8
  // layers.
  ASSERT_TRUE(all.find("layers"));
  EXPECT_EQ(all.find("layers")->as_array().size(), 4u);
  EXPECT_EQ(layer_doc(m).layers.size(), 8u);
  EXPECT_EQ(last_label(m), "Duplicate Layers");
  // Four layers are selected afterwards, as many as were copied, not the eight that the document
  // now holds.
  EXPECT_EQ(m.active_doc()->selected_layer_ids().size(), 4u);
}

TEST(DeleteLayerTest, ActiveLayerAfterwards) {
  Session s = with_small();
  const LayerId bg = layer_doc(s).layers[0].id, l1 = layer_doc(s).layers[1].id;
  const LayerId l2 = id_of(run(s, "layer.new.layer"));
  // Deleting a layer that is not active keeps the active layer.
  EXPECT_TRUE(run(s, "layer.delete", fmt::format(R"({{"layer":{}}})", l1.value)).is_null());
  // `l2` became active when it was created, so removing the layer beneath it must not move the
  // focus.
  EXPECT_EQ(s.active_doc()->active_layer(), l2);
  EXPECT_EQ(last_label(s), "Delete Layer");
  // Deleting the active layer makes the topmost root layer active.
  run(s, "layer.delete");
  // After the two deletions the Background is the only layer left, so it is also the topmost one.
  EXPECT_EQ(s.active_doc()->active_layer(), bg);
  EXPECT_NE(run_error(s, "layer.delete", R"({"layer":999999})").find("no such layer"), std::string::npos);
  // The step count is taken before the last layer goes, to show that emptying the document is a
  // single ordinary step in the history.
  const std::size_t steps = s.active_doc()->history.past().size();
  // The only layer goes too, leaving an empty document.
  EXPECT_TRUE(run(s, "layer.delete").is_null());
  EXPECT_TRUE(layer_doc(s).layers.empty());
  // A document without layers has no active layer, so code that reads `active_layer()` must cope
  // with an empty value.
  EXPECT_FALSE(s.active_doc()->active_layer());
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);

  // Deleting a group holding the active layer; then every selected layer at once.
  Session g = with_small();
  const LayerId grp = id_of(run(g, "layer.new.group"));
  const LayerId inside = id_of(run(g, "layer.new.layer"));
  // A new layer is placed above an active group and not inside it, hence the separate move.
  // Without a `layer` key it moves the active layer, which is `inside`.
  run(g, "layer.moveTo", fmt::format(R"({{"target":{},"position":"into"}})", grp.value));
  EXPECT_EQ(g.active_doc()->active_layer(), inside);
  run(g, "layer.delete", fmt::format(R"({{"layer":{}}})", grp.value));
  // The active layer vanished along with its group, so the topmost remaining root layer takes
  // over, just as when the active layer is deleted directly.
  EXPECT_EQ(g.active_doc()->active_layer(), layer_doc(g).layers.back().id);
  DocState& st = *g.active_doc();
  // Both remaining layers are selected here. Deleting a multiple selection refuses to empty the
  // document, unlike the deletion of a single last layer above, which is allowed.
  st.set_layer_selection(st.active_layer(), {layer_doc(g).layers[0].id, layer_doc(g).layers[1].id});
  EXPECT_EQ(run_error(g, "layer.delete"), "a document must keep at least one layer");
  run(g, "layer.new.layer");
  // Two of the three layers are selected, which leaves one and so passes the rule. The selection
  // is set again because a layer was created in between.
  st.set_layer_selection(layer_doc(g).layers[1].id,
                         {layer_doc(g).layers[0].id, layer_doc(g).layers[1].id});
  // Deleting several layers answers how many went, while deleting a single one answers null.
  EXPECT_EQ(json::write_compact(run(g, "layer.delete")), R"({"deleted":2})");
  EXPECT_EQ(layer_doc(g).layers.size(), 1u);
}

TEST(SetPropsTest, ValuesAndLabels) {
  // Opacity is clamped to 0..1, so 1.5 gives 1 and -3 gives 0, and a value of the wrong type is
  // ignored. The label is "Layer Visibility" when `visible` is the one property given; `layer` and
  // `coalesce` don't count as properties, but adding `opacity` turns it into "Layer Properties".
  // The `j` delimiter in the linear dodge row is needed because the `)"` in its text would end a
  // plain raw string.
  const struct {
    const char* params;
    const char* label;
    float opacity;
    BlendMode blend;
  } cases[] = {
      {R"({"opacity":1.5})", "Layer Properties", 1.0f, BlendMode::Normal},
      {R"({"opacity":-3})", "Layer Properties", 0.0f, BlendMode::Normal},
      {R"({"opacity":"0.2"})", "Layer Properties", 1.0f, BlendMode::Normal},
      {R"({"visible":false})", "Layer Visibility", 1.0f, BlendMode::Normal},
      {R"({"visible":false,"layer":"x","coalesce":"v"})", "Layer Visibility", 1.0f, BlendMode::Normal},
      {R"({"visible":false,"opacity":0.5})", "Layer Properties", 0.5f, BlendMode::Normal},
      {R"j({"blend":"linear dodge (add)"})j", "Layer Properties", 1.0f, BlendMode::LinearDodge},
      {R"({"blend":"LinearDodge"})", "Layer Properties", 1.0f, BlendMode::LinearDodge},
      {R"({})", "Layer Properties", 1.0f, BlendMode::Normal},
  };
  for (const auto& c : cases) {
    // Each case gets a new session, so an opacity or blend mode set by one row can't carry over
    // into the defaults expected by the next.
    Session s = with_small();
    run(s, "layer.setProps", c.params);
    // Index 1 is Layer 1, the active layer and therefore the one changed when no valid layer is
    // named.
    const Layer& l = layer_doc(s).layers[1];
    EXPECT_EQ(last_label(s), c.label) << c.params;
    EXPECT_EQ(l.opacity, c.opacity) << c.params;
    EXPECT_EQ(l.blend, c.blend) << c.params;
  }
}

TEST(SetPropsTest, LocksChannelsLabelKnockout) {
  Session s = with_small();
  // The two keys contradict each other here, and the result follows the entry in `locks`.
  run(s, "layer.setProps", R"({"locked":true,"locks":{"all":false}})");
  EXPECT_FALSE(layer_doc(s).layers[1].locks.all);
  run(s, "layer.setProps", R"({"locks":{"pixels":true}})");
  // A lock value that isn't a boolean clears the lock instead of being ignored: `pixels` was set
  // one step earlier and the number 1 turns it off. Opacity differs, as a value of the wrong type
  // leaves it alone.
  run(s, "layer.setProps", R"({"locks":{"pixels":1}})");
  EXPECT_FALSE(layer_doc(s).layers[1].locks.pixels);
  run(s, "layer.setProps", R"({"channels":[true,false,true]})");
  // The list says which channels are included, while the field stores the excluded ones as bits.
  // In [true,false,true] the second entry is off, so bit 1 is set and the mask is 2.
  EXPECT_EQ(layer_doc(s).layers[1].excluded_channels, 2u);
  // Forty entries are more than the mask has bits. The first 32 fill it to 0xFFFFFFFF, and the
  // remaining eight must have no effect.
  json::Array forty(40, json::Value(false));
  json::Value p = json::Object{{"channels", json::Value(forty)}};
  // Calls `execute` directly because the parameters are already a JSON value, whereas `run` takes
  // them as text.
  ASSERT_TRUE(s.execute("layer.setProps", p));
  EXPECT_EQ(layer_doc(s).layers[1].excluded_channels, 0xFFFFFFFFu);
  // An empty list excludes nothing, so it resets the full mask from the step before to 0.
  run(s, "layer.setProps", R"({"channels":[]})");
  EXPECT_EQ(layer_doc(s).layers[1].excluded_channels, 0u);
  // Colour names are trimmed, ignore case and accept the spelling "grey" as well.
  run(s, "layer.setProps", R"({"color":"  Grey "})");
  EXPECT_EQ(layer_doc(s).layers[1].label, LabelColor::Gray);
  run(s, "layer.setProps", R"({"color":"none"})");
  EXPECT_EQ(layer_doc(s).layers[1].label, LabelColor::None);
  run(s, "layer.setProps", R"({"knockout":"shallow","blendClipped":false,"blendInterior":true,"maskHidesEffects":true,"vectorMaskHidesEffects":true,"clipped":true})");
  const Layer& l = layer_doc(s).layers[1];
  EXPECT_EQ(l.knockout, Knockout::Shallow);
  EXPECT_FALSE(l.blend_clipped);
  EXPECT_TRUE(l.blend_interior && l.mask_hides_effects && l.vector_mask_hides_effects && l.clipped);
}

// Parameters are checked as a whole before anything changes. The row with `name` and `knockout`
// shows it: the name is valid, yet it must not be applied because the knockout is refused.
// Knockout names are also case-sensitive, unlike blend modes and colours.
TEST(SetPropsTest, RefusalsLeaveEverythingUnchanged) {
  const struct {
    const char* params;
    const char* message;
  } cases[] = {
      {R"({"blend":"Lighten More"})", "unknown blend mode `Lighten More`"},
      {R"({"name":"New","knockout":"Deep"})", "unknown knockout `Deep` (none, shallow, deep)"},
      {R"({"color":null})", "`color` must be a string"},
      {R"({"color":"pink"})", "unknown color `pink` (none, red, orange, yellow, green, blue, violet, gray)"},
      {R"({"locks":{"pixel":true}})", "unknown lock `pixel`"},
  };
  for (const auto& c : cases) {
    Session s = with_small();
    const auto before = s.active_doc()->doc;
    EXPECT_EQ(run_error(s, "layer.setProps", c.params),
              std::string("invalid parameters for `layer.setProps`: ") + c.message);
    // Compares `doc` itself and not what it points to, so a refused command must leave the very
    // same document in place, not an equal copy.
    EXPECT_EQ(s.active_doc()->doc, before);
    EXPECT_TRUE(s.active_doc()->history.past().empty());
  }
}

TEST(ArrangeTest, MovesWithinTheSiblingList) {
  Session s = with_small();
  const LayerId l1 = layer_doc(s).layers[1].id;
  // Layer 1 is active and already on top. Arranging past the end is an error and not a silent
  // success.
  EXPECT_EQ(run_error(s, "layer.arrange.bringForward"), "layer can't move further");
  const LayerId l2 = id_of(run(s, "layer.new.layer"));
  const LayerId l3 = id_of(run(s, "layer.new.layer"));
  run(s, "layer.arrange.bringToFront", fmt::format(R"({{"layer":{}}})", l2.value));
  EXPECT_EQ(names(layer_doc(s).layers), "Background,Layer 1,Layer 3,Layer 2");
  // Arranging a layer named by id doesn't activate it: Layer 3, created last, keeps the focus
  // while Layer 2 moves.
  EXPECT_EQ(s.active_doc()->active_layer(), l3);
  EXPECT_EQ(last_label(s), "Arrange");
  // Traced from the bottom up: sending Layer 2 to the back gives 2, Background, 1, 3. Bringing it
  // forward one place gives Background, 2, 1, 3, and sending Layer 1 backward gives Background, 1,
  // 2, 3. Note that a layer may be arranged below the Background.
  run(s, "layer.arrange.sendToBack", fmt::format(R"({{"layer":{}}})", l2.value));
  EXPECT_EQ(layer_doc(s).layers[0].id, l2);
  run(s, "layer.arrange.bringForward", fmt::format(R"({{"layer":{}}})", l2.value));
  run(s, "layer.arrange.sendBackward", fmt::format(R"({{"layer":{}}})", l1.value));
  EXPECT_EQ(names(layer_doc(s).layers), "Background,Layer 1,Layer 2,Layer 3");
  // Inside a group, arranging stops at the group's ends.
  const LayerId g = id_of(run(s, "layer.new.group"));
  run(s, "layer.moveTo", fmt::format(R"({{"layer":{},"target":{},"position":"into"}})", l1.value, g.value));
  run(s, "layer.moveTo", fmt::format(R"({{"layer":{},"target":{},"position":"into"}})", l3.value, g.value));
  // "Back" means the lowest place among the group's children, not in the document. One more step
  // down is refused, although the group itself still has layers beneath it.
  run(s, "layer.arrange.sendToBack", fmt::format(R"({{"layer":{}}})", l3.value));
  EXPECT_EQ(names(*layer(s, g).children()), "Layer 3,Layer 1");
  EXPECT_EQ(run_error(s, "layer.arrange.sendBackward", fmt::format(R"({{"layer":{}}})", l3.value)),
            "layer can't move further");
}

TEST(ClippingAndMaskTest, FlagsAndBackground) {
  Session s = with_small();
  const LayerId bg = layer_doc(s).layers[0].id;
  run(s, "layer.createClippingMask");
  // Setting the flag a second time changes nothing in the layer but still records a step, so the
  // history holds two.
  run(s, "layer.createClippingMask");
  EXPECT_TRUE(layer_doc(s).layers[1].clipped);
  EXPECT_EQ(s.active_doc()->history.past().size(), 2u);
  run(s, "layer.releaseClippingMask");
  EXPECT_FALSE(layer_doc(s).layers[1].clipped);
  EXPECT_EQ(last_label(s), "Release Clipping Mask");

  // Deleting a mask that the Background doesn't have leaves it a Background, but still records the
  // labelled step.
  run(s, "layer.layerMask.delete", fmt::format(R"({{"layer":{}}})", bg.value));
  EXPECT_EQ(layer(s, bg).name, "Background");
  EXPECT_EQ(last_label(s), "Delete Layer Mask");
  run(s, "layer.layerMask.hideAll", fmt::format(R"({{"layer":{}}})", bg.value));
  // Adding a mask turns the Background into an ordinary layer: it is renamed "Layer 0" and loses
  // its transparency and position locks.
  EXPECT_EQ(layer(s, bg).name, "Layer 0");
  EXPECT_FALSE(layer(s, bg).locks.transparency || layer(s, bg).locks.position);
  EXPECT_EQ(value_at(layer(s, bg).mask->surface, 3, 3), 0.0f);
  EXPECT_EQ(last_label(s), "Add Layer Mask");
  // The layer already has a mask from `hideAll`. The new one replaces it, so the value at the same
  // pixel goes from 0 to 1.
  run(s, "layer.layerMask.revealAll", fmt::format(R"({{"layer":{}}})", bg.value));
  EXPECT_EQ(value_at(layer(s, bg).mask->surface, 3, 3), 1.0f);

  EXPECT_EQ(run_error(s, "layer.layerMask.revealSelection"),
            "command `layer.layerMask.revealSelection` is not available right now: no selection");
  // Without any document the reason is still the missing selection, not "no document open" as for
  // `layer.new.layer`.
  Session none;
  EXPECT_EQ(run_error(none, "layer.layerMask.revealSelection"),
            "command `layer.layerMask.revealSelection` is not available right now: no selection");
  // The rectangle spans 2 up to, but not including, 6 on both axes. So (3,3) lies inside and is
  // revealed, and (10,10) lies outside and is hidden.
  run(s, "select.rect", R"({"x":2,"y":2,"width":4,"height":4})");
  run(s, "layer.layerMask.revealSelection");
  const Surface& mask = layer_doc(s).layers[1].mask->surface;
  EXPECT_EQ(value_at(mask, 3, 3), 1.0f);
  EXPECT_EQ(value_at(mask, 10, 10), 0.0f);
  EXPECT_NE(run_error(s, "layer.createClippingMask", R"({"layer":123456789})").find("no such layer"), std::string::npos);
}

TEST(MoveToTest, PositionsAndRefusals) {
  Session s = with_small();
  const LayerId bg = layer_doc(s).layers[0].id, l1 = layer_doc(s).layers[1].id;
  const LayerId g = id_of(run(s, "layer.new.group"));
  // Builds the parameters for moving `layer_id` relative to `target`. The position is inserted as
  // given, so invalid words can be tried as well.
  const auto move = [&](LayerId layer_id, LayerId target, const char* pos) {
    return fmt::format(R"({{"layer":{},"target":{},"position":"{}"}})", layer_id.value, target.value, pos);
  };
  run(s, "layer.moveTo", move(l1, g, "into"));
  EXPECT_EQ(names(*layer(s, g).children()), "Layer 1");
  EXPECT_EQ(s.active_doc()->active_layer(), l1);
  EXPECT_EQ(last_label(s), "Reorder Layers");
  // A target outside the group takes the layer out of it: Layer 1 leaves the group and lands
  // beneath the Background, at index 0.
  run(s, "layer.moveTo", move(l1, bg, "below"));
  EXPECT_EQ(layer_doc(s).layers[0].id, l1);
  // An unknown position is treated as "above", which is also the default. Layer 1 goes from
  // beneath the Background to just above it.
  run(s, "layer.moveTo", move(l1, bg, "sideways"));
  EXPECT_EQ(names(layer_doc(s).layers), "Background,Layer 1,Group 1");
  EXPECT_EQ(run_error(s, "layer.moveTo", move(l1, bg, "into")), "target is not a group");
  // Moving a layer next to itself succeeds with null but records no step, so it leaves nothing to
  // undo.
  const std::size_t steps = s.active_doc()->history.past().size();
  EXPECT_TRUE(run(s, "layer.moveTo", move(l1, l1, "above")).is_null());
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
  // `layer` may be left out in favour of the active layer, but `target` has no default.
  EXPECT_EQ(run_error(s, "layer.moveTo", R"({"position":"below"})"),
            "invalid parameters for `layer.moveTo`: missing `target`");
  run(s, "layer.moveTo", move(l1, g, "into"));
  // Layer 1 is now a child of the group, so a place beside it is inside the group. Moving the
  // group there would make it its own descendant.
  EXPECT_EQ(run_error(s, "layer.moveTo", move(g, l1, "above")), "can't move a group into itself");
  EXPECT_NE(run_error(s, "layer.moveTo", move(l1, LayerId{987654321}, "above")).find("no such layer"),
            std::string::npos);
}

TEST(MoveToTest, NestingLimit) {
  // Moving a chain of 100 nested groups (a layer in the innermost) into one more group puts
  // that layer 101 groups deep and is refused; a chain of 99 ends 100 deep and is accepted.
  Session s;
  Document d("Doc", 8, 8, ColorMode::Rgb, SampleType::U8);
  Layer inner = pixel_layer("px", {}, {});
  // Each pass wraps the result of the pass before in one more group. The inner layer is moved into
  // `kids` before `inner` is assigned again, so no moved-from layer is read.
  for (int i = 0; i < 100; ++i) {
    std::vector<Layer> kids;
    kids.push_back(std::move(inner));
    inner = Layer("g", LayerContent::group(std::move(kids)));
  }
  // The ids of the outermost group and of the target are saved before both are moved into the
  // document.
  const LayerId chain = inner.id;
  d.layers.push_back(std::move(inner));
  Layer outer("outer", LayerContent::group());
  const LayerId outer_id = outer.id;
  d.layers.push_back(std::move(outer));
  s.add_document(std::move(d), std::nullopt);
  EXPECT_EQ(run_error(s, "layer.moveTo",
                      fmt::format(R"({{"layer":{},"target":{},"position":"into"}})", chain.value, outer_id.value)),
            "Reorder Layer would nest layers deeper than 100 groups");
  Session t;
  Document e("Doc", 8, 8, ColorMode::Rgb, SampleType::U8);
  Layer in2 = pixel_layer("px", {}, {});
  for (int i = 0; i < 99; ++i) {
    std::vector<Layer> kids;
    kids.push_back(std::move(in2));
    in2 = Layer("g", LayerContent::group(std::move(kids)));
  }
  const LayerId chain2 = in2.id;
  e.layers.push_back(std::move(in2));
  Layer outer2("outer", LayerContent::group());
  const LayerId outer2_id = outer2.id;
  e.layers.push_back(std::move(outer2));
  t.add_document(std::move(e), std::nullopt);
  run(t, "layer.moveTo", fmt::format(R"({{"layer":{},"target":{},"position":"into"}})", chain2.value, outer2_id.value));
  // 99 nested groups plus the new outer one make exactly 100, so the limit itself is still
  // allowed.
  EXPECT_EQ(layer_doc(t).max_group_depth(), 100u);
}

// Straight RGBA of a raster layer's pixel.
corvanthel_raster::Rgba px(const Layer& l, std::int32_t x, std::int32_t y) { return l.content.as_raster()->rgba(x, y); }

// Compares four channels one by one and names the index of a channel that is off. The default
// tolerance is one step of an 8-bit channel, to allow for rounding in storage.
void expect_near(const corvanthel_raster::Rgba& a, const corvanthel_raster::Rgba& b, float tol = 1.0f / 255.0f) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], tol) << i;
}

TEST(MergeDownTest, PairsAndProperties) {
  // Lower: blue at opacity 0.5 and fill 0.8 over (0,0)-(8,8); upper: hidden red.
  Session s;
  Document d("Doc", 16, 16, ColorMode::Rgb, SampleType::U8);
  Layer lower = pixel_layer("Lower", {0, 0, 8, 8}, {0, 0, 1, 1});
  // These two values multiply to 0.5 × 0.8 = 0.4, the alpha expected of the merged blue pixels.
  lower.opacity = 0.5f;
  lower.fill_opacity = 0.8f;
  lower.blend = BlendMode::Multiply;
  lower.locks.pixels = true;
  const LayerId lower_id = lower.id;
  Layer upper = pixel_layer("Upper", {4, 4, 12, 12}, {1, 0, 0, 1});
  // A hidden upper layer adds nothing to the result, yet the merge still removes it.
  upper.visible = false;
  d.layers.push_back(std::move(lower));
  d.layers.push_back(std::move(upper));
  s.add_document(std::move(d), std::nullopt);
  EXPECT_TRUE(run(s, "layer.mergeDown").is_null());
  ASSERT_EQ(layer_doc(s).layers.size(), 1u);
  const Layer& m = layer_doc(s).layers[0];
  // The merged layer keeps the lower layer's id, so anything that refers to that layer stays
  // valid.
  EXPECT_EQ(m.id, lower_id);
  EXPECT_EQ(m.name, "Lower");
  EXPECT_EQ(m.blend, BlendMode::Multiply);
  // Opacity and fill are now part of the pixels, so both go back to 1. Otherwise the 0.4 would be
  // applied a second time when the layer is shown.
  EXPECT_EQ(m.opacity, 1.0f);
  EXPECT_EQ(m.fill_opacity, 1.0f);
  EXPECT_EQ(m.locks, corvanthel_doc::Locks{});
  expect_near(px(m, 1, 1), {0, 0, 1, 0.4f});
  // This point was covered by the hidden red layer alone, so it stays fully transparent.
  expect_near(px(m, 10, 10), {0, 0, 0, 0});
  EXPECT_EQ(s.active_doc()->active_layer(), lower_id);
  EXPECT_EQ(last_label(s), "Merge Down");
  EXPECT_EQ(run_error(s, "layer.mergeDown"), "no layer below to merge into");
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(layer_doc(s).layers.size(), 2u);
  EXPECT_EQ(layer_doc(s).layers[0].opacity, 0.5f);
}

TEST(MergeDownTest, HiddenLowerBackgroundAndGroups) {
  // Onto a hidden lower layer: only the upper pixels remain, visible.
  Session s = with_small();
  // Names the Background explicitly so that Layer 1 stays active and is the one merged down
  // afterwards.
  run(s, "layer.setProps",
      fmt::format(R"({{"layer":{},"visible":false}})", layer_doc(s).layers[0].id.value));
  const LayerId bg = layer_doc(s).layers[0].id;
  run(s, "layer.mergeDown");
  const Layer& m = layer_doc(s).layers[0];
  EXPECT_TRUE(m.visible);
  EXPECT_EQ(m.id, bg);
  EXPECT_EQ(m.name, "Background");
  // The name "Background" alone doesn't make a layer the Background: the merged layer keeps the
  // name but no longer counts as one.
  EXPECT_FALSE(commands::is_background(layer_doc(s), bg));
  expect_near(px(m, 5, 5), {1, 0, 0, 1});
  // Outside the red square nothing is left, because the hidden white layer isn't painted into the
  // merge.
  expect_near(px(m, 20, 20), {0, 0, 0, 0});

  // The bottom of a group's children has nothing below it in its own list.
  Session g = with_small();
  const LayerId grp = id_of(run(g, "layer.new.group"));
  const LayerId inside = id_of(run(g, "layer.new.layer"));
  run(g, "layer.moveTo", fmt::format(R"({{"target":{},"position":"into"}})", grp.value));
  EXPECT_EQ(run_error(g, "layer.mergeDown", fmt::format(R"({{"layer":{}}})", inside.value)),
            "no layer below to merge into");
  // A layer merged onto a pass-through group takes the group's id, name and blend mode.
  ASSERT_TRUE(g.select_layer(grp));
  // The group was selected first, so this layer is created directly above it and the group becomes
  // the layer below.
  const LayerId top = id_of(run(g, "layer.new.layer", R"({"name":"Top"})"));
  run(g, "layer.mergeDown", fmt::format(R"({{"layer":{}}})", top.value));
  // The group's id still finds a layer, but that layer now holds pixels instead of children. It
  // even keeps the pass-through blend mode that came from the group.
  const Layer& merged = layer(g, grp);
  EXPECT_TRUE(merged.content.as_raster());
  EXPECT_EQ(merged.blend, BlendMode::PassThrough);
  EXPECT_EQ(merged.name, "Group 1");
}

TEST(FlattenTest, WhiteBackgroundAndUndo) {
  Session s;
  run(s, "file.new", R"({"width":8,"height":8,"background":"transparent"})");
  run(s, "layer.new.layer");
  const LayerId hidden = id_of(run(s, "layer.new.layer"));
  run(s, "layer.setProps", R"({"visible":false})");
  // Flattening works on the whole document and takes no parameters, so the `layer` key has no
  // influence.
  EXPECT_TRUE(run(s, "layer.flattenImage", R"({"layer":1})").is_null());
  ASSERT_EQ(layer_doc(s).layers.size(), 1u);
  const Layer& bg = layer_doc(s).layers[0];
  EXPECT_EQ(bg.name, "Background");
  EXPECT_TRUE(commands::is_background(layer_doc(s), bg.id));
  // The layers that were flattened held no visible pixels. The opaque white therefore comes from
  // the flattening itself, which fills whatever is transparent.
  expect_near(px(bg, 0, 0), {1, 1, 1, 1});
  expect_near(px(bg, 7, 7), {1, 1, 1, 1});
  EXPECT_EQ(s.active_doc()->active_layer(), bg.id);
  EXPECT_EQ(last_label(s), "Flatten Image");
  ASSERT_TRUE(s.undo());
  // Undo brings back the hidden layer under its old id, although flattening had dropped it.
  EXPECT_TRUE(layer_doc(s).layer(hidden));
}

TEST(FillLayerTest, SolidColours) {
  // Hex text needs six digits, or eight with alpha, and extra leading `#` signs are accepted: 80
  // at the end gives 128/255. A list needs at least three numbers. Names, three-digit hex and the
  // two-number list fall back to the foreground colour without an error.
  const struct {
    const char* params;
    std::array<float, 4> rgba;
  } cases[] = {
      {R"({"color":"#ff0000"})", {1, 0, 0, 1}},
      {R"({"color":"##00ff0080"})", {0, 1, 0, 128.0f / 255.0f}},
      {R"({"color":"red"})", {0.2f, 0.3f, 0.4f, 1}},
      {R"({"color":"#f00"})", {0.2f, 0.3f, 0.4f, 1}},
      {R"({"color":[0.2,0.4,0.6]})", {0.2f, 0.4f, 0.6f, 1}},
      {R"({"color":[0.2,0.4]})", {0.2f, 0.3f, 0.4f, 1}},
  };
  for (const auto& c : cases) {
    Session s;
    // A CMYK document is used on purpose, to show that the fill colour is stored as RGB and
    // doesn't follow the document's mode.
    run(s, "file.new", R"({"width":4,"height":4,"mode":"cmyk"})");
    // A foreground unlike the other expected colours makes the fallback rows easy to tell apart.
    s.tool.foreground = {0.2f, 0.3f, 0.4f, 1.0f};
    const LayerId id = id_of(run(s, "layer.newFillLayer.solidColor", c.params));
    const auto& fill = std::get<Fill>(layer(s, id).content.kind);
    const auto& color = std::get<Fill::Solid>(fill.kind).color;
    EXPECT_EQ(color.mode, ColorMode::Rgb) << c.params;
    // RGB uses three of the four components, so the last must be 0; alpha is kept in a field of
    // its own.
    EXPECT_EQ(color.c, (std::array<float, 4>{c.rgba[0], c.rgba[1], c.rgba[2], 0})) << c.params;
    EXPECT_EQ(color.alpha, c.rgba[3]) << c.params;
    EXPECT_EQ(layer(s, id).name, "Color Fill 1");
    EXPECT_EQ(last_label(s), "New Color Fill Layer");
  }
  Session s = with_small();
  run(s, "layer.newFillLayer.solidColor");
  // Fill layers are numbered under their own base name, so the second one is "Color Fill 2"
  // whatever the other layers are called.
  const LayerId second = id_of(run(s, "layer.newFillLayer.solidColor"));
  EXPECT_EQ(layer(s, second).name, "Color Fill 2");
}

TEST(FillLayerTest, Gradients) {
  // Style names ignore case, and an unknown one falls back to linear. Values of the wrong type
  // keep their defaults: the text "45" leaves the angle at 90 and the number 1 leaves `reverse`
  // false. Angles are stored as given, so -400 isn't wrapped or clamped.
  const struct {
    const char* params;
    GradientStyle style;
    float angle;
    bool reverse;
  } cases[] = {
      {R"({})", GradientStyle::Linear, 90.0f, false},
      {R"({"style":"RADIAL","angle":30.5,"reverse":true})", GradientStyle::Radial, 30.5f, true},
      {R"({"style":"spiral","angle":"45","reverse":1})", GradientStyle::Linear, 90.0f, false},
      {R"({"style":"Diamond","angle":-400})", GradientStyle::Diamond, -400.0f, false},
  };
  for (const auto& c : cases) {
    Session s = with_small();
    const LayerId id = id_of(run(s, "layer.newFillLayer.gradient", c.params));
    const auto& g = std::get<Fill::Gradient>(std::get<Fill>(layer(s, id).content.kind).kind);
    EXPECT_EQ(g.style, c.style) << c.params;
    EXPECT_EQ(g.angle, c.angle) << c.params;
    EXPECT_EQ(g.reverse, c.reverse) << c.params;
    EXPECT_EQ(g.scale, 1.0f);
    EXPECT_FALSE(g.dither);
    EXPECT_TRUE(g.align);
    // Stops the test here if the count is wrong, because both stops are read by index below. With
    // no colours given, the gradient runs from black to white.
    ASSERT_EQ(g.stops.size(), 2u);
    EXPECT_EQ(g.stops[0].second.c, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(g.stops[1].first, 1.0f);
    EXPECT_EQ(g.stops[1].second.c, (std::array<float, 4>{1, 1, 1, 0}));
    EXPECT_EQ(layer(s, id).name, "Gradient Fill 1");
    EXPECT_EQ(last_label(s), "New Gradient Fill Layer");
  }
  // With a group active the fill layer goes above the group.
  Session s = with_small();
  const LayerId grp = id_of(run(s, "layer.new.group"));
  const LayerId fill = id_of(run(s, "layer.newFillLayer.solidColor"));
  // The fill layer becomes the last root layer and the group stays empty, the same placement rule
  // as for a new raster layer.
  EXPECT_EQ(layer_doc(s).layers.back().id, fill);
  EXPECT_TRUE(layer(s, grp).children()->empty());
}

}  // namespace
}  // namespace layer_cmds_test
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace layer_cmds_test {
namespace {

TEST(LayerRecordsTest, RowsOfTheTable) {
  // Each row pins what the command table publishes about one command: label, menu path, shortcut
  // and parameter text. A null shortcut means that the command has none, and an empty menu that it
  // is in no menu. A change to a record has to be made here too.
  const struct {
    const char* id;
    const char* label;
    std::vector<std::string_view> menu;
    const char* shortcut;
    const char* params;
  } rows[] = {
      {"layer.new.layer", "Layer…", {"Layer", "New"}, "Cmd+Shift+N", R"({"name":str?})"},
      {"layer.new.group", "Group…", {"Layer", "New"}, nullptr, R"({"name":str?})"},
      {"layer.duplicate", "Duplicate Layer…", {"Layer"}, nullptr, R"({"layer":id?} (no layer: every selected layer))"},
      {"layer.delete", "Delete Layer", {"Layer", "Delete"}, nullptr, R"({"layer":id?} (no layer: every selected layer))"},
      {"layer.arrange.bringForward", "Bring Forward", {"Layer", "Arrange"}, "Cmd+]", R"({"layer":id?})"},
      {"layer.arrange.sendBackward", "Send Backward", {"Layer", "Arrange"}, "Cmd+[", R"({"layer":id?})"},
      {"layer.arrange.bringToFront", "Bring to Front", {"Layer", "Arrange"}, "Cmd+Shift+]", R"({"layer":id?})"},
      {"layer.arrange.sendToBack", "Send to Back", {"Layer", "Arrange"}, "Cmd+Shift+[", R"({"layer":id?})"},
      {"layer.createClippingMask", "Create Clipping Mask", {"Layer"}, "Cmd+Alt+G", R"({"layer":id?})"},
      {"layer.releaseClippingMask", "Release Clipping Mask", {"Layer"}, nullptr, R"({"layer":id?})"},
      {"layer.layerMask.revealAll", "Reveal All", {"Layer", "Layer Mask"}, nullptr, R"({"layer":id?})"},
      {"layer.layerMask.hideAll", "Hide All", {"Layer", "Layer Mask"}, nullptr, R"({"layer":id?})"},
      {"layer.layerMask.revealSelection", "Reveal Selection", {"Layer", "Layer Mask"}, nullptr, R"({"layer":id?})"},
      {"layer.layerMask.delete", "Delete", {"Layer", "Layer Mask"}, nullptr, R"({"layer":id?})"},
      {"layer.moveTo", "Reorder Layer", {}, nullptr, R"({"layer":id?,"target":id,"position":"above|below|into"="above"})"},
      {"layer.mergeDown", "Merge Down", {"Layer"}, nullptr, R"({"layer":id?})"},
      {"layer.flattenImage", "Flatten Image", {"Layer"}, nullptr, "{}"},
      {"layer.newFillLayer.solidColor", "Solid Color…", {"Layer", "New Fill Layer"}, nullptr,
       R"({"color":"#rrggbb"=foreground})"},
      {"layer.newFillLayer.gradient", "Gradient…", {"Layer", "New Fill Layer"}, nullptr,
       R"({"from":"#rrggbb","to":"#rrggbb","angle":deg=90,"style":"linear|radial|angle|reflected|diamond","reverse":bool})"},
      {"image.imageRotation.flipCanvasHorizontal", "Flip Canvas Horizontal", {"Image", "Image Rotation"}, nullptr, "{}"},
      {"image.imageRotation.flipCanvasVertical", "Flip Canvas Vertical", {"Image", "Image Rotation"}, nullptr, "{}"},
      {"image.imageRotation.180", "180°", {"Image", "Image Rotation"}, nullptr, "{}"},
      {"image.imageRotation.90cw", "90° Clockwise", {"Image", "Image Rotation"}, nullptr, "{}"},
      {"image.imageRotation.90ccw", "90° Counter Clockwise", {"Image", "Image Rotation"}, nullptr, "{}"},
      {"image.adjustments.desaturate", "Desaturate", {"Image", "Adjustments"}, "Cmd+Shift+U", "{}"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    // The lookup gives null for an unknown id, so the test stops here before the record is read.
    const CommandSpec* spec = commands::find(r.id);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->label, r.label);
    EXPECT_EQ(std::vector<std::string_view>(spec->menu.begin(), spec->menu.end()), r.menu);
    // The null case is handled separately because a `string_view` must not be built from a null
    // pointer.
    EXPECT_EQ(spec->shortcut, r.shortcut ? std::optional<std::string_view>(r.shortcut) : std::nullopt);
    EXPECT_EQ(spec->params, r.params);
    EXPECT_TRUE(spec->mutating);
  }
  EXPECT_NE(commands::find("layer.setProps"), nullptr);
  EXPECT_TRUE(commands::find("layer.setProps")->menu.empty());
  // Every record that needs a layer names the reason when none is active.
  Session s;
  // Deleting the only layer is the way to get an open document without an active layer, so the
  // reason must be "no active layer" and not "no document open".
  run(s, "file.new", R"({"width":4,"height":4,"background":"transparent"})");
  run(s, "layer.delete");
  // No parameters are passed. `layer.moveTo` would otherwise complain about its missing `target`,
  // so this also shows that availability is checked before the parameters.
  for (const char* id : {"layer.duplicate", "layer.delete", "layer.setProps", "layer.mergeDown", "layer.moveTo",
                         "layer.createClippingMask", "layer.arrange.bringForward", "layer.layerMask.hideAll"})
    EXPECT_EQ(run_error(s, id), fmt::format("command `{}` is not available right now: no active layer", id));
}

}  // namespace
}  // namespace layer_cmds_test
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace layer_cmds_test {
namespace {

using namespace testing;

TEST(SetPropsTest, DamageRegion) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  run(s, "layer.setProps", R"({"opacity":0.5})");
  // A change of opacity affects just the area the layer covers, so the damage is the bounds of the
  // red Layer 1.
  EXPECT_EQ(s.active_doc()->dirty_rect, (Rect{4, 4, 12, 12}));
  // With `clipped` among the properties the damage has no rectangle, which means it isn't limited
  // to the layer. The key alone is enough: the layer wasn't clipped before either.
  run(s, "layer.setProps", R"({"opacity":0.7,"clipped":false})");
  EXPECT_EQ(s.active_doc()->dirty_rect, std::nullopt);
  // An adjustment layer may change everything below it.
  Document d = small_document();
  d.layers.emplace_back("adj", LayerContent{corvanthel_doc::adjust::Adjustment{corvanthel_doc::adjust::Adjustment::Invert{}}});
  const LayerId adj = d.layers.back().id;
  // The same document is passed for both states, so the answer depends on the kind of layer alone:
  // no rectangle for the adjustment, but the layer's own bounds for the pixel layer below.
  EXPECT_EQ(layer_multi_cmds::layers_damage(d, d, {adj}), std::nullopt);
  EXPECT_EQ(layer_multi_cmds::layers_damage(d, d, {d.layers[1].id}), (Rect{4, 4, 12, 12}));
}

}  // namespace
}  // namespace layer_cmds_test
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace layer_cmds_test {
namespace {

using namespace testing;

TEST(MergeDownTest, EffectsAreBakedIn) {
  // A red layer with a green colour overlay merged onto the white Background: the merged pixels
  // are green where the layer was, and the merged layer has no effects.
  Document d = small_document();
  // Index 1 is the red Layer 1. The effect is added before the document goes into the session, so
  // it is not a step in the history.
  d.layers.mut(1).effects.items.push_back(corvanthel_doc::effects::Effect{corvanthel_doc::effects::Effect::ColorOverlay{
      {true, corvanthel_color::blend::BlendMode::Normal, 1.0f}, {ColorMode::Rgb, {0, 1, 0, 0}, 1}}});
  Session s;
  s.add_document(std::move(d), std::nullopt);
  run(s, "layer.mergeDown");
  const Layer& merged = s.active_doc()->doc->layers[0];
  // The overlay is now in the pixels. If the effect stayed on the layer, it would be applied
  // again, this time to the white area as well.
  EXPECT_TRUE(merged.effects.items.empty());
  // The point (5,5) lies within the layer's square from 4 to 12, and (20,20) lies outside it,
  // where the white must be untouched. The exact comparison works because 0 and 1 are stored
  // without rounding.
  EXPECT_EQ(merged.content.as_raster()->rgba(5, 5), (corvanthel_raster::Rgba{0, 1, 0, 1}));
  EXPECT_EQ(merged.content.as_raster()->rgba(20, 20), (corvanthel_raster::Rgba{1, 1, 1, 1}));
}

}  // namespace
}  // namespace layer_cmds_test
}  // namespace corvanthel_engine
