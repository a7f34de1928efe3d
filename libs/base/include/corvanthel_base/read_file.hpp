// Whole regular files read by path, for the readers of stored settings, fonts and other files
// that the program itself expects to find as plain files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "corvanthel_base/expected.hpp"

namespace corvanthel_base {

// Every byte of the regular file at `path`, or why it cannot be had: the system's message for a
// failing open or read (a missing file among them), "is a folder", "not a regular file" (a FIFO,
// a device, a socket), "not enough memory to read the file", or "the file changed size while it
// was read". The file is opened without blocking and checked before a byte is read, so that a
// FIFO without a writer cannot hold the caller; it is read to the length it had when opened and
// no further, so that a file that keeps growing cannot keep the caller reading. With `most`, only
// the file's first `most` bytes are read (all of a shorter file), and what follows them is not
// looked at.
[[nodiscard]] Expected<std::vector<std::uint8_t>, std::string> read_regular_file(
    const std::filesystem::path& path, std::size_t most = std::numeric_limits<std::size_t>::max());

}  // namespace corvanthel_base
