// EngineData attributes to character and paragraph styles: scaling by resolution, lookup order
// between own and inherited dictionaries, flags, indices, features, colours and alignments; and
// the guesses made from PostScript font names.
#include "corvanthel_text/psd_styles.hpp"

#include <gtest/gtest.h>

#include "corvanthel_text/fonts.hpp"

namespace corvanthel_text::psd {
namespace {

namespace T = corvanthel_doc::text;
using engine_data::Value;

// Parses a bare EngineData value with no block around it. A parse error fails the test and gives
// an empty Value, so the remaining checks still run.
Value styles_read(std::string_view text) {
  auto v = engine_data::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Value();
}

// The order matters: /Font in the tests is an index into this list.
const std::vector<std::string> kStyleFonts{"ArialMT-BoldItalic", "Inter-Light", "Helvetica"};

TEST(PsdStyles, ScalesPixelSizesByResolution) {
  // The last argument is the factor from pixels to points: 50 * 0.24 = 12, 60 * 0.24 = 14.4 and 10
  // * 0.24 = 2.4. Tracking passes through unscaled.
  const auto s = char_style(
      nullptr,
      styles_read(
          "<< /FontSize 50 /AutoLeading false /Leading 60 /Tracking 100 /BaselineShift 10 >>"),
      kStyleFonts, 0.24f);
  EXPECT_FLOAT_EQ(s.size_pt, 12.0f);
  ASSERT_TRUE(s.leading_pt.has_value());
  EXPECT_FLOAT_EQ(*s.leading_pt, 14.4f);
  EXPECT_FLOAT_EQ(s.tracking, 100.0f);
  EXPECT_FLOAT_EQ(s.baseline_shift_pt, 2.4f);
  // /Leading counts only when /AutoLeading is given as false. A missing flag acts like true, so
  // the 60 is ignored in both texts.
  for (auto own : {"<< /AutoLeading true /Leading 60 >>", "<< /Leading 60 >>"}) {
    EXPECT_FALSE(char_style(nullptr, styles_read(own), kStyleFonts, 1).leading_pt.has_value())
        << own;
  }
  // Indents and spacing are lengths and are halved. In a paragraph /AutoLeading is a ratio, not a
  // flag, so 1.5 is not scaled.
  const auto p = para_style(nullptr,
                            styles_read("<< /FirstLineIndent 10 /StartIndent 20 /EndIndent 30 "
                                        "/SpaceBefore 40 /SpaceAfter 50 /AutoLeading 1.5 >>"),
                            0.5f);
  EXPECT_EQ(p.first_line_indent_pt, 5);
  EXPECT_EQ(p.start_indent_pt, 10);
  EXPECT_EQ(p.end_indent_pt, 15);
  EXPECT_EQ(p.space_before_pt, 20);
  EXPECT_EQ(p.space_after_pt, 25);
  EXPECT_EQ(p.auto_leading, 1.5f);
}

TEST(PsdStyles, OwnEntriesDecideEvenWhenOfTheWrongKind) {
  const Value inherited = styles_read("<< /FontSize 30 /Underline true >>");
  // The inherited 30 would give 30 * 0.5 = 15. The result is 12, so an own entry of the wrong kind
  // hides the inherited one and the default applies.
  EXPECT_EQ(char_style(&inherited, styles_read("<< /FontSize (x) >>"), kStyleFonts, 0.5f).size_pt,
            12.0f);
  const auto s = char_style(&inherited, styles_read("<< >>"), kStyleFonts, 0.5f);
  EXPECT_EQ(s.size_pt, 15.0f);
  EXPECT_TRUE(s.underline);
  // A non-dictionary counts as empty.
  EXPECT_EQ(char_style(&inherited, Value::integer(3), kStyleFonts, 1).size_pt, 30.0f);
}

TEST(PsdStyles, FontIndicesSelectNamesAndGuesses) {
  struct Case {
    std::string_view font;
    std::optional<std::string> postscript;
    std::string family;
    std::uint16_t weight;
    bool italic;
  };
  // Fractions are cut off, so 0.7 selects entry 0. An index past the three fonts, a negative one
  // and a value that is no number select no font: there is no PostScript name, the family stays
  // empty and the weight is 400.
  const Case cases[] = {
      {"0", "ArialMT-BoldItalic", "Arial", 700, true},
      {"0.7", "ArialMT-BoldItalic", "Arial", 700, true},
      {"1", "Inter-Light", "Inter", 300, false},
      {"2", "Helvetica", "Helvetica", 400, false},
      {"5", std::nullopt, "", 400, false},
      {"-1", std::nullopt, "", 400, false},
      {"/x", std::nullopt, "", 400, false},
  };
  for (const auto& c : cases) {
    const auto s =
        char_style(nullptr, styles_read("<< /Font " + std::string(c.font) + " >>"), kStyleFonts, 1);
    EXPECT_EQ(s.postscript_name, c.postscript) << c.font;
    EXPECT_EQ(s.font_family, c.family) << c.font;
    EXPECT_EQ(s.weight, c.weight) << c.font;
    EXPECT_EQ(s.italic, c.italic) << c.font;
  }
}

TEST(PsdStyles, GuessesFamilyWeightAndSlantFromPostScriptNames) {
  struct Case {
    std::string_view name;
    fonts::ResolvedFont want;
  };
  // The part after the hyphen gives weight and slant, with the short It accepted as well as Italic
  // and Oblique. The family is split into words before capitals, and the PSMT ending is dropped.
  // Pro-Thin shows that Pro survives when it is the whole family name.
  const Case cases[] = {
      {"", {"", 400, false}},
      {"TimesNewRomanPSMT", {"Times New Roman", 400, false}},
      {"MinionPro-SemiboldIt", {"Minion Pro", 600, true}},
      {"SourceSansPro-ExtraLightItalic", {"Source Sans Pro", 200, true}},
      {"Courier-Oblique", {"Courier", 400, true}},
      {"Roboto-Black", {"Roboto", 900, false}},
      {"Pro-Thin", {"Pro", 100, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(fonts::guess_from_postscript(c.name), c.want) << c.name;
}

TEST(PsdStyles, FlagsFeaturesCapsAndKerning) {
  // A name object is neither a flag nor a number and leaves ligatures on; the number 0 turns them
  // off.
  const auto d = char_style(nullptr, styles_read("<< /Ligatures /x >>"), kStyleFonts, 1);
  EXPECT_TRUE(d.ligatures);
  EXPECT_FALSE(char_style(nullptr, styles_read("<< /Ligatures 0 >>"), kStyleFonts, 1).ligatures);
  const auto f =
      char_style(nullptr, styles_read("<< /Fractions true /Swash 1 /Titling false /FauxBold 2 >>"),
                 kStyleFonts, 1);
  // The features come out in a fixed order, swsh before frac, although /Fractions is written
  // first. Numbers work as flags too, with 2 counting as set, and a feature that is false is left
  // out.
  EXPECT_EQ(f.features, (std::vector<T::FontFeature>{{"swsh", 1}, {"frac", 1}}));
  EXPECT_TRUE(f.faux_bold);
  // Caps value 3 is not a known one and reads as Normal.
  EXPECT_EQ(char_style(nullptr, styles_read("<< /FontCaps 3 >>"), kStyleFonts, 1).caps,
            T::Caps::Normal);
  EXPECT_EQ(char_style(nullptr, styles_read("<< /FontCaps 2 >>"), kStyleFonts, 1).caps,
            T::Caps::AllCaps);
  // The number is cut down to 2, not rounded to 3.
  EXPECT_EQ(char_style(nullptr, styles_read("<< /FontBaseline 2.9 >>"), kStyleFonts, 1).position,
            T::BaselinePosition::Subscript);
  // A false /AutoKerning means Off even when a manual /Kerning value stands beside it.
  EXPECT_EQ(char_style(nullptr, styles_read("<< /AutoKerning false /Kerning 25 >>"), kStyleFonts, 1)
                .kerning,
            T::Kerning::Off);
  // Infinite and NaN amounts become 0, so they cannot spread into later arithmetic, while a finite
  // negative amount is kept.
  EXPECT_EQ(char_style(nullptr, styles_read("<< /Kerning inf >>"), kStyleFonts, 1).kern, 0.0f);
  EXPECT_EQ(char_style(nullptr, styles_read("<< /Kerning nan >>"), kStyleFonts, 1).kern, 0.0f);
  EXPECT_EQ(char_style(nullptr, styles_read("<< /Kerning -40 >>"), kStyleFonts, 1).kern, -40.0f);
}

TEST(PsdStyles, FillColoursByTheirCountOfNumbers) {
  using corvanthel_color::ColorMode;
  const T::CharStyle defaults;
  struct Case {
    std::string_view fill;
    corvanthel_color::Color want;
  };
  // The first number is the alpha and the rest are channels, so 2, 4 and 5 numbers mean grey, RGB
  // and CMYK. Entries that are not numbers are dropped before counting: the list with /x has five
  // left and reads as CMYK. Channels are not clamped, as the 2 shows. Three numbers fit no mode
  // and keep the default colour.
  const Case cases[] = {
      {"<< /Values [ 1 .2 .4 .6 ] >>", {ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1}},
      {"<< /Values [ .5 .3 ] >>", {ColorMode::Grayscale, {0.3f, 0, 0, 0}, 0.5f}},
      {"<< /Values [ 1 0 /x 1 0 .5 ] >>", {ColorMode::Cmyk, {0, 1, 0, 0.5f}, 1}},
      {"<< /Values [ 1 2 0 0 ] >>", {ColorMode::Rgb, {2, 0, 0, 0}, 1}},
      {"<< /Values [ 1 0 0 ] >>", defaults.color},
      {"<< /Values 3 >>", defaults.color},
      {"[ 1 0 0 0 ]", defaults.color},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(char_style(nullptr, styles_read("<< /FillColor " + std::string(c.fill) + " >>"),
                         kStyleFonts, 1)
                  .color,
              c.want)
        << c.fill;
  }
}

TEST(PsdStyles, JustificationUsesTheEngineDataNumbering) {
  // Right comes before centre in this numbering, both for plain and for justified text, so the
  // values cannot be cast to an enum ordered otherwise. Numbers outside 0 to 6 read as Left.
  const std::pair<std::string_view, T::TextAlign> cases[] = {
      {"0", T::TextAlign::Left},          {"1", T::TextAlign::Right},
      {"2", T::TextAlign::Center},        {"3", T::TextAlign::JustifyLeft},
      {"4", T::TextAlign::JustifyRight},  {"5", T::TextAlign::JustifyCenter},
      {"6", T::TextAlign::JustifyAll},    {"7", T::TextAlign::Left},
      {"-1", T::TextAlign::Left},
  };
  for (const auto& [j, align] : cases) {
    EXPECT_EQ(
        para_style(nullptr, styles_read("<< /Justification " + std::string(j) + " >>"), 1).align,
        align)
        << j;
  }
}

TEST(PsdStyles, EmptyDictionariesGiveEveryDefault) {
  const Value empty = styles_read("<< >>");
  // The factor 0.24 would show if defaults were scaled as well; equality with a fresh style proves
  // that only values that were read are.
  EXPECT_EQ(char_style(nullptr, empty, kStyleFonts, 0.24f), T::CharStyle{});
  EXPECT_EQ(para_style(nullptr, empty, 0.24f), T::ParagraphStyle{});
  const auto p =
      para_style(nullptr, styles_read("<< /EveryLineComposer /x /AutoHyphenate true >>"), 1);
  EXPECT_TRUE(p.every_line_composer);
  EXPECT_TRUE(p.hyphenate);
}

}  // namespace
}  // namespace corvanthel_text::psd
