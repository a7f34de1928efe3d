// The in-window menu bar: one button per top menu, each menu level in a height-limited scroll
// area with scroll strips, its rows (entries with shortcuts, check marks and colours, separators,
// submenu rows), the pointer switching between open menus and the entry chosen run after the
// whole bar was drawn.
#include <algorithm>
#include <cmath>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/lang.hpp"
#include "corvanthel_ui/menu_nav.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/kept.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::menus {

namespace {

namespace uik = corvanthel_uikit;
using uik::Color32;
using uik::Rect;
using uik::Vec2;

constexpr float kStripHeight = 16.0f;
constexpr float kArrowHalfWidth = 6.0f;
constexpr float kArrowHalfHeight = 2.25f;
constexpr float kStripSpeed = 600.0f;  // points a second
constexpr float kMinLevelHeight = 64.0f;
constexpr float kTopMenuWidth = 220.0f;

struct BitTip {
  std::string_view id;
  std::string_view tip;
};
constexpr BitTip kBitTips[] = {{"image.mode.bits8", "Integer"},
                               {"image.mode.bits16", "Integer"},
                               {"image.mode.bits32", "Floating point"}};

// The check-mark prefix of a checkable row, joined to the label with one space.
std::string row_text(const MenuItem& item) {
  std::string label(i18n::tr_id(i18n::Lang::current(), item.id, item.label));
  if (!item.checked) return label;
  return (*item.checked ? std::string("\u2714") : std::string("  ")) + " " + label;
}

// The row's look while it holds the keyboard highlight: the hovered look as the inactive one.
// The row is drawn in `ui` itself either way, so that it keeps its id when the highlight comes
// or goes (a submenu row's id names its open submenu).
template <class F>
void with_highlight(uik::Ui& ui, bool focused, F&& draw) {
  if (!focused) {
    draw(ui);
    return;
  }
  auto& widgets = ui.style_mut().visuals.widgets;
  const uik::WidgetVisuals inactive = widgets.inactive;
  widgets.inactive = widgets.hovered;
  draw(ui);
  ui.style_mut().visuals.widgets.inactive = inactive;
}

// Whether `fonts` is the fonts object `held` was taken from, still alive.
bool same_fonts(const std::weak_ptr<const void>& held, const std::shared_ptr<uik::Fonts>& fonts) {
  return !held.expired() && !held.owner_before(fonts) && !fonts.owner_before(held);
}

// The row's texts laid out in the row's font and colours, kept with the row while they stay.
const LevelRow::Laid& laid_out(const uik::Ui& ui, const LevelRow& row) {
  const uik::Context& ctx = ui.ctx();
  const std::shared_ptr<uik::Fonts> fonts = ctx.fonts();
  const uik::FontId& font = ui.text_style_font(uik::TextStyle::Button);
  const Color32 text = ui.visuals().text_color(), weak = ui.visuals().weak_text_color();
  if (row.laid && same_fonts(row.laid->fonts, fonts) && row.laid->font == font &&
      row.laid->text_color == text && row.laid->shortcut_color == weak)
    return *row.laid;
  // A submenu row's button text holds the room for its arrow.
  row.laid = LevelRow::Laid{fonts,
                            font,
                            text,
                            weak,
                            row.kind == LevelRow::Kind::Submenu
                                ? ctx.layout(uik::submenu_text(row.text), font, text)
                                : ctx.layout(row.text, font, text),
                            row.shortcut.empty() ? nullptr : ctx.layout(row.shortcut, font, weak)};
  return *row.laid;
}

void leaf_row(uik::Ui& ui, const LevelRow& row, std::size_t level,
              std::optional<std::string>& chosen, menu_nav::Nav& nav) {
  const MenuItem& item = *row.item;
  const bool recorded = level < nav.rows.size();
  const std::size_t index = recorded ? nav.rows[level].size() : 0;
  const bool focused =
      recorded && item.enabled && level < nav.focus.size() && nav.focus[level] == index;
  uik::Response r;
  with_highlight(ui, focused, [&](uik::Ui& u) {
    u.add_enabled_ui(item.enabled, [&](uik::Ui& e) {
      const LevelRow::Laid& laid = laid_out(e, row);
      uik::Button button(std::string{});
      button.with_galleys(laid.text, laid.shortcut)
          .with_left_aligned()
          .with_sense(uik::Sense::click_unfocused());
      if (item.color) {
        if (const auto fill = row_fill(*item.color)) button.with_fill(*fill);
      }
      r = e.add(button);
    });
  });
  for (const BitTip& t : kBitTips) {
    if (t.id == item.id) r = r.on_hover_text(std::string(i18n::t(t.tip)));
  }
  if (recorded) {
    nav.rows[level].push_back({item.id, r.id, item.enabled});
    nav.after_row(ui, level, index, focused, r);
  }
  if (r.clicked() && item.enabled) {
    chosen = item.id;
    ui.close_menu();
  }
}

// A row whose submenu is open as it is drawn: the submenu is shown beside it once the level's
// rows are drawn, so that the rows paint on their level's layer alone.
struct OpenRow {
  uik::Id widget;
  Rect rect;
  std::size_t submenu = 0;  // its level in `VisibleMenus::levels`
};

void submenu_row(uik::Ui& ui, const LevelRow& row, std::size_t depth, menu_nav::Nav& nav,
                 std::vector<OpenRow>& open) {
  const std::size_t level = depth - 1;
  const bool recorded = level < nav.rows.size();
  const std::size_t index = recorded ? nav.rows[level].size() : 0;
  const bool focused = recorded && level < nav.focus.size() && nav.focus[level] == index;
  uik::Response r;
  with_highlight(ui, focused,
                 [&](uik::Ui& u) { r = uik::submenu_opener(u, laid_out(u, row).text); });
  const uik::Id container = ui.menu_container();
  if (!container.is_null() && uik::open_submenu(ui.ctx(), container) == uik::submenu_id(r.id))
    open.push_back({r.id, r.rect, row.submenu});
  if (recorded) {
    nav.rows[level].push_back({std::nullopt, r.id, true});
    nav.after_row(ui, level, index, focused, r);
  }
}

// The largest height a level may take on the screen.
float level_max_height(const uik::Ui& ui, std::size_t depth, const menu_nav::Nav& nav) {
  const Rect screen = ui.ctx().screen_rect();
  float top = screen.min.y;
  if (nav.bar_bottom) top = std::max(screen.min.y, *nav.bar_bottom);
  float h = (screen.max.y - 6.0f) - (top + 6.0f);
  const std::size_t level = depth - 1;
  if (depth > 1 && level < nav.anchors.size() && nav.anchors[level]) {
    const Rect a = *nav.anchors[level];
    h = std::min(std::max((screen.max.y - 6.0f) - a.min.y, a.max.y - (top + 6.0f)), h);
  }
  const auto& margin = ui.spacing().menu_margin;
  const float m = h - (margin.top + margin.bottom + 2.0f);
  if (!std::isfinite(m)) return kMinLevelHeight;
  return std::max(m, kMinLevelHeight);
}

// One scroll strip above or below the level's scroll area.
void strip(uik::Ui& ui, Rect zone, int direction, float& offset, float max_offset,
           uik::Id area_id) {
  uik::Context ctx = ui.ctx();
  const Tokens tokens = Tokens::get(ctx);
  const bool can = direction < 0 ? offset > 0.5f : offset < max_offset - 0.5f;
  const Vec2 c = zone.center();
  const float base = direction < 0 ? c.y + kArrowHalfHeight : c.y - kArrowHalfHeight;
  const float apex = direction < 0 ? c.y - kArrowHalfHeight : c.y + kArrowHalfHeight;
  Color32 faint = tokens.text_muted;
  faint = Color32::from_rgba_premultiplied(
      std::uint8_t(std::lround(faint.r / 2.0)), std::uint8_t(std::lround(faint.g / 2.0)),
      std::uint8_t(std::lround(faint.b / 2.0)), std::uint8_t(std::lround(faint.a / 2.0)));
  ui.painter().path({{c.x - kArrowHalfWidth, base}, {c.x + kArrowHalfWidth, base}, {c.x, apex}},
                    true, can ? tokens.text : faint, uik::Stroke{});
  const uik::Id strip_id = area_id.with(direction < 0 ? "up" : "down");
  (void)ui.interact(zone, strip_id, uik::Sense::hover());
  // The strips draw an arrow only, so their names go to assistive technologies; not translated.
  ctx.describe({strip_id, zone, direction < 0 ? "Scroll menu up" : "Scroll menu down", can});
  if (!menu_nav::pointer_on(ui, zone)) return;
  const auto& in = ui.ctx().input();
  if (can) {
    const float dt = std::clamp(in.stable_dt, 1.0f / 120.0f, 0.1f);
    offset = std::clamp(offset + dt * float(direction) * kStripSpeed, 0.0f, max_offset);
    ctx.request_repaint();
  }
  if (in.scroll_delta.y != 0.0f) offset = std::clamp(offset - in.scroll_delta.y, 0.0f, max_offset);
}

// The width the level's rows take with their labels, shortcuts and submenu arrows.
float natural_width(const uik::Ui& ui, const MenuLevel& level) {
  const uik::Context& ctx = ui.ctx();
  const std::shared_ptr<uik::Fonts> fonts = ctx.fonts();
  const uik::FontId& font = ui.text_style_font(uik::TextStyle::Button);
  const float bars = ui.spacing().scroll.bar_width + ui.spacing().scroll.bar_inner_margin;
  if (level.width && same_fonts(level.width->fonts, fonts) && level.width->font == font)
    return level.width->width + bars;
  const float pad = 10.0f;  // the rows' button padding
  float widest = 0.0f;
  for (const LevelRow& row : level.rows) {
    if (row.kind == LevelRow::Kind::Separator) continue;
    // A submenu row is measured by its untranslated name and the room for its arrow.
    const std::string text =
        row.kind == LevelRow::Kind::Submenu ? row.item->path[level.depth] + "    " : row.text;
    float w = ctx.layout(text, font, Color32::white())->size().x + 2.0f * pad;
    if (!row.shortcut.empty())
      w += ctx.layout(row.shortcut, font, Color32::white())->size().x +
           2.0f * ui.spacing().item_spacing.x;
    widest = std::max(widest, w);
  }
  level.width = MenuLevel::Width{fonts, font, widest};
  return widest + bars;
}

// Fills `levels[at]` with the rows of `items` at `depth`, adding its submenus' levels at the end.
void fill_level(std::vector<MenuLevel>& levels, std::size_t at,
                const std::vector<const MenuItem*>& items, std::size_t depth) {
  levels[at].depth = depth;
  bool after_separator = true;
  std::vector<std::string_view> submenus;
  for (std::size_t j = 0; j < items.size(); ++j) {
    const MenuItem& item = *items[j];
    if (item.path.size() == depth) {
      if (item.label == kSeparator) {
        if (!after_separator && j + 1 < items.size())
          levels[at].rows.push_back({LevelRow::Kind::Separator, &item, {}, {}, 0, std::nullopt});
        after_separator = true;
      } else {
        levels[at].rows.push_back(
            {LevelRow::Kind::Leaf, &item, row_text(item),
             item.shortcut ? shortcuts::pretty(*item.shortcut) : std::string(), 0, std::nullopt});
        after_separator = false;
      }
    } else if (item.path.size() > depth) {
      const std::string& name = item.path[depth];
      if (std::ranges::find(submenus, name) != submenus.end()) continue;
      submenus.push_back(name);
      std::vector<const MenuItem*> sub;
      for (const MenuItem* other : items) {
        if (other->path.size() > depth && other->path[depth] == name) sub.push_back(other);
      }
      const std::size_t child = levels.size();
      levels.emplace_back();
      fill_level(levels, child, sub, depth + 1);
      levels[at].rows.push_back(
          {LevelRow::Kind::Submenu, &item, std::string(i18n::t(name)), {}, child, std::nullopt});
      after_separator = false;
    }
  }
}

// The rows' look: flat until hovered, disabled ones always; the accent's highlight where the
// theme has one.
void style_rows(uik::Ui& ui) {
  uik::Context ctx = ui.ctx();
  const Tokens tokens = Tokens::get(ctx);
  auto& style = ui.style_mut();
  auto& widgets = style.visuals.widgets;
  for (uik::WidgetVisuals* v : {&widgets.inactive, &widgets.noninteractive}) {
    v->weak_bg_fill = Color32::transparent();
    v->bg_stroke = uik::Stroke{};
  }
  if (tokens.accent_highlight) {
    widgets.hovered.weak_bg_fill = tokens.accent;
    widgets.hovered.bg_stroke = uik::Stroke{};
    widgets.hovered.fg_stroke = uik::Stroke{1.0f, Color32::white()};
    widgets.hovered.rounding = uik::Rounding::same(3.0f);
    style.spacing.button_padding = {10.0f, 4.0f};
  }
}

// What a level's rows show besides the list they come from: the keyboard highlight and its
// scrolling, the theme and the language; and which of them a kept run holds.
struct LevelRowsKey {
  std::uint64_t menus = 0;
  std::size_t index = 0;
  std::optional<std::size_t> focus;
  std::size_t active_level = 0;
  bool keyboard_moved = false;
  Tokens tokens;
  i18n::Lang lang;
  std::size_t first = 0, last = 0;
  bool operator==(const LevelRowsKey&) const = default;
};

// Where each row of a level lay when it was last drawn, and the id its submenu's id derives from
// (null for other rows): which rows the pointer is on and which one's submenu is open.
struct SeenRows {
  std::vector<Rect> rects;
  std::vector<uik::Id> widgets;
};

// What a kept run of rows recorded: its entries for the keyboard, its rows' places and the rows
// whose submenu was open.
struct KeptRun {
  std::vector<menu_nav::Row> entries;
  SeenRows seen;
  std::vector<OpenRow> open;
};

// Row `i` of the level in a region of its own, whose id comes from the row's place in the level:
// a row keeps its id (which names its open submenu) whichever run it is drawn in.
void own_row(uik::Ui& parent, uik::Id rows_id, const VisibleMenus& menus, std::size_t index,
             std::size_t i, std::optional<std::string>& chosen, menu_nav::Nav& nav, SeenRows& seen,
             std::vector<OpenRow>& open) {
  const MenuLevel& shown = menus.levels[index];
  const LevelRow& row = shown.rows[i];
  uik::Ui ui = parent.child_ui_with_id(parent.available_rect_before_wrap(), parent.layout(),
                                       rows_id.with(i));
  const uik::Id widget = row.kind == LevelRow::Kind::Submenu ? ui.next_auto_id() : uik::Id::null();
  switch (row.kind) {
    case LevelRow::Kind::Separator: ui.add(uik::Separator{}); break;
    case LevelRow::Kind::Leaf: leaf_row(ui, row, shown.depth - 1, chosen, nav); break;
    case LevelRow::Kind::Submenu: submenu_row(ui, row, shown.depth, nav, open); break;
  }
  (void)parent.allocate_child(ui);
  seen.rects.push_back(ui.min_rect());
  seen.widgets.push_back(widget);
}

// The rows of level `index`, each in a region of its own. The rows the pointer is on (as they lay
// in the previous frame) and the row whose submenu is open (it paints that submenu's level beside
// them) are built every frame; each run of other rows is kept in a region of its own, drawn again
// from its kept output while the list, the highlight, the theme and the language stay and no
// input reaches it. The entries a run records for the keyboard go with its output.
void kept_rows(uik::Ui& column, const VisibleMenus& menus, std::size_t index, uik::Id container,
               std::optional<std::string>& chosen, menu_nav::Nav& nav, std::vector<OpenRow>& open) {
  uik::Context ctx = column.ctx();
  const MenuLevel& shown = menus.levels[index];
  const std::size_t n = shown.rows.size();
  const std::size_t level = shown.depth - 1;
  const uik::Id rows_id = column.id().with("menu-level-rows");
  const uik::Id seen_id = rows_id.with("seen");
  const SeenRows before = ctx.data().get_temp<SeenRows>(seen_id).value_or(SeenRows{});
  SeenRows seen;
  style_rows(column);
  // Without the last frame's places every row is built.
  std::vector<bool> built(n, menus.serial == 0 || level >= nav.rows.size() ||
                                 before.rects.size() != n || before.widgets.size() != n);
  if (!built.empty() && !built.front()) {
    const uik::Id open = container.is_null() ? uik::Id::null() : uik::open_submenu(ctx, container);
    const auto pointer = ctx.input().pointer.pos;
    const float gap = column.spacing().item_spacing.y;
    for (std::size_t i = 0; i < n; ++i) {
      const bool sub_open = !open.is_null() && !before.widgets[i].is_null() &&
                            uik::submenu_id(before.widgets[i]) == open;
      const bool pointed = pointer && before.rects[i].expand2({gap, gap}).contains(*pointer);
      built[i] = sub_open || pointed;
    }
  }
  const LevelRowsKey base{menus.serial,
                          index,
                          level < nav.focus.size() ? nav.focus[level] : std::nullopt,
                          nav.active_level,
                          nav.keyboard_moved,
                          Tokens::get(ctx),
                          i18n::Lang::current(),
                          0,
                          0};
  for (std::size_t i = 0; i < n;) {
    if (built[i]) {
      own_row(column, rows_id, menus, index, i, chosen, nav, seen, open);
      ++i;
      continue;
    }
    std::size_t last = i;
    while (last < n && !built[last]) ++last;
    LevelRowsKey key = base;
    key.first = i;
    key.last = last;
    const uik::Id run_id = rows_id.with("run").with(i);
    const std::size_t recorded = nav.rows[level].size();
    KeptRun made;
    // The run's region ends where its rows ended in the last frame, so that the pointer on a
    // row below it does not reach it.
    Rect place = column.available_rect_before_wrap();
    place.max.y = std::max(place.min.y, before.rects[last - 1].max.y);
    uik::Ui holder = column.child_ui_with_id(place, column.layout(), run_id.with("holder"));
    const bool kept = uik::kept_scope(holder, run_id, key, [&](uik::Ui& run) {
      for (std::size_t r = i; r < last; ++r)
        own_row(run, rows_id, menus, index, r, chosen, nav, made.seen, made.open);
    });
    (void)column.allocate_child(holder);
    if (kept) {
      if (const KeptRun* kept = ctx.data().get_mut<KeptRun>(run_id)) {
        nav.rows[level].insert(nav.rows[level].end(), kept->entries.begin(), kept->entries.end());
        seen.rects.insert(seen.rects.end(), kept->seen.rects.begin(), kept->seen.rects.end());
        seen.widgets.insert(seen.widgets.end(), kept->seen.widgets.begin(),
                            kept->seen.widgets.end());
        open.insert(open.end(), kept->open.begin(), kept->open.end());
      }
    } else {
      const std::vector<menu_nav::Row>& all = nav.rows[level];
      made.entries.assign(all.begin() + std::ptrdiff_t(recorded), all.end());
      seen.rects.insert(seen.rects.end(), made.seen.rects.begin(), made.seen.rects.end());
      seen.widgets.insert(seen.widgets.end(), made.seen.widgets.begin(), made.seen.widgets.end());
      open.insert(open.end(), made.open.begin(), made.open.end());
      ctx.data().insert_temp(run_id, std::move(made));
    }
    i = last;
  }
  ctx.data().insert_temp(seen_id, std::move(seen));
}

// Where a level is drawn from besides its list: the height the screen leaves it, what its scroll
// area measured the frame before (its strips show when that was more), the ids of its scroll
// area and of that measure.
struct LevelPlace {
  float max_height = 0.0f;
  std::optional<float> measured;
  uik::Id area_id, height_id;
};

// What a level shows besides the list its rows come from (and the place, style and fonts its kept
// region compares): the keyboard highlight and its scrolling, the submenu open from it, its
// height, the scroll state its last frame left, the theme and the language.
struct LevelKey {
  std::uint64_t menus = 0;
  std::size_t index = 0;
  std::optional<std::size_t> focus;
  std::size_t active_level = 0;
  bool keyboard_moved = false;
  uik::Id open;
  float max_height = 0.0f;
  std::optional<float> measured;
  Vec2 offset, content, viewport;
  Tokens tokens;
  i18n::Lang lang;
  bool operator==(const LevelKey&) const = default;
};

// What a level's build recorded besides its output: its rows for the keyboard and the rows whose
// submenu was open.
struct LevelRecord {
  std::vector<menu_nav::Row> entries;
  std::vector<OpenRow> open;
};

// Level `index` in `ui`: its rows in a height-limited scroll area, with scroll strips above and
// below while they outgrow it. The rows whose submenu is open go into `open`.
void level_body(uik::Ui& ui, const VisibleMenus& menus, std::size_t index, const LevelPlace& place,
                std::optional<std::string>& chosen, menu_nav::Nav& nav,
                std::vector<OpenRow>& open) {
  uik::Context ctx = ui.ctx();
  const MenuLevel& shown = menus.levels[index];
  const std::size_t depth = shown.depth;
  nav.rows[depth - 1].clear();  // recorded again as the rows are drawn
  float max_height = place.max_height;
  const bool overflows = place.measured && *place.measured > max_height + 0.5f;
  Rect up_zone, down_zone;
  if (overflows) {
    up_zone = ui.allocate_space({0.0f, kStripHeight});
    max_height -= 2.0f * kStripHeight;
  }
  // As wide as its widest row: the scroll area would otherwise keep the width it started with.
  ui.set_min_width(natural_width(ui, shown));
  const uik::Id area_id = place.area_id;
  const uik::Id container = ui.menu_container();
  uik::ScrollArea(area_id).with_max_height(max_height).show(ui, [&](uik::Ui& rows) {
    // Rows as wide as the level, their shortcuts at its right edge.
    rows.with_layout(
        uik::Layout::top_down(uik::Align::Min).with_cross_justify(true),
        [&](uik::Ui& column) { kept_rows(column, menus, index, container, chosen, nav, open); });
  });
  if (overflows) down_zone = ui.allocate_space({0.0f, kStripHeight});
  auto state = ctx.data().get_persisted<uik::ScrollState>(area_id).value_or(uik::ScrollState{});
  ctx.data().insert_temp(place.height_id, state.content_size.y);
  if (depth > 1) {
    const auto& margin = ui.spacing().menu_margin;
    const float wanted = std::min(state.content_size.y, max_height) +
                         (overflows ? 2.0f * kStripHeight : 0.0f) + margin.top + margin.bottom;
    ctx.data().insert_temp(uik::submenu_height_id(ui.menu_container()), wanted);
  }
  if (!overflows) return;
  const float width = ui.min_rect().width();
  const auto zone = [&](Rect r) {
    return Rect::from_min_size({ui.min_rect().min.x, r.min.y}, {width, kStripHeight});
  };
  float offset = state.offset.y;
  const float max_offset = std::max(0.0f, state.content_size.y - state.viewport_size.y);
  strip(ui, zone(up_zone), -1, offset, max_offset, area_id);
  strip(ui, zone(down_zone), 1, offset, max_offset, area_id);
  if (offset != state.offset.y) {
    state.offset.y = offset;
    ctx.data().insert_persisted(area_id, state);
  }
}

// A title of the bar as its kept region placed it: its menu's pop-up id and its button.
struct TitleButton {
  uik::Id popup, id;
  uik::LayerId layer;
  Rect rect, interact_rect;
};
// The bar's titles as last drawn, and its bottom edge, where its menus' levels may begin.
struct TitleButtons {
  std::vector<TitleButton> buttons;
  float bottom = 0.0f;
};
const uik::Id kTitlesId = uik::Id::from("zv-menu-bar-titles");
// What the titles show besides the open menu, which their kept region compares: the list they
// come from, the theme and the language.
struct TitlesKey {
  std::uint64_t menus = 0;
  Tokens tokens;
  i18n::Lang lang;
  bool operator==(const TitlesKey&) const = default;
};

}  // namespace

std::optional<Color32> row_fill(std::string_view name) {
  const auto scaled = [](std::uint8_t v) { return std::uint8_t(std::lround(v * 0.55)); };
  for (const RowColor& c : ROW_COLORS) {
    if (c.name == name)
      return Color32::from_rgba_premultiplied(scaled(c.r), scaled(c.g), scaled(c.b), scaled(255));
  }
  return std::nullopt;
}

std::vector<MenuLevel> menu_levels(const VisibleMenus& menus) {
  std::vector<MenuLevel> levels(menus.by_top.size());
  for (std::size_t t = 0; t < menus.by_top.size(); ++t) fill_level(levels, t, menus.by_top[t], 1);
  return levels;
}

void render_level(uik::Ui& ui, const VisibleMenus& menus, std::size_t index,
                  std::optional<std::string>& chosen, menu_nav::Nav& nav) {
  uik::Context ctx = ui.ctx();
  const MenuLevel& shown = menus.levels[index];
  const std::size_t depth = shown.depth;
  const std::size_t level = depth - 1;
  nav.begin_level(level, ui.menu_container());
  const LevelPlace place{level_max_height(ui, depth, nav),
                         ctx.data().get_temp<float>(ui.id().with("zv-menu-level").with(depth)),
                         ui.id().with("menu-level").with(depth),
                         ui.id().with("zv-menu-level").with(depth)};
  std::vector<OpenRow> open;
  const auto body = [&](uik::Ui& b) { level_body(b, menus, index, place, chosen, nav, open); };
  if (menus.serial == 0) {
    body(ui);
  } else {
    // The whole level is one kept region, also under a resting pointer: while the pointer rests
    // the rows' hover stays as it is, and every other input builds it again.
    const auto state =
        ctx.data().get_persisted<uik::ScrollState>(place.area_id).value_or(uik::ScrollState{});
    const uik::Id container = ui.menu_container();
    const LevelKey key{menus.serial,
                       index,
                       level < nav.focus.size() ? nav.focus[level] : std::nullopt,
                       nav.active_level,
                       nav.keyboard_moved,
                       container.is_null() ? uik::Id::null() : uik::open_submenu(ctx, container),
                       place.max_height,
                       place.measured,
                       state.offset,
                       state.content_size,
                       state.viewport_size,
                       Tokens::get(ctx),
                       i18n::Lang::current()};
    const uik::Id kept_id = ui.id().with("menu-level-kept").with(depth);
    if (uik::kept_scope(ui, kept_id, key, body, uik::KeptPointer::Resting)) {
      if (const LevelRecord* kept = ctx.data().get_mut<LevelRecord>(kept_id)) {
        if (nav.rows[level] != kept->entries) nav.rows[level] = kept->entries;
        open = kept->open;
      }
    } else {
      ctx.data().insert_temp(kept_id, LevelRecord{nav.rows[level], open});
    }
  }
  // The submenus open from its rows, beside them.
  for (const OpenRow& row : open) {
    const auto sub = uik::show_submenu(ui, row.widget, row.rect, [&](uik::Ui& s) {
      render_level(s, menus, row.submenu, chosen, nav);
    });
    if (!sub) continue;
    if (nav.anchors.size() <= depth) nav.anchors.resize(depth + 1);
    nav.anchors[depth] = row.rect;
  }
  if (nav.pending_focus == level) {
    nav.pending_focus.reset();
    nav.step(level, true);
    ctx.request_repaint();
  }
}

float menu_bar(const MenuBarContext& c, uik::Ui& ui) {
  uik::Context ctx = ui.ctx();
  float right = ui.cursor().min.x;
  // The titles need no entry's state: the rules are asked only while a menu is open.
  const std::shared_ptr<const VisibleMenus> menus = c.menus(false);
  const Tokens tokens = Tokens::get(ctx);
  ui.scope([&](uik::Ui& scope) {
    auto& style = scope.style_mut();
    style.spacing.item_spacing.x = 0.0f;
    style.visuals.widgets.inactive.weak_bg_fill = Color32::transparent();
    style.visuals.widgets.inactive.bg_stroke = uik::Stroke{};
    style.visuals.widgets.inactive.fg_stroke = uik::Stroke{1.0f, tokens.text};
    style.visuals.widgets.hovered.bg_stroke = uik::Stroke{};
    uik::menu_bar(scope, [&](uik::Ui& bar) {
      bar.spacing_mut().button_padding = {6.0f, 3.0f};
      // The titles, one kept region, also under a resting pointer.
      const auto titles = [&](uik::Ui& row) {
        TitleButtons made;
        made.buttons.reserve(menus->top.size());
        for (std::size_t t = 0; t < menus->top.size(); ++t) {
          const std::string title(i18n::t(menus->top[t]));
          const uik::Response r = uik::menu_title(row, title);
          made.buttons.push_back(
              {uik::menu_popup_id(row, title), r.id, r.layer, r.rect, r.interact_rect});
        }
        return made;
      };
      TitleButtons* shown = nullptr;
      if (menus->serial != 0) {
        const TitlesKey key{menus->serial, tokens, i18n::Lang::current()};
        TitleButtons built;
        if (uik::kept_scope(
                bar, bar.id().with("menu-titles"), key, [&](uik::Ui& row) { built = titles(row); },
                uik::KeptPointer::Resting)) {
          shown = ctx.data().get_mut<TitleButtons>(kTitlesId);
        } else {
          ctx.data().insert_temp(kTitlesId, std::move(built));
        }
      } else {
        ctx.data().insert_temp(kTitlesId, titles(bar));
      }
      if (shown == nullptr) shown = ctx.data().get_mut<TitleButtons>(kTitlesId);
      if (shown == nullptr) return;
      shown->bottom = bar.max_rect().max.y;
      for (const TitleButton& b : shown->buttons) right = std::max(right, b.rect.max.x);
    });
  });
  return right;
}

void open_menu(const MenuBarContext& c, uik::Ui& ui) {
  uik::Context ctx = ui.ctx();
  const TitleButtons* shown = ctx.data().get_mut<TitleButtons>(kTitlesId);
  if (shown == nullptr) return;
  std::vector<uik::Id> top_ids;
  top_ids.reserve(shown->buttons.size());
  std::optional<std::size_t> open;
  for (const TitleButton& b : shown->buttons) {
    if (!open && ctx.memory().is_popup_open(b.popup)) open = top_ids.size();
    top_ids.push_back(b.popup);
  }
  // With no menu open, and none when the navigation record was last stored, nothing changes.
  if (!open && menu_nav::idle_for(ctx, top_ids)) return;
  std::optional<std::string> chosen;
  menu_nav::Nav nav = menu_nav::Nav::take(ctx);
  nav.begin_levels();
  nav.bar_bottom = shown->bottom;
  const auto button = [&](std::size_t t) {
    uik::Response r;
    r.id = shown->buttons[t].id;
    r.layer = shown->buttons[t].layer;
    r.rect = shown->buttons[t].rect;
    r.interact_rect = shown->buttons[t].interact_rect;
    return r;
  };
  if (open) {
    const std::size_t t = *open;
    uik::popup_below_widget(ui, top_ids[t], button(t), [&](uik::Ui& menu) {
      // Built again only when what the menus show changed: an open menu draws from it.
      const std::shared_ptr<const VisibleMenus> menus = c.menus(true);
      menu.set_min_width(kTopMenuWidth);
      if (menus->by_top[t].empty()) {
        menu.add(uik::Label(std::string(i18n::t("(coming soon)")))
                     .text_color(menu.visuals().weak_text_color()));
      }
      render_level(menu, *menus, t, chosen, nav);
    });
  }
  // With a menu open a moving pointer opens the menu of the title it moves onto.
  const auto& pointer = ctx.input().pointer;
  const auto still_open =
      std::ranges::find_if(top_ids, [&](uik::Id id) { return ctx.memory().is_popup_open(id); });
  if (still_open != top_ids.end() && pointer.pos && pointer.delta != Vec2{}) {
    const auto layer = ctx.layer_id_at(*pointer.pos);
    for (std::size_t i = 0; i < shown->buttons.size(); ++i) {
      const Rect r = shown->buttons[i].interact_rect;
      const Vec2 p = *pointer.pos;
      if (p.x < r.min.x || p.x > r.max.x || p.y < r.min.y || p.y > r.max.y) continue;
      if (!layer || *layer != shown->buttons[i].layer) continue;
      if (top_ids[i] != *still_open) {
        ctx.memory().open_popup(top_ids[i]);
        ctx.request_repaint();
      }
      break;
    }
  }
  nav.end_levels();
  nav.keys(ctx, std::move(top_ids), chosen);
  std::move(nav).put_back(ctx);
  if (chosen) {
    const std::string id(alt_click(*chosen, ctx.input().modifiers.alt));
    if (const CommandResult result = c.invoke(ctx, id); !result)
      c.ui.ui_state.status = result.error().message;
  }
}

}  // namespace corvanthel_ui::menus
