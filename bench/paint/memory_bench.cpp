// The memory a stroke of the mixer, colour replacement and background eraser takes beyond its
// layer: a stroke from corner to corner of an 8-bit layer of 2000², 4000² and 8000² pixels. The
// counter `extra_MB` is the peak resident size during the stroke less the size before it (the
// peak reset through /proc/self/clear_refs).
//
// The same for the retouch commands on a textured 8-bit layer of those sizes: the healing brush
// and the spot healing brush with a 60 px tip along three points from corner to corner and along
// 50 points across 1000 px in the middle; the patch and the content-aware move of a 512 × 512
// selection and of the largest square selection they take (4096², or half the canvas's side).
// A row whose command was refused says so in its label.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/bg_erase.hpp"
#include "corvanthel_paint/mixer.hpp"
#include "corvanthel_paint/replace.hpp"
#include "corvanthel_raster/free_memory.hpp"
#include "peak_reset.hpp"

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
  corvanthel_raster::release_free_memory();
  for (auto _ : state) {
    state.PauseTiming();
    Surface layer(format);
    layer.fill_rect(canvas, std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f});
    const double before = status_bytes("VmRSS:");
    corvanthel_bench::reset_peak();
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

namespace engine = corvanthel_engine;

// A textured 8-bit RGBA layer of `side`² pixels above a white background.
engine::Document textured(std::int32_t side) {
  using corvanthel_color::ColorMode;
  using corvanthel_color::SampleType;
  engine::Document doc = engine::Document::with_background(
      "Memory", std::uint32_t(side), std::uint32_t(side), ColorMode::Rgb, SampleType::U8,
      corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Surface s(corvanthel_color::PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> row(std::size_t(side) * 4 * 64);
  for (std::int32_t y0 = 0; y0 < side; y0 += 64) {
    const std::int32_t rows = std::min(64, side - y0);
    for (std::int32_t y = 0; y < rows; ++y)
      for (std::int32_t x = 0; x < side; ++x) {
        float* p = &row[(std::size_t(y) * std::size_t(side) + std::size_t(x)) * 4];
        const float fx = float(x), fy = float(y0 + y);
        p[0] = 0.5f + 0.3f * std::sin(fx * 0.05f) * std::cos(fy * 0.031f);
        p[1] = 0.5f + 0.25f * std::sin((fx + fy) * 0.021f);
        p[2] = 0.4f + 0.3f * std::cos(fx * 0.013f - fy * 0.04f);
        p[3] = 1.0f;
      }
    s.write_region(Rect::from_size(0, y0, side, rows),
                   std::span<const float>(row).first(std::size_t(rows) * std::size_t(side) * 4));
  }
  doc.layers.push_back(
      corvanthel_doc::Layer("Layer 1", corvanthel_doc::LayerContent::raster(std::move(s))));
  return doc;
}

std::string point_list(const std::vector<std::array<double, 2>>& points) {
  std::string out = "[";
  for (const auto& [x, y] : points)
    out += (out.size() > 1 ? "," : "") + ("[" + std::to_string(x) + "," + std::to_string(y) + "]");
  return out + "]";
}

// Three points from corner to corner, or 50 across 1000 px about the middle.
std::string stroke_points(std::int32_t side, bool across) {
  std::vector<std::array<double, 2>> points;
  if (across) {
    for (const double v : {20.0, side / 2.0, side - 20.0}) points.push_back({v, v});
  } else {
    for (int i = 0; i < 50; ++i) {
      const double t = double(i) / 49.0;
      points.push_back({side / 2.0 - 500.0 + 1000.0 * t, side / 2.0 + 200.0 * std::sin(6.0 * t)});
    }
  }
  return point_list(points);
}

void retouch_memory(benchmark::State& state) {
  const auto tool = state.range(0);
  const auto side = std::int32_t(state.range(1));
  static const char* const kLabels[] = {
      "healing, corner to corner", "healing, 50 points",     "spot healing, corner to corner",
      "spot healing, 50 points",   "patch 512²",             "patch, largest selection",
      "content-aware move 512²",   "content-aware move, largest selection"};
  state.SetLabel(kLabels[tool]);
  // What the rows before freed goes back first, so that it adds nothing to this row's peak.
  corvanthel_raster::release_free_memory();
  engine::Session s;
  engine::Document doc = textured(side);
  std::string id, params;
  if (tool < 4) {
    id = tool < 2 ? "paint.healingBrush" : "paint.spotHealing";
    params = "{\"points\":" + stroke_points(side, tool % 2 == 0) + ",\"size\":60" +
             (tool < 2 ? ",\"offset\":[7,5]}" : "}");
  } else {
    const std::int32_t sel = tool % 2 == 0 ? 512 : std::min(4096, side / 2);
    Surface mask(corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Grayscale,
                                               corvanthel_color::SampleType::U8, false});
    mask.fill_rect(Rect::from_size(0, 0, sel, sel), std::vector<float>{1.0f});
    doc.selection = std::move(mask);
    id = tool < 6 ? "paint.patch" : "paint.contentAwareMove";
    params = "{\"offset\":[" + std::to_string(side - sel) + ",0]}";
  }
  s.add_document(std::move(doc), std::nullopt);
  const auto parsed = corvanthel_engine::json::parse(params);
  double extra = 0.0;
  for (auto _ : state) {
    const double before = status_bytes("VmRSS:");
    corvanthel_bench::reset_peak();
    const auto r = s.execute(id, *parsed);
    extra = status_bytes("VmHWM:") - before;
    // A refusal is a row too: what refusing took.
    if (!r) state.SetLabel(std::string(kLabels[tool]) + ", refused");
  }
  state.counters["extra_MB"] = extra / (1024.0 * 1024.0);
}

BENCHMARK(retouch_memory)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {2000, 4000, 8000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
