/*
 * Writes filter parameters as flat JSON objects: the members of the active variant plus a "filter"
 * member that names it. A visit of the parameter variant picks a mapping overload by type, and
 * that overload lists keys and members; enumerations are turned into names by tables, and nested
 * lists go back through the to_json overloads. The filter names are taken from the filter rows
 * that run the commands, with three added by hand, and are indexed by variant alternative. The
 * codecs here support writing and have no reader.
 */
#include "corvanthel_engine/records/filter.hpp"

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <type_traits>
#include <variant>

#include "common.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_engine/records/kinds.hpp"
#include "filter/filters.hpp"
#include "filter/filters_ext.hpp"

namespace corvanthel_engine::records {

using corvanthel_algo::FilterParams;
namespace ext = corvanthel_algo::params_ext;
namespace artistic = corvanthel_algo::artistic;
using detail::number;

namespace {

// In this and the following tables, the position of a name is the numeric value of its enumerator:
// value 0 is "spin" and value 1 is "zoom". Reordering an enumeration without its table would write
// wrong names without a compile error.
constexpr auto kRadialMethodNames =
    corvanthel_base::enum_names<corvanthel_algo::RadialMethod>("spin", "zoom");
// Shared by AddNoise and LensBlur.
constexpr auto kDistributionNames =
    corvanthel_base::enum_names<corvanthel_algo::Distribution>("uniform", "gaussian");
// Shared by Minimum and Maximum.
constexpr auto kPreserveNames =
    corvanthel_base::enum_names<corvanthel_algo::Preserve>("squareness", "roundness");
// Shared by Offset, Wave, Displace and Shear, which all write it under the key "undefined".
constexpr auto kUndefinedAreasNames =
    corvanthel_base::enum_names<corvanthel_algo::UndefinedAreas>("wrap", "repeat", "transparent");
constexpr auto kSpherizeModeNames = corvanthel_base::enum_names<corvanthel_algo::SpherizeMode>(
    "normal", "horizontalOnly", "verticalOnly");
constexpr auto kWaveTypeNames =
    corvanthel_base::enum_names<corvanthel_algo::WaveType>("sine", "triangle", "square");
constexpr auto kRippleSizeNames =
    corvanthel_base::enum_names<corvanthel_algo::RippleSize>("small", "medium", "large");
constexpr auto kPolarModeNames = corvanthel_base::enum_names<corvanthel_algo::PolarMode>(
    "rectangularToPolar", "polarToRectangular");
// Ten names, which the Mezzotint mapping writes under the key "kind", not "type".
constexpr auto kMezzotintTypeNames = corvanthel_base::enum_names<corvanthel_algo::MezzotintType>(
    "fineDots", "mediumDots", "grainyDots", "coarseDots", "shortLines", "mediumLines", "longLines",
    "shortStrokes", "mediumStrokes", "longStrokes");
constexpr auto kDiffuseModeNames = corvanthel_base::enum_names<corvanthel_algo::DiffuseMode>(
    "normal", "darkenOnly", "lightenOnly", "anisotropic");
constexpr auto kExtrudeTypeNames =
    corvanthel_base::enum_names<corvanthel_algo::ExtrudeType>("blocks", "pyramids");
constexpr auto kTileFillNames = corvanthel_base::enum_names<corvanthel_algo::TileFill>(
    "background", "foreground", "inverse", "unaltered");
constexpr auto kWindMethodNames =
    corvanthel_base::enum_names<corvanthel_algo::WindMethod>("wind", "blast", "stagger");
constexpr auto kZigZagStyleNames = corvanthel_base::enum_names<corvanthel_algo::ZigZagStyle>(
    "aroundCenter", "outFromCenter", "pondRipples");
constexpr auto kLensTypeNames = corvanthel_base::enum_names<corvanthel_algo::LensType>(
    "zoom", "prime35", "prime105", "moviePrime");
// The lighting effects write this under the key "texture"; "none" is a value like the others, so
// the key stays present without a texture.
constexpr auto kTextureChannelNames = corvanthel_base::enum_names<corvanthel_algo::TextureChannel>(
    "none", "red", "green", "blue", "alpha", "luminance");
constexpr auto kBlurQualityNames =
    corvanthel_base::enum_names<corvanthel_algo::BlurQuality>("low", "medium", "high");
constexpr auto kSmartBlurModeNames = corvanthel_base::enum_names<corvanthel_algo::SmartBlurMode>(
    "normal", "edgeOnly", "overlayEdge");
// Written by LensBlur under the key "depth".
constexpr auto kDepthSourceNames =
    corvanthel_base::enum_names<corvanthel_algo::DepthSource>("none", "transparency", "layerMask");
constexpr auto kBlurShapeNames = corvanthel_base::enum_names<corvanthel_algo::BlurShape>(
    "circle", "ring", "square", "diamond", "triangle", "hexagon", "star", "heart", "cross");
// Used twice in one record, for the input and the output of HsbHsl.
constexpr auto kHsbModelNames =
    corvanthel_base::enum_names<corvanthel_algo::HsbModel>("rgb", "hsb", "hsl");

// One overload per enumeration ties the type to its table, so ByName can call name(v) without
// being told which table to use. They must stay above ByName: the enumerations belong to another
// namespace, so argument-dependent lookup would not find overloads declared later in this one.
std::string_view name(corvanthel_algo::RadialMethod v) { return kRadialMethodNames.name(v); }
std::string_view name(corvanthel_algo::Distribution v) { return kDistributionNames.name(v); }
std::string_view name(corvanthel_algo::Preserve v) { return kPreserveNames.name(v); }
std::string_view name(corvanthel_algo::UndefinedAreas v) { return kUndefinedAreasNames.name(v); }
std::string_view name(corvanthel_algo::SpherizeMode v) { return kSpherizeModeNames.name(v); }
std::string_view name(corvanthel_algo::WaveType v) { return kWaveTypeNames.name(v); }
std::string_view name(corvanthel_algo::RippleSize v) { return kRippleSizeNames.name(v); }
std::string_view name(corvanthel_algo::PolarMode v) { return kPolarModeNames.name(v); }
std::string_view name(corvanthel_algo::MezzotintType v) { return kMezzotintTypeNames.name(v); }
std::string_view name(corvanthel_algo::DiffuseMode v) { return kDiffuseModeNames.name(v); }
std::string_view name(corvanthel_algo::ExtrudeType v) { return kExtrudeTypeNames.name(v); }
std::string_view name(corvanthel_algo::TileFill v) { return kTileFillNames.name(v); }
std::string_view name(corvanthel_algo::WindMethod v) { return kWindMethodNames.name(v); }
std::string_view name(corvanthel_algo::ZigZagStyle v) { return kZigZagStyleNames.name(v); }
std::string_view name(corvanthel_algo::LensType v) { return kLensTypeNames.name(v); }
std::string_view name(corvanthel_algo::TextureChannel v) { return kTextureChannelNames.name(v); }
std::string_view name(corvanthel_algo::BlurQuality v) { return kBlurQualityNames.name(v); }
std::string_view name(corvanthel_algo::SmartBlurMode v) { return kSmartBlurModeNames.name(v); }
std::string_view name(corvanthel_algo::DepthSource v) { return kDepthSourceNames.name(v); }
std::string_view name(corvanthel_algo::BlurShape v) { return kBlurShapeNames.name(v); }
std::string_view name(corvanthel_algo::HsbModel v) { return kHsbModelNames.name(v); }

// Codecs of the members written as the record forms above.
struct ByName {
  // Passed to field_with for enumeration members. An enumeration without a name overload fails to
  // compile here instead of being written as a number.
  template <typename E>
  static json::Value tree(E v) {
    return json::Value(name(v));
  }
};
// Lets the list and member codecs call to_json by the type of the value. The overloads for pins,
// lights, paths and gallery effects are defined near the end, yet they have to be declared above
// this line to be found.
constexpr auto kFilterTree = [](const auto& v) { return to_json(v); };
// A member, or a list of members, through its record form here; written only, so no reader.
using FilterOwn = detail::Via<std::nullptr_t, decltype(kFilterTree)>;
using Each = detail::ViaList<std::nullptr_t, decltype(kFilterTree)>;
// A Filter Gallery filter by its key.
struct GalleryKey {
  // Takes the key from the gallery's own key function, so this code needs no second table of
  // gallery names.
  static json::Value tree(artistic::GalleryFilter v) { return json::Value(artistic::key(v)); }
};
// Parameter values by key.
struct Values {
  // A std::map iterates in key order, so the keys are inserted sorted. A value that is not finite
  // becomes null while its key is kept, and an empty map gives an empty object.
  static json::Value tree(const std::map<std::string, float>& values) {
    json::Object o;
    for (const auto& [key, value] : values) o.insert_or_assign(key, number(value));
    return o;
  }
};

using Variant = decltype(FilterParams::value);
// Sizes the name array in tags(), so a new alternative gets a slot there automatically, though not
// a name.
constexpr std::size_t kVariants = std::variant_size_v<Variant>;

// Finds the index of T in the variant at compile time by trying one alternative after another: for
// a T in third place, I = 0 and I = 1 do not match and I = 2 is returned. With repeated types the
// first match would win.
template <typename T, std::size_t I = 0>
consteval std::size_t alternative() {
  // Ends the recursion with a readable message when T is not in the variant.
  static_assert(I < kVariants, "not an alternative of the filter value");
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Variant>, T>)
    return I;
  else
    return alternative<T, I + 1>();
}

// The record name of each alternative (its "filter" member): the name of the filter row whose
// command runs it, and the names of the three values no filter row runs, which the adjustment
// commands and the Filter Gallery make.
const std::array<std::string_view, kVariants>& tags() {
  // Built once, on the first call, and shared afterwards; the language makes the initialization of
  // a local static thread-safe. The view returned to callers points at whatever text the rows
  // hold, so that text must outlive this array.
  static const std::array<std::string_view, kVariants> names = [] {
    std::array<std::string_view, kVariants> out{};
    // Each row that is not fixed is read from an empty JSON value purely to learn which
    // alternative it produces; the parameters themselves are dropped. If two such rows produce the
    // same alternative, the later one sets the name, and the extended rows come after the classic
    // ones.
    for (const auto rows : {filters::classic_filters(), filters_ext::ext_filters()})
      for (const filters::FilterRow& row : rows)
        if (!row.fixed) out[row.read(json::Value{}).value.index()] = filters::record_name(row);
    // The slots are found by type, so reordering the alternatives does not disturb these three
    // names. An alternative that has neither a usable row nor a line here would keep an empty
    // name.
    out[alternative<FilterParams::Invert>()] = "invert";
    out[alternative<FilterParams::Desaturate>()] = "desaturate";
    out[alternative<FilterParams::FilterGallery>()] = "filterGallery";
    return out;
  }();
  return names;
}

// The members of each variant besides "filter", and of the records in their lists.
template <typename IO>
void mapping(IO& io, FilterParams::GaussianBlur& v) {
  // The string is the JSON key and the member supplies the value. This pattern holds for all the
  // overloads below, and the keys are the stored format, so they stay put when a C++ member is
  // renamed.
  io.field("radius", v.radius);
}
template <typename IO>
void mapping(IO& io, FilterParams::BoxBlur& v) {
  io.field("radius", v.radius);
}
template <typename IO>
void mapping(IO& io, FilterParams::MotionBlur& v) {
  io.field("angle", v.angle);
  io.field("distance", v.distance);
}
template <typename IO>
void mapping(IO& io, FilterParams::RadialBlur& v) {
  // Plain members use field, while an enumeration needs field_with and ByName to be written as
  // text: a zoom blur has "method": "zoom".
  io.field("amount", v.amount);
  io.field_with("method", v.method, ByName{});
  io.field("centerX", v.center_x);
  io.field("centerY", v.center_y);
}
template <typename IO>
void mapping(IO& io, FilterParams::SurfaceBlur& v) {
  io.field("radius", v.radius);
  io.field("threshold", v.threshold);
}
template <typename IO>
void mapping(IO& io, FilterParams::UnsharpMask& v) {
  io.field("amount", v.amount);
  io.field("radius", v.radius);
  io.field("threshold", v.threshold);
}
template <typename IO>
void mapping(IO& io, FilterParams::SmartSharpen& v) {
  io.field("amount", v.amount);
  io.field("radius", v.radius);
  io.field("reduceNoise", v.reduce_noise);
}
template <typename IO>
void mapping(IO& io, FilterParams::HighPass& v) {
  io.field("radius", v.radius);
}
template <typename IO>
void mapping(IO& io, FilterParams::AddNoise& v) {
  io.field("amount", v.amount);
  io.field_with("distribution", v.distribution, ByName{});
  io.field("monochromatic", v.monochromatic);
  // The seed is written with the other settings, so the record keeps the value that the random
  // pattern depends on.
  io.field("seed", v.seed);
}
template <typename IO>
void mapping(IO& io, FilterParams::Median& v) {
  io.field("radius", v.radius);
}
template <typename IO>
void mapping(IO& io, FilterParams::DustAndScratches& v) {
  io.field("radius", v.radius);
  io.field("threshold", v.threshold);
}
template <typename IO>
void mapping(IO& io, FilterParams::Minimum& v) {
  io.field("radius", v.radius);
  io.field_with("preserve", v.preserve, ByName{});
}
template <typename IO>
void mapping(IO& io, FilterParams::Maximum& v) {
  io.field("radius", v.radius);
  io.field_with("preserve", v.preserve, ByName{});
}
template <typename IO>
void mapping(IO& io, FilterParams::Offset& v) {
  io.field("horizontal", v.horizontal);
  io.field("vertical", v.vertical);
  // The key is shorter than the type it comes from: "undefined" holds one of "wrap", "repeat" or
  // "transparent", and does not mean that a value is missing.
  io.field_with("undefined", v.undefined, ByName{});
}
template <typename IO>
void mapping(IO& io, FilterParams::Mosaic& v) {
  io.field("cellSize", v.cell_size);
}
template <typename IO>
void mapping(IO& io, FilterParams::Emboss& v) {
  io.field("angle", v.angle);
  io.field("height", v.height);
  io.field("amount", v.amount);
}
// Filters without settings still need an overload, because the visit in to_json instantiates the
// mapping for every alternative. Their record ends up with the "filter" member alone.
template <typename IO>
void mapping(IO&, FilterParams::FindEdges&) {}
template <typename IO>
void mapping(IO&, FilterParams::Solarize&) {}
// No members here either; the name for this alternative is set by hand in tags().
template <typename IO>
void mapping(IO&, FilterParams::Invert&) {}
template <typename IO>
void mapping(IO&, FilterParams::Desaturate&) {}
template <typename IO>
void mapping(IO& io, FilterParams::Twirl& v) {
  io.field("angle", v.angle);
}
template <typename IO>
void mapping(IO& io, FilterParams::Pinch& v) {
  io.field("amount", v.amount);
}
template <typename IO>
void mapping(IO& io, FilterParams::Spherize& v) {
  io.field("amount", v.amount);
  io.field_with("mode", v.mode, ByName{});
}
template <typename IO>
void mapping(IO& io, FilterParams::Wave& v) {
  // The wavelength and amplitude ranges are flattened into separate minimum and maximum keys,
  // written as they stand with no check that the minimum is the smaller.
  io.field("generators", v.generators);
  io.field("wavelengthMin", v.wavelength_min);
  io.field("wavelengthMax", v.wavelength_max);
  io.field("amplitudeMin", v.amplitude_min);
  io.field("amplitudeMax", v.amplitude_max);
  io.field_with("waveType", v.wave_type, ByName{});
  io.field_with("undefined", v.undefined, ByName{});
  io.field("seed", v.seed);
}
template <typename IO>
void mapping(IO& io, FilterParams::Ripple& v) {
  io.field("amount", v.amount);
  io.field_with("size", v.size, ByName{});
}
template <typename IO>
void mapping(IO& io, FilterParams::PolarCoordinates& v) {
  io.field_with("mode", v.mode, ByName{});
}
template <typename IO>
void mapping(IO& io, FilterParams::ColorHalftone& v) {
  io.field("maxRadius", v.max_radius);
  // Passed as a whole under one key, not split into a key per angle.
  io.field("angles", v.angles);
}
template <typename IO>
void mapping(IO& io, FilterParams::Crystallize& v) {
  io.field("cellSize", v.cell_size);
  io.field("seed", v.seed);
}
// Facet and Fragment have no settings, so their records consist of the name.
template <typename IO>
void mapping(IO&, FilterParams::Facet&) {}
template <typename IO>
void mapping(IO&, FilterParams::Fragment&) {}
template <typename IO>
void mapping(IO& io, FilterParams::Mezzotint& v) {
  // The enumeration goes under "kind". The key "filter" is not available to a variant's own
  // members, since to_json assigns the filter name to it at the end.
  io.field_with("kind", v.kind, ByName{});
  io.field("seed", v.seed);
}
template <typename IO>
void mapping(IO& io, FilterParams::Pointillize& v) {
  io.field("cellSize", v.cell_size);
  io.field("seed", v.seed);
  // The background colour is part of the record, so the record does not depend on a colour chosen
  // elsewhere.
  io.field("background", v.background);
}
template <typename IO>
void mapping(IO& io, FilterParams::Diffuse& v) {
  io.field_with("mode", v.mode, ByName{});
  io.field("seed", v.seed);
}
template <typename IO>
void mapping(IO& io, FilterParams::Extrude& v) {
  // Uses the key "kind" as Mezzotint does, but with the extrude names "blocks" and "pyramids"; the
  // two are told apart by the "filter" member.
  io.field_with("kind", v.kind, ByName{});
  io.field("size", v.size);
  io.field("depth", v.depth);
  io.field("levelBased", v.level_based);
  io.field("solidFront", v.solid_front);
  io.field("maskIncomplete", v.mask_incomplete);
  io.field("seed", v.seed);
}
template <typename IO>
void mapping(IO& io, FilterParams::OilPaint& v) {
  io.field("stylization", v.stylization);
  io.field("cleanliness", v.cleanliness);
  io.field("scale", v.scale);
  io.field("bristleDetail", v.bristle_detail);
  io.field("lighting", v.lighting);
  io.field("angle", v.angle);
  io.field("shine", v.shine);
}
template <typename IO>
void mapping(IO& io, FilterParams::Tiles& v) {
  io.field("count", v.count);
  io.field("maxOffset", v.max_offset);
  // The fill is a name, while the two colours below are written whichever fill is chosen,
  // including "inverse" and "unaltered".
  io.field_with("fill", v.fill, ByName{});
  io.field("foreground", v.foreground);
  io.field("background", v.background);
  io.field("seed", v.seed);
}
template <typename IO>
void mapping(IO& io, FilterParams::TraceContour& v) {
  io.field("level", v.level);
  io.field("upper", v.upper);
}
template <typename IO>
void mapping(IO& io, FilterParams::Wind& v) {
  io.field_with("method", v.method, ByName{});
  // The direction is a flag beside the method and not part of the method's name.
  io.field("fromRight", v.from_right);
  io.field("seed", v.seed);
}
template <typename IO>
void mapping(IO& io, FilterParams::Displace& v) {
  io.field("horizontal", v.horizontal);
  io.field("vertical", v.vertical);
  io.field("stretch", v.stretch);
  io.field_with("undefined", v.undefined, ByName{});
}
template <typename IO>
void mapping(IO& io, FilterParams::Shear& v) {
  // The curve points go out under a single key, followed by the rule for areas left undefined.
  io.field("points", v.points);
  io.field_with("undefined", v.undefined, ByName{});
}
template <typename IO>
void mapping(IO& io, FilterParams::ZigZag& v) {
  io.field("amount", v.amount);
  io.field("ridges", v.ridges);
  io.field_with("style", v.style, ByName{});
}
template <typename IO>
void mapping(IO& io, FilterParams::Fibers& v) {
  io.field("variance", v.variance);
  io.field("strength", v.strength);
  io.field("seed", v.seed);
  io.field("foreground", v.foreground);
  io.field("background", v.background);
}
template <typename IO>
void mapping(IO& io, FilterParams::LensFlare& v) {
  io.field("brightness", v.brightness);
  io.field("centerX", v.center_x);
  io.field("centerY", v.center_y);
  // A lens is written by name, for example "prime35".
  io.field_with("lens", v.lens, ByName{});
}
template <typename IO>
void mapping(IO& io, FilterParams::LightingEffects& v) {
  // Each sends every light through to_json, which comes back to the ext::Light mapping below, so
  // the lights form an array of objects in their stored order.
  io.field_with("lights", v.lights, Each{});
  io.field("gloss", v.gloss);
  io.field("metallic", v.metallic);
  io.field("exposure", v.exposure);
  io.field("ambience", v.ambience);
  // Holds the name of a channel, not texture data; the height settings after it are written even
  // when the name is "none".
  io.field_with("texture", v.texture, ByName{});
  io.field("height", v.height);
  io.field("whiteIsHigh", v.white_is_high);
}
template <typename IO>
void mapping(IO& io, FilterParams::Relight& v) {
  io.field("angle", v.angle);
  io.field("elevation", v.elevation);
  io.field("intensity", v.intensity);
  io.field("ambient", v.ambient);
  io.field("warmth", v.warmth);
  io.field("softness", v.softness);
}
template <typename IO>
void mapping(IO& io, FilterParams::ReduceNoise& v) {
  io.field("strength", v.strength);
  io.field("preserveDetails", v.preserve_details);
  io.field("reduceColorNoise", v.reduce_color_noise);
  io.field("sharpenDetails", v.sharpen_details);
  io.field("removeJpegArtifact", v.remove_jpeg_artifact);
}
template <typename IO>
void mapping(IO& io, FilterParams::SmartBlur& v) {
  io.field("radius", v.radius);
  io.field("threshold", v.threshold);
  // Quality and mode are separate enumerations with their own tables; both have a middle or first
  // value with a plain name, so the key is needed to tell what a name refers to.
  io.field_with("quality", v.quality, ByName{});
  io.field_with("mode", v.mode, ByName{});
}
template <typename IO>
void mapping(IO& io, FilterParams::LensBlur& v) {
  io.field("radius", v.radius);
  io.field("blades", v.blades);
  io.field("curvature", v.curvature);
  io.field("rotation", v.rotation);
  // Names the depth source. The focal distance and the invert flag that follow are written
  // regardless of whether that source is "none".
  io.field_with("depth", v.depth, ByName{});
  io.field("focalDistance", v.focal_distance);
  io.field("invertDepth", v.invert_depth);
  io.field("brightness", v.brightness);
  io.field("threshold", v.threshold);
  io.field("noise", v.noise);
  // Uses the same distribution names as AddNoise.
  io.field_with("distribution", v.distribution, ByName{});
  io.field("monochromatic", v.monochromatic);
  io.field("seed", v.seed);
}
template <typename IO>
void mapping(IO& io, FilterParams::ShapeBlur& v) {
  io.field("radius", v.radius);
  io.field_with("shape", v.shape, ByName{});
}
template <typename IO>
void mapping(IO& io, FilterParams::TiltShift& v) {
  io.field("blur", v.blur);
  io.field("centerX", v.center_x);
  io.field("centerY", v.center_y);
  io.field("angle", v.angle);
  io.field("focus", v.focus);
  io.field("transition", v.transition);
}
template <typename IO>
void mapping(IO& io, FilterParams::IrisBlur& v) {
  // The three pin blurs look alike here, but the element type of each list selects its to_json
  // overload, so the objects in "pins" have different members from one filter to the next.
  io.field_with("pins", v.pins, Each{});
}
template <typename IO>
void mapping(IO& io, FilterParams::FieldBlur& v) {
  io.field_with("pins", v.pins, Each{});
}
template <typename IO>
void mapping(IO& io, FilterParams::SpinBlur& v) {
  io.field_with("pins", v.pins, Each{});
}
template <typename IO>
void mapping(IO& io, FilterParams::PathBlur& v) {
  // The same route as for pins, with the path records in the array.
  io.field_with("paths", v.paths, Each{});
}
template <typename IO>
void mapping(IO& io, FilterParams::Custom& v) {
  // The kernel is written under one key, in the order in which it is stored.
  io.field("kernel", v.kernel);
  io.field("scale", v.scale);
  io.field("offset", v.offset);
}
template <typename IO>
void mapping(IO& io, FilterParams::HsbHsl& v) {
  // Both members share one table, so "input" and "output" take their names from "rgb", "hsb" and
  // "hsl".
  io.field_with("input", v.input, ByName{});
  io.field_with("output", v.output, ByName{});
}
template <typename IO>
void mapping(IO& io, FilterParams::DeInterlace& v) {
  io.field("eliminateEven", v.eliminate_even);
  io.field("interpolate", v.interpolate);
}
template <typename IO>
void mapping(IO&, FilterParams::NtscColors&) {}
template <typename IO>
void mapping(IO& io, FilterParams::FilterGallery& v) {
  // Makes a nested record: each gallery effect becomes an object of its own inside the array, and
  // an empty list is written as an empty array.
  io.field_with("effects", v.effects, Each{});
}

template <typename IO>
void mapping(IO& io, ext::Light& v) {
  // There is no name table for this type above, so the member is written by a to_json overload of
  // its own through FilterOwn, not by ByName.
  io.field_with("kind", v.kind, FilterOwn{});
  io.field("x", v.x);
  io.field("y", v.y);
  io.field("z", v.z);
  // The target, the angles and the cone settings are written for each light, whatever its kind, so
  // all light objects have the same keys.
  io.field("targetX", v.target_x);
  io.field("targetY", v.target_y);
  io.field("angle", v.angle);
  io.field("elevation", v.elevation);
  io.field("color", v.color);
  io.field("intensity", v.intensity);
  io.field("cone", v.cone);
  io.field("hotspot", v.hotspot);
  io.field("radius", v.radius);
}

template <typename IO>
void mapping(IO& io, ext::IrisPin& v) {
  io.field("x", v.x);
  io.field("y", v.y);
  // The two radii are separate keys; the roundness and feather after them are further members and
  // are not folded into the radii.
  io.field("radiusX", v.radius_x);
  io.field("radiusY", v.radius_y);
  io.field("angle", v.angle);
  io.field("roundness", v.roundness);
  io.field("feather", v.feather);
  io.field("blur", v.blur);
}

template <typename IO>
void mapping(IO& io, ext::SpinPin& v) {
  io.field("x", v.x);
  io.field("y", v.y);
  io.field("radiusX", v.radius_x);
  io.field("radiusY", v.radius_y);
  io.field("angle", v.angle);
  // Differs from "angle" above: both keys are written, and neither is derived from the other.
  io.field("blurAngle", v.blur_angle);
}

template <typename IO>
void mapping(IO& io, ext::FieldPin& v) {
  io.field("x", v.x);
  io.field("y", v.y);
  io.field("blur", v.blur);
}

template <typename IO>
void mapping(IO& io, ext::BlurPath& v) {
  // The points stay together under one key; speed and taper apply to the path record as a whole.
  io.field("points", v.points);
  io.field("speed", v.speed);
  io.field("taper", v.taper);
}

template <typename IO>
void mapping(IO& io, artistic::GalleryEffect& v) {
  // This "filter" names the gallery filter and is not overwritten, because gallery effects are
  // written by their own to_json, which adds no tag. The outer record carries "filter":
  // "filterGallery" at its own level.
  io.field_with("filter", v.filter, GalleryKey{});
  // The adjustable values stay in a nested object under "values", so their keys cannot clash with
  // the fixed members beside them.
  io.field_with("values", v.values, Values{});
  io.field("foreground", v.foreground);
  io.field("background", v.background);
  io.field("color", v.color);
  io.field("seed", v.seed);
}

// Turns the mapping overloads into one object for tree_record. It must follow all of them: the
// parameter types come from other namespaces, so an overload declared below this line would not be
// found.
constexpr auto kFilterMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

// This and the next overloads are what the Each codec reaches through kFilterTree when it writes
// list elements.
json::Value to_json(const ext::Light& v) { return json::tree_record(v, kFilterMapping); }

json::Value to_json(const ext::IrisPin& v) { return json::tree_record(v, kFilterMapping); }

json::Value to_json(const ext::SpinPin& v) { return json::tree_record(v, kFilterMapping); }

json::Value to_json(const ext::FieldPin& v) { return json::tree_record(v, kFilterMapping); }

json::Value to_json(const ext::BlurPath& v) { return json::tree_record(v, kFilterMapping); }

// Used for the elements of a gallery's "effects" list, with the key and value codecs applied by
// the mapping.
json::Value to_json(const artistic::GalleryEffect& e) {
  return json::tree_record(e, kFilterMapping);
}

// Writes the active alternative's members first and adds the name afterwards. A MotionBlur with
// angle 30 and distance 10 gives "angle": 30 and "distance": 10 plus its "filter" name; Invert
// gives just {"filter": "invert"}.
json::Value to_json(const FilterParams& params) {
  json::Object o =
      std::visit([](const auto& f) { return json::tree_record(f, kFilterMapping); }, params.value);
  // The index of the active alternative selects its slot in tags(). As insert_or_assign replaces
  // an existing key, a variant member mapped to "filter" would be lost here.
  o.insert_or_assign("filter", json::Value(tags()[params.value.index()]));
  return o;
}

}  // namespace corvanthel_engine::records
