// The file dialogs' previews of a 6000 x 4000 (24-megapixel) document: the first frame of Save
// for Web's 4-Up view (the 640-pixel proxy and its three optimised panes, JPEG at qualities 60,
// 30 and 15) against ImageMagick's MagickWand reducing the same pixels to 640 pixels and writing
// a JPEG at quality 60 and a 64-colour GIF; the print preview's thumbnail against libvips's
// `thumbnail` to 400 pixels; and an idle frame of the Save for Web dialog, which optimises no
// pane (the count is printed).
#include <benchmark/benchmark.h>
#include <vips/vips.h>
#include <wand/MagickWand.h>

#include <cstdio>
#include <vector>

#include "../common/peer_reporter.hpp"
#include "../common/sampled_document.hpp"
#include "../common/vips_peer.hpp"
#include "bench_session.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/file_ui.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace {

namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;

// Smooth colour ramps with a fine pattern: pixels the encoders and the palette work for.
std::uint8_t sample(std::uint32_t x, std::uint32_t y, int c) {
  switch (c) {
    case 0: return std::uint8_t((x * 255) / kWidth);
    case 1: return std::uint8_t((y * 255) / kHeight);
    case 2: return std::uint8_t(((x ^ y) & 63) * 4);
    default: return 255;
  }
}

corvanthel_bench::SampledDocument& fixture() {
  static corvanthel_bench::SampledDocument f =
      corvanthel_bench::sampled_document("bench.png", kWidth, kHeight, sample);
  return f;
}

void four_up(benchmark::State& state) {
  const auto& doc = fixture().doc;
  const json::Object settings{{"format", "jpeg"}, {"quality", 60}};
  const json::Object half = corvanthel_ui::file_ui::variant(settings, 2);
  const json::Object quarter = corvanthel_ui::file_ui::variant(settings, 4);
  for (auto _ : state) {
    const auto proxy = corvanthel_ui::file_ui::make_proxy(doc, kWidth, kHeight);
    if (!proxy) state.SkipWithError("no proxy");
    for (const json::Object* s : {&settings, &half, &quarter}) {
      const auto pane = corvanthel_ui::file_ui::pane_preview(*proxy, s);
      if (!pane.present) state.SkipWithError("no pane");
      benchmark::DoNotOptimize(pane.rgba.data());
    }
  }
}

void four_up_magick(benchmark::State& state) {
  const auto& rgba = fixture().rgba;
  for (auto _ : state) {
    MagickWand* wand = NewMagickWand();
    if (MagickConstituteImage(wand, kWidth, kHeight, "RGBA", CharPixel, rgba.data()) == MagickFalse)
      state.SkipWithError("constitute");
    MagickResizeImage(wand, 640, 427, TriangleFilter, 1.0);
    MagickWand* jpeg = CloneMagickWand(wand);
    MagickSetImageFormat(jpeg, "JPEG");
    MagickSetImageCompressionQuality(jpeg, 60);
    std::size_t length = 0;
    unsigned char* blob = MagickGetImageBlob(jpeg, &length);
    benchmark::DoNotOptimize(blob);
    MagickRelinquishMemory(blob);
    MagickQuantizeImage(wand, 64, RGBColorspace, 0, MagickFalse, MagickFalse);
    MagickSetImageFormat(wand, "GIF");
    blob = MagickGetImageBlob(wand, &length);
    benchmark::DoNotOptimize(blob);
    MagickRelinquishMemory(blob);
    DestroyMagickWand(jpeg);
    DestroyMagickWand(wand);
  }
}

void print_thumbnail(benchmark::State& state) {
  const auto& doc = fixture().doc;
  for (auto _ : state) {
    const auto rgba = corvanthel_compose::thumbnail_buffer(doc, 400).to_rgba8();
    benchmark::DoNotOptimize(rgba.data());
  }
}

void print_thumbnail_vips(benchmark::State& state) {
  const auto& rgba = fixture().rgba;
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(rgba.data(), rgba.size(), int(kWidth), int(kHeight),
                                               4, VIPS_FORMAT_UCHAR);
    VipsImage* thumb = nullptr;
    if (vips_thumbnail_image(in, &thumb, 400, nullptr) != 0) state.SkipWithError("thumbnail");
    corvanthel_bench::vips_write_out(thumb);
    g_object_unref(in);
  }
}

// A Save for Web dialog in 4-Up over a small document, drawn until its panes are made; then the
// idle frames, which must optimise nothing.
std::uint64_t g_idle_optimised = 0;
void idle_frame(benchmark::State& state) {
  corvanthel_uikit::NullBackend backend({1400.0f, 900.0f});
  corvanthel_ui::CorvanthelApp app(corvanthel_bench::session_with_layers(1, 600, 400),
                                   corvanthel_ui::Services{});
  app.attach(backend.ctx());
  const auto run = [&](corvanthel_uikit::Context& c) {
    app.logic(c);
    app.ui(c);
  };
  const std::uint64_t id = corvanthel_ui::file_ui::open_web(app);
  for (auto& d : app.ui_state.dialogs)
    if (d.id == id) d.fields.insert_or_assign("__view", "4up");
  for (int i = 0; i < 3; ++i) backend.frame(run);
  const std::uint64_t before = corvanthel_ui::file_ui::panes_optimised();
  for (auto _ : state) backend.frame(run);
  g_idle_optimised = corvanthel_ui::file_ui::panes_optimised() - before;
  state.counters["optimised"] = double(g_idle_optimised);
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios (our time / peer; goal at most 1x)\n");
  corvanthel_bench::print_ratio(v, "saveForWeb4Up", "reduceJpegGif/magick",
                                "Save for Web 4-Up first frame / ImageMagick 640 px JPEG + GIF",
                                "1x");
  corvanthel_bench::print_ratio(v, "printThumbnail", "thumbnail/vips",
                                "print preview thumbnail / libvips thumbnail", "1x");
  std::printf("Idle Save for Web frames optimised %llu panes (goal 0)\n",
              static_cast<unsigned long long>(g_idle_optimised));
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  MagickWandGenesis();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)fixture();  // the pixels are built outside the timings
  corvanthel_bench::add_timed("saveForWeb4Up", four_up);
  corvanthel_bench::add_timed("reduceJpegGif/magick", four_up_magick);
  corvanthel_bench::add_timed("printThumbnail", print_thumbnail);
  corvanthel_bench::add_timed("thumbnail/vips", print_thumbnail_vips);
  corvanthel_bench::add_timed("idleSaveForWebFrame", idle_frame);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  MagickWandTerminus();
  vips_shutdown();
  return 0;
}
