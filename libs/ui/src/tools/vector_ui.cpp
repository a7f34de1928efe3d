// The path and shape tools' options bar, the live shape a shape-tool drag describes, its preview
// and its creation, and path sampling for every path overlay.
#include "corvanthel_ui/vector_ui.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

#include "canvas/tool_feedback.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/vector_paths.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/direct_select.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/pen_tool.hpp"
#include "corvanthel_ui/preset_browser.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::vector_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace vec = corvanthel_doc::vector;
using canvas::nearest;
using canvas::number;

namespace {

// A drag becomes a JSON shape description in shape_geometry, which serves both the live preview
// and finish_shape, so both start from the same geometry rules. Paths become screen polylines in
// path_lines, using a Mapping built once from the view transform; the preview and the plain
// outlines both draw from those. The option bars write into tool_options, which later drags read.
// Document edits made here go through c.door.run as named commands, and a failed one leaves its
// message in the status fields.
constexpr std::pair<std::string_view, std::string_view> kPenModes[] = {{"path", "Path"},
                                                                       {"shape", "Shape"}};
// "new" must stay first: pen_bar leaves it out in path mode by skipping one entry.
constexpr std::pair<std::string_view, std::string_view> kPathOps[] = {
    {"new", "New Layer"},
    {"combine", "Combine Shapes"},
    {"subtract", "Subtract Front Shape"},
    {"intersect", "Intersect Shape Areas"},
    {"exclude", "Exclude Overlapping Shapes"}};
constexpr std::pair<std::string_view, std::string_view> kShapeModes[] = {{"shape", "Shape"}};

// Alpha is ignored. The finite test is needed because std::clamp lets a NaN through; here a NaN or
// infinite channel becomes 0. A channel of 0.2 gives 51.
uik::Color32 opaque(const std::array<float, 4>& c) {
  const auto byte = [](float v) {
    const double x = std::isfinite(v) ? std::clamp(double(v), 0.0, 1.0) : 0.0;
    return std::uint8_t(std::min(255.0, nearest(x * 255.0)));
  };
  return uik::Color32::from_rgb(byte(c[0]), byte(c[1]), byte(c[2]));
}

// The translated hint with each {name} replaced by the display form of its key.
void keyed_hint(uik::Ui& ui, std::string_view text,
                std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& [name, key] : keys) values.emplace_back(name, shortcuts::pretty(key));
  // Translation comes first because the lookup needs the text with its placeholders still in it.
  std::string out(i18n::t(text));
  for (const auto& [name, shown] : values) {
    const std::string token = "{" + name + "}";
    // The search resumes after the inserted text, so a key whose display form contained its own
    // token could not loop forever.
    for (auto at = out.find(token); at != std::string::npos;
         at = out.find(token, at + shown.size()))
      out.replace(at, token.size(), shown);
  }
  panels::hint(ui, out);
}

// The cubic Bernstein weights at t = k / 16.
struct Weights {
  std::array<std::array<double, 4>, 17> w{};
  // Built at compile time. The four weights of a row sum to 1; at k = 8, where t = 0.5, they are
  // 0.125, 0.375, 0.375 and 0.125.
  constexpr Weights() {
    for (int k = 0; k <= 16; ++k) {
      const double t = double(k) / 16.0, u = 1.0 - t;
      w[std::size_t(k)] = {u * u * u, 3.0 * u * u * t, 3.0 * u * t * t, t * t * t};
    }
  }
};
constexpr Weights kWeights;

// The curve from a to b uses a's outgoing and b's incoming control point; the other two belong to
// the neighbouring segments. k must lie in 0 to 16, as it indexes the table unchecked.
Point bezier(const vec::Knot& a, const vec::Knot& b, int k) {
  const auto& [w0, w1, w2, w3] = kWeights.w[std::size_t(k)];
  return {w0 * a.anchor.x + w1 * a.out_ctrl.x + w2 * b.in_ctrl.x + w3 * b.anchor.x,
          w0 * a.anchor.y + w1 * a.out_ctrl.y + w2 * b.in_ctrl.y + w3 * b.anchor.y};
}

}  // namespace

// The offsets make the view's document centre land on the middle of the screen rectangle. A flip
// mirrors x only. With the middle at x = 400, zoom 2 and centre 100, the x offset is 200, so
// document x 110 lands on 420; flipped, the scale is -2 and the offset 600, giving 380.
Mapping Mapping::of(const canvas::ViewXform& xf) {
  const uik::Vec2 c = xf.rect.center();
  const double s = (xf.flip ? -1.0 : 1.0) * double(xf.zoom);
  const double z = double(xf.zoom);
  return {s, z, double(c.x) - s * double(xf.center.x), double(c.y) - z * double(xf.center.y)};
}

// Lines and custom shapes count as well, since only ShapeKind::None is excluded.
bool is_shape_tool(Tool tool) { return tools::spec(tool).shape != tools::ShapeKind::None; }

void keyed_hint_of(uik::Ui& ui, std::string_view text,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
  keyed_hint(ui, text, keys);
}

void pen_bar(const ToolMenuContext& c, uik::Ui& ui) {
  ToolOptions& o = c.ui.ui_state.tool_options;
  (void)widgets::dropdown(ui, "pen-mode", o.vector_mode, kPenModes, 80.0f);
  panels::separator(ui);
  const bool shape = o.vector_mode == "shape";
  // Done after the mode dropdown, so a switch to path mode in this frame replaces "new" before the
  // list without it is shown.
  if (!shape && o.pen_op == "new") o.pen_op = "combine";
  std::vector<std::pair<std::string_view, std::string_view>> ops(
      std::begin(kPathOps) + (shape ? 0 : 1), std::end(kPathOps));
  // The dropdown works on a view of the stored string, which is replaced only when a change is
  // reported.
  std::string_view op = o.pen_op;
  if (widgets::dropdown(ui, "pen-op", op, ops, 170.0f)) o.pen_op = std::string(op);
}

void shape_bar(const ToolMenuContext& c, uik::Ui& ui) {
  ToolOptions& o = c.ui.ui_state.tool_options;
  // The mode is a local with a single choice, so nothing is stored from this dropdown.
  std::string_view mode = "shape";
  (void)widgets::dropdown(ui, "shape-mode", mode, kShapeModes, 80.0f);
  panels::separator(ui);
  panels::opt_label(ui, "Fill:");
  (void)widgets::checkbox(ui, o.shape_fill, "");
  const Tokens t = paint_util::tokens_of(ui);
  const auto [rect, response] = ui.allocate_exact_size({22.0f, 16.0f}, uik::Sense::hover());
  (void)response;
  // The swatch only displays the foreground colour, whether or not Fill is ticked; it senses hover
  // and its response is dropped.
  ui.painter().rect(rect, uik::Rounding::same(2.0f), opaque(c.docs.engine.tool.foreground),
                    uik::Stroke{1.0f, t.border});
  panels::opt_label(ui, "Stroke:");
  (void)widgets::value_field(ui, o.stroke_width, {0.0f, 288.0f}, "px", 58.0f);
}

void path_selection_hint(const ToolMenuContext& c, uik::Ui& ui) {
  panels::hint(ui, i18n::t(c.ui.ui_state.vector_mask_target
                               ? "Drag to move the targeted vector mask"
                               : "Drag to move the active shape's path or the Work Path"));
}

// Yields nothing for a tool without a shape or a drag that is too small, and callers then do
// nothing. A line keeps its direction from start to end, while the other kinds are reduced to an
// upright box with rounded position and size.
std::optional<json::Value> shape_geometry(const ToolOptions& o, Tool tool, canvas::Mods mods,
                                          std::array<double, 2> start, std::array<double, 2> end) {
  double dx = end[0] - start[0], dy = end[1] - start[1];
  const tools::ShapeKind kind = tools::spec(tool).shape;
  if (kind == tools::ShapeKind::Line) {
    // Snaps the angle to the nearest multiple of 45 degrees and keeps the dragged length. A drag
    // of (30, 10) lies at about 18 degrees, so it becomes horizontal with length about 31.6.
    if (mods.shift) {
      const double quarter = std::numbers::pi / 4.0;
      const double a = nearest(std::atan2(dy, dx) / quarter) * quarter;
      const double length = std::hypot(dx, dy);
      dx = length * std::cos(a);
      dy = length * std::sin(a);
    }
    // Written as a negated comparison so that a NaN length is rejected too.
    if (!(std::hypot(dx, dy) >= 1.0)) return std::nullopt;
    return json::Object{{"kind", "line"},
                        {"from", json::Array{number(start[0]), number(start[1])}},
                        {"to", json::Array{number(start[0] + dx), number(start[1] + dy)}},
                        {"weight", number(std::max(double(o.line_weight), 1.0))}};
  }
  if (!is_shape_tool(tool)) return std::nullopt;
  // The larger extent wins on both axes, and copysign keeps the direction of the drag: (-30, 10)
  // becomes (-30, 30).
  if (mods.shift) {
    const double m = std::max(std::abs(dx), std::abs(dy));
    dx = std::copysign(m, dx);
    dy = std::copysign(m, dy);
  }
  std::array<double, 2> origin = start, size = {dx, dy};
  // The start point becomes the centre. From (100, 100) with a drag of (20, 10), the origin is
  // (80, 90) and the size (40, 20). This follows the Shift step, so both keys together give a
  // centred square box.
  if (mods.alt) {
    origin = {start[0] - dx, start[1] - dy};
    size = {2.0 * dx, 2.0 * dy};
  }
  // The minimum handles drags to the left or upwards, where the size is negative. Position and
  // size are rounded separately, so the far edge can differ from the rounded pointer: start 10.4
  // and width 5.3 give 10 and 5, an edge at 15 rather than 16.
  const double x = nearest(std::min(origin[0], origin[0] + size[0]));
  const double y = nearest(std::min(origin[1], origin[1] + size[1]));
  const double w = nearest(std::abs(size[0])), h = nearest(std::abs(size[1]));
  // Tested after rounding, so a box 0.4 wide has width 0 and gives no shape.
  if (!(w >= 1.0) || !(h >= 1.0)) return std::nullopt;
  const json::Array rect{number(x), number(y), number(w), number(h)};
  switch (kind) {
    case tools::ShapeKind::Rectangle:
      if (o.corner_radius > 0) {
        const json::Value r = number(double(o.corner_radius));
        return json::Object{
            {"kind", "roundedRect"}, {"rect", rect}, {"radii", json::Array{r, r, r, r}}};
      }
      return json::Object{{"kind", "rect"}, {"rect", rect}};
    case tools::ShapeKind::Ellipse: return json::Object{{"kind", "ellipse"}, {"rect", rect}};
    case tools::ShapeKind::Triangle:
      return json::Object{{"kind", "polygon"}, {"rect", rect}, {"sides", std::uint64_t(3)}};
    case tools::ShapeKind::Polygon:
      return json::Object{{"kind", "polygon"},
                          {"rect", rect},
                          {"sides", std::uint64_t(std::max<std::uint32_t>(o.polygon_sides, 3))}};
    // Custom shapes land here: the plain rectangle only carries their box, which finish_shape
    // reads back.
    default: return json::Object{{"kind", "rect"}, {"rect", rect}};
  }
}

// Red, green and blue only, two lowercase digits each, with non-finite channels taken as 0. A byte
// of 200 splits into 12 and 8, written "c8".
std::string hex(const std::array<float, 4>& rgba) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (int i = 0; i < 3; ++i) {
    const float v = rgba[std::size_t(i)];
    const double c = std::isfinite(v) ? std::clamp(double(v), 0.0, 1.0) : 0.0;
    const int byte = int(std::min(255.0, nearest(c * 255.0)));
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// A null value means no fill; new_stroke uses the same convention for a stroke.
json::Value new_fill(const DocumentsView& view) {
  if (!view.ui.ui_state.tool_options.shape_fill) return json::Value();
  return hex(view.docs.engine.tool.foreground);
}

json::Value new_stroke(const DocumentsView& view) {
  const float width = view.ui.ui_state.tool_options.stroke_width;
  // A zero, negative or NaN width all count as no stroke.
  if (!(width > 0.0f)) return json::Value();
  return json::Object{{"width", number(double(width))},
                      {"color", hex(view.docs.engine.tool.background)}};
}

void finish_shape(const EditContext& c, Tool tool, std::array<double, 2> start,
                  std::array<double, 2> end, canvas::Mods mods) {
  auto shape = shape_geometry(c.ui.ui_state.tool_options, tool, mods, start, end);
  if (!shape) return;
  json::Value fill = new_fill(c), stroke = new_stroke(c);
  // Custom shapes leave by another route: only the box is taken from the geometry, and the preset
  // module receives it with the paint values.
  if (tools::spec(tool).shape == tools::ShapeKind::Custom) {
    const json::Value* r = shape->find("rect");
    if (r == nullptr || !r->is_array() || r->as_array().size() != 4) return;
    std::array<double, 4> rect{};
    for (std::size_t i = 0; i < 4; ++i) {
      const json::Value& v = r->as_array()[i];
      if (!v.is_number()) return;
      // A JSON number can be held as a float, an unsigned or a signed integer, and each kind has
      // its own accessor.
      rect[i] = v.kind() == json::Kind::Float  ? v.as_float()
                : v.kind() == json::Kind::UInt ? double(v.as_uint())
                                               : double(v.as_int());
    }
    // Alt needs no passing on because the box already includes it; Shift is handed over as well as
    // having squared the box.
    preset_panels::finish_custom_shape(c, rect, mods.shift, std::move(fill), std::move(stroke));
    return;
  }
  shape->as_object().insert_or_assign("fill", std::move(fill));
  shape->as_object().insert_or_assign("stroke", std::move(stroke));
  const CommandResult result = c.door.run("shape.create", *shape);
  if (!result) {
    c.ui.ui_state.status = result.error().message;
    c.ui.ui_state.status_error = true;
  }
}

void draw_shape_preview(const DocumentsView& view, uik::Context& ctx, const uik::Painter& painter,
                        const canvas::ViewXform& xf, Tool tool, std::array<double, 2> start,
                        std::array<double, 2> current, canvas::Mods mods) {
  const ToolOptions& o = view.ui.ui_state.tool_options;
  const auto shape = shape_geometry(o, tool, mods, start, current);
  if (!shape) return;
  // The outline is built from the same JSON that a release would start from, and nothing is drawn
  // if it can't be built.
  const auto outline = corvanthel_engine::vector_cmds::shape_path(*shape);
  if (!outline) return;
  const bool custom = tools::spec(tool).shape == tools::ShapeKind::Custom;
  // A custom shape previews as the bare contrast outline of its box, with neither fill nor stroke.
  const uik::Color32 fill =
      o.shape_fill && !custom ? opaque(view.docs.engine.tool.foreground) : uik::Color32{};
  // The stroke width is in document units, so it scales with the view: 3 at zoom 2 is drawn 6
  // wide.
  const uik::Stroke stroke =
      !custom && o.stroke_width > 0.0f
          ? uik::Stroke{o.stroke_width * xf.zoom, opaque(view.docs.engine.tool.background)}
          : uik::Stroke{};
  const uik::Color32 accent = Tokens::get(ctx).accent;
  const Mapping map = Mapping::of(xf);
  // Each outline is painted as closed, and the contrast lines go on last so that they stay visible
  // over the fill. The points are used twice, so they aren't moved into the first call.
  for (Polyline& line : path_lines(outline->subpaths, map)) {
    painter.path(line.points, true, fill, stroke);
    for (auto& s : tool_feedback::contrast_path(line.points, true, accent))
      painter.add(std::move(s));
  }
}

// Gives one polyline for each subpath, in order, with an empty one for a subpath that has no
// knots, so indices match the input.
std::vector<Polyline> path_lines(const std::vector<vec::Subpath>& subpaths, const Mapping& map) {
  std::vector<Polyline> out;
  out.reserve(subpaths.size());
  for (const vec::Subpath& sp : subpaths) {
    Polyline line;
    line.closed = sp.closed;
    const std::size_t n = sp.knots.size();
    // A closed subpath has one more segment, from the last knot back to the first. Four knots give
    // 4 segments and 68 points when closed, 3 and 51 when open. The test for zero keeps the
    // unsigned n - 1 from wrapping.
    const std::size_t segments = sp.closed ? n : (n == 0 ? 0 : n - 1);
    line.points.reserve(segments * 17);
    for (std::size_t j = 0; j < segments; ++j) {
      const vec::Knot& a = sp.knots[j];
      const vec::Knot& b = sp.knots[(j + 1) % n];
      // The shared end point is the next segment's start: mapped once, written twice.
      if (j == 0)
        line.points.push_back(map(a.anchor));
      else
        line.points.push_back(line.points.back());
      // Only the 15 inner samples are computed; both ends come straight from the anchors, so
      // neighbouring segments meet exactly.
      for (int k = 1; k < 16; ++k) line.points.push_back(map(bezier(a, b, k)));
      line.points.push_back(map(b.anchor));
    }
    // An open subpath with a single knot has no segments but still yields its one point.
    if (line.points.empty() && n > 0) line.points.push_back(map(sp.knots.front().anchor));
    out.push_back(std::move(line));
  }
  return out;
}

void draw_outline(const uik::Painter& painter, const std::vector<vec::Subpath>& subpaths,
                  const Mapping& map, uik::Color32 color) {
  for (Polyline& line : path_lines(subpaths, map))
    painter.path(std::move(line.points), line.closed, uik::Color32{}, uik::Stroke{1.0f, color});
}

// Paints in layers: the live shape preview first, then either the editable anchors or the plain
// outlines, and the pen's own overlay on top.
void draw_overlay(const DocumentsView& view, uik::Context& ctx, const uik::Painter& painter,
                  const canvas::ViewXform& xf) {
  const Tool tool = view.ui.ui_state.tool;
  const uik::Color32 accent = Tokens::get(ctx).accent;
  const auto& drag = view.ui.gestures.drag;
  if (drag && drag->kind == canvas::kToolGesture && is_shape_tool(drag->tool))
    draw_shape_preview(view, ctx, painter, xf, drag->tool, drag->start, drag->end(), drag->current);
  const tools::ToolSpec& row = tools::spec(tool);
  const bool pen = row.pen != tools::PenKind::None;
  // Anchors show when the tool's row asks for them, when a borrowing tool has the command key
  // held, or while a Direct Selection drag is under way, whatever the tool.
  const bool anchors = row.anchors != tools::AnchorMode::None ||
                       (row.has(tools::kBorrowsAnchors) && ctx.input().modifiers.command) ||
                       direct_select::direct_selection(view.ui).drag.has_value();
  if (anchors) {
    direct_select::draw_overlay(view, ctx, painter, xf, accent);
  } else {
    const auto* state = view.docs.engine.active_doc();
    // These point into the document itself and are used only within this call.
    std::vector<const vec::Path*> outlines;
    const corvanthel_doc::Layer* layer =
        state && state->active_layer() ? state->doc->layer(*state->active_layer()) : nullptr;
    const auto* shape = layer ? std::get_if<vec::ShapeLayer>(&layer->content.kind) : nullptr;
    if (state && row.has(tools::kShowsPaths)) {
      if (state->doc->work_path) outlines.push_back(&*state->doc->work_path);
      if (shape) outlines.push_back(&shape->path);
    }
    // The targeted mask's outline doesn't depend on kShowsPaths, unlike the work path and the
    // shape's path above.
    if (layer && !shape && view.ui.ui_state.vector_mask_target && layer->vector_mask)
      outlines.push_back(&layer->vector_mask->path);
    const Mapping map = Mapping::of(xf);
    for (const vec::Path* path : outlines) {
      draw_outline(painter, path->subpaths, map, accent);
      if (!row.has(tools::kMarksKnots)) continue;
      for (const auto& sp : path->subpaths)
        for (const auto& k : sp.knots) {
          const Vec2 a = map(k.anchor);
          // The offsets are added after mapping, so knot marks stay 6 units wide on screen at any
          // zoom.
          const uik::Rect mark{{a.x - 3.0f, a.y - 3.0f}, {a.x + 3.0f, a.y + 3.0f}};
          painter.rect_filled(mark, {}, uik::Color32::white());
          painter.rect_stroke(mark.shrink(0.5f), {}, uik::Stroke{1.0f, accent});
        }
    }
  }
  if (pen) pen_tool::draw_overlay(view, painter, xf, accent);
}

// Moves one target by the drag's offset. A targeted mask on a non-shape layer comes first, then
// the active shape, then the work path; with none of them nothing happens.
void path_selection_finish(const EditContext& c, std::array<double, 2> start,
                           std::array<double, 2> end) {
  const double dx = end[0] - start[0], dy = end[1] - start[1];
  // The threshold adds both axes, so (0.25, 0.25) just counts as a move. A smaller or NaN offset
  // leaves the document untouched.
  if (!(std::abs(dx) + std::abs(dy) >= 0.5)) return;
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return;
  const corvanthel_doc::Layer* layer =
      state->active_layer() ? state->doc->layer(*state->active_layer()) : nullptr;
  const auto* shape = layer ? std::get_if<vec::ShapeLayer>(&layer->content.kind) : nullptr;
  const corvanthel_geom::Affine move = corvanthel_geom::Affine::translate(dx, dy);
  CommandResult result = json::Value();
  if (layer && !shape && c.ui.ui_state.vector_mask_target && layer->vector_mask) {
    result = c.door.run("layer.vectorMask.edit",
                        json::Object{{"layer", layer->id.value},
                                     {"path", corvanthel_engine::vector_cmds::path_json(
                                                  layer->vector_mask->path.transform(move))}});
  } else if (shape) {
    // A shape is sent just the offset, whereas the mask and work path commands get the whole path
    // already moved.
    result = c.door.run("shape.edit", json::Object{{"layer", layer->id.value},
                                                   {"move", json::Array{number(dx), number(dy)}}});
  } else if (state->doc->work_path) {
    result =
        c.door.run("path.set", json::Object{{"name", "work"},
                                            {"path", corvanthel_engine::vector_cmds::path_json(
                                                         state->doc->work_path->transform(move))}});
  } else {
    return;
  }
  if (!result) {
    c.ui.ui_state.status = result.error().message;
    c.ui.ui_state.status_error = true;
  }
}

}  // namespace corvanthel_ui::vector_ui
