// An adaptive 256-colour palette and diffusion dither on 4000 × 3000 pixels (a crop of the filter
// picture), on one thread and on eight, beside libimagequant (quantize and remap with full
// dithering) in the same run, with the mean colour error (ΔE 2000 over every fourth pixel of
// every fourth row) of both; ImageMagick's `-dither FloydSteinberg -colors 256` is reported,
// its run reading and writing the same raw files without quantising subtracted.
#include <benchmark/benchmark.h>
#include <libimagequant.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "corvanthel_algo/quantize.hpp"
#include "corvanthel_color/convert.hpp"
#include "delta_e.hpp"
#include "filter_bench.hpp"

namespace {

namespace q = corvanthel_algo::quantize;
using namespace corvanthel_bench::filters;

// Row length and row count of the crop: 12,000,000 pixels, so 48,000,000 bytes as RGBA. The crop
// is taken from the top left corner of `picture()`, whose rows are kW pixels long, so kQw must not
// exceed kW.
constexpr int kQw = 4000, kQh = 3000;

const std::vector<std::uint8_t>& crop() {
  static const std::vector<std::uint8_t> v = [] {
    std::vector<std::uint8_t> out(std::size_t(kQw) * kQh * 4);
    // Copied row by row because the strides differ: row 1 starts at byte kW * 4 in the picture but
    // at byte 16,000 in the crop.
    for (int y = 0; y < kQh; ++y)
      std::copy_n(picture().data() + std::size_t(y) * kW * 4, std::size_t(kQw) * 4,
                  out.data() + std::size_t(y) * kQw * 4);
    return out;
  }();
  return v;
}

// Mean ΔE 2000 of a sample of `rgb` (3 bytes a pixel) against the crop.
double mean_error(const std::vector<std::uint8_t>& rgb) {
  const auto lab = [](const std::uint8_t* c) {
    return corvanthel_color::convert::srgb_to_lab(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
  };
  double sum = 0;
  std::size_t n = 0;
  // Visits 1000 × 750 = 750,000 pixels. `rgb` must hold the whole crop at 3 bytes a pixel, since
  // it is indexed without a bounds check.
  for (int y = 0; y < kQh; y += 4)
    for (int x = 0; x < kQw; x += 4) {
      // One pixel index serves both layouts: pixel 4 starts at byte 16 of the crop, whose alpha is
      // ignored, and at byte 12 of `rgb`.
      const std::size_t i = std::size_t(y) * kQw + std::size_t(x);
      sum += corvanthel_bench::delta_e_2000(lab(&crop()[i * 4]), lab(&rgb[i * 3]));
      ++n;
    }
  return sum / double(n);
}

// Filled by the benchmark functions and read by print_ratios. A slot stays 0 if its benchmark did
// not run, and slot 0 keeps the value of whichever thread count of ours ran last.
double g_errors[3] = {0, 0, 0};  // ours, libimagequant, ImageMagick

void ours(benchmark::State& state, int threads) {
  tbb::task_arena arena(threads);
  // Declared outside the loop so that the input buffer is allocated once and the last palette and
  // indices are still there for the error measurement.
  std::vector<q::Rgba> px(std::size_t(kQw) * kQh);
  std::vector<std::uint8_t> idx;
  q::Palette palette;
  for (auto _ : state) {
    // Conversion to floats in 0..1 (byte 51 becomes 0.2) is kept out of the timing.
    state.PauseTiming();
    for (std::size_t i = 0; i < px.size(); ++i)
      for (int c = 0; c < 4; ++c)
        px[i][std::size_t(c)] = float(crop()[i * 4 + std::size_t(c)]) / 255.0f;
    state.ResumeTiming();
    // Running inside the arena caps the parallelism at `threads`; both building the palette and
    // remapping are timed.
    arena.execute([&] {
      palette = *q::build_palette(px, q::PaletteKind::Adaptive, 256, q::ForcedColors::None);
      idx = q::quantize(px, kQw, palette, q::DitherKind::Diffusion, std::nullopt, 1.0f);
    });
  }
  std::vector<std::uint8_t> rgb(idx.size() * 3);
  // Expands indices to colours after the timed loop: pixel 2 fills bytes 6 to 8.
  for (std::size_t i = 0; i < idx.size(); ++i)
    for (int c = 0; c < 3; ++c) rgb[i * 3 + std::size_t(c)] = palette[idx[i]][std::size_t(c)];
  g_errors[0] = mean_error(rgb);
  state.counters["deltaE2000"] = g_errors[0];
  state.SetItemsProcessed(state.iterations() * std::int64_t(kQw) * kQh);
}

void imagequant(benchmark::State& state) {
  std::vector<std::uint8_t> idx(std::size_t(kQw) * kQh);
  std::vector<std::uint8_t> rgb(idx.size() * 3);
  for (auto _ : state) {
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, 256);
    // The image refers to the crop's pixels rather than copying them, so they must outlive it; the
    // static vector does. A gamma of 0 selects the library's default.
    liq_image* image = liq_image_create_rgba(attr, crop().data(), kQw, kQh, 0);
    liq_result* result = nullptr;
    if (liq_image_quantize(image, attr, &result) != LIQ_OK) {
      state.SkipWithError("libimagequant failed");
      return;
    }
    // The level has to be set before remapping, and the palette is fetched afterwards because
    // remapping can still adjust it.
    liq_set_dithering_level(result, 1.0f);
    liq_write_remapped_image(result, image, idx.data(), idx.size());
    const liq_palette* pal = liq_get_palette(result);
    // Expanding to RGB serves only the error measurement, so it is not timed. It must come before
    // the result is destroyed, as `pal` belongs to it.
    state.PauseTiming();
    for (std::size_t i = 0; i < idx.size(); ++i) {
      const liq_color& c = pal->entries[idx[i]];
      rgb[i * 3] = c.r, rgb[i * 3 + 1] = c.g, rgb[i * 3 + 2] = c.b;
    }
    state.ResumeTiming();
    liq_result_destroy(result);
    liq_image_destroy(image);
    liq_attr_destroy(attr);
  }
  g_errors[1] = mean_error(rgb);
  state.counters["deltaE2000"] = g_errors[1];
  state.SetItemsProcessed(state.iterations() * std::int64_t(kQw) * kQh);
}

// Wall time of a whole command, shell and process start included, or 0 if it exits with a failure.
double run_seconds(const std::string& cmd) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return 0.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void magick(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "corvanthel_quantize_bench";
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the file is complete before
  // `convert` reads it.
  std::ofstream(dir / "in.rgba", std::ios::binary)
      .write(reinterpret_cast<const char*>(crop().data()), std::streamsize(crop().size()));
  // Raw pixels carry no header, so size and depth must be given on the command line.
  const std::string io = "convert -size " + std::to_string(kQw) + "x" + std::to_string(kQh) +
                         " -depth 8 rgba:" + (dir / "in.rgba").string();
  for (auto _ : state) {
    const double full = run_seconds(
        io + " -alpha off -dither FloydSteinberg -colors 256 rgb:" + (dir / "out.rgb").string());
    const double plain = run_seconds(io + " -alpha off rgb:" + (dir / "plain.rgb").string());
    // With 9.0 s for the full run and 1.5 s for the plain one, 7.5 s is reported. The floor keeps
    // the time positive when the difference is not.
    state.SetIterationTime(std::max(full - plain, 1e-6));
  }
  std::ifstream in(dir / "out.rgb", std::ios::binary);
  const std::vector<std::uint8_t> rgb((std::istreambuf_iterator<char>(in)), {});
  // Only a complete output is measured, because mean_error reads up to the last sampled row.
  if (rgb.size() == std::size_t(kQw) * kQh * 3) g_errors[2] = mean_error(rgb);
  state.counters["deltaE2000"] = g_errors[2];
  state.SetItemsProcessed(state.iterations() * std::int64_t(kQw) * kQh);
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatio (peer time / our time; above 1: ahead of the peer)\n");
  for (int t : {1, 8}) {
    const std::string ours_name = "palette256Diffusion/t" + std::to_string(t);
    for (const char* peer :
         {"palette256Diffusion/libimagequant", "palette256Diffusion/imagemagick"}) {
      const double a = corvanthel_bench::value_of(v, ours_name),
                   b = corvanthel_bench::value_of(v, peer);
      // Both rates count the same pixels, so ours over the peer's equals peer time over our time:
      // 24 million a second against 12 million prints 2.00x.
      if (a > 0 && b > 0) std::printf("  %-36s %-26s %5.2fx\n", peer, ours_name.c_str(), a / b);
    }
  }
  std::printf("Mean ΔE 2000: ours %.3f, libimagequant %.3f, ImageMagick %.3f\n", g_errors[0],
              g_errors[1], g_errors[2]);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Real time is used because the work is spread over threads. The names must match those that
  // print_ratios looks up.
  for (int t : {1, 8})
    benchmark::RegisterBenchmark(("palette256Diffusion/t" + std::to_string(t)).c_str(),
                                 [t](benchmark::State& st) { ours(st, t); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("palette256Diffusion/libimagequant", imagequant)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  // Manual time is needed here, since magick reports a difference of two runs instead of the
  // loop's own duration.
  benchmark::RegisterBenchmark("palette256Diffusion/imagemagick", magick)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("items_per_second"),
                                          print_ratios);
  // Builds the crop before any benchmark starts; otherwise the first use, which may be inside a
  // timed section, would pay for it.
  benchmark::DoNotOptimize(crop());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
