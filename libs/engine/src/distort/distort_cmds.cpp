#include "distort/distort_cmds.hpp"

#include <cmath>

#include "corvanthel_engine/records/geometric.hpp"

namespace corvanthel_engine::distort_cmds {

namespace json = corvanthel_base::json;
using corvanthel_algo::perspective::Plane;
using corvanthel_algo::puppet::PuppetPin;
using corvanthel_algo::zuruvov::ZuruvovStroke;
using corvanthel_geom::Point;

namespace {

bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Twice the signed area of the triangle a, b, c.
double cross(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Four corners form a quadrilateral when each corner turns the same way and none lies on the
// line of its neighbours, so the outline is a simple convex quad with area.
bool is_quad(const std::array<Point, 4>& q) {
  int positive = 0;
  int negative = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const double c = cross(q[i], q[(i + 1) % 4], q[(i + 2) % 4]);
    if (c > 0) ++positive;
    if (c < 0) ++negative;
  }
  return positive == 4 || negative == 4;
}

std::unexpected<EngineError> refuse(std::string_view command, std::string message) {
  return std::unexpected(EngineError::invalid_params(std::string(command), std::move(message)));
}

template <typename T>
Result<std::vector<T>> read_list(std::string_view command, const json::Value& params, std::string_view key,
                                 std::string_view prefix) {
  std::vector<T> list;
  const json::Value* v = params.find(key);
  if (!v || v->is_null()) return list;
  if (auto ok = records::from_json(*v, json::Source::Tree, list); !ok)
    return refuse(command, std::string(prefix) + ok.error().message);
  return list;
}

}  // namespace

Result<std::vector<ZuruvovStroke>> zuruvov_params(std::string_view command, const json::Value& params) {
  auto strokes = read_list<ZuruvovStroke>(command, params, "strokes", "bad `strokes`: ");
  if (!strokes) return strokes;
  for (const ZuruvovStroke& s : *strokes)
    if (auto problem = s.validate()) return refuse(command, std::move(*problem));
  return strokes;
}

Result<std::vector<PuppetPin>> puppet_params(std::string_view command, const json::Value& params) {
  auto pins = read_list<PuppetPin>(command, params, "pins",
                                   "bad `pins` (each {\"src\":[x,y],\"dst\":[x,y],\"rotate\":deg?,\"depth\":n?}): ");
  if (!pins) return pins;
  for (const PuppetPin& p : *pins)
    if (!finite(p.src) || !finite(p.dst) || (p.rotate && !std::isfinite(*p.rotate)))
      return refuse(command, "pin coordinates must be finite");
  return pins;
}

Result<std::vector<Plane>> perspective_params(std::string_view command, const json::Value& params) {
  auto planes =
      read_list<Plane>(command, params, "planes", "bad `planes` (each {\"src\":[4×[x,y]],\"dst\":[4×[x,y]]}): ");
  if (!planes) return planes;
  if (planes->empty()) return refuse(command, "`planes` is empty");
  for (const Plane& p : *planes)
    for (std::size_t i = 0; i < 4; ++i)
      if (!finite(p.src[i]) || !finite(p.dst[i])) return refuse(command, "plane corners must be finite");
  for (const Plane& p : *planes)
    if (!is_quad(p.src) || !is_quad(p.dst))
      return refuse(command, "a plane is degenerate (its corners must form a quad)");
  return planes;
}

json::Value planes_result(const std::vector<Plane>& planes) { return records::to_json(planes); }

}  // namespace corvanthel_engine::distort_cmds
