// The band decoder on images wide enough that one band of tiles is shared by several tasks:
// files written by libtiff from known samples, with edge tiles that stick out of the image on the
// right and at the bottom, tiles that are missing or lie past the end of the file, separate
// planes, packed bits, palettes, white-is-zero and premultiplied alpha. Every output byte is
// checked against the samples the file was written from.
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/codecs/tiff.hpp"
#include "corvanthel_codecs/codecs/tiff_ifd.hpp"
#include "magick.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <functional>
#include <set>

using namespace corvanthel_codecs;
using namespace codecs_test;

namespace {

// How a test file is laid out and which of its tiles it leaves out.
struct Spec {
  const char* name = "";
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 1, bits = 8, photometric = PHOTOMETRIC_MINISBLACK;
  bool planar = false;
  std::uint16_t extra = 0;  // ExtraSamples value of the last sample, 0 for none
  std::uint16_t compression = COMPRESSION_LZW;
  std::uint16_t predictor = 1;
  std::uint32_t tile = 16;                 // 0 writes strips of 16 rows instead
  std::set<std::uint32_t> unwritten = {};  // tiles libtiff leaves at offset and byte count zero
  std::set<std::uint32_t> past_end = {};   // tiles whose offset is moved past the end of the file
};

// Sample `c` of pixel (x, y): smooth parts and a little noise, so LZW builds long codes.
std::uint8_t sample(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
  const std::uint32_t noise = (x * 2654435761u ^ y * 40503u ^ c * 97u) >> 29;
  return static_cast<std::uint8_t>(x / 3 + y * 5 + c * 71 + noise);
}
// Premultiplied samples: colour never above alpha; alpha 0, 255 and values between.
std::uint8_t premultiplied(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
  const std::uint8_t alpha = (x % 5 == 0) ? 0 : (x % 5 == 1) ? 255 : sample(x, y, 3);
  return c == 3 ? alpha : static_cast<std::uint8_t>(sample(x, y, c) * alpha / 255);
}
// Bit-packed samples are 0 or 1.
std::uint8_t bit(std::uint32_t x, std::uint32_t y) { return ((x / 3 + y) % 7 + x % 2) % 2; }

std::uint8_t source(const Spec& s, std::uint32_t x, std::uint32_t y, std::uint32_t c) {
  if (s.bits == 1) return bit(x, y);
  if (s.extra == EXTRASAMPLE_ASSOCALPHA) return premultiplied(x, y, c);
  return sample(x, y, c);
}

std::uint16_t palette_entry(std::uint32_t i, int c) {
  return static_cast<std::uint16_t>(
      ((i * (c + 3) * 37 + static_cast<std::uint32_t>(c) * 50) % 256) * 257);
}

// Writes the file with libtiff, one tile (or strip) at a time, each plane separately when
// planar; packed bits are packed here, most significant bit first.
Bytes write_file_with_libtiff(const TempDir& dir, const Spec& s) {
  const std::string path = dir / "band.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
  if (s.predictor != 1) TIFFSetField(t, TIFFTAG_PREDICTOR, s.predictor);
  if (s.extra != 0) {
    const std::uint16_t extra[] = {s.extra};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::vector<std::uint16_t> map[3];
  if (s.photometric == PHOTOMETRIC_PALETTE) {
    for (int c = 0; c < 3; ++c)
      for (std::uint32_t i = 0; i < (1u << s.bits); ++i) map[c].push_back(palette_entry(i, c));
    TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  const std::uint32_t cw = s.tile ? s.tile : s.width, chh = s.tile ? s.tile : 16;
  if (s.tile) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, s.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, s.tile);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, chh);
  }
  const std::uint32_t per_chunk = s.planar ? 1 : s.samples;
  const std::size_t row_bytes = (std::size_t{cw} * per_chunk * s.bits + 7) / 8;
  Bytes chunk(row_bytes * chh);
  std::uint32_t index = 0;
  for (std::uint32_t plane = 0; plane < (s.planar ? s.samples : 1u); ++plane)
    for (std::uint32_t y0 = 0; y0 < s.height; y0 += chh)
      for (std::uint32_t x0 = 0; x0 < s.width; x0 += cw, ++index) {
        std::fill(chunk.begin(), chunk.end(), 0);
        const std::uint32_t rows = s.tile ? chh : std::min(chh, s.height - y0);
        for (std::uint32_t y = 0; y < rows && y0 + y < s.height; ++y)
          for (std::uint32_t x = 0; x < cw && x0 + x < s.width; ++x)
            for (std::uint32_t k = 0; k < per_chunk; ++k) {
              const std::uint8_t v = source(s, x0 + x, y0 + y, s.planar ? plane : k);
              if (s.bits == 1)
                chunk[y * row_bytes + x / 8] |= static_cast<std::uint8_t>(v << (7 - x % 8));
              else
                chunk[y * row_bytes + std::size_t{x} * per_chunk + k] = v;
            }
        if (s.unwritten.contains(index)) continue;
        const tmsize_t n = static_cast<tmsize_t>(row_bytes * rows);
        const tmsize_t written = s.tile ? TIFFWriteEncodedTile(t, index, chunk.data(), n)
                                        : TIFFWriteEncodedStrip(t, index, chunk.data(), n);
        if (written < 0) {
          TIFFClose(t);
          return {};
        }
      }
  TIFFClose(t);
  Bytes bytes = read_file(path);
  if (s.past_end.empty()) return bytes;
  // Tile offsets moved past the end, through the directory as libtiff wrote it.
  const auto file = corvanthel_codecs::tiff::File::open(bytes);
  if (!file) return {};
  const auto ifd = file->ifd(file->first_ifd);
  if (!ifd) return {};
  const auto* offsets = corvanthel_codecs::tiff::find(ifd->entries, s.tile ? 324 : 273);
  if (!offsets || offsets->field_type != 4) return {};
  for (const std::uint32_t i : s.past_end) {
    const std::uint64_t at = offsets->value_offset + 4ull * i;
    const std::uint32_t far = 0xFFFFFF00u;
    std::memcpy(&bytes[at], &far, 4);
  }
  return bytes;
}

// The decoded value of sample `c` at (x, y): the source through the colour map, the bit
// expansion, the inversion of white-is-zero and the division by alpha; zero before those for a
// tile with no data.
std::uint8_t expected(const Spec& s, std::uint32_t x, std::uint32_t y, std::uint32_t c,
                      std::uint32_t layout_channels) {
  const std::uint32_t cw = s.tile ? s.tile : s.width, chh = s.tile ? s.tile : 16;
  const std::uint32_t across = (s.width + cw - 1) / cw, down = (s.height + chh - 1) / chh;
  const std::uint32_t plane = s.planar ? c : 0;
  const std::uint32_t index = plane * across * down + (y / chh) * across + x / cw;
  const bool missing = s.unwritten.contains(index) || s.past_end.contains(index);
  std::uint32_t v = 0;
  if (!missing) {
    if (s.photometric == PHOTOMETRIC_PALETTE)
      v = palette_entry(source(s, x, y, 0), static_cast<int>(c)) >> 8;
    else if (s.bits == 1)
      v = source(s, x, y, 0) * 255u;
    else
      v = source(s, x, y, c);
  }
  if (s.photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
  if (s.extra == EXTRASAMPLE_ASSOCALPHA && c + 1 < layout_channels) {
    std::uint32_t a = missing ? 0 : source(s, x, y, layout_channels - 1);
    v = a == 0 ? 0 : std::min<std::uint32_t>((v * 255 + a / 2) / a, 255);
  }
  return static_cast<std::uint8_t>(v);
}

TEST(TiffBands, WideImagesDecodeEveryByteFromTheSource) {
  // Widths make a band of 16 rows hold more than one task's worth of tiles (1 MiB of output)
  // and end inside a tile; heights end inside the last band. Tiles across: 30001 wide 1876,
  // 70001 wide 4376, 20001 wide 1251; the cut-off tiles lie in the first and later groups of a
  // band, at the right edge and in the second plane.
  constexpr std::uint32_t a30 = 1876, a70 = 4376, a20 = 1251;
  const std::vector<Spec> specs = {
      {.name = "rgb lzw predictor",
       .width = 30001,
       .height = 40,
       .samples = 3,
       .photometric = PHOTOMETRIC_RGB,
       .predictor = 2},
      {.name = "rgb cut-off tiles",
       .width = 30001,
       .height = 40,
       .samples = 3,
       .photometric = PHOTOMETRIC_RGB,
       .predictor = 2,
       .past_end = {3, 1500, 3 * a30 - 1}},
      {.name = "rgb separate planes",
       .width = 30001,
       .height = 20,
       .samples = 3,
       .photometric = PHOTOMETRIC_RGB,
       .planar = true,
       .compression = 8,  // Deflate
       .past_end = {2 * a30 + 5, 2 * a30 + 1700}},
      {.name = "gray white-is-zero",
       .width = 70001,
       .height = 20,
       .samples = 1,
       .photometric = PHOTOMETRIC_MINISWHITE,
       .past_end = {4100, 2 * a70 - 1}},
      {.name = "bilevel",
       .width = 70001,
       .height = 20,
       .samples = 1,
       .bits = 1,
       .photometric = PHOTOMETRIC_MINISBLACK,
       .compression = COMPRESSION_PACKBITS,
       .past_end = {a70 + 7, 4200}},
      {.name = "palette",
       .width = 30001,
       .height = 20,
       .samples = 1,
       .photometric = PHOTOMETRIC_PALETTE,
       .past_end = {1400}},
      {.name = "premultiplied rgba",
       .width = 20001,
       .height = 20,
       .samples = 4,
       .photometric = PHOTOMETRIC_RGB,
       .extra = EXTRASAMPLE_ASSOCALPHA,
       .predictor = 2,
       .past_end = {a20 + 1200}},
      {.name = "rgb strips",
       .width = 30001,
       .height = 40,
       .samples = 3,
       .photometric = PHOTOMETRIC_RGB,
       .predictor = 2,
       .tile = 0,
       .past_end = {1}},
  };
  TempDir dir;
  for (const Spec& s : specs) {
    const Bytes bytes = write_file_with_libtiff(dir, s);
    ASSERT_FALSE(bytes.empty()) << s.name;
    const auto image = decode(bytes);
    ASSERT_TRUE(image) << s.name << ": " << to_string(image.error());
    ASSERT_EQ(image->width, s.width) << s.name;
    ASSERT_EQ(image->height, s.height) << s.name;
    const std::uint32_t ch = channels(image->layout);
    ASSERT_EQ(image->data.size(), std::size_t{s.width} * s.height * ch) << s.name;
    std::size_t wrong = 0, first_wrong = 0;
    for (std::uint32_t y = 0; y < s.height; ++y)
      for (std::uint32_t x = 0; x < s.width; ++x)
        for (std::uint32_t c = 0; c < ch; ++c) {
          const std::size_t at = (std::size_t{y} * s.width + x) * ch + c;
          if (image->data[at] != expected(s, x, y, c, ch) && wrong++ == 0) first_wrong = at;
        }
    EXPECT_EQ(wrong, 0u) << s.name << ": first differing byte " << first_wrong;
    const bool cut = !s.past_end.empty();
    EXPECT_EQ(image->warnings,
              cut ? std::vector<DecodeWarning>{DecodeWarning::truncated(Format::Tiff)}
                  : std::vector<DecodeWarning>{})
        << s.name;
  }
}

TEST(TiffBands, TilesWithoutDataAreRefusedAsLibtiffRefusesThem) {
  // Tiles libtiff never wrote keep offset and byte count zero; its tile reader refuses them,
  // and so the page fails with libtiff's message rather than decoding to made-up pixels.
  const Spec s{.name = "rgb unwritten tile",
               .width = 30001,
               .height = 40,
               .samples = 3,
               .photometric = PHOTOMETRIC_RGB,
               .predictor = 2,
               .unwritten = {1880}};
  TempDir dir;
  const Bytes bytes = write_file_with_libtiff(dir, s);
  ASSERT_FALSE(bytes.empty());
  const auto image = decode(bytes);
  ASSERT_FALSE(image);
  EXPECT_NE(to_string(image.error()).find("1880"), std::string::npos) << to_string(image.error());
}

}  // namespace
