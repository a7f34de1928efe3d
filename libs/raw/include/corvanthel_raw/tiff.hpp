// A small, defensive reader of the TIFF structure of camera raw files: a byte-order view over
// borrowed bytes, its image file directories (the next-directory chain, SubIFDs and EXIF
// directories, with a loop guard) and entry values as unsigned integers, floating-point numbers
// or text. No read touches a byte outside the view, and nothing fails: a value that cannot be
// read is absent. Views and directories are plain values, safe to read from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanthel_raw {

// One directory entry.
struct Entry {
  // Absolute position in the view of the value data: the entry's own 4-byte value field when
  // the value fits in it, else the offset stored there.
  std::uint64_t position = 0;
  std::uint32_t count = 0;
  std::uint16_t tag = 0;
  std::uint16_t type = 0;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// One image file directory.
struct Ifd {
  std::vector<Entry> entries;  // in file order
  std::uint32_t offset = 0;    // where the directory was read

  // The first entry with tag number `tag`, or null.
  [[nodiscard]] const Entry* find(std::uint16_t tag) const;

  friend bool operator==(const Ifd&, const Ifd&) = default;
};

// The first entry of `entries` with tag number `tag`, or null.
[[nodiscard]] const Entry* find_entry(std::span<const Entry> entries, std::uint16_t tag);

// The size in bytes of one value of TIFF field type `type` (1 to 13); 0 for any other type.
[[nodiscard]] std::size_t tiff_type_size(std::uint16_t type);

class Tiff {
 public:
  // The view over `bytes` (borrowed: they must outlive it) when they start with one of the six
  // signatures and hold at least 8 bytes.
  [[nodiscard]] static std::optional<Tiff> open(std::span<const std::uint8_t> bytes);
  // A view over `bytes` in the given byte order without a header (first_ifd 0): a maker note
  // whose own offsets count from its start.
  [[nodiscard]] static Tiff with_order(std::span<const std::uint8_t> bytes, bool little_endian);
  // Whether the first four of `bytes` are one of the six TIFF-like signatures: "II*\0",
  // "IIU\0" (Panasonic), "IIRO" and "IIRS" (Olympus), "MM\0*", "MMOR" (Olympus).
  [[nodiscard]] static bool has_signature(std::span<const std::uint8_t> bytes);

  // The directory at `offset`, or nothing when it holds 0 or more than 4,096 entries, lies
  // outside the view, or has an entry whose out-of-line value offset cannot be read.
  [[nodiscard]] std::optional<Ifd> ifd_at(std::uint64_t offset) const;
  // Every reachable directory, at most 64, in pre-order: a directory, its EXIF directories,
  // its SubIFDs (each with everything below it), then its next directory.
  [[nodiscard]] std::vector<Ifd> all_ifds() const;

  // Value `index` of an integer entry (BYTE, UNDEFINED, SHORT, LONG, IFD, or a signed integer
  // that is not negative).
  [[nodiscard]] std::optional<std::uint32_t> uint(const Entry& entry, std::uint32_t index) const;
  // The first value of the first entry with `tag`, with `uint`; absent with the entry.
  [[nodiscard]] std::optional<std::uint32_t> tag_uint(std::span<const Entry> entries,
                                                      std::uint16_t tag) const;
  // The first 1,048,576 values with `uint`; empty when any of them is absent.
  [[nodiscard]] std::vector<std::uint32_t> uints(const Entry& entry) const;
  // Value `index` of any numeric entry as a finite 64-bit float.
  [[nodiscard]] std::optional<double> float_(const Entry& entry, std::uint32_t index) const;
  // The first 1,048,576 values of the first entry with `tag`, with `float_`; empty when the
  // entry is absent, has no value, or any value is absent.
  [[nodiscard]] std::vector<double> tag_floats(std::span<const Entry> entries,
                                               std::uint16_t tag) const;
  // The entry's bytes as text: cut at the first zero byte, decoded as UTF-8 (U+FFFD for each
  // invalid sequence) and trimmed of white space; absent when empty or outside the view.
  [[nodiscard]] std::optional<std::string> ascii(const Entry& entry) const;

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return bytes_; }
  [[nodiscard]] std::uint32_t first_ifd() const { return first_ifd_; }
  [[nodiscard]] bool little_endian() const { return little_endian_; }

  // The 16- and 32-bit values at `at` in the view's byte order, when they lie inside it.
  [[nodiscard]] std::optional<std::uint16_t> u16(std::uint64_t at) const;
  [[nodiscard]] std::optional<std::uint32_t> u32(std::uint64_t at) const;

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint32_t first_ifd_ = 0;
  bool little_endian_ = true;
};

}  // namespace corvanthel_raw
