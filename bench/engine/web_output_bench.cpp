// Web and print output on a 6000 × 4000 (24-megapixel) synthetic photograph, beside peers on
// the same pixels in the same run:
// - JPEG at quality 60 with optimised coding against libvips `jpegsave` (optimised too) and
//   ImageMagick's program (ours starts from the float working pixels and makes the 8-bit RGB
//   itself, where libvips is handed those bytes);
// - PNG-8 with 256 colours, the selective palette and diffusion against `pngquant` (the PSNR of
//   each to the source printed beside the times);
// - GIF with 128 colours against ImageMagick and `gifsicle`;
// - 100 slices (a 10 × 10 grid) against the whole image as one PNG-24;
// - the print PDF against MuPDF's `mutool convert` writing the same image as PDF.
// The programs run as processes on files written beforehand; their times include reading them.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_engine/print_cmds.hpp"
#include "corvanthel_engine/web_cmds.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"
#include "photo_pixels.hpp"

namespace {

using namespace corvanthel_engine;
using Pixel = std::array<float, 4>;

// At this size photo() holds 72 MB of bytes and working() 384 MB of floats. Both sides divide
// evenly by 10, which the slice grid relies on, and the command line in kRaw spells the same size
// out as text, so a change here has to be made there too.
constexpr int kW = 6000, kH = 4000;
const std::string kDir = (std::filesystem::temp_directory_path() / "corvanthel_web_bench").string();

// RGB8 of a photograph-like image: broad colour gradients, hard-edged shapes and grain.
const std::vector<std::uint8_t>& photo() {
  // Built on the first call and kept until the process ends, so our encoder, libvips and the PSNR
  // all read one buffer.
  static const std::vector<std::uint8_t> px = corvanthel_bench::photo_rgb8(kW, kH);
  return px;
}

// The same picture as opaque float RGBA, with bytes scaled so that 255 becomes 1.0 and 51 becomes
// 0.2. prepare_files() makes the first call, so the conversion falls outside the timed loops.
const std::vector<Pixel>& working() {
  static const std::vector<Pixel> px = [] {
    const auto& rgb = photo();
    std::vector<Pixel> out(rgb.size() / 3);
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = {rgb[i * 3] / 255.0f, rgb[i * 3 + 1] / 255.0f, rgb[i * 3 + 2] / 255.0f, 1.0f};
    return out;
  }();
  return px;
}

// Both results are dereferenced without a check, so `params` has to be valid JSON that describes
// valid settings; the callers pass literals.
web_cmds::WebSettings settings(const char* params) {
  return *web_cmds::WebSettings::from_params(*corvanthel_base::json::parse(params), "bench");
}

// Rectangles here are given by their edges (left, top, right, bottom), not by an origin and a
// size.
const corvanthel_geom::Rect kWhole{0, 0, kW, kH};

// Compares RGB only and skips the alpha of `rgba`, which must hold four bytes for each pixel of
// photo() in the same order. If every channel were off by 5, the mean square error would be 25 and
// the result 10 * log10(65025 / 25), about 34.15 dB.
double psnr(const std::vector<std::uint8_t>& rgba) {
  const auto& src = photo();
  double sum = 0;
  const std::size_t n = src.size() / 3;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < 3; ++c) {
      const double d = double(src[i * 3 + c]) - double(rgba[i * 4 + c]);
      sum += d * d;
    }
  const double mse = sum / double(n * 3);
  // Identical pictures have no error to divide by, so they get a fixed 99 dB.
  return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// Set by png8 and pngquant_png and printed by print_ratios; a figure stays 0 when its case is
// filtered out of the run.
double g_ours_psnr = 0, g_pngquant_psnr = 0;

void optimize_as(benchmark::State& state, const char* params) {
  // Parsed before the loop, so that only the encoding is timed.
  const auto s = settings(params);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    auto o = web_cmds::optimize(working(), kW, kWhole, s, std::nullopt, std::nullopt, 72.0f, false);
    if (!o) state.SkipWithError("optimize failed");
    benchmark::DoNotOptimize(o);
  }
}

void jpeg(benchmark::State& state) { optimize_as(state, R"({"format":"jpeg","quality":60})"); }
void gif(benchmark::State& state) {
  optimize_as(state, R"({"format":"gif","colors":128,"dither":"diffusion"})");
}
// Apart from optimize_as because it needs the preview pixels of the result for the PSNR; its last
// argument is true where the other cases pass false.
void png8(benchmark::State& state) {
  const auto s =
      settings(R"({"format":"png8","colors":256,"palette":"selective","dither":"diffusion"})");
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    auto o = web_cmds::optimize(working(), kW, kWhole, s, std::nullopt, std::nullopt, 72.0f, true);
    if (!o) state.SkipWithError("optimize failed");
    g_ours_psnr = psnr(o->preview);
  }
}
void whole_png24(benchmark::State& state) { optimize_as(state, R"({"format":"png24"})"); }
void slices(benchmark::State& state) {
  const auto s = settings(R"({"format":"png24"})");
  const corvanthel_bench::UsageCounters usage(state);
  // One iteration encodes all 100 slices, so its time compares directly with one iteration of
  // "whole".
  for (auto _ : state)
    for (int j = 0; j < 10; ++j)
      for (int i = 0; i < 10; ++i) {
        // Multiplying before dividing gives neighbours the same edge, so the slices cover the
        // picture without gaps or overlap: column 3 runs from 1800 to 2400, and column 4 starts at
        // 2400.
        const corvanthel_geom::Rect r{i * kW / 10, j * kH / 10, (i + 1) * kW / 10,
                                      (j + 1) * kH / 10};
        auto o = web_cmds::optimize(working(), kW, r, s, std::nullopt, std::nullopt, 72.0f, false);
        benchmark::DoNotOptimize(o);
      }
}

void vips_jpeg(benchmark::State& state) {
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    // This wraps the bytes of photo() without copying them, so they must outlive the image, as the
    // static vector does.
    VipsImage* in =
        vips_image_new_from_memory(photo().data(), photo().size(), kW, kH, 3, VIPS_FORMAT_UCHAR);
    void* buf = nullptr;
    std::size_t len = 0;
    // libvips allocates the output buffer and the caller frees it with g_free, which accepts the
    // null left by a failed save. The closing nullptr ends the option list.
    if (vips_jpegsave_buffer(in, &buf, &len, "Q", 60, "optimize_coding", TRUE, nullptr) != 0)
      state.SkipWithError("vips failed");
    g_free(buf);
    g_object_unref(in);
  }
}

// Runs a program line, timing it by hand.
void program(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // std::system waits for the shell to finish, so the time covers starting the process as well
    // as its work. A non-zero exit status marks the case as failed.
    if (std::system((line + " >/dev/null 2>&1").c_str()) != 0) state.SkipWithError(line.c_str());
    // Only counts for cases registered with manual timing, so whatever calls program() must be
    // registered that way in main.
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

// Writes the inputs of the peer programs, so it has to run before their cases: raw samples for
// ImageMagick, a PNG for pngquant and mutool, a GIF for gifsicle. Each stream is a temporary that
// closes at the end of its statement, so the files are complete on return.
void prepare_files() {
  std::filesystem::create_directories(kDir);
  std::ofstream(kDir + "/photo.rgb", std::ios::binary)
      .write(reinterpret_cast<const char*>(photo().data()), std::streamsize(photo().size()));
  const auto png = web_cmds::optimize(working(), kW, kWhole, settings(R"({"format":"png24"})"),
                                      std::nullopt, std::nullopt, 72.0f, false);
  std::ofstream(kDir + "/photo.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->bytes.data()), std::streamsize(png->bytes.size()));
  // Written without dithering; gifsicle does the reduction to 128 colours and its own dithering on
  // this file.
  const auto gif256 =
      web_cmds::optimize(working(), kW, kWhole, settings(R"({"format":"gif","dither":"none"})"),
                         std::nullopt, std::nullopt, 72.0f, false);
  std::ofstream(kDir + "/photo.gif", std::ios::binary)
      .write(reinterpret_cast<const char*>(gif256->bytes.data()),
             std::streamsize(gif256->bytes.size()));
}

// Raw samples carry no header, so size and depth must come before the file name. Built from kDir,
// which therefore has to be defined above it.
const std::string kRaw = "-size 6000x4000 -depth 8 rgb:" + kDir + "/photo.rgb";

void magick_jpeg(benchmark::State& s) {
  program(s, "convert " + kRaw + " -quality 60 " + kDir + "/m.jpg");
}
void magick_gif(benchmark::State& s) {
  program(s, "convert " + kRaw + " -dither FloydSteinberg -colors 128 " + kDir + "/m.gif");
}
void gifsicle_gif(benchmark::State& s) {
  program(s, "gifsicle --colors 128 --dither -o " + kDir + "/g.gif " + kDir + "/photo.gif");
}
void pngquant_png(benchmark::State& s) {
  // Without --force pngquant refuses to overwrite an existing output, and the second iteration
  // would fail on the file of the first.
  program(s, "pngquant --force --speed 3 256 --output " + kDir + "/q.png " + kDir + "/photo.png");
  // Read and scored once the timed loop is over, so decoding does not count against pngquant.
  const std::string bytes = [] {
    std::ifstream in(kDir + "/q.png", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  auto image = corvanthel_codecs::decode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (image) g_pngquant_psnr = psnr(image->to_rgba8());
}

void print_pdf(benchmark::State& state) {
  print_cmds::PrintJob job;
  job.image = {photo(), std::nullopt, 3, kW, kH};
  job.layout = {612, 792, 18, 204, 576, 384, 0.8, false, false, false};
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    auto pdf = print_cmds::print_pdf(job);
    benchmark::DoNotOptimize(pdf);
  }
}
// ImageMagick's security policy forbids writing PDF on Debian: MuPDF's program writes the same
// image (read from its PNG) as a compressed PDF instead.
void mutool_pdf(benchmark::State& s) {
  program(s, "mutool convert -O compress -o " + kDir + "/m.pdf " + kDir + "/photo.png");
}

// The keys must match the names registered in main exactly. A ratio below 1 means ours is faster:
// 300 ms against 400 ms gives 0.75x.
void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios (our time / the peer's; goal: at most 1x the fastest peer)\n");
  corvanthel_bench::print_ratio(v, "jpeg60", "jpeg60/vips", "JPEG q60 / libvips jpegsave", "1x");
  constexpr auto kProgram = corvanthel_bench::Peer::OtherProgram;
  corvanthel_bench::print_ratio(v, "jpeg60", "jpeg60/magick", "JPEG q60 / ImageMagick", "1x",
                                kProgram);
  corvanthel_bench::print_ratio(v, "png8", "png8/pngquant", "PNG-8 256 / pngquant", "1x", kProgram);
  std::printf("%-44s ours %.2f dB, pngquant %.2f dB\n", "PSNR of PNG-8 to the source", g_ours_psnr,
              g_pngquant_psnr);
  corvanthel_bench::print_ratio(v, "gif128", "gif128/magick", "GIF 128 / ImageMagick", "1x",
                                kProgram);
  corvanthel_bench::print_ratio(v, "gif128", "gif128/gifsicle", "GIF 128 / gifsicle", "1x",
                                kProgram);
  // Both sides are our own encoder, so this shows what cutting the picture into slices costs.
  corvanthel_bench::print_ratio(v, "slices100", "whole", "100 slices / the whole image", "1.2x");
  corvanthel_bench::print_ratio(v, "printPdf", "printPdf/mutool", "print PDF / mutool convert",
                                "1x", kProgram);
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  prepare_files();
  const auto once = [](const char* name, auto f, bool manual) {
    // The iteration count is fixed at two, so the library does not repeat these long cases to fill
    // a minimum time.
    auto* b = benchmark::RegisterBenchmark(name, f)->Iterations(2)->Unit(benchmark::kMillisecond);
    // Cases that launch a program report their own time through SetIterationTime; the others use
    // wall-clock time, which also covers work done on other threads.
    if (manual)
      b->UseManualTime();
    else
      b->UseRealTime();
  };
  once("jpeg60", jpeg, false);
  once("jpeg60/vips", vips_jpeg, false);
  once("jpeg60/magick", magick_jpeg, true);
  once("png8", png8, false);
  once("png8/pngquant", pngquant_png, true);
  once("gif128", gif, false);
  once("gif128/magick", magick_gif, true);
  once("gif128/gifsicle", gifsicle_gif, true);
  once("whole", whole_png24, false);
  once("slices100", slices, false);
  once("printPdf", print_pdf, false);
  once("printPdf/mutool", mutool_pdf, true);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
