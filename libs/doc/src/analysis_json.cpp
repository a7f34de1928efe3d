/*
 * Turns the measurement records and notes into JSON and back through one mapping per record, which
 * serves writing and reading alike. Points need a conversion of their own, which the mappings pass
 * to the calls ending in `_with`. The public functions at the end only join a record, its mapping
 * and the JSON library.
 */
#include "corvanthel_doc/analysis_json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_color/color_json.hpp"

namespace json = corvanthel_base::json;

namespace corvanthel_doc::analysis {

namespace {

using Point2 = std::pair<double, double>;

// Points are read as exactly two numbers each ("an array of length 2"), unlike a general pair,
// and written as [x, y].
struct Xy {
  // One template writes a point, a list of points and an optional point; only reading needs a
  // version for each shape.
  template <typename T>
  static void write(json::Writer& w, const T& v) {
    json::write_finite(w, v);
  }
  static json::Status read(const json::Value& v, json::Source source, Point2& out) {
    // The fixed length of the array is what enforces exactly two numbers. A failed read returns
    // before `out` is touched.
    std::array<double, 2> xy{};
    CORVANTHEL_TRY(json::from_json(v, source, xy));
    out = {xy[0], xy[1]};
    return {};
  }
  static json::Status read(const json::Value& v, json::Source source, std::vector<Point2>& out) {
    std::vector<std::array<double, 2>> xys;
    CORVANTHEL_TRY(json::from_json(v, source, xys));
    // The list replaces whatever `out` held. This happens only after the whole list has been read,
    // so a bad third point leaves the old points in place.
    out.clear();
    out.reserve(xys.size());
    for (const auto& xy : xys) out.emplace_back(xy[0], xy[1]);
    return {};
  }
  static json::Status read(const json::Value& v, json::Source source, std::optional<Point2>& out) {
    std::optional<std::array<double, 2>> xy;
    CORVANTHEL_TRY(json::from_json(v, source, xy));
    if (xy) {
      out = Point2{(*xy)[0], (*xy)[1]};
    } else {
      // When the read gives no point, an earlier value in `out` must not survive.
      out.reset();
    }
    return {};
  }
};

// Builds the fallback colours used below, red for a count group and pale yellow for a note. An RGB
// colour fills three of the four components, so the last is zero.
corvanthel_color::Color rgb(float r, float g, float b) {
  return {corvanthel_color::ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f};
}

// Every key may be missing; a count group and a note then take the values of a new one.
template <typename IO>
void mapping(IO& io, MeasurementScale& v) {
  io.defaulted("pixel_length", v.pixel_length);
  io.defaulted("logical_length", v.logical_length);
  io.defaulted("units", v.units);
}
template <typename IO>
void mapping(IO& io, CountGroup& v) {
  // The literals repeat the values of a new group, so the two must change together. A group read
  // from {} is named "Count Group 1" and is red and visible, with marker size 1 and label size 8.
  io.defaulted_to("name", v.name, "Count Group 1");
  io.defaulted_to("color", v.color, rgb(1.0f, 0.0f, 0.0f));
  io.defaulted_to("marker_size", v.marker_size, 1u);
  io.defaulted_to("label_size", v.label_size, 8u);
  io.defaulted_to("visible", v.visible, true);
  io.defaulted_with("points", v.points, Xy{});
}
template <typename IO>
void mapping(IO& io, Ruler& v) {
  // Both ends go through field_with, which is given no fallback, so a ruler needs them; only the
  // protractor point may be missing.
  io.field_with("start", v.start, Xy{});
  io.field_with("end", v.end, Xy{});
  io.defaulted_with("protractor", v.protractor, Xy{});
}
template <typename IO>
void mapping(IO& io, Measurement& v) {
  io.defaulted("scale", v.scale);
  io.defaulted("count_groups", v.count_groups);
  io.defaulted_with("active_count_group", v.active_count_group, json::Usize{});
  io.defaulted("ruler", v.ruler);
}
template <typename IO>
void mapping(IO& io, Note& v) {
  io.defaulted("author", v.author);
  io.defaulted_to("color", v.color, rgb(1.0f, 1.0f, 0.51f));
  io.defaulted("text", v.text);
  io.defaulted_with("position", v.position, Xy{});
  io.defaulted("popup", v.popup);
  io.defaulted("open", v.open);
  io.defaulted("modified", v.modified);
}

// Bundles the mapping overloads into one object that can be passed on; the type of `v` picks the
// overload.
constexpr auto kAnalysisMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, const MeasurementScale& v) { json::write_record(w, v, kAnalysisMapping); }
void write_json(json::Writer& w, const CountGroup& v) { json::write_record(w, v, kAnalysisMapping); }
void write_json(json::Writer& w, const Ruler& v) { json::write_record(w, v, kAnalysisMapping); }
void write_json(json::Writer& w, const Measurement& v) { json::write_record(w, v, kAnalysisMapping); }
void write_json(json::Writer& w, const Note& v) { json::write_record(w, v, kAnalysisMapping); }

// The quoted text tells read_record what to name as expected when the input does not fit.
json::Status from_json(const json::Value& v, json::Source source, MeasurementScale& out) {
  return json::read_record(v, source, "struct MeasurementScale", out, kAnalysisMapping);
}
json::Status from_json(const json::Value& v, json::Source source, CountGroup& out) {
  return json::read_record(v, source, "struct CountGroup", out, kAnalysisMapping);
}
json::Status from_json(const json::Value& v, json::Source source, Ruler& out) {
  return json::read_record(v, source, "struct Ruler", out, kAnalysisMapping);
}
json::Status from_json(const json::Value& v, json::Source source, Measurement& out) {
  return json::read_record(v, source, "struct Measurement", out, kAnalysisMapping);
}
json::Status from_json(const json::Value& v, json::Source source, Note& out) {
  return json::read_record(v, source, "struct Note", out, kAnalysisMapping);
}

}  // namespace corvanthel_doc::analysis
