// The memory a stroke of the mixer, colour replacement and background eraser takes beyond its
// layer: a stroke from corner to corner of an 8-bit layer of 2000², 4000² and 8000² pixels. The
// counter `extra_MB` is the peak resident size during the stroke less the size before it (the
// peak reset through /proc/self/clear_refs).
#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "corvanthel_paint/bg_erase.hpp"
#include "corvanthel_paint/mixer.hpp"
#include "corvanthel_paint/replace.hpp"

namespace {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace paint = corvanthel_paint;

double status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string key = field;
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) * 1024.0;
  return 0.0;
}

void stroke_memory(benchmark::State& state) {
  const auto tool = state.range(0);
  const auto size = std::int32_t(state.range(1));
  const Rect canvas{0, 0, size, size};
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};
  paint::dynamics::Stroke stroke;
  stroke.brush.size = 60;
  stroke.brush.spacing = 0.25f;
  for (const double v : {10.0, size - 10.0}) {
    paint::dynamics::StrokePoint p;
    p.x = p.y = v;
    stroke.points.push_back(p);
  }
  double extra = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    Surface layer(format);
    layer.fill_rect(canvas, std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f});
    const double before = status_bytes("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    state.ResumeTiming();
    Rect r;
    if (tool == 0) {
      paint::mixer::MixerState mix;
      mix.reservoir = std::array<float, 4>{0.9f, 0.2f, 0.1f, 1.0f};
      mix.load = 1.0f;
      r = paint::mixer::apply_mixer_stroke(layer, nullptr, stroke, paint::mixer::MixerSettings{},
                                           mix, nullptr, false, canvas);
    } else if (tool == 1) {
      paint::replace::ReplaceOptions o;
      o.tolerance = 1.0f;
      r = paint::replace::apply_color_replacement(layer, stroke, o, nullptr, false, canvas);
    } else {
      paint::bg_erase::EraserOptions o;
      o.tolerance = 1.0f;
      r = paint::bg_erase::apply_background_eraser(layer, stroke, o, nullptr);
    }
    benchmark::DoNotOptimize(r);
    extra = status_bytes("VmHWM:") - before;
  }
  state.counters["extra_MB"] = extra / (1024.0 * 1024.0);
  state.SetLabel(tool == 0 ? "mixer" : tool == 1 ? "colour replacement" : "background eraser");
}

BENCHMARK(stroke_memory)
    ->ArgsProduct({{0, 1, 2}, {2000, 4000, 8000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
