// The pen tools: the intent of a press, the edit it makes on a copy of the path, the drag that
// pulls handles or moves anchors, and the one command of the release.
#include "corvanthel_ui/pen_tool.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/vector_paths.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_vector/trace.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::pen_tool {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace edit = corvanthel_vector::edit;

namespace {

// Never returns less than 0.01, because callers divide by it to turn screen distances into
// document distances. With no active view it is 1.
double view_zoom(const DocumentsView& view) {
  const auto& active = view.docs.engine.active;
  const auto& views = view.ui.ui_state.views;
  if (!active || *active >= views.size()) return 1.0;
  return std::max(double(views[*active].zoom), 0.01);
}

bool curvature(const DocumentsView& view) {
  return tools::spec(view.ui.ui_state.tool).pen == tools::PenKind::Curvature;
}

// Any other name, "new" among them, means Combine.
vec::PathOp op_of(std::string_view name) {
  if (name == "subtract") return vec::PathOp::Subtract;
  if (name == "intersect") return vec::PathOp::Intersect;
  if (name == "exclude") return vec::PathOp::Exclude;
  return vec::PathOp::Combine;
}

// Gives 0 for an empty subpath too, which is no valid index, so callers must know that there is a
// knot. Results of active() meet this.
std::uint64_t end_knot(const vec::Subpath& sp, bool at_start) {
  return at_start || sp.knots.empty() ? 0 : sp.knots.size() - 1;
}

// A lone knot is both ends at once, and a closed subpath has none. Adding 1 to `k` avoids taking 1
// from an unsigned size of 0.
bool is_end(const vec::Subpath& sp, std::uint64_t k) {
  return !sp.closed && (k == 0 || k + 1 == sp.knots.size());
}

// Writes on failure only; a success leaves an earlier status message in place.
void report(const EditContext& c, const CommandResult& result) {
  if (result) return;
  c.ui.ui_state.status = result.error().message;
  c.ui.ui_state.status_error = true;
}

}  // namespace

// Picks the path that a fresh press would edit. In shape mode that is the active shape layer if
// the operation is not "new", or else a shape still to be created. In other modes it is the
// targeted vector mask, or else the work path.
PenTarget new_target(const DocumentsView& view) {
  const ToolOptions& o = view.ui.ui_state.tool_options;
  const auto* state = view.docs.engine.active_doc();
  const corvanthel_doc::Layer* layer =
      state && state->active_layer() ? state->doc->layer(*state->active_layer()) : nullptr;
  const vec::ShapeLayer* shape =
      layer ? std::get_if<vec::ShapeLayer>(&layer->content.kind) : nullptr;
  if (o.vector_mode == "shape") {
    if (o.pen_op != "new" && shape != nullptr)
      return {PathRef::layer(layer->id), shape->path, false};
    return {PathRef::work(), std::nullopt, true};
  }
  if (view.ui.ui_state.vector_mask_target && layer && !shape && layer->vector_mask)
    return {PathRef::layer(layer->id), layer->vector_mask->path, false};
  // `current` stays empty when the document has no work path; down then starts from an empty path.
  PenTarget t{PathRef::work(), std::nullopt, false};
  if (state && state->doc->work_path) t.current = *state->doc->work_path;
  return t;
}

// Checks the stored reference against the document on each call, since the path may have changed
// or gone since it was stored. An open subpath with at least one knot is guaranteed to callers,
// along with a copy of the path that they may edit.
std::optional<std::pair<Active, vec::Path>> active(const DocumentsView& view) {
  const auto& a = pen_tool::pen(view.ui).active;
  const auto* state = view.docs.engine.active_doc();
  if (!a || state == nullptr) return std::nullopt;
  const vec::Path* path = direct_select::path_of(*state->doc, a->path);
  if (path == nullptr || a->subpath >= path->subpaths.size()) return std::nullopt;
  const vec::Subpath& sp = path->subpaths[a->subpath];
  if (sp.closed || sp.knots.empty()) return std::nullopt;
  return std::pair{*a, *path};
}

IntentHit intent(const DocumentsView& view, Point p) {
  // Six screen units at any zoom: at a zoom of 2 that is 3 document units.
  const double tol = 6.0 / view_zoom(view);
  const bool curv = curvature(view);
  // The curvature pen inserts on a segment whatever the Auto Add/Delete option says.
  const bool automatic = view.ui.ui_state.tool_options.auto_add_delete || curv;
  if (const auto act = active(view)) {
    const auto& [a, path] = *act;
    const auto hit = edit::hit(path, {}, p.x, p.y, tol);
    if (!hit) return {PenIntent::AddAnchor, hit};
    if (std::holds_alternative<edit::Hit::Segment>(hit->kind))
      return {automatic ? PenIntent::InsertAnchor : PenIntent::AddAnchor, hit};
    const auto* anchor = std::get_if<edit::Hit::Anchor>(&hit->kind);
    if (anchor == nullptr) return {PenIntent::AddAnchor, hit};
    const vec::Subpath& own = path.subpaths[a.subpath];
    // The end that is not being drawn from. Clicking it closes the subpath, and the size test
    // below stops a single knot from closing on itself.
    const std::uint64_t opposite = a.at_start ? own.knots.size() - 1 : 0;
    if (anchor->subpath == a.subpath && anchor->knot == opposite && own.knots.size() > 1)
      return {PenIntent::CloseSubpath, hit};
    // Only an end of another subpath can be continued; its inner knots fall through to the picking
    // and deleting cases.
    if (anchor->subpath != a.subpath && is_end(path.subpaths[anchor->subpath], anchor->knot))
      return {PenIntent::ContinueSubpath, hit};
    if (curv) return {PenIntent::PickAnchor, hit};
    if (!automatic) return {PenIntent::AddAnchor, hit};
    // The far end has already been handled, so this is the end being drawn from. Clicking it adds
    // an anchor there and does not delete it.
    if (anchor->subpath == a.subpath && is_end(own, anchor->knot))
      return {PenIntent::AddAnchor, hit};
    return {PenIntent::DeleteAnchor, hit};
  }
  const PenTarget target = new_target(view);
  // With no existing path to hit, or with a new shape to come, there is nothing to test against.
  if (!target.current || target.new_shape) return {PenIntent::NewSubpath, std::nullopt};
  const auto hit = edit::hit(*target.current, {}, p.x, p.y, tol);
  if (!hit) return {PenIntent::NewSubpath, hit};
  if (std::holds_alternative<edit::Hit::Segment>(hit->kind))
    return {automatic ? PenIntent::InsertAnchor : PenIntent::NewSubpath, hit};
  const auto* anchor = std::get_if<edit::Hit::Anchor>(&hit->kind);
  if (anchor == nullptr) return {PenIntent::NewSubpath, hit};
  if (is_end(target.current->subpaths[anchor->subpath], anchor->knot))
    return {PenIntent::ContinueSubpath, hit};
  if (curv) return {PenIntent::PickAnchor, hit};
  return {automatic ? PenIntent::DeleteAnchor : PenIntent::NewSubpath, hit};
}

// Works out the press's edit on a copy of the path and parks it in the drag. The document is not
// changed until up runs a command, so cancel only has to drop the drag.
void down(const EditContext& c, canvas::Mods mods, Point p) {
  Pen& pen = pen_tool::pen(c.ui);
  // Cleared first, because a failed insert or delete returns early and must not leave an older
  // drag behind.
  pen.drag.reset();
  const ToolOptions& o = c.ui.ui_state.tool_options;
  // The freeform pen skips the intent and only gathers points from here on; up fits a curve to
  // them.
  if (tools::spec(c.ui.ui_state.tool).pen == tools::PenKind::Freeform) {
    PenTarget t = new_target(c);
    PenDrag d;
    d.target = t.path;
    d.before = t.current.value_or(vec::Path{});
    d.edited = d.before;
    d.points = {p};
    d.press = p;
    d.kind = PenDragKind::Freeform;
    d.new_shape = t.new_shape;
    pen.drag = std::move(d);
    return;
  }
  const bool curv = curvature(c);
  const IntentHit ih = intent(c, p);
  const auto act = active(c);
  PenDrag d;
  vec::Path w;
  if (act) {
    // A path in progress keeps its own target, even if the options now point new work elsewhere.
    d.target = act->first.path;
    w = act->second;
  } else {
    PenTarget t = new_target(c);
    d.target = t.path;
    w = t.current.value_or(vec::Path{});
    d.new_shape = t.new_shape;
  }
  // Kept as it was before any edit, so that later steps can tell whether the path was empty or
  // lost a subpath.
  d.before = w;
  const auto* anchor_hit = ih.hit ? std::get_if<edit::Hit::Anchor>(&ih.hit->kind) : nullptr;
  const auto* segment_hit = ih.hit ? std::get_if<edit::Hit::Segment>(&ih.hit->kind) : nullptr;
  PenIntent what = ih.intent;
  // The cases below dereference the anchor or segment hit, so an intent without its matching hit
  // is turned into a plain new anchor.
  if ((what == PenIntent::CloseSubpath || what == PenIntent::ContinueSubpath ||
       what == PenIntent::DeleteAnchor || what == PenIntent::PickAnchor) &&
      anchor_hit == nullptr)
    what = PenIntent::NewSubpath;
  if (what == PenIntent::InsertAnchor && segment_hit == nullptr) what = PenIntent::NewSubpath;
  switch (what) {
    case PenIntent::InsertAnchor: {
      const auto made =
          edit::insert_anchor(w, {segment_hit->subpath, segment_hit->segment}, segment_hit->t);
      if (!made) return;
      if (curv) resmooth(w.subpaths, made->subpath, made->knot);
      d.anchor = *made;
      d.kind = PenDragKind::MoveAnchor;
      d.action = "insert";
      // Stays valid after the insert, because Active names a subpath and which end of it, not a
      // knot index.
      d.next_active = pen.active;
      break;
    }
    case PenIntent::DeleteAnchor: {
      const std::uint64_t s = anchor_hit->subpath;
      // Must be read before the delete, which can remove the subpath along with its last knot.
      const bool lone = w.subpaths[s].knots.size() == 1;
      if (!edit::delete_anchor(w, {s, anchor_hit->knot})) return;
      d.kind = PenDragKind::Delete;
      d.action = "delete";
      d.anchor = {s, anchor_hit->knot};
      d.next_active = pen.active;
      // Removing a whole subpath shifts the later ones down. With subpath 2 active, deleting the
      // lone knot of subpath 0 makes the active index 1; deleting the active subpath's own last
      // knot ends the drawing.
      if (pen.active && lone) {
        if (s == pen.active->subpath)
          d.next_active.reset();
        else if (s < pen.active->subpath && w.subpaths.size() < d.before.subpaths.size())
          d.next_active->subpath -= 1;
      }
      break;
    }
    // `next_active` is left empty, so after the release no subpath is in progress and the next
    // press starts a new one.
    case PenIntent::CloseSubpath:
      w.subpaths[anchor_hit->subpath].closed = true;
      d.anchor = {anchor_hit->subpath, anchor_hit->knot};
      d.kind = PenDragKind::CloseHandles;
      d.at_start = act && act->first.at_start;
      d.action = "close";
      break;
    case PenIntent::ContinueSubpath: {
      const vec::Subpath& sp = w.subpaths[anchor_hit->subpath];
      d.anchor = {anchor_hit->subpath, anchor_hit->knot};
      // A lone knot is at both ends; it counts as the last one, so that drawing goes on forwards
      // from it.
      d.at_start = anchor_hit->knot == 0 && sp.knots.size() > 1;
      d.kind = PenDragKind::PullOutHandle;
      // No action is set in this case, so a click without a drag only makes this subpath the
      // active one and runs no command.
      d.next_active = Active{d.target, anchor_hit->subpath, d.at_start};
      break;
    }
    // Also without an action: the anchor is saved only if it is dragged.
    case PenIntent::PickAnchor:
      d.anchor = {anchor_hit->subpath, anchor_hit->knot};
      d.kind = PenDragKind::MoveAnchor;
      d.next_active = pen.active;
      break;
    default: {
      // Read before a subpath is added. It makes the action "new" for the first subpath and "add"
      // after that, and lets that first one combine whatever operation is chosen.
      const bool had = !w.subpaths.empty();
      std::uint64_t s = 0, k = 0;
      bool at_start = false;
      if (!act) {
        vec::Subpath sp;
        sp.knots.push_back(vec::Knot::corner(p));
        sp.op = had ? op_of(o.pen_op) : vec::PathOp::Combine;
        w.subpaths.push_back(std::move(sp));
        s = w.subpaths.size() - 1;
      } else {
        s = act->first.subpath;
        at_start = act->first.at_start;
        vec::Subpath& sp = w.subpaths[s];
        Point q = p;
        // Shift snaps the direction from the end being extended, not from the press.
        if (mods.shift) q = constrain(sp.knots[end_knot(sp, at_start)].anchor, p);
        // Drawing from the start puts the new knot in front, so `k` rightly stays 0; otherwise it
        // is the index of the appended knot.
        if (at_start) {
          sp.knots.insert(sp.knots.begin(), vec::Knot::corner(q));
        } else {
          sp.knots.push_back(vec::Knot::corner(q));
          k = sp.knots.size() - 1;
        }
      }
      if (curv) {
        // Alt places a corner. resmooth still runs, since the neighbours' handles depend on the
        // new anchor as well.
        w.subpaths[s].knots[k].smooth = !mods.alt;
        resmooth(w.subpaths, s, k);
        d.kind = PenDragKind::MoveAnchor;
      } else {
        d.kind = PenDragKind::PullHandles;
      }
      d.anchor = {s, k};
      d.at_start = at_start;
      d.action = had ? "add" : "new";
      d.next_active = Active{d.target, s, at_start};
      break;
    }
  }
  d.edited = std::move(w);
  d.press = p;
  d.resmooth = curv;
  pen.drag = std::move(d);
}

// Tries the candidate paths in order and takes the first on which the edit succeeds. A hit of the
// wrong kind, such as an anchor when adding, moves on to the next path. If none fits, no drag is
// left and the release does nothing.
void anchor_down(const EditContext& c, bool add, Point p) {
  Pen& pen = pen_tool::pen(c.ui);
  pen.drag.reset();
  const double tol = 6.0 / view_zoom(c);
  for (auto& [ref, path] : direct_select::candidates(c)) {
    const auto hit = edit::hit(path, {}, p.x, p.y, tol);
    if (!hit) continue;
    PenDrag d;
    // Copied before the edit below changes `path` in place.
    d.before = path;
    if (add) {
      const auto* seg = std::get_if<edit::Hit::Segment>(&hit->kind);
      if (seg == nullptr) continue;
      const auto made = edit::insert_anchor(path, {seg->subpath, seg->segment}, seg->t);
      if (!made) continue;
      d.kind = PenDragKind::MoveAnchor;
      d.action = "insert";
      d.anchor = *made;
    } else {
      const auto* a = std::get_if<edit::Hit::Anchor>(&hit->kind);
      if (a == nullptr || !edit::delete_anchor(path, {a->subpath, a->knot})) continue;
      d.kind = PenDragKind::Delete;
      d.action = "delete";
      d.anchor = {a->subpath, a->knot};
    }
    d.target = ref;
    d.next_active = pen.active;
    d.edited = std::move(path);
    d.press = p;
    pen.drag = std::move(d);
    return;
  }
}

void moved(const EditContext& c, canvas::Mods mods, Point p) {
  auto& drag = pen_tool::pen(c.ui).drag;
  if (!drag) return;
  PenDrag& d = *drag;
  if (!d.dragged) {
    // Movement under two screen units still counts as a click. Once passed, `dragged` stays set,
    // so returning to the press point does not undo it.
    if (std::hypot(p.x - d.press.x, p.y - d.press.y) * view_zoom(c) < 2.0) return;
    d.dragged = true;
  }
  if (d.kind == PenDragKind::Freeform) {
    d.points.push_back(p);
    return;
  }
  // Each move starts again from the edit made by the press, and offsets are measured from the
  // press point, so they never add up from one move to the next.
  vec::Path w = d.edited;
  if (d.kind == PenDragKind::MoveAnchor) {
    if (!edit::move_anchors(w, {d.anchor}, p.x - d.press.x, p.y - d.press.y)) return;
    if (d.resmooth) resmooth(w.subpaths, d.anchor.subpath, d.anchor.knot);
    d.preview = std::move(w);
    return;
  }
  // Delete drags have no knot left to pull, and the range checks guard an anchor that no longer
  // exists; in both cases the preview is the plain edit.
  if (d.kind != PenDragKind::Delete && d.anchor.subpath < w.subpaths.size() &&
      d.anchor.knot < w.subpaths[d.anchor.subpath].knots.size()) {
    vec::Knot& knot = w.subpaths[d.anchor.subpath].knots[d.anchor.knot];
    const Point a = knot.anchor;
    const Point q = mods.shift ? constrain(a, p) : p;
    // The point opposite `q` across the anchor: with the anchor at (10, 10) and `q` at (14, 12) it
    // is (6, 8).
    const Point mirror{2.0 * a.x - q.x, 2.0 * a.y - q.y};
    // `near` is the handle on the side where the subpath grows: the incoming one when drawing from
    // the start, the outgoing one otherwise.
    Point& near = d.at_start ? knot.in_ctrl : knot.out_ctrl;
    Point& far = d.at_start ? knot.out_ctrl : knot.in_ctrl;
    switch (d.kind) {
      case PenDragKind::PullHandles:
        near = q;
        if (!mods.alt) far = mirror;
        knot.smooth = !mods.alt;
        break;
      case PenDragKind::CloseHandles:
        // Here `far` lies on the closing segment and `near` on the segment that was already drawn.
        // Alt therefore bends the closing segment alone and leaves the old one as it is.
        far = mirror;
        if (!mods.alt) near = q;
        knot.smooth = !mods.alt;
        break;
      // Continuing an end moves just the handle on its open side, so the curve already drawn keeps
      // its shape.
      default:
        near = q;
        knot.smooth = false;
        break;
    }
  }
  d.preview = std::move(w);
}

// Ends the drag and runs at most one command for it, so a press with its whole drag reaches the
// document as a single edit.
void up(const EditContext& c) {
  Pen& pen = pen_tool::pen(c.ui);
  if (!pen.drag) return;
  PenDrag d = std::move(*pen.drag);
  // Cleared before any command runs, so every return below leaves the pen without a drag.
  pen.drag.reset();
  vec::Path path = d.preview ? *d.preview : d.edited;
  std::string action;
  if (d.kind == PenDragKind::Freeform) {
    auto fitted = corvanthel_vector::trace::fit_open(d.points, 2.0);
    // A trail that cannot be fitted is dropped without a command, and the active subpath stays as
    // it was.
    if (!fitted) return;
    fitted->op =
        path.subpaths.empty() ? vec::PathOp::Combine : op_of(c.ui.ui_state.tool_options.pen_op);
    path.subpaths.push_back(std::move(*fitted));
    action = d.before.subpaths.empty() ? "new" : "add";
  } else if (!d.action) {
    // A press with no action of its own, continuing or picking, changes nothing unless it was
    // dragged; it only updates which subpath is active.
    if (!d.dragged) {
      pen.active = d.next_active;
      return;
    }
    action = d.kind == PenDragKind::MoveAnchor ? "move" : "add";
  } else {
    action = *d.action;
  }
  if (!d.new_shape) {
    json::Object params = d.target.to_json();
    params.insert_or_assign("path", corvanthel_engine::vector_cmds::path_json(path));
    params.insert_or_assign("action", action);
    const CommandResult result = c.door.run("path.pen", params);
    report(c, result);
    // A refused command leaves the earlier active subpath in place, since the edit that
    // `next_active` describes did not happen.
    if (result) pen.active = d.next_active;
    return;
  }
  const json::Object params{{"kind", "path"},
                            {"path", corvanthel_engine::vector_cmds::path_json(path)},
                            {"fill", vector_ui::new_fill(c)},
                            {"stroke", vector_ui::new_stroke(c)}};
  const CommandResult result = c.door.run("shape.create", params);
  report(c, result);
  if (!result) return;
  // The active layer is read again because the command has just made a shape. Drawing goes on from
  // the last knot of that layer's first subpath.
  const auto* state = c.docs.engine.active_doc();
  if (state && state->active_layer())
    pen.active = Active{PathRef::layer(*state->active_layer()), 0, false};
  else
    pen.active.reset();
}

void cancel(AppInterface& ui) {
  pen_tool::pen(ui).active.reset();
  pen_tool::pen(ui).drag.reset();
}

// Turns the direction to the nearest multiple of 45 degrees and keeps the distance: from (0, 0),
// the point (10, 1) becomes about (10.05, 0).
Point constrain(Point from, Point to) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double d = std::hypot(dx, dy);
  // Points this close together have no usable direction.
  if (d < 1e-9) return to;
  const double quarter = std::numbers::pi / 4.0;
  const double a = canvas::nearest(std::atan2(dy, dx) / quarter) * quarter;
  return {from.x + d * std::cos(a), from.y + d * std::sin(a)};
}

// Recomputes the handles of the knot and of its two neighbours, because each handle depends on the
// anchors on either side. Knots that are not smooth keep theirs.
void resmooth(std::vector<vec::Subpath>& subpaths, std::uint64_t subpath, std::uint64_t knot) {
  if (subpath >= subpaths.size()) return;
  vec::Subpath& sp = subpaths[subpath];
  const auto n = std::int64_t(sp.knots.size());
  if (n == 0) return;
  // A closed subpath of two knots is treated as open, since the same knot would be both
  // neighbours.
  const bool wrap = sp.closed && n > 2;
  std::vector<std::int64_t> list;
  // Signed, so that the knot before 0 is -1. In a closed subpath of four it wraps to 3; in an open
  // one it is skipped.
  for (std::int64_t i = std::int64_t(knot) - 1; i <= std::int64_t(knot) + 1; ++i) {
    std::int64_t j = i;
    if (wrap) j = ((i % n) + n) % n;
    if (j < 0 || j >= n) continue;
    if (std::ranges::find(list, j) == list.end()) list.push_back(j);
  }
  std::vector<Point> anchors;
  anchors.reserve(std::size_t(n));
  for (const auto& k : sp.knots) anchors.push_back(k.anchor);
  const auto neighbour = [&](std::int64_t i) -> std::optional<Point> {
    if (wrap) return anchors[std::size_t(((i % n) + n) % n)];
    if (i < 0 || i >= n) return std::nullopt;
    return anchors[std::size_t(i)];
  };
  for (const std::int64_t i : list) {
    vec::Knot& k = sp.knots[std::size_t(i)];
    if (!k.smooth) continue;
    const Point h = anchors[std::size_t(i)];
    const auto prev = neighbour(i - 1), next = neighbour(i + 1);
    // An end knot has one neighbour: its inner handle goes a third of the way there, so an end at
    // (0, 0) with its neighbour at (9, 3) gets (3, 1). The outer handle rests on the anchor.
    if (!prev && next) {
      k.in_ctrl = h;
      k.out_ctrl = {h.x + (next->x - h.x) / 3.0, h.y + (next->y - h.y) / 3.0};
    } else if (prev && !next) {
      k.out_ctrl = h;
      k.in_ctrl = {h.x + (prev->x - h.x) / 3.0, h.y + (prev->y - h.y) / 3.0};
    } else if (prev && next) {
      // The handles lie parallel to the line between the neighbours, at a sixth of its length.
      // With neighbours at (0, 0) and (6, 0), a knot at (3, 3) gets handles at (2, 3) and (4, 3).
      // A knot with no neighbour is left untouched.
      const Point o{(next->x - prev->x) / 6.0, (next->y - prev->y) / 6.0};
      k.in_ctrl = {h.x - o.x, h.y - o.y};
      k.out_ctrl = {h.x + o.x, h.y + o.y};
    }
  }
}

void draw_overlay(const DocumentsView& view, const uik::Painter& painter,
                  const canvas::ViewXform& xf, uik::Color32 color) {
  const Pen& pen = pen_tool::pen(view.ui);
  const auto to_screen = [&xf](Point p) { return xf.to_screen({float(p.x), float(p.y)}); };
  // Shows the raw points, because the curve is fitted on release.
  if (pen.drag && pen.drag->kind == PenDragKind::Freeform) {
    std::vector<uik::Vec2> trail;
    for (const Point& p : pen.drag->points) trail.push_back(to_screen(p));
    painter.path(std::move(trail), false, uik::Color32{}, uik::Stroke{1.5f, color});
    return;
  }
  const auto act = active(view);
  const vec::Path* path = nullptr;
  std::optional<edit::AnchorRef> current;
  if (pen.drag) {
    // A drag takes precedence over the document's path, so the user sees the edit before it is
    // saved.
    path = pen.drag->preview ? &*pen.drag->preview : &pen.drag->edited;
    current = pen.drag->anchor;
  } else if (act) {
    path = &act->second;
    const vec::Subpath& sp = act->second.subpaths[act->first.subpath];
    current = edit::AnchorRef{act->first.subpath, end_knot(sp, act->first.at_start)};
  }
  if (path != nullptr) {
    vector_ui::draw_outline(painter, path->subpaths, vector_ui::Mapping::of(xf), color);
    for (std::size_t s = 0; s < path->subpaths.size(); ++s) {
      const auto& knots = path->subpaths[s].knots;
      for (std::size_t k = 0; k < knots.size(); ++k) {
        const vec::Knot& knot = knots[k];
        const bool is_current = current && current->subpath == s && current->knot == k;
        const uik::Vec2 a = to_screen(knot.anchor);
        if (is_current) {
          for (const Point& h : {knot.in_ctrl, knot.out_ctrl}) {
            // A handle that sits on its anchor is skipped, as with a corner knot.
            if (std::abs(h.x - knot.anchor.x) + std::abs(h.y - knot.anchor.y) <= 1e-6) continue;
            painter.line_segment(a, to_screen(h), uik::Stroke{1.0f, color});
            painter.circle_filled(to_screen(h), 3.0f, color);
          }
        }
        painter.rect({{a.x - 3.0f, a.y - 3.0f}, {a.x + 3.0f, a.y + 3.0f}}, {},
                     is_current ? color : uik::Color32::white(), uik::Stroke{1.0f, color});
      }
    }
  }
  const auto& pointer = view.ui.pointer_doc;
  // The dashed line and the glyph belong to hovering; during a drag the preview takes their place.
  if (pen.drag || !pointer) return;
  const Point at{(*pointer)[0], (*pointer)[1]};
  if (act) {
    const vec::Subpath& sp = act->second.subpaths[act->first.subpath];
    painter.dashed_line(
        {to_screen(sp.knots[end_knot(sp, act->first.at_start)].anchor), to_screen(at)},
        uik::Stroke{1.0f, color}, 4.0f, 3.0f, 0.0f);
  }
  const char* glyph = nullptr;
  // Asks the same intent() as down does, so the glyph matches what a press here would do. Adding
  // to the active subpath and picking an anchor show none.
  switch (intent(view, at).intent) {
    case PenIntent::NewSubpath: glyph = "\u2731"; break;
    case PenIntent::CloseSubpath: glyph = "\u25CB"; break;
    case PenIntent::ContinueSubpath: glyph = "/"; break;
    case PenIntent::InsertAnchor: glyph = "+"; break;
    case PenIntent::DeleteAnchor: glyph = "\u2212"; break;
    default: break;
  }
  if (glyph == nullptr) return;
  const uik::Vec2 s = to_screen(at);
  (void)painter.text({s.x + 10.0f, s.y + 10.0f}, uik::Align2::left_top(), glyph,
                     uik::FontId{11.0f, uik::FontFamily::proportional()}, color);
}

// The pen's state is kept under this name in the interface's rows; both overloads must use the
// same one to reach the same state.
Pen& pen(AppInterface& ui) { return ui.rows.row<Pen>("pen"); }
const Pen& pen(const AppInterface& ui) { return ui.rows.row<Pen>("pen"); }

}  // namespace corvanthel_ui::pen_tool
