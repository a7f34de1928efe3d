// Smart objects and layer comps by command, each beside the least work the same result needs:
// - Convert to Smart Object of a group of 20 layers on a 6000 × 4000 canvas, then the re-render
//   after "layer.smartFilter.setParams" of its one Gaussian Blur smart filter, against flattening
//   the same group with `flatten_to_surface` and one run of the same blur over the result;
// - "layerComp.apply" of a comp that changes every layer, on 1,000 layers and on 100, per changed
//   layer;
// - "file.export.layerCompsToFiles" of 20 comps of a 4000 × 3000 document against 20
//   "file.saveACopy" runs of it, both writing JPEG files into one temporary folder.
// Each pair runs in alternating rounds in the same process; the medians of the rounds count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "alternating.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_raster/free_memory.hpp"
#include "filter/filters.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "photo_pixels.hpp"
#include "session_bench.hpp"

namespace {

using namespace corvanthel_bench::engine;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_geom::Rect;

// Declared first in a benchmark, so that it runs after everything the benchmark made is freed:
// the tile memory and the heap hand those blocks back before the next benchmark builds its own
// inputs.
struct TrimOnReturn {
  TrimOnReturn() = default;
  TrimOnReturn(const TrimOnReturn&) = delete;
  TrimOnReturn& operator=(const TrimOnReturn&) = delete;
  ~TrimOnReturn() { corvanthel_raster::release_free_memory(); }
};

// An opaque photograph-like 8-bit RGBA surface covering `at`, its channels turned by `shift`.
Surface photo_surface(const Rect& at, int shift) {
  const int w = at.width(), h = at.height();
  const std::vector<std::uint8_t> rgb = corvanthel_bench::photo_rgb8(w, h);
  std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
  for (std::size_t p = 0; p < std::size_t(w) * std::size_t(h); ++p) {
    for (int c = 0; c < 3; ++c)
      rgba[p * 4 + std::size_t(c)] =
          std::uint8_t(rgb[p * 3 + std::size_t((c + shift) % 3)] + shift * 17);
    rgba[p * 4 + 3] = 255;
  }
  Surface s(kRgba8);
  s.write_interleaved(at, rgba);
  return s;
}

// ---- Convert to Smart Object and the smart filter's re-render ----

constexpr int kCanvasW = 6000, kCanvasH = 4000, kGroupLayers = 20;

struct GroupDoc {
  Document doc{"Group", kCanvasW, kCanvasH, ColorMode::Rgb, SampleType::U8};
  corvanthel_doc::LayerId group;
};

// 20 layers of 3000 × 2000 staggered over the canvas in five columns and four rows, so that
// together they reach every edge of it; every third one at 70 % and every fourth in Multiply.
GroupDoc make_group_doc() {
  GroupDoc out;
  corvanthel_doc::LayerList layers;
  for (int i = 0; i < kGroupLayers; ++i) {
    const int x0 = (i % 5) * 750, y0 = (i / 5) * 2000 / 3;
    Layer layer("Layer " + std::to_string(i + 1),
                LayerContent::raster(photo_surface({x0, y0, x0 + 3000, y0 + 2000}, i)));
    if (i % 3 == 2) layer.opacity = 0.7f;
    if (i % 4 == 3) layer.blend = corvanthel_color::blend::BlendMode::Multiply;
    layers.push_back(std::move(layer));
  }
  Layer group("Group", LayerContent::group(std::move(layers)));
  out.group = group.id;
  out.doc.layers.push_back(std::move(group));
  return out;
}

const json::Value kBlur = object(R"({"radius":4})");

void convert_and_set_params(benchmark::State& state) {
  const TrimOnReturn trim;
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  // Made here and let go on return: the benchmarks after this one do not hold its 480 MB.
  const GroupDoc g = make_group_doc();
  const auto format = commands::layer_pixel_format(g.doc);
  const json::Value convert = object(fmt::format(R"({{"layer":{}}})", g.group.value));
  const json::Value set_params = object(R"({"params":{"radius":6}})");
  const json::Value blur6 = object(R"({"radius":6})");
  const Rect canvas{0, 0, kCanvasW, kCanvasH};
  // Per round: ours (the conversion and the edit's re-render; the session, the document's copy
  // and the first filter appended outside the timings), then the peer. Our session, its undo
  // steps and the smart object's render go before the peer starts, and the peer's images before
  // the next round, so that neither side's memory adds to the other's.
  std::vector<double> converts, renders, ours, peers, ratios;
  for (auto _ : state) {
    Clock::time_point t0, t1, t2, t3;
    {
      Session s;
      s.add_document(g.doc, std::nullopt);
      t0 = Clock::now();
      fail_if(state, s.dispatch("layer.smartObjects.convertToSmartObject", convert, false));
      t1 = Clock::now();
      fail_if(state, s.dispatch("filter.blur.gaussianBlur", kBlur, false));
      t2 = Clock::now();
      fail_if(state, s.dispatch("layer.smartFilter.setParams", set_params, false));
      t3 = Clock::now();
    }
    const auto t4 = Clock::now();
    const Surface flat = corvanthel_compose::flatten_to_surface(g.doc, format, std::nullopt);
    auto blurred = filters::apply_filter_to_surface("filter.blur.gaussianBlur", blur6, flat, canvas,
                                                    nullptr, canvas);
    const auto t5 = Clock::now();
    if (!blurred) state.SkipWithError("the blur gave nothing");
    benchmark::DoNotOptimize(blurred);
    converts.push_back(ms(t0, t1));
    renders.push_back(ms(t2, t3));
    ours.push_back(ms(t0, t1) + ms(t2, t3));
    peers.push_back(ms(t4, t5));
    ratios.push_back(ours.back() / peers.back());
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["convert_ms"] = median(converts);
  state.counters["rerender_ms"] = median(renders);
  state.counters["ours_ms"] = median(ours);
  state.counters["peer_ms"] = median(peers);
  state.counters["ratio"] = median(ratios);
  std::printf(
      "\nConvert to Smart Object + Set Params re-render %.0f ms (convert %.0f, re-render %.0f) "
      "against flatten_to_surface + one blur %.0f ms: %.2fx (goal at most 1.3x)\n",
      median(ours), median(converts), median(renders), median(peers), median(ratios));
}

// ---- "layerComp.apply" per changed layer ----

// `n` layers of 48 × 48 on a 2000 × 2000 canvas, and two comps between which every layer moves,
// shows or hides and changes opacity.
Session comp_session(int n) {
  Document doc("Comps", 2000, 2000, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < n; ++i) {
    const int x0 = (i * 37) % 1900, y0 = (i * 53) % 1900;
    Surface s(kRgba8);
    s.fill_rect({x0, y0, x0 + 48, y0 + 48}, std::vector<float>{float(i % 7) / 7, 0.5f, 0.25f, 1});
    doc.layers.emplace_back("Layer " + std::to_string(i + 1), LayerContent::raster(std::move(s)));
  }
  Session session;
  session.add_document(std::move(doc), std::nullopt);
  // Each apply moves every layer onto tiles of its own: one past state is all the memory kept.
  session.documents[0].history.set_max_states(1);
  (void)must(session.execute("layerComp.new", object(R"({"name":"A"})")));
  // Every layer moved, hidden and at half opacity for the second comp.
  Document changed = *session.active_doc()->doc;
  for (Layer& layer : changed.layers.mut_all()) {
    smart_cmds::shift_layer(layer, 8, 8);
    layer.visible = false;
    layer.opacity = 0.5f;
  }
  auto swapped = session.edit(RunCtx{}, "Change", [&](Document& d, std::optional<LayerId>&) {
    d = changed;
    return Result<json::Value>(json::Value{});
  });
  if (!swapped) std::abort();
  (void)must(session.execute("layerComp.new", object(R"({"name":"B"})")));
  return session;
}

void apply_comp_per_layer(benchmark::State& state) {
  const TrimOnReturn trim;
  Session small = comp_session(100), large = comp_session(1000);
  const json::Value a = object(R"({"comp":"A"})"), b = object(R"({"comp":"B"})");
  // Each call applies the comp the document is not in: every layer changes.
  const auto flip = [&](Session& s, bool& at_a) {
    fail_if(state, s.dispatch("layerComp.apply", at_a ? b : a, false));
    at_a = !at_a;
  };
  bool small_at_a = false, large_at_a = false;
  const auto result = corvanthel_bench::alternate<10>(
      state, [&] { flip(large, large_at_a); }, [&] { flip(small, small_at_a); });
  // Per changed layer: the 1,000-layer apply over ten times the 100-layer one.
  const double per_layer = result.ratio / 10.0;
  state.counters["per_layer_ratio"] = per_layer;
  std::printf(
      "\nlayerComp.apply: 1,000 layers %.3f ms, 100 layers %.3f ms; per changed layer %.2fx "
      "(goal at most 1.2x)\n",
      result.ours_ms, result.peer_ms, per_layer);
}

// ---- comps to files ----

constexpr int kCompsW = 4000, kCompsH = 3000, kComps = 20;

// A photograph under six 1200 × 900 layers; comp i shows the layers whose bit of i is set, each
// moved by 40 i pixels.
Session comps_doc() {
  Document doc("Comps", kCompsW, kCompsH, ColorMode::Rgb, SampleType::U8);
  doc.layers.emplace_back("Photo",
                          LayerContent::raster(photo_surface({0, 0, kCompsW, kCompsH}, 0)));
  for (int i = 0; i < 6; ++i) {
    const int x0 = 300 + i * 450, y0 = 200 + i * 300;
    doc.layers.emplace_back(
        "Layer " + std::to_string(i + 1),
        LayerContent::raster(photo_surface({x0, y0, x0 + 1200, y0 + 900}, i + 1)));
  }
  Session session;
  session.add_document(std::move(doc), std::nullopt);
  session.documents[0].history.set_max_states(1);
  for (int c = 0; c < kComps; ++c) {
    Document d = *session.active_doc()->doc;
    std::size_t k = 0;
    for (Layer& layer : d.layers.mut_all()) {
      if (k > 0) {
        layer.visible = ((c >> ((k - 1) % 5)) & 1) != 0;
        smart_cmds::shift_layer(layer, 40 * c, 0);
      }
      ++k;
    }
    auto swapped = session.edit(RunCtx{}, "Change", [&](Document& doc2, std::optional<LayerId>&) {
      doc2 = d;
      return Result<json::Value>(json::Value{});
    });
    if (!swapped) std::abort();
    (void)must(session.execute("layerComp.new", object(fmt::format(R"({{"name":"Comp {}"}})", c))));
  }
  return session;
}

void comps_to_files(benchmark::State& state) {
  const TrimOnReturn trim;
  Session s = comps_doc();
  const auto dir = std::filesystem::temp_directory_path() /
                   fmt::format("corvanthel_comps_bench_{}", static_cast<long>(::getpid()));
  std::filesystem::create_directories(dir);
  const json::Value to_files =
      object(fmt::format(R"({{"dir":"{}","format":"jpg"}})", dir.string()));
  std::vector<json::Value> copies;
  for (int i = 0; i < kComps; ++i)
    copies.push_back(object(fmt::format(R"({{"path":"{}/copy_{:04}.jpg"}})", dir.string(), i)));
  const auto result = corvanthel_bench::alternate<1>(
      state, [&] { fail_if(state, s.dispatch("file.export.layerCompsToFiles", to_files, false)); },
      [&] {
        for (const json::Value& copy : copies)
          fail_if(state, s.dispatch("file.saveACopy", copy, false));
      });
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::printf(
      "\nLayer Comps to Files, 20 comps of 4000 x 3000: %.0f ms against 20 file.saveACopy %.0f ms: "
      "%.2fx (goal at most 1.1x)\n",
      result.ours_ms, result.peer_ms, result.ratio);
}

}  // namespace

// Rounds of each pair: the conversion and the files run each side once a round (seconds each),
// the comp apply ten times.
BENCHMARK(convert_and_set_params)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(apply_comp_per_layer)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(comps_to_files)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
