#include "corvanthel_algo/pixelate.hpp"

#include <cmath>
#include <limits>

#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_base/saturating.hpp"

namespace corvanthel_algo::pixelate {

std::pair<std::int64_t, std::int64_t> nearest_cell(float ox, float oy, float g, std::uint32_t seed,
                                                   std::int64_t px, std::int64_t py) {
  const float cxf = float(px) + 0.5f;
  const float cyf = float(py) + 0.5f;
  const auto cx = corvanthel_base::saturating_cast<std::int64_t>(std::floor((cxf - ox) / g));
  const auto cy = corvanthel_base::saturating_cast<std::int64_t>(std::floor((cyf - oy) / g));
  std::pair<std::int64_t, std::int64_t> best{cx, cy};
  float best_d = std::numeric_limits<float>::max();
  for (std::int64_t j = cy - 1; j <= cy + 1; ++j)
    for (std::int64_t i = cx - 1; i <= cx + 1; ++i) {
      const std::uint32_t h = fxutil::cell_key(i, j, seed);
      const float jx = fxutil::unit_hash(h ^ 0xba25b255u);
      const float jy = fxutil::unit_hash(h ^ 0x85406574u);
      const float sx = ox + (float(i) + 0.1f + 0.8f * jx) * g;
      const float sy = oy + (float(j) + 0.1f + 0.8f * jy) * g;
      const float d = (sx - cxf) * (sx - cxf) + (sy - cyf) * (sy - cyf);
      if (d < best_d) {
        best_d = d;
        best = {i, j};
      }
    }
  return best;
}

}  // namespace corvanthel_algo::pixelate
