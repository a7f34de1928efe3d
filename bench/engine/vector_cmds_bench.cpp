// Path commands through the session:
// - "path.fill" and "path.toSelection" of a closed 2,000-knot curve on an 8192 × 8192 RGB
//   document, beside cairo filling the same path (same fill rule, tolerance 0.01 pixel as our
//   flatness) into an A8 surface of the same size: its coverage alone, where "path.fill" paints
//   the colour into the layer's RGBA tiles and records an undo step; and beside cairo painting
//   the same colour into an ARGB32 surface, the job the command does;
// - 1,000 "path.moveAnchors" on a 10,000-knot work path: the time per command, then what the
//   history holds (its steps share every tile; each holds its own copy of the path).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <set>
#include <string>

#include "../common/output_hash.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "peer_reporter.hpp"

namespace {

using namespace corvanthel_engine;
namespace vec = corvanthel_doc::vector;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

constexpr int kSide = 8192;

json::Value object(std::string_view text) {
  auto v = json::parse(text);
  if (!v) std::abort();
  return *v;
}

// A closed wavy ring of smooth cubic knots around the centre: radius 3000 ± 700, 2,000 knots.
vec::Path flower(int knots) {
  vec::Subpath sub;
  sub.closed = true;
  const double c = kSide / 2.0;
  const auto at = [&](double a) {
    const double r = 3000 + 700 * std::sin(13 * a) + 150 * std::cos(71 * a);
    return corvanthel_geom::Point{c + r * std::cos(a), c + r * std::sin(a)};
  };
  const double step = 2 * std::numbers::pi / knots;
  for (int i = 0; i < knots; ++i) {
    const double a = i * step;
    const auto p = at(a), before = at(a - step / 3), after = at(a + step / 3);
    // Handles along the chord through the neighbouring thirds, so the curve is smooth.
    const corvanthel_geom::Point d{(after.x - before.x) / 2, (after.y - before.y) / 2};
    sub.knots.push_back(vec::Knot{p, {p.x - d.x, p.y - d.y}, {p.x + d.x, p.y + d.y}, true});
  }
  vec::Path path;
  path.subpaths.push_back(std::move(sub));
  return path;
}

const vec::Path& curve() {
  static const vec::Path p = flower(2000);
  return p;
}

Session& fill_session() {
  static Session s = [] {
    Session x;
    Document doc = Document::with_background(
        "Bench", kSide, kSide, ColorMode::Rgb, SampleType::U8,
        corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
    doc.layers.emplace_back("Paint", corvanthel_doc::LayerContent::raster(corvanthel_raster::Surface(
                                         {ColorMode::Rgb, SampleType::U8, true})));
    doc.work_path = curve();
    x.add_document(std::move(doc), std::nullopt);
    if (!x.select_layer(x.active_doc()->doc->layers[1].id)) std::abort();
    return x;
  }();
  return s;
}

// Runs a command that records one step, undoing it outside the timing.
void command(benchmark::State& state, std::string_view id, const json::Value& params) {
  Session& s = fill_session();
  for (auto _ : state) {
    auto r = s.execute(id, params);
    if (!r) {
      state.SkipWithError(to_string(r.error()).c_str());
      break;
    }
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

void path_fill(benchmark::State& state) {
  command(state, "path.fill", object(R"({"color": "#336699"})"));
}
void path_to_selection(benchmark::State& state) {
  command(state, "path.toSelection", object("{}"));
}

// Cairo filling the path into a cleared surface of `format`: coverage alone into A8, or the
// colour of our fill composited into ARGB32 pixels, the job "path.fill" does.
void peer_fill_into(benchmark::State& state, cairo_format_t format) {
  cairo_surface_t* surface = cairo_image_surface_create(format, kSide, kSide);
  for (auto _ : state) {
    state.PauseTiming();
    cairo_surface_flush(surface);
    std::memset(cairo_image_surface_get_data(surface), 0,
                std::size_t(cairo_image_surface_get_stride(surface)) * kSide);
    cairo_surface_mark_dirty(surface);
    state.ResumeTiming();
    cairo_t* cr = cairo_create(surface);
    cairo_set_tolerance(cr, 0.01);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (const vec::Subpath& sub : curve().subpaths) {
      cairo_move_to(cr, sub.knots[0].anchor.x, sub.knots[0].anchor.y);
      for (const vec::Segment& seg : sub.segments())
        cairo_curve_to(cr, seg[1].x, seg[1].y, seg[2].x, seg[2].y, seg[3].x, seg[3].y);
      cairo_close_path(cr);
    }
    if (format == CAIRO_FORMAT_A8)
      cairo_set_source_rgba(cr, 0, 0, 0, 1);
    else
      cairo_set_source_rgba(cr, 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_surface_destroy(surface);
}
void peer_fill(benchmark::State& state) { peer_fill_into(state, CAIRO_FORMAT_A8); }
void peer_fill_argb(benchmark::State& state) { peer_fill_into(state, CAIRO_FORMAT_ARGB32); }

Session& edit_session() {
  static Session s = [] {
    Session x;
    Document doc = Document::with_background(
        "Edit", 2000, 2000, ColorMode::Rgb, SampleType::U8,
        corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
    vec::Path path = flower(10000);
    doc.work_path = path.transform(corvanthel_geom::Affine::scale(0.2, 0.2));
    x.add_document(std::move(doc), std::nullopt);
    return x;
  }();
  return s;
}

// One command per iteration, each its own undo step; the anchors moved walk along the path.
void move_anchors(benchmark::State& state) {
  Session& s = edit_session();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string params = R"({"anchors": [[0, )" + std::to_string(i * 7 % 10000) +
                               R"(], [0, )" + std::to_string((i * 7 + 1) % 10000) +
                               R"(]], "move": [0.5, -0.25]})";
    state.PauseTiming();
    const json::Value p = object(params);
    state.ResumeTiming();
    auto r = s.execute("path.moveAnchors", p);
    if (!r) {
      state.SkipWithError(to_string(r.error()).c_str());
      break;
    }
    ++i;
  }
}

// What the history of the move commands holds: the distinct tiles of every step's layers against
// those of one document, and the knots of the work paths the steps keep.
void print_history() {
  const DocState& d = *edit_session().active_doc();
  std::set<const corvanthel_raster::Tile*> tiles, one;
  std::size_t knots = 0;
  const auto collect = [](const Document& doc, std::set<const corvanthel_raster::Tile*>& into) {
    for (const corvanthel_doc::Layer& layer : doc.layers)
      if (const auto* s = layer.content.as_raster())
        for (const auto& [coord, tile] : s->tiles()) into.insert(tile.get());
  };
  for (const auto& step : d.history.past()) {
    collect(*step.document, tiles);
    if (step.document->work_path)
      for (const vec::Subpath& sub : step.document->work_path->subpaths) knots += sub.knots.size();
  }
  collect(*d.doc, one);
  std::printf(
      "history after the moves: %zu steps, %zu distinct tiles (one document: %zu), %zu knots of "
      "work paths (%.1f MB)\n",
      d.history.past().size(), tiles.size(), one.size(), knots,
      double(knots * sizeof(vec::Knot)) / 1e6);
}

// The painted layer's bytes after one "path.fill", as a hash (a band of tile rows at a time), so
// that a faster fill can show the same bits.
void print_fill_hash() {
  Session& s = fill_session();
  if (!s.execute("path.fill", object(R"({"color": "#336699"})"))) std::abort();
  const auto& layer = *s.active_doc()->doc->layers[1].content.as_raster();
  std::uint64_t h = 0;
  for (int y = 0; y < kSide; y += 256)
    h = corvanthel_bench::mix(
        h ^ corvanthel_bench::output_hash(layer.to_interleaved({0, y, kSide, y + 256})));
  std::printf("path.fill output hash %016llx\n", static_cast<unsigned long long>(h));
  if (!s.undo()) std::abort();
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  using corvanthel_bench::value_of;
  std::printf("\nRatio (our time / cairo's time filling the same path into A8; goal at most 1.5x)\n");
  for (const char* name : {"path.fill", "path.toSelection"}) {
    const double ours = value_of(v, name), peer = value_of(v, "cairo/fill");
    if (ours > 0 && peer > 0)
      std::printf("  %-20s %.2fx %s\n", name, ours / peer,
                  corvanthel_bench::pair_figures(name, "cairo/fill").c_str());
  }
  // "path.fill" composites its colour into the layer's pixels and records the step: cairo doing
  // that job paints the colour into ARGB32.
  const double fill = value_of(v, "path.fill"), argb = value_of(v, "cairo/fill_argb32");
  if (fill > 0 && argb > 0)
    std::printf("  %-20s %.2fx cairo filling the colour into ARGB32 %s\n", "path.fill", fill / argb,
                corvanthel_bench::pair_figures("path.fill", "cairo/fill_argb32").c_str());
  const double per = value_of(v, "path.moveAnchors");
  if (per > 0) std::printf("path.moveAnchors on 10,000 knots: %.3f ms per command\n", per);
  print_history();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  print_fill_hash();
  corvanthel_bench::add_timed("path.fill", path_fill);
  corvanthel_bench::add_timed("path.toSelection", path_to_selection);
  corvanthel_bench::add_timed("cairo/fill", peer_fill);
  corvanthel_bench::add_timed("cairo/fill_argb32", peer_fill_argb);
  benchmark::RegisterBenchmark("path.moveAnchors", move_anchors)
      ->Iterations(1000)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
