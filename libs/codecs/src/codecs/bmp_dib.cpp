/*
 * Turns a device-independent bitmap into 8-bit RGB or RGBA with the top row first. Both entry
 * points run read_header to fill a Dib, check the size against the limits, allocate an RGBA buffer
 * and let decode_pixels fill it from the bytes after the headers. The file path then drops the
 * fourth channel unless the pixels have an alpha mask; the icon path keeps it and may fill it from
 * the 1-bit mask behind the colour rows.
 */
#include "bmp_dib.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <vector>

namespace corvanthel_codecs::bmp {

namespace {

using S = std::span<const std::uint8_t>;

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

// Neither reader checks the length, so a caller must have made sure that the bytes at the offset
// exist.
std::uint16_t le16(S b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t le32(S b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

// One colour mask of a bitfield pixel: the field's position and width, scaled to 8 bits.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // Scales by 255/max with rounding: in a 5-bit field max is 31, so 31 gives 255 and 16 gives
  // (4080 + 15) / 31 = 132. An absent field returns before the division, since its max would be 0,
  // and 32 bits have their own case because shifting a 32-bit value by 32 is undefined.
  [[nodiscard]] std::uint8_t operator()(std::uint32_t v) const {
    if (bits == 0) return 0;
    const std::uint32_t x = (v & mask) >> shift;
    const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    return static_cast<std::uint8_t>((std::uint64_t{x} * 255 + max / 2) / max);
  }
};

// Splits a mask into position and width: 0x03E0 gives shift 5 and 5 bits. A mask with a gap, such
// as 0x0505, yields nothing. Zero is a valid result with 0 bits and leaves early, because
// countr_zero would return 32 for it and the shift below would be undefined.
std::optional<Field> field(std::uint32_t mask) {
  Field f{mask};
  if (mask == 0) return f;
  f.shift = std::countr_zero(mask);
  f.bits = std::popcount(mask);
  // The bits of a field must be contiguous.
  if ((mask >> f.shift) != (f.bits >= 32 ? 0xFFFFFFFFu : (1u << f.bits) - 1)) return std::nullopt;
  return f;
}

struct Dib {
  Format format = Format::Bmp;
  std::int64_t width = 0;
  // Held in 64 bits so that negating a top-down height cannot overflow.
  std::int64_t height = 0;  // negative: rows from the top
  std::uint16_t bpp = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  bool has_masks = false;
  std::vector<std::array<std::uint8_t, 3>> palette;  // RGB
  std::size_t header_end = 0;  // offset of the byte after the header, masks and palette
};

std::unexpected<CodecError> bad(Format f, std::string m) {
  return std::unexpected(CodecError::malformed(f, std::move(m)));
}

// Reads the DIB header, masks and palette starting at `at`; `pixels_at` bounds the palette.
corvanthel_base::Expected<Dib, CodecError> read_header(S b, std::size_t at, std::size_t pixels_at,
                                                       Format f) {
  if (b.size() < at + 4) return bad(f, "truncated header");
  const std::uint32_t size = le32(b, at);
  // The size field tells the header variants apart, and the fields read below depend on it.
  if (!(size == 12 || (size >= 16 && size <= 64) || size == 108 || size == 124))
    return bad(f, fmt::format("unsupported header size {}", size));
  if (b.size() - at < size) return bad(f, "truncated header");
  Dib d;
  d.format = f;
  std::size_t palette_entry = 4;
  std::uint32_t colours_used = 0;
  std::uint16_t planes = 0;
  // The 12-byte header has 16-bit unsigned sides, so it cannot be top-down, and its palette
  // entries take 3 bytes instead of 4. It has no compression field, which leaves kRgb in place.
  if (size == 12) {
    d.width = le16(b, at + 4);
    d.height = le16(b, at + 6);
    planes = le16(b, at + 8);
    d.bpp = le16(b, at + 10);
    palette_entry = 3;
  } else {
    d.width = static_cast<std::int32_t>(le32(b, at + 4));
    d.height = static_cast<std::int32_t>(le32(b, at + 8));
    planes = le16(b, at + 12);
    d.bpp = le16(b, at + 14);
    // A header may end before the later fields. Each is read only when the size covers it;
    // otherwise compression stays kRgb and the colour count stays 0.
    if (size >= 20) d.compression = le32(b, at + 16);
    if (size >= 36) colours_used = le32(b, at + 32);
    // Compression numbers 3 and 4 mean other things in an OS/2 header, so they have to be refused
    // before 3 is taken for bit fields.
    const bool os2 = size != 40 && size != 52 && size != 56 && size < 108;
    if (os2 && (d.compression == 3 || d.compression == 4))
      return std::unexpected(
          CodecError::unsupported(f, "OS/2 Huffman and RLE24 compression are not supported"));
    if (size >= 52) {
      for (int i = 0; i < (size >= 56 ? 4 : 3); ++i) d.masks[i] = le32(b, at + 40 + 4 * i);
      d.has_masks = true;
    }
  }
  std::size_t pos = at + size;
  // A 40-byte header has no room for masks; they follow it as 3 or 4 words. Moving pos past them
  // is what lets the palette and header_end come out right: three masks put pos 52 bytes after the
  // header's start.
  if (size == 40 && (d.compression == kBitfields || d.compression == kAlphaBitfields)) {
    const int n = d.compression == kAlphaBitfields ? 4 : 3;
    if (b.size() - pos < std::size_t(4 * n)) return bad(f, "truncated header");
    for (int i = 0; i < n; ++i) d.masks[i] = le32(b, pos + 4 * i);
    d.has_masks = true;
    pos += 4 * n;
  }
  if (planes != 1) return bad(f, fmt::format("invalid plane count {}", planes));
  if (d.width <= 0) return bad(f, fmt::format("invalid width {}", d.width));
  if (d.height == 0 || d.height == INT32_MIN) return bad(f, "invalid height");
  switch (d.bpp) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    case 64: return std::unexpected(CodecError::unsupported(f, "64-bit pixels are not supported"));
    default: return bad(f, fmt::format("invalid bit count {}", d.bpp));
  }
  switch (d.compression) {
    case kRgb: break;
    case kRle8:
      if (d.bpp != 8) return bad(f, "RLE8 needs 8-bit pixels");
      break;
    case kRle4:
      if (d.bpp != 4) return bad(f, "RLE4 needs 4-bit pixels");
      break;
    case kBitfields:
    case kAlphaBitfields:
      if (d.bpp != 16 && d.bpp != 32) return bad(f, "bit fields need 16- or 32-bit pixels");
      break;
    case 4:
    case 5:
      return std::unexpected(
          CodecError::unsupported(f, "embedded JPEG and PNG bitmaps are not supported"));
    default: return bad(f, fmt::format("invalid compression {}", d.compression));
  }
  // The RLE loop in decode_pixels counts lines from the bottom and takes no account of top_down.
  if ((d.compression == kRle8 || d.compression == kRle4) && d.height < 0)
    return bad(f, "compressed bitmaps cannot be stored top-down");
  if (d.bpp <= 8) {
    const std::uint32_t max = 1u << d.bpp;
    // A colour count of 0 stands for the full palette, 256 entries at 8 bits.
    std::uint32_t count = colours_used == 0 ? max : colours_used;
    if (count > max)
      return bad(f, fmt::format("palette of {} colours for {}-bit pixels", count, d.bpp));
    // The palette lies before the pixels; a short one keeps the entries present.
    const std::size_t room = pixels_at > pos ? (std::min(pixels_at, b.size()) - pos) : 0;
    // With 40 bytes before the pixels and 4-byte entries, 10 colours are kept even if 256 were
    // declared. Pixels that use a lost index are refused later by put_index.
    count = static_cast<std::uint32_t>(std::min<std::size_t>(count, room / palette_entry));
    if (count == 0) return bad(f, "missing palette");
    d.palette.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t e = pos + i * palette_entry;
      // Entries are stored blue, green, red and are turned round here.
      d.palette[i] = {b[e + 2], b[e + 1], b[e]};
    }
    pos += count * palette_entry;
  }
  d.header_end = pos;
  return d;
}

struct Fields {
  Field r, g, b, a;
};

// Picks the masks for 16- and 32-bit pixels and checks them. Without bit fields the layout is
// fixed, 5-5-5 or 8-8-8, and there is no alpha. Only kBitfields insists on has_masks, because
// decode_icon supplies its masks under kAlphaBitfields without setting that flag.
corvanthel_base::Expected<Fields, CodecError> fields_of(const Dib& d) {
  std::uint32_t m[4] = {d.masks[0], d.masks[1], d.masks[2], d.masks[3]};
  const bool bitfields = d.compression == kBitfields || d.compression == kAlphaBitfields;
  if (!bitfields) {
    if (d.bpp == 16) {
      m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F, m[3] = 0;
    } else {
      m[0] = 0xFF0000, m[1] = 0xFF00, m[2] = 0xFF, m[3] = 0;
    }
  } else if (d.compression == kBitfields && !d.has_masks) {
    return bad(d.format, "missing bit fields");
  }
  if (!bitfields) m[3] = 0;
  Fields out;
  Field* targets[4] = {&out.r, &out.g, &out.b, &out.a};
  // Collects the bits claimed so far, so that a mask sharing a bit with an earlier one is caught.
  std::uint32_t seen = 0;
  for (int i = 0; i < 4; ++i) {
    if (d.bpp == 16 && (m[i] >> 16) != 0) return bad(d.format, "bit field wider than the pixel");
    if (m[i] & seen) return bad(d.format, "overlapping bit fields");
    seen |= m[i];
    const auto f = field(m[i]);
    // The three colour masks must be non-zero; a zero alpha mask is allowed and means opaque
    // pixels.
    if (!f || (i < 3 && m[i] == 0)) return bad(d.format, "invalid bit field");
    *targets[i] = *f;
  }
  return out;
}

// Decodes the pixel data (at `pixels` in `b`) into 8-bit RGBA, top row first, for `rows` rows.
// `written` marks the pixels an RLE stream set.
corvanthel_base::Expected<void, CodecError> decode_pixels(const Dib& d, S data, std::uint32_t width,
                                                          std::uint32_t rows, bool top_down,
                                                          Bytes& rgba, bool& has_alpha) {
  const Format f = d.format;
  // Writes one opaque palette colour, or returns false for an index outside the palette. It does
  // not check x and y, so callers must keep them inside the image.
  auto put_index = [&](std::uint32_t x, std::uint32_t y, std::uint32_t index) -> bool {
    if (index >= d.palette.size()) return false;
    std::uint8_t* p = rgba.data() + (std::size_t{y} * width + x) * 4;
    p[0] = d.palette[index][0], p[1] = d.palette[index][1], p[2] = d.palette[index][2], p[3] = 255;
    return true;
  };
  if (d.compression == kRle8 || d.compression == kRle4) {
    // Unset pixels keep the first palette colour.
    for (std::uint32_t y = 0; y < rows; ++y)
      for (std::uint32_t x = 0; x < width; ++x) put_index(x, y, 0);
    // In 4-bit data one byte holds two pixels, the high half first.
    const bool four = d.compression == kRle4;
    // The row width including the padding to a multiple of 32 bits.
    const std::uint64_t padded_width = (std::uint64_t{width} * d.bpp + 31) / 32 * 32 / d.bpp;
    // Here x may run up to padded_width, which is 8 for a 5-pixel row at 4 bits, while only x
    // below width is written.
    std::size_t pos = 0;
    std::uint32_t x = 0, line = 0;  // line counts from the bottom
    // The stream is read in byte pairs. A non-zero first byte repeats the second; a zero makes the
    // second a command: 0 ends the row, 1 ends the image, 2 moves the position, and 3 or more
    // announces that many literal pixels.
    while (pos + 2 <= data.size()) {
      const std::uint8_t count = data[pos], value = data[pos + 1];
      pos += 2;
      if (count > 0) {
        // Runs may cover the padding at the end of a row (some writers code it); pixels past
        // the row's end are dropped.
        if (line >= rows || x + count > padded_width)
          return bad(f, "RLE run past the end of the image");
        for (std::uint32_t i = 0; i < count; ++i, ++x) {
          // A 4-bit run alternates the two halves of its byte: count 3 with value 0x12 gives the
          // indexes 1, 2, 1.
          const std::uint32_t idx = four ? ((i & 1) ? (value & 15) : (value >> 4)) : value;
          if (x < width && !put_index(x, rows - 1 - line, idx))
            return bad(f, "palette index out of range");
        }
        continue;
      }
      if (value == 0) {
        x = 0, ++line;
      } else if (value == 1) {
        return {};
      } else if (value == 2) {
        if (pos + 2 > data.size()) break;
        // The move may end with line equal to rows, just past the top; the checks before a run or
        // literal refuse to write there.
        x += data[pos], line += data[pos + 1];
        pos += 2;
        if (x > padded_width || line > rows) return bad(f, "RLE delta past the end of the image");
      } else {
        const std::size_t bytes = four ? (value + 1) / 2 : value;
        // Literals are padded to an even number of bytes: five 4-bit pixels take 3 bytes and one
        // byte of padding.
        const std::size_t padded = (bytes + 1) & ~std::size_t{1};
        if (line >= rows || x + value > padded_width)
          return bad(f, "RLE run past the end of the image");
        if (data.size() - pos < bytes) break;
        for (std::uint32_t i = 0; i < value; ++i, ++x) {
          const std::uint8_t byte = data[pos + (four ? i / 2 : i)];
          const std::uint32_t idx = four ? ((i & 1) ? (byte & 15) : (byte >> 4)) : byte;
          if (x < width && !put_index(x, rows - 1 - line, idx))
            return bad(f, "palette index out of range");
        }
        // The padding byte may be absent at the very end of the data, so the step is cut to what
        // is left.
        pos += std::min(padded, data.size() - pos);
      }
    }
    // A stream cut short keeps the rows it set.
    return {};
  }
  // Rows are padded to 4 bytes: three 24-bit pixels take 9 bytes and occupy 12.
  const std::size_t stride = ((std::size_t{width} * d.bpp + 31) / 32) * 4;
  // Dividing avoids the overflow that multiplying stride by rows could bring. The last row needs
  // its padding too.
  if (data.size() / stride < rows) return bad(f, "truncated pixel data");
  std::optional<Fields> fields;
  if (d.bpp == 16 || d.bpp == 32) {
    auto fl = fields_of(d);
    if (!fl) return std::unexpected(fl.error());
    fields = *fl;
    has_alpha = fields->a.bits > 0;
  }
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* src = data.data() + r * stride;
    // For bottom-up data the first stored row lands in the last image row.
    const std::uint32_t y = top_down ? r : rows - 1 - r;
    std::uint8_t* dst = rgba.data() + std::size_t{y} * width * 4;
    switch (d.bpp) {
      case 1:
      case 2:
      case 4:
      case 8: {
        const std::uint32_t per_byte = 8 / d.bpp, mask = (1u << d.bpp) - 1;
        for (std::uint32_t x = 0; x < width; ++x) {
          // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 gives shift 4 and x = 1
          // gives shift 0.
          const std::uint32_t shift = 8 - d.bpp * (x % per_byte + 1);
          if (!put_index(x, y, (src[x / per_byte] >> shift) & mask))
            return bad(f, "palette index out of range");
        }
        break;
      }
      case 24:
        for (std::uint32_t x = 0; x < width; ++x, src += 3, dst += 4)
          dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = 255;
        break;
      default:
        for (std::uint32_t x = 0; x < width; ++x, dst += 4) {
          std::uint32_t v;
          if (d.bpp == 16) {
            v = std::uint32_t{src[0]} | (std::uint32_t{src[1]} << 8);
            src += 2;
          } else {
            v = le32(S(src, 4), 0);
            src += 4;
          }
          dst[0] = fields->r(v), dst[1] = fields->g(v), dst[2] = fields->b(v);
          // Without an alpha field the pixel is made opaque, since an empty field would yield 0.
          dst[3] = fields->a.bits ? fields->a(v) : 255;
        }
    }
  }
  return {};
}

Bytes drop_alpha(const Bytes& rgba) {
  Bytes out(rgba.size() / 4 * 3);
  for (std::size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3)
    out[j] = rgba[i], out[j + 1] = rgba[i + 1], out[j + 2] = rgba[i + 2];
  return out;
}

}  // namespace

corvanthel_base::Expected<Image, CodecError> decode_file(std::span<const std::uint8_t> b,
                                                         const Limits& limits) {
  // The 18 bytes are the 14-byte file header and the size word of the DIB header, which le32 needs
  // in order to read the pixel offset too.
  if (b.size() < 18 || b[0] != 'B' || b[1] != 'M') return bad(Format::Bmp, "not a BMP file");
  const std::uint32_t offset = le32(b, 10);
  auto d = read_header(b, 14, offset, Format::Bmp);
  if (!d) return std::unexpected(d.error());
  const auto width = static_cast<std::uint64_t>(d->width);
  const auto height = static_cast<std::uint64_t>(d->height < 0 ? -d->height : d->height);
  if (width > UINT32_MAX || height > UINT32_MAX)
    return std::unexpected(CodecError::limit("Image size exceeds limit"));
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  // Foretells whether the result may have a fourth channel, because the limits have to be checked
  // before anything is decoded.
  const bool alpha_mask =
      d->masks[3] != 0 && (d->bpp == 16 || d->bpp == 32) &&
      (d->compression == kBitfields || d->compression == kAlphaBitfields || d->has_masks);
  if (auto ok = limits.check_bytes(w, h, alpha_mask ? 4 : 3); !ok)
    return std::unexpected(ok.error());
  // The pixels start at the file header's offset; an offset inside the headers is taken as
  // pointing just past the palette.
  const std::size_t start = offset < d->header_end ? d->header_end : offset;
  // Needed before subspan, which is undefined for an offset past the end.
  if (start > b.size()) return bad(Format::Bmp, "truncated pixel data");
  Bytes rgba(std::size_t{w} * h * 4);
  bool has_alpha = false;
  if (auto ok = decode_pixels(*d, b.subspan(start), w, h, d->height < 0, rgba, has_alpha); !ok)
    return std::unexpected(ok.error());
  if (has_alpha) return Image::from_raw(w, h, ChannelLayout::Rgba, SampleType::U8, std::move(rgba));
  return Image::from_raw(w, h, ChannelLayout::Rgb, SampleType::U8, drop_alpha(rgba));
}

corvanthel_base::Expected<Image, CodecError> decode_icon(std::span<const std::uint8_t> b,
                                                         const Limits& limits) {
  // A DIB in an icon has no file header to say where its pixels start, so the palette is bounded
  // by the end of the data and the pixels are taken from header_end.
  auto d = read_header(b, 0, b.size(), Format::Ico);
  if (!d) return std::unexpected(d.error());
  if (d->height < 0) return bad(Format::Ico, "icon bitmaps are stored bottom-up");
  if (d->compression != kRgb && d->compression != kBitfields)
    return bad(Format::Ico, "compressed icon bitmaps are not supported");
  const auto w = static_cast<std::uint32_t>(d->width);
  // The stored height counts colour and mask rows together: 64 means an image 32 rows high.
  const auto h = static_cast<std::uint32_t>(d->height / 2);
  if (auto ok = limits.check_bytes(w, h, 4); !ok) return std::unexpected(ok.error());
  Bytes rgba(std::size_t{w} * h * 4);
  bool has_alpha = false;
  // A copy, so that the masks and compression can be changed for decode_pixels while d keeps what
  // the header said.
  Dib colour = *d;
  // A 32-bit icon keeps alpha in its fourth byte.
  if (colour.bpp == 32 && colour.compression == kRgb) {
    colour.compression = kAlphaBitfields;
    colour.masks[0] = 0xFF0000, colour.masks[1] = 0xFF00, colour.masks[2] = 0xFF;
    colour.masks[3] = 0xFF000000;
  }
  const S data = b.subspan(d->header_end);
  if (auto ok = decode_pixels(colour, data, w, h, false, rgba, has_alpha); !ok)
    return std::unexpected(ok.error());
  // A 32-bit icon whose alpha bytes are all 0 would come out invisible, so it is treated as having
  // no alpha and falls back on the mask.
  bool any_alpha = false;
  if (has_alpha)
    for (std::size_t i = 3; i < rgba.size() && !any_alpha; i += 4) any_alpha = rgba[i] != 0;
  // The 1-bit mask follows the colour rows; a set bit is a transparent pixel. It is used when
  // the colour pixels carry no alpha of their own.
  const std::size_t stride = ((std::size_t{w} * d->bpp + 31) / 32) * 4;
  const std::size_t mask_stride = ((std::size_t{w} + 31) / 32) * 4;
  // A 32x32 icon at 4 bits has 16-byte colour rows, which puts the mask at byte 512 of the data,
  // with 4 bytes for each of its rows.
  const std::size_t mask_at = stride * h;
  if (!any_alpha) {
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    // If the mask is missing or cut short, the image stays opaque as set above.
    if (data.size() >= mask_at && (data.size() - mask_at) / mask_stride >= h) {
      for (std::uint32_t r = 0; r < h; ++r) {
        const std::uint8_t* m = data.data() + mask_at + r * mask_stride;
        std::uint8_t* dst = rgba.data() + std::size_t{h - 1 - r} * w * 4;
        // Bits run from the highest down: pixel 10 is tested in byte 1 with 0x20. The rows are
        // stored bottom-up like the colour rows.
        for (std::uint32_t x = 0; x < w; ++x)
          if (m[x / 8] & (0x80 >> (x % 8))) dst[4 * x + 3] = 0;
      }
    }
  }
  return Image::from_raw(w, h, ChannelLayout::Rgba, SampleType::U8, std::move(rgba));
}

}  // namespace corvanthel_codecs::bmp
