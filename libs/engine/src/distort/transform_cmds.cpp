#include "distort/transform_cmds.hpp"

#include <vector>

#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::transform_cmds {

std::optional<std::string> has_layer(const Session& session) {
  const DocState* d = session.active_doc();
  if (d && d->active_layer() && d->doc->layer(*d->active_layer())) return std::nullopt;
  return "no active layer";
}

void composite_over(corvanthel_raster::Surface& destination,
                    const corvanthel_raster::Surface& source) {
  const corvanthel_geom::Rect r = source.content_bounds();
  if (r.is_empty()) return;
  const std::size_t sd = destination.format().samples_per_pixel();
  const std::size_t ss = source.format().samples_per_pixel();
  if (sd == 0 || ss == 0) return;
  // Row by row, so only two rows are held however large the piece is.
  std::vector<float> src, dst;
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    const corvanthel_geom::Rect row{r.x0, y, r.x1, y + 1};
    source.read_region_into(row, src);
    destination.read_region_into(row, dst);
    const auto w = static_cast<std::size_t>(r.width());
    for (std::size_t i = 0; i < w; ++i) {
      float* d = dst.data() + i * sd;
      const float* s = src.data() + i * ss;
      const float as = s[ss - 1];
      const float ad = d[sd - 1];
      const float out = as + ad * (1.0f - as);
      if (out > 0.0f)
        for (std::size_t c = 0; c + 1 < sd && c + 1 < ss; ++c)
          d[c] = (as * s[c] + (1.0f - as) * ad * d[c]) / out;
      d[sd - 1] = out;
    }
    destination.write_region(row, dst);
  }
}

}  // namespace corvanthel_engine::transform_cmds
