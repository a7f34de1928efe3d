#include "corvanthel_format/read.hpp"

#include <cerrno>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "readable_size.hpp"

namespace corvanthel_format::read {

std::string detail::readable_size(std::size_t len) {
  if (len < 1000) return fmt::format("{} bytes", len);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double q = static_cast<double>(len);
  int divisions = 0;
  do {
    q /= 1000.0;
    ++divisions;
  } while (q >= 1000.0 && divisions < 4);
  return fmt::format("{:.2f} {}", q, kUnits[divisions - 1]);
}

namespace {

// Closes the descriptor when the read ends.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to `n` bytes into `dst`, repeating short and interrupted reads; the count read.
corvanthel_base::Expected<std::size_t, IoError> read_up_to(int fd, std::uint8_t* dst,
                                                           std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, dst + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

}  // namespace

corvanthel_base::Expected<std::vector<std::uint8_t>, IoError> buffer_for(std::size_t len) {
  std::vector<std::uint8_t> buffer;
  if (len == 0) return buffer;
  try {
    buffer.reserve(len);
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoError::with_message(
        IoErrorKind::OutOfMemory,
        fmt::format("not enough memory to read the whole file ({})", detail::readable_size(len))));
  } catch (const std::length_error&) {
    return std::unexpected(IoError::with_message(
        IoErrorKind::OutOfMemory,
        fmt::format("not enough memory to read the whole file ({})", detail::readable_size(len))));
  }
  return buffer;
}

corvanthel_base::Expected<std::vector<std::uint8_t>, IoError> read_file_with(
    const std::filesystem::path& path, std::size_t piece) {
  // A named pipe is read as what its writer writes, once one opens it (an opening job waits for
  // it); anything else is opened without waiting, and only a file (or a folder, whose first read
  // fails with the system's error) is read, so that a device cannot keep it reading without end.
  struct stat named {};
  const bool pipe = ::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | (pipe ? 0 : O_NONBLOCK | O_NOCTTY))};
  if (f.fd < 0) return std::unexpected(IoError::from_errno(errno));
  struct stat st {};
  std::size_t len = 0;
  if (::fstat(f.fd, &st) == 0) {
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISFIFO(st.st_mode))
      return std::unexpected(
          IoError::with_message(IoErrorKind::InvalidInput, "not a regular file"));
    if (st.st_size > 0) len = static_cast<std::size_t>(st.st_size);
  }
  if (const int flags = ::fcntl(f.fd, F_GETFL);
      flags < 0 || ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::unexpected(IoError::from_errno(errno));
  auto buffer = buffer_for(len);
  if (!buffer) return std::unexpected(buffer.error());
  std::vector<std::uint8_t>& out = *buffer;
  const std::size_t limit = piece == 0 ? 1 : piece;
  for (;;) {
    std::size_t got = 0;
    if (out.size() < out.capacity()) {
      // Within the reserved length: read straight into the buffer.
      const std::size_t n = std::min(limit, out.capacity() - out.size());
      const std::size_t old = out.size();
      out.resize(old + n);
      auto r = read_up_to(f.fd, out.data() + old, n);
      if (!r) return std::unexpected(r.error());
      got = *r;
      out.resize(old + got);
    } else {
      // Past the length the file had: look for growth through a small buffer.
      std::uint8_t probe[65536];
      auto r = read_up_to(f.fd, probe, std::min(limit, sizeof probe));
      if (!r) return std::unexpected(r.error());
      got = *r;
      out.insert(out.end(), probe, probe + got);
    }
    if (got == 0) break;
  }
  return std::move(*buffer);
}

}  // namespace corvanthel_format::read
