// The Filter Gallery's 8-bit kit and effects on a 4000 × 3000 picture, on one thread and on
// eight, against OpenCV in the same run:
// - rank_rect 7 × 7 median and clipped_rank_rgb radius 3 against medianBlur(7) on CV_8UC4 (the
//   kit's forms run on R, G and B);
// - box_mean 15 × 15 on one plane against blur on CV_8U;
// - to_hsv and from_hsv against cvtColor RGB2HSV_FULL and back on CV_8UC3;
// - the runner's conversions (a stack of one effect that passes its image on, Spatter without
//   a spray, whose offsets are all 0) against Image::crop of the same tile;
// - Texturizer against GEGL's texturize-canvas, Glowing Edges and Neon Glow against edge-neon,
//   Paint Daubs against oilify, Poster Edges against cartoon and Film Grain against noise-rgb (on
//   the shared 6000 × 4000 picture; the ratio is of pixels per second);
// - Photocopy against GEGL's photocopy, Halftone Pattern against newsprint, Graphic Pen against
//   engrave and Bas Relief against emboss, likewise;
// - every effect of the catalogue, in megapixels per second;
// - the whole catalogue as one stack on eight threads, with each effect's share of its time.
// Ratios (peer time / our time) follow the table.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "corvanthel_algo/artistic_fx.hpp"
#include "corvanthel_algo/artistic_texture.hpp"
#include "filter_bench.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"

namespace {

using namespace corvanthel_bench::filters;
namespace px8 = corvanthel_algo::artistic_fx::px8;
using corvanthel_algo::artistic::GalleryEffect;
using corvanthel_algo::artistic::GalleryFilter;

constexpr std::size_t kGW = 4000, kGH = 3000;

const px8::Img& gallery_picture() {
  static const px8::Img img = [] {
    px8::Img out = px8::Img::blank(kGW, kGH);
    const auto& src = picture();
    for (std::size_t y = 0; y < kGH; ++y)
      std::copy_n(&src[y * std::size_t(kW) * 4], kGW * 4, &out.data[y * kGW * 4]);
    return out;
  }();
  return img;
}

const px8::Plane& red_plane() {
  static const px8::Plane p = gallery_picture().channel(0);
  return p;
}

const corvanthel_algo::Image& float_tile() {
  static const corvanthel_algo::Image im = [] {
    corvanthel_algo::Image t{{}, {0, 0, std::int32_t(kGW), std::int32_t(kGH)}, 4};
    t.samples.resize(kGW * kGH * 4);
    const auto& bytes = gallery_picture().data;
    for (std::size_t i = 0; i < bytes.size(); ++i) t.samples[i] = bytes[i] / 255.0f;
    return t;
  }();
  return im;
}

template <typename F>
void timed(benchmark::State& state, int threads, F f) {
  tbb::task_arena arena(threads);
  cv::setNumThreads(threads);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) arena.execute([&] { f(); });
  state.SetItemsProcessed(state.iterations() * std::int64_t(kGW * kGH));
}

constexpr RatioPair kPairs[] = {
    {"rank7", "median7/opencv", "1.0"},
    {"clipped3", "median7/opencv", "1.0"},
    {"boxmean15", "blur15/opencv", "1.0"},
    {"hsv", "hsv/opencv", "1.0"},
    {"runner", "crop", "0.5"},
    {"texturizer", "texturize-canvas/gegl", "1.5"},
    {"glowingEdges", "edge-neon/gegl", "1.0"},
    {"neonGlow", "edge-neon/gegl", "1.0"},
    {"paintDaubs", "oilify/gegl", "1.0"},
    {"posterEdges", "cartoon/gegl", "1.0"},
    {"filmGrain", "noise-rgb/gegl", "1.0"},
    {"photocopy", "photocopy/gegl", "1.0"},
    {"halftonePattern", "newsprint/gegl", "1.0"},
    {"graphicPen", "engrave/gegl", "1.0"},
    {"basRelief", "emboss/gegl", "1.0"},
};

// Seconds each effect of the whole-catalogue stack took in its last run, in catalogue order.
std::vector<double>& stack_seconds() {
  static std::vector<double> s(corvanthel_algo::artistic::kGalleryFilterCount, 0.0);
  return s;
}

// Each effect's share of the stack's time, largest first.
void print_stack_shares() {
  const std::vector<double>& s = stack_seconds();
  double total = 0;
  for (const double v : s) total += v;
  if (!(total > 0)) return;
  std::vector<std::size_t> order(s.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return s[a] > s[b]; });
  std::printf("\nThe 47-effect stack on eight threads: %.3f s\n", total);
  for (const std::size_t i : order)
    std::printf("  %-18s %8.1f ms %5.1f %%\n",
                std::string(corvanthel_algo::artistic::key(GalleryFilter(i))).c_str(), s[i] * 1000,
                100 * s[i] / total);
}

// The whole catalogue as one stack on eight threads, each effect timed on its own.
void run_stack(benchmark::State& state) {
  tbb::task_arena arena(8);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state)
    arena.execute([] {
      px8::Img img = gallery_picture();
      for (std::size_t i = 0; i < stack_seconds().size(); ++i) {
        const auto start = std::chrono::steady_clock::now();
        img = corvanthel_algo::artistic_fx::apply(GalleryEffect(GalleryFilter(i)), img);
        stack_seconds()[i] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      benchmark::DoNotOptimize(img);
    });
  state.SetItemsProcessed(state.iterations() * std::int64_t(kGW * kGH));
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  print_pair_ratios(v, kPairs);
  print_stack_shares();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gegl_init(&argc, &argv);
  // GEGL offers its GPL3 operations, texturize-canvas among them, only when asked.
  g_object_set(gegl_config(), "application-license", "GPL3", nullptr);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto add = [](const std::string& name, auto f) {
    benchmark::RegisterBenchmark(name.c_str(), f)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  };
  const std::vector<GalleryEffect> passing = [] {
    GalleryEffect e(GalleryFilter::Spatter);
    e.set("sprayRadius", 0);
    e.set("smoothness", 1);
    return std::vector<GalleryEffect>{e};
  }();
  for (int t : {1, 8}) {
    const std::string s = "/t" + std::to_string(t);
    add("rank7" + s, [=](benchmark::State& st) {
      timed(st, t,
            [] { benchmark::DoNotOptimize(px8::rank_rect_rgb(gallery_picture(), 7, 7, 25)); });
    });
    add("clipped3" + s, [=](benchmark::State& st) {
      timed(st, t,
            [] { benchmark::DoNotOptimize(px8::clipped_rank_rgb(gallery_picture(), 3, {})); });
    });
    add("median7/opencv" + s, [=](benchmark::State& st) {
      timed(st, t, [] {
        cv::Mat in(int(kGH), int(kGW), CV_8UC4,
                   const_cast<std::uint8_t*>(gallery_picture().data.data()));
        cv::Mat out;
        cv::medianBlur(in, out, 7);
      });
    });
    add("boxmean15" + s, [=](benchmark::State& st) {
      timed(st, t, [] { benchmark::DoNotOptimize(px8::box_mean(red_plane(), kGW, kGH, 15, 15)); });
    });
    add("blur15/opencv" + s, [=](benchmark::State& st) {
      timed(st, t, [] {
        cv::Mat in(int(kGH), int(kGW), CV_8U, const_cast<std::uint8_t*>(red_plane().data()));
        cv::Mat out;
        cv::blur(in, out, {15, 15}, {-1, -1}, cv::BORDER_REPLICATE);
      });
    });
    add("hsv" + s, [=](benchmark::State& st) {
      timed(st, t, [] {
        px8::Img img = px8::Img::copy(gallery_picture());
        px8::to_hsv(img);
        px8::from_hsv(img);
        benchmark::DoNotOptimize(img);
      });
    });
    add("hsv/opencv" + s, [=](benchmark::State& st) {
      timed(st, t, [] {
        cv::Mat in(int(kGH), int(kGW), CV_8UC4,
                   const_cast<std::uint8_t*>(gallery_picture().data.data()));
        cv::Mat rgb, hsv, back;
        cv::cvtColor(in, rgb, cv::COLOR_RGBA2RGB);
        cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV_FULL);
        cv::cvtColor(hsv, back, cv::COLOR_HSV2RGB_FULL);
      });
    });
    add("runner" + s, [=](benchmark::State& st) {
      timed(st, t, [&] {
        const auto& tile = float_tile();
        benchmark::DoNotOptimize(corvanthel_algo::artistic_fx::run(
            passing, tile, tile.rect, corvanthel_color::ColorMode::Rgb, true));
      });
    });
    add("crop" + s, [=](benchmark::State& st) {
      timed(st, t, [] { benchmark::DoNotOptimize(float_tile().crop(float_tile().rect)); });
    });
    add("texturize-canvas/gegl" + s, [=](benchmark::State& st) {
      gegl(st, t, "gegl:texturize-canvas", {{"depth", 4.0}});
    });
    add("edge-neon/gegl" + s, [=](benchmark::State& st) {
      gegl(st, t, "gegl:edge-neon", {{"radius", 2.0}, {"amount", 6.0}});
    });
    add("oilify/gegl" + s, [=](benchmark::State& st) {
      gegl(st, t, "gegl:oilify", {{"mask-radius", 4.0}});
    });
    add("cartoon/gegl" + s, [=](benchmark::State& st) {
      gegl(st, t, "gegl:cartoon", {{"mask-radius", 7.0}});
    });
    add("noise-rgb/gegl" + s, [=](benchmark::State& st) {
      gegl(st, t, "gegl:noise-rgb", {{"red", 0.2}, {"green", 0.2}, {"blue", 0.2}});
    });
    add("photocopy/gegl" + s, [=](benchmark::State& st) { gegl(st, t, "gegl:photocopy", {}); });
    add("newsprint/gegl" + s, [=](benchmark::State& st) { gegl(st, t, "gegl:newsprint", {}); });
    add("engrave/gegl" + s, [=](benchmark::State& st) { gegl(st, t, "gegl:engrave", {}); });
    add("emboss/gegl" + s, [=](benchmark::State& st) { gegl(st, t, "gegl:emboss", {}); });
    for (std::size_t i = 0; i < corvanthel_algo::artistic::kGalleryFilterCount; ++i) {
      const auto f = static_cast<GalleryFilter>(i);
      add(std::string(corvanthel_algo::artistic::key(f)) + s, [=](benchmark::State& st) {
        timed(st, t, [=] {
          benchmark::DoNotOptimize(
              corvanthel_algo::artistic_fx::apply(GalleryEffect(f), gallery_picture()));
        });
      });
    }
  }
  benchmark::RegisterBenchmark("stack47/t8", &run_stack)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("items_per_second"),
                                          print_ratios);
  // The inputs are made before any timing: the first benchmark to read one would count its making.
  benchmark::DoNotOptimize(gallery_picture());
  benchmark::DoNotOptimize(red_plane());
  benchmark::DoNotOptimize(float_tile());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
