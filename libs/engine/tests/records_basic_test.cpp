// Colours, colour modes, blend modes, colour stops and points as record JSON.
#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace records_basic_test {
namespace {

using namespace records_test;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::blend::BlendMode;
using corvanthel_geom::Point;
using records::ColorStops;

// Each text is checked twice against one expected value: once as read, and once more after
// round_trip, so a form that reads well but is written back differently still fails.
TEST(RecordsBasic, ColorReadsEveryAcceptedForm) {
  struct Case {
    const char* text;
    Color expected;
  };
  // The forms differ on purpose. An unknown key ("name") is ignored, the array form is positional
  // as mode, c, alpha, a mode may be an object with one key holding null, and object keys may come
  // in any order. Numbers outside 0 to 1 are kept: the component 7 and the alpha -0.2 come back
  // unchanged. Decimal text such as 0.1 must land on exactly the float 0.1f, because the
  // comparison has no tolerance.
  const Case cases[] = {
      {R"({"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": 1, "name": "red"})", {ColorMode::Rgb, {1, 0, 0, 0}, 1}},
      {R"(["Cmyk", [0, 0, 0, 1], 1])", {ColorMode::Cmyk, {0, 0, 0, 1}, 1}},
      {R"({"mode": {"Lab": null}, "c": [0.5, 0.5, 0.5, 0], "alpha": 1})", {ColorMode::Lab, {0.5f, 0.5f, 0.5f, 0}, 1}},
      {R"({"alpha": -0.2, "c": [1.5, -0.2, 0, 7], "mode": "Grayscale"})",
       {ColorMode::Grayscale, {1.5f, -0.2f, 0, 7}, -0.2f}},
      {R"({"mode": "Duotone", "c": [0.1, 0, 0, 0], "alpha": 0.1})", {ColorMode::Duotone, {0.1f, 0, 0, 0}, 0.1f}},
  };
  for (const Case& c : cases) {
    auto read = records::read<Color>(J(c.text));
    // ASSERT is needed because the next line dereferences the result. It ends the whole test, so
    // the cases after a refused one are not run.
    ASSERT_TRUE(read) << c.text << ": " << read.error().message;
    EXPECT_EQ(*read, c.expected) << c.text;
    EXPECT_EQ(round_trip(*read), c.expected) << c.text;
  }
}

// This compares text, not parsed values, so it fixes key order and number spelling too. Keys come
// out in byte order (alpha, c, mode), not in the order of the array form, and whole floats keep a
// ".0". The float 0.1f is widened to double before printing, which gives 0.10000000149011612
// rather than 0.1.
TEST(RecordsBasic, ColorIsWrittenAsAnObjectWithWidenedFloats) {
  const Color c{ColorMode::Rgb, {1, 0.5f, 0, 0}, 0.1f};
  EXPECT_EQ(json::write_compact(records::to_json(c)),
            R"({"alpha":0.10000000149011612,"c":[1.0,0.5,0.0,0.0],"mode":"Rgb"})");
  // Widening a float to double loses nothing, so narrowing the long decimal again gives the
  // identical 0.1f and plain equality is correct here.
  EXPECT_EQ(records::read<Color>(records::to_json(c))->alpha, 0.1f);
}

// The loops run over the library's own lists, so a mode appended to one of them is covered without
// editing this test.
TEST(RecordsBasic, EveryModeNameRoundTrips) {
  for (ColorMode m : corvanthel_color::kColorModes) {
    auto back = records::read<ColorMode>(records::to_json(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, m);
  }
  for (BlendMode m : corvanthel_color::blend::kBlendModes) {
    auto back = records::read<BlendMode>(records::to_json(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, m);
  }
  // Names are matched in their written form, without spaces. "Color" is a blend mode here although
  // a colour record has the same name: the type asked for decides how the text is understood.
  EXPECT_EQ(*records::read<BlendMode>(J(R"("LinearDodge")")), BlendMode::LinearDodge);
  EXPECT_EQ(*records::read<BlendMode>(J(R"({"Normal": null})")), BlendMode::Normal);
  EXPECT_EQ(*records::read<BlendMode>(J(R"("Color")")), BlendMode::Color);
}

TEST(RecordsBasic, PointAndStops) {
  // The extra parentheses around Point{3, 4} are required. The preprocessor does not treat braces
  // as grouping, so without them the comma would split the macro argument.
  EXPECT_EQ(*records::read<Point>(J("[3, 4]")), (Point{3, 4}));
  EXPECT_EQ(*records::read<Point>(J(R"({"x": 3, "y": 4})")), (Point{3, 4}));
  EXPECT_EQ(*records::read<Point>(J(R"({"x": 10, "y": 20.5, "z": 1})")), (Point{10, 20.5}));
  EXPECT_EQ(json::write_compact(records::to_json(Point{10, 20.5})), R"({"x":10.0,"y":20.5})");

  // An empty list is a valid set of stops; reading asks for no minimum number.
  EXPECT_EQ(*records::read<ColorStops>(J("[]")), ColorStops{});
  const Color black{ColorMode::Rgb, {0, 0, 0, 0}, 1};
  const Color white{ColorMode::Rgb, {1, 1, 1, 0}, 1};
  // A stop is a pair of position and colour, and each colour may use its own form: the first is an
  // array, the second an object. The position 2 lies beyond 1 and is still kept.
  auto stops = records::read<ColorStops>(
      J(R"([[0, ["Rgb", [0, 0, 0, 0], 1]], [2, {"mode": "Rgb", "c": [1, 1, 1, 0], "alpha": 1}]])"));
  ASSERT_TRUE(stops);
  EXPECT_EQ(*stops, (ColorStops{{0.0f, black}, {2.0f, white}}));
  // Whatever form was read, writing gives colours as objects and stops as pairs. Both sides are
  // parsed values here, so the line breaks in the literal don't matter.
  EXPECT_EQ(records::to_json(*stops),
            J(R"([[0.0, {"alpha": 1.0, "c": [0.0, 0.0, 0.0, 0.0], "mode": "Rgb"}],
                  [2.0, {"alpha": 1.0, "c": [1.0, 1.0, 1.0, 0.0], "mode": "Rgb"}]])"));
  EXPECT_EQ(round_trip(*stops), *stops);
}

// Infinity has no JSON number, so it is replaced by null on writing. Such a colour therefore does
// not survive a write and a read: the null is refused where an f32 is expected.
TEST(RecordsBasic, NonFiniteFloatsAreWrittenAsNullAndRefusedOnReading) {
  const Color c{ColorMode::Rgb, {std::numeric_limits<float>::infinity(), 0, 0, 0}, 1};
  const json::Value v = records::to_json(c);
  EXPECT_TRUE(v.find("c")->as_array()[0].is_null());
  EXPECT_EQ(records::read<Color>(v).error().message, "invalid type: null, expected f32");
  // A number beyond the 32-bit range is read as an infinity of its sign, not refused.
  auto far = records::read<Color>(J(R"({"mode": "Rgb", "c": [1e39, -1e39, 3.4028234e38, 0], "alpha": 1})"));
  ASSERT_TRUE(far);
  // 1e39 is above the largest float, about 3.4028235e38, so narrowing gives infinity, and -1e39
  // gives the negative one.
  EXPECT_EQ(far->c[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(far->c[1], -std::numeric_limits<float>::infinity());
  // 3.4028234e38 is about 0.7e31 below the largest float. Floats of that size are about 2e31
  // apart, so max() is the nearest one and the value stays finite.
  EXPECT_EQ(far->c[2], std::numeric_limits<float>::max());
}

// The reader is held as a plain function pointer. Each error_of<T> has the same signature whatever
// T is, which lets one table mix colours, blend modes, points and stops.
struct BasicErrorCase {
  const char* what;
  std::string (*read)(std::string_view);
  const char* text;
  const char* message;
};

TEST(RecordsBasic, ErrorTexts) {
  // Messages are compared in full, so a reworded text or a reordered list of names fails here. Too
  // few elements name the count wanted, too many say "fewer elements". In "smallest key wins"
  // alpha, c and mode are each wrong; alpha sorts first, so its boolean is the fault reported.
  const BasicErrorCase cases[] = {
      {"mode case", error_of<Color>, R"({"mode": "rgb", "c": [1, 0, 0, 0], "alpha": 1})",
       "unknown variant `rgb`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, "
       "`Lab`, "
       "`Multichannel`, `Duotone`"},
      {"three components", error_of<Color>, R"({"mode": "Rgb", "c": [1, 0, 0], "alpha": 1})",
       "invalid length 3, expected an array of length 4"},
      {"five components", error_of<Color>, R"({"mode": "Rgb", "c": [1, 0, 0, 0, 0], "alpha": 1})",
       "invalid length 5, expected fewer elements in array"},
      {"missing alpha", error_of<Color>, R"({"mode": "Rgb", "c": [1, 0, 0, 0]})",
       "missing field `alpha`"},
      {"short array", error_of<Color>, R"(["Cmyk", [0, 0, 0, 1]])",
       "invalid length 2, expected struct Color with 3 elements"},
      {"long array", error_of<Color>, R"(["Cmyk", [0, 0, 0, 1], 1, 2])",
       "invalid length 4, expected fewer elements in array"},
      {"not a record", error_of<Color>, R"("red")",
       "invalid type: string \"red\", expected struct Color"},
      {"alpha as text", error_of<Color>, R"({"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": "1"})",
       "invalid type: string \"1\", expected f32"},
      {"smallest key wins", error_of<Color>, R"({"mode": 5, "c": [1, 0], "alpha": true})",
       "invalid type: boolean `true`, expected f32"},
      {"blend label", error_of<BlendMode>, "\"Linear Dodge (Add)\"",
       "unknown variant `Linear Dodge (Add)`, expected one of `PassThrough`, `Normal`, `Dissolve`, "
       "`Darken`, "
       "`Multiply`, `ColorBurn`, `LinearBurn`, `DarkerColor`, `Lighten`, `Screen`, `ColorDodge`, "
       "`LinearDodge`, "
       "`LighterColor`, `Overlay`, `SoftLight`, `HardLight`, `VividLight`, `LinearLight`, "
       "`PinLight`, `HardMix`, "
       "`Difference`, `Exclusion`, `Subtract`, `Divide`, `Hue`, `Saturation`, `Color`, "
       "`Luminosity`"},
      {"blend object with data", error_of<BlendMode>, R"({"Normal": 1})",
       "invalid type: integer `1`, expected unit"},
      {"blend object two keys", error_of<BlendMode>, R"({"Normal": null, "Screen": null})",
       "invalid value: map, expected map with a single key"},
      {"blend empty object", error_of<BlendMode>, "{}",
       "invalid value: map, expected map with a single key"},
      {"blend number", error_of<BlendMode>, "11",
       "invalid type: integer `11`, expected string or map"},
      {"point short", error_of<Point>, "[3]",
       "invalid length 1, expected struct Point with 2 elements"},
      {"point long", error_of<Point>, "[3, 4, 5]",
       "invalid length 3, expected fewer elements in array"},
      {"point missing y", error_of<Point>, R"({"x": 3})", "missing field `y`"},
      {"point text", error_of<Point>, R"({"x": "3", "y": 4})",
       "invalid type: string \"3\", expected f64"},
      {"stop one element", error_of<ColorStops>, "[[0.5]]",
       "invalid length 1, expected a tuple of size 2"},
      {"stop as object", error_of<ColorStops>,
       R"([{"position": 0, "color": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}}])",
       "invalid type: map, expected a tuple of size 2"},
      {"stops not a list", error_of<ColorStops>, "{}", "invalid type: map, expected a sequence"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the label tells which one failed.
  for (const BasicErrorCase& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.what;
}

}  // namespace
}  // namespace records_basic_test
