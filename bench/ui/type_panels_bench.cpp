// The Glyphs panel's first open on Noto Sans CJK: the face's character map and the previews of
// the cells a 340-point panel shows at once (10 columns by 8 rows of 32-point cells, textures of
// 26 pixels), each time in a fresh toolkit context so that nothing is cached; beside FreeType
// opening the same face, walking its character map and rendering the same 80 characters at the
// same pixel size with `FT_Load_Char` and `FT_Render_Glyph`; and a scroll by one row, whose
// frame renders only the ten cells it brings into view.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corvanthel_text/engine.hpp"
#include "corvanthel_ui/type_panels_ui.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "peer_reporter.hpp"

namespace {

namespace tp = corvanthel_ui::type_panels_ui;
namespace uik = corvanthel_uikit;

constexpr const char* kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr std::size_t kVisible = 80;
constexpr std::uint32_t kPixels = 26;

const std::vector<std::uint8_t>& cjk_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream f(kCjk, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// The family the text engine registered for the collection's first face.
const std::string& cjk_family() {
  static const std::string family = [] {
    auto [lock, engine] = corvanthel_text::shared();
    const auto families = engine.fonts.register_font_data(cjk_bytes());
    for (const std::string& f : families)
      if (f.find("CJK") != std::string::npos) return f;
    return families.empty() ? std::string() : families.front();
  }();
  return family;
}

void glyphs_first_open(benchmark::State& state) {
  const std::string& family = cjk_family();
  std::size_t shown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto backend = std::make_unique<uik::NullBackend>();
    uik::Context ctx = backend->ctx();
    state.ResumeTiming();
    const std::vector<char32_t> cells = tp::glyph_cells(ctx, family, "Regular", "Entire Font");
    shown = std::min(cells.size(), kVisible);
    for (std::size_t i = 0; i < shown; ++i)
      benchmark::DoNotOptimize(tp::glyph_texture(ctx, family, "Regular", cells[i], kPixels));
    state.PauseTiming();
    backend.reset();
    state.ResumeTiming();
  }
  state.counters["cells"] = double(shown);
}

// The character map alone, for where the first open's time goes.
void glyphs_charmap(benchmark::State& state) {
  const std::string& family = cjk_family();
  for (auto _ : state) {
    state.PauseTiming();
    auto backend = std::make_unique<uik::NullBackend>();
    uik::Context ctx = backend->ctx();
    state.ResumeTiming();
    benchmark::DoNotOptimize(tp::glyph_cells(ctx, family, "Regular", "Entire Font"));
    state.PauseTiming();
    backend.reset();
    state.ResumeTiming();
  }
}

// The face's character map without controls and white space, as FreeType walks it.
std::vector<FT_ULong> printable_chars(FT_Face face) {
  std::vector<FT_ULong> map;
  FT_UInt glyph = 0;
  for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0;
       c = FT_Get_Next_Char(face, c, &glyph))
    if (c > 0x20 && !(c >= 0x7F && c <= 0x9F)) map.push_back(c);
  return map;
}

// A scroll by one row of ten cells: the 80 cells in view asked for again, 70 of them made by
// earlier frames, the ten new ones rendered; the context is kept, as the panel's is.
void glyphs_scroll_row(benchmark::State& state) {
  const std::string& family = cjk_family();
  auto backend = std::make_unique<uik::NullBackend>();
  uik::Context ctx = backend->ctx();
  const std::vector<char32_t> cells = tp::glyph_cells(ctx, family, "Regular", "Entire Font");
  if (cells.size() < 2 * kVisible) {
    state.SkipWithError("the face has too few characters");
    return;
  }
  constexpr std::size_t kRow = 10;
  std::size_t top = 0;
  // The panel at its top, with the cells in view rendered, in a context of its own.
  const auto open_at_top = [&] {
    auto fresh = std::make_unique<uik::NullBackend>();
    ctx = fresh->ctx();
    backend = std::move(fresh);
    top = 0;
    for (std::size_t i = 0; i < kVisible; ++i)
      benchmark::DoNotOptimize(tp::glyph_texture(ctx, family, "Regular", cells[i], kPixels));
  };
  open_at_top();
  for (auto _ : state) {
    top += kRow;
    if (top + kVisible > cells.size()) {
      // The end of the map on a fast machine: the scroll starts again from the top in a fresh
      // context, so that every row it brings in is rendered anew, as the peer's rows are.
      state.PauseTiming();
      open_at_top();
      top = kRow;
      state.ResumeTiming();
    }
    for (std::size_t i = top; i < top + kVisible; ++i)
      benchmark::DoNotOptimize(tp::glyph_texture(ctx, family, "Regular", cells[i], kPixels));
  }
}

// FreeType rendering the ten characters a scroll by one row brings in, on a face kept open.
void freetype_row(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = cjk_bytes();
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0 ||
      FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0) {
    state.SkipWithError("the face does not open");
    return;
  }
  const std::vector<FT_ULong> map = printable_chars(face);
  FT_Set_Pixel_Sizes(face, 0, kPixels);
  std::size_t next = kVisible;
  for (auto _ : state)
    for (std::size_t i = 0; i < 10; ++i, ++next) {
      if (FT_Load_Char(face, map[next % map.size()], FT_LOAD_DEFAULT) == 0)
        (void)FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

void freetype_cells(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = cjk_bytes();
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    state.SkipWithError("no FreeType");
    return;
  }
  for (auto _ : state) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0) {
      state.SkipWithError("the face does not open");
      break;
    }
    const std::vector<FT_ULong> map = printable_chars(face);
    FT_Set_Pixel_Sizes(face, 0, kPixels);
    for (std::size_t i = 0; i < kVisible && i < map.size(); ++i) {
      if (FT_Load_Char(face, map[i], FT_LOAD_DEFAULT) == 0)
        (void)FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
}

void print_ratio(const corvanthel_bench::PeerReporter::Values& v) {
  const auto get = [&v](const char* name) {
    const auto it = v.find(name);
    return it == v.end() ? 0.0 : it->second;
  };
  const double ours = get("glyphs_panel/first_open"), peer = get("freetype/cells");
  if (ours > 0 && peer > 0)
    std::printf("\nRatio (ours / FreeType's, Noto Sans CJK, 80 cells; limit 1.5x): %.2fx\n",
                ours / peer);
  const double scroll = get("glyphs_panel/scroll_row"), row = get("freetype/row");
  if (scroll > 0 && row > 0)
    std::printf(
        "Scroll by one row (80 cells in view, 10 new) against FreeType rendering the 10: "
        "%.2fx\n",
        scroll / row);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (cjk_bytes().empty()) {
    std::fprintf(stderr, "%s is not installed\n", kCjk);
    return 1;
  }
  corvanthel_bench::add_timed("glyphs_panel/first_open", glyphs_first_open);
  corvanthel_bench::add_timed("glyphs_panel/charmap", glyphs_charmap);
  corvanthel_bench::add_timed("freetype/cells", freetype_cells);
  corvanthel_bench::add_timed("glyphs_panel/scroll_row", glyphs_scroll_row);
  corvanthel_bench::add_timed("freetype/row", freetype_row);
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::real_time, print_ratio);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
