// A perspective warp and resizes of a 6000 × 4000 (24 MP) 8-bit RGBA photo, on 1 and 8 threads,
// against OpenCV's warpPerspective and resize and libvips' vips_resize in the same run. Counters
// give output megapixels per second.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <vips/vips.h>

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "../common/warp_photo.hpp"
#include "corvanthel_algo/resample.hpp"
#include "corvanthel_algo/transform.hpp"

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace resample = corvanthel_algo::resample;
namespace transform = corvanthel_algo::transform;

constexpr std::int32_t kWidth = corvanthel_bench::kWarpWidth,
                       kHeight = corvanthel_bench::kWarpHeight;
using corvanthel_bench::warp_photo;
using corvanthel_bench::warp_photo_bytes;

const cv::Mat& photo_mat() {
  static const cv::Mat m(kHeight, kWidth, CV_8UC4,
                         const_cast<std::uint8_t*>(warp_photo_bytes().data()));
  return m;
}

// A mild perspective that keeps the photo's size.
corvanthel_algo::Homography perspective() {
  return *corvanthel_algo::Homography::rect_to_quad(0, 0, kWidth, kHeight,
                                                    {200, 100, 5900, 0, 6000, 4000, 0, 3800});
}

void rate(benchmark::State& state, double out_pixels) {
  state.counters["out_Mpx/s"] =
      benchmark::Counter(out_pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WarpOurs(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(1)));
  const auto interp = static_cast<transform::Interp>(state.range(0));
  (void)warp_photo();  // made before the clock runs, as the peers' input is
  for (auto _ : state) {
    Surface out =
        transform::warp_surface(warp_photo(), Rect{0, 0, kWidth, kHeight}, perspective(), interp);
    benchmark::DoNotOptimize(out);
  }
  rate(state, double(kWidth) * kHeight);
}

void BM_WarpOpenCv(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(1)));
  const auto inv = *corvanthel_algo::Homography::inverse(perspective());
  // OpenCV's centres lie on integers: the inverse map between the half-pixel shifts.
  const corvanthel_algo::Homography m = corvanthel_algo::Homography::mul(
      corvanthel_algo::Homography{{1, 0, -0.5, 0, 1, -0.5, 0, 0, 1}},
      corvanthel_algo::Homography::mul(
          inv, corvanthel_algo::Homography{{1, 0, 0.5, 0, 1, 0.5, 0, 0, 1}}));
  cv::Mat map(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) map.at<double>(i / 3, i % 3) = m.h[static_cast<std::size_t>(i)];
  const int flag = state.range(0) == 1 ? cv::INTER_LINEAR : cv::INTER_CUBIC;
  (void)photo_mat();
  // The output is made once and written again by every call: the warp is timed without the
  // page faults of fresh memory, as our warp reuses the memory of the tiles of the result before.
  cv::Mat out(kHeight, kWidth, CV_8UC4);
  for (auto _ : state) {
    cv::warpPerspective(photo_mat(), out, map, cv::Size(kWidth, kHeight),
                        flag | cv::WARP_INVERSE_MAP);
    benchmark::DoNotOptimize(out.data);
  }
  rate(state, double(kWidth) * kHeight);
}

// range(0): 0 Lanczos at 1/4, 1 Bicubic at 2; range(1): threads.
void BM_ResizeOurs(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(1)));
  const bool up = state.range(0) == 1;
  const double scale = up ? 2.0 : 0.25;
  for (auto _ : state) {
    Surface out = resample::resize(
        warp_photo(), up ? resample::ResizeFilter::Bicubic : resample::ResizeFilter::Lanczos,
        Rect{0, 0, kWidth, kHeight}, scale, scale);
    benchmark::DoNotOptimize(out);
  }
  rate(state, kWidth * scale * kHeight * scale);
}

void BM_ResizeOpenCv(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(1)));
  const bool up = state.range(0) == 1;
  const double scale = up ? 2.0 : 0.25;
  for (auto _ : state) {
    cv::Mat out;
    cv::resize(photo_mat(), out, cv::Size(), scale, scale,
               up ? cv::INTER_CUBIC : cv::INTER_LANCZOS4);
    benchmark::DoNotOptimize(out.data);
  }
  rate(state, kWidth * scale * kHeight * scale);
}

void BM_ResizeVips(benchmark::State& state) {
  static const bool started = VIPS_INIT("transform_bench") == 0;
  if (!started) {
    state.SkipWithError("libvips did not start");
    return;
  }
  vips_concurrency_set(static_cast<int>(state.range(1)));
  const bool up = state.range(0) == 1;
  const double scale = up ? 2.0 : 0.25;
  const auto& bytes = warp_photo_bytes();
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(bytes.data(), bytes.size(), kWidth, kHeight, 4,
                                               VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    vips_resize(in, &out, scale, "kernel", up ? VIPS_KERNEL_CUBIC : VIPS_KERNEL_LANCZOS3, nullptr);
    std::size_t size = 0;
    void* pixels = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(pixels);
    g_free(pixels);
    g_object_unref(out);
    g_object_unref(in);
  }
  rate(state, kWidth * scale * kHeight * scale);
}

BENCHMARK(BM_WarpOurs)->ArgsProduct({{1, 2}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarpOpenCv)
    ->ArgsProduct({{1, 2}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ResizeOurs)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ResizeVips)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ResizeOpenCv)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
