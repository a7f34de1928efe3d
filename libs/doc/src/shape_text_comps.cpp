// Debug forms of the shape-layer, vector-mask and artboard records.
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_doc/comps.hpp"
#include "corvanthel_doc/shape_layer.hpp"

#include "debug_text.hpp"

namespace corvanthel_doc {

namespace vector {

// The text begins with the alternative's name, such as Rect or Line, and does not mention
// LiveShape. The lambdas must cover every alternative of kind, since std::visit does not compile
// otherwise; a new shape therefore needs an entry here.
std::string debug_string(const LiveShape& v) {
  return std::visit(corvanthel_base::overloaded{
                        [](const LiveShape::Rect& r) {
                          return detail::Rec("Rect").f("rect", r.rect).f("radii", r.radii).done();
                        },
                        [](const LiveShape::Ellipse& e) {
                          return detail::Rec("Ellipse").f("rect", e.rect).done();
                        },
                        [](const LiveShape::Polygon& p) {
                          return detail::Rec("Polygon").f("rect", p.rect).f("sides", p.sides).f("star_ratio", p.star_ratio).done();
                        },
                        [](const LiveShape::Line& l) {
                          return detail::Rec("Line").f("from", l.from).f("to", l.to).f("weight", l.weight).done();
                        },
                    },
                    v.kind);
}

// The path goes in through raw because it is already finished text, made by its own debug_string;
// the other members are handed to f as values.
std::string debug_string(const VectorMask& v) {
  return detail::Rec("VectorMask")
      .raw("path", debug_string(v.path))
      .f("enabled", v.enabled)
      .f("linked", v.linked)
      .f("density", v.density)
      .f("feather", v.feather)
      .done();
}

std::string debug_string(const NamedPath& v) {
  return detail::Rec("NamedPath").f("name", v.name).raw("path", debug_string(v.path)).f("psd_raw", v.psd_raw).done();
}

std::string debug_string(const ClippingPath& v) {
  return detail::Rec("ClippingPath").f("name", v.name).f("flatness", v.flatness).done();
}

// The three enums are turned into text by name and passed as raw text. The tables used for JSON
// are private to shape_json.cpp, so renaming an entry there does not alter what is shown here.
std::string debug_string(const ShapeStroke& v) {
  return detail::Rec("ShapeStroke")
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

// Only the path is turned into text beforehand; the fill, stroke, live shape, cache and raw data
// are left to f to format.
std::string debug_string(const ShapeLayer& v) {
  return detail::Rec("ShapeLayer")
      .raw("path", debug_string(v.path))
      .f("fill", v.fill)
      .f("stroke", v.stroke)
      .f("live", v.live)
      .f("cache", v.cache)
      .f("psd_raw", v.psd_raw)
      .done();
}

}  // namespace vector

namespace comps {

// The three fixed backgrounds give just their name, while a custom one also shows its colour in
// parentheses. As with the live shapes, a new alternative has to be added here before the visit
// compiles.
std::string debug_string(const ArtboardBackground& v) {
  return std::visit(
      corvanthel_base::overloaded{
          [](const ArtboardBackground::White&) { return std::string("White"); },
          [](const ArtboardBackground::Black&) { return std::string("Black"); },
          [](const ArtboardBackground::Transparent&) { return std::string("Transparent"); },
          [](const ArtboardBackground::Custom& c) {
            return "Custom(" + detail::dbg(c.color) + ")";
          },
      },
      v.kind);
}

std::string debug_string(const Artboard& v) {
  return detail::Rec("Artboard").f("rect", v.rect).f("background", v.background).f("preset", v.preset).done();
}

}  // namespace comps

}  // namespace corvanthel_doc
