// Conversions between paths, selections and shapes.
#include <algorithm>

#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_algo/selection_blur.hpp"
#include "corvanthel_algo/selection_runs.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_vector/raster_runs.hpp"
#include "corvanthel_vector/trace.hpp"
#include "corvanthel_vector/vector.hpp"
#include "vector/vector_cmds.hpp"
#include "vector/vector_params.hpp"

namespace corvanthel_engine::vector_cmds {
namespace {

namespace sel = corvanthel_algo::selection;

corvanthel_geom::Rect canvas_of(const Document& doc) {
  return {0, 0, std::int32_t(std::min<std::uint32_t>(doc.size.width, INT32_MAX)),
          std::int32_t(std::min<std::uint32_t>(doc.size.height, INT32_MAX))};
}

// "tolerance" clamped to 0.5..10 pixels; 2 when it is not a number.
double tolerance_of(const json::Value& params) {
  const params::Decl& d = decls::kToWorkPath[0];
  return std::clamp(params::given_number(params, d).value_or(d.fallback), double{d.lo},
                    double{d.hi});
}

// The selection of the active document traced into a path.
Result<vec::Path> traced_selection(const Document& doc, double tolerance) {
  const auto canvas = canvas_of(doc);
  // The mask, and the tracer's grid of crossings and its outlines, over the whole canvas.
  CORVANTHEL_TRY(memory::fits(canvas, 4.0 * sizeof(float), "tracing the selection", "over"));
  const std::vector<float> mask = sel::mask_from_surface(doc.selection, canvas);
  return corvanthel_vector::trace::trace_mask(mask, canvas, 0.0f, tolerance);
}

// What Make Selection reads: the path's name (the work path's without one), the feather, the
// anti-aliasing and how the selection combines.
struct ToSelectionArgs {
  std::optional<std::string> name;
  double feather = 0;
  bool anti_alias = true;
  sel::CombineMode mode = sel::CombineMode::Replace;
};

std::optional<std::string> fill_selection_feather(ToSelectionArgs& out, const json::Value& params,
                                                  const params::Decl& d) {
  out.feather = params::given_number(params, d).value_or(d.fallback);
  return std::nullopt;
}

constexpr params::Field<ToSelectionArgs> kToSelectionFields[] = {
    params::field<&ToSelectionArgs::name>(decls::kToSelection[0]),
    params::field(decls::kToSelection[1], fill_selection_feather),
    params::field<&ToSelectionArgs::anti_alias>(decls::kToSelection[2]),
    params::field<&ToSelectionArgs::mode>(decls::kToSelection[3])};

Result<json::Value> to_selection(Session& session, const ToSelectionArgs& args, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const vec::Path path, resolve_path(session, args.name));
  const double feather = args.feather;
  const bool anti_alias = args.anti_alias;
  const sel::CombineMode mode = args.mode;
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  const Document& current = *session.active_doc()->doc;
  const auto canvas = canvas_of(current);
  // Coverage is rendered over the path's padded box only: outside it the whole-canvas mask would
  // be 0 after feathering too, and combining within the canvas treats the rest as 0.
  const auto raster = corvanthel_vector::fill_rasterizer(path, 0.01);
  const corvanthel_geom::Rect region = path_region(raster, path.inverted, feather, canvas);
  // The new selection's tiles, and while feathering the whole coverage three times over; without
  // feathering the coverage is rendered a tile row at a time as runs, tile rows in parallel (at
  // most a run a pixel of the rows in flight, counted here over the whole region).
  CORVANTHEL_TRY(memory::fits(region,
                              feather > 0 ? 4.0 * sizeof(float) + 1.0
                                          : 1.0 + double(sizeof(corvanthel_raster::CoverageRun)),
                              "making the selection", "over"));
  const auto hard = [anti_alias](std::span<float> values) {
    if (!anti_alias)
      for (float& v : values) v = v >= 0.5f ? 1.0f : 0.0f;
  };
  std::vector<float> mask;
  if (feather > 0 && !region.is_empty()) {
    mask = raster.render(region);
    hard(mask);
    mask = corvanthel_algo::selection_blur::feather(mask, std::size_t(region.width()),
                                                    std::size_t(region.height()), float(feather));
  }
  // Rows of the region's full width render to the values the whole region's rendering has, as
  // runs of equal value; the tile rows render in parallel, each on its own thread.
  const sel::RunSource rendered = [&](const corvanthel_geom::Rect& band,
                                      corvanthel_raster::CoverageRuns& out) {
    corvanthel_vector::raster::render_runs_serial(raster, band, out);
    if (!anti_alias) out.map_values([](float v) { return v >= 0.5f ? 1.0f : 0.0f; });
  };
  return session.edit(
      run, "Make Selection", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        doc.selection = feather > 0 || region.is_empty()
                            ? sel::combine_within(doc.selection, mask, region, canvas, mode)
                            : sel::combine_runs(doc.selection, rendered, region, canvas, mode);
        return json::Value(json::Object{{"selected", doc.selection.has_value()}});
      });
}

// What Make Work Path reads: the tracing tolerance.
struct ToWorkPathArgs {
  double tolerance = 2;
};

std::optional<std::string> fill_work_path_tolerance(ToWorkPathArgs& out, const json::Value& params,
                                                    const params::Decl&) {
  out.tolerance = tolerance_of(params);
  return std::nullopt;
}

constexpr params::Field<ToWorkPathArgs> kToWorkPathFields[] = {
    params::field(decls::kToWorkPath[0], fill_work_path_tolerance)};

Result<json::Value> to_work_path(Session& session, const ToWorkPathArgs& args, const RunCtx& run) {
  const double tolerance = args.tolerance;
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  if (!d->doc->selection) return std::unexpected(EngineError::failed("no selection"));
  CORVANTHEL_TRY_ASSIGN(vec::Path traced, traced_selection(*d->doc, tolerance));
  std::size_t knots = 0;
  for (const vec::Subpath& s : traced.subpaths) knots += s.knots.size();
  const std::size_t subpaths = traced.subpaths.size();
  return session.edit(
      run, "Make Work Path", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        doc.work_path = std::move(traced);
        return json::Value(
            json::Object{{"subpaths", std::uint64_t(subpaths)}, {"knots", std::uint64_t(knots)}});
      });
}

}  // namespace

const RunFn path_to_selection = params::typed_run<kToSelectionFields, to_selection>;
const RunFn select_to_work_path = params::typed_run<kToWorkPathFields, to_work_path>;

Result<json::Value> select_convert_to_shape(Session& session, const json::Value& params,
                                            const RunCtx& run) {
  const double tolerance = tolerance_of(params);
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const vec::Path traced, traced_selection(*d->doc, tolerance));
  json::Object create{{"kind", "path"}, {"path", path_json(traced)}};
  for (std::string_view key : {"fill", "name", "stroke"})
    if (const json::Value* v = params.is_object() ? params.find(key) : nullptr)
      create.insert_or_assign(key, *v);
  return shape_create(session, json::Value(std::move(create)), run);
}

}  // namespace corvanthel_engine::vector_cmds
