// Image resources: the numbered records of the image resource section, kept as read, with the
// typed form of the ids the import uses, the version-info record every export carries, and the
// Unicode alpha-channel names.
#pragma once

#include "corvanthel_psd/io.hpp"

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace corvanthel_psd {

struct ResolutionInfo {
  std::uint32_t h_res = 0;  // 16.16 fixed point
  std::uint16_t h_res_unit = 0;
  std::uint16_t width_unit = 0;
  std::uint32_t v_res = 0;  // 16.16 fixed point
  std::uint16_t v_res_unit = 0;
  std::uint16_t height_unit = 0;

  [[nodiscard]] static Result<ResolutionInfo> from_bytes(std::span<const std::uint8_t> data);
  friend bool operator==(const ResolutionInfo&, const ResolutionInfo&) = default;
};

struct VersionInfo {
  std::uint32_t version = 0;
  bool has_real_merged_data = false;
  std::vector<std::uint16_t> writer;
  std::vector<std::uint16_t> reader;
  std::uint32_t file_version = 0;

  [[nodiscard]] static Result<VersionInfo> from_bytes(std::span<const std::uint8_t> data);
  [[nodiscard]] Bytes to_bytes() const;
  friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};

struct ResourceData {
  struct LayerState {
    std::uint16_t target = 0;
    friend bool operator==(const LayerState&, const LayerState&) = default;
  };
  struct LayerGroups {
    std::vector<std::uint16_t> ids;
    friend bool operator==(const LayerGroups&, const LayerGroups&) = default;
  };
  struct Thumbnail {
    std::span<const std::uint8_t> data;
  };
  struct GlobalAngle {
    std::int32_t degrees = 0;
    friend bool operator==(const GlobalAngle&, const GlobalAngle&) = default;
  };
  struct IccProfile {
    std::span<const std::uint8_t> data;
  };
  struct GlobalAltitude {
    std::int32_t degrees = 0;
    friend bool operator==(const GlobalAltitude&, const GlobalAltitude&) = default;
  };
  struct Exif {
    std::span<const std::uint8_t> data;
  };
  struct Xmp {
    std::span<const std::uint8_t> data;
  };
  std::variant<ResolutionInfo, LayerState, LayerGroups, Thumbnail, GlobalAngle, IccProfile,
               GlobalAltitude, VersionInfo, Exif, Xmp>
      value;
};

struct ImageResource {
  Key signature = key_of("8BIM");
  std::uint16_t id = 0;
  Bytes name;  // raw, at most 255 bytes
  Bytes data;

  [[nodiscard]] static Result<ImageResource> read(Reader& r);
  [[nodiscard]] Result<void> write(Bytes& out) const;
  // Nothing for an id without a typed form; the raw variants borrow from this record.
  [[nodiscard]] Result<std::optional<ResourceData>> parsed() const;
  friend bool operator==(const ImageResource&, const ImageResource&) = default;
};

// The alpha-channel names of resource 1045; malformed data ends the list early.
[[nodiscard]] std::vector<std::string> unicode_names(std::span<const std::uint8_t> data);

// Resource 1057 as every exported file carries it.
[[nodiscard]] ImageResource version_info_resource(bool has_real_merged_data);

}  // namespace corvanthel_psd
