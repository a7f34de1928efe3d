// The Netpbm reader and writer: header grammar, sample scaling and messages by hand-written
// files; interoperability with ImageMagick and the Netpbm-generated corpus.
#include "codecs/pnm.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "magick.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <string>

using namespace corvanthel_codecs;
using namespace codecs_test;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Copies by the string's length, so zero bytes inside a test file survive the conversion.
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Calls the Netpbm decoder directly instead of the general `decode`, so input with a foreign magic
// such as "Q5" still gets this decoder's own message.
corvanthel_base::Expected<Image, CodecError> read(const std::string& s) {
  return pnm::decode(bytes_of(s), Limits{});
}

// An input that decodes when it shouldn't yields "<decoded>", which shows up as a plain text
// mismatch, and `error()` is not called on a success.
std::string error_text(const std::string& s) {
  const auto r = read(s);
  return r ? std::string("<decoded>") : to_string(r.error());
}

// Samples come out in host byte order. The image must hold two-byte samples: the copy length is
// the full data size, while the vector holds half that many elements.
std::vector<std::uint16_t> u16s(const Image& img) {
  std::vector<std::uint16_t> v(img.data.size() / 2);
  std::memcpy(v.data(), img.data.data(), img.data.size());
  return v;
}

// Shifting the bit pattern gives the same bytes on any host: 1.0f is 0x3f800000 and becomes 3f 80
// 00 00. The braced list builds a string of exactly four characters, zero bytes included.
std::string be_float(float f) {
  const auto u = std::bit_cast<std::uint32_t>(f);
  return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
          static_cast<char>(u)};
}
std::string le_float(float f) {
  auto s = be_float(f);
  return {s[3], s[2], s[1], s[0]};
}

}  // namespace

TEST(Pnm, Messages) {
  struct Case {
    std::string file;
    std::string message;
  };
  // Many rows sit just past a limit: 4294967296 is 2^32, 65536 is one above the largest maxval,
  // and a 9x2 P4 raster needs 2 * 2 = 4 bytes but gets 3. The last two rows carry no raster, yet
  // report the size, so dimensions are checked before the raster length.
  const Case cases[] = {
      {"Q5 1 1 255 a", "Pnm: malformed data: not a Netpbm file"},
      {"P", "Pnm: malformed data: not a Netpbm file"},
      {"P9 1 1", "Pnm: malformed data: unknown Netpbm subtype"},
      {"P5 2 1 255", "Pnm: malformed data: missing whitespace after header"},
      {"P5 2 1 255#c\nab", "Pnm: malformed data: missing whitespace after header"},
      {"P5 2 1", "Pnm: malformed data: unexpected end of header"},
      {"P5 2 x 255 ab", "Pnm: malformed data: invalid integer in header"},
      {"P5 -2 1 255 ab", "Pnm: malformed data: invalid integer in header"},
      {"P5 + 1 255 ab", "Pnm: malformed data: invalid integer in header"},
      {"P5 4294967296 1 255 ab", "Pnm: malformed data: invalid integer in header"},
      {"P5 2 1 0 ab", "Pnm: malformed data: invalid maxval 0"},
      {"P5 2 1 65536 ab", "Pnm: malformed data: invalid maxval 65536"},
      {"P5 2 1 255 a", "Pnm: malformed data: truncated raster"},
      {"P2 2 1 255 300 1", "Pnm: malformed data: sample exceeds maxval"},
      {"P2 2 1 255 3 x", "Pnm: malformed data: invalid integer in header"},
      {"P1 2 1 0 2", "Pnm: malformed data: invalid PBM digit"},
      {"P1 2 1 0", "Pnm: malformed data: truncated raster"},
      {"P4 9 2 \x01\x02\x03", "Pnm: malformed data: truncated raster"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabcd",
       "Pnm: PAM tuple type \"RGB\" with depth 4"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nTUPLTYPE ALPHA\nENDHDR\nabcd",
       "Pnm: PAM tuple type \"RGB ALPHA\" with depth 4"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nENDHDR\nabcd",
       "Pnm: malformed data: incomplete PAM header"},
      {"P7\nWIDTH 1\nSIZE 1\nENDHDR\n", "Pnm: malformed data: unknown PAM header field"},
      {"P7\nTUPLTYPE \xff\xfe\nENDHDR\n", "Pnm: malformed data: bad TUPLTYPE"},
      {"Pf 1 1 0 abcd", "Pnm: malformed data: invalid PFM scale"},
      {"Pf 1 1 inf abcd", "Pnm: malformed data: invalid PFM scale"},
      {"Pf 1 1 x1 abcd", "Pnm: malformed data: invalid PFM scale"},
      {"Pf 2 1 -1.0 abcd", "Pnm: malformed data: truncated raster"},
      {"P5 0 1 255 ", "invalid image: zero-sized image 0x1"},
      {"P6 300000 1 255 ", "limit exceeded: dimensions 300000x1 exceed max 262144x262144"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed file text tells which
  // row failed.
  for (const auto& c : cases) EXPECT_EQ(error_text(c.file), c.message) << c.file;
}

TEST(Pnm, HeaderGrammarAndScaling) {
  // Spaces, one line feed, two samples.
  auto img = read("P5 2 1 255\nab");
  // Stops the test on a failed read, because the lines below dereference the result.
  ASSERT_TRUE(img);
  EXPECT_EQ(img->layout, ChannelLayout::Gray);
  EXPECT_EQ(img->data, bytes_of("ab"));
  // Comments between fields and after maxval in a plain file; maxval 1 maps 0/1 to 0/255.
  img = read("P2\n# size\n2 # w\n1\n1 # max\n0 1\n");
  ASSERT_TRUE(img);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(img->data, (Bytes{0, 255}));
  // 0x0B is not whitespace: it starts a token.
  EXPECT_FALSE(read("P2\x0b 1 1 1 0"));
  // Maxval 1023 reads two-byte samples and scales 1023 to 65535, 512 to (512*65535+511)/1023.
  img = read(std::string("P5 2 1 1023\n\x03\xff\x02\x00", 16));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->sample_type, SampleType::U16);
  // The added 511 is half of maxval, rounded down, and makes the division round to nearest:
  // 33554431 / 1023 gives 32800, where plain truncation of 512 * 65535 / 1023 would give 32799.
  EXPECT_EQ(u16s(*img), (std::vector<std::uint16_t>{65535, (512u * 65535 + 511) / 1023}));
  // Maxval 65535 keeps the samples; maxval 15 scales to 8 bits with rounding.
  img = read(std::string("P5 1 1 65535\n\x12\x34", 15));
  ASSERT_TRUE(img);
  // The raster bytes 12 34 are read high byte first. The explicit length 15 is 13 header
  // characters plus one two-byte sample.
  EXPECT_EQ(u16s(*img), (std::vector<std::uint16_t>{0x1234}));
  img = read("P2 3 1 15 0 7 15");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->data, (Bytes{0, (7 * 255 + 7) / 15, 255}));
  // P1 digits need no separator; P4 rows of a 9-pixel image take two bytes.
  img = read("P1 4 1 0101");
  ASSERT_TRUE(img);
  // In PBM a 1 is black, so digits 0101 become 255, 0, 255, 0.
  EXPECT_EQ(img->data, (Bytes{255, 0, 255, 0}));
  // The length is passed explicitly because the raster contains a zero byte, at which a plain
  // literal would be cut off.
  img = read(std::string("P4 9 2\n\x80\x80\x00\x7f", 11));
  ASSERT_TRUE(img);
  // Row 0 (80 80) has the top bit of both bytes set, so pixels 0 and 8 are black. In row 1 (00 7f)
  // pixel 8 is the clear top bit of 7f; the seven set bits after it are padding and must not reach
  // the output.
  EXPECT_EQ(img->data, (Bytes{0, 255, 255, 255, 255, 255, 255, 255, 0,  //
                              255, 255, 255, 255, 255, 255, 255, 255, 255}));
  // P7 with DEPTH 4 and no tuple type is Rgba; later keywords override earlier ones.
  img = read("P7\nWIDTH 5\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nENDHDR\nabcdTRAILING");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->layout, ChannelLayout::Rgba);
  EXPECT_EQ(img->data, bytes_of("abcd"));
  // Here spaces separate the header fields instead of line feeds, and the fifth channel comes from
  // the tuple type's alpha.
  img = read("P7 WIDTH 1 HEIGHT 1 DEPTH 5 MAXVAL 255 TUPLTYPE CMYK_ALPHA ENDHDR\nabcde");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->layout, ChannelLayout::CmykA);
}

TEST(Pnm, FloatMapsByteOrderAndRows) {
  // Two rows; the first in the file is the bottom row of the image.
  for (const bool little : {true, false}) {
    const auto f = little ? le_float : be_float;
    // The sign of the scale gives the byte order: negative means little-endian. The file stores
    // 0.25 first, which makes it the bottom row.
    const std::string file =
        std::string("Pf 1 2 ") + (little ? "-1.0" : "1.0") + "\n" + f(0.25f) + f(-3.5f);
    const auto img = read(file);
    ASSERT_TRUE(img) << to_string(img.error());
    EXPECT_EQ(img->sample_type, SampleType::F32);
    float v[2];
    std::memcpy(v, img->data.data(), 8);
    // Row 0 of the image is the last row of the file. Both values are exact in binary, so equality
    // is fair, and -3.5 also shows that samples outside 0 to 1 are not clamped.
    EXPECT_EQ(v[0], -3.5f);
    EXPECT_EQ(v[1], 0.25f);
  }
}

TEST(Pnm, WriterHeadersAndRoundTrip) {
  // U16 Rgba: P7 with big-endian samples.
  Bytes px(8);
  const std::uint16_t vals[4] = {0x0102, 0x0304, 0x0506, 0xfffe};
  // Puts the samples in host order, as the image stores them, so the expected bytes below show the
  // writer's conversion to big-endian.
  std::memcpy(px.data(), vals, 8);
  const auto rgba = *Image::from_raw(1, 1, ChannelLayout::Rgba, SampleType::U16, px);
  const auto out = encode(rgba, Format::Pnm, EncodeOptions{});
  ASSERT_TRUE(out);
  EXPECT_EQ(std::string(out->begin(), out->end()),
            "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\n"
            "ENDHDR\n\x01\x02\x03\x04\x05\x06\xff\xfe"s);
  // F32 Gray: Pf, scale -1.0, rows bottom-up, little-endian; reads back equal.
  const auto gray = *Image::from_f32(2, 2, ChannelLayout::Gray, {1.f, 2.f, 3.f, -4.f});
  const auto pf = encode(gray, Format::Pnm, EncodeOptions{});
  ASSERT_TRUE(pf);
  // The header is 3 + 4 + 5 = 12 bytes long, so the first float starts at offset 12. It is 3.0,
  // the left pixel of the bottom row.
  EXPECT_EQ(std::string(pf->begin(), pf->begin() + 12), "Pf\n2 2\n-1.0\n");
  EXPECT_EQ(std::string(pf->begin() + 12, pf->begin() + 16), le_float(3.f));
  EXPECT_EQ(*decode(*pf), gray);
  // F16 Rgba becomes PF (F32 Rgb); U16 GrayA stays 16-bit grey with alpha.
  const auto half = *Image::from_f16(1, 1, ChannelLayout::Rgba, {0x3c00, 0x3800, 0, 0x3c00});
  const auto pf3 = decode(*encode(half, Format::Pnm, EncodeOptions{}));
  ASSERT_TRUE(pf3);
  EXPECT_EQ(pf3->layout, ChannelLayout::Rgb);
  EXPECT_EQ(pf3->sample_type, SampleType::F32);
  const auto ga = *Image::from_raw(1, 1, ChannelLayout::GrayA, SampleType::U16, Bytes{1, 2, 3, 4});
  EXPECT_EQ(*decode(*encode(ga, Format::Pnm, EncodeOptions{})), ga);
  // Direct writer errors.
  EXPECT_EQ(to_string(pnm::encode(half, SampleType::F16, ChannelLayout::Rgb).error()),
            "Pnm: encode failed: unsupported sample F16");
  EXPECT_EQ(to_string(pnm::encode(half, SampleType::F32, ChannelLayout::Rgba).error()),
            "Pnm: encode failed: PFM cannot store Rgba");
}

// The reference is ImageMagick's reading of the file it wrote, not the source gradient, so
// whatever a format drops, such as alpha or colour, is gone on both sides and the match can be
// exact.
TEST(Pnm, ImageMagickWritesWeRead) {
  REQUIRE_CONVERT();
  TempDir dir;
  struct Case {
    const char* options;
    const char* file;
  };
  // "-compress none" selects the plain text variants. At 37 pixels wide, a packed bitmap row takes
  // 5 bytes with 3 padding bits.
  const Case cases[] = {
      {"-depth 8", "a.ppm"},
      {"-depth 16", "b.ppm"},
      {"-depth 8 -colorspace Gray", "c.pgm"},
      {"-depth 16 -compress none", "d.ppm"},
      {"-depth 8 -compress none -colorspace Gray", "e.pgm"},
      {"-monochrome", "f.pbm"},
      {"-monochrome -compress none", "g.pbm"},
      {"-depth 8", "h.pam"},
      {"-depth 16", "i.pam"},
  };
  for (const auto& c : cases) {
    (void)run(std::string("convert -size 37x23 gradient:'#1080f0-#f03010' -alpha on -channel A -fx "
                          "'(i+j)/60' +channel ") +
              c.options + " '" + (dir / c.file) + "'");
    const auto ours = decode(read_file(dir / c.file));
    ASSERT_TRUE(ours) << c.file << ": " << to_string(ours.error());
    const auto theirs =
        to_rgba16(run("convert '" + (dir / c.file) + "' -depth 16 -endian MSB rgba:- 2>/dev/null"));
    EXPECT_EQ(max_diff(ours_rgba16(*ours), theirs), 0) << c.file;
  }
}

TEST(Pnm, WeWriteImageMagickReads) {
  REQUIRE_CONVERT();
  TempDir dir;
  Bytes px;
  // The cast wraps modulo 256. As 37 is odd, the 140 bytes are all different, so a swapped channel
  // or pixel changes the result.
  for (int i = 0; i < 7 * 5 * 4; ++i) px.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  const auto rgba = *Image::from_raw(7, 5, ChannelLayout::Rgba, SampleType::U8, px);
  for (const auto& [layout, type] : {std::pair{ChannelLayout::Rgba, SampleType::U8},
                                     std::pair{ChannelLayout::Rgb, SampleType::U16},
                                     std::pair{ChannelLayout::Gray, SampleType::U8},
                                     std::pair{ChannelLayout::GrayA, SampleType::U16}}) {
    // The converted image is both what is written and what is compared, so loss in the conversion
    // itself does not count as a difference.
    const auto img = rgba.convert(layout, type);
    write_file(dir / "w.pnm", *encode(img, Format::Pnm, EncodeOptions{}));
    const auto theirs = to_rgba16(
        run("convert '" + (dir / "w.pnm") + "' -depth 16 -endian MSB rgba:- 2>/dev/null"));
    EXPECT_EQ(max_diff(ours_rgba16(img), theirs), 0) << name(layout) << " " << name(type);
  }
}

TEST(Pnm, NetpbmCorpus) {
  const fs::path dir = fs::path(CORVANTHEL_CORPORA_DIR) / "netpbm-generated";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "corpus " << dir << " is absent";
  REQUIRE_CONVERT();
  int count = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto ext = e.path().extension().string();
    // Skips other files before counting, so `count` covers just the images that are decoded.
    if (ext != ".pbm" && ext != ".pgm" && ext != ".ppm" && ext != ".pam" && ext != ".pfm") continue;
    ++count;
    const auto ours = decode(read_file(e.path()));
    // A file that fails to decode ends the whole test, while a pixel difference below is recorded
    // and the loop goes on.
    ASSERT_TRUE(ours) << e.path().filename() << ": " << to_string(ours.error());
    if (ext == ".pfm") {
      // ImageMagick's float path rounds through its quantum; compare at 16 bits within 1.
      const auto theirs = to_rgba16(
          run("convert '" + e.path().string() + "' -depth 16 -endian MSB rgba:- 2>/dev/null"));
      EXPECT_LE(max_diff(ours_rgba16(*ours), theirs), 1) << e.path().filename();
      continue;
    }
    // The first image of a multi-image stream.
    const auto theirs = to_rgba16(
        run("convert '" + e.path().string() + "[0]' -depth 16 -endian MSB rgba:- 2>/dev/null"));
    EXPECT_EQ(max_diff(ours_rgba16(*ours), theirs), 0) << e.path().filename();
  }
  // Without this floor, an empty or half-filled corpus directory would pass with little or nothing
  // compared.
  EXPECT_GE(count, 20);
}
