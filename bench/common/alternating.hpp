// Our frame and a peer's in alternating blocks of `kBlock` (20 unless given), each block timed: on
// a loaded machine two benchmarks run seconds apart can meet very different loads, while
// neighbouring blocks meet about the same. Gives each side's median block (ms a frame) and the
// median of the blocks' ratios, and sets them as the run's counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace corvanthel_bench {

struct Alternating {
  double ours_ms = 0, peer_ms = 0, ratio = 0;
};

// Out of line, so that a profile can count the timed blocks apart from the setup around them.
template <int kBlock = 20, class Ours, class Peer>
[[gnu::noinline]] Alternating alternate(benchmark::State& state, Ours&& ours, Peer&& peer) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> a, b, ratio;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBlock; ++i) ours();
    const auto t1 = Clock::now();
    for (int i = 0; i < kBlock; ++i) peer();
    const auto t2 = Clock::now();
    a.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count() / kBlock);
    b.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count() / kBlock);
    ratio.push_back(a.back() / b.back());
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const Alternating out{median(a), median(b), median(ratio)};
  state.counters["ours_ms"] = out.ours_ms;
  state.counters["peer_ms"] = out.peer_ms;
  state.counters["ratio"] = out.ratio;
  return out;
}

}  // namespace corvanthel_bench
