// Small helpers the smart-filter sources share: JSON numbers and the integer items written from
// them.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_io/map_error.hpp"

namespace corvanthel_io::smart_map::detail {

// The number a JSON value holds when it is a finite number of any of the three kinds.
inline std::optional<double> finite_number(const corvanthel_base::json::Value* v) {
  namespace json = corvanthel_base::json;
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->kind() == json::Kind::UInt  ? static_cast<double>(v->as_uint())
                   : v->kind() == json::Kind::Int ? static_cast<double>(v->as_int())
                                                  : v->as_float();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// Rounded half away from zero and saturated to the 32-bit range; NaN gives 0.
inline std::int32_t round_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= -2147483648.0) return INT32_MIN;
  if (r >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(r);
}

// What PSD cannot hold, with the reason.
inline std::unexpected<MapError> unwritable(std::string reason) {
  return std::unexpected(MapError{MapErrorCode::Unwritable, std::move(reason)});
}

}  // namespace corvanthel_io::smart_map::detail
