// Hide, Show and Show Only; deleting hidden and empty layers and Ungroup; the layer-mask
// toggles and Layer From Background; the layer-style clipboard and the visibility of all
// effects. Every command runs through the dispatch, and undo and redo give back the exact
// documents.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "layer/extra_cmds.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace extra_layer_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::LayerList;
namespace fx = corvanthel_doc::effects;

Layer hidden(Layer l) {
  l.visible = false;
  return l;
}
// Holds four opaque pixels, so the layer does not count as empty when empty layers are deleted.
Layer px(std::string name) { return pixel_layer(std::move(name), {0, 0, 2, 2}, {0, 0, 1, 1}); }
Layer empty_px(std::string name) { return pixel_layer(std::move(name), {}, {}); }
Layer grp(std::string name, std::vector<Layer> children) {
  return Layer(std::move(name), LayerContent::group(LayerList(std::move(children))));
}

// The last layer given starts out active, and tests that run a command without naming a layer rely
// on that.
Session with_layers(std::vector<Layer> layers) { return holding(8, 8, std::move(layers)); }

// Returns the first match in walk order, so the names within one test document must differ. A
// missing name fails the test but still yields id 0, letting the test run on.
LayerId id_of(const Session& s, std::string_view name) {
  for (const auto& e : current(s).walk())
    if (e.layer->name == name) return e.layer->id;
  ADD_FAILURE() << "no layer " << name;
  return LayerId{0};
}

// Every layer in walk order, its depth in dots and "-" before a hidden one.
std::string shown(const Session& s) {
  // Shows each layer's own flag, not whether it can be seen: "A -G .g" is a hidden group G whose
  // child g is itself still switched on.
  std::string out;
  for (const auto& e : current(s).walk())
    out += (out.empty() ? "" : " ") + std::string(e.depth, '.') + (e.layer->visible ? "" : "-") +
           e.layer->name;
  return out;
}

std::string layer_arg(const Session& s, std::string_view name) {
  return fmt::format(R"({{"layer":{}}})", id_of(s, name).value);
}

std::string active_name(const Session& s) {
  const auto& a = s.active_doc()->active_layer();
  // The active id must belong to a layer of the current document, since the lookup is dereferenced
  // unchecked; "-" stands for no active layer.
  return a ? current(s).layer(*a)->name : "-";
}

// ---- Hide, Show and Show Only ----

TEST(ShowOnlyTest, ShowsAloneThenRestores) {
  Session s = with_layers({px("A"), hidden(px("B")), px("C")});
  EXPECT_EQ(run_undoable(s, "layer.showOnly", layer_arg(s, "A")), parse(R"({"shownAlone":true})"));
  EXPECT_EQ(shown(s), "A -B -C");
  EXPECT_EQ(label(s), "Show Only This Layer");
  // The second click on the same layer brings back the remembered flags rather than showing
  // everything, so B, hidden from the start, stays hidden.
  EXPECT_EQ(run(s, "layer.showOnly", layer_arg(s, "A")), parse(R"({"shownAlone":false})"));
  EXPECT_EQ(shown(s), "A -B C");
  EXPECT_EQ(label(s), "Show Layers");
}

TEST(ShowOnlyTest, InsideAGroupShowsTheGroupAndKeepsOwnChildren) {
  Session s =
      with_layers({px("O"), hidden(grp("G", {px("x"), grp("y", {hidden(px("z")), px("w")})}))});
  // G has to be switched on, or y inside it could not be seen. Its sibling x is hidden along with
  // O, but the children of y keep their own flags, z hidden and w shown.
  run(s, "layer.showOnly", layer_arg(s, "y"));
  EXPECT_EQ(shown(s), "-O G .-x .y ..-z ..w");
}

TEST(ShowOnlyTest, AChainRestoresTheStateBeforeTheFirstClick) {
  Session s = with_layers({px("A"), hidden(px("B")), px("C")});
  run(s, "layer.showOnly", layer_arg(s, "A"));
  // Moving on to C must not replace the memory with "A alone". If it did, the next click would
  // give "A -B -C" instead of the state before the first click.
  EXPECT_EQ(run(s, "layer.showOnly", layer_arg(s, "C")), parse(R"({"shownAlone":true})"));
  EXPECT_EQ(shown(s), "-A -B C");
  EXPECT_EQ(run(s, "layer.showOnly", layer_arg(s, "C")), parse(R"({"shownAlone":false})"));
  EXPECT_EQ(shown(s), "A -B C");
}

TEST(ShowOnlyTest, AChangeByHandMakesTheMemoryStale) {
  Session s = with_layers({px("A"), hidden(px("B")), hidden(px("C"))});
  run(s, "layer.showOnly", layer_arg(s, "A"));  // already alone, no memory: shows everything
  EXPECT_EQ(shown(s), "A B C");
  run(s, "layer.showOnly", layer_arg(s, "A"));
  // Showing B by hand means the document no longer matches what Show Only left behind. The next
  // click therefore counts as a first one: it hides the others again and remembers "A B -C", not
  // the older "A B C".
  run(s, "layer.showLayers", layer_arg(s, "B"));
  EXPECT_EQ(run(s, "layer.showOnly", layer_arg(s, "A")), parse(R"({"shownAlone":true})"));
  EXPECT_EQ(shown(s), "A -B -C");
  run(s, "layer.showOnly", layer_arg(s, "A"));
  EXPECT_EQ(shown(s), "A B -C");  // the state with B shown by hand
}

TEST(ShowOnlyTest, AVisibleLayerInAHiddenGroupIsHiddenItselfAndShownAgain) {
  Session s = with_layers({px("A"), hidden(grp("G", {px("g")}))});
  // g cannot be seen inside the hidden G, but its own flag is on, so A does not yet count as shown
  // alone. The command switches g off instead of showing everything, and the second click switches
  // it on again.
  EXPECT_EQ(run(s, "layer.showOnly", layer_arg(s, "A")), parse(R"({"shownAlone":true})"));
  EXPECT_EQ(shown(s), "A -G .-g");
  run(s, "layer.showOnly", layer_arg(s, "A"));
  EXPECT_EQ(shown(s), "A -G .g");
}

TEST(ShowOnlyTest, RefusesAMissingLayerAndKeepsTheMemory) {
  Session s = with_layers({px("A"), px("B")});
  run(s, "layer.showOnly", layer_arg(s, "A"));
  EXPECT_EQ(run_error(s, "layer.showOnly", R"({"layer":999999})"), "no such layer LayerId(999999)");
  EXPECT_EQ(run(s, "layer.showOnly", layer_arg(s, "A")), parse(R"({"shownAlone":false})"));
  EXPECT_EQ(shown(s), "A B");
}

TEST(HideLayersTest, SelectionOrNamedLayer) {
  Session s = with_layers({px("A"), px("B"), px("C")});
  // C is active, and B and C are selected. A command that names no layer acts on this whole
  // selection, while a named layer is handled alone, even one outside the selection, and turns the
  // label into the singular.
  s.active_doc()->set_layer_selection(id_of(s, "C"), {id_of(s, "B"), id_of(s, "C")});
  run_undoable(s, "layer.hideLayers");
  EXPECT_EQ(shown(s), "A -B -C");
  EXPECT_EQ(label(s), "Hide Layers");
  run_undoable(s, "layer.showLayers", layer_arg(s, "B"));
  EXPECT_EQ(shown(s), "A B -C");
  EXPECT_EQ(label(s), "Show Layer");
  run(s, "layer.hideLayers", layer_arg(s, "A"));
  EXPECT_EQ(shown(s), "-A B -C");
  EXPECT_EQ(label(s), "Hide Layer");
}

// ---- deleting hidden and empty layers, ungrouping ----

TEST(DeleteWhereTest, HiddenLayers) {
  // A hidden group goes with all its children and counts as one deletion. A hidden child leaves
  // its visible group in place. When nothing is hidden the count is 0, yet the run still succeeds
  // and records its step.
  const struct {
    std::vector<Layer> layers;
    std::string result, after;
  } cases[] = {
      {{px("A"), hidden(grp("G", {px("a"), px("b"), px("c")}))}, R"({"deleted":1})", "A"},
      {{px("A"), grp("G", {hidden(px("a")), px("b")})}, R"({"deleted":1})", "A G .b"},
      {{px("A"), px("B")}, R"({"deleted":0})", "A B"},
  };
  for (const auto& c : cases) {
    Session s = with_layers(c.layers);
    EXPECT_EQ(run_undoable(s, "layer.delete.hiddenLayers"), parse(c.result));
    EXPECT_EQ(shown(s), c.after);
    EXPECT_EQ(label(s), "Delete Hidden Layers");
  }
}

TEST(DeleteWhereTest, KeepsOneLayerAndMovesTheActiveLayer) {
  Session all_hidden = with_layers({hidden(px("A")), hidden(px("B"))});
  const auto before = all_hidden.active_doc()->doc;
  // Every layer here is hidden, so the deletion would leave nothing. It is refused as a whole,
  // without deleting some and keeping one.
  EXPECT_EQ(run_error(all_hidden, "layer.delete.hiddenLayers"),
            "a document must keep at least one layer");
  EXPECT_EQ(all_hidden.active_doc()->doc, before);
  EXPECT_TRUE(all_hidden.active_doc()->history.past().empty());

  // C is both hidden and active. Once it is gone the active layer has to move to one that remains,
  // here its neighbour B.
  Session s = with_layers({px("A"), px("B"), hidden(px("C"))});
  ASSERT_EQ(active_name(s), "C");
  run(s, "layer.delete.hiddenLayers");
  EXPECT_EQ(active_name(s), "B");
}

TEST(DeleteWhereTest, EmptyLayers) {
  // Three layers without pixels that must survive: a mask, an effect or an adjustment each makes a
  // layer count as not empty.
  Layer masked = empty_px("masked");
  masked.mask = corvanthel_doc::LayerMask::reveal_all();
  Layer shadowed = empty_px("shadowed");
  shadowed.effects.items.push_back(fx::Effect{fx::Effect::DropShadow{}});
  Layer adjustment("adj", LayerContent(corvanthel_doc::adjust::Adjustment{
                              corvanthel_doc::adjust::Adjustment::Invert{}}));
  // G holds an empty layer and an empty group, so it counts as empty itself and goes in one piece.
  // Together with E at the end that makes two deletions, not four.
  Session s = with_layers({px("A"), grp("G", {empty_px("e"), grp("H", {})}), std::move(masked),
                           std::move(shadowed), std::move(adjustment), empty_px("E")});
  EXPECT_EQ(run_undoable(s, "file.scripts.deleteAllEmptyLayers"), parse(R"({"deleted":2})"));
  EXPECT_EQ(shown(s), "A masked shadowed adj");
  EXPECT_EQ(label(s), "Delete All Empty Layers");
}

TEST(UngroupTest, PutsTheChildrenInTheGroupsPlace) {
  Session s = with_layers({px("A"), px("B"), grp("G", {px("L0"), px("L1")}), px("C")});
  // G is not the last layer, so it has to be made active before the command can act on it.
  s.active_doc()->select_only(id_of(s, "G"));
  EXPECT_EQ(run_undoable(s, "layer.ungroupLayers"), json::Value{});
  EXPECT_EQ(shown(s), "A B L0 L1 C");
  // The last of the freed children becomes active, since the group that was active is gone.
  EXPECT_EQ(active_name(s), "L1");
  EXPECT_EQ(label(s), "Ungroup Layers");
}

TEST(UngroupTest, EmptyGroupAndRefusals) {
  Session s = with_layers({px("A"), grp("G", {}), px("C")});
  s.active_doc()->select_only(id_of(s, "G"));
  run(s, "layer.ungroupLayers");
  EXPECT_EQ(shown(s), "A C");
  // With no children to activate, the layer after the removed group takes over. C is not a group,
  // which is what the refusal through the dispatch below depends on.
  EXPECT_EQ(active_name(s), "C");
  // The rule looks at the active layer; the run checks the layer it is given.
  EXPECT_EQ(error_text(extra_cmds::ungroup(s, parse(layer_arg(s, "A")), RunCtx{})),
            "the active layer is not a group");
  // Through the dispatch the availability rule answers first, so the same reason arrives inside
  // the longer text.
  EXPECT_EQ(
      run_error(s, "layer.ungroupLayers"),
      "command `layer.ungroupLayers` is not available right now: the active layer is not a group");
}

// ---- mask toggles and Layer From Background ----

TEST(MaskToggleTest, SetsOrToggles) {
  Layer masked = px("M");
  masked.mask = corvanthel_doc::LayerMask::reveal_all();
  Session s = with_layers({px("plain"), std::move(masked)});
  // Looks the mask up afresh on every call, because each command puts a new document in the
  // session and an earlier reference would show the old state.
  const auto mask = [&] { return *current(s).layer(id_of(s, "M"))->mask; };
  // Without a parameter the command flips the flag, which starts on; with one it sets the flag,
  // and the number 0 is read as false.
  EXPECT_EQ(run_undoable(s, "layer.layerMask.enabled"), parse(R"({"enabled":false})"));
  EXPECT_EQ(label(s), "Enable/Disable Layer Mask");
  EXPECT_EQ(run(s, "layer.layerMask.enabled"), parse(R"({"enabled":true})"));
  EXPECT_EQ(run(s, "layer.layerMask.enabled", R"({"enabled":0})"), parse(R"({"enabled":false})"));
  const std::size_t steps = s.active_doc()->history.past().size();
  EXPECT_EQ(run(s, "layer.layerMask.enabled", R"({"enabled":false})"),
            parse(R"({"enabled":false})"));
  // Setting the value the mask already has still adds a step.
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
  EXPECT_EQ(run_undoable(s, "layer.layerMask.linked", R"({"linked":false})"),
            parse(R"({"linked":false})"));
  EXPECT_EQ(label(s), "Link/Unlink Layer Mask");
  EXPECT_FALSE(mask().linked);
  // The mask was left disabled by the calls above, and changing the link must not touch that flag.
  EXPECT_FALSE(mask().enabled);
  EXPECT_EQ(run_error(s, "layer.layerMask.enabled", layer_arg(s, "plain")),
            "the layer has no layer mask");
}

TEST(LayerFromBackgroundTest, MakesAnOrdinaryLayerOnce) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  // Kept so the test can show that the layer is converted in place: it has the same id afterwards,
  // stays active, and loses its locks on transparency and position.
  const LayerId bg = current(s).layers.front().id;
  EXPECT_EQ(run_undoable(s, "layer.new.layerFromBackground"),
            parse(fmt::format(R"({{"layer":{}}})", bg.value)));
  const Layer& l = current(s).layers.front();
  EXPECT_EQ(l.name, "Layer 0");
  EXPECT_FALSE(l.locks.transparency);
  EXPECT_FALSE(l.locks.position);
  EXPECT_EQ(s.active_doc()->active_layer(), bg);
  // The converted layer is an ordinary one, so a second run finds no Background.
  EXPECT_EQ(run_error(s, "layer.new.layerFromBackground"),
            "command `layer.new.layerFromBackground` is not available right now: the document has "
            "no Background layer");

  // The name alone does not make a layer the Background.
  Session unlocked = with_layers({px("Background")});
  EXPECT_EQ(run_error(unlocked, "layer.new.layerFromBackground"),
            "command `layer.new.layerFromBackground` is not available right now: the document has "
            "no Background layer");
}

// ---- the style clipboard and all effects ----

Layer styled(std::string name) {
  // Sets each style value away from what a plain layer has, so the paste test can tell which of
  // them travel. Effects, blend mode and fill opacity do; the layer's opacity of 0.75 does not.
  Layer l = px(std::move(name));
  l.effects.items.push_back(fx::Effect{fx::Effect::Stroke{}});
  l.blend = corvanthel_color::blend::BlendMode::Multiply;
  l.fill_opacity = 0.25f;
  l.opacity = 0.75f;
  return l;
}

TEST(StyleClipboardTest, PasteBeforeCopyIsRefused) {
  Session s = with_layers({px("A")});
  EXPECT_EQ(run_error(s, "layer.layerStyle.pasteLayerStyle"),
            "command `layer.layerStyle.pasteLayerStyle` is not available right now: no layer style "
            "has been copied");
  // Calling the command function directly passes by the availability rule, so it must check for a
  // copied style itself.
  EXPECT_EQ(error_text(extra_cmds::paste_style(s, parse(layer_arg(s, "A")), RunCtx{})),
            "no layer style has been copied");
}

TEST(StyleClipboardTest, CopiesAcrossDocumentsAsItWasAtTheCopy) {
  Session s = with_layers({styled("source")});
  Layer target = px("target");
  // The target starts with a different effect, to show that pasting replaces the effects and does
  // not add to them.
  target.effects.items.push_back(fx::Effect{fx::Effect::DropShadow{}});
  s.add_document(Document("B", 8, 8, ColorMode::Rgb, SampleType::U8), std::nullopt);
  {
    Document b = *s.documents[1].doc;
    b.layers.push_back(std::move(target));
    const LayerId target_id = b.layers.back().id;
    s.documents[1].replace_doc(std::make_shared<const Document>(std::move(b)), target_id);
  }
  // Adding document B changed which document is active, so the test returns to the first one for
  // the copy and switches to B again before the paste.
  s.active = 0;
  EXPECT_EQ(run(s, "layer.layerStyle.copyLayerStyle"), json::Value{});
  // Copying a style leaves the document alone and adds no undo step.
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  // A copy by value, taken before the next command turns the effects off in the source.
  const fx::Effects copied = current(s).layers.back().effects;
  run(s, "layer.layerStyle.hideAllEffects");  // a change after the copy does not reach it
  s.active = 1;
  run_undoable(s, "layer.layerStyle.pasteLayerStyle", layer_arg(s, "target"));
  const Layer& pasted = current(s).layers.back();
  EXPECT_EQ(pasted.effects, copied);
  EXPECT_EQ(pasted.blend, corvanthel_color::blend::BlendMode::Multiply);
  EXPECT_EQ(pasted.fill_opacity, 0.25f);
  // The target keeps its own opacity; the source's 0.75 is not part of the copied style.
  EXPECT_EQ(pasted.opacity, 1.0f);
  EXPECT_EQ(label(s), "Paste Layer Style");

  // A style without effects replaces the effects with nothing.
  Session plain = with_layers({px("plain"), styled("fancy")});
  // A default style stands for one copied from a layer without effects. It is set directly, and
  // pasting it must clear the stroke of "fancy", the last layer.
  plain.copied_style = std::make_shared<const CopiedStyle>();
  run(plain, "layer.layerStyle.pasteLayerStyle", layer_arg(plain, "fancy"));
  EXPECT_TRUE(current(plain).layers.back().effects.items.empty());
}

TEST(AllEffectsTest, HideThenShowEveryLayerWithEffects) {
  Layer one_off = styled("off");
  // Starts switched off, so that showing all effects has something to turn on that hiding did not
  // turn off.
  one_off.effects.enabled = false;
  Session s = with_layers({px("plain"), grp("G", {styled("inner")}), std::move(one_off)});
  run_undoable(s, "layer.layerStyle.hideAllEffects");
  EXPECT_EQ(label(s), "Hide All Effects");
  // The layers with effects, "inner" inside the group and "off", must be disabled. "plain" and "G"
  // have none, so their flag is left on.
  for (const auto& e : current(s).walk())
    EXPECT_EQ(e.layer->effects.enabled, e.layer->name == "plain" || e.layer->name == "G")
        << e.layer->name;
  run_undoable(s, "layer.layerStyle.showAllEffects");
  // Show does not bring back the state before Hide: "off" was disabled at the start and is enabled
  // now.
  for (const auto& e : current(s).walk()) EXPECT_TRUE(e.layer->effects.enabled) << e.layer->name;

  // With no effects in the document there is nothing to switch, yet the command succeeds and its
  // label is recorded.
  Session none = with_layers({px("plain")});
  EXPECT_EQ(run(none, "layer.layerStyle.hideAllEffects"), json::Value{});
  EXPECT_EQ(label(none), "Hide All Effects");
}

}  // namespace
}  // namespace extra_layer_cmds_test
}  // namespace corvanthel_engine
