// The one mapping of the adjustment records: each record's members in order, walked by the JSON
// writers and readers and by the debug text alike.
#pragma once

#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/adjust_json.hpp"

namespace corvanthel_doc::adjust {

// The key strings serve as JSON keys and as names in debug text, so renaming one changes both, and
// records written under the old key no longer match. The order of the calls is the order of the
// members in the text. IO decides whether a call reads or writes, which is why each overload takes
// a mutable reference.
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
  // The bounds pass through as they are held; canonical_bounds is not applied here.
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
  // A record without `space` reads as Rgb and one without `black` gets the identity channel.
  io.defaulted_to("space", v.space, ToneSpace::Rgb);
  io.defaulted_to("black", v.black, LevelsChannel::identity());
}
template <typename IO>
void mapping(IO& io, Adjustment::Curves& v) {
  io.field("master", v.master);
  io.field("per_channel", v.per_channel);
  io.defaulted_to("space", v.space, ToneSpace::Rgb);
  // The fallback is a curve with no points, where Levels uses an identity channel.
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
  // The fallback is an ordinary argument, so the six ranges are built on each walk, whether it
  // reads, writes or makes debug text.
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
  // The last argument is true when there is no cmyk value, which lets the key be left out.
  io.omittable("cmyk", v.cmyk, !v.cmyk);
}
template <typename IO>
void mapping(IO& io, Adjustment::ColorLookup& v) {
  io.field("name", v.name);
  io.optional("lut", v.lut);
  io.field("size", v.size);
  // Both switches are off when their keys are absent.
  io.defaulted_to("tetrahedral", v.tetrahedral, false);
  io.defaulted_to("dither", v.dither, false);
}
// Invert has no members but still needs an overload: the visit in debug_string instantiates the
// mapping for each alternative and would not compile without this one.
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
  // An empty list stands for having no ink stops, so no separate flag is needed to leave the key
  // out.
  io.omittable("ink_stops", v.ink_stops, v.ink_stops.empty());
}
template <typename IO>
void mapping(IO& io, Adjustment::SelectiveColor& v) {
  io.field("relative", v.relative);
  io.field("adjustments", v.adjustments);
}
// Key and raw data are carried as they are; nothing is interpreted here.
template <typename IO>
void mapping(IO& io, Adjustment::Unsupported& v) {
  io.field("psd_key", v.psd_key);
  io.field("raw", v.raw);
}

}  // namespace corvanthel_doc::adjust
