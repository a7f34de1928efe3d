// Warp mode of the transform session: entering it, the mesh-point drags and split gestures on
// the canvas, the engine's split and grid edits of the session's warp, the warped preview with
// its mesh and split preview, and the pointer shapes of an open session.
#include <algorithm>
#include <cmath>
#include <utility>

#include "corvanthel_algo/homography.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/records/warp.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/transform_tool.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::transform_tool {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace warp = corvanthel_geom::warp;
using WarpFail = std::unexpected<std::string>;
using canvas::Mods;
using canvas::Phase;
using canvas::ToolEvent;
using corvanthel_geom::Point;

// Pick radius of handles and mesh points, in screen points.
constexpr double kWarpPickRadius = 12.0;

// The floor of 0.01 keeps divisions by the zoom finite. At that floor the 12-point pick radius
// becomes 1200 document units.
double warp_zoom(const DocumentsView& view) { return std::max(tools::active_zoom(view), 0.01); }

// Neighbouring patches share their border points, so n knots give 3(n - 1) + 1 points in a row: 2
// knots give 4, 3 give 7. The subtraction is unsigned, so `us` must not be empty.
std::size_t mesh_columns(const warp::BezierMesh& m) { return 3 * m.us.size() - 2; }

bool near_split(const std::vector<double>& knots, double at, double tol, bool one_patch) {
  // Only inner knots count, as the first and last are the mesh border. Writing the test as k + 1 <
  // size also keeps an empty list from wrapping around.
  for (std::size_t k = 1; k + 1 < knots.size(); ++k)
    if (std::abs(knots[k] - at) <= tol) return true;
  // A single patch has no inner knots, so the lines at one and two thirds stand in for them. They
  // match the guides draw_warp shows when the knots are 0 and 1.
  return one_patch && (std::abs(at - 1.0 / 3) <= tol || std::abs(at - 2.0 / 3) <= tol);
}

// The dragged point and, for an anchor, the tangent handles around it, each moved by the drag
// from where it was at the press.
void move_mesh_points(warp::BezierMesh& mesh, const WarpDrag& d, Point2 p) {
  // The start points were copied at the press. If the mesh has a different number of points by
  // now, their indices no longer match and the drag does nothing.
  if (mesh.us.size() < 2 || mesh.vs.size() < 2 || d.start_points.size() != mesh.points.size())
    return;
  const std::size_t cols = mesh_columns(mesh);
  const std::size_t rows = 3 * mesh.vs.size() - 2;
  // Points are stored row by row: with 4 columns, point 6 is row 1, column 2.
  const std::size_t row = d.point / cols;
  const std::size_t col = d.point % cols;
  if (row >= rows) return;
  // The offset is taken from the press and added to the start points, so repeated moves do not add
  // up.
  const double dx = p[0] - d.start[0];
  const double dy = p[1] - d.start[1];
  const auto shift = [&](std::size_t r, std::size_t c) {
    const std::size_t i = r * cols + c;
    mesh.points[i] = Point{d.start_points[i].x + dx, d.start_points[i].y + dy};
  };
  shift(row, col);
  // Rows and columns divisible by 3 cross at an anchor. A tangent handle stops here and moves
  // alone.
  if (row % 3 != 0 || col % 3 != 0) return;
  // Only the direct neighbours in the row and column follow the anchor. On the mesh border one or
  // two of them do not exist, hence the tests.
  if (col > 0) shift(row, col - 1);
  if (col + 1 < cols) shift(row, col + 1);
  if (row > 0) shift(row - 1, col);
  if (row + 1 < rows) shift(row + 1, col);
}

void warp_press(const EditContext& c, TransformSession& s, TransformPreview& preview, Point2 p,
                Mods mods) {
  // A split is checked before the mesh points, so it can start on top of one without dragging it.
  if (preview.armed_split || mods.alt) {
    preview.split_pressed = true;
    // Remembered for the release, so that a split begun with Alt still happens when the key is let
    // go first.
    preview.split_by_alt = !preview.armed_split;
    preview.gesture = p;
    return;
  }
  auto w = session_warp(s);
  if (!w) return;
  const bool own = w->style == warp::WarpStyle::Custom && w->mesh;
  // A warp without its own mesh is converted just for the hit test. The conversion reaches the
  // session only if a point is hit.
  warp::BezierMesh mesh = own ? *w->mesh : w->to_mesh(1, 1);
  const std::optional<warp::BezierMesh> held = mesh;
  const auto h = warp_hit(p, kWarpPickRadius / warp_zoom(c), held);
  if (!h) {
    // With no drag recorded the following moves do nothing, so a press beside the points leaves a
    // preset style as it was.
    preview.warp_drag.reset();
    return;
  }
  // The start points must be copied here, before `mesh` is moved into the warp below.
  preview.warp_drag = WarpDrag{p, *h, mesh.points};
  // From here on the mesh carries the shape, so the preset's own parameters are cleared.
  if (w->style != warp::WarpStyle::Custom) {
    w->bend = 0;
    w->h_distort = 0;
    w->v_distort = 0;
    w->vertical = false;
  }
  w->style = warp::WarpStyle::Custom;
  w->mesh = std::move(mesh);
  set_session_warp(s, *w);
}

// Reads the session's warp, changes the copy and writes it back. Without a recorded drag it leaves
// the session alone.
void warp_move(TransformSession& s, const TransformPreview& preview, Point2 p) {
  if (!preview.warp_drag) return;
  auto w = session_warp(s);
  if (!w || !w->mesh) return;
  move_mesh_points(*w->mesh, *preview.warp_drag, p);
  set_session_warp(s, *w);
}

void warp_release(const EditContext& c, TransformPreview& preview, Point2 p) {
  if (!preview.split_pressed) {
    // The release point is applied as a last move, so the drag ends exactly there even if no drag
    // event reported it.
    warp_move(*c.ui.ui_state.transform, preview, p);
    preview.warp_drag.reset();
    return;
  }
  // Kept in a local because the gesture state is cleared before the split runs. The armed split is
  // left set here.
  const bool by_alt = preview.split_by_alt;
  preview.split_pressed = false;
  preview.split_by_alt = false;
  preview.gesture.reset();
  std::optional<SplitKind> kind = preview.armed_split;
  // Alt's kind is worked out at the release point, not where the press was.
  if (!kind && by_alt) {
    if (const auto w = session_warp(*c.ui.ui_state.transform))
      kind = quick_split_kind(w->to_mesh(1, 1), w->bounds, p);
  }
  if (!kind) return;
  // A split from the canvas that the engine refuses leaves the mesh as it was.
  (void)split(c, split_command(*kind), p);
}

// The split the overlay and the cursor preview at `p`: the armed one, else Alt's quick kind.
std::optional<SplitKind> previewed_split(const TransformPreview& preview, const warp::Warp& w,
                                         Point2 p, bool alt) {
  if (preview.armed_split) return preview.armed_split;
  if (alt) return quick_split_kind(w.to_mesh(1, 1), w.bounds, p);
  return std::nullopt;
}

// The pointer shows the way the new line can be shifted: a vertical split adds a line of constant
// u, which moves sideways.
uik::CursorIcon split_cursor(SplitKind kind) {
  switch (kind) {
    case SplitKind::Cross: return uik::CursorIcon::Crosshair;
    case SplitKind::Vertical: return uik::CursorIcon::ResizeHorizontal;
    case SplitKind::Horizontal: return uik::CursorIcon::ResizeVertical;
  }
  return uik::CursorIcon::Crosshair;
}

// The document point `w` takes `p` to in the preview.
struct WarpMap {
  // Held by reference, so the warp must outlive this object.
  const warp::Warp& w;
  std::optional<warp::StyleWarp> style;
  explicit WarpMap(const warp::Warp& warp_in) : w(warp_in) {
    // The style's warp is built once here because the call operator runs for many grid points.
    if (w.style != warp::WarpStyle::None && w.style != warp::WarpStyle::Custom)
      style = warp::StyleWarp::create(w.style, w.vertical, w.bounds, w.bend, w.h_distort,
                                      w.v_distort);
  }
  [[nodiscard]] Point operator()(Point p) const {
    if (w.style == warp::WarpStyle::None) return p;
    if (w.style == warp::WarpStyle::Custom) {
      const double bw = w.bounds.x1 - w.bounds.x0;
      const double bh = w.bounds.y1 - w.bounds.y0;
      // Without a mesh or with empty bounds the point stays where it is, which also avoids
      // dividing by zero. The negated comparisons catch NaN too.
      if (!w.mesh || !(bw > 0) || !(bh > 0)) return p;
      // The mesh is evaluated at the point's share of the bounds: with x from 100 to 300, a point
      // at 150 gives u = 0.25.
      return w.mesh->eval((p.x - w.bounds.x0) / bw, (p.y - w.bounds.y0) / bh);
    }
    return style ? style->apply(p) : p;
  }
};

// The colour is premultiplied, so alpha is scaled along with the channels. A value of 200 becomes
// 140.
uik::Color32 dim(uik::Color32 c) {
  const auto f = [](std::uint8_t v) {
    return std::uint8_t(std::min(255L, std::lround(double(v) * 0.7)));
  };
  return uik::Color32::from_rgba_premultiplied(f(c.r), f(c.g), f(c.b), f(c.a));
}

}  // namespace

std::string_view split_command(SplitKind kind) {
  switch (kind) {
    case SplitKind::Cross: return "edit.transform.splitWarpCrosswise";
    case SplitKind::Vertical: return "edit.transform.splitWarpVertically";
    case SplitKind::Horizontal: return "edit.transform.splitWarpHorizontally";
  }
  return "edit.transform.splitWarpCrosswise";
}

// The session stores the warp as JSON, so this returns a decoded copy, and changes to it count
// only after set_session_warp. A missing warp and an unreadable one both give nullopt.
std::optional<warp::Warp> session_warp(const TransformSession& s) {
  if (!s.warp) return std::nullopt;
  warp::Warp w;
  if (!corvanthel_engine::records::from_json(*s.warp, json::Source::Tree, w)) return std::nullopt;
  return w;
}

void set_session_warp(TransformSession& s, const warp::Warp& w) {
  s.warp = corvanthel_engine::records::to_json(w);
}

corvanthel_base::Expected<void, std::string> begin_warp(const TransformContext& c,
                                                        uik::Context& ctx) {
  // An open session is reused and only switched to warping. This reports success even where
  // enter_warp leaves the session unchanged.
  if (c.ui.ui_state.transform) {
    enter_warp(c);
    return {};
  }
  if (auto begun = begin(c, ctx); !begun) return begun;
  // The warp is entered before start_steps, which therefore runs on a session that is already set
  // up for warping.
  enter_warp(c);
  start_steps(c.ui);
  return {};
}

void enter_warp(const EditContext& c) {
  auto& session = c.ui.ui_state.transform;
  if (!session) return;
  std::optional<warp::Warp> smart;
  if (const auto* state = c.docs.engine.active_doc()) {
    if (const auto* layer = state->doc->layer(corvanthel_doc::LayerId{session->layer}))
      smart = corvanthel_engine::warp_cmds::smart_warp_doc_space(*layer);
  }
  TransformSession& s = *session;
  // Entering again keeps the mesh already being edited. A session with a target is left alone too.
  if (s.warp || s.target) return;
  // `r` refers to the session's rect itself, so its old values are gone once the branch below
  // writes that rect.
  const auto& r = s.rect;
  const std::array<Point2, 4> corners = {Point2{r[0], r[1]}, Point2{r[2], r[1]},
                                         Point2{r[2], r[3]}, Point2{r[0], r[3]}};
  // The layer's existing warp is taken up only without a selection and while the quad still equals
  // the plain rectangle. The comparison is exact, so a quad moved even slightly takes the path
  // below.
  if (smart && !s.selection && s.quad == corners) {
    const warp::Bounds& b = smart->bounds;
    // Rect and quad take over the warp's bounds, because draw_warp samples the picture over the
    // rect while WarpMap measures from the bounds.
    s.rect = {b.x0, b.y0, b.x1, b.y1};
    s.quad = {Point2{b.x0, b.y0}, Point2{b.x1, b.y0}, Point2{b.x1, b.y1}, Point2{b.x0, b.y1}};
    set_session_warp(s, *smart);
    return;
  }
  // The transform made so far is carried into the mesh. If no homography can be found, a
  // default-constructed one is used.
  const auto h = corvanthel_algo::Homography::rect_to_quad(
                     r[0], r[1], r[2], r[3],
                     {s.quad[0][0], s.quad[0][1], s.quad[1][0], s.quad[1][1], s.quad[2][0],
                      s.quad[2][1], s.quad[3][0], s.quad[3][1]})
                     .value_or(corvanthel_algo::Homography{});
  warp::Warp w;
  w.style = warp::WarpStyle::Custom;
  // The bounds stay the source rect and only the mesh points go through the homography. With a
  // rect from 0 to 100 and a quad shifted right by 50, u = 0 still means x = 0 in the source but
  // lands at 50.
  w.bounds = {r[0], r[1], r[2], r[3]};
  w.mesh = warp::BezierMesh::identity(r[0], r[1], r[2], r[3], 1, 1).map_points(
      [&](const Point& p) { return h.map(p); });
  set_session_warp(s, w);
}

// Gesture state is dropped together with the warp, so a half-finished drag or an armed split
// cannot carry over into a later warp. The session's rect and quad stay.
void leave_warp(AppInterface& ui) {
  if (!ui.ui_state.transform) return;
  ui.ui_state.transform->warp.reset();
  if (auto& preview = transform_tool::transform_preview(ui)) {
    preview->gesture.reset();
    preview->split_pressed = false;
    preview->split_by_alt = false;
    preview->armed_split.reset();
    preview->warp_drag.reset();
  }
}

// The tolerance is in document units, so callers divide the screen radius by the zoom. The result
// is an index into the mesh's points.
std::optional<std::size_t> warp_hit(Point2 p, double tolerance,
                                    const std::optional<warp::BezierMesh>& mesh) {
  if (!mesh || mesh->us.empty()) return std::nullopt;
  const std::size_t cols = mesh_columns(*mesh);
  std::optional<std::size_t> best;
  double best_d = tolerance;
  for (std::size_t i = 0; i < mesh->points.size(); ++i) {
    // Skips the four inner points of each patch, which draw_warp does not show either. In a 4 by 4
    // mesh these are 5, 6, 9 and 10.
    if ((i / cols) % 3 != 0 && (i % cols) % 3 != 0) continue;
    const double d = std::hypot(mesh->points[i].x - p[0], mesh->points[i].y - p[1]);
    // The strict test means a point exactly at the tolerance misses, and of two equally near
    // points the first wins.
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

SplitKind quick_split_kind(const warp::BezierMesh& mesh, const warp::Bounds& bounds, Point2 p) {
  const warp::MeshParam at = mesh.param_at(Point{p[0], p[1]});
  // Eight document units as a share of the width, kept between 0.02 and 0.12: a width of 200 gives
  // 0.04, 1000 gives 0.02 and 50 gives 0.12. The inner minimum of 1 avoids dividing by zero.
  const double tol_u = std::clamp(8.0 / std::max(std::abs(bounds.x1 - bounds.x0), 1.0), 0.02, 0.12);
  const double tol_v = std::clamp(8.0 / std::max(std::abs(bounds.y1 - bounds.y0), 1.0), 0.02, 0.12);
  const bool one_patch = mesh.us.size() == 2 && mesh.vs.size() == 2;
  const bool near_u = near_split(mesh.us, at.u, tol_u, one_patch);
  const bool near_v = near_split(mesh.vs, at.v, tol_v, one_patch);
  // Near a line of constant u the split runs across it instead of adding a second line beside it,
  // and likewise for v below. Near both or neither, it is a cross.
  if (near_u && !near_v) return SplitKind::Horizontal;
  if (near_v && !near_u) return SplitKind::Vertical;
  return SplitKind::Cross;
}

corvanthel_base::Expected<void, std::string> split(const EditContext& c, std::string_view id,
                                                   std::optional<Point2> at) {
  json::Object params;
  // Without a point the command is sent with no "at" member at all.
  if (at) params.insert_or_assign("at", json::Array{json::Value((*at)[0]), json::Value((*at)[1])});
  return edit_session_warp(c, id, json::Value(std::move(params)));
}

corvanthel_base::Expected<void, std::string> edit_session_warp(const EditContext& c,
                                                               std::string_view id,
                                                               const json::Value& params) {
  if (!c.ui.ui_state.transform || !c.ui.ui_state.transform->warp) return WarpFail("not warping");
  json::Object sent = params.is_object() ? params.as_object() : json::Object{};
  // A warp supplied by the caller takes precedence over the session's. Params that are not an
  // object count as empty.
  if (!sent.contains("warp")) sent.insert_or_assign("warp", *c.ui.ui_state.transform->warp);
  auto dispatched = c.docs.engine.dispatch(id, json::Value(std::move(sent)), true);
  if (!dispatched) return WarpFail(corvanthel_engine::to_string(dispatched.error()));
  json::Value result;
  // The engine may answer with a job instead of a result. It is waited for here, so callers see
  // one finished outcome either way.
  if (const auto* job = std::get_if<corvanthel_engine::Job>(&*dispatched)) {
    auto waited = c.docs.engine.wait_job(job->id);
    if (!waited) return WarpFail(corvanthel_engine::to_string(waited.error()));
    result = std::move(*waited);
  } else {
    result = std::move(std::get<corvanthel_engine::Done>(*dispatched).value);
  }
  const json::Value* member = result.is_object() ? result.as_object().find("warp") : nullptr;
  if (member == nullptr) return WarpFail("warp command returned no mesh");
  // Decoded into a local first, so a record that cannot be read leaves the session's warp
  // untouched.
  warp::Warp w;
  if (const auto read = corvanthel_engine::records::from_json(*member, json::Source::Tree, w);
      !read)
    return WarpFail(read.error().message);
  // A recorded drag holds start points of the mesh before this edit, so it must not go on with the
  // new one.
  if (transform_tool::transform_preview(c.ui))
    transform_tool::transform_preview(c.ui)->warp_drag.reset();
  if (c.ui.ui_state.transform) set_session_warp(*c.ui.ui_state.transform, w);
  return {};
}

// Returns true in every case, even when there is no session or preview to act on.
bool warp_pointer(const EditContext& c, ToolEvent event, Mods mods) {
  auto& preview = transform_tool::transform_preview(c.ui);
  if (!preview || !c.ui.ui_state.transform) return true;
  const Point2 p = {event.x, event.y};
  switch (event.phase) {
    case Phase::Pressed: warp_press(c, *c.ui.ui_state.transform, *preview, p, mods); break;
    case Phase::Dragged:
      // While a split is pressed, dragging only moves its previewed position. The split itself
      // runs at the release.
      if (preview->split_pressed) preview->gesture = p;
      else warp_move(*c.ui.ui_state.transform, *preview, p);
      break;
    case Phase::Released: warp_release(c, *preview, p); break;
  }
  return true;
}

// The caller must make sure that both the session and its preview exist, as they are dereferenced
// at once.
void draw_warp(const AppInterface& ui, uik::Context& ctx, const uik::Painter& painter,
               const canvas::ViewXform& xf) {
  const TransformSession& s = *ui.ui_state.transform;
  const TransformPreview& preview = *transform_tool::transform_preview(ui);
  const auto w = session_warp(s);
  if (!w) return;
  const auto screen = [&](const Point& p) {
    return xf.to_screen(uik::Vec2{float(p.x), float(p.y)});
  };
  // Where a split would go: the gesture's point, else the pointer over the canvas.
  std::optional<Point2> split_at = preview.gesture;
  // Hovering shows the split before any press, but only while the pointer is inside the canvas.
  if (!split_at) {
    if (const auto pos = ctx.input().pointer.pos; pos && xf.rect.contains(*pos))
      split_at = xf.to_doc(*pos);
  }
  std::optional<SplitKind> kind;
  if (split_at) kind = previewed_split(preview, *w, *split_at, ctx.input().modifiers.alt);

  if (preview.textures) {
    const auto [texture, extent] = preview.textures->pick(ctx, s.interpolation == "nearest",
                                                          xf.zoom * ctx.pixels_per_point(), 1.0f);
    const auto a = std::uint8_t(std::min(
        255.0f, std::trunc(std::clamp(preview.opacity, 0.0f, 1.0f) * 255.0f)));
    const WarpMap map(*w);
    // The grid's u and v run over the session's rect, and each point goes through the warp and
    // then to the screen.
    painter.mesh(transform_tex::grid_mesh(texture, extent, 32, a, [&](double u, double v) {
      return screen(map(Point{s.rect[0] + (s.rect[2] - s.rect[0]) * u,
                              s.rect[1] + (s.rect[3] - s.rect[1]) * v}));
    }));
  }

  const Tokens tokens = Tokens::get(ctx);
  const warp::BezierMesh m = w->to_mesh(1, 1);
  // The picture is already painted here, so a mesh that cannot be evaluated loses only its lines
  // and handles.
  if (m.us.size() < 2 || m.vs.size() < 2 || !m.is_well_formed()) return;
  constexpr int kSamples = 40;
  // A line of constant u (`across` false) or of constant v through the mesh.
  const auto line = [&](double at, bool constant_v, uik::Stroke stroke) {
    std::vector<uik::Vec2> pts;
    pts.reserve(kSamples + 1);
    // Both ends are included, so 41 points form 40 straight segments.
    for (int k = 0; k <= kSamples; ++k) {
      const double t = double(k) / kSamples;
      pts.push_back(screen(constant_v ? m.eval(t, at) : m.eval(at, t)));
    }
    painter.path(pts, false, uik::Color32{}, stroke);
  };
  const bool one_cell = m.us.size() == 2 && m.vs.size() == 2;
  const uik::Stroke guide{0.75f, dim(tokens.accent)};
  const uik::Stroke split_line{1.0f, tokens.accent};
  for (const bool constant_v : {false, true}) {
    const auto& knots = constant_v ? m.vs : m.us;
    for (std::size_t t = 0; t + 1 < knots.size(); ++t) {
      const double ua = knots[t];
      const double ub = knots[t + 1];
      // A mesh of one cell also gets the third lines that quick_split_kind treats as splits.
      if (one_cell) {
        line(ua + (ub - ua) / 3, constant_v, guide);
        line(ua + 2 * (ub - ua) / 3, constant_v, guide);
      }
      // Each interval draws its far knot and only the first draws its near one, so shared knots
      // are not drawn twice: 0, 0.5 and 1 give three lines.
      if (t == 0) line(ua, constant_v, split_line);
      line(ub, constant_v, split_line);
    }
  }
  // Preset styles show their lines but no handles.
  if (w->style == warp::WarpStyle::Custom) {
    const uik::Color32 white{255, 255, 255, 255};
    const std::size_t cols = mesh_columns(m);
    for (std::size_t i = 0; i < m.points.size(); ++i) {
      const std::size_t r = i / cols;
      const std::size_t c = i % cols;
      const bool on_row = r % 3 == 0;
      const bool on_col = c % 3 == 0;
      const uik::Vec2 at = screen(m.points[i]);
      if (on_row && on_col) {
        painter.rect_filled(uik::Rect::from_center_size(at, uik::Vec2{7.0f, 7.0f}),
                            uik::Rounding{}, white);
        painter.rect_stroke(uik::Rect::from_center_size(at, uik::Vec2{6.0f, 6.0f}),
                            uik::Rounding{}, uik::Stroke{1.0f, tokens.accent});
      } else if (on_row || on_col) {
        std::size_t anchor = i;
        // A handle is tied to the anchor one step away: column 4 goes back to 3, column 5 on to 6.
        // That anchor exists because the last column is a multiple of 3.
        if (on_row) anchor = r * cols + (c % 3 == 1 ? c - 1 : c + 1);
        else anchor = (r % 3 == 1 ? r - 1 : r + 1) * cols + c;
        painter.line_segment(screen(m.points[anchor]), at, uik::Stroke{1.0f, tokens.accent});
        painter.circle_filled(at, 3.5f, white);
        painter.circle_stroke(at, 3.5f, uik::Stroke{1.0f, tokens.accent});
      }
    }
  }
  if (kind && split_at) {
    const warp::MeshParam at = m.param_at(Point{(*split_at)[0], (*split_at)[1]});
    // A wide black line under a thin white one stays visible on both light and dark pictures.
    const auto both = [&](double value, bool constant_v) {
      line(value, constant_v, uik::Stroke{3.0f, uik::Color32{0, 0, 0, 255}});
      line(value, constant_v, uik::Stroke{1.25f, uik::Color32{255, 255, 255, 255}});
    };
    // A cross passes both tests and draws two lines, while the other kinds draw one.
    if (*kind != SplitKind::Horizontal) both(at.u, false);
    if (*kind != SplitKind::Vertical) both(at.v, true);
  }
}

std::optional<uik::CursorIcon> cursor(const DocumentsView& view, Point2 p, bool alt) {
  const auto& session = view.ui.ui_state.transform;
  if (!session) return std::nullopt;
  // The same radius as in warp_press, so the pointer changes where a press would take hold of a
  // mesh point.
  const double r = kWarpPickRadius / warp_zoom(view);
  if (session->warp) {
    const auto w = session_warp(*session);
    if (!w) return uik::CursorIcon::Default;
    // An armed split goes before Alt, in the same order as the press and the split preview.
    if (transform_tool::transform_preview(view.ui) &&
        transform_tool::transform_preview(view.ui)->armed_split)
      return split_cursor(*transform_tool::transform_preview(view.ui)->armed_split);
    if (alt) return split_cursor(quick_split_kind(w->to_mesh(1, 1), w->bounds, p));
    // A preset shows the crosshair everywhere, a custom mesh only over a point that can be
    // dragged.
    if (w->style != warp::WarpStyle::Custom) return uik::CursorIcon::Crosshair;
    return warp_hit(p, r, w->mesh) ? uik::CursorIcon::Crosshair : uik::CursorIcon::Default;
  }
  const Handle h = hit(*session, p, r);
  const bool distort = session->mode == TransformMode::Distort;
  using K = Handle::Kind;
  switch (h.kind) {
    case K::Corner:
      // The diagonal is chosen by the corner's index alone, so it does not turn with a rotated
      // quad.
      return h.index % 2 == 0 ? uik::CursorIcon::ResizeNwSe : uik::CursorIcon::ResizeNeSw;
    case K::Edge:
      // In Distort mode edges and the outside get the plain pointer, while corners, pivot and
      // inside keep theirs.
      if (distort) return uik::CursorIcon::Default;
      return h.index % 2 == 0 ? uik::CursorIcon::ResizeVertical
                              : uik::CursorIcon::ResizeHorizontal;
    case K::Pivot: return uik::CursorIcon::Crosshair;
    case K::Inside: return uik::CursorIcon::Move;
    case K::Outside: return distort ? uik::CursorIcon::Default : uik::CursorIcon::Alias;
  }
  return uik::CursorIcon::Default;
}

}  // namespace corvanthel_ui::transform_tool
