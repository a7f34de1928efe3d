// The warp of a layer: mapping points, the identity test and conversion to a mesh.
#include "corvanthel_geom/warp.hpp"

#include <algorithm>
#include <cmath>

namespace corvanthel_geom::warp {

namespace {

bool is_preset(WarpStyle style) { return style != WarpStyle::None && style != WarpStyle::Custom; }

std::optional<StyleWarp> prepare(const Warp& w) {
  return StyleWarp::create(w.style, w.vertical, w.bounds, w.bend, w.h_distort, w.v_distort);
}

}  // namespace

Point Warp::map(Point p) const {
  if (style == WarpStyle::None) return p;
  if (is_preset(style)) {
    const auto prepared = prepare(*this);
    return prepared ? prepared->apply(p) : p;
  }
  const double w = bounds.x1 - bounds.x0, h = bounds.y1 - bounds.y0;
  if (!mesh || mesh->us.empty() || mesh->vs.empty() || !(w > 0.0 && h > 0.0)) return p;
  // Parameters outside 0..1 are clamped, so points outside the bounds take the mesh's border.
  return mesh->eval((p.x - bounds.x0) / w, (p.y - bounds.y0) / h);
}

bool Warp::is_identity() const {
  if (style == WarpStyle::None) return true;
  if (is_preset(style)) return !prepare(*this).has_value();
  if (!mesh || mesh->us.empty() || mesh->vs.empty()) return true;
  // The linear mesh to compare with needs two split values each way.
  if (mesh->us.size() < 2 || mesh->vs.size() < 2) return false;
  const Bounds b = bounds;
  const BezierMesh linear = BezierMesh::fit(
      [&](double u, double v) { return Point{b.x0 + u * (b.x1 - b.x0), b.y0 + v * (b.y1 - b.y0)}; },
      mesh->us, mesh->vs);
  const std::size_t n = std::min(linear.points.size(), mesh->points.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!(std::fabs(mesh->points[i].x - linear.points[i].x) < 1e-9)) return false;
    if (!(std::fabs(mesh->points[i].y - linear.points[i].y) < 1e-9)) return false;
  }
  return true;
}

BezierMesh Warp::to_mesh(std::uint32_t across, std::uint32_t down) const {
  if (style == WarpStyle::Custom && mesh) return *mesh;
  const Bounds b = bounds;
  auto place = [b](double u, double v) {
    return Point{b.x0 + u * (b.x1 - b.x0), b.y0 + v * (b.y1 - b.y0)};
  };
  if (is_preset(style)) {
    // The same as sampling `map`, with the preset prepared once instead of per sample.
    const auto prepared = prepare(*this);
    return BezierMesh::fit(
        [&](double u, double v) {
          const Point p = place(u, v);
          return prepared ? prepared->apply(p) : p;
        },
        BezierMesh::even_splits(across), BezierMesh::even_splits(down));
  }
  return BezierMesh::fit([&](double u, double v) { return map(place(u, v)); },
                         BezierMesh::even_splits(across), BezierMesh::even_splits(down));
}

}  // namespace corvanthel_geom::warp
