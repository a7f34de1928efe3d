/*
 * Keeps the process-wide set of installed plug-ins, keyed by manifest id, and fills it from module
 * files. load_folder picks and sorts the candidate files, hands each to load_file and installs
 * what loads, so a bad file becomes a report entry while the others still load. Lookups hold the
 * table's lock shared, changes hold it exclusively, and files are read outside it. Callers share
 * ownership of const plug-ins, so one they hold outlives its removal or replacement.
 */
#include "corvanthel_plugins/registry.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace corvanthel_plugins::registry {

namespace fs = std::filesystem;

namespace {

struct Table {
  std::shared_mutex lock;
  // The transparent std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, std::shared_ptr<const Plugin>, std::less<>> plugins;
};

Table& table() {
  static Table t;
  return t;
}

Error io_error(const fs::path& path, const std::error_code& ec) {
  return Error{Error::Io{fmt::format("{}: {}", path.string(), ec.message())}};
}

// Component by component, by the bytes of each.
bool path_less(const fs::path& a, const fs::path& b) {
  // Differs from comparing whole strings: a/b sorts before a-b here, because the component "a" is
  // a prefix of "a-b", although '-' is a smaller byte than '/'.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

}  // namespace

bool has_module_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // The last dot counts and needs a stem before it: "blur.WASM" passes, ".wasm" and
  // "blur.wasm.bak" do not.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  static constexpr std::string_view kExt = "wasm";
  return ext.size() == kExt.size() && std::equal(ext.begin(), ext.end(), kExt.begin(), [](char c, char e) {
           return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == e;
         });
}

std::shared_ptr<const Plugin> get(std::string_view id) {
  Table& t = table();
  std::shared_lock guard(t.lock);
  auto it = t.plugins.find(id);
  return it == t.plugins.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<const Plugin>> list() {
  Table& t = table();
  std::shared_lock guard(t.lock);
  std::vector<std::shared_ptr<const Plugin>> out;
  out.reserve(t.plugins.size());
  for (const auto& [id, plugin] : t.plugins) out.push_back(plugin);
  return out;
}

std::shared_ptr<const Plugin> install(std::shared_ptr<const Plugin> plugin) {
  Table& t = table();
  std::shared_ptr<const Plugin> replaced;  // released after the lock
  {
    std::unique_lock guard(t.lock);
    // For a new id operator[] adds an empty slot, so `replaced` stays null. The plug-in itself
    // must not be null.
    auto& slot = t.plugins[plugin->manifest().id];
    replaced = std::move(slot);
    slot = plugin;
  }
  return plugin;
}

bool remove(std::string_view id) {
  Table& t = table();
  // Declared before the guard and so destroyed after it unlocks: if this was the last reference,
  // the plug-in is destroyed without blocking the table.
  std::shared_ptr<const Plugin> removed;
  std::unique_lock guard(t.lock);
  auto it = t.plugins.find(id);
  if (it == t.plugins.end()) return false;
  removed = std::move(it->second);
  t.plugins.erase(it);
  return true;
}

corvanthel_base::Expected<std::shared_ptr<const Plugin>, Error> load_file(const fs::path& path, const Limits& limits) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return std::unexpected(io_error(path, ec));
  if (!fs::is_regular_file(status))
    return std::unexpected(Error{Error::Io{fmt::format("{} is not a file", path.string())}});
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::unexpected(io_error(path, ec));
  // Checked before the buffer is allocated; a file of exactly the limit passes.
  if (size > limits.max_module_bytes) {
    return std::unexpected(
        Error{Error::Module{fmt::format("{} is {} bytes (limit {})", path.string(), size, limits.max_module_bytes)}});
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(io_error(path, std::error_code(errno, std::generic_category())));
  // At most one byte more than the limit, so that a file that grew is refused by the size check.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uintmax_t>(size, limits.max_module_bytes) + 1));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The buffer is larger than the measured size, so a normal read hits the end and sets failbit;
  // testing `!in` here would refuse good files.
  if (in.bad()) return std::unexpected(io_error(path, std::error_code(errno, std::generic_category())));
  // A 10-byte file gets an 11-byte buffer, which is cut back to the 10 bytes read.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  auto plugin = Plugin::load(bytes, limits);
  if (!plugin) return std::unexpected(plugin.error());
  (*plugin)->source = path.string();
  // The source is set first, while the plug-in is still mutable; from here on it is const.
  return std::shared_ptr<const Plugin>(std::move(*plugin));
}

corvanthel_base::Expected<FolderReport, Error> load_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(io_error(folder, ec));
  std::vector<fs::path> paths;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Only the name is tested, so a directory called x.wasm gets through and ends up in `failed`
    // by way of load_file.
    if (has_module_extension(name)) paths.push_back(folder / name);
  }
  std::sort(paths.begin(), paths.end(), path_less);
  // Cut after sorting, so which files are kept does not depend on the directory's own order.
  if (paths.size() > kMaxFolderFiles) paths.resize(kMaxFolderFiles);
  FolderReport report;
  const Limits limits;
  for (const fs::path& p : paths) {
    auto plugin = load_file(p, limits);
    if (plugin) {
      // When two files carry the same id, the later path replaces the earlier one and the id is
      // listed twice.
      report.loaded.push_back(install(*plugin)->manifest().id);
    } else {
      report.failed.emplace_back(p.string(), to_string(plugin.error()));
    }
  }
  return report;
}

}  // namespace corvanthel_plugins::registry
