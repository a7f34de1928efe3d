// The Pixelate and Render filters and the render generators on a 6000 × 4000 RGBA 8-bit
// surface, on one thread and on eight, against peers in the same run:
// - Color Halftone: GEGL newsprint; Lens Flare: GEGL lens-flare; Crystallize cell 10: GEGL
//   mosaic of tile size 10 (the same kind of job);
// - `composite` of a Tree at leaves 100 and size 2: cairo drawing the same ellipses and round
//   capped segments (each of its mean radius) in the same colours into an ARGB32 surface, on the
//   calling thread;
// - Tree, Flame and Picture Frame generation at their defaults: primitives per second, reported.
// Each case runs once per repetition; ratios (peer time / our time) follow the table.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gegl.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "corvanthel_algo/render2.hpp"
#include "filter_bench.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"

namespace {

using namespace corvanthel_bench::filters;
namespace ca = corvanthel_algo;
namespace r2 = corvanthel_algo::render2;

const std::vector<r2::Prim>& big_tree() {
  static const std::vector<r2::Prim> prims = [] {
    r2::TreeOptions o;
    o.leaves_amount = 100;
    o.size = 2;
    o.y = 0.98f;
    return r2::tree(o, kRect);
  }();
  return prims;
}

void composite_ours(benchmark::State& state, int threads) {
  tbb::task_arena arena(threads);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    Surface target = surface();
    const Rect touched =
        arena.execute([&] { return r2::composite(target, big_tree(), kRect, nullptr); });
    benchmark::DoNotOptimize(touched);
    benchmark::DoNotOptimize(target);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(big_tree().size()));
}

void composite_cairo(benchmark::State& state) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    // The picture as the layer (opaque, so premultiplied as it is), copied outside the timing.
    state.PauseTiming();
    std::uint8_t* dst = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const auto& src = picture();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::uint8_t* p = src.data() + (std::size_t(y) * kW + x) * 4;
        std::uint8_t* q = dst + std::size_t(y) * stride + std::size_t(x) * 4;
        q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
      }
    cairo_surface_mark_dirty(s);
    state.ResumeTiming();
    cairo_t* cr = cairo_create(s);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const r2::Prim& p : big_tree()) {
      cairo_set_source_rgba(cr, p.c0[0], p.c0[1], p.c0[2], p.c0[3]);
      if (const auto* c = std::get_if<r2::Capsule>(&p.shape)) {
        cairo_set_line_width(cr, double(c->r0 + c->r1));
        cairo_move_to(cr, c->x0, c->y0);
        cairo_line_to(cr, c->x1, c->y1);
        cairo_stroke(cr);
      } else {
        const auto& e = std::get<r2::Ellipse>(p.shape);
        cairo_save(cr);
        cairo_translate(cr, e.cx, e.cy);
        cairo_rotate(cr, e.angle);
        cairo_scale(cr, std::max(e.rx, 0.05f), std::max(e.ry, 0.05f));
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_fill(cr);
      }
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
  }
  cairo_surface_destroy(s);
  state.SetItemsProcessed(state.iterations() * std::int64_t(big_tree().size()));
}

// Primitives built per second by one generator call.
template <typename F>
void generate(benchmark::State& state, F make) {
  std::size_t count = 0;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    const std::vector<r2::Prim> prims = make();
    count = prims.size();
    benchmark::DoNotOptimize(prims.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(count));
  state.counters["prims"] = double(count);
}

constexpr RatioPair kPairs[] = {
    {"halftone", "halftone/gegl", "1.5"},
    {"lensflare", "lensflare/gegl", "1.5"},
    {"crystallize10", "crystallize10/gegl", "1.0"},
};

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  print_pair_ratios(v, kPairs);
  // cairo draws on the calling thread: both thread counts of ours against its one run.
  for (int t : {1, 8}) {
    const std::string ours = "composite/t" + std::to_string(t);
    const double a = corvanthel_bench::value_of(v, ours),
                 b = corvanthel_bench::value_of(v, "composite/cairo");
    if (a > 0 && b > 0)
      std::printf("  %-24s %-16s %5.2fx (goal %s)\n", "composite/cairo", ours.c_str(), a / b,
                  t == 1 ? "1.0" : "2.0");
  }
  std::printf("  tree of the composite: %zu primitives\n", big_tree().size());
}

}  // namespace

int main(int argc, char** argv) {
  gegl_init(&argc, &argv);
  g_object_set(gegl_config(), "application-license", "GPL3", nullptr);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto add = [](const std::string& name, auto f) {
    return benchmark::RegisterBenchmark(name.c_str(), f)
        ->MeasureProcessCPUTime()
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  };
  const FilterParams halftone{FilterParams::ColorHalftone{8, {108, 162, 90, 45}}};
  const FilterParams flare{FilterParams::LensFlare{100, 0.5f, 0.5f, ca::LensType::Zoom}};
  const FilterParams crystal{FilterParams::Crystallize{10, 1}};
  for (int t : {1, 8}) {
    const std::string s = "/t" + std::to_string(t);
    add("halftone" + s, [=](benchmark::State& st) { ours(st, halftone, t); });
    add("halftone/gegl" + s, [=](benchmark::State& st) { gegl(st, t, "gegl:newsprint", {}); });
    add("lensflare" + s, [=](benchmark::State& st) { ours(st, flare, t); });
    add("lensflare/gegl" + s, [=](benchmark::State& st) { gegl(st, t, "gegl:lens-flare", {}); });
    add("crystallize10" + s, [=](benchmark::State& st) { ours(st, crystal, t); });
    add("crystallize10/gegl" + s, [=](benchmark::State& st) {
      gegl(st, t, "gegl:mosaic", {{"tile-size", 10.0}});
    });
    add("composite" + s, [=](benchmark::State& st) { composite_ours(st, t); });
  }
  add("composite/cairo", [](benchmark::State& st) { composite_cairo(st); });
  add("generate/tree",
      [](benchmark::State& st) { generate(st, [] { return r2::tree({}, kRect); }); });
  add("generate/flame", [](benchmark::State& st) {
    const std::vector<std::vector<std::array<float, 2>>> paths{
        {{500, 3500}, {3000, 3000}, {5500, 3600}}};
    r2::FlameOptions o;
    o.flame_type = r2::FlameType::MultipleFlamesAlongPath;
    generate(st, [&] { return r2::flame(o, paths); });
  });
  add("generate/frame",
      [](benchmark::State& st) { generate(st, [] { return r2::picture_frame({}, kRect); }); });
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("items_per_second"),
                                          print_ratios);
  prepare_inputs();
  benchmark::DoNotOptimize(big_tree());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  gegl_exit();
  return 0;
}
