// Shapes to anti-aliased triangle meshes.
#include "corvanthel_uikit/tessellator.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "corvanthel_base/overloaded.hpp"

namespace corvanthel_uikit {

namespace tessellate_path {

namespace {
// Vertex normals of a polyline (outward for a clockwise-on-screen polygon), mitred: each normal
// reaches the offset lines of both adjacent edges, limited for very sharp corners.
void normals(const std::vector<Vec2>& pts, bool closed, std::vector<Vec2>& out) {
  const std::size_t n = pts.size();
  out.resize(n);
  // Edge i runs from point i to point i + 1 (the last closes the polygon); each edge's unit
  // normal is computed once, into `out`, then combined in place from the back.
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
}  // namespace

namespace {
// Room for `nv` more vertices and `ni` more indices, written through the returned pointers.
struct Writer {
  Vertex* v;
  std::uint32_t* i;
  void tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    i[0] = a, i[1] = b, i[2] = c;
    i += 3;
  }
};
Writer grow(Mesh& m, std::size_t nv, std::size_t ni) {
  std::size_t v0 = m.vertices.size(), i0 = m.indices.size();
  m.vertices.resize(v0 + nv);
  m.indices.resize(i0 + ni);
  return {m.vertices.data() + v0, m.indices.data() + i0};
}
}  // namespace

void fill_convex(Mesh& mesh, const std::vector<Vec2>& pts, Color32 color, float feather) {
  const std::size_t n = pts.size();
  if (n < 3 || color.is_transparent()) return;
  const auto base = std::uint32_t(mesh.vertices.size());
  const auto un = std::uint32_t(n);
  const Vec2 uv{0, 0};
  if (feather <= 0.0f) {
    Writer w = grow(mesh, n, 3 * (n - 2));
    for (std::size_t i = 0; i < n; ++i) w.v[i] = {pts[i], uv, color};
    for (std::uint32_t i = 2; i < un; ++i) w.tri(base, base + i - 1, base + i);
    return;
  }
  thread_local std::vector<Vec2> nrm;
  normals(pts, true, nrm);
  const float h = feather * 0.5f;
  Writer w = grow(mesh, 2 * n, 3 * (n - 2) + 6 * n);
  for (std::size_t i = 0; i < n; ++i) {
    w.v[2 * i] = {pts[i] - nrm[i] * h, uv, color};
    w.v[2 * i + 1] = {pts[i] + nrm[i] * h, uv, Color32::transparent()};
  }
  for (std::uint32_t i = 2; i < un; ++i) w.tri(base, base + 2 * (i - 1), base + 2 * i);
  for (std::uint32_t i = 0; i < un; ++i) {
    std::uint32_t j = i + 1 == un ? 0 : i + 1;
    std::uint32_t ii = base + 2 * i, oi = ii + 1, ij = base + 2 * j, oj = ij + 1;
    w.tri(ii, oi, oj);
    w.tri(ii, oj, ij);
  }
}

void stroke(Mesh& mesh, const std::vector<Vec2>& pts, bool closed, Stroke s, float feather) {
  const std::size_t n = pts.size();
  if (n < 2 || s.is_empty()) return;
  thread_local std::vector<Vec2> nrm;
  normals(pts, closed, nrm);
  const auto base = std::uint32_t(mesh.vertices.size());
  const Vec2 uv{0, 0};
  const std::size_t segs = closed ? n : n - 1;
  // Vertices across the line at each point: offsets along the normal and their colours.
  float off[4];
  Color32 col[4];
  std::uint32_t per = 0;
  const float hw = s.width * 0.5f;
  if (feather <= 0.0f) {
    per = 2;
    off[0] = hw, off[1] = -hw;
    col[0] = col[1] = s.color;
  } else if (s.width <= feather) {
    // Thinner than a pixel: a one-pixel line whose colour fades with the width.
    per = 3;
    off[0] = feather, off[1] = 0.0f, off[2] = -feather;
    col[0] = col[2] = Color32::transparent();
    col[1] = s.color.gamma_multiply(s.width / feather);
  } else {
    per = 4;
    float in = hw - feather * 0.5f, out = hw + feather * 0.5f;
    off[0] = out, off[1] = in, off[2] = -in, off[3] = -out;
    col[0] = col[3] = Color32::transparent();
    col[1] = col[2] = s.color;
  }
  Writer w = grow(mesh, n * per, segs * (per - 1) * 6);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint32_t k = 0; k < per; ++k)
      w.v[i * per + k] = {pts[i] + nrm[i] * off[k], uv, col[k]};
  }
  for (std::uint32_t i = 0; i < segs; ++i) {
    std::uint32_t a = base + i * per, b = base + std::uint32_t((i + 1) % n) * per;
    for (std::uint32_t k = 0; k + 1 < per; ++k) {
      w.tri(a + k, a + k + 1, b + k);
      w.tri(a + k + 1, b + k + 1, b + k);
    }
  }
}

namespace {
// Cosines and sines of n + 1 equal steps over a quarter turn, per n (computed once).
const std::vector<Vec2>& quarter_table(int n) {
  thread_local std::vector<std::vector<Vec2>> tables(65);
  std::vector<Vec2>& t = tables[std::size_t(n)];
  if (t.empty()) {
    for (int i = 0; i <= n; ++i) {
      float a = 0.5f * std::numbers::pi_v<float> * float(i) / float(n);
      t.push_back({std::cos(a), std::sin(a)});
    }
  }
  return t;
}

// Points of the quarter arc about `c` of radius `r` starting at quarter `q` (0: from +x towards
// +y, then each next quarter clockwise on screen), both ends included.
void arc(std::vector<Vec2>& out, Vec2 c, float r, int q, float tolerance) {
  if (r <= 0.0f) {
    out.push_back(c);
    return;
  }
  // Most corners of a frame share one radius: remember the last segment count.
  thread_local float last_r = -1.0f, last_tol = -1.0f;
  thread_local int last_n = 1;
  if (r != last_r || tolerance != last_tol) {
    float step = 2.0f * std::acos(std::clamp(1.0f - tolerance / r, -1.0f, 1.0f));
    last_n =
        std::clamp(int(std::ceil(0.5f * std::numbers::pi_v<float> / std::max(step, 1e-3f))), 1, 64);
    last_r = r, last_tol = tolerance;
  }
  for (Vec2 cs : quarter_table(last_n)) {
    // Rotating by quarter turns swaps and negates the components exactly.
    Vec2 d = q == 0   ? cs
             : q == 1 ? Vec2{-cs.y, cs.x}
             : q == 2 ? Vec2{-cs.x, -cs.y}
                      : Vec2{cs.y, -cs.x};
    out.push_back(c + d * r);
  }
}
}  // namespace

void rounded_rect_points(std::vector<Vec2>& out, const Rect& rect, Rounding rd, float tolerance) {
  out.clear();
  float lim = std::min(rect.width(), rect.height()) * 0.5f;
  auto cl = [lim](float r) { return std::clamp(r, 0.0f, std::max(lim, 0.0f)); };
  float nw = cl(rd.nw), ne = cl(rd.ne), sw = cl(rd.sw), se = cl(rd.se);
  arc(out, {rect.min.x + nw, rect.min.y + nw}, nw, 2, tolerance);
  arc(out, {rect.max.x - ne, rect.min.y + ne}, ne, 3, tolerance);
  arc(out, {rect.max.x - se, rect.max.y - se}, se, 0, tolerance);
  arc(out, {rect.min.x + sw, rect.max.y - sw}, sw, 1, tolerance);
}

}  // namespace tessellate_path

namespace {

using namespace tessellate_path;
using tessellate_path::grow;
using tessellate_path::Writer;

struct Tessellator {
  const TessellationOptions& opt;
  float feather;
  std::vector<Vec2> scratch;

  void rect(Mesh& m, const shape::RectShape& s) {
    if (!s.rect.is_positive() && s.stroke.is_empty()) return;
    rounded_rect_points(scratch, s.rect, s.rounding, opt.arc_tolerance / opt.pixels_per_point);
    fill_convex(m, scratch, s.fill, std::max(feather, s.blur_width));
    stroke(m, scratch, true, s.stroke, feather);
  }
  void circle(Mesh& m, const shape::CircleShape& s) {
    if (s.radius <= 0.0f) return;
    scratch.clear();
    float tol = opt.arc_tolerance / opt.pixels_per_point;
    float step = 2.0f * std::acos(std::clamp(1.0f - tol / s.radius, -1.0f, 1.0f));
    int n = std::clamp(int(std::ceil(2.0f * std::numbers::pi_v<float> / std::max(step, 1e-3f))), 8,
                       256);
    for (int i = 0; i < n; ++i) {
      float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(n);
      scratch.push_back(s.center + Vec2{std::cos(a), std::sin(a)} * s.radius);
    }
    fill_convex(m, scratch, s.fill, feather);
    stroke(m, scratch, true, s.stroke, feather);
  }
  void text(Mesh& m, const shape::TextShape& s) {
    if (!s.galley) return;
    const Galley& g = *s.galley;
    float ppp = opt.pixels_per_point;
    // Glyphs are rasterised on whole pixels: put the origin on one.
    Vec2 origin{std::round(s.pos.x * ppp) / ppp, std::round(s.pos.y * ppp) / ppp};
    Color32 c = s.override_color.value_or(g.color);
    float sx = 1.0f / float(opt.atlas_size[0]), sy = 1.0f / float(opt.atlas_size[1]);
    for (const Row& row : g.rows) {
      std::size_t count = 0;
      for (const Glyph& gl : row.glyphs) count += gl.size.x > 0.0f;
      auto base = std::uint32_t(m.vertices.size());
      Writer w = grow(m, 4 * count, 6 * count);
      for (const Glyph& gl : row.glyphs) {
        if (gl.size.x <= 0.0f) continue;
        Vec2 p0 = origin + gl.pos, p1 = p0 + gl.size;
        float u0 = gl.uv.min.x * sx, v0 = gl.uv.min.y * sy, u1 = gl.uv.max.x * sx,
              v1 = gl.uv.max.y * sy;
        w.v[0] = {p0, {u0, v0}, c};
        w.v[1] = {{p1.x, p0.y}, {u1, v0}, c};
        w.v[2] = {{p0.x, p1.y}, {u0, v1}, c};
        w.v[3] = {p1, {u1, v1}, c};
        w.v += 4;
        w.tri(base, base + 1, base + 2);
        w.tri(base + 2, base + 1, base + 3);
        base += 4;
      }
      if (!s.underline.is_empty()) {
        float y = origin.y + row.rect.max.y - 1.0f;
        stroke(m, {{origin.x + row.rect.min.x, y}, {origin.x + row.rect.max.x, y}}, false,
               s.underline, feather);
      }
    }
  }
  static void append(Mesh& m, const Mesh& src) {
    auto base = std::uint32_t(m.vertices.size());
    m.vertices.insert(m.vertices.end(), src.vertices.begin(), src.vertices.end());
    for (std::uint32_t i : src.indices) m.indices.push_back(base + i);
  }
};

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
  std::vector<Mesh> pool;
  for (ClippedPrimitive& p : out) {
    if (auto* m = std::get_if<Mesh>(&p.primitive)) {
      m->vertices.clear();
      m->indices.clear();
      pool.push_back(std::move(*m));
    }
  }
  std::reverse(pool.begin(), pool.end());
  out.clear();
  Tessellator t{options, options.anti_alias ? 1.0f / options.pixels_per_point : 0.0f, {}};

  auto mesh_for = [&](const Rect& clip, TextureId tex) -> Mesh& {
    if (!out.empty() && out.back().clip_rect == clip) {
      if (auto* m = std::get_if<Mesh>(&out.back().primitive); m && m->texture_id == tex) return *m;
    }
    Mesh m;
    if (!pool.empty()) {
      m = std::move(pool.back());
      pool.pop_back();
    }
    m.texture_id = tex;
    out.push_back({clip, std::move(m)});
    return std::get<Mesh>(out.back().primitive);
  };

  auto add = [&](auto& self, const Rect& clip, const Shape& shape) -> void {
    if (auto* list = std::get_if<std::vector<Shape>>(&shape.v)) {
      for (const Shape& s : *list) self(self, clip, s);
      return;
    }
    if (std::holds_alternative<std::monostate>(shape.v)) return;
    if (!clip.intersects(shape.visual_bounds())) return;
    if (auto* cb = std::get_if<shape::CallbackShape>(&shape.v)) {
      out.push_back({clip, CallbackPrimitive{cb->rect, cb->callback}});
      return;
    }
    Mesh& m = mesh_for(clip, texture_of(shape));
    std::visit(corvanthel_base::overloaded{[&](const shape::RectShape& s) { t.rect(m, s); },
                                           [&](const shape::CircleShape& s) { t.circle(m, s); },
                                           [&](const shape::LineSegment& s) {
                                             stroke(m, {s.a, s.b}, false, s.stroke, t.feather);
                                           },
                                           [&](const shape::PathShape& s) {
                                             if (s.closed)
                                               fill_convex(m, s.points, s.fill, t.feather);
                                             stroke(m, s.points, s.closed, s.stroke, t.feather);
                                           },
                                           [&](const shape::TextShape& s) { t.text(m, s); },
                                           [&](const shape::MeshShape& s) {
                                             if (s.mesh) Tessellator::append(m, *s.mesh);
                                           },
                                           [](const auto&) {}},
               shape.v);
  };
  for (const ClippedShape& cs : shapes) {
    if (!cs.clip_rect.is_positive()) continue;
    add(add, cs.clip_rect, cs.shape);
  }
  std::erase_if(out, [](const ClippedPrimitive& p) {
    auto* m = std::get_if<Mesh>(&p.primitive);
    return m && m->empty();
  });
}

}  // namespace corvanthel_uikit
