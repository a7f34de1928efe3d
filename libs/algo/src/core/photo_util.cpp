/*
 * Splits loops over indices or buffer rows into runs for a thread pool, and solves small dense
 * linear systems. Both par_rows overloads go through rows_of to par_for, which decides whether the
 * pool is used at all. Each row is a separate piece of the buffer, so a callback that writes only
 * its own row needs no lock. The solver uses none of this and works on its own copies.
 */
#include "corvanthel_algo/photo_util.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/pool_for.hpp"

namespace corvanthel_algo::photo_util {

namespace {

template <typename T>
void rows_of(std::span<T> buffer, std::size_t row_len,
             const std::function<void(std::size_t, std::span<T>)>& f) {
  const std::size_t len = std::max<std::size_t>(row_len, 1);
  // Rounds up, so 10 values in rows of 4 make 3 rows, the last holding 2.
  const std::size_t rows = (buffer.size() + len - 1) / len;
  // Sets how many rows make one run: rows of 1000 values go 65 at a time, and rows longer than
  // this go singly.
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

void par_for(std::size_t count, const std::function<void(std::size_t)>& f, std::size_t grain) {
  if (count == 0) return;
  // Work that fits in one run stays on the calling thread, in index order.
  if (count <= grain) {
    for (std::size_t i = 0; i < count; ++i) f(i);
    return;
  }
  corvanthel_base::pool_for_runs(0, count, grain, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i != last; ++i) f(i);
  });
}

void par_rows(std::span<float> buffer, std::size_t row_len,
              const std::function<void(std::size_t, std::span<float>)>& f) {
  rows_of(buffer, row_len, f);
}

void par_rows(std::span<std::uint8_t> buffer, std::size_t row_len,
              const std::function<void(std::size_t, std::span<std::uint8_t>)>& f) {
  rows_of(buffer, row_len, f);
}

void Normal::add(std::size_t i, double v) {
  if (i >= n) corvanthel_base::panic("normal equation index out of range");
  matrix[i * n + i] += 0.25 * v * v;
}

// Gaussian elimination with row swaps, then back substitution. No value is returned for a
// near-singular system or an unknown that is not finite, while inputs that are too short panic.
std::optional<std::vector<double>> solve_dense(std::size_t n, std::vector<double> matrix,
                                               std::vector<double> rhs) {
  if (matrix.size() < n * n || rhs.size() < n)
    corvanthel_base::panic("dense system smaller than its unknowns");
  auto m = [&](std::size_t r, std::size_t c) -> double& { return matrix[r * n + c]; };
  for (std::size_t j = 0; j < n; ++j) {
    std::size_t p = j;
    for (std::size_t r = j + 1; r < n; ++r)
      if (std::abs(m(r, j)) >= std::abs(m(p, j))) p = r;
    // The swap allows a zero on the diagonal: rows (0, 2) and (4, 0) with right sides 6 and 8
    // change places and give 2 and 3. The negated test also refuses a pivot that is not a number.
    if (!(std::abs(m(p, j)) >= 1e-14)) return std::nullopt;
    if (p != j) {
      for (std::size_t c = 0; c < n; ++c) std::swap(m(j, c), m(p, c));
      std::swap(rhs[j], rhs[p]);
    }
    for (std::size_t i = j + 1; i < n; ++i) {
      const double f = m(i, j) / m(j, j);
      if (f == 0.0) continue;
      for (std::size_t c = j; c < n; ++c) m(i, c) -= f * m(j, c);
      rhs[i] -= f * rhs[j];
    }
  }
  std::vector<double> x(n, 0.0);
  // Runs from the last unknown up, since each row needs those after it; testing before the
  // decrement ends the unsigned count at 0.
  for (std::size_t i = n; i-- > 0;) {
    double s = rhs[i];
    for (std::size_t c = i + 1; c < n; ++c) s -= m(i, c) * x[c];
    x[i] = s / m(i, i);
    if (!std::isfinite(x[i])) return std::nullopt;
  }
  return x;
}

}  // namespace corvanthel_algo::photo_util
