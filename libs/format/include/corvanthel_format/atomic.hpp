// Atomic file replacement: a reader of the target sees either the complete old file or the
// complete new one, never a partial file.
//
// The new bytes go to a fresh temporary file ".{name}.{pid}-{counter}.zvsave.tmp" beside the
// target, flushed to the device, then renamed over the target. After a successful save, the
// temporary files of the same target that killed saves left behind are removed. Any thread may
// call `atomic_write_with` at any time; the shared state is the name counter and the table of
// temporary files being written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_format/error.hpp"

namespace corvanthel_format::atomic {

// A new file that a producer writes as it makes its bytes: appended at the end, or written back
// over bytes given earlier (a length known only once the part it counts is written).
class NewFile {
 public:
  virtual ~NewFile() = default;
  [[nodiscard]] virtual corvanthel_base::Expected<void, IoError> write(
      std::span<const std::uint8_t> bytes) = 0;
  // Overwrites bytes written earlier, `at` counted from the start of the file.
  [[nodiscard]] virtual corvanthel_base::Expected<void, IoError> write_back(
      std::uint64_t at, std::span<const std::uint8_t> bytes) = 0;
};

// Writes a whole new file; its failure is the save's.
using Producer = std::function<corvanthel_base::Expected<void, IoError>(NewFile&)>;

// The file-system operations the replacement uses.
class AtomicFs {
 public:
  virtual ~AtomicFs() = default;
  // Creates the file (kind AlreadyExists when the name is taken), writes all bytes, flushes data
  // and metadata to the device and closes it. A partly written file stays for the caller.
  [[nodiscard]] virtual corvanthel_base::Expected<void, IoError> write_new(
      const std::filesystem::path& path, std::span<const std::uint8_t> bytes) = 0;
  // As `write_new` with the bytes `produce` writes. The default gathers them in memory, then
  // calls `write_new`; a producer's failure leaves nothing.
  [[nodiscard]] virtual corvanthel_base::Expected<void, IoError> write_new_from(
      const std::filesystem::path& path, const Producer& produce);
  // Renames `from` to `to`, replacing an existing `to` in one step.
  [[nodiscard]] virtual corvanthel_base::Expected<void, IoError> rename(
      const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  [[nodiscard]] virtual corvanthel_base::Expected<void, IoError> remove(
      const std::filesystem::path& path) = 0;
  // Flushes the folder's entries to the device.
  [[nodiscard]] virtual corvanthel_base::Expected<void, IoError> sync_dir(
      const std::filesystem::path& dir) = 0;
  // Gives `to` the permission bits of `from` (following links).
  [[nodiscard]] virtual corvanthel_base::Expected<void, IoError> copy_permissions(
      const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Removes the temporary files of the target file name `file_name` in `folder` that saves cut
  // short left behind (their writer is gone). Failures are ignored. The default does nothing.
  virtual void remove_dead_temps(const std::filesystem::path& folder, std::string_view file_name);
};

// The real file system. A temporary file made by `write_new` stays open, holding an advisory
// lock, until `rename` moves it over its target or `remove` deletes it: the lock tells a sweep in
// any process that the file's writer is alive. A killed writer's lock is gone with it.
class RealFs : public AtomicFs {
 public:
  corvanthel_base::Expected<void, IoError> write_new(const std::filesystem::path& path,
                                                     std::span<const std::uint8_t> bytes) override;
  // The producer writes straight into the new file, which is flushed once it has succeeded.
  corvanthel_base::Expected<void, IoError> write_new_from(const std::filesystem::path& path,
                                                          const Producer& produce) override;
  corvanthel_base::Expected<void, IoError> rename(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) override;
  corvanthel_base::Expected<void, IoError> remove(const std::filesystem::path& path) override;
  corvanthel_base::Expected<void, IoError> sync_dir(const std::filesystem::path& dir) override;
  corvanthel_base::Expected<void, IoError> copy_permissions(
      const std::filesystem::path& from, const std::filesystem::path& to) override;
  // Deletes, with `remove_if_dead`, every file of `folder` named by `temp_name` for `file_name`.
  void remove_dead_temps(const std::filesystem::path& folder, std::string_view file_name) override;
};

// Whether `entry` is a name that `temp_name` makes: ".{name}.{pid}-{counter}.zvsave.tmp".
[[nodiscard]] bool is_temp_name(std::string_view entry);

// Deletes the file at `path` when no writer holds its advisory lock any more; whether it did.
// A file that is not a regular file, cannot be opened for reading or sits on a file system
// without such locks is kept.
bool remove_if_dead(const std::filesystem::path& path);

// The temporary name for the target file name `file_name` (any bytes; invalid UTF-8 becomes
// U+FFFD, then the first 64 characters are kept): ".{name}.{pid}-{counter}.zvsave.tmp". Takes one
// value of the process-wide counter.
[[nodiscard]] std::string temp_name(std::string_view file_name);

// Replaces the file at `path` with `bytes` through `fs`. A rename refused with PermissionDenied
// is tried `retry_count` more times, waiting `retry_delay_ms` (doubling) before each. On failure
// the target is unchanged and the error's text is the whole message for the user.
[[nodiscard]] corvanthel_base::Expected<void, IoError> atomic_write_with(
    AtomicFs& fs, std::uint64_t retry_delay_ms, std::uint32_t retry_count,
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The same with the bytes that `produce` writes into the temporary file as it makes them, so that
// the new file need never be held in memory whole. The target is replaced only once the producer
// has succeeded; when it fails, or the file cannot be written, the temporary file is removed, the
// target is unchanged and the error's text is the whole message for the user.
[[nodiscard]] corvanthel_base::Expected<void, IoError> atomic_write_produced(
    AtomicFs& fs, std::uint64_t retry_delay_ms, std::uint32_t retry_count,
    const std::filesystem::path& path, const Producer& produce);

}  // namespace corvanthel_format::atomic
