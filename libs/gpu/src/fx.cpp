// Effect passes of the plan: a layer whose style is on is composited by a chain of passes that
// paints the exterior effects onto the backdrop, the interior effects onto the layer and merges
// the two at the layer's opacity, reading the coverage of most effects from the effect maps built
// for each effect layer of the plan.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/gradient_fill.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_compose/shape_split.hpp"
#include "corvanthel_gpu/shader.hpp"
#include "planner.hpp"

namespace corvanthel_gpu::plan {

namespace {

using corvanthel_color::Color;
using corvanthel_doc::BlendMode;
namespace dfx = corvanthel_doc::effects;
namespace cfx = corvanthel_compose::effects;
using dfx::Effect;

// What a paint pass draws.
struct NoPaint {};
struct SolidPaint {
  std::array<float, 3> rgb;
};
struct GradientPaint {
  const dfx::Gradient* gradient;
};
struct GlowGradientPaint {
  const dfx::Gradient* gradient;
  float gain;
};
struct PatternPaint {
  const corvanthel_doc::Pattern* pattern;
  float x, y, cos, sin, inverse_scale;
};
using Paint = std::variant<NoPaint, SolidPaint, GradientPaint, GlowGradientPaint, PatternPaint>;

SolidPaint solid(const Color& c) {
  if (c.mode == corvanthel_color::ColorMode::Lab)
    return {corvanthel_color::convert::lab_to_srgb_unclamped(
        c.c[0] * 100.0f, c.c[1] * 255.0f - 128.0f, c.c[2] * 255.0f - 128.0f)};
  return {c.to_rgb()};
}

float inverse_scale(float scale) {
  return std::isfinite(scale) && scale > 0.001f ? 1.0f / scale : 1.0f;
}

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

Rect grown(const Rect& r, std::int64_t by) {
  return {clamp_i32(std::int64_t(r.x0) - by), clamp_i32(std::int64_t(r.y0) - by),
          clamp_i32(std::int64_t(r.x1) + by), clamp_i32(std::int64_t(r.y1) + by)};
}

std::int32_t floor_i32(double v) {
  if (std::isnan(v)) return 0;
  return clamp_i32(
      static_cast<std::int64_t>(std::clamp(std::floor(v), -2147483648.0, 2147483647.0)));
}

// The path's control bounds, each edge floored; none without knots or area.
std::optional<Rect> floored_control_bounds(const corvanthel_vector::Path& path) {
  const auto cb = path.control_bounds();
  if (!cb) return std::nullopt;
  const Rect r{floor_i32((*cb)[0]), floor_i32((*cb)[1]), floor_i32((*cb)[2]), floor_i32((*cb)[3])};
  if (r.is_empty()) return std::nullopt;
  return r;
}

// The effect's paint: a solid colour, a layer-style gradient or a document pattern anchored at
// `origin`; a pattern that cannot be found paints nothing.
Paint fx_paint(const Planner& p, const dfx::FxPaint& paint, std::pair<double, double> origin) {
  return std::visit(
      [&](const auto& k) -> Paint {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, Color>)
          return solid(k);
        else if constexpr (std::is_same_v<T, dfx::Gradient>)
          return GradientPaint{&k};
        else {
          const auto* pattern = corvanthel_doc::find(p.document.patterns, k.id, k.name);
          if (!pattern) return NoPaint{};
          return PatternPaint{pattern, float(origin.first),   float(origin.second), 1.0f,
                              0.0f,    inverse_scale(k.scale)};
        }
      },
      paint.kind);
}

// A glow painted with a gradient is spread over its range: the ramp gains 1 / r².
Paint glow_paint(const Planner& p, const dfx::Glow& glow, std::pair<double, double> origin) {
  if (const auto* g = std::get_if<dfx::Gradient>(&glow.paint.kind)) {
    float gain = 1.0f;
    if (!std::isnan(glow.range)) {
      const float r = std::clamp(glow.range, 0.01f, 1.0f);
      gain = 1.0f / (r * r);
    }
    return GlowGradientPaint{g, gain};
  }
  return fx_paint(p, glow.paint, origin);
}

struct FxGeometry {
  Rect region;                       // bounds of every effect pass
  Rect shape_bounds;                 // the paint frame of most effects
  std::uint32_t layer = 0;           // index of the effect layer in the plan
  std::pair<double, double> origin;  // anchor of aligned patterns
};

// One pass of `kernel` reading A and B, with the paint's parameters.
Pass fx_pass_kernel(Planner& p, Kernel kernel, std::uint32_t a, std::uint32_t b, const Paint& paint,
                    BlendMode mode, std::uint32_t flags, float opacity, const Rect& bounds,
                    const Rect& frame) {
  Pass pass;
  pass.kernel = kernel;
  pass.a = a;
  pass.b = b;
  p.retain(a);
  p.retain(b);
  pass.mode = static_cast<std::uint8_t>(mode);
  pass.flags = flags;
  pass.opacity = opacity;
  pass.bounds = bounds;
  std::visit(
      [&](const auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, SolidPaint>) {
          pass.color = {k.rgb[0], k.rgb[1], k.rgb[2], 1.0f};
        } else if constexpr (std::is_same_v<T, GradientPaint>) {
          const dfx::Gradient& g = *k.gradient;
          const Rect f = g.align ? frame : p.canvas;
          const auto drawn = corvanthel_compose::fill_layout::gradient_layout(
              g.style, f, corvanthel_compose::gradient_fill::Layout{g.angle, g.scale, g.offset});
          pass.p0 = {drawn.angle, drawn.scale, g.reverse ? 1.0f : 0.0f,
                     float(static_cast<int>(g.style))};
          pass.p1 = {float(f.x0), float(f.y0), float(f.width()), float(f.height())};
          pass.p2 = {drawn.offset.first, drawn.offset.second, 1.0f, 0.0f};
          auto rows = gradient_rows(g);
          pass.luts.assign(std::make_move_iterator(rows.begin()),
                           std::make_move_iterator(rows.end()));
        } else if constexpr (std::is_same_v<T, GlowGradientPaint>) {
          pass.p0[0] = k.gain;
          pass.p2[2] = 4.0f;
          auto rows = gradient_rows(*k.gradient);
          pass.luts.assign(std::make_move_iterator(rows.begin()),
                           std::make_move_iterator(rows.end()));
        } else if constexpr (std::is_same_v<T, PatternPaint>) {
          pass.p2[2] = 2.0f;
          pass.p3 = {k.x, k.y, k.cos, k.sin};
          pass.p4 = {k.inverse_scale, float(k.pattern->width), float(k.pattern->height), 0.0f};
          pass.pattern = k.pattern;
        }
      },
      paint);
  return pass;
}

// Coverage of a paint pass: the whole layer, or an effect map with its value outside the map.
struct Coverage {
  std::optional<MapRef> map;
  float outside = 0.0f;
};

// Paints onto the accumulator `a` (consumed) within the shape slot `b` (kept).
std::uint32_t paint_k(Planner& p, std::uint32_t a, std::uint32_t b,
                      const std::optional<Paint>& paint, BlendMode mode, std::uint32_t flags,
                      float opacity, const Coverage& coverage, float p4w, const FxGeometry& g,
                      const Rect& frame) {
  if (!paint) return a;
  Pass pass =
      fx_pass_kernel(p, Kernel::FxPaint, a, b, *paint, mode, flags, opacity, g.region, frame);
  p.release(a);
  if (coverage.map) {
    pass.kind = 0;
    pass.map = coverage.map;
    pass.p2[3] = coverage.outside;
  } else {
    pass.kind = 1;
  }
  pass.p4[3] = p4w;
  return p.emit(std::move(pass));
}

bool is_text(const Layer& l) {
  return std::holds_alternative<corvanthel_doc::text::TextLayer>(l.content.kind);
}

// The passes of one layer's effects, step by step: the shape slot, the exterior painted onto the
// backdrop, the interior painted onto the layer, the outside strokes and outer bevels, and the
// merge of the two in the layer's mode.
struct EffectChain {
  EffectChain(Planner& planner, const Layer& layer, std::uint32_t backdrop, bool clipped)
      : p(planner),
        l(layer),
        k(backdrop),
        clipped_mode(clipped),
        shape(std::get_if<corvanthel_vector::ShapeLayer>(&layer.content.kind)),
        fill_opacity(layer.fill_opacity) {}

  Planner& p;
  const Layer& l;
  const std::uint32_t k;  // the backdrop
  const bool clipped_mode;
  const corvanthel_vector::ShapeLayer* const shape;
  const float fill_opacity;
  FxGeometry g;
  std::optional<std::uint32_t> stroke_part;  // the vector stroke, apart from the fill
  std::uint32_t m = 0;                       // the layer's content with its clipped layers
  std::uint32_t x = 0;                       // the shape slot, held until the merge
  bool outline = false;                      // the shape's own outline gives the coverage
  // The enabled effects with their positions in the enabled list.
  std::vector<std::pair<const Effect*, std::int32_t>> enabled;
  std::uint32_t w = 0;   // the exterior
  std::uint32_t in = 0;  // the interior
  std::uint32_t ly = 0;  // the finished interior

  std::uint32_t bounded(Pass pass) {
    pass.bounds = g.region;
    return p.emit(std::move(pass));
  }
  std::uint32_t init(std::int32_t kind, std::uint32_t a, std::optional<std::uint32_t> b,
                     std::optional<std::uint32_t> c, float opacity = 1.0f) {
    Pass pass = pass_of(Kernel::FxInit, a, b, c);
    pass.kind = kind;
    pass.opacity = opacity;
    return bounded(std::move(pass));
  }
  // Every effect of kind T, last in the list first.
  template <class T, class F>
  void each(F&& f) {
    for (auto it = enabled.rbegin(); it != enabled.rend(); ++it)
      if (const auto* e = std::get_if<T>(&it->first->kind)) f(*e, it->second);
  }
  [[nodiscard]] Coverage map_of(std::int32_t pos, std::uint32_t output,
                                float outside = 0.0f) const {
    return Coverage{MapRef{g.layer, pos, output}, outside};
  }
  void bevel_pair(std::uint32_t& onto, const Effect::BevelEmboss& b, std::int32_t pos,
                  std::uint32_t flags) {
    onto = paint_k(p, onto, x, Paint{solid(b.highlight_color)}, b.highlight.blend, flags,
                   b.highlight.opacity, map_of(pos, 0), 1.0f, g, g.shape_bounds);
    onto = paint_k(p, onto, x, Paint{solid(b.shadow_color)}, b.shadow.blend, flags,
                   b.shadow.opacity, map_of(pos, 1), 1.0f, g, g.shape_bounds);
  }

  // The geometry, the layer's shape (fill and vector stroke apart for a stroked shape that
  // splits) with its clipped layers, its effect layer, and the shape slot X.
  Slot shape_slot(std::span<const Layer* const> clipped) {
    const std::int64_t margin = cfx::margin(l.effects);
    const Rect lb = corvanthel_compose::layer_bounds(l, p.canvas);
    // A layer without bounds has no maps: the empty rectangle grown by the margin would give
    // its effects a region around the origin.
    Rect map_region =
        lb.is_empty() ? Rect{0, 0, 0, 0} : grown(lb, margin).intersect(grown(p.canvas, margin));
    if (map_region.is_empty()) map_region = Rect{0, 0, 0, 0};
    g.shape_bounds = lb;
    if (shape)
      if (const auto r = floored_control_bounds(shape->path)) g.shape_bounds = *r;
    // The passes cover the maps and whatever the content itself draws: a group's children with
    // styles of their own reach past the group's bounds, and the CPU keeps them there.
    Rect drawn = map_region;
    if (const auto cb = corvanthel_compose::composite_bounds(l, p.canvas); cb && !cb->is_empty())
      drawn = drawn.is_empty() ? *cb : drawn.union_(*cb);
    g.region = corvanthel_compose::transparent_outside(l) ? drawn : p.canvas;
    g.origin = l.effects.reference ? *l.effects.reference
                                   : std::pair<double, double>{double(g.shape_bounds.x0),
                                                               double(g.shape_bounds.y0)};

    const std::size_t before = p.pass_count();
    std::optional<std::pair<Surface, Surface>> parts;
    if (shape && shape->stroke) parts = corvanthel_compose::shape_split::split(*shape, p.canvas);
    if (parts) {
      m = p.shape_part(l.id, Role::Content, std::move(parts->first));
      stroke_part = p.shape_part(l.id, Role::Stroke, std::move(parts->second));
      p.passes()[p.pass_count() - 2].bounds = g.region;
    } else {
      const auto c = p.content(l);
      if (!c) return c;
      m = *c;
    }
    // The content is needed only inside the effect region. A last pass that already has bounds
    // (the write back of a group whose top child is small) keeps them: widening a copy to the
    // region would bring in whatever its source holds outside the child.
    if (p.pass_count() > before) {
      auto& last = p.passes().back().bounds;
      last = last ? last->intersect(g.region) : g.region;
    }
    for (const Layer* c : clipped) {
      const auto next = p.atop(*c, m);
      if (!next) return next;
      m = *next;
    }
    g.layer = p.add_effect_layer(FxLayer{&l, map_region, g.shape_bounds});

    outline =
        shape && shape->fill &&
        (!shape->stroke || shape->stroke->width <= 0.0f ||
         shape->stroke->align == corvanthel_vector::StrokeAlign::Inside) &&
        std::ranges::any_of(shape->path.subpaths, [](const auto& s) { return !s.knots.empty(); }) &&
        !shape->path.inverted;

    if (stroke_part) {
      p.retain(m);
      p.retain(*stroke_part);
      Pass join;
      join.kernel = Kernel::Blend;
      join.a = m;
      join.b = *stroke_part;
      x = bounded(std::move(join));
      if (auto use = p.mask_use(l)) {
        for (std::uint32_t* slot : {&m, &x, &*stroke_part}) {
          Pass mask;
          mask.kernel = Kernel::Mask;
          mask.a = *slot;
          mask.mask = use;
          *slot = bounded(std::move(mask));
        }
      }
    } else {
      p.retain(m);
      x = m;
    }
    if (outline) {
      const auto joined = init(7, x, std::nullopt, std::nullopt);
      p.passes().back().map = MapRef{g.layer, -1, 0};
      x = joined;
    }

    for (const auto& e : l.effects.items)
      if (e.enabled()) enabled.emplace_back(&e, std::int32_t(enabled.size()));
    return x;
  }

  // The exterior, painted onto the backdrop (an opaque copy of the base for a clipped layer).
  void exterior() {
    p.retain(k);
    w = clipped_mode ? init(1, k, std::nullopt, std::nullopt) : k;

    each<Effect::DropShadow>([&](const Effect::DropShadow& s, std::int32_t pos) {
      w = paint_k(p, w, x, Paint{solid(s.color)}, s.common.blend,
                  s.knocks_out ? shader::F_KNOCKOUT : 0, s.common.opacity, map_of(pos, 0),
                  1.0f - std::clamp(fill_opacity, 0.0f, 1.0f), g, g.shape_bounds);
    });
    each<Effect::OuterGlow>([&](const Effect::OuterGlow& glow, std::int32_t pos) {
      w = paint_k(p, w, x, glow_paint(p, glow, g.origin), glow.common.blend, 0, glow.common.opacity,
                  map_of(pos, 0), 1.0f, g, g.shape_bounds);
    });
  }

  // The interior, painted onto the layer itself.
  void interior() {
    const Coverage full;
    in = (stroke_part || outline) ? (p.retain(x), init(5, m, x, std::nullopt, fill_opacity))
                                  : init(2, m, std::nullopt, std::nullopt, fill_opacity);
    auto paint_in = [&](const std::optional<Paint>& paint, BlendMode mode, std::uint32_t flags,
                        float opacity, const Coverage& cov, const Rect& frame) {
      in = paint_k(p, in, x, paint, mode, flags, opacity, cov, 1.0f, g, frame);
    };
    each<Effect::PatternOverlay>([&](const Effect::PatternOverlay& o, std::int32_t) {
      const auto* pattern = corvanthel_doc::find(p.document.patterns, o.id, o.name);
      std::optional<Paint> paint;
      if (pattern && pattern->width != 0 && pattern->height != 0) {
        const double angle = double(o.angle) * std::numbers::pi / 180.0;
        paint = PatternPaint{pattern,
                             float((o.link ? g.origin.first : 0.0) + o.phase.first),
                             float((o.link ? g.origin.second : 0.0) + o.phase.second),
                             float(std::cos(angle)),
                             float(std::sin(angle)),
                             inverse_scale(o.scale)};
      }
      paint_in(paint, o.common.blend, shader::F_GATE, o.common.opacity, full, g.shape_bounds);
    });
    each<Effect::GradientOverlay>([&](const Effect::GradientOverlay& o, std::int32_t) {
      paint_in(Paint{GradientPaint{&o.gradient}}, o.common.blend, shader::F_GATE, o.common.opacity,
               full, g.shape_bounds);
    });
    each<Effect::ColorOverlay>([&](const Effect::ColorOverlay& o, std::int32_t) {
      paint_in(Paint{solid(o.color)}, o.common.blend, shader::F_GATE, o.common.opacity, full,
               g.shape_bounds);
    });
    each<Effect::Satin>([&](const Effect::Satin& s, std::int32_t pos) {
      paint_in(Paint{solid(s.color)}, s.common.blend, shader::F_REL, s.common.opacity,
               map_of(pos, 0), g.shape_bounds);
    });
    each<Effect::InnerGlow>([&](const Effect::InnerGlow& glow, std::int32_t pos) {
      paint_in(glow_paint(p, glow, g.origin), glow.common.blend, shader::F_REL, glow.common.opacity,
               map_of(pos, 0), g.shape_bounds);
    });
    each<Effect::InnerShadow>([&](const Effect::InnerShadow& s, std::int32_t pos) {
      paint_in(Paint{solid(s.color)}, s.common.blend, shader::F_REL, s.common.opacity,
               map_of(pos, 0), g.shape_bounds);
    });
    if (stroke_part) {
      p.retain(x);
      in = init(4, in, x, *stroke_part, fill_opacity);
    }
    each<Effect::Stroke>([&](const Effect::Stroke& s, std::int32_t pos) {
      const float width = s.position == dfx::StrokePosition::Inside   ? s.size
                          : s.position == dfx::StrokePosition::Center ? s.size * 0.5f
                                                                      : 0.0f;
      if (!(width > 0.0f)) return;
      const Rect frame = cfx::stroke_frame(p.document, l, s).value_or(g.shape_bounds);
      paint_in(fx_paint(p, s.paint, g.origin), s.common.blend, shader::F_GATE, s.common.opacity,
               map_of(pos, 1, std::min(width + 0.5f, 1.0f)), frame);
    });
    each<Effect::BevelEmboss>([&](const Effect::BevelEmboss& b, std::int32_t pos) {
      if (b.style == dfx::BevelStyle::InnerBevel || b.style == dfx::BevelStyle::StrokeEmboss)
        bevel_pair(in, b, pos, shader::F_REL);
    });
    p.retain(x);
    ly = init(3, in, x, std::nullopt);
  }

  // Outside strokes, onto the exterior: the earlier stroke takes coverage first, so it ends on
  // top. Then the outer bevels.
  void outside() {
    std::vector<std::pair<const Effect::Stroke*, std::int32_t>> strokes;
    for (const auto& [e, pos] : enabled)
      if (const auto* s = std::get_if<Effect::Stroke>(&e->kind))
        if ((s->position == dfx::StrokePosition::Outside && s->size > 0.0f) ||
            (s->position == dfx::StrokePosition::Center && s->size * 0.5f > 0.0f))
          strokes.emplace_back(s, pos);
    if (!strokes.empty()) {
      const std::uint32_t flags = outline ? shader::F_OUTLINE | shader::F_STROKE_OUT
                                          : shader::F_STROKE_OUT | (shape ? shader::F_VECTOR : 0u);
      std::optional<std::uint32_t> seed;
      if (outline) {
        p.retain(ly);
        seed = init(6, ly, std::nullopt, std::nullopt);
      }
      std::optional<std::uint32_t> colour, cover;
      for (const auto& [s, pos] : strokes) {
        const bool first = !colour;
        const std::uint32_t f = flags | (first ? shader::F_FIRST : 0u);
        const auto paint = fx_paint(p, s->paint, g.origin);
        const auto c_in = first ? seed : cover;
        // Gradients are laid out over the stroke's band, as for inside strokes.
        const Rect frame = cfx::stroke_frame(p.document, l, *s).value_or(g.shape_bounds);
        Pass col = fx_pass_kernel(p, Kernel::FxStroke, w, x, paint, s->common.blend, f,
                                  s->common.opacity, g.region, frame);
        col.kind = 0;
        col.map = MapRef{g.layer, pos, 0};
        if (std::holds_alternative<NoPaint>(paint)) col.p2[2] = 3.0f;
        if (c_in) {
          p.retain(*c_in);
          col.c = c_in;
        }
        col.d = colour;  // the colour so far is consumed
        Pass cov = fx_pass_kernel(p, Kernel::FxStroke, w, x, NoPaint{}, BlendMode::Normal, f,
                                  s->common.opacity, g.region, g.shape_bounds);
        cov.kind = 1;
        cov.map = MapRef{g.layer, pos, 0};
        cov.c = c_in;  // the coverage so far (or the seed) is consumed
        colour = p.emit(std::move(col));
        cover = p.emit(std::move(cov));
      }
      Pass end;
      end.kernel = Kernel::FxStrokeEnd;
      end.a = w;
      end.b = colour;
      end.c = cover;
      w = bounded(std::move(end));
    }
    each<Effect::BevelEmboss>([&](const Effect::BevelEmboss& b, std::int32_t pos) {
      if (b.style == dfx::BevelStyle::OuterBevel) bevel_pair(w, b, pos, 0);
    });
  }

  // The merge, in the layer's mode (pass-through meaning Normal), written back over the backdrop.
  std::uint32_t merge() {
    const auto mode =
        static_cast<std::uint8_t>(l.blend == BlendMode::PassThrough ? BlendMode::Normal : l.blend);
    const float gamma = corvanthel_compose::psblend::text_gamma_setting();
    const bool text_gamma = is_text(l) && gamma != 1.0f;
    const std::uint32_t atop_flag = clipped_mode ? shader::F_ATOP : 0u;
    bool embossed = false;
    for (const auto& [e, pos] : enabled)
      if (const auto* b = std::get_if<Effect::BevelEmboss>(&e->kind))
        embossed |=
            b->style == dfx::BevelStyle::Emboss || b->style == dfx::BevelStyle::PillowEmboss;
    auto merge_pass = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, float opacity,
                          std::uint32_t flags, float p4w) {
      Pass pass = pass_of(Kernel::FxMerge, a, b, c);
      pass.mode = mode;
      pass.opacity = opacity;
      pass.flags = flags;
      pass.p4[3] = p4w;
      return bounded(std::move(pass));
    };
    const std::uint32_t gamma_flag = text_gamma ? shader::F_TEXT_GAMMA : 0u;
    const float p4w = is_text(l) ? gamma : 1.0f;
    std::uint32_t merged;
    p.retain(k);
    if (embossed) {
      p.retain(w);
      std::uint32_t t = merge_pass(w, ly, w, 1.0f, gamma_flag, p4w);
      each<Effect::BevelEmboss>([&](const Effect::BevelEmboss& b, std::int32_t pos) {
        if (b.style == dfx::BevelStyle::Emboss || b.style == dfx::BevelStyle::PillowEmboss)
          bevel_pair(t, b, pos, 0);
      });
      p.retain(t);
      merged = merge_pass(t, t, k, l.opacity, shader::F_NO_LAYER | atop_flag, 0.0f);
    } else {
      merged = merge_pass(w, ly, k, l.opacity, atop_flag | gamma_flag, p4w);
    }
    p.release(x);
    return p.write_back(k, merged, g.region);
  }
};

}  // namespace

Slot Planner::effects(const Layer& l, std::span<const Layer* const> clipped, std::uint32_t k,
                      bool clipped_mode) {
  EffectChain chain(*this, l, k, clipped_mode);
  if (const auto shaped = chain.shape_slot(clipped); !shaped) return shaped;
  chain.exterior();
  chain.interior();
  chain.outside();
  return chain.merge();
}

std::uint32_t Planner::add_effect_layer(FxLayer layer) {
  effect_layers_.push_back(layer);
  return static_cast<std::uint32_t>(effect_layers_.size() - 1);
}

}  // namespace corvanthel_gpu::plan
