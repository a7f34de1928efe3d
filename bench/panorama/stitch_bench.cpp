// A whole panorama from files, on eight threads: six overlapping 12-megapixel photos of one scene
// taken by a camera turning 40° between shots (a 60° field of view), stitched and blended by
// "file.automate.zirazozaza", by OpenCV's `Stitcher` in its panorama mode, and by the usual chain
// of the free panorama tools (`pto_gen`, `cpfind`, `autooptimiser`, `nona`, `enblend`), each
// reading the same TIFF files. Each side runs once (the chain takes minutes); the figures are wall
// times. The stitched document's layers and masks are hashed, so that a faster version can show it
// keeps every bit.
//
// Registration alone: the command's `register_` of the six decoded photos against
// `Stitcher::estimateTransform` of the same decoded images, in alternating rounds (medians), and
// the tool chain's `pto_gen`, `cpfind` and `autooptimiser` on the files once.
// CORVANTHEL_BENCH_STITCH_SIDE=1000 makes the photos 1000 pixels wide for a quick look.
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

#include "alternating.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/session.hpp"
#include "distort/photo_cmds.hpp"
#include "output_hash.hpp"
#include "panorama_scene.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = corvanthel_base::json;
using Clock = std::chrono::steady_clock;

// One thread budget for every side: it caps TBB, is handed to OpenCV, and reaches the command-line
// tools as OMP_NUM_THREADS and nona's -t. Raising it in one place only would make the wall times
// incomparable.
constexpr int kThreads = 8;
constexpr int kPhotos = 6;
constexpr double kFieldDeg = 60.0;
// Must stay below kFieldDeg, or neighbours share no scene to match. With 60 and 40 each pair
// overlaps by 20°, a third of a photo, and the six photos span 5 * 40 + 60 = 260°.
constexpr double kStepDeg = 40.0;

// An unset variable, text that is no number, or a width outside 400..8000 all fall back to 4000:
// "300" gives 4000, "1000" gives 1000. main calls this again for its report, so the environment
// must not change during the run.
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

// The process id keeps concurrent runs apart. main builds the same path for its clean-up without
// going through photos(), which could render the whole set just to delete it.
fs::path photo_folder() {
  return fs::temp_directory_path() / fmt::format("corvanthel-stitch-{}", ::getpid());
}

// The first call renders and writes all the photos, later ones return the same object. Each
// benchmark therefore has to reach this before it starts its clock, or the rendering would count
// as stitching time.
const Photos& photos() {
  static const Photos p = [] {
    Photos out;
    out.folder = photo_folder();
    fs::create_directories(out.folder);
    const std::size_t w = photo_width(), h = w * 3 / 4;
    // Focal length in pixels from half the width and half the field: for 4000 pixels, 2000 / tan
    // 30° = 3464.1.
    const double f = double(w) / 2.0 / std::tan(kFieldDeg / 2.0 * std::numbers::pi / 180.0);
    for (int k = 0; k < kPhotos; ++k) {
      // Yaws lie evenly around zero: k = 0 gives -2.5 * 40 = -100°, k = 5 gives +100°.
      const double yaw = (k - (kPhotos - 1) / 2.0) * kStepDeg * std::numbers::pi / 180.0;
      const std::vector<float> grey = corvanthel_algo::test_support::render_view(
          w, h, [&](double x, double y, double& u, double& v) {
            // Offsets run from the image centre to the pixel's own centre, hence the half: at
            // width 4000, x = 0 gives -1999.5 and x = 3999 gives +1999.5, so the view is
            // symmetric.
            const double dx = x + 0.5 - double(w) / 2.0, dy = y + 0.5 - double(h) / 2.0;
            u = (yaw + std::atan2(dx, f)) * f;
            // The latitude is measured against the length of the ray's horizontal part, not
            // against f alone. A scene point then gets the same v in every photo that shows it,
            // whatever the yaw; with f alone the overlaps would disagree towards the sides.
            v = std::atan2(dy, std::hypot(dx, f)) * f;
            return true;
          });
      cv::Mat m(int(h), int(w), CV_8UC3);
      // One running index over the whole image works because a freshly allocated Mat has no
      // padding between rows.
      for (std::size_t i = 0; i < w * h; ++i) {
        const float g = grey[i];
        auto* px = m.data + 3 * i;  // OpenCV's blue, green, red
        // Clamping comes before the cast because converting an out-of-range float to a byte is
        // undefined; the added 0.5 rounds. A grey of 0.5 becomes blue 121, green 115, red 128.
        px[0] = static_cast<std::uint8_t>(std::clamp(0.75f * g + 0.1f, 0.0f, 1.0f) * 255.0f + 0.5f);
        px[1] = static_cast<std::uint8_t>(std::clamp(0.9f * g, 0.0f, 1.0f) * 255.0f + 0.5f);
        px[2] = static_cast<std::uint8_t>(std::clamp(g, 0.0f, 1.0f) * 255.0f + 0.5f);
      }
      const std::string file = (out.folder / fmt::format("photo{}.tif", k)).string();
      // TIFF compression 1 means none, so no side spends time on unpacking. A photo that can't be
      // written ends the program, since every later figure depends on the full set.
      if (!cv::imwrite(file, m, {cv::IMWRITE_TIFF_COMPRESSION, 1})) std::abort();
      out.files.push_back(file);
    }
    return out;
  }();
  return p;
}

// Wall times in seconds, filled in by the benchmarks and printed by main after they have run. NAN
// marks a benchmark that a command-line filter left out, and it carries through the ratios, so
// these print as nan instead of a plausible number.
struct Figures {
  double ours = NAN, opencv = NAN, chain = NAN;
  double register_ours = NAN, register_opencv = NAN, register_chain = NAN;
} figures;

// The same field of view expressed for a frame 36 mm wide: 18 / tan 30° = 31.18 mm. The tool chain
// gets the angle itself through pto_gen's -f, so both sides start from equal knowledge of the
// lens.
double focal_35mm() { return 36.0 / 2.0 / std::tan(kFieldDeg / 2.0 * std::numbers::pi / 180.0); }

json::Array photo_paths() {
  json::Array paths;
  for (const std::string& f : photos().files) paths.emplace_back(f);
  return paths;
}

// One hash over every layer's pixels and mask, each read over its content bounds.
std::uint64_t document_hash(const corvanthel_doc::Document& doc) {
  std::uint64_t h = 0;
  const auto fold = [&h](const corvanthel_raster::Surface& s) {
    const auto b = s.content_bounds();
    // The position is hashed along with the pixels, so a layer that keeps its content but moves
    // still changes the result. An empty surface contributes its box alone.
    const std::int64_t box[] = {b.x0, b.y0, b.x1, b.y1};
    h = corvanthel_bench::mix(h ^ corvanthel_bench::output_hash(std::span(
                                      reinterpret_cast<const std::uint8_t*>(box), sizeof box)));
    if (!b.is_empty())
      h = corvanthel_bench::mix(h ^ corvanthel_bench::output_hash(s.read_region(b)));
  };
  for (const corvanthel_doc::Layer& layer : doc.layers) {
    if (const auto* px = layer.content.as_raster()) fold(*px);
    if (layer.mask) fold(layer.mask->surface);
  }
  return h;
}

void BM_Ours(benchmark::State& state) {
  // The cap holds only while this object lives, so it must outlast the loop.
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kThreads);
  // Building the parameters calls photos(), which keeps the rendering ahead of the clock.
  const json::Value params(json::Object{{"paths", json::Value(photo_paths())},
                                        {"blend", json::Value(true)},
                                        {"focalLength", json::Value(focal_35mm())}});
  for (auto _ : state) {
    corvanthel_engine::Session s;
    const auto t = Clock::now();
    auto r = s.dispatch("file.automate.zirazozaza", params, false);
    // Read before the result is printed and hashed, so this figure covers the dispatch alone. The
    // library's own row times the whole loop body and comes out larger.
    figures.ours = seconds_since(t);
    if (!r) {
      state.SkipWithError(corvanthel_engine::to_string(r.error()).c_str());
      return;
    }
    if (const auto* done = std::get_if<corvanthel_engine::Done>(&*r))
      std::printf("ours: %s\n", json::write_compact(done->value).c_str());
    if (!s.documents.empty())
      std::printf("ours: document hash %016llx\n",
                  static_cast<unsigned long long>(document_hash(*s.documents.back().doc)));
  }
}
BENCHMARK(BM_Ours)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvStitcher(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  const Photos& p = photos();
  for (auto _ : state) {
    const auto t = Clock::now();
    // Decoding is inside the timed part because the command also starts from file paths.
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
  // The quotes keep a temporary folder with spaces in its name as one shell argument.
  for (const std::string& f : p.files) inputs += " '" + f + "'";
  // One shell runs all the steps, so the cd and the export hold throughout, and && makes the first
  // failing tool decide the exit status. Each step rewrites p.pto for the next; nona's part*.tif
  // files are what enblend picks up. The first redirection starts a new log, the others append to
  // it.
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
    // Read back after the figure is taken, just to report the size.
    const cv::Mat out = cv::imread((work / "out.tif").string(), cv::IMREAD_UNCHANGED);
    std::printf("tool chain: %d x %d\n", out.cols, out.rows);
  }
}
// Real time is essential here: the work happens in child processes, whose processor time the
// benchmark's own thread doesn't show.
BENCHMARK(BM_ToolChain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The six photos decoded once, as the command loads them and as OpenCV reads them.
void BM_Register(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kThreads);
  cv::setNumThreads(kThreads);
  const Photos& p = photos();
  // These views point into the strings held by photos(), which live until the program exits.
  std::vector<std::string_view> names(p.files.begin(), p.files.end());
  corvanthel_engine::photo_cmds::SourceArgs args;
  args.paths = corvanthel_engine::params::TextOrTexts(names);
  auto loaded = corvanthel_engine::photo_cmds::load_sources({}, args, "file.automate.zirazozaza");
  if (!loaded) {
    state.SkipWithError(corvanthel_engine::to_string(loaded.error()).c_str());
    return;
  }
  std::vector<corvanthel_engine::photo_cmds::RegisterImage> images;
  for (const auto& s : loaded->sources)
    images.push_back({std::make_shared<const corvanthel_raster::Surface>(s.surface),
                      corvanthel_geom::Rect{0, 0, static_cast<std::int32_t>(s.width),
                                            static_cast<std::int32_t>(s.height)}});
  std::vector<cv::Mat> mats;
  for (const std::string& f : p.files) mats.push_back(cv::imread(f, cv::IMREAD_COLOR));
  std::optional<corvanthel_algo::panorama::Alignment> ours;
  int opencv_status = 0;
  // The first callable is reported as ours_ms and the second as peer_ms; swapping them would swap
  // the figures. Loading and decoding stay outside both.
  const auto r = corvanthel_bench::alternate<1>(
      state,
      [&] {
        // The result is kept outside the callable so that the checks below can see it; each round
        // overwrites the last.
        ours = corvanthel_engine::photo_cmds::register_(
            images, corvanthel_algo::panorama::Layout::Auto, std::nullopt, false, focal_35mm());
      },
      [&] {
        // A new stitcher each round carries nothing over from the previous one, and
        // estimateTransform stops before any warping or blending.
        cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::PANORAMA);
        opencv_status = int(stitcher->estimateTransform(mats));
      });
  figures.register_ours = r.ours_ms / 1000.0;
  figures.register_opencv = r.peer_ms / 1000.0;
  if (!ours || opencv_status != int(cv::Stitcher::OK)) {
    state.SkipWithError(
        fmt::format("registration failed (OpenCV status {})", opencv_status).c_str());
    return;
  }
  std::size_t placed = 0;
  // Entries without a placement test false and aren't counted, so 6 means that every photo found
  // its place.
  for (const auto& pl : ours->placements) placed += pl ? 1 : 0;
  std::printf("register: ours placed %zu, layout %s, rms %.3f px\n", placed,
              std::string(corvanthel_algo::panorama::name(ours->layout)).c_str(), ours->rms);
}
BENCHMARK(BM_Register)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RegisterToolChain(benchmark::State& state) {
  const Photos& p = photos();
  // A folder of its own, so that p.pto and chain.log don't collide with those of the full chain.
  const fs::path work = p.folder / "register";
  fs::create_directories(work);
  std::string inputs;
  for (const std::string& f : p.files) inputs += " '" + f + "'";
  const std::string script = fmt::format(
      "cd '{0}' && export OMP_NUM_THREADS={1} && "
      "pto_gen -f {2} -o p.pto{3} >chain.log 2>&1 && "
      "cpfind --multirow -o p.pto p.pto >>chain.log 2>&1 && "
      "autooptimiser -a -m -l -s -o p.pto p.pto >>chain.log 2>&1",
      work.string(), kThreads, kFieldDeg, inputs);
  for (auto _ : state) {
    const auto t = Clock::now();
    const int rc = std::system(script.c_str());
    figures.register_chain = seconds_since(t);
    if (rc != 0) {
      (void)std::system(fmt::format("tail -5 '{}/chain.log' >&2", work.string()).c_str());
      state.SkipWithError("cpfind or autooptimiser failed (are hugin-tools installed?)");
      return;
    }
  }
}
BENCHMARK(BM_RegisterToolChain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  double load[3] = {0, 0, 0};
  // Other load on the machine distorts wall times, so it is printed first. Without /proc/loadavg
  // the zeros stay; an incomplete read shows -1 as the first value.
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  benchmark::Initialize(&argc, argv);
  // Leaving here needs no clean-up, as no benchmark has run and no photo exists yet.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::size_t w = photo_width();
  std::printf("\nsix %zu x %zu photos, wall seconds: ours %.2f, OpenCV Stitcher %.2f, tool chain %.2f\n",
              w, w * 3 / 4, figures.ours, figures.opencv, figures.chain);
  // Ratios are the other side's time over ours, so above 1 means ours is faster: 30 s against 10 s
  // prints 3.00x.
  std::printf("speed-up against OpenCV %.2fx (goal 2x), against the tool chain %.2fx (goal 4x)\n",
              figures.opencv / figures.ours, figures.chain / figures.ours);
  std::printf(
      "registration, wall seconds: ours %.2f, OpenCV estimateTransform %.2f (speed-up %.2fx, goal "
      "2x), cpfind and autooptimiser %.2f (%.2fx)\n",
      figures.register_ours, figures.register_opencv,
      figures.register_opencv / figures.register_ours, figures.register_chain,
      figures.register_chain / figures.register_ours);
  // With an error code the removal doesn't throw, and a folder that was never created is no error.
  std::error_code ec;
  fs::remove_all(photo_folder(), ec);
  return 0;
}
