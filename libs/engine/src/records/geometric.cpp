/*
 * Converts the wide-angle, stroke, pin and plane records between JSON and their C++ structs. Each
 * struct has one mapping overload listing its keys, and kGeometricMapping hands that list to
 * json::read_record for reading and json::tree_record for writing, so both directions share their
 * key names. Values with a special shape go through small adapters such as Corners and
 * Constraints, and lists are read element by element through the single-record from_json
 * overloads.
 */
#include "corvanthel_engine/records/geometric.hpp"

#include "common.hpp"
#include "corvanthel_base/json_mapping.hpp"

namespace corvanthel_engine::records {

namespace wide = corvanthel_algo::wideangle;
namespace zur = corvanthel_algo::zuruvov;
using corvanthel_algo::perspective::Plane;
using corvanthel_algo::puppet::PuppetPin;

namespace {

// An overloaded from_json cannot be passed as a callable by itself, so this generic lambda stands
// in for the whole set; the type of out picks the overload for each element.
auto reader() {
  return [](const json::Value& v, json::Source s, auto& out) { return from_json(v, s, out); };
}

// Four corners, each a bare [x, y].
json::Status read_corners(const json::Value& v, json::Source source, std::array<corvanthel_geom::Point, 4>& out) {
  constexpr std::string_view kExpecting = "an array of length 4";
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, kExpecting));
  const json::Array& a = v.as_array();
  // Caps the corners read at four: six entries give k = 4 and the last two are never parsed, while
  // two entries give k = 2 and leave the shortfall to the length check.
  const std::size_t k = a.size() < 4 ? a.size() : 4;
  std::array<corvanthel_geom::Point, 4> corners{};
  for (std::size_t i = 0; i < k; ++i) CORVANTHEL_TRY(detail::read_xy(a[i], source, corners[i]));
  // Runs after the corners, so a malformed corner is reported ahead of a wrong count. Filling the
  // local array first means out keeps its old value on either failure.
  CORVANTHEL_TRY(json::check_fixed_length(v, 4, kExpecting, k, source));
  out = corners;
  return {};
}

// The corners of a plane.
struct Corners {
  static json::Status read(const json::Value& v, json::Source source,
                           std::array<corvanthel_geom::Point, 4>& out) {
    return read_corners(v, source, out);
  }
  static json::Value tree(const std::array<corvanthel_geom::Point, 4>& points) {
    json::Array a;
    for (const auto& p : points) a.push_back(detail::xy_to_json(p));
    return a;
  }
};

// A list of line constraints.
struct Constraints {
  static json::Status read(const json::Value& v, json::Source source,
                           std::vector<wide::Constraint>& out) {
    return detail::read_list(v, source, out, reader());
  }
  // Only declared here because the body needs kGeometricMapping, which in turn has to follow the
  // mapping overloads.
  static json::Value tree(const std::vector<wide::Constraint>& constraints);
};

template <typename IO>
void mapping(IO& io, wide::Constraint& v) {
  io.field_with("a", v.a, detail::Xy{});
  io.field_with("b", v.b, detail::Xy{});
  io.defaulted_with("orientation", v.orientation, detail::Named{kOrientationNames});
}

template <typename IO>
void mapping(IO& io, wide::WideAngle& v) {
  io.defaulted_with("model", v.model, detail::Named{kModelNames});
  io.defaulted("focalLength", v.focal_length);
  io.defaulted("cropFactor", v.crop_factor);
  io.defaulted("scale", v.scale);
  io.defaulted_with("constraints", v.constraints, Constraints{});
}

template <typename IO>
void mapping(IO& io, zur::ZuruvovStroke& v) {
  io.defaulted_with("tool", v.tool, detail::Named{kToolNames});
  io.defaulted("size", v.size);
  io.defaulted("density", v.density);
  io.defaulted("pressure", v.pressure);
  io.defaulted("rate", v.rate);
  io.defaulted("points", v.points);
  io.defaulted("amount", v.amount);
}

template <typename IO>
void mapping(IO& io, PuppetPin& v) {
  io.field_with("src", v.src, detail::Xy{});
  io.field_with("dst", v.dst, detail::Xy{});
  // Written only when they say something: a fixed rotation, a depth other than 0.
  io.omittable("rotate", v.rotate, !v.rotate.has_value());
  io.omittable("depth", v.depth, v.depth == 0);
}

template <typename IO>
void mapping(IO& io, Plane& v) {
  io.field_with("src", v.src, Corners{});
  io.field_with("dst", v.dst, Corners{});
}

// Keep this below the mapping overloads: the unqualified call sees those declared before it plus
// any found through the namespaces of its arguments, and the record structs live in other
// namespaces than these overloads.
constexpr auto kGeometricMapping = [](auto& io, auto& v) { mapping(io, v); };

json::Value Constraints::tree(const std::vector<wide::Constraint>& constraints) {
  json::Array a;
  a.reserve(constraints.size());
  // Writes the nested part of a WideAngle: its mapping names the Constraints adapter, and
  // tree_record then runs once per constraint, in vector order.
  for (const wide::Constraint& c : constraints)
    a.push_back(json::tree_record(c, kGeometricMapping));
  return a;
}

}  // namespace

// The source goes unused because the name lookup does not depend on it; the parameter keeps the
// signature that reader() calls.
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
  return json::read_record(v, source, "struct Constraint", out, kGeometricMapping);
}

json::Status from_json(const json::Value& v, json::Source source, wide::WideAngle& out) {
  return json::read_record(v, source, "struct WideAngle", out, kGeometricMapping);
}

json::Status from_json(const json::Value& v, json::Source source, zur::ZuruvovStroke& out) {
  return json::read_record(v, source, "struct ZuruvovStroke", out, kGeometricMapping);
}

json::Status from_json(const json::Value& v, json::Source source, PuppetPin& out) {
  return json::read_record(v, source, "struct PuppetPin", out, kGeometricMapping);
}

json::Status from_json(const json::Value& v, json::Source source, Plane& out) {
  return json::read_record(v, source, "struct Plane", out, kGeometricMapping);
}

// Elements come back through reader() to the ZuruvovStroke overload above, so a stroke in a list
// obeys the same mapping as one read alone.
json::Status from_json(const json::Value& v, json::Source source, std::vector<zur::ZuruvovStroke>& out) {
  return detail::read_list(v, source, out, reader());
}
json::Status from_json(const json::Value& v, json::Source source, std::vector<PuppetPin>& out) {
  return detail::read_list(v, source, out, reader());
}
json::Status from_json(const json::Value& v, json::Source source, std::vector<Plane>& out) {
  return detail::read_list(v, source, out, reader());
}

json::Value to_json(const zur::ZuruvovStroke& stroke) { return json::tree_record(stroke, kGeometricMapping); }

json::Value to_json(const wide::WideAngle& settings) {
  return json::tree_record(settings, kGeometricMapping);
}

json::Value to_json(const PuppetPin& pin) { return json::tree_record(pin, kGeometricMapping); }

// An empty vector yields an empty array, not null.
json::Value to_json(const std::vector<PuppetPin>& pins) {
  json::Array a;
  a.reserve(pins.size());
  for (const PuppetPin& p : pins) a.push_back(to_json(p));
  return a;
}

json::Value to_json(const Plane& plane) { return json::tree_record(plane, kGeometricMapping); }

json::Value to_json(const std::vector<Plane>& planes) {
  json::Array a;
  a.reserve(planes.size());
  for (const Plane& p : planes) a.push_back(to_json(p));
  return a;
}

}  // namespace corvanthel_engine::records
