// Internal: the bodies of the box means' and colour coefficients' loops, included by the unit of
// each instruction set. They have internal linkage and use no standard library template, so
// that no code built for a wider instruction set reaches another unit.
#pragma once

#include <cstddef>

#include "box_kernels.hpp"

namespace corvanthel_algo::matting::detail {
namespace {

void row_means_body(const double* __restrict b, const double* __restrict a,
                    const double* __restrict prev, double* __restrict next, std::size_t n,
                    double d) {
  for (std::size_t i = 0; i < n; ++i)
    next[i] = prev[i] + static_cast<double>(static_cast<float>((b[i] - a[i]) / d));
}

void quotients_body(const double* __restrict b, const double* __restrict a, float* __restrict out,
                    std::size_t n, double d) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>((b[i] - a[i]) / d);
}

void color_coefficients_body(const float* __restrict m, std::size_t cols, double e,
                             float* __restrict out, std::size_t stride) {
  const float* __restrict const mr = m;
  const float* __restrict const mg = m + cols;
  const float* __restrict const mb = m + 2 * cols;
  const float* __restrict const mp = m + 3 * cols;
  const float* __restrict const mrp = m + 4 * cols;
  const float* __restrict const mgp = m + 5 * cols;
  const float* __restrict const mbp = m + 6 * cols;
  const float* __restrict const mrr = m + 7 * cols;
  const float* __restrict const mrg = m + 8 * cols;
  const float* __restrict const mrb = m + 9 * cols;
  const float* __restrict const mgg = m + 10 * cols;
  const float* __restrict const mgb = m + 11 * cols;
  const float* __restrict const mbb = m + 12 * cols;
  float* __restrict const ar = out;
  float* __restrict const ag = out + stride;
  float* __restrict const ab = out + 2 * stride;
  float* __restrict const bb = out + 3 * stride;
  for (std::size_t c = 0; c < cols; ++c) {
    const double ur = mr[c], ug = mg[c], ub = mb[c], up = mp[c];
    const double srr = static_cast<double>(mrr[c]) - ur * ur + e;
    const double srg = static_cast<double>(mrg[c]) - ur * ug;
    const double srb = static_cast<double>(mrb[c]) - ur * ub;
    const double sgg = static_cast<double>(mgg[c]) - ug * ug + e;
    const double sgb = static_cast<double>(mgb[c]) - ug * ub;
    const double sbb = static_cast<double>(mbb[c]) - ub * ub + e;
    const double c00 = sgg * sbb - sgb * sgb, c01 = srb * sgb - srg * sbb,
                 c02 = srg * sgb - srb * sgg;
    const double c11 = srr * sbb - srb * srb, c12 = srg * srb - srr * sgb,
                 c22 = srr * sgg - srg * srg;
    const double det = srr * c00 + srg * c01 + srb * c02;
    const double cr = static_cast<double>(mrp[c]) - ur * up;
    const double cg = static_cast<double>(mgp[c]) - ug * up;
    const double cb = static_cast<double>(mbp[c]) - ub * up;
    // Every pixel divides (so that the loop runs across pixels without a branch); a singular
    // window's quotients are dropped for zeros.
    const double mag = det < 0.0 ? -det : det;
    const bool singular = mag < 1e-30;
    const double a0 = singular ? 0.0 : (c00 * cr + c01 * cg + c02 * cb) / det;
    const double a1 = singular ? 0.0 : (c01 * cr + c11 * cg + c12 * cb) / det;
    const double a2 = singular ? 0.0 : (c02 * cr + c12 * cg + c22 * cb) / det;
    ar[c] = static_cast<float>(a0);
    ag[c] = static_cast<float>(a1);
    ab[c] = static_cast<float>(a2);
    bb[c] = static_cast<float>(up - a0 * ur - a1 * ug - a2 * ub);
  }
}

}  // namespace
}  // namespace corvanthel_algo::matting::detail
