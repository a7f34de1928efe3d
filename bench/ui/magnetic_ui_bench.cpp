// A Magnetic Lasso hover update on a 4000 × 3000 image (the pointer snapped to the nearest edge
// and the live wire from the last anchor round the corner of a dark rectangle), against OpenCV's
// IntelligentScissorsMB doing the same job. Both sides build their maps from the anchor first:
// ours is the cheapest paths from the anchor over the box the lasso's wires reach (one and a half
// anchor spacings plus the width + 4 on either side; its strengths when the anchor is set, its
// paths at the first hover it can answer), its edge image built at the first click; OpenCV's is
// `buildMap` from the anchor over the whole picture given to `applyImage`. A hover is
// then the snap and the walk back from the pointer on our side, `getContour` on OpenCV's. The
// anchor's map is timed as well, against OpenCV's features and map of the same box; and, for the
// record, OpenCV searching afresh the box a hover searched before it walked (features of that
// box, the map from the anchor inside it and the walk).
//
// The same hover on the photograph-like picture of the other benchmarks, whose grain makes the
// strongest edge near an anchor one pixel: a pointer moving to and fro along the edge of one of
// its shapes, 5 to 155 pixels from the anchor, each hover one step to another snapped pixel;
// against OpenCV's walk over its map of the same picture from the same anchor to the same pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/segmentation.hpp>

#include "bench_session.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/magnetic_ui.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "peer_reporter.hpp"
#include "photo_pixels.hpp"

namespace {

using namespace corvanthel_ui;
using corvanthel_algo::livewire::Pixel;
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
  // The document, its edge image and the first anchor's map, built at the first click
  // (milliseconds).
  const double map_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = kTargets[i++ % 2];
    magnetic_ui::hover(*app, p[0], p[1]);
    benchmark::DoNotOptimize(corvanthel_ui::magnetic_ui::magnetic(*app)->preview.data());
  }
  state.counters["wire"] = double(corvanthel_ui::magnetic_ui::magnetic(*app)->preview.size());
  state.counters["map_ms"] = map_ms;
}

// The picture both sides see: white with the dark rectangle (26 of 255, ours 0.1 of 1).
cv::Mat picture() {
  cv::Mat image(kHeight, kWidth, CV_8UC1, cv::Scalar(255));
  image(cv::Rect(kLeft, 800, 2000, kBottom - 800)).setTo(cv::Scalar(26));
  return image;
}

// The pixels our hovers search between, and the box they search in.
struct Job {
  Pixel from, to[2];
  cv::Rect box[2];
};

Job our_job() {
  auto app = app_with_anchor();
  const auto& edges = *corvanthel_ui::magnetic_ui::magnetic(*app)->edges;
  const float width = app->ui_state.tool_options.magnetic_width;
  const float contrast = app->ui_state.tool_options.magnetic_contrast / 100.0f;
  const auto margin = std::int64_t(std::ceil(std::clamp(double(width), 1.0, 256.0))) + 4;
  Job job;
  const auto& start = app->ui_state.polygon_points.back();
  job.from = {std::int64_t(std::floor(start[0])), std::int64_t(std::floor(start[1]))};
  for (int i = 0; i < 2; ++i) {
    job.to[i] = edges.snap({kTargets[i][0], kTargets[i][1]}, std::clamp(double(width), 1.0, 256.0),
                           std::clamp(contrast, 0.01f, 1.0f));
    const auto x0 = std::max<std::int64_t>(std::min(job.from.first, job.to[i].first) - margin, 0);
    const auto y0 = std::max<std::int64_t>(std::min(job.from.second, job.to[i].second) - margin, 0);
    const auto x1 =
        std::min<std::int64_t>(std::max(job.from.first, job.to[i].first) + margin, kWidth - 1);
    const auto y1 =
        std::min<std::int64_t>(std::max(job.from.second, job.to[i].second) + margin, kHeight - 1);
    job.box[i] = cv::Rect(int(x0), int(y0), int(x1 - x0 + 1), int(y1 - y0 + 1));
  }
  return job;
}

// The box our anchor's map covers: the tool's reach (frequency 0: spacings of 210 pixels) on
// either side of the anchor.
cv::Rect map_box(const CorvanthelApp& app, Pixel from) {
  const auto& o = app.ui_state.tool_options;
  const double spacing = 2.0 * (100.0 - o.magnetic_frequency) + 10.0;
  const auto margin = std::int64_t(std::ceil(std::clamp(double(o.magnetic_width), 1.0, 256.0))) + 4;
  const auto reach = std::int64_t(std::ceil(1.5 * spacing)) + margin;
  const auto x0 = std::max<std::int64_t>(from.first - reach, 0),
             y0 = std::max<std::int64_t>(from.second - reach, 0);
  const auto x1 = std::min<std::int64_t>(from.first + reach, kWidth - 1),
             y1 = std::min<std::int64_t>(from.second + reach, kHeight - 1);
  return {int(x0), int(y0), int(x1 - x0 + 1), int(y1 - y0 + 1)};
}

Pixel last_anchor(const CorvanthelApp& app) {
  const auto& start = app.ui_state.polygon_points.back();
  return {std::int64_t(std::floor(start[0])), std::int64_t(std::floor(start[1]))};
}

// Setting an anchor: our map from it, its strengths and its paths (the paths wait for the first
// hover whose wire the map can walk).
void ours_anchor(benchmark::State& state) {
  auto app = app_with_anchor();
  const Pixel from = last_anchor(*app);
  const cv::Rect box = map_box(*app, from);
  const auto& o = app->ui_state.tool_options;
  const float contrast = std::clamp(o.magnetic_contrast / 100.0f, 0.01f, 1.0f);
  const auto margin = std::int64_t(std::ceil(std::clamp(double(o.magnetic_width), 1.0, 256.0))) + 4;
  for (auto _ : state) {
    corvanthel_algo::livewire::WireMap map(*corvanthel_ui::magnetic_ui::magnetic(*app)->edges, from, (box.width - 1) / 2, margin,
                                           contrast);
    map.find_paths();
    benchmark::DoNotOptimize(&map);
  }
  state.counters["box_cells"] = double(box.area());
}

// Setting an anchor on OpenCV's side: its features of the same box and its map from the anchor.
void opencv_anchor(benchmark::State& state) {
  const cv::Mat image = picture();
  auto app = app_with_anchor();
  const Pixel from = last_anchor(*app);
  const cv::Rect box = map_box(*app, from);
  cv::segmentation::IntelligentScissorsMB tool;
  for (auto _ : state) {
    tool.applyImage(image(box));
    tool.buildMap(cv::Point(int(from.first) - box.x, int(from.second) - box.y));
  }
  state.counters["box_cells"] = double(box.area());
}

// The same job: features of the box, the map from the anchor inside it, the walk to the pointer.
void opencv_same_job(benchmark::State& state) {
  const cv::Mat image = picture();
  const Job job = our_job();
  cv::segmentation::IntelligentScissorsMB tool;
  std::vector<cv::Point> contour;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % 2;
    const cv::Rect& box = job.box[k];
    tool.applyImage(image(box));
    tool.buildMap(cv::Point(int(job.from.first) - box.x, int(job.from.second) - box.y));
    tool.getContour(cv::Point(int(job.to[k].first) - box.x, int(job.to[k].second) - box.y),
                    contour);
    benchmark::DoNotOptimize(contour.data());
  }
  state.counters["wire"] = double(contour.size());
  state.counters["box_cells"] = double(job.box[0].area());
}

// What OpenCV does for a hover: the walk alone, over a map of the whole image from the anchor
// built beforehand.
void opencv_ready_map(benchmark::State& state) {
  const cv::Mat image = picture();
  const Job job = our_job();
  cv::segmentation::IntelligentScissorsMB tool;
  const auto start = std::chrono::steady_clock::now();
  tool.applyImage(image);
  tool.buildMap(cv::Point(int(job.from.first), int(job.from.second)));
  // What its map costs once per anchor (milliseconds).
  const double map_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::vector<cv::Point> contour;
  std::size_t i = 0;
  for (auto _ : state) {
    const Pixel& p = job.to[i++ % 2];
    tool.getContour(cv::Point(int(p.first), int(p.second)), contour);
    benchmark::DoNotOptimize(contour.data());
  }
  state.counters["wire"] = double(contour.size());
  state.counters["map_ms"] = map_ms;
}

// ---- the photograph-like picture ----

// A vertical edge of the picture's shapes (between x = 1399 and 1400 for rows 500 to 999) and the
// anchor on it.
constexpr double kPhotoAnchor[2] = {1400.5, 600.5};

const std::vector<std::uint8_t>& photo_rgb() {
  static const std::vector<std::uint8_t> rgb = corvanthel_bench::photo_rgb8(kWidth, kHeight);
  return rgb;
}

std::unique_ptr<CorvanthelApp> photo_app_with_anchor() {
  const auto& rgb = photo_rgb();
  std::vector<std::uint8_t> rgba(std::size_t(kWidth) * kHeight * 4);
  for (std::size_t p = 0; p < std::size_t(kWidth) * kHeight; ++p) {
    for (std::size_t c = 0; c < 3; ++c) rgba[p * 4 + c] = rgb[p * 3 + c];
    rgba[p * 4 + 3] = 255;
  }
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};
  corvanthel_doc::Document doc("Photo", kWidth, kHeight, corvanthel_doc::ColorMode::Rgb,
                               corvanthel_doc::SampleType::U8);
  doc.layers.emplace_back(corvanthel_doc::Layer(
      "Background",
      corvanthel_doc::LayerContent::raster(
          corvanthel_raster::Surface::from_interleaved(format, {0, 0, kWidth, kHeight}, rgba))));
  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  session.add_document(std::move(doc), std::nullopt);
  auto app = std::make_unique<CorvanthelApp>(std::move(session), Services{});
  app->sync_views();
  app->ui_state.tool = Tool::MagneticLasso;
  app->ui_state.tool_options.magnetic_frequency = 0.0f;
  magnetic_ui::click(*app, {}, kPhotoAnchor[0], kPhotoAnchor[1]);
  return app;
}

// The pointer's steps down the edge, 5 to 155 pixels below the anchor and a pixel or two to
// either side, then back: each one snaps to another pixel than the one before it (a hover that
// snaps where the last did changes nothing), and the pixels they snap to.
struct PhotoSteps {
  std::vector<std::array<double, 2>> points;
  std::vector<Pixel> snapped;
};

const PhotoSteps& photo_steps() {
  static const PhotoSteps steps = [] {
    const auto app = photo_app_with_anchor();
    const auto& edges = *corvanthel_ui::magnetic_ui::magnetic(*app)->edges;
    const auto& o = app->ui_state.tool_options;
    PhotoSteps s;
    for (int along = 5; along <= 155; ++along) {
      const std::array<double, 2> p{kPhotoAnchor[0] + double(along % 5 - 2),
                                    kPhotoAnchor[1] + double(along)};
      const Pixel snap = edges.snap({p[0], p[1]}, std::clamp(double(o.magnetic_width), 1.0, 256.0),
                                    std::clamp(o.magnetic_contrast / 100.0f, 0.01f, 1.0f));
      if (!s.snapped.empty() && s.snapped.back() == snap) continue;
      s.points.push_back(p);
      s.snapped.push_back(snap);
    }
    for (std::size_t i = s.points.size() - 1; i-- > 1;) {
      s.points.push_back(s.points[i]);
      s.snapped.push_back(s.snapped[i]);
    }
    return s;
  }();
  return steps;
}

void ours_photo(benchmark::State& state) {
  const PhotoSteps& steps = photo_steps();
  auto app = photo_app_with_anchor();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = steps.points[i++ % steps.points.size()];
    magnetic_ui::hover(*app, p[0], p[1]);
    benchmark::DoNotOptimize(corvanthel_ui::magnetic_ui::magnetic(*app)->preview.data());
  }
  state.counters["steps"] = double(steps.points.size());
  state.counters["anchors"] = double(corvanthel_ui::magnetic_ui::magnetic(*app)->anchors.size());
}

void opencv_photo_ready_map(benchmark::State& state) {
  // The picture's grey as ours weighs it, in 8 bits.
  const auto& rgb = photo_rgb();
  cv::Mat image(kHeight, kWidth, CV_8UC1);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = &rgb[(std::size_t(y) * kWidth + std::size_t(x)) * 3];
      image.at<std::uint8_t>(y, x) = cv::saturate_cast<std::uint8_t>(
          0.2126 * double(p[0]) + 0.7152 * double(p[1]) + 0.0722 * double(p[2]));
    }
  const PhotoSteps& steps = photo_steps();
  const Pixel from = last_anchor(*photo_app_with_anchor());
  cv::segmentation::IntelligentScissorsMB tool;
  tool.applyImage(image);
  tool.buildMap(cv::Point(int(from.first), int(from.second)));
  std::vector<cv::Point> contour;
  std::size_t i = 0;
  for (auto _ : state) {
    const Pixel& p = steps.snapped[i++ % steps.snapped.size()];
    tool.getContour(cv::Point(int(p.first), int(p.second)), contour);
    benchmark::DoNotOptimize(contour.data());
  }
}

void print_ratio(const corvanthel_bench::PeerReporter::Values& v) {
  const auto get = [&v](const char* name) {
    const auto it = v.find(name);
    return it == v.end() ? 0.0 : it->second;
  };
  const double a = get("magnetic_hover"), b = get("opencv/intelligent_scissors_same_job"),
               c = get("opencv/intelligent_scissors_ready_map");
  const double d = get("magnetic_anchor"), e = get("opencv/intelligent_scissors_anchor");
  if (a > 0 && c > 0)
    std::printf(
        "\nRatio (OpenCV's walk over its ready map / our hover, 4000 x 3000; goal at least 1x): "
        "%.2fx\n",
        c / a);
  if (d > 0 && e > 0)
    std::printf("Ratio (OpenCV's features and map of our map's box / our anchor's map): %.2fx\n",
                e / d);
  if (a > 0 && b > 0)
    std::printf("Ratio against OpenCV searching the hover's box afresh: %.2fx\n", b / a);
  const double f = get("magnetic_hover_photo"), g = get("opencv/intelligent_scissors_photo");
  if (f > 0 && g > 0)
    std::printf(
        "Ratio (OpenCV's walk over its ready map / our hover, along an edge of the photograph-like "
        "picture): %.2fx\n",
        g / f);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  corvanthel_bench::add_timed("magnetic_hover", ours);
  corvanthel_bench::add_timed("opencv/intelligent_scissors_same_job", opencv_same_job);
  corvanthel_bench::add_timed("opencv/intelligent_scissors_ready_map", opencv_ready_map);
  corvanthel_bench::add_timed("magnetic_anchor", ours_anchor);
  corvanthel_bench::add_timed("opencv/intelligent_scissors_anchor", opencv_anchor);
  corvanthel_bench::add_timed("magnetic_hover_photo", ours_photo);
  corvanthel_bench::add_timed("opencv/intelligent_scissors_photo", opencv_photo_ready_map);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratio);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
