// The data directory (preferences, presets, recovery, the GPU start marker), the resources
// folder, the preferences file inside the data directory and the atomic replacement of files.
//
// Threads: `current` resolves once per process behind a once-cell; the rest is stateless.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace corvanthel::app_dirs {

// How the data directory was chosen.
enum class Mode : std::uint8_t { Override, Portable, Platform };

struct DataDir {
  std::optional<std::filesystem::path> path;  // none when no place could be determined
  std::optional<std::string> warning;         // why portable mode was refused
  Mode mode = Mode::Platform;
};

// What the resolution reads of the process.
struct Inputs {
  std::function<std::optional<std::string>(const char* name)> env;
  std::optional<std::filesystem::path> exe_dir;  // the folder of the running executable
  long pid = 0;
};

// The inputs of the running process.
[[nodiscard]] Inputs process_inputs();

// Resolves the data directory from `inputs`: CORVANTHEL_CONFIG_DIR, then a portable folder
// beside the executable when a marker asks for one and it is writable, then the per-user folder:
// on Linux "corvanthel" in XDG_DATA_HOME (an absolute path), else in HOME's ".local/share". A
// refused portable mode is also reported on standard error. Everything the program keeps, its
// recovery folder and thumbnail caches among it, lives in that one folder.
[[nodiscard]] DataDir resolve(const Inputs& inputs);

// The process's data directory, resolved by the first call.
[[nodiscard]] const DataDir& current();

// The resources folder: CORVANTHEL_RESOURCES when it names a folder, else the first existing
// candidate beside the executable, in canonical form.
[[nodiscard]] std::optional<std::filesystem::path> resources_dir(const Inputs& inputs);
[[nodiscard]] std::optional<std::filesystem::path> resources_dir();

// The data directory's "preferences.json"; none without a data directory.
[[nodiscard]] std::optional<std::filesystem::path> prefs_file();

// Replaces `path` atomically with `bytes`; the error's text on failure (the file is unchanged).
[[nodiscard]] std::optional<std::string> write_atomic(const std::filesystem::path& path,
                                                      std::span<const std::uint8_t> bytes);

}  // namespace corvanthel::app_dirs
