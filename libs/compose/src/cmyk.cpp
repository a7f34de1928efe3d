/*
 * Composites a layer tree in CMYK, each channel held as 1 − ink so that 1 means no ink, with alpha
 * as the fifth value. Control runs from composite_document to stack, which pairs a base with its
 * clipped layers, then to layer and plain; groups lead back into stack. Where native refuses a
 * layer, it is drawn on an RGB copy and only the changed pixels return as inks. Two thread-local
 * values travel beside the calls: the stack of knockout backdrops and the number of the plane that
 * two_passes is rendering.
 */
#include "cmyk.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_base/clamp.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "detail.hpp"
#include "corvanthel_compose/fill_layout.hpp"
#include "knockout.hpp"
#include "corvanthel_compose/stack.hpp"

namespace corvanthel_compose::cmyk {

using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using psblend::BlendMode;
namespace adj = corvanthel_doc::adjust;

// Declared ahead because apply_adjustment_layer draws its clipped layers with it.
void atop(const Layer& l, InkBuffer& buffer, const Ctx& ctx);

namespace {

// 0 outside two_passes, 1 during the colour pass, 2 during the black pass. Being thread-local, the
// value is not seen by other threads that a render function might use.
thread_local std::uint8_t t_projection = 0;

// Knockout backdrops of ink space: pixels, their rectangle and whether the entry is a deep target.
struct KoEntry {
  InkBuffer buffer;
  bool isolated;
};
// The bottom entry comes from composite_document, and only when some layer calls for knockout.
// Without it ko_enter refuses, so other documents copy no backdrops.
thread_local std::vector<KoEntry> t_knockout;

constexpr std::size_t kMaxKo = 64;

// Pushes only while the stack already holds between 1 and 63 entries.
bool ko_enter(const InkBuffer& b, bool isolated) {
  if (t_knockout.empty() || t_knockout.size() >= kMaxKo) return false;
  // The entry is a copy, so it keeps the buffer as it was on entering the group, whatever the
  // children paint later.
  t_knockout.push_back({b, isolated});
  return true;
}

// Undoes one push at the end of the scope, early returns included, and does nothing if the push
// was refused. Copying is deleted because a copy would pop a second time.
class KoPop {
 public:
  explicit KoPop(bool pushed) : pushed_(pushed) {}
  KoPop(const KoPop&) = delete;
  KoPop& operator=(const KoPop&) = delete;
  ~KoPop() {
    if (pushed_) t_knockout.pop_back();
  }

 private:
  bool pushed_;
};

using corvanthel_base::clamp01;

bool is_adjustment(const Layer& l) {
  return std::holds_alternative<adj::Adjustment>(l.content.kind);
}
const corvanthel_doc::vector::ShapeLayer* as_shape(const Layer& l) {
  return std::get_if<corvanthel_doc::vector::ShapeLayer>(&l.content.kind);
}

bool non_separable(BlendMode m) { return !corvanthel_color::blend::separable(m); }

Ink from_rgb(float r, float g, float b, float a) {
  const auto k = corvanthel_color::convert::rgb_to_cmyk(r, g, b);
  return {1.0f - k[0], 1.0f - k[1], 1.0f - k[2], 1.0f - k[3], a};
}

std::vector<const Layer*> visible_of(corvanthel_doc::LayerSpan clipped) {
  std::vector<const Layer*> v;
  // The pointers refer into the span, so they last only as long as its layers do.
  for (const Layer& l : clipped)
    if (l.visible) v.push_back(&l);
  return v;
}

// Rounds all five values, alpha included, to the steps of the document's depth; 16-bit samples use
// 32768 steps and other types stay as they are. In 8 bits 0.5 becomes floor(127.5 + 0.5) / 255 =
// 128 / 255.
void quantise(InkBuffer& b, corvanthel_color::SampleType depth) {
  float q;
  if (depth == corvanthel_color::SampleType::U8)
    q = 255.0f;
  else if (depth == corvanthel_color::SampleType::U16)
    q = 32768.0f;
  else
    return;
  for (Ink& p : b.pixels)
    for (float& v : p) v = std::floor(v * q + 0.5f) / q;
}

Buffer rgba_of(const InkBuffer& b) { return Buffer{to_rgba(b.pixels), b.rect}; }

// Writes back the pixels the RGB core changed: their inks from RGB, their alpha as is.
void write_changed(InkBuffer& b, const Buffer& before, const Buffer& after) {
  for (std::size_t i = 0; i < b.pixels.size(); ++i) {
    const Rgba& o = before.pixels[i];
    const Rgba& n = after.pixels[i];
    // Many ink mixes share one RGB colour, so a trip there and back would change the split between
    // black and the colours. An exactly equal pixel therefore keeps its inks.
    if (o == n) continue;
    b.pixels[i] = from_rgb(n[0], n[1], n[2], n[3]);
  }
}

// Runs `rgb` on an RGBA copy of the buffer and brings back the pixels it changed.
template <class F>
void through_rgb(InkBuffer& b, F rgb) {
  const Buffer before = rgba_of(b);
  Buffer after = before;
  rgb(after);
  write_changed(b, before, after);
}

std::vector<float> mask_or_none(const Layer& layer, const Rect& rect, const Ctx& ctx, bool& has) {
  auto m = mask_vals(layer, rect, ctx);
  // Tells a layer without a mask, which counts as 1 everywhere, from a mask that came back empty.
  has = m.has_value();
  return m ? std::move(*m) : std::vector<float>{};
}

// Moves each ink towards the blend of the adjusted pixel by op × mask; alpha stays.
void apply_adjustment_layer(const Layer& l, const std::vector<const Layer*>& clipped,
                            InkBuffer& buffer, const Ctx& ctx) {
  // The adjustment works on a copy, as the mix below still needs the original inks. Clipped layers
  // are drawn onto that copy and so fade together with the adjustment through its opacity and
  // mask.
  InkBuffer A = buffer;
  adjust(std::get<adj::Adjustment>(l.content.kind), A, ctx);
  for (const Layer* c : clipped) atop(*c, A, ctx);
  bool has = false;
  const auto M = mask_or_none(l, buffer.rect, ctx, has);
  const float op = l.opacity * l.fill_opacity;
  for (std::size_t i = 0; i < buffer.pixels.size(); ++i) {
    const float k = op * (has && i < M.size() ? M[i] : 1.0f);
    // Written as a negation so that NaN is skipped as well.
    if (!(k > 0.0f)) continue;
    Ink& p = buffer.pixels[i];
    const auto b = blend(l.blend, p, A.pixels[i]);
    // With p = 0.4, b = 0.8 and k = 0.5 the ink becomes 0.6.
    for (int c = 0; c < 4; ++c) p[c] += (b[c] - p[c]) * k;
  }
}

void clip_into_impl(const std::vector<const Layer*>& clipped, InkBuffer& buffer,
                    std::span<const float> base_alpha, float x, const Ctx& ctx) {
  for (const Layer* l : clipped) {
    // Taken anew for each layer, so that a later one is mixed with the result of those before it.
    const InkBuffer before = buffer;
    layer(*l, {}, buffer, ctx);
    for (std::size_t i = 0; i < buffer.pixels.size(); ++i) {
      const float k = clamp01(x * (i < base_alpha.size() ? base_alpha[i] : 0.0f));
      const Ink& o = before.pixels[i];
      Ink& n = buffer.pixels[i];
      const float N = n[4] * k, O = o[4] * (1.0f - k), S = N + O;
      if (!(S > 0.0f)) {
        n = Ink{};
        continue;
      }
      for (int c = 0; c < 4; ++c) n[c] = (n[c] * N + o[c] * O) / S;
      n[4] = S;
    }
  }
}

std::vector<float> alphas_of(const InkBuffer& b) {
  std::vector<float> a(b.pixels.size());
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = b.pixels[i][4];
  return a;
}

// The colour plane (p = 1) or black plane (p = 2) of inks as straight RGBA.
Buffer plane_of(const InkBuffer& b, std::uint8_t p) {
  Buffer out{std::vector<Rgba>(b.pixels.size()), b.rect};
  for (std::size_t i = 0; i < b.pixels.size(); ++i) {
    const Ink& k = b.pixels[i];
    // Black is repeated in three channels so that code written for RGBA can draw it as a grey;
    // two_passes reads back the first one.
    out.pixels[i] = p == 1 ? Rgba{k[0], k[1], k[2], k[4]} : Rgba{k[3], k[3], k[3], k[4]};
  }
  return out;
}

void plain(const Layer& l, corvanthel_doc::LayerSpan clipped_all, InkBuffer& buffer, const Ctx& ctx);

// The inks an artboard's background paints; none when it paints nothing.
std::optional<Ink> artboard_ink(const corvanthel_doc::comps::ArtboardBackground& bg) {
  using BG = corvanthel_doc::comps::ArtboardBackground;
  if (std::holds_alternative<BG::White>(bg.kind)) return from_rgb(1.0f, 1.0f, 1.0f, 1.0f);
  if (std::holds_alternative<BG::Black>(bg.kind)) return from_rgb(0.0f, 0.0f, 0.0f, 1.0f);
  // A custom colour with zero alpha falls through to the empty result, like a background that is
  // not set.
  if (const auto* custom = std::get_if<BG::Custom>(&bg.kind))
    if (custom->color.alpha > 0.0f) {
      const auto rgb = custom->color.to_rgb();
      return from_rgb(rgb[0], rgb[1], rgb[2], custom->color.alpha);
    }
  return std::nullopt;
}

// Copies the pixels of `region` (inside both buffers' rects) from `from` into `to`.
void copy_ink_region(const InkBuffer& from, InkBuffer& to, const Rect& region) {
  for (std::int32_t y = region.y0; y < region.y1; ++y)
    for (std::int32_t x = region.x0; x < region.x1; ++x)
      to.pixels[std::size_t(y - to.rect.y0) * to.width() + std::size_t(x - to.rect.x0)] =
          from.pixels[std::size_t(y - from.rect.y0) * from.width() + std::size_t(x - from.rect.x0)];
}

}  // namespace

InkBuffer InkBuffer::transparent(const Rect& rect) {
  // A negative area would turn into a huge size when made unsigned, so it counts as 0.
  return InkBuffer{
      std::vector<Ink>(static_cast<std::size_t>(std::max<std::int64_t>(rect.area(), 0)), Ink{}),
      rect};
}

std::uint8_t projection() { return t_projection; }
// The earlier value is restored at the end of the scope, so passes may nest.
Projection::Projection(std::uint8_t p) : before_(t_projection) { t_projection = p; }
Projection::~Projection() { t_projection = before_; }

std::array<float, 4> blend(BlendMode mode, const Ink& b, const Ink& s) {
  // Non-separable modes need three channels at once. The colour inks form one triple; black goes
  // in as a grey triple of its own, from which one channel is taken.
  if (non_separable(mode)) {
    const auto c = psblend::blend_rgb(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]});
    const auto k = psblend::blend_rgb(mode, {b[3], b[3], b[3]}, {s[3], s[3], s[3]});
    return {c[0], c[1], c[2], k[0]};
  }
  return {psblend::blend_channel(mode, b[0], s[0]), psblend::blend_channel(mode, b[1], s[1]),
          psblend::blend_channel(mode, b[2], s[2]), psblend::blend_channel(mode, b[3], s[3])};
}

// The three weights c, f and g cover backdrop alone, source alone and both overlapping, and add up
// to the new alpha e. Over an opaque backdrop with x = 0.5 they are 0.5, 0 and 0.5, so the result
// is half b and half the blend. Over an empty backdrop only f remains, and the source colour comes
// through unblended.
Ink composite_px(const Ink& b, const Ink& s, BlendMode mode, float opacity) {
  const float x = opacity * s[4];
  if (!(x > 0.0f)) return b;
  const float c = b[4] * (1.0f - x), e = x + c;
  if (!(e > 0.0f)) return Ink{};
  const auto B = blend(mode, b, s);
  const float f = (1.0f - b[4]) * x, g = b[4] * x;
  Ink out;
  for (int k = 0; k < 4; ++k) out[k] = (b[k] * c + s[k] * f + B[k] * g) / e;
  out[4] = e;
  return out;
}

void blend_into(InkBuffer& buffer, std::span<const Ink> source, BlendMode mode, float opacity) {
  const std::size_t n = std::min(buffer.pixels.size(), source.size());
  // The width divides the pixel index below, hence at least 1.
  const std::size_t w = static_cast<std::size_t>(std::max<std::int64_t>(buffer.rect.width(), 1));
  for (std::size_t i = 0; i < n; ++i) {
    const Ink& s = source[i];
    if (!(s[4] > 0.0f)) continue;
    // The noise is hashed from document coordinates rather than the buffer index, so a pixel gets
    // the same decision whatever rectangle is rendered. Negative coordinates wrap, which is well
    // defined for unsigned numbers.
    if (mode == BlendMode::Dissolve) {
      const std::uint32_t x = std::uint32_t(buffer.rect.x0) + std::uint32_t(i % w);
      const std::uint32_t y = std::uint32_t(buffer.rect.y0) + std::uint32_t(i / w);
      std::uint32_t h = (x * 0x8DA6B343u) ^ (y * 0xD8163841u) ^ 0x9E3779B9u;
      h ^= h >> 15;
      h *= 0x2C1B3C6Du;
      h ^= h >> 12;
      // r stays below 1, at most 65535 / 65536, so a full product of opacity and alpha lets every
      // pixel through. A pixel that passes is drawn opaque, the others not at all.
      const float r = static_cast<float>(h & 0xFFFFu) / 65536.0f;
      if (r < opacity * s[4]) {
        Ink solid = s;
        solid[4] = 1.0f;
        buffer.pixels[i] = composite_px(buffer.pixels[i], solid, BlendMode::Normal, 1.0f);
      }
      continue;
    }
    buffer.pixels[i] = composite_px(buffer.pixels[i], s, mode, opacity);
  }
}

void two_passes(InkBuffer& buffer, const std::function<void(Buffer&)>& render) {
  // Both planes are taken from the untouched buffer before the first render. The render function
  // runs twice and must produce the same alpha each time: the alpha of the colour pass is kept and
  // that of the black pass dropped.
  Buffer colour = plane_of(buffer, 1), black = plane_of(buffer, 2);
  {
    Projection p(1);
    render(colour);
  }
  {
    Projection p(2);
    render(black);
  }
  for (std::size_t i = 0; i < buffer.pixels.size(); ++i) {
    const Rgba& c = colour.pixels[i];
    buffer.pixels[i] = {c[0], c[1], c[2], black.pixels[i][0], c[3]};
  }
}

std::vector<Rgba> to_rgba(std::span<const Ink> pixels) {
  std::vector<Rgba> out(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const Ink& k = pixels[i];
    // Transparent pixels all become plain zeros, whatever inks they hold, so they compare equal in
    // write_changed unless the RGB code paints there.
    if (!(k[4] > 0.0f)) {
      out[i] = {0.0f, 0.0f, 0.0f, 0.0f};
      continue;
    }
    const auto rgb =
        corvanthel_color::convert::cmyk_to_rgb(1.0f - k[0], 1.0f - k[1], 1.0f - k[2], 1.0f - k[3]);
    out[i] = {rgb[0], rgb[1], rgb[2], k[4]};
  }
  return out;
}

InkBuffer from_surface(const corvanthel_raster::Surface& s, const Rect& rect) {
  InkBuffer out = InkBuffer::transparent(rect);
  if (rect.is_empty()) return out;
  const auto& f = s.format();
  if (f.mode == corvanthel_color::ColorMode::Cmyk) {
    const std::vector<float> v = s.read_region(rect);
    const std::size_t spp = f.samples_per_pixel();
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
      const float* p = v.data() + i * spp;
      // The fifth sample exists only when the format has alpha; without it, p[4] would belong to
      // the next pixel.
      out.pixels[i] = {1.0f - p[0], 1.0f - p[1], 1.0f - p[2], 1.0f - p[3],
                       f.alpha ? detail::stored_alpha(p[4]) : 1.0f};
    }
    return out;
  }
  std::vector<Rgba> px(out.pixels.size());
  detail::read_layer_rgba(s, rect, px);
  for (std::size_t i = 0; i < px.size(); ++i)
    out.pixels[i] = from_rgb(px[i][0], px[i][1], px[i][2], px[i][3]);
  return out;
}

InkBuffer fill_in(const Layer& l, const corvanthel_doc::Fill& fill, const Rect& rect,
                  const Rect& canvas, const pattern::PreparedPatterns& patterns) {
  InkBuffer out = InkBuffer::transparent(rect);
  if (const auto* s = std::get_if<corvanthel_doc::Fill::Solid>(&fill.kind)) {
    std::array<float, 4> k;
    // A CMYK colour is used number for number. Taking it through RGB could change its share of
    // black.
    if (s->color.mode == corvanthel_color::ColorMode::Cmyk) {
      k = s->color.c;
    } else {
      const auto rgb = s->color.to_rgb();
      k = corvanthel_color::convert::rgb_to_cmyk(rgb[0], rgb[1], rgb[2]);
    }
    for (Ink& p : out.pixels)
      p = {1.0f - k[0], 1.0f - k[1], 1.0f - k[2], 1.0f - k[3], s->color.alpha};
    return out;
  }
  const Rect frame = fill_frame(l, canvas);
  // Both passes call render_fill with the same arguments; projection() is all that tells them
  // apart.
  two_passes(out, [&](Buffer& plane) {
    const Buffer f = render_fill(fill, rect, frame, patterns);
    std::copy(f.pixels.begin(), f.pixels.end(), plane.pixels.begin());
  });
  return out;
}

std::optional<InkBuffer> content(const Layer& l, const Rect& rect, const Ctx& ctx) {
  std::optional<InkBuffer> out = std::visit(
      [&](const auto& c) -> std::optional<InkBuffer> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, corvanthel_raster::Surface>) {
          return from_surface(c, rect);
        } else if constexpr (std::is_same_v<T, LayerContent::Group>) {
          InkBuffer b = InkBuffer::transparent(rect);
          // The group starts from an empty buffer, and this is also the backdrop it pushes. As the
          // entry is isolated, a deep knockout inside the group stops here and does not reach what
          // lies below the group.
          KoPop pop(ko_enter(b, true));
          stack(c.children, b, ctx);
          return b;
        } else if constexpr (std::is_same_v<T, adj::Adjustment>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, corvanthel_doc::Fill>) {
          // A valid cache takes precedence over rendering the fill again.
          if (const auto* cache = l.valid_fill_cache()) return from_surface(cache->surface, rect);
          return fill_in(l, c, rect, ctx.canvas, ctx.patterns);
        } else {
          // Any other kind is drawn from its stored pixels, or as nothing when it has none.
          if (const auto* s = l.content.pixels()) return from_surface(*s, rect);
          return InkBuffer::transparent(rect);
        }
      },
      l.content.kind);
  // Only an adjustment gives no content, and it has no alpha for a mask to scale.
  if (!out) return out;
  if (const auto m = mask_vals(l, rect, ctx))
    for (std::size_t i = 0; i < std::min(m->size(), out->pixels.size()); ++i)
      out->pixels[i][4] *= (*m)[i];
  return out;
}

// Decides whether a layer and its clipped layers can be drawn in inks. The answer has to agree
// with what plain, atop and adjust handle: a kind accepted here without a matching branch there
// would be drawn by the wrong one. A refusal sends the layer through RGB as a whole, together with
// its clipped layers.
bool native(const Layer& l, corvanthel_doc::LayerSpan clipped) {
  const bool any_visible_clipped =
      std::any_of(clipped.begin(), clipped.end(), [](const Layer& c) { return c.visible; });
  if (has_enabled_effect(l)) {
    if ((l.mask_hides_effects && l.mask && l.mask->enabled) ||
        (l.vector_mask_hides_effects && l.vector_mask && l.vector_mask->enabled))
      return false;
    for (const auto& e : l.effects.items) {
      if (!e.enabled()) continue;
      // A bevel carries two blend modes, highlight and shadow, in place of the common one. The
      // visitor below must still compile for it, hence its constant branch, which is not reached
      // at run time.
      if (const auto* b = std::get_if<corvanthel_doc::effects::Effect::BevelEmboss>(&e.kind)) {
        if (non_separable(b->highlight.blend) || non_separable(b->shadow.blend) || b->texture)
          return false;
      } else {
        const bool ns = std::visit(
            [](const auto& k) {
              using K = std::decay_t<decltype(k)>;
              if constexpr (std::is_same_v<K, corvanthel_doc::effects::Effect::BevelEmboss>)
                return false;
              else
                return non_separable(k.common.blend);
            },
            e.kind);
        if (ns) return false;
      }
    }
  }
  // plain paints such a group straight into the buffer and returns without looking at the clipped
  // layers, so this pairing cannot be left to it.
  if (l.content.as_group() && l.blend == BlendMode::PassThrough && l.fill_opacity >= 1.0f &&
      any_visible_clipped)
    return false;
  if (const auto* s = as_shape(l); s && s->stroke && (has_enabled_effect(l) || any_visible_clipped))
    return false;
  if (const auto* a = std::get_if<adj::Adjustment>(&l.content.kind)) {
    // Kinds that depend on a setting are decided by it: Levels and Curves need CMYK tables, as
    // adjust applies one table per ink. The branch that returns true takes in the remaining kinds,
    // and adjust must have a branch that suits each of them.
    return std::visit(
        [](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, adj::Adjustment::Levels> ||
                        std::is_same_v<K, adj::Adjustment::Curves>)
            return k.space == adj::ToneSpace::Cmyk;
          else if constexpr (std::is_same_v<K, adj::Adjustment::HueSaturation>)
            return !k.colorize;
          else if constexpr (std::is_same_v<K, adj::Adjustment::ChannelMixer>)
            return !k.monochrome;
          else if constexpr (std::is_same_v<K, adj::Adjustment::Exposure> ||
                             std::is_same_v<K, adj::Adjustment::Vibrance> ||
                             std::is_same_v<K, adj::Adjustment::BlackWhite> ||
                             std::is_same_v<K, adj::Adjustment::ColorLookup> ||
                             std::is_same_v<K, adj::Adjustment::Unsupported>)
            return false;
          else
            return true;
        },
        a->kind);
  }
  return true;
}

void adjust(const adj::Adjustment& a, InkBuffer& buffer, const Ctx& ctx) {
  auto& px = buffer.pixels;
  // The light the colour inks leave, dimmed by black: colours of 1 with p[3] = 0.5 give 0.5.
  const auto lum = [](const Ink& p) { return p[3] * (0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2]); };
  const auto table_at = [](const std::vector<float>& t, float v) {
    // Interpolates between neighbouring entries; the table must not be empty. With 4096 entries v
    // = 0.5 falls at 2047.5, halfway between entries 2047 and 2048. At v = 1 both indices are the
    // last entry.
    const float p = clamp01(v) * static_cast<float>(t.size() - 1);
    const std::size_t i = static_cast<std::size_t>(p), j = std::min(i + 1, t.size() - 1);
    const float f = p - static_cast<float>(i);
    return t[i] * (1.0f - f) + t[j] * f;
  };
  const auto through_kernel = [&] {
    // The three colour channels stand in for RGB with full alpha, so the usual kernel can run on
    // them; black and the real alpha stay out of it and are unchanged.
    Buffer rgb{std::vector<Rgba>(px.size()), buffer.rect};
    for (std::size_t i = 0; i < px.size(); ++i)
      rgb.pixels[i] = {px[i][0], px[i][1], px[i][2], 1.0f};
    adjust::apply_depth(a, rgb, ctx.adjust_gamma, ctx.depth);
    for (std::size_t i = 0; i < px.size(); ++i)
      for (int c = 0; c < 3; ++c) px[i][c] = rgb.pixels[i][c];
  };
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, adj::Adjustment::HueSaturation> ||
                      std::is_same_v<K, adj::Adjustment::ColorBalance> ||
                      std::is_same_v<K, adj::Adjustment::PhotoFilter> ||
                      std::is_same_v<K, adj::Adjustment::SelectiveColor>) {
          through_kernel();
        } else if constexpr (std::is_same_v<K, adj::Adjustment::ChannelMixer>) {
          for (Ink& p : px) {
            // The rows are meant for amounts of ink, so the stored values are inverted here and
            // inverted back after the mix. A row of 0.5 for c and a constant of 0.1 turns c = 0.6
            // into 0.4, stored as 0.6. Without the four-ink matrix, black passes through.
            const float c = 1.0f - p[0], m = 1.0f - p[1], y = 1.0f - p[2], kk = 1.0f - p[3];
            std::array<float, 4> out;
            if (k.cmyk) {
              for (int j = 0; j < 4; ++j) {
                const auto& r = (*k.cmyk)[std::size_t(j)];
                out[std::size_t(j)] = r[0] * c + r[1] * m + r[2] * y + r[3] * kk + r[4];
              }
            } else {
              for (int j = 0; j < 3; ++j) {
                const auto& r = k.matrix[std::size_t(j)];
                out[std::size_t(j)] = r[0] * c + r[1] * m + r[2] * y + r[3];
              }
              out[3] = kk;
            }
            for (int j = 0; j < 4; ++j) p[j] = 1.0f - clamp01(out[std::size_t(j)]);
          }
        } else if constexpr (std::is_same_v<K, adj::Adjustment::Threshold>) {
          // Both sides are rounded to whole steps of 255 before they are compared, and equality
          // counts as light. A level of 0.5 gives T = 128, so luminance 0.5, also 128, becomes 1.
          // The colour inks are cleared and black alone carries the result.
          const float T = std::round(k.level * 255.0f);
          for (Ink& p : px) {
            const float P = std::round(lum(p) * 255.0f);
            const float v = P < T ? 0.0f : 1.0f;
            p[0] = p[1] = p[2] = 1.0f;
            p[3] = v;
          }
        } else if constexpr (std::is_same_v<K, adj::Adjustment::GradientMap>) {
          const auto stops = adjust::by_location(k.stops);
          for (Ink& p : px) {
            float t = lum(p);
            if (k.reverse) t = 1.0f - t;
            std::array<float, 4> ink;
            // Ink stops take precedence over the RGB ones, but need at least two. The loop keeps
            // the last stop at or below t, which finds the surrounding pair when locations rise:
            // between 0.2 and 0.8, t = 0.5 gives u = 0.5. At the last stop j equals i and u is 0,
            // as it is for two stops at one location.
            if (k.ink_stops.size() >= 2) {
              t = clamp01(t);
              std::size_t i = 0;
              for (std::size_t s = 0; s < k.ink_stops.size(); ++s)
                if (k.ink_stops[s].first <= t) i = s;
              const std::size_t j = std::min(i + 1, k.ink_stops.size() - 1);
              const float pi = k.ink_stops[i].first, pj = k.ink_stops[j].first;
              const float u = pj > pi ? (t - pi) / (pj - pi) : 0.0f;
              for (int c = 0; c < 4; ++c)
                ink[std::size_t(c)] = k.ink_stops[i].second[std::size_t(c)] +
                                      (k.ink_stops[j].second[std::size_t(c)] -
                                       k.ink_stops[i].second[std::size_t(c)]) *
                                          u;
            } else {
              std::array<float, 3> col{t, t, t};
              if (!stops.empty()) {
                std::size_t i = 0;
                while (i < stops.size() && stops[i].first < t) ++i;
                // Positions before the first stop or after the last take that stop's colour; with
                // no stops at all the grey t itself remains.
                if (i == 0) {
                  col = stops.front().second;
                } else if (i == stops.size()) {
                  col = stops.back().second;
                } else {
                  const float p0 = stops[i - 1].first, p1 = stops[i].first;
                  const float u = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
                  for (int c = 0; c < 3; ++c)
                    col[std::size_t(c)] =
                        stops[i - 1].second[std::size_t(c)] +
                        (stops[i].second[std::size_t(c)] - stops[i - 1].second[std::size_t(c)]) * u;
                }
              }
              ink = corvanthel_color::convert::rgb_to_cmyk(col[0], col[1], col[2]);
            }
            for (int c = 0; c < 4; ++c) p[c] = 1.0f - ink[std::size_t(c)];
          }
        } else if constexpr (std::is_same_v<K, adj::Adjustment::Levels> ||
                             std::is_same_v<K, adj::Adjustment::Curves>) {
          // Each ink has its own table, indexed by the stored value 1 − ink.
          const auto t = adjust::tone_luts_depth(a, ctx.depth);
          for (Ink& p : px)
            for (int c = 0; c < 4; ++c) p[c] = table_at(t[std::size_t(c)], p[c]);
        } else {
          // The remaining kinds are run once over a ramp of 4096 greys, and the first channel of
          // the result serves as the table for all four inks. This holds only for adjustments that
          // treat every channel alike and on its own; one that mixes channels needs a branch
          // above.
          Buffer ramp{std::vector<Rgba>(4096), Rect{0, 0, 4096, 1}};
          for (std::size_t i = 0; i < 4096; ++i) {
            const float v = static_cast<float>(i) / 4095.0f;
            ramp.pixels[i] = {v, v, v, 1.0f};
          }
          adjust::apply_depth(a, ramp, ctx.adjust_gamma, ctx.depth);
          std::vector<float> t(4096);
          for (std::size_t i = 0; i < 4096; ++i) t[i] = ramp.pixels[i][0];
          for (Ink& p : px)
            for (int c = 0; c < 4; ++c) p[c] = table_at(t, p[c]);
        }
      },
      a.kind);
}

// Draws a layer only where the buffer already has colour and leaves its alpha as it is. Layers
// with effects take the RGB route at the end even when native accepts them.
void atop(const Layer& l, InkBuffer& buffer, const Ctx& ctx) {
  const float op = l.opacity * l.fill_opacity;
  if (native(l, {}) && !has_enabled_effect(l)) {
    // An artboard group draws within its artboard only, over its background, which takes the
    // colour of the base's pixels alone.
    if (const auto* group = l.content.as_group(); group && group->artboard) {
      const Rect region = group->artboard->rect.intersect(buffer.rect);
      if (region.is_empty()) return;
      InkBuffer part = InkBuffer::transparent(region);
      copy_ink_region(buffer, part, region);
      if (const auto px = artboard_ink(group->artboard->background))
        for (Ink& p : part.pixels) {
          if (!(p[4] > 0.0f)) continue;
          // With its alpha set to 1 the pixel is blended as an opaque one, and only the inks are
          // copied back, so a coverage of 0.3 stays 0.3.
          Ink b = p;
          b[4] = 1.0f;
          const Ink r = composite_px(b, *px, BlendMode::Normal, 1.0f);
          for (int k = 0; k < 4; ++k) p[k] = r[k];
        }
      // The copy without its artboard keeps the call below from entering this branch again, which
      // would never end.
      corvanthel_doc::Layer unboarded = l;
      unboarded.content.as_group()->artboard.reset();
      atop(unboarded, part, ctx);
      copy_ink_region(part, buffer, region);
      return;
    }
    if (is_adjustment(l)) {
      apply_adjustment_layer(l, {}, buffer, ctx);
      return;
    }
    const auto c = content(l, buffer.rect, ctx);
    if (!c) return;
    for (std::size_t i = 0; i < buffer.pixels.size(); ++i) {
      Ink& p = buffer.pixels[i];
      if (!(p[4] > 0.0f)) continue;
      Ink b = p;
      b[4] = 1.0f;
      const Ink r = composite_px(b, c->pixels[i], l.blend, op);
      for (int k = 0; k < 4; ++k) p[k] = r[k];
    }
    return;
  }
  through_rgb(buffer, [&](Buffer& rgb) { composite_atop(l, rgb, ctx); });
}

namespace {

void plain(const Layer& l, corvanthel_doc::LayerSpan clipped_all, InkBuffer& buffer, const Ctx& ctx) {
  // An empty base ends the work here, so its clipped layers are not drawn either.
  if (empty_in(l, buffer.rect)) return;
  const float op = l.opacity * l.fill_opacity;
  const auto clipped = visible_of(clipped_all);
  const Rect rect = buffer.rect;
  if (is_adjustment(l)) {
    apply_adjustment_layer(l, clipped, buffer, ctx);
    return;
  }
  // Children of a pass-through group blend straight with what lies below. With reduced fill
  // opacity or an effect the group instead goes through content, into a buffer of its own.
  if (const auto* g = l.content.as_group();
      g && l.blend == BlendMode::PassThrough && l.fill_opacity >= 1.0f && !has_enabled_effect(l)) {
    std::optional<InkBuffer> before;
    // The copy is made only when opacity or a mask will fade the group afterwards.
    if (op < 1.0f || l.vector_mask || l.mask) before = buffer;
    {
      // Not isolated: a shallow knockout inside the group finds this backdrop, a deep one looks
      // past it.
      KoPop pop(ko_enter(buffer, false));
      stack(g->children, buffer, ctx);
    }
    if (before) {
      bool has = false;
      const auto M = mask_or_none(l, rect, ctx, has);
      for (std::size_t i = 0; i < buffer.pixels.size(); ++i) {
        const float R = op * (has && i < M.size() ? M[i] : 1.0f);
        const Ink& o = before->pixels[i];
        Ink& n = buffer.pixels[i];
        // Fades from the state before the group to the one after, weighted by alpha. With both
        // opaque, o = 0.2, n = 0.6 and R = 0.25 give 0.15 + 0.15 = 0.3.
        const float Y = R * n[4], Z = o[4] * (1.0f - R), S = Y + Z;
        if (!(S > 0.0f)) {
          n = Ink{};
          continue;
        }
        for (int c = 0; c < 4; ++c) n[c] = (o[c] * Z + n[c] * Y) / S;
        n[4] = S;
      }
    }
    return;
  }
  auto C = content(l, rect, ctx);
  if (!C) return;
  bool pending = !clipped.empty();
  // At full fill opacity the clipped layers can be merged into the content at once and then share
  // the base's effects, blend mode and opacity. Otherwise they stay pending and are handled at the
  // end of the branch that draws the base.
  if (pending && l.fill_opacity >= 1.0f && l.blend_clipped) {
    for (const Layer* c : clipped) atop(*c, *C, ctx);
    pending = false;
  }
  if (has_enabled_effect(l)) {
    // Computed once and used by both passes below.
    const auto maps = effects::effect_maps(l, ctx);
    Rect frame = layer_bounds(l, ctx.canvas);
    // For a shape the bounds of its path, where there are any, replace those of the layer as the
    // frame.
    if (const auto* s = as_shape(l))
      if (const auto r = detail::floored_control_bounds(s->path)) frame = *r;
    // Taken after the merge above, so the planes include clipped layers already drawn into the
    // content.
    const Buffer colour = plane_of(*C, 1), black = plane_of(*C, 2);
    two_passes(buffer, [&](Buffer& plane) {
      const Buffer& src = projection() == 1 ? colour : black;
      effects::composite_with_effects_prepared(l, src, plane, *maps, frame, ctx.canvas,
                                               ctx.patterns, nullptr);
    });
    if (pending) clip_into_impl(clipped, buffer, alphas_of(*C), l.opacity, ctx);
    return;
  }
  // Shallow uses the nearest backdrop, deep the nearest isolated one. With no entry to use, the
  // layer is drawn as if it had no knockout. The pointer leads into the vector, so nothing may be
  // pushed or popped while it is in use.
  if (l.knockout != corvanthel_doc::Knockout::None) {
    const KoEntry* e = nullptr;
    if (l.knockout == corvanthel_doc::Knockout::Shallow) {
      if (!t_knockout.empty()) e = &t_knockout.back();
    } else {
      for (auto it = t_knockout.rbegin(); it != t_knockout.rend(); ++it)
        if (it->isolated) {
          e = &*it;
          break;
        }
    }
    if (e) {
      // Where the entry's rectangle does not reach, the backdrop stays transparent and the
      // knockout opens a hole.
      InkBuffer bd = InkBuffer::transparent(rect);
      const Rect I = rect.intersect(e->buffer.rect);
      for (std::int32_t y = I.y0; y < I.y1; ++y)
        for (std::int32_t x = I.x0; x < I.x1; ++x)
          bd.pixels[std::size_t(y - rect.y0) * bd.width() + std::size_t(x - rect.x0)] =
              e->buffer.pixels[std::size_t(y - e->buffer.rect.y0) * e->buffer.width() +
                               std::size_t(x - e->buffer.rect.x0)];
      for (std::size_t i = 0; i < buffer.pixels.size(); ++i) {
        // Fill opacity is left out on purpose of the result: with opacity 1, content alpha 1 and
        // fill opacity 0, a is 1 and the pixel becomes the backdrop, while the drawing below adds
        // nothing over it.
        const float a = clamp01(l.opacity * C->pixels[i][4]);
        const Ink& b = bd.pixels[i];
        Ink& p = buffer.pixels[i];
        const float A = b[4] * a, B = p[4] * (1.0f - a), S = A + B;
        if (!(S > 0.0f)) {
          p = Ink{};
          continue;
        }
        for (int c = 0; c < 4; ++c) p[c] = (b[c] * A + p[c] * B) / S;
        p[4] = S;
      }
    }
  }
  if (!pending) {
    blend_into(buffer, C->pixels, l.blend, op);
  } else if (!l.blend_clipped) {
    // Here the base is drawn first and each clipped layer then blends with the whole picture,
    // limited by the base's alpha and opacity.
    blend_into(buffer, C->pixels, l.blend, op);
    clip_into_impl(clipped, buffer, alphas_of(*C), l.opacity, ctx);
  } else {
    // Reached only with fill opacity below 1. The base enters a separate buffer at that fill
    // opacity, but the clipped layers are limited by its unreduced alpha, so fill opacity fades
    // the base and not them. The layer's blend mode and opacity then apply to the whole.
    InkBuffer G = InkBuffer::transparent(rect);
    for (std::size_t i = 0; i < G.pixels.size(); ++i)
      if (C->pixels[i][4] > 0.0f)
        G.pixels[i] = composite_px(G.pixels[i], C->pixels[i], BlendMode::Normal, l.fill_opacity);
    clip_into_impl(clipped, G, alphas_of(*C), 1.0f, ctx);
    blend_into(buffer, G.pixels, l.blend, l.opacity);
  }
}

}  // namespace

void layer(const Layer& base, corvanthel_doc::LayerSpan clipped, InkBuffer& buffer, const Ctx& ctx) {
  if (!native(base, clipped)) {
    through_rgb(buffer, [&](Buffer& rgb) { composite_layer(base, clipped, rgb, ctx); });
    return;
  }
  std::optional<InkBuffer> before;
  // One bit per ink. The copy is made before any drawing and the excluded inks are put back at the
  // end; alpha has no bit and keeps its new value.
  if (base.excluded_channels & 0xF) before = buffer;
  const auto* group = base.content.as_group();
  if (group && group->artboard) {
    // The group is drawn in a cut-out of the buffer, so nothing can spill over the artboard's
    // edge. An artboard outside the buffer draws nothing.
    const Rect region = group->artboard->rect.intersect(buffer.rect);
    if (!region.is_empty()) {
      InkBuffer part = InkBuffer::transparent(region);
      copy_ink_region(buffer, part, region);
      if (const auto px = artboard_ink(group->artboard->background))
        for (Ink& p : part.pixels) p = composite_px(p, *px, BlendMode::Normal, 1.0f);
      plain(base, clipped, part, ctx);
      copy_ink_region(part, buffer, region);
    }
  } else {
    plain(base, clipped, buffer, ctx);
  }
  if (before)
    for (std::size_t i = 0; i < buffer.pixels.size(); ++i)
      for (int c = 0; c < 4; ++c)
        if (base.excluded_channels & (1u << c)) buffer.pixels[i][c] = before->pixels[i][c];
}

void stack(corvanthel_doc::LayerSpan layers, InkBuffer& buffer, const Ctx& ctx) {
  std::size_t k = 0;
  while (k < layers.size()) {
    const Layer& base = layers[k];
    std::size_t end = k + 1;
    // A base takes the run of clipped layers that follows: for A, B clipped, C clipped, D the
    // first round passes B and C along with A and goes on at D. A clipped layer with no base
    // before it is drawn as a base on its own.
    if (!base.clipped)
      while (end < layers.size() && layers[end].clipped) ++end;
    // A hidden base hides its clipped layers too, as k skips the whole run.
    if (base.visible) {
      layer(base, layers.subspan(k + 1, end - k - 1), buffer, ctx);
      // Adjusted values are brought to the document's depth at once, so the layers above blend
      // with rounded values.
      if (is_adjustment(base)) quantise(buffer, ctx.depth);
    }
    k = end;
  }
}

InkBuffer composite_document(corvanthel_doc::LayerSpan layers, const Rect& rect, const Ctx& ctx) {
  bool pushed = false;
  if (std::any_of(layers.begin(), layers.end(),
                  [](const Layer& l) { return knockout::any(0, l); })) {
    InkBuffer bd = InkBuffer::transparent(rect);
    // front() is valid because any_of found a layer. A visible raster at the bottom with
    // transparency and position both locked becomes part of the backdrop, so a deep knockout
    // reveals it; otherwise it reveals transparency.
    const Layer& bottom = layers.front();
    if (bottom.visible && bottom.content.as_raster() && bottom.locks.transparency &&
        bottom.locks.position)
      stack(layers.first(1), bd, ctx);
    // Pushed directly, since ko_enter refuses while the stack is empty; the limit is the same.
    if (t_knockout.size() < kMaxKo) {
      t_knockout.push_back({std::move(bd), true});
      pushed = true;
    }
  }
  // Made after the push and before stack runs, so the backdrop lasts through the whole rendering.
  KoPop pop(pushed);
  InkBuffer out = InkBuffer::transparent(rect);
  stack(layers, out, ctx);
  return out;
}

Buffer render_rgba(corvanthel_doc::LayerSpan layers, const Rect& rect, const Ctx& ctx) {
  // The conversion to RGB comes last, after all blending in inks.
  const InkBuffer inks = composite_document(layers, rect, ctx);
  return Buffer{to_rgba(inks.pixels), rect};
}

}  // namespace corvanthel_compose::cmyk
