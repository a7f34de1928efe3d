// One frame of an image view: a 4096 × 4096 RGBA8 texture uploaded in full and drawn, scaled,
// into a 1280 × 800 window target through the interface renderer, then finished on the GPU.
// Under llvmpipe this measures the software rasteriser and the upload path; frames per second
// are the `fps` counter. No peer: no other GL layer is linked into the benchmarks.
#include <benchmark/benchmark.h>

#include "corvanthel_uikit_sdl/renderer.hpp"

namespace {

namespace gfx = corvanthel_gfx;
namespace ui = corvanthel_uikit;
namespace sdl = corvanthel_uikit_sdl;

void BM_UploadAndDraw4096(benchmark::State& state) {
  auto window =
      sdl::Window::open({.title = "gfx bench", .width = 1280, .height = 800, .hidden = true});
  if (!window) {
    state.SkipWithError(("no window: " + window.error().message).c_str());
    return;
  }
  auto device = sdl::request_device(*window, "gfx bench");
  if (!device) {
    state.SkipWithError(gfx::to_string(device.error()).c_str());
    return;
  }
  constexpr std::uint32_t kSide = 4096;
  auto image = device->create_texture(
      {.label = "zv_bench_image",
       .size = {kSide, kSide, 1},
       .format = gfx::TextureFormat::Rgba8Unorm,
       .usage = gfx::texture_usage::TextureBinding | gfx::texture_usage::CopyDst});
  auto target = device->create_texture({.label = "zv_bench_target",
                                        .size = {1280, 800, 1},
                                        .format = gfx::TextureFormat::Rgba8Unorm,
                                        .usage = gfx::texture_usage::RenderAttachment});
  std::vector<std::uint8_t> pixels(std::size_t{kSide} * kSide * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  sdl::Renderer renderer(*device);
  const ui::TextureId id =
      renderer.register_texture(image.create_view(), ui::TextureFilter::Linear);
  ui::Mesh quad;
  quad.texture_id = id;
  const ui::Color32 white = ui::Color32::white();
  quad.vertices = {{{0, 0}, {0, 0}, white},
                   {{1280, 0}, {1, 0}, white},
                   {{1280, 800}, {1, 1}, white},
                   {{0, 800}, {0, 1}, white}};
  quad.indices = {0, 1, 2, 0, 2, 3};
  const std::vector<ui::ClippedPrimitive> frame = {
      {ui::Rect::from_min_size({0, 0}, {1280, 800}), quad}};
  gfx::Queue queue = device->queue();
  for (auto _ : state) {
    pixels[0] = static_cast<std::uint8_t>(pixels[0] + 1);  // a new image every frame
    queue.write_texture({image, 0, {}}, pixels, {.bytes_per_row = kSide * 4}, {kSide, kSide, 1});
    renderer.render(target, frame, 1.0f, gfx::Color{0, 0, 0, 1});
    device->poll(true);
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_UploadAndDraw4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
