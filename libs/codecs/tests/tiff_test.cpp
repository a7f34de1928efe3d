/*
 * Decodes TIFF pages and compares layouts, samples, warnings and exact error texts with known
 * results. The files are laid out by the builder, written by libtiff, made by ImageMagick or
 * tiffcp, or taken from a folder of public pictures; the patched view is tested on plain bytes.
 * Where the samples do not follow from a formula, ImageMagick renders the same file as raw samples
 * in the layout and depth the decoder chose, so a file is decoded first and rendered second. Tests
 * that need convert skip themselves when it is absent.
 */
#include "corvanthel_codecs/codecs/tiff.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "magick.hpp"
#include "tiff_builder.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace corvanthel_codecs;
using namespace corvanthel_codecs::tiff;
using namespace codecs_test;

namespace {

std::string tiff_message(const CodecError& e) { return to_string(e); }

// Runs the shell once per process and keeps the answer. The status of the bare tiffcp call is
// ignored, because the `;` leaves the result to `command -v`.
bool have_tiffcp() {
  static const bool ok = std::system("tiffcp > /dev/null 2>&1; command -v tiffcp > /dev/null") == 0;
  return ok;
}

// ImageMagick's raw samples of a file's first page in the image's layout, host byte order.
Bytes magick_raw(const TempDir& dir, const std::string& file, const Image& like) {
  // Channel map names of ImageMagick, in the order in which the decoder interleaves its samples.
  const char* map = "rgb";
  switch (like.layout) {
    case ChannelLayout::Gray: map = "gray"; break;
    case ChannelLayout::GrayA: map = "graya"; break;
    case ChannelLayout::Rgb: map = "rgb"; break;
    case ChannelLayout::Rgba: map = "rgba"; break;
    case ChannelLayout::Cmyk: map = "cmyk"; break;
    case ChannelLayout::CmykA: map = "cmyka"; break;
  }
  // Float images also get 16 here, so the caller has to convert its own samples to U16 before
  // comparing.
  const int depth = like.sample_type == SampleType::U8 ? 8 : 16;
  // The same output name is used for each call in a directory, so a result lasts on disk only
  // until the next call. `[0]` selects the first page, and LSB output equals host order on
  // little-endian machines.
  const std::string out = dir / "raw";
  (void)run(fmt::format("convert '{}[0]' -depth {} -endian LSB {}:'{}' 2>/dev/null", file, depth,
                        map, out));
  return read_file(out);
}

int max_difference(const Bytes& a, const Bytes& b) {
  // Two bytes differ by at most 255, so 1000 for unequal sizes fails any tolerance used here,
  // while the loop stays within the shorter buffer.
  int m = a.size() == b.size() ? 0 : 1000;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    m = std::max(m, std::abs(int{a[i]} - int{b[i]}));
  return m;
}

// One uncompressed strip of 8-bit samples written by libtiff: sample c of pixel i is i * 16 + c.
Bytes libtiff_page(const TempDir& dir, std::uint16_t photometric, std::uint16_t samples,
                   const std::vector<std::uint16_t>& extra, std::uint32_t width,
                   std::uint32_t height) {
  const std::string path = dir / "page.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  // An empty result stands for failure, and the caller asserts on it.
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // As many rows per strip as the image has rows puts the whole page in strip 0, which the single
  // write below relies on.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  if (photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
  // libtiff takes this tag as a count followed by a pointer. The tag is left out when there are no
  // extra samples.
  if (!extra.empty())
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra.size()), extra.data());
  Bytes strip(std::size_t{width} * height * samples);
  // Pixel 2 of a four-sample page holds 32, 33, 34, 35. With fewer than 16 samples a pixel never
  // runs into the values of the next, and the 15 pixels used here stay below 256, so a shifted or
  // swapped sample shows up.
  for (std::size_t i = 0; i < strip.size(); ++i)
    strip[i] = static_cast<std::uint8_t>(i / samples * 16 + i % samples);
  const tmsize_t written =
      TIFFWriteEncodedStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
  // Closing writes the directory, so the file can be read back only after this. The status of the
  // strip write is kept until then.
  TIFFClose(t);
  return written < 0 ? Bytes{} : read_file(path);
}

}  // namespace

TEST(TiffDecode, SampleCountsFollowTheColourType) {
  // RGB keeps its fourth sample as alpha whatever ExtraSamples says of it, CMYK its fifth; more
  // samples make a multiband page of those colour types, which is refused. Gray keeps one
  // sample, or two when the first extra sample is alpha.
  struct Case {
    const char* name;
    std::uint16_t photometric;
    std::uint16_t samples;
    std::vector<std::uint16_t> extra;
    std::optional<ChannelLayout> layout;  // none: refused as the colour type `refused`
    const char* refused = "";
  };
  constexpr std::uint16_t rgb = PHOTOMETRIC_RGB, cmyk = PHOTOMETRIC_SEPARATED,
                          gray = PHOTOMETRIC_MINISBLACK;
  constexpr std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA, unspecified = EXTRASAMPLE_UNSPECIFIED;
  // The extras are plain or unassociated alpha, never associated alpha, so colour samples need no
  // division and can be compared exactly as written.
  const Case cases[] = {
      {"rgb", rgb, 3, {}, ChannelLayout::Rgb},
      {"rgb, unspecified extra", rgb, 4, {unspecified}, ChannelLayout::Rgba},
      {"rgb, unassociated alpha", rgb, 4, {alpha}, ChannelLayout::Rgba},
      {"rgb, two extras", rgb, 5, {alpha, unspecified}, {}, "RGB(8) with 5 samples"},
      {"rgb, three extras", rgb, 6, {0, 0, 0}, {}, "RGB(8) with 6 samples"},
      {"cmyk", cmyk, 4, {}, ChannelLayout::Cmyk},
      {"cmyk, unspecified extra", cmyk, 5, {unspecified}, ChannelLayout::CmykA},
      {"cmyk, two extras", cmyk, 6, {alpha, unspecified}, {}, "CMYK(8) with 6 samples"},
      {"gray, alpha and unspecified", gray, 3, {alpha, unspecified}, ChannelLayout::GrayA},
      {"gray, two unspecified", gray, 3, {unspecified, unspecified}, ChannelLayout::Gray},
  };
  constexpr std::uint32_t kWidth = 5, kHeight = 3;
  TempDir dir;
  for (const Case& c : cases) {
    const Bytes bytes = libtiff_page(dir, c.photometric, c.samples, c.extra, kWidth, kHeight);
    ASSERT_FALSE(bytes.empty()) << c.name;
    const auto image = decode(bytes);
    // An empty layout marks a refusal. The message must name the colour type and the full sample
    // count, extras included.
    if (!c.layout) {
      ASSERT_FALSE(image) << c.name;
      EXPECT_EQ(tiff_message(image.error()), fmt::format("Tiff: colour type {}", c.refused))
          << c.name;
      continue;
    }
    ASSERT_TRUE(image) << c.name << ": " << tiff_message(image.error());
    ASSERT_EQ(image->layout, *c.layout) << c.name;
    // The kept samples are the first ones of each pixel, as written.
    const std::size_t ch = channels(*c.layout);
    // Built from the writer's formula with `ch` kept samples: a gray page with alpha and one
    // unspecified extra stores 16, 17, 18 for pixel 1 and must return 16, 17.
    Bytes expected;
    for (std::uint32_t i = 0; i < kWidth * kHeight; ++i)
      for (std::size_t k = 0; k < ch; ++k)
        expected.push_back(static_cast<std::uint8_t>(i * 16 + k));
    EXPECT_EQ(image->data, expected) << c.name;
  }
}

TEST(TiffDecode, LibtiffAllocationCapIsTheDecoderLimit) {
  // 4096 strips of one row: libtiff allocates 8 bytes an entry for each strip table as it opens
  // the page, beyond a budget of 16 KiB.
  TempDir dir;
  // The image has just 1 * 4096 bytes of samples, below the 16384 budget used later, while one
  // strip table needs 4096 * 8 = 32768. The refusal therefore comes from the tables and not from
  // the pixels.
  const Bytes bytes = [&] {
    const std::string path = dir / "strips.tif";
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return Bytes{};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4096);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    for (std::uint32_t row = 0; row < 4096; ++row) {
      // libtiff takes the strip through a non-const pointer, so the byte needs a variable of its
      // own.
      std::uint8_t v = static_cast<std::uint8_t>(row);
      TIFFWriteEncodedStrip(t, row, &v, 1);
    }
    TIFFClose(t);
    return read_file(path);
  }();
  ASSERT_FALSE(bytes.empty());
  // Decoding with the default limits first shows that the file itself is good, so the later
  // refusal can only be due to the smaller budget.
  ASSERT_TRUE(decode(bytes));
  Limits small;
  small.max_alloc = 16384;
  const auto refused = decode_page(bytes, std::nullopt, small);
  ASSERT_FALSE(refused);
  // Compares the error value and not just its text, so a libtiff failure reported as malformed
  // data would not pass.
  EXPECT_EQ(refused.error(), CodecError::limit("TIFF decoder limit"))
      << tiff_message(refused.error());
}

TEST(TiffView, ReadsWithPatches) {
  // Twelve bytes: a four-byte header start, then 1 to 8 at positions 4 to 11. The patches and
  // seeks below use these positions.
  const Bytes file = {'I', 'I', 42, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  {
    Patched v(file, {});
    // Larger than the file, so the read is short and returns 12. The next one returns 0 at the end
    // and is not an error.
    Bytes b(20);
    EXPECT_EQ(v.read(b), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), b.begin()));
    EXPECT_EQ(v.read(b), 0u);
  }
  const std::vector<Patch> header = {{4, {9, 9, 9, 9}}};
  {
    Patched v(file, header);
    Bytes b(8);
    EXPECT_EQ(v.read(b), 8u);
    EXPECT_EQ(b, (Bytes{'I', 'I', 42, 0, 9, 9, 9, 9}));
    // Patch offsets count from the start of the file and not from the read position: starting at
    // 2, the patch at 4 shows up in the third byte.
    v.seek(2);
    Bytes c(4);
    EXPECT_EQ(v.read(c), 4u);
    EXPECT_EQ(c, (Bytes{42, 0, 9, 9}));
  }
  // A patch reaching past the end is seen only over the bytes the file has; later patches win.
  const std::vector<Patch> tail = {{10, {1, 1, 1, 1, 1, 1, 1, 1}}, {11, {2}}};
  {
    // From position 8 the file has 5, 6, 7, 8. The first patch turns the last two into 1, 1, then
    // the second sets position 11 to 2, giving 5, 6, 1, 2. The patch does not lengthen the file,
    // and the rest of the buffer keeps its 0xEE.
    Patched v(file, tail);
    v.seek(8);
    Bytes b(8, 0xEE);
    EXPECT_EQ(v.read(b), 4u);
    EXPECT_EQ(b, (Bytes{5, 6, 1, 2, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(v.read(b), 0u);
  }
  {
    Patched v(file, {});
    // Only 5 bytes remain for a request of 8. The failed exact read still moves the position to
    // the end, so a caller that wants to retry has to seek first.
    v.seek(7);
    Bytes b(8);
    EXPECT_FALSE(v.read_exact(b));
    EXPECT_EQ(v.pos(), file.size());
    // Seeking past the end is allowed and the position is kept as given, not clamped to 12. Reads
    // from there return 0 bytes, and an exact read fails unless it asks for nothing.
    v.seek(100);
    EXPECT_EQ(v.read(b), 0u);
    EXPECT_FALSE(v.read_exact(b));
    EXPECT_EQ(v.pos(), 100u);
    EXPECT_TRUE(v.read_exact(std::span<std::uint8_t>{}));
  }
}

TEST(TiffDecode, GeneratedFilesMatchImageMagick) {
  if (!have_convert()) GTEST_SKIP() << "ImageMagick convert is not installed";
  struct Case {
    const char* name;
    const char* source;  // convert arguments producing the picture
    const char* write;   // convert arguments for the TIFF write, or a tiffcp command ({} = in, out)
    // True means that `write` is a complete command with an input and an output placeholder, run
    // on a file made from `source`. Some of these commands call convert and not tiffcp. False
    // means that `write` holds extra arguments for a single convert call.
    bool tiffcp;
    ChannelLayout layout;
    SampleType type;
    // Largest difference allowed per sample, counted in 8-bit steps for U8 images and in 16-bit
    // steps for the others.
    int tolerance = 0;  // ImageMagick rounds 16-bit colour-map entries to 8 bits, not truncates
  };
  const char* rgb = "-size 37x29 gradient:red-blue -type TrueColor -depth 8";
  const char* gray = "-size 37x29 gradient:white-black -colorspace Gray -type Grayscale -depth 8";
  const char* rgba =
      "-size 37x29 gradient:'rgba(255,0,0,0.2)'-'rgba(0,0,255,1)' -type TrueColorAlpha -depth 8";
  // The rows vary one thing at a time: compression, strips or tiles, planar storage, predictor,
  // sample type, and classic or BigTIFF. The 37x29 size is no multiple of the tile sizes or of the
  // 3, 4, 5 and 7 row strips, so the right and bottom edges hold partial tiles and short last
  // strips.
  const Case cases[] = {
      {"rgb none", rgb, "-compress None", false, ChannelLayout::Rgb, SampleType::U8},
      {"rgb lzw", rgb, "-compress LZW", false, ChannelLayout::Rgb, SampleType::U8},
      {"rgb deflate", rgb, "-compress Zip", false, ChannelLayout::Rgb, SampleType::U8},
      {"rgb packbits", rgb, "-compress RLE", false, ChannelLayout::Rgb, SampleType::U8},
      {"rgb 16 deflate", rgb, "-depth 16 -compress Zip", false, ChannelLayout::Rgb,
       SampleType::U16},
      {"rgb tiles lzw", rgb, "-compress LZW -define tiff:tile-geometry=16x16", false,
       ChannelLayout::Rgb, SampleType::U8},
      {"rgb strips of 5", rgb, "-compress None -define tiff:rows-per-strip=5", false,
       ChannelLayout::Rgb, SampleType::U8},
      {"gray lzw", gray, "-compress LZW", false, ChannelLayout::Gray, SampleType::U8},
      {"gray 16", gray, "-depth 16 -compress None", false, ChannelLayout::Gray, SampleType::U16},
      {"rgba", rgba, "-compress Zip", false, ChannelLayout::Rgba, SampleType::U8},
      {"palette", "-size 37x29 gradient:red-blue -colors 7 -type Palette", "-compress None", false,
       ChannelLayout::Rgb, SampleType::U8, 1},
      {"bilevel", "-size 37x29 pattern:checkerboard -type Bilevel -depth 1", "-compress None",
       false, ChannelLayout::Gray, SampleType::U8},
      {"tiffcp lzw predictor tiles", rgb, "tiffcp -c lzw:2 -t -w 16 -l 16 '{}' '{}'", true,
       ChannelLayout::Rgb, SampleType::U8},
      {"tiffcp deflate planar", rgb, "tiffcp -c zip -p separate '{}' '{}'", true,
       ChannelLayout::Rgb, SampleType::U8},
      {"tiffcp packbits 16 tiles", rgb, "tiffcp -c packbits -t -w 32 -l 16 '{}' '{}'", true,
       ChannelLayout::Rgb, SampleType::U8},
      {"tiffcp 16 lzw predictor strips", "-size 37x29 gradient:red-blue -type TrueColor -depth 16",
       "tiffcp -c lzw:2 -r 3 '{}' '{}'", true, ChannelLayout::Rgb, SampleType::U16},
      {"cmyk lzw", "-size 37x29 gradient:red-blue -depth 8 -colorspace CMYK", "-compress LZW",
       false, ChannelLayout::Cmyk, SampleType::U8},
      {"tiffcp zstd", rgb, "tiffcp -c zstd '{}' '{}'", true, ChannelLayout::Rgb, SampleType::U8},
      {"tiffcp deflate predictor", rgb, "tiffcp -c zip:2 -r 7 '{}' '{}'", true, ChannelLayout::Rgb,
       SampleType::U8},
      {"tiffcp gray none strips", gray, "tiffcp -c none -r 4 '{}' '{}'", true, ChannelLayout::Gray,
       SampleType::U8},
      // JPEG in TIFF with RGB photometric (YCbCr pages are refused as a colour type).
      {"tiffcp jpeg", rgb, "tiffcp -c jpeg:r:90 '{}' '{}'", true, ChannelLayout::Rgb,
       SampleType::U8},
      {"tiffcp jpeg tiles", rgb, "tiffcp -c jpeg:r:75 -t -w 16 -l 16 '{}' '{}'", true,
       ChannelLayout::Rgb, SampleType::U8},
      {"tiffcp jpeg gray", gray, "tiffcp -c jpeg '{}' '{}'", true, ChannelLayout::Gray,
       SampleType::U8},
      {"convert jpeg", rgb, "-compress JPEG -quality 85", false, ChannelLayout::Rgb, SampleType::U8},
      {"float 32", rgb, "-depth 32 -define quantum:format=floating-point -compress None", false,
       ChannelLayout::Rgb, SampleType::F32, 1},
      {"float 32 gray deflate", gray,
       "-depth 32 -define quantum:format=floating-point -compress Zip", false, ChannelLayout::Gray,
       SampleType::F32, 1},
      {"float 32 lzw float predictor", rgb,
       "convert '{}' -depth 32 -define quantum:format=floating-point -compress LZW "
       "-define tiff:predictor=3 '{}'",
       true, ChannelLayout::Rgb, SampleType::F32, 1},
      {"tiffcp bigtiff lzw", rgb, "tiffcp -8 -c lzw:2 '{}' '{}'", true, ChannelLayout::Rgb,
       SampleType::U8},
      {"tiffcp bigtiff tiles", rgb, "tiffcp -8 -c zip -t -w 16 -l 16 '{}' '{}'", true,
       ChannelLayout::Rgb, SampleType::U8},
      {"convert bigtiff", rgb, "convert '{}' -compress Zip TIFF64:'{}'", true, ChannelLayout::Rgb,
       SampleType::U8},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Without tiffcp these rows are passed over silently, including those whose command is a
    // convert call.
    if (c.tiffcp && !have_tiffcp()) continue;
    const std::string path = dir / "file.tif";
    if (c.tiffcp) {
      const std::string src = dir / "src.tif";
      // Keeps an intermediate file at 8 bits unless the source asks for 16, as a second -depth
      // would override the first. The commands come from the table at run time, so they are filled
      // in with vformat, fmt::format being meant for format strings known at compile time.
      const std::string depth = std::strstr(c.source, "-depth 16") ? "" : "-depth 8";
      (void)run(fmt::format("convert {} {} -compress None '{}' 2>/dev/null", c.source, depth, src));
      (void)run(
          fmt::vformat(std::string(c.write) + " 2>/dev/null", fmt::make_format_args(src, path)));
    } else {
      (void)run(fmt::format("convert {} {} '{}' 2>/dev/null", c.source, c.write, path));
    }
    const Bytes bytes = read_file(path);
    ASSERT_FALSE(bytes.empty()) << c.name;
    const auto image = decode(bytes);
    ASSERT_TRUE(image) << c.name << ": " << tiff_message(image.error());
    EXPECT_EQ(image->layout, c.layout) << c.name;
    EXPECT_EQ(image->sample_type, c.type) << c.name;
    EXPECT_EQ(image->width, 37u) << c.name;
    EXPECT_EQ(image->height, 29u) << c.name;
    // Each generated file has one complete page, so neither the first-page nor the truncation
    // warning may appear.
    EXPECT_TRUE(image->warnings.empty()) << c.name;
    // Float samples are compared as ImageMagick's 16-bit quantisation of them.
    const Bytes ours = image->sample_type == SampleType::F32
                           ? image->convert(image->layout, SampleType::U16).data
                           : image->data;
    // Rendered from the same file the decoder read and not from the source picture, so losses from
    // JPEG or reduced depth affect both sides.
    const Bytes expected = magick_raw(dir, path, *image);
    ASSERT_EQ(expected.size(), ours.size()) << c.name;
    if (image->sample_type == SampleType::U8) {
      EXPECT_LE(max_difference(expected, ours), c.tolerance) << c.name;
    } else {
      // 16-bit samples are compared as numbers and not as bytes: 0x0100 and 0x00FF differ by 1,
      // but their single bytes differ by up to 255. The equal sizes asserted above make both
      // copies fit.
      std::vector<std::uint16_t> a(ours.size() / 2), b(expected.size() / 2);
      std::memcpy(a.data(), ours.data(), ours.size());
      std::memcpy(b.data(), expected.data(), expected.size());
      EXPECT_LE(max_diff(a, b), c.tolerance) << c.name;
    }
  }
}

TEST(TiffDecode, PagesAndTruncation) {
  if (!have_convert()) GTEST_SKIP() << "ImageMagick convert is not installed";
  TempDir dir;
  const std::string path = dir / "multi.tif";
  (void)run(
      "convert -size 7x5 xc:red -size 9x4 xc:lime -size 3x3 xc:blue -depth 8 -compress LZW '" +
      path + "' 2>/dev/null");
  const Bytes bytes = read_file(path);
  const auto first = decode(bytes);
  ASSERT_TRUE(first) << tiff_message(first.error());
  EXPECT_EQ(first->width, 7u);
  ASSERT_EQ(first->warnings.size(), 1u);
  // decode returns the first page and says so, with the page count, when the file has more.
  EXPECT_EQ(first->warnings[0], DecodeWarning::first_page_only(Format::Tiff, 3u));
  // Page numbers start at 0, so 1 is the 9x4 lime picture and 3 is one past the last.
  const auto second = decode_page(bytes, 1, Limits{});
  ASSERT_TRUE(second) << tiff_message(second.error());
  EXPECT_EQ(second->width, 9u);
  EXPECT_EQ(second->height, 4u);
  // One lime pixel is enough to tell this page from its red and blue neighbours, in case the size
  // came from one directory and the strips from another.
  EXPECT_EQ((Bytes(second->data.begin(), second->data.begin() + 3)), (Bytes{0, 255, 0}));
  const auto missing = decode_page(bytes, 3, Limits{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(tiff_message(missing.error()),
            "invalid image: TIFF page 3 does not exist (the file has 3 directories)");
}

TEST(TiffDecode, OneLargeUncompressedStrip) {
  // libtiff would split such a strip into many virtual ones; the decoder keeps the listed one.
  if (!have_convert()) GTEST_SKIP() << "ImageMagick convert is not installed";
  TempDir dir;
  const std::string path = dir / "one.tif";
  (void)run(
      "convert -size 300x100 gradient:red-blue -type TrueColor -depth 8 -compress None "
      "-define tiff:rows-per-strip=100 '" +
      path + "' 2>/dev/null");
  // The single strip holds 300 * 100 * 3 = 90000 bytes, and the samples must match exactly.
  const auto image = decode(read_file(path));
  ASSERT_TRUE(image) << tiff_message(image.error());
  EXPECT_EQ(magick_raw(dir, path, *image), image->data);
}

TEST(TiffDecode, StripsCutOffByTheEnd) {
  // 4x4 gray, one row per strip, the strips at 200 to 215 (values 1..16).
  const auto build = [](std::size_t size, std::uint32_t last_offset) {
    // The directory with its seven entries covers 8 to 97, the offset table 150 to 165, the byte
    // counts 170 to 185 and the samples 200 to 215, so none overlap.
    Builder t(false, 256);
    t.first(8);
    t.dir(8, {{256, 4, 1, 4},
              {257, 4, 1, 4},
              {258, 3, 1, 8},
              {262, 3, 1, 1},
              {273, 4, 4, 150},
              {278, 4, 1, 1},
              {279, 4, 4, 170}});
    // Each strip is one row of 4 bytes. Only the offset of the last strip can be redirected, which
    // leaves the first three rows readable.
    for (std::uint32_t i = 0; i < 4; ++i) {
      t.put(150 + 4 * i, i == 3 ? last_offset : 200 + 4 * i, 4);
      t.put(170 + 4 * i, 4, 4);
    }
    for (int i = 0; i < 16; ++i) t.b[200 + i] = static_cast<std::uint8_t>(i + 1);
    // Cutting comes last, after all writes, so the tables still promise the full data and just the
    // file gets shorter.
    t.b.resize(size);
    return t.b;
  };
  const auto whole = decode(build(256, 212));
  ASSERT_TRUE(whole) << tiff_message(whole.error());
  EXPECT_TRUE(whole->warnings.empty());
  EXPECT_EQ(whole->data[15], 16);

  struct Case {
    const char* name;
    std::size_t size;
    std::uint32_t last_offset;
  };
  // With size 214 the last strip, at 212 to 215, keeps two of its four bytes. With offset 100000
  // it has none. Both give a picture with one truncation warning.
  for (const Case& c : {Case{"cut inside the last strip", 214, 212},
                        Case{"last strip past the end", 256, 100000}}) {
    const auto cut = decode(build(c.size, c.last_offset));
    ASSERT_TRUE(cut) << c.name << ": " << tiff_message(cut.error());
    ASSERT_EQ(cut->warnings.size(), 1u) << c.name;
    EXPECT_EQ(cut->warnings[0], DecodeWarning::truncated(Format::Tiff)) << c.name;
    // Compares the three complete rows and makes no claim about the samples of the damaged fourth.
    EXPECT_EQ((Bytes(cut->data.begin(), cut->data.begin() + 12)),
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))
        << c.name;
  }
  // At 200 bytes both tables are intact but no sample is left. With nothing to show this is an
  // error and not a warning.
  const auto none = decode(build(200, 212));
  ASSERT_FALSE(none);
  EXPECT_EQ(
      tiff_message(none.error()),
      "Tiff: malformed data: the image data is missing (cut off or past the end of the file)");
}

TEST(TiffDecode, HostileDirectories) {
  struct Case {
    const char* name;
    std::vector<E> entries;
    const char* error;
  };
  // A 4x4 page of 8-bit gray with no strip tables. Each case adds what it needs to get as far as
  // the check it is about.
  const std::vector<E> base = {{256, 4, 1, 4}, {257, 4, 1, 4}, {258, 3, 1, 8}, {262, 3, 1, 1}};
  // Appends behind tag 262, so the added tags should be higher and ascending to keep the directory
  // in the order TIFF requires.
  const auto with = [&](std::vector<E> more) {
    std::vector<E> out = base;
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  // The expected texts also fix the order of the checks: the zero size is reported though the
  // photometric tag is missing too, and the zero strip size though there are no strip tables. With
  // no rows-per-strip tag one strip is expected, hence 1 against 2 in the disagreeing tables. A
  // 4-bit palette needs 3 * 16 = 48 colour values, so 47 are refused even though they lie within
  // the file.
  const Case cases[] = {
      {"no width", {{257, 4, 1, 4}}, "Tiff: malformed data: missing or unreadable ImageWidth"},
      {"zero size", {{256, 4, 1, 0}, {257, 4, 1, 4}}, "invalid image: zero-sized image 0x4"},
      {"table past end", with({{273, 4, 0x40000000, 100}}),
       "Tiff: malformed data: tag 273 points past the end of the file"},
      {"no photometric",
       {{256, 4, 1, 4}, {257, 4, 1, 4}},
       "Tiff: missing PhotometricInterpretation"},
      {"tables disagree", with({{273, 4, 1, 200}, {279, 4, 2, 100}}),
       "Tiff: malformed data: 1 strips or tiles expected, the tables list (Some(1), Some(2))"},
      {"rows per strip 0", with({{278, 4, 1, 0}}), "Tiff: malformed data: zero tile or strip size"},
      {"signed", with({{273, 4, 1, 200}, {279, 4, 1, 16}, {339, 3, 1, 2}}),
       "Tiff: signed integer samples"},
      {"12 bit",
       {{256, 4, 1, 4},
        {257, 4, 1, 4},
        {258, 3, 1, 12},
        {262, 3, 1, 1},
        {273, 4, 1, 200},
        {279, 4, 1, 24}},
       "Tiff: 12-bit samples (sample format 1)"},
      {"huge image in a small file",
       {{256, 4, 1, 10000},
        {257, 4, 1, 10000},
        {258, 3, 1, 8},
        {262, 3, 1, 1},
        {273, 4, 1, 200},
        {279, 4, 1, 16}},
       "Tiff: malformed data: a 1024 byte file cannot hold a 10000x10000 image"},
      {"colour map of 47 values",
       {{256, 4, 1, 4},
        {257, 4, 1, 4},
        {258, 3, 1, 4},
        {262, 3, 1, 3},
        {273, 4, 1, 200},
        {279, 4, 1, 8},
        {320, 3, 47, 500}},
       "Tiff: malformed data: palette image without a valid ColorMap"},
  };
  for (const Case& c : cases) {
    Builder t(false, 1024);
    t.first(8);
    t.dir(8, c.entries);
    // decode_page is called without a page number, which leaves the choice of page to the decoder.
    const auto r = decode_page(t.bytes(), std::nullopt, Limits{});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(tiff_message(r.error()), c.error) << c.name;
  }
  // A cyclic chain still decodes its first page; a first directory past the end does not.
  Builder loop(false, 1024);
  loop.first(8);
  // Six entries take 2 + 72 + 4 = 78 bytes, so this directory ends at 86, before the second at
  // 100. Both pages share the samples at 300.
  loop.dir(8, with({{273, 4, 1, 300}, {279, 4, 1, 16}}), 100);
  loop.dir(100, with({{273, 4, 1, 300}, {279, 4, 1, 16}}), 8);
  for (int i = 0; i < 16; ++i) loop.b[300 + i] = static_cast<std::uint8_t>(i * 16);
  const auto cyc = decode(loop.bytes());
  ASSERT_TRUE(cyc) << tiff_message(cyc.error());
  // Sample 5 was stored as 5 * 16 = 80.
  EXPECT_EQ(cyc->data[5], 80);
  EXPECT_EQ(cyc->warnings.size(), 1u);
  // The chain never ends, so no page total is known and the warning carries none, unlike the count
  // of 3 for a complete chain.
  EXPECT_EQ(cyc->warnings[0], DecodeWarning::first_page_only(Format::Tiff, std::nullopt));
  Builder past(false, 64);
  past.first(5000);
  EXPECT_EQ(tiff_message(decode(past.bytes()).error()),
            "Tiff: malformed data: the first image directory is missing or cut off");
  // Camera raw is refused before anything else.
  Builder dng(false, 1024);
  dng.first(8);
  // The tag holds the bytes 1, 4, 0, 0 inline. The directory has no strip tables either, so
  // getting Unsupported and not a complaint about them shows that this check comes first.
  dng.dir(8, with({{50706, 1, 4, 0x00000401}}));
  EXPECT_TRUE(std::holds_alternative<CodecError::Unsupported>(
      decode_page(dng.bytes(), std::nullopt, Limits{}).error().value));
  // White-is-zero: stored 0 reads as white.
  Builder wz(false, 1024);
  wz.first(8);
  wz.dir(8, {{256, 4, 1, 4},
             {257, 4, 1, 4},
             {258, 3, 1, 8},
             {262, 3, 1, 0},
             {273, 4, 1, 300},
             {279, 4, 1, 16}});
  const auto w = decode(wz.bytes());
  ASSERT_TRUE(w) << tiff_message(w.error());
  EXPECT_EQ(w->data, Bytes(16, 255));
}

TEST(TiffDecode, PublicPicturesMatchImageMagick) {
  if (!have_convert()) GTEST_SKIP() << "ImageMagick convert is not installed";
  const std::filesystem::path folder = std::filesystem::path(CORVANTHEL_CORPORA_DIR) / "libtiffpic";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "corpora folder absent";
  TempDir dir;
  // Counts the pictures that reached the comparison, because the loop passes over refused and
  // unsuitable ones without failing.
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".tif") continue;
    const Bytes bytes = read_file(entry.path());
    const auto image = corvanthel_codecs::tiff::decode_page(bytes, std::nullopt, Limits{});
    // Pages the decoder does not cover (YCbCr, LogLuv, 12-bit, ...) are refused with an error.
    if (!image) continue;
    // magick_raw gives 16-bit integers for float pages, which do not match their 32-bit samples,
    // so these are left out.
    if (image->sample_type != SampleType::U8 && image->sample_type != SampleType::U16) continue;
    Bytes expected = magick_raw(dir, entry.path().string(), *image);
    // A fully transparent pixel has no colour once associated alpha is divided out: ours is 0.
    if (image->layout == ChannelLayout::Rgba && image->sample_type == SampleType::U8)
      for (std::size_t i = 0; i + 3 < expected.size(); i += 4)
        if (expected[i + 3] == 0) expected[i] = expected[i + 1] = expected[i + 2] = 0;
    // CMYK pages have to decode and render without trouble, but their samples are neither compared
    // nor counted.
    if (image->layout == ChannelLayout::Cmyk || image->layout == ChannelLayout::CmykA) continue;
    // Colour-map pages and associated alpha: ImageMagick rounds where the decoder truncates
    // (colour-map high bytes) or divides in floating point.
    EXPECT_LE(max_difference(expected, image->data), 1) << entry.path().filename();
    ++compared;
  }
  // At least four pictures must have been compared, so a decoder that refused nearly everything
  // would fail here.
  EXPECT_GT(compared, 3);
}
