// Decoding a 6000 × 4000 (24 MP) 14-bit lossless JPEG DNG, in 256 × 256 tiles of two-component
// frames and in one strip, against LibRaw's open and unpack of the same bytes in the same run,
// on 1 and 8 threads (LibRaw's loader runs on one). Counters give megapixels per second; the
// ratios follow the table.
#include <benchmark/benchmark.h>
#include <libraw/libraw.h>
#include <tbb/global_control.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "corvanthel_raw/raw.hpp"
#include "dng_writer.hpp"
#include "peer_reporter.hpp"

namespace {

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;

// A smooth scene with edges and noise, mosaiced: 14-bit samples.
const std::vector<std::uint16_t>& scene() {
  static const std::vector<std::uint16_t> s = [] {
    std::vector<std::uint16_t> v(std::size_t{kWidth} * kHeight);
    std::uint32_t state = 1;
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t base = (x * 3 + y * 2) % 12000 + ((x / 40 + y / 40) % 2) * 2000;
        v[std::size_t{y} * kWidth + x] =
            static_cast<std::uint16_t>(std::min(16383u, base + (state >> 28)));
      }
    return v;
  }();
  return s;
}

const std::vector<std::uint8_t>& file(bool tiled) {
  static const std::vector<std::uint8_t> strip = [] {
    corvanthel_raw::testing::DngSpec s;
    s.width = kWidth, s.height = kHeight, s.bits = 14, s.ljpeg = true, s.ljpeg_components = 2;
    return corvanthel_raw::testing::write_dng(s, scene());
  }();
  static const std::vector<std::uint8_t> tiles = [] {
    corvanthel_raw::testing::DngSpec s;
    s.width = kWidth, s.height = kHeight, s.bits = 14, s.ljpeg = true, s.ljpeg_components = 2,
    s.tile = 256;
    return corvanthel_raw::testing::write_dng(s, scene());
  }();
  return tiled ? tiles : strip;
}

std::string fmt_name(const char* a, const char* b, const char* c, const char* d) {
  return std::string(a) + b + c + d;
}

void rate(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Decode(benchmark::State& state, bool tiled, std::size_t threads) {
  const tbb::global_control control(tbb::global_control::max_allowed_parallelism, threads);
  const std::vector<std::uint8_t>& bytes = file(tiled);
  for (auto _ : state) {
    auto sensor = corvanthel_raw::decode(bytes, corvanthel_raw::kImportLimits);
    if (!sensor) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(sensor);
  }
  rate(state);
}

// LibRaw's loader runs on the calling thread.
void BM_Decode_LibRaw(benchmark::State& state, bool tiled) {
  std::vector<std::uint8_t> bytes = file(tiled);
  for (auto _ : state) {
    auto lr = std::make_unique<LibRaw>();
    if (lr->open_buffer(bytes.data(), bytes.size()) != LIBRAW_SUCCESS ||
        lr->unpack() != LIBRAW_SUCCESS)
      state.SkipWithError("LibRaw failed");
    benchmark::DoNotOptimize(lr->imgdata.rawdata.raw_image);
  }
  rate(state);
}

BENCHMARK_CAPTURE(BM_Decode, tiled_1, true, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, tiled_8, true, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, strip_1, false, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, strip_8, false, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode_LibRaw, tiled, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode_LibRaw, strip, false)->Unit(benchmark::kMillisecond)->UseRealTime();

void print_ratios(const corvanthel_bench::PeerReporter::Values& rates) {
  for (const char* layout : {"tiled", "strip"})
    for (const char* threads : {"1", "8"}) {
      const double ours =
          corvanthel_bench::value_of(rates, fmt_name("BM_Decode/", layout, "_", threads));
      const double peer =
          corvanthel_bench::value_of(rates, fmt_name("BM_Decode_LibRaw/", layout, "", ""));
      if (ours <= 0 || peer <= 0) continue;
      std::printf("%s, %s threads: %.1f Mpx/s, LibRaw %.1f Mpx/s, ratio %.2f\n", layout, threads,
                  ours, peer, ours / peer);
    }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("Mpx/s"), print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
