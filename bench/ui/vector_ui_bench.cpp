// The path overlays' sampling: `vector_ui::path_lines` of a closed 10,000-anchor curve mapped to
// the screen (the canvas's zoom and offset), beside cairo building the same path and flattening
// it with `cairo_copy_path_flat` at a quarter-pixel tolerance (the overlay's 17 points per
// segment stay within that on curves of this size).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "corvanthel_ui/vector_ui.hpp"
#include "peer_reporter.hpp"

namespace {

namespace vec = corvanthel_doc::vector;
using corvanthel_geom::Point;

constexpr int kAnchors = 10000;

// A wavy ring of smooth knots, 2000 pixels across.
const vec::Subpath& ring() {
  // Built once, on the first call. Both benchmarks call ring() before their loops, so building the
  // knots stays out of the timings.
  static const vec::Subpath s = [] {
    vec::Subpath out;
    out.closed = true;
    for (int i = 0; i < kAnchors; ++i) {
      const double a = 2.0 * std::numbers::pi * i / kAnchors;
      const double r = 1000.0 + 40.0 * std::sin(a * 97.0);
      const Point p{1000.0 + r * std::cos(a), 1000.0 + r * std::sin(a)};
      // A third of the arc between neighbouring anchors, the usual handle length for a cubic that
      // follows an arc: at r = 1000 it is 2π * 1000 / 10000 / 3, about 0.21.
      const double step = 2.0 * std::numbers::pi * r / kAnchors / 3.0;
      const Point t{-std::sin(a) * step, std::cos(a) * step};
      // The two handles mirror each other about the anchor, which keeps the joint smooth.
      out.knots.push_back({p, {p.x - t.x, p.y - t.y}, {p.x + t.x, p.y + t.y}, true});
    }
    return out;
  }();
  return s;
}

constexpr double kZoom = 0.5, kOffset = 20.0;

void ours(benchmark::State& state) {
  const std::vector<vec::Subpath> subpaths{ring()};
  const corvanthel_ui::vector_ui::Mapping map{kZoom, kZoom, kOffset, kOffset};
  for (auto _ : state) {
    auto lines = corvanthel_ui::vector_ui::path_lines(subpaths, map);
    benchmark::DoNotOptimize(lines);
  }
}

void cairo_flat(benchmark::State& state) {
  // One pixel is enough: nothing is painted, the surface only gives the context something to
  // belong to.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  cairo_set_tolerance(cr, 0.25);
  // Cairo applies the later call to points first, so x lands at 0.5x + 20; scaling before
  // translating would give 0.5x + 10.
  cairo_translate(cr, kOffset, kOffset);
  cairo_scale(cr, kZoom, kZoom);
  const vec::Subpath& s = ring();
  for (auto _ : state) {
    // Copying a path leaves it in the context, so without this each iteration would add to the
    // last one's curves.
    cairo_new_path(cr);
    cairo_move_to(cr, s.knots[0].anchor.x, s.knots[0].anchor.y);
    for (std::size_t i = 0; i < s.knots.size(); ++i) {
      const vec::Knot& a = s.knots[i];
      // The modulo joins the last knot to the first: i = 9999 takes knot 0, giving 10,000 curves
      // for 10,000 knots.
      const vec::Knot& b = s.knots[(i + 1) % s.knots.size()];
      cairo_curve_to(cr, a.out_ctrl.x, a.out_ctrl.y, b.in_ctrl.x, b.in_ctrl.y, b.anchor.x,
                     b.anchor.y);
    }
    cairo_close_path(cr);
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    benchmark::DoNotOptimize(flat->num_data);
    // The copy belongs to the caller, so freeing it is part of the timed work.
    cairo_path_destroy(flat);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void print_ratio(const corvanthel_bench::PeerReporter::Values& v) {
  const auto get = [&v](const char* name) {
    const auto it = v.find(name);
    // A benchmark that was filtered out reads as 0, which skips the ratio below and its division.
    return it == v.end() ? 0.0 : it->second;
  };
  const double a = get("path_lines"), b = get("cairo/copy_path_flat");
  if (a > 0 && b > 0)
    std::printf("\nRatio (cairo's time / ours, 10,000 anchors; goal at least 2x): %.2fx\n", b / a);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // These names must match the ones print_ratio looks up.
  corvanthel_bench::add_timed("path_lines", ours);
  corvanthel_bench::add_timed("cairo/copy_path_flat", cairo_flat);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratio);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
