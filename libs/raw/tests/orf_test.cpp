// The Olympus ORF decoder on files the tests write: samples against LibRaw's reading and the
// scene in each header, the maker note's sub-directories in both layouts (levels, valid bits,
// white balance, crop, the preview's range), and the refusals.
#include "corvanthel_raw/orf.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_raw/preview.hpp"
#include "magick_jpeg.hpp"
#include "cuts.hpp"
#include "orf_writer.hpp"
#include "raw_peers.hpp"

namespace {

using corvanthel_raw::RawError;
using corvanthel_raw::testing::OrfSpec;
using corvanthel_raw::testing::TiffWriter;

std::vector<std::uint16_t> orf_scene(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint16_t> v;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      v.push_back(static_cast<std::uint16_t>(100 + (x * 53 + y * 29) % 3900));
  return v;
}

// The written scene in every header; the peers' reading is checked on the packed twins below.
TEST(Orf, WrittenFilesEqualTheirScenesInEveryHeader) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view signature;
    const char* cfa;
    bool layout_a;
  } cases[] = {{"IIRO"sv, "RGGB", true}, {"IIRS"sv, "GRBG", false}, {"MMOR"sv, "GBRG", true},
               {"MMOR"sv, "BGGR", false}, {"II*\0"sv, "RGGB", true}};
  for (const auto& c : cases) {
    OrfSpec s;
    s.signature = std::string(c.signature), s.cfa = c.cfa, s.layout_a = c.layout_a;
    s.width = 64, s.height = 48;
    const auto scene = orf_scene(64, 48);
    const auto file = corvanthel_raw::testing::write_orf(s, scene);
    EXPECT_EQ(corvanthel_raw::identify(file.bytes), corvanthel_raw::RawKind::Orf) << c.cfa;
    const auto r = corvanthel_raw::decode(file.bytes, corvanthel_raw::kImportLimits);
    ASSERT_TRUE(r) << c.cfa << ": " << r.error();
    EXPECT_EQ(r->samples, scene) << c.cfa;
    std::string pattern;
    for (const std::uint8_t v : r->cfa->pattern) pattern += "RGB"[v];
    EXPECT_EQ(pattern, c.cfa);
    EXPECT_EQ(r->make, "OLYMPUS CORPORATION");
    EXPECT_EQ(r->notices, (std::vector<std::string>{"ORF: black level not recorded; assumed 0"}));
  }
}

// LibRaw and dcraw read every unpacked ORF as Olympus-compressed data, but read 12-bit packed
// strips (which ours refuses) as they are. So each file is written twice with the same maker
// note, unpacked for ours and packed for the peers: LibRaw's samples and pattern, and dcraw's
// samples, pattern, as-shot multipliers, black (the lowest of the four) and white agree with
// ours, in every header and both maker-note layouts.
TEST(Orf, PackedTwinsEqualLibRawsAndDcrawsReading) {
  using namespace std::string_view_literals;
  const bool dcraw = corvanthel_raw::testing::dcraw_present();
  const struct {
    std::string_view signature;
    const char* cfa;
    bool layout_a;
    const char* dcraw_pattern;
  } cases[] = {{"IIRO"sv, "RGGB", true, "RG/GB"},   {"IIRS"sv, "GRBG", false, "GR/BG"},
               {"MMOR"sv, "GBRG", true, "GB/RG"},   {"MMOR"sv, "BGGR", false, "BG/GR"},
               {"II*\0"sv, "GBRG", false, "GB/RG"}, {"IIRO"sv, "BGGR", true, "BG/GR"}};
  for (const auto& c : cases) {
    const TiffWriter w(c.signature[0] == 'I');
    OrfSpec s;
    s.signature = std::string(c.signature), s.cfa = c.cfa, s.layout_a = c.layout_a;
    s.width = 64, s.height = 48;
    s.image_processing = std::vector<corvanthel_raw::testing::Field>{
        w.shorts(0x0100, {512, 384}), w.shorts(0x0600, {100, 101, 102, 103}),
        w.shorts(0x0611, {12})};
    const auto scene = orf_scene(64, 48);
    const std::string name =
        std::string(c.signature.substr(0, 2)) + c.cfa + (c.layout_a ? " A" : " B");
    const auto ours = corvanthel_raw::decode(corvanthel_raw::testing::write_orf(s, scene).bytes,
                                             corvanthel_raw::kImportLimits);
    ASSERT_TRUE(ours) << name << ": " << ours.error();
    s.strip = corvanthel_raw::testing::olympus_packed12(scene);
    s.ifd0_fields = {w.shorts(258, {12})};
    const std::vector<std::uint8_t> packed = corvanthel_raw::testing::write_orf(s, scene).bytes;
    EXPECT_EQ(corvanthel_raw::decode(packed, corvanthel_raw::kImportLimits).error(),
              RawError::unsupported("Olympus compressed (or packed) ORF is not decoded"))
        << name;
    std::string why;
    const auto peer = corvanthel_raw::testing::libraw_read(packed, &why);
    ASSERT_TRUE(peer) << name << ": LibRaw: " << why;
    EXPECT_EQ(std::pair(ours->width, ours->height), std::pair(peer->width, peer->height)) << name;
    EXPECT_EQ(ours->samples, peer->samples) << name;
    EXPECT_EQ(peer->colours, c.cfa) << name;
    if (!dcraw) continue;
    const auto other =
        corvanthel_raw::testing::dcraw_read(packed, "orf_twin.orf", ::testing::TempDir());
    ASSERT_TRUE(other) << name << ": dcraw read nothing";
    EXPECT_EQ(std::pair(ours->width, ours->height), std::pair(other->width, other->height)) << name;
    EXPECT_EQ(ours->samples, other->samples) << name;
    EXPECT_EQ(other->pattern, c.dcraw_pattern) << name;
    EXPECT_EQ(ours->as_shot_multipliers, other->multipliers) << name;
    EXPECT_EQ(*std::ranges::min_element(ours->black.values), float(other->darkness)) << name;
    EXPECT_EQ(ours->white[0], float(other->saturation)) << name;
  }
  if (!dcraw) GTEST_SKIP() << "dcraw missing: checked against LibRaw alone";
}

TEST(Orf, MakerNoteSubDirectoriesInBothLayouts) {
  for (const bool layout_a : {true, false})
    for (const char* signature : {"IIRO", "MMOR"}) {
      const TiffWriter w(signature[0] == 'I');
      OrfSpec s;
      s.signature = signature, s.layout_a = layout_a, s.cfa = "GBRG";
      s.width = 64, s.height = 48;
      s.image_processing = std::vector<corvanthel_raw::testing::Field>{
          w.shorts(0x0100, {512, 384}), w.shorts(0x0600, {100, 101, 102, 103}),
          w.shorts(0x0611, {12}),       w.shorts(0x0612, {4}),
          w.shorts(0x0613, {2}),        w.shorts(0x0614, {50}),
          w.shorts(0x0615, {60})};
      s.camera_settings = std::vector<corvanthel_raw::testing::Field>{w.longs(0x0101, {5000}),
                                                                      w.longs(0x0102, {900000})};
      const auto file = corvanthel_raw::testing::write_orf(s, orf_scene(64, 48));
      const std::string name = std::string(signature) + (layout_a ? " A" : " B");
      const auto r = corvanthel_raw::decode(file.bytes, corvanthel_raw::kImportLimits);
      ASSERT_TRUE(r) << name << ": " << r.error();
      // GBRG positions take green, blue, red, green of the RGGB-ordered levels.
      EXPECT_EQ(r->black, (corvanthel_raw::BlackLevels{{101, 103, 100, 102}, {}, {}, 2, 2})) << name;
      EXPECT_EQ(r->white, (std::array<float, 3>{4095, 4095, 4095})) << name;
      EXPECT_EQ(r->as_shot_multipliers, (std::array{2.0, 1.0, 1.5})) << name;
      EXPECT_EQ(r->crop, (corvanthel_raw::Rect{4, 2, 50, 46})) << name;
      EXPECT_TRUE(r->notices.empty()) << name;
      // The preview range counts from the note in layout A, from the file in layout B.
      const auto tiff = corvanthel_raw::Tiff::open(file.bytes);
      ASSERT_TRUE(tiff);
      EXPECT_EQ(corvanthel_raw::orf::preview_range(*tiff),
                (std::pair<std::uint64_t, std::uint64_t>{(layout_a ? file.note_at : 0) + 5000,
                                                         900000}))
          << name;
    }
}

TEST(Orf, ValidBitsAndWhiteLevel) {
  const TiffWriter w(true);
  OrfSpec s;
  s.width = 16, s.height = 8;
  std::vector<std::uint16_t> scene(16 * 8, 1000);
  scene[5] = 4095;
  const auto decode = [&](std::vector<corvanthel_raw::testing::Field> fields,
                          const std::vector<std::uint16_t>& samples) {
    s.image_processing = std::move(fields);
    return corvanthel_raw::decode(corvanthel_raw::testing::write_orf(s, samples).bytes,
                                  corvanthel_raw::kImportLimits);
  };
  // 12 valid bits with samples up to 4,095: no shift.
  auto r = decode({w.shorts(0x0611, {12})}, scene);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->samples, scene);
  EXPECT_EQ(r->white[0], 4095.0f);
  // A sample of 65,520: the data is left-aligned, every sample shifted right by 4.
  std::vector<std::uint16_t> left = scene;
  for (std::uint16_t& v : left) v = static_cast<std::uint16_t>(v << 4);
  r = decode({w.shorts(0x0611, {12})}, left);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->samples, scene);
  EXPECT_EQ(r->white[0], 4095.0f);
  // 7 or 17 valid bits are ignored: the flat scene's plateau sets the level.
  for (const std::uint32_t bits : {7u, 17u}) {
    r = decode({w.shorts(0x0611, {bits})}, std::vector<std::uint16_t>(16 * 8, 1000));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->white[0], 995.0f) << bits;
  }
  // Crop reaching past the image is refused whole; tag 0x011F sets green's level.
  r = decode({w.shorts(0x0612, {20}), w.shorts(0x0613, {0}), w.shorts(0x0614, {4}),
              w.shorts(0x0615, {4}), w.shorts(0x0100, {600, 300}), w.shorts(0x011F, {300})},
             scene);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->crop, (corvanthel_raw::Rect{0, 0, 16, 8}));
  EXPECT_EQ(r->as_shot_multipliers, (std::array{2.0, 1.0, 1.0}));
}

TEST(Orf, RefusalTexts) {
  const TiffWriter w(true);
  const auto file = [&](OrfSpec s) {
    s.width = s.width ? s.width : 16, s.height = s.height ? s.height : 8;
    return corvanthel_raw::testing::write_orf(
               s, std::vector<std::uint16_t>(std::size_t{s.width} * s.height, 500))
        .bytes;
  };
  OrfSpec packed;
  packed.strip = std::vector<std::uint8_t>(16 * 8 * 3 / 2, 0);
  OrfSpec compressed;
  compressed.ifd0_fields = {w.shorts(259, {2})};
  OrfSpec no_pattern;
  no_pattern.ifd0_fields = {w.shorts(33421, {0, 0})};
  OrfSpec non_bayer;
  non_bayer.ifd0_fields = {w.shorts(33421, {1, 4}), {33422, 1, 4, {0, 1, 1, 2}}};
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    RawError error;
  } cases[] = {
      {"12-bit packed", file(packed),
       RawError::unsupported("Olympus compressed (or packed) ORF is not decoded")},
      {"compressed", file(compressed),
       RawError::unsupported("Olympus compressed (or packed) ORF is not decoded")},
      {"no pattern", file(no_pattern), RawError::unsupported("ORF: CFA pattern not recorded")},
      {"1 × 4 pattern", file(non_bayer), RawError::unsupported("ORF: non-Bayer CFA")},
  };
  for (const auto& c : cases) {
    const auto r = corvanthel_raw::decode(c.bytes, corvanthel_raw::kImportLimits);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

// The preview finder takes an Olympus file's preview from the camera-settings range.
TEST(Orf, PreviewFromTheCameraSettings) {
  const auto jpeg = corvanthel_raw::testing::magick_jpeg(40, 30);
  ASSERT_FALSE(jpeg.empty()) << "ImageMagick failed";
  const TiffWriter w(true);
  OrfSpec s;
  s.width = 16, s.height = 8, s.layout_a = false, s.preview = jpeg;
  s.camera_settings = std::vector<corvanthel_raw::testing::Field>{
      w.longs(0x0101, {8}), w.longs(0x0102, {static_cast<std::uint32_t>(jpeg.size())})};
  const auto file =
      corvanthel_raw::testing::write_orf(s, std::vector<std::uint16_t>(16 * 8, 500));
  ASSERT_EQ(file.preview_at, 8u);
  const auto p = corvanthel_raw::preview::embedded_preview(file.bytes);
  ASSERT_TRUE(p);
  EXPECT_EQ(std::pair(p->width, p->height), std::pair(40u, 30u));
  EXPECT_EQ(p->data.data(), file.bytes.data() + 8);
}

// exiftool, a reader of its own, finds the writer's Olympus maker note in both layouts and the
// tags where the decoder looks: the image-processing levels, valid bits and crop, and the
// camera settings' preview range.
TEST(Orf, ExiftoolReadsTheWrittenOlympusMakerNote) {
  if (!corvanthel_raw::testing::exiftool_present()) GTEST_SKIP() << "exiftool missing";
  for (const bool layout_a : {true, false}) {
    const TiffWriter w(true);
    OrfSpec s;
    s.width = 16, s.height = 8, s.layout_a = layout_a;
    s.image_processing = std::vector<corvanthel_raw::testing::Field>{
        w.shorts(0x0100, {512, 384}), w.shorts(0x011F, {256}),
        w.shorts(0x0600, {100, 101, 102, 103}), w.shorts(0x0611, {12}),
        w.shorts(0x0612, {4}), w.shorts(0x0613, {2}), w.shorts(0x0614, {10}),
        w.shorts(0x0615, {6})};
    s.camera_settings = std::vector<corvanthel_raw::testing::Field>{w.longs(0x0101, {5000}),
                                                                    w.longs(0x0102, {900})};
    const auto file =
        corvanthel_raw::testing::write_orf(s, std::vector<std::uint16_t>(16 * 8, 500));
    const std::string out = corvanthel_raw::testing::exiftool_listing(
        file.bytes, layout_a ? "orf_note_a.orf" : "orf_note_b.orf", ::testing::TempDir());
    EXPECT_EQ(
        corvanthel_raw::testing::missing_lines(
            out, "[Olympus]",
            {"WB_RBLevels                     : 512 384", "WB_GLevel                       : 256",
             "BlackLevel2                     : 100 101 102 103",
             "ValidBits                       : 12", "CropLeft                        : 4",
             "CropTop                         : 2", "CropWidth                       : 10",
             "CropHeight                      : 6", "PreviewImageLength              : 900"}),
        std::vector<std::string>{})
        << (layout_a ? "A:\n" : "B:\n") << out;
    const auto r = corvanthel_raw::decode(file.bytes, corvanthel_raw::kImportLimits);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->crop, (corvanthel_raw::Rect{4, 2, 10, 6}));
    EXPECT_EQ(r->as_shot_multipliers, (std::array{2.0, 1.0, 1.5}));
  }
}

TEST(Orf, TruncatedFilesAreRefusedWithTheirTexts) {
  // IFD0 and the maker note first, the strip last: a cut in the strip leaves a strip that
  // reaches past the end of the file.
  OrfSpec s;
  s.width = 64, s.height = 48;
  const auto file = corvanthel_raw::testing::write_orf(s, orf_scene(64, 48));
  const std::vector<std::uint8_t>& bytes = file.bytes;
  ASSERT_LT(file.strip_at, bytes.size() / 16);
  // IFD0's entries by tag: 256, 257, 258, 259, 262, 271, 272, 273, 277, 278, 279, ...
  const auto entry_end = [&](std::size_t i) { return file.ifd0_at + 2 + 12 * i; };
  using Outcome = corvanthel_raw::testing::CutOutcome;
  const auto expected = [&](std::size_t cut) -> Outcome {
    if (cut < 8) return {RawError::not_raw()};
    if (cut < file.ifd0_at + 2) return {RawError::malformed("ORF has no IFD0")};
    if (cut >= entry_end(4) && cut < entry_end(11))  // a size without its byte counts
      return {RawError::unsupported("Olympus compressed (or packed) ORF is not decoded")};
    if (cut >= entry_end(11) && cut < bytes.size())
      return {RawError::malformed("raw data lies outside the file")};
    return {};
  };
  corvanthel_raw::testing::expect_cuts(
      bytes,
      {7, file.ifd0_at + 1, entry_end(4), entry_end(10), entry_end(11), file.strip_at,
       file.strip_at + 1, bytes.size() - 1, bytes.size()},
      expected, "ORF");
}

TEST(Orf, HostileFieldsAreRefusedWithTheirTexts) {
  const TiffWriter w(true);
  const auto file = [&](std::vector<corvanthel_raw::testing::Field> fields,
                        std::optional<std::vector<corvanthel_raw::testing::Field>> processing = {}) {
    OrfSpec s;
    s.width = 16, s.height = 8, s.ifd0_fields = std::move(fields);
    s.image_processing = std::move(processing);
    return corvanthel_raw::testing::write_orf(s, orf_scene(16, 8)).bytes;
  };
  const auto& limits = corvanthel_raw::kImportLimits;
  // Each with its error, or none when it decodes to the written samples.
  corvanthel_raw::testing::expect_hostile(
      {
          {"strip past the end", file({w.longs(273, {0xFFFFFF00})}),
           RawError::malformed("raw data lies outside the file")},
          {"strip byte count past the end", file({w.longs(279, {0xFFFFFF00})}),
           RawError::malformed("raw data lies outside the file")},
          // Two strips of four rows claimed, one given.
          {"rows left uncovered", file({w.longs(278, {4})}),
           RawError::malformed("missing strip offsets")},
          {"65535 × 65535 pixels on a strip of 256 bytes",
           file({w.longs(256, {65535}), w.longs(257, {65535})}),
           RawError::unsupported("Olympus compressed (or packed) ORF is not decoded")},
          {"40000 × 40000 pixels claiming their bytes",
           file({w.longs(256, {40000}), w.longs(257, {40000}), w.longs(278, {40000}),
                 w.longs(279, {0xFFFFFFFE})}),
           RawError::limits(fmt::format("{} pixels exceed {}", std::uint64_t{40000} * 40000,
                                        limits.max_pixels))},
          {"width 0", file({w.longs(256, {0})}), RawError::malformed("zero-sized image 0x8")},
          // The maker note's data out of reach or out of range never fails: the defaults apply.
          {"EXIF directory past the end", file({w.longs(34665, {0xFFFFFF00})}), {}},
          {"crop and valid bits out of range",
           file({}, std::vector{w.longs(0x0611, {0xFFFFFFFF}), w.longs(0x0612, {0xFFFFFFFF}),
                                w.longs(0x0613, {0}), w.longs(0x0614, {0xFFFFFFFF}),
                                w.longs(0x0615, {1})}),
           {}},
          {"black levels claiming 2^31 values",
           file({}, std::vector{corvanthel_raw::testing::Field{0x0600, 3, 0x80000000u,
                                                               w.ints({0xFFFFFF00}, 4)}}),
           {}},
      },
      orf_scene(16, 8));
}

}  // namespace
