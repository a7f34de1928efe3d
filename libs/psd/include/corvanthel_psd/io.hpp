// The bounds-checked byte cursor every PSD parser reads through, the big-endian appends every
// writer uses, and the two string forms PSD structures share (length-prefixed bytes and counted
// UTF-16 units). Nothing here allocates more than the data holds or reads past its end.
#pragma once

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_psd/error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel_psd {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 4>;

// The 4 bytes of a four-character literal such as "8BIM".
[[nodiscard]] constexpr Key key_of(const char (&text)[5]) {
  return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
          static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

// A copy of the bytes; a large one asks for huge pages first (only a hint).
[[nodiscard]] Bytes copy_bytes(std::span<const std::uint8_t> bytes);

// Has the pages under `length` bytes at `data` faulted in by threads taking `piece` bytes or more
// each, before they are written (see io.cpp).
void fault_in_parallel(const void* data, std::size_t length, std::size_t piece);
// The same for the next n bytes of `out`'s spare capacity (no more than it has), which a writer
// is about to append: several threads share the kernel's clearing of those fresh pages.
void fault_in_room(const Bytes& out, std::size_t n);

// A cursor over borrowed bytes, big-endian unless `little_endian` is set. A fixed-width read that
// fails leaves the position unchanged; error offsets count from the start of this reader.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data, bool little_endian = false)
      : little_endian(little_endian), data_(data) {}

  bool little_endian = false;

  [[nodiscard]] std::size_t position() const { return pos_; }
  [[nodiscard]] std::size_t len() const { return data_.size(); }
  [[nodiscard]] std::size_t remaining() const { return data_.size() - pos_; }
  [[nodiscard]] bool at_end() const { return pos_ == data_.size(); }
  // The bytes not read yet, without consuming them.
  [[nodiscard]] std::span<const std::uint8_t> rest() const { return data_.subspan(pos_); }
  [[nodiscard]] std::span<const std::uint8_t> data() const { return data_; }

  // UnexpectedEof for a read of n bytes at the current position, when fewer remain.
  [[nodiscard]] PsdError eof(std::uint64_t n) const { return PsdError::eof(pos_, n - remaining()); }

  [[nodiscard]] Result<std::uint8_t> u8() {
    if (remaining() < 1) return std::unexpected(eof(1));
    return data_[pos_++];
  }
  [[nodiscard]] Result<std::uint16_t> u16() {
    auto v = fixed<2>();
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<std::uint16_t>(*v);
  }
  [[nodiscard]] Result<std::int16_t> i16() {
    auto v = fixed<2>();
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(*v));
  }
  [[nodiscard]] Result<std::uint32_t> u32() {
    auto v = fixed<4>();
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<std::uint32_t>(*v);
  }
  [[nodiscard]] Result<std::int32_t> i32() {
    auto v = fixed<4>();
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
  }
  [[nodiscard]] Result<std::uint64_t> u64() { return fixed<8>(); }
  [[nodiscard]] Result<std::int64_t> i64() {
    auto v = fixed<8>();
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<std::int64_t>(*v);
  }
  [[nodiscard]] Result<double> f64() {
    auto v = fixed<8>();
    if (!v) return std::unexpected(std::move(v.error()));
    double d;
    const std::uint64_t bits = *v;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  template <std::size_t N>
  [[nodiscard]] Result<std::array<std::uint8_t, N>> array() {
    if (remaining() < N) return std::unexpected(eof(N));
    std::array<std::uint8_t, N> a;
    std::memcpy(a.data(), data_.data() + pos_, N);
    pos_ += N;
    return a;
  }
  // The next n bytes, borrowed.
  [[nodiscard]] Result<std::span<const std::uint8_t>> bytes_u64(std::uint64_t n) {
    if (remaining() < n) return std::unexpected(eof(n));
    const auto s = data_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return s;
  }
  // The next n bytes, copied.
  [[nodiscard]] Result<Bytes> copy(std::uint64_t n) {
    auto s = bytes_u64(n);
    if (!s) return std::unexpected(std::move(s.error()));
    return copy_bytes(*s);
  }
  [[nodiscard]] Result<void> skip(std::uint64_t n) {
    if (remaining() < n) return std::unexpected(eof(n));
    pos_ += static_cast<std::size_t>(n);
    return {};
  }
  // A reader over the next n bytes with the same byte order; this reader moves past them.
  [[nodiscard]] Result<Reader> sub(std::uint64_t n) {
    auto s = bytes_u64(n);
    if (!s) return std::unexpected(std::move(s.error()));
    return Reader(*s, little_endian);
  }
  // A section length: 8 bytes in PSB files, else 4.
  [[nodiscard]] Result<std::uint64_t> len_field(bool psb) {
    if (psb) return u64();
    auto v = u32();
    if (!v) return std::unexpected(std::move(v.error()));
    return std::uint64_t{*v};
  }
  // Moves to the end, for the readers that take everything left.
  void skip_to_end() { pos_ = data_.size(); }

 private:
  template <std::size_t N>
  [[nodiscard]] Result<std::uint64_t> fixed() {
    if (remaining() < N) return std::unexpected(eof(N));
    std::uint64_t v = 0;
    const std::uint8_t* p = data_.data() + pos_;
    if (little_endian)
      for (std::size_t i = N; i-- > 0;) v = (v << 8) | p[i];
    else
      for (std::size_t i = 0; i < N; ++i) v = (v << 8) | p[i];
    pos_ += N;
    return v;
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// A length byte, that many bytes, and padding so the three fill a multiple of `alignment`.
[[nodiscard]] Result<Bytes> read_pascal(Reader& r, std::uint16_t alignment);
// Writes at most the first 255 bytes, then zero padding to a multiple of `alignment`.
void write_pascal(Bytes& out, std::span<const std::uint8_t> bytes, std::uint16_t alignment);
// A 32-bit count and that many 16-bit units; the count is checked against the data first.
[[nodiscard]] Result<std::vector<std::uint16_t>> read_unicode_units(Reader& r);

// UTF-16 code units as UTF-8, one U+FFFD per unpaired surrogate; zero units are kept.
using corvanthel_base::utf16_lossy;
// The same without the trailing zero units (all of them).
[[nodiscard]] std::string utf16_lossy_trimmed(std::span<const std::uint16_t> units);
// The UTF-16 code units of UTF-8 text (invalid sequences become U+FFFD).
[[nodiscard]] std::vector<std::uint16_t> utf16_units(std::string_view text);

// Big-endian appends.
inline void put(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void put_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }
inline void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void put_i16(Bytes& out, std::int16_t v) { put_u16(out, static_cast<std::uint16_t>(v)); }
inline void put_u32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void put_i32(Bytes& out, std::int32_t v) { put_u32(out, static_cast<std::uint32_t>(v)); }
inline void put_u64(Bytes& out, std::uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void put_f64(Bytes& out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  put_u64(out, bits);
}
// Overwrites a placeholder written earlier at `at`.
inline void patch_u32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline void patch_u64(Bytes& out, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}
// Patches a 32-bit length counted from just after its field at `at` to the end of `out`;
// LimitExceeded when it does not fit in 32 bits.
[[nodiscard]] Result<void> patch_len32(Bytes& out, std::size_t at);
// The same with an 8-byte field when psb, else 4 bytes.
[[nodiscard]] Result<void> patch_len(Bytes& out, std::size_t at, bool psb);

// The message of every 32-bit length that cannot hold its section.
inline constexpr std::string_view kTooLargeFor32 = "section too large for 32-bit length (use PSB)";

}  // namespace corvanthel_psd
