/*
 * Reads directories and tag values from TIFF-structured bytes in either byte order. Tiff::open or
 * Tiff::with_order sets the view and the order, ifd_at turns a directory into entries whose
 * position is where their data starts, and all_ifds follows the links between directories. Value
 * readers take such an entry: uint and float_ fetch one value after value_at has checked its
 * bounds, and the list readers are built on them. Damaged data shows up as nullopt or an empty
 * list, so callers test results and need not validate entries themselves.
 */
#include "corvanthel_raw/tiff.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "corvanthel_base/utf8.hpp"

namespace corvanthel_raw {

namespace {

// The caps that bound the work on hostile files.
constexpr std::size_t kMaxEntries = 4096;
// Counts the offsets tried in all_ifds, including those where no directory could be parsed.
constexpr std::size_t kMaxDirectories = 64;
constexpr std::size_t kMaxPointers = 16;  // SubIFD or EXIF pointers followed per directory
// A longer list is cut to this length, not refused.
constexpr std::uint32_t kMaxValues = 1048576;

constexpr std::uint16_t kSubIfds = 330;
constexpr std::uint16_t kExifIfd = 34665;

// The values run on from 1 to 13 and double as indexes into kTypeSizes, so the order of the names
// must not change.
enum TiffType : std::uint16_t {
  kByte = 1,
  kAscii,
  kShort,
  kLong,
  kRational,
  kSByte,
  kUndefined,
  kSShort,
  kSLong,
  kSRational,
  kFloat,
  kDouble,
  kIfdType
};

// Bytes per value, indexed by type code; code 0 is not a type and has size 0.
constexpr std::array<std::uint8_t, 14> kTypeSizes = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

}  // namespace

// Returns 0 for an unknown type. value_at relies on that to refuse the entry, and ifd_at then
// treats its data as inline.
std::size_t tiff_type_size(std::uint16_t type) {
  return type < kTypeSizes.size() ? kTypeSizes[type] : 0;
}

// The first entry wins when a tag is repeated. The pointer refers into the caller's entries and
// lasts as long as they do.
const Entry* find_entry(std::span<const Entry> entries, std::uint16_t tag) {
  const auto it =
      std::find_if(entries.begin(), entries.end(), [tag](const Entry& e) { return e.tag == tag; });
  return it == entries.end() ? nullptr : &*it;
}

const Entry* Ifd::find(std::uint16_t tag) const { return find_entry(entries, tag); }

bool Tiff::has_signature(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return false;
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), 4);
  using namespace std::string_view_literals;
  // The sv suffix keeps the embedded zero bytes; built from a plain C string, "MM\0*" would end
  // after two characters and never match.
  for (const std::string_view s : {"II*\0"sv, "IIU\0"sv, "IIRO"sv, "IIRS"sv, "MM\0*"sv, "MMOR"sv})
    if (head == s) return true;
  return false;
}

std::optional<Tiff> Tiff::open(std::span<const std::uint8_t> bytes) {
  // Eight bytes cover the signature and the offset after it, so the dereference of u32(4) below
  // has a value. The byte order must be set before that read.
  if (bytes.size() < 8 || !has_signature(bytes)) return std::nullopt;
  Tiff t;
  t.bytes_ = bytes;
  t.little_endian_ = bytes[0] == 'I';
  t.first_ifd_ = *t.u32(4);
  return t;
}

// For data without a header of its own: no signature is checked and no first directory offset is
// read.
Tiff Tiff::with_order(std::span<const std::uint8_t> bytes, bool little_endian) {
  Tiff t;
  t.bytes_ = bytes;
  t.little_endian_ = little_endian;
  return t;
}

std::optional<std::uint16_t> Tiff::u16(std::uint64_t at) const {
  // Comparing `at` with the size first keeps the subtraction from wrapping, and no sum is formed
  // that a huge `at` could overflow.
  if (at > bytes_.size() || bytes_.size() - at < 2) return std::nullopt;
  const std::uint8_t* p = bytes_.data() + at;
  return little_endian_ ? static_cast<std::uint16_t>(p[0] | p[1] << 8)
                        : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::optional<std::uint32_t> Tiff::u32(std::uint64_t at) const {
  if (at > bytes_.size() || bytes_.size() - at < 4) return std::nullopt;
  const std::uint8_t* p = bytes_.data() + at;
  // Widening to 32 bits unsigned comes before the shifts, since a byte promoted to int and shifted
  // by 24 could reach the sign bit.
  const std::uint32_t b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
  return little_endian_ ? b0 | b1 << 8 | b2 << 16 | b3 << 24 : b0 << 24 | b1 << 16 | b2 << 8 | b3;
}

// Reads a 2-byte count and then 12-byte entries. A table cut off by the end of the data yields the
// entries before the cut, but an entry whose data offset cannot be read fails the whole directory.
std::optional<Ifd> Tiff::ifd_at(std::uint64_t offset) const {
  const std::optional<std::uint16_t> count = u16(offset);
  if (!count || *count == 0 || *count > kMaxEntries) return std::nullopt;
  Ifd ifd;
  ifd.offset = static_cast<std::uint32_t>(offset);
  ifd.entries.reserve(*count);
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t p = offset + 2 + 12 * i;
    // Tag, type and count need 8 bytes. The last 4 may be missing for inline data; value_at checks
    // them when a value is read.
    if (p + 8 > bytes_.size()) break;
    Entry e;
    e.tag = *u16(p);
    e.type = *u16(p + 2);
    e.count = *u32(p + 4);
    const std::uint64_t size = std::uint64_t{tiff_type_size(e.type)} * e.count;
    // Data of up to 4 bytes sits in the entry itself, larger data at an offset: two kShort values
    // are inline, three take 6 bytes and are not. The offset is stored unchecked, leaving bounds
    // to the readers.
    if (size > 4) {
      const std::optional<std::uint32_t> at = u32(p + 8);
      if (!at) return std::nullopt;
      e.position = *at;
    } else {
      e.position = p + 8;
    }
    ifd.entries.push_back(e);
  }
  return ifd;
}

// Walks the directories depth first with an explicit stack. The next directory is pushed first and
// the EXIF pointers last, so after a directory come its EXIF directory, its SubIFDs in listed
// order, and then the next one in the chain. Callers that take the first match depend on this
// order.
std::vector<Ifd> Tiff::all_ifds() const {
  std::vector<Ifd> out;
  std::vector<std::uint32_t> stack{first_ifd_}, visited;
  while (!stack.empty()) {
    const std::uint32_t at = stack.back();
    stack.pop_back();
    // Remembering visited offsets ends cycles, such as a directory naming itself as its successor.
    // Once the cap is reached, the remaining stack is drained without parsing.
    if (at == 0 || visited.size() >= kMaxDirectories ||
        std::find(visited.begin(), visited.end(), at) != visited.end())
      continue;
    visited.push_back(at);
    std::optional<Ifd> ifd = ifd_at(at);
    if (!ifd) continue;
    // The link to the next directory sits right after the last 12-byte entry.
    const std::optional<std::uint32_t> next = u32(std::uint64_t{at} + 2 + 12 * ifd->entries.size());
    if (next && *next != 0) stack.push_back(*next);
    for (const std::uint16_t tag : {kSubIfds, kExifIfd}) {
      const Entry* e = ifd->find(tag);
      if (!e) continue;
      std::vector<std::uint32_t> pointers = uints(*e);
      if (pointers.size() > kMaxPointers) pointers.resize(kMaxPointers);
      // Reversed, because the stack hands back the last pointer pushed first.
      stack.insert(stack.end(), pointers.rbegin(), pointers.rend());
    }
    // Moved last, since `e` above points into these entries.
    out.push_back(std::move(*ifd));
  }
  return out;
}

namespace {

// Where value `index` of `entry` lies, when all of it lies inside `length` bytes.
std::optional<std::uint64_t> value_at(const Entry& entry, std::uint32_t index, std::size_t length) {
  const std::uint64_t size = tiff_type_size(entry.type);
  if (index >= entry.count || size == 0) return std::nullopt;
  const std::uint64_t at = entry.position + size * index;  // below 2^32 · 9: no overflow
  if (at > length || length - at < size) return std::nullopt;
  return at;
}

}  // namespace

// Gives integer types that fit an unsigned result; negative values, text, rationals and floats
// give nullopt. The dereferenced u16 and u32 calls have a value because value_at has confirmed
// that the whole value lies inside the data.
std::optional<std::uint32_t> Tiff::uint(const Entry& entry, std::uint32_t index) const {
  const std::optional<std::uint64_t> at = value_at(entry, index, bytes_.size());
  if (!at) return std::nullopt;
  switch (entry.type) {
    case kByte:
    case kUndefined: return bytes_[*at];
    case kShort: return *u16(*at);
    case kLong:
    case kIfdType: return *u32(*at);
    case kSByte: {
      const auto v = static_cast<std::int8_t>(bytes_[*at]);
      return v < 0 ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(v));
    }
    case kSShort: {
      const auto v = static_cast<std::int16_t>(*u16(*at));
      return v < 0 ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(v));
    }
    case kSLong: {
      const auto v = static_cast<std::int32_t>(*u32(*at));
      return v < 0 ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(v));
    }
    default: return std::nullopt;
  }
}

std::vector<std::uint32_t> Tiff::uints(const Entry& entry) const {
  std::vector<std::uint32_t> out;
  const std::uint32_t n = std::min(entry.count, kMaxValues);
  // The last value is read first: a list that runs past the end is refused before it is grown.
  if (n == 0 || !uint(entry, n - 1)) return out;
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::optional<std::uint32_t> v = uint(entry, i);
    // One unreadable value, such as a negative in a signed list, empties the whole result, so that
    // callers never see a shortened or shifted list.
    if (!v) return {};
    out.push_back(*v);
  }
  return out;
}

std::optional<double> Tiff::float_(const Entry& entry, std::uint32_t index) const {
  const std::optional<std::uint64_t> at = value_at(entry, index, bytes_.size());
  if (!at) return std::nullopt;
  double v = 0.0;
  switch (entry.type) {
    case kByte:
    case kUndefined: v = bytes_[*at]; break;
    case kShort: v = *u16(*at); break;
    case kLong:
    case kIfdType: v = *u32(*at); break;
    case kSByte: v = static_cast<std::int8_t>(bytes_[*at]); break;
    case kSShort: v = static_cast<std::int16_t>(*u16(*at)); break;
    case kSLong: v = static_cast<std::int32_t>(*u32(*at)); break;
    case kRational:
    case kSRational: {
      const std::uint32_t num = *u32(*at), den = *u32(*at + 4);
      if (den == 0) return std::nullopt;
      // The stored bits are reinterpreted before dividing: numerator 0xFFFFFFFF over 2 is -0.5 as
      // kSRational but about 2.1e9 as kRational.
      v = entry.type == kRational
              ? double(num) / double(den)
              : double(static_cast<std::int32_t>(num)) / double(static_cast<std::int32_t>(den));
      break;
    }
    case kFloat: v = std::bit_cast<float>(*u32(*at)); break;
    case kDouble: {
      // u32 already orders the bytes within each half, so what remains is which half comes first:
      // the low one in little-endian data.
      const std::uint64_t hi = *u32(little_endian_ ? *at + 4 : *at),
                          lo = *u32(little_endian_ ? *at : *at + 4);
      v = std::bit_cast<double>(hi << 32 | lo);
      break;
    }
    default: return std::nullopt;
  }
  // Stored infinities and NaNs count as unreadable, so callers receive finite numbers.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// A missing tag and an unreadable value both give nullopt.
std::optional<std::uint32_t> Tiff::tag_uint(std::span<const Entry> entries,
                                            std::uint16_t tag) const {
  const Entry* e = find_entry(entries, tag);
  return e ? uint(*e, 0) : std::nullopt;
}

std::vector<double> Tiff::tag_floats(std::span<const Entry> entries, std::uint16_t tag) const {
  const Entry* it = find_entry(entries, tag);
  std::vector<double> out;
  if (!it || it->count == 0 || !float_(*it, 0)) return out;
  const std::uint32_t n = std::min(it->count, kMaxValues);
  // Reading the last value before reserving refuses a list that runs past the data without
  // allocating for its claimed count.
  if (!float_(*it, n - 1)) return out;
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::optional<double> v = float_(*it, i);
    if (!v) return {};
    out.push_back(*v);
  }
  return out;
}

// The type is not required to be kAscii; the entry's data is taken as bytes whatever it is. Blank
// text gives nullopt, as out-of-range data does.
std::optional<std::string> Tiff::ascii(const Entry& entry) const {
  const std::uint64_t n = std::uint64_t{tiff_type_size(entry.type)} * entry.count;
  if (entry.position > bytes_.size() || bytes_.size() - entry.position < n) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes_.data() + entry.position),
                        static_cast<std::size_t>(n));
  // Cuts at the first zero byte; without one, find returns npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  std::string decoded = corvanthel_base::utf8_lossy(text);
  const std::string_view trimmed = corvanthel_base::trim_unicode_whitespace(decoded);
  if (trimmed.empty()) return std::nullopt;
  // `trimmed` is a view, so it is copied into a string of its own before `decoded` goes away.
  return std::string(trimmed);
}

}  // namespace corvanthel_raw
