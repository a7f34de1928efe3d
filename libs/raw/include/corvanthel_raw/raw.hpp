// The entry of the camera raw library: which kind of camera raw file some bytes are, the kinds'
// names, and the size guard every decoder checks before it allocates a buffer of image size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_raw/error.hpp"

namespace corvanthel_raw {

// The kinds of camera raw file; the codes order the name table.
enum class RawKind : std::uint8_t { Dng, Cr2, Cr3, Nef, Arw, Pef, Orf, Rw2, Raf, TiffEp };

// The display name of `kind` ("DNG", "CR2", ..., "TIFF/EP raw").
[[nodiscard]] std::string_view name(RawKind kind);

// The name used where bytes are not a camera raw file of any kind.
inline constexpr std::string_view kNoRawKindName = "camera raw";

// The kind of camera raw file `bytes` hold, or nothing when they are none. Only reads.
[[nodiscard]] std::optional<RawKind> identify(std::span<const std::uint8_t> bytes);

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
