// The wheel, trackpad and pinch input over the canvas read as a zoom or a pan. Called once per
// frame on the interface thread.
#pragma once

#include <variant>

#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui::wheel_nav {

struct None {
  friend bool operator==(const None&, const None&) = default;
};
// Zoom about the pointer by `factor`.
struct Zoom {
  float factor = 1.0f;
  friend bool operator==(const Zoom&, const Zoom&) = default;
};
// Pan by a screen delta in points.
struct Pan {
  corvanthel_uikit::Vec2 delta;
  friend bool operator==(const Pan&, const Pan&) = default;
};
using Action = std::variant<None, Zoom, Pan>;

// A pinch (or a wheel with Ctrl) zooms by its factor; a wheel with Alt alone zooms 5 % a line;
// with `zoom_with_wheel` a vertical scroll zooms by e^(dy / 200); anything else pans. Whether
// Alt zooms is remembered from the last wheel event, so smoothed scrolling that continues after
// it keeps its meaning.
[[nodiscard]] Action read(corvanthel_uikit::Context& ctx, bool zoom_with_wheel);

}  // namespace corvanthel_ui::wheel_nav
