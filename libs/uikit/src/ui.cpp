// Regions and their layouts: where each item goes, and child regions.
#include "corvanthel_uikit/ui.hpp"

#include <algorithm>

#include "context_impl.hpp"

namespace corvanthel_uikit {

namespace {
Region initial_region(const Rect& max_rect, const Layout& layout, float row) {
  Region r;
  r.max_rect = max_rect;
  Vec2 start;
  switch (layout.main_dir) {
    case Direction::LeftToRight:
    case Direction::TopDown: start = max_rect.min; break;
    case Direction::RightToLeft: start = max_rect.right_top(); break;
    case Direction::BottomUp: start = max_rect.left_bottom(); break;
  }
  // Nothing is used yet: an empty rectangle at the corner the layout grows from, which later
  // unions extend.
  r.min_rect = {start, start};
  switch (layout.main_dir) {
    case Direction::LeftToRight:
      // In a horizontal layout the cursor's height is that of the current row, not the space left
      // below; it starts at `row` and grows with the items.
      r.cursor = {max_rect.min, {max_rect.max.x, max_rect.min.y + row}};
      break;
    case Direction::RightToLeft:
      r.cursor = {max_rect.min, {max_rect.max.x, max_rect.min.y + row}};
      break;
    case Direction::TopDown:
    case Direction::BottomUp: r.cursor = max_rect; break;
  }
  return r;
}

// Start of an item of `size` between `lo` and `hi`: for 0 to 20 and size 10 that is 0, 5 or 10. An
// item larger than the range sticks out at the end for Min, on both sides for Center and at the
// start for Max.
float align_in(Align a, float lo, float hi, float size) {
  switch (a) {
    case Align::Min: return lo;
    case Align::Center: return (lo + hi - size) * 0.5f;
    case Align::Max: return hi - size;
  }
  return lo;
}
}  // namespace

Ui::Ui(Context ctx, LayerId layer, Id id, Rect max_rect, Rect clip_rect)
    : ctx_(ctx.borrowed()), id_(id), painter_(ctx_, layer, clip_rect), style_(ctx_.impl().style) {
  region_ = initial_region(max_rect, layout_, 0.0f);
}

Style& Ui::style_mut() {
  // The style is shared until the first change, which copies it; later calls change that same
  // copy.
  if (!style_owned_) {
    style_ = ctx_.impl().style_copy(*style_);
    style_owned_ = true;
  }
  return *style_;
}

void Ui::set_layer(LayerId layer) { painter_ = painter_.with_layer_id(layer); }

// From the cursor to the far edge of the region. Along the main direction the extent does not go
// below zero: with the cursor at y 120 in a region ending at 100, a top-down layout has height 0
// left.
Rect Ui::available_rect_before_wrap() const {
  const Rect& m = region_.max_rect;
  const Rect& c = region_.cursor;
  Rect r;
  switch (layout_.main_dir) {
    case Direction::TopDown: r = {{c.min.x, c.min.y}, {m.max.x, std::max(m.max.y, c.min.y)}}; break;
    case Direction::BottomUp:
      r = {{c.min.x, std::min(m.min.y, c.max.y)}, {m.max.x, c.max.y}};
      break;
    case Direction::LeftToRight:
      r = {{c.min.x, c.min.y}, {std::max(m.max.x, c.min.x), std::max(m.max.y, c.max.y)}};
      break;
    case Direction::RightToLeft:
      r = {{std::min(m.min.x, c.max.x), c.min.y}, {c.max.x, std::max(m.max.y, c.max.y)}};
      break;
  }
  return r;
}

void Ui::set_row_height(float h) {
  region_.cursor.max.y = std::max(region_.cursor.max.y, region_.cursor.min.y + h);
}

// The cursor for an item of `size`: on a new row when a wrapping layout's row is used and the
// item does not fit what is left of it.
Rect Ui::cursor_for(Vec2 size) const {
  const Rect& m = region_.max_rect;
  Rect c = region_.cursor;
  if (!layout_.main_wrap) return c;
  // In a region from 0 to 100 with the cursor at 70, an item 40 wide would end at 110 and wraps.
  // At the start of a row it stays even if too wide, since a new row would give it no more room.
  bool wrap = false;
  if (layout_.main_dir == Direction::LeftToRight)
    wrap = c.min.x > m.min.x && c.min.x + size.x > m.max.x;
  if (layout_.main_dir == Direction::RightToLeft)
    wrap = c.max.x < m.max.x && c.max.x - size.x < m.min.x;
  if (wrap) {
    float top = c.max.y + style_->spacing.item_spacing.y;
    // The new row starts with no height, so the old row's height does not carry over.
    c = {{m.min.x, top}, {m.max.x, top}};
  }
  return c;
}

// The slot an item is aligned in, which can be larger than the item. The cursor is only read;
// allocate_space moves it.
Rect Ui::next_frame(Vec2 size) const {
  const Rect& m = region_.max_rect;
  Rect c = cursor_for(size);
  switch (layout_.main_dir) {
    case Direction::TopDown:
    case Direction::BottomUp: {
      float y0 = layout_.main_dir == Direction::TopDown ? c.min.y : c.max.y - size.y;
      // Centering, end alignment and justifying need the whole width to work in; otherwise the
      // slot is just as wide as the item.
      bool full = layout_.cross_justify || layout_.cross_align != Align::Min;
      float x0 = full ? m.min.x : c.min.x;
      float x1 = full ? std::max(m.max.x, x0 + size.x) : x0 + size.x;
      return {{x0, y0}, {x1, y0 + size.y}};
    }
    case Direction::LeftToRight: {
      // A short item is aligned within the row so far: 20 high in a row of 30, centered, it starts
      // 5 down. Items already placed do not move when a taller one raises the row.
      float h = std::max(c.height(), size.y);
      return {{c.min.x, c.min.y}, {c.min.x + size.x, c.min.y + h}};
    }
    case Direction::RightToLeft: {
      float h = std::max(c.height(), size.y);
      return {{c.max.x - size.x, c.min.y}, {c.max.x, c.min.y + h}};
    }
  }
  return {};
}

// Sets the cursor one spacing past `frame` rather than adding to it: a bottom edge at 40 with
// spacing 4 puts the next top-down item at 44, wherever the cursor was.
void Ui::advance_cursor_after_rect(Rect frame) {
  const Vec2 sp = style_->spacing.item_spacing;
  Rect& c = region_.cursor;
  switch (layout_.main_dir) {
    case Direction::TopDown: c.min.y = frame.max.y + sp.y; break;
    case Direction::BottomUp: c.max.y = frame.min.y - sp.y; break;
    case Direction::LeftToRight:
      c.min.x = frame.max.x + sp.x;
      c.max.y = std::max(c.max.y, frame.max.y);
      break;
    case Direction::RightToLeft:
      c.max.x = frame.min.x - sp.x;
      c.max.y = std::max(c.max.y, frame.max.y);
      break;
  }
  expand_to_include_rect(frame);
}

void Ui::expand_to_include_rect(Rect rect) {
  region_.min_rect = region_.min_rect.union_with(rect);
  // A child that outgrows the offered space widens the region.
  region_.max_rect = region_.max_rect.union_with(rect);
}

// Every widget comes through here: the small steps it takes are inlined into it, as rectangles
// returned from calls go through memory.
[[gnu::flatten]] Rect Ui::allocate_space(Vec2 desired) {
  Rect frame = next_frame(desired);
  Rect item;
  if (layout_.is_horizontal()) {
    float y = align_in(layout_.cross_align, frame.min.y, frame.max.y, desired.y);
    item = Rect::from_min_size({frame.min.x, y}, desired);
  } else if (layout_.cross_justify) {
    item = frame;
  } else {
    float x = align_in(layout_.cross_align, frame.min.x, frame.max.x, desired.x);
    item = Rect::from_min_size({x, frame.min.y}, desired);
  }
  // Repeats the wrap decision next_frame made, this time storing it; without it the cursor's top
  // would stay on the old row.
  region_.cursor = cursor_for(desired);
  // A horizontal layout counts the full row height as used. A vertical one counts only the item,
  // as its frame may span the whole width and would make the region look full.
  advance_cursor_after_rect(layout_.is_horizontal() ? frame : item);
  return item;
}

void Ui::end_row() {
  Rect& c = region_.cursor;
  if (!layout_.is_horizontal()) return;
  float top = c.max.y + style_->spacing.item_spacing.y;
  c = {{region_.max_rect.min.x, top}, {region_.max_rect.max.x, top}};
}

// Moves only the cursor, so space after the last item does not count towards the used size.
void Ui::add_space(float amount) {
  Rect& c = region_.cursor;
  switch (layout_.main_dir) {
    case Direction::TopDown: c.min.y += amount; break;
    case Direction::BottomUp: c.max.y -= amount; break;
    case Direction::LeftToRight: c.min.x += amount; break;
    case Direction::RightToLeft: c.max.x -= amount; break;
  }
}

// Grows the used width away from the side the layout starts at and never shrinks it: right to left
// with the right edge at 200, a width of 80 puts the left edge at 120 or less.
void Ui::set_min_width(float w) {
  Rect& r = region_.min_rect;
  if (layout_.main_dir == Direction::RightToLeft)
    r.min.x = std::min(r.min.x, r.max.x - w);
  else
    r.max.x = std::max(r.max.x, r.min.x + w);
  region_.max_rect = region_.max_rect.union_with(r);
}
void Ui::set_min_height(float h) {
  Rect& r = region_.min_rect;
  if (layout_.main_dir == Direction::BottomUp)
    r.min.y = std::min(r.min.y, r.max.y - h);
  else
    r.max.y = std::max(r.max.y, r.min.y + h);
  region_.max_rect = region_.max_rect.union_with(r);
}
void Ui::set_max_width(float w) {
  Rect& m = region_.max_rect;
  if (layout_.main_dir == Direction::RightToLeft) {
    m.min.x = m.max.x - w;
  } else {
    m.max.x = m.min.x + w;
    region_.cursor.max.x = std::min(region_.cursor.max.x, m.max.x);
  }
}

Response Ui::interact(Rect rect, Id id, Sense sense) const {
  return ctx_.impl().interact(ctx_, layer_id(), clip_rect(), rect, id, sense, enabled_);
}

Response Ui::allocate_response(Vec2 desired, Sense sense) {
  Id id = make_auto_id();
  return interact(allocate_space(desired), id, sense);
}

std::pair<Rect, Response> Ui::allocate_exact_size(Vec2 size, Sense sense) {
  Response r = allocate_response(size, sense);
  return {r.rect, r};
}

// For a rectangle the caller has placed: no alignment or wrapping is applied, and the cursor
// continues after it.
Response Ui::allocate_rect(Rect rect, Sense sense) {
  Id id = make_auto_id();
  advance_cursor_after_rect(rect);
  return interact(rect, id, sense);
}

std::pair<Response, Painter> Ui::allocate_painter(Vec2 desired, Sense sense) {
  Response r = allocate_response(desired, sense);
  return {r, painter_at(r.rect)};
}

Ui Ui::child_ui(Rect max_rect, Layout layout) {
  return child_ui_with_id(max_rect, layout, make_auto_id());
}

// The child starts as a copy, keeping whatever is not reset here. The parent's cursor does not
// move, so its space must be allocated separately, before or through allocate_child.
Ui Ui::child_ui_with_id(Rect max_rect, Layout layout, Id id) {
  Ui child(*this);
  child.id_ = id;
  child.layout_ = layout;
  child.auto_id_counter_ = 0;
  // The copied pointer still leads to the parent's style; clearing the flag makes the child's
  // first style_mut copy it instead of changing the parent's.
  child.style_owned_ = false;
  child.region_ = initial_region(max_rect, layout, 0.0f);
  return child;
}

// Call it once the child is filled: it takes the space the child has used so far, not what it was
// offered.
Response Ui::allocate_child(const Ui& child, Sense sense) {
  Rect r = child.min_rect();
  advance_cursor_after_rect(r);
  return interact(r, child.id(), sense);
}

float Ui::text_row_height(TextStyle style) const {
  return ctx_.fonts()->row_height(style_->font(style));
}

void Ui::close_menu() { ctx_.memory().close_popup(); }

void Ui::request_close() {
  if (!close_scope_.is_null()) ctx_.impl().close_requests.push_back(close_scope_);
}

void Ui::scroll_to_rect(Rect rect) const {
  Context ctx = ctx_;
  ctx.data().insert_temp(Id::from("scroll_to_rect"), rect);
}

}  // namespace corvanthel_uikit
