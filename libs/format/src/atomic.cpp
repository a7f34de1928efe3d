#include "corvanthel_format/atomic.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    if (s.empty()) continue;                // a trailing separator
    if (s == "." && !leading) continue;     // "a/./b" and "a/b/." name b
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

}  // namespace

std::expected<void, IoError> RealFs::write_new(const fs::path& path,
                                               std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno_error();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return std::unexpected(IoError::from_errno(e));
    }
    if (n == 0) {
      ::close(fd);
      return std::unexpected(IoError::with_message(IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    done += static_cast<std::size_t>(n);
  }
  if (!full_sync(fd)) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(IoError::from_errno(e));
  }
  if (::close(fd) != 0 && errno != EINTR) return errno_error();
  return {};
}

std::expected<void, IoError> RealFs::rename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
  return {};
}

std::expected<void, IoError> RealFs::remove(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return errno_error();
  return {};
}

std::expected<void, IoError> RealFs::sync_dir(const fs::path& dir) {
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

std::expected<void, IoError> RealFs::copy_permissions(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return errno_error();
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return errno_error();
  return {};
}

std::string temp_name(std::string_view file_name) {
  const std::size_t n = g_counter.fetch_add(1, std::memory_order_relaxed);
  const std::string text = corvanthel_base::utf8_lossy(file_name);
  // Cut after 64 characters; a character's continuation bytes stay with it.
  std::size_t cut = 0;
  std::size_t chars = 0;
  while (cut < text.size() && chars < 64) {
    ++cut;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    ++chars;
  }
  return fmt::format(".{}.{}-{}.zvsave.tmp", std::string_view(text).substr(0, cut),
                     static_cast<std::uint32_t>(::getpid()), n);
}

std::expected<void, IoError> atomic_write_with(AtomicFs& afs, std::uint64_t retry_delay_ms,
                                               std::uint32_t retry_count, const fs::path& path,
                                               std::span<const std::uint8_t> bytes) {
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
    return std::unexpected(
        IoError::with_message(IoErrorKind::InvalidInput, fmt::format("{}: not a file path", shown)));
  }
  const fs::path& folder = parts->folder;
  const fs::path dest = folder / parts->name;
  // 4. The folder chain.
  {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      IoError e = IoError::from_errno(ec.value());
      return std::unexpected(with_text(
          e.kind, e.os_code, fmt::format("cannot create the folder {}: {}", folder.string(), to_string(e))));
    }
  }
  // 5. The temporary file.
  fs::path temp;
  bool created = false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = folder / temp_name(parts->name.string());
    auto r = afs.write_new(temp, bytes);
    if (r) {
      created = true;
      break;
    }
    if (r.error().kind == IoErrorKind::AlreadyExists) continue;
    (void)afs.remove(temp);
    const IoError& e = r.error();
    std::string text;
    if (e.kind == IoErrorKind::PermissionDenied || e.kind == IoErrorKind::ReadOnlyFilesystem) {
      text = fmt::format("cannot save {}: the folder {} is not writable ({}); {}", shown,
                         folder.string(), to_string(e), kUnchanged);
    } else if (e.kind == IoErrorKind::StorageFull) {
      text = fmt::format("cannot save {}: the disk is full ({}); {}", shown, to_string(e), kUnchanged);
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
          "cannot save {}: the temporary file is on a different volume than the destination ({}); {}",
          shown, to_string(e), kUnchanged);
    } else if (e.kind == IoErrorKind::PermissionDenied) {
      text = fmt::format("cannot save {}: the file is locked or read-only ({}); {}", shown,
                         to_string(e), kUnchanged);
    } else {
      text = fmt::format("cannot save {}: {}; {}", shown, to_string(e), kUnchanged);
    }
    return std::unexpected(with_text(e.kind, e.os_code, std::move(text)));
  }
  // 8. Make the rename itself durable.
  (void)afs.sync_dir(folder);
  return {};
}

}  // namespace corvanthel_format::atomic
