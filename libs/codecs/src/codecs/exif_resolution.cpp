/*
 * Reads and writes the pixel density held in the first directory of an Exif block. Both directions
 * get the directory's position and byte order from ifd0_entries, decline BigTIFF, and go through
 * the same 12-byte entries with Block. The reader gives density per inch, and the writer stores
 * whole numbers per inch. The writer changes the values in place when it can, and otherwise
 * appends a new directory and points the header at it.
 */
#include "exif_resolution.hpp"

#include "orientation.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace corvanthel_codecs::jpeg {

namespace {

constexpr std::uint16_t kXResolution = 282, kYResolution = 283, kResolutionUnit = 296;
constexpr std::uint16_t kShort = 3, kRational = 5;
constexpr std::uint64_t kEntry = 12;

struct Block {
  std::span<const std::uint8_t> d;
  bool be = false;
  // Subtracting after the first test keeps a huge offset from wrapping round. With 20 bytes, at 16
  // and n 8, the second test is 8 <= 4 and fails.
  [[nodiscard]] bool fits(std::uint64_t at, std::uint64_t n) const {
    return at <= d.size() && n <= d.size() - at;
  }
  // Does no bounds check, so callers call fits first; n is at most 4. The bytes 01 2C give 300
  // when be is set and 11265 when it is not.
  [[nodiscard]] std::uint32_t get(std::uint64_t at, unsigned n) const {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= std::uint32_t{d[at + i]} << (8 * (be ? n - 1 - i : i));
    return v;
  }
};

void put(std::span<std::uint8_t> out, std::uint64_t at, std::uint32_t v, unsigned n, bool be) {
  for (unsigned i = 0; i < n; ++i)
    out[at + i] = static_cast<std::uint8_t>(v >> (8 * (be ? n - 1 - i : i)));
}

}  // namespace

std::optional<Density> exif_density(std::span<const std::uint8_t> exif) {
  const auto e = ifd0_entries(exif);
  if (!e || e->bigtiff) return std::nullopt;
  const Block b{exif, e->big_endian};
  std::optional<double> x, y;
  // Inches apply when the directory has no usable unit entry.
  std::uint32_t unit = 2;
  // A directory cut short still gives the entries that fit.
  for (std::uint64_t i = 0; i < e->count && b.fits(e->first + i * kEntry, kEntry); ++i) {
    const std::uint64_t at = e->first + i * kEntry;
    const std::uint32_t tag = b.get(at, 2), type = b.get(at + 2, 2), count = b.get(at + 4, 4);
    if (count != 1) continue;
    if ((tag == kXResolution || tag == kYResolution) && type == kRational) {
      const std::uint32_t offset = b.get(at + 8, 4);
      // The rational lies elsewhere in the block, at an offset taken from the data, so it needs
      // its own check.
      if (!b.fits(offset, 8)) continue;
      const std::uint32_t num = b.get(offset, 4), den = b.get(offset + 4, 4);
      if (num == 0 || den == 0) continue;
      (tag == kXResolution ? x : y) = static_cast<double>(num) / den;
    } else if (tag == kResolutionUnit && type == kShort) {
      unit = b.get(at + 8, 2);
    }
  }
  if (!x || !y || (unit != 2 && unit != 3)) return std::nullopt;
  // Unit 3 counts per centimetre: 100 becomes 254 per inch.
  const double scale = unit == 3 ? 2.54 : 1.0;
  return Density{static_cast<float>(*x * scale), static_cast<float>(*y * scale)};
}

std::optional<Bytes> with_exif_density(std::span<const std::uint8_t> exif, std::uint16_t x,
                                       std::uint16_t y) {
  // A new block is read as a little-endian header with an empty first directory, and only the
  // header is kept.
  static constexpr std::uint8_t kEmpty[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::span<const std::uint8_t> base = exif.empty() ? std::span(kEmpty) : exif;
  const auto e = ifd0_entries(base);
  // Covers all entries and the 4-byte link after them, so the loops below read entries without
  // checking again.
  if (!e || e->bigtiff || !Block{base}.fits(e->first, e->count * kEntry + 4)) return std::nullopt;
  const Block b{base, e->big_endian};
  const bool be = e->big_endian;
  // Where the directory has the three entries already, their values are set in place, so that
  // writing a block again does not make it grow.
  std::optional<std::uint64_t> x_at, y_at, unit_at;
  for (std::uint64_t i = 0; i < e->count; ++i) {
    const std::uint64_t at = e->first + i * kEntry;
    const std::uint32_t tag = b.get(at, 2), type = b.get(at + 2, 2), count = b.get(at + 4, 4);
    if (count != 1) continue;
    if ((tag == kXResolution || tag == kYResolution) && type == kRational &&
        b.fits(b.get(at + 8, 4), 8))
      (tag == kXResolution ? x_at : y_at) = b.get(at + 8, 4);
    else if (tag == kResolutionUnit && type == kShort)
      unit_at = at + 8;
  }
  // The two 8-byte rationals must not overlap, or writing y would damage x. Offsets 50 and 58
  // pass; entries sharing one offset get a new directory.
  if (x_at && y_at && unit_at && (*x_at + 8 <= *y_at || *y_at + 8 <= *x_at)) {
    Bytes out(base.begin(), base.end());
    put(out, *x_at, x, 4, be);
    put(out, *x_at + 4, 1, 4, be);
    put(out, *y_at, y, 4, be);
    put(out, *y_at + 4, 1, 4, be);
    put(out, *unit_at, 2, 2, be);
    return out;
  }
  // Otherwise a new directory: the kept entries, 12 bytes each, and the link to the next one.
  std::vector<std::span<const std::uint8_t>> entries;
  for (std::uint64_t i = 0; i < e->count; ++i) {
    const auto entry = base.subspan(e->first + i * kEntry, kEntry);
    const std::uint32_t tag = b.get(e->first + i * kEntry, 2);
    if (tag != kXResolution && tag != kYResolution && tag != kResolutionUnit)
      entries.push_back(entry);
  }
  const std::uint32_t next = b.get(e->first + e->count * kEntry, 4);

  // An existing block is kept whole, because offsets in the kept entries count from its start and
  // must stay valid.
  Bytes out(base.begin(), base.begin() + (exif.empty() ? 8 : base.size()));
  if (out.size() % 2 != 0) out.push_back(0);  // directories start on a word boundary
  const std::uint64_t ifd = out.size();
  const std::uint64_t count = entries.size() + 3;
  // From an empty input, ifd is 8 and count is 3, so values is 8 + 2 + 36 + 4 = 50 and the result
  // is 66 bytes.
  const std::uint64_t values = ifd + 2 + count * kEntry + 4;
  // Offsets are stored in 32 bits, so this comes before the casts below.
  if (values + 16 > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  out.resize(values + 16);
  put(out, 4, static_cast<std::uint32_t>(ifd), 4, be);
  put(out, ifd, static_cast<std::uint32_t>(count), 2, be);
  // Each new entry goes before the first kept one with a larger tag; the kept ones stay in order.
  std::array<std::uint8_t, kEntry> added[3]{};
  const auto entry = [&](std::array<std::uint8_t, kEntry>& a, std::uint16_t tag, std::uint16_t type,
                         std::uint32_t value, unsigned value_size) {
    put(a, 0, tag, 2, be);
    put(a, 2, type, 2, be);
    put(a, 4, 1, 4, be);
    put(a, 8, value, value_size, be);
    const auto later = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
      return Block{e, be}.get(0, 2) > tag;
    });
    entries.insert(later, a);
  };
  entry(added[0], kXResolution, kRational, static_cast<std::uint32_t>(values), 4);
  entry(added[1], kYResolution, kRational, static_cast<std::uint32_t>(values + 8), 4);
  entry(added[2], kResolutionUnit, kShort, 2, 2);
  std::uint64_t at = ifd + 2;
  for (const auto& en : entries) {
    std::copy(en.begin(), en.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    at += kEntry;
  }
  // The loop left at just past the last entry, where the link belongs, so later directories stay
  // reachable.
  put(out, at, next, 4, be);
  put(out, values, x, 4, be);
  put(out, values + 4, 1, 4, be);
  put(out, values + 8, y, 4, be);
  put(out, values + 12, 1, 4, be);
  return out;
}

}  // namespace corvanthel_codecs::jpeg
