// The application shell: the interface snapshot of a 200-layer document, one frame's work with
// 20 open documents, and layer thumbnails of 200 layers made cold and taken from the cache.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/control.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace {

namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;

// A 1024 × 768 document with `layers` pixel layers, each a filled rectangle.
Document layered(std::size_t layers) {
  Document doc =
      Document::with_background("Bench", 1024, 768, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  const corvanthel_color::PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  for (std::size_t i = 1; i < layers; ++i) {
    corvanthel_raster::Surface s(format);
    const auto x = static_cast<std::int32_t>((i * 37) % 900);
    const auto y = static_cast<std::int32_t>((i * 53) % 650);
    s.fill_rect({x, y, x + 120, y + 100},
                std::vector<float>{float(i % 7) / 7.0f, 0.5f, 0.2f, 1.0f});
    doc.layers.push_back(Layer("Layer " + std::to_string(i), LayerContent::raster(std::move(s))));
  }
  return doc;
}

struct Shell {
  corvanthel_uikit::NullBackend backend;
  corvanthel_ui::CorvanthelApp app{corvanthel_engine::Session{}, corvanthel_ui::Services{}};
  Shell() {
    app.engine.prefs.interface.language = "en";
    app.attach(backend.ctx());
  }
  void frame() {
    backend.frame([this](corvanthel_uikit::Context& c) {
      app.logic(c);
      app.ui(c);
    });
  }
};

void BM_InspectReplies(benchmark::State& state) {
  Shell shell;
  shell.app.engine.add_document(layered(200), std::nullopt);
  shell.frame();
  shell.frame();
  for (auto _ : state) {
    auto [tx, rx] = corvanthel_base::channel<json::Value>();
    corvanthel_ui::ControlRequest request{"ui.inspect", json::Value(), tx};
    auto out = corvanthel_ui::control::dispatch(shell.app, shell.backend.ctx(), request);
    benchmark::DoNotOptimize(out);
  }
  state.counters["replies/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InspectReplies)->Unit(benchmark::kMillisecond);

void BM_FrameWithTwentyDocuments(benchmark::State& state) {
  Shell shell;
  for (int i = 0; i < 20; ++i) shell.app.engine.add_document(layered(10), std::nullopt);
  shell.frame();
  shell.frame();
  for (auto _ : state) shell.frame();
}
BENCHMARK(BM_FrameWithTwentyDocuments)->Unit(benchmark::kMicrosecond);

void BM_LayerThumbs(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  Shell shell;
  shell.app.engine.add_document(layered(200), std::nullopt);
  const auto doc = shell.app.engine.documents[0].doc;
  auto& ctx = shell.backend.ctx();
  if (cached)
    for (const Layer& layer : doc->layers) (void)shell.app.layer_thumb(ctx, *doc, layer);
  for (auto _ : state) {
    if (!cached) {
      state.PauseTiming();
      shell.app.thumbs.clear();
      state.ResumeTiming();
    }
    for (const Layer& layer : doc->layers)
      benchmark::DoNotOptimize(shell.app.layer_thumb(ctx, *doc, layer));
  }
  state.SetLabel(cached ? "cached" : "cold");
}
BENCHMARK(BM_LayerThumbs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
