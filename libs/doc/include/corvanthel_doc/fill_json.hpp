// The JSON forms of fills and gradient styles belong to the vector library,
// `corvanthel_vector/fill_json.hpp`; their names stay reachable in this namespace for code that
// has not moved to that header yet.
#pragma once

#include "corvanthel_doc/fill.hpp"
#include "corvanthel_vector/fill_json.hpp"

namespace corvanthel_doc {

using corvanthel_vector::from_json;
using corvanthel_vector::write_json;

}  // namespace corvanthel_doc
