// Meshes of paths: mitred vertex normals, and convex fills and strokes with feathered edges.
#include "path_mesh.hpp"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvanthel_uikit::tessellate_path {

namespace {
// Closed outlines of up to this many points have their normals worked out four at a time.
constexpr std::size_t kMaxByFour = 512;
void normals_closed_by_four(const Vec2* pts, std::size_t n, Vec2* out);
}  // namespace

void normals(const Vec2* pts, std::size_t n, bool closed, Vec2* out) {
  if (closed && n >= 4 && n <= kMaxByFour) return normals_closed_by_four(pts, n, out);
  // Edge i runs from point i to point i + 1 (the last closes the polygon); each edge's unit
  // normal is computed once, then combined.
  thread_local std::vector<Vec2> edges;
  edges.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    Vec2 d = pts[i + 1 == n ? 0 : i + 1] - pts[i];
    float l2 = d.length_sq();
    edges[i] = l2 > 0.0f ? (d * (1.0f / std::sqrt(l2))).rot90() : Vec2{};
  }
  for (std::size_t i = 0; i < n; ++i) {
    bool has_prev = closed || i > 0;
    bool has_next = closed || i + 1 < n;
    if (!has_prev) {
      out[i] = edges[i];
      continue;
    }
    Vec2 a = edges[i == 0 ? n - 1 : i - 1];
    if (!has_next) {
      out[i] = a;
      continue;
    }
    Vec2 m = (a + edges[i]) * 0.5f;
    float l2 = m.length_sq();
    // Limit the miter to twice the offset: corners sharper than about 30 degrees get clipped.
    out[i] = l2 > 0.25f ? m * (1.0f / l2) : (l2 > 0.0f ? m * (2.0f / std::sqrt(l2)) : a);
  }
}

namespace {

// The same normals of a closed outline, four edges and four points at a time: the coordinates
// go into separate arrays of x and y, where every lane does what the code above does for one
// edge or point, with the same operations in the same order (square roots and quotients are
// exact to the last bit lane by lane), so the results are bit for bit the same. Branches
// become selections between lanes computed both ways.
void normals_closed_by_four(const Vec2* pts, std::size_t n, Vec2* out) {
  using F4 = float __attribute__((vector_size(16)));
  using M4 = std::int32_t __attribute__((vector_size(16)));
  constexpr std::size_t kRoom = kMaxByFour + 4;
  // Rounded up to whole vectors; the lanes past `n` hold zeros and are never stored.
  const std::size_t nv = (n + 3) / 4 * 4;
  // Edge normals go one place on in `ex`, `ey`, after a copy of the last: point i's previous
  // edge is then at i, its next at i + 1.
  alignas(16) float dx[kRoom], dy[kRoom], ex[kRoom + 1], ey[kRoom + 1];
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 d = pts[i + 1 == n ? 0 : i + 1] - pts[i];
    dx[i] = d.x;
    dy[i] = d.y;
  }
  for (std::size_t i = n; i < nv; ++i) dx[i] = dy[i] = 0.0f;
  const F4 zero = {}, half = {0.5f, 0.5f, 0.5f, 0.5f}, one = {1, 1, 1, 1}, two = {2, 2, 2, 2},
           quarter = {0.25f, 0.25f, 0.25f, 0.25f};
  const auto load = [](const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const auto select = [](M4 mask, F4 a, F4 b) {
    return reinterpret_cast<F4>((reinterpret_cast<M4>(a) & mask) |
                                (reinterpret_cast<M4>(b) & ~mask));
  };
  // Edge normals: (d / |d|) turned a quarter, none for an edge of no length.
  for (std::size_t i = 0; i < nv; i += 4) {
    const F4 x = load(dx + i), y = load(dy + i);
    const F4 l2 = x * x + y * y;
    const F4 inv = one / F4(_mm_sqrt_ps(__m128(l2)));
    const M4 some = l2 > zero;
    const F4 nx = select(some, y * inv, zero), ny = select(some, -(x * inv), zero);
    std::memcpy(ex + 1 + i, &nx, sizeof nx);
    std::memcpy(ey + 1 + i, &ny, sizeof ny);
  }
  ex[0] = ex[n];
  ey[0] = ey[n];
  for (std::size_t i = 0; i < nv; i += 4) {
    const F4 px = load(ex + i), py = load(ey + i);
    const F4 mx = (px + load(ex + i + 1)) * half, my = (py + load(ey + i + 1)) * half;
    const F4 l2 = mx * mx + my * my;
    const F4 near = one / l2, far = two / F4(_mm_sqrt_ps(__m128(l2)));
    const M4 mitre = l2 > quarter, some = l2 > zero;
    const F4 rx = select(mitre, mx * near, select(some, mx * far, px));
    const F4 ry = select(mitre, my * near, select(some, my * far, py));
    if (i + 4 <= n) {
      // x and y interleaved again: two points to each half.
      const __m128 lo = _mm_unpacklo_ps(__m128(rx), __m128(ry));
      const __m128 hi = _mm_unpackhi_ps(__m128(rx), __m128(ry));
      std::memcpy(static_cast<void*>(out + i), &lo, sizeof lo);
      std::memcpy(static_cast<void*>(out + i + 2), &hi, sizeof hi);
    } else {
      for (std::size_t k = 0; i + k < n; ++k) out[i + k] = {rx[k], ry[k]};
    }
  }
}

std::size_t fill_vertex_count(std::size_t n, bool feathered) { return feathered ? 2 * n : n; }
std::size_t fill_index_count(std::size_t n, bool feathered) {
  return 3 * (n - 2) + (feathered ? 6 * n : 0);
}

// The triangles of a fill of `n` points, relative to its first vertex: a fan over the inner
// points and, when feathered (inner and outer vertices alternate), two per edge of the band.
void fill_triangles(std::uint32_t* out, std::uint32_t n, bool feathered) {
  const std::uint32_t step = feathered ? 2 : 1;
  for (std::uint32_t i = 2; i < n; ++i, out += 3) {
    out[0] = 0, out[1] = step * (i - 1), out[2] = step * i;
  }
  if (!feathered) return;
  for (std::uint32_t i = 0; i < n; ++i, out += 6) {
    std::uint32_t j = i + 1 == n ? 0 : i + 1;
    std::uint32_t ii = 2 * i, oi = ii + 1, ij = 2 * j, oj = ij + 1;
    out[0] = ii, out[1] = oi, out[2] = oj;
    out[3] = ii, out[4] = oj, out[5] = ij;
  }
}

const std::vector<std::uint32_t>& fill_pattern(std::size_t n, bool feathered) {
  thread_local std::vector<std::vector<std::uint32_t>> patterns[2] = {
      std::vector<std::vector<std::uint32_t>>(kMaxOutline + 1),
      std::vector<std::vector<std::uint32_t>>(kMaxOutline + 1)};
  std::vector<std::uint32_t>& p = patterns[feathered][n];
  if (p.empty()) {
    p.resize(fill_index_count(n, feathered));
    fill_triangles(p.data(), std::uint32_t(n), feathered);
  }
  return p;
}

// A convex fill whose edge fades over `feather` along the outline's normals `nrm` (unused
// without a feather).
void emit_fill(Writer& w, const Vec2* pts, const Vec2* nrm, std::size_t n, Color32 color,
               float feather) {
  const std::uint32_t base = w.next();
  const bool feathered = feather > 0.0f;
  if (!feathered) {
    auto* v = reinterpret_cast<unsigned char*>(w.take_vertices(n));
    for (std::size_t i = 0; i < n; ++i) vertex_one(v, pts[i], word_of(color));
  } else {
    // The inner and the outer vertex of a point in one vector: point ± normal × h, lane by
    // lane (subtracting is adding the negation, exactly).
    const __m128 h = _mm_set1_ps(feather * 0.5f);
    const __m128 inward = _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, INT32_MIN, 0, 0));
    const std::uint32_t inner = word_of(color), outer = word_of(Color32::transparent());
    auto* v = reinterpret_cast<unsigned char*>(w.take_vertices(2 * n));
    for (std::size_t i = 0; i < n; ++i) {
      const __m128 pt = pair_of(pts[i]), nm = pair_of(nrm[i]);
      vertex_pair(v, _mm_add_ps(pt, _mm_xor_ps(_mm_mul_ps(nm, h), inward)), inner, outer);
    }
  }
  if (n <= kMaxOutline) return w.indices(fill_pattern(n, feathered), base);
  thread_local std::vector<std::uint32_t> tri;
  tri.resize(fill_index_count(n, feathered));
  fill_triangles(tri.data(), std::uint32_t(n), feathered);
  w.indices(tri, base);
}

// How a stroke is laid across the line: offsets along the normal and colours of the vertices at
// each point.
struct StrokeProfile {
  std::uint32_t per = 0;
  float off[4] = {};
  Color32 col[4];
};
StrokeProfile stroke_profile(Stroke s, float feather) {
  StrokeProfile p;
  const float hw = s.width * 0.5f;
  if (feather <= 0.0f) {
    p.per = 2;
    p.off[0] = hw, p.off[1] = -hw;
    p.col[0] = p.col[1] = s.color;
  } else if (s.width <= feather) {
    // Thinner than a pixel: a one-pixel line whose colour fades with the width.
    p.per = 3;
    p.off[0] = feather, p.off[1] = 0.0f, p.off[2] = -feather;
    p.col[0] = p.col[2] = Color32::transparent();
    p.col[1] = s.color.gamma_multiply(s.width / feather);
  } else {
    p.per = 4;
    float in = hw - feather * 0.5f, out = hw + feather * 0.5f;
    p.off[0] = out, p.off[1] = in, p.off[2] = -in, p.off[3] = -out;
    p.col[0] = p.col[3] = Color32::transparent();
    p.col[1] = p.col[2] = s.color;
  }
  return p;
}

std::size_t stroke_index_count(std::size_t n, bool closed, std::uint32_t per) {
  return (closed ? n : n - 1) * (per - 1) * 6;
}

// The triangles of a stroke of `n` points with `per` vertices across, relative to its first
// vertex: two per segment between neighbouring vertex rows.
void stroke_triangles(std::uint32_t* out, std::uint32_t n, bool closed, std::uint32_t per) {
  const std::uint32_t segs = closed ? n : n - 1;
  for (std::uint32_t i = 0; i < segs; ++i) {
    std::uint32_t a = i * per, b = (i + 1) % n * per;
    for (std::uint32_t k = 0; k + 1 < per; ++k, out += 6) {
      out[0] = a + k, out[1] = a + k + 1, out[2] = b + k;
      out[3] = a + k + 1, out[4] = b + k + 1, out[5] = b + k;
    }
  }
}

// Patterns of closed strokes (outlines), per vertex count across (2 to 4) and point count.
const std::vector<std::uint32_t>& closed_stroke_pattern(std::size_t n, std::uint32_t per) {
  thread_local std::vector<std::vector<std::uint32_t>> patterns[3] = {
      std::vector<std::vector<std::uint32_t>>(kMaxOutline + 1),
      std::vector<std::vector<std::uint32_t>>(kMaxOutline + 1),
      std::vector<std::vector<std::uint32_t>>(kMaxOutline + 1)};
  std::vector<std::uint32_t>& p = patterns[per - 2][n];
  if (p.empty()) {
    p.resize(stroke_index_count(n, true, per));
    stroke_triangles(p.data(), std::uint32_t(n), true, per);
  }
  return p;
}

void emit_stroke(Writer& w, const Vec2* pts, const Vec2* nrm, std::size_t n, bool closed,
                 const StrokeProfile& p) {
  const std::uint32_t base = w.next();
  // Vertices k and k + 1 across a point in one vector: point + normal × offset, lane by lane.
  __m128 off[2];
  std::uint32_t col[4];
  for (std::uint32_t k = 0; k < 4; ++k) col[k] = word_of(p.col[k]);
  for (std::uint32_t k = 0; k < 4; k += 2)
    off[k / 2] = _mm_setr_ps(p.off[k], p.off[k], p.off[k + 1], p.off[k + 1]);
  auto* v = reinterpret_cast<unsigned char*>(w.take_vertices(n * p.per));
  for (std::size_t i = 0; i < n; ++i) {
    const __m128 pt = pair_of(pts[i]), nm = pair_of(nrm[i]);
    vertex_pair(v, _mm_add_ps(pt, _mm_mul_ps(nm, off[0])), col[0], col[1]);
    if (p.per == 3) {
      vertex_one(v, pts[i] + nrm[i] * p.off[2], col[2]);
    } else if (p.per == 4) {
      vertex_pair(v, _mm_add_ps(pt, _mm_mul_ps(nm, off[1])), col[2], col[3]);
    }
  }
  if (closed && n <= kMaxOutline) return w.indices(closed_stroke_pattern(n, p.per), base);
  thread_local std::vector<std::uint32_t> tri;
  tri.resize(stroke_index_count(n, closed, p.per));
  stroke_triangles(tri.data(), std::uint32_t(n), closed, p.per);
  w.indices(tri, base);
}

// The triangles of a sharp rectangle's fill (`Fill`: none, sharp or feathered) followed by its
// closed stroke of `per` vertices across (none for 0), relative to the first vertex: the
// patterns `fill_triangles` and `stroke_triangles` give for four points, worked out when
// compiling.
enum class SharpFill : std::uint32_t { None, Sharp, Feathered };
struct SharpPattern {
  std::uint32_t index[30 + 4 * 3 * 6] = {};
  std::uint32_t count = 0;
};
constexpr SharpPattern sharp_pattern(SharpFill fill, std::uint32_t per) {
  SharpPattern p;
  std::uint32_t base = 0;
  const auto tri = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    p.index[p.count++] = base + a, p.index[p.count++] = base + b, p.index[p.count++] = base + c;
  };
  if (fill != SharpFill::None) {
    const bool feathered = fill == SharpFill::Feathered;
    const std::uint32_t step = feathered ? 2 : 1;
    for (std::uint32_t i = 2; i < 4; ++i) tri(0, step * (i - 1), step * i);
    if (feathered) {
      for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t j = (i + 1) % 4, ii = 2 * i, oi = ii + 1, ij = 2 * j, oj = ij + 1;
        tri(ii, oi, oj);
        tri(ii, oj, ij);
      }
    }
    base = feathered ? 8 : 4;
  }
  for (std::uint32_t i = 0; per > 0 && i < 4; ++i) {
    const std::uint32_t a = i * per, b = (i + 1) % 4 * per;
    for (std::uint32_t k = 0; k + 1 < per; ++k) {
      tri(a + k, a + k + 1, b + k);
      tri(a + k + 1, b + k + 1, b + k);
    }
  }
  return p;
}
// By fill and by vertices across the stroke (0, or 2 to 4).
constexpr auto kSharpPatterns = [] {
  std::array<std::array<SharpPattern, 5>, 3> t{};
  for (std::uint32_t f = 0; f < 3; ++f) {
    for (std::uint32_t per : {0u, 2u, 3u, 4u}) t[f][per] = sharp_pattern(SharpFill(f), per);
  }
  return t;
}();

// The triangles of an open stroke of two points with `per` vertices across (2 to 4), as
// `stroke_triangles` gives them.
constexpr auto kLinePatterns = [] {
  std::array<std::array<std::uint32_t, 18>, 5> t{};
  for (std::uint32_t per = 2; per <= 4; ++per) {
    std::uint32_t* out = t[per].data();
    for (std::uint32_t k = 0; k + 1 < per; ++k, out += 6) {
      out[0] = k, out[1] = k + 1, out[2] = per + k;
      out[3] = k + 1, out[4] = per + k + 1, out[5] = per + k;
    }
  }
  return t;
}();

// The vertices across a stroke at point `pt` with normal `nm`, as `emit_stroke` writes them.
inline void stroke_vertices(unsigned char*& v, Vec2 pt, Vec2 nm, const StrokeProfile& p,
                            const __m128 off[2], const std::uint32_t col[4]) {
  const __m128 ptv = pair_of(pt), nmv = pair_of(nm);
  vertex_pair(v, _mm_add_ps(ptv, _mm_mul_ps(nmv, off[0])), col[0], col[1]);
  if (p.per == 3) {
    vertex_one(v, pt + nm * p.off[2], col[2]);
  } else if (p.per == 4) {
    vertex_pair(v, _mm_add_ps(ptv, _mm_mul_ps(nmv, off[1])), col[2], col[3]);
  }
}
void stroke_lanes(const StrokeProfile& p, __m128 off[2], std::uint32_t col[4]) {
  for (std::uint32_t k = 0; k < 4; ++k) col[k] = word_of(p.col[k]);
  for (std::uint32_t k = 0; k < 4; k += 2)
    off[k / 2] = _mm_setr_ps(p.off[k], p.off[k], p.off[k + 1], p.off[k + 1]);
}

}  // namespace

void sharp_rect(MeshOut& out, const Vec2 corners[4], Color32 fill, float fill_feather,
                Stroke stroke, float feather) {
  static constexpr Vec2 kDiagonals[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const bool filled = !fill.is_transparent(), stroked = !stroke.is_empty();
  if (!filled && !stroked) return;
  const bool feathered = filled && fill_feather > 0.0f;
  const StrokeProfile p = stroked ? stroke_profile(stroke, feather) : StrokeProfile{};
  const SharpFill kind =
      !filled ? SharpFill::None : feathered ? SharpFill::Feathered : SharpFill::Sharp;
  const SharpPattern& pattern = kSharpPatterns[std::size_t(kind)][p.per];
  const std::size_t nv = (filled ? (feathered ? 8 : 4) : 0) + 4 * std::size_t(p.per);
  Writer w(out, nv, pattern.count);
  const std::uint32_t base = w.next();
  auto* v = reinterpret_cast<unsigned char*>(w.take_vertices(nv));
  if (feathered) {
    const __m128 h = _mm_set1_ps(fill_feather * 0.5f);
    const __m128 inward = _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, INT32_MIN, 0, 0));
    const std::uint32_t inner = word_of(fill), outer = word_of(Color32::transparent());
    for (std::size_t i = 0; i < 4; ++i) {
      const __m128 pt = pair_of(corners[i]), nm = pair_of(kDiagonals[i]);
      vertex_pair(v, _mm_add_ps(pt, _mm_xor_ps(_mm_mul_ps(nm, h), inward)), inner, outer);
    }
  } else if (filled) {
    for (std::size_t i = 0; i < 4; ++i) vertex_one(v, corners[i], word_of(fill));
  }
  if (stroked) {
    __m128 off[2];
    std::uint32_t col[4];
    stroke_lanes(p, off, col);
    for (std::size_t i = 0; i < 4; ++i) stroke_vertices(v, corners[i], kDiagonals[i], p, off, col);
  }
  w.indices(pattern.index, pattern.count, base);
}

void line_stroke(MeshOut& out, Vec2 a, Vec2 b, Vec2 normal, Stroke stroke, float feather) {
  if (stroke.is_empty()) return;
  const StrokeProfile p = stroke_profile(stroke, feather);
  const std::size_t ni = (p.per - 1) * 6;
  Writer w(out, 2 * std::size_t(p.per), ni);
  const std::uint32_t base = w.next();
  auto* v = reinterpret_cast<unsigned char*>(w.take_vertices(2 * std::size_t(p.per)));
  __m128 off[2];
  std::uint32_t col[4];
  stroke_lanes(p, off, col);
  stroke_vertices(v, a, normal, p, off, col);
  stroke_vertices(v, b, normal, p, off, col);
  w.indices(kLinePatterns[p.per].data(), ni, base);
}

void fill_and_stroke(MeshOut& out, const Vec2* pts, const Vec2* nrm, std::size_t n, Color32 fill,
                     float fill_feather, bool closed, Stroke stroke, float feather) {
  bool filled = closed && n >= 3 && !fill.is_transparent();
  bool stroked = n >= 2 && !stroke.is_empty();
  if (!filled && !stroked) return;
  StrokeProfile p = stroked ? stroke_profile(stroke, feather) : StrokeProfile{};
  std::size_t nv = 0, ni = 0;
  if (filled) {
    nv += fill_vertex_count(n, fill_feather > 0.0f);
    ni += fill_index_count(n, fill_feather > 0.0f);
  }
  if (stroked) nv += n * p.per, ni += stroke_index_count(n, closed, p.per);
  Writer w(out, nv, ni);
  if (filled) emit_fill(w, pts, nrm, n, fill, fill_feather);
  if (stroked) emit_stroke(w, pts, nrm, n, closed, p);
}

void path(MeshOut& out, const Vec2* pts, std::size_t n, bool closed, Color32 fill, Stroke s,
          float feather) {
  bool filled = closed && n >= 3 && !fill.is_transparent();
  bool stroked = n >= 2 && !s.is_empty();
  if (!filled && !stroked) return;
  thread_local std::vector<Vec2> nrm;
  nrm.resize(n);
  // A sharp fill needs no normals; a stroke always does.
  if (stroked || feather > 0.0f) normals(pts, n, closed, nrm.data());
  fill_and_stroke(out, pts, nrm.data(), n, fill, feather, closed, s, feather);
}

void fill_convex(Mesh& mesh, const std::vector<Vec2>& pts, Color32 color, float feather) {
  MeshOut out = MeshOut::appending(mesh);
  path(out, pts.data(), pts.size(), true, color, {}, feather);
  out.finish();
}

void stroke(Mesh& mesh, const std::vector<Vec2>& pts, bool closed, Stroke s, float feather) {
  MeshOut out = MeshOut::appending(mesh);
  path(out, pts.data(), pts.size(), closed, Color32::transparent(), s, feather);
  out.finish();
}

}  // namespace corvanthel_uikit::tessellate_path
