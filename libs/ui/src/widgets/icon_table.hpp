// The built-in icon artwork: (name, bytes) entries in table order; a later entry replaces an
// earlier one of the same name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace corvanthel_ui::icons {

struct IconEntry {
  std::string_view name;
  std::span<const std::uint8_t> data;
};

std::span<const IconEntry> icon_table();

}  // namespace corvanthel_ui::icons
