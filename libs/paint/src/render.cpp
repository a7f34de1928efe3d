// The brush context and the rasterising of one dab.
#include "corvanthel_paint/render.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_paint/procedural.hpp"

namespace corvanthel_paint::render {

namespace {

using corvanthel_base::saturating_cast;

// A value that is not a number fails the comparison and becomes 0, where std::clamp would hand it
// on. mask_combine ends with this, so its result stays within 0 … 1 whatever the texture value or
// depth.
float clamp_unit(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

// max(min(v, 1), 0) on values, which the vectoriser turns into selects (std::min and std::max
// return references, which it does not).
inline float unit_interval(float v) {
  const float a = v > 0.0f ? v : 0.0f;
  return a < 1.0f ? a : 1.0f;
}

// A null result stands for the round tip: rasterize then takes the distance to the centre instead
// of samples, and dab_box leaves out the room for turned corners. A sampled tip whose tile is not
// valid therefore paints as a round one.
std::shared_ptr<const Mips> levels_of(const brush::TipShape& tip) {
  const tile::GrayTile* t = std::get_if<tile::GrayTile>(&tip);
  if (!t || !t->valid()) return nullptr;
  return std::make_shared<const Mips>(*t);
}

// The prepared texture of an enabled texture section, or none.
std::shared_ptr<const PatternImage> texture_of(const brush::Texture& tex) {
  if (!tex.enabled) return nullptr;
  PatternImage img;
  const bool ok = std::visit(
      corvanthel_base::overloaded{[&](const brush::Procedural& p) {
                                    procedural::PatternField f = procedural::pattern(
                                        static_cast<std::uint8_t>(p.style), p.size, p.seed);
                                    img = PatternImage{f.width, f.height, std::move(f.values)};
                                    return true;
                                  },
                                  [&](const tile::GrayTile& t) {
                                    if (!t.valid()) return false;
                                    img.width = t.width;
                                    img.height = t.height;
                                    img.values.resize(t.samples.size());
                                    for (std::size_t i = 0; i < t.samples.size(); ++i)
                                      img.values[i] = static_cast<float>(t.samples[i]) / 65535.0f;
                                    return true;
                                  }},
      tex.pattern);
  if (!ok) return nullptr;
  const float b = std::clamp(tex.brightness, -1.0f, 1.0f);
  const float k = std::clamp(tex.contrast, -1.0f, 1.0f);
  for (float& v : img.values) {
    // Contrast scales around the middle grey and brightness shifts afterwards: with b = 0.1 and k
    // = 0.5, a value of 0.7 becomes 0.1 + 1.5 · 0.2 + 0.5 = 0.9, and 0.1 once inverted. A contrast
    // of −1 flattens the image to b + 0.5. The inversion comes after the clamp, so it cannot leave
    // 0 … 1.
    v = std::clamp(b + (1.0f + k) * (v - 0.5f) + 0.5f, 0.0f, 1.0f);
    if (tex.invert) v = 1.0f - v;
  }
  return std::make_shared<const PatternImage>(std::move(img));
}

// The remainder of % takes the sign of v, so −1 in a width of 8 gives −1 and is moved to 7: the
// pattern repeats to the left of and above the origin too. n must be positive; texture_at returns
// before its lookups when a side is 0.
std::int64_t non_negative_mod(std::int64_t v, std::int64_t n) {
  const std::int64_t m = v % n;
  return m < 0 ? m + n : m;
}

// The level sample at (column fx, row fy), bilinear, samples outside the level as 0.
float sample_level(const tile::MipLevel& l, float fx, float fy) {
  const float x0f = std::floor(fx);
  const float y0f = std::floor(fy);
  const std::int64_t x0 = static_cast<std::int64_t>(x0f);
  const std::int64_t y0 = static_cast<std::int64_t>(y0f);
  const float ax = fx - x0f;
  const float ay = fy - y0f;
  // Reading 0 outside makes the tip fade out across its border instead of ending in a step: at fx
  // = −0.5 the result is half of column 0, mixed with nothing.
  const auto at = [&](std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= static_cast<std::int64_t>(l.width) ||
        y >= static_cast<std::int64_t>(l.height))
      return 0.0f;
    return l.samples[static_cast<std::size_t>(y) * l.width + static_cast<std::size_t>(x)];
  };
  const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * ax;
  const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * ax;
  return top + (bottom - top) * ay;
}

// The columns [first, last) of a row of a round dab that can hold coverage: where
// (H·lx)² + ly² < U², a quadratic in the column's offset ax, with a column of margin on each side
// for rounding. The test of every pixel stays; this only skips the columns it would leave at 0.
std::pair<std::int64_t, std::int64_t> round_span(std::int32_t x0, std::int64_t width, double cx,
                                                 float ay, bool project, float pe_cos, float pe_sin,
                                                 float q, float cos_t, float sin_t, float hr,
                                                 float span_u) {
  // ax' = a1·ax + b1 and ay' = a2·ax + b2 after the projection; lx and ly are linear in them.
  double a1 = 1, b1 = 0, a2 = 0, b2 = ay;
  if (project) {
    a1 = 1 + static_cast<double>(q) * pe_cos * pe_cos;
    b1 = static_cast<double>(q) * ay * pe_sin * pe_cos;
    a2 = static_cast<double>(q) * pe_cos * pe_sin;
    b2 = ay + static_cast<double>(q) * ay * pe_sin * pe_sin;
  }
  // Here lx = lx1·ax + lx0 and ly = ly1·ax + ly0. The flips of the dab are left out because they
  // only change signs, which the squares below remove.
  const double lx1 = a1 * cos_t + a2 * sin_t, lx0 = b1 * cos_t + b2 * sin_t;
  const double ly1 = a2 * cos_t - a1 * sin_t, ly0 = b2 * cos_t - b1 * sin_t;
  const double h2 = static_cast<double>(hr) * hr;
  const double a = h2 * lx1 * lx1 + ly1 * ly1;
  const double b = 2 * (h2 * lx1 * lx0 + ly1 * ly0);
  const double c = h2 * lx0 * lx0 + ly0 * ly0 - static_cast<double>(span_u) * span_u;
  const double disc = b * b - 4 * a * c;
  // With almost no quadratic term, or a value that is not finite, the roots mean nothing, so the
  // whole row is kept and the test of each pixel decides. A negative discriminant means that the
  // row misses the ellipse, and the span is empty.
  if (!(a > 1e-12) || !std::isfinite(disc)) return {0, width};
  if (disc < 0) return {0, 0};
  const double root = std::sqrt(disc);
  const double lo = (-b - root) / (2 * a), hi = (-b + root) / (2 * a);
  // Column col has ax = x0 + col + 0.5 − cx.
  const double base = static_cast<double>(x0) + 0.5 - cx;
  // The end is exclusive, so its 2 is one column for that and one for the margin. With base = −5
  // and roots −3 and 3 the covered columns are 2 to 8, and the span is [1, 10). The clamp comes
  // before the conversion, since a double outside the integer's range has no defined result there.
  const double first = std::floor(lo - base) - 1, last = std::ceil(hi - base) + 2;
  return {static_cast<std::int64_t>(std::clamp(first, 0.0, static_cast<double>(width))),
          static_cast<std::int64_t>(std::clamp(last, 0.0, static_cast<double>(width)))};
}

// The values of one row of a plain round dab: `n` pixels from column x0 of the rectangle.
struct RoundRow {
  // x0 is the first column of the span, not of the rectangle, and cx stays a double so that the
  // offset is taken before precision is dropped to float. An infinite soft_core marks a hard tip;
  // soft_width is then 1 and is not used.
  std::int32_t x0;
  double cx;
  float ay0, pe_cos, pe_sin, pq, cos_t, sin_t, flip_x, flip_y, hr, u2, span_u, soft_core,
      soft_width, flow;
};

// Compiled for AVX2 as well, chosen when the processor has it: the same operations on wider
// vectors (no fused multiply-add), so the values are the same on every machine.
[[gnu::always_inline]] inline void round_row_body(float* at, std::int32_t n, const RoundRow& row) {
  // A copy the stores to `at` cannot change, so that its values stay in registers.
  const RoundRow r = row;
  if (r.soft_core == std::numeric_limits<float>::infinity()) {
    // A hard tip: t below is 0 for every pixel, its falloff factor exactly 1 and v exactly c, so
    // the same values come without the division and the falloff.
    for (std::int32_t i = 0; i < n; ++i) {
      float ax = static_cast<float>(static_cast<double>(r.x0 + i) + 0.5 - r.cx);
      float ay = r.ay0;
      const float sp = ax * r.pe_cos + ay * r.pe_sin;
      ax += r.pq * sp * r.pe_cos;
      ay += r.pq * sp * r.pe_sin;
      const float lx = (ax * r.cos_t + ay * r.sin_t) * r.flip_x;
      const float ly = (ay * r.cos_t - ax * r.sin_t) * r.flip_y;
      const float rho2 = (r.hr * lx) * (r.hr * lx) + ly * ly;
      const float rho = std::sqrt(rho2);
      const float c = unit_interval(r.span_u - rho);
      // c > 0 exactly where span_u − rho > 0, the form the compiler vectorises.
      at[i] = ((rho2 < r.u2) & (r.span_u - rho > 0.0f)) ? r.flow * c : 0.0f;
    }
  } else {
    for (std::int32_t i = 0; i < n; ++i) {
      // 32-bit columns: the conversion of a 64-bit integer has no vector form before AVX-512.
      float ax = static_cast<float>(static_cast<double>(r.x0 + i) + 0.5 - r.cx);
      float ay = r.ay0;
      // Without projection pq is 0 and the offsets stay as they are.
      const float sp = ax * r.pe_cos + ay * r.pe_sin;
      ax += r.pq * sp * r.pe_cos;
      ay += r.pq * sp * r.pe_sin;
      const float lx = (ax * r.cos_t + ay * r.sin_t) * r.flip_x;
      const float ly = (ay * r.cos_t - ax * r.sin_t) * r.flip_y;
      const float rho2 = (r.hr * lx) * (r.hr * lx) + ly * ly;
      const float rho = std::sqrt(rho2);
      const float c = unit_interval(r.span_u - rho);
      // The falloff runs from the core to the nominal edge as a smooth step: with a core of 5 and
      // a soft width of 5, a distance of 7.5 gives t = 0.5 and a factor of 1 − 0.25 · 2 = 0.5.
      const float t = unit_interval((rho - r.soft_core) / r.soft_width);
      const float v = c * (1.0f - t * t * (3.0f - 2.0f * t));
      // The & evaluates both tests without a branch, which && could bring into the loop.
      at[i] = ((rho2 < r.u2) & (v > 0.0f)) ? r.flow * v : 0.0f;
    }
  }
}

void round_row(float* at, std::int32_t n, const RoundRow& row) {
  return corvanthel_base::simd::run_at_level<round_row_body>(at, n, row);
}

std::int32_t to_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Combines coverage c with texture value t at depth d. No coverage stays none, so a texture cannot
// paint outside the dab. At depth 0 the modes return c unchanged, except for the two height modes,
// where the depth moves a threshold instead of weighting the effect.
float mask_combine(MaskMode mode, float c, float t, float d) {
  if (!(c > 0.0f)) return 0.0f;
  const auto toward = [&](float b) { return c + d * (b - c); };
  float r = c;
  switch (mode) {
    // With c = 0.8, t = 0.5 and d = 0.5 this gives 0.8 · 0.75 = 0.6, where Subtract gives 0.8 −
    // 0.25 = 0.55 and Darken gives min(0.8, 0.75) = 0.75.
    case MaskMode::Multiply: r = c * (1.0f - d + d * t); break;
    case MaskMode::Subtract: r = std::max(c - d * (1.0f - t), 0.0f); break;
    case MaskMode::Darken: r = std::min(c, 1.0f - d + d * t); break;
    case MaskMode::Overlay:
      r = toward(c < 0.5f ? 2.0f * c * t : 1.0f - 2.0f * (1.0f - c) * (1.0f - t));
      break;
    // The floor of 0.001 keeps the division defined at t = 1, as it does for ColorBurn at t = 0.
    case MaskMode::ColorDodge: r = toward(std::min(c / std::max(1.0f - t, 0.001f), 1.0f)); break;
    case MaskMode::ColorBurn:
      r = toward(1.0f - std::min((1.0f - c) / std::max(t, 0.001f), 1.0f));
      break;
    case MaskMode::LinearBurn: r = toward(std::max(c + t - 1.0f, 0.0f)); break;
    case MaskMode::HardMix: r = toward(c + t > 1.0f ? 1.0f : 0.0f); break;
    case MaskMode::LinearHeight:
      // A ramp a quarter wide around the threshold 1 − c·d. With c = 0.8 and d = 0.5 the threshold
      // is 0.6: t = 0.475 gives 0, t = 0.6 gives half of c, and t = 0.725 or more gives all of it.
      // Height uses the same threshold as a hard step.
      r = c * std::clamp((t - (1.0f - c * d)) * 4.0f + 0.5f, 0.0f, 1.0f);
      break;
    case MaskMode::Height: r = t >= 1.0f - c * d ? c : 0.0f; break;
  }
  return clamp_unit(r);
}

// The sizes are limited in the context's own copy, and the tips and the texture are prepared once
// here so that rasterising a dab only reads them. The texture is prepared whenever its section is
// enabled, even if it is not applied to each tip; rasterize checks that separately.
BrushContext::BrushContext(const BrushSettings& settings) : settings_(settings) {
  settings_.size = dynamics::limit_size(settings_.size);
  settings_.dual_brush.size = dynamics::limit_size(settings_.dual_brush.size);
  tip_ = levels_of(settings_.tip);
  if (settings_.dual_brush.enabled) dual_tip_ = levels_of(settings_.dual_brush.tip);
  texture_ = texture_of(settings_.texture);
}

// True when moving a dab by whole pixels leaves its values unchanged, which lets DabMasks reuse
// them. Noise and a texture applied to each tip are taken at canvas pixels, so they break this; a
// dual dab uses neither. A new effect in rasterize that depends on the canvas position must be
// added here.
bool BrushContext::phase_only(bool dual) const {
  return dual || (!settings_.noise && !(settings_.texture.each_tip && texture_));
}

// The values lie row by row over dab_box of the same dab. The span points into this object's own
// buffers, which a later call may overwrite, so it has to be used or copied before then.
std::span<const float> DabMasks::coverage(const BrushContext& ctx, const Dab& dab, bool dual) {
  const Rect box = ctx.dab_box(dab, dual);
  constexpr double kFar = double(std::int64_t{1} << 30);
  // Below 0 the fraction taken for the key could be rounded, and std::round moves halves the other
  // way, so such dabs are drawn directly. A position that is not a number fails these comparisons
  // and goes the same way.
  if (!ctx.phase_only(dual) || !(dab.x >= 0.0 && dab.x < kFar && dab.y >= 0.0 && dab.y < kFar) ||
      box.area() > kEntryValues) {
    ctx.rasterize(dab, dual, box, scratch_);
    return scratch_;
  }
  // The key holds nothing of the brush settings, so entries made for another context could match
  // wrongly and are dropped.
  if (context_ != &ctx) {
    entries_.clear();
    next_ = 0;
    context_ = &ctx;
  }
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  // Only the fraction of the position enters the key: dabs at x = 12.25 and x = 40.25 share an
  // entry. Comparing bits makes a match exact. The depth is absent because it acts only through a
  // texture on each tip, which phase_only has excluded; any other dab field that rasterize comes
  // to read belongs in the key.
  const Shape shape{{std::bit_cast<std::uint64_t>(dab.x - std::floor(dab.x)),
                     std::bit_cast<std::uint64_t>(dab.y - std::floor(dab.y))},
                    {bits(dab.radius), bits(dab.flow), bits(dab.angle), bits(dab.roundness),
                     bits(dab.projection_direction), bits(dab.projection_factor)},
                    static_cast<std::uint8_t>(dab.flip_x | (dab.flip_y << 1)),
                    dual};
  for (const Entry& e : entries_)
    if (e.shape == shape) return e.values;
  // The oldest entry makes way once all are taken.
  Entry* e = nullptr;
  if (entries_.size() < kEntries) {
    e = &entries_.emplace_back();
  } else {
    e = &entries_[next_];
    next_ = (next_ + 1) % kEntries;
  }
  e->shape = shape;
  ctx.rasterize(dab, dual, box, e->values);
  return e->values;
}

// The image repeats in both directions. Without an image the result is 1, the value of a fully
// raised texture.
float BrushContext::texture_at(const PatternImage* image, std::int32_t x, std::int32_t y,
                               float scale) {
  if (!image || image->width == 0 || image->height == 0) return 1.0f;
  const auto w = static_cast<std::int64_t>(image->width);
  const auto h = static_cast<std::int64_t>(image->height);
  const auto value = [&](std::int64_t cx, std::int64_t cy) {
    return image
        ->values[static_cast<std::size_t>(non_negative_mod(cy, h) * w + non_negative_mod(cx, w))];
  };
  if (scale == 1.0f) return value(x, y);
  // Pixel centres are mapped to texel centres, hence the two halves. At scale 2, pixel 3 lands at
  // 3.5 / 2 − 0.5 = 1.25, a quarter of the way from texel 1 to texel 2.
  const float gx = (static_cast<float>(x) + 0.5f) / scale - 0.5f;
  const float gy = (static_cast<float>(y) + 0.5f) / scale - 0.5f;
  const float fx = std::floor(gx);
  const float fy = std::floor(gy);
  // A scale of 0 (or one that sends the position past every integer) must still name a texel:
  // the conversion saturates, and a fraction that is not a number counts as 0.
  const std::int64_t ix = saturating_cast<std::int64_t>(fx);
  const std::int64_t iy = saturating_cast<std::int64_t>(fy);
  float ax = gx - fx;
  float ay = gy - fy;
  if (!(ax >= 0.0f && ax < 1.0f)) ax = 0.0f;
  if (!(ay >= 0.0f && ay < 1.0f)) ay = 0.0f;
  // Adding 1 to a saturated index would overflow, so the last integer is its own neighbour.
  const std::int64_t ix1 = ix == std::numeric_limits<std::int64_t>::max() ? ix : ix + 1;
  const std::int64_t iy1 = iy == std::numeric_limits<std::int64_t>::max() ? iy : iy + 1;
  const float top = value(ix, iy) + (value(ix1, iy) - value(ix, iy)) * ax;
  const float bottom = value(ix, iy1) + (value(ix1, iy1) - value(ix, iy1)) * ax;
  return top + (bottom - top) * ay;
}

// A tip whose longer side is 512, at radius 40 and roundness 0.5, gives 512 / 40 = 12.8 and so
// level 3, or the last level if there are fewer. The ratio is at least 1, which keeps the
// logarithm from going negative before the conversion. The list of levels must not be empty.
std::size_t BrushContext::level_for(const Mips& mips, float radius, float roundness) {
  const tile::MipLevel& l0 = mips.levels.front();
  const float m = static_cast<float>(std::max(l0.width, l0.height));
  const float ratio =
      std::max(m / std::max(2.0f * radius * std::max(roundness, 0.25f), 1.0f), 1.0f);
  return std::min(mips.levels.size() - 1, static_cast<std::size_t>(std::floor(std::log2(ratio))));
}

Rect BrushContext::dab_box(const Dab& dab, bool dual) const {
  const bool levels = dual ? dual_tip_ != nullptr : tip_ != nullptr;
  const double r = static_cast<double>(dab.radius);
  // A sampled tip is a rectangle that may be turned, so its corners can reach √2 times the radius.
  // The box below adds a pixel of margin: a round dab of radius 5 at x = 10.3 covers columns 4 to
  // 16.
  const std::int64_t m = saturating_cast<std::int64_t>(std::ceil(levels ? r * 1.4142135 : r));
  const std::int64_t fx = saturating_cast<std::int32_t>(std::floor(dab.x));
  const std::int64_t fy = saturating_cast<std::int32_t>(std::floor(dab.y));
  return {to_i32(fx - m - 1), to_i32(fy - m - 1), to_i32(fx + m + 2), to_i32(fy + m + 2)};
}

// Any rectangle will do, not only the dab's box, since each value depends on its pixel alone. out
// is replaced with the rows of rect, and is empty when rect is. A dual dab ignores aliasing,
// noise, wet edges, texture and projection.
void BrushContext::rasterize(const Dab& dab, bool dual, const Rect& rect,
                             std::vector<float>& out) const {
  out.clear();
  const std::int64_t width = std::max<std::int64_t>(std::int64_t(rect.x1) - rect.x0, 0);
  const std::int64_t height = std::max<std::int64_t>(std::int64_t(rect.y1) - rect.y0, 0);
  out.assign(static_cast<std::size_t>(width * height), 0.0f);
  if (out.empty()) return;

  const BrushSettings& s = settings_;
  const float hardness = dual ? s.dual_brush.hardness : s.hardness;
  const Mips* levels = dual ? dual_tip_.get() : tip_.get();
  const bool aliased = !dual && s.aliased;
  const bool noise = !dual && s.noise;
  const bool wet = !dual && s.wet_edges;
  const PatternImage* texture =
      !dual && s.texture.enabled && s.texture.each_tip ? texture_.get() : nullptr;

  const float radius = dab.radius;
  double cx = dab.x;
  double cy = dab.y;
  if (aliased) {
    const double d = 2.0 * static_cast<double>(radius);
    // An odd diameter is centred on a pixel and an even one on a pixel corner, so that the aliased
    // shape is symmetrical. At x = 7.2 a radius of 1.5 moves the centre to 7.5, and a radius of 2
    // moves it to 7.
    const double k = std::max(std::round(d), 1.0);
    if (!std::isfinite(d) || std::fmod(k, 2.0) != 0.0) {
      cx = std::floor(dab.x) + 0.5;
      cy = std::floor(dab.y) + 0.5;
    } else {
      cx = std::round(dab.x);
      cy = std::round(dab.y);
    }
  }
  bool project = false;
  float pe_cos = 1.0f, pe_sin = 0.0f, q = 0.0f;
  if (!dual && dab.projection_factor < 0.999f) {
    project = true;
    pe_cos = std::cos(dab.projection_direction);
    pe_sin = std::sin(dab.projection_direction);
    // Offsets along the projection direction grow by 1 + q, which narrows the dab: a factor of 0.5
    // gives q = 1 and half the width. The floor of 0.05 limits this to 20 times.
    q = 1.0f / std::max(dab.projection_factor, 0.05f) - 1.0f;
  }
  // The lower bound keeps the short half-axis from falling below half a pixel, where a thin dab
  // could slip between pixel centres: radius 10 with roundness 0.01 is drawn with 0.05.
  const float hr = std::min(std::max(dab.roundness, 0.5f / radius), 1.0f);
  const float cos_t = std::cos(dab.angle);
  const float sin_t = std::sin(dab.angle);

  // The level of a sampled tip: the smallest still at least as large as the dab.
  const tile::MipLevel* level = nullptr;
  float w0 = 0, h0 = 0, n = 0;
  if (levels) {
    const tile::MipLevel& l0 = levels->levels.front();
    w0 = static_cast<float>(l0.width);
    h0 = static_cast<float>(l0.height);
    level = &levels->levels[level_for(*levels, radius, hr)];
    // Full-size tip samples per canvas pixel, with the longer side spanning the diameter: 512
    // samples at radius 32 give 8.
    n = std::max(w0, h0) / (2.0f * radius);
  }
  // Distances are measured in units of the short axis. Coverage falls from 1 to 0 over one pixel
  // around span_s: radius 10 with roundness 0.5 is full up to 4.5 and gone at 5.5.
  const float span_s = std::max(radius * hr, 0.5f);
  const float span_u = span_s + 0.5f;
  const float core = std::clamp(hardness, 0.0f, 1.0f) * span_s;
  // A soft zone narrower than this counts as hard, which keeps the falloff from dividing by almost
  // 0.
  const bool soft = span_s - core >= 0.001f;

  // The plain round tip, the common case, in a loop without branches that the compiler can
  // vectorise; its values are those of the general loop below, bit for bit.
  if (!level && !aliased && !noise && !texture && !wet) {
    const float u2 = span_u * span_u;
    const float inv_flip_x = dab.flip_x ? -1.0f : 1.0f;
    const float inv_flip_y = dab.flip_y ? -1.0f : 1.0f;
    const float flow = dab.flow;
    const float pq = project ? q : 0.0f;
    const float soft_width = soft ? span_s - core : 1.0f;
    const float soft_core = soft ? core : std::numeric_limits<float>::infinity();
    for (std::int64_t row = 0; row < height; ++row) {
      const std::int32_t py = static_cast<std::int32_t>(rect.y0 + row);
      // Canvas rows grow downwards while ay grows upwards, hence the minus sign; the sampled tip
      // turns it back when it computes ty.
      const float ay0 = static_cast<float>(-(static_cast<double>(py) + 0.5 - cy));
      float* line = out.data() + row * width;
      const auto [first, last] =
          round_span(rect.x0, width, cx, ay0, project, pe_cos, pe_sin, q, cos_t, sin_t, hr, span_u);
      const auto x0 = static_cast<std::int32_t>(rect.x0 + first);
      float* at = line + first;
      const auto n = static_cast<std::int32_t>(last - first);
      round_row(at, n,
                RoundRow{x0, cx, ay0, pe_cos, pe_sin, pq, cos_t, sin_t, inv_flip_x, inv_flip_y, hr,
                         u2, span_u, soft_core, soft_width, flow});
    }
    return;
  }

  // A change to the round shape or its falloff here has to be made in round_row_body as well, or
  // dabs would change look when an effect such as wet edges is switched on.
  for (std::int64_t row = 0; row < height; ++row) {
    const std::int32_t py = static_cast<std::int32_t>(rect.y0 + row);
    const float ay0 = static_cast<float>(-(static_cast<double>(py) + 0.5 - cy));
    float* line = out.data() + row * width;
    for (std::int64_t col = 0; col < width; ++col) {
      const std::int32_t px = static_cast<std::int32_t>(rect.x0 + col);
      float ax = static_cast<float>(static_cast<double>(px) + 0.5 - cx);
      float ay = ay0;
      if (project) {
        const float sp = ax * pe_cos + ay * pe_sin;
        ax += q * sp * pe_cos;
        ay += q * sp * pe_sin;
      }
      float lx = ax * cos_t + ay * sin_t;
      float ly = ay * cos_t - ax * sin_t;
      if (dab.flip_x) lx = -lx;
      if (dab.flip_y) ly = -ly;
      float c = 0.0f;
      float rim = 0.0f;
      if (level) {
        const float tx = n * lx + w0 / 2.0f;
        const float ty = h0 / 2.0f - n * ly / hr;
        // Written so that a position that is not a number also stays 0.
        if (!(tx >= -1.0f && ty >= -1.0f && tx <= w0 + 1.0f && ty <= h0 + 1.0f)) continue;
        // The position is in samples of the full-size tip and is scaled to the chosen level; the
        // half moves it from sample edges to sample centres.
        const float v = sample_level(*level, tx / w0 * static_cast<float>(level->width) - 0.5f,
                                     ty / h0 * static_cast<float>(level->height) - 0.5f);
        c = aliased ? (v >= 0.5f ? 1.0f : 0.0f) : v;
        rim = 1.0f - v;
      } else {
        const float rho2 = (hr * lx) * (hr * lx) + ly * ly;
        if (!(rho2 < span_u * span_u)) continue;
        const float rho = std::sqrt(rho2);
        if (aliased) {
          c = rho <= span_s ? 1.0f : 0.0f;
        } else {
          c = std::min(std::max(span_u - rho, 0.0f), 1.0f);
          if (soft && rho > core) {
            const float t = std::clamp((rho - core) / (span_s - core), 0.0f, 1.0f);
            c *= 1.0f - t * t * (3.0f - 2.0f * t);
          }
        }
        // About 0 at the centre and 1 at the nominal edge; only the wet edges use it. A sampled
        // tip has no such distance and takes 1 − v instead.
        rim = rho / span_s;
      }
      if (!(c > 0.0f)) continue;
      if (noise && c < 1.0f) {
        const std::uint64_t key =
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(py)) |
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(px)) << 32);
        // The hash depends on the pixel alone, so overlapping dabs get the same grain. 24 bits
        // divided by 2^24 give a value in [0, 1) that a float holds exactly.
        const float r =
            static_cast<float>(dynamics::mix((key ^ 0x78C2590A171E1BC3ull) + dynamics::kGolden) >>
                               40) /
            16777216.0f;
        // Moves coverage 70 % of the way to 0 or 1, with c as the chance of 1: from 0.4 it becomes
        // 0.82 or 0.12.
        c += ((r < c ? 1.0f : 0.0f) - c) * 0.7f;
      }
      if (texture)
        c = mask_combine(s.texture.mode, c, texture_at(texture, px, py, s.texture.scale),
                         dab.depth);
      if (wet) {
        // Up to half way out the coverage is halved, and at the edge it is kept: a rim of 0.75
        // gives w = 0.5 and a factor of 0.75.
        const float w = std::clamp((rim - 0.5f) * 2.0f, 0.0f, 1.0f);
        c *= 0.5f + 0.5f * w * w * (3.0f - 2.0f * w);
      }
      line[col] = dab.flow * c;
    }
  }
}

}  // namespace corvanthel_paint::render
