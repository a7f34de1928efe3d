// The TIFF and BigTIFF directory reader: the file header, one directory's entries, typed entry
// values, and the page list of every directory of a file (main chain and SubIFD trees). Works on
// the file bytes alone and never reads pixel data.
#pragma once

#include "corvanthel_codecs/error.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::tiff {

struct IfdEntry {
  std::uint64_t count = 0;
  // Absolute file position of the first value byte (the value field itself or its offset).
  std::uint64_t value_offset = 0;
  std::uint16_t tag = 0;
  std::uint16_t field_type = 0;
  friend bool operator==(const IfdEntry&, const IfdEntry&) = default;
};

struct Ifd {
  std::vector<IfdEntry> entries;  // in file order; entries of unsupported type left out
  std::uint64_t offset = 0;
  std::uint64_t next = 0;       // next-directory link; 0 ends the chain
  std::uint64_t next_link = 0;  // position of the link field (end of the entry table)
  friend bool operator==(const Ifd&, const Ifd&) = default;
};

// Bytes of one value of a field type; 0 for an unsupported type.
[[nodiscard]] std::uint8_t type_size(std::uint16_t field_type);

struct File {
  std::span<const std::uint8_t> data;
  std::uint64_t length = 0;
  std::uint64_t first_ifd = 0;
  bool little_endian = true;
  bool big = false;

  // The header of classic TIFF or BigTIFF; none when the bytes do not start with one.
  [[nodiscard]] static std::optional<File> open(std::span<const std::uint8_t> bytes);

  [[nodiscard]] std::optional<Ifd> ifd(std::uint64_t offset) const;
  [[nodiscard]] std::optional<std::uint64_t> uint(const IfdEntry& entry, std::uint64_t index) const;
  [[nodiscard]] std::optional<std::vector<std::uint64_t>> tag_uints(
      std::span<const IfdEntry> entries, std::uint16_t tag, std::uint64_t max) const;
  [[nodiscard]] std::optional<double> tag_f64(std::span<const IfdEntry> entries,
                                              std::uint16_t tag) const;

  // An unsigned number of `size` bytes (1 to 8) at `at` in the file's byte order; none when it
  // does not lie inside the file.
  [[nodiscard]] std::optional<std::uint64_t> read(std::uint64_t at, unsigned size) const;
};

// The first entry with the tag, or null.
[[nodiscard]] const IfdEntry* find(std::span<const IfdEntry> entries, std::uint16_t tag);

enum class SubfileKind : std::uint8_t { Full, Reduced, Mask };
[[nodiscard]] std::string_view name(SubfileKind k);

struct PageInfo {
  std::optional<std::size_t> parent;  // the page whose SubIFDs led here; none on the main chain
  std::uint64_t offset = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SubfileKind kind = SubfileKind::Full;
  friend bool operator==(const PageInfo&, const PageInfo&) = default;
};

struct TiffInfo {
  std::vector<PageInfo> pages;  // depth-first walk order
  bool big = false;
  bool little_endian = true;
  bool complete = true;  // false when a chain stopped early (loop, unreadable directory, cap)
  friend bool operator==(const TiffInfo&, const TiffInfo&) = default;

  // The first main-chain Full page with a size; page 0 when none qualifies; none when empty.
  [[nodiscard]] std::optional<std::size_t> default_page() const;
};

inline constexpr std::size_t kMaxPages = 10000;
inline constexpr std::size_t kMaxSubIfds = 256;
inline constexpr unsigned kMaxSubIfdDepth = 4;

[[nodiscard]] corvanthel_base::Expected<TiffInfo, CodecError> info_of(const File& file);
[[nodiscard]] corvanthel_base::Expected<TiffInfo, CodecError> tiff_info(
    std::span<const std::uint8_t> bytes);
// The orientation (1 to 8) of a page, the default page when none is given; 1 on any failure.
[[nodiscard]] std::uint16_t orientation(std::span<const std::uint8_t> bytes,
                                        std::optional<std::size_t> page = std::nullopt);

}  // namespace corvanthel_codecs::tiff
