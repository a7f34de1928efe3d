// Canvas gestures: one "ui.pointer" request of 1,000 drag events (events a second reaching the
// tools), a frame with a 10,000-point polygonal lasso outline, the stroke parameters of a
// 10,000-point pen stroke, and the transform preview textures of a 10,000 × 3,000 region at ten
// zoom levels (one texture per level and filter); and the frames from a Brush stroke's release
// to the frame whose History list and canvas show the stroke.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/control.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/stylus.hpp"
#include "corvanthel_ui/transform_tex.hpp"
#include "corvanthel_ui/doc_panels.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace {

using namespace corvanthel_ui;
namespace ui = corvanthel_uikit;
namespace json = corvanthel_base::json;

std::unique_ptr<CorvanthelApp> app_with_document() {
  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  auto app = std::make_unique<CorvanthelApp>(std::move(session), Services{});
  (void)app->engine.add_document(
      corvanthel_doc::Document::with_background(
          "Bench", 2000, 1500, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
          corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {0.4f, 0.5f, 0.6f, 0}, 1}),
      std::nullopt);
  app->sync_views();
  return app;
}

void BM_PointerRequestOf1000Drags(benchmark::State& state) {
  auto app = app_with_document();
  ui::Context ctx;
  json::Array events;
  events.emplace_back(json::Object{{"x", 10.0}, {"y", 10.0}, {"kind", "down"}});
  for (int i = 0; i < 1000; ++i)
    events.emplace_back(json::Object{{"x", 10.0 + i * 1.5}, {"y", 10.0 + (i % 37) * 2.0}});
  // The drag stays open: the release would send the lasso's selection command.
  const json::Value params = json::Object{{"tool", "lasso"}, {"events", std::move(events)}};
  for (auto _ : state) {
    app->gestures.drag.reset();
    auto [tx, rx] = corvanthel_base::channel<json::Value>();
    ControlRequest request{"ui.pointer", params, tx};
    benchmark::DoNotOptimize(control::dispatch(*app, ctx, request));
  }
  state.SetItemsProcessed(state.iterations() * 1001);
}

void BM_PolygonLassoPreviewFrame(benchmark::State& state) {
  auto app = app_with_document();
  ui::Context ctx;
  app->attach(ctx);
  for (int i = 0; i < 10000; ++i) {
    const double a = i * 2.0 * 3.14159265358979 / 10000.0;
    app->ui_state.polygon_points.push_back(
        {1000.0 + 700.0 * std::cos(a) + (i % 7), 750.0 + 500.0 * std::sin(a) + (i % 5)});
  }
  app->ui_state.polygon_mode = "add";
  double t = 0;
  for (auto _ : state) {
    ui::RawInput in;
    in.screen_rect = ui::Rect::from_min_size({}, {1600, 1000});
    in.time = t += 1.0 / 60.0;
    benchmark::DoNotOptimize(app->frame(ctx, std::move(in)));
  }
}

void BM_StrokeParamsOf10000PenPoints(benchmark::State& state) {
  auto app = app_with_document();
  canvas::StylusFeed feed;
  canvas::Stylus stylus(feed);
  std::vector<std::array<double, 3>> points;
  stylus.begin_stroke();
  for (int i = 0; i < 10000; ++i) {
    feed.set(canvas::PenSample{0.5f, float(i % 60) - 30.0f, 10.0f, float(i % 360), false});
    stylus.record_point();
    points.push_back({i * 0.37, 100.0 + std::sin(i * 0.01) * 50.0, 0.25 + (i % 50) / 100.0});
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        canvas::stroke_params(*app, false, false, stylus.stroke_points(points)));
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_TransformPreviewTexturesAtTenZooms(benchmark::State& state) {
  corvanthel_raster::Surface surface(corvanthel_color::PixelFormat{
      corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
  const std::vector<float> pixel = {0.8f, 0.4f, 0.2f, 0.9f};
  surface.fill_rect({0, 0, 10000, 3000}, pixel);
  ui::Context ctx;
  for (auto _ : state) {
    auto preview = transform_tex::read_surface(surface, {}, {0, 0, 10000, 3000}, 4096);
    transform_tex::PreviewTextures set(ctx, "bench", std::move(*preview));
    for (int level = 0; level < 10; ++level) {
      const float zoom = 4.0f / float(1 << level);
      for (const bool nearest : {false, true})
        benchmark::DoNotOptimize(set.pick(ctx, nearest, zoom, 1.0f));
    }
  }
}

// A Brush stroke dragged across the canvas of a 1024 x 700 window with History shown, then the
// frames until History lists the stroke and the canvas shows it. A window's frame loop draws the
// next frame at once only when the last one asked for it; otherwise it waits for input, at most
// a second: "frames" counts the frames after the release (the goal is 1, the next frame) and
// "idle_s" the seconds such a loop would have waited before them with no further input (both
// means over the strokes; "most_frames" the most after one stroke).
void BM_FramesFromAStrokesReleaseToItsHistoryRow(benchmark::State& state) {
  ui::NullBackend backend({1024.0f, 700.0f});
  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  CorvanthelApp app(std::move(session), Services{});
  app.attach(backend.ctx());
  (void)app.engine.add_document(
      corvanthel_doc::Document::with_background(
          "Bench", 800, 600, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
          corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1}),
      std::nullopt);
  app.sync_views();
  app.ui_state.panels.history = true;
  app.ui_state.tool = Tool::Brush;
  const ui::NullBackend::UiFn run = [&app](ui::Context& c) {
    app.logic(c);
    app.ui(c);
  };
  for (int i = 0; i < 6; ++i) backend.frame(run);
  if (!app.canvas_rect) {
    state.SkipWithError("no canvas laid out");
    return;
  }
  const ui::Vec2 centre = app.canvas_rect->center();
  const auto shown = [&] {
    const corvanthel_engine::DocState& doc = *app.engine.active_doc();
    const auto list =
        backend.ctx().data().get_persisted<ui::ScrollState>(ui::Id::from("history-rows"));
    const std::size_t rows =
        list ? std::size_t(std::lround(list->content_size.y / panels::kHistoryRowHeight)) : 0;
    const canvas::CanvasCache* canvas = app.cpu_canvas.entry(doc.doc->id.value, 0);
    return rows == panels::history_states(doc.history).count && canvas != nullptr &&
           canvas->revision == doc.revision;
  };
  double frames = 0.0, idle = 0.0, most = 0.0;
  float row = -60.0f;
  for (auto _ : state) {
    row = row >= 60.0f ? -60.0f : row + 12.0f;
    backend.drag(centre + ui::Vec2{-80.0f, row}, centre + ui::Vec2{80.0f, row}, run);
    double after = 0.0;
    for (int n = 0; n < 120 && !shown(); ++n) {
      idle += backend.last_output().repaint_after.value_or(1.0);
      backend.frame(run);
      after += 1.0;
    }
    frames += after;
    most = std::max(most, after);
  }
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
  state.counters["most_frames"] = most;
  state.counters["idle_s"] = benchmark::Counter(idle, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_PointerRequestOf1000Drags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonLassoPreviewFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeParamsOf10000PenPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformPreviewTexturesAtTenZooms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesFromAStrokesReleaseToItsHistoryRow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
