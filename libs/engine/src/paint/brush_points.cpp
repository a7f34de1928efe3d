// The point-list readers of the painting and retouching commands.
#include <cmath>
#include <expected>
#include <type_traits>

#include "paint/brush_cmds.hpp"

#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::brush_cmds {

namespace {

// The number `v` as a double; `v` must be a number.
double number(const json::Value& v) { return commands::number_of(v); }

// Entry `i` of `items` as a float when it is a number, else `fallback`.
float entry_or(const json::Array& items, std::size_t i, float fallback) {
  // The bounds test comes first, so a short array never has a missing entry read. An entry of the
  // wrong type counts as missing and is no error.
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

// A point written as an object: each key a number when given, the pen's default otherwise; a
// value that is no number refuses the point.
template <auto Member>
std::optional<std::string> read_coordinate(StrokePoint& out, const json::Value& p,
                                           const params::Decl& d) {
  // An absent key is no error: the member keeps the value that `StrokePoint` starts with.
  const json::Value* v = params::value_of(p, d);
  if (!v) return std::nullopt;
  if (!v->is_number()) return "not a number";
  // The cast goes to the member's own type, so one template serves members of different number
  // types.
  out.*Member = static_cast<std::remove_reference_t<decltype(out.*Member)>>(number(*v));
  return std::nullopt;
}

constexpr params::Decl kPointX = params::typed("x", "px");
constexpr params::Decl kPointY = params::typed("y", "px");
constexpr params::Decl kPointPressure = params::typed("pressure", "0..1").opt();
constexpr params::Decl kPointTiltX = params::typed("tiltX", "deg").opt();
constexpr params::Decl kPointTiltY = params::typed("tiltY", "deg").opt();
constexpr params::Decl kPointRotation = params::typed("rotation", "deg").opt();
constexpr params::Decl kPointTime = params::typed("time", "ms").opt();
constexpr params::Decl kPointWheel = params::typed("wheel", "0..1").opt();
const params::Field<StrokePoint> kPointFields[] = {
    params::field(kPointX, read_coordinate<&StrokePoint::x>),
    params::field(kPointY, read_coordinate<&StrokePoint::y>),
    params::field(kPointPressure, read_coordinate<&StrokePoint::pressure>),
    params::field(kPointTiltX, read_coordinate<&StrokePoint::tilt_x>),
    params::field(kPointTiltY, read_coordinate<&StrokePoint::tilt_y>),
    params::field(kPointRotation, read_coordinate<&StrokePoint::rotation>),
    params::field(kPointTime, read_coordinate<&StrokePoint::time>),
    params::field(kPointWheel, read_coordinate<&StrokePoint::wheel>),
};

// A stroke's points: a list, required; the items that do not read as points passed over.
struct StrokePoints {
  // The outer optional is empty when no list was read, an inner one when that item is no point.
  std::optional<std::vector<std::optional<StrokePoint>>> points;
};
// An unreadable item comes back as an empty value, never as the error side, so one bad item does
// not fail the whole list.
std::expected<std::optional<StrokePoint>, std::string> read_listed_point(const json::Value& e,
                                                                         std::size_t, std::size_t) {
  return read_point(e);
}
constexpr params::Decl kPointList =
    decls::kPoints.wrong_is_refused().refused_as("missing `points`");
const params::Field<StrokePoints> kStrokePointFields[] = {
    params::list<&StrokePoints::points, &read_listed_point>(kPointList)};

}  // namespace

// The array form is [x, y, pressure, tiltX, tiltY, rotation, time, wheel], where only the first
// two entries are needed. It is more lenient than the object form: [10, 20, "a"] is a point with
// pressure 1, while an object with "a" as its pressure is no point.
std::optional<StrokePoint> read_point(const json::Value& entry) {
  if (entry.is_array()) {
    const json::Array& a = entry.as_array();
    if (a.size() < 2 || !a[0].is_number() || !a[1].is_number()) return std::nullopt;
    StrokePoint p = rest_point(number(a[0]), number(a[1]));
    p.pressure = entry_or(a, 2, 1.0f);
    p.tilt_x = entry_or(a, 3, 0.0f);
    p.tilt_y = entry_or(a, 4, 0.0f);
    p.rotation = entry_or(a, 5, 0.0f);
    // Read without `entry_or`, which would narrow the time to a float and lose the low digits of
    // large values. Without a number here the member's initial value stays.
    if (a.size() > 6 && a[6].is_number()) p.time = number(a[6]);
    p.wheel = entry_or(a, 7, 1.0f);
    return p;
  }
  if (!entry.is_object()) return std::nullopt;
  auto p = params::read_record<StrokePoint>(entry, kPointFields);
  if (!p) return std::nullopt;
  return *p;
}

// Takes the array form only and reads no further than the pressure; later entries are ignored,
// whatever they hold.
std::optional<StrokePoint> read_retouch_point(const json::Value& entry) {
  if (!entry.is_array()) return std::nullopt;
  const json::Array& a = entry.as_array();
  if (a.size() < 2 || !a[0].is_number() || !a[1].is_number()) return std::nullopt;
  StrokePoint p = rest_point(number(a[0]), number(a[1]));
  p.pressure = entry_or(a, 2, 1.0f);
  return p;
}

// Items that are no points are dropped silently, but a readable point out of range refuses the
// whole command.
Result<std::vector<StrokePoint>> parse_points(const json::Value& params, std::string_view command) {
  CORVANTHEL_TRY_ASSIGN(StrokePoints given,
                        params::read<StrokePoints>(command, params, kStrokePointFields));
  if (!given.points)
    return std::unexpected(EngineError::invalid_params(std::string(command), "missing `points`"));
  std::vector<StrokePoint> points;
  points.reserve(given.points->size());
  for (const auto& p : *given.points)
    if (p) points.push_back(*p);
  // Tested after the dropping, so a list such as ["a"], which has items but no points, also ends
  // here.
  if (points.empty())
    return std::unexpected(EngineError::invalid_params(std::string(command), "`points` is empty"));
  for (const StrokePoint& p : points) {
    // Written so that NaN fails too.
    if (!(std::abs(p.x) <= kMaxCoordinate && std::abs(p.y) <= kMaxCoordinate))
      return std::unexpected(coordinates_refused(command));
  }
  return points;
}

// The limit is written out in the message and not taken from `kMaxCoordinate`, so the two have to
// be changed together.
EngineError coordinates_refused(std::string_view command) {
  return EngineError::invalid_params(std::string(command),
                                     "point coordinates must be finite and within ±1000000");
}

}  // namespace corvanthel_engine::brush_cmds
