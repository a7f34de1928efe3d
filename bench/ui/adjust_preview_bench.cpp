// The adjustment preview on the CPU path: from a Levels change in the open dialog to the redrawn
// display texture of a 2500 × 2000 document whose target covers a 1200 × 900 region at 100 %
// (the new preview document and the region's re-render), against libvips's vips_maplut applying
// the same Levels table to an 8-bit RGBA image of the region's size, written to memory. Also one
// Color Range preview change on the 200-pixel proxy of the same document (goal: under 5 ms).
// Under scripts/gpu-test, the same change on a 6000 × 4000 photograph at fit to window through the
// GPU proxy: one window frame of the application (1600 × 1000 points) from the changed form to the
// rendered target, waited for, drawn over the last frame as the window draws it (again only where
// the canvas is, while the interface stays as it was) and drawn whole; against a frame without a
// change and against vips_maplut on an image of the proxy region's size; and a still frame's
// interface meshes and its canvas, each drawn alone. And a command dialog's live preview
// (Gaussian Blur) from ticking Preview to the first frame whose canvas texture shows a changed
// pixel, on a 4000 × 3000 document (previewed on a reduced copy) against a 768 × 576 one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <vips/vips.h>

#include <cstdio>
#include <memory>
#include <variant>
#include <vector>

#include "canvas_window/canvas_view.hpp"
#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/adjust_preview.hpp"
#include "corvanthel_ui/color_range_ui.hpp"
#include "corvanthel_ui/cpu_canvas.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit_sdl/renderer.hpp"
#include "corvanthel_uikit_sdl/window.hpp"
#include "peer_reporter.hpp"
#include "vips_peer.hpp"

namespace {

namespace json = corvanthel_base::json;
namespace ap = corvanthel_ui::adjust_preview;
namespace ui = corvanthel_uikit;
using corvanthel_doc::Document;

constexpr std::uint32_t kWidth = 2500, kHeight = 2000;
const corvanthel_geom::Rect kRegion{600, 500, 1800, 1400};

// A white document of `width` × `height` with a "Photo" layer of a colour ramp over `area`, and
// with `under` half-transparent layers of other ramps under it (the photo then a little
// transparent too, so that they show).
Document document(std::uint32_t width, std::uint32_t height, const corvanthel_geom::Rect& area,
                  int under = 0) {
  Document doc = Document::with_background(
      "Bench", width, height, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::size_t(area.area()) * 4);
  // Layer `k` (0: the photo) of ramps turned by `k`.
  const auto add = [&](const char* name, int k) {
    const std::uint8_t alpha = k > 0 ? 128 : under > 0 ? 200 : 255;
    bytes.clear();
    for (std::int32_t y = area.y0; y < area.y1; ++y)
      for (std::int32_t x = area.x0; x < area.x1; ++x) {
        const std::uint8_t v[4] = {std::uint8_t(x + k * y), std::uint8_t(y + k * x),
                                   std::uint8_t(x + y), alpha};
        bytes.insert(bytes.end(), v, v + 4);
      }
    (void)doc.insert_above(
        std::nullopt, corvanthel_doc::Layer(name, corvanthel_doc::LayerContent::raster(
                                                      corvanthel_raster::Surface::from_interleaved(
                                                          format, area, bytes))));
  };
  for (int i = 0; i < under; ++i) add("Under", i + 1);
  add("Photo", 0);
  return doc;
}

struct Setup {
  corvanthel_ui::CorvanthelApp app{corvanthel_engine::Session{}, corvanthel_ui::Services{}};
  std::uint64_t dialog = 0;
  explicit Setup(Document doc = document(kWidth, kHeight, kRegion)) {
    (void)app.engine.add_document(std::move(doc), std::nullopt);
    (void)app.engine.select_layer(app.engine.active_doc()->doc->layers.back().id);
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

namespace gfx = corvanthel_gfx;

struct Gpu {
  std::shared_ptr<corvanthel_uikit_sdl::Window> window;
  gfx::Device device;
};

// The device of a hidden window, opened once; no device without a display.
Gpu& gpu() {
  static Gpu g = [] {
    Gpu out;
    auto w = corvanthel_uikit_sdl::Window::open(
        {.title = "adjust preview bench", .width = 64, .height = 64, .hidden = true});
    if (!w) return out;
    out.window = *w;
    if (auto d = corvanthel_uikit_sdl::request_device(out.window, "adjust preview bench"))
      out.device = *d;
    return out;
  }();
  return g;
}

constexpr std::uint32_t kProxyWidth = 6000, kProxyHeight = 4000;
constexpr float kWindowW = 1600.0f, kWindowH = 1000.0f;
// The redrawn proxy region of the last GPU run, for the peer's image.
std::int64_t g_proxy_w = 0, g_proxy_h = 0;

// The processor time of the whole process so far, in milliseconds.
double process_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// Which primitives of a still frame are drawn.
enum class Part : std::uint8_t { Whole, Interface, Canvas };

// Whole application frames of the window on the GPU canvas, each rendered into a target the size
// of the window and waited for, with a Levels change before each frame or without. Without one,
// `part` may instead draw one frame's interface meshes alone or its canvas alone, again and
// again, to tell apart what a still frame's time goes to.
void gpu_proxy_frames(benchmark::State& state, bool change, int under = 0, Part part = Part::Whole,
                      bool whole_frames = false) {
  Gpu& g = gpu();
  if (!g.device) {
    state.SkipWithError("no GPU device (run under scripts/gpu-test)");
    return;
  }
  Setup s(document(kProxyWidth, kProxyHeight, {0, 0, kProxyWidth, kProxyHeight}, under));
  corvanthel_uikit_sdl::Renderer renderer(g.device);
  corvanthel_ui::gpu_canvas::RenderState rs;
  rs.device = g.device;
  rs.queue = g.device.queue();
  rs.resources = &renderer.callback_resources();
  rs.f16_usable = true;
  corvanthel_ui::AdapterDescription adapter;
  adapter.name = "llvmpipe";
  s.app.set_gpu(adapter, rs);
  ui::Context ctx;
  auto target = g.device.create_texture(
      {.label = "bench_window",
       .size = {std::uint32_t(kWindowW), std::uint32_t(kWindowH), 1},
       .format = gfx::TextureFormat::Rgba8Unorm,
       .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
  std::vector<ui::ClippedPrimitive> prims;
  // The target keeps the last frame, as the window's does: a frame that changes only the canvas
  // is drawn again only over it (unless `whole_frames`).
  corvanthel_uikit_sdl::KeptFrame kept;
  double t = 0;
  const auto frame = [&] {
    ui::RawInput in;
    in.screen_rect = ui::Rect::from_min_size({}, {kWindowW, kWindowH});
    in.time = t += 1.0 / 60.0;
    ui::FullOutput out = s.app.frame(ctx, std::move(in));
    ctx.tessellate_into(out.shapes, out.pixels_per_point, prims);
    renderer.update_textures(out.textures_delta);
    if (whole_frames)
      renderer.render(target, prims, 1.0f, gfx::Color{0, 0, 0, 1});
    else
      kept.draw(renderer, target, out, prims, gfx::Color{0, 0, 0, 1});
    renderer.free_textures(out.textures_delta);
    g.device.poll(true);
  };
  // The first frames set the context up, fit the view and upload the proxy.
  for (int i = 0; i < 4; ++i) frame();
  // The label says how the last timed frame refreshed the canvas ("" when it did not).
  s.app.gpu_info.last_refresh = {};
  if (part != Part::Whole) {
    // The primitives of the last of those frames, whose textures are all in place.
    std::vector<ui::ClippedPrimitive> drawn;
    std::size_t vertices = 0;
    for (const ui::ClippedPrimitive& p : prims) {
      const auto* mesh = std::get_if<ui::Mesh>(&p.primitive);
      if ((mesh != nullptr) != (part == Part::Interface)) continue;
      drawn.push_back(p);
      if (mesh) vertices += mesh->vertices.size();
    }
    for (auto _ : state) {
      renderer.render(target, drawn, 1.0f, gfx::Color{0, 0, 0, 1});
      g.device.poll(true);
    }
    state.counters["primitives"] = double(drawn.size());
    if (part == Part::Interface) state.counters["vertices"] = double(vertices);
    return;
  }
  int step = 0;
  const double cpu_before = process_cpu_ms();
  for (auto _ : state) {
    if (change) s.form().insert_or_assign("inBlack", double(10 + (++step % 40)));
    frame();
  }
  // The processor time of every thread (the rasteriser's among them) per frame, steadier than
  // the wall clock on a busy machine.
  state.counters["all_threads_cpu_ms"] =
      (process_cpu_ms() - cpu_before) /
      double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  const auto& info = s.app.gpu_info;
  // The share of the window the last frame drew again.
  if (const auto area = kept.last_area(); !whole_frames)
    state.counters["drawn_share"] =
        area
            ? std::max(0.0f, area->width()) * std::max(0.0f, area->height()) / (kWindowW * kWindowH)
            : 1.0;
  state.counters["zoom"] = s.app.ui_state.views.empty() ? 0.0 : s.app.ui_state.views[0].zoom;
  state.SetLabel(std::string(info.last_refresh));
  if (change) {
    state.counters["redrawn_px"] = double(info.last_refresh_px);
    state.counters["composite_ms"] = info.composite_ms;
    state.counters["upload_ms"] = info.upload_ms;
    state.counters["tiles_uploaded"] = double(info.gpu_uploads);
    const auto* record = corvanthel_ui::adjust_preview::record(s.app)
                             ? &*corvanthel_ui::adjust_preview::record(s.app)
                             : nullptr;
    if (record == nullptr || !record->gpu) {
      state.SkipWithError("the preview did not go through the GPU proxy");
      return;
    }
    const std::int32_t f = record->gpu->factor;
    state.counters["factor"] = f;
    g_proxy_w = (record->region.width() + f - 1) / f;
    g_proxy_h = (record->region.height() + f - 1) / f;
    state.counters["region_w"] = double(g_proxy_w);
    state.counters["region_h"] = double(g_proxy_h);
  }
}

void BM_GpuProxyLevelsChange(benchmark::State& state) { gpu_proxy_frames(state, true); }
void BM_GpuProxyStillFrame(benchmark::State& state) { gpu_proxy_frames(state, false); }
// The change with every frame drawn whole, the interface again with the canvas.
void BM_GpuProxyLevelsChangeWholeFrames(benchmark::State& state) {
  gpu_proxy_frames(state, true, 0, Part::Whole, true);
}
void BM_GpuProxyStillInterfaceOnly(benchmark::State& state) {
  gpu_proxy_frames(state, false, 0, Part::Interface);
}
void BM_GpuProxyStillCanvasOnly(benchmark::State& state) {
  gpu_proxy_frames(state, false, 0, Part::Canvas);
}
// The same change with three half-transparent layers under the photo: what lies under the
// previewed adjustment is drawn once and kept while only the adjustment changes.
void BM_GpuProxyLevelsChangeOverLayers(benchmark::State& state) {
  gpu_proxy_frames(state, true, 3);
}

// libvips on the CPU case's region, or (`proxy`) on the GPU proxy's region of the last GPU run.
void vips_maplut_region(benchmark::State& state, bool proxy) {
  if (proxy && g_proxy_w == 0) {
    state.SkipWithError("no GPU proxy region measured");
    return;
  }
  const int w = int(proxy ? g_proxy_w : kRegion.width()),
            h = int(proxy ? g_proxy_h : kRegion.height());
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

void BM_VipsMaplutRegion(benchmark::State& state) { vips_maplut_region(state, false); }
void BM_VipsMaplutProxyRegion(benchmark::State& state) { vips_maplut_region(state, true); }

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

// From Preview ticked in an open Gaussian Blur dialog to the first application frame whose
// canvas texture differs from the plain document's next to the edge of a black half: the frames
// in between (none when the preview is computed in the frame of the tick) are counted.
void filter_preview_first_change(benchmark::State& state, std::uint32_t w, std::uint32_t h) {
  Document doc = Document::with_background(
      "Bench", w, h, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
  const float black[] = {0.0f, 0.0f, 0.0f, 1.0f};
  doc.layer_mut(doc.layers.back().id)->content.as_raster()->fill_rect(
      corvanthel_geom::Rect{std::int32_t(w / 2), 0, std::int32_t(w), std::int32_t(h)}, black);
  ui::NullBackend backend{{1600.0f, 1000.0f}};
  corvanthel_ui::CorvanthelApp app{corvanthel_engine::Session{}, corvanthel_ui::Services{}};
  app.attach(backend.ctx());
  (void)app.engine.add_document(std::move(doc), std::nullopt);
  app.sync_views();
  const auto frame = [&]() -> std::optional<ui::Color32> {
    std::optional<std::pair<ui::TextureId, float>> tex;
    backend.frame([&](ui::Context& c) {
      app.logic(c);
      app.ui(c);
      tex = corvanthel_ui::canvas::document_texture(app, c, 0);
    });
    if (!tex) return std::nullopt;
    const auto& image = *backend.textures().at(tex->first);
    return image.at(std::size_t(float(w / 2 - 2) * tex->second),
                    std::size_t(float(h / 2) * tex->second));
  };
  for (int i = 0; i < 3; ++i) (void)frame();
  const auto id = corvanthel_ui::filter_dialog::open(app, "filter.blur.gaussianBlur");
  if (!id) {
    state.SkipWithError("no dialog");
    return;
  }
  json::Object& form = app.ui_state.dialogs.back().fields;
  constexpr int kMostFrames = 100;
  int step = 0, waited = 0;
  for (auto _ : state) {
    state.PauseTiming();
    form.insert_or_assign("__preview", false);
    form.insert_or_assign("radius", double(8 + (++step % 2)));
    const std::optional<ui::Color32> plain = frame();
    state.ResumeTiming();
    form.insert_or_assign("__preview", true);
    int frames = 1;
    while (frame() == plain && frames < kMostFrames) ++frames;
    if (frames == kMostFrames) {
      state.SkipWithError("the preview did not show");
      return;
    }
    waited += frames;
  }
  state.counters["frames"] =
      double(waited) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  if (const auto& held = corvanthel_ui::filter_dialog::held_preview(app))
    state.counters["factor"] = double(held->factor);
}

void BM_FilterPreviewFirstChangedPixel4000x3000(benchmark::State& state) {
  filter_preview_first_change(state, 4000, 3000);
}
void BM_FilterPreviewFirstChangedPixel768x576(benchmark::State& state) {
  filter_preview_first_change(state, 768, 576);
}

BENCHMARK(BM_FilterPreviewFirstChangedPixel4000x3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FilterPreviewFirstChangedPixel768x576)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LevelsChangeToRedrawnRegion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsMaplutRegion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuProxyLevelsChange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuProxyLevelsChangeWholeFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuProxyStillFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuProxyStillInterfaceOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuProxyStillCanvasOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuProxyLevelsChangeOverLayers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsMaplutProxyRegion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorRangePreviewChange)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, [](const auto& v) {
    const double ours = corvanthel_bench::value_of(v, "BM_LevelsChangeToRedrawnRegion"),
                 peer = corvanthel_bench::value_of(v, "BM_VipsMaplutRegion"),
                 gpu_change = corvanthel_bench::value_of(v, "BM_GpuProxyLevelsChange"),
                 gpu_whole = corvanthel_bench::value_of(v, "BM_GpuProxyLevelsChangeWholeFrames"),
                 gpu_idle = corvanthel_bench::value_of(v, "BM_GpuProxyStillFrame"),
                 gpu_meshes = corvanthel_bench::value_of(v, "BM_GpuProxyStillInterfaceOnly"),
                 gpu_canvas = corvanthel_bench::value_of(v, "BM_GpuProxyStillCanvasOnly"),
                 gpu_peer = corvanthel_bench::value_of(v, "BM_VipsMaplutProxyRegion"),
                 range = corvanthel_bench::value_of(v, "BM_ColorRangePreviewChange");
    if (ours > 0 && peer > 0)
      std::printf(
          "Levels change to redrawn region: ours %.3f ms, libvips maplut %.3f ms, ratio %.2f"
          " (frame budget 16.7 ms)\n",
          ours, peer, ours / peer);
    if (gpu_change > 0 && gpu_idle > 0 && gpu_peer > 0)
      std::printf(
          "Levels change to redrawn window, GPU proxy at fit: ours %.3f ms (a frame without a"
          " change %.3f ms, the change alone %.3f ms), libvips maplut of the proxy region"
          " %.3f ms, ratio %.2f (frame budget 16.7 ms)\n",
          gpu_change, gpu_idle, gpu_change - gpu_idle, gpu_peer, gpu_change / gpu_peer);
    if (gpu_change > 0 && gpu_whole > 0)
      std::printf(
          "Levels change with the interface kept: %.3f ms; each frame drawn whole: %.3f ms\n",
          gpu_change, gpu_whole);
    if (gpu_meshes > 0 && gpu_canvas > 0)
      std::printf(
          "A still frame's parts drawn alone: the interface meshes %.3f ms, the canvas %.3f ms\n",
          gpu_meshes, gpu_canvas);
    if (range > 0) std::printf("Color Range preview change: %.3f ms (goal under 5 ms)\n", range);
    const double large = corvanthel_bench::value_of(v, "BM_FilterPreviewFirstChangedPixel4000x3000"),
                 small = corvanthel_bench::value_of(v, "BM_FilterPreviewFirstChangedPixel768x576");
    if (large > 0 && small > 0)
      std::printf(
          "Gaussian Blur preview to its first changed pixel: 4000 x 3000 %.1f ms, 768 x 576"
          " %.1f ms, ratio %.2f\n",
          large, small, large / small);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
