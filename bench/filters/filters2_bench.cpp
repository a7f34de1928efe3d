// The blurs, Oil Paint, Reduce Noise, Maximum, Custom and the Stylize and Video filters through
// the tiled runner on a 6000 × 4000 RGBA 8-bit surface, on one thread and on eight, against
// peers in the same run:
// - Motion Blur distance 50: GEGL motion-blur-linear; distance 20 at 0°: OpenCV filter2D with
//   the line kernel (1 × 21) on CV_8UC4; Radial Blur spin and zoom at amount 20:
//   GEGL motion-blur-circular and motion-blur-zoom;
// - Surface Blur radius 10, threshold 15: OpenCV bilateralFilter with d 21 on CV_8UC3, beside
//   ours on the RGBA picture and on the same picture without alpha;
// - Lens Blur radius 20: GEGL lens-blur; Tilt-Shift: GEGL focus-blur; Spin Blur: GEGL
//   motion-blur-circular;
// - Oil Paint: GEGL oilify on RGBA and OpenCV xphoto::oilPainting on RGB, ours on each;
//   Reduce Noise: GEGL noise-reduction;
// - Maximum radius 10 square: OpenCV dilate 21 × 21 on CV_8UC4; Custom: OpenCV filter2D 5 × 5
//   on CV_32FC4;
// - Emboss, Find Edges, Mosaic, De-Interlace, Wind, Diffuse and Tiles: GEGL emboss, edge-sobel,
//   pixelize, deinterlace, wind, noise-spread and tile-paper.
// Each case runs once per repetition; ratios (peer time / our time) follow the table.
#include <benchmark/benchmark.h>
#include <gegl.h>
#include <malloc.h>

#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/xphoto.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_raster/free_memory.hpp"
#include "filter_bench.hpp"
#include "peer_reporter.hpp"

namespace {

using namespace corvanthel_bench::filters;
namespace ca = corvanthel_algo;

// The inputs of our cases and of OpenCV's beside the picture itself, each made on first use (so
// that listing the benchmarks makes none) and given back before every GEGL case, which reads the
// picture alone: the next case that reads one makes it again before its clock starts.
struct Inputs {
  std::optional<Surface> rgba;  // the picture as a surface
  cv::Mat rgb8;                 // the picture without alpha
  std::optional<Surface> rgb8_surface;
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

const Surface& rgba_surface() {
  std::optional<Surface>& s = inputs().rgba;
  if (!s) s = Surface::from_interleaved({ColorMode::Rgb, SampleType::U8, true}, kRect, picture());
  return *s;
}

const cv::Mat& rgb8_mat() {
  cv::Mat& m = inputs().rgb8;
  if (m.empty()) {
    const cv::Mat u8(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(picture().data()));
    cv::cvtColor(u8, m, cv::COLOR_RGBA2RGB);
  }
  return m;
}

// The picture without alpha as a surface: the peers' bilateral filter and oil painting take
// three channels, and ours then does the same work.
const Surface& rgb8_surface() {
  std::optional<Surface>& s = inputs().rgb8_surface;
  if (!s)
    s = Surface::from_interleaved(
        {ColorMode::Rgb, SampleType::U8, false}, kRect,
        std::span<const std::uint8_t>(rgb8_mat().data, std::size_t(kW) * kH * 3));
  return *s;
}

// The OpenCV cases write into one output matrix kept from case to case, which OpenCV makes anew
// only where a case needs another size or type: an output of its own for each case (0.7 GB in
// all, 384 MB of it the float picture's) stayed for the whole run.
cv::Mat& opencv_output() {
  static cv::Mat out;
  return out;
}

// Whether GEGL was started: by the first GEGL case, since its start alone takes babl some 370 MB
// for a moment, which listing the benchmarks need not pay.
bool g_gegl_started = false;

void start_gegl() {
  if (g_gegl_started) return;
  gegl_init(nullptr, nullptr);
  // Some of the peers' operations are GPL3, loaded only when the application says it may use
  // them; this benchmark is never distributed.
  g_object_set(gegl_config(), "application-license", "GPL3", nullptr);
  g_gegl_started = true;
}

// GEGL's cases take the most memory of all. Before each, the OpenCV output and the other cases'
// inputs are given back, with the blocks the tile memory keeps for new tiles and what the heap
// keeps (some 400 MB were left from the cases before); the next case that needs an
// input makes it anew.
void gegl_case(benchmark::State& state, int threads, const char* op,
               const std::vector<std::pair<const char*, double>>& props) {
  opencv_output().release();
  inputs() = Inputs{};
  corvanthel_raster::release_free_memory();
  start_gegl();
  gegl(state, threads, op, props);
  // GEGL's worker threads leave what they freed in their heaps: it goes back to the system after
  // the case, so that the cases after it do not start on top of it.
  malloc_trim(0);
  // Our next case writes its result into the blocks that the last result's tiles left, as after
  // any case of ours: a result's worth of tiles is made and let go here, outside the clocks.
  (void)Surface::from_interleaved({ColorMode::Rgb, SampleType::U8, true}, kRect, picture());
}

// The pairs compared and the ratio each should reach.
constexpr RatioPair kPairs[] = {
    {"motion50", "motion50/gegl", "1.5"}, {"motion20", "motion20/opencv", "1.0"}, {"spin20", "spin20/gegl", "1.5"},
    {"zoom20", "zoom20/gegl", "1.5"},     {"surface10", "surface10/opencv", "1.0"},
    {"surface10rgb", "surface10/opencv", "1.0"}, {"oilrgb", "oil/opencv", "1.0"},
    {"lens20", "lens20/gegl", "1.0"},     {"tiltshift", "tiltshift/gegl", "1.0"},
    {"spinblur", "spinblur/gegl", "1.0"}, {"oil", "oil/gegl", "1.0"},
    {"oil", "oil/opencv", "1.0"},         {"reducenoise", "reducenoise/gegl", "1.0"},
    {"max10", "max10/opencv", "1.0"},     {"custom", "custom/opencv", "1.0"},
    {"emboss", "emboss/gegl", "1.5"},     {"findedges", "findedges/gegl", "1.5"},
    {"mosaic", "mosaic/gegl", "1.5"},     {"deinterlace", "deinterlace/gegl", "1.5"},
    {"wind", "wind/gegl", "1.5"},         {"diffuse", "diffuse/gegl", "1.5"},
    {"tiles", "tiles/gegl", "1.5"},
};

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) { print_pair_ratios(v, kPairs); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto add = [](const std::string& name, auto f) {
    benchmark::RegisterBenchmark(name.c_str(), f)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  };
  const FilterParams motion{FilterParams::MotionBlur{30, 50}};
  const FilterParams motion20{FilterParams::MotionBlur{0, 20}};
  const FilterParams spin{FilterParams::RadialBlur{20, ca::RadialMethod::Spin, 0.5f, 0.5f}};
  const FilterParams zoom{FilterParams::RadialBlur{20, ca::RadialMethod::Zoom, 0.5f, 0.5f}};
  const FilterParams surface_blur{FilterParams::SurfaceBlur{10, 15}};
  FilterParams::LensBlur lens_params;
  lens_params.radius = 20;
  lens_params.blades = 6;
  const FilterParams lens{lens_params};
  const FilterParams tilt{FilterParams::TiltShift{15, 0.5f, 0.5f, 0, 0.1f, 0.15f}};
  const FilterParams spin_blur{FilterParams::SpinBlur{{{0.5f, 0.5f, 0.3f, 0.3f, 0, 15}}}};
  const FilterParams oil{FilterParams::OilPaint{4, 5, 1, 5, true, -60, 1}};
  const FilterParams noise{FilterParams::ReduceNoise{6, 60, 45, 25, false}};
  const FilterParams max10{FilterParams::Maximum{10, ca::Preserve::Squareness}};
  const FilterParams custom{FilterParams::Custom{
      {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 5, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0}, 1, 0}};
  const FilterParams emboss{FilterParams::Emboss{135, 3, 100}};
  const FilterParams edges{FilterParams::FindEdges{}};
  const FilterParams mosaic{FilterParams::Mosaic{10}};
  const FilterParams deinterlace{FilterParams::DeInterlace{false, true}};
  const FilterParams wind{FilterParams::Wind{ca::WindMethod::Wind, false, 1}};
  const FilterParams diffuse{FilterParams::Diffuse{ca::DiffuseMode::Normal, 1}};
  const FilterParams tiles{
      FilterParams::Tiles{10, 10, ca::TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 1}};
  for (int t : {1, 8}) {
    const std::string s = "/t" + std::to_string(t);
    const auto both = [&](const std::string& name, const FilterParams& p) {
      add(name + s, [=](benchmark::State& st) { ours(st, p, t, rgba_surface()); });
    };
    both("motion50", motion);
    add("motion50/gegl" + s, [=](benchmark::State& st) {
      gegl_case(st, t, "gegl:motion-blur-linear", {{"length", 50.0}, {"angle", 30.0}});
    });
    both("motion20", motion20);
    add("motion20/opencv" + s, [=](benchmark::State& st) {
      cv::Mat& out = opencv_output();
      const cv::Mat in = rgba8_mat();
      opencv(st, t, [&] {
        const cv::Mat k(1, 21, CV_32F, cv::Scalar(1.0 / 21));
        cv::filter2D(in, out, -1, k, {-1, -1}, 0, cv::BORDER_REPLICATE);
      });
    });
    both("spin20", spin);
    add("spin20/gegl" + s, [=](benchmark::State& st) {
      gegl_case(st, t, "gegl:motion-blur-circular",
           {{"center-x", 0.5}, {"center-y", 0.5}, {"angle", 20.0}});
    });
    both("zoom20", zoom);
    add("zoom20/gegl" + s, [=](benchmark::State& st) {
      gegl_case(st, t, "gegl:motion-blur-zoom",
                {{"center-x", 0.5}, {"center-y", 0.5}, {"factor", 0.1}});
    });
    both("surface10", surface_blur);
    add("surface10/opencv" + s, [=](benchmark::State& st) {
      cv::Mat& out = opencv_output();
      const cv::Mat& in = rgb8_mat();
      opencv(st, t, [&] {
        cv::bilateralFilter(in, out, 21, 37.5, 10);
      });
    });
    add("surface10rgb" + s,
        [=](benchmark::State& st) { ours(st, surface_blur, t, rgb8_surface()); });
    both("lens20", lens);
    add("lens20/gegl" + s, [=](benchmark::State& st) {
      gegl_case(st, t, "gegl:lens-blur", {{"radius", 20.0}});
    });
    both("tiltshift", tilt);
    add("tiltshift/gegl" + s, [=](benchmark::State& st) {
      gegl_case(st, t, "gegl:focus-blur", {{"blur-radius", 9.0}, {"focus", 0.1}});
    });
    both("spinblur", spin_blur);
    add("spinblur/gegl" + s, [=](benchmark::State& st) {
      gegl_case(st, t, "gegl:motion-blur-circular",
           {{"center-x", 0.5}, {"center-y", 0.5}, {"angle", 15.0}});
    });
    both("oil", oil);
    add("oil/gegl" + s, [=](benchmark::State& st) { gegl_case(st, t, "gegl:oilify", {}); });
    add("oil/opencv" + s, [=](benchmark::State& st) {
      cv::Mat& out = opencv_output();
      const cv::Mat& in = rgb8_mat();
      opencv(st, t, [&] {
        cv::xphoto::oilPainting(in, out, 10, 1);
      });
    });
    add("oilrgb" + s, [=](benchmark::State& st) { ours(st, oil, t, rgb8_surface()); });
    both("reducenoise", noise);
    add("reducenoise/gegl" + s,
        [=](benchmark::State& st) { gegl_case(st, t, "gegl:noise-reduction", {}); });
    both("max10", max10);
    add("max10/opencv" + s, [=](benchmark::State& st) {
      cv::Mat& out = opencv_output();
      const cv::Mat in = rgba8_mat();
      opencv(st, t, [&] {
        cv::dilate(in, out, cv::getStructuringElement(cv::MORPH_RECT, {21, 21}));
      });
    });
    both("custom", custom);
    // The same 5 × 5 kernel, whose zeros neither side multiplies; the peer reads and writes
    // floats (no coding of 8-bit samples) on one thread whatever it is given (its filter2D runs
    // no parallel loop), into an output made once.
    add("custom/opencv" + s, [=](benchmark::State& st) {
      // The float picture (384 MB) is the case's own, made before the clock starts.
      cv::Mat in;
      rgba8_mat().convertTo(in, CV_32FC4, 1.0 / 255);
      cv::Mat& out = opencv_output();
      opencv(st, t, [&] {
        const cv::Mat k = (cv::Mat_<float>(5, 5) << 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 5, -1, 0,
                           0, 0, -1, 0, 0, 0, 0, 0, 0, 0);
        cv::filter2D(in, out, -1, k, {-1, -1}, 0, cv::BORDER_CONSTANT);
      });
    });
    both("emboss", emboss);
    add("emboss/gegl" + s, [=](benchmark::State& st) { gegl_case(st, t, "gegl:emboss", {}); });
    both("findedges", edges);
    add("findedges/gegl" + s,
        [=](benchmark::State& st) { gegl_case(st, t, "gegl:edge-sobel", {}); });
    both("mosaic", mosaic);
    add("mosaic/gegl" + s, [=](benchmark::State& st) {
      gegl_case(st, t, "gegl:pixelize", {{"size-x", 10.0}, {"size-y", 10.0}});
    });
    both("deinterlace", deinterlace);
    add("deinterlace/gegl" + s,
        [=](benchmark::State& st) { gegl_case(st, t, "gegl:deinterlace", {}); });
    both("wind", wind);
    add("wind/gegl" + s, [=](benchmark::State& st) { gegl_case(st, t, "gegl:wind", {}); });
    both("diffuse", diffuse);
    add("diffuse/gegl" + s, [=](benchmark::State& st) {
      gegl_case(st, t, "gegl:noise-spread", {{"amount-x", 1.0}, {"amount-y", 1.0}});
    });
    both("tiles", tiles);
    add("tiles/gegl" + s, [=](benchmark::State& st) { gegl_case(st, t, "gegl:tile-paper", {}); });
  }
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("items_per_second"),
                                          print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_gegl_started) gegl_exit();
  return 0;
}
