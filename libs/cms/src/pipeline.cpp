/*
 * Runs a chain of colour stages over float pixels, one pixel at a time in eval or in blocks of up
 * to 64 in eval_many, and shortens such a chain in optimize. Both evaluators work on sixteen
 * channel slots and carry a current channel count from stage to stage. Each stage's arithmetic
 * exists twice, in eval and in eval_stage, so a formula changed in one has to change in the other.
 * The block path hands some stages to vector kernels chosen by the processor level.
 */
#include "corvanthel_cms/pipeline.hpp"

#include <corvanthel_base/overloaded.hpp>
#include <corvanthel_base/panic.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "numeric.hpp"
#include "simd/fmath.hpp"
#include "simd/grid3.hpp"
#include "simd/level.hpp"
#include "simd/matrix_rows.hpp"

namespace corvanthel_cms::pipeline {

using corvanthel_base::overloaded;
using corvanthel_base::panic;
using detail::clamp01;

namespace {

// Callers subtract 1 from a count only after finding it greater than some length, so the count is
// at least 1 and the reported index cannot wrap.
[[noreturn]] void index_panic(std::size_t len, std::size_t index) {
  panic(fmt::format("index out of bounds: the len is {} but the index is {}", len, index));
}

// Guards the sixteen-slot arrays and the unchecked coefficient pointers of the matrix loops, so it
// has to run before them. A 3 x 4 matrix with 10 coefficients panics with length 10 and index 11.
void check_matrix(const Stage::Matrix& m) {
  if (m.rows > 16) index_panic(16, m.rows - 1);
  if (m.cols > 16) index_panic(16, m.cols - 1);
  // With rows and cols already held to 16, the product is at most 256 and cannot overflow.
  if (m.coefficients.size() < m.rows * m.cols) index_panic(m.coefficients.size(), m.rows * m.cols - 1);
  if (m.offsets.size() < m.rows) index_panic(m.offsets.size(), m.rows - 1);
}

// The white of both Lab conversions: XYZ equal to these three values gives Lab (100, 0, 0).
constexpr float kWx = 0.9642f, kWy = 1.0f, kWz = 0.8249f;
constexpr float kEpsilon = 0.008856452f;  // 216 / 24389
constexpr float kKappa = 903.2963f;       // 24389 / 27
// This is 1 + 32767 / 32768, the XYZ value that an encoded 1.0 stands for.
constexpr float kXyzScale = 1.999969482421875f;

// Tests the cube instead of t, so the switch falls near t = 0.2069, where both branches agree. At
// t = 16 / 116 the line gives 0 and below that it goes negative. NaN fails the test and stays NaN
// through the line.
float lab_f_inverse(float t) {
  const float t3 = t * t * t;
  return t3 > kEpsilon ? t3 : (116.0f * t - 16.0f) / kKappa;
}

// At kEpsilon the line gives (8 + 16) / 116, about 0.2069, which is also the cube root there, so
// the curve has no jump. Zero gives 16 / 116, which the Lab formula turns into L = 0.
float lab_f(float r) { return r > kEpsilon ? std::cbrt(r) : (kKappa * r + 16.0f) / 116.0f; }

// Decides whether optimize may drop a curve. The tolerances let exponents and samples that are off
// only by rounding still count as identities.
bool is_identity_curve(const curve::Curve& c) {
  using curve::Curve;
  return std::visit(
      overloaded{
          [](const Curve::Identity&) { return true; },
          [](const Curve::Gamma& g) { return std::abs(g.exponent - 1.0) < 1e-9; },
          [](const Curve::Parametric& p) { return p.kind == 0 && std::abs(p.params[0] - 1.0) < 1e-9; },
          [](const Curve::Table& t) {
            const std::size_t n = t.samples.size();
            // An empty table counts as an identity, while a single sample never does. Leaving
            // early for both also keeps n - 1 from being zero in the division below.
            if (n == 0) return true;
            if (n == 1) return false;
            for (std::size_t i = 0; i < n; ++i) {
              const double expected = static_cast<double>(i) / static_cast<double>(n - 1);
              // Three samples have to lie within 1 / 65535 of 0, 0.5 and 1. The negated comparison
              // makes a NaN sample fail as well.
              if (!(std::abs(static_cast<double>(t.samples[i]) - expected) <= 1.0 / 65535.0)) return false;
            }
            return true;
          },
      },
      c.value);
}

// Recognises only 3 x 3 matrices and curve sets. Clamp, grids and the connection-space conversions
// answer false, since they can change values.
bool is_identity(const Stage& s) {
  if (const auto* m = s.get_if<Stage::Matrix>()) {
    // A matrix whose vectors are too short is reported as no identity, which keeps the loops below
    // in bounds and leaves the stage in the chain for check_matrix to reject.
    if (m->rows != 3 || m->cols != 3 || m->coefficients.size() < 9 || m->offsets.size() < 3) return false;
    for (std::size_t i = 0; i < 3; ++i) {
      if (!(std::abs(m->offsets[i]) < 1e-12)) return false;
    }
    for (std::size_t i = 0; i < 9; ++i) {
      const double id = (i == 0 || i == 4 || i == 8) ? 1.0 : 0.0;
      if (!(std::abs(m->coefficients[i] - id) <= 1e-12)) return false;
    }
    return true;
  }
  // The inverse of an identity curve is again the identity, so both curve stages share one test.
  // An empty list passes too, as such a stage touches no channel.
  const std::vector<curve::Curve>* curves = nullptr;
  if (const auto* c = s.get_if<Stage::Curves>()) curves = &c->curves;
  if (const auto* c = s.get_if<Stage::InverseCurves>()) curves = &c->curves;
  if (!curves) return false;
  for (const auto& c : *curves) {
    if (!is_identity_curve(c)) return false;
  }
  return true;
}

// The index of the conversion that undoes a PCS conversion, or -1.
int counterpart(std::size_t index) {
  // The cases are positions of the alternatives in Stage::value, so reordering that variant means
  // renumbering them here.
  switch (index) {
    case 4: return 5;    // LabToXyz <-> XyzToLab
    case 5: return 4;
    case 6: return 7;    // DecodeLabV4 <-> EncodeLabV4
    case 7: return 6;
    case 8: return 9;    // DecodeLabV2 <-> EncodeLabV2
    case 9: return 8;
    case 10: return 11;  // DecodeXyz <-> EncodeXyz
    case 11: return 10;
    default: return -1;
  }
}

// Looks only at the declared size; compose checks that the vectors really hold that many values.
bool is_matrix3(const Stage& s) {
  const auto* m = s.get_if<Stage::Matrix>();
  return m && m->rows == 3 && m->cols == 3;
}

// S * P for 3 x 3 matrices with offsets: P applies first.
Stage::Matrix compose(const Stage::Matrix& s, const Stage::Matrix& p) {
  // Checked before any indexing, because is_matrix3 says nothing about the lengths of the vectors.
  for (const auto* m : {&s, &p}) {
    if (m->coefficients.size() < 9) index_panic(m->coefficients.size(), 8);
    if (m->offsets.size() < 3) index_panic(m->offsets.size(), 2);
  }
  Stage::Matrix out{std::vector<double>(9), std::vector<double>(3), 3, 3};
  const auto& a = s.coefficients;
  const auto& b = p.coefficients;
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      out.coefficients[r * 3 + c] = (a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c]) + a[r * 3 + 2] * b[6 + c];
    }
    // The earlier offset passes through the later matrix: if p adds 0.1 to each channel and s
    // doubles each channel and adds 0.05, the merged offset is 0.05 + 2 * 0.1 = 0.25.
    out.offsets[r] = s.offsets[r] + (a[r * 3] * p.offsets[0] + a[r * 3 + 1] * p.offsets[1] +
                                     a[r * 3 + 2] * p.offsets[2]);
  }
  return out;
}

}  // namespace

Stage Stage::matrix3(const std::array<double, 9>& coefficients) {
  // The offsets have to be present even when zero, since check_matrix wants one for each row.
  return Stage::Matrix{std::vector<double>(coefficients.begin(), coefficients.end()),
                       std::vector<double>(3, 0.0), 3, 3};
}

// Only matrices and grids set a new count here; the other stages pass it on. Four inputs through a
// grid with three outputs and then LabToXyz give 3.
std::size_t walk_outputs(std::span<const Stage> stages, std::size_t inputs) {
  std::size_t n = inputs;
  for (const auto& s : stages) {
    if (const auto* m = s.get_if<Stage::Matrix>()) n = m->rows;
    if (const auto* c = s.get_if<Stage::Clut>()) n = c->clut.outputs();
  }
  return n;
}

// Works on a local copy of the input and writes out only after the last stage, so in and out may
// overlap. Slots that neither the input nor a stage has filled read as 0.
void Pipeline::eval(std::span<const float> in, std::span<float> out) const {
  if (inputs > 16) index_panic(16, inputs - 1);
  if (outputs > 16) index_panic(16, outputs - 1);
  if (in.size() < inputs) index_panic(in.size(), inputs - 1);
  if (out.size() < outputs) index_panic(out.size(), outputs - 1);
  std::array<float, 16> v{};
  for (std::size_t i = 0; i < inputs; ++i) v[i] = in[i];
  // The current channel count. Slots from n upwards may still hold values from earlier stages, so
  // stages that work on the current channels have to stop at n.
  std::size_t n = inputs;
  for (const Stage& stage : stages) {
    std::visit(
        overloaded{
            [&](const Stage::Curves& s) {
              // Curves beyond the sixteenth are ignored, and channels without a curve pass through
              // unchanged.
              const std::size_t count = s.curves.size() < 16 ? s.curves.size() : 16;
              for (std::size_t i = 0; i < count; ++i) v[i] = s.curves[i].eval32(v[i]);
            },
            [&](const Stage::InverseCurves& s) {
              const std::size_t count = s.curves.size() < 16 ? s.curves.size() : 16;
              for (std::size_t i = 0; i < count; ++i) v[i] = s.curves[i].eval_inverse32(v[i]);
            },
            [&](const Stage::Matrix& m) {
              check_matrix(m);
              // Each row reads the input channels in v, so results are collected apart; writing
              // them straight to v would feed row 0's result into row 1.
              std::array<float, 16> r{};
              for (std::size_t row = 0; row < m.rows; ++row) {
                // Sums in double and rounds to float once per row. The order, offset first and
                // then columns from left to right, is also the order of the block version.
                double acc = m.offsets[row];
                const double* c = m.coefficients.data() + row * m.cols;
                for (std::size_t col = 0; col < m.cols; ++col) acc += c[col] * static_cast<double>(v[col]);
                r[row] = static_cast<float>(acc);
              }
              for (std::size_t row = 0; row < m.rows; ++row) v[row] = r[row];
              n = m.rows;
            },
            [&](const Stage::Clut& s) {
              std::array<float, 16> gin{};
              std::array<float, 16> gout{};
              // Only the current channels reach the grid; the remaining inputs stay 0 instead of
              // picking up leftovers of earlier stages.
              for (std::size_t i = 0; i < n && i < 16; ++i) gin[i] = v[i];
              s.clut.eval(gin, gout);
              for (std::size_t k = 0; k < s.clut.outputs(); ++k) v[k] = gout[k];
              n = s.clut.outputs();
            },
            [&](const Stage::LabToXyz&) {
              // Lab (50, 0, 0) gives fy = 66 / 116, about 0.569, and its cube is Y = 0.184. With a
              // and b at 0 all three terms are equal, so the result is a scaled white.
              const float fy = (v[0] + 16.0f) / 116.0f;
              const float fx = fy + v[1] / 500.0f;
              const float fz = fy - v[2] / 200.0f;
              v[0] = kWx * lab_f_inverse(fx);
              v[1] = kWy * lab_f_inverse(fy);
              v[2] = kWz * lab_f_inverse(fz);
              n = 3;
            },
            [&](const Stage::XyzToLab&) {
              // The comparison turns negative values and NaN into 0, so lab_f sees neither of them
              // here.
              const float x = v[0] > 0.0f ? v[0] : 0.0f;
              const float y = v[1] > 0.0f ? v[1] : 0.0f;
              const float z = v[2] > 0.0f ? v[2] : 0.0f;
              const float fx = lab_f(x / kWx);
              const float fy = lab_f(y);
              const float fz = lab_f(z / kWz);
              v[0] = 116.0f * fy - 16.0f;
              v[1] = 500.0f * (fx - fy);
              v[2] = 200.0f * (fy - fz);
              n = 3;
            },
            [&](const Stage::DecodeLabV4&) {
              v[0] = 100.0f * v[0];
              // The codes run from 0 to 1: 128 / 255 decodes to 0 and 1 decodes to 127.
              v[1] = 255.0f * v[1] - 128.0f;
              v[2] = 255.0f * v[2] - 128.0f;
              n = 3;
            },
            [&](const Stage::EncodeLabV4&) {
              // Clamping clips colours outside the encodable range, so L = 120 becomes 1, the same
              // code as L = 100.
              v[0] = clamp01(v[0] / 100.0f);
              v[1] = clamp01((v[1] + 128.0f) / 255.0f);
              v[2] = clamp01((v[2] + 128.0f) / 255.0f);
              n = 3;
            },
            [&](const Stage::DecodeLabV2&) {
              // Both scales are the V4 ones times 65535 / 65280. In 16-bit codes, 65280 therefore
              // means L = 100 and 32768 means a or b = 0.
              v[0] = 100.390625f * v[0];
              v[1] = 255.99609375f * v[1] - 128.0f;
              v[2] = 255.99609375f * v[2] - 128.0f;
              n = 3;
            },
            [&](const Stage::EncodeLabV2&) {
              v[0] = clamp01(v[0] / 100.390625f);
              v[1] = clamp01((v[1] + 128.0f) / 255.99609375f);
              v[2] = clamp01((v[2] + 128.0f) / 255.99609375f);
              n = 3;
            },
            [&](const Stage::DecodeXyz&) {
              for (std::size_t i = 0; i < 3; ++i) v[i] = v[i] * kXyzScale;
              n = 3;
            },
            [&](const Stage::EncodeXyz&) {
              // Negative XYZ values clip to 0 and values above kXyzScale to 1, so decoding the
              // result does not bring them back.
              for (std::size_t i = 0; i < 3; ++i) v[i] = clamp01(v[i] / kXyzScale);
              n = 3;
            },
            [&](const Stage::Clamp&) {
              for (std::size_t i = 0; i < n && i < 16; ++i) v[i] = clamp01(v[i]);
            },
        },
        stage.value);
  }
  for (std::size_t i = 0; i < outputs; ++i) out[i] = v[i];
}

namespace {

// Pixels per block of `eval_many`: sixteen channel rows of this many floats stay in the
// first-level cache.
constexpr std::size_t kBlock = 64;

// Channel rows of one block: v[channel][pixel].
using Block = std::array<std::array<float, kBlock>, 16>;

// The axes of `detail::tetrahedron`'s six tetrahedra in the order of their weights.
constexpr std::array<std::array<std::uint8_t, 3>, 6> kTetraOrder{{
    {0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {1, 0, 2}}};

// The tetrahedron `detail::tetrahedron` picks for each outcome of its five comparisons (bit 0:
// fx >= fy, 1: fy >= fz, 2: fx >= fz, 3: fx < fz, 4: fy < fz), following its branches.
constexpr std::array<std::uint8_t, 32> kTetraCase = [] {
  // All 32 keys get an entry, including combinations that numbers cannot produce, so no lookup
  // needs a check. NaN fails every comparison: three NaN fractions give key 0 and tetrahedron 5,
  // as the branches would.
  std::array<std::uint8_t, 32> t{};
  for (std::size_t key = 0; key < 32; ++key) {
    const bool x_ge_y = key & 1, y_ge_z = key & 2, x_ge_z = key & 4, x_lt_z = key & 8, y_lt_z = key & 16;
    if (x_ge_y) {
      t[key] = y_ge_z ? 0 : (x_ge_z ? 1 : 2);
    } else if (x_lt_z) {
      t[key] = y_lt_z ? 3 : 4;
    } else {
      t[key] = 5;
    }
  }
  return t;
}();

// A three-input grid over the first `m` pixels of a block: the axis positions and the tetrahedral
// kernel of `clut::Clut::eval`, inline, four outputs in one vector where there are four.
void clut3_block(const clut::Clut& g, Block& v, std::size_t m) {
  const auto& grid = g.grid();
  const auto& strides = g.strides();
  const float* d = g.data().data();
  const std::size_t outputs = g.outputs();
#if defined(__x86_64__) || defined(__i386__)
  // The vector kernels take grids with two or more points per axis and offsets below 2^31.
  if (simd::level() != simd::Level::Base && grid[0] >= 2 && grid[1] >= 2 && grid[2] >= 2 &&
      g.data().size() < (std::size_t{1} << 31)) {
    const simd::Grid3 k{
        d,
        {static_cast<std::uint32_t>(grid[0]), static_cast<std::uint32_t>(grid[1]),
         static_cast<std::uint32_t>(grid[2])},
        {static_cast<std::uint32_t>(strides[0]), static_cast<std::uint32_t>(strides[1]),
         static_cast<std::uint32_t>(strides[2])},
        outputs};
    // The kernel gets one pointer per channel row and works in place: it reads rows 0 to 2 and
    // leaves its outputs in the same block.
    std::array<float*, 16> rows{};
    for (std::size_t k = 0; k < 16; ++k) rows[k] = v[k].data();
    if (simd::level() == simd::Level::Avx2) {
      simd::grid3_rows_avx2(k, rows.data(), m);
    } else {
      simd::grid3_rows_sse41(k, rows.data(), m);
    }
    return;
  }
#endif
  for (std::size_t p = 0; p < m; ++p) {
    std::size_t base = 0;
    std::array<std::size_t, 3> step{};
    std::array<float, 3> f{};
    for (std::size_t j = 0; j < 3; ++j) {
      const std::size_t n = grid[j];
      // An axis with a single point keeps step and fraction at 0 and so adds nothing. Skipping it
      // also keeps n - 2 below from wrapping around.
      if (n < 2) continue;
      const float q = clamp01(v[j][p]) * static_cast<float>(n - 1);
      std::size_t index = detail::trunc_index(q);
      // An input of 1 would otherwise start a cell past the end. With 17 points q is 16, the index
      // drops to 15 and the fraction becomes 1, which lands exactly on the last point.
      if (index > n - 2) index = n - 2;
      f[j] = q - static_cast<float>(index);
      step[j] = strides[j];
      base += index * strides[j];
    }
    // The tetrahedron `detail::tetrahedron` picks, from a table of its comparisons instead of
    // branches (noise-like images make them unpredictable).
    const std::size_t key = static_cast<std::size_t>(f[0] >= f[1]) | static_cast<std::size_t>(f[1] >= f[2]) << 1 |
                            static_cast<std::size_t>(f[0] >= f[2]) << 2 | static_cast<std::size_t>(f[0] < f[2]) << 3 |
                            static_cast<std::size_t>(f[1] < f[2]) << 4;
    const auto& order = kTetraOrder[kTetraCase[key]];
    // Walks from the cell's origin to its far corner, one axis at a time, largest fraction first.
    // The weights 0.7, 0.5 and 0.2 leave the four corners with shares of 0.3, 0.2, 0.3 and 0.2.
    const std::size_t c1 = base + step[order[0]];
    const std::size_t c2 = c1 + step[order[1]];
    const float w1 = f[order[0]], w2 = f[order[1]], w3 = f[order[2]];
    const std::size_t c3 = base + step[0] + step[1] + step[2];
#if defined(__SSE2__)
    // The same differences, products and sums in the same order as the loop below, for four
    // outputs at once.
    if (outputs == 4) {
      const __m128 v0 = _mm_loadu_ps(d + base), v1 = _mm_loadu_ps(d + c1);
      const __m128 v2 = _mm_loadu_ps(d + c2), v3 = _mm_loadu_ps(d + c3);
      __m128 r = _mm_add_ps(v0, _mm_mul_ps(_mm_set1_ps(w1), _mm_sub_ps(v1, v0)));
      r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(w2), _mm_sub_ps(v2, v1)));
      r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(w3), _mm_sub_ps(v3, v2)));
      alignas(16) float out[4];
      _mm_store_ps(out, r);
      // Overwriting the input rows is harmless here, because this pixel's three inputs are already
      // folded into the offsets and weights.
      for (std::size_t k = 0; k < 4; ++k) v[k][p] = out[k];
      continue;
    }
#endif
    for (std::size_t k = 0; k < outputs; ++k) {
      const float v0 = d[base + k], v1 = d[c1 + k], v2 = d[c2 + k], v3 = d[c3 + k];
      v[k][p] = ((v0 + w1 * (v1 - v0)) + w2 * (v2 - v1)) + w3 * (v3 - v2);
    }
  }
}

// One stage over the first `m` pixels of a block, with `n` the channel count before it; returns
// the count after it. Each pixel goes through exactly the operations of `Pipeline::eval`.
std::size_t eval_stage(const Stage& stage, Block& v, std::size_t m, std::size_t n) {
  // std::visit needs one return type from all the lambdas, which is why the fixed counts are
  // spelled std::size_t{3}.
  return std::visit(
      overloaded{
          [&](const Stage::Curves& s) {
            const std::size_t count = s.curves.size() < 16 ? s.curves.size() : 16;
            // Curves run in place on the first m values of a row; the rest of a short last block
            // is left alone.
            for (std::size_t i = 0; i < count; ++i) s.curves[i].eval32_many(std::span<float>(v[i].data(), m));
            return n;
          },
          [&](const Stage::InverseCurves& s) {
            const std::size_t count = s.curves.size() < 16 ? s.curves.size() : 16;
            for (std::size_t i = 0; i < count; ++i) {
              s.curves[i].eval_inverse32_many(std::span<float>(v[i].data(), m));
            }
            return n;
          },
          [&](const Stage::Matrix& mat) {
            // Has to come before either path, since both the kernel and the loops below use raw
            // coefficient pointers.
            check_matrix(mat);
#if defined(__x86_64__) || defined(__i386__)
            if (simd::level() == simd::Level::Avx2) {
              std::array<float*, 16> rows{};
              for (std::size_t k = 0; k < 16; ++k) rows[k] = v[k].data();
              simd::matrix_rows_avx2(mat.coefficients.data(), mat.offsets.data(), mat.rows,
                                     mat.cols, rows.data(), m);
              return mat.rows;
            }
#endif
            // Left uninitialised on purpose of speed or not, only the first m entries of the first
            // mat.rows rows are used, and the offsets fill those before any sum. Results stay out
            // of v until all rows are done, as in eval.
            std::array<std::array<double, kBlock>, 16> acc;
            for (std::size_t row = 0; row < mat.rows; ++row) {
              const double* c = mat.coefficients.data() + row * mat.cols;
              double* a = acc[row].data();
              for (std::size_t p = 0; p < m; ++p) a[p] = mat.offsets[row];
              // Going column by column lets the inner loop run along one channel row, while each
              // pixel still adds its terms in the order eval uses.
              for (std::size_t col = 0; col < mat.cols; ++col) {
                const double k = c[col];
                const float* x = v[col].data();
                for (std::size_t p = 0; p < m; ++p) a[p] += k * static_cast<double>(x[p]);
              }
            }
            for (std::size_t row = 0; row < mat.rows; ++row) {
              for (std::size_t p = 0; p < m; ++p) v[row][p] = static_cast<float>(acc[row][p]);
            }
            return mat.rows;
          },
          [&](const Stage::Clut& s) {
            // With fewer than three current channels the general path below is needed: it feeds
            // zeros for the absent inputs, whereas clut3_block would read whatever those rows
            // hold.
            if (s.clut.inputs() == 3 && n >= 3) {
              clut3_block(s.clut, v, m);
              return s.clut.outputs();
            }
            // Cleared once for the whole block, which is enough because the loop writes the same
            // first n entries for each pixel.
            std::array<float, 16> gin{};
            std::array<float, 16> gout{};
            for (std::size_t p = 0; p < m; ++p) {
              for (std::size_t i = 0; i < n && i < 16; ++i) gin[i] = v[i][p];
              s.clut.eval(gin, gout);
              for (std::size_t k = 0; k < s.clut.outputs(); ++k) v[k][p] = gout[k];
            }
            return s.clut.outputs();
          },
          [&](const Stage::LabToXyz&) {
            for (std::size_t p = 0; p < m; ++p) {
              const float fy = (v[0][p] + 16.0f) / 116.0f;
              const float fx = fy + v[1][p] / 500.0f;
              const float fz = fy - v[2][p] / 200.0f;
              v[0][p] = kWx * lab_f_inverse(fx);
              v[1][p] = kWy * lab_f_inverse(fy);
              v[2][p] = kWz * lab_f_inverse(fz);
            }
            return std::size_t{3};
          },
          [&](const Stage::XyzToLab&) {
            // A true result means the three rows already hold Lab; otherwise the code below
            // converts them.
            if (simd::xyz_to_lab_many(v[0].data(), v[1].data(), v[2].data(), m)) return std::size_t{3};
            // The companding function over whole rows, then the Lab combination.
            std::array<std::array<float, kBlock>, 3> r;
            for (std::size_t p = 0; p < m; ++p) {
              const float x = v[0][p] > 0.0f ? v[0][p] : 0.0f;
              const float y = v[1][p] > 0.0f ? v[1][p] : 0.0f;
              const float z = v[2][p] > 0.0f ? v[2][p] : 0.0f;
              r[0][p] = x / kWx;
              r[1][p] = y;
              r[2][p] = z / kWz;
            }
            // Source and destination are the same row, so lab_f_many has to keep working in place.
            for (std::size_t i = 0; i < 3; ++i) simd::lab_f_many(r[i].data(), r[i].data(), m);
            for (std::size_t p = 0; p < m; ++p) {
              const float fx = r[0][p], fy = r[1][p], fz = r[2][p];
              v[0][p] = 116.0f * fy - 16.0f;
              v[1][p] = 500.0f * (fx - fy);
              v[2][p] = 200.0f * (fy - fz);
            }
            return std::size_t{3};
          },
          [&](const Stage::DecodeLabV4&) {
            for (std::size_t p = 0; p < m; ++p) {
              v[0][p] = 100.0f * v[0][p];
              v[1][p] = 255.0f * v[1][p] - 128.0f;
              v[2][p] = 255.0f * v[2][p] - 128.0f;
            }
            return std::size_t{3};
          },
          [&](const Stage::EncodeLabV4&) {
            for (std::size_t p = 0; p < m; ++p) {
              v[0][p] = clamp01(v[0][p] / 100.0f);
              v[1][p] = clamp01((v[1][p] + 128.0f) / 255.0f);
              v[2][p] = clamp01((v[2][p] + 128.0f) / 255.0f);
            }
            return std::size_t{3};
          },
          [&](const Stage::DecodeLabV2&) {
            for (std::size_t p = 0; p < m; ++p) {
              v[0][p] = 100.390625f * v[0][p];
              v[1][p] = 255.99609375f * v[1][p] - 128.0f;
              v[2][p] = 255.99609375f * v[2][p] - 128.0f;
            }
            return std::size_t{3};
          },
          [&](const Stage::EncodeLabV2&) {
            for (std::size_t p = 0; p < m; ++p) {
              v[0][p] = clamp01(v[0][p] / 100.390625f);
              v[1][p] = clamp01((v[1][p] + 128.0f) / 255.99609375f);
              v[2][p] = clamp01((v[2][p] + 128.0f) / 255.99609375f);
            }
            return std::size_t{3};
          },
          [&](const Stage::DecodeXyz&) {
            for (std::size_t i = 0; i < 3; ++i) {
              for (std::size_t p = 0; p < m; ++p) v[i][p] = v[i][p] * kXyzScale;
            }
            return std::size_t{3};
          },
          [&](const Stage::EncodeXyz&) {
            for (std::size_t i = 0; i < 3; ++i) {
              for (std::size_t p = 0; p < m; ++p) v[i][p] = clamp01(v[i][p] / kXyzScale);
            }
            return std::size_t{3};
          },
          [&](const Stage::Clamp&) {
            // Rows past the current count are skipped, as their contents no longer belong to the
            // pixel.
            for (std::size_t i = 0; i < n && i < 16; ++i) {
              for (std::size_t p = 0; p < m; ++p) v[i][p] = clamp01(v[i][p]);
            }
            return n;
          },
      },
      stage.value);
}

// The most channels a stage reads or writes (rows of `Block`).
std::size_t channels_touched(const Stage& stage) {
  // A curve list may be longer than sixteen; eval_many caps the result before using it as a row
  // count.
  if (const auto* c = stage.get_if<Stage::Curves>()) return c->curves.size();
  if (const auto* c = stage.get_if<Stage::InverseCurves>()) return c->curves.size();
  if (const auto* mat = stage.get_if<Stage::Matrix>()) return std::max(mat->rows, mat->cols);
  if (const auto* c = stage.get_if<Stage::Clut>()) return std::max(c->clut.inputs(), c->clut.outputs());
  return 3;  // the connection-space conversions; Clamp touches only the current channels
}

}  // namespace

void Pipeline::eval_many(const float* in, std::size_t in_stride, float* out, std::size_t out_stride,
                         std::size_t pixels) const {
  if (inputs > 16) index_panic(16, inputs - 1);
  if (outputs > 16) index_panic(16, outputs - 1);
  // Returns before the strides are checked or a pointer is used, so an empty run accepts any
  // stride and any pointers.
  if (pixels == 0) return;
  // Strides count floats from one pixel to the next. A larger output stride leaves the floats
  // between pixels untouched.
  if (in_stride < inputs) index_panic(in_stride, inputs - 1);
  if (out_stride < outputs) index_panic(out_stride, outputs - 1);
  // Rows no stage reads or writes keep whatever they hold; the others start each block as the
  // pixel's values and zeros, as in `eval`.
  std::size_t rows = std::max(inputs, outputs);
  for (const Stage& stage : stages) rows = std::max(rows, channels_touched(stage));
  rows = std::min<std::size_t>(rows, 16);
  // One block buffer serves the whole run, so it still holds the previous block's results when the
  // next one is loaded.
  Block v;
  for (std::size_t first = 0; first < pixels; first += kBlock) {
    // The last block may be short: 150 pixels run as 64, 64 and 22.
    const std::size_t m = std::min(kBlock, pixels - first);
    // The next block's input and this block's output are fetched into the cache while the
    // stages run (hints only).
    if (first + kBlock < pixels) {
      // Sized by the pixels that remain, so the hints stay within the input.
      const std::size_t next = std::min(kBlock, pixels - first - kBlock);
      const char* a = reinterpret_cast<const char*>(in + (first + kBlock) * in_stride);
      const std::size_t bytes = next * in_stride * sizeof(float);
      for (std::size_t k = 0; k < bytes; k += 64) __builtin_prefetch(a + k, 0);
    }
    {
      const char* a = reinterpret_cast<const char*>(out + first * out_stride);
      const std::size_t bytes = m * out_stride * sizeof(float);
      for (std::size_t k = 0; k < bytes; k += 64) __builtin_prefetch(a + k, 1);
    }
    // Tightly packed three-channel input is split into rows in one pass, and the loop below then
    // skips those rows.
    if (inputs == 3 && in_stride == 3) {
      const float* s = in + first * 3;
      for (std::size_t p = 0; p < m; ++p) {
        v[0][p] = s[3 * p];
        v[1][p] = s[3 * p + 1];
        v[2][p] = s[3 * p + 2];
      }
    }
    for (std::size_t i = 0; i < rows; ++i) {
      if (i < inputs) {
        if (inputs == 3 && in_stride == 3) continue;
        const float* s = in + first * in_stride + i;
        for (std::size_t p = 0; p < m; ++p) v[i][p] = s[p * in_stride];
      } else {
        // Has to be repeated for each block, because stages leave old results in these rows and
        // eval starts each pixel with zeros.
        std::fill_n(v[i].data(), m, 0.0f);
      }
    }
    std::size_t n = inputs;
    for (const Stage& stage : stages) n = eval_stage(stage, v, m, n);
    // A block is written only after it was read in full, so in and out may be the same buffer when
    // the strides are equal.
    float* d = out + first * out_stride;
    if (outputs == 3 && out_stride == 3) {
      for (std::size_t p = 0; p < m; ++p) {
        d[3 * p] = v[0][p];
        d[3 * p + 1] = v[1][p];
        d[3 * p + 2] = v[2][p];
      }
    } else if (outputs == 4 && out_stride == 4) {
      for (std::size_t p = 0; p < m; ++p) {
        d[4 * p] = v[0][p];
        d[4 * p + 1] = v[1][p];
        d[4 * p + 2] = v[2][p];
        d[4 * p + 3] = v[3][p];
      }
    } else {
      // Other layouts are written one channel at a time, stepping over the gaps between pixels.
      for (std::size_t i = 0; i < outputs; ++i) {
        for (std::size_t p = 0; p < m; ++p) d[p * out_stride + i] = v[i][p];
      }
    }
  }
}

void Pipeline::optimize() {
  // Serves as a stack, so removals can cascade: in DecodeXyz, XyzToLab, LabToXyz, EncodeXyz the
  // inner pair goes first, then EncodeXyz meets DecodeXyz and nothing remains.
  std::vector<Stage> result;
  result.reserve(stages.size());
  for (Stage& s : stages) {
    // Dropping identities first makes the stages on either side neighbours, so they can still
    // cancel or merge.
    if (is_identity(s)) continue;
    const int partner = counterpart(s.value.index());
    if (partner >= 0 && !result.empty() &&
        result.back().value.index() == static_cast<std::size_t>(partner)) {
      // The encoders clamp, so a removed pair takes its clamping with it.
      result.pop_back();
      continue;
    }
    if (is_matrix3(s) && !result.empty() && is_matrix3(result.back())) {
      // The order matters: s runs after the stage on top of the stack, so it is the left factor.
      // The merged stage also rounds to float once instead of twice.
      Stage::Matrix merged = compose(std::get<Stage::Matrix>(s.value),
                                     std::get<Stage::Matrix>(result.back().value));
      result.back() = Stage(std::move(merged));
      continue;
    }
    result.push_back(std::move(s));
  }
  // Stages kept unchanged were moved out of the old vector, which is replaced whole and not read
  // again.
  stages = std::move(result);
}

}  // namespace corvanthel_cms::pipeline
