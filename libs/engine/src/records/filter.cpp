#include "corvanthel_engine/records/filter.hpp"

#include <array>
#include <variant>

#include "common.hpp"
#include "corvanthel_engine/records/kinds.hpp"

namespace corvanthel_engine::records {

using corvanthel_algo::FilterParams;
namespace ext = corvanthel_algo::params_ext;
namespace artistic = corvanthel_algo::artistic;
using detail::number;

namespace {

constexpr auto kRadialMethodNames =
    corvanthel_base::enum_names<corvanthel_algo::RadialMethod>("spin", "zoom");
constexpr auto kDistributionNames =
    corvanthel_base::enum_names<corvanthel_algo::Distribution>("uniform", "gaussian");
constexpr auto kPreserveNames =
    corvanthel_base::enum_names<corvanthel_algo::Preserve>("squareness", "roundness");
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
constexpr auto kTextureChannelNames = corvanthel_base::enum_names<corvanthel_algo::TextureChannel>(
    "none", "red", "green", "blue", "alpha", "luminance");
constexpr auto kBlurQualityNames =
    corvanthel_base::enum_names<corvanthel_algo::BlurQuality>("low", "medium", "high");
constexpr auto kSmartBlurModeNames = corvanthel_base::enum_names<corvanthel_algo::SmartBlurMode>(
    "normal", "edgeOnly", "overlayEdge");
constexpr auto kDepthSourceNames =
    corvanthel_base::enum_names<corvanthel_algo::DepthSource>("none", "transparency", "layerMask");
constexpr auto kBlurShapeNames = corvanthel_base::enum_names<corvanthel_algo::BlurShape>(
    "circle", "ring", "square", "diamond", "triangle", "hexagon", "star", "heart", "cross");
constexpr auto kHsbModelNames =
    corvanthel_base::enum_names<corvanthel_algo::HsbModel>("rgb", "hsb", "hsl");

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

constexpr std::array<std::string_view, std::variant_size_v<decltype(FilterParams::value)>> kTags = {
    "gaussianBlur",
    "boxBlur",
    "motionBlur",
    "radialBlur",
    "surfaceBlur",
    "unsharpMask",
    "smartSharpen",
    "highPass",
    "addNoise",
    "median",
    "dustAndScratches",
    "minimum",
    "maximum",
    "offset",
    "mosaic",
    "emboss",
    "findEdges",
    "solarize",
    "invert",
    "desaturate",
    "twirl",
    "pinch",
    "spherize",
    "wave",
    "ripple",
    "polarCoordinates",
    "colorHalftone",
    "crystallize",
    "facet",
    "fragment",
    "mezzotint",
    "pointillize",
    "diffuse",
    "extrude",
    "oilPaint",
    "tiles",
    "traceContour",
    "wind",
    "displace",
    "shear",
    "zigZag",
    "fibers",
    "lensFlare",
    "lightingEffects",
    "relight",
    "reduceNoise",
    "smartBlur",
    "lensBlur",
    "shapeBlur",
    "tiltShift",
    "irisBlur",
    "fieldBlur",
    "spinBlur",
    "pathBlur",
    "custom",
    "hsbHsl",
    "deInterlace",
    "ntscColors",
    "filterGallery",
};

template <typename T, typename F>
json::Value list(const std::vector<T>& items, F&& one) {
  json::Array a;
  a.reserve(items.size());
  for (const T& item : items) a.push_back(one(item));
  return a;
}

// Points as bare [x, y] arrays.
json::Value points(const std::vector<std::array<float, 2>>& ps) {
  return list(ps, [](const std::array<float, 2>& p) {
    return json::Value(json::Array{number(p[0]), number(p[1])});
  });
}

// The members of each variant besides "filter".
json::Object members(const FilterParams::GaussianBlur& f) { return {{"radius", number(f.radius)}}; }
json::Object members(const FilterParams::BoxBlur& f) { return {{"radius", number(f.radius)}}; }
json::Object members(const FilterParams::MotionBlur& f) {
  return {{"angle", number(f.angle)}, {"distance", number(f.distance)}};
}
json::Object members(const FilterParams::RadialBlur& f) {
  return {{"amount", number(f.amount)},
          {"method", json::Value(name(f.method))},
          {"centerX", number(f.center_x)},
          {"centerY", number(f.center_y)}};
}
json::Object members(const FilterParams::SurfaceBlur& f) {
  return {{"radius", number(f.radius)}, {"threshold", number(f.threshold)}};
}
json::Object members(const FilterParams::UnsharpMask& f) {
  return {{"amount", number(f.amount)},
          {"radius", number(f.radius)},
          {"threshold", number(f.threshold)}};
}
json::Object members(const FilterParams::SmartSharpen& f) {
  return {{"amount", number(f.amount)},
          {"radius", number(f.radius)},
          {"reduceNoise", number(f.reduce_noise)}};
}
json::Object members(const FilterParams::HighPass& f) { return {{"radius", number(f.radius)}}; }
json::Object members(const FilterParams::AddNoise& f) {
  return {{"amount", number(f.amount)},
          {"distribution", json::Value(name(f.distribution))},
          {"monochromatic", json::Value(f.monochromatic)},
          {"seed", json::Value(f.seed)}};
}
json::Object members(const FilterParams::Median& f) { return {{"radius", number(f.radius)}}; }
json::Object members(const FilterParams::DustAndScratches& f) {
  return {{"radius", number(f.radius)}, {"threshold", number(f.threshold)}};
}
json::Object members(const FilterParams::Minimum& f) {
  return {{"radius", number(f.radius)}, {"preserve", json::Value(name(f.preserve))}};
}
json::Object members(const FilterParams::Maximum& f) {
  return {{"radius", number(f.radius)}, {"preserve", json::Value(name(f.preserve))}};
}
json::Object members(const FilterParams::Offset& f) {
  return {{"horizontal", json::Value(f.horizontal)},
          {"vertical", json::Value(f.vertical)},
          {"undefined", json::Value(name(f.undefined))}};
}
json::Object members(const FilterParams::Mosaic& f) { return {{"cellSize", number(f.cell_size)}}; }
json::Object members(const FilterParams::Emboss& f) {
  return {{"angle", number(f.angle)}, {"height", number(f.height)}, {"amount", number(f.amount)}};
}
json::Object members(const FilterParams::FindEdges&) { return {}; }
json::Object members(const FilterParams::Solarize&) { return {}; }
json::Object members(const FilterParams::Invert&) { return {}; }
json::Object members(const FilterParams::Desaturate&) { return {}; }
json::Object members(const FilterParams::Twirl& f) { return {{"angle", number(f.angle)}}; }
json::Object members(const FilterParams::Pinch& f) { return {{"amount", number(f.amount)}}; }
json::Object members(const FilterParams::Spherize& f) {
  return {{"amount", number(f.amount)}, {"mode", json::Value(name(f.mode))}};
}
json::Object members(const FilterParams::Wave& f) {
  return {
      {"generators", json::Value(f.generators)},     {"wavelengthMin", number(f.wavelength_min)},
      {"wavelengthMax", number(f.wavelength_max)},   {"amplitudeMin", number(f.amplitude_min)},
      {"amplitudeMax", number(f.amplitude_max)},     {"waveType", json::Value(name(f.wave_type))},
      {"undefined", json::Value(name(f.undefined))}, {"seed", json::Value(f.seed)}};
}
json::Object members(const FilterParams::Ripple& f) {
  return {{"amount", number(f.amount)}, {"size", json::Value(name(f.size))}};
}
json::Object members(const FilterParams::PolarCoordinates& f) {
  return {{"mode", json::Value(name(f.mode))}};
}
json::Object members(const FilterParams::ColorHalftone& f) {
  return {{"maxRadius", number(f.max_radius)}, {"angles", detail::numbers(f.angles)}};
}
json::Object members(const FilterParams::Crystallize& f) {
  return {{"cellSize", number(f.cell_size)}, {"seed", json::Value(f.seed)}};
}
json::Object members(const FilterParams::Facet&) { return {}; }
json::Object members(const FilterParams::Fragment&) { return {}; }
json::Object members(const FilterParams::Mezzotint& f) {
  return {{"kind", json::Value(name(f.kind))}, {"seed", json::Value(f.seed)}};
}
json::Object members(const FilterParams::Pointillize& f) {
  return {{"cellSize", number(f.cell_size)},
          {"seed", json::Value(f.seed)},
          {"background", detail::numbers(f.background)}};
}
json::Object members(const FilterParams::Diffuse& f) {
  return {{"mode", json::Value(name(f.mode))}, {"seed", json::Value(f.seed)}};
}
json::Object members(const FilterParams::Extrude& f) {
  return {{"kind", json::Value(name(f.kind))},
          {"size", number(f.size)},
          {"depth", number(f.depth)},
          {"levelBased", json::Value(f.level_based)},
          {"solidFront", json::Value(f.solid_front)},
          {"maskIncomplete", json::Value(f.mask_incomplete)},
          {"seed", json::Value(f.seed)}};
}
json::Object members(const FilterParams::OilPaint& f) {
  return {{"stylization", number(f.stylization)},
          {"cleanliness", number(f.cleanliness)},
          {"scale", number(f.scale)},
          {"bristleDetail", number(f.bristle_detail)},
          {"lighting", json::Value(f.lighting)},
          {"angle", number(f.angle)},
          {"shine", number(f.shine)}};
}
json::Object members(const FilterParams::Tiles& f) {
  return {{"count", json::Value(f.count)},
          {"maxOffset", number(f.max_offset)},
          {"fill", json::Value(name(f.fill))},
          {"foreground", detail::numbers(f.foreground)},
          {"background", detail::numbers(f.background)},
          {"seed", json::Value(f.seed)}};
}
json::Object members(const FilterParams::TraceContour& f) {
  return {{"level", number(f.level)}, {"upper", json::Value(f.upper)}};
}
json::Object members(const FilterParams::Wind& f) {
  return {{"method", json::Value(name(f.method))},
          {"fromRight", json::Value(f.from_right)},
          {"seed", json::Value(f.seed)}};
}
json::Object members(const FilterParams::Displace& f) {
  return {{"horizontal", number(f.horizontal)},
          {"vertical", number(f.vertical)},
          {"stretch", json::Value(f.stretch)},
          {"undefined", json::Value(name(f.undefined))}};
}
json::Object members(const FilterParams::Shear& f) {
  return {{"points", points(f.points)}, {"undefined", json::Value(name(f.undefined))}};
}
json::Object members(const FilterParams::ZigZag& f) {
  return {{"amount", number(f.amount)},
          {"ridges", number(f.ridges)},
          {"style", json::Value(name(f.style))}};
}
json::Object members(const FilterParams::Fibers& f) {
  return {{"variance", number(f.variance)},
          {"strength", number(f.strength)},
          {"seed", json::Value(f.seed)},
          {"foreground", detail::numbers(f.foreground)},
          {"background", detail::numbers(f.background)}};
}
json::Object members(const FilterParams::LensFlare& f) {
  return {{"brightness", number(f.brightness)},
          {"centerX", number(f.center_x)},
          {"centerY", number(f.center_y)},
          {"lens", json::Value(name(f.lens))}};
}
json::Object members(const FilterParams::LightingEffects& f) {
  return {{"lights", list(f.lights, [](const auto& x) { return to_json(x); })},
          {"gloss", number(f.gloss)},
          {"metallic", number(f.metallic)},
          {"exposure", number(f.exposure)},
          {"ambience", number(f.ambience)},
          {"texture", json::Value(name(f.texture))},
          {"height", number(f.height)},
          {"whiteIsHigh", json::Value(f.white_is_high)}};
}
json::Object members(const FilterParams::Relight& f) {
  return {{"angle", number(f.angle)},         {"elevation", number(f.elevation)},
          {"intensity", number(f.intensity)}, {"ambient", number(f.ambient)},
          {"warmth", number(f.warmth)},       {"softness", number(f.softness)}};
}
json::Object members(const FilterParams::ReduceNoise& f) {
  return {{"strength", number(f.strength)},
          {"preserveDetails", number(f.preserve_details)},
          {"reduceColorNoise", number(f.reduce_color_noise)},
          {"sharpenDetails", number(f.sharpen_details)},
          {"removeJpegArtifact", json::Value(f.remove_jpeg_artifact)}};
}
json::Object members(const FilterParams::SmartBlur& f) {
  return {{"radius", number(f.radius)},
          {"threshold", number(f.threshold)},
          {"quality", json::Value(name(f.quality))},
          {"mode", json::Value(name(f.mode))}};
}
json::Object members(const FilterParams::LensBlur& f) {
  return {{"radius", number(f.radius)},
          {"blades", json::Value(f.blades)},
          {"curvature", number(f.curvature)},
          {"rotation", number(f.rotation)},
          {"depth", json::Value(name(f.depth))},
          {"focalDistance", number(f.focal_distance)},
          {"invertDepth", json::Value(f.invert_depth)},
          {"brightness", number(f.brightness)},
          {"threshold", number(f.threshold)},
          {"noise", number(f.noise)},
          {"distribution", json::Value(name(f.distribution))},
          {"monochromatic", json::Value(f.monochromatic)},
          {"seed", json::Value(f.seed)}};
}
json::Object members(const FilterParams::ShapeBlur& f) {
  return {{"radius", number(f.radius)}, {"shape", json::Value(name(f.shape))}};
}
json::Object members(const FilterParams::TiltShift& f) {
  return {{"blur", number(f.blur)},        {"centerX", number(f.center_x)},
          {"centerY", number(f.center_y)}, {"angle", number(f.angle)},
          {"focus", number(f.focus)},      {"transition", number(f.transition)}};
}
json::Object members(const FilterParams::IrisBlur& f) {
  return {{"pins", list(f.pins, [](const auto& x) { return to_json(x); })}};
}
json::Object members(const FilterParams::FieldBlur& f) {
  return {{"pins", list(f.pins, [](const auto& x) { return to_json(x); })}};
}
json::Object members(const FilterParams::SpinBlur& f) {
  return {{"pins", list(f.pins, [](const auto& x) { return to_json(x); })}};
}
json::Object members(const FilterParams::PathBlur& f) {
  return {{"paths", list(f.paths, [](const auto& x) { return to_json(x); })}};
}
json::Object members(const FilterParams::Custom& f) {
  return {{"kernel", list(f.kernel, [](float x) { return number(x); })},
          {"scale", number(f.scale)},
          {"offset", number(f.offset)}};
}
json::Object members(const FilterParams::HsbHsl& f) {
  return {{"input", json::Value(name(f.input))}, {"output", json::Value(name(f.output))}};
}
json::Object members(const FilterParams::DeInterlace& f) {
  return {{"eliminateEven", json::Value(f.eliminate_even)},
          {"interpolate", json::Value(f.interpolate)}};
}
json::Object members(const FilterParams::NtscColors&) { return {}; }
json::Object members(const FilterParams::FilterGallery& f) {
  return {{"effects", list(f.effects, [](const auto& x) { return to_json(x); })}};
}

}  // namespace

json::Value to_json(const ext::Light& l) {
  return json::Object{{"kind", to_json(l.kind)},
                      {"x", number(l.x)},
                      {"y", number(l.y)},
                      {"z", number(l.z)},
                      {"targetX", number(l.target_x)},
                      {"targetY", number(l.target_y)},
                      {"angle", number(l.angle)},
                      {"elevation", number(l.elevation)},
                      {"color", detail::numbers(l.color)},
                      {"intensity", number(l.intensity)},
                      {"cone", number(l.cone)},
                      {"hotspot", number(l.hotspot)},
                      {"radius", number(l.radius)}};
}

json::Value to_json(const ext::IrisPin& p) {
  return json::Object{{"x", number(p.x)},
                      {"y", number(p.y)},
                      {"radiusX", number(p.radius_x)},
                      {"radiusY", number(p.radius_y)},
                      {"angle", number(p.angle)},
                      {"roundness", number(p.roundness)},
                      {"feather", number(p.feather)},
                      {"blur", number(p.blur)}};
}

json::Value to_json(const ext::SpinPin& p) {
  return json::Object{{"x", number(p.x)},
                      {"y", number(p.y)},
                      {"radiusX", number(p.radius_x)},
                      {"radiusY", number(p.radius_y)},
                      {"angle", number(p.angle)},
                      {"blurAngle", number(p.blur_angle)}};
}

json::Value to_json(const ext::FieldPin& p) {
  return json::Object{{"x", number(p.x)}, {"y", number(p.y)}, {"blur", number(p.blur)}};
}

json::Value to_json(const ext::BlurPath& p) {
  return json::Object{
      {"points", points(p.points)}, {"speed", number(p.speed)}, {"taper", number(p.taper)}};
}

json::Value to_json(const artistic::GalleryEffect& e) {
  json::Object values;
  for (const auto& [key, value] : e.values) values.insert_or_assign(key, number(value));
  return json::Object{{"filter", json::Value(artistic::key(e.filter))},
                      {"values", std::move(values)},
                      {"foreground", detail::numbers(e.foreground)},
                      {"background", detail::numbers(e.background)},
                      {"color", detail::numbers(e.color)},
                      {"seed", e.seed ? json::Value(*e.seed) : json::Value()}};
}

json::Value to_json(const FilterParams& params) {
  json::Object o = std::visit([](const auto& f) { return members(f); }, params.value);
  o.insert_or_assign("filter", json::Value(kTags[params.value.index()]));
  return o;
}

}  // namespace corvanthel_engine::records
