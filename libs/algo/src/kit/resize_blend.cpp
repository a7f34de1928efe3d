// The plain parts of the blended 8-bit resize: which tap sets are blends of two neighbouring
// pixels, their layout for the AVX2 loops, and the float passes of one destination pixel.
#include "kit/resize_blend.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "corvanthel_base/sample_coding.hpp"
#include "kit/resize_rows.hpp"

namespace corvanthel_algo::resample::detail {

std::optional<Blend> blend_of(const TapSet& set) {
  if (set.outside != 0.0f || set.weights.empty() || set.weights.size() > 4) return std::nullopt;
  std::size_t lo = set.weights.size(), hi = 0;
  double sum = 0.0;
  for (std::size_t i = 0; i < set.weights.size(); ++i) {
    const float w = set.weights[i];
    if (!(w >= 0.0f) || !std::isfinite(w)) return std::nullopt;
    sum += w;
    if (w != 0.0f) {
      lo = std::min(lo, i);
      hi = i;
    }
  }
  // The sum of at most four floats is exact in doubles.
  if (lo > hi || hi - lo > 1 || std::abs(sum - 1.0) > 0x1p-23) return std::nullopt;
  Blend b;
  b.first = std::int64_t{set.start} + static_cast<std::int64_t>(lo);
  b.w[0] = set.weights[lo];
  b.w[1] = hi > lo ? set.weights[hi] : 0.0f;
  b.taps = hi - lo + 1;
  return b;
}

BlendTaps BlendTaps::sized(std::size_t n) {
  BlendTaps plan;
  plan.pixels = n;
  const std::size_t steps = (n + 1) / 2;
  plan.from.assign(steps * 2, 0);
  plan.reach.assign(steps, 0);
  plan.weights.assign(steps * 16, 0.0f);
  plan.exact_at.assign(n, 0);
  return plan;
}

std::size_t BlendTaps::fill(std::span<const TapSet> xs, std::int32_t xlo, std::size_t first,
                            std::size_t end) {
  BlendTaps& plan = *this;
  std::size_t exact = 0;
  for (std::size_t step = first; step < end; ++step) {
    // An odd count's last step takes its pixel twice.
    std::optional<Blend> b[2];
    for (std::size_t half = 0; half < 2; ++half)
      b[half] = blend_of(xs[std::min(2 * step + half, xs.size() - 1)]);
    // The second pixel's first source pixel at most two on from the first's, which one load of
    // four pixels holds; a second pixel further on (or before) takes the float passes.
    if (b[0] && b[1] && (b[1]->first < b[0]->first || b[1]->first - b[0]->first > 2)) b[1].reset();
    const std::optional<Blend>& lead = b[0] ? b[0] : b[1];
    const auto from = lead ? static_cast<std::uint32_t>(lead->first - xlo) * 4 : 0;
    for (std::size_t half = 0; half < 2; ++half) {
      const std::size_t x = 2 * step + half;
      float* w0 = plan.weights.data() + step * 16 + half * 4;
      float* w1 = w0 + 8;
      if (!b[half]) {
        // Zero weights everywhere, reading the other pixel's source pixels: the alpha lane keeps
        // its 510 short, never opaque.
        if (x < xs.size()) {
          ++exact;
          plan.exact_at[x] = 1;
        }
        plan.from[x] = from;
        continue;
      }
      plan.from[x] = static_cast<std::uint32_t>(b[half]->first - xlo) * 4;
      for (std::size_t c = 0; c < 3; ++c) {
        w0[c] = b[half]->w[0];
        w1[c] = b[half]->w[1];
      }
      w0[3] = 1.0f;
      w1[3] = 1.0f;
    }
    plan.reach[step] =
        static_cast<std::uint8_t>((plan.from[2 * step + 1] - plan.from[2 * step]) / 4);
  }
  return exact;
}

namespace {

// The working value of every 8-bit code.
const std::array<float, 256> kBlendCodeValues = [] {
  std::array<float, 256> v{};
  for (std::size_t c = 0; c < 256; ++c)
    v[c] = corvanthel_base::decode_u8(static_cast<std::uint8_t>(c));
  return v;
}();

}  // namespace

void float_pass_codes(const TapSet& xset, std::size_t from, const TapSet& yset,
                      const std::uint8_t* const* rows, const float* background, std::uint8_t* out) {
  using Pixel = float __attribute__((vector_size(16)));
  Pixel bg;
  std::memcpy(&bg, background, sizeof bg);
  Pixel v = {};
  for (std::size_t t = 0; t < yset.weights.size(); ++t) {
    const std::uint8_t* p = rows[t] + from;
    Pixel h = {};
    for (std::size_t i = 0; i < xset.weights.size(); ++i, p += 4) {
      Pixel q = {kBlendCodeValues[p[0]], kBlendCodeValues[p[1]], kBlendCodeValues[p[2]],
                 kBlendCodeValues[p[3]]};
      q *= Pixel{q[3], q[3], q[3], 1.0f};
      h += xset.weights[i] * q;
    }
    h += xset.outside * bg;
    v += yset.weights[t] * h;
  }
  float px[4];
  std::memcpy(px, &v, sizeof px);
  unpremultiply4_base(px, 1);
  for (std::size_t c = 0; c < 4; ++c) out[c] = corvanthel_base::encode_u8(px[c]);
}

}  // namespace corvanthel_algo::resample::detail
