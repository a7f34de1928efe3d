// Procedural brush tips (bristle, spatter, charcoal, chalk, sponge, leaf, rake, star, grass) and
// texture patterns: pure functions of their arguments, bit-identical on every run, with all
// randomness from one integer hash of a seed and lattice indices, and all arithmetic in 32-bit
// floats. Safe from any thread.
//
// A buffer that cannot be held throws std::bad_alloc (OutOfMemory), for the command edge to
// report as "not enough memory".
#pragma once

#include <cstdint>
#include <vector>

#include "corvanthel_paint/tile.hpp"

namespace corvanthel_paint::procedural {

using tile::GrayTile;

// (seed + salt) × 0xa24baed4963ee407, modulo 2^64.
[[nodiscard]] constexpr std::uint64_t key(std::uint64_t seed, std::uint64_t salt) {
  return (seed + salt) * 0xa24baed4963ee407ull;
}
// The SplitMix64 finaliser of `key` XOR (a × 2^32 + b): its top 24 bits as a number in [0, 1).
[[nodiscard]] float hash01(std::uint64_t key, std::uint32_t a, std::uint32_t b);
// Smooth value noise over a lattice of period `period` (0 counts as 1), in [0, 1).
[[nodiscard]] float value_noise(std::uint64_t key, float x, float y, std::uint32_t period);
// `octaves` octaves of value noise from base period `period`, each a whole number of lattice
// cells across the tile, so the field wraps at the tile's edges.
[[nodiscard]] float fbm(std::uint64_t seed, std::uint32_t period, std::uint32_t octaves, float u,
                        float v);

[[nodiscard]] GrayTile bristle_tip(std::uint32_t size, std::uint32_t seed);
[[nodiscard]] GrayTile spatter_tip(std::uint32_t size, std::uint32_t seed, std::uint32_t drops);
[[nodiscard]] GrayTile charcoal_tip(std::uint32_t size, std::uint32_t seed);
[[nodiscard]] GrayTile chalk_tip(std::uint32_t size, std::uint32_t seed);
[[nodiscard]] GrayTile sponge_tip(std::uint32_t size, std::uint32_t seed);
[[nodiscard]] GrayTile leaf_tip(std::uint32_t size);
[[nodiscard]] GrayTile rake_tip(std::uint32_t size, std::uint32_t seed, std::uint32_t teeth);
[[nodiscard]] GrayTile star_tip(std::uint32_t size);
[[nodiscard]] GrayTile grass_tip(std::uint32_t size, std::uint32_t seed, std::uint32_t blades);

// A square texture field of values in 0..1, row-major.
struct PatternField {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> values;
};

// The field of `style` ("noise" 0, "canvas" 1, "paper" 2, "dots" 3; above 3 draws dots), of
// side `size` limited to 8..1024.
[[nodiscard]] PatternField pattern(std::uint8_t style, std::uint32_t size, std::uint32_t seed);

}  // namespace corvanthel_paint::procedural
