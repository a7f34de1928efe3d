// Whole-file reading with one exact allocation.
//
// Both functions keep no state and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_format/error.hpp"

namespace corvanthel_format::read {

// The piece size every caller passes to `read_file_with` (64 MiB).
inline constexpr std::size_t kReadPiece = 67'108'864;

// The whole file at `path`, read in passes of at most `piece` bytes (at least 1) into a buffer
// reserved once at the file's length. A file that grows while it is read is read to its new end.
// A FIFO, a device or a socket is refused as "not a regular file" before a byte is read (opening
// it does not wait for a writer); a folder gives the system's error of its first read.
[[nodiscard]] corvanthel_base::Expected<std::vector<std::uint8_t>, IoError> read_file_with(
    const std::filesystem::path& path, std::size_t piece);

// An empty buffer whose capacity is exactly `len`, or an out-of-memory error "not enough memory
// to read the whole file ({})" with the size in decimal units ("999 bytes", "1.50 KB").
[[nodiscard]] corvanthel_base::Expected<std::vector<std::uint8_t>, IoError> buffer_for(
    std::size_t len);

}  // namespace corvanthel_format::read
