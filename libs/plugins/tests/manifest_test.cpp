/*
 * Pins down how manifest texts are read, validated, shown in short notation and used to resolve
 * given parameters, down to the exact error wording. The helpers build a text around three fixed
 * required members and pass its bytes to Manifest::parse; tables of cases then compare the outcome
 * with the expected string. The notation and resolving tests share one example manifest, whose
 * parameter order they rely on. The last test covers the displayed form of plug-in errors by
 * itself.
 */
#include "corvanthel_plugins/manifest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_plugins/error.hpp"

namespace plugins = corvanthel_plugins;
namespace json = corvanthel_base::json;

namespace {

corvanthel_base::Expected<plugins::Manifest, plugins::Error> parse_text(const std::string& text) {
  // The parser takes raw bytes, which lets a test pass text that is not valid UTF-8.
  return plugins::Manifest::parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string shown(const plugins::Error& e) { return plugins::to_string(e); }

// A manifest text around `members` (more top-level members after the three required ones).
std::string manifest_with(const std::string& members) {
  // Expected error columns count on this prefix: it fills columns 1 to 36, the comma is column 37
  // and `members` starts at column 38. With no members the comma must go too, since JSON allows no
  // trailing comma.
  return "{\"id\":\"a\",\"name\":\"A\",\"kind\":\"filter\"" + (members.empty() ? "" : "," + members) + "}";
}

std::string params_with(const std::string& params) { return manifest_with("\"params\":{" + params + "}"); }

TEST(Manifest, MinimalManifestTakesTheDefaults) {
  auto m = parse_text(R"({"id":"a","name":"A","kind":"filter"})");
  // ASSERT rather than EXPECT, because the checks below dereference m.
  ASSERT_TRUE(m.has_value()) << shown(m.error());
  EXPECT_EQ(m->version, "");
  EXPECT_EQ(m->description, "");
  EXPECT_EQ(m->author, "");
  EXPECT_TRUE(m->params.empty());
  EXPECT_EQ(m->overlap, 0u);
  EXPECT_EQ(m->area, plugins::Area::Content);
  EXPECT_EQ(m->params_notation(), "{}");
}

TEST(Manifest, ReadingAndValidationFailuresShowTheirTexts) {
  // 64 characters is the longest id accepted; one case appends an x to reach 65.
  const std::string id64(64, 'x');
  const std::string name65(65, 'n');
  struct Case {
    std::string text;
    std::string shown;  // empty: the manifest is accepted
  };
  // Texts with a doubled "manifest: manifest:" come from reading the JSON and carry a position;
  // the later checks of values name the member instead. A bad value is reported at its first
  // character: in `"overlap":-1` the key fills columns 38 to 46, the colon is 47 and the minus
  // sign 48. A missing field is reported at the closing brace of its object, column 21 in the
  // first case, and a duplicate key at the second key. Limits are tested on both sides, such as
  // overlap 256 and 257.
  const std::vector<Case> cases = {
      {R"({"id":"a","name":"A"})", "plug-in manifest: manifest: missing field `kind` at line 1 column 21"},
      {R"({"id":"a","name":"A","kind":"generator"})",
       "plug-in manifest: manifest: unknown variant `generator`, expected `filter` at line 1 column 29"},
      {"{\"id\":\"a\",\n\"id\":\"b\",\"name\":\"A\",\"kind\":\"filter\"}",
       "plug-in manifest: manifest: duplicate key `id` at line 2 column 1"},
      {R"({"id":"a","name":"A","kind":"filter"} x)", "plug-in manifest: manifest: trailing characters at line 1 column 39"},
      {manifest_with("\"overlap\":-1"),
       "plug-in manifest: manifest: invalid value: integer `-1`, expected u32 at line 1 column 48"},
      {manifest_with("\"area\":\"all\""),
       "plug-in manifest: manifest: unknown variant `all`, expected `content` or `canvas` at line 1 column 45"},
      {manifest_with("\"area\":\"canvas\""), ""},
      {manifest_with("\"overlap\":256"), ""},
      {manifest_with("\"overlap\":257"), "plug-in manifest: `overlap` 257 exceeds 256"},
      {"{\"id\":\"" + id64 + "\",\"name\":\"A\",\"kind\":\"filter\"}", ""},
      {R"({"id":"Az09._-","name":"A","kind":"filter"})", ""},
      {"{\"id\":\"" + id64 + "x\",\"name\":\"A\",\"kind\":\"filter\"}",
       "plug-in manifest: invalid id \"" + id64 + "x\": use 1-64 characters from A-Z a-z 0-9 . _ -"},
      {R"({"id":"","name":"A","kind":"filter"})",
       "plug-in manifest: invalid id \"\": use 1-64 characters from A-Z a-z 0-9 . _ -"},
      {R"({"id":"a b","name":"A","kind":"filter"})",
       "plug-in manifest: invalid id \"a b\": use 1-64 characters from A-Z a-z 0-9 . _ -"},
      {R"({"id":"a/b","name":"A","kind":"filter"})",
       "plug-in manifest: invalid id \"a/b\": use 1-64 characters from A-Z a-z 0-9 . _ -"},
      {R"({"id":"a","name":"  ","kind":"filter"})", "plug-in manifest: `name` must be 1-64 printable characters"},
      {R"({"id":"a","name":"A\tB","kind":"filter"})", "plug-in manifest: `name` must be 1-64 printable characters"},
      {"{\"id\":\"a\",\"name\":\"" + name65 + "\",\"kind\":\"filter\"}",
       "plug-in manifest: `name` must be 1-64 printable characters"},
      {manifest_with("\"version\":\"" + std::string(33, 'v') + "\""),
       "plug-in manifest: `version`, `description` or `author` is too long"},
      {manifest_with("\"description\":\"" + std::string(1025, 'd') + "\""),
       "plug-in manifest: `version`, `description` or `author` is too long"},
      {params_with(R"("id":{"type":"bool"})"), "plug-in manifest: invalid parameter name \"id\""},
      {params_with(R"("layer":{"type":"bool"})"), "plug-in manifest: invalid parameter name \"layer\""},
      {params_with(R"("_x":{"type":"bool"})"), "plug-in manifest: invalid parameter name \"_x\""},
      {params_with(R"("a-b":{"type":"bool"})"), "plug-in manifest: invalid parameter name \"a-b\""},
      {params_with(R"("x_1":{"type":"bool"})"), ""},
      {params_with(R"("radius":{"type":"number","min":10,"max":0,"default":1})"),
       "plug-in manifest: parameter `radius`: bad range"},
      {params_with(R"("radius":{"type":"number","min":3,"max":3,"default":3})"), ""},
      {params_with(R"("n":{"type":"int","min":1,"max":0,"default":1})"), "plug-in manifest: parameter `n`: bad range"},
      {params_with(R"("n":{"type":"int","min":0,"max":2.5,"default":1})"),
       "plug-in manifest: manifest: invalid type: floating point `2.5`, expected i64 at line 1 column 80"},
      {params_with(R"("n":{"min":0})"), "plug-in manifest: manifest: missing field `type` at line 1 column 60"},
      {params_with(R"("n":{"type":"text"})"),
       "plug-in manifest: manifest: unknown variant `text`, expected one of `number`, `int`, `bool`, `choice` at line 1 column 60"},
      {params_with(R"("m":{"type":"choice","options":["a|b"]})"),
       "plug-in manifest: parameter `m`: choices must be 1-64 non-empty strings without | or \""},
      {params_with(R"("m":{"type":"choice","options":["a\"b"]})"),
       "plug-in manifest: parameter `m`: choices must be 1-64 non-empty strings without | or \""},
      {params_with(R"("m":{"type":"choice","options":[]})"),
       "plug-in manifest: parameter `m`: choices must be 1-64 non-empty strings without | or \""},
      {params_with(R"("m":{"type":"choice","options":["a"],"default":"b"})"),
       "plug-in manifest: parameter `m`: default is not one of the options"},
      {params_with(R"("m":{"type":"choice","options":["a"],"default":null})"), ""},
  };
  for (const Case& c : cases) {
    auto m = parse_text(c.text);
    if (c.shown.empty()) {
      // The error is read only when parsing failed, since a result that holds a value has none.
      EXPECT_TRUE(m.has_value()) << c.text << ": " << (m ? "" : shown(m.error()));
    } else {
      // Stops the test if the text was accepted, because the next line reads the error.
      ASSERT_FALSE(m.has_value()) << c.text;
      EXPECT_EQ(shown(m.error()), c.shown) << c.text;
    }
  }
}

TEST(Manifest, NameKeepsItsBlanksAndSizeLimitsHold) {
  auto m = parse_text(R"({"id":"a","name":"  Blur  ","kind":"filter"})");
  ASSERT_TRUE(m.has_value());
  // Blanks around a name are kept, while a name of blanks alone is refused in the cases above.
  EXPECT_EQ(m->name, "  Blur  ");

  // A text of exactly 65,536 bytes is read (padded with white space); one more byte is refused.
  std::string text = R"({"id":"a","name":"A","kind":"filter"})";
  text.resize(65536, ' ');
  EXPECT_TRUE(parse_text(text).has_value());
  // The added byte is only a space, so it is the raw size that is limited, not the size of the
  // JSON value.
  text.push_back(' ');
  EXPECT_EQ(shown(parse_text(text).error()), "plug-in manifest: manifest is 65537 bytes (limit 65536)");
  // The byte 0xff never occurs in UTF-8. This text also lacks `name` and `kind`, so the result
  // shows that the encoding is checked before the fields.
  EXPECT_EQ(shown(parse_text("{\"id\":\"\xff\"}").error()), "plug-in manifest: manifest is not UTF-8");
}

TEST(Manifest, SixtyFourParametersAreTheMost) {
  std::string params;
  // Doubled braces are literal ones in fmt: i = 10 adds `,"p10":{"type":"bool"}`.
  for (int i = 0; i < 64; ++i) params += (i ? "," : "") + fmt::format("\"p{}\":{{\"type\":\"bool\"}}", i);
  auto m = parse_text(params_with(params));
  ASSERT_TRUE(m.has_value()) << shown(m.error());
  ASSERT_EQ(m->params.size(), 64u);
  // Sorted by key, index 10 would hold p18, because p10 to p19 come right after p1.
  EXPECT_EQ(m->params[10].first, "p10");  // document order, not key order
  const std::string text = params_with(params + ",\n\"p64\":{\"type\":\"bool\"}");
  EXPECT_EQ(shown(parse_text(text).error()),
            "plug-in manifest: manifest: too many parameters (limit 64) at line 2 column 1");
}

// Six parameters that cover the four types. Two are special: `big` has a default above its
// maximum, which parsing accepts, and `pick` has no default. NotationOfTheExample erases by index,
// so a new parameter belongs at the end, and its expectations need a look even then.
plugins::Manifest example_manifest() {
  auto m = parse_text(params_with(
      R"("radius":{"type":"number","min":0,"max":100,"default":5},)"
      R"("passes":{"type":"int","min":0,"max":10,"default":2},)"
      R"("invert":{"type":"bool","default":false},)"
      R"("mode":{"type":"choice","options":["fast","fine"],"default":"fine"},)"
      R"("big":{"type":"number","min":0,"max":100,"default":500},)"
      R"("pick":{"type":"choice","options":["one","two"]})"));
  EXPECT_TRUE(m.has_value()) << shown(m.error());
  return *m;
}

TEST(Manifest, NotationOfTheExample) {
  plugins::Manifest m = example_manifest();
  // Drops `big` and `pick`, at indexes 4 and 5.
  m.params.erase(m.params.begin() + 4, m.params.end());
  // The default choice comes first, so options fast, fine with default fine give "fine|fast". A
  // number shows its range and default, an int only its type and default.
  EXPECT_EQ(m.params_notation(), R"({"radius":0..100=5,"passes":int=2,"invert":bool=false,"mode":"fine|fast"})");
  plugins::Manifest pick = example_manifest();
  // Leaves only `pick`; without a default its options keep their own order.
  pick.params.erase(pick.params.begin(), pick.params.begin() + 5);
  EXPECT_EQ(pick.params_notation(), R"({"pick":"one|two"})");
  plugins::Manifest fractions = example_manifest();
  // Built directly, without parsing; the values are minimum, maximum and default, as the notation
  // below shows.
  fractions.params = {{"r", plugins::ParamSpec{plugins::ParamSpec::Number{-2.25, 0.5, 0.1}}}};
  EXPECT_EQ(fractions.params_notation(), R"({"r":-2.25..0.5=0.1})");
}

TEST(Manifest, ResolvingParameters) {
  const plugins::Manifest m = example_manifest();
  // The parse result is dereferenced unchecked, so each `given` must be valid JSON, even where
  // resolving it is meant to fail.
  const auto resolve = [&](const std::string& text) { return m.resolve_params(*json::parse(text)); };
  struct Case {
    std::string given;
    std::string result;  // compact JSON, or the displayed error
  };
  // null and {} both give all defaults, and unknown keys are dropped. A given number is clamped
  // but a default is not: `big` stays 500.0 when absent and becomes 100.0 when given as 500. Ints
  // are rounded with halves away from zero and kept in range: 2.5 gives 3, where rounding to even
  // would give 2, and 99 gives 10. A choice without a default takes its first option. Types are
  // not converted, so "3" is no number and 1 is no bool, and choices match by case. Results list
  // their keys in sorted order.
  const std::vector<Case> cases = {
      {"null", R"({"big":500.0,"invert":false,"mode":"fine","passes":2,"pick":"one","radius":5.0})"},
      {"{}", R"({"big":500.0,"invert":false,"mode":"fine","passes":2,"pick":"one","radius":5.0})"},
      {R"({"other":1})", R"({"big":500.0,"invert":false,"mode":"fine","passes":2,"pick":"one","radius":5.0})"},
      {R"({"big":500,"passes":3.5,"radius":-1,"invert":true,"mode":"fast","pick":"two"})",
       R"({"big":100.0,"invert":true,"mode":"fast","passes":4,"pick":"two","radius":0.0})"},
      {R"({"passes":-0.5})", R"({"big":500.0,"invert":false,"mode":"fine","passes":0,"pick":"one","radius":5.0})"},
      {R"({"passes":99})", R"({"big":500.0,"invert":false,"mode":"fine","passes":10,"pick":"one","radius":5.0})"},
      {R"({"passes":2.5})", R"({"big":500.0,"invert":false,"mode":"fine","passes":3,"pick":"one","radius":5.0})"},
      {"[]", "plug-in parameters: plug-in parameters must be a JSON object"},
      {R"({"passes":"3"})", "plug-in parameters: `passes` must be a number"},
      {R"({"radius":true})", "plug-in parameters: `radius` must be a number"},
      {R"({"invert":1})", "plug-in parameters: `invert` must be true or false"},
      {R"({"mode":1})", "plug-in parameters: `mode` must be a string"},
      {R"({"mode":"Fine"})", "plug-in parameters: `mode` must be one of fast, fine"},
  };
  for (const Case& c : cases) {
    auto r = resolve(c.given);
    // One string stands for either outcome, so a case that wrongly succeeds or fails shows up as a
    // text mismatch.
    EXPECT_EQ(r ? json::write_compact(*r) : shown(r.error()), c.result) << c.given;
  }
}

TEST(PluginError, DisplayForms) {
  using E = plugins::Error;
  const std::pair<E, std::string> cases[] = {
      {E{E::Module{"m"}}, "not a valid plug-in module: m"},
      {E{E::Abi{"a"}}, "plug-in ABI: a"},
      {E{E::Manifest{"x"}}, "plug-in manifest: x"},
      {E{E::Trap{"t"}}, "plug-in trapped: t"},
      {E{E::Exceeded{"time budget"}}, "plug-in exceeded its time budget"},
      {E{E::Params{"p"}}, "plug-in parameters: p"},
      {E{E::Failed{"f"}}, "plug-in failed: f"},
      {E{E::NotInstalled{"blur"}}, "no plug-in \"blur\" is installed"},
      {E{E::NotInstalled{"a\"b\\c\n\x01"}}, "no plug-in \"a\\\"b\\\\c\\n\\u{1}\" is installed"},
      {E{E::Io{"cannot read x"}}, "cannot read x"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(plugins::to_string(e), text);
}

}  // namespace
