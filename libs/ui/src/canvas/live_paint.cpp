/*
 * Runs a brush drag's engine stroke alongside the drag and tracks how much of it each display
 * texture has drawn. A stroke begins with the points the drag already has, and later points are
 * pushed as they arrive, each push adding one damaged area to an ordered list. A texture remembers
 * a position in that list, so a redraw can cover just the areas after it. Once the stroke is
 * committed, the texture records are rewritten to refer to the stored document, which spares a
 * second drawing.
 */
#include "canvas/live_paint.hpp"

#include <atomic>
#include <limits>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_ui/stylus.hpp"
#include "corvanthel_ui/tool_events.hpp"

namespace corvanthel_ui::canvas {

namespace {

// Live strokes begun in this process: each gets display keys of its own.
std::atomic<std::uint64_t> g_strokes{0};

// Tokens run from 2^44 to 2^45 − 2^20, so none is 0, the value that means no live stroke. They
// repeat after 2^24 strokes.
constexpr std::uint64_t kTokenBase = std::uint64_t{1} << 44;
constexpr std::uint64_t kTokenStep = std::uint64_t{1} << 20;
constexpr std::uint64_t kTokenCount = std::uint64_t{1} << 24;

}  // namespace

std::shared_ptr<LivePaint> begin_live_stroke(const EditContext& c, std::string_view command,
                                             bool auto_erase) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  const std::optional<Drag>& drag = c.ui.gestures.drag;
  if (!state || !drag) return nullptr;
  const corvanthel_base::json::Value params =
      stroke_params(c, auto_erase, drag->erase, c.ui.gestures.stylus.stroke_points(drag->points));
  auto stroke = corvanthel_engine::LiveStroke::begin_with(c.docs.engine, command, params);
  if (!stroke) return nullptr;
  const std::uint64_t n = g_strokes.fetch_add(1, std::memory_order_relaxed);
  // Must be read before the stroke is moved into the LivePaint below. It becomes the first damage
  // entry, covering the points passed in params, which is why fed starts at the drag's present
  // count.
  const corvanthel_geom::Rect first = stroke->begin_damage();
  return std::make_shared<LivePaint>(LivePaint{std::move(*stroke),
                                               {first},
                                               state->doc->id.value,
                                               state->revision,
                                               kTokenBase + (n % kTokenCount) * kTokenStep,
                                               drag->points.size()});
}

void feed_live_stroke(const EditContext& c, const Drag& drag) {
  std::shared_ptr<LivePaint>& live = c.ui.gestures.live;
  if (!live || drag.points.size() <= live->fed) return;
  const std::vector<Tilt>& samples = c.ui.gestures.stylus.samples();
  std::vector<corvanthel_engine::LiveStroke::StrokePoint> points;
  for (std::size_t i = live->fed; i < drag.points.size(); ++i) {
    corvanthel_engine::LiveStroke::StrokePoint p;
    p.x = drag.points[i][0];
    p.y = drag.points[i][1];
    p.pressure = float(drag.points[i][2]);
    if (!samples.empty()) {
      // When there are fewer samples than points, the last one is reused: with 3 samples, point 5
      // takes sample 2.
      const Tilt& t = samples[std::min(i, samples.size() - 1)];
      p.tilt_x = t[0];
      p.tilt_y = t[1];
      p.rotation = t[2];
    }
    p.time = 0.0;
    p.wheel = 1.0f;
    points.push_back(p);
  }
  live->fed = drag.points.size();
  auto damage = live->stroke.push(points);
  // The rest of the drag goes without preview; the release still sends the stroke.
  if (!damage) {
    // live refers to the gesture's own pointer, so this ends feeding for the drag: later calls
    // find it null and return.
    live.reset();
    return;
  }
  live->damage.push_back(*damage);
}

std::optional<corvanthel_geom::Rect> live_damage(const LivePaint& painting, const ShownLive& shown,
                                                 std::uint64_t combined,
                                                 std::uint64_t canvas_display_key) {
  // The starting value exceeds any list size, so a texture matching neither case below is drawn
  // whole. With 5 areas and 3 seen, areas 3 and 4 are joined; with all 5 seen, the result is a
  // default Rect rather than none.
  std::size_t from = std::numeric_limits<std::size_t>::max();
  if (shown.key == combined) from = shown.seen;
  if (shown.key == canvas_display_key && shown.token == 0) from = 0;
  if (from > painting.damage.size()) return std::nullopt;
  corvanthel_geom::Rect area;
  for (std::size_t i = from; i < painting.damage.size(); ++i)
    area = area.union_(painting.damage[i]);
  return area;
}

ShownLive committed(ShownLive shown, const LivePaint& painting, std::uint64_t revision) {
  if (shown.token != painting.token || shown.revision != painting.revision) return shown;
  // A second XOR with the token takes it out of the combined key and leaves the plain one.
  shown.key ^= painting.token;
  shown.token = 0;
  // A texture that missed some areas keeps the old revision, so it does not pass for up to date.
  // The count must be compared before it is reset below.
  if (shown.seen == painting.damage.size()) shown.revision = revision;
  shown.seen = 0;
  return shown;
}

void shown_as_document(const GestureContext& c, const LivePaint& live) {
  for (const corvanthel_engine::DocState& state : c.docs.engine.documents) {
    if (state.doc->id.value != live.doc) continue;
    c.cpu_canvas.shown_as_document(live.doc, live, state.revision);
    if (!c.gpu) continue;
    const auto it = c.gpu->shown.find(live.doc);
    if (it == c.gpu->shown.end()) continue;
    gpu_canvas::GpuCanvas::Shown& e = it->second;
    const ShownLive now =
        committed({e.revision, e.key, e.live_token, e.live_seen}, live, state.revision);
    // The token changes just when committed() accepted the record; otherwise the same values are
    // written back.
    if (now.token != e.live_token) e.shown_key = 0;
    e.revision = now.revision;
    e.key = now.key;
    e.live_token = now.token;
    e.live_seen = now.seen;
  }
}

}  // namespace corvanthel_ui::canvas
