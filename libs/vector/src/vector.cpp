#include "corvanthel_vector/vector.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_vector/flatten.hpp"
#include "flatten_parts.hpp"
#include "stroke_parts.hpp"

namespace corvanthel_vector {

using corvanthel_geom::Point;

Rasterizer fill_rasterizer(const Path& path, double flatness, const std::optional<corvanthel_geom::Rect>& visible) {
  // Curves are flattened finely only where they can reach the box (grown by a pixel against
  // rounding); elsewhere their chords carry the same winding into it.
  std::optional<flatten::VisibleBox> box;
  if (visible)
    box = flatten::VisibleBox{visible->x0 - 1.0, visible->y0 - 1.0, visible->x1 + 1.0, visible->y1 + 1.0};
  Rasterizer r(path.inverted);
  // Runs: a subpath and the Join subpaths after it. All are flattened first so the edge list
  // can be sized once.
  struct Run {
    std::vector<std::vector<Point>> lines;
    PathOp op = PathOp::Combine;
  };
  std::vector<Run> runs;
  std::size_t points = 0;
  std::size_t curve_budget = flatten::kMaxCurvePoints;
  for (std::size_t i = 0; i < path.subpaths.size(); ++i) {
    const auto& sub = path.subpaths[i];
    if (i == 0 || sub.op != PathOp::Join) runs.push_back({{}, i == 0 ? PathOp::Combine : sub.op});
    runs.back().lines.push_back(flatten::flatten_subpath(sub, flatness, curve_budget, box).points);
    points += runs.back().lines.back().size();
  }
  r.reserve_edges(points);
  for (const Run& run : runs) r.append_component(run.lines, run.op, path.fill_rule);
  r.sort_edges();
  return r;
}

Rasterizer stroke_rasterizer(const Path& path, const stroke::StrokeParams& params, double flatness,
                             const std::optional<corvanthel_geom::Rect>& visible) {
  // A width that draws nothing needs no flattening.
  if (!(params.width > 0) || !std::isfinite(params.width)) return Rasterizer(false);
  const double width = std::isnan(params.width) ? 0.01 : params.width;
  const double tol = std::max(std::min(4 * flatness, std::max(width, 0.01) * 0.1), 0.001);
  // A pattern too fine to draw dash by dash is outlined solid and scaled by what it covers.
  const std::optional<double> coverage = stroke::dash_coverage(params);
  if (coverage && !(*coverage > 0)) return Rasterizer(false);
  // A stroke built for a window flattens curves finely only where its pieces can reach the
  // window (ribbons and joins of gently turning stretches lie within 1.16 half widths of the
  // curve). A dashed one keeps the length of each stretch left out, over which the pattern moves
  // as over the curve. One drawn by its coverage strokes a closed subpath whole, and an open one
  // from its first dash to its last, measured along the whole flattening.
  const bool dashed = stroke::cuts_dashes(params.dashes);
  std::optional<flatten::VisibleBox> box;
  if (visible) {
    const double m = 1.5 * width / 2 + 3;
    box = flatten::VisibleBox{visible->x0 - m, visible->y0 - m, visible->x1 + m, visible->y1 + m};
  }
  stroke::StrokeLimits limits;
  std::vector<stroke::Chords> chords;
  std::vector<flatten::Polyline> lines;
  lines.reserve(path.subpaths.size());
  std::size_t curve_budget = flatten::kMaxCurvePoints;
  for (const auto& sub : path.subpaths) {
    auto* line_chords = box && dashed ? &chords.emplace_back() : nullptr;
    const bool whole = dashed && coverage && !sub.closed;
    lines.push_back(flatten::flatten_subpath(sub, tol, curve_budget, whole ? std::nullopt : box,
                                             true, line_chords));
  }
  if (visible)
    limits.visible = stroke::VisibleBox{double(visible->x0), double(visible->y0),
                                        double(visible->x1), double(visible->y1)};
  std::vector<std::uint32_t> runs;
  const bool apart = stroke::runs_drawn_apart(params);
  const stroke::Outline outline =
      stroke::stroke_polygons(lines, params, flatness, limits, chords, apart ? &runs : nullptr);
  Rasterizer r(false);
  if (apart)
    r.add_runs(outline, runs);
  else
    r.add_component(outline, PathOp::Combine, FillRule::NonZero);
  if (coverage) r.scale_coverage(static_cast<float>(*coverage));
  return r;
}

CompiledVectorMask::CompiledVectorMask(const corvanthel_vector::VectorMask& mask) : coverage(1.0f) {
  if (!mask.enabled) return;
  const bool any_knot = std::any_of(mask.path.subpaths.begin(), mask.path.subpaths.end(),
                                    [](const auto& s) { return !s.knots.empty(); });
  if (!any_knot) {
    coverage = mask.path.inverted ? 0.0f : 1.0f;
  } else {
    coverage = fill_rasterizer(mask.path, 0.01);
  }
  apply_density = mask.density < 1.0f;  // false for NaN
  density = mask.density < 0.0f ? 0.0f : mask.density;
}

std::vector<float> CompiledVectorMask::render(const corvanthel_geom::Rect& rect) const {
  std::vector<float> values;
  if (const float* c = std::get_if<float>(&coverage)) {
    values.assign(static_cast<std::size_t>(rect.area()), *c);
  } else {
    values = std::get<Rasterizer>(coverage).render(rect);
  }
  if (apply_density)
    for (float& v : values) v = 1.0f - density * (1.0f - v);
  return values;
}

std::vector<float> vector_mask_values(const corvanthel_vector::VectorMask& mask,
                                      const corvanthel_geom::Rect& rect) {
  return CompiledVectorMask(mask).render(rect);
}

}  // namespace corvanthel_vector
