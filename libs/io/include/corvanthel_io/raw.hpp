// Camera raw files opened as documents: decoded, developed into 16-bit ProPhoto RGB and
// wrapped as one layer with the ProPhoto-compatible profile, the camera's EXIF facts and a
// notice saying how the file was developed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_raw/develop.hpp"

namespace corvanthel_io::raw {

// The settings the import front door develops with: as-shot white balance, no exposure
// correction, the import limits, upright, AHD.
[[nodiscard]] corvanthel_raw::develop::DevelopSettings import_settings();

// The camera raw file of `bytes` as a document named `name`, developed with `settings`. Runs on
// the caller's thread; decoding and development use the shared pool.
[[nodiscard]] corvanthel_base::Expected<ImportResult, IoError> import_raw_with(
    std::string_view name, std::span<const std::uint8_t> bytes,
    const corvanthel_raw::develop::DevelopSettings& settings);

}  // namespace corvanthel_io::raw
