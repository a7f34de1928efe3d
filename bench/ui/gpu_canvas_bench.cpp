// The GPU canvas: texel conversion, the coarse selection outline of a 10,000 × 10,000 selection
// at zoom 0.05 and 1, and (under scripts/gpu-test) the first upload of an 8192 × 8192 document in
// bands, a one-tile update with its mips, whole canvas frames of a 4K and an 8K document at
// 100 %, 400 % and 12.5 % and while panning on the GPU path against the CPU path, and ten open
// 4K documents under a 1 GiB budget.
#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_gpu/compositor.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/cpu_canvas.hpp"
#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_ui/outline.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit_sdl/renderer.hpp"
#include "corvanthel_uikit_sdl/window.hpp"

namespace {

namespace gc = corvanthel_ui::gpu_canvas;
namespace gfx = corvanthel_gfx;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// Measures the conversion of 4096 × 4096 float RGBA pixels into texture bytes. Argument 0 picks
// the 8-bit format and 1 the half-float one, and the label names the format in the report. Nothing
// here needs a GPU device.
void BM_Texels(benchmark::State& state) {
  const auto format = state.range(0) ? gfx::TextureFormat::Rgba16Float : gfx::TextureFormat::Rgba8Unorm;
  std::vector<std::array<float, 4>> px(4096 * 4096);
  for (std::size_t i = 0; i < px.size(); ++i) {
    // Red ramps from 0 to 1 over 1,000 pixels and then repeats: pixel 999 gives 999 / 999 = 1,
    // pixel 1000 gives 0 again. Neighbouring pixels therefore differ instead of repeating one
    // constant.
    const float v = float(i % 1000) / 999.0f;
    px[i] = {v, 1.0f - v, 0.5f, 0.75f};
  }
  // Declared outside the loop so that the buffer can be reused from one iteration to the next.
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
  // Built once, on the first call. BM_OutlineScaled makes that call before its loop, so the 10,000
  // row fills are not timed.
  static const Surface s = [] {
    Surface m(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    const float one[1] = {1.0f};
    for (std::int32_t y = 0; y < 10000; ++y) {
      // The row's centre as a fraction of the 4,900-pixel radius. Row 99 gives -4900.5 / 4900,
      // outside the ellipse, and is skipped; row 100 gives -4899.5 / 4900 and is the first one
      // filled. A margin of about 100 pixels stays unselected on each side.
      const double dy = (y + 0.5 - 5000.0) / 4900.0;
      if (std::abs(dy) >= 1.0) continue;
      // Half the row's width, from the circle equation, truncated to whole pixels. Row 100 gives
      // sqrt(4900² - 4899.5²), just under 70, so 69, and the row is filled from x = 4931 to 5069.
      // The skip above keeps the square root's argument positive.
      const auto half = std::int32_t(4900.0 * std::sqrt(1.0 - dy * dy));
      m.fill_rect({5000 - half, y, 5000 + half, y + 1}, one);
    }
    return m;
  }();
  return s;
}

void BM_OutlineScaled(benchmark::State& state) {
  // The argument is the zoom in percent: 5 means 0.05 and 100 means 1. The coarseness k follows
  // from the zoom alone.
  const float zoom = float(state.range(0)) / 100.0f;
  const std::int32_t k = corvanthel_ui::outline::scale_for(zoom);
  const Surface& m = ellipse();
  // What the canvas traces: the visible part of a 1600 × 1000-point canvas at the centre.
  const double half_w = 800.0 / zoom, half_h = 500.0 / zoom;
  // At 5 % half the view is 16,000 × 10,000 document pixels, far more than the document, so the
  // intersection cuts it to the document's bounds. At 100 % it is 800 × 500, about x 4200 to 5800
  // and y 4500 to 5500, well inside the ellipse.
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

// The window, device and canvas shared by the GPU benchmarks. The canvas's render state keeps a
// pointer to the store member, so the object must stay at one address; members are destroyed in
// reverse order, the canvas before the store and the device.
struct Gpu {
  std::shared_ptr<corvanthel_uikit_sdl::Window> window;
  gfx::Device device;
  corvanthel_uikit::CallbackResources store;
  std::optional<gc::GpuCanvas> canvas;
};

// Opens a hidden window and a device on the first call and returns the same object from then on.
// When either step fails the canvas stays empty, which callers must test before using anything
// else here.
Gpu& gpu() {
  static Gpu g;
  static bool opened = false;
  if (!opened) {
    // Set before the attempt, so a failure is remembered and not tried again by every benchmark.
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

// A single-layer document built once per process. Its id stays the same between benchmarks, so the
// upload benchmark and the tile benchmark address the same canvas entry.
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
    // The empty list names no document to keep, so that each iteration is a first upload and not
    // an update of the previous one.
    g.canvas->retain({});
    g.canvas->upload_composite(d.id.value, d, nullptr);
    // Waits for the GPU, so the time covers the finished work and not just its submission.
    g.device.poll(true);
  }
  // Counts the full-size level at 4 bytes a texel, 256 MiB an iteration, without the mips.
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
  // Uploads the document only if it is not there yet, before the timed loop, so the result does
  // not depend on which benchmarks ran earlier or were filtered out.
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

// A w × h document: an opaque background and a half-transparent layer over its middle.
corvanthel_doc::Document two_layers(std::uint32_t w, std::uint32_t h) {
  corvanthel_doc::Document doc("bench", w, h, ColorMode::Rgb, SampleType::U8);
  for (const int layer : {0, 1}) {
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    const float a[4] = {0.2f, 0.4f, 0.8f, 1.0f}, b[4] = {0.9f, 0.5f, 0.1f, 0.6f};
    if (layer == 0) {
      s.fill_rect({0, 0, std::int32_t(w), std::int32_t(h)}, a);
    } else {
      // The middle half of each side: for 3840 × 2160, x from 960 to 2880 and y from 540 to 1620,
      // a quarter of the area.
      s.fill_rect({std::int32_t(w / 4), std::int32_t(h / 4), std::int32_t(w * 3 / 4),
                   std::int32_t(h * 3 / 4)},
                  b);
    }
    doc.layers.push_back(corvanthel_doc::Layer(layer == 0 ? "Under" : "Over",
                                               corvanthel_doc::LayerContent::raster(std::move(s))));
  }
  return doc;
}

constexpr float kFrameW = 1600.0f, kFrameH = 1000.0f;
constexpr std::array<std::array<std::uint32_t, 2>, 2> kFrameDocs = {{{3840, 2160}, {7680, 4320}}};
// Entries 0 and 3 have the same zoom. BM_CanvasFrame recognises panning by index 3, so reordering
// this list means changing that test too.
constexpr std::array<float, 4> kFrameZooms = {1.0f, 4.0f, 0.125f, 1.0f};  // the last one pans

// Canvas frames of a 4K (range 0 = 0) or 8K (1) document at 100 %, 400 %, 12.5 % or panning at
// 100 % (range 1 = 0 to 3) on the CPU path (range 2 = 0: the display texture drawn by the
// toolkit over its checkerboard) or the GPU path (1: the paint callback over the tiles), each
// frame laid out, tessellated, drawn into a 1600 × 1000 target by the toolkit's renderer and
// waited for. The document is uploaded once before the frames.
void BM_CanvasFrame(benchmark::State& state) {
  Gpu& g = gpu();
  if (!g.canvas) {
    state.SkipWithError("no GPU device (run under scripts/gpu-test)");
    return;
  }
  const auto [w, h] = kFrameDocs[std::size_t(state.range(0))];
  const float zoom = kFrameZooms[std::size_t(state.range(1))];
  const bool pan = state.range(1) == 3, on_gpu = state.range(2) == 1;
  // The paint callback looks up its resources in the store of the renderer that draws it, so this
  // benchmark makes its own canvas on this renderer's store instead of using the shared one. The
  // renderer must outlive that canvas.
  corvanthel_uikit_sdl::Renderer renderer(g.device);
  gc::RenderState rs;
  rs.device = g.device;
  rs.queue = g.device.queue();
  rs.resources = &renderer.callback_resources();
  rs.f16_usable = true;
  const gc::GpuCanvas canvas = gc::GpuCanvas::with_tile(rs, std::nullopt);
  corvanthel_engine::DocState doc(two_layers(w, h), std::nullopt);
  const std::uint64_t id = doc.doc->id.value;
  // The id given here must be the one the callback carries in each frame, as that is how the
  // uploaded tiles are found.
  if (on_gpu) (void)canvas.refresh(id, *doc.doc, std::nullopt, nullptr);
  corvanthel_ui::canvas::CpuCanvas cpu;
  corvanthel_ui::canvas::CheckerCache checker;
  corvanthel_uikit::Context ctx;
  corvanthel_ui::theme::apply(ctx, corvanthel_ui::ThemeKind::Ondrel);
  auto target = g.device.create_texture(
      {.label = "bench_frame",
       .size = {std::uint32_t(kFrameW), std::uint32_t(kFrameH), 1},
       .format = gfx::TextureFormat::Rgba8Unorm,
       .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
  const corvanthel_uikit::Rect screen =
      corvanthel_uikit::Rect::from_min_size({0, 0}, {kFrameW, kFrameH});
  std::vector<corvanthel_uikit::ClippedPrimitive> prims;
  double t = 0.0;
  std::array<float, 2> center = {float(w) / 2.0f, float(h) / 2.0f};
  const auto frame = [&] {
    // Moves the centre 4 document pixels a frame, from -400 to +396 around the middle, then jumps
    // back. When t * 60 is 30 the offset is (30 - 100) * 4 = -280. On the 4K document the view
    // then spans at most x 720 to 3116, so it never leaves the document.
    if (pan) center[0] = float(w) / 2.0f + float(std::int64_t(t * 60.0) % 200 - 100) * 4.0f;
    corvanthel_uikit::RawInput in;
    in.screen_rect = screen;
    in.time = t += 1.0 / 60.0;
    corvanthel_uikit::FullOutput out = ctx.run(std::move(in), [&](corvanthel_uikit::Context& c) {
      const corvanthel_uikit::Painter p = c.layer_painter(corvanthel_uikit::LayerId::background());
      p.rect_filled(screen, {}, corvanthel_uikit::Color32::from_gray(40));
      const corvanthel_ui::canvas::ViewXform xf{screen, zoom, {center[0], center[1]}, false};
      // The GPU path only records a callback here; the drawing happens when the renderer reaches
      // it. The early return skips the CPU path's checkerboard and texture.
      if (on_gpu) {
        gc::CanvasCallback cb;
        cb.rect = {0.0f, 0.0f, kFrameW, kFrameH};
        cb.document = id;
        cb.document_size = {w, h};
        cb.center = center;
        cb.zoom = zoom;
        cb.view_key = gc::view_key(0, 0);
        gc::GpuCanvas::paint(p, screen, cb);
        return;
      }
      const corvanthel_uikit::Rect doc_rect = xf.doc_screen_rect(w, h);
      corvanthel_ui::canvas::paint_under_document(
          c, p, doc_rect, 8.0f, corvanthel_ui::canvas::checker_colors("light", "", ""), checker);
      if (auto tex = cpu.ensure_texture(c, doc, std::nullopt, nullptr, 0))
        corvanthel_ui::canvas::paint_document_texture(p, doc_rect, tex->first, false);
    });
    ctx.tessellate_into(out.shapes, out.pixels_per_point, prims);
    // Texture uploads come before the render that samples them, and frees come after it, because
    // this frame's primitives may still use a texture that is about to go.
    renderer.update_textures(out.textures_delta);
    renderer.render(target, prims, 1.0f, gfx::Color{0, 0, 0, 1});
    renderer.free_textures(out.textures_delta);
    g.device.poll(true);
  };
  frame();  // the CPU path renders and uploads its display texture here
  for (auto _ : state) frame();
  state.SetLabel(on_gpu ? "gpu" : "cpu");
}
// Gives 2 × 4 × 2 = 16 runs. The first two values index kFrameDocs and kFrameZooms, so a new entry
// there runs only once its index is added here.
BENCHMARK(BM_CanvasFrame)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"8k", "zoom", "gpu"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);

// Ten open 3840 × 2160 documents refreshed in turn on a canvas with a 1 GiB budget: the time of
// the ten refreshes, and the bytes the GPU compositor keeps resident (its layers and effect
// maps; an error when they exceed the budget) and the canvas's tiles with their mips.
void BM_TenDocumentsUnderABudget(benchmark::State& state) {
  Gpu& g = gpu();
  if (!g.canvas) {
    state.SkipWithError("no GPU device (run under scripts/gpu-test)");
    return;
  }
  constexpr std::uint64_t kBudget = 1ull << 30;
  std::vector<corvanthel_doc::Document> docs;
  for (int i = 0; i < 10; ++i) docs.push_back(two_layers(3840, 2160));
  // All three are reset in each iteration, so the counters describe the last one and are not sums.
  std::uint64_t resident = 0, tiles = 0, on_gpu = 0;
  for (auto _ : state) {
    g.canvas->retain({});
    g.canvas->set_memory_budget(kBudget);
    on_gpu = 0;
    for (const auto& d : docs)
      on_gpu += g.canvas->refresh(d.id.value, d, std::nullopt, nullptr).kind.starts_with("gpu");
    g.device.poll(true);
    // The store is read under a shared lock, which is released at the end of the iteration, before
    // the canvas is used again.
    std::shared_lock lock(g.store.lock);
    const gc::Resources* r = g.store.get<gc::Resources>();
    resident = 0;
    tiles = 0;
    if (r != nullptr && r->compositor) {
      for (const auto& [key, texture] : r->compositor->resident) resident += texture.bytes();
      resident += r->compositor->fx_cache_bytes();
    }
    // A full mip chain adds a third to the base level, hence 4 / 3, applied last to keep the
    // integer division exact enough. With 4-byte texels a 3840 × 2160 document takes 33,177,600 *
    // 4 / 3 = 44,236,800 bytes, about 42 MiB.
    if (r != nullptr)
      for (const auto& [key, textures] : r->docs)
        tiles += std::uint64_t(textures.size[0]) * textures.size[1] *
                 gfx::bytes_per_texel(textures.format) * 4 / 3;
  }
  state.counters["resident_mb"] = double(resident) / 1048576.0;
  state.counters["tiles_mb"] = double(tiles) / 1048576.0;
  state.counters["gpu_composites"] = double(on_gpu);
  // Only the compositor's bytes are held against the budget; the canvas's tiles are reported but
  // not checked.
  if (resident > kBudget) state.SkipWithError("the resident textures exceed the budget");
}
BENCHMARK(BM_TenDocumentsUnderABudget)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Without a device the GPU benchmarks report an error and return, while the texel and outline ones
// still run.
BENCHMARK_MAIN();
