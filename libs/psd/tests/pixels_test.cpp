/*
 * Pins down how single channel planes of several sample depths become 8-bit samples and how such
 * planes are woven into RGBA pixels, with small inputs whose expected bytes can be worked out by
 * hand.
 */
#include "corvanthel_psd/pixels.hpp"
#include "test_util.hpp"

#include <cstring>

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

Bytes floats(std::initializer_list<float> values) {
  Bytes out;
  for (const float f : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put_u32(out, bits);
  }
  return out;
}

}  // namespace

// At depth 1 a set bit is black: 80 40 sets pixels 0 and 9 of 10. At 16 the high byte remains, and
// the seventh input byte lies past the three samples. At 32, 0.5 rounds up to 80, values outside 0
// to 1 are clamped and NaN gives 00.
TEST(Pixels, PlaneToEightBits) {
  struct Case {
    std::uint16_t depth;
    std::uint64_t width;
    Bytes plane;
    Bytes expect;
  };
  const Case cases[] = {
      {1, 10, hex("80 40"), hex("00 FF FF FF FF FF FF FF FF 00")},
      {1, 10, hex("80"),
       hex("00 FF FF FF FF FF FF FF FF FF")},  // bytes past the end count as white
      {8, 2, hex("01 02"), hex("01 02")},
      {16, 3, hex("8000 FFFF 0080 01"), hex("80 FF 00")},
      {32, 4, floats({0.5f, -1.0f, 2.0f, std::nanf("")}), hex("80 00 FF 00")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(*plane_to_u8(c.plane, c.depth, c.width, 1), c.expect) << c.depth;
  EXPECT_EQ(err(plane_to_u8({}, 4, 1, 1)), "unsupported: depth 4");
  EXPECT_EQ(err(plane_to_u8({}, 1, ~0ull, 2)), "limit exceeded: plane size overflow");
}

// Palette tables are planar: index C8 is 200, so red is at 200, green at 256 + 200 = 456, and blue
// at 712 lies past the 600 bytes and reads as 0.
TEST(Pixels, InterleaveModes) {
  const Bytes grey = hex("10");
  Bytes palette(600, 0);
  palette[200] = 1;
  palette[456] = 2;
  const Bytes index = hex("C8");
  EXPECT_EQ(*interleave(ColorMode::Indexed, {index}, std::nullopt, palette, 1), hex("01 02 00 FF"));
  const Bytes c = hex("FF"), m = hex("00"), y = hex("80"), k = hex("FF");
  EXPECT_EQ(*interleave(ColorMode::Cmyk, {c, m, y, k}, std::nullopt, {}, 1), hex("FF 00 80 FF"));
  const Bytes a = hex("33");
  EXPECT_EQ(*interleave(ColorMode::Duotone, {grey}, std::span<const std::uint8_t>(a), {}, 1),
            hex("10 10 10 33"));
  EXPECT_TRUE(interleave(ColorMode::Grayscale, {grey}, std::nullopt, {}, 0)->empty());
  EXPECT_EQ(err(interleave(ColorMode::Multichannel, {grey}, std::nullopt, {}, 1)),
            "unsupported: rgba8 for color mode Multichannel");
}
