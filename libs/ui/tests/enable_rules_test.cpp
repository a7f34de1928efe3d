// Enabled, checked and live: the interface's refusals by layer, the enabled rules of the
// interface's own ids and the check marks.
#include <gtest/gtest.h>

#include <set>

#include "app_fixture.hpp"
#include "corvanthel_ui/enable_rules.hpp"
#include "corvanthel_ui/menus.hpp"

namespace enable_rules_test {
namespace {

using namespace corvanthel_ui;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;

// The document holds the Background layer alone, which is the starting point for the refusals that
// depend on it.
Document background_only() {
  return Document::with_background(
      "d", 8, 8, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
}

// The surface has an alpha channel but no pixels are written to it; the tests use it only for the
// layer's kind.
Layer pixel_layer(std::string name) {
  corvanthel_raster::Surface s(corvanthel_color::PixelFormat{corvanthel_doc::ColorMode::Rgb,
                                                             corvanthel_doc::SampleType::U8, true});
  return Layer(std::move(name), LayerContent::raster(std::move(s)));
}

TEST(EnableRules, BackgroundLayerRefusals) {
  Document doc = background_only();
  const Layer& bg = doc.layers.front();
  struct Case {
    const char* id;
    bool refused;
  };
  // The table mixes refusals that come from the Background layer itself with ones that come from
  // the document, such as flattening when there is nothing to flatten. The false rows matter as
  // much: the global light and the image size stay open on a Background layer.
  const Case on_background[] = {
      {"layer.flattenImage", true},
      {"layer.mergeVisible", true},
      {"layer.layerStyle.dropShadow", true},
      {"layer.layerStyle.globalLight", false},
      {"layer.layerStyle.hideAllEffects", false},
      {"layer.layerStyle.copyLayerStyle", true},  // no effects
      {"layer.layerMask.revealAll", true},
      {"layer.arrange.bringForward", true},
      {"edit.transform.rotate", true},
      {"edit.freeTransform", true},
      {"edit.transform.again", false},
      {"layer.mergeDown", true},
      {"layer.delete.hiddenLayers", true},
      {"image.imageSize", false},
  };
  for (const Case& c : on_background)
    EXPECT_EQ(enable_rules::disabled_for(doc, &bg, c.id), c.refused) << c.id;
  // Without an active layer only the document-wide refusals stand.
  EXPECT_TRUE(enable_rules::disabled_for(doc, nullptr, "layer.flattenImage"));
  // The same id is refused for the Background layer above, but with a null layer the rule that
  // concerns a layer has nothing to judge and lets it pass.
  EXPECT_FALSE(enable_rules::disabled_for(doc, nullptr, "layer.layerStyle.dropShadow"));

  // A selection lets the transforms through; a second layer lets the flattening through.
  doc.selection = corvanthel_raster::Surface(corvanthel_color::PixelFormat{
      corvanthel_doc::ColorMode::Grayscale, corvanthel_doc::SampleType::U8, false});
  doc.layers.push_back(pixel_layer("top"));
  // The front layer is fetched again because push_back may have moved the layers, which would
  // leave the earlier reference bg dangling.
  const Layer& bottom = doc.layers.front();
  EXPECT_FALSE(enable_rules::disabled_for(doc, &bottom, "edit.transform.rotate"));
  // Two layers are enough for flattening, even though the layer passed in is still the Background
  // layer.
  EXPECT_FALSE(enable_rules::disabled_for(doc, &bottom, "layer.flattenImage"));
}

TEST(EnableRules, KindsEffectsAndHiddenLayers) {
  Document doc = background_only();
  doc.layers.push_back(pixel_layer("pixels"));
  // This pointer is good only until the next push_back on the layers, so the last check of the
  // test passes a null layer instead.
  const Layer* top = &doc.layers.back();
  struct Case {
    const char* id;
    bool refused;
  };
  // A plain pixel layer has no effects, text, shape or vector mask, so the commands that need one
  // of them are refused, while adding a shadow and moving the layer forward are allowed.
  const Case plain[] = {
      {"layer.rasterize.layer", true},        {"layer.rasterize.type", true},
      {"layer.rasterize.shape", true},        {"layer.rasterize.vectorMask", true},
      {"layer.layerStyle.clear", true},       {"layer.combineShapes.unite", true},
      {"layer.layerStyle.dropShadow", false}, {"layer.arrange.bringForward", false},
  };
  for (const Case& c : plain)
    EXPECT_EQ(enable_rules::disabled_for(doc, top, c.id), c.refused) << c.id;
  // The copy is never put into the document: the rule judges the layer it is handed, so one
  // default effect on the copy changes the answer while top stays plain.
  Layer styled = *top;
  styled.effects.items.push_back(corvanthel_doc::effects::Effect{});
  // An effect gives even a pixel layer something to rasterize, so the command refused in the table
  // above is now allowed.
  EXPECT_FALSE(enable_rules::disabled_for(doc, &styled, "layer.rasterize.layer"));
  EXPECT_FALSE(enable_rules::disabled_for(doc, &styled, "layer.layerStyle.copyLayerStyle"));

  EXPECT_TRUE(enable_rules::disabled_for(doc, top, "layer.delete.hiddenLayers"));
  Layer group("g", LayerContent::group());
  Layer inner = pixel_layer("inner");
  inner.visible = false;
  // The hidden layer is placed inside a group and not at the top level, so the search for hidden
  // layers has to go down into groups to find it.
  group.content.as_group()->children.push_back(std::move(inner));
  doc.layers.push_back(std::move(group));
  EXPECT_FALSE(enable_rules::disabled_for(doc, nullptr, "layer.delete.hiddenLayers"));
}

TEST(EnableRules, InterfaceIdsAndTools) {
  app_fixture::Harness h;
  // This is a const view of the same object that the test changes through h.app, so each check
  // sees the latest state.
  const auto& app = h.app;
  // Being live depends on the id alone, without an app; being enabled also depends on the app's
  // current state, as the checks below show.
  EXPECT_FALSE(menus::is_live("no.such.command"));
  EXPECT_TRUE(menus::is_live("window.panel.timeline"));
  EXPECT_TRUE(menus::is_live("view.proofSetup.monitorRgb"));
  EXPECT_TRUE(menus::is_live("window.workspace.motion"));
  // No document is open yet, so these ids are refused although some of them name ordinary
  // commands.
  for (const char* id : {"file.save", "view.zoomIn", "view.proofSetup.workingCmyk",
                         "window.newWindowForDocument", "type.editText"})
    EXPECT_FALSE(menus::is_enabled(app, id)) << id;
  for (const char* id : {"file.open", "help.about", "file.openRecent.7", "window.theme.ocean",
                         "window.toggle.layers", "view.rulers", "window.panel.info"})
    EXPECT_TRUE(menus::is_enabled(app, id)) << id;
  EXPECT_FALSE(menus::is_enabled(app, "window.workspace.deleteWorkspace"));
  // An empty object is enough: the rule asks whether a saved workspace exists, not what it holds.
  h.app.engine.prefs.workspaces["Mine"] = corvanthel_base::json::Object{};
  EXPECT_TRUE(menus::is_enabled(app, "window.workspace.deleteWorkspace"));

  // The hardness keys work with the fifteen tools whose tip has a hardness, and with no other
  // (the Quick Selection Tool's brush included).
  const std::set<Tool> with_hardness = {
      Tool::Brush,       Tool::Pencil,  Tool::MixerBrush, Tool::Eraser,       Tool::BackgroundEraser,
      Tool::SpotHealing, Tool::Healing, Tool::CloneStamp, Tool::HistoryBrush, Tool::Blur,
      Tool::Sharpen,     Tool::Smudge,  Tool::Dodge,      Tool::Burn,         Tool::Sponge};
  // Each tool is checked against the set in both directions, so a tool newly added to all_tools()
  // is expected to refuse the hardness keys until it is listed above.
  for (const Tool tool : all_tools()) {
    h.app.ui_state.tool = tool;
    for (const char* id : {"tools.increaseBrushHardness", "tools.decreaseBrushHardness"})
      EXPECT_EQ(menus::is_enabled(app, id), with_hardness.contains(tool)) << name(tool) << id;
  }

  h.add_document("a");
  EXPECT_TRUE(menus::is_enabled(app, "view.zoomIn"));
  // The only layer is the Background layer: Free Transform needs a selection there.
  EXPECT_FALSE(menus::is_enabled(app, "edit.freeTransform"));
  EXPECT_FALSE(menus::is_enabled(app, "layer.flattenImage"));
}

TEST(EnableRules, TransformWhileWarping) {
  app_fixture::Harness h;
  h.add_document("a");
  auto& state = h.app.engine.documents[0];
  // The document is changed on a copy and handed back through replace_doc, which also names the
  // new top layer as the active one. The id is read before that call and stays valid as a plain
  // value.
  auto doc = std::make_shared<Document>(*state.doc);
  doc->layers.push_back(pixel_layer("top"));
  const auto top = doc->layers.back().id;
  state.replace_doc(doc, top);
  // The active layer is now an ordinary pixel layer, so no selection is needed for Free Transform.
  EXPECT_TRUE(menus::is_enabled(h.app, "edit.freeTransform"));
  EXPECT_TRUE(menus::is_enabled(h.app, "edit.freeTransformCopy"));
  // A default session stands for a transform in progress: other transform modes stay open, but
  // starting a transform of a copy is refused.
  h.app.ui_state.transform = TransformSession{};
  EXPECT_TRUE(menus::is_enabled(h.app, "edit.transform.skew"));
  EXPECT_FALSE(menus::is_enabled(h.app, "edit.freeTransformCopy"));
  // Setting warp, even to an empty object, makes the session a warping one, and Free Transform is
  // then refused.
  h.app.ui_state.transform->warp = corvanthel_base::json::Object{};
  EXPECT_FALSE(menus::is_enabled(h.app, "edit.freeTransform"));
}

TEST(EnableRules, CheckMarks) {
  app_fixture::Harness h;
  const auto& app = h.app;
  UiState& ui = h.app.ui_state;
  // Two settings decide a tab's mark: whether its panel group is open and which tab index the
  // group shows. With color open and index 1, Swatches is checked and Color is not.
  ui.panels.color = true;
  ui.panels.navigator = false;
  // A panel tab is checked while its group shows it.
  ui.dock_tabs.color = 1;
  EXPECT_EQ(menus::checked(app, "window.panel.swatches"), true);
  EXPECT_EQ(menus::checked(app, "window.panel.color"), false);
  EXPECT_EQ(menus::checked(app, "window.panel.histogram"), false);
  // The tab index is still 1, yet Swatches loses its mark, because a closed group shows no tab.
  ui.panels.color = false;
  EXPECT_EQ(menus::checked(app, "window.panel.swatches"), false);
  // Three answers are told apart: true and false for an entry that has a mark, and nullopt for one
  // that has none. The image mode has no mark while no document is open, and file.new is a plain
  // command.
  EXPECT_EQ(menus::checked(app, "image.mode.rgb"), std::nullopt);
  EXPECT_EQ(menus::checked(app, "view.proofColors"), std::nullopt);
  EXPECT_EQ(menus::checked(app, "file.new"), std::nullopt);
  EXPECT_EQ(menus::checked(app, "window.workspace.essentials"), true);
  EXPECT_EQ(menus::checked(app, "window.workspace.motion"), false);
  EXPECT_EQ(menus::checked(app, menus::kResetWorkspace), std::nullopt);
  ui.snap = true;
  EXPECT_EQ(menus::checked(app, "view.snap"), true);
  h.add_document("a");
  // The same ids that gave nullopt now give true or false, since there is a document to read the
  // mode from.
  EXPECT_EQ(menus::checked(app, "image.mode.rgb"), true);
  EXPECT_EQ(menus::checked(app, "image.mode.cmyk"), false);
  EXPECT_EQ(menus::checked(app, "image.mode.bits8"), true);
  // This entry stays without a mark even with a document open.
  EXPECT_EQ(menus::checked(app, "image.mode.colorTable"), std::nullopt);
  EXPECT_EQ(menus::checked(app, "view.proofColors"), false);
  EXPECT_EQ(menus::checked(app, "select.isolateLayers"), false);

  // An entry nobody serves is disabled in the list without asking its rules.
  const auto items = menus::menu_items(app);
  // The separator id "---" is left out, because it is not a command and would otherwise be found
  // as an unserved entry.
  const auto unserved = std::find_if(items.begin(), items.end(), [](const menus::MenuItem& i) {
    return i.id != "---" && !menus::is_live(i.id);
  });
  // The iterator is dereferenced below, so the test must stop here if every entry is served.
  ASSERT_NE(unserved, items.end());
  EXPECT_FALSE(unserved->enabled) << unserved->id;
}

}  // namespace
}  // namespace enable_rules_test
