// Transform execution: single values, serial buffer loops and the pool-parallel conversions.
#include "corvanthel_cms/transform.hpp"

#include <corvanthel_base/panic.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "numeric.hpp"
#include "transform/core.hpp"
#include "transform/pixel.hpp"
#include "transform/units.hpp"

namespace corvanthel_cms::transform {

using corvanthel_base::panic;

namespace {

constexpr std::size_t kSerialLimit = 16384;
constexpr std::size_t kUnit = 8192;

// The shaper's extended table read: no clamping, the end segments extend past 0 and 1.
inline float shaper_lookup(const std::vector<float>& t, float x) {
  const float c = x * 4096.0f;
  std::size_t e;
  if (!(c > 0.0f)) {
    e = 0;  // negative, zero and NaN
  } else if (c >= 4095.0f) {
    e = 4095;
  } else {
    e = static_cast<std::size_t>(std::floor(c));
  }
  const float lo = t[e];
  return lo + (c - static_cast<float>(e)) * (t[e + 1] - lo);
}

// Whether two float buffers share memory.
bool overlapping(std::span<const float> a, std::span<const float> b) {
  const auto a0 = reinterpret_cast<std::uintptr_t>(a.data()), b0 = reinterpret_cast<std::uintptr_t>(b.data());
  return a0 < b0 + b.size_bytes() && b0 < a0 + a.size_bytes();
}

void check_run_strides(std::size_t a, std::size_t b) {
  if (a == 0 || b == 0) panic("chunk size must be non-zero");
}

// Runs f(first_pixel, pixel_count) over the units of a buffer of `pixels` pixels: serially below
// the limit, else in units of 8192 pixels claimed one at a time by the threads of the shared
// pool (`run_units`).
template <class F>
void par_rows(std::size_t pixels, const F& f) {
  if (pixels < kSerialLimit) {
    f(std::size_t{0}, pixels);
    return;
  }
  run_units((pixels + kUnit - 1) / kUnit, [&](std::size_t u) {
    const std::size_t first = u * kUnit;
    f(first, std::min(kUnit, pixels - first));
  });
}

#if defined(__SSE2__)
// Table entries k and k + 1 of four lanes.
inline void gather(const float* t, __m128i k, __m128& lo, __m128& hi) {
  alignas(16) std::int32_t ki[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(ki), k);
  lo = _mm_setr_ps(t[ki[0]], t[ki[1]], t[ki[2]], t[ki[3]]);
  hi = _mm_setr_ps(t[ki[0] + 1], t[ki[1] + 1], t[ki[2] + 1], t[ki[3] + 1]);
}

// Three matrix rows of four pixels, one pixel per lane, in the scalar order of `apply_matrix`;
// returns whether any lane is NaN.
inline bool matrix3x4(const ShaperMatrix& matrix, const __m128 (&lin)[3], __m128 (&acc)[3]) {
  const float* m = matrix.coefficients.data();
  const float* off = matrix.offsets.data();
  __m128 nan = _mm_setzero_ps();
  for (std::size_t row = 0; row < 3; ++row) {
    __m128 a = _mm_add_ps(_mm_set1_ps(off[row]), _mm_mul_ps(lin[0], _mm_set1_ps(m[row * 3])));
    a = _mm_add_ps(a, _mm_mul_ps(lin[1], _mm_set1_ps(m[row * 3 + 1])));
    a = _mm_add_ps(a, _mm_mul_ps(lin[2], _mm_set1_ps(m[row * 3 + 2])));
    nan = _mm_or_ps(nan, _mm_cmpunord_ps(a, a));
    acc[row] = a;
  }
  return _mm_movemask_ps(nan) != 0;
}

// `output_lookup` of four lanes (none of them NaN).
inline __m128 output_lookup4(const std::vector<float>& table, __m128 value) {
  const __m128 v = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128 u = _mm_mul_ps(_mm_sqrt_ps(_mm_sqrt_ps(v)), _mm_set1_ps(4095.0f));
  __m128i k = _mm_cvttps_epi32(u);
  k = _mm_sub_epi32(k, _mm_and_si128(_mm_cmpgt_epi32(k, _mm_set1_epi32(4094)), _mm_set1_epi32(1)));
  __m128 lo, hi;
  gather(table.data(), k, lo, hi);
  return _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(u, _mm_cvtepi32_ps(k)), _mm_sub_ps(hi, lo)));
}
#endif

}  // namespace

void apply_matrix(const std::optional<ShaperMatrix>& matrix, const std::array<float, 16>& in,
                  std::array<float, 16>& out, std::size_t n) {
  if (!matrix) {
    for (std::size_t i = 0; i < n && i < 16; ++i) out[i] = in[i];
    return;
  }
  const ShaperMatrix& m = *matrix;
  const std::size_t rows = std::min<std::size_t>(m.rows, 16);
  const std::size_t cols = std::min<std::size_t>(m.cols, 16);
  for (std::size_t r = 0; r < rows; ++r) {
    float acc = m.offsets[r];
    const float* c = m.coefficients.data() + r * m.cols;
    for (std::size_t k = 0; k < cols; ++k) {
      const float p = in[k] * c[k];
      acc = acc + p;
    }
    out[r] = acc;
  }
}

void finish(const Baked& baked, std::size_t out_channels, const std::array<float, 16>& values,
            std::span<float> dst) {
  if (!baked.output_tables) {
    for (std::size_t c = 0; c < out_channels; ++c) dst[c] = values[c];
    return;
  }
  const auto& tables = *baked.output_tables;
  for (std::size_t c = 0; c < out_channels; ++c) dst[c] = output_lookup(tables[c], values[c]);
}

void Transform::eval_fast(std::span<const float> src, std::span<float> dst) const {
  const Baked& baked = *baked_;
  const std::size_t nin = in_channels();
  if (const auto* s = std::get_if<Core::Shaper>(&baked.core.value)) {
    std::array<float, 16> in{};
    for (std::size_t i = 0; i < nin && i < 16; ++i) {
      in[i] = s->tables.empty() ? src[i] : shaper_lookup(s->tables[i], src[i]);
    }
    std::array<float, 16> out{};
    apply_matrix(s->matrix, in, out, nin);
    finish(baked, out_channels(), out, dst);
  } else if (const auto* c = std::get_if<Core::Clut>(&baked.core.value)) {
    std::array<float, 16> in{};
    for (std::size_t i = 0; i < nin && i < 16; ++i) in[i] = detail::clamp01(src[i]);
    std::array<float, 16> out{};
    c->clut.eval(in, out);
    finish(baked, out_channels(), out, dst);
  } else {
    pipeline_.eval(src, dst);
  }
}

void Transform::run_u8(std::span<const std::uint8_t> src, std::size_t ss,
                       std::span<std::uint8_t> dst, std::size_t ds, std::size_t extra) const {
  check_run_strides(ss, ds);
  const std::size_t pixels = std::min(src.size() / ss, dst.size() / ds);
  baked_->kernel8(*this, src.data(), ss, dst.data(), ds, extra, pixels);
}

void Transform::run_u16(std::span<const std::uint16_t> src, std::size_t ss,
                        std::span<std::uint16_t> dst, std::size_t ds, std::size_t extra) const {
  check_run_strides(ss, ds);
  const std::size_t pixels = std::min(src.size() / ss, dst.size() / ds);
  const std::size_t nin = in_channels(), nout = out_channels();
  const std::uint16_t* s = src.data();
  std::uint16_t* d = dst.data();
  std::array<float, 16> in{};
  std::array<float, 16> res{};
  const auto scalar_pixel = [&](const std::uint16_t* sp, std::uint16_t* dp) {
    for (std::size_t i = 0; i < nin; ++i) in[i] = static_cast<float>(sp[i]) / 65535.0f;
    eval_fast(in, res);
    for (std::size_t c = 0; c < nout; ++c) dp[c] = detail::encode_u16(res[c]);
    copy_extra_samples(sp, dp, nin, nout, extra);
  };
  std::size_t p = 0;
#if defined(__SSE2__)
  // The matrix/TRC to matrix/TRC case four pixels at a time, one pixel per lane, each lane doing
  // exactly the arithmetic of `eval_fast`; blocks with a NaN take the scalar code.
  const Baked& baked = *baked_;
  const auto* sh = std::get_if<Core::Shaper>(&baked.core.value);
  if (sh && nin == 3 && nout == 3 && sh->tables.size() == 3 && sh->matrix &&
      sh->matrix->rows == 3 && sh->matrix->cols == 3 && baked.output_tables) {
    const __m128 max16 = _mm_set1_ps(65535.0f);
    for (; p + 4 <= pixels; p += 4, s += 4 * ss, d += 4 * ds) {
      __m128 lin[3];
      for (std::size_t i = 0; i < 3; ++i) {
        const __m128 x = _mm_div_ps(_mm_setr_ps(s[i], s[ss + i], s[2 * ss + i], s[3 * ss + i]), max16);
        const __m128 c = _mm_mul_ps(x, _mm_set1_ps(4096.0f));
        __m128i e = _mm_cvttps_epi32(c);
        e = _mm_sub_epi32(e, _mm_and_si128(_mm_cmpgt_epi32(e, _mm_set1_epi32(4095)), _mm_set1_epi32(1)));
        __m128 lo, hi;
        gather(sh->tables[i].data(), e, lo, hi);
        lin[i] = _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(c, _mm_cvtepi32_ps(e)), _mm_sub_ps(hi, lo)));
      }
      __m128 acc[3];
      if (matrix3x4(*sh->matrix, lin, acc)) {
        for (std::size_t j = 0; j < 4; ++j) scalar_pixel(s + j * ss, d + j * ds);
        continue;
      }
      alignas(16) std::int32_t out[3][4];
      for (std::size_t row = 0; row < 3; ++row) {
        const __m128 r = output_lookup4((*baked.output_tables)[row], acc[row]);
        _mm_store_si128(reinterpret_cast<__m128i*>(out[row]), encode4(r, 65535.0f));
      }
      for (std::size_t j = 0; j < 4; ++j) {
        std::uint16_t* dp = d + j * ds;
        for (std::size_t row = 0; row < 3; ++row) dp[row] = static_cast<std::uint16_t>(out[row][j]);
        copy_extra_samples(s + j * ss, dp, nin, nout, extra);
      }
    }
  }
#endif
#if defined(__SSE2__)
  // Three inputs through a grid of four outputs (RGB or Lab to CMYK): one pixel at a time with
  // its four outputs in the lanes of a vector, each lane doing exactly the arithmetic of
  // `eval_fast`; a pixel whose grid value is NaN takes the scalar code.
  const auto* cl = std::get_if<Core::Clut>(&baked_->core.value);
  if (cl && nin == 3 && nout == 4 && cl->clut.inputs() == 3 && cl->clut.outputs() == 4 &&
      std::ranges::all_of(cl->clut.grid(), [](std::size_t n) { return n >= 2; }) &&
      (!baked_->output_tables || baked_->output_tables->size() >= 4)) {
    const clut::Clut& grid = cl->clut;
    const float* data = grid.data().data();
    const std::size_t sx = grid.strides()[0], sy = grid.strides()[1], sz = grid.strides()[2];
    const std::size_t last[3] = {grid.grid()[0] - 2, grid.grid()[1] - 2, grid.grid()[2] - 2};
    const float span[3] = {static_cast<float>(grid.grid()[0] - 1),
                           static_cast<float>(grid.grid()[1] - 1),
                           static_cast<float>(grid.grid()[2] - 1)};
    const float* tables[4] = {};
    if (baked_->output_tables)
      for (std::size_t c = 0; c < 4; ++c) tables[c] = (*baked_->output_tables)[c].data();
    for (; p < pixels; ++p, s += ss, d += ds) {
      std::size_t base = 0;
      float f[3];
      for (std::size_t j = 0; j < 3; ++j) {
        const float x = static_cast<float>(s[j]) / 65535.0f;
        const float pos = x * span[j];
        std::size_t index = detail::trunc_index(pos);
        if (index > last[j]) index = last[j];
        f[j] = pos - static_cast<float>(index);
        base += index * grid.strides()[j];
      }
      const auto [c1, c2, w1, w2, w3] = detail::tetrahedron(base, sx, sy, sz, f[0], f[1], f[2]);
      const __m128 v0 = _mm_loadu_ps(data + base), v1 = _mm_loadu_ps(data + c1),
                   v2 = _mm_loadu_ps(data + c2), v3 = _mm_loadu_ps(data + base + sx + sy + sz);
      __m128 r = _mm_add_ps(v0, _mm_mul_ps(_mm_set1_ps(w1), _mm_sub_ps(v1, v0)));
      r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(w2), _mm_sub_ps(v2, v1)));
      r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(w3), _mm_sub_ps(v3, v2)));
      if (_mm_movemask_ps(_mm_cmpunord_ps(r, r)) != 0) {
        scalar_pixel(s, d);
        continue;
      }
      if (tables[0] != nullptr) {
        // `output_lookup` per lane, lane c reading table c.
        const __m128 v = _mm_min_ps(_mm_max_ps(r, _mm_setzero_ps()), _mm_set1_ps(1.0f));
        const __m128 u = _mm_mul_ps(_mm_sqrt_ps(_mm_sqrt_ps(v)), _mm_set1_ps(4095.0f));
        __m128i k = _mm_cvttps_epi32(u);
        k = _mm_sub_epi32(k, _mm_and_si128(_mm_cmpgt_epi32(k, _mm_set1_epi32(4094)),
                                           _mm_set1_epi32(1)));
        alignas(16) std::int32_t ki[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(ki), k);
        const __m128 lo = _mm_setr_ps(tables[0][ki[0]], tables[1][ki[1]], tables[2][ki[2]],
                                      tables[3][ki[3]]);
        const __m128 hi = _mm_setr_ps(tables[0][ki[0] + 1], tables[1][ki[1] + 1],
                                      tables[2][ki[2] + 1], tables[3][ki[3] + 1]);
        r = _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(u, _mm_cvtepi32_ps(k)), _mm_sub_ps(hi, lo)));
      }
      alignas(16) std::int32_t out[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(out), encode4(r, 65535.0f));
      for (std::size_t c = 0; c < 4; ++c) d[c] = static_cast<std::uint16_t>(out[c]);
      copy_extra_samples(s, d, nin, nout, extra);
    }
  }
#endif
  for (; p < pixels; ++p, s += ss, d += ds) scalar_pixel(s, d);
}

void Transform::run_f32(std::span<const float> src, std::size_t ss, std::span<float> dst,
                        std::size_t ds, std::size_t extra) const {
  check_run_strides(ss, ds);
  const std::size_t pixels = std::min(src.size() / ss, dst.size() / ds);
  const bool exact = options_.exact_float || std::holds_alternative<Core::None>(baked_->core.value);
  if (exact && pixels > 0 && !overlapping(src.first(pixels * ss), dst.first(pixels * ds))) {
    // Stage by stage over blocks of pixels; buffers that share memory keep the pixel-by-pixel
    // order below, in which each pixel is read just before it is written.
    pipeline_.eval_many(src.data(), ss, dst.data(), ds, pixels);
    if (extra == 0) return;
    for (std::size_t p = 0; p < pixels; ++p) {
      copy_extra_samples(src.data() + p * ss, dst.data() + p * ds, in_channels(), out_channels(), extra);
    }
    return;
  }
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::span<const float> sp = src.subspan(p * ss, ss);
    const std::span<float> dp = dst.subspan(p * ds, ds);
    if (exact) {
      pipeline_.eval(sp, dp);
    } else {
      eval_fast(sp, dp);
    }
    copy_extra_samples(sp.data(), dp.data(), in_channels(), out_channels(), extra);
  }
}

namespace {

std::size_t check_and_extra(const Transform& t, std::size_t ss, std::size_t ds, bool copy_extra) {
  if (ss == 0 || ds == 0 || ss < t.in_channels() || ds < t.out_channels()) {
    panic("pixel stride smaller than the channel count");
  }
  return copy_extra ? std::min(ds - t.out_channels(), ss - t.in_channels()) : 0;
}

}  // namespace

void Transform::convert_u8(std::span<const std::uint8_t> src, std::size_t ss,
                           std::span<std::uint8_t> dst, std::size_t ds, bool copy_extra) const {
  const std::size_t extra = check_and_extra(*this, ss, ds, copy_extra);
  const std::size_t pixels = std::min(src.size() / ss, dst.size() / ds);
  par_rows(pixels, [&](std::size_t first, std::size_t count) {
    run_u8(src.subspan(first * ss, count * ss), ss, dst.subspan(first * ds, count * ds), ds, extra);
  });
}

void Transform::convert_f32(std::span<const float> src, std::size_t ss, std::span<float> dst,
                            std::size_t ds, bool copy_extra) const {
  const std::size_t extra = check_and_extra(*this, ss, ds, copy_extra);
  const std::size_t pixels = std::min(src.size() / ss, dst.size() / ds);
  par_rows(pixels, [&](std::size_t first, std::size_t count) {
    run_f32(src.subspan(first * ss, count * ss), ss, dst.subspan(first * ds, count * ds), ds, extra);
  });
}

void Transform::convert_bytes_many(SampleKind kind, std::vector<ByteJob> jobs, std::size_t ss,
                                   std::size_t ds, bool copy_extra) const {
  const std::size_t extra = check_and_extra(*this, ss, ds, copy_extra);
  // Whether a run over `in` source samples sets every one of `out` destination samples: every
  // pixel (no more destination pixels than source ones) and every sample of each (the output
  // channels and the copied extra ones fill the stride). The destination is then not read into
  // the thread's buffer first: a fresh destination (a new tile) is first touched by its writes,
  // where a read would map it to the shared zero page and each page's write would then fault
  // again to copy it, flushing the page from every processor's TLB.
  const auto writes_all = [&](std::size_t in, std::size_t out) {
    return ds == out_channels() + extra && out % ds == 0 && out / ds <= in / ss;
  };
  const auto one = [&](const ByteJob& job) {
    const auto [src, dst] = job;
    switch (kind) {
      case SampleKind::U8:
        run_u8(src, ss, dst, ds, extra);
        return;
      // The samples go through typed buffers of this thread, kept from job to job, so that a
      // conversion of many tiles allocates (and faults in) them only once per thread.
      case SampleKind::U16: {
        thread_local std::vector<std::uint16_t> a, b;
        a.resize(src.size() / 2);
        b.resize(dst.size() / 2);
        std::memcpy(a.data(), src.data(), a.size() * 2);
        if (!writes_all(a.size(), b.size())) std::memcpy(b.data(), dst.data(), b.size() * 2);
        run_u16(a, ss, b, ds, extra);
        std::memcpy(dst.data(), b.data(), b.size() * 2);
        return;
      }
      case SampleKind::F32: {
        thread_local std::vector<float> a, b;
        a.resize(src.size() / 4);
        b.resize(dst.size() / 4);
        std::memcpy(a.data(), src.data(), a.size() * 4);
        if (!writes_all(a.size(), b.size())) std::memcpy(b.data(), dst.data(), b.size() * 4);
        run_f32(a, ss, b, ds, extra);
        std::memcpy(dst.data(), b.data(), b.size() * 4);
        return;
      }
    }
  };
  run_units(jobs.size(), [&](std::size_t i) { one(jobs[i]); });
}

void Transform::apply(std::span<float> buffer, std::size_t stride) const {
  if (stride == 0 || stride < std::max(in_channels(), out_channels())) panic("stride too small");
  const bool exact = options_.exact_float || std::holds_alternative<Core::None>(baked_->core.value);
  const std::size_t pixels = buffer.size() / stride;
  if (exact) {
    // In place stage by stage over blocks: each block is read whole before it is written.
    par_rows(pixels, [&](std::size_t first, std::size_t count) {
      float* p = buffer.data() + first * stride;
      pipeline_.eval_many(p, stride, p, stride, count);
    });
    return;
  }
  par_rows(pixels, [&](std::size_t first, std::size_t count) {
    std::array<float, 16> scratch{};
    for (std::size_t p = first; p < first + count; ++p) {
      const std::span<float> px = buffer.subspan(p * stride, stride);
      scratch.fill(0.0f);
      if (exact) {
        pipeline_.eval(px, scratch);
      } else {
        eval_fast(px, scratch);
      }
      for (std::size_t c = 0; c < out_channels(); ++c) px[c] = scratch[c];
    }
  });
}

}  // namespace corvanthel_cms::transform
