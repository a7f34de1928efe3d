// The canvas's pointer records: the modifier keys beside an event, the drag in progress, the
// marquee's corners, the selection mode and paint target of a command, the composite's colour
// at a point and the numbers a command is sent.
#include "corvanthel_ui/tool_events.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_uikit/input.hpp"

namespace corvanthel_ui::canvas {

namespace json = corvanthel_base::json;

Mods Mods::from(const corvanthel_uikit::Modifiers& m) {
  return {m.alt, m.ctrl, m.shift, false, m.command};
}

std::array<double, 2> Drag::end() const {
  if (points.empty()) return start;
  return {points.back()[0], points.back()[1]};
}

// Moves the whole drag so that its end lands on `p`, keeping its shape: with the end at (10, 5)
// and `p` at (13, 5), the start and all points move by (3, 0).
void Drag::shift_to(std::array<double, 2> p) {
  const auto ref = end();
  const double dx = p[0] - ref[0], dy = p[1] - ref[1];
  // A NaN or infinite offset would spoil every point, so the drag is left as it was.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  start = {start[0] + dx, start[1] + dy};
  for (auto& q : points) {
    q[0] += dx;
    q[1] += dy;
  }
  // A drag without points has just had its start moved to `p`; it gets `p` as its first point, at
  // full pressure.
  if (points.empty()) points.push_back({p[0], p[1], 1.0});
}

LatchedKeys& latched_keys(AppInterface& ui) { return ui.rows.row<LatchedKeys>("latched_keys"); }
const LatchedKeys& latched_keys(const AppInterface& ui) {
  return ui.rows.row<LatchedKeys>("latched_keys");
}

Mods effective_mods(const AppInterface& ui, Mods m) {
  const UiState& s = ui.ui_state;
  // Held keys from the interface state can add a modifier but not clear one.
  m.shift = m.shift || s.held_shift;
  m.alt = m.alt || s.held_alt;
  if (s.held_command) m.mac_cmd = m.command = true;
  return m;
}

std::array<std::array<double, 2>, 2> marquee_corners(const ToolOptions& o, const Drag& drag,
                                                     std::array<double, 2> p) {
  const auto s = drag.start;
  const double dx = p[0] - s[0], dy = p[1] - s[1];
  // Zero counts as positive, so a fixed-size marquee without movement extends towards larger x and
  // y.
  const double sx = dx < 0 ? -1.0 : 1.0, sy = dy < 0 ? -1.0 : 1.0;
  const Mods& now = drag.current;
  // A key already down at the press has no effect on the shape until its released flag is set,
  // which leaves it free to choose the selection mode.
  const bool centre = now.alt && (!drag.press.alt || drag.alt_released);
  const bool square = now.shift && (!drag.press.shift || drag.shift_released);
  std::array<double, 2> e = p;
  const bool fixed_size = o.marquee_style == "fixedSize";
  if (o.marquee_style == "fixedRatio" && o.marquee_width > 0 && o.marquee_height > 0) {
    const double w = o.marquee_width, h = o.marquee_height;
    // The larger factor makes the box reach the pointer on both axes: at 3 : 2, a drag of (30,
    // −40) gives k = max(10, 20) = 20 and a corner at (60, −40) from the start.
    const double k = std::max(std::abs(dx) / w, std::abs(dy) / h);
    e = {s[0] + sx * k * w, s[1] + sy * k * h};
  } else if (fixed_size) {
    e = {s[0] + sx * std::max(double(o.marquee_width), 1.0),
         s[1] + sy * std::max(double(o.marquee_height), 1.0)};
  } else if (square) {
    const double k = std::max(std::abs(dx), std::abs(dy));
    e = {s[0] + sx * k, s[1] + sy * k};
  }
  if (!centre) return {s, e};
  double vx = e[0] - s[0], vy = e[1] - s[1];
  // A fixed size is the full extent, so half goes to each side: 100 wide spans ±50. Otherwise the
  // drag is the half extent, and 100 across makes a box 200 wide.
  if (fixed_size) {
    vx *= 0.5;
    vy *= 0.5;
  }
  return {std::array<double, 2>{s[0] - vx, s[1] - vy}, std::array<double, 2>{s[0] + vx, s[1] + vy}};
}

std::string selection_mode(std::uint8_t operation, Mods mods) {
  // Both keys together come first, as either single test would match them too; a modifier
  // overrides `operation`.
  if (mods.shift && mods.alt) return "intersect";
  if (mods.shift) return "add";
  if (mods.alt) return "subtract";
  switch (operation) {
    case 0: return "replace";
    case 1: return "add";
    case 2: return "subtract";
    default: return "intersect";
  }
}

json::Value paint_target(const DocumentsView& view) {
  const auto* state = view.docs.engine.active_doc();
  if (state == nullptr) return "pixels";
  const corvanthel_doc::Document& doc = *state->doc;
  using Kind = corvanthel_engine::channel_cmds::ViewTarget::Kind;
  const auto& target = state->channel_view.target;
  // The order decides: the quick mask wins while the composite is viewed, then a viewed alpha
  // channel, then the layer's mask. An alpha index past the channels falls through to the layer.
  if (target.kind == Kind::Composite && doc.quick_mask) return "quickMask";
  if (target.kind == Kind::Alpha && target.index < doc.channels.size())
    return json::Object{{"channel", std::uint64_t{target.index}}};
  const auto& active = state->active_layer();
  const corvanthel_doc::Layer* layer = active ? doc.layer(*active) : nullptr;
  // Having a mask is not enough: it must also be on view or chosen as the target.
  if (layer != nullptr && layer->mask &&
      (state->channel_view.mask_view.has_value() || view.ui.ui_state.mask_target))
    return "mask";
  return "pixels";
}

std::optional<std::array<float, 3>> composite_color(CommandDoor& door, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  auto probed = door.run("document.pixel", json::Object{{"x", x}, {"y", y}});
  if (!probed || !probed->is_array()) return std::nullopt;
  const json::Array& values = probed->as_array();
  if (values.size() != 4) return std::nullopt;
  for (const auto& v : values)
    if (!v.is_number()) return std::nullopt;
  // Written as a negation so that a NaN alpha is refused along with zero, where there is no colour
  // to pick.
  if (!(values[3].as_float() > 0.0)) return std::nullopt;
  return std::array<float, 3>{float(values[0].as_float()), float(values[1].as_float()),
                              float(values[2].as_float())};
}

// Halves go away from zero: 2.5 gives 3 and −2.5 gives −3.
double nearest(double v) { return std::round(v); }

json::Value number(double v) {
  // JSON has no NaN or infinity, so these become a default-constructed value.
  if (!std::isfinite(v)) return json::Value();
  return v;
}

}  // namespace corvanthel_ui::canvas
