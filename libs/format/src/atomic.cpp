#include "corvanthel_format/atomic.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "corvanthel_base/try.hpp"
#include "corvanthel_base/utf8.hpp"

namespace corvanthel_format::atomic {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnchanged = "the original file was not changed";

std::atomic<std::size_t> g_counter{0};

std::unexpected<IoError> errno_error() { return std::unexpected(IoError::from_errno(errno)); }

// Full flush of an open descriptor, repeated while interrupted.
bool full_sync(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return true;
    if (errno != EINTR) return false;
  }
}

IoError with_text(IoErrorKind kind, std::optional<int> code, std::string text) {
  return IoError{kind, code, std::move(text)};
}

// The file name and the folder of a target path, as ordinary path parsing sees them: "."
// components do not count, and the last component must be a normal name.
struct Split {
  fs::path folder;
  fs::path name;
};
std::optional<Split> split(const fs::path& path) {
  std::vector<fs::path> parts;
  bool leading = true;
  for (const fs::path& part : path) {
    const std::string s = part.string();
    if (s.empty()) continue;             // a trailing separator
    if (s == "." && !leading) continue;  // "a/./b" and "a/b/." name b
    parts.push_back(part);
    leading = false;
  }
  if (parts.empty()) return std::nullopt;
  const fs::path& last = parts.back();
  const std::string s = last.string();
  if (s == ".." || s == "." || last == path.root_directory() || last == path.root_name()) {
    return std::nullopt;
  }
  Split out;
  out.name = last;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) out.folder /= parts[i];
  if (out.folder.empty()) out.folder = ".";
  return out;
}

constexpr std::string_view kTempSuffix = ".zvsave.tmp";

// The descriptors of the temporary files this process is writing, by path. Each holds its file's
// advisory lock until the file is renamed over its target or removed.
class HeldTemps {
 public:
  void hold(const fs::path& path, int fd) {
    std::lock_guard lock(mutex_);
    if (auto [it, added] = fds_.try_emplace(path.native(), fd); !added) {
      ::close(it->second);
      it->second = fd;
    }
  }
  void release(const fs::path& path) {
    int fd = -1;
    {
      std::lock_guard lock(mutex_);
      auto it = fds_.find(path.native());
      if (it == fds_.end()) return;
      fd = it->second;
      fds_.erase(it);
    }
    ::close(fd);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, int> fds_;
};

HeldTemps& held_temps() {
  // Never destroyed: threads may still save while the process exits.
  static HeldTemps* const table = new HeldTemps;
  return *table;
}

// Takes the exclusive lock of the new file `fd`, waiting while a sweep holds it. False when a
// sweep deleted the file before the lock was had: its name is free again.
bool lock_new(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    // Without advisory locks on this file system no sweep can take one either.
    if (errno != EINTR) return true;
  }
  struct stat st {};
  return ::fstat(fd, &st) != 0 || st.st_nlink > 0;
}

// The target's file name as temporary names carry it: converted to text (U+FFFD for every
// invalid sequence) and cut after 64 characters, a character's continuation bytes staying with it.
std::string temp_stem(std::string_view file_name) {
  std::string text = corvanthel_base::utf8_lossy(file_name);
  std::size_t cut = 0;
  std::size_t chars = 0;
  while (cut < text.size() && chars < 64) {
    ++cut;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    ++chars;
  }
  text.resize(cut);
  return text;
}

// Whether `tail` is "{pid}-{counter}.zvsave.tmp", both numbers decimal.
bool is_temp_tail(std::string_view tail) {
  if (!tail.ends_with(kTempSuffix)) return false;
  tail.remove_suffix(kTempSuffix.size());
  const auto dash = tail.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (i != dash && (tail[i] < '0' || tail[i] > '9')) return false;
  }
  return true;
}

}  // namespace

void AtomicFs::remove_dead_temps(const fs::path&, std::string_view) {}

bool is_temp_name(std::string_view entry) {
  if (!entry.starts_with('.') || !entry.ends_with(kTempSuffix)) return false;
  const auto dot = entry.substr(0, entry.size() - kTempSuffix.size()).rfind('.');
  return dot != std::string_view::npos && dot > 0 && is_temp_tail(entry.substr(dot + 1));
}

bool remove_if_dead(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {};
  struct stat named {};
  // A shared lock can be had only while no writer holds the exclusive one; holding it until the
  // file is gone keeps a writer that just created the file from taking it meanwhile.
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

void RealFs::remove_dead_temps(const fs::path& folder, std::string_view file_name) {
  const std::string head = "." + temp_stem(file_name) + ".";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.starts_with(head) && is_temp_tail(std::string_view(entry).substr(head.size()))) {
      (void)remove_if_dead(it->path());
    }
  }
}

namespace {

// Creates the new file `path` and takes its lock; its descriptor.
corvanthel_base::Expected<int, IoError> create_locked(const fs::path& path) {
  for (int attempt = 0;; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno_error();
    if (lock_new(fd)) return fd;
    ::close(fd);
    if (attempt == 7) return std::unexpected(IoError::from_errno(EEXIST));
  }
}

// Writes all of `bytes` at the file's offset, or with `at` at that offset.
corvanthel_base::Expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes,
                                                   std::optional<std::uint64_t> at = {}) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        at ? ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(*at + done))
           : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    if (n == 0)
      return std::unexpected(
          IoError::with_message(IoErrorKind::WriteZero, "failed to write whole buffer"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// The new file's bytes written through its descriptor as the producer gives them.
class FdFile final : public NewFile {
 public:
  explicit FdFile(int fd) : fd_(fd) {}
  corvanthel_base::Expected<void, IoError> write(std::span<const std::uint8_t> bytes) override {
    CORVANTHEL_TRY(write_all(fd_, bytes));
    size_ += bytes.size();
    return {};
  }
  corvanthel_base::Expected<void, IoError> write_back(
      std::uint64_t at, std::span<const std::uint8_t> bytes) override {
    if (at > size_ || bytes.size() > size_ - at) return past_the_end();
    return write_all(fd_, bytes, at);
  }
  static std::unexpected<IoError> past_the_end() {
    return std::unexpected(
        IoError::with_message(IoErrorKind::InvalidInput, "a write-back past the end of the file"));
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

// The producer's bytes gathered in memory, for file systems that take a file's bytes whole.
class GatheredFile final : public NewFile {
 public:
  corvanthel_base::Expected<void, IoError> write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  corvanthel_base::Expected<void, IoError> write_back(
      std::uint64_t at, std::span<const std::uint8_t> bytes) override {
    if (at > bytes_.size() || bytes.size() > bytes_.size() - at) return FdFile::past_the_end();
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
    return {};
  }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

corvanthel_base::Expected<void, IoError> AtomicFs::write_new_from(const fs::path& path,
                                                                  const Producer& produce) {
  GatheredFile file;
  CORVANTHEL_TRY(produce(file));
  return write_new(path, file.bytes());
}

corvanthel_base::Expected<void, IoError> RealFs::write_new(const fs::path& path,
                                                           std::span<const std::uint8_t> bytes) {
  return write_new_from(path, [bytes](NewFile& file) { return file.write(bytes); });
}

corvanthel_base::Expected<void, IoError> RealFs::write_new_from(const fs::path& path,
                                                                const Producer& produce) {
  CORVANTHEL_TRY_ASSIGN(const int fd, create_locked(path));
  FdFile file(fd);
  auto produced = produce(file);
  if (produced && !full_sync(fd)) produced = errno_error();
  if (!produced) {
    ::close(fd);
    return produced;
  }
  // The data is on the device; the descriptor stays open for its lock until the file is renamed
  // or removed.
  held_temps().hold(path, fd);
  return {};
}

corvanthel_base::Expected<void, IoError> RealFs::rename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
  held_temps().release(from);
  return {};
}

corvanthel_base::Expected<void, IoError> RealFs::remove(const fs::path& path) {
  const int r = ::unlink(path.c_str());
  const int e = errno;
  held_temps().release(path);
  if (r != 0) return std::unexpected(IoError::from_errno(e));
  return {};
}

corvanthel_base::Expected<void, IoError> RealFs::sync_dir(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_error();
  if (!full_sync(fd)) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(IoError::from_errno(e));
  }
  ::close(fd);
  return {};
}

corvanthel_base::Expected<void, IoError> RealFs::copy_permissions(const fs::path& from,
                                                                  const fs::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return errno_error();
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return errno_error();
  return {};
}

namespace {

// A save refused for a name or a path longer than the file system takes. The reason comes first
// and the path, as long as it was given, last: a message shown on one line, cut at its end, still
// says why.
std::string too_long_text(const fs::path& folder, const fs::path& name, const std::string& shown,
                          const IoError& e) {
  long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (most <= 0) most = NAME_MAX;
  const std::size_t bytes = name.native().size();
  const std::string reason =
      bytes > static_cast<std::size_t>(most)
          ? fmt::format("the file name is {} bytes long, more than the {} the folder takes", bytes,
                        most)
          : std::string("the path is too long");
  return fmt::format("cannot save: {} ({}); {}: {}", reason, to_string(e), kUnchanged, shown);
}

}  // namespace

std::string temp_name(std::string_view file_name) {
  const std::size_t n = g_counter.fetch_add(1, std::memory_order_relaxed);
  return fmt::format(".{}.{}-{}{}", temp_stem(file_name), static_cast<std::uint32_t>(::getpid()), n,
                     kTempSuffix);
}

namespace {

// Replaces the file at `path` with the temporary file that `write_temp` writes; a name taken
// (AlreadyExists) is tried again with the next name unless `own_failure` says the writer itself
// failed.
template <typename WriteTemp>
corvanthel_base::Expected<void, IoError> replace_with(AtomicFs& afs, std::uint64_t retry_delay_ms,
                                                      std::uint32_t retry_count,
                                                      const fs::path& path, WriteTemp write_temp,
                                                      const bool& own_failure) {
  const std::string shown = path.string();
  // 1. A symbolic link is followed to the file it names; a dangling one is replaced itself.
  fs::path target = path;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (!ec) target = std::move(real);
  }
  // 2-3. File name and folder.
  const auto parts = split(target);
  if (!parts) {
    return std::unexpected(IoError::with_message(IoErrorKind::InvalidInput,
                                                 fmt::format("{}: not a file path", shown)));
  }
  const fs::path& folder = parts->folder;
  const fs::path dest = folder / parts->name;
  // 4. The folder chain. The folders this save makes are removed again, while still empty, when
  // it fails, so that a refused save leaves the disk as it found it.
  std::vector<fs::path> made;
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    std::error_code ec;
    if (fs::symlink_status(p, ec).type() != fs::file_type::not_found || p == p.parent_path()) break;
    made.push_back(p);
  }
  struct MadeFolders {
    const std::vector<fs::path>& folders;
    bool keep = false;
    ~MadeFolders() {
      if (keep) return;
      for (const fs::path& p : folders) {
        std::error_code ec;
        fs::remove(p, ec);  // only an empty folder goes
      }
    }
  } made_folders{made};
  {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      IoError e = IoError::from_errno(ec.value());
      return std::unexpected(
          with_text(e.kind, e.os_code,
                    fmt::format("cannot create the folder {}: {}", folder.string(), to_string(e))));
    }
  }
  // 5. The temporary file.
  fs::path temp;
  bool created = false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = folder / temp_name(parts->name.string());
    auto r = write_temp(temp);
    if (r) {
      created = true;
      break;
    }
    if (r.error().kind == IoErrorKind::AlreadyExists && !own_failure) continue;
    (void)afs.remove(temp);
    const IoError& e = r.error();
    std::string text;
    if (e.kind == IoErrorKind::PermissionDenied || e.kind == IoErrorKind::ReadOnlyFilesystem) {
      text = fmt::format("cannot save {}: the folder {} is not writable ({}); {}", shown,
                         folder.string(), to_string(e), kUnchanged);
    } else if (e.kind == IoErrorKind::StorageFull) {
      text =
          fmt::format("cannot save {}: the disk is full ({}); {}", shown, to_string(e), kUnchanged);
    } else if (e.os_code == ENAMETOOLONG) {
      text = too_long_text(folder, parts->name, shown, e);
    } else {
      text = fmt::format("cannot save {}: {}; {}", shown, to_string(e), kUnchanged);
    }
    return std::unexpected(with_text(e.kind, e.os_code, std::move(text)));
  }
  if (!created) {
    return std::unexpected(IoError::with_message(
        IoErrorKind::AlreadyExists,
        fmt::format("{}: could not create a temporary file", folder.string())));
  }
  // 6. Keep the permission bits of the file being replaced.
  struct stat st {};
  if (::stat(dest.c_str(), &st) == 0) (void)afs.copy_permissions(dest, temp);
  // 7. Rename, retrying a refusal while retries remain.
  std::uint64_t delay = retry_delay_ms;
  for (;;) {
    auto r = afs.rename(temp, dest);
    if (r) break;
    const IoError e = r.error();
    if (e.kind == IoErrorKind::PermissionDenied && retry_count > 0) {
      if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      delay = delay > UINT64_MAX / 2 ? UINT64_MAX : delay * 2;
      --retry_count;
      continue;
    }
    (void)afs.remove(temp);
    std::string text;
    if (e.kind == IoErrorKind::CrossesDevices || e.os_code == EXDEV) {
      text = fmt::format(
          "cannot save {}: the temporary file is on a different volume than the destination ({}); "
          "{}",
          shown, to_string(e), kUnchanged);
    } else if (e.kind == IoErrorKind::PermissionDenied) {
      text = fmt::format("cannot save {}: the file is locked or read-only ({}); {}", shown,
                         to_string(e), kUnchanged);
    } else if (e.os_code == ENAMETOOLONG) {
      text = too_long_text(folder, parts->name, shown, e);
    } else {
      text = fmt::format("cannot save {}: {}; {}", shown, to_string(e), kUnchanged);
    }
    return std::unexpected(with_text(e.kind, e.os_code, std::move(text)));
  }
  made_folders.keep = true;
  // 8. Make the rename itself durable.
  (void)afs.sync_dir(folder);
  // What earlier saves of this target left behind when they were cut short.
  afs.remove_dead_temps(folder, parts->name.string());
  return {};
}

}  // namespace

corvanthel_base::Expected<void, IoError> atomic_write_with(AtomicFs& afs,
                                                           std::uint64_t retry_delay_ms,
                                                           std::uint32_t retry_count,
                                                           const fs::path& path,
                                                           std::span<const std::uint8_t> bytes) {
  const bool never = false;
  return replace_with(
      afs, retry_delay_ms, retry_count, path,
      [&](const fs::path& temp) { return afs.write_new(temp, bytes); }, never);
}

corvanthel_base::Expected<void, IoError> atomic_write_produced(AtomicFs& afs,
                                                               std::uint64_t retry_delay_ms,
                                                               std::uint32_t retry_count,
                                                               const fs::path& path,
                                                               const Producer& produce) {
  // Once the producer has run, its failure ends the save: it is not run again under a new name.
  bool produced = false;
  const Producer once = [&](NewFile& file) {
    produced = true;
    return produce(file);
  };
  return replace_with(
      afs, retry_delay_ms, retry_count, path,
      [&](const fs::path& temp) { return afs.write_new_from(temp, once); }, produced);
}

}  // namespace corvanthel_format::atomic
