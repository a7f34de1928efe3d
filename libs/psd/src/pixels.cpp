/*
 * Turns image planes into 8-bit RGBA in two steps. `plane_to_u8` brings a plane of 1, 8, 16 or 32
 * bits per sample to one byte per pixel; `interleave` then combines such planes, an optional alpha
 * and the palette into four bytes per pixel, by colour mode. It takes bytes as they are, so planes
 * of another depth have to be converted first. Running out of memory for a result comes back as an
 * error.
 */
#include "corvanthel_psd/pixels.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <new>

namespace corvanthel_psd {

namespace {

Result<Bytes> allocate(std::uint64_t n) {
  try {
    return Bytes(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return std::unexpected(PsdError::limit("not enough memory for the converted plane"));
  }
}

std::uint8_t float_to_u8(float v) {
  // NaN compares false with both bounds and would reach the cast. Other values round half up: 0.5
  // gives 127.5, then 128.
  if (std::isnan(v)) return 0;
  const float c = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  const float scaled = c * 255.0f;
  const float t = std::trunc(scaled + 0.5f);
  return static_cast<std::uint8_t>(t > 255.0f ? 255.0f : t);
}

}  // namespace

// `width` and `height` matter for depth 1 alone, where rows end on whole bytes. The other depths
// take their count from the plane's size, and 16 and 32 drop an incomplete last sample.
Result<Bytes> plane_to_u8(std::span<const std::uint8_t> plane, std::uint16_t depth,
                          std::uint64_t width, std::uint64_t height) {
  switch (depth) {
    case 1: {
      std::uint64_t n = 0;
      if (__builtin_mul_overflow(width, height, &n))
        return std::unexpected(PsdError::limit("plane size overflow"));
      auto out = allocate(n);
      if (!out) return out;
      const std::uint64_t row = (width + 7) / 8;
      for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x) {
          // With a width of 10 a row has 2 bytes, and pixel 9 is bit 6 of the second. A set bit is
          // black; one past the plane's end counts as unset and gives 255.
          const std::uint64_t at = y * row + x / 8;
          const bool set =
              at < plane.size() && (plane[static_cast<std::size_t>(at)] >> (7 - x % 8)) & 1u;
          (*out)[static_cast<std::size_t>(y * width + x)] = set ? 0 : 255;
        }
      return out;
    }
    case 8: {
      auto out = allocate(plane.size());
      if (out && !plane.empty()) std::memcpy(out->data(), plane.data(), plane.size());
      return out;
    }
    case 16: {
      auto out = allocate(plane.size() / 2);
      if (!out) return out;
      for (std::size_t i = 0; i < out->size(); ++i) {
        // Rounded to the nearest: 32768 gives 8388607 / 65535, so 128. The largest product still
        // fits 32 bits.
        const std::uint32_t v = static_cast<std::uint32_t>(plane[2 * i] << 8 | plane[2 * i + 1]);
        (*out)[i] = static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
      }
      return out;
    }
    case 32: {
      auto out = allocate(plane.size() / 4);
      if (!out) return out;
      for (std::size_t i = 0; i < out->size(); ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(plane[4 * i]) << 24 |
                                   static_cast<std::uint32_t>(plane[4 * i + 1]) << 16 |
                                   static_cast<std::uint32_t>(plane[4 * i + 2]) << 8 |
                                   plane[4 * i + 3];
        float v;
        std::memcpy(&v, &bits, 4);
        (*out)[i] = float_to_u8(v);
      }
      return out;
    }
    default: return std::unexpected(PsdError::unsupported(fmt::format("depth {}", depth)));
  }
}

Result<Bytes> interleave(ColorMode mode, const std::vector<std::span<const std::uint8_t>>& planes,
                         std::optional<std::span<const std::uint8_t>> alpha,
                         std::span<const std::uint8_t> color_mode_data, std::uint64_t pixels) {
  const auto unsupported = [&] {
    return std::unexpected(
        PsdError::unsupported(fmt::format("rgba8 for color mode {}", debug_string(mode))));
  };
  switch (mode.kind) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Cmyk: break;
    default: return unsupported();
  }
  if (pixels == 0) return Bytes{};
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(pixels, 4ull, &n))
    return std::unexpected(PsdError::limit("plane size overflow"));
  auto out = allocate(n);
  if (!out) return out;
  std::uint8_t* o = out->data();
  // The palette is three runs of 256, not triples: index 5 takes bytes 5, 261 and 517. Entries a
  // short palette lacks are 0.
  const auto palette = [&](std::size_t at) -> std::uint8_t {
    return at < color_mode_data.size() ? color_mode_data[at] : 0;
  };
  // The planes are the caller's to get right: four for CMYK, three for RGB, one otherwise, each of
  // at least `pixels` bytes, as is the alpha when given.
  for (std::size_t p = 0; p < pixels; ++p, o += 4) {
    o[3] = alpha ? (*alpha)[p] : 255;
    switch (mode.kind) {
      case ColorMode::Indexed: {
        const std::size_t i = planes[0][p];
        o[0] = palette(i);
        o[1] = palette(256 + i);
        o[2] = palette(512 + i);
        break;
      }
      case ColorMode::Rgb:
        o[0] = planes[0][p];
        o[1] = planes[1][p];
        o[2] = planes[2][p];
        break;
      // 255 means no ink here, so multiplying by K darkens: 200 with K at 128 gives 25727 / 255,
      // so 100.
      case ColorMode::Cmyk: {
        const unsigned k = planes[3][p];
        for (int c = 0; c < 3; ++c)
          o[c] =
              static_cast<std::uint8_t>((planes[static_cast<std::size_t>(c)][p] * k + 127) / 255);
        break;
      }
      default: o[0] = o[1] = o[2] = planes[0][p];
    }
  }
  return out;
}

}  // namespace corvanthel_psd
