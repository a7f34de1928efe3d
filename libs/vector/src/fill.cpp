/*
 * Converts gradient styles to and from their names and renders fills as debug text. Printing and
 * parsing a style go through the same table, kGradientStyleNames, so both use one set of
 * spellings. A fill is rendered by visiting its kind, with one lambda for each alternative.
 */
#include "corvanthel_vector/fill.hpp"

#include "corvanthel_base/debug_record.hpp"
#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/overloaded.hpp"

namespace corvanthel_vector {

namespace debug = corvanthel_base::debug;

namespace {}  // namespace

std::string_view name(GradientStyle v) { return kGradientStyleNames.name(v); }
// No default style is put in when parsing fails, so callers have to handle an empty optional.
std::optional<GradientStyle> parse_gradient_style(std::string_view text) {
  return kGradientStyleNames.parse(text);
}
std::string debug_string(GradientStyle v) { return std::string(name(v)); }

std::string debug_string(const Fill& v) {
  return std::visit(corvanthel_base::overloaded{
                        [](const Fill::Solid& s) { return "Solid(" + debug::dbg(s.color) + ")"; },
                        [](const Fill::Gradient& g) {
                          // The fields are listed by hand, so a new member of Gradient stays out
                          // of the debug text until it gets a line here.
                          return debug::Rec("Gradient")
                              .f("stops", g.stops)
                              .f("angle", g.angle)
                              .f("scale", g.scale)
                              .f("style", g.style)
                              .f("reverse", g.reverse)
                              .f("opacity_stops", g.opacity_stops)
                              .f("midpoints", g.midpoints)
                              .f("offset", g.offset)
                              .f("dither", g.dither)
                              .f("align", g.align)
                              .done();
                        },
                        [](const Fill::Pattern& p) {
                          // The same holds for Pattern: text and members are tied together only by
                          // this list.
                          return debug::Rec("Pattern")
                              .f("name", p.name)
                              .f("scale", p.scale)
                              .f("id", p.id)
                              .f("angle", p.angle)
                              .f("link", p.link)
                              .f("phase", p.phase)
                              .done();
                        },
                    },
                    v.kind);
}

}  // namespace corvanthel_vector
