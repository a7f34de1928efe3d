// Measurement and slices:
// - the features of a 6000 × 4000 selection of 10,000 blobs (`measure_features`: labels, areas,
//   bounds, contour lengths and gray statistics) against OpenCV's 8-connected
//   `connectedComponentsWithStats` on the same mask, which gives labels, areas and bounds only;
// - "slice.list" of a document with 1000 stored slices;
// - one layer-property edit on a 200-layer document, without and with 200 layer-based slices
//   that the after-command step re-fits: the two should cost about the same.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "../common/peer_reporter.hpp"
#include "analysis/features.hpp"
#include "session_bench.hpp"

namespace {

using namespace corvanthel_bench::engine;

constexpr int kW = 6000, kH = 4000;

// 100 × 100 blobs, each a filled ellipse of about 40 × 26 pixels in its 60 × 40 cell, and a gray
// image of noise.
struct Blobs {
  std::vector<std::uint8_t> mask;
  std::vector<float> gray;
  cv::Mat mat;
};

const Blobs& blobs() {
  static const Blobs b = [] {
    Blobs out;
    out.mat = cv::Mat::zeros(kH, kW, CV_8U);
    for (int r = 0; r < 100; ++r)
      for (int c = 0; c < 100; ++c)
        cv::ellipse(out.mat, cv::Point(c * 60 + 30, r * 40 + 20), cv::Size(20, 13), 0, 0, 360,
                    cv::Scalar(1), cv::FILLED, cv::LINE_8);
    out.mask.assign(out.mat.data, out.mat.data + std::size_t(kW) * kH);
    out.gray.resize(out.mask.size());
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> level(0, 1);
    for (float& g : out.gray) g = level(rng);
    return out;
  }();
  return b;
}

void features_ours(benchmark::State& state) {
  const Blobs& b = blobs();
  for (auto _ : state) {
    auto features = analysis_cmds::measure_features(b.mask, b.gray, kW, kH, 0, 0, 255);
    if (!features || features->size() != 10000) {
      state.SkipWithError("not 10,000 features");
      return;
    }
    benchmark::DoNotOptimize(features);
  }
}

void features_opencv(benchmark::State& state) {
  const Blobs& b = blobs();
  cv::Mat labels, stats, centroids;
  for (auto _ : state) {
    const int n = cv::connectedComponentsWithStats(b.mat, labels, stats, centroids, 8, CV_32S);
    if (n != 10001) {
      state.SkipWithError("not 10,000 components");
      return;
    }
    benchmark::DoNotOptimize(stats.data);
  }
}

// The same two on `threads` threads each (the shared pool limited, OpenCV's own pool set).
void features_ours_on(benchmark::State& state, int threads) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                  static_cast<std::size_t>(threads));
  features_ours(state);
}

void features_opencv_on(benchmark::State& state, int threads) {
  const int before = cv::getNumThreads();
  cv::setNumThreads(threads);
  features_opencv(state);
  cv::setNumThreads(before);
}

// A 2000 × 2000 document with 1000 user slices of 40 × 40 in a grid.
void slice_list(benchmark::State& state) {
  Session s;
  Document doc("bench", 2000, 2000, ColorMode::Rgb, SampleType::U8);
  for (std::uint32_t i = 0; i < 1000; ++i) {
    corvanthel_doc::slices::Slice slice;
    slice.id = i + 1;
    const auto x = static_cast<std::int32_t>(i % 40 * 50), y = static_cast<std::int32_t>(i / 40 * 50);
    slice.rect = {x, y, x + 40, y + 40};
    doc.slices.list.push_back(slice);
  }
  s.add_document(std::move(doc), std::nullopt);
  const json::Value none;
  for (auto _ : state) {
    auto out = s.dispatch("slice.list", none, false);
    fail_if(state, out);
    benchmark::DoNotOptimize(out);
  }
}

// 200 raster layers of 64 × 64 pixels each at its own place on a 2000 × 2000 canvas; with
// `slices`, a layer-based slice on each.
void edit_with_slices(benchmark::State& state, bool slices) {
  Session s;
  Document doc("bench", 2000, 2000, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < 200; ++i) {
    Surface px(kRgba8);
    const auto x = static_cast<std::int32_t>(i % 20 * 100), y = static_cast<std::int32_t>(i / 20 * 100);
    px.fill_rect({x, y, x + 64, y + 64}, std::vector<float>{1, 0, 0, 1});
    doc.layers.emplace_back("Layer " + std::to_string(i + 1), LayerContent::raster(std::move(px)));
    if (slices) {
      corvanthel_doc::slices::Slice slice;
      slice.id = static_cast<std::uint32_t>(i + 1);
      slice.origin = corvanthel_doc::slices::SliceOrigin::layer;
      slice.layer = doc.layers.back().id;
      slice.rect = {x, y, x + 64, y + 64};
      doc.slices.list.push_back(slice);
    }
  }
  const auto target = doc.layers[100].id.value;
  s.add_document(std::move(doc), std::nullopt);
  int step = 0;
  for (auto _ : state) {
    const auto params = object("{\"layer\":" + std::to_string(target) + ",\"opacity\":" +
                               std::to_string(10 + step++ % 80) + "}");
    auto out = s.dispatch("layer.setProps", params, false);
    fail_if(state, out);
  }
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  corvanthel_bench::print_ratio(v, "features/6000x4000/10000", "features/6000x4000/10000/opencv",
                                "measure_features vs connectedComponentsWithStats",
                                "at most 1x, as fast as the peer or faster");
  corvanthel_bench::print_ratio(v, "features/6000x4000/10000/8threads",
                                "features/6000x4000/10000/opencv/8threads",
                                "the same on 8 threads each", "at most 1x");
  corvanthel_bench::print_ratio(v, "edit/200layers/200slices", "edit/200layers",
                                "an edit with 200 layer-based slices vs none", "about 1x, flat");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  blobs();  // built once, outside the timings
  corvanthel_bench::add_timed("features/6000x4000/10000", features_ours);
  corvanthel_bench::add_timed("features/6000x4000/10000/opencv", features_opencv);
  corvanthel_bench::add_timed("features/6000x4000/10000/8threads",
                              [](benchmark::State& st) { features_ours_on(st, 8); });
  corvanthel_bench::add_timed("features/6000x4000/10000/opencv/8threads",
                              [](benchmark::State& st) { features_opencv_on(st, 8); });
  benchmark::RegisterBenchmark("slice.list/1000", slice_list)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("edit/200layers", [](benchmark::State& st) { edit_with_slices(st, false); })
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("edit/200layers/200slices",
                               [](benchmark::State& st) { edit_with_slices(st, true); })
      ->Unit(benchmark::kMicrosecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
