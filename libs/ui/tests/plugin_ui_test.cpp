// The Filter › Plug-ins entries of installed plug-ins: their order, labels and separator before
// "Install Plug-in…", their enabling, and what choosing one does (a run at once, or the
// plug-in's parameter form whose OK runs it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app_fixture.hpp"
#include "corvanthel_plugins/plugin.hpp"
#include "corvanthel_plugins/registry.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/plugin_ui.hpp"

namespace plugin_ui_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;
namespace registry = corvanthel_plugins::registry;
namespace uik = corvanthel_uikit;

const std::filesystem::path kModules = CORVANTHEL_UI_PLUGIN_MODULES;

void install(std::string_view stem) {
  std::ifstream in(kModules / (std::string(stem) + ".wasm"), std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  auto plugin = corvanthel_plugins::Plugin::load(bytes, corvanthel_plugins::Limits{});
  ASSERT_TRUE(plugin) << stem;
  (void)registry::install(std::move(*plugin));
}

// Installs the three test plug-ins and removes them whatever happens in the test.
struct Installed {
  Installed() {
    for (std::string_view stem : {"menu_invert", "menu_blur", "menu_glow"}) install(stem);
  }
  ~Installed() {
    for (std::string_view id : {"a.invert", "b.blur", "c.glow"}) (void)registry::remove(id);
  }
};

std::string error_of(const CommandResult& r) { return r ? "ok" : r.error().message; }

// The Filter › Plug-ins submenu as "label=id" texts, with its enabled flags.
std::vector<std::string> submenu(const CorvanthelApp& app, std::vector<bool>* enabled = nullptr) {
  std::vector<std::string> out;
  for (const menus::MenuItem& item : menus::menu_items(app)) {
    if (item.path != std::vector<std::string>{"Filter", "Plug-ins"}) continue;
    out.push_back(item.label + "=" + item.id);
    if (enabled) enabled->push_back(item.enabled);
  }
  return out;
}

TEST(PluginMenu, EntriesInIdOrderBeforeInstallAndTheirEnabling) {
  Harness h;
  EXPECT_EQ(submenu(h.app), std::vector<std::string>{"Install Plug-in\u2026=plugin.install"});
  const Installed installed;
  uik::Context& ctx = h.backend.ctx();
  // The kept menus follow the registry, even when no command installed the plug-ins.
  const auto menus = menus::cached_menus(h.app, ctx);
  EXPECT_EQ(menus->items, menus::visible_menu_items(h.app));
  std::vector<bool> enabled;
  EXPECT_EQ(submenu(h.app, &enabled),
            (std::vector<std::string>{"Invert=plugin.filter.a.invert", "Blur\u2026=plugin.filter.b.blur",
                                      "Glow\u2026=plugin.filter.c.glow", "---=---",
                                      "Install Plug-in\u2026=plugin.install"}));
  // Without a layer to filter every entry is off; "Install Plug-in…" stays on.
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, true}));
  h.add_document("a", 8, 6);
  enabled.clear();
  (void)submenu(h.app, &enabled);
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, false, true}));
  EXPECT_EQ(plugin_ui::is_enabled(h.app.engine, "plugin.filter.b.blur"), true);
  EXPECT_EQ(plugin_ui::is_enabled(h.app.engine, "plugin.filter.zz"), false);
  EXPECT_EQ(plugin_ui::is_enabled(h.app.engine, "plugin.install"), std::nullopt);
  EXPECT_EQ(plugin_ui::is_enabled(h.app.engine, "plugin.filte"), std::nullopt);
  // A plug-in removed after the list was built: its entry is off and choosing it fails.
  (void)registry::remove("c.glow");
  EXPECT_FALSE(menus::is_enabled(h.app, "plugin.filter.c.glow"));
  EXPECT_EQ(error_of(menus::invoke(h.app, ctx, "plugin.filter.c.glow", json::Object{})),
            R"(no plug-in "c.glow" is installed)");
  EXPECT_EQ(error_of(menus::invoke(h.app, ctx, "plugin.filter.", json::Object{})),
            R"(no plug-in "" is installed)");
  EXPECT_NE(menus::cached_menus(h.app, ctx), menus);
}

TEST(PluginMenu, ChoosingRunsAtOnceOrOpensTheParameterForm) {
  const Installed installed;
  Harness h;
  h.add_document("a", 8, 6);
  uik::Context& ctx = h.backend.ctx();
  const auto background = [&] {
    std::vector<float> px(4);
    h.app.engine.active_doc()->doc->layers.front().content.as_raster()->read_pixel(2, 2, px);
    return px;
  };
  // Without parameters: "plugin.run" at once, with only the plug-in's id.
  const CommandResult inverted = menus::invoke(h.app, ctx, "plugin.filter.a.invert", json::Object{});
  ASSERT_TRUE(inverted) << error_of(inverted);
  EXPECT_EQ(*inverted->find("plugin"), json::Value("a.invert"));
  EXPECT_EQ(background(), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(h.app.engine.journal.back().first, "plugin.run");
  EXPECT_EQ(h.app.engine.journal.back().second, parse(R"({"id":"a.invert"})"));

  // With parameters to ask for: the form of them, titled with the plug-in's name.
  const CommandResult opened = menus::invoke(h.app, ctx, "plugin.filter.b.blur", json::Object{});
  ASSERT_TRUE(opened) << error_of(opened);
  const std::uint64_t dialog = opened->find("dialog")->as_uint();
  const auto& dialogs = h.app.ui_state.dialogs;
  const auto it = std::ranges::find(dialogs, dialog, &Dialog::id);
  ASSERT_NE(it, dialogs.end());
  EXPECT_EQ(it->kind, DialogKind::Command);
  EXPECT_EQ(json::Value(it->fields),
            parse(R"({"__choices":{"mode":["box","soft"]},"__command":"plugin.run","__form":true,)"
                  R"("__label":"Blur","__plugin":"b.blur","mode":"box","radius":4.0})"));
  EXPECT_EQ(dialogs::title(*it), "Blur");
  const CommandResult confirmed = dialogs::confirm(h.app, dialog);
  ASSERT_TRUE(confirmed) << error_of(confirmed);
  EXPECT_EQ(*confirmed->find("plugin"), json::Value("b.blur"));
  EXPECT_EQ(h.app.engine.journal.back().second, parse(R"({"id":"b.blur","mode":"box","radius":4.0})"));

  // Parameters given (an automation client): run without a form, the entry's id winning.
  const std::size_t open = dialogs.size();
  const CommandResult direct =
      menus::invoke(h.app, ctx, "plugin.filter.b.blur", parse(R"({"radius":2,"id":"a.invert"})"));
  ASSERT_TRUE(direct) << error_of(direct);
  EXPECT_EQ(*direct->find("plugin"), json::Value("b.blur"));
  EXPECT_EQ(dialogs.size(), open);
  EXPECT_EQ(h.app.engine.journal.back().second, parse(R"({"id":"b.blur","radius":2})"));

  // "Install Plug-in…" without parameters opens its form; with them it runs as a command.
  const CommandResult form = menus::invoke(h.app, ctx, "plugin.install", json::Object{});
  ASSERT_TRUE(form) << error_of(form);
  EXPECT_EQ(form->find("dialog")->kind(), json::Kind::UInt);
  EXPECT_NE(error_of(menus::invoke(h.app, ctx, "plugin.install", parse(R"({"data":"@@"})"))), "ok");
}

}  // namespace
}  // namespace plugin_ui_test
