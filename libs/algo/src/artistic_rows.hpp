// The gallery kit's row loop: each output row computed by one task of the shared pool from
// read-only inputs, so results never depend on how the pool schedules rows. The pool's loop is
// compiled once (artistic_px8.cpp) rather than once for every kernel's lambda: each helper inlines
// its kernel into a plain function that runs one run of indices, so only that call is indirect.
#pragma once

#include <cstddef>

namespace corvanthel_algo::artistic_fx::px8 {

namespace detail {

// chunk(context, first, last) over runs of consecutive indices below n, each of at least `grain`
// indices where n allows, on the shared pool.
using Chunk = void (*)(const void* context, std::size_t first, std::size_t last);
void run_chunks(std::size_t n, std::size_t grain, Chunk chunk, const void* context);

}  // namespace detail

// body(y) for every row y below `rows`; body writes only row y of its output.
template <typename F>
void for_rows(std::size_t rows, const F& body) {
  detail::run_chunks(
      rows, 1,
      [](const void* context, std::size_t first, std::size_t last) {
        const F& f = *static_cast<const F*>(context);
        for (std::size_t y = first; y != last; ++y) f(y);
      },
      &body);
}

// body(first, last) over runs of consecutive rows, for kernels that carry sums down a run.
template <typename F>
void for_row_runs(std::size_t rows, const F& body) {
  detail::run_chunks(
      rows, 16,
      [](const void* context, std::size_t first, std::size_t last) {
        (*static_cast<const F*>(context))(first, last);
      },
      &body);
}

// body(i) for every index below n, in runs of consecutive indices on the pool; body writes only
// what belongs to index i.
template <typename F>
void for_indices(std::size_t n, const F& body) {
  detail::run_chunks(
      n, 16384,
      [](const void* context, std::size_t first, std::size_t last) {
        const F& f = *static_cast<const F*>(context);
        for (std::size_t i = first; i != last; ++i) f(i);
      },
      &body);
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
