#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/registry.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace {

using namespace testing;

// Runs in a fresh process (threadsafe death-test style re-executes the binary), so the table is
// built for the first time while eight threads ask for it at once.
TEST(RegistryDeathTest, BuiltOnceUnderConcurrentFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (commands::detail::build_count() != 0) std::exit(3);
        std::vector<const std::vector<CommandSpec>*> seen(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
          threads.emplace_back([&seen, i] { seen[i] = &command_specs(); });
        for (auto& t : threads) t.join();
        for (const auto* s : seen)
          if (s != seen[0]) std::exit(4);
        std::exit(commands::detail::build_count() == 1 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RegistryTest, IdsUniqueAndShortcutsDistinct) {
  std::set<std::string_view> ids;
  std::set<std::string_view> shortcuts;
  for (const auto& spec : command_specs()) {
    EXPECT_TRUE(ids.insert(spec.id).second) << "repeated id " << spec.id;
    if (spec.shortcut) {
      EXPECT_TRUE(shortcuts.insert(*spec.shortcut).second) << "repeated shortcut " << *spec.shortcut;
    }
    EXPECT_NE(spec.enabled, nullptr) << spec.id;
    EXPECT_NE(spec.run, nullptr) << spec.id;
  }
}

// Every built record with the texts and flags it is published with, in table order.
TEST(RegistryTest, RecordsInTableOrderWithTheirTexts) {
  const struct Row {
    const char* id;
    const char* label;
    std::vector<std::string_view> menu;
    const char* shortcut;
    bool mutating;
    const char* params;
  } rows[] = {
      {"file.new", "New…", {"File"}, "Cmd+N", true,
       R"({"width":u32=1920,"height":u32=1080,"mode":"rgb|gray|cmyk|lab"="rgb","depth":8|16|32=8,"background":"white|black|backgroundColor|transparent|#rrggbb"="white","resolution":ppi=72,"name":str})"},
      {"file.close", "Close", {"File"}, "Cmd+W", true, R"({"document":index?})"},
      {"edit.undo", "Undo", {"Edit"}, "Cmd+Z", true, "{}"},
      {"edit.redo", "Redo", {"Edit"}, "Cmd+Shift+Z", true, "{}"},
      {"edit.clear", "Clear", {"Edit"}, "Delete", true, "{}"},
      {"select.all", "All", {"Select"}, "Cmd+A", true, "{}"},
      {"select.deselect", "Deselect", {"Select"}, "Cmd+D", true, "{}"},
      {"select.inverse", "Inverse", {"Select"}, "Cmd+Shift+I", true, "{}"},
      {"select.rect", "Rectangular Selection", {}, nullptr, true,
       R"({"x":i32,"y":i32,"width":u32,"height":u32,"mode":"replace|add|subtract|intersect"="replace","ellipse":bool=false,"antiAlias":bool=true,"feather":px=0})"},
      {"layer.setAdjustment", "Adjustment Properties", {}, nullptr, true,
       R"({"layer":id?, …params of that adjustment kind})"},
      {"tools.setColors", "Set Colors", {}, nullptr, true, R"({"foreground":"#rrggbb"?,"background":"#rrggbb"?})"},
      {"tools.swapColors", "Switch Foreground and Background Colors", {}, "X", true, "{}"},
      {"tools.defaultColors", "Default Foreground and Background Colors", {}, "D", true, "{}"},
      {"session.inspect", "Inspect Session", {}, nullptr, false, "{}"},
      {"document.inspect", "Inspect Document", {}, nullptr, false, R"({"document":index?})"},
      {"document.activate", "Activate Document", {}, nullptr, false, R"({"document":index})"},
      {"document.move", "Move Document", {}, nullptr, false, R"({"document":index?,"to":index})"},
      {"command.list", "List Commands", {}, nullptr, false, "{}"},
      {"document.pixel", "Read Composite Pixel", {}, nullptr, false, R"({"x":i32,"y":i32})"},
      {"prefs.set", "Set Preferences", {}, nullptr, false,
       R"({"path":"section.key","value":json} or {"values":{"section.key":json,…}} (validated; all or nothing))"},
      {"edit.preferences.rawDefaults", "Camera Raw…", {"Edit", "Preferences"}, nullptr, false, "{}"},
      {"edit.keyboardShortcuts", "Keyboard Shortcuts…", {"Edit"}, "Cmd+Alt+Shift+K", true,
       R"({"set":{"<command id>|tools.temporary.hand|zoomIn|zoomOut":"Cmd+Shift+X"|""(remove)|null(default)}?,"reset":true|["<id>",…]?,"removeConflicts":bool=true,"filter":str?,"list":bool=false})"},
      {"edit.toolbar", "Toolbar…", {"Edit"}, nullptr, true,
       R"({"hidden":["<tool>",…]?,"order":["<tool>",…]?,"reset":bool=false})"},
      {"jobs.list", "List Background Jobs", {}, nullptr, false, "{}"},
      {"jobs.cancel", "Cancel Background Job", {}, nullptr, false, R"({"job":u64? (default: every running job)})"},
  };
  // The rows come in this order; the records of the families built beside them may lie between.
  const auto& specs = command_specs();
  std::size_t at = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    while (at < specs.size() && specs[at].id != r.id) ++at;
    ASSERT_LT(at, specs.size());
    const auto& s = specs[at];
    EXPECT_EQ(s.id, r.id);
    EXPECT_EQ(s.label, r.label);
    EXPECT_EQ(std::vector<std::string_view>(s.menu.begin(), s.menu.end()), r.menu);
    EXPECT_EQ(s.shortcut, r.shortcut ? std::optional<std::string_view>(r.shortcut) : std::nullopt);
    EXPECT_EQ(s.mutating, r.mutating);
    EXPECT_EQ(s.params, r.params);
  }
}

// The whole build order: the own records, the records derived from the adjustment table, then
// the families' lists in their fixed group order. The ids are written out here rather than
// taken from the code's tables. Records not built yet are skipped, but every built record must
// be listed here and appear in this order.
TEST(RegistryTest, WholeTableInBuildOrder) {
  const std::vector<std::string_view> own = {
      "file.new",
      "file.close",
      "edit.undo",
      "edit.redo",
      "edit.fill",
      "edit.clear",
      "select.all",
      "select.deselect",
      "select.inverse",
      "select.rect",
      "layer.new.layer",
      "layer.new.group",
      "layer.groupLayers",
      "layer.duplicate",
      "layer.delete",
      "layer.select",
      "layer.setProps",
      "layer.arrange.bringForward",
      "layer.arrange.sendBackward",
      "layer.arrange.bringToFront",
      "layer.arrange.sendToBack",
      "layer.createClippingMask",
      "layer.releaseClippingMask",
      "layer.layerMask.revealAll",
      "layer.layerMask.hideAll",
      "layer.layerMask.revealSelection",
      "layer.layerMask.delete",
      "layer.mergeDown",
      "layer.flattenImage",
      "layer.newFillLayer.solidColor",
      "layer.newFillLayer.gradient",
      "layer.setAdjustment",
      "layer.moveTo",
      "layer.translate",
      "image.imageRotation.flipCanvasHorizontal",
      "image.imageRotation.flipCanvasVertical",
      "image.imageRotation.180",
      "image.imageRotation.90cw",
      "image.imageRotation.90ccw",
      "image.adjustments.desaturate",
      "paint.stroke",
      "tools.setColors",
      "tools.swapColors",
      "tools.defaultColors",
      "session.inspect",
      "document.inspect",
      "document.activate",
      "document.move",
      "command.list",
      "document.pixel",
  };
  ASSERT_EQ(own.size(), 50u);
  const std::vector<std::string_view> derived = {
      "layer.newAdjustmentLayer.brightnessContrast", "image.adjustments.brightnessContrast",
      "layer.newAdjustmentLayer.levels",             "image.adjustments.levels",
      "layer.newAdjustmentLayer.curves",             "image.adjustments.curves",
      "layer.newAdjustmentLayer.exposure",           "image.adjustments.exposure",
      "layer.newAdjustmentLayer.vibrance",           "image.adjustments.vibrance",
      "layer.newAdjustmentLayer.hueSaturation",      "image.adjustments.hueSaturation",
      "layer.newAdjustmentLayer.colorBalance",       "image.adjustments.colorBalance",
      "layer.newAdjustmentLayer.blackWhite",         "image.adjustments.blackWhite",
      "layer.newAdjustmentLayer.photoFilter",        "image.adjustments.photoFilter",
      "layer.newAdjustmentLayer.channelMixer",       "image.adjustments.channelMixer",
      "layer.newAdjustmentLayer.invert",             "image.adjustments.invert",
      "layer.newAdjustmentLayer.posterize",          "image.adjustments.posterize",
      "layer.newAdjustmentLayer.threshold",          "image.adjustments.threshold",
      "layer.newAdjustmentLayer.gradientMap",        "image.adjustments.gradientMap",
      "layer.newAdjustmentLayer.selectiveColor",     "image.adjustments.selectiveColor",
      "layer.newAdjustmentLayer.colorLookup",        "image.adjustments.colorLookup",
  };
  ASSERT_EQ(derived.size(), 32u);
  // The family groups that have records today, each whole, in group order.
  const std::vector<std::vector<std::string_view>> families = {
      // image size, crop and mode
      {"image.imageSize", "image.canvasSize", "image.crop", "image.trim", "image.mode.rgb", "image.mode.grayscale",
       "image.mode.cmyk", "image.mode.lab", "image.mode.bits8", "image.mode.bits16", "image.mode.bits32",
       "image.duplicate"},
      // file
      {"file.closeAll", "file.closeOthers", "file.revert", "file.saveACopy", "file.openAs", "file.importPdf",
       "file.placeEmbedded", "file.placeLinked", "file.fileInfo", "file.automate.fitImage",
       "file.automate.conditionalModeChange", "file.automate.batch", "file.scripts.imageProcessor",
       "file.scripts.loadFilesIntoStack", "file.scripts.flattenAllLayerEffects", "file.scripts.flattenAllMasks",
       "file.export.layersToFiles", "file.export.colorLookupTables", "view.newGuideLayout",
       "view.newGuidesFromShape", "view.clearCanvasGuides"},
      // preferences
      {"prefs.get", "prefs.set", "prefs.reset", "edit.preferences.general", "edit.preferences.interface",
       "edit.preferences.workspace", "edit.preferences.tools", "edit.preferences.historyLog",
       "edit.preferences.fileHandling", "edit.preferences.export", "edit.preferences.performance",
       "edit.preferences.scratchDisks", "edit.preferences.cursors", "edit.preferences.transparencyAndGamut",
       "edit.preferences.unitsAndRulers", "edit.preferences.guidesGridAndSlices", "edit.preferences.plugIns",
       "edit.preferences.type", "edit.preferences.enhancedControls", "edit.preferences.rawDefaults",
       "edit.preferences.integrations", "edit.keyboardShortcuts", "edit.menus", "edit.toolbar"},
      // the other colour modes and arbitrary rotation
      {"image.rotation.arbitrary", "image.mode.indexedColor", "image.mode.colorTable", "image.mode.bitmap",
       "image.mode.duotone"},
      // jobs
      {"jobs.list", "jobs.cancel"},
  };
  std::vector<std::string_view> expected = own;
  expected.insert(expected.end(), derived.begin(), derived.end());
  for (const auto& group : families) expected.insert(expected.end(), group.begin(), group.end());

  std::vector<std::string_view> built;
  for (const auto& spec : command_specs()) built.push_back(spec.id);
  const std::set<std::string_view> listed(expected.begin(), expected.end());
  for (std::string_view id : built) EXPECT_TRUE(listed.contains(id)) << "built but not in the order table: " << id;
  const std::set<std::string_view> present(built.begin(), built.end());
  std::vector<std::string_view> want;
  for (std::string_view id : expected)
    if (present.contains(id)) want.push_back(id);
  EXPECT_EQ(built, want);
}

TEST(RegistryTest, FindIsExact) {
  const auto* undo = commands::find("edit.undo");
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo, &command_specs()[2]);
  for (const char* miss : {"Edit.undo", "edit.undo ", "", "edit", "edit.und"})
    EXPECT_EQ(commands::find(miss), nullptr) << miss;
}

TEST(RegistryTest, AdjustmentTableOrderAndTexts) {
  const char* keys[] = {"brightnessContrast", "levels",     "curves",     "exposure",     "vibrance",    "hueSaturation",
                        "colorBalance",       "blackWhite", "photoFilter", "channelMixer", "invert",      "posterize",
                        "threshold",          "gradientMap", "selectiveColor", "colorLookup"};
  ASSERT_EQ(ADJUSTMENT_COMMANDS.size(), std::size(keys));
  for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(ADJUSTMENT_COMMANDS[i].key, keys[i]);
  EXPECT_EQ(ADJUSTMENT_COMMANDS[0].params, R"({"brightness":-150..150=0,"contrast":-50..100=0,"legacy":bool=false})");
  EXPECT_EQ(ADJUSTMENT_COMMANDS[7].label, "Black & White…");
  EXPECT_EQ(ADJUSTMENT_COMMANDS[10].params, "{}");
  EXPECT_EQ(ADJUSTMENT_COMMANDS[12].params, R"({"level":1..255=128})");
}

TEST(RegistryTest, CommandListShowsTheTableAndEnabledState) {
  Session s;
  const json::Value list = run(s, "command.list");
  ASSERT_TRUE(list.is_array());
  const auto& specs = command_specs();
  ASSERT_EQ(list.as_array().size(), specs.size());
  const auto entry = [&](std::string_view id) -> const json::Value& {
    for (const auto& e : list.as_array())
      if (e.find("id")->as_string() == id) return e;
    static const json::Value none;
    ADD_FAILURE() << id;
    return none;
  };
  for (std::size_t i = 0; i < specs.size(); ++i)
    EXPECT_EQ(list.as_array()[i].find("id")->as_string(), specs[i].id);
  EXPECT_EQ(json::write_compact(entry("file.close")),
            R"({"enabled":false,"id":"file.close","label":"Close","menu":["File"],"params":"{\"document\":index?}","shortcut":"Cmd+W"})");
  EXPECT_EQ(json::write_compact(entry("command.list")),
            R"({"enabled":true,"id":"command.list","label":"List Commands","menu":[],"params":"{}","shortcut":null})");
  s.add_document(small_document(), std::nullopt);
  const json::Value again = run(s, "command.list");
  for (const auto& e : again.as_array())
    if (e.find("id")->as_string() == "file.close") {
      EXPECT_TRUE(e.find("enabled")->as_bool());
    }
}

}  // namespace
}  // namespace corvanthel_engine
