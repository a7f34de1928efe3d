// Record JSON of vector paths: Path {"subpaths", "fill_rule", "inverted"}, Subpath {"closed",
// "knots", "op"}, Knot {"anchor", "in_ctrl", "out_ctrl", "smooth"} with points as {"x", "y"} or
// [x, y], and the names of PathOp and FillRule. The forms are the document model's own; the
// engine's record namespace names them beside its other records. Pure functions, safe from any
// thread.
#pragma once

#include "corvanthel_doc/vector_json.hpp"

namespace corvanthel_engine::records {

using corvanthel_doc::vector::from_json;
using corvanthel_doc::vector::to_json;

}  // namespace corvanthel_engine::records
