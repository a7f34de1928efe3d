// Parameter declarations: the grammar text each form writes, and how the readers take missing
// keys, values of the wrong type, numbers out of range and words that are no choice.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/param_decl.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace {

using namespace testing;
namespace p = params;

constexpr std::string_view kWords[] = {"replace", "add", "subtract"};
constexpr std::string_view kDepths[] = {"8", "16"};
constexpr std::string_view kOtherKeys[] = {"corners", "points"};

TEST(ParamDeclTest, EachFormWritesItsGrammar) {
  const struct {
    p::Decl decl;
    const char* want;
  } cases[] = {
      {p::number("a", -1.5f, 100, 0.25f), R"({"a":-1.5..100=0.25})"},
      {p::number("a", 0, 100).opt(), R"({"a":0..100?})"},
      {p::flag("a", true), R"({"a":bool=true})"},
      {p::flag("a").opt().otherwise("toggle"), R"({"a":bool?=toggle})"},
      {p::choice("a", kWords, "add"), R"({"a":"replace|add|subtract"="add"})"},
      {p::choice("a", kWords).opt(), R"({"a":"replace|add|subtract"?})"},
      {p::number_choice("a", kDepths, "8"), R"({"a":8|16=8})"},
      {p::number_choice("a", kDepths, {}).opt(), R"({"a":8|16?})"},
      {p::color("a").otherwise(R"("#ff0000")"), R"({"a":"#rrggbb"="#ff0000"})"},
      {p::typed("a", "px", 30).clamped(1, 5000), R"({"a":px=30})"},
      {p::typed("a", "str").opt().otherwise("everything").noted("(all of them)"),
       R"({"a":str?=everything (all of them)})"},
      {p::typed("quad", "[[x,y]×4]").also(kOtherKeys).opt(),
       R"({"quad"|"corners"|"points":[[x,y]×4]?})"},
      {p::text("a"), R"({"a":text})"},
      {p::json("a"), R"({"a":json})"},
  };
  for (const auto& c : cases) EXPECT_EQ(p::grammar({&c.decl, 1}), c.want) << c.want;

  const p::Decl two[] = {p::typed("x", "i32"), p::flag("on", false)};
  EXPECT_EQ(p::grammar(two, "\u2192 {done}"), "{\"x\":i32,\"on\":bool=false} \u2192 {done}");
  EXPECT_EQ(p::grammar({}, "(nothing to give)"), "{} (nothing to give)");
  // The kept text is the same text, and the same storage for equal texts.
  EXPECT_EQ(p::grammar_text(two), p::grammar(two));
  EXPECT_EQ(p::grammar_text(two).data(), p::grammar_text(two).data());
}

TEST(ParamDeclTest, FlagsTakeTheirDefaultOrFalseForOtherTypes) {
  const p::Decl lenient = p::flag("on", true);
  const p::Decl strict = p::flag("on", true).wrong_is_false();
  const struct {
    const char* params;
    bool lenient, strict;
  } cases[] = {
      {"{}", true, true},
      {"null", true, true},
      {R"({"on":false})", false, false},
      {R"({"on":true})", true, true},
      {R"({"on":0})", true, false},
      {R"({"on":"false"})", true, false},
      {R"({"on":null})", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p::read_flag(parse(c.params), lenient), c.lenient) << c.params;
    EXPECT_EQ(p::read_flag(parse(c.params), strict), c.strict) << c.params;
  }
}

TEST(ParamDeclTest, NumbersClampToTheirRangeAndFallBackWhenUnreadable) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const p::Decl ranged = p::number("n", 0, 100, 50);
  const p::Decl unranged = p::typed("n", "px", 7);
  const struct {
    json::Value value;
    float clamped;   // read_clamped with the range 0..100 and the default 50
    float unranged;  // read_clamped without a range, the default 7
    float as_given;  // read_number, the default 7
  } cases[] = {
      {json::Value(25), 25, 25, 25},
      {json::Value(-3.5), 0, -3.5f, -3.5f},
      // Finite as a double, beyond the float range: the float is infinite and clamps.
      {json::Value(1e308), 100, kInf, kInf},
      {json::Value(std::numeric_limits<std::uint64_t>::max()), 100, 18446744073709551616.0f,
       18446744073709551616.0f},
      {json::Value(std::numeric_limits<std::int64_t>::min()), 0, -9223372036854775808.0f,
       -9223372036854775808.0f},
      {json::Value(std::numeric_limits<double>::infinity()), 50, 7, kInf},
      {json::Value("12"), 50, 7, 7},
      {json::Value(true), 50, 7, 7},
      {json::Value(), 50, 7, 7},
      {json::Value(json::Array{json::Value(1)}), 50, 7, 7},
  };
  for (const auto& c : cases) {
    const json::Value params(json::Object{{"n", c.value}});
    const std::string shown = json::write_compact(params);
    EXPECT_EQ(p::read_clamped(params, ranged), c.clamped) << shown;
    EXPECT_EQ(p::read_clamped(params, unranged), c.unranged) << shown;
    EXPECT_EQ(p::read_number(params, unranged), c.as_given) << shown;
  }
  const json::Value nan(json::Object{{"n", json::Value(std::nan(""))}});
  EXPECT_EQ(p::read_clamped(nan, ranged), 50);
  EXPECT_TRUE(std::isnan(p::read_number(nan, unranged)));
  for (const char* absent : {"{}", "null", "[25]"}) {
    EXPECT_EQ(p::read_clamped(parse(absent), ranged), 50) << absent;
    EXPECT_EQ(p::read_number(parse(absent), unranged), 7) << absent;
    EXPECT_EQ(p::read_number(parse(absent), unranged.with_fallback(3)), 3) << absent;
  }
}

TEST(ParamDeclTest, ChoicesReadTheirWordsAndTheDefaultForOtherTypes) {
  const p::Decl with_default = p::choice("mode", kWords, "add");
  const p::Decl without = p::choice("mode", kWords);
  const struct {
    const char* params;
    std::optional<std::size_t> with_default, without;
  } cases[] = {
      {"{}", 1, 0},
      {R"({"mode":"subtract"})", 2, 2},
      {R"({"mode":"replace"})", 0, 0},
      {R"({"mode":3})", 1, 0},
      {R"({"mode":"Subtract"})", std::nullopt, std::nullopt},
      {R"({"mode":""})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p::read_choice(parse(c.params), with_default), c.with_default) << c.params;
    EXPECT_EQ(p::read_choice(parse(c.params), without), c.without) << c.params;
    EXPECT_EQ(p::read_choice_or_default(parse(c.params), with_default), c.with_default.value_or(1))
        << c.params;
  }
}

TEST(ParamDeclTest, OtherKeysAreReadWhenTheKeyIsAbsentInTheirOrder) {
  const p::Decl d = p::typed("quad", "json").also(kOtherKeys);
  const struct {
    const char* params;
    const char* want;  // the value read, written compactly; null for none
  } cases[] = {
      {R"({"quad":1,"corners":2,"points":3})", "1"},
      {R"({"points":3,"corners":2})", "2"},
      {R"({"points":3})", "3"},
      {R"({"other":3})", nullptr},
      {"[1]", nullptr},
  };
  for (const auto& c : cases) {
    const json::Value params = parse(c.params);
    const json::Value* v = p::value_of(params, d);
    if (c.want == nullptr) {
      EXPECT_EQ(v, nullptr) << c.params;
    } else {
      ASSERT_NE(v, nullptr) << c.params;
      EXPECT_EQ(json::write_compact(*v), c.want) << c.params;
    }
  }
}

}  // namespace
}  // namespace corvanthel_engine
