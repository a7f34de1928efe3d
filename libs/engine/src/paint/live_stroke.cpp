/*
 * Draws a brush or pencil stroke while its points are still arriving, into a private copy of the
 * active document. begin_with builds the renderers, keeps the target surface as it stood before
 * the stroke, and hands the first points to push. Each push adds points, composites the coverage
 * over that kept surface and returns the rectangle that changed. Provisional pixels, such as the
 * stroke's tail, are put back from the kept surface on the next push.
 */
#include "corvanthel_engine/live_stroke.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "core/memory_budget.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/render.hpp"
#include "paint/brush_cmds.hpp"
#include "paint/symmetry.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine {

namespace {

using corvanthel_geom::Rect;
using corvanthel_paint::render::StrokeRenderer;
using corvanthel_raster::Surface;
namespace json = corvanthel_base::json;

// A reflected point this close to its source lies on the axis.
constexpr double kLiveOnAxis = 1e-6;

// The pixels of `area` in `to` as they are in `from`.
void restore(const Surface& from, Surface& to, const Rect& area) {
  if (area.is_empty()) return;
  to.write_region(area, from.read_region(area));
}

}  // namespace

// What a stroke carries from one push to the next. begin_with fills it by position, so the member
// order has to match the initialiser there.
struct LiveStroke::State {
  StrokeRenderer renderer;
  bool layer_based = true;
  LayerId layer;
  channel_cmds::ParamTarget target;
  std::optional<std::pair<SymmetryAxis, StrokeRenderer>> mirror;
  // The target surface before the first dab. push only reads it: compositing from it each time
  // keeps coverage from piling up where the stroke is drawn again.
  Surface base;
  std::optional<Surface> clip;
  std::shared_ptr<Document> document;
  std::uint64_t seed = 0;
  // The pixels the next push puts back from base: the tail preview's rectangle, or the whole area
  // once the mirror has moved.
  Rect last_rect;
  Rect begin_damage;
  bool mirror_moved = false;
  bool preserve_transparency = false;
  std::optional<StrokePoint> last;  // the newest point pushed
};

// Moving a stroke leaves the source with a null state_, which push and the accessors dereference,
// so a moved-from stroke may only be destroyed or assigned to.
LiveStroke::LiveStroke(std::unique_ptr<State> state) : state_(std::move(state)) {}
LiveStroke::LiveStroke(LiveStroke&&) noexcept = default;
LiveStroke& LiveStroke::operator=(LiveStroke&&) noexcept = default;
LiveStroke::~LiveStroke() = default;

Result<LiveStroke> LiveStroke::begin_with(const Session& session, std::string_view command,
                                          const json::Value& params) {
  if (auto reason = commands::has_paintable(session))
    return std::unexpected(EngineError::failed(*reason));
  auto points = brush_cmds::parse_points(params, command);
  if (!points) return std::unexpected(std::move(points.error()));
  // Starts out as the error, so a command that matches neither branch below leaves with it.
  Result<brush_cmds::BrushSettings> brush = std::unexpected(EngineError::invalid_params(
      std::string(command), "live strokes are `paint.stroke` or `paint.pencil`"));
  const bool pencil = command == "paint.pencil";
  if (command == "paint.stroke") {
    brush = brush_cmds::resolve_brush(session, params, command);
    if (brush) brush = brush_cmds::with_blend_mode(std::move(*brush), params);
  } else if (pencil) {
    brush = brush_cmds::pencil_brush(session, params);
  }
  if (!brush) return std::unexpected(std::move(brush.error()));
  // Read now, since the brush is moved into stroke_target below.
  const std::uint64_t seed = brush->seed;
  RunCtx run;
  run.id = command;
  run.target = channel_cmds::run_target(session, command, params);
  auto target = brush_cmds::stroke_target(session, params, run, std::move(*brush));
  if (!target) return std::unexpected(std::move(target.error()));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());

  auto clone = std::make_shared<Document>(*d->doc);
  auto surface = channel_cmds::target_surface(
      *clone, target->layer_based ? std::optional(target->layer) : std::nullopt, run.target);
  if (!surface) return std::unexpected(std::move(surface.error()));
  Surface& s = *surface->surface;
  brush_cmds::BrushSettings stroke = std::move(target->brush);
  // With transparency locked, erasing turns into painting with the background colour. This has to
  // precede auto-erase, which is given the resulting colour.
  if (surface->transparency_locked && stroke.erase) {
    stroke.erase = false;
    stroke.color = session.tool.background;
  }
  if (pencil && params::read_flag(params, brush_cmds::decls::kAutoErase))
    brush_cmds::apply_auto_erase(stroke, s, points->empty() ? nullptr : &points->front(),
                                 stroke.color, session.tool.background);
  // Nothing outside the canvas shows: only the dabs that meet it are drawn, and only there.
  const Rect canvas = brush_cmds::canvas_of(*clone);
  const auto renderer = [&] {
    StrokeRenderer r(stroke, s.format(), target->zoom);
    r.limit_to(canvas);
    return r;
  };
  std::optional<std::pair<SymmetryAxis, StrokeRenderer>> mirror;
  if (d->symmetry) mirror.emplace(*d->symmetry, renderer());
  auto state = std::make_unique<State>(State{renderer(),
                                             target->layer_based,
                                             target->layer,
                                             run.target,
                                             std::move(mirror),
                                             s,
                                             clone->selection,
                                             clone,
                                             seed,
                                             {},
                                             {},
                                             false,
                                             surface->transparency_locked,
                                             std::nullopt});
  LiveStroke live(std::move(state));
  auto first = live.push(*points);
  if (!first) return std::unexpected(std::move(first.error()));
  live.state_->begin_damage = *first;
  return live;
}

Result<Rect> LiveStroke::push(std::span<const StrokePoint> points) {
  State& st = *state_;
  // The new points' coverage, from the last one on, is estimated before any of it is drawn.
  if (!points.empty()) {
    std::vector<StrokePoint> reach;
    reach.reserve(points.size() + 1);
    // The segment joining the previous push to this one counts too: three new points after an
    // earlier push are estimated as four.
    if (st.last) reach.push_back(*st.last);
    reach.insert(reach.end(), points.begin(), points.end());
    double need = brush_cmds::stroke_bytes(reach, st.renderer.context().settings(),
                                           double(st.base.format().bytes_per_pixel()),
                                           brush_cmds::canvas_of(*st.document));
    if (st.mirror) need *= 2.0;
    if (auto refused = memory::refuse_beyond(need, "the stroke")) return std::unexpected(*refused);
    // Set only once the estimate has passed. A refused push returns above with the renderers, the
    // document and this point unchanged.
    st.last = points.back();
  }
  st.renderer.push(points);
  if (st.mirror) {
    auto& [axis, other] = *st.mirror;
    std::vector<StrokePoint> reflected;
    reflected.reserve(points.size());
    for (const StrokePoint& p : points) {
      reflected.push_back(axis.reflect(p));
      const StrokePoint& r = reflected.back();
      // A source at x = 100 reflected to x = 70 differs by 30 and sets the flag; either coordinate
      // is enough. The flag is not cleared again, so later pushes stay on the two-sided path.
      if (std::abs(r.x - p.x) > kLiveOnAxis || std::abs(r.y - p.y) > kLiveOnAxis)
        st.mirror_moved = true;
    }
    other.push(reflected);
  }
  // The canvas may still show the document of the last update: write into a copy of it then.
  if (st.document.use_count() > 1) st.document = std::make_shared<Document>(*st.document);
  // Looked up on each push, because the document may just have been replaced by a copy, and an
  // earlier surface pointer would lead into the old one.
  auto surface = channel_cmds::target_surface(
      *st.document, st.layer_based ? std::optional(st.layer) : std::nullopt, st.target);
  if (!surface) return std::unexpected(std::move(surface.error()));
  Surface& s = *surface->surface;
  const Surface* clip = st.clip ? &*st.clip : nullptr;
  const Rect prev = st.last_rect;
  if (!st.mirror_moved) {
    st.last_rect = Rect{};
    // The tail drawn last time is replaced by what the stroke has there now.
    if (!prev.is_empty()) {
      restore(st.base, s, prev);
      // The restore also wiped settled dabs inside prev; marking it dirty has composite draw them
      // again.
      st.renderer.mark_dirty(prev);
    }
    // prev belongs to the damage even where nothing new is drawn, since the old tail vanished
    // there.
    Rect damage =
        prev.union_(st.renderer.composite(st.base, s, clip, st.preserve_transparency, false));
    if (auto tail = st.renderer.tail_preview()) {
      const Rect drawn = tail->composite(st.base, s, clip, st.preserve_transparency, false);
      st.last_rect = drawn;
      damage = damage.union_(drawn);
    }
    return damage;
  }
  // Off the axis both halves are drawn whole, so that each pixel shows the higher coverage.
  StrokeRenderer given = st.renderer;
  // Both are copies, because finish ends a stroke while the renderers in State must go on taking
  // points.
  StrokeRenderer other = st.mirror->second;
  for (StrokeRenderer* r : {&given, &other}) {
    r->finish();
    r->raster_pending();
  }
  // prev is included so that a tail drawn by the last push is wiped even where the finished
  // coverage does not reach.
  const Rect area = given.coverage().bounds.union_(other.coverage().bounds).union_(prev);
  restore(st.base, s, area);
  const Rect drawn = given.composite_union(other, st.base, s, clip, st.preserve_transparency);
  st.last_rect = area;
  return area.union_(drawn);
}

// If a caller still holds this pointer at the next push, push goes on in a fresh copy and the held
// document keeps its pixels.
std::shared_ptr<const Document> LiveStroke::document() const { return state_->document; }
std::uint64_t LiveStroke::seed() const { return state_->seed; }
Rect LiveStroke::last_rect() const { return state_->last_rect; }
Rect LiveStroke::begin_damage() const { return state_->begin_damage; }

}  // namespace corvanthel_engine
