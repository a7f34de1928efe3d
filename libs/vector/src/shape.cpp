// Debug forms of the shape, vector-mask and saved-path records.
#include "corvanthel_vector/shape.hpp"
#include "corvanthel_base/debug_record.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_raster/surface_debug.hpp"

namespace corvanthel_vector {

namespace debug = corvanthel_base::debug;

// Picks the form by the alternative that `kind` holds. There is no catch-all lambda, so an
// alternative added to the variant stops this from compiling until it gets a lambda of its own.
// All four lambdas end in `done()`, because `std::visit` needs the same return type from every
// branch.
std::string debug_string(const LiveShape& v) {
  return std::visit(
      corvanthel_base::overloaded{
          [](const LiveShape::Rect& r) {
            return debug::Rec("Rect").f("rect", r.rect).f("radii", r.radii).done();
          },
          [](const LiveShape::Ellipse& e) {
            return debug::Rec("Ellipse").f("rect", e.rect).done();
          },
          [](const LiveShape::Polygon& p) {
            return debug::Rec("Polygon")
                .f("rect", p.rect)
                .f("sides", p.sides)
                .f("star_ratio", p.star_ratio)
                .done();
          },
          [](const LiveShape::Line& l) {
            return debug::Rec("Line").f("from", l.from).f("to", l.to).f("weight", l.weight).done();
          },
      },
      v.kind);
}

// The path is turned into text first by its own `debug_string` overload, and the finished string
// goes in through `raw`; the plain members go to `f` as values.
std::string debug_string(const VectorMask& v) {
  return debug::Rec("VectorMask")
      .raw("path", debug_string(v.path))
      .f("enabled", v.enabled)
      .f("linked", v.linked)
      .f("density", v.density)
      .f("feather", v.feather)
      .done();
}

std::string debug_string(const NamedPath& v) {
  return debug::Rec("NamedPath")
      .f("name", v.name)
      .raw("path", debug_string(v.path))
      .f("psd_raw", v.psd_raw)
      .done();
}

std::string debug_string(const ClippingPath& v) {
  return debug::Rec("ClippingPath").f("name", v.name).f("flatness", v.flatness).done();
}

// The three enums become text through `name`, picked by overload on the enum type, and are copied
// into a `std::string` for `raw`. The numbers, the paint and the dashes go to `f` unconverted.
std::string debug_string(const ShapeStroke& v) {
  return debug::Rec("ShapeStroke")
      .f("width", v.width)
      .f("paint", v.paint)
      .f("opacity", v.opacity)
      .raw("align", std::string(name(v.align)))
      .raw("cap", std::string(name(v.cap)))
      .raw("join", std::string(name(v.join)))
      .f("miter_limit", v.miter_limit)
      .f("dashes", v.dashes)
      .f("dash_offset", v.dash_offset)
      .done();
}

// Only the path is rendered here beforehand; the other members are left to `f`.
std::string debug_string(const ShapeLayer& v) {
  return debug::Rec("ShapeLayer")
      .raw("path", debug_string(v.path))
      .f("fill", v.fill)
      .f("stroke", v.stroke)
      .f("live", v.live)
      .f("cache", v.cache)
      .f("psd_raw", v.psd_raw)
      .done();
}

}  // namespace corvanthel_vector
