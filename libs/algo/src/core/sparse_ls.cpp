// The sparse least-squares solver of the wide-angle correction's mesh: conjugate gradients on the
// normal equations over the rows laid out flat.
#include "corvanthel_algo/photo_util.hpp"

#include <algorithm>
#include <span>

#include "corvanthel_base/panic.hpp"

namespace corvanthel_algo::photo_util {

std::vector<double> SparseLs::row_products(std::span<const double> v) const {
  std::vector<double> out;
  out.reserve(rows.size());
  for (const Row& row : rows) {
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

// out[k] = Σ coefficient × v[index] over row k's terms in stored order, from −0.0; returns
// Σ out[k]² in row order, from 0.
double flat_products(const Flat& f, const double* v, double* out) {
  const std::size_t* starts = f.starts;
  double squares = 0.0;
  // The terms are walked by pointer: the loops compare addresses, not counts.
  for (std::size_t k = 0; k < f.rows; ++k) {
    double sum = -0.0;
    for (const auto *t = f.terms + starts[k], *end = f.terms + starts[k + 1]; t != end; ++t)
      sum += t->second * v[t->first];
    out[k] = sum;
    squares += sum * sum;
  }
  return squares;
}

// r[k] −= alpha × q[k] for every row k (none when q is null), and out (n values) = Σ over rows k
// in order of coefficient × r[k] at each term's index, from 0: one pass over the rows.
void flat_transposed(const Flat& f, double alpha, const double* q, double* r, double* out,
                     std::size_t n) {
  const std::size_t* starts = f.starts;
  std::fill(out, out + n, 0.0);
  for (std::size_t k = 0; k < f.rows; ++k) {
    if (q != nullptr) r[k] -= alpha * q[k];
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

std::vector<double> SparseLs::solve(std::vector<double> x, std::size_t iterations) const {
  if (x.size() != n) corvanthel_base::panic("sparse system start of the wrong length");
  // The rows laid out flat (each row's terms in stored order, then the next row's), so that the
  // many products of the iterations stream through memory instead of visiting a list per row;
  // every sum still takes its terms in the order the rows store them.
  std::vector<std::size_t> starts;
  starts.reserve(rows.size() + 1);
  starts.push_back(0);
  std::size_t total = 0;
  for (const Row& row : rows) starts.push_back(total += row.terms.size());
  std::vector<std::pair<std::size_t, double>> terms;
  terms.reserve(total);
  for (const Row& row : rows)
    for (const auto& term : row.terms) {
      if (term.first >= n) corvanthel_base::panic("sparse system index out of range");
      terms.push_back(term);
    }
  const Flat flat{starts.data(), terms.data(), rows.size()};
  const std::size_t m = rows.size();
  std::vector<double> r(m);
  flat_products(flat, x.data(), r.data());
  for (std::size_t k = 0; k < m; ++k) r[k] = rows[k].rhs - r[k];
  std::vector<double> s(n);
  flat_transposed(flat, 0.0, nullptr, r.data(), s.data(), n);
  std::vector<double> p = s;
  std::vector<double> q(m);
  double gamma = norm2(s);
  const double gamma0 = std::max(gamma, 1e-30);
  for (std::size_t it = 0; it < iterations && gamma > gamma0 * 1e-20; ++it) {
    // Each step's values as the textbook's separate passes give them, in fewer passes: |q|² as q
    // is formed, the residual's update as it is read for the transposed product, x moved along
    // p just before p turns.
    const double delta = flat_products(flat, p.data(), q.data());
    if (delta <= 1e-300) break;
    const double alpha = gamma / delta;
    flat_transposed(flat, alpha, q.data(), r.data(), s.data(), n);
    const double next = norm2(s);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] += alpha * p[i];
      p[i] = s[i] + (next / gamma) * p[i];
    }
    gamma = next;
  }
  return x;
}

}  // namespace corvanthel_algo::photo_util
