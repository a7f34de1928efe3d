/*
 * Pins the exact texts of errors and warnings, and the order in which the default limits are
 * tested, so a reworded message or a reordered check fails here.
 */
#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"

#include <gtest/gtest.h>

using namespace corvanthel_codecs;

TEST(Limits, CheckBytesOrderAndTexts) {
  const Limits l{};
  // Limits are inclusive: the width is exactly 262144, and 262144 x 4096 is exactly 1073741824
  // pixels, 4 GiB at 4 bytes each.
  EXPECT_TRUE(l.check_bytes(262144, 4096, 4));
  auto e = l.check_bytes(262145, 1, 1);
  ASSERT_FALSE(e);
  EXPECT_EQ(to_string(e.error()), "limit exceeded: dimensions 262145x1 exceed max 262144x262144");
  // Breaks two limits at once, since 2^32 pixels of 8 bytes also pass max_alloc; the pixel count
  // must be reported first.
  e = l.check_bytes(65536, 65536, 8);
  EXPECT_EQ(to_string(e.error()), "limit exceeded: 4294967296 pixels exceed max 1073741824");
  e = l.check_bytes(32768, 32768, 16);
  EXPECT_EQ(to_string(e.error()), "limit exceeded: 17179869184 bytes exceed max_alloc 8589934592");
  // The height is over the maximum too, but a zero side is reported before it.
  e = l.check_bytes(0, 300000, 1);
  EXPECT_EQ(to_string(e.error()), "invalid image: zero-sized image 0x300000");
  e = l.check_bytes(1, 1, UINT64_MAX);
  EXPECT_EQ(to_string(e.error()),
            "limit exceeded: 18446744073709551615 bytes exceed max_alloc 8589934592");
  EXPECT_TRUE(l.check(16384, 16384, ChannelLayout::Rgba, SampleType::F32));
}

TEST(CodecErrorText, Variants) {
  EXPECT_EQ(to_string(CodecError::unrecognized()), "unrecognized image format");
  EXPECT_EQ(to_string(CodecError::malformed(Format::Pnm, "bad")), "Pnm: malformed data: bad");
  // Unlike malformed and encode, this text puts no label between format and message.
  EXPECT_EQ(to_string(CodecError::unsupported(Format::Avif, "x")), "Avif: x");
  EXPECT_EQ(to_string(CodecError::encode(Format::OpenExr, "y")), "OpenExr: encode failed: y");
  EXPECT_EQ(
      to_string(DecodeWarning::truncated(Format::Pnm)),
      "Netpbm data ends early (the file is truncated or damaged); part of the image is missing");
  EXPECT_EQ(to_string(DecodeWarning::first_frame_only(Format::Png, 12)),
            "only the first of 12 frames was imported");
  // Without a frame count the wording changes instead of printing a number.
  EXPECT_EQ(to_string(DecodeWarning::first_frame_only(Format::Png, std::nullopt)),
            "only the first frame of the animation was imported");
  EXPECT_EQ(to_string(DecodeWarning::deep_composited(Format::OpenExr, 7)),
            "OpenEXR deep data was composited into a flat image (up to 7 samples per pixel); "
            "per-pixel depth is not kept");
}
