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

// Coverage at or below T counts as uncovered. Values are divided by coverage only where it is
// above T.
constexpr float T = kCovered;

// Paints colour `c` with strength opacity × v[i] wherever that is above 0.
void solid(std::span<Rgba> px, std::span<const float> v, const std::array<float, 3>& c, float o,
           BlendMode blend) {
  // The shorter of the two spans sets the count, so neither is read past its end.
  const std::size_t n = std::min(px.size(), v.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float a = o * v[i];
    // Written as a negated test so that a NaN strength is skipped along with zero and negative
    // ones.
    if (!(a > 0.0f)) continue;
    px[i] = psblend::composite(blend, px[i], {c[0], c[1], c[2], a}, 1.0f);
  }
}

// The stroke widths inside and outside the outline.
float width_inside(const StrokeFx& s) {
  // A centred stroke of size 10 gives 5 here and 5 in `width_outside`; an inside stroke gives 10
  // and 0.
  return s.position == StrokePosition::Inside   ? s.size
         : s.position == StrokePosition::Center ? s.size / 2.0f
                                                : 0.0f;
}
float width_outside(const StrokeFx& s) {
  return s.position == StrokePosition::Outside  ? s.size
         : s.position == StrokePosition::Center ? s.size / 2.0f
                                                : 0.0f;
}

// One layer drawn with its style over R, the rectangle of its content: the coverage, the
// backdrop under R (`work`) and the body with its interior effects (`body`), built by the steps
// below in drawing order and mixed back into the destination at the end.
class StyledLayer {
 public:
  StyledLayer(const corvanthel_doc::Layer& layer, const Buffer& content, const FxMaps& maps,
              const Rect& frame, const Rect& canvas, const pattern::PreparedPatterns& patterns,
              const StrokePart* stroke)
      : layer_(layer),
        content_(content),
        maps_(maps),
        frame_(frame),
        canvas_(canvas),
        patterns_(patterns),
        stroke_(stroke),
        R(content.rect),
        N(content.pixels.size()),
        is_shape_(std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(layer.content.kind)),
        is_text_(std::holds_alternative<corvanthel_doc::text::TextLayer>(layer.content.kind)),
        origin_(layer.effects.reference
                    ? *layer.effects.reference
                    : std::pair<double, double>{double(frame.x0), double(frame.y0)}),
        fill_(layer.fill_opacity) {
    // The index counts enabled effects only. With the second of three effects disabled, the third
    // gets index 1, and `entry` and `placement` look it up there, so the maps must be listed
    // without gaps for disabled effects.
    for (const Effect& e : layer.effects.items)
      if (e.enabled()) E.push_back({&e, E.size()});
  }

  // The steps depend on their order: `coverage` comes first because the later steps divide or gate
  // by it, and the destination is written only at the end. One call per object, since
  // `prepare_strokes` appends to S without clearing it.
  void draw(Buffer& destination) {
    coverage();
    backdrop(destination);
    shadows_and_outer_glows();
    make_body();
    interior_effects();
    // Fill opacity over the body and its interior effects.
    const float f_group = layer_.blend_interior ? fill_ : 1.0f;
    // Fill opacity reaches the body once either way: here, after the interior effects, when they
    // blend as a group with it, or in `make_body` before them, which leaves the effects at their
    // own strength.
    if (f_group < 1.0f)
      for (Rgba& p : body_.pixels) p[3] *= f_group;
    // Comes after the fill step because the stroke carries `fill_` in its own alpha; painted
    // earlier, it could be faded twice.
    own_stroke();
    prepare_strokes();
    inside_strokes();
    bevels({0}, body_, true);
    // Coverage onto the body.
    for (std::size_t i = 0; i < N; ++i) body_.pixels[i][3] *= std::min(cov_[i], 1.0f);
    // Must follow the multiplication by coverage: for vector shapes the outside parts are weighed
    // against the body's final alpha.
    outside_strokes();
    bevels({1}, work_, false);
    body_onto_backdrop();
    bevels({2, 3}, work_, false);
    into_destination(destination);
  }

 private:
  float mask_at(std::size_t i) const {
    return (stroke_ && stroke_->mask && i < stroke_->mask->size()) ? (*stroke_->mask)[i] : 1.0f;
  }
  // `fill` is handed on to `crop_vec`; the distance planes pass a huge value instead of the
  // default 0.
  std::vector<float> crop(const std::vector<float>& plane, float fill = 0.0f) const {
    return maps_.crop_vec(plane, R, fill);
  }
  // A map's values relative to the coverage.
  std::vector<float> rel(const Map& m) const {
    // The body is multiplied by coverage after the interior effects, so a map is divided by it
    // first: 0.3 at coverage 0.5 becomes 0.6, and the later factor 0.5 brings it back to 0.3.
    std::vector<float> v = crop(m.data);
    for (std::size_t i = 0; i < N; ++i) v[i] = cov_[i] > T ? std::min(v[i] / cov_[i], 1.0f) : 0.0f;
    return v;
  }
  // Null when the maps end before index k; callers then skip the effect, as they do for an empty
  // entry.
  const std::vector<Map>* entry(std::size_t k) const {
    return k < maps_.maps.size() ? &maps_.maps[k] : nullptr;
  }
  // An effect without a recorded placement counts as 0, the interior bevels.
  std::uint8_t placement(std::size_t k) const {
    return k < maps_.placements.size() ? maps_.placements[k] : 0;
  }
  // Effects of kind K, from the end of the list.
  template <class K, class F>
  void each_rev(F&& f) const {
    // Going backwards paints the first effect of the list last, so it ends up on top of the others
    // of its kind.
    for (auto it = E.rbegin(); it != E.rend(); ++it)
      if (const auto* k = std::get_if<K>(&it->first->kind)) f(*k, it->second);
  }
  Rect stroke_frame_of(const StrokeFx& s) const {
    const float w = width_outside(s);
    // Frames are looked up by outside width with exact equality, so a listed width must be the
    // very float `width_outside` returns. An inside stroke looks up 0; without a match the layer's
    // own frame serves.
    for (const auto& [width, f] : maps_.stroke_frames)
      if (width == w) return f;
    return frame_;
  }

  // 1. Coverage.
  void coverage() {
    cov_.resize(N);
    for (std::size_t i = 0; i < N; ++i) {
      float c = content_.pixels[i][3];
      // Union of content and stroke alpha, then the mask: 0.5 and 0.5 give 0.75, and a mask of 0.5
      // leaves 0.375. The stroke's pixels share index i with the content, so both must be laid out
      // over R.
      if (stroke_) c = (c + (1.0f - c) * stroke_->stroke.pixels[i][3]) * mask_at(i);
      cov_[i] = c;
    }
    if (maps_.vector_shape) {
      const auto s = crop(maps_.shape.data);
      for (std::size_t i = 0; i < N; ++i) cov_[i] = std::max(cov_[i], s[i]);
    }
    // Either 0 or 1, not the coverage itself: overlays paint edge pixels at full strength, and the
    // body's later multiplication by coverage softens them once.
    inside_.resize(N);
    for (std::size_t i = 0; i < N; ++i) inside_[i] = cov_[i] > T ? 1.0f : 0.0f;
  }

  // 2. The backdrop over R.
  void backdrop(const Buffer& destination) {
    work_ = Buffer::transparent(R);
    // Pixels of R beyond the destination stay transparent.
    const Rect I = R.intersect(destination.rect);
    for (std::int32_t y = I.y0; y < I.y1; ++y)
      for (std::int32_t x = I.x0; x < I.x1; ++x)
        work_.pixels[std::size_t(y - R.y0) * work_.width() + std::size_t(x - R.x0)] =
            destination.pixels[std::size_t(y - destination.rect.y0) * destination.width() +
                               std::size_t(x - destination.rect.x0)];
  }

  // 3. Drop shadows, 4. outer glows.
  void shadows_and_outer_glows() {
    each_rev<Effect::DropShadow>([&](const Effect::DropShadow& s, std::size_t k) {
      const auto* m = entry(k);
      if (!m || m->empty()) return;
      std::vector<float> v = crop((*m)[0].data);
      if (s.knocks_out) {
        // The shadow is cut by the coverage as far as the fill is see-through: with fill 0.25 it
        // keeps 0.25 under full coverage and 0.625 under half. At fill 1 nothing is cut.
        const float f = std::clamp(fill_, 0.0f, 1.0f);
        for (std::size_t i = 0; i < N; ++i) v[i] *= 1.0f - (1.0f - f) * cov_[i];
      }
      solid(work_.pixels, v, effect_color(s.color), s.common.opacity, s.common.blend);
    });
    each_rev<Effect::OuterGlow>([&](const Effect::OuterGlow& g, std::size_t k) {
      const auto* m = entry(k);
      if (!m || m->empty()) return;
      paint_glow(work_.pixels, crop((*m)[0].data), g, frame_, R, patterns_, origin_);
    });
  }

  // 5. The body.
  void make_body() {
    const float f_body = layer_.blend_interior ? 1.0f : fill_;
    body_ = Buffer::transparent(R);
    for (std::size_t i = 0; i < N; ++i) {
      const Rgba& c = content_.pixels[i];
      float a = 0.0f;
      // Alpha is relative to coverage. Content of 0.5 in a stroke-widened coverage of 0.75 gives
      // 0.667, which the later multiplication turns back into 0.5. Without stroke or vector shape
      // the coverage is the content's own alpha, so the ratio is 1.
      if (cov_[i] > T)
        a = (stroke_ || maps_.vector_shape) ? std::min(c[3] * mask_at(i) / cov_[i], 1.0f) * f_body
                                            : f_body;
      body_.pixels[i] = {c[0], c[1], c[2], a};
    }
  }

  // 6. Interior effects.
  void interior_effects() {
    each_rev<Effect::PatternOverlay>([&](const Effect::PatternOverlay& p, std::size_t) {
      pattern::Placement pl;
      // The phase shifts the pattern in both cases; linking adds the layer's reference point, so
      // the pattern moves with it.
      pl.origin_x = (p.link ? origin_.first : 0.0) + double(p.phase.first);
      pl.origin_y = (p.link ? origin_.second : 0.0) + double(p.phase.second);
      const double a = double(p.angle) * (3.14159265358979323846 / 180.0);
      pl.cos = std::cos(a);
      pl.sin = std::sin(a);
      // A scale that is not finite or not above 0.001 falls back to 1, which keeps the reciprocal
      // bounded. A scale of 2 gives 0.5.
      pl.inv_scale = (std::isfinite(p.scale) && p.scale > 0.001f) ? 1.0 / double(p.scale) : 1.0;
      paint_pattern(body_.pixels, inside_, patterns_, p.id, p.name, p.common.opacity, pl, R,
                    p.common.blend);
    });
    each_rev<Effect::GradientOverlay>([&](const Effect::GradientOverlay& g, std::size_t) {
      paint_fx(body_.pixels, inside_, FxPaint{g.gradient}, frame_, canvas_, R, origin_,
               g.common.opacity, g.common.blend, patterns_);
    });
    each_rev<Effect::ColorOverlay>([&](const Effect::ColorOverlay& c, std::size_t) {
      solid(body_.pixels, inside_, effect_color(c.color), c.common.opacity, c.common.blend);
    });
    each_rev<Effect::Satin>([&](const Effect::Satin& s, std::size_t k) {
      const auto* m = entry(k);
      if (!m || m->empty()) return;
      solid(body_.pixels, rel((*m)[0]), effect_color(s.color), s.common.opacity, s.common.blend);
    });
    each_rev<Effect::InnerGlow>([&](const Effect::InnerGlow& g, std::size_t k) {
      const auto* m = entry(k);
      if (!m || m->empty()) return;
      paint_glow(body_.pixels, rel((*m)[0]), g, frame_, R, patterns_, origin_);
    });
    each_rev<Effect::InnerShadow>([&](const Effect::InnerShadow& s, std::size_t k) {
      const auto* m = entry(k);
      if (!m || m->empty()) return;
      solid(body_.pixels, rel((*m)[0]), effect_color(s.color), s.common.opacity, s.common.blend);
    });
  }

  // 8. The shape's own stroke.
  void own_stroke() {
    if (!stroke_) return;
    for (std::size_t i = 0; i < N; ++i) {
      const Rgba& s = stroke_->stroke.pixels[i];
      if (!(s[3] > 0.0f) || !(cov_[i] > T)) continue;
      body_.pixels[i] = psblend::composite(
          BlendMode::Normal, body_.pixels[i],
          {s[0], s[1], s[2], fill_ * std::min(s[3] * mask_at(i) / cov_[i], 1.0f)}, 1.0f);
    }
  }

  // 9. The stroke effects and the distances their bands are measured in.
  void prepare_strokes() {
    for (const auto& [e, k] : E)
      if (const auto* s = std::get_if<Effect::Stroke>(&e->kind)) S.push_back(s);
    dists_ = maps_.dist_inside && maps_.dist_outside;
    // With no stroke effects the planes stay empty, and neither stroke step reads them.
    if (!S.empty() && dists_) {
      d_in_ = crop(*maps_.dist_inside);
      // A sample filled with 1e9 clamps to a band of 0 for ordinary widths; a fill of 0 would look
      // like the outline itself and be painted.
      d_out_ = crop(*maps_.dist_outside, 1e9f);
    }
  }

  // 10. Inside parts.
  void inside_strokes() {
    if (!dists_) return;
    for (auto it = S.rbegin(); it != S.rend(); ++it) {
      const StrokeFx& s = **it;
      const float w = width_inside(s);
      if (!(w > 0.0f)) continue;
      // The band fades over one unit of distance around its width: for w = 3 it is 1 at distance
      // 2.5, 0.5 at 3 and 0 at 3.5.
      std::vector<float> band(N, 0.0f);
      for (std::size_t i = 0; i < N; ++i)
        if (cov_[i] > T) band[i] = std::clamp(w + 0.5f - d_in_[i], 0.0f, 1.0f);
      paint_fx(body_.pixels, band, s.paint, stroke_frame_of(s), canvas_, R, origin_,
               s.common.opacity, s.common.blend, patterns_);
    }
  }

  // Bevels of one placement, highlight then shadow, from the end of the list: 11. interior
  // bevels, 14. outer bevels, 16. bevels drawn on top.
  void bevels(std::initializer_list<std::uint8_t> tags, Buffer& onto, bool relative) const {
    each_rev<Effect::BevelEmboss>([&](const Effect::BevelEmboss& b, std::size_t k) {
      const std::uint8_t t = placement(k);
      if (std::find(tags.begin(), tags.end(), t) == tags.end()) return;
      const auto* m = entry(k);
      if (!m || m->size() < 2) return;
      // Map 0 is the highlight and map 1 the shadow. Values are relative to coverage only for the
      // body, which is multiplied by it afterwards; the backdrop gets no such factor.
      const auto hv = relative ? rel((*m)[0]) : crop((*m)[0].data);
      solid(onto.pixels, hv, effect_color(b.highlight_color), b.highlight.opacity,
            b.highlight.blend);
      const auto sv = relative ? rel((*m)[1]) : crop((*m)[1].data);
      solid(onto.pixels, sv, effect_color(b.shadow_color), b.shadow.opacity, b.shadow.blend);
    });
  }

  // 13. Outside parts of strokes, earlier strokes taking precedence.
  void outside_strokes() {
    if (!dists_ ||
        !std::any_of(S.begin(), S.end(), [&](const auto* s) { return width_outside(*s) > 0.0f; }))
      return;
    // Each stroke blends with this untouched backdrop, not with the result of the strokes before
    // it.
    const Buffer work0 = work_;
    std::vector<float> acc(N, 0.0f);
    std::vector<Rgba> P(N, Rgba{0.0f, 0.0f, 0.0f, 0.0f});
    std::vector<float> d_shape;
    if (is_shape_ && maps_.shape_dist) d_shape = crop(*maps_.shape_dist, 1e9f);
    const std::vector<float>& d = d_shape.empty() ? d_out_ : d_shape;
    for (const StrokeFx* s : S) {
      const float w = width_outside(*s);
      if (!(w > 0.0f)) continue;
      std::vector<float> v(N), on(N);
      for (std::size_t i = 0; i < N; ++i) {
        const float b = std::clamp(w + 0.5f - d[i], 0.0f, 1.0f);
        float vi;
        if (maps_.vector_shape) {
          const float ab = std::clamp(body_.pixels[i][3], 0.0f, 1.0f);
          // The body is drawn over this later and lets 1 − ab through. With coverage 0.6 and body
          // alpha 0.2 the factor is 0.4 / 0.8 = 0.5, and 0.5 × 0.8 leaves 0.4, the uncovered
          // share. For an opaque body the quotient is avoided.
          vi = (1.0f - ab > 1e-6f)
                   ? b * std::min(std::clamp(1.0f - cov_[i], 0.0f, 1.0f) / (1.0f - ab), 1.0f)
                   : b;
        } else {
          vi = cov_[i] <= T ? b : (is_shape_ ? 0.0f : 1.0f);
        }
        // A stroke gets only what earlier ones left: at full band, opacities 0.6 and 0.5 yield 0.6
        // and 0.5 × 0.4 = 0.2, together 0.8.
        vi = vi * s->common.opacity * (1.0f - acc[i]);
        acc[i] += vi;
        v[i] = vi;
        on[i] = vi > 0.0f ? 1.0f : 0.0f;
      }
      Buffer tmp = work0;
      // Painted at opacity 1 wherever the stroke has any strength; the strength enters below as
      // the weight v, so opacity is not applied twice.
      paint_fx(tmp.pixels, on, s->paint, stroke_frame_of(*s), canvas_, R, origin_, 1.0f,
               s->common.blend, patterns_);
      for (std::size_t i = 0; i < N; ++i) {
        if (!(v[i] > 0.0f)) continue;
        const Rgba& t = tmp.pixels[i];
        // Colours are summed multiplied by alpha, so strokes of different alpha mix by their real
        // share; the last loop divides it out again.
        for (int c = 0; c < 3; ++c) P[i][c] += v[i] * t[c] * t[3];
        P[i][3] += v[i] * t[3];
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!(acc[i] > 0.0f)) continue;
      Rgba& wp = work_.pixels[i];
      // The backdrop keeps the share the strokes left free. With `acc` 0.8, an opaque backdrop and
      // opaque paint, k is 0.2 and the new alpha 0.2 + 0.8 = 1.
      const float k = 1.0f - std::min(acc[i], 1.0f);
      const float t = k * wp[3] + P[i][3];
      if (!(t > 0.0f)) continue;
      for (int c = 0; c < 3; ++c) wp[c] = (P[i][c] + k * wp[3] * wp[c]) / t;
      wp[3] = std::min(t, 1.0f);
    }
  }

  // 15. The body onto the backdrop.
  void body_onto_backdrop() {
    // Pass-through has no colour formula for a single body, so it is mixed as Normal.
    const BlendMode mode =
        layer_.blend == BlendMode::PassThrough ? BlendMode::Normal : layer_.blend;
    const float gamma = is_text_ ? psblend::text_gamma_setting() : 1.0f;
    psblend::GammaComposite mix(mode, 1.0f, gamma);
    for (std::size_t i = 0; i < N; ++i)
      if (body_.pixels[i][3] > 0.0f) work_.pixels[i] = mix(work_.pixels[i], body_.pixels[i]);
  }

  // 17. Back into the destination with the layer opacity.
  void into_destination(Buffer& destination) const {
    const float op = layer_.opacity;
    const std::size_t dw = destination.width();
    for (std::size_t j = 0; j < destination.pixels.size(); ++j) {
      Rgba& D = destination.pixels[j];
      const std::int64_t x = destination.rect.x0 + std::int64_t(j % std::max<std::size_t>(dw, 1));
      const std::int64_t y = destination.rect.y0 + std::int64_t(j / std::max<std::size_t>(dw, 1));
      // Outside R the result equals the destination, so the mix below leaves such a pixel as it
      // was, up to rounding; one of alpha 0 has its colour cleared.
      Rgba W = D;
      if (x >= R.x0 && x < R.x1 && y >= R.y0 && y < R.y1)
        W = work_.pixels[std::size_t(y - R.y0) * work_.width() + std::size_t(x - R.x0)];
      // `work_` already contains the backdrop, so opacity interpolates between the two instead of
      // compositing, which would count the backdrop twice. Over an empty pixel, W with alpha 0.8
      // at opacity 0.5 gives alpha 0.4 and keeps W's colour.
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

  // The references and pointers are borrowed: layer, maps, frames and patterns must outlive the
  // object.
  const corvanthel_doc::Layer& layer_;
  const Buffer& content_;
  const FxMaps& maps_;
  const Rect& frame_;
  const Rect& canvas_;
  const pattern::PreparedPatterns& patterns_;
  const StrokePart* stroke_;
  const Rect R;
  const std::size_t N;
  const bool is_shape_;
  const bool is_text_;
  const std::pair<double, double> origin_;
  const float fill_;
  // The enabled effects with their index into the maps, and the stroke effects among them.
  std::vector<std::pair<const Effect*, std::size_t>> E;
  // In list order; inside parts walk it backwards to put the first on top, outside parts forwards
  // to give the first precedence.
  std::vector<const Effect::Stroke*> S;
  std::vector<float> cov_, inside_;
  bool dists_ = false;
  std::vector<float> d_in_, d_out_;
  Buffer work_ = Buffer::transparent(Rect{0, 0, 0, 0});
  Buffer body_ = Buffer::transparent(Rect{0, 0, 0, 0});
};

}  // namespace

void composite_with_effects_prepared(const corvanthel_doc::Layer& layer, const Buffer& content,
                                     Buffer& destination, const FxMaps& maps, const Rect& frame,
                                     const Rect& canvas, const pattern::PreparedPatterns& patterns,
                                     const StrokePart* stroke) {
  // A temporary that lives for this one statement, so each call starts with empty planes and
  // lists. `stroke` may be null.
  StyledLayer(layer, content, maps, frame, canvas, patterns, stroke).draw(destination);
}

}  // namespace corvanthel_compose::effects
