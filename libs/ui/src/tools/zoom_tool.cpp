// Zoom Tool drags.
#include "tools/zoom_tool.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"

namespace corvanthel_ui::zoom_tool {

namespace ui = corvanthel_uikit;

namespace {

// A press stores a ZoomDrag in the context's temporary memory under this key, later frames update
// it, and the release removes it. Scrubbing changes the view as it goes; a marquee only records
// the latest point and changes the view on release. The outline functions read the same record.
const ui::Id kDrag = ui::Id::from("zoom_tool::drag");
constexpr float kMinZoom = 0.01f, kMaxZoom = 64.0f;

// The centre that keeps document point `p` under screen point `s` at zoom `z`.
std::array<float, 2> centre_keeping(const canvas::ViewXform& xf, std::array<double, 2> p, Vec2 s,
                                    float z) {
  // At zoom 2, a point 100 right of the middle is 50 document units away, so document x 300 needs
  // centre 250, or 350 when flipped.
  const Vec2 c = xf.rect.center();
  const double dx = double(s.x - c.x) / double(z), dy = double(s.y - c.y) / double(z);
  return {float(xf.flip ? p[0] + dx : p[0] - dx), float(p[1] - dy)};
}

}  // namespace

std::optional<ZoomDrag> current(const ui::Context& ctx) {
  return const_cast<ui::Context&>(ctx).data().get_temp<ZoomDrag>(kDrag);
}

bool drag(ui::Context& ctx, canvas::ViewRef view, const canvas::ViewXform& xform, Button button,
          std::optional<Vec2> pointer, bool scrubby) {
  if (button.pressed) {
    std::optional<Vec2> origin = ctx.input().pointer.press_origin;
    std::optional<Vec2> start;
    // The press origin is preferred because the pointer may have moved since the press within this
    // frame.
    if (origin && xform.rect.contains(*origin)) {
      start = origin;
    } else {
      start = pointer;
    }
    if (start) {
      ctx.data().insert_temp(kDrag,
                             ZoomDrag{xform.to_doc(*start), *start, view.zoom, !scrubby, *start});
    } else {
      // Without a start point, a leftover record must go, or it would continue as this drag.
      ctx.data().remove<ZoomDrag>(kDrag);
    }
  }
  std::optional<ZoomDrag> rec = ctx.data().get_temp<ZoomDrag>(kDrag);
  if (!rec) return button.pressed || button.held || button.released;
  if (pointer && (button.held || button.released)) {
    if (rec->marquee) {
      rec->last = *pointer;
    } else {
      // Measured from the press and its zoom, so frames don't accumulate: 100 to the right doubles
      // the zoom, 100 to the left halves it.
      const float dx = pointer->x - rec->start.x;
      float z = std::isfinite(dx)
                    ? rec->start_zoom * std::exp2(std::clamp(dx / 100.0f, -40.0f, 40.0f))
                    : rec->start_zoom;
      z = std::isfinite(z) ? std::clamp(z, kMinZoom, kMaxZoom) : 1.0f;
      view.zoom = z;
      view.center = centre_keeping(xform, rec->anchor, rec->start, z);
    }
    ctx.data().insert_temp(kDrag, *rec);
  }
  if (button.released) {
    ctx.data().remove<ZoomDrag>(kDrag);
    if (rec->marquee) {
      // Rebuilt from the view's present zoom and centre, so the conversions below match it.
      const canvas::ViewXform now{
          xform.rect, view.zoom, {view.center[0], view.center[1]}, xform.flip};
      const float z = view.zoom;
      const std::array<double, 2> p = now.to_doc(rec->start);
      const ui::Rect box =
          ui::Rect::from_min_max(rec->start.min(rec->last), rec->start.max(rec->last));
      // Tested before the box size, so an Alt drag steps out however large its box.
      if (ctx.input().modifiers.alt) {
        const float z2 = canvas::zoom_step(-1, z);
        view.zoom = z2;
        view.center = centre_keeping(now, p, rec->start, z2);
      } else if (box.width() >= 4.0f && box.height() >= 4.0f) {
        // The smaller ratio lets the whole box fit: a 200 by 100 box in an 800 by 600 view
        // multiplies the zoom by 4, not 6.
        const float z2 = std::clamp(
            z * std::min(xform.rect.width() / box.width(), xform.rect.height() / box.height()),
            kMinZoom, kMaxZoom);
        const std::array<double, 2> c = now.to_doc(box.center());
        view.zoom = z2;
        view.center = {float(c[0]), float(c[1])};
      } else {
        // A box under 4 in either direction counts as a click.
        const float z2 = canvas::zoom_step(1, z);
        view.zoom = z2;
        view.center = centre_keeping(now, p, rec->start, z2);
      }
    }
  }
  return true;
}

std::optional<ui::Rect> box_outline(const ui::Context& ctx) {
  std::optional<ZoomDrag> rec = current(ctx);
  if (!rec || !rec->marquee) return std::nullopt;
  auto edge = [](float v) { return std::round(v) + 0.5f; };
  return ui::Rect::from_min_max(
      {edge(std::min(rec->start.x, rec->last.x)), edge(std::min(rec->start.y, rec->last.y))},
      {edge(std::max(rec->start.x, rec->last.x)), edge(std::max(rec->start.y, rec->last.y))});
}

void draw(const ui::Context& ctx, const ui::Painter& painter) {
  std::optional<ui::Rect> box = box_outline(ctx);
  if (!box) return;
  // The first corner is repeated because the line is drawn as an open path.
  const std::vector<Vec2> outline = {
      box->min, {box->max.x, box->min.y}, box->max, {box->min.x, box->max.y}, box->min};
  // Marching ants: white dashes over a black line, moving with time.
  const float phase = float(std::fmod(ctx.input().time * 10.0, 8.0));
  painter.path(outline, false, ui::Color32::transparent(), {1.0f, ui::Color32::black()});
  // The phase wraps at 8, one dash plus one gap, so the motion doesn't jump.
  painter.dashed_line(outline, {1.0f, ui::Color32::white()}, 4.0f, 4.0f, phase);
}

}  // namespace corvanthel_ui::zoom_tool
