// Noise gradient settings and their random walk.
#include "noise_gradient.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanthel_io::noise_gradient {
namespace {

using corvanthel_color::Color;
using corvanthel_color::ColorMode;
namespace psd = corvanthel_psd;

// Turns the settings of a noise gradient into evenly spaced colour and opacity stops. from_desc
// reads and clamps the settings; stops then runs a seeded random walk for each channel, clips it
// to the channel's limits and converts the result to RGB. The draws depend on nothing but the seed
// and their index, so a change to a constant, a rounding or the numbering of draws changes
// existing gradients.
constexpr std::size_t kStops = 1024;

// Draw n of the mulberry32 sequence started at state h.
double draw(std::uint32_t h, std::uint32_t n) {
  // The state after n steps is computed directly with wrapping arithmetic, so draws need no stored
  // state. Dividing by 2^32 keeps the result below 1.
  std::uint32_t z = h + n * 0x6D2B79F5u;
  z = (z ^ (z >> 15)) * (z | 1u);
  z ^= z + (z ^ (z >> 7)) * (z | 61u);
  return static_cast<double>(z ^ (z >> 14)) / 4294967296.0;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
double round_away(double v) { return std::round(v); }

// Percentages become fractions, 50 giving 0.5. Missing entries keep def, and entries after the
// fourth are ignored.
std::array<float, 4> limits(blocks::Items items, std::string_view key, float def) {
  std::array<float, 4> out{def, def, def, def};
  const psd::Value* v = blocks::get(items, key);
  const auto* list = v ? v->as<psd::Value::List>() : nullptr;
  if (!list || list->values.empty()) return out;
  for (std::size_t k = 0; k < 4 && k < list->values.size(); ++k) {
    const auto n = blocks::num(&list->values[k]);
    // A NaN limit is no limit: the channel keeps the default bound.
    if (n && !std::isnan(*n)) out[k] = std::clamp(static_cast<float>(*n) / 100.0f, 0.0f, 1.0f);
  }
  return out;
}

}  // namespace

std::optional<Noise> Noise::from_desc(blocks::Items items) {
  const auto form = blocks::enum_of(items, "GrdF");
  if (!form || *form != "ClNs") return std::nullopt;
  Noise n;
  // A missing or unknown model leaves RGB.
  if (const auto m = blocks::enum_of(items, "ClrS"); m && m->size() == 4) {
    if (*m == "LbCl")
      n.model = 2;
    else if (*m == "HSBC" || *m == "HSBl")
      n.model = 1;
  }
  if (const auto s = blocks::num(blocks::get(items, "RndS"))) {
    // Casting NaN or an out-of-range double to an integer is undefined, so those cases are settled
    // first.
    std::int64_t wide;
    if (std::isnan(*s))
      wide = 0;
    else if (*s >= 9223372036854775807.0)
      wide = std::numeric_limits<std::int64_t>::max();
    else if (*s <= -9223372036854775808.0)
      wide = std::numeric_limits<std::int64_t>::min();
    else
      wide = static_cast<std::int64_t>(*s);
    // Keeps the low 32 bits: -1 becomes 4294967295.
    n.seed = static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide));
  }
  if (const auto r = blocks::num(blocks::get(items, "Smth"))) {
    // 2048 gives a roughness of 0.5.
    const float f = static_cast<float>(*r / 4096.0);
    n.roughness = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
  }
  n.restrict = blocks::bool_value(items, "VctC", false);
  n.transparency = blocks::bool_value(items, "ShTr", false);
  n.min = limits(items, "Mnm ", 0.0f);
  n.max = limits(items, "Mxm ", 1.0f);
  return n;
}

std::pair<std::vector<corvanthel_doc::ColorStop>, std::vector<corvanthel_doc::OpacityStop>>
Noise::stops() const {
  // r_scale runs from 1 to 31; roughness 0.5 gives round(2.98) + 1 = 4.
  const double rough = std::clamp(static_cast<double>(roughness), 0.0, 1.0);
  const double r_scale =
      round_away(std::pow(std::isnan(rough) ? 0.0 : rough, 3.3333333333333335) * 30.0) + 1.0;
  // Without restrict the walk may go 128 beyond either end of 0 to 255, so samples can rest at 0
  // or 1 for a while.
  const double low = restrict ? 0.0 : -128.0;
  const double high = restrict ? 255.0 : 383.0;
  const double span = restrict ? 255.0 : 511.0;
  std::array<std::array<float, kStops>, 4> samples;
  for (std::uint32_t c = 0; c < 4; ++c) {
    auto& ch = samples[c];
    if (c == 3 && !transparency) {
      ch.fill(1.0f);
      continue;
    }
    const std::uint32_t h = (c + 2) * seed;
    double v = low + span * draw(h, 1);
    for (std::uint32_t k = 0; k < kStops; ++k) {
      // Draw 1 set the start; step 0 takes draws 2 and 3, step 1 takes 4 and 5, so none is used
      // twice.
      const double a = draw(h, 2 * k + 2);
      const double b = draw(h, 2 * k + 3);
      // The angle stays below a quarter turn, so the tangent is at most about 3.5; the cosine
      // gives the sign.
      double t = std::tan((1.0 - a) * 1.2928364829587624) * 325.0;
      t = t * std::cos(b * 6.283185307179586);
      t = std::trunc(t * 256.0);
      const double step = round_away(r_scale * t / 65536.0);
      v = v + step;
      if (v < low) v = low;
      if (v > high) v = high;
      // Clamps the stored sample alone; v keeps its excess and has to walk back.
      ch[k] = static_cast<float>(std::min(std::max(v, 0.0), 255.0) / 255.0);
    }
    const float lo = min[c];
    // A maximum below the minimum is raised to it, which makes the channel constant.
    const float hi = std::fmax(max[c], min[c]);
    for (float& s : ch) {
      if (s < lo) s = lo;
      if (s > hi) s = hi;
    }
  }
  std::vector<corvanthel_doc::ColorStop> colours;
  colours.reserve(kStops);
  std::vector<corvanthel_doc::OpacityStop> opacities;
  for (std::size_t j = 0; j < kStops; ++j) {
    const float x = samples[0][j], y = samples[1][j], z = samples[2][j];
    std::array<float, 3> rgb;
    if (model == 1)
      rgb = blocks::hsb_to_rgb(x * 360.0f, y, z);
    else if (model == 2)
      rgb = Color{ColorMode::Lab, {x, y, z, 0.0f}, 1.0f}.to_rgb();
    else
      rgb = {x, y, z};
    if (restrict) {
      const float mx = std::fmax(std::fmax(rgb[0], rgb[1]), rgb[2]);
      const float mn = std::fmin(std::fmin(rgb[0], rgb[1]), rgb[2]);
      const float spread = mx - mn;
      // Pulls strong colours towards their mean: (1, 0, 0) becomes about (0.81, 0.10, 0.10).
      if (spread > 0.70980394f) {
        const float mean = (rgb[1] + rgb[0] + rgb[2]) / 3.0f;
        const float k = 0.70980394f / spread;
        for (float& ch : rgb) ch = std::clamp(mean + k * (ch - mean), 0.0f, 1.0f);
      }
    }
    // Dividing by 1023 puts the last stop at exactly 1.
    const float loc = static_cast<float>(j) / 1023.0f;
    colours.emplace_back(loc, Color{ColorMode::Rgb, {rgb[0], rgb[1], rgb[2], 0.0f}, 1.0f});
    if (transparency) opacities.emplace_back(loc, samples[3][j]);
  }
  return {std::move(colours), std::move(opacities)};
}

}  // namespace corvanthel_io::noise_gradient
