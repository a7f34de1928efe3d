/*
 * Pins down what the JSON reader accepts, which kind of value each text becomes, and the exact
 * message and place of each refusal. Most cases are table rows run through parse, with
 * write_compact serving to show results and to check round trips. Further tests cover key order,
 * very deep nesting and the separate bracket count of nesting_depth. The last two turn to
 * parse_ordered, which also records where members stand in the text and refuses repeated keys that
 * parse accepts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_ordered.hpp"

namespace corvanthel_base::json {
namespace {

using namespace std::string_literals;

struct ErrorCase {
  std::string text;
  const char* message;  // the whole text of to_string(error)
};

TEST(JsonParse, SyntaxErrorsCarryTheirPosition) {
  // Lines count from 1, and the column is the number of bytes read on the current line. In {"a" 1}
  // the unexpected 1 is the sixth byte, hence column 6; at the end of input the column is the
  // length of the last line. Ill-formed UTF-8 is reported at the closing quote: the three bytes ed
  // a0 80 fill columns 2 to 4, and the error names 5. A leading byte order mark is not skipped but
  // refused at column 1.
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1]", "expected `,` or `}` at line 1 column 7"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"True", "expected value at line 1 column 1"},
      {"fals3", "expected ident at line 1 column 5"},
      {"[,1]", "expected value at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"[1.e5]", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1e99999999999]", "number out of range at line 1 column 13"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      // A line feed inside a string is a control character; the position is past it.
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1, 2,\n  ]", "trailing comma at line 2 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"1x", "trailing characters at line 1 column 2"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"{\n  \"a\": [1,\n  2 3]\n}", "expected `,` or `]` at line 3 column 5"},
      {"{\r\n\"a\" x", "expected `:` at line 2 column 5"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    // Stops the whole test at the first text that parses, because the next line needs an error to
    // read. A wrong message only marks its row as failed, and the loop goes on.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(to_string(r.error()), c.message) << c.text;
  }
}

TEST(JsonParse, ValuesKeepTheirKind) {
  struct Case {
    const char* text;
    Value expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  (void)inf;
  // Whole numbers stay integers from the lowest int64 to the highest uint64; one step beyond
  // either end they become floating point, as does anything with a fraction or an exponent, and
  // -0. Too small a number becomes zero, unlike 1e400, which is an error. A huge exponent on a
  // zero, as in 0e99999999999, is still zero. The NUL case builds its string by length, since a
  // literal would end at that byte.
  const Case cases[] = {
      {"null", Value()},
      {" true ", Value(true)},
      {"false", Value(false)},
      {"0", Value(0)},
      {"18446744073709551615", Value(std::uint64_t(18446744073709551615ull))},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-1", Value(-1)},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      {"1.0", Value(1.0)},
      {"1e3", Value(1000.0)},
      {"1E+3", Value(1000.0)},
      {"2.5e-3", Value(0.0025)},
      {"0.1", Value(0.1)},
      {"-0", Value(-0.0)},
      {"1e-400", Value(0.0)},
      {"0e99999999999", Value(0.0)},
      {"1e-99999999999", Value(0.0)},
      {"123456789012345678901234567890", Value(1.2345678901234568e29)},
      {"1.7976931348623157e308", Value(1.7976931348623157e308)},
      {"4.9e-324", Value(4.9e-324)},
      {"\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", Value("a\"b\\c/d\b\f\n\r\t")},
      {"\"\\u00e9\\u4e2d\"", Value("\xc3\xa9\xe4\xb8\xad")},
      {"\"\\ud83d\\ude00\"", Value("\xf0\x9f\x98\x80")},
      {"\"\xf0\x9f\x98\x80\"", Value("\xf0\x9f\x98\x80")},
      {"\"\\u0000\"", Value(std::string(1, '\0'))},
      {"\"\x7f\"", Value("\x7f")},
      {"[]", Value(Array{})},
      {"[1,[2,[]],{}]", Value(Array{1, Array{2, Array{}}, Object{}})},
      {"{\"b\":1,\"a\":2}", Value(Object{{"a", 2}, {"b", 1}})},
      // A key given twice keeps its last value.
      {"{\"a\":1,\"b\":2,\"a\":3}", Value(Object{{"a", 3}, {"b", 2}})},
      {"\t\r\n {\"\" : null}\n", Value(Object{{"", nullptr}})},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(r.has_value()) << c.text << ": " << to_string(r.error());
    EXPECT_EQ(*r, c.expected) << c.text << " -> " << write_compact(*r);
  }
  // Negative zero keeps its sign.
  EXPECT_TRUE(std::signbit(parse("-0").value().as_float()));
  // A negative number too small to represent also ends as -0.0. Since -0.0 == 0.0 for doubles,
  // only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit(parse("-1e-400").value().as_float()));
}

// Bytes must compare as unsigned: B is 0x42, a is 0x61, b is 0x62 and the accented letter starts
// with 0xC3, which as a signed char would be negative and sort first. A key that is a prefix of
// another comes before it, so "a" precedes "ab".
TEST(JsonParse, ObjectKeysAreOrderedByBytes) {
  auto v = parse("{\"b\":1,\"B\":2,\"\xc3\xa9\":3,\"a\":4,\"ab\":5}").value();
  std::string keys;
  for (const auto& [k, _] : v.as_object()) keys += k + ",";
  EXPECT_EQ(keys, "B,a,ab,b,\xc3\xa9,");
  EXPECT_EQ(write_compact(v), "{\"B\":2,\"a\":4,\"ab\":5,\"b\":1,\"\xc3\xa9\":3}");
}

// Parsing, writing, copying, comparing and finally destroying these values must each cope with
// 200000 levels. A version of any of them that recursed once per level could exhaust the call
// stack, so a change there may show up here as a crash rather than a failed check.
TEST(JsonParse, DeepNestingHasNoLimit) {
  const std::size_t depth = 200000;
  std::string text = std::string(depth, '[') + std::string(depth, ']');
  auto r = parse(text);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(write_compact(*r), text);
  Value copy = *r;
  EXPECT_EQ(copy, *r);
  std::string objects;
  // Objects are covered apart from arrays. Each level opens with five bytes, giving a million
  // bytes before the innermost 1.
  for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(depth, '}');
  auto o = parse(objects);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(write_compact(*o), objects);
  // Unclosed deep text fails at its end.
  auto open = parse(std::string(depth, '['));
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(to_string(open.error()), "EOF while parsing a list at line 1 column 200000");
}

// The count is taken from the raw text and does not require valid JSON. Closing brackets with no
// opener do not push it below zero, so ]][[ still reaches 2. An escaped quote does not end a
// string, so the brackets after it remain uncounted.
TEST(JsonParse, NestingDepthCountsBracketsOutsideStrings) {
  struct Case {
    const char* text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"1", 0}, {"[]", 1}, {"[[1],{\"a\":[2]}]", 3}, {"\"[[[\"", 0}, {"[\"\\\"[[\"]", 1}, {"]][[", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(nesting_depth(c.text), c.depth) << c.text;
  // The manifest refuses more than 367 levels: the count tells 367 from 368.
  EXPECT_EQ(nesting_depth(std::string(367, '[') + std::string(367, ']')), 367u);
  // Appended in place: g++ 12 misreads `std::string&& + const char*` as out of bounds.
  std::string quoted(368, '{');
  // A brace inside quotes at the deepest point: counting it would give 369.
  quoted += "\"{\"";
  quoted.append(368, '}');
  EXPECT_EQ(nesting_depth(quoted), 368u);
}

}  // namespace
}  // namespace corvanthel_base::json

namespace {

TEST(JsonOrdered, KeepsDocumentOrderAndPlaces) {
  const std::string text = "{\"b\": 1,\n \"a\": {\"z\": [1, {\"y\": 2}], \"x\": null}\n}";
  auto doc = corvanthel_base::json::parse_ordered(text);
  ASSERT_TRUE(doc.has_value()) << corvanthel_base::json::to_string(doc.error());
  EXPECT_EQ(*doc->value.find("b"), corvanthel_base::json::Value(1));
  // Objects are looked up by path: the root is the empty path, and each key or array index adds a
  // slash and a step. The reference points into doc, which must outlive it.
  const auto& top = doc->objects.at("");
  ASSERT_EQ(top.members.size(), 2u);
  EXPECT_EQ(top.members[0].key, "b");
  EXPECT_EQ(top.members[1].key, "a");
  EXPECT_EQ(top.members[1].key_at, (corvanthel_base::json::Position{2, 2}));
  EXPECT_EQ(top.members[1].value_at, (corvanthel_base::json::Position{2, 7}));
  EXPECT_EQ(top.end, (corvanthel_base::json::Position{3, 1}));
  // Sorted by bytes, x would come before z; here the order of the text is kept.
  const auto& inner = doc->objects.at("/a");
  ASSERT_EQ(inner.members.size(), 2u);
  EXPECT_EQ(inner.members[0].key, "z");
  EXPECT_EQ(inner.members[1].key, "x");
  // Array steps count from zero: 1 is the second element of z, the object holding y.
  EXPECT_EQ(doc->objects.at("/a/z/1").members.at(0).key, "y");
}

TEST(JsonOrdered, RefusesARepeatedKeyWhereItStands) {
  auto doc = corvanthel_base::json::parse_ordered("{\"a\": 1,\n  \"a\": 2}");
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(corvanthel_base::json::to_string(doc.error()), "duplicate key `a` at line 2 column 3");
  // The plain reader keeps the last value, and nested objects may reuse their parent's keys.
  EXPECT_EQ(*corvanthel_base::json::parse("{\"a\": 1, \"a\": 2}")->find("a"), corvanthel_base::json::Value(2));
  // Repeats are judged within one object only, so a child may reuse its parent's key, and two
  // elements of an array may share one.
  EXPECT_TRUE(corvanthel_base::json::parse_ordered("{\"a\": {\"a\": {}}, \"b\": [{\"a\": 1}, {\"a\": 2}]}").has_value());
  // Reading errors are those of the plain reader.
  EXPECT_EQ(corvanthel_base::json::parse_ordered("{\"a\" 1}").error(), corvanthel_base::json::parse("{\"a\" 1}").error());
}

}  // namespace
