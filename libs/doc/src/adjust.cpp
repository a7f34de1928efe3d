#include "corvanthel_doc/adjust.hpp"

#include <cmath>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc::adjust {

namespace {

// x reduced into [0, 360): the remainder of truncated division, plus 360 when negative.
float wrap(float x) {
  float r = std::fmod(x, 360.0f);
  if (r < 0.0f) r += 360.0f;
  return r;
}

float min_f(float a, float b) { return b < a ? b : a; }

}  // namespace

std::array<float, 4> HueRange::canonical_bounds() const {
  for (float b : bounds)
    if (!std::isfinite(b)) return {-45.0f, -15.0f, 15.0f, 45.0f};
  const float c0 = bounds[0];
  const float cap = c0 + 359.0f;
  const float c1 = min_f(c0 + wrap(bounds[1] - c0), cap);
  const float c2 = min_f(c1 + wrap(bounds[2] - c1), cap);
  const float c3 = min_f(c2 + wrap(bounds[3] - c2), cap);
  const float m = (c1 + c2) * 0.5f;
  const float shift = wrap(m + 30.0f) - 30.0f - m;
  return {c0 + shift, c1 + shift, c2 + shift, c3 + shift};
}

bool operator==(const Adjustment::ColorLookup& a, const Adjustment::ColorLookup& b) {
  const bool same_lut = a.lut == b.lut || (a.lut && b.lut && *a.lut == *b.lut);
  return a.name == b.name && same_lut && a.size == b.size && a.tetrahedral == b.tetrahedral &&
         a.dither == b.dither;
}

std::string_view name(ToneSpace v) { return kToneSpaceNames.name(v); }
std::optional<ToneSpace> parse_tone_space(std::string_view text) {
  return kToneSpaceNames.parse(text);
}
std::string_view kind_name(const Adjustment& v) { return kind_row(v).variant; }

std::string debug_string(ToneSpace v) { return std::string(name(v)); }

std::string debug_string(const LevelsChannel& v) {
  return detail::Rec("LevelsChannel")
      .f("in_black", v.in_black)
      .f("in_white", v.in_white)
      .f("gamma", v.gamma)
      .f("out_black", v.out_black)
      .f("out_white", v.out_white)
      .done();
}

std::string debug_string(const CurvePoint& v) {
  return detail::Rec("CurvePoint").f("input", v.input).f("output", v.output).done();
}

std::string debug_string(const HueRange& v) {
  return detail::Rec("HueRange")
      .f("hue", v.hue)
      .f("saturation", v.saturation)
      .f("lightness", v.lightness)
      .f("bounds", v.bounds)
      .done();
}

std::string debug_string(const Adjustment& v) {
  using A = Adjustment;
  const std::string_view kind = kind_name(v);
  detail::Rec r(kind);
  std::visit(corvanthel_base::overloaded{
                 [&](const A::BrightnessContrast& a) {
                   r.f("brightness", a.brightness).f("contrast", a.contrast).f("legacy", a.legacy);
                 },
                 [&](const A::Levels& a) {
                   r.f("master", a.master).f("per_channel", a.per_channel).f("space", a.space).f("black", a.black);
                 },
                 [&](const A::Curves& a) {
                   r.f("master", a.master).f("per_channel", a.per_channel).f("space", a.space).f("black", a.black);
                 },
                 [&](const A::Exposure& a) {
                   r.f("exposure", a.exposure).f("offset", a.offset).f("gamma", a.gamma);
                 },
                 [&](const A::Vibrance& a) {
                   r.f("vibrance", a.vibrance).f("saturation", a.saturation);
                 },
                 [&](const A::HueSaturation& a) {
                   r.f("hue", a.hue)
                       .f("saturation", a.saturation)
                       .f("lightness", a.lightness)
                       .f("colorize", a.colorize)
                       .f("ranges", a.ranges);
                 },
                 [&](const A::ColorBalance& a) {
                   r.f("shadows", a.shadows)
                       .f("midtones", a.midtones)
                       .f("highlights", a.highlights)
                       .f("preserve_luminosity", a.preserve_luminosity);
                 },
                 [&](const A::BlackWhite& a) { r.f("weights", a.weights).f("tint", a.tint); },
                 [&](const A::PhotoFilter& a) {
                   r.f("color", a.color).f("density", a.density).f("preserve_luminosity", a.preserve_luminosity);
                 },
                 [&](const A::ChannelMixer& a) {
                   r.f("matrix", a.matrix).f("monochrome", a.monochrome).f("cmyk", a.cmyk);
                 },
                 [&](const A::ColorLookup& a) {
                   r.f("name", a.name)
                       .raw("lut", a.lut ? "Some(<" + std::to_string(a.lut->size()) + " values>)" : "None")
                       .f("size", a.size)
                       .f("tetrahedral", a.tetrahedral)
                       .f("dither", a.dither);
                 },
                 [&](const A::Invert&) {},
                 [&](const A::Posterize& a) { r.f("levels", a.levels); },
                 [&](const A::Threshold& a) { r.f("level", a.level); },
                 [&](const A::GradientMap& a) {
                   r.f("stops", a.stops).f("reverse", a.reverse).f("dither", a.dither).f("ink_stops", a.ink_stops);
                 },
                 [&](const A::SelectiveColor& a) {
                   r.f("relative", a.relative).f("adjustments", a.adjustments);
                 },
                 [&](const A::Unsupported& a) { r.f("psd_key", a.psd_key).f("raw", a.raw); },
             },
             v.kind);
  return r.done();
}

}  // namespace corvanthel_doc::adjust
