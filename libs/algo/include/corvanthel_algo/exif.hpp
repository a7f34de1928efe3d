// The camera facts of an EXIF block (make, model, lens, exposure, aperture, ISO and focal
// lengths) and the minimal EXIF block that carries them. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanthel_algo::exif {

// Camera information; every field absent when the block lacks its tag or the value is unreadable.
struct CameraInfo {
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<std::string> lens_model;
  std::optional<double> focal_length;  // millimetres
  std::optional<double> f_number;
  // Initialised, so that the lens lookups' brace lists of the first five stay complete.
  std::optional<double> exposure_time = std::nullopt;      // seconds
  std::optional<double> iso = std::nullopt;                // ISO speed
  std::optional<double> focal_length_35mm = std::nullopt;  // millimetres; absent when 0

  friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

// The camera information of a TIFF-structured block in either byte order (plain TIFF, camera raw
// files of that layout, or a JPEG APP1 payload with its "Exif" prefix): the first directory and
// its EXIF sub-directories only. Never fails; damaged parts leave their fields absent.
[[nodiscard]] CameraInfo read(std::span<const std::uint8_t> bytes);

// A little-endian EXIF block, without the "Exif" prefix, holding the present fields of `info`.
[[nodiscard]] std::vector<std::uint8_t> build(const CameraInfo& info);

}  // namespace corvanthel_algo::exif
