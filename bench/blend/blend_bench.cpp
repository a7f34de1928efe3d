// Blending throughput of every blend mode, in pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corvanthel_color/blend.hpp"

namespace {

using corvanthel_color::blend::BlendMode;
using corvanthel_color::blend::Rgb;

constexpr std::size_t kPixels = 4096;

// Deterministic colours in 0..1 with a sprinkling of exact 0 and 1 channels, so that every
// branch of the formulas is taken.
std::vector<Rgb> make_colours(std::uint64_t seed) {
  std::vector<Rgb> out(kPixels);
  std::uint64_t state = seed;
  auto next = [&state] {
    // The state moves by a fixed step on each call, so the seed alone decides the sequence: seed 1
    // gives the same backdrop in every mode's run, seed 2 the same source.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  for (Rgb& c : out) {
    for (float& v : c) {
      const std::uint64_t r = next();
      // The low five bits pick 0 or 1 exactly, each about once in 32 channels. Otherwise the top
      // 24 bits, which don't overlap the pick, are divided by 2^24, so the largest result is
      // 16777215/16777216, still below 1.
      const std::uint32_t pick = static_cast<std::uint32_t>(r & 31);
      v = pick == 0 ? 0.0f : pick == 1 ? 1.0f : static_cast<float>(r >> 40) / static_cast<float>(1 << 24);
    }
  }
  return out;
}

void BM_BlendRgb(benchmark::State& state) {
  const auto mode = static_cast<BlendMode>(state.range(0));
  const std::vector<Rgb> backdrop = make_colours(1);
  const std::vector<Rgb> source = make_colours(2);
  std::vector<Rgb> out(kPixels);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kPixels; ++i)
      out[i] = corvanthel_color::blend::blend_rgb(mode, backdrop[i], source[i]);
    benchmark::DoNotOptimize(out.data());
    // Makes the writes to `out` count as observed, so the compiler can't drop the blending loop.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
  state.SetLabel(std::string(corvanthel_color::blend::name(mode)));
}
// The argument is cast straight to `BlendMode`, so the range has to follow the enum's values.
BENCHMARK(BM_BlendRgb)->DenseRange(0, 27);

}  // namespace

BENCHMARK_MAIN();
