#include "corvanthel_codecs/codecs/png.hpp"

#include "corvanthel_base/utf8.hpp"

#include "png_support.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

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

// The zlib stream of `in` inflated whole; nothing when it is corrupt, cut off or would inflate
// to more than `limit` bytes. Bytes after the end of the stream are ignored.
// g++ 12 sees the growing resize below as a memset of a wrapped size when the standard headers
// come precompiled; the size only ever grows, so the warning is false.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
template <typename Out>
std::optional<Out> inflated(std::span<const std::uint8_t> in, std::uint64_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
  Out out;
  std::uint64_t size = std::min<std::uint64_t>(limit, std::max<std::size_t>(4 * in.size(), 256));
  for (;;) {
    const std::size_t done = out.size() - z.avail_out;
    out.resize(static_cast<std::size_t>(size));
    z.next_out = reinterpret_cast<Bytef*>(out.data()) + done;
    z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(size - done, UINT32_MAX));
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      out.resize(out.size() - z.avail_out);
      return out;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
    if (z.avail_out > 0) {
      if (z.avail_in == 0) return std::nullopt;  // cut off
      continue;
    }
    if (size >= limit) return std::nullopt;
    size = std::min(limit, size * 2);
  }
}
#pragma GCC diagnostic pop

// The bytes up to the first NUL (all of them when there is none).
std::string_view up_to_nul(std::span<const std::uint8_t> b) {
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(b.data(), 0, b.size()));
  return {reinterpret_cast<const char*>(b.data()),
          nul ? static_cast<std::size_t>(nul - b.data()) : b.size()};
}
std::string_view up_to_nul(std::string_view s) { return s.substr(0, s.find('\0')); }

// The text chunks and the ICC profile, read here from libpng's hook for unknown chunks instead of
// by libpng: its profile reader drops a profile whose colour space is not the image's or that
// follows an sRGB chunk, and its text readers keep at most 1000 chunks. The file's profile and
// every text entry belong to the image; the decode budget still bounds what they take.
struct MetadataChunks {
  const Source* src = nullptr;
  std::uint64_t budget = 0;  // bytes left for decompressed text and the profile
  bool before_image_data = true;
  bool out_of_memory = false;
  std::optional<Bytes> icc;
  std::vector<TextEntry> text[3];  // from tEXt, zTXt and iTXt chunks, each in file order
  std::optional<std::string> xmp;

  [[nodiscard]] bool take(std::uint64_t bytes) {
    if (bytes > budget) return false;
    budget -= bytes;
    return true;
  }

  // A keyword of 1 to 79 bytes ended by a NUL, as zTXt, iTXt and iCCP need; its length or 0.
  static std::size_t keyword(std::span<const std::uint8_t> d) {
    const std::size_t n = up_to_nul(d).size();
    return n >= 1 && n <= 79 && n < d.size() ? n : 0;
  }

  void latin1(std::size_t kind, std::string_view key, std::string_view value) {
    if (!take(key.size() + value.size())) return;
    text[kind].push_back(
        {latin1_to_utf8(key.data(), key.size()), latin1_to_utf8(value.data(), value.size())});
  }

  void read(std::string_view type, std::span<const std::uint8_t> d) {
    if (type == "tEXt") {
      const std::string_view key = up_to_nul(d);
      latin1(0, key, key.size() < d.size() ? up_to_nul(d.subspan(key.size() + 1)) : "");
    } else if (type == "zTXt") {
      const std::size_t k = keyword(d);
      if (k == 0 || k + 3 > d.size() || d[k + 1] != 0) return;
      const auto value = inflated<std::string>(d.subspan(k + 2), budget);
      if (value) latin1(1, up_to_nul(d), up_to_nul(*value));
    } else if (type == "iTXt") {
      const std::size_t k = keyword(d);
      if (k == 0 || k + 5 > d.size()) return;
      const bool compressed = d[k + 1] != 0;
      if (compressed && (d[k + 1] != 1 || d[k + 2] != 0)) return;
      // Language tag and translated keyword, each ended by a NUL, before the text.
      std::size_t at = k + 3;
      for (int field = 0; field < 2 && at <= d.size(); ++field)
        at += up_to_nul(d.subspan(at)).size() + 1;
      if (compressed ? at >= d.size() : at > d.size()) return;
      std::string value;
      if (!compressed) {
        value = up_to_nul(d.subspan(at));
      } else {
        auto whole = inflated<std::string>(d.subspan(at), budget);
        if (!whole) return;
        value = up_to_nul(*whole);
      }
      const std::string_view key = up_to_nul(d);
      if (!corvanthel_base::is_valid_utf8(value) || !take(key.size() + value.size())) return;
      if (key == "XML:com.tavel.xmp")
        xmp = std::move(value);
      else
        text[2].push_back({latin1_to_utf8(key.data(), key.size()), std::move(value)});
    } else if (type == "iCCP") {
      // The first profile before the image data that inflates is the image's.
      const std::size_t k = keyword(d);
      if (icc || !before_image_data || k == 0 || k + 3 > d.size() || d[k + 1] != 0) return;
      auto profile = inflated<Bytes>(d.subspan(k + 2), budget);
      if (profile && !profile->empty() && take(profile->size())) icc = std::move(*profile);
    }
  }
};

// libpng's hook for chunks it does not read itself; chunks it passes here are already buffered.
int read_unknown_chunk(png_structp png, png_unknown_chunkp chunk) {
  auto* m = static_cast<MetadataChunks*>(png_get_user_chunk_ptr(png));
  const std::string_view type(reinterpret_cast<const char*>(chunk->name), 4);
  // An unknown critical chunk is left to libpng, which fails on it.
  if ((chunk->name[0] & 0x20) == 0) return 0;
  if (type != "tEXt" && type != "zTXt" && type != "iTXt" && type != "iCCP") return 1;
  // libpng hands the chunk on even when its CRC does not match; the file's bytes tell, as the
  // reader has just passed them. Like libpng's own readers, such a chunk is skipped.
  const std::span<const std::uint8_t> file = m->src->bytes;
  const std::size_t end = m->src->pos, size = chunk->size;
  if (end < 12 || end - 12 < size) return 1;
  const std::size_t start = end - 12 - size;
  uLong crc = crc32(0, file.data() + start + 4, 4);
  crc = crc32(crc, file.data() + start + 8, static_cast<uInt>(size));
  if (std::memcmp(file.data() + start + 4, chunk->name, 4) != 0 || crc != be32(&file[end - 4]))
    return 1;
  try {
    m->read(type, std::span<const std::uint8_t>(chunk->data, size));
  } catch (...) {
    // Nothing may unwind through libpng; the decode fails as out of memory once it returns.
    m->out_of_memory = true;
  }
  return 1;
}

struct ReadGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

corvanthel_base::Expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes,
                                                    const Limits& limits) {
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

  MetadataChunks meta;
  meta.src = &src;
  meta.budget = limits.max_alloc;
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
    static constexpr png_byte kOurs[] = "tEXt\0zTXt\0iTXt\0iCCP";
    png_set_keep_unknown_chunks(g.png, PNG_HANDLE_CHUNK_NEVER, kOurs, 4);
    png_set_read_user_chunk_fn(g.png, &meta, read_unknown_chunk);
    png_read_info(g.png, g.info);
    meta.before_image_data = false;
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

  if (meta.out_of_memory) return std::unexpected(CodecError::limit("PNG decoder memory limit"));

  auto image = Image::from_raw(width, height, layout, sample, std::move(pixels));
  if (!image) return image;

  image->icc = std::move(meta.icc);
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
  for (auto& entries : meta.text)
    for (auto& entry : entries) image->metadata.text.push_back(std::move(entry));
  image->metadata.xmp = std::move(meta.xmp);
  if (frames >= 2)
    image->warnings.push_back(DecodeWarning::first_frame_only(
        Format::Png, frames <= 0xFFFFFFFFu
                         ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(frames))
                         : std::nullopt));
  return image;
}

}  // namespace corvanthel_codecs::png
