#include "corvanthel_algo/blur.hpp"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "filters/blur_rows.hpp"
#include "filters/blur_taps.hpp"
#include "filters/blur_taps_kernel.hpp"
#include "filters/box_codes.hpp"
#include "kit/gauss_taps.hpp"

namespace corvanthel_algo::blur {

using corvanthel_base::saturating_add;
using corvanthel_geom::Rect;

namespace {

// Rounded to the nearest integer, halves away from zero; negative and not-a-number values give 0,
// large ones the box cap.
std::uint32_t box_radius_of(float value) {
  if (!(value > 0.0f)) return 0;
  return std::uint32_t(std::min(std::round(value), float(kMaxBoxRadius)));
}

// Whether a value is not a number or infinite: its difference with itself is then not 0.
inline bool not_finite(float v) { return !(v - v == 0.0f); }

// Whether some value is not a number or infinite.
bool holds_non_finite(std::span<const float> values) {
  bool odd = false;
  for (const float v : values) odd |= not_finite(v);
  return odd;
}

// Where the values that are not finite lie among the elements a running sum has taken in, lane
// by lane: the last element that held a NaN, an infinity and a negative infinity. A sum that such
// a value leaves is summed again only once its window holds none, which happens at most once in
// a window's length (the next such leave lies past the window summed); while the window holds
// one, the sum is what summing the window gives: NaN beside a NaN or beside both infinities,
// else the infinity it holds. Summing again at every such leave cost the whole window at every
// step of a run of them (a pixel that is not finite, repeated out to a box of thousands).
class NonFiniteLanes {
 public:
  void reset(std::size_t lanes) { last_.assign(3 * lanes, kNone); }
  [[nodiscard]] bool ready() const { return !last_.empty(); }
  // Element `e` entered the sums with the values `v` of lanes `first` .. `first + n`.
  void enter(std::size_t e, const float* v, std::size_t first, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k)
      if (not_finite(v[k])) last_[3 * (first + k) + (v[k] != v[k] ? 0 : v[k] > 0.0f ? 1 : 2)] = e;
  }
  // The sum of lane `k` over the window from element `from` to the last that entered, when the
  // window holds a value that is not finite; none when it holds none.
  [[nodiscard]] std::optional<float> held(std::size_t k, std::size_t from) const {
    const auto holds = [&](std::size_t kind) {
      const std::size_t e = last_[3 * k + kind];
      return e != kNone && e >= from;
    };
    if (holds(0) || (holds(1) && holds(2))) return std::numeric_limits<float>::quiet_NaN();
    if (holds(1)) return std::numeric_limits<float>::infinity();
    if (holds(2)) return -std::numeric_limits<float>::infinity();
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> last_;
};

// Pixels of three colours and alpha as one vector each.
using Pixel4 = float __attribute__((vector_size(16)));

// Whether the four pixels of four samples at `p` all have alpha 1, tested together.
inline bool opaque4(const float* p) {
  using Mask4 = std::int32_t __attribute__((vector_size(16)));
  Pixel4 a, b, c, d;
  std::memcpy(&a, p, sizeof a);
  std::memcpy(&b, p + 4, sizeof b);
  std::memcpy(&c, p + 8, sizeof c);
  std::memcpy(&d, p + 12, sizeof d);
  const Mask4 all = (a == 1.0f) & (b == 1.0f) & (c == 1.0f) & (d == 1.0f);
  return all[3] != 0;
}

// Pixels of four samples that divide by alpha, two pixels a vector: colours divided by their
// pixel's alpha where it is above 1e-7, else 0; alpha, and every sample of a pixel whose alpha is
// exactly 1, kept as they are. The divisions are those of one pixel at a time.
[[gnu::always_inline]] inline void unpremultiply4_body(float* p, std::size_t n) {
  using V = float __attribute__((vector_size(32)));
  using M = std::int32_t __attribute__((vector_size(32)));
  const M alpha_lane{0, 0, 0, -1, 0, 0, 0, -1};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    V v;
    std::memcpy(&v, p + i, sizeof v);
    const V a = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
    const M keep = alpha_lane | M(a == 1.0f);
    if ((keep[0] & keep[4]) != 0) continue;  // both opaque
    const V q = a > 1e-7f ? v / a : V{};
    const V r = keep ? v : q;
    std::memcpy(p + i, &r, sizeof r);
  }
  for (; i + 4 <= n; i += 4) {
    const float a = p[i + 3];
    if (a == 1.0f) continue;
    Pixel4 v;
    std::memcpy(&v, p + i, sizeof v);
    Pixel4 q = a > 1e-7f ? v / a : Pixel4{};
    q[3] = a;
    std::memcpy(p + i, &q, sizeof q);
  }
}

void unpremultiply4(float* p, std::size_t n) {
  return corvanthel_base::simd::run_at_level<unpremultiply4_body>(p, n);
}

// Whether the processor has AVX-512, for the taps, the alpha steps and the column sums.
bool wide_lanes() { return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx512; }

}  // namespace

bool detail::code_lanes() {
  using corvanthel_base::simd::Feature;
  return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx512 &&
         corvanthel_base::simd::has(Feature::Avx512bw) &&
         corvanthel_base::simd::has(Feature::Avx512vl) &&
         corvanthel_base::simd::has(Feature::Avx512vbmi);
}

bool detail::colour_lanes_avx2() {
  return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2 &&
         corvanthel_base::simd::has(corvanthel_base::simd::Feature::Fma);
}

namespace {

// Colours divided by alpha where it is above 1e-7, else 0. Opaque pixels, which division by one
// leaves as they are, are passed over (sixteen at a time where the processor has AVX-512).
void unpremultiply(std::span<float> samples, std::size_t c) {
  if (c == 4) {
    if (wide_lanes())
      detail::unpremultiply4_avx512(samples.data(), samples.size() / 4 * 4);
    else
      unpremultiply4(samples.data(), samples.size() / 4 * 4);
    return;
  }
  for (std::size_t p = 0; p + c <= samples.size(); p += c) {
    const float a = samples[p + c - 1];
    for (std::size_t k = 0; k + 1 < c; ++k) samples[p + k] = a > 1e-7f ? samples[p + k] / a : 0.0f;
  }
}

// `unpremultiply` of a row whose results are stored as 8-bit codes at `out`, each encoded as a
// surface stores it: in one step with AVX-512 for pixels of four samples, which leaves the row as
// it was; else divided in place, then encoded.
void unpremultiply_codes(std::span<float> row, std::size_t c, std::uint8_t* out) {
  if (c == 4 && wide_lanes()) {
    detail::unpremultiply_codes4_avx512(row.data(), row.size() / 4 * 4, out);
    return;
  }
  unpremultiply(row, c);
  corvanthel_raster::detail::encode_samples(corvanthel_color::SampleType::U8, row.data(),
                                            row.size(), out);
}

// The samples of `row` stored as 8-bit codes at `out`, each encoded as a surface stores it,
// sixteen at a time where the processor has AVX-512.
void encode_codes(std::span<const float> row, std::uint8_t* out) {
  if (wide_lanes())
    detail::encode_codes_avx512(row.data(), row.size(), out);
  else
    corvanthel_raster::detail::encode_samples(corvanthel_color::SampleType::U8, row.data(),
                                              row.size(), out);
}

// The `n` 8-bit codes at `p` decoded to `out` as a surface decodes them: the correctly rounded
// quotient by 255, sixteen at a time where the processor has the AVX-512 byte lanes.
void decode_codes(const std::uint8_t* p, std::size_t n, float* out) {
  if (detail::code_lanes())
    detail::decode_codes_avx512(p, n, out);
  else
    corvanthel_raster::detail::decode_samples(corvanthel_color::SampleType::U8, p, n, out);
}

// `n` pixels whose three colours are at `rgb` and whose alphas are at `alpha`, divided and
// stored as codes of four samples a pixel at `out`, as `unpremultiply_codes` stores the pixels
// interleaved (`pixels` is scratch).
void colour_codes_by_alphas(const float* rgb, const float* alpha, std::size_t n, std::uint8_t* out,
                            std::vector<float>& pixels) {
  if (detail::code_lanes()) {
    detail::unpremultiply_codes3a_avx512(rgb, alpha, n, out);
    return;
  }
  pixels.resize(4 * n);
  for (std::size_t p = 0; p < n; ++p) {
    std::memcpy(pixels.data() + 4 * p, rgb + 3 * p, 3 * sizeof(float));
    pixels[4 * p + 3] = alpha[p];
  }
  unpremultiply_codes(pixels, 4, out);
}

// `colour_codes_by_alphas` of pixels whose alphas are all `alpha`, above 1e-7 and at most 2.
void colour_codes_by_alpha(const float* rgb, std::size_t n, float alpha, std::uint8_t* out) {
  if (detail::code_lanes())
    detail::colour_codes_by_alpha_avx512(rgb, n, alpha, out);
  else
    detail::colour_codes_by_alpha_avx2(rgb, n, alpha, out);
}

// The road of three colours, which blurs the colours of opaque pixels of four samples apart from
// their alphas: where the processor has the AVX-512 byte lanes or AVX2 with fused multiply-add.
// Its steps below take the widest version the processor has; every version gives the same bits.
bool colour_road() { return detail::code_lanes() || detail::colour_lanes_avx2(); }

// The three colours of `n` pixels of four 8-bit samples at `p` decoded to `out`, three floats a
// pixel, as a surface decodes them.
void decode_colours4(const std::uint8_t* p, std::size_t n, float* out) {
  if (detail::code_lanes())
    detail::decode_colours4_avx512(p, n, out);
  else
    detail::decode_colours4_avx2(p, n, out);
}

// Whether each of `n` pixels of four 8-bit samples at `p` has the alpha code 255.
bool opaque_codes4(const std::uint8_t* p, std::size_t n) {
  return detail::code_lanes() ? detail::opaque_codes4_avx512(p, n)
                              : detail::opaque_codes4_avx2(p, n);
}

// The three colours of `n` pixels of four samples at `p`, three floats a pixel at `out`.
void colours_of4(const float* p, std::size_t n, float* out) {
  if (detail::code_lanes()) {
    detail::colours_of4_avx512(p, n, out);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) std::memcpy(out + 3 * i, p + 4 * i, 3 * sizeof(float));
}

// Whether each of `n` pixels of four samples at `row` has alpha 1, two pixels a vector; the first
// block of 16 pixels with another alpha ends the search.
[[gnu::always_inline]] inline bool opaque_row4_lanes_body(const float* row, std::size_t n) {
  using V = float __attribute__((vector_size(32)));
  using M = std::int32_t __attribute__((vector_size(32)));
  const M alpha_lane{0, 0, 0, -1, 0, 0, 0, -1};
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    M other{};
    for (std::size_t j = 0; j < 16; j += 2) {
      V v;
      std::memcpy(&v, row + (i + j) * 4, sizeof v);
      other |= M(v != 1.0f);
    }
    other &= alpha_lane;
    if ((other[3] | other[7]) != 0) return false;
  }
  bool opaque = true;
  for (; i < n; ++i) opaque &= row[i * 4 + 3] == 1.0f;
  return opaque;
}

bool opaque_row4_lanes(const float* row, std::size_t n) {
  return corvanthel_base::simd::run_at_level<opaque_row4_lanes_body>(row, n);
}

// `opaque_row4_lanes`, sixteen pixels in four vectors where the processor has AVX-512.
bool opaque_row4(const float* row, std::size_t n) {
  return wide_lanes() ? detail::opaque_row4_avx512(row, n) : opaque_row4_lanes(row, n);
}

// Colours times alpha; opaque pixels, which the product leaves as they are, are passed over (a
// run of opaque pixels four at a time, and an opaque row in one vector scan first). True where
// the samples are pixels of four whose alphas are all exactly 1 (the scan found so).
bool premultiply(std::span<float> samples, std::size_t c) {
  if (c == 4) {
    if (opaque_row4(samples.data(), samples.size() / 4)) return true;
    for (std::size_t p = 0; p + 4 <= samples.size(); p += 4) {
      if (p % 16 == 0 && p + 16 <= samples.size() && opaque4(samples.data() + p)) {
        p += 12;
        continue;
      }
      const float a = samples[p + 3];
      if (a == 1.0f) continue;
      Pixel4 v;
      std::memcpy(&v, samples.data() + p, sizeof v);
      Pixel4 q = v * a;
      q[3] = a;
      std::memcpy(samples.data() + p, &q, sizeof q);
    }
    return false;
  }
  for (std::size_t p = 0; p + c <= samples.size(); p += c)
    for (std::size_t k = 0; k + 1 < c; ++k) samples[p + k] *= samples[p + c - 1];
  return false;
}

}  // namespace

bool detail::opaque_row(const float* row, std::size_t n, std::size_t c) {
  if (c == 4) return opaque_row4(row, n);
  bool opaque = true;
  for (std::size_t i = 0; i < n; ++i) opaque &= row[i * c + c - 1] == 1.0f;
  return opaque;
}

std::optional<std::vector<std::uint32_t>> box_widths(std::size_t variant, float value) {
  if (variant == 0) {
    if (!(value > 4.0f)) return std::nullopt;
    const float v = 12.0f * value * value;
    const float ideal = std::sqrt(v / 3.0f + 1.0f);
    auto wl = std::int64_t(std::min(std::floor(ideal), float(2 * kMaxBoxRadius - 1)));
    if (wl % 2 == 0) --wl;
    wl = std::max<std::int64_t>(wl, 1);
    const std::int64_t wu = wl + 2;
    const float l = float(wl);
    const float mf = std::round((v - 3.0f * l * l - 12.0f * l - 9.0f) / (-4.0f * l - 4.0f));
    const auto m = std::int64_t(std::isnan(mf) ? 0.0f : std::clamp(mf, 0.0f, 3.0f));
    std::vector<std::uint32_t> out;
    for (std::int64_t i = 0; i < 3; ++i) out.push_back(std::uint32_t(i < m ? wl : wu));
    return out;
  }
  if (variant == 1) {
    const std::uint32_t r = box_radius_of(value);
    if (r <= 4) return std::nullopt;
    return std::vector<std::uint32_t>{2 * r + 1};
  }
  return std::nullopt;
}

std::vector<float> gaussian_kernel(float sigma) {
  if (!(sigma >= 0.05f)) return {1.0f};
  const float reach = std::min(std::ceil(3.0f * sigma), float(kMaxKernelReach));
  const auto h = std::int64_t(reach);
  std::vector<float> w;
  w.reserve(std::size_t(2 * h + 1));
  float sum = 0.0f;
  for (std::int64_t i = -h; i <= h; ++i) {
    const float fi = float(i);
    w.push_back(std::exp(-(fi * fi) / (2.0f * sigma * sigma)));
    sum += w.back();
  }
  for (float& v : w) v /= sum;
  return w;
}

namespace {

// The target columns of one strip of `conv_sep_rows`: its buffer holds their grown rows.
constexpr std::int64_t kRowStrip = 256;

using TapVector = float __attribute__((vector_size(32)));
using TapHalf = float __attribute__((vector_size(16)));

// `detail::taps_body` eight lanes at a time where the processor has AVX2.
[[gnu::always_inline]] inline void taps_into_lanes_body(float* out, std::size_t n, const float* src,
                                                        std::size_t step, const float* w,
                                                        std::size_t taps, bool from_zero) {
  detail::taps_body<TapVector, TapHalf>(out, n, src, step, w, taps, from_zero);
}

void taps_into_lanes(float* out, std::size_t n, const float* src, std::size_t step, const float* w,
                     std::size_t taps, bool from_zero) {
  return corvanthel_base::simd::run_at_level<taps_into_lanes_body>(out, n, src, step, w, taps,
                                                                   from_zero);
}

// out[i] += w[k] × src[k × step + i] for every tap k in order, i below n; with `from_zero`,
// out[i] starts from 0 without being read: sixteen lanes at a time where the processor has
// AVX-512, else eight where it has AVX2 (the same bits either way).
void taps_into(float* out, std::size_t n, const float* src, std::size_t step, const float* w,
               std::size_t taps, bool from_zero = false) {
  static const detail::TapsInto chosen = wide_lanes() ? detail::taps_into_avx512 : taps_into_lanes;
  chosen(out, n, src, step, w, taps, from_zero);
}

// One row of the horizontal pass: the outputs of columns sx0..sx1 into `out`, from `row` holding
// columns cx0..cx1 of the image. Each output sums its taps inside the image in tap order,
// starting from 0, so every way of cutting the columns into runs gives the same bits.
void horizontal_row(const float* row, std::int64_t cx0, std::int64_t cx1, std::int64_t sx0,
                    std::int64_t sx1, std::span<const float> kx, std::size_t c, float* out) {
  const std::int64_t hx = std::int64_t(kx.size() / 2);
  if (cx1 <= cx0) {
    std::fill_n(out, std::size_t(sx1 - sx0) * c, 0.0f);
    return;
  }
  // Columns whose taps all lie inside the image sum tap by tap over the whole run at once
  // (the same order of additions as one column at a time); the others tap by tap alone.
  const std::int64_t ia = std::clamp<std::int64_t>(cx0 + hx, sx0, sx1);
  const std::int64_t ib = std::clamp<std::int64_t>(cx1 - hx, ia, sx1);
  auto edge_column = [&](std::int64_t x) {
    float* o = out + std::size_t(x - sx0) * c;
    const std::int64_t k0 = std::max<std::int64_t>(0, cx0 - x + hx);
    const std::int64_t k1 = std::min<std::int64_t>(2 * hx, cx1 - 1 - x + hx);
    for (std::size_t ch = 0; ch < c; ++ch) {
      float s = 0.0f;
      for (std::int64_t k = k0; k <= k1; ++k)
        s += kx[std::size_t(k)] * row[std::size_t(x - hx + k - cx0) * c + ch];
      o[ch] = s;
    }
  };
  for (std::int64_t x = sx0; x < ia; ++x) edge_column(x);
  if (ib > ia) {
    float* o = out + std::size_t(ia - sx0) * c;
    const std::size_t n = std::size_t(ib - ia) * c;
    taps_into(o, n, row + std::size_t(ia - hx - cx0) * c, c, kx.data(), kx.size(), true);
  }
  for (std::int64_t x = ib; x < sx1; ++x) edge_column(x);
}

// The vertical pass of one output row y: `mid` holds rows ry0..ry1 of `seg` values each; the row
// is added into `out` (zero), taps inside those rows in tap order. With `from_zero` the row is
// written without being read (the same bits as added into zeros).
void vertical_row(const float* mid, std::int64_t ry0, std::int64_t ry1, std::size_t seg,
                  std::int64_t y, std::span<const float> ky, float* out, bool from_zero = false) {
  const std::int64_t hy = std::int64_t(ky.size() / 2);
  const std::int64_t k0 = std::max<std::int64_t>(0, ry0 - y + hy);
  const std::int64_t k1 = std::min<std::int64_t>(2 * hy, ry1 - 1 - y + hy);
  if (k1 < k0) {
    if (from_zero) std::fill_n(out, seg, 0.0f);
    return;
  }
  taps_into(out, seg, mid + std::size_t(y - hy + k0 - ry0) * seg, seg, ky.data() + k0,
            std::size_t(k1 - k0 + 1), from_zero);
}

// The columns of one strip of `conv_sep`: its horizontal pass's buffer holds their grown rows.
constexpr std::int64_t kStrip = 64;
// The columns of one strip of `conv_sep_codes`, whose rows go out as codes: a tile's width, so
// that a tile's rows are decoded once, but for the columns its reach takes from its neighbours.
constexpr std::int64_t kCodeStrip = 256;
// How many rows ahead of the one it decodes a strip read from codes asks for their memory.
constexpr std::int64_t kAhead = 16;

// The rows [y0, y1) and columns [x0, x1) of an image over `ir` that a blur of `target` with
// reaches `hx` and `hy` reads: those of the grown target that the image covers (outside it the
// image is zero and adds nothing). Either range may be empty.
struct Reach {
  std::int64_t y0, y1, x0, x1;
};
Reach reach_of(const Rect& ir, const Rect& target, std::int64_t hx, std::int64_t hy) {
  return {std::max<std::int64_t>(std::int64_t(target.y0) - hy, ir.y0),
          std::min<std::int64_t>(std::int64_t(target.y1) + hy, ir.y1),
          std::max<std::int64_t>(ir.x0, std::int64_t(target.x0) - hx),
          std::min<std::int64_t>(ir.x1, std::int64_t(target.x1) + hx)};
}

// The buffers of one call of `conv_sep_strips`: its ring of row-pass rows, a premultiplied row,
// the opaque rows and the rows a vertical step reads; or those of one of its callers: the output
// rows of a vertical step.
struct StripBuffers {
  std::vector<float> mid, src_row;
  std::vector<char> opaque;
  std::vector<const float*> at;
  std::vector<float> block;
};

// Output rows of one vertical step of `conv_sep_strips` at most: the rows of the widest
// version of the down kernel.
constexpr std::size_t kBlockRows = matting::detail::kDownRowsAvx512;
static_assert(matting::detail::kDownRowsAvx2 <= kBlockRows &&
              matting::detail::kDownRowsBase <= kBlockRows);
// The largest ring of `conv_sep_strips` read an output row at a time: well within a first-level
// cache of 32 KiB.
constexpr std::size_t kNearRingBytes = std::size_t(24) << 10;

// Strip buffers lent by the calling thread for one call and kept for its next one, so that the
// tiles a thread works one after the other reuse the same pages. A call that starts while
// another is open on the same thread (a caller's sink that waits on the pool may be handed
// another tile) takes buffers of its own; buffers past 16 MiB go back to the system.
class StripLease {
 public:
  StripLease() {
    std::vector<StripBuffers>& kept = free_buffers();
    if (!kept.empty()) {
      buffers_ = std::move(kept.back());
      kept.pop_back();
    }
  }
  ~StripLease() {
    if (buffers_.mid.capacity() > (std::size_t(1) << 22)) return;
    free_buffers().push_back(std::move(buffers_));
  }
  StripLease(const StripLease&) = delete;
  StripLease& operator=(const StripLease&) = delete;

  StripBuffers& operator*() { return buffers_; }

 private:
  static std::vector<StripBuffers>& free_buffers() {
    thread_local std::vector<StripBuffers> kept;
    return kept;
  }
  StripBuffers buffers_;
};

// `conv_sep` strip by strip of `strip` columns: the output rows of a strip are worked a few at a
// time, the first written where `place(y, x0)` says and the next ones `pitch` values apart (any
// content, with room for `kBlockRows` rows, none of it read), each divided by alpha there (unless
// not `divide`: then it is left premultiplied) and handed to `done(y, x0, samples)` in order
// while it is still in the cache.
//
// The row pass of a strip goes into a ring of as many rows as one vertical step reads, made as
// the output rows move down, so that its rows are read from the cache; the output rows whose
// taps all lie inside the image go through the down kernel several rows at a time, each row-pass
// row loaded once for all of them. Every output sums its taps in order from +0 either way.
//
// The source is `image`, or where it is null the 8-bit codes `read` holds of an image over `ir`
// of `c` samples a pixel, each strip decoding only the columns its taps reach, as the surface
// decodes them (`decode_codes`): a row decoded so is premultiplied whole, which gives each pixel
// the bits of passing over the opaque ones (a colour times an alpha of 1 is the colour, for the
// finite samples that decoded codes are). The image's pixels or the codes hold `stored` samples
// a pixel: `c`, or four of which the first three are read (the colours of opaque pixels, with
// `code_lanes`).
template <typename Place, typename Done>
void conv_sep_strips(const Image* image, const CodeSource* read, const Rect& ir, std::size_t c,
                     std::size_t stored, const Rect& target, std::span<const float> kx,
                     std::span<const float> ky, bool alpha, bool divide, std::int64_t strip,
                     std::size_t pitch, Place place, Done done,
                     const TileStop& stop = TileStop::never()) {
  const std::int64_t hx = std::int64_t(kx.size() / 2);
  const std::int64_t hy = std::int64_t(ky.size() / 2);
  const bool premul = alpha && c >= 2;
  // Rows and columns outside the image are zero and add nothing: only the rows of the grown
  // target that the image covers are read, and each output sums only taps inside the image.
  const Reach reach = reach_of(ir, target, hx, hy);
  const std::int64_t ry0 = reach.y0, ry1 = reach.y1;
  const std::int64_t rows = std::max<std::int64_t>(ry1 - ry0, 0);
  const matting::detail::SumRows sum_rows = matting::detail::sum_rows();
  const matting::detail::DownKernel down = matting::detail::sum_rows_down();
  StripLease lease;
  std::vector<float>& mid = (*lease).mid;
  std::vector<float>& src_row = (*lease).src_row;
  std::vector<char>& opaque = (*lease).opaque;
  std::vector<const float*>& at = (*lease).at;
  // Premultiplying leaves an opaque row as it is: the rows opaque over every column any strip
  // reads are read in place (another row is premultiplied, opaque parts and all).
  if (premul && image) {
    const std::int64_t ox0 = reach.x0, ox1 = reach.x1;
    opaque.assign(std::size_t(rows), 0);
    for (std::int64_t r = 0; ox1 > ox0 && r < rows; ++r)
      opaque[std::size_t(r)] = detail::opaque_row(
          image->samples.data() + image->index(ox0, ry0 + r), std::size_t(ox1 - ox0), c);
  }
  // The ring holds every row one vertical step reads: the taps' rows and one more for each
  // further output row of the step.
  const std::int64_t ring = std::min<std::int64_t>(rows, std::int64_t(ky.size() + down.rows) - 1);
  at.resize(ky.size() + down.rows - 1);
  for (std::int64_t sx0 = target.x0; sx0 < target.x1; sx0 += strip) {
    const std::int64_t sx1 = std::min<std::int64_t>(sx0 + strip, target.x1);
    const std::int64_t sw = sx1 - sx0;
    const auto seg = std::size_t(sw) * c;
    // The ring's rows start on cache lines, so that the vertical taps' vectors of whole rows of
    // the strip do not straddle two lines, one line more apart than they take: rows a power of
    // two apart would all fall in the same few sets of the cache.
    const std::size_t ring_pitch = (seg + 15) / 16 * 16 + 16;
    mid.resize(std::size_t(ring) * ring_pitch + 15);
    float* const pass =
        mid.data() + (16 - (reinterpret_cast<std::uintptr_t>(mid.data()) / 4) % 16) % 16;
    const auto ring_row = [&](std::int64_t r) { return pass + std::size_t(r % ring) * ring_pitch; };
    // A ring that the first-level cache holds is read an output row at a time, the fewest
    // instructions a product; a larger one, read from the next level, several rows at a time.
    const bool near = std::size_t(ring) * ring_pitch * sizeof(float) <= kNearRingBytes;
    // The columns of the image this strip's taps reach.
    const std::int64_t cx0 = std::max<std::int64_t>(ir.x0, sx0 - hx);
    const std::int64_t cx1 = std::min<std::int64_t>(ir.x1, sx1 + hx);
    // The row pass of row r (of those read) into its place in the ring.
    const auto row_pass = [&](std::int64_t r) {
      const float* row = nullptr;
      if (cx1 > cx0 && !image) {
        // The stored rows lie a tile row apart, too far for the processor to foresee: the codes
        // of a row a few below are asked for while this one is worked.
        if (r + kAhead < rows)
          for (std::int64_t x = cx0; x < cx1;) {
            const std::int64_t next = std::min<std::int64_t>(cx1, (x >> 8 << 8) + 256);
            const std::uint8_t* p = (*read)(std::int32_t(x), std::int32_t(ry0 + r + kAhead));
            const std::size_t bytes = std::size_t(next - x) * stored;
            for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(p + b);
            __builtin_prefetch(p + bytes - 1);
            x = next;
          }
        src_row.resize(std::size_t(cx1 - cx0) * c);
        for (std::int64_t x = cx0; x < cx1;) {
          const std::int64_t next = std::min<std::int64_t>(cx1, (x >> 8 << 8) + 256);
          const std::uint8_t* p = (*read)(std::int32_t(x), std::int32_t(ry0 + r));
          float* const to = src_row.data() + std::size_t(x - cx0) * c;
          if (stored == c)
            decode_codes(p, std::size_t(next - x) * c, to);
          else
            decode_colours4(p, std::size_t(next - x), to);
          x = next;
        }
        if (premul) premultiply(src_row, c);
        row = src_row.data();
      } else if (cx1 > cx0) {
        row = image->samples.data() + image->index(cx0, ry0 + r);
        if (stored != c) {
          src_row.resize(std::size_t(cx1 - cx0) * c);
          colours_of4(row, std::size_t(cx1 - cx0), src_row.data());
          row = src_row.data();
        }
      }
      if (premul && row && image && !opaque[std::size_t(r)]) {
        src_row.assign(row, row + std::size_t(cx1 - cx0) * c);
        premultiply(src_row, c);
        row = src_row.data();
      }
      horizontal_row(row, cx0, cx1, sx0, sx1, kx, c, ring_row(r));
    };
    // The rows of the row pass made so far, in order.
    std::int64_t made = 0;
    for (std::int64_t y = target.y0; y < target.y1;) {
      if (stop()) return;
      // The taps k0 .. k1 of row y that fall on rows read, the first of them on row `first`.
      const std::int64_t k0 = std::max<std::int64_t>(0, ry0 - y + hy);
      const std::int64_t k1 = std::min<std::int64_t>(2 * hy, ry1 - 1 - y + hy);
      // Several output rows at once where all their taps fall on rows read.
      const std::int64_t count = !near && k0 == 0 && y + std::int64_t(down.rows) <= target.y1 &&
                                         y + std::int64_t(down.rows) - 1 + hy < ry1
                                     ? std::int64_t(down.rows)
                                     : 1;
      float* const o = place(y, sx0);
      if (k1 < k0) {
        std::fill_n(o, seg, 0.0f);
      } else {
        const std::int64_t first = y - hy + k0 - ry0;
        const auto taps = std::size_t(k1 - k0 + 1);
        const std::int64_t last = first + std::int64_t(taps) + count - 1;
        for (; made < last; ++made) {
          if (stop()) return;
          row_pass(made);
        }
        for (std::size_t t = 0; t + 1 < taps + std::size_t(count); ++t)
          at[t] = ring_row(first + std::int64_t(t));
        if (count == 1)
          sum_rows(o, at.data(), ky.data() + k0, taps, seg);
        else
          down.run(o, pitch, at.data(), ky.data(), taps, seg);
      }
      // Each row's part of the strip is divided by its alpha while it is still in the cache.
      for (std::int64_t m = 0; m < count; ++m) {
        const std::span<float> row(o + std::size_t(m) * pitch, seg);
        if (premul && divide) unpremultiply(row, c);
        done(y + m, sx0, row);
      }
      y += count;
    }
  }
}

}  // namespace

std::vector<float> conv_sep(const Image& image, const Rect& target, std::span<const float> kx,
                            std::span<const float> ky, bool alpha) {
  std::vector<float> result;
  conv_sep_into(image, target, kx, ky, alpha, result);
  return result;
}

void conv_sep_into(const Image& image, const Rect& target, std::span<const float> kx,
                   std::span<const float> ky, bool alpha, std::vector<float>& out,
                   const TileStop& stop) {
  const std::size_t c = image.channels;
  if (target.is_empty() || c == 0) {
    out.clear();
    return;
  }
  const auto tw = std::size_t(target.width());
  // Every sample is written by the strips: the storage kept from before is not filled first.
  out.resize(tw * std::size_t(target.height()) * c);
  conv_sep_strips(
      &image, nullptr, image.rect, image.channels, image.channels, target, kx, ky, alpha, true,
      kStrip, tw * c,
      [&](std::int64_t y, std::int64_t x0) {
        return out.data() + (std::size_t(y - target.y0) * tw + std::size_t(x0 - target.x0)) * c;
      },
      [](std::int64_t, std::int64_t, std::span<float>) {}, stop);
}

void conv_sep_each(const Image& image, const Rect& target, std::span<const float> kx,
                   std::span<const float> ky, bool alpha, const RunSink& run,
                   const TileStop& stop) {
  const std::size_t c = image.channels;
  if (target.is_empty() || c == 0) return;
  // The rows of a vertical step stay with the thread from one call to the next.
  StripLease lease;
  std::vector<float>& scratch = (*lease).block;
  scratch.resize(kBlockRows * std::size_t(kStrip) * c);
  conv_sep_strips(
      &image, nullptr, image.rect, image.channels, image.channels, target, kx, ky, alpha, true,
      kStrip, std::size_t(kStrip) * c, [&](std::int64_t, std::int64_t) { return scratch.data(); },
      [&](std::int64_t y, std::int64_t x0, std::span<float> samples) { run(y, x0, samples); },
      stop);
}

namespace {

// Whether every pixel that a blur of `target` with reaches `hx` and `hy` reads from the codes
// `read` holds over `ir`, of four samples a pixel, has the alpha code 255, asked of the codes
// themselves (with `code_lanes`).
bool opaque_codes(const CodeSource& read, const Rect& ir, const Rect& target, std::int64_t hx,
                  std::int64_t hy) {
  const auto [ry0, ry1, ox0, ox1] = reach_of(ir, target, hx, hy);
  for (std::int64_t y = ry0; y < ry1; ++y)
    for (std::int64_t x = ox0; x < ox1;) {
      const std::int64_t next = std::min<std::int64_t>(ox1, (x >> 8 << 8) + 256);
      // The codes of a row a few below are asked for while this one is scanned (the stored rows
      // lie a tile row apart).
      if (y + kAhead < ry1) {
        const std::uint8_t* p = read(std::int32_t(x), std::int32_t(y + kAhead));
        const std::size_t bytes = std::size_t(next - x) * 4;
        for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(p + b);
        __builtin_prefetch(p + bytes - 1);
      }
      if (!opaque_codes4(read(std::int32_t(x), std::int32_t(y)), std::size_t(next - x)))
        return false;
      x = next;
    }
  return true;
}

// Whether every pixel that a blur of `target` with reaches `hx` and `hy` reads from `image`, of
// four samples a pixel, has alpha 1.
bool opaque_image(const Image& image, const Rect& target, std::int64_t hx, std::int64_t hy) {
  const Rect& ir = image.rect;
  const auto [ry0, ry1, ox0, ox1] = reach_of(ir, target, hx, hy);
  for (std::int64_t y = ry0; ox1 > ox0 && y < ry1; ++y)
    if (!detail::opaque_row(image.samples.data() + image.index(ox0, y), std::size_t(ox1 - ox0), 4))
      return false;
  return true;
}

// `conv_sep_codes` from `image`, or where it is null from the codes `read` holds of an image over
// `ir` of `c` samples a pixel (as `conv_sep_strips` reads them).
//
// Pixels of four samples whose every pixel read has alpha 1 (code 255) are blurred as three
// colours a pixel, and the alphas worked apart, with the bits of the road of four: each such
// alpha is exactly 1 and premultiplying leaves the row as it is, so each colour lane of that road
// sums the colours read tap by tap, the same float operations in the same order as a lane of
// three samples a pixel (every lane of the taps is worked on its own, and the columns by the
// image's edges take the same taps one by one). Each alpha lane sums ones: along a row, the sums
// of one strip's columns are those of a row of ones, the same on every row; down the columns, an
// output row's sum takes those row sums over the taps k0 .. k1 that fall inside the image, which
// depend on the row only through k0 and k1, so they are worked again only where these change.
// The colours and alphas are then divided and encoded as the interleaved pixels would be, by one
// reciprocal where a row's alphas are all one value (away from the image's edges).
void conv_sep_codes_of(const Image* image, const CodeSource* read, const Rect& ir, std::size_t c,
                       const Rect& target, std::span<const float> kx, std::span<const float> ky,
                       bool alpha, const CodeRows& codes, const TileStop& stop) {
  if (target.is_empty() || c == 0) return;
  const bool premul = alpha && c >= 2;
  const std::int64_t hx = std::int64_t(kx.size() / 2);
  const std::int64_t hy = std::int64_t(ky.size() / 2);
  if (premul && c == 4 && colour_road() &&
      (image ? opaque_image(*image, target, hx, hy) : opaque_codes(*read, ir, target, hx, hy))) {
    const Reach reach = reach_of(ir, target, hx, hy);
    const std::int64_t ry0 = reach.y0, ry1 = reach.y1;
    // The rows of a vertical step stay with the thread from one call to the next: freed after
    // each tile, they went back to the system and came back with page faults.
    StripLease lease;
    std::vector<float>& colours = (*lease).block;
    colours.resize(kBlockRows * std::size_t(kCodeStrip) * 3);
    std::vector<float> ones(std::size_t(kCodeStrip + 2 * hx), 1.0f);
    std::vector<float> across(static_cast<std::size_t>(kCodeStrip)), alphas(across.size()), pixels;
    std::int64_t strip = 0, k0 = 0, k1 = 0;
    bool stale = true, uniform = false;
    conv_sep_strips(
        image, read, ir, 3, 4, target, kx, ky, false, false, kCodeStrip,
        std::size_t(kCodeStrip) * 3, [&](std::int64_t, std::int64_t) { return colours.data(); },
        [&](std::int64_t y, std::int64_t x0, std::span<float> samples) {
          const std::int64_t sw = std::int64_t(samples.size() / 3);
          if (stale || x0 != strip) {
            const std::int64_t cx0 = std::max<std::int64_t>(ir.x0, x0 - hx);
            const std::int64_t cx1 = std::min<std::int64_t>(ir.x1, x0 + sw + hx);
            horizontal_row(ones.data(), cx0, cx1, x0, x0 + sw, kx, 1, across.data());
            strip = x0;
            stale = true;
          }
          const std::int64_t a = std::max<std::int64_t>(0, ry0 - y + hy);
          const std::int64_t b = std::min<std::int64_t>(2 * hy, ry1 - 1 - y + hy);
          if (stale || a != k0 || b != k1) {
            if (b < a)
              std::fill_n(alphas.data(), sw, 0.0f);
            else
              taps_into(alphas.data(), std::size_t(sw), across.data(), 0,
                        ky.data() + std::size_t(a), std::size_t(b - a + 1), true);
            k0 = a;
            k1 = b;
            stale = false;
            const float first = alphas[0];
            uniform = first > 1e-7f && first <= 2.0f &&
                      std::all_of(alphas.begin(), alphas.begin() + sw,
                                  [first](float v) { return v == first; });
          }
          // Straight into the codes of each tile column the strip's row meets.
          for (std::int64_t x = x0; x < x0 + sw;) {
            const std::int64_t next = std::min<std::int64_t>(x0 + sw, (x >> 8 << 8) + 256);
            const auto at = std::size_t(x - x0), n = std::size_t(next - x);
            std::uint8_t* const to = codes(std::int32_t(x), std::int32_t(y));
            if (uniform)
              colour_codes_by_alpha(samples.data() + 3 * at, n, alphas[0], to);
            else
              colour_codes_by_alphas(samples.data() + 3 * at, alphas.data() + at, n, to, pixels);
            x = next;
          }
        },
        stop);
    return;
  }
  // Each strip's row is encoded (and divided, still premultiplied, in the same step) straight
  // into the codes of each tile column it meets.
  // Kept by the thread as the colours' rows above.
  StripLease lease;
  std::vector<float>& scratch = (*lease).block;
  scratch.resize(kBlockRows * std::size_t(kCodeStrip) * c);
  conv_sep_strips(
      image, read, ir, c, c, target, kx, ky, alpha, false, kCodeStrip, std::size_t(kCodeStrip) * c,
      [&](std::int64_t, std::int64_t) { return scratch.data(); },
      [&](std::int64_t y, std::int64_t x0, std::span<float> samples) {
        const std::int64_t x1 = x0 + std::int64_t(samples.size() / c);
        for (std::int64_t x = x0; x < x1;) {
          const std::int64_t next = std::min<std::int64_t>(x1, (x >> 8 << 8) + 256);
          const std::span<float> part =
              samples.subspan(std::size_t(x - x0) * c, std::size_t(next - x) * c);
          std::uint8_t* const to = codes(std::int32_t(x), std::int32_t(y));
          if (premul)
            unpremultiply_codes(part, c, to);
          else
            encode_codes(part, to);
          x = next;
        }
      },
      stop);
}

}  // namespace

void conv_sep_codes(const Image& image, const Rect& target, std::span<const float> kx,
                    std::span<const float> ky, bool alpha, const CodeRows& codes,
                    const TileStop& stop) {
  conv_sep_codes_of(&image, nullptr, image.rect, image.channels, target, kx, ky, alpha, codes,
                    stop);
}

void conv_sep_codes(const Rect& bounds, const CodeSource& read, std::size_t c, const Rect& target,
                    std::span<const float> kx, std::span<const float> ky, bool alpha,
                    const CodeRows& codes, const TileStop& stop) {
  conv_sep_codes_of(nullptr, &read, bounds, c, target, kx, ky, alpha, codes, stop);
}

std::vector<float> conv_sep_rows(const Rect& bounds, const RowReader& read, const Rect& target,
                                 std::span<const float> kx, std::span<const float> ky,
                                 std::size_t c, bool alpha, std::optional<EdgeRows> edges,
                                 const TileStop& stop) {
  if (target.is_empty() || c == 0) return {};
  const std::int64_t hx = std::int64_t(kx.size() / 2);
  const std::int64_t hy = std::int64_t(ky.size() / 2);
  const auto tw = std::size_t(target.width());
  const bool premul = alpha && c >= 2;
  const std::int64_t ry0 = std::max<std::int64_t>(std::int64_t(target.y0) - hy, bounds.y0);
  const std::int64_t ry1 = std::min<std::int64_t>(std::int64_t(target.y1) + hy, bounds.y1);
  const auto rows = std::size_t(std::max<std::int64_t>(ry1 - ry0, 0));
  // The rows whose row pass is worked out, lo..hi: the others equal row lo or row hi (all of
  // them one row when the edge rows lie beyond the rows read).
  std::size_t lo = 0, hi = rows == 0 ? 0 : rows - 1;
  if (edges && rows > 0) {
    lo = std::size_t(std::clamp<std::int64_t>(edges->y0, ry0, ry1 - 1) - ry0);
    hi =
        std::size_t(std::clamp<std::int64_t>(edges->y1 - 1, ry0 + std::int64_t(lo), ry1 - 1) - ry0);
  }
  std::vector<float> result(tw * std::size_t(target.height()) * c, 0.0f);
  std::vector<float> mid;
  for (std::int64_t sx0 = target.x0; sx0 < target.x1; sx0 += kRowStrip) {
    const std::int64_t sx1 = std::min<std::int64_t>(sx0 + kRowStrip, target.x1);
    const auto seg = std::size_t(sx1 - sx0) * c;
    const std::int64_t cx0 = std::max<std::int64_t>(bounds.x0, sx0 - hx);
    const std::int64_t cx1 = std::min<std::int64_t>(bounds.x1, sx1 + hx);
    mid.resize(rows * seg);
    const std::span<float> own = rows == 0
                                     ? std::span<float>(mid)
                                     : std::span<float>(mid).subspan(lo * seg, (hi - lo + 1) * seg);
    photo_util::par_rows(own, seg, [&](std::size_t i, std::span<float> out) {
      if (stop()) return;
      const std::size_t r = lo + i;
      // No parallel loop runs inside, so the row buffer is this task's alone while it lasts.
      thread_local std::vector<float> row;
      if (cx1 > cx0) {
        const auto y = std::int32_t(ry0 + std::int64_t(r));
        read({std::int32_t(cx0), y, std::int32_t(cx1), y + 1}, row);
        // A row of zeros (the transparent rows a wide kernel reaches beyond a layer) blurs to
        // zeros: every sum starts from +0 and adds only zero products.
        if (std::all_of(row.begin(), row.end(), [](float v) { return v == 0.0f; })) {
          std::fill(out.begin(), out.end(), 0.0f);
          return;
        }
        if (premul) premultiply(row, c);
      }
      horizontal_row(row.data(), cx0, cx1, sx0, sx1, kx, c, out.data());
    });
    for (std::size_t r = 0; r < lo; ++r)
      std::copy_n(mid.begin() + std::ptrdiff_t(lo * seg), seg,
                  mid.begin() + std::ptrdiff_t(r * seg));
    for (std::size_t r = hi + 1; r < rows; ++r)
      std::copy_n(mid.begin() + std::ptrdiff_t(hi * seg), seg,
                  mid.begin() + std::ptrdiff_t(r * seg));
    photo_util::par_for(std::size_t(target.height()), [&](std::size_t i) {
      if (stop()) return;
      const std::int64_t y = target.y0 + std::int64_t(i);
      vertical_row(mid.data(), ry0, ry1, seg, y, ky,
                   result.data() + (i * tw + std::size_t(sx0 - target.x0)) * c);
    });
    if (stop()) return result;
  }
  if (premul) unpremultiply(result, c);
  return result;
}

std::vector<float> gaussian(const Image& image, const Rect& target, bool alpha, float radius) {
  if (const auto widths = box_widths(0, radius)) return box_passes(image, target, alpha, *widths);
  const std::vector<float> k = gaussian_kernel(radius);
  return conv_sep(image, target, k, k, alpha);
}

std::vector<float> box_kernel(float radius) {
  const std::uint32_t r = box_radius_of(radius);
  return std::vector<float>(2 * r + 1, 1.0f / float(2 * r + 1));
}

std::vector<float> boxed(const Image& image, const Rect& target, bool alpha, float radius) {
  const std::uint32_t r = box_radius_of(radius);
  if (r >= 5) {
    const std::uint32_t w[1] = {2 * r + 1};
    return box_passes(image, target, alpha, w);
  }
  const std::vector<float> k = box_kernel(radius);
  return conv_sep(image, target, k, k, alpha);
}

std::vector<float> box_passes(const Image& image, const Rect& target, bool alpha,
                              std::span<const std::uint32_t> widths) {
  const std::size_t c = image.channels;
  if (c == 0 || target.is_empty()) return {};
  const RowReader read = [&](const Rect& r, std::vector<float>& out) { out = image.crop(r); };
  const auto pieces = box_blur(image.rect, read, target, c, alpha, widths, WorkContext{});
  std::vector<float> out(std::size_t(target.area()) * c, 0.0f);
  if (!pieces) return out;
  const auto tw = std::size_t(target.width());
  for (const Piece& p : *pieces) {
    if (p.samples.empty()) continue;
    const auto pw = std::size_t(p.rect.width());
    for (std::int64_t y = p.rect.y0; y < p.rect.y1; ++y)
      std::copy_n(p.samples.begin() + std::ptrdiff_t(std::size_t(y - p.rect.y0) * pw * c), pw * c,
                  out.begin() + std::ptrdiff_t((std::size_t(y - target.y0) * tw +
                                                std::size_t(p.rect.x0 - target.x0)) *
                                               c));
  }
  return out;
}

namespace {

// `box_pass_edges` of pixels of C samples (three or four) over K rows of one width at once, each
// row's sums in a register of their own: the operations of one row are those of a row alone, in
// the same order, while the rows' additions overlap in time. A pixel of three samples takes the
// first three lanes of a vector of four: its loads and stores reach one sample into the next
// pixel, which the last lane's sums (never kept) and the next pixel's store make good, except at
// the rows' last pixels, which move three samples alone.
template <std::size_t K, bool Checked, std::size_t C = 4>
void box_run4(const std::array<const float*, K>& src, std::size_t w, std::size_t left,
              std::size_t right, const std::array<float*, K>& dst, std::size_t m,
              std::size_t radius) {
  static_assert(C == 3 || C == 4);
  using V = float __attribute__((vector_size(16)));
  if (w == 0) left = right = 0;
  const std::size_t n = w + left + right;
  const std::size_t b = 2 * radius + 1;
  const float inv = 1.0f / float(b);
  // Element i of the padded rows, as a pixel of each row.
  const auto at = [&](std::size_t i) { return i < left ? 0 : std::min(i - left, w - 1); };
  // Pixel p of row k; a last pixel of three samples without the sample past the row.
  const auto load = [&](std::size_t k, std::size_t p) {
    V v{};
    std::memcpy(&v, src[k] + p * C, C == 4 || p + 1 < w ? sizeof v : C * sizeof(float));
    return v;
  };
  std::array<V, K> acc{};
  NonFiniteLanes lanes;
  if constexpr (Checked) lanes.reset(4 * K);
  const auto enter = [&](std::size_t e, std::size_t k, const V& v) {
    float values[4];
    std::memcpy(values, &v, sizeof values);
    lanes.enter(e, values, 4 * k, 4);
  };
  for (std::size_t e = 0; e < std::min(b, n); ++e)
    for (std::size_t k = 0; k < K; ++k) {
      const V v = load(k, at(e));
      acc[k] += v;
      if constexpr (Checked) enter(e, k, v);
    }
  using M = std::int32_t __attribute__((vector_size(16)));
  // Destination element j; the sums move on by the pixels `in` and `leave` where `moves`. With
  // `inner` the pixels and j lie before the rows' last ones.
  const auto step = [&](std::size_t j, bool moves, std::size_t in, std::size_t leave, bool inner) {
    for (std::size_t k = 0; k < K; ++k) {
      const V out = acc[k] * inv;
      std::memcpy(dst[k] + j * C, &out,
                  C == 4 || inner || j + 1 < m ? sizeof out : C * sizeof(float));
      if (moves) {
        V vi, vl;
        if (C == 4 || inner) {
          std::memcpy(&vi, src[k] + in * C, sizeof vi);
          std::memcpy(&vl, src[k] + leave * C, sizeof vl);
        } else {
          vi = load(k, in);
          vl = load(k, leave);
        }
        acc[k] += vi - vl;
        if constexpr (!Checked) continue;
        enter(j + b, k, vi);
        // A value that is not finite leaves the sum spoilt: the samples it leaves behind are
        // summed again, so that it reaches no further than the window.
        const V zero = vl - vl;
        M gone = zero != zero;
        if ((gone[0] | gone[1] | gone[2] | gone[3]) == 0) continue;
        for (std::size_t i = 0; i < 4; ++i)
          if (gone[i] != 0)
            if (const auto h = lanes.held(4 * k + i, j + 1)) {
              acc[k][i] = *h;
              gone[i] = 0;
            }
        if ((gone[0] | gone[1] | gone[2] | gone[3]) != 0) {
          V fresh{};
          for (std::size_t e = j + 1; e <= j + b; ++e) fresh += load(k, at(e));
          acc[k] = gone ? fresh : acc[k];
        }
      }
    }
  };
  const auto edge = [&](std::size_t j) {
    const bool moves = j < n && j + b < n;
    step(j, moves, moves ? at(j + b) : 0, moves ? at(j) : 0, false);
  };
  // The destination elements whose entering and leaving elements both lie in the rows themselves
  // (for three samples, before their last pixels, as j does).
  const std::size_t in0 = std::min(left, m);
  const std::size_t last = C == 4 ? w + left : w + left - std::min(w + left, std::size_t(1));
  const std::size_t in1 = std::max(
      in0, std::min(C == 4 ? m : m - std::min(m, std::size_t(1)), last - std::min(last, b)));
  for (std::size_t j = 0; j < in0; ++j) edge(j);
  for (std::size_t j = in0; j < in1; ++j) step(j, true, j - left + b, j - left, true);
  for (std::size_t j = in1; j < m; ++j) edge(j);
}

// `box_pass` over the source with its first element repeated `left` times before it and its last
// `right` times after it, read in place: the same values in the same order as over a copy padded
// so. `checked` where the source may hold values that are not finite: a sum such a value leaves
// is summed again over its window, so that the value reaches no further than the windows that
// hold it (the sums of finite sources are the same either way).
void box_pass_edges(std::span<const float> src, std::size_t left, std::size_t right,
                    std::span<float> dst, std::size_t stride, std::size_t radius,
                    std::vector<float>& scratch, bool checked) {
  if (stride == 0) return;
  const std::size_t w = src.size() / stride;
  const std::size_t m = dst.size() / stride;
  if (stride == 4) {
    if (checked)
      box_run4<1, true>({src.data()}, w, left, right, {dst.data()}, m, radius);
    else
      box_run4<1, false>({src.data()}, w, left, right, {dst.data()}, m, radius);
    return;
  }
  if (stride == 3 && !checked) {
    box_run4<1, false, 3>({src.data()}, w, left, right, {dst.data()}, m, radius);
    return;
  }
  if (w == 0) left = right = 0;
  const std::size_t n = w + left + right;
  const std::size_t b = 2 * radius + 1;
  const float inv = 1.0f / float(b);
  // Element i of the padded source.
  const auto at = [&](std::size_t i) {
    const std::size_t k = i < left ? 0 : std::min(i - left, w - 1);
    return src.data() + k * stride;
  };
  scratch.assign(stride, 0.0f);
  float* acc = scratch.data();
  NonFiniteLanes lanes;
  if (checked) lanes.reset(stride);
  for (std::size_t e = 0; e < std::min(b, n); ++e) {
    for (std::size_t k = 0; k < stride; ++k) acc[k] += at(e)[k];
    if (checked) lanes.enter(e, at(e), 0, stride);
  }
  for (std::size_t j = 0; j < m; ++j) {
    float* out = dst.data() + j * stride;
    for (std::size_t k = 0; k < stride; ++k) out[k] = acc[k] * inv;
    if (j < n && j + b < n) {
      const float* in = at(j + b);
      const float* leave = at(j);
      for (std::size_t k = 0; k < stride; ++k) acc[k] += in[k] - leave[k];
      if (!checked) continue;
      lanes.enter(j + b, in, 0, stride);
      for (std::size_t k = 0; k < stride; ++k) {
        // A value that is not finite spoils the sum after it leaves: sum the window again.
        if (!not_finite(leave[k])) continue;
        if (const auto h = lanes.held(k, j + 1)) {
          acc[k] = *h;
          continue;
        }
        acc[k] = 0.0f;
        for (std::size_t e = j + 1; e <= j + b; ++e) acc[k] += at(e)[k];
      }
    }
  }
}

}  // namespace

void box_pass(std::span<const float> src, std::span<float> dst, std::size_t stride,
              std::size_t radius, std::vector<float>& scratch) {
  box_pass_edges(src, 0, 0, dst, stride, radius, scratch, true);
}

namespace {

// Eight samples as one value: two SSE registers, or one AVX register where the unit is built
// for it.
using Lane8 = float __attribute__((vector_size(32)));

// One row step of running column sums over `len` values: `out` takes the sums times `inv`, then
// the sums add `in` less `leave` (with no `in`, the sums stay), eight values a step, or sixteen
// where the processor has AVX-512.
void sums_step(float* out, float* sum, const float* in, const float* leave, std::size_t len,
               float inv) {
  if (wide_lanes()) {
    detail::sums_step_avx512(out, sum, in, leave, len, inv);
    return;
  }
  const std::size_t whole = len / 8 * 8;
  std::size_t k = 0;
  if (in) {
    for (; k < whole; k += 8) {
      Lane8 v, i, l;
      std::memcpy(&v, sum + k, sizeof v);
      std::memcpy(&i, in + k, sizeof i);
      std::memcpy(&l, leave + k, sizeof l);
      const Lane8 o = v * inv;
      std::memcpy(out + k, &o, sizeof o);
      v += i - l;
      std::memcpy(sum + k, &v, sizeof v);
    }
    for (; k < len; ++k) {
      out[k] = sum[k] * inv;
      sum[k] += in[k] - leave[k];
    }
    return;
  }
  for (; k < whole; k += 8) {
    Lane8 v;
    std::memcpy(&v, sum + k, sizeof v);
    const Lane8 o = v * inv;
    std::memcpy(out + k, &o, sizeof o);
  }
  for (; k < len; ++k) out[k] = sum[k] * inv;
}

// The sums of the values whose leaving element `leave` held a value that is not finite, summed
// again over the elements `first` .. `last` now in the window (element e at `row(e)`), in the
// order of the first window's sum: the value that left no longer spoils them.
template <typename Row>
void resum(float* sum, const float* leave, std::size_t len, const Row& row, std::size_t first,
           std::size_t last, const NonFiniteLanes& lanes, std::size_t lane0) {
  for (std::size_t k = 0; k < len; ++k) {
    if (!not_finite(leave[k])) continue;
    if (const auto h = lanes.held(lane0 + k, first)) {
      sum[k] = *h;
      continue;
    }
    float s = 0.0f;
    for (std::size_t e = first; e <= last; ++e) s += row(e)[k];
    sum[k] = s;
  }
}

// `box_pass` over a column of `n` elements of `seg` values each, element i at `row(i)`, into the
// `m` rows at `dst`: the same operations on each value in the same order, eight values a step
// across the row; `done(j)` is called once row j of the destination is written, while it is
// still in the cache. `odd(i)` tells whether element i may hold values that are not finite: the
// sums such a value leaves are summed again.
template <typename Row, typename Odd, typename Done>
void column_pass(const Row& row, const Odd& odd, float* dst, std::size_t seg, std::size_t n,
                 std::size_t m, std::size_t radius, std::vector<float>& scratch, const Done& done) {
  const std::size_t b = 2 * radius + 1;
  const float inv = 1.0f / float(b);
  scratch.assign(seg, 0.0f);
  float* const acc = scratch.data();
  NonFiniteLanes lanes;
  const auto enter = [&](std::size_t e) {
    if (!odd(e)) return;
    if (!lanes.ready()) lanes.reset(seg);
    lanes.enter(e, row(e), 0, seg);
  };
  for (std::size_t e = 0; e < std::min(b, n); ++e) {
    const float* in = row(e);
    for (std::size_t k = 0; k < seg; ++k) acc[k] += in[k];
    enter(e);
  }
  for (std::size_t j = 0; j < m; ++j) {
    const bool moves = j < n && j + b < n;
    sums_step(dst + j * seg, acc, moves ? row(j + b) : nullptr, moves ? row(j) : nullptr, seg, inv);
    if (moves) enter(j + b);
    if (moves && odd(j)) resum(acc, row(j), seg, row, j + 1, j + b, lanes, 0);
    done(j);
  }
}

}  // namespace

// `column_pass` of every pass of `radii` in turn over a column of `n` elements of `seg` finite
// values, element i at `row(i)`, the last pass's row j written at `out(j)` and handed to
// `done(j)` while it is still in the cache. The passes move down the column together: each
// pass's rows go into a ring of the rows the next pass still reads (its box and one more), as
// its input rows come, so that a column of any height is worked in as many rows of memory as the
// boxes are wide. Each pass does the operations of `column_pass` in the same order on the same
// values, so the values are the same. `space` holds the rings and the sums. At most `kColumnPasses`
// passes.
constexpr std::size_t kColumnPasses = 8;
template <typename Row, typename Out, typename Done>
void column_passes(const Row& row, const Out& out, const Done& done, std::size_t seg, std::size_t n,
                   std::span<const std::size_t> radii, std::vector<float>& space) {
  const std::size_t passes = radii.size();
  std::array<std::size_t, kColumnPasses> b{}, len{}, depth{}, ring{}, sums{};
  std::size_t at = 0;
  for (std::size_t p = 0; p < passes; ++p) {
    b[p] = 2 * radii[p] + 1;
    len[p] = p == 0 ? n : len[p - 1] - 2 * radii[p - 1];
    depth[p] = p == 0 ? 0 : b[p] + 1;
    sums[p] = at;
    ring[p] = at + seg;
    at += seg * (1 + depth[p]);
  }
  if (space.size() < at) space.resize(at);
  for (std::size_t p = 0; p < passes; ++p) std::fill_n(space.data() + sums[p], seg, 0.0f);
  const auto input = [&](std::size_t p, std::size_t e) -> const float* {
    return p == 0 ? row(e) : space.data() + ring[p] + e % depth[p] * seg;
  };
  const auto output = [&](std::size_t p, std::size_t j) -> float* {
    return p + 1 == passes ? out(j) : space.data() + ring[p + 1] + j % depth[p + 1] * seg;
  };
  // Element e of pass p's input has come: it joins the first window's sums, or the sums give
  // output e − b and move on by it; the last element also gives the last output.
  const auto feed = [&](const auto& self, std::size_t p, std::size_t e) -> void {
    float* const acc = space.data() + sums[p];
    const float inv = 1.0f / float(b[p]);
    const float* const in = input(p, e);
    const auto give = [&](std::size_t j) {
      if (p + 1 == passes)
        done(j);
      else
        self(self, p + 1, j);
    };
    if (e < b[p]) {
      for (std::size_t k = 0; k < seg; ++k) acc[k] += in[k];
    } else {
      sums_step(output(p, e - b[p]), acc, in, input(p, e - b[p]), seg, inv);
      give(e - b[p]);
    }
    if (e + 1 == len[p]) {
      sums_step(output(p, len[p] - b[p]), acc, nullptr, nullptr, seg, inv);
      give(len[p] - b[p]);
    }
  };
  // The rows of the first pass lie a window row apart, too far for the processor to foresee:
  // those a few elements on are asked of memory while this one is worked.
  constexpr std::size_t kAheadRows = 8;
  for (std::size_t e = 0; e < n; ++e) {
    if (e + kAheadRows < n) {
      const char* const later = reinterpret_cast<const char*>(row(e + kAheadRows));
      for (std::size_t k = 0; k < seg * sizeof(float); k += 64) __builtin_prefetch(later + k);
    }
    feed(feed, 0, e);
  }
}

struct BoxWorkspace::Buffers {
  // The window rows after the row stage; grown without a fill, since the row stage writes every
  // value.
  std::unique_ptr<float[]> rows;
  std::size_t rows_size = 0;
  // Each thread's column pass buffers: the strip's column, the next pass's and the scratch.
  tbb::enumerable_thread_specific<std::array<std::vector<float>, 3>> columns;
  // The running sums of every column of a single pass that streams through the rows.
  std::vector<float> sums;
};

namespace {

// Where the strips of each 256-column tile column begin, and the strip count last.
std::vector<std::size_t> tile_columns(const std::vector<Rect>& strips) {
  static_assert(corvanthel_geom::kTileSize == 256);
  std::vector<std::size_t> starts;
  for (std::size_t s = 0; s < strips.size(); ++s)
    if (s == 0 || (strips[s].x0 >> 8) != (strips[s - 1].x0 >> 8)) starts.push_back(s);
  starts.push_back(strips.size());
  return starts;
}

// The column stage of a single box pass of radius `radius`, streamed: window rows are made by
// `row_pass(r, count, out)` (rows r .. r + count − 1 into out[0] .. out[count − 1], up to
// `rows_per_task` rows a call) band by band into a ring just deep enough for the pass to read each
// row entering and leaving its window, and the running sums of all columns move down the band
// together, eight values a step. Each column sees the operations of `column_pass` in the same
// order, so the values are the same; the rows are read while they are still in the cache, and the
// window never needs memory for all of its rows at once. A task moves the strips of one tile
// column; with codes, each row of them is stored as codes from the task and no piece is kept; with
// a sink, their pieces hold one band's rows and go to the sink from the task; without, they hold
// every row.
template <typename RowPass, typename Reserve>
void box_stream(std::vector<float>& sum_buffer, const std::vector<Rect>& strips,
                std::vector<Piece>& pieces, const RowPass& row_pass, std::size_t rows_per_task,
                const Reserve& reserve_rows, std::size_t wh, std::size_t tw, std::size_t th,
                std::size_t c, std::size_t top, std::size_t radius, bool premul,
                const std::vector<char>& odd_rows, const std::vector<char>& opaque_rows,
                const WorkContext& work, const PieceSink& sink, const CodeRows& codes) {
  const std::size_t band_height =
      band_rows(std::size_t(std::max(tbb::this_task_arena::max_concurrency(), 1)));
  const std::size_t b = 2 * radius + 1;
  const std::size_t full = th + 2 * radius;
  const float inv = 1.0f / float(b);
  const std::size_t depth = std::min(wh, b + band_height);
  const std::size_t row_len = tw * c;
  const std::span<float> ring = reserve_rows(depth);
  sum_buffer.assign(row_len, 0.0f);
  float* const sums = sum_buffer.data();
  // The window row of column element i, the outermost rows repeated above and below.
  const auto window_row = [&](std::size_t i) {
    return std::size_t(
        std::clamp<std::int64_t>(std::int64_t(i) - std::int64_t(top), 0, std::int64_t(wh) - 1));
  };
  const auto element = [&](std::size_t i) { return ring.data() + window_row(i) % depth * row_len; };
  std::size_t made = 0;
  // Makes the window rows up to `last`: the ring's slots they take held rows that the bands
  // already done were the last to read.
  const auto make_rows = [&](std::size_t last) {
    const std::size_t end = std::min(last + 1, wh);
    if (end <= made) return;
    const std::size_t first = made;
    // `rows_per_task` rows a task (the last task fewer), which the row pass may move side by side.
    photo_util::par_for((end - first + rows_per_task - 1) / rows_per_task, [&](std::size_t i) {
      const std::size_t r = first + rows_per_task * i;
      std::array<std::span<float>, 4> out;
      const std::size_t count = std::min(rows_per_task, end - r);
      for (std::size_t k = 0; k < count; ++k)
        out[k] = ring.subspan((r + k) % depth * row_len, row_len);
      row_pass(r, count, out);
    });
    made = end;
  };
  const std::vector<std::size_t> groups = tile_columns(strips);
  // Column elements 0 .. opaque_run - 1 are all rows of finite samples with every alpha 1, the
  // longest such run from the top. The row pass of such a row gives alphas of b × (1 ÷ b), its
  // window's b ones summed exactly, and where that product is 1 the column sums of the rows are b
  // again, kept exact by every step: the outputs whose sums took no other element keep alpha 1,
  // which dividing by alpha would leave as they are.
  const bool ones_stay = float(b) * inv == 1.0f;
  std::size_t opaque_run = 0;
  bool run_ended = false;
  // Where the odd rows' values that are not finite lie in each column's window, once the first
  // odd row is made; the groups' tasks keep the lanes of their own columns.
  NonFiniteLanes lanes;
  std::size_t looked = 0;
  for (std::size_t j0 = 0; j0 < th; j0 += band_height) {
    if (work.cancel()) break;
    const std::size_t j1 = std::min(th, j0 + band_height);
    make_rows(window_row(std::max(j1 - 1 + b, b - 1)));
    for (; looked < made && !lanes.ready(); ++looked)
      if (odd_rows[looked]) lanes.reset(row_len);
    if (premul && ones_stay)
      for (; !run_ended && opaque_run < full && window_row(opaque_run) < made; ++opaque_run) {
        const std::size_t row = window_row(opaque_run);
        if (!opaque_rows[row] || odd_rows[row]) {
          run_ended = true;
          break;
        }
      }
    photo_util::par_for(groups.size() - 1, [&](std::size_t g) {
      const std::size_t first = groups[g], last = groups[g + 1];
      // Stored as codes, the rows need no pieces.
      for (std::size_t s = first; s < last && !codes; ++s) {
        Piece& piece = pieces[s];
        const std::size_t seg = std::size_t(strips[s].width()) * c;
        if (sink) {
          piece.rect = {strips[s].x0, strips[s].y0 + std::int32_t(j0), strips[s].x1,
                        strips[s].y0 + std::int32_t(j1)};
          piece.samples.resize((j1 - j0) * seg);
        } else if (j0 == 0) {
          piece.rect = strips[s];
          piece.samples.resize(th * seg);
        }
      }
      // The group's strips are side by side in the rows: their sums are one run of values.
      const std::size_t off = std::size_t(strips[first].x0 - strips[0].x0) * c;
      const std::size_t len = std::size_t(strips[last - 1].x1 - strips[first].x0) * c;
      float* const acc = sums + off;
      const auto enter = [&](std::size_t e, const float* in) {
        if (odd_rows[window_row(e)]) lanes.enter(e, in, off, len);
      };
      if (j0 == 0)
        for (std::size_t e = 0; e < std::min(b, full); ++e) {
          const float* in = element(e) + off;
          for (std::size_t k = 0; k < len; ++k) acc[k] += in[k];
          enter(e, in);
        }
      // With codes, each row of the group's run is worked in one buffer of this task's (no pool
      // task runs inside) and stored encoded.
      thread_local std::vector<float> coded;
      if (codes) coded.resize(len);
      for (std::size_t j = j0; j < j1; ++j) {
        const bool moves = j + b < full;
        const float* const in = moves ? element(j + b) + off : nullptr;
        const float* const leave = element(j) + off;
        const bool divide = premul && (!ones_stay || j + b > opaque_run);
        if (codes) {
          std::uint8_t* const to = codes(strips[first].x0, strips[first].y0 + std::int32_t(j));
          if (!divide && wide_lanes()) {
            detail::sums_codes_avx512(to, acc, in, leave, len, inv);
          } else {
            sums_step(coded.data(), acc, in, leave, len, inv);
            if (divide) unpremultiply(coded, c);
            corvanthel_raster::detail::encode_samples(corvanthel_color::SampleType::U8,
                                                      coded.data(), len, to);
          }
        } else {
          std::size_t at = 0;  // the strip's first value within the group's run
          for (std::size_t s = first; s < last; ++s) {
            const std::size_t seg = std::size_t(strips[s].width()) * c;
            float* const out = pieces[s].samples.data() + (sink ? j - j0 : j) * seg;
            sums_step(out, acc + at, moves ? in + at : nullptr, leave + at, seg, inv);
            if (divide) unpremultiply(std::span<float>(out, seg), c);
            at += seg;
          }
        }
        const auto run_of = [&](std::size_t e) { return element(e) + off; };
        if (moves) enter(j + b, in);
        if (moves && odd_rows[window_row(j)])
          resum(acc, leave, len, run_of, j + 1, j + b, lanes, off);
      }
      if (sink && !codes && !work.cancel())
        sink(std::span<Piece>(pieces).subspan(first, last - first));
    });
  }
  if (work.cancel())
    for (Piece& p : pieces) p.samples.clear();
}

}  // namespace

BoxWorkspace::BoxWorkspace() : buffers_(std::make_unique<Buffers>()) {}
BoxWorkspace::~BoxWorkspace() = default;
void BoxWorkspace::forget_thread_buffers() { buffers_->columns.clear(); }

std::optional<std::vector<Piece>> box_blur(const Rect& bounds, const RowReader& read,
                                           const Rect& target, std::size_t c, bool alpha,
                                           std::span<const std::uint32_t> widths,
                                           const WorkContext& work) {
  BoxWorkspace workspace;
  if (!box_blur_in(workspace, bounds, read, target, c, alpha, widths, work)) return std::nullopt;
  return std::move(workspace.pieces());
}

bool box_blur_in(BoxWorkspace& workspace, const Rect& bounds, const RowReader& read,
                 const Rect& target, std::size_t c, bool alpha,
                 std::span<const std::uint32_t> widths, const WorkContext& work,
                 const PieceSink& sink, const CodeRows& codes, const CodeSource& source) {
  std::vector<std::size_t> radii;
  std::int32_t reach = 0;
  for (std::uint32_t w : widths) {
    radii.push_back(std::min<std::size_t>(w / 2, kMaxBoxRadius));
    reach = saturating_add(reach, std::int32_t(radii.back()));
  }
  const Rect window{std::max(bounds.x0, saturating_add(target.x0, -reach)),
                    std::max(bounds.y0, saturating_add(target.y0, -reach)),
                    std::min(bounds.x1, saturating_add(target.x1, reach)),
                    std::min(bounds.y1, saturating_add(target.y1, reach))};
  std::vector<Piece>& pieces = workspace.pieces_;
  if (window.is_empty() || target.is_empty() || c == 0) {
    pieces.clear();
    return true;
  }
  const std::int64_t left = std::int64_t(window.x0) - (std::int64_t(target.x0) - reach);
  const std::int64_t right = (std::int64_t(target.x1) + reach) - window.x1;
  const std::int64_t top = std::int64_t(window.y0) - (std::int64_t(target.y0) - reach);
  const std::int64_t bottom = (std::int64_t(target.y1) + reach) - window.y1;
  const auto tw = std::size_t(target.width());
  const auto th = std::size_t(target.height());
  const auto wh = std::size_t(window.height());
  const bool premul = alpha && c >= 2;
  // A single pass from 8-bit codes into 8-bit codes sums the codes in whole numbers.
  if (radii.size() == 1 && codes && source) {
    pieces.clear();
    return detail::box_codes_pass(window, target, c, premul, radii[0], source, codes, work.cancel);
  }

  // Row stage: each window row, its ends repeated out to the full reach, through every pass.
  // Every value is written by the row stage: no zero fill first.
  BoxWorkspace::Buffers& buffers = *workspace.buffers_;
  // The window rows whose samples are not all finite: their passes, and the column passes'
  // steps where they leave a window, sum again what such a value leaves.
  std::vector<char> odd_rows(wh, 0);
  // The window rows whose pixels were all opaque when premultiplied (RGBA only).
  std::vector<char> opaque_rows(wh, 0);
  // Window row y as samples: decoded from the source's codes where it gives them, a tile
  // column's run at a time, which are the values its rows of samples hold (without the reader's
  // look-up of every tile and buffers of its own for each row); else read.
  const auto read_row = [&](std::int32_t y, std::vector<float>& to) {
    if (!source) {
      read({window.x0, y, window.x1, y + 1}, to);
      return;
    }
    to.resize(std::size_t(window.width()) * c);
    for (std::int32_t x = window.x0; x < window.x1;) {
      const std::int32_t next = std::min<std::int32_t>(window.x1, (x | 255) + 1);
      decode_codes(source(x, y), std::size_t(next - x) * c,
                   to.data() + std::size_t(x - window.x0) * c);
      x = next;
    }
  };
  // The passes of window row r into `out`, `odd` where the row holds values that are not finite.
  const auto passes = [&](std::size_t r, std::span<float> out, bool odd) {
    thread_local std::vector<float> span, line, next, scratch;
    const std::int32_t y = window.y0 + std::int32_t(r);
    read_row(y, span);
    if (premul) opaque_rows[r] = premultiply(span, c) ? 1 : 0;
    // The first pass reads the row in place, its ends repeated out to the full reach.
    std::size_t len = std::size_t(window.width()) + std::size_t(left + right);
    for (std::size_t p = 0; p < radii.size(); ++p) {
      const std::size_t next_len = len - 2 * radii[p];
      std::span<float> dst = out;
      if (p + 1 < radii.size()) {
        next.resize(next_len * c);
        dst = next;
      }
      if (p == 0)
        box_pass_edges(span, std::size_t(left), std::size_t(right), dst, c, radii[p], scratch, odd);
      else
        box_pass_edges(line, 0, 0, dst, c, radii[p], scratch, odd);
      if (p + 1 < radii.size()) std::swap(line, next);
      len = next_len;
    }
    if (radii.empty() && !span.empty())
      for (std::size_t i = 0; i < tw; ++i) {
        const std::size_t k =
            i < std::size_t(left) ? 0 : std::min(i - std::size_t(left), span.size() / c - 1);
        std::copy_n(span.begin() + std::ptrdiff_t(k * c), c, out.begin() + std::ptrdiff_t(i * c));
      }
  };
  // A value that is not finite, once it entered a running sum, stays in it to the row's end: a row
  // whose last pixel is finite held none (nor did a sum overflow), and only another row is looked
  // at again and, where its samples are not all finite, worked with the sums kept to their
  // windows.
  const auto mend_row = [&](std::size_t r, std::span<float> out) {
    if (radii.empty() || out.size() < c || !holds_non_finite(out.last(c))) return;
    thread_local std::vector<float> raw;
    const std::int32_t y = window.y0 + std::int32_t(r);
    read({window.x0, y, window.x1, y + 1}, raw);
    if (!holds_non_finite(raw)) return;
    odd_rows[r] = 1;
    passes(r, out, true);
  };
  const auto row_pass = [&](std::size_t r, std::span<float> out) {
    if (work.cancel()) return;
    passes(r, out, false);
    mend_row(r, out);
  };
  // Rows r and r + 1 into `out` and `second` (none when it is empty); a single pass over pixels of
  // three or four samples moves the two rows side by side.
  const auto row_pair = [&](std::size_t r, std::span<float> out, std::span<float> second) {
    if (second.empty() || (c != 4 && c != 3) || radii.size() != 1) {
      row_pass(r, out);
      if (!second.empty()) row_pass(r + 1, second);
      return;
    }
    if (work.cancel()) return;
    thread_local std::vector<float> first_row, second_row;
    const std::int32_t y = window.y0 + std::int32_t(r);
    read_row(y, first_row);
    read_row(y + 1, second_row);
    if (premul) {
      opaque_rows[r] = premultiply(first_row, c) ? 1 : 0;
      opaque_rows[r + 1] = premultiply(second_row, c) ? 1 : 0;
    }
    const std::size_t w = std::min(first_row.size(), second_row.size()) / c;
    if (c == 4)
      box_run4<2, false>({first_row.data(), second_row.data()}, w, std::size_t(left),
                         std::size_t(right), {out.data(), second.data()}, tw, radii[0]);
    else
      box_run4<2, false, 3>({first_row.data(), second_row.data()}, w, std::size_t(left),
                            std::size_t(right), {out.data(), second.data()}, tw, radii[0]);
    // A row alone gives the bits of the pair.
    mend_row(r, out);
    mend_row(r + 1, second);
  };
  // A single pass over 8-bit pixels of three samples without alpha, whose codes the source
  // gives, decodes them on the way into the row pass, four rows at a time where the processor
  // has the lanes for it: the bits of decoding the rows first (`detail::box_codes3_avx512`).
  // Codes decode to finite values, so no row needs mending. A band's rows then make four tasks,
  // which more than four threads would share with idle ones: there two rows a task go the
  // other way.
  const bool from_codes = source && c == 3 && !premul && radii.size() == 1 && window.width() > 0 &&
                          detail::code_lanes() && tbb::this_task_arena::max_concurrency() <= 4;
  const auto row_codes = [&](std::size_t r, std::size_t count,
                             const std::array<std::span<float>, 4>& out) {
    if (work.cancel()) return;
    // Each row's codes side by side, sixteen bytes to spare; rows past the count are zeros
    // whose outputs go to a row of their own.
    thread_local std::vector<std::uint8_t> copy;
    thread_local std::vector<float> spare;
    thread_local std::vector<const std::uint8_t*> lines;
    lines.clear();
    const auto ww = std::size_t(window.width());
    const std::size_t stride = 3 * ww + 16;
    copy.resize(4 * stride);
    spare.resize(tw * 3);
    std::array<const std::uint8_t*, 4> rows;
    std::array<float*, 4> dst;
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint8_t* const to = copy.data() + k * stride;
      rows[k] = to;
      dst[k] = k < count ? out[k].data() : spare.data();
      if (k >= count) {
        std::memset(to, 0, stride);
        continue;
      }
      const std::int32_t y = window.y0 + std::int32_t(r + k);
      // The lines of the same row of the next four are asked of memory while the pass works
      // these, so that they are in the cache when a task after this one copies them.
      const bool ahead = y + 4 < window.y1;
      for (std::int32_t x = window.x0; x < window.x1;) {
        const std::int32_t next = std::min<std::int32_t>(window.x1, (x | 255) + 1);
        const auto bytes = 3 * std::size_t(next - x);
        if (ahead) {
          const std::uint8_t* const later = source(x, y + 4);
          for (std::size_t at = 0; at < bytes; at += 64) lines.push_back(later + at);
        }
        std::memcpy(to + 3 * std::size_t(x - window.x0), source(x, y), bytes);
        x = next;
      }
    }
    detail::box_codes3_avx512(rows.data(), ww, std::size_t(left), std::size_t(right), dst.data(),
                              tw, radii[0], lines.data(), lines.size());
  };
  // Rows a task of the streamed pass: four from codes, else two.
  const auto row_group = [&](std::size_t r, std::size_t count,
                             const std::array<std::span<float>, 4>& out) {
    if (from_codes) {
      row_codes(r, count, out);
      return;
    }
    for (std::size_t k = 0; k < count; k += 2)
      row_pair(r + k, out[k], k + 1 < count ? out[k + 1] : std::span<float>{});
  };
  const auto reserve_rows = [&](std::size_t count) {
    if (buffers.rows_size < count * tw * c) {
      buffers.rows.reset();
      buffers.rows.reset(new float[count * tw * c]);
      buffers.rows_size = count * tw * c;
    }
    return std::span<float>(buffers.rows.get(), count * tw * c);
  };
  // Strips of 64 columns aligned in document coordinates: the pieces.
  std::vector<Rect> strips;
  for (std::int64_t x = target.x0; x < target.x1;) {
    const std::int64_t next = std::min<std::int64_t>((x >> 6 << 6) + 64, target.x1);
    strips.push_back({std::int32_t(x), target.y0, std::int32_t(next), target.y1});
    x = next;
  }
  pieces.resize(strips.size());
  if (radii.size() == 1) {
    box_stream(buffers.sums, strips, pieces, row_group, from_codes ? 4 : 2, reserve_rows, wh, tw,
               th, c, std::size_t(top), radii[0], premul, odd_rows, opaque_rows, work, sink, codes);
    return !work.cancel();
  }
  const std::span<float> rows = reserve_rows(wh);
  photo_util::par_rows(rows, tw * c, row_pass);
  const bool any_odd = std::find(odd_rows.begin(), odd_rows.end(), 1) != odd_rows.end();

  // Column stage: each strip's whole column through the passes.
  photo_util::par_for(strips.size(), [&](std::size_t s) {
    pieces[s].rect = strips[s];
    if (work.cancel()) {
      pieces[s].samples.clear();
      return;
    }
    const auto sw = std::size_t(strips[s].width());
    const std::size_t seg = sw * c;
    const std::size_t off = std::size_t(strips[s].x0 - target.x0) * c;
    const std::size_t full = wh + std::size_t(top + bottom);
    // The pass buffers stay with the thread from one strip to the next (no parallel loop runs
    // inside) and with the workspace from one call to the next; they only grow, so that no pass
    // zero-fills what it is about to write.
    auto& [col, next, scratch] = buffers.columns.local();
    // Element i of the strip's column before the first pass: its window row, the outermost rows
    // repeated above and below. The first pass reads the rows in place, with no copy.
    const float* const base = rows.data() + off;
    const auto window_row = [&](std::size_t i) {
      const std::int64_t r =
          std::clamp<std::int64_t>(std::int64_t(i) - top, 0, std::int64_t(wh) - 1);
      return base + std::size_t(r) * tw * c;
    };
    // Assigned into the storage the piece had in the last call; the last pass writes into it.
    std::vector<float>& samples = pieces[s].samples;
    // Rows of finite values go through the passes together; stored as codes, each output row is
    // divided and encoded at once, and the piece keeps no samples.
    if (!radii.empty() && radii.size() <= kColumnPasses && !any_odd) {
      const auto divide = [&](float* r) {
        if (premul) unpremultiply(std::span<float>(r, seg), c);
      };
      if (codes) {
        samples.clear();
        if (next.size() < seg) next.resize(seg);
        column_passes(
            window_row, [&](std::size_t) { return next.data(); },
            [&](std::size_t j) {
              divide(next.data());
              corvanthel_raster::detail::encode_samples(
                  corvanthel_color::SampleType::U8, next.data(), seg,
                  codes(strips[s].x0, strips[s].y0 + std::int32_t(j)));
            },
            seg, full, radii, col);
      } else {
        samples.resize(th * seg);
        column_passes(
            window_row, [&](std::size_t j) { return samples.data() + j * seg; },
            [&](std::size_t j) { divide(samples.data() + j * seg); }, seg, full, radii, col);
      }
      return;
    }
    samples.resize(th * seg);
    if (radii.empty()) {
      for (std::size_t i = 0; i < th; ++i)
        std::copy_n(window_row(i), seg, samples.begin() + std::ptrdiff_t(i * seg));
      if (premul) unpremultiply(samples, c);
      return;
    }
    // Which elements of the pass's column may hold values that are not finite: those of odd
    // rows, then the outputs of each pass whose window takes one of them.
    std::vector<char> odd, odd_next;
    if (any_odd) {
      odd.resize(full);
      for (std::size_t i = 0; i < full; ++i)
        odd[i] = odd_rows[std::size_t(
            std::clamp<std::int64_t>(std::int64_t(i) - top, 0, std::int64_t(wh) - 1))];
    }
    const auto is_odd = [&](std::size_t i) { return any_odd && odd[i] != 0; };
    std::size_t len = full;
    for (std::size_t p = 0; p < radii.size(); ++p) {
      const std::size_t next_len = len - 2 * radii[p];
      const bool last = p + 1 == radii.size();
      float* dst = samples.data();
      if (!last) {
        if (next.size() < next_len * seg) next.resize(next_len * seg);
        dst = next.data();
      }
      const auto finish = [&](std::size_t j) {
        if (last && premul) unpremultiply(std::span<float>(dst + j * seg, seg), c);
      };
      if (p == 0)
        column_pass(window_row, is_odd, dst, seg, len, next_len, radii[p], scratch, finish);
      else
        column_pass([&](std::size_t i) { return col.data() + i * seg; }, is_odd, dst, seg, len,
                    next_len, radii[p], scratch, finish);
      if (!last) std::swap(col, next);
      if (any_odd && !last) {
        // Output j of the pass takes inputs j .. j + 2r.
        const std::size_t b = 2 * radii[p] + 1;
        odd_next.assign(next_len, 0);
        std::size_t held = 0;
        for (std::size_t e = 0; e < std::min(b, len); ++e) held += odd[e] != 0;
        for (std::size_t j = 0; j < next_len; ++j) {
          odd_next[j] = held > 0;
          if (j + b < len) held += odd[j + b] != 0;
          held -= odd[j] != 0;
        }
        std::swap(odd, odd_next);
      }
      len = next_len;
    }
  });
  if (work.cancel()) return false;
  if (sink || codes) {
    const std::vector<std::size_t> groups = tile_columns(strips);
    photo_util::par_for(groups.size() - 1, [&](std::size_t g) {
      const std::span<Piece> group =
          std::span<Piece>(pieces).subspan(groups[g], groups[g + 1] - groups[g]);
      if (!codes) {
        sink(group);
        return;
      }
      // Pieces of finite rows were stored as codes by the column stage and hold no samples.
      for (const Piece& p : group) {
        if (p.samples.empty()) continue;
        const std::size_t seg = std::size_t(p.rect.width()) * c;
        for (std::int32_t y = p.rect.y0; y < p.rect.y1; ++y)
          corvanthel_raster::detail::encode_samples(
              corvanthel_color::SampleType::U8, p.samples.data() + std::size_t(y - p.rect.y0) * seg,
              seg, codes(p.rect.x0, y));
      }
    });
  }
  return true;
}

std::vector<std::pair<std::int32_t, std::int32_t>> smart_offsets(float radius,
                                                                 BlurQuality quality) {
  const float r = std::isnan(radius) ? 0.1f : std::clamp(radius, 0.1f, 100.0f);
  const auto big = std::int32_t(std::ceil(r));
  const float d = quality == BlurQuality::Low      ? 4.0f
                  : quality == BlurQuality::Medium ? 7.0f
                                                   : 12.0f;
  const std::int32_t step = std::max<std::int32_t>(1, std::int32_t(std::ceil(float(big) / d)));
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  const std::int32_t per_side = 2 * big / step + 1;
  out.reserve(std::size_t(std::max(per_side * per_side, 4)));
  for (std::int32_t dy = -big; dy <= big; dy += step)
    for (std::int32_t dx = -big; dx <= big; dx += step)
      if (r * r + 0.5f >= float(dx * dx + dy * dy)) out.emplace_back(dx, dy);
  return out;
}

}  // namespace corvanthel_algo::blur
