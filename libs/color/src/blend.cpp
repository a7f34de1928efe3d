#include "corvanthel_color/blend.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_color::blend {
namespace {

// Variant names, used wherever a mode is text.
constexpr auto kNames = corvanthel_base::enum_names<BlendMode>(
    "PassThrough", "Normal", "Dissolve", "Darken", "Multiply", "ColorBurn", "LinearBurn",
    "DarkerColor", "Lighten", "Screen", "ColorDodge", "LinearDodge", "LighterColor", "Overlay",
    "SoftLight", "HardLight", "VividLight", "LinearLight", "PinLight", "HardMix", "Difference",
    "Exclusion", "Subtract", "Divide", "Hue", "Saturation", "Color", "Luminosity");
// The names shown to people.
constexpr auto kLabels = corvanthel_base::enum_names<BlendMode>(
    "Pass Through", "Normal", "Dissolve", "Darken", "Multiply", "Color Burn", "Linear Burn",
    "Darker Color", "Lighten", "Screen", "Color Dodge", "Linear Dodge (Add)", "Lighter Color",
    "Overlay", "Soft Light", "Hard Light", "Vivid Light", "Linear Light", "Pin Light", "Hard Mix",
    "Difference", "Exclusion", "Subtract", "Divide", "Hue", "Saturation", "Color", "Luminosity");
static_assert(kNames.size() == kBlendModeCount && kLabels.size() == kBlendModeCount);

std::size_t index_of(BlendMode mode) {
  const auto i = static_cast<std::size_t>(mode);
  if (i >= kBlendModeCount)
    corvanthel_base::panic(fmt::format("blend mode number {} out of range", i));
  return i;
}

// Minimum and maximum that ignore an operand that is not a number (as fmin and fmax do, but
// inline: these run per channel of every pixel).
inline float min2(float a, float b) {
  const float m = a < b ? a : b;  // b when either is NaN
  return b != b ? a : m;
}
inline float max2(float a, float b) {
  const float m = a > b ? a : b;
  return b != b ? a : m;
}

// Per-channel formulas, b the backdrop and s the source. Every product and sum is rounded on
// its own (the build never fuses multiplies and adds).
template <BlendMode M>
inline float channel(float b, float s) {
  using enum BlendMode;
  if constexpr (M == Darken) {
    return min2(b, s);
  } else if constexpr (M == Multiply) {
    return b * s;
  } else if constexpr (M == ColorBurn) {
    if (b >= 1.0f) return 1.0f;
    if (s <= 0.0f) return 0.0f;
    return 1.0f - min2(1.0f, (1.0f - b) / s);
  } else if constexpr (M == LinearBurn) {
    return max2(0.0f, (b + s) - 1.0f);
  } else if constexpr (M == Lighten) {
    return max2(b, s);
  } else if constexpr (M == Screen) {
    return (b + s) - b * s;
  } else if constexpr (M == ColorDodge) {
    if (b <= 0.0f) return 0.0f;
    if (s >= 1.0f) return 1.0f;
    return min2(1.0f, b / (1.0f - s));
  } else if constexpr (M == LinearDodge) {
    return min2(1.0f, b + s);
  } else if constexpr (M == Overlay) {
    if (b <= 0.5f) return 2.0f * b * s;
    const float t = 2.0f * b - 1.0f;
    return (s + t) - s * t;
  } else if constexpr (M == SoftLight) {
    // The square-root form throughout, also for dark backdrops.
    if (s <= 0.5f) return 2.0f * b * s + b * b * (1.0f - 2.0f * s);
    return 2.0f * b * (1.0f - s) + std::sqrt(max2(b, 0.0f)) * (2.0f * s - 1.0f);
  } else if constexpr (M == HardLight) {
    if (s <= 0.5f) return 2.0f * b * s;
    const float t = 2.0f * s - 1.0f;
    return (b + t) - b * t;
  } else if constexpr (M == VividLight) {
    if (s <= 0.0f) return 0.0f;
    if (s >= 1.0f) return 1.0f;
    if (s <= 0.5f) {
      if (b >= 1.0f) return 1.0f;
      return 1.0f - min2(1.0f, (1.0f - b) / (2.0f * s));
    }
    if (b <= 0.0f) return 0.0f;
    const float t = 2.0f * (s - 0.5f);
    if (t >= 1.0f) return 1.0f;
    return min2(1.0f, b / (1.0f - t));
  } else if constexpr (M == LinearLight) {
    float v = (b + 2.0f * s) - 1.0f;
    if (v < 0.0f) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    return v;
  } else if constexpr (M == PinLight) {
    if (s <= 0.5f) return min2(b, 2.0f * s);
    return max2(b, 2.0f * s - 1.0f);
  } else if constexpr (M == HardMix) {
    // A burn-or-dodge value with tolerances of its own, then a threshold. Unlike VividLight
    // there are no preliminary tests on s: s = 0 over a white backdrop gives 1.
    float v;
    if (s <= 0.5f) {
      if (b >= 0.9999f) v = 1.0f;
      else if (s <= 0.0f) v = 0.0f;
      else v = 1.0f - min2(1.0f, (1.0f - b) / (2.0f * s));
    } else {
      if (b <= 0.0001f) v = 0.0f;
      else if (s >= 1.0f) v = 1.0f;
      else v = min2(1.0f, b / (2.0f * (1.0f - s)));
    }
    return v < 0.499999f ? 0.0f : 1.0f;
  } else if constexpr (M == Difference) {
    return std::fabs(b - s);
  } else if constexpr (M == Exclusion) {
    return (b + s) - 2.0f * b * s;
  } else if constexpr (M == Subtract) {
    return max2(0.0f, b - s);
  } else if constexpr (M == Divide) {
    if (s <= 0.0f) return b > 0.0f ? 1.0f : 0.0f;
    return min2(1.0f, b / s);
  } else {
    // PassThrough, Normal, Dissolve and the whole-colour modes.
    return s;
  }
}

// lum(c) = (0.3 R + 0.59 G) + 0.11 B in 32-bit floats.
inline float lum(const Rgb& c) { return (0.3f * c[0] + 0.59f * c[1]) + 0.11f * c[2]; }

inline float sat(const Rgb& c) {
  return max2(max2(c[0], c[1]), c[2]) - min2(min2(c[0], c[1]), c[2]);
}

// The colour with saturation s and the hue of c: the largest channel becomes s, the smallest 0
// and the middle one keeps its place between them. An achromatic colour gives (0, 0, 0).
Rgb set_sat(const Rgb& c, float s) {
  // Rank the channels; ties go to G over R and to B over the others.
  int larger = 0, smaller = 1;
  if (c[1] >= c[0]) larger = 1, smaller = 0;
  int hi, mid, lo;
  if (c[2] >= c[larger]) {
    hi = 2, mid = larger, lo = smaller;
  } else if (c[2] >= c[smaller]) {
    hi = larger, mid = 2, lo = smaller;
  } else {
    hi = larger, mid = smaller, lo = 2;
  }
  Rgb out{0.0f, 0.0f, 0.0f};
  if (c[hi] > c[lo]) {
    out[mid] = s * (c[mid] - c[lo]) / (c[hi] - c[lo]);
    out[hi] = s;
  }
  return out;
}

template <BlendMode M>
Rgb blend(const Rgb& b, const Rgb& s) {
  using enum BlendMode;
  if constexpr (M == PassThrough || M == Normal || M == Dissolve) {
    return s;
  } else if constexpr (M == DarkerColor) {
    return lum(b) > lum(s) ? s : b;
  } else if constexpr (M == LighterColor) {
    return lum(s) > lum(b) ? s : b;
  } else if constexpr (M == Hue) {
    return set_lum(set_sat(s, sat(b)), lum(b));
  } else if constexpr (M == Saturation) {
    return set_lum(set_sat(b, sat(s)), lum(b));
  } else if constexpr (M == Color) {
    return set_lum(s, lum(b));
  } else if constexpr (M == Luminosity) {
    return set_lum(b, lum(s));
  } else {
    static_assert(separable(M));
    return {channel<M>(b[0], s[0]), channel<M>(b[1], s[1]), channel<M>(b[2], s[2])};
  }
}

using ChannelFn = float (*)(float, float);
using BlendFn = Rgb (*)(const Rgb&, const Rgb&);

template <std::size_t... I>
constexpr std::array<ChannelFn, kBlendModeCount> channel_table(std::index_sequence<I...>) {
  return {&channel<static_cast<BlendMode>(I)>...};
}
template <std::size_t... I>
constexpr std::array<BlendFn, kBlendModeCount> blend_table(std::index_sequence<I...>) {
  return {&blend<static_cast<BlendMode>(I)>...};
}

constexpr auto kChannelFns = channel_table(std::make_index_sequence<kBlendModeCount>{});
constexpr auto kBlendFns = blend_table(std::make_index_sequence<kBlendModeCount>{});

}  // namespace

std::string_view name(BlendMode mode) { return kNames.names[index_of(mode)]; }

std::string_view label(BlendMode mode) { return kLabels.names[index_of(mode)]; }

std::optional<BlendMode> parse_blend_mode(std::string_view text) { return kNames.parse(text); }

std::string debug_string(BlendMode mode) { return std::string(name(mode)); }

float blend_channel(BlendMode mode, float backdrop, float source) {
  return kChannelFns[index_of(mode)](backdrop, source);
}

Rgb set_lum(const Rgb& colour, float luminosity) {
  const float d = luminosity - lum(colour);
  Rgb c{colour[0] + d, colour[1] + d, colour[2] + d};
  const float l = lum(c);
  // Both extremes are taken before any clipping.
  const float n = min2(min2(c[0], c[1]), c[2]);
  const float x = max2(max2(c[0], c[1]), c[2]);
  // The tolerance keeps an achromatic colour from dividing by zero.
  constexpr float kTiny = 1e-12f;
  if (n < 0.0f) {
    if (std::fabs(l - n) < kTiny) {
      c = {l, l, l};
    } else {
      for (float& v : c) v = l + l * (v - l) / (l - n);
    }
  }
  if (x > 1.0f) {
    if (std::fabs(x - l) < kTiny) {
      c = {l, l, l};
    } else {
      for (float& v : c) v = l + (1.0f - l) * (v - l) / (x - l);
    }
  }
  return c;
}

Rgb blend_rgb(BlendMode mode, const Rgb& backdrop, const Rgb& source) {
  return kBlendFns[index_of(mode)](backdrop, source);
}

}  // namespace corvanthel_color::blend
