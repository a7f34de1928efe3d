#include "corvanthel_doc/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"

namespace corvanthel_doc::text {
namespace {

namespace json = corvanthel_base::json;

CharStyle family_style(const std::string& family) {
  CharStyle s;
  s.font_family = family;
  return s;
}

json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// ---- Run normalisation -----------------------------------------------------------------------

struct RunCase {
  const char* what;
  std::string text;
  std::vector<std::size_t> stored;
  // Expected (length, index of the stored run whose style it carries; -1 for the fallback).
  std::vector<std::pair<std::size_t, int>> expected;
};

TEST(TextLayerTest, CharRunsCoverTheTextExactly) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  const std::vector<RunCase> cases = {
      {"empty text, no runs", "", {}, {{0, -1}}},
      {"empty text keeps the first run's style", "", {2, 3}, {{0, 0}}},
      {"no runs", "abc", {}, {{3, -1}}},
      {"short runs: the last is extended", "abcde", {1, 1}, {{1, 0}, {4, 1}}},
      {"long runs: cut at the end", "abcde", {4, 4}, {{4, 0}, {1, 1}}},
      {"runs past the end are dropped", "abcde", {5, 3, 2}, {{5, 0}}},
      {"zero-length run dropped", "abcde", {2, 0, 3}, {{2, 0}, {3, 2}}},
      {"boundary inside a character moves forward", "a\xC3\xA9", {2, 1}, {{3, 0}}},
      {"largest length saturates", "abcde", {2, kMax, 1}, {{2, 0}, {3, 1}}},
      {"all runs empty", "ab", {0, 0}, {{2, -1}}},
      {"stray continuation bytes join the run before them", "\x80\x80" "a", {1, 1}, {{2, 0}, {1, 1}}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextLayer layer;
    layer.text = c.text;
    layer.font_family = "Summary";
    layer.size_pt = 30.0f;
    layer.color.c = {0.5f, 0.25f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < c.stored.size(); ++i) {
      layer.runs.push_back({c.stored[i], family_style("Run" + std::to_string(i))});
      ParagraphStyle p;
      p.style_sheet = static_cast<std::uint32_t>(i);
      layer.paragraphs.push_back({c.stored[i], p});
    }
    CharStyle fallback;
    fallback.font_family = "Summary";
    fallback.size_pt = 30.0f;
    fallback.color = layer.color;

    const auto runs = layer.char_runs();
    const auto paras = layer.paragraph_runs();
    ASSERT_EQ(runs.size(), c.expected.size());
    ASSERT_EQ(paras.size(), c.expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const auto [len, from] = c.expected[i];
      EXPECT_EQ(runs[i].first, len);
      EXPECT_EQ(paras[i].first, len);
      if (from < 0) {
        EXPECT_EQ(runs[i].second, fallback);
        EXPECT_EQ(paras[i].second, ParagraphStyle{});
      } else {
        EXPECT_EQ(runs[i].second, layer.runs[from].style);
        EXPECT_EQ(paras[i].second, layer.paragraphs[from].style);
      }
    }
  }
}

TEST(TextLayerTest, FallbackTakesOnlyTheSummaryFields) {
  TextLayer layer;
  layer.text = "abc";
  layer.font_family = "Inter";
  const auto runs = layer.char_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].second.font_family, "Inter");
  EXPECT_EQ(runs[0].second.weight, 400);
  EXPECT_TRUE(runs[0].second.ligatures);
  EXPECT_TRUE(runs[0].second.font_style.empty());
}

TEST(TextLayerTest, SyncSummaryCopiesTheFirstStoredRun) {
  TextLayer layer;
  layer.font_family = "Old";
  layer.size_pt = 9.0f;
  layer.sync_summary();  // no runs: nothing changes
  EXPECT_EQ(layer.font_family, "Old");
  EXPECT_EQ(layer.size_pt, 9.0f);

  CharStyle first = family_style("First");
  first.size_pt = 24.0f;
  first.color.c = {1.0f, 0.0f, 0.0f, 0.0f};
  layer.runs = {{0, first}, {4, family_style("Second")}};  // a stored run of length 0 still counts
  layer.sync_summary();
  EXPECT_EQ(layer.font_family, "First");
  EXPECT_EQ(layer.size_pt, 24.0f);
  EXPECT_EQ(layer.color, first.color);
}

TEST(TextLayerTest, CopiesShareTheKeptBytesAndCompareByContent) {
  TextLayer a;
  a.text = "hi";
  a.psd_raw = share_bytes({1, 2, 3});
  TextLayer b = a;
  EXPECT_EQ(a.psd_raw.get(), b.psd_raw.get());
  EXPECT_EQ(a, b);
  b.psd_raw = share_bytes({1, 2, 3});
  EXPECT_EQ(a, b);
  b.shape.value = TextShape::Box{0, 0, 10, 10};
  EXPECT_NE(a, b);
}

// ---- Style equality --------------------------------------------------------------------------

TEST(CharStyleTest, EqualityComparesEveryFieldNumerically) {
  CharStyle a, b;
  EXPECT_EQ(a, b);
  b.style_sheet = 3;
  EXPECT_NE(a, b);
  a = b = CharStyle{};
  a.size_pt = b.size_pt = std::nanf("");
  EXPECT_NE(a, b);
  a.size_pt = 0.0f;
  b.size_pt = -0.0f;
  EXPECT_EQ(a, b);
  b.features.push_back({"liga", 1});
  EXPECT_NE(a, b);
}

// ---- JSON object form ------------------------------------------------------------------------

TEST(CharStyleTest, DefaultObjectForm) {
  const json::Value v = CharStyle{}.to_json();
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.as_object().size(), 25u);
  EXPECT_FALSE(v.as_object().contains("style_sheet"));
  for (const char* key : {"postscript_name", "leading_pt", "language"}) EXPECT_TRUE(v.find(key)->is_null()) << key;
  EXPECT_EQ(json::write_compact(*v.find("color")), R"({"alpha":1.0,"c":[0.0,0.0,0.0,0.0],"mode":"Rgb"})");
  EXPECT_EQ(*v.find("kerning"), json::Value("Metrics"));
  EXPECT_EQ(*v.find("weight"), json::Value(400));

  CharStyle s;
  s.style_sheet = 7;
  s.features = {{"liga", 0}};
  s.variations = {{"wght", 0.1f}};
  s.caps = Caps::SmallCaps;
  const json::Value w = s.to_json();
  EXPECT_EQ(w.as_object().size(), 26u);
  EXPECT_EQ(*w.find("style_sheet"), json::Value(7));
  EXPECT_EQ(json::write_compact(*w.find("features")), R"([{"tag":"liga","value":0}])");
  EXPECT_EQ(json::write_compact(*w.find("variations")), R"([{"axis":"wght","value":0.10000000149011612}])");
  EXPECT_EQ(*w.find("caps"), json::Value("SmallCaps"));
}

TEST(ParagraphStyleTest, DefaultObjectFormAndRoundTrip) {
  const json::Value v = ParagraphStyle{}.to_json();
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.as_object().size(), 10u);
  EXPECT_EQ(json::write_compact(*v.find("auto_leading")), "1.2000000476837158");
  EXPECT_EQ(
      json::write_compact(v),
      R"({"align":"Left","auto_leading":1.2000000476837158,"direction":"Auto","end_indent_pt":0.0,)"
      R"("every_line_composer":true,"first_line_indent_pt":0.0,"hyphenate":false,"space_after_pt":0.0,)"
      R"("space_before_pt":0.0,"start_indent_pt":0.0})");
  auto back = ParagraphStyle::from_json(v);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->auto_leading, 1.2f);
  EXPECT_EQ(*back, ParagraphStyle{});

  ParagraphStyle p;
  p.align = TextAlign::JustifyCenter;
  p.direction = TextDirection::Rtl;
  p.style_sheet = 4;
  p.space_after_pt = 0.1f;
  auto again = ParagraphStyle::from_json(p.to_json());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, p);
}

TEST(CharStyleTest, RoundTripsThroughTextAndArrayForm) {
  CharStyle s;
  s.font_family = "Inter";
  s.font_style = "Bold Italic";
  s.postscript_name = "Inter-BoldItalic";
  s.weight = 700;
  s.italic = true;
  s.size_pt = 10.5f;
  s.color = {corvanthel_color::ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 0.5f};
  s.leading_pt = 14.0f;
  s.kerning = Kerning::Off;
  s.kern = -25.0f;
  s.position = BaselinePosition::Superscript;
  s.features = {{"liga", 0}, {"ss01", 1}};
  s.variations = {{"wght", 650.0f}};
  s.language = "de";
  s.style_sheet = 4294967295u;
  auto back = CharStyle::from_json(*json::parse(json::write_pretty(s.to_json())));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, s);

  // Array form: values in declaration order, missing trailing values defaulted.
  auto arr = CharStyle::from_json(parse(R"(["Inter", "Bold", null, 700])"));
  ASSERT_TRUE(arr.has_value()) << arr.error().message;
  EXPECT_EQ(arr->font_style, "Bold");
  EXPECT_EQ(arr->weight, 700);
  EXPECT_EQ(arr->size_pt, 12.0f);
}

TEST(CharStyleTest, ReaderDefaultsAndLenience) {
  auto empty = CharStyle::from_json(parse("{}"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, CharStyle{});

  auto s = CharStyle::from_json(parse(
      R"({"fontFamily": "Ignored", "weight": 400, "kerning": {"Optical": null}, "size_pt": 9,)"
      R"( "features": [["kern", 1]], "color": ["Rgb", [1, 0, 0, 0], 1]})"));
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(s->font_family, "");
  EXPECT_EQ(s->kerning, Kerning::Optical);
  EXPECT_EQ(s->size_pt, 9.0f);
  EXPECT_EQ(s->features, (std::vector<FontFeature>{{"kern", 1}}));
  EXPECT_EQ(s->color.c[0], 1.0f);
}

TEST(CharStyleTest, NonFiniteNumbersAreWrittenAsNull) {
  CharStyle s;
  s.size_pt = std::numeric_limits<float>::infinity();
  s.leading_pt = std::nanf("");
  const json::Value v = s.to_json();
  EXPECT_TRUE(v.find("size_pt")->is_null());
  EXPECT_TRUE(v.find("leading_pt")->is_null());
  auto back = CharStyle::from_json(v);
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error().message, "invalid type: null, expected f32");

  CharStyle t;
  t.leading_pt = std::nanf("");
  auto read = CharStyle::from_json(t.to_json());
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->leading_pt.has_value());
}

TEST(CharStyleTest, ReaderMessages) {
  // Every member's default value in declaration order, then one value too many.
  const std::string long_array =
      R"(["", "", null, 400, false, 12, {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}, 0, null, 0, 1, 1,)"
      R"( false, false, false, false, "Metrics", 0, "Normal", "Normal", true, false, [], [], null, null, 0])";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"5", "invalid type: integer `5`, expected struct CharStyle"},
      {"\"x\"", "invalid type: string \"x\", expected struct CharStyle"},
      {long_array, "invalid length 27, expected fewer elements in array"},
      {R"({"weight": 400.0})", "invalid type: floating point `400.0`, expected u16"},
      {R"({"weight": 70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"weight": -1})", "invalid value: integer `-1`, expected u16"},
      {R"({"style_sheet": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"style_sheet": "1"})", "invalid type: string \"1\", expected u32"},
      {R"({"size_pt": "12"})", "invalid type: string \"12\", expected f32"},
      {R"({"italic": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"font_family": null})", "invalid type: null, expected a string"},
      {R"({"features": {}})", "invalid type: map, expected a sequence"},
      {R"({"kerning": "metrics"})", "unknown variant `metrics`, expected one of `Metrics`, `Optical`, `Off`"},
      {R"({"kerning": 3})", "invalid type: integer `3`, expected string or map"},
      {R"({"kerning": {}})", "invalid value: map, expected map with a single key"},
      {R"({"kerning": {"Off": null, "Optical": null}})", "invalid value: map, expected map with a single key"},
      {R"({"kerning": {"Off": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"caps": "Small"})", "unknown variant `Small`, expected one of `Normal`, `SmallCaps`, `AllCaps`"},
      {R"({"color": {"mode": "Rgb", "c": [0, 0, 0, 0]}})", "missing field `alpha`"},
      {R"({"color": {"c": [0, 0, 0, 0], "alpha": 1}})", "missing field `mode`"},
      {R"({"color": ["Rgb", [0, 0, 0, 0]]})", "invalid length 2, expected struct Color with 3 elements"},
      {R"({"color": 1})", "invalid type: integer `1`, expected struct Color"},
      {R"({"color": {"mode": "Rgb", "c": [0, 0, 0], "alpha": 1}})", "invalid length 3, expected an array of length 4"},
      {R"({"color": {"mode": "Rgb", "c": [0, 0, 0, 0, 0], "alpha": 1}})",
       "invalid length 5, expected fewer elements in array"},
      {R"({"color": {"mode": "Rgb", "c": "x", "alpha": 1}})", "invalid type: string \"x\", expected an array of length 4"},
      {R"({"color": {"mode": "rgb", "c": [0, 0, 0, 0], "alpha": 1}})",
       "unknown variant `rgb`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, `Lab`, "
       "`Multichannel`, `Duotone`"},
      {R"({"features": [{"tag": "liga"}]})", "missing field `value`"},
      {R"({"features": [{"value": 1}]})", "missing field `tag`"},
      {R"({"features": [["liga"]]})", "invalid length 1, expected struct FontFeature with 2 elements"},
      {R"({"features": [1]})", "invalid type: integer `1`, expected struct FontFeature"},
      {R"({"features": [{"tag": "liga", "value": 1.5}]})", "invalid type: floating point `1.5`, expected u16"},
      {R"({"variations": [{"value": 1}]})", "missing field `axis`"},
      {R"({"variations": [["wght"]]})", "invalid length 1, expected struct FontVariation with 2 elements"},
  };
  for (const auto& [text, message] : cases) {
    auto r = CharStyle::from_json(parse(text));
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().message, message) << text;
  }
}

TEST(ParagraphStyleTest, ReaderMessages) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"true", "invalid type: boolean `true`, expected struct ParagraphStyle"},
      {R"(["Left", 0, 0, 0, 0, 0, 1.2, "Auto", false, true, null, 1])",
       "invalid length 12, expected fewer elements in array"},
      {"[null]", "invalid type: null, expected string or map"},
      {R"({"align": "Justify"})",
       "unknown variant `Justify`, expected one of `Left`, `Center`, `Right`, `JustifyLeft`, `JustifyCenter`, "
       "`JustifyRight`, `JustifyAll`"},
      {R"({"direction": "auto"})", "unknown variant `auto`, expected one of `Auto`, `Ltr`, `Rtl`"},
      {R"({"auto_leading": true})", "invalid type: boolean `true`, expected f32"},
  };
  for (const auto& [text, message] : cases) {
    auto r = ParagraphStyle::from_json(parse(text));
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().message, message) << text;
  }
}

TEST(TextDebugTest, NamesFieldsInDeclarationOrder) {
  FontFeature f{"liga", 1};
  EXPECT_EQ(debug_string(f), "FontFeature { tag: \"liga\", value: 1 }");
  const std::string s = debug_string(CharStyle{});
  EXPECT_EQ(s.rfind("CharStyle { font_family: \"\", font_style: \"\", postscript_name: None, weight: 400", 0), 0u) << s;
  EXPECT_EQ(debug_string(TextShape{}), "Point");
}

}  // namespace
}  // namespace corvanthel_doc::text
