#include "corvanthel_engine/records/geometric.hpp"

#include "common.hpp"

namespace corvanthel_engine::records {

namespace wide = corvanthel_algo::wideangle;
namespace zur = corvanthel_algo::zuruvov;
using corvanthel_algo::perspective::Plane;
using corvanthel_algo::puppet::PuppetPin;

namespace {

constexpr auto kModelNames =
    corvanthel_base::enum_names<wide::WideModel>("auto", "fisheye", "perspective", "fullSpherical");
constexpr auto kOrientationNames = corvanthel_base::enum_names<wide::Orientation>("free", "horizontal", "vertical");
constexpr auto kToolNames = corvanthel_base::enum_names<zur::ZuruvovTool>(
    "forwardWarp", "reconstruct", "smooth", "twirlCw", "twirlCcw", "pucker", "bloat", "pushLeft", "freeze", "thaw",
    "lassoMask", "reconstructAll", "freezeAll", "thawAll", "invertFreeze");

auto reader() {
  return [](const json::Value& v, json::Source s, auto& out) { return from_json(v, s, out); };
}

// Four corners, each a bare [x, y].
json::Status read_corners(const json::Value& v, json::Source source, std::array<corvanthel_geom::Point, 4>& out) {
  constexpr std::string_view kExpecting = "an array of length 4";
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, kExpecting));
  const json::Array& a = v.as_array();
  const std::size_t k = a.size() < 4 ? a.size() : 4;
  std::array<corvanthel_geom::Point, 4> corners{};
  for (std::size_t i = 0; i < k; ++i) CORVANTHEL_JSON_TRY(detail::read_xy(a[i], source, corners[i]));
  CORVANTHEL_JSON_TRY(json::check_fixed_length(v, 4, kExpecting, k, source));
  out = corners;
  return {};
}

json::Value corners(const std::array<corvanthel_geom::Point, 4>& points) {
  json::Array a;
  for (const auto& p : points) a.push_back(detail::xy_to_json(p));
  return a;
}

}  // namespace

json::Status from_json(const json::Value& v, json::Source, wide::WideModel& out) {
  return detail::read_enum(v, kModelNames, out);
}
json::Status from_json(const json::Value& v, json::Source, wide::Orientation& out) {
  return detail::read_enum(v, kOrientationNames, out);
}
json::Status from_json(const json::Value& v, json::Source, zur::ZuruvovTool& out) {
  return detail::read_enum(v, kToolNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, wide::Constraint& out) {
  wide::Constraint c;
  json::RecordReader r(v, source, "struct Constraint", 3);
  r.required("a", c.a, detail::read_xy);
  r.required("b", c.b, detail::read_xy);
  r.defaulted("orientation", c.orientation, reader());
  CORVANTHEL_JSON_TRY(r.finish());
  out = c;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, wide::WideAngle& out) {
  wide::WideAngle w;
  json::RecordReader r(v, source, "struct WideAngle", 5);
  r.defaulted("model", w.model, reader());
  r.defaulted("focalLength", w.focal_length);
  r.defaulted("cropFactor", w.crop_factor);
  r.defaulted("scale", w.scale);
  r.defaulted("constraints", w.constraints, [](const json::Value& e, json::Source s, auto& list) {
    return detail::read_list(e, s, list, reader());
  });
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(w);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, zur::ZuruvovStroke& out) {
  zur::ZuruvovStroke z;
  json::RecordReader r(v, source, "struct ZuruvovStroke", 7);
  r.defaulted("tool", z.tool, reader());
  r.defaulted("size", z.size);
  r.defaulted("density", z.density);
  r.defaulted("pressure", z.pressure);
  r.defaulted("rate", z.rate);
  r.defaulted("points", z.points);
  r.defaulted("amount", z.amount);
  CORVANTHEL_JSON_TRY(r.finish());
  out = std::move(z);
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, PuppetPin& out) {
  PuppetPin p;
  json::RecordReader r(v, source, "struct PuppetPin", 4);
  r.required("src", p.src, detail::read_xy);
  r.required("dst", p.dst, detail::read_xy);
  r.defaulted("rotate", p.rotate);
  r.defaulted("depth", p.depth);
  CORVANTHEL_JSON_TRY(r.finish());
  out = p;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, Plane& out) {
  Plane p;
  json::RecordReader r(v, source, "struct Plane", 2);
  r.required("src", p.src, read_corners);
  r.required("dst", p.dst, read_corners);
  CORVANTHEL_JSON_TRY(r.finish());
  out = p;
  return {};
}

json::Status from_json(const json::Value& v, json::Source source, std::vector<zur::ZuruvovStroke>& out) {
  return detail::read_list(v, source, out, reader());
}
json::Status from_json(const json::Value& v, json::Source source, std::vector<PuppetPin>& out) {
  return detail::read_list(v, source, out, reader());
}
json::Status from_json(const json::Value& v, json::Source source, std::vector<Plane>& out) {
  return detail::read_list(v, source, out, reader());
}

json::Value to_json(const Plane& plane) { return json::Object{{"src", corners(plane.src)}, {"dst", corners(plane.dst)}}; }

json::Value to_json(const std::vector<Plane>& planes) {
  json::Array a;
  a.reserve(planes.size());
  for (const Plane& p : planes) a.push_back(to_json(p));
  return a;
}

}  // namespace corvanthel_engine::records
