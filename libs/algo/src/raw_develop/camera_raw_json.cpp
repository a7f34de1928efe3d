// The JSON form of the camera raw development settings.
#include "corvanthel_algo/camera_raw_json.hpp"

#include "corvanthel_base/json_mapping.hpp"

namespace corvanthel_algo::camera_raw {

namespace raw = corvanthel_algo::camera_raw;

namespace {

// A colour-grading wheel through its own record form.
struct WheelForm {
  // The caller's source is handed on unchanged, and the status of the inner read is returned as it
  // is, so a failure within a wheel reaches whatever reads the enclosing settings.
  static json::Status read(const json::Value& v, json::Source source, raw::Wheel& out) {
    return from_json(v, source, out);
  }
  // Counterpart of read: both go through the same three-key mapping of a wheel, so the two
  // directions agree on its keys.
  static json::Value tree(const raw::Wheel& v) { return to_json(v); }
};

// Both from_json and to_json of a wheel run this one list through kMapping, with IO deciding the
// direction. A key changed here therefore changes for reading and writing together.
template <typename IO>
void mapping(IO& io, raw::Wheel& v) {
  io.defaulted("hue", v.hue);
  io.defaulted("sat", v.sat);
  io.defaulted("lum", v.lum);
}

// A field of CameraRaw takes part in the JSON only through its line here. A new setting without
// one is neither read nor written, and a round trip loses it. Keys are spelled apart from the
// member names, so renaming a member leaves the JSON as it was, while editing a key changes the
// format.
template <typename IO>
void mapping(IO& io, raw::CameraRaw& v) {
  io.defaulted("temperature", v.temperature);
  io.defaulted("tint", v.tint);
  io.defaulted("exposure", v.exposure);
  io.defaulted("contrast", v.contrast);
  io.defaulted("highlights", v.highlights);
  io.defaulted("shadows", v.shadows);
  io.defaulted("whites", v.whites);
  io.defaulted("blacks", v.blacks);
  io.defaulted("texture", v.texture);
  io.defaulted("clarity", v.clarity);
  io.defaulted("dehaze", v.dehaze);
  io.defaulted("vibrance", v.vibrance);
  io.defaulted("saturation", v.saturation);
  io.defaulted("curveHighlights", v.curve_highlights);
  io.defaulted("curveLights", v.curve_lights);
  io.defaulted("curveDarks", v.curve_darks);
  io.defaulted("curveShadows", v.curve_shadows);
  io.defaulted("curveSplits", v.curve_splits);
  io.defaulted("pointCurve", v.point_curve);
  io.defaulted("pointCurveRed", v.point_curve_red);
  io.defaulted("pointCurveGreen", v.point_curve_green);
  io.defaulted("pointCurveBlue", v.point_curve_blue);
  io.defaulted("hslHue", v.hsl_hue);
  io.defaulted("hslSat", v.hsl_sat);
  io.defaulted("hslLum", v.hsl_lum);
  // A wheel is a record, not a single value, so it needs WheelForm to nest it: the hue of the
  // shadows sits under "hue" inside "gradeShadows". The same three inner keys serve all four
  // wheels without clashing.
  io.defaulted_with("gradeShadows", v.grade_shadows, WheelForm{});
  io.defaulted_with("gradeMidtones", v.grade_midtones, WheelForm{});
  io.defaulted_with("gradeHighlights", v.grade_highlights, WheelForm{});
  io.defaulted_with("gradeGlobal", v.grade_global, WheelForm{});
  io.defaulted("gradeBlending", v.grade_blending);
  io.defaulted("gradeBalance", v.grade_balance);
  io.defaulted("sharpenAmount", v.sharpen_amount);
  io.defaulted("sharpenRadius", v.sharpen_radius);
  io.defaulted("sharpenDetail", v.sharpen_detail);
  io.defaulted("sharpenMasking", v.sharpen_masking);
  io.defaulted("noiseLuminance", v.noise_luminance);
  io.defaulted("noiseLuminanceDetail", v.noise_luminance_detail);
  io.defaulted("noiseColor", v.noise_color);
  io.defaulted("noiseColorDetail", v.noise_color_detail);
  io.defaulted("grainAmount", v.grain_amount);
  io.defaulted("grainSize", v.grain_size);
  io.defaulted("grainRoughness", v.grain_roughness);
  io.defaulted("vignetteAmount", v.vignette_amount);
  io.defaulted("vignetteMidpoint", v.vignette_midpoint);
  io.defaulted("vignetteRoundness", v.vignette_roundness);
  io.defaulted("vignetteFeather", v.vignette_feather);
  io.defaulted("vignetteHighlights", v.vignette_highlights);
  io.defaulted("vignetteStyle", v.vignette_style);
  io.defaulted("seed", v.seed);
  // No range is given here; stage_scale limits the value when a stage uses it, so 4 acts as 1 and
  // 0 acts as 0.01.
  io.defaulted("pixelScale", v.pixel_scale);
  io.defaulted("calibrationShadowTint", v.calibration_shadow_tint);
  io.defaulted("calibrationRedHue", v.calibration_red_hue);
  io.defaulted("calibrationRedSaturation", v.calibration_red_saturation);
  io.defaulted("calibrationGreenHue", v.calibration_green_hue);
  io.defaulted("calibrationGreenSaturation", v.calibration_green_saturation);
  io.defaulted("calibrationBlueHue", v.calibration_blue_hue);
  io.defaulted("calibrationBlueSaturation", v.calibration_blue_saturation);
  io.defaulted("opticsDistortion", v.optics_distortion);
  io.defaulted("opticsVignetting", v.optics_vignetting);
  io.defaulted("geometryVertical", v.geometry_vertical);
  io.defaulted("geometryHorizontal", v.geometry_horizontal);
  io.defaulted("geometryRotate", v.geometry_rotate);
  io.defaulted("geometryScale", v.geometry_scale);
}

// An overloaded template cannot be passed by name as an argument; this generic lambda can, and
// picks the overload from the type of v. Both overloads take v by non-const reference, so a const
// record would not compile here, even for writing.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

json::Status from_json(const json::Value& v, json::Source source, raw::Wheel& out) {
  return json::read_record(v, source, "struct Wheel", out, kMapping);
}

json::Status from_json(const json::Value& v, json::Source source, raw::CameraRaw& out) {
  return json::read_record(v, source, "struct CameraRaw", out, kMapping);
}

json::Value to_json(const raw::Wheel& wheel) { return json::tree_record(wheel, kMapping); }

json::Value to_json(const raw::CameraRaw& raw) { return json::tree_record(raw, kMapping); }

}  // namespace corvanthel_algo::camera_raw
