// Feather and Smooth of selection masks. Both run a row pass over the occupied rows, a column
// pass over strips of 64 columns (each step down a strip reads and writes contiguous memory) and
// an assembly pass, all on the shared pool; each phase writes disjoint memory, so the result does
// not depend on the thread count. Uniform windows of the cosine form output their value exactly,
// so selected interiors stay exactly 1 and empty areas exactly 0.
#include "corvanthel_algo/selection_blur.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/huge_vector.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "kit/gauss_taps.hpp"

namespace corvanthel_algo::selection_blur {

namespace {

constexpr std::size_t kTerms = kCosineTerms;
using Form = std::variant<Taps, std::shared_ptr<const CosineKernel>>;

// Mirrors the half kernel g[0..m] into 2m + 1 weights: for m = 2 they are g[2], g[1], g[0], g[1],
// g[2].
Taps taps(const std::vector<double>& g, std::size_t m) {
  Taps t;
  t.weights.resize(2 * m + 1);
  for (std::size_t i = 0; i <= 2 * m; ++i) t.weights[i] = static_cast<float>(g[i >= m ? i - m : m - i]);
  return t;
}

// Picks how a Gaussian of the given sigma is applied to lines of `len` samples: as explicit
// weights for short reaches, or as a constant plus a few cosines whose sums can slide, so that the
// cost per sample no longer grows with the reach. The cosine form is used only if its fit is close
// enough; otherwise the weights are used at any length.
Form make_form(double sigma, std::size_t r, std::size_t len) {
  const double two_s2 = 2.0 * sigma * sigma;
  const auto gauss = [two_s2](std::size_t j) {
    return std::exp(-static_cast<double>(j) * static_cast<double>(j) / two_s2);
  };
  // The norm covers the full radius even when the kernel is cut shorter below, so the cut weights
  // keep their true size instead of being scaled up.
  double norm = 1.0;
  for (std::size_t j = 1; j <= r; ++j) norm += 2.0 * gauss(j);
  // An offset beyond len - 1 cannot join two samples of the line: with r = 30 and 10 samples, m is
  // 9.
  const std::size_t m = len == 0 ? 0 : std::min(r, len - 1);
  if (m == 0) return Taps{{static_cast<float>(1.0 / norm)}};
  std::vector<double> g(m + 1);
  for (std::size_t j = 0; j <= m; ++j) g[j] = gauss(j) / norm;
  if (m <= 12) return taps(g, m);

  // The frequencies are multiples of π / (m + 1), so the first cosine goes through nearly half a
  // period across offsets 0 to m.
  std::array<double, kTerms> freqs{};
  for (std::size_t k = 0; k < kTerms; ++k)
    freqs[k] = static_cast<double>(k + 1) * M_PI / static_cast<double>(m + 1);
  const auto phi = [&](std::size_t k, std::size_t j) {
    return k == 0 ? 1.0 : std::cos(freqs[k - 1] * static_cast<double>(j));
  };
  // Builds the normal equations of a weighted least-squares fit of g by the constant and the
  // cosines. Offsets j and -j are handled together, hence weight 2 for every j but 0.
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
    // The negated comparison also catches NaN. A pivot this small means the system cannot be
    // solved reliably, and the explicit weights take over.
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
    // Back substitution from the last unknown to the first. The decrement sits in the condition so
    // that the unsigned index can reach 0 and stop.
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
    // Sums the absolute deviation over the whole window. Because the fit includes a constant term,
    // the signed deviations add up to zero, so half of this sum bounds the output error for inputs
    // from 0 to 1. The limit is 0.3 of one byte step.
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
  // With w the frequency, `step` turns a sum by one sample, `leave` is the factor of a sample at
  // offset -m and `enter` that of a sample at +m. `gains` is the cosine summed over the full
  // window, the real sum that a constant input of 1 gives.
  for (std::size_t t = 0; t < kTerms; ++t) {
    const double w = freqs[t];
    k->step[t] = {std::cos(w), -std::sin(w)};
    k->leave[t] = {std::cos(w * md), -std::sin(w * md)};
    k->enter[t] = {std::cos(w * md), std::sin(w * md)};
    double s = 1.0;
    for (std::size_t j = 1; j <= m; ++j) s += 2.0 * std::cos(w * static_cast<double>(j));
    k->gains[t] = s;
  }
  return std::shared_ptr<const CosineKernel>(std::move(k));
}

// The state of a sliding cosine window: the plain sum and the five complex sums.
// The complex products are written out (ac − bd, ad + bc): the same values as std::complex's for
// finite operands, without its checks for infinities on every step.
struct SlideState {
  double sum = 0.0;
  std::array<double, kTerms> re{}, im{};

  // The sine parts cancel over a symmetric window, so the imaginary sums are exactly 0. Starting
  // over from a constant also discards rounding error gathered by earlier slides.
  void set_constant(const CosineKernel& k, double v) {
    sum = static_cast<double>(2 * k.half + 1) * v;
    for (std::size_t t = 0; t < kTerms; ++t) {
      re[t] = k.gains[t] * v;
      im[t] = 0.0;
    }
  }
  // Moves the window one sample on. The order matters: the sample at offset -m is removed first,
  // then every remaining offset drops by one through the turn by `step`, and then the new sample
  // enters at +m. Adding it before the turn would put it at offset m - 1.
  void slide(const CosineKernel& k, double out, double in) {
    sum += in - out;
    for (std::size_t t = 0; t < kTerms; ++t) {
      const double wr = re[t] - k.leave[t].real() * out, wi = im[t] - k.leave[t].imag() * out;
      const double sr = k.step[t].real(), si = k.step[t].imag();
      re[t] = (sr * wr - si * wi) + k.enter[t].real() * in;
      im[t] = (sr * wi + si * wr) + k.enter[t].imag() * in;
    }
  }
  // Adds one sample of value xv at offset d from the window's centre; used to build the first
  // window directly.
  void add(const CosineKernel& k, double xv, double d) {
    sum += xv;
    for (std::size_t t = 0; t < kTerms; ++t) {
      re[t] += xv * std::cos(k.freqs[t] * d);
      im[t] += xv * std::sin(k.freqs[t] * d);
    }
  }
  // The real sums are enough, because the kernel is made of cosines alone.
  [[nodiscard]] float value(const CosineKernel& k) const {
    double v = k.coeffs[0] * sum;
    for (std::size_t t = 0; t < kTerms; ++t) v += k.coeffs[t + 1] * re[t];
    return static_cast<float>(v);
  }
};

// The edge-repeating box sum of one line of n values read through `x`, times `scale`, into
// `out(i)`.
template <typename X, typename Out>
void box_line(std::size_t n, std::size_t r, double scale, X&& x, Out&& out) {
  if (n == 0) return;
  // A window of one sample is passed through as it is, without `scale`.
  if (r == 0) {
    for (std::size_t i = 0; i < n; ++i) out(i, x(i));
    return;
  }
  // Builds the window of sample 0, with positions outside the line taking the nearest end value.
  // For n = 2 and r = 3 that is x(0) + x(1), then 2 more of x(1) and 3 more of x(0): 7 samples, as
  // 2r + 1 requires.
  const std::size_t last = n - 1;
  const std::size_t reach = std::min(r, last);
  double sum = 0.0;
  for (std::size_t j = 0; j <= reach; ++j) sum += x(j);
  sum += static_cast<double>(r - reach) * x(last) + static_cast<double>(r) * x(0);
  for (std::size_t i = 0; i < n; ++i) {
    out(i, static_cast<float>(sum * scale));
    const std::size_t in = std::min(i + r + 1, last);  // r ≤ 2^24: no overflow
    // Left of the line the sample that drops out is a repeat of x(0). With n = 4 and r = 2, the
    // step from i = 0 adds x(3) and removes x(0), and the step from i = 3 adds x(3) again and
    // removes x(1).
    const std::size_t gone = i > r ? i - r : 0;
    sum += static_cast<double>(x(in)) - static_cast<double>(x(gone));
  }
}

// Sets tiny remainders of the sliding sums to exactly 0, so that a later test against 0, as in
// nonzero_bounds, does not take them for selected pixels.
float feather_map(float v) { return std::abs(v) < 1e-7f ? 0.0f : v; }
// Raises the contrast around one half: up to 0.375 becomes 0, 0.5 stays, and from 0.625 on becomes
// 1. This turns the wide ramp of the box blur back into a narrow edge.
float smooth_map(float v) { return std::clamp((v - 0.5f) * 4.0f + 0.5f, 0.0f, 1.0f); }

// On overflow the result is the largest size_t, which then fails the callers' comparison with the
// mask's size.
std::size_t area(std::size_t w, std::size_t h) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(w, h, &n)) n = std::numeric_limits<std::size_t>::max();
  return n;
}

}  // namespace

Kernel::Kernel(double sigma, std::size_t radius, std::size_t len)
    : form(make_form(sigma, radius, len)) {}

std::size_t Kernel::half() const {
  // There are 2m + 1 weights, so integer division by 2 gives m.
  if (const auto* t = std::get_if<Taps>(&form)) return t->weights.size() / 2;
  return std::get<std::shared_ptr<const CosineKernel>>(form)->half;
}

// Grows the bounds by the margin and cuts them at the image, phrased so that nothing wraps below 0
// or overflows. With a width of 100 and columns 10 to 90, a margin of 9 gives 1 to 99 and a margin
// of 15 gives 0 to 100.
Region Region::around(const Bounds& b, std::size_t margin, std::size_t width, std::size_t height) {
  Region r;
  r.x_lo = b.x0 > margin ? b.x0 - margin : 0;
  r.y_lo = b.y0 > margin ? b.y0 - margin : 0;
  r.x_hi = margin >= width - std::min(b.x1, width) ? width : b.x1 + margin;
  r.y_hi = margin >= height - std::min(b.y1, height) ? height : b.y1 + margin;
  return r;
}

// Returns half-open bounds, or nothing when all values are 0. NaN differs from 0 and so counts as
// occupied. Values after the last full row are ignored.
std::optional<Bounds> nonzero_bounds(std::span<const float> mask, std::size_t w, std::size_t h) {
  if (w == 0) return std::nullopt;
  const std::size_t rows = std::min(h, mask.size() / w);
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  // One slot per row lets the rows be scanned in parallel; the slots are merged in order
  // afterwards.
  std::vector<std::pair<std::size_t, std::size_t>> spans(rows, {kNone, 0});
  photo_util::par_for(rows, [&](std::size_t y) {
    const float* row = mask.data() + y * w;
    std::size_t first = kNone, last = 0;
    for (std::size_t x = 0; x < w; ++x)
      if (row[x] != 0.0f) {
        first = x;
        break;
      }
    if (first == kNone) return;
    for (std::size_t x = w; x-- > first;)
      if (row[x] != 0.0f) {
        last = x;
        break;
      }
    spans[y] = {first, last};
  });
  std::optional<Bounds> b;
  for (std::size_t y = 0; y < rows; ++y) {
    const auto [first, last] = spans[y];
    if (first == kNone) continue;
    // Rows are visited from the top, so the first occupied one fixes y0 and only the other three
    // sides can still change.
    if (!b) b = Bounds{first, last + 1, y, y + 1};
    b->x0 = std::min(b->x0, first);
    b->x1 = std::max(b->x1, last + 1);
    b->y1 = y + 1;
  }
  return b;
}

// Filters one line, with samples beyond its ends counting as 0. `out` must hold at least as many
// values as `line` and must not overlap it, since outputs are written while inputs are still
// needed.
void filter_row(const Kernel& kernel, std::span<const float> line, std::span<float> out) {
  const std::size_t n = line.size();
  if (const auto* t = std::get_if<Taps>(&kernel.form)) {
    // Tap by tap, each tap added to every output it reaches: per output the same sum, in tap
    // order, as a loop over the taps of one output, but over contiguous memory.
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(t->weights.size() / 2);
    const std::ptrdiff_t sn = static_cast<std::ptrdiff_t>(n);
    const matting::detail::AddScaled add_scaled = matting::detail::add_scaled();
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
    for (std::ptrdiff_t tap = 0; tap <= 2 * m; ++tap) {
      const float w = t->weights[static_cast<std::size_t>(tap)];
      // Limits the outputs to those whose input i + tap - m lies in the line. For m = 2, tap 0
      // serves outputs from 2 to the end, and tap 4 serves outputs from 0 to n - 2.
      const std::ptrdiff_t i0 = std::max<std::ptrdiff_t>(0, m - tap);
      const std::ptrdiff_t i1 = std::min<std::ptrdiff_t>(sn, sn + m - tap);
      if (i1 > i0)
        add_scaled(out.data() + i0, line.data() + (i0 + tap - m), w,
                   static_cast<std::size_t>(i1 - i0));
    }
    return;
  }
  const CosineKernel& k = *std::get<std::shared_ptr<const CosineKernel>>(kernel.form);
  const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(k.half);
  const std::ptrdiff_t sn = static_cast<std::ptrdiff_t>(n);
  std::vector<std::size_t> run_end(n);
  if (n > 0) run_end[n - 1] = n;
  for (std::size_t p = n - 1; n > 0 && p-- > 0;)
    run_end[p] = line[p] == line[p + 1] ? run_end[p + 1] : p + 1;
  SlideState s;
  bool valid = false;
  for (std::ptrdiff_t i = 0; i < sn; ++i) {
    const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(i - m, 0);
    const std::ptrdiff_t hi = std::min(i + m + 1, sn);
    const float v = line[static_cast<std::size_t>(lo)];
    // A zero window may hang over the end, since the samples beyond it are 0 as well. Any other
    // value needs the full window inside the line. Returning v is then right because the weights
    // sum to 1: a kernel cut to the line's length has no full window, provided it was built for
    // this length.
    if (static_cast<std::ptrdiff_t>(run_end[static_cast<std::size_t>(lo)]) >= hi &&
        (v == 0.0f || (i >= m && i + m < sn))) {
      out[static_cast<std::size_t>(i)] = v;
      // Also resets the running sums, so the next mixed window can slide on from an exact state.
      s.set_constant(k, v);
      valid = true;
      continue;
    }
    if (valid) {
      // The sample that leaves is the first one of the previous window, at i - 1 - m; before the
      // line starts it is 0.
      const double x_out = i > m ? line[static_cast<std::size_t>(i - m - 1)] : 0.0;
      const double x_in = i + m < sn ? line[static_cast<std::size_t>(i + m)] : 0.0;
      s.slide(k, x_out, x_in);
    } else {
      // Reached only at i = 0, when the first window is not uniform; every later sample finds
      // valid sums.
      s = SlideState{};
      for (std::ptrdiff_t p = lo; p < hi; ++p) {
        const double xv = line[static_cast<std::size_t>(p)];
        if (xv != 0.0) s.add(k, xv, static_cast<double>(p - i));
      }
      valid = true;
    }
    out[static_cast<std::size_t>(i)] = s.value(k);
  }
}

// The vertical counterpart of filter_row, working on `cols` columns side by side. `row` returns
// `cols` values, or null for a row of zeros, and is asked once per row before filtering starts, so
// the pointers must stay valid until the end. Each value of `out` in those rows is overwritten.
void filter_strip(const Kernel& kernel, std::size_t rows, std::size_t cols,
                  const std::function<const float*(std::size_t)>& row, std::span<float> out) {
  std::vector<const float*> src(rows);
  for (std::size_t r = 0; r < rows; ++r) src[r] = row(r);
  if (const auto* t = std::get_if<Taps>(&kernel.form)) {
    // Tap by tap for every column of an output row, in tap order: the same sums as one column at
    // a time, over contiguous memory.
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(t->weights.size() / 2);
    const std::ptrdiff_t sn = static_cast<std::ptrdiff_t>(rows);
    const matting::detail::AddScaled add_scaled = matting::detail::add_scaled();
    for (std::ptrdiff_t i = 0; i < sn; ++i) {
      float* o = out.data() + static_cast<std::size_t>(i) * cols;
      std::fill_n(o, cols, 0.0f);
      for (std::ptrdiff_t tap = 0; tap <= 2 * m; ++tap) {
        const std::ptrdiff_t p = i + tap - m;
        if (p < 0 || p >= sn) continue;
        const float* in = src[static_cast<std::size_t>(p)];
        if (!in) continue;
        add_scaled(o, in, t->weights[static_cast<std::size_t>(tap)], cols);
      }
    }
    return;
  }
  const CosineKernel& k = *std::get<std::shared_ptr<const CosineKernel>>(kernel.form);
  const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(k.half);
  const std::ptrdiff_t sn = static_cast<std::ptrdiff_t>(rows);
  const auto value = [&](std::size_t r, std::size_t c) { return src[r] ? src[r][c] : 0.0f; };
  // Whether each row is uniform across the strip, with its value.
  std::vector<char> uniform(rows);
  std::vector<float> uval(rows);
  // A null row counts as uniform with value 0, which lets the empty rows above and below the
  // selection use the shortcut.
  for (std::size_t r = 0; r < rows; ++r) {
    const float* p = src[r];
    uval[r] = p ? p[0] : 0.0f;
    bool u = true;
    for (std::size_t c = 1; p && c < cols && u; ++c) u = p[c] == p[0];
    uniform[r] = u;
  }
  std::vector<std::size_t> run_end(rows);
  if (rows > 0) run_end[rows - 1] = rows;
  for (std::size_t r = rows - 1; rows > 0 && r-- > 0;)
    run_end[r] = uniform[r] && uniform[r + 1] && uval[r] == uval[r + 1] ? run_end[r + 1] : r + 1;
  std::vector<SlideState> states(cols);
  bool valid = false;
  for (std::ptrdiff_t i = 0; i < sn; ++i) {
    const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(i - m, 0);
    const std::ptrdiff_t hi = std::min(i + m + 1, sn);
    const std::size_t ulo = static_cast<std::size_t>(lo);
    const float v = uval[ulo];
    float* o = out.data() + static_cast<std::size_t>(i) * cols;
    // One test serves all columns: every row in the window must be uniform across the strip and
    // have the same value. Every column's state is reset together, so a single `valid` flag is
    // enough.
    if (uniform[ulo] && static_cast<std::ptrdiff_t>(run_end[ulo]) >= hi && (v == 0.0f || (i >= m && i + m < sn))) {
      for (std::size_t c = 0; c < cols; ++c) {
        o[c] = v;
        states[c].set_constant(k, v);
      }
      valid = true;
      continue;
    }
    // Null here means either a row outside the region or a stored row of zeros; both contribute 0.
    const float* leaving = i > m ? src[static_cast<std::size_t>(i - m - 1)] : nullptr;
    const float* entering = i + m < sn ? src[static_cast<std::size_t>(i + m)] : nullptr;
    for (std::size_t c = 0; c < cols; ++c) {
      SlideState& s = states[c];
      if (valid) {
        s.slide(k, leaving ? leaving[c] : 0.0, entering ? entering[c] : 0.0);
      } else {
        s = SlideState{};
        for (std::ptrdiff_t p = lo; p < hi; ++p) {
          const double xv = value(static_cast<std::size_t>(p), c);
          if (xv != 0.0) s.add(k, xv, static_cast<double>(p - i));
        }
      }
      o[c] = s.value(k);
    }
    valid = true;
  }
}

std::vector<std::vector<float>> strips(std::size_t w_roi,
                                       const std::function<std::vector<float>(std::size_t)>& f) {
  // Rounds up so that a partial strip is included: 130 columns give strips of 64, 64 and 2. Each
  // task stores its result in its own slot.
  std::vector<std::vector<float>> results((w_roi + kStripColumns - 1) / kStripColumns);
  photo_util::par_for(results.size(), [&](std::size_t s) { results[s] = f(s); });
  return results;
}

// Writes the strips into the image through `map`. Pixels outside the region are not touched, so
// `out` must already hold their final values.
void assemble(std::span<float> out, std::size_t width, const Region& region,
              const std::vector<std::vector<float>>& strip_results, float (*map)(float)) {
  if (width == 0) return;
  photo_util::par_rows(out, width, [&](std::size_t y, std::span<float> row) {
    if (y < region.y_lo || y >= region.y_hi) return;
    const std::size_t rr = y - region.y_lo;
    for (std::size_t s = 0; s < strip_results.size(); ++s) {
      const std::size_t c0 = s * kStripColumns;
      // The last strip may be narrower, and its rows are stored `cols` apart, so the source offset
      // uses `cols` and not the full strip width.
      const std::size_t cols = std::min(kStripColumns, region.w_roi() - c0);
      const float* src = strip_results[s].data() + rr * cols;
      float* dst = row.data() + region.x_lo + c0;
      for (std::size_t c = 0; c < cols; ++c) dst[c] = map(src[c]);
    }
  });
}

std::vector<float> feather(std::span<const float> mask, std::size_t w, std::size_t h, float radius) {
  const std::size_t n = area(w, h);
  float sigma = 0.0f;
  // Sigma is half the radius. Positive infinity becomes the upper limit, while NaN and negative
  // radii give 0 and so return the mask unchanged, as does any radius below 0.2.
  if (std::isfinite(radius))
    sigma = std::max(radius, 0.0f) / 2.0f;
  else if (radius > 0.0f)
    sigma = 100000.0f;
  const auto unchanged = [&] { return std::vector<float>(mask.begin(), mask.end()); };
  if (n == 0 || mask.size() != n || sigma < 0.1f) return unchanged();
  const auto bounds = nonzero_bounds(mask, w, h);
  if (!bounds) return unchanged();
  sigma = std::min(sigma, 100000.0f);
  // The kernel reaches three sigmas: radius 10 gives sigma 5 and r = 15. Beyond that distance from
  // the occupied bounds the result is 0, so only the region is filtered.
  const std::size_t r = static_cast<std::size_t>(std::ceil(3.0 * static_cast<double>(sigma)));
  const Region region = Region::around(*bounds, r, w, h);
  const std::size_t w_roi = region.w_roi(), h_roi = region.h_roi();
  // Rows and columns need separate kernels, because the region's width and height may cut the
  // reach differently.
  const Kernel row_kernel(static_cast<double>(sigma), r, w_roi);
  const Kernel col_kernel(static_cast<double>(sigma), r, h_roi);

  // Holds the occupied rows only; the column pass is given null for the others.
  auto rows = huge_vector<float>((bounds->y1 - bounds->y0) * w_roi);
  photo_util::par_rows(rows, w_roi, [&](std::size_t k, std::span<float> out) {
    filter_row(row_kernel, mask.subspan((bounds->y0 + k) * w + region.x_lo, w_roi), out);
  });
  // Each strip goes through a scratch of the worker's own straight into the result: no buffer
  // of every strip's values, and no pass of its own to assemble them.
  auto out = huge_vector<float>(n, 0.0f);
  photo_util::par_for((w_roi + kStripColumns - 1) / kStripColumns, [&](std::size_t s) {
    const std::size_t c0 = s * kStripColumns;
    const std::size_t cols = std::min(kStripColumns, w_roi - c0);
    // Resizing keeps old contents from an earlier strip, which does no harm because filter_strip
    // overwrites every value.
    thread_local std::vector<float> strip;
    strip.resize(h_roi * cols);
    filter_strip(
        col_kernel, h_roi, cols,
        [&](std::size_t region_row) -> const float* {
          const std::size_t y = region.y_lo + region_row;
          if (y < bounds->y0 || y >= bounds->y1) return nullptr;
          return rows.data() + (y - bounds->y0) * w_roi + c0;
        },
        strip);
    // Strips cover disjoint columns, so the tasks can write to the same rows of `out` without a
    // lock.
    for (std::size_t rr = 0; rr < h_roi; ++rr) {
      const float* src = strip.data() + rr * cols;
      float* dst = out.data() + (region.y_lo + rr) * w + region.x_lo + c0;
      for (std::size_t c = 0; c < cols; ++c) dst[c] = feather_map(src[c]);
    }
  });
  return out;
}

std::vector<float> smooth(std::span<const float> mask, std::size_t w, std::size_t h, float radius) {
  const std::size_t n = area(w, h);
  // Without a usable shape there are no neighbours to average, so only the contrast step is
  // applied.
  if (n == 0 || n != mask.size()) {
    std::vector<float> out(mask.size());
    std::transform(mask.begin(), mask.end(), out.begin(), smooth_map);
    return out;
  }
  constexpr std::size_t kMaxRadius = std::size_t{1} << 24;
  std::size_t r = 0;
  // NaN and negative radii leave r at 0. Others are capped before the conversion, so it stays in
  // range, and rounded: 2.5 gives 3.
  if (radius == std::numeric_limits<float>::infinity())
    r = kMaxRadius;
  else if (radius > 0.0f)
    r = std::min(static_cast<std::size_t>(std::round(std::min(radius, 16777216.0f))), kMaxRadius);
  const auto bounds = nonzero_bounds(mask, w, h);
  if (!bounds) return std::vector<float>(n, 0.0f);
  // The extra pixel puts a row or column of zeros on each side that the image border does not cut,
  // so repeating the region's edge there repeats zeros. At the image border the border pixels
  // themselves are repeated.
  const Region region = Region::around(*bounds, r + 1, w, h);
  const std::size_t w_roi = region.w_roi(), h_roi = region.h_roi();
  const double scale = 1.0 / static_cast<double>(2 * r + 1);

  auto rows = huge_vector<float>((bounds->y1 - bounds->y0) * w_roi);
  photo_util::par_rows(rows, w_roi, [&](std::size_t k, std::span<float> out) {
    const float* src = mask.data() + (bounds->y0 + k) * w + region.x_lo;
    box_line(
        w_roi, r, scale, [src](std::size_t i) { return src[i]; },
        [&](std::size_t i, float v) { out[i] = v; });
  });
  const auto results = strips(w_roi, [&](std::size_t s) {
    const std::size_t c0 = s * kStripColumns;
    const std::size_t cols = std::min(kStripColumns, w_roi - c0);
    std::vector<float> strip(h_roi * cols);
    // One box sum per column, all columns of a region row at once; rows outside the occupied
    // rows are zeros, and the first and last region rows repeat outwards.
    std::vector<const float*> src(h_roi, nullptr);
    // `src` points into `rows`, offset to this strip's first column, so the columns can be read
    // without copying.
    for (std::size_t rr = 0; rr < h_roi; ++rr) {
      const std::size_t y = region.y_lo + rr;
      if (y >= bounds->y0 && y < bounds->y1) src[rr] = rows.data() + (y - bounds->y0) * w_roi + c0;
    }
    for (std::size_t c = 0; c < cols; ++c)
      box_line(
          h_roi, r, scale, [&](std::size_t rr) { return src[rr] ? src[rr][c] : 0.0f; },
          [&](std::size_t rr, float v) { strip[rr * cols + c] = v; });
    return strip;
  });
  // Leaving 0 outside the region agrees with the contrast step, which maps 0 to 0.
  auto out = huge_vector<float>(n, 0.0f);
  assemble(out, w, region, results, smooth_map);
  return out;
}

}  // namespace corvanthel_algo::selection_blur

namespace corvanthel_algo::selection {

// The selection can spread by up to 1.5 times the radius, rounded up, on each side: by 15 pixels
// for a radius of 10.
std::vector<float> feather(std::span<const float> mask, std::size_t width, std::size_t height,
                           float radius) {
  return selection_blur::feather(mask, width, height, radius);
}

// Unlike feathering, a radius of 0 still changes the mask, since the contrast step runs at every
// radius: 0.4 becomes 0.1.
std::vector<float> smooth(std::span<const float> mask, std::size_t width, std::size_t height,
                          float radius) {
  return selection_blur::smooth(mask, width, height, radius);
}

}  // namespace corvanthel_algo::selection
