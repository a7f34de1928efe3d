#include "corvanthel_geom/warp_json.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "corvanthel_base/json_record.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_geom::warp {

namespace {

const std::array<std::string_view, kWarpStyleCount> kStyleIds = [] {
  std::array<std::string_view, kWarpStyleCount> ids{};
  for (std::size_t i = 0; i < kWarpStyleCount; ++i) ids[i] = id(kWarpStyles[i]);
  return ids;
}();

json::Status read_points(const json::Value& v, json::Source source, std::vector<Point>& out) {
  std::vector<std::array<double, 2>> pairs;
  CORVANTHEL_TRY(json::from_json(v, source, pairs));
  std::vector<Point> points;
  points.reserve(pairs.size());
  for (const auto& p : pairs) points.push_back(Point{p[0], p[1]});
  out = std::move(points);
  return {};
}

}  // namespace

void write_json(json::Writer& w, WarpStyle v) { w.string(id(v)); }

void write_json(json::Writer& w, const BezierMesh& v) {
  w.begin_object();
  json::finite_field(w, "us", v.us);
  json::finite_field(w, "vs", v.vs);
  w.key("points");
  w.begin_array();
  for (const Point& p : v.points) json::write_finite(w, std::array<double, 2>{p.x, p.y});
  w.end_array();
  w.end_object();
}

void write_json(json::Writer& w, const Warp& v) {
  w.begin_object();
  json::finite_field(w, "style", v.style);
  json::finite_field(w, "bend", v.bend);
  json::finite_field(w, "hDistort", v.h_distort);
  json::finite_field(w, "vDistort", v.v_distort);
  json::finite_field(w, "vertical", v.vertical);
  json::finite_field(w, "bounds",
                     std::array<double, 4>{v.bounds.x0, v.bounds.y0, v.bounds.x1, v.bounds.y1});
  json::finite_field(w, "mesh", v.mesh);
  w.end_object();
}

json::Status from_json(const json::Value& v, json::Source source, WarpStyle& out) {
  auto index =
      json::read_unit_variant(v, source, std::span<const std::string_view>(kStyleIds), json::kUnit);
  if (!index) return std::unexpected(std::move(index.error()));
  out = static_cast<WarpStyle>(*index);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, BezierMesh& out) {
  BezierMesh mesh;
  json::RecordReader r(v, source, "struct BezierMesh", 3);
  r.required("us", mesh.us);
  r.required("vs", mesh.vs);
  r.required("points", mesh.points, read_points);
  CORVANTHEL_TRY(r.finish());
  out = std::move(mesh);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Warp& out) {
  Warp warp;
  std::array<double, 4> bounds{};
  json::RecordReader r(v, source, "struct Warp", 7);
  r.required("style", warp.style);
  r.defaulted("bend", warp.bend);
  r.defaulted("hDistort", warp.h_distort);
  r.defaulted("vDistort", warp.v_distort);
  r.defaulted("vertical", warp.vertical);
  r.required("bounds", bounds);
  r.defaulted("mesh", warp.mesh);
  CORVANTHEL_TRY(r.finish());
  warp.bounds = Bounds{bounds[0], bounds[1], bounds[2], bounds[3]};
  out = std::move(warp);
  return {};
}

}  // namespace corvanthel_geom::warp
