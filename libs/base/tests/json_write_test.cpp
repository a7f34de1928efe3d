/*
 * Fixes the exact text the JSON writer produces for numbers, strings, value trees and records, and
 * the calls it refuses. Most tests compare against literal text; the broad sweeps build their
 * expected text independently, from std::to_chars, std::to_string or plain string assembly.
 * Compact and pretty layouts are both covered, as is parsing written text back into an equal
 * value. A recurring distinction is float width: direct writer calls keep 32-bit digits, while a
 * value tree holds the widened double.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_base::json {
namespace {

// Plain notation covers decimal exponents from -5 to 15, so 1e15 is spelled out while 1e16 and
// 0.000001 switch to exponent form. Plain whole numbers end in .0, which keeps them floats when
// read back.
TEST(JsonWrite, NumbersAt64Bits) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {-42.5, "-42.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.00125, "0.00125"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {1e16, "1e+16"},
      {1.25e16, "1.25e+16"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {0.000001, "1e-6"},
      {0.00000025, "2.5e-7"},
      {1e300, "1e+300"},
      {-1e-300, "-1e-300"},
      {5e-324, "5e-324"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
  EXPECT_EQ(number_text(1.7976931348623157e308), "1.7976931348623157e+308");
}

// The 32-bit overload has its own limits for plain notation, exponents -6 to 12: 0.000001 stays
// plain where the 64-bit text is 1e-6, and 1e13 already takes an exponent. Digits are the shortest
// for a float, so 0.1f gives 0.1.
TEST(JsonWrite, NumbersAt32Bits) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {100.0f, "100.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {0.000001f, "0.000001"},
      {0.0000001f, "1e-7"},
      {16777216.0f, "16777216.0"},
      {3.4028235e38f, "3.4028235e+38"},
      {1e-45f, "1e-45"},
      {std::nanf(""), "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

TEST(JsonWrite, StringEscapes) {
  // The string holding \0 is built with an explicit length, or it would end at that byte. In the
  // last two rows, a sequence cut short after two valid bytes counts as one malformed sequence,
  // while an encoded surrogate counts as three, one per byte. Unlike in describe, 0x7f passes
  // through unescaped.
  const struct {
    std::string value;
    const char* text;
  } cases[] = {
      {"plain", "\"plain\""},
      {"tab\there", "\"tab\\there\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
      {"/\x7f\xc3\xa9\xf0\x9f\x98\x80", "\"/\x7f\xc3\xa9\xf0\x9f\x98\x80\""},
      // Bytes that are not UTF-8 are written as U+FFFD, one per malformed sequence.
      {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
      {"\xe4\xb8", "\"\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_string(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

// Strings are scanned sixteen bytes at a time, short ones a word at a time: each kind of byte
// that needs work is found at every position of plain runs of every length around those.
TEST(JsonWrite, StringEscapesInsideLongRuns) {
  const struct {
    std::string byte;
    std::string text;
  } cases[] = {
      {"\"", "\\\""},           {"\\", "\\\\"},           {"\n", "\\n"},
      {"\x01", "\\u0001"},      {"\x1f", "\\u001f"},      {"\x7f", "\x7f"},
      {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    // Positions 0 to 39 reach past two blocks of sixteen, and the tails sit around the word and
    // block sizes, so the special byte falls at the start, inside and at the end of a block, and
    // in the leftover bytes.
    for (std::size_t at = 0; at < 40; ++at) {
      for (const std::size_t tail : {0, 1, 7, 11, 15, 16, 17, 31}) {
        const std::string before(at, 'a'), after(tail, 'z');
        std::string out;
        append_string(out, before + c.byte + after);
        EXPECT_EQ(out, "\"" + before + c.text + after + "\"") << "at " << at << " tail " << tail;
      }
    }
  }
  // Strings with nothing to escape must come through unchanged at every one of these lengths, the
  // empty one included.
  for (std::size_t n = 0; n < 40; ++n) EXPECT_EQ(write_compact(Value(std::string(n, 'p'))), "\"" + std::string(n, 'p') + "\"");
}

// The digits of a 64-bit float are the shortest that read back, of those the closest: what
// std::to_chars gives. Checked against it over the values where they are found exactly in
// integers and past them: powers of two (a narrower step below), their neighbours, whole
// numbers near 2^53 and 2^54, short decimals and the doubles beside them, random bits.
TEST(JsonWrite, NumbersHaveTheShortestDigitsOfToChars) {
  // The expected text: the digits and exponent of std::to_chars, laid out as number_text says.
  auto expected = [](double v) {
    char buf[64];
    // The magnitude alone is formatted; the sign is added from signbit, which also sees the sign
    // of -0.0.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const std::string sci(buf, r.ptr);
    const std::size_t e = sci.find('e');
    std::string digits = sci.substr(0, e);
    // Removing the point leaves bare digits: 1.25e+16 becomes 125 with exponent 16. A single digit
    // has no point to remove.
    if (digits.size() > 1) digits.erase(1, 1);
    const int exp = std::stoi(sci.substr(e + 1));
    const int n = static_cast<int>(digits.size());
    std::string out = std::signbit(v) ? "-" : "";
    // The same limits as in the 64-bit table above. For 0.00125 the exponent is -3, so two zeros
    // go before 125. For 100.0 the one digit gets two zeros and .0. For 42.5 the digits 425 are
    // split after the second.
    if (exp >= -5 && exp <= 15) {
      if (exp < 0) return out + "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
      if (exp + 1 >= n) return out + digits + std::string(static_cast<std::size_t>(exp + 1 - n), '0') + ".0";
      return out + digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." + digits.substr(static_cast<std::size_t>(exp + 1));
    }
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    // Going through an integer drops the zero padding of std::to_chars, so e-06 becomes e-6.
    return out + (exp < 0 ? "e-" : "e+") + std::to_string(std::abs(exp));
  };
  std::vector<double> values;
  for (int k = -80; k <= 80; ++k) {
    const double p = std::ldexp(1.0, k);
    // Each power of two comes with the doubles directly below and above it, and with small odd
    // multiples, whose significands are still short.
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), 3 * p, 5 * p, 7 * p});
  }
  for (std::uint64_t d = 0; d < 200; ++d) {
    // From 2^53 to 2^54 neighbouring doubles are 2 apart, so the first and third lines step
    // through consecutive doubles, and the second, going down from 2^54, takes every other one.
    // All these sums are exact.
    values.push_back(0x1p53 + static_cast<double>(2 * d));
    values.push_back(0x1p54 - static_cast<double>(4 * d));
    values.push_back(1e16 + static_cast<double>(2 * d));
  }
  // The fixed seed starts the same sequence on each run. The generator relies on unsigned
  // arithmetic wrapping around.
  std::uint64_t state = 7;
  auto next = [&state] {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  for (int i = 0; i < 20000; ++i) {
    // An integer of at most eight digits divided by a power of ten from 10^0 to 10^19, giving
    // doubles with short decimal texts. Their neighbours, one step away, usually need many more
    // digits.
    const double decimal = static_cast<double>(next() % 100000000) / std::pow(10.0, static_cast<int>(next() % 20));
    values.insert(values.end(), {decimal, std::nextafter(decimal, 0.0), std::nextafter(decimal, 1e300)});
    // The biased exponent runs from 980 to 1089, which is 2^-43 to 2^66 once 1023 is subtracted.
    // Shifting the random word right by 12 leaves exactly the 52 fraction bits, so the exponent is
    // untouched and the sign bit stays clear.
    const std::uint64_t exponent = 980 + next() % 110;
    values.push_back(std::bit_cast<double>((exponent << 52) | (next() >> 12)));
    // Rounding to float first gives doubles with at most 24 significant bits; the exponents above
    // are well within a float's range.
    values.push_back(static_cast<double>(static_cast<float>(std::bit_cast<double>((exponent << 52) | (next() >> 12)))));
  }
  for (const double v : values) {
    EXPECT_EQ(number_text(v), expected(v)) << v;
    EXPECT_EQ(number_text(-v), expected(-v)) << v;
  }
}

TEST(JsonWrite, IntegersOfEveryLength) {
  std::vector<std::uint64_t> values{std::numeric_limits<std::uint64_t>::max()};
  // Values on both sides of each power of ten catch a wrong digit count. The last step takes p to
  // 10^19, which still fits in 64 unsigned bits, so the loop ends without wrapping.
  for (std::uint64_t p = 1; p <= 1000000000000000000ull; p *= 10) values.insert(values.end(), {p - 1, p, p + 1, 2 * p, 9 * p});
  for (const std::uint64_t u : values) {
    EXPECT_EQ(write_compact(Value(u)), std::to_string(u));
    // The bound keeps the cast and the negation within the signed range, and zero is left out
    // because its negative would not print a minus sign.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) && u > 0) {
      EXPECT_EQ(write_compact(Value(-static_cast<std::int64_t>(u))), "-" + std::to_string(u));
    }
  }
  // Tested apart because its magnitude, 2^63, does not fit in a signed 64-bit integer and cannot
  // come from negating one.
  EXPECT_EQ(write_compact(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
}

// The writer appends to what the string holds, and its output grows past any first guess:
// deep indentation, long strings, many members.
TEST(JsonWrite, TreesAppendAndGrow) {
  Value deep = Array{1};
  // Wrapping the first array 300 times makes 301 levels, which is why the loops below run from 0
  // to 300 inclusive.
  for (int i = 0; i < 300; ++i) deep = Array{std::move(deep)};
  std::string expected;
  // Level i puts its content at 2 * (i + 1) spaces, and its closing bracket goes back to 2 * i.
  for (int i = 0; i <= 300; ++i) expected += "[\n" + std::string(2 * static_cast<std::size_t>(i + 1), ' ');
  expected += "1";
  for (int i = 300; i >= 0; --i) expected += "\n" + std::string(2 * static_cast<std::size_t>(i), ' ') + "]";
  std::string out = "prefix ";
  Writer(out, Writer::Layout::Pretty).value(deep);
  EXPECT_EQ(out, "prefix " + expected);

  const std::string long_text(100000, 'x');
  Array list;
  // Even entries are a single control byte that grows to six characters when escaped; odd ones are
  // 100000 plain characters, about 50 million in all.
  for (int i = 0; i < 1000; ++i) list.push_back(Value(i % 2 ? long_text : std::string("\x01")));
  std::string want = "[";
  for (int i = 0; i < 1000; ++i) want += std::string(i ? "," : "") + (i % 2 ? "\"" + long_text + "\"" : "\"\\u0001\"");
  EXPECT_EQ(write_compact(Value(std::move(list))), want + "]");
}

TEST(JsonWrite, PrettyLayout) {
  std::string out;
  // Without a layout argument the writer indents by two spaces per level. An empty array stays on
  // one line as [].
  Writer w(out);
  w.begin_object();
  w.key("rect").begin_object();
  w.key("x0").integer(0).key("y0").integer(0).key("x1").integer(10).key("y1").integer(10);
  w.end_object();
  w.key("horizontal").begin_array().end_array();
  w.end_object();
  EXPECT_EQ(out,
            "{\n"
            "  \"rect\": {\n"
            "    \"x0\": 0,\n"
            "    \"y0\": 0,\n"
            "    \"x1\": 10,\n"
            "    \"y1\": 10\n"
            "  },\n"
            "  \"horizontal\": []\n"
            "}");
}

TEST(JsonWrite, ValueTrees) {
  // Members are given out of order on purpose; the tree writes them in byte order, in both
  // layouts.
  Value v = Object{{"name", "a\tb"},
                   {"list", Array{1, -2, 0.5f, nullptr, true}},
                   {"empty", Object{}},
                   {"nested", Array{Array{}, Object{{"k", false}}}}};
  EXPECT_EQ(write_compact(v),
            "{\"empty\":{},\"list\":[1,-2,0.5,null,true],\"name\":\"a\\tb\","
            "\"nested\":[[],{\"k\":false}]}");
  EXPECT_EQ(write_pretty(v),
            "{\n"
            "  \"empty\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    -2,\n"
            "    0.5,\n"
            "    null,\n"
            "    true\n"
            "  ],\n"
            "  \"name\": \"a\\tb\",\n"
            "  \"nested\": [\n"
            "    [],\n"
            "    {\n"
            "      \"k\": false\n"
            "    }\n"
            "  ]\n"
            "}");
  // A 32-bit float held in a value tree is widened exactly; a record writer keeps its width.
  EXPECT_EQ(write_compact(Value(0.1f)), "0.10000000149011612");
  std::string out;
  // In one array, f32 keeps the short digits of the float, f64 those of the double, and a tree
  // value joins in with the right comma.
  Writer(out, Writer::Layout::Compact).begin_array().f32(0.1f).f64(0.1).value(Value(1.0)).end_array();
  EXPECT_EQ(out, "[0.1,0.1,1.0]");
  // A value that is not finite becomes null inside a tree as well, so the written text no longer
  // tells it from a real null.
  EXPECT_EQ(write_pretty(Value(std::numeric_limits<double>::quiet_NaN())), "null");
}

// A tree written inside a writer's own nesting lands at that depth, with the separators the
// member calls around it expect: the same text as writing it member by member.
TEST(JsonWrite, ValueTreeInsideMembers) {
  const Value tree = Object{{"a", Array{1, Object{{"b", "x"}}, Array{}}}, {"c", Object{}}};
  // Spells out the same content as tree by hand. Its keys must be written in byte order, a before
  // c, since that is the order in which the tree gives them.
  auto by_members = [](Writer& w) {
    w.begin_object();
    w.key("a").begin_array().integer(1).begin_object().key("b").string("x").end_object();
    w.begin_array().end_array().end_array();
    w.key("c").begin_object().end_object();
    w.end_object();
  };
  for (const auto layout : {Writer::Layout::Compact, Writer::Layout::Pretty}) {
    std::string expected, out;
    Writer e(expected, layout), w(out, layout);
    // The nested content is placed twice: between two array elements, where commas are needed on
    // both sides, and straight after a key, where no separator may be added.
    e.begin_object().key("k").begin_array().null();
    by_members(e);
    e.integer(2).end_array().key("v");
    by_members(e);
    e.end_object();
    w.begin_object().key("k").begin_array().null().value(tree).integer(2).end_array();
    w.key("v").value(tree).end_object();
    EXPECT_EQ(out, expected);
  }
}

TEST(JsonWrite, WrittenTextReadsBack) {
  // Comparing the text only works because these are already in the writer's own form: compact,
  // keys in byte order, shortest digits. The second holds the largest unsigned and the smallest
  // signed 64-bit integers, which would lose digits if read as floats.
  const char* texts[] = {
      "{\"a\":[1,-1,1.5,-0.0,1e+300,2.5e-7,\"\\u0001\\\"\"],\"b\":{\"c\":null,\"d\":true}}",
      "[18446744073709551615,-9223372036854775808,0.30000000000000004]",
  };
  for (const char* t : texts) {
    Value v = parse(t).value();
    EXPECT_EQ(write_compact(v), t);
    // The pretty text differs from t, so here the parsed values are compared, not the texts.
    EXPECT_EQ(parse(write_pretty(v)).value(), v);
  }
}

}  // namespace
}  // namespace corvanthel_base::json

namespace corvanthel_base::json {
namespace {

// A record with one field of each float width and an optional, written through write_json and
// turned into a tree through to_json.
struct Knot {
  double x = 0;
  std::optional<float> weight;
};
void write_json(Writer& w, const Knot& k) { w.begin_object().field("x", k.x).field("weight", k.weight).end_object(); }
// The qualified call is needed: inside this namespace the plain name finds the Knot overload first
// and hides the general ones, and an std::optional<float> brings in none by its argument.
Value to_json(const Knot& k) { return Object{{"x", k.x}, {"weight", json::to_json(k.weight)}}; }

TEST(JsonWrite, FieldsOfPlainValuesAndRecords) {
  const std::vector<Knot> knots{{1, 0.1f}, {-0.0, std::nullopt}};
  // Bytes must come out as the numbers 0, 128 and 255 and not as characters; the pair below
  // becomes an array of two.
  const std::array<std::uint8_t, 3> bytes{0, 128, 255};
  const std::pair<std::int32_t, double> pair{-3, 2.0};
  std::string out;
  Writer w(out, Writer::Layout::Compact);
  w.begin_object()
      .field("knots", knots)
      .field("bytes", bytes)
      .field("pair", pair)
      .field("name", "n")
      .field("none", std::optional<std::string>())
      .field("flag", true)
      .end_object();
  // Declared order, and each float at its own width.
  EXPECT_EQ(out,
            "{\"knots\":[{\"x\":1.0,\"weight\":0.1},{\"x\":-0.0,\"weight\":null}],\"bytes\":[0,128,255],"
            "\"pair\":[-3,2.0],\"name\":\"n\",\"none\":null,\"flag\":true}");
  // The value tree of the same data: keys in byte order, the 32-bit float widened.
  Value tree = Object{{"knots", json::to_json(knots)}, {"bytes", json::to_json(bytes)}, {"pair", json::to_json(pair)}};
  // Keys are sorted here, so weight comes before x, and 0.1f shows its widened digits, unlike in
  // the text written directly.
  EXPECT_EQ(write_compact(tree),
            "{\"bytes\":[0,128,255],\"knots\":[{\"weight\":0.10000000149011612,\"x\":1.0},"
            "{\"weight\":null,\"x\":-0.0}],\"pair\":[-3,2.0]}");
}

}  // namespace
}  // namespace corvanthel_base::json

namespace corvanthel_base::json {
namespace {

TEST(JsonWrite, MisuseIsAnInternalError) {
  std::string out;
  {
    // Each block starts with a fresh Writer, so one case's open nesting does not carry over into
    // the next.
    Writer w(out);
    EXPECT_THROW(w.key("a"), Panic);  // a key outside an object
  }
  {
    Writer w(out);
    w.begin_object();
    EXPECT_THROW(w.integer(1), Panic);  // a member without its key
    // The writer is used again after the refused integer: the object is still open, and closing it
    // as an array is refused as well.
    EXPECT_THROW(w.end_array(), Panic);
  }
  {
    Writer w(out);
    w.begin_object().key("a");
    // The pending key has to be followed by a value before the object may close; otherwise the
    // text would end in a key with nothing after it.
    EXPECT_THROW(w.end_object(), Panic);  // a key without its value
  }
}

}  // namespace
}  // namespace corvanthel_base::json
