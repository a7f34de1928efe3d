// Lens correction of a 6000 × 4000 (24 MP) 8-bit RGB photo with a measured poly5 distortion, TCA
// and vignetting, on 1 and 8 threads: `correct` (its map built inside the clock) against Lensfun
// (its subpixel coordinates and colour modification over the frame, plus the bilinear
// resampling of those coordinates, rows in parallel) and against OpenCV's bilinear remap of a
// ready map. The Adaptive Wide Angle solve with ten constraints on the same frame and the
// automatic scale are timed alone. Counters give output megapixels per second.
#include <benchmark/benchmark.h>
#include <lensfun.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "corvanthel_algo/lens.hpp"
#include "corvanthel_algo/wideangle.hpp"

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace lens = corvanthel_algo::lens;
namespace lensdb = corvanthel_algo::lensdb;
namespace wa = corvanthel_algo::wideangle;

constexpr std::int32_t kWidth = 6000, kHeight = 4000;
constexpr Rect kFrame{0, 0, kWidth, kHeight};

const std::vector<std::uint8_t>& photo_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(std::size_t(kWidth) * kHeight * 3);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(((i / 3) * 2654435761u) >> 13);
    return b;
  }();
  return bytes;
}

const Surface& photo() {
  static const Surface s = Surface::from_interleaved(PixelFormat{ColorMode::Rgb, SampleType::U8, false}, kFrame,
                                                     photo_bytes());
  return s;
}

lensdb::Calibration calibration() {
  lensdb::Calibration c;
  c.lens = "Bench 24mm";
  c.distortion = std::pair{lensdb::DistortionModel::Poly5, std::array{-0.03, 0.005, 0.0}};
  c.tca = std::array{std::array{0.0, 0.0, 1.0003}, std::array{0.0, 0.0, 0.9997}};
  c.vignetting = std::array{-0.3, 0.05, 0.0};
  c.calibration_crop_factor = 1.5;
  c.image_crop_factor = 1.5;
  return c;
}

lens::LensCorrection correction() {
  lens::LensCorrection c;
  c.profile = lens::LensProfile{"Bench 24mm", calibration(), {}};
  c.edge = lens::EdgeExtension{};
  return c;
}

void rate(benchmark::State& state) {
  state.counters["out_Mpx/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LensCorrectOurs(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(0)));
  const lens::LensCorrection c = correction();
  (void)photo();
  for (auto _ : state) {
    Surface out = lens::correct(photo(), kFrame, c);
    benchmark::DoNotOptimize(out);
  }
  rate(state);
}

struct LensfunSetup {
  lfLens lens;
  LensfunSetup() {
    const lensdb::Calibration c = calibration();
    lens.SetMaker("Bench");
    lens.SetModel("Bench 24mm");
    lens.CropFactor = 1.5f;
    lens.AspectRatio = 1.5f;
    lens.Type = LF_RECTILINEAR;
    lfLensCalibDistortion d{LF_DIST_MODEL_POLY5, 24, {-0.03f, 0.005f, 0}};
    lens.AddCalibDistortion(&d);
    lfLensCalibTCA t{LF_TCA_MODEL_POLY3, 24, {1.0003f, 0.9997f, 0, 0, 0, 0}};
    lens.AddCalibTCA(&t);
    lfLensCalibVignetting v{LF_VIGNETTING_MODEL_PA, 24, 8, 1000, {-0.3f, 0.05f, 0}};
    lens.AddCalibVignetting(&v);
  }
};

void BM_LensCorrectLensfun(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(0)));
  static LensfunSetup setup;
  lfModifier mod(&setup.lens, 1.5f, kWidth, kHeight);
  mod.Initialize(&setup.lens, LF_PF_U8, 24, 8, 1000, 1, LF_RECTILINEAR,
                 LF_MODIFY_DISTORTION | LF_MODIFY_TCA | LF_MODIFY_VIGNETTING, false);
  const std::uint8_t* src = photo_bytes().data();
  std::vector<std::uint8_t> out(photo_bytes().size());
  for (auto _ : state) {
    tbb::parallel_for(tbb::blocked_range<int>(0, kHeight, 16), [&](const tbb::blocked_range<int>& rows) {
      std::vector<float> coords(std::size_t(kWidth) * 6);
      for (int y = rows.begin(); y < rows.end(); ++y) {
        mod.ApplySubpixelGeometryDistortion(0, float(y), kWidth, 1, coords.data());
        std::uint8_t* row = out.data() + std::size_t(y) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x)
          for (int c = 0; c < 3; ++c) {
            const float fx = std::clamp(coords[std::size_t(x) * 6 + 2 * c], 0.0f, float(kWidth - 1));
            const float fy = std::clamp(coords[std::size_t(x) * 6 + 2 * c + 1], 0.0f, float(kHeight - 1));
            const int x0 = std::min(int(fx), kWidth - 2), y0 = std::min(int(fy), kHeight - 2);
            const float ax = fx - x0, ay = fy - y0;
            const std::uint8_t* p = src + (std::size_t(y0) * kWidth + x0) * 3 + c;
            const float top = p[0] + ax * (p[3] - p[0]);
            const float bottom = p[kWidth * 3] + ax * (p[kWidth * 3 + 3] - p[kWidth * 3]);
            row[x * 3 + c] = std::uint8_t(top + ay * (bottom - top) + 0.5f);
          }
        mod.ApplyColorModification(row, 0, float(y), kWidth, 1, LF_CR_3(RED, GREEN, BLUE), kWidth * 3);
      }
    });
    benchmark::DoNotOptimize(out.data());
  }
  rate(state);
}

void BM_LensCorrectOpenCvRemap(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  static const cv::Mat map = [] {
    const lens::LensMap m(correction(), kFrame);
    cv::Mat xy(kHeight, kWidth, CV_32FC2);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const auto s = m.sample(x + 0.5, y + 0.5);
        xy.at<cv::Vec2f>(y, x) = cv::Vec2f(float(s->base.x - 0.5), float(s->base.y - 0.5));
      }
    return xy;
  }();
  const cv::Mat src(kHeight, kWidth, CV_8UC3, const_cast<std::uint8_t*>(photo_bytes().data()));
  cv::Mat out(kHeight, kWidth, CV_8UC3);
  for (auto _ : state) {
    cv::remap(src, out, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
  rate(state);
}

void BM_WideAngleSolve(benchmark::State& state) {
  wa::WideAngle s;
  s.model = wa::WideModel::Fisheye;
  s.focal_length = 12;
  for (int k = 0; k < 10; ++k) {
    const double y = 400 + k * 320;
    s.constraints.push_back({{600, y}, {5400, y + 40}, k % 3 == 0 ? wa::Orientation::Free : wa::Orientation::Horizontal});
  }
  for (auto _ : state) {
    wa::WideMesh m = wa::solve(s, kFrame);
    benchmark::DoNotOptimize(m.nodes.data());
  }
}

void BM_LensAutoScale(benchmark::State& state) {
  lens::LensCorrection c = correction();
  c.distortion = -60;
  for (auto _ : state) benchmark::DoNotOptimize(lens::auto_scale(c, kFrame));
}

}  // namespace

BENCHMARK(BM_LensCorrectOurs)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LensCorrectLensfun)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LensCorrectOpenCvRemap)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WideAngleSolve)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LensAutoScale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
