// Debug forms of the artboard records.
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_doc/comps.hpp"

#include "debug_text.hpp"

namespace corvanthel_doc {

namespace comps {

// Each alternative has its own lambda and there is no catch-all, so a new kind of background does
// not compile until it is given a text here. The names are capitalised, unlike the JSON ones:
// "White" here, "white" there.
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
  return detail::Rec("Artboard")
      .f("rect", v.rect)
      .f("background", v.background)
      .f("preset", v.preset)
      .done();
}

}  // namespace comps

}  // namespace corvanthel_doc
