#include "corvanthel_codecs/codecs/png.hpp"

#include "corvanthel_base/utf8.hpp"

#include "png_support.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace corvanthel_codecs::png {

namespace {

struct Source {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  if (n > src->bytes.size() - src->pos) png_error(png, "unexpected end of data");
  std::memcpy(out, src->bytes.data() + src->pos, n);
  src->pos += n;
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// Frame count of an animated PNG from its chunks before the first image data: the acTL frame
// count, plus one when no fcTL precedes IDAT (the default image is then not a frame); 1 for a
// still image.
std::uint64_t frame_count(std::span<const std::uint8_t> b) {
  std::size_t pos = 8;
  std::optional<std::uint32_t> frames;
  bool fctl_before_idat = false;
  while (pos + 8 <= b.size()) {
    const std::uint32_t len = be32(b.data() + pos);
    const std::uint8_t* type = b.data() + pos + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) break;
    if (std::memcmp(type, "acTL", 4) == 0 && len >= 8 && pos + 12 <= b.size() &&
        b.size() - pos - 8 >= 4)
      if (!frames) frames = be32(b.data() + pos + 8);
    if (std::memcmp(type, "fcTL", 4) == 0) fctl_before_idat = true;
    if (len > b.size() - pos - 8 || b.size() - pos - 8 - len < 4) break;
    pos += std::size_t{len} + 12;
  }
  if (!frames) return 1;
  return std::uint64_t{*frames} + (fctl_before_idat ? 0 : 1);
}

std::string latin1_to_utf8(const char* s, std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

CodecError map_message(const std::string& message) {
  if (message.find("limit") != std::string::npos ||
      message.find("too large") != std::string::npos ||
      message.find("Out of memory") != std::string::npos ||
      message.find("out of memory") != std::string::npos)
    return CodecError::limit("PNG decoder memory limit");
  return CodecError::malformed(Format::Png, message);
}

// The decoder's own allocations (chunk buffers, decompressed text and profiles, rows) are held
// to the decode budget: a chunk that claims more than the budget is refused before it is
// allocated.
png_voidp limited_malloc(png_structp png, png_alloc_size_t size) {
  const auto* cap = static_cast<const std::uint64_t*>(png_get_mem_ptr(png));
  if (cap && size > *cap) return nullptr;
  return std::malloc(size);
}
void limited_free(png_structp, png_voidp p) { std::free(p); }

struct ReadGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  // The header is checked against the limits before the decoder reads any other chunk.
  if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    const std::uint32_t w = be32(bytes.data() + 16), h = be32(bytes.data() + 20);
    if (w != 0 && h != 0 && w <= 0x7FFFFFFF && h <= 0x7FFFFFFF)
      if (auto ok = limits.check_bytes(w, h, 8); !ok) return std::unexpected(ok.error());
  }
  const std::uint64_t frames = frame_count(bytes);

  png_support::ErrorState err;
  Source src{bytes, 0};
  ReadGuard g;
  const std::uint64_t cap = limits.max_alloc;
  g.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &err, png_support::on_error,
                                   png_support::on_warning, const_cast<std::uint64_t*>(&cap),
                                   limited_malloc, limited_free);
  if (!g.png) return std::unexpected(CodecError::limit("PNG decoder memory limit"));
  g.info = png_create_info_struct(g.png);
  if (!g.info) return std::unexpected(CodecError::limit("PNG decoder memory limit"));

  Bytes pixels;
  std::vector<png_bytep> rows;
  std::uint32_t width = 0, height = 0;
  ChannelLayout layout = ChannelLayout::Gray;
  SampleType sample = SampleType::U8;

  auto header = [&] {
    png_set_read_fn(g.png, &src, read_bytes);
    png_set_chunk_malloc_max(g.png,
                             static_cast<png_alloc_size_t>(std::min<std::uint64_t>(
                                 limits.max_alloc, std::numeric_limits<png_alloc_size_t>::max())));
    png_set_user_limits(g.png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(g.png, g.info);
    width = png_get_image_width(g.png, g.info);
    height = png_get_image_height(g.png, g.info);
    png_set_expand(g.png);
    if (png_get_bit_depth(g.png, g.info) == 16)
      png_set_swap(g.png);  // the image holds 16-bit samples little-endian
    png_set_interlace_handling(g.png);
    png_read_update_info(g.png, g.info);
  };
  if (!png_support::run(g.png, header)) return std::unexpected(map_message(err.message));
  if (auto ok = limits.check_bytes(width, height, 8); !ok) return std::unexpected(ok.error());

  const int colour = png_get_color_type(g.png, g.info);
  const int depth = png_get_bit_depth(g.png, g.info);
  const int spp = png_get_channels(g.png, g.info);
  switch (colour) {
    case PNG_COLOR_TYPE_GRAY: layout = ChannelLayout::Gray; break;
    case PNG_COLOR_TYPE_RGB: layout = ChannelLayout::Rgb; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: layout = ChannelLayout::GrayA; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: layout = ChannelLayout::Rgba; break;
    default: return std::unexpected(CodecError::malformed(Format::Png, "palette was not expanded"));
  }
  if (depth == 8)
    sample = SampleType::U8;
  else if (depth == 16)
    sample = SampleType::U16;
  else
    return std::unexpected(
        CodecError::malformed(Format::Png, fmt::format("unexpected output bit depth {}", depth)));

  const std::uint64_t row_bits =
      std::uint64_t{width} * static_cast<std::uint64_t>(spp) * static_cast<std::uint64_t>(depth);
  const std::uint64_t row_bytes = (row_bits + 7) / 8;
  std::uint64_t size = 0;
  if (__builtin_mul_overflow(row_bytes, std::uint64_t{height}, &size) ||
      size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      size > SIZE_MAX || png_get_rowbytes(g.png, g.info) != row_bytes)
    return std::unexpected(CodecError::malformed(Format::Png, "image too large"));
  pixels.assign(static_cast<std::size_t>(size), 0);
  rows.resize(height);
  for (std::uint32_t y = 0; y < height; ++y)
    rows[y] = pixels.data() + static_cast<std::size_t>(row_bytes) * y;
  auto body = [&] { png_read_image(g.png, rows.data()); };
  if (!png_support::run(g.png, body)) return std::unexpected(map_message(err.message));
  // Chunks after the image data (text at the end, for example); errors here are ignored.
  auto tail = [&] { png_read_end(g.png, g.info); };
  (void)png_support::run(g.png, tail);

  auto image = Image::from_raw(width, height, layout, sample, std::move(pixels));
  if (!image) return image;

  png_charp icc_name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_len = 0;
  if (png_get_iCCP(g.png, g.info, &icc_name, &compression, &profile, &profile_len) & PNG_INFO_iCCP)
    image->icc = Bytes(profile, profile + profile_len);
  png_uint_32 exif_len = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(g.png, g.info, &exif_len, &exif) & PNG_INFO_eXIf)
    image->metadata.exif = Bytes(exif, exif + exif_len);
  png_uint_32 res_x = 0, res_y = 0;
  int unit = 0;
  if ((png_get_pHYs(g.png, g.info, &res_x, &res_y, &unit) & PNG_INFO_pHYs) &&
      unit == PNG_RESOLUTION_METER && res_x != 0 && res_y != 0)
    image->metadata.dpi =
        Dpi{static_cast<float>(res_x) * 0.0254f, static_cast<float>(res_y) * 0.0254f};
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(g.png, g.info, &texts, &count);
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < count; ++i) {
      const png_text& t = texts[i];
      const int kind = t.compression == PNG_TEXT_COMPRESSION_NONE   ? 0
                       : t.compression == PNG_TEXT_COMPRESSION_zTXt ? 1
                                                                    : 2;
      if (kind != pass || !t.key) continue;
      if (kind < 2) {
        const char* text = t.text ? t.text : "";
        image->metadata.text.push_back(
            {latin1_to_utf8(t.key, std::strlen(t.key)), latin1_to_utf8(text, t.text_length)});
      } else {
        std::string value(t.text ? t.text : "", t.text ? t.itxt_length : 0);
        if (!corvanthel_base::is_valid_utf8(value)) continue;
        if (std::strcmp(t.key, "XML:com.tavel.xmp") == 0)
          image->metadata.xmp = std::move(value);
        else
          image->metadata.text.push_back(
              {latin1_to_utf8(t.key, std::strlen(t.key)), std::move(value)});
      }
    }
  }
  if (frames >= 2)
    image->warnings.push_back(DecodeWarning::first_frame_only(
        Format::Png, frames <= 0xFFFFFFFFu
                         ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(frames))
                         : std::nullopt));
  return image;
}

}  // namespace corvanthel_codecs::png
