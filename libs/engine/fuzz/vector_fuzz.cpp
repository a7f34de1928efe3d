// The vector commands' JSON readers and shape creation with hostile parameters: deep nesting,
// huge knot and dash lists, very large coordinates, and unknown names.
//
// Input: byte 0 chooses the reader (path, fill, stroke, or "shape.create" against a small
// document), the rest is the JSON text. A path that reads must read back equal from its written
// form; a fill or stroke that reads must read again from its written form; "shape.create" either
// fails and leaves the document and its history untouched, or adds exactly one undo step.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "vector/vector_cmds.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;
namespace vc = corvanthel_engine::vector_cmds;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

const corvanthel_color::Color kBlack{ColorMode::Rgb, {0, 0, 0, 0}, 1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The engine's own readers refuse deeper text before parsing it.
  if (json::nesting_depth(text) > 128) return 0;
  auto value = json::parse(text);
  if (!value) return 0;
  switch (data[0] % 4) {
    case 0: {
      const auto path = vc::parse_path(*value);
      if (path) check(vc::parse_path(vc::path_json(*path)) == path, "path reads back equal");
      break;
    }
    case 1: {
      const auto fill = vc::parse_fill(*value);
      if (fill && *fill)
        check(vc::parse_fill(vc::fill_json(**fill)).has_value(), "fill reads back");
      break;
    }
    case 2: {
      const auto stroke = vc::parse_stroke(*value, std::nullopt, kBlack);
      if (stroke && *stroke)
        check(vc::parse_stroke(vc::stroke_json(**stroke), std::nullopt, kBlack).has_value(),
              "stroke reads back");
      break;
    }
    default: {
      Session session;
      session.add_document(corvanthel_doc::Document::with_background("Fuzz", 24, 24, ColorMode::Rgb,
                                                                     SampleType::U8, kBlack),
                           std::nullopt);
      const auto before = session.active_doc()->doc;
      RunCtx run;
      run.id = "shape.create";
      const std::size_t steps = session.active_doc()->history.past().size();
      const auto r = vc::shape_create(session, *value, run);
      const DocState& d = *session.active_doc();
      if (r)
        check(d.history.past().size() == steps + 1, "one undo step");
      else
        check(d.doc == before && d.history.past().size() == steps, "a failure changes nothing");
      break;
    }
  }
  return 0;
}
