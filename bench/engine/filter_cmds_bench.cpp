// "filter.blur.gaussianBlur" radius 10 on one 6000 × 4000 8-bit RGBA layer, in one run:
// - through `Session::dispatch` (inside the command: the copy of the document, the tiled run and
//   the undo step), the step taken back outside the timing;
// - the tiled runner `apply_tiled_with` alone on the same surface with the command's tile edge
//   (goal: the command costs at most 1.05x the runner);
// - libvips `gaussblur` σ 10 in single precision on the same pixels (goal: faster than it);
// and, for the record, a stack of ten Filter Gallery effects through `Session::dispatch` on a
// 2000 × 2000 crop of the same picture.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "corvanthel_algo/filter_runner.hpp"
#include "full_layers.hpp"
#include "peer_reporter.hpp"
#include "vips_peer.hpp"

namespace {

using namespace corvanthel_bench::engine;
using corvanthel_algo::FilterParams;
using corvanthel_geom::Rect;

constexpr int kW = 6000, kH = 4000;
const Rect kCanvas{0, 0, kW, kH};
// The tile edge the filter commands choose for a margin of 31 pixels (σ 10 read three σ out).
constexpr std::int32_t kTileEdge = 256;

// A photo-like opaque picture: gradients, edges and texture.
const std::vector<std::uint8_t>& picture() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(std::size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        std::uint8_t* p = b.data() + (std::size_t(y) * kW + x) * 4;
        const float v = 0.5f + 0.3f * std::sin(float(x) * 0.01f) * std::cos(float(y) * 0.013f);
        p[0] = std::uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255));
        p[1] = std::uint8_t((x / 97 + y / 61) % 2 ? 200 : 60);
        p[2] = std::uint8_t((x ^ y) & 255);
        p[3] = 255;
      }
    return b;
  }();
  return bytes;
}

const Surface& layer_surface() {
  static const Surface s = Surface::from_interleaved(kRgba8, kCanvas, picture());
  return s;
}

void command(benchmark::State& state) {
  corvanthel_doc::Document doc("Bench", kW, kH, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(corvanthel_doc::Layer("Layer 1", LayerContent::raster(layer_surface())));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  const json::Value params = object(R"({"radius": 10})");
  for (auto _ : state) {
    fail_if(state, s.dispatch("filter.blur.gaussianBlur", params, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

void runner(benchmark::State& state) {
  const FilterParams blur{FilterParams::GaussianBlur{10}};
  for (auto _ : state) {
    auto out = corvanthel_algo::apply_tiled_with(
        layer_surface(), blur, kCanvas, kCanvas, nullptr, kTileEdge, kCanvas,
        [] { return false; }, [](float) {});
    benchmark::DoNotOptimize(out);
  }
}

void gaussblur_vips(benchmark::State& state) {
  VipsImage* in = rgba_image(picture(), kW, kH);
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_gaussblur(in, &out, 10.0, "precision", VIPS_PRECISION_FLOAT, nullptr) != 0) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    corvanthel_bench::vips_write_out(out);
  }
  g_object_unref(in);
}

// Ten effects of five categories, each with its defaults: what a person stacks in the gallery.
constexpr const char* kTenEffects = R"({"effects": [
  {"filter": "cutout"}, {"filter": "dryBrush"}, {"filter": "filmGrain"},
  {"filter": "accentedEdges"}, {"filter": "sprayedStrokes"}, {"filter": "glass"},
  {"filter": "chrome"}, {"filter": "halftonePattern"}, {"filter": "craquelure"},
  {"filter": "texturizer"}]})";

void gallery_stack(benchmark::State& state) {
  constexpr int kSide = 2000;
  const Rect crop{0, 0, kSide, kSide};
  std::vector<std::uint8_t> pixels(std::size_t(kSide) * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    std::copy_n(picture().data() + std::size_t(y) * kW * 4, std::size_t(kSide) * 4,
                pixels.data() + std::size_t(y) * kSide * 4);
  corvanthel_doc::Document doc("Gallery", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(corvanthel_doc::Layer(
      "Layer 1", LayerContent::raster(Surface::from_interleaved(kRgba8, crop, pixels))));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  const json::Value params = object(kTenEffects);
  for (auto _ : state) {
    fail_if(state, s.dispatch("filter.filterGallery", params, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios (our time / the other's)\n");
  corvanthel_bench::print_ratio(v, "gaussianBlur10/dispatch", "gaussianBlur10/runner",
                                "gaussianBlur 10: dispatch / apply_tiled_with", "at most 1.05x");
  corvanthel_bench::print_ratio(v, "gaussianBlur10/dispatch", "gaussianBlur10/vips",
                                "gaussianBlur 10: dispatch / vips gaussblur", "below 1x");
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  // libvips gets as many threads as the cores this run may use, as the shared pool does.
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) vips_concurrency_set(CPU_COUNT(&cores));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)layer_surface();  // the pixels are made outside the timings
  // Run with --benchmark_enable_random_interleaving=true and repetitions: the three then
  // alternate, so that a change of load touches all of them alike.
  corvanthel_bench::add_timed("gaussianBlur10/dispatch", command);
  corvanthel_bench::add_timed("gaussianBlur10/runner", runner);
  corvanthel_bench::add_timed("gaussianBlur10/vips", gaussblur_vips);
  corvanthel_bench::add_timed("gallery/tenEffects2000", gallery_stack);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
