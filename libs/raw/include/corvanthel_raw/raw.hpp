// The entry of the camera raw library: which kind of camera raw file some bytes are, the kinds'
// names, and the decoding of a file into its sensor record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_raw/color.hpp"
#include "corvanthel_raw/error.hpp"
#include "corvanthel_raw/limits.hpp"
#include "corvanthel_raw/opcodes.hpp"
#include "corvanthel_raw/sensor.hpp"

namespace corvanthel_raw {

// The kinds of camera raw file; the codes order the name table.
enum class RawKind : std::uint8_t { Dng, Cr2, Cr3, Nef, Arw, Pef, Orf, Rw2, Raf, TiffEp };

// The display name of `kind` ("DNG", "CR2", ..., "TIFF/EP raw").
[[nodiscard]] std::string_view name(RawKind kind);

// The name used where bytes are not a camera raw file of any kind.
inline constexpr std::string_view kNoRawKindName = "camera raw";

// The kind of camera raw file `bytes` hold, or nothing when they are none. Only reads.
[[nodiscard]] std::optional<RawKind> identify(std::span<const std::uint8_t> bytes);

// A rectangle of the sensor image, in pixels.
struct Rect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// A decoded raw file: the undemosaiced samples with everything development needs.
struct Sensor {
  ColorInfo color;  // DNG colour data; empty for every other kind
  // Camera white balance multipliers from maker data, green 1.0; absent for DNG.
  std::optional<std::array<double, 3>> as_shot_multipliers;
  // height rows of width × samples_per_pixel raw values, top to bottom.
  std::vector<std::uint16_t> samples;
  BlackLevels black;  // its repeat counted from the active area's top-left corner
  std::vector<GainMap> gain_maps;
  std::vector<std::string> notices;
  std::optional<std::string> make, model;
  std::optional<Cfa> cfa;  // absent for linear data (3 samples a pixel)
  std::optional<std::vector<std::uint16_t>> linearization;
  std::uint32_t width = 0, height = 0;
  std::uint32_t samples_per_pixel = 1;
  Rect active_area;
  Rect crop;
  double baseline_exposure = 0.0;  // stops, −10..10
  std::array<float, 3> white{};
  std::uint16_t orientation = 1;
  RawKind kind = RawKind::Dng;
};

// The sensor record of camera raw file `bytes`, within `limits`.
[[nodiscard]] corvanthel_base::Expected<Sensor, RawError> decode(
    std::span<const std::uint8_t> bytes, const Limits& limits);

}  // namespace corvanthel_raw
