// A live Gradient tool drag frame on a 4000 × 3000 document: the end handle moved by a pixel,
// the preview document rebuilt through the engine's edit functions and drawn into the canvas's
// display texture as the window does it, with the view zoomed out to fit (a quarter) and at 100 %;
// beside cairo painting the same two-stop linear gradient into a 4000 × 3000 ARGB32 surface. And
// the preview document alone, and the previewed fill rendered at full resolution as floats.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>

#include "canvas_window/canvas_view.hpp"
#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_compose/gradient_fill.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/gradient_ui.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/context.hpp"
#include "peer_reporter.hpp"

namespace {

using namespace corvanthel_ui;
namespace json = corvanthel_base::json;

constexpr int kWidth = 4000, kHeight = 3000;

std::unique_ptr<CorvanthelApp> app_with_gradient() {
  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  auto app = std::make_unique<CorvanthelApp>(std::move(session), Services{});
  (void)app->engine.add_document(
      corvanthel_doc::Document::with_background(
          "Bench", kWidth, kHeight, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
          corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1}),
      std::nullopt);
  app->sync_views();
  (void)app->run(
      "gradient.fill.create",
      json::Object{{"from", json::Array{0, 1500}},
                   {"to", json::Array{4000, 1500}},
                   {"stops", json::Array{json::Array{0, "#000000"}, json::Array{1, "#ffffff"}}},
                   {"dither", false}});
  app->ui_state.tool = Tool::Gradient;
  return app;
}

// One drag event and the canvas's display texture of the frame, the view at `zoom`.
void drag_frame(benchmark::State& state, float zoom) {
  auto app = app_with_gradient();
  const std::size_t index = *app->engine.active;
  app->ui_state.views[index].zoom = zoom;
  corvanthel_uikit::Context ctx;
  double t = 0.0;
  const auto frame = [&] {
    corvanthel_uikit::RawInput in;
    in.screen_rect = corvanthel_uikit::Rect::from_min_size({}, {1440, 900});
    in.time = t += 1.0 / 60.0;
    benchmark::DoNotOptimize(ctx.run(std::move(in), [&](corvanthel_uikit::Context& c) {
      benchmark::DoNotOptimize(canvas::document_texture(*app, c, index));
    }));
  };
  frame();
  canvas::tool_event(*app, {canvas::Phase::Pressed, 1.0f, 4000.0, 1500.0}, {});
  double x = 3990.0;
  for (auto _ : state) {
    x = x > 3900.0 ? x - 1.0 : 3990.0;
    canvas::tool_event(*app, {canvas::Phase::Dragged, 1.0f, x, 1500.0}, {});
    frame();
  }
}

void fitted(benchmark::State& state) { drag_frame(state, 0.25f); }
void actual_size(benchmark::State& state) { drag_frame(state, 1.0f); }

// The previewed fill rendered over the whole canvas at full resolution as straight floats.
void full_render(benchmark::State& state) {
  auto app = app_with_gradient();
  canvas::tool_event(*app, {canvas::Phase::Pressed, 1.0f, 4000.0, 1500.0}, {});
  double x = 3990.0;
  const std::size_t index = *app->engine.active;
  for (auto _ : state) {
    x = x > 3900.0 ? x - 1.0 : 3990.0;
    canvas::tool_event(*app, {canvas::Phase::Dragged, 1.0f, x, 1500.0}, {});
    const auto [doc, key] = gradient_ui::display_doc(*app, *app, index);
    const auto* state_doc = app->engine.active_doc();
    const auto* layer = doc->layer(*state_doc->active_layer());
    const auto& fill = std::get<corvanthel_doc::Fill>(layer->content.kind);
    const corvanthel_geom::Rect canvas{0, 0, kWidth, kHeight};
    auto pixels = corvanthel_compose::gradient_fill::render(fill, canvas, canvas);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::DoNotOptimize(key);
  }
}

// The preview document alone, without rendering the fill.
void preview_only(benchmark::State& state) {
  auto app = app_with_gradient();
  canvas::tool_event(*app, {canvas::Phase::Pressed, 1.0f, 4000.0, 1500.0}, {});
  double x = 3990.0;
  const std::size_t index = *app->engine.active;
  for (auto _ : state) {
    x = x > 3900.0 ? x - 1.0 : 3990.0;
    canvas::tool_event(*app, {canvas::Phase::Dragged, 1.0f, x, 1500.0}, {});
    const auto [doc, key] = gradient_ui::display_doc(*app, *app, index);
    benchmark::DoNotOptimize(doc.get());
    benchmark::DoNotOptimize(key);
  }
}

void cairo_linear(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  double x = 3990.0;
  for (auto _ : state) {
    x = x > 3900.0 ? x - 1.0 : 3990.0;
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 1500, x, 1500);
    cairo_pattern_add_color_stop_rgb(p, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgb(p, 1, 1, 1, 1);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void print_ratio(const corvanthel_bench::PeerReporter::Values& v) {
  const auto get = [&v](const char* name) {
    const auto it = v.find(name);
    return it == v.end() ? 0.0 : it->second;
  };
  const double a = get("gradient_drag_frame"), b = get("cairo/linear_paint");
  if (a > 0 && b > 0)
    std::printf("\nRatio (cairo's time / our drag frame zoomed to fit, 4000 x 3000; goal at least 2x): "
                "%.2fx\n",
                b / a);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::add_timed("gradient_drag_frame", fitted);
  corvanthel_bench::add_timed("gradient_drag_frame_100_percent", actual_size);
  corvanthel_bench::add_timed("gradient_fill_render_full", full_render);
  corvanthel_bench::add_timed("gradient_preview_document", preview_only);
  corvanthel_bench::add_timed("cairo/linear_paint", cairo_linear);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratio);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
