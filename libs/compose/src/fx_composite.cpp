// Drawing a layer together with its style, in the fixed stacking order: drop shadows, outer
// glows, outside parts of strokes and outer bevels under the body; overlays, satins, inner glows
// and shadows, inside parts of strokes and inner bevels in it; emboss bevels over it.
#include <algorithm>
#include <cmath>

#include "corvanthel_compose/distance.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/layer.hpp"

namespace corvanthel_compose::effects {

using namespace corvanthel_doc::effects;
using psblend::BlendMode;

namespace {

constexpr float T = kCovered;

// Paints colour `c` with strength opacity × v[i] wherever that is above 0.
void solid(std::span<Rgba> px, std::span<const float> v, const std::array<float, 3>& c, float o,
           BlendMode blend) {
  const std::size_t n = std::min(px.size(), v.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float a = o * v[i];
    if (!(a > 0.0f)) continue;
    px[i] = psblend::composite(blend, px[i], {c[0], c[1], c[2], a}, 1.0f);
  }
}

}  // namespace

void composite_with_effects_prepared(const corvanthel_doc::Layer& layer, const Buffer& content,
                                     Buffer& destination, const FxMaps& maps, const Rect& frame,
                                     const Rect& canvas, const pattern::PreparedPatterns& patterns,
                                     const StrokePart* stroke) {
  const Rect R = content.rect;
  const std::size_t N = content.pixels.size();
  const bool is_shape =
      std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(layer.content.kind);
  const bool is_text = std::holds_alternative<corvanthel_doc::text::TextLayer>(layer.content.kind);
  const std::pair<double, double> origin =
      layer.effects.reference ? *layer.effects.reference
                              : std::pair<double, double>{double(frame.x0), double(frame.y0)};
  const auto mask_at = [&](std::size_t i) -> float {
    return (stroke && stroke->mask && i < stroke->mask->size()) ? (*stroke->mask)[i] : 1.0f;
  };
  const auto crop = [&](const std::vector<float>& plane, float fill = 0.0f) {
    return maps.crop_vec(plane, R, fill);
  };

  // 1. Coverage.
  std::vector<float> cov(N);
  for (std::size_t i = 0; i < N; ++i) {
    float c = content.pixels[i][3];
    if (stroke) c = (c + (1.0f - c) * stroke->stroke.pixels[i][3]) * mask_at(i);
    cov[i] = c;
  }
  if (maps.vector_shape) {
    const auto s = crop(maps.shape.data);
    for (std::size_t i = 0; i < N; ++i) cov[i] = std::max(cov[i], s[i]);
  }
  std::vector<float> inside(N);
  for (std::size_t i = 0; i < N; ++i) inside[i] = cov[i] > T ? 1.0f : 0.0f;
  const auto rel = [&](const Map& m) {
    std::vector<float> v = crop(m.data);
    for (std::size_t i = 0; i < N; ++i) v[i] = cov[i] > T ? std::min(v[i] / cov[i], 1.0f) : 0.0f;
    return v;
  };

  // 2. The backdrop over R.
  Buffer work = Buffer::transparent(R);
  {
    const Rect I = R.intersect(destination.rect);
    for (std::int32_t y = I.y0; y < I.y1; ++y)
      for (std::int32_t x = I.x0; x < I.x1; ++x)
        work.pixels[std::size_t(y - R.y0) * work.width() + std::size_t(x - R.x0)] =
            destination.pixels[std::size_t(y - destination.rect.y0) * destination.width() +
                               std::size_t(x - destination.rect.x0)];
  }

  // The enabled effects with their index into the maps.
  std::vector<std::pair<const Effect*, std::size_t>> E;
  for (const Effect& e : layer.effects.items)
    if (e.enabled()) E.push_back({&e, E.size()});
  const auto entry = [&](std::size_t k) -> const std::vector<Map>* {
    return k < maps.maps.size() ? &maps.maps[k] : nullptr;
  };
  const auto placement = [&](std::size_t k) -> std::uint8_t {
    return k < maps.placements.size() ? maps.placements[k] : 0;
  };
  // Effects of kind K, from the end of the list.
  const auto each_rev = [&]<class K>(auto&& f) {
    for (auto it = E.rbegin(); it != E.rend(); ++it)
      if (const auto* k = std::get_if<K>(&it->first->kind)) f(*k, it->second);
  };

  const float fill = layer.fill_opacity;
  // 3. Drop shadows.
  each_rev.template operator()<Effect::DropShadow>([&](const Effect::DropShadow& s, std::size_t k) {
    const auto* m = entry(k);
    if (!m || m->empty()) return;
    std::vector<float> v = crop((*m)[0].data);
    if (s.knocks_out) {
      const float f = std::clamp(fill, 0.0f, 1.0f);
      for (std::size_t i = 0; i < N; ++i) v[i] *= 1.0f - (1.0f - f) * cov[i];
    }
    solid(work.pixels, v, effect_color(s.color), s.common.opacity, s.common.blend);
  });
  // 4. Outer glows.
  each_rev.template operator()<Effect::OuterGlow>([&](const Effect::OuterGlow& g, std::size_t k) {
    const auto* m = entry(k);
    if (!m || m->empty()) return;
    paint_glow(work.pixels, crop((*m)[0].data), g, frame, R, patterns, origin);
  });

  // 5. The body.
  const float f_body = layer.blend_interior ? 1.0f : fill;
  const float f_group = layer.blend_interior ? fill : 1.0f;
  Buffer body = Buffer::transparent(R);
  for (std::size_t i = 0; i < N; ++i) {
    const Rgba& c = content.pixels[i];
    float a = 0.0f;
    if (cov[i] > T)
      a = (stroke || maps.vector_shape) ? std::min(c[3] * mask_at(i) / cov[i], 1.0f) * f_body
                                        : f_body;
    body.pixels[i] = {c[0], c[1], c[2], a};
  }

  // 6. Interior effects.
  each_rev.template operator()<Effect::PatternOverlay>(
      [&](const Effect::PatternOverlay& p, std::size_t) {
        pattern::Placement pl;
        pl.origin_x = (p.link ? origin.first : 0.0) + double(p.phase.first);
        pl.origin_y = (p.link ? origin.second : 0.0) + double(p.phase.second);
        const double a = double(p.angle) * (3.14159265358979323846 / 180.0);
        pl.cos = std::cos(a);
        pl.sin = std::sin(a);
        pl.inv_scale = (std::isfinite(p.scale) && p.scale > 0.001f) ? 1.0 / double(p.scale) : 1.0;
        paint_pattern(body.pixels, inside, patterns, p.id, p.name, p.common.opacity, pl, R,
                      p.common.blend);
      });
  each_rev.template operator()<Effect::GradientOverlay>(
      [&](const Effect::GradientOverlay& g, std::size_t) {
        paint_fx(body.pixels, inside, FxPaint{g.gradient}, frame, canvas, R, origin,
                 g.common.opacity, g.common.blend, patterns);
      });
  each_rev.template operator()<Effect::ColorOverlay>(
      [&](const Effect::ColorOverlay& c, std::size_t) {
        solid(body.pixels, inside, effect_color(c.color), c.common.opacity, c.common.blend);
      });
  each_rev.template operator()<Effect::Satin>([&](const Effect::Satin& s, std::size_t k) {
    const auto* m = entry(k);
    if (!m || m->empty()) return;
    solid(body.pixels, rel((*m)[0]), effect_color(s.color), s.common.opacity, s.common.blend);
  });
  each_rev.template operator()<Effect::InnerGlow>([&](const Effect::InnerGlow& g, std::size_t k) {
    const auto* m = entry(k);
    if (!m || m->empty()) return;
    paint_glow(body.pixels, rel((*m)[0]), g, frame, R, patterns, origin);
  });
  each_rev.template operator()<Effect::InnerShadow>(
      [&](const Effect::InnerShadow& s, std::size_t k) {
        const auto* m = entry(k);
        if (!m || m->empty()) return;
        solid(body.pixels, rel((*m)[0]), effect_color(s.color), s.common.opacity, s.common.blend);
      });
  // 7. Fill opacity over the body and its interior effects.
  if (f_group < 1.0f)
    for (Rgba& p : body.pixels) p[3] *= f_group;
  // 8. The shape's own stroke.
  if (stroke) {
    for (std::size_t i = 0; i < N; ++i) {
      const Rgba& s = stroke->stroke.pixels[i];
      if (!(s[3] > 0.0f) || !(cov[i] > T)) continue;
      body.pixels[i] = psblend::composite(
          BlendMode::Normal, body.pixels[i],
          {s[0], s[1], s[2], fill * std::min(s[3] * mask_at(i) / cov[i], 1.0f)}, 1.0f);
    }
  }
  // 9. Strokes.
  std::vector<const Effect::Stroke*> S;
  for (const auto& [e, k] : E)
    if (const auto* s = std::get_if<Effect::Stroke>(&e->kind)) S.push_back(s);
  const auto w_in = [](const StrokeFx& s) {
    return s.position == StrokePosition::Inside   ? s.size
           : s.position == StrokePosition::Center ? s.size / 2.0f
                                                  : 0.0f;
  };
  const auto w_out = [](const StrokeFx& s) {
    return s.position == StrokePosition::Outside  ? s.size
           : s.position == StrokePosition::Center ? s.size / 2.0f
                                                  : 0.0f;
  };
  const auto stroke_frame_of = [&](const StrokeFx& s) {
    const float w = w_out(s);
    for (const auto& [width, f] : maps.stroke_frames)
      if (width == w) return f;
    return frame;
  };
  const bool dists = maps.dist_inside && maps.dist_outside;
  std::vector<float> d_in, d_out;
  if (!S.empty() && dists) {
    d_in = crop(*maps.dist_inside);
    d_out = crop(*maps.dist_outside, 1e9f);
  }
  // 10. Inside parts.
  if (dists)
    for (auto it = S.rbegin(); it != S.rend(); ++it) {
      const StrokeFx& s = **it;
      const float w = w_in(s);
      if (!(w > 0.0f)) continue;
      std::vector<float> band(N, 0.0f);
      for (std::size_t i = 0; i < N; ++i)
        if (cov[i] > T) band[i] = std::clamp(w + 0.5f - d_in[i], 0.0f, 1.0f);
      paint_fx(body.pixels, band, s.paint, stroke_frame_of(s), canvas, R, origin, s.common.opacity,
               s.common.blend, patterns);
    }
  // Bevels of one placement, highlight then shadow, from the end of the list.
  const auto bevels = [&](std::initializer_list<std::uint8_t> tags, Buffer& onto, bool relative) {
    each_rev.template operator()<Effect::BevelEmboss>(
        [&](const Effect::BevelEmboss& b, std::size_t k) {
          const std::uint8_t t = placement(k);
          if (std::find(tags.begin(), tags.end(), t) == tags.end()) return;
          const auto* m = entry(k);
          if (!m || m->size() < 2) return;
          const auto hv = relative ? rel((*m)[0]) : crop((*m)[0].data);
          solid(onto.pixels, hv, effect_color(b.highlight_color), b.highlight.opacity,
                b.highlight.blend);
          const auto sv = relative ? rel((*m)[1]) : crop((*m)[1].data);
          solid(onto.pixels, sv, effect_color(b.shadow_color), b.shadow.opacity, b.shadow.blend);
        });
  };
  // 11. Interior bevels.
  bevels({0}, body, true);
  // 12. Coverage onto the body.
  for (std::size_t i = 0; i < N; ++i) body.pixels[i][3] *= std::min(cov[i], 1.0f);
  // 13. Outside parts of strokes, earlier strokes taking precedence.
  if (dists && std::any_of(S.begin(), S.end(), [&](const auto* s) { return w_out(*s) > 0.0f; })) {
    const Buffer work0 = work;
    std::vector<float> acc(N, 0.0f);
    std::vector<Rgba> P(N, Rgba{0.0f, 0.0f, 0.0f, 0.0f});
    std::vector<float> d_shape;
    if (is_shape && maps.shape_dist) d_shape = crop(*maps.shape_dist, 1e9f);
    const std::vector<float>& d = d_shape.empty() ? d_out : d_shape;
    for (const StrokeFx* s : S) {
      const float w = w_out(*s);
      if (!(w > 0.0f)) continue;
      std::vector<float> v(N), on(N);
      for (std::size_t i = 0; i < N; ++i) {
        const float b = std::clamp(w + 0.5f - d[i], 0.0f, 1.0f);
        float vi;
        if (maps.vector_shape) {
          const float ab = std::clamp(body.pixels[i][3], 0.0f, 1.0f);
          vi = (1.0f - ab > 1e-6f)
                   ? b * std::min(std::clamp(1.0f - cov[i], 0.0f, 1.0f) / (1.0f - ab), 1.0f)
                   : b;
        } else {
          vi = cov[i] <= T ? b : (is_shape ? 0.0f : 1.0f);
        }
        vi = vi * s->common.opacity * (1.0f - acc[i]);
        acc[i] += vi;
        v[i] = vi;
        on[i] = vi > 0.0f ? 1.0f : 0.0f;
      }
      Buffer tmp = work0;
      paint_fx(tmp.pixels, on, s->paint, stroke_frame_of(*s), canvas, R, origin, 1.0f,
               s->common.blend, patterns);
      for (std::size_t i = 0; i < N; ++i) {
        if (!(v[i] > 0.0f)) continue;
        const Rgba& t = tmp.pixels[i];
        for (int c = 0; c < 3; ++c) P[i][c] += v[i] * t[c] * t[3];
        P[i][3] += v[i] * t[3];
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!(acc[i] > 0.0f)) continue;
      Rgba& wp = work.pixels[i];
      const float k = 1.0f - std::min(acc[i], 1.0f);
      const float t = k * wp[3] + P[i][3];
      if (!(t > 0.0f)) continue;
      for (int c = 0; c < 3; ++c) wp[c] = (P[i][c] + k * wp[3] * wp[c]) / t;
      wp[3] = std::min(t, 1.0f);
    }
  }
  // 14. Outer bevels.
  bevels({1}, work, false);
  // 15. The body onto the backdrop.
  {
    const BlendMode mode = layer.blend == BlendMode::PassThrough ? BlendMode::Normal : layer.blend;
    const float gamma = is_text ? psblend::text_gamma_setting() : 1.0f;
    for (std::size_t i = 0; i < N; ++i)
      if (body.pixels[i][3] > 0.0f)
        work.pixels[i] =
            psblend::composite_gamma(mode, work.pixels[i], body.pixels[i], 1.0f, gamma);
  }
  // 16. Bevels drawn on top.
  bevels({2, 3}, work, false);
  // 17. Back into the destination with the layer opacity.
  const float op = layer.opacity;
  const std::size_t dw = destination.width();
  for (std::size_t j = 0; j < destination.pixels.size(); ++j) {
    Rgba& D = destination.pixels[j];
    const std::int64_t x = destination.rect.x0 + std::int64_t(j % std::max<std::size_t>(dw, 1));
    const std::int64_t y = destination.rect.y0 + std::int64_t(j / std::max<std::size_t>(dw, 1));
    Rgba W = D;
    if (x >= R.x0 && x < R.x1 && y >= R.y0 && y < R.y1)
      W = work.pixels[std::size_t(y - R.y0) * work.width() + std::size_t(x - R.x0)];
    const float a = D[3] + op * (W[3] - D[3]);
    if (a > 0.0f) {
      Rgba r;
      for (int c = 0; c < 3; ++c) r[c] = (D[c] * D[3] + op * (W[c] * W[3] - D[c] * D[3])) / a;
      r[3] = a;
      D = r;
    } else {
      D = {0.0f, 0.0f, 0.0f, 0.0f};
    }
  }
}

}  // namespace corvanthel_compose::effects
