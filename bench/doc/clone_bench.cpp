// Cost of copying a document for an edit: 200 raster layers of 4096 × 4096 pixels (256 tiles
// each, 51,200 tiles in all). A copy duplicates the records and tile maps and shares every tile,
// so its cost depends on the number of tiles, not on their bytes. To keep the fixture small in
// memory, each layer places one shared 256 × 256 tile at all of its 256 positions; the copy does
// exactly the same work as for distinct tiles (one map entry and one reference per position).
#include <benchmark/benchmark.h>

#include <memory>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_ops/history.hpp"

namespace {

using namespace corvanthel_doc;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

constexpr int kLayers = 200;
constexpr std::uint32_t kSide = 4096;

const Document& big_document() {
  static const Document doc = [] {
    Document d("bench", kSide, kSide, ColorMode::Rgb, SampleType::U8);
    const corvanthel_raster::PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
    for (int i = 0; i < kLayers; ++i) {
      corvanthel_raster::Surface s(rgba8);
      const float v = static_cast<float>(i) / kLayers;
      const auto tile = s.solid_tile(std::vector<float>{v, v, v, 1.0f});
      for (const auto t : corvanthel_geom::Rect{0, 0, kSide, kSide}.tiles()) s.set_tile(t, tile);
      d.layers.emplace_back("Layer " + std::to_string(i + 1), LayerContent::raster(std::move(s)));
    }
    return d;
  }();
  return doc;
}

void BM_CloneDocument(benchmark::State& state) {
  const Document& doc = big_document();
  for (auto _ : state) {
    Document copy = doc;
    benchmark::DoNotOptimize(copy);
  }
  state.counters["layers"] = kLayers;
  state.counters["tiles"] = static_cast<double>(kLayers) * 256;
}
BENCHMARK(BM_CloneDocument)->Unit(benchmark::kMillisecond);

// The same copy over distinct tile records (20 gray 8-bit layers, 5,120 tiles, 320 MiB), where
// every reference count sits in its own record: compare the time per tile with the above.
void BM_CloneDistinctTiles(benchmark::State& state) {
  static const Document doc = [] {
    Document d("distinct", kSide, kSide, ColorMode::Grayscale, SampleType::U8);
    const corvanthel_raster::PixelFormat gray8{ColorMode::Grayscale, SampleType::U8, false};
    for (int i = 0; i < 20; ++i) {
      corvanthel_raster::Surface s(gray8);
      for (const auto t : corvanthel_geom::Rect{0, 0, kSide, kSide}.tiles())
        s.set_tile(t, s.solid_tile(std::vector<float>{0.5f}));
      d.layers.emplace_back("Layer " + std::to_string(i + 1), LayerContent::raster(std::move(s)));
    }
    return d;
  }();
  for (auto _ : state) {
    Document copy = doc;
    benchmark::DoNotOptimize(copy);
  }
  state.counters["tiles"] = 20.0 * 256;
}
BENCHMARK(BM_CloneDistinctTiles)->Unit(benchmark::kMillisecond);

// The path of an edit: copy, then write one pixel, which un-shares one tile.
void BM_CloneAndEditOneTile(benchmark::State& state) {
  const Document& doc = big_document();
  const LayerId target = doc.layers[kLayers / 2].id;
  for (auto _ : state) {
    Document copy = doc;
    copy.layer_mut(target)->content.as_raster()->write_pixel(5, 5, std::vector<float>{1, 0, 0, 1});
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CloneAndEditOneTile)->Unit(benchmark::kMillisecond);

// Counting the distinct tiles of the document, as the history does after every step.
void BM_TileBytes(benchmark::State& state) {
  const Document& doc = big_document();
  for (auto _ : state) {
    corvanthel_ops::TileSet seen;
    benchmark::DoNotOptimize(corvanthel_ops::tile_bytes(doc, seen));
  }
}
BENCHMARK(BM_TileBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
