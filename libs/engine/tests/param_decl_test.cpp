// Parameter declarations: the grammar text each form writes, and how the readers take missing
// keys, values of the wrong type, numbers out of range and words that are no choice.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "corvanthel_engine/param_read.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace param_decl_test {
namespace {

using namespace testing;
namespace p = params;

// The order counts: the choice readers answer with an index into this list, so "replace" is 0,
// "add" 1 and "subtract" 2 in the tests below. The first word also serves as the default of a
// choice declared without one.
constexpr std::string_view kWords[] = {"replace", "add", "subtract"};
constexpr std::string_view kDepths[] = {"8", "16"};
// Keys tried in this order after the main key. Swapping them would change what a command reads
// when it gives both and leaves the main key out.
constexpr std::string_view kOtherKeys[] = {"corners", "points"};
constexpr p::Decl kFields[] = {p::typed("w", "px"), p::color("c").opt()};
constexpr p::Decl kInner[] = {p::flag("on", true)};
// "items" stands first because the records test takes it as kNested[0]. "n" has a range and no
// default, so an unreadable value reads as 0, which is also its lower end.
constexpr p::Decl kNested[] = {p::records("items", kInner), p::number("n", 0, 10)};

// Each row builds one declaration and states the text it must write. The rows pair modifiers whose
// order in the text matters: the `?` of an optional key comes before its `=default`, and a note
// comes last after one space, as in `bool?=toggle` and `str?=everything (all of them)`.
TEST(ParamDeclTest, EachFormWritesItsGrammar) {
  const struct {
    p::Decl decl;
    const char* want;
  } cases[] = {
      {p::number("a", -1.5f, 100, 0.25f), R"({"a":-1.5..100=0.25})"},
      {p::number("a", 0, 100).opt(), R"({"a":0..100?})"},
      {p::number("a", 0.1f, 1296).inclusive_range().noted("pt"), R"({"a":0.1..=1296 pt})"},
      {p::flag("a", true), R"({"a":bool=true})"},
      {p::flag("a").opt().otherwise("toggle"), R"({"a":bool?=toggle})"},
      {p::choice("a", kWords, "add"), R"({"a":"replace|add|subtract"="add"})"},
      {p::choice("a", kWords).opt(), R"({"a":"replace|add|subtract"?})"},
      {p::number_choice("a", kDepths, "8"), R"({"a":8|16=8})"},
      {p::number_choice("a", kDepths, {}).opt(), R"({"a":8|16?})"},
      {p::color("a").otherwise(R"("#ff0000")"), R"({"a":"#rrggbb"="#ff0000"})"},
      {p::typed("a", "px", 30).clamped(1, 5000), R"({"a":px=30})"},
      {p::given("a", 5), R"({"a":5})"},
      {p::typed("a", "str").opt().otherwise("everything").noted("(all of them)"),
       R"({"a":str?=everything (all of them)})"},
      {p::typed("quad", "[[x,y]×4]").also(kOtherKeys).opt(),
       R"({"quad"|"corners"|"points":[[x,y]×4]?})"},
      {p::text("a"), R"({"a":text})"},
      {p::json("a"), R"({"a":json})"},
      {p::typed("width", "px>=1", 1).bare_key(), R"({width:px>=1=1})"},
      {p::typed("quad", "q").also(kOtherKeys).bare_key(), R"({quad|corners|points:q})"},
      {p::typed("quad", "q").also_quietly(kOtherKeys).opt(), R"({"quad":q?})"},
      {p::number("n", 3, 100, 5).shown_as("n").opt(), R"({"n":n?})"},
      {p::choice("a", kWords, "add").shown_as(R"("replace|…")"), R"({"a":"replace|…"})"},
      {p::typed("a", "[x,y]").or_value("null"), R"({"a":[x,y]|null})"},
      {p::record("s", kFields), R"({"s":{"w":px,"c":"#rrggbb"?}})"},
      {p::record("s", kFields).or_value("null").opt().otherwise("none").noted("(merged)"),
       R"({"s":{"w":px,"c":"#rrggbb"?}|null?=none (merged)})"},
      {p::records("s", kFields), R"({"s":[{"w":px,"c":"#rrggbb"?}]})"},
      {p::record("s", kNested), R"({"s":{"items":[{"on":bool=true}],"n":0..10}})"},
      {p::record("s", {}), R"({"s":{}})"},
      {p::record("f", kFields).preceded_by(R"("#rrggbb"|)").or_value("null").opt(),
       R"({"f":"#rrggbb"|{"w":px,"c":"#rrggbb"?}|null?})"},
      {p::record("f", kFields).or_record(kInner).or_value("null"),
       R"({"f":{"w":px,"c":"#rrggbb"?}|{"on":bool=true}|null})"},
      {p::records("s", kInner).items_preceded_by("[x,y] | ").opt(),
       R"({"s":[[x,y] | {"on":bool=true}]?})"},
  };
  // The grammar is written for a list of declarations, so a single one is passed as a pointer with
  // length 1. The expected text doubles as the label that tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(p::grammar({&c.decl, 1}), c.want) << c.want;

  // The trailing text follows the closing brace after one space, which the writer adds itself. An
  // empty list still writes its braces, so `{}` and the tail remain.
  const p::Decl two[] = {p::typed("x", "i32"), p::flag("on", false)};
  EXPECT_EQ(p::grammar(two, "\u2192 {done}"), "{\"x\":i32,\"on\":bool=false} \u2192 {done}");
  EXPECT_EQ(p::grammar({}, "(nothing to give)"), "{} (nothing to give)");
  // Keys given together (` + `) and keys given instead of the ones before them (` | `).
  const p::Decl joined[] = {p::typed("a", "i32"), p::typed("b", "i32").opt().with_previous(),
                            p::typed("c", "i32").or_previous().noted("(or c)"),
                            p::typed("d", "i32").opt(), p::flag("e", false).with_previous()};
  // A join belongs to the later key and says how it attaches to the one before it. Here "b" brings
  // ` + `, "c" brings ` | `, "d" has no join and gets the plain comma, and "e" brings ` + ` again.
  // The space before `. tail` comes from the writer, not from the text passed in.
  EXPECT_EQ(p::grammar(joined, ". tail"),
            R"({"a":i32 + "b":i32? | "c":i32 (or c),"d":i32? + "e":bool=false} . tail)");
  const p::Decl spaced[] = {p::typed("a", "i32").opt(), p::typed("b", "i32").or_previous_unspaced(),
                            p::typed("c", "i32").after_spaced_comma()};
  // Two spacing variants: the unspaced alternative writes a bare `|` where the usual one writes `
  // | `, and the spaced comma writes `, ` where the usual separator is `,`.
  EXPECT_EQ(p::grammar(spaced), R"({"a":i32?|"b":i32, "c":i32})");
  // Keys named alone, and the keys of the command's other forms after `; form: `.
  const p::Decl forms[] = {p::typed("a", "i32"), p::named("b").starts_form("twice"),
                           p::named("c").opt().noted("(checked)"), p::named("d"),
                           p::named("e").starts_form("once/never")};
  // A named key writes its quoted name without a colon or a type, yet still takes the `?` and the
  // note. The start of a form replaces the comma before its key, so "b" follows `; twice: ` while
  // "c" and "d" go on with plain commas.
  EXPECT_EQ(p::grammar(forms, "→ done"),
            R"({"a":i32; twice: "b","c"? (checked),"d"; once/never: "e"} → done)");
  // A named group of keys after `, name (`, closed by its last key with `)` or, when the group
  // may be left out as a whole, `)?`; a group of one key opens and closes on it.
  const p::Decl grouped[] = {p::typed("a", "i32"), p::named("b").starts_group("plus extras"),
                             p::flag("c").opt().noted("(checked)"),
                             p::named("d").ends_group(true), p::named("e"),
                             p::named("f").starts_group("and").ends_group(false)};
  EXPECT_EQ(p::grammar(grouped, "→ done"),
            R"({"a":i32, plus extras ("b","c":bool? (checked),"d")?,"e", and ("f")} → done)");
  // Another object the command takes instead, without spaces.
  const p::Decl objects[] = {p::typed("rows", "[ids]"),
                             p::typed("all", "true").or_object_unspaced()};
  // The second declaration closes the object before it and opens its own, which puts `}|{` between
  // the two keys where a comma would stand.
  EXPECT_EQ(p::grammar(objects), R"({"rows":[ids]}|{"all":true})");
  const p::Decl alone[] = {p::named("path").bare_key()};
  EXPECT_EQ(p::grammar(alone), "{path}");
  // The first key's join is never written.
  const p::Decl first[] = {p::typed("a", "i32").or_previous(), p::typed("b", "i32")};
  EXPECT_EQ(p::grammar(first), R"({"a":i32,"b":i32})");
  // A composed text is kept like a grammar.
  const std::string composed = p::grammar(two) + ". " + p::grammar(kFields);
  EXPECT_EQ(p::kept(composed), composed);
  // EXPECT_EQ on two character pointers compares addresses, not contents. The two arguments are
  // separate temporary strings with equal text, so equal addresses show that the kept storage is
  // found by content and does not depend on the string handed in.
  EXPECT_EQ(p::kept(composed).data(), p::kept(p::grammar(two) + ". " + p::grammar(kFields)).data());
  // The kept text is the same text, and the same storage for equal texts.
  EXPECT_EQ(p::grammar_text(two), p::grammar(two));
  EXPECT_EQ(p::grammar_text(two).data(), p::grammar_text(two).data());
}

TEST(ParamDeclTest, FlagsTakeTheirDefaultOrFalseForOtherTypes) {
  // The two declarations differ just for a key that is present with another type: the lenient one
  // takes its default true, the strict one reads false. An absent key gives the default in both. A
  // null under the key counts as present, so {"on":null} is false when strict, while null as the
  // whole parameters holds no key and gives true.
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
  // The default 50 lies away from both ends of the range, so a fallback can be told from a clamp:
  // -3.5 reads 0 and 1e308 reads 100, but "12" reads 50.
  const p::Decl ranged = p::number("n", 0, 100, 50);
  // Without a range nothing is clamped, and the default 7 stands for values that cannot be read.
  // An infinite double separates the two readers: read_clamped takes it as unreadable and gives 7,
  // whereas read_number passes the infinity on.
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
  // NaN has its own checks because it compares unequal to itself, so a table row expecting NaN
  // through EXPECT_EQ could not pass. The clamping reader falls back to 50; the plain reader hands
  // the NaN through.
  const json::Value nan(json::Object{{"n", json::Value(std::nan(""))}});
  EXPECT_EQ(p::read_clamped(nan, ranged), 50);
  EXPECT_TRUE(std::isnan(p::read_number(nan, unranged)));
  // An array holds no keys, so [25] counts as absent although it contains a number. The last check
  // changes the default on a copy: the declaration itself is const and must still give 7 in the
  // next round.
  for (const char* absent : {"{}", "null", "[25]"}) {
    EXPECT_EQ(p::read_clamped(parse(absent), ranged), 50) << absent;
    EXPECT_EQ(p::read_number(parse(absent), unranged), 7) << absent;
    EXPECT_EQ(p::read_number(parse(absent), unranged.with_fallback(3)), 3) << absent;
  }
}

// The readers of a command that sets only what it is given: nothing for an absent key or a value
// of another type, infinities clamped like any number out of range.
TEST(ParamDeclTest, GivenValuesReadOnlyWhenOfTheirType) {
  const p::Decl unit = p::number("v", 0, 1);
  // The default true must not show up in the results. A number under the key or no key at all
  // gives nothing, which lets a command tell "leave it as it is" from "set it".
  const p::Decl on = p::flag("v", true);
  const struct {
    json::Value value;
    // An empty optional means the command was given nothing usable. Infinities clamp to the ends,
    // 1 and 0, where read_clamped would fall back to the default; NaN reads as the lower end.
    // 3.5e38 is finite as a double but above the largest float, and still clamps to 1.
    std::optional<float> number;
    std::optional<bool> flag;
  } cases[] = {
      {json::Value(0.25), 0.25f, std::nullopt},
      {json::Value(7), 1.0f, std::nullopt},
      {json::Value(-3), 0.0f, std::nullopt},
      {json::Value(3.5e38), 1.0f, std::nullopt},
      {json::Value(std::numeric_limits<double>::infinity()), 1.0f, std::nullopt},
      {json::Value(-std::numeric_limits<double>::infinity()), 0.0f, std::nullopt},
      {json::Value(std::nan("")), 0.0f, std::nullopt},
      {json::Value(false), std::nullopt, false},
      {json::Value("0.5"), std::nullopt, std::nullopt},
      {json::Value(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const json::Value params(json::Object{{"v", c.value}});
    const std::string shown = json::write_compact(params);
    EXPECT_EQ(p::given_clamped(params, unit), c.number) << shown;
    EXPECT_EQ(p::given_flag(params, on), c.flag) << shown;
  }
  // A declaration without a range passes the value through, so -2 stays -2 where the 0..1
  // declaration would give 0.
  EXPECT_EQ(p::given_clamped(parse(R"({"v":-2})"), p::typed("v", "px")), -2.0f);
  EXPECT_EQ(p::given_clamped(parse("{}"), unit), std::nullopt);
  EXPECT_EQ(p::given_flag(parse("null"), on), std::nullopt);
}

TEST(ParamDeclTest, ChoicesReadTheirWordsAndTheDefaultForOtherTypes) {
  // The result is an index into kWords. An absent key or a value that is no string gives the index
  // of the default word, 1 for "add", or 0 when none is declared. A string outside the list gives
  // nothing even with a default, and the comparison minds case, so "Subtract" has no index.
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
    // This reader differs from read_choice in one case: an unknown word, which has no index there,
    // gives the default's index. value_or(1) states exactly that, 1 being the place of "add".
    EXPECT_EQ(p::read_choice_or_default(parse(c.params), with_default), c.with_default.value_or(1))
        << c.params;
  }
}

TEST(ParamDeclTest, TextsReadAsTheyStandAndWordsFallBackToTheDefaultWord) {
  // read_word does not check the word against the choices, unlike read_choice: "Other" and the
  // empty string come back unchanged. The fallback applies to an absent key or a value that is no
  // string: the declared default, else the first choice, else an empty text for a declaration
  // without choices.
  const p::Decl with_default = p::choice("mode", kWords, "add");
  const p::Decl without = p::choice("mode", kWords);
  const p::Decl plain = p::text("mode");
  const struct {
    const char* params;
    std::optional<std::string_view> text;
    std::string_view with_default, without, plain;  // read_word
  } cases[] = {
      {"{}", std::nullopt, "add", "replace", ""},
      {"[]", std::nullopt, "add", "replace", ""},
      {R"({"mode":"subtract"})", "subtract", "subtract", "subtract", "subtract"},
      // A text that is no choice is read as it stands.
      {R"({"mode":"Other"})", "Other", "Other", "Other", "Other"},
      {R"({"mode":""})", "", "", "", ""},
      {R"({"mode":3})", std::nullopt, "add", "replace", ""},
      {R"({"mode":null})", std::nullopt, "add", "replace", ""},
  };
  for (const auto& c : cases) {
    const json::Value params = parse(c.params);
    EXPECT_EQ(p::read_text(params, plain), c.text) << c.params;
    EXPECT_EQ(p::read_word(params, with_default), c.with_default) << c.params;
    EXPECT_EQ(p::read_word(params, without), c.without) << c.params;
    EXPECT_EQ(p::read_word(params, plain), c.plain) << c.params;
  }
}

TEST(ParamDeclTest, OtherKeysAreReadWhenTheKeyIsAbsentInTheirOrder) {
  // The order of the declaration decides, not the order of the keys in the object.
  // {"points":3,"corners":2} reads 2 because "corners" comes first in kOtherKeys, and "quad" wins
  // whenever it is present. Parameters that are no object have no keys and give a null pointer.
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
    // The parsed parameters get a name because value_of answers with a pointer, which is used
    // further down. A temporary would be gone by the end of its own statement.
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

TEST(ParamDeclTest, QuietAliasesReadLikeWrittenOnes) {
  // Quiet aliases are left out of the grammar, which writes just "quad", but they are read in the
  // same order: "corners" before "points", and both after the key itself.
  const p::Decl d = p::typed("quad", "json").also_quietly(kOtherKeys);
  EXPECT_EQ(json::write_compact(*p::value_of(parse(R"({"points":3,"corners":2})"), d)), "2");
  EXPECT_EQ(json::write_compact(*p::value_of(parse(R"({"points":3,"quad":1})"), d)), "1");
  EXPECT_EQ(p::value_of(parse(R"({"other":3})"), d), nullptr);
}

TEST(ParamDeclTest, RecordsReadOnlyObjectsAndTheirFieldsReadAsTopLevelKeys) {
  // The record is fetched first and then serves as the parameters for its fields, so a nested key
  // goes through the same readers as a top-level one. An array, a null or a number under "s" is no
  // record, even when the array holds a fitting object.
  const p::Decl rec = p::record("s", kNested);
  const p::Decl& n = p::find(kNested, "n");
  const struct {
    const char* params;
    bool is_record;
    float n;  // the record's "n" read clamped to 0..10, 0 (no default) when unreadable
  } cases[] = {
      {R"({"s":{"n":4}})", true, 4},      {R"({"s":{"n":-4}})", true, 0},
      {R"({"s":{"n":1e300}})", true, 10}, {R"({"s":{"n":"4"}})", true, 0},
      {R"({"s":{}})", true, 0},           {R"({"s":[{"n":4}]})", false, 0},
      {R"({"s":null})", false, 0},        {R"({"s":4})", false, 0},
      {R"({"other":{"n":4}})", false, 0}, {"[]", false, 0},
  };
  for (const auto& c : cases) {
    const json::Value params = parse(c.params);
    const json::Value* v = p::record_of(params, rec);
    EXPECT_EQ(v != nullptr, c.is_record) << c.params;
    // When there is no record an empty value takes its place, so "n" is read as an absent key and
    // gives 0. That lets one expectation cover both outcomes. In a real record -4 clamps to 0 and
    // 1e300 clamps to 10.
    EXPECT_EQ(p::read_clamped(v != nullptr ? *v : json::Value(), n), c.n) << c.params;
  }
  const json::Value nan(json::Object{{"s", json::Object{{"n", json::Value(std::nan(""))}}}});
  // An object was just put under "s", so the pointer can be followed without a check. NaN falls
  // back to the default, which is 0 because none is declared.
  EXPECT_EQ(p::read_clamped(*p::record_of(nan, rec), n), 0);
  const json::Value inf(json::Object{
      {"s", json::Object{{"n", json::Value(-std::numeric_limits<double>::infinity())}}}});
  EXPECT_EQ(p::read_clamped(*p::record_of(inf, rec), n), 0);
  // A list of records holds objects, each read through the same fields.
  const json::Value items = parse(R"({"items":[{"on":false},{},{"on":1}]})");
  const json::Value* list = p::value_of(items, kNested[0]);
  ASSERT_NE(list, nullptr);
  std::vector<bool> on;
  // The middle item lacks the key and the last one holds a number, so both take the default true;
  // the first one's false is kept.
  for (const json::Value& item : list->as_array()) on.push_back(p::read_flag(item, kInner[0]));
  // The parentheses around the expected vector are needed: the preprocessor does not treat braces
  // as grouping, so the commas inside them would split the macro's arguments.
  EXPECT_EQ(on, (std::vector<bool>{false, true, true}));
}

// A value is rounded to the nearest whole number, halves away from zero, and held between 0 and
// the limit the caller passes. So 2.5 gives 3, 2.49 gives 2, and -2.5 ends at 0. The default 1 is
// used for an absent key or a value that is no number; NaN is a number here and gives 0.
TEST(ParamDeclTest, WholeNumbersRoundHalfAwayAndSaturate) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // This is 2^32 - 1, the largest 32-bit unsigned value. Around it 4294967294.4 rounds down to
  // 4294967294, and 4294967294.5 rounds up to the limit itself. Larger values and infinity stay at
  // the limit instead of wrapping round.
  constexpr std::uint64_t kMax = 4294967295u;
  const p::Decl d = p::typed("w", "px", 1);
  const struct {
    json::Value value;
    std::uint64_t want;
  } cases[] = {
      {json::Value(7), 7},
      {json::Value(2.5), 3},
      {json::Value(2.49), 2},
      {json::Value(0.4), 0},
      {json::Value(-2.5), 0},
      {json::Value(std::numeric_limits<std::int64_t>::min()), 0},
      {json::Value(4294967294.4), 4294967294u},
      {json::Value(4294967294.5), kMax},
      {json::Value(1e300), kMax},
      {json::Value(std::numeric_limits<std::uint64_t>::max()), kMax},
      {json::Value(kInf), kMax},
      {json::Value(-kInf), 0},
      {json::Value(std::nan("")), 0},
      {json::Value("12"), 1},
      {json::Value(true), 1},
      {json::Value(), 1},
  };
  for (const auto& c : cases) {
    const json::Value params(json::Object{{"w", c.value}});
    EXPECT_EQ(p::read_whole(params, d, kMax), c.want) << json::write_compact(params);
  }
  for (const char* absent : {"{}", "null", "[3]"})
    EXPECT_EQ(p::read_whole(parse(absent), d, kMax), 1) << absent;
  // The whole 64-bit range: the largest double below 2^64 is kept as it is.
  const json::Value big(json::Object{{"w", json::Value(18446744073709549568.0)}});
  // 2^64 - 1 has no double of its own and rounds up to 2^64, which no longer fits 64 bits. Doubles
  // just below 2^64 lie 2048 apart, so 2^64 - 2048, the value used here, is the largest that
  // converts without overflow. It must come back unchanged and not be raised to the limit.
  EXPECT_EQ(p::read_whole(big, d, std::numeric_limits<std::uint64_t>::max()),
            18446744073709549568u);
}

TEST(ParamDeclTest, AShorterFormReadsAsTheDeclarationItShows) {
  // The shorter form changes the text that is shown and leaves range and default alone. Both
  // declarations must read 1 as 3, 1000 as 100, "x" and an absent key as 5, and 42 as itself.
  const p::Decl full = p::number("n", 3, 100, 5);
  const p::Decl shown = full.shown_as("n").opt();
  for (const char* params : {R"({"n":1})", R"({"n":1000})", R"({"n":"x"})", "{}", R"({"n":42})"})
    EXPECT_EQ(p::read_clamped(parse(params), shown), p::read_clamped(parse(params), full))
        << params;
}

// A dialog's form shows each key as its control takes it: a slider's range (the key's own when it
// declares none) and start value, a flag, a list of words, else a text field.
TEST(ParamDeclTest, AFormShowsTheKeysItIsGivenInItsOrder) {
  // The entries differ in where the form finds its range. "opacity" uses its own, "tolerance" its
  // clamp of 0.5..10 and not its type text, and "feather" and "scale" their sliders. The default
  // word of "color" and the optional mark of "scale" do not appear in the form.
  constexpr p::Decl decls[] = {
      p::typed("name", "str"),
      p::number("opacity", 0, 100, 100),
      p::typed("feather", "px", 0).slider(0, 250),
      p::typed("tolerance", "0.5..10 px", 2).clamped(0.5f, 10),
      p::typed("scale", "factor").opt().with_fallback(1).slider(0.01f, 100),
      p::flag("antiAlias", true),
      p::choice("mode", kWords, "add"),
      p::choice("how", kWords),
      p::color("color").otherwise("foreground"),
  };
  const struct {
    // The keys asked for set the order of the output, not the declarations: "mode" before
    // "opacity" gives that order although "opacity" is declared earlier. No keys give an empty
    // object.
    std::vector<std::string_view> keys;
    const char* want;
  } cases[] = {
      {{"opacity", "feather", "tolerance", "scale"},
       R"({"opacity":0..100=100,"feather":0..250=0,"tolerance":0.5..10=2,"scale":0.01..100=1})"},
      {{"antiAlias", "mode", "how"},
       R"({"antiAlias":bool=true,"mode":"replace|add|subtract"="add","how":"replace|add|subtract"})"},
      {{"color", "name"}, R"({"color":text,"name":text})"},
      {{"mode", "opacity"}, R"({"mode":"replace|add|subtract"="add","opacity":0..100=100})"},
      {{}, "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(p::form(decls, c.keys), c.want) << c.want;
  // A slider is no part of the grammar.
  EXPECT_EQ(p::grammar(std::span(decls).subspan(2, 1)), R"({"feather":px=0})");
}

// A parameter struct of every member type the reader fills, and one member read by its own
// function; the outcomes are worked out from each type's rule.
enum class SampleShade : std::uint8_t { Light, Dark };
// The words must stand in the order of SampleShade, because sample_text uses the enumerator's
// value as an index here: Dark is 1 and prints "dark".
constexpr std::string_view kSampleShadeWords[] = {"light", "dark"};
constexpr std::string_view kSampleSizeAliases[] = {"radius"};

// The starting values differ from what the declarations give, so a member that was not filled
// shows in the text. For `{}` the flag must turn from false to true and the size from -1 to 10.
// The count keeps -1, because its own function leaves it alone when the key is absent.
struct Sample {
  bool on = false;
  float size = -1;
  // This view and the raw pointer below do not own what they refer to. Where they refer to the
  // parsed parameters, those must outlive the struct; the name is a string with its own copy.
  std::string_view mode;
  std::optional<bool> lit;
  std::optional<float> amount;
  std::optional<std::string> name;
  std::optional<SampleShade> shade;
  std::optional<SampleShade> tint;
  const json::Value* raw = nullptr;
  int count = -1;
};

constexpr p::Decl kSampleOn = p::flag("on", true);
// The range, the default and the other key work together: {"radius":0} is found through the alias
// and then clamped to 1. With {"radius":0,"size":50} the key itself is taken, giving 50.
constexpr p::Decl kSampleSize = p::number("size", 1, 100, 10).also(kSampleSizeAliases);
constexpr p::Decl kSampleMode = p::choice("mode", kWords, "add");
constexpr p::Decl kSampleLit = p::flag("lit").opt();
constexpr p::Decl kSampleAmount = p::number("amount", 0, 1).opt();
constexpr p::Decl kSampleName = p::text("name").opt();
constexpr p::Decl kSampleShade = p::choice("shade", kSampleShadeWords).opt();
// Unlike "shade", this key refuses a value that is no string: {"tint":true} is an error, while
// {"shade":2} leaves the shade empty. An unknown word is refused for both, since neither has a
// default word to take.
constexpr p::Decl kSampleTint = p::choice("tint", kSampleShadeWords).opt().wrong_is_refused();
constexpr p::Decl kSampleRaw = p::json("raw").opt();
constexpr p::Decl kSampleCount = p::typed("count", "u8").opt();

// A field's own function returns nothing on success and the reason on refusal; the reader puts
// "invalid parameters for `t.cmd`: " in front of that reason. An absent key is a success that
// leaves the member untouched.
std::optional<std::string> read_sample_count(Sample& out, const json::Value& params,
                                             const p::Decl& d) {
  const json::Value* v = p::value_of(params, d);
  if (v == nullptr) return std::nullopt;
  // The kind is tested first so that as_uint is called on an unsigned integer and nothing else.
  // 300 passes the first test and fails the second. What remains is 0..255, so the cast below
  // cannot lose anything.
  if (v->kind() != json::Kind::UInt || v->as_uint() > 255) return "`count` must be 0..255";
  out.count = static_cast<int>(v->as_uint());
  return std::nullopt;
}

// Each entry ties a declaration to the member it fills, and the order of the table decides which
// refusal is reported. "tint" stands before "count", so {"count":300,"tint":"x"} complains about
// the tint, not the count.
const p::Field<Sample> kSampleFields[] = {
    p::field<&Sample::on>(kSampleOn),         p::field<&Sample::size>(kSampleSize),
    p::field<&Sample::mode>(kSampleMode),     p::field<&Sample::lit>(kSampleLit),
    p::field<&Sample::amount>(kSampleAmount), p::field<&Sample::name>(kSampleName),
    p::field<&Sample::shade>(kSampleShade),   p::field<&Sample::tint>(kSampleTint),
    p::field<&Sample::raw>(kSampleRaw),       p::field(kSampleCount, read_sample_count),
};

// Writes the whole struct as one line, so each row of the test checks the members it does not
// mention as well. A dash marks an empty optional or a null pointer, and a whole float prints
// without a decimal point, as in size=10.
std::string sample_text(const Sample& s) {
  const auto opt = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
  // The shade needs its own helper because fmt cannot format a scoped enum unless a formatter is
  // supplied; the value is turned into its word instead.
  const auto shade = [](std::optional<SampleShade> v) {
    return v ? std::string(kSampleShadeWords[static_cast<std::size_t>(*v)]) : std::string("-");
  };
  return fmt::format(
      "on={} size={} mode={} lit={} amount={} name={} shade={} tint={} raw={} "
      "count={}",
      s.on, s.size, s.mode, opt(s.lit), opt(s.amount), opt(s.name), shade(s.shade), shade(s.tint),
      s.raw != nullptr ? json::write_compact(*s.raw) : "-", s.count);
}

TEST(ParamDeclTest, AParameterStructIsFilledByItsDeclarations) {
  const struct {
    const char* params;
    const char* want;
  } cases[] = {
      {"{}", "on=true size=10 mode=add lit=- amount=- name=- shade=- tint=- raw=- count=-1"},
      {"null", "on=true size=10 mode=add lit=- amount=- name=- shade=- tint=- raw=- count=-1"},
      {R"({"on":false,"size":250,"mode":"subtract","lit":true,"amount":-2,"name":"a",)"
       R"("shade":"dark","tint":"light","raw":[1],"count":7})",
       "on=false size=100 mode=subtract lit=true amount=0 name=a shade=dark tint=light raw=[1] "
       "count=7"},
      // Values of the wrong type: defaults, or nothing for what is set only when given.
      {R"({"on":1,"size":"x","mode":3,"lit":"yes","amount":"x","name":5,"shade":2})",
       "on=true size=10 mode=add lit=- amount=- name=- shade=- tint=- raw=- count=-1"},
      // The other key is read when the key is absent; the key itself wins.
      {R"({"radius":0})",
       "on=true size=1 mode=add lit=- amount=- name=- shade=- tint=- raw=- "
       "count=-1"},
      {R"({"radius":0,"size":50})",
       "on=true size=50 mode=add lit=- amount=- name=- shade=- "
       "tint=- raw=- count=-1"},
      // A word that is no choice reads the default word: the struct member holds it as given.
      {R"({"mode":"other","amount":1e300})",
       "on=true size=10 mode=other lit=- amount=1 name=- "
       "shade=- tint=- raw=- count=-1"},
      // Refusals: the first in the order of the fields.
      {R"({"shade":"Dark","tint":"x"})",
       "error: invalid parameters for `t.cmd`: unknown shade "
       "`Dark` (light, dark)"},
      {R"({"tint":true})", "error: invalid parameters for `t.cmd`: `tint` must be a string"},
      {R"({"tint":null})", "error: invalid parameters for `t.cmd`: `tint` must be a string"},
      {R"({"count":300,"tint":"x"})",
       "error: invalid parameters for `t.cmd`: unknown tint `x` "
       "(light, dark)"},
      {R"({"count":300})", "error: invalid parameters for `t.cmd`: `count` must be 0..255"},
  };
  for (const auto& c : cases) {
    // The parameters stay alive until the text is built, since the struct that was read can hold a
    // view and a pointer into them.
    const json::Value params = parse(c.params);
    const auto read = p::read<Sample>("t.cmd", params, kSampleFields);
    // A refusal and a filled struct are compared as text in the same column. The error is asked
    // for just when the read failed, and the struct when it succeeded.
    EXPECT_EQ(read ? sample_text(*read) : "error: " + to_string(read.error()), c.want) << c.params;
  }
}

// The rules of positive-or-none values, plain numbers, whole counts, choice indices,
// rectangles, points and unsigned integers, as a parameter struct's members take them.
struct Shaped {
  // Both are optional doubles, but their fields follow different rules: this one keeps values
  // above 0 alone, while the gap keeps -3 as given. So {"size":-1} is none and {"gap":-3} is -3.
  std::optional<double> size;
  std::optional<double> gap;
  std::uint32_t count = 0;
  // Holds the place of the word in the list, not the word: 1 for the default "add", 2 for
  // "subtract", and nothing for an unknown word.
  std::optional<std::size_t> mode;
  std::optional<std::array<double, 4>> rect;
  std::vector<std::array<double, 2>> points;
  std::optional<std::uint64_t> seed;
};

// The declared default 1 does not reach the optional member: without the key the seed stays empty,
// so a command can still tell that none was given. The same holds for the 8 declared for the size.
constexpr p::Decl kShapedSeed = p::typed("seed", "u64", 1);
constexpr p::Decl kShapedSize = p::typed("size", "units", 8);
constexpr p::Decl kShapedGap = p::typed("gap", "units").opt();
constexpr p::Decl kShapedCount = p::given("count", 5);
constexpr p::Decl kShapedMode = p::choice("mode", kWords, "add");
constexpr p::Decl kShapedRect = p::typed("rect", "[x,y,w,h]");
constexpr p::Decl kShapedPoints = p::typed("points", "[[x,y],…]");

// The count is read in steps. A value that is not above 0 or not finite takes the default 5; the
// rest is rounded and held to 1..100. So 0 gives 5, but 0.4 is above 0 and gives 1, 7.5 gives 8
// and 1e9 gives 100.
const p::Field<Shaped> kShapedFields[] = {
    p::positive<&Shaped::size>(kShapedSize),        p::field<&Shaped::gap>(kShapedGap),
    p::count<&Shaped::count, 1, 100>(kShapedCount), p::index<&Shaped::mode>(kShapedMode),
    p::field<&Shaped::rect>(kShapedRect),           p::field<&Shaped::points>(kShapedPoints),
    p::field<&Shaped::seed>(kShapedSeed),
};

std::string shaped_text(const Shaped& s) {
  const auto opt = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
  std::string points;
  for (const auto& [x, y] : s.points) points += fmt::format("({},{})", x, y);
  return fmt::format(
      "size={} gap={} count={} mode={} rect={} points={} seed={}", opt(s.size), opt(s.gap), s.count,
      opt(s.mode),
      s.rect ? fmt::format("{},{},{},{}", (*s.rect)[0], (*s.rect)[1], (*s.rect)[2], (*s.rect)[3])
             : "-",
      points.empty() ? "-" : points, opt(s.seed));
}

// In [1,"a",2,null,3,4,5] the numbers are collected in order and the first four make 1,2,3,4, so
// the 5 is dropped. A point likewise needs two numbers: [6,7,8] gives (6,7), while [2,"a"] and
// ["x",1] give no point and do not spoil the rest of the list.
TEST(ParamDeclTest, PositiveValuesCountsRectanglesAndPointsFillTheirMembers) {
  const struct {
    const char* params;
    const char* want;
  } cases[] = {
      {"{}", "size=- gap=- count=5 mode=1 rect=- points=- seed=-"},
      {R"({"size":2.5,"gap":-3,"count":7.5,"mode":"subtract","rect":[1,2,3,4],)"
       R"("points":[[1,2],[3.5,-4]],"seed":18446744073709551615})",
       "size=2.5 gap=-3 count=8 mode=2 rect=1,2,3,4 points=(1,2)(3.5,-4) "
       "seed=18446744073709551615"},
      // A seed is an unsigned integer as written: no other number.
      {R"({"seed":-1})", "size=- gap=- count=5 mode=1 rect=- points=- seed=-"},
      {R"({"seed":2.0})", "size=- gap=- count=5 mode=1 rect=- points=- seed=-"},
      // Not above 0, or no number: none; a count then takes its default, and clamps.
      {R"({"size":0,"count":0})", "size=- gap=- count=5 mode=1 rect=- points=- seed=-"},
      {R"({"size":-1,"count":1e9})", "size=- gap=- count=100 mode=1 rect=- points=- seed=-"},
      {R"({"size":"2","gap":"1","count":0.4,"mode":3})",
       "size=- gap=- count=1 mode=1 rect=- points=- seed=-"},
      // A word that is no choice has no index.
      {R"({"mode":"other"})", "size=- gap=- count=5 mode=- rect=- points=- seed=-"},
      // Items of other types are passed over; fewer than four numbers make no rectangle.
      {R"({"rect":[1,"a",2,null,3,4,5]})",
       "size=- gap=- count=5 mode=1 rect=1,2,3,4 points=- seed=-"},
      {R"({"rect":[1,2,3]})", "size=- gap=- count=5 mode=1 rect=- points=- seed=-"},
      {R"({"rect":{"x":1}})", "size=- gap=- count=5 mode=1 rect=- points=- seed=-"},
      {R"({"points":[[1],[2,"a"],5,[6,7,8],["x",1],[9,10]]})",
       "size=- gap=- count=5 mode=1 rect=- points=(6,7)(9,10) seed=-"},
  };
  for (const auto& c : cases) {
    const json::Value params = parse(c.params);
    const auto read = p::read<Shaped>("t.cmd", params, kShapedFields);
    // No row expects a refusal, because these rules turn bad values into none or a default. The
    // assertion stops the test on a failed read, before the result is used.
    ASSERT_TRUE(read) << c.params;
    EXPECT_EQ(shaped_text(*read), c.want) << c.params;
  }
  // Infinities and NaN are no positive values.
  for (const double v : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    // The same value goes to both keys to show that an infinite count takes the default 5 and is
    // not clamped to 100 as the finite 1e9 was.
    const json::Value params(json::Object{{"size", json::Value(v)}, {"count", json::Value(v)}});
    const auto read = p::read<Shaped>("t.cmd", params, kShapedFields);
    EXPECT_EQ(shaped_text(*read), "size=- gap=- count=5 mode=1 rect=- points=- seed=-") << v;
  }
}

// The rules of values a command resolves after reading them (an item of the document by index or
// name, a folder or its files), of enumerations read leniently, of whole numbers, finite
// rectangles and required unsigned integers.
enum class Side : std::uint8_t { Left, Right, Top };
// In the order of Side, since the words are indexed by its values and parse_side casts a place in
// this list back to Side.
constexpr std::string_view kSideWords[] = {"left", "right", "top"};
// "up" also reads as the top.
std::optional<Side> parse_side(std::string_view word) {
  // Handled before the loop because "up" is not among the words: it is accepted as input but not
  // listed as a choice. A word that matches nothing returns none, and the field then reads the
  // default, so "down" becomes right.
  if (word == "up") return Side::Top;
  for (std::size_t i = 0; i < std::size(kSideWords); ++i)
    if (kSideWords[i] == word) return static_cast<Side>(i);
  return std::nullopt;
}

// The initial shade, side and width differ from the declared defaults dark, right and 640, so a
// member left unfilled would show. The input holds views, either one text or a list of them, so
// the parameters must outlive the struct.
struct Resolved {
  p::TextOrTexts input;
  SampleShade shade = SampleShade::Light;
  Side side = Side::Left;
  std::optional<p::IndexOrName> item;
  std::optional<std::array<double, 4>> area;
  std::uint32_t width = 0;
  std::uint64_t id = 0;
};

// The given text replaces the usual reason for this key. It is used both when the key is absent
// and when its value is neither a text nor a list; an empty list is accepted and prints as an
// empty input.
constexpr p::Decl kResolvedInput = p::typed("input", "folder|[paths]").refused_as("no input");
// This declaration fills a plain enum, which has no way to be empty, so an unknown word reads the
// default: "Light" gives dark. The optional shade of Sample refuses such a word instead.
constexpr p::Decl kResolvedShade = p::choice("shade", kSampleShadeWords, "dark");
constexpr p::Decl kResolvedSide = p::choice("side", kSideWords, "right");
constexpr p::Decl kResolvedItem = p::typed("item", "index|name").opt();
constexpr p::Decl kResolvedArea = p::typed("area", "[x,y,w,h]").opt();
constexpr p::Decl kResolvedWidth = p::typed("width", "u32", 640);
// Neither optional nor given a default, so the read fails without it. The value must be written as
// an unsigned integer: -1 and 1.0 are reported as missing, while 0 is accepted.
constexpr p::Decl kResolvedId = p::typed("id", "u64");

// The input comes first, so its refusal hides a bad area in the same parameters. The area is
// stricter than the rectangle of Shaped: when present it must be a list starting with four finite
// numbers, or the command is refused. A fifth item is ignored, whatever its type. The width is
// rounded before it is held to 1..1000, so 20.5 gives 21.
const p::Field<Resolved> kResolvedFields[] = {
    p::field<&Resolved::input>(kResolvedInput),
    p::field<&Resolved::shade>(kResolvedShade),
    p::field<&Resolved::side, parse_side>(kResolvedSide),
    p::field<&Resolved::item>(kResolvedItem),
    p::finite_rect<&Resolved::area>(kResolvedArea),
    p::whole<&Resolved::width, 1, 1000>(kResolvedWidth),
    p::field<&Resolved::id>(kResolvedId),
};

std::string resolved_text(const Resolved& r) {
  std::string input;
  if (const auto* folder = std::get_if<std::string_view>(&r.input)) {
    input = fmt::format("folder {}", *folder);
  } else {
    for (std::string_view f : std::get<std::vector<std::string_view>>(r.input))
      input += fmt::format("[{}]", f);
  }
  std::string item = "-";
  // An item that is present but is neither an index nor a name, such as 1.5, is kept and prints as
  // "other", so a command can tell it from no item at all. Null counts as no item and leaves the
  // dash.
  if (r.item)
    item = r.item->index  ? fmt::format("#{}", *r.item->index)
           : r.item->name ? fmt::format("'{}'", *r.item->name)
                          : std::string("other");
  const std::string area =
      r.area ? fmt::format("{},{},{},{}", (*r.area)[0], (*r.area)[1], (*r.area)[2], (*r.area)[3])
             : "-";
  return fmt::format("input={} shade={} side={} item={} area={} width={} id={}", input,
                     kSampleShadeWords[std::size_t(r.shade)], kSideWords[std::size_t(r.side)], item,
                     area, r.width, r.id);
}

TEST(ParamDeclTest, ResolvedLenientWholeAndRequiredValuesFillTheirMembers) {
  const struct {
    const char* params;
    const char* want;
  } cases[] = {
      {R"({"input":"f","id":3})",
       "input=folder f shade=dark side=right item=- area=- width=640 id=3"},
      {R"({"input":["a",1,"b"],"shade":"light","side":"up","item":2,"area":[1,2.5,3,4,"x"],)"
       R"("width":20.5,"id":0})",
       "input=[a][b] shade=light side=top item=#2 area=1,2.5,3,4 width=21 id=0"},
      // Words that name nothing and values of other types read the default word.
      {R"({"input":[],"shade":"Light","side":7,"item":"Alpha 1","width":"9","id":1})",
       "input= shade=dark side=right item='Alpha 1' area=- width=640 id=1"},
      {R"({"input":"f","shade":2,"side":"down","item":1.5,"id":1})",
       "input=folder f shade=dark side=right item=other area=- width=640 id=1"},
      // Null is no item; whole numbers clamp, a negative one to the least.
      {R"({"input":"f","item":null,"width":-4,"id":1})",
       "input=folder f shade=dark side=right item=- area=- width=1 id=1"},
      {R"({"input":"f","width":1e300,"id":1})",
       "input=folder f shade=dark side=right item=- area=- width=1000 id=1"},
      {R"({"input":"f","width":18446744073709551615,"id":1})",
       "input=folder f shade=dark side=right item=- area=- width=1000 id=1"},
      // Refusals, in the order of the fields.
      {R"({"id":1})", "error: invalid parameters for `t.cmd`: no input"},
      {R"({"input":{"a":1},"area":"x"})", "error: invalid parameters for `t.cmd`: no input"},
      {R"({"input":"f","area":"x"})",
       "error: invalid parameters for `t.cmd`: `area` must be [x, y, w, h]"},
      {R"({"input":"f","area":null})",
       "error: invalid parameters for `t.cmd`: `area` must be [x, y, w, h]"},
      {R"({"input":"f","area":[1,2,3]})",
       "error: invalid parameters for `t.cmd`: `area` must be four finite numbers"},
      {R"({"input":"f","area":[1,"2",3,4]})",
       "error: invalid parameters for `t.cmd`: `area` must be four finite numbers"},
      {R"({"input":"f"})", "error: invalid parameters for `t.cmd`: missing `id`"},
      {R"({"input":"f","id":-1})", "error: invalid parameters for `t.cmd`: missing `id`"},
      {R"({"input":"f","id":1.0})", "error: invalid parameters for `t.cmd`: missing `id`"},
  };
  for (const auto& c : cases) {
    const json::Value params = parse(c.params);
    const auto read = p::read<Resolved>("t.cmd", params, kResolvedFields);
    EXPECT_EQ(read ? resolved_text(*read) : "error: " + to_string(read.error()), c.want)
        << c.params;
  }
  // A NaN reads as the least whole number; an infinity is no finite corner of a rectangle.
  const json::Value nan(
      json::Object{{"input", "f"}, {"width", json::Value(std::nan(""))}, {"id", 1u}});
  // A width of NaN is a number to this rule, so it goes to the lower bound 1 and not to the
  // default 640, which is kept for values such as "9".
  EXPECT_EQ(resolved_text(*p::read<Resolved>("t.cmd", nan, kResolvedFields)),
            "input=folder f shade=dark side=right item=- area=- width=1 id=1");
  const double inf = std::numeric_limits<double>::infinity();
  // Built in code because JSON has no way to write an infinity. The id is unsigned and the input
  // is present, so the area is the one thing left to refuse.
  const json::Value infinite(
      json::Object{{"input", "f"}, {"area", json::Array{1.0, 2.0, 3.0, inf}}, {"id", 1u}});
  const auto refused = p::read<Resolved>("t.cmd", infinite, kResolvedFields);
  ASSERT_FALSE(refused);
  EXPECT_EQ(to_string(refused.error()),
            "invalid parameters for `t.cmd`: `area` must be four finite numbers");
}

// The rules of required texts, lists of texts and numbers that may be infinite.
struct Listed {
  std::string path;
  // Two levels of emptiness: no list at all, printed as a dash, and a list in which no item was a
  // text, printed as []. Items of other types are dropped, so ["x",1,"y",null] keeps x and y.
  std::optional<std::vector<std::string>> names;
  std::optional<double> amount;
};

constexpr p::Decl kListedPath = p::typed("path", "str");
constexpr p::Decl kListedNames = p::typed("names", "[str]").opt();
constexpr p::Decl kListedAmount = p::typed("amount", "n").opt();

// A required text must be a string with at least one character; a single space passes, as nothing
// is trimmed. The amount takes infinities but not NaN, and a number inside a string is none.
const p::Field<Listed> kListedFields[] = {
    p::required_text<&Listed::path>(kListedPath),
    p::field<&Listed::names>(kListedNames),
    p::not_nan<&Listed::amount>(kListedAmount),
};

// The largest 64-bit integer shows the loss of precision in the amount: as a double it becomes
// 2^64, and fmt writes the shortest digits that read back to it, 1.8446744073709552e+19.
std::string listed_text(const Listed& l) {
  return fmt::format("path={} names={} amount={}", l.path,
                     l.names ? fmt::format("[{}]", fmt::join(*l.names, ",")) : "-",
                     l.amount ? fmt::format("{}", *l.amount) : "-");
}

TEST(ParamDeclTest, RequiredTextsListsOfTextsAndNumbersOtherThanNaNFillTheirMembers) {
  const struct {
    const char* params;
    const char* want;
  } cases[] = {
      {R"({"path":"a/b","names":["x",1,"y",null],"amount":-2.5})",
       "path=a/b names=[x,y] amount=-2.5"},
      // A list without texts is an empty list; a value that is no list is none.
      {R"({"path":" ","names":[3]})", "path=  names=[] amount=-"},
      {R"({"path":"p","names":"x","amount":"1"})", "path=p names=- amount=-"},
      {R"({"path":"p","names":{"a":"b"},"amount":18446744073709551615})",
       "path=p names=- amount=1.8446744073709552e+19"},
      // A path that is absent, no text or empty is missing.
      {R"({})", "error: invalid parameters for `t.cmd`: missing \"path\""},
      {R"({"path":""})", "error: invalid parameters for `t.cmd`: missing \"path\""},
      {R"({"path":7,"names":["x"]})", "error: invalid parameters for `t.cmd`: missing \"path\""},
      {R"(null)", "error: invalid parameters for `t.cmd`: missing \"path\""},
  };
  for (const auto& c : cases) {
    const json::Value params = parse(c.params);
    const auto read = p::read<Listed>("t.cmd", params, kListedFields);
    EXPECT_EQ(read ? listed_text(*read) : "error: " + to_string(read.error()), c.want) << c.params;
  }
  // NaN, which only code can pass, is none; an infinity stands.
  const auto amount = [](double v) {
    // The path is included because it is required; without it the read would be refused before the
    // amount could be looked at.
    const json::Value params(json::Object{{"path", "p"}, {"amount", json::Value(v)}});
    return listed_text(*p::read<Listed>("t.cmd", params, kListedFields));
  };
  EXPECT_EQ(amount(std::nan("")), "path=p names=- amount=-");
  EXPECT_EQ(amount(-std::numeric_limits<double>::infinity()), "path=p names=- amount=-inf");
}

}  // namespace
}  // namespace param_decl_test
}  // namespace corvanthel_engine
