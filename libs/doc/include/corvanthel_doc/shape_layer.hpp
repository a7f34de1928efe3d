// The content of a shape layer (its outline path, fill, stroke, live shape, last rendering and
// kept PSD data) is a value of the vector library, `corvanthel_vector/shape.hpp`. Its names stay
// reachable in this namespace for code that has not moved to that header yet; new code includes
// it and names `corvanthel_vector`.
#pragma once

#include "corvanthel_doc/bytes.hpp"
#include "corvanthel_doc/fill.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_vector/shape.hpp"

namespace corvanthel_doc::vector {

using corvanthel_vector::debug_string;
using corvanthel_vector::ShapeLayer;
using corvanthel_vector::ShapeStroke;

}  // namespace corvanthel_doc::vector
