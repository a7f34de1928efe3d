// Tile walks over large rectangles.
#include <benchmark/benchmark.h>

#include "corvanthel_geom/geom.hpp"

namespace {

using corvanthel_geom::Rect;
using corvanthel_geom::TileCoord;

void BM_TileWalk(benchmark::State& state) {
  const std::int32_t side = static_cast<std::int32_t>(state.range(0));
  // The odd offsets keep every edge off a multiple of 256 and the rectangle straddling the origin:
  // a side of 4096 gives x from -2045 to 2043 and y from -2041 to 2047, so negative coordinates
  // are walked too.
  const Rect r{-side / 2 + 3, -side / 2 + 7, side / 2 - 5, side / 2 - 1};
  std::uint64_t tiles = 0;
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (TileCoord t : r.tiles()) {
      const Rect clip = corvanthel_geom::tile_rect(t).intersect(r);
      sum += clip.width();
    }
    benchmark::DoNotOptimize(sum);
    // Counted once per iteration, so the item rate is tiles per second.
    tiles += r.tiles().size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(tiles));
  state.counters["tiles"] = static_cast<double>(r.tiles().size());
}
BENCHMARK(BM_TileWalk)->Arg(4096)->Arg(65536)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
