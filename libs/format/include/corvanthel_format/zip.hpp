// The native bundle's ZIP form: a writer of stored entries and a reader of stored and deflate
// entries that tests every offset against its buffer and every entry against its CRC-32.
//
// A ZipReader does not change after `create`: several threads may read entries of one reader
// at once. A ZipWriter belongs to one thread, but for `prefault` and the data written through
// `data_at`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_format/error.hpp"

namespace corvanthel_format::zip {

// CRC-32/ISO-HDLC of `bytes` (the checksum of ZIP).
[[nodiscard]] std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// The little-endian 16- or 32-bit value at `offset`; the corrupt error "truncated zip" when it
// lies past the end of `data`.
[[nodiscard]] corvanthel_base::Expected<std::uint16_t, FormatError> u16_at(
    std::span<const std::uint8_t> data, std::uint64_t offset);
[[nodiscard]] corvanthel_base::Expected<std::uint32_t, FormatError> u32_at(
    std::span<const std::uint8_t> data, std::uint64_t offset);

// Builds an archive of stored entries in memory.
class ZipWriter {
 public:
  ZipWriter() = default;

  // Appends one stored entry. Fails, appending nothing, past 65535 entries, for data of 4 GiB or
  // more, when the archive already reaches 4 GiB, and for a name longer than 65535 bytes.
  [[nodiscard]] corvanthel_base::Expected<void, FormatError> add(
      std::string_view name, std::span<const std::uint8_t> data);
  // Appends the headers of one stored entry of `size` bytes whose CRC-32 is `crc`, with the same
  // checks as `add`, and room for its data, which the caller then writes through `data_at`
  // before `finish` (the entries' data on any threads at once). The room holds zeros until then.
  // Bytes that `zero_fill` made ready are written over in place rather than appended.
  [[nodiscard]] corvanthel_base::Expected<void, FormatError> add_unwritten(std::string_view name,
                                                                           std::size_t size,
                                                                           std::uint32_t crc);
  // Where the data of the last entry appended begins: that offset from the start of the archive.
  [[nodiscard]] std::size_t last_data_offset() const { return last_data_; }
  // The archive's bytes at `offset` (of an entry appended), for writing its data in place.
  [[nodiscard]] std::uint8_t* data_at(std::size_t offset) { return local_.data() + offset; }
  // Reserves room for `entries` more entries holding `data_bytes` bytes of names and data, of
  // which `name_bytes` are names, so that a large archive is built and finished without copying
  // what it already holds.
  void reserve(std::size_t data_bytes, std::size_t entries, std::size_t name_bytes = 0);
  // How many bytes the archive can reach without moving (what `reserve` made room for).
  [[nodiscard]] std::size_t room() const { return local_.capacity(); }
  // Makes the first `n` bytes of the archive exist as zeros ahead of the entries that will be
  // written over them (at most the room; never moves the archive), so that a large archive is
  // zero-filled while its bytes are still being made rather than entry by entry afterwards.
  // Bytes past the entries at `finish` are dropped.
  void zero_fill(std::size_t n);
  // Faults in the memory reserved for archive bytes [from, to) (clamped to the room) ahead of
  // their first write, so that several threads can take the page faults of a large archive
  // while the bytes are still being made; nothing is written. False when the system cannot do
  // so (the pages are then faulted in by their first write). Safe on several threads at once,
  // while nothing is appended.
  [[nodiscard]] bool prefault(std::size_t from, std::size_t to) const;
  // The whole archive; fails when it reaches 4 GiB or its directory does.
  [[nodiscard]] corvanthel_base::Expected<std::vector<std::uint8_t>, FormatError> finish() &&;

 private:
  std::vector<std::uint8_t> local_;
  std::vector<std::uint8_t> central_;
  std::uint16_t count_ = 0;
  std::size_t last_data_ = 0;
  // The end of the entries appended; `local_` may reach past it, zero-filled ahead.
  std::size_t end_ = 0;
};

// One central directory record as the reader keeps it.
struct Entry {
  // The name bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD.
  std::string name;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  // Absolute offset of the entry's data in the archive.
  std::uint64_t data_offset = 0;
  std::uint32_t crc32 = 0;
  std::uint16_t method = 0;

  friend bool operator==(const Entry&, const Entry&) = default;
};

class ZipReader {
 public:
  // Parses the end record and the whole central directory of `data`, which must outlive the
  // reader, testing every entry's data range against the buffer.
  [[nodiscard]] static corvanthel_base::Expected<ZipReader, FormatError> create(
      std::span<const std::uint8_t> data);

  // The entries in directory order; entries of one name all stay.
  const std::vector<Entry>& entries() const { return entries_; }

  // The uncompressed bytes of `entry` (an entry of this reader), refusing a declared size above
  // `max` before decoding, stopping deflate output after max + 1 bytes and testing the CRC-32.
  // The output is allocated once at the declared size; when even that cannot be had, the error is
  // of the I/O kind for running out of memory.
  [[nodiscard]] corvanthel_base::Expected<std::vector<std::uint8_t>, FormatError> read(
      const Entry& entry, std::uint64_t max) const;
  // The bytes of a stored `entry` in place, with the checks of `read` (size against `max`, range,
  // CRC-32); the error "unsupported" for a compressed entry, which has no such bytes.
  [[nodiscard]] corvanthel_base::Expected<std::span<const std::uint8_t>, FormatError> view(
      const Entry& entry, std::uint64_t max) const;

 private:
  // `read` but for running out of memory.
  corvanthel_base::Expected<std::vector<std::uint8_t>, FormatError> read_within(
      const Entry& entry, std::uint64_t max) const;

  std::vector<Entry> entries_;
  std::span<const std::uint8_t> data_;
};

}  // namespace corvanthel_format::zip
