// Gradient baking at 97 locations.
#include "gradient_bake.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_io/blocks.hpp"

namespace corvanthel_io::gradient_bake {
namespace {

using corvanthel_color::Color;
using corvanthel_color::ColorMode;

// Values of the Smooth easing curve at v = 0, 1/16, up to 1; eval blends linearly between
// neighbours. The first and last must stay 0 and 1, or a segment would miss its stop colours.
constexpr float kEase[17] = {0.0f,    0.0438f, 0.099f,  0.1644f, 0.2303f, 0.2988f,
                             0.3667f, 0.433f,  0.4974f, 0.5642f, 0.6302f, 0.6985f,
                             0.7656f, 0.8333f, 0.8945f, 0.9517f, 1.0f};

// The sRGB decoding curve. Negative input takes the straight part, so pow never sees a negative
// base.
float to_linear(float x) {
  return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}
// The sRGB encoding curve. The clamp comes first because values returning from Oklab can lie
// outside 0..1.
float from_linear(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
}

// Takes linear RGB, not encoded values. White (1, 1, 1) gives a lightness near 1 and two colour
// axes near 0.
std::array<float, 3> to_oklab(float r, float g, float b) {
  const float l = std::cbrt(0.41222146f * r + 0.53633255f * g + 0.051445995f * b);
  const float m = std::cbrt(0.2119035f * r + 0.6806995f * g + 0.10739696f * b);
  const float s = std::cbrt(0.08830246f * r + 0.28171885f * g + 0.6299787f * b);
  return {0.21045426f * l + 0.7936178f * m - 0.004072047f * s,
          1.9779985f * l - 2.4285922f * m + 0.4505937f * s,
          0.025904037f * l + 0.78277177f * m - 0.80867577f * s};
}

// Undoes to_oklab: the cubes cancel its cube roots. The result is linear and isn't limited to
// 0..1.
std::array<float, 3> from_oklab(const std::array<float, 3>& w) {
  const float lp = w[0] + 0.39633778f * w[1] + 0.21580376f * w[2];
  const float mp = w[0] - 0.105561346f * w[1] - 0.06385417f * w[2];
  const float sp = w[0] - 0.08948418f * w[1] - 1.2914855f * w[2];
  const float l = lp * lp * lp, m = mp * mp * mp, s = sp * sp * sp;
  return {4.0767417f * l - 3.3077116f * m + 0.23096994f * s,
          -1.268438f * l + 2.6097574f * m - 0.34131938f * s,
          -0.0041960864f * l - 0.7034186f * m + 1.7076147f * s};
}

// Written as a negation so that NaN counts as deviating too. A midpoint of 0.5005 still counts as
// the middle.
bool deviates(float m) { return !(std::fabs(m - 0.5f) < 0.001f); }

// A component that is not a number interpolates as 0, so one bad stop cannot spread NaN.
float finite_or_zero(float v) { return std::isnan(v) ? 0.0f : v; }

// Gives the components in which eval blends: raw Lab, encoded RGB for Classic, linear RGB for
// Linear, and Oklab for Perceptual and Smooth. The end of bake must undo the same choice.
std::array<float, 3> working(const Color& c, Method method, bool lab) {
  if (lab) return {finite_or_zero(c.c[0]), finite_or_zero(c.c[1]), finite_or_zero(c.c[2])};
  auto rgb = c.to_rgb();
  for (float& v : rgb) v = finite_or_zero(v);
  if (method == Method::Classic) return rgb;
  for (float& v : rgb) v = to_linear(v);
  if (method == Method::Linear) return rgb;
  return to_oklab(rgb[0], rgb[1], rgb[2]);
}

float grid(int j) { return static_cast<float>(j) / 96.0f; }

}  // namespace

Method method_from_code(std::optional<std::string_view> code) {
  if (!code) return Method::Classic;
  if (*code == "Perc") return Method::Perceptual;
  if (*code == "Lnr ") return Method::Linear;
  if (*code == "Smoo") return Method::Smooth;
  return Method::Classic;
}

// Finds the segment around x, bends the position by that segment's midpoint, then blends by the
// easing table (Smooth) or by a curve mixed with a straight line (the other methods). Points must
// be sorted, and midpoints[i] belongs to the segment from point i to point i + 1.
std::array<float, 3> eval(std::span<const Point> p, std::span<const float> midpoints, Method method,
                          float s, float x) {
  if (p.empty()) corvanthel_base::panic("gradient eval without points");
  const std::size_t n = p.size();
  // Outside the points the end values hold. A single point answers every ordinary x here, before
  // any segment is looked for.
  if (x <= p[0].first) return p[0].second;
  if (x >= p[n - 1].first) return p[n - 1].second;
  std::size_t i = 0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    // Both ends count, so at a shared location the earlier segment wins: with points at 0, 0.5,
    // 0.5 and 1, x = 0.5 gives the first of the two middle values.
    if (p[k].first <= x && x <= p[k + 1].first) {
      i = k;
      break;
    }
  }
  const auto t = [&](std::size_t k) { return p[k].first; };
  // The lower limit keeps the divisions by the segment's length away from zero.
  const float span = std::max(t(i + 1) - t(i), 1e-6f);
  // Infinite locations make the position in the segment undefined: it starts the segment.
  float u = (x - t(i)) / span;
  if (std::isnan(u)) u = 0.0f;
  // A midpoint that is not a number blends half way, like a missing one.
  const float given = i < midpoints.size() ? midpoints[i] : 0.5f;
  // The limits keep both divisors in the next step above zero.
  const float mid = std::clamp(std::isnan(given) ? 0.5f : given, 0.05f, 0.95f);
  // Maps the midpoint to 0.5 with a straight piece on each side. With mid = 0.25, u = 0.125
  // becomes 0.25, u = 0.25 becomes 0.5 and u = 0.625 becomes 0.75.
  const float v = u <= mid ? u * 0.5f / mid : (u - mid) * 0.5f / (1.0f - mid) + 0.5f;
  const auto& a = p[i].second;
  const auto& b = p[i + 1].second;
  std::array<float, 3> out{};
  if (method == Method::Smooth) {
    const float q = std::clamp(v, 0.0f, 1.0f) * 16.0f;
    // At v = 1, q is 16; holding j at 15 keeps j + 1 inside the table and still gives e = 1. For v
    // = 0.53125, q is 8.5 and e lies half way between 0.4974 and 0.5642, at 0.5308.
    const int j = std::min(15, static_cast<int>(std::floor(q)));
    const float e = kEase[j] + (kEase[j + 1] - kEase[j]) * (q - static_cast<float>(j));
    for (int c = 0; c < 3; ++c) out[c] = a[c] + (b[c] - a[c]) * e;
    return out;
  }
  // The first and last segments have no outer neighbour, so their own end point stands in for it
  // and the slope there is halved by k0 or k1.
  const std::size_t prev = i == 0 ? i : i - 1;
  const std::size_t next = i + 2 == n ? i + 1 : i + 2;
  const float k0 = i == 0 ? 0.5f : 1.0f;
  const float k1 = i == n - 2 ? 0.5f : 1.0f;
  const float v2 = v * v, v3 = v2 * v;
  // Cubic Hermite weights: at v = 0 only a counts, at v = 1 only b. The slopes are per unit of
  // location, so their weights are scaled by the span.
  const float h00 = 1.0f + (2.0f * v3 - 3.0f * v2);
  const float h01 = 3.0f * v2 - 2.0f * v3;
  const float h10 = (v + (v3 - 2.0f * v2)) * span;
  const float h11 = (v3 - v2) * span;
  for (int c = 0; c < 3; ++c) {
    // Each slope runs across the neighbouring points. For values 0, 1, 0 at 0, 0.5, 1 and x =
    // 0.25, s0 is 1 and s1 is 0, so the cubic gives 0.5625 where the line gives 0.5.
    const float s0 = k0 * (b[c] - p[prev].second[c]) / std::max(t(i + 1) - t(prev), 1e-6f);
    const float s1 = k1 * (p[next].second[c] - a[c]) / std::max(t(next) - t(i), 1e-6f);
    float cubic = a[c] * h00 + s0 * h10 + b[c] * h01 + s1 * h11;
    const float linear = a[c] + (b[c] - a[c]) * v;
    // An infinite span leaves no curve: the blend stays linear.
    cubic =
        std::isnan(cubic) ? linear : std::clamp(cubic, std::min(a[c], b[c]), std::max(a[c], b[c]));
    // A smoothness of 0 gives the straight line and 1 the full curve. As the cubic was limited to
    // the range of a and b, no overshoot gets through.
    out[c] = linear + (cubic - linear) * s;
  }
  return out;
}

std::vector<ColorStop> bake(std::vector<ColorStop> stops, std::span<const float> midpoints,
                            Method method, float smoothness) {
  if (stops.size() < 2) return stops;
  // Lab is blended as Lab only if every stop is Lab and the method is Classic; a mixed list goes
  // through RGB.
  const bool lab = method == Method::Classic &&
                   std::all_of(stops.begin(), stops.end(),
                               [](const ColorStop& s) { return s.second.mode == ColorMode::Lab; });
  const bool any_dev = std::any_of(midpoints.begin(), midpoints.end(), deviates);
  // The early return hands the stops back in the order they came in. A NaN smoothness fails the
  // comparison, so it is baked, with a smoothness of 0.
  if (method == Method::Classic && smoothness <= 0.0f && !lab && !any_dev) return stops;
  // eval needs ascending locations. The midpoints aren't reordered, so they apply to the segments
  // of the sorted list.
  blocks::sort_stops(stops);
  std::vector<Point> points;
  points.reserve(stops.size());
  for (const auto& [loc, c] : stops) points.emplace_back(loc, working(c, method, lab));
  const float s = std::isnan(smoothness) ? 0.0f : std::clamp(smoothness, 0.0f, 1.0f);
  std::vector<ColorStop> out;
  out.reserve(97);
  for (int j = 0; j <= 96; ++j) {
    const float x = grid(j);
    auto w = eval(points, midpoints, method, s, x);
    Color c;
    if (lab) {
      c.mode = ColorMode::Lab;
      for (int k = 0; k < 3; ++k) c.c[k] = std::clamp(w[k], 0.0f, 1.0f);
    } else {
      c.mode = ColorMode::Rgb;
      if (method == Method::Perceptual || method == Method::Smooth) w = from_oklab(w);
      // Classic values are already encoded and only need the clamp; the other methods end in
      // linear RGB and are encoded by from_linear.
      for (int k = 0; k < 3; ++k)
        c.c[k] = method == Method::Classic ? std::clamp(w[k], 0.0f, 1.0f) : from_linear(w[k]);
    }
    // The alpha of the nearest sorted stop, the earlier on ties.
    std::size_t best = 0;
    float best_d = std::fabs(stops[0].first - x);
    for (std::size_t k = 1; k < stops.size(); ++k) {
      const float d = std::fabs(stops[k].first - x);
      if (d < best_d) best = k, best_d = d;
    }
    // Alpha isn't blended but steps between stops: with stops at 0 and 1, the samples up to 0.5
    // carry the first stop's alpha.
    c.alpha = stops[best].second.alpha;
    if (!out.empty() && std::fabs(x - out.back().first) <= 1e-6f) continue;
    out.emplace_back(x, c);
  }
  return out;
}

// Samples the four inks directly, without passing through RGB. Unlike bake it has no early return
// for a plain gradient, and the stops' alpha isn't carried into the result.
std::optional<std::vector<InkStop>> bake_inks(std::span<const ColorStop> stops,
                                              std::span<const float> midpoints, Method method,
                                              float smoothness) {
  if (method != Method::Classic || stops.size() < 2) return std::nullopt;
  if (!std::all_of(stops.begin(), stops.end(),
                   [](const ColorStop& s) { return s.second.mode == ColorMode::Cmyk; }))
    return std::nullopt;
  std::vector<ColorStop> sorted(stops.begin(), stops.end());
  blocks::sort_stops(sorted);
  // A Point holds three components, so the fourth ink gets a list of its own, repeated three
  // times, and only the first is read back. eval treats components independently, so both lists
  // follow the same curve.
  std::vector<Point> cmy, k;
  for (const auto& [loc, c] : sorted) {
    cmy.push_back({loc, {finite_or_zero(c.c[0]), finite_or_zero(c.c[1]), finite_or_zero(c.c[2])}});
    const float kv = finite_or_zero(c.c[3]);
    k.push_back({loc, {kv, kv, kv}});
  }
  const float s = std::isnan(smoothness) ? 0.0f : std::clamp(smoothness, 0.0f, 1.0f);
  std::vector<InkStop> out;
  out.reserve(97);
  for (int j = 0; j <= 96; ++j) {
    const float x = j == 96 ? 1.0f : static_cast<float>(j) / 96.0f;
    const auto a = eval(cmy, midpoints, Method::Classic, s, x);
    const auto b = eval(k, midpoints, Method::Classic, s, x);
    const InkStop ink{x,
                      {std::clamp(a[0], 0.0f, 1.0f), std::clamp(a[1], 0.0f, 1.0f),
                       std::clamp(a[2], 0.0f, 1.0f), std::clamp(b[0], 0.0f, 1.0f)}};
    if (!out.empty() && std::fabs(x - out.back().first) <= 1e-6f) continue;
    out.push_back(ink);
  }
  return out;
}

}  // namespace corvanthel_io::gradient_bake
