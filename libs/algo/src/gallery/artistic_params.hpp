// How the gallery effects read their parameters and colours.
#pragma once

#include <algorithm>
#include <cmath>

#include "corvanthel_algo/artistic.hpp"

namespace corvanthel_algo::artistic_fx {

// A parameter clamped to the effect's range, `nan` when the stored value is not a number.
inline double setting(const artistic::GalleryEffect& effect, const char* key, double lo, double hi,
                      double nan) {
  const float v = effect.get(key);
  return std::isnan(v) ? nan : std::clamp(static_cast<double>(v), lo, hi);
}

// A colour component in 0..1 as a byte, rounded half away from zero; not a number gives 0.
inline double colour_byte(float v) {
  return std::isnan(v) ? 0.0 : std::round(std::clamp(static_cast<double>(v), 0.0, 1.0) * 255.0);
}

}  // namespace corvanthel_algo::artistic_fx
