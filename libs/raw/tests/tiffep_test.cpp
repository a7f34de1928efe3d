// The colour-filter TIFF raw decoder (NEF, ARW, PEF, TIFF/EP raw) on files the tests write:
// samples, sizes and patterns against LibRaw's reading of the same files, the levels, white
// balance and crop from the documented and the makers' tags, the refusals, and the helpers'
// edge cases.
#include "corvanthel_raw/tiffep.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_raw/cr2.hpp"
#include "raw_peers.hpp"
#include "tiffep_writer.hpp"

namespace {

using corvanthel_raw::RawError;
using corvanthel_raw::RawKind;
using corvanthel_raw::testing::Field;
using corvanthel_raw::testing::libraw_read;
using corvanthel_raw::testing::TiffEpSpec;
using corvanthel_raw::testing::TiffWriter;

// A mosaic of a smooth scene with edges, `bits` bits.
std::vector<std::uint16_t> tiffep_scene(std::uint32_t w, std::uint32_t h, std::uint32_t bits) {
  std::vector<std::uint16_t> out;
  const std::uint32_t top = (1u << bits) - 1;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      out.push_back(static_cast<std::uint16_t>(
          std::min<std::uint32_t>(top, 200 + (x * 37 + y * 11) % (top / 2) + ((x / 8) % 2) * 300)));
  return out;
}

std::vector<std::uint8_t> tiffep_file(const TiffEpSpec& s) {
  return corvanthel_raw::testing::write_tiffep(
      s, tiffep_scene(s.width * s.samples_per_pixel, s.height, s.bits));
}

corvanthel_base::Expected<corvanthel_raw::Sensor, RawError> decode_file(const TiffEpSpec& s) {
  return corvanthel_raw::decode(tiffep_file(s), corvanthel_raw::kImportLimits);
}

TEST(TiffEp, WrittenFilesEqualLibRawsReading) {
  // Makes that name each kind, both byte orders, the four Bayer phases, the raw image in a
  // SubIFD beside a colour-filter preview or in IFD0, the pattern as TIFF/EP tags or as the
  // EXIF CFAPattern. LibRaw reads 12-bit samples in the 16-bit words of big-endian files as
  // left-aligned, so the table's 12-bit files are little-endian; it does not read the EXIF
  // CFAPattern, so those files' patterns are checked against the written ones alone.
  const struct {
    const char* make;
    const char* model;
    RawKind kind;
    bool little_endian;
    const char* cfa;
    bool preview, exif_cfa;
    std::uint32_t bits;
  } cases[] = {
      {"NIKON CORPORATION", "NIKON D850", RawKind::Nef, true, "RGGB", true, false, 14},
      {"NIKON CORPORATION", "NIKON D850", RawKind::Nef, false, "GRBG", true, false, 14},
      {"NIKON", "NIKON D3X", RawKind::Nef, true, "BGGR", false, true, 14},
      {"PENTAX", "PENTAX K-1", RawKind::Pef, true, "GBRG", true, false, 14},
      {"PENTAX", "PENTAX K-1", RawKind::Pef, false, "RGGB", false, true, 14},
      {"RICOH IMAGING COMPANY, LTD.", "PENTAX K-1 Mark II", RawKind::Pef, true, "BGGR", true,
       false, 14},
      {"SONY", "ILCE-7RM3", RawKind::Arw, true, "RGGB", true, false, 14},
      {"SONY", "ILCE-7RM3", RawKind::Arw, false, "GBRG", false, false, 12},
      {"Phase One", "IQ180", RawKind::TiffEp, true, "GRBG", true, false, 16},
      {"Corvanthel", "Test Back", RawKind::TiffEp, false, "BGGR", false, false, 14},
      {"Hasselblad", "X1", RawKind::TiffEp, true, "GBRG", true, true, 14},
      {"Phase One", "IQ180", RawKind::TiffEp, false, "RGGB", true, false, 14},
  };
  for (const auto& c : cases) {
    TiffEpSpec s;
    s.width = 64, s.height = 48, s.bits = c.bits, s.make = c.make, s.model = c.model;
    s.little_endian = c.little_endian, s.cfa = c.cfa, s.preview = c.preview,
    s.exif_cfa = c.exif_cfa;
    const std::vector<std::uint8_t> bytes = tiffep_file(s);
    const std::string name = std::string(c.make) + " " + c.cfa + (c.little_endian ? " II" : " MM");
    EXPECT_EQ(corvanthel_raw::identify(bytes), c.kind) << name;
    const auto ours = corvanthel_raw::decode(bytes, corvanthel_raw::kImportLimits);
    ASSERT_TRUE(ours) << name << ": " << ours.error();
    std::string why;
    const auto peer = libraw_read(bytes, &why);
    ASSERT_TRUE(peer) << name << ": LibRaw: " << why;
    EXPECT_EQ(ours->kind, c.kind) << name;
    EXPECT_EQ(std::pair(ours->width, ours->height), std::pair(peer->width, peer->height)) << name;
    EXPECT_EQ(ours->samples, peer->samples) << name;
    if (!c.exif_cfa) {
      EXPECT_EQ(peer->colours, c.cfa) << name;
    }
    ASSERT_TRUE(ours->cfa) << name;
    std::string pattern;
    for (const std::uint8_t v : ours->cfa->pattern) pattern += "RGB"[v];
    EXPECT_EQ(pattern, c.cfa) << name;
    EXPECT_EQ(ours->make, c.make) << name;
    EXPECT_EQ(ours->model, c.model) << name;
  }
}

TEST(TiffEp, LevelsWhiteBalanceAndCropFromTheirTags) {
  TiffWriter le(true);
  const auto nikon_rationals = [&](std::uint16_t tag, std::initializer_list<std::uint64_t> pairs) {
    return le.rationals(tag, pairs);
  };
  struct Case {
    const char* name;
    const char* make;
    const char* cfa;
    std::vector<Field> raw_fields;
    std::optional<std::vector<Field>> nikon_note;
    corvanthel_raw::BlackLevels black;
    std::optional<std::array<double, 3>> multipliers;
    std::vector<std::string> notices;
  };
  using corvanthel_raw::BlackLevels;
  const Case cases[] = {
      {"BlackLevel's first value", "PENTAX", "RGGB", {le.shorts(50714, {512, 600})}, {},
       BlackLevels::uniform(512), {}, {}},
      {"Sony black by position", "SONY", "GBRG", {le.shorts(0x7310, {100, 101, 102, 103})}, {},
       {{101, 103, 100, 102}, {}, {}, 2, 2}, {}, {}},
      {"Sony white balance", "SONY", "RGGB",
       {le.shorts(0x7310, {128, 128, 128, 128}), le.shorts(0x7313, {2000, 1000, 1000, 1500})}, {},
       {{128, 128, 128, 128}, {}, {}, 2, 2}, std::array{2.0, 1.0, 1.5}, {}},
      {"Sony greens of zero", "SONY", "RGGB",
       {le.shorts(0x7310, {128, 128, 128, 128}), le.shorts(0x7313, {2000, 0, 0, 1500})}, {},
       {{128, 128, 128, 128}, {}, {}, 2, 2}, {}, {}},
      {"Sony red out of range", "SONY", "RGGB",
       {le.shorts(0x7310, {128, 128, 128, 128}), le.shorts(0x7313, {9000, 1000, 1000, 1500})}, {},
       {{128, 128, 128, 128}, {}, {}, 2, 2}, {}, {}},
      {"Nikon maker note", "NIKON CORPORATION", "BGGR", {},
       std::vector<Field>{nikon_rationals(0x000C, {2, 1, 3, 2, 1, 1, 1, 1}),
                          le.shorts(0x003D, {600, 601, 602, 603})},
       {{603, 601, 602, 600}, {}, {}, 2, 2}, std::array{2.0, 1.0, 1.5}, {}},
      {"no black level", "PENTAX", "RGGB", {}, {}, BlackLevels::uniform(0), {},
       {"PEF: black level not recorded in a documented tag; assumed 0"}},
  };
  for (const Case& c : cases) {
    TiffEpSpec s;
    s.width = 64, s.height = 48, s.make = c.make, s.cfa = c.cfa, s.raw_fields = c.raw_fields;
    s.nikon_note = c.nikon_note;
    const auto r = decode_file(s);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->black, c.black) << c.name;
    EXPECT_EQ(r->as_shot_multipliers, c.multipliers) << c.name;
    EXPECT_EQ(r->notices, c.notices) << c.name;
  }

  // White level: WhiteLevel when positive, else the clip estimate of the samples: a flat scene
  // is one plateau (its value × 0.995); one bright sample among 3,072 is no plateau (the bit
  // depth's maximum).
  TiffEpSpec s;
  s.width = 64, s.height = 48, s.make = "PENTAX", s.bits = 14;
  s.raw_fields = {le.shorts(50717, {16000})};
  EXPECT_EQ(decode_file(s)->white, (std::array<float, 3>{16000, 16000, 16000}));
  s.raw_fields = {le.shorts(50717, {0})};
  std::vector<std::uint16_t> flat(64 * 48, 1000);
  const auto white_of = [&](const std::vector<std::uint16_t>& samples) {
    const auto r = corvanthel_raw::decode(corvanthel_raw::testing::write_tiffep(s, samples),
                                          corvanthel_raw::kImportLimits);
    return r ? r->white[0] : -1.0f;
  };
  EXPECT_EQ(white_of(flat), 995.0f);
  flat[100] = 5000;
  EXPECT_EQ(white_of(flat), 16383.0f);

  // Default crop: halves round away from zero, sizes past the edge are cut there, anything
  // unusable keeps the whole image; orientation from IFD0.
  const struct {
    std::vector<Field> fields;
    corvanthel_raw::Rect crop;
  } crops[] = {
      {{le.rationals(50719, {17, 2, 8, 1}), le.longs(50720, {40, 30})}, {9, 8, 40, 30}},
      {{le.longs(50719, {20, 10}), le.longs(50720, {100, 100})}, {20, 10, 44, 38}},
      {{le.longs(50719, {64, 0}), le.longs(50720, {10, 10})}, {0, 0, 64, 48}},
      {{le.longs(50719, {2, 2})}, {0, 0, 64, 48}},
  };
  for (const auto& c : crops) {
    s.raw_fields = c.fields;
    s.orientation = 6;
    const auto r = decode_file(s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->crop, c.crop) << c.crop.x;
    EXPECT_EQ(r->orientation, 6);
  }
}

TEST(TiffEp, RefusalTexts) {
  TiffWriter le(true);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    RawError error;
  };
  const auto spec = [](const char* make) {
    TiffEpSpec s;
    s.width = 64, s.height = 48, s.make = make;
    return s;
  };
  TiffEpSpec nikon_compressed = spec("NIKON CORPORATION");
  nikon_compressed.compression = 34713;
  TiffEpSpec pentax_compressed = spec("PENTAX");
  pentax_compressed.compression = 65535;
  TiffEpSpec no_pattern = spec("PENTAX");
  no_pattern.raw_fields = {le.shorts(33421, {0, 0})};
  no_pattern.preview = false;
  TiffEpSpec six_by_six = spec("Phase One");
  Field pattern{33422, 1, 36, std::vector<std::uint8_t>(36, 1)};
  pattern.data[0] = 0, pattern.data[7] = 2;
  six_by_six.raw_fields = {le.shorts(33421, {6, 6}), pattern};
  six_by_six.preview = false;
  TiffEpSpec three_samples = spec("NIKON CORPORATION");
  three_samples.samples_per_pixel = 3;
  three_samples.preview = false;
  // A colour-filter photometric nowhere but in a directory without size, and Sony's markers.
  TiffWriter sony(true);
  sony.set_first(sony.ifd({TiffWriter::text(271, "SONY"), sony.shorts(0x7000, {0})}));
  const Case cases[] = {
      {"Nikon compressed", tiffep_file(nikon_compressed),
       RawError::unsupported("Nikon compressed NEF")},
      {"Pentax compressed", tiffep_file(pentax_compressed),
       RawError::unsupported("Pentax compressed PEF")},
      {"no pattern", tiffep_file(no_pattern),
       RawError::unsupported("PEF: CFA pattern not recorded")},
      {"6 × 6 pattern", tiffep_file(six_by_six), RawError::unsupported("6x6 non-Bayer CFA")},
      {"three samples", tiffep_file(three_samples),
       RawError::unsupported("CFA data with 3 samples per pixel")},
      {"Sony without a CFA image", sony.bytes,
       RawError::unsupported("Sony reduced-size (M / S) lossless ARW")},
  };
  for (const Case& c : cases) {
    const auto r = corvanthel_raw::decode(c.bytes, corvanthel_raw::kImportLimits);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // Without any colour-filter directory the decoder names the kind it was given.
  const std::vector<std::uint8_t> plain = [] {
    TiffWriter w(true);
    w.set_first(w.ifd({TiffWriter::text(271, "NIKON"), w.shorts(262, {2})}));
    return w.bytes;
  }();
  const auto tiff = corvanthel_raw::Tiff::open(plain);
  ASSERT_TRUE(tiff);
  EXPECT_EQ(corvanthel_raw::tiffep::decode(*tiff, RawKind::Nef, corvanthel_raw::kImportLimits)
                .error(),
            RawError::unsupported("NEF: no CFA image found"));
}

TEST(TiffEp, TheLargerOfTwoColourFilterImagesAndTheLaterOfEqualOnes) {
  // The preview is 16 × 12 and the raw 64 × 48: the raw is decoded. A preview as large as the
  // raw image, written after it in the directory walk order (IFD0 first, then its SubIFD),
  // wins: its samples (all 100) are the ones decoded.
  TiffEpSpec s;
  s.width = 64, s.height = 48, s.make = "PENTAX";
  const auto r = decode_file(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(std::pair(r->width, r->height), std::pair(64u, 48u));
  s.width = 16, s.height = 12;
  const std::vector<std::uint16_t> ramp = [] {
    std::vector<std::uint16_t> v(16 * 12);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>(i);
    return v;
  }();
  const auto equal = corvanthel_raw::decode(corvanthel_raw::testing::write_tiffep(s, ramp),
                                            corvanthel_raw::kImportLimits);
  ASSERT_TRUE(equal) << equal.error();
  EXPECT_EQ(equal->samples, ramp);
}

TEST(TiffEp, BlackLevelsByPosition) {
  const struct {
    const char* cfa;
    std::vector<double> values;
    std::optional<std::array<float, 4>> out;
  } cases[] = {
      {"GBRG", {128, 128, 128, 128}, std::array<float, 4>{128, 128, 128, 128}},
      {"GBRG", {100, 101, 102, 103}, std::array<float, 4>{101, 103, 100, 102}},
      {"RGGB", {100, 101, 102, 103}, std::array<float, 4>{100, 101, 102, 103}},
      {"BGGR", {100, 101, 102, 103}, std::array<float, 4>{103, 101, 102, 100}},
      {"GRBG", {100, 101, 102, -0.0}, std::array<float, 4>{101, 100, 0, 102}},
      {"RGGB", {100, 101, 102}, std::nullopt},
      {"RGGB", {100, 101, 102, -1}, std::nullopt},
      {"RGGB", {100, NAN, 102, 103}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto cfa = corvanthel_raw::Cfa::bayer(c.cfa);
    ASSERT_TRUE(cfa);
    EXPECT_EQ(corvanthel_raw::tiffep::rggb_by_position(*cfa, c.values), c.out) << c.cfa;
  }
}

TEST(TiffEp, ClipLevelFindsAPlateau) {
  // 3,000,000 samples (step 1), 1,600 at 15,000 and the rest below 14,900: 1,600 × 2,000 is at
  // least 3,000,000, so the level is 15,000 × 0.995; with 1,000 of them it is not.
  std::vector<std::uint16_t> samples(3'000'000);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::uint16_t>(i % 14'000);
  for (std::size_t i = 0; i < 1600; ++i) samples[i * 1800] = 15'000;
  EXPECT_EQ(corvanthel_raw::cr2::clip_level(samples, 14), 14'925.0f);
  for (std::size_t i = 1000; i < 1600; ++i) samples[i * 1800] = 100;
  EXPECT_EQ(corvanthel_raw::cr2::clip_level(samples, 14), 16'383.0f);
  EXPECT_EQ(corvanthel_raw::cr2::clip_level({}, 12), 4095.0f);
  EXPECT_EQ(corvanthel_raw::cr2::clip_level(std::vector<std::uint16_t>(10, 0), 20), 65535.0f);
}

// exiftool, a reader of its own, finds the writer's Nikon maker note and the tags where the
// decoder looks for them.
TEST(TiffEp, ExiftoolReadsTheWrittenNikonMakerNote) {
  if (!corvanthel_raw::testing::exiftool_present()) GTEST_SKIP() << "exiftool missing";
  TiffWriter le(true);
  TiffEpSpec s;
  s.width = 16, s.height = 12, s.make = "NIKON CORPORATION", s.model = "NIKON D850";
  s.nikon_note = std::vector<Field>{le.rationals(0x000C, {2, 1, 3, 2, 1, 1, 1, 1}),
                                    le.shorts(0x003D, {600, 601, 602, 603})};
  const std::vector<std::uint8_t> bytes = tiffep_file(s);
  const std::string out = corvanthel_raw::testing::exiftool_listing(bytes, "tiffep_nikon_note.nef",
                                                                    ::testing::TempDir());
  EXPECT_NE(out.find("[Nikon]         WB_RBLevels                     : 2 1.5 1 1"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[Nikon]         BlackLevel                      : 600 601 602 603"),
            std::string::npos)
      << out;
  const auto r = corvanthel_raw::decode(bytes, corvanthel_raw::kImportLimits);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->as_shot_multipliers, (std::array{2.0, 1.0, 1.5}));
  EXPECT_EQ(r->black.values, (std::vector<float>{600, 601, 602, 603}));
}

// Each kind's file cut at every sixteenth of its length: an error or a record, never a crash,
// and a record's samples fill its size.
TEST(TiffEp, TruncatedFilesFail) {
  TiffWriter le(true);
  std::vector<std::vector<std::uint8_t>> files;
  TiffEpSpec nef;
  nef.width = 32, nef.height = 16, nef.make = "NIKON CORPORATION";
  nef.nikon_note = std::vector<Field>{le.shorts(0x003D, {600, 601, 602, 603})};
  files.push_back(tiffep_file(nef));
  TiffEpSpec pef = nef;
  pef.make = "PENTAX", pef.nikon_note.reset(), pef.exif_cfa = true, pef.preview = false;
  files.push_back(tiffep_file(pef));
  TiffEpSpec arw = nef;
  arw.make = "SONY", arw.nikon_note.reset(), arw.little_endian = false;
  arw.raw_fields = {TiffWriter(false).shorts(0x7310, {1, 2, 3, 4})};
  files.push_back(tiffep_file(arw));
  for (std::size_t f = 0; f < files.size(); ++f)
    for (std::size_t k = 0; k < 16; ++k) {
      const std::vector<std::uint8_t> cut(
          files[f].begin(), files[f].begin() + std::ptrdiff_t(files[f].size() * k / 16));
      const auto r = corvanthel_raw::decode(cut, corvanthel_raw::kImportLimits);
      if (r) {
        EXPECT_EQ(r->samples.size(), std::size_t{r->width} * r->height) << f << " " << k;
      } else {
        EXPECT_NE(r.error().code, RawError::Code::Limits) << f << " " << k;
      }
    }
}

}  // namespace
