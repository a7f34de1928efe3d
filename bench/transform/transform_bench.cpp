// A perspective warp, an arc warp and resizes of a 6000 × 4000 (24 MP) 8-bit RGBA photo and a
// turn of a 4000 × 3000 one by 33°, on 1 and 8 threads, against OpenCV's warpPerspective, remap,
// warpAffine and resize and libvips' vips_resize in the same run. Counters give output megapixels per second.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "../common/alternating.hpp"
#include "../common/hashed_photo.hpp"
#include "../common/warp_photo.hpp"
#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_algo/resample.hpp"
#include "corvanthel_algo/transform.hpp"
#include "corvanthel_geom/warp.hpp"

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Point;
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

// The inverse of `map` as OpenCV's warps take it: OpenCV's centres lie on integers, so the
// inverse map goes between the half-pixel shifts.
corvanthel_algo::Homography opencv_inverse(const corvanthel_algo::Homography& map) {
  const auto inv = *corvanthel_algo::Homography::inverse(map);
  return corvanthel_algo::Homography::mul(
      corvanthel_algo::Homography{{1, 0, -0.5, 0, 1, -0.5, 0, 0, 1}},
      corvanthel_algo::Homography::mul(
          inv, corvanthel_algo::Homography{{1, 0, 0.5, 0, 1, 0.5, 0, 0, 1}}));
}

// The perspective's inverse as `warpPerspective` takes it.
cv::Mat opencv_inverse_map() {
  const corvanthel_algo::Homography m = opencv_inverse(perspective());
  cv::Mat map(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) map.at<double>(i / 3, i % 3) = m.h[static_cast<std::size_t>(i)];
  return map;
}

void BM_WarpOpenCv(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(1)));
  const cv::Mat map = opencv_inverse_map();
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

// The perspective warp and OpenCV's in alternating runs in one benchmark, one warp each, so that
// both meet the same load; `ratio` is the median of the runs' ratios of our time to OpenCV's.
// range(0): 1 bilinear, 2 bicubic; range(1): threads.
void BM_WarpAlternating(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(1)));
  cv::setNumThreads(static_cast<int>(state.range(1)));
  const auto interp = static_cast<transform::Interp>(state.range(0));
  const cv::Mat map = opencv_inverse_map();
  const int flag = state.range(0) == 1 ? cv::INTER_LINEAR : cv::INTER_CUBIC;
  (void)warp_photo();
  cv::Mat out(kHeight, kWidth, CV_8UC4);
  corvanthel_bench::alternate<1>(
      state,
      [&] {
        Surface warped = transform::warp_surface(warp_photo(), Rect{0, 0, kWidth, kHeight},
                                                 perspective(), interp);
        benchmark::DoNotOptimize(warped);
      },
      [&] {
        cv::warpPerspective(photo_mat(), out, map, cv::Size(kWidth, kHeight),
                            flag | cv::WARP_INVERSE_MAP);
        benchmark::DoNotOptimize(out.data);
      });
}

// ---- Image Rotation of a 4000 × 3000 photo by 33° against OpenCV's warpAffine ----

constexpr std::int32_t kRotateWidth = corvanthel_bench::kHashedPhotoWidth,
                       kRotateHeight = corvanthel_bench::kHashedPhotoHeight;
constexpr double kRotateDegrees = 33.0;

using corvanthel_bench::hashed_photo_bytes;

// The photo as a layer with alpha, or as a Background without it (the same opaque pixels).
const Surface& rotate_photo(bool wide, bool alpha) {
  static const auto make = [](bool w, bool a) {
    const Surface s = Surface::from_interleaved(
        PixelFormat{ColorMode::Rgb, w ? SampleType::U16 : SampleType::U8, true},
        Rect{0, 0, kRotateWidth, kRotateHeight}, hashed_photo_bytes(w));
    return a ? s : s.convert(PixelFormat{ColorMode::Rgb, s.format().sample, false});
  };
  static const Surface surfaces[2][2] = {{make(false, false), make(false, true)},
                                         {make(true, false), make(true, true)}};
  return surfaces[wide][alpha];
}

// The turn about the photo's centre onto a canvas that holds all of it, whose corner is the
// origin, and that canvas's size.
struct Rotation {
  corvanthel_algo::Homography map;
  int width = 0, height = 0;
};

Rotation rotation() {
  const double t = kRotateDegrees * std::numbers::pi / 180.0, c = std::cos(t), s = std::sin(t);
  Rotation r;
  r.width = static_cast<int>(std::ceil(kRotateWidth * c + kRotateHeight * s));
  r.height = static_cast<int>(std::ceil(kRotateWidth * s + kRotateHeight * c));
  const double cx = kRotateWidth / 2.0, cy = kRotateHeight / 2.0;
  r.map.h = {c, -s, r.width / 2.0 - (c * cx - s * cy), s, c, r.height / 2.0 - (s * cx + c * cy),
             0, 0, 1};
  return r;
}

// The rotation's inverse as `warpAffine` takes it.
cv::Mat opencv_rotation() {
  const corvanthel_algo::Homography m = opencv_inverse(rotation().map);
  cv::Mat map(2, 3, CV_64F);
  for (int i = 0; i < 6; ++i) map.at<double>(i / 3, i % 3) = m.h[static_cast<std::size_t>(i)];
  return map;
}

// Ours and OpenCV's in alternating runs, as the perspective warp's. range(0): 1 bilinear,
// 2 bicubic; range(1): threads; range(2): bits a sample, 8 or 16; range(3): 1 for a layer with
// alpha, 0 for a Background without (OpenCV turns four channels either way).
void BM_RotateAlternating(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(1)));
  cv::setNumThreads(static_cast<int>(state.range(1)));
  const auto interp = static_cast<transform::Interp>(state.range(0));
  const Rotation turn = rotation();
  const cv::Mat map = opencv_rotation();
  const int flag = state.range(0) == 1 ? cv::INTER_LINEAR : cv::INTER_CUBIC;
  const bool wide = state.range(2) == 16;
  const int type = wide ? CV_16UC4 : CV_8UC4;
  const cv::Mat src(kRotateHeight, kRotateWidth, type,
                    const_cast<std::uint8_t*>(hashed_photo_bytes(wide).data()));
  const Surface& photo = rotate_photo(wide, state.range(3) == 1);
  cv::Mat out(turn.height, turn.width, type);
  corvanthel_bench::alternate<1>(
      state,
      [&] {
        Surface turned = transform::warp_surface(
            photo, Rect{0, 0, kRotateWidth, kRotateHeight}, turn.map, interp);
        benchmark::DoNotOptimize(turned);
      },
      [&] {
        cv::warpAffine(src, out, map, out.size(), flag | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
      });
  state.counters["out_Mpx"] = double(turn.width) * turn.height / 1e6;
}

// ---- The arc preset through `warp_mesh_surface` against OpenCV's remap of a ready map ----

// The arc style bent by 50 % over the photo.
const corvanthel_geom::warp::StyleWarp& arc() {
  static const corvanthel_geom::warp::StyleWarp w =
      *corvanthel_geom::warp::StyleWarp::create(corvanthel_geom::warp::WarpStyle::Arc, false,
                                                {0, 0, double(kWidth), double(kHeight)}, 50, 0, 0);
  return w;
}

const corvanthel_algo::warp::PointMap& arc_map() {
  static const corvanthel_algo::warp::PointMap map = [](Point p) { return arc().apply(p); };
  return map;
}

// The rectangle our arc warp fills, and for each of its pixels the source position (OpenCV's
// pixel centres, on integers) that the arc sends to its centre, found by Newton's method from
// the solution of the pixel to its left (each row's first from the nearest of a coarse grid of
// mapped points); a position off the image where the arc sends no point of the photo. Made once,
// before any clock runs.
struct ArcDenseMap {
  Rect bounds;
  cv::Mat mx, my;
};

const ArcDenseMap& arc_dense_map() {
  static const ArcDenseMap m = [] {
    ArcDenseMap m;
    m.bounds = corvanthel_algo::warp::warp_mesh_surface(warp_photo(), Rect{0, 0, kWidth, kHeight},
                                                        arc_map(), 2)
                   .content_bounds();
    const int w = m.bounds.width(), h = m.bounds.height();
    m.mx.create(h, w, CV_32FC1);
    m.my.create(h, w, CV_32FC1);
    constexpr int kCoarse = 64;
    std::vector<std::pair<Point, Point>> coarse;  // source point, where it lands
    for (int i = 0; i <= kCoarse; ++i)
      for (int j = 0; j <= kCoarse; ++j) {
        const Point s{kWidth * double(j) / kCoarse, kHeight * double(i) / kCoarse};
        coarse.push_back({s, arc().apply(s)});
      }
    const auto solve = [](Point d, Point s, Point& out) {
      for (int it = 0; it < 20; ++it) {
        const Point f = arc().apply(s);
        const double ex = f.x - d.x, ey = f.y - d.y;
        if (std::abs(ex) < 1e-7 && std::abs(ey) < 1e-7) {
          out = s;
          return true;
        }
        const Point fx = arc().apply({s.x + 0.5, s.y}), fy = arc().apply({s.x, s.y + 0.5});
        const double a = (fx.x - f.x) * 2, b = (fy.x - f.x) * 2, c = (fx.y - f.y) * 2,
                     e = (fy.y - f.y) * 2;
        const double det = a * e - b * c;
        if (!(std::abs(det) > 1e-12)) return false;
        s = {s.x - (e * ex - b * ey) / det, s.y - (a * ey - c * ex) / det};
      }
      return false;
    };
    tbb::parallel_for(0, h, [&](int y) {
      bool have = false;
      Point guess{};
      for (int x = 0; x < w; ++x) {
        const Point d{m.bounds.x0 + x + 0.5, m.bounds.y0 + y + 0.5};
        if (!have) {
          double best = std::numeric_limits<double>::infinity();
          for (const auto& [s, f] : coarse) {
            const double dd = (f.x - d.x) * (f.x - d.x) + (f.y - d.y) * (f.y - d.y);
            if (dd < best) best = dd, guess = s;
          }
        }
        Point s{-10, -10};
        have = solve(d, guess, s);
        if (have) guess = s;
        const bool inside = have && s.x >= 0 && s.y >= 0 && s.x <= kWidth && s.y <= kHeight;
        m.mx.at<float>(y, x) = inside ? static_cast<float>(s.x - 0.5) : -10.0f;
        m.my.at<float>(y, x) = inside ? static_cast<float>(s.y - 0.5) : -10.0f;
      }
    });
    return m;
  }();
  return m;
}

// Ours and OpenCV's in alternating runs, bicubic, as the perspective warp's. range(0): threads.
void BM_ArcWarpAlternating(benchmark::State& state) {
  const ArcDenseMap& dense = arc_dense_map();
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(0)));
  cv::setNumThreads(static_cast<int>(state.range(0)));
  cv::Mat out(dense.bounds.height(), dense.bounds.width(), CV_8UC4);
  corvanthel_bench::alternate<1>(
      state,
      [&] {
        Surface warped = corvanthel_algo::warp::warp_mesh_surface(
            warp_photo(), Rect{0, 0, kWidth, kHeight}, arc_map(), 2);
        benchmark::DoNotOptimize(warped);
      },
      [&] {
        cv::remap(photo_mat(), out, dense.mx, dense.my, cv::INTER_CUBIC, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
      });
  state.counters["out_Mpx"] = double(dense.bounds.area()) / 1e6;
  // That the peer covers the same pixels: the share of sampled pixels whose alpha differs by more
  // than 8 codes between the two (the photo's colours, hashed pixel by pixel, change with any
  // hundredth of a pixel between the mesh's positions and the exact ones).
  const Surface warped = corvanthel_algo::warp::warp_mesh_surface(
      warp_photo(), Rect{0, 0, kWidth, kHeight}, arc_map(), 2);
  std::size_t sampled = 0, apart = 0;
  std::vector<float> px(4);
  for (std::uint64_t i = 0; i < dense.bounds.area(); i += 997, ++sampled) {
    const auto width = static_cast<std::uint64_t>(dense.bounds.width());
    const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
    warped.read_pixel(dense.bounds.x0 + x, dense.bounds.y0 + y, px);
    const cv::Vec4b theirs = out.at<cv::Vec4b>(y, x);
    apart += std::abs(px[3] * 255 - theirs[3]) > 8 ? 1 : 0;
  }
  state.counters["apart"] = double(apart) / double(sampled);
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

BENCHMARK(BM_WarpAlternating)
    ->ArgsProduct({{1, 2}, {1, 8}})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RotateAlternating)
    ->ArgsProduct({{1, 2}, {1, 8}, {8, 16}, {1, 0}})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ArcWarpAlternating)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
