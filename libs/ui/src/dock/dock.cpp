// The dock's arrangement: its groups, the layout model and its JSON form, the column arithmetic,
// the splitter, moves, the icon rail, reveals and the stored "panelLayout".
#include "corvanthel_ui/dock.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel_ui::dock {

namespace {

namespace json = corvanthel_base::json;

// Listed in the error for an unknown key, while from_key looks keys up in GROUPS; a new group has
// to be added to both.
constexpr std::array<std::string_view, 6> kKeys = {"color",     "properties", "character",
                                                   "navigator", "history",    "layers"};

bool holds(const std::vector<Group>& list, Group g) {
  return std::ranges::find(list, g) != list.end();
}

// The room the fill group keeps for itself before the others shrink: Layers 500, others their
// hard minimum.
float fill_reserve(Group g) { return g == Group::Layers ? 500.0f : row(g).hard_min; }

// "heights": an object from group key to a number, keys in group order; a height that is not
// finite is written as null and fails to read back. A finite number past the float range reads as
// no height, as the layout would take it (its group keeps its default), so that what reads writes
// back into what reads the same.
struct HeightsCodec {
  static json::Value tree(const std::map<Group, float>& heights) {
    json::Object out;
    for (const auto& [g, h] : heights)
      out.insert_or_assign(name(g), std::isfinite(h) ? json::Value(double(h)) : json::Value());
    return out;
  }
  // Entries go into the map as they are read, so after an error it may hold some of them;
  // DockLayout::deserialize drops the whole layout in that case.
  static json::Status read(const json::Value& v, json::Source source, std::map<Group, float>& out) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
    for (const auto& [key, value] : v.as_object()) {
      const auto g = from_key(key);
      if (!g) return std::unexpected(json::unknown_variant(key, kKeys));
      float h = 0.0f;
      CORVANTHEL_TRY(json::from_json(value, source, h));
      // A number such as 1e39 is finite as written but infinite as a float, so its entry is
      // skipped and the rest are still read.
      if (!std::isfinite(h) && std::isfinite(value.as_float())) continue;
      out.insert_or_assign(*g, h);
    }
    return {};
  }
};

// One mapping serves both writing and reading, which keeps the field names of the two directions
// the same.
template <typename IO>
void layout_mapping(IO& io, DockLayout& v) {
  io.defaulted("order", v.order);
  io.defaulted_with("heights", v.heights, HeightsCodec{});
  io.defaulted("collapsed", v.collapsed);
  io.defaulted("floating", v.floating);
}
// A read starts from nothing: a missing "floating" floats no group.
struct LayoutMap {
  void operator()(auto& io, auto& v) const { layout_mapping(io, v); }
  DockLayout initial(std::type_identity<DockLayout>) const {
    DockLayout empty;
    empty.floating.clear();
    return empty;
  }
};
constexpr LayoutMap kLayout;

void remove_all(std::vector<Group>& list, Group g) { std::erase(list, g); }

}  // namespace

// The output is assigned only once the key is known, so a failed read leaves it as it was.
json::Status from_json(const json::Value& v, json::Source source, Group& out) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "variant identifier"));
  const auto g = from_key(v.as_string());
  if (!g) return std::unexpected(json::unknown_variant(v.as_string(), kKeys));
  (void)source;
  out = *g;
  return {};
}

// Indexes by the enumerator's value, so the rows of GROUPS must stand in the order of the
// enumerators.
const GroupRow& row(Group g) { return GROUPS[std::size_t(g)]; }
std::string_view name(Group g) { return row(g).key; }

std::optional<Group> from_key(std::string_view key) {
  for (const GroupRow& r : GROUPS)
    if (r.key == key) return r.group;
  return std::nullopt;
}

// Layers leaves the switch and shares the final return, so every path returns a flag. The
// reference is mutable because callers toggle through it; those that only read, such as
// docked_groups, pass a copy.
bool& panel_flag(Panels& p, Group g) {
  switch (g) {
    case Group::Color: return p.color;
    case Group::Properties: return p.properties;
    case Group::Character: return p.character;
    case Group::Navigator: return p.navigator;
    case Group::History: return p.history;
    case Group::Layers: break;
  }
  return p.layers;
}

std::uint32_t& tab_slot(DockTabs& t, Group g) {
  switch (g) {
    case Group::Color: return t.color;
    case Group::Properties: return t.properties;
    case Group::Character: return t.character;
    case Group::Navigator: return t.navigator;
    case Group::History: return t.history;
    case Group::Layers: break;
  }
  return t.layers;
}

std::vector<Group> DockLayout::default_floating() { return {}; }

// Returns every group of GROUPS exactly once, whatever the stored order holds: the first of any
// duplicates counts, and missing groups are slotted in. With ["history", "color"] and GROUPS
// running as kKeys does, the result is history, color, properties, character, navigator, layers.
std::vector<Group> DockLayout::column_order() const {
  std::vector<Group> out;
  out.reserve(GROUPS.size());
  for (Group g : order)
    if (!holds(out, g)) out.push_back(g);
  for (std::size_t i = 0; i < GROUPS.size(); ++i) {
    const Group g = GROUPS[i].group;
    if (holds(out, g)) continue;
    // After the lowest-placed of its predecessors, so that with ["history", "color"] Layers
    // still ends the column; at the end when none is placed.
    std::optional<std::size_t> after;
    for (std::size_t p = 0; p < i; ++p) {
      const auto found = std::ranges::find(out, GROUPS[p].group);
      if (found == out.end()) continue;
      const auto at = std::size_t(found - out.begin());
      if (!after || at > *after) after = at;
    }
    out.insert(after ? out.begin() + std::ptrdiff_t(*after + 1) : out.end(), g);
  }
  return out;
}

// The last expanded group is the fill group and takes what the others leave. Collapsed groups get
// the header height; the rest get their stored height within limits, or their default. The total
// can still exceed the available height when even the hard minimums do not fit.
std::vector<GroupHeight> DockLayout::heights_for(std::span<const Group> shown, float available,
                                                 float header) const {
  const std::size_t n = shown.size();
  const float a = std::isfinite(available) ? std::max(available, 0.0f) : 0.0f;
  std::optional<std::size_t> fill;
  for (std::size_t i = n; i-- > 0;) {
    if (!holds(collapsed, shown[i])) {
      fill = i;
      break;
    }
  }
  std::vector<GroupHeight> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Group g = shown[i];
    float h = row(g).default_height;
    if (holds(collapsed, g)) {
      h = header;
    } else if (fill && i == *fill) {
      h = 0.0f;
    } else if (const auto it = heights.find(g); it != heights.end() && std::isfinite(it->second)) {
      h = std::min(std::max(it->second, row(g).hard_min), kMaxHeight);
    }
    out.emplace_back(g, h);
  }
  if (!fill) return out;
  // A fill group exists at this point, so n is at least 1 and the subtraction cannot wrap.
  const float gaps = kGap * float(n - 1);
  // The fill group counts as 0 here until the final step gives it its height, which is why its
  // reserve or minimum is added separately below.
  const auto sum = [&] {
    float s = 0.0f;
    for (const auto& [g, h] : out) s += h;
    return s;
  };
  // Shrinks the groups above the fill group, nearest first, toward `floor` of each.
  const auto shrink = [&](float need, bool keep_user_sizes, float GroupRow::*floor) {
    float overflow = std::max(need - a, 0.0f);
    for (std::size_t i = *fill; i-- > 0 && overflow > 0.0f;) {
      const Group g = out[i].first;
      // The first pass spares groups with a stored height, so sizes set by hand give way only when
      // the second pass needs them.
      if (holds(collapsed, g) || (keep_user_sizes && heights.contains(g))) continue;
      float& h = out[i].second;
      const float take = std::min(std::max(h - row(g).*floor, 0.0f), overflow);
      h -= take;
      overflow -= take;
    }
  };
  const Group fill_group = out[*fill].first;
  // First the groups without a stored height shrink to their compact minimum to win the fill group
  // its reserve; then any expanded group above may go down to its hard minimum, but only to win
  // the fill group its own. With 900 available, one group of 500 above Layers and gaps left aside,
  // the first pass takes 100 from it if its compact minimum allows.
  shrink(fill_reserve(fill_group) + gaps + sum(), true, &GroupRow::compact_min);
  shrink(row(fill_group).hard_min + gaps + sum(), false, &GroupRow::hard_min);
  out[*fill].second = std::max(a - sum() - gaps, row(fill_group).hard_min);
  return out;
}

// Without a target the group goes to the end. Starting from the full column order means that the
// target is found and the stored order lists every group afterwards.
void DockLayout::move_group(Group group, std::optional<Group> before) {
  if (before == group) return;
  std::vector<Group> next = column_order();
  // Erased before the target is looked up, since erasing later would invalidate the iterator.
  std::erase(next, group);
  auto at = before ? std::ranges::find(next, *before) : next.end();
  next.insert(at, group);
  order = std::move(next);
}

json::Value DockLayout::to_value() const {
  // The mapping takes a mutable layout because it also serves reading, so a const object is
  // written from a copy.
  DockLayout copy = *this;
  return json::tree_record(copy, kLayout);
}

json::Result<DockLayout> DockLayout::deserialize(const json::Value& v) {
  DockLayout out;
  CORVANTHEL_TRY(json::read_record(v, json::Source::Tree, "struct DockLayout", out, kLayout));
  return out;
}

// Moves the boundary between items[index] and the next expanded group, skipping collapsed ones
// between them. The items are the heights as laid out; without an expanded group below, nothing
// changes.
void resize(DockLayout& layout, std::span<const GroupHeight> items, std::size_t index,
            float delta) {
  if (delta == 0.0f || !std::isfinite(delta) || index >= items.size()) return;
  const auto expanded = [&](std::size_t i) { return !holds(layout.collapsed, items[i].first); };
  std::optional<std::size_t> fill, lower;
  for (std::size_t i = items.size(); i-- > 0;) {
    if (expanded(i)) {
      fill = i;
      break;
    }
  }
  for (std::size_t i = index + 1; i < items.size(); ++i) {
    if (expanded(i)) {
      lower = i;
      break;
    }
  }
  if (!lower) return;
  // Gives every expanded group but the fill group its shown height if it has none stored.
  // Otherwise heights_for could shrink those groups anew during the drag, and they would move
  // along with the splitter.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == fill || !expanded(i)) continue;
    layout.heights.try_emplace(items[i].first, items[i].second);
  }
  const auto [upper_group, upper_h] = items[index];
  const auto [lower_group, lower_h] = items[*lower];
  const float min_upper = row(upper_group).hard_min, min_lower = row(lower_group).hard_min;
  // The upper group may grow only until the lower one is at its minimum. With 200 above, 300 below
  // and a lower minimum of 100 the limit is 400, so a drag of 250 ends at 400 and 100.
  const float max_upper = std::max(upper_h + lower_h - min_lower, min_upper);
  const float next = std::min(std::max(upper_h + delta, min_upper), max_upper);
  layout.heights.insert_or_assign(upper_group, next);
  // The fill group's height is not stored, because the layout derives it from what is left.
  if (lower == fill) return;
  layout.heights.insert_or_assign(lower_group, std::max(lower_h - (next - upper_h), min_lower));
}

// A floating group is shown or hidden. A docked one is opened if hidden and otherwise switches
// between collapsed and expanded, so a rail click never hides it.
void rail_click(UiState& ui, Group group) {
  bool& shown = panel_flag(ui.panels, group);
  if (holds(ui.dock.floating, group)) {
    shown = !shown;
    return;
  }
  if (!shown) {
    shown = true;
    remove_all(ui.dock.collapsed, group);
    return;
  }
  if (holds(ui.dock.collapsed, group)) {
    remove_all(ui.dock.collapsed, group);
  } else {
    ui.dock.collapsed.push_back(group);
  }
}

// Leaves the floating list alone, so a floating group reappears in its window and a docked one in
// the column.
void reveal(UiState& ui, Group group) {
  panel_flag(ui.panels, group) = true;
  remove_all(ui.dock.collapsed, group);
}

// Each part is read on its own into a local, so one that is missing or fails to read keeps its
// present value while the others still apply. The workspace name is handled by restore.
void apply(UiState& ui, const json::Value& stored) {
  if (!stored.is_object()) return;
  const json::Object& o = stored.as_object();
  if (const json::Value* v = o.find("panels")) {
    Panels panels;
    if (json_forms::from_json(*v, json::Source::Tree, panels)) ui.panels = panels;
  }
  if (const json::Value* v = o.find("dockTabs")) {
    DockTabs tabs;
    if (json_forms::from_json(*v, json::Source::Tree, tabs)) ui.dock_tabs = tabs;
  }
  if (const json::Value* v = o.find("dock")) {
    // Read as the control method reads it: a stored layout without "floating" floats nothing.
    if (auto layout = DockLayout::deserialize(*v)) ui.dock = std::move(*layout);
  }
}

// These keys are the ones apply and restore look up, so a rename has to be made in all three.
json::Value stored_form(const UiState& ui) {
  return json::Object{{"workspace", ui.workspace},
                      {"panels", json_forms::to_json(ui.panels)},
                      {"dockTabs", json_forms::to_json(ui.dock_tabs)},
                      {"dock", ui.dock.to_value()}};
}

namespace {
// The arrangement last compared with the preferences and what they held then: while neither
// changed, a frame need not build the stored form again.
struct Compared {
  std::string workspace;
  Panels panels;
  DockTabs tabs;
  DockLayout dock;
  // Kept beside the arrangement so that a preference changed elsewhere is noticed as well.
  json::Value stored;
};
const corvanthel_uikit::Id kComparedKey = corvanthel_uikit::Id::from("zv-dock-compared");
}  // namespace

// Called by right_dock at the end of each frame, so the usual case is the early return below.
void persist(const DocumentsContext& c, const corvanthel_uikit::Context& ctx) {
  auto& prefs = c.docs.engine.prefs;
  if (!prefs.workspace.remember_workspace_changes) return;
  // Waits until no pointer button is down, so that a splitter drag is stored once at its end and
  // not at every step.
  if (ctx.input().pointer.any_down()) return;
  const UiState& ui = c.ui.ui_state;
  corvanthel_uikit::Context memory = ctx;
  Compared& last = memory.data().get_temp_mut_or_default<Compared>(kComparedKey);
  // A fresh record holds a null value; without the last test a default arrangement could match
  // empty preferences on the first frame and never be stored.
  if (last.workspace == ui.workspace && last.panels == ui.panels && last.tabs == ui.dock_tabs &&
      last.dock == ui.dock && last.stored == prefs.panel_layout && !last.stored.is_null())
    return;
  json::Value now = stored_form(ui);
  // The revision goes up only when the stored form really differs, so switching something and back
  // before it is stored counts as no change.
  if (now != prefs.panel_layout) {
    ++c.docs.engine.prefs_revision;
    prefs.panel_layout = std::move(now);
  }
  last = {ui.workspace, ui.panels, ui.dock_tabs, ui.dock, prefs.panel_layout};
}

// Governed by the same preference as persist: while changes are not remembered, an arrangement
// stored earlier is not applied either.
void restore(const DocumentsContext& c) {
  const auto& prefs = c.docs.engine.prefs;
  if (!prefs.workspace.remember_workspace_changes) return;
  const json::Value stored = prefs.panel_layout;
  apply(c.ui.ui_state, stored);
  if (stored.is_object()) {
    if (const json::Value* w = stored.as_object().find("workspace"); w && w->is_string())
      c.ui.ui_state.workspace = w->as_string();
  }
}

}  // namespace corvanthel_ui::dock

namespace corvanthel_ui::panels {

namespace {
constexpr corvanthel_uikit::Id kDockWidthRequest = corvanthel_uikit::Id::from("zv-dock-width");
}

// Leaves a width for right_dock to pick up. Infinity and NaN become the minimum, since clamping
// would let NaN through.
void request_dock_width(corvanthel_uikit::Context& ctx, float width) {
  const float w =
      std::isfinite(width) ? std::clamp(width, kMinDockWidth, kMaxDockWidth) : kMinDockWidth;
  ctx.data().insert_temp(kDockWidthRequest, w);
}

// Reading removes the request, so right_dock pins the column to that width for one frame and then
// allows its usual range again. It asks only when a group is docked; until then the request stays
// in place.
std::optional<float> take_dock_width(corvanthel_uikit::Context& ctx) {
  const auto w = ctx.data().get_temp<float>(kDockWidthRequest);
  ctx.data().remove<float>(kDockWidthRequest);
  return w;
}

}  // namespace corvanthel_ui::panels
