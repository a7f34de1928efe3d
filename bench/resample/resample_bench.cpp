// Filtered resize of a 4000 × 3000 RGBA 8-bit photo-sized surface to half and to one and a half
// times its size with every method, as Image Size does for one layer (the clamp rectangle is the
// canvas). Counters give output megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "corvanthel_algo/resample.hpp"

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace resample = corvanthel_algo::resample;

constexpr std::int32_t kWidth = 4000, kHeight = 3000;

const Surface& photo() {
  static const Surface s = [] {
    std::vector<std::uint8_t> bytes(std::size_t(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = (i % 4 == 3) ? 255 : std::uint8_t(((i / 4) * 2654435761u) >> 13);
    return Surface::from_interleaved(PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                                     Rect{0, 0, kWidth, kHeight}, bytes);
  }();
  return s;
}

void BM_Resize(benchmark::State& state) {
  const auto method = static_cast<resample::ResizeFilter>(state.range(0));
  const double scale = static_cast<double>(state.range(1)) / 100.0;
  const Surface& src = photo();
  for (auto _ : state) {
    Surface out = resample::resize(src, method, Rect{0, 0, kWidth, kHeight}, scale, scale);
    benchmark::DoNotOptimize(out);
  }
  const double out_pixels = kWidth * scale * kHeight * scale;
  state.counters["out_Mpx/s"] =
      benchmark::Counter(out_pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  constexpr const char* kNames[] = {"nearest", "bilinear", "bicubic", "lanczos", "preserveDetails"};
  state.SetLabel(std::string(kNames[state.range(0)]) + (scale < 1 ? " to 50%" : " to 150%"));
}

BENCHMARK(BM_Resize)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {50, 150}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
