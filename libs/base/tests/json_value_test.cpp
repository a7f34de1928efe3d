/*
 * Pins down the behaviour of the JSON Value and its Object and Array: how numbers are classified
 * and compared, how keys are ordered and replaced, and what copying and moving leave behind. It
 * also fixes the wording that describe and to_string give to error messages. Accessors do not
 * convert between kinds in these cases; they throw Panic on a mismatch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_base::json {
namespace {

TEST(JsonValue, NumbersKeepTheirKind) {
  EXPECT_EQ(Value(5).kind(), Kind::UInt);
  // The sign of the number picks the kind, not the signedness of its C++ type: a signed 5 is UInt,
  // and -5 is Int.
  EXPECT_EQ(Value(std::int64_t(5)).kind(), Kind::UInt);
  EXPECT_EQ(Value(-5).kind(), Kind::Int);
  EXPECT_EQ(Value(std::uint8_t(200)).as_uint(), 200u);
  EXPECT_EQ(Value(5.0).kind(), Kind::Float);
  EXPECT_EQ(Value(0.1f).as_float(), static_cast<double>(0.1f));
  // The integer 1 and the float 1.0 are different values; integers of equal value are equal
  // whatever type built them.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_EQ(Value(std::uint64_t(1)), Value(std::int32_t(1)));
  EXPECT_NE(Value(-1), Value(-1.0));
  // Equal as values, though the writer gives them different texts, 0.0 and -0.0.
  EXPECT_EQ(Value(0.0), Value(-0.0));
  EXPECT_NE(Value(), Value(false));
  EXPECT_NE(Value("1"), Value(1));
  EXPECT_NE(Value(Array{}), Value(Object{}));
  EXPECT_NE(Value(Array{1, 2}), Value(Array{2, 1}));
}

TEST(JsonValue, ObjectsHoldOneValuePerKeyInByteOrder) {
  // The later duplicate wins: "b" ends as 3, leaving two members.
  Object o{{"b", 1}, {"a", 2}, {"b", 3}};
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o.begin()->first, "a");
  EXPECT_EQ(*o.find("b"), Value(3));
  EXPECT_EQ(o.find("c"), nullptr);
  o.insert_or_assign("c", "x");
  o.insert_or_assign("a", nullptr);
  o["d"] = Array{true};
  EXPECT_EQ(write_compact(Value(o)), "{\"a\":null,\"b\":3,\"c\":\"x\",\"d\":[true]}");
  EXPECT_TRUE(o.erase("a"));
  EXPECT_FALSE(o.erase("a"));
  EXPECT_EQ(o, (Object{{"d", Array{true}}, {"c", "x"}, {"b", 3}}));
  EXPECT_NE(o, (Object{{"d", Array{true}}, {"c", "x"}, {"b", 3.0}}));
  Value v = o;
  EXPECT_EQ(v.find("c")->as_string(), "x");
  // Looking up a key in something other than an object gives nullptr, not a Panic.
  EXPECT_EQ(Value(1).find("c"), nullptr);
}

TEST(JsonValue, CopiesAndMovesAreIndependent) {
  Value a = Object{{"list", Array{1, "two", Object{{"k", 3.5}}}}};
  Value b = a;
  EXPECT_EQ(a, b);
  // The copy is deep: growing the nested array in b to four elements leaves three in a.
  b.as_object()["list"].as_array().push_back(4);
  EXPECT_NE(a, b);
  Value c = std::move(b);
  // Reading b after the move is deliberate, since a moved-from Value is expected to be null.
  EXPECT_TRUE(b.is_null());
  EXPECT_EQ(c.find("list")->as_array().size(), 4u);
  // Assigning a part of a value to the value itself keeps the part.
  c = c.as_object()["list"];
  EXPECT_EQ(c.as_array().size(), 4u);
  // The source lies inside the array being replaced, so the assignment has to take the element
  // before it destroys the old contents.
  c = std::move(c.as_array()[2]);
  EXPECT_EQ(c, (Object{{"k", 3.5}}));
}

TEST(JsonValue, WrongAccessorPanics) {
  EXPECT_THROW((void)Value(1).as_string(), Panic);
  EXPECT_THROW((void)Value(-1).as_uint(), Panic);
  // Even the integer 1 is not widened to a float on request.
  EXPECT_THROW((void)Value(1).as_float(), Panic);
  EXPECT_THROW((void)Value().as_object(), Panic);
}

TEST(JsonValue, DescriptionsInMessages) {
  const struct {
    Value value;
    const char* text;
  } cases[] = {
      {Value(), "null"},
      {Value(true), "boolean `true`"},
      {Value(false), "boolean `false`"},
      {Value(5), "integer `5`"},
      {Value(-5), "integer `-5`"},
      {Value(1.5), "floating point `1.5`"},
      {Value(3.0), "floating point `3.0`"},
      {Value(1e16), "floating point `1e+16`"},
      {Value(std::numeric_limits<double>::quiet_NaN()), "floating point `NaN`"},
      {Value("a"), "string \"a\""},
      {Value("q\"\\\t\n\r\x01\x7f\xc3\xa9"), "string \"q\\\"\\\\\\t\\n\\r\\u{1}\\u{7f}\xc3\xa9\""},
      {Value(std::string(1, '\0')), "string \"\\0\""},
      {Value(Array{}), "sequence"},
      {Value(Object{}), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.value), c.text);
}

TEST(JsonValue, ErrorText) {
  // An error built from a message alone prints no position.
  EXPECT_EQ(to_string(Error{"missing field `x`"}), "missing field `x`");
  EXPECT_EQ(to_string(Error{"trailing comma", 3, 7}), "trailing comma at line 3 column 7");
}

}  // namespace
}  // namespace corvanthel_base::json
