// A Magnetic Lasso hover update on a 4000 × 3000 image (the pointer snapped to the nearest edge
// and the live wire from the last anchor round the corner of a dark rectangle), beside OpenCV's
// IntelligentScissorsMB giving the contour from the same anchor to the same point. Both have
// built their maps first: our edge image at the first click, OpenCV's image features and its
// shortest-path map from the anchor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/segmentation.hpp>

#include "bench_session.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/magnetic_ui.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "peer_reporter.hpp"

namespace {

using namespace corvanthel_ui;
namespace json = corvanthel_base::json;

constexpr int kWidth = 4000, kHeight = 3000;
// The dark rectangle's corner; the anchor sits 100 pixels up its left edge, the two pointer
// positions 100 and 110 pixels along its bottom edge.
constexpr int kLeft = 1000, kBottom = 2200;
constexpr double kAnchor[2] = {kLeft, kBottom - 100};
constexpr double kTargets[2][2] = {{kLeft + 100, kBottom}, {kLeft + 110, kBottom}};

std::unique_ptr<CorvanthelApp> app_with_anchor() {
  auto app = std::make_unique<CorvanthelApp>(corvanthel_bench::session_with_layers(1, kWidth, kHeight),
                                             Services{});
  app->sync_views();
  (void)app->run("select.rect", json::Object{{"x", kLeft}, {"y", 800}, {"width", 2000},
                                             {"height", kBottom - 800}});
  (void)app->run("edit.fill", json::Object{{"color", json::Array{0.1, 0.1, 0.1}}});
  (void)app->run("select.deselect", json::Object{});
  app->ui_state.tool = Tool::MagneticLasso;
  app->ui_state.tool_options.magnetic_frequency = 0.0f;  // no automatic anchors on the way
  magnetic_ui::click(*app, {}, kAnchor[0], kAnchor[1]);
  return app;
}

void ours(benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  auto app = app_with_anchor();
  // The document and its edge image, built at the first click (milliseconds).
  const double map_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = kTargets[i++ % 2];
    magnetic_ui::hover(*app, p[0], p[1]);
    benchmark::DoNotOptimize(app->magnetic->preview.data());
  }
  state.counters["wire"] = double(app->magnetic->preview.size());
  state.counters["map_ms"] = map_ms;
}

void opencv_contour(benchmark::State& state) {
  cv::Mat image(kHeight, kWidth, CV_8UC1, cv::Scalar(255));
  image(cv::Rect(kLeft, 800, 2000, kBottom - 800)).setTo(cv::Scalar(26));
  cv::segmentation::IntelligentScissorsMB tool;
  const auto start = std::chrono::steady_clock::now();
  tool.applyImage(image);
  tool.buildMap(cv::Point(int(kAnchor[0]), int(kAnchor[1])));
  // What its map costs once per anchor, for comparison with the hover (milliseconds).
  const double map_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::vector<cv::Point> contour;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = kTargets[i++ % 2];
    tool.getContour(cv::Point(int(p[0]), int(p[1])), contour);
    benchmark::DoNotOptimize(contour.data());
  }
  state.counters["wire"] = double(contour.size());
  state.counters["map_ms"] = map_ms;
}

void print_ratio(const corvanthel_bench::PeerReporter::Values& v) {
  const auto get = [&v](const char* name) {
    const auto it = v.find(name);
    return it == v.end() ? 0.0 : it->second;
  };
  const double a = get("magnetic_hover"), b = get("opencv/intelligent_scissors_contour");
  if (a > 0 && b > 0)
    std::printf("\nRatio (OpenCV's time / ours, 4000 x 3000; goal at least 1x): %.4fx\n", b / a);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::add_timed("magnetic_hover", ours);
  corvanthel_bench::add_timed("opencv/intelligent_scissors_contour", opencv_contour);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratio);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
