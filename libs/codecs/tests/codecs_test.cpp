/*
 * Tests the common entry points for decoding and encoding, the choice of sample type and layout
 * for each output format, and the warnings about what an encode will lose. Small images of one
 * constant value are built in memory, and single bytes are then changed to trigger one rule at a
 * time. Many checks compare the full error text or the exact order of warnings, so rewording or
 * reordering them breaks these tests.
 */
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/fidelity.hpp"
#include "corvanthel_codecs/format.hpp"
#include "orientation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace corvanthel_codecs;

namespace {
// The same value goes into every channel, alpha included, so 1.0 gives an opaque image and the
// default 0.5 a half-transparent one.
Image filled(std::uint32_t w, std::uint32_t h, ChannelLayout l, SampleType t, float v = 0.5f) {
  std::vector<float> f(std::size_t{w} * h * channels(l), v);
  return Image::from_f32(w, h, l, f)->convert(l, t);
}
// A little-endian TIFF block with one directory entry: tag 0x0112 (274), SHORT, count 1, value 6.
// The directory starts at 8 and its entry at 10, so the value is at byte 18.
const Bytes kExif6 = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                      0,   1,   0,  0, 0, 6, 0, 0, 0, 0, 0,    0,    0};
}  // namespace

TEST(DecodeFrontDoor, UnrecognizedUnsupportedAndNamedFormats) {
  EXPECT_EQ(to_string(decode(Bytes{}).error()), "unrecognized image format");
  EXPECT_EQ(to_string(decode(Bytes{1, 2, 3, 4, 5, 6, 7, 8}).error()), "unrecognized image format");
  // An ftyp box of 24 bytes with the brand "avif": the format is recognised, but the error says
  // that it cannot be decoded.
  Bytes avif = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f',
                0, 0, 0, 0,  'm', 'i', 'f', '1', 0,   0,   0,   0};
  EXPECT_EQ(to_string(decode(avif).error()), "Avif: decoding is not available for this format");
  // With the format named by the caller, even empty input gives the availability error and not a
  // complaint about the data.
  EXPECT_EQ(to_string(decode_as_with(Format::Avif, Bytes{}, Limits{}).error()),
            "Avif: decoding is not available for this format");
  // A file cut short inside its header fails in its own format's path.
  const auto gif = decode(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0});
  ASSERT_FALSE(gif);
  EXPECT_TRUE(std::holds_alternative<CodecError::Malformed>(gif.error().value));
  EXPECT_TRUE(to_string(gif.error()).starts_with("Gif: malformed data: "));
  // PNG bytes named Jpeg fail as Jpeg.
  const auto png = *encode(filled(2, 2, ChannelLayout::Rgb, SampleType::U8), Format::Png, {});
  // The named format wins over the signature in the data; there is no fallback to detection.
  const auto as_jpeg = decode_as_with(Format::Jpeg, png, Limits{});
  ASSERT_FALSE(as_jpeg);
  EXPECT_TRUE(to_string(as_jpeg.error()).starts_with("Jpeg: malformed data: "));
}

TEST(DecodeFrontDoor, OrientationFromExifAndDeferral) {
  Image img = filled(300, 100, ChannelLayout::Rgb, SampleType::U8);
  img.metadata.exif = kExif6;
  EncodeOptions keep;
  // The writer resets the orientation; put it back so that the file says 6.
  auto bytes = *encode(img, Format::Jpeg, keep);
  // Finds the Exif block inside the JPEG by its first 12 bytes, which end with the tag and so do
  // not include the value that the writer changed.
  const auto at = std::search(bytes.begin(), bytes.end(), kExif6.begin(), kExif6.begin() + 12);
  ASSERT_NE(at, bytes.end());
  at[18] = 6;
  auto turned = decode(bytes);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->width, 100u);
  EXPECT_EQ(turned->height, 300u);
  // The pixels were turned, so the Exif must now say 1; otherwise a viewer would turn them a
  // second time.
  EXPECT_EQ(exif_orientation(*turned->metadata.exif), 1);
  Limits defer;
  // With deferral both the pixels and the tag stay as stored, which leaves the turn to the caller.
  defer.defer_orientation = true;
  auto kept = decode_as_with(Format::Jpeg, bytes, defer);
  EXPECT_EQ(kept->width, 300u);
  EXPECT_EQ(exif_orientation(*kept->metadata.exif), 6);
  // Unequal caps: fits only unturned.
  Limits narrow;
  // The stored 300x100 is within a height of 200, but the turned 100x300 is not: the limits apply
  // to the size the caller would receive.
  narrow.max_height = 200;
  auto e = decode_as_with(Format::Jpeg, bytes, narrow);
  ASSERT_FALSE(e);
  EXPECT_EQ(to_string(e.error()), "limit exceeded: dimensions 100x300 exceed max 262144x200");
}

TEST(FinishDecode, ChecksThenTurns) {
  Image img = filled(3, 2, ChannelLayout::Gray, SampleType::U8);
  // Orientation 6 swaps the sides, so a 3x2 image comes back 2 wide.
  EXPECT_EQ(finish_decode(img, 6, Limits{})->width, 2u);
  Limits small;
  // One less than the 3 * 2 = 6 pixels of the image, to test the edge of the limit.
  small.max_pixels = 5;
  EXPECT_EQ(to_string(finish_decode(img, 1, small).error()),
            "limit exceeded: 6 pixels exceed max 5");
  Image empty;
  EXPECT_EQ(to_string(finish_decode(empty, 1, Limits{}).error()),
            "invalid image: zero-sized image 0x0");
}

TEST(EncodeFrontDoor, RefusalsInOrder) {
  Image empty;
  // The image is empty as well, so these two cases show that a missing encoder is reported before
  // the image is looked at.
  EXPECT_EQ(to_string(encode(empty, Format::Avif, {}).error()),
            "Avif: encoding is not available in this build");
  EXPECT_EQ(to_string(encode(empty, Format::Heic, {}).error()),
            "Heic: encoding is not available in this build");
  EXPECT_EQ(to_string(encode(empty, Format::Png, {}).error()),
            "invalid image: cannot encode an empty image");
  // One pixel over the limit in one direction is enough, here and for Ico below.
  EXPECT_EQ(
      to_string(
          encode(filled(16385, 1, ChannelLayout::Gray, SampleType::U8), Format::WebP, {}).error()),
      "WebP: encode failed: dimensions exceed 16384x16384");
  EXPECT_EQ(
      to_string(
          encode(filled(257, 1, ChannelLayout::Gray, SampleType::U8), Format::Ico, {}).error()),
      "Ico: encode failed: dimensions exceed 256x256");
}

TEST(EncodePlan, Table) {
  using CL = ChannelLayout;
  using ST = SampleType;
  struct Case {
    ST s;
    CL l;
    Format f;
    fidelity::Plan want;
  };
  // Each row gives the source type, layout and format, then the expected plan. Near pairs show
  // where formats differ: 16-bit CMYK turns into RGB for Png, keeps its layout at 8 bits for Jpeg
  // and stays untouched for Tiff. Pnm drops the alpha of the float source but keeps that of the
  // 16-bit one.
  const Case cases[] = {
      {ST::U16, CL::Cmyk, Format::Png, {ST::U16, CL::Rgb}},
      {ST::U16, CL::Cmyk, Format::Jpeg, {ST::U8, CL::Cmyk}},
      {ST::U16, CL::Cmyk, Format::Tiff, {ST::U16, CL::Cmyk}},
      {ST::F16, CL::Rgba, Format::Pnm, {ST::F32, CL::Rgb}},
      {ST::U16, CL::GrayA, Format::Pnm, {ST::U16, CL::GrayA}},
      {ST::U8, CL::Gray, Format::Gif, {ST::U8, CL::Rgba}},
      {ST::U8, CL::Gray, Format::Ico, {ST::U8, CL::Rgba}},
      {ST::F16, CL::Rgba, Format::Hdr, {ST::F32, CL::Rgb}},
      {ST::U8, CL::Rgb, Format::OpenExr, {ST::F32, CL::Rgb}},
      {ST::F32, CL::CmykA, Format::Png, {ST::U16, CL::Rgba}},
      {ST::F16, CL::Rgb, Format::Tiff, {ST::F32, CL::Rgb}},
      {ST::U16, CL::Gray, Format::WebP, {ST::U8, CL::Rgb}},
      {ST::F32, CL::Gray, Format::Heic, {ST::U16, CL::Rgb}},
      {ST::U8, CL::GrayA, Format::Jpeg, {ST::U8, CL::Gray}},
  };
  // The streamed names identify the failing row, as the loop gives no other hint.
  for (const auto& c : cases)
    EXPECT_EQ(fidelity::plan(c.s, c.l, c.f), c.want)
        << variant_name(c.f) << " " << name(c.l) << " " << name(c.s);
}

TEST(FidelityWarnings, Rules) {
  using K = FidelityWarning::Kind;
  // Keeps the order of the warnings, so the vector comparisons below check order as well as
  // content.
  auto kinds = [](const Image& img, Format f, EncodeOptions o = {}) {
    std::vector<K> out;
    for (const auto& w : fidelity::fidelity_warnings_with(img, f, o)) out.push_back(w.kind);
    return out;
  };
  // An alpha channel that is fully opaque loses nothing, so no alpha warning is expected.
  Image opaque = filled(4, 4, ChannelLayout::Rgba, SampleType::U8, 1.0f);
  EXPECT_EQ(kinds(opaque, Format::Jpeg), (std::vector{K::Lossy}));
  Image translucent = opaque;
  // Byte 7 is the alpha of the second pixel (4 + 3); a single translucent pixel is enough.
  translucent.data[7] = 128;
  EXPECT_EQ(kinds(translucent, Format::Jpeg), (std::vector{K::AlphaDiscarded, K::Lossy}));
  EXPECT_EQ(to_string(fidelity::fidelity_warnings_with(translucent, Format::Jpeg, {})[0]),
            "alpha will be discarded");

  Image f32 = filled(2, 2, ChannelLayout::Rgb, SampleType::F32, 0.5f);
  auto w = fidelity::fidelity_warnings_with(f32, Format::Png, {});
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(to_string(w[0]), "32-bit float will be reduced to 16-bit");
  Image hot = f32;
  const float v = 1.5f;
  // Overwrites the second float, the green of the first pixel, with a value above 1.0, which an
  // integer format cannot hold. The 0.5 image before it gave only the depth warning.
  std::memcpy(hot.data.data() + 4, &v, 4);
  EXPECT_EQ(kinds(hot, Format::Png), (std::vector{K::DepthReduced, K::HdrClipped}));
  EXPECT_TRUE(kinds(filled(2, 2, ChannelLayout::Rgb, SampleType::U16), Format::Tiff).empty());
  EXPECT_TRUE(kinds(filled(2, 2, ChannelLayout::Rgb, SampleType::U16), Format::OpenExr).empty());
  EXPECT_TRUE(kinds(f32, Format::OpenExr).empty());

  Image cmyka = filled(2, 2, ChannelLayout::CmykA, SampleType::U8, 1.0f);
  EXPECT_EQ(kinds(cmyka, Format::Gif), (std::vector{K::CmykConverted, K::Quantized}));
  EXPECT_EQ(to_string(fidelity::fidelity_warnings_with(cmyka, Format::Gif, {})[0]),
            "CMYK will be converted to Rgba (not colour-managed)");
  Image cmyka_t = cmyka;
  // With five bytes per pixel, byte 4 is the first pixel's alpha. Even a fully transparent pixel
  // gives the binary alpha warning, and it comes before the CMYK one.
  cmyka_t.data[4] = 0;
  EXPECT_EQ(kinds(cmyka_t, Format::Gif),
            (std::vector{K::AlphaBinary, K::CmykConverted, K::Quantized}));
  EXPECT_EQ(kinds(filled(2, 2, ChannelLayout::Gray, SampleType::U8), Format::Gif),
            (std::vector{K::Quantized}));

  auto ico = fidelity::fidelity_warnings_with(
      filled(300, 200, ChannelLayout::Rgba, SampleType::U8, 1.0f), Format::Ico, {});
  ASSERT_FALSE(ico.empty());
  EXPECT_EQ(to_string(ico[0]), "image exceeds the format maximum of 256x256");

  Image big_exif = filled(2, 2, ChannelLayout::Rgb, SampleType::U8);
  // Too long for one JPEG segment, whose length field is 16 bits.
  big_exif.metadata.exif = Bytes(70000, 0);
  auto j = fidelity::fidelity_warnings_with(big_exif, Format::Jpeg, {});
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(to_string(j[1]), "EXIF (70000 bytes) is too large for the format; it will be dropped");

  Image tiff_meta = filled(2, 2, ChannelLayout::Rgb, SampleType::U8);
  tiff_meta.metadata.exif = kExif6;
  tiff_meta.metadata.xmp = "x";
  tiff_meta.metadata.dpi = Dpi{72, 72};
  tiff_meta.metadata.text = {{"a", "b"}};
  // XMP, resolution and text give no warning for Tiff; only the Exif block is reported as dropped.
  EXPECT_EQ(kinds(tiff_meta, Format::Tiff), (std::vector{K::ExifDropped}));
  EncodeOptions bare;
  // Metadata the caller chose not to keep is not reported as lost.
  bare.keep_metadata = false;
  EXPECT_TRUE(kinds(tiff_meta, Format::Bmp, bare).empty());
  Image with_icc = tiff_meta;
  with_icc.icc = Bytes{1};
  EncodeOptions no_icc = bare;
  // The profile has its own switch: with keep_metadata off alone its loss is still reported, as
  // the next check shows.
  no_icc.embed_icc = false;
  EXPECT_TRUE(kinds(with_icc, Format::Bmp, no_icc).empty());
  EXPECT_EQ(kinds(with_icc, Format::Bmp, bare), (std::vector{K::IccDropped}));
  // Heic has no encoder in this build, and that warning comes ahead of any about metadata.
  EXPECT_EQ(to_string(fidelity::fidelity_warnings_with(with_icc, Format::Heic, {})[0]),
            "HEIF cannot be written in this build");
}
