// The adjustment and plug-in commands on large layers: "image.adjustments.levels" and "curves" on
// a 6000 × 4000 16-bit RGB layer against libvips `maplut` of a table of the same size over the
// same samples; "image.adjustments.shadowsHighlights" against the tone function it calls, on the
// same pixels; and "plugin.run" of a plug-in that returns its input at once, per megapixel (what
// the bands, the copies into and out of the sandbox and the blend cost).
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../common/output_hash.hpp"
#include "../common/peer_reporter.hpp"
#include "../common/vips_peer.hpp"
#include "corvanthel_algo/tone.hpp"
#include "session_bench.hpp"

namespace {

using namespace corvanthel_bench::engine;

constexpr std::int32_t kW = 6000, kH = 4000;
constexpr std::int32_t kToneW = 2000, kToneH = 1500;
const corvanthel_color::PixelFormat kRgba16{ColorMode::Rgb, SampleType::U16, true};

// RGBA samples that change along both axes, opaque.
std::vector<std::uint16_t> samples16() {
  std::vector<std::uint16_t> out(std::size_t(kW) * kH * 4);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      std::uint16_t* p = &out[(std::size_t(y) * kW + std::size_t(x)) * 4];
      p[0] = std::uint16_t(x * 11 + y * 3);
      p[1] = std::uint16_t(x * 5 + y * 13);
      p[2] = std::uint16_t((x ^ y) * 7);
      p[3] = 65535;
    }
  return out;
}

const std::vector<std::uint16_t>& pixels16() {
  static const std::vector<std::uint16_t> px = samples16();
  return px;
}

// A session holding one document of `w` × `h` whose one layer holds `layer`.
Session holding(const char* name, std::int32_t w, std::int32_t h, SampleType depth, Surface layer) {
  Document doc(name, std::uint32_t(w), std::uint32_t(h), ColorMode::Rgb, depth);
  doc.layers.push_back(corvanthel_doc::Layer("Layer 1", LayerContent::raster(std::move(layer))));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

Session holding16(const char* name) {
  Surface layer(kRgba16);
  const auto& px = pixels16();
  layer.write_interleaved(corvanthel_geom::Rect{0, 0, kW, kH},
                          {reinterpret_cast<const std::uint8_t*>(px.data()), px.size() * 2});
  return holding(name, kW, kH, SampleType::U16, std::move(layer));
}

// Runs `id` with `params` on the session, undoing between runs outside the timing.
void command_runs(benchmark::State& state, Session& s, const char* id, const char* params,
                  std::int64_t pixels) {
  const json::Value p = object(params);
  for (auto _ : state) {
    fail_if(state, s.dispatch(id, p, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}

constexpr const char* kLevels = R"({"inBlack": 20, "inWhite": 230, "gamma": 1.3})";
constexpr const char* kCurves = R"({"points": [[0, 0], [64, 40], [192, 220], [255, 255]]})";

void levels_cmd(benchmark::State& state) {
  Session s = holding16("Levels");
  command_runs(state, s, "image.adjustments.levels", kLevels, std::int64_t(kW) * kH);
}

void curves_cmd(benchmark::State& state) {
  Session s = holding16("Curves");
  command_runs(state, s, "image.adjustments.curves", kCurves, std::int64_t(kW) * kH);
}

// The 16-bit table of the Levels above: input 20..230 of 255 stretched, gamma 1.3.
std::vector<std::uint16_t> levels_table() {
  std::vector<std::uint16_t> t(65536);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double v = std::clamp((double(i) / 65535 - 20.0 / 255) / (210.0 / 255), 0.0, 1.0);
    t[i] = std::uint16_t(std::lround(std::pow(v, 1 / 1.3) * 65535));
  }
  return t;
}

// The 16-bit table of the curve above, joined by straight segments (a table's values do not
// change what `maplut` costs).
std::vector<std::uint16_t> curves_table() {
  const double xs[] = {0, 64, 192, 255}, ys[] = {0, 40, 220, 255};
  std::vector<std::uint16_t> t(65536);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double x = double(i) / 65535 * 255;
    std::size_t k = 0;
    while (k + 2 < std::size(xs) && x > xs[k + 1]) ++k;
    const double y = ys[k] + (ys[k + 1] - ys[k]) * (x - xs[k]) / (xs[k + 1] - xs[k]);
    t[i] = std::uint16_t(std::lround(std::clamp(y / 255, 0.0, 1.0) * 65535));
  }
  return t;
}

void maplut_vips(benchmark::State& state, const std::vector<std::uint16_t>& table) {
  const auto& px = pixels16();
  VipsImage* in = vips_image_new_from_memory(px.data(), px.size() * 2, kW, kH, 4, VIPS_FORMAT_USHORT);
  VipsImage* lut = vips_image_new_from_memory(table.data(), table.size() * 2, int(table.size()), 1, 1,
                                              VIPS_FORMAT_USHORT);
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (vips_maplut(in, &out, lut, nullptr) != 0) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    corvanthel_bench::vips_write_out(out);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kW) * kH);
  g_object_unref(lut);
  g_object_unref(in);
}

void levels_vips(benchmark::State& state) {
  static const auto table = levels_table();
  maplut_vips(state, table);
}

void curves_vips(benchmark::State& state) {
  static const auto table = curves_table();
  maplut_vips(state, table);
}

// The Shadows/Highlights pixels: 8-bit RGBA that changes along both axes.
std::vector<std::uint8_t> tone_pixels() {
  std::vector<std::uint8_t> out(std::size_t(kToneW) * kToneH * 4);
  for (std::int32_t y = 0; y < kToneH; ++y)
    for (std::int32_t x = 0; x < kToneW; ++x) {
      std::uint8_t* p = &out[(std::size_t(y) * kToneW + std::size_t(x)) * 4];
      p[0] = std::uint8_t(x * 7 + y);
      p[1] = std::uint8_t(x + y * 3);
      p[2] = std::uint8_t(x ^ y);
      p[3] = 255;
    }
  return out;
}

// The command's parameters as the tone function's record.
corvanthel_algo::tone::ShadowsHighlightsParams tone_record() {
  corvanthel_algo::tone::ShadowsHighlightsParams record;
  record.shadow_amount = 50;
  record.highlight_amount = 20;
  record.shadow_radius = 30;
  record.highlight_radius = 30;
  return record;
}

// The tone pixels as the command reads them: 8-bit samples over 255.
std::vector<float> tone_source() {
  const auto bytes = tone_pixels();
  std::vector<float> source(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) source[i] = float(bytes[i]) / 255.0f;
  return source;
}

// The tone function over those pixels.
std::vector<float> tone_output() {
  std::vector<float> px = tone_source();
  corvanthel_algo::tone::shadows_highlights(px, std::size_t(kToneW), std::size_t(kToneH),
                                            tone_record());
  return px;
}

constexpr const char* kShadowsHighlights =
    R"({"shadowAmount": 50, "highlightAmount": 20, "shadowRadius": 30, "highlightRadius": 30})";

// Both sides start warm, as the tone function's pixels are made and written before its timing:
// the command runs twice untimed first, making the working storage it keeps between commands and
// results whose tiles' blocks later results reuse (a result's tiles die when the next edit drops
// the redo step that holds them), and the tone function runs once untimed, making the plane the
// allocator then keeps.
void shadows_highlights_cmd(benchmark::State& state) {
  Surface layer(kRgba8);
  layer.write_interleaved(corvanthel_geom::Rect{0, 0, kToneW, kToneH}, tone_pixels());
  Session s = holding("Tone", kToneW, kToneH, SampleType::U8, std::move(layer));
  for (int warm = 0; warm < 2; ++warm) {
    fail_if(state,
            s.dispatch("image.adjustments.shadowsHighlights", object(kShadowsHighlights), false));
    if (!s.undo()) state.SkipWithError("undo failed");
  }
  command_runs(state, s, "image.adjustments.shadowsHighlights", kShadowsHighlights,
               std::int64_t(kToneW) * kToneH);
  // The layer's bytes once more after the timing, beside the tone function's output stored in
  // a layer of the same format: the command keeps its bits while it gets faster.
  fail_if(state,
          s.dispatch("image.adjustments.shadowsHighlights", object(kShadowsHighlights), false));
  const Surface& got = *s.active_doc()->doc->layers[0].content.as_raster();
  const corvanthel_geom::Rect all{0, 0, kToneW, kToneH};
  std::printf(
      "shadowsHighlights/command output hash %016llx\n",
      static_cast<unsigned long long>(corvanthel_bench::output_hash(got.to_interleaved(all))));
  Surface kernel(kRgba8);
  kernel.write_region(all, tone_output());
  std::printf(
      "shadowsHighlights/tone output hash    %016llx\n",
      static_cast<unsigned long long>(corvanthel_bench::output_hash(kernel.to_interleaved(all))));
}

void shadows_highlights_tone(benchmark::State& state) {
  const std::vector<float> source = tone_source();
  const auto record = tone_record();
  std::vector<float> px = source;
  corvanthel_algo::tone::shadows_highlights(px, std::size_t(kToneW), std::size_t(kToneH), record);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(px.data(), source.data(), source.size() * sizeof(float));
    state.ResumeTiming();
    corvanthel_algo::tone::shadows_highlights(px, std::size_t(kToneW), std::size_t(kToneH), record);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kToneW) * kToneH);
}

void plugin_cmd(benchmark::State& state) {
  Surface layer(kRgba8);
  std::vector<std::uint8_t> bytes(std::size_t(kW) * kH * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 13 + i / 4096);
  layer.write_interleaved(corvanthel_geom::Rect{0, 0, kW, kH}, bytes);
  Session s = holding("Plug-in", kW, kH, SampleType::U8, std::move(layer));
  (void)must(s.execute("plugin.install", object(R"({"path": ")" CORVANTHEL_BENCH_ZERO_PLUGIN R"("})")));
  command_runs(state, s, "plugin.run", R"({"id": "zero"})", std::int64_t(kW) * kH);
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  using corvanthel_bench::value_of;
  std::printf("\nRatios (wall time, milliseconds)\n");
  const auto line = [&](const char* ours, const char* peer, const char* what, const char* goal) {
    const double a = value_of(v, ours), b = value_of(v, peer);
    if (a > 0 && b > 0)
      std::printf("%-52s %.2fx the peer's time (goal: %s) %s\n", what, a / b, goal,
                  corvanthel_bench::pair_figures(ours, peer).c_str());
  };
  line("levels/command", "levels/vips_maplut", "image.adjustments.levels / libvips maplut", "under 1x");
  line("curves/command", "curves/vips_maplut", "image.adjustments.curves / libvips maplut", "under 1x");
  line("shadowsHighlights/command", "shadowsHighlights/tone",
       "shadowsHighlights command / tone::shadows_highlights", "at most 1.1x");
  if (const double t = value_of(v, "plugin.run/returns_input"); t > 0)
    std::printf("%-52s %.2f ms per megapixel\n", "plugin.run of a plug-in returning its input",
                t / (double(kW) * kH / 1e6));
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  for (const auto& [name, f] : {std::pair{"levels/command", &levels_cmd},
                                std::pair{"levels/vips_maplut", &levels_vips},
                                std::pair{"curves/command", &curves_cmd},
                                std::pair{"curves/vips_maplut", &curves_vips},
                                std::pair{"shadowsHighlights/command", &shadows_highlights_cmd},
                                std::pair{"shadowsHighlights/tone", &shadows_highlights_tone},
                                std::pair{"plugin.run/returns_input", &plugin_cmd}})
    benchmark::RegisterBenchmark(name, f)
        ->MeasureProcessCPUTime()
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
