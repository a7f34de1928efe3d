// The layer metadata block ("shmd"): a list of keyed metadata items, kept as read.
#pragma once

#include "corvanthel_psd/io.hpp"

#include <array>
#include <vector>

namespace corvanthel_psd {

struct MetadataItem {
  Key signature = key_of("8BIM");
  Key key{};
  bool copy_on_duplicate = false;
  std::array<std::uint8_t, 3> padding{};
  Bytes data;
  friend bool operator==(const MetadataItem&, const MetadataItem&) = default;
};

[[nodiscard]] Result<std::vector<MetadataItem>> parse_shmd(std::span<const std::uint8_t> bytes);
[[nodiscard]] Bytes write_shmd(const std::vector<MetadataItem>& items);

}  // namespace corvanthel_psd
