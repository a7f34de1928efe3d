// Pieces of the Pixelate filters: the nearest jittered cell of Crystallize. Pure functions.
#pragma once

#include <cstdint>
#include <utility>

namespace corvanthel_algo::pixelate {

// The cell (column, row) among the 3 × 3 around the home cell of pixel (px, py) whose hashed seed
// point lies nearest the pixel centre, for a grid of cell size `g` from origin (ox, oy); cells
// are visited row by row and the first strictly nearest wins.
[[nodiscard]] std::pair<std::int64_t, std::int64_t> nearest_cell(float ox, float oy, float g,
                                                                 std::uint32_t seed,
                                                                 std::int64_t px, std::int64_t py);

}  // namespace corvanthel_algo::pixelate
