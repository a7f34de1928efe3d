// The preset store's file access: four operations on names relative to the store's folder, the
// one implementation over the real file system, and the two naming rules of the store (which
// relative names it touches at all, and which file holds a brush group).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthel_engine::preset_store {

// A relative name and its length in bytes when it was listed.
struct ListEntry {
  std::string name;
  std::uint64_t size = 0;
  friend bool operator==(const ListEntry&, const ListEntry&) = default;
};

template <typename T>
using Outcome = std::expected<T, std::string>;

// Every file access of the store, on names that pass `valid_name`: a plain file name or
// "tips/" and one. Failures are one text for the user. Called by one thread at a time, though
// not always the same one: the opening reads on its workers, one read after the other.
class PresetBackend {
 public:
  virtual ~PresetBackend() = default;
  [[nodiscard]] virtual Outcome<std::vector<ListEntry>> list() = 0;
  // The whole file, refused when longer than `limit` bytes (never more than limit + 1 read).
  [[nodiscard]] virtual Outcome<std::vector<std::uint8_t>> read(std::string_view name,
                                                                std::uint64_t limit) = 0;
  [[nodiscard]] virtual Outcome<void> write(std::string_view name,
                                            std::span<const std::uint8_t> bytes) = 0;
  // A file already gone counts as removed.
  [[nodiscard]] virtual Outcome<void> remove(std::string_view name) = 0;
};

// The store's folder on disk. Stateless but for `root`: every call looks at the disk afresh,
// and the folders come into being with the first write.
class DirBackend final : public PresetBackend {
 public:
  explicit DirBackend(std::filesystem::path root) : root(std::move(root)) {}
  std::filesystem::path root;

  [[nodiscard]] Outcome<std::vector<ListEntry>> list() override;
  [[nodiscard]] Outcome<std::vector<std::uint8_t>> read(std::string_view name,
                                                        std::uint64_t limit) override;
  [[nodiscard]] Outcome<void> write(std::string_view name,
                                    std::span<const std::uint8_t> bytes) override;
  [[nodiscard]] Outcome<void> remove(std::string_view name) override;

  // Appends the regular files of `sub` (empty: the folder itself) whose names the store
  // accepts; a missing folder adds nothing.
  [[nodiscard]] Outcome<void> list_dir(std::string_view sub, std::vector<ListEntry>& out) const;
};

// Whether the store touches `name`: an optional "tips/" and then 1 to 128 ASCII letters, digits,
// spaces, "-", "." or "_", not beginning with "." (which keeps temporary files out of listings).
[[nodiscard]] bool valid_name(std::string_view name);

// The file of the brush group `group`: its first 48 characters with every character but ASCII
// letters, digits, space, "-" and "_" made "_", trimmed ("Ungrouped" when nothing is left),
// "-", 8 hexadecimal digits of the BLAKE3 digest of the whole name, and ".zvbrushes".
[[nodiscard]] std::string group_file_name(std::string_view group);

}  // namespace corvanthel_engine::preset_store
