// PDF import at 300 ppi against `mutool draw -r 300` and `pdftoppm -r 300` in the same run, on
// three files cairo writes here: a vector-heavy map (tens of thousands of filled and stroked
// paths), ten pages of text and a page of large images. Ours is the whole import of every page
// (`open_page_with`, the document included); the peers are the programs rendering every page to
// /dev/null, their start-up included. A 1024-pixel thumbnail against `mutool draw -w 1024`.
// Counters give pages per second; the ratios follow the table. After a full run, the peak
// memory of a large import comes from a fresh run of this program on that import alone: the
// rise of peak resident memory over the resident size with the file loaded, against the RGBA
// size of the page (the goal is at most 1.2 times: the page is rendered into the document band
// by band). The import is 2^26 pixels by default, a 2^30-pixel one (4 GiB of RGBA) with
// --peak-pixels=1073741824 on a machine that has the room.
// `--peak-huge-page` alone measures the peak of opening a tiny file whose page is 1,000,000
// points square (a 32768 × 32768 document, 4 GiB) against what the document holds.
// A chart page (10,000 bars, 500 labels) rebuilt as layers against its pixel road and against
// `pdftocairo -svg`, which turns it into vector objects. `--layer-hashes` prints a hash of each
// file's first page rebuilt as layers (the layer tree, paths, styles and every layer's pixels):
// a faster reconstruction must leave them unchanged.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_io/io.hpp"
#include "corvanthel_io/pdf.hpp"
#include "pdf_files.hpp"
#include "peak_reset.hpp"
#include "peer_reporter.hpp"

namespace {

using pdf_test::Bytes;

// A map of Letter size: 40,000 closed polygons with fills, 20,000 stroked polylines of eight
// segments (dashed every fourth), in colours that change with place.
const Bytes& map_pdf() {
  static const Bytes b = pdf_test::cairo_pdf(612, 792, 1, [](cairo_t* cr, int) {
    std::uint32_t state = 7;
    const auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return double(state >> 8) / double(1u << 24);
    };
    for (int i = 0; i < 40000; ++i) {
      const double x = next() * 612, y = next() * 792, r = 2 + next() * 10;
      cairo_move_to(cr, x + r, y);
      for (int k = 1; k < 6; ++k)
        cairo_line_to(cr, x + r * std::cos(k * 1.2566) * (0.6 + next() * 0.4),
                      y + r * std::sin(k * 1.2566) * (0.6 + next() * 0.4));
      cairo_close_path(cr);
      cairo_set_source_rgba(cr, x / 612, y / 792, next(), 0.8);
      cairo_fill(cr);
    }
    for (int i = 0; i < 20000; ++i) {
      double x = next() * 612, y = next() * 792;
      cairo_move_to(cr, x, y);
      for (int k = 0; k < 8; ++k) cairo_line_to(cr, x += next() * 20 - 10, y += next() * 20 - 10);
      cairo_set_line_width(cr, 0.3 + next() * 1.5);
      const double dash[] = {3, 2};
      cairo_set_dash(cr, dash, i % 4 == 0 ? 2 : 0, 0);
      cairo_set_source_rgb(cr, next() * 0.5, next() * 0.5, next() * 0.5);
      cairo_stroke(cr);
    }
  });
  return b;
}

// Ten Letter pages of running text in DejaVu Sans and Serif: 60 lines of about 90 characters.
const Bytes& text_pdf() {
  static const Bytes b = pdf_test::cairo_pdf(612, 792, 10, [](cairo_t* cr, int page) {
    const std::string words =
        "the quick brown fox jumps over the lazy dog while pack my box with five dozen liquor "
        "jugs and sphinx of black quartz judge my vow ";
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int line = 0; line < 60; ++line) {
      cairo_select_font_face(cr, line % 2 == 0 ? "DejaVu Sans" : "DejaVu Serif",
                             CAIRO_FONT_SLANT_NORMAL,
                             line % 7 == 0 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, 9.5);
      cairo_move_to(cr, 50, 50 + line * 11.8);
      const std::size_t from = std::size_t(line * 7 + page * 3) % 40;
      cairo_show_text(cr, words.substr(from, 90).c_str());
    }
  });
  return b;
}

// One Letter page of four 1600 × 1200 RGB images (with an alpha image among them), scaled into
// quarters of the page.
const Bytes& image_pdf() {
  static const Bytes b = pdf_test::cairo_pdf(612, 792, 1, [](cairo_t* cr, int) {
    for (int q = 0; q < 4; ++q) {
      const int w = 1600, h = 1200;
      cairo_surface_t* img =
          cairo_image_surface_create(q == 3 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
      auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(img));
      const int stride = cairo_image_surface_get_stride(img) / 4;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::uint32_t r = (x * 255 / w) ^ (q * 60), g = (y * 255 / h), bl = ((x + y) / 7) & 255;
          const std::uint32_t a = q == 3 ? 255 - ((x / 40 + y / 40) % 2) * 128 : 255;
          data[y * stride + x] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (bl * a / 255);
        }
      cairo_surface_mark_dirty(img);
      cairo_save(cr);
      cairo_translate(cr, (q % 2) * 306, (q / 2) * 396);
      cairo_scale(cr, 306.0 / w, 396.0 / h);
      cairo_set_source_surface(cr, img, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(img);
    }
  });
  return b;
}

// A chart of Letter size: 10,000 bars in ten series of 1,000 (one colour each) and 500 labels.
const Bytes& chart_pdf() {
  static const Bytes b = pdf_test::cairo_pdf(612, 792, 1, [](cairo_t* cr, int) {
    for (int i = 0; i < 10000; ++i) {
      const int series = i / 1000, k = i % 1000;
      cairo_set_source_rgb(cr, series * 0.1, 0.5, 1 - series * 0.1);
      const double h = 10 + (k * 37 % 60);
      cairo_rectangle(cr, 40 + (k % 100) * 5.3, 60 + series * 70 + (k / 100) * 0.5 - h / 10, 4,
                      h / 10);
      cairo_fill(cr);
    }
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 6);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int i = 0; i < 500; ++i) {
      cairo_move_to(cr, 40 + (i % 20) * 27, 40 + (i / 20) * 29);
      cairo_show_text(cr, ("label " + std::to_string(i)).c_str());
    }
  });
  return b;
}

const Bytes& file_of(int which) {
  return which == 0 ? map_pdf() : which == 1 ? text_pdf() : which == 2 ? image_pdf() : chart_pdf();
}
int pages_of(int which) { return which == 1 ? 10 : 1; }

// The file on disk for the peers, written once per run.
std::string path_of(int which) {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("corvanthel_pdf_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  const auto p = dir / (std::to_string(which) + ".pdf");
  if (!std::filesystem::exists(p)) {
    const Bytes& b = file_of(which);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  return p.string();
}

void pages_rate(benchmark::State& state, int pages) {
  state.counters["pages/s"] =
      benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Import(benchmark::State& state, int which) {
  const Bytes& bytes = file_of(which);
  for (auto _ : state)
    for (int p = 0; p < pages_of(which); ++p) {
      corvanthel_io::pdf::PdfOpenOptions options;
      options.page = std::uint64_t(p);
      auto result = corvanthel_io::pdf::open_page_with("bench.pdf", bytes, options);
      if (!result) state.SkipWithError("import failed");
      benchmark::DoNotOptimize(result);
    }
  pages_rate(state, pages_of(which));
}

// The page rebuilt as layers at 300 ppi (shapes, text and their pixels), against its pixel road
// and against poppler turning it into vector objects.
void BM_Layers(benchmark::State& state, int which) {
  const Bytes& bytes = file_of(which);
  for (auto _ : state) {
    corvanthel_io::pdf::PdfOpenOptions options;
    options.as_pixels = false;
    auto result = corvanthel_io::pdf::open_page_with("bench.pdf", bytes, options);
    if (!result) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(result);
  }
  pages_rate(state, 1);
}

void run_peer(benchmark::State& state, const std::string& command, int pages) {
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
  pages_rate(state, pages);
}

void BM_Mutool(benchmark::State& state, int which) {
  run_peer(state, "mutool draw -q -r 300 -F ppm -o /dev/null '" + path_of(which) + "' 2>/dev/null",
           pages_of(which));
}

void BM_Pdftoppm(benchmark::State& state, int which) {
  run_peer(state, "pdftoppm -r 300 '" + path_of(which) + "' > /dev/null 2>&1", pages_of(which));
}

void BM_Thumbnail(benchmark::State& state) {
  const Bytes& bytes = map_pdf();
  for (auto _ : state) {
    auto pages = corvanthel_io::pdf::Pages::open(bytes);
    if (!pages) state.SkipWithError("open failed");
    auto t = pages->thumbnail(0, 1024);
    benchmark::DoNotOptimize(t);
  }
  pages_rate(state, 1);
}

void BM_Thumbnail_Mutool(benchmark::State& state) {
  run_peer(state, "mutool draw -q -w 1024 -F ppm -o /dev/null '" + path_of(0) + "' 1 2>/dev/null",
           1);
}

#define PDF_BENCH(fn, name, which) \
  BENCHMARK_CAPTURE(fn, name, which)->Unit(benchmark::kMillisecond)->UseRealTime()
PDF_BENCH(BM_Import, map, 0);
PDF_BENCH(BM_Mutool, map, 0);
PDF_BENCH(BM_Pdftoppm, map, 0);
PDF_BENCH(BM_Import, text, 1);
PDF_BENCH(BM_Mutool, text, 1);
PDF_BENCH(BM_Pdftoppm, text, 1);
PDF_BENCH(BM_Import, images, 2);
PDF_BENCH(BM_Mutool, images, 2);
PDF_BENCH(BM_Pdftoppm, images, 2);
PDF_BENCH(BM_Import, chart, 3);
PDF_BENCH(BM_Layers, chart, 3);
void BM_Pdftocairo_Svg(benchmark::State& state, int which) {
  run_peer(state, "pdftocairo -svg '" + path_of(which) + "' /dev/null > /dev/null 2>&1", 1);
}
PDF_BENCH(BM_Pdftocairo_Svg, chart, 3);
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Thumbnail_Mutool)->Unit(benchmark::kMillisecond)->UseRealTime();

void print_ratios(const corvanthel_bench::PeerReporter::Values& rates) {
  for (const std::string file : {"map", "text", "images"}) {
    const double ours = corvanthel_bench::value_of(rates, "BM_Import/" + file);
    for (const std::string peer : {"BM_Mutool/", "BM_Pdftoppm/"}) {
      const double theirs = corvanthel_bench::value_of(rates, peer + file);
      if (ours > 0 && theirs > 0)
        std::printf("%s at 300 ppi: %.2f pages/s, %s %.2f pages/s, ratio %.2f\n", file.c_str(),
                    ours, peer.c_str(), theirs, ours / theirs);
    }
  }
  const double layers = corvanthel_bench::value_of(rates, "BM_Layers/chart");
  const double pixels = corvanthel_bench::value_of(rates, "BM_Import/chart");
  const double svg = corvanthel_bench::value_of(rates, "BM_Pdftocairo_Svg/chart");
  if (layers > 0 && pixels > 0 && svg > 0)
    std::printf(
        "chart as layers: %.2f pages/s, pixel road %.2f (ratio %.2f), pdftocairo -svg "
        "%.2f (ratio %.2f, goal at least 1)\n",
        layers, pixels, layers / pixels, svg, layers / svg);
  const double ours = corvanthel_bench::value_of(rates, "BM_Thumbnail");
  const double theirs = corvanthel_bench::value_of(rates, "BM_Thumbnail_Mutool");
  if (ours > 0 && theirs > 0)
    std::printf("thumbnail 1024: %.1f /s, mutool draw -w 1024 %.1f /s, ratio %.2f\n", ours, theirs,
                ours / theirs);
}

std::uint64_t status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stoull(line.substr(std::strlen(field))) * 1024;
  return 0;
}

// A square page of a gradient, of the side that makes `pixels` pixels at 300 ppi: prints the
// peak's rise over the RGBA size.
int measure_peak(std::uint64_t pixels) {
  const double side = std::floor(std::sqrt(double(pixels)));
  const double points = side * 72.0 / 300.0;
  const Bytes bytes = pdf_test::cairo_pdf(points, points, 1, [&](cairo_t* cr, int) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, points, points);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 0, 0);
    cairo_pattern_add_color_stop_rgb(g, 1, 0, 0, 1);
    cairo_set_source(cr, g);
    cairo_rectangle(cr, 4, 4, points - 8, points - 8);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  });
  corvanthel_io::pdf::PdfOpenOptions options;
  options.resolution = 300.0f;
  corvanthel_bench::reset_peak();
  const std::uint64_t base = status_bytes("VmRSS:");
  auto result = corvanthel_io::pdf::open_page_with("peak.pdf", bytes, options);
  const std::uint64_t peak = status_bytes("VmHWM:");
  if (!result) return 1;
  const auto& doc = result->document;
  const double rgba = double(doc.size.width) * double(doc.size.height) * 4;
  std::printf("%u x %u: %.2f times its RGBA size\n", unsigned(doc.size.width), unsigned(doc.size.height),
              double(peak - base) / rgba);
  return 0;
}

// A file of a few hundred bytes whose one page is 1,000,000 points square and filled, opened
// through the import front door as a file is opened (300 ppi asked, 32768 × 32768 pixels given,
// 4 GiB of RGBA that the document holds): prints the file's size, the document's size and the
// peak's rise over the bytes of the document's tiles (the goal is at most 1.2 times).
int measure_huge_page_peak() {
  const Bytes bytes = pdf_test::pages_pdf(
      {{"/MediaBox [0 0 1000000 1000000]", "0.2 0.4 0.8 rg 0 0 1000000 1000000 re f"}});
  corvanthel_bench::reset_peak();
  const std::uint64_t base = status_bytes("VmRSS:");
  auto result = corvanthel_io::import_with("huge.pdf", bytes, {});
  const std::uint64_t peak = status_bytes("VmHWM:");
  if (!result) return 1;
  const auto& doc = result->document;
  std::uint64_t held = 0;
  for (const auto& layer : doc.layers)
    if (const auto* surface = layer.content.as_raster())
      for (const auto& [coord, tile] : surface->tiles()) held += tile->data.size();
  std::printf(
      "a %zu-byte file opened as %u x %u: peak rise %.2f GB, %.2f times the %.2f GB its document "
      "holds\n",
      bytes.size(), unsigned(doc.size.width), unsigned(doc.size.height), double(peak - base) / 1e9,
      held > 0 ? double(peak - base) / double(held) : 0.0, double(held) / 1e9);
  return 0;
}

// FNV-1a over what a rebuilt page holds, field by field.
struct LayerHash {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  }
  template <class T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
  void text(std::string_view s) {
    value(s.size());
    bytes(s.data(), s.size());
  }
  void surface(const corvanthel_raster::Surface& s) {
    value(s.format().bytes_per_pixel());
    bytes(s.default_bytes().data(), s.default_bytes().size());
    for (const auto& [coord, tile] : s.tiles()) {
      value(coord.tx);
      value(coord.ty);
      bytes(tile->data.data(), tile->data.size());
    }
  }
  void path(const corvanthel_vector::Path& p) {
    value(p.fill_rule);
    value(p.inverted);
    for (const auto& sp : p.subpaths) {
      value(sp.op);
      value(sp.closed);
      for (const auto& k : sp.knots)
        for (const double v :
             {k.anchor.x, k.anchor.y, k.in_ctrl.x, k.in_ctrl.y, k.out_ctrl.x, k.out_ctrl.y})
          value(v);
    }
  }
  void fill(const corvanthel_vector::Fill& f) {
    value(f.kind.index());
    if (const auto* solid = std::get_if<corvanthel_vector::Fill::Solid>(&f.kind))
      value(solid->color.to_rgba8());
  }
  void layer(const corvanthel_doc::Layer& l) {
    text(l.name);
    value(l.visible);
    value(l.blend);
    value(l.opacity);
    value(l.fill_opacity);
    value(l.mask.has_value());
    value(l.vector_mask.has_value());
    if (l.vector_mask) path(l.vector_mask->path);
    const auto& kind = l.content.kind;
    value(kind.index());
    if (const auto* s = std::get_if<corvanthel_raster::Surface>(&kind)) surface(*s);
    if (const auto* g = l.content.as_group())
      for (const auto& child : g->children) layer(child);
    if (const auto* t = std::get_if<corvanthel_doc::text::TextLayer>(&kind)) {
      text(t->text);
      for (const double v : t->transform.m) value(v);
      for (const auto& run : t->runs) {
        value(run.len);
        text(run.style.font_family);
        text(run.style.postscript_name.value_or(""));
        value(run.style.weight);
        value(run.style.italic);
        value(run.style.size_pt);
        value(run.style.leading_pt.value_or(-1.0f));
        value(run.style.color.to_rgba8());
        value(run.style.horizontal_scale);
      }
      value(t->cache.has_value());
      if (t->cache) surface(*t->cache);
    }
    if (const auto* s = std::get_if<corvanthel_vector::ShapeLayer>(&kind)) {
      path(s->path);
      value(s->fill.has_value());
      if (s->fill) fill(*s->fill);
      value(s->stroke.has_value());
      if (s->stroke) {
        value(s->stroke->width);
        fill(s->stroke->paint);
        value(s->stroke->cap);
        value(s->stroke->join);
        value(s->stroke->miter_limit);
        for (const float d : s->stroke->dashes) value(d);
        value(s->stroke->dash_offset);
      }
      value(s->cache.has_value());
      if (s->cache) surface(*s->cache);
    }
  }
};

// Each file's first page rebuilt as layers: its layer count, notices and hash.
int print_layer_hashes() {
  for (int which = 0; which < 4; ++which) {
    corvanthel_io::pdf::PdfOpenOptions options;
    options.as_pixels = false;
    auto result = corvanthel_io::pdf::open_page_with("bench.pdf", file_of(which), options);
    if (!result) return 1;
    LayerHash hash;
    std::size_t count = 0;
    for (const auto& layer : result->document.layers) {
      hash.layer(layer);
      ++count;
    }
    for (const auto& notice : result->notices) hash.text(notice);
    static const char* const kNames[] = {"map", "text", "images", "chart"};
    std::printf("%s as layers: %zu layers, %zu notices, hash %016llx\n", kNames[which], count,
                result->notices.size(), static_cast<unsigned long long>(hash.h));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t peak_pixels = std::uint64_t{1} << 26;
  bool filtered = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--layer-hashes") return print_layer_hashes();
    if (a == "--peak-huge-page") return measure_huge_page_peak();
    if (a.starts_with("--peak=")) return measure_peak(std::stoull(std::string(a.substr(7))));
    if (a.starts_with("--peak-pixels=")) peak_pixels = std::stoull(std::string(a.substr(14)));
    filtered |= a.starts_with("--benchmark_filter");
  }
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i)
    if (!std::string_view(argv[i]).starts_with("--peak-pixels=")) rest.push_back(argv[i]);
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::counter("pages/s"), print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (!filtered) {
    const std::string command = std::string("'") +
                                std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' --peak=" + std::to_string(peak_pixels);
    std::printf("peak memory of a PDF import of %llu pixels: ",
                static_cast<unsigned long long>(peak_pixels));
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) std::printf("failed\n");
  }
  std::filesystem::remove_all(std::filesystem::path(path_of(0)).parent_path());
  return 0;
}
