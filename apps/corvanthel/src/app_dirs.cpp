/*
 * Decides where the program keeps its per-user data and where it finds its bundled resources. The
 * process's environment, executable folder and process id are gathered into one inputs record
 * first, and the decisions read the environment and those values only through it, so they can be
 * run on made-up inputs. The process-wide answer is worked out once and then shared, and the
 * preferences path is built on it. Missing folders are reported as none instead of as exceptions.
 */
#include "corvanthel/app_dirs.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "corvanthel_format/atomic.hpp"
#include "corvanthel_format/error.hpp"

namespace corvanthel::app_dirs {

namespace fs = std::filesystem;

namespace {

bool regular_file(const fs::path& p) {
  // The overload with an error code does not throw: a path that cannot be examined counts as not
  // being a regular file.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool directory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// A variable set to the empty string counts as unset, so callers move on to their next choice.
std::optional<std::string> non_empty(const Inputs& inputs, const char* name) {
  auto value = inputs.env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// The per-user data folder. On Linux it follows the XDG base directories: "corvanthel" in
// XDG_DATA_HOME, which counts only as an absolute path, else in ~/.local/share.
std::optional<fs::path> platform_folder(const Inputs& inputs) {
#if defined(__APPLE__)
  if (auto home = non_empty(inputs, "HOME"))
    return fs::path(*home) / "Library/Application Support" / "app.corvanthel";
  return std::nullopt;
#else
  // A relative XDG_DATA_HOME is passed over, not resolved against the working directory: with
  // "data" there and HOME=/home/u the answer is /home/u/.local/share/corvanthel.
  if (auto data = non_empty(inputs, "XDG_DATA_HOME"); data && fs::path(*data).is_absolute())
    return fs::path(*data) / "corvanthel";
  if (auto home = non_empty(inputs, "HOME")) return fs::path(*home) / ".local/share/corvanthel";
  return std::nullopt;
#endif
}

}  // namespace

Inputs process_inputs() {
  Inputs inputs;
  inputs.env = [](const char* name) -> std::optional<std::string> {
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
  };
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, exe_dir stays none, and `resolve` then looks for no portable
  // marker.
  if (!ec && exe.has_parent_path()) inputs.exe_dir = exe.parent_path();
  inputs.pid = static_cast<long>(::getpid());
  return inputs;
}

DataDir resolve(const Inputs& inputs) {
  // The override wins over everything else, a portable marker included, and is taken as given: it
  // is neither created nor tested for writing here.
  if (auto dir = non_empty(inputs, "CORVANTHEL_CONFIG_DIR"))
    return {fs::path(*dir), std::nullopt, Mode::Override};

  const std::optional<fs::path> platform = platform_folder(inputs);

  std::optional<fs::path> marker;
  if (inputs.exe_dir) {
    // The first marker found is kept because the warning below names it.
    for (const char* name : {"portable.txt", "Ondrel.portable"}) {
      if (regular_file(*inputs.exe_dir / name)) {
        marker = *inputs.exe_dir / name;
        break;
      }
    }
  }
  if (!marker) return {platform, std::nullopt, Mode::Platform};

  const fs::path portable = *inputs.exe_dir / "OndrelData";
  std::error_code ec;
  // A folder that already exists is no error here, so success does not yet show that it can be
  // written to; the probe file below tests that. The process id in its name keeps two instances
  // starting together from removing each other's probe.
  fs::create_directories(portable, ec);
  if (!ec) {
    const fs::path probe = portable / fmt::format(".write-test-{}", inputs.pid);
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (out) {
      out.close();
      std::error_code ignored;
      fs::remove(probe, ignored);
      if (!out.fail()) return {portable, std::nullopt, Mode::Portable};
    }
    ec = std::error_code(errno ? errno : EIO, std::system_category());
  }
  std::string warning = fmt::format(
      "portable mode ({} found) but {} isn't writable ({}); settings are kept in {} instead",
      marker->string(), portable.string(), ec.message(),
      platform ? platform->string() : std::string("nowhere (no user folder found)"));
  std::fputs(fmt::format("corvanthel: {}\n", warning).c_str(), stderr);
  // The mode is Platform although a marker was found, since the settings really go there; the path
  // may still be none.
  return {platform, std::move(warning), Mode::Platform};
}

const DataDir& current() {
  // Resolved on the first call and kept until the process ends: later changes to the environment
  // have no effect, and the probe and its warning are not repeated on later calls.
  static const DataDir dir = resolve(process_inputs());
  return dir;
}

std::optional<fs::path> resources_dir(const Inputs& inputs) {
  if (auto dir = inputs.env("CORVANTHEL_RESOURCES"); dir && !dir->empty() && directory(*dir))
    return fs::path(*dir);
  if (!inputs.exe_dir) return std::nullopt;
  std::vector<fs::path> candidates = {*inputs.exe_dir / "../Resources/resources",
                                      *inputs.exe_dir / "resources",
                                      *inputs.exe_dir / "../share/corvanthel/resources"};
#ifdef CORVANTHEL_BUILD_RESOURCES
  candidates.emplace_back(CORVANTHEL_BUILD_RESOURCES);
#endif
  // The first candidate that is a directory decides. If its canonical path cannot be found, the
  // answer is none and later candidates are not tried.
  for (const auto& candidate : candidates) {
    if (!directory(candidate)) continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(candidate, ec);
    if (ec) return std::nullopt;
    return canonical;
  }
  return std::nullopt;
}

std::optional<fs::path> resources_dir() { return resources_dir(process_inputs()); }

std::optional<fs::path> prefs_file() {
  const DataDir& dir = current();
  if (!dir.path) return std::nullopt;
  return *dir.path / "preferences.json";
}

std::optional<std::string> write_atomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
  corvanthel_format::atomic::RealFs real;
  // The result reads the other way round from an Expected: none means the file was written, a text
  // says why it was not.
  if (auto written = corvanthel_format::atomic::atomic_write_with(real, 0, 0, path, bytes);
      !written)
    return corvanthel_format::to_string(written.error());
  return std::nullopt;
}

}  // namespace corvanthel::app_dirs
