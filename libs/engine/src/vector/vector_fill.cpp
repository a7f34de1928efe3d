// Filling a path into a pixel layer.
#include <algorithm>
#include <cmath>

#include "corvanthel_algo/selection_blur.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_vector/vector.hpp"
#include "core/memory_budget.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::vector_cmds {
namespace {

std::int32_t to_i32(double v) {
  if (!(v > double(INT32_MIN))) return INT32_MIN;
  if (!(v < double(INT32_MAX))) return INT32_MAX;
  return std::int32_t(v);
}

}  // namespace

corvanthel_geom::Rect path_region(const corvanthel_vector::raster::Rasterizer& raster,
                                  bool inverted, double feather,
                                  const corvanthel_geom::Rect& canvas) {
  const std::int32_t pad = feather > 0 ? to_i32(2.0 * double(to_i32(std::ceil(feather)))) : 0;
  const auto& box = raster.bounds();
  if (!box || inverted) return canvas;
  const corvanthel_geom::Rect r{
      to_i32(std::floor(box->min_x)), to_i32(std::floor(box->min_y)),
      corvanthel_base::saturating_add(to_i32(std::ceil(box->max_x)), std::int32_t(1)),
      corvanthel_base::saturating_add(to_i32(std::ceil(box->max_y)), std::int32_t(1))};
  if (r.is_empty()) return canvas;
  return corvanthel_geom::Rect{corvanthel_base::saturating_add(r.x0, -pad),
                               corvanthel_base::saturating_add(r.y0, -pad),
                               corvanthel_base::saturating_add(r.x1, pad),
                               corvanthel_base::saturating_add(r.y1, pad)}
      .intersect(canvas);
}

Result<json::Value> path_fill(Session& session, const json::Value& params, const RunCtx& run) {
  const json::Value* n = params.is_object() ? params.find("name") : nullptr;
  const std::optional<std::string> name =
      n != nullptr && n->is_string() ? std::optional(n->as_string()) : std::nullopt;
  CORVANTHEL_TRY_ASSIGN(const vec::Path path, resolve_path(session, name));
  const auto& fg = session.tool.foreground;
  Color paint{corvanthel_color::ColorMode::Rgb, {fg[0], fg[1], fg[2], 0.0f}, fg[3]};
  if (const json::Value* c = params.is_object() ? params.find("color") : nullptr)
    if (auto read = color(*c)) paint = *read;
  const auto rgb = paint.to_rgb();
  const float opacity =
      std::clamp(float(f64p(params, "opacity").value_or(100.0) / 100.0), 0.0f, 1.0f);
  auto mode = corvanthel_color::blend::BlendMode::Normal;
  if (const json::Value* m = params.is_object() ? params.find("mode") : nullptr;
      m != nullptr && m->is_string())
    mode = commands::blend_from_str(m->as_string()).value_or(mode);
  const double feather = f64p(params, "feather").value_or(0.0);
  const json::Value* aa = params.is_object() ? params.find("antiAlias") : nullptr;
  const bool anti_alias = aa == nullptr || !aa->is_bool() || aa->as_bool();
  CORVANTHEL_TRY_ASSIGN(const LayerId id, brush_cmds::layer_id(session, params));
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());

  return session.edit(
      run, "Fill Path", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        const auto raster = corvanthel_vector::fill_rasterizer(path, 0.01);
        const corvanthel_geom::Rect canvas{
            0, 0, std::int32_t(std::min<std::uint32_t>(doc.size.width, INT32_MAX)),
            std::int32_t(std::min<std::uint32_t>(doc.size.height, INT32_MAX))};
        const corvanthel_geom::Rect region = path_region(raster, path.inverted, feather, canvas);
        if (region.is_empty()) return json::Value();
        const auto at = doc.path_of(id);
        corvanthel_doc::Layer* layer = at ? doc.layer_at_mut(*at) : nullptr;
        if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
        corvanthel_raster::Surface* surface = layer->content.as_raster();
        if (surface == nullptr)
          return std::unexpected(EngineError::failed("Fill Path needs a pixel layer"));
        const auto& format = surface->format();
        const std::size_t stride = format.samples_per_pixel();
        // The coverage (three times that while feathering), the pixels' working values and
        // their tiles, all over the region at once.
        CORVANTHEL_TRY(memory::fits(region,
                                    (feather > 0 ? 4.0 : 1.0) * sizeof(float) +
                                        double(stride) * sizeof(float) +
                                        double(format.bytes_per_pixel()),
                                    "filling the path", "over"));
        std::vector<float> coverage = raster.render(region);
        if (!anti_alias)
          for (float& v : coverage) v = v >= 0.5f ? 1.0f : 0.0f;
        const auto w = std::size_t(region.width()), h = std::size_t(region.height());
        if (feather > 0)
          coverage = corvanthel_algo::selection_blur::feather(coverage, w, h, float(feather));
        const bool keep_alpha = doc.effective_locks(id).transparency;
        std::vector<float> values = surface->read_region(region);
        for (std::size_t i = 0; i < w * h && i < coverage.size(); ++i) {
          if (!(coverage[i] > 0)) continue;
          const std::span<float> px(values.data() + i * stride, stride);
          const auto old = corvanthel_raster::to_rgba(format, px);
          auto out = corvanthel_compose::psblend::composite(
              mode, old, {rgb[0], rgb[1], rgb[2], paint.alpha * coverage[i]}, opacity);
          if (keep_alpha) out[3] = old[3];
          corvanthel_raster::from_rgba_into(format, out, px);
        }
        surface->write_region(region, values);
        surface->prune();
        return json::Value();
      });
}

}  // namespace corvanthel_engine::vector_cmds
