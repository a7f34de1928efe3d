/*
 * Reads, resets and applies the orientation that Exif and XMP metadata carry. A parse of the TIFF
 * header finds the first directory, a scan of its entries finds where the orientation values lie,
 * and through those offsets a value is either read or overwritten with 1 in a copy. The XMP side
 * is a plain text search and replace. Turning an image moves the pixels first and then resets both
 * forms of metadata, so that a later reader does not turn the result again. Malformed metadata is
 * no error here: it reads as orientation 1 or is left as it is.
 */
#include "orientation.hpp"

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_codecs/image.hpp"

#include <fmt/format.h>

#include <cstring>
#include <new>

namespace corvanthel_codecs {

namespace {

using S = std::span<const std::uint8_t>;

struct Reader {
  S d;
  bool be;
  // Subtracts instead of adding, so a huge offset cannot wrap round and seem to fit.
  [[nodiscard]] bool fits(std::uint64_t at, std::uint64_t n) const {
    return at <= d.size() && n <= d.size() - at;
  }
  // Does no range check of its own; callers test the length or call fits first. Bytes 01 02 give
  // 0x0102 when big-endian and 0x0201 when not.
  [[nodiscard]] std::uint64_t get(std::uint64_t at, int n) const {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t b = d[at + static_cast<std::uint64_t>(i)];
      v |= be ? b << (8 * (n - 1 - i)) : b << (8 * i);
    }
    return v;
  }
};

// TIFF offsets count from after the prefix, so its length is handed back for callers that must
// find the same byte in the whole blob.
S strip_prefix(S exif, std::size_t& prefix) {
  prefix = 0;
  if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) {
    prefix = 6;
    return exif.subspan(6);
  }
  return exif;
}

// The offset counts from the TIFF header. UINT64_MAX stands for an entry that was found but is
// malformed.
struct OrientationEntry {
  std::uint64_t value_at;
  bool is_long;
};

}  // namespace

// Gives a result only when the whole entry table and the next-directory offset behind it lie
// inside the data, so callers can walk the entries without measuring the table again.
std::optional<Ifd0Entries> ifd0_entries(S t) {
  const std::uint64_t L = t.size();
  if (L < 4) return std::nullopt;
  bool be = false, big = false;
  if (t[0] == 'I' && t[1] == 'I') {
    // The version is a 16-bit number in the file's byte order, so its zero byte comes second here
    // and first after "MM". '*' is 42, classic TIFF, and '+' is 43, BigTIFF.
    if (t[3] != 0) return std::nullopt;
    if (t[2] == '*')
      big = false;
    else if (t[2] == '+')
      big = true;
    else
      return std::nullopt;
  } else if (t[0] == 'M' && t[1] == 'M') {
    be = true;
    if (t[2] != 0) return std::nullopt;
    if (t[3] == '*')
      big = false;
    else if (t[3] == '+')
      big = true;
    else
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  const Reader r{t, be};
  if (!big) {
    if (L < 8) return std::nullopt;
    const std::uint64_t o = r.get(4, 4);
    // The offset has at most 32 bits and the count 16, so these 64-bit sums cannot wrap. One entry
    // at offset 8 needs 8 + 2 + 12 + 4 = 26 bytes.
    if (o < 8 || o + 2 > L) return std::nullopt;
    const std::uint64_t n = r.get(o, 2);
    if (o + 2 + 12 * n + 4 > L) return std::nullopt;
    return Ifd0Entries{o + 2, n, 12, be, false};
  }
  // A BigTIFF header states its offset size, which must be 8, and then a zero word, before the
  // 64-bit directory offset.
  if (L < 6 || r.get(4, 2) != 8) return std::nullopt;
  if (L < 8 || r.get(6, 2) != 0) return std::nullopt;
  if (L < 16) return std::nullopt;
  const std::uint64_t o = r.get(8, 8);
  // This offset uses all 64 bits, so it is compared with L - 8; adding 8 to it first could wrap. L
  // is at least 16 by now.
  if (o < 16 || o > L - 8) return std::nullopt;
  const std::uint64_t n = r.get(o, 8);
  std::uint64_t table = 0, end = 0;
  // The entry count is also a full 64-bit number from the file, hence the checked arithmetic.
  if (__builtin_mul_overflow(n, 20u, &table) || __builtin_add_overflow(o + 8, table, &end) ||
      __builtin_add_overflow(end, 8u, &end) || end > L)
    return std::nullopt;
  return Ifd0Entries{o + 8, n, 20, be, true};
}

namespace {

// Every orientation entry (tag 274, count 1, SHORT or LONG) of the first directory.
std::vector<OrientationEntry> orientation_entries(S t, const Ifd0Entries& e, bool first_only) {
  std::vector<OrientationEntry> out;
  const Reader r{t, e.big_endian};
  for (std::uint64_t i = 0; i < e.count; ++i) {
    const std::uint64_t at = e.first + i * e.entry_size;
    if (!r.fits(at, e.entry_size)) break;
    if (r.get(at, 2) != 274) continue;
    const std::uint64_t type = r.get(at + 2, 2);
    const std::uint64_t count = e.bigtiff ? r.get(at + 4, 8) : r.get(at + 4, 4);
    const bool ok = count == 1 && (type == 3 || type == 4);
    // With first_only the first entry with the tag decides, even a malformed one: a valid
    // duplicate after it is not consulted.
    if (first_only) {
      if (ok)
        out.push_back({at + (e.bigtiff ? 12u : 8u), type == 4});
      else
        out.push_back({UINT64_MAX, false});
      return out;
    }
    // A single SHORT or LONG is stored in the entry's own value field, which starts at byte 8, or
    // at byte 12 in BigTIFF where the count is 8 bytes wide.
    if (ok) out.push_back({at + (e.bigtiff ? 12u : 8u), type == 4});
  }
  return out;
}

}  // namespace

// Falls back to 1, upright, for missing, malformed or out-of-range values.
std::uint16_t exif_orientation(S exif) {
  std::size_t prefix = 0;
  const S t = strip_prefix(exif, prefix);
  const auto e = ifd0_entries(t);
  if (!e || e->count == 0) return 1;
  const auto entries = orientation_entries(t, *e, true);
  if (entries.empty() || entries[0].value_at == UINT64_MAX) return 1;
  const Reader r{t, e->big_endian};
  const int n = entries[0].is_long ? 4 : 2;
  if (!r.fits(entries[0].value_at, static_cast<std::uint64_t>(n))) return 1;
  const std::uint64_t v = r.get(entries[0].value_at, n);
  return v >= 1 && v <= 8 ? static_cast<std::uint16_t>(v) : 1;
}

// An empty result means there is nothing to change and the caller keeps its bytes. Unlike
// exif_orientation this handles duplicates too, so no entry is left with an old value.
std::optional<std::vector<std::uint8_t>> upright_exif(S exif) {
  std::size_t prefix = 0;
  const S t = strip_prefix(exif, prefix);
  const auto e = ifd0_entries(t);
  if (!e) return std::nullopt;
  const auto entries = orientation_entries(t, *e, false);
  if (entries.empty()) return std::nullopt;
  const Reader r{t, e->big_endian};
  bool all_one = true;
  for (const auto& en : entries) {
    const int n = en.is_long ? 4 : 2;
    if (!r.fits(en.value_at, static_cast<std::uint64_t>(n)) || r.get(en.value_at, n) != 1)
      all_one = false;
  }
  if (all_one) return std::nullopt;
  std::vector<std::uint8_t> out(exif.begin(), exif.end());
  for (const auto& en : entries) {
    const std::uint64_t n = en.is_long ? 4 : 2;
    // The copy still has the Exif prefix, which the entry offsets leave out.
    const std::uint64_t at = en.value_at + prefix;
    if (at > out.size() || n > out.size() - at) continue;
    for (std::uint64_t i = 0; i < n; ++i) out[at + i] = 0;
    // The 1 goes into the least significant byte: a big-endian SHORT becomes 00 01, a
    // little-endian LONG 01 00 00 00.
    out[e->big_endian ? at + n - 1 : at] = 1;
  }
  return out;
}

// Covers both the attribute form, tiff:Orientation="6", and the element form,
// <tiff:Orientation>6<. Text outside the replaced digits is copied unchanged.
std::optional<std::string> upright_xmp(std::string_view xmp) {
  constexpr std::string_view kName = "tiff:Orientation";
  if (xmp.find(kName) == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(xmp.size());
  bool changed = false;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = xmp.find(kName, pos);
    if (hit == std::string_view::npos) break;
    const std::size_t after = hit + kName.size();
    out.append(xmp.substr(pos, after - pos));
    pos = after;
    std::size_t run = after;
    while (run < xmp.size() &&
           std::string_view(" \t\n\f\r=\"'>").find(xmp[run]) != std::string_view::npos)
      ++run;
    if (run == after) continue;
    const char last = xmp[run - 1];
    // The value must follow a quote or '>' directly. On each `continue` here, pos stays just after
    // the name, so the skipped text is copied by a later append.
    if (last != '"' && last != '\'' && last != '>') continue;
    std::size_t digits = run;
    while (digits < xmp.size() && xmp[digits] >= '0' && xmp[digits] <= '9') ++digits;
    // A closing tag has no digits after its '>', and a plain 1 needs no change.
    if (digits == run || (digits - run == 1 && xmp[run] == '1')) continue;
    out.append(xmp.substr(after, run - after));
    out.push_back('1');
    pos = digits;
    changed = true;
  }
  out.append(xmp.substr(pos));
  if (!changed) return std::nullopt;
  return out;
}

namespace {

// The pixel size is a template parameter, so each copy has a length known at compile time.
template <std::size_t N>
void orient_n(const std::uint8_t* src, std::size_t src_bytes, std::uint8_t* dst, std::uint32_t W,
              std::uint32_t H, std::uint32_t dw, std::uint32_t dh, std::uint16_t o) {
  struct Px {
    std::uint8_t b[N];
  };
  const std::int64_t count = static_cast<std::int64_t>(src_bytes / N);
  const std::int64_t w = W, h = H;
  // Each band covers up to 64 destination rows and writes no others, so bands do not overlap. 100
  // rows make two bands, 0 to 63 and 64 to 99.
  const std::size_t bands = (dh + 63) / 64;
  corvanthel_base::pool_for(std::size_t{0}, bands, [&](std::size_t band) {
    const std::uint32_t y0 = static_cast<std::uint32_t>(band * 64);
    const std::uint32_t y1 = std::min<std::uint32_t>(dh, y0 + 64);
    // Working in 64-pixel squares keeps the source reads close together when a destination row
    // runs down a source column.
    for (std::uint32_t x0 = 0; x0 < dw; x0 += 64) {
      const std::uint32_t x1 = std::min<std::uint32_t>(dw, x0 + 64);
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::int64_t yy = y;
        // Destination pixel x of this row comes from source index k + x * d. For a 3x2 source and
        // orientation 6, row 0 has k = 3 and d = -3, so it takes pixels 3 and 0: the left column
        // from the bottom up.
        std::int64_t k = 0, d = 1;
        switch (o) {
          case 2:
            k = w * yy + w - 1;
            d = -1;
            break;
          case 3:
            k = (h - yy) * w - 1;
            d = -1;
            break;
          case 4:
            k = w * (h - 1 - yy);
            d = 1;
            break;
          case 5:
            k = yy;
            d = w;
            break;
          case 6:
            k = yy + w * (h - 1);
            d = -w;
            break;
          case 7:
            k = w * h - 1 - yy;
            d = -w;
            break;
          case 8:
            k = w - 1 - yy;
            d = w;
            break;
          default: break;
        }
        Px* row = reinterpret_cast<Px*>(dst) + static_cast<std::size_t>(y) * dw;
        const Px* s = reinterpret_cast<const Px*>(src);
        for (std::uint32_t x = x0; x < x1; ++x) {
          const std::int64_t i = k + static_cast<std::int64_t>(x) * d;
          if (i >= 0 && i < count) std::memcpy(&row[x], &s[i], N);
        }
      }
    }
  });
}

}  // namespace

corvanthel_base::Expected<Image, CodecError> Image::oriented(Image image,
                                                             std::uint16_t orientation) {
  // 1 is already upright, and values outside 1 to 8 are treated the same way.
  if (orientation < 2 || orientation > 8) return image;
  const std::uint32_t S = image.bytes_per_pixel();
  const std::uint32_t W = image.width, H = image.height;
  if (W == 0 || H == 0 ||
      !(S == 1 || S == 2 || S == 3 || S == 4 || S == 5 || S == 6 || S == 8 || S == 10 || S == 12 ||
        S == 16 || S == 20))
    return std::unexpected(CodecError::invalid_image(fmt::format(
        "cannot orient {} {} {}x{}", name(image.layout), name(image.sample_type), W, H)));
  // Orientations 5 to 8 exchange rows and columns, so width and height swap.
  const bool swap = orientation >= 5;
  const std::uint32_t dw = swap ? H : W, dh = swap ? W : H;
  Bytes dst;
  try {
    dst.assign(image.data.size(), 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(CodecError::limit(
        fmt::format("cannot allocate {} bytes to orient the image", image.data.size())));
  }
  const std::uint8_t* src = image.data.data();
  const std::size_t n = image.data.size();
  switch (S) {
#define CORVANTHEL_ORIENT(N) \
  case N: orient_n<N>(src, n, dst.data(), W, H, dw, dh, orientation); break;
    CORVANTHEL_ORIENT(1)
    CORVANTHEL_ORIENT(2)
    CORVANTHEL_ORIENT(3)
    CORVANTHEL_ORIENT(4)
    CORVANTHEL_ORIENT(5)
    CORVANTHEL_ORIENT(6)
    CORVANTHEL_ORIENT(8)
    CORVANTHEL_ORIENT(10)
    CORVANTHEL_ORIENT(12)
    CORVANTHEL_ORIENT(16)
    CORVANTHEL_ORIENT(20)
#undef CORVANTHEL_ORIENT
    default: break;
  }
  Metadata meta = image.metadata;
  if (meta.exif)
    if (auto up = upright_exif(*meta.exif)) meta.exif = std::move(*up);
  if (meta.xmp)
    if (auto up = upright_xmp(*meta.xmp)) meta.xmp = std::move(*up);
  // The horizontal and vertical resolutions follow the exchanged axes.
  if (swap && meta.dpi) std::swap(meta.dpi->x, meta.dpi->y);
  auto out = Image::from_raw(dw, dh, image.layout, image.sample_type, std::move(dst));
  if (!out) return std::unexpected(out.error());
  out->metadata = std::move(meta);
  out->warnings = std::move(image.warnings);
  out->icc = std::move(image.icc);
  return out;
}

}  // namespace corvanthel_codecs
