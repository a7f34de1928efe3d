// Content-Aware Scale of a 3000 × 2000 photograph to 75 % of its width through the dispatch,
// against ImageMagick's `-liquid-rescale 75x100%` (the Debian build carries liblqr) on the same
// pixels, run as a process on a PPM copy (goal: at most its time). One run each.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/peer_reporter.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;
namespace fs = std::filesystem;

// At 75 % of the width, 750 of the 3000 columns go and 2250 × 2000 pixels remain.
constexpr std::uint32_t kWidth = 3000, kHeight = 2000;
const std::string kDir =
    (std::filesystem::temp_directory_path() / "corvanthel_content_aware_bench").string();

// A synthetic photograph, 8-bit RGB: a sky gradient, soft hills, a few sharp objects and
// sensor-like noise. The same every run.
std::vector<std::uint8_t> photo() {
  std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
  // The fixed seed makes the noise repeat from run to run. It advances once per channel in row
  // order, so changing the loop order changes the picture.
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const float fx = float(x) / kWidth, fy = float(y) / kHeight;
      // The horizon stays between 0.42 and 0.68 of the height, since the two waves add at most
      // 0.13 to either side of 0.55.
      const float hill = 0.55f + 0.08f * std::sin(fx * 11.0f) + 0.05f * std::cos(fx * 29.0f);
      const bool ground = fy > hill;
      const float dx1 = fx - 0.3f, dy1 = fy - 0.6f, dx2 = fx - 0.72f, dy2 = fy - 0.45f;
      // Both axes run from 0 to 1, so this circle is an ellipse in pixels: the radius of about
      // 0.063 is some 190 pixels across and 126 down.
      const bool sun = dx2 * dx2 + dy2 * dy2 < 0.004f;
      // The half width is 0.016 (48 pixels) at dy1 = 0 and narrows to 0.01 (30 pixels) from a
      // distance of 0.1 on.
      const bool tree = std::fabs(dx1) < 0.01f + 0.06f * std::max(0.0f, 0.1f - std::fabs(dy1)) &&
                        dy1 > -0.15f && dy1 < 0.1f;
      float c[3];
      // The order of the tests decides what covers what: sun over tree, tree over ground, ground
      // over sky.
      if (sun) {
        c[0] = 250, c[1] = 220, c[2] = 120;
      } else if (tree) {
        c[0] = 40, c[1] = 90 + 40 * std::sin(fy * 80.0f), c[2] = 30;
      } else if (ground) {
        c[0] = 90 + 40 * fy, c[1] = 120 + 30 * std::sin(fx * 40.0f + fy * 13.0f), c[2] = 60;
      } else {
        c[0] = 110 + 60 * fy, c[1] = 150 + 50 * fy, c[2] = 230 - 20 * fy;
      }
      for (int k = 0; k < 3; ++k) {
        seed = seed * 1664525u + 1013904223u;
        // The top four bits give 0 to 15, so the noise lies between -9 and +9. The sun's red of
        // 250 can therefore reach 259, which is why the value is clamped before the cast to a
        // byte.
        const float v = c[k] + (float(seed >> 28) - 7.5f) * 1.2f;
        rgb[(std::size_t(y) * kWidth + x) * 3 + std::size_t(k)] =
            static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  return rgb;
}

// Built on first use and then shared, so the session and the PPM file get the same bytes.
const std::vector<std::uint8_t>& pixels() {
  static const std::vector<std::uint8_t> p = photo();
  return p;
}

// Turns the bytes into RGBA floats from 0 to 1, for example 51 into 0.2, and writes them to an
// 8-bit surface in one call. The float buffer takes 96 MB, and callers build the session before
// their timed loop.
Session session_with_photo() {
  corvanthel_raster::Surface s(
      {corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
  std::vector<float> values(std::size_t(kWidth) * kHeight * 4);
  const auto& rgb = pixels();
  for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i) {
    for (int k = 0; k < 3; ++k)
      values[i * 4 + std::size_t(k)] = float(rgb[i * 3 + std::size_t(k)]) / 255.0f;
    values[i * 4 + 3] = 1.0f;
  }
  s.write_region(corvanthel_geom::Rect::from_size(0, 0, kWidth, kHeight), values);
  corvanthel_doc::Document doc("Photo", kWidth, kHeight, corvanthel_color::ColorMode::Rgb,
                               corvanthel_color::SampleType::U8);
  doc.layers.emplace_back("Photo", corvanthel_doc::LayerContent::raster(std::move(s)));
  Session session;
  session.add_document(std::move(doc), std::nullopt);
  return session;
}

void content_aware_scale(benchmark::State& state) {
  Session s = session_with_photo();
  const json::Value params = json::Object{{"scaleX", 75}};
  for (auto _ : state) {
    auto r = s.execute("edit.contentAwareScale", params);
    if (!r) state.SkipWithError(to_string(r.error()).c_str());
    // The undo brings back the full-width document for a further iteration and is kept out of the
    // time.
    state.PauseTiming();
    (void)s.undo();
    state.ResumeTiming();
  }
}

// The time covers the whole process: its start, reading the PPM, the rescale and writing the
// result. Only the input file is prepared outside the loop.
void liquid_rescale(benchmark::State& state) {
  fs::create_directories(kDir);
  const std::string in = kDir + "/photo.ppm", out = kDir + "/scaled.ppm";
  {
    // The stream closes at the end of this block, which flushes the file before the command reads
    // it.
    std::ofstream f(in, std::ios::binary);
    // A binary PPM has exactly one whitespace byte after the maximum value, and the raw RGB bytes
    // follow at once.
    f << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    f.write(reinterpret_cast<const char*>(pixels().data()), std::streamsize(pixels().size()));
  }
  for (auto _ : state) {
    if (std::system(("/usr/bin/convert " + in + " -liquid-rescale 75x100% " + out + " 2>/dev/null")
                        .c_str()) != 0)
      state.SkipWithError("ImageMagick failed");
  }
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios\n");
  // These names must equal the ones registered in main. The ratio is printed only when both times
  // are above zero, which also rules out a division by zero.
  const double ours = corvanthel_bench::value_of(v, "edit.contentAwareScale/3000x2000 to 75%");
  const double peer = corvanthel_bench::value_of(v, "convert -liquid-rescale/3000x2000 to 75%");
  if (ours > 0 && peer > 0)
    std::printf("%-46s %.2fx ImageMagick's time (goal: at most 1x)\n",
                "Content-Aware Scale 3000x2000 to 75% width", ours / peer);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Wall-clock time is needed here because the peer works in a child process, whose CPU time would
  // not show in this one.
  for (const auto& [name, fn] :
       {std::pair{"edit.contentAwareScale/3000x2000 to 75%", &content_aware_scale},
        std::pair{"convert -liquid-rescale/3000x2000 to 75%", &liquid_rescale}})
    benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseRealTime()->Unit(
        benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
