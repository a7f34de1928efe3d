// Fills (one colour, a gradient or a pattern of the document) and the gradient styles are values
// of the vector library, `corvanthel_vector/fill.hpp`. Their names stay reachable in this
// namespace for code that has not moved to that header yet; new code includes it and names
// `corvanthel_vector`.
#pragma once

#include "corvanthel_vector/fill.hpp"

namespace corvanthel_doc {

using corvanthel_color::Color;
using corvanthel_vector::ColorStop;
using corvanthel_vector::debug_string;
using corvanthel_vector::Fill;
using corvanthel_vector::GradientStyle;
using corvanthel_vector::name;
using corvanthel_vector::OpacityStop;
using corvanthel_vector::parse_gradient_style;

}  // namespace corvanthel_doc
