// "paint.bucket" on a 4000 × 3000 photo-like layer at tolerance 32, against OpenCV's flood fill
// (fixed range, 4-connected, the same tolerance) followed by painting the colour through its mask;
// a dithered four-stop linear "paint.gradient" over the same layer, against cairo painting the same
// gradient over an ARGB32 image of it and against GIMP's gradient fill in batch mode (run as a
// process, timed inside its script).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "../common/gimp_batch.hpp"
#include "../common/peer_reporter.hpp"
#include "session_bench.hpp"

namespace {

using namespace corvanthel_bench::engine;

// Builds one deterministic synthetic picture and feeds the same pixels to the session commands,
// OpenCV and cairo, while GIMP fills a blank layer of equal size. Each in-process benchmark does
// its setup first and then loops, restoring its starting pixels with the timer paused, so that
// every fill meets the same input. `main` registers the runs under fixed names, and `print_ratios`
// uses those names to pair a command with its peers, so a renamed run must be changed in both
// places.
constexpr std::int32_t kW = 4000, kH = 3000;

// A smooth picture with a little grain: slow waves of colour, so that a tolerance of 32 makes a
// large region with an irregular edge.
std::uint8_t photo_channel(std::int32_t x, std::int32_t y, int c) {
  // The divisors grow with the channel, so the three waves drift apart: 260, 300 and 340 across,
  // 190, 220 and 250 down. The wave stays within ±70.
  const double wave = 70.0 * std::sin(x / (260.0 + 40.0 * c)) * std::cos(y / (190.0 + 30.0 * c));
  std::uint32_t h =
      std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u ^ std::uint32_t(c);
  // The shifts fold high bits down into the low four that the grain reads; multiplication alone
  // carries only upwards. Unsigned overflow wraps, so the same pixel gets the same grain in every
  // run.
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  // The low four bits give 0 to 15, hence a grain of -7.5 to 7.5. Together with the wave the value
  // stays between 50.5 and 205.5, inside the clamp's limits.
  const double grain = double(h & 15u) - 7.5;
  return std::uint8_t(std::clamp(128.0 + wave + grain, 0.0, 255.0));
}

std::vector<std::uint8_t> photo_rgba() {
  std::vector<std::uint8_t> out(std::size_t(kW) * kH * 4);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      std::uint8_t* p = &out[(std::size_t(y) * kW + std::size_t(x)) * 4];
      for (int c = 0; c < 3; ++c) p[c] = photo_channel(x, y, c);
      p[3] = 255;
    }
  return out;
}

const std::vector<std::uint8_t>& photo() {
  // Built on the first call and shared by all later ones. The benchmarks call it during setup,
  // which keeps the pixel generation out of their timed loops.
  static const std::vector<std::uint8_t> pixels = photo_rgba();
  return pixels;
}

// Seed point, tolerance and colour repeat the literals in `opencv_flood`; change them together or
// the two runs fill different regions.
const char* kFill =
    R"({"x": 2000, "y": 1500, "tolerance": 32, "antiAlias": false, "color": "#2040c0"})";

void bucket(benchmark::State& state) {
  Surface layer(kRgba8);
  layer.write_interleaved(corvanthel_geom::Rect{0, 0, kW, kH}, photo());
  Document doc =
      Document::with_background("Fill", kW, kH, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  doc.layers.push_back(corvanthel_doc::Layer("Photo", LayerContent::raster(std::move(layer))));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  const json::Value params = object(kFill);
  // Two untimed fills, each undone, warm the session and leave the layer as it was. The undo is
  // tried only if the fill succeeded.
  for (int warm = 0; warm < 2; ++warm) {
    if (!s.dispatch("paint.bucket", params, false) || !s.undo()) {
      state.SkipWithError("the first fills failed");
      return;
    }
  }
  for (auto _ : state) {
    fail_if(state, s.dispatch("paint.bucket", params, false));
    state.PauseTiming();
    // Without the undo, the next fill would start from a region already painted in one flat
    // colour, which is different work.
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

void opencv_flood(benchmark::State& state) {
  cv::Mat rgb(kH, kW, CV_8UC3);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      const std::uint8_t* p = &photo()[(std::size_t(y) * kW + std::size_t(x)) * 4];
      // Channels stay in R, G, B order instead of OpenCV's customary B, G, R; the fill colour
      // below is given in the same order.
      rgb.at<cv::Vec3b>(y, x) = cv::Vec3b(p[0], p[1], p[2]);
    }
  cv::Mat target, mask;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous iteration painted into `target`, so it is restored from the untouched `rgb`.
    rgb.copyTo(target);
    // `floodFill` needs a mask one pixel larger on each side and treats nonzero entries as
    // barriers, so a mask left from the last iteration would block the fill.
    mask = cv::Mat::zeros(kH + 2, kW + 2, CV_8UC1);
    state.ResumeTiming();
    // With the mask-only flag the image is not written and the new colour is ignored; `255 << 8`
    // is the value put into the mask. Fixed range compares each pixel with the seed, not with its
    // neighbour: a seed channel of 125 accepts 93 to 157.
    cv::floodFill(target, mask, cv::Point(2000, 1500), cv::Scalar(), nullptr,
                  cv::Scalar(32, 32, 32), cv::Scalar(32, 32, 32),
                  4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    // Image pixel (x, y) lies at (x + 1, y + 1) in the mask, so the view skips the one-pixel
    // border.
    target.setTo(cv::Scalar(0x20, 0x40, 0xc0), mask(cv::Rect(1, 1, kW, kH)));
    benchmark::DoNotOptimize(target.data);
  }
}

// The gradient of every run: four colours from near the top left to near the bottom right.
constexpr double kGradFrom[2] = {200.0, 300.0}, kGradTo[2] = {3800.0, 2700.0};
constexpr std::uint8_t kGradColors[4][3] = {
    {208, 28, 48}, {32, 176, 64}, {24, 64, 224}, {240, 232, 192}};

void gradient(benchmark::State& state) {
  Surface layer(kRgba8);
  layer.write_interleaved(corvanthel_geom::Rect{0, 0, kW, kH}, photo());
  Document doc =
      Document::with_background("Gradient", kW, kH, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  doc.layers.push_back(corvanthel_doc::Layer("Photo", LayerContent::raster(std::move(layer))));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  std::string colors;
  for (const auto& c : kGradColors) {
    // Room for `#`, six digits and the terminator. The first colour, 208, 28, 48, becomes
    // `#d01c30`.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c[0], c[1], c[2]);
    colors += std::string(colors.empty() ? "\"" : ", \"") + hex + "\"";
  }
  const json::Value params = object(
      "{\"from\": [" + std::to_string(kGradFrom[0]) + ", " + std::to_string(kGradFrom[1]) +
      "], \"to\": [" + std::to_string(kGradTo[0]) + ", " + std::to_string(kGradTo[1]) +
      "], \"colors\": [" + colors + "], \"dither\": true}");
  for (int warm = 0; warm < 2; ++warm) {
    if (!s.dispatch("paint.gradient", params, false) || !s.undo()) {
      state.SkipWithError("the first gradients failed");
      return;
    }
  }
  for (auto _ : state) {
    fail_if(state, s.dispatch("paint.gradient", params, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

// cairo: the same gradient, padded, painted over an ARGB32 copy of the layer.
void cairo_gradient(benchmark::State& state) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  const int stride = cairo_image_surface_get_stride(image);
  // Rows are laid out with cairo's own stride, so that the whole buffer can be copied into the
  // surface in one call.
  std::vector<unsigned char> base(std::size_t(stride) * kH);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      const std::uint8_t* p = &photo()[(std::size_t(y) * kW + std::size_t(x)) * 4];
      // ARGB32 holds premultiplied colour in a native-endian word. Alpha is 255 here, so the
      // channels go in unchanged: 128, 130, 101 becomes 0xff808265.
      const std::uint32_t argb = 0xff000000u | std::uint32_t(p[0]) << 16 |
                                 std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]);
      std::memcpy(&base[std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4], &argb, 4);
    }
  cairo_pattern_t* pattern =
      cairo_pattern_create_linear(kGradFrom[0], kGradFrom[1], kGradTo[0], kGradTo[1]);
  // The stops fall at 0, 1/3, 2/3 and 1, matching GIMP's three uniform segments.
  for (int i = 0; i < 4; ++i)
    cairo_pattern_add_color_stop_rgb(pattern, i / 3.0, kGradColors[i][0] / 255.0,
                                     kGradColors[i][1] / 255.0, kGradColors[i][2] / 255.0);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  for (auto _ : state) {
    state.PauseTiming();
    // Cairo requires a flush before its pixels are touched directly and a dirty mark afterwards;
    // otherwise it may work from stale contents.
    cairo_surface_flush(image);
    std::memcpy(cairo_image_surface_get_data(image), base.data(), base.size());
    cairo_surface_mark_dirty(image);
    state.ResumeTiming();
    cairo_t* cr = cairo_create(image);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Completes any pending drawing while the timer is still running.
    cairo_surface_flush(image);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(image));
  }
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(image);
}

// GIMP in batch mode: the same four colours as a gradient of three linear segments, filled with
// dither and without supersampling over a 4000 × 3000 RGB layer; the time between the script's two
// clock readings.
void gimp_gradient(benchmark::State& state) {
  std::string colours;
  // Segment `seg` runs from colour `seg` to `seg + 1`, so neighbours share a colour at their
  // boundary and the gradient has no jump.
  for (int seg = 0; seg < 3; ++seg)
    for (const auto& [side, c] : {std::pair{"left", kGradColors[seg]}, std::pair{"right", kGradColors[seg + 1]}})
      colours += std::string("  (gimp-gradient-segment-set-") + side + "-color grad " +
                 std::to_string(seg) + " (list " + std::to_string(c[0]) + " " + std::to_string(c[1]) +
                 " " + std::to_string(c[2]) + ") 100)";
  // The uniform split has to precede the colour calls, because a new gradient has a single segment
  // and indices 1 and 2 exist only after it.
  corvanthel_bench::run_gimp_timed(
      state,
      "(image (car (gimp-image-new 4000 3000 RGB)))"
      "(layer (car (gimp-layer-new image 4000 3000 RGB-IMAGE \"L\" 100 LAYER-MODE-NORMAL)))"
      "(grad (car (gimp-gradient-new \"bench\")))",
      "  (gimp-image-insert-layer image layer 0 0)"
      "  (gimp-gradient-segment-range-split-uniform grad 0 0 3)" +
          colours +
          "  (gimp-context-set-gradient grad)"
          "  (gimp-context-set-gradient-blend-color-space GRADIENT-BLEND-RGB-PERCEPTUAL)"
          "  (gimp-context-set-gradient-repeat-mode REPEAT-NONE)",
      "(gimp-drawable-edit-gradient-fill layer GRADIENT-LINEAR 0 FALSE 1 0 TRUE " +
          std::to_string(kGradFrom[0]) + " " + std::to_string(kGradFrom[1]) + " " +
          std::to_string(kGradTo[0]) + " " + std::to_string(kGradTo[1]) + ")");
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios\n");
  corvanthel_bench::print_ratio(v, "paint.bucket", "floodFill/opencv",
                                "paint.bucket / OpenCV floodFill and mask", "at most 1x");
  corvanthel_bench::print_ratio(v, "paint.gradient", "gradient/cairo",
                                "paint.gradient / cairo linear gradient", "at most 0.5x");
  // GIMP runs as a separate process, so this peer is marked as another program.
  corvanthel_bench::print_ratio(v, "paint.gradient", "gradient/gimp",
                                "paint.gradient / GIMP gradient fill", "at most 0.33x",
                                corvanthel_bench::Peer::OtherProgram);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The fixed count of five keeps the library from choosing its own number of iterations. Real
  // time measures elapsed time, so work spread over threads is not judged by the main thread's CPU
  // time alone.
  for (const auto& [name, f] :
       {std::pair{"paint.bucket", &bucket}, std::pair{"floodFill/opencv", &opencv_flood},
        std::pair{"paint.gradient", &gradient}, std::pair{"gradient/cairo", &cairo_gradient}})
    benchmark::RegisterBenchmark(name, f)->Iterations(5)->UseRealTime()->Unit(
        benchmark::kMillisecond);
  // Manual time reports the duration handed over for each iteration, which leaves GIMP's process
  // start out of the result.
  benchmark::RegisterBenchmark("gradient/gimp", gimp_gradient)
      ->Iterations(2)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
