#include "filter/filters.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <variant>

#include "adjust/adjust_cmds.hpp"
#include "adjust/adjust_params.hpp"
#include "core/pixels.hpp"
#include "corvanthel_algo/filter_runner.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_plugins/plugin.hpp"
#include "corvanthel_plugins/registry.hpp"
#include "distort/distort_cmds.hpp"
#include "distort/lens_cmds.hpp"
#include "filter/plugin_cmds.hpp"

namespace corvanthel_engine::filters {

namespace {

std::int32_t saturated_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// `r` grown by `m` on every side, saturating at the ends of the 32-bit range.
Rect grown_by(const Rect& r, std::int64_t m) {
  return {saturated_i32(std::int64_t{r.x0} - m), saturated_i32(std::int64_t{r.y0} - m),
          saturated_i32(std::int64_t{r.x1} + m), saturated_i32(std::int64_t{r.y1} + m)};
}

bool runs_as_one_tile(const FilterParams& value) {
  const auto* gallery = std::get_if<FilterParams::FilterGallery>(&value.value);
  return gallery != nullptr && !gallery->effects.empty();
}

constexpr std::string_view kAdjustPrefix = "image.adjustments.";

// An adjustment kept as a smart filter, on a copy of the surface: Shadows/Highlights through its
// own reader and pixel function, every other kind through the adjustment parameter form.
std::optional<corvanthel_raster::Surface> adjusted_copy(std::string_view kind,
                                                        const json::Value& params,
                                                        const corvanthel_raster::Surface& surface) {
  corvanthel_raster::Surface copy = surface;
  if (kind == "shadowsHighlights") {
    adjust_cmds::adjust_as_filter(copy, std::nullopt, adjust_cmds::shadows_highlights_params(params));
  } else {
    const corvanthel_color::ColorMode mode = surface.format().mode;
    // A kept filter comes with its document: a Color Lookup there may carry its table ("data")
    // or name a look, but a path it names is not read, so that opening a document never has
    // another file read for it.
    json::Value kept = params;
    if (kind == "colorLookup" && kept.is_object()) {
      json::Object without = kept.as_object();
      without.erase("file");
      kept = json::Value(std::move(without));
    }
    auto adjustment = adjust_params::from_params(kind, kept, nullptr, mode);
    if (!adjustment) return std::nullopt;
    pixels::adjust_surface(copy, *adjustment, std::nullopt, mode);
  }
  copy.prune();
  return copy;
}

// A plug-in run kept as a smart filter: {"id": an installed plug-in, "params": its values}.
std::optional<corvanthel_raster::Surface> plugin_applied(const json::Value& params,
                                                         const corvanthel_raster::Surface& surface,
                                                         const corvanthel_raster::Surface* mask,
                                                         const Rect& bounds) {
  const json::Value* id = params::value_of(params, plugin_cmds::decls::kPluginId);
  if (id == nullptr || !id->is_string()) return std::nullopt;
  const auto plugin = corvanthel_plugins::registry::get(id->as_string());
  if (!plugin) return std::nullopt;
  const json::Value* given = params::value_of(params, plugin_cmds::decls::kPluginParams);
  auto filtered = plugin->apply(surface, bounds, mask, given != nullptr ? *given : json::Value());
  if (!filtered) return std::nullopt;
  return std::move(*filtered);
}

}  // namespace

WorkPlan work_plan(const FilterParams& value, const Rect& content, const Rect& frame,
                   const std::optional<Rect>& mask_bounds, const Rect& canvas) {
  const corvanthel_algo::Halo halo = value.halo();
  WorkPlan plan;
  if (halo.whole)
    plan.reach = frame;
  else if (content.is_empty())
    plan.reach = Rect{0, 0, 0, 0};
  else
    plan.reach = grown_by(content, halo.margin);
  if (mask_bounds) {
    plan.reach = plan.reach.intersect(*mask_bounds);
    if (plan.reach.is_empty()) plan.reach = Rect{0, 0, 0, 0};
  }
  // The union keeps the other rectangle alone when one of them is empty.
  plan.extent = canvas.union_(content);
  plan.work = plan.reach.intersect(plan.extent);
  if (plan.work.is_empty()) plan.work = Rect{0, 0, 0, 0};
  if (runs_as_one_tile(value)) {
    plan.tile_edge = std::numeric_limits<std::int32_t>::max();
  } else if (halo.whole) {
    plan.tile_edge = 256;
  } else {
    const std::int64_t edge = 64 * ((2 * std::int64_t{halo.margin} + 63) / 64);
    plan.tile_edge = static_cast<std::int32_t>(std::clamp<std::int64_t>(edge, 256, 2048));
  }
  return plan;
}

std::optional<corvanthel_raster::Surface> apply_filter_to_surface(
    std::string_view id, const json::Value& params, const corvanthel_raster::Surface& surface,
    const Rect& rect, const corvanthel_raster::Surface* mask, const Rect& bounds,
    const std::function<bool()>& cancel) {
  // The distortions answer first; their field and mesh defaults follow the canvas.
  if (auto distorted = distort_cmds::apply_to_surface(id, params, surface, rect)) return distorted;
  if (auto corrected = lens_cmds::apply_to_surface(id, params, surface, rect)) return corrected;
  if (id.starts_with(kAdjustPrefix))
    return adjusted_copy(id.substr(kAdjustPrefix.size()), params, surface);
  if (id == "plugin.run") return plugin_applied(params, surface, mask, bounds);
  const auto value = params_for(id, params);
  if (!value) return std::nullopt;
  std::optional<Rect> mask_bounds;
  if (mask) mask_bounds = mask->content_bounds();
  const WorkPlan plan = work_plan(*value, surface.content_bounds(), rect, mask_bounds, bounds);
  if (!cancel)
    return corvanthel_algo::apply_tiled(surface, *value, plan.work, rect, mask, plan.tile_edge,
                                        plan.extent);
  auto filtered = corvanthel_algo::apply_tiled_with(
      surface, *value, plan.work, rect, mask, plan.tile_edge, plan.extent, cancel, [](float) {});
  if (!filtered) return std::nullopt;
  return std::move(*filtered);
}

}  // namespace corvanthel_engine::filters
