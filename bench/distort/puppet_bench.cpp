// The puppet solver on a 4000 × 3000 opaque layer at density "more" with 8 pins: the band factor
// of its matrix and the 80 solves of 40 rounds (one for x and one for y a round, side by side as
// the solver makes them), against Eigen's SimplicialLLT factoring the same matrix and solving the
// same right-hand sides; the whole `puppet_warp` beside them.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <Eigen/SparseCholesky>
#include <cmath>
#include <vector>

#include "../common/alternating.hpp"
#include "corvanthel_algo/puppet.hpp"

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace pp = corvanthel_algo::puppet;

constexpr Rect kLayer{0, 0, 4000, 3000};

const Surface& layer() {
  static const Surface s = [] {
    Surface out(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    out.fill_rect(kLayer, std::vector<float>{0.6f, 0.3f, 0.2f, 1.0f});
    return out;
  }();
  return s;
}

const pp::PuppetParams& params() {
  static const pp::PuppetParams p = [] {
    pp::PuppetParams out;
    out.density = pp::PuppetDensity::More;
    for (int k = 0; k < 8; ++k) {
      const Point src{300.0 + 450.0 * k, 400.0 + 300.0 * (k % 3)};
      out.pins.push_back({src, {src.x + 40.0 * std::sin(k), src.y + 30.0 * std::cos(k)}, std::nullopt, 0});
    }
    return out;
  }();
  return p;
}

const pp::PuppetSolver& solver() {
  static const pp::PuppetSolver s = [] {
    std::vector<Point> sources;
    for (const auto& pin : params().pins) sources.push_back(pin.src);
    return pp::PuppetSolver(pp::build_mesh(layer(), kLayer, params().density, params().expansion), sources,
                            std::vector<bool>(sources.size(), false));
  }();
  return s;
}

// 80 right-hand sides of the size of the system.
const std::vector<std::vector<double>>& sides() {
  static const std::vector<std::vector<double>> b = [] {
    std::vector<std::vector<double>> out(80, std::vector<double>(solver().matrix().size()));
    for (std::size_t k = 0; k < out.size(); ++k)
      for (std::size_t i = 0; i < out[k].size(); ++i) out[k][i] = std::sin(0.1 * double(i) + double(k)) * 1e5;
    return out;
  }();
  return b;
}

void BM_PuppetBandFactorAndSolves(benchmark::State& state) {
  const pp::Csr& a = solver().matrix();
  (void)sides();
  std::vector<double> x, y;
  for (auto _ : state) {
    const auto factor = pp::BandChol::factor(a);
    for (std::size_t k = 0; k + 1 < sides().size(); k += 2)
      factor->solve_pair(sides()[k], sides()[k + 1], x, y);
    benchmark::DoNotOptimize(x.data());
    benchmark::DoNotOptimize(y.data());
  }
  state.counters["unknowns"] = double(a.size());
}

// The solver's matrix and right-hand sides in Eigen's forms.
struct EigenProblem {
  Eigen::SparseMatrix<double> m;
  std::vector<Eigen::VectorXd> b;
};
EigenProblem eigen_problem() {
  const pp::Csr& a = solver().matrix();
  const auto n = static_cast<Eigen::Index>(a.size());
  EigenProblem e{Eigen::SparseMatrix<double>(n, n), {}};
  std::vector<Eigen::Triplet<double>> t;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t k = a.row_ptr[i]; k < a.row_ptr[i + 1]; ++k)
      t.emplace_back(static_cast<int>(i), static_cast<int>(a.col_idx[k]), a.values[k]);
  e.m.setFromTriplets(t.begin(), t.end());
  for (const auto& s : sides()) e.b.push_back(Eigen::Map<const Eigen::VectorXd>(s.data(), n));
  return e;
}

void BM_PuppetEigenSimplicialLlt(benchmark::State& state) {
  const EigenProblem e = eigen_problem();
  Eigen::VectorXd x;
  for (auto _ : state) {
    Eigen::SimplicialLLT<Eigen::SparseMatrix<double>> llt(e.m);
    for (const auto& rhs : e.b) x = llt.solve(rhs);
    benchmark::DoNotOptimize(x.data());
  }
}

// Both in alternating blocks of ten in one benchmark, so that both meet the same load: `ratio`
// is the median of the blocks' ratios of our time to Eigen's.
void BM_PuppetSolvesAlternating(benchmark::State& state) {
  const pp::Csr& a = solver().matrix();
  const EigenProblem e = eigen_problem();
  std::vector<double> x, y;
  Eigen::VectorXd z;
  corvanthel_bench::alternate<10>(
      state,
      [&] {
        const auto factor = pp::BandChol::factor(a);
        for (std::size_t k = 0; k + 1 < sides().size(); k += 2)
          factor->solve_pair(sides()[k], sides()[k + 1], x, y);
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
      },
      [&] {
        Eigen::SimplicialLLT<Eigen::SparseMatrix<double>> llt(e.m);
        for (const auto& rhs : e.b) z = llt.solve(rhs);
        benchmark::DoNotOptimize(z.data());
      });
}

void BM_PuppetWarpWhole(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(0)));
  (void)layer();
  for (auto _ : state) {
    Surface out = pp::puppet_warp(layer(), kLayer, params(), corvanthel_algo::transform::Interp::Bicubic);
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

BENCHMARK(BM_PuppetBandFactorAndSolves)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PuppetEigenSimplicialLlt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PuppetSolvesAlternating)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PuppetWarpWhole)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
