// Feathering of selection masks: a separable Gaussian, rows then 64-column strips, whose cost
// per sample does not grow with the radius. Small kernels are explicit taps; larger ones are a
// five-term cosine series slid along each line in constant time, used only when it stays within
// 0.3/255 of the exact taps. Work is confined to the occupied part of the mask plus the blur's
// reach, and uniform windows output their value exactly, so selected interiors stay exactly 1.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <optional>
#include <variant>

#include "corvanthel_algo/selection.hpp"

namespace corvanthel_algo::selection {

namespace {

constexpr std::size_t kTerms = 5;
constexpr std::size_t kStrip = 64;

// Holds what a sliding window needs. The trigonometric values are worked out once, so moving by a
// sample costs a fixed number of multiplications per term whatever the value of half. coeffs[0]
// weights the plain sum and coeffs[t + 1] weights cosine term t; step, leave, enter, gains and
// freqs are all indexed by t.
struct CosineKernel {
  std::array<std::complex<double>, kTerms> step;
  std::array<std::complex<double>, kTerms> leave;
  std::array<std::complex<double>, kTerms> enter;
  std::size_t half = 0;
  std::array<double, kTerms + 1> coeffs{};
  std::array<double, kTerms> gains{};
  std::array<double, kTerms> freqs{};
};

struct Taps {
  std::vector<float> weights;  // 2m + 1, centre at m
};

using Kernel = std::variant<Taps, std::shared_ptr<const CosineKernel>>;

// Mirrors the one-sided kernel g around the centre: with m = 2 the weights are g[2], g[1], g[0],
// g[1], g[2].
Taps taps(const std::vector<double>& g, std::size_t m) {
  Taps t;
  t.weights.resize(2 * m + 1);
  for (std::size_t i = 0; i <= 2 * m; ++i) t.weights[i] = static_cast<float>(g[i >= m ? i - m : m - i]);
  return t;
}

// Picks the kernel form for lines of len samples. The norm is summed over the full radius r even
// when the kernel is cut shorter, so the weights that remain keep their true Gaussian size and the
// lost tail counts as zeros.
Kernel make_kernel(double sigma, std::size_t r, std::size_t len) {
  const double two_s2 = 2.0 * sigma * sigma;
  double norm = 1.0;
  for (std::size_t j = 1; j <= r; ++j) norm += 2.0 * std::exp(-static_cast<double>(j) * static_cast<double>(j) / two_s2);
  // Two samples of a line are at most len - 1 apart, so longer offsets could not reach anything: r
  // = 15 with len = 8 gives m = 7.
  const std::size_t m = len == 0 ? 0 : std::min(r, len - 1);
  if (m == 0) return Taps{{static_cast<float>(1.0 / norm)}};
  std::vector<double> g(m + 1);
  for (std::size_t j = 0; j <= m; ++j) g[j] = std::exp(-static_cast<double>(j) * static_cast<double>(j) / two_s2) / norm;
  if (m <= 12) return taps(g, m);

  // Term k completes k + 1 half turns over m + 1 samples, so these frequencies depend on m alone,
  // not on sigma.
  std::array<double, kTerms> freqs{};
  for (std::size_t k = 0; k < kTerms; ++k)
    freqs[k] = static_cast<double>(k + 1) * M_PI / static_cast<double>(m + 1);
  const auto phi = [&](std::size_t k, std::size_t j) {
    return k == 0 ? 1.0 : std::cos(freqs[k - 1] * static_cast<double>(j));
  };
  // Normal equations of a least-squares fit of the constant and five cosines to g. Offsets j and
  // -j share a value, so each j above 0 counts twice.
  double a[kTerms + 1][kTerms + 1] = {};
  double b[kTerms + 1] = {};
  for (std::size_t j = 0; j <= m; ++j) {
    const double w = j == 0 ? 1.0 : 2.0;
    double p[kTerms + 1];
    for (std::size_t k = 0; k <= kTerms; ++k) p[k] = phi(k, j);
    for (std::size_t k = 0; k <= kTerms; ++k) {
      for (std::size_t l = 0; l <= kTerms; ++l) a[k][l] += w * p[k] * p[l];
      b[k] += w * p[k] * g[j];
    }
  }
  // Gaussian elimination with partial pivoting; on equal magnitudes the lower row wins.
  bool ok = true;
  for (std::size_t c = 0; c <= kTerms && ok; ++c) {
    std::size_t pivot = c;
    for (std::size_t row = c + 1; row <= kTerms; ++row)
      if (std::abs(a[row][c]) >= std::abs(a[pivot][c])) pivot = row;
    // The negated comparison also rejects a NaN pivot, which then falls back to explicit taps like
    // a singular system does.
    if (!(std::abs(a[pivot][c]) >= 1e-12)) {
      ok = false;
      break;
    }
    if (pivot != c) {
      std::swap(a[pivot], a[c]);
      std::swap(b[pivot], b[c]);
    }
    for (std::size_t row = c + 1; row <= kTerms; ++row) {
      const double f = a[row][c] / a[c][c];
      for (std::size_t k = c; k <= kTerms; ++k) a[row][k] -= f * a[c][k];
      b[row] -= f * b[c];
    }
  }
  std::array<double, kTerms + 1> coeffs{};
  if (ok) {
    // Back substitution from the last unknown to the first; the test decrements c, so the unsigned
    // index stops after 0 without wrapping inside the body.
    for (std::size_t c = kTerms + 1; c-- > 0;) {
      double s = b[c];
      for (std::size_t k = c + 1; k <= kTerms; ++k) s -= a[c][k] * coeffs[k];
      coeffs[c] = s / a[c][c];
    }
    for (double c : coeffs) ok = ok && std::isfinite(c);
  }
  if (ok) {
    const auto series = [&](std::size_t j) {
      double v = coeffs[0];
      for (std::size_t k = 1; k <= kTerms; ++k) v += coeffs[k] * phi(k, j);
      return v;
    };
    // Adds the absolute error over all 2m + 1 offsets. The fit includes a constant, so positive
    // and negative errors balance up to rounding, and half the total bounds the output error for
    // samples between 0 and 1.
    double err = std::abs(series(0) - g[0]);
    for (std::size_t j = 1; j <= m; ++j) err += 2.0 * std::abs(series(j) - g[j]);
    err *= 0.5;
    ok = std::isfinite(err) && !(err > 0.3 / 255.0);
  }
  if (!ok) return taps(g, m);

  auto k = std::make_shared<CosineKernel>();
  k->half = m;
  k->coeffs = coeffs;
  k->freqs = freqs;
  const double md = static_cast<double>(m);
  for (std::size_t t = 0; t < kTerms; ++t) {
    const double w = freqs[t];
    k->step[t] = {std::cos(w), -std::sin(w)};
    k->leave[t] = {std::cos(w * md), -std::sin(w * md)};
    k->enter[t] = {std::cos(w * md), std::sin(w * md)};
    // The window's response to a constant 1. At these frequencies it comes to about +1 for the
    // first term, -1 for the second, and so on alternating.
    double s = 1.0;
    for (std::size_t j = 1; j <= m; ++j) s += 2.0 * std::cos(w * static_cast<double>(j));
    k->gains[t] = s;
  }
  return std::shared_ptr<const CosineKernel>(std::move(k));
}

// The state of a sliding cosine window: the plain sum and the five complex sums.
struct SlideState {
  double sum = 0.0;
  std::array<std::complex<double>, kTerms> z{};

  // Loads the state that a full window of equal values v would have. The sine parts cancel by
  // symmetry, hence the zero imaginary parts, and rounding errors gathered by earlier slides are
  // dropped.
  void set_constant(const CosineKernel& k, double v) {
    sum = static_cast<double>(2 * k.half + 1) * v;
    for (std::size_t t = 0; t < kTerms; ++t) z[t] = {k.gains[t] * v, 0.0};
  }
  // Moves the window centre forward by one. z sums x[p] * e^(iw(p - i)), so out is removed at its
  // old offset -m before the rotation by step, and in is added at its new offset +m after it.
  // Changing that order would give both samples the wrong phase.
  void slide(const CosineKernel& k, double out, double in) {
    sum += in - out;
    for (std::size_t t = 0; t < kTerms; ++t) z[t] = k.step[t] * (z[t] - k.leave[t] * out) + k.enter[t] * in;
  }
  // The real part of z is the cosine sum, which is what the symmetric kernel needs; the imaginary
  // part exists only so that the rotation works.
  float value(const CosineKernel& k) const {
    double v = k.coeffs[0] * sum;
    for (std::size_t t = 0; t < kTerms; ++t) v += k.coeffs[t + 1] * z[t].real();
    return static_cast<float>(v);
  }
};

// One line of n values read through `x`, filtered into `out`.
template <typename X>
void filter_line(const Kernel& kernel, std::size_t n, X&& x, float* out) {
  if (const auto* t = std::get_if<Taps>(&kernel)) {
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(t->weights.size() / 2);
    for (std::size_t i = 0; i < n; ++i) {
      float acc = 0.0f;
      for (std::ptrdiff_t tap = 0; tap <= 2 * m; ++tap) {
        const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(i) + tap - m;
        // Samples past either end count as zero and the weights are not rescaled, so values fade
        // towards the ends of the line.
        if (p < 0 || p >= static_cast<std::ptrdiff_t>(n)) continue;
        acc += t->weights[static_cast<std::size_t>(tap)] * x(static_cast<std::size_t>(p));
      }
      out[i] = acc;
    }
    return;
  }
  const CosineKernel& k = *std::get<std::shared_ptr<const CosineKernel>>(kernel);
  const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(k.half);
  const std::ptrdiff_t sn = static_cast<std::ptrdiff_t>(n);
  // run_end[p] is one past the stretch of equal values that starts at p: the samples 1, 1, 0 give
  // 2, 2, 3. One lookup then tells whether a whole window is uniform.
  std::vector<std::size_t> run_end(n);
  if (n > 0) run_end[n - 1] = n;
  for (std::size_t p = n - 1; n > 0 && p-- > 0;) run_end[p] = x(p) == x(p + 1) ? run_end[p + 1] : p + 1;
  SlideState s;
  bool valid = false;
  for (std::ptrdiff_t i = 0; i < sn; ++i) {
    const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(i - m, 0);
    const std::ptrdiff_t hi = std::min(i + m + 1, sn);
    const float v = x(static_cast<std::size_t>(lo));
    // A non-zero value may be copied only if the window lies fully inside the line, because the
    // zeros beyond the ends would lower the result. A window of zeros needs no such test.
    if (static_cast<std::ptrdiff_t>(run_end[static_cast<std::size_t>(lo)]) >= hi && (v == 0.0f || (i >= m && i + m < sn))) {
      out[i] = v;
      s.set_constant(k, v);
      valid = true;
      continue;
    }
    // The state must describe the window centred on i - 1. Both other branches leave it so, which
    // means the direct sum below runs at most once, for the first sample.
    if (valid) {
      const double x_out = i > m ? x(static_cast<std::size_t>(i - m - 1)) : 0.0;
      const double x_in = i + m < sn ? x(static_cast<std::size_t>(i + m)) : 0.0;
      s.slide(k, x_out, x_in);
    } else {
      s = SlideState{};
      for (std::ptrdiff_t p = lo; p < hi; ++p) {
        const double xv = x(static_cast<std::size_t>(p));
        if (xv == 0.0) continue;
        const double d = static_cast<double>(p - i);
        s.sum += xv;
        for (std::size_t t = 0; t < kTerms; ++t) s.z[t] += std::complex<double>(xv * std::cos(k.freqs[t] * d), xv * std::sin(k.freqs[t] * d));
      }
      valid = true;
    }
    out[i] = s.value(k);
  }
}

// The column pass over one strip of `cols` columns and `rows` region rows; `row(r)` gives the
// strip's values of region row r, or null for a row of zeros.
template <typename Row>
void filter_strip(const Kernel& kernel, std::size_t rows, std::size_t cols, Row&& row, float* out) {
  // filter_line writes consecutive samples, so each column goes through a temporary line and is
  // then spread back with a stride of cols.
  if (std::holds_alternative<Taps>(kernel)) {
    std::vector<float> line(rows);
    for (std::size_t c = 0; c < cols; ++c) {
      filter_line(kernel, rows, [&](std::size_t r) { const float* p = row(r); return p ? p[c] : 0.0f; }, line.data());
      for (std::size_t r = 0; r < rows; ++r) out[r * cols + c] = line[r];
    }
    return;
  }
  const CosineKernel& k = *std::get<std::shared_ptr<const CosineKernel>>(kernel);
  const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(k.half);
  const std::ptrdiff_t sn = static_cast<std::ptrdiff_t>(rows);
  const auto value = [&](std::size_t r, std::size_t c) { const float* p = row(r); return p ? p[c] : 0.0f; };
  // Whether each row is uniform across the strip, with its value.
  std::vector<char> uniform(rows);
  std::vector<float> uval(rows);
  // A null row counts as uniform with value 0, so stretches of empty rows take the shortcut below.
  for (std::size_t r = 0; r < rows; ++r) {
    const float* p = row(r);
    uval[r] = p ? p[0] : 0.0f;
    bool u = true;
    for (std::size_t c = 1; p && c < cols && u; ++c) u = p[c] == p[0];
    uniform[r] = u;
  }
  std::vector<std::size_t> run_end(rows);
  if (rows > 0) run_end[rows - 1] = rows;
  for (std::size_t r = rows - 1; rows > 0 && r-- > 0;)
    run_end[r] = uniform[r] && uniform[r + 1] && uval[r] == uval[r + 1] ? run_end[r + 1] : r + 1;
  // One sliding state per column, all advanced together row by row, so memory is read along the
  // rows instead of down each column.
  std::vector<SlideState> states(cols);
  bool valid = false;
  for (std::ptrdiff_t i = 0; i < sn; ++i) {
    const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(i - m, 0);
    const std::ptrdiff_t hi = std::min(i + m + 1, sn);
    const std::size_t ulo = static_cast<std::size_t>(lo);
    const float v = uval[ulo];
    float* o = out + static_cast<std::size_t>(i) * cols;
    // The same shortcut as in filter_line, but it needs every column of the strip to be constant
    // over the window and to share one value.
    if (uniform[ulo] && static_cast<std::ptrdiff_t>(run_end[ulo]) >= hi && (v == 0.0f || (i >= m && i + m < sn))) {
      for (std::size_t c = 0; c < cols; ++c) {
        o[c] = v;
        states[c].set_constant(k, v);
      }
      valid = true;
      continue;
    }
    for (std::size_t c = 0; c < cols; ++c) {
      SlideState& s = states[c];
      if (valid) {
        const double x_out = i > m ? value(static_cast<std::size_t>(i - m - 1), c) : 0.0;
        const double x_in = i + m < sn ? value(static_cast<std::size_t>(i + m), c) : 0.0;
        s.slide(k, x_out, x_in);
      } else {
        s = SlideState{};
        for (std::ptrdiff_t p = lo; p < hi; ++p) {
          const double xv = value(static_cast<std::size_t>(p), c);
          if (xv == 0.0) continue;
          const double d = static_cast<double>(p - i);
          s.sum += xv;
          for (std::size_t t = 0; t < kTerms; ++t)
            s.z[t] += std::complex<double>(xv * std::cos(k.freqs[t] * d), xv * std::sin(k.freqs[t] * d));
        }
      }
      o[c] = s.value(k);
    }
    // Set after the column loop, since on the first row each column still has to build its own
    // sum.
    valid = true;
  }
}

// Half-open ranges: x1 and y1 are one past the last non-zero column and row.
struct Bounds {
  std::size_t x0, x1, y0, y1;
};

std::optional<Bounds> nonzero_bounds(std::span<const float> mask, std::size_t w, std::size_t h) {
  std::optional<Bounds> b;
  for (std::size_t y = 0; y < h; ++y) {
    if ((y + 1) * w > mask.size()) break;
    const float* row = mask.data() + y * w;
    // first == w marks a row in which nothing was found.
    std::size_t first = w, last = 0;
    for (std::size_t x = 0; x < w; ++x)
      if (row[x] != 0.0f) {
        if (first == w) first = x;
        last = x;
      }
    if (first == w) continue;
    if (!b) b = Bounds{first, last + 1, y, y + 1};
    b->x0 = std::min(b->x0, first);
    b->x1 = std::max(b->x1, last + 1);
    b->y1 = y + 1;
  }
  return b;
}

}  // namespace

// Returns the mask unchanged when it is empty or all zero, when its size does not match w * h, or
// when the radius is below about 0.2, NaN or negative.
std::vector<float> feather(std::span<const float> mask, std::size_t w, std::size_t h, float radius) {
  std::size_t n = 0;
  // An overflowing product becomes the largest size, which no mask can match, so the size test
  // below rejects it.
  if (__builtin_mul_overflow(w, h, &n)) n = std::numeric_limits<std::size_t>::max();
  float sigma = 0.0f;
  if (std::isfinite(radius))
    sigma = std::max(radius, 0.0f) / 2.0f;
  else if (radius > 0.0f)
    sigma = 100000.0f;
  std::vector<float> copy(mask.begin(), mask.end());
  if (n == 0 || mask.size() != n || sigma < 0.1f) return copy;
  const auto bounds = nonzero_bounds(mask, w, h);
  if (!bounds) return copy;
  sigma = std::min(sigma, 100000.0f);
  // The Gaussian is cut at three sigma: radius 10 gives sigma 5 and a reach of 15 samples.
  const std::size_t r = static_cast<std::size_t>(std::ceil(3.0 * static_cast<double>(sigma)));
  // Tests before subtracting because the values are unsigned: with r = 15, x0 = 20 gives 5 and x0
  // = 10 gives 0.
  const std::size_t x_lo = bounds->x0 > r ? bounds->x0 - r : 0;
  const std::size_t x_hi = std::min(bounds->x1 + r, w);
  const std::size_t y_lo = bounds->y0 > r ? bounds->y0 - r : 0;
  const std::size_t y_hi = std::min(bounds->y1 + r, h);
  const std::size_t w_roi = x_hi - x_lo;
  const std::size_t h_roi = y_hi - y_lo;
  // Width and height of the region can limit the reach differently, so the two passes may even use
  // different kernel forms.
  const Kernel row_kernel = make_kernel(static_cast<double>(sigma), r, w_roi);
  const Kernel col_kernel = make_kernel(static_cast<double>(sigma), r, h_roi);

  // Row pass over the occupied rows.
  const std::size_t occupied = bounds->y1 - bounds->y0;
  // Rows without content stay zero under a horizontal blur, so only the occupied ones are filtered
  // and stored.
  std::vector<float> rows(occupied * w_roi);
  for (std::size_t k = 0; k < occupied; ++k) {
    const float* src = mask.data() + (bounds->y0 + k) * w + x_lo;
    filter_line(row_kernel, w_roi, [src](std::size_t i) { return src[i]; }, rows.data() + k * w_roi);
  }
  // Strip pass and assembly.
  std::vector<float> out(n, 0.0f);
  std::vector<float> strip;
  for (std::size_t s0 = 0; s0 < w_roi; s0 += kStrip) {
    const std::size_t cols = std::min(kStrip, w_roi - s0);
    strip.assign(h_roi * cols, 0.0f);
    filter_strip(
        col_kernel, h_roi, cols,
        [&](std::size_t region_row) -> const float* {
          const std::size_t y = y_lo + region_row;
          // Rows above and below the occupied band were not stored; null makes the strip pass read
          // them as zeros.
          if (y < bounds->y0 || y >= bounds->y1) return nullptr;
          return rows.data() + (y - bounds->y0) * w_roi + s0;
        },
        strip.data());
    for (std::size_t rr = 0; rr < h_roi; ++rr)
      for (std::size_t c = 0; c < cols; ++c) {
        const float v = strip[rr * cols + c];
        // Sliding sums can leave tiny rounding residue where the result should be zero; it is
        // flushed so that empty areas are exactly 0.
        out[(y_lo + rr) * w + x_lo + s0 + c] = std::abs(v) < 1e-7f ? 0.0f : v;
      }
  }
  return out;
}

}  // namespace corvanthel_algo::selection
