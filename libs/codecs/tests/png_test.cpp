/*
 * Tests PNG decoding and encoding against ImageMagick, zlib and files assembled by hand. For the
 * comparisons, `convert` writes or reads a whole batch of files in one call, and both sides are
 * brought to 16-bit RGBA, where no difference is allowed. For cases that an ordinary encoder would
 * not produce, chunk, ihdr, zlib and png_file build a file byte by byte. The remaining tests call
 * the png functions directly to reach palette checks, refusals and the band-parallel stream. Tests
 * that need the program or installed profiles skip themselves when these are absent.
 */
#include "corvanthel_codecs/codecs/png.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/format.hpp"
#include "magick.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>

using namespace corvanthel_codecs;
using namespace codecs_test;

namespace {

// The file name is appended directly to `args`, so `args` has to end with the output prefix, such
// as "PNG24:". `undo` follows the write because settings would otherwise carry over into the next
// case of the same command.
struct Generated {
  const char* name;
  const char* args;  // convert arguments producing the file
  ChannelLayout layout;
  SampleType type;
  const char* undo = "";  // settings to reset after the write
};

// Decodes every file of `files` (already written) with ImageMagick in one call; the raw
// 16-bit RGBA of each, by index.
std::vector<Bytes> magick_rgba16(const TempDir& dir, const std::vector<std::string>& files) {
  std::string script = "convert";
  for (const auto& f : files) script += " '" + f + "'";
  // Here %d is replaced by the position in the list and +adjoin gives each picture its own file,
  // so the third input ends up in raw2.
  script += " -depth 16 -endian MSB +adjoin rgba:'" + dir / "raw%d" + "' 2>/dev/null";
  (void)run(script);
  // run has waited for the program in pclose by now, so the raw files are finished when they are
  // read.
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < files.size(); ++i)
    out.push_back(read_file(dir / ("raw" + std::to_string(i))));
  return out;
}

// The caller must make sure that four bytes exist at `at`. The first byte is widened before its
// shift, because 0x80 << 24 does not fit a signed int.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Chunk types of a PNG file in order.
std::vector<std::string> chunk_types(const Bytes& png) {
  std::vector<std::string> out;
  // Skips the eight signature bytes, so the first chunk starts right behind them.
  std::size_t p = 8;
  // Eight bytes must be left for the length and type; a shorter tail ends the walk instead of
  // being read past its end.
  while (p + 8 <= png.size()) {
    const std::uint32_t len = be32(png, p);
    out.emplace_back(reinterpret_cast<const char*>(png.data() + p + 4), 4);
    // The stored length counts the data alone, so 12 is added for length, type and checksum. An
    // IHDR at 8 with 13 data bytes puts the next chunk at 8 + 13 + 12 = 33.
    p += std::size_t{len} + 12;
  }
  return out;
}

// `type` must have at least four characters; exactly four are copied, without a terminator.
// Nothing checks that type and data make sense together, which lets the tests build unknown or
// broken chunks.
Bytes chunk(const char* type, const Bytes& data) {
  Bytes out;
  out.reserve(12 + data.size());
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(data.size() >> shift));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(type[i]));
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
  return out;
}

// The closing zeros are the compression, filter and interlace methods, so headers built here
// describe files that are not interlaced. Depth and colour type are stored as given; the tests use
// colour 0 for grey, 2 for RGB, 3 for palette and 6 for RGBA.
Bytes ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour) {
  return {static_cast<std::uint8_t>(w >> 24),
          static_cast<std::uint8_t>(w >> 16),
          static_cast<std::uint8_t>(w >> 8),
          static_cast<std::uint8_t>(w),
          static_cast<std::uint8_t>(h >> 24),
          static_cast<std::uint8_t>(h >> 16),
          static_cast<std::uint8_t>(h >> 8),
          static_cast<std::uint8_t>(h),
          depth,
          colour,
          0,
          0,
          0};
}

// compressBound gives the worst-case size for the buffer. compress2 then replaces n with the
// number of bytes written, and the buffer is cut to that. For image data the caller puts the
// filter byte of each row into `raw`.
Bytes zlib(const Bytes& raw) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(n);
  compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9);
  out.resize(n);
  return out;
}

// A hand-built PNG file from its chunks.
Bytes png_file(const std::vector<Bytes>& chunks) {
  // The chunks follow the signature in the given order and nothing is added, so the caller
  // supplies IHDR and IEND and can place chunks where an encoder would not.
  Bytes out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// A repeatable test picture: a slanted ramp with a different slope per channel plus a little
// noise, which keeps rows from being trivially compressible. The fixed seed gives equal arguments
// equal pixels, so a failure can be reproduced.
Image photo_like(std::uint32_t w, std::uint32_t h, ChannelLayout layout, SampleType type) {
  std::vector<float> v;
  const std::size_t ch = channels(layout);
  v.reserve(std::size_t{w} * h * ch);
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < ch; ++c) {
        // The unsigned multiplication wraps at 32 bits by design. Only the top byte is used,
        // scaled to a noise of 0 to 0.1.
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 24) / 255.0f * 0.1f;
        // The ramp reaches 0.9 at most, leaving room for the noise. For x = 10, y = 5, c = 1 it is
        // (20 + 15) / 250 * 0.9 = 0.126. The minimum catches a rounding step above 1.
        v.push_back(std::min(
            1.0f, (static_cast<float>((x * (c + 1) + y * 3) % 251) / 250.0f) * 0.9f + noise));
      }
  auto f = *Image::from_f32(w, h, layout, v);
  return f.convert(layout, type);
}

}  // namespace

TEST(PngDecode, AgreesWithImageMagickOnGeneratedFiles) {
  REQUIRE_CONVERT();
  TempDir dir;
  // One call of the program writes every file (each call costs a fixed start-up time): a
  // plasma colour picture "c" and a grey ramp "g", each case a branch that undoes its settings.
  const std::vector<Generated> cases = {
      {"rgb8.png", "mpr:c -depth 8 -write PNG24:", ChannelLayout::Rgb, SampleType::U8},
      {"rgba8.png", "mpr:c -alpha set -channel A -fx 'i/w' +channel -depth 8 -write PNG32:",
       ChannelLayout::Rgba, SampleType::U8},
      {"rgb16.png", "mpr:c -depth 16 -write PNG48:", ChannelLayout::Rgb, SampleType::U16},
      {"rgba16.png", "mpr:c -alpha set -channel A -fx 'j/h' +channel -depth 16 -write PNG64:",
       ChannelLayout::Rgba, SampleType::U16},
      {"gray8.png", "mpr:g -depth 8 -define png:color-type=0 -write PNG:", ChannelLayout::Gray,
       SampleType::U8, "+define png:color-type"},
      {"gray16.png", "mpr:g -depth 16 -define png:color-type=0 -write PNG:", ChannelLayout::Gray,
       SampleType::U16, "+define png:color-type"},
      {"graya8.png",
       "mpr:g -alpha set -channel A -fx 'i/w' +channel -depth 8 -define png:color-type=4 -write "
       "PNG:",
       ChannelLayout::GrayA, SampleType::U8, "+define png:color-type"},
      {"gray1.png",
       "mpr:g -threshold 50% -define png:bit-depth=1 -define png:color-type=0 -write PNG:",
       ChannelLayout::Gray, SampleType::U8, "+define png:bit-depth +define png:color-type"},
      {"palette.png", "mpr:c +dither -colors 8 -write PNG8:", ChannelLayout::Rgb, SampleType::U8},
      {"palette_trns.png",
       "mpr:c +dither -colors 8 -alpha set -channel A -fx 'i<10?0:1' +channel -write PNG8:",
       ChannelLayout::Rgba, SampleType::U8},
      {"interlaced.png", "mpr:c -depth 8 -interlace PNG -write PNG24:", ChannelLayout::Rgb,
       SampleType::U8, "-interlace none"},
      {"interlaced16.png", "mpr:c -alpha set -depth 16 -interlace PNG -write PNG64:",
       ChannelLayout::Rgba, SampleType::U16, "-interlace none"},
  };
  // Both source pictures are kept in memory under mpr: names, so the cases can load them again
  // without a file between. Each +delete empties the image list before the next step.
  std::string script = "cd '" + dir.path.string() +
                       "' && convert -seed 7 -size 37x23 plasma:red-blue -write mpr:c +delete "
                       "-size 37x23 gradient: -colorspace Gray -write mpr:g +delete";
  // The escaped parentheses give each case its own image list, and +delete empties it so that no
  // picture leaks into the next case.
  for (const auto& c : cases)
    script += std::string(" \\( ") + c.args + c.name + " " + c.undo + " +delete \\)";
  // Since the cases delete their pictures, the list would be empty at the end. A one-pixel image
  // sent to null: gives the command something to finish with.
  script += " -size 1x1 xc:white null: 2>/dev/null";
  ASSERT_EQ(std::system(script.c_str()), 0);
  std::vector<std::string> files;
  for (const auto& c : cases) files.push_back(dir / c.name);
  const auto raws = magick_rgba16(dir, files);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto image = decode(read_file(files[i]));
    ASSERT_TRUE(image) << cases[i].name << ": " << to_string(image.error());
    // Layout and type are checked apart from the pixels, as the 16-bit RGBA comparison hides them.
    // One-bit grey is expected as Gray U8, and a palette file as Rgb, or Rgba once it has
    // transparency.
    EXPECT_EQ(image->layout, cases[i].layout) << cases[i].name;
    EXPECT_EQ(image->sample_type, cases[i].type) << cases[i].name;
    // A sample list of the wrong length also fails here, because max_diff then returns 65536.
    EXPECT_EQ(max_diff(ours_rgba16(*image), to_rgba16(raws[i])), 0) << cases[i].name;
  }
}

TEST(PngEncode, ImageMagickReadsWhatWeMeant) {
  REQUIRE_CONVERT();
  TempDir dir;
  struct Case {
    ChannelLayout layout;
    SampleType type;
    EncodeOptions options;
    std::uint32_t w, h;
  };
  EncodeOptions interlaced;
  interlaced.png_interlace = true;
  EncodeOptions stored;
  stored.png_compression = 0;
  EncodeOptions fastest;
  fastest.png_compression = 1;
  // The tiny interlaced sizes leave some of the seven interlace passes without pixels: 1 x 1 fills
  // only the first, and 3 x 3 has none for the second and third. Of the large cases, 1024 * 1024 *
  // 4 is exactly 4 MiB, and 700 * 1000 * 6 = 4,200,000 bytes lies just above it.
  const std::vector<Case> cases = {
      {ChannelLayout::Gray, SampleType::U8, {}, 33, 17},
      {ChannelLayout::GrayA, SampleType::U8, {}, 33, 17},
      {ChannelLayout::Rgb, SampleType::U8, {}, 33, 17},
      {ChannelLayout::Rgba, SampleType::U8, {}, 33, 17},
      {ChannelLayout::Gray, SampleType::U16, {}, 33, 17},
      {ChannelLayout::Rgb, SampleType::U16, interlaced, 33, 17},
      {ChannelLayout::Rgba, SampleType::U16, stored, 33, 17},
      {ChannelLayout::GrayA, SampleType::U8, interlaced, 3, 3},
      {ChannelLayout::Rgba, SampleType::U8, interlaced, 1, 1},
      {ChannelLayout::Cmyk, SampleType::U16, fastest, 20, 9},
      {ChannelLayout::Rgba, SampleType::F32, {}, 20, 9},
      // 4 MiB of pixel data or more takes the band-parallel path.
      {ChannelLayout::Rgba, SampleType::U8, {}, 1024, 1024},
      {ChannelLayout::Rgb, SampleType::U16, fastest, 700, 1000},
  };
  std::vector<std::string> files;
  std::vector<Image> meant;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const Image img = photo_like(c.w, c.h, c.layout, c.type);
    auto bytes = encode(img, Format::Png, c.options);
    ASSERT_TRUE(bytes) << i << ": " << to_string(bytes.error());
    files.push_back(dir / ("out" + std::to_string(i) + ".png"));
    write_file(files.back(), *bytes);
    // What PNG stores: the plan's target (16-bit for floats, RGB for CMYK).
    meant.push_back(
        img.convert(img.layout == ChannelLayout::Cmyk ? ChannelLayout::Rgb : img.layout,
                    img.sample_type == SampleType::F32 ? SampleType::U16 : img.sample_type));
    // Our own decoder reads back exactly the same image.
    auto back = decode(*bytes);
    ASSERT_TRUE(back) << i;
    EXPECT_EQ(back->data, meant.back().data) << i;
  }
  // The program runs once, after the loop has written all files. The index in `raws` therefore
  // matches the index in `cases` and `meant`.
  const auto raws = magick_rgba16(dir, files);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(max_diff(ours_rgba16(meant[i]), to_rgba16(raws[i])), 0) << "case " << i;
}

TEST(PngEncode, HeaderChunksAndMetadataRoundTrip) {
  Image img = photo_like(8, 4, ChannelLayout::Rgb, SampleType::U16);
  // A real profile: the decoder checks the profile header.
  img.icc = read_file("/usr/share/color/icc/sRGB.icc");
  if (img.icc->empty()) img.icc.reset();
  img.metadata.dpi = Dpi{72, 300};
  // The accented letter exists in Latin-1 and fits a tEXt chunk, while the euro sign does not and
  // needs iTXt. The other three have keywords PNG does not allow: empty, longer than 79 bytes, or
  // with a non-breaking space. They are dropped without failing the encode.
  img.metadata.text = {{"Title", "caf\xC3\xA9"},
                       {"Euro", "\xE2\x82\xAC"},
                       {"", "skipped"},
                       {std::string(80, 'k'), "skipped"},
                       {"bad\xC2\xA0key", "skipped"}};
  img.metadata.xmp = "<x tiff:Orientation=\"6\"/>";
  // Little-endian EXIF with orientation 6.
  img.metadata.exif = Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                            0,   1,   0,  0, 0, 6, 0, 0, 0, 0, 0,    0,    0};
  auto bytes = encode(img, Format::Png, {});
  ASSERT_TRUE(bytes);
  // Offset 24 is 8 signature bytes, 8 of chunk length and type, and 8 of width and height; the
  // colour type follows it.
  EXPECT_EQ((*bytes)[24], 16);  // bit depth
  EXPECT_EQ((*bytes)[25], 2);   // truecolour
  const auto types = chunk_types(*bytes);
  for (const char* t : {"iCCP", "pHYs", "eXIf", "tEXt", "iTXt"})
    EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << t;
  // The image is stored upright already, so the decoder must not turn it again.
  auto back = decode(*bytes);
  ASSERT_TRUE(back);
  // Had orientation 6 been applied again, the 8 x 4 picture would come back 4 wide.
  EXPECT_EQ(back->width, 8u);
  EXPECT_EQ(back->icc, img.icc);
  // PNG stores whole pixels per metre, so 72 dpi becomes 2835 and reads back as 2835 * 0.0254 =
  // 72.009. That is why the comparison has a tolerance.
  EXPECT_NEAR(back->metadata.dpi->x, 72.0f, 0.01f);
  EXPECT_NEAR(back->metadata.dpi->y, 300.0f, 0.02f);
  ASSERT_EQ(back->metadata.text.size(), 2u);
  EXPECT_EQ(back->metadata.text[0], (TextEntry{"Title", "caf\xC3\xA9"}));
  EXPECT_EQ(back->metadata.text[1], (TextEntry{"Euro", "\xE2\x82\xAC"}));
  EXPECT_EQ(back->metadata.xmp, "<x tiff:Orientation=\"1\"/>");
  // Byte 18 is the low byte of the orientation value: 8 header bytes, 2 for the entry count, then
  // 8 for tag, type and count.
  EXPECT_EQ(back->metadata.exif->at(18), 1);

  EncodeOptions bare;
  bare.keep_metadata = false;
  bare.embed_icc = false;
  const auto plain = chunk_types(*encode(img, Format::Png, bare));
  // With both options off, resolution, text, XMP, EXIF and profile all disappear. The exact list
  // also shows that the pixels went into a single IDAT chunk.
  EXPECT_EQ(plain, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(PngEncode, RefusesWhatPngCannotStore) {
  const Image img = photo_like(4, 4, ChannelLayout::Cmyk, SampleType::U8);
  // Calling png::encode directly passes by the step in encode that turns CMYK into RGB and floats
  // into 16 bits, so the refusals can be seen. The second call names F32 although the image is U8:
  // the requested target is what gets checked.
  auto e = png::encode(img, SampleType::U8, ChannelLayout::Cmyk, {});
  ASSERT_FALSE(e);
  EXPECT_EQ(to_string(e.error()), "Png: encode failed: unsupported layout Cmyk");
  e = png::encode(img, SampleType::F32, ChannelLayout::Rgb, {});
  EXPECT_EQ(to_string(e.error()), "Png: encode failed: unsupported sample F32");
}

TEST(PngEncodeIndexed, PaletteChecksAndTransparency) {
  const std::vector<png::Rgb8> pal = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  const Bytes idx = {0, 1, 2, 1, 0, 2};
  // Index 1 is the transparent one here, so the second pixel keeps its green but gets alpha 0.
  // Index 3 further down lies outside the three-entry palette, and that file decodes as opaque
  // Rgb.
  auto ok = png::encode_indexed(3, 2, idx, pal, true, 1);
  ASSERT_TRUE(ok);
  auto img = decode(*ok);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->layout, ChannelLayout::Rgba);
  EXPECT_EQ(Bytes(img->data.begin(), img->data.begin() + 8), (Bytes{255, 0, 0, 255, 0, 255, 0, 0}));
  auto no_trns = png::encode_indexed(3, 2, idx, pal, true, 3);
  EXPECT_EQ(decode(*no_trns)->layout, ChannelLayout::Rgb);
  // 257 entries are one more than a byte index can address.
  const std::vector<png::Rgb8> big(257);
  EXPECT_EQ(to_string(png::encode_indexed(3, 2, idx, big, false, 0).error()),
            "invalid image: palette must have 1..=256 entries covering every index");
  // Two entries cover only the indexes 0 and 1, but the data also uses 2.
  EXPECT_FALSE(png::encode_indexed(3, 2, idx, std::span(pal).first(2), false, 0));
  EXPECT_EQ(to_string(png::encode_indexed(3, 3, idx, pal, false, 0).error()),
            "invalid image: index data does not match the size");
}

TEST(ParallelIdat, StreamInflatesToTheFilteredRowsWithACombinedChecksum) {
  const Image img = photo_like(1024, 1024, ChannelLayout::Rgba, SampleType::U8);
  // A row is 1024 * 4 = 4096 bytes with 4 bytes per pixel, and 8 is the number of threads. The
  // stream has to read as one zlib stream although its bands are compressed separately.
  auto stream = png::parallel_idat(img.data, 4096, 4, 1024, 8, 2);
  ASSERT_TRUE(stream);
  EXPECT_EQ((*stream)[0], 0x78);
  EXPECT_EQ((*stream)[1], 0x9C);
  Bytes filtered(1024 * 4097);
  // On entry n is the capacity of the buffer; uncompress replaces it with the size it produced.
  // The buffer has one filter byte and 4096 data bytes for each row.
  uLongf n = filtered.size();
  // uncompress also verifies the checksum at the end of the stream, so a wrongly combined one
  // fails here even if the data is right.
  ASSERT_EQ(uncompress(filtered.data(), &n, stream->data(), static_cast<uLong>(stream->size())),
            Z_OK);
  ASSERT_EQ(n, filtered.size());
  // Undo the filters independently and compare with the pixels.
  Bytes prev(4096, 0), row(4096);
  for (std::size_t y = 0; y < 1024; ++y) {
    const std::uint8_t* f = filtered.data() + y * 4097;
    for (std::size_t i = 0; i < 4096; ++i) {
      // a is the byte one pixel to the left, b the one above and c the one above left, with 0
      // outside the picture. They come from restored rows, not from filtered ones, which is why
      // prev is replaced only after a row is complete.
      const int a = i >= 4 ? row[i - 4] : 0, b = prev[i], c = i >= 4 ? prev[i - 4] : 0;
      int pred = 0;
      switch (f[0]) {
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: {
          // Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 10, b
          // = 20, c = 15 the estimate is 15 and c is taken.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: break;
      }
      // The sum wraps at 256, as the filters require: a stored 250 with a prediction of 10 gives
      // 4.
      row[i] = static_cast<std::uint8_t>(f[1 + i] + pred);
    }
    ASSERT_EQ(0, std::memcmp(row.data(), img.data.data() + y * 4096, 4096)) << "row " << y;
    prev = row;
  }
  // Height 1 with 32 threads: a single finished band.
  auto one = png::parallel_idat(std::span(img.data).first(4096), 4096, 4, 1, 32, 3);
  ASSERT_TRUE(one);
  EXPECT_EQ((*one)[1], 0xDA);
}

TEST(ParallelIdat, FilterChoice) {
  // A row equal to the one above (not zero) picks up; an all-zero row keeps none.
  Bytes px = {10, 200, 30, 10, 200, 30, 0, 0, 0};
  auto s = png::parallel_idat(px, 3, 1, 3, 2, 2);
  ASSERT_TRUE(s);
  // Three rows of one filter byte and three data bytes make 12, so the filter bytes lie at 0, 4
  // and 8.
  Bytes f(12);
  uLongf n = f.size();
  ASSERT_EQ(uncompress(f.data(), &n, s->data(), static_cast<uLong>(s->size())), Z_OK);
  EXPECT_EQ(f[4], 2);
  EXPECT_EQ(f[8], 0);  // an all-zero row keeps none (score 0) under a non-zero row
}

TEST(PngDecode, AnimationAndMetadataChunks) {
  const Bytes raw = {0, 1, 2, 3};  // 1x1 RGB, filter none
  const Bytes idat = chunk("IDAT", zlib(raw));
  // The first four bytes announce three frames.
  const Bytes actl = chunk("acTL", {0, 0, 0, 3, 0, 0, 0, 0});
  const Bytes fctl = chunk("fcTL", Bytes(26, 0));
  const Bytes phys = chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1});
  // Keyword, terminator and method are in order, but the remaining bytes are no zlib stream. The
  // decoder must leave this text out and still return the image without a warning.
  Bytes ztxt_bad = {'k', 0, 0, 1, 2, 3};
  const std::string xmp1 = "XML:com.tavel.xmp";
  auto itxt = [&](const std::string& text) {
    Bytes d(xmp1.begin(), xmp1.end());
    // The five zeros end the keyword, mark the text as uncompressed with method 0, and end an
    // empty language tag and an empty translated keyword.
    d.insert(d.end(), {0, 0, 0, 0, 0});
    d.insert(d.end(), text.begin(), text.end());
    return chunk("iTXt", d);
  };
  const Bytes text_after = chunk("tEXt", {'A', 0, 'b'});
  const Bytes iend = chunk("IEND", {});
  const Bytes head = chunk("IHDR", ihdr(1, 1, 8, 2));

  auto with_fctl = decode(png_file({head, actl, fctl, idat, iend}));
  ASSERT_TRUE(with_fctl);
  // An fcTL before the image data makes the main image the first of the 3 frames. Without it the
  // main image stands outside the animation, so the next case expects 3 + 1 = 4.
  EXPECT_EQ(with_fctl->warnings, (std::vector{DecodeWarning::first_frame_only(Format::Png, 3)}));
  auto default_image = decode(png_file({head, actl, idat, iend}));
  EXPECT_EQ(default_image->warnings,
            (std::vector{DecodeWarning::first_frame_only(Format::Png, 4)}));
  auto plain = decode(png_file(
      {head, phys, chunk("zTXt", ztxt_bad), itxt("one"), itxt("two"), idat, text_after, iend}));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->warnings.empty());
  // 0x0B13 is 2835 pixels per metre, about 72 dpi.
  EXPECT_NEAR(plain->metadata.dpi->x, 72.0f, 0.01f);
  // Of two XMP packets the later one is kept, and text behind the image data is still collected.
  EXPECT_EQ(plain->metadata.xmp, "two");
  EXPECT_EQ(plain->metadata.text, (std::vector<TextEntry>{{"A", "b"}}));
  EXPECT_EQ(plain->data, (Bytes{1, 2, 3}));
  auto unit_unknown =
      decode(png_file({head, chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 0}), idat, iend}));
  // With unit 0 the chunk gives only a pixel aspect ratio, so no resolution may be reported.
  EXPECT_FALSE(unit_unknown->metadata.dpi);

  // 16-bit grey sample 0x1234 reads as 0x1234.
  auto g16 = decode(
      png_file({chunk("IHDR", ihdr(1, 1, 16, 0)), chunk("IDAT", zlib({0, 0x12, 0x34})), iend}));
  ASSERT_TRUE(g16);
  EXPECT_EQ(g16->sample_type, SampleType::U16);
  // PNG stores the high byte first, while the decoded image holds samples low byte first.
  EXPECT_EQ(g16->data, (Bytes{0x34, 0x12}));

  // 1-bit palette with tRNS gives Rgba U8.
  auto pal = decode(png_file({chunk("IHDR", ihdr(2, 1, 1, 3)), chunk("PLTE", {1, 2, 3, 4, 5, 6}),
                              chunk("tRNS", {0}), chunk("IDAT", zlib({0, 0x40})), iend}));
  ASSERT_TRUE(pal);
  // The data byte 0x40 starts with the bits 0 and 1, so the pixels use entries 0 and 1. The tRNS
  // chunk has a single alpha value for entry 0; entries it does not reach are opaque.
  EXPECT_EQ(pal->data, (Bytes{1, 2, 3, 0, 4, 5, 6, 255}));
}

TEST(PngDecode, ProfilesLibpngWouldRejectAreKept) {
  // libpng's reader drops a profile whose colour space is not the image's, and one that follows
  // an sRGB chunk; the file's profile is the image's all the same.
  const Bytes rgb_profile = read_file("/usr/share/color/icc/sRGB.icc");
  const Bytes gray_profile = read_file("/usr/share/color/icc/Gray.icc");
  if (rgb_profile.empty() || gray_profile.empty()) GTEST_SKIP() << "icc-profiles-free is absent";
  const auto iccp = [](const Bytes& profile) {
    Bytes d = {'I', 'C', 'C', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
    const Bytes z = zlib(profile);
    d.insert(d.end(), z.begin(), z.end());
    return chunk("iCCP", d);
  };
  const Bytes srgb = chunk("sRGB", {0});
  const Bytes iend = chunk("IEND", {});
  const Bytes gray = chunk("IHDR", ihdr(1, 1, 8, 0)), gray_idat = chunk("IDAT", zlib({0, 7}));
  const Bytes rgb = chunk("IHDR", ihdr(1, 1, 8, 2)), rgb_idat = chunk("IDAT", zlib({0, 1, 2, 3}));
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    // The profile the decoded image must carry, or null when it must have none.
    const Bytes* profile;
  };
  const Case cases[] = {
      {"gray image, rgb profile", {gray, iccp(rgb_profile), gray_idat, iend}, &rgb_profile},
      {"rgb image, gray profile", {rgb, iccp(gray_profile), rgb_idat, iend}, &gray_profile},
      {"sRGB chunk first", {rgb, srgb, iccp(rgb_profile), rgb_idat, iend}, &rgb_profile},
      {"two profiles: the first",
       {rgb, iccp(gray_profile), iccp(rgb_profile), rgb_idat, iend},
       &gray_profile},
      {"matching profile", {gray, iccp(gray_profile), gray_idat, iend}, &gray_profile},
      {"profile after the image data", {rgb, rgb_idat, iccp(rgb_profile), iend}, nullptr},
  };
  for (const Case& c : cases) {
    const auto image = decode(png_file(c.chunks));
    ASSERT_TRUE(image) << c.name << ": " << to_string(image.error());
    // The first of two profiles wins, and one placed after the image data is ignored. The
    // comparison covers the whole profile, so it must come back byte for byte.
    if (c.profile)
      EXPECT_EQ(image->icc, *c.profile) << c.name;
    else
      EXPECT_FALSE(image->icc) << c.name;
  }
}

TEST(PngDecode, EveryTextChunkIsKept) {
  // 1,500 tEXt chunks, the last 500 after the image data, with zTXt and iTXt between them:
  // libpng's own readers keep about 1,000 chunks.
  const Bytes head = chunk("IHDR", ihdr(1, 1, 8, 0)), idat = chunk("IDAT", zlib({0, 7}));
  const auto text = [](const std::string& key, const std::string& value) {
    Bytes d(key.begin(), key.end());
    d.push_back(0);
    d.insert(d.end(), value.begin(), value.end());
    return chunk("tEXt", d);
  };
  const auto ztxt = [](const std::string& key, const Bytes& value) {
    Bytes d(key.begin(), key.end());
    d.insert(d.end(), {0, 0});
    const Bytes z = zlib(value);
    d.insert(d.end(), z.begin(), z.end());
    return chunk("zTXt", d);
  };
  const auto itxt = [](const std::string& key, const std::string& value) {
    Bytes d(key.begin(), key.end());
    // The 1 marks the text as compressed; it is followed by method 0, the language "en" and an
    // empty translated keyword, each of the two ended by a zero.
    d.insert(d.end(), {0, 1, 0, 'e', 'n', 0, 0});
    const Bytes z = zlib(Bytes(value.begin(), value.end()));
    d.insert(d.end(), z.begin(), z.end());
    return chunk("iTXt", d);
  };
  std::vector<Bytes> chunks = {head};
  std::vector<TextEntry> expected;
  for (int i = 0; i < 1500; ++i) {
    // The image data goes in just before k1000, which leaves k1000 to k1499 behind it.
    if (i == 1000) chunks.push_back(idat);
    const std::string key = fmt::format("k{}", i), value = fmt::format("value {}", i * 7);
    chunks.push_back(text(key, value));
    expected.push_back({key, value});
    if (i % 300 == 0) chunks.push_back(ztxt(fmt::format("z{}", i), Bytes(i + 1, 'z')));
    if (i % 500 == 0) chunks.push_back(itxt(fmt::format("i{}", i), "caf\xC3\xA9"));
  }
  // A tEXt chunk whose checksum does not match is skipped, as libpng skips it.
  Bytes bad = text("bad", "crc");
  bad.back() ^= 1;
  chunks.push_back(bad);
  chunks.push_back(chunk("IEND", {}));
  // Expected entries are grouped by chunk kind and not by file position: all tEXt first, then
  // zTXt, then iTXt. With five zTXt and three iTXt chunks the total is 1508.
  for (int i = 0; i < 1500; i += 300)
    expected.push_back({fmt::format("z{}", i), std::string(static_cast<std::size_t>(i + 1), 'z')});
  for (int i = 0; i < 1500; i += 500) expected.push_back({fmt::format("i{}", i), "caf\xC3\xA9"});

  const auto image = decode(png_file(chunks));
  ASSERT_TRUE(image) << to_string(image.error());
  ASSERT_EQ(image->metadata.text.size(), expected.size());
  EXPECT_EQ(image->metadata.text, expected);
}

TEST(PngDecode, TextBeyondTheDecodeBudgetIsSkipped) {
  // A zTXt chunk of a few KiB that inflates to 2 MiB, with a budget of 1 MiB: left out like a
  // chunk that does not inflate; the text within the budget is kept.
  Bytes bomb = {'b', 'o', 'm', 'b', 0, 0};
  const Bytes z = zlib(Bytes(2 << 20, 'x'));
  bomb.insert(bomb.end(), z.begin(), z.end());
  const Bytes file =
      png_file({chunk("IHDR", ihdr(1, 1, 8, 0)), chunk("zTXt", bomb), chunk("tEXt", {'a', 0, 'b'}),
                chunk("IDAT", zlib({0, 7})), chunk("IEND", {})});
  Limits small;
  // The limit is 1,048,576 bytes, half of what the text inflates to. The same file is decoded
  // again with the default limits, where both texts must appear.
  small.max_alloc = 1 << 20;
  const auto image = decode_as_with(Format::Png, file, small);
  ASSERT_TRUE(image) << to_string(image.error());
  EXPECT_EQ(image->metadata.text, (std::vector<TextEntry>{{"a", "b"}}));
  const auto unlimited = decode(file);
  ASSERT_TRUE(unlimited);
  EXPECT_EQ(unlimited->metadata.text.size(), 2u);
}

TEST(PngDecode, HostileInput) {
  const Bytes iend = chunk("IEND", {});
  // A 100,000 x 100,000 header is refused before any image data is read.
  auto bomb = decode(png_file(
      {chunk("IHDR", ihdr(100000, 100000, 8, 2)), chunk("IDAT", zlib(Bytes(1000, 0))), iend}));
  ASSERT_FALSE(bomb);
  // 100,000 * 100,000 is 10^10 pixels, against a limit of 2^30.
  EXPECT_EQ(to_string(bomb.error()), "limit exceeded: 10000000000 pixels exceed max 1073741824");
  // A tiny file whose image data would inflate to gigabytes: refused by its header.
  const Bytes zeros(1 << 20, 0);
  auto inflating = decode(
      png_file({chunk("IHDR", ihdr(200000, 60000, 16, 6)), chunk("IDAT", zlib(zeros)), iend}));
  ASSERT_FALSE(inflating);
  EXPECT_TRUE(std::holds_alternative<CodecError::Limit>(inflating.error().value));
  // Cut inside IDAT.
  Bytes good =
      png_file({chunk("IHDR", ihdr(16, 16, 8, 2)), chunk("IDAT", zlib(Bytes(16 * 49, 0))), iend});
  // The last 20 bytes are the 12 of IEND plus 8 from IDAT: its checksum and the four bytes that
  // end the zlib stream.
  auto cut = decode(std::span(good).first(good.size() - 20));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(std::holds_alternative<CodecError::Malformed>(cut.error().value));
  EXPECT_TRUE(decode(good));
  // A critical chunk the decoder does not know fails the decode; an unknown ancillary one is
  // passed over.
  const Bytes head = chunk("IHDR", ihdr(1, 1, 8, 0)), idat = chunk("IDAT", zlib({0, 7}));
  // An upper-case first letter marks a chunk as critical and a lower-case one as ancillary, so
  // ABCD must fail while abCD is passed over, before and after the image data.
  EXPECT_FALSE(decode(png_file({head, chunk("ABCD", {1, 2}), idat, iend})));
  EXPECT_TRUE(decode(png_file({head, chunk("abCD", {1, 2}), idat, chunk("abCD", {3}), iend})));
  // Zero size.
  auto zero = decode(png_file({chunk("IHDR", ihdr(0, 5, 8, 2)), iend}));
  ASSERT_FALSE(zero);
  // PNG bytes named as JPEG fail inside the JPEG path.
  auto as_jpeg = decode_as_with(Format::Jpeg, good, Limits{});
  // The given format is used as it stands and not corrected from the content, so the error has to
  // name Jpeg.
  ASSERT_FALSE(as_jpeg);
  EXPECT_TRUE(std::holds_alternative<CodecError::Malformed>(as_jpeg.error().value));
  EXPECT_EQ(std::get<CodecError::Malformed>(as_jpeg.error().value).format, Format::Jpeg);
}
