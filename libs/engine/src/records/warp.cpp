#include "corvanthel_engine/records/warp.hpp"

#include <array>

#include "common.hpp"

namespace corvanthel_engine::records {

namespace warp = corvanthel_geom::warp;
using detail::number;

namespace {

const auto kStyleNames =
    detail::names_from<warp::WarpStyle, warp::kWarpStyleCount>([](warp::WarpStyle s) { return warp::id(s); });

json::Value doubles(const std::vector<double>& values) {
  json::Array a;
  a.reserve(values.size());
  for (double v : values) a.push_back(number(v));
  return a;
}

}  // namespace

json::Status from_json(const json::Value& v, json::Source, warp::WarpStyle& out) {
  return detail::read_enum(v, kStyleNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, warp::BezierMesh& out) {
  warp::BezierMesh mesh;
  json::RecordReader r(v, source, "struct BezierMesh", 3);
  r.required("us", mesh.us);
  r.required("vs", mesh.vs);
  r.required("points", mesh.points, [](const json::Value& e, json::Source s, auto& points) {
    return detail::read_list(e, s, points, detail::read_xy);
  });
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(mesh);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, warp::Warp& out) {
  warp::Warp w;
  std::array<double, 4> bounds{};
  json::RecordReader r(v, source, "struct Warp", 7);
  r.required("style", w.style, [](const json::Value& e, json::Source s, auto& style) { return from_json(e, s, style); });
  r.defaulted("bend", w.bend);
  r.defaulted("hDistort", w.h_distort);
  r.defaulted("vDistort", w.v_distort);
  r.defaulted("vertical", w.vertical);
  r.required("bounds", bounds);
  r.defaulted("mesh", w.mesh, [](const json::Value& e, json::Source s, auto& mesh) -> json::Status {
    if (e.is_null()) {
      mesh.reset();
      return {};
    }
    warp::BezierMesh m;
    CORVANTHEL_JSON_TRY(from_json(e, s, m));
    mesh = std::move(m);
    return {};
  });
  CORVANTHEL_JSON_TRY(r.finish());
  w.bounds = {bounds[0], bounds[1], bounds[2], bounds[3]};
  out = std::move(w);
  return {};
}

json::Value to_json(warp::WarpStyle style) { return json::Value(warp::id(style)); }

json::Value to_json(const warp::BezierMesh& mesh) {
  json::Array points;
  points.reserve(mesh.points.size());
  for (const auto& p : mesh.points) points.push_back(detail::xy_to_json(p));
  return json::Object{{"us", doubles(mesh.us)}, {"vs", doubles(mesh.vs)}, {"points", std::move(points)}};
}

json::Value to_json(const warp::Warp& w) {
  return json::Object{{"style", to_json(w.style)},
                      {"bend", number(w.bend)},
                      {"hDistort", number(w.h_distort)},
                      {"vDistort", number(w.v_distort)},
                      {"vertical", w.vertical},
                      {"bounds", json::Array{number(w.bounds.x0), number(w.bounds.y0), number(w.bounds.x1),
                                             number(w.bounds.y1)}},
                      {"mesh", w.mesh ? to_json(*w.mesh) : json::Value()}};
}

}  // namespace corvanthel_engine::records
