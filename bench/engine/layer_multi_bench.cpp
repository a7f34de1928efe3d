// Commands on many layers through the session, in one run:
// - on a 4000 × 4000 document of 1,000 small layers in 50 groups, "layer.select" with "range"
//   across every row and "layer.translate" of one layer linked to 199 others, in commands per
//   second, with the tiles the translation's undo step holds beside the tiles of the moved layers;
// - on a 6000 × 4000 document of 20 full, half-transparent layers, "layer.mergeLayers" and
//   "layer.stampVisible" beside libvips `composite` (over) of the same 20 images.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "full_layers.hpp"
#include "peer_reporter.hpp"

namespace {

using namespace corvanthel_bench::engine;

// ---- 1,000 layers in 50 groups ----

constexpr int kGroups = 50, kPerGroup = 20, kLinked = 200;

Document many_layers() {
  Document d("many", 4000, 4000, ColorMode::Rgb, SampleType::U8);
  for (int g = 0; g < kGroups; ++g) {
    corvanthel_doc::LayerList children;
    for (int i = 0; i < kPerGroup; ++i) {
      const int n = g * kPerGroup + i;
      Surface s(kRgba8);
      const std::int32_t x = (n % 32) * 120 + 10, y = (n / 32) * 120 + 10;
      s.fill_rect({x, y, x + 100, y + 100}, std::vector<float>{0.2f, 0.4f, float(n % 7) / 7.0f, 1.0f});
      Layer layer("Layer " + std::to_string(n + 1), LayerContent::raster(std::move(s)));
      if (n % (kGroups * kPerGroup / kLinked) == 0) layer.link_group = 1;
      children.push_back(std::move(layer));
    }
    Layer group("Group " + std::to_string(g + 1), LayerContent::group(std::move(children)));
    group.blend = corvanthel_color::blend::BlendMode::PassThrough;
    d.layers.push_back(std::move(group));
  }
  return d;
}

void select_range(benchmark::State& state) {
  Session s;
  s.add_document(many_layers(), std::nullopt);
  const auto walk = s.active_doc()->doc->walk();
  const LayerId first = walk.front().layer->id, last = walk.back().layer->id;
  fail_if(state, s.dispatch("layer.select", json::Object{{"layer", first.value}}, false));
  for (auto _ : state) {
    // From the anchor on the first row to the last: every click spans all 1,050 rows.
    fail_if(state, s.dispatch("layer.select", json::Object{{"layer", last.value}, {"mode", "range"}}, false));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["selected"] = static_cast<double>(s.active_doc()->selected_layer_ids().size());
}

// Tiles of 256 × 256 RGBA8 pixels.
double tiles_of(std::uint64_t bytes) { return static_cast<double>(bytes) / (65536.0 * 4.0); }

void translate_linked(benchmark::State& state) {
  Session s;
  s.add_document(many_layers(), std::nullopt);
  const LayerId linked = s.active_doc()->doc->layers[0].children()->at(0).id;
  fail_if(state, s.dispatch("layer.select", json::Object{{"layer", linked.value}}, false));
  // The undo step of one move: the tiles only the history holds.
  fail_if(state, s.dispatch("layer.translate", json::Object{{"dx", 1}}, false));
  std::uint64_t moved_bytes = 0;
  for (const auto& e : s.active_doc()->doc->walk())
    if (e.layer->link_group)
      if (const Surface* px = e.layer->content.as_raster()) moved_bytes += px->tiles().size() * 65536u * 4u;
  state.counters["undo_tiles"] = tiles_of(s.active_doc()->history.unique_bytes(*s.active_doc()->doc));
  state.counters["moved_layer_tiles"] = tiles_of(moved_bytes);
  int dx = 1;
  for (auto _ : state) {
    dx = -dx;
    fail_if(state, s.dispatch("layer.translate", json::Object{{"dx", dx}}, false));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// ---- 20 full layers ----

constexpr int kW = 6000, kH = 4000, kLayers = 20;

// Made on first use, as a document for our commands or as images for the peer's, one at a time.
PatternedLayers& full() {
  static PatternedLayers made({kW, kH, kLayers, 0, 0, 0});
  return made;
}

void select_every_layer(Session& s) {
  DocState& d = *s.active_doc();
  std::vector<LayerId> ids;
  for (const Layer& l : d.doc->layers) ids.push_back(l.id);
  d.set_layer_selection(ids.back(), ids);
}

void full_command(benchmark::State& state, const char* id) {
  Session s;
  s.add_document(full().doc(), std::nullopt);
  select_every_layer(s);
  for (auto _ : state) {
    fail_if(state, s.dispatch(id, json::Object{}, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    // The step undone is let go here, not by the next run's command.
    s.active_doc()->history.drop_future();
    select_every_layer(s);
    state.ResumeTiming();
  }
}

void merge_layers(benchmark::State& state) { full_command(state, "layer.mergeLayers"); }
void stamp_visible(benchmark::State& state) { full_command(state, "layer.stampVisible"); }

void composite_vips(benchmark::State& state) {
  corvanthel_bench::engine::composite_over_vips(state, full().images(), kW, kH);
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  using corvanthel_bench::value_of;
  std::printf("\nRatio (our time / libvips composite over of the same 20 images; goal at most 1.5x)\n");
  for (const char* name : {"mergeLayers", "stampVisible"}) {
    const double ours = value_of(v, name), peer = value_of(v, "composite/vips");
    if (ours > 0 && peer > 0)
      std::printf("  %-20s %.2fx %s\n", name, ours / peer,
                  corvanthel_bench::pair_figures(name, "composite/vips").c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("selectRange", select_range)->UseRealTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("translateLinked", translate_linked)->UseRealTime()->Unit(benchmark::kMicrosecond);
  corvanthel_bench::add_timed("mergeLayers", merge_layers);
  corvanthel_bench::add_timed("stampVisible", stamp_visible);
  corvanthel_bench::add_timed("composite/vips", composite_vips);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
