// Record JSON of the basic values that every command record embeds: Color with its ColorMode,
// BlendMode, colour stop lists and Point.
//
// Every record has a reader (`from_json`: a JSON value to the record, or one error text) and a
// writer (`to_json`: the record to a JSON value, which cannot fail). Readers take a record's
// object form (keys exactly as declared, other keys skipped) or its array form (values in
// declared order); plain enumerations are their variant names or single-key objects
// {"Name": null}. Writers give the object form (keys print in byte order); 32-bit floats are
// widened exactly and written as null when not finite. Pure functions, safe from any thread.
#pragma once

#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_color/color.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_engine::records {

namespace json = corvanthel_base::json;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::blend::BlendMode;
using corvanthel_geom::Point;

// Gradient colour stops: [position, colour] pairs in the given order, neither sorted nor checked.
using ColorStops = std::vector<std::pair<float, Color>>;

// {"mode", "c" (exactly four numbers), "alpha"}, all required; or [mode, c, alpha].
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Color& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, ColorMode& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, BlendMode& out);
// An array of [position, colour] pairs.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, ColorStops& out);
// {"x", "y"} or [x, y], both required.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Point& out);

json::Value to_json(const Color& color);
json::Value to_json(ColorMode mode);
json::Value to_json(BlendMode mode);
json::Value to_json(const ColorStops& stops);
json::Value to_json(const Point& point);

}  // namespace corvanthel_engine::records
