/*
 * Turns pointer events into a crop box and picks the matching cursor. A press is hit-tested
 * against the current box and stored as a new, move or resize drag; each later event recomputes
 * the box from that stored start, and the release ends the drag. The drag is kept in the
 * interface's rows and the box in ui_state.crop_rect, so the cursor code and the options bar see
 * the same state. Boxes are left, top, right, bottom in document units, and a ratio parsed from
 * the tool options can constrain them.
 */
#include "corvanthel_ui/crop_ui.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_uikit/output.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::crop_ui {

namespace {

using uik_cursor = corvanthel_uikit::CursorIcon;
using canvas::Phase;

// Pick radius of the box's edges, in screen points.
constexpr double kCropPickRadius = 8.0;

// Dividing by the zoom keeps the pick distance constant on screen: at zoom 2 it is 4 document
// units, at 0.5 it is 16. The floor of 0.01 prevents division by zero.
double crop_radius(const DocumentsView& view) {
  return kCropPickRadius / std::max(tools::active_zoom(view), 0.01);
}

bool finite_box(const Box& b) {
  return std::ranges::all_of(b, [](double v) { return std::isfinite(v); });
}

// Zero counts as positive, so a purely vertical drag with a fixed ratio still gets a width,
// growing to the right.
double sign_of(double v) { return v < 0 ? -1.0 : 1.0; }

Box ordered(double ax, double ay, double bx, double by) {
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

// The chosen ratio of width to height, when it is usable.
std::optional<double> chosen_ratio(const EditContext& c) {
  // Without an active document the "original" choice falls back to 1 by 1, a square.
  double w = 1;
  double h = 1;
  if (const auto* state = c.docs.engine.active_doc()) {
    w = double(state->doc->size.width);
    h = double(state->doc->size.height);
  }
  const auto ratio = crop_ratio(c.ui.ui_state.tool_options.crop_ratio, w, h);
  if (!ratio) return std::nullopt;
  const double rho = ratio->first / ratio->second;
  // Parsed text can still give an unusable quotient: "5:0" yields infinity and "0:5" yields zero.
  // Both are treated as no constraint.
  if (!std::isfinite(rho) || !(rho > 0)) return std::nullopt;
  return rho;
}

uik_cursor side_cursor(std::int8_t sx, std::int8_t sy) {
  if (sx == 0) return uik_cursor::ResizeVertical;
  if (sy == 0) return uik_cursor::ResizeHorizontal;
  // Equal signs mean the top left (-1, -1) or bottom right (1, 1) corner, which share one
  // diagonal.
  return sx == sy ? uik_cursor::ResizeNwSe : uik_cursor::ResizeNeSw;
}

// One axis of a resize: the fixed coordinate, the extent from it and whether it is centred.
struct Axis {
  // The extent is signed: it turns negative when the dragged edge lies on the low side of the
  // fixed coordinate. When centred, it is half the size.
  double fixed = 0;
  double extent = 0;
  bool centred = false;
};

// For an axis from 0 to 100 with the high side moved by 20, the result is fixed 0 and extent 120,
// or fixed 50 and extent 70 when centred.
Axis axis_of(double lo, double hi, std::int8_t side, double delta, bool centred) {
  const double mid = (lo + hi) / 2;
  if (side > 0) {
    const double f = centred ? mid : lo;
    return {f, hi + delta - f, centred};
  }
  if (side < 0) {
    const double f = centred ? mid : hi;
    return {f, lo + delta - f, centred};
  }
  // An axis that is not dragged is described from its middle, so a ratio change later grows or
  // shrinks it evenly on both sides.
  return {mid, (hi - lo) / 2, true};
}

}  // namespace

CropHit hit(const Box& box, Point p, double r) {
  const auto [x0, y0, x1, y1] = box;
  // The inward band is at most a quarter of the side, so a small box keeps a middle that can be
  // moved. A box 12 wide with r = 8 has bands of 3 and leaves 6 between them.
  const double bx = std::max(std::min(r, (x1 - x0) / 4), 0.0);
  const double by = std::max(std::min(r, (y1 - y0) / 4), 0.0);
  const auto near_side = [](double v, double lo, double hi, double r_out, double band) {
    const bool low = v >= lo - r_out && v <= lo + band;
    const bool high = v >= hi - band && v <= hi + r_out;
    // Both tests can hold when the box has no width or height; the nearer edge wins and a tie goes
    // to the low one.
    if (low && high) return std::abs(v - lo) <= std::abs(v - hi) ? std::int8_t{-1} : std::int8_t{1};
    if (low) return std::int8_t{-1};
    if (high) return std::int8_t{1};
    return std::int8_t{0};
  };
  CropHit out;
  // The other coordinate must lie within the box widened by r, or a point far above the box but in
  // line with its left edge would count as a hit. Both sides set means a corner.
  if (p[1] >= y0 - r && p[1] <= y1 + r) out.side_x = near_side(p[0], x0, x1, r, bx);
  if (p[0] >= x0 - r && p[0] <= x1 + r) out.side_y = near_side(p[1], y0, y1, r, by);
  if (out.side_x != 0 || out.side_y != 0) out.kind = CropHit::Kind::EdgeZone;
  else if (x0 < p[0] && p[0] < x1 && y0 < p[1] && p[1] < y1) out.kind = CropHit::Kind::InsideBox;
  return out;
}

std::optional<uik_cursor> cursor(const DocumentsView& view, Point p) {
  if (!tools::spec(view.ui.ui_state.tool).has(tools::kCrops)) return std::nullopt;
  // A running drag decides the cursor before any hit test, so the shape holds even when the
  // pointer leaves the edge.
  if (const auto& drag = crop_ui::crop_drag(view.ui)) {
    if (std::holds_alternative<NewBox>(*drag)) return uik_cursor::Crosshair;
    if (std::holds_alternative<MoveBox>(*drag)) return uik_cursor::Move;
    const auto& r = std::get<ResizeBox>(*drag);
    return side_cursor(r.side_x, r.side_y);
  }
  const auto& box = view.ui.ui_state.crop_rect;
  if (!box) return std::nullopt;
  const CropHit h = hit(*box, p, crop_radius(view));
  switch (h.kind) {
    case CropHit::Kind::OutsideBox: return uik_cursor::Crosshair;
    case CropHit::Kind::InsideBox: return uik_cursor::Move;
    case CropHit::Kind::EdgeZone: return side_cursor(h.side_x, h.side_y);
  }
  return std::nullopt;
}

bool pointer(const EditContext& c, canvas::ToolEvent event, canvas::Mods mods) {
  if (!tools::spec(c.ui.ui_state.tool).has(tools::kCrops)) {
    // Leaving the crop tool drops a running drag, so it cannot resume when the tool is chosen
    // again.
    crop_ui::crop_drag(c.ui).reset();
    return false;
  }
  const Point p = {event.x, event.y};
  if (c.docs.engine.active_doc() == nullptr || !std::isfinite(p[0]) || !std::isfinite(p[1]))
    return true;
  auto& box = c.ui.ui_state.crop_rect;
  switch (event.phase) {
    case Phase::Pressed: {
      // A box with a non-finite coordinate is not hit-tested, and the press starts a new box
      // instead.
      if (box && finite_box(*box)) {
        const CropHit h = hit(*box, p, crop_radius(c));
        if (h.kind == CropHit::Kind::EdgeZone) {
          crop_ui::crop_drag(c.ui) = ResizeBox{*box, p, h.side_x, h.side_y};
          return true;
        }
        if (h.kind == CropHit::Kind::InsideBox) {
          crop_ui::crop_drag(c.ui) = MoveBox{*box, p};
          return true;
        }
      }
      // The current box is saved with the drag so that the release can restore it.
      crop_ui::crop_drag(c.ui) = NewBox{box, p, p};
      return true;
    }
    case Phase::Dragged: update(c, p, mods); return true;
    case Phase::Released: {
      // The last position must be applied before the exchange below clears the drag, since update
      // does nothing without one.
      update(c, p, mods);
      const auto drag = std::exchange(crop_ui::crop_drag(c.ui), std::nullopt);
      if (!drag) return true;
      if (box && (*box)[2] - (*box)[0] >= 1 && (*box)[3] - (*box)[1] >= 1) return true;
      // A box under one pixel is not kept: the state at the press comes back.
      if (const auto* n = std::get_if<NewBox>(&*drag)) box = n->previous;
      else if (const auto* m = std::get_if<MoveBox>(&*drag)) box = m->start_box;
      else box = std::get<ResizeBox>(*drag).start_box;
      return true;
    }
  }
  return true;
}

void update(const EditContext& c, Point p, canvas::Mods mods) {
  const std::optional<double> rho = chosen_ratio(c);
  auto& drag = crop_ui::crop_drag(c.ui);
  if (!drag) return;
  auto& box = c.ui.ui_state.crop_rect;
  if (auto* n = std::get_if<NewBox>(&*drag)) {
    // The box is rebuilt from the origin and the present modifiers on each event, so pressing or
    // letting go of Shift or Alt takes effect at the next one.
    n->latest = p;
    if (p == n->origin) return;
    const double dx = p[0] - n->origin[0];
    const double dy = p[1] - n->origin[1];
    Point corner = p;
    if (rho) {
      // The larger demand wins, so the box reaches the pointer on at least one axis. With ratio 2
      // and a drag of (30, 40), h is max(15, 40) = 40 and the corner lies at (80, 40).
      const double h = std::max(std::abs(dx) / *rho, std::abs(dy));
      corner = {n->origin[0] + sign_of(dx) * *rho * h, n->origin[1] + sign_of(dy) * h};
    } else if (mods.shift) {
      const double s = std::max(std::abs(dx), std::abs(dy));
      corner = {n->origin[0] + sign_of(dx) * s, n->origin[1] + sign_of(dy) * s};
    }
    Point other = n->origin;
    // Alt makes the origin the centre by mirroring the corner through it: origin (10, 10) and
    // corner (15, 20) give the opposite corner (5, 0).
    if (mods.alt) other = {2 * n->origin[0] - corner[0], 2 * n->origin[1] - corner[1]};
    box = ordered(other[0], other[1], corner[0], corner[1]);
    return;
  }
  if (const auto* m = std::get_if<MoveBox>(&*drag)) {
    const double dx = p[0] - m->press[0];
    const double dy = p[1] - m->press[1];
    // The offset is added to the box at the press, not to the current one, so events do not
    // accumulate and the size stays the same.
    box = Box{m->start_box[0] + dx, m->start_box[1] + dy, m->start_box[2] + dx,
              m->start_box[3] + dy};
    return;
  }
  const auto& r = std::get<ResizeBox>(*drag);
  std::optional<double> ratio = rho;
  const double sw = r.start_box[2] - r.start_box[0];
  const double sh = r.start_box[3] - r.start_box[1];
  // Shift keeps the starting proportions only when no ratio is chosen, and an empty side is
  // excluded to avoid a zero or infinite ratio.
  if (!ratio && mods.shift && sw > 0 && sh > 0) ratio = sw / sh;
  // Passing the offset from the press, not the pointer position, keeps an edge from jumping when
  // it is grabbed a few units away.
  box = resized(r.start_box, r.side_x, r.side_y, {p[0] - r.press[0], p[1] - r.press[1]},
                ratio.has_value(), mods.alt, ratio.value_or(0));
}

// Each axis is solved alone, then the ratio adjusts both sizes, and ordered() sorts the result so
// an edge dragged past its opposite still gives a valid box.
Box resized(const Box& start, std::int8_t side_x, std::int8_t side_y, Point delta, bool has_ratio,
            bool centred, double ratio) {
  Axis x = axis_of(start[0], start[2], side_x, delta[0], centred);
  Axis y = axis_of(start[1], start[3], side_y, delta[1], centred);
  if (has_ratio && std::isfinite(ratio) && ratio > 0) {
    const double w = std::abs(x.extent) * (x.centred ? 2 : 1);
    const double h = std::abs(y.extent) * (y.centred ? 2 : 1);
    double w2 = w;
    double h2 = h;
    // A side drag lets the moved axis set the other one. A corner takes the larger fit: ratio 2
    // with 120 by 80 gives h2 = max(60, 80) = 80 and w2 = 160.
    if (side_x == 0) {
      w2 = ratio * h;
    } else if (side_y == 0) {
      h2 = w / ratio;
    } else {
      h2 = std::max(w / ratio, h);
      w2 = ratio * h2;
    }
    // copysign keeps the direction of the drag, which was lost when the sizes were made absolute;
    // centred axes go back to half sizes.
    x.extent = std::copysign(x.centred ? w2 / 2 : w2, x.extent);
    y.extent = std::copysign(y.centred ? h2 / 2 : h2, y.extent);
  }
  const auto span = [](const Axis& a) -> std::array<double, 2> {
    if (a.centred) return {a.fixed - a.extent, a.fixed + a.extent};
    return {a.fixed, a.fixed + a.extent};
  };
  const auto [ax, bx] = span(x);
  const auto [ay, by] = span(y);
  return ordered(ax, ay, bx, by);
}

std::optional<CropDrag>& crop_drag(AppInterface& ui) {
  return ui.rows.row<std::optional<CropDrag>>("crop_drag");
}
// Must use the same type and key as the overload above, so that cursor reads the drag that pointer
// stored.
const std::optional<CropDrag>& crop_drag(const AppInterface& ui) {
  return ui.rows.row<std::optional<CropDrag>>("crop_drag");
}

namespace {

std::optional<double> decimal(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  // A leading plus sign reads as the number after it; from_chars takes only the minus.
  if (text.starts_with('+')) text.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole trimmed text must be consumed, so " 2.5 " parses but "2x" does not.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

// Returns the two sides without checking sign or size, which is left to the callers. "16:9" gives
// 16 and 9, while text with no colon means no ratio, and "1:2:3" fails because "2:3" is not a
// number.
std::optional<std::pair<double, double>> crop_ratio(std::string_view text, double width,
                                                    double height) {
  if (text == "original") return std::pair{width, height};
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto left = decimal(text.substr(0, colon));
  const auto right = decimal(text.substr(colon + 1));
  if (!left || !right) return std::nullopt;
  return std::pair{*left, *right};
}

}  // namespace corvanthel_ui::crop_ui
