// What the file panels are asked, the system's and the program's own alike, and the filters they
// offer: the open panel's two, and the save panel's eight with the one a suggested name's
// extension names first.
#pragma once

#include <cstdint>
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

enum class Mode : std::uint8_t { Open, OpenMany, Save };

// What a panel is asked for: its mode, its title, its filters (the first chosen at start) and,
// for a save, the suggested file name or path.
struct Request {
  Mode mode = Mode::Open;
  std::string title;
  std::vector<Filter> filters;
  std::string suggested;
};

// The open panel's filters ("All Formats", then the native format).
[[nodiscard]] const std::vector<Filter>& open_filters();
// The save panel's filters for a suggested name or path, with the one its extension names first.
[[nodiscard]] std::vector<Filter> save_filters(std::string_view suggested);
// The suggested file name: the last component of `suggested`.
[[nodiscard]] std::string suggested_name(std::string_view suggested);

}  // namespace corvanthel_ui::file_panel
