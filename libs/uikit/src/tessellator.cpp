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
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/overloaded.hpp"
#include "mesh_writer.hpp"
#include "path_mesh.hpp"

namespace corvanthel_uikit {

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

// The meshes of the rounded or outlined rectangles of the calls before, by everything their
// vertices are worked out from, bit for bit: a frame that draws a rectangle again where it was
// (a dialog's fields, a list's rows) copies its vertices instead of working out its outline, its
// feathered fill and its stroke again, with the very same result.
//
// Everything is kept in a few flat arrays, so that a frame's lookups walk memory in the order
// the rectangles were first drawn: the entries one after another, their vertices and indices in
// two shared arenas, and an open-addressed table of slots (a part of each key's hash and the
// entry's place) that finds an entry in a probe or two without visiting others.
struct KeptRects {
  struct Key {
    std::uint32_t bits[15];
    friend bool operator==(const Key& a, const Key& b) {
      return std::memcmp(a.bits, b.bits, sizeof a.bits) == 0;
    }
  };
  static std::uint64_t hash(const Key& k) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::uint32_t w : k.bits) h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
  }
  struct Entry {
    Key key;
    // Where its vertices and indices are in the arenas, and how many.
    std::uint32_t vertex_at = 0, vertex_count = 0, index_at = 0, index_count = 0;
    // The indices are as they were written, for vertices starting at `base`: the same again
    // when the rectangle's vertices start there again, as in a frame like the last.
    std::uint32_t base = 0;
    std::uint64_t used = 0;  // the call that last drew it
  };
  // A slot of the table: the high half of its entry's hash and the entry's place plus one (zero:
  // an empty slot).
  struct Slot {
    std::uint32_t tag = 0, entry = 0;
  };
  // Entries and bytes of vertices and indices kept at most: the rectangles of a few busy frames;
  // past either, new ones are drawn without being kept until older ones go.
  static constexpr std::size_t kMaxEntries = 4096;
  static constexpr std::size_t kMaxBytes = std::size_t(8) << 20;
  // Twice the entries at most, so that probes stay short.
  static constexpr std::size_t kSlots = 2 * kMaxEntries;
  static_assert(std::has_single_bit(kSlots));
  // An entry not drawn in this many calls goes: two windows tessellated in turn keep theirs.
  static constexpr std::uint64_t kKeptCalls = 2;

  std::vector<Entry> entries;
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<Slot> slots;
  std::uint64_t call = 0;

  static std::size_t bytes_of(std::size_t vertices, std::size_t indices) {
    return vertices * sizeof(Vertex) + indices * sizeof(std::uint32_t);
  }
  [[nodiscard]] bool has_room(std::size_t more_vertices, std::size_t more_indices) const {
    return entries.size() < kMaxEntries &&
           bytes_of(vertices.size() + more_vertices, indices.size() + more_indices) <= kMaxBytes;
  }

  static Key key_of(const shape::RectShape& s, float feather, float tolerance) {
    Key k;
    const float f[] = {s.rect.min.x,   s.rect.min.y,  s.rect.max.x,  s.rect.max.y,
                       s.rounding.nw,  s.rounding.ne, s.rounding.sw, s.rounding.se,
                       s.stroke.width, s.blur_width,  feather,       tolerance};
    static_assert(sizeof f + 3 * sizeof(std::uint32_t) == sizeof k.bits);
    std::memcpy(k.bits, f, sizeof f);
    k.bits[12] = word_of(s.fill);
    k.bits[13] = word_of(s.stroke.color);
    k.bits[14] = 0;
    return k;
  }
  [[nodiscard]] Entry* find(const Key& k, std::uint64_t h) {
    if (slots.empty()) return nullptr;
    const auto tag = std::uint32_t(h >> 32);
    for (std::size_t i = std::size_t(h) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      const Slot s = slots[i];
      if (s.entry == 0) return nullptr;
      if (s.tag == tag && entries[s.entry - 1].key == k) return &entries[s.entry - 1];
    }
  }
  void place(std::uint64_t h, std::uint32_t entry) {
    std::size_t i = std::size_t(h) & (kSlots - 1);
    while (slots[i].entry != 0) i = (i + 1) & (kSlots - 1);
    slots[i] = {std::uint32_t(h >> 32), entry + 1};
  }
  // Keeps the mesh written for `k` (after find gave none and has_room said yes).
  void add(const Key& k, std::uint64_t h, const Vertex* v, std::size_t nv, const std::uint32_t* ix,
           std::size_t ni, std::uint32_t base) {
    if (slots.empty()) slots.resize(kSlots);
    Entry& e = entries.emplace_back();
    e.key = k;
    e.vertex_at = std::uint32_t(vertices.size());
    e.vertex_count = std::uint32_t(nv);
    e.index_at = std::uint32_t(indices.size());
    e.index_count = std::uint32_t(ni);
    e.base = base;
    e.used = call;
    vertices.insert(vertices.end(), v, v + nv);
    indices.insert(indices.end(), ix, ix + ni);
    place(h, std::uint32_t(entries.size() - 1));
  }
  // Drops the entries the last calls did not draw. A call that drops none only reads the
  // entries; one that drops some packs the others and their meshes to the front again.
  void sweep() {
    const auto stale = [&](const Entry& e) { return e.used + kKeptCalls <= call; };
    if (std::none_of(entries.begin(), entries.end(), stale)) return;
    std::size_t kept = 0, nv = 0, ni = 0;
    for (const Entry& e : entries) {
      if (stale(e)) continue;
      // Packed in place: what moves goes towards the front, never over what is still to come.
      Entry moved = e;
      std::memmove(static_cast<void*>(vertices.data() + nv), vertices.data() + e.vertex_at,
                   e.vertex_count * sizeof(Vertex));
      std::memmove(indices.data() + ni, indices.data() + e.index_at,
                   e.index_count * sizeof(std::uint32_t));
      moved.vertex_at = std::uint32_t(nv);
      moved.index_at = std::uint32_t(ni);
      nv += e.vertex_count;
      ni += e.index_count;
      entries[kept++] = moved;
    }
    entries.resize(kept);
    vertices.resize(nv);
    indices.resize(ni);
    std::fill(slots.begin(), slots.end(), Slot{});
    for (std::size_t i = 0; i < entries.size(); ++i)
      place(hash(entries[i].key), std::uint32_t(i));
  }
};

// `s` with each rounded corner of a radius under `radius` given that radius; false when no
// corner needed it.
bool widen_corners(const shape::RectShape& s, float radius, shape::RectShape& out) {
  bool any = false;
  out = s;
  for (float* c : {&out.rounding.nw, &out.rounding.ne, &out.rounding.sw, &out.rounding.se}) {
    if (*c > 0.0f && *c < radius) {
      *c = radius;
      any = true;
    }
  }
  return any;
}

struct Tessellator {
  const TessellationOptions& opt;
  float feather;
  // The outline being drawn and its normals (room for kMaxOutline each).
  Vec2* pts;
  Vec2* nrm;
  // Atlas pixels to texture coordinates.
  float atlas_sx = 1.0f / float(opt.atlas_size[0]), atlas_sy = 1.0f / float(opt.atlas_size[1]);
  // The largest distance between an arc and its chords, in points.
  float tol = opt.arc_tolerance / opt.pixels_per_point;
  // The radius of the last circle drawn (none yet) and its table.
  float circle_radius = std::numeric_limits<float>::quiet_NaN();
  const CircleTable* circle_of_radius = nullptr;
  // Rounded and outlined rectangles of the calls before.
  KeptRects* kept = nullptr;

  void rect(MeshOut& m, const shape::RectShape& shape) {
    if (!shape.rect.is_positive() && shape.stroke.is_empty()) return;
    if (shape.fill.is_transparent() && shape.stroke.is_empty()) return;
    // A soft edge (a shadow's blur) reaches half its width inside the outline. A rounded corner
    // of a smaller radius would put its inner vertices past the corner's centre, folding the
    // edge's triangles over one another into dark spikes; such a corner is drawn with a radius
    // a tenth over the half width, so that its inner vertices stay on its side of the centre
    // (the normals between an arc's chords are mitred, longer than one on a coarse arc).
    shape::RectShape soft;
    const bool widened = shape.blur_width > feather && shape.stroke.is_empty() &&
                         widen_corners(shape, 0.55f * shape.blur_width, soft);
    const shape::RectShape& s = widened ? soft : shape;
    // A rectangle with sharp corners (checkerboards, bars, swatches, thumbnail frames): its four
    // corners and their diagonal normals, as the outline code gives them, without it, and its
    // vertices written straight, which is cheaper than finding them among the kept ones.
    if (s.rounding.nw <= 0.0f && s.rounding.ne <= 0.0f && s.rounding.se <= 0.0f &&
        s.rounding.sw <= 0.0f && s.rect.min.x < s.rect.max.x && s.rect.min.y < s.rect.max.y) {
      constexpr float z = 0.0f;  // the corner radius, added as the outline code adds it
      const Rect& r = s.rect;
      const Vec2 corners[4] = {{r.min.x + z, r.min.y + z},
                               {r.max.x - z, r.min.y + z},
                               {r.max.x - z, r.max.y - z},
                               {r.min.x + z, r.max.y - z}};
      sharp_rect(m, corners, s.fill, std::max(feather, s.blur_width), s.stroke, feather);
      return;
    }
    const KeptRects::Key key = KeptRects::key_of(s, feather, tol);
    const std::uint64_t hash = KeptRects::hash(key);
    if (kept) {
      if (KeptRects::Entry* e = kept->find(key, hash)) {
        e->used = kept->call;
        Writer w(m, e->vertex_count, e->index_count);
        const std::uint32_t base = w.next();
        if (e->vertex_count != 0) {
          std::memcpy(static_cast<void*>(w.take_vertices(e->vertex_count)),
                      kept->vertices.data() + e->vertex_at, e->vertex_count * sizeof(Vertex));
        }
        const std::uint32_t* ix = kept->indices.data() + e->index_at;
        if (base == e->base) {
          if (e->index_count != 0) {
            std::memcpy(w.take_indices(e->index_count), ix,
                        e->index_count * sizeof(std::uint32_t));
          }
        } else {
          // Moved by the difference, modulo 2^32 as the indices' own sums are.
          w.indices(ix, e->index_count, base - e->base);
        }
        return;
      }
    }
    const std::size_t first_vertex = m.nv, first_index = m.ni;
    // The fill's feather and the stroke share the outline's normals.
    const Vec2* normals_at = nrm;
    std::size_t n = rounded_rect_outline(pts, nrm, normals_at, s.rect, s.rounding, tol);
    fill_and_stroke(m, pts, normals_at, n, s.fill, std::max(feather, s.blur_width), true, s.stroke,
                    feather);
    if (kept && kept->has_room(m.nv - first_vertex, m.ni - first_index)) {
      kept->add(key, hash, m.mesh->vertices.data() + first_vertex, m.nv - first_vertex,
                m.mesh->indices.data() + first_index, m.ni - first_index,
                std::uint32_t(first_vertex));
    }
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
      _mm_storeu_ps(reinterpret_cast<float*>(pts + i), _mm_add_ps(c, _mm_mul_ps(q, r)));
    }
    if (i < np) pts[i] = s.center + t.points[i] * s.radius;
    fill_and_stroke(m, pts, t.normals.data(), t.points.size(), s.fill, feather, true, s.stroke,
                    feather);
  }
  // A line segment: both ends take the normal of its one edge, worked out as the general path
  // code does for an open path of two points, without its dispatch and scratch list.
  void line(MeshOut& m, const shape::LineSegment& s) {
    if (s.stroke.is_empty()) return;
    const Vec2 d = s.b - s.a;
    const float l2 = d.length_sq();
    const Vec2 e = l2 > 0.0f ? (d * (1.0f / std::sqrt(l2))).rot90() : Vec2{};
    line_stroke(m, s.a, s.b, e, s.stroke, feather);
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
    if (!src.vertices.empty()) {
      std::memcpy(static_cast<void*>(w.take_vertices(src.vertices.size())), src.vertices.data(),
                  src.vertices.size() * sizeof(Vertex));
    }
    w.indices(src.indices, base);
  }
};

// Text is warmed in two steps, so that no step waits on memory for long: a run of shapes ahead,
// the first lines of their galleys are asked for (their addresses are in the shapes); half a run
// ahead, those galleys, cached by then, give where their packed glyphs are, and every line of
// those is asked for. Meshes are warmed the same way, the mesh and then its vertices. Walked one
// text shape at a time instead, each link of shape, galley and glyphs would wait on memory in
// turn. Nested shapes are warmed too.
void warm_galley(const Shape& shape) {
  if (const auto* list = std::get_if<std::vector<Shape>>(&shape.v)) {
    for (const Shape& s : *list) warm_galley(s);
  } else if (const auto* t = std::get_if<shape::TextShape>(&shape.v); t && t->galley) {
    // From the galley's first byte to the end of its glyph list (addresses only, nothing read):
    // the fields drawing reads, which may straddle two lines.
    const Galley* g = t->galley.get();
    __builtin_prefetch(g);
    __builtin_prefetch(reinterpret_cast<const char*>(&g->quads + 1) - 1);
  } else if (const auto* m = std::get_if<shape::MeshShape>(&shape.v); m && m->mesh) {
    // A mesh (an image's quad, mostly) is reached the same way: the mesh first, which holds
    // where its vertices and indices are.
    __builtin_prefetch(m->mesh.get());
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
  } else if (const auto* m = std::get_if<shape::MeshShape>(&shape.v); m && m->mesh) {
    // The first lines of its vertices (culling reads them all) and of its indices: an image's
    // four vertices and six indices, the beginning of a larger mesh.
    __builtin_prefetch(m->mesh->vertices.data());
    __builtin_prefetch(reinterpret_cast<const char*>(m->mesh->vertices.data()) + 64);
    __builtin_prefetch(m->mesh->indices.data());
  }
}

// Shapes warmed at once, a run ahead of their tessellation: enough for the waits to overlap, few
// enough that what they bring in is still cached when it is used.
constexpr std::size_t kWarmAhead = 32;

TextureId texture_of(const Shape& s) {
  if (auto* m = std::get_if<shape::MeshShape>(&s.v); m && m->mesh) return m->mesh->texture_id;
  return kFontTexture;
}

// ---- primitives kept between calls ----
//
// A frame is cut into runs: the shapes one after another under one clip rectangle (a window's
// contents, a scroll area's rows, a pop-up). Each run starts its own primitives, so what a run
// gives depends on its shapes alone, wherever it comes in the frame. An output kept by its caller
// keeps, with the primitives of the last call, a copy of each run's shapes; a run drawn again
// exactly as then takes its primitives over as they are, with no vertex written, and only the
// runs that changed are tessellated. The copies hold the galleys and meshes they name, so that a
// pointer compared is the object it was (a freed galley's address could come back as another's).

// Whether two values' bytes are the same: for the plain shapes, whose members fill them whole.
// Compared in whole vectors, 16 bytes at a time, then in words: every shape of a frame is
// compared with the last call's, and a library call or a byte loop would cost more than the
// comparison itself.
template <class T>
[[gnu::always_inline]] inline bool same_bytes(const T& a, const T& b) {
  static_assert(sizeof(T) % 4 == 0);
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  std::size_t k = 0;
  bool same = true;
  if constexpr (sizeof(T) >= 16) {
    __m128i eq = _mm_set1_epi8(-1);
    for (; k + 16 <= sizeof(T); k += 16)
      eq = _mm_and_si128(eq,
                         _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k))));
    same = _mm_movemask_epi8(eq) == 0xFFFF;
  }
  std::uint64_t diff = 0;
  for (; k + 8 <= sizeof(T); k += 8) {
    std::uint64_t u, v;
    std::memcpy(&u, x + k, 8);
    std::memcpy(&v, y + k, 8);
    diff |= u ^ v;
  }
  for (; k + 4 <= sizeof(T); k += 4) {
    std::uint32_t u, v;
    std::memcpy(&u, x + k, 4);
    std::memcpy(&v, y + k, 4);
    diff |= u ^ v;
  }
  return same && diff == 0;
}
static_assert(sizeof(Rect) == 16 && sizeof(shape::RectShape) == 48 &&
              sizeof(shape::CircleShape) == 24 && sizeof(shape::LineSegment) == 24 &&
              sizeof(Stroke) == 8 && sizeof(Vertex) == 20);

// Whether the `bytes` bytes (whole words) at `a` and `b` are the same: a loop the compiler keeps
// inline, where a library call would cost more than comparing the few vertices of an image.
bool same_words(const void* a, const void* b, std::size_t bytes) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  std::uint32_t diff = 0;
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    std::uint32_t u, v;
    std::memcpy(&u, x + i, 4);
    std::memcpy(&v, y + i, 4);
    diff |= u ^ v;
  }
  return diff == 0;
}

bool same_mesh_of(const std::shared_ptr<const Mesh>& a, const std::shared_ptr<const Mesh>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  static_assert(sizeof(Vertex) % 4 == 0);
  return a->texture_id == b->texture_id && a->vertices.size() == b->vertices.size() &&
         a->indices.size() == b->indices.size() &&
         same_words(a->vertices.data(), b->vertices.data(), a->vertices.size() * sizeof(Vertex)) &&
         same_words(a->indices.data(), b->indices.data(),
                    a->indices.size() * sizeof(std::uint32_t));
}

// Whether `a` tessellates to the very triangles `b` did, bit for bit. A paint callback draws what
// it likes: a run holding one is always made again.
bool tessellates_alike(const Shape& a, const Shape& b) {
  if (a.v.index() != b.v.index()) return false;
  switch (a.v.index()) {
    case 0: return true;
    case 1:
      return same_bytes(*std::get_if<shape::RectShape>(&a.v), *std::get_if<shape::RectShape>(&b.v));
    case 2:
      return same_bytes(*std::get_if<shape::CircleShape>(&a.v),
                        *std::get_if<shape::CircleShape>(&b.v));
    case 3:
      return same_bytes(*std::get_if<shape::LineSegment>(&a.v),
                        *std::get_if<shape::LineSegment>(&b.v));
    case 4: {
      const auto& x = *std::get_if<shape::PathShape>(&a.v);
      const auto& y = *std::get_if<shape::PathShape>(&b.v);
      return x.closed == y.closed && same_bytes(x.fill, y.fill) && same_bytes(x.stroke, y.stroke) &&
             x.points.size() == y.points.size() &&
             (x.points.empty() ||
              std::memcmp(x.points.data(), y.points.data(), x.points.size() * sizeof(Vec2)) == 0);
    }
    case 5: {
      const auto& x = *std::get_if<shape::TextShape>(&a.v);
      const auto& y = *std::get_if<shape::TextShape>(&b.v);
      return x.galley == y.galley && same_bytes(x.pos, y.pos) &&
             x.override_color == y.override_color && same_bytes(x.underline, y.underline);
    }
    case 6:
      return same_mesh_of(std::get_if<shape::MeshShape>(&a.v)->mesh,
                          std::get_if<shape::MeshShape>(&b.v)->mesh);
    case 8:
      return std::ranges::equal(*std::get_if<std::vector<Shape>>(&a.v),
                                *std::get_if<std::vector<Shape>>(&b.v), tessellates_alike);
    case 9:
      return same_bytes(*std::get_if<shape::CheckerShape>(&a.v),
                        *std::get_if<shape::CheckerShape>(&b.v));
    case 10:  // a kept region's shapes: the same list
      return std::get_if<shape::KeptShapes>(&a.v)->list ==
             std::get_if<shape::KeptShapes>(&b.v)->list;
    default:  // a paint callback
      return false;
  }
}
// Whether the shape `a` of this call tessellates as the last call's `kept`, with the plain shapes,
// texts and images (nearly all of a frame's shapes) compared in place: a text by its galley,
// place, underline and colour, an image's mesh by its address first (a mesh painted again as it
// was is the same mesh). The other kinds are compared out of line, by tessellates_alike. A
// mesh found alike by its contents is the one `kept` holds from then on, so that the next call
// finds it by its address.
[[gnu::always_inline]] inline bool shapes_alike(const Shape& a, Shape& kept) {
  const Shape& b = kept;
  const std::size_t kind = a.v.index();
  if (kind != b.v.index()) return false;
  // Most shapes are rectangles: tested before the others.
  if (kind == 1)
    return same_bytes(*std::get_if<shape::RectShape>(&a.v), *std::get_if<shape::RectShape>(&b.v));
  switch (kind) {
    case 5: {
      const auto& x = *std::get_if<shape::TextShape>(&a.v);
      const auto& y = *std::get_if<shape::TextShape>(&b.v);
      return x.galley.get() == y.galley.get() && same_bytes(x.pos, y.pos) &&
             same_bytes(x.underline, y.underline) && x.override_color == y.override_color;
    }
    case 6: {
      const std::shared_ptr<const Mesh>& mesh = std::get_if<shape::MeshShape>(&a.v)->mesh;
      std::shared_ptr<const Mesh>& held = std::get_if<shape::MeshShape>(&kept.v)->mesh;
      if (mesh.get() == held.get()) return true;
      if (!same_mesh_of(mesh, held)) return false;
      held = mesh;
      return true;
    }
    default: break;
  }
  return tessellates_alike(a, b);
}
static_assert(std::is_same_v<std::variant_alternative_t<1, ShapeVariant>, shape::RectShape> &&
              std::is_same_v<std::variant_alternative_t<2, ShapeVariant>, shape::CircleShape> &&
              std::is_same_v<std::variant_alternative_t<3, ShapeVariant>, shape::LineSegment> &&
              std::is_same_v<std::variant_alternative_t<4, ShapeVariant>, shape::PathShape> &&
              std::is_same_v<std::variant_alternative_t<5, ShapeVariant>, shape::TextShape> &&
              std::is_same_v<std::variant_alternative_t<6, ShapeVariant>, shape::MeshShape> &&
              std::is_same_v<std::variant_alternative_t<7, ShapeVariant>, shape::CallbackShape> &&
              std::is_same_v<std::variant_alternative_t<8, ShapeVariant>, std::vector<Shape>> &&
              std::is_same_v<std::variant_alternative_t<9, ShapeVariant>, shape::CheckerShape> &&
              std::is_same_v<std::variant_alternative_t<10, ShapeVariant>, shape::KeptShapes>);

// The shapes of a kept region drawn again from its record, when `c` stands for them.
[[gnu::always_inline]] inline const shape::KeptShapes* kept_shapes(const ClippedShape& c) {
  return c.shape.v.index() == 10 ? std::get_if<shape::KeptShapes>(&c.shape.v) : nullptr;
}

// Points and shapes a run may have to be kept: a run past either (a huge path, a frame of
// thousands of shapes under one clip) is made again each call instead of being copied.
constexpr std::size_t kMaxKeptShapes = 8192;
constexpr std::size_t kMaxKeptPoints = 65536;

// The points a shape holds, as many as kMaxKeptPoints past it for a paint callback, which is
// never kept: it would outlive the frame that painted it.
std::size_t points_in(const Shape& s) {
  if (const auto* p = std::get_if<shape::PathShape>(&s.v)) return p->points.size();
  if (std::holds_alternative<shape::CallbackShape>(s.v)) return kMaxKeptPoints + 1;
  if (const auto* l = std::get_if<std::vector<Shape>>(&s.v)) {
    std::size_t n = l->size();
    for (const Shape& x : *l) n += points_in(x);
    return n;
  }
  return 0;
}

struct KeptRun {
  Rect clip;
  std::vector<ClippedShape> shapes;  // empty for a run not kept
  // A kept region's shapes, a run of their own: the list, held so that its address stays its
  // own while it is compared with.
  std::shared_ptr<const std::vector<ClippedShape>> list;
  bool kept = false;
  bool taken = false;  // by a run of this call
  // Its primitives in the output.
  std::uint32_t first = 0, count = 0;
};

// What the output's primitives were when the last call left them: the caller may have changed
// or replaced them since, and then nothing is taken over.
struct PrimitiveMark {
  const void* vertices = nullptr;
  const void* indices = nullptr;
  std::size_t nv = 0, ni = 0;
  const void* callback = nullptr;
  friend bool operator==(const PrimitiveMark&, const PrimitiveMark&) = default;
};
inline PrimitiveMark mark_of(const ClippedPrimitive& p) {
  if (const auto* m = std::get_if<Mesh>(&p.primitive))
    return {m->vertices.data(), m->indices.data(), m->vertices.size(), m->indices.size(), nullptr};
  return {nullptr, nullptr, 0, 0, std::get<CallbackPrimitive>(p.primitive).callback.get()};
}

bool same_options(const TessellationOptions& a, const TessellationOptions& b) {
  return same_bytes(a.pixels_per_point, b.pixels_per_point) && a.anti_alias == b.anti_alias &&
         a.atlas_size == b.atlas_size && same_bytes(a.arc_tolerance, b.arc_tolerance);
}

// The shapes a run stands for in a frame's list: a kept region's one, or its copies.
std::size_t run_length(const KeptRun& r) { return r.list ? 1 : r.shapes.size(); }

// Where the run of `shapes` that starts at `i` ends: a kept region's shapes are a run of their
// own; other shapes run on while their clip rectangle does.
std::size_t run_end(const std::vector<ClippedShape>& shapes, std::size_t i) {
  if (kept_shapes(shapes[i])) return i + 1;
  const Rect clip = shapes[i].clip_rect;
  std::size_t j = i + 1;
  while (j < shapes.size() && same_bytes(shapes[j].clip_rect, clip) && !kept_shapes(shapes[j])) ++j;
  return j;
}

std::uint64_t run_key(const Rect& clip, std::size_t count) {
  std::uint32_t w[4];
  std::memcpy(w, &clip, sizeof w);
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ count;
  for (std::uint32_t x : w) h = (h ^ x) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

// One output kept by a caller, with the runs its primitives came from.
struct KeptOutput {
  const std::vector<ClippedPrimitive>* out = nullptr;
  TessellationOptions options;
  std::uint64_t used = 0;  // the call that last wrote it
  std::vector<KeptRun> runs, next_runs;
  std::vector<PrimitiveMark> marks;
  // The last call's primitives while this call takes over those it can; the rest, cleared,
  // lend their buffers to the runs made again.
  std::vector<ClippedPrimitive> last, spare;
  std::vector<std::vector<ClippedShape>> spare_lists;
  // The last call's runs by clip rectangle and shape count, made at this call's first run that
  // is not the one expected next.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> index;

  [[nodiscard]] bool holds(const std::vector<ClippedPrimitive>& o,
                           const TessellationOptions& opt) const {
    if (out != &o || !same_options(options, opt) || o.size() != marks.size()) return false;
    for (std::size_t i = 0; i < o.size(); ++i)
      if (!(mark_of(o[i]) == marks[i])) return false;
    return true;
  }
  void drop_runs() {
    for (KeptRun& r : runs) give_back(std::move(r.shapes));
    runs.clear();
  }
  void give_back(std::vector<ClippedShape>&& list) {
    list.clear();
    if (list.capacity() != 0 && spare_lists.size() < 64) spare_lists.push_back(std::move(list));
  }
  std::vector<ClippedShape> take_list() {
    if (spare_lists.empty()) return {};
    std::vector<ClippedShape> l = std::move(spare_lists.back());
    spare_lists.pop_back();
    return l;
  }
};

// The outputs a thread writes, the least recently written given up first for another.
constexpr std::size_t kKeptOutputs = 4;
KeptOutput& kept_output(std::array<KeptOutput, kKeptOutputs>& all,
                        const std::vector<ClippedPrimitive>& out) {
  KeptOutput* oldest = &all[0];
  for (KeptOutput& k : all) {
    if (k.out == &out) return k;
    if (k.used < oldest->used) oldest = &k;
  }
  oldest->drop_runs();
  oldest->marks.clear();
  oldest->out = nullptr;
  return *oldest;
}

// Whether `shapes` are the last call's runs again, all of them in their order: then the output
// stays as the last call left it.
// Each shape is compared once, its clip with the run's it should belong to, in one pass.
bool repeats_last(const std::vector<ClippedShape>& shapes, KeptOutput& k) {
  std::size_t r = 0;
  const std::size_t count = shapes.size();
  for (std::size_t i = 0; i < count;) {
    const Rect clip = shapes[i].clip_rect;
    if (const shape::KeptShapes* kept = kept_shapes(shapes[i])) {
      // A kept region's shapes: the very list of the last call's run.
      if (r == k.runs.size()) return false;
      const KeptRun& run = k.runs[r++];
      if (!run.list || run.list != kept->list || !same_bytes(run.clip, clip)) return false;
      ++i;
      continue;
    }
    if (!clip.is_positive()) {
      // A run drawing nothing, which the last call kept no run for either.
      i = run_end(shapes, i);
      continue;
    }
    if (r == k.runs.size()) return false;
    KeptRun& run = k.runs[r++];
    const std::size_t n = run.shapes.size();
    if (!run.kept || run.list || n > count - i || !same_bytes(run.clip, clip)) return false;
    for (std::size_t s = 0; s < n; ++s) {
      const ClippedShape& now = shapes[i + s];
      if (!same_bytes(now.clip_rect, clip) || !shapes_alike(now.shape, run.shapes[s].shape))
        return false;
    }
    i += n;
    // The run ends where the last call's did.
    if (i < count && same_bytes(shapes[i].clip_rect, clip) && !kept_shapes(shapes[i])) return false;
  }
  return r == k.runs.size();
}

// Tessellates `shapes` into `out`, run by run; with `keep`, the runs that repeat one of the last
// call's take its primitives over.
void tessellate_runs(const std::vector<ClippedShape>& shapes, const TessellationOptions& options,
                     std::vector<ClippedPrimitive>& out, KeptOutput* keep) {
  // The outline arrays are kept by the thread between calls, so that a call allocates (and
  // clears) none of them.
  thread_local std::array<Vec2, kMaxOutline> outline_points, outline_normals;
  thread_local KeptRects kept;
  ++kept.call;
  Tessellator t{options, options.anti_alias ? 1.0f / options.pixels_per_point : 0.0f,
                outline_points.data(), outline_normals.data()};
  t.kept = &kept;

  // The last call's primitives: those of the runs that repeat are taken over below; without a
  // kept output to say which, they are all buffers to write into.
  std::vector<ClippedPrimitive> spare_here;
  std::vector<ClippedPrimitive>& spare = keep ? keep->spare : spare_here;
  const bool valid = keep && keep->holds(out, options);
  if (valid && repeats_last(shapes, *keep)) {
    kept.sweep();
    return;
  }
  if (keep) {
    keep->last.swap(out);
    out.clear();
    if (!valid) {
      keep->drop_runs();
      for (ClippedPrimitive& p : keep->last) spare.push_back(std::move(p));
      keep->last.clear();
    }
  } else {
    spare.swap(out);
    std::reverse(spare.begin(), spare.end());  // taken from the back, in their old order
  }
  // A new primitive, with the buffers of a spare one when there is one.
  auto next_primitive = [&]() -> ClippedPrimitive& {
    if (spare.empty()) return out.emplace_back();
    out.push_back(std::move(spare.back()));
    spare.pop_back();
    return out.back();
  };

  // Only the last primitive's mesh is open for writing; it is cut to what was written when
  // another primitive follows it, and given up when nothing was.
  MeshOut open;
  Rect open_clip;
  auto close = [&] {
    if (open.mesh) {
      open.finish();
      if (open.mesh->empty()) {
        spare.push_back(std::move(out.back()));
        out.pop_back();
      }
    }
    open = {};
  };
  auto mesh_for = [&](const Rect& clip, TextureId tex) -> MeshOut& {
    if (open.mesh && open_clip == clip && open.mesh->texture_id == tex) return open;
    close();
    ClippedPrimitive& p = next_primitive();
    p.clip_rect = clip;
    Mesh* m = std::get_if<Mesh>(&p.primitive);
    if (!m) m = &p.primitive.emplace<Mesh>();
    m->texture_id = tex;
    open = {m, 0, 0};
    open_clip = clip;
    return open;
  };

  auto add = [&](auto& self, const Rect& clip, const Shape& shape) -> void {
    if (auto* list = std::get_if<std::vector<Shape>>(&shape.v)) {
      for (const Shape& s : *list) self(self, clip, s);
      return;
    }
    // A kept region's shapes, each under its own clip rectangle.
    if (auto* kept = std::get_if<shape::KeptShapes>(&shape.v)) {
      if (kept->list) {
        for (const ClippedShape& c : *kept->list) self(self, c.clip_rect, c.shape);
      }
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
    // Its rectangles, each as a plain filled rectangle shape of its own.
    if (const auto* c = std::get_if<shape::CheckerShape>(&shape.v)) {
      if (!clip.intersects(c->rect)) return;
      c->rects([&](const Rect& r, Color32 fill) {
        const shape::RectShape piece{r, {}, fill, {}};
        if (clip.intersects(piece.rect.expand(piece.stroke.width / 2 + piece.blur_width)))
          t.rect(mesh_for(clip, kFontTexture), piece);
      });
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
    if (const auto* l = std::get_if<shape::LineSegment>(&shape.v)) {
      const Rect bounds =
          Rect::from_min_max(l->a.min(l->b), l->a.max(l->b)).expand(l->stroke.width / 2);
      if (clip.intersects(bounds)) t.line(mesh_for(clip, kFontTexture), *l);
      return;
    }
    // Images are meshes of one quad each, a good part of a frame's shapes.
    if (const auto* ms = std::get_if<shape::MeshShape>(&shape.v)) {
      if (!ms->mesh) return;
      Rect bounds = Rect::nothing();
      for (const Vertex& v : ms->mesh->vertices) bounds = bounds.union_with({v.pos, v.pos});
      if (clip.intersects(bounds))
        Tessellator::append(mesh_for(clip, ms->mesh->texture_id), *ms->mesh);
      return;
    }
    if (!clip.intersects(shape.visual_bounds())) return;
    if (auto* cb = std::get_if<shape::CallbackShape>(&shape.v)) {
      close();
      ClippedPrimitive& p = next_primitive();
      p.clip_rect = clip;
      p.primitive = CallbackPrimitive{cb->rect, cb->callback};
      return;
    }
    MeshOut& m = mesh_for(clip, texture_of(shape));
    std::visit(corvanthel_base::overloaded{[&](const shape::RectShape& s) { t.rect(m, s); },
                                           [&](const shape::CircleShape& s) { t.circle(m, s); },
                                           [&](const shape::PathShape& s) {
                                             path(m, s.points.data(), s.points.size(), s.closed,
                                                  s.fill, s.stroke, t.feather);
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
  // The last call's run that should come next, when this frame goes as that one did.
  std::size_t expect = 0;
  bool indexed = false;
  const auto matches = [&](KeptRun& r, const Rect& clip, std::size_t i, std::size_t n) {
    if (!r.kept || r.taken || !same_bytes(r.clip, clip)) return false;
    // A kept region's shapes are the same when they are the same list.
    if (const shape::KeptShapes* kept = kept_shapes(shapes[i])) return r.list == kept->list;
    if (r.list || r.shapes.size() != n) return false;
    for (std::size_t s = 0; s < n; ++s)
      if (!shapes_alike(shapes[i + s].shape, r.shapes[s].shape)) return false;
    return true;
  };
  const auto find_run = [&](const Rect& clip, std::size_t i, std::size_t n) -> KeptRun* {
    std::vector<KeptRun>& runs = keep->runs;
    if (expect < runs.size() && matches(runs[expect], clip, i, n)) return &runs[expect];
    if (!indexed) {
      keep->index.clear();
      for (std::size_t r = 0; r < runs.size(); ++r)
        if (runs[r].kept) keep->index.emplace_back(run_key(runs[r].clip, run_length(runs[r])), r);
      std::sort(keep->index.begin(), keep->index.end());
      indexed = true;
    }
    const std::uint64_t key = run_key(clip, n);
    for (auto it = std::lower_bound(keep->index.begin(), keep->index.end(),
                                    std::pair<std::uint64_t, std::uint32_t>{key, 0});
         it != keep->index.end() && it->first == key; ++it) {
      if (matches(runs[it->second], clip, i, n)) return &runs[it->second];
    }
    return nullptr;
  };

  std::size_t next_warm = 0;
  for (std::size_t i = 0; i < shapes.size();) {
    const Rect clip = shapes[i].clip_rect;
    const shape::KeptShapes* group = kept_shapes(shapes[i]);
    const std::size_t j = run_end(shapes, i);
    const std::size_t n = j - i;
    // A kept region's shapes keep their own clip rectangles: its run is drawn whatever the
    // region's clip is.
    if (!group && !clip.is_positive()) {
      i = j;
      continue;
    }
    if (keep) {
      if (KeptRun* r = find_run(clip, i, n)) {
        expect = std::size_t(r - keep->runs.data()) + 1;
        KeptRun& now = keep->next_runs.emplace_back(std::move(*r));
        r->taken = true;
        const auto first = std::uint32_t(out.size());
        for (std::uint32_t p = 0; p < now.count; ++p)
          out.push_back(std::move(keep->last[now.first + p]));
        now.first = first;
        i = j;
        continue;
      }
      ++expect;
    }
    const auto first = std::uint32_t(out.size());
    if (group) {
      add(add, clip, shapes[i].shape);
      close();
      if (keep) {
        KeptRun& now = keep->next_runs.emplace_back();
        now.clip = clip;
        now.first = first;
        now.count = std::uint32_t(out.size() - first);
        now.list = group->list;
        now.kept = true;
      }
      i = j;
      continue;
    }
    for (std::size_t s = i; s < j; ++s) {
      // A run of kWarmAhead shapes at a time, the next run's glyphs and the galleys of the run
      // after are warmed; where tessellation starts again after runs taken over, the shapes at
      // hand are warmed first.
      if (s >= next_warm) {
        if (s != next_warm || s == 0) {
          warm(s, warm_galley);
          warm(s + kWarmAhead, warm_galley);
          warm(s, warm_glyphs);
        }
        warm(s + 2 * kWarmAhead, warm_galley);
        warm(s + kWarmAhead, warm_glyphs);
        next_warm = s + kWarmAhead;
      }
      add(add, clip, shapes[s].shape);
    }
    close();
    if (keep) {
      KeptRun& now = keep->next_runs.emplace_back();
      now.clip = clip;
      now.first = first;
      now.count = std::uint32_t(out.size() - first);
      std::size_t points = 0;
      for (std::size_t s = i; s < j && points <= kMaxKeptPoints; ++s)
        points += points_in(shapes[s].shape);
      if (n <= kMaxKeptShapes && points <= kMaxKeptPoints) {
        now.shapes = keep->take_list();
        now.shapes.assign(shapes.begin() + std::ptrdiff_t(i), shapes.begin() + std::ptrdiff_t(j));
        now.kept = true;
      }
    }
    i = j;
  }
  close();
  kept.sweep();

  if (!keep) return;
  // The last call's runs that did not come again give their primitives and lists back.
  for (KeptRun& r : keep->runs) {
    if (r.taken) continue;
    for (std::uint32_t p = 0; p < r.count; ++p) spare.push_back(std::move(keep->last[r.first + p]));
    keep->give_back(std::move(r.shapes));
  }
  keep->runs.clear();
  keep->runs.swap(keep->next_runs);
  keep->last.clear();
  // Buffers for about a frame's worth of changed primitives, no more.
  if (spare.size() > out.size() + 16) spare.resize(out.size() + 16);
  keep->out = &out;
  keep->options = options;
  keep->marks.resize(out.size());
  for (std::size_t p = 0; p < out.size(); ++p) keep->marks[p] = mark_of(out[p]);
}

}  // namespace

std::vector<ClippedPrimitive> tessellate(const std::vector<ClippedShape>& shapes,
                                         const TessellationOptions& options) {
  std::vector<ClippedPrimitive> out;
  tessellate_runs(shapes, options, out, nullptr);
  return out;
}

void tessellate_into(const std::vector<ClippedShape>& shapes, const TessellationOptions& options,
                     std::vector<ClippedPrimitive>& out) {
  thread_local std::array<KeptOutput, kKeptOutputs> outputs;
  thread_local std::uint64_t calls = 0;
  KeptOutput& k = kept_output(outputs, out);
  k.used = ++calls;
  tessellate_runs(shapes, options, out, &k);
}

}  // namespace corvanthel_uikit
