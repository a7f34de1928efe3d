// EngineData: reading every variant and error from hand-written bytes, number text, the pretty,
// compact and Txt2 forms laid out by hand, nesting limits, lookups and the deep merge.
#include "corvanthel_text/engine_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvanthel_text::engine_data {
namespace {

// The level sets the starting indent; the tests here write from level 0.
std::string pretty(const Value& v, int level = 0) {
  std::string out;
  write_value(v, level, out);
  return out;
}

std::string compact(const Value& v) {
  std::string out;
  write_compact(v, out);
  return out;
}

// A failed parse is recorded, but the helper still returns a default Value, so the caller's own
// comparison runs as well. The error is only read when the check fails, since gtest evaluates the
// streamed message just then.
Value read(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << v.error().message;
  return v ? *v : Value();
}

TEST(EngineData, ReadsEveryScalarVariantOfADictionary) {
  const Value v = read("<< /A 1 /B 2.5 /C true /D /Left /E [ 1 2 ] >>");
  const Value want(Value::Dict{{"A", Value::integer(1)},
                               {"B", Value::real(2.5)},
                               {"C", Value::boolean(true)},
                               {"D", Value::name("Left")},
                               {"E", Value(Value::Array{Value::integer(1), Value::integer(2)})}});
  EXPECT_EQ(v, want);
}

TEST(EngineData, ReportsEachMalformedInputWithItsMessage) {
  struct Case {
    std::string_view input;
    std::string_view message;
    TextErrorCode code;
  };
  constexpr auto kMalformed = TextErrorCode::Malformed;
  constexpr auto kEnd = TextErrorCode::UnexpectedEnd;
  // Input that stops too early has its own code, apart from input with wrong bytes. Blank input
  // counts as stopping early, and so does a string cut off right after a backslash.
  const Case cases[] = {
      {"1.5.2", "bad number", kMalformed},
      {"abc", "bad token", kMalformed},
      {"]", "unexpected byte", kMalformed},
      {">", "unexpected byte", kMalformed},
      {"<abc>", "unexpected byte", kMalformed},
      {"<< 1 >>", "expected key", kMalformed},
      {"<< /A 1", "unterminated dictionary", kEnd},
      {"[ 1", "unterminated array", kEnd},
      {"(abc", "unterminated string", kEnd},
      {"(abc\\", "unterminated string", kEnd},
      {"", "unexpected end", kEnd},
      {" \n\t", "unexpected end", kEnd},
      {"\xFF\xFE", "unexpected byte", kMalformed},
  };
  for (const auto& c : cases) {
    auto v = parse(c.input);
    // This must be an ASSERT, because the lines below read the error, which exists only when
    // parsing failed.
    ASSERT_FALSE(v.has_value()) << c.input;
    EXPECT_TRUE(v.error().message.starts_with(std::string(c.message) + " at byte "))
        << c.input << ": " << v.error().message;
    EXPECT_EQ(v.error().code, c.code) << c.input;
  }
}

TEST(EngineData, ReadsNumberTokens) {
  struct Case {
    std::string_view input;
    Value want;
  };
  // A point or an exponent makes a number real, even in "12." or "1e3". Digits without either stay
  // an integer up to the 64-bit maximum, and anything larger becomes a real instead of failing.
  const Case cases[] = {
      {".5", Value::real(0.5)},
      {"-.25", Value::real(-0.25)},
      {"12.", Value::real(12.0)},
      {"1e3", Value::real(1000.0)},
      {"-7", Value::integer(-7)},
      {"+7", Value::integer(7)},
      {"9223372036854775807", Value::integer(std::numeric_limits<std::int64_t>::max())},
      {"12345678901234567890", Value::real(12345678901234567890.0)},
      {"inf", Value::real(std::numeric_limits<double>::infinity())},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.input), c.want) << c.input;
  }
  // NaN stays out of the table because it is unequal even to itself.
  const Value nan = read("nan");
  ASSERT_NE(nan.as<double>(), nullptr);
  EXPECT_TRUE(std::isnan(*nan.as<double>()));
  EXPECT_NE(nan, nan);  // IEEE equality
  // The kind is part of equality, so an integer 1 and a real 1.0 differ.
  EXPECT_NE(Value::integer(1), Value::real(1.0));
}

TEST(EngineData, WritesFloatsInTheShortForm) {
  struct Case {
    double x;
    std::string_view text;
  };
  // At most five decimals are written and the zero before the point is dropped. An exact 1.0 keeps
  // one decimal, while 11.999999 rounds up to "12." with nothing after the point. Values that
  // round to zero lose their sign, and NaN and infinity are written as "0.0".
  const Case cases[] = {
      {0.5, ".5"},           {-0.25, "-.25"},      {1.0, "1.0"},       {-12.0, "-12.0"},
      {0.0, "0.0"},          {1e-7, "0.0"},        {-1e-7, "0.0"},     {123.456789, "123.45679"},
      {2.5, "2.5"},          {11.999999, "12."},   {1e15, "1000000000000000."},
      {std::numeric_limits<double>::quiet_NaN(), "0.0"},
      {std::numeric_limits<double>::infinity(), "0.0"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_float(out, c.x);
    EXPECT_EQ(out, c.text) << c.x;
    if (std::isfinite(c.x)) {
      EXPECT_NE(read(out).as<double>(), nullptr) << out;  // every written form reads as a float
    }
  }
}

TEST(EngineData, StringsKeepTheirMarkAndRawBytesStayRaw) {
  // The length is given because the text contains a NUL, which would otherwise end it early. The
  // bytes FE FF mark the content as UTF-16, so it becomes a text string instead of raw bytes.
  EXPECT_EQ(read(std::string_view("(\xFE\xFF\x00\x41)", 6)), Value::string("A"));
  // A backslash takes any byte literally, the letter n included; LF and NUL are plain bytes.
  const std::string raw("(a\\(b\\)c\\\\d\\n\n\0)", 16);
  const Value v = read(raw);
  ASSERT_NE(v.as<Bytes>(), nullptr);
  EXPECT_EQ(v.as<Bytes>()->bytes, std::string("a(b)c\\dn\n\0", 10));
  // Only brackets and backslashes are escaped on writing, so the 16 input bytes come back as 15:
  // the needless backslash before "n" is gone.
  EXPECT_EQ(pretty(v), std::string("(a\\(b\\)c\\\\dn\n\0)", 15));
  EXPECT_EQ(pretty(Value::bytes("")), "()");
  // Empty text still carries its mark, which keeps it distinct from empty raw bytes.
  EXPECT_EQ(pretty(Value::string("")), "(\xFE\xFF)");
  // Two or three bytes after the mark give the empty text; an odd byte is dropped.
  EXPECT_EQ(read("(\xFE\xFF)"), Value::string(""));
  EXPECT_EQ(read(std::string_view("(\xFE\xFF\x00)", 5)), Value::string(""));
}

TEST(EngineData, StringsTravelAsUtf16WithSurrogatePairs) {
  // U+1F600 as a surrogate pair, "(" needing an escape, and an unpaired surrogate.
  const std::string encoded("(\xFE\xFF\xD8\x3D\xDE\x00\x00\\(\xD8\x00\x00x)", 15);
  const Value v = read(encoded);
  EXPECT_EQ(v, Value::string("\xF0\x9F\x98\x80(\xEF\xBF\xBDx"));
  EXPECT_EQ(pretty(Value::string("\xF0\x9F\x98\x80(x")),
            std::string("(\xFE\xFF\xD8\x3D\xDE\x00\x00\\(\x00x)", 13));
}

// No blanks are needed between tokens: a slash, an opening bracket or ">" ends a name. A slash
// directly before a delimiter is a valid, empty name.
TEST(EngineData, NamesEndAtDelimitersOnly) {
  const Value v = read("<</Key/Value/K2(\xFE\xFF)/K3/>>");
  const Value want(Value::Dict{{"Key", Value::name("Value")},
                               {"K2", Value::string("")},
                               {"K3", Value::name("")}});
  EXPECT_EQ(v, want);
  // "%" is an ordinary token byte, not a comment.
  auto failed = parse("<</Key/Value/K3 %x>>");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().message.starts_with("bad token")) << failed.error().message;
}

// A scalar takes up a level of its own, so 64 arrays around a number are accepted but 65 are not,
// while 65 arrays with nothing inside still pass. The 5000-deep input shows that the limit ends
// the parse with an error however deep the text goes.
TEST(EngineData, NestingStopsAfterSixtyFiveContainers) {
  auto nested = [](int n, std::string_view inner) {
    return std::string(static_cast<std::size_t>(n), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(n), ']');
  };
  EXPECT_TRUE(parse(nested(65, "")).has_value());
  EXPECT_TRUE(parse(nested(64, "1")).has_value());
  for (const auto& input : {nested(66, ""), nested(65, "1"), nested(5000, "")}) {
    auto v = parse(input);
    ASSERT_FALSE(v.has_value());
    EXPECT_TRUE(v.error().message.starts_with("nesting too deep"));
    EXPECT_EQ(v.error().code, TextErrorCode::NestingTooDeep);
  }
}

TEST(EngineData, WritesThePrettyFormLaidOutByHand) {
  const Value v = read("<< /A << /B [ << /C 1 >> ] /D [ 1.0 .5 0.0 ] >> /E [ ] /F << >> >>");
  // The input mixes the shapes that are laid out differently: a dictionary goes on the lines below
  // its key, an array of scalars stays on the key's line, and an array holding dictionaries puts
  // each on lines of its own.
  EXPECT_EQ(pretty(v),
            "<<\n"
            "\t/A\n"
            "\t<<\n"
            "\t\t/B [\n"
            "\t\t<<\n"
            "\t\t\t/C 1\n"
            "\t\t>>\n"
            "\t\t]\n"
            "\t\t/D [ 1.0 .5 0.0 ]\n"
            "\t>>\n"
            "\t/E [ ]\n"
            "\t/F\n"
            "\t<<\n"
            "\t>>\n"
            ">>");
  // Layout is only white space to the reader, so the pretty text parses back to an equal value.
  EXPECT_EQ(read(pretty(v)), v);
  EXPECT_EQ(pretty(read("<<>>")), "<<\n>>");
  EXPECT_EQ(compact(read("<<>>")), "<< >>");
  EXPECT_EQ(compact(v), "<< /A << /B [ << /C 1 >> ] /D [ 1.0 .5 0.0 ] >> /E [ ] /F << >> >>");
}

TEST(EngineData, Txt2FormHasNoOuterBrackets) {
  const Value v = read("<< /A 1 /B [ /x ] >>");
  // The leading space belongs to the form: each entry brings its own separator, even the first.
  EXPECT_EQ(write_txt2(v), " /A 1 /B [ /x ]");
  EXPECT_EQ(write_txt2(Value::integer(3)), "3");
  // The Txt2 reader wraps the block in brackets before reading it.
  EXPECT_EQ(read("<<" + write_txt2(v) + ">>"), v);
}

TEST(EngineData, LookupsActOnTheFirstEntryOfAKey) {
  Value v = read("<< /A 1 /A 2 /B << /C /x >> >>");
  // Repeated keys are kept as separate entries in their order.
  ASSERT_EQ(v.as<Value::Dict>()->size(), 3u);
  // Replaces the value of the first "A" and leaves the second; an absent key, like "Z" on the next
  // line, is appended at the end.
  v.set("A", Value::integer(9));
  v.set("Z", Value::boolean(false));
  EXPECT_EQ(v, read("<< /A 9 /A 2 /B << /C /x >> /Z false >>"));
  EXPECT_EQ(*v.path({"B", "C"}), Value::name("x"));
  // An empty path gives the value itself, by address and not as a copy.
  EXPECT_EQ(v.path({}), &v);
  EXPECT_EQ(v.path({"A", "C"}), nullptr);
  EXPECT_EQ(v.path({"Q"}), nullptr);
  Value scalar = Value::integer(1);
  // Setting a key on something that is not a dictionary does nothing.
  scalar.set("A", Value::integer(2));
  EXPECT_EQ(scalar, Value::integer(1));
  EXPECT_EQ(scalar.get_mut("A"), nullptr);
  EXPECT_EQ(Value::bytes("ok").as_str(), "ok");
  // Raw bytes count as text only when they are valid UTF-8.
  EXPECT_EQ(Value::bytes("\xFF").as_str(), std::nullopt);
  EXPECT_EQ(Value::integer(2).as_f64(), 2.0);
  EXPECT_EQ(Value::name("n").as_f64(), std::nullopt);
}

// Dictionaries merge key by key and keep the stored order, with new keys at the end. Arrays of
// equal length merge element by element, so a dictionary inside one keeps its stored keys. Scalars
// and values of different kinds are replaced by the new one.
TEST(EngineData, MergeKeepsStoredKeysAndTakesNewValues) {
  EXPECT_EQ(merge_at(read("<< /A 1 /B << /C 2 >> >>"), read("<< /B << /D 3 >> /E 4 >>"), 0),
            read("<< /A 1 /B << /C 2 /D 3 >> /E 4 >>"));
  EXPECT_EQ(merge_at(read("[ << /A 1 >> 2 ]"), read("[ << /B 1 >> 3 ]"), 0),
            read("[ << /A 1 /B 1 >> 3 ]"));
  EXPECT_EQ(merge_at(read("[ 1 2 ]"), read("[ 7 8 9 ]"), 0), read("[ 7 8 9 ]"));
  EXPECT_EQ(merge_at(read("<< /A 1 >>"), read("[ 1 ]"), 0), read("[ 1 ]"));
  // Past depth 32 the new value replaces the stored one whole.
  EXPECT_EQ(merge_at(read("<< /A 1 >>"), read("<< /B 1 >>"), 33), read("<< /B 1 >>"));
}

}  // namespace
}  // namespace corvanthel_text::engine_data
