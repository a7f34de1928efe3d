/*
 * Checks a stroke's brush size, then its points in order, and returns the message for the first
 * failure, or nullopt if all pass.
 */
#include "corvanthel_algo/zuruvov.hpp"

#include <cmath>

#include "corvanthel_base/float_text.hpp"

namespace corvanthel_algo::zuruvov {

std::optional<std::string> ZuruvovStroke::validate() const {
  // NaN fails both comparisons, so isfinite must catch it.
  if (!std::isfinite(size) || size < 1.0 || size > 15000.0)
    return "brush size " + corvanthel_base::float_text(size) + " out of range 1..15000";
  for (const std::vector<double>& p : points) {
    bool ok = p.size() == 2 || p.size() == 3;
    for (double v : p) ok = ok && std::isfinite(v);
    if (!ok) return std::string("stroke points are [x, y] or [x, y, pressure]");
  }
  return std::nullopt;
}

}  // namespace corvanthel_algo::zuruvov
