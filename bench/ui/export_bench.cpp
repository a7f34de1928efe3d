// The Export As preview rebuilt for a 6000 x 4000 RGBA document, as the dialog rebuilds it after
// a change of its settings (the private copy scaled to 360 pixels and rendered, the copy scaled
// to 512 pixels and encoded as JPEG for the size estimate), against libvips's `thumbnail` to 360
// and 512 pixels with `jpegsave` to memory of the same pixels.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "../common/peer_reporter.hpp"
#include "../common/sampled_document.hpp"
#include "../common/vips_peer.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_ui/export_dialog.hpp"

namespace {

namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;

// Smooth colour ramps with a fine pattern and varying alpha: pixels a JPEG encoder works for.
std::uint8_t sample(std::uint32_t x, std::uint32_t y, int c) {
  switch (c) {
    case 0: return std::uint8_t((x * 255) / kWidth);
    case 1: return std::uint8_t((y * 255) / kHeight);
    case 2: return std::uint8_t(((x ^ y) & 63) * 4);
    default: return std::uint8_t(128 + ((x + y) & 127));
  }
}

corvanthel_bench::SampledDocument& fixture() {
  static corvanthel_bench::SampledDocument f =
      corvanthel_bench::sampled_document("bench.png", kWidth, kHeight, sample);
  return f;
}

const json::Object& jpeg_form() {
  static const json::Object form{
      {"format", "jpg"}, {"quality", 85}, {"transparency", true}, {"scale", 100}};
  return form;
}

void preview(benchmark::State& state) {
  const auto& doc = fixture().doc;
  for (auto _ : state) {
    auto shown = corvanthel_ui::export_dialog::export_document(doc, jpeg_form(), true, 360);
    if (!shown) state.SkipWithError(shown.error().c_str());
    const auto rgba = corvanthel_compose::thumbnail_buffer(*shown, 360).to_rgba8();
    benchmark::DoNotOptimize(rgba.data());
    auto small = corvanthel_ui::export_dialog::export_document(doc, jpeg_form(), true, 512);
    if (!small) state.SkipWithError(small.error().c_str());
    corvanthel_io::ExportOptions options;
    options.encode.jpeg_quality = 85;
    auto file = corvanthel_io::export_(*small, "estimate.jpg", options);
    if (!file) state.SkipWithError("the estimate's encoding failed");
    benchmark::DoNotOptimize(file->bytes.data());
  }
}

void preview_vips(benchmark::State& state) {
  const auto& rgba = fixture().rgba;
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(rgba.data(), rgba.size(), int(kWidth), int(kHeight),
                                               4, VIPS_FORMAT_UCHAR);
    VipsImage* thumb = nullptr;
    if (vips_thumbnail_image(in, &thumb, 360, nullptr) != 0) state.SkipWithError("thumbnail");
    corvanthel_bench::vips_write_out(thumb);
    VipsImage* small = nullptr;
    if (vips_thumbnail_image(in, &small, 512, nullptr) != 0) state.SkipWithError("thumbnail");
    // JPEG has no alpha: flattened onto white as the export flattens.
    VipsImage* flat = nullptr;
    VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
    if (vips_flatten(small, &flat, "background", white, nullptr) != 0)
      state.SkipWithError("flatten");
    vips_area_unref(VIPS_AREA(white));
    void* buf = nullptr;
    std::size_t len = 0;
    if (vips_jpegsave_buffer(flat, &buf, &len, "Q", 85, nullptr) != 0) state.SkipWithError("jpeg");
    benchmark::DoNotOptimize(buf);
    g_free(buf);
    g_object_unref(flat);
    g_object_unref(small);
    g_object_unref(in);
  }
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios (our time / libvips; goal at most 1x)\n");
  corvanthel_bench::print_ratio(v, "exportPreview", "thumbnailJpegsave/vips",
                                "Export As preview and estimate / thumbnail + jpegsave", "1x");
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)fixture();  // the pixels are built outside the timings
  corvanthel_bench::add_timed("exportPreview", preview);
  corvanthel_bench::add_timed("thumbnailJpegsave/vips", preview_vips);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
