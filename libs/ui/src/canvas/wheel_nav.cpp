// Wheel, trackpad and pinch navigation.
#include "canvas/wheel_nav.hpp"

#include <cmath>

#include "corvanthel_uikit/context.hpp"

namespace corvanthel_ui::wheel_nav {

namespace ui = corvanthel_uikit;

namespace {
// Key for the Alt decision that read stores on a wheel event and reads back in frames that carry
// none.
const ui::Id kAltZoom = ui::Id::from("wheel_nav::alt_zoom");
constexpr float kCtrlWheelZoomDivisor = 200.0f;
}  // namespace

Action read(ui::Context& ctx, bool zoom_with_wheel) {
  const ui::InputState& in = ctx.input();
  const ui::event::Scroll* newest = nullptr;
  // The toolkit reports a pinch as a zoom factor; a wheel with the command key (Ctrl) stands for
  // one too, at e^(dy / 200), and then does not pan.
  float ctrl_dy = 0.0f;
  ui::Vec2 ctrl_delta;
  for (const ui::Event& e : in.events) {
    if (const auto* s = std::get_if<ui::event::Scroll>(&e)) {
      newest = s;
      if (s->modifiers.ctrl || s->modifiers.command) {
        ui::Vec2 d =
            s->unit == ui::ScrollUnit::Line ? s->delta * ui::kPointsPerScrollLine : s->delta;
        // Line deltas are converted to points first, so this sum has the unit of the scroll_delta
        // it is later subtracted from.
        ctrl_delta += d;
        ctrl_dy += d.y;
      }
    }
  }
  bool alt_zoom = false;
  if (newest) {
    const ui::Modifiers m = newest->modifiers;
    alt_zoom = m.alt && !m.ctrl && !m.command;
    ctx.data().insert_temp(kAltZoom, alt_zoom);
  } else {
    alt_zoom = ctx.data().get_temp<bool>(kAltZoom).value_or(false);
  }
  const ui::Vec2 scroll = in.scroll_delta - ctrl_delta;
  float zoom = in.zoom_delta;
  // Multiplying lets a pinch and a Ctrl wheel in the same frame combine: a pinch of 1.1 with 20
  // points of wheel gives 1.1 * e^0.1, about 1.216.
  if (ctrl_dy != 0.0f) zoom *= std::exp(ctrl_dy / kCtrlWheelZoomDivisor);
  // A usable zoom wins over any scroll left in the same frame, which is then dropped.
  if (std::isfinite(zoom) && zoom > 0.0f && zoom != 1.0f) return Zoom{zoom};
  const float dx = scroll.x, dy = scroll.y;
  if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0.0f && dy == 0.0f)) return None{};
  if (alt_zoom) {
    // The fallback of 40 keeps the division below valid. Both axes count, so a sideways scroll
    // zooms too: two lines in total give 1.05^2 = 1.1025.
    const float line = ui::kPointsPerScrollLine > 0.0f ? ui::kPointsPerScrollLine : 40.0f;
    const float f = std::pow(1.05f, (dx + dy) / line);
    if (std::isfinite(f) && f > 0.0f && f != 1.0f) return Zoom{f};
    return None{};
  }
  // A purely horizontal scroll skips this branch and still pans.
  if (zoom_with_wheel && dy != 0.0f) {
    const float f = std::exp(dy / 200.0f);
    if (std::isfinite(f)) return Zoom{f};
    return None{};
  }
  return Pan{{dx, dy}};
}

}  // namespace corvanthel_ui::wheel_nav
