// Paths and the records built on them (knots, subpaths, path operations, fill rules, stroke
// enumerations, live shapes, vector masks, saved paths) are values of the vector library,
// `corvanthel_vector/path.hpp`. Their names stay reachable in this namespace for code that has
// not moved to that header yet; new code includes it and names `corvanthel_vector`.
#pragma once

#include "corvanthel_doc/bytes.hpp"
#include "corvanthel_vector/path.hpp"

namespace corvanthel_doc::vector {

using corvanthel_geom::Affine;
using corvanthel_geom::Point;
using corvanthel_vector::ClippingPath;
using corvanthel_vector::debug_string;
using corvanthel_vector::FillRule;
using corvanthel_vector::Knot;
using corvanthel_vector::LineCap;
using corvanthel_vector::LineJoin;
using corvanthel_vector::LiveShape;
using corvanthel_vector::name;
using corvanthel_vector::NamedPath;
using corvanthel_vector::parse_fill_rule;
using corvanthel_vector::parse_line_cap;
using corvanthel_vector::parse_line_join;
using corvanthel_vector::parse_path_op;
using corvanthel_vector::parse_stroke_align;
using corvanthel_vector::Path;
using corvanthel_vector::PathOp;
using corvanthel_vector::Segment;
using corvanthel_vector::StrokeAlign;
using corvanthel_vector::Subpath;
using corvanthel_vector::VectorMask;

}  // namespace corvanthel_doc::vector
