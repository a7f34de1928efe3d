// Lens correction of a 6000 × 4000 (24 MP) 8-bit RGB photo with a measured poly5 distortion, TCA
// and vignetting, on 1 and 8 threads: `correct` (its map built inside the clock) against Lensfun
// (its subpixel coordinates and colour modification over the frame, plus the bilinear
// resampling of those coordinates, rows in parallel), against OpenCV's bilinear remap of a
// ready map, and against OpenCV doing the same job from ready maps (three bicubic channel remaps
// and the vignetting gain). The Adaptive Wide Angle solve with ten constraints on the same frame
// and the automatic scale are timed alone. Counters give output megapixels per second, and the
// correction and the remap their page faults and processor time per run. The correction's label
// is a hash of its output bytes, and `BM_LensOutputHashes` lists the hashes of a smaller frame over
// several profiles, switches, edge modes and formats: a faster correction must leave both
// unchanged.
#include <benchmark/benchmark.h>
#include <lensfun.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_algo/lens.hpp"
#include "corvanthel_algo/wideangle.hpp"
#include "usage_counters.hpp"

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

// FNV-1a over the stored bytes of the frame.
std::uint64_t output_hash(const Surface& s, const Rect& frame) {
  std::uint64_t h = 1469598103934665603ull;
  for (const std::uint8_t b : s.to_interleaved(frame)) h = (h ^ b) * 1099511628211ull;
  return h;
}

std::string hex(std::uint64_t h) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

void rate(benchmark::State& state) {
  state.counters["out_Mpx/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LensCorrectOurs(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(state.range(0)));
  const lens::LensCorrection c = correction();
  // The label's hash is of a correction made before the clock starts, so that the faults and
  // processor time counted are the timed corrections' own.
  const std::uint64_t hash = output_hash(lens::correct(photo(), kFrame, c), kFrame);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    Surface out = lens::correct(photo(), kFrame, c);
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(hex(hash));
  rate(state);
}

// The corrections of a 601 × 397 frame (blocks and tiles cut at its edges) over measured
// profiles of each distortion model with and without their TCA and vignetting, the generic
// profile, the manual terms, the three edge modes, and RGB of 8, 16 and 32 bits with and without
// alpha; each case's hash on stderr the first time, their combined hash as the label.
void BM_LensOutputHashes(benchmark::State& state) {
  constexpr Rect frame{0, 0, 601, 397};
  const auto source = [&](SampleType type, bool alpha) {
    const PixelFormat f{ColorMode::Rgb, type, alpha};
    std::vector<std::uint8_t> bytes(std::size_t(frame.width()) * frame.height() *
                                    f.bytes_per_pixel());
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 2654435761u) >> 13);
    if (type == SampleType::F32)
      for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const float v = float((i * 2654435761u) >> 16 & 0xffff) / 65535.0f;
        std::memcpy(bytes.data() + i, &v, 4);
      }
    return Surface::from_interleaved(f, frame, bytes);
  };
  std::vector<std::pair<std::string, lens::LensCorrection>> cases;
  for (const auto model : {lensdb::DistortionModel::Poly3, lensdb::DistortionModel::Poly5,
                           lensdb::DistortionModel::PtLens})
    for (int switches = 0; switches < 8; ++switches) {
      lens::LensCorrection c = correction();
      c.profile->measured->distortion = std::pair{model, model == lensdb::DistortionModel::PtLens
                                                             ? std::array{0.01, -0.03, 0.02}
                                                             : std::array{-0.03, 0.005, 0.0}};
      c.profile->measured->tca =
          std::array{std::array{0.0002, -0.0001, 1.0004}, std::array{-0.0001, 0.0002, 0.9995}};
      c.correct_distortion = switches & 1;
      c.correct_ca = switches & 2;
      c.correct_vignette = switches & 4;
      cases.emplace_back(
          "model" + std::to_string(int(model)) + "/switches" + std::to_string(switches), c);
    }
  {
    lens::LensCorrection c;
    c.profile = lens::generic_profile(24.0);
    c.edge = lens::EdgeExtension{};
    cases.emplace_back("generic24", c);
    c.distortion = -40;
    c.red_cyan = 30;
    c.blue_yellow = -20;
    c.vignette_amount = 50;
    c.vignette_midpoint = 30;
    cases.emplace_back("generic24+manual", c);
    c.vertical = 20;
    c.horizontal = -15;
    c.angle = 3;
    c.scale = 90;
    cases.emplace_back("generic24+perspective", c);
  }
  for (const auto& edge :
       {lens::Edge{lens::Transparency{}}, lens::Edge{lens::Color{{0.2f, 0.4f, 0.6f, 1.0f}}}}) {
    lens::LensCorrection c = correction();
    c.edge = edge;
    c.scale = 85;
    cases.emplace_back(std::string("edge") + std::to_string(edge.index()), c);
  }
  std::vector<std::pair<std::string, Surface>> sources;
  for (const auto type : {SampleType::U8, SampleType::U16, SampleType::F32})
    for (const bool alpha : {false, true})
      sources.emplace_back(std::to_string(int(type)) + (alpha ? "a" : ""), source(type, alpha));
  std::uint64_t all = 0;
  bool listed = false;
  for (auto _ : state) {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& [name, c] : cases)
      for (const auto& [format, s] : sources) {
        const Surface out = lens::correct(s, frame, c);
        const std::uint64_t one = output_hash(out, frame);
        if (!listed)
          std::fprintf(stderr, "lens hash %s %s %s\n", name.c_str(), format.c_str(),
                       hex(one).c_str());
        h = (h ^ one) * 1099511628211ull;
      }
    listed = true;
    all = h;
  }
  state.SetLabel(hex(all));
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
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    cv::remap(src, out, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
  rate(state);
}

// OpenCV doing the job `correct` does, from maps made beforehand: each channel resampled
// bicubically (its own aberration map: red, green, blue points), clamped at the border, times the
// vignetting gain, back into interleaved bytes. Splitting and merging the channels are part of its
// job, as our correction reads and writes interleaved pixels too. (OpenCV's cubic kernel is
// Keys with a = -0.75, ours a = -0.5: the same taps and work.)
void BM_LensCorrectOpenCvSameJob(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  struct Maps {
    cv::Mat xy[3], gain;
  };
  static const Maps maps = [] {
    const lens::LensMap m(correction(), kFrame);
    Maps out;
    for (cv::Mat& xy : out.xy) xy.create(kHeight, kWidth, CV_32FC2);
    out.gain.create(kHeight, kWidth, CV_32F);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const auto s = m.sample(x + 0.5, y + 0.5);
        const corvanthel_geom::Point points[3] = {s->red, s->green, s->blue};
        for (int c = 0; c < 3; ++c)
          out.xy[c].at<cv::Vec2f>(y, x) =
              cv::Vec2f(float(points[c].x - 0.5), float(points[c].y - 0.5));
        out.gain.at<float>(y, x) = float(s->gain);
      }
    return out;
  }();
  const cv::Mat src(kHeight, kWidth, CV_8UC3, const_cast<std::uint8_t*>(photo_bytes().data()));
  std::vector<cv::Mat> planes(3), moved(3);
  for (cv::Mat& p : moved) p.create(kHeight, kWidth, CV_8U);
  cv::Mat out(kHeight, kWidth, CV_8UC3);
  for (auto _ : state) {
    cv::split(src, planes);
    for (int c = 0; c < 3; ++c) {
      cv::remap(planes[c], moved[c], maps.xy[c], cv::noArray(), cv::INTER_CUBIC,
                cv::BORDER_REPLICATE);
      cv::multiply(moved[c], maps.gain, moved[c], 1.0, CV_8U);
    }
    cv::merge(moved, out);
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
BENCHMARK(BM_LensOutputHashes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LensCorrectLensfun)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LensCorrectOpenCvRemap)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LensCorrectOpenCvSameJob)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WideAngleSolve)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LensAutoScale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
