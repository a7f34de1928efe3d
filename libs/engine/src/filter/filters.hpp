// The classic filter commands and the one runner every filter command goes through: the reader
// that maps a filter id and its JSON parameters to a `FilterParams` value, the run on the active
// document's target (pixel layer, layer mask, alpha channel or quick mask, under the selection)
// inside the command or as a background job, one undo step labelled with the filter, the last
// filter found again in the command journal, and the application of a kept filter command to a
// surface for smart filters.
//
// The readers and `apply_filter_to_surface` touch nothing but their arguments and are safe from
// any thread; the commands run on the thread that owns the `Session`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine {
class JobCtx;
}

namespace corvanthel_engine::filters {

using corvanthel_algo::FilterParams;
using corvanthel_geom::Rect;

// ---- the rectangles of one run ----

// Where the tiled runner works on one surface, and with which tiles.
struct WorkPlan {
  Rect reach;   // the content grown by the filter's margin (the frame when it is unbounded)
  Rect extent;  // the canvas joined with the content: where tiles may read
  Rect work;    // the reach cut to the extent; all zeros when empty
  std::int32_t tile_edge = 256;
  friend bool operator==(const WorkPlan&, const WorkPlan&) = default;
};

// The plan for a surface whose content bounds are `content`: `frame` is the rectangle an
// unbounded filter works on, `mask_bounds` the selection's bounds when there is a selection,
// `canvas` the image's bounds. Saturating 32-bit arithmetic throughout.
[[nodiscard]] WorkPlan work_plan(const FilterParams& value, const Rect& content, const Rect& frame,
                                 const std::optional<Rect>& mask_bounds, const Rect& canvas);

// ---- the filter rows ----

// One filter: the command that runs it, its label and menu place, the parameters it declares,
// and the reader of its value. The command records, the readers, the presets, the names of the
// value's records and the Filter menu's entries are built from these rows (the classic filters'
// here, the extended ones' in filters_ext); adding a filter adds its row beside its kernel.
struct FilterRow {
  std::string_view id;
  std::string_view label;  // the command's label, also the label of a fixed value's run
  std::span<const std::string_view> menu;
  std::span<const params::Decl> decls;       // empty: the command takes no parameters
  FilterParams (*read)(const json::Value&);  // the value for the command's parameters
  bool fixed = false;  // the command stands for one value of another filter (a preset)
  EnabledFn enabled = nullptr;  // none: `has_filterable_layer`
  RunFn run = nullptr;          // none: `run_filter` with the row's id
  std::uint8_t menu_group = 0;  // its submenu lists the filters by group, then by label
};

// The name of the record of the value a row's command runs (the "filter" member of its JSON
// form): the last segment of its id, "gaussianBlur" for "filter.blur.gaussianBlur". A fixed
// value's command names no record of its own: the value is another row's.
[[nodiscard]] constexpr std::string_view record_name(const FilterRow& row) {
  return row.id.substr(row.id.rfind('.') + 1);
}

// The classic rows, in the order of the command table.
[[nodiscard]] std::span<const FilterRow> classic_filters();

// The command record of a row.
[[nodiscard]] CommandSpec command_of(const FilterRow& row);

// ---- readers ----

// The parameter reader of every filter id: the classic ids here; nothing for any other id (not a
// filter id). Never fails: values of the wrong type read as defaults and numbers are clamped.
[[nodiscard]] std::optional<FilterParams> params_for(std::string_view id,
                                                     const json::Value& params);

// The label and value of the six filters that stand for a fixed value ("filter.blur.blur" ...
// "filter.noise.despeckle"); nothing for any other id.
struct Preset {
  std::string_view label;
  FilterParams value;
};
[[nodiscard]] std::optional<Preset> preset(std::string_view id);

// ---- the run ----

// What a run carries from the command to the computation.
struct FilterRun {
  std::string label;
  std::string id;
  json::Value params;       // the complete parameters
  json::Value kept_params;  // the same without "__kind", as a smart filter keeps them
  FilterParams value;
  LayerId layer;
};

// Runs the filter command `id` with `params` on the active document: inside the command, or as
// a background job when `run` allows one. One undo step labelled with the filter.
[[nodiscard]] Result<json::Value> run_filter(Session& session, std::string_view id,
                                             const json::Value& params, const RunCtx& run);

// The computation step of a run: filters the target of `run` in `doc` (a copy), reporting the
// label as progress at 0. Gives the value applied, or the error (cancelled when `ctx` was).
[[nodiscard]] Result<FilterParams> apply_to_target(const FilterRun& run,
                                                   corvanthel_doc::Document& doc,
                                                   const JobCtx& ctx);

// {"layer": id, "filter": the value's JSON form}.
[[nodiscard]] json::Value filter_result(LayerId layer, const FilterParams& value);

// The enabled rule of the filter commands.
[[nodiscard]] std::optional<std::string> has_filterable_layer(const Session& session);

// Copies of the id and parameters of the newest journal entry that is a filter command.
[[nodiscard]] std::optional<std::pair<std::string, json::Value>> last_filter(
    const std::vector<std::pair<std::string, json::Value>>& journal);

// The 31 records of the classic filters and "filter.lastFilter", in menu-table order.
[[nodiscard]] std::vector<CommandSpec> specs();

// ---- smart filters ----

// Applying a kept filter command to a surface, for smart filters: the command id and its
// parameters give a new surface, or nothing when the id is not one this engine can apply here
// or its parameters are refused (the caller then keeps the pixels it had). `rect` is the
// rectangle an unbounded filter processes, `mask` the selection, `bounds` the image's bounds.
// `cancel`, when given, is asked while a classic filter's tiles run; a cancelled run gives
// nothing.
[[nodiscard]] std::optional<corvanthel_raster::Surface> apply_filter_to_surface(
    std::string_view id, const json::Value& params, const corvanthel_raster::Surface& surface,
    const Rect& rect, const corvanthel_raster::Surface* mask, const Rect& bounds,
    const std::function<bool()>& cancel = {});

}  // namespace corvanthel_engine::filters
