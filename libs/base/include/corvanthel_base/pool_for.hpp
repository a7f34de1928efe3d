// Loops on the shared data-parallel pool whose pool machinery is compiled once for the whole
// program. The pool's own loop, instantiated for a lambda, brings its splitting, stealing and
// cancelling code with it: several times the size of a typical body, and most of the compile
// time of a source with many parallel loops under the sanitizers. Here each body is inlined into
// a plain function that runs one run of consecutive indices, and only the call of that function
// from the shared loop is indirect (once a run, not once an index).
//
// The runs are those of `tbb::parallel_for` over a `tbb::blocked_range` with the same grain and
// the automatic partitioner, in the default arena of the calling thread; an exception thrown by a
// body cancels the loop and is thrown again to the caller, as there.
#pragma once

#include <concepts>
#include <cstddef>

namespace corvanthel_base {

namespace pool_detail {

// chunk(body, first, last) over runs of consecutive indices below n (grain >= 1), from the
// calling thread and the pool's workers. A run is halved only while it is longer than `grain`, so
// each holds at least half the grain (rounded down), or all n indices when n is shorter.
using Chunk = void (*)(const void* body, std::size_t first, std::size_t last);
void run_chunks(std::size_t n, std::size_t grain, Chunk chunk, const void* body);

}  // namespace pool_detail

// body(i) for every i from `first` up to, not including, `last` (nothing when last <= first), on
// the pool: what `tbb::parallel_for(first, last, body)` does.
template <std::integral Index, typename F>
void pool_for(Index first, Index last, const F& body) {
  if (!(first < last)) return;
  struct Context {
    const F* body;
    Index first;
  };
  const Context context{&body, first};
  pool_detail::run_chunks(
      static_cast<std::size_t>(last - first), 1,
      [](const void* c, std::size_t begin, std::size_t end) {
        const Context& at = *static_cast<const Context*>(c);
        for (std::size_t i = begin; i != end; ++i)
          (*at.body)(static_cast<Index>(at.first + static_cast<Index>(i)));
      },
      &context);
}

// body(begin, end) over runs of consecutive indices from `first` up to `last`, each at least half
// of `grain` long (grain >= 1) or the whole range when it is shorter: what `tbb::parallel_for`
// over `tbb::blocked_range(first, last, grain)` does, the run's bounds passed on their own.
template <typename F>
void pool_for_runs(std::size_t first, std::size_t last, std::size_t grain, const F& body) {
  if (!(first < last)) return;
  struct Context {
    const F* body;
    std::size_t first;
  };
  const Context context{&body, first};
  pool_detail::run_chunks(
      last - first, grain,
      [](const void* c, std::size_t begin, std::size_t end) {
        const Context& at = *static_cast<const Context*>(c);
        (*at.body)(at.first + begin, at.first + end);
      },
      &context);
}

}  // namespace corvanthel_base
