#include "widgets/cjk_fonts.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/font_paths.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui::cjk_fonts {
namespace cjk_fonts_test {
namespace {

namespace fs = std::filesystem;
namespace ui = corvanthel_uikit;

// A minimal font: a table directory with "head" (units per em) and "hhea" (ascender, descender,
// line gap), enough for the vertical metrics.
std::vector<std::uint8_t> tiny_font(std::uint16_t upem, std::int16_t asc, std::int16_t desc,
                                    std::int16_t gap, std::uint32_t base = 0) {
  std::vector<std::uint8_t> d(12 + 2 * 16 + 54 + 36, 0);
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    d[at] = std::uint8_t(v >> 8);
    d[at + 1] = std::uint8_t(v);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v >> 16);
    put16(at + 2, v & 0xFFFF);
  };
  put32(0, 0x00010000);
  put16(4, 2);
  const std::size_t head = 44, hhea = head + 54;
  std::memcpy(&d[12], "head", 4);
  put32(12 + 8, base + head);
  put32(12 + 12, 54);
  std::memcpy(&d[28], "hhea", 4);
  put32(28 + 8, base + hhea);
  put32(28 + 12, 36);
  put16(head + 18, upem);
  put16(hhea + 4, std::uint16_t(asc));
  put16(hhea + 6, std::uint16_t(desc));
  put16(hhea + 8, std::uint16_t(gap));
  return d;
}

// A collection holding that font as its only face; table offsets count from the file start.
std::vector<std::uint8_t> tiny_collection() {
  std::vector<std::uint8_t> d = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
  const auto font = tiny_font(1000, 800, -200, 100, 16);
  d.insert(d.end(), font.begin(), font.end());
  return d;
}

TEST(VerticalMetrics, ReadsAndRefusesTruncatedFiles) {
  const auto font = tiny_font(1000, 800, -200, 100);
  const auto m = vertical_metrics(font, 0);
  ASSERT_TRUE(m);
  EXPECT_FLOAT_EQ(m->ascender, 0.8f);
  EXPECT_FLOAT_EQ(m->descender, -0.2f);
  EXPECT_FLOAT_EQ(m->line_gap, 0.1f);
  const auto ttc = tiny_collection();
  ASSERT_TRUE(vertical_metrics(ttc, 0));
  EXPECT_FLOAT_EQ(vertical_metrics(ttc, 0)->ascender, 0.8f);

  auto cut = [](std::vector<std::uint8_t> d, std::size_t n) {
    d.resize(n);
    return d;
  };
  const std::pair<std::vector<std::uint8_t>, std::uint32_t> refused[] = {
      {{}, 0},
      {cut(font, 3), 0},
      {cut(font, 5), 0},                  // no room for the table count
      {cut(font, 43), 0},                 // the second record is cut
      {cut(font, 44 + 54 + 9), 0},        // hhea lies outside the data
      {tiny_font(0, 800, -200, 100), 0},  // zero units per em
      {ttc, 1},                           // face beyond the collection's list
      {cut(ttc, 19), 0},
  };
  for (std::size_t i = 0; i < std::size(refused); ++i)
    EXPECT_FALSE(vertical_metrics(refused[i].first, refused[i].second)) << "case " << i;
}

TEST(VerticalMetrics, OffsetCentresLineBoxes) {
  const VerticalMetrics inter{0.96875f, -0.2421875f, 0.0f};
  EXPECT_EQ(fallback_offset(inter, std::nullopt), 0.0f);
  EXPECT_EQ(fallback_offset(std::nullopt, inter), 0.0f);
  EXPECT_EQ(fallback_offset(inter, inter), 0.0f);
  // (0 − 0.8) − 0.5 × (0 − 0) = −0.8, limited to −0.5.
  EXPECT_EQ(fallback_offset(VerticalMetrics{0.0f, 0.0f, 0.0f}, VerticalMetrics{0.8f, 0.8f, 0.0f}),
            -0.5f);
  EXPECT_NEAR(
      fallback_offset(VerticalMetrics{1.0f, -0.2f, 0.0f}, VerticalMetrics{0.88f, -0.12f, 0.0f}),
      0.02f, 1e-6f);
}

// Candidate files per script in a temporary folder; absent ones are named but not written.
struct Files {
  fs::path dir = fs::temp_directory_path() / ("cjk_fonts_test_" + std::to_string(::getpid()));
  Files() { fs::create_directories(dir); }
  ~Files() { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return (dir / name).string();
  }
  std::string absent(const std::string& name) const { return (dir / name).string(); }
};

struct Calls {
  std::vector<CjkScript> files;
  int last_resort = 0;
  int locale = 0;
};

Sources sources_for(std::optional<std::string> locale, std::map<CjkScript, std::string> paths,
                    std::string last_resort, Calls& calls) {
  return {[&calls, locale] {
            ++calls.locale;
            return locale;
          },
          [&calls, paths](CjkScript s) {
            calls.files.push_back(s);
            return std::vector<FontFile>{{paths.at(s), {}}};
          },
          [&calls, last_resort] {
            ++calls.last_resort;
            return std::vector<FontFile>{{last_resort, {}}};
          }};
}

TEST(CjkFallback, ScriptChoice) {
  Files files;
  const auto font = tiny_font(1000, 800, -200, 0);
  const std::map<CjkScript, std::string> present = {
      {CjkScript::Japanese, files.write("ja.otf", font)},
      {CjkScript::SimplifiedChinese, files.write("sc.otf", font)},
      {CjkScript::TraditionalChinese, files.write("tc.otf", font)},
      {CjkScript::Korean, files.write("ko.otf", font)},
  };
  struct Case {
    std::optional<std::string> locale;
    char32_t c;
    CjkScript first;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", U'한', CjkScript::Korean},  // Hangul goes to Korean whatever the order
      {"zh_TW", U'漢', CjkScript::TraditionalChinese},     {"ja_JP", U'漢', CjkScript::Japanese},
      {std::nullopt, U'漢', CjkScript::SimplifiedChinese}, {"ko_KR", U'ア', CjkScript::Japanese},
      {"ja_JP", U'ㄅ', CjkScript::TraditionalChinese},
  };
  for (const Case& c : cases) {
    Calls calls;
    CjkFallback state;
    state.sources = sources_for(c.locale, present, files.absent("last.ttf"), calls);
    const auto got = state.next_font(corvanthel_text::cjk::classify(c.c));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->name, "system-cjk-0");
    EXPECT_EQ(calls.files, std::vector<CjkScript>{c.first});
    EXPECT_EQ(state.loaded.at(0).path, present.at(c.first));
  }
}

TEST(CjkFallback, EachSourceTriedOnce) {
  Files files;
  Calls calls;
  std::map<CjkScript, std::string> absent;
  for (CjkScript s : {CjkScript::Japanese, CjkScript::SimplifiedChinese,
                      CjkScript::TraditionalChinese, CjkScript::Korean})
    absent[s] = files.absent("missing.ttc");
  CjkFallback state;
  state.sources = sources_for("ja", absent, files.write("empty.ttf", {}), calls);
  EXPECT_FALSE(state.next_font(corvanthel_text::cjk::CjkClass::Han));
  EXPECT_EQ(calls.files.size(), 4u);
  EXPECT_EQ(calls.last_resort, 1);
  EXPECT_TRUE(state.exhausted());
  EXPECT_FALSE(state.next_font(corvanthel_text::cjk::CjkClass::Hangul));
  EXPECT_EQ(calls.files.size(), 4u);
  EXPECT_EQ(calls.last_resort, 1);
  EXPECT_EQ(calls.locale, 1);

  // A file loaded once is not loaded again for another script.
  const std::string shared = files.write("shared.otf", tiny_font(1000, 800, -200, 0));
  Calls calls2;
  CjkFallback again;
  again.sources = sources_for("ja",
                              {{CjkScript::Japanese, shared},
                               {CjkScript::Korean, shared},
                               {CjkScript::SimplifiedChinese, shared},
                               {CjkScript::TraditionalChinese, shared}},
                              files.absent("none"), calls2);
  EXPECT_TRUE(again.next_font(corvanthel_text::cjk::CjkClass::Han));
  EXPECT_FALSE(again.next_font(corvanthel_text::cjk::CjkClass::Hangul));
  EXPECT_EQ(again.loaded.size(), 1u);
}

void show(ui::Context& ctx, const std::string& text) {
  ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"), ctx.screen_rect(),
              ctx.screen_rect());
  root.label(text);
}

TEST(CjkFontPlugin, LoadsOnlyForMissingCjkGlyphs) {
  ui::NullBackend backend;
  theme::set_fonts(backend.ctx(), 1.0f);
  Calls calls;
  const std::string noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  Sources sources = sources_for("ja_JP", {}, "/nonexistent", calls);
  sources.files = [&calls, noto](CjkScript s) {
    calls.files.push_back(s);
    return std::vector<FontFile>{{noto, corvanthel_text::cjk::font_files(s).at(0).family}};
  };
  install_with(backend.ctx(), sources);
  install_with(backend.ctx(), Sources::system());  // a second install changes nothing
  for (int i = 0; i < 3; ++i) backend.frame([](ui::Context& ctx) { show(ctx, "Layer · Ωmega"); });
  EXPECT_EQ(calls.locale, 0);
  EXPECT_TRUE(calls.files.empty());

  if (!fs::exists(noto)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  backend.frame([](ui::Context& ctx) { show(ctx, "한국어 레이어"); });
  EXPECT_EQ(calls.files, std::vector<CjkScript>{CjkScript::Korean});
  backend.frame([](ui::Context& ctx) { show(ctx, "한국어 レイヤー 图层"); });
  EXPECT_EQ(calls.files, std::vector<CjkScript>{CjkScript::Korean});
  const auto defs = backend.ctx().font_definitions();
  ASSERT_TRUE(defs.font_data.contains("system-cjk-0"));
  EXPECT_EQ(defs.font_data.at("system-cjk-0").index, 1u);  // the KR face of the collection
  for (const auto& [family, names] : defs.families) EXPECT_EQ(names.back(), "system-cjk-0");
}

// A text the fonts can draw is read once and passed by while frames keep showing it; fonts made
// anew (here without the font loaded for it) read it again, and its missing characters ask for
// another font. The text is one galley laid out before, as a menu shows it, or in the shape list
// of a kept region drawn again from its record, which is passed by whole the same way.
TEST(CjkFontPlugin, ReadsAKeptTextAgainWhenTheFontsChange) {
  const std::string noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  if (!fs::exists(noto)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  for (const bool in_kept_list : {false, true}) {
    SCOPED_TRACE(in_kept_list ? "in a kept region's list" : "a galley");
    ui::NullBackend backend;
    theme::set_fonts(backend.ctx(), 1.0f);
    const ui::FontDefinitions interface_fonts = backend.ctx().font_definitions();
    Calls calls;
    Sources sources = sources_for("ko_KR", {}, "/nonexistent", calls);
    sources.files = [&calls, noto](CjkScript s) {
      calls.files.push_back(s);
      return std::vector<FontFile>{{noto, corvanthel_text::cjk::font_files(s).at(0).family}};
    };
    install_with(backend.ctx(), sources);
    const auto galley = backend.ctx().layout("한국어 레이어", {}, ui::Color32::white());
    const ui::Rect screen = ui::Rect::from_min_size({}, {800, 600});
    const auto list =
        std::make_shared<const std::vector<ui::ClippedShape>>(std::vector<ui::ClippedShape>{
            {screen, ui::Shape{ui::shape::TextShape{{10, 10}, galley, std::nullopt, {}}}}});
    const auto paint = [&](ui::Context& ctx) {
      const ui::Painter painter = ctx.layer_painter(ui::LayerId::background());
      if (in_kept_list) {
        painter.add(ui::Shape{ui::shape::KeptShapes{list}});
      } else {
        painter.galley({10, 10}, galley, ui::Color32::white());
      }
    };
    for (int i = 0; i < 4; ++i) backend.frame(paint);
    EXPECT_EQ(calls.files, std::vector<CjkScript>{CjkScript::Korean});
    backend.ctx().set_fonts(interface_fonts);
    backend.frame(paint);
    // The other scripts' files are asked for (the collection, loaded once, is not loaded again).
    EXPECT_GT(calls.files.size(), 1u);
  }
}

// A fallback font loaded while the interface showed Chinese text stays when the interface font
// size changes while the program runs: the fonts are then those of a start with that size
// already chosen, and the Chinese characters keep their glyphs without another load.
TEST(CjkFontPlugin, FallbacksOutliveAFontSizeChange) {
  const std::string noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  if (!fs::exists(noto)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  const std::string text = "欢迎使用 Ondrel · 简体中文";
  struct Started {
    ui::FontDefinitions defs;
    Calls calls;
    bool drawn = false;
  };
  // `early` is the scale before the text shows; `late` the one chosen once it showed.
  const auto start = [&](float early, std::optional<float> late) {
    auto s = std::make_unique<Started>();
    ui::NullBackend backend;
    theme::set_fonts(backend.ctx(), 1.0f);
    theme::set_font_scale(backend.ctx(), early);
    Sources sources = sources_for("en_US", {}, "/nonexistent", s->calls);
    sources.files = [calls = &s->calls, noto](CjkScript script) {
      calls->files.push_back(script);
      return std::vector<FontFile>{{noto, corvanthel_text::cjk::font_files(script).at(0).family}};
    };
    install_with(backend.ctx(), sources);
    for (int i = 0; i < 3; ++i) backend.frame([&](ui::Context& ctx) { show(ctx, text); });
    if (late) {
      theme::set_font_scale(backend.ctx(), *late);
      for (int i = 0; i < 3; ++i) backend.frame([&](ui::Context& ctx) { show(ctx, text); });
    }
    s->defs = backend.ctx().font_definitions();
    s->drawn = backend.ctx().fonts()->has_glyph({12.0f, ui::FontFamily::proportional()}, U'欢');
    return s;
  };
  const auto changed = start(1.0f, 1.3f);
  const auto saved = start(1.3f, std::nullopt);
  EXPECT_TRUE(changed->drawn);
  EXPECT_TRUE(saved->drawn);
  EXPECT_EQ(changed->calls.files, saved->calls.files);
  // Each start reads the files anew: the fonts are compared by name, face, tweak and size.
  const auto fonts = [](const ui::FontDefinitions& defs) {
    std::map<std::string, std::tuple<std::uint32_t, ui::FontTweak, std::size_t>> out;
    for (const auto& [name, data] : defs.font_data)
      out[name] = {data.index, data.tweak, data.bytes ? data.bytes->size() : 0};
    return out;
  };
  EXPECT_EQ(fonts(changed->defs), fonts(saved->defs));
  EXPECT_EQ(changed->defs.families, saved->defs.families);
  ASSERT_TRUE(changed->defs.font_data.contains("system-cjk-0"));
  // At the interface fonts' scale.
  EXPECT_EQ(changed->defs.font_data.at("system-cjk-0").tweak.scale, 1.3f);
  for (const auto& [family, names] : changed->defs.families)
    EXPECT_EQ(names.back(), "system-cjk-0");
}

// How many pixel rows tall FreeType renders `c` from face `face` of the font file `path` at an
// em of `px` pixels, hinted lightly as interface text is; none when the face lacks it.
std::optional<int> rendered_rows(const std::string& path, std::uint32_t face, char32_t c,
                                 float px) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return std::nullopt;
  std::optional<int> rows;
  FT_Face f = nullptr;
  if (FT_New_Face(lib, path.c_str(), FT_Long(face), &f) == 0) {
    const FT_UInt glyph = FT_Get_Char_Index(f, FT_ULong(c));
    if (glyph != 0 && FT_Set_Char_Size(f, 0, FT_F26Dot6(std::lround(px * 64.0f)), 72, 72) == 0 &&
        FT_Load_Glyph(f, glyph, FT_LOAD_TARGET_LIGHT) == 0 &&
        FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) == 0)
      rows = int(f->glyph->bitmap.rows);
    FT_Done_Face(f);
  }
  FT_Done_FreeType(lib);
  return rows;
}

// Chinese, Japanese and Korean characters drawn with the fallback font beside the interface
// font's Latin ones are as large as the fallback font's glyphs at the interface font's em, at
// every interface font size: chosen before the fallback was loaded, or after it. The heights the
// toolkit lays out are compared with FreeType's rendering of the two files at that em.
TEST(CjkFontPlugin, FallbackGlyphsTakeTheInterfaceFontsEmAtEverySize) {
  const std::string noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  std::string inter;
  for (std::string_view p : ui::font_paths::kInterRegular)
    if (fs::exists(p)) inter = std::string(p);
  if (!fs::exists(noto) || inter.empty()) GTEST_SKIP() << "fonts-noto-cjk or fonts-inter missing";
  constexpr float kSize = 26.0f;
  struct Case {
    float early;
    std::optional<float> late;
  };
  const Case cases[] = {{0.85f, {}}, {1.0f, {}},   {1.15f, {}},  {1.3f, {}},
                        {1.5f, {}},  {1.0f, 1.3f}, {1.0f, 1.5f}, {1.3f, 0.85f}};
  for (const Case& c : cases) {
    const float scale = c.late.value_or(c.early);
    SCOPED_TRACE(testing::Message() << "scale " << c.early << " then " << scale);
    ui::NullBackend backend;
    theme::set_fonts(backend.ctx(), 1.0f);
    theme::set_font_scale(backend.ctx(), c.early);
    Calls calls;
    Sources sources = sources_for("en_US", {}, "/nonexistent", calls);
    sources.files = [&calls, noto](CjkScript script) {
      calls.files.push_back(script);
      return std::vector<FontFile>{{noto, corvanthel_text::cjk::font_files(script).at(0).family}};
    };
    install_with(backend.ctx(), sources);
    const auto frames = [&] {
      for (int i = 0; i < 3; ++i)
        backend.frame([](ui::Context& ctx) { show(ctx, "Layer 图层 · レイヤー · 레이어"); });
    };
    frames();
    if (c.late) {
      theme::set_font_scale(backend.ctx(), *c.late);
      frames();
    }
    const auto defs = backend.ctx().font_definitions();
    ASSERT_TRUE(defs.font_data.contains("system-cjk-0"));
    const std::uint32_t face = defs.font_data.at("system-cjk-0").index;
    const std::string text = "H图한レ";
    const auto galley =
        backend.ctx().layout(text, {kSize, ui::FontFamily::proportional()}, ui::Color32::white());
    ASSERT_EQ(galley->rows.size(), 1u);
    const auto& glyphs = galley->rows[0].glyphs;
    ASSERT_EQ(glyphs.size(), 4u);
    const float em = kSize * scale * backend.ctx().pixels_per_point();
    const std::pair<std::string, char32_t> expected[] = {
        {inter, U'H'}, {noto, U'图'}, {noto, U'한'}, {noto, U'レ'}};
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const auto& [path, ch] = expected[i];
      const std::optional<int> rows = rendered_rows(path, path == noto ? face : 0, ch, em);
      ASSERT_TRUE(rows) << i;
      EXPECT_NEAR(glyphs[i].size.y * backend.ctx().pixels_per_point(), float(*rows), 1.0f)
          << "glyph " << i << " of " << text;
    }
  }
}

TEST(InterfaceFonts, FamiliesAndScale) {
  ui::Context ctx;
  theme::set_fonts(ctx, 1.0f);
  auto defs = ctx.font_definitions();
  if (!defs.font_data.contains("Inter")) GTEST_SKIP() << "fonts-inter is not installed";
  const auto& prop = defs.families.at(ui::FontFamily::proportional());
  EXPECT_EQ(prop.front(), "Inter");
  auto medium = defs.families.at(ui::FontFamily::named("medium"));
  EXPECT_EQ(medium.front(), "Inter-Medium");
  EXPECT_EQ(std::vector<std::string>(medium.begin() + 1, medium.end()), prop);
  EXPECT_EQ(defs.families.at(ui::FontFamily::named("semibold")).front(), "Inter-SemiBold");
  EXPECT_EQ(defs.families.at(ui::FontFamily::monospace()).front(), "JetBrainsMono");

  theme::set_font_scale(ctx, 1.0005f);  // within 0.001 of the stored 1.0: nothing rebuilt
  EXPECT_EQ(ctx.font_definitions().font_data.at("Inter").tweak.scale, 1.0f);
  theme::set_font_scale(ctx, 1.3f);
  for (const auto& [name, data] : ctx.font_definitions().font_data)
    EXPECT_EQ(data.tweak.scale, 1.3f) << name;
}

TEST(MissingChar, CollectsCjkOnceUpTo256) {
  ui::Context ctx;
  std::string many;
  for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) corvanthel_base::append_utf8(many, c);
  auto text = [&](const std::string& s) {
    return ui::Shape{ui::shape::TextShape{{}, ctx.layout(s, {}, ui::Color32::white()), {}, {}}};
  };
  std::vector<char32_t> chars;
  missing_char::collect(
      ui::Shape{std::vector<ui::Shape>{text("plain ascii"), text("ア漢ア x"), ui::Shape{}}}, chars);
  EXPECT_EQ(chars, (std::vector<char32_t>{U'ア', U'漢'}));
  missing_char::collect(text(many), chars);
  EXPECT_EQ(chars.size(), 256u);
}

}  // namespace
}  // namespace cjk_fonts_test
}  // namespace corvanthel_ui::cjk_fonts
