/*
 * Tests the JPEG codec at three levels: the metadata scanner on hand-built segments, the encoder
 * by scanning what it wrote, and whole pictures in both directions against ImageMagick. The
 * helpers at the top assemble files that hold just the segments under test, which is enough for
 * scan_metadata and estimate_quality because they do not decode pixels. Truncated and oversized
 * inputs are made by cutting or patching a real encoded file. The ImageMagick comparisons go
 * through files in a temporary directory and match results to cases by index, so the order of the
 * cases matters there.
 */
#include "corvanthel_codecs/codecs/jpeg.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/fidelity.hpp"
#include "magick.hpp"
#include "orientation.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvanthel_codecs;
using namespace codecs_test;

namespace {

// The length field is big-endian and counts its own two bytes but not the marker: a 3-byte payload
// under 0xE1 starts FF E1 00 05. With 16 bits for the length, a payload may have at most 65533
// bytes.
Bytes segment(std::uint8_t marker, const Bytes& payload) {
  Bytes out = {0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
               static_cast<std::uint8_t>(payload.size() + 2)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Puts the segments between the start and end markers. There is no scan data, so the result suits
// the metadata functions but cannot be decoded to a picture.
Bytes file(const std::vector<Bytes>& segments) {
  Bytes out = {0xFF, 0xD8};
  for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Keeps zero bytes if the string was built with an explicit length, as the identifiers below are.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The XMP namespace identifier and its zero byte, as other programs write them before a packet.
const Bytes kXmpSig = {0x68, 0x74, 0x74, 0x70, 0x3A, 0x2F, 0x2F, 0x6E, 0x73, 0x2E,
                       0x61, 0x64, 0x6F, 0x62, 0x65, 0x2E, 0x63, 0x6F, 0x6D, 0x2F,
                       0x78, 0x61, 0x70, 0x2F, 0x31, 0x2E, 0x30, 0x2F, 0x00};

// Base table for the quality tests, which scale it by a percentage; unscaled it stands for quality
// 50.
constexpr int kK1[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                         14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                         18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                         49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// The first byte carries the entry width in its high half, here 0 for one byte per entry, and the
// table number in its low half. Values must therefore fit in 0 to 255.
Bytes dqt(int dest, const std::vector<int>& values) {
  Bytes p = {static_cast<std::uint8_t>(dest)};
  for (int v : values) p.push_back(static_cast<std::uint8_t>(v));
  return p;
}

// A diagonal ramp that rises by 1 per pixel, with the channels 40 apart, so that JPEG loses little
// and mixed-up channels are noticed. At 16x16 with four channels the largest value is 15 + 15 +
// 120 = 150; larger pictures wrap at 256 and then contain sharp edges.
Image smooth(std::uint32_t w, std::uint32_t h, ChannelLayout layout) {
  Bytes d;
  const std::size_t ch = channels(layout);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < ch; ++c)
        d.push_back(static_cast<std::uint8_t>((x + y + c * 40) % 256));
  return *Image::from_raw(w, h, layout, SampleType::U8, d);
}

}  // namespace

TEST(JpegScan, Segments) {
  // Builds a JFIF header; x and y fill the low byte of their 16-bit fields, so they must stay
  // below 256.
  auto jfif = [](int units, int x, int y) {
    return segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, static_cast<std::uint8_t>(units), 0,
                          static_cast<std::uint8_t>(x), 0, static_cast<std::uint8_t>(y), 0, 0});
  };
  auto s = jpeg::scan_metadata(file({jfif(2, 118, 118)}));
  ASSERT_TRUE(s.density);
  // Unit 2 means per centimetre: 118 x 2.54 = 299.72. Unit 0, checked next, gives just a pixel
  // aspect ratio and must not be reported as a density.
  EXPECT_NEAR(s.density->x, 299.72f, 0.01f);
  EXPECT_FALSE(jpeg::scan_metadata(file({jfif(0, 118, 118)})).density);

  // Two EXIF segments, the first with nothing after its identifier. The first one counts, even
  // though it is empty, so the result is present but has no bytes.
  s = jpeg::scan_metadata(file({segment(0xE1, text(std::string("Exif\0\0", 6))),
                                segment(0xE1, cat(text(std::string("Exif\0\0", 6)), {1, 2}))}));
  ASSERT_TRUE(s.exif);
  EXPECT_TRUE(s.exif->empty());

  // In the first packet 0xC3 starts a two-byte UTF-8 character that '>' cannot finish, so that
  // packet is passed over. The second is taken without its trailing zeros.
  s = jpeg::scan_metadata(file({segment(0xE1, cat(kXmpSig, {'<', 0xC3, '>'})),
                                segment(0xE1, cat(kXmpSig, {'<', 'x', '>', 0, 0}))}));
  EXPECT_EQ(s.xmp, "<x>");

  auto icc = [](int seq, int count, std::uint8_t v) {
    return segment(0xE2,
                   cat(text(std::string("ICC_PROFILE\0", 12)),
                       {static_cast<std::uint8_t>(seq), static_cast<std::uint8_t>(count), v}));
  };
  // The chunks are joined by sequence number, not in file order.
  EXPECT_EQ(jpeg::scan_metadata(file({icc(2, 3, 'b'), icc(1, 3, 'a'), icc(3, 3, 'c')})).icc,
            text("abc"));
  // With chunk 2 missing the whole profile is dropped, because a profile with a hole would be
  // useless.
  EXPECT_FALSE(jpeg::scan_metadata(file({icc(1, 3, 'a'), icc(3, 3, 'c')})).icc);
  // A lone chunk is taken as the complete profile, whatever its numbering says.
  EXPECT_EQ(jpeg::scan_metadata(file({icc(5, 7, 'z')})).icc, text("z"));

  // Two tables share one segment, with table 1 in front. The scanner has to step over its 65 bytes
  // to reach table 0, the luma table; reading the first one found would give 2 instead of 1.
  std::vector<int> ones(64, 1), twos(64, 2);
  Bytes both = dqt(1, twos);
  const Bytes zero = dqt(0, ones);
  both.insert(both.end(), zero.begin(), zero.end());
  s = jpeg::scan_metadata(file({segment(0xDB, both)}));
  ASSERT_TRUE(s.luma_table);
  EXPECT_EQ((*s.luma_table)[0], 1);
  // A high half of 1 announces two-byte entries, so each value is 0x01 and 0x02 read big-endian.
  // Treating them as single bytes would give 1 or 2.
  Bytes wide = {0x10};
  for (int i = 0; i < 64; ++i) wide.insert(wide.end(), {0x01, 0x02});
  EXPECT_EQ((*jpeg::scan_metadata(file({segment(0xDB, wide)})).luma_table)[5], 0x0102);

  // 0xC4 lies among the frame markers but holds Huffman tables. Its payload is chosen to look like
  // a 9x9 frame with three components, so a scanner that accepts it reports the wrong size. A
  // frame header stores height before width, hence 20 and 30 change places in the expected Frame.
  s = jpeg::scan_metadata(
      file({segment(0xC4, {0, 0, 9, 0, 9, 3}), segment(0xC2, {8, 0, 20, 0, 30, 3})}));
  EXPECT_EQ(s.frame, (jpeg::Frame{30, 20, 3}));
  // A segment cut off inside its length field ends the scan with an empty result, not an error; so
  // does a byte other than 0xFF where a marker should start, in the line after.
  EXPECT_EQ(jpeg::scan_metadata(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0}), jpeg::JpegScan{});
  EXPECT_EQ(jpeg::scan_metadata(Bytes{0xFF, 0xD8, 0x00, 0xE0, 0, 4, 0}), jpeg::JpegScan{});
}

TEST(JpegQuality, EstimateFromLumaTable) {
  auto scaled = [](int q) {
    // The scaling rule of libjpeg. For q = 75 the scale is 50, and the first entry becomes (16 x
    // 50 + 50) / 100 = 8 in whole numbers. q must be at least 1, since it is a divisor below 50.
    const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
    std::vector<int> t;
    for (int b : kK1) t.push_back(std::clamp((b * scale + 50) / 100, 1, 255));
    return t;
  };
  EXPECT_EQ(jpeg::estimate_quality(file({segment(0xDB, dqt(0, std::vector<int>(kK1, kK1 + 64)))})),
            50);
  EXPECT_EQ(jpeg::estimate_quality(file({segment(0xDB, dqt(0, scaled(75)))})), 75);
  // The two ends of the range: entries cannot go below 1 or above 255, so these flat tables stand
  // for the best and the worst quality.
  EXPECT_EQ(jpeg::estimate_quality(file({segment(0xDB, dqt(0, std::vector<int>(64, 1)))})), 100);
  EXPECT_EQ(jpeg::estimate_quality(file({segment(0xDB, dqt(0, std::vector<int>(64, 255)))})), 1);
  // Data that is no JPEG, and a JPEG without a table, give no estimate rather than a made-up
  // number.
  EXPECT_EQ(jpeg::estimate_quality(Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0}), std::nullopt);
  EXPECT_EQ(jpeg::estimate_quality(file({})), std::nullopt);
}

TEST(JpegEncode, OptionsReachTheFile) {
  const Image rgb = smooth(64, 32, ChannelLayout::Rgb);
  EncodeOptions q;
  // Out-of-range settings are brought to the nearest end, 1 or 100. The table in the written file
  // shows which quality the encoder really used.
  q.jpeg_quality = 0;
  EXPECT_EQ(jpeg::estimate_quality(*encode(rgb, Format::Jpeg, q)), 1);
  q.jpeg_quality = 250;
  EXPECT_EQ(jpeg::estimate_quality(*encode(rgb, Format::Jpeg, q)), 100);

  // The luma sampling factors byte of the frame header.
  auto sampling = [](const Bytes& f) {
    // Starts after the two-byte start marker. From 0xFF 0xC0 the header has a length (2),
    // precision (1), height (2), width (2), component count (1) and the first component's number
    // (1), which puts its sampling byte at offset 11.
    for (std::size_t i = 2; i + 11 < f.size(); ++i)
      if (f[i] == 0xFF && f[i + 1] == 0xC0) return int{f[i + 11]};
    return -1;
  };
  // 0x22 gives luma two samples each way for one of chroma, so chroma is halved in both
  // directions. 0x11 means no halving, and gray and CMYK get that by default as well.
  EXPECT_EQ(sampling(*encode(rgb, Format::Jpeg, {})), 0x22);
  EncodeOptions full;
  full.jpeg_subsampling = false;
  EXPECT_EQ(sampling(*encode(rgb, Format::Jpeg, full)), 0x11);
  EXPECT_EQ(sampling(*encode(smooth(8, 8, ChannelLayout::Gray), Format::Jpeg, {})), 0x11);
  EXPECT_EQ(sampling(*encode(smooth(8, 8, ChannelLayout::Cmyk), Format::Jpeg, {})), 0x11);

  struct DpiCase {
    float x, y;
    std::optional<jpeg::Density> want;
  };
  // Densities are whole numbers in 16 bits: 299.5 is rounded to 300, and 100000 is held at 65535.
  // A y value of 0.5 makes the pair unusable, and then x is not written either.
  const DpiCase dpis[] = {{299.5f, 0.5f, std::nullopt},
                          {299.5f, 300.0f, jpeg::Density{300, 300}},
                          {100000.0f, 72.0f, jpeg::Density{65535, 72}}};
  for (const auto& c : dpis) {
    Image img = rgb;
    img.metadata.dpi = Dpi{c.x, c.y};
    const auto scan = jpeg::scan_metadata(*encode(img, Format::Jpeg, {}));
    // Without a usable density, a header with the neutral 1x1 is as acceptable as none.
    if (c.want)
      EXPECT_EQ(scan.density, c.want) << c.x;
    else
      EXPECT_TRUE(!scan.density || scan.density == (jpeg::Density{1, 1})) << c.x;
  }

  Image meta = rgb;
  meta.icc = read_file("/usr/share/color/icc/sRGB.icc");
  // A little-endian block with a single entry, orientation 6. The encoder must set it to 1 here
  // and in the XMP text: the image's pixels are written as they stand, and a viewer that still
  // found 6 would turn them.
  meta.metadata.exif = Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                             0,   1,   0,  0, 0, 6, 0, 0, 0, 0, 0,    0,    0};
  meta.metadata.xmp = "<x tiff:Orientation=\"6\"/>";
  auto scan = jpeg::scan_metadata(*encode(meta, Format::Jpeg, {}));
  EXPECT_EQ(scan.icc, meta.icc);
  ASSERT_TRUE(scan.exif);
  EXPECT_EQ(exif_orientation(*scan.exif), 1);
  EXPECT_EQ(scan.xmp, "<x tiff:Orientation=\"1\"/>");
  EncodeOptions bare;
  bare.keep_metadata = false;
  bare.embed_icc = false;
  scan = jpeg::scan_metadata(*encode(meta, Format::Jpeg, bare));
  EXPECT_FALSE(scan.icc);
  EXPECT_FALSE(scan.exif);
  EXPECT_FALSE(scan.xmp);

  // libjpeg stops at 65500 pixels a side, below the 65535 a frame header can hold: larger
  // images are refused by both entries before libjpeg sees them.
  EXPECT_TRUE(encode(smooth(65500, 1, ChannelLayout::Gray), Format::Jpeg, {}));
  EXPECT_TRUE(encode(smooth(1, 65500, ChannelLayout::Gray), Format::Jpeg, {}));
  // Covers both sides just over the limit, the largest value the frame header can hold, and the
  // first one that it cannot.
  for (const auto& [w, h] : {std::pair{65501u, 1u}, {1u, 65501u}, {65535u, 1u}, {65536u, 1u}}) {
    const Image big = smooth(w, h, ChannelLayout::Gray);
    // Calls the codec directly, past the general entry used further down. The two messages are
    // worded differently, which shows that each entry makes its own check.
    const auto direct = jpeg::encode(big, SampleType::U8, ChannelLayout::Gray, {});
    ASSERT_FALSE(direct) << w << "x" << h;
    EXPECT_EQ(to_string(direct.error()),
              "Jpeg: encode failed: JPEG dimensions are limited to 65500")
        << w << "x" << h;
    const auto front = encode(big, Format::Jpeg, {});
    ASSERT_FALSE(front) << w << "x" << h;
    EXPECT_EQ(to_string(front.error()), "Jpeg: encode failed: dimensions exceed 65500x65500")
        << w << "x" << h;
    // The fidelity warnings must announce the refusal ahead of any other remark, so a caller can
    // learn of it without encoding.
    const auto warnings = fidelity::fidelity_warnings_with(big, Format::Jpeg, {});
    ASSERT_FALSE(warnings.empty()) << w << "x" << h;
    EXPECT_EQ(to_string(warnings[0]), "image exceeds the format maximum of 65500x65500")
        << w << "x" << h;
  }
}

TEST(JpegSegments, SizeLimitsAndShortening) {
  // The segment carries a 6-byte identifier: 65527 + 6 = 65533, and the length field's own two
  // bytes bring that to 65535, the most it can state. One more byte yields no segment.
  EXPECT_EQ(jpeg::exif_segment(Bytes(65527, 0))->size(), 65533u);
  EXPECT_FALSE(jpeg::exif_segment(Bytes(65528, 0)));
  const std::string fits(65504, 'x');
  // The XMP identifier takes 29 bytes, so 65504 + 29 = 65533 is the same limit.
  EXPECT_EQ(jpeg::xmp_segment(fits)->size(), 65533u);
  const std::string ancestors =
      "<d:DocumentAncestors>" + std::string(10000, 'a') + "</d:DocumentAncestors>";
  // Too large as a whole, but without the ancestors element 3 + 60000 + 4 = 60007 bytes remain,
  // which fits. The element must go together with its tags so that the XML stays well formed.
  const std::string big = "<r>" + ancestors + std::string(60000, 'y') + "</r>";
  auto shortened = jpeg::xmp_segment(big);
  ASSERT_TRUE(shortened);
  EXPECT_EQ(std::string(shortened->begin() + 29, shortened->end()),
            "<r>" + std::string(60000, 'y') + "</r>");
  // With no removable element in the text, it is refused rather than cut short.
  EXPECT_FALSE(jpeg::xmp_segment(std::string(70000, 'z')));
  // Self-closing element, missing closing tag, and the name inside an attribute value.
  const std::string pad(65490, ' ');
  // Skips the 29-byte identifier to leave just the packet. The padding makes the first packet 30 +
  // 65490 = 65520 bytes, over the limit of 65504, so shortening has to be tried; without the
  // element it is 65498 and fits.
  auto body = [](const Bytes& p) { return std::string(p.begin() + 29, p.end()); };
  EXPECT_EQ(body(*jpeg::xmp_segment("<a><x:DocumentAncestors/>b</a>" + pad)), "<a>b</a>" + pad);
  // Without a closing tag there is no telling where the element ends, so nothing is removed and
  // the packet stays too large.
  EXPECT_FALSE(jpeg::xmp_segment("<a><x:TextLayers>" + pad));
  // The name stands inside an attribute value here; removing text around it would break the tag.
  EXPECT_FALSE(jpeg::xmp_segment("<a v=\"p:DocumentAncestors\">" + pad));
}

TEST(JpegDecode, StructureTruncationAndLimits) {
  Image rgb = smooth(64, 48, ChannelLayout::Rgb);
  // Noise compresses badly, so the scan data makes up most of the file and a cut at two thirds
  // lands inside it. The fixed seed gives the same picture on every run, and the unsigned
  // arithmetic wraps by definition.
  std::uint32_t seed = 1;
  for (auto& v : rgb.data)
    v = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  const Bytes full = *encode(rgb, Format::Jpeg, {});
  auto ok = decode(full);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->warnings.empty());
  // A cut inside the scan still gives an image of full size, marked with a warning instead of an
  // error.
  auto half = decode(std::span(full).first(full.size() * 2 / 3));
  ASSERT_TRUE(half) << to_string(half.error());
  EXPECT_EQ(half->warnings, (std::vector{DecodeWarning::truncated(Format::Jpeg)}));
  EXPECT_EQ(half->width, 64u);

  // Up to the end of the start-of-scan segment: no image data.
  std::size_t sos = 0;
  for (std::size_t i = 2; i + 1 < full.size(); ++i)
    if (full[i] == 0xFF && full[i + 1] == 0xDA) {
      sos = i;
      break;
    }
  // The marker's two bytes plus the big-endian length, which includes itself, lead to the first
  // byte of compressed data.
  const std::size_t sos_end = sos + 2 + ((full[sos + 2] << 8) | full[sos + 3]);
  const std::string none = "Jpeg: malformed data: the file ends before any image data";
  EXPECT_EQ(
      to_string(decode_as_with(Format::Jpeg, std::span(full).first(sos_end), Limits{}).error()),
      none);
  EXPECT_EQ(to_string(decode_as_with(Format::Jpeg, std::span(full).first(sos), Limits{}).error()),
            none);
  EXPECT_EQ(to_string(decode_as_with(Format::Jpeg, std::span(full).first(2), Limits{}).error()),
            none);
  // One byte of scan data is the boundary: from there on a cut file counts as truncated and no
  // longer as malformed.
  auto one_byte = decode_as_with(Format::Jpeg, std::span(full).first(sos_end + 1), Limits{});
  ASSERT_TRUE(one_byte);
  EXPECT_EQ(one_byte->warnings.size(), 1u);

  // A frame of 65535 x 65535 is refused before decoding.
  Bytes huge = full;
  for (std::size_t i = 2; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      // Offsets 5 to 8 after the marker hold height and width. 65535 x 65535 = 4294836225 pixels,
      // four times the default limit of 2^30, and the check must go by the header before memory is
      // set aside for them.
      huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;
      break;
    }
  auto refused = decode(huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(to_string(refused.error()), "limit exceeded: 4294836225 pixels exceed max 1073741824");
}

TEST(JpegDecode, CmykIsInvertedAndGrayStaysGray) {
  const Image cmyk = smooth(16, 16, ChannelLayout::Cmyk);
  EncodeOptions best;
  best.jpeg_quality = 100;
  auto back = decode(*encode(cmyk, Format::Jpeg, best));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->layout, ChannelLayout::Cmyk);
  // JPEG files commonly hold CMYK inverted. If one side inverted and the other did not, a sample
  // of 0 would come back near 255, far beyond the 3 steps allowed for coding loss at quality 100.
  int worst = 0;
  for (std::size_t i = 0; i < cmyk.data.size(); ++i)
    worst = std::max(worst, std::abs(cmyk.data[i] - back->data[i]));
  EXPECT_LE(worst, 3);
  auto gray = decode(*encode(smooth(16, 16, ChannelLayout::Gray), Format::Jpeg, {}));
  EXPECT_EQ(gray->layout, ChannelLayout::Gray);
}

TEST(JpegEncode, CmykResolutionTravelsInTheExifBlock) {
  // libjpeg writes no JFIF header for CMYK: the resolution is kept in the EXIF block's first
  // directory, where ImageMagick and the decode path find it. EXIF blocks built by hand: one
  // little-endian with orientation 6 and a make, one big-endian that holds a resolution already.
  const Bytes oriented = {'I', 'I', 42, 0, 8, 0,   0,   0,   2, 0,    0x0F, 0x01, 2,
                          0,   4,   0,  0, 0, 'A', 'c', 'm', 0, 0x12, 0x01, 3,    0,
                          1,   0,   0,  0, 6, 0,   0,   0,   0, 0,    0,    0};
  // Three entries: x and y resolution, stored as fractions at offsets 50 and 58 (8 + 2 + 3 x 12 +
  // 4 = 50), and unit 3, centimetres. Both are 72/1. Changing the numbers alone would state 300
  // per centimetre, so the unit has to change too.
  const Bytes resolution = {'M', 'M',  0,    42, 0,  0, 0,    8, 0, 3, 1,    0x1A, 0, 5, 0, 0, 0,
                            1,   0,    0,    0,  50, 1, 0x1B, 0, 5, 0, 0,    0,    1, 0, 0, 0, 58,
                            1,   0x28, 0,    3,  0,  0, 0,    1, 0, 3, 0,    0,    0, 0, 0, 0, 0,
                            0,   0,    0x48, 0,  0,  0, 1,    0, 0, 0, 0x48, 0,    0, 0, 1};
  struct Case {
    const char* name;
    std::optional<Bytes> exif;
    const char* seen;  // by ImageMagick: resolution, colour space and the EXIF make
  };
  // The space at the end of two expected strings comes from the format string; the make after it
  // is empty.
  const Case cases[] = {{"no EXIF", std::nullopt, "300 150 CMYK "},
                        {"EXIF with orientation 6", oriented, "300 150 CMYK Acm"},
                        {"EXIF with a resolution in centimetres", resolution, "300 150 CMYK "}};
  TempDir dir;
  for (const Case& c : cases) {
    Image cmyk = smooth(16, 8, ChannelLayout::Cmyk);
    cmyk.metadata.dpi = Dpi{300.0f, 150.0f};
    cmyk.metadata.exif = c.exif;
    const auto file = encode(cmyk, Format::Jpeg, {});
    ASSERT_TRUE(file) << c.name;
    const auto back = decode(*file);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->metadata.dpi, (Dpi{300.0f, 150.0f})) << c.name;
    // Holds for the first case as well: an image without EXIF gets a block, made to carry the
    // resolution.
    ASSERT_TRUE(back->metadata.exif) << c.name;
    EXPECT_EQ(exif_orientation(*back->metadata.exif), 1) << c.name;
    // Written again, the block keeps its size: its resolution is set in place.
    const auto again = decode(*encode(*back, Format::Jpeg, {}));
    ASSERT_TRUE(again) << c.name;
    // Adding entries on every save would make the block grow each time a file is opened and stored
    // again.
    EXPECT_EQ(again->metadata.exif->size(), back->metadata.exif->size()) << c.name;
    EXPECT_EQ(again->metadata.dpi, (Dpi{300.0f, 150.0f})) << c.name;
    // Without ImageMagick just this outside check is left out; the round trips above still run.
    if (have_convert()) {
      write_file(dir / "cmyk.jpg", *file);
      const Bytes seen =
          run("identify -format '%x %y %[colorspace] %[EXIF:Make]' '" + (dir / "cmyk.jpg") + "'");
      EXPECT_EQ(std::string(seen.begin(), seen.end()), c.seen) << c.name;
    }
  }
  // Without metadata, nothing is written.
  Image cmyk = smooth(16, 8, ChannelLayout::Cmyk);
  cmyk.metadata.dpi = Dpi{300.0f, 150.0f};
  EncodeOptions bare;
  // Resolution counts as metadata, so turning metadata off drops it along with the EXIF block that
  // would hold it.
  bare.keep_metadata = false;
  const auto plain = decode(*encode(cmyk, Format::Jpeg, bare));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->metadata.dpi);
  EXPECT_FALSE(plain->metadata.exif);
}

TEST(JpegInterop, DecodeAgreesWithImageMagick) {
  REQUIRE_CONVERT();
  TempDir dir;
  struct Case {
    std::string name, args;
  };
  std::vector<Case> cases = {
      {"base.jpg", "-size 61x37 plasma:red-blue -quality 85"},
      {"gray.jpg", "-size 61x37 plasma:red-blue -colorspace Gray -quality 85"},
      {"prog.jpg", "-size 61x37 plasma:red-blue -interlace JPEG -quality 85"},
      {"s444.jpg", "-size 61x37 plasma:red-blue -sampling-factor 1x1 -quality 95"},
      {"cmyk.jpg", "-size 61x37 plasma:red-blue -colorspace CMYK -quality 95"},
  };
  // Kept last because it is a source for the rotated files and not a case of its own; the pop_back
  // below relies on that.
  cases.push_back({"oriented.jpg", "-size 61x37 plasma:red-blue"});
  std::string script = "cd '" + dir.path.string() + "' || exit 1; ";
  // The conversions run side by side in the background, and the final wait holds the script until
  // they are done. The fixed seed makes the random plasma repeatable.
  for (const auto& c : cases) script += "(convert -seed 3 " + c.args + " " + c.name + ") & ";
  script += "wait";
  ASSERT_EQ(std::system(script.c_str()), 0);
  // Orientations 1 to 8: the generated file with an EXIF segment spliced in after its start.
  const Bytes plain = read_file(dir / "oriented.jpg");
  cases.pop_back();
  for (std::uint8_t o = 1; o <= 8; ++o) {
    // A big-endian EXIF block with one entry, tag 0x0112, whose 16-bit value is o.
    const Bytes exif = {'E',  'x',  'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                        0x01, 0x12, 0,   3,   0, 0, 0,   1,   0, o,  0, 0, 0, 0, 0, 0};
    Bytes f = {0xFF, 0xD8};
    const Bytes seg = segment(0xE1, exif);
    f.insert(f.end(), seg.begin(), seg.end());
    // Skips the start marker of the generated file, since the new file has already written its
    // own.
    f.insert(f.end(), plain.begin() + 2, plain.end());
    cases.push_back({"o" + std::to_string(o) + ".jpg", ""});
    write_file(dir / cases.back().name, f);
  }
  // One process decodes the whole list. With +adjoin it writes one file per picture, raw0, raw1
  // and so on in the order of the cases, so index i below pairs the two results.
  std::string decode_all = "convert";
  for (const auto& c : cases) decode_all += " '" + dir / c.name + "'";
  decode_all +=
      " -auto-orient -depth 16 -endian MSB +adjoin rgba:'" + dir / "raw%d" + "' 2>/dev/null";
  (void)run(decode_all);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto image = decode(read_file(dir / cases[i].name));
    ASSERT_TRUE(image) << cases[i].name;
    // Five plain cases come first, so i - 5 is the orientation less one. Orientations 5 to 8 swap
    // the sides: a 61x37 picture comes out 37 wide.
    if (i >= 5) {
      EXPECT_EQ(image->width, i - 5 >= 4 ? 37u : 61u) << cases[i].name;
      if (image->metadata.exif) {
        // The pixels have been turned upright by the decoder, so any EXIF that is kept must say 1,
        // or the next reader would turn them again.
        EXPECT_EQ(exif_orientation(*image->metadata.exif), 1);
      }
    }
    const auto theirs = to_rgba16(read_file(dir / ("raw" + std::to_string(i))));
    // Both sides decode through libjpeg; ImageMagick's CMYK to RGB differs by rounding.
    EXPECT_LE(max_diff(ours_rgba16(*image), theirs), 2 * 257) << cases[i].name;
  }
}

TEST(JpegInterop, ImageMagickReadsWhatWeWrote) {
  REQUIRE_CONVERT();
  TempDir dir;
  struct Case {
    ChannelLayout layout;
    std::uint8_t quality;
    // The limit grows as quality falls: 2.5 steps at quality 90 but 5 at quality 50 for the same
    // picture.
    double mean_limit;  // mean error in 8-bit steps
  };
  const Case cases[] = {{ChannelLayout::Rgb, 90, 2.5},
                        {ChannelLayout::Rgb, 50, 5.0},
                        {ChannelLayout::Gray, 90, 2.0},
                        {ChannelLayout::Cmyk, 95, 2.5}};
  std::vector<Image> sources;
  std::string all = "convert";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    sources.push_back(smooth(80, 60, cases[i].layout));
    EncodeOptions o;
    o.jpeg_quality = cases[i].quality;
    write_file(dir / ("w" + std::to_string(i) + ".jpg"), *encode(sources.back(), Format::Jpeg, o));
    all += " '" + dir / ("w" + std::to_string(i) + ".jpg") + "'";
  }
  all += " -depth 16 -endian MSB +adjoin rgba:'" + dir / "raw%d" + "' 2>/dev/null";
  (void)run(all);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto theirs = to_rgba16(read_file(dir / ("raw" + std::to_string(i))));
    // Compares with the pixels before encoding, so the loss of compression is part of the
    // difference. A 16-bit sample is 257 times its 8-bit value (65535 / 255), and the division
    // brings the mean back to 8-bit steps.
    EXPECT_LE(mean_diff(ours_rgba16(sources[i]), theirs) / 257.0, cases[i].mean_limit) << i;
  }
}
