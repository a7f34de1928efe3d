// The filters the file panels offer, the system's and the program's own alike: the open panel's
// two, and the save panel's eight with the one a suggested name's extension names first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvanthel_ui::file_panel {

// One filter of a file panel: its name and extensions (lower case, without the dot).
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const Filter&, const Filter&) = default;
};

// The open panel's filters ("All Formats", then the native format).
[[nodiscard]] const std::vector<Filter>& open_filters();
// The save panel's filters for a suggested name or path, with the one its extension names first.
[[nodiscard]] std::vector<Filter> save_filters(std::string_view suggested);
// The suggested file name: the last component of `suggested`.
[[nodiscard]] std::string suggested_name(std::string_view suggested);

}  // namespace corvanthel_ui::file_panel
