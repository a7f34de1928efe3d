// Memory and time of uniform documents and of marquees on huge canvases:
// - "file.new" with a white background on canvases of 1,000², 30,000² and 300,000² (the largest
//   side "file.new" allows): time, tile map entries, distinct tiles and resident memory added;
// - a feathered 10 × 10 "select.rect" (feather 2) in the middle of a white and of a transparent
//   document of each of those sizes: time per marquee and resident memory added over the run.
// Run one case at a time under /usr/bin/time -v for the process's peak memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"

namespace {

using namespace corvanthel_engine;

// Resident bytes of the process now.
double resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long long size = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%llu %llu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

json::Value object(std::string_view text) {
  auto v = json::parse(text);
  if (!v) std::abort();
  return *v;
}

json::Value new_white(std::int64_t side) {
  return object("{\"width\":" + std::to_string(side) + ",\"height\":" + std::to_string(side) + "}");
}

void BM_NewWhiteDocument(benchmark::State& state) {
  const json::Value params = new_white(state.range(0));
  double added = 0, entries = 0, distinct = 0;
  for (auto _ : state) {
    const double before = resident_bytes();
    Session s;
    auto r = s.execute("file.new", params);
    if (!r) {
      state.SkipWithError(to_string(r.error()).c_str());
      return;
    }
    added = resident_bytes() - before;
    const auto& tiles = s.active_doc()->doc->layers.at(0).content.as_raster()->tiles();
    std::set<const corvanthel_raster::Tile*> seen;
    for (const auto& [c, t] : tiles) seen.insert(t.get());
    entries = static_cast<double>(tiles.size());
    distinct = static_cast<double>(seen.size());
    state.PauseTiming();
    { Session dropped = std::move(s); }
    state.ResumeTiming();
  }
  state.counters["tile_entries"] = entries;
  state.counters["distinct_tiles"] = distinct;
  state.counters["resident_MB"] = added / 1e6;
}
BENCHMARK(BM_NewWhiteDocument)->Arg(1000)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond);

// A feathered 10 × 10 marquee in the middle of a document of `side`², white (`white` true) or
// transparent: the transparent one has no tiles, so its edits copy no tile map, which shows what
// the marquee itself costs apart from the copy-on-write edit's clone of the document.
void feathered_marquee(benchmark::State& state, bool white) {
  const std::int64_t side = state.range(0);
  Session s;
  json::Value params = new_white(side);
  if (!white) params.as_object().insert_or_assign("background", json::Value("transparent"));
  if (!s.execute("file.new", params)) {
    state.SkipWithError("file.new failed");
    return;
  }
  const std::string mid = std::to_string(side / 2);
  const json::Value marquee =
      object("{\"x\":" + mid + ",\"y\":" + mid + ",\"width\":10,\"height\":10,\"feather\":2}");
  const double before = resident_bytes();
  for (auto _ : state) {
    auto r = s.execute("select.rect", marquee);
    if (!r) {
      state.SkipWithError(to_string(r.error()).c_str());
      return;
    }
  }
  state.counters["resident_MB_per_marquee"] =
      (resident_bytes() - before) / 1e6 /
      static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
void BM_FeatheredMarquee(benchmark::State& state) { feathered_marquee(state, true); }
void BM_FeatheredMarqueeTransparent(benchmark::State& state) { feathered_marquee(state, false); }
BENCHMARK(BM_FeatheredMarquee)->Arg(1000)->Arg(30000)->Arg(300000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FeatheredMarqueeTransparent)
    ->Arg(1000)
    ->Arg(30000)
    ->Arg(300000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
