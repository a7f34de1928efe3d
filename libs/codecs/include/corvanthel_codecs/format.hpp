// Format detection by leading bytes or file-name extension, and what each format can carry.
#pragma once

#include "corvanthel_codecs/types.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corvanthel_codecs {

struct FormatCaps {
  std::span<const SampleType> samples;
  std::span<const ChannelLayout> layouts;
  bool can_decode = false;
  bool can_encode = false;
  bool alpha = false;
  bool icc = false;
  bool exif = false;
  bool xmp = false;
  bool dpi = false;
  bool text = false;
  bool animation = false;
  bool lossy = false;
};

namespace format {

// The format of a file from its first bytes (and, for TGA, its last 18 bytes).
[[nodiscard]] std::optional<Format> detect(std::span<const std::uint8_t> bytes);
// Brand tests of the ISO media "ftyp" box; callers pass at least 12 bytes.
[[nodiscard]] bool is_avif_ftyp(std::span<const std::uint8_t> bytes);
[[nodiscard]] bool is_heic_ftyp(std::span<const std::uint8_t> bytes);
// The format a file name's extension means.
[[nodiscard]] std::optional<Format> from_extension(std::string_view file_name);
[[nodiscard]] FormatCaps caps(Format f);
// Whether the format's samples are scene-linear light on the sRGB primaries (OpenEXR, Radiance
// HDR): such files are read as linear sRGB when they carry no profile, and written as it.
[[nodiscard]] bool scene_linear(Format f);

}  // namespace format

}  // namespace corvanthel_codecs
