// The inks of a duotone document and the display colour of its tones.
// Plain values and pure functions, safe from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_doc/adjust.hpp"

namespace corvanthel_doc::mode {

// One ink: its on-screen colour (red, green, blue in 0..1) and its transfer curve from coverage
// to ink amount, points in stored order.
struct DuotoneInk {
  std::string name;
  std::array<float, 3> color = {0.0f, 0.0f, 0.0f};
  std::vector<adjust::CurvePoint> curve;
  friend bool operator==(const DuotoneInk&, const DuotoneInk&) = default;
};

struct Duotone {
  std::vector<DuotoneInk> inks;  // first ink first
  // The duotone data of a PSD file, carried unchanged for writing back.
  std::optional<std::vector<std::uint8_t>> psd_raw;
  friend bool operator==(const Duotone&, const Duotone&) = default;

  // The display colour of a stored tone (1 is paper white, 0 full ink): white darkened by each
  // ink in order by the amount its curve gives for the coverage 1 - tone. Not clamped.
  [[nodiscard]] std::array<float, 3> render(float tone) const;
};

// Diagnostic forms.
[[nodiscard]] std::string debug_string(const DuotoneInk& v);
[[nodiscard]] std::string debug_string(const Duotone& v);

}  // namespace corvanthel_doc::mode
