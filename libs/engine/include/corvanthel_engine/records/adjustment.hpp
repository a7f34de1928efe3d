// Record JSON of adjustments: the written form of an `Adjustment` that layer inspection reports
// (externally tagged by kind name, fields under their declared names, "Invert" as a bare
// string), and the curve point record that adjustment curves and effect contours share.
// Pure functions, safe from any thread.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_doc/adjust.hpp"

namespace corvanthel_engine::records {

namespace json = corvanthel_base::json;

// {"input", "output"}, both required, or [input, output].
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     corvanthel_doc::adjust::CurvePoint& out);
json::Value to_json(const corvanthel_doc::adjust::CurvePoint& point);

// {"Kind": {fields}} for the kinds with fields, "Invert" for the one without. "cmyk" of a
// channel mixer and "ink_stops" of a gradient map are left out when they hold nothing.
json::Value to_json(const corvanthel_doc::adjust::Adjustment& adjustment);

}  // namespace corvanthel_engine::records
