// Iteration routines of other command families: layer pixel surfaces, slices after a slice and
// placed-image warping.
#include "layer/iterate.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "corvanthel_doc/document.hpp"
#include "core/jobs.hpp"

namespace corvanthel_engine::iterate {

namespace {

using corvanthel_geom::Rect;

// The position of the stored slice with `id`, or none.
std::optional<std::size_t> stored_at(const corvanthel_doc::Document& doc, std::optional<std::uint32_t> id) {
  if (!id) return std::nullopt;
  const auto& list = doc.slices.list;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].id == *id) return i;
  return std::nullopt;
}

std::int64_t nearest(double v) { return static_cast<std::int64_t>(std::clamp(std::round(v), -9.0e18, 9.0e18)); }

}  // namespace

Result<std::vector<corvanthel_raster::Surface>> layer_pixel_surfaces(const corvanthel_doc::Document& doc,
                                                                     const std::vector<LayerId>& ids) {
  std::vector<corvanthel_raster::Surface> out;
  for (LayerId id : ids) {
    const auto* layer = doc.layer(id);
    if (!layer) return std::unexpected(EngineError::no_such_layer(id));
    if (const auto* px = layer->content.pixels()) out.push_back(*px);
  }
  return out;
}

std::vector<Rect> slices_after(const corvanthel_doc::Document& doc,
                               const std::vector<corvanthel_doc::slices::ResolvedSlice>& resolved,
                               const corvanthel_doc::slices::ResolvedSlice& reference, double sx, double sy,
                               std::uint32_t width, std::uint32_t height) {
  const std::optional<std::size_t> k = stored_at(doc, reference.id);
  std::vector<Rect> out;
  for (const auto& slice : resolved) {
    const auto at = stored_at(doc, slice.id);
    if (!at || (k && *at <= *k)) continue;
    const std::int64_t x0 = std::max<std::int64_t>(nearest(sx * slice.rect.x0), 0);
    const std::int64_t y0 = std::max<std::int64_t>(nearest(sy * slice.rect.y0), 0);
    const std::int64_t x1 = std::min<std::int64_t>(nearest(sx * slice.rect.x1), width);
    const std::int64_t y1 = std::min<std::int64_t>(nearest(sy * slice.rect.y1), height);
    if (x1 <= x0 || y1 <= y0)
      out.push_back(Rect{});
    else
      out.push_back(Rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
                         static_cast<std::int32_t>(y1)});
  }
  return out;
}

Result<std::vector<std::pair<corvanthel_raster::Surface, Rect>>> warp_placed_images(
    const JobCtx& job, const std::vector<PlacedSource>& sources, const std::vector<std::size_t>& sources_of,
    const WarpPlaced& warp) {
  std::vector<std::pair<corvanthel_raster::Surface, Rect>> out;
  const double n = static_cast<double>(std::max<std::size_t>(sources_of.size(), 1));
  for (std::size_t i = 0; i < sources_of.size(); ++i) {
    if (job.cancelled()) return std::unexpected(EngineError::cancelled());
    float p = static_cast<float>(0.35 + 0.25 * static_cast<double>(i) / n);
    if (!std::isfinite(p) || p > 1.0f) p = 1.0f;
    job.shared()->raise(p);
    if (sources_of[i] >= sources.size()) continue;
    const PlacedSource& source = sources[sources_of[i]];
    const Rect whole = Rect::from_size(0, 0, source.size.width, source.size.height);
    if (auto warped = warp(source.pixels, whole, i)) out.push_back(std::move(*warped));
  }
  return out;
}

}  // namespace corvanthel_engine::iterate
