// The text engine against its peers, in one run:
// - layout of 100,000 characters (Latin with 10 % CJK) in a 1,000-pixel box against HarfBuzz
//   shaping alone of the same runs (goal: at most 3×);
// - layout of 1,000 short layers, new strings every round, against HarfBuzz shaping the same
//   strings (goal: at most 2×), with a font database of the machine's fonts without and with the
//   CJK collections, whose families join every run's fallback list; shaping is about half of our
//   layout, which also finds each character's font, breaks lines and measures and places every
//   glyph, so it is measured against Pango doing that whole job as well (goal: at most 1×);
//   a hash of the first round's layouts is printed;
// - every glyph of Inter at 48 px, its outline loaded once before timing, through our pen and
//   coverage rasteriser against FreeType's FT_Outline_Render, on one thread and four (goal: at
//   most 0.8×);
// - misspellings over 1 MB of English against Hunspell with the en_US dictionary (goal: at least
//   as fast).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>
#include <pango/pangoft2.h>
#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string_view>

#include "corvanthel_text/cjk.hpp"
#include "corvanthel_text/fonts.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_text/raster.hpp"
#include "corvanthel_text/spell.hpp"
#include "peer_reporter.hpp"
#include "usage_counters.hpp"

namespace {

namespace T = corvanthel_doc::text;
using namespace corvanthel_text;

const char* kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
const char* kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> scowl_words() {
  std::vector<std::string> out;
  std::ifstream in("/usr/share/dict/scowl/english-words.20");
  for (std::string w; std::getline(in, w);)
    if (!w.empty() && w.find('\'') == std::string::npos) out.push_back(w);
  return out;
}

// 100,000 characters in paragraphs of about 1,000: words with 10 % CJK ideographs.
std::string layout_text() {
  const std::vector<std::string> words = scowl_words();
  std::mt19937 rng(11);
  std::string text;
  std::size_t chars = 0, in_para = 0;
  while (chars < 100000) {
    if (rng() % 10 == 0) {
      for (int k = 0; k < 4; ++k) {
        std::string ideograph;
        const char32_t c = 0x4E00 + rng() % 2000;
        ideograph += static_cast<char>(0xE0 | (c >> 12));
        ideograph += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        ideograph += static_cast<char>(0x80 | (c & 0x3F));
        text += ideograph;
      }
      chars += 4;
      in_para += 4;
    } else {
      const std::string& w = words[rng() % words.size()];
      text += w;
      chars += w.size();
      in_para += w.size();
    }
    if (in_para > 1000) {
      text += '\n';
      in_para = 0;
    } else {
      text += ' ';
    }
    ++chars;
  }
  return text;
}

void layout_bench(benchmark::State& state) {
  static fonts::FontDb db;
  static bool once = [] {
    (void)db.register_font_data(read_file(kNoto));
    return true;
  }();
  (void)once;
  T::TextLayer layer;
  layer.text = layout_text();
  T::CharStyle s;
  s.font_family = "Inter";
  s.size_pt = 14;
  layer.runs = {{layer.text.size(), s}};
  T::ParagraphStyle p;
  p.every_line_composer = false;
  layer.paragraphs = {{layer.text.size(), p}};
  layer.shape.value = T::TextShape::Box{0, 0, 1000, 1e9f};
  layout::Layouter layouter;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) benchmark::DoNotOptimize(layouter.layout(db, layer, 72.0f).glyphs.size());
}

// HarfBuzz alone: every paragraph cut into CJK and other runs, each shaped with its font.
void layout_peer(benchmark::State& state) {
  const std::vector<std::uint8_t> inter = read_file(kInter), noto = read_file(kNoto);
  auto font_of = [](const std::vector<std::uint8_t>& bytes, unsigned index) {
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, index);
    hb_font_t* font = hb_font_create(face);
    hb_font_set_scale(font, 14 * 64, 14 * 64);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return font;
  };
  hb_font_t* latin = font_of(inter, 0);
  hb_font_t* cjk = font_of(noto, 2);
  const std::string text = layout_text();
  struct Run {
    std::size_t start, len;
    bool cjk;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < text.size();) {
    const bool c = static_cast<unsigned char>(text[i]) >= 0xE0;
    std::size_t j = i;
    while (j < text.size() && text[j] != '\n' && (static_cast<unsigned char>(text[j]) >= 0xE0) == c)
      j += c ? 3 : 1;
    if (j == i) j = i + 1;
    runs.push_back({i, j - i, c});
    i = j;
  }
  hb_buffer_t* buf = hb_buffer_create();
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    std::size_t glyphs = 0;
    for (const Run& r : runs) {
      hb_buffer_clear_contents(buf);
      hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()),
                         static_cast<unsigned>(r.start), static_cast<int>(r.len));
      hb_buffer_guess_segment_properties(buf);
      hb_shape(r.cjk ? cjk : latin, buf, nullptr, 0);
      glyphs += hb_buffer_get_length(buf);
    }
    benchmark::DoNotOptimize(glyphs);
  }
  hb_buffer_destroy(buf);
  hb_font_destroy(latin);
  hb_font_destroy(cjk);
}

// The built-in fonts and every font file below `folders`.
fonts::FontDb font_db(std::initializer_list<const char*> folders) {
  fonts::FontDb db;
  std::vector<std::string> paths;
  for (const char* folder : folders) fonts::collect_font_files(folder, 0, paths);
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) (void)db.register_font_data(read_file(path.c_str()));
  return db;
}

fonts::FontDb& machine_fonts(bool cjk) {
  static fonts::FontDb plain =
      font_db({"/usr/share/fonts/truetype", "/usr/share/fonts/opentype/inter"});
  static fonts::FontDb with_cjk =
      font_db({"/usr/share/fonts/truetype", "/usr/share/fonts/opentype/inter",
               "/usr/share/fonts/opentype/noto"});
  return cjk ? with_cjk : plain;
}

// 1,000 layer names and labels: one to three common words and a number. Each round of a
// benchmark takes the next seed, so that every layout is of a string not laid out before and no
// cache of earlier layouts answers.
std::vector<std::string> short_texts(std::uint32_t seed) {
  static const std::vector<std::string> words = scowl_words();
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  for (int i = 0; i < 1000; ++i) {
    std::string t;
    for (std::uint32_t k = 0, n = 1 + rng() % 3; k < n; ++k) t += words[rng() % words.size()] + " ";
    out.push_back(t + std::to_string(rng() % 100));
  }
  return out;
}

// One short text as a layer of 24-point Inter in one run and one paragraph.
T::TextLayer short_layer(const std::string& text) {
  T::TextLayer l;
  l.text = text;
  T::CharStyle s;
  s.font_family = "Inter";
  s.size_pt = 24;
  l.runs = {{text.size(), s}};
  l.paragraphs = {{text.size(), T::ParagraphStyle{}}};
  return l;
}

void short_layers_bench(benchmark::State& state, bool cjk) {
  fonts::FontDb& db = machine_fonts(cjk);
  layout::Layouter layouter;
  std::uint32_t seed = 3;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<T::TextLayer> layers;
    for (const std::string& text : short_texts(seed++)) {
      layers.push_back(short_layer(text));
    }
    state.ResumeTiming();
    std::size_t glyphs = 0;
    for (const T::TextLayer& l : layers) glyphs += layouter.layout(db, l, 72.0f).glyphs.size();
    benchmark::DoNotOptimize(glyphs);
  }
}

// The glyphs, positions, lines and clusters of the first round's 1,000 layouts as one hash, so
// that a faster layout can show the same results.
std::uint64_t short_layers_hash() {
  fonts::FontDb& db = machine_fonts(false);
  layout::Layouter layouter;
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto add = [&h](const void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      h = (h ^ static_cast<const unsigned char*>(p)[i]) * 0x100000001b3ull;
  };
  for (const std::string& text : short_texts(3)) {
    const layout::TextLayout out = layouter.layout(db, short_layer(text), 72.0f);
    for (const layout::PlacedGlyph& g : out.glyphs) {
      add(&g.glyph, sizeof g.glyph);
      add(&g.x, sizeof g.x);
      add(&g.y, sizeof g.y);
    }
    for (const layout::LineInfo& line : out.lines) add(&line.start, sizeof line.start);
    const std::size_t clusters = out.clusters.size();
    add(&clusters, sizeof clusters);
  }
  return h;
}

void short_layers_peer(benchmark::State& state) {
  const std::vector<std::uint8_t> inter = read_file(kInter);
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(inter.data()),
                                   static_cast<unsigned>(inter.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_font_set_scale(font, 24 * 64, 24 * 64);
  hb_buffer_t* buf = hb_buffer_create();
  std::uint32_t seed = 3;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::string> texts = short_texts(seed++);
    state.ResumeTiming();
    std::size_t glyphs = 0;
    for (const std::string& t : texts) {
      hb_buffer_clear_contents(buf);
      hb_buffer_add_utf8(buf, t.data(), static_cast<int>(t.size()), 0, -1);
      hb_buffer_guess_segment_properties(buf);
      hb_shape(font, buf, nullptr, 0);
      glyphs += hb_buffer_get_length(buf);
    }
    benchmark::DoNotOptimize(glyphs);
  }
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

// Pango laying out the same strings, the job our layouter does: fonts found by family through
// fontconfig (with its fallback), itemised, shaped by HarfBuzz, broken into lines and measured.
void short_layers_pango(benchmark::State& state) {
  PangoFontMap* map = pango_ft2_font_map_new();
  pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* font = pango_font_description_from_string("Inter 24");
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, font);
  std::uint32_t seed = 3;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::string> texts = short_texts(seed++);
    state.ResumeTiming();
    int width = 0;
    for (const std::string& t : texts) {
      pango_layout_set_text(layout, t.data(), static_cast<int>(t.size()));
      PangoRectangle logical;
      pango_layout_get_extents(layout, nullptr, &logical);
      width += logical.width;
    }
    benchmark::DoNotOptimize(width);
  }
  g_object_unref(layout);
  pango_font_description_free(font);
  g_object_unref(context);
  g_object_unref(map);
}

// Every glyph of Inter with an outline at 48 px, loaded once before any timing: each outline is
// copied out of FreeType's glyph slot and moved so that its pixel box starts at (0, 0).
struct Glyphs {
  struct Glyph {
    FT_Outline outline{};
    unsigned w = 0;
    unsigned h = 0;
  };
  FT_Library lib = nullptr;
  std::vector<Glyph> glyphs;
  Glyphs() {
    const std::vector<std::uint8_t> bytes = read_file(kInter);
    FT_Init_FreeType(&lib);
    FT_Face face = nullptr;
    FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    FT_Set_Pixel_Sizes(face, 0, 48);
    for (FT_UInt id = 0; id < static_cast<FT_UInt>(face->num_glyphs); ++id) {
      if (FT_Load_Glyph(face, id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
      const FT_Outline& o = face->glyph->outline;
      if (o.n_contours == 0) continue;
      FT_BBox box;
      FT_Outline_Get_CBox(&o, &box);
      const FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63;
      Glyph g;
      g.w = static_cast<unsigned>((((box.xMax + 63) & ~63) - x0) / 64);
      g.h = static_cast<unsigned>((((box.yMax + 63) & ~63) - y0) / 64);
      FT_Outline_New(lib, static_cast<FT_UInt>(o.n_points), o.n_contours, &g.outline);
      FT_Outline_Copy(&o, &g.outline);
      FT_Outline_Translate(&g.outline, -x0, -y0);
      glyphs.push_back(g);
    }
    FT_Done_Face(face);
  }
  ~Glyphs() {
    for (Glyph& g : glyphs) FT_Outline_Done(lib, &g.outline);
    FT_Done_FreeType(lib);
  }
  Glyphs(const Glyphs&) = delete;
  Glyphs& operator=(const Glyphs&) = delete;
  static const Glyphs& inter() {
    static const Glyphs set;
    return set;
  }
};

// Our pen and coverage rasteriser over the outline, w x h pixels from (0, 0) in 26.6 units.
std::vector<float> our_coverage(const FT_Outline& o, unsigned w, unsigned h) {
  raster::Coverage cov(w, h);
  raster::Pen pen(cov, {1, 0, 0, -1, 0, static_cast<double>(h)});
  FT_Outline_Funcs funcs = {
      [](const FT_Vector* to, void* u) {
        static_cast<raster::Pen*>(u)->move_to(to->x / 64.0f, to->y / 64.0f);
        return 0;
      },
      [](const FT_Vector* to, void* u) {
        static_cast<raster::Pen*>(u)->line_to(to->x / 64.0f, to->y / 64.0f);
        return 0;
      },
      [](const FT_Vector* c, const FT_Vector* to, void* u) {
        static_cast<raster::Pen*>(u)->quad_to(c->x / 64.0f, c->y / 64.0f, to->x / 64.0f,
                                              to->y / 64.0f);
        return 0;
      },
      [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u) {
        static_cast<raster::Pen*>(u)->cubic_to(a->x / 64.0f, a->y / 64.0f, b->x / 64.0f,
                                               b->y / 64.0f, to->x / 64.0f, to->y / 64.0f);
        return 0;
      },
      0,
      0};
  FT_Outline_Decompose(const_cast<FT_Outline*>(&o), &funcs, &pen);
  pen.close();
  return std::move(cov).finish();
}

// One pass over the loaded outlines: each side walks the outline and fills its own coverage
// buffer (ours a fresh float buffer, FreeType's a zeroed 8-bit one). With several benchmark
// threads, thread t takes every glyph whose index is t modulo the thread count, with its own
// FreeType library.
void raster_bench(benchmark::State& state, bool ours) {
  const Glyphs& set = Glyphs::inter();
  FT_Library lib = nullptr;
  if (!ours) FT_Init_FreeType(&lib);
  std::vector<unsigned char> buffer;
  const auto step = static_cast<std::size_t>(state.threads());
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    for (std::size_t i = static_cast<std::size_t>(state.thread_index()); i < set.glyphs.size();
         i += step) {
      const Glyphs::Glyph& g = set.glyphs[i];
      if (ours) {
        benchmark::DoNotOptimize(our_coverage(g.outline, g.w, g.h));
      } else {
        buffer.assign(std::size_t{g.w} * g.h, 0);
        FT_Bitmap bm{};
        bm.rows = g.h;
        bm.width = g.w;
        bm.pitch = static_cast<int>(g.w);
        bm.buffer = buffer.data();
        bm.num_grays = 256;
        bm.pixel_mode = FT_PIXEL_MODE_GRAY;
        FT_Raster_Params params{};
        params.target = &bm;
        params.source = &g.outline;
        params.flags = FT_RASTER_FLAG_AA;
        FT_Outline_Render(lib, const_cast<FT_Outline*>(&g.outline), &params);
        benchmark::DoNotOptimize(buffer.data());
      }
    }
  }
  if (lib != nullptr) FT_Done_FreeType(lib);
}

// A hash of every glyph's coverage, so that a faster rasteriser can show the same values.
std::size_t coverage_hash() {
  std::size_t hash = 0;
  for (const Glyphs::Glyph& g : Glyphs::inter().glyphs) {
    const auto cov = our_coverage(g.outline, g.w, g.h);
    const std::string_view bytes(reinterpret_cast<const char*>(cov.data()),
                                 cov.size() * sizeof(float));
    hash = hash * 1000003u ^ std::hash<std::string_view>{}(bytes);
  }
  return hash;
}

// About 1 MB of English: common words with one in twenty misspelt by a swap.
std::string english_text() {
  const std::vector<std::string> words = scowl_words();
  std::mt19937 rng(5);
  std::string text;
  while (text.size() < 1'000'000) {
    std::string w = words[rng() % words.size()];
    if (rng() % 20 == 0 && w.size() > 3) std::swap(w[1], w[2]);
    text += w;
    text += rng() % 12 == 0 ? ". " : " ";
  }
  return text;
}

void spell_bench(benchmark::State& state) {
  const std::string text = english_text();
  const spell::Dictionary& d = spell::Dictionary::english();
  const spell::UserWords none;
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) benchmark::DoNotOptimize(d.misspellings(text, none).size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void spell_peer(benchmark::State& state) {
  const std::string text = english_text();
  Hunspell h("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
  const auto ranges = spell::words(text);
  const corvanthel_bench::UsageCounters usage(state);
  for (auto _ : state) {
    std::size_t bad = 0;
    for (const auto& [a, b] : ranges)
      if (!h.spell(text.substr(a, b - a))) ++bad;
    benchmark::DoNotOptimize(bad);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("every glyph of Inter at 48 px: coverage hash %016zx\n", coverage_hash());
  std::printf("1,000 short layers: layout hash %016llx\n",
              static_cast<unsigned long long>(short_layers_hash()));
  corvanthel_bench::add_timed("layout_100k", layout_bench);
  corvanthel_bench::add_timed("layout_100k_harfbuzz", layout_peer);
  corvanthel_bench::add_timed("layers_1000",
                              [](benchmark::State& s) { short_layers_bench(s, false); });
  corvanthel_bench::add_timed("layers_1000_cjk",
                              [](benchmark::State& s) { short_layers_bench(s, true); });
  corvanthel_bench::add_timed("layers_1000_harfbuzz", short_layers_peer);
  corvanthel_bench::add_timed("layers_1000_pango", short_layers_pango);
  corvanthel_bench::add_timed("raster_inter_48",
                              [](benchmark::State& s) { raster_bench(s, true); });
  corvanthel_bench::add_timed("raster_inter_48_freetype",
                              [](benchmark::State& s) { raster_bench(s, false); });
  for (const bool ours : {true, false})
    benchmark::RegisterBenchmark(ours ? "raster_inter_48_4t" : "raster_inter_48_freetype_4t",
                                 [ours](benchmark::State& s) { raster_bench(s, ours); })
        ->Threads(4)
        ->MinWarmUpTime(0.5)
        ->MinTime(1.0)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  corvanthel_bench::add_timed("misspellings_1mb", spell_bench);
  corvanthel_bench::add_timed("misspellings_1mb_hunspell", spell_peer);
  // One thread: CPU time, as the machine may be shared. Four threads: the wall time of a pass.
  const auto measure = [](const benchmark::BenchmarkReporter::Run& r) {
    return r.threads > 1 ? corvanthel_bench::real_time(r) : corvanthel_bench::cpu_time(r);
  };
  corvanthel_bench::PeerReporter reporter(measure, [](const auto& v) {
    corvanthel_bench::print_ratio(v, "layout_100k", "layout_100k_harfbuzz",
                                  "layout of 100,000 characters", "at most 3x");
    corvanthel_bench::print_ratio(v, "layers_1000", "layers_1000_harfbuzz",
                                  "layout of 1,000 short layers", "at most 2x");
    corvanthel_bench::print_ratio(v, "layers_1000_cjk", "layers_1000_harfbuzz",
                                  "the same with the CJK collections", "at most 2x");
    corvanthel_bench::print_ratio(v, "layers_1000", "layers_1000_pango",
                                  "1,000 short layers / Pango laying them out", "at most 1x");
    corvanthel_bench::print_ratio(v, "raster_inter_48", "raster_inter_48_freetype",
                                  "every glyph of Inter at 48 px", "at most 0.8x");
    const double ours4 = corvanthel_bench::value_of(v, "raster_inter_48_4t");
    const double peer4 = corvanthel_bench::value_of(v, "raster_inter_48_freetype_4t");
    if (ours4 > 0 && peer4 > 0)
      std::printf("%-46s %.2fx the peer's wall time (goal: at most 0.8x) %s\n",
                  "the same on four threads", ours4 / peer4,
                  corvanthel_bench::pair_figures("raster_inter_48_4t",
                                                 "raster_inter_48_freetype_4t").c_str());
    corvanthel_bench::print_ratio(v, "misspellings_1mb", "misspellings_1mb_hunspell",
                                  "misspellings over 1 MB", "at most 1x");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
