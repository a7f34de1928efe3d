// The pieces of layer effects as record JSON: FxCommon, FxPaint, Gradient, Contour, the bevel
// sub-effects and the plain enumerations of effects.
#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace records_effect_parts_test {
namespace {

using namespace records_test;
namespace fx = corvanthel_doc::effects;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::GradientStyle;
using corvanthel_doc::adjust::CurvePoint;

// These two colours are shared by the gradient sample and the paint checks below. The JSON texts
// there spell out the same components, so a change here has to be repeated in them.
const Color kRed{ColorMode::Rgb, {1, 0, 0, 0}, 1};
const Color kBlack{ColorMode::Rgb, {0, 0, 0, 0}, 1};

// The values follow the positional order of the record: stops, opacity stops, style, angle, scale,
// reverse, align, offset. The two flags differ and the offset has two distinct numbers, so
// swapping neighbours would be noticed. The object and array texts in the paint test describe this
// same gradient and must be changed with it.
fx::Gradient sample_gradient() {
  return fx::Gradient{{{0.0f, kBlack}, {1.0f, kRed}}, {{0.0f, 1.0f}, {1.0f, 0.5f}},
                      GradientStyle::Reflected,       90.0f,
                      1.0f,                           false,
                      true,                           {0.25f, -0.5f}};
}

// The object, the array and the object with a nested blend name and an unknown key must all give
// the same record. The array order is enabled, blend, opacity, while the written keys are sorted
// and start with blend.
TEST(RecordsEffectParts, FxCommonForms) {
  const fx::FxCommon expected{true, BlendMode::Screen, 0.5f};
  EXPECT_EQ(*records::read<fx::FxCommon>(J(R"({"enabled": true, "blend": "Screen", "opacity": 0.5})")), expected);
  EXPECT_EQ(*records::read<fx::FxCommon>(J(R"([true, "Screen", 0.5])")), expected);
  EXPECT_EQ(*records::read<fx::FxCommon>(J(R"({"enabled": true, "blend": {"Screen": null}, "opacity": 0.5, "x": 1})")),
            expected);
  EXPECT_EQ(records::to_json(fx::FxCommon{true, BlendMode::Multiply, 0.75f}),
            J(R"({"blend": "Multiply", "enabled": true, "opacity": 0.75})"));
  // Out-of-range numbers are kept as they are.
  for (float opacity : {1.5f, -1.0f}) {
    // Both 1.5 and -1 must come back unchanged, so code that uses an opacity cannot count on
    // reading to have limited it.
    const fx::FxCommon c{false, BlendMode::Normal, opacity};
    EXPECT_EQ(round_trip(c), c);
  }
}

TEST(RecordsEffectParts, ContourForms) {
  // A contour without data may be given as a bare name or as an object holding null, but it is
  // written as the bare name.
  const fx::Contour linear{fx::Contour::Linear{}};
  EXPECT_EQ(*records::read<fx::Contour>(J(R"("Linear")")), linear);
  EXPECT_EQ(*records::read<fx::Contour>(J(R"({"Linear": null})")), linear);
  EXPECT_EQ(records::to_json(linear), J(R"("Linear")"));

  const fx::Contour cone{fx::Contour::Custom{"Cone", {{0, 0}, {0.5f, 1}, {1, 1}}}};
  // Points may be given as pairs, yet they are written as objects with input and output. The text
  // written therefore differs from the text read here, though both describe the same contour.
  auto read = records::read<fx::Contour>(J(R"({"Custom": {"name": "Cone", "points": [[0, 0], [0.5, 1], [1, 1]]}})"));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, cone);
  EXPECT_EQ(records::to_json(cone), J(R"({"Custom": {"name": "Cone", "points": [{"input": 0.0, "output": 0.0},
      {"input": 0.5, "output": 1.0}, {"input": 1.0, "output": 1.0}]}})"));
  EXPECT_EQ(round_trip(cone), cone);
  // An unknown key on a curve point is dropped: "smooth" leaves no trace in the result.
  EXPECT_EQ(*records::read<CurvePoint>(J(R"({"input": 0.5, "output": 1, "smooth": true})")), (CurvePoint{0.5f, 1}));
}

TEST(RecordsEffectParts, PaintGradientAndSubEffectsRoundTrip) {
  // One paint for each alternative: colour, gradient and pattern. The order matters further down,
  // where the pattern is fetched as paints[2].
  const fx::FxPaint paints[] = {
      {kRed},
      {sample_gradient()},
      {fx::FxPaint::Pattern{"Bubbles", "a1-b2", 0.5f}},
  };
  for (const fx::FxPaint& p : paints) EXPECT_EQ(round_trip(p), p);
  // The single outer key selects the kind of paint, and what it holds is read as an ordinary
  // colour. Both the object and the array form of a colour therefore work inside it.
  EXPECT_EQ(*records::read<fx::FxPaint>(J(R"({"Color": {"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": 1}})")),
            fx::FxPaint{kRed});
  EXPECT_EQ(*records::read<fx::FxPaint>(J(R"({"Color": ["Rgb", [1, 0, 0, 0], 1]})")), fx::FxPaint{kRed});
  EXPECT_EQ(records::to_json(paints[2]), J(R"({"Pattern": {"id": "a1-b2", "name": "Bubbles", "scale": 0.5}})"));

  // A gradient from its object and from its array form.
  const char* object = R"({"stops": [[0, ["Rgb", [0, 0, 0, 0], 1]], [1, ["Rgb", [1, 0, 0, 0], 1]]],
      "opacity_stops": [[0, 1], [1, 0.5]], "style": "Reflected", "angle": 90, "scale": 1,
      "reverse": false, "align": true, "offset": [0.25, -0.5], "midpoints": [0.5], "dither": true})";
  // The array has exactly eight elements. The object text above can carry extra keys such as
  // midpoints and dither, which are ignored, but an array has no room for them because surplus
  // elements are refused. The style may be an object with null in this form too.
  const char* array = R"([[[0, ["Rgb", [0, 0, 0, 0], 1]], [1, ["Rgb", [1, 0, 0, 0], 1]]],
      [[0, 1], [1, 0.5]], {"Reflected": null}, 90, 1, false, true, [0.25, -0.5]])";
  EXPECT_EQ(*records::read<fx::Gradient>(J(object)), sample_gradient());
  EXPECT_EQ(*records::read<fx::Gradient>(J(array)), sample_gradient());
  // The first piece is made a std::string so that + joins text; two plain character pointers
  // cannot be added.
  EXPECT_EQ(*records::read<fx::FxPaint>(J(std::string(R"({"Gradient": )") + array + "}")),
            fx::FxPaint{sample_gradient()});
  const json::Value written = records::to_json(sample_gradient());
  // Opacity stops are written as bare pairs, unlike curve points, which become objects.
  EXPECT_EQ(written.find("opacity_stops")->as_array()[1], J("[1.0, 0.5]"));
  // Eight keys, one for each field of the gradient, is also the number of elements the array form
  // needs.
  EXPECT_EQ(written.as_object().size(), 8u);
  // Empty stop lists are accepted, so code that draws a gradient has to cope with having no stops
  // at all.
  auto empty = records::read<fx::Gradient>(J(R"({"stops": [], "opacity_stops": [], "style": "Linear",
      "angle": 0, "scale": 1, "reverse": true, "align": false, "offset": [0, 0]})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->stops.empty() && empty->opacity_stops.empty());

  // The array form is positional as contour, range, anti_alias, while the written keys sort with
  // anti_alias first. Someone building an array from written output would get the order wrong.
  const fx::BevelContour bc{fx::Contour{fx::Contour::Linear{}}, 0.5f, false};
  EXPECT_EQ(records::to_json(bc), J(R"({"anti_alias": false, "contour": "Linear", "range": 0.5})"));
  EXPECT_EQ(*records::read<fx::BevelContour>(J(R"(["Linear", 0.5, false])")), bc);
  // The two flags are given opposite values so that an exchange of their positions would be seen.
  // The last element is itself a pair.
  const fx::BevelTexture tex{"Clouds", "id-7", 1.0f, -0.75f, true, false, {3, -4}};
  EXPECT_EQ(round_trip(tex), tex);
  EXPECT_EQ(*records::read<fx::BevelTexture>(J(R"(["Clouds", "id-7", 1, -0.75, true, false, [3, -4]])")), tex);
}

// Besides the names, the numeric values are fixed: Precise is 1, Center is 0 and Edge is 1.
// Reordering these enumerators fails here even if each name still reads correctly.
TEST(RecordsEffectParts, EnumerationsByNameAndOrder) {
  EXPECT_EQ(*records::read<fx::GlowTechnique>(J(R"("Softer")")), fx::GlowTechnique::Softer);
  EXPECT_EQ(static_cast<int>(*records::read<fx::GlowTechnique>(J(R"("Precise")"))), 1);
  EXPECT_EQ(static_cast<int>(*records::read<fx::GlowSource>(J(R"({"Center": null})"))), 0);
  EXPECT_EQ(static_cast<int>(*records::read<fx::GlowSource>(J(R"("Edge")"))), 1);
  EXPECT_EQ(*records::read<fx::BevelTechnique>(J(R"("ChiselHard")")), fx::BevelTechnique::ChiselHard);
  // Both enumerations have five names, numbered from 0, so one loop serves them. The limit is a
  // plain number: a sixth enumerator is not checked until it is raised.
  for (int i = 0; i < 5; ++i) {
    const auto s = static_cast<fx::BevelStyle>(i);
    EXPECT_EQ(*records::read<fx::BevelStyle>(records::to_json(s)), s);
    const auto g = static_cast<GradientStyle>(i);
    EXPECT_EQ(*records::read<GradientStyle>(records::to_json(g)), g);
  }
  // Stroke positions have three names, hence the separate loop with its own limit.
  for (int i = 0; i < 3; ++i) {
    const auto p = static_cast<fx::StrokePosition>(i);
    EXPECT_EQ(*records::read<fx::StrokePosition>(records::to_json(p)), p);
  }
}

// The same row layout as in the other record tests. The function pointer lets common settings,
// gradients, contours, paints and enumerations share one table.
struct EffectPartsErrorCase {
  const char* what;
  std::string (*read)(std::string_view);
  const char* text;
  const char* message;
};

TEST(RecordsEffectParts, ErrorTexts) {
  // Two possible names are joined with "or", three or more are listed after "one of". Custom and
  // Pattern hold named fields and must be given as objects, so an array is refused there although
  // plain records accept one. Linear takes nothing but null, so even an empty object is an error.
  // With two keys the count is reported, not the null under Color. Names are case sensitive, as
  // "linear" and "softer" show.
  const EffectPartsErrorCase cases[] = {
      {"common without opacity", error_of<fx::FxCommon>, R"({"enabled": true, "blend": "Screen"})",
       "missing field `opacity`"},
      {"common enabled number", error_of<fx::FxCommon>,
       R"({"enabled": 1, "blend": "Screen", "opacity": 0.5})",
       "invalid type: integer `1`, expected a boolean"},
      {"common short array", error_of<fx::FxCommon>, R"([true, "Screen"])",
       "invalid length 2, expected struct FxCommon with 3 elements"},
      {"common long array", error_of<fx::FxCommon>, R"([true, "Screen", 1, 2])",
       "invalid length 4, expected fewer elements in array"},
      {"common not a record", error_of<fx::FxCommon>, "true",
       "invalid type: boolean `true`, expected struct FxCommon"},
      {"gradient missing offset", error_of<fx::Gradient>,
       R"({"stops": [], "opacity_stops": [], "style": "Linear", "angle": 0, "scale": 1, "reverse": true, "align": false})",
       "missing field `offset`"},
      {"gradient short array", error_of<fx::Gradient>, R"([[], [], "Linear"])",
       "invalid length 3, expected struct Gradient with 8 elements"},
      {"gradient style name", error_of<fx::Gradient>,
       R"([[], [], "linear", 0, 1, true, false, [0, 0]])",
       "unknown variant `linear`, expected one of `Linear`, `Radial`, `Angle`, `Reflected`, "
       "`Diamond`"},
      {"opacity stop of three", error_of<fx::Gradient>,
       R"([[], [[0, 1, 2]], "Linear", 0, 1, true, false, [0, 0]])",
       "invalid length 3, expected fewer elements in array"},
      {"linear with data", error_of<fx::Contour>, R"({"Linear": {}})",
       "invalid type: map, expected unit variant"},
      {"custom without name", error_of<fx::Contour>, R"({"Custom": {"points": []}})",
       "missing field `name`"},
      {"custom as array", error_of<fx::Contour>, R"({"Custom": ["Cone", []]})",
       "invalid type: sequence, expected struct variant"},
      {"custom bare", error_of<fx::Contour>, R"("Custom")",
       "invalid type: unit variant, expected struct variant"},
      {"contour unknown", error_of<fx::Contour>, R"("Cone")",
       "unknown variant `Cone`, expected `Linear` or `Custom`"},
      {"curve point short", error_of<CurvePoint>, "[0.5]",
       "invalid length 1, expected struct CurvePoint with 2 elements"},
      {"curve point long", error_of<CurvePoint>, "[0.5, 1, 0]",
       "invalid length 3, expected fewer elements in array"},
      {"curve point text", error_of<CurvePoint>, R"("a")",
       "invalid type: string \"a\", expected struct CurvePoint"},
      {"paint bare colour", error_of<fx::FxPaint>, R"("Color")",
       "invalid type: unit variant, expected newtype variant"},
      {"paint pattern no scale", error_of<fx::FxPaint>, R"({"Pattern": {"name": "a", "id": "b"}})",
       "missing field `scale`"},
      {"paint pattern array", error_of<fx::FxPaint>, R"({"Pattern": ["a", "b", 1]})",
       "invalid type: sequence, expected struct variant"},
      {"paint two keys", error_of<fx::FxPaint>, R"({"Color": null, "Gradient": null})",
       "invalid value: map, expected map with a single key"},
      {"paint unknown", error_of<fx::FxPaint>, R"({"Solid": {}})",
       "unknown variant `Solid`, expected one of `Color`, `Gradient`, `Pattern`"},
      {"paint number", error_of<fx::FxPaint>, "3",
       "invalid type: integer `3`, expected string or map"},
      {"bevel contour short", error_of<fx::BevelContour>, R"(["Linear", 0.5])",
       "invalid length 2, expected struct BevelContour with 3 elements"},
      {"texture short", error_of<fx::BevelTexture>, R"(["a", "b", 1, 1, true, true])",
       "invalid length 6, expected struct BevelTexture with 7 elements"},
      {"texture missing phase", error_of<fx::BevelTexture>,
       R"({"name": "a", "id": "b", "scale": 1, "depth": 1, "invert": false, "link": true})",
       "missing field `phase`"},
      {"technique case", error_of<fx::GlowTechnique>, R"("softer")",
       "unknown variant `softer`, expected `Softer` or `Precise`"},
      {"source case", error_of<fx::GlowSource>, R"("center")",
       "unknown variant `center`, expected `Center` or `Edge`"},
      {"bevel technique case", error_of<fx::BevelTechnique>, R"("chiselHard")",
       "unknown variant `chiselHard`, expected one of `Smooth`, `ChiselHard`, `ChiselSoft`"},
      {"bevel style", error_of<fx::BevelStyle>, R"("Pillow")",
       "unknown variant `Pillow`, expected one of `OuterBevel`, `InnerBevel`, `Emboss`, "
       "`PillowEmboss`, `StrokeEmboss`"},
      {"stroke position", error_of<fx::StrokePosition>, R"({"Middle": null})",
       "unknown variant `Middle`, expected one of `Outside`, `Inside`, `Center`"},
  };
  // A mismatch prints its label and the loop goes on, so one run shows each message that changed.
  for (const EffectPartsErrorCase& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.what;
}

}  // namespace
}  // namespace records_effect_parts_test
