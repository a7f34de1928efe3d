// Memory and time of uniform documents and of marquees on huge canvases:
// - "file.new" with a white background on canvases of 1,000², 30,000² and 300,000² (the largest
//   side "file.new" allows): time, tile map entries, distinct tiles and resident memory added;
// - a 300,000 × 1 strip, made by "file.new" and by "image.imageSize" of a white 200² document of
//   8 and 32 bits: time, and the peak resident memory beyond what the process held before;
// - "edit.transform.warp" with each preset style on a 16 × 16 square of a 200² document, alone,
//   with (4, 4)+100 × 120 selected, and as a smart object of the whole canvas warped over the
//   square's box: time and peak resident memory added;
// - a feathered 10 × 10 "select.rect" (feather 2) in the middle of a white and of a transparent
//   document of each of those sizes: time per marquee and resident memory added over the run.
// Run one case at a time under /usr/bin/time -v for the process's peak memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "peak_reset.hpp"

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

// The peak resident bytes of the process since the peak was last reset, and the reset (the peak
// becomes what is resident now).
double peak_bytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) * 1024.0;
  return 0;
}
void reset_peak() { corvanthel_bench::reset_peak(); }

constexpr const char* kStrip = "{\"width\":300000,\"height\":1}";

// A white 300,000 × 1 document of `state.range(0)` bits made by "file.new", beside the same
// strip resampled from a white 200² document below.
void BM_NewStrip(benchmark::State& state) {
  json::Value params = object(kStrip);
  params.as_object().insert_or_assign("depth", json::Value(std::int64_t{state.range(0)}));
  double peak = 0;
  for (auto _ : state) {
    reset_peak();
    const double before = resident_bytes();
    Session s;
    if (auto r = s.execute("file.new", params); !r) {
      state.SkipWithError(to_string(r.error()).c_str());
      return;
    }
    peak = peak_bytes() - before;
    state.PauseTiming();
    { Session dropped = std::move(s); }
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peak / 1e6;
}
BENCHMARK(BM_NewStrip)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// "image.imageSize" (bicubic) of a white 200² document of `state.range(0)` bits to 300,000 × 1.
void BM_ImageSizeStrip(benchmark::State& state) {
  const json::Value size = object(kStrip);
  json::Value params = new_white(200);
  params.as_object().insert_or_assign("depth", json::Value(std::int64_t{state.range(0)}));
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Session s;
    if (auto r = s.execute("file.new", params); !r) {
      state.SkipWithError(to_string(r.error()).c_str());
      return;
    }
    reset_peak();
    const double before = resident_bytes();
    state.ResumeTiming();
    if (auto r = s.execute("image.imageSize", size); !r) {
      state.SkipWithError(to_string(r.error()).c_str());
      return;
    }
    peak = peak_bytes() - before;
    state.PauseTiming();
    { Session dropped = std::move(s); }
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peak / 1e6;
}
BENCHMARK(BM_ImageSizeStrip)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

constexpr const char* kWarpStyles[] = {"arc",        "arcLower",   "arcUpper", "arch",
                                       "bulge",      "shellLower", "shellUpper", "flag",
                                       "wave",       "fish",       "rise",     "fisheye",
                                       "inflate",    "squeeze",    "twist"};

// The warp of `kWarpStyles[state.range(0)]` over the box (40, 40)-(56, 56) of a 200² document:
// range(1) 0 warps a 16 × 16 square layer there, 1 the same with (4, 4)+100 × 120 selected, 2 a
// smart object made of a layer that covers the canvas.
void BM_WarpPreset(benchmark::State& state) {
  const char* style = kWarpStyles[state.range(0)];
  const std::int64_t road = state.range(1);
  state.SetLabel(std::string(style) + (road == 1 ? " selected" : road == 2 ? " smart" : ""));
  const json::Value warp = object(std::string("{\"style\":\"") + style +
                                  "\",\"bend\":50,\"rect\":[40,40,56,56]}");
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Session s;
    const auto must = [&](std::string_view id, const json::Value& params) {
      auto r = s.execute(id, params);
      if (!r) state.SkipWithError(to_string(r.error()).c_str());
      return r.has_value();
    };
    {
      using namespace corvanthel_color;
      corvanthel_doc::Document doc = corvanthel_doc::Document::with_background(
          "Doc", 200, 200, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
      corvanthel_raster::Surface px(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
      px.fill_rect(road == 2 ? corvanthel_geom::Rect{0, 0, 200, 200} : corvanthel_geom::Rect{40, 40, 56, 56},
                   std::vector<float>{0, 0, 1, 1});
      doc.layers.push_back(corvanthel_doc::Layer("Square", corvanthel_doc::LayerContent::raster(std::move(px))));
      s.add_document(std::move(doc), std::nullopt);
    }
    if (road == 1 && !must("select.rect", object("{\"x\":4,\"y\":4,\"width\":100,\"height\":120}")))
      return;
    if (road == 2 && !must("layer.smartObjects.convertToSmartObject", object("{}"))) return;
    reset_peak();
    const double before = resident_bytes();
    state.ResumeTiming();
    if (!must("edit.transform.warp", warp)) return;
    peak = peak_bytes() - before;
    state.PauseTiming();
    { Session dropped = std::move(s); }
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peak / 1e6;
}
BENCHMARK(BM_WarpPreset)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 14, 1), {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
