// The keyboard navigation record of the in-window menus and its operations.
#include "corvanthel_ui/menu_nav.hpp"

#include <algorithm>

#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui::menu_nav {

namespace {

namespace uik = corvanthel_uikit;

// The record stays in the context's data store between frames. A frame takes it out reconciled
// with the open pop-ups, the levels record their rows into it as they are drawn, `keys` then acts
// on those rows, and `put_back` stores it for the next frame.
const uik::Id kRecordId = uik::Id::from("zv-menu-nav");
// Holds the frame number of the last `put_back` with a menu open, and is removed by one with none
// open.
const uik::Id kMarkerId = uik::Id::from("zv-menu-nav-open");

// The first index of `top` whose pop-up is open.
std::optional<std::size_t> open_index(const uik::Context& ctx, const std::vector<uik::Id>& top) {
  uik::Context c = ctx;
  for (std::size_t i = 0; i < top.size(); ++i) {
    if (c.memory().is_popup_open(top[i])) return i;
  }
  return std::nullopt;
}

template <class T>
void grow_to(std::vector<T>& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
}

}  // namespace

namespace {

// The stored record reconciled with the open pop-ups, moved out of the store or copied.
Nav reconciled(uik::Context& ctx, bool take) {
  Nav nav;
  // Taking leaves a moved-from value in the store, so `put_back` has to follow before the record
  // is read again.
  if (Nav* stored = ctx.data().get_mut<Nav>(kRecordId)) nav = take ? std::move(*stored) : *stored;
  if (nav.top_ids.empty()) return nav;
  const auto open = open_index(ctx, nav.top_ids);
  // When another menu opened or the menu closed, the highlight, rows and levels belong to the old
  // one, so only the title ids are carried over.
  if (open == nav.open_top) return nav;
  Nav fresh;
  fresh.top_ids = std::move(nav.top_ids);
  fresh.open_top = open;
  return fresh;
}

}  // namespace

Nav Nav::load(uik::Context& ctx) { return reconciled(ctx, false); }
Nav Nav::take(uik::Context& ctx) { return reconciled(ctx, true); }

void Nav::store(uik::Context& ctx) const { Nav(*this).put_back(ctx); }

void Nav::put_back(uik::Context& ctx) && {
  if (open_top) {
    ctx.data().insert_temp(kMarkerId, ctx.frame_nr());
  } else {
    ctx.data().remove<std::uint64_t>(kMarkerId);
  }
  if (Nav* stored = ctx.data().get_mut<Nav>(kRecordId)) {
    *stored = std::move(*this);
  } else {
    ctx.data().insert_temp(kRecordId, std::move(*this));
  }
}

void Nav::begin_level(std::size_t level, uik::Id level_id) {
  if (rows.size() <= level) rows.resize(level + 1);
  if (level_ids.size() <= level) level_ids.resize(level + 1, level_id);
  level_ids[level] = level_id;
  // A count, not an index: drawing level 2 makes it 3.
  levels_drawn = std::max(levels_drawn, level + 1);
}

// Drops the levels of submenus no longer drawn, so that `keys` can't act on their old rows.
void Nav::end_levels() {
  if (rows.size() > levels_drawn) rows.resize(levels_drawn);
  if (level_ids.size() > levels_drawn) level_ids.resize(levels_drawn);
}

void Nav::step(std::size_t level, bool down) {
  if (level >= rows.size() || rows[level].empty()) return;
  std::vector<std::size_t> enabled;
  for (std::size_t i = 0; i < rows[level].size(); ++i) {
    if (rows[level][i].enabled) enabled.push_back(i);
  }
  if (enabled.empty()) return;
  // The wrap-around default, also used when nothing is highlighted. With rows 0, 2 and 3 enabled,
  // down from 0 gives 2, and down from 3 finds no later row and stays at 0.
  std::size_t next = down ? enabled.front() : enabled.back();
  if (level < focus.size() && focus[level]) {
    const std::size_t c = *focus[level];
    if (down) {
      for (std::size_t i : enabled) {
        if (i > c) {
          next = i;
          break;
        }
      }
    } else {
      for (auto it = enabled.rbegin(); it != enabled.rend(); ++it) {
        if (*it < c) {
          next = *it;
          break;
        }
      }
    }
  }
  grow_to(focus, level + 1);
  focus[level] = next;
  // Cuts the highlights of deeper levels, which belonged to a submenu of the row just left.
  focus.resize(level + 1);
  active_level = level;
  keyboard_moved = true;
}

void Nav::open_sub(uik::Context& ctx, std::size_t level, uik::Id widget) {
  if (level >= level_ids.size()) return;
  const uik::Id sub = uik::submenu_id(widget);
  uik::set_open_submenu(ctx, level_ids[level], sub);
  active_level = level + 1;
  if (focus.size() > level + 1) focus.resize(level + 1);
  // The submenu's rows are not recorded yet; `render_level` takes the first step in it once they
  // are drawn.
  pending_focus = level + 1;
}

void Nav::after_row(uik::Ui& ui, std::size_t level, std::size_t index, bool focused,
                    const uik::Response& response) {
  uik::Context ctx = ui.ctx();
  // Only a moving pointer takes the highlight, so a resting one doesn't pull it back after an
  // arrow key.
  if (ctx.input().pointer.delta != uik::Vec2{} && response.hovered()) {
    if (!focused) {
      grow_to(focus, level + 1);
      focus[level] = index;
      active_level = level;
      ctx.request_repaint();
      return;
    }
  }
  // Scrolls once per keyboard move; clearing the flag leaves the user free to scroll away
  // afterwards.
  if (focused && keyboard_moved && level == active_level) {
    ui.scroll_to_rect(response.rect);
    keyboard_moved = false;
  }
}

// The result points into `rows` and is valid only until that level's rows change.
const Row* Nav::highlighted(std::size_t level) const {
  if (level >= focus.size() || !focus[level] || level >= rows.size()) return nullptr;
  if (*focus[level] >= rows[level].size()) return nullptr;
  return &rows[level][*focus[level]];
}

void Nav::keys(uik::Context& ctx, std::vector<uik::Id> top, std::optional<std::string>& chosen) {
  using uik::Key;
  // Kept even with no menu open: `reconciled` needs the ids to notice an opening, and `idle_for`
  // compares them.
  top_ids = std::move(top);
  if (top_ids.empty() || !open_top) return;
  const std::size_t t = *open_top;
  const std::size_t n = top_ids.size();
  // With `active_level` 2 but only two levels drawn, the keys act on level 1.
  active_level = std::min(active_level, rows.empty() ? 0 : rows.size() - 1);
  const std::size_t level = active_level;
  const Row* row = highlighted(level);
  auto& input = ctx.input_mut();
  // Alt or Shift may be held: Alt changes what a chosen entry runs.
  const auto take = [&](Key k) { return input.consume_key_pattern({}, k); };
  bool handled = true;
  if (take(Key::Escape)) {
    ctx.memory().close_popup();
  } else if (take(Key::ArrowDown)) {
    step(level, true);
  } else if (take(Key::ArrowUp)) {
    step(level, false);
  } else if (take(Key::ArrowRight)) {
    // A row without an entry id is a submenu row.
    if (row != nullptr && !row->id && row->enabled) {
      open_sub(ctx, level, row->widget_id);
    } else {
      ctx.memory().open_popup(top_ids[(t + 1) % n]);
    }
  } else if (take(Key::ArrowLeft)) {
    if (level > 0) {
      if (level - 1 < level_ids.size()) uik::set_open_submenu(ctx, level_ids[level - 1], {});
      // Keeps the parent's highlight, at `level - 1`, on the row whose submenu closes.
      if (focus.size() >= level) focus.resize(level);
      active_level = level - 1;
    } else {
      // Adding `n` first avoids unsigned underflow: from title 0 of 3 this gives 2.
      ctx.memory().open_popup(top_ids[(t + n - 1) % n]);
    }
  } else if (take(Key::Enter) || take(Key::Space)) {
    // On a disabled row, or with none highlighted, the key is still consumed but nothing is
    // chosen.
    if (row != nullptr && row->enabled) {
      if (row->id) {
        chosen = row->id;
        ctx.memory().close_popup();
      } else {
        open_sub(ctx, level, row->widget_id);
      }
    }
  } else {
    handled = false;
  }
  if (handled) ctx.request_repaint();
}

bool is_open(const uik::Context& ctx) {
  uik::Context c = ctx;
  const auto marker = c.data().get_temp<std::uint64_t>(kMarkerId);
  // A marker stored in frame 10 counts as open through frame 12.
  return marker && *marker + 2 >= c.frame_nr();
}

bool idle_for(const uik::Context& ctx, const std::vector<uik::Id>& top) {
  uik::Context c = ctx;
  // A marker still present means the closing was not stored yet, so one more full pass must run to
  // remove it.
  if (c.data().get_temp<std::uint64_t>(kMarkerId)) return false;
  const Nav* stored = c.data().get_mut<Nav>(kRecordId);
  return stored != nullptr && !stored->open_top && stored->top_ids == top;
}

bool pointer_on(const uik::Ui& ui, uik::Rect rect) {
  const auto pos = ui.ctx().input().pointer.pos;
  if (!pos || pos->x < rect.min.x || pos->x > rect.max.x || pos->y < rect.min.y ||
      pos->y > rect.max.y)
    return false;
  // Another layer lying over the rectangle, such as an open submenu, takes the pointer from it.
  const auto layer = ui.ctx().layer_id_at(*pos);
  return layer && *layer == ui.layer_id();
}

}  // namespace corvanthel_ui::menu_nav
