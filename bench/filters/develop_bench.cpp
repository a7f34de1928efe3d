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
#include "heap.hpp"

namespace {

using namespace corvanthel_bench::filters;
namespace raw = corvanthel_algo::camera_raw;
namespace tone = corvanthel_algo::tone;

// The inputs below are made by each case that reads them, before its clock starts, and given back
// after it, so that no case runs beside another's pictures (the peers' among them).

// Sample `i` of the picture as a working value.
float working(std::size_t i) { return float(picture()[i]) / 255.0f; }

// The picture as RGBA working values (384 MB).
std::vector<float> float_pixels() {
  std::vector<float> out(picture().size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = working(i);
  return out;
}

// Its luma as one float plane (96 MB).
std::vector<float> luma_plane() {
  std::vector<float> out(std::size_t(kW) * kH);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = 0.2126f * working(i * 4) + 0.7152f * working(i * 4 + 1) + 0.0722f * working(i * 4 + 2);
  return out;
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

// Runs `f` on a copy of `source`, made afresh for each run with the clock paused.
template <typename F>
void on_copies(benchmark::State& state, int threads, const std::vector<float>& source, F f) {
  tbb::task_arena arena(threads);
  std::vector<float> px;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    state.PauseTiming();
    px = source;
    state.ResumeTiming();
    arena.execute([&] { f(px); });
    benchmark::DoNotOptimize(px.data());
  }
  finish(state);
}

void develop_ours(benchmark::State& state, int threads) {
  const raw::CameraRaw s = settings();
  on_copies(state, threads, float_pixels(),
            [&](std::vector<float>& px) { raw::develop(px, kW, kH, s, false); });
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

// The CMYK picture trapping works on (384 MB).
std::vector<float> cmyk_picture() {
  std::vector<float> out(std::size_t(kW) * kH * 4);
  for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i) {
    const std::uint8_t* p = picture().data() + i * 4;
    out[i * 4] = p[0] > 128 ? 1.0f - float(p[0]) / 255.0f : 0.0f;
    out[i * 4 + 1] = p[1] > 100 ? 0.8f : 0.0f;
    out[i * 4 + 2] = float(p[2] & 0xf0) / 255.0f;
    out[i * 4 + 3] = (i / kW) % 400 < 200 ? 0.0f : 0.3f;
  }
  return out;
}

// GEGL starts with the first case that runs it: its start alone takes some 370 MB (babl's
// tables), which a listing or a run of our cases need not hold.
bool gegl_started = false;

void gegl_case(benchmark::State& state, int threads, const char* op,
               const std::vector<std::pair<const char*, double>>& props) {
  if (!gegl_started) {
    gegl_init(nullptr, nullptr);
    g_object_set(gegl_config(), "application-license", "GPL3", nullptr);
    gegl_started = true;
  }
  gegl(state, threads, op, props);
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
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Each case's inputs and outputs are its own; what it freed goes back to the system after it
  // (GEGL's worker threads and our tiles leave it in their heaps), so that the next case does not
  // start on top of it.
  const auto add = [](const std::string& name, auto f, bool manual = false) {
    auto* b = benchmark::RegisterBenchmark(name.c_str(),
                                           [f](benchmark::State& st) {
                                             f(st);
                                             corvanthel_bench::trim_heap();
                                           })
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
      const std::vector<float> plane = luma_plane();
      ours_in(st, t,
              [&] { benchmark::DoNotOptimize(raw::guided(plane, plane, kW, kH, 8, 0.01f)); });
    });
    // The OpenCV cases' outputs, like ours, are written once before the clock starts, so that no
    // run faults their pages in.
    add("guided8/opencv" + s, [=](benchmark::State& st) {
      std::vector<float> plane = luma_plane();
      cv::Mat out(kH, kW, CV_32F, cv::Scalar(0));
      const cv::Mat in(kH, kW, CV_32F, plane.data());
      opencv(st, t, [&] { cv::ximgproc::guidedFilter(in, in, out, 8, 0.01); });
    });
    add("box20" + s, [=](benchmark::State& st) {
      const std::vector<float> plane = luma_plane();
      std::vector<float> out(plane.size());
      ours_in(st, t, [&] {
        raw::box_mean(plane, kW, kH, 20, out);
        benchmark::DoNotOptimize(out.data());
      });
    });
    add("box20/opencv" + s, [=](benchmark::State& st) {
      std::vector<float> plane = luma_plane();
      cv::Mat out(kH, kW, CV_32F, cv::Scalar(0));
      const cv::Mat in(kH, kW, CV_32F, plane.data());
      opencv(st, t, [&] {
        cv::boxFilter(in, out, CV_32F, cv::Size(41, 41), cv::Point(-1, -1), true,
                      cv::BORDER_REPLICATE);
      });
    });
    add("shadowsHighlights" + s, [=](benchmark::State& st) {
      on_copies(st, t, float_pixels(), [](std::vector<float>& px) {
        tone::shadows_highlights(px, kW, kH, tone::ShadowsHighlightsParams{});
      });
    });
    add("shadowsHighlights/gegl" + s, [=](benchmark::State& st) {
      gegl_case(st, t, "gegl:shadows-highlights", {{"shadows", 35.0}, {"radius", 30.0}});
    });
    add("hdrToning" + s, [=](benchmark::State& st) {
      on_copies(st, t, float_pixels(), [](std::vector<float>& px) {
        tone::hdr_toning(px, kW, kH, tone::HdrToningParams{});
      });
    });
    add("hdrToning/gegl-mantiuk06" + s,
        [=](benchmark::State& st) { gegl_case(st, t, "gegl:mantiuk06", {}); });
    add("hdrToning/gegl-fattal02" + s,
        [=](benchmark::State& st) { gegl_case(st, t, "gegl:fattal02", {}); });
    add("trap2" + s, [=](benchmark::State& st) {
      on_copies(st, t, cmyk_picture(),
                [](std::vector<float>& px) { corvanthel_algo::trap::trap(px, kW, kH, 4, 2); });
    });
    add("trap2/opencv-dilate" + s, [=](benchmark::State& st) {
      // The planes and outputs (768 MB) are made before the clock starts (the outputs written
      // once, so that no run faults their pages in).
      cv::Mat planes[4], out[4];
      {
        std::vector<float> cmyk = cmyk_picture();
        cv::split(cv::Mat(kH, kW, CV_32FC4, cmyk.data()), planes);
      }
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
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (gegl_started) gegl_exit();
  return 0;
}
