// The GPU compositor under llvmpipe (rasteriser threads = cores): a 3840 × 2160 stack of 20
// layers (mixed modes, adjustments, a mask, shadows, strokes) against the CPU compositor's
// `render_tiled` on all cores in the same run; the composite after a one-pixel edit (one tile
// uploaded); an 8192 × 8192 document panned under a 256 MiB resident budget (resident bytes stay
// under it); the composites of an unchanged stack, whose effect maps are re-synchronised without
// a program run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvanthel_base/processors.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_gpu/compositor.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_uikit_sdl/window.hpp"
#include "peer_reporter.hpp"

namespace {

namespace gfx = corvanthel_gfx;
namespace sdl = corvanthel_uikit_sdl;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::BlendMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::adjust::Adjustment;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A surface with a smooth ramp over `area` (every tile stored, no two pixels alike in a row).
Surface ramp(const Rect& area, float hue) {
  Surface s(kRgba8);
  // One row of four floats per pixel, reused for every line; it is indexed from area.x0, so an
  // area that starts away from the origin still fills it from element 0.
  std::vector<float> row(std::size_t(area.width()) * 4);
  for (std::int32_t y = area.y0; y < area.y1; ++y) {
    for (std::int32_t x = area.x0; x < area.x1; ++x) {
      float* p = &row[std::size_t(x - area.x0) * 4];
      // The step of 7 per pixel is coprime with 256, so red takes 256 different values before it
      // repeats along a row. The remainder stays in range for coordinates of zero or more, which
      // is what the callers here pass.
      p[0] = float((x * 7 + y) % 256) / 255.0f;
      p[1] = hue;
      p[2] = float((y * 3) % 256) / 255.0f;
      // Alpha runs from 0.5 to 1.0 and repeats every 97 pixels, so what lies beneath a layer keeps
      // showing through.
      p[3] = 0.5f + 0.5f * float(x % 97) / 96.0f;
    }
    s.write_region(Rect{area.x0, y, area.x1, y + 1}, row);
  }
  return s;
}

// Builds the same layers on every call, which lets the GPU and CPU cases be compared. Layers are
// appended from the bottom up.
Document stack20(std::uint32_t w, std::uint32_t h) {
  Document d("bench", w, h, ColorMode::Rgb, SampleType::U8);
  const BlendMode modes[] = {BlendMode::Normal,     BlendMode::Multiply,   BlendMode::Screen,
                             BlendMode::Overlay,    BlendMode::SoftLight,  BlendMode::Color,
                             BlendMode::Difference, BlendMode::LinearDodge};
  const auto W = std::int32_t(w), H = std::int32_t(h);
  // The four adjustments lie below every layer with effects: in an 8-bit document an adjustment
  // above effect maps is composited on the CPU, and the GPU case would measure nothing.
  for (int i = 0; i < 20; ++i) {
    // Picks i = 2, 6, 10 and 14. Layer 18 has the same remainder, but the bound leaves it a raster
    // layer, which gets a stroke below.
    if (i % 4 == 2 && i < 16) {
      Adjustment::Curves curves;
      curves.master = {{0.0f, 0.05f}, {0.5f, 0.55f}, {1.0f, 0.95f}};
      Layer a("Adjust",
              LayerContent{i % 8 == 2 ? Adjustment{curves}
                                      : Adjustment{Adjustment::HueSaturation{15, 10, 0}}});
      a.opacity = 0.8f;
      d.layers.push_back(std::move(a));
      continue;
    }
    // Varies each edge with a different period so the layers overlap unevenly. At 3840 × 2160,
    // layer 0 covers the whole canvas and layer 7 spans x 1440 to 3072 and y 360 to 1890. The
    // products are taken before the divisions, so little is lost to integer rounding, and no area
    // comes out empty at this size.
    const Rect area{W * (i % 4) / 8, H * (i % 3) / 6, W - W * (i % 5) / 10, H - H * (i % 2) / 8};
    Layer l("Layer", LayerContent::raster(ramp(area, float(i) / 20.0f)));
    // The mode follows i and not the count of raster layers, so an adjustment uses up its turn:
    // layer 3 gets Overlay although it is the third raster layer. Opacity rises from 0.6 at layer
    // 0 to 0.98 at layer 19.
    l.blend = modes[i % 8];
    l.opacity = 0.6f + 0.02f * float(i);
    namespace fx = corvanthel_doc::effects;
    const corvanthel_color::Color ink{ColorMode::Rgb, {0.1f, 0.1f, 0.2f, 0.0f}, 1.0f};
    if (i == 17 || i == 19) {
      fx::Effect::DropShadow s;
      // Assigns the shared shadow part of the effect from a positional list, so the values must
      // stay in the order in which that type declares its fields.
      static_cast<fx::Shadow&>(s) = {{true, BlendMode::Multiply, 0.7f},
                                     ink,
                                     120.0f,
                                     false,
                                     12.0f,
                                     0.0f,
                                     10.0f,
                                     fx::Contour{},
                                     true,
                                     0.0f,
                                     false};
      l.effects.items.push_back(fx::Effect{s});
    }
    // Strokes on 16 and 18 alternate with the shadows on 17 and 19, all of them above the last
    // adjustment at 14.
    if (i == 16 || i == 18) {
      fx::Effect::Stroke s;
      static_cast<fx::StrokeFx&>(s) = {
          {true, BlendMode::Normal, 1.0f}, 4.0f, fx::StrokePosition::Outside, fx::FxPaint{ink}};
      l.effects.items.push_back(fx::Effect{s});
    }
    if (i == 7) {
      corvanthel_doc::LayerMask m{
          Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false})};
      // The filled part ends at W / 2, which is x = 1920 at 3840 wide and so inside layer 7's own
      // area: the mask's edge crosses visible pixels.
      m.surface.fill_rect(Rect{0, 0, W / 2, H}, std::vector<float>{0.7f});
      l.mask = std::move(m);
    }
    d.layers.push_back(std::move(l));
  }
  return d;
}

// Members are destroyed in reverse order, so the compositor goes before the queue and device it
// was made with, and this handle on the window is released last. An empty compositor means that
// opening failed and that error says why.
struct Gpu {
  std::shared_ptr<sdl::Window> window;
  gfx::Device device;
  gfx::Queue queue;
  std::optional<corvanthel_gpu::Compositor> compositor;
  std::string error;
};

// Each step that fails returns early with the compositor still empty, so callers need to test that
// one member. The window is hidden and small because it serves to request the device; the
// composites go to a texture.
Gpu open_gpu() {
  Gpu g;
  auto window =
      sdl::Window::open({.title = "compositor bench", .width = 64, .height = 64, .hidden = true});
  if (!window) {
    g.error = "no window: " + window.error().message;
    return g;
  }
  g.window = *window;
  auto device = sdl::request_device(g.window, "compositor bench");
  if (!device) {
    g.error = gfx::to_string(device.error());
    return g;
  }
  g.device = *device;
  g.queue = g.device.queue();
  // The display texture is created in this same format, so finished tiles can be copied into it
  // without a conversion.
  auto c =
      corvanthel_gpu::Compositor::try_new_with_format(g.device, gfx::TextureFormat::Rgba32Float);
  if (!c) {
    g.error = c.error().message;
    return g;
  }
  g.compositor = std::move(*c);
  return g;
}

// One composite of `view` into a display texture, submitted and finished.
corvanthel_base::Expected<corvanthel_gpu::Stats, corvanthel_gpu::GpuError> composite(
    Gpu& g, const Document& d, const Rect& view, const gfx::Texture& display) {
  auto encoder = g.device.create_command_encoder("zv_bench");
  const corvanthel_gpu::TileCallback copy = [&](gfx::CommandEncoder& e,
                                                const corvanthel_gpu::Tex& acc, const Rect& tile) {
    // The source is read from the corner of the accumulator, while the target is relative to the
    // view: with a view starting at x = 700, a tile at 768 lands at 68. The differences are cast
    // to unsigned, so a tile must not begin left of or above the view.
    e.copy_texture_to_texture(
        {acc.texture, 0, {}},
        {display, 0, {std::uint32_t(tile.x0 - view.x0), std::uint32_t(tile.y0 - view.y0), 0}},
        {std::uint32_t(tile.width()), std::uint32_t(tile.height()), 1});
  };
  auto stats = g.compositor->encode_inner(g.device, g.queue, encoder, d, view, copy, true);
  // The tile copies were recorded in the same encoder, so one submission carries both the
  // compositing and the copies. After an error nothing is submitted.
  if (stats) g.queue.submit({encoder.finish()});
  // Waits for the device, so the time of an iteration includes the rendering itself and not just
  // its recording.
  g.device.poll(true);
  return stats;
}

gfx::Texture display_texture(Gpu& g, std::uint32_t w, std::uint32_t h) {
  // The texture is a copy target and nothing else; its pixels are neither sampled nor read back
  // here.
  return g.device.create_texture({.label = "zv_bench_display",
                                  .size = {w, h, 1},
                                  .format = gfx::TextureFormat::Rgba32Float,
                                  .usage = gfx::texture_usage::CopyDst});
}

constexpr std::uint32_t kW = 3840, kH = 2160;

void BM_Stack20Gpu(benchmark::State& state) {
  Gpu g = open_gpu();
  if (!g.compositor) return state.SkipWithError(g.error.c_str());
  const Document d = stack20(kW, kH);
  const Rect view{0, 0, kW, kH};
  const auto display = display_texture(g, kW, kH);
  // Done before the timed loop, so the first uploads and the building of the effect maps stay out
  // of the measured time. The display texture is likewise made once.
  const auto first = composite(g, d, view, display);
  if (!first) return state.SkipWithError(first.error().message.c_str());
  std::uint64_t runs = 0, updates = 0;
  for (auto _ : state) {
    const auto stats = composite(g, d, view, display);
    if (stats) {
      runs += stats->fx_program_runs;
      updates += stats->fx_shape_updates;
    }
  }
  // Items are pixels, 8,294,400 for each composite. The CPU case counts the same number, which
  // lets print_ratio turn the two rates into a ratio of times.
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kW * kH);
  // The first composite builds the effect maps; the unchanged ones after it re-synchronise them
  // without a coverage update or a program run.
  state.counters["first_fx_program_runs"] = double(first->fx_program_runs);
  state.counters["resync_fx_program_runs"] = double(runs) / double(state.iterations());
  state.counters["resync_fx_shape_updates"] = double(updates) / double(state.iterations());
}

void BM_Stack20Cpu(benchmark::State& state) {
  const Document d = stack20(kW, kH);
  for (auto _ : state) {
    // Renders the full view from the document on every iteration, over the same rectangle as the
    // GPU case.
    const auto b = corvanthel_compose::render_tiled(d, Rect{0, 0, kW, kH}, 256);
    benchmark::DoNotOptimize(b.pixels.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kW * kH);
}

void BM_OneTileEdit(benchmark::State& state) {
  Gpu g = open_gpu();
  if (!g.compositor) return state.SkipWithError(g.error.c_str());
  Document d = stack20(kW, kH);
  const Rect view{0, 0, kW, kH};
  const auto display = display_texture(g, kW, kH);
  // Brings the whole stack onto the GPU before timing, so the loop measures what an edit adds.
  if (auto first = composite(g, d, view, display); !first)
    return state.SkipWithError(first.error().message.c_str());
  std::uint64_t uploaded = 0;
  float v = 0.0f;
  for (auto _ : state) {
    // Each step of 0.01 is more than two 8-bit levels, so every write stores a different value
    // from the one before. Past 0.9 it starts again at 0.
    v = v > 0.9f ? 0.0f : v + 0.01f;
    const float px[4] = {v, v, v, 1.0f};
    // Layer 0 covers the whole canvas and lies at the bottom, so the edited pixel is within its
    // ramp and the change has to pass through the layers above it.
    d.layers.mut(0).content.as_raster()->write_pixel(1000, 1000, px);
    const auto stats = composite(g, d, view, display);
    if (stats) uploaded += stats->tiles_uploaded;
  }
  // An average per iteration: 1 means that each edit cost the upload of a single tile.
  state.counters["tiles_uploaded"] = double(uploaded) / double(state.iterations());
}

void BM_Pan8192Under256MiB(benchmark::State& state) {
  Gpu g = open_gpu();
  if (!g.compositor) return state.SkipWithError(g.error.c_str());
  constexpr std::uint32_t kSide = 8192, kViewW = 1920, kViewH = 1080;
  Document d("pan", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < 3; ++i) {
    Surface s(kRgba8);
    s.fill_rect(Rect{0, 0, kSide, kSide}, std::vector<float>{0.3f * float(i), 0.5f, 0.7f, 0.6f});
    // Distinct tiles, as a painted layer has: a solid fill shares none, one pixel per tile makes
    // each its own.
    for (std::int32_t ty = 0; ty < std::int32_t(kSide); ty += 256)
      for (std::int32_t tx = 0; tx < std::int32_t(kSide); tx += 256) {
        const float px[4] = {1.0f, 0.0f, float(i) / 3.0f, 1.0f};
        s.write_pixel(tx, ty, px);
      }
    Layer l("Pan", LayerContent::raster(std::move(s)));
    l.blend = i == 1 ? BlendMode::Multiply : BlendMode::Normal;
    d.layers.push_back(std::move(l));
  }
  // As 8-bit RGBA the three layers hold 768 MiB of pixels, three times this budget, while one view
  // needs about 24 MiB of them. The pan therefore cannot keep the whole document resident, though
  // any single view fits easily.
  g.compositor->resident_budget = 256ull << 20;
  g.compositor->fx_budget = 0;
  const auto display = display_texture(g, kViewW, kViewH);
  std::uint64_t most = 0;
  std::int32_t x = 0, y = 0;
  for (auto _ : state) {
    const Rect view{x, y, x + std::int32_t(kViewW), y + std::int32_t(kViewH)};
    if (auto r = composite(g, d, view, display); !r)
      return state.SkipWithError(r.error().message.c_str());
    std::uint64_t bytes = 0;
    // Summed after each composite has finished, so the reported maximum is the highest total found
    // between composites.
    for (const auto& [key, r] : g.compositor->resident) bytes += r.bytes();
    most = std::max(most, bytes);
    // The remainder keeps the view inside the document: x stays below 6272, so the right edge
    // stays below 8192. The ninth step takes x from 5600 to 6300, which wraps to 28.
    x = (x + 700) % std::int32_t(kSide - kViewW);
    // A step without a wrap leaves x at 700 or more, so a smaller value means that a row is
    // complete and the view moves down by 900.
    if (x < 700) y = (y + 900) % std::int32_t(kSide - kViewH);
  }
  state.counters["most_resident_MiB"] = double(most) / 1048576.0;
  state.counters["budget_MiB"] = 256.0;
}

// Both cases cover the same pixels, so the ratio of times is the inverse ratio of rates: 40
// Mpixel/s on the GPU against 80 on the CPU prints 2.00, the GPU taking twice as long. Nothing is
// printed unless both rates are positive, as when a filter leaves one case out. The names must
// match those registered in main.
void print_ratio(const corvanthel_bench::PeerReporter::Values& v) {
  const double gpu = corvanthel_bench::value_of(v, "stack20/gpu");
  const double cpu = corvanthel_bench::value_of(v, "stack20/render_tiled");
  if (gpu > 0 && cpu > 0)
    std::printf(
        "stack20 3840x2160: GPU (llvmpipe) %.1f Mpixel/s, render_tiled %.1f Mpixel/s, "
        "GPU / CPU time %.2f\n",
        gpu / 1e6, cpu / 1e6, cpu / gpu);
}

}  // namespace

int main(int argc, char** argv) {
  // llvmpipe rasterises with as many threads as the CPU compositor's pool has cores.
  setenv("LP_NUM_THREADS", std::to_string(corvanthel_base::usable_processors()).c_str(), 1);
  // Takes the library's own flags out of argv, so whatever remains afterwards is unknown and ends
  // the program before a benchmark runs. The thread count is set earlier because llvmpipe reads it
  // when its screen is created.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Real time is used because much of the work runs on other threads, which the calling thread's
  // CPU time would leave out. The fixed iteration count keeps these long cases short.
  benchmark::RegisterBenchmark("stack20/gpu", BM_Stack20Gpu)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("stack20/render_tiled", BM_Stack20Cpu)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("one_tile_edit", BM_OneTileEdit)
      ->Iterations(5)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  // Twelve iterations are enough to include the wrap: nine views along the top row, then three at
  // y = 900.
  benchmark::RegisterBenchmark("pan_8192_under_256MiB", BM_Pan8192Under256MiB)
      ->Iterations(12)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("items_per_second"),
                                          print_ratio);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
