/*
 * Runs loops over indices and buffer rows in parallel, and solves dense and sparse linear systems.
 * The row loops cut a flat buffer into rows and pass their numbers to the index loop, which keeps
 * small counts on the calling thread and gives larger ones to TBB. The dense solver eliminates
 * within its own copies of the inputs. The sparse solver never builds a square matrix: it improves
 * a start vector through repeated products with the rows and their transpose. Both solvers panic
 * on inputs too short for their unknowns, while a singular dense system gives an empty result.
 */
#include "corvanthel_algo/photo_util.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "corvanthel_base/panic.hpp"

namespace corvanthel_algo::photo_util {

namespace {

// The last row may be short: 10 values with a row length of 4 give rows of 4, 4 and 2. A row
// length of 0 counts as 1, which keeps the divisions valid.
template <typename T>
void rows_of(std::span<T> buffer, std::size_t row_len,
             const std::function<void(std::size_t, std::span<T>)>& f) {
  const std::size_t len = std::max<std::size_t>(row_len, 1);
  const std::size_t rows = (buffer.size() + len - 1) / len;
  // Short rows are grouped so that a task is worth its overhead: rows of 1000 values get a grain
  // of 65.
  constexpr std::size_t kTaskValues = 65536;
  par_for(
      rows,
      [&](std::size_t r) {
        const std::size_t start = r * len;
        f(r, buffer.subspan(start, std::min(len, buffer.size() - start)));
      },
      std::max<std::size_t>(1, kTaskValues / len));
}

}  // namespace

// Returns once every index is done, so f may refer to the caller's locals. Above the grain, calls
// can overlap and come in any order, so f must not write shared state unguarded. The grain must be
// at least 1 for TBB.
void par_for(std::size_t count, const std::function<void(std::size_t)>& f, std::size_t grain) {
  if (count == 0) return;
  if (count <= grain) {
    for (std::size_t i = 0; i < count; ++i) f(i);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, grain),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) f(i);
                    });
}

// Each call receives its own stretch of the buffer, so callbacks can write their rows without
// locking.
void par_rows(std::span<float> buffer, std::size_t row_len,
              const std::function<void(std::size_t, std::span<float>)>& f) {
  rows_of(buffer, row_len, f);
}

void par_rows(std::span<std::uint8_t> buffer, std::size_t row_len,
              const std::function<void(std::size_t, std::span<std::uint8_t>)>& f) {
  rows_of(buffer, row_len, f);
}

// Adds the square of v / 2 to the diagonal entry of unknown i, so v = 2 adds 1. The right-hand
// side is left alone, which makes this a pull towards zero.
void Normal::add(std::size_t i, double v) {
  if (i >= n) corvanthel_base::panic("normal equation index out of range");
  matrix[i * n + i] += 0.25 * v * v;
}

// Gaussian elimination with row swaps on a row-major matrix. For rows (2, 1) and (4, 4) with right
// sides 4 and 12, the second row becomes the pivot, the factor 0.5 leaves -1 * y = -2, and
// substitution gives y = 2, x = 1.
std::optional<std::vector<double>> solve_dense(std::size_t n, std::vector<double> matrix,
                                               std::vector<double> rhs) {
  if (matrix.size() < n * n || rhs.size() < n)
    corvanthel_base::panic("dense system smaller than its unknowns");
  auto m = [&](std::size_t r, std::size_t c) -> double& { return matrix[r * n + c]; };
  for (std::size_t j = 0; j < n; ++j) {
    std::size_t p = j;
    for (std::size_t r = j + 1; r < n; ++r)
      if (std::abs(m(r, j)) >= std::abs(m(p, j))) p = r;
    // The limit is absolute, so a system with very small coefficients counts as singular too; the
    // negated form also catches a NaN pivot.
    if (!(std::abs(m(p, j)) >= 1e-14)) return std::nullopt;
    if (p != j) {
      for (std::size_t c = 0; c < n; ++c) std::swap(m(j, c), m(p, c));
      std::swap(rhs[j], rhs[p]);
    }
    for (std::size_t i = j + 1; i < n; ++i) {
      const double f = m(i, j) / m(j, j);
      if (f == 0.0) continue;
      // Columns left of j were cleared in earlier rounds and are not read again, so they can be
      // skipped.
      for (std::size_t c = j; c < n; ++c) m(i, c) -= f * m(j, c);
      rhs[i] -= f * rhs[j];
    }
  }
  std::vector<double> x(n, 0.0);
  // Must run from the last unknown up, since each row uses the values already found to its right.
  for (std::size_t i = n; i-- > 0;) {
    double s = rhs[i];
    for (std::size_t c = i + 1; c < n; ++c) s -= m(i, c) * x[c];
    x[i] = s / m(i, i);
    if (!std::isfinite(x[i])) return std::nullopt;
  }
  return x;
}

std::vector<double> SparseLs::row_products(std::span<const double> v) const {
  std::vector<double> out;
  out.reserve(rows.size());
  for (const Row& row : rows) {
    // Negative zero is the true neutral start for a sum: beginning at +0.0 would turn a sum of
    // -0.0 into +0.0. A row without terms therefore yields -0.0.
    double s = -0.0;
    for (const auto& [i, coef] : row.terms) s += coef * v[i];
    out.push_back(s);
  }
  return out;
}

namespace {

// The rows of a sparse system laid out flat: row k's terms are entries starts[k]..starts[k + 1].
struct Flat {
  const std::size_t* starts;
  const std::pair<std::size_t, double>* terms;  // (unknown index, coefficient)
  std::size_t rows;
};

// out[k] = Σ coefficient × v[index] over row k's terms in stored order, from −0.0.
void flat_products(const Flat& f, const double* v, double* out) {
  const std::size_t* starts = f.starts;
  // The terms are walked by pointer: the loops compare addresses, not counts.
  for (std::size_t k = 0; k < f.rows; ++k) {
    double sum = -0.0;
    for (const auto *t = f.terms + starts[k], *end = f.terms + starts[k + 1]; t != end; ++t)
      sum += t->second * v[t->first];
    out[k] = sum;
  }
}

// out (n values) = Σ over rows k in order of coefficient × r[k] at each term's index, from 0.
void flat_transposed(const Flat& f, const double* r, double* out, std::size_t n) {
  const std::size_t* starts = f.starts;
  std::fill(out, out + n, 0.0);
  for (std::size_t k = 0; k < f.rows; ++k) {
    const double rk = r[k];
    for (const auto *t = f.terms + starts[k], *end = f.terms + starts[k + 1]; t != end; ++t)
      out[t->first] += t->second * rk;
  }
}

double norm2(std::span<const double> v) {
  double sum = 0.0;
  for (double e : v) sum += e * e;
  return sum;
}

}  // namespace

// Conjugate gradients for least squares: lowers the sum of squared row errors, starting from x. It
// returns the vector reached when the steps run out or progress ends, with no sign of which
// happened.
std::vector<double> SparseLs::solve(std::vector<double> x, std::size_t iterations) const {
  if (x.size() != n) corvanthel_base::panic("sparse system start of the wrong length");
  // The rows laid out flat (each row's terms in stored order, then the next row's), so that the
  // many products of the iterations stream through memory instead of visiting a list per row;
  // every sum still takes its terms in the order the rows store them.
  std::vector<std::size_t> starts;
  // One entry more than there are rows, so that the last row also finds its end at k + 1.
  starts.reserve(rows.size() + 1);
  starts.push_back(0);
  std::size_t total = 0;
  for (const Row& row : rows) starts.push_back(total += row.terms.size());
  std::vector<std::pair<std::size_t, double>> terms;
  terms.reserve(total);
  for (const Row& row : rows)
    for (const auto& term : row.terms) {
      // Checked once here because the product loops index without checks.
      if (term.first >= n) corvanthel_base::panic("sparse system index out of range");
      terms.push_back(term);
    }
  const Flat flat{starts.data(), terms.data(), rows.size()};
  const std::size_t m = rows.size();
  std::vector<double> r(m);
  flat_products(flat, x.data(), r.data());
  for (std::size_t k = 0; k < m; ++k) r[k] = rows[k].rhs - r[k];
  std::vector<double> s(n);
  flat_transposed(flat, r.data(), s.data(), n);
  std::vector<double> p = s;
  std::vector<double> q(m);
  double gamma = norm2(s);
  // The floor matters when the start is already a solution: gamma is then 0, the loop is not
  // entered, and next / gamma never divides by zero. Since gamma is a squared length, the factor
  // 1e-20 asks for a gradient 1e-10 times its first length.
  const double gamma0 = std::max(gamma, 1e-30);
  for (std::size_t it = 0; it < iterations && gamma > gamma0 * 1e-20; ++it) {
    flat_products(flat, p.data(), q.data());
    const double delta = norm2(q);
    // A direction that barely changes any row would make the step length blow up.
    if (delta <= 1e-300) break;
    const double alpha = gamma / delta;
    for (std::size_t i = 0; i < n; ++i) x[i] += alpha * p[i];
    // The residual follows the step through q, which saves a fresh product with x.
    for (std::size_t k = 0; k < m; ++k) r[k] -= alpha * q[k];
    flat_transposed(flat, r.data(), s.data(), n);
    const double next = norm2(s);
    // Needs the old gamma for the ratio, so gamma is replaced only afterwards.
    for (std::size_t i = 0; i < n; ++i) p[i] = s[i] + (next / gamma) * p[i];
    gamma = next;
  }
  return x;
}

}  // namespace corvanthel_algo::photo_util
