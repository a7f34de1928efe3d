// The Panasonic RW2 decoder on files the tests write with their own packer: 12- and 14-bit
// samples against LibRaw's reading and the written scene, the page rotation's word addresses,
// the private tags' levels, balance and crop, data short by up to a page, and the refusals.
#include "corvanthel_raw/rw2.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cuts.hpp"
#include "raw_peers.hpp"
#include "rw2_writer.hpp"

namespace {

using corvanthel_raw::RawError;
using corvanthel_raw::testing::Rw2Spec;
using corvanthel_raw::testing::TiffWriter;

// Builds the samples row by row, the order the packer reads them in. The modulo keeps each below
// 2^bits, and the exclusive-or term breaks up the plain ramp, so a shifted column or row shows up
// as a mismatch. At 12 bits, x = 40 and y = 0 give 5240 + 280 = 5520, stored as 1424.
std::vector<std::uint16_t> rw2_scene(const Rw2Spec& s) {
  std::vector<std::uint16_t> v;
  for (std::uint32_t y = 0; y < s.height; ++y)
    for (std::uint32_t x = 0; x < s.width; ++x)
      v.push_back(static_cast<std::uint16_t>((x * 131 + y * 71 + (x ^ y) * 7) % (1u << s.bits)));
  return v;
}

TEST(Rw2, WrittenFilesEqualTheirScenesAndLibRawsReading) {
  // Each width is a whole number of blocks, since the writer packs only width / 10 or width / 9 of
  // them per row: 990 / 9 = 110 and 999 / 9 = 111. Every pattern number from 1 to 4 occurs once,
  // and both bit depths occur twice.
  const struct {
    std::uint32_t width, height, bits, pattern;
    const char* letters;
  } cases[] = {
      {1000, 40, 12, 1, "RGGB"},  // 16,000 row bytes: rows cross the 16 KiB pages
      {990, 24, 14, 2, "GRBG"},
      {120, 300, 12, 3, "GBRG"},
      {999, 33, 14, 4, "BGGR"},
  };
  for (const auto& c : cases) {
    Rw2Spec s;
    s.width = c.width, s.height = c.height, s.bits = c.bits, s.pattern = c.pattern;
    const std::vector<std::uint16_t> scene = rw2_scene(s);
    std::vector<std::uint8_t> bytes = corvanthel_raw::testing::write_rw2(s, scene);
    EXPECT_EQ(corvanthel_raw::identify(bytes), corvanthel_raw::RawKind::Rw2);
    const auto r = corvanthel_raw::decode(bytes, corvanthel_raw::kImportLimits);
    ASSERT_TRUE(r) << r.error();
    // The comparison covers the vector's size as well, so zero padding from the last page must not
    // leak into the samples.
    EXPECT_EQ(r->samples, scene) << c.width;
    std::string pattern;
    // Turns the colour codes 0, 1 and 2 into letters by indexing the literal. Pattern 1 is
    // expected as 0, 1, 1, 2 and so reads "RGGB".
    for (const std::uint8_t v : r->cfa->pattern) pattern += "RGB"[v];
    EXPECT_EQ(pattern, c.letters);
    std::string why;
    const auto peer = corvanthel_raw::testing::libraw_read(bytes, &why);
    ASSERT_TRUE(peer) << c.width << ": LibRaw: " << why;
    // Checked before the samples, because two row-by-row vectors can only be compared place by
    // place when their row lengths agree.
    ASSERT_EQ(std::pair(peer->width, peer->height), std::pair(c.width, c.height));
    EXPECT_EQ(r->samples, peer->samples) << c.width;
  }
}

TEST(Rw2, LevelsBalanceAndCropFromThePrivateTags) {
  // This writer only encodes the values of the extra tags. write_rw2 makes its own little-endian
  // writer for the file, so the byte order here has to be little-endian too.
  TiffWriter w(true);
  Rw2Spec s;
  s.width = 100, s.height = 20, s.pattern = 3;
  const std::vector<std::uint16_t> scene = rw2_scene(s);
  // Assigns s.fields afresh on each call, so no tag from the first file carries over into the
  // second. The scene is shared, and only the tags differ between the two.
  auto decode = [&](std::vector<corvanthel_raw::testing::Field> fields) {
    s.fields = std::move(fields);
    return corvanthel_raw::decode(corvanthel_raw::testing::write_rw2(s, scene),
                                  corvanthel_raw::kImportLimits);
  };
  auto r = decode({w.shorts(0x001C, {143}), w.shorts(0x001D, {144}), w.shorts(0x001E, {145}),
                   w.shorts(0x000E, {4095}), w.shorts(0x000F, {5000}), w.shorts(0x0010, {3000}),
                   w.shorts(0x0024, {500}), w.shorts(0x0025, {250}), w.shorts(0x0026, {375}),
                   w.shorts(0x0004, {2}), w.shorts(0x0005, {4}), w.shorts(0x0006, {30}),
                   w.shorts(0x0007, {90}), w.shorts(274, {8})});
  ASSERT_TRUE(r) << r.error();
  // The levels follow the 2 × 2 pattern and not the tag order. Pattern 3 is G B / R G, so green
  // 144, blue 145, red 143 and green 144 again.
  EXPECT_EQ(r->black, (corvanthel_raw::BlackLevels{{144, 145, 143, 144}, {}, {}, 2, 2}));
  // The green limit of 5000 is more than a 12-bit sample can hold and comes back as 4095, while
  // the blue limit of 3000 lies in range and is kept.
  EXPECT_EQ(r->white, (std::array<float, 3>{4095, 4095, 3000}));
  // The balance is relative to green: 500 / 250 = 2.0 and 375 / 250 = 1.5.
  EXPECT_EQ(r->as_shot_multipliers, (std::array{2.0, 1.0, 1.5}));
  // The tags hold borders, the rectangle holds left, top, width and height. The width is 90 - 4 =
  // 86. The bottom border of 30 lies below the 20 rows, so the height is 20 - 2 = 18.
  EXPECT_EQ(r->crop, (corvanthel_raw::Rect{4, 2, 86, 18}));
  EXPECT_EQ(r->orientation, 8);
  EXPECT_EQ(r->make, "Panasonic");
  EXPECT_TRUE(r->notices.empty());
  // Without them: black 0 with its notice, the white of the bit depth, no balance, the whole
  // image.
  r = decode({w.shorts(0x000E, {0}), w.shorts(0x0024, {500}), w.shorts(0x0025, {50}),
              w.shorts(0x0026, {375}), w.shorts(0x0004, {30}), w.shorts(0x0005, {4}),
              w.shorts(0x0006, {2}), w.shorts(0x0007, {90})});
  // The second file has unusable values rather than just absent ones: a white level of 0, a green
  // balance of 50 that would make red 500 / 50 = 10 times green, and a top border of 30 below a
  // bottom border of 2. None of them makes the decode fail, and only the black level leaves a
  // notice.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->black, corvanthel_raw::BlackLevels::uniform(0));
  EXPECT_EQ(r->notices, (std::vector<std::string>{"RW2: black level not recorded; assumed 0"}));
  EXPECT_EQ(r->white, (std::array<float, 3>{4095, 4095, 4095}));
  EXPECT_EQ(r->as_shot_multipliers, std::nullopt);
  EXPECT_EQ(r->crop, (corvanthel_raw::Rect{0, 0, 100, 20}));
}

TEST(Rw2, DataShortByUpToAPage) {
  // 1,000 × 40 at 12 bits: 64,000 bytes of blocks in four stored pages (65,536 bytes).
  Rw2Spec s;
  s.width = 1000, s.height = 40;
  const std::vector<std::uint16_t> scene = rw2_scene(s);
  // The first 1,536 bytes of the cut only make up for the padding of the last page. What stays is
  // 54,000 stored bytes, above the 64,000 - 16,384 = 47,616 that the decoder asks for.
  s.cut = 65536 - 64000 + 10000;  // 10,000 bytes short of the blocks: accepted
  const auto r = corvanthel_raw::decode(corvanthel_raw::testing::write_rw2(s, scene),
                                        corvanthel_raw::kImportLimits);
  ASSERT_TRUE(r) << r.error();
  // The first two pages (20 rows and a little) are whole; the missing words read as 0.
  EXPECT_TRUE(std::equal(scene.begin(), scene.begin() + 20 * 1000, r->samples.begin()));
  // The last row fills logical bytes 13,248 to 14,847 of the fourth page, stored from position
  // 5,048 on because of the rotation. Only 4,848 bytes of that page are left, so the row is gone.
  // Its last written sample was 1094, so the 0 does come from the missing data.
  EXPECT_EQ(r->samples.back(), 0);
  // This leaves 44,000 stored bytes, under the 47,616 needed.
  s.cut = 65536 - 64000 + 20000;  // 20,000 short: refused
  EXPECT_EQ(corvanthel_raw::decode(corvanthel_raw::testing::write_rw2(s, scene),
                                   corvanthel_raw::kImportLimits)
                .error(),
            RawError::malformed("RW2 raw data is truncated"));
}

TEST(Rw2, RefusalTexts) {
  TiffWriter w(true);
  // Makes a four-row file with every sample 1, as only the header matters to the refusals. At a
  // width of 1005 the writer packs 100 blocks and leaves out the last five columns, so it never
  // reads past the scene.
  const auto file = [&](std::uint32_t width, std::uint32_t bits,
                        std::vector<corvanthel_raw::testing::Field> fields) {
    Rw2Spec s;
    s.width = width, s.height = 4, s.bits = bits, s.fields = std::move(fields);
    std::vector<std::uint16_t> scene(std::size_t{width} * 4, 1);
    return corvanthel_raw::testing::write_rw2(s, scene);
  };
  // A rational with a zero denominator stands in for a tag that is present but has no usable
  // value. A field given here replaces the written one of the same tag, and an own 0x0118 also
  // stops the writer from filling in the real offset. The height of 300000 is a long because a
  // short ends at 65,535.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    RawError error;
  } cases[] = {
      {"raw format 7", file(100, 12, {w.shorts(0x002D, {7})}),
       RawError::unsupported("Panasonic RW2 raw format 7 (vendor-compressed) is not decoded yet")},
      {"raw format unreadable", file(100, 12, {w.rationals(0x002D, {5, 0}, 10)}),
       RawError::unsupported(
           "Panasonic RW2 raw format unknown (vendor-compressed) is not decoded yet")},
      {"no width", file(100, 12, {w.rationals(0x0002, {1, 0}, 10)}),
       RawError::malformed("RW2 has no sensor width")},
      {"no height", file(100, 12, {w.rationals(0x0003, {1, 0}, 10)}),
       RawError::malformed("RW2 has no sensor height")},
      {"10-bit", file(100, 12, {w.shorts(0x000A, {10})}),
       RawError::unsupported("Panasonic RW2 with 10-bit samples")},
      {"12-bit, 1,005 wide", file(1005, 12, {}),
       RawError::unsupported("Panasonic RW2 1005 pixels wide (not whole 10-pixel blocks)")},
      {"14-bit, 6,000 wide", file(6000, 14, {}),
       RawError::unsupported("Panasonic RW2 6000 pixels wide (not whole 9-pixel blocks)")},
      {"pattern 0", file(100, 12, {w.shorts(0x0009, {0})}),
       RawError::unsupported("Panasonic RW2 without a CFA pattern")},
      {"pattern 5", file(100, 12, {w.shorts(0x0009, {5})}),
       RawError::unsupported("Panasonic RW2 without a CFA pattern")},
      {"offset past the end", file(100, 12, {w.longs(0x0118, {1u << 30})}),
       RawError::malformed("RW2 raw data lies outside the file")},
      {"limits", file(100, 12, {w.longs(0x0003, {300000})}),
       RawError::limits("dimensions 100x300000 exceed 262144x262144")},
  };
  for (const auto& c : cases) {
    const auto r = corvanthel_raw::decode(c.bytes, corvanthel_raw::kImportLimits);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // 6,003 pixels of 14 bits are whole 9-pixel blocks (667 a row).
  EXPECT_TRUE(corvanthel_raw::decode(file(6003, 14, {}), corvanthel_raw::kImportLimits));
}

// exiftool, a reader of its own, finds the private tags of the writer's IFD0 where the decoder
// looks: the sensor size and borders, the pattern, bit depth, levels, balance, raw format and
// data offset.
TEST(Rw2, ExiftoolReadsTheWrittenPanasonicTags) {
  if (!corvanthel_raw::testing::exiftool_present()) GTEST_SKIP() << "exiftool missing";
  TiffWriter w(true);
  Rw2Spec s;
  s.width = 100, s.height = 20, s.pattern = 3;
  s.fields = {w.shorts(0x001C, {143}), w.shorts(0x001D, {144}), w.shorts(0x001E, {145}),
              w.shorts(0x000E, {4095}), w.shorts(0x0024, {500}), w.shorts(0x0025, {250}),
              w.shorts(0x0026, {375}), w.shorts(0x0004, {2}), w.shorts(0x0005, {4}),
              w.shorts(0x0006, {18}), w.shorts(0x0007, {90})};
  const auto bytes = corvanthel_raw::testing::write_rw2(s, rw2_scene(s));
  const std::string out =
      corvanthel_raw::testing::exiftool_listing(bytes, "rw2_tags.rw2", ::testing::TempDir());
  // An empty result means that each listed line was found. The names and the padding before the
  // colon must match exiftool's listing exactly.
  EXPECT_EQ(corvanthel_raw::testing::missing_lines(
                out, "[IFD0]",
                {"SensorWidth                     : 100", "SensorHeight                    : 20",
                 "SensorTopBorder                 : 2", "SensorLeftBorder                : 4",
                 "SensorBottomBorder              : 18", "SensorRightBorder               : 90",
                 "CFAPattern                      : 3", "BitsPerSample                   : 12",
                 "LinearityLimitRed               : 4095", "BlackLevelRed                   : 143",
                 "BlackLevelGreen                 : 144", "BlackLevelBlue                  : 145",
                 "WBRedLevel                      : 500", "WBGreenLevel                    : 250",
                 "WBBlueLevel                     : 375", "RawFormat                       : 5"}),
            std::vector<std::string>{})
      << out;
  // Decodes the very bytes that exiftool listed, which ties the tag names above to the decoder's
  // reading of them. The bottom border of 18 lies inside the image here, so the height is 18 - 2 =
  // 16 with no clipping.
  const auto r = corvanthel_raw::decode(bytes, corvanthel_raw::kImportLimits);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->black, (corvanthel_raw::BlackLevels{{144, 145, 143, 144}, {}, {}, 2, 2}));
  EXPECT_EQ(r->crop, (corvanthel_raw::Rect{4, 2, 86, 16}));
}

TEST(Rw2, TruncatedFilesAreRefusedWithTheirTexts) {
  // IFD0 first and the raw data last: 1,000 × 40 at 12 bits is 64,000 bytes of blocks, of which
  // up to a page (16,384) may be missing.
  Rw2Spec s;
  s.width = 1000, s.height = 40;
  corvanthel_raw::testing::Rw2Layout l;
  const auto bytes = corvanthel_raw::testing::write_rw2(s, rw2_scene(s), &l);
  // The shortest length that still decodes: 47,616 bytes past the start of the raw data.
  const std::size_t least = l.data_at + 64000 - 16384;
  // IFD0 at 8 holds 9 entries; the raw data offset (0x0118) is readable once they are.
  const std::size_t entries_end = 8 + 2 + 12 * 9;
  using Outcome = corvanthel_raw::testing::CutOutcome;
  // Maps a cut length to its outcome; the tests run in ascending order, so each one relies on
  // those before it. Below 8 the header is incomplete, and at 8 or 9 the entry count is. A cut
  // exactly at data_at counts as truncated, not as outside the file.
  const auto expected = [&](std::size_t cut) -> Outcome {
    if (cut < 8) return {RawError::not_raw()};
    if (cut < 10) return {RawError::malformed("RW2 has no IFD0")};
    if (cut < entries_end) ADD_FAILURE() << "no cut is named inside IFD0's entries: " << cut;
    if (cut < l.data_at) return {RawError::malformed("RW2 raw data lies outside the file")};
    if (cut < least) return {RawError::malformed("RW2 raw data is truncated")};
    return {};
  };
  // The lengths sit on both sides of the limits, where an off-by-one would change the text. The
  // last one is the whole file.
  corvanthel_raw::testing::expect_cuts(bytes,
                                       {7, 9, entries_end, l.data_at - 1, l.data_at, l.data_at + 1,
                                        least - 1, least, bytes.size() - 1, bytes.size()},
                                       expected, "RW2");
}

TEST(Rw2, HostileFieldsAreRefusedWithTheirTexts) {
  TiffWriter w(true);
  const auto& limits = corvanthel_raw::kImportLimits;
  Rw2Spec s;
  s.width = 100, s.height = 20;
  // Works on a copy, so the scene always comes from the untouched 100 × 20 spec. A field that
  // claims another size changes the tag alone, never the amount of data.
  const auto file = [&](std::vector<corvanthel_raw::testing::Field> fields) {
    Rw2Spec t = s;
    t.fields = std::move(fields);
    return corvanthel_raw::testing::write_rw2(t, rw2_scene(s));
  };
  // A directory claiming 5,000 entries (more than a directory may hold).
  std::vector<std::uint8_t> crowded = file({});
  // Overwrites the entry count at the start of IFD0, low byte first: 5000 is 0x1388, so 0x88 and
  // then 0x13.
  crowded[8] = 5000 & 0xFF, crowded[9] = 5000 >> 8;
  // Each with its error, or none when it decodes to the written samples.
  corvanthel_raw::testing::expect_hostile(
      {
          {"5,000 entries", crowded, RawError::malformed("RW2 has no IFD0")},
          {"60000 × 60000 pixels", file({w.shorts(0x0002, {60000}), w.shorts(0x0003, {60000})}),
           RawError::limits(fmt::format("{} pixels exceed {}", std::uint64_t{60000} * 60000,
                                        limits.max_pixels))},
          {"offset past the end, StripOffsets beside it",
           file({w.longs(0x0118, {0xFFFFFF00}), w.longs(273, {8})}),
           RawError::malformed("RW2 raw data lies outside the file")},
          {"20 rows of data for a height of 2,000", file({w.shorts(0x0003, {2000})}),
           RawError::malformed("RW2 raw data is truncated")},
          // Out-of-range levels and borders never fail: the defaults apply.
          {"levels and borders of 65535",
           file({w.shorts(0x0004, {65535}), w.shorts(0x0005, {65535}), w.shorts(0x0006, {65535}),
                 w.shorts(0x0007, {65535}), w.shorts(0x000E, {65535}), w.shorts(0x0024, {65535}),
                 w.shorts(0x0025, {0}), w.shorts(0x0026, {65535})}),
           {}},
      },
      rw2_scene(s));
}

}  // namespace
