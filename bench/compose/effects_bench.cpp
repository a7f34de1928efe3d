// Layer-style building blocks at 4096 × 4096, single-threaded and on the pool, against peers:
// - the exact Euclidean distance field of a shape mask (ours: the separable lower-envelope
//   transform with nearest-pixel indices, a second plane of output the peer does not write)
//   against OpenCV's distanceTransform (DIST_L2, DIST_MASK_PRECISE), with hashes of our field;
// - the tent blur of radius 50 of a grey map against its like, OpenCV's box filter (blur) applied
//   twice with the same box and zeros outside the map (a true Gaussian would cost a peer more
//   and is not compared); the best of three runs each;
// - a layer with drop shadow, outer glow, bevel and stroke rendered through render_tiled
//   (Mpixel/s, no peer), then rendered a second time to show the effect cache's hit rate.
// Ratios (peer time / our time) are printed after the table.
#include <benchmark/benchmark.h>

#include <functional>
#include <string_view>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "corvanthel_base/processors.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/distance.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/fx_blur.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/effects.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"
#include "vips_peer.hpp"

namespace {

using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_color::blend::BlendMode;
using corvanthel_compose::Rect;
using corvanthel_compose::effects::Map;
namespace fx = corvanthel_doc::effects;

constexpr std::uint32_t kSide = 4096;
constexpr float kBlurWidth = 50.0f;  // tent radius 50

std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
  std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  return h;
}

// Discs of several sizes plus sparse specks: a shape with long and short distances.
const std::vector<std::uint8_t>& shape_mask() {
  static const std::vector<std::uint8_t> mask = [] {
    std::vector<std::uint8_t> m(std::size_t(kSide) * kSide, 0);
    const int discs[][3] = {
        {1000, 1200, 700}, {3000, 900, 400}, {2500, 3000, 900}, {600, 3400, 250}};
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = 0; x < kSide; ++x) {
        bool in = (hash(x, y) & 0xFFFFu) < 3;
        for (const auto& d : discs) {
          const long dx = long(x) - d[0], dy = long(y) - d[1];
          if (dx * dx + dy * dy < long(d[2]) * d[2]) in = true;
        }
        m[std::size_t(y) * kSide + x] = in ? 1 : 0;
      }
    return m;
  }();
  return mask;
}

const Map& grey_map() {
  static const Map map = [] {
    Map m = Map::filled(kSide, kSide, 0.0f);
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = 0; x < kSide; ++x)
        m.data[std::size_t(y) * kSide + x] = float(hash(x / 7, y / 5) & 0xFFFFu) / 65535.0f;
    return m;
  }();
  return map;
}

void run_threads(bool pool, const std::function<void()>& f) {
  if (pool) {
    f();
  } else {
    tbb::task_arena(1).execute(f);
  }
}

void distance_ours(benchmark::State& state, bool pool) {
  const auto& mask = shape_mask();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state)
    run_threads(pool, [&] {
      benchmark::DoNotOptimize(corvanthel_compose::effects::edt_nearest(mask, kSide, kSide));
    });
  state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}

void distance_opencv(benchmark::State& state, bool pool) {
  const auto& mask = shape_mask();
  // distanceTransform measures the distance to the nearest zero: the feature pixels are zero.
  cv::Mat src(static_cast<int>(kSide), static_cast<int>(kSide), CV_8UC1);
  for (std::size_t i = 0; i < mask.size(); ++i) src.data[i] = mask[i] ? 0 : 255;
  cv::setNumThreads(pool ? -1 : 1);
  cv::Mat dst;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    cv::distanceTransform(src, dst, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
    benchmark::DoNotOptimize(dst.data);
  }
  cv::setNumThreads(-1);
  state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}

// The best of three runs, as the iteration's time: one run of each is at the mercy of whatever
// else the machine is doing.
template <typename Setup, typename Run>
void best_of_three(benchmark::State& state, const Setup& setup, const Run& run) {
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    double best = 1e300;
    for (int k = 0; k < 3; ++k) {
      setup();
      const auto t0 = std::chrono::steady_clock::now();
      run();
      best = std::min(best,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetIterationTime(best);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}

void blur_ours(benchmark::State& state, bool pool) {
  Map m;
  best_of_three(
      state, [&] { m = grey_map(); },
      [&] {
        corvanthel_compose::effects::tent(m, kBlurWidth,
                                          pool ? corvanthel_base::usable_processors() : 1u);
        benchmark::DoNotOptimize(m.data.data());
      });
}

// The same tent as two passes of a box of 2m + 1 taps with zeros outside the map.
void blur_opencv(benchmark::State& state, bool pool) {
  const Map& m = grey_map();
  const int taps = 2 * static_cast<int>(std::ceil(kBlurWidth / 2.0f - 0.5f)) + 1;
  const cv::Mat src(static_cast<int>(kSide), static_cast<int>(kSide), CV_32F,
                    const_cast<float*>(m.data.data()));
  cv::setNumThreads(pool ? -1 : 1);
  cv::Mat once, twice;
  best_of_three(
      state, [] {},
      [&] {
        cv::blur(src, once, cv::Size(taps, taps), cv::Point(-1, -1), cv::BORDER_CONSTANT);
        cv::blur(once, twice, cv::Size(taps, taps), cv::Point(-1, -1), cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(twice.data);
      });
  cv::setNumThreads(-1);
}

Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

const corvanthel_doc::Document& styled_document() {
  static const corvanthel_doc::Document doc = [] {
    corvanthel_doc::Document d("styled", kSide, kSide, ColorMode::Rgb, SampleType::U8);
    corvanthel_raster::Surface paper(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    const float white[4] = {1, 1, 1, 1};
    paper.fill_rect(Rect{0, 0, std::int32_t(kSide), std::int32_t(kSide)}, white);
    d.layers.emplace_back("paper", corvanthel_doc::LayerContent::raster(std::move(paper)));
    corvanthel_raster::Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    const auto& mask = shape_mask();
    std::vector<float> px(std::size_t(kSide) * kSide * 4);
    for (std::size_t i = 0; i < mask.size(); ++i) {
      const bool in = mask[i] != 0;
      px[i * 4 + 0] = 0.8f, px[i * 4 + 1] = 0.3f, px[i * 4 + 2] = 0.1f,
                 px[i * 4 + 3] = in ? 1.0f : 0.0f;
    }
    s.write_region(Rect{0, 0, std::int32_t(kSide), std::int32_t(kSide)}, px);
    s.prune();
    corvanthel_doc::Layer l("styled", corvanthel_doc::LayerContent::raster(std::move(s)));
    using fx::Effect;
    const fx::FxCommon common{true, BlendMode::Normal, 0.75f};
    fx::Bevel b{};
    b.enabled = true;
    b.style = fx::BevelStyle::InnerBevel;
    b.technique = fx::BevelTechnique::Smooth;
    b.depth = 1.0f;
    b.up = true;
    b.size = 10.0f;
    b.angle = 120.0f;
    b.altitude = 30.0f;
    b.use_global_light = true;
    b.highlight = {true, BlendMode::Screen, 0.75f};
    b.highlight_color = rgb(1, 1, 1);
    b.shadow = {true, BlendMode::Multiply, 0.75f};
    b.shadow_color = rgb(0, 0, 0);
    l.effects.items = {
        Effect{Effect::DropShadow{fx::Shadow{common, rgb(0, 0, 0), 120.0f, true, 10.0f, 0.0f, 20.0f,
                                             fx::Contour{}, true, 0.0f, true}}},
        Effect{Effect::OuterGlow{fx::Glow{common, fx::FxPaint{rgb(1, 1, 0.6f)},
                                          fx::GlowTechnique::Softer, 0.0f, 20.0f, fx::Contour{},
                                          true, 0.5f, 0.0f, 0.0f, fx::GlowSource::Edge}}},
        Effect{Effect::BevelEmboss{b}},
        Effect{Effect::Stroke{fx::StrokeFx{{true, BlendMode::Normal, 1.0f},
                                           5.0f,
                                           fx::StrokePosition::Outside,
                                           fx::FxPaint{rgb(0.1f, 0.2f, 0.7f)}}}}};
    d.layers.push_back(std::move(l));
    return d;
  }();
  return doc;
}

void styled_render(benchmark::State& state, bool pool, bool warm) {
  const auto& doc = styled_document();
  const Rect all{0, 0, std::int32_t(kSide), std::int32_t(kSide)};
  if (warm) {
    (void)corvanthel_compose::effects::purge_effect_cache();
    (void)corvanthel_compose::render_tiled(doc, all, 256);
  }
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    state.PauseTiming();
    if (!warm) (void)corvanthel_compose::effects::purge_effect_cache();
    const auto before = corvanthel_compose::effects::effect_cache_counts();
    state.ResumeTiming();
    run_threads(pool,
                [&] { benchmark::DoNotOptimize(corvanthel_compose::render_tiled(doc, all, 256)); });
    state.PauseTiming();
    const auto after = corvanthel_compose::effects::effect_cache_counts();
    const double hits = double(after.hits - before.hits),
                 misses = double(after.misses - before.misses);
    state.counters["cache_hit_rate"] = hits + misses > 0 ? hits / (hits + misses) : 0.0;
    state.ResumeTiming();
  }
  state.counters["Mpixel/s"] = benchmark::Counter(
      double(kSide) * kSide * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  using corvanthel_bench::value_of;
  std::printf("\nRatio (peer time / our time; above 1: ahead of the peer)\n");
  for (const char* mode : {"single", "pool"}) {
    const std::string m = mode;
    const double dist = value_of(v, "distance/" + m),
                 cvd = value_of(v, "distance/" + m + "/opencv");
    const double blur = value_of(v, "tent50/" + m), cb = value_of(v, "tent50/" + m + "/opencv");
    if (dist > 0 && cvd > 0)
      std::printf("  exact distance field, %s: %.2f x OpenCV distanceTransform %s\n", mode,
                  dist / cvd,
                  corvanthel_bench::pair_figures("distance/" + m, "distance/" + m + "/opencv")
                      .c_str());
    if (blur > 0 && cb > 0)
      std::printf("  blur radius 50, %s: %.2f x OpenCV blur twice (the same tent) %s\n", mode,
                  blur / cb,
                  corvanthel_bench::pair_figures("tent50/" + m, "tent50/" + m + "/opencv").c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The tent's values as a hash, on one thread and on all, so that a faster blur can show the
  // same bits.
  for (const unsigned threads : {1u, corvanthel_base::usable_processors()}) {
    Map m = grey_map();
    corvanthel_compose::effects::tent(m, kBlurWidth, threads);
    const std::string_view bytes(reinterpret_cast<const char*>(m.data.data()),
                                 m.data.size() * sizeof(float));
    std::printf("tent radius 50, %u threads: hash %016zx\n", threads,
                std::hash<std::string_view>{}(bytes));
  }
  // The distance field's values and nearest pixels as a hash, on one thread and on all.
  for (const bool pool : {false, true})
    run_threads(pool, [pool] {
      const auto f = corvanthel_compose::effects::edt_nearest(shape_mask(), kSide, kSide);
      const std::string_view d(reinterpret_cast<const char*>(f.dist.data()),
                               f.dist.size() * sizeof(float)),
          n(reinterpret_cast<const char*>(f.nearest.data()),
            f.nearest.size() * sizeof(std::uint32_t));
      std::printf("distance field, %s: hash %016zx %016zx\n", pool ? "pool" : "single",
                  std::hash<std::string_view>{}(d), std::hash<std::string_view>{}(n));
    });
  const auto add = [](const std::string& name, auto f) {
    benchmark::RegisterBenchmark(name.c_str(), f)
        ->MeasureProcessCPUTime()
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  };
  const auto add_manual = [](const std::string& name, auto f) {
    benchmark::RegisterBenchmark(name.c_str(), f)
        ->MeasureProcessCPUTime()
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  };
  for (bool pool : {false, true}) {
    const std::string m = pool ? "pool" : "single";
    add("distance/" + m, [pool](benchmark::State& s) { distance_ours(s, pool); });
    add("distance/" + m + "/opencv", [pool](benchmark::State& s) { distance_opencv(s, pool); });
    add_manual("tent50/" + m, [pool](benchmark::State& s) { blur_ours(s, pool); });
    add_manual("tent50/" + m + "/opencv", [pool](benchmark::State& s) { blur_opencv(s, pool); });
  }
  for (bool pool : {false, true})
    add(std::string("styled_4096/") + (pool ? "pool" : "single"),
        [pool](benchmark::State& s) { styled_render(s, pool, false); });
  add("styled_4096/pool/second_render", [](benchmark::State& s) { styled_render(s, true, true); });
  // Items per second: the ratio of rates is the inverse ratio of times.
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("items_per_second"),
                                          print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
