// The one mapping of the adjustment records: each record's members in order, walked by the JSON
// writers and readers and by the debug text alike; and each kind's command form, the parameters
// its commands take, walked by the engine.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/adjust_json.hpp"

namespace corvanthel_doc::adjust {

template <typename IO>
void mapping(IO& io, LevelsChannel& v) {
  io.field("in_black", v.in_black);
  io.field("in_white", v.in_white);
  io.field("gamma", v.gamma);
  io.field("out_black", v.out_black);
  io.field("out_white", v.out_white);
}
template <typename IO>
void mapping(IO& io, CurvePoint& v) {
  io.field("input", v.input);
  io.field("output", v.output);
}
template <typename IO>
void mapping(IO& io, HueRange& v) {
  io.field("hue", v.hue);
  io.field("saturation", v.saturation);
  io.field("lightness", v.lightness);
  io.field("bounds", v.bounds);
}

template <typename IO>
void mapping(IO& io, Adjustment::BrightnessContrast& v) {
  io.field("brightness", v.brightness);
  io.field("contrast", v.contrast);
  io.field("legacy", v.legacy);
}
template <typename IO>
void mapping(IO& io, Adjustment::Levels& v) {
  io.field("master", v.master);
  io.field("per_channel", v.per_channel);
  io.defaulted_to("space", v.space, ToneSpace::Rgb);
  io.defaulted_to("black", v.black, LevelsChannel::identity());
}
template <typename IO>
void mapping(IO& io, Adjustment::Curves& v) {
  io.field("master", v.master);
  io.field("per_channel", v.per_channel);
  io.defaulted_to("space", v.space, ToneSpace::Rgb);
  io.defaulted_to("black", v.black, std::vector<CurvePoint>{});
}
template <typename IO>
void mapping(IO& io, Adjustment::Exposure& v) {
  io.field("exposure", v.exposure);
  io.field("offset", v.offset);
  io.field("gamma", v.gamma);
}
template <typename IO>
void mapping(IO& io, Adjustment::Vibrance& v) {
  io.field("vibrance", v.vibrance);
  io.field("saturation", v.saturation);
}
template <typename IO>
void mapping(IO& io, Adjustment::HueSaturation& v) {
  io.field("hue", v.hue);
  io.field("saturation", v.saturation);
  io.field("lightness", v.lightness);
  io.field("colorize", v.colorize);
  io.defaulted_to("ranges", v.ranges, default_hue_ranges());
}
template <typename IO>
void mapping(IO& io, Adjustment::ColorBalance& v) {
  io.field("shadows", v.shadows);
  io.field("midtones", v.midtones);
  io.field("highlights", v.highlights);
  io.field("preserve_luminosity", v.preserve_luminosity);
}
template <typename IO>
void mapping(IO& io, Adjustment::BlackWhite& v) {
  io.field("weights", v.weights);
  io.optional("tint", v.tint);
}
template <typename IO>
void mapping(IO& io, Adjustment::PhotoFilter& v) {
  io.field("color", v.color);
  io.field("density", v.density);
  io.field("preserve_luminosity", v.preserve_luminosity);
}
template <typename IO>
void mapping(IO& io, Adjustment::ChannelMixer& v) {
  io.field("matrix", v.matrix);
  io.field("monochrome", v.monochrome);
  io.omittable("cmyk", v.cmyk, !v.cmyk);
}
template <typename IO>
void mapping(IO& io, Adjustment::ColorLookup& v) {
  io.field("name", v.name);
  io.optional("lut", v.lut);
  io.field("size", v.size);
  io.defaulted_to("tetrahedral", v.tetrahedral, false);
  io.defaulted_to("dither", v.dither, false);
}
template <typename IO>
void mapping(IO&, Adjustment::Invert&) {}
template <typename IO>
void mapping(IO& io, Adjustment::Posterize& v) {
  io.field("levels", v.levels);
}
template <typename IO>
void mapping(IO& io, Adjustment::Threshold& v) {
  io.field("level", v.level);
}
template <typename IO>
void mapping(IO& io, Adjustment::GradientMap& v) {
  io.field("stops", v.stops);
  io.field("reverse", v.reverse);
  io.defaulted_to("dither", v.dither, false);
  io.omittable("ink_stops", v.ink_stops, v.ink_stops.empty());
}
template <typename IO>
void mapping(IO& io, Adjustment::SelectiveColor& v) {
  io.field("relative", v.relative);
  io.field("adjustments", v.adjustments);
}
template <typename IO>
void mapping(IO& io, Adjustment::Unsupported& v) {
  io.field("psd_key", v.psd_key);
  io.field("raw", v.raw);
}

// ---- Command forms
// -------------------------------------------------------------------------------
//
// Each kind's parameters as its commands ("image.adjustments.<key>",
// "layer.newAdjustmentLayer.<key>") take them: the keys in the order the grammar lists them and
// the kind reads them, each with its range, default and unit, and the note that follows them in
// the grammar. The engine walks a kind's form three ways: to write its grammar, to read
// parameters into the record (starting from the record being edited, else from the defaults
// below), and to write the record back as parameters. The forms of several keys read together
// (a tint, a preset colour) and the forms that are whole shapes (the tone channels of levels and
// curves, the colour ranges, the mixer rows, gradient stops, the ink ranges, a lookup's sources)
// are named, the engine reading each shape; a kind of plain keys needs nothing beyond its form.

// A number of a command form, in the form's unit, which is the record's value times `scale`: its
// range and default; written back rounded to `decimals` places (as it is when negative); read
// rounded to a whole number of the unit when `whole`. `read_lo`, when given, is the lower end a
// value is clamped to when read (the record's own rule, in a `settle` step, narrows it further).
struct FormNumber {
  float lo = 0.0f;
  float hi = 0.0f;
  float fallback = 0.0f;
  float scale = 1.0f;
  int decimals = -1;
  bool whole = false;
  std::optional<float> read_lo{};
};

// The six colour ranges that Hue/Saturation and Black & White name keys by.
inline constexpr std::array<std::string_view, 6> kColorRangeKeys = {"reds",  "yellows", "greens",
                                                                    "cyans", "blues",   "magentas"};

template <typename IO>
void command_form(IO& io, Adjustment::BrightnessContrast& v) {
  io.number("brightness", v.brightness, {.lo = -150, .hi = 150, .fallback = 0});
  io.number("contrast", v.contrast, {.lo = -50, .hi = 100, .fallback = 0, .read_lo = -100.0f});
  io.flag("legacy", v.legacy, false);
  // Legacy contrast reaches down to -100.
  io.settle([&v] {
    if (!v.legacy) v.contrast = std::max(v.contrast, -50.0f);
  });
}
template <typename IO>
void command_form(IO& io, Adjustment::Levels& v) {
  io.note(
      R"((top level = composite; per channel {"inBlack","gamma","inWhite","outBlack","outWhite"} under red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b))");
  io.levels(v);
}
template <typename IO>
void command_form(IO& io, Adjustment::Curves& v) {
  io.note(
      "(curves as [[in,out],…] in 0..255, 2..19 points: points = composite; red/green/blue, gray, "
      "cyan/magenta/yellow/black or lightness/a/b per channel)");
  io.curves(v);
}
template <typename IO>
void command_form(IO& io, Adjustment::Exposure& v) {
  io.number("exposure", v.exposure, {.lo = -20, .hi = 20, .fallback = 0});
  io.number("offset", v.offset, {.lo = -0.5f, .hi = 0.5f, .fallback = 0});
  io.number("gamma", v.gamma, {.lo = 0.01f, .hi = 9.99f, .fallback = 1});
}
template <typename IO>
void command_form(IO& io, Adjustment::Vibrance& v) {
  io.number("vibrance", v.vibrance, {.lo = -100, .hi = 100, .fallback = 0});
  io.number("saturation", v.saturation, {.lo = -100, .hi = 100, .fallback = 0});
}
template <typename IO>
void command_form(IO& io, Adjustment::HueSaturation& v) {
  io.note(
      R"((per range {"hue","saturation","lightness","range":[4 hue degrees]}; colorize: hue 0..360, saturation 0..100))");
  io.hue_saturation(v);
}
template <typename IO>
void command_form(IO& io, Adjustment::ColorBalance& v) {
  io.note("(each tone [cyan-red, magenta-green, yellow-blue] in -100..100)");
  io.numbers("shadows", v.shadows, -100, 100);
  io.numbers("midtones", v.midtones, -100, 100);
  io.numbers("highlights", v.highlights, -100, 100);
  io.flag("preserveLuminosity", v.preserve_luminosity, true);
}
template <typename IO>
void command_form(IO& io, Adjustment::BlackWhite& v) {
  constexpr float kWeights[] = {40, 60, 40, 60, 20, 80};
  for (std::size_t i = 0; i < v.weights.size(); ++i)
    io.number(kColorRangeKeys[i], v.weights[i], {.lo = -200, .hi = 300, .fallback = kWeights[i]});
  io.tinted("tint", "tintColor", v.tint, Rgb{0.882f, 0.827f, 0.702f});
}
template <typename IO>
void command_form(IO& io, Adjustment::PhotoFilter& v) {
  io.preset_color("filter", "color", v.color, kPhotoFilterPresets);
  io.number("density", v.density,
            {.lo = 0, .hi = 100, .fallback = 25, .scale = 100, .decimals = 1});
  io.flag("preserveLuminosity", v.preserve_luminosity, true);
}
template <typename IO>
void command_form(IO& io, Adjustment::ChannelMixer& v) {
  io.note(
      "(per output channel [red %, green %, blue %, constant %] in -200..200; gray = the "
      "monochrome mix)");
  io.channel_mixer(v);
}
template <typename IO>
void command_form(IO& io, Adjustment::ColorLookup& v) {
  io.note(R"((file: .cube/.3dl/.look path; data: file text + "fileName"))");
  io.color_lookup(v);
}
template <typename IO>
void command_form(IO&, Adjustment::Invert&) {}
template <typename IO>
void command_form(IO& io, Adjustment::Posterize& v) {
  io.count("levels", v.levels, {.lo = 2, .hi = 255, .fallback = 4});
}
template <typename IO>
void command_form(IO& io, Adjustment::Threshold& v) {
  io.number("level", v.level,
            {.lo = 1, .hi = 255, .fallback = 128, .scale = 255, .decimals = 0, .whole = true});
}
template <typename IO>
void command_form(IO& io, Adjustment::GradientMap& v) {
  io.note(R"((stops [[location 0..1, "#rrggbb"], …], 2..64))");
  io.stops("stops", v.stops, v.ink_stops);
  io.flag("reverse", v.reverse, false);
  io.flag("dither", v.dither, false);
}
template <typename IO>
void command_form(IO& io, Adjustment::SelectiveColor& v) {
  io.note(
      "(per-range [c,m,y,k] arrays: reds yellows greens cyans blues magentas whites neutrals "
      "blacks)");
  io.selective_color(v);
}

}  // namespace corvanthel_doc::adjust
