// The process-wide table of installed plug-ins, keyed by manifest id, and the loading of module
// files and folders into it. One reader-writer lock guards the table; nothing is loaded or run
// while it is held.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_plugins/error.hpp"
#include "corvanthel_plugins/plugin.hpp"

namespace corvanthel_plugins::registry {

// The most module files one folder contributes.
inline constexpr std::size_t kMaxFolderFiles = 1000;

struct FolderReport {
  std::vector<std::string> loaded;                           // ids installed, in load order
  std::vector<std::pair<std::string, std::string>> failed;  // (file, displayed error)
};

[[nodiscard]] std::shared_ptr<const Plugin> get(std::string_view id);
// Every installed plug-in, in ascending id order.
[[nodiscard]] std::vector<std::shared_ptr<const Plugin>> list();
// Installs `plugin` under its manifest id, replacing any plug-in under that id.
std::shared_ptr<const Plugin> install(std::shared_ptr<const Plugin> plugin);
// True when a plug-in with `id` was installed and is now removed.
bool remove(std::string_view id);

// Reads and loads one module file (not installed); the plug-in's source is the path.
[[nodiscard]] corvanthel_base::Expected<std::shared_ptr<const Plugin>, Error> load_file(
    const std::filesystem::path& path, const Limits& limits);
// Loads and installs every module file (extension "wasm", any case) of `folder`, in sorted
// order, at most `kMaxFolderFiles` of them, with the standard limits.
[[nodiscard]] corvanthel_base::Expected<FolderReport, Error> load_folder(const std::filesystem::path& folder);

// Whether a file name has the module extension: "x.wasm", "X.WASM", "a.b.Wasm", not ".wasm".
[[nodiscard]] bool has_module_extension(std::string_view name);

}  // namespace corvanthel_plugins::registry
