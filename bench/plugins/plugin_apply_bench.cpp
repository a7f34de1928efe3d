// Plugin::apply of a plug-in whose filter returns at once, over 6000 x 4000 RGBA 8-bit pixels at
// 1 and 8 threads, against the native Invert through the tiled filter runner on the same
// surface: the host's share of a plug-in run (reads, copies into and out of the instance, blend,
// writes). Also the cost of one fresh instance against the run's time per 1024 x 256 band.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/filter_runner.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_plugins/plugin.hpp"
#include "corvanthel_raster/surface.hpp"
#include "peer_reporter.hpp"

namespace plugins = corvanthel_plugins;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

namespace {

const Rect kCanvas{0, 0, 6000, 4000};

// Built on the first call and shared by both filters, so they read identical pixels. The
// benchmarks fetch it before their loops, which keeps its construction out of the timings.
const Surface& source() {
  static const Surface s = [] {
    Surface out(corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
    std::vector<float> row(static_cast<std::size_t>(kCanvas.width()) * 4);
    for (std::int32_t y = 0; y < kCanvas.y1; ++y) {
      // Each value is a whole number of 255ths, so it fits an 8-bit sample: y = 1, i = 40 gives
      // 283 % 256 = 27, stored as 27 / 255.
      for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<float>((i * 7 + static_cast<std::size_t>(y) * 3) % 256) / 255.0f;
      // Writing row by row needs a buffer of 24,000 floats, where the whole picture at once would
      // take 384 MB.
      out.write_region({0, y, kCanvas.x1, y + 1}, row);
    }
    return out;
  }();
  return s;
}

std::shared_ptr<plugins::Plugin> zero_plugin() {
  static const std::shared_ptr<plugins::Plugin> p = [] {
    std::ifstream in(CORVANTHEL_BENCH_ZERO_FILTER, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto loaded = plugins::Plugin::load(bytes, {});
    if (!loaded) {
      std::fprintf(stderr, "%s\n", plugins::to_string(loaded.error()).c_str());
      std::abort();
    }
    return *loaded;
  }();
  return p;
}

void BM_plugin(benchmark::State& state, int threads) {
  // The arena's size includes the calling thread, and only parallel work started inside execute is
  // bound by it.
  tbb::task_arena arena(threads);
  const Surface& src = source();
  auto p = zero_plugin();
  for (auto _ : state) {
    arena.execute([&] {
      auto r = p->apply(src, kCanvas, nullptr, corvanthel_base::json::Value());
      if (!r) state.SkipWithError(plugins::to_string(r.error()).c_str());
      benchmark::DoNotOptimize(r);
    });
  }
}

void BM_native_invert(benchmark::State& state, int threads) {
  tbb::task_arena arena(threads);
  const Surface& src = source();
  const corvanthel_algo::FilterParams invert{corvanthel_algo::FilterParams::Invert{}};
  for (auto _ : state) {
    arena.execute([&] {
      Surface r = corvanthel_algo::apply_tiled(src, invert, kCanvas, kCanvas, nullptr, 256, std::nullopt);
      benchmark::DoNotOptimize(r);
    });
  }
}

void BM_instantiate(benchmark::State& state) {
  auto p = zero_plugin();
  plugins::CallBudget budget(3'600'000);
  for (auto _ : state) {
    // The instance is destroyed at the end of each iteration, so its teardown is part of the
    // measured time.
    auto live = p->instantiate(budget);
    benchmark::DoNotOptimize(live);
  }
}

}  // namespace

// The names given here form the keys, such as BM_plugin/threads1, that main looks up for its
// table; rename both together.
BENCHMARK_CAPTURE(BM_plugin, threads1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_plugin, threads8, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_native_invert, threads1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_native_invert, threads8, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
// Microseconds here, milliseconds above: main divides this one by 1000 before comparing.
BENCHMARK(BM_instantiate)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::PeerReporter reporter(
      [](const benchmark::BenchmarkReporter::Run& r) { return r.GetAdjustedRealTime(); },
      [](const corvanthel_bench::PeerReporter::Values& v) {
        const auto get = [&](const char* k) {
          auto it = v.find(k);
          // A benchmark that was filtered out reads as 0, which the divisions below test for.
          return it == v.end() ? 0.0 : it->second;
        };
        std::printf("\n%-8s %12s %12s %8s\n", "threads", "plug-in ms", "invert ms", "ratio");
        for (int t : {1, 8}) {
          const double ours = get(fmt::format("BM_plugin/threads{}", t).c_str());
          const double native = get(fmt::format("BM_native_invert/threads{}", t).c_str());
          // Native time over plug-in time: 50 ms against 100 ms prints 0.50x, and above 1 the
          // plug-in run is the faster.
          std::printf("%-8d %12.1f %12.1f %7.2fx\n", t, ours, native, ours > 0 ? native / ours : 0.0);
        }
        // 6000 x 4000 in 1024 x 256 bands: 6 columns (the last 880 wide) by 16 rows.
        const double band_ms = get("BM_plugin/threads1") / 96.0;
        const double inst_ms = get("BM_instantiate") / 1000.0;
        // For example, a single-threaded run of 960 ms makes 10 ms a band, and an instantiation of
        // 500 microseconds is then 5.0% of it.
        std::printf("instantiation %.3f ms = %.1f%% of a band's %.2f ms\n", inst_ms,
                    band_ms > 0 ? 100.0 * inst_ms / band_ms : 0.0, band_ms);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
