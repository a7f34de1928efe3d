/*
 * Reads camera and lens fields out of an Exif block and writes such fields into a new one. Reading
 * settles the byte order, then works through a list of pending directories and decodes their
 * entries through a bounds-checked view, so an unreadable value leaves its field empty. Building
 * gathers the fields present into two directories, derives their offsets from the entry counts and
 * appends the longer values at the end.
 */
#include "corvanthel_algo/exif.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace corvanthel_algo::exif {

namespace {

// A bounds-checked view of a TIFF-structured block.
struct Tiff {
  std::span<const std::uint8_t> bytes;
  bool little = true;

  [[nodiscard]] bool fits(std::uint64_t pos, std::uint64_t len) const {
    // The first test shows that `pos` is within the size, so the subtraction cannot wrap, as `pos
    // + len` could.
    return pos <= bytes.size() && len <= bytes.size() - pos;
  }
  [[nodiscard]] std::optional<std::uint32_t> uint(std::uint64_t pos, unsigned len) const {
    if (!fits(pos, len)) return std::nullopt;
    std::uint32_t v = 0;
    for (unsigned i = 0; i < len; ++i) {
      // The value is built from its most significant byte down, and little-endian data has that
      // byte last: 01 02 gives 513 when `little`, 258 otherwise.
      const std::uint32_t b = bytes[pos + (little ? len - 1 - i : i)];
      v = (v << 8) | b;
    }
    return v;
  }
  [[nodiscard]] std::optional<std::uint32_t> u16(std::uint64_t pos) const { return uint(pos, 2); }
  [[nodiscard]] std::optional<std::uint32_t> u32(std::uint64_t pos) const { return uint(pos, 4); }

  [[nodiscard]] std::optional<std::string> text(std::uint32_t type, std::uint32_t count,
                                                std::uint64_t value_pos) const {
    if (type != 2) return std::nullopt;
    std::uint64_t start = value_pos;
    // An entry has four bytes for its value; a longer string stands elsewhere, and those bytes
    // hold its offset from the start of the block.
    if (count > 4) {
      const auto at = u32(value_pos);
      if (!at) return std::nullopt;
      start = *at;
    }
    if (!fits(start, count)) return std::nullopt;
    const auto* chars = reinterpret_cast<const char*>(bytes.data() + start);
    // ICU turns each invalid sequence into U+FFFD.
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(chars, static_cast<std::int32_t>(count)));
    // Trailing NULs go first, since they would shield the blanks before them; blanks are then
    // trimmed at both ends by whole code points. Text with nothing left counts as absent.
    std::int32_t end = s.length();
    while (end > 0 && s.charAt(end - 1) == 0) --end;
    std::int32_t begin = 0;
    while (begin < end && u_isUWhiteSpace(s.char32At(begin))) begin = s.moveIndex32(begin, 1);
    while (end > begin) {
      const std::int32_t prev = s.moveIndex32(end, -1);
      if (!u_isUWhiteSpace(s.char32At(prev))) break;
      end = prev;
    }
    if (end <= begin) return std::nullopt;
    std::string out;
    s.tempSubStringBetween(begin, end).toUTF8String(out);
    return out;
  }

  // Only the first value is read, whatever the count. Types other than short, long and the two
  // rationals give nothing, even though their sizes are listed.
  [[nodiscard]] std::optional<double> number(std::uint32_t type, std::uint32_t count,
                                             std::uint64_t value_pos) const {
    static constexpr unsigned kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    if (type < 1 || type > 12) return std::nullopt;
    std::uint64_t at = value_pos;
    // The product is taken in 64 bits because a large `count` would overflow 32. One rational
    // takes eight bytes and so is reached through an offset; one short stays in the entry.
    if (std::uint64_t{kSizes[type]} * count >= 5) {
      const auto offset = u32(value_pos);
      if (!offset) return std::nullopt;
      at = *offset;
    }
    switch (type) {
      case 3:
        if (const auto v = u16(at)) return double(*v);
        return std::nullopt;
      case 4:
        if (const auto v = u32(at)) return double(*v);
        return std::nullopt;
      case 5:
      case 10: {
        const auto n = u32(at), d = u32(at + 4);
        if (!n || !d || *d == 0) return std::nullopt;
        if (type == 5) return double(*n) / double(*d);
        return double(static_cast<std::int32_t>(*n)) / double(static_cast<std::int32_t>(*d));
      }
      default: return std::nullopt;
    }
  }
};

constexpr std::uint16_t kMake = 271, kModel = 272, kExifPointer = 34665, kExposureTime = 33434,
                        kFNumber = 33437, kIso = 34855, kFocalLength = 37386,
                        kFocalLength35mm = 41989, kLensModel = 42036;
constexpr std::size_t kMaxDirectories = 9;

}  // namespace

CameraInfo read(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  // Offsets count from the byte order mark, so the prefix has to go before anything is read.
  if (bytes.size() > 5 && std::equal(kPrefix, kPrefix + 6, bytes.begin())) bytes = bytes.subspan(6);
  CameraInfo info;
  if (bytes.size() < 4) return info;
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), 4);
  Tiff tiff{bytes, true};
  if (head == std::string_view("MM\0*", 4) || head == "MMOR")
    tiff.little = false;
  else if (head != std::string_view("II*\0", 4) && head != std::string_view("IIU\0", 4) &&
           head != "IIRO" && head != "IIRS")
    return info;
  if (bytes.size() < 8) return info;
  std::vector<std::uint32_t> pending{*tiff.u32(4)}, visited;
  while (!pending.empty()) {
    const std::uint32_t o = pending.back();
    pending.pop_back();
    // The visited list ends cycles of directories that point at each other, and the cap bounds the
    // work on long chains; offsets still pending beyond it are dropped unread.
    if (std::ranges::find(visited, o) != visited.end() || visited.size() >= kMaxDirectories)
      continue;
    visited.push_back(o);
    const auto n = tiff.u16(o);
    if (!n) continue;
    for (std::uint32_t j = 0; j < *n; ++j) {
      const std::uint64_t start = std::uint64_t{o} + 2 + 12 * std::uint64_t{j};
      // Eight bytes cover tag, type and count, which makes the dereferences below valid; the
      // value's own bytes are checked when they are read.
      if (!tiff.fits(start, 8)) continue;
      const auto tag = static_cast<std::uint16_t>(*tiff.u16(start));
      const std::uint32_t type = *tiff.u16(start + 2), count = *tiff.u32(start + 4);
      const std::uint64_t value_pos = start + 8;
      switch (tag) {
        case kMake: info.make = tiff.text(type, count, value_pos); break;
        case kModel: info.model = tiff.text(type, count, value_pos); break;
        case kLensModel: info.lens_model = tiff.text(type, count, value_pos); break;
        case kExposureTime: info.exposure_time = tiff.number(type, count, value_pos); break;
        case kFNumber: info.f_number = tiff.number(type, count, value_pos); break;
        case kIso: info.iso = tiff.number(type, count, value_pos); break;
        case kFocalLength: info.focal_length = tiff.number(type, count, value_pos); break;
        case kFocalLength35mm: {
          const auto v = tiff.number(type, count, value_pos);
          // Exif uses 0 for an unknown length in this tag, so it is stored as absent.
          info.focal_length_35mm = v && *v > 0.0 ? v : std::nullopt;
          break;
        }
        case kExifPointer:
          if (const auto at = tiff.u32(value_pos)) pending.push_back(*at);
          break;
        default: break;
      }
    }
  }
  return info;
}

namespace {

// An unsigned 32-bit integer of v, saturating; NaN and negative values give 0.
std::uint32_t saturate(double v) {
  if (!(v > 0.0)) return 0;
  // Converting an out-of-range double to an integer is undefined, so the limit is tested before
  // the cast.
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

struct Field {
  std::uint16_t tag, type;
  std::uint32_t count;
  std::vector<std::uint8_t> value;
};

void put(std::vector<std::uint8_t>& out, std::uint32_t v, unsigned len) {
  for (unsigned i = 0; i < len; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Field ascii(std::uint16_t tag, const std::string& text) {
  std::vector<std::uint8_t> value(text.begin(), text.end());
  value.push_back(0);
  return {tag, 2, static_cast<std::uint32_t>(value.size()), std::move(value)};
}

Field rational(std::uint16_t tag, double v) {
  std::uint32_t num = 0, den = 10000;
  if (v > 0.0 && v < 1.0 && std::abs(1.0 / v - std::round(1.0 / v)) < 0.001)
    num = 1, den = saturate(std::round(1.0 / v));
  else
    num = saturate(std::round(v * 10000.0));
  std::vector<std::uint8_t> value;
  put(value, num, 4), put(value, den, 4);
  return {tag, 5, 1, std::move(value)};
}

Field short_value(std::uint16_t tag, double v) {
  std::vector<std::uint8_t> value;
  put(value, std::min<std::uint32_t>(saturate(std::trunc(v)), 65535), 2);
  return {tag, 3, 1, std::move(value)};
}

// Both calls share `data`: its size so far plus `data_start` is where the next long value lands
// once `data` is appended to `out`. Values of up to four bytes go into the entry itself, padded
// with zeros.
void write_directory(std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& data,
                     std::uint32_t data_start, const std::vector<Field>& fields) {
  put(out, static_cast<std::uint32_t>(fields.size()), 2);
  for (const Field& f : fields) {
    put(out, f.tag, 2), put(out, f.type, 2), put(out, f.count, 4);
    if (f.value.size() <= 4) {
      for (std::size_t i = 0; i < 4; ++i) out.push_back(i < f.value.size() ? f.value[i] : 0);
    } else {
      put(out, data_start + static_cast<std::uint32_t>(data.size()), 4);
      data.insert(data.end(), f.value.begin(), f.value.end());
    }
  }
  put(out, 0, 4);
}

}  // namespace

// Fields are pushed in ascending tag order within each directory, as TIFF requires; a new field
// has to keep that order.
std::vector<std::uint8_t> build(const CameraInfo& info) {
  std::vector<Field> first, sub;
  if (info.make) first.push_back(ascii(kMake, *info.make));
  if (info.model) first.push_back(ascii(kModel, *info.model));
  const auto m = static_cast<std::uint32_t>(first.size());
  // The second directory follows the 8-byte header, a 2-byte count, m + 1 entries of 12 bytes and
  // a 4-byte link. With make and model, m is 2 and it starts at 50.
  const std::uint32_t e = 26 + 12 * m;
  first.push_back({kExifPointer, 4, 1, {}});
  put(first.back().value, e, 4);
  if (info.exposure_time) sub.push_back(rational(kExposureTime, *info.exposure_time));
  if (info.f_number) sub.push_back(rational(kFNumber, *info.f_number));
  if (info.iso) sub.push_back(short_value(kIso, *info.iso));
  if (info.focal_length) sub.push_back(rational(kFocalLength, *info.focal_length));
  if (info.focal_length_35mm) sub.push_back(short_value(kFocalLength35mm, *info.focal_length_35mm));
  if (info.lens_model) sub.push_back(ascii(kLensModel, *info.lens_model));
  const auto n = static_cast<std::uint32_t>(sub.size());
  // The second directory adds 6 + 12n bytes, so with m = 2 and n = 6 the long values start at 128.
  const std::uint32_t d = 32 + 12 * m + 12 * n;
  std::vector<std::uint8_t> out{'I', 'I', 42, 0}, data;
  put(out, 8, 4);
  write_directory(out, data, d, first);
  write_directory(out, data, d, sub);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace corvanthel_algo::exif
