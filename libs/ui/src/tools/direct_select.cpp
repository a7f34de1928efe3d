// The editable paths and the Direct Selection and Convert Point gestures: hit testing the
// candidate paths, the anchor selection and marquee, the drag previews and the one command of
// the release.
#include "corvanthel_ui/direct_select.hpp"

#include <algorithm>
#include <cmath>

#include "canvas/tool_feedback.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/pen_tool.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_vector/edit.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::direct_select {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace vec = corvanthel_doc::vector;
namespace edit = corvanthel_vector::edit;
using canvas::number;

namespace {

// Turns pointer events into edits of anchors, handles and segments, and draws the result. A press
// is hit tested against the candidate paths and stores either an Edit or a Marquee in the shared
// DirectSelection row; moves update it, and the release takes it out and ends it. An Edit keeps
// the path as it was at the press, so previews never touch the document, and the release sends one
// command through the command door. A Marquee changes the selection alone. Distances on screen are
// converted with the zoom of the active view, or 1.0 where there is none.
double zoom_of(const DocumentsView& view) {
  const auto& active = view.docs.engine.active;
  const auto& views = view.ui.ui_state.views;
  if (!active || *active >= views.size()) return 1.0;
  return double(views[*active].zoom);
}

// Points travel in command parameters as two-element arrays, x first.
json::Array xy(Point p) { return json::Array{number(p.x), number(p.y)}; }

// Side 0 is the incoming control and any other value the outgoing one. The result refers into the
// given knot, so callers holding a const knot copy it first.
Point& handle_of(vec::Knot& k, std::uint8_t side) { return side == 0 ? k.in_ctrl : k.out_ctrl; }

// Which mode a press serves: 0 none, 1 direct selection, 2 convert.
int mode_of(const EditContext& c, const canvas::Mods& mods) {
  const tools::ToolSpec& row = tools::spec(c.ui.ui_state.tool);
  // Rows with this trait get the modes only through modifiers, and their own AnchorMode is not
  // consulted. Command is tested first and so wins over Alt.
  if (row.has(tools::kBorrowsAnchors)) {
    if (mods.command) {
      // The pen is cancelled before any hit test, so it happens even when the press lands on
      // nothing and starts a marquee.
      pen_tool::cancel(c.ui);
      return 1;
    }
    // Alt converts only while the pen has no drag and is not active; otherwise the press gets mode
    // 0 and pointer returns false for it.
    if (mods.alt && !pen_tool::pen(c.ui).drag && !pen_tool::active(c)) return 2;
    return 0;
  }
  switch (row.anchors) {
    // Command turns the convert tool off for this press, as 0 makes pointer decline it.
    case tools::AnchorMode::Convert: return mods.command ? 0 : 2;
    case tools::AnchorMode::Direct: return 1;
    default: return 0;
  }
}

// Tells pointer whether a move or release without a stored drag still counts as handled. This is
// so for the convert and direct tools, but not for tools that merely borrow a mode through
// modifiers.
bool serves_moves(Tool tool) {
  const tools::AnchorMode mode = tools::spec(tool).anchors;
  return mode == tools::AnchorMode::Convert || mode == tools::AnchorMode::Direct;
}

void press(const EditContext& c, const canvas::ToolEvent& e, const canvas::Mods& mods, int mode,
           bool& consumed) {
  DirectSelection& sel = direct_select::direct_selection(c.ui);
  // The reach is six screen pixels in document units: 3 at zoom 2, 12 at zoom 0.5. The floor of
  // 0.01 prevents a division by zero and caps the reach at 600.
  const double tol = 6.0 / std::max(zoom_of(c), 0.01);
  const bool convert = mode == 2;
  const Point at{e.x, e.y};
  // Candidates are tried in order and the first one hit ends the search, so the active layer's
  // path wins over the work path where they overlap.
  for (auto& [ref, path] : candidates(c)) {
    std::vector<edit::HandleRef> shown;
    // Handles can be hit only on the path already selected, and only those that the overlay shows.
    if (sel.path == ref)
      for (const HandleRef& h : shown_handles(sel, path.subpaths))
        shown.push_back(
            {h.subpath, h.knot, h.side == 0 ? edit::HandleSide::In : edit::HandleSide::Out});
    const auto hit = edit::hit(path, shown, at.x, at.y, tol);
    if (!hit) continue;
    // Indices mean something only within one path, so a hit on another path drops the old anchors
    // and segment before new ones are stored.
    if (sel.path != ref) sel = DirectSelection{std::nullopt, ref, std::nullopt, {}};
    sel.drag.reset();
    Edit d;
    d.path = ref;
    d.press = d.current = at;
    if (const auto* a = std::get_if<edit::Hit::Anchor>(&hit->kind)) {
      d.subpath = a->subpath;
      d.knot = a->knot;
      if (convert) {
        d.what = DragWhat::ConvertPoint;
      } else {
        // Anchor and segment selections replace each other; choosing an anchor here clears the
        // segment.
        sel.segment.reset();
        const Index k{a->subpath, a->knot};
        if (mods.alt) {
          sel.anchors.clear();
          // Alt selects each anchor of the hit subpath, replacing the previous anchors, and the
          // drag then moves them together.
          for (const auto& r : edit::subpath_anchors(path, a->subpath))
            sel.anchors.emplace_back(r.subpath, r.knot);
        } else if (mods.shift) {
          // Shift toggles. An anchor already selected is removed and the press ends without a
          // drag, so the moves that follow change nothing.
          if (const auto it = std::ranges::find(sel.anchors, k); it != sel.anchors.end()) {
            sel.anchors.erase(it);
            consumed = true;
            return;
          }
          sel.anchors.push_back(k);
        } else if (std::ranges::find(sel.anchors, k) == sel.anchors.end()) {
          sel.anchors = {k};
        }
        d.what = DragWhat::MoveAnchors;
        // The edit holds its own copy of the anchors, which preview and release_edit read instead
        // of the live selection.
        d.anchors = sel.anchors;
      }
    } else if (const auto* h = std::get_if<edit::Hit::Handle>(&hit->kind)) {
      d.what = DragWhat::MoveHandle;
      d.subpath = h->subpath;
      d.knot = h->knot;
      d.out = h->side == edit::HandleSide::Out;
      // Convert mode or Alt marks the handle as independent; the flag goes to both the preview and
      // the command.
      d.independent = convert || mods.alt;
      const vec::Knot& k = path.subpaths[h->subpath].knots[h->knot];
      // The handle's own position is kept beside the press point, so it moves by the pointer's
      // offset and does not jump to the pointer. A handle at (20, 5) grabbed at (21, 5) and
      // dragged to (31, 5) ends at (30, 5).
      d.origin = d.out ? k.out_ctrl : k.in_ctrl;
    } else {
      const auto& s = std::get<edit::Hit::Segment>(hit->kind);
      if (convert) {
        // A segment has no point to convert, yet the press is consumed and no later candidate is
        // tried.
        consumed = true;
        return;
      }
      if (mods.alt) {
        sel.segment.reset();
        sel.anchors.clear();
        for (const auto& r : edit::subpath_anchors(path, s.subpath))
          sel.anchors.emplace_back(r.subpath, r.knot);
        d.what = DragWhat::MoveAnchors;
        d.anchors = sel.anchors;
      } else {
        sel.anchors.clear();
        sel.segment = Index{s.subpath, s.segment};
        d.what = DragWhat::BendSegment;
        d.subpath = s.subpath;
        // For a bend, the knot field carries the segment index, and t the place on the segment
        // that was hit.
        d.knot = s.segment;
        d.t = s.t;
      }
    }
    // The path is moved out of the local candidate list, not out of the document, so this has to
    // follow the last use of path.
    d.before = std::move(path);
    sel.drag = std::move(d);
    consumed = true;
    return;
  }
  // A convert press that hits nothing stays unconsumed, so pointer returns false and no marquee
  // starts.
  if (convert) return;
  sel.drag = Marquee{at, at, mods.shift};
  consumed = true;
}

void preview(Edit& d) {
  // Each preview starts again from the path at the press and applies the full offset, so moves do
  // not add up and a failed step leaves no trace in the next one.
  vec::Path w = d.before;
  const double dx = d.current.x - d.press.x, dy = d.current.y - d.press.y;
  bool ok = true;
  switch (d.what) {
    case DragWhat::MoveAnchors: {
      std::vector<edit::AnchorRef> refs;
      for (const auto& [s, k] : d.anchors) refs.push_back({s, k});
      ok = edit::move_anchors(w, refs, dx, dy).has_value();
      break;
    }
    case DragWhat::MoveHandle:
      ok = edit::move_handle(w, {d.subpath, d.knot},
                             d.out ? edit::HandleSide::Out : edit::HandleSide::In, d.independent,
                             d.origin.x + dx, d.origin.y + dy)
               .has_value();
      break;
    case DragWhat::BendSegment:
      ok = edit::bend_segment(w, {d.subpath, d.knot}, dx, dy, d.t).has_value();
      break;
    case DragWhat::ConvertPoint:
      // The other cases get their verdict from the edit call; here the indices are checked by hand
      // before the knot is touched.
      ok = d.subpath < w.subpaths.size() && d.knot < w.subpaths[d.subpath].knots.size();
      if (ok) {
        vec::Knot& k = w.subpaths[d.subpath].knots[d.knot];
        k.out_ctrl = d.current;
        // The incoming control is the outgoing one mirrored through the anchor. With the anchor at
        // (10, 10) and the pointer at (14, 12) it becomes (6, 8).
        k.in_ctrl = {2.0 * k.anchor.x - d.current.x, 2.0 * k.anchor.y - d.current.y};
        k.smooth = true;
      }
      break;
  }
  // A failed edit clears the preview, and draw_overlay then falls back to the stored path.
  if (ok)
    d.preview = std::move(w);
  else
    d.preview.reset();
}

void release_marquee(const EditContext& c, const Marquee& m) {
  DirectSelection& sel = direct_select::direct_selection(c.ui);
  sel.segment.reset();
  // The first candidate with an anchor inside the box takes the selection; anchors of later
  // candidates are not added, since one selection covers one path.
  for (const auto& [ref, path] : candidates(c)) {
    const auto found = edit::anchors_in(path, m.start.x, m.start.y, m.end.x, m.end.y);
    if (found.empty()) continue;
    // Existing anchors survive only if the marquee is additive and the path is the same. An
    // additive marquee that catches another path replaces the selection.
    if (!(m.additive && sel.path == ref)) {
      sel.path = ref;
      sel.anchors.clear();
    }
    for (const auto& r : found) {
      const Index k{r.subpath, r.knot};
      if (std::ranges::find(sel.anchors, k) == sel.anchors.end()) sel.anchors.push_back(k);
    }
    return;
  }
  // An empty marquee clears the anchors but keeps sel.path; an additive one leaves them as they
  // were.
  if (!m.additive) sel.anchors.clear();
}

void release_edit(const EditContext& c, const Edit& d) {
  const double dx = d.current.x - d.press.x, dy = d.current.y - d.press.y;
  // Movement counts from one screen pixel between press and release. At zoom 0.5 an offset of 1.5
  // units is 0.75 pixels and counts as a click.
  const bool moved = std::hypot(dx, dy) * zoom_of(c) >= 1.0;
  // The path reference is the base of the parameters, so the keys added below must not reuse its
  // "name" and "layer".
  json::Object params = d.path.to_json();
  std::string_view id;
  switch (d.what) {
    case DragWhat::ConvertPoint:
      id = "path.convertPoint";
      params.insert_or_assign("subpath", d.subpath);
      params.insert_or_assign("knot", d.knot);
      // Conversion is the one edit that also runs on a plain click; "out" is then absent, and with
      // a drag it carries the new outgoing control.
      if (moved) params.insert_or_assign("out", xy(d.current));
      break;
    case DragWhat::MoveAnchors: {
      if (!moved) return;
      id = "path.moveAnchors";
      json::Array anchors;
      for (const auto& [s, k] : d.anchors) anchors.emplace_back(json::Array{s, k});
      params.insert_or_assign("anchors", std::move(anchors));
      params.insert_or_assign("move", json::Array{number(dx), number(dy)});
      break;
    }
    case DragWhat::MoveHandle:
      if (!moved) return;
      id = "path.moveHandle";
      params.insert_or_assign("subpath", d.subpath);
      params.insert_or_assign("knot", d.knot);
      params.insert_or_assign("handle", d.out ? "out" : "in");
      params.insert_or_assign("to", xy({d.origin.x + dx, d.origin.y + dy}));
      params.insert_or_assign("independent", d.independent);
      break;
    case DragWhat::BendSegment:
      if (!moved) return;
      id = "path.bendSegment";
      params.insert_or_assign("subpath", d.subpath);
      params.insert_or_assign("knot", d.knot);
      params.insert_or_assign("t", number(d.t));
      params.insert_or_assign("move", json::Array{number(dx), number(dy)});
      break;
  }
  // The command gets offsets and indices, not the previewed path, so its edit has to agree with
  // preview for the result to match what was drawn.
  const CommandResult result = c.door.run(id, params);
  if (!result) {
    c.ui.ui_state.status = result.error().message;
    c.ui.ui_state.status_error = true;
  }
}

}  // namespace

json::Object PathRef::to_json() const {
  if (const Layer* l = as_layer()) return json::Object{{"name", "layer"}, {"layer", l->id.value}};
  return json::Object{{"name", "work"}};
}

// Looks a reference up in the given document and returns null if the layer or path is gone. The
// pointer refers into that document and must not outlive it. A vector mask is found here whether
// or not it is the current target, unlike in candidates.
const vec::Path* path_of(const corvanthel_doc::Document& doc, const PathRef& ref) {
  const PathRef::Layer* l = ref.as_layer();
  if (l == nullptr) return doc.work_path ? &*doc.work_path : nullptr;
  const corvanthel_doc::Layer* layer = doc.layer(l->id);
  if (layer == nullptr) return nullptr;
  if (const auto* shape = std::get_if<vec::ShapeLayer>(&layer->content.kind)) return &shape->path;
  return layer->vector_mask ? &layer->vector_mask->path : nullptr;
}

// Collects copies of the editable paths: the active layer's shape path, or its vector mask when
// that is the target, then the work path. The order is the priority for hit testing and the
// marquee. Without an active document the list is empty.
std::vector<std::pair<PathRef, vec::Path>> candidates(const DocumentsView& view) {
  std::vector<std::pair<PathRef, vec::Path>> out;
  const auto* state = view.docs.engine.active_doc();
  if (state == nullptr) return out;
  const corvanthel_doc::Document& doc = *state->doc;
  if (const auto& id = state->active_layer()) {
    if (const corvanthel_doc::Layer* layer = doc.layer(*id)) {
      const auto* shape = std::get_if<vec::ShapeLayer>(&layer->content.kind);
      if (shape != nullptr)
        out.emplace_back(PathRef::layer(*id), shape->path);
      else if (view.ui.ui_state.vector_mask_target && layer->vector_mask)
        out.emplace_back(PathRef::layer(*id), layer->vector_mask->path);
    }
  }
  if (doc.work_path) out.emplace_back(PathRef::work(), *doc.work_path);
  return out;
}

std::vector<HandleRef> shown_handles(const DirectSelection& sel,
                                     const std::vector<vec::Subpath>& subpaths) {
  std::vector<HandleRef> refs;
  // A selected anchor offers both of its handles.
  for (const auto& [s, k] : sel.anchors) {
    refs.push_back({s, k, 0});
    refs.push_back({s, k, 1});
  }
  if (sel.segment) {
    const auto [s, g] = *sel.segment;
    // A selected segment offers the two controls that shape it: the outgoing one of its first knot
    // and the incoming one of its next.
    refs.push_back({s, g, 1});
    if (s < subpaths.size()) {
      const vec::Subpath& sp = subpaths[s];
      if (g + 1 < sp.knots.size())
        refs.push_back({s, g + 1, 0});
      else if (sp.closed && sp.knots.size() > 1 && g + 1 == sp.knots.size())
        refs.push_back({s, 0, 0});
    }
  }
  // Indices may be stale after the path has changed, so the range test comes before the knot is
  // read. Handles lying on their anchor are dropped too, as they could not be told apart from it.
  std::erase_if(refs, [&](const HandleRef& h) {
    if (h.subpath >= subpaths.size() || h.knot >= subpaths[h.subpath].knots.size()) return true;
    vec::Knot k = subpaths[h.subpath].knots[h.knot];
    const Point p = handle_of(k, h.side);
    return std::abs(p.x - k.anchor.x) <= 1e-9 && std::abs(p.y - k.anchor.y) <= 1e-9;
  });
  return refs;
}

// Routes one event through the gesture and returns whether it was handled. The mode is worked out
// at the press alone; drag and release go by the stored drag, so a modifier let go midway does not
// change the edit.
bool pointer(const EditContext& c, const canvas::ToolEvent& e, const canvas::Mods& mods) {
  DirectSelection& sel = direct_select::direct_selection(c.ui);
  switch (e.phase) {
    case canvas::Phase::Pressed: {
      const int mode = mode_of(c, mods);
      if (mode == 0) return false;
      bool consumed = false;
      press(c, e, mods, mode, consumed);
      return consumed;
    }
    case canvas::Phase::Dragged:
      if (!sel.drag) return serves_moves(c.ui.ui_state.tool);
      if (auto* m = std::get_if<Marquee>(&*sel.drag)) {
        m->end = {e.x, e.y};
      } else {
        Edit& d = std::get<Edit>(*sel.drag);
        d.current = {e.x, e.y};
        preview(d);
      }
      return true;
    case canvas::Phase::Released: {
      if (!sel.drag) return serves_moves(c.ui.ui_state.tool);
      // The drag is taken out and cleared before the command runs, so a refused command leaves
      // neither a drag nor a preview behind.
      auto drag = std::move(*sel.drag);
      sel.drag.reset();
      if (auto* m = std::get_if<Marquee>(&drag)) {
        m->end = {e.x, e.y};
        release_marquee(c, *m);
      } else {
        Edit& d = std::get<Edit>(drag);
        // The release position replaces the last drag position, so the command uses the final
        // point even if no move came before it.
        d.current = {e.x, e.y};
        release_edit(c, d);
      }
      return true;
    }
  }
  return false;
}

void draw_overlay(const DocumentsView& view, uik::Context& ctx, const uik::Painter& painter,
                  const canvas::ViewXform& xf, uik::Color32 color) {
  const DirectSelection& sel = direct_select::direct_selection(view.ui);
  const auto to_screen = [&xf](Point p) { return xf.to_screen({float(p.x), float(p.y)}); };
  const Edit* editing = sel.drag ? std::get_if<Edit>(&*sel.drag) : nullptr;
  for (const auto& [ref, stored] : candidates(view)) {
    // The preview stands in for the stored path only on the path being edited; the others are
    // drawn as stored.
    const vec::Path& path =
        editing && editing->path == ref && editing->preview ? *editing->preview : stored;
    vector_ui::draw_outline(painter, path.subpaths, vector_ui::Mapping::of(xf), color);
    const bool selected_path = sel.path == ref;
    if (selected_path) {
      for (const HandleRef& h : shown_handles(sel, path.subpaths)) {
        // No range test is needed, since shown_handles has filtered its list against these same
        // subpaths.
        vec::Knot k = path.subpaths[h.subpath].knots[h.knot];
        const uik::Vec2 a = to_screen(k.anchor), p = to_screen(handle_of(k, h.side));
        painter.line_segment(a, p, uik::Stroke{1.0f, color});
        painter.circle_filled(p, 3.0f, color);
      }
    }
    for (std::size_t s = 0; s < path.subpaths.size(); ++s) {
      const auto& knots = path.subpaths[s].knots;
      for (std::size_t k = 0; k < knots.size(); ++k) {
        const bool on =
            selected_path && std::ranges::find(sel.anchors, Index{s, k}) != sel.anchors.end();
        const uik::Vec2 a = to_screen(knots[k].anchor);
        painter.rect({{a.x - 3.0f, a.y - 3.0f}, {a.x + 3.0f, a.y + 3.0f}}, {},
                     on ? color : uik::Color32::white(), uik::Stroke{1.0f, color});
      }
    }
  }
  if (const Marquee* m = sel.drag ? std::get_if<Marquee>(&*sel.drag) : nullptr) {
    const uik::Vec2 a = to_screen(m->start), b = to_screen(m->end);
    // The corners are listed around the box, so the closed outline does not cross itself whichever
    // way the marquee was dragged.
    painter.extend(
        tool_feedback::ants({a, {b.x, a.y}, b, {a.x, b.y}}, true, tool_feedback::ants_phase(ctx)));
  }
}

DirectSelection& direct_selection(AppInterface& ui) {
  // Both overloads must name the same key and type, or readers and writers would use different
  // rows.
  return ui.rows.row<DirectSelection>("direct_selection");
}
const DirectSelection& direct_selection(const AppInterface& ui) {
  return ui.rows.row<DirectSelection>("direct_selection");
}

}  // namespace corvanthel_ui::direct_select
