/*
 * Checks how style_props turns a character style into layout values: quoted lists for fonts,
 * features and variations, limited numbers, flags and a locale. Each case starts from a default
 * CharStyle and sets only some fields, so the defaults are part of what is expected.
 */
#include "corvanthel_text/style_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvanthel_text::layout {
namespace {

namespace T = corvanthel_doc::text;

TEST(StyleMap, FontStack) {
  const std::vector<std::string> fallback = {"DejaVu Sans", "Noto Sans CJK JP"};
  T::CharStyle s;
  s.font_family = R"(My "Odd" \Font)";
  // Quotes and backslashes are removed from the family name, which would otherwise break the
  // quoted list. The fallbacks follow in order, and the generic family comes last, unquoted.
  EXPECT_EQ(style_props(s, fallback, 0, 1).font_stack,
            R"("My Odd Font", "DejaVu Sans", "Noto Sans CJK JP", sans-serif)");
  s.font_family.clear();
  // An empty family adds no entry, so the stack starts with the first fallback.
  EXPECT_EQ(style_props(s, std::vector<std::string>{"Inter"}, 0, 1).font_stack,
            R"("Inter", sans-serif)");
}

TEST(StyleMap, SizesWeightsAndSpacing) {
  struct Case {
    float size_pt, scale;
    std::uint16_t weight;
    float tracking;
    bool faux_bold, faux_italic;
    float want_size, want_weight, want_spacing;
  };
  // Size is multiplied by scale (12 * 2 = 24) and a zero size is raised to 0.01. Weight is held to
  // 1 through 1000. Tracking counts thousandths of the size: 100 at size 10 gives 1. Faux bold
  // widens the spacing, more so with faux italic, while faux italic alone adds nothing.
  const Case cases[] = {
      {12, 2, 400, 0, false, false, 24, 400, 0},
      {0, 1, 0, 0, false, false, 0.01f, 1, 0},
      {10, 1, 1200, 100, false, false, 10, 1000, 1},
      {100, 1, 700, 0, true, false, 100, 700, 2.685546875f},
      {100, 1, 700, 0, true, true, 100, 700, 2.880859375f},
      {100, 1, 400, 0, false, true, 100, 400, 0},
  };
  for (const Case& c : cases) {
    T::CharStyle s;
    s.size_pt = c.size_pt;
    s.weight = c.weight;
    s.tracking = c.tracking;
    s.faux_bold = c.faux_bold;
    s.faux_italic = c.faux_italic;
    const StyleProps p = style_props(s, {}, 3, c.scale);
    EXPECT_FLOAT_EQ(p.font_size, c.want_size);
    EXPECT_EQ(p.font_weight, c.want_weight);
    EXPECT_NEAR(p.letter_spacing, c.want_spacing, 1e-4);
    // The index passed as third argument, 3, comes back as the first brush field.
    EXPECT_EQ(p.brush, (RunBrush{3, 0}));
  }
}

TEST(StyleMap, Features) {
  struct Case {
    T::Kerning kerning;
    float kern;
    bool ligatures, dlig;
    T::Caps caps;
    std::vector<T::FontFeature> features;
    std::string want;
  };
  // NaN does not compare equal to zero, so it must count as a manual kern.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Default settings write nothing. Any manual kern, like Optical or Off, turns the font's own
  // kerning off, and disabled ligatures need two tags. AllCaps adds no feature. The tags "abc" and
  // "s\xC3\xA9" are three bytes long and are dropped, while the four-letter ones keep their order
  // and values.
  const Case cases[] = {
      {T::Kerning::Metrics, 0, true, false, T::Caps::Normal, {}, ""},
      {T::Kerning::Optical, 0, true, false, T::Caps::Normal, {}, R"("kern" 0)"},
      {T::Kerning::Off, 0, true, false, T::Caps::Normal, {}, R"("kern" 0)"},
      {T::Kerning::Metrics, 20, true, false, T::Caps::Normal, {}, R"("kern" 0)"},
      {T::Kerning::Metrics, nan, true, false, T::Caps::Normal, {}, R"("kern" 0)"},
      {T::Kerning::Metrics,
       0,
       false,
       false,
       T::Caps::SmallCaps,
       {},
       R"("liga" 0, "clig" 0, "smcp" 1)"},
      {T::Kerning::Metrics, 0, true, true, T::Caps::AllCaps, {}, R"("dlig" 1)"},
      {T::Kerning::Metrics,
       0,
       true,
       false,
       T::Caps::Normal,
       {{"ss01", 1}, {"abc", 1}, {"s\xC3\xA9", 1}, {"salt", 3}},
       R"("ss01" 1, "salt" 3)"},
  };
  for (const Case& c : cases) {
    T::CharStyle s;
    s.kerning = c.kerning;
    s.kern = c.kern;
    s.ligatures = c.ligatures;
    s.discretionary_ligatures = c.dlig;
    s.caps = c.caps;
    s.features = c.features;
    EXPECT_EQ(style_props(s, {}, 0, 1).features, c.want) << c.want;
  }
}

TEST(StyleMap, VariationsSlantDecorationsAndLanguage) {
  T::CharStyle s;
  s.variations = {{"wght", 650.5f}, {"wdth", 0.1f}, {"bad", 1}, {"opsz", 1e-7f}};
  s.italic = true;
  s.underline = true;
  s.language = "ja_JP";
  StyleProps p = style_props(s, {}, 0, 1);
  // Numbers are written in short form without an exponent: 0.1f stays 0.1 and 1e-7f is spelled
  // out. The three-letter tag is skipped without losing the entries after it.
  EXPECT_EQ(p.variations, R"("wght" 650.5, "wdth" 0.1, "opsz" 0.0000001)");
  EXPECT_TRUE(p.italic);
  EXPECT_TRUE(p.underline);
  EXPECT_FALSE(p.strikethrough);
  s.language = "de-CH";
  EXPECT_EQ(style_props(s, {}, 0, 1).locale, "de-CH");
  // An unusable language gives no locale, just as an unset one does.
  s.language = "!!";
  EXPECT_EQ(style_props(s, {}, 0, 1).locale, std::nullopt);
  s.language.reset();
  EXPECT_EQ(style_props(s, {}, 0, 1).locale, std::nullopt);
}

}  // namespace
}  // namespace corvanthel_text::layout
