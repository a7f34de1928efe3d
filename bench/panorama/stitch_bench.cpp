// A whole panorama from files, on eight threads: six overlapping 12-megapixel photos of one scene
// taken by a camera turning 40° between shots (a 60° field of view), stitched and blended by
// "file.automate.zirazozaza", by OpenCV's `Stitcher` in its panorama mode, and by the usual chain
// of the free panorama tools (`pto_gen`, `cpfind`, `autooptimiser`, `nona`, `enblend`), each
// reading the same TIFF files. Each side runs once (the chain takes minutes); the figures are wall
// times. CORVANTHEL_BENCH_STITCH_SIDE=1000 makes the photos 1000 pixels wide for a quick look.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/stitching.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_engine/session.hpp"
#include "panorama_scene.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = corvanthel_base::json;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 8;
constexpr int kPhotos = 6;
constexpr double kFieldDeg = 60.0;
constexpr double kStepDeg = 40.0;

std::size_t photo_width() {
  const char* side = std::getenv("CORVANTHEL_BENCH_STITCH_SIDE");
  const long v = side ? std::strtol(side, nullptr, 10) : 0;
  return v >= 400 && v <= 8000 ? static_cast<std::size_t>(v) : 4000;
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The folder of the six photos, written once per run: each pixel's ray through a camera turned
// by its yaw, the scene laid out over longitude and latitude (one scene unit a pixel at the
// centre), tinted into three channels.
struct Photos {
  fs::path folder;
  std::vector<std::string> files;
};

fs::path photo_folder() {
  return fs::temp_directory_path() / fmt::format("corvanthel-stitch-{}", ::getpid());
}

const Photos& photos() {
  static const Photos p = [] {
    Photos out;
    out.folder = photo_folder();
    fs::create_directories(out.folder);
    const std::size_t w = photo_width(), h = w * 3 / 4;
    const double f = double(w) / 2.0 / std::tan(kFieldDeg / 2.0 * std::numbers::pi / 180.0);
    for (int k = 0; k < kPhotos; ++k) {
      const double yaw = (k - (kPhotos - 1) / 2.0) * kStepDeg * std::numbers::pi / 180.0;
      const std::vector<float> grey = corvanthel_algo::test_support::render_view(
          w, h, [&](double x, double y, double& u, double& v) {
            const double dx = x + 0.5 - double(w) / 2.0, dy = y + 0.5 - double(h) / 2.0;
            u = (yaw + std::atan2(dx, f)) * f;
            v = std::atan2(dy, std::hypot(dx, f)) * f;
            return true;
          });
      cv::Mat m(int(h), int(w), CV_8UC3);
      for (std::size_t i = 0; i < w * h; ++i) {
        const float g = grey[i];
        auto* px = m.data + 3 * i;  // OpenCV's blue, green, red
        px[0] = static_cast<std::uint8_t>(std::clamp(0.75f * g + 0.1f, 0.0f, 1.0f) * 255.0f + 0.5f);
        px[1] = static_cast<std::uint8_t>(std::clamp(0.9f * g, 0.0f, 1.0f) * 255.0f + 0.5f);
        px[2] = static_cast<std::uint8_t>(std::clamp(g, 0.0f, 1.0f) * 255.0f + 0.5f);
      }
      const std::string file = (out.folder / fmt::format("photo{}.tif", k)).string();
      if (!cv::imwrite(file, m, {cv::IMWRITE_TIFF_COMPRESSION, 1})) std::abort();
      out.files.push_back(file);
    }
    return out;
  }();
  return p;
}

struct Figures {
  double ours = NAN, opencv = NAN, chain = NAN;
} figures;

void BM_Ours(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kThreads);
  const Photos& p = photos();
  json::Array paths;
  for (const std::string& f : p.files) paths.emplace_back(f);
  const double focal35 = 36.0 / 2.0 / std::tan(kFieldDeg / 2.0 * std::numbers::pi / 180.0);
  const json::Value params(json::Object{{"paths", json::Value(std::move(paths))},
                                        {"blend", json::Value(true)},
                                        {"focalLength", json::Value(focal35)}});
  for (auto _ : state) {
    corvanthel_engine::Session s;
    const auto t = Clock::now();
    auto r = s.dispatch("file.automate.zirazozaza", params, false);
    figures.ours = seconds_since(t);
    if (!r) {
      state.SkipWithError(corvanthel_engine::to_string(r.error()).c_str());
      return;
    }
    if (const auto* done = std::get_if<corvanthel_engine::Done>(&*r))
      std::printf("ours: %s\n", json::write_compact(done->value).c_str());
  }
}
BENCHMARK(BM_Ours)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvStitcher(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  const Photos& p = photos();
  for (auto _ : state) {
    const auto t = Clock::now();
    std::vector<cv::Mat> images;
    for (const std::string& f : p.files) images.push_back(cv::imread(f, cv::IMREAD_COLOR));
    cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::PANORAMA);
    cv::Mat pano;
    const cv::Stitcher::Status status = stitcher->stitch(images, pano);
    figures.opencv = seconds_since(t);
    if (status != cv::Stitcher::OK) {
      state.SkipWithError(fmt::format("Stitcher status {}", int(status)).c_str());
      return;
    }
    std::printf("OpenCV: %d x %d\n", pano.cols, pano.rows);
  }
}
BENCHMARK(BM_OpenCvStitcher)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToolChain(benchmark::State& state) {
  const Photos& p = photos();
  const fs::path work = p.folder / "chain";
  fs::create_directories(work);
  std::string inputs;
  for (const std::string& f : p.files) inputs += " '" + f + "'";
  const std::string script = fmt::format(
      "cd '{0}' && export OMP_NUM_THREADS={1} && "
      "pto_gen -f {2} -o p.pto{3} >chain.log 2>&1 && "
      "cpfind --multirow -o p.pto p.pto >>chain.log 2>&1 && "
      "autooptimiser -a -m -l -s -o p.pto p.pto >>chain.log 2>&1 && "
      "nona -t {1} -m TIFF_m -o part p.pto >>chain.log 2>&1 && "
      "enblend -o out.tif part*.tif >>chain.log 2>&1",
      work.string(), kThreads, kFieldDeg, inputs);
  for (auto _ : state) {
    const auto t = Clock::now();
    const int rc = std::system(script.c_str());
    figures.chain = seconds_since(t);
    if (rc != 0) {
      (void)std::system(fmt::format("tail -5 '{}/chain.log' >&2", work.string()).c_str());
      state.SkipWithError("the panorama tool chain failed (are hugin-tools and enblend installed?)");
      return;
    }
    const cv::Mat out = cv::imread((work / "out.tif").string(), cv::IMREAD_UNCHANGED);
    std::printf("tool chain: %d x %d\n", out.cols, out.rows);
  }
}
BENCHMARK(BM_ToolChain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::size_t w = photo_width();
  std::printf("\nsix %zu x %zu photos, wall seconds: ours %.2f, OpenCV Stitcher %.2f, tool chain %.2f\n",
              w, w * 3 / 4, figures.ours, figures.opencv, figures.chain);
  std::printf("speed-up against OpenCV %.2fx (goal 2x), against the tool chain %.2fx (goal 4x)\n",
              figures.opencv / figures.ours, figures.chain / figures.ours);
  std::error_code ec;
  fs::remove_all(photo_folder(), ec);
  return 0;
}
