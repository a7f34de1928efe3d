// Sensor planes of TIFF-based raw files (strips or tiles, uncompressed or lossless JPEG, read
// in parallel into one plane of 16-bit samples) and the small sensor types the format decoders
// hand to development: the colour filter layout and the black levels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_raw/error.hpp"
#include "corvanthel_raw/limits.hpp"
#include "corvanthel_raw/tiff.hpp"

namespace corvanthel_raw {

// A colour filter array: colour indices (0 red, 1 green, 2 blue) of `height` rows of `width`
// entries, cell (0, 0) at image position (x_offset, y_offset).
struct Cfa {
  std::vector<std::uint8_t> pattern;
  std::uint32_t width = 0, height = 0;
  std::uint32_t x_offset = 0, y_offset = 0;

  // The 2 × 2 pattern of four letters R, G or B, row-major; none for any other text.
  [[nodiscard]] static std::optional<Cfa> bayer(std::string_view text);
  // The colours of the 2 × 2 block at image position (x, y): top-left, top-right,
  // bottom-left, bottom-right, wrapping around the pattern.
  [[nodiscard]] std::array<std::uint8_t, 4> phase(std::uint64_t x, std::uint64_t y) const;
  // Whether the pattern is a 2 × 2 Bayer block (two greens on a diagonal, red and blue on the
  // other) repeated.
  [[nodiscard]] bool is_bayer() const;

  friend bool operator==(const Cfa&, const Cfa&) = default;
};

struct BlackLevels {
  // One value for all pixels, or repeat_rows × repeat_cols × samples values.
  std::vector<float> values;
  std::vector<float> delta_h;  // per column of the active area, or empty
  std::vector<float> delta_v;  // per row of the active area, or empty
  std::uint32_t repeat_rows = 1, repeat_cols = 1;

  [[nodiscard]] static BlackLevels uniform(float value) { return {{value}, {}, {}, 1, 1}; }

  friend bool operator==(const BlackLevels&, const BlackLevels&) = default;
};

namespace sensor {

// One strip or tile: its top-left pixel, its size (the last ones may reach past the image) and
// where its bytes lie.
struct Segment {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  std::uint32_t offset = 0, byte_count = 0;

  friend bool operator==(const Segment&, const Segment&) = default;
};

struct Plane {
  std::vector<std::uint16_t> samples;  // height rows of width × samples_per_pixel
  std::uint32_t width = 0, height = 0;
  std::uint32_t samples_per_pixel = 1;
  std::uint32_t bits_per_sample = 1;
};

// The strips or tiles of an image of width × height pixels described by `entries`.
[[nodiscard]] corvanthel_base::Expected<std::vector<Segment>, RawError> segments(
    const Tiff& tiff, std::span<const Entry> entries, std::uint32_t width, std::uint32_t height);

// The samples of the raw image directory `entries`. `split_quads` makes a four-component
// lossless JPEG tile of half the tile's size in each direction fill 2 × 2 blocks.
[[nodiscard]] corvanthel_base::Expected<Plane, RawError> read_plane(const Tiff& tiff,
                                                                    std::span<const Entry> entries,
                                                                    const Limits& limits,
                                                                    bool split_quads);

}  // namespace sensor

}  // namespace corvanthel_raw
