// Stroking a path into a pixel layer with the current brush.
#include <string>
#include <vector>

#include "core/brush_size.hpp"
#include "core/memory_budget.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_vector/flatten.hpp"
#include "paint/brush_cmds.hpp"
#include "vector/vector_cmds.hpp"
#include "vector/vector_params.hpp"

namespace corvanthel_engine::vector_cmds {

namespace {

// Errors raised by stroke_brush carry this id. The record in specs() spells the same text itself,
// so the two must change together.
constexpr std::string_view kStrokeId = "path.stroke";

// The brush "path.stroke" paints with: the current brush with the given size, hardness, opacity
// and colour, then the tool's rule (the pencil is hard, the eraser erases).
Result<corvanthel_paint::brush::BrushSettings> stroke_brush(const Session& session,
                                                           const json::Value& params) {
  // The names bind by position: kStrokePath must hold exactly these seven entries in this order. A
  // change in their number fails to compile, but swapping two would make the code read the wrong
  // parameter.
  const auto& [name_d, layer_d, tool_d, size_d, hardness_d, opacity_d, color_d] = decls::kStrokePath;
  std::string tool = "brush";
  if (const json::Value* t = params::value_of(params, tool_d); t != nullptr && t->is_string())
    tool = std::string(t->as_string());
  corvanthel_paint::brush::BrushSettings brush = brush_cmds::current_brush(session);
  if (auto v = params::given_number(params, size_d)) brush.size = float(*v);
  if (auto v = params::given_number(params, hardness_d)) brush.hardness = float(*v);
  // The parameter is a percentage and the brush holds a fraction, so 50 becomes 0.5. Without the
  // parameter the current brush's opacity stays as it is.
  if (auto v = params::given_number(params, opacity_d)) brush.opacity = float(*v / 100.0);
  const auto& fg = session.tool.foreground;
  brush.color = fg;
  // The session's foreground is already in place here, so a color that is absent or cannot be read
  // leaves the stroke in the foreground colour.
  if (const json::Value* c = params::value_of(params, color_d))
    if (auto read = color(*c)) {
      const auto rgb = read->to_rgb();
      brush.color = {rgb[0], rgb[1], rgb[2], read->alpha};
    }
  // The tool's rule comes after the parameters, so a pencil ends up with hardness 1 even when
  // another hardness was given.
  if (tool == "pencil") {
    brush.hardness = 1.0f;
  } else if (tool == "eraser") {
    brush.erase = true;
  } else if (tool != "brush") {
    return std::unexpected(EngineError::invalid_params(
        std::string(kStrokeId), "unknown tool `" + tool + "` (brush|pencil|eraser)"));
  }
  // The check runs on the finished brush, so it covers a size taken from the current brush as well
  // as one given in the parameters.
  CORVANTHEL_TRY(brush_cmds::validate_brush_size(brush, kStrokeId));
  return brush;
}

}  // namespace

Result<json::Value> path_stroke(Session& session, const json::Value& params, const RunCtx& run) {
  const json::Value* n = params::value_of(params, decls::kStrokePath[0]);
  const std::optional<std::string> name =
      n != nullptr && n->is_string() ? std::optional(n->as_string()) : std::nullopt;
  CORVANTHEL_TRY_ASSIGN(const vec::Path path, resolve_path(session, name));
  CORVANTHEL_TRY_ASSIGN(corvanthel_paint::brush::BrushSettings brush, stroke_brush(session, params));

  // Each subpath as one stroke: its flattened points, the first again at the end when closed.
  std::vector<std::vector<corvanthel_paint::dynamics::StrokePoint>> strokes;
  std::size_t budget = corvanthel_vector::flatten::kMaxCurvePoints;
  for (const auto& subpath : path.subpaths) {
    const auto line = corvanthel_vector::flatten::flatten_subpath(subpath, 0.1, budget);
    // An empty outline has no front() to repeat below, so it must be skipped before the closing
    // step.
    if (line.points.empty()) continue;
    std::vector<corvanthel_paint::dynamics::StrokePoint> samples;
    // The extra place is for the repeated first point: a closed outline of 3 points gives 4
    // samples.
    samples.reserve(line.points.size() + 1);
    for (const auto& p : line.points) samples.push_back({.x = p.x, .y = p.y});
    if (line.closed) samples.push_back(samples.front());
    strokes.push_back(std::move(samples));
  }

  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  const auto background = session.tool.background;
  corvanthel_geom::Rect damage;  // empty until a stroke paints
  // The callback captures by reference: it may alter the brush, and it fills damage, which is read
  // once the edit has succeeded.
  auto edited = session.edit(
      run, "Stroke Path", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        const std::optional<corvanthel_raster::Surface> mask = doc.selection;
        const bool locked = doc.effective_locks(id).transparency;
        const auto at = doc.path_of(id);
        corvanthel_doc::Layer* layer = at ? doc.layer_at_mut(*at) : nullptr;
        if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
        corvanthel_raster::Surface* surface = layer->content.as_raster();
        if (surface == nullptr)
          return std::unexpected(EngineError::failed("Stroke Path needs a pixel layer"));
        // Erasing where the transparency is locked paints the background colour instead.
        if (locked && brush.erase) {
          // This switch has to come before stroke_bytes and render_stroke, since both take the
          // brush as it stands.
          brush.erase = false;
          brush.color = background;
        }
        const double pixel_bytes = double(surface->format().bytes_per_pixel());
        // As for a brush stroke, only the dabs that meet the canvas are drawn, and only there.
        const corvanthel_geom::Rect canvas = brush_cmds::canvas_of(doc);
        // The need is summed over all strokes before the first is painted, so a refusal cannot
        // leave the path half stroked.
        double need = 0.0;
        for (const auto& samples : strokes)
          need += brush_cmds::stroke_bytes(samples, brush, pixel_bytes, canvas);
        if (auto refused = memory::refuse_beyond(need, "the stroke")) return std::unexpected(*refused);
        for (const auto& samples : strokes)
          damage = damage.union_(corvanthel_paint::render::render_stroke(
              *surface, brush, samples, mask ? &*mask : nullptr, locked, 1.0f, canvas));
        return json::Value();
      });
  if (!edited) return std::unexpected(std::move(edited.error()));
  // Damage stays empty when there was nothing to paint, for example a path with no points. A
  // default rectangle then replaces it, so that whatever coordinates an empty union holds are not
  // reported.
  return brush_cmds::damage_json(session, damage.is_empty() ? corvanthel_geom::Rect{} : damage);
}

}  // namespace corvanthel_engine::vector_cmds
