// EXIF orientation: reading it from an EXIF block and resetting it to upright in EXIF and XMP.
// Turning pixels upright is `Image::oriented`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel_codecs {

// Where the first directory's entry table of a TIFF structure lies.
struct Ifd0Entries {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  std::uint32_t entry_size = 12;
  bool big_endian = false;
  bool bigtiff = false;
  friend bool operator==(const Ifd0Entries&, const Ifd0Entries&) = default;
};

[[nodiscard]] std::optional<Ifd0Entries> ifd0_entries(std::span<const std::uint8_t> tiff);
// 1 to 8; 1 when absent or unreadable.
[[nodiscard]] std::uint16_t exif_orientation(std::span<const std::uint8_t> exif);
// Nothing when the block needs no change; otherwise a copy with every orientation entry set to 1.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> upright_exif(
    std::span<const std::uint8_t> exif);
// Nothing when the packet needs no change; otherwise a copy with every orientation set to 1.
[[nodiscard]] std::optional<std::string> upright_xmp(std::string_view xmp);

}  // namespace corvanthel_codecs
