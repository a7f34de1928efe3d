// The JSON form of the camera raw development settings: CameraRaw with its 63 lower camel case
// keys ("temperature" ... "geometryScale") and the colour-grading Wheel {"hue", "sat", "lum"}.
// Every key has a default, so {} and [] read the identity development; the array form gives the
// fields in declared order and may stop early. Values are kept as read, without range checks.
// Pure functions, safe from any thread.
#pragma once

#include "corvanthel_algo/camera_raw.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"

namespace corvanthel_algo::camera_raw {

namespace json = corvanthel_base::json;

[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, CameraRaw& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Wheel& out);

// Every key written; point curves as [input, output] pairs, a float that is not finite as null.
json::Value to_json(const CameraRaw& raw);
json::Value to_json(const Wheel& wheel);

}  // namespace corvanthel_algo::camera_raw
