// The native bundle as a folder on disk, one file per entry, kept up to date from save to save.
//
// `FolderWriter::save_dir_with` rewrites only the objects that are new, missing or damaged,
// trusts an unchanged object file on its file-system signature, re-reads a bounded share of the
// object files on every save to find damage that left the signature alone, writes
// "manifest.json" last and removes the objects that the new manifest no longer names. At every
// moment the folder holds a complete bundle: the old one or the new one.
//
// A FolderWriter belongs to one thread at a time and starts no threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_doc/document.hpp"
#include "corvanthel_format/error.hpp"
#include "corvanthel_format/options.hpp"
#include "corvanthel_format/store.hpp"

namespace corvanthel_format::store {

// The identity of a file on disk; a replaced or changed file has another signature.
struct PathSignature {
  std::uint64_t inode = 0;
  std::int64_t device = 0;
  std::int64_t ctime_sec = 0;
  std::int64_t ctime_nsec = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::uint32_t mtime_nsec = 0;

  friend bool operator==(const PathSignature&, const PathSignature&) = default;
};

// The signature of the regular file at `path` (links followed); none when the path does not
// exist, is not a regular file or has a modification time out of range.
[[nodiscard]] corvanthel_base::Expected<std::optional<PathSignature>, FormatError> path_signature(
    const std::filesystem::path& path);

// The last good state seen of one object file.
struct Verified {
  // The `saves` value of the save that last wrote the file or proved its content.
  std::uint64_t verified_at = 0;
  PathSignature signature;

  friend bool operator==(const Verified&, const Verified&) = default;
};

// What the writer knows about one bundle folder.
struct DirectoryVerificationCache {
  std::filesystem::path folder;                        // canonical
  std::unordered_map<std::string, Verified> verified;  // by entry name
  std::uint64_t saves = 0;                             // folder saves into this folder (saturating)
};

// Whether `stored` (a zstd frame) decompresses to bytes with the hash of `object`'s bytes.
[[nodiscard]] bool matches_content_hash(const Object& object, std::span<const std::uint8_t> stored);

// The bundle writer of folder saves: a ZorvikWriter (whose tile hashes span all saves) and the
// memory of the folder last saved into.
class FolderWriter {
 public:
  // Bytes of trusted object files re-read per save (16 MiB).
  static constexpr std::uint64_t kRecheckBudget = 16'777'216;

  // Writes or updates the folder bundle at `root` with the document that `write` records.
  [[nodiscard]] corvanthel_base::Expected<SaveStats, FormatError> save_dir_with(
      const DocumentWriter& write, const std::filesystem::path& root, const SaveOptions& options,
      std::span<const SharedTile> known_tiles = {});

  // The object entry names of this save (`names`) that are re-read although their signatures
  // match: those proved longest ago, about `recheck_budget` bytes of them, at least one.
  [[nodiscard]] std::vector<std::string> rolling_recheck(
      const std::vector<std::string>& names) const;

  ZorvikWriter& writer() { return writer_; }
  const std::optional<DirectoryVerificationCache>& dir_cache() const { return dir_cache_; }
  std::uint64_t recheck_budget = kRecheckBudget;

 private:
  ZorvikWriter writer_;
  std::optional<DirectoryVerificationCache> dir_cache_;
};

}  // namespace corvanthel_format::store

namespace corvanthel_format {

// Saves `document` into the bundle folder `root` through `writer`.
[[nodiscard]] corvanthel_base::Expected<store::SaveStats, FormatError> save_to_dir(
    store::FolderWriter& writer, const corvanthel_doc::Document& document,
    const std::filesystem::path& root, const SaveOptions& options = {});

}  // namespace corvanthel_format
