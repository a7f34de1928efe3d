#include "corvanthel_psd/packbits.hpp"

#include <algorithm>
#include <cstring>

namespace corvanthel_psd::packbits {

namespace {

// Packets hold at most 128 bytes. With room on both sides, a copy of fixed size (16 bytes for the
// many short packets, 128 for the others) is cheaper than one of the packet's own size; the bytes
// past the packet are overwritten by the packets that follow.
constexpr std::size_t kShort = 16;
constexpr std::size_t kPacket = 128;

// The fixed size to copy for a packet of n bytes with `room` bytes writable, or n.
inline std::size_t copy_size(std::size_t n, std::size_t room) {
  if (n <= kShort && room >= kShort) return kShort;
  return room >= kPacket ? kPacket : n;
}

}  // namespace

Result<void> decode_row(std::span<const std::uint8_t> packed, std::uint8_t* out,
                        std::size_t row_length, std::size_t room) {
  const std::uint8_t* in = packed.data();
  const std::uint8_t* const end = in + packed.size();
  std::size_t at = 0;
  while (at < row_length) {
    if (in == end) return std::unexpected(PsdError::decompression("PackBits row ended early"));
    const std::uint8_t h = *in++;
    if (h == 128) continue;
    if (h > 128) {
      const std::size_t n = 257u - h;
      if (in == end) return std::unexpected(PsdError::decompression("PackBits run truncated"));
      if (n > row_length - at)
        return std::unexpected(PsdError::decompression("PackBits run overflows row"));
      switch (copy_size(n, room - at)) {
        case kShort: std::memset(out + at, *in, kShort); break;
        case kPacket: std::memset(out + at, *in, kPacket); break;
        default: std::memset(out + at, *in, n);
      }
      ++in;
      at += n;
    } else {
      const std::size_t n = std::size_t{h} + 1;
      if (n > static_cast<std::size_t>(end - in))
        return std::unexpected(PsdError::decompression("PackBits literal truncated"));
      if (n > row_length - at)
        return std::unexpected(PsdError::decompression("PackBits literal overflows row"));
      switch (copy_size(n, std::min(room - at, static_cast<std::size_t>(end - in)))) {
        case kShort: std::memcpy(out + at, in, kShort); break;
        case kPacket: std::memcpy(out + at, in, kPacket); break;
        default: std::memcpy(out + at, in, n);
      }
      in += n;
      at += n;
    }
  }
  return {};
}

Result<void> decode_into(std::span<const std::uint8_t> packed, std::size_t row_length, Bytes& out) {
  const std::size_t start = out.size();
  out.resize(start + row_length);
  auto r = decode_row(packed, out.data() + start, row_length, row_length);
  if (!r) out.resize(start);
  return r;
}

std::size_t encode_row(std::span<const std::uint8_t> row, std::uint8_t* const out) {
  const std::uint8_t* p = row.data();
  const std::size_t n = row.size();
  std::uint8_t* o = out;
  std::size_t i = 0;
  while (i < n) {
    if (i + 1 < n && p[i] == p[i + 1]) {
      std::size_t count = 2;
      while (i + count < n && count < 128 && p[i + count] == p[i]) ++count;
      *o++ = static_cast<std::uint8_t>(257 - count);
      *o++ = p[i];
      i += count;
      continue;
    }
    const std::size_t begin = i;
    const std::size_t limit = std::min(n, begin + 128);
    ++i;
    while (i < limit && !(i + 2 < n && p[i] == p[i + 1] && p[i] == p[i + 2])) ++i;
    const std::size_t len = i - begin;
    *o++ = static_cast<std::uint8_t>(len - 1);
    std::memcpy(o, p + begin, len);
    o += len;
  }
  return static_cast<std::size_t>(o - out);
}

void encode(std::span<const std::uint8_t> row, Bytes& out) {
  const std::size_t start = out.size();
  out.resize(start + max_packed(row.size()));
  out.resize(start + encode_row(row, out.data() + start));
}

}  // namespace corvanthel_psd::packbits
