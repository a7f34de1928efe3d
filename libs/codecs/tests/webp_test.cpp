// WebP: files written by ImageMagick and the libwebp test data decode to ImageMagick's pixels;
// our files read back the same in ImageMagick; the chunk walker, remux and metadata placement.
#include "corvanthel_codecs/codecs/webp.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "magick.hpp"
#include "orientation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

using namespace corvanthel_codecs;
using namespace codecs_test;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint16_t> magick_webp_rgba16(const std::string& file) {
  return to_rgba16(run("convert '" + file + "[0]' -depth 16 -endian MSB rgba:- 2>/dev/null"));
}

Image picture(std::uint32_t w, std::uint32_t h, ChannelLayout layout) {
  Bytes px(std::size_t{w} * h * channels(layout));
  for (std::size_t i = 0; i < px.size(); ++i)
    px[i] = static_cast<std::uint8_t>((i % 97) * 2 + (i / 301));
  return *Image::from_raw(w, h, layout, SampleType::U8, std::move(px));
}

std::vector<std::string> fourccs(const Bytes& file) {
  std::vector<std::string> out;
  const auto list = webp::chunks(file);
  for (const auto& c : *list) out.emplace_back(c.fourcc.data(), 4);
  return out;
}

// A little-endian EXIF block with one orientation entry.
Bytes exif_with(std::uint16_t orientation) {
  return {'I',
          'I',
          42,
          0,
          8,
          0,
          0,
          0,
          1,
          0,
          0x12,
          0x01,
          3,
          0,
          1,
          0,
          0,
          0,
          static_cast<std::uint8_t>(orientation),
          0,
          0,
          0,
          0,
          0,
          0,
          0};
}

}  // namespace

TEST(WebP, ImageMagickWritesWeRead) {
  REQUIRE_CONVERT();
  TempDir dir;
  struct Case {
    const char* options;
    const char* file;
    ChannelLayout layout;
  };
  const Case cases[] = {
      {"-alpha off -define webp:lossless=true", "a.webp", ChannelLayout::Rgb},
      {"-define webp:lossless=true", "b.webp", ChannelLayout::Rgba},
      {"-alpha off -quality 80", "c.webp", ChannelLayout::Rgb},
      {"-quality 70", "d.webp", ChannelLayout::Rgba},
  };
  for (const auto& c : cases) {
    (void)run(std::string("convert -size 41x27 gradient:'#2080f0-#f04010' \\( -size 41x27 "
                          "gradient:black-white -rotate 90 -resize 41x27! \\) -compose CopyOpacity "
                          "-composite ") +
              c.options + " '" + (dir / c.file) + "'");
    const auto ours = decode(read_file(dir / c.file));
    ASSERT_TRUE(ours) << c.file << ": " << to_string(ours.error());
    EXPECT_EQ(ours->layout, c.layout) << c.file;
    EXPECT_EQ(max_diff(ours_rgba16(*ours), magick_webp_rgba16(dir / c.file)), 0) << c.file;
  }
  // An animation of 5 frames: the first frame, with the count.
  (void)run(
      "convert -delay 10 -size 8x6 xc:red xc:lime xc:blue xc:white xc:black "
      "-define webp:lossless=true '" +
      (dir / "anim.webp") + "'");
  const auto anim = decode(read_file(dir / "anim.webp"));
  ASSERT_TRUE(anim) << to_string(anim.error());
  EXPECT_EQ(anim->warnings, (std::vector{DecodeWarning::first_frame_only(Format::WebP, 5u)}));
  EXPECT_EQ(max_diff(ours_rgba16(*anim), magick_webp_rgba16(dir / "anim.webp")), 0);
  (void)run("convert -delay 10 -size 8x6 xc:red '" + (dir / "one.webp") + "'");
  EXPECT_TRUE(decode(read_file(dir / "one.webp"))->warnings.empty());
}

TEST(WebP, WeWriteImageMagickReads) {
  REQUIRE_CONVERT();
  TempDir dir;
  for (const auto layout : {ChannelLayout::Rgb, ChannelLayout::Rgba, ChannelLayout::Gray}) {
    const Image img = picture(33, 17, layout);
    const auto bytes = encode(img, Format::WebP, EncodeOptions{});
    ASSERT_TRUE(bytes);
    write_file(dir / "a.webp", *bytes);
    EXPECT_EQ(max_diff(ours_rgba16(img), magick_webp_rgba16(dir / "a.webp")), 0) << name(layout);
    EXPECT_EQ(webp::is_lossless(*bytes), webp::Compression::Lossless);
  }
  // Lossy: ImageMagick and we decode the same bytes alike, close to the source.
  EncodeOptions lossy;
  lossy.webp_lossless = false;
  const Image img = picture(64, 48, ChannelLayout::Rgba);
  const auto bytes = encode(img, Format::WebP, lossy);
  ASSERT_TRUE(bytes);
  write_file(dir / "b.webp", *bytes);
  EXPECT_EQ(max_diff(ours_rgba16(*decode(*bytes)), magick_webp_rgba16(dir / "b.webp")), 0);
  EXPECT_EQ(webp::is_lossless(*bytes), webp::Compression::Lossy);
}

TEST(WebP, MetadataChunksAndFlags) {
  EncodeOptions lossy;
  lossy.webp_lossless = false;
  Image img = picture(20, 10, ChannelLayout::Rgb);
  // No metadata: the encoder's output unchanged (a simple file).
  const auto plain = encode(img, Format::WebP, lossy);
  ASSERT_TRUE(plain);
  EXPECT_EQ(fourccs(*plain), (std::vector<std::string>{"VP8 "}));
  // ICC only.
  img.icc = Bytes{1, 2, 3};
  auto out = encode(img, Format::WebP, lossy);
  ASSERT_TRUE(out);
  EXPECT_EQ(fourccs(*out), (std::vector<std::string>{"VP8X", "ICCP", "VP8 "}));
  EXPECT_EQ((*webp::chunks(*out))[0].payload[0], 0x20);
  // The odd ICC payload is padded and the RIFF size counts the pad.
  EXPECT_EQ((*out)[12 + 8 + 10 + 8 + 3], 0);
  EXPECT_EQ(std::uint32_t((*out)[4] | (*out)[5] << 8 | (*out)[6] << 16 | (*out)[7] << 24),
            out->size() - 8);
  // Transparency and XMP: flags 0x14, ALPH before VP8.
  Image alpha = picture(20, 10, ChannelLayout::Rgba);
  alpha.metadata.xmp = "<x:xmpmeta xmlns:x='urn:example:meta/'/>";
  out = encode(alpha, Format::WebP, lossy);
  ASSERT_TRUE(out);
  EXPECT_EQ(fourccs(*out), (std::vector<std::string>{"VP8X", "ALPH", "VP8 ", "XMP "}));
  EXPECT_EQ((*webp::chunks(*out))[0].payload[0], 0x14);
  // EXIF orientation 6 is written upright by both paths, and read back.
  img.icc.reset();
  img.metadata.exif = exif_with(6);
  for (const bool lossless : {false, true}) {
    EncodeOptions o;
    o.webp_lossless = lossless;
    const auto file = encode(img, Format::WebP, o);
    ASSERT_TRUE(file);
    EXPECT_EQ(fourccs(*file).back(), "EXIF");
    const auto back = decode(*file);
    ASSERT_TRUE(back);
    EXPECT_EQ(exif_orientation(*back->metadata.exif), 1);
    EXPECT_EQ(back->width, 20u);
  }
  // An EXIF chunk saying 8 makes the front door turn the image.
  const auto file = *encode(img, Format::WebP, EncodeOptions{});
  Bytes turned_file = file;
  const Bytes six = exif_with(1);
  const auto at = std::search(turned_file.begin(), turned_file.end(), six.begin(), six.end());
  ASSERT_NE(at, turned_file.end());
  at[18] = 8;
  EXPECT_EQ(decode(turned_file)->width, 10u);
  // XMP that is not UTF-8 is dropped on reading.
  Image bad = picture(4, 4, ChannelLayout::Rgb);
  bad.metadata.xmp = std::string("\xff\xfe", 2);
  const auto with_bad = decode(*encode(bad, Format::WebP, EncodeOptions{}));
  ASSERT_TRUE(with_bad);
  EXPECT_FALSE(with_bad->metadata.xmp);
  // A picture without alpha codes to the same bytes as the opaque RGBA picture.
  EXPECT_EQ(*encode(img, Format::WebP, lossy),
            *encode(img.convert(ChannelLayout::Rgba, SampleType::U8), Format::WebP, lossy));
  // Quality above 100 counts as 100.
  EncodeOptions q100 = lossy, q255 = lossy;
  q100.webp_quality = 100;
  q255.webp_quality = 255;
  EXPECT_EQ(*encode(img, Format::WebP, q100), *encode(img, Format::WebP, q255));
  // The lossless path refuses sizes its encoder cannot code.
  const auto wide =
      *Image::from_raw(16385, 1, ChannelLayout::Rgb, SampleType::U8, Bytes(16385 * 3));
  EXPECT_EQ(
      to_string(webp::encode(wide, SampleType::U8, ChannelLayout::Rgb, EncodeOptions{}).error()),
      "WebP: encode failed: Invalid dimensions");
}

TEST(WebP, ChunkWalkerAndRemux) {
  auto header = [](std::size_t extra) {
    Bytes b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    b.resize(12 + extra, 0);
    return b;
  };
  const Bytes full = header(0);
  EXPECT_EQ(to_string(webp::chunks(Bytes(full.begin(), full.begin() + 11)).error()),
            "WebP: encode failed: encoder produced no WebP container");
  EXPECT_TRUE(webp::chunks(header(0))->empty());
  EXPECT_TRUE(webp::chunks(header(7))->empty());
  // A 3-byte payload, its pad byte, then a chunk whose size points one byte past the end.
  Bytes b = header(0);
  for (auto v : {'A', 'B', 'C', 'D', '\3', '\0', '\0', '\0', 'x', 'y', 'z', '\0'}) b.push_back(v);
  auto list = webp::chunks(b);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().payload.size(), 3u);
  for (auto v : {'E', 'F', 'G', 'H', '\2', '\0', '\0', '\0', 'q'}) b.push_back(v);
  EXPECT_EQ(to_string(webp::chunks(b).error()), "WebP: encode failed: truncated WebP chunk");
  // Lossless-or-lossy answers.
  Bytes anim = header(0);
  for (auto v :
       {'A', 'N', 'I', 'M', '\0', '\0', '\0', '\0', 'V', 'P', '8', 'L', '\0', '\0', '\0', '\0'})
    anim.push_back(v);
  EXPECT_EQ(webp::is_lossless(anim), webp::Compression::Unknown);
  EXPECT_EQ(webp::is_lossless(Bytes{0x89, 'P', 'N', 'G'}), webp::Compression::Unknown);
  // Remux refuses input without VP8 data and canvases beyond 24 bits.
  EXPECT_EQ(to_string(webp::remux(anim, 1, 1, {}).error()),
            "WebP: encode failed: encoder produced no VP8 data");
  EncodeOptions lossy;
  lossy.webp_lossless = false;
  const auto coded = *encode(picture(2, 2, ChannelLayout::Rgb), Format::WebP, lossy);
  EXPECT_EQ(to_string(webp::remux(coded, 16777217, 1, {}).error()),
            "WebP: encode failed: image too large for WebP");
}

TEST(WebP, LibwebpTestData) {
  const fs::path dir = fs::path(CORVANTHEL_CORPORA_DIR) / "libwebp-test-data";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "corpus " << dir << " is absent";
  REQUIRE_CONVERT();
  TempDir tmp;
  // Every file decodes: very_short.webp is a complete container around a short bitstream that
  // libwebp decodes (its checksum list holds the decoded output).
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".webp") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::string cmd = "convert";
  for (const auto& f : files) cmd += " '" + f.string() + "[0]'";
  (void)run(cmd + " -depth 16 -endian MSB +adjoin rgba:'" + (tmp / "raw%d") + "' 2>/dev/null");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto name = files[i].filename().string();
    const auto ours = decode(read_file(files[i]));
    ASSERT_TRUE(ours) << name << ": " << to_string(ours.error());
    EXPECT_EQ(max_diff(ours_rgba16(*ours), to_rgba16(read_file(tmp / ("raw" + std::to_string(i))))),
              0)
        << name;
  }
  EXPECT_GT(files.size(), 80u);
}
