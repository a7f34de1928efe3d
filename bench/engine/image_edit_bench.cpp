// Whole-document Image and Edit commands through the session, in one run, on a 6000 × 4000 RGB
// document of 20 half-transparent layers inset from the canvas edges:
// - "image.trim" beside libvips `find_trim` (transparent flattened to black) and `crop` of the
//   flattened image;
// - "image.mode.bits16" on the first 10 of those layers beside libvips `cast` of the same 10 to
//   16 bits;
// - "edit.copyMerged" beside libvips `composite` (over) of the 20 layers;
// - "image.canvasSize" by 10 % and "image.duplicate", with the tiles each adds as counters.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corvanthel_compose/compose.hpp"
#include "full_layers.hpp"
#include "peer_reporter.hpp"

namespace {

using namespace corvanthel_bench::engine;

constexpr int kW = 6000, kH = 4000, kLayers = 20;
// Every layer leaves a transparent border, so that Trim has something to cut.
constexpr int kBorderX = 300, kBorderY = 200;

PatternedLayers& layers() {
  static PatternedLayers made({kW, kH, kLayers, kBorderX, kBorderY, 1});
  return made;
}

// The first half of those layers, for 16 bits and its peer: the converted document is twice the
// size of the one it replaces, which its undo step keeps, so that the whole document's conversion
// would hold 5.2 GB at once.
constexpr int kDepthLayers = kLayers / 2;

PatternedLayers& depth_layers() {
  static PatternedLayers made({kW, kH, kDepthLayers, kBorderX, kBorderY, 1});
  return made;
}

std::vector<std::uint8_t>& flat_store() {
  static std::vector<std::uint8_t> flat;
  return flat;
}

void free_flat() {
  if (flat_store().empty()) return;
  flat_store() = {};
  corvanthel_bench::trim_heap();
}

// Our commands' document; the peer's images; the layers' composite (RGBA8) for the peer's trim,
// flattened from the document, which is then let go. Each is made on first use and frees the others.
// Each benchmark of ours asks for the document before its session is made: what the last one's
// session left in the heap is handed back first, so that it does not add to this one's peak.
const Document& doc() {
  free_flat();
  depth_layers().release();
  corvanthel_bench::trim_heap();
  return layers().doc();
}

const std::vector<std::vector<std::uint8_t>>& images() {
  free_flat();
  depth_layers().release();
  return layers().images();
}

// The same for the half of the layers that 16 bits and its peer convert; the whole set is let go.
const Document& depth_doc() {
  free_flat();
  layers().release();
  return depth_layers().doc();
}

const std::vector<std::vector<std::uint8_t>>& depth_images() {
  free_flat();
  layers().release();
  return depth_layers().images();
}

const std::vector<std::uint8_t>& composite() {
  if (flat_store().empty()) {
    flat_store() = corvanthel_compose::flatten(layers().doc()).to_rgba8();
    layers().release();
  }
  return flat_store();
}

// Runs `id` on the document, taking it back between runs outside the timing.
void command(benchmark::State& state, const char* id, const json::Value& params,
             const Document& document) {
  Session s;
  s.add_document(document, std::nullopt);
  for (auto _ : state) {
    fail_if(state, s.dispatch(id, params, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    // The step undone is let go here, not by the next run's command.
    s.active_doc()->history.drop_future();
    state.ResumeTiming();
  }
}

void trim(benchmark::State& state) { command(state, "image.trim", json::Object{}, doc()); }
void bits16(benchmark::State& state) {
  command(state, "image.mode.bits16", json::Object{}, depth_doc());
}

void copy_merged(benchmark::State& state) {
  Session s;
  s.add_document(doc(), std::nullopt);
  for (auto _ : state) fail_if(state, s.dispatch("edit.copyMerged", json::Object{}, false));
}

VipsImage* rgba_image(const std::vector<std::uint8_t>& px) {
  return corvanthel_bench::engine::rgba_image(px, kW, kH);
}

void trim_vips(benchmark::State& state) {
  VipsImage* flat = rgba_image(composite());
  for (auto _ : state) {
    int left = 0, top = 0, width = 0, height = 0;
    VipsArrayDouble* background = vips_array_double_newv(3, 0.0, 0.0, 0.0);
    const int failed = vips_find_trim(flat, &left, &top, &width, &height, "background", background, "threshold", 0.0,
                                      nullptr);
    vips_area_unref(VIPS_AREA(background));
    VipsImage* out = nullptr;
    if (failed || vips_crop(flat, &out, left, top, width, height, nullptr) != 0) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    corvanthel_bench::vips_write_out(out);
  }
  g_object_unref(flat);
}

void cast_vips(benchmark::State& state) {
  std::vector<VipsImage*> in;
  for (const auto& px : depth_images()) in.push_back(rgba_image(px));
  for (auto _ : state)
    for (VipsImage* image : in) {
      VipsImage* out = nullptr;
      if (vips_cast_ushort(image, &out, nullptr) != 0) {
        state.SkipWithError(vips_error_buffer());
        break;
      }
      corvanthel_bench::vips_write_out(out);
    }
  for (VipsImage* image : in) g_object_unref(image);
}

void composite_vips(benchmark::State& state) {
  corvanthel_bench::engine::composite_over_vips(state, images(), kW, kH);
}

// Tiles of every layer, and of those the ones that no layer of `before` holds.
std::pair<std::size_t, std::size_t> tiles(const Document& after, const Document& before) {
  std::set<const void*> old;
  for (const Layer& l : before.layers)
    for (const auto& [c, t] : l.content.as_raster()->tiles()) old.insert(t.get());
  std::size_t all = 0, fresh = 0;
  for (const Layer& l : after.layers)
    for (const auto& [c, t] : l.content.as_raster()->tiles()) {
      ++all;
      fresh += old.contains(t.get()) ? 0 : 1;
    }
  return {all, fresh};
}

void canvas_size(benchmark::State& state) {
  Session s;
  s.add_document(doc(), std::nullopt);
  const auto params = json::Object{{"width", kW * 11 / 10}, {"height", kH * 11 / 10}};
  for (auto _ : state) {
    fail_if(state, s.dispatch("image.canvasSize", params, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    // The step undone is let go here, not by the next run's command.
    s.active_doc()->history.drop_future();
    state.ResumeTiming();
  }
  fail_if(state, s.dispatch("image.canvasSize", params, false));
  const auto [before, unused] = tiles(doc(), doc());
  const auto [after, fresh] = tiles(*s.active_doc()->doc, doc());
  state.counters["tiles_before"] = double(before);
  state.counters["tiles_after"] = double(after);
  state.counters["tiles_written"] = double(fresh);
}

void duplicate(benchmark::State& state) {
  Session s;
  s.add_document(doc(), std::nullopt);
  for (auto _ : state) {
    fail_if(state, s.dispatch("image.duplicate", json::Object{}, false));
    state.PauseTiming();
    s.close(1);
    s.active = 0;
    state.ResumeTiming();
  }
  fail_if(state, s.dispatch("image.duplicate", json::Object{}, false));
  state.counters["pixel_tiles_added"] = double(tiles(*s.documents[1].doc, doc()).second);
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios (our time / libvips; goal at most 1.5x)\n");
  corvanthel_bench::print_ratio(v, "image.trim", "findTrimCrop/vips", "image.trim / find_trim + crop", "1.5x");
  corvanthel_bench::print_ratio(v, "image.mode.bits16", "cast/vips", "image.mode.bits16 / cast of every layer", "1.5x");
  corvanthel_bench::print_ratio(v, "edit.copyMerged", "composite/vips", "edit.copyMerged / composite", "1.5x");
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::add_timed("image.trim", trim);
  corvanthel_bench::add_timed("findTrimCrop/vips", trim_vips);
  corvanthel_bench::add_timed("image.mode.bits16", bits16);
  corvanthel_bench::add_timed("cast/vips", cast_vips);
  corvanthel_bench::add_timed("edit.copyMerged", copy_merged);
  corvanthel_bench::add_timed("composite/vips", composite_vips);
  corvanthel_bench::add_timed("image.canvasSize", canvas_size);
  corvanthel_bench::add_timed("image.duplicate", duplicate);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
