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

#include "corvanthel_engine/session.hpp"
#include "peer_reporter.hpp"
#include "vips_peer.hpp"

namespace {

using namespace corvanthel_engine;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;

const corvanthel_color::PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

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

void fail_if(benchmark::State& state, const Result<Dispatched>& r) {
  if (!r) state.SkipWithError(to_string(r.error()).c_str());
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

struct Full {
  std::vector<std::vector<std::uint8_t>> images;  // RGBA8, straight alpha, rows from the top
  std::shared_ptr<const Document> doc;
};

const Full& full() {
  static const Full made = [] {
    Full f;
    Document d("full", kW, kH, ColorMode::Rgb, SampleType::U8);
    for (int i = 0; i < kLayers; ++i) {
      std::vector<std::uint8_t> px(std::size_t(kW) * kH * 4);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          std::uint8_t* p = &px[(std::size_t(y) * kW + x) * 4];
          p[0] = std::uint8_t(x + i * 37);
          p[1] = std::uint8_t(y + i * 11);
          p[2] = std::uint8_t((x ^ y) + i);
          p[3] = std::uint8_t(48 + ((x / 7 + y / 5 + i * 13) & 127));
        }
      Surface s(kRgba8);
      s.write_interleaved({0, 0, kW, kH}, px);
      d.layers.emplace_back("Layer " + std::to_string(i + 1), LayerContent::raster(std::move(s)));
      f.images.push_back(std::move(px));
    }
    f.doc = std::make_shared<const Document>(std::move(d));
    return f;
  }();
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
  s.add_document(*full().doc, std::nullopt);
  select_every_layer(s);
  for (auto _ : state) {
    fail_if(state, s.dispatch(id, json::Object{}, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    select_every_layer(s);
    state.ResumeTiming();
  }
}

void merge_layers(benchmark::State& state) { full_command(state, "layer.mergeLayers"); }
void stamp_visible(benchmark::State& state) { full_command(state, "layer.stampVisible"); }

void composite_vips(benchmark::State& state) {
  const Full& f = full();
  std::vector<VipsImage*> in;
  for (const auto& px : f.images) {
    VipsImage* image = vips_image_new_from_memory(px.data(), px.size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
    image->Type = VIPS_INTERPRETATION_sRGB;  // four bands of sRGB with alpha, not "multiband"
    in.push_back(image);
  }
  std::vector<int> modes(in.size() - 1, VIPS_BLEND_MODE_OVER);
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_composite(in.data(), &out, static_cast<int>(in.size()), modes.data(), nullptr) != 0) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    // Back to 8 bits per sample, as the merged layer stores them.
    VipsImage* bytes = nullptr;
    vips_cast_uchar(out, &bytes, nullptr);
    g_object_unref(out);
    corvanthel_bench::vips_write_out(bytes);
  }
  for (VipsImage* image : in) g_object_unref(image);
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  using corvanthel_bench::value_of;
  std::printf("\nRatio (our time / libvips composite over of the same 20 images; goal at most 1.5x)\n");
  for (const char* name : {"mergeLayers", "stampVisible"}) {
    const double ours = value_of(v, name), peer = value_of(v, "composite/vips");
    if (ours > 0 && peer > 0) std::printf("  %-20s %.2fx\n", name, ours / peer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("selectRange", select_range)->UseRealTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("translateLinked", translate_linked)->UseRealTime()->Unit(benchmark::kMicrosecond);
  (void)full();  // the 20 layers and the peer's buffers are built once, outside the timings
  corvanthel_bench::add_timed("mergeLayers", merge_layers);
  corvanthel_bench::add_timed("stampVisible", stamp_visible);
  corvanthel_bench::add_timed("composite/vips", composite_vips);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
