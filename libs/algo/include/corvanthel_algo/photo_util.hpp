// Row-parallel helpers of the image algorithms, over the shared data-parallel pool, and the small
// least-squares tools of photo merging and lens correction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace corvanthel_algo::photo_util {

// Cuts `buffer` into consecutive rows of `row_len` values (0 counts as 1; the last row may be
// shorter) and calls f(row index, row) for every row in parallel; returns when all are done.
// Rows are disjoint, so f may write its row freely; which thread runs a row never matters. Short
// rows are handed out several at a time so that each task has some 64K values of work.
void par_rows(std::span<float> buffer, std::size_t row_len,
              const std::function<void(std::size_t, std::span<float>)>& f);
void par_rows(std::span<std::uint8_t> buffer, std::size_t row_len,
              const std::function<void(std::size_t, std::span<std::uint8_t>)>& f);

// Calls f(i) for every i in 0..count − 1 in parallel, at least `grain` consecutive indices per
// task; returns when all are done.
void par_for(std::size_t count, const std::function<void(std::size_t)>& f, std::size_t grain = 1);

// A least-squares accumulator for n unknowns: the normal matrix (n × n, row by row) and the
// right-hand side. Callers write equations into both directly or through `add`.
struct Normal {
  std::vector<double> matrix;
  std::vector<double> rhs;
  std::size_t n = 0;

  explicit Normal(std::size_t unknowns)
      : matrix(unknowns * unknowns, 0.0), rhs(unknowns, 0.0), n(unknowns) {}
  // Adds 0.25 × v² to the diagonal entry of unknown `i` (a damping term); `i` must be below n.
  void add(std::size_t i, double v);
};

// The n unknowns of matrix × x = rhs by Gaussian elimination with partial pivoting (on equal
// magnitudes the later row is the pivot); nothing when a pivot is below 1e-14 or the solution is
// not finite. Both lists are taken over and overwritten.
[[nodiscard]] std::optional<std::vector<double>> solve_dense(std::size_t n,
                                                             std::vector<double> matrix,
                                                             std::vector<double> rhs);

// A sparse linear least-squares problem: minimise Σ (row · x − rhs)² over n unknowns.
struct SparseLs {
  struct Row {
    std::vector<std::pair<std::size_t, double>> terms;  // (unknown index, coefficient)
    double rhs = 0.0;
  };
  std::size_t n = 0;
  std::vector<Row> rows;

  // One value per row: Σ coefficient × v[index] in stored order, from −0.0. Every index must lie
  // below v.size().
  [[nodiscard]] std::vector<double> row_products(std::span<const double> v) const;
  // Conjugate gradients on the normal equations from `start` (n values), at most `iterations`
  // steps; never fails. An index at or beyond n is a broken invariant.
  [[nodiscard]] std::vector<double> solve(std::vector<double> start, std::size_t iterations) const;
};

}  // namespace corvanthel_algo::photo_util
