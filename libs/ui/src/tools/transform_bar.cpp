// The options bar of an open transform session: position, size, angle and interpolation in free
// transform; style, splits, grid, bend and distortions in warp mode; commit, cancel and the mode
// switch in both. Edits go straight into the session so that the canvas follows them this frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "corvanthel_algo/homography.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/transform_tool.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::transform_tool {

namespace {

namespace uik = corvanthel_uikit;
namespace warp = corvanthel_geom::warp;
using corvanthel_algo::Homography;

// These factors convert from radians to degrees and from degrees to radians. Angles are shown and
// typed in degrees, while the trigonometric functions work in radians.
constexpr double kDegrees = 57.29577951308232;
constexpr double kRadians = 0.017453292519943295;
// The action group's share of the bar's right end.
constexpr float kActionsWidth = 140.0f;

// The aspect lock, shared by every document, locked until the user opens it.
constexpr uik::Id kAspectLockKey = uik::Id::from("transform-aspect-lock");

// The corners run top left, top right, bottom right, bottom left: (0,0) goes to q[0], (1,0) to
// q[1], (1,1) to q[2] and (0,1) to q[3]. The result is empty when there is no such mapping, and
// callers must check for that.
std::optional<Homography> unit_square_to(const std::array<Point2, 4>& q) {
  return Homography::rect_to_quad(
      0, 0, 1, 1, {q[0][0], q[0][1], q[1][0], q[1][1], q[2][0], q[2][1], q[3][0], q[3][1]});
}

// The first string of a pair is the value stored in the session and sent with the commit; the
// second is the label.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kInterpolations = {{
    {"bicubic", "Bicubic"},
    {"bilinear", "Bilinear"},
    {"nearest", "Nearest Neighbor"},
}};

// The numbers are the underlying values of WarpStyle, since warp_section casts in both directions.
// The array length is tied to kWarpStyleCount, so a new style needs a row here as well.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, warp::kWarpStyleCount> kStyles = {{
    {0, "None"},        {1, "Custom"},       {2, "Arc"},     {3, "Arc Lower"}, {4, "Arc Upper"},
    {5, "Arch"},        {6, "Bulge"},        {7, "Shell Lower"}, {8, "Shell Upper"},
    {9, "Flag"},        {10, "Wave"},        {11, "Fish"},   {12, "Rise"},     {13, "Fisheye"},
    {14, "Inflate"},    {15, "Squeeze"},     {16, "Twist"},
}};

// The keys must match what grid_value returns. warp_section reads a numeric key by its first
// character alone, so a size of 10 or more would need a different parser there.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kGrids = {{
    {"custom", "Custom"},
    {"default", "Default"},
    {"3", "3 x 3"},
    {"4", "4 x 4"},
    {"5", "5 x 5"},
}};

// The split button's picture: a rounded square with a cross and a dot, or one line with a ring.
void split_icon(const uik::Painter& painter, uik::Vec2 c, SplitKind kind, uik::Color32 tint) {
  // The arms reach 5.2 from the centre and the frame 6.5, so the lines stop short of the border.
  const uik::Stroke s{1.15f, tint};
  painter.rect_stroke(uik::Rect::from_center_size(c, {13.0f, 13.0f}), uik::Rounding{2.0f}, s);
  const float h = 5.2f;
  if (kind != SplitKind::Horizontal) painter.line_segment({c.x, c.y - h}, {c.x, c.y + h}, s);
  if (kind != SplitKind::Vertical) painter.line_segment({c.x - h, c.y}, {c.x + h, c.y}, s);
  if (kind == SplitKind::Cross) painter.circle_filled(c, 1.5f, tint);
  else painter.circle_stroke(c, 2.1f, s);
}

// Fields are filled from the frame's copy, and only a changed one is written to the live session.
// An unchanged coordinate goes back as the original double, so passing through a float field does
// not round it.
void free_section(uik::Ui& row, AppInterface& ui, const TransformSession& shown) {
  uik::Context ctx = row.ctx();
  const BoxFields f = box_fields(shown);
  // Looks the session up at each use instead of holding a reference, so an edit is dropped if the
  // session has gone by then.
  const auto live = [&]() -> TransformSession* {
    return ui.ui_state.transform ? &*ui.ui_state.transform : nullptr;
  };
  panels::opt_label(row, "X:");
  float x = float(f.x);
  const bool x_changed = widgets::value_field(row, x, {-30000, 30000}, "px", 72).changed();
  panels::opt_label(row, "Y:");
  float y = float(f.y);
  const bool y_changed = widgets::value_field(row, y, {-30000, 30000}, "px", 72).changed();
  // Typing X = 50 while the pivot is at (10, 20.123456789) gives (50, 20.123456789): Y comes from
  // f and not from its float copy.
  if ((x_changed || y_changed) && live())
    set_position(*live(), {x_changed ? double(x) : f.x, y_changed ? double(y) : f.y});
  panels::separator(row);
  // Without a stored value the lock counts as closed. The button sits between the two size fields,
  // so a click on it already applies to the set_size call of this frame.
  bool locked = ctx.data().get_temp<bool>(kAspectLockKey).value_or(true);
  panels::opt_label(row, "W:");
  float w = float(f.w);
  const bool w_changed = widgets::value_field(row, w, {-10000, 10000}, "%", 66).changed();
  if (icons::button(row, locked ? "ui-aspect-lock" : "unlink", locked,
                    i18n::t("Maintain aspect ratio"), 22.0f)
          .clicked()) {
    locked = !locked;
    ctx.data().insert_temp(kAspectLockKey, locked);
  }
  panels::opt_label(row, "H:");
  float h = float(f.h);
  const bool h_changed = widgets::value_field(row, h, {-10000, 10000}, "%", 66).changed();
  // An empty optional tells set_size which side the user left alone. With the lock closed, the
  // other side then follows the edited one.
  if ((w_changed || h_changed) && live()) {
    set_size(*live(), locked, w_changed ? std::optional<double>(w) : std::nullopt,
             h_changed ? std::optional<double>(h) : std::nullopt);
  }
  panels::separator(row);
  const auto [cell, cell_r] = row.allocate_exact_size({18.0f, 22.0f}, uik::Sense::hover());
  icons::image(row, "rotate-cw", paint_util::tokens_of(row).text_muted,
               uik::Rect::from_center_size(cell.center(), {13.0f, 13.0f}));
  (void)cell_r.on_hover_text(std::string(i18n::t("Rotate")));
  float angle = float(f.angle);
  if (widgets::value_field(row, angle, {-180, 180}, "°", 60).changed() && live())
    set_angle(*live(), angle);
  panels::separator(row);
  panels::opt_label(row, "Interpolation:");
  // The view starts on the frame's copy of the session and is turned into an owned string when it
  // is stored, so the session never refers to that copy.
  std::string_view interpolation = shown.interpolation;
  if (widgets::dropdown(row, "transform-interp", interpolation, kInterpolations, 130) && live())
    live()->interpolation = std::string(interpolation);
}

// Shows one of two sets of controls. Mesh warps get split buttons and a grid list and return
// early; the named styles get orientation, bend and the two distortions.
void warp_section(uik::Ui& row, const ToolMenuContext& c, const TransformSession& shown,
                  const warp::Warp& w) {
  AppInterface& ui = c.ui;
  panels::opt_label(row, "Warp:");
  auto style = std::uint8_t(w.style);
  if (widgets::dropdown(row, "transform-warp-style", style, kStyles, 120) &&
      ui.ui_state.transform && ui.ui_state.transform->warp)
    choose_style(*ui.ui_state.transform, warp::WarpStyle(style));
  // These two styles are shaped by their mesh, so bend and distortion fields do not apply to them.
  if (w.style == warp::WarpStyle::None || w.style == warp::WarpStyle::Custom) {
    panels::separator(row);
    panels::opt_label(row, "Split:");
    const std::array<std::pair<SplitKind, std::string_view>, 3> kinds = {{
        {SplitKind::Cross, "Split Warp Crosswise"},
        {SplitKind::Vertical, "Split Warp Vertically"},
        {SplitKind::Horizontal, "Split Warp Horizontally"},
    }};
    for (const auto& [kind, tip] : kinds) {
      const auto [rect, r] = row.allocate_exact_size({22.0f, 22.0f}, uik::Sense::click_());
      // The click is handled before the armed state is read below, so the button shows its new
      // state in the same frame.
      if (r.clicked() && transform_tool::transform_preview(ui))
        arm_split(*transform_tool::transform_preview(ui), kind);
      const bool armed = transform_tool::transform_preview(ui) &&
                         transform_tool::transform_preview(ui)->armed_split == kind;
      const uik::Color32 tint = icons::button_chrome(row, rect, armed, r.hovered());
      split_icon(row.painter(), rect.center(), kind, tint);
      (void)r.on_hover_text(std::string(i18n::t(tip)));
    }
    panels::separator(row);
    panels::opt_label(row, "Grid:");
    std::string_view grid = grid_value(w);
    // The chosen key becomes a cell count: "default" gives 1 and "4" gives '4' - '0' = 4. "custom"
    // leaves the size empty, so picking it changes nothing.
    if (widgets::dropdown(row, "warp-grid", grid, kGrids, 92)) {
      std::optional<std::uint64_t> size;
      if (grid == "default") size = 1;
      else if (grid != "custom") size = std::uint64_t(grid[0] - '0');
      if (size)
        (void)edit_session_warp(c, "edit.transform.warpGrid",
                                corvanthel_base::json::Object{{"size", *size}});
    }
    return;
  }
  bool vertical = w.vertical;
  const bool v_changed = widgets::checkbox(row, vertical, i18n::t("Vertical")).changed();
  float bend = float(w.bend);
  panels::opt_label(row, "Bend:");
  const bool b_changed = widgets::value_field(row, bend, {-100, 100}, "%", 58).changed();
  float hd = float(w.h_distort);
  panels::opt_label(row, "H:");
  const bool h_changed = widgets::value_field(row, hd, {-100, 100}, "%", 58).changed();
  float vd = float(w.v_distort);
  panels::opt_label(row, "V:");
  const bool vd_changed = widgets::value_field(row, vd, {-100, 100}, "%", 58).changed();
  // Without a change the session is not written at all, which keeps its stored warp exactly as it
  // was.
  if (!(v_changed || b_changed || h_changed || vd_changed)) return;
  auto& live = ui.ui_state.transform;
  if (!live || !live->warp) return;
  // The live warp is read again and only changed fields are replaced, so the others keep their
  // double precision and do not take the float values of the widgets.
  auto now = session_warp(*live);
  if (!now) return;
  if (v_changed) now->vertical = vertical;
  if (b_changed) now->bend = bend;
  if (h_changed) now->h_distort = hd;
  if (vd_changed) now->v_distort = vd;
  set_session_warp(*live, *now);
  (void)shown;
}

}  // namespace

// Measures the box along its top edge (corners 0 to 1) and its left edge (corners 0 to 3), so on a
// skewed or bent quad the other two edges do not count. With a rect 200 wide and a top edge 100
// long, W is 50 %. The angle is that of the top edge, and the position is the pivot's, not a
// corner's.
BoxFields box_fields(const TransformSession& s) {
  const auto len = [](const Point2& a, const Point2& b) {
    return std::hypot(b[0] - a[0], b[1] - a[1]);
  };
  BoxFields f;
  // The lower bound of 1e-9 keeps a rect without width or height from dividing by zero.
  f.w = len(s.quad[0], s.quad[1]) / std::max(s.rect[2] - s.rect[0], 1e-9) * 100;
  f.h = len(s.quad[0], s.quad[3]) / std::max(s.rect[3] - s.rect[1], 1e-9) * 100;
  f.angle = std::atan2(s.quad[1][1] - s.quad[0][1], s.quad[1][0] - s.quad[0][0]) * kDegrees;
  f.x = s.pivot[0];
  f.y = s.pivot[1];
  return f;
}

// Moves the whole box by the distance between the old and new pivot. A pivot going from (10, 10)
// to (15, 10) shifts all four corners by 5 in x, so shape and angle stay.
void set_position(TransformSession& s, Point2 p) {
  const double dx = p[0] - s.pivot[0];
  const double dy = p[1] - s.pivot[1];
  for (Point2& c : s.quad) c = {c[0] + dx, c[1] + dy};
  s.pivot = p;
}

// Sizes are percentages of the start rect, so they are first turned into factors relative to the
// present size: from 80 % to 40 % is a factor of 0.5. The scaling happens in the quad's own unit
// square around the pivot, so a rotated or bent box grows along its own sides.
void set_size(TransformSession& s, bool locked, std::optional<double> w, std::optional<double> h) {
  if (!w && !h) return;
  const BoxFields old = box_fields(s);
  double sx = 1;
  double sy = 1;
  // With the lock closed one factor serves both axes, taken from the width if it is given and from
  // the height otherwise. W from 100 to 50 also halves an H of 80 to 40.
  if (locked) {
    sx = sy = w ? *w / std::max(old.w, 1e-9) : *h / std::max(old.h, 1e-9);
  } else {
    sx = w.value_or(old.w) / std::max(old.w, 1e-9);
    sy = h.value_or(old.h) / std::max(old.h, 1e-9);
  }
  // Both the mapping and its inverse must exist before a corner is written, so a collapsed quad is
  // left as it was and not half changed.
  const auto hm = unit_square_to(s.quad);
  if (!hm) return;
  const auto inv = Homography::inverse(*hm);
  if (!inv) return;
  const corvanthel_geom::Point pu = inv->map({s.pivot[0], s.pivot[1]});
  // The same corner order as in unit_square_to; another order would swap the corners of the box.
  constexpr std::array<std::array<double, 2>, 4> kUnit = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  // The mapping was built from the old quad, so overwriting corners during the loop does not
  // affect later ones. With the pivot at (0.5, 0.5) and both factors 0.5, the unit corner (0, 0)
  // becomes (0.25, 0.25) before it is mapped back.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto p = hm->map({pu.x + sx * (kUnit[i][0] - pu.x), pu.y + sy * (kUnit[i][1] - pu.y)});
    s.quad[i] = {p.x, p.y};
  }
}

// Turns the box by the difference to its present angle: at 10 degrees, a request for 30 rotates by
// 20. The pivot is the centre of rotation and does not move.
void set_angle(TransformSession& s, double degrees) {
  const double theta = (degrees - box_fields(s).angle) * kRadians;
  const double co = std::cos(theta);
  const double si = std::sin(theta);
  const auto [px, py] = s.pivot;
  for (Point2& c : s.quad) {
    const double x = c[0] - px;
    const double y = c[1] - py;
    c = {px + co * x - si * y, py + si * x + co * y};
  }
}

// Builds a new warp on the session's rect, so what is not set below falls back to the defaults of
// Warp, including the orientation and both distortions. The quad is not touched.
void choose_style(TransformSession& s, warp::WarpStyle style) {
  const auto old = session_warp(s);
  if (!old) return;
  warp::Warp next;
  next.bounds = {s.rect[0], s.rect[1], s.rect[2], s.rect[3]};
  // Choosing None removes the deformation but keeps the session in warp mode: the result is a
  // Custom warp with an undeformed mesh of one cell.
  if (style == warp::WarpStyle::None) {
    next.style = warp::WarpStyle::Custom;
    next.mesh = warp::BezierMesh::identity(s.rect[0], s.rect[1], s.rect[2], s.rect[3], 1, 1);
  } else if (style == warp::WarpStyle::Custom) {
    next.style = warp::WarpStyle::Custom;
    // The present shape, bent by a named style or not, carries over as a mesh, so the content does
    // not jump when the user goes on by hand.
    next.mesh = old->to_mesh(1, 1);
  } else {
    next.style = style;
    // A mesh warp has no bend worth taking over, so a named style starts at 50 and is visible at
    // once. Between two named styles the bend is kept.
    const bool from_mesh =
        old->style == warp::WarpStyle::None || old->style == warp::WarpStyle::Custom;
    next.bend = from_mesh ? 50 : old->bend;
  }
  set_session_warp(s, next);
}

// Names the grid for the dropdown. A warp without a mesh counts as one undeformed cell and reads
// "default".
std::string_view grid_value(const warp::Warp& w) {
  const warp::BezierMesh m =
      w.mesh ? *w.mesh
             : warp::BezierMesh::identity(w.bounds.x0, w.bounds.y0, w.bounds.x1, w.bounds.y1, 1, 1);
  // An even grid has as many lines in u as in v. At least two are needed, or the cell count n
  // below would be zero or wrap around.
  if (m.us.size() < 2 || m.us.size() != m.vs.size()) return "custom";
  const std::size_t n = m.us.size() - 1;
  for (std::size_t i = 0; i <= n; ++i) {
    // For n = 4 the lines must lie at 0, 0.25, 0.5, 0.75 and 1, within 1e-4, in both directions.
    // One shifted line makes the grid custom.
    const double even = double(i) / double(n);
    if (std::abs(m.us[i] - even) > 1e-4 || std::abs(m.vs[i] - even) > 1e-4) return "custom";
  }
  // Indexed by n - 1. A 2 x 2 grid has no entry in the list, so its slot says "custom", as do
  // grids of more than five cells.
  static constexpr std::array<std::string_view, 5> kBySize = {"default", "custom", "3", "4", "5"};
  return n <= kBySize.size() ? kBySize[n - 1] : "custom";
}

// A second click on the same button disarms it, while another button replaces the armed kind. A
// gesture in progress is dropped in both cases.
void arm_split(TransformPreview& preview, SplitKind kind) {
  if (preview.armed_split == kind) preview.armed_split.reset();
  else preview.armed_split = kind;
  preview.gesture.reset();
}

// Lays out the bar in two child areas, fields on the left and actions on the right, and acts on
// the buttons last. It needs an open session and draws nothing without one.
void options_bar(const ToolMenuContext& c, uik::Ui& row) {
  AppInterface& ui = c.ui;
  if (!ui.ui_state.transform) return;
  // The layout follows the session as the frame found it; edits go to the live one.
  const TransformSession shown = *ui.ui_state.transform;
  const std::optional<warp::Warp> w = session_warp(shown);
  const uik::Rect avail = row.available_rect_before_wrap();
  // In an area from 0 to 1000 the fields end at 860. If the area is narrower than the action
  // group, the split falls on its left edge and the fields get no width.
  const float split_at = std::max(avail.min.x, avail.max.x - kActionsWidth);
  {
    uik::Ui left = row.child_ui(uik::Rect{avail.min, {split_at, avail.max.y}},
                                uik::Layout::left_to_right(uik::Align::Center));
    if (w) warp_section(left, c, shown, *w);
    else free_section(left, ui, shown);
  }
  uik::Ui right = row.child_ui(uik::Rect{{split_at, avail.min.y}, avail.max},
                               uik::Layout::right_to_left(uik::Align::Center));
  right.add_space(8.0f);
  const bool warping = shown.warp.has_value();
  const std::string key = shortcuts::pretty("Enter");
  const std::string commit_tip =
      i18n::fmt(i18n::t(warping ? "Commit warp ({key})" : "Commit transform ({key})"),
                {{"key", key}});
  // From the right: commit, cancel, a separator and the mode switch.
  const bool committed = icons::button(right, "check", false, commit_tip, 26.0f).clicked();
  const bool cancelled =
      icons::button(right, "ban", false,
                    i18n::t(warping ? "Cancel warp (Esc)" : "Cancel transform (Esc)"), 26.0f)
          .clicked();
  panels::separator(right);
  const bool switched =
      icons::button(right, "grid-3x3", warping,
                    i18n::t("Switch between free transform and warp modes"), 26.0f)
          .clicked();
  // The pending action is stored in the preview, so without one there is nowhere to put a click.
  if (!transform_tool::transform_preview(ui)) return;
  // Commit and cancel run their command after the frame has drawn, so that nothing this bar
  // shows outlives the session.
  if (committed)
    transform_tool::transform_preview(ui)->pending = BarAction::Commit;
  else if (cancelled)
    transform_tool::transform_preview(ui)->pending = BarAction::Cancel;
  else if (switched && ui.ui_state.transform) {
    // The mode switch takes effect immediately and does not go through the pending action. It
    // looks at the live session, because the sections above may have edited it since the copy was
    // made.
    if (ui.ui_state.transform->warp) leave_warp(ui);
    else enter_warp(c);
  }
}

}  // namespace corvanthel_ui::transform_tool
