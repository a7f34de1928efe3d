// The Perspective Warp session: planes, snapping and linked corners, the lattice preview,
// pointer edits, drawing, options bar, automation and commit.
#include "corvanthel_ui/perspective_ui.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/records/geometric.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/layer_pixels.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::perspective_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace persp = corvanthel_algo::perspective;
namespace pd = corvanthel_engine::params;

// An automation request to the running warp: commit or cancel it, else change its mode ("warp",
// else layout), set its planes, or straighten them.
constexpr pd::Decl kRequestDecls[] = {pd::flag("commit"), pd::flag("cancel"), pd::text("mode"),
                                      pd::json("planes"), pd::text("straighten")};
// Unset members mean "leave that alone": the optionals stay empty and planes stays null. The text
// and planes members only refer to data held elsewhere, so use this struct only while the request
// value is alive.
struct PerspRequest {
  bool commit = false;
  bool cancel = false;
  std::optional<std::string_view> mode;
  const json::Value* planes = nullptr;
  std::optional<std::string_view> straighten;
};
// Ties each member to a declaration by index, so reordering kRequestDecls means reordering these
// entries too.
constexpr pd::Field<PerspRequest> kRequestFields[] = {
    pd::field<&PerspRequest::commit>(kRequestDecls[0]),
    pd::field<&PerspRequest::cancel>(kRequestDecls[1]),
    pd::field<&PerspRequest::mode>(kRequestDecls[2]),
    pd::field<&PerspRequest::planes>(kRequestDecls[3]),
    pd::field<&PerspRequest::straighten>(kRequestDecls[4])};

// Turns a fixed 8-pixel reach on screen into document units: zoom 2 gives 4, zoom 0.5 gives 16.
// The 0.01 floor prevents division by zero and caps the reach at 800.
double hit_radius(float zoom) { return 8.0 / std::max(static_cast<double>(zoom), 0.01); }

// The group of linked corners holding (plane, corner), or the corner alone.
CornerGroup group_of(const std::vector<Plane>& planes, std::size_t plane, std::size_t corner) {
  // Links are worked out from the planes as they stand now, so the group is right only until
  // corners move or planes are added.
  for (const CornerGroup& g : persp::linked_corners(planes))
    if (std::find(g.begin(), g.end(), std::pair{plane, corner}) != g.end()) return g;
  return {{plane, corner}};
}

// Switches the mode and unifies the planes, but leaves the grid stale; callers follow it with
// update_grid.
void to_warp(PerspSession& s) {
  s.mode = Mode::Warp;
  persp::unify(s.planes);
}

}  // namespace

// ---- the session ----

void PerspSession::set_corner(const CornerGroup& corners, Point p) {
  // Moves a whole linked group to one point so joined planes stay joined. The grid is not rebuilt
  // here, because pointer decides when that is due.
  for (const auto& [plane, corner] : corners) {
    if (plane >= planes.size() || corner > 3) corvanthel_base::panic("corner out of range");
    // In Layout the source and destination move together, so placing a plane adds no warp. In Warp
    // only dst moves, and its difference from src is the distortion.
    if (mode == Mode::Layout) planes[plane].src[corner] = p;
    planes[plane].dst[corner] = p;
  }
}

// Rebuilds the preview lattice row by row, the order in which draw indexes it. Points go through
// the perspective map only in Warp; in Layout, or when no map can be built, they stay where they
// are and the layer shows undistorted. Call it after a change to mode, planes or bounds.
void PerspSession::update_grid() {
  std::optional<persp::PerspectiveMap> map;
  if (mode == Mode::Warp) map = persp::PerspectiveMap::create(planes);
  grid.clear();
  grid.reserve(kGridSide * kGridSide);
  const double w = bounds.x1 > bounds.x0 ? double(bounds.x1) - bounds.x0 : 0.0;
  const double h = bounds.y1 > bounds.y0 ? double(bounds.y1) - bounds.y0 : 0.0;
  for (std::size_t i = 0; i < kGridSide; ++i)
    for (std::size_t k = 0; k < kGridSide; ++k) {
      // The divisor 40 spans the bounds edge to edge with 41 points: for x from 100 to 500, k = 10
      // gives 200 and k = 40 gives 500. It must agree with kGridSide and with the texture
      // coordinates and index strides in draw.
      const Point p{bounds.x0 + w * double(k) / 40.0, bounds.y0 + h * double(i) / 40.0};
      grid.push_back(map ? map->map(p) : p);
    }
}

// Returns the first source corner within the radius, in plane order, which need not be the nearest
// one, or p unchanged when none is in reach. Callers pass the corners being dragged as excluded,
// as otherwise a short move would snap straight back to its own start.
Point PerspSession::snap(const std::vector<Plane>& planes, Point p, const CornerGroup& excluded,
                         double radius) {
  for (std::size_t i = 0; i < planes.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) {
      if (std::find(excluded.begin(), excluded.end(), std::pair{i, k}) != excluded.end()) continue;
      const Point& c = planes[i].src[k];
      if (std::hypot(c.x - p.x, c.y - p.y) <= radius) return c;
    }
  return p;
}

// Automation sees only the layer, mode and planes; a drag in progress and the preview grid are
// left out.
json::Value PerspSession::describe() const {
  return json::Object{{"layer", layer.value},
                      {"mode", mode == Mode::Warp ? "warp" : "layout"},
                      {"planes", corvanthel_engine::records::to_json(planes)}};
}

// ---- the workspace ----

std::optional<std::string> begin(const EditContext& c, uik::Context& ctx,
                                 std::string_view command) {
  // Each failure returns a message before the session slot is written, so an already open warp
  // survives a refused start. An empty result means success.
  if (c.ui.ui_state.transform) return std::string("finish Free Transform first");
  auto pixels = layer_pixels::active_pixels(c);
  if (!pixels) return std::move(pixels.error());
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return std::string("no document");
  const auto path = state->doc->path_of(pixels->layer);
  const corvanthel_doc::Layer* layer = path ? state->doc->layer_at(*path) : nullptr;
  if (layer == nullptr) return std::string("no layer");
  // Only the area that holds content is textured and covered by the lattice, so an empty layer has
  // nothing to warp and is refused.
  const corvanthel_geom::Rect bounds = pixels->surface.content_bounds();
  if (bounds.is_empty()) return std::string("Could not use Perspective Warp: the layer is empty");
  PerspSession s;
  // The two opacities multiply into one value, which draw uses as the mesh tint: 0.5 and 0.5 give
  // 0.25.
  s.opacity = layer->opacity * layer->fill_opacity;
  s.backdrop = layer_pixels::without_layer(*state->doc, pixels->layer);
  // A fresh id per session gives each preview texture its own name.
  s.serial = c.ui.ui_state.next_id++;
  s.texture = ctx.load_texture("persp-" + std::to_string(s.serial),
                               layer_pixels::surface_image(pixels->surface, bounds, 2048));
  // Kept so that commit runs the very command that opened the session.
  s.command = std::string(command);
  s.layer = pixels->layer;
  s.bounds = bounds;
  // Needs the bounds set above, and must run before the first draw, which skips the mesh unless
  // the grid is full.
  s.update_grid();
  session(c.ui) = std::move(s);
  c.ui.ui_state.status = std::string(
      i18n::t("Perspective Warp: draw planes along the image's perspective, then switch to Warp"));
  c.ui.ui_state.status_error = false;
  return std::nullopt;
}

// Takes the session out of its slot first, so the warp is already closed while the command runs
// and ends even when there is nothing to apply. Planes that change nothing run no command. The
// stored layer id is sent, so the result does not depend on which layer is active by now.
void commit(const EditContext& c) {
  auto taken = std::exchange(session(c.ui), std::nullopt);
  if (!taken || persp::planes_change_nothing(taken->planes)) return;
  // The door reports a failure itself.
  (void)c.door.run(taken->command,
                   json::Object{{"layer", taken->layer.value},
                                {"planes", corvanthel_engine::records::to_json(taken->planes)}});
}

// Edits live only in the session until commit, so dropping it is the whole undo. With no session
// open it does nothing.
void cancel(const EditContext& c) { session(c.ui).reset(); }

// Commit wins over cancel, and both answer before the check for an open session. Otherwise mode,
// planes and straighten apply in that order, so one request can do all three; when a later step
// fails, the earlier ones stay applied. Success returns the resulting state.
corvanthel_base::Expected<json::Value, std::string> control(const EditContext& c,
                                                            const json::Value& request) {
  const PerspRequest asked = widgets::read_request(request, kRequestFields);
  if (asked.commit) {
    commit(c);
    return json::Value(json::Object{{"committed", true}});
  }
  if (asked.cancel) {
    cancel(c);
    return json::Value(json::Object{{"cancelled", true}});
  }
  auto& slot = session(c.ui);
  if (!slot) return std::unexpected(std::string(i18n::t("Perspective Warp is not active")));
  PerspSession& s = *slot;
  // A request that is not an object acts as a query and reports the state unchanged.
  if (!request.is_object()) return s.describe();
  if (asked.mode) {
    if (*asked.mode == "warp") {
      to_warp(s);
    } else {
      s.mode = Mode::Layout;
    }
    s.update_grid();
  }
  if (const json::Value* given = asked.planes) {
    // Read into a local list so that a malformed value leaves the session's planes as they were.
    std::vector<Plane> planes;
    if (auto read = corvanthel_engine::records::from_json(*given, json::Source::Tree, planes);
        !read)
      return std::unexpected("bad planes: " + json::to_string(read.error()));
    s.planes = std::move(planes);
    s.update_grid();
  }
  if (asked.straighten) {
    const auto parsed = persp::parse_straighten(*asked.straighten);
    if (!parsed) return std::unexpected(std::string("straighten: horizontal|vertical|auto"));
    persp::straighten(s.planes, *parsed);
    s.update_grid();
  }
  return s.describe();
}

// Runs one gesture: Press picks a corner group or starts a new plane, Drag updates it, Release
// finishes it and clears s.drag. Points are in document units, and zoom only sets the grab and
// snap reach. Layout edits source corners and snaps them; Warp edits destination corners freely.
void pointer(PerspSession& s, PointerKind kind, Point p, float zoom) {
  const double r = hit_radius(zoom);
  const bool layout = s.mode == Mode::Layout;
  switch (kind) {
    case PointerKind::Press: {
      std::optional<std::pair<std::size_t, std::size_t>> best;
      double best_d = r;
      for (std::size_t i = 0; i < s.planes.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k) {
          const Point& c = layout ? s.planes[i].src[k] : s.planes[i].dst[k];
          const double d = std::hypot(c.x - p.x, c.y - p.y);
          // Shrinking best_d finds the nearest corner within reach. The <= lets a later plane win
          // a tie, which is also the one drawn on top.
          if (d <= best_d) {
            best = {i, k};
            best_d = d;
          }
        }
      if (best) {
        const Point& c = layout ? s.planes[best->first].src[best->second]
                                : s.planes[best->first].dst[best->second];
        s.drag = Drag{Drag::Kind::Corners, {}, group_of(s.planes, best->first, best->second)};
        // Keeps the gap between pointer and corner so the corner does not jump when grabbed: a
        // corner at x = 100 pressed at 97 stores 3, and a drag to 150 puts it at 153.
        s.drag_point = {c.x - p.x, c.y - p.y};
      } else if (layout) {
        s.drag = Drag{Drag::Kind::NewPlane, PerspSession::snap(s.planes, p, {}, r), {}};
        // For a new plane drag_point holds the pointer position itself, not an offset as in a
        // corner drag.
        s.drag_point = p;
      }
      return;
    }
    case PointerKind::Drag:
    case PointerKind::Release: {
      // Moves after a press that grabbed nothing end here, such as a Warp press away from every
      // corner.
      if (!s.drag) return;
      const bool release = kind == PointerKind::Release;
      if (s.drag->kind == Drag::Kind::Corners) {
        Point to{p.x + s.drag_point.x, p.y + s.drag_point.y};
        if (layout) to = PerspSession::snap(s.planes, to, s.drag->corners, r);
        s.set_corner(s.drag->corners, to);
        // Layout needs no rebuild while dragging because its grid ignores the planes, and a
        // release rebuilds once below.
        if (!layout && !release) s.update_grid();
      } else if (!release) {
        s.drag_point = p;
      } else {
        const Point a = s.drag->start;
        const Point b = PerspSession::snap(s.planes, p, {}, r);
        // Sorting the ends lets the drag run in any direction: from (200,150) to (100,50) still
        // gives x 100 to 200 and y 50 to 150, so corners always run clockwise on screen from the
        // top left.
        const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
        const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
        // Both sides must exceed 4 document units, so a plain click or a 4 by 50 sliver adds no
        // plane.
        if (x1 - x0 > 4.0 && y1 - y0 > 4.0) {
          Plane plane;
          const std::array<Point, 4> corners = {Point{x0, y0}, Point{x1, y0}, Point{x1, y1},
                                                Point{x0, y1}};
          // Each corner snaps by itself, so the new plane can meet its neighbours exactly and may
          // end up not quite rectangular. Equal src and dst mean it starts with no warp.
          for (std::size_t k = 0; k < 4; ++k)
            plane.src[k] = plane.dst[k] = PerspSession::snap(s.planes, corners[k], {}, r);
          s.planes.push_back(plane);
        }
      }
      if (release) {
        s.drag.reset();
        s.update_grid();
      }
      return;
    }
  }
}

// Paints back to front: the textured lattice, then each plane's thirds, outline and handles, then
// the rectangle of a plane being drawn. It reads the session without changing it, so the grid must
// already be up to date.
void draw(const PerspSession& s, const uik::Painter& painter, const canvas::ViewXform& xf,
          uik::Color32 accent) {
  const auto screen = [&](const Point& p) {
    return xf.to_screen({static_cast<float>(p.x), static_cast<float>(p.y)});
  };
  constexpr std::size_t n = PerspSession::kGridSide;
  if (s.texture && s.grid.size() == n * n) {
    auto mesh = std::make_shared<uik::Mesh>();
    mesh->texture_id = s.texture.id();
    // Clamped before the cast so it fits a byte; 0.25 becomes 63. The colour is premultiplied, so
    // all four channels carry the same value to fade the texture evenly.
    const auto a = static_cast<std::uint8_t>(std::clamp(s.opacity, 0.0f, 1.0f) * 255.0f);
    const uik::Color32 tint = uik::Color32::from_rgba_premultiplied(a, a, a, a);
    mesh->vertices.reserve(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < n; ++k)
        mesh->vertices.push_back({screen(s.grid[i * n + k]),
                                  {static_cast<float>(k) / 40.0f, static_cast<float>(i) / 40.0f},
                                  tint});
    for (std::uint32_t i = 0; i + 1 < n; ++i)
      for (std::uint32_t k = 0; k + 1 < n; ++k) {
        // Index of a cell's top-left vertex, with 41 vertices per row. Row 1, column 2 gives 43;
        // its right neighbour is 44, the one below 84 and the diagonal 85, so the triangles are
        // 43-44-85 and 43-85-84.
        const std::uint32_t g = i * static_cast<std::uint32_t>(n) + k;
        mesh->add_triangle(g, g + 1, g + 42);
        mesh->add_triangle(g, g + 42, g + 41);
      }
    painter.mesh(std::move(mesh));
  }
  const uik::Stroke thirds{0.75f, uik::Color32::from_rgba_premultiplied(150, 150, 150, 150)};
  for (const Plane& plane : s.planes) {
    const auto& corners = s.mode == Mode::Warp ? plane.dst : plane.src;
    std::array<double, 8> quad{};
    for (std::size_t k = 0; k < 4; ++k) {
      quad[2 * k] = corners[k].x;
      quad[2 * k + 1] = corners[k].y;
    }
    // Mapping the unit square onto the corners puts the thirds where perspective places them
    // rather than at even steps along the edges. If no mapping exists, every point falls back to
    // the first corner and the lines shrink to nothing.
    const auto h = corvanthel_algo::Homography::rect_to_quad(0.0, 0.0, 1.0, 1.0, quad);
    const auto at = [&](double u, double v) { return h ? h->map({u, v}) : corners[0]; };
    for (const double t : {1.0 / 3.0, 2.0 / 3.0}) {
      painter.line_segment(screen(at(t, 0.0)), screen(at(t, 1.0)), thirds);
      painter.line_segment(screen(at(0.0, t)), screen(at(1.0, t)), thirds);
    }
    std::vector<uik::Vec2> outline;
    for (const Point& c : corners) outline.push_back(screen(c));
    painter.path(outline, true, uik::Color32::transparent(), uik::Stroke{1.5f, accent});
    for (const Point& c : corners) {
      painter.circle_filled(screen(c), 4.5f, uik::Color32::white());
      painter.circle_stroke(screen(c), 4.5f, uik::Stroke{1.25f, accent});
    }
  }
  // The band runs from the snapped start to the raw pointer; the far end snaps only on release, so
  // the finished plane can differ slightly.
  if (s.drag && s.drag->kind == Drag::Kind::NewPlane) {
    const uik::Vec2 a = screen(s.drag->start);
    const uik::Vec2 b = screen(s.drag_point);
    painter.rect_stroke(uik::Rect::from_min_max({std::min(a.x, b.x), std::min(a.y, b.y)},
                                                {std::max(a.x, b.x), std::max(a.y, b.y)}),
                        {}, uik::Stroke{1.0f, accent});
  }
}

void options_bar(const ToolMenuContext& c, uik::Ui& row) {
  auto& slot = session(c.ui);
  if (!slot) return;
  PerspSession& s = *slot;
  const Tokens t = paint_util::tokens_of(row);
  if (widgets::pill_tab(row, i18n::t("Layout"), s.mode == Mode::Layout).clicked()) {
    s.mode = Mode::Layout;
    s.update_grid();
  }
  // Warp needs at least one plane, so a click with none drawn leaves the mode alone.
  if (widgets::pill_tab(row, i18n::t("Warp"), s.mode == Mode::Warp).clicked() &&
      !s.planes.empty()) {
    to_warp(s);
    s.update_grid();
  }
  {
    const auto [r, resp] = row.allocate_exact_size({9.0f, 22.0f}, uik::Sense::hover());
    row.painter().vline(r.center().x, r.min.y, r.max.y, {1.0f, t.divider});
  }
  if (s.mode == Mode::Layout) {
    (void)row.label(fmt::format("{} plane(s)", s.planes.size()));
    if (widgets::secondary_button(row, "Remove Planes", 0.0f).clicked()) {
      s.planes.clear();
      s.update_grid();
    }
  } else {
    struct Button {
      std::string_view label, tip;
      persp::Straighten kind;
    };
    static constexpr Button kButtons[] = {
        {"Straighten", "Automatically straighten near-vertical line segments",
         persp::Straighten::Vertical},
        {"Level", "Automatically level near-horizontal line segments",
         persp::Straighten::Horizontal},
        {"Both", "Automatically straighten and level", persp::Straighten::Auto}};
    for (const Button& b : kButtons) {
      if (widgets::secondary_button(row, b.label, 0.0f)
              .on_hover_text(std::string(i18n::t(b.tip)))
              .clicked()) {
        // Straightening edits the planes in place, so the preview must be rebuilt before it is
        // drawn again.
        persp::straighten(s.planes, b.kind);
        s.update_grid();
      }
    }
  }
  const std::string tip =
      fmt::format("{} ({})", i18n::t("Commit Perspective Warp"), shortcuts::pretty("Enter"));
  const bool committed =
      widgets::button_impl(row, "\u2713", t.primary_bg, t.primary_text, true, 32.0f)
          .on_hover_text(tip)
          .clicked();
  const bool cancelled = widgets::secondary_button(row, "\u2298", 32.0f)
                             .on_hover_text(std::string(i18n::t("Cancel (Esc)")))
                             .clicked();
  // Acts last because commit and cancel empty the slot that s refers to; nothing after this may
  // touch s. Both buttons have been laid out by then, whichever was clicked.
  if (committed) {
    commit(c);
  } else if (cancelled) {
    cancel(c);
  }
}

bool is_open(const AppInterface& ui) { return session(ui).has_value(); }
// The slot's type and name together find the session, so this and the const overload must use the
// same pair. An empty optional means no warp is running.
std::optional<PerspSession>& session(AppInterface& ui) {
  return ui.open_rows.slot<PerspSession>("perspective");
}
const std::optional<PerspSession>& session(const AppInterface& ui) {
  return ui.open_rows.slot<PerspSession>("perspective");
}

}  // namespace corvanthel_ui::perspective_ui
