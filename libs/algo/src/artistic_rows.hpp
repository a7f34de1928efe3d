// The gallery kit's row loop: each output row computed by one task of the shared pool from
// read-only inputs, so results never depend on how the pool schedules rows.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>

namespace corvanthel_algo::artistic_fx::px8 {

// body(y) for every row y below `rows`; body writes only row y of its output.
template <typename F>
void for_rows(std::size_t rows, const F& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows), [&](const auto& range) {
    for (std::size_t y = range.begin(); y != range.end(); ++y) body(y);
  });
}

// body(first, last) over runs of consecutive rows, for kernels that carry sums down a run.
template <typename F>
void for_row_runs(std::size_t rows, const F& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, 16),
                    [&](const auto& range) { body(range.begin(), range.end()); });
}

// body(i) for every index below n, in runs of consecutive indices on the pool; body writes only
// what belongs to index i.
template <typename F>
void for_indices(std::size_t n, const F& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 16384), [&](const auto& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) body(i);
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
