// Intersection over union of a coverage region, read at the 50 % level, with an analytic shape.
#pragma once

#include <cstddef>

#include "corvanthel_algo/selection.hpp"

namespace corvanthel_algo::test_support {

// IoU over the w × h pixels at the origin; `inside(x, y)` is asked for pixel centres.
template <typename F>
double region_iou(const selection::MaskRegion& r, int w, int h, F inside) {
  std::size_t both = 0, either = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool truth = inside(x + 0.5, y + 0.5);
      const bool got =
          r.rect.contains(x, y) &&
          r.data[std::size_t((y - r.rect.y0) * (r.rect.x1 - r.rect.x0) + (x - r.rect.x0))] >= 128;
      both += truth && got;
      either += truth || got;
    }
  return either == 0 ? 1.0 : double(both) / double(either);
}

}  // namespace corvanthel_algo::test_support
