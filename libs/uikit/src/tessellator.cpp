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
  std::size_t n = pts.size();
  out.assign(n, {});
  auto edge_normal = [&](std::size_t i) {
    Vec2 d = (pts[(i + 1) % n] - pts[i]).normalized();
    return d.rot90();
  };
  for (std::size_t i = 0; i < n; ++i) {
    bool has_prev = closed || i > 0;
    bool has_next = closed || i + 1 < n;
    Vec2 a = has_prev ? edge_normal((i + n - 1) % n) : Vec2{};
    Vec2 b = has_next ? edge_normal(i) : Vec2{};
    if (!has_prev) {
      out[i] = b;
      continue;
    }
    if (!has_next) {
      out[i] = a;
      continue;
    }
    Vec2 m = (a + b) * 0.5f;
    float l2 = m.length_sq();
    // Limit the miter to twice the offset: corners sharper than about 30 degrees get clipped.
    out[i] = l2 > 0.25f ? m / l2 : (l2 > 0.0f ? m / std::sqrt(l2) * 2.0f : a);
  }
}
}  // namespace

void fill_convex(Mesh& mesh, const std::vector<Vec2>& pts, Color32 color, float feather) {
  std::size_t n = pts.size();
  if (n < 3 || color.is_transparent()) return;
  auto base = std::uint32_t(mesh.vertices.size());
  const Vec2 uv{0, 0};
  if (feather <= 0.0f) {
    for (Vec2 p : pts) mesh.vertices.push_back({p, uv, color});
    for (std::uint32_t i = 2; i < n; ++i) mesh.add_triangle(base, base + i - 1, base + i);
    return;
  }
  std::vector<Vec2> nrm;
  normals(pts, true, nrm);
  float h = feather * 0.5f;
  for (std::size_t i = 0; i < n; ++i) {
    mesh.vertices.push_back({pts[i] - nrm[i] * h, uv, color});
    mesh.vertices.push_back({pts[i] + nrm[i] * h, uv, Color32::transparent()});
  }
  for (std::uint32_t i = 2; i < n; ++i) mesh.add_triangle(base, base + 2 * (i - 1), base + 2 * i);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t j = (i + 1) % std::uint32_t(n);
    std::uint32_t ii = base + 2 * i, oi = ii + 1, ij = base + 2 * j, oj = ij + 1;
    mesh.add_triangle(ii, oi, oj);
    mesh.add_triangle(ii, oj, ij);
  }
}

void stroke(Mesh& mesh, const std::vector<Vec2>& pts, bool closed, Stroke s, float feather) {
  std::size_t n = pts.size();
  if (n < 2 || s.is_empty()) return;
  std::vector<Vec2> nrm;
  normals(pts, closed, nrm);
  auto base = std::uint32_t(mesh.vertices.size());
  const Vec2 uv{0, 0};
  std::size_t segs = closed ? n : n - 1;
  auto strip = [&](std::uint32_t per_point) {
    for (std::uint32_t i = 0; i < segs; ++i) {
      std::uint32_t a = base + i * per_point, b = base + std::uint32_t((i + 1) % n) * per_point;
      for (std::uint32_t k = 0; k + 1 < per_point; ++k) {
        mesh.add_triangle(a + k, a + k + 1, b + k);
        mesh.add_triangle(a + k + 1, b + k + 1, b + k);
      }
    }
  };
  float hw = s.width * 0.5f;
  if (feather <= 0.0f) {
    for (std::size_t i = 0; i < n; ++i) {
      mesh.vertices.push_back({pts[i] + nrm[i] * hw, uv, s.color});
      mesh.vertices.push_back({pts[i] - nrm[i] * hw, uv, s.color});
    }
    strip(2);
  } else if (s.width <= feather) {
    // Thinner than a pixel: a one-pixel line whose colour fades with the width.
    Color32 c = s.color.gamma_multiply(s.width / feather);
    for (std::size_t i = 0; i < n; ++i) {
      mesh.vertices.push_back({pts[i] + nrm[i] * feather, uv, Color32::transparent()});
      mesh.vertices.push_back({pts[i], uv, c});
      mesh.vertices.push_back({pts[i] - nrm[i] * feather, uv, Color32::transparent()});
    }
    strip(3);
  } else {
    float in = hw - feather * 0.5f, out = hw + feather * 0.5f;
    for (std::size_t i = 0; i < n; ++i) {
      mesh.vertices.push_back({pts[i] + nrm[i] * out, uv, Color32::transparent()});
      mesh.vertices.push_back({pts[i] + nrm[i] * in, uv, s.color});
      mesh.vertices.push_back({pts[i] - nrm[i] * in, uv, s.color});
      mesh.vertices.push_back({pts[i] - nrm[i] * out, uv, Color32::transparent()});
    }
    strip(4);
  }
}

namespace {
// Points of the arc about `c` of radius `r` from angle a0 to a1 (radians, y down), both ends
// included.
void arc(std::vector<Vec2>& out, Vec2 c, float r, float a0, float a1, float tolerance) {
  if (r <= 0.0f) {
    out.push_back(c);
    return;
  }
  float step = 2.0f * std::acos(std::clamp(1.0f - tolerance / r, -1.0f, 1.0f));
  int n = std::clamp(int(std::ceil(std::abs(a1 - a0) / std::max(step, 1e-3f))), 1, 64);
  for (int i = 0; i <= n; ++i) {
    float a = a0 + (a1 - a0) * float(i) / float(n);
    out.push_back(c + Vec2{std::cos(a), std::sin(a)} * r);
  }
}
}  // namespace

void rounded_rect_points(std::vector<Vec2>& out, const Rect& rect, Rounding rd, float tolerance) {
  out.clear();
  float lim = std::min(rect.width(), rect.height()) * 0.5f;
  auto cl = [lim](float r) { return std::clamp(r, 0.0f, std::max(lim, 0.0f)); };
  float nw = cl(rd.nw), ne = cl(rd.ne), sw = cl(rd.sw), se = cl(rd.se);
  constexpr float pi = std::numbers::pi_v<float>;
  arc(out, {rect.min.x + nw, rect.min.y + nw}, nw, pi, 1.5f * pi, tolerance);
  arc(out, {rect.max.x - ne, rect.min.y + ne}, ne, 1.5f * pi, 2.0f * pi, tolerance);
  arc(out, {rect.max.x - se, rect.max.y - se}, se, 0.0f, 0.5f * pi, tolerance);
  arc(out, {rect.min.x + sw, rect.max.y - sw}, sw, 0.5f * pi, pi, tolerance);
}

}  // namespace tessellate_path

namespace {

using namespace tessellate_path;

struct Tessellator {
  const TessellationOptions& opt;
  float feather;
  std::vector<Vec2> scratch;

  void rect(Mesh& m, const shape::RectShape& s) {
    if (!s.rect.is_positive() && s.stroke.is_empty()) return;
    rounded_rect_points(scratch, s.rect, s.rounding, opt.arc_tolerance);
    fill_convex(m, scratch, s.fill, std::max(feather, s.blur_width));
    stroke(m, scratch, true, s.stroke, feather);
  }
  void circle(Mesh& m, const shape::CircleShape& s) {
    if (s.radius <= 0.0f) return;
    scratch.clear();
    float step = 2.0f * std::acos(std::clamp(1.0f - opt.arc_tolerance / s.radius, -1.0f, 1.0f));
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
    float aw = float(opt.atlas_size[0]), ah = float(opt.atlas_size[1]);
    for (const Row& row : g.rows) {
      for (const Glyph& gl : row.glyphs) {
        if (gl.size.x <= 0.0f) continue;
        Rect uv{{gl.uv.min.x / aw, gl.uv.min.y / ah}, {gl.uv.max.x / aw, gl.uv.max.y / ah}};
        m.add_rect_with_uv(Rect::from_min_size(origin + gl.pos, gl.size), uv, c);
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
  Tessellator t{options, options.anti_alias ? 1.0f / options.pixels_per_point : 0.0f, {}};

  auto mesh_for = [&](const Rect& clip, TextureId tex) -> Mesh& {
    if (!out.empty() && out.back().clip_rect == clip) {
      if (auto* m = std::get_if<Mesh>(&out.back().primitive); m && m->texture_id == tex) return *m;
    }
    Mesh m;
    m.texture_id = tex;
    out.push_back({clip, std::move(m)});
    return std::get<Mesh>(out.back().primitive);
  };

  std::function<void(const Rect&, const Shape&)> add = [&](const Rect& clip, const Shape& shape) {
    if (auto* list = std::get_if<std::vector<Shape>>(&shape.v)) {
      for (const Shape& s : *list) add(clip, s);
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
    add(cs.clip_rect, cs.shape);
  }
  std::erase_if(out, [](const ClippedPrimitive& p) {
    auto* m = std::get_if<Mesh>(&p.primitive);
    return m && m->empty();
  });
  return out;
}

}  // namespace corvanthel_uikit
