// "edit.fill": an opaque colour over a whole 8000 × 8000 RGBA8 canvas against libvips drawing
// the same rectangle into an 8000 × 8000 image, and Multiply at 50 % over a 4000 × 3000 layer
// against libvips's composite2 in Multiply of a colour image at half alpha over the same pixels.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../common/peer_reporter.hpp"
#include "../common/vips_peer.hpp"
#include "session_bench.hpp"

namespace {

using namespace corvanthel_bench::engine;

// One RGBA8 image of this side holds 256 MB.
constexpr std::int32_t kBig = 8000;
constexpr std::int32_t kW = 4000, kH = 3000;

// Grey levels that change along both axes, opaque.
std::vector<std::uint8_t> layer_pixels() {
  // The casts keep the low eight bits, so the levels wrap: at x = 40, y = 0 the red value 280
  // becomes 24.
  std::vector<std::uint8_t> out(std::size_t(kW) * kH * 4);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      std::uint8_t* p = &out[(std::size_t(y) * kW + std::size_t(x)) * 4];
      p[0] = std::uint8_t(x * 7 + y);
      p[1] = std::uint8_t(x + y * 3);
      p[2] = std::uint8_t(x ^ y);
      p[3] = 255;
    }
  return out;
}

// Both multiply benchmarks read this one buffer. It has to live as long as the libvips image made
// from it, since libvips refers to the memory and does not copy it.
const std::vector<std::uint8_t>& pixels() {
  static const std::vector<std::uint8_t> px = layer_pixels();
  return px;
}

// Runs "edit.fill" with `params` on `doc`, undoing between runs outside the timing. One run
// before the timed ones pays what a process's first command pays once (the pool's threads, the
// first calls' symbol binding); its time is the counter first_ms. The peers run once untimed too.
void fill_runs(benchmark::State& state, Document doc, const char* params) {
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  const json::Value p = object(params);
  // The clock covers only the first dispatch; adding the document and parsing the parameters come
  // before it.
  const auto t0 = std::chrono::steady_clock::now();
  fail_if(state, s.dispatch("edit.fill", p, false));
  state.counters["first_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // Each run must start from the original pixels. Without the undo a second Multiply would darken
  // the result of the first, and an opaque fill would meet a layer already filled.
  if (!s.undo()) state.SkipWithError("undo failed");
  for (auto _ : state) {
    fail_if(state, s.dispatch("edit.fill", p, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

// The layer starts with no pixels written and the document has no selection set, so the fill has
// the whole canvas to cover.
void fill_opaque(benchmark::State& state) {
  Document doc("Fill", kBig, kBig, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(corvanthel_doc::Layer("Layer 1", LayerContent::raster(Surface(kRgba8))));
  fill_runs(state, std::move(doc), R"({"contents": "color", "color": "#2040c0"})");
}

// libvips draws straight into `memory`, which is declared before the image and so outlives it.
// Nothing is reset between runs, as an opaque rectangle costs the same over its own colour.
void draw_rect_vips(benchmark::State& state) {
  std::vector<std::uint8_t> memory(std::size_t(kBig) * kBig * 4);
  VipsImage* image =
      vips_image_new_from_memory(memory.data(), memory.size(), kBig, kBig, 4, VIPS_FORMAT_UCHAR);
  // The same colour as #2040c0 in fill_opaque, with full alpha. The "fill" option makes it a solid
  // rectangle and not an outline.
  double ink[] = {0x20, 0x40, 0xc0, 255};
  if (vips_draw_rect(image, ink, 4, 0, 0, kBig, kBig, "fill", TRUE, nullptr) != 0)
    state.SkipWithError(vips_error_buffer());
  for (auto _ : state) {
    if (vips_draw_rect(image, ink, 4, 0, 0, kBig, kBig, "fill", TRUE, nullptr) != 0) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    benchmark::DoNotOptimize(memory.data());
  }
  g_object_unref(image);
}

// The layer covers the canvas exactly, so the command and composite2_vips blend the same 12
// million pixels.
void fill_multiply(benchmark::State& state) {
  Surface layer(kRgba8);
  layer.write_interleaved(corvanthel_geom::Rect{0, 0, kW, kH}, pixels());
  Document doc("Fill", kW, kH, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(corvanthel_doc::Layer("Layer 1", LayerContent::raster(std::move(layer))));
  fill_runs(state, std::move(doc),
            R"({"contents": "color", "color": "#2040c0", "mode": "multiply", "opacity": 50})");
}

void composite2_vips(benchmark::State& state) {
  VipsImage* base = vips_image_new_from_memory(pixels().data(), pixels().size(), kW, kH, 4,
                                               VIPS_FORMAT_UCHAR);
  // Raw memory brings no colour space with it, so both images are marked as sRGB by hand before
  // they are blended.
  base->Type = VIPS_INTERPRETATION_sRGB;
  std::vector<std::uint8_t> colour(std::size_t(kW) * kH * 4);
  for (std::size_t i = 0; i < colour.size(); i += 4) {
    colour[i] = 0x20;
    colour[i + 1] = 0x40;
    colour[i + 2] = 0xc0;
    // Alpha 128 of 255 is about 0.502, the nearest byte level above the 50 % opacity that the
    // command uses.
    colour[i + 3] = 128;
  }
  VipsImage* over =
      vips_image_new_from_memory(colour.data(), colour.size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
  over->Type = VIPS_INTERPRETATION_sRGB;
  // libvips builds a lazy pipeline, so the blend is computed when the result is written out and
  // not in the composite call. The cast brings the result back to 8 bits, the depth of our layer.
  const auto once = [&] {
    VipsImage* out = nullptr;
    VipsImage* cast = nullptr;
    if (vips_composite2(base, over, &out, VIPS_BLEND_MODE_MULTIPLY, nullptr) != 0 ||
        vips_cast_uchar(out, &cast, nullptr) != 0) {
      state.SkipWithError(vips_error_buffer());
      return false;
    }
    // This reference can go before the write, because the cast image holds its own to its input.
    g_object_unref(out);
    corvanthel_bench::vips_write_out(cast);
    return true;
  };
  if (!once()) return;
  for (auto _ : state)
    if (!once()) break;
  g_object_unref(over);
  g_object_unref(base);
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios\n");
  // The keys must equal the names registered in main. A goal of 1/20x means that our fill should
  // take at most a twentieth of the peer's time.
  corvanthel_bench::print_ratio(v, "edit.fill/opaque", "draw_rect/vips",
                                "opaque edit.fill / libvips draw_rect", "at most 1/20x");
  corvanthel_bench::print_ratio(v, "edit.fill/multiply", "composite2/vips",
                                "Multiply 50 % edit.fill / libvips composite2", "at most 1/1.5x");
}

}  // namespace

int main(int argc, char** argv) {
  // libvips has to be started before any peer runs, and it is shut down only after the last
  // benchmark.
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  // Each benchmark gets five timed iterations after its untimed first run. Wall-clock time is used
  // because work done on other threads would be missing from the calling thread's CPU time.
  for (const auto& [name, f] : {std::pair{"edit.fill/opaque", &fill_opaque},
                                std::pair{"draw_rect/vips", &draw_rect_vips},
                                std::pair{"edit.fill/multiply", &fill_multiply},
                                std::pair{"composite2/vips", &composite2_vips}})
    benchmark::RegisterBenchmark(name, f)->Iterations(5)->UseRealTime()->Unit(
        benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
