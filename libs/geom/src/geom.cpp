/*
 * Computes affine rotation and inversion, and builds debug text for the geometry records, where
 * Point and Affine numbers go through float_debug_text and the other records leave formatting to
 * fmt.
 */
#include "corvanthel_geom/geom.hpp"

#include <cmath>

#include <fmt/format.h>

#include "corvanthel_base/float_text.hpp"

namespace corvanthel_geom {

using corvanthel_base::float_debug_text;

Affine Affine::rotate(double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  return {{c, s, -s, c, 0, 0}};
}

std::optional<Affine> Affine::inverse() const {
  const double det = determinant();
  if (det == 0.0 || !std::isfinite(det)) return std::nullopt;
  const double inv = 1.0 / det;
  Affine r{{m[3] * inv, -m[1] * inv, -m[2] * inv, m[0] * inv, 0, 0}};
  // The new offset is the old one carried through the inverted linear part and negated, so entries
  // 0 to 3 must be set first: a scale of 2 with offset 6 inverts to 0.5 and -3.
  r.m[4] = -(r.m[0] * m[4] + r.m[2] * m[5]);
  r.m[5] = -(r.m[1] * m[4] + r.m[3] * m[5]);
  // A tiny determinant passes the first test, yet its reciprocal can overflow, so the result is
  // tested too.
  for (double v : r.m)
    if (!std::isfinite(v)) return std::nullopt;
  return r;
}

std::string debug_string(const Rect& r) {
  return fmt::format("Rect {{ x0: {}, y0: {}, x1: {}, y1: {} }}", r.x0, r.y0, r.x1, r.y1);
}

std::string debug_string(const TileCoord& t) {
  return fmt::format("TileCoord {{ tx: {}, ty: {} }}", t.tx, t.ty);
}

std::string debug_string(const Point& p) {
  return fmt::format("Point {{ x: {}, y: {} }}", float_debug_text(p.x), float_debug_text(p.y));
}

std::string debug_string(const Size& s) {
  return fmt::format("Size {{ width: {}, height: {} }}", s.width, s.height);
}

std::string debug_string(const Affine& a) {
  std::string out = "Affine { m: [";
  for (int i = 0; i < 6; ++i) {
    if (i) out += ", ";
    out += float_debug_text(a.m[i]);
  }
  out += "] }";
  return out;
}

}  // namespace corvanthel_geom
