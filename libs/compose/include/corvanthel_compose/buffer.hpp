// Buffer: the compositor's result, a rectangle of the document and its straight-alpha RGBA
// 32-bit float pixels, and the conversions callers make of it.
// A plain value; nothing here keeps state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_geom/geom.hpp"

namespace corvanthel_compose {

using corvanthel_geom::Rect;

// Straight (not premultiplied) red, green, blue and alpha.
using Rgba = std::array<float, 4>;

struct Buffer {
  // Row-major pixels of `rect`: pixel (x, y) is entry (y − y0) × width + (x − x0). Values are
  // nominally 0..1 but are not clamped while compositing.
  std::vector<Rgba> pixels;
  Rect rect;

  // All-zero pixels over `rect` (none when the rectangle is empty).
  static Buffer transparent(const Rect& rect);

  std::size_t width() const { return static_cast<std::size_t>(rect.width()); }
  std::size_t height() const { return static_cast<std::size_t>(rect.height()); }

  // A copy whose every pixel is put over the opaque colour `background`.
  [[nodiscard]] Buffer over_background(const std::array<float, 3>& background) const;
  // 8-bit RGBA, 4 bytes a pixel: min(255, trunc(clamp(v, 0, 1) × 255 + 0.5)), NaN giving 0.
  // Always width × height × 4 bytes; pixels missing from `pixels` stay zero.
  [[nodiscard]] std::vector<std::uint8_t> to_rgba8() const;

  // Alpha of every pixel, in order.
  [[nodiscard]] std::vector<float> alphas() const;

  friend bool operator==(const Buffer&, const Buffer&) = default;
};

}  // namespace corvanthel_compose
