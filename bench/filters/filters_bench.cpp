// The classic filters through the tiled runner on a 6000 × 4000 RGBA 8-bit surface, on one
// thread and on eight, against peers in the same run:
// - Gaussian Blur σ 50 and σ 2: libvips gaussblur (σ 50), OpenCV GaussianBlur on CV_32FC4, GEGL
//   gaussian-blur (σ 50);
// - Gaussian Blur σ 2 on 8-bit samples: OpenCV GaussianBlur on CV_8UC4;
// - Box Blur radius 100: OpenCV boxFilter on CV_32FC4; radius 10: OpenCV blur 21 × 21 on CV_8UC4;
// - Median radius 3: OpenCV medianBlur(7) on CV_8UC4 and libvips median(7);
// - Unsharp Mask amount 150 radius 2: OpenCV GaussianBlur and addWeighted on CV_32FC4;
// - Add Noise: GEGL noise-rgb; Twirl and Polar Coordinates: GEGL whirl-pinch and
//   polar-coordinates;
// - Invert (the runner's own cost): libvips invert;
// - on a 4000 × 3000 RGB photo at 8 bits: Box Blur radius 10 and Gaussian Blur σ 2 against
//   OpenCV blur 21 × 21 and GaussianBlur on CV_8UC3;
// - on a 4000 × 3000 RGB photo at 8 and at 16 bits: Median radius 10 and Dust & Scratches radius
//   10 against libvips median(21) on uchar and ushort, and Surface Blur radius 100 at 16 bits
//   against ours at 8 (the 16-bit roads should stay within 3× of the 8-bit ones);
// - Gaussian Blur σ 10 of square 8-bit pictures of 1, 4, 16 and 64 megapixels against OpenCV
//   GaussianBlur on CV_8UC4, whose cost should grow as the pixels do.
// Each case runs once per repetition; ratios (peer time / our time) follow the table. Our cases
// and OpenCV's also count their page faults and processor time per run.
#include <benchmark/benchmark.h>
#include <gegl.h>
#include <tbb/task_arena.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "corvanthel_algo/filter_runner.hpp"
#include "filter_bench.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"
#include "photo_pixels.hpp"
#include "vips_peer.hpp"

namespace {

using namespace corvanthel_bench::filters;

// Each libvips case writes into an output it makes (and writes) before its timing, as the
// runner's result tiles take the resident blocks of the last result's: a fresh output on every run
// would charge the peer for faulting its pages in, or not, by what ran before in the process.
template <typename F>
void vips(benchmark::State& state, int threads, F f) {
  vips_concurrency_set(threads);
  const auto input = [] {
    return vips_image_new_from_memory(picture().data(), picture().size(), kW, kH, 4,
                                      VIPS_FORMAT_UCHAR);
  };
  // The output's size from the operation made once (libvips computes nothing until written).
  std::vector<std::uint8_t> result;
  {
    VipsImage* in = input();
    VipsImage* out = nullptr;
    if (f(in, &out) == 0) {
      result.assign(VIPS_IMAGE_SIZEOF_IMAGE(out), 0);
      g_object_unref(out);
    }
    g_object_unref(in);
  }
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    VipsImage* in = input();
    VipsImage* out = nullptr;
    if (f(in, &out) != 0 || !corvanthel_bench::vips_write_into(out, result))
      state.SkipWithError("libvips failed");
    g_object_unref(in);
  }
  finish(state);
}

constexpr RatioPair kPairs[] = {
    {"gauss50", "gauss50/vips", "1.5"}, {"gauss50", "gauss50/opencv", "1.5"},
    {"gauss50", "gauss50/gegl", "1.0"}, {"gauss2", "gauss2/opencv", "1.0"},
    {"gauss2", "gauss2/opencv8", "1.0"}, {"box10", "box10/opencv", "1.0"},
    {"box100", "box100/opencv", "1.0"}, {"median3", "median3/opencv", "1.0"},
    {"median3", "median3/vips", "1.0"}, {"unsharp", "unsharp/opencv", "1.5"},
    {"noise", "noise/gegl", "1.5"},     {"twirl", "twirl/gegl", "1.5"},
    {"polar", "polar/gegl", "1.5"},     {"invert", "invert/vips", "1.0"},
};

// The 4000 × 3000 photo, its stored bytes at 8 or 16 bits and as a surface.
constexpr int kPhotoW = 4000, kPhotoH = 3000;
const std::vector<std::uint8_t>& photo_bytes(bool sixteen) {
  static const std::vector<std::uint8_t> eight = corvanthel_bench::photo_rgb8(kPhotoW, kPhotoH);
  static const std::vector<std::uint8_t> wide = [] {
    const std::vector<std::uint16_t> codes = corvanthel_bench::photo_rgb16(kPhotoW, kPhotoH);
    std::vector<std::uint8_t> b(codes.size() * 2);
    std::memcpy(b.data(), codes.data(), b.size());
    return b;
  }();
  return sixteen ? wide : eight;
}

const Surface& photo(bool sixteen) {
  const auto make = [](bool s) {
    return Surface::from_interleaved({ColorMode::Rgb, s ? SampleType::U16 : SampleType::U8, false},
                                     {0, 0, kPhotoW, kPhotoH}, photo_bytes(s));
  };
  static const Surface eight = make(false), wide = make(true);
  return sixteen ? wide : eight;
}

void ours_photo(benchmark::State& st, const FilterParams& params, int threads, bool sixteen) {
  const Rect area{0, 0, kPhotoW, kPhotoH};
  const std::int32_t edge = tile_edge(params);
  tbb::task_arena arena(threads);
  const corvanthel_bench::UsageCounters usage(st);
  for (auto _ : st) {
    Surface out = arena.execute([&] {
      return corvanthel_algo::apply_tiled(photo(sixteen), params, area, area, nullptr, edge, area);
    });
    benchmark::DoNotOptimize(out);
  }
  st.SetItemsProcessed(st.iterations() * std::int64_t(kPhotoW) * kPhotoH);
}

// libvips' median of the photo, a 21 × 21 square.
void vips_photo_median(benchmark::State& st, int threads, bool sixteen) {
  vips_concurrency_set(threads);
  const std::vector<std::uint8_t>& bytes = photo_bytes(sixteen);
  const auto input = [&] {
    return vips_image_new_from_memory(bytes.data(), bytes.size(), kPhotoW, kPhotoH, 3,
                                      sixteen ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
  };
  std::vector<std::uint8_t> result(bytes.size());
  const corvanthel_bench::UsageCounters usage(st);
  for (auto _ : st) {
    VipsImage* in = input();
    VipsImage* out = nullptr;
    if (vips_median(in, &out, 21, nullptr) != 0 || !corvanthel_bench::vips_write_into(out, result))
      st.SkipWithError("libvips failed");
    g_object_unref(in);
  }
  st.SetItemsProcessed(st.iterations() * std::int64_t(kPhotoW) * kPhotoH);
}

// The OpenCV cases write into one output matrix (and one scratch matrix) kept from case to case,
// which OpenCV makes anew only where a case needs another size or type: an output of its own for
// each case, 384 MB for the float picture, took the run past the 4 GB a benchmark may take.
cv::Mat& opencv_output() {
  static cv::Mat out;
  return out;
}
cv::Mat& opencv_scratch() {
  static cv::Mat scratch;
  return scratch;
}
cv::Mat& opencv_second_scratch() {
  static cv::Mat scratch;
  return scratch;
}

// GEGL's cases take the most memory of all (2.5 GB for the polar coordinates): the OpenCV
// matrices are given back before them, and the next OpenCV case makes its output anew.
void release_opencv_outputs() {
  opencv_output().release();
  opencv_scratch().release();
  opencv_second_scratch().release();
}

// OpenCV over the photo's 8-bit samples, into the output kept from run to run.
template <typename F>
void opencv_photo(benchmark::State& st, int threads, F f) {
  cv::setNumThreads(threads);
  const cv::Mat in(kPhotoH, kPhotoW, CV_8UC3, const_cast<std::uint8_t*>(photo_bytes(false).data()));
  cv::Mat& out = opencv_output();
  const corvanthel_bench::UsageCounters usage(st);
  for (auto _ : st) f(in, out);
  st.SetItemsProcessed(st.iterations() * std::int64_t(kPhotoW) * kPhotoH);
}

constexpr RatioPair kPhotoPairs[] = {
    {"box10/u8", "box10/opencv8", "1.0"},        {"gauss2/u8", "gauss2/opencv8u", "1.0"},
    {"gauss2/u8", "gauss2/opencv32f", "1.0"},
    {"median10/u8", "median10/vips8", "1.0"},    {"median10/u16", "median10/vips16", "1.0"},
    {"median10/u16", "median10/u8", "0.33"},     {"dust10/u16", "dust10/u8", "0.33"},
    {"surface100/u16", "surface100/u8", "0.33"},
};

// Gaussian Blur σ 10 of square 8-bit RGBA pictures of 1, 4, 16 and 64 megapixels (a side of
// 1024 √mp, the picture's pattern), against OpenCV's GaussianBlur on CV_8UC4 into an output made
// before the timing: the cost should grow as the pixels do.
constexpr int kSizesMp[] = {1, 4, 16, 64};

int square_side(int mp) { return 1024 * int(std::lround(std::sqrt(double(mp)))); }

// Only the picture of the size asked for last is kept, as the four together took a quarter of
// the 4 GB a benchmark may take.
const std::vector<std::uint8_t>& square_picture(int mp) {
  static int made_mp = 0;
  static std::vector<std::uint8_t> b;
  if (made_mp != mp) {
    made_mp = mp;
    b.clear();
    b.shrink_to_fit();
    const int side = square_side(mp);
    b.resize(std::size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) photo_pixel(x, y, b.data() + (std::size_t(y) * side + x) * 4);
  }
  return b;
}

// The picture as a surface, made once for the size asked for last, as a document's layer stays
// from one filter to the next. Made anew for every repetition, at 64 megapixels its 256 MB of
// tiles took the blocks that the tile memory keeps from the last result (256 MB at most), so that
// every run's result faulted in fresh pages (128 huge pages), where at 16 megapixels the source
// and the result fitted in the kept blocks together.
const Surface& square_surface(int mp) {
  static int made_mp = 0;
  static std::optional<Surface> surface;
  if (made_mp != mp) {
    surface.reset();
    made_mp = mp;
    const int side = square_side(mp);
    surface.emplace(Surface::from_interleaved({ColorMode::Rgb, SampleType::U8, true},
                                              {0, 0, side, side}, square_picture(mp)));
  }
  return *surface;
}

void ours_square(benchmark::State& st, const FilterParams& params, int threads, int mp) {
  const int side = square_side(mp);
  const Rect r{0, 0, side, side};
  const Surface& source = square_surface(mp);
  const std::int32_t edge = tile_edge(params);
  tbb::task_arena arena(threads);
  const corvanthel_bench::UsageCounters usage(st);
  for (auto _ : st) {
    Surface out = arena.execute(
        [&] { return corvanthel_algo::apply_tiled(source, params, r, r, nullptr, edge, r); });
    benchmark::DoNotOptimize(out);
  }
  st.SetItemsProcessed(st.iterations() * std::int64_t(side) * side);
}

void opencv_square_gauss(benchmark::State& st, int threads, int mp, double sigma) {
  cv::setNumThreads(threads);
  const int side = square_side(mp);
  const cv::Mat in(side, side, CV_8UC4, const_cast<std::uint8_t*>(square_picture(mp).data()));
  cv::Mat& out = opencv_output();
  cv::GaussianBlur(in, out, cv::Size(0, 0), sigma);
  const corvanthel_bench::UsageCounters usage(st);
  for (auto _ : st) cv::GaussianBlur(in, out, cv::Size(0, 0), sigma);
  st.SetItemsProcessed(st.iterations() * std::int64_t(side) * side);
}

constexpr RatioPair kSizePairs[] = {
    {"gauss10/1mp", "gauss10/opencv8/1mp", "1.0"},
    {"gauss10/4mp", "gauss10/opencv8/4mp", "1.0"},
    {"gauss10/16mp", "gauss10/opencv8/16mp", "1.0"},
    {"gauss10/64mp", "gauss10/opencv8/64mp", "1.0"},
};

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  print_pair_ratios(v, kPairs);
  print_pair_ratios(v, kPhotoPairs);
  print_pair_ratios(v, kSizePairs);
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  gegl_init(&argc, &argv);
  // Whirl-pinch and polar-coordinates are GPL3 operations, loaded only when the application says
  // it may use them; this benchmark is never distributed.
  g_object_set(gegl_config(), "application-license", "GPL3", nullptr);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto add = [](const std::string& name, auto f) {
    benchmark::RegisterBenchmark(name.c_str(), f)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  };
  const FilterParams g50{FilterParams::GaussianBlur{50}}, g2{FilterParams::GaussianBlur{2}};
  const FilterParams g10{FilterParams::GaussianBlur{10}};
  const FilterParams box{FilterParams::BoxBlur{100}}, box10{FilterParams::BoxBlur{10}};
  const FilterParams med{FilterParams::Median{3}};
  const FilterParams um{FilterParams::UnsharpMask{150, 2, 0}};
  const FilterParams noise{
      FilterParams::AddNoise{25, corvanthel_algo::Distribution::Uniform, false, 1}};
  const FilterParams twirl{FilterParams::Twirl{90}};
  const FilterParams polar{
      FilterParams::PolarCoordinates{corvanthel_algo::PolarMode::RectangularToPolar}};
  const FilterParams invert{FilterParams::Invert{}};
  const FilterParams med10{FilterParams::Median{10}};
  const FilterParams dust10{FilterParams::DustAndScratches{10, 8}};
  const FilterParams surface100{FilterParams::SurfaceBlur{100, 15}};
  for (int t : {1, 8}) {
    const std::string s = "/t" + std::to_string(t);
    add("gauss50" + s, [=](benchmark::State& st) { ours(st, g50, t); });
    add("gauss50/vips" + s, [=](benchmark::State& st) {
      vips(st, t, [](VipsImage* in, VipsImage** out) {
        return vips_gaussblur(in, out, 50.0, "precision", VIPS_PRECISION_FLOAT, nullptr);
      });
    });
    add("gauss50/opencv" + s, [=](benchmark::State& st) {
      cv::Mat& out = opencv_output();
      opencv(st, t, [&] {
        cv::GaussianBlur(float_mat(), out, cv::Size(0, 0), 50.0);
      });
    });
    add("gauss50/gegl" + s, [=](benchmark::State& st) {
      release_opencv_outputs();
      gegl(st, t, "gegl:gaussian-blur", {{"std-dev-x", 50.0}, {"std-dev-y", 50.0}});
    });
    add("gauss2" + s, [=](benchmark::State& st) { ours(st, g2, t); });
    add("gauss2/opencv" + s, [=](benchmark::State& st) {
      cv::Mat& out = opencv_output();
      opencv(st, t, [&] {
        cv::GaussianBlur(float_mat(), out, cv::Size(0, 0), 2.0);
      });
    });
    add("gauss2/opencv8" + s, [=](benchmark::State& st) {
      cv::Mat& out = opencv_output();
      opencv(st, t, [&] {
        cv::GaussianBlur(rgba8_mat(), out, cv::Size(0, 0), 2.0);
      });
    });
    add("box10" + s, [=](benchmark::State& st) { ours(st, box10, t); });
    add("box10/opencv" + s, [=](benchmark::State& st) {
      cv::Mat& out = opencv_output();
      opencv(st, t, [&] {
        cv::blur(rgba8_mat(), out, cv::Size(21, 21), cv::Point(-1, -1), cv::BORDER_REPLICATE);
      });
    });
    add("box100" + s, [=](benchmark::State& st) { ours(st, box, t); });
    add("box100/opencv" + s, [=](benchmark::State& st) {
      cv::Mat& out = opencv_output();
      opencv(st, t, [&] {
        cv::boxFilter(float_mat(), out, -1, cv::Size(201, 201), cv::Point(-1, -1), true,
                      cv::BORDER_REPLICATE);
      });
    });
    add("median3" + s, [=](benchmark::State& st) { ours(st, med, t); });
    add("median3/opencv" + s, [=](benchmark::State& st) {
      cv::Mat& out = opencv_output();
      opencv(st, t, [&] {
        cv::Mat in(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(picture().data()));
        cv::medianBlur(in, out, 7);
      });
    });
    add("median3/vips" + s, [=](benchmark::State& st) {
      vips(st, t, [](VipsImage* in, VipsImage** out) { return vips_median(in, out, 7, nullptr); });
    });
    add("unsharp" + s, [=](benchmark::State& st) { ours(st, um, t); });
    add("unsharp/opencv" + s, [=](benchmark::State& st) {
      cv::Mat& blurred = opencv_scratch();
      cv::Mat& out = opencv_output();
      opencv(st, t, [&] {
        cv::GaussianBlur(float_mat(), blurred, cv::Size(0, 0), 2.0);
        cv::addWeighted(float_mat(), 2.5, blurred, -1.5, 0, out);
      });
    });
    add("noise" + s, [=](benchmark::State& st) { ours(st, noise, t); });
    add("noise/gegl" + s, [=](benchmark::State& st) {
      release_opencv_outputs();
      gegl(st, t, "gegl:noise-rgb", {{"red", 0.125}, {"green", 0.125}, {"blue", 0.125}});
    });
    add("twirl" + s, [=](benchmark::State& st) { ours(st, twirl, t); });
    add("twirl/gegl" + s, [=](benchmark::State& st) {
      release_opencv_outputs();
      gegl(st, t, "gegl:whirl-pinch", {{"whirl", 90.0}, {"pinch", 0.0}, {"radius", 1.0}});
    });
    add("polar" + s, [=](benchmark::State& st) { ours(st, polar, t); });
    add("polar/gegl" + s, [=](benchmark::State& st) {
      release_opencv_outputs();
      gegl(st, t, "gegl:polar-coordinates", {{"depth", 100.0}});
    });
    add("invert" + s, [=](benchmark::State& st) { ours(st, invert, t); });
    add("invert/vips" + s, [=](benchmark::State& st) {
      vips(st, t, [](VipsImage* in, VipsImage** out) { return vips_invert(in, out, nullptr); });
    });
    add("box10/u8" + s, [=](benchmark::State& st) { ours_photo(st, box10, t, false); });
    add("box10/opencv8" + s, [=](benchmark::State& st) {
      opencv_photo(st, t, [](const cv::Mat& in, cv::Mat& out) {
        cv::blur(in, out, cv::Size(21, 21), cv::Point(-1, -1), cv::BORDER_REPLICATE);
      });
    });
    add("gauss2/u8" + s, [=](benchmark::State& st) { ours_photo(st, g2, t, false); });
    add("gauss2/opencv8u" + s, [=](benchmark::State& st) {
      opencv_photo(st, t, [](const cv::Mat& in, cv::Mat& out) {
        cv::GaussianBlur(in, out, cv::Size(0, 0), 2.0);
      });
    });
    // The same job as ours: OpenCV's 8-bit Gaussian sums 16-bit fixed-point products, where
    // ours decodes the codes to floats, sums the 13 float taps of σ 2 (its reach ⌈3σ⌉) and
    // stores the codes of the sums; here OpenCV does that too, into matrices kept from run to run.
    add("gauss2/opencv32f" + s, [=](benchmark::State& st) {
      opencv_photo(st, t, [](const cv::Mat& in, cv::Mat& out) {
        cv::Mat& floats = opencv_scratch();
        cv::Mat& blurred = opencv_second_scratch();
        in.convertTo(floats, CV_32F, 1.0 / 255.0);
        cv::GaussianBlur(floats, blurred, cv::Size(13, 13), 2.0, 2.0, cv::BORDER_REPLICATE);
        blurred.convertTo(out, CV_8U, 255.0);
      });
    });
    for (const int mp : kSizesMp) {
      const std::string size = "/" + std::to_string(mp) + "mp";
      add("gauss10" + size + s, [=](benchmark::State& st) { ours_square(st, g10, t, mp); });
      add("gauss10/opencv8" + size + s,
          [=](benchmark::State& st) { opencv_square_gauss(st, t, mp, 10.0); });
    }
    for (const bool sixteen : {false, true}) {
      const std::string depth = sixteen ? "/u16" : "/u8";
      add("median10" + depth + s, [=](benchmark::State& st) { ours_photo(st, med10, t, sixteen); });
      add("median10/vips" + std::string(sixteen ? "16" : "8") + s,
          [=](benchmark::State& st) { vips_photo_median(st, t, sixteen); });
      add("dust10" + depth + s, [=](benchmark::State& st) { ours_photo(st, dust10, t, sixteen); });
      add("surface100" + depth + s,
          [=](benchmark::State& st) { ours_photo(st, surface100, t, sixteen); });
    }
  }
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("items_per_second"),
                                          print_ratios);
  prepare_inputs();
  // The 8-bit photo too, which the rows against OpenCV share.
  benchmark::DoNotOptimize(photo(false));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  gegl_exit();
  vips_shutdown();
  return 0;
}
