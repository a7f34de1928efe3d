// The gallery kit's row loop: each output row computed by one task of the shared pool from
// read-only inputs, so results never depend on how the pool schedules rows. The helpers run on
// the pool loop compiled once for the program (corvanthel_base/pool_for.hpp), not one
// instantiation of the pool's loop for every kernel's lambda.
#pragma once

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/simd_level.hpp"

#include <cstddef>

namespace corvanthel_algo::artistic_fx::px8 {

// The level the kit's vector loops use (the HSV conversions, Texturizer's rows); tests lower it
// to run the one-pixel forms, which every level matches byte for byte.
corvanthel_base::simd::LevelSwitch& kit_levels();

// body(y) for every row y below `rows`; body writes only row y of its output.
template <typename F>
void for_rows(std::size_t rows, const F& body) {
  corvanthel_base::pool_for(std::size_t{0}, rows, body);
}

// body(first, last) over runs of consecutive rows, for kernels that carry sums down a run.
template <typename F>
void for_row_runs(std::size_t rows, const F& body) {
  corvanthel_base::pool_for_runs(0, rows, 16, body);
}

// body(i) for every index below n, in runs of consecutive indices on the pool; body writes only
// what belongs to index i.
template <typename F>
void for_indices(std::size_t n, const F& body) {
  corvanthel_base::pool_for_runs(0, n, 16384, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i != last; ++i) body(i);
  });
}

// step(i, pixel) for every pixel of `img`, the four bytes of pixel i to rewrite in place, each
// row handled whole by one task.
template <typename Img, typename F>
void par_px(Img& img, const F& step) {
  for_rows(img.height, [&](std::size_t y) {
    for (std::size_t i = y * img.width; i < (y + 1) * img.width; ++i) step(i, &img.data[i * 4]);
  });
}

}  // namespace corvanthel_algo::artistic_fx::px8
