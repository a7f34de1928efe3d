// The frame of the preset panels: the four floating preset windows and the six menu items that
// show the preset panels.
#include <algorithm>
#include <cmath>
#include <functional>

#include "corvanthel_ui/dock.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/preset_panels.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::preset_panels {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

// Keeps the menu items, the dock's colour group and the floating preset windows in step through
// flags in the shared UI state. A menu id is first matched to a kind here; four kinds then map to
// a window flag and the other two to a tab of the colour group. The menu handler only changes
// these flags and drawing happens later, when the frame function reads them, shows the open
// windows and clears a flag if its close button was clicked. The panel bodies are reached through
// function pointers in a table, so a new window needs a row in both tables.
constexpr KindRow kKinds[] = {
    {"styles", "window.panel.styles", "style.presets", "Style"},
    {"shapes", "window.panel.shapes", "shape.presets", "Shape"},
    {"toolPresets", "window.panel.toolPresets", "", ""},
    {"cloneSource", "window.panel.cloneSource", "", ""},
    {"patterns", "window.panel.patterns", "pattern.presets", ""},
    {"gradients", "window.panel.gradients", "gradient.presets", "Custom"},
};

// One floating preset window: its kind, title, content width, slot from the right and flag.
struct WindowRow {
  std::string_view kind;
  std::string_view title;
  float width;
  int slot;
  bool PresetUi::*open;
  void (*body)(const DockContext&, uik::Ui&);
};

// Each kind here must also stand in kKinds, because window_of_menu dereferences the row it looks
// up without a null test. The lambdas for Tool Presets and Clone Source give functions that take
// an EditContext the DockContext signature that the body pointer needs.
const WindowRow kWindows[] = {
    {"styles", "Styles", 250.0f, 0, &PresetUi::styles_open, &styles_panel},
    {"shapes", "Shapes", 250.0f, 1, &PresetUi::shapes_open,
     [](const DockContext& c, uik::Ui& ui) { shapes_panel(c, ui); }},
    {"toolPresets", "Tool Presets", 250.0f, 2, &PresetUi::tool_presets_open,
     [](const DockContext& c, uik::Ui& ui) { tool_presets_panel(c, ui); }},
    {"cloneSource", "Clone Source", 270.0f, 3, &PresetUi::clone_source_open,
     [](const DockContext& c, uik::Ui& ui) { clone_source_panel(c, ui); }},
};

const WindowRow* window_of_menu(std::string_view id) {
  for (const WindowRow& w : kWindows)
    if (kind_row(w.kind)->menu_id == id) return &w;
  return nullptr;
}

// The dock tab of the colour group that a menu id shows: 2 Gradients, 3 Patterns.
std::optional<std::uint32_t> colour_tab(std::string_view id) {
  if (id == "window.panel.gradients") return 2;
  if (id == "window.panel.patterns") return 3;
  return std::nullopt;
}

// A collapsed group counts as hidden when a menu click decides whether to show or hide.
bool colour_collapsed(const UiState& ui) {
  return std::ranges::find(ui.dock.collapsed, dock::Group::Color) != ui.dock.collapsed.end();
}

uik::Frame window_frame(const Tokens& t) {
  uik::Frame f;
  f.fill = t.surface_bg;
  f.stroke = {1.0f, t.border};
  // The radius becomes a whole number from 0 to 255: 6.7 gives 6 and a negative radius gives 0.
  f.rounding = uik::Rounding::same(std::min(std::trunc(std::max(t.radius_lg, 0.0f)), 255.0f));
  f.shadow = {{0.0f, 10.0f}, 30.0f, 0.0f, t.shadow};
  f.inner_margin = uik::Margin::same(8.0f);
  return f;
}

// The title row of a preset window; true when its close button was clicked.
bool preset_title_row(uik::Ui& ui, std::string_view title) {
  const Tokens t = paint_util::tokens_of(ui);
  bool clicked = false;
  ui.horizontal([&](uik::Ui& row) {
    // The text is laid out first so that the cell allocated for it has exactly its size.
    const auto galley =
        row.painter().layout_no_wrap(std::string(title), {12.0f, uik::FontFamily::proportional()},
                                     t.text);
    const auto [rect, resp] = row.allocate_exact_size(galley->size(), uik::Sense::hover());
    (void)resp;
    row.painter().galley(rect.min, galley, t.text);
    // The child fills the rest of the row from the right, which puts the close button at the far
    // edge. Its bounds are then reported to the row, so that the row's height covers the button
    // too.
    uik::Ui end = row.child_ui(row.available_rect_before_wrap(),
                               uik::Layout::right_to_left(uik::Align::Center));
    clicked = icons::button(end, "x", false, i18n::t("Close"), 20.0f).clicked();
    row.expand_to_include_rect(end.min_rect());
  });
  widgets::hairline(ui);
  ui.add_space(4.0f);
  return clicked;
}

}  // namespace

// The pointer leads into a constant table, so it stays valid for the whole run; an unknown kind
// gives null.
const KindRow* kind_row(std::string_view kind) {
  for (const KindRow& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

bool handles(std::string_view id) {
  return std::ranges::any_of(kKinds, [id](const KindRow& k) { return k.menu_id == id; });
}

// Returns nothing for an id that belongs to no preset panel, so the caller can tell it apart from
// a handled one. An explicit "show" wins; without it the call toggles.
std::optional<json::Value> menu(AppInterface& iface, std::string_view id,
                                const json::Value& params) {
  if (!handles(id)) return std::nullopt;
  const std::optional<bool> wish = widgets::read_request(params, widgets::kShowFields).show;
  UiState& ui = iface.ui_state;
  if (const WindowRow* w = window_of_menu(id)) {
    bool& open = ui.preset_ui.*(w->open);
    open = wish.value_or(!open);
    return json::Object{{"visible", open}};
  }
  // The dereference holds because an id that passed handles() and has no window is one of the two
  // colour tabs.
  const std::uint32_t tab = *colour_tab(id);
  // The tab counts as visible when the group is shown, expanded and has this tab in front. A
  // toggle for Patterns while Gradients is in front therefore brings Patterns forward.
  const bool visible = ui.panels.color && ui.dock_tabs.color == tab && !colour_collapsed(ui);
  const bool shown = wish.value_or(!visible);
  if (shown) {
    ui.dock_tabs.color = tab;
    ui.panels.color = true;
    std::erase(ui.dock.collapsed, dock::Group::Color);
  } else if (ui.dock_tabs.color == tab) {
    // The whole group is hidden, but only if this tab is in front: hiding Patterns while Gradients
    // is in front changes nothing.
    ui.panels.color = false;
  }
  return json::Object{{"visible", shown}};
}

std::optional<bool> checked(const AppInterface& ui, std::string_view id) {
  if (const WindowRow* w = window_of_menu(id)) return ui.ui_state.preset_ui.*(w->open);
  if (const auto tab = colour_tab(id))
    return ui.ui_state.panels.color && ui.ui_state.dock_tabs.color == *tab;
  return std::nullopt;
}

void windows(const DockContext& c, uik::Context& ctx) {
  // The flags as they stand at the start of the frame.
  bool open[std::size(kWindows)];
  // Working from a copy means that a flag set by a panel body during the loop takes effect in the
  // next frame.
  for (std::size_t i = 0; i < std::size(kWindows); ++i)
    open[i] = c.ui.ui_state.preset_ui.*(kWindows[i].open);
  // The canvas area, else what the edge panels left for the documents.
  std::array<float, 4> area = c.ui.screen_rect;
  if (const auto& r = c.ui.canvas_rect ? c.ui.canvas_rect : c.ui.central_rect)
    area = {r->min.x, r->min.y, r->max.x, r->max.y};
  const Tokens t = Tokens::get(ctx);
  for (std::size_t i = 0; i < std::size(kWindows); ++i) {
    if (!open[i]) continue;
    const WindowRow& w = kWindows[i];
    const std::string title(i18n::t(w.title));
    // Slots run leftwards in steps of 280. With a right edge of 1600, Styles starts at 1334 and
    // Shapes at 1054. In a narrow area the left edge plus 8 is the limit, so windows may share a
    // start.
    const float x = std::max(area[2] - w.width - 16.0f - 280.0f * float(w.slot), area[0] + 8.0f);
    const float y = area[1] + 40.0f;
    bool close = false;
    uik::Area(uik::Id::from("preset-window").with(w.kind))
        .with_default_pos({x, y})
        .with_movable(!c.docs.engine.prefs.workspace_locked)
        .show(ctx, [&](uik::Ui& ui) {
          (void)window_frame(t).show(ui, [&](uik::Ui& body) {
            body.set_width(w.width);
            close = preset_title_row(body, title);
            w.body(c, body);
          });
        });
    // Cleared after the window is done, so the body is still drawn in the frame of the click.
    if (close) c.ui.ui_state.preset_ui.*(w.open) = false;
  }
}

}  // namespace corvanthel_ui::preset_panels
