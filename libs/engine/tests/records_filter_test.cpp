// Filter parameters as filter commands report them, and the small enumerations read on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "records_test_util.hpp"

namespace records_filter_test {
namespace {

using namespace records_test;
using corvanthel_algo::FilterParams;
namespace ext = corvanthel_algo::params_ext;
namespace artistic = corvanthel_algo::artistic;
namespace render2 = corvanthel_algo::render2;

using Variant = decltype(FilterParams::value);

// The reader is a plain function pointer, so one table can hold cases for different enumerations,
// each entry naming its own instantiation of error_of.
struct FilterErrorCase {
  const char* what;
  std::string (*read)(std::string_view);
  const char* text;
  const char* message;
};

// The index pack expands to one element per alternative of the variant, in declaration order, each
// built from empty braces. An alternative added to the variant is therefore picked up without
// touching this function, and the size check against kForms then asks for a new row there.
template <std::size_t... I>
std::vector<FilterParams> every_variant(std::index_sequence<I...>) {
  return {FilterParams{std::variant_alternative_t<I, Variant>{}}...};
}

// The keys come back in the order in which the object iterates over them, not sorted here, so
// comparing the result with a list also checks the order.
std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> keys;
  for (const auto& member : v.as_object()) keys.push_back(member.first);
  return keys;
}

using corvanthel_algo::Halo;
// This value stands for a filter that needs the entire image, and it is kept apart from any margin
// counted with M.
constexpr Halo kWhole = Halo::whole_image();
constexpr Halo M(std::uint32_t n) { return Halo::of(n); }

// One row of expectations for a variant. Rows are matched to variants by position alone, so the
// order of kForms has to follow the declaration order of the alternatives, and a row inserted in
// the wrong place makes the rows after it fail too.
struct VariantForm {
  const char* tag;
  const char* label;
  std::vector<std::string> keys;  // every key written, "filter" included, in byte order
  Halo halo;                      // the margin of the variant with every field zero
};

// Every variant in declaration order with its tag, its label and the keys it writes.
const VariantForm kForms[] = {
    {"gaussianBlur", "Gaussian Blur", {"filter", "radius"}, M(1)},
    {"boxBlur", "Box Blur", {"filter", "radius"}, M(1)},
    {"motionBlur", "Motion Blur", {"angle", "distance", "filter"}, M(2)},
    {"radialBlur", "Radial Blur", {"amount", "centerX", "centerY", "filter", "method"}, kWhole},
    {"surfaceBlur", "Surface Blur", {"filter", "radius", "threshold"}, M(1)},
    {"unsharpMask", "Unsharp Mask", {"amount", "filter", "radius", "threshold"}, M(1)},
    {"smartSharpen", "Smart Sharpen", {"amount", "filter", "radius", "reduceNoise"}, M(1)},
    {"highPass", "High Pass", {"filter", "radius"}, M(1)},
    {"addNoise", "Add Noise", {"amount", "distribution", "filter", "monochromatic", "seed"}, M(0)},
    {"median", "Median", {"filter", "radius"}, M(1)},
    {"dustAndScratches", "Dust & Scratches", {"filter", "radius", "threshold"}, M(1)},
    {"minimum", "Minimum", {"filter", "preserve", "radius"}, M(1)},
    {"maximum", "Maximum", {"filter", "preserve", "radius"}, M(1)},
    {"offset", "Offset", {"filter", "horizontal", "undefined", "vertical"}, kWhole},
    {"mosaic", "Mosaic", {"cellSize", "filter"}, M(2)},
    {"emboss", "Emboss", {"amount", "angle", "filter", "height"}, M(2)},
    {"findEdges", "Find Edges", {"filter"}, M(1)},
    {"solarize", "Solarize", {"filter"}, M(0)},
    {"invert", "Invert", {"filter"}, M(0)},
    {"desaturate", "Desaturate", {"filter"}, M(0)},
    {"twirl", "Twirl", {"angle", "filter"}, kWhole},
    {"pinch", "Pinch", {"amount", "filter"}, kWhole},
    {"spherize", "Spherize", {"amount", "filter", "mode"}, kWhole},
    {"wave",
     "Wave",
     {"amplitudeMax", "amplitudeMin", "filter", "generators", "seed", "undefined", "waveType",
      "wavelengthMax", "wavelengthMin"},
     kWhole},
    {"ripple", "Ripple", {"amount", "filter", "size"}, kWhole},
    {"polarCoordinates", "Polar Coordinates", {"filter", "mode"}, kWhole},
    {"colorHalftone", "Color Halftone", {"angles", "filter", "maxRadius"}, M(1)},
    {"crystallize", "Crystallize", {"cellSize", "filter", "seed"}, M(4)},
    {"facet", "Facet", {"filter"}, M(4)},
    {"fragment", "Fragment", {"filter"}, M(5)},
    {"mezzotint", "Mezzotint", {"filter", "kind", "seed"}, M(0)},
    {"pointillize", "Pointillize", {"background", "cellSize", "filter", "seed"}, M(3)},
    {"diffuse", "Diffuse", {"filter", "mode", "seed"}, M(2)},
    {"extrude",
     "Extrude",
     {"depth", "filter", "kind", "levelBased", "maskIncomplete", "seed", "size", "solidFront"},
     M(8)},
    {"oilPaint",
     "Oil Paint",
     {"angle", "bristleDetail", "cleanliness", "filter", "lighting", "scale", "shine",
      "stylization"},
     M(17)},
    {"tiles",
     "Tiles",
     {"background", "count", "fill", "filter", "foreground", "maxOffset", "seed"},
     kWhole},
    {"traceContour", "Trace Contour", {"filter", "level", "upper"}, M(2)},
    {"wind", "Wind", {"filter", "fromRight", "method", "seed"}, M(17)},
    {"displace", "Displace", {"filter", "horizontal", "stretch", "undefined", "vertical"}, kWhole},
    {"shear", "Shear", {"filter", "points", "undefined"}, kWhole},
    {"zigZag", "ZigZag", {"amount", "filter", "ridges", "style"}, kWhole},
    {"fibers",
     "Fibers",
     {"background", "filter", "foreground", "seed", "strength", "variance"},
     M(0)},
    {"lensFlare", "Lens Flare", {"brightness", "centerX", "centerY", "filter", "lens"}, M(0)},
    {"lightingEffects",
     "Lighting Effects",
     {"ambience", "exposure", "filter", "gloss", "height", "lights", "metallic", "texture",
      "whiteIsHigh"},
     M(2)},
    {"relight",
     "Relight",
     {"ambient", "angle", "elevation", "filter", "intensity", "softness", "warmth"},
     M(0)},
    {"reduceNoise",
     "Reduce Noise",
     {"filter", "preserveDetails", "reduceColorNoise", "removeJpegArtifact", "sharpenDetails",
      "strength"},
     M(35)},
    {"smartBlur", "Smart Blur", {"filter", "mode", "quality", "radius", "threshold"}, M(1)},
    {"lensBlur",
     "Lens Blur",
     {"blades", "brightness", "curvature", "depth", "distribution", "filter", "focalDistance",
      "invertDepth", "monochromatic", "noise", "radius", "rotation", "seed", "threshold"},
     M(1)},
    {"shapeBlur", "Shape Blur", {"filter", "radius", "shape"}, M(1)},
    {"tiltShift",
     "Tilt-Shift",
     {"angle", "blur", "centerX", "centerY", "filter", "focus", "transition"},
     M(3)},
    {"irisBlur", "Iris Blur", {"filter", "pins"}, M(3)},
    {"fieldBlur", "Field Blur", {"filter", "pins"}, M(3)},
    {"spinBlur", "Spin Blur", {"filter", "pins"}, kWhole},
    {"pathBlur", "Path Blur", {"filter", "paths"}, M(2)},
    {"custom", "Custom", {"filter", "kernel", "offset", "scale"}, M(3)},
    {"hsbHsl", "HSB/HSL", {"filter", "input", "output"}, M(0)},
    {"deInterlace", "De-Interlace", {"eliminateEven", "filter", "interpolate"}, M(2)},
    {"ntscColors", "NTSC Colors", {"filter"}, M(0)},
    {"filterGallery", "Filter Gallery", {"effects", "filter"}, M(0)},
};

TEST(RecordsFilter, EveryVariantWritesItsTagAndAllItsKeys) {
  const auto all = every_variant(std::make_index_sequence<std::variant_size_v<Variant>>());
  // This has to be an assertion: the loop uses the same index for both sequences and would run
  // past the end of kForms if the variant had more alternatives than the table has rows.
  ASSERT_EQ(all.size(), std::size(kForms));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const json::Value v = records::to_json(all[i]);
    // Without an object the lookup of "filter" and the walk over the keys below would have nothing
    // to work on, so the test stops here.
    ASSERT_TRUE(v.is_object()) << i;
    EXPECT_EQ(*v.find("filter"), json::Value(kForms[i].tag)) << i;
    // Byte order differs from dictionary order where capitals are involved. In the wave row
    // "waveType" comes before "wavelengthMax", because a capital T has a smaller byte value than a
    // small l. Keep this in mind when adding a row.
    EXPECT_EQ(keys_of(v), kForms[i].keys) << kForms[i].tag;
    EXPECT_EQ(all[i].label(), kForms[i].label) << kForms[i].tag;
    // These margins belong to variants built from empty braces, so they show the part that remains
    // without any radius or size: 1 for a Gaussian blur, 17 for wind and 35 for noise reduction.
    // Margins that grow with the fields are checked in the next test.
    EXPECT_EQ(all[i].halo(), kForms[i].halo) << kForms[i].tag;
  }
}

// The margin rule's edges: rounding, not-a-number and infinite fields, clamps, lists and labels
// that depend on the value.
TEST(RecordsFilter, MarginsAndLabelsThatDependOnTheValue) {
  // Not-a-number compares false with everything, itself included, so a limit written as a plain
  // comparison can let it through. The cases using it expect the margin of a zero field instead: 1
  // for the Gaussian blur and 2 for the motion blur.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const artistic::GalleryEffect cutout(artistic::GalleryFilter::Cutout);
  const artistic::GalleryEffect grain(artistic::GalleryFilter::Grain);
  // With every field zero the oil paint margin is 17, as kForms lists. These two fields raise it
  // to 27, which shows that they count towards it.
  FilterParams::OilPaint oil;
  oil.stylization = 4;
  oil.scale = 1;
  // Extreme fields must not turn the answer into a number: a wave needs the whole image whatever
  // its generators and wavelengths are.
  FilterParams::Wave wave;
  wave.generators = 999;
  wave.wavelength_max = 1e30f;
  // A zero intensity gives a margin of 0, while this small one already gives 320. The step is from
  // no effect to a wide reach, not in proportion to the intensity.
  FilterParams::Relight relight;
  relight.intensity = 0.01f;
  // The size is far above what the margin follows, and the depth is not a number. The expected 767
  // is smaller than the size itself, so the size is limited before it is used, and the depth does
  // not spoil the sum.
  FilterParams::Extrude extrude;
  extrude.size = 1000;
  extrude.depth = nan;
  // The numbers can be traced by hand. A Gaussian radius of 2.5 gives 9, which fits three times
  // the radius, 7.5, rounded up to 8, plus 1; an unsharp radius of 1000 gives 3001 the same way. A
  // box radius of 4.2 rounds up to 5 and gives 6. A motion distance of -7 counts by its size: half
  // of 7 is 3.5, rounded up to 4, plus 2 makes 6. Huge and infinite radii stop at 2147483648
  // instead of wrapping. A gallery with one effect takes that effect's label, while none or
  // several use the general one.
  const struct {
    const char* what;
    FilterParams params;
    Halo halo;
    const char* label;
  } cases[] = {
      {"gaussian 2.5", {FilterParams::GaussianBlur{2.5f}}, M(9), "Gaussian Blur"},
      {"gaussian negative", {FilterParams::GaussianBlur{-3}}, M(1), "Gaussian Blur"},
      {"gaussian nan", {FilterParams::GaussianBlur{nan}}, M(1), "Gaussian Blur"},
      {"gaussian huge saturates",
       {FilterParams::GaussianBlur{1e30f}},
       M(2147483648u),
       "Gaussian Blur"},
      {"unsharp infinite",
       {FilterParams::UnsharpMask{100, inf, 0}},
       M(2147483648u),
       "Unsharp Mask"},
      {"unsharp 1000", {FilterParams::UnsharpMask{100, 1000, 0}}, M(3001), "Unsharp Mask"},
      {"box 4.2 rounds up", {FilterParams::BoxBlur{4.2f}}, M(6), "Box Blur"},
      {"median -inf", {FilterParams::Median{-inf}}, M(1), "Median"},
      {"motion -7", {FilterParams::MotionBlur{0, -7}}, M(6), "Motion Blur"},
      {"motion nan", {FilterParams::MotionBlur{0, nan}}, M(2), "Motion Blur"},
      {"emboss -3.5", {FilterParams::Emboss{0, -3.5f, 0}}, M(6), "Emboss"},
      {"oil 4 and 1", {oil}, M(27), "Oil Paint"},
      {"extrude clamps", {extrude}, M(767), "Extrude"},
      {"halftone", {FilterParams::ColorHalftone{8, {}}}, M(25), "Color Halftone"},
      {"iris all zero", {FilterParams::IrisBlur{{{}, {}}}}, M(3), "Iris Blur"},
      {"iris 1000 clamped",
       {FilterParams::IrisBlur{{{}, {0, 0, 0, 0, 0, 0, 0, 1000}}}},
       M(903),
       "Iris Blur"},
      {"field nan pin", {FilterParams::FieldBlur{{{0, 0, nan}, {0, 0, 10}}}}, M(21), "Field Blur"},
      {"path -40", {FilterParams::PathBlur{{{{}, -40, 0}}}}, M(22), "Path Blur"},
      {"relight 0", {FilterParams::Relight{}}, M(0), "Relight"},
      {"relight 0.01", {relight}, M(320), "Relight"},
      {"wind blast", {FilterParams::Wind{corvanthel_algo::WindMethod::Blast}}, M(41), "Wind"},
      {"wind stagger", {FilterParams::Wind{corvanthel_algo::WindMethod::Stagger}}, M(13), "Wind"},
      {"wave", {wave}, kWhole, "Wave"},
      {"offset", {FilterParams::Offset{100000, -5}}, kWhole, "Offset"},
      {"spin with pins", {FilterParams::SpinBlur{{{}}}}, kWhole, "Spin Blur"},
      {"gallery none", {FilterParams::FilterGallery{}}, M(0), "Filter Gallery"},
      {"gallery one", {FilterParams::FilterGallery{{cutout}}}, kWhole, "Cutout"},
      {"gallery two", {FilterParams::FilterGallery{{cutout, grain}}}, kWhole, "Filter Gallery"},
  };
  // Margin and label are checked for every row, so a case aimed at one of them still has to state
  // the right value for the other.
  for (const auto& c : cases) {
    EXPECT_EQ(c.params.halo(), c.halo) << c.what;
    EXPECT_EQ(c.params.label(), c.label) << c.what;
  }
}

// The attached maps are shared by copies and never written.
TEST(RecordsFilter, AttachedMapsAreNotWritten) {
  // A single-pixel image is enough, since the test only asks whether an attached map leaves a
  // trace in the JSON. Displace and LensBlur both get the same shared pointer.
  auto map = std::make_shared<const corvanthel_algo::Image>(
      corvanthel_algo::Image{{0.5f}, {0, 0, 1, 1}, 1});
  FilterParams::Displace displace{10, -10, true, corvanthel_algo::UndefinedAreas::Repeat, map};
  // The comparison covers the whole object, so an extra key for the map would fail it just as a
  // wrong value would.
  EXPECT_EQ(records::to_json(FilterParams{displace}),
            J(R"({"filter": "displace", "horizontal": 10.0, "vertical": -10.0, "stretch": true,
                  "undefined": "repeat"})"));
  FilterParams::LensBlur lens;
  lens.depth_image = map;
  // Row 47 of kForms is the lens blur, whose keys were listed without an image attached. The index
  // has to move along when a row is inserted before it.
  EXPECT_EQ(keys_of(records::to_json(FilterParams{lens})), kForms[47].keys);
}

TEST(RecordsFilter, ValuesAreWrittenAsStored) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Background is not set, so the expected text shows it as four zeros. Count and maximum offset
  // are both 10, but the text spells the first as an integer and the second as 10.0, following
  // their field types.
  FilterParams::Tiles tiles;
  tiles.count = 10;
  tiles.max_offset = 10;
  tiles.fill = corvanthel_algo::TileFill::Unaltered;
  tiles.foreground = {1, 0, 0, 1};
  tiles.seed = 7;
  artistic::GalleryEffect cutout;
  cutout.filter = artistic::GalleryFilter::Cutout;
  // The names are given in a different order from the expected text, which lists edgeSimplicity
  // first. Integer 4 is stored as a float and appears as 4.0.
  cutout.values = {{"levels", 4}, {"edgeSimplicity", 0.5f}};
  cutout.seed = 42;
  // No seed is set here, unlike in the cutout above, and the expected text has null for it. An
  // effect without a seed thus stays distinct from one whose seed is 0.
  artistic::GalleryEffect texturizer;
  texturizer.filter = artistic::GalleryFilter::Texturizer;
  texturizer.color = {0.25f, 0.5f, 0.75f, 1};
  // The values follow the field order of the light, and the "one light" case names each of them:
  // 10, 20, 30 for the position, 40 and 50 for the target, 45 and 60 for the angles, then the
  // colour, intensity, cone, hotspot and radius. Inserting a field in the struct shifts everything
  // after it.
  ext::Light light{ext::LightKind::Point, 10, 20, 30, 40, 50, 45, 60,
                   {1, 0.5f, 0},          35, 69, 50, 100};
  FilterParams::LensBlur lens_blur;
  lens_blur.depth = corvanthel_algo::DepthSource::LayerMask;
  lens_blur.distribution = corvanthel_algo::Distribution::Gaussian;
  // This is the largest 32-bit unsigned value. Passing through a signed 32-bit integer would make
  // it -1, and through a float it would round to 4294967296, so it shows that the seed is written
  // as an unsigned integer.
  lens_blur.seed = 4294967295u;

  // Floats are widened to double before they are written, which is why 0.1f appears as
  // 0.10000000149011612 and not as 0.1. JSON has no spelling for not-a-number or infinity, so both
  // become null and cannot be told apart afterwards. The pins are filled with 1, 2, 3 and so on,
  // so each number in the text gives the position of its field in the struct: the sixth value is
  // the roundness of an iris pin but the blur angle of a spin pin. Empty lists are written as []
  // and not left out.
  const struct {
    const char* what;
    FilterParams params;
    const char* json;
  } cases[] = {
      {"gaussian",
       {FilterParams::GaussianBlur{2.5f}},
       R"({"filter": "gaussianBlur", "radius": 2.5})"},
      {"widened",
       {FilterParams::GaussianBlur{0.1f}},
       R"({"filter": "gaussianBlur", "radius": 0.10000000149011612})"},
      {"not finite", {FilterParams::BoxBlur{nan}}, R"({"filter": "boxBlur", "radius": null})"},
      {"infinite",
       {FilterParams::Median{std::numeric_limits<float>::infinity()}},
       R"({"filter": "median", "radius": null})"},
      {"signed",
       {FilterParams::Offset{-20, 7, corvanthel_algo::UndefinedAreas::Transparent}},
       R"({"filter": "offset", "horizontal": -20, "vertical": 7, "undefined": "transparent"})"},
      {"no fields", {FilterParams::NtscColors{}}, R"({"filter": "ntscColors"})"},
      {"dust",
       {FilterParams::DustAndScratches{3, 12}},
       R"({"filter": "dustAndScratches", "radius": 3.0, "threshold": 12.0})"},
      {"tiles",
       {tiles},
       R"({"filter": "tiles", "count": 10, "maxOffset": 10.0, "fill": "unaltered", "foreground": [1.0, 0.0, 0.0, 1.0],
           "background": [0.0, 0.0, 0.0, 0.0], "seed": 7})"},
      {"no lights",
       {FilterParams::LightingEffects{
           {}, 0, 0, 0, 0, corvanthel_algo::TextureChannel::Luminance, 50, true}},
       R"({"filter": "lightingEffects", "lights": [], "gloss": 0.0, "metallic": 0.0, "exposure": 0.0, "ambience": 0.0,
           "texture": "luminance", "height": 50.0, "whiteIsHigh": true})"},
      {"one light",
       {FilterParams::LightingEffects{
           {light}, 1, 2, 3, 4, corvanthel_algo::TextureChannel::None, 5, false}},
       R"({"filter": "lightingEffects", "lights": [{"kind": "point", "x": 10.0, "y": 20.0, "z": 30.0, "targetX": 40.0,
           "targetY": 50.0, "angle": 45.0, "elevation": 60.0, "color": [1.0, 0.5, 0.0], "intensity": 35.0, "cone": 69.0,
           "hotspot": 50.0, "radius": 100.0}], "gloss": 1.0, "metallic": 2.0, "exposure": 3.0, "ambience": 4.0,
           "texture": "none", "height": 5.0, "whiteIsHigh": false})"},
      {"no pins", {FilterParams::IrisBlur{}}, R"({"filter": "irisBlur", "pins": []})"},
      {"iris pin",
       {FilterParams::IrisBlur{{{1, 2, 3, 4, 5, 6, 7, 8}}}},
       R"({"filter": "irisBlur", "pins": [{"x": 1.0, "y": 2.0, "radiusX": 3.0, "radiusY": 4.0, "angle": 5.0,
           "roundness": 6.0, "feather": 7.0, "blur": 8.0}]})"},
      {"spin pin",
       {FilterParams::SpinBlur{{{1, 2, 3, 4, 5, 6}}}},
       R"({"filter": "spinBlur", "pins": [{"x": 1.0, "y": 2.0, "radiusX": 3.0, "radiusY": 4.0, "angle": 5.0,
           "blurAngle": 6.0}]})"},
      {"field pin",
       {FilterParams::FieldBlur{{{1, 2, 3}, {4, 5, 6}}}},
       R"({"filter": "fieldBlur", "pins": [{"x": 1.0, "y": 2.0, "blur": 3.0}, {"x": 4.0, "y": 5.0, "blur": 6.0}]})"},
      {"path",
       {FilterParams::PathBlur{{{{{0, 0}, {10, 5}}, 50, 0.25f}}}},
       R"({"filter": "pathBlur", "paths": [{"points": [[0.0, 0.0], [10.0, 5.0]], "speed": 50.0, "taper": 0.25}]})"},
      {"shear",
       {FilterParams::Shear{{{0, 0}, {0.5f, -1}}, corvanthel_algo::UndefinedAreas::Wrap}},
       R"({"filter": "shear", "points": [[0.0, 0.0], [0.5, -1.0]], "undefined": "wrap"})"},
      {"kernel",
       {FilterParams::Custom{{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 0}},
       R"({"filter": "custom", "kernel": [0.0, -1.0, 0.0, -1.0, 5.0, -1.0, 0.0, -1.0, 0.0], "scale": 1.0, "offset": 0.0})"},
      {"hsb",
       {FilterParams::HsbHsl{corvanthel_algo::HsbModel::Rgb, corvanthel_algo::HsbModel::Hsl}},
       R"({"filter": "hsbHsl", "input": "rgb", "output": "hsl"})"},
      {"lens blur",
       {lens_blur},
       R"({"filter": "lensBlur", "radius": 0.0, "blades": 0, "curvature": 0.0, "rotation": 0.0, "depth": "layerMask",
           "focalDistance": 0.0, "invertDepth": false, "brightness": 0.0, "threshold": 0.0, "noise": 0.0,
           "distribution": "gaussian", "monochromatic": false, "seed": 4294967295})"},
      {"gallery",
       {FilterParams::FilterGallery{{cutout, texturizer}}},
       R"({"filter": "filterGallery", "effects": [
           {"filter": "cutout", "values": {"edgeSimplicity": 0.5, "levels": 4.0}, "foreground": [0.0, 0.0, 0.0, 0.0],
            "background": [0.0, 0.0, 0.0, 0.0], "color": [0.0, 0.0, 0.0, 0.0], "seed": 42},
           {"filter": "texturizer", "values": {}, "foreground": [0.0, 0.0, 0.0, 0.0],
            "background": [0.0, 0.0, 0.0, 0.0], "color": [0.25, 0.5, 0.75, 1.0], "seed": null}]})"},
  };
  // The expected texts put "filter" first for readability while the writer uses byte order, so the
  // comparison is between parsed values and does not depend on the order of keys in the text.
  for (const auto& c : cases) EXPECT_EQ(records::to_json(c.params), J(c.json)) << c.what;
  // The written text never holds a label.
  EXPECT_EQ(json::write_compact(records::to_json(FilterParams{FilterParams::DustAndScratches{}}))
                .find("Dust"),
            std::string::npos);
}

// Each enumeration's names in declaration order, written by a variant that carries it.
TEST(RecordsFilter, EnumerationNames) {
  using namespace corvanthel_algo;
  // The variant is written in full and a single member is picked out. The name is returned by
  // value, because the JSON object it comes from is a temporary that ends with the return
  // statement. The key has to exist and hold a string.
  auto name_in = [](FilterParams p, const char* key) {
    return records::to_json(p).find(key)->as_string();
  };
  // The caller gives the number of enumerators and turns each index into one with a cast. When an
  // enumerator is added, both that number and the expected list have to grow, and the list has to
  // stay in declaration order.
  auto each = [](std::size_t n, auto make) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) names.push_back(make(i));
    return names;
  };
  using Names = std::vector<std::string>;
  // The enumeration sits in the position its field has in the struct, with zeros for the fields
  // before it. The same pattern is used for the other variants below, so a reordered struct shows
  // up here as a compile error or a wrong name.
  EXPECT_EQ(each(2,
                 [&](std::size_t i) {
                   return name_in({FilterParams::RadialBlur{0, RadialMethod(i)}}, "method");
                 }),
            (Names{"spin", "zoom"}));
  EXPECT_EQ(each(2,
                 [&](std::size_t i) {
                   return name_in({FilterParams::AddNoise{0, Distribution(i)}}, "distribution");
                 }),
            (Names{"uniform", "gaussian"}));
  EXPECT_EQ(each(2,
                 [&](std::size_t i) {
                   return name_in({FilterParams::Maximum{0, Preserve(i)}}, "preserve");
                 }),
            (Names{"squareness", "roundness"}));
  EXPECT_EQ(each(3,
                 [&](std::size_t i) {
                   return name_in({FilterParams::Spherize{0, SpherizeMode(i)}}, "mode");
                 }),
            (Names{"normal", "horizontalOnly", "verticalOnly"}));
  EXPECT_EQ(each(3,
                 [&](std::size_t i) {
                   // Wave carries two enumerations with three names each, so one index drives both
                   // and the names are joined with a slash. "sine/wrap" means that index 0 gives
                   // the sine wave and the wrapped edge.
                   FilterParams::Wave w;
                   w.wave_type = WaveType(i);
                   w.undefined = UndefinedAreas(i);
                   return name_in({w}, "waveType") + "/" + name_in({w}, "undefined");
                 }),
            (Names{"sine/wrap", "triangle/repeat", "square/transparent"}));
  EXPECT_EQ(each(3,
                 [&](std::size_t i) {
                   return name_in({FilterParams::Ripple{0, RippleSize(i)}}, "size");
                 }),
            (Names{"small", "medium", "large"}));
  EXPECT_EQ(each(2,
                 [&](std::size_t i) {
                   return name_in({FilterParams::PolarCoordinates{PolarMode(i)}}, "mode");
                 }),
            (Names{"rectangularToPolar", "polarToRectangular"}));
  EXPECT_EQ(each(10,
                 [&](std::size_t i) {
                   return name_in({FilterParams::Mezzotint{MezzotintType(i)}}, "kind");
                 }),
            (Names{"fineDots", "mediumDots", "grainyDots", "coarseDots", "shortLines",
                   "mediumLines", "longLines", "shortStrokes", "mediumStrokes", "longStrokes"}));
  EXPECT_EQ(
      each(4,
           [&](std::size_t i) { return name_in({FilterParams::Diffuse{DiffuseMode(i)}}, "mode"); }),
      (Names{"normal", "darkenOnly", "lightenOnly", "anisotropic"}));
  EXPECT_EQ(
      each(2,
           [&](std::size_t i) { return name_in({FilterParams::Extrude{ExtrudeType(i)}}, "kind"); }),
      (Names{"blocks", "pyramids"}));
  EXPECT_EQ(each(4,
                 [&](std::size_t i) {
                   // Count and maximum offset come first and are irrelevant here; only the fill
                   // changes from one index to the next.
                   return name_in({FilterParams::Tiles{0, 0, TileFill(i)}}, "fill");
                 }),
            (Names{"background", "foreground", "inverse", "unaltered"}));
  EXPECT_EQ(
      each(3,
           [&](std::size_t i) { return name_in({FilterParams::Wind{WindMethod(i)}}, "method"); }),
      (Names{"wind", "blast", "stagger"}));
  EXPECT_EQ(each(3,
                 [&](std::size_t i) {
                   return name_in({FilterParams::ZigZag{0, 0, ZigZagStyle(i)}}, "style");
                 }),
            (Names{"aroundCenter", "outFromCenter", "pondRipples"}));
  EXPECT_EQ(each(4,
                 [&](std::size_t i) {
                   return name_in({FilterParams::LensFlare{0, 0, 0, LensType(i)}}, "lens");
                 }),
            (Names{"zoom", "prime35", "prime105", "moviePrime"}));
  EXPECT_EQ(each(6,
                 [&](std::size_t i) {
                   // The texture channel comes after the list of lights and several numbers, so it
                   // is set by name instead of through a long positional initialiser. Wave and
                   // LensBlur are handled in the same way.
                   FilterParams::LightingEffects l;
                   l.texture = TextureChannel(i);
                   return name_in({l}, "texture");
                 }),
            (Names{"none", "red", "green", "blue", "alpha", "luminance"}));
  EXPECT_EQ(each(3,
                 [&](std::size_t i) {
                   // Quality and mode both have three values and take the same index, as in the
                   // wave case. The variant is built twice because name_in extracts one key per
                   // call.
                   return name_in({FilterParams::SmartBlur{0, 0, BlurQuality(i), SmartBlurMode(i)}},
                                  "quality") +
                          "/" +
                          name_in({FilterParams::SmartBlur{0, 0, BlurQuality(i), SmartBlurMode(i)}},
                                  "mode");
                 }),
            (Names{"low/normal", "medium/edgeOnly", "high/overlayEdge"}));
  EXPECT_EQ(each(3,
                 [&](std::size_t i) {
                   FilterParams::LensBlur l;
                   l.depth = DepthSource(i);
                   return name_in({l}, "depth");
                 }),
            (Names{"none", "transparency", "layerMask"}));
  EXPECT_EQ(each(9,
                 [&](std::size_t i) {
                   return name_in({FilterParams::ShapeBlur{0, BlurShape(i)}}, "shape");
                 }),
            (Names{"circle", "ring", "square", "diamond", "triangle", "hexagon", "star", "heart",
                   "cross"}));
  EXPECT_EQ(each(3,
                 [&](std::size_t i) {
                   // Input and output share one enumeration, so checking the names through "input"
                   // is enough. That the two fields are not mixed up is covered by the "hsb" case
                   // above, which writes different models to them.
                   return name_in({FilterParams::HsbHsl{HsbModel(i), HsbModel(i)}}, "input");
                 }),
            (Names{"rgb", "hsb", "hsl"}));
  // A light kind belongs to an entry in a list of lights and not to a variant's own fields, so it
  // is converted directly. The result is a bare string, the same form the "one light" case
  // contains.
  EXPECT_EQ(each(3, [&](std::size_t i) { return records::to_json(ext::LightKind(i)).as_string(); }),
            (Names{"spot", "point", "infinite"}));
}

// The names have to stand in the order of the enumerators, since the loop pairs them by index. The
// test runs in both directions, from enumerator to written key and from key back to enumerator.
TEST(RecordsFilter, GalleryEffectKeys) {
  const char* keys[] = {
      "coloredPencil", "cutout",         "dryBrush",        "filmGrain",     "fresco",
      "neonGlow",      "paintDaubs",     "paletteKnife",    "plasticWrap",   "posterEdges",
      "roughPastels",  "smudgeStick",    "sponge",          "underpainting", "watercolor",
      "accentedEdges", "angledStrokes",  "crosshatch",      "darkStrokes",   "inkOutlines",
      "spatter",       "sprayedStrokes", "sumiE",           "diffuseGlow",   "glass",
      "oceanRipple",   "basRelief",      "chalkCharcoal",   "charcoal",      "chrome",
      "conteCrayon",   "graphicPen",     "halftonePattern", "notePaper",     "photocopy",
      "plaster",       "reticulation",   "stamp",           "tornEdges",     "waterPaper",
      "glowingEdges",  "craquelure",     "grain",           "mosaicTiles",   "patchwork",
      "stainedGlass",  "texturizer"};
  // Forty-seven names are listed, and the count constant has to agree before the loop casts
  // indices to enumerators. A filter added to the count without a name here stops the test at this
  // point.
  ASSERT_EQ(std::size(keys), artistic::kGalleryFilterCount);
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    artistic::GalleryEffect e;
    e.filter = static_cast<artistic::GalleryFilter>(i);
    EXPECT_EQ(*records::to_json(e).find("filter"), json::Value(keys[i]));
    // Parsing must undo what writing does, so a key taken from the JSON leads back to the same
    // filter.
    EXPECT_EQ(artistic::parse_gallery_filter(keys[i]), e.filter);
  }
  // The key starts with a small letter, and the lookup respects case: the spelling of the
  // enumerator itself gives an empty result.
  EXPECT_FALSE(artistic::parse_gallery_filter("ColoredPencil"));
}

TEST(RecordsKinds, NamesAndRefusals) {
  EXPECT_EQ(records::read<render2::FlameStyle>(J(R"("violent")")), render2::FlameStyle::Violent);
  // A value without data may also be written as an object with one key and null. Both forms give
  // the same enumerator, while any payload other than null is refused, as the "unit with data"
  // case shows.
  EXPECT_EQ(records::read<render2::FlameStyle>(J(R"({"violent": null})")),
            render2::FlameStyle::Violent);
  EXPECT_EQ(records::read<render2::FlameShape>(J(R"("spread")")), render2::FlameShape::Spread);
  EXPECT_EQ(records::read<render2::FlameType>(J(R"("multipleFlamesOneDirection")")),
            render2::FlameType::MultipleFlamesOneDirection);
  EXPECT_EQ(records::read<ext::LightKind>(J(R"("point")")), ext::LightKind::Point);
  // Each array lists the names in enumerator order, since the loops below compare the name at an
  // index with the enumerator cast from that index.
  const char* styles[] = {"normal", "violent", "flat"};
  const char* shapes[] = {"parallel", "toCenter", "spread", "oval", "pointed"};
  const char* types[] = {"oneFlameAlongPath",
                         "multipleFlamesAlongPath",
                         "multipleFlamesPathDirections",
                         "multipleFlamesVariousLength",
                         "candleLight",
                         "multipleFlamesOneDirection"};
  const char* kinds[] = {"spot", "point", "infinite"};
  // The JSON string is built directly from the name, without quoting or parsing a text, so these
  // loops test only the mapping from name to enumerator.
  for (std::size_t i = 0; i < std::size(styles); ++i)
    EXPECT_EQ(records::read<render2::FlameStyle>(json::Value(styles[i])), render2::FlameStyle(i));
  for (std::size_t i = 0; i < std::size(shapes); ++i)
    EXPECT_EQ(records::read<render2::FlameShape>(json::Value(shapes[i])), render2::FlameShape(i));
  for (std::size_t i = 0; i < std::size(types); ++i)
    EXPECT_EQ(records::read<render2::FlameType>(json::Value(types[i])), render2::FlameType(i));
  for (std::size_t i = 0; i < std::size(kinds); ++i)
    EXPECT_EQ(records::read<ext::LightKind>(json::Value(kinds[i])), ext::LightKind(i));

  // Names must match in full and in exact case: one letter more, a capital or an underscore turns
  // a valid name into an unknown one, and the message then lists the accepted names in declaration
  // order. An object is first checked for having exactly one key, so two valid names together fail
  // with the same message as an empty object. With a single key the name is looked up as usual,
  // which is why "wild" gives the unknown-variant text even though its payload is null.
  const FilterErrorCase cases[] = {
      {"unit with data", error_of<render2::FlameStyle>, R"({"violent": true})",
       "invalid type: boolean `true`, expected unit"},
      {"letter more", error_of<render2::FlameType>, R"("multipleFlamesOneDirections")",
       "unknown variant `multipleFlamesOneDirections`, expected one of `oneFlameAlongPath`, "
       "`multipleFlamesAlongPath`, "
       "`multipleFlamesPathDirections`, `multipleFlamesVariousLength`, `candleLight`, "
       "`multipleFlamesOneDirection`"},
      {"letter case", error_of<render2::FlameShape>, R"("ToCenter")",
       "unknown variant `ToCenter`, expected one of `parallel`, `toCenter`, `spread`, `oval`, "
       "`pointed`"},
      {"underscores", error_of<render2::FlameShape>, R"("to_center")",
       "unknown variant `to_center`, expected one of `parallel`, `toCenter`, `spread`, `oval`, "
       "`pointed`"},
      {"style names", error_of<render2::FlameStyle>, R"("calm")",
       "unknown variant `calm`, expected one of `normal`, `violent`, `flat`"},
      {"light number", error_of<ext::LightKind>, "1",
       "invalid type: integer `1`, expected string or map"},
      {"light names", error_of<ext::LightKind>, R"("Spot")",
       "unknown variant `Spot`, expected one of `spot`, `point`, `infinite`"},
      {"empty object", error_of<ext::LightKind>, "{}",
       "invalid value: map, expected map with a single key"},
      {"two keys", error_of<render2::FlameStyle>, R"({"flat": null, "normal": null})",
       "invalid value: map, expected map with a single key"},
      {"unknown key", error_of<render2::FlameStyle>, R"({"wild": null})",
       "unknown variant `wild`, expected one of `normal`, `violent`, `flat`"},
  };
  // The reader stored in the case decides which enumeration is tried, and the label is printed on
  // failure because several cases share the same message.
  for (const FilterErrorCase& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.what;
}

}  // namespace
}  // namespace records_filter_test
