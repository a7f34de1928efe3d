/*
 * Runs a transform session from start to commit. The begin functions copy the document as a
 * backdrop without the moving pixels, turn those pixels into a preview image, and hand both to
 * open, which stores the preview and the session side by side in the interface state. Pointer
 * events pick a handle and reshape the session's quad, always computed from the quad at the start
 * of the drag, and draw_overlay shows the image through that quad. When input is at rest,
 * track_steps records the state for the session's own undo and redo. Commit sends the result to
 * the shell as one command, while cancel drops the session and takes back a layer that was made
 * for it.
 */
#include "corvanthel_ui/transform_tool.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>

#include "corvanthel_algo/homography.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/masks.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/snap.hpp"
#include "corvanthel_geom/warp.hpp"
#include "corvanthel_geom/warp_json.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::transform_tool {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerId;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
using Fail = std::unexpected<std::string>;
using canvas::Mods;
using canvas::Phase;
using canvas::ToolEvent;

// The toolkit's largest texture side.
constexpr std::uint32_t kToolkitTextureSide = 8192;
// Where the tint of a selection session is reduced to.
constexpr double kTintSide = 2048.0;

std::array<double, 4> as_floats(const Rect& r) {
  return {double(r.x0), double(r.y0), double(r.x1), double(r.y1)};
}

// The GPU canvas's tiles are at most the device's largest texture side.
std::uint32_t largest_preview_side(const TransformContext& c) {
  // The toolkit's limit is the lower bound: a GPU canvas can raise the result above 8192 but not
  // reduce it, and without one the limit stands.
  std::uint32_t side = kToolkitTextureSide;
  if (c.gpu != nullptr) side = std::max(side, c.gpu->tile());
  return side;
}

// The masks linked to the layer that a preview of its own pixels shows, with the storage of a
// combined one.
struct PreviewMask {
  std::optional<Surface> combined;
  transform_tex::MaskRef ref;
};

// A pixel mask alone is passed with its own density. A combined mask is passed with density 1, so
// that nothing is scaled a second time. An empty ref means the preview shows the pixels unmasked.
PreviewMask preview_mask(const Layer& layer, const Rect& rect) {
  PreviewMask out;
  const bool vector_on =
      layer.vector_mask && layer.vector_mask->enabled && layer.vector_mask->linked;
  const bool pixel_on = layer.mask && layer.mask->enabled;
  if (!vector_on) {
    if (pixel_on && layer.mask->linked) out.ref = {&layer.mask->surface, layer.mask->density};
    return out;
  }
  // A vector mask moves with the layer; an enabled pixel mask left behind would no longer
  // match it, so the two show together only when both move.
  if (pixel_on && !layer.mask->linked) return out;
  out.combined = corvanthel_compose::masks::combined_mask(layer, rect);
  if (out.combined) out.ref = {&*out.combined, 1.0f};
  return out;
}

json::Value transform_json(const TransformSession& s) {
  return json::Object{{"transform", json_forms::to_json(s)}};
}

// Top left, top right, bottom right, bottom left, the corner order used for quads throughout.
// commit compares a quad with this result to see whether anything changed.
std::array<Point2, 4> rect_corners(const std::array<double, 4>& r) {
  return {Point2{r[0], r[1]}, Point2{r[2], r[1]}, Point2{r[2], r[3]}, Point2{r[0], r[3]}};
}

// Takes the made layer away again: the engine steps back over it and forgets the step.
void unmake(const TransformContext& c) {
  (void)c.docs.engine.undo();
  if (auto* state = c.docs.engine.active_doc()) state->history.drop_future();
  c.shell.sync_views();
}

// The preview and session of a start, replacing any open one.
void open(const TransformContext& c, uik::Context& ctx, transform_tex::Preview image,
          std::shared_ptr<const Document> backdrop, std::uint64_t serial, float opacity,
          TransformSession session) {
  // The serial makes the texture name unique to the session, so a new session does not pick up the
  // images of an earlier one.
  TransformPreview preview;
  preview.textures = std::make_shared<transform_tex::PreviewTextures>(
      ctx, "transform-" + std::to_string(serial), std::move(image));
  preview.backdrop = std::move(backdrop);
  preview.serial = serial;
  preview.opacity = opacity;
  preview.tool = c.ui.ui_state.tool;
  transform_tool::transform_preview(c.ui) = std::move(preview);
  c.ui.ui_state.transform = std::move(session);
  // Must come last: start_steps does nothing unless both preview and session are in place, and it
  // takes its first state from the session.
  start_steps(c.ui);
}

// Session serials come from the interface's common id counter, which moves on by one each time.
std::uint64_t take_serial(const TransformContext& c) { return c.ui.ui_state.next_id++; }

// Starts a session on a single gray surface instead of a layer's content. The surface is split by
// the selection into a moving and a remaining part; the first becomes the preview, the second
// replaces the surface in the backdrop.
corvanthel_base::Expected<void, std::string> begin_lone(const TransformContext& c,
                                                        uik::Context& ctx,
                                                        const json::Value& target,
                                                        const json::Value& params,
                                                        const Surface& surface) {
  const auto& state = *c.docs.engine.active_doc();
  const Document& doc = *state.doc;
  // A surface without content uses the whole document as its box. The selection then narrows the
  // box, and if the two do not meet there is nothing to move and the start fails.
  Rect bounds = surface.content_bounds();
  if (bounds.is_empty())
    bounds = Rect{0, 0, std::int32_t(doc.size.width), std::int32_t(doc.size.height)};
  if (doc.selection) bounds = bounds.intersect(doc.selection->content_bounds());
  if (bounds.is_empty()) return Fail("Could not transform: nothing is selected");
  Surface mask = doc.selection ? *doc.selection
                               : Surface(corvanthel_color::PixelFormat{
                                     corvanthel_color::ColorMode::Grayscale,
                                     corvanthel_color::SampleType::U8, false});
  // Without a selection a full mask over the box stands in for one, so the same split serves both
  // cases.
  if (!doc.selection) {
    const float full = 1.0f;
    mask.fill_rect(bounds, std::span<const float>(&full, 1));
  }
  auto split = corvanthel_engine::transform_cmds::split_gray_selected(surface, mask);
  if (!split) return Fail("this channel can't be transformed");
  type_tool::commit(c);
  const std::optional<LayerId> active = state.active_layer();
  auto backdrop = std::make_shared<Document>(*c.docs.engine.active_doc()->doc);
  // The backdrop is a copy, so the document itself keeps its pixels. Without this replacement the
  // moving part would show twice, once in place and once under the handles.
  if (auto into = corvanthel_engine::transform_cmds::lone_target_mut(
          *backdrop, active.has_value(), active.value_or(LayerId{0}), params);
      into && *into != nullptr)
    **into = std::move(split->remaining);
  auto image = transform_tex::read_surface(
      split->moving, {}, {bounds.x0, bounds.y0, bounds.x1, bounds.y1}, largest_preview_side(c));
  if (!image) return Fail(image.error().message);
  const std::uint64_t serial = take_serial(c);
  // Layer 0 stands for no active layer here. The target stored next tells the commit which surface
  // is meant.
  TransformSession s =
      TransformSession::begin(serial, active ? active->value : 0, as_floats(bounds));
  s.target = target;
  open(c, ctx, std::move(*image), std::move(backdrop), serial, 0.6f, std::move(s));
  return {};
}

// Corner i, edge i and the box's parameters.
Point2 mid(const Point2& a, const Point2& b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}; }
double dist(const Point2& a, const Point2& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Even-odd test: a ray from the point flips the flag at each side it crosses, so an odd number of
// crossings means inside. j trails i by one and starts at 3, which closes the outline. The first
// condition lets only sides through that span the point's y, so the division never meets a
// horizontal side.
bool inside_quad(const std::array<Point2, 4>& q, const Point2& p) {
  bool in = false;
  for (std::size_t i = 0, j = 3; i < 4; j = i++) {
    const Point2& a = q[i];
    const Point2& b = q[j];
    if ((a[1] > p[1]) != (b[1] > p[1]) &&
        p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0])
      in = !in;
  }
  return in;
}

// Maps the unit square to the quad in the order of rect_corners. It may have no result, so callers
// check before they map points.
std::optional<corvanthel_algo::Homography> unit_to(const std::array<Point2, 4>& q) {
  return corvanthel_algo::Homography::rect_to_quad(
      0, 0, 1, 1, {q[0][0], q[0][1], q[1][0], q[1][1], q[2][0], q[2][1], q[3][0], q[3][1]});
}

Point2 map(const corvanthel_algo::Homography& h, double x, double y) {
  const auto p = h.map({x, y});
  return {p.x, p.y};
}

// Scale through the start quad's own parameter space: the handle moves some of its sides.
void scale(TransformSession& s, const HandleDrag& d, Point2 p, bool alt, bool proportional) {
  // Built from the quad at the start of the drag, so each event gives the full result for the
  // present pointer position and errors do not add up. A quad that cannot be inverted leaves the
  // session unchanged.
  const auto h = unit_to(d.start_quad);
  const auto inv = h ? corvanthel_algo::Homography::inverse(*h) : std::nullopt;
  if (!inv) return;
  const Point2 uv = map(*inv, p[0], p[1]);
  const Point2 c = map(*inv, d.start_pivot[0], d.start_pivot[1]);
  // The box as sides in the unit square, where the start state is 0 to 1 both ways. Dragging
  // corner 2 to (1.5, 1.2) gives r = 1.5 and b = 1.2, while l and t stay at 0.
  double l = 0, r = 1, t = 0, b = 1;
  bool ml = false, mr = false, mt = false, mb = false;
  // Corners count from the top left through top right and bottom right to bottom left, edges from
  // the top through right and bottom to left. A corner therefore moves two sides and an edge one.
  const std::uint8_t i = d.handle.index;
  if (d.handle.kind == Handle::Kind::Corner) {
    ml = i == 0 || i == 3;
    mr = i == 1 || i == 2;
    mt = i == 0 || i == 1;
    mb = i == 2 || i == 3;
  } else {
    mt = i == 0;
    mr = i == 1;
    mb = i == 2;
    ml = i == 3;
  }
  if (ml) l = uv[0];
  if (mr) r = uv[0];
  if (mt) t = uv[1];
  if (mb) b = uv[1];
  // Mirrors each moved side through the pivot instead of leaving the opposite one fixed. With the
  // pivot at 0.5, pulling the left side to -0.5 puts the right one at 2 * 0.5 + 0.5 = 1.5.
  if (alt) {
    if (ml) r = 2 * c[0] - l;
    if (mr) l = 2 * c[0] - r;
    if (mt) b = 2 * c[1] - t;
    if (mb) t = 2 * c[1] - b;
  }
  // Equal lengths in the unit square mean the proportions of the start quad. The longer side
  // decides: 1.5 by 1.2 becomes 1.5 by 1.5. copysign keeps each side's direction, so a box pulled
  // past its opposite side stays flipped.
  if (proportional) {
    const double w = r - l;
    const double hh = b - t;
    const double side = std::max(std::abs(w), std::abs(hh));
    const double w2 = std::copysign(side, w);
    const double h2 = std::copysign(side, hh);
    if (alt) {
      l = c[0] - w2 / 2;
      r = c[0] + w2 / 2;
      t = c[1] - h2 / 2;
      b = c[1] + h2 / 2;
    } else {
      // Only the moved sides are adjusted, so the opposite corner stays where it was.
      if (ml) l = r - w2;
      else r = l + w2;
      if (mt) t = b - h2;
      else b = t + h2;
    }
  }
  s.quad = {map(*h, l, t), map(*h, r, t), map(*h, r, b), map(*h, l, b)};
}

// Shifts both corners of one edge by the same distance, leaving the opposite edge in place or,
// with alt, moving it the other way by as much.
void skew(TransformSession& s, const HandleDrag& d, Point2 delta, bool alt, bool constrain) {
  const std::size_t i = d.handle.index;
  const std::size_t j = (i + 1) % 4;
  if (constrain) {
    const Point2 e = {d.start_quad[j][0] - d.start_quad[i][0],
                      d.start_quad[j][1] - d.start_quad[i][1]};
    const double ee = e[0] * e[0] + e[1] * e[1];
    // Projects the movement onto the edge's own direction. For an edge from (0, 0) to (100, 0) and
    // a movement of (10, 7), k is 1000 / 10000 = 0.1 and the result is (10, 0). An edge without
    // length has no direction and does not move.
    const double k = ee == 0 ? 0 : (delta[0] * e[0] + delta[1] * e[1]) / ee;
    delta = {e[0] * k, e[1] * k};
  }
  s.quad = d.start_quad;
  for (std::size_t c : {i, j}) {
    s.quad[c][0] += delta[0];
    s.quad[c][1] += delta[1];
  }
  if (alt) {
    for (std::size_t c : {(i + 2) % 4, (i + 3) % 4}) {
      s.quad[c][0] -= delta[0];
      s.quad[c][1] -= delta[1];
    }
  }
}

// Moves a corner along the stronger axis and the neighbour on that axis the opposite way by the
// same amount. Dragging corner 0 by (10, 3) shifts it by 10 in x and corner 1 by -10, which
// narrows the top edge. A tie counts as horizontal.
void perspective(TransformSession& s, const HandleDrag& d, Point2 delta) {
  const std::size_t i = d.handle.index;
  std::size_t partner = 0;
  if (std::abs(delta[0]) >= std::abs(delta[1])) {
    delta[1] = 0;
    partner = i ^ 1U;  // 0 with 1, 2 with 3
  } else {
    delta[0] = 0;
    partner = 3 - i;  // 0 with 3, 1 with 2
  }
  s.quad = d.start_quad;
  s.quad[i][0] += delta[0];
  s.quad[i][1] += delta[1];
  s.quad[partner][0] -= delta[0];
  s.quad[partner][1] -= delta[1];
}

// Rounds halves away from zero.
double round_away(double v) { return std::round(v); }

// Shifts quad and pivot together. When constrained, the direction snaps to multiples of 45 degrees
// and resists leaving the one it already has, so a hand that wavers near the boundary does not
// make the box jump.
void move(TransformSession& s, const HandleDrag& d, Point2 delta, bool constrain) {
  const double len = std::hypot(delta[0], delta[1]);
  // A movement of zero or of no finite length has no usable direction, so it skips the snapping.
  if (constrain && std::isfinite(len) && len != 0) {
    constexpr double kStep = std::numbers::pi / 4;
    const double a = std::atan2(delta[1], delta[0]);
    double k = round_away(a / kStep);
    // The direction held so far is read back from the session's quad, which still has the result
    // of the previous event. On the first event the two quads agree and nothing is held.
    const Point2 prev = {s.quad[0][0] - d.start_quad[0][0], s.quad[0][1] - d.start_quad[0][1]};
    if (std::hypot(prev[0], prev[1]) > 0) {
      const double kb = round_away(std::atan2(prev[1], prev[0]) / kStep);
      constexpr double kTurn = 2 * std::numbers::pi;
      // The difference is brought into one turn and then compared the short way round, so
      // directions on both sides of 180 degrees count as close.
      double delta_a = std::fmod(a - kb * kStep, kTurn);
      if (delta_a < 0) delta_a += kTurn;
      // The limit is about 30.5 degrees, wider than the 22.5 at which plain rounding would switch.
      // Held at 0 degrees, a pointer at 28 rounds to 45 but stays at 0; at 31 it switches.
      if (std::min(delta_a, kTurn - delta_a) < 0.5323254218582705) k = kb;
    }
    const Point2 dir = {std::cos(k * kStep), std::sin(k * kStep)};
    // The box follows the pointer's projection on the snapped direction and does not go backwards
    // along it.
    const double along = std::max(delta[0] * dir[0] + delta[1] * dir[1], 0.0);
    delta = {dir[0] * along, dir[1] * along};
    // The cosine of 90 degrees comes out as a tiny number instead of zero. Clearing it keeps a
    // vertical move exactly vertical.
    for (double& v : delta)
      if (std::abs(v) < 1e-9) v = 0;
  }
  for (std::size_t c = 0; c < 4; ++c)
    s.quad[c] = {d.start_quad[c][0] + delta[0], d.start_quad[c][1] + delta[1]};
  // The pivot travels with the box, so it keeps its place relative to the content.
  s.pivot = {d.start_pivot[0] + delta[0], d.start_pivot[1] + delta[1]};
}

// Rotates by the angle the pointer has travelled around the pivot since the press. The corners are
// computed from the start quad, so the box is not deformed by repeated rotation.
void rotate(TransformSession& s, const HandleDrag& d, Point2 p, bool constrain) {
  const Point2& c = d.start_pivot;
  double theta = std::atan2(p[1] - c[1], p[0] - c[0]) -
                 std::atan2(d.start[1] - c[1], d.start[0] - c[0]);
  if (constrain) {
    constexpr double kStep = std::numbers::pi / 12;
    const double e0 = std::atan2(d.start_quad[1][1] - d.start_quad[0][1],
                                 d.start_quad[1][0] - d.start_quad[0][0]);
    // Snaps the angle of the top edge, not the amount of rotation, to multiples of 15 degrees. A
    // box that starts at 10 degrees and is turned by 18 would reach 28; it goes to 30, a rotation
    // of 20.
    theta = round_away((theta + e0) / kStep) * kStep - e0;
  }
  const double co = std::cos(theta);
  const double si = std::sin(theta);
  for (std::size_t i = 0; i < 4; ++i) {
    const double x = d.start_quad[i][0] - c[0];
    const double y = d.start_quad[i][1] - c[1];
    s.quad[i] = {c[0] + x * co - y * si, c[1] + x * si + y * co};
  }
}

// Turns handle, mode and modifier keys into one of the gestures above. It is called with the
// modifiers of each event, so a key pressed or released during a drag takes effect with the next
// one.
void apply_gesture(TransformSession& s, const HandleDrag& d, Point2 p, Mods m, bool legacy) {
  const Point2 delta = {p[0] - d.start[0], p[1] - d.start[1]};
  using K = Handle::Kind;
  bool constrain = m.shift;
  // Corner scaling is proportional unless constrain is set, because scale receives its negation.
  // Shift therefore frees the proportions normally, while with the legacy preference it is shift
  // that holds them.
  if (d.handle.kind == K::Corner && !m.command && legacy) constrain = !m.shift;
  switch (d.handle.kind) {
    case K::Corner: {
      // Distort mode lets a corner move as if the command key were held, so it goes alone and the
      // other three stay.
      const bool command = m.command || s.mode == TransformMode::Distort;
      if (s.mode == TransformMode::Perspective || (command && m.alt && constrain)) {
        perspective(s, d, delta);
      } else if (command) {
        s.quad = d.start_quad;
        s.quad[d.handle.index] = {d.start_quad[d.handle.index][0] + delta[0],
                                  d.start_quad[d.handle.index][1] + delta[1]};
      } else {
        scale(s, d, p, m.alt, !constrain);
      }
      return;
    }
    case K::Edge:
      if (m.command || s.mode == TransformMode::Skew) {
        skew(s, d, delta, m.alt, constrain);
      } else {
        scale(s, d, p, m.alt, false);
      }
      return;
    case K::Pivot: s.pivot = p; return;
    case K::Inside: move(s, d, delta, constrain); return;
    case K::Outside: rotate(s, d, p, constrain); return;
  }
}

}  // namespace

std::optional<corvanthel_raster::Surface> carried_selection(
    std::optional<corvanthel_raster::Surface> selection, const corvanthel_doc::Layer& target) {
  // Groups, adjustments and fills have no pixels of their own, and a text, shape or smart object
  // has none until it is rendered: the session then moves the whole layer.
  if (target.content.pixels() == nullptr) return std::nullopt;
  return selection;
}

// Reads the image from the given pixels if there are some, otherwise from the layer's own raster,
// in both cases with the masks that move along. Other content is rendered. The given pixels win,
// because begin passes only the selected part of a layer there.
corvanthel_base::Expected<transform_tex::Preview, UiError> preview_image(
    const Document& doc, LayerId layer, const Surface* pixels, const Rect& rect,
    std::uint32_t largest_side) {
  const std::array<std::int32_t, 4> region = {rect.x0, rect.y0, rect.x1, rect.y1};
  const auto path = doc.path_of(layer);
  const Layer* found = path ? doc.layer_at(*path) : nullptr;
  const Surface* own = found != nullptr ? found->content.as_raster() : nullptr;
  if (const Surface* source = pixels != nullptr ? pixels : own) {
    const PreviewMask mask =
        found != nullptr ? preview_mask(*found, rect) : PreviewMask{};
    return transform_tex::read_surface(*source, mask.ref, region, largest_side);
  }
  // Content without pixels of its own shows as it renders, with the rest of its branch.
  Document shown = doc;
  // The first path element is the top-level entry that holds the layer. Hiding the others leaves
  // just that branch in the render, and only in this copy of the document.
  if (path) {
    for (std::size_t i = 0; i < shown.layers.size(); ++i)
      if (i != path->front()) shown.layers.mut(i).visible = false;
  }
  const corvanthel_compose::Buffer render = corvanthel_compose::render_tiled(shown, rect, 256);
  Surface rendered(corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Rgb,
                                                 corvanthel_color::SampleType::F32, true});
  // An empty render has no first pixel to point at, so the surface stays blank. Each pixel is four
  // floats, hence the span's length.
  if (!render.pixels.empty())
    rendered.write_region(rect, std::span<const float>(render.pixels.front().data(),
                                                       render.pixels.size() * 4));
  return transform_tex::read_surface(rendered, {}, region, largest_side);
}

// The part of a session that its undo covers. Interpolation is not in it, so changing that alone
// makes no step.
Step step_of(const TransformSession& s) { return Step{s.warp, s.rect, s.quad, s.pivot}; }

// The first state becomes the baseline without an undo entry, and an unchanged state is ignored,
// so this can be called every frame. A real change moves the old state to the undo list and clears
// redo, since the undone states no longer follow from the new one.
void Steps::settle(Step s) {
  if (!current) {
    current = std::move(s);
    return;
  }
  if (*current == s) return;
  undo.push_back(std::move(*current));
  current = std::move(s);
  redo.clear();
}

// Tries for a single surface first and hands that to begin_lone; otherwise the active layer is
// transformed. Checks and image come before open, so a failed start leaves an already open session
// alone.
corvanthel_base::Expected<void, std::string> begin(const TransformContext& c, uik::Context& ctx) {
  const json::Value target = canvas::paint_target(c);
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return Fail("no document");
  const Document& doc = *state->doc;
  const std::optional<LayerId> active = state->active_layer();
  const json::Value params = json::Object{{"target", target}};
  auto lone = corvanthel_engine::transform_cmds::lone_target(doc, active.has_value(),
                                                             active.value_or(LayerId{0}), params);
  if (!lone) return Fail(corvanthel_engine::to_string(lone.error()));
  if (*lone != nullptr) return begin_lone(c, ctx, target, params, **lone);

  if (!active) return Fail("no active layer");
  const Layer* layer = doc.layer(*active);
  if (layer == nullptr) return Fail("no layer");
  // An adjustment has no pixels, but its mask can still be moved, so only one without a mask is
  // refused.
  if (std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer->content.kind) &&
      !layer->mask)
    return Fail("Adjustment layers have nothing to transform");
  const Rect bounds = corvanthel_engine::transform_cmds::transform_bounds(doc, *active);
  if (bounds.is_empty()) return Fail("Could not transform: the layer is empty");
  type_tool::commit(c);
  // The type edit may have changed the document: read it again.
  const auto snapshot = c.docs.engine.active_doc()->doc;
  const Layer* now = snapshot->layer(*active);
  if (now == nullptr) return Fail("no layer");
  // The preview is drawn apart from the layer stack, so it has to carry both opacities itself: 0.5
  // and 0.5 give 0.25.
  const float opacity = now->opacity * now->fill_opacity;
  auto backdrop = std::make_shared<Document>(*snapshot);
  const auto selection = carried_selection(snapshot->selection, *now);
  std::optional<Surface> moving;
  Layer* shown = backdrop->layer_mut(*active);
  // The whole layer moves, so the backdrop hides it and the preview takes its place. With a
  // selection on a raster layer, only the selected pixels leave the backdrop.
  if (!selection) {
    shown->visible = false;
  } else if (const Surface* own = now->content.as_raster()) {
    auto split = corvanthel_engine::transform_cmds::split_selected(*own, *selection);
    *shown->content.as_raster() = std::move(split.remaining);
    moving = std::move(split.moving);
  }
  // A text, shape or smart object with a selection still moves as a whole: the backdrop hides
  // it as it would without one.
  if (selection && !moving) shown->visible = false;
  auto image = preview_image(*snapshot, *active, moving ? &*moving : nullptr, bounds,
                             largest_preview_side(c));
  if (!image) return Fail(image.error().message);
  // Taken after the last possible failure, so a start that fails uses up no id.
  const std::uint64_t serial = take_serial(c);
  open(c, ctx, std::move(*image), std::move(backdrop), serial, opacity,
       TransformSession::begin(serial, active->value, as_floats(bounds)));
  return {};
}

// Makes the copy first, from the selection if there is one, and then starts an ordinary session on
// it. The copy is a real change to the document before the session opens, which is why a failed
// start has to take it back.
corvanthel_base::Expected<void, std::string> begin_copy(const TransformContext& c,
                                                        uik::Context& ctx) {
  const auto* state = c.docs.engine.active_doc();
  const bool selected = state != nullptr && state->doc->selection.has_value();
  if (auto made = c.shell.run_command(selected ? "layer.new.layerViaCopy" : "layer.duplicate",
                                      json::Object{});
      !made)
    return Fail(made.error().message);
  auto begun = begin(c, ctx);
  if (!begun) {
    unmake(c);
    return begun;
  }
  // Set after begin, because open stores a new session. The mark tells cancel, and a commit whose
  // command fails, to remove the layer again.
  c.ui.ui_state.transform->made = MadeLayer::Copy;
  return {};
}

// Starts a session on the outline of the selection and not on pixels. The image is a tint that
// shows the selected area, and the backdrop carries no selection, so the old one does not show
// beside the moving one.
corvanthel_base::Expected<void, std::string> begin_selection(const TransformContext& c,
                                                             uik::Context& ctx) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return Fail("no document");
  const Document& doc = *state->doc;
  const Rect bounds = doc.selection ? doc.selection->content_bounds() : Rect{};
  if (bounds.is_empty()) return Fail("no selection");
  std::optional<LayerId> layer = state->active_layer();
  // A session records a layer id, so the first layer serves when none is active. commit does not
  // send it for a selection session.
  if (!layer && !doc.layers.empty()) layer = doc.layers.begin()->id;
  if (!layer) return Fail("no layer");
  type_tool::commit(c);
  const Document& now = *c.docs.engine.active_doc()->doc;
  const Surface& selection = now.selection ? *now.selection : *doc.selection;
  // A light blue tint of the selection, reduced so that its longer side is at most 2048.
  const auto w = std::uint64_t(bounds.width());
  const auto h = std::uint64_t(bounds.height());
  // A whole reduction factor, at least 1. A longer side of 5000 gives ceil(5000 / 2048) = 3, and
  // the rounded-up division below makes 1667 cells of it.
  const auto f = std::max<std::uint64_t>(
      1, std::uint64_t(std::ceil(double(std::max(w, h)) / kTintSide)));
  const std::uint64_t cw = (w + f - 1) / f;
  const std::uint64_t ch = (h + f - 1) / f;
  uik::ColorImage tint{std::size_t(cw), std::size_t(ch)};
  float v = 0.0f;
  for (std::uint64_t j = 0; j < ch; ++j) {
    for (std::uint64_t i = 0; i < cw; ++i) {
      // One sample per cell, from its top left pixel. With factor 3, cell 1 reads the pixel 3 to
      // the right of the box's edge.
      selection.read_pixel(bounds.x0 + std::int32_t(i * f), bounds.y0 + std::int32_t(j * f),
                           std::span<float>(&v, 1));
      const double s = std::clamp(double(v), 0.0, 1.0);
      // Full selection gives an alpha of 110, so the content stays visible through the tint. The
      // colours are premultiplied: red is then 120 * 110 / 255, rounded to 52.
      const double a = std::min(255.0, std::trunc(s * 110.0));
      tint.pixels[std::size_t(j * cw + i)] = uik::Color32::from_rgba_premultiplied(
          std::uint8_t(std::lround(120.0 * a / 255.0)), std::uint8_t(std::lround(170.0 * a / 255.0)),
          std::uint8_t(a), std::uint8_t(a));
    }
  }
  // The last cell may reach past the selection because the size was rounded up, so the used share
  // is passed along: 5000 of 1667 * 3 = 5001 pixels. Without it the tint would be slightly too
  // small for its box.
  transform_tex::Preview image{std::move(tint),
                               {float(double(w) / double(cw * f)), float(double(h) / double(ch * f))}};
  auto backdrop = std::make_shared<Document>(now);
  backdrop->selection.reset();
  const std::uint64_t serial = take_serial(c);
  TransformSession s = TransformSession::begin(serial, layer->value, as_floats(bounds));
  s.interpolation = "bilinear";
  s.selection = true;
  open(c, ctx, std::move(image), std::move(backdrop), serial, 1.0f, std::move(s));
  return {};
}

// The nearest handle closer than r wins, with corners tested before edges and the pivot last. The
// comparison is strict, so at equal distance the earlier one is kept, and on a tiny box a corner
// beats an edge. Without a handle in reach the point is inside or outside the box.
Handle hit(const TransformSession& s, Point2 p, double r) {
  std::optional<Handle> best;
  double best_d = r;
  for (std::uint8_t i = 0; i < 4; ++i) {
    const double d = dist(s.quad[i], p);
    if (d < best_d) {
      best_d = d;
      best = Handle{Handle::Kind::Corner, i};
    }
  }
  for (std::uint8_t i = 0; i < 4; ++i) {
    const double d = dist(mid(s.quad[i], s.quad[(i + 1) % 4]), p);
    if (d < best_d) {
      best_d = d;
      best = Handle{Handle::Kind::Edge, i};
    }
  }
  if (dist(s.pivot, p) < best_d) best = Handle{Handle::Kind::Pivot, 0};
  if (best) return *best;
  return Handle{inside_quad(s.quad, p) ? Handle::Kind::Inside : Handle::Kind::Outside, 0};
}

// Returns false when there is no session to take the event, and true otherwise, even if nothing
// was grabbed, so the press does not go on to another tool. Warp sessions have their own handling.
bool pointer(const EditContext& c, ToolEvent event, Mods mods) {
  auto& session = c.ui.ui_state.transform;
  auto& preview = transform_tool::transform_preview(c.ui);
  if (session && session->warp) return warp_pointer(c, event, mods);
  if (!session || !preview) return false;
  const Point2 p = {event.x, event.y};
  const bool legacy = c.docs.engine.prefs.general.use_legacy_free_transform;
  switch (event.phase) {
    case Phase::Pressed: {
      // Handles can be caught within 12 screen pixels, whatever the zoom: at zoom 2 that is 6
      // document units. The lower bound of 0.01 keeps the division finite.
      const double zoom = std::max(tools::active_zoom(c), 0.01);
      Handle handle = hit(*session, p, 12.0 / zoom);
      const Point2 start_pivot = session->pivot;
      using K = Handle::Kind;
      // With alt, a press away from the handles puts the pivot there and goes on as a pivot drag,
      // so it can be adjusted before the button is released.
      if ((handle.kind == K::Inside || handle.kind == K::Outside) && mods.alt) {
        session->pivot = p;
        handle = Handle{K::Pivot, 0};
      }
      preview->drag.reset();
      // In Distort mode edges and the outside do nothing, but the press still counts as handled.
      // The drag was cleared above, so later events of this press find none.
      if (session->mode == TransformMode::Distort &&
          (handle.kind == K::Edge || handle.kind == K::Outside))
        return true;
      // The quad and pivot of this moment are the base for all later events of the drag.
      preview->drag = HandleDrag{handle, p, session->quad, start_pivot};
      return true;
    }
    case Phase::Dragged:
      if (preview->drag) apply_gesture(*session, *preview->drag, p, mods, legacy);
      return true;
    case Phase::Released:
      // The drag is taken out of the preview before its last position is applied, which lets
      // track_steps record the finished gesture as one step.
      if (auto drag = std::exchange(preview->drag, std::nullopt))
        apply_gesture(*session, *drag, p, mods, legacy);
      return true;
  }
  return true;
}

// Draws the content first, then the outline, the handles and the pivot, so that the controls stay
// on top. A warp session is drawn by draw_warp instead.
void draw_overlay(const AppInterface& ui, uik::Context& ctx, const uik::Painter& painter,
                  const canvas::ViewXform& xf) {
  const auto& session = ui.ui_state.transform;
  const auto& preview = transform_tool::transform_preview(ui);
  if (!session || !preview) return;
  if (session->warp) {
    draw_warp(ui, ctx, painter, xf);
    return;
  }
  const TransformSession& s = *session;
  const auto screen = [&](const Point2& p) {
    return xf.to_screen(uik::Vec2{float(p[0]), float(p[1])});
  };
  // The content through the homography of the unit square onto the quad, on a 24 × 24 mesh
  // so that a bent box shows in perspective.
  if (const auto h = unit_to(s.quad); h && preview->textures && !s.warp) {
    const double w = std::max(s.rect[2] - s.rect[0], 1e-9);
    const double hh = std::max(s.rect[3] - s.rect[1], 1e-9);
    // The largest ratio of a side to its original length, so that the texture is detailed enough
    // where the box is stretched most. A top edge of 300 over a rect 100 wide gives 3.
    double stretch = std::max({dist(s.quad[1], s.quad[0]) / w, dist(s.quad[2], s.quad[3]) / w,
                               dist(s.quad[3], s.quad[0]) / hh, dist(s.quad[2], s.quad[1]) / hh});
    if (!std::isfinite(stretch)) stretch = 1;
    const auto [texture, extent] = preview->textures->pick(
        ctx, s.interpolation == "nearest", xf.zoom * ctx.pixels_per_point(), float(stretch));
    const auto a = std::uint8_t(std::min(255.0f, std::trunc(std::clamp(preview->opacity, 0.0f,
                                                                        1.0f) * 255.0f)));
    painter.mesh(transform_tex::grid_mesh(
        texture, extent, 24, a, [&](double u, double v) { return screen(map(*h, u, v)); }));
  }
  const Tokens tokens = Tokens::get(ctx);
  const uik::Color32 white{255, 255, 255, 255};
  const uik::Color32 black{0, 0, 0, 255};
  std::vector<uik::Vec2> corners;
  for (const Point2& p : s.quad) corners.push_back(screen(p));
  painter.path(corners, true, uik::Color32{}, uik::Stroke{1.0f, tokens.accent});
  // Four corners and four edge midpoints, the same places that hit tests.
  std::vector<uik::Vec2> handles = corners;
  for (std::size_t i = 0; i < 4; ++i) handles.push_back(screen(mid(s.quad[i], s.quad[(i + 1) % 4])));
  for (const uik::Vec2& c : handles) {
    const uik::Rect r = uik::Rect::from_center_size(c, uik::Vec2{7.0f, 7.0f});
    painter.rect_filled(r, uik::Rounding{}, white);
    painter.rect_stroke(uik::Rect::from_center_size(c, uik::Vec2{6.0f, 6.0f}), uik::Rounding{},
                        uik::Stroke{1.0f, tokens.accent});
  }
  const uik::Vec2 p = screen(s.pivot);
  // A thin black ring over a wider white one keeps the pivot visible on light and dark content.
  painter.circle_stroke(p, 5.0f, uik::Stroke{1.0f, white});
  painter.circle_stroke(p, 5.0f, uik::Stroke{0.5f, black});
  painter.line_segment(uik::Vec2{p.x - 8, p.y}, uik::Vec2{p.x + 8, p.y}, uik::Stroke{1.0f, white});
  painter.line_segment(uik::Vec2{p.x, p.y - 8}, uik::Vec2{p.x, p.y + 8}, uik::Stroke{1.0f, white});
}

// Session and preview are removed before the command runs, so they are closed on every way out,
// also when the command fails. The session's own undo steps go with them; what reaches the shell
// is one command for the final shape.
void commit(const TransformContext& c) {
  auto taken = std::exchange(c.ui.ui_state.transform, std::nullopt);
  transform_tool::transform_preview(c.ui).reset();
  if (!taken) return;
  const TransformSession& s = *taken;
  const json::Value rect = json::Array{json::Value(s.rect[0]), json::Value(s.rect[1]),
                                       json::Value(s.rect[2]), json::Value(s.rect[3])};
  json::Array quad;
  for (const Point2& p : s.quad) quad.push_back(json::Array{json::Value(p[0]), json::Value(p[1])});
  // An unchanged box runs no command. The quad must equal the rect's corners exactly, while a warp
  // is asked whether it deforms anything. A layer made for the session stays in the document in
  // this case.
  bool identity = false;
  if (s.warp) {
    corvanthel_geom::warp::Warp warp;
    identity = corvanthel_geom::warp::from_json(*s.warp, json::Source::Tree, warp) &&
               warp.is_identity();
  } else {
    identity = s.quad == rect_corners(s.rect);
  }
  if (identity) return;
  json::Object params{{"rect", rect}, {"interpolation", s.interpolation}};
  // There are three commands: one for selections, one for warps and one for quads. The layer goes
  // with the last two, and a target with the quad command only.
  std::string_view id = "edit.transform";
  if (s.selection) {
    id = "select.transformSelection";
  } else {
    params.insert_or_assign("layer", s.layer);
    if (s.warp) id = "edit.transform.warp";
    else if (s.target) params.insert_or_assign("target", *s.target);
  }
  if (s.warp) params.insert_or_assign("warp", *s.warp);
  else params.insert_or_assign("quad", std::move(quad));
  const CommandResult result = c.shell.run_command(id, json::Value(std::move(params)));
  if (s.selection && !result) {
    c.ui.ui_state.status = result.error().message;
    c.ui.ui_state.status_error = true;
  }
  if (s.selection || !s.made) return;
  // The transform failed, so the layer made for it is removed too. The error goes into the status
  // line after that, as the last thing to change it here.
  if (!result) {
    const std::string message = result.error().message;
    unmake(c);
    c.ui.ui_state.status = message;
    c.ui.ui_state.status_error = true;
    return;
  }
  if (auto* state = c.docs.engine.active_doc()) {
    (void)state->history.purge_last();
    if (*s.made == MadeLayer::Place) state->history.set_current_label("Place Embedded");
  }
}

// The action is cleared before it runs, because commit and cancel destroy the preview that holds
// it. The reference must not be used after either call.
void run_pending(const TransformContext& c) {
  if (!transform_tool::transform_preview(c.ui)) return;
  const BarAction action =
      std::exchange(transform_tool::transform_preview(c.ui)->pending, BarAction::None);
  if (action == BarAction::Commit)
    commit(c);
  else if (action == BarAction::Cancel)
    cancel(c);
}

// The session's edits never reached the document, so dropping it is enough, unless a layer was
// made for it: that one is undone in the engine.
void cancel(const TransformContext& c) {
  auto taken = std::exchange(c.ui.ui_state.transform, std::nullopt);
  transform_tool::transform_preview(c.ui).reset();
  if (taken && taken->made) unmake(c);
}

// An empty result lets the command run as usual. While a session is open, undo and redo act on its
// own steps instead of the document's history, and toggling the last state is refused.
std::optional<CommandResult> intercept(AppInterface& ui, std::string_view id) {
  if (!ui.ui_state.transform) return std::nullopt;
  if (id == "edit.undo") return step(ui, true);
  if (id == "edit.redo") return step(ui, false);
  if (id == "edit.toggleLastState")
    return std::unexpected(UiError{UiErrorCode::Command, "Commit or cancel the transform first"});
  return std::nullopt;
}

// An empty result leaves the decision to the usual rules; true or false overrides them, to match
// what intercept does with the same ids.
std::optional<bool> is_enabled(const AppInterface& ui, std::string_view id) {
  if (!ui.ui_state.transform) return std::nullopt;
  if (id == "edit.toggleLastState") return false;
  const auto& preview = transform_tool::transform_preview(ui);
  if (id == "edit.undo") {
    if (!preview) return false;
    const Steps& st = preview->steps;
    // An edit that has not been recorded yet can be undone too, because step settles it first.
    // Without this check undo would stay disabled until track_steps had run.
    return !st.undo.empty() ||
           (st.current && *st.current != step_of(*ui.ui_state.transform));
  }
  if (id == "edit.redo") return preview && !preview->steps.redo.empty();
  // The mesh edits work on the session's own warp.
  if (id == "edit.transform.splitWarpCrosswise" || id == "edit.transform.splitWarpHorizontally" ||
      id == "edit.transform.splitWarpVertically" || id == "edit.transform.removeWarpSplit" ||
      id == "edit.transform.warpGrid")
    return ui.ui_state.transform->warp.has_value();
  return std::nullopt;
}

// The starting state is the baseline with both lists empty, so undo cannot go back beyond the
// start of the session.
void start_steps(AppInterface& ui) {
  if (!ui.ui_state.transform || !transform_tool::transform_preview(ui)) return;
  transform_tool::transform_preview(ui)->steps = Steps{{}, {}, step_of(*ui.ui_state.transform)};
}

// Waits until no gesture is open, no button is down and no text field has the keyboard. A whole
// drag or a typed number thus becomes one step instead of one per frame.
void track_steps(AppInterface& ui, const uik::Context& ctx) {
  const auto& preview = transform_tool::transform_preview(ui);
  if (!ui.ui_state.transform || !preview || preview->drag || preview->warp_drag ||
      preview->split_pressed)
    return;
  if (ctx.input().pointer.any_down() || ctx.wants_keyboard_input()) return;
  transform_tool::transform_preview(ui)->steps.settle(step_of(*ui.ui_state.transform));
}

// Moves one state between the two lists. After A was changed to B, undo holds A; stepping back
// puts B on the redo list and A into the session. During a drag, or with nothing to step to, the
// result is a null value and the session keeps its shape.
json::Value step(AppInterface& ui, bool back) {
  auto& session = ui.ui_state.transform;
  auto& preview = transform_tool::transform_preview(ui);
  if (!session || !preview || preview->drag || preview->warp_drag) return json::Value();
  Steps& st = preview->steps;
  // Records an edit that track_steps has not seen yet, so undo returns to the state just before
  // it. Such an edit also clears the redo list, so a redo then finds nothing.
  st.settle(step_of(*session));
  auto& from = back ? st.undo : st.redo;
  auto& to = back ? st.redo : st.undo;
  if (from.empty()) return json::Value();
  Step popped = std::move(from.back());
  from.pop_back();
  to.push_back(step_of(*session));
  // The restored state becomes the current one, so the next track_steps sees no change and does
  // not record the undo as a new edit. It is copied here, before the warp is moved out of it
  // below.
  st.current = popped;
  session->warp = std::move(popped.warp);
  session->rect = popped.rect;
  session->quad = popped.quad;
  session->pivot = popped.pivot;
  return transform_json(*session);
}

// The preview is kept in the interface's rows under this name. Both overloads must use the same
// name and type, or readers and writers would see different entries.
std::optional<TransformPreview>& transform_preview(AppInterface& ui) {
  return ui.rows.row<std::optional<TransformPreview>>("transform_preview");
}
const std::optional<TransformPreview>& transform_preview(const AppInterface& ui) {
  return ui.rows.row<std::optional<TransformPreview>>("transform_preview");
}

}  // namespace corvanthel_ui::transform_tool
