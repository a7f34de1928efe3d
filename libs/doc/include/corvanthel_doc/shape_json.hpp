// The JSON forms of live shapes and outline strokes belong to the vector library,
// `corvanthel_vector/shape_json.hpp`; their names stay reachable in this namespace for code that
// has not moved to that header yet.
#pragma once

#include "corvanthel_doc/shape_layer.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_vector/shape_json.hpp"

namespace corvanthel_doc::vector {

using corvanthel_vector::from_json;
using corvanthel_vector::write_json;

}  // namespace corvanthel_doc::vector
