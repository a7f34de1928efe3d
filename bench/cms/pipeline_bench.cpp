// Pipeline evaluation in pixels per second: a matrix-shaper profile's device-to-PCS pipeline and
// a 4-input 17-point grid, each beside the same stages evaluated by Little CMS in the same run.
// The ratios (ours / peer) are printed at the end.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corvanthel_cms/pipeline.hpp"
#include "peer_reporter.hpp"
#include "corvanthel_cms/profile.hpp"

namespace {

using corvanthel_cms::Intent;
using corvanthel_cms::curve::Curve;
using corvanthel_cms::pipeline::Pipeline;
using corvanthel_cms::pipeline::Stage;

constexpr std::size_t kPixels = 4096;
// sRGB's transfer function as ICC parametric type 3, and its D50 colorant matrix.
constexpr double kSrgbParams[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
constexpr double kSrgbMatrix[9] = {0.4360747, 0.3850649, 0.1430804, 0.2225045, 0.7168786,
                                   0.0606169, 0.0139322, 0.0971045, 0.7141733};

// The generator restarts from the same number on each call, so ours and the peer evaluate
// identical samples. Unsigned overflow wraps by design; the upper 24 bits over 2^24 give values
// from 0 up to, but not including, 1.
std::vector<float> inputs(std::size_t channels) {
  std::vector<float> v(kPixels * channels);
  std::uint32_t s = 12345;
  for (auto& x : v) {
    s = s * 1664525u + 1013904223u;
    x = static_cast<float>(s >> 8) / 16777216.0f;
  }
  return v;
}

Pipeline matrix_shaper() {
  corvanthel_cms::profile::Profile p;
  p.color_space = corvanthel_cms::profile::ColorSpace::Rgb{};
  const Curve trc = Curve::parametric(
      3, {kSrgbParams[0], kSrgbParams[1], kSrgbParams[2], kSrgbParams[3], kSrgbParams[4], 0, 0});
  p.rgb_trc = std::array<Curve, 3>{trc, trc, trc};
  corvanthel_cms::profile::Matrix3 m;
  std::copy(std::begin(kSrgbMatrix), std::end(kSrgbMatrix), m.begin());
  p.colorant_matrix = m;
  auto stages = p.device_to_pcs(Intent::Perceptual);
  return Pipeline{std::move(stages->first), 3, 3};
}

// 7919 shares no factor with 1000, so neighbouring entries jump about instead of forming a ramp:
// entries 0, 1 and 2 are 0, 0.919 and 0.838. Both grid benchmarks use this table, 17^4 nodes of
// three outputs each.
std::vector<float> grid_values() {
  std::vector<float> data(17 * 17 * 17 * 17 * 3);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f;
  return data;
}

Pipeline grid4() {
  return Pipeline{{Stage::Clut{corvanthel_cms::clut::Clut({17, 17, 17, 17}, 3, grid_values())}}, 4, 3};
}

void run_ours(benchmark::State& state, const Pipeline& p) {
  const std::vector<float> in = inputs(p.inputs);
  std::vector<float> out(kPixels * p.outputs);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kPixels; ++i) {
      // One pixel per call, as the peer does it, so both rates include the cost of a call. With
      // four inputs and three outputs, pixel 2 reads floats 8 to 10 plus 11 and writes 6 to 8.
      p.eval(std::span<const float>(in).subspan(i * p.inputs, p.inputs),
             std::span<float>(out).subspan(i * p.outputs, p.outputs));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}

// The channel counts must equal those `p` was allocated with: Little CMS gets bare pointers here
// and can't check the buffer lengths.
void run_peer(benchmark::State& state, cmsPipeline* p, std::size_t in_channels, std::size_t out_channels) {
  const std::vector<float> in = inputs(in_channels);
  std::vector<float> out(kPixels * out_channels);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kPixels; ++i) cmsPipelineEvalFloat(&in[i * in_channels], &out[i * out_channels], p);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}

void BM_MatrixShaper(benchmark::State& state) { run_ours(state, matrix_shaper()); }
BENCHMARK(BM_MatrixShaper);

void BM_MatrixShaper_Lcms2(benchmark::State& state) {
  // Little CMS numbers its parametric curves one above ICC, so its type 4 is the ICC type 3 used
  // in `matrix_shaper`, with the same five parameters in the same order.
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, kSrgbParams);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsPipeline* p = cmsPipelineAlloc(nullptr, 3, 3);
  // The stage copies the curves, so the single `curve` behind all three pointers stays ours and is
  // freed once, apart from the pipeline. The curves go in before the matrix because the matrix
  // applies to linear values.
  cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, kSrgbMatrix, nullptr));
  run_peer(state, p, 3, 3);
  cmsPipelineFree(p);
  cmsFreeToneCurve(curve);
}
BENCHMARK(BM_MatrixShaper_Lcms2);

void BM_Grid4x17(benchmark::State& state) { run_ours(state, grid4()); }
BENCHMARK(BM_Grid4x17);

void BM_Grid4x17_Lcms2(benchmark::State& state) {
  const std::vector<float> data = grid_values();
  cmsPipeline* p = cmsPipelineAlloc(nullptr, 4, 3);
  // Grid points come first, then inputs and outputs. The stage keeps its own copy of the table,
  // and freeing the pipeline frees its stages.
  cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocCLutFloat(nullptr, 17, 4, 3, data.data()));
  run_peer(state, p, 4, 3);
  cmsPipelineFree(p);
}
BENCHMARK(BM_Grid4x17_Lcms2);

// Our rate over the peer's, printed after the table.
void print_ratios(const corvanthel_bench::PeerReporter::Values& rates) {
  // Pairs are found by name: a peer benchmark must be called like ours plus `_Lcms2`, or its ratio
  // is not printed properly.
  for (const char* name : {"BM_MatrixShaper", "BM_Grid4x17"}) {
    const double ours = corvanthel_bench::value_of(rates, name);
    const double peer = corvanthel_bench::value_of(rates, std::string(name) + "_Lcms2");
    // Leaves out a pair lacking a positive rate on either side, which also keeps the division
    // below from dividing by zero.
    if (ours <= 0 || peer <= 0) continue;
    std::printf("%s: %.1f Mpixel/s, Little CMS %.1f Mpixel/s, ratio %.2f\n", name, ours / 1e6, peer / 1e6,
                ours / peer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Has to follow `Initialize`, which removes the flags it knows from `argv`; whatever remains is
  // reported and ends the run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The ratios rest on the `items_per_second` counter, which exists because both run functions
  // call `SetItemsProcessed`.
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("items_per_second"), print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
