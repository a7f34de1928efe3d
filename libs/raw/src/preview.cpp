/*
 * Finds the JPEG preview with the most pixels among those a raw file embeds. Candidate byte ranges
 * come from fixed header fields in a RAF file, or from the directories of a TIFF-based one. Each
 * range passes through one filter that checks it against the file and reads the frame size from
 * the JPEG's own header, so wrong tags cost a candidate and not the whole search. The survivors
 * are compared by pixel count at the end.
 */
#include "corvanthel_raw/preview.hpp"

#include <string_view>
#include <vector>

#include "corvanthel_raw/orf.hpp"
#include "corvanthel_raw/tiff.hpp"

namespace corvanthel_raw::preview {

namespace {

constexpr std::uint16_t kCompression = 259, kStripOffsets = 273, kStripByteCounts = 279,
                        kJpegOffset = 513, kJpegLength = 514, kPanasonicJpeg = 0x002E;
constexpr std::uint16_t kUndefined = 7;

// Neither this nor be32 checks bounds; callers make sure the last byte read lies inside.
std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 8 | b[at + 1];
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return be16(b, at) << 16 | be16(b, at + 2);
}

// The candidate of the range (offset, length) when it lies inside the file and is a DCT JPEG.
void consider(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t length,
              std::vector<Preview>& out) {
  // The offset is tested first, so the subtraction cannot wrap.
  if (offset > bytes.size() || length > bytes.size() - offset) return;
  const std::span<const std::uint8_t> data = bytes.subspan(offset, length);
  if (const auto size = dct_jpeg_size(data)) out.push_back({data, size->first, size->second});
}

// An entry with several values gives nothing: an image cut into several strips is not one
// contiguous stream.
std::optional<std::uint32_t> single(const Tiff& t, const Ifd& d, std::uint16_t tag) {
  const Entry* e = d.find(tag);
  if (e == nullptr || e->count != 1) return std::nullopt;
  return t.uint(*e, 0);
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> dct_jpeg_size(
    std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (n < 3 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return std::nullopt;
  std::size_t i = 2;
  for (int step = 0; step < 256; ++step) {
    if (i + 1 >= n || b[i] != 0xFF) return std::nullopt;
    const std::uint8_t m = b[i + 1];
    // A marker may be preceded by 0xFF fill bytes, so step one byte and look again.
    if (m == 0xFF) {
      i += 1;
      continue;
    }
    if (i + 3 >= n) return std::nullopt;
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      // With the marker at i, height sits at i+5 and width at i+7, so i+8 is the last byte read.
      if (i + 8 >= n) return std::nullopt;
      const std::uint32_t height = be16(b, i + 5), width = be16(b, i + 7);
      if (width == 0 || height == 0) return std::nullopt;
      return std::pair{width, height};
    }
    // The other frame types, lossless 0xC3 among them, are refused, as are an end or a scan that
    // comes before any frame header.
    if (m == 0xC3 || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) ||
        (m >= 0xCD && m <= 0xCF) || m == 0xD9 || m == 0xDA)
      return std::nullopt;
    const std::uint32_t length = be16(b, i + 2);
    // The length counts its own two bytes but not the marker: 67 moves i by 69.
    if (length <= 1) return std::nullopt;
    i += 2 + length;
  }
  return std::nullopt;
}

std::optional<Preview> embedded_preview(std::span<const std::uint8_t> bytes) {
  std::vector<Preview> found;
  static constexpr std::string_view kRaf = "FUJIFILMCCD-RAW";
  if (bytes.size() >= kRaf.size() &&
      std::string_view(reinterpret_cast<const char*>(bytes.data()), kRaf.size()) == kRaf) {
    if (bytes.size() < 92) return std::nullopt;
    consider(bytes, be32(bytes, 84), be32(bytes, 88), found);
  } else {
    const std::optional<Tiff> t = Tiff::open(bytes);
    if (!t) return std::nullopt;
    static constexpr std::string_view kOlympus[] = {"IIRO", "IIRS", "MMOR"};
    for (const std::string_view sig : kOlympus)
      if (std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) == sig)
        if (const auto range = orf::preview_range(*t))
          consider(bytes, range->first, range->second, found);
    for (const Ifd& d : t->all_ifds()) {
      const Entry* offset = d.find(kJpegOffset);
      const Entry* length = d.find(kJpegLength);
      const auto o = offset ? t->uint(*offset, 0) : std::nullopt;
      const auto l = length ? t->uint(*length, 0) : std::nullopt;
      if (o && l) consider(bytes, *o, *l, found);
      const Entry* compression = d.find(kCompression);
      const auto c = compression ? t->uint(*compression, 0) : std::nullopt;
      // Scheme 7 may also hold lossless raw data; dct_jpeg_size drops that by its frame marker.
      if (c == 6u || c == 7u) {
        const auto so = single(*t, d, kStripOffsets), sc = single(*t, d, kStripByteCounts);
        if (so && sc) consider(bytes, *so, *sc, found);
      }
      // The entry's value is the JPEG itself, one byte per count, so its position and count form
      // the range.
      if (const Entry* e = d.find(kPanasonicJpeg); e && e->type == kUndefined)
        consider(bytes, e->position, e->count, found);
    }
  }
  // On equal pixel counts the later candidate wins.
  std::optional<Preview> best;
  for (const Preview& p : found)
    if (!best || std::uint64_t{p.width} * p.height >= std::uint64_t{best->width} * best->height)
      best = p;
  return best;
}

}  // namespace corvanthel_raw::preview
