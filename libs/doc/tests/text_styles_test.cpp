#include "corvanthel_doc/text_styles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanthel_doc::text_styles {
namespace {

namespace json = corvanthel_base::json;

AttrMap attrs(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value() && v->is_object()) << text;
  return v && v->is_object() ? v->as_object() : AttrMap{};
}

std::vector<std::string> keys(const AttrMap& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

// Sheets with a basic style, two paragraph styles (one of them broken) and two character styles.
TextStyles sample_sheets() {
  TextStyles s;
  s.basic.para_attrs = attrs(R"({"space_after_pt": 6})");
  s.basic.char_attrs = attrs(R"({"size_pt": 11})");
  s.paragraph = {
      {1, "Body", attrs(R"({"align": "JustifyLeft"})"), attrs(R"({"font_style": "Regular", "tracking": 10})")},
      {2, "Broken", attrs(R"({"align": "Center", "bogus": 1})"), attrs(R"({"size_pt": 99, "nope": true})")},
  };
  s.character = {
      {1, "Emphasis", attrs(R"({"italic": true, "size_pt": 14})")},
      {2, "Bad", attrs(R"({"weight": "heavy", "underline": true})")},
      {1, "Shadowed duplicate", attrs(R"({"underline": true})")},
  };
  return s;
}

TEST(TextStylesTest, DefaultSheets) {
  const TextStyles s;
  EXPECT_TRUE(s.character.empty());
  EXPECT_TRUE(s.paragraph.empty());
  EXPECT_EQ(s.basic.id, 0u);
  EXPECT_EQ(s.basic.name, "Basic Paragraph");
  EXPECT_TRUE(s.basic.para_attrs.empty());
  EXPECT_TRUE(s.basic.char_attrs.empty());
  EXPECT_FALSE(s.psd_raw.has_value());
}

TEST(TextStylesTest, UniqueNames) {
  TextStyles s;
  EXPECT_EQ(s.unique_name(false, "Character Style"), "Character Style 1");
  EXPECT_EQ(s.unique_name(true, "Paragraph Style"), "Paragraph Style 1");
  s.paragraph = {{1, "Paragraph Style 1", {}, {}}, {2, "Paragraph Style 3", {}, {}}, {3, "paragraph style 2", {}, {}}};
  EXPECT_EQ(s.unique_name(true, "Paragraph Style"), "Paragraph Style 2");
  // Paragraph names do not block character names, and the reserved names are never returned.
  EXPECT_EQ(s.unique_name(false, "Paragraph Style"), "Paragraph Style 1");
  s.character = {{1, "None 1", {}}};
  EXPECT_EQ(s.unique_name(false, "None"), "None 2");
  s.basic.name = "Basic 1";  // the basic style's own name is not consulted
  EXPECT_EQ(s.unique_name(true, "Basic"), "Basic 1");
}

TEST(TextStylesTest, ResolveChar) {
  const TextStyles s = sample_sheets();
  CharStyle base;
  base.font_family = "Inter";
  base.size_pt = 11.0f;

  EXPECT_EQ(TextStyles{}.resolve_char(std::nullopt, std::nullopt, "Inter"), [] {
    CharStyle c;
    c.font_family = "Inter";
    return c;
  }());
  EXPECT_EQ(s.resolve_char(std::nullopt, std::nullopt, "Inter"), base);
  EXPECT_EQ(s.resolve_char(0u, std::nullopt, "Inter"), base);
  // An unknown paragraph or character id adds nothing; the style sheet stays absent.
  EXPECT_EQ(s.resolve_char(9u, 9u, "Inter"), base);
  // A paragraph sheet with one bad attribute adds none of its attributes.
  EXPECT_EQ(s.resolve_char(2u, std::nullopt, "Inter"), base);

  CharStyle body = base;
  body.font_style = "Regular";
  body.tracking = 10.0f;
  EXPECT_EQ(s.resolve_char(1u, std::nullopt, "Inter"), body);

  // The character sheet wins over the paragraph sheet; the first definition of an id counts.
  CharStyle emphasis = body;
  emphasis.italic = true;
  emphasis.size_pt = 14.0f;
  emphasis.style_sheet = 1;
  EXPECT_EQ(s.resolve_char(1u, 1u, "Inter"), emphasis);

  // A character sheet that fails to apply still names the result's style sheet.
  CharStyle bad = base;
  bad.style_sheet = 2;
  EXPECT_EQ(s.resolve_char(std::nullopt, 2u, "Inter"), bad);
}

TEST(TextStylesTest, ResolvePara) {
  const TextStyles s = sample_sheets();
  ParagraphStyle base;
  base.space_after_pt = 6.0f;
  EXPECT_EQ(s.resolve_para(std::nullopt), base);
  EXPECT_EQ(s.resolve_para(0u), base);
  EXPECT_EQ(s.resolve_para(7u), base);

  ParagraphStyle body = base;
  body.align = corvanthel_doc::text::TextAlign::JustifyLeft;
  body.style_sheet = 1;
  EXPECT_EQ(s.resolve_para(1u), body);

  ParagraphStyle broken = base;
  broken.style_sheet = 2;
  EXPECT_EQ(s.resolve_para(2u), broken);
}

TEST(TextStylesTest, ObjectAndDiff) {
  CharStyle c;
  c.style_sheet = 5;
  const AttrMap o = object(c);
  EXPECT_EQ(o.size(), 25u);
  EXPECT_FALSE(o.contains("style_sheet"));
  EXPECT_TRUE(o.find("language")->is_null());
  EXPECT_EQ(object(ParagraphStyle{}).size(), 10u);

  EXPECT_TRUE(diff_attrs(c, c).empty());
  CharStyle d = c;
  d.style_sheet = 6;  // never part of a difference
  d.size_pt = 20.0f;
  d.features = {{"liga", 0}};
  d.leading_pt = 14.0f;
  EXPECT_EQ(keys(diff_attrs(d, c)), (std::vector<std::string>{"features", "leading_pt", "size_pt"}));
  EXPECT_EQ(*diff_attrs(d, c).find("size_pt"), json::Value(20.0f));

  ParagraphStyle p;
  p.hyphenate = true;
  EXPECT_EQ(keys(diff_attrs(p, ParagraphStyle{})), (std::vector<std::string>{"hyphenate"}));

  // The filter step alone: a missing key or any other JSON value keeps the member.
  const AttrMap base = attrs(R"({"a": 1, "b": 1.0})");
  EXPECT_FALSE(keep_differing("a", json::Value(1), base));
  EXPECT_TRUE(keep_differing("a", json::Value(1.0), base));
  EXPECT_TRUE(keep_differing("c", json::Value(1), base));
}

TEST(TextStylesTest, ApplyAttrs) {
  CharStyle c;
  c.style_sheet = 3;
  auto same = apply_attrs(c, attrs(R"({"style_sheet": 9})"));
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, c);
  auto empty = apply_attrs(c, AttrMap{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, c);

  auto applied = apply_attrs(c, attrs(R"({"caps": "AllCaps", "size_pt": 30})"));
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->caps, corvanthel_doc::text::Caps::AllCaps);
  EXPECT_EQ(applied->size_pt, 30.0f);
  EXPECT_EQ(applied->style_sheet, 3u);

  const std::vector<std::pair<std::string, std::string>> failures = {
      {R"({"zeta": 1, "alpha": 2})", "unknown style attribute \"alpha\""},
      {R"({"size_pt": "big", "zzz": 1})", "unknown style attribute \"zzz\""},
      {R"({"a\"b\\c\n": 1})", "unknown style attribute \"a\\\"b\\\\c\\n\""},
      {R"({"size_pt": "big"})", "invalid type: string \"big\", expected f32"},
      {R"({"color": {"mode": "Rgb"}})", "missing field `c`"},
  };
  for (const auto& [map, message] : failures) {
    auto r = apply_attrs(c, attrs(map));
    ASSERT_FALSE(r.has_value()) << map;
    EXPECT_EQ(to_string(r.error()), message) << map;
  }
  auto para = apply_attrs(ParagraphStyle{}, attrs(R"({"font_family": "Inter"})"));
  ASSERT_FALSE(para.has_value());
  EXPECT_EQ(para.error(), corvanthel_doc::DocError{
                              corvanthel_doc::DocError::UnknownStyleAttribute{"font_family"}});
  EXPECT_EQ(to_string(para.error()), "unknown style attribute \"font_family\"");
}

TEST(TextStylesTest, Validate) {
  EXPECT_TRUE(validate<CharStyle>(AttrMap{}).has_value());
  EXPECT_TRUE(validate<CharStyle>(attrs(R"({"style_sheet": "anything"})")).has_value());
  EXPECT_TRUE(validate<CharStyle>(attrs(R"({"size_pt": -5, "weight": 1})")).has_value());
  EXPECT_EQ(to_string(validate<CharStyle>(attrs(R"({"fontSize": 5})")).error()),
            "unknown style attribute \"fontSize\"");
  EXPECT_EQ(to_string(validate<CharStyle>(attrs(R"({"size_pt": "5"})")).error()),
            "invalid type: string \"5\", expected f32");
  EXPECT_EQ(to_string(validate<ParagraphStyle>(attrs(R"({"size_pt": 5})")).error()),
            "unknown style attribute \"size_pt\"");
  EXPECT_TRUE(validate<ParagraphStyle>(attrs(R"({"align": {"Right": null}})")).has_value());
}

TEST(TextStylesTest, Overrides) {
  const TextStyles s = sample_sheets();
  const CharStyle resolved = s.resolve_char(1u, 1u, "Inter");
  EXPECT_TRUE(s.char_overrides(resolved, 1u, "Inter").empty());

  CharStyle run = resolved;
  run.underline = true;
  run.size_pt = 18.0f;
  EXPECT_EQ(keys(s.char_overrides(run, 1u, "Inter")), (std::vector<std::string>{"size_pt", "underline"}));
  // Against another paragraph sheet, the attributes it does not give count as overrides too.
  EXPECT_EQ(keys(s.char_overrides(run, std::nullopt, "Inter")),
            (std::vector<std::string>{"font_style", "size_pt", "tracking", "underline"}));

  const ParagraphStyle para = s.resolve_para(1u);
  EXPECT_TRUE(s.para_overrides(para).empty());
  ParagraphStyle changed = para;
  changed.hyphenate = true;
  EXPECT_EQ(keys(s.para_overrides(changed)), (std::vector<std::string>{"hyphenate"}));
}

TEST(TextStylesTest, RestyleKeepsTheRunsOwnFormatting) {
  const TextStyles s = sample_sheets();
  CharStyle run = s.resolve_char(1u, 1u, "Inter");
  EXPECT_EQ(s.restyle_char(s, run, 1u, 1u, 1u, "Inter"), run);

  run.underline = true;  // the run's own override
  // Moving the run to the basic paragraph and no character sheet keeps the underline only.
  CharStyle moved = s.resolve_char(std::nullopt, std::nullopt, "Inter");
  moved.underline = true;
  EXPECT_EQ(s.restyle_char(s, run, 1u, std::nullopt, std::nullopt, "Inter"), moved);

  // Redefining the character sheet: attributes the run took from it follow the new definition.
  TextStyles edited = s;
  edited.character[0].attrs = attrs(R"({"italic": false, "size_pt": 20})");
  const CharStyle restyled = edited.restyle_char(s, run, 1u, 1u, 1u, "Inter");
  EXPECT_EQ(restyled.size_pt, 20.0f);
  EXPECT_FALSE(restyled.italic);
  EXPECT_TRUE(restyled.underline);
  EXPECT_EQ(restyled.style_sheet, 1u);

  // A character sheet that no longer exists: the style sheet becomes absent.
  TextStyles removed = s;
  removed.character.clear();
  EXPECT_FALSE(removed.restyle_char(s, run, 1u, 1u, 1u, "Inter").style_sheet.has_value());

  ParagraphStyle para = s.resolve_para(1u);
  para.space_before_pt = 3.0f;
  ParagraphStyle expected = s.resolve_para(std::nullopt);
  expected.space_before_pt = 3.0f;
  EXPECT_EQ(s.restyle_para(s, para, 0u), expected);
  EXPECT_EQ(s.restyle_para(s, para, 1u), para);
}

TEST(TextStylesTest, CopiesAreIndependent) {
  TextStyles a = sample_sheets();
  a.psd_raw = json::Value(json::Array{json::Value(1)});
  TextStyles b = a;
  EXPECT_EQ(a, b);
  b.character[0].attrs.insert_or_assign("italic", false);
  EXPECT_NE(a, b);
  EXPECT_EQ(*a.character[0].attrs.find("italic"), json::Value(true));
}

}  // namespace
}  // namespace corvanthel_doc::text_styles
