// Whole-document Image and Edit commands through the session, in one run, on a 6000 × 4000 RGB
// document of 20 half-transparent layers inset from the canvas edges:
// - "image.trim" beside libvips `find_trim` (transparent flattened to black) and `crop` of the
//   flattened image;
// - "image.mode.bits16" beside libvips `cast` of every layer to 16 bits;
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

constexpr int kW = 6000, kH = 4000, kLayers = 20;
// Every layer leaves a transparent border, so that Trim has something to cut.
constexpr int kX0 = 300, kY0 = 200, kX1 = 5700, kY1 = 3800;

struct Full {
  std::vector<std::vector<std::uint8_t>> images;  // RGBA8 of the whole canvas, straight alpha
  std::vector<std::uint8_t> flat;                 // their composite, RGBA8
  std::shared_ptr<const Document> doc;
};

const Full& full() {
  static const Full made = [] {
    Full f;
    Document d("full", kW, kH, ColorMode::Rgb, SampleType::U8);
    for (int i = 0; i < kLayers; ++i) {
      std::vector<std::uint8_t> px(std::size_t(kW) * kH * 4, 0);
      for (int y = kY0 + i; y < kY1 - i; ++y)
        for (int x = kX0 + i; x < kX1 - i; ++x) {
          std::uint8_t* p = &px[(std::size_t(y) * kW + x) * 4];
          p[0] = std::uint8_t(x + i * 37);
          p[1] = std::uint8_t(y + i * 11);
          p[2] = std::uint8_t((x ^ y) + i);
          p[3] = std::uint8_t(48 + ((x / 7 + y / 5 + i * 13) & 127));
        }
      Surface s(kRgba8);
      s.write_interleaved({0, 0, kW, kH}, px);
      s.prune();
      d.layers.emplace_back("Layer " + std::to_string(i + 1), LayerContent::raster(std::move(s)));
      f.images.push_back(std::move(px));
    }
    f.flat = corvanthel_compose::flatten(d).to_rgba8();
    f.doc = std::make_shared<const Document>(std::move(d));
    return f;
  }();
  return made;
}

void fail_if(benchmark::State& state, const Result<Dispatched>& r) {
  if (!r) state.SkipWithError(to_string(r.error()).c_str());
}

// Runs `id` on the document, taking it back between runs outside the timing.
void command(benchmark::State& state, const char* id, const json::Value& params) {
  Session s;
  s.add_document(*full().doc, std::nullopt);
  for (auto _ : state) {
    fail_if(state, s.dispatch(id, params, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

void trim(benchmark::State& state) { command(state, "image.trim", json::Object{}); }
void bits16(benchmark::State& state) { command(state, "image.mode.bits16", json::Object{}); }

void copy_merged(benchmark::State& state) {
  Session s;
  s.add_document(*full().doc, std::nullopt);
  for (auto _ : state) fail_if(state, s.dispatch("edit.copyMerged", json::Object{}, false));
}

VipsImage* rgba_image(const std::vector<std::uint8_t>& px) {
  VipsImage* image = vips_image_new_from_memory(px.data(), px.size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
  image->Type = VIPS_INTERPRETATION_sRGB;
  return image;
}

void trim_vips(benchmark::State& state) {
  VipsImage* flat = rgba_image(full().flat);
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
  for (const auto& px : full().images) in.push_back(rgba_image(px));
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
  std::vector<VipsImage*> in;
  for (const auto& px : full().images) in.push_back(rgba_image(px));
  std::vector<int> modes(in.size() - 1, VIPS_BLEND_MODE_OVER);
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_composite(in.data(), &out, static_cast<int>(in.size()), modes.data(), nullptr) != 0) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    VipsImage* bytes = nullptr;
    vips_cast_uchar(out, &bytes, nullptr);
    g_object_unref(out);
    corvanthel_bench::vips_write_out(bytes);
  }
  for (VipsImage* image : in) g_object_unref(image);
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
  s.add_document(*full().doc, std::nullopt);
  const auto params = json::Object{{"width", kW * 11 / 10}, {"height", kH * 11 / 10}};
  for (auto _ : state) {
    fail_if(state, s.dispatch("image.canvasSize", params, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
  fail_if(state, s.dispatch("image.canvasSize", params, false));
  const auto [before, unused] = tiles(*full().doc, *full().doc);
  const auto [after, fresh] = tiles(*s.active_doc()->doc, *full().doc);
  state.counters["tiles_before"] = double(before);
  state.counters["tiles_after"] = double(after);
  state.counters["tiles_written"] = double(fresh);
}

void duplicate(benchmark::State& state) {
  Session s;
  s.add_document(*full().doc, std::nullopt);
  for (auto _ : state) {
    fail_if(state, s.dispatch("image.duplicate", json::Object{}, false));
    state.PauseTiming();
    s.close(1);
    s.active = 0;
    state.ResumeTiming();
  }
  fail_if(state, s.dispatch("image.duplicate", json::Object{}, false));
  state.counters["pixel_tiles_added"] = double(tiles(*s.documents[1].doc, *full().doc).second);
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
  (void)full();  // the layers, the composite and the peer's buffers are built outside the timings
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
