// Effect painting: effect colours, paint over value planes, layer-style gradients, map cropping,
// the coverage effects start from, and the frames of gradient strokes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>

#include "cmyk.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/gradient_fill.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_compose/stack.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_vector/gradient.hpp"
#include "corvanthel_vector/vector.hpp"
#include "detail.hpp"

namespace corvanthel_compose::effects {

using namespace corvanthel_doc::effects;
using corvanthel_color::ColorMode;

namespace {

// Number of entries whose position is below t, by halving.
template <class V>
std::size_t below(const V& v, float t) {
  // The entries must be sorted by position. An entry exactly at t is not counted: for positions 0,
  // 0.5 and 1, t = 0.5 gives 1. The result is thus the index of the first entry at or after t, or
  // the size if there is none.
  std::size_t lo = 0, hi = v.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (v[mid].first < t)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

// Gives the colour as the current projection shows it. Projection 0 is plain RGB, which may leave
// 0..1; 1 turns the C, M and Y inks into the three channels; other values show the K ink as grey.
// Ink is inverted, so no ink gives 1.
std::array<float, 3> effect_color(const corvanthel_color::Color& color) {
  const std::uint8_t p = cmyk::projection();
  if (p == 0) return color.to_rgb_unclamped();
  std::array<float, 4> k;
  // A CMYK colour keeps its own inks; a trip through RGB could divide them differently between K
  // and the rest.
  if (color.mode == ColorMode::Cmyk) {
    k = color.c;
  } else {
    const auto rgb = color.to_rgb();
    k = corvanthel_color::convert::rgb_to_cmyk(rgb[0], rgb[1], rgb[2]);
  }
  if (p == 1) return {1.0f - k[0], 1.0f - k[1], 1.0f - k[2]};
  return {1.0f - k[3], 1.0f - k[3], 1.0f - k[3]};
}

PreparedGradient::PreparedGradient(const Gradient& g) {
  // The projection in force now is fixed into the stops, so a prepared gradient must not outlive a
  // change of it.
  for (const auto& [pos, c] : g.stops) stops_.push_back({pos, effect_color(c)});
  opacity_stops_ = g.opacity_stops;
  // strong_order also ranks NaN, which a plain < does not, so the sort always has a valid
  // ordering.
  const auto by_pos = [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) < 0;
  };
  // Stability matters for stops at one position: they keep their stored order, and so the
  // direction of a hard colour step.
  std::stable_sort(stops_.begin(), stops_.end(), by_pos);
  std::stable_sort(opacity_stops_.begin(), opacity_stops_.end(), by_pos);
}

// Colour and opacity are looked up apart, as their stops need not share positions. Without colour
// stops the result is a grey ramp from t, and without opacity stops it is opaque. Beyond either
// end the nearest stop holds.
Rgba PreparedGradient::sample(float t) const {
  Rgba out{t, t, t, 1.0f};
  if (!stops_.empty()) {
    const std::size_t k = below(stops_, t), n = stops_.size();
    if (k == 0) {
      std::copy_n(stops_[0].second.begin(), 3, out.begin());
    } else if (k == n) {
      std::copy_n(stops_[n - 1].second.begin(), 3, out.begin());
    } else {
      const auto& [p0, c0] = stops_[k - 1];
      const auto& [p1, c1] = stops_[k];
      // Here t lies after stop k - 1 and no later than stop k. For stops at 0.2 and 0.6, t = 0.3
      // gives f = 0.25.
      const float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
      for (int i = 0; i < 3; ++i) out[i] = c0[i] + f * (c1[i] - c0[i]);
    }
  }
  if (!opacity_stops_.empty()) {
    const std::size_t k = below(opacity_stops_, t), n = opacity_stops_.size();
    if (k == 0) {
      out[3] = opacity_stops_[0].second;
    } else if (k == n) {
      out[3] = opacity_stops_[n - 1].second;
    } else {
      const auto& [p0, a0] = opacity_stops_[k - 1];
      const auto& [p1, a1] = opacity_stops_[k];
      const float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
      out[3] = a0 + f * (a1 - a0);
    }
  }
  return out;
}

void paint_pattern(std::span<Rgba> pixels, std::span<const float> values,
                   const pattern::PreparedPatterns& patterns, std::string_view id,
                   std::string_view name, float o, const pattern::Placement& pl, const Rect& R,
                   psblend::BlendMode blend) {
  const auto tile = patterns.get(id, name);
  // A pattern that cannot be found leaves the pixels as they were.
  if (!tile) return;
  const std::uint8_t proj = cmyk::projection();
  // Pixels and values run row by row over R, so i % w and i / w recover the column and row. The
  // minimum of 1 prevents a division by zero.
  const std::size_t w = static_cast<std::size_t>(std::max<std::int64_t>(R.width(), 1));
  const std::size_t n = std::min(pixels.size(), values.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float t = o * values[i];
    if (!(t > 0.0f)) continue;
    const double dx = double(R.x0) + double(i % w) - pl.origin_x,
                 dy = double(R.y0) + double(i / w) - pl.origin_y;
    // The pixel is turned and scaled back into the tile, hence the inverse scale: at scale 2,
    // moving two pixels moves one tile pixel.
    Rgba s = tile->sample(pl.inv_scale * (pl.cos * dx - pl.sin * dy),
                          pl.inv_scale * (pl.sin * dx + pl.cos * dy));
    // Tile colours do not pass through effect_color, so the same projection is applied here to
    // keep patterns in line with flat colours and gradients.
    if (proj != 0) {
      const auto k = corvanthel_color::convert::rgb_to_cmyk(s[0], s[1], s[2]);
      s = proj == 1 ? Rgba{1.0f - k[0], 1.0f - k[1], 1.0f - k[2], s[3]}
                    : Rgba{1.0f - k[3], 1.0f - k[3], 1.0f - k[3], s[3]};
    }
    s[3] *= t;
    pixels[i] = psblend::composite(blend, pixels[i], s, 1.0f);
  }
}

// Lays a colour, pattern or gradient over the pixels, with o * values[i] as the alpha. Both spans
// hold the rows of R, and the shorter one sets the end. Only patterns use origin, and only
// gradients use the two frames.
void paint_fx(std::span<Rgba> pixels, std::span<const float> values, const FxPaint& paint,
              const Rect& aligned, const Rect& unaligned, const Rect& R,
              std::pair<double, double> origin, float o, psblend::BlendMode blend,
              const pattern::PreparedPatterns& patterns) {
  const std::size_t n = std::min(pixels.size(), values.size());
  if (const auto* c = std::get_if<corvanthel_color::Color>(&paint.kind)) {
    const auto rgb = effect_color(*c);
    for (std::size_t i = 0; i < n; ++i) {
      // The negated test also skips NaN, which would otherwise reach the blend.
      const float a = o * values[i];
      if (!(a > 0.0f)) continue;
      pixels[i] = psblend::composite(blend, pixels[i], {rgb[0], rgb[1], rgb[2], a}, 1.0f);
    }
  } else if (const auto* p = std::get_if<FxPaint::Pattern>(&paint.kind)) {
    pattern::Placement pl;
    pl.origin_x = origin.first;
    pl.origin_y = origin.second;
    // A scale that is not finite or is too small to divide by counts as 1.
    pl.inv_scale = (std::isfinite(p->scale) && p->scale > 0.001f) ? 1.0 / double(p->scale) : 1.0;
    paint_pattern(pixels, values, patterns, p->id, p->name, o, pl, R, blend);
  } else {
    const auto& g = std::get<Gradient>(paint.kind);
    const PreparedGradient G(g);
    // The gradient spans this frame rather than R, so painting a smaller R shows a part of the
    // same gradient instead of squeezing it.
    const Rect F = g.align ? aligned : unaligned;
    const auto layout = fill_layout::gradient_layout(g.style, F, {g.angle, g.scale, g.offset});
    const std::size_t w = static_cast<std::size_t>(std::max<std::int64_t>(R.width(), 1));
    for (std::size_t i = 0; i < n; ++i) {
      const float a = o * values[i];
      if (!(a > 0.0f)) continue;
      const float x = static_cast<float>(R.x0 + std::int64_t(i % w)),
                  y = static_cast<float>(R.y0 + std::int64_t(i / w));
      // Sampled at the pixel's centre, hence the half pixel on both axes.
      const float t = corvanthel_vector::gradient::gradient_t(
          g.style, g.reverse, F, layout.angle, layout.scale, layout.offset.first,
          layout.offset.second, x + 0.5f, y + 0.5f);
      const Rgba s = G.sample(t);
      pixels[i] = psblend::composite(blend, pixels[i], {s[0], s[1], s[2], a * s[3]}, 1.0f);
    }
  }
}

// A gradient in a glow follows the glow's strength and not the position, so it is handled here;
// other paints go to paint_fx, where the frame no longer matters.
void paint_glow(std::span<Rgba> pixels, std::span<const float> v, const Glow& glow,
                const Rect& frame, const Rect& R, const pattern::PreparedPatterns& patterns,
                std::pair<double, double> origin) {
  const float o = glow.common.opacity;
  const auto* g = std::get_if<Gradient>(&glow.paint.kind);
  if (!g) {
    paint_fx(pixels, v, glow.paint, frame, frame, R, origin, o, glow.common.blend, patterns);
    return;
  }
  const PreparedGradient G(*g);
  float k = 1.0f;
  if (std::isfinite(glow.range)) {
    const float r = std::clamp(glow.range, 0.01f, 1.0f);
    // A smaller range makes the glow reach full alpha sooner: 0.5 gives k = 4, so a strength of
    // 0.25 is already opaque before the opacity o.
    k = 1.0f / (r * r);
  }
  const std::size_t n = std::min(pixels.size(), v.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float a = std::min(k * v[i], 1.0f);
    if (!(o * a > 0.0f)) continue;
    // The colour uses the strength without k. The strongest part takes the gradient's start and
    // the faintest its end.
    const Rgba s = G.sample(1.0f - std::clamp(v[i], 0.0f, 1.0f));
    pixels[i] =
        psblend::composite(glow.common.blend, pixels[i], {s[0], s[1], s[2], o * a * s[3]}, 1.0f);
  }
}

// Copies the part of a plane, laid out over rect, that falls in target. What lies outside rect
// keeps fill, and so does the whole result when the plane is empty or the two do not meet.
std::vector<float> FxMaps::crop_vec(std::span<const float> plane, const Rect& target,
                                    float fill) const {
  std::vector<float> out(static_cast<std::size_t>(std::max<std::int64_t>(target.area(), 0)), fill);
  const Rect I = target.intersect(rect);
  if (I.is_empty() || plane.empty()) return out;
  const std::size_t tw = static_cast<std::size_t>(target.width()),
                    pw = static_cast<std::size_t>(rect.width());
  const std::size_t w = static_cast<std::size_t>(I.width());
  for (std::int32_t y = I.y0; y < I.y1; ++y) {
    // Source and target have different row widths and corners, so each offset uses its own.
    // Widening before the subtraction avoids 32-bit overflow.
    const float* src = plane.data() + std::size_t(std::int64_t(y) - rect.y0) * pw +
                       std::size_t(std::int64_t(I.x0) - rect.x0);
    std::copy(src, src + w,
              out.data() + std::size_t(std::int64_t(y) - target.y0) * tw +
                  std::size_t(std::int64_t(I.x0) - target.x0));
  }
  return out;
}

// Four bytes per pixel for each float plane: the shape, every effect map and the distance planes
// present. A 100 x 50 shape with two maps and one distance plane costs 80000.
std::size_t FxMaps::byte_cost() const {
  std::size_t planes = 1;
  for (const auto& e : maps) planes += e.size();
  planes += (dist_inside ? 1 : 0) + (dist_outside ? 1 : 0) + (shape_dist ? 1 : 0);
  return 4 * std::size_t(shape.width) * shape.height * planes;
}

// True for a filled shape whose path alone gives its outer edge. A stroke reaching past the path
// would move that edge, an inverted path covers the outside, and a path without knots has no edge.
bool vector_shape_condition(const corvanthel_doc::Layer& layer) {
  const auto* shape = std::get_if<corvanthel_doc::vector::ShapeLayer>(&layer.content.kind);
  if (!shape || !shape->fill) return false;
  if (shape->stroke && shape->stroke->width > 0.0f &&
      shape->stroke->align != corvanthel_doc::vector::StrokeAlign::Inside)
    return false;
  if (shape->path.inverted) return false;
  return std::any_of(shape->path.subpaths.begin(), shape->path.subpaths.end(),
                     [](const auto& sp) { return !sp.knots.empty(); });
}

bool has_effects(const Effects& effects) {
  return effects.enabled && std::any_of(effects.items.begin(), effects.items.end(),
                                        [](const Effect& e) { return e.enabled(); });
}

// The layer's coverage over rect, row by row. Filled vector shapes combine their stored alpha with
// the path's own coverage; other layers use the alpha of their rendered content. Adjustment layers
// give zeros.
std::vector<float> effect_shape(const corvanthel_doc::Layer& layer, const Rect& rect,
                                const Ctx& ctx) {
  const std::size_t N = static_cast<std::size_t>(std::max<std::int64_t>(rect.area(), 0));
  if (!rect.is_empty() && vector_shape_condition(layer)) {
    const auto& shape = std::get<corvanthel_doc::vector::ShapeLayer>(layer.content.kind);
    std::vector<float> a(N, 0.0f);
    if (const auto* s = layer.content.pixels()) {
      std::vector<Rgba> px(N);
      detail::read_layer_rgba(*s, rect, px);
      for (std::size_t i = 0; i < N; ++i) a[i] = px[i][3];
    }
    const std::vector<float> p = corvanthel_vector::fill_rasterizer(shape.path, 0.01).render(rect);
    const auto mv = mask_vals(layer, rect, ctx);
    const std::int64_t W = rect.width(), H = rect.height();
    std::vector<float> out(N);
    for (std::int64_t y = 0; y < H; ++y)
      for (std::int64_t x = 0; x < W; ++x) {
        const std::size_t i = std::size_t(y * W + x);
        float v;
        // Well inside the path the coverage is full, whatever alpha the stored pixels have.
        if (p[i] >= 0.999f) {
          v = 1.0f;
        } else {
          // Path coverage fills in only as far as no pixel in the 3 x 3 neighbourhood is opaque.
          // With a = 0.5 and p = 0.6, a neighbourhood maximum of 0.5 gives 0.8, while 1 leaves
          // 0.5.
          float nmax = a[i];
          for (std::int64_t j = std::max<std::int64_t>(y - 1, 0); j <= std::min(y + 1, H - 1); ++j)
            for (std::int64_t k = std::max<std::int64_t>(x - 1, 0); k <= std::min(x + 1, W - 1);
                 ++k)
              nmax = std::max(nmax, a[std::size_t(j * W + k)]);
          v = std::clamp(a[i] + p[i] * (1.0f - std::min(nmax, 1.0f)), 0.0f, 1.0f);
        }
        // The mask comes last so that it also hides the interior set to 1 above.
        if (mv && i < mv->size()) v *= (*mv)[i];
        out[i] = v;
      }
    return out;
  }
  std::vector<float> out(N, 0.0f);
  if (rect.is_empty()) return out;
  if (std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind)) return out;
  // Rendered in bands of 256 rows, so that only one band of RGBA pixels exists at a time; every
  // pixel of the content depends only on its own position, so bands give the same values. The
  // bands stay on the calling thread, which holds the render's colour state.
  const std::int64_t H = rect.height(), W = rect.width();
  // Rounded up so that the remaining rows get a band: 600 rows make three, the last with 88.
  const std::int64_t bands = (H + 255) / 256;
  for (std::int64_t b = 0; b < bands; ++b) {
    const Rect band{
        rect.x0, static_cast<std::int32_t>(rect.y0 + b * 256), rect.x1,
        static_cast<std::int32_t>(std::min<std::int64_t>(rect.y0 + b * 256 + 256, rect.y1))};
    // A band without content keeps the zeros it started with.
    if (const auto c = render_content(layer, band, ctx)) {
      float* o = out.data() + std::size_t(b * 256 * W);
      for (std::size_t i = 0; i < c->pixels.size(); ++i) o[i] = c->pixels[i][3];
    }
  }
  return out;
}

// Finds the frame of a gradient stroke by building the layer's effect maps and searching the
// frames stored with them. It gives nothing for other paints or for a layer without active
// effects.
std::optional<Rect> stroke_frame(const corvanthel_doc::Document& document,
                                 const corvanthel_doc::Layer& layer, const StrokeFx& stroke) {
  if (!std::holds_alternative<Gradient>(stroke.paint.kind) || !has_effects(layer.effects))
    return std::nullopt;
  const pattern::PreparedPatterns patterns(document.patterns,
                                           pattern::PreparedPatterns::kRenderBudget);
  const Ctx ctx = Ctx::for_doc(document, patterns);
  const auto maps = effect_maps(layer, ctx);
  // How far the stroke reaches beyond the edge: for size 6, 6 outside, 3 centred and 0 otherwise.
  const float w = stroke.position == StrokePosition::Outside  ? stroke.size
                  : stroke.position == StrokePosition::Center ? stroke.size / 2.0f
                                                              : 0.0f;
  for (const auto& [width, frame] : maps->stroke_frames)
    if (std::bit_cast<std::uint32_t>(width) == std::bit_cast<std::uint32_t>(w)) return frame;
  return std::nullopt;
}

}  // namespace corvanthel_compose::effects
