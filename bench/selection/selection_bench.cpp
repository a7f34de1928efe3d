// Selection algorithms on 6000 × 4000 inputs, each beside a peer doing the same job in the same
// run:
// - feather at radius 5, 50 and 250 against libvips gaussblur at the same σ (radius / 2, kernel
//   cut where it falls below exp(−4.5), our ⌈3σ⌉ reach); radius 250 should cost about what
//   radius 5 costs;
// - expand by 40 against OpenCV's precise L2 distance transform plus a threshold, also both on
//   one thread;
// - the contiguous magic wand against OpenCV's fixed-range 4-connected flood fill, and a small
//   region of the wand on the pool and on one thread;
// - the guided filters (radius 8, ε = 1e-4) against ximgproc's guidedFilter;
// - the Gaussian blur of the mask at σ 0.05, 1, 5 and 20 against OpenCV's GaussianBlur with the
//   same taps (2⌈3σ⌉ + 1) and the same border (the edge values repeated).
// All run on every core (our shared pool, libvips's and OpenCV's own threads); feather and the
// wand also run on one thread.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <tbb/task_arena.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/selection.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"
#include "vips_peer.hpp"

namespace {

namespace sel = corvanthel_algo::selection;
namespace mat = corvanthel_algo::matting;

constexpr int kW = 6000, kH = 4000;
constexpr std::size_t kN = std::size_t(kW) * kH;

// An elliptical selection with a few holes: the mask that feather and expand work on.
const std::vector<float>& selection_mask() {
  static const std::vector<float> m = [] {
    std::vector<float> v(kN, 0.0f);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double ex = (x - 3000.0) / 2400.0, ey = (y - 2000.0) / 1500.0;
        const bool hole =
            std::hypot(x - 2000.0, y - 1800.0) < 300 || std::hypot(x - 4100.0, y - 2300.0) < 200;
        v[std::size_t(y) * kW + std::size_t(x)] = ex * ex + ey * ey < 1.0 && !hole ? 1.0f : 0.0f;
      }
    return v;
  }();
  return m;
}

// A smooth colour picture with edges: bands of slowly changing colour.
struct Picture {
  std::vector<std::array<std::uint8_t, 4>> rgba;
  cv::Mat bgr;
  corvanthel_algo::segment::RgbImage rgb;
  std::vector<float> gray;
  cv::Mat rgb_f, gray_f, mask_f;
};

const Picture& picture() {
  static const Picture p = [] {
    Picture q;
    q.rgba.resize(kN);
    q.bgr.create(kH, kW, CV_8UC3);
    q.rgb = {std::vector<corvanthel_algo::segment::Rgb>(kN), std::size_t(kW), std::size_t(kH)};
    q.gray.resize(kN);
    q.rgb_f.create(kH, kW, CV_32FC3);
    q.gray_f.create(kH, kW, CV_32FC1);
    q.mask_f.create(kH, kW, CV_32FC1);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::size_t i = std::size_t(y) * kW + std::size_t(x);
        const bool band = ((x + y / 3) / 700) % 2 == 0;
        const auto r = std::uint8_t(band ? 40 + (x % 97) / 8 : 200);
        const auto g = std::uint8_t(band ? 120 + (y % 89) / 8 : 60 + (x % 61) / 4);
        const auto b = std::uint8_t(band ? 90 : 30 + (y % 53) / 4);
        q.rgba[i] = {r, g, b, 255};
        q.bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(b, g, r);
        q.rgb.pixels[i] = {r / 255.0f, g / 255.0f, b / 255.0f};
        q.gray[i] = r / 255.0f;
        q.rgb_f.at<cv::Vec3f>(y, x) = cv::Vec3f(r / 255.0f, g / 255.0f, b / 255.0f);
        q.gray_f.at<float>(y, x) = r / 255.0f;
        q.mask_f.at<float>(y, x) = selection_mask()[i];
      }
    return q;
  }();
  return p;
}

void feather_ours(benchmark::State& state, float radius) {
  const auto& m = selection_mask();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) benchmark::DoNotOptimize(sel::feather(m, kW, kH, radius).data());
}

// The same on one thread: the comparison across radii without the pool's scheduling.
void feather_one_thread(benchmark::State& state, float radius) {
  const auto& m = selection_mask();
  tbb::task_arena one(1);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) one.execute([&] { benchmark::DoNotOptimize(sel::feather(m, kW, kH, radius).data()); });
}

void feather_vips(benchmark::State& state, float radius) {
  const auto& m = selection_mask();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    if (!corvanthel_bench::vips_gaussblur_to_memory(m.data(), kW, kH, radius / 2.0,
                                                    std::exp(-4.5))) {
      state.SkipWithError("vips_gaussblur failed");
      break;
    }
  }
}

void expand_ours(benchmark::State& state) {
  const auto& m = selection_mask();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) benchmark::DoNotOptimize(sel::expand(m, kW, kH, 40.0f).data());
}

// The same on one thread, against OpenCV on one thread.
void expand_one_thread(benchmark::State& state) {
  const auto& m = selection_mask();
  tbb::task_arena one(1);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state)
    one.execute([&] { benchmark::DoNotOptimize(sel::expand(m, kW, kH, 40.0f).data()); });
}

void expand_opencv(benchmark::State& state, bool one_thread) {
  const int threads = cv::getNumThreads();
  if (one_thread) cv::setNumThreads(1);
  cv::Mat src(kH, kW, CV_8UC1);
  const auto& m = selection_mask();
  for (std::size_t i = 0; i < kN; ++i)
    src.data[i] = m[i] >= 0.5f ? 0 : 255;  // distance to the selection
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    cv::Mat dist, out;
    cv::distanceTransform(src, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
    cv::threshold(dist, out, 40.0, 1.0, cv::THRESH_BINARY_INV);
    benchmark::DoNotOptimize(out.data);
  }
  cv::setNumThreads(threads);
}

// The wand's mask, timed alone; its count and a hash of its rectangle and bytes are taken once
// after the timings (so that both variants time the same work and runs can be compared bit for
// bit). The large region is a band of about 736k pixels; the small one, at tolerance 1, a square
// of 576 pixels, which must not pay for the pool.
std::uint64_t wand_hash[2][2] = {{0, 0}, {0, 0}};  // [small][pooled, one thread]

void wand_run(benchmark::State& state, tbb::task_arena* arena, bool small) {
  const auto& p = picture();
  const auto wand = [&] {
    return sel::wand_region(p.rgba, sel::Rect{0, 0, kW, kH}, 10, 10, true, false,
                            small ? 1.0f : 12.0f);
  };
  std::optional<sel::MaskRegion> r;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    if (arena != nullptr)
      arena->execute([&] { r = wand(); });
    else
      r = wand();
    benchmark::DoNotOptimize(r->data.data());
  }
  if (!r) return;
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (const std::int32_t v : {r->rect.x0, r->rect.y0, r->rect.x1, r->rect.y1})
    mix(static_cast<std::uint32_t>(v));
  for (const std::uint8_t b : r->data) mix(b);
  state.counters["selected"] = double(std::count(r->data.begin(), r->data.end(), 255));
  wand_hash[small ? 1 : 0][arena != nullptr ? 1 : 0] = h;
}

void wand_ours(benchmark::State& state, bool small) { wand_run(state, nullptr, small); }

void wand_one_thread(benchmark::State& state, bool small) {
  tbb::task_arena one(1);
  wand_run(state, &one, small);
}

void wand_opencv(benchmark::State& state) {
  const auto& p = picture();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    cv::Mat mask = cv::Mat::zeros(kH + 2, kW + 2, CV_8UC1);
    cv::floodFill(p.bgr, mask, cv::Point(10, 10), cv::Scalar(), nullptr, cv::Scalar(12, 12, 12),
                  cv::Scalar(12, 12, 12),
                  4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    benchmark::DoNotOptimize(mask.data);
    state.counters["selected"] = double(cv::countNonZero(mask));
  }
}

void guided_ours(benchmark::State& state, bool color) {
  const auto& p = picture();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        color ? mat::guided_filter_color(p.rgb, selection_mask(), 8, 1e-4f).data()
              : mat::guided_filter_gray(p.gray, selection_mask(), kW, kH, 8, 1e-4f).data());
}

void guided_opencv(benchmark::State& state, bool color) {
  const auto& p = picture();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    cv::Mat out;
    cv::ximgproc::guidedFilter(color ? p.rgb_f : p.gray_f, p.mask_f, out, 8, 1e-4);
    benchmark::DoNotOptimize(out.data);
  }
}

void gauss_ours(benchmark::State& state, float sigma) {
  const auto& m = selection_mask();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) benchmark::DoNotOptimize(mat::gaussian_blur(m, kW, kH, sigma).data());
}

void gauss_opencv(benchmark::State& state, float sigma) {
  const auto& p = picture();
  const int taps = 2 * static_cast<int>(std::ceil(3.0f * sigma)) + 1;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    cv::Mat out;
    cv::GaussianBlur(p.mask_f, out, cv::Size(taps, taps), sigma, sigma, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
}

constexpr float kGaussSigmas[] = {0.05f, 1.0f, 5.0f, 20.0f};

std::string gauss_name(float sigma) {
  char name[32];
  std::snprintf(name, sizeof name, "gauss/%g", static_cast<double>(sigma));
  return name;
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  using corvanthel_bench::value_of;
  std::printf("\nRatio (our time / the peer's time; goal in brackets)\n");
  const auto ratio = [&](const char* what, const std::string& a, const std::string& b,
                         const char* goal) {
    const double x = value_of(v, a), y = value_of(v, b);
    if (x > 0 && y > 0)
      std::printf("  %-40s %.2fx  (%s) %s\n", what, x / y, goal,
                  corvanthel_bench::pair_figures(a, b).c_str());
  };
  ratio("feather radius 5 / vips gaussblur", "feather/5", "feather/5/vips", "-");
  ratio("feather radius 50 / vips gaussblur", "feather/50", "feather/50/vips", "at most 1.5x");
  ratio("feather radius 250 / vips gaussblur", "feather/250", "feather/250/vips", "-");
  ratio("feather radius 250 / radius 5", "feather/250", "feather/5", "at most 1.2x");
  ratio("feather radius 250 / radius 5, one thread", "feather/250/one_thread", "feather/5/one_thread", "at most 1.2x");
  ratio("expand 40 / OpenCV distance + threshold", "expand/40", "expand/40/opencv", "at most 0.8x");
  ratio("expand 40 / OpenCV, one thread", "expand/40/one_thread", "expand/40/one_thread/opencv",
        "at most 0.8x");
  ratio("contiguous wand / OpenCV floodFill", "wand", "wand/opencv", "at most 2x");
  ratio("contiguous wand / the same on one thread", "wand", "wand/one_thread", "at most 0.8x");
  ratio("small wand region / the same on one thread", "wand/small", "wand/small/one_thread", "-");
  for (const bool small : {false, true})
    std::printf("  wand mask hash%s: %016llx pooled, %016llx one thread\n",
                small ? ", small region" : "", static_cast<unsigned long long>(wand_hash[small][0]),
                static_cast<unsigned long long>(wand_hash[small][1]));
  ratio("colour guided filter / ximgproc", "guided/color", "guided/color/opencv", "at most 1.5x");
  ratio("gray guided filter / ximgproc", "guided/gray", "guided/gray/opencv", "at most 1.5x");
  for (const float sigma : kGaussSigmas) {
    const std::string name = gauss_name(sigma);
    ratio((name + " / OpenCV GaussianBlur").c_str(), name, name + "/opencv", "at most 0.8x");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  picture();  // built once, outside the timings
  // The guided filters' values as hashes, so that a faster filter can show the same bits.
  for (const bool color : {true, false}) {
    const auto& p = picture();
    const std::vector<float> out =
        color ? mat::guided_filter_color(p.rgb, selection_mask(), 8, 1e-4f)
              : mat::guided_filter_gray(p.gray, selection_mask(), kW, kH, 8, 1e-4f);
    const std::string_view bytes(reinterpret_cast<const char*>(out.data()),
                                 out.size() * sizeof(float));
    std::printf("guided filter %s, radius 8: hash %016zx\n", color ? "colour" : "gray",
                std::hash<std::string_view>{}(bytes));
  }
  const auto add = [](const std::string& name, auto f) { corvanthel_bench::add_timed(name, f); };
  for (const int r : {5, 50, 250}) {
    add("feather/" + std::to_string(r), [r](benchmark::State& s) { feather_ours(s, float(r)); });
    add("feather/" + std::to_string(r) + "/vips",
        [r](benchmark::State& s) { feather_vips(s, float(r)); });
  }
  for (const int r : {5, 250})
    add("feather/" + std::to_string(r) + "/one_thread",
        [r](benchmark::State& s) { feather_one_thread(s, float(r)); });
  add("expand/40", expand_ours);
  add("expand/40/opencv", [](benchmark::State& s) { expand_opencv(s, false); });
  add("expand/40/one_thread", expand_one_thread);
  add("expand/40/one_thread/opencv", [](benchmark::State& s) { expand_opencv(s, true); });
  add("wand", [](benchmark::State& s) { wand_ours(s, false); });
  add("wand/opencv", wand_opencv);
  add("wand/one_thread", [](benchmark::State& s) { wand_one_thread(s, false); });
  add("wand/small", [](benchmark::State& s) { wand_ours(s, true); });
  add("wand/small/one_thread", [](benchmark::State& s) { wand_one_thread(s, true); });
  for (const bool color : {true, false}) {
    const std::string name = color ? "guided/color" : "guided/gray";
    add(name, [color](benchmark::State& s) { guided_ours(s, color); });
    add(name + "/opencv", [color](benchmark::State& s) { guided_opencv(s, color); });
  }
  for (const float sigma : kGaussSigmas) {
    add(gauss_name(sigma), [sigma](benchmark::State& s) { gauss_ours(s, sigma); });
    add(gauss_name(sigma) + "/opencv", [sigma](benchmark::State& s) { gauss_opencv(s, sigma); });
  }
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
