// "paint.stroke" of 1000 points with a soft 60 px round brush on a 4000 × 3000 RGBA8 layer:
// against the brush engine's `render_stroke` alone on the same surface (what cloning, the target
// and the commit add) and against GIMP's `gimp-paintbrush-default` over the same points in batch
// mode, timed inside its script (its start-up left out). Also a live stroke's updates of 10 new
// points each at stroke lengths 10 and 5000, and the stroke mirrored across an axis against the
// plain one. And strokes across the whole ±1000000 range over a 200 × 200 document, with a 2 px
// and a 500 px brush, against the same strokes cut to the part whose dabs meet the canvas: the
// time and the peak of the heap (this executable counts every `operator new`) of the dabs that
// touch the canvas.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../common/gimp_batch.hpp"
#include "../common/peer_reporter.hpp"
#include "corvanthel_engine/live_stroke.hpp"
#include "corvanthel_paint/render.hpp"
#include "paint/brush_cmds.hpp"
#include "paint/symmetry.hpp"
#include "session_bench.hpp"

namespace {

// The bytes the heap holds for `operator new` now, and the most since the last reset.
std::atomic<std::int64_t> g_heap{0};
std::atomic<std::int64_t> g_heap_peak{0};

void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  const std::int64_t now =
      g_heap.fetch_add(std::int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
      std::int64_t(malloc_usable_size(p));
  std::int64_t peak = g_heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
  return p;
}

void counted_free(void* p) {
  if (!p) return;
  g_heap.fetch_sub(std::int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

using namespace corvanthel_bench::engine;
using corvanthel_paint::dynamics::StrokePoint;

constexpr std::uint32_t kW = 4000, kH = 3000;
constexpr int kPoints = 1000;

// A loop across the canvas: 1000 points on an ellipse with a wave, the pressure swelling.
std::vector<std::array<double, 3>> loop_points(int n) {
  std::vector<std::array<double, 3>> out;
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * 3.141592653589793 * i / n;
    out.push_back({2000.0 + 1600.0 * std::cos(t) + 80.0 * std::sin(7 * t),
                   1500.0 + 1100.0 * std::sin(t), 0.5 + 0.5 * std::abs(std::sin(3 * t))});
  }
  return out;
}

json::Value points_json(const std::vector<std::array<double, 3>>& points) {
  json::Array out;
  for (const auto& p : points) out.emplace_back(json::Array{p[0], p[1], p[2]});
  return out;
}

std::vector<StrokePoint> stroke_points(const std::vector<std::array<double, 3>>& points) {
  std::vector<StrokePoint> out;
  for (const auto& p : points) {
    StrokePoint s;
    s.x = p[0];
    s.y = p[1];
    s.pressure = float(p[2]);
    out.push_back(s);
  }
  return out;
}

Document canvas() {
  Document doc =
      Document::with_background("Paint", kW, kH, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  doc.layers.push_back(corvanthel_doc::Layer("Layer 1", LayerContent::raster(Surface(kRgba8))));
  return doc;
}

// The soft round brush of every run: 60 px, hardness 0, spacing 10 %.
const char* kBrush = R"({"size": 60, "hardness": 0, "spacing": 0.1, "color": "#203080"})";

json::Value stroke_params(int n) {
  json::Value p = object(kBrush);
  p.as_object().insert_or_assign("points", points_json(loop_points(n)));
  p.as_object().insert_or_assign("seed", 7);
  return p;
}

void paint_stroke(benchmark::State& state, bool mirrored) {
  Session s;
  s.add_document(canvas(), std::nullopt);
  if (mirrored)
    s.active_doc()->symmetry =
        std::make_shared<const SymmetryAxis>(SymmetryAxis{"work", {{2000, 0, 2000, 3000}}});
  const json::Value params = stroke_params(kPoints);
  // Strokes before the timed ones, as `render_alone` does, so that the heap holds freed tiles
  // whichever case runs first in the process. Two, since the undone stroke stays alive until the
  // next one commits: the timed strokes then find the memory of both.
  for (int warm = 0; warm < 2; ++warm) {
    if (!s.dispatch("paint.stroke", params, false) || !s.undo()) {
      state.SkipWithError("the first strokes failed");
      return;
    }
  }
  for (auto _ : state) {
    fail_if(state, s.dispatch("paint.stroke", params, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

void render_alone(benchmark::State& state) {
  Session s;
  s.add_document(canvas(), std::nullopt);
  // The brush "paint.stroke" resolves from the same parameters.
  const json::Value params = stroke_params(kPoints);
  auto resolved = brush_cmds::resolve_brush(s, params, "paint.stroke");
  if (!resolved) {
    state.SkipWithError(to_string(resolved.error()).c_str());
    return;
  }
  const auto brush = brush_cmds::with_blend_mode(std::move(*resolved), params);
  const Surface layer = *s.active_doc()->doc->layers[1].content.as_raster();
  const std::vector<StrokePoint> points = stroke_points(loop_points(kPoints));
  {
    Surface first = layer;
    (void)corvanthel_paint::render::render_stroke(first, brush, points, nullptr, false, 1.0f);
  }
  // The last result stays alive while the next stroke renders, as the undone stroke of
  // "paint.stroke" does until the next one commits, so that both sides find the heap alike.
  Surface kept = layer;
  for (auto _ : state) {
    Surface target = layer;
    benchmark::DoNotOptimize(
        corvanthel_paint::render::render_stroke(target, brush, points, nullptr, false, 1.0f));
    state.PauseTiming();
    kept = std::move(target);
    state.ResumeTiming();
  }
}

// Points 2 px apart along a spiral out from the centre: each update draws as many dabs,
// whatever the stroke's length.
std::vector<std::array<double, 3>> spiral_points(int n) {
  std::vector<std::array<double, 3>> out;
  double angle = 0.0;
  for (int i = 0; i < n; ++i) {
    const double r = 40.0 + 4.0 * angle;
    out.push_back({2000.0 + r * std::cos(angle), 1500.0 + r * std::sin(angle), 1.0});
    angle += 2.0 / r;
  }
  return out;
}

// A live stroke of `length` points, one update of 10 more, then ten updates of 10 more each
// (the timed part). The first update stands for the one before it in a drag: the stroke's
// start, which redraws all of it, leaves the caches full of the rest of the canvas; the ten
// after it average over where along the spiral they fall.
constexpr int kUpdates = 10;

void live_push(benchmark::State& state, int length) {
  Session s;
  s.add_document(canvas(), std::nullopt);
  const auto all = spiral_points(length + 10 * (kUpdates + 1));
  json::Value params = object(kBrush);
  const std::vector<std::array<double, 3>> first(all.begin(), all.begin() + length);
  params.as_object().insert_or_assign("points", points_json(first));
  std::vector<std::vector<StrokePoint>> updates;
  for (int k = 0; k <= kUpdates; ++k)
    updates.push_back(stroke_points(std::vector<std::array<double, 3>>(
        all.begin() + length + 10 * k, all.begin() + length + 10 * (k + 1))));
  for (auto _ : state) {
    state.PauseTiming();
    auto live = LiveStroke::begin_with(s, "paint.stroke", params);
    if (!live || !live->push(updates.front())) {
      state.SkipWithError("the live stroke did not start");
      break;
    }
    state.ResumeTiming();
    for (std::size_t k = 1; k < updates.size(); ++k)
      benchmark::DoNotOptimize(live->push(updates[k]));
    // Ending the stroke frees its coverage and its copy of the document: a cost of the release,
    // which grows with the stroke, not of an update.
    state.PauseTiming();
    { const LiveStroke ended = std::move(*live); }
    state.ResumeTiming();
  }
}

// GIMP in batch mode: the same points with its paintbrush and a soft 60 px round brush on a
// 4000 × 3000 RGBA layer; the time between the script's two clock readings.
void gimp_paintbrush(benchmark::State& state) {
  std::string strokes;
  for (const auto& p : loop_points(kPoints))
    strokes += std::to_string(p[0]) + " " + std::to_string(p[1]) + " ";
  corvanthel_bench::run_gimp_timed(
      state,
      "(image (car (gimp-image-new 4000 3000 RGB)))"
      "(layer (car (gimp-layer-new image 4000 3000 RGBA-IMAGE \"L\" 100 LAYER-MODE-NORMAL)))"
      "(points (list->vector (list " +
          strokes + ")))",
      "  (gimp-image-insert-layer image layer 0 0)"
      "  (gimp-context-set-brush \"2. Hardness 025\")"
      "  (gimp-context-set-brush-size 60)"
      "  (gimp-context-set-brush-hardness 0.0)"
      "  (gimp-context-set-brush-spacing 0.1)"
      "  (gimp-context-set-dynamics \"Pressure Size\")",
      "(gimp-paintbrush-default layer (vector-length points) points)");
}

// "paint.stroke" from (x0, y0) to (x1, y1) with a hard brush of `size` px on a 200 × 200
// document, undone after each run; the counter "peak MB" is the most the heap held above what it
// held before the stroke.
void small_canvas_stroke(benchmark::State& state, double x0, double y0, double x1, double y1,
                         double size) {
  Session s;
  s.add_document(
      Document::with_background("Small", 200, 200, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}),
      std::nullopt);
  json::Value params = object(R"({"hardness": 1, "seed": 3})");
  params.as_object().insert_or_assign("size", size);
  params.as_object().insert_or_assign("points",
                                      json::Array{json::Array{x0, y0}, json::Array{x1, y1}});
  std::int64_t peak = 0;
  for (auto _ : state) {
    const std::int64_t before = g_heap.load(std::memory_order_relaxed);
    g_heap_peak.store(before, std::memory_order_relaxed);
    fail_if(state, s.dispatch("paint.stroke", params, false));
    peak = std::max(peak, g_heap_peak.load(std::memory_order_relaxed) - before);
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
  state.counters["peak MB"] = double(peak) / 1e6;
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios\n");
  corvanthel_bench::print_ratio(v, "paint.stroke", "render_stroke",
                                "paint.stroke / render_stroke alone", "at most 1.05x");
  corvanthel_bench::print_ratio(v, "paint.stroke", "paintbrush/gimp",
                                "paint.stroke / gimp-paintbrush-default", "at most 0.5x",
                                corvanthel_bench::Peer::OtherProgram);
  corvanthel_bench::print_ratio(v, "LiveStroke::push at 5000", "LiveStroke::push at 10",
                                "pushes of 10 at 5000 / at 10", "at most 1.2x");
  corvanthel_bench::print_ratio(v, "paint.stroke mirrored", "paint.stroke",
                                "mirrored / plain stroke", "at most 2.2x");
  corvanthel_bench::print_ratio(v, "far stroke, 2 px", "canvas part, 2 px",
                                "far stroke / its canvas part, 2 px", "near 1x");
  corvanthel_bench::print_ratio(v, "far stroke, 500 px", "canvas part, 500 px",
                                "far stroke / its canvas part, 500 px", "near 1x");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto add = [](const char* name, auto f) {
    return benchmark::RegisterBenchmark(name, f)->Iterations(5)->UseRealTime()->Unit(
        benchmark::kMillisecond);
  };
  add("paint.stroke", [](benchmark::State& s) { paint_stroke(s, false); });
  add("render_stroke", render_alone);
  add("paint.stroke mirrored", [](benchmark::State& s) { paint_stroke(s, true); });
  for (const int length : {10, 5000})
    benchmark::RegisterBenchmark(("LiveStroke::push at " + std::to_string(length)).c_str(),
                                 [length](benchmark::State& s) { live_push(s, length); })
        ->Iterations(20)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  // Across the whole range, diagonally with 2 px and along row 100 with 500 px; the canvas parts
  // run from the first dab that meets the canvas to the last one (the 500 px dabs, 50 px apart,
  // at the same columns as the far stroke's).
  add("far stroke, 2 px",
      [](benchmark::State& s) { small_canvas_stroke(s, -1e6, -1e6, 1e6, 1e6, 2); });
  add("canvas part, 2 px",
      [](benchmark::State& s) { small_canvas_stroke(s, -4, -4, 204, 204, 2); });
  add("far stroke, 500 px",
      [](benchmark::State& s) { small_canvas_stroke(s, -1e6, 100, 1e6, 100, 500); });
  add("canvas part, 500 px",
      [](benchmark::State& s) { small_canvas_stroke(s, -250, 100, 450, 100, 500); });
  benchmark::RegisterBenchmark("paintbrush/gimp", gimp_paintbrush)
      ->Iterations(2)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
