// The vector commands' JSON readers and dispatch with hostile parameters: deep nesting, huge
// knot and dash lists, very large and non-finite coordinates and matrices, and unknown names.
//
// Input: byte 0 chooses the reader (0: path, 1: fill, 2: stroke, 3: "shape.create" called
// directly against a small document; 4 to 7: dispatch), the rest is the JSON text. A path that
// reads must read back equal from its written form; a fill or stroke that reads must read again
// from its written form. For dispatch, byte 1 chooses the command among the shape, path and
// vector-mask commands and the path-editing commands, byte 2 repeats the knots of the first
// "knots" list to 2000 (bit 0; the commands answer the whole path, and each segment of a dashed
// stroke may be cut into many dashes: 10^5 knots took most of a minute under the sanitizers,
// about proportional to their number) and the first "dashes" list to 10^4
// entries (bit 1; the list is read, checked and written back in time proportional to its
// length, and a million entries took half a minute under the sanitizers) and selects part of the
// canvas (bit 2); the parameter text follows. The document holds a pixel
// layer with a vector mask, a stroked shape layer, the work path and a saved path. A command
// either fails and leaves the document and its history untouched, or changes the document by
// at most one undo step (none for the commands that only read).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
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

// The commands dispatched, with whether they may change the document.
const std::vector<std::pair<std::string, bool>>& vector_commands() {
  static const std::vector<std::pair<std::string, bool>> ids = [] {
    std::vector<std::pair<std::string, bool>> out;
    for (const CommandSpec& spec : vc::specs()) out.emplace_back(std::string(spec.id), spec.mutating);
    for (const char* id : {"path.moveAnchors", "path.moveHandle", "path.bendSegment", "path.addAnchor",
                           "path.deleteAnchor", "path.pen", "path.convertPoint"})
      out.emplace_back(id, true);
    return out;
  }();
  return ids;
}

// The first array under `key` (depth first, at most eight levels down) grown to `count`
// entries by repeating its own.
bool repeat(json::Value& value, std::string_view key, std::size_t count, int depth = 0) {
  if (depth > 8) return false;
  if (value.is_array()) {
    for (json::Value& v : value.as_array())
      if (repeat(v, key, count, depth + 1)) return true;
  } else if (value.is_object()) {
    for (auto& [k, v] : value.as_object()) {
      if (k == key && v.is_array() && !v.as_array().empty()) {
        json::Array many;
        many.reserve(count);
        const json::Array& few = v.as_array();
        for (std::size_t i = 0; i < count; ++i) many.push_back(few[i % few.size()]);
        v = json::Value(std::move(many));
        return true;
      }
      if (repeat(v, key, count, depth + 1)) return true;
    }
  }
  return false;
}

void setup(Session& session, bool select) {
  Document doc = Document::with_background("Fuzz", 24, 24, ColorMode::Rgb, SampleType::U8, kBlack);
  corvanthel_raster::Surface px({ColorMode::Rgb, SampleType::U8, true});
  px.fill_rect({2, 2, 10, 10}, std::vector<float>{1, 0, 0, 1});
  doc.layers.emplace_back("Layer 1", corvanthel_doc::LayerContent::raster(std::move(px)));
  session.add_document(std::move(doc), std::nullopt);
  const auto ok = [&](std::string_view id, std::string_view params) {
    const auto r = session.execute(id, *json::parse(params));
    if (!r) std::fprintf(stderr, "%.*s: %s\n", int(id.size()), id.data(), to_string(r.error()).c_str());
    check(r.has_value(), "setup");
  };
  ok("path.set", R"({"path": {"subpaths": [{"knots": [[2, 2], {"anchor": [20, 3], "in": [14, 0],
      "out": [22, 9], "smooth": true}, [12, 20]]}, {"closed": false, "knots": [[1, 1], [5, 5]]}]}})");
  ok("path.set", R"({"name": "Saved", "path": {"subpaths": [{"knots": [[4, 4], [16, 4], [10, 14]]}]}})");
  ok("layer.vectorMask.add", R"({"name": "Saved"})");
  ok("shape.create", R"({"kind": "star", "rect": [3, 3, 16, 16], "stroke": {"width": 2,
      "dashes": [1, 2]}, "name": "Shape"})");
  if (select) ok("select.all", "{}");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 8 >= 4) {
    if (size < 3) return 0;
    const auto& [id, mutating] = vector_commands()[data[1] % vector_commands().size()];
    auto value = json::parse(std::string_view(reinterpret_cast<const char*>(data) + 3, size - 3));
    if (!value || json::nesting_depth(std::string_view(reinterpret_cast<const char*>(data) + 3,
                                                       size - 3)) > 128)
      return 0;
    if (data[2] & 1) repeat(*value, "knots", 2'000);
    if (data[2] & 2) repeat(*value, "dashes", 10'000);
    Session session;
    setup(session, (data[2] & 4) != 0);
    const auto before = session.active_doc()->doc;
    const std::size_t steps = session.active_doc()->history.past().size();
    const auto r = session.dispatch(id, *value, false);
    const DocState& d = *session.active_doc();
    check(d.history.future().empty(), "nothing to redo");
    if (!r || !mutating)
      check(d.doc == before && d.history.past().size() == steps,
            "a failure or a reading command changes nothing");
    else
      check(d.history.past().size() == steps + 1 ||
                (d.history.past().size() == steps && d.doc == before),
            "at most one undo step");
    return 0;
  }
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
