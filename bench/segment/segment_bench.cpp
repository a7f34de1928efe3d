// Segmentation building blocks beside a peer doing the same job in the same run:
// - `Graph::maxflow` on a 1000 × 1000 4-connected grid with GrabCut-like costs (colour-model data
//   costs of a textured disc scene, contrast-weighted neighbour edges with λ = 50) against
//   libmaxflow (single-precision capacities and flow, as ours) on the same graph; both times
//   include building the graph. The flows must agree
//   to 1e-4 relative; the goal is at most 1.5× the peer's time.
#include <benchmark/benchmark.h>
#include <maxflow/graph.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "corvanthel_algo/segment/gmm.hpp"
#include "corvanthel_algo/segment/maxflow.hpp"
#include "corvanthel_algo/segment/mod.hpp"
#include "peer_reporter.hpp"

namespace {

namespace seg = corvanthel_algo::segment;

constexpr std::uint32_t kSide = 1000;
constexpr std::uint32_t kN = kSide * kSide;

// The costs of one cut: terminal weights per pixel and the right and down edge weights.
struct Costs {
  std::vector<float> source, sink, right, down;
};

// A reddish disc with texture on a textured blue-green ground, the models fitted as GrabCut starts
// them (inside a rectangle against outside), data costs −log p clamped to −50..200.
const Costs& costs() {
  static const Costs c = [] {
    seg::RgbImage img{std::vector<seg::Rgb>(kN), kSide, kSide};
    std::uint64_t s = 0x9E3779B97F4A7C15u;
    auto noise = [&] {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      return float(s >> 40) / 16777216.0f;
    };
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = 0; x < kSide; ++x) {
        const double dx = x - 500.0, dy = y - 480.0;
        const bool in = dx * dx + dy * dy < 300.0 * 300.0;
        const float t = 0.15f * noise() + 0.1f * float(((x / 9) + (y / 7)) % 3) / 3.0f;
        img.pixels[y * kSide + x] = in ? seg::Rgb{0.7f + t, 0.3f + t, 0.2f + t / 2}
                                       : seg::Rgb{0.2f + t, 0.45f + t, 0.5f + t};
      }
    std::vector<seg::Rgb> inside, outside;
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = 0; x < kSide; ++x)
        (x >= 150 && x < 850 && y >= 130 && y < 830 ? inside : outside)
            .push_back(img.pixels[y * kSide + x]);
    const auto fg = seg::gmm::Gmm::fit_em(seg::subsample(inside, 40000), 5, 3, 2e-5f);
    const auto bg = seg::gmm::Gmm::fit_em(seg::subsample(outside, 40000), 5, 3, 2e-5f);
    auto [cost_fg, cost_bg] = seg::data_costs(img, *fg, *bg);
    const float beta = seg::contrast_beta(img);
    Costs out;
    out.source = std::move(cost_bg);
    out.sink = std::move(cost_fg);
    out.right.resize(kN);
    out.down.resize(kN);
    auto weight = [&](std::uint32_t p, std::uint32_t q) {
      float d = 0;
      for (int k = 0; k < 3; ++k)
        d += (img.pixels[p][k] - img.pixels[q][k]) * (img.pixels[p][k] - img.pixels[q][k]);
      return 50.0f * std::exp(-beta * d);
    };
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = 0; x < kSide; ++x) {
        const std::uint32_t i = y * kSide + x;
        if (x + 1 < kSide) out.right[i] = weight(i, i + 1);
        if (y + 1 < kSide) out.down[i] = weight(i, i + kSide);
      }
    return out;
  }();
  return c;
}

// Builds the grid graph in our solver and solves it.
double solve_ours(const Costs& c) {
  auto g = seg::maxflow::Graph::with_capacity(kN, 2 * kN);
  for (std::uint32_t i = 0; i < kN; ++i) g.add_terminal_weights(i, c.source[i], c.sink[i]);
  for (std::uint32_t i = 0; i < kN; ++i) {
    if (i % kSide + 1 < kSide) g.add_edge(i, i + 1, c.right[i], c.right[i]);
    if (i / kSide + 1 < kSide) g.add_edge(i, i + kSide, c.down[i], c.down[i]);
  }
  return g.maxflow();
}

// The same graph in libmaxflow: timed with single-precision capacities like ours, checked in
// double precision (its single-precision total drifts by some 3e-4 over a million terminal
// additions, where ours sums in double).
template <typename T>
double solve_peer(const Costs& c) {
  maxflow::Graph<T, T, T> g(int(kN), int(2 * kN));
  g.add_node(int(kN));
  for (std::uint32_t i = 0; i < kN; ++i) g.add_tweights(int(i), c.source[i], c.sink[i]);
  for (std::uint32_t i = 0; i < kN; ++i) {
    if (i % kSide + 1 < kSide) g.add_edge(int(i), int(i + 1), c.right[i], c.right[i]);
    if (i / kSide + 1 < kSide) g.add_edge(int(i), int(i + kSide), c.down[i], c.down[i]);
  }
  return double(g.maxflow());
}

void maxflow_ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(solve_ours(costs()));
}

void maxflow_peer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(solve_peer<float>(costs()));
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  const double a = corvanthel_bench::value_of(v, "maxflow/1mp");
  const double b = corvanthel_bench::value_of(v, "maxflow/1mp/libmaxflow");
  if (a > 0 && b > 0)
    std::printf("\nGraph::maxflow / libmaxflow: %.2fx (goal: at most 1.5x)\n", a / b);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    // Built once, outside the timings; the two flows must agree to 1e-4 relative.
    const double ours = solve_ours(costs()), peer = solve_peer<double>(costs());
    const double rel = std::fabs(ours - peer) / std::max(1.0, std::fabs(peer));
    std::printf(
        "max-flow of the 1-megapixel grid: ours %.9g, libmaxflow %.9g, relative difference "
        "%.2g (%s)\n",
        ours, peer, rel, rel <= 1e-4 ? "agree" : "DIFFER");
  }
  const auto add = [](const std::string& name, auto f) { corvanthel_bench::add_timed(name, f); };
  add("maxflow/1mp", maxflow_ours);
  add("maxflow/1mp/libmaxflow", maxflow_peer);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
