// Style presets: the thumbnails of the 21 built-in styles at 64 px against the compositor's
// tiled render of the same 64 × 64 documents built beforehand (what the swatch and the effects'
// set-up add; the styles' process-wide cache emptied before each round for both), and
// "style.presets.apply" of "Glass" to 200 selected layers of a 4000 × 3000 document against
// "layer.layerStyle.pasteLayerStyle" of the same style onto the same layers (one layer a paste, as
// the command takes). The 34 built-in shapes' thumbnails at 64 px against cairo filling the same
// fitted paths into A8 images (a combined subpath painted over, a subtracted one cleared out).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <vector>

#include "../common/peer_reporter.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_engine/presets/shapes.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "presets/kinds.hpp"
#include "session_bench.hpp"

namespace {

using namespace corvanthel_bench::engine;
using corvanthel_engine::presets::styles::StylePreset;

std::vector<StylePreset> library_styles() {
  std::vector<StylePreset> out;
  for (const auto& g : presets::styles::builtin())
    for (const StylePreset& p : g.items) out.push_back(p);
  return out;
}

void thumbnails(benchmark::State& state) {
  Session s;
  const auto styles = library_styles();
  for (auto _ : state) {
    state.PauseTiming();
    (void)corvanthel_compose::effects::purge_effect_cache();
    state.ResumeTiming();
    for (const StylePreset& p : styles)
      benchmark::DoNotOptimize(presets::styles::thumbnail(s, p, 64));
  }
}

// The documents the thumbnails render, built afresh before each round (a layer's content bounds
// are found once and kept with it, so documents rendered again would skip what a thumbnail pays).
void render_alone(benchmark::State& state) {
  Session s;
  const auto styles = library_styles();
  const auto whole = corvanthel_geom::Rect::from_size(0, 0, 64, 64);
  for (auto _ : state) {
    state.PauseTiming();
    (void)corvanthel_compose::effects::purge_effect_cache();
    std::vector<corvanthel_doc::Document> docs;
    for (const StylePreset& p : styles)
      docs.push_back(presets::styles::thumbnail_document(s, p, 64));
    state.ResumeTiming();
    for (const auto& doc : docs)
      benchmark::DoNotOptimize(corvanthel_compose::render_tiled(doc, whole, 256).to_rgba8());
    state.PauseTiming();
    docs.clear();
    state.ResumeTiming();
  }
}

std::vector<corvanthel_vector::Path> library_shapes() {
  std::vector<corvanthel_vector::Path> out;
  for (const auto& g : presets::shapes::builtin())
    for (const auto& p : g.items) out.push_back(p.path);
  return out;
}

void shape_thumbnails(benchmark::State& state) {
  const auto paths = library_shapes();
  for (auto _ : state)
    for (const auto& p : paths) benchmark::DoNotOptimize(presets::shapes::thumbnail(p, 64));
}

// The peer gets the paths fitted beforehand; it pays for building its path and filling it.
void cairo_shapes(benchmark::State& state) {
  constexpr int kEdge = 64;
  const double m = 0.08 * kEdge;
  std::vector<corvanthel_vector::Path> fitted;
  for (const auto& p : library_shapes())
    fitted.push_back(presets::shapes::fit(p, {m, m, kEdge - 2 * m, kEdge - 2 * m}, true));
  for (auto _ : state)
    for (const auto& path : fitted) {
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kEdge, kEdge);
      cairo_t* cr = cairo_create(surface);
      cairo_set_tolerance(cr, 0.01);
      for (const auto& sp : path.subpaths) {
        const auto& k = sp.knots;
        cairo_new_path(cr);
        cairo_move_to(cr, k[0].anchor.x, k[0].anchor.y);
        for (std::size_t i = 1; i <= k.size(); ++i) {
          const auto& a = k[i - 1];
          const auto& b = k[i % k.size()];
          cairo_curve_to(cr, a.out_ctrl.x, a.out_ctrl.y, b.in_ctrl.x, b.in_ctrl.y, b.anchor.x,
                         b.anchor.y);
        }
        cairo_close_path(cr);
        cairo_set_operator(cr, sp.op == corvanthel_vector::PathOp::Subtract
                                   ? CAIRO_OPERATOR_DEST_OUT
                                   : CAIRO_OPERATOR_OVER);
        cairo_fill(cr);
      }
      cairo_surface_flush(surface);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
}

// A 4000 × 3000 document of 200 small layers, all selected, "Layer 1" carrying "Glass".
Session many_layers() {
  Session s;
  corvanthel_doc::Document doc = corvanthel_doc::Document::with_background(
      "Many", 4000, 3000, ColorMode::Rgb, SampleType::U8,
      corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  for (int i = 0; i < 200; ++i) {
    Surface surface(kRgba8);
    const std::vector<float> px(64 * 64 * 4, 0.5f);
    surface.write_region(corvanthel_geom::Rect::from_size((i % 20) * 190, (i / 20) * 290, 64, 64),
                         px);
    doc.layers.push_back(
        corvanthel_doc::Layer("L" + std::to_string(i), LayerContent{std::move(surface)}));
  }
  s.add_document(std::move(doc), std::nullopt);
  std::vector<corvanthel_doc::LayerId> ids;
  for (std::size_t i = 1; i < s.active_doc()->doc->layers.size(); ++i)
    ids.push_back(s.active_doc()->doc->layers[i].id);
  const json::Value first(ids.front().value);
  must(s.execute("style.presets.apply", json::Object{{"preset", "Glass"}, {"layer", first}}));
  must(s.execute("layer.layerStyle.copyLayerStyle", json::Object{{"layer", first}}));
  s.active_doc()->restore_target({ids.front(), ids});
  return s;
}

void apply_style(benchmark::State& state) {
  Session s = many_layers();
  const json::Value params = object(R"({"preset": "Glass"})");
  for (auto _ : state) {
    fail_if(state, s.dispatch("style.presets.apply", params, false));
    state.PauseTiming();
    if (!s.undo()) state.SkipWithError("undo failed");
    state.ResumeTiming();
  }
}

// Pasting takes one layer a command: the same 200 layers, one paste each.
void paste_style(benchmark::State& state) {
  Session s = many_layers();
  std::vector<json::Value> params;
  for (const auto id : s.active_doc()->selected_layers())
    params.push_back(json::Object{{"layer", id.value}});
  for (auto _ : state) {
    for (const json::Value& p : params)
      if (!s.dispatch("layer.layerStyle.pasteLayerStyle", p, false)) {
        state.SkipWithError("paste failed");
        return;
      }
    state.PauseTiming();
    for (std::size_t i = 0; i < params.size(); ++i) (void)s.undo();
    state.ResumeTiming();
  }
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf("\nRatios\n");
  corvanthel_bench::print_ratio(v, "thumbnails", "render_tiled", "21 thumbnails / render_tiled",
                                "at most 1.2x");
  corvanthel_bench::print_ratio(v, "style.presets.apply", "pasteLayerStyle",
                                "apply Glass to 200 layers / paste", "at most 1.2x");
  corvanthel_bench::print_ratio(v, "shape thumbnails", "cairo shapes",
                                "34 shape thumbnails / cairo", "at most 1x");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto add = [](const char* name, auto f) {
    return benchmark::RegisterBenchmark(name, f)->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  add("thumbnails", thumbnails);
  add("render_tiled", render_alone);
  add("shape thumbnails", shape_thumbnails);
  add("cairo shapes", cairo_shapes);
  add("style.presets.apply", apply_style)->Iterations(20);
  add("pasteLayerStyle", paste_style)->Iterations(20);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
