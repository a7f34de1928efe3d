// The point-list readers of the painting and retouching commands.
#include <cmath>

#include "paint/brush_cmds.hpp"

#include "core/param_decl.hpp"

namespace corvanthel_engine::brush_cmds {

namespace {

// The number `v` as a double; `v` must be a number.
double number(const json::Value& v) { return commands::number_of(v); }

// Entry `i` of `items` as a float when it is a number, else `fallback`.
float entry_or(const json::Array& items, std::size_t i, float fallback) {
  if (i < items.size() && items[i].is_number()) return static_cast<float>(number(items[i]));
  return fallback;
}

// A pointer sample at (x, y) with the pen's defaults.
StrokePoint rest_point(double x, double y) {
  StrokePoint p;
  p.x = x;
  p.y = y;
  return p;
}

}  // namespace

std::optional<StrokePoint> read_point(const json::Value& entry) {
  if (entry.is_array()) {
    const json::Array& a = entry.as_array();
    if (a.size() < 2 || !a[0].is_number() || !a[1].is_number()) return std::nullopt;
    StrokePoint p = rest_point(number(a[0]), number(a[1]));
    p.pressure = entry_or(a, 2, 1.0f);
    p.tilt_x = entry_or(a, 3, 0.0f);
    p.tilt_y = entry_or(a, 4, 0.0f);
    p.rotation = entry_or(a, 5, 0.0f);
    if (a.size() > 6 && a[6].is_number()) p.time = number(a[6]);
    p.wheel = entry_or(a, 7, 1.0f);
    return p;
  }
  if (!entry.is_object()) return std::nullopt;
  StrokePoint p = rest_point(0.0, 0.0);
  const auto take = [&entry](std::string_view key, auto& field) {
    const json::Value* v = entry.find(key);
    if (!v) return true;
    if (!v->is_number()) return false;
    field = static_cast<std::remove_reference_t<decltype(field)>>(number(*v));
    return true;
  };
  const bool ok = take("x", p.x) && take("y", p.y) && take("pressure", p.pressure) &&
                  take("tiltX", p.tilt_x) && take("tiltY", p.tilt_y) &&
                  take("rotation", p.rotation) && take("time", p.time) && take("wheel", p.wheel);
  if (!ok) return std::nullopt;
  return p;
}

std::optional<StrokePoint> read_retouch_point(const json::Value& entry) {
  if (!entry.is_array()) return std::nullopt;
  const json::Array& a = entry.as_array();
  if (a.size() < 2 || !a[0].is_number() || !a[1].is_number()) return std::nullopt;
  StrokePoint p = rest_point(number(a[0]), number(a[1]));
  p.pressure = entry_or(a, 2, 1.0f);
  return p;
}

Result<std::vector<StrokePoint>> parse_points(const json::Value& params, std::string_view command) {
  const json::Value* list = params::value_of(params, decls::kPoints);
  if (!list || !list->is_array())
    return std::unexpected(EngineError::invalid_params(std::string(command), "missing `points`"));
  std::vector<StrokePoint> points;
  points.reserve(list->as_array().size());
  for (const json::Value& entry : list->as_array())
    if (auto p = read_point(entry)) points.push_back(*p);
  if (points.empty())
    return std::unexpected(EngineError::invalid_params(std::string(command), "`points` is empty"));
  for (const StrokePoint& p : points) {
    // Written so that NaN fails too.
    if (!(std::abs(p.x) <= kMaxCoordinate && std::abs(p.y) <= kMaxCoordinate))
      return std::unexpected(EngineError::invalid_params(
          std::string(command), "point coordinates must be finite and within ±1000000"));
  }
  return points;
}

}  // namespace corvanthel_engine::brush_cmds
