// The gallery kit's row loop: each output row computed by one task of the shared pool from
// read-only inputs, so results never depend on how the pool schedules rows. The helpers run on
// the pool loop compiled once for the program (corvanthel_base/pool_for.hpp), not one
// instantiation of the pool's loop for every kernel's lambda.
#pragma once

#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/simd_level.hpp"

#include <cstddef>

namespace corvanthel_algo::artistic_fx::px8 {

// The level the kit's vector loops use (the HSV conversions, Texturizer's rows); tests lower it
// to run the one-pixel forms, which every level matches byte for byte.
corvanthel_base::simd::LevelSwitch& kit_levels();

// The stop of the effects the calling thread runs, none outside a run: once it answers yes the
// loops below leave their remaining rows undone, and what the effects then give is dropped with
// the run. Each task of a loop holds the stop of the thread that started the loop, so a loop
// started inside a task, or a task of another run that a waiting thread takes on, asks the stop
// of its own run.
const TileStop*& current_stop();

// Holds `stop` as the calling thread's stop until it ends, then restores the one before.
class StopScope {
 public:
  explicit StopScope(const TileStop* stop) : before_(current_stop()) { current_stop() = stop; }
  ~StopScope() { current_stop() = before_; }
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  const TileStop* before_;
};

// Whether the calling thread's stop has answered yes.
inline bool stopped(const TileStop* stop) { return stop && (*stop)(); }

// body(y) for every row y below `rows`; body writes only row y of its output.
template <typename F>
void for_rows(std::size_t rows, const F& body) {
  const TileStop* stop = current_stop();
  if (!stop) {
    corvanthel_base::pool_for(std::size_t{0}, rows, body);
    return;
  }
  corvanthel_base::pool_for(std::size_t{0}, rows, [&](std::size_t y) {
    const StopScope scope(stop);
    if (!stopped(stop)) body(y);
  });
}

// body(first, last) over runs of consecutive rows, for kernels that carry sums down a run.
template <typename F>
void for_row_runs(std::size_t rows, const F& body) {
  const TileStop* stop = current_stop();
  corvanthel_base::pool_for_runs(0, rows, 16, [&](std::size_t first, std::size_t last) {
    const StopScope scope(stop);
    if (!stopped(stop)) body(first, last);
  });
}

// body(i) for every index below n, in runs of consecutive indices on the pool; body writes only
// what belongs to index i.
template <typename F>
void for_indices(std::size_t n, const F& body) {
  const TileStop* stop = current_stop();
  corvanthel_base::pool_for_runs(0, n, 16384, [&](std::size_t first, std::size_t last) {
    const StopScope scope(stop);
    if (stopped(stop)) return;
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
