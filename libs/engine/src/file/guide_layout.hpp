// Guide layouts: the bands of a column or row grid as guide positions.
#pragma once

#include <cstdint>
#include <vector>

namespace corvanthel_engine::file_cmds {

// Appends the leading and trailing edges of `count` equal bands between `start` and `end` to
// `list`, each only when no position already there lies within 0.01 of it. With `has_size` the
// bands are `size` wide, from `start` or, with `center`, centred in the space; without it they
// share the space left by the gutters. Nothing for a count of 0.
void layout_lines(std::uint32_t count, bool has_size, bool center, std::vector<float>& list,
                  double start, double end, double size, double gutter);

}  // namespace corvanthel_engine::file_cmds
