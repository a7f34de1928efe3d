// The Brush Settings window's stroke strip made on a cache miss against the brush engine's
// render_stroke of the same 65 points alone (goal: at most 1.2x), and the work of a frame that
// changes nothing: two brush clones, one comparison and the strip's signature.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "../common/peer_reporter.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/brush_preview.hpp"

namespace {

namespace brush = corvanthel_paint::brush;
namespace preview = corvanthel_ui::brush_preview;

constexpr std::uint32_t kWidth = 488, kHeight = 76;

brush::BrushSettings soft_brush() {
  brush::BrushSettings b;
  b.size = 60.0f;
  b.hardness = 0.3f;
  b.shape_dynamics.enabled = true;
  b.shape_dynamics.size.jitter = 0.2f;
  return b;
}

// The strip's points, as the preview lays them out.
std::vector<corvanthel_paint::dynamics::StrokePoint> strip_points() {
  std::vector<corvanthel_paint::dynamics::StrokePoint> points;
  for (int i = 0; i < 64; ++i) {
    const double t = double(i) / 64.0;
    corvanthel_paint::dynamics::StrokePoint p;
    p.x = (kWidth - 20.0) * t + 10.0;
    p.y = kHeight / 2.0 + std::sin(-2.0 * std::numbers::pi * t) * kHeight * 0.22;
    p.pressure = float(std::max(std::sin(std::numbers::pi * t), 0.05));
    points.push_back(p);
  }
  corvanthel_paint::dynamics::StrokePoint end;
  end.x = kWidth - 10.0;
  end.y = kHeight / 2.0;
  end.pressure = 0.05f;
  points.push_back(end);
  return points;
}

void strip_miss(benchmark::State& state) {
  const brush::BrushSettings b = soft_brush();
  for (auto _ : state)
    benchmark::DoNotOptimize(preview::preview_pixels(b, kWidth, kHeight, {1, 1, 1, 1}));
}

void render_stroke_alone(benchmark::State& state) {
  brush::BrushSettings b = soft_brush();
  b.size = std::max(b.size * std::min(0.55f * float(kHeight) / b.size, 1.0f), 1.0f);
  b.seed = 7;
  const auto points = strip_points();
  const corvanthel_color::PixelFormat fmt{corvanthel_color::ColorMode::Rgb,
                                          corvanthel_color::SampleType::U8, true};
  for (auto _ : state) {
    corvanthel_raster::Surface s(fmt);
    benchmark::DoNotOptimize(
        corvanthel_paint::render::render_stroke(s, b, points, nullptr, false, 1.0f));
  }
}

void unchanged_frame(benchmark::State& state) {
  const brush::BrushSettings current = soft_brush();
  for (auto _ : state) {
    const brush::BrushSettings before = current;
    brush::BrushSettings after = before;
    benchmark::DoNotOptimize(after == before);
    benchmark::DoNotOptimize(preview::preview_sig(after));
  }
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios (goal at most 1.2x)\n");
  corvanthel_bench::print_ratio(v, "strip/miss", "strip/renderStrokeAlone",
                                "stroke strip on a miss / render_stroke alone", "1.2x");
  if (v.contains("frame/unchanged"))
    std::printf("unchanged settings frame (clones, comparison, signature): %.4f ms\n",
                v.at("frame/unchanged"));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::add_timed("strip/miss", strip_miss);
  corvanthel_bench::add_timed("strip/renderStrokeAlone", render_stroke_alone);
  corvanthel_bench::add_timed("frame/unchanged", unchanged_frame);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
