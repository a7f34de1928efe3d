// A small TIFF writer for the tests, independent of the reader: directories of entries laid out
// in either byte order, with values that do not fit in an entry stored after their directory.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthel_raw::testing {

// One entry: its tag, type, count and value bytes in the file's byte order.
struct Field {
  std::uint16_t tag = 0, type = 0;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> data;
};

class TiffWriter {
 public:
  // A header of the given byte order (or `signature`, four bytes) whose first directory
  // offset is 0 until `set_first` sets it.
  explicit TiffWriter(bool little_endian, std::string_view signature = {}) : le_(little_endian) {
    if (signature.empty())
      signature = little_endian ? std::string_view("II*\0", 4) : std::string_view("MM\0*", 4);
    bytes.assign(signature.begin(), signature.end());
    append32(0);
  }

  std::vector<std::uint8_t> bytes;

  void set_first(std::uint32_t offset) { put32(4, offset); }

  void append16(std::uint32_t v) { put(bytes.size(), v, 2, true); }
  void append32(std::uint32_t v) { put(bytes.size(), v, 4, true); }
  void put32(std::size_t at, std::uint32_t v) { put(at, v, 4, false); }

  // Value bytes of integers of `size` bytes each, in this writer's byte order.
  std::vector<std::uint8_t> ints(std::initializer_list<std::uint64_t> values, int size) const {
    std::vector<std::uint8_t> out;
    for (const std::uint64_t v : values)
      for (int i = 0; i < size; ++i) {
        const int shift = 8 * (le_ ? i : size - 1 - i);
        out.push_back(static_cast<std::uint8_t>(v >> shift));
      }
    return out;
  }

  Field shorts(std::uint16_t tag, std::initializer_list<std::uint64_t> v) const {
    return {tag, 3, static_cast<std::uint32_t>(v.size()), ints(v, 2)};
  }
  Field longs(std::uint16_t tag, std::initializer_list<std::uint64_t> v) const {
    return {tag, 4, static_cast<std::uint32_t>(v.size()), ints(v, 4)};
  }
  // Numerator and denominator pairs of type 5 (or 10 with `type`).
  Field rationals(std::uint16_t tag, std::initializer_list<std::uint64_t> pairs,
                  std::uint16_t type = 5) const {
    return {tag, type, static_cast<std::uint32_t>(pairs.size() / 2), ints(pairs, 4)};
  }
  static Field text(std::uint16_t tag, std::string_view s, bool zero = true) {
    std::vector<std::uint8_t> d(s.begin(), s.end());
    if (zero) d.push_back(0);
    return {tag, 2, static_cast<std::uint32_t>(d.size()), d};
  }

  // Sets the value of `tag` in the directory at `at` written from `fields` (in their order), a
  // value of four bytes or fewer held in the entry: for pointers forward, known only later.
  void put_value(std::uint32_t at, const std::vector<Field>& fields, std::uint16_t tag,
                 std::uint32_t v) {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].tag == tag) put(at + 2 + 12 * i + 8, v, fields[i].data.size() == 2 ? 2 : 4, false);
  }

  // Writes a directory of `fields` at the end (after a pad to an even offset), its large
  // values after it, and gives its offset; `next` is where its next-directory field lies.
  std::uint32_t ifd(const std::vector<Field>& fields, std::size_t* next = nullptr) {
    if (bytes.size() % 2) bytes.push_back(0);
    const auto at = static_cast<std::uint32_t>(bytes.size());
    append16(static_cast<std::uint32_t>(fields.size()));
    std::vector<std::pair<std::size_t, const Field*>> later;
    for (const Field& f : fields) {
      append16(f.tag);
      append16(f.type);
      append32(f.count);
      if (f.data.size() <= 4) {
        std::vector<std::uint8_t> field = f.data;
        field.resize(4, 0);
        bytes.insert(bytes.end(), field.begin(), field.end());
      } else {
        later.push_back({bytes.size(), &f});
        append32(0);
      }
    }
    if (next) *next = bytes.size();
    append32(0);
    for (const auto& [slot, f] : later) {
      if (bytes.size() % 2) bytes.push_back(0);
      put32(slot, static_cast<std::uint32_t>(bytes.size()));
      bytes.insert(bytes.end(), f->data.begin(), f->data.end());
    }
    return at;
  }

 private:
  void put(std::size_t at, std::uint64_t v, int size, bool grow) {
    if (grow) bytes.resize(bytes.size() + static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
      bytes[at + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(v >> (8 * (le_ ? i : size - 1 - i)));
  }

  bool le_;
};

}  // namespace corvanthel_raw::testing
