// Character and paragraph styles in the manifest: written text against fixtures written by
// hand, defaults, round trips and refused inputs with their messages along both reading paths.
#include <gtest/gtest.h>

#include "corvanthel_doc/text_json.hpp"
#include "manifest_test_support.hpp"

namespace {

using namespace manifest_test;
using corvanthel_doc::text::BaselinePosition;
using corvanthel_doc::text::Caps;
using corvanthel_doc::text::CharStyle;
using corvanthel_doc::text::FontFeature;
using corvanthel_doc::text::FontVariation;
using corvanthel_doc::text::Kerning;
using corvanthel_doc::text::ParagraphStyle;
using corvanthel_doc::text::TextAlign;
using corvanthel_doc::text::TextDirection;
using corvanthel_doc::text::AntiAlias;
using corvanthel_doc::text::Orientation;
using corvanthel_doc::text::ParagraphRun;
using corvanthel_doc::text::TextRun;
using corvanthel_doc::text::TextShape;

// Empty optionals are not all written alike: `postscript_name`, `leading_pt` and `language` appear
// as null, while an empty `style_sheet` leaves no key at all.
constexpr std::string_view kDefaultChar = R"({
  "font_family": "",
  "font_style": "",
  "postscript_name": null,
  "weight": 400,
  "italic": false,
  "size_pt": 12.0,
  "color": {
    "mode": "Rgb",
    "c": [
      0.0,
      0.0,
      0.0,
      0.0
    ],
    "alpha": 1.0
  },
  "tracking": 0.0,
  "leading_pt": null,
  "baseline_shift_pt": 0.0,
  "horizontal_scale": 1.0,
  "vertical_scale": 1.0,
  "underline": false,
  "strikethrough": false,
  "faux_bold": false,
  "faux_italic": false,
  "kerning": "Metrics",
  "kern": 0.0,
  "caps": "Normal",
  "position": "Normal",
  "ligatures": true,
  "discretionary_ligatures": false,
  "features": [],
  "variations": [],
  "language": null
})";

// Each field differs from its default in `kDefaultChar`, so a field lost in writing or reading
// cannot pass unnoticed. The f32 values appear as short decimals, 14.4f as 14.4, without the extra
// digits of a widening to 64 bits. `full_char` must match this text field by field.
constexpr std::string_view kFullChar = R"({
  "font_family": "Serif Text",
  "font_style": "Bold Italic",
  "postscript_name": "SerifText-BoldItalic",
  "weight": 700,
  "italic": true,
  "size_pt": 10.5,
  "color": {
    "mode": "Cmyk",
    "c": [
      0.1,
      0.2,
      0.3,
      0.4
    ],
    "alpha": 0.5
  },
  "tracking": -25.0,
  "leading_pt": 14.4,
  "baseline_shift_pt": 2.0,
  "horizontal_scale": 0.9,
  "vertical_scale": 1.1,
  "underline": true,
  "strikethrough": true,
  "faux_bold": true,
  "faux_italic": true,
  "kerning": "Optical",
  "kern": 15.0,
  "caps": "SmallCaps",
  "position": "Subscript",
  "ligatures": false,
  "discretionary_ligatures": true,
  "features": [
    {
      "tag": "ss01",
      "value": 1
    },
    {
      "tag": "ss01",
      "value": 0
    }
  ],
  "variations": [
    {
      "axis": "wght",
      "value": 650.5
    }
  ],
  "language": "de-CH",
  "style_sheet": 0
})";

CharStyle full_char() {
  CharStyle s;
  s.font_family = "Serif Text";
  s.font_style = "Bold Italic";
  s.postscript_name = "SerifText-BoldItalic";
  s.weight = 700;
  s.italic = true;
  s.size_pt = 10.5f;
  s.color = {corvanthel_color::ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 0.5f};
  s.tracking = -25.0f;
  s.leading_pt = 14.4f;
  s.baseline_shift_pt = 2.0f;
  s.horizontal_scale = 0.9f;
  s.vertical_scale = 1.1f;
  s.underline = s.strikethrough = s.faux_bold = s.faux_italic = true;
  s.kerning = Kerning::Optical;
  s.kern = 15.0f;
  s.caps = Caps::SmallCaps;
  s.position = BaselinePosition::Subscript;
  s.ligatures = false;
  s.discretionary_ligatures = true;
  // The same tag is listed twice with different values on purpose: features are a list, and both
  // entries must survive in their order.
  s.features = {FontFeature{"ss01", 1}, FontFeature{"ss01", 0}};
  s.variations = {FontVariation{"wght", 650.5f}};
  s.language = "de-CH";
  // Zero is a set sheet id, distinct from an empty optional, so the key must appear in the written
  // text.
  s.style_sheet = 0u;
  return s;
}

// The values sit at edges that a careless reader would lose: a negative indent, an `auto_leading`
// of zero, which must not turn into the default 1.2, and the largest u32 as sheet id.
constexpr std::string_view kFullParagraph = R"({
  "align": "JustifyAll",
  "first_line_indent_pt": 12.0,
  "start_indent_pt": -3.5,
  "end_indent_pt": 0.25,
  "space_before_pt": 6.0,
  "space_after_pt": 0.1,
  "auto_leading": 0.0,
  "direction": "Rtl",
  "hyphenate": true,
  "every_line_composer": false,
  "style_sheet": 4294967295
})";

TEST(ManifestCharStyle, FixturesWrittenByHand) {
  // A fixture covers three things at once: the exact written text and a read back along each of
  // the two paths.
  expect_fixture(CharStyle{}, kDefaultChar);
  expect_fixture(full_char(), kFullChar);
  // The style-sheet code's own reader is the same reader.
  EXPECT_EQ(CharStyle::from_json(json::parse(kFullChar).value()).value(), full_char());
}

TEST(ManifestCharStyle, DefaultsAndOtherForms) {
  // An empty array is accepted like an empty object because every field of a character style has a
  // default.
  for (auto source : {kTree, kBuffered}) {
    EXPECT_EQ(read_ok<CharStyle>("{}", source), CharStyle{});
    EXPECT_EQ(read_ok<CharStyle>("[]", source), CharStyle{});
  }
  CharStyle family;
  family.font_family = "Sans";
  // A shorter array fills the fields from the front, in the order of the written keys, and leaves
  // the rest at their defaults. Here one element of 26 sets just the family.
  EXPECT_EQ(read_ok<CharStyle>(R"(["Sans"])", kTree), family);
  // One input gathers the tolerated forms: null for the optionals, an integer for a float, a
  // variant given as a one-key object with null, and features as an array or as an object with an
  // extra key. `fontFamily` is not the key `font_family`, so it is skipped and the family stays
  // empty.
  CharStyle s = read_ok<CharStyle>(
      R"({"style_sheet": null, "leading_pt": null, "size_pt": 12, "fontFamily": "x", "kerning": {"Off": null},
          "features": [["liga", 0], {"tag": "kern", "value": 1, "extra": 2}]})",
      kTree);
  EXPECT_EQ(s.style_sheet, std::nullopt);
  EXPECT_EQ(s.leading_pt, std::nullopt);
  EXPECT_EQ(s.size_pt, 12.0f);
  EXPECT_EQ(s.font_family, "");
  EXPECT_EQ(s.kerning, Kerning::Off);
  EXPECT_EQ(s.features, (std::vector<FontFeature>{{"liga", 0}, {"kern", 1}}));
  // An empty object as a variant's content is taken on the buffered path only. The same input in
  // the refusals table fails along the tree with "expected unit".
  EXPECT_EQ(read_ok<CharStyle>(R"({"caps": {"AllCaps": {}}})", kBuffered).caps, Caps::AllCaps);
  // Every enumeration value round trips.
  for (auto k : {Kerning::Metrics, Kerning::Optical, Kerning::Off})
    for (auto c : {Caps::Normal, Caps::SmallCaps, Caps::AllCaps})
      for (auto p : {BaselinePosition::Normal, BaselinePosition::Superscript, BaselinePosition::Subscript}) {
        // The loops make 3 x 3 x 3 = 27 combinations, each read along both paths. Starting from
        // the full style also shows that the other fields are unaffected by the enumeration
        // chosen.
        CharStyle v = full_char();
        v.kerning = k;
        v.caps = c;
        v.position = p;
        EXPECT_EQ(read_ok<CharStyle>(pretty(v), kTree), v);
        EXPECT_EQ(read_ok<CharStyle>(pretty(v), kBuffered), v);
      }
}

TEST(ManifestCharStyle, Refusals) {
  // A number of the right kind but out of range is an invalid value (65536 is one above the
  // largest u16), while a fraction or another JSON type is an invalid type. Null is accepted for
  // optional fields but not for `size_pt` or `font_family`. Variant names are matched with their
  // case. The last row holds 26 acceptable elements and a 27th, so its length is the sole cause of
  // refusal.
  expect_cases<CharStyle>({
      {R"(null)", "invalid type: null, expected struct CharStyle", nullptr},
      {R"("Sans")", "invalid type: string \"Sans\", expected struct CharStyle", nullptr},
      {R"({"size_pt": null})", "invalid type: null, expected f32", nullptr},
      {R"({"weight": 400.5})", "invalid type: floating point `400.5`, expected u16", nullptr},
      {R"({"weight": -1})", "invalid value: integer `-1`, expected u16", nullptr},
      {R"({"weight": 65536})", "invalid value: integer `65536`, expected u16", nullptr},
      {R"({"style_sheet": 4294967296})", "invalid value: integer `4294967296`, expected u32", nullptr},
      {R"({"italic": "yes"})", "invalid type: string \"yes\", expected a boolean", nullptr},
      {R"({"font_family": null})", "invalid type: null, expected a string", nullptr},
      {R"({"kerning": "metrics"})", "unknown variant `metrics`, expected one of `Metrics`, `Optical`, `Off`",
       nullptr},
      {R"({"caps": "Metrics"})", "unknown variant `Metrics`, expected one of `Normal`, `SmallCaps`, `AllCaps`",
       nullptr},
      {R"({"position": "Up"})", "unknown variant `Up`, expected one of `Normal`, `Superscript`, `Subscript`",
       nullptr},
      {R"({"caps": 1})", "invalid type: integer `1`, expected string or map", nullptr},
      {R"({"caps": {}})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"caps": {"AllCaps": {}}})", "invalid type: map, expected unit", "ok"},
      {R"({"features": {}})", "invalid type: map, expected a sequence", nullptr},
      {R"({"features": [{"tag": "liga"}]})", "missing field `value`", nullptr},
      {R"({"features": [{"value": 1}]})", "missing field `tag`", nullptr},
      {R"({"variations": [{"value": 1}]})", "missing field `axis`", nullptr},
      {R"({"features": [7]})", "invalid type: integer `7`, expected struct FontFeature", nullptr},
      {R"({"variations": [true]})", "invalid type: boolean `true`, expected struct FontVariation", nullptr},
      {R"({"features": [["liga"]]})", "invalid length 1, expected struct FontFeature with 2 elements", nullptr},
      {R"({"variations": [[]]})", "invalid length 0, expected struct FontVariation with 2 elements", nullptr},
      {R"({"features": [["liga", 1, 2]]})", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"(["", "", null, 400, false, 12, [ "Rgb", [0, 0, 0, 0], 1 ], 0, null, 0, 1, 1, false, false, false, false,
          "Metrics", 0, "Normal", "Normal", true, false, [], [], null, null, 0])",
       "invalid length 27, expected fewer elements in array", "invalid length 27, expected 26 elements in sequence"},
  });
}

TEST(ManifestParagraphStyle, FixturesDefaultsAndRefusals) {
  // As with character styles, an empty `style_sheet` is left out of the text, so the default
  // paragraph has ten keys where `kFullParagraph` has eleven.
  expect_fixture(ParagraphStyle{}, R"({
  "align": "Left",
  "first_line_indent_pt": 0.0,
  "start_indent_pt": 0.0,
  "end_indent_pt": 0.0,
  "space_before_pt": 0.0,
  "space_after_pt": 0.0,
  "auto_leading": 1.2,
  "direction": "Auto",
  "hyphenate": false,
  "every_line_composer": true
})");
  // The initialiser is positional and follows the order of the keys in `kFullParagraph`. Six
  // neighbouring members are floats, so a reordering among them would still compile and would show
  // up just in the fixture comparison.
  const ParagraphStyle full{TextAlign::JustifyAll, 12.0f, -3.5f, 0.25f, 6.0f, 0.1f, 0.0f, TextDirection::Rtl, true,
                            false, 4294967295u};
  expect_fixture(full, kFullParagraph);
  // `from_json` on the type itself must give the same style as the reader used by
  // `expect_fixture`.
  EXPECT_EQ(ParagraphStyle::from_json(json::parse(kFullParagraph).value()).value(), full);

  for (auto source : {kTree, kBuffered}) {
    EXPECT_EQ(read_ok<ParagraphStyle>("{}", source), ParagraphStyle{});
    EXPECT_EQ(read_ok<ParagraphStyle>("[]", source), ParagraphStyle{});
  }
  ParagraphStyle two;
  two.align = TextAlign::Right;
  two.first_line_indent_pt = 10.0f;
  // The integer 10 is read into a float field, and the nine elements that are not given keep their
  // defaults.
  EXPECT_EQ(read_ok<ParagraphStyle>(R"(["Right", 10])", kTree), two);
  EXPECT_EQ(read_ok<ParagraphStyle>(R"({"style_sheet": null, "other": 1})", kTree), ParagraphStyle{});
  const TextAlign aligns[] = {TextAlign::Left,        TextAlign::Center,       TextAlign::Right,
                              TextAlign::JustifyLeft, TextAlign::JustifyCenter, TextAlign::JustifyRight,
                              TextAlign::JustifyAll};
  // Seven alignments by three directions give 21 round trips, along the buffered path; the
  // fixtures above cover the tree path for the values they contain.
  for (TextAlign a : aligns)
    for (auto d : {TextDirection::Auto, TextDirection::Ltr, TextDirection::Rtl}) {
      ParagraphStyle p = full;
      p.align = a;
      p.direction = d;
      EXPECT_EQ(read_ok<ParagraphStyle>(pretty(p), kBuffered), p);
    }

  // The string "1.2" is not converted to a number, and null does not stand for a missing
  // `hyphenate`: to get the default, the key has to be left out. The last row has one element more
  // than the 11 fields, and the two paths word that refusal differently.
  expect_cases<ParagraphStyle>({
      {R"(1)", "invalid type: integer `1`, expected struct ParagraphStyle", nullptr},
      {R"({"align": "left"})",
       "unknown variant `left`, expected one of `Left`, `Center`, `Right`, `JustifyLeft`, `JustifyCenter`, "
       "`JustifyRight`, `JustifyAll`",
       nullptr},
      {R"({"direction": "LTR"})", "unknown variant `LTR`, expected one of `Auto`, `Ltr`, `Rtl`", nullptr},
      {R"({"auto_leading": "1.2"})", "invalid type: string \"1.2\", expected f32", nullptr},
      {R"({"hyphenate": null})", "invalid type: null, expected a boolean", nullptr},
      {R"({"style_sheet": -1})", "invalid value: integer `-1`, expected u32", nullptr},
      {R"({"style_sheet": 1.5})", "invalid type: floating point `1.5`, expected u32", nullptr},
      {R"(["Left", 0, 0, 0, 0, 0, 1.2, "Auto", false, true, null, 0])",
       "invalid length 12, expected fewer elements in array", "invalid length 12, expected 11 elements in sequence"},
  });
}

TEST(ManifestTextRuns, FixturesAndRoundTrips) {
  ParagraphStyle centred;
  centred.align = TextAlign::Center;
  // The length is the largest 64-bit unsigned value. It has to pass through as an integer, since a
  // double would round it up to 18446744073709551616.
  expect_fixture(ParagraphRun{18446744073709551615u, centred}, R"({
  "len": 18446744073709551615,
  "style": {
    "align": "Center",
    "first_line_indent_pt": 0.0,
    "start_indent_pt": 0.0,
    "end_indent_pt": 0.0,
    "space_before_pt": 0.0,
    "space_after_pt": 0.0,
    "auto_leading": 1.2,
    "direction": "Auto",
    "hyphenate": false,
    "every_line_composer": true
  }
})");
  // A shape without data is written as its bare name; the box below has fields and becomes an
  // object with the name as its one key.
  expect_fixture(TextShape{TextShape::Point{}}, R"("Point")");
  expect_fixture(TextShape{TextShape::Box{-10.5f, 0.0f, 200.0f, 0.1f}}, R"({
  "Box": {
    "x": -10.5,
    "y": 0.0,
    "width": 200.0,
    "height": 0.1
  }
})");
  expect_fixture(Orientation::Horizontal, R"("Horizontal")");
  expect_fixture(Orientation::Vertical, R"("Vertical")");
  // The two arrays are paired by index, so their order must stay the same, and the loop bound of 7
  // must follow when a value is added.
  const AntiAlias aa[] = {AntiAlias::None,  AntiAlias::Sharp,   AntiAlias::Crisp,     AntiAlias::Strong,
                          AntiAlias::Smooth, AntiAlias::Windows, AntiAlias::WindowsLcd};
  const char* aa_texts[] = {"\"None\"", "\"Sharp\"", "\"Crisp\"", "\"Strong\"",
                            "\"Smooth\"", "\"Windows\"", "\"WindowsLcd\""};
  for (int i = 0; i < 7; ++i) expect_fixture(aa[i], aa_texts[i]);

  const TextRun run{3, full_char()};
  EXPECT_EQ(read_ok<TextRun>(pretty(run), kBuffered), run);
  // The expected text reuses `kFullChar` as the nested style instead of repeating it one level
  // deeper.
  std::string expected = "{\n  \"len\": 3,\n  \"style\": ";
  std::string style(kFullChar);
  // Shifts each line after the first by two spaces; the first follows `"style": ` and needs no
  // indent. In "{\n  \"font_family\"" the newline is at 1, the spaces go in at 2, and the search
  // resumes at 4. The step of 3 passes the newline and the two new spaces; without it the same
  // newline would be found again without end.
  for (std::size_t at = 0; (at = style.find('\n', at)) != std::string::npos; at += 3) style.insert(at + 1, "  ");
  EXPECT_EQ(pretty(run), expected + style + "\n}");
  // Lengths are kept as stored, even zero; the array form and one-key objects are taken.
  EXPECT_EQ(read_ok<TextRun>(R"([0, {}])", kBuffered), (TextRun{0, CharStyle{}}));
  // Keys may come in any order and unknown ones are skipped. The empty array given for `style`
  // reads as the default style.
  EXPECT_EQ(read_ok<TextRun>(R"({"style": [], "len": 7, "extra": null})", kTree), (TextRun{7, CharStyle{}}));
  EXPECT_EQ(read_ok<TextShape>(R"({"Point": {}})", kBuffered), TextShape{});
  EXPECT_EQ(read_ok<TextShape>(R"({"Point": null})", kBuffered), TextShape{});
  // The array inside the variant lists x, y, width and height, in the order in which the object
  // form is written.
  EXPECT_EQ(read_ok<TextShape>(R"({"Box": [1, 2, 3, 4]})", kBuffered), (TextShape{TextShape::Box{1, 2, 3, 4}}));
  EXPECT_EQ(read_ok<AntiAlias>(R"({"WindowsLcd": {}})", kBuffered), AntiAlias::WindowsLcd);
  EXPECT_EQ(read_ok<Orientation>(R"({"Vertical": null})", kBuffered), Orientation::Vertical);
}

TEST(ManifestTextRuns, Refusals) {
  // Unlike the styles, a run has two required fields. An empty object lacks both, and the message
  // names `len`, the first. 1e3 is refused for `weight` although its value is whole, because the
  // exponent makes it a floating point number, shown as 1000.0. An error inside the nested style
  // comes out with its own message and no mention of the run.
  expect_cases<TextRun>({
      {R"({"style": {}})", "missing field `len`", nullptr},
      {R"({"len": 1})", "missing field `style`", nullptr},
      {R"({})", "missing field `len`", nullptr},
      {R"({"len": -1, "style": {}})", "invalid value: integer `-1`, expected usize", nullptr},
      {R"({"len": 1.5, "style": {}})", "invalid type: floating point `1.5`, expected usize", nullptr},
      {R"({"len": null, "style": {}})", "invalid type: null, expected usize", nullptr},
      {R"({"len": 1, "style": {"weight": 1e3}})", "invalid type: floating point `1000.0`, expected u16", nullptr},
      {R"("run")", "invalid type: string \"run\", expected struct TextRun", nullptr},
      {R"([1])", "invalid length 1, expected struct TextRun with 2 elements", nullptr},
      {R"([1, {}, 2])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
  });
  // An empty array is refused for a run, though it is a valid paragraph style. "Justify" is only
  // the beginning of several names and matches none of them.
  expect_cases<ParagraphRun>({
      {R"([])", "invalid length 0, expected struct ParagraphRun with 2 elements", nullptr},
      {R"({"len": 1, "style": {"align": "Justify"}})",
       "unknown variant `Justify`, expected one of `Left`, `Center`, `Right`, `JustifyLeft`, `JustifyCenter`, "
       "`JustifyRight`, `JustifyAll`",
       nullptr},
  });
  // The bare name works just for the variant without data, so "Box" is refused, and `Point` takes
  // no content such as 0. A box has no defaults: with both `x` and `height` absent, `x` is
  // reported, being the first in order. All four numbers are needed in the array form too.
  expect_cases<TextShape>({
      {R"("Box")", "invalid type: unit variant, expected struct variant", nullptr},
      {R"("Frame")", "unknown variant `Frame`, expected `Point` or `Box`", nullptr},
      {R"(1)", "invalid type: integer `1`, expected string or map", nullptr},
      {R"({})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"Point": 0})", "invalid type: integer `0`, expected unit", nullptr},
      {R"({"Box": 5})", "invalid type: integer `5`, expected struct variant TextShape::Box", nullptr},
      {R"({"Box": {"x": 0, "y": 0, "width": 1}})", "missing field `height`", nullptr},
      {R"({"Box": {"y": 0, "width": 1}})", "missing field `x`", nullptr},
      {R"({"Box": {"x": "0", "y": 0, "width": 1, "height": 1}})", "invalid type: string \"0\", expected f32",
       nullptr},
      {R"({"Box": [1, 2, 3]})", "invalid length 3, expected struct variant TextShape::Box with 4 elements", nullptr},
      {R"({"Box": [1, 2, 3, 4, 5]})", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
  });
  // There is no fallback for an unset value: null is refused, as is a name in the wrong case.
  expect_cases<AntiAlias>({
      {R"("smooth")",
       "unknown variant `smooth`, expected one of `None`, `Sharp`, `Crisp`, `Strong`, `Smooth`, `Windows`, "
       "`WindowsLcd`",
       nullptr},
      {R"(null)", "invalid type: null, expected string or map", nullptr},
  });
  // An object must hold exactly one key, so two keys are refused even though each is a known name
  // and the contents are null. With two variants the message joins the names with "or"; with three
  // or more it says "one of".
  expect_cases<Orientation>({
      {R"("Diagonal")", "unknown variant `Diagonal`, expected `Horizontal` or `Vertical`", nullptr},
      {R"({"Vertical": null, "Horizontal": null})", "invalid value: map, expected map with a single key", nullptr},
  });
}

}  // namespace
