// The brush engine on one thread, against libmypaint drawing the same dabs in the same run:
//   - a stroke of 2,000 dabs of a 300 px soft round brush over a 6000 × 4000 RGBA8 layer, whole
//     and rasterising and accumulating alone, against libmypaint's fixed tiled surface;
//   - a live stroke: four samples pushed and the touched tiles composited, against a full
//     composite of the same renderer;
//   - a 2048 × 2048 sampled tip drawn at 20 px against a 64 × 64 one;
//   - a 50 px hard brush along a 10,000 px serpentine at 25 % spacing, against libmypaint's
//     hard dabs at the same places, and along a diagonal (ours also works out the dabs from the
//     points, and paints a fresh copy of the white layer every round, where libmypaint is handed
//     the dabs and draws over its last round's surface);
//   - the layer's bytes after the soft stroke, the hard serpentine and the diagonal, as hashes;
//   - smudge along 500 dabs of 100 px on a 4 MP layer, against libmypaint's smudge 1.0, by the
//     retouch module alone and as the "paint.smudge" command of a session;
//   - the mixer, the colour replacement and the eraser, in dabs per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

extern "C" {
#include <libmypaint/mypaint-brush.h>
#include <libmypaint/mypaint-fixed-tiled-surface.h>
#include <libmypaint/mypaint-surface.h>
}

#include "../common/output_hash.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/bg_erase.hpp"
#include "corvanthel_paint/mixer.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_paint/replace.hpp"
#include "corvanthel_paint/retouch.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"

namespace {

namespace paint = corvanthel_paint;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
using paint::dynamics::StrokePoint;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr float kMypaintSoftest = 0.001f;

StrokePoint at(double x, double y, double t = 0) {
  StrokePoint p;
  p.x = x;
  p.y = y;
  p.time = t;
  return p;
}

// A serpentine through the layer of exactly `length` pixels: rows 5400 px long, 320 px apart.
std::vector<StrokePoint> serpentine(double length) {
  std::vector<StrokePoint> pts{at(300, 250)};
  double left = length;
  double x = 300, y = 250;
  bool right = true;
  while (left > 0) {
    const double run = std::min(left, 5400.0);
    x += right ? run : -run;
    pts.push_back(at(x, y));
    left -= run;
    if (left <= 0) break;
    const double down = std::min(left, 320.0);
    y += down;
    pts.push_back(at(x, y));
    left -= down;
    right = !right;
  }
  return pts;
}

paint::brush::BrushSettings soft_300() {
  paint::brush::BrushSettings b;
  b.size = 300;
  b.hardness = 0;
  b.spacing = 0.1f;
  return b;
}

Surface white_layer(std::int32_t w, std::int32_t h) {
  Surface s(kRgba8);
  s.fill_rect(Rect{0, 0, w, h}, std::vector<float>{1, 1, 1, 1});
  return s;
}

// 2,000 dabs 30 px apart: 1,999 gaps.
const std::vector<StrokePoint>& big_stroke() {
  static const std::vector<StrokePoint> pts = serpentine(1999 * 30.0);
  return pts;
}

// A whole stroke of `b` along `pts` over a white 6000 × 4000 layer.
void ours_whole(benchmark::State& state, const paint::brush::BrushSettings& b,
                const std::vector<StrokePoint>& pts) {
  const Surface base = white_layer(6000, 4000);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    Surface target = base;
    const Rect r = paint::render::render_stroke(target, b, pts, nullptr, false, 1.0f);
    benchmark::DoNotOptimize(r);
  }
  state.counters["dabs"] =
      static_cast<double>(paint::dynamics::dabs(paint::dynamics::Stroke{pts, b}).size());
}

// The layer's bytes after the soft stroke, the hard serpentine and the hard diagonal, as hashes,
// so that a faster stroke can show the same bits.
void print_stroke_hashes(const paint::brush::BrushSettings& soft,
                         const paint::brush::BrushSettings& hard,
                         const std::vector<StrokePoint>& serpentine_pts,
                         const std::vector<StrokePoint>& diagonal) {
  const Surface base = white_layer(6000, 4000);
  std::printf("stroke output hashes");
  for (const auto& [b, pts] : {std::pair{&soft, &big_stroke()}, std::pair{&hard, &serpentine_pts},
                               std::pair{&hard, &diagonal}}) {
    Surface target = base;
    (void)paint::render::render_stroke(target, *b, *pts, nullptr, false, 1.0f);
    std::printf(" %016llx", static_cast<unsigned long long>(corvanthel_bench::output_hash(
                                target.to_interleaved(Rect{0, 0, 6000, 4000}))));
  }
  std::printf("\n");
}

void ours_stroke(benchmark::State& state) { ours_whole(state, soft_300(), big_stroke()); }

void ours_raster(benchmark::State& state) {
  const paint::brush::BrushSettings b = soft_300();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    paint::render::StrokeRenderer r(b, kRgba8, 1.0f);
    r.push(big_stroke());
    r.finish();
    r.raster_pending();
    benchmark::DoNotOptimize(r.dab_count());
  }
}

// libmypaint drawing the dabs of `b` along `pts` at `hardness` onto its fixed tiled surface.
void mypaint_dabs(benchmark::State& state, const paint::brush::BrushSettings& b,
                  const std::vector<StrokePoint>& pts, float hardness) {
  const std::vector<paint::dynamics::Dab> dabs =
      paint::dynamics::dabs(paint::dynamics::Stroke{pts, b});
  MyPaintFixedTiledSurface* fixed = mypaint_fixed_tiled_surface_new(6000, 4000);
  MyPaintSurface* surface = mypaint_fixed_tiled_surface_interface(fixed);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    mypaint_surface_begin_atomic(surface);
    for (const paint::dynamics::Dab& d : dabs)
      mypaint_surface_draw_dab(surface, static_cast<float>(d.x), static_cast<float>(d.y), d.radius,
                               0, 0, 0, 1, hardness, 1, 1, 0, 0, 0);
    MyPaintRectangle roi;
    mypaint_surface_end_atomic(surface, &roi);
    benchmark::DoNotOptimize(roi);
  }
  mypaint_surface_unref(surface);
  state.counters["dabs"] = static_cast<double>(dabs.size());
}

// libmypaint draws nothing at hardness 0 exactly (an infinitely small centre): the softest dab it
// draws stands in.
void mypaint_stroke(benchmark::State& state) {
  mypaint_dabs(state, soft_300(), big_stroke(), kMypaintSoftest);
}

paint::brush::BrushSettings hard_50() {
  paint::brush::BrushSettings b;
  b.size = 50;
  b.hardness = 1;
  b.spacing = 0.25f;
  return b;
}

const std::vector<StrokePoint>& hard_stroke() {
  static const std::vector<StrokePoint> pts = serpentine(10000.0);
  return pts;
}

void ours_hard(benchmark::State& state) { ours_whole(state, hard_50(), hard_stroke()); }
// A diagonal line whose dabs fall at other sub-pixel places each.
const std::vector<StrokePoint>& diag() {
  static const std::vector<StrokePoint> pts{at(100.3, 100.7), at(5700.1, 3800.9)};
  return pts;
}
void ours_diag(benchmark::State& state) { ours_whole(state, hard_50(), diag()); }
void mypaint_diag(benchmark::State& state) { mypaint_dabs(state, hard_50(), diag(), 1); }
void mypaint_hard(benchmark::State& state) { mypaint_dabs(state, hard_50(), hard_stroke(), 1); }

// A renderer holding a circular stroke of about 1,000 dabs, and the path to go on along.
struct Live {
  paint::render::StrokeRenderer renderer{soft_300(), kRgba8, 1.0f};
  double angle = 0;
  StrokePoint next() {
    angle += 8.0 / 1500.0;  // 8 px a sample on a circle of radius 1500
    return at(3000 + 1500 * std::cos(angle), 2000 + 1500 * std::sin(angle), angle * 1000);
  }
  Live(const Surface& base, Surface& target) {
    std::vector<StrokePoint> pts;
    for (int i = 0; i < 3750; ++i) pts.push_back(next());  // 30,000 px: 1,000 dabs
    renderer.push(pts);
    (void)renderer.composite(base, target, nullptr, false, true);
  }
};

void live_push(benchmark::State& state) {
  const Surface base = white_layer(6000, 4000);
  Surface target = base;
  Live live(base, target);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    const std::vector<StrokePoint> four{live.next(), live.next(), live.next(), live.next()};
    live.renderer.push(four);
    benchmark::DoNotOptimize(live.renderer.composite(base, target, nullptr, false, false));
  }
}

void live_full(benchmark::State& state) {
  const Surface base = white_layer(6000, 4000);
  Surface target = base;
  Live live(base, target);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(live.renderer.composite(base, target, nullptr, false, true));
}

void sampled_tip(benchmark::State& state, std::uint32_t side) {
  paint::brush::BrushSettings b;
  b.size = 20;
  b.spacing = 0.1f;
  std::vector<std::uint16_t> disc(std::size_t{side} * side);
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      const double dx = (x + 0.5) / side - 0.5, dy = (y + 0.5) / side - 0.5;
      disc[std::size_t{y} * side + x] = std::hypot(dx, dy) < 0.5 ? 65535 : 0;
    }
  b.tip = paint::tile::GrayTile{side, side, std::move(disc)};
  const std::vector<StrokePoint> pts{at(20, 500), at(1000, 500)};  // 490 dabs
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    state.PauseTiming();
    paint::render::StrokeRenderer r(b, kRgba8, 1.0f);  // the pyramid is built once per stroke
    state.ResumeTiming();
    r.push(pts);
    r.finish();
    r.raster_pending();
    benchmark::DoNotOptimize(r.dab_count());
  }
}

// 500 dabs of 100 px on a 4 MP layer.
paint::dynamics::Stroke retouch_stroke() {
  paint::dynamics::Stroke s;
  s.brush.size = 100;
  s.brush.spacing = 0.036f;  // 3.6 px apart: 499 gaps in 1,796.4 px
  for (int i = 0; i <= 1; ++i) s.points.push_back(at(100 + 1796.4 * i, 1000));
  return s;
}

template <typename F>
void dabs_per_second(benchmark::State& state, const F& apply) {
  const paint::dynamics::Stroke s = retouch_stroke();
  const std::size_t n = paint::dynamics::dabs(s).size();
  Surface base = white_layer(2000, 2000);
  base.fill_rect(Rect{0, 0, 1000, 2000}, std::vector<float>{0.2f, 0.5f, 0.8f, 1});
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    Surface target = base;
    benchmark::DoNotOptimize(apply(target, s));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Smudge at strength 1 along the 500-dab stroke: the finger of the retouch module over a region
// of the stroke's rectangle, as the smudge tool drives it.
void ours_smudge(benchmark::State& state) {
  const paint::dynamics::Stroke s = retouch_stroke();
  Surface base = white_layer(2000, 2000);
  base.fill_rect(Rect{0, 0, 1000, 2000}, std::vector<float>{0.2f, 0.5f, 0.8f, 1});
  const std::vector<paint::dynamics::Dab> dabs = paint::dynamics::dabs(s);
  const paint::render::BrushContext ctx(s.brush);
  std::vector<float> cov;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    Surface target = base;
    Rect area;
    for (const paint::dynamics::Dab& d : dabs) area = area.union_(ctx.dab_box(d, false));
    paint::retouch::Region region{target.read_region(area), area, 4};
    paint::retouch::Smudge finger{
        true,         3,    std::nullopt,
        std::nullopt, 1.0f, static_cast<std::int32_t>(std::ceil(s.brush.size * 0.5f)) + 2};
    for (const paint::dynamics::Dab& d : dabs) {
      const Rect r = ctx.dab_box(d, false);
      ctx.rasterize(d, false, r, cov);
      finger.dab(region, paint::retouch::DabCoverage{cov, d, r});
    }
    target.write_region(area, region.data);
    benchmark::DoNotOptimize(target);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * dabs.size()));
}

// The same smudge as the "paint.smudge" command of a session over a one-layer document: the
// parameters read, the stroke's samples read and written, the undo step recorded.
void command_smudge(benchmark::State& state) {
  namespace engine = corvanthel_engine;
  corvanthel_doc::Document doc("smudge", 2000, 2000, ColorMode::Rgb, SampleType::U8);
  Surface pixels = white_layer(2000, 2000);
  pixels.fill_rect(Rect{0, 0, 1000, 2000}, std::vector<float>{0.2f, 0.5f, 0.8f, 1});
  doc.layers.emplace_back("Layer 1", corvanthel_doc::LayerContent::raster(std::move(pixels)));
  const auto params = corvanthel_base::json::parse(
      R"({"size":100,"hardness":100,"spacing":3.6,"strength":100,"points":[[100,1000],[1896.4,1000]]})");
  if (!params) std::abort();
  std::optional<engine::Session> session;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    state.PauseTiming();
    session.reset();
    session.emplace();
    session->add_document(doc, std::nullopt);
    state.ResumeTiming();
    const auto r = session->dispatch("paint.smudge", *params, false);
    if (!r) state.SkipWithError(engine::to_string(r.error()).c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 500));
}

// libmypaint's own smudge (smudge 1.0) along the same line: radius 50, a dab every 3.6 px.
void mypaint_smudge(benchmark::State& state) {
  MyPaintFixedTiledSurface* fixed = mypaint_fixed_tiled_surface_new(2000, 2000);
  MyPaintSurface* surface = mypaint_fixed_tiled_surface_interface(fixed);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    MyPaintBrush* brush = mypaint_brush_new();
    mypaint_brush_from_defaults(brush);
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC, std::log(50.0f));
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_SMUDGE, 1.0f);
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_OPAQUE, 1.0f);
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_HARDNESS, 1.0f);
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_DABS_PER_BASIC_RADIUS, 0.0f);
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_DABS_PER_SECOND, 0.0f);
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_DABS_PER_ACTUAL_RADIUS, 50.0f / 3.6f);
    mypaint_surface_begin_atomic(surface);
    mypaint_brush_new_stroke(brush);
    for (int i = 0; i <= 100; ++i)
      mypaint_brush_stroke_to(brush, surface, static_cast<float>(100 + 17.964 * i), 1000, 1, 0, 0,
                              0.01);
    MyPaintRectangle roi;
    mypaint_surface_end_atomic(surface, &roi);
    mypaint_brush_unref(brush);
    benchmark::DoNotOptimize(roi);
  }
  mypaint_surface_unref(surface);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 500));
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& ms) {
  const auto ratio = [&](const char* ours, const char* peer, const char* what, double goal) {
    const auto a = ms.find(ours), b = ms.find(peer);
    if (a == ms.end() || b == ms.end() || a->second <= 0) return;
    std::printf("%-58s %8.2f ms vs %8.2f ms: %.2fx (goal %.1fx) %s\n", what, a->second, b->second,
                b->second / a->second, goal, corvanthel_bench::pair_figures(ours, peer).c_str());
  };
  std::printf("\n");
  ratio("stroke/ours", "stroke/libmypaint",
        "2,000 dabs of 300 px, whole stroke, against libmypaint", 1.5);
  ratio("stroke_raster/ours", "stroke/libmypaint", "the same, rasterising and accumulating alone",
        2.0);
  ratio("live/push4_and_composite", "live/full_composite",
        "live: 4 samples and touched tiles vs full composite", 20.0);
  ratio("hard50/ours", "hard50/libmypaint",
        "50 px hard, 10,000 px serpentine at 25 %, against libmypaint", 1.0);
  ratio("hard50_diagonal/ours", "hard50_diagonal/libmypaint",
        "the same brush along a 6,700 px diagonal, against libmypaint", 1.0);
  ratio("smudge/ours", "smudge/libmypaint",
        "smudge, 500 dabs of 100 px on 4 MP, against libmypaint", 1.0);
  ratio("smudge/command", "smudge/libmypaint", "the same as \"paint.smudge\", against libmypaint",
        1.0 / 1.2);
  const auto a = ms.find("tip/2048"), b = ms.find("tip/64");
  if (a != ms.end() && b != ms.end() && b->second > 0)
    std::printf("%-58s %8.2f ms vs %8.2f ms: %.2fx (goal at most 1.2x)\n",
                "a 2048 px tip at 20 px against a 64 px tip", a->second, b->second,
                a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
  // libmypaint composites its tiles with OpenMP: one thread, as ours.
  setenv("OMP_NUM_THREADS", "1", 1);
  benchmark::Initialize(&argc, argv);
  print_stroke_hashes(soft_300(), hard_50(), hard_stroke(), diag());
  // Milliseconds, and the CPU time of the whole process (libmypaint's threads too, were it given
  // more than one).
  const auto add = [](const char* name, auto f) {
    benchmark::RegisterBenchmark(name, f)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
  };
  add("stroke/ours", ours_stroke);
  add("stroke_raster/ours", ours_raster);
  add("stroke/libmypaint", mypaint_stroke);
  add("hard50_diagonal/ours", ours_diag);
  add("hard50_diagonal/libmypaint", mypaint_diag);
  add("hard50/ours", ours_hard);
  add("hard50/libmypaint", mypaint_hard);
  add("live/push4_and_composite", live_push);
  add("live/full_composite", live_full);
  add("tip/2048", [](benchmark::State& s) { sampled_tip(s, 2048); });
  add("tip/64", [](benchmark::State& s) { sampled_tip(s, 64); });
  add("smudge/ours", ours_smudge);
  add("smudge/command", command_smudge);
  add("smudge/libmypaint", mypaint_smudge);
  add("retouch/mixer", [](benchmark::State& s) {
    dabs_per_second(s, [](Surface& t, const paint::dynamics::Stroke& st) {
      paint::mixer::MixerState m;
      m.reservoir = std::array<float, 4>{1, 0, 0, 1};
      m.load = 1;
      return paint::mixer::apply_mixer_stroke(t, nullptr, st, paint::mixer::MixerSettings{}, m,
                                              nullptr, false);
    });
  });
  add("retouch/color_replacement", [](benchmark::State& s) {
    dabs_per_second(s, [](Surface& t, const paint::dynamics::Stroke& st) {
      paint::replace::ReplaceOptions o;
      o.tolerance = 0.3f;
      return paint::replace::apply_color_replacement(t, st, o, nullptr, false);
    });
  });
  add("retouch/background_eraser", [](benchmark::State& s) {
    dabs_per_second(s, [](Surface& t, const paint::dynamics::Stroke& st) {
      paint::bg_erase::EraserOptions o;
      o.tolerance = 0.3f;
      return paint::bg_erase::apply_background_eraser(t, st, o, nullptr);
    });
  });
  corvanthel_bench::PeerReporter reporter(
      [](const benchmark::BenchmarkReporter::Run& r) { return r.GetAdjustedRealTime(); },
      print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
