// Record JSON of vector paths: Path {"subpaths", "fill_rule", "inverted"}, Subpath {"closed",
// "knots", "op"}, Knot {"anchor", "in_ctrl", "out_ctrl", "smooth"} with points as {"x", "y"} or
// [x, y], and the names of PathOp and FillRule. The readers keep the geometry as given.
// Pure functions, safe from any thread.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_doc/vector.hpp"

namespace corvanthel_engine::records {

namespace json = corvanthel_base::json;

[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::vector::Path& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::vector::Subpath& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::vector::Knot& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::vector::PathOp& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, corvanthel_doc::vector::FillRule& out);

// Every key of every record written.
json::Value to_json(const corvanthel_doc::vector::Path& path);
json::Value to_json(const corvanthel_doc::vector::Subpath& subpath);
json::Value to_json(const corvanthel_doc::vector::Knot& knot);
json::Value to_json(corvanthel_doc::vector::PathOp op);
json::Value to_json(corvanthel_doc::vector::FillRule rule);

}  // namespace corvanthel_engine::records
