// The adjustment preview on the CPU path: from a Levels change in the open dialog to the redrawn
// display texture of a 2500 × 2000 document whose target covers a 1200 × 900 region at 100 %
// (the new preview document and the region's re-render), against libvips's vips_maplut applying
// the same Levels table to an 8-bit RGBA image of the region's size, written to memory. Also one
// Color Range preview change on the 200-pixel proxy of the same document (goal: under 5 ms).
// The GPU proxy needs a display and is left to the GPU canvas benchmarks.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/adjust_preview.hpp"
#include "corvanthel_ui/color_range_ui.hpp"
#include "corvanthel_ui/cpu_canvas.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "peer_reporter.hpp"
#include "vips_peer.hpp"

namespace {

namespace json = corvanthel_base::json;
namespace ap = corvanthel_ui::adjust_preview;
namespace ui = corvanthel_uikit;
using corvanthel_doc::Document;

constexpr std::uint32_t kWidth = 2500, kHeight = 2000;
const corvanthel_geom::Rect kRegion{600, 500, 1800, 1400};

Document document() {
  Document doc = Document::with_background(
      "Bench", kWidth, kHeight, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::size_t(kRegion.area()) * 4);
  for (std::int32_t y = kRegion.y0; y < kRegion.y1; ++y)
    for (std::int32_t x = kRegion.x0; x < kRegion.x1; ++x)
      for (const std::uint8_t v :
           {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x + y), std::uint8_t(255)})
        bytes.push_back(v);
  (void)doc.insert_above(
      std::nullopt, corvanthel_doc::Layer("Photo", corvanthel_doc::LayerContent::raster(
                                                       corvanthel_raster::Surface::from_interleaved(
                                                           format, kRegion, bytes))));
  return doc;
}

struct Setup {
  corvanthel_ui::CorvanthelApp app{corvanthel_engine::Session{}, corvanthel_ui::Services{}};
  std::uint64_t dialog = 0;
  Setup() {
    (void)app.engine.add_document(document(), std::nullopt);
    (void)app.engine.select_layer(app.engine.active_doc()->doc->layers[1].id);
    auto params =
        corvanthel_engine::adjust_params::default_params("levels", corvanthel_doc::ColorMode::Rgb);
    json::Object form = params->as_object();
    form.insert_or_assign("__adjust", "levels");
    form.insert_or_assign("__command", "image.adjustments.levels");
    dialog = app.ui_state.open_dialog(corvanthel_ui::DialogKind::Command, std::move(form));
  }
  json::Object& form() { return app.ui_state.dialogs.back().fields; }
};

void frame(ui::Context& ctx, double& t, const std::function<void(ui::Context&)>& f) {
  ui::RawInput in;
  in.screen_rect = ui::Rect::from_min_size({}, {1600, 1000});
  in.time = t += 1.0 / 60.0;
  benchmark::DoNotOptimize(ctx.run(std::move(in), [&](ui::Context& c) { f(c); }));
}

void BM_LevelsChangeToRedrawnRegion(benchmark::State& state) {
  Setup s;
  ui::Context ctx;
  corvanthel_ui::canvas::CpuCanvas cache;
  double t = 0;
  int step = 0;
  const corvanthel_engine::DocState& doc = *s.app.engine.active_doc();
  const auto draw = [&] {
    ap::AdjustPreview* p = ap::update(s.app, 0);
    const std::uint64_t key = p->result->second;
    const corvanthel_ui::canvas::ShownInstead shown{
        p->result->first, key, [area = p->region](std::uint64_t) { return std::optional(area); }};
    frame(ctx, t, [&](ui::Context& c) {
      (void)cache.ensure_texture(c, doc, std::nullopt, nullptr, 0, nullptr, &shown);
    });
  };
  draw();
  for (auto _ : state) {
    s.form().insert_or_assign("inBlack", double(10 + (++step % 40)));
    draw();
  }
  state.counters["redrawn_px"] = double(cache.counters().last_refresh_px);
  state.counters["composite_ms"] = cache.counters().composite_ms;
  state.counters["upload_ms"] = cache.counters().upload_ms;
}

void BM_VipsMaplutRegion(benchmark::State& state) {
  const int w = int(kRegion.width()), h = int(kRegion.height());
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 7);
  const auto levels = corvanthel_engine::adjust_params::adjustment_of(
      "levels", json::Object{{"inBlack", 30.0}, {"gamma", 1.2}});
  const auto table =
      corvanthel_compose::adjust::tone_luts_depth(*levels, corvanthel_doc::SampleType::U8)[0];
  std::vector<std::uint8_t> lut(256 * 4);
  for (std::size_t i = 0; i < 256; ++i) {
    const float v = corvanthel_compose::adjust::lerp_table(table, float(i) / 255.0f);
    for (std::size_t b = 0; b < 4; ++b)
      lut[4 * i + b] = b < 3 ? std::uint8_t(std::min(255.0f, v * 255.0f + 0.5f)) : std::uint8_t(i);
  }
  vips_concurrency_set(1);
  for (auto _ : state) {
    VipsImage* in =
        vips_image_new_from_memory(pixels.data(), pixels.size(), w, h, 4, VIPS_FORMAT_UCHAR);
    VipsImage* l = vips_image_new_from_memory(lut.data(), lut.size(), 256, 1, 4, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    if (vips_maplut(in, &out, l, nullptr) != 0)
      state.SkipWithError("vips_maplut failed");
    else
      corvanthel_bench::vips_write_out(out);
    g_object_unref(l);
    g_object_unref(in);
  }
}

void BM_ColorRangePreviewChange(benchmark::State& state) {
  Setup s;
  namespace cr = corvanthel_ui::color_range_ui;
  cr::Preview preview;
  preview.scale = cr::preview_scale(kWidth, kHeight);
  preview.proxy = std::make_shared<const Document>(
      corvanthel_compose::proxy::proxy_document(*s.app.engine.active_doc()->doc, preview.scale));
  int step = 0;
  for (auto _ : state) {
    const json::Object params{{"select", "sampledColors"},
                              {"invert", false},
                              {"fuzziness", double(20 + (++step % 40))},
                              {"points", json::Array{json::Array{1000.0, 800.0}}}};
    benchmark::DoNotOptimize(cr::mask_of(s.app, preview, params));
  }
}

BENCHMARK(BM_LevelsChangeToRedrawnRegion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsMaplutRegion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorRangePreviewChange)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, [](const auto& v) {
    const double ours = corvanthel_bench::value_of(v, "BM_LevelsChangeToRedrawnRegion"),
                 peer = corvanthel_bench::value_of(v, "BM_VipsMaplutRegion"),
                 range = corvanthel_bench::value_of(v, "BM_ColorRangePreviewChange");
    if (ours > 0 && peer > 0)
      std::printf(
          "Levels change to redrawn region: ours %.3f ms, libvips maplut %.3f ms, ratio %.2f"
          " (frame budget 16.7 ms)\n",
          ours, peer, ours / peer);
    if (range > 0) std::printf("Color Range preview change: %.3f ms (goal under 5 ms)\n", range);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
