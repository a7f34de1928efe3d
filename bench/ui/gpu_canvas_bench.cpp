// The GPU canvas: texel conversion, the coarse selection outline of a 10,000 × 10,000 selection
// at zoom 0.05 and 1, and (under scripts/gpu-test) the first upload of an 8192 × 8192 document in
// bands and a one-tile update with its mips.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_ui/outline.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit_sdl/window.hpp"

namespace {

namespace gc = corvanthel_ui::gpu_canvas;
namespace gfx = corvanthel_gfx;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

void BM_Texels(benchmark::State& state) {
  const auto format = state.range(0) ? gfx::TextureFormat::Rgba16Float : gfx::TextureFormat::Rgba8Unorm;
  std::vector<std::array<float, 4>> px(4096 * 4096);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const float v = float(i % 1000) / 999.0f;
    px[i] = {v, 1.0f - v, 0.5f, 0.75f};
  }
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    gc::convert_texels(format, px, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(px.size()));
  state.SetLabel(std::string(gfx::name(format)));
}
BENCHMARK(BM_Texels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// An elliptical selection filling a 10,000 × 10,000 document.
const Surface& ellipse() {
  static const Surface s = [] {
    Surface m(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    const float one[1] = {1.0f};
    for (std::int32_t y = 0; y < 10000; ++y) {
      const double dy = (y + 0.5 - 5000.0) / 4900.0;
      if (std::abs(dy) >= 1.0) continue;
      const auto half = std::int32_t(4900.0 * std::sqrt(1.0 - dy * dy));
      m.fill_rect({5000 - half, y, 5000 + half, y + 1}, one);
    }
    return m;
  }();
  return s;
}

void BM_OutlineScaled(benchmark::State& state) {
  const float zoom = float(state.range(0)) / 100.0f;
  const std::int32_t k = corvanthel_ui::outline::scale_for(zoom);
  const Surface& m = ellipse();
  // What the canvas traces: the visible part of a 1600 × 1000-point canvas at the centre.
  const double half_w = 800.0 / zoom, half_h = 500.0 / zoom;
  const Rect region = corvanthel_ui::outline::region_for(5000 - half_w, 5000 - half_h,
                                                         5000 + half_w, 5000 + half_h, k)
                          .intersect({0, 0, 10000, 10000});
  std::size_t segments = 0;
  for (auto _ : state) {
    segments = corvanthel_ui::outline::outline_scaled(m, region, k).size();
    benchmark::DoNotOptimize(segments);
  }
  state.counters["k"] = k;
  state.counters["segments"] = double(segments);
}
BENCHMARK(BM_OutlineScaled)->Arg(5)->Arg(100)->Unit(benchmark::kMillisecond);

struct Gpu {
  std::shared_ptr<corvanthel_uikit_sdl::Window> window;
  gfx::Device device;
  corvanthel_uikit::CallbackResources store;
  std::optional<gc::GpuCanvas> canvas;
};

Gpu& gpu() {
  static Gpu g;
  static bool opened = false;
  if (!opened) {
    opened = true;
    auto w = corvanthel_uikit_sdl::Window::open(
        {.title = "gpu canvas bench", .width = 64, .height = 64, .hidden = true});
    if (w) {
      g.window = *w;
      if (auto d = corvanthel_uikit_sdl::request_device(g.window, "gpu canvas bench")) {
        g.device = *d;
        gc::RenderState rs;
        rs.device = g.device;
        rs.queue = g.device.queue();
        rs.resources = &g.store;
        rs.f16_usable = true;
        g.canvas = gc::GpuCanvas::with_tile(rs, std::nullopt);
      }
    }
  }
  return g;
}

const corvanthel_doc::Document& big_doc() {
  static const corvanthel_doc::Document d = [] {
    corvanthel_doc::Document doc("bench", 8192, 8192, ColorMode::Rgb, SampleType::U8);
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    const float a[4] = {0.2f, 0.4f, 0.8f, 1.0f}, b[4] = {0.9f, 0.5f, 0.1f, 0.6f};
    s.fill_rect({0, 0, 8192, 8192}, a);
    s.fill_rect({1000, 1000, 7000, 7000}, b);
    doc.layers.push_back(corvanthel_doc::Layer(
        "L", corvanthel_doc::LayerContent::raster(std::move(s))));
    return doc;
  }();
  return d;
}

void BM_FirstUpload8192(benchmark::State& state) {
  Gpu& g = gpu();
  if (!g.canvas) {
    state.SkipWithError("no GPU device (run under scripts/gpu-test)");
    return;
  }
  const auto& d = big_doc();
  for (auto _ : state) {
    g.canvas->retain({});
    g.canvas->upload_composite(d.id.value, d, nullptr);
    g.device.poll(true);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 8192ll * 8192ll * 4ll);
}
BENCHMARK(BM_FirstUpload8192)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OneTileUpdateWithMips(benchmark::State& state) {
  Gpu& g = gpu();
  if (!g.canvas) {
    state.SkipWithError("no GPU device (run under scripts/gpu-test)");
    return;
  }
  const auto& d = big_doc();
  if (!g.canvas->has(d.id.value, {8192, 8192})) {
    g.canvas->upload_composite(d.id.value, d, nullptr);
  }
  const std::vector<std::uint8_t> bytes(256 * 256 * 4, 180);
  for (auto _ : state) {
    (void)g.canvas->upload_rect(d.id.value, {4096, 4096}, {256, 256}, bytes);
    g.device.poll(true);
  }
}
BENCHMARK(BM_OneTileUpdateWithMips)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
