// What the application creator hands the application besides its services: the stock resource
// libraries found in the resources folder, and the texts that explain a departure from GPU
// rendering.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel::creator {

// The kinds of stock library, as the application numbers them.
enum class LibraryKind : std::uint8_t {
  Brushes = 0,
  Gradients = 1,
  Shapes = 2,
  Patterns = 3,
  MorePatterns = 4
};

struct Library {
  std::string name;
  std::string path;  // the joined path as text
  LibraryKind kind = LibraryKind::Brushes;
  friend bool operator==(const Library&, const Library&) = default;
};

struct LibraryRow {
  LibraryKind kind;
  std::string_view name;
  std::string_view path;  // below the resources folder
};

// The seven stock libraries, in the order they are offered.
[[nodiscard]] const std::vector<LibraryRow>& bundled_libraries();

// The stock libraries whose files exist as regular files in `resources`, in table order; none
// without a resources folder.
[[nodiscard]] std::vector<Library> stock_libraries(
    const std::optional<std::filesystem::path>& resources);

// Why the canvas is not on the GPU: the plan's reason and the adapter notice, joined as
// "{reason}. {notice}" when both exist.
[[nodiscard]] std::optional<std::string> gpu_fallback(const std::optional<std::string>& reason,
                                                      const std::optional<std::string>& notice);

// The notice drawn over the window for a CPU canvas: the failure text of a safe-mode relaunch,
// else the fallback while the canvas is on the CPU and CPU rendering was not asked for.
[[nodiscard]] std::optional<std::string> cpu_fallback_notice(
    const std::optional<std::string>& startup_failure, bool canvas_on_cpu,
    const std::optional<std::string>& fallback, bool cpu_mode);

}  // namespace corvanthel::creator
