// Settings of the Flame render filter: the style, shape and type of the flames.
#pragma once

#include <cstdint>

namespace corvanthel_algo::render2 {

enum class FlameStyle : std::uint8_t { Normal, Violent, Flat };

enum class FlameShape : std::uint8_t { Parallel, ToCenter, Spread, Oval, Pointed };

enum class FlameType : std::uint8_t {
  OneFlameAlongPath,
  MultipleFlamesAlongPath,
  MultipleFlamesPathDirections,
  MultipleFlamesVariousLength,
  CandleLight,
  MultipleFlamesOneDirection,
};

}  // namespace corvanthel_algo::render2
