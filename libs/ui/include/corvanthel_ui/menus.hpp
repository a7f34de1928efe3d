// The program's menus: the static menu table, the built-in extra rows and the list of menu items
// every menu, the command palette and the shortcut editor are fed from, and what runs a chosen
// command id through the door the shell binds. Interface thread only. Every list is built afresh
// from the tables, the engine's command records, the recent files and the preferences; only the
// menu bar keeps its visible list between frames, built again when what it was built from
// changes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/fonts.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit
namespace corvanthel_ui::menu_nav {
struct Nav;
}

namespace corvanthel_ui::menus {

// The id and label of a separator.
inline constexpr std::string_view kSeparator = "---";

// One menu entry. An empty path puts it in no menu: it still exists for shortcuts and the
// command list.
struct MenuItem {
  std::string id;
  std::string label;  // English; translated when drawn
  std::vector<std::string> path;
  std::optional<std::string> shortcut;  // shortcut text such as "Cmd+Alt+Shift+O"
  bool enabled = false;
  std::optional<bool> checked;  // none: not a checkable entry
  std::optional<std::string> color;
  [[nodiscard]] bool is_separator() const { return id == kSeparator; }
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// One row of a static table: label, default shortcut, id and menu path.
struct MenuRow {
  std::string_view label;
  std::optional<std::string_view> shortcut;
  std::string_view id;
  std::span<const std::string_view> path;
};

// The menu table in menu order: 765 rows, 138 of them separators, 626 distinct ids. The entries
// of the adjustment kinds in Image > Adjustments and Layer > New Adjustment Layer are the kinds'
// table in libs/doc, in the order of its alternatives; the filters' entries in the Filter
// submenus are the engine's filter rows. Built when the program starts.
extern const std::span<const MenuRow> MENU_TABLE;
// The rows merged after the menu table: commands the interface handles itself, the shortcuts of
// entries outside the menus, the theme submenu and the Help menu.
extern const std::array<MenuRow, 47> EXTRA_ITEMS;

// An engine command placed directly after a related entry.
struct InsertAfter {
  std::string_view candidate;
  std::string_view anchor;
};
inline constexpr std::array<InsertAfter, 2> INSERT_AFTER = {{
    {"file.newFromClipboard", "file.new"},
    {"filter.render.relight", "filter.render.lightingEffects"},
}};

// The top menus in menu-bar order.
inline constexpr std::array<std::string_view, 10> TOP_MENUS = {
    "File", "Edit", "Image", "Layer", "Type", "Select", "Filter", "View", "Window", "Help"};

// Every item, separators and hidden entries included, with its enabled and checked state now.
[[nodiscard]] std::vector<MenuItem> menu_items(const MenusView& view);
// `menu_items` without the entries the menu customisation hides (then tidied).
[[nodiscard]] std::vector<MenuItem> visible_menu_items(const MenusView& view);
// The top menus, in bar order, that keep at least one visible entry.
[[nodiscard]] std::vector<std::string_view> visible_top_menus(const DocumentsView& view);

// One row of an open menu level, worked out once for the kept list: the frames of an open menu
// draw it without translating, formatting or laying out its texts again.
struct LevelRow {
  enum class Kind : std::uint8_t { Leaf, Separator, Submenu };
  Kind kind = Kind::Leaf;
  const MenuItem* item = nullptr;  // a leaf's entry
  std::string text;                // a leaf's label with its check mark, or the submenu's title
  std::string shortcut;            // a leaf's shortcut as shown, empty without one
  std::size_t submenu = 0;         // a submenu row's level in `VisibleMenus::levels`
  // The texts laid out with the fonts, the font and the colours they were laid out for (a
  // submenu row's with the room for its arrow, as its button shows it).
  struct Laid {
    std::weak_ptr<const void> fonts;
    corvanthel_uikit::FontId font;
    corvanthel_uikit::Color32 text_color, shortcut_color;
    std::shared_ptr<const corvanthel_uikit::Galley> text, shortcut;
  };
  mutable std::optional<Laid> laid;
};
struct MenuLevel {
  std::size_t depth = 1;  // 1 for a top menu's own level
  std::vector<LevelRow> rows;
  // The width the rows take, and the fonts and font it was measured with.
  struct Width {
    std::weak_ptr<const void> fonts;
    corvanthel_uikit::FontId font;
    float width = 0.0f;
  };
  mutable std::optional<Width> width;
};

// The visible menu items and top menus, as `visible_menu_items` and `visible_top_menus` give
// them, with the items of each top menu gathered in `by_top` (one list per entry of `top`).
struct VisibleMenus {
  // A number no other list of this process carries (0 for a list made outside `cached_menus`):
  // the rows drawn from one list are drawn alike from it again.
  std::uint64_t serial = 0;
  std::vector<MenuItem> items;
  std::vector<std::string_view> top;
  std::vector<std::vector<const MenuItem*>> by_top;
  // The levels as the bar draws them: level t is top menu t's own, its submenus' follow.
  std::vector<MenuLevel> levels;
};
// The visible menus as the last call with `ctx` built them, or built again when what decides
// the entries changed since (the preferences' revision, the recent files, the plug-ins) or when
// an entry's enabled or checked state is no longer what it was: after the active document, its
// layer selection, the commands run, the clipboards or the interface state the rules read
// change, the rules are asked again and the list is kept if they answer as before. The frames
// of an open menu draw from it. With `states` false the rules are not asked: a list of the same
// entries is given as it is, its enabled and checked states perhaps an earlier frame's (a closed
// menu bar draws the titles alone); when none is kept, the list given holds the top menus alone
// (no items, an empty group for each and no levels), and the next call with `states` builds the
// whole list.
[[nodiscard]] std::shared_ptr<const VisibleMenus> cached_menus(const MenusView& view,
                                                               corvanthel_uikit::Context& ctx,
                                                               bool states = true);
// A count that the last call with `ctx` gave, raised when anything the enable and check rules
// read (the active document and its revision, its layer selection, the commands run, the
// clipboards, the jobs and the interface state `cached_menus` watches) differs from what that
// call saw. While it stays the same, every rule answers as it did then, so that a panel may keep
// the enabled states it asked for under it.
[[nodiscard]] std::uint64_t rules_revision(const DocumentsView& view,
                                           corvanthel_uikit::Context& ctx);
// Whether the engine enables command `id` without parameters, as `Session::disabled_reason_with`
// answers; asked again only when `rules_revision` moved since `ctx` last asked about `id`.
[[nodiscard]] bool engine_enabled(const DocumentsView& view, corvanthel_uikit::Context& ctx,
                                  std::string_view id);
// Removes leading, doubled and trailing separators of every menu, deciding for all of them on
// the list as it was.
void tidy_separators(std::vector<MenuItem>& items);

// ---- invocation ----

// The id run instead of a chosen one while Alt is held.
struct AltSubstitute {
  std::string_view chosen;
  std::string_view with_alt;
};
inline constexpr std::array<AltSubstitute, 3> ALT_SUBSTITUTES = {{
    {"layer.mergeDown", "layer.stampDown"},
    {"layer.mergeLayers", "layer.stampDown"},
    {"layer.mergeVisible", "layer.stampVisible"},
}};

// A panel id served by another id.
struct PanelAlias {
  std::string_view id;
  std::string_view alias;
};
inline constexpr std::array<PanelAlias, 13> PANEL_ALIASES = {{
    {"window.panel.info", "window.toggle.navigator"},
    {"window.panel.color", "window.toggle.color"},
    {"window.panel.swatches", "window.toggle.color"},
    {"window.panel.tools", "window.toggle.toolbar"},
    {"window.panel.layers", "window.toggle.layers"},
    {"window.panel.history", "window.toggle.history"},
    {"window.panel.options", "window.toggle.options"},
    {"window.panel.brushes", "window.toggle.brushSettings"},
    {"window.panel.brushSettings", "window.toggle.brushSettings"},
    {"window.panel.navigator", "window.toggle.navigator"},
    {"window.panel.histogram", "window.toggle.navigator"},
    {"window.panel.properties", "window.toggle.properties"},
    {"window.panel.adjustments", "window.toggle.properties"},
}};

// A workspace id and the workspace it selects; the reset row re-applies the current one.
struct WorkspaceRow {
  std::string_view id;
  std::string_view name;
};
inline constexpr std::string_view kResetWorkspace = "window.workspace.resetWorkspace";
inline constexpr std::array<WorkspaceRow, 7> WORKSPACES = {{
    {"window.workspace.essentials", ""},
    {"window.workspace.photography", "Photography"},
    {"window.workspace.painting", "Painting"},
    {"window.workspace.pixelArt", "Pixel Art"},
    {"window.workspace.graphicAndWeb", "Graphic and Web"},
    {"window.workspace.motion", "Motion"},
    {kResetWorkspace, ""},
}};

// A proof preset and the proof profile it sets.
struct ProofPreset {
  std::string_view id;
  std::string_view profile;
};
inline constexpr std::array<ProofPreset, 3> PROOF_PRESETS = {{
    {"view.proofSetup.monitorRgb", "srgb"},
    {"view.proofSetup.internetStandardRgb", "srgb"},
    {"view.proofSetup.workingCmyk", "working-cmyk"},
}};

// The effect keys after "layer.layerStyle." that open the Layer Style dialog on their page.
inline constexpr std::array<std::string_view, 10> LAYER_STYLE_PAGES = {
    "satin",       "stroke",      "innerGlow",    "outerGlow",      "dropShadow",
    "bevelEmboss", "innerShadow", "colorOverlay", "patternOverlay", "gradientOverlay"};

[[nodiscard]] std::string_view alt_click(std::string_view id, bool alt);
[[nodiscard]] std::optional<std::string_view> panel_alias(std::string_view id);
[[nodiscard]] std::optional<std::string_view> workspace_name(std::string_view id);
[[nodiscard]] std::optional<std::string_view> proof_preset(std::string_view id);

// What runs a chosen id the way the palette and the shortcuts do: the menus' view that says
// whether it can run now, the interface state (the status line, the modal states) and the door
// it runs through, which passes an empty object.
struct MenuRunContext {
  MenusView menus;
  AppInterface& ui;
  std::function<CommandResult(corvanthel_uikit::Context& ctx, std::string_view id)> invoke;
  MenuRunContext(
      const MenusView& view, AppInterface& u,
      std::function<CommandResult(corvanthel_uikit::Context& ctx, std::string_view id)> run)
      : menus(view), ui(u), invoke(std::move(run)) {}
  // The application's menu door (`invoke` of menu_invoke.hpp).
  MenuRunContext(CorvanthelApp& app);  // NOLINT: a narrowing view
};

// ---- the in-window menu bar ----

// The fill of a coloured menu row, by the customisation's colour name.
struct RowColor {
  std::string_view name;
  std::uint8_t r, g, b;
};
inline constexpr std::array<RowColor, 7> ROW_COLORS = {{
    {"red", 190, 60, 60},
    {"orange", 200, 120, 40},
    {"yellow", 190, 170, 40},
    {"green", 60, 150, 70},
    {"blue", 50, 110, 200},
    {"violet", 130, 80, 190},
    {"gray", 120, 120, 120},
}};
// The fill drawn behind a row of colour `name`: the base colour at 55 % opacity, premultiplied;
// none for a name not in the table.
[[nodiscard]] std::optional<corvanthel_uikit::Color32> row_fill(std::string_view name);

// What the menu bar reads and does: the menus as shown this frame, the interface state for the
// status line, and how a chosen entry runs. `menus(false)` may give entries whose enabled and
// checked states are an earlier frame's, enough for the titles; an open menu asks `menus(true)`.
struct MenuBarContext {
  std::function<std::shared_ptr<const VisibleMenus>(bool states)> menus;
  AppInterface& ui;
  std::function<CommandResult(corvanthel_uikit::Context& ctx, std::string_view id)> invoke;
};

// Draws the menu bar's titles into `ui` and gives the x where the bar ends (never left of where
// `ui` would place its next widget).
float menu_bar(const MenuBarContext& c, corvanthel_uikit::Ui& ui);
// Draws the open menu below its title of the bar drawn last (in this frame or, drawn again from
// its kept output, in an earlier one), answers the keys in the open menus and runs the entry
// chosen from them.
void open_menu(const MenuBarContext& c, corvanthel_uikit::Ui& ui);
// Draws level `level` of `menus.levels` in an open menu. A clicked leaf row's id goes into
// `chosen`.
void render_level(corvanthel_uikit::Ui& ui, const VisibleMenus& menus, std::size_t level,
                  std::optional<std::string>& chosen, menu_nav::Nav& nav);
// The levels of `menus`' top menus and of their submenus, with their rows' texts.
[[nodiscard]] std::vector<MenuLevel> menu_levels(const VisibleMenus& menus);

// ---- enabled, checked and live ----

// Whether anything in the program carries `id` out.
[[nodiscard]] bool is_live(std::string_view id);
// Whether `id` can be carried out now.
[[nodiscard]] bool is_enabled(const MenusView& view, std::string_view id);
// The check mark of `id`; none when it shows no check state.
[[nodiscard]] std::optional<bool> checked(const DocumentsView& view, std::string_view id);

}  // namespace corvanthel_ui::menus
