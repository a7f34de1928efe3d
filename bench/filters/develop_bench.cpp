// The camera raw development, its smoothing primitives, the tone adjustments and trapping on the
// 6000 × 4000 picture, on one thread and on eight, beside their peers in the same run:
// rawtherapee-cli with the matching controls on the same pixels as a 16-bit TIFF (its run with a
// neutral profile, its file reading and writing, subtracted), OpenCV's guided and box filters
// and dilation, and GEGL's shadows-highlights, mantiuk06 and fattal02.
#include <benchmark/benchmark.h>
#include <gegl.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>
#include <string>

#include "corvanthel_algo/camera_raw.hpp"
#include "corvanthel_algo/tone.hpp"
#include "corvanthel_algo/trap.hpp"
#include "filter_bench.hpp"

namespace {

using namespace corvanthel_bench::filters;
namespace raw = corvanthel_algo::camera_raw;
namespace tone = corvanthel_algo::tone;

// The picture as RGBA working values.
const std::vector<float>& pixels() {
  static const std::vector<float> v = [] {
    std::vector<float> out(picture().size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = float(picture()[i]) / 255.0f;
    return out;
  }();
  return v;
}

// Its luma as one float plane.
const std::vector<float>& plane() {
  static const std::vector<float> v = [] {
    std::vector<float> out(std::size_t(kW) * kH);
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] =
          0.2126f * pixels()[i * 4] + 0.7152f * pixels()[i * 4 + 1] + 0.0722f * pixels()[i * 4 + 2];
    return out;
  }();
  return v;
}

// The controls the peer has too: exposure, contrast, highlights, shadows, clarity, dehaze,
// vibrance, a point curve, sharpening and luminance noise reduction.
raw::CameraRaw settings() {
  raw::CameraRaw s;
  s.exposure = 0.5f;
  s.contrast = 20;
  s.highlights = -30;
  s.shadows = 30;
  s.clarity = 20;
  s.dehaze = 30;
  s.vibrance = 30;
  s.point_curve = {{0, 0}, {128, 150}, {255, 255}};
  s.sharpen_amount = 60;
  s.noise_luminance = 30;
  return s;
}

const char* kPeerProfile = R"([Version]
AppVersion=5.9
Version=349
[Exposure]
Auto=false
Compensation=0.5
Contrast=20
CurveMode=Standard
Curve=1;0;0;0.50196;0.58824;1;1;
[Shadows & Highlights]
Enabled=true
Highlights=30
Shadows=30
[Local Contrast]
Enabled=true
Radius=80
Amount=0.2
[Dehaze]
Enabled=true
Strength=30
[Vibrance]
Enabled=true
Pastels=30
Saturated=30
[Sharpening]
Enabled=true
Method=usm
Radius=1
Amount=60
[Directional Pyramid Denoising]
Enabled=true
Luma=30
Chroma=0
)";

const char* kNeutralProfile = R"([Version]
AppVersion=5.9
Version=349
)";

std::filesystem::path work_dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / "corvanthel_develop_bench";
    std::filesystem::create_directories(d);
    // The same pixels as a 16-bit RGB TIFF, written by ImageMagick from raw samples.
    std::vector<std::uint16_t> rgb(std::size_t(kW) * kH * 3);
    for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i)
      for (int c = 0; c < 3; ++c)
        rgb[i * 3 + std::size_t(c)] = std::uint16_t(picture()[i * 4 + std::size_t(c)] * 257);
    std::ofstream(d / "in.rgb", std::ios::binary)
        .write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size() * 2));
    const std::string cmd = "convert -size " + std::to_string(kW) + "x" + std::to_string(kH) +
                            " -depth 16 -endian LSB rgb:" + (d / "in.rgb").string() + " " +
                            (d / "in.tif").string();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not write the TIFF\n");
    std::ofstream(d / "develop.pp3") << kPeerProfile;
    std::ofstream(d / "neutral.pp3") << kNeutralProfile;
    return d;
  }();
  return dir;
}

double peer_seconds(const char* profile, int threads) {
  const auto d = work_dir();
  const std::string cmd = "OMP_NUM_THREADS=" + std::to_string(threads) +
                          " rawtherapee-cli -q -Y -t -b16 -o " + (d / "out.tif").string() + " -p " +
                          (d / profile).string() + " -c " + (d / "in.tif").string() +
                          " > /dev/null 2>&1";
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return 0.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void develop_ours(benchmark::State& state, int threads) {
  tbb::task_arena arena(threads);
  const raw::CameraRaw s = settings();
  std::vector<float> px;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    state.PauseTiming();
    px = pixels();
    state.ResumeTiming();
    arena.execute([&] { raw::develop(px, kW, kH, s, false); });
    benchmark::DoNotOptimize(px.data());
  }
  finish(state);
}

// The peer's processing time: its run with the controls less its run with a neutral profile.
void develop_peer(benchmark::State& state, int threads) {
  work_dir();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    const double full = peer_seconds("develop.pp3", threads);
    const double neutral = peer_seconds("neutral.pp3", threads);
    state.SetIterationTime(std::max(full - neutral, 1e-6));
    state.counters["full_s"] = full;
    state.counters["neutral_s"] = neutral;
  }
  finish(state);
}

template <typename F>
void ours_in(benchmark::State& state, int threads, F f) {
  tbb::task_arena arena(threads);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) arena.execute(f);
  finish(state);
}

// The CMYK picture trapping works on (384 MB), made once for ours and the peer.
const std::vector<float>& cmyk() {
  static const std::vector<float> v = [] {
    std::vector<float> out(std::size_t(kW) * kH * 4);
    for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i) {
      const std::uint8_t* p = picture().data() + i * 4;
      out[i * 4] = p[0] > 128 ? 1.0f - float(p[0]) / 255.0f : 0.0f;
      out[i * 4 + 1] = p[1] > 100 ? 0.8f : 0.0f;
      out[i * 4 + 2] = float(p[2] & 0xf0) / 255.0f;
      out[i * 4 + 3] = (i / kW) % 400 < 200 ? 0.0f : 0.3f;
    }
    return out;
  }();
  return v;
}

const RatioPair kPairs[] = {
    {"develop", "develop/rawtherapee", "2.0"},
    {"guided8", "guided8/opencv", "1.5"},
    {"box20", "box20/opencv", "1.0"},
    {"shadowsHighlights", "shadowsHighlights/gegl", "1.5"},
    {"hdrToning", "hdrToning/gegl-mantiuk06", "reported"},
    {"hdrToning", "hdrToning/gegl-fattal02", "reported"},
    {"trap2", "trap2/opencv-dilate", "1.0"},
};

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) { print_pair_ratios(v, kPairs); }

}  // namespace

int main(int argc, char** argv) {
  gegl_init(&argc, &argv);
  g_object_set(gegl_config(), "application-license", "GPL3", nullptr);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto add = [](const std::string& name, auto f, bool manual = false) {
    auto* b = benchmark::RegisterBenchmark(name.c_str(), f)
                  ->MeasureProcessCPUTime()
                  ->Iterations(1)
                  ->Unit(benchmark::kMillisecond);
    if (manual)
      b->UseManualTime();
    else
      b->UseRealTime();
  };
  for (int t : {1, 8}) {
    const std::string s = "/t" + std::to_string(t);
    add("develop" + s, [=](benchmark::State& st) { develop_ours(st, t); });
    add(
        "develop/rawtherapee" + s, [=](benchmark::State& st) { develop_peer(st, t); }, true);
    add("guided8" + s, [=](benchmark::State& st) {
      ours_in(st, t,
              [] { benchmark::DoNotOptimize(raw::guided(plane(), plane(), kW, kH, 8, 0.01f)); });
    });
    add("guided8/opencv" + s, [=](benchmark::State& st) {
      static cv::Mat out;
      const cv::Mat in(kH, kW, CV_32F, const_cast<float*>(plane().data()));
      opencv(st, t, [&] { cv::ximgproc::guidedFilter(in, in, out, 8, 0.01); });
    });
    add("box20" + s, [=](benchmark::State& st) {
      // Into a plane kept from run to run, as the peer's output is.
      static std::vector<float> out(plane().size());
      ours_in(st, t, [] {
        raw::box_mean(plane(), kW, kH, 20, out);
        benchmark::DoNotOptimize(out.data());
      });
    });
    add("box20/opencv" + s, [=](benchmark::State& st) {
      static cv::Mat out;
      const cv::Mat in(kH, kW, CV_32F, const_cast<float*>(plane().data()));
      opencv(st, t, [&] {
        cv::boxFilter(in, out, CV_32F, cv::Size(41, 41), cv::Point(-1, -1), true,
                      cv::BORDER_REPLICATE);
      });
    });
    add("shadowsHighlights" + s, [=](benchmark::State& st) {
      tbb::task_arena arena(t);
      std::vector<float> px;
      const corvanthel_bench::UsageCounters usage(st);
      for (auto _ : st) {
        st.PauseTiming();
        px = pixels();
        st.ResumeTiming();
        arena.execute(
            [&] { tone::shadows_highlights(px, kW, kH, tone::ShadowsHighlightsParams{}); });
      }
      finish(st);
    });
    add("shadowsHighlights/gegl" + s, [=](benchmark::State& st) {
      gegl(st, t, "gegl:shadows-highlights", {{"shadows", 35.0}, {"radius", 30.0}});
    });
    add("hdrToning" + s, [=](benchmark::State& st) {
      tbb::task_arena arena(t);
      std::vector<float> px;
      const corvanthel_bench::UsageCounters usage(st);
      for (auto _ : st) {
        st.PauseTiming();
        px = pixels();
        st.ResumeTiming();
        arena.execute([&] { tone::hdr_toning(px, kW, kH, tone::HdrToningParams{}); });
      }
      finish(st);
    });
    add("hdrToning/gegl-mantiuk06" + s,
        [=](benchmark::State& st) { gegl(st, t, "gegl:mantiuk06", {}); });
    add("hdrToning/gegl-fattal02" + s,
        [=](benchmark::State& st) { gegl(st, t, "gegl:fattal02", {}); });
    add("trap2" + s, [=](benchmark::State& st) {
      const std::vector<float>& in = cmyk();
      tbb::task_arena arena(t);
      std::vector<float> px;
      const corvanthel_bench::UsageCounters usage(st);
      for (auto _ : st) {
        st.PauseTiming();
        px = in;
        st.ResumeTiming();
        arena.execute([&] { corvanthel_algo::trap::trap(px, kW, kH, 4, 2); });
      }
      finish(st);
    });
    add("trap2/opencv-dilate" + s, [=](benchmark::State& st) {
      // The planes and outputs (768 MB) are the case's own, made before the clock starts (the
      // outputs written once, so that no run faults their pages in) and given back after it.
      cv::Mat planes[4], out[4];
      cv::split(cv::Mat(kH, kW, CV_32FC4, const_cast<float*>(cmyk().data())), planes);
      for (int k = 0; k < 4; ++k) out[k] = cv::Mat::zeros(kH, kW, CV_32F);
      const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
      opencv(st, t, [&] {
        for (int k = 0; k < 4; ++k)
          cv::dilate(planes[k], out[k], kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, 0);
      });
    });
  }
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("items_per_second"),
                                          print_ratios);
  // Only the pictures the cases read are made before them (not the float matrix and surface
  // other filter benchmarks share, 480 MB).
  benchmark::DoNotOptimize(pixels());
  benchmark::DoNotOptimize(plane());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  gegl_exit();
  return 0;
}
