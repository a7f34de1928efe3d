// Snapping of canvas drags and of guides pulled out of the rulers.
#include "canvas_window/snap_ui.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/prefs.hpp"
#include "corvanthel_engine/snap.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/crop_ui.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::snap_ui {

namespace ui = corvanthel_uikit;
namespace snap = corvanthel_engine::snap;
namespace prefs = corvanthel_engine::prefs;
using canvas::Mods;
using canvas::Phase;
using canvas::ToolEvent;
using corvanthel_doc::LayerId;

namespace {

// Key under which snap_guide keeps its GuideCache in the context's temporary data, so the
// collected lines outlive a single call.
const ui::Id kCache = ui::Id::from("snap_ui::guide_cache");

// Reach of a snap and of the transform handles, in screen points.
constexpr double kSnapDistance = 8.0;
// Divided by the zoom to give a distance in document pixels: at zoom 2 a handle is caught from 6
// pixels away.
constexpr double kHandleRadius = 12.0;

// The lines guides snap to, for one document snapshot and revision.
struct GuideCache {
  // Both must equal those of the active document for the lines to be reused, so a changed revision
  // makes them stale.
  std::uint64_t doc = 0, revision = 0;
  snap::SnapTargets targets;
};

// The grid's spacing in document pixels: the major spacing over the subdivisions.
double grid_spacing(const prefs::Preferences& p, const corvanthel_doc::Document& d) {
  const auto& g = p.guides_grid_and_slices;
  // The floors here and below keep the spacing above zero and the divisions defined when a
  // preference or the resolution is zero or negative.
  const double every = std::max(g.gridline_every, 0.001);
  const double res = std::max(double(d.resolution_dpi), 1e-6);
  const double ppi = p.units_and_rulers.point_size == prefs::PointSize::Traditional ? 72.27 : 72.0;
  double s = every;
  switch (g.grid_unit) {
    case prefs::Unit::Pixels: s = every; break;
    case prefs::Unit::Inches: s = every * res; break;
    case prefs::Unit::Cm: s = res * every / 2.54; break;
    case prefs::Unit::Mm: s = res * every / 25.4; break;
    case prefs::Unit::Points: s = res * every / ppi; break;
    case prefs::Unit::Picas: s = res * 12.0 * every / ppi; break;
    case prefs::Unit::Percent: s = every * double(d.size.width) / 100.0; break;
  }
  // One gridline per inch at 300 dpi with 4 subdivisions gives 300 / 4 = 75 pixels. Zero
  // subdivisions count as one. A percentage is taken of the width and serves both axes.
  return std::max(s, 0.001) / double(std::max<std::uint32_t>(g.subdivisions, 1));
}

// The floor bounds every distance divided by the zoom: the widest snap reach is 8 / 0.01 = 800
// document pixels.
double snap_zoom(const DocumentsView& view) { return std::max(tools::active_zoom(view), 0.01); }

// Takes the guide lines out of both axes, then prepares the targets again because their lists have
// changed. Needed when the thing being moved is itself a guide, which could otherwise stick to the
// place it came from.
void drop_guides(snap::SnapTargets& t) {
  for (auto* list : {&t.xs, &t.ys})
    std::erase_if(*list, [](const snap::Candidate& c) { return c.kind == snap::SnapKind::Guide; });
  t.prepare();
}

bool snaps_points(Tool tool) { return tools::spec(tool).snaps != tools::Snaps::None; }

// The tools whose points go to the pixel grid when the preference asks for it.
bool pixel_grid_tool(Tool tool) { return tools::spec(tool).snaps == tools::Snaps::GridPoints; }

// Even-odd test: a ray from the point towards larger x flips the answer at each edge it crosses,
// so an odd count means inside, whatever the winding or rotation. The first condition holds only
// when the edge's ends lie on different sides of the point's y, which also keeps the divisor from
// being zero.
bool inside(const std::array<Point2, 4>& q, Point2 p) {
  bool in = false;
  for (std::size_t i = 0, j = 3; i < 4; j = i++) {
    if ((q[i][1] > p[1]) != (q[j][1] > p[1]) &&
        p[0] < (q[j][0] - q[i][0]) * (p[1] - q[i][1]) / (q[j][1] - q[i][1]) + q[i][0])
      in = !in;
  }
  return in;
}

// The kind of drag a press starts, the rectangle it moves and the layers it leaves out; none
// when nothing snaps.
struct Start {
  SnapDrag kind = SnapDrag::Point;
  std::array<double, 4> rect{};
  std::vector<LayerId> excluded;
};

// An open transform decides before the current tool does. For tools that move layers the active
// document is used without a check here, so the caller must already know that one is open, as
// filter_event does.
std::optional<Start> start_of(const DocumentsView& view, Point2 p) {
  const double z = snap_zoom(view);
  if (const auto& t = view.ui.ui_state.transform) {
    if (t->mode == TransformMode::Distort) return std::nullopt;
    const std::vector<LayerId> excluded{LayerId{t->layer}};
    for (std::size_t i = 0; i < 4; ++i) {
      const Point2& a = t->quad[i];
      const Point2& b = t->quad[(i + 1) % 4];
      const Point2 mid = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
      // Corners and edge midpoints are tested before the inside of the quad, so a press just
      // within it near a corner drags that handle as a point and not the whole box.
      for (const Point2& h : {a, mid})
        if (std::hypot(h[0] - p[0], h[1] - p[1]) <= kHandleRadius / z)
          return Start{SnapDrag::Point, {}, excluded};
    }
    if (inside(t->quad, p)) return Start{SnapDrag::Box, quad_rect(t->quad), excluded};
    return std::nullopt;
  }
  const Tool tool = view.ui.ui_state.tool;
  if (snaps_points(tool)) return Start{};
  const tools::ToolSpec& row = tools::spec(tool);
  if (row.has(tools::kMovesLayers)) {
    const auto* state = view.docs.engine.active_doc();
    float zoom = 1.0f;
    if (view.docs.engine.active && *view.docs.engine.active < view.ui.ui_state.views.size())
      zoom = view.ui.ui_state.views[*view.docs.engine.active].zoom;
    // Guides are asked before layers, so a press on a guide drags the guide even when layers are
    // selected.
    if (rulers::guide_at(state->doc->guides, view.ui.ui_state.guides, view.ui.ui_state.lock_guides,
                         zoom, p[0], p[1]))
      return Start{SnapDrag::Guide, {}, {}};
    if (const auto rect = moving_rect(view))
      return Start{SnapDrag::Layers, *rect, state->selected_layer_ids()};
    return std::nullopt;
  }
  // A press inside the crop box moves it whole, so its edges snap as a rectangle and no layer is
  // left out. Any other press, on a handle or away from the box, snaps the pointer itself.
  if (row.has(tools::kCrops)) {
    if (const auto& box = view.ui.ui_state.crop_rect;
        box && crop_ui::hit(*box, p, kSnapDistance / z).kind == crop_ui::CropHit::Kind::InsideBox)
      return Start{SnapDrag::Layers, *box, {}};
    return Start{};
  }
  return std::nullopt;
}

}  // namespace

snap::SnapOptions options(const DocumentsView& view) {
  const UiState& s = view.ui.ui_state;
  const auto& to = s.view_options.snap;
  snap::SnapOptions o;
  // Stands only when there is no active document to give a resolution and width.
  o.grid_spacing = 18.0;
  if (const auto* state = view.docs.engine.active_doc())
    o.grid_spacing = grid_spacing(view.docs.engine.prefs, *state->doc);
  // Guides and grid need both their snap switch and their display switch, so hidden ones do not
  // pull. Layers and document bounds need the snap switch alone, and the selection has no switch
  // here.
  o.guides = to.guides && s.guides;
  o.grid = to.grid && s.grid;
  o.layers = to.layers;
  o.canvas = to.document_bounds;
  o.selection = true;
  return o;
}

snap::SnapTargets build(const DocumentsView& view, const std::vector<LayerId>& excluded) {
  const auto* state = view.docs.engine.active_doc();
  if (state == nullptr) return {};
  snap::SnapOptions o;
  o.layers = true;
  o.canvas = true;
  snap::SnapTargets t = snap::SnapTargets::from_document(*state->doc, o, excluded);
  for (auto* list : {&t.xs, &t.ys}) {
    // Keeps the same three kinds that draw shows, so a drag using these lines is not pulled by one
    // that stays invisible.
    std::erase_if(*list, [](const snap::Candidate& c) {
      return c.kind != snap::SnapKind::CanvasCenter && c.kind != snap::SnapKind::LayerEdge &&
             c.kind != snap::SnapKind::LayerCenter;
    });
  }
  // The grid is held apart from the line lists, so erasing from them does not remove it.
  t.grid.reset();
  t.prepare();
  return t;
}

std::optional<std::array<double, 4>> moving_rect(const DocumentsView& view) {
  const auto* state = view.docs.engine.active_doc();
  if (state == nullptr) return std::nullopt;
  std::optional<std::array<double, 4>> out;
  for (const LayerId id : state->selected_layer_ids()) {
    const auto r = snap::layer_rect(*state->doc, id);
    // A selected layer without bounds is skipped and does not affect the union; if none has bounds
    // the result stays empty.
    if (!r) continue;
    if (!out) out = *r;
    else out = std::array<double, 4>{std::min((*out)[0], (*r)[0]), std::min((*out)[1], (*r)[1]),
                                     std::max((*out)[2], (*r)[2]), std::max((*out)[3], (*r)[3])};
  }
  return out;
}

std::array<double, 4> quad_rect(const std::array<std::array<double, 2>, 4>& q) {
  // Seeded with the first point, since starting from zeros would stretch the rectangle to the
  // document's origin.
  std::array<double, 4> r{q[0][0], q[0][1], q[0][0], q[0][1]};
  for (const auto& p : q) {
    r[0] = std::min(r[0], p[0]);
    r[1] = std::min(r[1], p[1]);
    r[2] = std::max(r[2], p[0]);
    r[3] = std::max(r[3], p[1]);
  }
  return r;
}

std::array<double, 2> apply(const DocumentsView& view, ActiveSnap& a, std::array<double, 2> p) {
  // Clearing the hits takes the smart guides off the canvas while snapping is suspended.
  if (a.suspended) {
    a.hits.clear();
    return p;
  }
  const double tolerance = kSnapDistance / snap_zoom(view);
  if (a.kind == SnapDrag::Layers || a.kind == SnapDrag::Box) {
    // The offset is measured from the press and added to the rectangle as it was then, so
    // corrections from earlier moves do not build up.
    const double dx = p[0] - a.origin[0];
    const double dy = p[1] - a.origin[1];
    const std::array<double, 4> moved{a.rect[0] + dx, a.rect[1] + dy, a.rect[2] + dx,
                                      a.rect[3] + dy};
    // The smart-guide lines pull only when the chosen targets hold no line and no grid, for
    // instance with snapping switched off.
    const bool empty = a.targets.xs.empty() && a.targets.ys.empty() && !a.targets.grid;
    const snap::SnapRect r = (empty ? a.fallback : a.targets).snap_rect(moved, tolerance);
    a.hits = r.lines;
    // The box's correction is passed on to the pointer. With a press at x 100, a pointer at 150
    // and a left edge first at 40, the edge is now at 90; a correction of 3 puts it at 93 and
    // returns 153.
    return {p[0] + r.dx, p[1] + r.dy};
  }
  const snap::SnapPoint r = a.targets.snap_point(p, tolerance);
  a.hits = r.lines;
  return r.point;
}

ToolEvent filter_event(const EditContext& c, ToolEvent event, Mods mods) {
  auto& active = snap_ui::active_snap(c.ui);
  const Point2 p = {event.x, event.y};
  std::optional<Point2> snapped;
  if (event.phase == Phase::Pressed) {
    active.reset();
    const auto* state = c.docs.engine.active_doc();
    // A press without a document or with a non-finite position starts nothing, and since the old
    // drag was just reset, the moves after it pass through unsnapped.
    if (state == nullptr || !std::isfinite(p[0]) || !std::isfinite(p[1])) return event;
    auto start = start_of(c, p);
    if (!start) return event;
    ActiveSnap a;
    a.kind = start->kind;
    a.rect = start->rect;
    a.origin = p;
    // With snapping off the targets stay empty, but the drag is still recorded, so the smart-guide
    // fallback and the outline in draw keep working.
    if (c.ui.ui_state.snap) {
      a.targets = snap::SnapTargets::from_document(*state->doc, options(c), start->excluded);
      if (a.kind == SnapDrag::Guide) drop_guides(a.targets);
    }
    const auto& vo = c.ui.ui_state.view_options;
    if (a.kind == SnapDrag::Layers && vo.extras && vo.show.smart_guides)
      a.fallback = build(c, start->excluded);
    active = std::move(a);
    // Only a point snaps at the press. A box, layer or guide drag keeps the raw press as its
    // origin and begins to snap with the first move.
    if (active->kind == SnapDrag::Point) snapped = apply(c, *active, p);
  } else if (active) {
    if (event.phase == Phase::Dragged) {
      // Updated by moves only, so a release follows the state of the last move and does not jump
      // if Control is let go just before it.
      active->suspended = mods.ctrl && !mods.command;
      snapped = apply(c, *active, p);
    } else {
      snapped = apply(c, *active, p);
      active.reset();
    }
  }
  if (!snapped) return event;
  Point2 out = *snapped;
  // Rounding comes after snapping and so has the last word: a point snapped to 10.4 ends at 10. An
  // open transform is exempt.
  if (c.docs.engine.prefs.tools.snap_vector_tools_and_transforms_to_pixel_grid &&
      !c.ui.ui_state.transform && pixel_grid_tool(c.ui.ui_state.tool))
    out = {std::round(out[0]), std::round(out[1])};
  event.x = out[0];
  event.y = out[1];
  return event;
}

void draw(const DocumentsView& view, ui::Context& ctx, const ui::Painter& painter,
          const canvas::ViewXform& xf) {
  const AppInterface& app_ui = view.ui;
  const auto& active = snap_ui::active_snap(app_ui);
  if (!active) return;
  const auto& prefs = view.docs.engine.prefs;
  ui::Color32 colour{255, 0, 255, 255};
  // Magenta stays in use when the preference does not parse as a colour.
  if (const auto rgb = prefs::parse_hex(prefs.guides_grid_and_slices.smart_guide_color))
    colour = ui::Color32{rgb->r, rgb->g, rgb->b, 255};
  const auto screen = [&](double x, double y) {
    return xf.to_screen(ui::Vec2{float(x), float(y)});
  };
  const auto& drag = app_ui.gestures.drag;
  // Only layer and crop-box drags get this outline. It is placed from the recorded end of the
  // drag, not from the incoming pointer.
  if (active->kind == SnapDrag::Layers && drag && !drag->points.empty()) {
    const auto last = drag->end();
    const double dx = last[0] - active->origin[0];
    const double dy = last[1] - active->origin[1];
    const ui::Vec2 a = screen(active->rect[0] + dx, active->rect[1] + dy);
    const ui::Vec2 b = screen(active->rect[2] + dx, active->rect[3] + dy);
    // The view may swap the order of the two corners on screen, so they are sorted before the
    // rectangle is built.
    painter.rect_stroke(ui::Rect{{std::min(a.x, b.x), std::min(a.y, b.y)},
                                 {std::max(a.x, b.x), std::max(a.y, b.y)}},
                        ui::Rounding{}, ui::Stroke{1.0f, Tokens::get(ctx).accent});
  }
  const auto& vo = app_ui.ui_state.view_options;
  if (!vo.extras || !vo.show.smart_guides) return;
  for (const snap::GuideLine& h : active->hits) {
    // Hits of other kinds, such as ruler guides, still pull the drag but draw no line.
    if (h.kind != snap::SnapKind::CanvasCenter && h.kind != snap::SnapKind::LayerEdge &&
        h.kind != snap::SnapKind::LayerCenter)
      continue;
    // For a vertical line pos is an x and from and to are y values; for a horizontal one they
    // trade places.
    ui::Vec2 a = h.vertical ? screen(h.pos, h.from) : screen(h.from, h.pos);
    ui::Vec2 b = h.vertical ? screen(h.pos, h.to) : screen(h.to, h.pos);
    // Moves both ends to pixel centres, 12.7 becoming 12.5, so that a line one unit wide stays
    // sharp.
    for (ui::Vec2* v : {&a, &b}) *v = {std::floor(v->x) + 0.5f, std::floor(v->y) + 0.5f};
    painter.line_segment(a, b, ui::Stroke{1.0f, colour});
  }
}

double snap_guide(const DocumentsContext& c, ui::Context& ctx, rulers::Orientation orientation,
                  double value) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (!c.ui.ui_state.snap || state == nullptr || !state->doc) return value;
  const corvanthel_doc::Document& d = *state->doc;
  std::optional<GuideCache> cache = ctx.data().get_temp<GuideCache>(kCache);
  if (!cache || cache->doc != d.id.value || cache->revision != state->revision) {
    GuideCache fresh{d.id.value, state->revision,
                     snap::SnapTargets::from_document(d, options(c), {})};
    // A guide never snaps to guides.
    drop_guides(fresh.targets);
    // The copy must be stored before fresh is moved from on the next line.
    ctx.data().insert_temp(kCache, fresh);
    cache = std::move(fresh);
  }
  float zoom = 1.0f;
  if (c.docs.engine.active && *c.docs.engine.active < c.ui.ui_state.views.size()) {
    zoom = c.ui.ui_state.views[*c.docs.engine.active].zoom;
  }
  const double z = std::max(double(zoom), 0.01);
  const bool vertical = orientation == rulers::Orientation::Vertical;
  // Only the axis matching the orientation is searched, and a value with no line in reach comes
  // back unchanged.
  if (auto hit = cache->targets.nearest(vertical, value, kSnapDistance / z)) return hit->pos;
  return value;
}

// Both overloads name the same row by the same key and type, so filter_event writes what draw
// reads.
std::optional<ActiveSnap>& active_snap(AppInterface& ui) {
  return ui.rows.row<std::optional<ActiveSnap>>("active_snap");
}
const std::optional<ActiveSnap>& active_snap(const AppInterface& ui) {
  return ui.rows.row<std::optional<ActiveSnap>>("active_snap");
}

}  // namespace corvanthel_ui::snap_ui
