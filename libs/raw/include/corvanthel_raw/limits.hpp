// The size guard every raw decoder checks before it allocates a buffer of image size.
#pragma once

#include <cstdint>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_raw/error.hpp"

namespace corvanthel_raw {

// The largest images a caller allows.
struct Limits {
  std::uint64_t max_pixels = 0;
  std::uint64_t max_bytes = 0;
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;

  // Nothing when an image of width × height pixels of `bpp` bytes each is allowed; else
  // `Malformed` for a zero size and `Limits` for a size beyond these limits.
  [[nodiscard]] corvanthel_base::Expected<void, RawError> check(std::uint64_t width,
                                                                std::uint64_t height,
                                                                std::uint64_t bpp) const;

  friend bool operator==(const Limits&, const Limits&) = default;
};

// The limits of the camera raw import: 2^30 pixels, 8 GiB, 262,144 pixels each way.
inline constexpr Limits kImportLimits{std::uint64_t{1} << 30, std::uint64_t{8} << 30, 262144,
                                      262144};

}  // namespace corvanthel_raw
