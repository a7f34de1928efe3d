// The magnetic lasso's edge following: snapping a point to the strongest nearby edge and the
// cheapest 8-connected path between two anchors, where strong edges are cheap.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace corvanthel_algo::livewire {

using Pixel = std::pair<std::int64_t, std::int64_t>;

// A single-channel picture the edges are measured on: width × height values in row order.
struct EdgeImage {
  std::vector<float> gray;
  std::int64_t width = 0;
  std::int64_t height = 0;

  friend bool operator==(const EdgeImage&, const EdgeImage&) = default;

  // Sobel edge strength at (x, y), edges repeated (0 on an image without pixels).
  [[nodiscard]] float gradient(std::int64_t x, std::int64_t y) const;
  // The pixel within `radius` (0..256) of the point whose strength beats `min_strength` the most,
  // nearer pixels winning ties; the clamped point itself when none does.
  [[nodiscard]] Pixel snap(std::pair<double, double> point, double radius,
                           float min_strength) const;
  // The cheapest path from `from` to `to` (both included) inside their bounding box grown by
  // `margin`; a straight line when the box exceeds 2^21 cells or no path exists.
  [[nodiscard]] std::vector<Pixel> wire(Pixel from, Pixel to, std::int64_t margin,
                                        float threshold) const;
};

}  // namespace corvanthel_algo::livewire
