// Canvas scrollbars and view clamping.
#include "corvanthel_ui/scrollbars.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui::scrollbars {

namespace ui = corvanthel_uikit;
using ui::Vec2;

namespace {
constexpr float kThickness = 12.0f;
constexpr float kMinThumb = 24.0f;
constexpr float kThumbInset = 3.0f;

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }
}  // namespace

// Keeps the view inside the document and returns true only when the centre shifts by more than
// 0.001 on some axis. For a 1000 pixel document on a 400 pixel canvas at zoom 2, half is 100 and
// the centre stays within 100 to 900. A document that fits entirely is centred.
bool clamp_view(canvas::ViewRef view, float width, float height) {
  const auto [w, h] = view.doc_size;
  if (w == 0 || h == 0) return false;
  std::array<float, 2> next = view.center;
  const float canvas[2] = {width, height};
  for (int axis = 0; axis < 2; ++axis) {
    const float dim = float(view.doc_size[std::size_t(axis)]);
    const float extent = canvas[axis];
    // An unusable zoom or size leaves this axis as it was.
    if (!positive_finite(view.zoom) || !positive_finite(dim) || !positive_finite(extent)) continue;
    const float half = extent / view.zoom * 0.5f;
    float& c = next[std::size_t(axis)];
    if (2.0f * half >= dim || !std::isfinite(c)) {
      c = dim * 0.5f;
    } else {
      c = std::clamp(c, half, dim - half);
    }
  }
  // Negated so that a NaN centre counts as moved and gets replaced.
  auto moved = [](float a, float b) { return !(std::fabs(a - b) <= 0.001f); };
  if (!moved(next[0], view.center[0]) && !moved(next[1], view.center[1])) return false;
  view.center = next;
  return true;
}

float Bar::track() const { return rect.width() >= rect.height() ? rect.width() : rect.height(); }

// Spans the bar's full thickness; show shrinks it for painting but tests hovering against this
// larger area.
Rect Bar::thumb_rect(int axis) const {
  if (axis == 0) {
    return Rect::from_min_max({rect.min.x + offset, rect.min.y},
                              {rect.min.x + offset + thumb, rect.max.y});
  }
  return Rect::from_min_max({rect.min.x, rect.min.y + offset},
                            {rect.max.x, rect.min.y + offset + thumb});
}

namespace {
// The thumb's length and offset along a track of length `track`.
void place_thumb(Bar& bar, float track) {
  // Maps the visible span a..b within the range onto the track. For a range of 0 to 1000, a view
  // of 200 to 600 and a track of 300, the thumb is 120 long and its offset is 180 * 200 / 600 =
  // 60.
  const float range = std::max(bar.range_end - bar.range_start, 0.000001f);
  const float visible = std::min(bar.b - bar.a, range);
  // The lower bound shrinks with the track, since std::clamp needs it not to exceed the upper one
  // on tracks shorter than kMinThumb.
  bar.thumb = std::clamp(track * visible / range, std::min(kMinThumb, track), track);
  const float free = range - visible;
  if (free <= 0.000001f) {
    bar.offset = 0.0f;
  } else {
    float t = std::clamp((bar.a - bar.range_start) / free, 0.0f, 1.0f);
    if (std::isnan(t)) t = 0.0f;
    bar.offset = std::max(track - bar.thumb, 0.0f) * t;
  }
}
}  // namespace

// Pure geometry: decides which bars are needed and places them, with no painting or input. An axis
// with an entry in drags uses the range stored there.
Layout layout(Rect canvas, float zoom, std::array<float, 2> center,
              std::array<std::uint32_t, 2> doc_size, bool mirrored,
              const std::array<std::optional<Drag>, 2>& drags) {
  Layout out;
  if (!positive_finite(zoom)) return out;
  const float dims[2] = {float(doc_size[0]), float(doc_size[1])};
  const float extents[2] = {canvas.width(), canvas.height()};
  // Half a screen pixel in document units. Overhang below this does not bring up a bar, so
  // rounding cannot make one flicker.
  const float e = 0.5f / std::max(zoom, 0.000001f);
  std::array<std::optional<Bar>, 2> bars;
  for (int axis = 0; axis < 2; ++axis) {
    float c = center[std::size_t(axis)];
    // In a mirrored view the bar works in flipped coordinates, so the thumb moves the way the
    // picture does; write_center in show flips back.
    if (axis == 0 && mirrored) c = dims[0] - c;
    const float half = extents[axis] / zoom / 2.0f;
    const float a = c - half, b = c + half;
    const float d = dims[axis];
    const bool needed =
        a < b && std::isfinite(a) && std::isfinite(b) && positive_finite(d) && (a > e || b < d - e);
    if (!needed) continue;
    Bar bar;
    bar.a = a, bar.b = b;
    // During a drag the range stays as it was at the press. Otherwise it would stretch as the view
    // passes the document's border, and the thumb would slip under the pointer.
    if (const auto& drag = drags[std::size_t(axis)]) {
      bar.range_start = drag->range_start, bar.range_end = drag->range_end;
    } else {
      // Covers document and view together: a view of -100 to 300 on a width of 1000 gives -100 to
      // 1000.
      bar.range_start = std::min(a, 0.0f), bar.range_end = std::max(b, d);
    }
    bars[std::size_t(axis)] = bar;
  }
  // Must be known before either rectangle is set, because each bar gives up its end to the corner
  // when both are present.
  const bool both = bars[0] && bars[1];
  if (bars[0]) {
    float right = canvas.max.x - (both ? kThickness : 0.0f);
    bars[0]->rect =
        Rect::from_min_max({canvas.min.x, canvas.max.y - kThickness}, {right, canvas.max.y});
    place_thumb(*bars[0], bars[0]->rect.width());
  }
  if (bars[1]) {
    float bottom = canvas.max.y - (both ? kThickness : 0.0f);
    bars[1]->rect =
        Rect::from_min_max({canvas.max.x - kThickness, canvas.min.y}, {canvas.max.x, bottom});
    place_thumb(*bars[1], bars[1]->rect.height());
  }
  if (both) {
    out.corner =
        Rect::from_min_max({canvas.max.x - kThickness, canvas.max.y - kThickness}, canvas.max);
  }
  out.bars = bars;
  return out;
}

// One id serves both the pointer interaction and the stored Drag, so show finds the drag again in
// the next frame.
ui::Id bar_id(ui::Id canvas_id, int axis) { return canvas_id.with("scrollbar").with(axis); }

// Returns true while the pointer hovers over or drags a bar. The thumb is painted from the layout
// made at the start, so a centre written here reaches it on the next call.
bool show(ui::Ui& ui, Rect canvas, canvas::ViewRef view, bool mirrored, ui::Id canvas_id,
          const Tokens& tokens) {
  if (!positive_finite(view.zoom)) return false;
  ui::Context ctx = ui.ctx();
  std::array<std::optional<Drag>, 2> drags;
  for (int axis = 0; axis < 2; ++axis) {
    drags[std::size_t(axis)] = ctx.data().get_temp<Drag>(bar_id(canvas_id, axis));
  }
  Layout lay = layout(canvas, view.zoom, view.center, view.doc_size, mirrored, drags);
  const float width = float(view.doc_size[0]);
  const ui::Painter& painter = ui.painter();
  const Color32 faint = theme::mix(tokens.text_muted, tokens.panel_bg, 0.5f);
  auto write_center = [&](int axis, float c) {
    if (!std::isfinite(c)) return;
    if (axis == 1) {
      view.center[1] = c;
    } else {
      view.center[0] = mirrored ? width - c : c;
    }
  };
  if (lay.corner) painter.rect_filled(*lay.corner, {}, tokens.panel_bg);
  bool active = false;
  for (int axis = 0; axis < 2; ++axis) {
    if (!lay.bars[std::size_t(axis)]) continue;
    const Bar& bar = *lay.bars[std::size_t(axis)];
    const ui::Id id = bar_id(canvas_id, axis);
    const float track = bar.track();
    auto along = [&](Vec2 p) { return axis == 0 ? p.x - bar.rect.min.x : p.y - bar.rect.min.y; };
    ui::Response resp = ui.interact(bar.rect, id, ui::Sense::click_and_drag());
    std::optional<Drag> drag = drags[std::size_t(axis)];
    if (resp.drag_started()) {
      // A drag may be recognised after the pointer has already moved, so the press position
      // decides whether the thumb was hit. A press on the bare track starts no drag.
      std::optional<Vec2> origin = ctx.input().pointer.press_origin;
      if (!origin) origin = resp.interact_pointer_pos();
      if (origin) {
        float p0 = along(*origin);
        if (bar.offset <= p0 && p0 <= bar.offset + bar.thumb) {
          drag = Drag{bar.range_start, bar.range_end, (bar.a + bar.b) / 2.0f, p0};
        }
      }
    }
    // Includes the frame of release, so that its last movement is still applied.
    const bool dragging = resp.dragged() || resp.drag_stopped();
    if (drag && dragging) {
      if (std::optional<Vec2> p = resp.interact_pointer_pos()) {
        Bar frozen = bar;
        frozen.range_start = drag->range_start, frozen.range_end = drag->range_end;
        place_thumb(frozen, track);
        const float travel = track - frozen.thumb;
        const float range = std::max(drag->range_end - drag->range_start, 0.000001f);
        const float spare = range - std::min(bar.b - bar.a, range);
        // Document pixels per pixel of thumb travel. With a track of 300, a thumb of 120 and 600
        // spare, the ratio is 3.33, so moving 18 pixels shifts the centre by 60. A thumb that
        // cannot move gives 0.
        const float ratio = travel > 0.001f && spare > 0.0f ? spare / travel : 0.0f;
        // Measured from the centre and grab point at the press, not from the previous frame, so
        // errors do not add up.
        write_center(axis, drag->center + ratio * (along(*p) - drag->grab));
      }
    }
    if (drag && dragging && !resp.drag_stopped()) {
      ctx.data().insert_temp(id, *drag);
    } else {
      // Also drops the stored range after a release, so the next layout uses the live one.
      ctx.data().remove<Drag>(id);
      drag.reset();
      if (resp.clicked()) {
        if (std::optional<Vec2> p = resp.interact_pointer_pos()) {
          const float pos = along(*p);
          // A click beside the thumb pages by one visible span and stops at the range's end. For a
          // view of 200 to 600 in 0 to 1000, a click past the thumb moves the centre from 400 to
          // 800. A click on the thumb does nothing.
          const float c = (bar.a + bar.b) / 2.0f, v = bar.b - bar.a;
          if (pos < bar.offset) {
            write_center(axis, std::max(c - v, bar.range_start + v / 2.0f));
          } else if (pos > bar.offset + bar.thumb) {
            write_center(axis, std::min(c + v, bar.range_end - v / 2.0f));
          }
        }
      }
    }
    // Painting: the track, the edge line along the inner side, the thumb.
    painter.rect_filled(bar.rect, {}, tokens.panel_bg);
    const ui::Stroke edge{1.0f, tokens.divider};
    if (axis == 0) {
      painter.hline(bar.rect.min.x, bar.rect.max.x, bar.rect.min.y + 0.5f, edge);
    } else {
      painter.vline(bar.rect.min.x + 0.5f, bar.rect.min.y, bar.rect.max.y, edge);
    }
    const Rect thumb_outer = bar.thumb_rect(axis);
    const Rect thumb = thumb_outer.shrink(kThumbInset);
    const bool over_thumb =
        resp.hovered() && ctx.input().pointer.pos && thumb_outer.contains(*ctx.input().pointer.pos);
    const bool dragged = resp.dragged();
    // Half the shorter side rounds the ends fully.
    const float radius = std::min(std::min(thumb.width(), thumb.height()) * 0.5f, 255.0f);
    painter.rect_filled(thumb, ui::Rounding::same(std::max(radius, 0.0f)),
                        dragged || over_thumb ? tokens.text_muted : faint);
    if (resp.hovered() || dragged) {
      active = true;
      ctx.set_cursor_icon(ui::CursorIcon::Default);
    }
  }
  return active;
}

}  // namespace corvanthel_ui::scrollbars
