/*
 * Fades a composited layer back towards the pixels beneath it according to tonal ranges, and works
 * out which colour channels a layer leaves alone. apply_blend_if needs both states, the buffer
 * before the layer was drawn and the one after, and rewrites the latter in place. Each pixel gets
 * one weight, the product of the ranges tested on the layer's own colour and on the underlying
 * colour. The two query functions decline modes they do not handle.
 */
#include "corvanthel_compose/blend_if.hpp"

#include <algorithm>

#include "corvanthel_base/clamp.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_compose/stack.hpp"

namespace corvanthel_compose {
namespace {

bool gray_like(ColorMode m) { return m == ColorMode::Grayscale || m == ColorMode::Duotone; }
bool blend_if_mode(ColorMode m) { return m == ColorMode::Rgb || gray_like(m); }

using corvanthel_base::clamp01;

// The fraction one side's range lets through for value v (0..255).
inline float range_factor(const corvanthel_doc::BlendRange& r, float v) {
  // Each end is a ramp between two values: black 50 and 100 let v = 75 through at 0.5. Equal
  // values become a hard step, since the ramp would divide by zero.
  const float b0 = r.black[0], b1 = r.black[1], w0 = r.white[0], w1 = r.white[1];
  float black, white;
  if (b1 <= b0)
    black = v >= b0 ? 1.0f : 0.0f;
  else
    black = std::clamp((v - b0) / (b1 - b0), 0.0f, 1.0f);
  if (w0 >= w1)
    white = v <= w1 ? 1.0f : 0.0f;
  else
    white = std::clamp((w1 - v) / (w1 - w0), 0.0f, 1.0f);
  return black * white;
}

}  // namespace

bool blend_if_active(const corvanthel_doc::Layer& layer, ColorMode mode) {
  return blend_if_mode(mode) && !layer.blend_if.is_default();
}

std::optional<std::array<float, 3>> channel_weights(const corvanthel_doc::Layer& layer, ColorMode mode) {
  const std::uint32_t bits = layer.excluded_channels;
  if (bits == 0) return std::nullopt;
  std::array<float, 3> w{1.0f, 1.0f, 1.0f};
  if (gray_like(mode)) {
    // Grey is repeated in all three colours, so bit 0 alone decides for them together.
    if (bits & 1u) w = {0.0f, 0.0f, 0.0f};
  } else if (mode == ColorMode::Rgb) {
    for (int c = 0; c < 3; ++c)
      if (bits & (1u << c)) w[c] = 0.0f;
  } else {
    return std::nullopt;
  }
  // Higher bits can be set without touching a colour, which counts as no exclusion.
  if (w[0] == 1.0f && w[1] == 1.0f && w[2] == 1.0f) return std::nullopt;
  return w;
}

void apply_blend_if(const corvanthel_doc::Layer& layer, const Buffer& before, Buffer& after, const Ctx& ctx) {
  const bool adjustment = std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind);
  // An adjustment has no pixels of its own, so its side is tested on the adjusted result.
  std::optional<Buffer> own;
  if (!adjustment) own = render_content(layer, after.rect, ctx);
  const auto& ranges = layer.blend_if.ranges;
  const std::size_t slots = std::max<std::size_t>(ranges.size(), 1);
  const bool gray = gray_like(ctx.mode);
  const corvanthel_doc::BlendPair kDefault{};

  // w for one side (0 this layer, 1 underlying) and one colour, multiplied into `w`.
  const auto side = [&](std::size_t which, const Rgba& p, float& w) {
    const float r = clamp01(p[0]) * 255.0f, g = clamp01(p[1]) * 255.0f, b = clamp01(p[2]) * 255.0f;
    for (std::size_t k = 0; k < slots && w > 0.0f; ++k) {
      float v;
      if (gray) {
        if (k > 1) continue;
        v = r;
      } else {
        if (k > 3) continue;
        v = k == 0 ? 0.299f * r + 0.587f * g + 0.114f * b : (k == 1 ? r : (k == 2 ? g : b));
      }
      const auto& pair = k < ranges.size() ? ranges[k] : kDefault;
      w *= range_factor(pair[which], v);
      if (w <= 0.0f) w = 0.0f;
    }
  };

  for (std::size_t i = 0; i < after.pixels.size(); ++i) {
    const Rgba& bp = before.pixels[i];
    Rgba& ap = after.pixels[i];
    float w = 1.0f;
    const Rgba* mine = adjustment ? &ap : (own ? &own->pixels[i] : nullptr);
    // A transparent pixel has no colour to test and leaves w as it is.
    if (mine && (*mine)[3] > 0.0f) side(0, *mine, w);
    if (w > 0.0f && bp[3] > 0.0f) side(1, bp, w);
    if (w >= 1.0f) continue;
    // The mix is of premultiplied colours: opaque 0.2 before and opaque 0.8 after with w = 0.5
    // give A = 1 and 0.5.
    const float A = bp[3] + w * (ap[3] - bp[3]);
    if (A <= 0.0f) {
      ap = {0.0f, 0.0f, 0.0f, 0.0f};
      continue;
    }
    Rgba out;
    for (int c = 0; c < 3; ++c)
      out[c] = clamp01((bp[c] * bp[3] + w * (ap[c] * ap[3] - bp[c] * bp[3])) / A);
    out[3] = A;
    ap = out;
  }
}

}  // namespace corvanthel_compose
