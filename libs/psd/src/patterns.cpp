/*
 * Reads and writes patterns, both as a whole pattern file and as the length-prefixed, padded
 * records of a block. The two containers share `read_pattern` and `write_pattern`, which handle a
 * header and a list of arrays, one per channel slot, where an unwritten slot is a lone zero.
 * `read_array` checks and decodes one array, and `place_channel_plane` sets it into a zeroed plane
 * of the pattern's full size, so that the planes of a pattern all cover the same rectangle. Size
 * limits are tested before an array is decoded.
 */
#include "corvanthel_psd/patterns.hpp"

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_psd/layer.hpp"
#include "corvanthel_base/try.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace corvanthel_psd {

namespace {

constexpr std::uint32_t kMaxPatternSide = 30000;
constexpr std::size_t kArrayHeader = 23;  // depth 4, rectangle 16, depth 2, compression 1
// Colour slots written whatever the mode. The reader goes through the stated number plus two,
// hence the two arrays after the loop in `write_pattern`.
constexpr std::uint32_t kWrittenChannels = 24;

bool valid_depth(std::uint32_t d) { return d == 1 || d == 8 || d == 16 || d == 32; }

PsdError outside() {
  return PsdError::invalid("pattern channel rectangle falls outside pattern rectangle");
}

// The distance between two edges, 1 to 30000. The subtraction is checked because the edges may be
// any 32-bit values: from -2147483648 to 1 does not fit a signed 32-bit result.
Result<std::uint32_t> span_of(std::int32_t from, std::int32_t to, std::string_view overflow) {
  std::int32_t d = 0;
  if (__builtin_sub_overflow(to, from, &d)) return std::unexpected(PsdError::limit(overflow));
  if (d < 1 || static_cast<std::uint32_t>(d) > kMaxPatternSide)
    return std::unexpected(PsdError::limit("pattern size"));
  return static_cast<std::uint32_t>(d);
}

std::size_t colour_planes(std::uint32_t mode) {
  return mode == 3 || mode == 9 ? 3 : mode == 4 ? 4 : 1;
}

// Bytes of full-size planes for one pattern: `decoded` counts each array, `padded` just those
// whose own rectangle is smaller than the pattern's. A tiny channel in a large pattern takes
// little input but costs a whole plane, so it has a limit of its own.
struct Totals {
  std::uint64_t decoded = 0;
  std::uint64_t padded = 0;
};

// One written array of the list: its channel decoded and placed into a full pattern plane.
Result<std::pair<Bytes, std::uint16_t>> read_array(Reader& list, std::uint32_t length,
                                                   const layer::Rect& pattern, std::uint32_t width,
                                                   std::uint32_t height, Totals& totals) {
  // `length` includes the 23 header bytes, so this keeps the subtraction below from wrapping.
  if (length < kArrayHeader)
    return std::unexpected(PsdError::invalid("short virtual memory array"));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t depth32, list.u32());
  CORVANTHEL_TRY_ASSIGN(const layer::Rect rect, layer::Rect::read(list));
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t depth16, list.u16());
  CORVANTHEL_TRY_ASSIGN(const std::uint8_t method, list.u8());
  const std::uint16_t depth = valid_depth(depth16) ? depth16 : static_cast<std::uint16_t>(depth32);
  if (!valid_depth(depth))
    return std::unexpected(PsdError::invalid(fmt::format("pattern depth {}", depth)));
  CORVANTHEL_TRY_ASSIGN(const auto data, list.bytes_u64(length - kArrayHeader));
  // The order of the edges is checked before their differences become unsigned; an empty rectangle
  // passes here.
  if (rect.right < rect.left || rect.bottom < rect.top || rect.left < pattern.left ||
      rect.top < pattern.top || rect.right > pattern.right || rect.bottom > pattern.bottom)
    return std::unexpected(outside());
  const std::uint64_t cw = static_cast<std::uint64_t>(std::int64_t{rect.right} - rect.left);
  const std::uint64_t ch = static_cast<std::uint64_t>(std::int64_t{rect.bottom} - rect.top);
  const PlaneLayout channel{1, cw, ch, depth, false};
  const PlaneLayout full{1, width, height, depth, false};
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t size, channel.total_bytes());
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t full_size, full.total_bytes());
  totals.decoded += full_size;
  if (totals.decoded > MAX_DECODED_BYTES)
    return std::unexpected(PsdError::limit("pattern data exceeds MAX_DECODED_BYTES"));
  if (cw != width || ch != height) {
    totals.padded += full_size;
    if (totals.padded > MAX_PADDED_PATTERN_BYTES)
      return std::unexpected(
          PsdError::limit("padded pattern channels exceed MAX_PADDED_PATTERN_BYTES"));
  }
  const Compression compression = Compression::from_code(method);
  // A PackBits packet makes at most 128 bytes from two, 64 for one, so 100 bytes of input cannot
  // fill more than 6400; raw data gives one for one. A rectangle that claims more is refused
  // before decoding. Other methods are left to `decode_planes`.
  const std::uint64_t most = method == 1 ? 64 * std::uint64_t{data.size()} : data.size();
  if ((method == 0 || method == 1) && size > most)
    return std::unexpected(PsdError::limit("pattern channel exceeds its input-derived size limit"));
  CORVANTHEL_TRY_ASSIGN(const Bytes decoded, decode_planes(compression, data, channel));
  CORVANTHEL_TRY_ASSIGN(Bytes placed,
          place_channel_plane(
              decoded, channel, static_cast<std::uint64_t>(std::int64_t{rect.left} - pattern.left),
              static_cast<std::uint64_t>(std::int64_t{rect.top} - pattern.top), full));
  return std::pair{std::move(placed), depth};
}

}  // namespace

// Copies the channel row by row to column `x`, row `y` of a zeroed plane; what it does not cover
// stays 0. Both layouts must be single planes of the same depth, and `channel` must have exactly
// the size its layout gives.
Result<Bytes> place_channel_plane(std::span<const std::uint8_t> channel, const PlaneLayout& c,
                                  std::uint64_t x, std::uint64_t y, const PlaneLayout& p) {
  if (c.planes != 1 || p.planes != 1 || c.depth != p.depth)
    return std::unexpected(PsdError::invalid("incompatible pattern channel layouts"));
  // The sums are checked, as a wrapped `x + c.width` could pass the bounds test after them.
  std::uint64_t right = 0, bottom = 0;
  if (__builtin_add_overflow(x, c.width, &right) || __builtin_add_overflow(y, c.height, &bottom))
    return std::unexpected(PsdError::limit("decoded size overflow"));
  if (right > p.width || bottom > p.height) return std::unexpected(outside());
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t size, c.total_bytes());
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t out_size, p.total_bytes());
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t c_row, c.row_bytes());
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t p_row, p.row_bytes());
  if (channel.size() != size)
    return std::unexpected(
        PsdError::invalid("pattern channel payload does not match its rectangle"));
  Bytes out(static_cast<std::size_t>(out_size), 0);
  // A channel of no columns has no bytes (and maybe no storage) to copy from.
  if (c_row == 0) return out;
  for (std::uint64_t i = 0; i < c.height; ++i) {
    const std::uint8_t* src = channel.data() + i * c_row;
    std::uint8_t* dst = out.data() + (y + i) * p_row;
    // One-bit pixels may land on any bit, so they move one at a time: with x = 3, source pixel 0
    // (mask 0x80) becomes mask 0x10 in the target. Setting bits is enough because the plane starts
    // zeroed, and the padding bits at a row's end are not copied.
    if (c.depth == 1) {
      for (std::uint64_t j = 0; j < c.width; ++j)
        if ((src[j / 8] >> (7 - j % 8)) & 1u)
          dst[(x + j) / 8] |= static_cast<std::uint8_t>(0x80u >> ((x + j) % 8));
    } else {
      std::memcpy(dst + x * (c.depth / 8), src, static_cast<std::size_t>(c.width * (c.depth / 8)));
    }
  }
  return out;
}

Result<PsdPattern> read_pattern(Reader& r) {
  PsdPattern p;
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t version, r.u32());
  if (version != 1)
    return std::unexpected(PsdError::invalid(fmt::format("pattern version {}", version)));
  CORVANTHEL_TRY_ASSIGN(p.mode, r.u32());
  // `write_pattern` puts the height and width in these four bytes; here the size comes from the
  // list's rectangle instead.
  CORVANTHEL_TRY(r.skip(4));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t name_len, r.u32());
  if (name_len > 65536) return std::unexpected(PsdError::limit("pattern name length"));
  // Checked before the vector is sized, so that a short input does not cause a large allocation.
  if (2 * std::uint64_t{name_len} > r.remaining())
    return std::unexpected(r.eof(2 * std::uint64_t{name_len}));
  std::vector<std::uint16_t> units(name_len);
  for (auto& u : units) {
    CORVANTHEL_TRY_ASSIGN(u, r.u16());
  }
  p.name = utf16_lossy_trimmed(units);
  CORVANTHEL_TRY_ASSIGN(const std::uint8_t id_len, r.u8());
  CORVANTHEL_TRY_ASSIGN(const auto id, r.bytes_u64(id_len));
  p.id = corvanthel_base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
  if (p.mode == 2) {
    CORVANTHEL_TRY_ASSIGN(p.color_table, r.copy(768));
  }
  CORVANTHEL_TRY_ASSIGN(std::uint32_t list_version, r.u32());
  if (p.mode == 2 && list_version != 3) {
    // Some writers put four more bytes after the colour table.
    CORVANTHEL_TRY_ASSIGN(list_version, r.u32());
  }
  if (list_version != 3)
    return std::unexpected(
        PsdError::invalid(fmt::format("virtual memory array list version {}", list_version)));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t list_len, r.u32());
  CORVANTHEL_TRY_ASSIGN(Reader list, r.sub(list_len));
  CORVANTHEL_TRY_ASSIGN(const layer::Rect rect, layer::Rect::read(list));
  CORVANTHEL_TRY_ASSIGN(p.width, span_of(rect.left, rect.right, "pattern width overflow"));
  CORVANTHEL_TRY_ASSIGN(p.height, span_of(rect.top, rect.bottom, "pattern height overflow"));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t channels, list.u32());
  if (channels > 64) return std::unexpected(PsdError::limit("pattern channel count"));
  std::vector<Bytes> planes;
  Totals totals;
  p.depth = 8;
  // A slot without data is skipped and adds no plane, so planes are numbered by written arrays,
  // not by slots. The list may also end before its last slot.
  for (std::uint32_t i = 0; i < channels + 2 && !list.at_end(); ++i) {
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t written, list.u32());
    if (written == 0) continue;
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t length, list.u32());
    if (length == 0) continue;
    CORVANTHEL_TRY_ASSIGN(auto plane, read_array(list, length, rect, p.width, p.height, totals));
    planes.push_back(std::move(plane.first));
    p.depth = plane.second;
  }
  const std::size_t m = colour_planes(p.mode);
  if (planes.size() < m)
    return std::unexpected(PsdError::invalid("pattern has fewer channels than its colour mode"));
  // The first plane after the colour ones is the alpha: in mode 3, planes 0 to 2 are colour and
  // plane 3 is alpha. It is moved out before the resize drops it and whatever follows.
  if (planes.size() > m) p.alpha = std::move(planes[m]);
  planes.resize(m);
  p.planes = std::move(planes);
  return p;
}

Result<void> write_pattern(const PsdPattern& p, Bytes& out) {
  if (p.width > kMaxPatternSide || p.height > kMaxPatternSide)
    return std::unexpected(PsdError::limit("pattern size"));
  put_u32(out, 1);
  put_u32(out, p.mode);
  put_u16(out, static_cast<std::uint16_t>(p.height));
  put_u16(out, static_cast<std::uint16_t>(p.width));
  const auto units = utf16_units(p.name);
  put_u32(out, static_cast<std::uint32_t>(units.size() + 1));
  for (const std::uint16_t u : units) put_u16(out, u);
  put_u16(out, 0);
  const std::size_t id_len = std::min<std::size_t>(p.id.size(), 255);
  out.push_back(static_cast<std::uint8_t>(id_len));
  out.insert(out.end(), p.id.begin(), p.id.begin() + static_cast<std::ptrdiff_t>(id_len));
  if (p.mode == 2) {
    Bytes table = p.color_table.value_or(Bytes{});
    table.resize(768, 0);
    put(out, table);
  }
  Bytes list;
  const layer::Rect rect{0, 0, static_cast<std::int32_t>(p.height),
                         static_cast<std::int32_t>(p.width)};
  rect.write(list);
  put_u32(list, kWrittenChannels);
  // Writes one slot in the order `read_array` takes it. The stated length leaves out the flag and
  // itself but counts the header: 100 bytes of data are stated as 123.
  const auto array = [&](const Bytes* plane) -> Result<void> {
    if (!plane) {
      put_u32(list, 0);
      return {};
    }
    const Compression method = p.depth == 8 ? Compression::Rle : Compression::Uncompressed;
    CORVANTHEL_TRY_ASSIGN(const Bytes data,
            encode_planes(method, *plane, {1, p.width, p.height, p.depth, false}));
    put_u32(list, 1);
    put_u32(list, static_cast<std::uint32_t>(data.size() + kArrayHeader));
    put_u32(list, p.depth);
    rect.write(list);
    put_u16(list, p.depth);
    list.push_back(method == Compression::Rle ? 1 : 0);
    put(list, data);
    return {};
  };
  // Three colour planes without alpha give 3 arrays and 21 zeros here, then two more zeros: 26
  // slots, the 24 stated plus two.
  for (std::size_t i = 0; i < kWrittenChannels; ++i)
    CORVANTHEL_TRY(array(i < p.planes.size() ? &p.planes[i] : nullptr));
  CORVANTHEL_TRY(array(p.alpha ? &*p.alpha : nullptr));
  CORVANTHEL_TRY(array(nullptr));
  put_u32(out, 3);
  put_u32(out, static_cast<std::uint32_t>(list.size()));
  put(out, list);
  return {};
}

Result<std::vector<PsdPattern>> parse_pat_file(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  CORVANTHEL_TRY_ASSIGN(const Key sig, r.array<4>());
  if (sig != key_of("8BPT")) return std::unexpected(PsdError::bad_signature(sig, "8BPT"));
  CORVANTHEL_TRY(r.skip(2));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t count, r.u32());
  std::vector<PsdPattern> out;
  // The count is only the file's claim, so nothing is reserved by it and at most 100000 patterns
  // are read. One pattern that fails to read fails the whole file.
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 100000); ++i) {
    CORVANTHEL_TRY_ASSIGN(PsdPattern p, read_pattern(r));
    out.push_back(std::move(p));
  }
  return out;
}

Result<Bytes> write_pat_file(const std::vector<PsdPattern>& patterns) {
  Bytes out;
  put(out, key_of("8BPT"));
  put_u16(out, 1);
  put_u32(out, static_cast<std::uint32_t>(patterns.size()));
  for (const PsdPattern& p : patterns) CORVANTHEL_TRY(write_pattern(p, out));
  return out;
}

Result<std::vector<PsdPattern>> parse_pattern_block(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  std::vector<PsdPattern> out;
  while (r.remaining() >= 4) {
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t len, r.u32());
    if (len == 0) break;
    CORVANTHEL_TRY_ASSIGN(Reader record, r.sub(len));
    CORVANTHEL_TRY_ASSIGN(PsdPattern p, read_pattern(record));
    out.push_back(std::move(p));
    // Records are padded to four bytes: a length of 10 skips 2, one of 12 none. The last record
    // may lack its padding, hence the cap at what remains.
    CORVANTHEL_TRY(r.skip(std::min<std::uint64_t>((4 - len % 4) % 4, r.remaining())));
  }
  return out;
}

Result<Bytes> write_pattern_block(const std::vector<PsdPattern>& patterns) {
  Bytes out;
  for (const PsdPattern& p : patterns) {
    const std::size_t at = out.size();
    put_u32(out, 0);
    CORVANTHEL_TRY(write_pattern(p, out));
    // The length is patched before the zeros are added, so it does not count them, as
    // `parse_pattern_block` expects.
    CORVANTHEL_TRY(patch_len32(out, at));
    while ((out.size() - at - 4) % 4 != 0) out.push_back(0);
  }
  return out;
}

}  // namespace corvanthel_psd
