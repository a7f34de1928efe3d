// One 6000 × 4000 RGB layer, in one run:
// - "layer.copyToDocument" into a CMYK document beside Little CMS converting the same pixels
//   from the layer's sRGB to the destination's CMYK profile (relative colorimetric with
//   black-point compensation, as the command's default colour settings ask);
// - "layer.quickExportAsPng" beside libpng writing the same pixels as 8-bit RGBA at the same
//   settings (zlib level 6, every filter, no interlacing), both to a file.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "peer_reporter.hpp"

namespace {

using namespace corvanthel_engine;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;

// Unsigned 32 bits hold the pixel count, 6000 * 4000 = 24,000,000. Byte counts are four times
// that, 96,000,000, and are widened to size_t before multiplying.
constexpr std::uint32_t kW = 6000, kH = 4000;

// Smooth colour ramps with a fine pattern, opaque: what a photograph's layer holds to a codec.
const std::vector<std::uint8_t>& rgba_pixels() {
  // The static is filled on the first call and lives until the program ends, so pointers into it,
  // such as the rows in libpng_export, stay valid throughout.
  static const std::vector<std::uint8_t> px = [] {
    std::vector<std::uint8_t> out(std::size_t{kW} * kH * 4);
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        std::uint8_t* p = &out[(std::size_t{y} * kW + x) * 4];
        // Multiplying before dividing keeps the ramp in integers: x = 3000 gives 765000 / 6000 =
        // 127, and the last column, 5999, gives 254.
        p[0] = static_cast<std::uint8_t>(x * 255 / kW);
        p[1] = static_cast<std::uint8_t>(y * 255 / kH);
        // The XOR keeps its low six bits, so blue stays within 96 to 159 and repeats every 64
        // pixels both ways; x = 5, y = 3 gives 6 + 96 = 102.
        p[2] = static_cast<std::uint8_t>((x ^ y) & 0x3f) + 96;
        p[3] = 255;
      }
    return out;
  }();
  return px;
}

Layer big_layer() {
  Surface s({ColorMode::Rgb, SampleType::U8, true});
  s.write_interleaved(corvanthel_geom::Rect::from_size(0, 0, kW, kH), rgba_pixels());
  return Layer("Photo", LayerContent::raster(std::move(s)));
}

// Order matters here: the RGB source is added first and the layerless CMYK document second, which
// is the 1 that copy_to_cmyk passes as "document".
Session two_documents() {
  Session s;
  Document source("source", kW, kH, ColorMode::Rgb, SampleType::U8);
  source.layers.push_back(big_layer());
  s.add_document(std::move(source), std::nullopt);
  s.add_document(Document("print", kW, kH, ColorMode::Cmyk, SampleType::U8), std::nullopt);
  s.active = 0;
  return s;
}

// SkipWithError does not leave the caller: the rest of the current iteration still runs, and the
// benchmark loop stops at its next check.
void fail_if(benchmark::State& state, const Result<json::Value>& r) {
  if (!r) state.SkipWithError(to_string(r.error()).c_str());
}

void copy_to_cmyk(benchmark::State& state) {
  Session s = two_documents();
  for (auto _ : state) {
    s.active = 0;
    auto r = s.execute("layer.copyToDocument", *json::parse(R"({"document":1})"));
    fail_if(state, r);
    // The undo stays out of the timing, and without it each run would add another layer to the
    // destination.
    state.PauseTiming();
    (void)s.undo();  // the destination empty again
    state.ResumeTiming();
  }
}

// Profiles, transform and output buffer are set up before the loop, so that only the pixel
// conversion is timed.
void lcms_to_cmyk(benchmark::State& state) {
  // The destination's profile: the working CMYK space, the built-in coated CMYK.
  const auto cmyk = corvanthel_cms::builtin::coated_cmyk_stored_bytes();
  cmsHPROFILE in = cmsCreate_sRGBProfile();
  cmsHPROFILE out = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGBA_8, out, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA);
  // Four bytes per pixel for C, M, Y and K; the output format has no alpha channel.
  std::vector<std::uint8_t> ink(std::size_t{kW} * kH * 4);
  for (auto _ : state) {
    // The last argument counts pixels, not bytes.
    cmsDoTransform(t, rgba_pixels().data(), ink.data(), kW * kH);
    benchmark::DoNotOptimize(ink.data());
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
}

// The process id in the name keeps two runs at the same time from writing to one file.
std::string scratch_path(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()) + ".png"))
      .string();
}

void quick_export(benchmark::State& state) {
  Session s;
  Document d("source", kW, kH, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(big_layer());
  s.add_document(std::move(d), std::nullopt);
  const std::string path = scratch_path("quick_export_bench");
  json::Object params;
  params.insert_or_assign("path", path);
  for (auto _ : state) fail_if(state, s.execute("layer.quickExportAsPng", params));
  // Removed once after the loop, so that deleting the file is not timed.
  std::filesystem::remove(path);
}

// Opening, encoding and closing the file all fall inside the timing. The write structure is made
// anew in each run, since one serves a single image.
void libpng_export(benchmark::State& state) {
  const std::string path = scratch_path("libpng_bench");
  std::vector<png_bytep> rows(kH);
  for (std::uint32_t y = 0; y < kH; ++y)
    rows[y] = const_cast<png_bytep>(rgba_pixels().data() + std::size_t{y} * kW * 4);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports a failure by jumping back here, so this must
    // come before the calls that write.
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_init_io(png, f);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    // Compression level and filters have to be set before the header and rows are written. With
    // all filters allowed, libpng tries each on every row and keeps the one it estimates to
    // compress best.
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so those bytes count in the time too.
    std::fclose(f);
  }
  std::filesystem::remove(path);
}

// The first two names in each call must match those registered in main, ours before the peer's.
void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\n");
  corvanthel_bench::print_ratio(v, "copyToDocument/cmyk", "lcms/cmyk", "copyToDocument into CMYK vs Little CMS", "1.2x");
  corvanthel_bench::print_ratio(v, "quickExportAsPng", "libpng/rgba", "quickExportAsPng vs libpng", "1.1x");
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes its own flags out of argv, so whatever is left for the next check is unknown
  // and ends the run.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)rgba_pixels();  // built once, outside the timings
  corvanthel_bench::add_timed("copyToDocument/cmyk", copy_to_cmyk);
  corvanthel_bench::add_timed("lcms/cmyk", lcms_to_cmyk);
  corvanthel_bench::add_timed("quickExportAsPng", quick_export);
  corvanthel_bench::add_timed("libpng/rgba", libpng_export);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
