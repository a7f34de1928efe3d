// Sensor development: a decoded sensor record into a 16-bit ProPhoto RGB image (ROMM
// primaries, D50, gamma 1.8), with its helpers: canonical camera neutrals, the grey-world
// estimate of a neutral from the image itself, the normalised value of one sensor sample, the
// gains of a DNG gain map for one row and plane, the output curve and the orientation.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_raw/demosaic.hpp"
#include "corvanthel_raw/raw.hpp"

namespace corvanthel_raw::develop {

// Which neutral development balances to.
struct WhiteBalance {
  enum class Mode : std::uint8_t {
    AsShot,  // the file's own white balance, estimated when the file records none
    Auto,    // always estimated (grey world)
    Custom,  // `gains` (red, green, blue) as given
  };
  Mode mode = Mode::AsShot;
  std::array<double, 3> gains{1.0, 1.0, 1.0};

  friend bool operator==(const WhiteBalance&, const WhiteBalance&) = default;
};

// The caller's choices.
struct DevelopSettings {
  WhiteBalance white_balance;
  double exposure = 0.0;  // stops, clamped to −10..10
  Limits limits = kImportLimits;
  bool orient = true;  // turn the result upright by the file's orientation
  DemosaicMethod demosaic = DemosaicMethod::Ahd;
};

// A developed image: width × height × 3 samples (red, green, blue), row-major, ProPhoto RGB
// encoded with the gamma-1.8 curve.
struct Developed {
  std::vector<std::uint16_t> pixels;
  std::vector<std::string> notices;  // the sensor's own first, then development's
  std::optional<std::string> make, model;
  std::uint32_t width = 0, height = 0;
};

// The output curve's table: entry i < 4096 is 65535 × (i / 4096)^(10/9) (single precision),
// entries 4096 and 4097 are 65535. It is indexed by 4096 × √v, which gives 65535 × v^(1/1.8)
// with fine steps in the shadows.
struct GammaLut {
  std::array<float, 4098> table{};

  GammaLut();
  // The 16-bit code of linear value `v` (NaN counts as 0, the value is clamped to 0..1): the
  // table interpolated at 4096 × √v, rounded half up. Defined here so that the per-pixel loops
  // inline it: the ends need no table, and as every interpolated value is at least 0.5 the
  // rounding is a truncation of value + 0.5 (no call to floor).
  [[nodiscard]] std::uint16_t encode(float v) const {
    if (!(v > 0.0f)) return 0;  // NaN, and the table's 0 at 0
    if (v >= 1.0f) return 65535;
    const float t = std::sqrt(v) * 4096.0f;  // at most 4096: entry 4097 is there for it
    const auto i = static_cast<std::size_t>(t);
    const float out = table[i] + (table[i + 1] - table[i]) * (t - float(i)) + 0.5f;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(out));
  }
  // `encode` of each of the values, four at a time where the processor has the vector
  // instructions for it: the same operations in the same order, so the same codes.
  void encode_all(std::span<const float> values, std::uint16_t* codes) const;
};

// The sensor developed into an upright (when asked) 16-bit ProPhoto RGB image. Only reads the
// sensor.
[[nodiscard]] corvanthel_base::Expected<Developed, RawError> develop_sensor(
    const Sensor& sensor, const DevelopSettings& settings);

// `pixels` (width × height × 3) turned by EXIF orientation `orientation`: the pixels and the
// new width and height. Values outside 2..8 leave the image unchanged.
struct Oriented {
  std::vector<std::uint16_t> pixels;
  std::uint32_t width = 0, height = 0;
};
[[nodiscard]] Oriented orient(std::vector<std::uint16_t> pixels, std::uint32_t width,
                              std::uint32_t height, std::uint16_t orientation);

// The neutral divided by its largest component; none when a component is not finite or is at
// most 1e-4.
[[nodiscard]] std::optional<Vector3> normalize(const Vector3& neutral);

// Sample `s` of sensor pixel (x, y), linearised, less its black level and over its range:
// 0 where the range is under 1 or the value is not finite.
[[nodiscard]] double normalized_value(const Sensor& sensor, std::uint32_t x, std::uint32_t y,
                                      std::uint32_t s);

// The colour (0 red, 1 green, 2 blue) of sensor pixel (x, y) in the sensor's CFA.
[[nodiscard]] std::uint8_t cfa_colour(const Cfa& cfa, std::uint32_t x, std::uint32_t y);

// The neutral whose gains make the crop's mean colour grey: the means of the values strictly
// between 0.002 and 0.9 per colour, over the crop's columns and fewer than 1024 of its rows;
// (1, 1, 1) when a colour has no such value.
[[nodiscard]] Vector3 grey_world(const Sensor& sensor);

// The gains of the sensor's gain maps for pixels (first_column + i, row), i < count, of plane
// `plane`; none when no map covers the row and plane.
[[nodiscard]] std::optional<std::vector<float>> gain_row(const Sensor& sensor, std::uint32_t row,
                                                         std::uint32_t first_column,
                                                         std::uint32_t count, std::uint32_t plane);

}  // namespace corvanthel_raw::develop
