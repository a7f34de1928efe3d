#include "filter/filters.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/filter_runner.hpp"

namespace corvanthel_engine::filters {

namespace {

using corvanthel_algo::FilterParams;
using corvanthel_geom::Rect;

std::optional<FilterParams> parameterless_filter(std::string_view id,
                                                 const corvanthel_base::json::Value&) {
  if (id == "filter.stylize.solarize") return FilterParams{FilterParams::Solarize{}};
  if (id == "filter.stylize.findEdges") return FilterParams{FilterParams::FindEdges{}};
  return std::nullopt;
}

std::int32_t saturated_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::optional<corvanthel_raster::Surface> apply_filter_to_surface(
    std::string_view id, const corvanthel_base::json::Value& params,
    const corvanthel_raster::Surface& surface, const Rect& rect,
    const corvanthel_raster::Surface* mask, const Rect& bounds) {
  const auto value = parameterless_filter(id, params);
  if (!value) return std::nullopt;
  const auto halo = value->halo();
  const Rect content = surface.content_bounds();
  // Only the content grown by the filter's reach is filtered: empty areas stay empty.
  Rect reach = halo.whole ? rect : content;
  if (!halo.whole && !content.is_empty()) {
    const std::int64_t m = halo.margin;
    reach = {
        saturated_i32(std::int64_t{content.x0} - m), saturated_i32(std::int64_t{content.y0} - m),
        saturated_i32(std::int64_t{content.x1} + m), saturated_i32(std::int64_t{content.y1} + m)};
  }
  if (mask) reach = reach.intersect(mask->content_bounds());
  const Rect extent = bounds.union_(content);
  Rect work = reach.intersect(extent);
  if (work.is_empty()) work = Rect{0, 0, 0, 0};
  const std::int64_t edge = halo.whole ? 256 : 64 * ((2 * std::int64_t{halo.margin} + 63) / 64);
  const auto tile = static_cast<std::int32_t>(std::clamp<std::int64_t>(edge, 256, 2048));
  return corvanthel_algo::apply_tiled(surface, *value, work, rect, mask, tile, extent);
}

}  // namespace corvanthel_engine::filters
