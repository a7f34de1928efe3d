/*
 * Converts colours, colour modes, blend modes, gradient stops and points to and from JSON. Most of
 * the work is passed on to the colour, geometry and text libraries, so the record's forms follow
 * theirs. The two enums are read by matching names against tables built from the same name
 * functions that write them. The only structure put together here is the list of colour stops,
 * whose reader and writer must agree on the [position, colour] pair.
 */
#include "corvanthel_engine/records/basic.hpp"

#include <array>

#include "common.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_geom/geom_json.hpp"

namespace corvanthel_engine::records {

namespace {

// Built from the library's own names during static initialisation, so reading and writing cannot
// drift apart. The count passed as the template argument sets the size of the table.
const auto kColorModeNames = detail::names_from<ColorMode, corvanthel_color::kColorModes.size()>(
    [](ColorMode m) { return corvanthel_color::name(m); });
const auto kBlendModeNames = detail::names_from<BlendMode, corvanthel_color::blend::kBlendModeCount>(
    [](BlendMode m) { return corvanthel_color::blend::name(m); });

}  // namespace

// The colour record's reader and writer are those of the document model's text styles, which
// embed colours in the same form.
json::Status from_json(const json::Value& v, json::Source source, Color& out) {
  return corvanthel_doc::text::color_from_json(v, source, out);
}

json::Status from_json(const json::Value& v, json::Source, ColorMode& out) {
  return detail::read_enum(v, kColorModeNames, out);
}

json::Status from_json(const json::Value& v, json::Source, BlendMode& out) {
  return detail::read_enum(v, kBlendModeNames, out);
}

json::Status from_json(const json::Value& v, json::Source source, ColorStops& out) {
  return detail::read_list(v, source, out, [](const json::Value& e, json::Source s, std::pair<float, Color>& stop) -> json::Status {
    constexpr std::string_view kExpecting = "a tuple of size 2";
    if (!e.is_array()) return std::unexpected(json::invalid_type(e, kExpecting));
    const json::Array& a = e.as_array();
    // The elements are read before the length is checked, so a bad position is reported ahead of a
    // wrong count.
    if (a.size() >= 1) CORVANTHEL_TRY(json::from_json(a[0], s, stop.first));
    if (a.size() >= 2) CORVANTHEL_TRY(records::from_json(a[1], s, stop.second));
    // Passes on how many elements were read, at most 2: [0.5] gives 1, and an array of three gives
    // 2, with its third element left unread.
    return json::check_fixed_length(e, 2, kExpecting, a.size() < 2 ? a.size() : 2, s);
  });
}

json::Status from_json(const json::Value& v, json::Source source, Point& out) {
  return corvanthel_geom::from_json(v, source, out);
}

// The colour's tree is the colour library's own; its reader differs (see the header).
json::Value to_json(const Color& color) { return corvanthel_color::to_json(color); }
json::Value to_json(ColorMode mode) { return json::Value(corvanthel_color::name(mode)); }
json::Value to_json(BlendMode mode) { return json::Value(corvanthel_color::blend::name(mode)); }

json::Value to_json(const ColorStops& stops) {
  json::Array a;
  a.reserve(stops.size());
  for (const auto& [position, color] : stops)
    a.push_back(json::Array{detail::number(position), records::to_json(color)});
  return a;
}

json::Value to_json(const Point& point) {
  return json::Object{{"x", detail::number(point.x)}, {"y", detail::number(point.y)}};
}

}  // namespace corvanthel_engine::records
