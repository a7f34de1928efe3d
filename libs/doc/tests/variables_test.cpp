/*
 * Pins the written names of variable kinds, values and pixel options, parsing the pixel options
 * back as well, and checks that editing a copied Variables leaves its source as it was.
 */
#include "corvanthel_doc/variables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanthel_doc::variables {
namespace {

TEST(VariablesTest, WrittenNames) {
  EXPECT_EQ(VarKind{VarKind::visibility{}}.type(), "visibility");
  EXPECT_EQ(VarKind{VarKind::textReplacement{}}.type(), "textReplacement");
  EXPECT_EQ(VarKind{VarKind::pixelReplacement{}}.type(), "pixelReplacement");
  EXPECT_EQ(Value{Value::visibility{false}}.kind(), "visibility");
  EXPECT_EQ(Value{Value::text{"a"}}.kind(), "text");
  EXPECT_EQ(Value{Value::pixels{"a.png"}}.kind(), "pixels");

  // The order must follow the PixelMethod enumerators, because the index is cast to the enum:
  // index 2 has to be asIs both ways.
  const std::vector<std::string> methods = {"fit", "fill", "asIs", "conform"};
  for (std::size_t i = 0; i < methods.size(); ++i) {
    EXPECT_EQ(name(static_cast<PixelMethod>(i)), methods[i]);
    EXPECT_EQ(parse_pixel_method(methods[i]), static_cast<PixelMethod>(i));
  }
  EXPECT_EQ(name(PixelAlign::bottomRight), "bottomRight");
  EXPECT_EQ(parse_pixel_align("centerLeft"), PixelAlign::centerLeft);
  // Parsing is case-sensitive: a capital C gives nullopt, not centerLeft or a default.
  EXPECT_EQ(parse_pixel_align("CenterLeft"), std::nullopt);
}

TEST(VariablesTest, CopiesAreIndependentAndCompareByValue) {
  Variables v;
  v.defs.push_back({"title", LayerId{next_id()}, VarKind{VarKind::pixelReplacement{PixelMethod::asIs, PixelAlign::topLeft, true}}});
  v.data_sets.push_back({"Set 1", {{"title", Value{Value::text{"Hello"}}}}});
  v.active = 0;
  Variables copy = v;
  EXPECT_EQ(copy, v);
  // std::get throws unless this value holds text, as the set pushed above does.
  std::get<Value::text>(copy.data_sets[0].values[0].value.value).value = "Bye";
  EXPECT_NE(copy, v);
  // Reads v, not copy: "Hello" here shows that "Bye" stayed in the copy.
  EXPECT_EQ(debug_string(v.data_sets[0].values[0]), "DataValue { variable: \"title\", value: text(\"Hello\") }");
  EXPECT_EQ(debug_string(v.defs[0].kind), "pixelReplacement { method: asIs, align: topLeft, clip: true }");
}

}  // namespace
}  // namespace corvanthel_doc::variables
