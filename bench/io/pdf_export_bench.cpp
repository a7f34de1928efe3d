// Layered PDF export of a 4000 x 3000 document of 200 shape layers (filled, every fourth also
// stroked) and 50 text layers against the same content drawn straight into a cairo PDF surface
// here: the same rectangles, fills, strokes and texts, the texts in the same font family through
// cairo's own font selection. Both write the whole file to memory. The document holds the pixels
// of its shapes and texts and the texts' type data, as the program keeps them, so that the merged
// image and the layer data are those of a document being edited. Ours and the peer run in
// alternating blocks; the goal is at most 1.3 times the peer. The editing data appended to that
// export runs beside the PSD export of the same document; the goal is at most 1.2 times it.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "alternating.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/pdf.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_text/render.hpp"
#include "corvanthel_vector/compiled_shape.hpp"
#include "corvanthel_vector/path.hpp"
#include "corvanthel_vector/shape.hpp"
#include "pdf/attach.hpp"

namespace {

using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;

constexpr std::uint32_t kWidth = 4000, kHeight = 3000;
constexpr int kShapes = 200, kTexts = 50;
constexpr double kTextPt = 28;

struct Box {
  double x0, y0, x1, y1;
  float r, g, b;
  bool stroked;
};

// The scene both sides draw: boxes spread over the page in colours that change with place.
std::vector<Box> boxes() {
  std::vector<Box> out;
  for (int i = 0; i < kShapes; ++i) {
    const double x = (i % 20) * 195.0 + 20, y = (i / 20) * 290.0 + 20;
    out.push_back({x, y, x + 150 + (i % 7) * 5, y + 120 + (i % 5) * 20, float(i % 20) / 20,
                   float(i / 20) / 10, 0.5f, i % 4 == 0});
  }
  return out;
}

std::string label(int i) { return "Label number " + std::to_string(i) + " of the chart"; }
double label_x(int i) { return 40 + (i % 5) * 780.0; }
double label_y(int i) { return 150 + (i / 5) * 290.0; }

corvanthel_color::Color rgb(float r, float g, float b) {
  return {corvanthel_color::ColorMode::Rgb, {r, g, b, 0}, 1};
}

Document scene_document() {
  Document d("export", kWidth, kHeight, corvanthel_color::ColorMode::Rgb,
             corvanthel_color::SampleType::U8);
  d.resolution_dpi = 72;
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};
  const auto canvas = corvanthel_geom::Rect::from_size(0, 0, kWidth, kHeight);
  for (const Box& b : boxes()) {
    corvanthel_vector::Subpath s;
    s.closed = true;
    for (auto [x, y] : {std::pair{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}})
      s.knots.push_back(corvanthel_vector::Knot::corner({x, y}));
    corvanthel_vector::ShapeLayer shape;
    shape.path.subpaths.push_back(s);
    shape.fill = corvanthel_vector::Fill{corvanthel_vector::Fill::Solid{rgb(b.r, b.g, b.b)}};
    if (b.stroked) {
      corvanthel_vector::ShapeStroke stroke;
      stroke.width = 6;
      stroke.paint = corvanthel_vector::Fill{corvanthel_vector::Fill::Solid{rgb(0, 0, 0)}};
      shape.stroke = stroke;
    }
    shape.cache = corvanthel_vector::render_shape(shape, format, canvas);
    d.layers.push_back(Layer("Shape", LayerContent(std::move(shape))));
  }
  for (int i = 0; i < kTexts; ++i) {
    corvanthel_doc::text::TextLayer t;
    t.text = label(i);
    corvanthel_doc::text::CharStyle style;
    style.font_family = "Inter";
    style.size_pt = kTextPt;
    style.color = rgb(0.1f, 0.1f, 0.1f);
    t.runs.push_back({t.text.size(), style});
    t.sync_summary();
    t.transform = corvanthel_geom::Affine::translate(label_x(i), label_y(i));
    t.shape = corvanthel_doc::text::TextShape{corvanthel_doc::text::TextShape::Point{}};
    {
      auto [lock, engine] = corvanthel_text::shared();
      const auto laid = engine.layouter.layout(engine.fonts, t, d.resolution_dpi);
      const auto& m = t.transform.m;
      t.cache = corvanthel_text::render::rasterize_warped(
                    laid, {m[0], m[1], m[2], m[3], m[4], m[5]}, format,
                    static_cast<std::uint8_t>(t.antialias), nullptr)
                    .surface;
      t.psd_raw = corvanthel_base::share_bytes(engine.tysh(t, laid.bounds(), d.resolution_dpi));
    }
    d.layers.push_back(Layer(label(i), LayerContent(std::move(t))));
  }
  return d;
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// The same page drawn straight with cairo: a group per layer as the export isolates them is not
// asked of the peer, only the drawing itself.
std::size_t draw_straight(const std::vector<Box>& scene) {
  std::vector<std::uint8_t> bytes;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &bytes, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  for (const Box& b : scene) {
    cairo_rectangle(cr, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    cairo_set_source_rgb(cr, b.r, b.g, b.b);
    if (b.stroked) {
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_width(cr, 6);
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
  }
  cairo_select_font_face(cr, "Inter", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kTextPt);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  for (int i = 0; i < kTexts; ++i) {
    cairo_move_to(cr, label_x(i), label_y(i));
    cairo_show_text(cr, label(i).c_str());
  }
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return bytes.size();
}

void BM_ExportAgainstCairo(benchmark::State& state) {
  const Document doc = scene_document();
  const std::vector<Box> scene = boxes();
  if (const auto first = corvanthel_io::pdf::export_layered(doc, false); !first)
    return state.SkipWithError(corvanthel_io::to_string(first.error()).c_str());
  std::size_t ours_bytes = 0, peer_bytes = 0;
  const auto run = corvanthel_bench::alternate(
      state,
      [&] {
        auto r = corvanthel_io::pdf::export_layered(doc, false);
        benchmark::DoNotOptimize(r);
        ours_bytes = r ? r->bytes.size() : 0;
      },
      [&] {
        peer_bytes = draw_straight(scene);
        benchmark::ClobberMemory();
      });
  state.counters["ours_bytes"] = double(ours_bytes);
  state.counters["peer_bytes"] = double(peer_bytes);
  std::printf(
      "layered export 4000 x 3000, 200 shapes, 50 texts: %.2f ms, cairo straight %.2f ms, "
      "ratio %.2f (goal at most 1.3); %zu bytes against %zu\n",
      run.ours_ms, run.peer_ms, run.ratio, ours_bytes, peer_bytes);
}
BENCHMARK(BM_ExportAgainstCairo)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AttachAgainstPsdExport(benchmark::State& state) {
  const Document doc = scene_document();
  const auto plain = corvanthel_io::pdf::export_layered(doc, false);
  if (!plain) return state.SkipWithError(corvanthel_io::to_string(plain.error()).c_str());
  if (const auto psd = corvanthel_io::export_(doc, "export.psd", {}); !psd)
    return state.SkipWithError(corvanthel_io::to_string(psd.error()).c_str());
  std::size_t ours_bytes = 0, peer_bytes = 0;
  const auto run = corvanthel_bench::alternate(
      state,
      [&] {
        std::vector<std::string> notices;
        auto r = corvanthel_io::pdf::duruzuvaz::attach(plain->bytes, doc, notices);
        benchmark::DoNotOptimize(r);
        ours_bytes = r ? r->size() - plain->bytes.size() : 0;
      },
      [&] {
        auto r = corvanthel_io::export_(doc, "export.psd", {});
        benchmark::DoNotOptimize(r);
        peer_bytes = r ? r->bytes.size() : 0;
      });
  state.counters["ours_bytes"] = double(ours_bytes);
  state.counters["peer_bytes"] = double(peer_bytes);
  std::printf(
      "editing data of that document: %.2f ms, PSD export %.2f ms, ratio %.2f (goal at most "
      "1.2); %zu bytes appended against %zu\n",
      run.ours_ms, run.peer_ms, run.ratio, ours_bytes, peer_bytes);
}
BENCHMARK(BM_AttachAgainstPsdExport)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
