// Character and paragraph styles and text warps as record JSON.
#include <gtest/gtest.h>

#include "corvanthel_doc/text_styles.hpp"
#include "records_test_util.hpp"

namespace records_text_test {
namespace {

using namespace records_test;
namespace text = corvanthel_doc::text;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;

// An empty object and an empty array both read as the default style, so no field of either record
// is required and a positional array may stop early. After the defaults come the other spellings a
// reader accepts, then the writer.
TEST(RecordsText, DefaultsAndAcceptedForms) {
  const text::CharStyle char_defaults;
  const text::ParagraphStyle para_defaults;
  EXPECT_EQ(*records::read<text::CharStyle>(J("{}")), char_defaults);
  EXPECT_EQ(*records::read<text::CharStyle>(J("[]")), char_defaults);
  EXPECT_EQ(*records::read<text::ParagraphStyle>(J("{}")), para_defaults);
  EXPECT_EQ(*records::read<text::ParagraphStyle>(J("[]")), para_defaults);
  EXPECT_EQ(char_defaults.weight, 400);
  EXPECT_EQ(char_defaults.size_pt, 12.0f);
  EXPECT_EQ(char_defaults.color, (Color{ColorMode::Rgb, {0, 0, 0, 0}, 1}));
  EXPECT_TRUE(char_defaults.ligatures);
  EXPECT_EQ(para_defaults.auto_leading, 1.2f);
  EXPECT_EQ(para_defaults.direction, text::TextDirection::Auto);
  EXPECT_TRUE(para_defaults.every_line_composer);

  // The key `postscriptName` is not the field's name `postscript_name`, so it is skipped as
  // unknown. Were it matched, the number 5 would be refused as text and the read would fail.
  auto sized = records::read<text::CharStyle>(J(R"({"size_pt": 24, "postscriptName": 5})"));
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->size_pt, 24.0f);
  // Null is a legal value here because `leading_pt` is optional and reads as empty. The same null
  // for `size_pt` or `color` is an error, as the table in ErrorTexts shows.
  EXPECT_FALSE(records::read<text::CharStyle>(J(R"({"leading_pt": null})"))->leading_pt);
  EXPECT_EQ(records::read<text::CharStyle>(J(R"({"leading_pt": 14})"))->leading_pt, 14.0f);
  // A choice without data may be written as its bare name or as an object of one key with a null
  // value, so this equals `"kerning": "Optical"`.
  EXPECT_EQ(records::read<text::CharStyle>(J(R"({"kerning": {"Optical": null}})"))->kerning, text::Kerning::Optical);
  EXPECT_EQ(records::read<text::CharStyle>(J(R"({"style_sheet": 4294967295})"))->style_sheet, 4294967295u);
  EXPECT_EQ(records::read<text::ParagraphStyle>(J(R"({"direction": "Ltr"})"))->direction, text::TextDirection::Ltr);
  // The object form and the positional form of a feature may stand side by side in one list, and
  // the list keeps its order. 650.5 has an exact float form, so the comparison below needs no
  // tolerance.
  auto features = records::read<text::CharStyle>(
      J(R"({"features": [{"tag": "liga", "value": 0}, ["ss01", 1]], "variations": [["wght", 650.5]]})"));
  ASSERT_TRUE(features);
  EXPECT_EQ(features->features, (std::vector<text::FontFeature>{{"liga", 0}, {"ss01", 1}}));
  EXPECT_EQ(features->variations, (std::vector<text::FontVariation>{{"wght", 650.5f}}));

  text::CharStyle full;
  full.font_family = "Serif";
  full.postscript_name = "Serif-Bold";
  full.weight = 700;
  full.color = Color{ColorMode::Cmyk, {0, 1, 1, 0}, 0.5f};
  full.leading_pt = 18;
  full.caps = text::Caps::SmallCaps;
  full.position = text::BaselinePosition::Subscript;
  full.features = {{"kern", 1}};
  full.variations = {{"wdth", 87.5f}};
  full.language = "de";
  full.style_sheet = 3;
  EXPECT_EQ(round_trip(full), full);
  text::ParagraphStyle para;
  para.align = text::TextAlign::JustifyAll;
  para.direction = text::TextDirection::Rtl;
  para.hyphenate = true;
  para.style_sheet = 3;
  EXPECT_EQ(round_trip(para), para);
  // An unset `style_sheet` is left out instead of written as null: a paragraph style has 10 keys
  // by default and 11 with a sheet. The full character style sets two optional fields,
  // `leading_pt` and `style_sheet`, yet has one key more than the default (26 against 25), so an
  // unset leading still gets its key.
  EXPECT_EQ(records::to_json(para).find("style_sheet")->as_uint(), 3u);
  EXPECT_EQ(records::to_json(para_defaults).find("style_sheet"), nullptr);
  EXPECT_EQ(records::to_json(para_defaults).as_object().size(), 10u);
  EXPECT_EQ(records::to_json(char_defaults).as_object().size(), 25u);
  EXPECT_EQ(records::to_json(full).as_object().size(), 26u);
}

TEST(RecordsText, DifferencesAndSparseAttributes) {
  namespace styles = corvanthel_doc::text_styles;
  text::CharStyle a;
  text::CharStyle b = a;
  EXPECT_TRUE(styles::diff_attrs(a, a).empty());
  b.size_pt = 30;
  b.style_sheet = 7;
  const auto diff = styles::diff_attrs(b, a);
  // Two fields differ, `size_pt` (30 against 12) and `style_sheet` (7 against unset), but the
  // result has one entry: the sheet reference does not count as an attribute difference.
  ASSERT_EQ(diff.size(), 1u);
  EXPECT_TRUE(diff.contains("size_pt"));
  EXPECT_TRUE(styles::validate<text::CharStyle>(J(R"({"style_sheet": 5})").as_object()));
  EXPECT_EQ(
      to_string(
          styles::validate<text::CharStyle>(J(R"({"size_pt": "Center"})").as_object()).error()),
      "invalid type: string \"Center\", expected f32");
  // `validate` is stricter about keys than the record reader: a name the style lacks is an error
  // here, while a read skips it. `align` belongs to the paragraph style, so it is refused for a
  // character style and accepted below for a paragraph.
  EXPECT_EQ(
      to_string(styles::validate<text::CharStyle>(J(R"({"align": "Center"})").as_object()).error()),
      "unknown style attribute \"align\"");
  EXPECT_TRUE(styles::validate<text::ParagraphStyle>(J(R"({"align": "Center"})").as_object()));
}

TEST(RecordsText, TextWarpIsWrittenWithItsStoredStyle) {
  EXPECT_TRUE(records::to_json(std::optional<text::TextWarp>{}).is_null());
  EXPECT_EQ(records::to_json(std::optional<text::TextWarp>{text::TextWarp{"warpBulge", 50, 0, 0, true}}),
            J(R"({"horizontal": true, "horizontal_distortion": 0.0, "style": "warpBulge", "value": 50.0,
                  "vertical_distortion": 0.0})"));
  // The style is free text, not checked against a list. The float 0.1f is widened to double before
  // it is written, so the expected number is 0.10000000149011612 and not 0.1.
  EXPECT_EQ(records::to_json(std::optional<text::TextWarp>{text::TextWarp{"anything at all", -10, 0.1f, 20, false}}),
            J(R"({"horizontal": false, "horizontal_distortion": 0.10000000149011612, "style": "anything at all",
                  "value": -10.0, "vertical_distortion": 20.0})"));
}

struct TextErrorCase {
  const char* what;
  std::string (*read)(std::string_view);
  const char* text;
  const char* message;
};

TEST(RecordsText, ErrorTexts) {
  // Integer fields judge the kind of the JSON number before its size: 700.0 is refused as floating
  // point though it is whole, while 70000 is an integer and fails on range, as a u16 ends at
  // 65535. The array of 12 is one longer than the paragraph style's 11 fields.
  const TextErrorCase cases[] = {
      {"weight fraction", error_of<text::CharStyle>, R"({"weight": 400.5})",
       "invalid type: floating point `400.5`, expected u16"},
      {"weight whole fraction", error_of<text::CharStyle>, R"({"weight": 700.0})",
       "invalid type: floating point `700.0`, expected u16"},
      {"weight negative", error_of<text::CharStyle>, R"({"weight": -1})",
       "invalid value: integer `-1`, expected u16"},
      {"weight too large", error_of<text::CharStyle>, R"({"weight": 70000})",
       "invalid value: integer `70000`, expected u16"},
      {"sheet too large", error_of<text::CharStyle>, R"({"style_sheet": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"kerning case", error_of<text::CharStyle>, R"({"kerning": "optical"})",
       "unknown variant `optical`, expected one of `Metrics`, `Optical`, `Off`"},
      {"colour null", error_of<text::CharStyle>, R"({"color": null})",
       "invalid type: null, expected struct Color"},
      {"features null", error_of<text::CharStyle>, R"({"features": null})",
       "invalid type: null, expected a sequence"},
      {"size null", error_of<text::CharStyle>, R"({"size_pt": null})",
       "invalid type: null, expected f32"},
      {"feature without value", error_of<text::CharStyle>, R"({"features": [{"tag": "liga"}]})",
       "missing field `value`"},
      {"variation without axis", error_of<text::CharStyle>, R"({"variations": [{"value": 1}]})",
       "missing field `axis`"},
      {"long array", error_of<text::ParagraphStyle>,
       R"(["Left", 0, 0, 0, 0, 0, 1.2, "Auto", false, true, null, 1])",
       "invalid length 12, expected fewer elements in array"},
      {"align lower case", error_of<text::ParagraphStyle>, R"({"align": "left"})",
       "unknown variant `left`, expected one of `Left`, `Center`, `Right`, `JustifyLeft`, "
       "`JustifyCenter`, "
       "`JustifyRight`, `JustifyAll`"},
      {"direction lower case", error_of<text::ParagraphStyle>, R"({"direction": "ltr"})",
       "unknown variant `ltr`, expected one of `Auto`, `Ltr`, `Rtl`"},
      {"not a record", error_of<text::ParagraphStyle>, R"("Left")",
       "invalid type: string \"Left\", expected struct ParagraphStyle"},
      {"char not a record", error_of<text::CharStyle>, "12",
       "invalid type: integer `12`, expected struct CharStyle"},
  };
  for (const TextErrorCase& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.what;
}

}  // namespace
}  // namespace records_text_test
