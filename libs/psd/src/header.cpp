/*
 * Gives colour modes a printable name and checks that a header's channel count, dimensions and
 * depth lie in the accepted ranges.
 */
#include "corvanthel_psd/header.hpp"

#include <fmt/format.h>

namespace corvanthel_psd {

std::string debug_string(ColorMode mode) {
  // Indexed by mode.kind, so the order must match the enumerators. Unknown returns earlier with
  // its raw code.
  constexpr const char* names[] = {"Bitmap",       "Grayscale", "Indexed", "Rgb",    "Cmyk",
                                   "Multichannel", "Duotone",   "Lab",     "Unknown"};
  if (mode.kind == ColorMode::Unknown) return fmt::format("Unknown({})", mode.code);
  return names[mode.kind];
}

Result<void> Header::validate() const {
  if (channels < 1 || channels > 56)
    return std::unexpected(
        PsdError::invalid(fmt::format("channel count {} out of range 1..=56", channels)));
  if (width == 0 || height == 0)
    return std::unexpected(PsdError::invalid(
        fmt::format("image dimensions {}x{} must be at least 1x1", width, height)));
  // Exactly 300000 passes. Exceeding it is reported as a limit, unlike the invalid values around
  // it.
  if (width > 300000 || height > 300000)
    return std::unexpected(PsdError::limit("image dimensions exceed 300000"));
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32)
    return std::unexpected(PsdError::invalid(fmt::format("unsupported bit depth {}", depth)));
  return {};
}

}  // namespace corvanthel_psd
