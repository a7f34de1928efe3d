// JSON forms of the geometry values: Rect {"x0", "y0", "x1", "y1"} (i32 edges), Point {"x", "y"}
// (f64), Size {"width", "height"} (u32) and Affine {"m": [six f64]}.
//
// Each value has three operations: `write_json` appends the object form with its keys in
// declared order (files), `to_json` gives the engine's value tree (keys in byte order), and
// `from_json` reads the object or the array form with the fixed messages ("struct Rect", ...).
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_geom {

void write_json(corvanthel_base::json::Writer& w, const Rect& r);
void write_json(corvanthel_base::json::Writer& w, const Point& p);
void write_json(corvanthel_base::json::Writer& w, const Size& s);
void write_json(corvanthel_base::json::Writer& w, const Affine& a);

corvanthel_base::json::Value to_json(const Rect& r);
corvanthel_base::json::Value to_json(const Point& p);
corvanthel_base::json::Value to_json(const Size& s);
corvanthel_base::json::Value to_json(const Affine& a);

corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                        corvanthel_base::json::Source source, Rect& out);
corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                        corvanthel_base::json::Source source, Point& out);
corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                        corvanthel_base::json::Source source, Size& out);
corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                        corvanthel_base::json::Source source, Affine& out);

}  // namespace corvanthel_geom
