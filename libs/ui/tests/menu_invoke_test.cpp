// The menu door: the interface's own ids, panels, workspaces, recent files, themes and the
// automation gate, and what goes on to the engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app_fixture.hpp"
#include "corvanthel_ui/menus.hpp"

namespace menu_invoke_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;

// Services whose importer makes a small document named after the file, whatever its bytes.
Services recent_services() {
  // Each call gets its own Written record, so no two harnesses share what the services write.
  Services s = app_fixture::test_services(std::make_shared<app_fixture::Written>());
  s.importer =
      [](std::string_view name,
         std::span<const std::uint8_t>) -> corvanthel_base::Expected<ImportedDocument, UiError> {
    // The document takes the name it was imported under, so the test can tell from doc->name which
    // recent file was opened.
    return ImportedDocument{
        corvanthel_doc::Document::with_background(
            std::string(name), 4, 4, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
            corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1}),
        {}};
  };
  return s;
}

// A success turns into "ok", so a test that expects a refusal and gets a success fails with a
// readable text instead of reading an error that is not there.
std::string error_of(const CommandResult& r) { return r ? "ok" : r.error().message; }

TEST(MenuInvoke, OpenRecentByNumber) {
  Harness h(recent_services());
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("menu_invoke_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const char* name : {"zero.png", "one.png", "two.png"}) {
    // The stream is a temporary, closed at the end of this statement, so the byte is in the file
    // before any command opens it.
    std::ofstream(dir / name) << "x";
    // The position in this list is the number in the command id: zero.png is 0, one.png is 1,
    // two.png is 2.
    h.app.ui_state.recent.push_back((dir / name).string());
  }
  auto& ctx = h.backend.ctx();
  // One leading plus sign is accepted, so "+2" reads as index 2 and opens two.png.
  const CommandResult opened = menus::invoke(h.app, ctx, "file.openRecent.+2", json::Object{});
  ASSERT_TRUE(opened) << error_of(opened);
  EXPECT_EQ(*opened, parse(R"({"warnings": []})"));
  ASSERT_EQ(h.app.engine.documents.size(), 1u);
  EXPECT_EQ(h.app.engine.documents[0].doc->name, "two.png");
  // With three entries the last valid index is 2, so "3" is just past the end. The others fail as
  // numbers: a negative one, a letter, an empty text, a digit with a trailing letter and a doubled
  // sign.
  for (const char* id : {"file.openRecent.-1", "file.openRecent.x", "file.openRecent.3",
                         "file.openRecent.", "file.openRecent.1x", "file.openRecent.++1"})
    EXPECT_EQ(error_of(menus::invoke(h.app, ctx, id, json::Object{})), "no such recent file") << id;
  // Still the one document from the successful call: no refused id opened anything.
  EXPECT_EQ(h.app.engine.documents.size(), 1u);
  std::filesystem::remove_all(dir);
}

TEST(MenuInvoke, ViewFlagsZoomAndTheme) {
  Harness h;
  auto& ctx = h.backend.ctx();
  const bool rulers = h.app.ui_state.rulers;
  // The reply carries the value after the flip, not the one before it, so two calls answer !rulers
  // and then rulers.
  EXPECT_EQ(*menus::invoke(h.app, ctx, "view.rulers", json::Object{}), json::Value(!rulers));
  EXPECT_EQ(*menus::invoke(h.app, ctx, "view.rulers", json::Object{}), json::Value(rulers));
  EXPECT_EQ(h.app.ui_state.rulers, rulers);
  // The ruler flag needs no document, but zooming acts on a view and is refused without one.
  EXPECT_EQ(error_of(menus::invoke(h.app, ctx, "view.zoomIn", json::Object{})), "no document");

  h.add_document("a");
  h.app.ui_state.views[0].zoom = 1.0f;
  ASSERT_TRUE(menus::invoke(h.app, ctx, "view.zoomIn", json::Object{}));
  EXPECT_EQ(h.app.ui_state.views[0].zoom, 2.0f);
  ASSERT_TRUE(menus::invoke(h.app, ctx, "view.zoomOut", json::Object{}));
  ASSERT_TRUE(menus::invoke(h.app, ctx, "view.zoomOut", json::Object{}));
  // The steps are not plain halving: 1.0 goes in to 2.0, then two steps out end at 0.6667, where
  // halving would give 0.5. The comparison allows only a few units in the last place, so a zoom of
  // exactly 2/3 would not pass either.
  EXPECT_FLOAT_EQ(h.app.ui_state.views[0].zoom, 0.6667f);

  struct Case {
    const char* id;
    ThemeKind before, after;
  };
  // The toggle's result depends on the theme it starts from: Ocean goes to Ondrel and Slate to
  // Pearl. An unknown theme name is no error: the command succeeds and sets Ondrel.
  const Case themes[] = {{"window.theme.pearl", ThemeKind::Slate, ThemeKind::Pearl},
                         {"window.theme.toggle", ThemeKind::Ocean, ThemeKind::Ondrel},
                         {"window.theme.toggle", ThemeKind::Slate, ThemeKind::Pearl},
                         {"window.theme.nonsense", ThemeKind::Slate, ThemeKind::Ondrel}};
  for (const Case& c : themes) {
    // Set directly for each case, so that no case depends on the theme the one before it left.
    h.app.ui_state.theme = c.before;
    ASSERT_TRUE(menus::invoke(h.app, ctx, c.id, json::Object{}));
    EXPECT_EQ(h.app.ui_state.theme, c.after) << c.id;
  }
}

TEST(MenuInvoke, PanelsAliasesAndWorkspaces) {
  Harness h;
  auto& ctx = h.backend.ctx();
  // A reference to the live state, so each check below sees what the last command did.
  UiState& ui = h.app.ui_state;
  const bool layers = ui.panels.layers;
  ASSERT_TRUE(menus::invoke(h.app, ctx, "window.toggle.layers", json::Object{}));
  EXPECT_EQ(ui.panels.layers, !layers);
  // The window.panel and window.toggle ids act on the same flag, so this second call undoes the
  // first.
  ASSERT_TRUE(menus::invoke(h.app, ctx, "window.panel.layers", json::Object{}));
  EXPECT_EQ(ui.panels.layers, layers);
  // A shown panel collapsed in the dock is expanded, not hidden; one shown by its toggle comes
  // expanded; Character has no toggle of its own but is expanded when shown and collapsed.
  ui.panels.history = true;
  ui.panels.color = false;
  ui.panels.character = true;
  // History and Character start shown but collapsed, Color hidden and collapsed, so the three ids
  // below reach different cases and still all end shown and expanded.
  ui.dock.collapsed = {dock::Group::History, dock::Group::Color, dock::Group::Character};
  for (const char* id : {"window.toggle.history", "window.toggle.color", "window.toggle.character"})
    ASSERT_TRUE(menus::invoke(h.app, ctx, id, json::Object{})) << id;
  EXPECT_TRUE(ui.panels.history && ui.panels.color && ui.panels.character);
  EXPECT_TRUE(ui.dock.collapsed.empty());
  // The same id succeeded just above only because Character was collapsed; now that it is expanded
  // there is nothing left for it to do.
  EXPECT_EQ(error_of(menus::invoke(h.app, ctx, "window.toggle.character", json::Object{})),
            "unknown panel in window.toggle.character");
  EXPECT_EQ(error_of(menus::invoke(h.app, ctx, "window.toggle.", json::Object{})),
            "unknown panel in window.toggle.");
  EXPECT_EQ(error_of(menus::invoke(h.app, ctx, "window.toggle.dock", json::Object{})),
            "unknown panel in window.toggle.dock");

  ui.panels.brush_settings = false;
  ASSERT_TRUE(menus::invoke(h.app, ctx, "window.panel.brushes", json::Object{}));
  EXPECT_TRUE(ui.panels.brush_settings);
  // The brushes alias shows the shared panel and picks its second tab.
  EXPECT_EQ(ui.brush_tab, 1u);
  // Brush Settings selects its own tab, then toggles the panel through its alias.
  ASSERT_TRUE(menus::invoke(h.app, ctx, "window.panel.brushSettings", json::Object{}));
  EXPECT_EQ(ui.brush_tab, 0u);
  // The panel was already shown by the step before, so the toggle hides it, although the tab has
  // just been selected.
  EXPECT_FALSE(ui.panels.brush_settings);

  EXPECT_EQ(*menus::invoke(h.app, ctx, "window.panel.timeline", json::Object{}),
            parse(R"({"open": true})"));

  EXPECT_EQ(*menus::invoke(h.app, ctx, "window.workspace.photography", json::Object{}),
            parse(R"({"workspace": "Photography"})"));
  EXPECT_TRUE(ui.panels.history && ui.panels.properties && ui.panels.navigator);
  // Color was shown by its toggle further up, so a workspace replaces the set of shown panels and
  // does not just add its own.
  EXPECT_FALSE(ui.panels.color);
  EXPECT_EQ(ui.dock.to_value(),
            parse(R"({"order": [], "collapsed": [], "floating": [], "heights": {}})"));
  // Spoils the panel flags so that the reset has something to restore. The reply still names
  // Photography, so the current workspace is remembered outside ui.panels.
  ui.panels = {};
  ui.panels.layers = false;
  EXPECT_EQ(*menus::invoke(h.app, ctx, menus::kResetWorkspace, json::Object{}),
            parse(R"({"workspace": "Photography"})"));
  EXPECT_TRUE(ui.panels.layers && ui.panels.history);
  EXPECT_EQ(*menus::invoke(h.app, ctx, "window.workspace.essentials", json::Object{}),
            parse(R"({"workspace": "Essentials"})"));
  // Photography had shown History; changing to Essentials hides it again.
  EXPECT_FALSE(ui.panels.history);
}

TEST(MenuInvoke, DialogsOpenOnlyWithoutParameters) {
  Harness h;
  auto& ctx = h.backend.ctx();
  std::vector<std::string> run;
  // Records the ids that go on to the engine, so an empty list means the interface answered by
  // itself.
  h.app.command_hook = [&](std::string_view id, const json::Value&) { run.emplace_back(id); };
  const auto dialogs = [&] { return h.app.ui_state.dialogs.size(); };
  const CommandResult form = menus::invoke(h.app, ctx, "image.variables.define", json::Object{});
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->as_object().contains("dialog"));
  // The form is told which page to show through a field of its own, taken here from the last part
  // of the id.
  EXPECT_EQ(h.app.ui_state.dialogs.back().fields.find("__page")->as_string(), "define");
  EXPECT_TRUE(run.empty());
  // With parameters the id goes on to the engine.
  (void)menus::invoke(h.app, ctx, "image.variables.define", parse(R"({"defs": []})"));
  EXPECT_EQ(run, std::vector<std::string>{"image.variables.define"});
  EXPECT_EQ(dialogs(), 1u);
  ASSERT_TRUE(menus::invoke(h.app, ctx, "file.new", json::Object{}));
  EXPECT_EQ(h.app.ui_state.dialogs.back().kind, DialogKind::NewDocument);
  const CommandResult info = menus::invoke(h.app, ctx, "help.systemInfo", json::Object{});
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->as_object().contains("info"));
  // Three dialogs are stacked by now: the variables form, New Document and the system information.
  EXPECT_EQ(dialogs(), 3u);
  EXPECT_EQ(error_of(menus::invoke(h.app, ctx, "layer.layerStyle.dropShadow", json::Object{})),
            "no active layer");
}

// The rows whose own handling comes with later parts of the interface go on to the engine. Chosen
// from a menu or a shortcut without parameters, each must answer an error that says why, or open
// a dialog, and leave the document as it was: never a step nobody set up.
TEST(MenuInvoke, RowsLeftToTheEngineAnswerSoundly) {
  const char* const ids[] = {"file.export.exportAs",
                             "file.export.quickExportAsPng",
                             "layer.exportAs",
                             "layer.quickExportAsPng",
                             "edit.fill",
                             "edit.paste",
                             "edit.transform.warpGrid",
                             "edit.transform.splitWarpHorizontally",
                             "edit.transform.splitWarpVertically",
                             "edit.transform.splitWarpCrosswise",
                             "edit.transform.removeWarpSplit",
                             "select.colorRange",
                             "path.toSelection",
                             "type.editText"};
  for (const bool document : {false, true}) {
    Harness h;
    if (document) {
      h.add_document("a");
      // Run on the engine directly, this gives the document a second layer before any of the rows
      // is tried.
      ASSERT_TRUE(h.app.engine.execute("layer.duplicate", json::Object{}));
    }
    for (const char* id : ids) {
      const auto* state = h.app.engine.active_doc();
      // Without a document there is no revision to compare; the 0 is a filler, and the check below
      // is skipped.
      const auto revision = state ? state->revision : 0;
      // Dialogs opened by earlier ids stay in the list, so each id is measured against the count
      // just before it.
      const std::size_t dialogs = h.app.ui_state.dialogs.size();
      const CommandResult r = menus::invoke(h.app, h.backend.ctx(), id, json::Object{});
      // A reply that names a dialog is not enough: exactly one must have been added. The result is
      // tested first because a failed one has no value to read.
      const bool opened = r && r->is_object() && r->as_object().contains("dialog") &&
                          h.app.ui_state.dialogs.size() == dialogs + 1;
      EXPECT_TRUE(opened || (!r && !r.error().message.empty()))
          << id << (document ? " with a document: " : ": ") << error_of(r);
      if (state != nullptr) {
        EXPECT_EQ(h.app.engine.active_doc()->revision, revision) << id;
      }
      // The transform ids in the list must not leave a session behind either.
      EXPECT_FALSE(h.app.ui_state.transform) << id;
    }
  }
  // The warp ids open a warp session instead, the document untouched until it commits.
  for (const char* id : {"edit.transform.warp", "layer.smartObjects.warp"}) {
    Harness h;
    // With no document the warp is refused; the same harness then gets one and tries again.
    EXPECT_FALSE(menus::invoke(h.app, h.backend.ctx(), id, json::Object{})) << id;
    h.add_document("a");
    ASSERT_TRUE(h.app.engine.execute("layer.duplicate", json::Object{}));
    // Read after the duplicate, which is a change of its own, so that only the warp is measured.
    const auto revision = h.app.engine.active_doc()->revision;
    const CommandResult r = menus::invoke(h.app, h.backend.ctx(), id, json::Object{});
    ASSERT_TRUE(r) << id;
    EXPECT_TRUE(r->as_object().contains("transform")) << id;
    // Stops here when there is no session, since the next check reads through it.
    ASSERT_TRUE(h.app.ui_state.transform) << id;
    EXPECT_TRUE(h.app.ui_state.transform->warp) << id;
    EXPECT_EQ(h.app.engine.active_doc()->revision, revision) << id;
  }
}

TEST(MenuInvoke, ProofPresetStopsWhenTheSetupFails) {
  Harness h;
  auto& ctx = h.backend.ctx();
  std::vector<std::string> run;
  h.app.command_hook = [&](std::string_view id, const json::Value&) { run.emplace_back(id); };
  EXPECT_FALSE(menus::invoke(h.app, ctx, "view.proofSetup.workingCmyk", json::Object{}));
  // The preset runs the setup first. The hook saw that id even though the command failed, and
  // nothing after it, so no later step ran.
  EXPECT_EQ(run, std::vector<std::string>{"view.proofSetup"});
}

TEST(MenuInvoke, AutomationGateRefusesFirst) {
  Harness h;
  auto& ctx = h.backend.ctx();
  std::vector<std::string> asked;
  h.app.services.ui_command_gate = [&](std::string_view id,
                                       const json::Value&) -> std::optional<std::string> {
    asked.emplace_back(id);
    // This gate refuses whatever it is asked, so a command that succeeds below cannot have gone
    // through it.
    return "refused by the step";
  };
  const bool rulers = h.app.ui_state.rulers;
  // The gate is consulted only while input is marked synthetic.
  h.app.synthetic_input = true;
  EXPECT_EQ(error_of(menus::invoke(h.app, ctx, "view.rulers", json::Object{})),
            "refused by the step");
  EXPECT_EQ(h.app.ui_state.rulers, rulers);
  h.app.synthetic_input = false;
  EXPECT_TRUE(menus::invoke(h.app, ctx, "view.rulers", json::Object{}));
  // One entry for two calls: the second, with the mark off, did not ask the gate.
  EXPECT_EQ(asked, std::vector<std::string>{"view.rulers"});
}

TEST(MenuControl, ListAndWindowOpen) {
  Harness h;
  // Gives file.new a colour, so the colour check in the loop can meet a row that has one.
  h.app.engine.prefs.menus.colors["file.new"] = "blue";
  const json::Value reply = h.call("ui.menu.list");
  const auto items = menus::menu_items(h.app);
  // A reference into reply, which has to stay alive as long as the list is read.
  const json::Array& list = reply.as_object().find("result")->as_array();
  // Sizes are asserted first because the loop indexes both lists by position, which also makes the
  // order part of the check.
  ASSERT_EQ(list.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const json::Object& o = list[i].as_object();
    EXPECT_EQ(o.find("id")->as_string(), items[i].id);
    EXPECT_EQ(o.find("label")->as_string(), items[i].label);
    EXPECT_EQ(o.find("enabled")->as_bool(), items[i].enabled);
    // A missing shortcut or check mark is sent as null, while a missing colour leaves its key out
    // altogether.
    EXPECT_EQ(o.find("shortcut")->is_null(), !items[i].shortcut);
    EXPECT_EQ(o.find("checked")->is_null(), !items[i].checked);
    EXPECT_EQ(o.contains("color"), items[i].color.has_value());
  }
  EXPECT_EQ(h.call("ui.window.open"), app_fixture::error("no document"));
  h.add_document("a");
  h.add_document("b");
  const json::Value opened = h.call("ui.window.open", parse(R"({"document": 0})"));
  ASSERT_TRUE(opened.as_object().find("ok")->as_bool()) << json::write_compact(opened);
  // Opening a window on document 0 also makes it the active one.
  EXPECT_EQ(h.app.engine.active, 0u);
  ASSERT_EQ(h.app.ui_state.windows.size(), 1u);
  // An index beyond the list opens a window on the active document.
  (void)h.call("ui.window.open", parse(R"({"document": 9})"));
  ASSERT_EQ(h.app.ui_state.windows.size(), 2u);
  // Index 9 does not exist, so the window falls back to the active document, which the call before
  // set to 0.
  EXPECT_EQ(h.app.ui_state.windows[1].document, 0u);
}

TEST(MenuInvoke, AltTurnsMergesIntoStamps) {
  // Merge Layers and Merge Down share one stamp command; Merge Visible has its own. Without Alt,
  // or for an id with no stamp, the id comes back unchanged.
  EXPECT_EQ(menus::alt_click("layer.mergeLayers", true), "layer.stampDown");
  EXPECT_EQ(menus::alt_click("layer.mergeDown", true), "layer.stampDown");
  EXPECT_EQ(menus::alt_click("layer.mergeVisible", true), "layer.stampVisible");
  EXPECT_EQ(menus::alt_click("layer.mergeLayers", false), "layer.mergeLayers");
  EXPECT_EQ(menus::alt_click("file.new", true), "file.new");
}

}  // namespace
}  // namespace menu_invoke_test
