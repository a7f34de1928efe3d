// The Canon CR2 decoder on files the tests write: de-slicing of 2- and 4-component streams
// against the written image, the masked black and its re-phasing, the measured and the
// fallback colour filter phase, the colour data's white balance, and the refusals.
#include "corvanthel_raw/cr2.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cr2_writer.hpp"
#include "cuts.hpp"
#include "raw_peers.hpp"

namespace {

using corvanthel_raw::RawError;
using corvanthel_raw::testing::Cr2Spec;
using corvanthel_raw::testing::TiffWriter;

// A mosaic with a masked left border of 16 columns and top of 2 rows at the black levels
// [2048, 2050, 2049, 2047] (by sensor position), and a scene beyond.
std::vector<std::uint16_t> cr2_image(std::uint32_t w, std::uint32_t h) {
  const std::uint16_t black[4] = {2048, 2050, 2049, 2047};
  std::vector<std::uint16_t> v;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      v.push_back(x < 16 || y < 2 ? black[(y % 2) * 2 + x % 2]
                                  : static_cast<std::uint16_t>(2100 + (x * 37 + y * 53) % 9000));
  return v;
}

std::vector<corvanthel_raw::testing::Field> sensor_info(const TiffWriter& w, std::uint32_t left,
                                                        std::uint32_t top, std::uint32_t right,
                                                        std::uint32_t bottom) {
  return {w.shorts(0x00E0, {34, 64, 20, 0, 0, left, top, right, bottom, 0, 0, 0, 0, 0, 0, 0, 0})};
}

TEST(Cr2, SlicedStreamsOfTwoAndFourComponents) {
  const TiffWriter w(true);
  const struct {
    std::uint32_t components;
    std::vector<std::uint32_t> slices;
    std::optional<std::vector<std::uint32_t>> tag;
  } cases[] = {{2, {2, 24, 16}, {}},
               {4, {1, 40, 24}, {}},
               {2, {}, {}},
               // A slice count of 64 is no description: the stream is one slice.
               {4, {}, std::vector<std::uint32_t>{64, 16, 16}}};
  for (const auto& c : cases) {
    Cr2Spec s;
    s.width = 64, s.height = 20, s.components = c.components, s.slices = c.slices;
    s.slice_tag = c.tag;
    s.maker_note = sensor_info(w, 16, 2, 63, 19);
    const auto image = cr2_image(64, 20);
    const auto bytes = corvanthel_raw::testing::write_cr2(s, image);
    EXPECT_EQ(corvanthel_raw::identify(bytes), corvanthel_raw::RawKind::Cr2);
    const auto r = corvanthel_raw::decode(bytes, corvanthel_raw::kImportLimits);
    ASSERT_TRUE(r) << c.components << ": " << r.error();
    EXPECT_EQ(std::pair(r->width, r->height), std::pair(64u, 20u));
    EXPECT_EQ(r->samples, image) << c.components;
    EXPECT_EQ(r->crop, (corvanthel_raw::Rect{16, 2, 48, 18}));
    EXPECT_EQ(r->active_area, r->crop);
    // Measured over columns 4 to 7 and rows 2 on, by sensor position, then re-phased to count
    // from the area's corner (16, 2): the same phase.
    EXPECT_EQ(r->black, (corvanthel_raw::BlackLevels{{2048, 2050, 2049, 2047}, {}, {}, 2, 2}));
    EXPECT_EQ(r->make, "Canon");
  }
}

TEST(Cr2, HelpersEdgeCases) {
  EXPECT_EQ(corvanthel_raw::cr2::realign_black({{2048, 2050, 2049, 2047}, {}, {}, 2, 2}, 168, 57),
            (corvanthel_raw::BlackLevels{{2049, 2047, 2048, 2050}, {}, {}, 2, 2}));
  EXPECT_EQ(corvanthel_raw::cr2::realign_black(corvanthel_raw::BlackLevels::uniform(5), 1, 1),
            corvanthel_raw::BlackLevels::uniform(5));
  const std::vector<std::uint16_t> flat(64, 7);
  EXPECT_EQ(corvanthel_raw::cr2::masked_black(flat, 8, {0, 0, 1, 8}), std::nullopt);
  EXPECT_EQ(corvanthel_raw::cr2::masked_black(flat, 8, {0, 6, 4, 4}), std::nullopt);
  EXPECT_EQ(corvanthel_raw::cr2::masked_black(flat, 8, {2, 2, 4, 4}),
            (std::array<float, 4>{7, 7, 7, 7}));

  // Colour data of 70 values: the group at 63 has greens 1,000 and 1,100 (100 apart, more than
  // 5 % of their mean), so the group at 25 gives the balance.
  const TiffWriter w(true);
  std::vector<std::uint64_t> data(70, 0);
  data[63] = 2000, data[64] = 1000, data[65] = 1100, data[66] = 1500;
  data[25] = 2048, data[26] = 1024, data[27] = 1024, data[28] = 1536;
  corvanthel_raw::testing::Field color{0x4001, 3, 70, {}};
  for (const std::uint64_t v : data)
    for (const std::uint8_t b : w.ints({v}, 2)) color.data.push_back(b);
  Cr2Spec s;
  s.width = 64, s.height = 20;
  s.maker_note = std::vector<corvanthel_raw::testing::Field>{color};
  const auto r = corvanthel_raw::decode(corvanthel_raw::testing::write_cr2(s, cr2_image(64, 20)),
                                        corvanthel_raw::kImportLimits);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->as_shot_multipliers, (std::array{2.0, 1.0, 1.5}));
  // No sensor area: the whole image, no masked border, and a phase too small to measure.
  EXPECT_EQ(r->crop, (corvanthel_raw::Rect{0, 0, 64, 20}));
  EXPECT_EQ(r->notices,
            (std::vector<std::string>{
                "no masked sensor area; black level assumed to be 0",
                "CR2 colour filter phase could not be measured; assumed red/green in the first "
                "row"}));
  std::string pattern;
  for (const std::uint8_t v : r->cfa->pattern) pattern += "RGB"[v];
  EXPECT_EQ(pattern, "RGGB");
}

TEST(Cr2, ModelIdsThatStartWithGreen) {
  const TiffWriter w(true);
  for (const auto& [id, pattern, notices] :
       {std::tuple{0x80000250u, "GBRG", std::size_t{1}}, std::tuple{0x80000285u, "RGGB", std::size_t{2}}}) {
    Cr2Spec s;
    s.width = 64, s.height = 20;
    s.maker_note = std::vector<corvanthel_raw::testing::Field>{w.longs(0x0010, {id})};
    const auto r = corvanthel_raw::decode(
        corvanthel_raw::testing::write_cr2(s, cr2_image(64, 20)), corvanthel_raw::kImportLimits);
    ASSERT_TRUE(r) << r.error();
    std::string got;
    for (const std::uint8_t v : r->cfa->pattern) got += "RGB"[v];
    EXPECT_EQ(got, pattern) << id;
    EXPECT_EQ(r->notices.size(), notices) << id;  // the black notice, and the phase notice
  }
}

TEST(Cr2, RefusalTexts) {
  Cr2Spec sraw;
  sraw.width = 64, sraw.height = 20, sraw.subsampled = true;
  Cr2Spec uneven;
  // The stream is written whole; only the tag claims slices whose widths (50) miss the frame's.
  uneven.width = 64, uneven.height = 20, uneven.slice_tag = std::vector<std::uint32_t>{2, 20, 10};
  const std::vector<std::uint8_t> no_raw = [] {
    TiffWriter w(true);
    w.bytes.insert(w.bytes.end(), {'C', 'R', 2, 0, 0xFF, 0xFF, 0, 0});
    w.set_first(w.ifd({TiffWriter::text(271, "Canon")}));
    return w.bytes;
  }();
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    RawError error;
  } cases[] = {
      {"sRAW", corvanthel_raw::testing::write_cr2(sraw, cr2_image(64, 20)),
       RawError::unsupported("Canon sRAW / mRAW")},
      {"uneven slices", corvanthel_raw::testing::write_cr2(uneven, cr2_image(64, 20)),
       RawError::malformed("CR2 slices do not match the JPEG frame")},
      {"raw directory past the end", no_raw, RawError::malformed("CR2 raw IFD is missing")},
  };
  for (const auto& c : cases) {
    const auto r = corvanthel_raw::decode(c.bytes, corvanthel_raw::kImportLimits);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(Cr2, PhaseMeasuredFromTheImage) {
  // A scene of red 6,000, green 4,000 and blue 2,000 (with a little texture) in RGGB or GBRG
  // order: the diagonals of red and blue differ, those of the greens do not. One bright sample
  // keeps the white level at the bit depth's (no plateau), so no colour counts as clipped.
  for (const char* layout : {"RGGB", "GBRG"}) {
    const std::uint32_t w = 64, h = 96;
    std::vector<std::uint16_t> image;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const char c = layout[(y % 2) * 2 + x % 2];
        const std::uint16_t base = c == 'R' ? 6000 : c == 'G' ? 4000 : 2000;
        image.push_back(static_cast<std::uint16_t>(base + (x * 7 + y * 3) % 50));
      }
    image[0] = 16000;
    Cr2Spec s;
    s.width = w, s.height = h;
    const auto r = corvanthel_raw::decode(corvanthel_raw::testing::write_cr2(s, image),
                                          corvanthel_raw::kImportLimits);
    ASSERT_TRUE(r) << r.error();
    std::string got;
    for (const std::uint8_t v : r->cfa->pattern) got += "RGB"[v];
    EXPECT_EQ(got, layout);
    EXPECT_EQ(r->notices,
              (std::vector<std::string>{"no masked sensor area; black level assumed to be 0"}));
  }
}

// The maker note's colour data in the length that names its version to readers: the as-shot
// group of red, two greens and blue at `at`, every other value 0.
corvanthel_raw::testing::Field color_data(const TiffWriter& w, std::uint32_t length, std::size_t at,
                                          std::array<std::uint64_t, 4> group) {
  corvanthel_raw::testing::Field color{0x4001, 3, length, {}};
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint64_t v = i >= at && i < at + 4 ? group[i - at] : 0;
    for (const std::uint8_t b : w.ints({v}, 2)) color.data.push_back(b);
  }
  return color;
}

TEST(Cr2, WrittenFilesEqualLibRawsReading) {
  // Two and four components, with and without slices, and the four colour-data versions whose
  // lengths LibRaw knows (582, 653, 796 and 5,120 values: the as-shot group at 25, 34, 63 and
  // 71). LibRaw takes the masked borders, and with them the black and the colour filter phase,
  // from its table of the cameras' full sensor sizes, so those are checked against the written
  // levels in the tests above; here the samples, size and as-shot balance must agree. LibRaw
  // reads an unsliced frame more than four times as wide as high as one of half the width and
  // twice the height (a layout of older cameras), so the table's frames stay within that shape.
  const TiffWriter w(true);
  const struct {
    std::uint32_t width, height, components;
    std::vector<std::uint32_t> slices;
    std::uint32_t color_length;
    std::size_t group_at;
  } cases[] = {
      {128, 40, 2, {2, 32, 64}, 582, 25}, {256, 64, 4, {1, 128, 128}, 653, 34},
      {128, 40, 4, {}, 796, 63},          {192, 48, 2, {3, 48, 48}, 5120, 71},
      {96, 64, 2, {}, 796, 63},
  };
  for (const auto& c : cases) {
    Cr2Spec s;
    s.width = c.width, s.height = c.height, s.components = c.components, s.slices = c.slices;
    s.maker_note = std::vector<corvanthel_raw::testing::Field>{
        w.shorts(0x00E0, {34, c.width, c.height, 0, 0, 16, 2, c.width - 1, c.height - 1, 0, 0, 0, 0,
                          0, 0, 0, 0}),
        color_data(w, c.color_length, c.group_at, {2000, 1000, 1000, 1500})};
    const auto bytes = corvanthel_raw::testing::write_cr2(s, cr2_image(c.width, c.height));
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                             std::to_string(c.components) + " components";
    const auto ours = corvanthel_raw::decode(bytes, corvanthel_raw::kImportLimits);
    ASSERT_TRUE(ours) << name << ": " << ours.error();
    std::string why;
    const auto peer = corvanthel_raw::testing::libraw_read(bytes, &why);
    ASSERT_TRUE(peer) << name << ": LibRaw: " << why;
    EXPECT_EQ(std::pair(ours->width, ours->height), std::pair(peer->width, peer->height)) << name;
    EXPECT_EQ(ours->samples, peer->samples) << name;
    EXPECT_EQ(ours->as_shot_multipliers, corvanthel_raw::testing::normalised_cam_mul(*peer))
        << name;
    EXPECT_EQ(ours->as_shot_multipliers, (std::array{2.0, 1.0, 1.5})) << name;
  }
}

// exiftool, a reader of its own, finds the writer's Canon maker note and the tags where the
// decoder looks: the camera model id, the sensor area and the colour data's as-shot levels.
TEST(Cr2, ExiftoolReadsTheWrittenCanonMakerNote) {
  if (!corvanthel_raw::testing::exiftool_present()) GTEST_SKIP() << "exiftool missing";
  const TiffWriter w(true);
  Cr2Spec s;
  s.width = 64, s.height = 20;
  s.maker_note = std::vector<corvanthel_raw::testing::Field>{
      w.longs(0x0010, {0x80000250}), sensor_info(w, 16, 2, 63, 19)[0],
      color_data(w, 582, 25, {2000, 1000, 1000, 1500})};
  const auto bytes = corvanthel_raw::testing::write_cr2(s, cr2_image(64, 20));
  const std::string out =
      corvanthel_raw::testing::exiftool_listing(bytes, "cr2_canon_note.cr2", ::testing::TempDir());
  EXPECT_EQ(corvanthel_raw::testing::missing_lines(
                out, "[Canon]",
                {"CanonModelID                    : 2147484240",
                 "SensorLeftBorder                : 16", "SensorTopBorder                 : 2",
                 "SensorRightBorder               : 63", "SensorBottomBorder              : 19",
                 "WB_RGGBLevelsAsShot             : 2000 1000 1000 1500"}),
            std::vector<std::string>{})
      << out;
  const auto r = corvanthel_raw::decode(bytes, corvanthel_raw::kImportLimits);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->crop, (corvanthel_raw::Rect{16, 2, 48, 18}));
  EXPECT_EQ(r->as_shot_multipliers, (std::array{2.0, 1.0, 1.5}));
}

// Noise of 14 bits with the masked border of `cr2_image`: dense entropy-coded data, so that
// the 64 zero bytes the stream reader may invent cover less than a sixteenth of the file.
std::vector<std::uint16_t> cr2_noise(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint16_t> v = cr2_image(w, h);
  std::uint32_t state = 7;
  for (std::uint32_t y = 2; y < h; ++y)
    for (std::uint32_t x = 16; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      v[std::size_t{y} * w + x] = static_cast<std::uint16_t>(2100 + (state >> 18) % 14000);
    }
  return v;
}

TEST(Cr2, TruncatedFilesAreRefusedWithTheirTexts) {
  // IFD0, the maker note and the raw directory come first and the stream last, as cameras
  // write them: each cut's text follows from the part it falls in.
  const TiffWriter w(true);
  Cr2Spec s;
  s.width = 64, s.height = 20, s.slices = {2, 16, 32};
  s.maker_note = sensor_info(w, 16, 2, 63, 19);
  corvanthel_raw::testing::Cr2Layout l;
  const auto bytes = corvanthel_raw::testing::write_cr2(s, cr2_noise(64, 20), &l);
  using Outcome = corvanthel_raw::testing::CutOutcome;
  const auto malformed = [](const char* text) { return Outcome{RawError::malformed(text)}; };
  const auto expected = [&](std::size_t cut) -> Outcome {
    if (cut < 11) return {RawError::not_raw()};  // no "CR" and version at byte 8
    if (cut < l.ifd0_at + 2) return malformed("CR2 has no IFD0");
    if (cut < l.raw_ifd_at + 2) return malformed("CR2 raw IFD is missing");
    // StripOffsets, the second entry, is readable once its value is.
    if (cut < l.raw_ifd_at + 2 + 24) return malformed("CR2 raw data offset missing");
    if (cut < l.data_at) return malformed("CR2 raw data lies outside the file");
    if (cut < l.data_at + 2) return malformed("lossless JPEG: missing SOI");
    if (cut < l.data_at + 6) return malformed("truncated lossless JPEG");  // no segment length
    if (cut < l.data_at + 8) return malformed("truncated lossless JPEG segment");
    if (cut == bytes.size()) return {};
    // A scan cut before half of its bytes fails; later cuts may be read on as zero bits.
    Outcome truncated = malformed("lossless JPEG data is truncated");
    truncated.may_decode = cut > l.data_at + (bytes.size() - l.data_at) / 2;
    return truncated;
  };
  corvanthel_raw::testing::expect_cuts(
      bytes,
      {8, 10, 11, l.ifd0_at + 1, l.ifd0_at + 2, l.raw_ifd_at + 1, l.raw_ifd_at + 20,
       l.raw_ifd_at + 26, l.data_at - 1, l.data_at, l.data_at + 1, l.data_at + 5, l.data_at + 7, bytes.size() - 4,
       bytes.size()},
      expected, "CR2");
}

TEST(Cr2, HostileFieldsAreRefusedWithTheirTexts) {
  const TiffWriter w(true);
  const auto sof3_claiming = [](std::vector<std::uint8_t> bytes, std::uint16_t lines,
                                std::uint16_t samples) {
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i)
      if (bytes[i] == 0xFF && bytes[i + 1] == 0xC3) {
        bytes[i + 5] = std::uint8_t(lines >> 8), bytes[i + 6] = std::uint8_t(lines);
        bytes[i + 7] = std::uint8_t(samples >> 8), bytes[i + 8] = std::uint8_t(samples);
        break;
      }
    return bytes;
  };
  const auto file = [&](std::vector<corvanthel_raw::testing::Field> raw_fields,
                        std::optional<std::vector<corvanthel_raw::testing::Field>> note = {}) {
    Cr2Spec s;
    s.width = 64, s.height = 20, s.components = 4, s.raw_fields = std::move(raw_fields);
    s.maker_note = std::move(note);
    return corvanthel_raw::testing::write_cr2(s, cr2_noise(64, 20));
  };
  const auto& limits = corvanthel_raw::kImportLimits;
  // Each with its error, or none when it decodes to the written samples.
  corvanthel_raw::testing::expect_hostile(
      {
          {"StripOffsets past the end", file({w.longs(273, {0xFFFFFFF0})}),
           RawError::malformed("CR2 raw data lies outside the file")},
          {"StripOffsets unreadable", file({w.rationals(273, {1, 0}, 10)}),
           RawError::malformed("CR2 raw data offset missing")},
          {"StripByteCounts past the end: cut to the file", file({w.longs(279, {0xFFFFFFF0})}), {}},
          {"slices wider than the frame", file({w.shorts(50752, {1, 65535, 65535})}),
           RawError::malformed("CR2 slices do not match the JPEG frame")},
          {"slices of width 0", file({w.shorts(50752, {0, 0, 0})}), {}},
          {"a frame of 65535 lines of 65535 samples, four components",
           sof3_claiming(file({}), 65535, 65535),
           RawError::limits(fmt::format("{} pixels exceed {}", std::uint64_t{65535} * 4 * 65535,
                                        limits.max_pixels))},
          {"slices 524,280 wide of a frame of 65534 lines of 65535 samples",
           sof3_claiming(file({w.shorts(50752, {7, 65535, 65535})}), 65534, 65535),
           RawError::limits(fmt::format("dimensions 524280x32767 exceed {}x{}", limits.max_width,
                                        limits.max_height))},
          {"a frame of 0 lines", sof3_claiming(file({}), 0, 16),
           RawError::malformed("unsupported SOF3 (14-bit, 16x0, 4 components)")},
          // Maker-note data past the end or out of range never fails: the defaults apply.
          {"sensor area of 65535s",
           file({}, std::vector{w.shorts(0x00E0, {34, 64, 20, 0, 0, 65535, 65535, 65535, 65535, 0,
                                                  0, 0, 0, 0, 0, 0, 0})}),
           {}},
          {"colour data claiming 2^31 values",
           file({}, std::vector{corvanthel_raw::testing::Field{0x4001, 3, 0x80000000u,
                                                               w.ints({0xFFFFFF00}, 4)}}),
           {}},
      },
      cr2_noise(64, 20));
}

}  // namespace
