// Filling and stroking paths into an 8-bit coverage mask: our band rasteriser (on the calling
// thread and on the shared pool) against cairo's anti-aliased image rasteriser, on the same paths
// and mask sizes. Prints the time ratios and the mean absolute coverage difference.
//
// Also hostile paths (Hostile/...): tiny paths whose curves reach 1e125 pixels away, built and
// rendered into small windows as the path fuzz target does; their cost must follow what reaches
// the window, not the paths' extent.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <tbb/parallel_for.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_vector/shapes.hpp"
#include "corvanthel_vector/vector.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using corvanthel_vector::FillRule;
using corvanthel_vector::Knot;
using corvanthel_vector::Path;
using corvanthel_vector::Subpath;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_vector::Rasterizer;
namespace stroke = corvanthel_vector::stroke;

constexpr double kFlatness = 0.1;  // cairo's default tolerance

struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// A scene: a path to fill or stroke into a square mask.
struct Scene {
  std::string name;
  int size = 0;
  Path path;
  bool stroked = false;
  stroke::StrokeParams params;
};

// A star of 10,000 points winding twice around the centre, the second turn's tips between the
// first turn's: the core has winding 2, so even-odd leaves it empty while non-zero fills it, and
// the spikes of the two turns cross each other.
Scene star(FillRule rule) {
  Scene s;
  s.name = rule == FillRule::NonZero ? "star_nonzero" : "star_evenodd";
  s.size = 4096;
  Subpath sub;
  sub.closed = true;
  const int n = 10000;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * (2.0 * i + (i >= n / 2 ? 1.0 : 0.0)) / n + 0.001;
    const double r = i % 2 == 0 ? 2000 : 900;
    sub.knots.push_back(Knot::corner({2048 + r * std::cos(a), 2048 + r * std::sin(a)}));
  }
  s.path.subpaths.push_back(sub);
  s.path.fill_rule = rule;
  return s;
}

Scene ellipses() {
  Scene s;
  s.name = "ellipses";
  s.size = 2048;
  SplitMix64 rng{42};
  for (int i = 0; i < 1000; ++i) {
    const double w = 8 + rng.uniform() * 200, h = 8 + rng.uniform() * 200;
    const double x = rng.uniform() * (2048 - w), y = rng.uniform() * (2048 - h);
    s.path.subpaths.push_back(corvanthel_vector::shapes::ellipse(x, y, w, h).subpaths[0]);
  }
  return s;
}

// A 20-pixel stroke along 200 random cubic segments, dashed 60 on and 30 off (or solid, which
// shows the stroke outline's coverage without the dash phase: the phase drifts apart slowly
// because each side measures the length along its own flattening).
Scene stroke_scene(bool dashed) {
  Scene s;
  s.name = dashed ? "dashed_stroke" : "solid_stroke";
  s.size = 2048;
  s.stroked = true;
  SplitMix64 rng{7};
  Subpath sub;
  Point p{1024, 1024};
  auto rnd = [&] { return Point{100 + rng.uniform() * 1848, 100 + rng.uniform() * 1848}; };
  Knot k = Knot::corner(p);
  for (int i = 0; i < 200; ++i) {
    k.out_ctrl = rnd();
    sub.knots.push_back(k);
    const Point next = rnd();
    k = Knot{next, rnd(), next, false};
  }
  sub.knots.push_back(k);
  s.path.subpaths.push_back(sub);
  s.params.width = 20;
  if (dashed) s.params.dashes = {60, 30};
  s.params.cap = stroke::LineCap::Butt;
  s.params.join = stroke::LineJoin::Miter;
  s.params.miter_limit = 4;
  return s;
}

std::vector<Scene>& scenes() {
  static std::vector<Scene> all = {star(FillRule::NonZero), star(FillRule::EvenOdd), ellipses(),
                                   stroke_scene(true), stroke_scene(false)};
  return all;
}

// Rounds coverage to the nearest of 256 levels (NaN counts as 0).
std::uint8_t to_u8(float v) {
  const float c = (v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * 255.0f;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(c + 0.5f));
}

Rasterizer build(const Scene& s) {
  return s.stroked ? corvanthel_vector::stroke_rasterizer(s.path, s.params, kFlatness)
                   : corvanthel_vector::fill_rasterizer(s.path, kFlatness);
}

// Our mask: 32-row chunks rendered into a scratch buffer and converted, serially or on the pool.
void ours(const Scene& s, bool pool, std::vector<std::uint8_t>& mask) {
  const Rasterizer r = build(s);
  const int n = s.size;
  const int chunks = (n + 31) / 32;
  auto chunk = [&](int i, std::vector<float>& scratch) {
    const Rect rect{0, i * 32, n, std::min(n, i * 32 + 32)};
    scratch.resize(static_cast<std::size_t>(rect.area()));
    r.render_into(rect, scratch.data());
    std::uint8_t* dst = mask.data() + static_cast<std::size_t>(i) * 32 * n;
    std::size_t k = 0;
#if defined(__SSE2__)
    // 16 values at a time, the same rounding as to_u8.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f),
                 half = _mm_set1_ps(0.5f);
    auto level = [&](const float* p) {
      const __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), zero), one);  // NaN becomes 0
      return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
    };
    for (; k + 16 <= scratch.size(); k += 16) {
      const float* p = scratch.data() + k;
      const __m128i lo = _mm_packs_epi32(level(p), level(p + 4)), hi = _mm_packs_epi32(level(p + 8), level(p + 12));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; k < scratch.size(); ++k) dst[k] = to_u8(scratch[k]);
  };
  if (!pool) {
    std::vector<float> scratch;
    for (int i = 0; i < chunks; ++i) chunk(i, scratch);
    return;
  }
  tbb::parallel_for(0, chunks, [&](int i) {
    thread_local std::vector<float> scratch;
    chunk(i, scratch);
  });
}

void cairo_path(cairo_t* cr, const Path& path) {
  for (const Subpath& sub : path.subpaths) {
    if (sub.knots.empty()) continue;
    cairo_move_to(cr, sub.knots[0].anchor.x, sub.knots[0].anchor.y);
    for (const auto& seg : sub.segments()) {
      const bool straight = seg[1] == seg[0] && seg[2] == seg[3];
      if (straight)
        cairo_line_to(cr, seg[3].x, seg[3].y);
      else
        cairo_curve_to(cr, seg[1].x, seg[1].y, seg[2].x, seg[2].y, seg[3].x, seg[3].y);
    }
    if (sub.closed) cairo_close_path(cr);
  }
}

void peer(const Scene& s, cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  std::memset(cairo_image_surface_get_data(surface), 0,
              static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * s.size);
  cairo_surface_mark_dirty(surface);
  cairo_t* cr = cairo_create(surface);
  cairo_set_tolerance(cr, kFlatness);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_path(cr, s.path);
  if (s.stroked) {
    cairo_set_line_width(cr, s.params.width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, s.params.miter_limit);
    cairo_set_dash(cr, s.params.dashes.data(), static_cast<int>(s.params.dashes.size()),
                   s.params.dash_offset);
    cairo_stroke(cr);
  } else {
    cairo_set_fill_rule(
        cr, s.path.fill_rule == FillRule::NonZero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

void BM_Ours(benchmark::State& state, int scene, bool pool) {
  const Scene& s = scenes()[scene];
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(s.size) * s.size);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    ours(s, pool, mask);
    benchmark::DoNotOptimize(mask.data());
  }
}

// The fuzzer's hostile path: a cubic from near the window to (far_x, far_y), straight back to
// (-30, -30) and seven more knots there.
Path far_curve(double far_x, double far_y, FillRule rule) {
  Subpath sub;
  Knot first = Knot::corner({148.67578125, 147.7890625});
  first.out_ctrl = {-7.3828125, -22.3828125};
  sub.knots.push_back(first);
  sub.knots.push_back(Knot::corner({far_x, far_y}));
  for (int i = 0; i < 7; ++i) sub.knots.push_back(Knot::corner({-30, -30}));
  Path p;
  p.subpaths = {sub, Subpath{}, Subpath{}};
  p.fill_rule = rule;
  return p;
}

struct Hostile {
  std::string name;
  Path path;
  double flatness = 0.05;
  bool stroked = false;
  stroke::StrokeParams params;
  Rect window{-8, -8, 40, 40};
};

std::vector<Hostile>& hostile() {
  static std::vector<Hostile> all = [] {
    std::vector<Hostile> v;
    // The two fuzzer inputs: fill and the (empty, width -30) stroke of each.
    stroke::StrokeParams none;
    none.width = -30;
    auto fill = [&](std::string name, Path path) { v.push_back({std::move(name), std::move(path), 0.05, false, {}}); };
    fill("fuzz_input_1", far_curve(1.0069048974032175e+125, 0, FillRule::NonZero));
    v.push_back({"fuzz_input_1_stroke", far_curve(1.0069048974032175e+125, 0, FillRule::NonZero), 0.1, true, none});
    fill("fuzz_input_2", far_curve(1.006904897403228e+125, 2.44921875, FillRule::NonZero));
    v.push_back({"fuzz_input_2_stroke", far_curve(1.006904897403228e+125, 2.44921875, FillRule::NonZero), 0.1, true,
                 none});
    fill("even_odd", far_curve(1.0069048974032175e+125, 0, FillRule::EvenOdd));
    fill("far_left", far_curve(-1.0069048974032175e+125, 0, FillRule::NonZero));
    // Strokes of the same path seen near its start: solid, and dashed along the far curve.
    stroke::StrokeParams solid;
    solid.width = 12;
    solid.cap = stroke::LineCap::Round;
    solid.join = stroke::LineJoin::Round;
    v.push_back({"stroke_near_start", far_curve(1.0069048974032175e+125, 0, FillRule::NonZero), 0.1, true, solid,
                 {124, 124, 172, 172}});
    stroke::StrokeParams dashed = solid;
    dashed.dashes = {4, 2};
    v.push_back({"dashes_near_start", far_curve(1.0069048974032175e+125, 0, FillRule::NonZero), 0.1, true, dashed,
                 {124, 124, 172, 172}});
    // Dashes far below a pixel along one line: 2.97e-5 pixel 42.75 wide (the 33-byte input, with
    // each cap), 0.0025 pixel 1.5 wide, and the same line with a pattern just above the finest one
    // dashed exactly (a period of 0.252 pixel: about 200 pieces reach the window).
    Path line;
    {
      Subpath sub;
      sub.knots = {Knot::corner({-22.5, 6}), Knot::corner({147.75, -30})};
      line.subpaths.push_back(sub);
    }
    stroke::StrokeParams fine;
    fine.width = 42.75;
    fine.miter_limit = 3.75;
    fine.dash_offset = -30;
    fine.dashes = {2.97e-5};
    for (auto [cap, name] : {std::pair{stroke::LineCap::Square, "fine_dashes_square"},
                             std::pair{stroke::LineCap::Butt, "fine_dashes_butt"},
                             std::pair{stroke::LineCap::Round, "fine_dashes_round"}}) {
      fine.cap = cap;
      v.push_back({name, line, 0.1, true, fine});
    }
    fine.cap = stroke::LineCap::Butt;
    fine.width = 1.5;
    fine.dashes = {0.0025};
    v.push_back({"fine_dashes_thin", line, 0.1, true, fine});
    fine.dashes = {0.126};
    v.push_back({"dashes_just_above_finest", line, 0.1, true, fine});
    // The last fuzz run's slow inputs, rebuilt: a stroke 7.15e119 wide dashed [9.2, 9.2] and an
    // undashed one 1e125 wide along the far curve (with round caps and joins, whose pieces each
    // cover the window), and butt-capped dashes fanning around a half circle of radius 12.
    Path half_circle;  // around (16, 20) from (4, 20) over the top, a cubic each quarter
    {
      constexpr double k = 0.5522847498 * 12;
      const Point anchors[] = {{4, 20}, {16, 8}, {28, 20}};
      const Point ins[] = {{4, 20}, {16 - k, 8}, {28, 20 - k}}, outs[] = {{4, 20 - k}, {16 + k, 8}, {28, 20}};
      Subpath sub;
      for (int i = 0; i < 3; ++i) sub.knots.push_back(Knot{anchors[i], ins[i], outs[i], false});
      half_circle.subpaths.push_back(sub);
    }
    const Path far = far_curve(1.0069048974032175e+125, 0, FillRule::NonZero);
    stroke::StrokeParams huge;
    huge.cap = stroke::LineCap::Round;
    huge.join = stroke::LineJoin::Round;
    huge.width = 7.15e119;
    huge.dashes = {9.2, 9.2};
    v.push_back({"dashed_7e119_wide", far, 0.1, true, huge});
    huge.width = 1e125;
    huge.dashes = {};
    v.push_back({"solid_1e125_wide", far, 0.1, true, huge});
    stroke::StrokeParams fan;
    fan.cap = stroke::LineCap::Butt;
    fan.width = 132.8;
    fan.dashes = {0.168};
    v.push_back({"dash_fan_132_wide", half_circle, 0.1, true, fan});
    fan.width = 40;
    fan.dashes = {0.02, 0.01};
    v.push_back({"dash_fan_40_wide", half_circle, 0.1, true, fan});
    return v;
  }();
  return all;
}

void BM_Hostile(benchmark::State& state, int k) {
  const Hostile& h = hostile()[k];
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    const Rasterizer r = h.stroked ? corvanthel_vector::stroke_rasterizer(h.path, h.params, h.flatness, h.window)
                                   : corvanthel_vector::fill_rasterizer(h.path, h.flatness, h.window);
    auto v = r.render(h.window);
    benchmark::DoNotOptimize(v.data());
  }
}

// One seed of the path fuzz target through its harness.
void BM_Seed(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) benchmark::DoNotOptimize(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()));
}

void BM_Cairo(benchmark::State& state, int scene) {
  const Scene& s = scenes()[scene];
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, s.size, s.size);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    peer(s, surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_surface_destroy(surface);
}

// Mean absolute difference of the two masks, as a fraction of full coverage.
double coverage_difference(const Scene& s) {
  std::vector<std::uint8_t> mine(static_cast<std::size_t>(s.size) * s.size);
  ours(s, true, mine);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, s.size, s.size);
  peer(s, surface);
  const std::uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  double sum = 0, covered = 0;
  for (int y = 0; y < s.size; ++y)
    for (int x = 0; x < s.size; ++x) {
      const int a = mine[static_cast<std::size_t>(y) * s.size + x], b = data[y * stride + x];
      sum += std::abs(a - b);
      covered += a;
    }
  cairo_surface_destroy(surface);
  std::printf("%-14s mean |ours - cairo| = %.6f of full coverage per pixel (ours covers %.4f of the mask)\n",
              s.name.c_str(), sum / 255.0 / (double(s.size) * s.size),
              covered / 255.0 / (double(s.size) * s.size));
  return sum;
}

// Cairo's time over ours per scene, printed after the table.
void print_ratios(const corvanthel_bench::PeerReporter::Values& times) {
  std::printf("\nratios (cairo time / our time; above 1 means we are faster):\n");
  for (const Scene& s : scenes()) {
    const double c = corvanthel_bench::value_of(times, "Cairo/" + s.name);
    const double o1 = corvanthel_bench::value_of(times, "Ours/" + s.name + "/serial");
    const double on = corvanthel_bench::value_of(times, "Ours/" + s.name + "/pool");
    if (c > 0 && o1 > 0 && on > 0) {
      std::printf("%-14s serial %.2fx   pool %.2fx\n", s.name.c_str(), c / o1, c / on);
      corvanthel_bench::print_pair_figures("Ours/" + s.name + "/serial", "Cairo/" + s.name);
      corvanthel_bench::print_pair_figures("Ours/" + s.name + "/pool", "Cairo/" + s.name);
    }
  }
}

}  // namespace

// Sub-pixel dashes along a gently sloped line 1.5 pixels wide: `pieces` small four-sided pieces
// over a few pixel rows, each overlapping its neighbours in x, so no row splits into groups. The
// time per piece shows whether the row sweep stays near-linear in the pieces of a row. From 96
// pieces on the pattern's period is under a quarter of a pixel and the stroke is drawn by its
// coverage, so the whole cost is then that of one solid stroke (BM_PiecesInOneRowRender keeps
// the pieces).
void BM_PiecesInOneRow(benchmark::State& state) {
  const auto pieces = static_cast<double>(state.range(0));
  Path line;
  Subpath sub;
  sub.knots = {Knot::corner({-24, 1}), Knot::corner({24, -1})};
  line.subpaths.push_back(sub);
  stroke::StrokeParams params;
  params.width = 1.5;
  params.dashes = {std::hypot(48.0, 2.0) / (2 * pieces)};
  const Rect window{-26, -4, 26, 4};
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    const Rasterizer r = corvanthel_vector::stroke_rasterizer(line, params, 0.1, window);
    auto v = r.render_serial(window);
    benchmark::DoNotOptimize(v.data());
  }
  state.counters["ns_per_piece"] = benchmark::Counter(
      pieces, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same pieces built directly as four-sided polygons (no dashing, so no dash threshold) and
// only rendered: the rasteriser's own cost against the pieces of a row.
void BM_PiecesInOneRowRender(benchmark::State& state) {
  const auto pieces = static_cast<std::size_t>(state.range(0));
  const Point a{-24, 1}, b{24, -1};
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  const Point u{(b.x - a.x) / length, (b.y - a.y) / length}, n{u.y * 0.75, -u.x * 0.75};
  const double dash = length / (2 * double(pieces));
  std::vector<std::vector<Point>> quads;
  quads.reserve(pieces);
  for (std::size_t i = 0; i < pieces; ++i) {
    const double s = 2 * dash * double(i);
    const Point p{a.x + u.x * s, a.y + u.y * s}, q{p.x + u.x * dash, p.y + u.y * dash};
    quads.push_back({{p.x + n.x, p.y + n.y},
                     {q.x + n.x, q.y + n.y},
                     {q.x - n.x, q.y - n.y},
                     {p.x - n.x, p.y - n.y}});
  }
  Rasterizer r(false);
  r.add_component(quads, corvanthel_vector::PathOp::Combine, FillRule::NonZero);
  const Rect window{-26, -4, 26, 4};
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    auto v = r.render_serial(window);
    benchmark::DoNotOptimize(v.data());
  }
  state.counters["ns_per_piece"] = benchmark::Counter(
      double(pieces), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (std::size_t i = 0; i < scenes().size(); ++i) {
    const int k = static_cast<int>(i);
    const std::string& n = scenes()[i].name;
    benchmark::RegisterBenchmark(("Ours/" + n + "/serial").c_str(), BM_Ours, k, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Ours/" + n + "/pool").c_str(), BM_Ours, k, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Cairo/" + n).c_str(), BM_Cairo, k)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (std::size_t i = 0; i < hostile().size(); ++i)
    benchmark::RegisterBenchmark(("Hostile/" + hostile()[i].name).c_str(), BM_Hostile, static_cast<int>(i))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  static std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(CORVANTHEL_PATH_SEEDS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(entry.path().filename().string(),
                       std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {}));
  }
  std::sort(seeds.begin(), seeds.end());
  for (const auto& [name, bytes] : seeds)
    benchmark::RegisterBenchmark(("Hostile/seed/" + name).c_str(), BM_Seed, bytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::RegisterBenchmark("PiecesInOneRow", BM_PiecesInOneRow)
      ->Arg(625)
      ->Arg(1250)
      ->Arg(2500)
      ->Arg(5000)
      ->Arg(10000)
      ->Arg(20000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("PiecesInOneRowRender", BM_PiecesInOneRowRender)
      ->Arg(625)
      ->Arg(1250)
      ->Arg(2500)
      ->Arg(5000)
      ->Arg(10000)
      ->Arg(20000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\ncoverage difference against cairo:\n");
  for (const Scene& s : scenes()) coverage_difference(s);
  benchmark::Shutdown();
  return 0;
}
