/*
 * Formats a measurement scale as readable text and gives the debug text of the measurement records
 * and notes. Each debug function lists its members itself, in the order printed, apart from the
 * JSON mapping of the same records, so a new member has to be added in both places.
 */
#include "corvanthel_doc/analysis.hpp"

#include <charconv>
#include <cmath>

#include "corvanthel_base/float_text.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc::analysis {

namespace {

// `v` with exactly four decimals ("2.5400"); "NaN", "inf" and "-inf" for the special values.
std::string four_decimals(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The widest result is a sign, 309 digits, the point and four decimals, 315 characters in all,
  // so the buffer cannot run short and the error code needs no check.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

}  // namespace

// The comparison is exact and looks at each member: 2 pixels to 2 units is the same ratio but does
// not count as the default.
bool MeasurementScale::is_default() const {
  return units == "pixels" && pixel_length == 1.0 && logical_length == 1.0;
}

// A logical length of 2.54 with the units "cm" makes the text end in "pixels = 2.5400 cm"; the
// pixel length keeps the form float_text gives it.
std::string MeasurementScale::describe() const {
  return corvanthel_base::float_text(pixel_length) + " pixels = " + four_decimals(logical_length) + " " + units;
}

std::string debug_string(const MeasurementScale& v) {
  return detail::Rec("MeasurementScale")
      .f("pixel_length", v.pixel_length)
      .f("logical_length", v.logical_length)
      .f("units", v.units)
      .done();
}

std::string debug_string(const CountGroup& v) {
  return detail::Rec("CountGroup")
      .f("name", v.name)
      .f("color", v.color)
      .f("marker_size", v.marker_size)
      .f("label_size", v.label_size)
      .f("visible", v.visible)
      .f("points", v.points)
      .done();
}

std::string debug_string(const Ruler& v) {
  return detail::Rec("Ruler").f("start", v.start).f("end", v.end).f("protractor", v.protractor).done();
}

std::string debug_string(const Measurement& v) {
  return detail::Rec("Measurement")
      .f("scale", v.scale)
      .f("count_groups", v.count_groups)
      .f("active_count_group", v.active_count_group)
      .f("ruler", v.ruler)
      .done();
}

std::string debug_string(const Note& v) {
  return detail::Rec("Note")
      .f("author", v.author)
      .f("color", v.color)
      .f("text", v.text)
      .f("position", v.position)
      .f("popup", v.popup)
      .f("open", v.open)
      .f("modified", v.modified)
      .done();
}

}  // namespace corvanthel_doc::analysis
