/*
 * Composites source pixels over backdrop pixels, with colours not premultiplied by alpha. Calls
 * for a single pixel or channel turn the mode into an index into kTables, which holds an instance
 * of each kernel per mode. blend_into_g handles a whole buffer: Dissolve and gammas other than 1
 * go pixel by pixel, and the rest goes to a row kernel that works on four lanes where the mode
 * allows it. GammaComposite mixes in a gamma space and remembers earlier results. The Lab flag and
 * the pair memo belong to one thread, while the text gamma and the row level are shared.
 */
#include "corvanthel_compose/psblend.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "corvanthel_base/clamp.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_color/convert.hpp"
#include "psblend_lanes.hpp"

namespace corvanthel_compose::psblend {
namespace {

// Setting this does not reach other threads, so it has to be set on the thread that calls
// composite or blend_into_g. Mixing with a gamma other than 1 does not look at it.
thread_local bool t_lab_mix = false;
// Relaxed order is enough here, as the number stands alone and publishes no other data.
std::atomic<float> g_text_gamma{1.45f};

// Minimum and maximum that ignore a NaN second operand, as the colour library's formulas do.
inline float min2(float a, float b) {
  // Comparisons with NaN are false, so a NaN in a already gives b; b != b, true for NaN alone,
  // covers the other operand. max2 works the same way.
  const float m = a < b ? a : b;
  return b != b ? a : m;
}
inline float max2(float a, float b) {
  const float m = a > b ? a : b;
  return b != b ? a : m;
}

// A backdrop at or past these limits counts as white or black in ColorBurn, ColorDodge and
// HardMix, before the source is looked at.
constexpr float kNearOne = 0.9999f;
constexpr float kNearZero = 0.0001f;
// Slightly under one half, so that a value which rounding leaves just below 0.5 still becomes 1.
constexpr float kHardMixCut = 0.499999f;

// B(cb, cs) of one channel. Every product and sum is rounded on its own (no fused arithmetic).
template <BlendMode M>
[[gnu::always_inline]] inline float channel(float b, float s) {
  using enum BlendMode;
  if constexpr (M == Darken) {
    return min2(b, s);
  } else if constexpr (M == Multiply) {
    return b * s;
  } else if constexpr (M == ColorBurn) {
    // The backdrop is tested first, so white stays white even under black; the second test avoids
    // a division by 0. With b = 0.8 and s = 0.5 the result is 1 - 0.2 / 0.5 = 0.6.
    if (b >= kNearOne) return 1.0f;
    if (s <= 0.0f) return 0.0f;
    return 1.0f - min2((1.0f - b) / s, 1.0f);
  } else if constexpr (M == LinearBurn) {
    return max2((b + s) - 1.0f, 0.0f);
  } else if constexpr (M == Lighten) {
    return max2(b, s);
  } else if constexpr (M == Screen) {
    return (b + s) - b * s;
  } else if constexpr (M == ColorDodge) {
    // The mirror of ColorBurn: black stays black even under white, where the quotient would divide
    // by 0. b = 0.2 and s = 0.5 give 0.4.
    if (b <= kNearZero) return 0.0f;
    if (s >= 1.0f) return 1.0f;
    return min2(b / (1.0f - s), 1.0f);
  } else if constexpr (M == LinearDodge) {
    return min2(b + s, 1.0f);
  } else if constexpr (M == Overlay) {
    // HardLight with the operands swapped: here the backdrop chooses between the multiply and the
    // screen form.
    if (b <= 0.5f) return 2.0f * b * s;
    const float t = 2.0f * b - 1.0f;
    return (s + t) - s * t;
  } else if constexpr (M == SoftLight) {
    if (s <= 0.5f) return 2.0f * b * s + b * b * (1.0f - 2.0f * s);
    // Both branches give b at s = 0.5, so there is no step between them. max2 keeps a negative
    // backdrop out of the square root.
    return 2.0f * b * (1.0f - s) + std::sqrt(max2(b, 0.0f)) * (2.0f * s - 1.0f);
  } else if constexpr (M == HardLight) {
    if (s <= 0.5f) return 2.0f * b * s;
    const float t = 2.0f * s - 1.0f;
    return (b + t) - b * t;
  } else if constexpr (M == VividLight) {
    if (s <= 0.5f) {
      // The ends s = 0 and s = 1 are taken out because they would divide by 0. The backdrop is not
      // tested, so b = 1 with s = 0 gives 0.
      if (s <= 0.0f) return 0.0f;
      return 1.0f - min2((1.0f - b) / (2.0f * s), 1.0f);
    }
    if (s >= 1.0f) return 1.0f;
    return min2(b / (2.0f * (1.0f - s)), 1.0f);
  } else if constexpr (M == LinearLight) {
    const float v = (b + 2.0f * s) - 1.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  } else if constexpr (M == PinLight) {
    // s = 0.25 caps the backdrop at 0.5, and s = 0.75 lifts it to at least 0.5.
    if (s <= 0.5f) return min2(b, 2.0f * s);
    return max2(b, 2.0f * s - 1.0f);
  } else if constexpr (M == HardMix) {
    float t;
    if (s <= 0.5f) {
      // The VividLight value is worked out anew because the backdrop comes first here: b = 1 with
      // s = 0 gives 1, where VividLight gives 0.
      if (b >= kNearOne) t = 1.0f;
      else if (s <= 0.0f) t = 0.0f;
      else t = 1.0f - min2((1.0f - b) / (2.0f * s), 1.0f);
    } else {
      if (b <= kNearZero) t = 0.0f;
      else if (s >= 1.0f) t = 1.0f;
      else t = min2(b / (2.0f * (1.0f - s)), 1.0f);
    }
    return t >= kHardMixCut ? 1.0f : 0.0f;
  } else if constexpr (M == Difference) {
    return std::fabs(b - s);
  } else if constexpr (M == Exclusion) {
    return (b + s) - 2.0f * b * s;
  } else if constexpr (M == Subtract) {
    return max2(b - s, 0.0f);
  } else if constexpr (M == Divide) {
    // Division by 0 is settled by hand: a positive backdrop gives 1, and 0 over 0 gives 0.
    if (s <= 0.0f) return b > 0.0f ? 1.0f : 0.0f;
    return min2(b / s, 1.0f);
  } else {
    // PassThrough, Normal, Dissolve and the whole-colour modes.
    return s;
  }
}

// These modes need all three channels at once, so blend passes them to the colour library. Their
// channel instance still exists for the table and returns the source.
constexpr bool whole_colour(BlendMode m) { return !corvanthel_color::blend::separable(m); }

template <BlendMode M>
[[gnu::always_inline]] inline Rgb blend(const Rgb& b, const Rgb& s) {
  if constexpr (whole_colour(M)) {
    return corvanthel_color::blend::blend_rgb(M, b, s);
  } else {
    return {channel<M>(b[0], s[0]), channel<M>(b[1], s[1]), channel<M>(b[2], s[2])};
  }
}

using corvanthel_base::clamp01;

// Normal in a Lab document: the two colours are mixed in Lab.
Rgba normal_lab(const Rgba& b, const Rgba& s, float as, float e, float ar) {
  const auto lb = corvanthel_color::convert::srgb_to_lab(b[0], b[1], b[2]);
  const auto ls = corvanthel_color::convert::srgb_to_lab(s[0], s[1], s[2]);
  // The weights add up to 1, because ar is as + e. The caller makes sure that ar is above 0.
  const float wb = e / ar, ws = as / ar;
  const auto rgb = corvanthel_color::convert::lab_to_srgb_unclamped(wb * lb[0] + ws * ls[0], wb * lb[1] + ws * ls[1],
                                                                     wb * lb[2] + ws * ls[2]);
  return {rgb[0], rgb[1], rgb[2], ar};
}

template <BlendMode M>
[[gnu::always_inline]] inline Rgba composite_px(const Rgba& b, const Rgba& s, float o, bool lab) {
  // as is the source alpha after opacity, and e the part of the backdrop alpha left uncovered.
  // With both alphas 0.5 and opacity 1, as is 0.5, e is 0.25 and ar is 0.75.
  const float as = o * s[3];
  if (as <= 0.0f) return b;
  const float ab = b[3];
  const float e = ab * (1.0f - as);
  const float ar = as + e;
  if constexpr (M == BlendMode::Normal) {
    if (lab && ab > 0.0f && ar > 0.0f) return normal_lab(b, s, as, e, ar);
    if (ar > 0.0f)
      return {(e * b[0] + as * s[0]) / ar, (e * b[1] + as * s[1]) / ar, (e * b[2] + as * s[2]) / ar, ar};
    return {0.0f, 0.0f, 0.0f, 0.0f};
  } else {
    Rgb cb{b[0], b[1], b[2]}, cs{s[0], s[1], s[2]};
    // Modes other than Normal are not mixed in Lab; the flag limits their colours to 0..1 instead,
    // for the blend and for the mix after it.
    if (lab)
      for (int c = 0; c < 3; ++c) cb[c] = clamp01(cb[c]), cs[c] = clamp01(cs[c]);
    const Rgb B = blend<M>(cb, cs);
    if (ar <= 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
    // The source colour counts where the backdrop is absent, the blended colour where both are
    // present. e, ws and wB add up to ar: with both alphas 0.5 each is 0.25, a third of the
    // result.
    const float ws = (1.0f - ab) * as;
    const float wB = ab * as;
    return {(e * cb[0] + ws * cs[0] + wB * B[0]) / ar, (e * cb[1] + ws * cs[1] + wB * B[1]) / ar,
            (e * cb[2] + ws * cs[2] + wB * B[2]) / ar, ar};
  }
}

using CompositeFn = Rgba (*)(const Rgba&, const Rgba&, float, bool);
using BlendFn = Rgb (*)(const Rgb&, const Rgb&);
using ChannelFn = float (*)(float, float);
using RowFn = void (*)(Rgba*, const Rgba*, std::size_t, float, bool);

// Four floats operated on lane by lane. Every lane performs exactly the operations of the scalar
// formulas above, in the same order, so a pixel composited four channels at a time gives the
// same bits as `composite_px`.
typedef float V4 __attribute__((vector_size(16)));

inline V4 load(const Rgba& p) {
  V4 v;
  std::memcpy(&v, p.data(), sizeof v);
  return v;
}
inline Rgba store(V4 v) {
  Rgba p;
  std::memcpy(p.data(), &v, sizeof v);
  return p;
}
inline V4 splat(float x) { return V4{x, x, x, x}; }

// √max(b, 0) lane by lane (a NaN lane gives 0, as max2 does); the square root is correctly
// rounded either way, so the vector instruction gives the bits of the scalar one.
inline V4 sqrt4(V4 b) {
#if defined(__SSE2__)
  // _mm_max_ps returns its second operand when either is NaN, so the zero has to stay second.
  return _mm_sqrt_ps(_mm_max_ps(b, _mm_setzero_ps()));
#else
  V4 root;
  for (int k = 0; k < 4; ++k) root[k] = std::sqrt(max2(b[k], 0.0f));
  return root;
#endif
}

using lanes::kLaneWise;

template <BlendMode M>
[[gnu::always_inline]] inline V4 channel4(V4 b, V4 s) {
  return lanes::channel<M>(b, s, sqrt4);
}

template <BlendMode M>
[[gnu::always_inline]] inline Rgba composite4(const Rgba& bp, const Rgba& sp, float o) {
  const float as = o * sp[3];
  if (as <= 0.0f) return bp;
  const float ab = bp[3];
  const float e = ab * (1.0f - as);
  const float ar = as + e;
  const V4 cb = load(bp), cs = load(sp);
  V4 out;
  if constexpr (M == BlendMode::Normal) {
    if (!(ar > 0.0f)) return {0.0f, 0.0f, 0.0f, 0.0f};
    out = (splat(e) * cb + splat(as) * cs) / splat(ar);
  } else {
    const V4 B = channel4<M>(cb, cs);
    if (ar <= 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
    const float ws = (1.0f - ab) * as;
    const float wB = ab * as;
    out = (splat(e) * cb + splat(ws) * cs + splat(wB) * B) / splat(ar);
  }
  // The fourth lane went through the colour formula along with the others, so its value is
  // replaced by the real alpha.
  Rgba r = store(out);
  r[3] = ar;
  return r;
}

// The row loop of one mode: every source pixel with alpha above 0 composited in place.
template <BlendMode M>
void row(Rgba* d, const Rgba* s, std::size_t n, float o, bool lab) {
  // The lane kernels have no Lab mixing. Rows with lab set, and modes that are not lane-wise, fall
  // through to the composite_px loop at the end.
  if constexpr (kLaneWise<M>) {
    if (!lab) {
      std::size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
      // The count returned by row_avx2 is where the four-lane loop carries on, so leftover pixels
      // are composited there.
      if (detail::row_levels().current() == corvanthel_base::simd::Level::Avx2) i = detail::row_avx2<M>(d, s, n, o);
#endif
      for (; i < n; ++i)
        if (s[i][3] > 0.0f) d[i] = composite4<M>(d[i], s[i], o);
      return;
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (s[i][3] > 0.0f) d[i] = composite_px<M>(d[i], s[i], o, lab);
}

// Entry i is the instance for mode number i, so a lookup relies on the mode numbers matching 0 to
// kBlendModeCount - 1.
template <std::size_t... I>
constexpr auto tables(std::index_sequence<I...>) {
  struct Tables {
    std::array<CompositeFn, sizeof...(I)> composite;
    std::array<BlendFn, sizeof...(I)> blend;
    std::array<ChannelFn, sizeof...(I)> channel;
    std::array<RowFn, sizeof...(I)> row;
  };
  return Tables{{&composite_px<static_cast<BlendMode>(I)>...},
                {&blend<static_cast<BlendMode>(I)>...},
                {&channel<static_cast<BlendMode>(I)>...},
                {&row<static_cast<BlendMode>(I)>...}};
}

constexpr auto kTables = tables(std::make_index_sequence<corvanthel_color::blend::kBlendModeCount>());

std::size_t index_of(BlendMode mode) {
  const auto i = static_cast<std::size_t>(mode);
  // The tables are indexed without a bounds check, so a bad number has to stop here. A negative
  // one turns into a huge size_t and is caught too.
  if (i >= corvanthel_color::blend::kBlendModeCount) corvanthel_base::panic("blend mode number out of range");
  return i;
}

// sRGB decoding of a non-negative value.
inline float srgb_to_linear(float v) {
  if (v <= 0.04045f) return v / 12.92f;
  return std::pow((v + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

Rgba composite(BlendMode mode, const Rgba& backdrop, const Rgba& source, float opacity) {
  return kTables.composite[index_of(mode)](backdrop, source, opacity, t_lab_mix);
}

// Builds a mixer for one pixel, so its channel caches start afresh on each call, while the pair
// memo of the thread carries over. For many pixels, one GammaComposite kept across them reuses
// both.
Rgba composite_gamma(BlendMode mode, const Rgba& b, const Rgba& s, float opacity, float gamma) {
  return GammaComposite(mode, opacity, gamma)(b, s);
}

GammaComposite::GammaComposite(BlendMode mode, float opacity, float gamma)
    : mode_(mode), opacity_(opacity), gamma_(gamma), inv_gamma_(1.0f / gamma) {}

// A channel value into the mixing space: sRGB-linear raised to 1 / gamma.
float GammaComposite::to_mix(Kept& kept, float v) const {
  // Runs of equal values skip the powers. A NaN never equals kept.in, so it is worked out each
  // time and counts as 0, as negative values do.
  if (v == kept.in) return kept.out;
  kept.in = v;
  kept.out = std::pow(srgb_to_linear(v > 0.0f ? v : 0.0f), inv_gamma_);
  return kept.out;
}

// A mixed value back: raised to gamma, then sRGB-encoded.
float GammaComposite::from_mix(Kept& kept, float m) const {
  if (m == kept.in) return kept.out;
  kept.in = m;
  // A negative base with a fractional exponent would give NaN, so the base is held at 0.
  const float y = std::pow(m > 0.0f ? m : 0.0f, gamma_);
  kept.out = y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 0.41666666f) - 0.055f;
  return kept.out;
}

namespace {

// The last results of this thread's mixers by the bits of both pixels, with the mode, opacity
// and gamma they were worked out for: the edges of glyphs repeat a few coverage levels over the
// same backdrop from pixel to pixel, unit to unit and frame to frame, and a result is a function
// of its two pixels alone. Another mixer's parameters empty the slots.
struct PairMemo {
  static constexpr std::size_t kSlots = 1024;
  struct Slot {
    std::array<std::uint32_t, 8> key;
    Rgba out;
    bool used = false;
  };
  BlendMode mode{};
  std::uint32_t opacity = 0, gamma = 0;
  std::array<Slot, kSlots> slots{};

  Slot& slot(BlendMode m, float o, float g, const std::array<std::uint32_t, 8>& key) {
    const std::uint32_t ob = std::bit_cast<std::uint32_t>(o), gb = std::bit_cast<std::uint32_t>(g);
    // Parameters are compared by their bits, so even a NaN would match itself. Two mixers with
    // different parameters used in turn on one thread empty the table at each switch.
    if (m != mode || ob != opacity || gb != gamma) {
      for (Slot& s : slots) s.used = false;
      mode = m, opacity = ob, gamma = gb;
    }
    const auto fold = [&](std::size_t at) {
      return std::uint64_t{key[at]} ^ std::uint64_t{std::rotl(key[at + 1], 11)} << 21 ^
             std::uint64_t{std::rotl(key[at + 2], 22)} << 11 ^ std::uint64_t{key[at + 3]} << 32;
    };
    const std::uint64_t h = fold(0) * 0x9E3779B97F4A7C15ull + fold(4);
    // The shift leaves the top 64 - 54 = 10 bits, an index from 0 to 1023. Different pairs can
    // share a slot, so the caller has to compare used and key before it takes out.
    return slots[(h * 0xBF58476D1CE4E5B9ull) >> 54];
  }
};
static_assert(PairMemo::kSlots == std::size_t{1} << 10);

PairMemo& pair_memo() {
  thread_local PairMemo memo;
  return memo;
}

}  // namespace

Rgba GammaComposite::operator()(const Rgba& b, const Rgba& s) {
  // Gamma 1 goes through composite, which follows the Lab flag. Such results never enter the memo,
  // so the flag needs no place in the key.
  if (gamma_ == 1.0f) return composite(mode_, b, s, opacity_);
  const float as = opacity_ * s[3];
  if (as <= 0.0f) return b;
  // With bits as the key, 0 and -0 get separate entries and a NaN can match itself, which a
  // comparison of floats would not allow.
  const std::array<std::uint32_t, 8> key = {
      std::bit_cast<std::uint32_t>(b[0]), std::bit_cast<std::uint32_t>(b[1]),
      std::bit_cast<std::uint32_t>(b[2]), std::bit_cast<std::uint32_t>(b[3]),
      std::bit_cast<std::uint32_t>(s[0]), std::bit_cast<std::uint32_t>(s[1]),
      std::bit_cast<std::uint32_t>(s[2]), std::bit_cast<std::uint32_t>(s[3])};
  auto& slot = pair_memo().slot(mode_, opacity_, gamma_, key);
  if (slot.used && slot.key == key) return slot.out;
  slot.key = key;
  slot.out = mix(b, s, as);
  slot.used = true;
  return slot.out;
}

Rgba GammaComposite::mix(const Rgba& b, const Rgba& s, float as) {
  const float ab = b[3];
  const float e = ab * (1.0f - as);
  const float ar = as + e;
  if (ar <= 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
  // The blend formula runs on the sRGB values as they are; the gamma space serves just the
  // weighted mix of backdrop, source and blended colour. The three weights add up to 1.
  const Rgb B = psblend::blend_rgb(mode_, Rgb{b[0], b[1], b[2]}, Rgb{s[0], s[1], s[2]});
  const float wb = e / ar;
  const float ws = ((1.0f - ab) * as) / ar;
  const float wB = (ab * as) / ar;
  Rgba out{0.0f, 0.0f, 0.0f, ar};
  for (std::size_t c = 0; c < 3; ++c) {
    // Each of the three colours has its own cache per channel, so they do not push each other out
    // within a pixel.
    const float m = wb * to_mix(backdrop_[c], b[c]) + ws * to_mix(source_[c], s[c]) +
                    wB * to_mix(blended_[c], B[c]);
    // The slot of m's bits; equal values in other slots (0 and −0) give equal results.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(m);
    // The top 8 bits of the product choose a slot from 0 to 255. from_mix compares the value
    // itself, so two values in one slot cost a new computation, not a wrong result.
    out[c] = from_mix(mixed_[c][(bits * 0x9E3779B1u) >> 24], m);
  }
  return out;
}

Rgb blend_rgb(BlendMode mode, const Rgb& backdrop, const Rgb& source) {
  return kTables.blend[index_of(mode)](backdrop, source);
}

float blend_channel(BlendMode mode, float backdrop, float source) {
  return kTables.channel[index_of(mode)](backdrop, source);
}

corvanthel_base::simd::LevelSwitch& detail::row_levels() {
  // Created on the first call, which C++ does once even when several threads arrive together.
  // Later calls share this one switch.
  static corvanthel_base::simd::LevelSwitch levels(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2));
  return levels;
}

bool lab_mix() { return t_lab_mix; }
void set_lab_mix(bool on) { t_lab_mix = on; }

float text_gamma_setting() { return g_text_gamma.load(std::memory_order_relaxed); }

void set_text_gamma_setting(float gamma) {
  float g = gamma;
  // The finite test comes before the cap, so infinity becomes 1.45 rather than 2.2, while 3.0
  // becomes 2.2.
  if (!std::isfinite(g)) g = 1.45f;
  if (g > 2.2f) g = 2.2f;
  g_text_gamma.store(g, std::memory_order_relaxed);
}

}  // namespace corvanthel_compose::psblend

namespace corvanthel_compose {

namespace {

// The Dissolve threshold of document pixel (x, y): a fixed hash, 16 bits of it as 0..1.
inline float dissolve_u(std::int32_t x, std::int32_t y) {
  // The casts make negative coordinates wrap in a defined way. The hash depends on the position
  // alone, so the dots stay in place however the picture is cut into buffers.
  std::uint32_t h = (static_cast<std::uint32_t>(x) * 0x8DA6B343u) ^ (static_cast<std::uint32_t>(y) * 0xD8163841u) ^
                    0x9E3779B9u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  // The result is at most 65535 / 65536, so an alpha of 1 after opacity passes at each pixel.
  return static_cast<float>(h & 0xFFFFu) / 65536.0f;
}

}  // namespace

void blend_into_g(Buffer& destination, std::span<const Rgba> source, psblend::BlendMode mode, float opacity,
                  float gamma) {
  using psblend::BlendMode;
  const std::size_t n = destination.pixels.size();
  // The loops below run over the destination, so a short source would be read past its end. Extra
  // pixels in a longer one are ignored.
  if (source.size() < n) corvanthel_base::panic("blend source shorter than its destination");
  Rgba* d = destination.pixels.data();
  const Rgba* s = source.data();
  if (mode == BlendMode::Dissolve) {
    const std::size_t width = destination.width();
    for (std::size_t i = 0; i < n; ++i) {
      if (!(s[i][3] > 0.0f)) continue;
      const auto x = static_cast<std::int32_t>(destination.rect.x0 + static_cast<std::int64_t>(i % width));
      const auto y = static_cast<std::int32_t>(destination.rect.y0 + static_cast<std::int64_t>(i / width));
      Rgba p = s[i];
      // The pixel turns fully opaque or drops out. Opacity 0.5 and alpha 0.5 keep it where the
      // threshold is under 0.25, roughly one pixel in four. Opacity is used up here, so the
      // composite below gets 1.
      p[3] = dissolve_u(x, y) < opacity * s[i][3] ? 1.0f : 0.0f;
      d[i] = psblend::composite(BlendMode::Normal, d[i], p, 1.0f);
    }
    return;
  }
  if (gamma == 1.0f) {
    // The mode is looked up and the Lab flag read once for the whole buffer, on the calling
    // thread.
    psblend::kTables.row[psblend::index_of(mode)](d, s, n, opacity, psblend::lab_mix());
    return;
  }
  // One mixer serves the whole buffer, so its channel caches carry over from pixel to pixel.
  psblend::GammaComposite mix(mode, opacity, gamma);
  for (std::size_t i = 0; i < n; ++i)
    if (s[i][3] > 0.0f) d[i] = mix(d[i], s[i]);
}

}  // namespace corvanthel_compose
