// Segmentation building blocks beside a peer doing the same job in the same run:
// - `Graph::maxflow` on a 1000 × 1000 4-connected grid with GrabCut-like costs (colour-model data
//   costs of a textured disc scene, contrast-weighted neighbour edges with λ = 50) against
//   libmaxflow (single-precision capacities and flow, as ours) on the same graph; both times
//   include building the graph. The flows must agree
//   to 1e-4 relative; the goal is at most 1.5× the peer's time.
// - On a 6000 × 4000 photo-like picture (sky, textured hills, a textured orange subject):
//   `object_select` (budget 160,000) against `cv::grabCut` with 8 iterations on the same working
//   image and rectangle (goal: at most the peer's time; the IoU of the two masks is printed);
//   `slic_lab` against `createSuperpixelSLIC` (SLIC, region size 10, 8 iterations) on the subject's
//   working image in Lab (goal: at most 1.5×); and Select Subject, Select Sky, Focus Area and
//   Refine Edge over the whole picture (reported; goal under 2 s each on 8 cores).
#include <benchmark/benchmark.h>
#include <maxflow/graph.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/slic.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/segment/focus.hpp"
#include "corvanthel_algo/segment/gmm.hpp"
#include "corvanthel_algo/segment/grabcut.hpp"
#include "corvanthel_algo/segment/maxflow.hpp"
#include "corvanthel_algo/segment/mod.hpp"
#include "corvanthel_algo/segment/sky.hpp"
#include "corvanthel_algo/segment/slic.hpp"
#include "corvanthel_algo/segment/subject.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_raster/surface.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"

namespace {

namespace seg = corvanthel_algo::segment;

constexpr std::uint32_t kSide = 1000;
constexpr std::uint32_t kN = kSide * kSide;

// The costs of one cut: terminal weights per pixel and the right and down edge weights.
struct Costs {
  std::vector<float> source, sink, right, down;
};

// A reddish disc with texture on a textured blue-green ground, the models fitted as GrabCut starts
// them (inside a rectangle against outside), data costs −log p clamped to −50..200.
const Costs& costs() {
  static const Costs c = [] {
    seg::RgbImage img{std::vector<seg::Rgb>(kN), kSide, kSide};
    std::uint64_t s = 0x9E3779B97F4A7C15u;
    auto noise = [&] {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      return float(s >> 40) / 16777216.0f;
    };
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = 0; x < kSide; ++x) {
        const double dx = x - 500.0, dy = y - 480.0;
        const bool in = dx * dx + dy * dy < 300.0 * 300.0;
        const float t = 0.15f * noise() + 0.1f * float(((x / 9) + (y / 7)) % 3) / 3.0f;
        img.pixels[y * kSide + x] = in ? seg::Rgb{0.7f + t, 0.3f + t, 0.2f + t / 2}
                                       : seg::Rgb{0.2f + t, 0.45f + t, 0.5f + t};
      }
    std::vector<seg::Rgb> inside, outside;
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = 0; x < kSide; ++x)
        (x >= 150 && x < 850 && y >= 130 && y < 830 ? inside : outside)
            .push_back(img.pixels[y * kSide + x]);
    const auto fg = seg::gmm::Gmm::fit_em(seg::subsample(inside, 40000), 5, 3, 2e-5f);
    const auto bg = seg::gmm::Gmm::fit_em(seg::subsample(outside, 40000), 5, 3, 2e-5f);
    auto [cost_fg, cost_bg] = seg::data_costs(img, *fg, *bg);
    const float beta = seg::contrast_beta(img);
    Costs out;
    out.source = std::move(cost_bg);
    out.sink = std::move(cost_fg);
    out.right.resize(kN);
    out.down.resize(kN);
    auto weight = [&](std::uint32_t p, std::uint32_t q) {
      float d = 0;
      for (int k = 0; k < 3; ++k)
        d += (img.pixels[p][k] - img.pixels[q][k]) * (img.pixels[p][k] - img.pixels[q][k]);
      return 50.0f * std::exp(-beta * d);
    };
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = 0; x < kSide; ++x) {
        const std::uint32_t i = y * kSide + x;
        if (x + 1 < kSide) out.right[i] = weight(i, i + 1);
        if (y + 1 < kSide) out.down[i] = weight(i, i + kSide);
      }
    return out;
  }();
  return c;
}

// Builds the grid graph in our solver and solves it.
double solve_ours(const Costs& c) {
  auto g = seg::maxflow::Graph::with_capacity(kN, 2 * kN);
  for (std::uint32_t i = 0; i < kN; ++i) g.add_terminal_weights(i, c.source[i], c.sink[i]);
  for (std::uint32_t i = 0; i < kN; ++i) {
    if (i % kSide + 1 < kSide) g.add_edge(i, i + 1, c.right[i], c.right[i]);
    if (i / kSide + 1 < kSide) g.add_edge(i, i + kSide, c.down[i], c.down[i]);
  }
  return g.maxflow();
}

// The same graph in libmaxflow: timed with single-precision capacities like ours, checked in
// double precision (its single-precision total drifts by some 3e-4 over a million terminal
// additions, where ours sums in double).
template <typename T>
double solve_peer(const Costs& c) {
  maxflow::Graph<T, T, T> g(int(kN), int(2 * kN));
  g.add_node(int(kN));
  for (std::uint32_t i = 0; i < kN; ++i) g.add_tweights(int(i), c.source[i], c.sink[i]);
  for (std::uint32_t i = 0; i < kN; ++i) {
    if (i % kSide + 1 < kSide) g.add_edge(int(i), int(i + 1), c.right[i], c.right[i]);
    if (i / kSide + 1 < kSide) g.add_edge(int(i), int(i + kSide), c.down[i], c.down[i]);
  }
  return double(g.maxflow());
}

void maxflow_ours(benchmark::State& state) {
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) benchmark::DoNotOptimize(solve_ours(costs()));
}

void maxflow_peer(benchmark::State& state) {
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) benchmark::DoNotOptimize(solve_peer<float>(costs()));
}

// ---- The photo-like picture ----

constexpr int kPhotoW = 6000, kPhotoH = 4000;
const seg::Rect kPhoto{0, 0, kPhotoW, kPhotoH};
// The subject: a disc at (3000, 2400) of radius 900; the user's rectangle around it.
const seg::Rect kUserRect{2000, 1400, 4000, 3400};

float hash01(std::uint32_t x, std::uint32_t y) {
  std::uint64_t z = (std::uint64_t(x) << 32 | y) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return float((z ^ (z >> 31)) >> 40) / 16777216.0f;
}

seg::Rgb photo_pixel(int x, int y) {
  const double dx = x - 3000.0, dy = y - 2400.0;
  const float n = hash01(std::uint32_t(x), std::uint32_t(y));
  const float horizon = 1300.0f + 120.0f * std::sin(float(x) / 700.0f);
  if (dx * dx + dy * dy < 900.0 * 900.0)
    return {0.85f + 0.1f * n, 0.45f + 0.1f * n, 0.15f + 0.05f * n};
  if (float(y) < horizon) {
    const float t = float(y) / horizon;
    return {0.3f + 0.3f * t, 0.5f + 0.25f * t, 0.9f + 0.05f * t};
  }
  const float band = 0.1f * float((x / 40 + y / 25) % 4) / 3.0f;
  return {0.2f + 0.25f * n + band, 0.35f + 0.2f * n, 0.15f + 0.1f * n};
}

const corvanthel_raster::Surface& photo() {
  static const corvanthel_raster::Surface s = [] {
    corvanthel_raster::Surface out(corvanthel_color::PixelFormat{
        corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, false});
    std::vector<float> band;
    for (int y0 = 0; y0 < kPhotoH; y0 += 256) {
      const int y1 = std::min(y0 + 256, kPhotoH);
      band.clear();
      for (int y = y0; y < y1; ++y)
        for (int x = 0; x < kPhotoW; ++x) {
          const seg::Rgb c = photo_pixel(x, y);
          band.insert(band.end(), c.begin(), c.end());
        }
      out.write_region(seg::Rect{0, y0, kPhotoW, y1}, band);
    }
    return out;
  }();
  return s;
}

const seg::SurfaceSampler& sampler() {
  static const seg::SurfaceSampler s(photo());
  return s;
}

// The working image and rectangle `object_select` analyses for the user's rectangle.
struct Working {
  seg::RgbImage image;
  cv::Rect rect;
};

const Working& working() {
  static const Working w = [] {
    const std::int32_t m = 300;  // max(⌈0.15 × 2000⌉, 8)
    const seg::Rect e{kUserRect.x0 - m, kUserRect.y0 - m, kUserRect.x1 + m, kUserRect.y1 + m};
    const std::size_t f = seg::working_factor(e, 160000);
    Working out{sampler().rgb_scaled(e, f), {}};
    const auto lo = [&](std::int32_t v, std::int32_t o) { return int((v - o + std::int32_t(f) - 1 - std::int32_t(f / 2)) / std::int32_t(f)); };
    out.rect = cv::Rect(lo(kUserRect.x0, e.x0), lo(kUserRect.y0, e.y0),
                        lo(kUserRect.x1, e.x0) - lo(kUserRect.x0, e.x0),
                        lo(kUserRect.y1, e.y0) - lo(kUserRect.y0, e.y0));
    return out;
  }();
  return w;
}

cv::Mat to_mat8(const seg::RgbImage& img) {
  cv::Mat m(int(img.height), int(img.width), CV_8UC3);
  for (std::size_t i = 0; i < img.pixels.size(); ++i) {
    const auto& p = img.pixels[i];
    auto q = [](float v) { return std::uint8_t(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f); };
    m.at<cv::Vec3b>(int(i / img.width), int(i % img.width)) = {q(p[2]), q(p[1]), q(p[0])};
  }
  return m;
}

void object_select_ours(benchmark::State& state) {
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(seg::grabcut::object_select(sampler(), kPhoto, kUserRect, 160000));
}

void object_select_peer(benchmark::State& state) {
  const cv::Mat img = to_mat8(working().image);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    cv::Mat mask, bgd, fgd;
    cv::grabCut(img, mask, working().rect, bgd, fgd, 8, cv::GC_INIT_WITH_RECT);
    benchmark::DoNotOptimize(mask.data);
  }
}

// The subject's working image in Lab, and its region size-10 superpixel count.
const std::vector<seg::slic::Lab>& working_lab() {
  static const std::vector<seg::slic::Lab> lab = [] {
    std::vector<seg::slic::Lab> out;
    for (const auto& p : working().image.pixels) out.push_back(seg::slic::rgb_to_lab(p));
    return out;
  }();
  return lab;
}

void slic_ours(benchmark::State& state) {
  const auto& img = working().image;
  const std::size_t k = img.width * img.height / 100;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(seg::slic::slic_lab(working_lab(), img.width, img.height, k, 8, 10));
}

void slic_peer(benchmark::State& state) {
  const auto& img = working().image;
  cv::Mat m(int(img.height), int(img.width), CV_32FC3);
  for (std::size_t i = 0; i < working_lab().size(); ++i) {
    const auto& l = working_lab()[i];
    m.at<cv::Vec3f>(int(i / img.width), int(i % img.width)) = {l[0], l[1], l[2]};
  }
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    auto slic = cv::ximgproc::createSuperpixelSLIC(m, cv::ximgproc::SLIC, 10, 10.0f);
    slic->iterate(8);
    slic->enforceLabelConnectivity(25);
    benchmark::DoNotOptimize(slic->getNumberOfSuperpixels());
  }
}

void select_subject(benchmark::State& state) {
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) benchmark::DoNotOptimize(seg::subject::select_subject(sampler(), kPhoto));
}

void select_sky(benchmark::State& state) {
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) benchmark::DoNotOptimize(seg::sky::select_sky(sampler(), kPhoto, 50, 30));
}

void focus_area(benchmark::State& state) {
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) benchmark::DoNotOptimize(seg::focus::focus_area(sampler(), kPhoto, 0.5f, 0.1f));
}

void refine_edge(benchmark::State& state) {
  // The subject's disc as a hard region, refined along the picture with the smart radius.
  static const corvanthel_algo::selection::MaskRegion disc = [] {
    const seg::Rect r{2100, 1500, 3900, 3300};
    corvanthel_algo::selection::MaskRegion out{std::vector<std::uint8_t>(r.area()), r};
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) {
        const double dx = x + 0.5 - 3000.0, dy = y + 0.5 - 2400.0;
        out.data[std::size_t((y - r.y0) * 1800 + (x - r.x0))] =
            dx * dx + dy * dy < 890.0 * 890.0 ? 255 : 0;
      }
    return out;
  }();
  const corvanthel_algo::matting::RefineParams params{
      .radius = 10, .smooth = 10, .feather = 1, .smart_radius = true};
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(corvanthel_algo::matting::refine_mask(
        sampler(), corvanthel_algo::matting::region_reader(disc), kPhoto, kPhoto, params));
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  auto ratio = [&](const char* ours, const char* peer, const char* what, const char* goal) {
    const double a = corvanthel_bench::value_of(v, ours), b = corvanthel_bench::value_of(v, peer);
    if (a > 0 && b > 0)
      std::printf("%-36s %.2fx the peer's time (goal: %s) %s\n", what, a / b, goal,
                  corvanthel_bench::pair_figures(ours, peer).c_str());
  };
  std::printf("\n");
  ratio("maxflow/1mp", "maxflow/1mp/libmaxflow", "Graph::maxflow / libmaxflow:", "at most 1.5x");
  ratio("object_select/24mp", "object_select/24mp/cv::grabCut", "object_select / cv::grabCut:",
        "at most 1x");
  ratio("slic_lab/working", "slic_lab/working/createSuperpixelSLIC",
        "slic_lab / createSuperpixelSLIC:", "at most 1.5x");
}

// IoU of our GrabCut and the peer's on the same working image and rectangle.
void print_grabcut_agreement() {
  const Working& w = working();
  const std::size_t n = w.image.pixels.size();
  std::vector<std::uint8_t> tri(n, seg::grabcut::kBackground);
  for (int y = w.rect.y; y < w.rect.y + w.rect.height; ++y)
    for (int x = w.rect.x; x < w.rect.x + w.rect.width; ++x)
      tri[std::size_t(y) * w.image.width + std::size_t(x)] = seg::grabcut::kProbableForeground;
  (void)seg::grabcut::grabcut(w.image, tri, 8);
  cv::Mat mask, bgd, fgd;
  cv::grabCut(to_mat8(w.image), mask, w.rect, bgd, fgd, 8, cv::GC_INIT_WITH_RECT);
  std::size_t both = 0, either = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const bool a = (tri[i] & 0xFD) == 1;
    const bool b = (mask.at<std::uint8_t>(int(i / w.image.width), int(i % w.image.width)) & 1) == 1;
    both += a && b;
    either += a || b;
  }
  std::printf("GrabCut masks on the %zu x %zu working image: IoU with cv::grabCut %.4f\n",
              w.image.width, w.image.height, either ? double(both) / double(either) : 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    // Built once, outside the timings; the two flows must agree to 1e-4 relative.
    const double ours = solve_ours(costs()), peer = solve_peer<double>(costs());
    const double rel = std::fabs(ours - peer) / std::max(1.0, std::fabs(peer));
    std::printf(
        "max-flow of the 1-megapixel grid: ours %.9g, libmaxflow %.9g, relative difference "
        "%.2g (%s)\n",
        ours, peer, rel, rel <= 1e-4 ? "agree" : "DIFFER");
  }
  const auto add = [](const std::string& name, auto f) { corvanthel_bench::add_timed(name, f); };
  print_grabcut_agreement();
  add("maxflow/1mp", maxflow_ours);
  add("maxflow/1mp/libmaxflow", maxflow_peer);
  add("object_select/24mp", object_select_ours);
  add("object_select/24mp/cv::grabCut", object_select_peer);
  add("slic_lab/working", slic_ours);
  add("slic_lab/working/createSuperpixelSLIC", slic_peer);
  add("select_subject/24mp", select_subject);
  add("select_sky/24mp", select_sky);
  add("focus_area/24mp", focus_area);
  add("refine_edge/24mp", refine_edge);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
