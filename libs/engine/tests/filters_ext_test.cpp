// The extended filter commands: their records, the readers of their fields and list entries,
// Relight's checks and Displace's map.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/records/filter.hpp"
#include "filter/filters.hpp"
#include "filter/filters_ext.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace filters_ext_test {
namespace {

using namespace testing;
using corvanthel_algo::FilterParams;
using FP = FilterParams;
namespace lists = corvanthel_algo::params_ext;
namespace algo = corvanthel_algo;

// Pins the whole extended table: its size, its order and each row's menu texts. Rows are matched
// by position, so a command inserted in the middle of the table needs its line at the same place
// here, or each later row fails as well.
TEST(FilterExtRecordsTest, TableWhole) {
  struct Row {
    const char* id;
    const char* label;
    const char* group;
  };
  // Labels are compared character for character, including the single "…" character. Four rows
  // carry none: Facet, Fragment, HSB/HSL and NTSC Colors.
  const Row rows[] = {
      {"filter.pixelate.colorHalftone", "Color Halftone…", "Pixelate"},
      {"filter.pixelate.crystallize", "Crystallize…", "Pixelate"},
      {"filter.pixelate.facet", "Facet", "Pixelate"},
      {"filter.pixelate.fragment", "Fragment", "Pixelate"},
      {"filter.pixelate.mezzotint", "Mezzotint…", "Pixelate"},
      {"filter.pixelate.pointillize", "Pointillize…", "Pixelate"},
      {"filter.stylize.diffuse", "Diffuse…", "Stylize"},
      {"filter.stylize.extrude", "Extrude…", "Stylize"},
      {"filter.stylize.oilPaint", "Oil Paint…", "Stylize"},
      {"filter.stylize.tiles", "Tiles…", "Stylize"},
      {"filter.stylize.traceContour", "Trace Contour…", "Stylize"},
      {"filter.stylize.wind", "Wind…", "Stylize"},
      {"filter.distort.displace", "Displace…", "Distort"},
      {"filter.distort.shear", "Shear…", "Distort"},
      {"filter.distort.zigZag", "ZigZag…", "Distort"},
      {"filter.render.fibers", "Fibers…", "Render"},
      {"filter.render.lensFlare", "Lens Flare…", "Render"},
      {"filter.render.lightingEffects", "Lighting Effects…", "Render"},
      {"filter.render.relight", "Relight…", "Render"},
      {"filter.noise.reduceNoise", "Reduce Noise…", "Noise"},
      {"filter.blur.smartBlur", "Smart Blur…", "Blur"},
      {"filter.blur.lensBlur", "Lens Blur…", "Blur"},
      {"filter.blur.shapeBlur", "Shape Blur…", "Blur"},
      {"filter.blurGallery.tiltShift", "Tilt-Shift…", "Blur Gallery"},
      {"filter.blurGallery.irisBlur", "Iris Blur…", "Blur Gallery"},
      {"filter.blurGallery.fieldBlur", "Field Blur…", "Blur Gallery"},
      {"filter.blurGallery.spinBlur", "Spin Blur…", "Blur Gallery"},
      {"filter.blurGallery.pathBlur", "Path Blur…", "Blur Gallery"},
      {"filter.other.custom", "Custom…", "Other"},
      {"filter.other.hsbHsl", "HSB/HSL", "Other"},
      {"filter.video.deInterlace", "De-Interlace…", "Video"},
      {"filter.video.ntscColors", "NTSC Colors", "Video"},
  };
  const auto specs = filters_ext::specs();
  // Stops the test on a count mismatch, since the loop below indexes `rows` by the position in
  // `specs`.
  ASSERT_EQ(specs.size(), std::size(rows));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(specs[i].id, rows[i].id);
    EXPECT_EQ(specs[i].label, rows[i].label);
    // Guards the two fixed indexes that follow; a menu path here is exactly the top menu and its
    // group.
    ASSERT_EQ(specs[i].menu.size(), 2u);
    EXPECT_EQ(specs[i].menu[0], "Filter");
    EXPECT_EQ(specs[i].menu[1], rows[i].group);
    EXPECT_TRUE(specs[i].mutating);
    EXPECT_EQ(specs[i].shortcut, std::nullopt);
    // The `string_view` makes this a comparison of text; two `const char*` operands would compare
    // addresses.
    const bool relight = std::string_view(rows[i].id) == "filter.render.relight";
    // Compares function pointers. Together the two lines say that Relight has its own check and
    // that the other commands share the general one, so a new command with a third check fails
    // here.
    EXPECT_EQ(specs[i].enabled == &filters::has_filterable_layer, !relight);
    EXPECT_EQ(specs[i].enabled == &filters_ext::relight_enabled, relight);
    // Every id reads through the chain, from null parameters too.
    EXPECT_TRUE(filters::params_for(rows[i].id, json::Value{}));
    // A spec in the extended table is of no use to callers unless the general command lookup finds
    // it too.
    ASSERT_NE(commands::find(rows[i].id), nullptr);
  }
}

// The readers refuse nothing in these cases: bad input becomes a default, a clamped number or a
// fallback keyword. Keywords match by exact case, and a wrong type differs from an unknown word.
// For HSB/HSL, `rowOrder` 3 is no string and gives the default Hsb, while "HSL" is an unknown
// string and gives Rgb. Displace does the same: a missing `undefinedAreas` means Repeat, but
// "Repeat" with a capital means Wrap.
TEST(FilterExtReadersTest, FieldsClampsKeywordsAndEdgeCases) {
  using UA = algo::UndefinedAreas;
  // `params` is JSON text as a caller would send it, and `expected` is the complete value. A case
  // therefore also pins the fields it doesn't mention.
  struct Case {
    const char* id;
    const char* params;
    FilterParams expected;
  };
  // Seeds round half away from zero and then wrap to 32 bits: 3.5 gives 4, -2.5 gives -3 and so
  // 4294967293, and 4294967296 gives 0. Sizes round and clamp: a tile count of 4.5 gives 5, 0 and
  // -3 give 1, and 150 gives 99. A number sent as a string counts as absent, so a `cellSize` of
  // "20" leaves 10. Colour arrays need three components; a component that is no number becomes 0,
  // a missing alpha becomes 1, and 255 stays 255 because components aren't clamped.
  const Case cases[] = {
      {"filter.pixelate.colorHalftone", "null", {FP::ColorHalftone{8, {108, 162, 90, 45}}}},
      {"filter.pixelate.colorHalftone", R"({"maxRadius": 2, "channel1": 720})",
       {FP::ColorHalftone{4, {720, 162, 90, 45}}}},
      {"filter.pixelate.colorHalftone", R"({"maxRadius": 500})", {FP::ColorHalftone{127, {108, 162, 90, 45}}}},
      {"filter.pixelate.crystallize", R"({"cellSize": "20", "seed": 3.5})", {FP::Crystallize{10, 4}}},
      {"filter.pixelate.crystallize", R"({"seed": -2.5})", {FP::Crystallize{10, 4294967293u}}},
      {"filter.pixelate.crystallize", R"({"seed": 4294967296})", {FP::Crystallize{10, 0}}},
      {"filter.pixelate.mezzotint", R"({"type": "Coarsedots"})", {FP::Mezzotint{algo::MezzotintType::FineDots, 0}}},
      {"filter.pixelate.mezzotint", R"({"type": "longStrokes"})", {FP::Mezzotint{algo::MezzotintType::LongStrokes, 0}}},
      {"filter.pixelate.pointillize", R"({"background": "#ff8000"})",
       {FP::Pointillize{5, 0, {1, 128.0f / 255.0f, 0, 1}}}},
      {"filter.pixelate.pointillize", R"({"background": "#ff80"})", {FP::Pointillize{5, 0, {1, 1, 1, 1}}}},
      {"filter.pixelate.pointillize", R"({"background": "ff8000"})", {FP::Pointillize{5, 0, {1, 1, 1, 1}}}},
      {"filter.pixelate.pointillize", R"({"background": [1, 0.5]})", {FP::Pointillize{5, 0, {1, 1, 1, 1}}}},
      {"filter.pixelate.pointillize", R"({"background": [1, "x", 0]})", {FP::Pointillize{5, 0, {1, 0, 0, 1}}}},
      {"filter.pixelate.pointillize", R"({"background": [255, 0, 0, 0.5]})",
       {FP::Pointillize{5, 0, {255, 0, 0, 0.5f}}}},
      {"filter.stylize.tiles", R"({"count": 0, "maxOffset": 0.5})",
       {FP::Tiles{1, 1, algo::TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 0}}},
      {"filter.stylize.tiles", R"({"count": 150})",
       {FP::Tiles{99, 10, algo::TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 0}}},
      {"filter.stylize.tiles", R"({"count": 4.5, "fill": "inverse"})",
       {FP::Tiles{5, 10, algo::TileFill::Inverse, {0, 0, 0, 1}, {1, 1, 1, 1}, 0}}},
      {"filter.stylize.tiles", R"({"count": -3})",
       {FP::Tiles{1, 10, algo::TileFill::Background, {0, 0, 0, 1}, {1, 1, 1, 1}, 0}}},
      {"filter.stylize.extrude", R"({"depthMode": "levelBased", "solidFrontFaces": 1, "type": "pyramids"})",
       {FP::Extrude{algo::ExtrudeType::Pyramids, 30, 30, true, false, false, 0}}},
      {"filter.stylize.oilPaint", R"({"lighting": "false", "angle": 400})", {FP::OilPaint{4, 5, 1, 5, true, 400, 1}}},
      {"filter.stylize.wind", R"({"direction": 7})", {FP::Wind{algo::WindMethod::Wind, true, 0}}},
      {"filter.stylize.wind", R"({"direction": "fromLeft", "method": "blast"})",
       {FP::Wind{algo::WindMethod::Blast, false, 0}}},
      {"filter.stylize.traceContour", R"({"edge": "UPPER"})", {FP::TraceContour{128, false}}},
      {"filter.stylize.traceContour", R"({"edge": "upper", "level": 300})", {FP::TraceContour{255, true}}},
      {"filter.distort.displace", "{}", {FP::Displace{10, 10, true, UA::Repeat, nullptr}}},
      {"filter.distort.displace", R"({"undefinedAreas": "wrap", "horizontal": -1500})",
       {FP::Displace{-999, 10, true, UA::Wrap, nullptr}}},
      {"filter.distort.displace", R"({"undefinedAreas": "Repeat", "fit": "Tile"})",
       {FP::Displace{10, 10, true, UA::Wrap, nullptr}}},
      {"filter.distort.displace", R"({"fit": "tile"})", {FP::Displace{10, 10, false, UA::Repeat, nullptr}}},
      {"filter.distort.shear", R"({"points": [[0, 0], [1]]})", {FP::Shear{{{0, 0}}, UA::Wrap}}},
      {"filter.distort.shear", R"({"points": [], "amount": 50})", {FP::Shear{{{0, 0}, {0.5f, 0.5f}, {1, 0}}, UA::Wrap}}},
      {"filter.distort.shear", R"({"amount": 250})", {FP::Shear{{{0, 0}, {0.5f, 1}, {1, 0}}, UA::Wrap}}},
      {"filter.distort.zigZag", R"({"ridges": 30})", {FP::ZigZag{10, 20, algo::ZigZagStyle::PondRipples}}},
      {"filter.render.fibers", "{}", {FP::Fibers{16, 4, 0, {0, 0, 0, 1}, {1, 1, 1, 1}}}},
      {"filter.render.lensFlare", R"({"centerX": 1.2, "centerY": 2})",
       {FP::LensFlare{100, 1.2f, 1.5f, algo::LensType::Zoom}}},
      {"filter.render.relight", R"({"softness": 0.5})", {FP::Relight{45, 40, 40, 55, 0, 1}}},
      {"filter.noise.reduceNoise", R"({"strength": 11, "removeJpegArtifact": true})",
       {FP::ReduceNoise{10, 60, 45, 25, true}}},
      {"filter.blur.smartBlur", R"({"quality": "Low", "radius": 0})",
       {FP::SmartBlur{0.1f, 25, algo::BlurQuality::High, algo::SmartBlurMode::Normal}}},
      {"filter.blur.smartBlur", R"({"quality": "low", "mode": "edgeOnly"})",
       {FP::SmartBlur{3, 25, algo::BlurQuality::Low, algo::SmartBlurMode::EdgeOnly}}},
      {"filter.blur.lensBlur", R"({"shape": "octagon", "rotation": 720, "threshold": -5, "invert": "true"})",
       {FP::LensBlur{15, 8, 0, 720, algo::DepthSource::None, 0, false, 0, 0, 0,
                     algo::Distribution::Uniform, false, 0, nullptr}}},
      {"filter.blur.lensBlur", R"({"shape": "circle", "threshold": 300})",
       {FP::LensBlur{15, 6, 0, 0, algo::DepthSource::None, 0, false, 0, 255, 0,
                     algo::Distribution::Uniform, false, 0, nullptr}}},
      {"filter.blur.shapeBlur", R"({"shape": "heart", "radius": 1})", {FP::ShapeBlur{5, algo::BlurShape::Heart}}},
      {"filter.blurGallery.tiltShift", R"({"focus": 5, "transition": 0, "centerX": 3})",
       {FP::TiltShift{15, 3, 0.5f, 0, 2, 0.001f}}},
      {"filter.blurGallery.irisBlur", R"({"pins": [], "radiusX": 0, "feather": 1})",
       {FP::IrisBlur{{lists::IrisPin{0.5f, 0.5f, 0.001f, 0.25f, 0, 0, 0.99f, 15}}}}},
      {"filter.blurGallery.irisBlur", R"({"pins": [[0.2, 0.3], [1,2,3,4,5,6,7,8,9]], "radiusX": 0})",
       {FP::IrisBlur{{lists::IrisPin{0.2f, 0.3f, 0.35f, 0.25f, 0, 0, 0.5f, 15}}}}},
      {"filter.blurGallery.irisBlur", R"({"pins": [{"x": "0.2"}], "centerX": 0.7})",
       {FP::IrisBlur{{lists::IrisPin{0.7f, 0.5f, 0.35f, 0.25f, 0, 0, 0.5f, 15}}}}},
      {"filter.blurGallery.fieldBlur", R"({"pins": [{"blur": 600}, {"x": 0.1}]})",
       {FP::FieldBlur{{lists::FieldPin{0.5f, 0.5f, 600}, lists::FieldPin{0.1f, 0.5f, 15}}}}},
      {"filter.blurGallery.spinBlur", R"({"blurAngle": 400})",
       {FP::SpinBlur{{lists::SpinPin{0.5f, 0.5f, 0.3f, 0.3f, 0, 360}}}}},
      {"filter.blurGallery.pathBlur", R"({"paths": [{"speed": 800, "taper": 150}]})",
       {FP::PathBlur{{lists::BlurPath{{{0.2f, 0.5f}, {0.8f, 0.5f}}, 500, 150}}}}},
      {"filter.blurGallery.pathBlur", R"({"taper": 150})",
       {FP::PathBlur{{lists::BlurPath{{{0.2f, 0.5f}, {0.8f, 0.5f}}, 50, 100}}}}},
      {"filter.blurGallery.pathBlur",
       R"({"paths": [{"points": [[0, 0], [1, 1], [1, 0]], "speed": 120}, {"points": [[0, 0, 0]]}]})",
       {FP::PathBlur{{lists::BlurPath{{{0, 0}, {1, 1}, {1, 0}}, 120, 0}}}}},
      {"filter.other.custom", R"({"kernel": [5000]})", {FP::Custom{{999}, 1, 0}}},
      {"filter.other.custom", R"({"kernel": [-5000, "x", 2.5]})", {FP::Custom{{-999, 0, 2.5f}, 1, 0}}},
      {"filter.other.custom", R"({"kernel": []})", {FP::Custom{{}, 1, 0}}},
      {"filter.other.custom", R"({"kernel": 7, "scale": 0})", {FP::Custom{filters_ext::identity_kernel(), 1, 0}}},
      {"filter.other.hsbHsl", "{}", {FP::HsbHsl{algo::HsbModel::Rgb, algo::HsbModel::Hsb}}},
      {"filter.other.hsbHsl", R"({"rowOrder": 3, "inputMode": "hsl"})",
       {FP::HsbHsl{algo::HsbModel::Hsl, algo::HsbModel::Hsb}}},
      {"filter.other.hsbHsl", R"({"rowOrder": "HSL"})", {FP::HsbHsl{algo::HsbModel::Rgb, algo::HsbModel::Rgb}}},
      {"filter.video.deInterlace", "{}", {FP::DeInterlace{false, true}}},
      {"filter.video.deInterlace", R"({"eliminate": "evenFields", "createBy": "duplication"})",
       {FP::DeInterlace{true, false}}},
  };
  // List entries follow rules of their own. A malformed entry is dropped: the nine-number iris pin
  // vanishes, and the two-number pin beside it keeps its radius of 0.35 although the top-level
  // `radiusX` is 0. An empty list gives one entry built from the top-level keys. Limits can differ
  // between the two forms: a path's `taper` of 150 stays 150 inside `paths` but becomes 100 at the
  // top level.
  for (const Case& c : cases) {
    // Many cases share an id, so the trace needs the parameters as well to tell which one failed.
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    const auto value = filters::params_for(c.id, parse(c.params));
    // Ends the test at the first id without a reader, because the comparison below dereferences
    // the result.
    ASSERT_TRUE(value);
    // The check compares the values themselves; the JSON is there so that a failure can be read.
    EXPECT_EQ(*value, c.expected) << json::write_compact(records::to_json(*value)) << " != "
                                  << json::write_compact(records::to_json(c.expected));
  }
  // Thirty weights keep the first 25.
  json::Array thirty(30, json::Value(1));
  // Calls the kernel reader directly with more weights than it accepts. Surplus weights are cut
  // off rather than making the whole list invalid.
  EXPECT_EQ(filters_ext::kernel(thirty).size(), 25u);
}

// Lights can be objects with named keys or arrays of positional fields. Both forms fill missing
// fields from the same defaults, and an entry that fits neither is skipped without an error.
TEST(FilterExtReadersTest, LightsInObjectAndArrayForm) {
  // The `auto` return type copies the list, so the result outlives the local `value` it is taken
  // from.
  const auto lights = [](const char* params) {
    const auto value = filters::params_for("filter.render.lightingEffects", parse(params));
    return std::get<FP::LightingEffects>(value->value).lights;
  };
  // The light that empty input produces. The other expected lights are copies of it with one or
  // two fields changed, so a changed default is edited here alone.
  const lists::Light spot{lists::LightKind::Spot, 0.25f, 0.2f, 0.6f, 0.5f, 0.55f, 135, 45, {1, 1, 1}, 75, 45, 50, 0.8f};
  lists::Light point = spot;
  point.kind = lists::LightKind::Point;
  point.x = 0.7f;
  // Three entries go in and one comes out: 5 is neither an object nor an array, and the last
  // light's colour has four components where a light takes three.
  EXPECT_EQ(lights(R"({"lights": [{"kind": "point", "x": 0.7}, 5, {"color": [1, 0, 0, 1]}]})"),
            std::vector{point});
  // An empty array is still a valid positional light with each field missing, so it yields the
  // full default instead of being dropped like the 5 above.
  EXPECT_EQ(lights(R"({"lights": [[]]})"), std::vector{spot});
  // In positional form the kind may be an object whose key names it; the null under the key
  // doesn't stop it from being read.
  EXPECT_EQ(lights(R"({"lights": [[{"infinite": null}]]})")[0].kind, lists::LightKind::Infinite);
  // No list: the light of the top-level keys, clamped.
  lists::Light top = spot;
  // `lightZ` 20 is cut to 10 and `cone` 0 is raised to 1, while the remaining fields stay at the
  // default light's values.
  top.z = 10;
  top.cone = 1;
  EXPECT_EQ(lights(R"({"lights": [], "lightZ": 20, "cone": 0})"), std::vector{top});
  // A list whose entries are all dropped behaves like an empty one and falls back to the top-level
  // light, so the effect doesn't end up without lights.
  EXPECT_EQ(lights(R"({"lights": [5]})"), std::vector{spot});
  // A number isn't taken as a boolean: 0 doesn't mean false here, and the default of true stands.
  const auto value = filters::params_for("filter.render.lightingEffects", parse(R"({"whiteIsHigh": 0})"));
  EXPECT_TRUE(std::get<FP::LightingEffects>(value->value).white_is_high);
}

// Relight refuses bad numbers where the readers clamp them. A `softness` of 0.5 becomes 1 through
// `params_for`, but running the command with it is an error.
TEST(FilterExtRelightTest, ChecksInOrderWithTheirBounds) {
  struct Case {
    const char* params;
    const char* message;  // empty: accepted
  };
  // The checks run in a set order, not in the order of the keys: with `elevation` -1 and `angle`
  // 500 both out of range, the message is about `angle`. Bounds are inclusive, so 180 passes and
  // 180.5 fails. The value 1e300 fits a double but overflows a float, and it is reported as not
  // finite rather than as out of range.
  const Case cases[] = {
      {R"({"angle": 180})", ""},
      {R"({"angle": 180.5})", R"("angle" must be in -180..180)"},
      {R"({"elevation": -1, "angle": 500})", R"("angle" must be in -180..180)"},
      {R"({"elevation": 91})", R"("elevation" must be in 0..90)"},
      {R"({"intensity": "x"})", R"("intensity" must be a number)"},
      {R"({"ambient": 1e300})", R"("ambient" must be finite)"},
      {R"({"warmth": "10"})", R"("warmth" must be a number)"},
      {R"({"softness": 0.5})", R"("softness" must be in 1..100)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // A fresh session for each case keeps an accepted run from changing the document that the next
    // case starts with.
    Session s;
    s.add_document(small_document(), std::nullopt);
    auto r = s.execute("filter.render.relight", parse(c.params));
    // The empty string marks the accepted case, so this tests the first character for the
    // terminator.
    if (*c.message == 0) {
      EXPECT_TRUE(r) << error_text(r);
    } else {
      EXPECT_EQ(error_text(r), to_string(EngineError::invalid_params("filter.render.relight", c.message)));
    }
  }
  Session s;
  s.add_document(small_document(), std::nullopt);
  // Calls the runner directly with null parameters. Reading null through `params_for` gives
  // defaults, but running Relight demands an object.
  EXPECT_EQ(error_text(filters_ext::run_relight(s, json::Value{}, RunCtx{})),
            to_string(EngineError::invalid_params("filter.render.relight", "params must be a JSON object")));
  // A locked layer refuses Relight, and only Relight.
  Document locked = small_document();
  // Sets just the pixel lock, which is enough for Relight to refuse the layer.
  locked.layers.mut(1).locks.pixels = true;
  Session l;
  l.add_document(std::move(locked), std::nullopt);
  EXPECT_EQ(filters_ext::relight_enabled(l), "the layer \"Layer 1\" is locked");
  // An enabled check returns the reason for a refusal, or nothing when the command may run.
  // EXPECT_FALSE therefore means that the general check lets the locked layer through.
  EXPECT_FALSE(filters::has_filterable_layer(l));
}

// The refusals come first and share one session, so a single look at the history afterwards covers
// them all. The successful runs and the direct calls to `map_from_document` follow.
TEST(FilterExtDisplaceTest, TheMapFromADocumentOrALayerAndItsRefusals) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  const auto err = [&](const char* params) {
    return error_text(s.execute("filter.distort.displace", parse(params)));
  };
  const std::string needs = to_string(EngineError::failed(
      "Displace needs a displacement map: pass `mapPath` or `mapDocument`"));
  EXPECT_EQ(err("{}"), needs);
  // An empty path counts as no path, so the message asks for a map instead of reporting a file
  // that can't be read.
  EXPECT_EQ(err(R"({"mapPath": "", "horizontal": 3})"), needs);
  // The session holds one document, at index 0, so 1.0 and 5 both miss, and a name that matches no
  // document gives the same message.
  EXPECT_EQ(err(R"({"mapDocument": 1.0})"), to_string(EngineError::failed("displacement map document not found")));
  EXPECT_EQ(err(R"({"mapDocument": 5})"), to_string(EngineError::failed("displacement map document not found")));
  EXPECT_EQ(err(R"({"mapDocument": "nope"})"), to_string(EngineError::failed("displacement map document not found")));
  // The end of this message is the operating system's own error text, so the expectation depends
  // on its wording and language.
  EXPECT_EQ(err(R"({"mapPath": "/nonexistent/map.png"})"),
            to_string(EngineError::failed("cannot read displacement map `/nonexistent/map.png`: No such file or directory")));
  // The device exists and could be opened, so it is the file type that has to cause this refusal.
  EXPECT_EQ(err(R"({"mapPath": "/dev/null"})"),
            to_string(EngineError::failed("cannot read displacement map `/dev/null`: not a regular file")));
  // A refused Displace must not leave an undo step behind.
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  // From the open document by index and by name, and from one of its layers.
  run(s, "filter.distort.displace", R"({"mapDocument": 0})");
  // The map comes from the very document being displaced, so it has to be read before the layer's
  // pixels are replaced.
  run(s, "filter.distort.displace", R"({"mapDocument": "Doc", "mapLayer": 0})");
  EXPECT_EQ(s.active_doc()->history.past().size(), 2u);
  // An empty layer is rendered over the canvas.
  const Document& displaced = *s.active_doc()->doc;
  // Checked only if the two runs left the layer without pixels. Its empty bounds would make an
  // empty map, so the expected rectangle is the 32 × 32 canvas.
  if (displaced.layers[1].content.as_raster()->content_bounds().is_empty()) {
    EXPECT_EQ(filters_ext::map_from_document(displaced, displaced.layers[1].id)->rect, (Rect{0, 0, 32, 32}));
  }
  const Document doc = small_document();
  // Without a layer id the map is made from the whole document and covers the canvas, whatever the
  // bounds of its layers.
  const auto whole = filters_ext::map_from_document(doc, std::nullopt);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->rect, (Rect{0, 0, 32, 32}));
  // A layer that has pixels gives a map of just its content bounds. Code that samples it has to
  // take the rectangle's origin into account and can't assume (0, 0).
  const auto layer = filters_ext::map_from_document(doc, doc.layers[1].id);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->rect, doc.layers[1].content.as_raster()->content_bounds());
  EXPECT_EQ(layer->channels, 4u);
  // Four samples for each pixel with no padding between rows.
  EXPECT_EQ(layer->samples.size(), std::size_t(layer->rect.width() * layer->rect.height() * 4));
}

// A PNG file that holds only its signature, a header of `w` × `h` RGBA 8-bit pixels and its end:
// enough for a reader to learn the size, nothing to decode.
std::string png_header_only(std::uint32_t w, std::uint32_t h) {
  // The CRC-32 that PNG prescribes, computed bit by bit. `0u - (c & 1u)` is all ones when the low
  // bit is set and zero otherwise, so the polynomial is applied without a branch. Reading the
  // bytes as `unsigned char` matters: a signed byte of 0x80 or more would spread its sign bit over
  // the upper bits of `c`.
  const auto crc = [](const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  // PNG stores its integers with the most significant byte first, whatever the host's order.
  const auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  // The length counts the data alone, while the checksum covers type and data. A reader that
  // verifies checksums would reject the file for the wrong reason if either were computed
  // differently.
  const auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(std::uint32_t(data.size())) + type + data + be32(crc(type + data));
  };
  // After the two sizes come bit depth 8, colour type 6 for RGBA, and zeros for compression,
  // filter and interlace: 4 + 4 + 5 = 13 bytes. The braces make a string of these five byte
  // values.
  const std::string ihdr = be32(w) + be32(h) + std::string{8, 6, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", "");
}

TEST(FilterExtDisplaceTest, AMapFileWrittenByImageMagickAndAHostileHeader) {
  if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir("displace_map");
  // Red 255 pushes every sample one full horizontal scale to the right, green 0 one full
  // vertical scale up; the scales are chosen so that the shift is (3, -2) pixels.
  const std::string map = dir.str() + "/map.png";
  // Every pixel of the map is the same, so the result doesn't depend on how the 8 × 8 map is
  // fitted to the larger canvas. Colour type 2 makes ImageMagick write plain RGB instead of
  // choosing a more compact form such as a palette.
  magick("-size 8x8 'xc:rgb(255,0,0)' -define png:color-type=2 " + map);
  Session s;
  s.add_document(small_document(), std::nullopt);
  // A copy, because `src` below refers to its pixels and must still show the layer as it was after
  // the command has run.
  const Document before = *s.active_doc()->doc;
  // One unit of scale moves a pixel by 1.28 at full strength: 2.34375 × 1.28 = 3 and 1.5625 × 1.28
  // = 2. Whole-pixel shifts let the test compare single pixels without interpolation.
  run(s, "filter.distort.displace",
      R"({"mapPath": ")" + map + R"(", "horizontal": 2.34375, "vertical": 1.5625})");
  const Document& after = *s.active_doc()->doc;
  const auto& src = *before.layers[1].content.pixels();
  const auto& out = *after.layers[1].content.pixels();
  std::array<float, 4> want{}, got{};
  // Output (x, y) takes its value from (x + 3, y - 2), so (0, 2) reads (3, 0) and (28, 31) reads
  // (31, 29). The bounds leave out the pixels whose source lies off the canvas, where the setting
  // for undefined areas decides instead.
  for (std::int32_t y = 2; y < 32; ++y)
    for (std::int32_t x = 0; x + 3 < 32; ++x) {
      src.read_pixel(x + 3, y - 2, want);
      out.read_pixel(x, y, got);
      // The tolerance of 1/512 is just under half a step of an 8-bit channel, so a result that is
      // off by one whole step fails.
      for (std::size_t c = 0; c < 4; ++c)
        ASSERT_NEAR(got[c], want[c], 1.0f / 512.0f) << x << "," << y << " channel " << c;
    }
  // A header that asks for 60000 × 60000 pixels is refused by its size before any pixel is read.
  const std::string huge = dir.str() + "/huge.png";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command opens it.
  std::ofstream(huge, std::ios::binary) << png_header_only(60000, 60000);
  // 60000 × 60000 is 3600000000 pixels, above the limit of 1073741824, which is 2 to the power of
  // 30. The file has no pixel data at all, so the size in the header is what must trigger this
  // message.
  const std::string refused = run_error(s, "filter.distort.displace", R"({"mapPath": ")" + huge + R"("})");
  EXPECT_EQ(refused, to_string(EngineError::failed(
                         "cannot open displacement map `" + huge +
                         "`: codec: limit exceeded: 3600000000 pixels exceed max 1073741824")));
  // The one step is the successful displacement above; the refused file added none.
  EXPECT_EQ(s.active_doc()->history.past().size(), 1u);
}

}  // namespace
}  // namespace filters_ext_test
}  // namespace corvanthel_engine
