#include "corvanthel_ui/dock_column.hpp"
#include "corvanthel_ui/tone.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/channels_panel.hpp"
#include "corvanthel_ui/color_panel.hpp"
#include "corvanthel_ui/comps_ui.hpp"
#include "corvanthel_ui/doc_panels.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/layer_row_ui.hpp"
#include "corvanthel_ui/layers_panel.hpp"
#include "corvanthel_ui/preset_panels.hpp"
#include "corvanthel_ui/props_layout.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "corvanthel_uikit/button_menu.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/kept.hpp"
#include "corvanthel_uikit/panel.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/tab_strip.hpp"

namespace corvanthel_ui::panels {

namespace {

namespace uik = corvanthel_uikit;

// What a group's body draws from, for the bodies that can say so before they are built: a
// message alone, which the group, its tab, the theme and the language decide, the Color tab, the
// Properties tab showing a layer's header and sections, or the Layers tab.
struct BodyKey {
  std::variant<std::monostate, ColorFieldKey, LayerSectionsKey, LayersTabKey> shows;
  bool operator==(const BodyKey&) const = default;
};

// What a scroll area's build reads of the state the frame before left: its offset and the size
// of its content then.
struct ScrollSeen {
  uik::Vec2 offset, content;
  bool operator==(const ScrollSeen&) const = default;
};
ScrollSeen scroll_seen(const uik::Ui& ui, uik::Id id) {
  uik::Context ctx = ui.ctx();
  const auto s = ctx.data().get_persisted<uik::ScrollState>(id).value_or(uik::ScrollState{});
  return {s.offset, s.content_size};
}

// What a body drawn from its kept output does besides drawing.
void body_kept(const DockContext& c, uik::Context& ctx, const BodyKey& key) {
  if (std::holds_alternative<LayersTabKey>(key.shows)) layers_kept(c, ctx);
}

// The key of the body of `group`'s `tab` drawn in `ui`, or of none when the group is collapsed;
// nothing for a body that reads more than a key could tell before it is built.
std::optional<BodyKey> body_key(const DockContext& c, uik::Ui& ui, dock::Group group,
                                std::uint32_t tab, bool collapsed) {
  if (collapsed) return BodyKey{};
  if (tab != 0) return std::nullopt;
  // Without a document the Layers and Properties tabs show their message alone.
  const bool message = c.docs.engine.active_doc() == nullptr;
  switch (group) {
    case dock::Group::Color: return BodyKey{color_field_key(c, ui)};
    case dock::Group::Layers:
      if (message) return BodyKey{};
      if (auto layers = layers_key(c, ui)) return BodyKey{std::move(*layers)};
      break;
    case dock::Group::Properties:
      if (message) return BodyKey{};
      if (auto sections = layer_sections_key(c, ui)) return BodyKey{std::move(*sections)};
      break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace

}  // namespace corvanthel_ui::panels

namespace corvanthel_ui::dock {

namespace uik = corvanthel_uikit;

namespace {

constexpr std::string_view kColorTabs[] = {"Color", "Swatches", "Gradients", "Patterns"};
constexpr std::string_view kPropertiesTabs[] = {"Properties", "Adjustments"};
constexpr std::string_view kCharacterTabs[] = {"Character", "Paragraph"};
constexpr std::string_view kNavigatorTabs[] = {"Navigator", "Histogram", "Info"};
constexpr std::string_view kHistoryTabs[] = {"History", "Actions", "Layer Comps"};
constexpr std::string_view kLayersTabs[] = {"Layers", "Channels", "Paths"};

bool in(std::span<const Group> list, Group g) { return std::ranges::find(list, g) != list.end(); }

// The menu of a group's header.
void group_menu(uik::Ui& menu, UiState& s, std::span<const Group> shown, std::size_t i, bool locked,
                std::vector<Action>& queue) {
  const Group g = shown[i];
  menu.set_min_width(170.0f);
  if (menu.button(std::string(i18n::t("Float Panel Group"))).clicked()) {
    if (!in(s.dock.floating, g)) s.dock.floating.push_back(g);
    panel_flag(s.panels, g) = true;
    menu.close_menu();
  }
  const bool collapsed = in(s.dock.collapsed, g);
  if (menu.button(std::string(i18n::t(collapsed ? "Expand Panel Group" : "Collapse Panel Group")))
          .clicked()) {
    queue.push_back(ToggleCollapsed{g});
    menu.close_menu();
  }
  menu.add_enabled_ui(i > 0 && !locked, [&](uik::Ui& u) {
    if (u.button(std::string(i18n::t("Move Group Up"))).clicked()) {
      queue.push_back(MoveBefore{g, shown[i - 1]});
      u.close_menu();
    }
  });
  menu.add_enabled_ui(i + 1 < shown.size() && !locked, [&](uik::Ui& u) {
    if (u.button(std::string(i18n::t("Move Group Down"))).clicked()) {
      MoveBefore move{g, std::nullopt};
      if (i + 2 < shown.size()) move.before = shown[i + 2];
      queue.push_back(move);
      u.close_menu();
    }
  });
  menu.separator();
  if (menu.button(std::string(i18n::t("Close Tab Group"))).clicked()) {
    queue.push_back(CloseGroup{g});
    menu.close_menu();
  }
}

// Three short lines: the menu button's glyph.
void menu_glyph(const uik::Painter& p, uik::Rect r, uik::Color32 colour) {
  const uik::Vec2 c = r.center();
  for (const float dy : {-3.5f, 0.0f, 3.5f})
    p.hline(c.x - 5.0f, c.x + 5.0f, c.y + dy, {1.0f, colour});
}

// Each group's tab labels as the strip takes them, made once.
std::span<const std::string> tab_titles(Group g) {
  static const auto titles = [] {
    std::array<std::vector<std::string>, std::size(GROUPS)> out;
    for (const GroupRow& r : GROUPS)
      for (const std::string_view label : tab_labels(r.group))
        out[std::size_t(r.group)].emplace_back(label);
    return out;
  }();
  return titles[std::size_t(g)];
}

// What a group draws from besides the toolkit's state, its place, the pop-up and the body's own
// key: while it stays the same, the group is drawn again from its kept output.
struct GroupKey {
  Tokens tokens;
  i18n::Lang lang;
  std::uint32_t tab = 0;
  bool collapsed = false, locked = false;
  panels::ScrollSeen scroll;  // the body's scroll area, for the tabs that have one
  panels::BodyKey body;
  bool operator==(const GroupKey&) const = default;
};

}  // namespace

std::span<const std::string_view> tab_labels(Group g) {
  switch (g) {
    case Group::Color: return kColorTabs;
    case Group::Properties: return kPropertiesTabs;
    case Group::Character: return kCharacterTabs;
    case Group::Navigator: return kNavigatorTabs;
    case Group::History: return kHistoryTabs;
    case Group::Layers: break;
  }
  return kLayersTabs;
}

std::string_view title(Group g) { return tab_labels(g).front(); }

std::optional<Group> drop_target(std::span<const Group> shown, std::span<const float> centres,
                                 Group dragged, float y) {
  for (std::size_t i = 0; i < shown.size() && i < centres.size(); ++i) {
    if (!(centres[i] > y)) continue;
    const auto at = std::ranges::find(shown, dragged);
    const bool same = shown[i] == dragged ||
                      (at != shown.end() && at + 1 != shown.end() && *(at + 1) == shown[i]);
    return same ? dragged : shown[i];
  }
  return std::nullopt;
}

void apply_actions(UiState& ui, std::span<const Action> actions) {
  for (const Action& a : actions) {
    if (const auto* t = std::get_if<ToggleCollapsed>(&a)) {
      auto& c = ui.dock.collapsed;
      if (const auto it = std::ranges::find(c, t->group); it != c.end()) {
        c.erase(it);
      } else {
        c.push_back(t->group);
      }
    } else if (const auto* close = std::get_if<CloseGroup>(&a)) {
      panel_flag(ui.panels, close->group) = false;
    } else if (const auto* m = std::get_if<MoveBefore>(&a)) {
      if (m->before != m->group) ui.dock.move_group(m->group, m->before);
    }
  }
}

void show(const DockContext& c, uik::Ui& ui, std::span<const Group> groups) {
  UiState& s = c.ui.ui_state;
  uik::Context ctx = ui.ctx();
  const Tokens t = paint_util::tokens_of(ui);
  const uik::Rect area = ui.available_rect_before_wrap();
  std::vector<Group> shown;
  for (const Group g : s.dock.column_order())
    if (in(groups, g)) shown.push_back(g);
  const std::vector<GroupHeight> heights = s.dock.heights_for(shown, area.height(), kHeaderHeight);
  const bool locked = c.docs.engine.prefs.workspace_locked;
  std::vector<Action> queue;
  std::vector<uik::Rect> rects;
  float top = area.min.y;
  for (const auto& [g, h] : heights) {
    const float height = std::isnan(h) ? 0.0f : std::max(h, 0.0f);
    rects.push_back(uik::Rect::from_min_max({area.min.x, top}, {area.max.x, top + height}));
    top += height + kGap;
  }
  std::vector<float> centres;
  for (const uik::Rect& r : rects) centres.push_back(r.center().y);
  std::optional<Group> dragging;
  const auto pointer = ctx.input().pointer.pos;

  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Group g = shown[i];
    const std::string_view key = name(g);
    const bool collapsed = in(s.dock.collapsed, g);
    const uik::Id gid = ui.id().with("dock-group").with(key);
    uik::Ui holder =
        ui.child_ui_with_id(rects[i].intersect(area), uik::Layout::top_down(uik::Align::Min), gid);
    holder.set_clip_rect(rects[i].intersect(area).intersect(ui.clip_rect()));
    std::uint32_t& slot = tab_slot(s.dock_tabs, g);

    // The scroll area of a body that does not scroll its own list.
    const auto scroll_id = [&](std::uint32_t tab) {
      return uik::Id::from("dock-scroll").with(key).with(std::uint64_t(tab));
    };
    // The header strip, its tabs and menu, and the body below.
    const auto build = [&](uik::Ui& group) {
      group.spacing_mut().item_spacing.y = 0.0f;
      const auto [strip, sr] =
          group.allocate_exact_size({rects[i].width(), kStripHeight}, uik::Sense::hover());
      const uik::Response strip_r =
          group.interact(strip, gid.with(key).with("strip"), uik::Sense::click_and_drag());
      const uik::Rounding corners =
          collapsed ? uik::Rounding::same(3.0f) : uik::Rounding{3.0f, 3.0f, 0.0f, 0.0f};
      group.painter().rect_filled(strip, corners, t.header_bg);

      const uik::Rect menu_rect =
          uik::Rect::from_center_size({strip.max.x - 14.0f, strip.center().y}, {20.0f, 18.0f});

      const std::span<const std::string> titles = tab_titles(g);
      std::size_t active = slot;
      const auto tabs = tab_strip::pro_tabs(group, gid.with(key).with("tabs"), strip, titles,
                                            active, collapsed, menu_rect.min.x);
      if (active != slot) slot = std::uint32_t(std::min(active, titles.size() - 1));
      // Placed after the tabs, so that it stays on top of one that reaches under it.
      const uik::Response menu_r =
          group.interact(menu_rect, gid.with(key).with("menu"), uik::Sense::click_());
      menu_glyph(group.painter(), menu_rect, menu_r.hovered() ? t.text_strong : t.text_muted);

      if ((strip_r.clicked() && strip_r.double_clicked()) || tabs.double_clicked)
        queue.push_back(ToggleCollapsed{g});
      if (!locked) {
        if (strip_r.dragged()) {
          dragging = g;
          ctx.set_cursor_icon(uik::CursorIcon::Grabbing);
        }
        if (strip_r.drag_stopped() && pointer)
          queue.push_back(MoveBefore{g, drop_target(shown, centres, g, pointer->y)});
      }
      uik::button_menu(group, menu_r, [&](uik::Ui& menu) {
        group_menu(menu, s, shown, i, locked, queue);
        if (g == Group::Layers && slot == 0) {
          menu.separator();
          layer_row_ui::panel_menu(c, menu);
        }
      });

      if (!collapsed) {
        uik::Frame body;
        body.inner_margin = uik::Margin::same(8.0f);
        body.rounding = {0.0f, 0.0f, 3.0f, 3.0f};
        body.fill = t.panel_bg;
        const float inner_h = std::max(rects[i].height() - kStripHeight - 16.0f, 0.0f);
        body.show(group, [&](uik::Ui& b) {
          b.set_width(std::max(rects[i].width() - 16.0f, 0.0f));
          const std::uint32_t tab = slot;
          // History and Layers scroll their own lists; the Color tab fits itself to the height.
          const bool own_scroll =
              (g == Group::History || g == Group::Layers || g == Group::Color) && tab == 0;
          if (own_scroll) {
            b.set_min_height(inner_h);
            panels::dock_body(c, b, g, tab);
          } else {
            uik::ScrollArea scroll(scroll_id(tab));
            scroll.max_height = inner_h;
            scroll.auto_shrink = false;
            scroll.show(b, [&](uik::Ui& inner) { panels::dock_body(c, inner, g, tab); });
          }
        });
      }
    };
    // A group whose body can say what it draws is drawn again from its kept output while that,
    // its tab and its state stay the same; the others are built in a region of the same id.
    const uik::Id kept_id = gid.with("kept");
    if (auto body = panels::body_key(c, holder, g, slot, collapsed)) {
      const GroupKey group_key{paint_util::tokens_of(holder),
                               i18n::Lang::current(),
                               slot,
                               collapsed,
                               locked,
                               panels::scroll_seen(holder, scroll_id(slot)),
                               std::move(*body)};
      if (uik::kept_scope(holder, kept_id, group_key, build))
        panels::body_kept(c, ctx, group_key.body);
    } else {
      uik::Ui group =
          holder.child_ui_with_id(holder.available_rect_before_wrap(), holder.layout(), kept_id);
      build(group);
      (void)holder.allocate_child(group);
    }

    // The splitter below an expanded group that has an expanded one after it.
    const bool later_open = std::any_of(shown.begin() + std::ptrdiff_t(i) + 1, shown.end(),
                                        [&](Group o) { return !in(s.dock.collapsed, o); });
    if (!collapsed && later_open) {
      const float bottom = rects[i].max.y;
      const uik::Rect band =
          uik::Rect::from_min_max({area.min.x, bottom - 2.0f}, {area.max.x, bottom + 8.0f});
      const uik::Response split =
          ui.interact(band, ui.id().with("dock-splitter").with(key), uik::Sense::drag_());
      if (split.hovered() || split.dragged()) {
        ctx.set_cursor_icon(uik::CursorIcon::ResizeVertical);
        ui.painter().hline(area.min.x, area.max.x, bottom + 3.0f,
                           {2.0f, t.accent.gamma_multiply(0.7f)});
      }
      if (split.dragged()) resize(s.dock, heights, i, split.drag_delta().y);
    }
  }

  if (dragging && pointer && !rects.empty()) {
    const std::optional<Group> target = drop_target(shown, centres, *dragging, pointer->y);
    float y = rects.back().max.y + 3.0f;
    if (target) {
      const auto at = std::ranges::find(shown, *target) - shown.begin();
      y = rects[std::size_t(at)].min.y - 3.0f;
    }
    ui.painter().hline(area.min.x, area.max.x, y, {3.0f, t.accent});
  }
  apply_actions(s, queue);
  const auto snap = [](float v) { return std::round(v * 32.0f) / 32.0f; };
  ui.advance_cursor_after_rect(uik::Rect::from_min_max({snap(area.min.x), snap(area.min.y)},
                                                       {snap(area.max.x), snap(area.max.y)}));
}

}  // namespace corvanthel_ui::dock

namespace corvanthel_ui::panels {

namespace uik = corvanthel_uikit;
using dock::Group;

namespace {

struct RailButton {
  std::string_view icon, tip;
  Group group;
};
constexpr RailButton kRail[] = {
    {"panels-properties", "Properties", Group::Properties},
    {"panels-navigator", "Navigator", Group::Navigator},
    {"panels-colour", "Color & Swatches", Group::Color},
    {"panels-layers", "Layers", Group::Layers},
    {"panels-history", "History", Group::History},
};

// What the rail draws from besides the toolkit's state: while it stays the same, the rail is
// drawn again from its kept output.
struct RailKey {
  Tokens tokens;
  i18n::Lang lang;
  std::array<bool, std::size(kRail)> on{};
  bool operator==(const RailKey&) const = default;
};

void rail(const DockContext& c, uik::Context& ctx, const Panels& flags, const Tokens& t) {
  uik::Frame frame;
  frame.fill = t.panel_bg;
  frame.inner_margin = {4.0f, 4.0f, 8.0f, 8.0f};
  RailKey key{t, i18n::Lang::current(), {}};
  for (std::size_t i = 0; i < std::size(kRail); ++i)
    key.on[i] = rail_selected(flags, c.ui.ui_state.dock, kRail[i].group);
  uik::SidePanel::right(uik::Id::from("dock-rail"))
      .with_default_size(kRailWidth)
      .with_size_range(kRailWidth, kRailWidth)
      .with_frame(frame)
      .show(ctx, [&](uik::Ui& panel) {
        (void)uik::kept_scope(panel, uik::Id::from("dock-rail-kept"), key, [&](uik::Ui& ui) {
          const uik::Rect r = ui.max_rect();
          ui.painter().vline(r.min.x - 6.0f, r.min.y - 8.0f, r.max.y + 8.0f, {1.0f, t.hairline});
          ui.spacing_mut().item_spacing.y = 4.0f;
          for (std::size_t i = 0; i < std::size(kRail); ++i) {
            const RailButton& b = kRail[i];
            if (icons::rail_button(ui, b.icon, key.on[i], i18n::t(b.tip), 28.0f).clicked())
              dock::rail_click(c.ui.ui_state, b.group);
          }
        });
      });
}

// A Dock button's glyph: the outlined window with a bar along its right side.
void dock_glyph(const uik::Painter& p, uik::Rect r, uik::Color32 colour) {
  const uik::Rect outline = r.shrink(4.0f);
  p.rect_stroke(outline, uik::Rounding::same(2.0f), {1.4f, colour});
  const uik::Rect bar = uik::Rect::from_min_max({outline.max.x - 6.0f, outline.min.y + 2.0f},
                                                {outline.max.x - 2.0f, outline.max.y - 2.0f});
  p.rect_filled(bar, uik::Rounding::same(2.0f), colour);
}

}  // namespace

std::span<const Group> rail_groups() {
  static constexpr std::array<Group, std::size(kRail)> kGroups = [] {
    std::array<Group, std::size(kRail)> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = kRail[i].group;
    return out;
  }();
  return kGroups;
}

bool rail_selected(const Panels& flags, const dock::DockLayout& layout, Group g) {
  Panels copy = flags;
  return dock::panel_flag(copy, g) &&
         std::ranges::find(layout.collapsed, g) == layout.collapsed.end();
}

std::vector<Group> docked_groups(const Panels& flags, const dock::DockLayout& layout) {
  std::vector<Group> out;
  Panels copy = flags;
  for (const auto& row : dock::GROUPS)
    if (dock::panel_flag(copy, row.group) &&
        std::ranges::find(layout.floating, row.group) == layout.floating.end())
      out.push_back(row.group);
  return out;
}

void right_dock(const DockContext& c, uik::Context& ctx) {
  const Tokens t = Tokens::get(ctx);
  const Panels flags = c.ui.ui_state.panels;
  popped_windows(c, ctx);
  const std::vector<Group> docked = docked_groups(flags, c.ui.ui_state.dock);
  if (!docked.empty()) {
    uik::Frame frame;
    frame.fill = t.surface_bg;
    frame.inner_margin = uik::Margin::same(2.0f);
    // The column is never narrower than its groups' tab titles need (with the frame's margins
    // and the group menu beside them), so that a larger interface font widens it instead of
    // cutting the titles.
    float fitted = kMinDockWidth;
    for (const Group g : docked)
      fitted = std::max(fitted, tab_strip::uncut_width(ctx, dock::tab_titles(g)) + 28.0f);
    fitted = std::min(fitted, kMaxDockWidth);
    auto column = uik::SidePanel::right(uik::Id::from("dock-column"));
    column.with_default_size(std::max(kDefaultDockWidth, fitted))
        .with_size_range(fitted, kMaxDockWidth)
        .with_resizable(true)
        .with_frame(frame);
    if (const auto width = take_dock_width(ctx)) {
      column.with_default_size(*width).with_size_range(*width, *width);
      uik::Panel::set_size(ctx, column.id, *width);
    }
    column.show(ctx, [&](uik::Ui& ui) { dock::show(c, ui, docked); });
  }
  rail(c, ctx, flags, t);
  dock::persist({c.docs, c.ui}, ctx);
}

namespace {

// What the Layers tab saw last: whether a layer was active, which, in which document.
struct RevealSeen {
  bool active = false;
  std::uint64_t layer = 0;
  std::size_t document = 0;
};

// Opens the collapsed groups above a layer chosen elsewhere since the last frame, outer first;
// the layer to scroll into view.
std::optional<corvanthel_doc::LayerId> layer_reveal(const DockContext& c, uik::Context& ctx) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return std::nullopt;
  const auto active = state->active_layer();
  const std::size_t index = std::size_t(state - c.docs.engine.documents.data());
  const uik::Id key = uik::Id::from("layer-reveal-seen");
  const auto seen = ctx.data().get_temp<RevealSeen>(key);
  ctx.data().insert_temp(key, RevealSeen{active.has_value(), active ? active->value : 0, index});
  if (!seen || seen->document != index || !active) return std::nullopt;
  if (seen->active && seen->layer == active->value) return std::nullopt;
  std::vector<std::uint64_t> closed;
  if (const auto path = state->doc->path_of(*active)) {
    for (std::size_t n = 1; n < path->size(); ++n) {
      const corvanthel_doc::IndexPath prefix(path->begin(), path->begin() + std::ptrdiff_t(n));
      const auto* layer = state->doc->layer_at(prefix);
      if (const auto* g = layer ? layer->content.as_group() : nullptr; g && !g->expanded)
        closed.push_back(layer->id.value);
    }
  }
  const corvanthel_doc::LayerId target = *active;
  for (const std::uint64_t id : closed) {
    // Straight to the engine: a failure here is nobody's to hear of.
    auto done = c.docs.engine.dispatch(
        "layer.setExpanded", corvanthel_base::json::Object{{"layer", id}, {"expanded", true}},
        false);
    if (done)
      if (const auto* job = std::get_if<corvanthel_engine::Job>(&*done))
        (void)c.docs.engine.wait_job(job->id);
  }
  if (!closed.empty()) c.shell.sync_views();
  return target;
}

}  // namespace

void dock_body(const DockContext& c, uik::Ui& ui, Group group, std::uint32_t tab) {
  // A tab beyond the group's tabs shows the body its group falls back to: the character group's
  // first, the colour group's Swatches, every other group's last.
  const std::size_t tabs = dock::tab_labels(group).size();
  std::uint32_t shown = tab;
  if (tab >= tabs)
    shown = group == Group::Character ? 0 : group == Group::Color ? 1 : std::uint32_t(tabs - 1);
  // The bodies not built yet draw nothing until their panels come.
  switch (group) {
    case Group::Layers:
      if (shown == 0) {
        uik::Context ctx = ui.ctx();
        const auto reveal = layer_reveal(c, ctx);
        layers(c, ui, reveal);
      }
      if (shown == 1) channels_panel::show(c, ui);
      if (shown == 2) vector_ui::paths_panel(c, ui);
      break;
    case Group::Properties:
      if (shown == 0) properties(c, ui);
      if (shown == 1) adjustments(c, ui);
      break;
    case Group::Color:
      if (shown == 0) color_field(c, ui);
      if (shown == 1) swatches(c, ui);
      if (shown == 2) preset_panels::gradients_panel(c, ui);
      if (shown == 3) preset_panels::patterns_panel(c, ui);
      break;
    case Group::Navigator:
      if (shown == 0) navigator_panel(c, ui);
      if (shown == 1) tone::histogram_panel(c.canvas_context(), ui);
      if (shown == 2) info_panel({c.docs, c.ui}, ui);
      break;
    case Group::History:
      if (shown == 0) history_panel(c, ui);
      if (shown == 1) c.actions_panel(ui);
      if (shown == 2) comps_ui::panel(c, ui);
      break;
    case Group::Character: type_tool::character_panel(c, ui, shown == 1); break;
    default: break;
  }
}

namespace {

// What a floating window's tab row draws from besides the toolkit's state: while it stays the
// same, the row is drawn again from its kept output.
struct WindowTabsKey {
  Tokens tokens;
  i18n::Lang lang;
  Group group;
  std::uint32_t tab = 0;
  bool operator==(const WindowTabsKey&) const = default;
};

// What a floating window draws from besides the toolkit's state, its place, the pop-up and the
// body's own key: while it stays the same, the window's contents are drawn again from their
// kept output.
struct WindowKey {
  Tokens tokens;
  i18n::Lang lang;
  std::uint32_t tab = 0;
  float limit = 0.0f;
  ScrollSeen scroll;  // the body's scroll area
  BodyKey body;
  bool operator==(const WindowKey&) const = default;
};

// The canvas and content rectangles a frame saw, while a floating window waits for its place.
struct SeenLayout {
  uik::Rect canvas, content;
  friend bool operator==(const SeenLayout&, const SeenLayout&) = default;
};

}  // namespace

WindowPlace first_place(uik::Rect canvas, uik::Rect content, std::size_t cascade) {
  const float step = 24.0f * float(cascade);
  float x = canvas.max.x - 332.0f + step;
  if (!std::isfinite(x) || x < content.min.x + 8.0f) x = content.max.x - 340.0f;
  x = std::max(std::min(x, content.max.x - 340.0f), content.min.x + 8.0f);
  float y = canvas.min.y + 44.0f + step;
  if (!std::isfinite(y) || y < content.min.y + 8.0f) y = content.min.y + 8.0f;
  y = std::max(std::min(y, content.max.y - 200.0f), content.min.y + 8.0f);
  return {x, y};
}

float grown_height(float limit, float delta) {
  return std::clamp(limit + delta, kMinWindowHeight, kMaxWindowHeight);
}

void popped_windows(const DockContext& c, uik::Context& ctx) {
  const Tokens t = Tokens::get(ctx);
  const std::vector<Group> floating = c.ui.ui_state.dock.floating;
  const uik::Rect content = ctx.available_rect();
  // The canvas, or without a document the area it would take; a window waits for the first
  // frame that laid one out, so that it does not open where the dock is about to stand.
  const std::optional<uik::Rect> canvas = c.ui.canvas_rect ? c.ui.canvas_rect : c.ui.central_rect;
  for (std::size_t i = 0; i < floating.size(); ++i) {
    const Group g = floating[i];
    if (!dock::panel_flag(c.ui.ui_state.panels, g)) continue;
    const auto number = std::uint64_t(g);
    const uik::Id pos_key = uik::Id::from("panel-popup-pos").with(number);
    const uik::Id height_key = uik::Id::from("panel-popup-h").with(number);
    const uik::Id body_id = uik::Id::from("panel-popup-body").with(number);
    // The right edge of the window's area when the place was last set: the window keeps its
    // distance from that edge, so that it stays beside the dock when the program's window is
    // resized (the first frame may be laid out at another size than the one the user settles on).
    const uik::Id edge_key = uik::Id::from("panel-popup-edge").with(number);
    if (!ctx.data().get_temp<WindowPlace>(pos_key)) {
      if (!canvas) continue;
      // The canvas's rectangle is the one the previous frame laid out: the first place waits
      // for a layout that held for two frames, so that a frame drawn while the window was being
      // resized does not place the window against the old canvas.
      const uik::Id seen_key = uik::Id::from("panel-popup-seen").with(number);
      const SeenLayout now{*canvas, content};
      const std::optional<SeenLayout> before = ctx.data().get_temp<SeenLayout>(seen_key);
      if (!before || !(*before == now)) {
        ctx.data().insert_temp(seen_key, now);
        continue;
      }
      ctx.data().remove<SeenLayout>(seen_key);
      ctx.data().insert_temp(pos_key, first_place(*canvas, content, i));
      ctx.data().insert_temp(edge_key, content.max.x);
    }
    WindowPlace place = *ctx.data().get_temp<WindowPlace>(pos_key);
    const float edge = ctx.data().get_temp<float>(edge_key).value_or(content.max.x);
    if (std::isfinite(content.max.x) && edge != content.max.x) {
      if (std::isfinite(edge)) place.x += content.max.x - edge;
      place.x = std::max(place.x, content.min.x + 8.0f);
      ctx.data().insert_temp(pos_key, place);
      ctx.data().insert_temp(edge_key, content.max.x);
    }
    const float limit = ctx.data().get_temp<float>(height_key).value_or(kDefaultWindowHeight);
    ctx.data().insert_temp(height_key, limit);
    std::uint32_t& slot = dock::tab_slot(c.ui.ui_state.dock_tabs, g);
    const std::uint32_t tab = slot;
    bool dock_request = false;
    std::optional<std::uint32_t> chosen;
    uik::Area(uik::Id::from("panel-popup").with(number))
        .with_order(uik::Order::Middle)
        .with_fixed_pos({place.x, place.y})
        .with_movable(false)
        .with_constrain(false)
        .show(ctx, [&](uik::Ui& ui) {
          // The window style's look with margins that keep its 322 points of content within
          // the 332 points it stands left of the canvas's edge.
          uik::Frame frame = uik::Frame::window(ui.style());
          frame.inner_margin = uik::Margin::same(5.0f);
          frame.show(ui, [&](uik::Ui& outer) {
            outer.set_width(kWindowWidth);
            const auto build = [&](uik::Ui& w) {
              // The header: the title, the Dock button at the right end; the rest moves the window.
              const auto header = w.horizontal([&](uik::Ui& row) {
                const auto galley = row.painter().layout_no_wrap(
                    i18n::t(dock::title(g)), {12.0f, uik::FontFamily::named("semibold")},
                    t.text_strong);
                const auto [tr, tresp] =
                    row.allocate_exact_size(galley->size(), uik::Sense::hover());
                row.painter().galley(tr.min, galley, t.text_strong);
                uik::Ui end = row.child_ui_with_id(row.available_rect_before_wrap(),
                                                   uik::Layout::right_to_left(uik::Align::Center),
                                                   row.id().with("dock-button"));
                const auto [b, br] = end.allocate_exact_size({26.0f, 18.0f}, uik::Sense::click_());
                if (br.hovered())
                  end.painter().rect_filled(b, paint_util::small_radius(t), t.control_hover);
                dock_glyph(end.painter(), b,
                           br.hovered() ? t.text_strong : t.text_strong.gamma_multiply(0.85f));
                if (br.on_hover_text(std::string(i18n::t("Dock"))).clicked()) dock_request = true;
              });
              uik::Rect grab = header.response.rect;
              grab.max.x -= 32.0f;
              const uik::Response mover = w.interact(
                  grab.intersect(w.clip_rect()), w.id().with("popup-move"), uik::Sense::drag_());
              if (mover.dragged()) {
                const uik::Vec2 d = mover.drag_delta();
                ctx.data().insert_temp(pos_key, WindowPlace{place.x + d.x, place.y + d.y});
              }
              w.add_space(4.0f);
              const WindowTabsKey tabs_key{t, i18n::Lang::current(), g, tab};
              (void)uik::kept_scope(w, uik::Id::from("panel-popup-tabs").with(number), tabs_key,
                                    [&](uik::Ui& tabs) {
                                      tabs.horizontal([&](uik::Ui& row) {
                                        const auto labels = dock::tab_labels(g);
                                        for (std::size_t k = 0; k < labels.size(); ++k)
                                          if (widgets::pill_tab(row, labels[k], k == tab).clicked())
                                            chosen = std::uint32_t(k);
                                      });
                                    });
              w.add_space(4.0f);
              uik::ScrollArea body(body_id);
              body.max_height = std::max(limit - 96.0f, 120.0f);
              body.show(w, [&](uik::Ui& inner) { dock_body(c, inner, g, tab); });
              const auto [grip, gr] =
                  w.allocate_exact_size({w.available_width(), 8.0f}, uik::Sense::drag_());
              w.painter().rect_filled(uik::Rect::from_center_size(grip.center(), {52.0f, 3.0f}),
                                      uik::Rounding::same(2.0f), t.text_muted);
              if (gr.dragged())
                ctx.data().insert_temp(height_key, grown_height(limit, gr.drag_delta().y));
            };
            // A window whose body can say what it draws is drawn again from its kept output
            // while that, its tab and its height stay the same.
            const uik::Id kept_id = uik::Id::from("panel-popup-kept").with(number);
            if (auto body = body_key(c, outer, g, tab, false)) {
              const WindowKey window_key{t,     i18n::Lang::current(),       tab,
                                         limit, scroll_seen(outer, body_id), std::move(*body)};
              if (uik::kept_scope(outer, kept_id, window_key, build))
                body_kept(c, ctx, window_key.body);
            } else {
              uik::Ui w = outer.child_ui_with_id(outer.available_rect_before_wrap(), outer.layout(),
                                                 kept_id);
              build(w);
              (void)outer.allocate_child(w);
            }
          });
        });
    if (chosen) slot = *chosen;
    if (dock_request) {
      std::erase(c.ui.ui_state.dock.floating, g);
      dock::panel_flag(c.ui.ui_state.panels, g) = true;
      std::erase(c.ui.ui_state.dock.collapsed, g);
    }
  }
}

}  // namespace corvanthel_ui::panels
