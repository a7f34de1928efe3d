// The SplitMix64 stream of the photo-merge alignment: fixed seeds make every run repeat exactly.
#pragma once

#include <cstdint>

#include "core/render_shared.hpp"

namespace corvanthel_algo {

struct SplitMix64 {
  std::uint64_t state = 0;
  explicit SplitMix64(std::uint64_t seed) : state(seed) {}
  std::uint64_t next() {
    state += 0x9e3779b97f4a7c15ull;
    return render_shared::mix64(state);
  }
  // A uniform double in [0, 1) from the top 53 bits of the next value.
  double next_unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
};

}  // namespace corvanthel_algo
