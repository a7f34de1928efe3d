// Cost of one layer-property edit ("layer.setProps" with a new opacity, or a new drop shadow by
// "layer.layerStyle.dropShadow", dispatched as the interface does) on large documents, with the history at its default 50 states and byte budget:
// - 200 raster layers of 4096 × 4096 pixels (256 tiles each, 51,200 in all);
// - 20 raster layers of 20,000 × 20,000 pixels (6,241 tiles each, 124,820 in all).
// Besides the time, the counters give the bytes and blocks allocated per edit (this executable
// counts every `operator new`): what the edit copies of the document, the undo step and the
// bookkeeping. An edit of one layer should cost the same whatever the number of other layers
// and tiles. To keep the fixtures small in memory, each layer places one shared tile at all of
// its positions; a copy does the same work per position as for distinct tiles.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "session_bench.hpp"

namespace {

std::atomic<std::uint64_t> g_bytes{0};
std::atomic<std::uint64_t> g_blocks{0};

void* counted_alloc(std::size_t n) {
  g_bytes.fetch_add(n, std::memory_order_relaxed);
  g_blocks.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace corvanthel_bench::engine;

Document tiled_document(int layers, std::int32_t side) {
  const auto extent = static_cast<std::uint32_t>(side);
  Document d("bench", extent, extent, ColorMode::Rgb, SampleType::U8);
  const corvanthel_color::PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  for (int i = 0; i < layers; ++i) {
    Surface s(rgba8);
    const float v = static_cast<float>(i) / static_cast<float>(layers);
    const auto tile = s.solid_tile(std::vector<float>{v, v, v, 1.0f});
    for (const auto t : corvanthel_geom::Rect{0, 0, side, side}.tiles()) s.set_tile(t, tile);
    d.layers.emplace_back("Layer " + std::to_string(i + 1), LayerContent::raster(std::move(s)));
  }
  return d;
}

// `command` with 100 parameter sets in turn, each naming the middle layer and `key` with
// `scale` times its index.
void edit_layer(benchmark::State& state, int layers, std::int32_t side, std::string_view command,
                const char* key, double scale) {
  Session s;
  s.add_document(tiled_document(layers, side), std::nullopt);
  const LayerId target = s.active_doc()->doc->layers[static_cast<std::size_t>(layers / 2)].id;
  std::vector<json::Value> params;
  for (int i = 0; i < 100; ++i)
    params.push_back(json::Object{{"layer", target.value}, {key, static_cast<double>(i) * scale}});
  // Fill the history to its limit first, so that every timed edit drops the oldest state.
  for (std::size_t i = 0; i < 60; ++i) (void)s.dispatch(command, params[i % params.size()], false);
  std::uint64_t bytes = 0;
  std::uint64_t blocks = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::uint64_t b0 = g_bytes.load(std::memory_order_relaxed);
    const std::uint64_t n0 = g_blocks.load(std::memory_order_relaxed);
    auto r = s.dispatch(command, params[i++ % params.size()], false);
    bytes += g_bytes.load(std::memory_order_relaxed) - b0;
    blocks += g_blocks.load(std::memory_order_relaxed) - n0;
    if (!r) state.SkipWithError("the edit failed");
    benchmark::DoNotOptimize(r);
    if (s.journal.size() > 4096) s.journal.clear();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["alloc_bytes"] = static_cast<double>(bytes) / n;
  state.counters["alloc_blocks"] = static_cast<double>(blocks) / n;
  state.counters["layers"] = layers;
  state.counters["tiles"] = static_cast<double>(layers) *
                            static_cast<double>(corvanthel_geom::Rect{0, 0, side, side}.tiles().size());
}

// One opacity edit and its undo on a document of `state.range(0)` small layers (one tile each),
// the history full: the cost should not grow with the number of layers the edit leaves alone.
void BM_EditAndUndo(benchmark::State& state) {
  const auto layers = static_cast<int>(state.range(0));
  Session s;
  s.add_document(tiled_document(layers, 256), std::nullopt);
  const LayerId target = s.active_doc()->doc->layers[static_cast<std::size_t>(layers / 2)].id;
  std::vector<json::Value> params;
  for (int i = 0; i < 100; ++i)
    params.push_back(
        json::Object{{"layer", target.value}, {"opacity", static_cast<double>(i) / 100.0}});
  for (std::size_t i = 0; i < 60; ++i)
    (void)s.dispatch("layer.setProps", params[i % params.size()], false);
  const json::Value none = json::Object{};
  std::size_t i = 0;
  for (auto _ : state) {
    auto edited = s.dispatch("layer.setProps", params[i++ % params.size()], false);
    auto undone = s.dispatch("edit.undo", none, false);
    if (!edited || !undone) state.SkipWithError("the edit or its undo failed");
    benchmark::DoNotOptimize(undone);
    if (s.journal.size() > 4096) s.journal.clear();
  }
  state.counters["layers"] = layers;
}
BENCHMARK(BM_EditAndUndo)->Arg(10)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

void edit_opacity(benchmark::State& state, int layers, std::int32_t side) {
  edit_layer(state, layers, side, "layer.setProps", "opacity", 0.01);
}

void BM_EditOpacity200x4096(benchmark::State& state) { edit_opacity(state, 200, 4096); }
BENCHMARK(BM_EditOpacity200x4096)->Unit(benchmark::kMillisecond);

void BM_EditOpacity20x20000(benchmark::State& state) { edit_opacity(state, 20, 20000); }
BENCHMARK(BM_EditOpacity20x20000)->Unit(benchmark::kMillisecond);

// A new drop shadow replacing the layer's own, the distance changing each time.
void BM_DropShadow200x4096(benchmark::State& state) {
  edit_layer(state, 200, 4096, "layer.layerStyle.dropShadow", "distance", 1.0);
}
BENCHMARK(BM_DropShadow200x4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
