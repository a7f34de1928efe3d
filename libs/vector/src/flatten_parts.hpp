// Flattening limited to what can be seen in a box.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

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
//
// With `for_stroke`, a stretch is left out only where the curve's tangents there lie within 60
// degrees of one another, and its first two and last two points are kept: every turn of the
// polyline inside it, the unlimited one's and the kept one's, is then at most 60 degrees, so no
// join or ribbon corner there reaches further than 1.16 half widths from the curve, and the
// joins at the stretch's ends are those of the unlimited polyline. A stroke's pieces from such
// a stretch stay out of a box that is smaller than `visible` by that reach.
//
// With `chords`, each left-out stretch adds the index of the point where its chord starts and
// the length of the unlimited polyline between the chord's ends (its edges longer than 1e-12, as
// a dash walk measures them), so that a dash pattern can move over the chord as over the curve.
[[nodiscard]] Polyline flatten_subpath(
    const corvanthel_vector::Subpath& subpath, double flatness, std::size_t& curve_budget,
    const std::optional<VisibleBox>& visible, bool for_stroke = false,
    std::vector<std::pair<std::size_t, double>>* chords = nullptr);

}  // namespace corvanthel_vector::flatten
