#include "corvanthel_base/read_file.hpp"

#include <cerrno>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanthel_base {

namespace {

struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string system_message(int err) { return std::generic_category().message(err); }

// Reads into `dst` until `n` bytes are in or the file ends; the count, or the failing errno as a
// negative number.
std::ptrdiff_t read_fully(int fd, std::uint8_t* dst, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, dst + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -static_cast<std::ptrdiff_t>(errno);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<std::ptrdiff_t>(got);
}

}  // namespace

Expected<std::vector<std::uint8_t>, std::string> read_regular_file(
    const std::filesystem::path& path, std::size_t most) {
  OwnedFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return std::unexpected(system_message(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(system_message(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::string("is a folder"));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  // A regular file reads the same with and without the flag; it is cleared all the same.
  if (const int flags = ::fcntl(file.fd, F_GETFL);
      flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::unexpected(system_message(errno));
  const auto length = static_cast<std::uintmax_t>(st.st_size);
  // The whole file is read one byte past its length, where a read finds any growth; a part of
  // it, to the part's end.
  const bool whole = length < most;
  const std::uintmax_t want = whole ? length + 1 : most;
  std::vector<std::uint8_t> bytes;
  try {
    if (want > bytes.max_size()) throw std::length_error("file length");
    bytes.resize(static_cast<std::size_t>(want));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("not enough memory to read the file"));
  } catch (const std::length_error&) {
    return std::unexpected(std::string("not enough memory to read the file"));
  }
  const std::ptrdiff_t got = read_fully(file.fd, bytes.data(), bytes.size());
  if (got < 0) return std::unexpected(system_message(static_cast<int>(-got)));
  if (static_cast<std::uintmax_t>(got) != (whole ? length : want))
    return std::unexpected(std::string("the file changed size while it was read"));
  bytes.resize(static_cast<std::size_t>(whole ? length : want));
  return bytes;
}

}  // namespace corvanthel_base
