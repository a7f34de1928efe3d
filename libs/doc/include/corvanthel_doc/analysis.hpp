// The measurement state of the analysis tools (scale, count groups and ruler) and the
// document's annotation notes.
// Plain values and pure functions, safe from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_color/color.hpp"

namespace corvanthel_doc::analysis {

using corvanthel_color::Color;

// `pixel_length` pixels correspond to `logical_length` of `units`.
struct MeasurementScale {
  double pixel_length = 1.0;
  double logical_length = 1.0;
  std::string units = "pixels";
  friend bool operator==(const MeasurementScale&, const MeasurementScale&) = default;

  // True exactly for 1 pixel to 1.0 "pixels".
  [[nodiscard]] bool is_default() const;
  // "<P> pixels = <L> <units>": P as an integer when whole, else its shortest decimal form; L
  // with exactly four decimals. The default scale reads "1 pixels = 1.0000 pixels".
  [[nodiscard]] std::string describe() const;
};

// A group of marks of the Count tool.
struct CountGroup {
  std::string name;
  Color color;  // the colour of the marks
  std::uint32_t marker_size = 0;
  std::uint32_t label_size = 0;
  bool visible = true;
  std::vector<std::pair<double, double>> points;  // document pixels, in counting order
  friend bool operator==(const CountGroup&, const CountGroup&) = default;
};

// The ruler line; `protractor` is the third point when it measures an angle.
struct Ruler {
  std::pair<double, double> start{0.0, 0.0};
  std::pair<double, double> end{0.0, 0.0};
  std::optional<std::pair<double, double>> protractor;
  friend bool operator==(const Ruler&, const Ruler&) = default;
};

struct Measurement {
  MeasurementScale scale;
  std::vector<CountGroup> count_groups;
  std::uint64_t active_count_group = 0;  // the group new marks go to
  std::optional<Ruler> ruler;            // absent when no ruler is drawn
  friend bool operator==(const Measurement&, const Measurement&) = default;
};

// One annotation of the document.
struct Note {
  std::string author;
  Color color;
  std::string text;
  std::pair<double, double> position{0.0, 0.0};  // where the note sits on the canvas
  std::array<double, 4> popup = {0.0, 0.0, 0.0, 0.0};  // rectangle of the note's text window
  bool open = false;                              // the text window is shown
  std::string modified;                           // date of the last change
  friend bool operator==(const Note&, const Note&) = default;
};

// Diagnostic forms.
[[nodiscard]] std::string debug_string(const MeasurementScale& v);
[[nodiscard]] std::string debug_string(const CountGroup& v);
[[nodiscard]] std::string debug_string(const Ruler& v);
[[nodiscard]] std::string debug_string(const Measurement& v);
[[nodiscard]] std::string debug_string(const Note& v);

}  // namespace corvanthel_doc::analysis
