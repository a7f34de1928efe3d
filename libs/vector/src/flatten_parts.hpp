// Flattening limited to what can be seen in a box.
#pragma once

#include <cstddef>
#include <optional>

#include "corvanthel_vector/flatten.hpp"

namespace corvanthel_vector::flatten {

// A box of document pixels, ends included.
struct VisibleBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// flatten_subpath with a visible box: on stretches of a curve whose control polygon lies wholly
// outside the box, only the first and last flattened points are kept. The winding number of
// every point inside the box, so the fill's coverage there, is unchanged; the points kept are
// those of the unlimited flattening.
[[nodiscard]] Polyline flatten_subpath(const corvanthel_doc::vector::Subpath& subpath, double flatness,
                                       std::size_t& curve_budget, const std::optional<VisibleBox>& visible);

}  // namespace corvanthel_vector::flatten
