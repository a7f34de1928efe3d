/*
 * Checks how ToolOptions is written to JSON and read back, from the exact form of the defaults to
 * the wording of the refusals. Most tests parse text into a json::Value tree and hand it to
 * from_json through the helper read; those that depend on the raw text, such as a repeated key and
 * its column, call from_text. Both routes fill a ToolOptions and turn an error into a string, so a
 * test compares either whole options or a whole message. Expected values start from a default
 * ToolOptions and change only the fields under test, so an unwanted change to another field fails
 * too.
 */
#include "corvanthel_ui/tool_options.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tool_options_test {
namespace {

namespace json = corvanthel_base::json;
using corvanthel_ui::ToolOptions;

// Dereferences the parse result unchecked, so the text must be well-formed JSON. Refusals seen
// through this helper therefore come from reading the options, not from the parser.
json::Value options_json(std::string_view text) { return *json::parse(text); }

// Starts each call from a fresh default ToolOptions, so nothing carries over from an earlier read,
// and returns the error as text for comparison with a full message.
corvanthel_base::Expected<ToolOptions, std::string> read(const json::Value& v) {
  ToolOptions out;
  if (auto r = corvanthel_ui::from_json(v, json::Source::Tree, out); !r)
    return std::unexpected(to_string(r.error()));
  return out;
}

TEST(ToolOptions, WritesAllFiftyNineKeysAndReadsTheDefaultsBack) {
  const json::Value written = to_json(ToolOptions{});
  ASSERT_TRUE(written.is_object());
  const auto& object = written.as_object();
  ASSERT_EQ(object.size(), corvanthel_ui::kToolOptionFields);
  // The object iterates by key and not by declaration, so its ends are the smallest and largest
  // names, although tolerance is the first field declared.
  EXPECT_EQ(object.begin()->first, "anti_alias");
  EXPECT_EQ(std::prev(object.end())->first, "zoom_scrubby");
  EXPECT_EQ(*object.find("crop_ratio"), json::Value(""));
  EXPECT_EQ(*object.find("gradient_blend_mode"), json::Value("Normal"));
  // polygon_sides is expected as an unsigned integer and tolerance as a floating-point value. The
  // array and float tests further down pick their fields by this kind.
  EXPECT_EQ(*object.find("polygon_sides"), json::Value(std::uint64_t{5}));
  EXPECT_EQ(*object.find("tolerance"), json::Value(32.0));
  // Comparing the Expected with plain options is false when the read failed, so this one line
  // checks both success and content.
  EXPECT_EQ(read(written), ToolOptions{});
  // Through the text form too.
  EXPECT_EQ(read(options_json(json::write_compact(written))), ToolOptions{});
}

// The written form of the defaults, whole: 59 keys in byte order, "anti_alias" first and
// "zoom_scrubby" last.
TEST(ToolOptions, DefaultsAreTheTableOfFiftyNineFields) {
  // Floats are spelt with a decimal point and polygon_sides without one, to match the kinds the
  // writer gives them.
  const json::Value want = options_json(R"({
    "anti_alias": true, "auto_add_delete": true, "bg_limits": "contiguous",
    "bg_protect_fg": false, "bg_sampling": "continuous", "bg_tolerance": 50.0,
    "bucket_fill_pattern": false, "cam_color": 0.0, "cam_mode": "move", "cam_structure": 4.0,
    "clone_aligned": true, "clone_sample": "current", "contiguous": true, "corner_radius": 0.0,
    "crop_delete": true, "crop_ratio": "", "enhance_edge": false, "exposure": 50.0,
    "feather": 0.0, "fill_opacity": 100.0, "finger_painting": false,
    "gradient_blend_mode": "Normal", "gradient_classic": false, "gradient_dither": true,
    "gradient_reverse": false, "gradient_style": "linear", "line_weight": 3.0,
    "magic_eraser_opacity": 100.0, "magnetic_contrast": 10.0, "magnetic_frequency": 57.0,
    "magnetic_width": 10.0, "marquee_height": 1.0, "marquee_style": "normal",
    "marquee_width": 1.0, "move_auto_select": true, "move_show_transform": false,
    "move_target": "layer", "patch_mode": "source", "pen_op": "new",
    "pencil_auto_erase": false, "polygon_sides": 5, "protect_detail": true,
    "protect_tones": true, "sample_all_layers": false, "shape_fill": true,
    "spot_type": "contentAware", "sponge_mode": "desaturate", "strength": 50.0,
    "stroke_width": 0.0, "tolerance": 32.0, "tone_range": "midtones", "type_aa": "sharp",
    "type_align": "left", "type_font": "Inter", "type_size": 48.0, "type_style": "Regular",
    "vector_mode": "path", "vibrance": true, "zoom_scrubby": true
  })");
  EXPECT_EQ(to_json(ToolOptions{}), want);
  // Uses the bare number and not kToolOptionFields, so adding a field means changing both this
  // count and the text above.
  ASSERT_EQ(want.as_object().size(), 59u);
  // Comparing trees says nothing about spelling; the compact text also pins which key comes out
  // first and last and that no spaces are written.
  const std::string text = json::write_compact(to_json(ToolOptions{}));
  EXPECT_TRUE(text.starts_with(R"({"anti_alias":true,)")) << text;
  EXPECT_TRUE(text.ends_with(R"("zoom_scrubby":true})")) << text;
}

// Uses from_text because the expected error gives a line and column, which a parsed tree is not
// asked for in these tests.
TEST(ToolOptions, FromTextRefusesARepeatedField) {
  const auto read_text =
      [](std::string_view text) -> corvanthel_base::Expected<ToolOptions, std::string> {
    ToolOptions out;
    if (auto r = corvanthel_ui::from_text(text, out); !r)
      return std::unexpected(to_string(r.error()));
    return out;
  };
  // The column is that of the second key's closing quote: the first "pen_op" takes columns 2 to 9
  // and the second 17 to 24. Repeating the same value does not excuse the repeated key.
  EXPECT_EQ(read_text(R"({"pen_op":"new","pen_op":"new"})").error(),
            "duplicate field `pen_op` at line 1 column 24");
  EXPECT_EQ(read_text(R"({"tolerance": 3, "pen_op": "subtract", "pen\u005fop": "new"})").error(),
            "duplicate field `pen_op` at line 1 column 52");
  // Keys that are no field may repeat, as may keys inside their values.
  const auto other =
      read_text(R"({"tolerance": 10, "x": {"a": 1, "a": 2}, "x": [{"b": 1, "b": 2}]})");
  ASSERT_TRUE(other) << other.error();
  ToolOptions ten;
  ten.tolerance = 10.0f;
  EXPECT_EQ(*other, ten);
  EXPECT_EQ(read_text("{}"), ToolOptions{});
  // The array form works from text as well: the first element fills tolerance, and an integer is
  // accepted for a float field.
  EXPECT_EQ(read_text("[5]")->tolerance, 5.0f);
  // A wrong type gives the same message as the tree route in ObjectReading, with no line or
  // column.
  EXPECT_EQ(read_text(R"({"tolerance": "10"})").error(),
            R"(invalid type: string "10", expected f32)");
  // The trailing comma is a syntax error, which from_text has to report itself, since no separate
  // parse runs before it here.
  EXPECT_FALSE(read_text(R"({"tolerance": 10,})"));
}

TEST(ToolOptions, ObjectReading) {
  ToolOptions ten;
  ten.tolerance = 10.0f;
  ToolOptions multiply;
  multiply.gradient_blend_mode = corvanthel_color::blend::BlendMode::Multiply;
  multiply.polygon_sides = 7;
  struct Case {
    const char* text;
    std::optional<ToolOptions> want;  // none: the read fails
  };
  // The refused rows probe edges: 4294967296 is 2^32, one more than an unsigned 32-bit integer
  // holds; 1 does not stand for true; null does not stand for a missing key; and blend mode names
  // match by case. An unknown key is skipped whatever its value, so "Tolerance" leaves tolerance
  // at its default of 32.
  const std::vector<Case> cases = {
      {"{}", ToolOptions{}},
      {R"({"tolerance": 10, "whatever": [1, {"x": null}]})", ten},
      {R"({"gradient_blend_mode": "Multiply", "polygon_sides": 7})", multiply},
      {R"({"tolerance": "10"})", std::nullopt},
      {R"({"polygon_sides": -1})", std::nullopt},
      {R"({"polygon_sides": 2.5})", std::nullopt},
      {R"({"polygon_sides": 4294967296})", std::nullopt},
      {R"({"contiguous": 1})", std::nullopt},
      {R"({"type_font": null})", std::nullopt},
      {R"({"gradient_blend_mode": "multiply"})", std::nullopt},
      {R"({"Tolerance": 10})", ToolOptions{}},  // keys compare case-sensitively: unknown
  };
  for (const auto& c : cases) {
    const auto got = read(options_json(c.text));
    if (c.want) {
      // Stops the test on a failed read, because the next line dereferences the result.
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
  // The loop only asks that bad input fails; this pins the wording for one of its rows.
  EXPECT_EQ(read(options_json(R"({"tolerance": "10"})")).error(),
            R"(invalid type: string "10", expected f32)");
}

// Writing gives the bare name, while reading also takes an object with the name as its one key and
// null as its value, such as {"Multiply": null}.
TEST(ToolOptions, TheGradientBlendModeIsANameOrAOneKeyObjectOfTheTwentyEightNames) {
  constexpr std::string_view kNames[28] = {
      "PassThrough",  "Normal",      "Dissolve",   "Darken",    "Multiply",   "ColorBurn",
      "LinearBurn",   "DarkerColor", "Lighten",    "Screen",    "ColorDodge", "LinearDodge",
      "LighterColor", "Overlay",     "SoftLight",  "HardLight", "VividLight", "LinearLight",
      "PinLight",     "HardMix",     "Difference", "Exclusion", "Subtract",   "Divide",
      "Hue",          "Saturation",  "Color",      "Luminosity"};
  for (std::size_t i = 0; i < 28; ++i) {
    ToolOptions o;
    // The index is cast straight to the enum, so kNames has to follow the enumerators' numeric
    // order: 1 is Normal and 4 is Multiply. A mode inserted in the middle shifts every later name.
    o.gradient_blend_mode = static_cast<corvanthel_color::blend::BlendMode>(i);
    const json::Value written = corvanthel_ui::to_json(o);
    EXPECT_EQ(*written.find("gradient_blend_mode"), json::Value(kNames[i]));
    const auto back = read(written);
    ASSERT_TRUE(back) << kNames[i];
    EXPECT_EQ(back->gradient_blend_mode, o.gradient_blend_mode) << kNames[i];
    json::Object object_form;
    object_form.insert_or_assign(kNames[i], json::Value());
    const auto from_object = read(json::Object{{"gradient_blend_mode", std::move(object_form)}});
    ASSERT_TRUE(from_object) << kNames[i];
    EXPECT_EQ(from_object->gradient_blend_mode, o.gradient_blend_mode) << kNames[i];
  }
  std::string all;
  // Builds the tail of the unknown-variant message: the names in kNames order, each in backquotes,
  // joined by commas, beginning `PassThrough`, `Normal`.
  for (std::string_view n : kNames) all += (all.empty() ? "`" : ", `") + std::string(n) + "`";
  // Two valid names in one object are still refused, because the form allows a single key. Names
  // with spaces, such as "Pass Through", are refused because only the identifiers count. The x
  // delimiter on the Linear Dodge row is needed since its text holds )" and would end a plain raw
  // string.
  const std::pair<std::string_view, std::string> refused[] = {
      {R"({"Multiply": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"Multiply": "x"})", R"(invalid type: string "x", expected unit)"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"Multiply": null, "Screen": null})",
       "invalid value: map, expected map with a single key"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"-2", "invalid type: integer `-2`, expected string or map"},
      {"1.5", "invalid type: floating point `1.5`, expected string or map"},
      {"true", "invalid type: boolean `true`, expected string or map"},
      {"null", "invalid type: unit value, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {R"("normal")", "unknown variant `normal`, expected one of " + all},
      {R"("Pass Through")", "unknown variant `Pass Through`, expected one of " + all},
      {R"x("Linear Dodge (Add)")x", "unknown variant `Linear Dodge (Add)`, expected one of " + all},
      {R"({"multiply": null})", "unknown variant `multiply`, expected one of " + all},
  };
  for (const auto& [form, message] : refused) {
    // The form is pasted in as raw JSON, which is why string forms in the table carry their own
    // quotes.
    const auto got = read(options_json(R"({"gradient_blend_mode": )" + std::string(form) + "}"));
    ASSERT_FALSE(got) << form;
    EXPECT_EQ(got.error(), message) << form;
  }
}

TEST(ToolOptions, ArrayReadingFillsFieldsInDeclarationOrder) {
  // An array may be shorter than the field list: the two elements fill tolerance and contiguous,
  // and the other fields keep their defaults.
  auto got = read(options_json(R"([5, false])"));
  ASSERT_TRUE(got) << got.error();
  ToolOptions want;
  want.tolerance = 5.0f;
  want.contiguous = false;
  EXPECT_EQ(*got, want);

  // The declaration order: the array form of the defaults reads back as the defaults.
  const std::vector<std::string_view> order = {"tolerance",
                                               "contiguous",
                                               "anti_alias",
                                               "sample_all_layers",
                                               "feather",
                                               "magnetic_width",
                                               "magnetic_contrast",
                                               "magnetic_frequency",
                                               "gradient_style",
                                               "gradient_reverse",
                                               "gradient_dither",
                                               "gradient_classic",
                                               "gradient_blend_mode",
                                               "fill_opacity",
                                               "bucket_fill_pattern",
                                               "type_font",
                                               "type_style",
                                               "type_size",
                                               "type_aa",
                                               "type_align",
                                               "clone_aligned",
                                               "clone_sample",
                                               "spot_type",
                                               "patch_mode",
                                               "cam_mode",
                                               "cam_structure",
                                               "cam_color",
                                               "tone_range",
                                               "exposure",
                                               "protect_tones",
                                               "sponge_mode",
                                               "vibrance",
                                               "strength",
                                               "protect_detail",
                                               "finger_painting",
                                               "enhance_edge",
                                               "vector_mode",
                                               "pen_op",
                                               "auto_add_delete",
                                               "shape_fill",
                                               "stroke_width",
                                               "corner_radius",
                                               "polygon_sides",
                                               "line_weight",
                                               "marquee_style",
                                               "marquee_width",
                                               "marquee_height",
                                               "move_auto_select",
                                               "move_target",
                                               "move_show_transform",
                                               "crop_ratio",
                                               "crop_delete",
                                               "magic_eraser_opacity",
                                               "bg_sampling",
                                               "bg_limits",
                                               "bg_tolerance",
                                               "bg_protect_fg",
                                               "zoom_scrubby",
                                               "pencil_auto_erase"};
  ASSERT_EQ(order.size(), corvanthel_ui::kToolOptionFields);
  const json::Value defaults = to_json(ToolOptions{});
  json::Array full;
  // Collects the defaults in declaration order. Iterating the object itself would put anti_alias
  // first, where the reader expects tolerance. Each name in order must be a real key, since the
  // find result is dereferenced.
  for (std::string_view key : order) full.push_back(*defaults.as_object().find(key));
  EXPECT_EQ(read(json::Value(full)), ToolOptions{});
  // Element k fills field k: a changed value there changes exactly that key.
  const auto changed = [](const json::Value& v) -> json::Value {
    // Returns a different value of the same kind, so the element still reads: true becomes false,
    // 5 becomes 6 and 32.0 becomes 33.5. Adding 1.5 to these defaults is exact in a float, so the
    // value written back compares equal.
    switch (v.kind()) {
      case json::Kind::Bool: return json::Value(!v.as_bool());
      case json::Kind::UInt: return json::Value(v.as_uint() + 1);
      case json::Kind::Float: return json::Value(v.as_float() + 1.5);
      // Most string fields here accept "x", but gradient_blend_mode takes only mode names, so its
      // "Normal" becomes "Multiply".
      default: return json::Value(v.as_string() == "Normal" ? "Multiply" : "x");
    }
  };
  for (std::size_t k = 0; k < order.size(); ++k) {
    // Holds the defaults before field k, then the changed value, and nothing after it. For k = 2
    // the array is [32.0, true, false], which must alter anti_alias alone.
    json::Array prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(k));
    prefix.push_back(changed(full[k]));
    const auto got = read(json::Value(prefix));
    ASSERT_TRUE(got) << order[k] << ": " << got.error();
    json::Object want = defaults.as_object();
    want.insert_or_assign(order[k], changed(full[k]));
    // Comparing the written form lets the loop address a field by its key, without naming the
    // struct member.
    EXPECT_EQ(to_json(*got), json::Value(want)) << order[k];
  }
  // One element more than there are fields must be refused, not ignored.
  full.push_back(json::Value(true));
  const auto too_long = read(json::Value(full));
  ASSERT_FALSE(too_long);
  EXPECT_NE(too_long.error().find("fewer elements in array"), std::string::npos)
      << too_long.error();

  // A bare number is neither the object nor the array form, and the error has to name the struct.
  const auto number = read(json::Value(3.0));
  ASSERT_FALSE(number);
  EXPECT_NE(number.error().find("struct ToolOptions"), std::string::npos) << number.error();
}

// A number past the 32-bit range reads as the largest float of its sign (the tree form has no
// infinity: it writes one as null, which no field reads), so that options read from any text
// write back into options that read the same. The fuzz target's input "[4444454e44]" first.
TEST(ToolOptions, NumbersPastTheFloatRangeReadAsTheLargestFloatAndWriteBack) {
  constexpr float kMax = std::numeric_limits<float>::max();
  // Also false when the read fails, as it would if an infinity had been written as null.
  const auto round_trips = [](const ToolOptions& o) { return read(to_json(o)) == o; };
  ToolOptions got;
  // 4444454e44 is about 4.4e50: it fits a double but lies far beyond the largest float, about
  // 3.4e38.
  ASSERT_TRUE(corvanthel_ui::from_text("[4444454e44]", got));
  EXPECT_EQ(got.tolerance, kMax);
  EXPECT_TRUE(round_trips(got));
  const json::Value defaults = to_json(ToolOptions{});
  std::size_t floats = 0;
  for (const auto& [key, value] : defaults.as_object()) {
    if (value.kind() != json::Kind::Float) continue;
    ++floats;
    // -1e39 covers the negative side, and 1e308 is near the top of the double range. 3.4028235e38
    // is the largest float in short decimal form, so the limit itself must read unchanged.
    for (const auto& [text, want] : {std::pair{"4444454e44", kMax}, std::pair{"-1e39", -kMax},
                                     std::pair{"1e308", kMax}, std::pair{"3.4028235e38", kMax}}) {
      const auto options = read(options_json("{\"" + key + "\": " + text + "}"));
      ASSERT_TRUE(options) << key << " " << text << ": " << options.error();
      // The float is widened to double before comparing, which is exact, so no tolerance is
      // needed.
      EXPECT_EQ(*to_json(*options).find(key), json::Value(double(want))) << key << " " << text;
      EXPECT_TRUE(round_trips(*options)) << key << " " << text;
    }
  }
  // Guards the kind filter above: if float fields were written as another kind, the loop would
  // skip them and still pass.
  EXPECT_EQ(floats, 18u);
}

}  // namespace
}  // namespace tool_options_test
