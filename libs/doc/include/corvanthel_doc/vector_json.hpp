// The JSON forms of paths, vector masks and the clipping path belong to the vector library,
// `corvanthel_vector/path_json.hpp`; their names stay reachable in this namespace for code that
// has not moved to that header yet.
#pragma once

#include "corvanthel_doc/vector.hpp"
#include "corvanthel_vector/path_json.hpp"

namespace corvanthel_doc::vector {

using corvanthel_vector::from_json;
using corvanthel_vector::to_json;
using corvanthel_vector::write_json;

}  // namespace corvanthel_doc::vector
