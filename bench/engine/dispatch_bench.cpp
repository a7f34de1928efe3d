// Speed of the engine's command road and memory held by its undo history:
// - dispatch of a cheap mutating command ("tools.swapColors"): lookup, checks, run, journal;
// - layer-property edits on a 200-layer document through the copy-on-write edit (one undo
//   step each, the history trimmed to its byte budget after every step), plain and coalesced;
// - a dispatched selection command on the same document;
// - undo and redo through 1,000 steps;
// - bytes held by 100 undo steps that each change one tile of an 8192 × 8192 layer.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "session_bench.hpp"

namespace {

using namespace corvanthel_bench::engine;

// `layers` raster layers of 1024 × 1024 pixels, each with 16 tiles of its own.
Document layered_document(int layers = 200) {
  Document d("bench", 1024, 1024, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < layers; ++i) {
    Surface s(kRgba8);
    const float v = static_cast<float>(i) / static_cast<float>(layers);
    s.fill_rect({0, 0, 1024, 1024}, std::vector<float>{v, v, v, 1.0f});
    d.layers.emplace_back("Layer " + std::to_string(i + 1), LayerContent::raster(std::move(s)));
  }
  return d;
}

void BM_DispatchSwapColors(benchmark::State& state) {
  Session s;
  s.add_document(Document("small", 64, 64, ColorMode::Rgb, SampleType::U8), std::nullopt);
  const json::Value params;
  std::size_t n = 0;
  for (auto _ : state) {
    auto r = s.dispatch("tools.swapColors", params, false);
    benchmark::DoNotOptimize(r);
    if (++n % 4096 == 0) s.journal.clear();  // keep the journal from growing without end
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DispatchSwapColors);

void layer_props(benchmark::State& state, bool coalesced) {
  Session s;
  s.add_document(layered_document(), std::nullopt);
  RunCtx run;
  if (coalesced) run.coalesce = "drag";
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t layer = i++ % 200;
    auto r = s.edit(run, "Layer Properties", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
      doc.layers.mut(layer).opacity = static_cast<float>(i % 100) / 100.0f;
      doc.layers.mut(layer).visible = (i & 1) != 0;
      return json::Value{};
    });
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["states"] = static_cast<double>(s.active_doc()->history.past().size());
}

void BM_EditLayerProps200(benchmark::State& state) { layer_props(state, false); }
BENCHMARK(BM_EditLayerProps200)->Unit(benchmark::kMicrosecond);

void BM_EditLayerProps200Coalesced(benchmark::State& state) { layer_props(state, true); }
BENCHMARK(BM_EditLayerProps200Coalesced)->Unit(benchmark::kMicrosecond);

// "layer.setProps" dispatched as the interface sends it, then undone, on documents of 10 to
// 1,000 layers with the history full (50 states): an edit of one layer should cost the same
// whatever the number of others.
void BM_SetPropsAndUndo(benchmark::State& state) {
  const auto layers = static_cast<int>(state.range(0));
  Session s;
  s.add_document(layered_document(layers), std::nullopt);
  const LayerId target = s.active_doc()->doc->layers[static_cast<std::size_t>(layers / 2)].id;
  std::vector<json::Value> params;
  for (int i = 0; i < 100; ++i)
    params.push_back(
        json::Object{{"layer", target.value}, {"opacity", static_cast<double>(i) / 100.0}});
  for (std::size_t i = 0; i < 60; ++i)
    (void)s.dispatch("layer.setProps", params[i % params.size()], false);
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = s.dispatch("layer.setProps", params[i++ % params.size()], false);
    if (!r) state.SkipWithError("the edit failed");
    s.undo();
    if (s.journal.size() > 4096) s.journal.clear();
  }
  state.counters["layers"] = layers;
}
BENCHMARK(BM_SetPropsAndUndo)->Arg(10)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_DispatchSelectRect200(benchmark::State& state) {
  Session s;
  s.add_document(layered_document(), std::nullopt);
  const json::Value params = json::Object{{"x", 10}, {"y", 10}, {"width", 300}, {"height", 200}};
  for (auto _ : state) {
    auto r = s.dispatch("select.rect", params, false);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DispatchSelectRect200)->Unit(benchmark::kMicrosecond);

void BM_UndoRedo1000(benchmark::State& state) {
  Session s;
  s.prefs.performance.history_states = 1000;
  s.add_document(layered_document(), std::nullopt);
  for (int i = 0; i < 1000; ++i)
    (void)s.edit(RunCtx{}, "Layer Properties", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
      doc.layers.mut(static_cast<std::size_t>(i % 200)).opacity = 0.5f;
      return json::Value{};
    });
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) s.undo();
    for (int i = 0; i < 1000; ++i) s.redo();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2000);
  state.counters["states"] = static_cast<double>(s.active_doc()->history.past().size());
}
BENCHMARK(BM_UndoRedo1000)->Unit(benchmark::kMillisecond);

// 100 undo steps, each writing one pixel into a different tile of an 8192 × 8192 RGBA layer
// (1,024 distinct tiles of 256 KiB): the history holds one old tile per step.
void BM_HistoryBytes100Tiles(benchmark::State& state) {
  for (auto _ : state) {
    Session s;
    s.prefs.performance.history_states = 200;
    Document d("big", 8192, 8192, ColorMode::Rgb, SampleType::U8);
    Surface px(kRgba8);
    px.fill_rect({0, 0, 8192, 8192}, std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f});
    d.layers.emplace_back("Layer 1", LayerContent::raster(std::move(px)));
    s.add_document(std::move(d), std::nullopt);
    for (int i = 0; i < 100; ++i)
      (void)s.edit(RunCtx{}, "Brush Stroke", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        const std::vector<float> red = {1, 0, 0, 1};
        doc.layers.mut(0).content.as_raster()->write_pixel((i % 32) * 256 + 7, (i / 32) * 256 + 7, red);
        return json::Value{};
      });
    const DocState& ds = *s.active_doc();
    const double tile = 256.0 * 256.0 * 4.0;
    const double layer = 8192.0 * 8192.0 * 4.0;
    const double unique = static_cast<double>(ds.history.unique_bytes(*ds.doc));
    state.counters["history_bytes"] = unique;
    state.counters["history_tiles"] = unique / tile;
    state.counters["total_bytes"] = static_cast<double>(ds.history.pixel_bytes(*ds.doc));
    state.counters["layer_copies_equiv"] = unique / layer;
  }
}
BENCHMARK(BM_HistoryBytes100Tiles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
