/*
 * Derives 3 x 3 colour matrices in double precision: one from RGB to XYZ, built from three
 * primaries and a white, and one that adapts XYZ from one white to another. Matrices are stored
 * row by row and vectors count as columns, so in a product the right-hand matrix applies first.
 */
#include "corvanthel_cms/math.hpp"

#include <cmath>

namespace corvanthel_cms::math {
namespace {

Xyz mul(const Matrix3& m, const Xyz& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Matrix3 mul(const Matrix3& a, const Matrix3& b) {
  Matrix3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    }
  }
  return r;
}

}  // namespace

std::optional<Matrix3> rgb_to_xyz_matrix(const Xy& red, const Xy& green, const Xy& blue,
                                         const Xyz& white) {
  const double xr = red[0] / red[1], zr = (1.0 - red[0] - red[1]) / red[1];
  const double xg = green[0] / green[1], zg = (1.0 - green[0] - green[1]) / green[1];
  const double xb = blue[0] / blue[1], zb = (1.0 - blue[0] - blue[1]) / blue[1];
  const double det = xr * (zb - zg) - xg * (zb - zr) + xb * (zg - zr);
  // Primaries on one line make det zero, and a y coordinate of zero makes it infinite or NaN. Both
  // leave here, before det is used as a divisor.
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  // P = [[xr, xg, xb], [1, 1, 1], [zr, zg, zb]]; S = adj(P) * white / det.
  const Matrix3 adj{
      zb - zg,         xb * zg - xg * zb, xg - xb,  //
      zr - zb,         xr * zb - xb * zr, xb - xr,  //
      zg - zr,         xg * zr - xr * zg, xr - xg,
  };
  const Xyz t = mul(adj, white);
  // These scales make each row of the result sum to the matching white component, so RGB (1, 1, 1)
  // maps to white.
  const double sr = t[0] / det, sg = t[1] / det, sb = t[2] / det;
  return Matrix3{sr * xr, sg * xg, sb * xb, sr, sg, sb, sr * zr, sg * zg, sb * zb};
}

Matrix3 bradford(const Xyz& source_white, const Xyz& destination_white) {
  constexpr Matrix3 m{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
  constexpr Matrix3 m_inv{0.9869929054667123,    -0.14705425642099013, 0.15996265166373125,
                          0.43230526972339456,   0.5183602715367776,   0.0492912282128556,
                          -0.008528664575177328, 0.04004282165408487,  0.9684866957875502};
  const Xyz s = mul(m, source_white);
  const Xyz d = mul(m, destination_white);
  // Equal whites give ratios of 1, and the product is then the identity up to rounding.
  const Matrix3 scale{d[0] / s[0], 0, 0, 0, d[1] / s[1], 0, 0, 0, d[2] / s[2]};
  return mul(m_inv, mul(scale, m));
}

}  // namespace corvanthel_cms::math
