// Zuruvov at full resolution: a 6000 × 4000 (24 MP) 8-bit RGBA layer rendered through the field of
// 50 forward-warp strokes, on 1 and 8 threads, against OpenCV's remap (bicubic) of the same dense
// displacement, the map made before the clock runs. Counters give output megapixels per second.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "../common/warp_photo.hpp"
#include "corvanthel_algo/zuruvov.hpp"

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace zur = corvanthel_algo::zuruvov;

// Renders one photo through the same displacement in two ways, so that their speeds can be
// compared. The strokes build a single static field; our render takes it directly, while OpenCV
// gets it sampled into one float map for x and one for y. Photo, field and maps are requested
// before the timed loops, so building them is not measured. The benchmark argument is the thread
// count on both sides.
constexpr std::int32_t kWidth = corvanthel_bench::kWarpWidth,
                       kHeight = corvanthel_bench::kWarpHeight;
using corvanthel_bench::warp_photo;
using corvanthel_bench::warp_photo_bytes;

// 50 forward-warp strokes of 300 px brushes spread over the photo, at the default 4 px per node.
const zur::ZuruvovField& field() {
  static const zur::ZuruvovField f = [] {
    std::vector<zur::ZuruvovStroke> strokes;
    for (int k = 0; k < 50; ++k) {
      zur::ZuruvovStroke s;
      s.size = 300;
      // Fixed arithmetic instead of random numbers gives every run the same field. Starts stay
      // within x 300 to 5699 and y 300 to 3699: k = 6 gives 300 + 5862 % 5400 = 762 and 300 + 3678
      // % 3400 = 578.
      const double x = 300 + (k * 977) % 5400, y = 300 + (k * 613) % 3400;
      s.points = {{x, y}, {x + 120, y + 40}, {x + 200, y + 130}};
      strokes.push_back(s);
    }
    return zur::ZuruvovField::from_strokes(Rect{0, 0, kWidth, kHeight}, strokes, 4);
  }();
  return f;
}

// The field's dense backward map for OpenCV, Catmull-Rom between nodes as the render does.
const std::array<cv::Mat, 2>& dense_map() {
  static const std::array<cv::Mat, 2> maps = [] {
    const zur::ZuruvovField& f = field();
    cv::Mat mx(kHeight, kWidth, CV_32FC1), my(kHeight, kWidth, CV_32FC1);
    // The four weights sum to 1. At t = 0 they are 0, 1, 0, 0, so a pixel on a node takes exactly
    // that node's offset; t = 0.5 gives -0.0625, 0.5625, 0.5625, -0.0625.
    const auto w = [](double t) {
      return std::array<double, 4>{-0.5 * t * t * t + t * t - 0.5 * t, 1.5 * t * t * t - 2.5 * t * t + 1,
                                   -1.5 * t * t * t + 2 * t * t + 0.5 * t, 0.5 * t * t * t - 0.5 * t * t};
    };
    const auto cols = static_cast<std::int64_t>(f.cols), rows = static_cast<std::int64_t>(f.rows);
    for (std::int32_t y = 0; y < kHeight; ++y) {
      const double gy = y / f.scale, fj = std::floor(gy);
      const auto wy = w(gy - fj);
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const double gx = x / f.scale, fi = std::floor(gx);
        const auto wx = w(gx - fi);
        double dx = 0, dy = 0;
        for (int b = 0; b < 4; ++b)
          for (int a = 0; a < 4; ++a) {
            // At the border the 4 × 4 neighbourhood leaves the grid, so the edge node is repeated:
            // fj = 0 asks for row -1 first and reads row 0.
            const std::int64_t nj = std::clamp<std::int64_t>(std::int64_t(fj) - 1 + b, 0, rows - 1);
            const std::int64_t ni = std::clamp<std::int64_t>(std::int64_t(fi) - 1 + a, 0, cols - 1);
            const auto& o = f.offsets[std::size_t(nj * cols + ni)];
            dx += o[0] * wx[a] * wy[b];
            dy += o[1] * wx[a] * wy[b];
          }
        // `remap` expects absolute source positions, not offsets, so the pixel's own position is
        // added.
        mx.at<float>(y, x) = static_cast<float>(x + dx);
        my.at<float>(y, x) = static_cast<float>(y + dy);
      }
    }
    return std::array<cv::Mat, 2>{mx, my};
  }();
  return maps;
}

void rate(benchmark::State& state) {
  // Megapixels of one iteration, which the library multiplies by the iterations and divides by the
  // time: 10 iterations of 24 in 2 s show 120.
  state.counters["out_Mpx/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ZuruvovOurs(benchmark::State& state) {
  // The cap lasts only as long as this object, so it must outlive the loop.
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(0)));
  (void)warp_photo();
  (void)field();
  for (auto _ : state) {
    Surface out = zur::apply_zuruvov(warp_photo(), field());
    benchmark::DoNotOptimize(out);
  }
  rate(state);
}

void BM_ZuruvovOpenCvRemap(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  const cv::Mat src(kHeight, kWidth, CV_8UC4, const_cast<std::uint8_t*>(warp_photo_bytes().data()));
  const auto& maps = dense_map();
  // Allocated once with the size and type `remap` produces, so the iterations reuse one buffer.
  cv::Mat out(kHeight, kWidth, CV_8UC4);
  for (auto _ : state) {
    cv::remap(src, out, maps[0], maps[1], cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
  rate(state);
}

}  // namespace

BENCHMARK(BM_ZuruvovOurs)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZuruvovOpenCvRemap)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
