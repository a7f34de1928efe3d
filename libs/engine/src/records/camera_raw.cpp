/*
 * Converts camera raw settings, and the wheels inside them, between JSON trees and the algorithm
 * library's structs. Reading fills a default-constructed local through a RecordReader, checks the
 * outcome once in finish(), and hands the local to the caller after that check. Writing builds an
 * object under the same camelCase keys, so a member is listed once per direction and the two lists
 * have to agree for its value to survive a round trip. Wheels go through their own reader and
 * writer, and point curves become lists of [x, y] pairs.
 */
#include "corvanthel_engine/records/camera_raw.hpp"

#include "common.hpp"

namespace corvanthel_engine::records {

namespace raw = corvanthel_algo::camera_raw;
using detail::number;

namespace {

// from_json is an overload set, so its bare name cannot be deduced as a callable argument. This
// wrapper pins the raw::Wheel overload and gives the CameraRaw reader a single function to pass to
// defaulted.
json::Status wheel(const json::Value& v, json::Source source, raw::Wheel& out) {
  return from_json(v, source, out);
}

// Writes points in their stored order as nested arrays: {0, 0.5} and {1, 1} become [[0, 0.5], [1,
// 1]]. A coordinate that is not finite turns into null inside its pair, so the pair keeps its
// length of two. No points gives an empty array, not null.
json::Value curve(const std::vector<std::array<float, 2>>& points) {
  json::Array a;
  a.reserve(points.size());
  for (const auto& p : points) a.push_back(json::Array{number(p[0]), number(p[1])});
  return a;
}

}  // namespace

// Reads into a local wheel and assigns it at the end, so a failed read leaves the caller's wheel
// as it was.
json::Status from_json(const json::Value& v, json::Source source, raw::Wheel& out) {
  raw::Wheel w;
  // The 3 matches the number of defaulted calls below; a member added to the wheel changes both,
  // and the writer as well.
  json::RecordReader r(v, source, "struct Wheel", 3);
  r.defaulted("hue", w.hue);
  r.defaulted("sat", w.sat);
  r.defaulted("lum", w.lum);
  // The defaulted calls hand back nothing that is checked here, so this is the one point where a
  // bad record stops the read.
  CORVANTHEL_JSON_TRY(r.finish());
  out = w;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, raw::CameraRaw& out) {
  // The local starts with the struct's own default member values, and the calls below are given
  // its members directly as targets. The defaults therefore live in the struct and are not
  // repeated here.
  raw::CameraRaw c;
  // The 63 matches the 63 defaulted calls that follow, with a wheel counting as one member. Keep
  // the count, this list and the list in to_json in step when a member comes or goes.
  json::RecordReader r(v, source, "struct CameraRaw", 63);
  r.defaulted("temperature", c.temperature);
  r.defaulted("tint", c.tint);
  r.defaulted("exposure", c.exposure);
  r.defaulted("contrast", c.contrast);
  r.defaulted("highlights", c.highlights);
  r.defaulted("shadows", c.shadows);
  r.defaulted("whites", c.whites);
  r.defaulted("blacks", c.blacks);
  r.defaulted("texture", c.texture);
  r.defaulted("clarity", c.clarity);
  r.defaulted("dehaze", c.dehaze);
  r.defaulted("vibrance", c.vibrance);
  r.defaulted("saturation", c.saturation);
  // From here on many JSON keys differ from the C++ names: the key is camelCase and the member
  // snake_case, as in curveHighlights and curve_highlights. The strings are the stored format, so
  // renaming a C++ member must leave its key alone.
  r.defaulted("curveHighlights", c.curve_highlights);
  r.defaulted("curveLights", c.curve_lights);
  r.defaulted("curveDarks", c.curve_darks);
  r.defaulted("curveShadows", c.curve_shadows);
  r.defaulted("curveSplits", c.curve_splits);
  r.defaulted("pointCurve", c.point_curve);
  r.defaulted("pointCurveRed", c.point_curve_red);
  r.defaulted("pointCurveGreen", c.point_curve_green);
  r.defaulted("pointCurveBlue", c.point_curve_blue);
  r.defaulted("hslHue", c.hsl_hue);
  r.defaulted("hslSat", c.hsl_sat);
  r.defaulted("hslLum", c.hsl_lum);
  // The four grading wheels are nested records, so they pass the wheel function as an explicit
  // reader; the neighbouring members rely on the reader that defaulted picks for their type.
  r.defaulted("gradeShadows", c.grade_shadows, wheel);
  r.defaulted("gradeMidtones", c.grade_midtones, wheel);
  r.defaulted("gradeHighlights", c.grade_highlights, wheel);
  r.defaulted("gradeGlobal", c.grade_global, wheel);
  r.defaulted("gradeBlending", c.grade_blending);
  r.defaulted("gradeBalance", c.grade_balance);
  r.defaulted("sharpenAmount", c.sharpen_amount);
  r.defaulted("sharpenRadius", c.sharpen_radius);
  r.defaulted("sharpenDetail", c.sharpen_detail);
  r.defaulted("sharpenMasking", c.sharpen_masking);
  r.defaulted("noiseLuminance", c.noise_luminance);
  r.defaulted("noiseLuminanceDetail", c.noise_luminance_detail);
  r.defaulted("noiseColor", c.noise_color);
  r.defaulted("noiseColorDetail", c.noise_color_detail);
  r.defaulted("grainAmount", c.grain_amount);
  r.defaulted("grainSize", c.grain_size);
  r.defaulted("grainRoughness", c.grain_roughness);
  r.defaulted("vignetteAmount", c.vignette_amount);
  r.defaulted("vignetteMidpoint", c.vignette_midpoint);
  r.defaulted("vignetteRoundness", c.vignette_roundness);
  r.defaulted("vignetteFeather", c.vignette_feather);
  r.defaulted("vignetteHighlights", c.vignette_highlights);
  r.defaulted("vignetteStyle", c.vignette_style);
  r.defaulted("seed", c.seed);
  r.defaulted("pixelScale", c.pixel_scale);
  r.defaulted("calibrationShadowTint", c.calibration_shadow_tint);
  r.defaulted("calibrationRedHue", c.calibration_red_hue);
  r.defaulted("calibrationRedSaturation", c.calibration_red_saturation);
  r.defaulted("calibrationGreenHue", c.calibration_green_hue);
  r.defaulted("calibrationGreenSaturation", c.calibration_green_saturation);
  r.defaulted("calibrationBlueHue", c.calibration_blue_hue);
  r.defaulted("calibrationBlueSaturation", c.calibration_blue_saturation);
  r.defaulted("opticsDistortion", c.optics_distortion);
  r.defaulted("opticsVignetting", c.optics_vignetting);
  r.defaulted("geometryVertical", c.geometry_vertical);
  r.defaulted("geometryHorizontal", c.geometry_horizontal);
  r.defaulted("geometryRotate", c.geometry_rotate);
  r.defaulted("geometryScale", c.geometry_scale);
  // An early return here skips the assignment below, so a caller never sees a half-read set of
  // settings.
  CORVANTHEL_JSON_TRY(r.finish());
  // Moved instead of copied because the struct owns four point vectors; c is not used again.
  out = std::move(c);
  return {};
}

// Uses the three keys the wheel reader asks for. A component that is not finite is written as
// null.
json::Value to_json(const raw::Wheel& wheel) {
  return json::Object{
      {"hue", number(wheel.hue)}, {"sat", number(wheel.sat)}, {"lum", number(wheel.lum)}};
}

// Writes all 63 members, including those that still hold their default, so the output does not
// depend on what the defaults are. Floating-point scalars pass through number, which replaces NaN
// and infinity with null because JSON has no form for them.
json::Value to_json(const raw::CameraRaw& raw) {
  json::Object o;
  o.insert_or_assign("temperature", number(raw.temperature));
  o.insert_or_assign("tint", number(raw.tint));
  o.insert_or_assign("exposure", number(raw.exposure));
  o.insert_or_assign("contrast", number(raw.contrast));
  o.insert_or_assign("highlights", number(raw.highlights));
  o.insert_or_assign("shadows", number(raw.shadows));
  o.insert_or_assign("whites", number(raw.whites));
  o.insert_or_assign("blacks", number(raw.blacks));
  o.insert_or_assign("texture", number(raw.texture));
  o.insert_or_assign("clarity", number(raw.clarity));
  o.insert_or_assign("dehaze", number(raw.dehaze));
  o.insert_or_assign("vibrance", number(raw.vibrance));
  o.insert_or_assign("saturation", number(raw.saturation));
  o.insert_or_assign("curveHighlights", number(raw.curve_highlights));
  o.insert_or_assign("curveLights", number(raw.curve_lights));
  o.insert_or_assign("curveDarks", number(raw.curve_darks));
  o.insert_or_assign("curveShadows", number(raw.curve_shadows));
  o.insert_or_assign("curveSplits", detail::numbers(raw.curve_splits));
  // The combined curve and the three channel curves share one layout, a list of [x, y] pairs built
  // by curve().
  o.insert_or_assign("pointCurve", curve(raw.point_curve));
  o.insert_or_assign("pointCurveRed", curve(raw.point_curve_red));
  o.insert_or_assign("pointCurveGreen", curve(raw.point_curve_green));
  o.insert_or_assign("pointCurveBlue", curve(raw.point_curve_blue));
  o.insert_or_assign("hslHue", detail::numbers(raw.hsl_hue));
  o.insert_or_assign("hslSat", detail::numbers(raw.hsl_sat));
  o.insert_or_assign("hslLum", detail::numbers(raw.hsl_lum));
  // Overload resolution picks the wheel writer above, which gives a nested object with hue, sat
  // and lum.
  o.insert_or_assign("gradeShadows", to_json(raw.grade_shadows));
  o.insert_or_assign("gradeMidtones", to_json(raw.grade_midtones));
  o.insert_or_assign("gradeHighlights", to_json(raw.grade_highlights));
  o.insert_or_assign("gradeGlobal", to_json(raw.grade_global));
  o.insert_or_assign("gradeBlending", number(raw.grade_blending));
  o.insert_or_assign("gradeBalance", number(raw.grade_balance));
  o.insert_or_assign("sharpenAmount", number(raw.sharpen_amount));
  o.insert_or_assign("sharpenRadius", number(raw.sharpen_radius));
  o.insert_or_assign("sharpenDetail", number(raw.sharpen_detail));
  o.insert_or_assign("sharpenMasking", number(raw.sharpen_masking));
  o.insert_or_assign("noiseLuminance", number(raw.noise_luminance));
  o.insert_or_assign("noiseLuminanceDetail", number(raw.noise_luminance_detail));
  o.insert_or_assign("noiseColor", number(raw.noise_color));
  o.insert_or_assign("noiseColorDetail", number(raw.noise_color_detail));
  o.insert_or_assign("grainAmount", number(raw.grain_amount));
  o.insert_or_assign("grainSize", number(raw.grain_size));
  o.insert_or_assign("grainRoughness", number(raw.grain_roughness));
  o.insert_or_assign("vignetteAmount", number(raw.vignette_amount));
  o.insert_or_assign("vignetteMidpoint", number(raw.vignette_midpoint));
  o.insert_or_assign("vignetteRoundness", number(raw.vignette_roundness));
  o.insert_or_assign("vignetteFeather", number(raw.vignette_feather));
  o.insert_or_assign("vignetteHighlights", number(raw.vignette_highlights));
  // The style and the seed are stored as plain values without passing through number, so the null
  // substitution does not apply to them.
  o.insert_or_assign("vignetteStyle", json::Value(raw.vignette_style));
  o.insert_or_assign("seed", json::Value(raw.seed));
  o.insert_or_assign("pixelScale", number(raw.pixel_scale));
  o.insert_or_assign("calibrationShadowTint", number(raw.calibration_shadow_tint));
  o.insert_or_assign("calibrationRedHue", number(raw.calibration_red_hue));
  o.insert_or_assign("calibrationRedSaturation", number(raw.calibration_red_saturation));
  o.insert_or_assign("calibrationGreenHue", number(raw.calibration_green_hue));
  o.insert_or_assign("calibrationGreenSaturation", number(raw.calibration_green_saturation));
  o.insert_or_assign("calibrationBlueHue", number(raw.calibration_blue_hue));
  o.insert_or_assign("calibrationBlueSaturation", number(raw.calibration_blue_saturation));
  o.insert_or_assign("opticsDistortion", number(raw.optics_distortion));
  o.insert_or_assign("opticsVignetting", number(raw.optics_vignetting));
  o.insert_or_assign("geometryVertical", number(raw.geometry_vertical));
  o.insert_or_assign("geometryHorizontal", number(raw.geometry_horizontal));
  o.insert_or_assign("geometryRotate", number(raw.geometry_rotate));
  o.insert_or_assign("geometryScale", number(raw.geometry_scale));
  return o;
}

}  // namespace corvanthel_engine::records
