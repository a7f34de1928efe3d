// Autosave and crash recovery: a recovery copy of every open document in a recovery folder, and
// the copies handed back after a crash.
//
// The recovery folder holds, per key, "{key}.zorvik" (a bundle folder) and "{key}.json" (the
// sidecar, one RecoveryInfo). Each autosaved document has an Autosaver: a worker thread named
// "autosave-{key}" fed by an unbounded channel of snapshots, which writes only the newest waiting
// snapshot as a folder bundle and then replaces the sidecar atomically, so a sidecar never
// announces a bundle that was not completely written.
//
// A worker holds an advisory lock on its bundle folder while it lives, so that the start-up sweep
// of another process never removes a folder whose first autosave is still being written.
//
// The RecoveryStore is used from one thread and takes no locks of its own; dropping it (or
// discarding a document) waits for the last queued autosave to be written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_doc/document.hpp"
#include "corvanthel_format/error.hpp"
#include "corvanthel_format/options.hpp"

namespace corvanthel_format::autosave {

// The sidecar record of one autosave, written with its fields in this order.
struct RecoveryInfo {
  std::string key;
  std::string document_name;                 // the document's name when the autosave was requested
  std::optional<std::string> original_path;  // the file the document belongs to, if any
  std::uint64_t saved_at = 0;                // seconds since the Unix epoch of the request
  std::uint64_t revision = 0;                // the caller's revision number

  friend bool operator==(const RecoveryInfo&, const RecoveryInfo&) = default;
};

// The sidecar text: indented JSON, no newline after the closing brace.
[[nodiscard]] std::string write_info(const RecoveryInfo& info);
// The record of a sidecar text: an object with the five keys in any order (other keys ignored,
// a missing or repeated key refused) or an array of the five values in order.
[[nodiscard]] std::optional<RecoveryInfo> read_info(std::string_view text);

// One recoverable autosave.
struct RecoveryEntry {
  RecoveryInfo info;
  std::filesystem::path bundle;  // the bundle folder

  friend bool operator==(const RecoveryEntry&, const RecoveryEntry&) = default;
};

// A key from any text: ASCII letters, digits and "-" stay, every other character becomes "_";
// an empty text gives "untitled".
[[nodiscard]] std::string sanitize(std::string_view text);

// The entries of the recovery folder `folder` whose sidecar is valid, matches its file name and
// announces a bundle folder with a "manifest.json": newest first, equal times by key. Never fails:
// an unreadable folder lists as empty, and nothing is deleted.
[[nodiscard]] std::vector<RecoveryEntry> list_recovery(const std::filesystem::path& folder);

// Deletes the bundle folder and the sidecar of `key`; missing files are not failures.
[[nodiscard]] corvanthel_base::Expected<void, FormatError> remove_entry(
    const std::filesystem::path& folder, std::string_view key);

using Snapshot = std::shared_ptr<const corvanthel_doc::Document>;

// The worker of one document's autosaves.
class Autosaver {
 public:
  struct Channel;

  // Starts the worker "autosave-{key}" writing into `folder`. When no thread can be started, the
  // autosaver has no worker and drops every request.
  Autosaver(std::filesystem::path folder, std::string key);
  Autosaver(const Autosaver&) = delete;
  Autosaver& operator=(const Autosaver&) = delete;
  // Shuts the autosaver down.
  ~Autosaver();

  // Queues one autosave of `document`; never blocks on file work.
  void request(Snapshot document, std::uint64_t revision, std::optional<std::string> path,
               SaveOptions options);
  // Closes the channel and waits until the worker has written the newest queued job and ended.
  void shutdown();

  const std::string& key() const { return key_; }
  bool has_worker() const { return worker_.joinable(); }

 private:
  std::shared_ptr<Channel> channel_;  // null once shut down
  std::filesystem::path folder_;
  std::string key_;
  std::thread worker_;
};

// The recovery copies of one application run.
class RecoveryStore {
 public:
  // Records the folder; it is made by the first autosave that writes into it.
  explicit RecoveryStore(std::filesystem::path folder);
  RecoveryStore(const RecoveryStore&) = delete;
  RecoveryStore& operator=(const RecoveryStore&) = delete;
  // Stops every worker after its last queued write.
  ~RecoveryStore();

  // Queues an autosave of the caller's snapshot; starts the document's autosaver on its first
  // call.
  void autosave(Snapshot document, std::uint64_t revision, std::optional<std::string> path);
  // The key that the document `id` takes for its autosaves when it has no autosaver yet.
  void adopt(corvanthel_doc::DocId id, std::string_view key);
  // Stops the document's autosaver and deletes its entry and the entry of its adopted key.
  [[nodiscard]] corvanthel_base::Expected<void, FormatError> discard(corvanthel_doc::DocId id);
  // The loadable entries of the folder with their documents, newest first. What killed runs left
  // that no entry announces is removed first: bundle folders without a sidecar and temporary
  // files, unless a live process still holds them.
  [[nodiscard]] std::vector<std::pair<RecoveryEntry, corvanthel_doc::Document>> recover() const;

  const std::filesystem::path& folder() const { return folder_; }
  const std::string& run_tag() const { return run_tag_; }
  // The key of the document's autosaver, if it has one.
  std::optional<std::string> key_of(corvanthel_doc::DocId id) const;

 private:
  std::filesystem::path folder_;
  std::string run_tag_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Autosaver>> autosavers_;
  std::unordered_map<std::uint64_t, std::string> adopted_;
};

}  // namespace corvanthel_format::autosave
