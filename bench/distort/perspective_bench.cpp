// Perspective Warp at full resolution: a 6000 × 4000 (24 MP) 8-bit RGBA layer laid out as two
// planes sharing the middle edge and re-projected corner by corner, on 1 and 8 threads, against
// OpenCV's remap (bicubic) of the same dense backward map, made before the clock runs from the
// planes' own homographies. Counters give output megapixels per second.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "../common/alternating.hpp"
#include "../common/warp_photo.hpp"
#include "corvanthel_algo/homography.hpp"
#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_algo/perspective.hpp"
#include "corvanthel_algo/transform.hpp"

namespace {

using corvanthel_algo::Homography;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace pw = corvanthel_algo::perspective;

constexpr std::int32_t kWidth = corvanthel_bench::kWarpWidth,
                       kHeight = corvanthel_bench::kWarpHeight;
using corvanthel_bench::warp_photo;
using corvanthel_bench::warp_photo_bytes;

// The left and right halves, the shared edge's top pulled up and the outer corners drawn in: a
// building corner straightened into two walls.
const pw::PerspectiveMap& map() {
  static const pw::PerspectiveMap m =
      *pw::PerspectiveMap::create({{{{{0, 0}, {3000, 0}, {3000, 4000}, {0, 4000}}},
                                    {{{200, 300}, {3000, -100}, {3050, 3950}, {150, 3700}}}},
                                   {{{{3000, 0}, {6000, 0}, {6000, 4000}, {3000, 4000}}},
                                    {{{3000, -100}, {5800, 400}, {5900, 3600}, {3050, 3950}}}}});
  return m;
}

// For each output pixel the source position (pixel centres at integers), through the plane whose
// warped quad holds it; outside both, a position off the image.
const std::array<cv::Mat, 2>& dense_map() {
  static const std::array<cv::Mat, 2> maps = [] {
    cv::Mat mx(kHeight, kWidth, CV_32FC1), my(kHeight, kWidth, CV_32FC1);
    std::vector<Homography> back;
    for (const pw::PlaneMap& p : map().planes())
      back.push_back(Homography::mul(p.to_layout, *Homography::inverse(p.to_warped)));
    std::vector<Homography> to_unit;
    for (const pw::PlaneMap& p : map().planes())
      to_unit.push_back(*Homography::inverse(p.to_warped));
    for (std::int32_t y = 0; y < kHeight; ++y)
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const Point d{x + 0.5, y + 0.5};
        Point s{-10, -10};
        for (std::size_t i = 0; i < back.size(); ++i) {
          const Point uv = to_unit[i].map(d);
          if (uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1) {
            const Point src = back[i].map(d);
            s = {src.x - 0.5, src.y - 0.5};
            break;
          }
        }
        mx.at<float>(y, x) = static_cast<float>(s.x);
        my.at<float>(y, x) = static_cast<float>(s.y);
      }
    return std::array<cv::Mat, 2>{mx, my};
  }();
  return maps;
}

void rate(benchmark::State& state) {
  state.counters["out_Mpx/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PerspectiveWarpOurs(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(0)));
  (void)warp_photo();
  const corvanthel_algo::warp::PointMap through = [](Point p) { return map().map(p); };
  for (auto _ : state) {
    Surface out = corvanthel_algo::warp::warp_mesh_surface(
        warp_photo(), Rect{0, 0, kWidth, kHeight}, through,
        static_cast<std::uint32_t>(corvanthel_algo::transform::Interp::Bicubic));
    benchmark::DoNotOptimize(out);
  }
  rate(state);
}

void BM_PerspectiveWarpOpenCvRemap(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  const cv::Mat src(kHeight, kWidth, CV_8UC4, const_cast<std::uint8_t*>(warp_photo_bytes().data()));
  const auto& maps = dense_map();
  cv::Mat out(kHeight, kWidth, CV_8UC4);
  for (auto _ : state) {
    cv::remap(src, out, maps[0], maps[1], cv::INTER_CUBIC, cv::BORDER_CONSTANT);
    benchmark::DoNotOptimize(out.data);
  }
  rate(state);
}

// Both in alternating runs in one benchmark, one warp each, so that both meet the same load:
// `ratio` is the median of the runs' ratios of our time to OpenCV's.
void BM_PerspectiveWarpAlternating(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(0)));
  cv::setNumThreads(static_cast<int>(state.range(0)));
  const cv::Mat src(kHeight, kWidth, CV_8UC4, const_cast<std::uint8_t*>(warp_photo_bytes().data()));
  const auto& maps = dense_map();
  cv::Mat out(kHeight, kWidth, CV_8UC4);
  const corvanthel_algo::warp::PointMap through = [](Point p) { return map().map(p); };
  corvanthel_bench::alternate<1>(
      state,
      [&] {
        Surface warped = corvanthel_algo::warp::warp_mesh_surface(
            warp_photo(), Rect{0, 0, kWidth, kHeight}, through,
            static_cast<std::uint32_t>(corvanthel_algo::transform::Interp::Bicubic));
        benchmark::DoNotOptimize(warped);
      },
      [&] {
        cv::remap(src, out, maps[0], maps[1], cv::INTER_CUBIC, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
      });
}

}  // namespace

BENCHMARK(BM_PerspectiveWarpOurs)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PerspectiveWarpOpenCvRemap)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_PerspectiveWarpAlternating)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
