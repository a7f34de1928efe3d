// Shapes to anti-aliased triangle meshes.
//
// A frame is mostly the same few outlines over and over (frames of one corner radius, handles of
// one size, glyph quads), so the work per shape is kept to writing its vertices: corner arcs and
// circles come with their points and normals from tables built once per chord count, triangle
// indices from patterns built once per point count, and meshes kept between frames are written
// in place instead of being cleared and zero-filled again.
#include "corvanthel_uikit/tessellator.hpp"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>

#include "corvanthel_base/overloaded.hpp"

namespace corvanthel_uikit {

namespace tessellate_path {

namespace {
// Closed outlines of up to this many points have their normals worked out four at a time.
constexpr std::size_t kMaxByFour = 512;
void normals_closed_by_four(const Vec2* pts, std::size_t n, Vec2* out);

// Vertex normals of a polyline (outward for a clockwise-on-screen polygon), mitred: each normal
// reaches the offset lines of both adjacent edges, limited for very sharp corners. `out` has
// room for `n`.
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

// A mesh being written: `nv` vertices and `ni` indices are this frame's; whatever lies beyond
// them in the buffers is left from an earlier frame and is overwritten or cut off by `finish`.
struct MeshOut {
  Mesh* mesh = nullptr;
  std::size_t nv = 0, ni = 0;

  static MeshOut appending(Mesh& m) { return {&m, m.vertices.size(), m.indices.size()}; }
  void finish() const {
    mesh->vertices.resize(nv);
    mesh->indices.resize(ni);
  }
};

// A point twice over in one vector (x, y, x, y), and a colour as one 32-bit word.
__m128 pair_of(Vec2 v) {
  const __m128 xy = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&v)));
  return _mm_movelh_ps(xy, xy);
}
std::uint32_t word_of(Color32 c) {
  std::uint32_t word;
  std::memcpy(&word, &c, sizeof word);
  return word;
}

// Two untextured vertices at `v`, which moves past them: positions `xy` (x0, y0, x1, y1),
// texture coordinates (0, 0), colours `c0` and `c1`; two 16-byte stores and two 32-bit ones.
// Loops keep `v` in a local: stored through the writer, it would go back to memory with
// every vertex, as the vertex stores may alias it.
void vertex_pair(unsigned char*& v, __m128 xy, std::uint32_t c0, std::uint32_t c1) {
  const __m128 zero = _mm_setzero_ps();
  _mm_storeu_ps(reinterpret_cast<float*>(v), _mm_movelh_ps(xy, zero));
  std::memcpy(v + 16, &c0, 4);
  _mm_storeu_ps(reinterpret_cast<float*>(v + 20), _mm_movehl_ps(zero, xy));
  std::memcpy(v + 36, &c1, 4);
  v += 40;
}
void vertex_one(unsigned char*& v, Vec2 pos, std::uint32_t c) {
  const __m128 xy = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&pos)));
  _mm_storeu_ps(reinterpret_cast<float*>(v), xy);  // the upper half is zero
  std::memcpy(v + 16, &c, 4);
  v += 20;
}

// Room for up to `nv` vertices and `ni` indices after the mesh's written part, written through
// plain pointers; the mesh's cursors move past what was written when the writer goes out of
// scope. Buffers grow only when a frame writes more than the last. One writer per mesh at a
// time.
class Writer {
 public:
  Writer(MeshOut& out, std::size_t nv, std::size_t ni) : out_(out) {
    std::vector<Vertex>& v = out.mesh->vertices;
    std::vector<std::uint32_t>& i = out.mesh->indices;
    // Exactly what is asked: the vector's capacity grows geometrically anyway, and the room a
    // text row asks for beyond what it writes is cut again every frame.
    if (v.size() < out.nv + nv) v.resize(out.nv + nv);
    if (i.size() < out.ni + ni) i.resize(out.ni + ni);
    v0_ = v_ = v.data() + out.nv;
    i0_ = i_ = i.data() + out.ni;
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    out_.nv += std::size_t(v_ - v0_);
    out_.ni += std::size_t(i_ - i0_);
  }
  // The mesh index of the next vertex written.
  [[nodiscard]] std::uint32_t next() const { return std::uint32_t(out_.nv + std::size_t(v_ - v0_)); }
  // The colour goes in as one 32-bit word: copied field by field, its four bytes were four
  // stores.
  void vertex(Vec2 pos, Vec2 uv, Color32 color) {
    std::uint32_t word;
    std::memcpy(&word, &color, sizeof word);
    Vertex* v = v_++;
    v->pos = pos;
    v->uv = uv;
    std::memcpy(static_cast<void*>(&v->color), &word, sizeof word);
  }
  // The next `n` vertices or indices, written straight through the pointer returned by
  // writers that store whole vertices at a time.
  Vertex* take_vertices(std::size_t n) { return std::exchange(v_, v_ + n); }
  std::uint32_t* take_indices(std::size_t n) { return std::exchange(i_, i_ + n); }
  void tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    i_[0] = a, i_[1] = b, i_[2] = c;
    i_ += 3;
  }
  // Indices of a precomputed pattern (or another mesh), offset by `base`.
  // Four at a time, eight to a turn of the loop: the compiler neither vectorises nor unrolls a
  // loop of unknown length at -O2, and outlines of a few dozen indices are most of a frame.
  void indices(const std::vector<std::uint32_t>& pattern, std::uint32_t base) {
    using U4 = std::uint32_t __attribute__((vector_size(16)));
    const std::uint32_t* p = pattern.data();
    const std::size_t n = pattern.size();
    const U4 b = {base, base, base, base};
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
      U4 x, y;
      std::memcpy(&x, p + k, sizeof x);
      std::memcpy(&y, p + k + 4, sizeof y);
      x += b;
      y += b;
      std::memcpy(i_ + k, &x, sizeof x);
      std::memcpy(i_ + k + 4, &y, sizeof y);
    }
    for (; k + 4 <= n; k += 4) {
      U4 x;
      std::memcpy(&x, p + k, sizeof x);
      x += b;
      std::memcpy(i_ + k, &x, sizeof x);
    }
    for (; k < n; ++k) i_[k] = p[k] + base;
    i_ += n;
  }

 private:
  MeshOut& out_;
  Vertex *v0_, *v_;
  std::uint32_t *i0_, *i_;
};

constexpr int kMaxQuarterSegments = 64;
constexpr int kMaxCircleSegments = 256;
// The most points a rounded rectangle's or a circle's outline has. Outlines up to this size take
// their triangle indices from patterns built once per point count.
constexpr std::size_t kMaxOutline = std::max(4 * (kMaxQuarterSegments + 1), kMaxCircleSegments);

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

// A convex fill feathered by `fill_feather` and a stroke feathered by `feather` along one
// outline with its normals, in one write.
void fill_and_stroke(MeshOut& out, const Vec2* pts, const Vec2* nrm, std::size_t n,
                     Color32 fill, float fill_feather, bool closed, Stroke stroke, float feather) {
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

// A polyline or convex polygon whose normals are computed here.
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
}  // namespace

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

namespace {
// The number of chords per quarter turn that keep an arc of radius `r` within `tolerance`.
int quarter_segments(float r, float tolerance) {
  // Most corners of a frame share one radius: remember the last answer.
  thread_local float last_r = -1.0f, last_tol = -1.0f;
  thread_local int last_n = 1;
  if (r != last_r || tolerance != last_tol) {
    float step = 2.0f * std::acos(std::clamp(1.0f - tolerance / r, -1.0f, 1.0f));
    last_n = std::clamp(int(std::ceil(0.5f * std::numbers::pi_v<float> / std::max(step, 1e-3f))),
                        1, kMaxQuarterSegments);
    last_r = r, last_tol = tolerance;
  }
  return last_n;
}

// Turns `v`, given for the first quarter (from +x towards +y), by `q` quarter turns clockwise
// on screen: swapping and negating components is exact.
Vec2 quarter_turn(Vec2 v, int q) {
  return q == 0 ? v : q == 1 ? Vec2{-v.y, v.x} : q == 2 ? Vec2{-v.x, -v.y} : Vec2{v.y, -v.x};
}

// A corner of a rounded outline for a given chord count, in each of the four quarters: the unit
// arc's points (cosines and sines of equal steps) and the mitred normals there, as the general
// code finds them for a corner between two straight edges of positive length. Chord count 0 is
// the sharp corner. Built once per chord count.
struct CornerTable {
  std::array<std::vector<Vec2>, 4> points, normals;
  // The normals of a whole outline whose four corners take this table, in outline order.
  std::vector<Vec2> outline_normals;
};
// Each corner's quarter, counted clockwise from +x, in outline order (from the top-left).
constexpr std::size_t kQuarters[4] = {2, 3, 0, 1};
// Fills the table of `n` chords; out of line, so that the lookup below stays a few instructions.
[[gnu::noinline]] void build_corner_table(CornerTable& t, int n) {
  std::vector<Vec2> arc;
  if (n == 0) {
    arc.push_back({0, 0});
  } else {
    for (int i = 0; i <= n; ++i) {
      float a = 0.5f * std::numbers::pi_v<float> * float(i) / float(n);
      arc.push_back({std::cos(a), std::sin(a)});
    }
  }
  // The first quarter's arc lies between the right edge (coming down) and the bottom edge
  // (going left).
  std::vector<Vec2> line;
  line.push_back(arc.front() + Vec2{0, -1});
  line.insert(line.end(), arc.begin(), arc.end());
  line.push_back(arc.back() + Vec2{-1, 0});
  std::vector<Vec2> nrm(line.size());
  normals(line.data(), line.size(), false, nrm.data());
  for (int q = 0; q < 4; ++q) {
    for (std::size_t i = 0; i < arc.size(); ++i) {
      t.points[std::size_t(q)].push_back(quarter_turn(arc[i], q));
      t.normals[std::size_t(q)].push_back(quarter_turn(nrm[i + 1], q));
    }
  }
  for (std::size_t q : kQuarters) {
    t.outline_normals.insert(t.outline_normals.end(), t.normals[q].begin(), t.normals[q].end());
  }
}
const CornerTable& corner_table(int n) {
  thread_local std::vector<CornerTable> tables(kMaxQuarterSegments + 1);
  CornerTable& t = tables[std::size_t(n)];
  if (t.points[0].empty()) [[unlikely]] build_corner_table(t, n);
  return t;
}

// The corner radii of `rect`, limited to half its smaller side: nw, ne, se, sw.
[[gnu::always_inline]] inline std::array<float, 4> corner_radii(const Rect& rect, Rounding rd) {
  float lim = std::max(std::min(rect.width(), rect.height()) * 0.5f, 0.0f);
  auto cl = [lim](float r) { return std::clamp(r, 0.0f, lim); };
  return {cl(rd.nw), cl(rd.ne), cl(rd.se), cl(rd.sw)};
}

// The outline of a rounded rectangle, clockwise from the top-left corner's arc, into `pts`
// (room for kMaxOutline); with `nrm`, also the normals from the corner tables, and `normals_at`
// where they are: in `nrm`, or in the one table of the four corners when they share it, which
// is nearly always (no copy then). Returns the number of points.
std::size_t rounded_outline(Vec2* pts, Vec2* nrm, const Vec2*& normals_at, const Rect& rect,
                            const std::array<float, 4>& radii, float tolerance) {
  const Vec2 centres[4] = {{rect.min.x + radii[0], rect.min.y + radii[0]},
                           {rect.max.x - radii[1], rect.min.y + radii[1]},
                           {rect.max.x - radii[2], rect.max.y - radii[2]},
                           {rect.min.x + radii[3], rect.max.y - radii[3]}};
  // Most rectangles have one radius for all four corners: one table lookup then.
  const auto table_of = [tolerance](float r) {
    return &corner_table(r > 0.0f ? quarter_segments(r, tolerance) : 0);
  };
  const CornerTable* tables[4];
  if (radii[0] == radii[1] && radii[0] == radii[2] && radii[0] == radii[3]) {
    tables[0] = tables[1] = tables[2] = tables[3] = table_of(radii[0]);
  } else {
    for (std::size_t k = 0; k < 4; ++k) tables[k] = table_of(radii[k]);
  }
  const bool shared = tables[0] == tables[1] && tables[0] == tables[2] && tables[0] == tables[3];
  if (nrm && shared) {
    normals_at = tables[0]->outline_normals.data();
    nrm = nullptr;
  } else {
    normals_at = nrm;
  }
  std::size_t n = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const float r = radii[k];
    const Vec2 c = centres[k];
    const CornerTable& t = *tables[k];
    // The table's pointer and size in locals: the stores through `pts` could otherwise alias
    // the vector's own fields and reload them on every point.
    const Vec2* p = t.points[kQuarters[k]].data();
    const std::size_t np = t.points[kQuarters[k]].size();
    if (r > 0.0f) {
      for (std::size_t i = 0; i < np; ++i) pts[n + i] = c + p[i] * r;
    } else {
      pts[n] = c;
    }
    if (nrm) std::memcpy(nrm + n, t.normals[kQuarters[k]].data(), np * sizeof(Vec2));
    n += np;
  }
  return n;
}
}  // namespace

void rounded_rect_points(std::vector<Vec2>& out, const Rect& rect, Rounding rd, float tolerance) {
  out.resize(kMaxOutline);
  const Vec2* unused = nullptr;
  out.resize(rounded_outline(out.data(), nullptr, unused, rect, corner_radii(rect, rd), tolerance));
}

namespace {
// The outline of a rounded rectangle and its normals (`normals_at`: in `nrm` or in a corner
// table). The corner tables hold the normals of outlines whose four straight edges have
// positive length, which is nearly every rectangle; others (a side used up by its corners, an
// empty rectangle) go through the general code.
std::size_t rounded_rect_outline(Vec2* pts, Vec2* nrm, const Vec2*& normals_at, const Rect& rect,
                                 Rounding rd, float tolerance) {
  auto r = corner_radii(rect, rd);
  auto [nw, ne, se, sw] = r;
  bool straight_sides = rect.min.x + nw < rect.max.x - ne && rect.min.x + sw < rect.max.x - se &&
                        rect.min.y + nw < rect.max.y - sw && rect.min.y + ne < rect.max.y - se;
  if (straight_sides) return rounded_outline(pts, nrm, normals_at, rect, r, tolerance);
  std::size_t n = rounded_outline(pts, nullptr, normals_at, rect, r, tolerance);
  normals_at = nrm;
  // A side used up by its corners (a pill's ends) leaves the same point, give or take rounding,
  // at the end of one arc and the start of the next: one of them goes, or the edge between them
  // would have no direction (or a wrong one) and spike the feather and the stroke there.
  constexpr float kSame = 1e-6f;  // squared distance: a thousandth of a point
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (m == 0 || (pts[i] - pts[m - 1]).length_sq() > kSame) pts[m++] = pts[i];
  }
  while (m > 1 && (pts[m - 1] - pts[0]).length_sq() <= kSame) --m;
  normals(pts, m, true, nrm);
  return m;
}

// A regular polygon of `n` corners on the unit circle, from +x, and its mitred normals. Built
// once per corner count.
struct CircleTable {
  std::vector<Vec2> points, normals;
};
const CircleTable& circle_table(int n) {
  thread_local std::vector<CircleTable> tables(kMaxCircleSegments + 1);
  CircleTable& t = tables[std::size_t(n)];
  if (t.points.empty()) {
    for (int i = 0; i < n; ++i) {
      float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(n);
      t.points.push_back({std::cos(a), std::sin(a)});
    }
    t.normals.resize(t.points.size());
    normals(t.points.data(), t.points.size(), true, t.normals.data());
  }
  return t;
}
}  // namespace

}  // namespace tessellate_path

namespace {

using namespace tessellate_path;

// std::round (halves away from zero, the sign of zero kept) without a call into the maths
// library.
float round_half_away(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;  // whole already, or not a number
  float t = float(std::int32_t(x));            // towards zero
  const float d = x - t;                       // exact
  if (d >= 0.5f) {
    t += 1.0f;
  } else if (d <= -0.5f) {
    t -= 1.0f;
  }
  return std::copysign(t, x);
}

struct Tessellator {
  const TessellationOptions& opt;
  float feather;
  // Atlas pixels to texture coordinates.
  float atlas_sx = 1.0f / float(opt.atlas_size[0]), atlas_sy = 1.0f / float(opt.atlas_size[1]);
  // The largest distance between an arc and its chords, in points.
  float tol = opt.arc_tolerance / opt.pixels_per_point;
  // The outline being drawn and its normals.
  std::array<Vec2, kMaxOutline> pts{}, nrm{};
  // The radius of the last circle drawn (none yet) and its table.
  float circle_radius = std::numeric_limits<float>::quiet_NaN();
  const CircleTable* circle_of_radius = nullptr;

  void rect(MeshOut& m, const shape::RectShape& s) {
    if (!s.rect.is_positive() && s.stroke.is_empty()) return;
    if (s.fill.is_transparent() && s.stroke.is_empty()) return;
    // The fill's feather and the stroke share the outline's normals.
    const Vec2* normals_at = nrm.data();
    std::size_t n =
        rounded_rect_outline(pts.data(), nrm.data(), normals_at, s.rect, s.rounding, tol);
    fill_and_stroke(m, pts.data(), normals_at, n, s.fill, std::max(feather, s.blur_width), true,
                    s.stroke, feather);
  }
  void circle(MeshOut& m, const shape::CircleShape& s) {
    if (s.radius <= 0.0f) return;
    if (s.fill.is_transparent() && s.stroke.is_empty()) return;
    // Most circles of a frame share a radius (handles, radio buttons): the table of the last
    // one is remembered.
    if (s.radius != circle_radius) {
      float step = 2.0f * std::acos(std::clamp(1.0f - tol / s.radius, -1.0f, 1.0f));
      int n = std::clamp(int(std::ceil(2.0f * std::numbers::pi_v<float> / std::max(step, 1e-3f))),
                         8, kMaxCircleSegments);
      circle_of_radius = &circle_table(n);
      circle_radius = s.radius;
    }
    const CircleTable& t = *circle_of_radius;
    // Two points to a vector: centre + point × radius, lane by lane.
    const std::size_t np = t.points.size();
    const __m128 c = pair_of(s.center), r = _mm_set1_ps(s.radius);
    std::size_t i = 0;
    for (; i + 2 <= np; i += 2) {
      const __m128 q = _mm_loadu_ps(reinterpret_cast<const float*>(t.points.data() + i));
      _mm_storeu_ps(reinterpret_cast<float*>(pts.data() + i), _mm_add_ps(c, _mm_mul_ps(q, r)));
    }
    if (i < np) pts[i] = s.center + t.points[i] * s.radius;
    fill_and_stroke(m, pts.data(), t.normals.data(), t.points.size(), s.fill, feather, true,
                    s.stroke, feather);
  }
  // The quads of packed glyphs at `origin`; pixels become points multiplied by `to_points`
  // (`Divide`: divided by it). Each glyph is worked out in whole vectors: its two corners in
  // one, its texture coordinates in another, each lane doing what the scalar code does for one
  // coordinate (p0 = origin + x / ppp, p1 = p0 + w / ppp, uv = texel × scale), and each vertex
  // (position and texture coordinates) is one shuffle and one 16-byte store.
  template <bool Divide>
  static void quads(MeshOut& m, const std::vector<GlyphQuad>& list, Vec2 origin, Color32 c,
                    float sx, float sy, float to_points) {
    static_assert(sizeof(GlyphQuad) == 16 && offsetof(GlyphQuad, w) == 8 &&
                  offsetof(GlyphQuad, atlas_y) == 14);
    static_assert(sizeof(Vertex) == 20 && offsetof(Vertex, uv) == 8 &&
                  offsetof(Vertex, color) == 16);
    const std::size_t n = list.size();
    Writer w(m, 4 * n, 6 * n);
    const std::uint32_t first = w.next();
    auto* v = reinterpret_cast<unsigned char*>(w.take_vertices(4 * n));
    std::uint32_t* ix = w.take_indices(6 * n);
    std::uint32_t color;
    std::memcpy(&color, &c, sizeof color);
    const __m128 scale = _mm_setr_ps(sx, sy, sx, sy);
    const __m128 o = _mm_setr_ps(origin.x, origin.y, origin.x, origin.y);
    const __m128 k = _mm_set1_ps(to_points);
    const auto points = [k](__m128 px) { return Divide ? _mm_div_ps(px, k) : _mm_mul_ps(px, k); };
    // Two triangles (0, 1, 2) and (2, 1, 3) of each quad, from its first vertex.
    __m128i tri = _mm_add_epi32(_mm_set1_epi32(std::int32_t(first)), _mm_setr_epi32(0, 1, 2, 2));
    __m128i tri2 = _mm_add_epi32(_mm_set1_epi32(std::int32_t(first)), _mm_setr_epi32(1, 3, 0, 0));
    const __m128i four = _mm_set1_epi32(4), zero = _mm_setzero_si128();
    for (const GlyphQuad& q : list) {
      const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&q));
      const __m128 xy = _mm_castsi128_ps(raw);
      // w, h, atlas x, atlas y as 32-bit integers.
      const __m128i sizes = _mm_unpackhi_epi16(raw, zero);
      const __m128 whf = _mm_cvtepi32_ps(sizes);
      const __m128 p0 = _mm_add_ps(o, points(_mm_movelh_ps(xy, xy)));
      const __m128 p1 = _mm_add_ps(p0, points(_mm_shuffle_ps(whf, whf, _MM_SHUFFLE(1, 0, 1, 0))));
      const __m128 p = _mm_movelh_ps(p0, p1);  // x0, y0, x1, y1
      // atlas x, atlas y, atlas x + w, atlas y + h
      const __m128i texels = _mm_add_epi32(_mm_shuffle_epi32(sizes, _MM_SHUFFLE(3, 2, 3, 2)),
                                           _mm_slli_si128(sizes, 8));
      const __m128 uv = _mm_mul_ps(_mm_cvtepi32_ps(texels), scale);  // u0, v0, u1, v1
      _mm_storeu_ps(reinterpret_cast<float*>(v), _mm_movelh_ps(p, uv));
      _mm_storeu_ps(reinterpret_cast<float*>(v + 20), _mm_shuffle_ps(p, uv, _MM_SHUFFLE(1, 2, 1, 2)));
      _mm_storeu_ps(reinterpret_cast<float*>(v + 40), _mm_shuffle_ps(p, uv, _MM_SHUFFLE(3, 0, 3, 0)));
      _mm_storeu_ps(reinterpret_cast<float*>(v + 60), _mm_movehl_ps(uv, p));
      std::memcpy(v + 16, &color, 4);
      std::memcpy(v + 36, &color, 4);
      std::memcpy(v + 56, &color, 4);
      std::memcpy(v + 76, &color, 4);
      v += 80;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ix), tri);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(ix + 4), tri2);
      ix += 6;
      tri = _mm_add_epi32(tri, four);
      tri2 = _mm_add_epi32(tri2, four);
    }
  }
  // One glyph's quad from its top-left corner `p0` to `p1`, with texture coordinates `uv`.
  static void glyph(Writer& w, std::uint32_t& base, Vec2 p0, Vec2 p1, const Rect& uv, Color32 c) {
    w.vertex(p0, uv.min, c);
    w.vertex({p1.x, p0.y}, {uv.max.x, uv.min.y}, c);
    w.vertex({p0.x, p1.y}, {uv.min.x, uv.max.y}, c);
    w.vertex(p1, uv.max, c);
    w.tri(base, base + 1, base + 2);
    w.tri(base + 2, base + 1, base + 3);
    base += 4;
  }
  void text(MeshOut& m, const shape::TextShape& s) {
    if (!s.galley) return;
    const Galley& g = *s.galley;
    float ppp = opt.pixels_per_point;
    // Glyphs are rasterised on whole pixels: put the origin on one.
    Vec2 origin{round_half_away(s.pos.x * ppp) / ppp, round_half_away(s.pos.y * ppp) / ppp};
    Color32 c = s.override_color.value_or(g.color);
    const float sx = atlas_sx, sy = atlas_sy;
    if (s.underline.is_empty()) {
      // Without underlines the rows' quads follow one another: one packed list, one write. The
      // points are those of the rows' glyphs, pixels divided by the galley's pixels per point;
      // dividing by a power of two is multiplying by its exact inverse, with the same result.
      const float gp = g.pixels_per_point;
      const auto bits = std::bit_cast<std::uint32_t>(gp);
      const std::uint32_t exponent = (bits >> 23) & 0xFF;
      if ((bits & 0x807FFFFFu) == 0 && exponent != 0 && exponent != 0xFF) {
        quads<false>(m, g.quads, origin, c, sx, sy, 1.0f / gp);
      } else {
        quads<true>(m, g.quads, origin, c, sx, sy, gp);
      }
      return;
    }
    for (const Row& row : g.rows) {
      {
        // Room for every glyph; blank ones (spaces) take none.
        Writer w(m, 4 * row.glyphs.size(), 6 * row.glyphs.size());
        std::uint32_t base = w.next();
        for (const Glyph& gl : row.glyphs) {
          if (gl.size.x <= 0.0f) continue;
          Vec2 p0 = origin + gl.pos, p1 = p0 + gl.size;
          glyph(w, base, p0, p1,
                {{gl.uv.min.x * sx, gl.uv.min.y * sy}, {gl.uv.max.x * sx, gl.uv.max.y * sy}}, c);
        }
      }
      if (!s.underline.is_empty()) {
        float y = origin.y + row.rect.max.y - 1.0f;
        const Vec2 line[2] = {{origin.x + row.rect.min.x, y}, {origin.x + row.rect.max.x, y}};
        path(m, line, 2, false, Color32::transparent(), s.underline, feather);
      }
    }
  }
  static void append(MeshOut& m, const Mesh& src) {
    Writer w(m, src.vertices.size(), src.indices.size());
    const std::uint32_t base = w.next();
    for (const Vertex& v : src.vertices) w.vertex(v.pos, v.uv, v.color);
    w.indices(src.indices, base);
  }
};

// Text is warmed in two steps, so that no step waits on memory for long: a run of shapes ahead,
// the first lines of their galleys are asked for (their addresses are in the shapes); half a run
// ahead, those galleys, cached by then, give where their packed glyphs are, and every line of
// those is asked for. Walked one text shape at a time instead, each link of shape, galley and
// glyphs would wait on memory in turn. Nested shapes are warmed too.
void warm_galley(const Shape& shape) {
  if (const auto* list = std::get_if<std::vector<Shape>>(&shape.v)) {
    for (const Shape& s : *list) warm_galley(s);
  } else if (const auto* t = std::get_if<shape::TextShape>(&shape.v); t && t->galley) {
    // From the galley's first byte to the end of its glyph list (addresses only, nothing read):
    // the fields drawing reads, which may straddle two lines.
    const Galley* g = t->galley.get();
    __builtin_prefetch(g);
    __builtin_prefetch(reinterpret_cast<const char*>(&g->quads + 1) - 1);
  }
}
void warm_glyphs(const Shape& shape) {
  if (const auto* list = std::get_if<std::vector<Shape>>(&shape.v)) {
    for (const Shape& s : *list) warm_glyphs(s);
  } else if (const auto* t = std::get_if<shape::TextShape>(&shape.v); t && t->galley) {
    const auto* q = t->galley->quads.data();
    const auto end = reinterpret_cast<std::uintptr_t>(q + t->galley->quads.size());
    for (auto line = reinterpret_cast<std::uintptr_t>(q) & ~std::uintptr_t(63); line < end;
         line += 64) {
      __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
  }
}

// Shapes warmed at once, a run ahead of their tessellation: enough for the waits to overlap, few
// enough that what they bring in is still cached when it is used.
constexpr std::size_t kWarmAhead = 32;

TextureId texture_of(const Shape& s) {
  if (auto* m = std::get_if<shape::MeshShape>(&s.v); m && m->mesh) return m->mesh->texture_id;
  return kFontTexture;
}

}  // namespace

std::vector<ClippedPrimitive> tessellate(const std::vector<ClippedShape>& shapes,
                                         const TessellationOptions& options) {
  std::vector<ClippedPrimitive> out;
  tessellate_into(shapes, options, out);
  return out;
}

void tessellate_into(const std::vector<ClippedShape>& shapes, const TessellationOptions& options,
                     std::vector<ClippedPrimitive>& out) {
  // The meshes of the earlier frame are written over in order, keeping their buffers.
  std::vector<Mesh> pool;
  for (ClippedPrimitive& p : out) {
    if (auto* m = std::get_if<Mesh>(&p.primitive)) pool.push_back(std::move(*m));
  }
  std::reverse(pool.begin(), pool.end());
  out.clear();
  // The tessellator holds the outline arrays: on the heap, not the stack.
  auto owner = std::make_unique<Tessellator>(
      Tessellator{options, options.anti_alias ? 1.0f / options.pixels_per_point : 0.0f});
  Tessellator& t = *owner;

  // Only the last primitive's mesh is open for writing; it is cut to what was written when
  // another primitive follows it.
  MeshOut open;
  auto close = [&] {
    if (open.mesh) open.finish();
    open = {};
  };
  auto mesh_for = [&](const Rect& clip, TextureId tex) -> MeshOut& {
    if (open.mesh && out.back().clip_rect == clip && open.mesh->texture_id == tex) return open;
    close();
    Mesh m;
    if (!pool.empty()) {
      m = std::move(pool.back());
      pool.pop_back();
    }
    m.texture_id = tex;
    out.push_back({clip, std::move(m)});
    open = {&std::get<Mesh>(out.back().primitive), 0, 0};
    return open;
  };

  auto add = [&](auto& self, const Rect& clip, const Shape& shape) -> void {
    if (auto* list = std::get_if<std::vector<Shape>>(&shape.v)) {
      for (const Shape& s : *list) self(self, clip, s);
      return;
    }
    if (std::holds_alternative<std::monostate>(shape.v)) return;
    // Most shapes are rectangles, text and circles: culled with their bounds worked out here
    // (as Shape::visual_bounds does, whose rectangle would come back through memory) and drawn
    // without the general dispatch.
    if (const auto* r = std::get_if<shape::RectShape>(&shape.v)) {
      if (clip.intersects(r->rect.expand(r->stroke.width / 2 + r->blur_width))) {
        t.rect(mesh_for(clip, kFontTexture), *r);
      }
      return;
    }
    if (const auto* text = std::get_if<shape::TextShape>(&shape.v)) {
      if (text->galley && clip.intersects(text->galley->rect.translate(text->pos))) {
        t.text(mesh_for(clip, kFontTexture), *text);
      }
      return;
    }
    if (const auto* c = std::get_if<shape::CircleShape>(&shape.v)) {
      const Rect bounds =
          Rect::from_center_size(c->center, Vec2::splat(2 * c->radius + c->stroke.width));
      if (clip.intersects(bounds)) t.circle(mesh_for(clip, kFontTexture), *c);
      return;
    }
    if (!clip.intersects(shape.visual_bounds())) return;
    if (auto* cb = std::get_if<shape::CallbackShape>(&shape.v)) {
      close();
      out.push_back({clip, CallbackPrimitive{cb->rect, cb->callback}});
      return;
    }
    MeshOut& m = mesh_for(clip, texture_of(shape));
    std::visit(corvanthel_base::overloaded{
                   [&](const shape::RectShape& s) { t.rect(m, s); },
                   [&](const shape::CircleShape& s) { t.circle(m, s); },
                   [&](const shape::LineSegment& s) {
                     const Vec2 line[2] = {s.a, s.b};
                     path(m, line, 2, false, Color32::transparent(), s.stroke, t.feather);
                   },
                   [&](const shape::PathShape& s) {
                     path(m, s.points.data(), s.points.size(), s.closed, s.fill, s.stroke,
                          t.feather);
                   },
                   [&](const shape::TextShape& s) { t.text(m, s); },
                   [&](const shape::MeshShape& s) {
                     if (s.mesh) Tessellator::append(m, *s.mesh);
                   },
                   [](const auto&) {}},
               shape.v);
  };
  // While a run of shapes is tessellated, the galleys of the run after next and the glyphs of
  // the next run are warmed.
  const auto warm = [&](std::size_t from, auto step) {
    for (std::size_t k = from; k < std::min(shapes.size(), from + kWarmAhead); ++k)
      step(shapes[k].shape);
  };
  warm(0, warm_galley);
  warm(kWarmAhead, warm_galley);
  warm(0, warm_glyphs);
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (i % kWarmAhead == 0) {
      warm(i + 2 * kWarmAhead, warm_galley);
      warm(i + kWarmAhead, warm_glyphs);
    }
    const ClippedShape& cs = shapes[i];
    if (!cs.clip_rect.is_positive()) continue;
    add(add, cs.clip_rect, cs.shape);
  }
  close();
  std::erase_if(out, [](const ClippedPrimitive& p) {
    auto* m = std::get_if<Mesh>(&p.primitive);
    return m && m->empty();
  });
}

}  // namespace corvanthel_uikit
