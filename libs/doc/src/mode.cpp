#include "corvanthel_doc/mode.hpp"

#include <algorithm>

#include "debug_text.hpp"

namespace corvanthel_doc::mode {

namespace {

// The ink amount the curve gives for coverage `t`: the coverage itself without points, else
// the piecewise-linear curve held flat beyond its first and last points.
float amount(const std::vector<adjust::CurvePoint>& curve, float t) {
  if (curve.empty()) return t;
  if (curve.size() == 1 || t <= curve.front().input) return curve.front().output;
  for (std::size_t k = 1; k < curve.size(); ++k) {
    if (t <= curve[k].input) {
      const adjust::CurvePoint& a = curve[k - 1];
      const adjust::CurvePoint& b = curve[k];
      return a.output + (t - a.input) * (b.output - a.output) / std::max(b.input - a.input, 0.000001f);
    }
  }
  return curve.back().output;
}

}  // namespace

std::array<float, 3> Duotone::render(float tone) const {
  std::array<float, 3> rgb = {1.0f, 1.0f, 1.0f};
  if (inks.empty()) return rgb;
  // NaN has no place in 0..1; it is taken as full ink like tone 0.
  const float clamped = tone >= 0.0f ? std::min(tone, 1.0f) : 0.0f;
  const float t = 1.0f - clamped;
  for (const DuotoneInk& ink : inks) {
    const float a = amount(ink.curve, t);
    for (std::size_t c = 0; c < 3; ++c) rgb[c] *= 1.0f - a * (1.0f - ink.color[c]);
  }
  return rgb;
}

std::string debug_string(const DuotoneInk& v) {
  return detail::Rec("DuotoneInk").f("name", v.name).f("color", v.color).f("curve", v.curve).done();
}

std::string debug_string(const Duotone& v) {
  return detail::Rec("Duotone")
      .f("inks", v.inks)
      .raw("psd_raw", v.psd_raw ? "Some(<" + std::to_string(v.psd_raw->size()) + " bytes>)" : std::string("None"))
      .done();
}

}  // namespace corvanthel_doc::mode
