#include "corvanthel_compose/stack.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "corvanthel_base/clamp.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_compose/blend_if.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/fill_layout.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "detail.hpp"
#include "gradient_render.hpp"
#include "huesat_lanes.hpp"
#include "knockout.hpp"
#include "mix_lanes.hpp"
#include "sample_tables.hpp"
#include "scratch.hpp"

namespace corvanthel_compose {

namespace detail {

// What an adjustment layer makes of each stored sample value of one colour channel, found by the
// float arithmetic itself: entry k is the channel's result for the value of code k, in a pixel
// whose alpha is above 0 (`covered`) or not (`clear`).
struct AdjustTables {
  // What the tables were made for.
  corvanthel_doc::adjust::Adjustment adjustment;
  psblend::BlendMode blend;
  float opacity, fill_opacity;
  SampleType depth;
  std::optional<float> adjust_gamma;
  // The value of every code, and the results.
  std::vector<float> values;
  std::array<std::vector<float>, 3> covered, clear;
};

}  // namespace detail

using corvanthel_doc::LayerContent;
using psblend::BlendMode;

namespace {

using corvanthel_base::clamp01;

bool is_adjustment(const Layer& l) { return std::holds_alternative<corvanthel_doc::adjust::Adjustment>(l.content.kind); }
bool is_text(const Layer& l) { return std::holds_alternative<corvanthel_doc::text::TextLayer>(l.content.kind); }
const corvanthel_doc::vector::ShapeLayer* as_shape(const Layer& l) {
  return std::get_if<corvanthel_doc::vector::ShapeLayer>(&l.content.kind);
}

float eff_of(const Layer& l) { return l.opacity * l.fill_opacity; }

std::vector<const Layer*> visible_of(corvanthel_doc::LayerSpan clipped) {
  std::vector<const Layer*> v;
  for (const Layer& l : clipped)
    if (l.visible) v.push_back(&l);
  return v;
}

// The steps of the document's samples that adjustments quantise to: 255 in 8 bits, 32768 in 16,
// none in 32.
std::optional<float> quantum(SampleType depth) {
  if (depth == SampleType::U8) return 255.0f;
  if (depth == SampleType::U16) return 32768.0f;
  return std::nullopt;
}

float quantise_value(float v, float q) { return std::floor(v * q + 0.5f) / q; }

// Quantises every value of the buffer to the document's sample steps after an adjustment.
// Cloned for AVX2, whose rounding instruction floors in place of a call per value.
[[gnu::always_inline]] inline void quantise_body(Buffer& b, SampleType depth) {
  const auto q = quantum(depth);
  if (!q) return;
  for (Rgba& p : b.pixels)
    for (float& v : p) v = quantise_value(v, *q);
}

void quantise(Buffer& b, SampleType depth) {
  return corvanthel_base::simd::run_at_level<quantise_body>(b, depth);
}

// The content frame of a styled layer: a shape's floored path bounds, else its layer bounds.
Rect content_frame(const Layer& layer, const Ctx& ctx) {
  if (const auto* shape = as_shape(layer))
    if (const auto r = detail::floored_control_bounds(shape->path)) return *r;
  return layer_bounds(layer, ctx.canvas);
}

void composite_atop_each(const std::vector<const Layer*>& layers, Buffer& dst, const Ctx& ctx) {
  for (const Layer* l : layers) composite_atop(*l, dst, ctx);
}

void clip_into_ptrs(const std::vector<const Layer*>& clipped, Buffer& destination, std::span<const float> coverage,
                    float strength, const Ctx& ctx) {
  for (const Layer* l : clipped) clip_into(corvanthel_doc::LayerSpan::one(*l), destination, coverage, strength, ctx);
}

// Applies the channel restriction: excluded channels keep the value of `before`.
void restrict_channels(const std::array<float, 3>& w, const Buffer& before, Buffer& after) {
  for (std::size_t i = 0; i < after.pixels.size(); ++i)
    for (int c = 0; c < 3; ++c)
      if (w[c] == 0.0f) after.pixels[i][c] = before.pixels[i][c];
}

// Reads the rows of `region` (inside b.rect) out of `b`, or writes them back.
Buffer copy_region(const Buffer& b, const Rect& region) {
  Buffer out = Buffer::transparent(region);
  const std::size_t w = out.width();
  for (std::int32_t y = region.y0; y < region.y1; ++y) {
    const Rgba* src = b.pixels.data() + std::size_t(std::int64_t(y) - b.rect.y0) * b.width() +
                      std::size_t(std::int64_t(region.x0) - b.rect.x0);
    std::copy(src, src + w, out.pixels.data() + std::size_t(std::int64_t(y) - region.y0) * w);
  }
  return out;
}

void paste_region(Buffer& b, const Buffer& part) {
  const std::size_t w = part.width();
  for (std::int32_t y = part.rect.y0; y < part.rect.y1; ++y) {
    const Rgba* src = part.pixels.data() + std::size_t(std::int64_t(y) - part.rect.y0) * w;
    Rgba* dst = b.pixels.data() + std::size_t(std::int64_t(y) - b.rect.y0) * b.width() +
                std::size_t(std::int64_t(part.rect.x0) - b.rect.x0);
    std::copy(src, src + w, dst);
  }
}

// Paints an artboard's background into `region` (Normal, opacity 1).
void paint_background(const corvanthel_doc::comps::ArtboardBackground& bg, Buffer& region) {
  using BG = corvanthel_doc::comps::ArtboardBackground;
  std::optional<Rgba> px;
  if (std::holds_alternative<BG::White>(bg.kind)) {
    px = Rgba{1.0f, 1.0f, 1.0f, 1.0f};
  } else if (std::holds_alternative<BG::Black>(bg.kind)) {
    px = Rgba{0.0f, 0.0f, 0.0f, 1.0f};
  } else if (const auto* custom = std::get_if<BG::Custom>(&bg.kind)) {
    if (custom->color.alpha > 0.0f) {
      const auto rgb = custom->color.to_rgb();
      px = Rgba{rgb[0], rgb[1], rgb[2], custom->color.alpha};
    }
  }
  if (!px) return;
  for (Rgba& p : region.pixels) p = psblend::composite(BlendMode::Normal, p, *px, 1.0f);
}

// The layer's own pixels into `out` (its rect set by the caller), masks applied; false for
// adjustment layers.
bool content_into(const Layer& layer, Buffer& out, const Ctx& ctx) {
  const Rect rect = out.rect;
  const bool drawn = std::visit(
      [&](const auto& c) -> bool {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, corvanthel_raster::Surface>) {
          detail::read_layer_rgba(c, rect, out.pixels);
          return true;
        } else if constexpr (std::is_same_v<T, LayerContent::Group>) {
          std::fill(out.pixels.begin(), out.pixels.end(), Rgba{0.0f, 0.0f, 0.0f, 0.0f});
          knockout::Popper popper(knockout::enter(out, true));
          composite_stack(c.children, out, ctx);
          return true;
        } else if constexpr (std::is_same_v<T, corvanthel_doc::adjust::Adjustment>) {
          return false;
        } else if constexpr (std::is_same_v<T, corvanthel_doc::Fill>) {
          if (const auto* cache = layer.valid_fill_cache()) {
            detail::read_layer_rgba(cache->surface, rect, out.pixels);
          } else if (std::holds_alternative<corvanthel_doc::Fill::Gradient>(c.kind)) {
            // Gradients fill every pixel, so they are evaluated straight into the tile.
            if (!out.pixels.empty())
              gradient_fill::render_into(c, rect, fill_frame(layer, ctx.canvas), out.pixels.data());
          } else {
            Buffer f = render_fill(c, rect, fill_frame(layer, ctx.canvas), ctx.patterns);
            std::copy(f.pixels.begin(), f.pixels.end(), out.pixels.begin());
          }
          return true;
        } else {
          // Text, shape and smart object: their cached rendering, transparent without one.
          if (const auto* s = layer.content.pixels())
            detail::read_layer_rgba(*s, rect, out.pixels);
          else
            std::fill(out.pixels.begin(), out.pixels.end(), Rgba{0.0f, 0.0f, 0.0f, 0.0f});
          return true;
        }
      },
      layer.content.kind);
  if (!drawn) return false;
  if (const auto m = mask_vals(layer, rect, ctx)) {
    const std::size_t n = std::min(m->size(), out.pixels.size());
    for (std::size_t i = 0; i < n; ++i) out.pixels[i][3] *= (*m)[i];
  }
  return true;
}

// The layers of a pass-through group that serves as a clipping base, drawn straight onto the
// backdrop.
void pass_through(const Layer& layer, const LayerContent::Group& group, const std::vector<const Layer*>& clipped,
                  Buffer& buffer, const Ctx& ctx) {
  const float eff = eff_of(layer);
  const bool isolate = eff < 1.0f || layer.mask.has_value() || layer.vector_mask.has_value();
  std::optional<Buffer> before;
  if (isolate || !clipped.empty()) before = buffer;
  {
    knockout::Popper popper(knockout::enter(buffer, false));
    composite_stack(group.children, buffer, ctx);
  }
  const std::size_t n = buffer.pixels.size();
  if (!clipped.empty() &&
      std::any_of(group.children.begin(), group.children.end(), [](const Layer& c) { return c.visible && is_adjustment(c); })) {
    if (const auto S = render_content(layer, buffer.rect, ctx)) {
      Buffer B2 = *before;
      corvanthel_doc::LayerList plain;
      for (std::size_t i = 0; i < group.children.size(); ++i)
        if (!is_adjustment(group.children[i])) plain.push_back(group.children.node(i));
      composite_stack(plain, B2, ctx);
      for (std::size_t i = 0; i < n; ++i) buffer.pixels[i] = mix(B2.pixels[i], buffer.pixels[i], clamp01(S->pixels[i][3]));
    }
  }
  if (isolate) {
    const auto M = mask_vals(layer, buffer.rect, ctx);
    for (std::size_t i = 0; i < n; ++i) {
      const float k = eff * (M && i < M->size() ? (*M)[i] : 1.0f);
      buffer.pixels[i] = mix(before->pixels[i], buffer.pixels[i], k);
    }
  }
  if (!clipped.empty()) {
    const auto S = render_content(layer, buffer.rect, ctx);
    if (!S) return;
    Buffer C = *S;
    composite_atop_each(clipped, C, ctx);
    for (std::size_t i = 0; i < n; ++i) {
      const Rgba& b = before->pixels[i];
      const Rgba P = S->pixels[i][3] > 0.0f ? psblend::composite(BlendMode::Normal, b, S->pixels[i], eff) : b;
      const Rgba Q = C.pixels[i][3] > 0.0f ? psblend::composite(BlendMode::Normal, b, C.pixels[i], eff) : b;
      Rgba& out = buffer.pixels[i];
      const float A = clamp01(out[3] + Q[3] - P[3]);
      if (A <= 0.0f) {
        out = {0.0f, 0.0f, 0.0f, 0.0f};
        continue;
      }
      Rgba r;
      for (int c = 0; c < 3; ++c) r[c] = clamp01((out[c] * out[3] + Q[c] * Q[3] - P[c] * P[3]) / A);
      r[3] = A;
      out = r;
    }
  }
}

// Whether the processor runs mix_quantise_avx2.
bool mix_lanes_usable() {
  return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2;
}

// Moves every pixel of `d` the fraction k > 0 of the way to the same pixel of `a`, as Normal
// without a mask does, and with `quantised` rounds every value to the steps q as quantise does:
// one pass instead of two, eight values at a time where the processor allows.
void mix_normal(Rgba* d, const Rgba* a, std::size_t n, float k, bool quantised, float q) {
  if (quantised && mix_lanes_usable()) {
    // An empty buffer may have no storage to name a first value of.
    if (n > 0) detail::mix_quantise_avx2(d[0].data(), a[0].data(), n, k, q);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) d[i][c] += k * (a[i][c] - d[i][c]);
    if (quantised)
      for (float& v : d[i]) v = quantise_value(v, q);
  }
}

// Hue/Saturation changes each pixel from that pixel alone and keeps its tables between calls:
// without a mask or clipped layers, at Normal, a buffer of more than a few thousand pixels is
// adjusted, mixed (and quantised) in one pass, each pixel's adjusted copy made and mixed in while
// it is in registers, rather than each step sweeping the whole buffer. The same values as the
// copy, the adjustment and the mix one after another. Returns false, having done nothing, where
// that does not apply.
bool fused_adjustment(const Layer& layer, const corvanthel_doc::adjust::Adjustment& adj,
                      const std::vector<const Layer*>& clipped, Buffer& buffer, const Ctx& ctx,
                      bool quantised) {
  constexpr std::size_t kFusedPixels = 4096;
  const std::size_t width = buffer.width(), n = buffer.pixels.size();
  if (!std::holds_alternative<corvanthel_doc::adjust::Adjustment::HueSaturation>(adj.kind) ||
      ctx.mode == ColorMode::Lab || layer.blend != BlendMode::Normal || !clipped.empty() ||
      width == 0 || n != width * buffer.height() || n < kFusedPixels)
    return false;
  const float eff = eff_of(layer);
  if (!(eff > 0.0f) || mask_vals(layer, buffer.rect, ctx)) return false;
  const auto q = quantised ? quantum(ctx.depth) : std::nullopt;
  adjust::detail::hue_saturation_mixed(adj, buffer, ctx.depth,
                                       {eff, q.has_value(), q.value_or(1.0f)});
  return true;
}

// An adjustment layer in float arithmetic: the adjusted copy of the backdrop, the clipped layers
// on it, and the blend of the two through the layer's masks and opacity; with `quantised`, every
// value of the buffer is then quantised to the document's sample steps (as composite_stack does
// after an adjustment), fused with the blend where it can be.
void adjustment_layer(const Layer& layer, const std::vector<const Layer*>& clipped, Buffer& buffer,
                      const Ctx& ctx, bool quantised = false) {
  const auto& adj = std::get<corvanthel_doc::adjust::Adjustment>(layer.content.kind);
  if (fused_adjustment(layer, adj, clipped, buffer, ctx, quantised)) return;
  // The copy lives in the thread's reused storage: a fresh one per tile zeroed its pages first.
  detail::ScratchBuffer scratch(Buffer{detail::take_pixels(buffer.pixels.size()), buffer.rect});
  Buffer& A = scratch.buffer;
  std::copy(buffer.pixels.begin(), buffer.pixels.end(), A.pixels.begin());
  apply_adjustment(adj, A, ctx);
  composite_atop_each(clipped, A, ctx);
  const auto M = mask_vals(layer, buffer.rect, ctx);
  const float eff = eff_of(layer);
  const auto q = quantised ? quantum(ctx.depth) : std::nullopt;
  if (!M && eff <= 0.0f) {
    if (q) quantise(buffer, ctx.depth);
    return;
  }
  // Normal gives the adjusted colour itself: mixed in without the call per pixel.
  const bool normal = layer.blend == BlendMode::Normal;
  if (normal && !M) {
    // A NaN opacity mixes nothing in, as the loop below finds pixel by pixel.
    if (eff > 0.0f)
      mix_normal(buffer.pixels.data(), A.pixels.data(), buffer.pixels.size(), eff, q.has_value(),
                 q.value_or(1.0f));
    else if (q)
      quantise(buffer, ctx.depth);
    return;
  }
  for (std::size_t i = 0; i < buffer.pixels.size(); ++i) {
    const float k = eff * (M && i < M->size() ? (*M)[i] : 1.0f);
    if (!(k > 0.0f)) continue;
    Rgba& d = buffer.pixels[i];
    if (normal) {
      for (int c = 0; c < 3; ++c) d[c] += k * (A.pixels[i][c] - d[c]);
      continue;
    }
    const auto B = psblend::blend_rgb(layer.blend, {d[0], d[1], d[2]}, {A.pixels[i][0], A.pixels[i][1], A.pixels[i][2]});
    for (int c = 0; c < 3; ++c) d[c] += k * (B[c] - d[c]);
  }
  if (q) quantise(buffer, ctx.depth);
}

// Adjustment kinds whose float arithmetic changes each colour channel from its own value alone.
bool channelwise(const corvanthel_doc::adjust::Adjustment& adjustment) {
  using A = corvanthel_doc::adjust::Adjustment;
  return std::visit(
      [](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, A::Levels> || std::is_same_v<T, A::Curves>)
          return a.space != corvanthel_doc::adjust::ToneSpace::Lab;
        else
          return std::is_same_v<T, A::Invert> || std::is_same_v<T, A::Posterize> ||
                 std::is_same_v<T, A::BrightnessContrast> || std::is_same_v<T, A::Exposure>;
      },
      adjustment.kind);
}

// The tables of an unmasked adjustment layer over a backdrop of stored samples of `depth`: a ramp
// of every code's value goes through the float arithmetic, once covered and once clear.
std::shared_ptr<const detail::AdjustTables> adjust_tables(const Layer& layer, const Ctx& ctx) {
  const bool u8 = ctx.depth == SampleType::U8;
  const std::size_t n = u8 ? 256 : 65536;
  auto t = std::make_shared<detail::AdjustTables>(
      detail::AdjustTables{std::get<corvanthel_doc::adjust::Adjustment>(layer.content.kind),
                           layer.blend,
                           layer.opacity,
                           layer.fill_opacity,
                           ctx.depth,
                           ctx.adjust_gamma,
                           std::vector<float>(n),
                           {},
                           {}});
  Buffer ramp = Buffer::transparent(Rect{0, 0, static_cast<std::int32_t>(2 * n), 1});
  for (std::size_t k = 0; k < n; ++k) {
    const float v = u8 ? corvanthel_base::decode_u8(static_cast<std::uint8_t>(k))
                       : corvanthel_base::decode_u16(static_cast<std::uint16_t>(k));
    t->values[k] = v;
    ramp.pixels[k] = {v, v, v, 1.0f};
    ramp.pixels[n + k] = {v, v, v, 0.0f};
  }
  adjustment_layer(layer, {}, ramp, ctx);
  quantise(ramp, ctx.depth);
  for (std::size_t c = 0; c < 3; ++c) {
    t->covered[c].resize(n);
    t->clear[c].resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      t->covered[c][k] = ramp.pixels[k][c];
      t->clear[c][k] = ramp.pixels[n + k][c];
    }
  }
  return t;
}

// The tables made last, newest last: every unit of a render after the first finds its layer's
// tables here. Entries are told apart by everything the tables depend on, so an entry never
// serves a layer it was not made for, whichever render or layer record asks.
class RecentTables {
 public:
  std::shared_ptr<const detail::AdjustTables> get(const Layer& layer, const Ctx& ctx) {
    const auto& adj = std::get<corvanthel_doc::adjust::Adjustment>(layer.content.kind);
    const auto fits = [&](const detail::AdjustTables& e) {
      return e.depth == ctx.depth && e.adjust_gamma == ctx.adjust_gamma && e.blend == layer.blend &&
             e.opacity == layer.opacity && e.fill_opacity == layer.fill_opacity &&
             e.adjustment == adj;
    };
    {
      std::lock_guard guard(lock_);
      for (auto it = recent_.rbegin(); it != recent_.rend(); ++it)
        if (fits(**it)) return *it;
    }
    // Made outside the lock: units that miss at once each make the same tables.
    auto made = adjust_tables(layer, ctx);
    std::lock_guard guard(lock_);
    if (recent_.size() >= kKeep) recent_.erase(recent_.begin());
    recent_.push_back(made);
    return made;
  }

 private:
  static constexpr std::size_t kKeep = 16;
  std::mutex lock_;
  std::vector<std::shared_ptr<const detail::AdjustTables>> recent_;
};

RecentTables& recent_tables() {
  static RecentTables tables;
  return tables;
}

// A visible adjustment layer and its quantisation, without clipped layers, masks, channel
// restriction or Blend If, over a backdrop whose every colour value is the value of a stored
// sample of the document's depth, through tables of what the float arithmetic and the
// quantisation give for each code: the same values, for a table lookup a sample. False (and the
// buffer untouched) where any of that does not hold.
bool adjust_by_table(const Layer& layer, corvanthel_doc::LayerSpan clipped, Buffer& buffer,
                     const Ctx& ctx) {
  if (!detail::adjusts_by_channel(layer, ctx) || layer.mask ||
      (layer.vector_mask && layer.vector_mask->enabled) ||
      std::any_of(clipped.begin(), clipped.end(), [](const Layer& l) { return l.visible; }))
    return false;
  const float q = *quantum(ctx.depth);
  const bool u8 = ctx.depth == SampleType::U8;
  const auto code_of = [u8](float v) -> std::uint32_t {
    return u8 ? corvanthel_base::encode_u8(v) : corvanthel_base::encode_u16(v);
  };
  const auto t = recent_tables().get(layer, ctx);
  const float* values = t->values.data();
  // A value is a stored sample when it is, bit for bit, the value of its own code.
  const auto stored = [&](float v) {
    return std::bit_cast<std::uint32_t>(values[code_of(v)]) == std::bit_cast<std::uint32_t>(v);
  };
  for (const Rgba& p : buffer.pixels)
    if (!stored(p[0]) || !stored(p[1]) || !stored(p[2])) return false;
  for (Rgba& p : buffer.pixels) {
    const auto& out = p[3] > 0.0f ? t->covered : t->clear;
    for (std::size_t c = 0; c < 3; ++c) p[c] = out[c][code_of(p[c])];
    p[3] = quantise_value(p[3], q);
  }
  return true;
}

// Content of a styled layer: the split fill and stroke of a stroked shape with its mask values
// (applied by the style compositor), else the rendered content with masks applied.
struct StyledContent {
  Buffer content;
  std::optional<Buffer> stroke;
  std::optional<std::vector<float>> mask;

  // The stroke part handed to the style compositor.
  std::optional<effects::StrokePart> part() const {
    if (!stroke) return std::nullopt;
    return effects::StrokePart{*stroke, mask ? &*mask : nullptr};
  }
  // Coverage of the content with its masks, for clipped layers.
  std::vector<float> alphas() const {
    std::vector<float> a = content.alphas();
    if (mask)
      for (std::size_t i = 0; i < std::min(a.size(), mask->size()); ++i) a[i] *= (*mask)[i];
    return a;
  }
};

// A plain raster layer at the bottom of a stack composited onto the cleared buffer as the
// Normal row does it, its pixels read straight into the buffer: the row's arithmetic with a
// backdrop of +0 everywhere, which at full coverage gives each colour value plus +0. False,
// having done nothing, where the layer takes any other path (masks are read with its pixels).
bool raster_onto_transparency(const Layer& layer, corvanthel_doc::LayerSpan rest, Buffer& buffer,
                              const Ctx& ctx) {
  if (!layer.visible || layer.clipped || !layer.content.as_raster() ||
      layer.blend != BlendMode::Normal || layer.knockout != corvanthel_doc::Knockout::None ||
      has_enabled_effect(layer) || channel_weights(layer, ctx.mode) ||
      blend_if_active(layer, ctx.mode) || psblend::lab_mix())
    return false;
  if (!rest.empty() && rest.front().clipped) return false;
  if (!content_into(layer, buffer, ctx)) return false;
  const float o = eff_of(layer);
  const auto composite = [o](Rgba& p) { detail::composite_onto_clear(p, o); };
  // At full opacity, eight opaque pixels at a time: e = +0 · (1 − 1) = +0 and ar = 1, so each
  // value is (+0 · +0 + 1 · s) / 1 = +0 + s, and the alpha 1 = 1 + 0. Integer samples of a mode
  // read as they are stored decode to +0 or more, never −0 or NaN, so there +0 + s is s and an
  // opaque group is left as it is.
  const corvanthel_color::PixelFormat& stored = layer.content.as_raster()->format();
  const bool exact = stored.sample != SampleType::F32 && stored.mode != ColorMode::Lab &&
                     stored.mode != ColorMode::Cmyk;
  typedef float F4 __attribute__((vector_size(16)));
  typedef std::int32_t I4 __attribute__((vector_size(16)));
  Rgba* px = buffer.pixels.data();
  const std::size_t n = buffer.pixels.size();
  // Whether the eight pixels from i on are opaque, compared four values at a time.
  const auto opaque8 = [px](std::size_t i) {
    I4 ones = {-1, -1, -1, -1};
    for (std::size_t k = 0; k < 8; ++k) {
      F4 v;
      std::memcpy(&v, px[i + k].data(), sizeof(F4));
      ones &= v == F4{1.0f, 1.0f, 1.0f, 1.0f};
    }
    return ones[3] != 0;
  };
  std::size_t i = 0;
  if (o == 1.0f)
    for (; i + 8 <= n; i += 8) {
      if (!opaque8(i)) {
        for (std::size_t k = 0; k < 8; ++k) composite(px[i + k]);
        continue;
      }
      if (exact) continue;
      for (std::size_t k = 0; k < 8; ++k) {
        F4 v;
        std::memcpy(&v, px[i + k].data(), sizeof(F4));
        v = F4{0.0f, 0.0f, 0.0f, 0.0f} + v;
        std::memcpy(px[i + k].data(), &v, sizeof(F4));
      }
    }
  for (; i < n; ++i) composite(px[i]);
  return true;
}

std::optional<StyledContent> styled_content(const Layer& layer, const Rect& rect, const Ctx& ctx) {
  if (const auto* shape = as_shape(layer); shape && shape->stroke) {
    if (auto parts = split_parts(layer, rect, ctx))
      return StyledContent{std::move(parts->fill), std::move(parts->stroke),
                           std::move(parts->mask)};
  }
  auto c = render_content(layer, rect, ctx);
  if (!c) return std::nullopt;
  return StyledContent{std::move(*c), std::nullopt, std::nullopt};
}

}  // namespace

namespace detail {

// Nothing where the row leaves the cleared backdrop, else the pixel's composite.
void composite_onto_clear(Rgba& p, float o) {
  const float as = o * p[3];
  if (!(p[3] > 0.0f) || as <= 0.0f) {
    p = {0.0f, 0.0f, 0.0f, 0.0f};
    return;
  }
  const float e = 0.0f * (1.0f - as);
  const float ar = as + e;
  if (!(ar > 0.0f)) {
    p = {0.0f, 0.0f, 0.0f, 0.0f};
    return;
  }
  for (int c = 0; c < 3; ++c) p[c] = (e * 0.0f + as * p[c]) / ar;
  p[3] = ar;
}

bool adjusts_by_channel(const Layer& layer, const Ctx& ctx) {
  const auto* kind = std::get_if<corvanthel_doc::adjust::Adjustment>(&layer.content.kind);
  return kind && layer.visible && ctx.mode != ColorMode::Lab &&
         (ctx.depth == SampleType::U8 || ctx.depth == SampleType::U16) &&
         corvanthel_color::blend::separable(layer.blend) && channelwise(*kind) &&
         !channel_weights(layer, ctx.mode) && !blend_if_active(layer, ctx.mode);
}

}  // namespace detail

Rgba mix(const Rgba& a, const Rgba& b, float k) {
  const float wb = b[3] * k;
  const float wa = a[3] * (1.0f - k);
  const float A = wa + wb;
  if (A <= 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
  return {(b[0] * wb + a[0] * wa) / A, (b[1] * wb + a[1] * wa) / A, (b[2] * wb + a[2] * wa) / A, A};
}

void composite_stack(corvanthel_doc::LayerSpan layers, Buffer& buffer, const Ctx& ctx) {
  std::size_t k = 0;
  while (k < layers.size()) {
    const Layer& base = layers[k];
    std::size_t end = k + 1;
    if (!base.clipped)
      while (end < layers.size() && layers[end].clipped) ++end;
    const auto clipped = layers.subspan(k + 1, end - k - 1);
    if (base.visible && !adjust_by_table(base, clipped, buffer, ctx)) {
      if (is_adjustment(base) && !channel_weights(base, ctx.mode) &&
          !blend_if_active(base, ctx.mode)) {
        // What composite_layer does for such a layer, with the quantisation fused into the mix.
        if (!empty_in(base, buffer.rect))
          adjustment_layer(base, visible_of(clipped), buffer, ctx, true);
        else if (!buffer.pixels.empty())
          quantise(buffer, ctx.depth);
      } else {
        composite_layer(base, clipped, buffer, ctx);
        if (is_adjustment(base) && !buffer.pixels.empty()) quantise(buffer, ctx.depth);
      }
    }
    k = end;
  }
}

void composite_onto_transparency(corvanthel_doc::LayerSpan layers, Buffer& buffer, const Ctx& ctx) {
  std::size_t top = layers.size();
  for (std::size_t i = layers.size(); i-- > 0;)
    if (occludes_below(layers[i], ctx.mode) && !blend_if_active(layers[i], ctx.mode) &&
        !channel_weights(layers[i], ctx.mode)) {
      top = i;
      break;
    }
  if (top == layers.size()) {
    if (!layers.empty() && raster_onto_transparency(layers[0], layers.subspan(1), buffer, ctx)) {
      composite_stack(layers.subspan(1), buffer, ctx);
      return;
    }
    std::fill(buffer.pixels.begin(), buffer.pixels.end(), Rgba{0.0f, 0.0f, 0.0f, 0.0f});
    composite_stack(layers, buffer, ctx);
    return;
  }
  const Layer& hiding = layers[top];
  const bool alone = top + 1 == layers.size() || !layers[top + 1].clipped;
  if (alone && hiding.knockout == corvanthel_doc::Knockout::None &&
      content_into(hiding, buffer, ctx)) {
    composite_stack(layers.subspan(top + 1), buffer, ctx);
    return;
  }
  std::fill(buffer.pixels.begin(), buffer.pixels.end(), Rgba{0.0f, 0.0f, 0.0f, 0.0f});
  composite_stack(layers.subspan(top), buffer, ctx);
}

void composite_layer(const Layer& base, corvanthel_doc::LayerSpan clipped, Buffer& buffer, const Ctx& ctx) {
  const auto weights = channel_weights(base, ctx.mode);
  const bool blend_if = blend_if_active(base, ctx.mode);
  std::optional<Buffer> before;
  if (weights || blend_if) before = buffer;
  const auto* group = base.content.as_group();
  if (group && group->artboard) {
    const Rect region = group->artboard->rect.intersect(buffer.rect);
    if (!region.is_empty()) {
      Buffer part = copy_region(buffer, region);
      paint_background(group->artboard->background, part);
      composite_layer_plain(base, clipped, part, ctx);
      paste_region(buffer, part);
    }
  } else {
    composite_layer_plain(base, clipped, buffer, ctx);
  }
  if (weights) restrict_channels(*weights, *before, buffer);
  if (blend_if) apply_blend_if(base, *before, buffer, ctx);
}

void composite_layer_plain(const Layer& layer, corvanthel_doc::LayerSpan clipped_all, Buffer& buffer, const Ctx& ctx) {
  if (empty_in(layer, buffer.rect)) return;
  const std::vector<const Layer*> clipped = visible_of(clipped_all);
  const bool effect = has_enabled_effect(layer);
  const Rect rect = buffer.rect;
  const std::size_t n = buffer.pixels.size();

  // 1. Pass-through group.
  if (const auto* group = layer.content.as_group();
      group && layer.blend == BlendMode::PassThrough && layer.fill_opacity >= 1.0f && !effect) {
    pass_through(layer, *group, clipped, buffer, ctx);
    return;
  }
  // 2. Adjustment layer.
  if (is_adjustment(layer)) {
    adjustment_layer(layer, clipped, buffer, ctx);
    return;
  }
  // 3. Masks that hide the style: the layer and its whole style are masked together.
  if (const auto unmasked = effects_unmasked(layer)) {
    std::vector<float> M(n, 1.0f);
    if (layer.mask && !unmasked->mask) {
      std::vector<float> l;
      layer.mask->values_into(rect, l);
      for (std::size_t i = 0; i < std::min(n, l.size()); ++i) M[i] *= l[i];
    }
    if (layer.vector_mask && !unmasked->vector_mask) {
      const std::vector<float> v = ctx.vector_masks.values(*layer.vector_mask, rect);
      for (std::size_t i = 0; i < std::min(n, v.size()); ++i) M[i] *= v[i];
    }
    const Buffer before = buffer;
    composite_layer_plain(*unmasked, clipped_all, buffer, ctx);
    for (std::size_t i = 0; i < n; ++i) buffer.pixels[i] = mix(before.pixels[i], buffer.pixels[i], clamp01(M[i]));
    return;
  }
  // 4. Layer with an enabled effect.
  if (effect) {
    auto styled = styled_content(layer, rect, ctx);
    if (!styled) return;
    bool pending = !clipped.empty();
    if (pending && layer.fill_opacity >= 1.0f && layer.blend_clipped) {
      composite_atop_each(clipped, styled->content, ctx);
      pending = false;
    }
    const auto maps = effects::effect_maps(layer, ctx);
    const auto part = styled->part();
    effects::composite_with_effects_prepared(layer, styled->content, buffer, *maps,
                                             content_frame(layer, ctx), ctx.canvas, ctx.patterns,
                                             part ? &*part : nullptr);
    if (pending) clip_into_ptrs(clipped, buffer, styled->alphas(), layer.opacity, ctx);
    return;
  }
  // 5. Shape with a stroke and clipped layers: the clipped layers go onto the fill alone.
  if (const auto* shape = as_shape(layer); shape && shape->stroke && !clipped.empty()) {
    if (auto parts = split_parts(layer, rect, ctx)) {
      composite_atop_each(clipped, parts->fill, ctx);
      for (std::size_t i = 0; i < n; ++i)
        parts->fill.pixels[i] = psblend::composite(BlendMode::Normal, parts->fill.pixels[i], parts->stroke.pixels[i], 1.0f);
      if (parts->mask)
        for (std::size_t i = 0; i < std::min(n, parts->mask->size()); ++i) parts->fill.pixels[i][3] *= (*parts->mask)[i];
      blend_into_g(buffer, parts->fill.pixels, layer.blend, eff_of(layer), 1.0f);
      return;
    }
  }
  // 6. Every other layer.
  detail::ScratchBuffer scratch(rect);
  Buffer& C = scratch.buffer;
  if (!content_into(layer, C, ctx)) return;
  bool pending = !clipped.empty();
  if (pending && layer.fill_opacity >= 1.0f && layer.blend_clipped) {
    composite_atop_each(clipped, C, ctx);
    pending = false;
  }
  if (layer.knockout != corvanthel_doc::Knockout::None) {
    if (const auto K = knockout::backdrop(layer.knockout, rect)) {
      for (std::size_t i = 0; i < n; ++i)
        buffer.pixels[i] = mix(buffer.pixels[i], K->pixels[i], clamp01(layer.opacity * C.pixels[i][3]));
    }
  }
  const float g = is_text(layer) ? psblend::text_gamma_setting() : 1.0f;
  if (pending && layer.blend_clipped) {
    Buffer T = Buffer::transparent(rect);
    blend_into_g(T, C.pixels, BlendMode::Normal, layer.fill_opacity, g);
    clip_into_ptrs(clipped, T, C.alphas(), 1.0f, ctx);
    blend_into_g(buffer, T.pixels, layer.blend, layer.opacity, 1.0f);
  } else if (pending) {
    blend_into_g(buffer, C.pixels, layer.blend, eff_of(layer), g);
    clip_into_ptrs(clipped, buffer, C.alphas(), layer.opacity, ctx);
  } else {
    blend_into_g(buffer, C.pixels, layer.blend, eff_of(layer), g);
  }
}

std::optional<Buffer> render_content(const Layer& layer, const Rect& rect, const Ctx& ctx) {
  if (is_adjustment(layer)) return std::nullopt;
  Buffer out = Buffer::transparent(rect);
  if (!content_into(layer, out, ctx)) return std::nullopt;
  return out;
}

namespace {

// The clipped layer onto `destination`, its colour only, without the artboard.
void atop_unboarded(const Layer& layer, Buffer& destination, const Ctx& ctx) {
  const std::size_t n = destination.pixels.size();
  const float eff = eff_of(layer);
  if (is_adjustment(layer)) {
    const auto& adjustment = std::get<corvanthel_doc::adjust::Adjustment>(layer.content.kind);
    const auto M = mask_vals(layer, destination.rect, ctx);
    // Normal blending takes the adjusted colour itself: unmasked at full strength it replaces
    // the colour whole, so the adjustment runs in place.
    const bool normal = layer.blend == BlendMode::Normal;
    if (normal && eff == 1.0f && !M) {
      apply_adjustment(adjustment, destination, ctx);
    } else {
      detail::ScratchBuffer A(destination.rect);
      std::copy(destination.pixels.begin(), destination.pixels.end(), A.buffer.pixels.begin());
      apply_adjustment(adjustment, A.buffer, ctx);
      for (std::size_t i = 0; i < n; ++i) {
        const float k = eff * (M && i < M->size() ? (*M)[i] : 1.0f);
        Rgba& d = destination.pixels[i];
        const Rgba& a = A.buffer.pixels[i];
        const auto B = normal ? psblend::Rgb{a[0], a[1], a[2]}
                              : psblend::blend_rgb(layer.blend, {d[0], d[1], d[2]}, {a[0], a[1], a[2]});
        for (int c = 0; c < 3; ++c) d[c] += k * (B[c] - d[c]);
      }
    }
  } else if (has_enabled_effect(layer)) {
    const auto styled = styled_content(layer, destination.rect, ctx);
    if (!styled) return;
    Buffer T = destination;
    for (Rgba& p : T.pixels) p[3] = 1.0f;
    const auto maps = effects::effect_maps(layer, ctx);
    const auto part = styled->part();
    effects::composite_with_effects_prepared(layer, styled->content, T, *maps,
                                             content_frame(layer, ctx), ctx.canvas, ctx.patterns,
                                             part ? &*part : nullptr);
    for (std::size_t i = 0; i < n; ++i)
      if (destination.pixels[i][3] > 0.0f)
        for (int c = 0; c < 3; ++c) destination.pixels[i][c] = T.pixels[i][c];
  } else {
    detail::ScratchBuffer scratch(destination.rect);
    if (!content_into(layer, scratch.buffer, ctx)) return;
    const float g = is_text(layer) ? psblend::text_gamma_setting() : 1.0f;
    psblend::GammaComposite mix(layer.blend, eff, g);
    for (std::size_t i = 0; i < n; ++i) {
      Rgba& d = destination.pixels[i];
      if (!(d[3] > 0.0f)) continue;
      const Rgba r = mix({d[0], d[1], d[2], 1.0f}, scratch.buffer.pixels[i]);
      d[0] = r[0], d[1] = r[1], d[2] = r[2];
    }
  }
}

}  // namespace

void composite_atop(const Layer& layer, Buffer& destination, const Ctx& ctx) {
  const auto weights = channel_weights(layer, ctx.mode);
  const bool blend_if = blend_if_active(layer, ctx.mode);
  std::optional<Buffer> before;
  if (weights || blend_if) before = destination;
  // An artboard group draws within its artboard only, over its background, as it does when it
  // is composited on its own: the background too takes the colour of the base's pixels alone.
  const auto* group = layer.content.as_group();
  if (group && group->artboard) {
    const Rect region = group->artboard->rect.intersect(destination.rect);
    if (!region.is_empty()) {
      Buffer part = copy_region(destination, region);
      Buffer background = part;
      for (Rgba& p : background.pixels) p[3] = 1.0f;
      paint_background(group->artboard->background, background);
      for (std::size_t i = 0; i < part.pixels.size(); ++i)
        if (part.pixels[i][3] > 0.0f)
          for (int c = 0; c < 3; ++c) part.pixels[i][c] = background.pixels[i][c];
      atop_unboarded(layer, part, ctx);
      paste_region(destination, part);
    }
  } else {
    atop_unboarded(layer, destination, ctx);
  }
  if (weights) restrict_channels(*weights, *before, destination);
  if (blend_if) apply_blend_if(layer, *before, destination, ctx);
}

void clip_into(corvanthel_doc::LayerSpan clipped, Buffer& destination, std::span<const float> coverage, float strength,
               const Ctx& ctx) {
  for (const Layer& layer : clipped) {
    const Buffer before = destination;
    composite_layer(layer, {}, destination, ctx);
    if (coverage.empty()) continue;
    const std::size_t n = std::min(coverage.size(), destination.pixels.size());
    for (std::size_t i = 0; i < n; ++i)
      destination.pixels[i] = mix(before.pixels[i], destination.pixels[i], clamp01(strength * coverage[i]));
  }
}

bool occludes_below(const Layer& layer, ColorMode mode) {
  const auto* fill = std::get_if<corvanthel_doc::Fill>(&layer.content.kind);
  if (!fill) return false;
  bool opaque = false;
  if (const auto* s = std::get_if<corvanthel_doc::Fill::Solid>(&fill->kind)) {
    opaque = s->color.alpha >= 1.0f;
  } else if (const auto* g = std::get_if<corvanthel_doc::Fill::Gradient>(&fill->kind)) {
    opaque = !g->stops.empty() &&
             std::all_of(g->stops.begin(), g->stops.end(), [](const auto& st) { return st.second.alpha >= 1.0f; }) &&
             std::all_of(g->opacity_stops.begin(), g->opacity_stops.end(), [](const auto& st) { return st.second >= 1.0f; });
  }
  if (!opaque) return false;
  if (layer.valid_fill_cache()) return false;
  if (!layer.visible || layer.clipped || layer.blend != BlendMode::Normal || !(layer.opacity >= 1.0f) ||
      !(layer.fill_opacity >= 1.0f))
    return false;
  if ((layer.mask && layer.mask->enabled) || (layer.vector_mask && layer.vector_mask->enabled) ||
      has_enabled_effect(layer) || layer.excluded_channels != 0)
    return false;
  if ((mode == ColorMode::Grayscale || mode == ColorMode::Rgb || mode == ColorMode::Duotone) && !layer.blend_if.is_default())
    return false;
  return true;
}

}  // namespace corvanthel_compose
