// Text style sheets in the manifest: the written text of the default and of filled sheets
// against fixtures written by hand, attribute objects kept as read and written in byte order,
// defaults of every absent key, and refused inputs with their messages along both paths.
#include <gtest/gtest.h>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_doc/text_styles.hpp"
#include "corvanthel_doc/text_styles_json.hpp"
#include "manifest_test_support.hpp"

namespace {

using namespace manifest_test;
using corvanthel_doc::text::CharStyle;
using corvanthel_doc::text::ParagraphStyle;
using corvanthel_doc::text::TextAlign;
using corvanthel_doc::text_styles::AttrMap;
using corvanthel_doc::text_styles::CharacterStyleDef;
using corvanthel_doc::text_styles::ParagraphStyleDef;
using corvanthel_doc::text_styles::TextStyles;

TEST(ManifestStyleSheets, DefaultSheets) {
  expect_fixture(TextStyles{}, R"({
  "character": [],
  "paragraph": [],
  "basic": {
    "id": 0,
    "name": "Basic Paragraph",
    "para_attrs": {},
    "char_attrs": {}
  },
  "psd_raw": null
})");
  // An empty object and an empty array read as the missing key does.
  EXPECT_EQ(read_ok<TextStyles>("{}", kTree), TextStyles{});
  EXPECT_EQ(read_ok<TextStyles>("[]", kTree), TextStyles{});
  EXPECT_EQ(read_ok<TextStyles>(R"({"unknown":1,"psd_raw":null})", kBuffered), TextStyles{});
}

TEST(ManifestStyleSheets, SheetsBuiltFromStyles) {
  // Sheets as the style-sheet code builds them: differences of full styles.
  CharStyle bold;
  bold.weight = 700;
  bold.tracking = 0.1f;
  bold.color.c = {1.0f, 0.5f, 0.0f, 0.0f};
  ParagraphStyle centred;
  centred.align = TextAlign::Center;
  TextStyles s;
  s.character.push_back({3, "Bold", corvanthel_doc::text_styles::diff_attrs(bold, CharStyle{})});
  s.paragraph.push_back(
      {1, "Heading", corvanthel_doc::text_styles::diff_attrs(centred, ParagraphStyle{}), {}});
  s.psd_raw = json::parse(R"({"b":[1,2.5,"x"],"a":null})").value();
  // The colour inside `attrs` comes with its keys sorted and the tracking in its 64-bit form.
  expect_fixture(s, R"({
  "character": [
    {
      "id": 3,
      "name": "Bold",
      "attrs": {
        "color": {
          "alpha": 1.0,
          "c": [
            1.0,
            0.5,
            0.0,
            0.0
          ],
          "mode": "Rgb"
        },
        "tracking": 0.10000000149011612,
        "weight": 700
      }
    }
  ],
  "paragraph": [
    {
      "id": 1,
      "name": "Heading",
      "para_attrs": {
        "align": "Center"
      },
      "char_attrs": {}
    }
  ],
  "basic": {
    "id": 0,
    "name": "Basic Paragraph",
    "para_attrs": {},
    "char_attrs": {}
  },
  "psd_raw": {
    "a": null,
    "b": [
      1,
      2.5,
      "x"
    ]
  }
})");
  // The sheets read back resolve to the styles they were made from.
  const TextStyles back = read_ok<TextStyles>(pretty(s), kTree);
  CharStyle want = bold;
  want.style_sheet = 3;
  EXPECT_EQ(back.resolve_char(std::nullopt, 3, ""), want);
  EXPECT_EQ(back.resolve_para(1).align, TextAlign::Center);
}

TEST(ManifestStyleSheets, AttributeObjectsKeptAsRead) {
  // Unknown keys, keys in any order and null values load unchecked and are written sorted.
  const TextStyles s = read_ok<TextStyles>(
      R"({"character":[{"id":1,"attrs":{"size_pt":9,"no_such_key":[true],"baseline_shift_pt":1.5,"leading_pt":null}}]})",
      kTree);
  ASSERT_EQ(s.character.size(), 1u);
  EXPECT_EQ(s.character[0].name, "");
  std::string out;
  json::Writer w(out, json::Writer::Layout::Compact);
  write_json(w, s.character[0]);
  EXPECT_EQ(
      out,
      R"({"id":1,"name":"","attrs":{"baseline_shift_pt":1.5,"leading_pt":null,"no_such_key":[true],"size_pt":9}})");
}

TEST(ManifestStyleSheets, AbsentKeysAndArrayForms) {
  // `basic` given as an empty object has the empty name, unlike an absent `basic`.
  EXPECT_EQ(read_ok<TextStyles>(R"({"basic":{}})", kTree).basic, ParagraphStyleDef{});
  EXPECT_EQ(read_ok<CharacterStyleDef>(R"([7,"Emphasis"])", kTree),
            (CharacterStyleDef{7, "Emphasis", {}}));
  EXPECT_EQ(read_ok<ParagraphStyleDef>(R"([2,"Body",{"align":"Right"}])", kBuffered),
            (ParagraphStyleDef{2, "Body", AttrMap{{"align", "Right"}}, {}}));
  EXPECT_EQ(read_ok<CharacterStyleDef>(R"({"id":4294967295})", kTree).id, 4294967295u);
  // Two sheets with the same id both stay; resolution takes the first.
  const TextStyles twice = read_ok<TextStyles>(
      R"([[{"id":1,"name":"A","attrs":{"weight":600}},{"id":1,"name":"B","attrs":{"weight":300}}]])",
      kTree);
  ASSERT_EQ(twice.character.size(), 2u);
  EXPECT_EQ(twice.resolve_char(std::nullopt, 1, "").weight, 600);
}

TEST(ManifestStyleSheets, Refusals) {
  expect_cases<TextStyles>({
      {"null", "invalid type: null, expected struct TextStyles", nullptr},
      {R"("x")", "invalid type: string \"x\", expected struct TextStyles", nullptr},
      {R"({"character":null})", "invalid type: null, expected a sequence", nullptr},
      {R"({"paragraph":{}})", "invalid type: map, expected a sequence", nullptr},
      {R"({"character":[5]})", "invalid type: integer `5`, expected struct CharacterStyleDef",
       nullptr},
      {R"({"paragraph":["x"]})", "invalid type: string \"x\", expected struct ParagraphStyleDef",
       nullptr},
      {R"({"basic":null})", "invalid type: null, expected struct ParagraphStyleDef", nullptr},
      {R"([[],[],{},null,1])", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
  });
  expect_cases<CharacterStyleDef>({
      {R"({"id":4294967296})", "invalid value: integer `4294967296`, expected u32", nullptr},
      {R"({"id":-1})", "invalid value: integer `-1`, expected u32", nullptr},
      {R"({"id":3.5})", "invalid type: floating point `3.5`, expected u32", nullptr},
      {R"({"id":null})", "invalid type: null, expected u32", nullptr},
      {R"({"name":7})", "invalid type: integer `7`, expected a string", nullptr},
      {R"({"attrs":[]})", "invalid type: sequence, expected a map", nullptr},
      {R"({"attrs":null})", "invalid type: null, expected a map", nullptr},
      {R"([1,"a",{},2])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
  });
  expect_cases<ParagraphStyleDef>({
      {R"({"para_attrs":"x"})", "invalid type: string \"x\", expected a map", nullptr},
      {R"({"char_attrs":1})", "invalid type: integer `1`, expected a map", nullptr},
      {R"([1,"a",{},{},5])", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
  });
}

}  // namespace
