// Custom shape presets: the record of one named outline, the compact path language the built-in
// shapes are written in, fitting a path into a box, star texts, coverage thumbnails and the
// built-in library. Pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_vector/path.hpp"

namespace corvanthel_engine::presets::shapes {

struct ShapePreset {
  std::string name;
  // Fitted into the box (0, 0)–(100, 100), keeping the aspect ratio, when made here.
  corvanthel_vector::Path path;
  friend bool operator==(const ShapePreset&, const ShapePreset&) = default;
};

// The path a text of the preset path language describes (M, L, C, Q, O, Z and "!" for a
// subtracted subpath; every subpath closed), or why it cannot be read.
[[nodiscard]] std::expected<corvanthel_vector::Path, std::string> parse(std::string_view text);

// `path` scaled and moved so that its control box fills the rectangle {x, y, width, height}:
// with `keep`, by one scale and centred.
[[nodiscard]] corvanthel_vector::Path fit(const corvanthel_vector::Path& path,
                                          const std::array<double, 4>& rect, bool keep);

// The path text of a star of `points` tips (at least 2) in the 100 × 100 box, the inner corners
// at `ratio` of the outer radius, the first tip at the top, running clockwise.
[[nodiscard]] std::string star(std::uint32_t points, double ratio);

// The coverage of `path` fitted into a square of `size` (clamped to 4..512) with a margin of
// 8 %: size × size values 0..1, rows from the top.
[[nodiscard]] std::vector<float> thumbnail(const corvanthel_vector::Path& path, std::uint32_t size);

}  // namespace corvanthel_engine::presets::shapes
