// HEIC: files written by heif-enc decode to the pixels ImageMagick reads from them; the size is
// checked against the limits before decoding.
#include "codecs/heic.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "magick.hpp"

#include <gtest/gtest.h>

using namespace corvanthel_codecs;
using namespace codecs_test;

namespace {

bool have_heif_enc() {
  static const bool ok = std::system("heif-enc --help > /dev/null 2>&1") == 0 ||
                         std::system("command -v heif-enc > /dev/null 2>&1") == 0;
  return ok;
}

}  // namespace

#define REQUIRE_HEIF_ENC() \
  REQUIRE_CONVERT();       \
  if (!have_heif_enc()) GTEST_SKIP() << "heif-enc (libheif-examples) is not installed"

TEST(Heic, HeifEncWritesWeRead) {
  REQUIRE_HEIF_ENC();
  TempDir dir;
  struct Case {
    const char* png;  // ImageMagick options for the source picture
    const char* enc;  // heif-enc options
    ChannelLayout layout;
    SampleType type;
  };
  const Case cases[] = {
      {"-alpha off -depth 8", "-L -p chroma=444 --matrix_coefficients=0", ChannelLayout::Rgb,
       SampleType::U8},
      {"-alpha on -channel A -fx 'i/40' +channel -depth 8",
       "-L -p chroma=444 --matrix_coefficients=0", ChannelLayout::Rgba, SampleType::U8},
      {"-alpha off -depth 16", "-b 10 -q 90", ChannelLayout::Rgb, SampleType::U16},
  };
  for (const auto& c : cases) {
    (void)run(std::string("convert -size 40x24 gradient:'#2080f0-#f04010' ") + c.png + " '" +
              (dir / "in.png") + "'");
    (void)run(std::string("heif-enc ") + c.enc + " -o '" + (dir / "a.heic") + "' '" +
              (dir / "in.png") + "' > /dev/null 2>&1");
    const auto bytes = read_file(dir / "a.heic");
    ASSERT_FALSE(bytes.empty()) << c.enc;
    const auto ours = decode(bytes);
    ASSERT_TRUE(ours) << c.enc << ": " << to_string(ours.error());
    EXPECT_EQ(ours->layout, c.layout) << c.enc;
    EXPECT_EQ(ours->sample_type, c.type) << c.enc;
    // heif-convert (the libheif example decoder) as the peer, through a PNG file.
    (void)run("heif-convert '" + (dir / "a.heic") + "' '" + (dir / "out.png") +
              "' > /dev/null 2>&1");
    const auto theirs = to_rgba16(
        run("convert '" + (dir / "out.png") + "' -depth 16 -endian MSB rgba:- 2>/dev/null"));
    // 10-bit samples: we scale by rounding, the peer by bit replication.
    EXPECT_LE(max_diff(ours_rgba16(*ours), theirs), c.type == SampleType::U16 ? 64 : 0) << c.enc;
    if (c.type == SampleType::U8) {
      // Lossless coding gives back the source picture within the encoder's RGB rounding.
      const auto source = to_rgba16(
          run("convert '" + (dir / "in.png") + "' -depth 16 -endian MSB rgba:- 2>/dev/null"));
      EXPECT_LE(max_diff(ours_rgba16(*ours), source), 257) << c.enc;
    }
  }
  // The size check comes before decoding.
  Limits narrow;
  narrow.max_width = 39;
  const auto refused = decode_as_with(Format::Heic, read_file(dir / "a.heic"), narrow);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::holds_alternative<CodecError::Limit>(refused.error().value))
      << to_string(refused.error());
  // Bytes that are no HEIF file fail as Heic.
  const auto bad = decode_as_with(Format::Heic, Bytes(64, 7), Limits{});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(to_string(bad.error()).starts_with("Heic: ")) << to_string(bad.error());
}
