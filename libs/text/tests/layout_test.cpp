#include "corvanthel_text/layout.hpp"
#include "corvanthel_base/read_all.hpp"

#include <gtest/gtest.h>
#include <hb.h>
#include <unicode/uchar.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>
#include <vector>

#include "corvanthel_text/engine.hpp"
#include "corvanthel_text/fonts.hpp"
#include "layout_shaping.hpp"
#include "loaded_face.hpp"

namespace corvanthel_text::layout {
namespace {

namespace T = corvanthel_doc::text;

T::CharStyle style(float size = 12.0f) {
  T::CharStyle s;
  s.font_family = "Inter";
  s.size_pt = size;
  return s;
}

T::TextLayer layer(std::string text, T::CharStyle s = style(),
                   T::ParagraphStyle p = T::ParagraphStyle{}) {
  T::TextLayer l;
  l.text = std::move(text);
  l.runs = {{l.text.size(), s}};
  l.paragraphs = {{l.text.size(), p}};
  return l;
}

T::TextLayer boxed(std::string text, float w, float h, T::ParagraphStyle p = T::ParagraphStyle{}) {
  T::TextLayer l = layer(std::move(text), style(), p);
  l.shape.value = T::TextShape::Box{10.0f, 20.0f, w, h};
  return l;
}

class Layout : public ::testing::Test {
 protected:
  TextLayout lay(const T::TextLayer& l, float resolution = 72.0f) {
    return layouter_.layout(db_, l, resolution);
  }
  fonts::FontDb db_;
  Layouter layouter_;
};

// What one layouter gives for a layer changed after an earlier layout, or laid out again after
// the fonts changed, equals what a fresh layouter gives: nothing is kept past a change.
TEST_F(Layout, ALayerLaidOutAgainFollowsEveryChangeOfItAndOfTheFonts) {
  auto glyphs = [](const TextLayout& t) {
    std::vector<std::tuple<std::uint32_t, std::uint32_t, float, float, std::uint64_t>> out;
    for (const PlacedGlyph& g : t.glyphs) out.emplace_back(g.face, g.glyph, g.x, g.y, 0);
    for (const LineInfo& l : t.lines) out.emplace_back(0, 0, l.baseline, l.x1, l.end);
    for (const GlyphFace& f : t.faces) out.emplace_back(0, 0, f.size, 0, f.data_id);
    return out;
  };
  const T::TextLayer base = boxed("Grapes and figs wrap inside the box", 120.0f, 200.0f);
  struct Change {
    const char* name;
    void (*apply)(T::TextLayer&);
  };
  const Change changes[] = {
      {"nothing", [](T::TextLayer&) {}},
      {"text", [](T::TextLayer& l) { l.text[0] = 'T'; }},
      {"run size", [](T::TextLayer& l) { l.runs[0].style.size_pt = 20.0f; }},
      {"box width",
       [](T::TextLayer& l) { std::get<T::TextShape::Box>(l.shape.value).width = 60.0f; }},
      {"orientation", [](T::TextLayer& l) { l.orientation = T::Orientation::Vertical; }},
      {"family", [](T::TextLayer& l) { l.runs[0].style.font_family = "JetBrains Mono"; }},
  };
  for (const Change& c : changes) {
    T::TextLayer changed = base;
    c.apply(changed);
    (void)lay(base);
    Layouter fresh;
    EXPECT_EQ(glyphs(lay(changed)), glyphs(fresh.layout(db_, changed, 72.0f))) << c.name;
  }
  // The resolution.
  (void)lay(base);
  Layouter fresh;
  EXPECT_EQ(glyphs(lay(base, 144.0f)), glyphs(fresh.layout(db_, base, 144.0f)));
  // A family the database lacks falls back until the family is registered.
  T::TextLayer dejavu = base;
  dejavu.runs[0].style.font_family = "DejaVu Sans";
  const TextLayout before = lay(dejavu);
  (void)lay(base);  // the fallback layout is kept behind a later one
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  ASSERT_FALSE(db_.register_font_data(corvanthel_base::read_all(in)).empty());
  const TextLayout after = lay(dejavu);
  EXPECT_NE(glyphs(before), glyphs(after));
  EXPECT_EQ(glyphs(after), glyphs(Layouter().layout(db_, dejavu, 72.0f)));
}

// Layers laid out in turn, more of them than the layouter keeps, each laid out again, give what
// a fresh layouter gives them, in both orders.
TEST_F(Layout, LayersLaidOutInTurnEachGetTheirOwnLayout) {
  std::vector<T::TextLayer> layers;
  for (int i = 0; i < 70; ++i)
    layers.push_back(layer("Label " + std::to_string(i) + std::string(std::size_t(i % 7), 'W'),
                           style(10.0f + float(i % 5))));
  std::vector<std::vector<float>> fresh;
  for (const auto& l : layers) {
    std::vector<float> xs;
    for (const PlacedGlyph& g : Layouter().layout(db_, l, 72.0f).glyphs) xs.push_back(g.x);
    fresh.push_back(xs);
  }
  const auto check = [&](std::size_t i) {
    std::vector<float> xs;
    for (const PlacedGlyph& g : lay(layers[i]).glyphs) xs.push_back(g.x);
    EXPECT_EQ(xs, fresh[i]) << i;
  };
  for (const std::size_t count : {std::size_t{8}, layers.size()})
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < count; ++i) check(i);
      for (std::size_t i = count; i-- > 0;) check(i);
    }
}

TEST_F(Layout, SingleRunAdvancesEqualHarfBuzz) {
  const std::string text = "Typography, AVOW & office waffles";
  const TextLayout t = lay(layer(text, style(24.0f)));
  std::ifstream in("/usr/share/fonts/opentype/inter/Inter-Regular.otf", std::ios::binary);
  const std::vector<char> font(std::istreambuf_iterator<char>(in), {});
  hb_blob_t* blob = hb_blob_create(font.data(), static_cast<unsigned>(font.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* hbf = hb_font_create(face);
  hb_font_set_scale(hbf, 24 * 64, 24 * 64);
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, -1);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(hbf, buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  std::map<std::uint32_t, float> want;
  for (unsigned i = 0; i < n; ++i) want[info[i].cluster] += pos[i].x_advance / 64.0f;
  ASSERT_EQ(t.clusters.size(), want.size());
  for (const ClusterInfo& c : t.clusters)
    EXPECT_FLOAT_EQ(c.advance, want[static_cast<std::uint32_t>(c.start)]) << c.start;
  ASSERT_EQ(t.glyphs.size(), n);
  float x = 0.0f;
  for (unsigned i = 0; i < n; ++i) {
    EXPECT_NEAR(t.glyphs[i].x, x + pos[i].x_offset / 64.0f, 1e-3) << i;
    EXPECT_EQ(t.glyphs[i].glyph, info[i].codepoint);
    x += pos[i].x_advance / 64.0f;
  }
  hb_buffer_destroy(buf);
  hb_font_destroy(hbf);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

TEST_F(Layout, CaretAndHitTestRoundTripAtEveryCluster) {
  T::ParagraphStyle p;
  p.every_line_composer = false;
  const std::vector<T::TextLayer> layers = {
      layer("Point text, one line"),
      boxed("A paragraph of box text that wraps over several lines.\nAnd a second one.", 90, 400,
            p),
      layer("mixed \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D text"),
  };
  for (const T::TextLayer& l : layers) {
    const TextLayout t = lay(l);
    ASSERT_FALSE(t.clusters.empty());
    for (const ClusterInfo& c : t.clusters) {
      const Caret k = t.caret(c.start);
      const float y = (k.top + k.bottom) / 2.0f;
      const std::size_t hit = t.hit_test_line(k.x, y);
      // Where a right-to-left run meets a left-to-right one, two offsets share one place: the
      // hit may be the other one, with the same caret.
      if (hit != c.start) {
        EXPECT_FLOAT_EQ(t.caret(hit).x, k.x) << l.text << " at " << c.start;
      }
    }
  }
}

TEST_F(Layout, ParagraphsLinesAndBreaks) {
  {
    const TextLayout t = lay(layer(""));
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_EQ(t.lines[0].start, 0u);
    EXPECT_EQ(t.lines[0].end, 0u);
    EXPECT_EQ(t.lines[0].baseline, 0.0f);
    EXPECT_GT(t.lines[0].ascent, 0.0f);
    EXPECT_TRUE(t.clusters.empty());
    EXPECT_TRUE(t.glyphs.empty());
  }
  {
    const TextLayout t = lay(layer("ab\ncd\n"));
    ASSERT_EQ(t.lines.size(), 3u);
    EXPECT_EQ(t.lines[1].start, 3u);
    EXPECT_EQ(t.lines[1].end, 5u);
    EXPECT_EQ(t.lines[2].start, 6u);
    EXPECT_EQ(t.lines[2].paragraph, 2u);
    EXPECT_NEAR(t.lines[1].baseline, 1.2f * 12.0f, 1e-4);
  }
  {
    // U+0003 breaks the line inside the paragraph.
    const TextLayout t =
        lay(layer("ab\x03"
                  "cd"));
    ASSERT_EQ(t.lines.size(), 2u);
    EXPECT_EQ(t.lines[0].paragraph, 0u);
    EXPECT_EQ(t.lines[1].paragraph, 0u);
    EXPECT_EQ(t.lines[1].start, 3u);
  }
  {
    // A right-to-left paragraph: the mark never shows in clusters or line ranges.
    T::ParagraphStyle p;
    p.direction = T::TextDirection::Rtl;
    const TextLayout t = lay(layer("\xD7\xA9\xD7\x9C", style(), p));
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_EQ(t.lines[0].start, 0u);
    EXPECT_EQ(t.lines[0].end, 4u);
    ASSERT_EQ(t.clusters.size(), 2u);
    for (const ClusterInfo& c : t.clusters) EXPECT_TRUE(c.rtl);
    EXPECT_EQ(t.clusters[0].start, 2u);  // visual order: the second letter stands left
  }
}

TEST_F(Layout, StylesCapsAndPositions) {
  T::CharStyle s = style();
  s.caps = T::Caps::AllCaps;
  const TextLayout caps = lay(layer("a\xC3\x9F\xC3\xA9", s));
  const TextLayout upper = lay(layer("A\xC3\x9F\xC3\x89"));
  ASSERT_EQ(caps.glyphs.size(), upper.glyphs.size());
  for (std::size_t i = 0; i < caps.glyphs.size(); ++i)
    EXPECT_EQ(caps.glyphs[i].glyph, upper.glyphs[i].glyph);

  s = style();
  s.position = T::BaselinePosition::Superscript;
  const TextLayout sup = lay(layer("x", s));
  EXPECT_NEAR(sup.styles[0].size_pt, 6.996f, 1e-4);
  EXPECT_NEAR(sup.styles[0].baseline_shift_pt, 3.996f, 1e-4);
  s.position = T::BaselinePosition::Subscript;
  EXPECT_NEAR(lay(layer("x", s)).styles[0].baseline_shift_pt, -3.996f, 1e-4);

  // A PostScript name of an installed face decides family, weight and slant.
  s = style();
  s.font_family = "Nowhere";
  s.postscript_name = "Inter-SemiBold";
  const TextLayout named = lay(layer("x", s));
  EXPECT_EQ(named.styles[0].font_family, "Inter");
  EXPECT_EQ(named.styles[0].weight, 600);
}

TEST_F(Layout, AlignmentAndBoxes) {
  T::ParagraphStyle right;
  right.align = T::TextAlign::Right;
  const TextLayout r = lay(layer("Right aligned", style(), right));
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NEAR(r.lines[0].x1, 0.0f, 1e-3);
  EXPECT_LT(r.lines[0].x0, -10.0f);

  // A box too short for its first line holds nothing.
  const TextLayout none = lay(boxed("Text", 100, 5));
  EXPECT_TRUE(none.lines.empty());
  EXPECT_TRUE(none.clusters.empty());
  EXPECT_TRUE(none.glyphs.empty());

  // Lines fit the box width and overflowing lines are dropped.
  const TextLayout wrapped = lay(boxed("one two three four five six seven eight nine ten", 60, 40));
  ASSERT_GE(wrapped.lines.size(), 2u);
  for (const LineInfo& l : wrapped.lines) {
    EXPECT_LE(l.x1, 10.0f + 60.0f + 1e-3);
    EXPECT_LE(l.baseline + l.descent, 20.0f + 40.0f + 0.5f);
  }
  EXPECT_LT(wrapped.lines.back().end, 49u);

  // Centred box lines are centred in the box.
  T::ParagraphStyle centre;
  centre.align = T::TextAlign::Center;
  const TextLayout c = lay(boxed("mid", 200, 100, centre));
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_NEAR((c.lines[0].x0 + c.lines[0].x1) / 2.0f, 110.0f, 0.01f);
}

TEST_F(Layout, ManualKerningAndDecorations) {
  T::CharStyle s = style(100.0f);
  s.kern = 50.0f;
  s.underline = true;
  const TextLayout k = lay(layer("HH", s));
  const TextLayout plain = lay(layer("HH", style(100.0f)));
  ASSERT_EQ(k.clusters.size(), 2u);
  EXPECT_NEAR(k.clusters[1].x - plain.clusters[1].x, 5.0f, 1e-3);
  ASSERT_EQ(k.decorations.size(), 1u);
  EXPECT_GT(k.decorations[0].y0, 0.0f);  // below the baseline
  EXPECT_GE(k.decorations[0].y1 - k.decorations[0].y0, 1.0f);
}

TEST_F(Layout, TextOnAPath) {
  T::CharStyle s = style(20.0f);
  s.underline = true;
  T::TextLayer l = layer("abcdefghijklmnopqrstuvwxyz", s);
  l.path = T::TextPath{{{{{0, 0}, {33, 0}, {66, 0}, {100, 0}}}}, false, 0.0f};
  const TextLayout t = lay(l);
  EXPECT_TRUE(t.decorations.empty());
  ASSERT_FALSE(t.glyphs.empty());
  EXPECT_LT(t.glyphs.size(), 26u);  // the glyphs past the end of the path are dropped
  for (const PlacedGlyph& g : t.glyphs) {
    EXPECT_EQ(g.kind, GlyphKind::OnPath);
    EXPECT_FLOAT_EQ(g.dir[0], 1.0f);
  }
}

TEST_F(Layout, VerticalColumns) {
  T::TextLayer latin = boxed("Abc def", 100, 200);
  latin.orientation = T::Orientation::Vertical;
  const TextLayout t = lay(latin);
  ASSERT_TRUE(t.vertical);
  ASSERT_EQ(t.glyphs.size(), 7u);
  float previous = -1e9f;
  for (const PlacedGlyph& g : t.glyphs) {
    EXPECT_EQ(g.kind, GlyphKind::Sideways);
    EXPECT_GT(g.y, previous);  // read from top to bottom
    previous = g.y;
  }
  // The first column's centre line lies half an em inside the box's right edge.
  ASSERT_EQ(t.lines.size(), 1u);
  EXPECT_NEAR(-t.lines[0].baseline, 10.0f + 100.0f - 6.0f, 1e-3);
  const auto b = t.bounds();
  ASSERT_TRUE(b);
  EXPECT_NEAR((*b)[2], 110.0f, 1e-3);
  EXPECT_NEAR((*b)[0], 98.0f, 1e-3);
  EXPECT_EQ(t.caret_segment(0)[1], t.caret_segment(0)[3]);  // a stroke across the column

  std::ifstream in("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", std::ios::binary);
  if (!in) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  (void)db_.register_font_data(corvanthel_base::read_all(in));
  T::TextLayer cjk = boxed(
      "\xEF\xBC\x88\xE6\xBC\xA2\xEF\xBC\x89"
      "A",
      100, 200);
  cjk.orientation = T::Orientation::Vertical;
  const TextLayout v = lay(cjk);
  ASSERT_EQ(v.glyphs.size(), 4u);
  EXPECT_EQ(v.glyphs[0].kind, GlyphKind::Upright);  // the font has vertical parentheses
  EXPECT_EQ(v.glyphs[1].kind, GlyphKind::Upright);
  EXPECT_EQ(v.glyphs[2].kind, GlyphKind::Upright);
  EXPECT_EQ(v.glyphs[3].kind, GlyphKind::Sideways);
}

TEST(LayoutQueries, TextPositions) {
  EXPECT_EQ(byte_index("a\xC3\xA9z", 0), 0u);
  EXPECT_EQ(byte_index("a\xC3\xA9z", 2), 3u);
  EXPECT_EQ(byte_index("a\xC3\xA9z", 9), 4u);
  using R = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(split_paragraphs(""), (R{{0, 0}}));
  EXPECT_EQ(split_paragraphs("a\r\nb"), (R{{0, 3}, {3, 4}}));
  EXPECT_EQ(split_paragraphs("a\rb\n"), (R{{0, 2}, {2, 4}, {4, 4}}));
  const std::string text = "one, two  three";
  const std::tuple<std::size_t, bool, std::size_t> cases[] = {
      {1, true, 3},  {3, true, 8},  {4, true, 8},   {15, true, 15},  {99, true, 15},
      {5, false, 0}, {9, false, 5}, {10, false, 5}, {12, false, 10}, {0, false, 0},
  };
  for (const auto& [i, forward, want] : cases)
    EXPECT_EQ(word_boundary(text, i, forward), want) << i << forward;
}

TEST_F(Layout, LineEdgesAndSteps) {
  const std::string text = "first line\nsecond line\nthird";
  const TextLayout t = lay(layer(text));
  ASSERT_EQ(t.lines.size(), 3u);
  EXPECT_EQ(line_edge(t, text, 13, false), 11u);
  EXPECT_EQ(line_edge(t, text, 13, true), 22u);
  EXPECT_EQ(line_step(t, text, 3, -1, t.caret(3).x), 0u);
  EXPECT_EQ(line_step(t, text, 25, 1, t.caret(25).x), 28u);
  const std::size_t down = line_step(t, text, 2, 1, t.caret(2).x);
  EXPECT_GE(down, 11u);
  EXPECT_LE(down, 14u);
  // Between two lines at equal distance the upper one wins.
  const float gap =
      (t.lines[0].baseline + t.lines[0].descent + t.lines[1].baseline - t.lines[1].ascent) / 2.0f;
  EXPECT_LE(t.hit_test_line(1000.0f, gap), 10u);
  EXPECT_EQ(t.hit_test_line(-100.0f, t.lines[1].baseline), 11u);
  EXPECT_EQ(t.caret(28).x, t.lines[2].x1);
  const auto b = t.bounds();
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, *t.line_bounds());
}

TEST(TextEngine, PairKerning) {
  TextEngine e;
  const T::TextLayer av = layer("AVx\nab", style(100.0f));
  EXPECT_LT(e.pair_kerning(av, 0, 72.0f).value(), -10.0f);  // the font kerns A and V
  EXPECT_FALSE(e.pair_kerning(av, 2, 72.0f));               // before a line break
  EXPECT_FALSE(e.pair_kerning(av, 3, 72.0f));               // at the break
  EXPECT_FALSE(e.pair_kerning(av, 5, 72.0f));               // the last character
  EXPECT_FALSE(e.pair_kerning(av, 99, 72.0f));
  EXPECT_NEAR(e.pair_kerning(layer("HH", style(100.0f)), 0, 72.0f).value(), 0.0f, 1e-3);
  T::CharStyle manual = style(100.0f);
  manual.kern = 50.0f;
  EXPECT_NEAR(e.pair_kerning(layer("HH", manual), 0, 72.0f).value(), 50.0f, 0.01f);
  // A pair split by wrapping lies on two lines.
  T::TextLayer wrapped = boxed("aaaa bbbb", 30, 400);
  EXPECT_FALSE(e.pair_kerning(wrapped, 4, 72.0f));
}

// Whether `bytes` hold `text` as UTF-16 (big-endian), the form of the type data's font names.
bool holds_utf16(const std::vector<std::uint8_t>& bytes, std::string_view text) {
  std::vector<std::uint8_t> want;
  for (char c : text) want.insert(want.end(), {0, static_cast<std::uint8_t>(c)});
  return std::search(bytes.begin(), bytes.end(), want.begin(), want.end()) != bytes.end();
}

TEST(TextEngine, TypeDataNamesEveryRunsFont) {
  TextEngine e;
  T::CharStyle unnamed = style();
  unnamed.font_family.clear();
  unnamed.weight = 600;
  T::CharStyle named = style();
  named.postscript_name = "Some-Font";
  T::TextLayer l = layer("ab", unnamed);
  l.runs = {{1, unnamed}, {1, named}};
  const auto data = e.tysh(l, std::nullopt, 72.0);
  EXPECT_TRUE(holds_utf16(data, "Inter-SemiBold"));
  EXPECT_TRUE(holds_utf16(data, "Some-Font"));
  EXPECT_FALSE(l.runs[0].style.postscript_name);  // the caller's layer is unchanged
}

TEST(TextEngine, SharedEngineIsCreatedOnce) {
  TextEngine* seen[2] = {};
  std::thread a([&] { seen[0] = &shared().engine; });
  std::thread b([&] { seen[1] = &shared().engine; });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  auto guard = shared();
  EXPECT_EQ(&guard.engine, seen[0]);
}

std::vector<std::uint8_t> font_file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return corvanthel_base::read_all(in);
}

void expect_same_glyphs(const TextLayout& a, const TextLayout& b) {
  ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
  for (std::size_t i = 0; i < a.glyphs.size(); ++i) {
    EXPECT_EQ(a.glyphs[i].glyph, b.glyphs[i].glyph) << i;
    EXPECT_EQ(a.glyphs[i].x, b.glyphs[i].x) << i;
    EXPECT_EQ(a.glyphs[i].y, b.glyphs[i].y) << i;
    EXPECT_EQ(a.faces[a.glyphs[i].face].data, b.faces[b.glyphs[i].face].data) << i;
  }
}

// The database keeps the faces layout opens: a thousand layers open their family's face once
// (whichever layouter lays them out), a fallback face is opened only for a character that the
// faces before it lack, and fonts added later are found.
TEST(LayoutFaces, EachFaceIsOpenedOnceAndFallbacksOnlyWhenNeeded) {
  const std::vector<std::uint8_t> cjk =
      font_file_bytes("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  if (cjk.empty()) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  fonts::FontDb db;
  // A fallback family ahead of the CJK ones; it has no ideographs.
  ASSERT_FALSE(
      db.register_font_data(font_file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
          .empty());
  EXPECT_EQ(db.loaded_face_count(), 0u);
  Layouter layouter;
  const TextLayout first = layouter.layout(db, layer("Layer 0"), 72.0f);
  for (int i = 0; i < 1000; ++i) {
    Layouter own;
    const TextLayout t =
        (i % 2 ? own : layouter).layout(db, layer("Layer " + std::to_string(i)), 72.0f);
    ASSERT_EQ(t.faces.size(), 1u);
  }
  EXPECT_EQ(db.loaded_face_count(), 1u);  // Inter
  expect_same_glyphs(layouter.layout(db, layer("Layer 0"), 72.0f), first);

  // Neither Inter nor DejaVu Sans has 漢: both are asked, and the ideograph stays with Inter.
  const std::string han = "Layer \xE6\xBC\xA2";
  EXPECT_EQ(layouter.layout(db, layer(han), 72.0f).faces.size(), 1u);
  EXPECT_EQ(db.loaded_face_count(), 2u);

  // Once the CJK collection is installed, one of its faces is opened for the ideograph; the
  // collection's other faces are never opened.
  ASSERT_FALSE(db.register_font_data(cjk).empty());
  for (int i = 0; i < 1000; ++i) {
    const TextLayout t = layouter.layout(db, layer(han + std::to_string(i)), 72.0f);
    ASSERT_EQ(t.faces.size(), 3u);  // Latin, the ideograph, the digits
    EXPECT_EQ(t.faces[1].data->size(), cjk.size());
  }
  EXPECT_EQ(db.loaded_face_count(), 3u);
}

// A face tells the characters its character map has from what it read of the map once, the
// first 256 of them included: the same answers as the map, on both sides of that bound and for
// the characters the faces lack.
TEST(LayoutFaces, FacesMapWhatTheirCharacterMapsMap) {
  fonts::FontDb db;
  ASSERT_FALSE(
      db.register_font_data(font_file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
          .empty());
  for (const char* family : {"Inter", "DejaVu Sans"}) {
    const fonts::LoadedFace* face = db.loaded_face(family, 400, false);
    ASSERT_NE(face, nullptr) << family;
    std::size_t lacking = 0;
    for (char32_t c = 0; c < 600; ++c) {
      const bool mapped = FT_Get_Char_Index(face->ft->get(), c) != 0;
      lacking += mapped ? 0 : 1;
      EXPECT_EQ(face->maps(c), mapped) << family << " U+" << std::hex << std::uint32_t(c);
    }
    EXPECT_GT(lacking, 0u) << family;
  }
}

// A cluster's glyphs keep their order as they grow past the ones held in place.
// Layout answers ASCII on its own: every character must read as the character database has it.
TEST(LayoutCharacters, WhiteSpaceAndMarksAreThoseOfTheCharacterDatabase) {
  std::size_t wrong = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const auto u = static_cast<UChar32>(c);
    const bool mark = (u_getIntPropertyValue(u, UCHAR_GENERAL_CATEGORY_MASK) & U_GC_M_MASK) != 0;
    if (detail::is_white_space(c) != static_cast<bool>(u_isUWhiteSpace(u)) || detail::is_mark(c) != mark) {
      if (wrong++ < 5) ADD_FAILURE() << "character " << std::uint32_t(c);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(LayoutFaces, ClusterGlyphsKeepTheirOrder) {
  detail::ClusterGlyphs glyphs;
  EXPECT_TRUE(glyphs.empty());
  for (std::uint32_t n = 1; n <= 5; ++n) {
    glyphs.push_back({n, float(n), -float(n), 2.0f * float(n)});
    ASSERT_EQ(glyphs.size(), n);
    std::uint32_t want = 1;
    for (const detail::Glyph& g : glyphs) {
      EXPECT_EQ(g.id, want);
      EXPECT_EQ(g.x_offset, float(want));
      EXPECT_EQ(g.advance, 2.0f * float(want));
      ++want;
    }
    EXPECT_EQ(glyphs.front().id, 1u);
    EXPECT_EQ(glyphs.back().id, n);
  }
}

// The engine's database serves the interface and the import jobs in turn, each under the
// engine's lock: faces it opened on a thread that has ended, and whose FreeType library ended with
// it, still lay out, and give what they gave.
TEST(LayoutFaces, FacesOutliveTheThreadThatOpenedThem) {
  fonts::FontDb db;
  Layouter layouter;
  const T::TextLayer l = layer("Jobs end, faces stay: fi AV");
  TextLayout first;
  std::thread([&] { first = layouter.layout(db, l, 72.0f); }).join();
  // Another thread opens and closes faces of its own meanwhile.
  std::thread([&] {
    fonts::FontDb other;
    Layouter own;
    (void)own.layout(other, l, 72.0f);
  }).join();
  expect_same_glyphs(layouter.layout(db, l, 72.0f), first);
  TextLayout third;
  std::thread([&] { third = layouter.layout(db, l, 72.0f); }).join();
  expect_same_glyphs(third, first);
  EXPECT_EQ(db.loaded_face_count(), 1u);
}

}  // namespace
}  // namespace corvanthel_text::layout

namespace corvanthel_text::layout {
namespace {

// Damaged font files (cut short, or with bytes overwritten in their tables) are either refused
// or laid out and drawn without reading outside their data.
TEST(HostileFonts, DamagedFilesLayOutOrAddNothing) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  const std::vector<std::uint8_t> font = corvanthel_base::read_all(in);
  ASSERT_GT(font.size(), 100000u);
  std::vector<std::vector<std::uint8_t>> damaged;
  for (std::size_t cut : {std::size_t{12}, std::size_t{200}, std::size_t{5000}, font.size() / 2})
    damaged.emplace_back(font.begin(), font.begin() + static_cast<std::ptrdiff_t>(cut));
  for (std::size_t at : {std::size_t{4}, std::size_t{20}, std::size_t{300}, std::size_t{4000}}) {
    std::vector<std::uint8_t> v = font;
    for (std::size_t k = 0; k < 16; ++k) v[at + k] = 0xFF;
    damaged.push_back(std::move(v));
  }
  for (const auto& bytes : damaged) {
    fonts::FontDb db;
    const auto names = db.register_font_data(bytes);
    if (names.empty()) {
      EXPECT_EQ(db.families().size(), 2u);
      continue;
    }
    T::TextLayer l;
    l.text = "Damaged fonts, fi AV";
    T::CharStyle s;
    s.font_family = names.front();
    s.kerning = T::Kerning::Optical;
    l.runs = {{l.text.size(), s}};
    Layouter layouter;
    const TextLayout t = layouter.layout(db, l, 72.0f);
    for (const PlacedGlyph& g : t.glyphs) EXPECT_LT(g.face, t.faces.size());
  }
}

}  // namespace
}  // namespace corvanthel_text::layout
