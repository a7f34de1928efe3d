/*
 * Turns an in-memory image into a PNG byte vector through libpng, either from full pixels or from
 * palette indices. For full pixels the image is first converted to the requested layout and sample
 * type, 16-bit samples are byte-swapped, and the metadata is turned into chunk bodies. The image
 * data then takes one of two routes: a ready zlib stream built outside the library (Adam7 or
 * parallel bands), or libpng's own row writer. Buffers are owned outside the lambda that calls
 * libpng, because a library error jumps out of that lambda without running destructors.
 */
#include "corvanthel_codecs/codecs/png.hpp"

#include "corvanthel_base/processors.hpp"
#include "orientation.hpp"
#include "png_support.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

namespace corvanthel_codecs::png {

namespace {

// Installed as libpng's output callback; the io pointer is the output vector given to
// png_set_write_fn, so each call appends to the end of the file being built.
void write_bytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Output goes straight to memory, so there is nothing to flush, but a callback is still supplied
// in place of the library's default one.
void flush_bytes(png_structp) {}

// Frees the libpng structs on every return path, including the one after a library error. It is
// declared after the output vector and the error state, so it is destroyed before the objects
// libpng holds pointers to. The info pointer is passed only once it exists.
struct WriteGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteGuard() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Decodes UTF-8 into code points; invalid bytes count as U+FFFD.
std::vector<std::uint32_t> code_points(std::string_view s) {
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  // The lead byte gives the number n of continuation bytes and the top bits of the code point;
  // each continuation adds six bits. For example C3 A9 gives n = 1 and cp = 3, then (3 << 6) |
  // 0x29 = 0xE9.
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the string fails here, before the loop could read past it.
    bool ok = i + n < s.size();
    for (std::size_t k = 1; ok && k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (d & 0x3F);
    }
    // Only the lead byte is consumed on failure, so the bytes after it are examined afresh: C3 41
    // yields U+FFFD and then 'A', not one lost letter.
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

// Converts a keyword to the Latin-1 form PNG requires, or returns nothing when it cannot be
// stored. The limit of 79 counts characters after decoding, not UTF-8 bytes. Invalid UTF-8 is
// refused too, because its U+FFFD lies outside both accepted ranges, as do control characters and
// the no-break space 0xA0.
std::optional<std::string> latin1_keyword(std::string_view keyword) {
  const auto cps = code_points(keyword);
  if (cps.empty() || cps.size() > 79) return std::nullopt;
  std::string out;
  for (std::uint32_t c : cps) {
    if (!((c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF))) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// One text entry ready for libpng, which gets pointers into these strings; the vector holding them
// must stay unchanged until writing is done.
struct TextChunk {
  std::string key;    // Latin-1
  std::string value;  // Latin-1 for tEXt, UTF-8 for iTXt
  bool international = false;
};

// Chunk bodies written through the library's own chunk writer.
Bytes iccp_body(std::span<const std::uint8_t> profile) {
  // An iCCP body starts with the profile name, its terminating zero and a compression method byte
  // of 0, 13 bytes here; the zlib stream follows.
  Bytes body = {'I', 'C', 'C', ' ', 'P', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
  // compressBound gives the worst-case size, so the buffer is large enough up front. compress2
  // then overwrites len with the real size, to which the body is trimmed. On failure an empty body
  // is returned, and encode writes no iCCP chunk for it.
  uLongf len = compressBound(static_cast<uLong>(profile.size()));
  const std::size_t at = body.size();
  body.resize(at + len);
  if (compress2(body.data() + at, &len, profile.data(), static_cast<uLong>(profile.size()), 9) !=
      Z_OK)
    return {};
  body.resize(at + len);
  return body;
}

std::uint32_t round_half_away(float v) {
  const float r = std::round(v);
  // Written as a negated comparison so that NaN also ends up here and gives 0, like negative
  // values.
  if (!(r >= 0.0f)) return 0;
  // As a float this constant is 2^32, so whatever passes the test fits in 32 bits and the cast
  // below is defined.
  if (r >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(r);
}

// The zlib level of each of the four compression settings.
constexpr int kZlevel[4] = {0, 1, 6, 9};

// The contents of the metadata chunks: the ICC profile's iCCP body, upright Exif, the physical
// pixel size and the text chunks (XMP among them), each where the options keep it.
struct EncodeMetadataChunks {
  std::optional<Bytes> icc_body;
  std::optional<Bytes> exif;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> phys;
  std::vector<TextChunk> texts;
};

// Gathers the optional chunks as plain byte buffers before libpng is involved. The ICC profile
// depends on embed_icc alone; Exif, resolution, text and XMP depend on keep_metadata.
EncodeMetadataChunks metadata_chunks(const Image& image, const EncodeOptions& options) {
  std::optional<Bytes> icc_body;
  if (options.embed_icc && image.icc) icc_body = iccp_body(*image.icc);
  std::optional<Bytes> exif;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> phys;
  std::vector<TextChunk> texts;
  if (options.keep_metadata) {
    const Metadata& m = image.metadata;
    if (m.exif) {
      // When upright_exif returns nothing, the original block is written unchanged; XMP is treated
      // the same way below.
      auto up = upright_exif(*m.exif);
      exif = up ? std::move(*up) : *m.exif;
    }
    // PNG stores pixels per metre, hence the division by 0.0254: 300 dpi gives 11811.02, stored as
    // 11811. A zero, negative or NaN value on either axis drops the chunk.
    if (m.dpi && m.dpi->x > 0 && m.dpi->y > 0)
      phys = {round_half_away(m.dpi->x / 0.0254f), round_half_away(m.dpi->y / 0.0254f)};
    for (const TextEntry& t : m.text) {
      auto key = latin1_keyword(t.keyword);
      // An entry whose keyword cannot be stored is skipped, and the encode goes on without it.
      if (!key) continue;
      const auto cps = code_points(t.value);
      bool latin1 = true;
      for (std::uint32_t c : cps) latin1 = latin1 && c < 0x100;
      // Values made up wholly of code points below 0x100 are narrowed to one byte each for tEXt; a
      // single higher one sends the untouched UTF-8 to iTXt instead.
      if (latin1) {
        std::string v;
        for (std::uint32_t c : cps) v.push_back(static_cast<char>(c));
        texts.push_back({std::move(*key), std::move(v), false});
      } else {
        texts.push_back({std::move(*key), t.value, true});
      }
    }
    if (m.xmp) {
      auto up = upright_xmp(*m.xmp);
      texts.push_back({"XML:com.tavel.xmp", up ? std::move(*up) : *m.xmp, true});
    }
  }
  return {std::move(icc_body), std::move(exif), phys, std::move(texts)};
}

// The image data of an Adam7-interlaced image: each pass's rows with filter type 0, compressed
// at `level`.
corvanthel_base::Expected<Bytes, CodecError> adam7_idat(const Image& image, const std::uint8_t* pixels,
                                                        std::size_t row_length, std::size_t bpp,
                                                        std::uint8_t level) {
  // Each row holds a pass's first x, first y, x step and y step. In a 3x3 image pass 1 takes only
  // (0,0), pass 4 takes (2,0), and pass 7 takes all of row 1.
  static constexpr std::uint32_t kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                                {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                                {0, 1, 1, 2}};
  Bytes raw;
  // Every pass row carries one filter byte, and no pass has more rows than the image, so seven
  // times the height is an upper bound.
  raw.reserve(image.data.size() + 7 * std::size_t{image.height});
  for (const auto& p : kPass) {
    // A pass without pixels must add nothing, not even filter bytes. At width 3, pass 2 starts at
    // x = 4 and is left out.
    if (p[0] >= image.width || p[1] >= image.height) continue;
    for (std::uint32_t y = p[1]; y < image.height; y += p[3]) {
      // The zero is the row's filter type; the pixels after it are copied unfiltered. Whole-byte
      // copies work because encode admits only 8- and 16-bit samples.
      raw.push_back(0);
      const std::uint8_t* row = pixels + std::size_t{y} * row_length;
      for (std::uint32_t x = p[0]; x < image.width; x += p[2])
        raw.insert(raw.end(), row + std::size_t{x} * bpp, row + std::size_t{x + 1} * bpp);
    }
  }
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  Bytes z(len);
  const int rc =
      compress2(z.data(), &len, raw.data(), static_cast<uLong>(raw.size()), kZlevel[level]);
  if (rc != Z_OK) return std::unexpected(CodecError::encode(Format::Png, zError(rc)));
  z.resize(len);
  return z;
}

}  // namespace

// Encodes one image as a complete PNG, or returns an error for a layout, sample type or size it
// cannot store. Every check runs on the converted image, since that is what gets written.
corvanthel_base::Expected<Bytes, CodecError> encode(const Image& source, SampleType target_type,
                                                    ChannelLayout target_layout,
                                                    const EncodeOptions& options) {
  std::optional<Image> converted;
  if (source.sample_type != target_type || source.layout != target_layout)
    converted = source.convert(target_layout, target_type);
  // Refers to the caller's image when it already matches, which avoids a copy; from here on source
  // is not used.
  const Image& image = converted ? *converted : source;

  int colour = 0;
  switch (image.layout) {
    case ChannelLayout::Gray: colour = PNG_COLOR_TYPE_GRAY; break;
    case ChannelLayout::GrayA: colour = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case ChannelLayout::Rgb: colour = PNG_COLOR_TYPE_RGB; break;
    case ChannelLayout::Rgba: colour = PNG_COLOR_TYPE_RGB_ALPHA; break;
    default:
      return std::unexpected(CodecError::encode(
          Format::Png, fmt::format("unsupported layout {}", name(image.layout))));
  }
  if (image.sample_type != SampleType::U8 && image.sample_type != SampleType::U16)
    return std::unexpected(CodecError::encode(
        Format::Png, fmt::format("unsupported sample {}", name(image.sample_type))));
  if (image.width == 0 || image.height == 0)
    return std::unexpected(CodecError::invalid_image("cannot encode an empty image"));
  const int depth = image.sample_type == SampleType::U16 ? 16 : 8;

  Bytes swapped;
  const std::uint8_t* pixels = image.data.data();
  // PNG stores the high byte of a sample first, so the two bytes of each sample are exchanged in a
  // copy: 34 12 becomes 12 34. The copy must outlive the write, because pixels points into it.
  if (depth == 16) {
    swapped.resize(image.data.size());
    for (std::size_t i = 0; i + 1 < image.data.size(); i += 2) {
      swapped[i] = image.data[i + 1];
      swapped[i + 1] = image.data[i];
    }
    pixels = swapped.data();
  }
  const std::size_t bpp = image.bytes_per_pixel();
  const std::size_t row_length = std::size_t{image.width} * bpp;

  // Metadata prepared before the library is set up.
  auto [icc_body, exif, phys, texts] = metadata_chunks(image, options);

  // Levels above 3 are treated as 3, which keeps the index inside the four-entry kZlevel.
  const std::uint8_t level = std::min<std::uint8_t>(options.png_compression, 3);

  // Image data produced here rather than by the library's row writer: Adam7 or band-parallel.
  std::optional<Bytes> own_idat;
  if (options.png_interlace) {
    auto z = adam7_idat(image, pixels, row_length, bpp, level);
    if (!z) return std::unexpected(z.error());
    // Bands are tried only for at least 4194304 bytes of pixels, a non-zero level and two or more
    // processors. An empty result from parallel_idat is no error: own_idat stays empty and the
    // library's row writer takes over.
    own_idat = std::move(*z);
  } else if (image.data.size() >= 4194304 && level != 0) {
    const unsigned hw = corvanthel_base::usable_processors();
    if (hw >= 2) {
      const std::uint32_t threads = std::min(hw, 32u);
      own_idat = parallel_idat(std::span(pixels, image.data.size()), row_length, bpp, image.height,
                               threads, level);
    }
  }
  // A PNG chunk length may not exceed 2^31 - 1, and own_idat is written as one single chunk.
  if (own_idat && own_idat->size() > 2147483647u)
    return std::unexpected(CodecError::encode(Format::Png, "chunk data is too large"));

  Bytes out;
  // The reserve is only an estimate that saves reallocations; write_bytes grows the vector when it
  // is too small.
  out.reserve(own_idat ? own_idat->size() + 1024 : image.data.size() / 2 + 1024);
  png_support::ErrorState err;
  WriteGuard g;
  g.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, png_support::on_error,
                                  png_support::on_warning);
  if (!g.png) return std::unexpected(CodecError::encode(Format::Png, "out of memory"));
  g.info = png_create_info_struct(g.png);
  if (!g.info) return std::unexpected(CodecError::encode(Format::Png, "out of memory"));
  // Both vectors live outside the lambda, where they are released normally even after a library
  // error; the lambda only fills them.
  std::vector<png_text> text_structs(texts.size());
  std::vector<png_bytep> rows;

  auto write = [&] {
    png_set_write_fn(g.png, &out, write_bytes, flush_bytes);
    png_set_IHDR(g.png, g.info, image.width, image.height, depth, colour,
                 options.png_interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Level and filter act on the library's row writer only; own_idat is already filtered and
    // compressed. At level 0 filtering is switched off, since it cannot help data that is merely
    // stored.
    png_set_compression_level(g.png, kZlevel[level]);
    png_set_filter(g.png, PNG_FILTER_TYPE_BASE, level == 0 ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    if (phys) png_set_pHYs(g.png, g.info, phys->first, phys->second, PNG_RESOLUTION_METER);
    if (exif) png_set_eXIf_1(g.png, g.info, static_cast<png_uint_32>(exif->size()), exif->data());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      png_text& t = text_structs[i];
      std::memset(&t, 0, sizeof t);
      t.key = texts[i].key.data();
      t.text = texts[i].value.data();
      if (texts[i].international) {
        t.compression = PNG_ITXT_COMPRESSION_NONE;
        t.itxt_length = texts[i].value.size();
        t.lang = const_cast<char*>("");
        t.lang_key = const_cast<char*>("");
      } else {
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.text_length = texts[i].value.size();
      }
    }
    if (!text_structs.empty())
      png_set_text(g.png, g.info, text_structs.data(), static_cast<int>(text_structs.size()));
    // Writing the info in two steps opens a gap for iCCP, which must come before PLTE and IDAT.
    // The png_write_info call below continues with the remaining chunks and does not repeat those
    // already written.
    png_write_info_before_PLTE(g.png, g.info);
    // The profile is written as given: the library's own profile checks would drop profiles it
    // does not understand.
    if (icc_body && !icc_body->empty())
      png_write_chunk(g.png, reinterpret_cast<png_const_bytep>("iCCP"), icc_body->data(),
                      icc_body->size());
    png_write_info(g.png, g.info);
    if (own_idat) {
      // IEND is written by hand as well, because png_write_end reports an error when the library
      // has not written any IDAT itself. Nothing is lost, as all metadata was set before
      // png_write_info.
      png_write_chunk(g.png, reinterpret_cast<png_const_bytep>("IDAT"), own_idat->data(),
                      own_idat->size());
      png_write_chunk(g.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    } else {
      rows.resize(image.height);
      for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(pixels + std::size_t{y} * row_length);
      png_write_image(g.png, rows.data());
      png_write_end(g.png, nullptr);
    }
  };
  if (!png_support::run(g.png, write))
    return std::unexpected(CodecError::encode(Format::Png, err.message));
  return out;
}

// Encodes palette indices as an 8-bit indexed PNG, whatever the palette size, at fixed compression
// level 6 and without metadata. All input is checked before libpng sees it.
corvanthel_base::Expected<Bytes, CodecError> encode_indexed(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> indices,
    std::span<const Rgb8> palette, bool has_transparent, std::uint8_t transparent_index) {
  // The product is taken in 64 bits, where two 32-bit sizes cannot overflow; the exact match also
  // guarantees that each row pointer set below covers width bytes.
  if (width == 0 || height == 0 || indices.size() != std::uint64_t{width} * height)
    return std::unexpected(CodecError::invalid_image("index data does not match the size"));
  bool ok = !palette.empty() && palette.size() <= 256;
  // Stops at the first index outside the palette; a palette of the wrong size skips the loop
  // altogether.
  for (std::size_t i = 0; ok && i < indices.size(); ++i) ok = indices[i] < palette.size();
  if (!ok)
    return std::unexpected(
        CodecError::invalid_image("palette must have 1..=256 entries covering every index"));

  Bytes out;
  png_support::ErrorState err;
  WriteGuard g;
  g.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, png_support::on_error,
                                  png_support::on_warning);
  if (!g.png) return std::unexpected(CodecError::encode(Format::Png, "out of memory"));
  g.info = png_create_info_struct(g.png);
  if (!g.info) return std::unexpected(CodecError::encode(Format::Png, "out of memory"));
  std::vector<png_color> plte(palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i)
    plte[i] = {palette[i][0], palette[i][1], palette[i][2]};
  Bytes trns;
  // tRNS lists alpha for the first palette entries, and entries beyond its end count as opaque, so
  // it can stop at the transparent one: index 3 gives 255, 255, 255, 0. An index outside the
  // palette writes no chunk.
  if (has_transparent && transparent_index < palette.size()) {
    trns.assign(std::size_t{transparent_index} + 1, 255);
    trns.back() = 0;
  }
  std::vector<png_bytep> rows(height);
  auto write = [&] {
    png_set_write_fn(g.png, &out, write_bytes, flush_bytes);
    png_set_IHDR(g.png, g.info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(g.png, g.info, plte.data(), static_cast<int>(plte.size()));
    if (!trns.empty())
      png_set_tRNS(g.png, g.info, trns.data(), static_cast<int>(trns.size()), nullptr);
    png_set_compression_level(g.png, 6);
    png_set_filter(g.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(g.png, g.info);
    for (std::uint32_t y = 0; y < height; ++y)
      rows[y] = const_cast<png_bytep>(indices.data() + std::size_t{y} * width);
    png_write_image(g.png, rows.data());
    png_write_end(g.png, nullptr);
  };
  if (!png_support::run(g.png, write))
    return std::unexpected(CodecError::encode(Format::Png, err.message));
  return out;
}

}  // namespace corvanthel_codecs::png
