// DNG files that the tests' writer makes, decoded and checked against the scenes they were made
// from and against LibRaw's reading of the same files (samples, sizes, levels and colour filter
// layout), and every refusal and notice of the decoder with its text.
#include "corvanthel_raw/dng.hpp"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "dng_writer.hpp"

namespace {

using corvanthel_raw::RawError;
using corvanthel_raw::RawKind;
using corvanthel_raw::Sensor;
using corvanthel_raw::testing::DngSpec;
using corvanthel_raw::testing::Field;
using corvanthel_raw::testing::Packing;
using corvanthel_raw::testing::TiffWriter;
using corvanthel_raw::testing::write_dng;

// A scene of gradients and edges, below 2^bits.
std::vector<std::uint16_t> dng_scene(std::uint32_t w, std::uint32_t h, std::uint32_t spp,
                                     std::uint32_t bits) {
  // Samples come out row by row with the spp values of a pixel side by side, the order in which
  // Sensor::samples and LibRawView::samples are compared, so vectors can be tested for equality
  // directly.
  std::vector<std::uint16_t> out;
  // The largest value that fits in the given bits, 255 for 8 and 65535 for 16. The shift needs
  // bits below 32.
  const std::uint32_t top = (1u << bits) - 1;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t k = 0; k < spp; ++k) {
        // The modulo keeps the sum of the x ramp, the row step and the channel offset within
        // 0..top. For 8 bits, w = 30, x = 29, y = 21, k = 0: 246 + 147 = 393, which wraps to 137.
        std::uint32_t v = (x * top / w + y * 7 + k * 97) % (top + 1);
        // Inverting some of the 6 × 4 blocks makes hard edges, and top - v stays in range because
        // v is at most top. In the example above 29 / 6 + 21 / 4 = 9 divides by 3, so 137 becomes
        // 118.
        if ((x / 6 + y / 4) % 3 == 0) v = top - v;
        out.push_back(static_cast<std::uint16_t>(v));
      }
  return out;
}

// Gives the decoder the import limits unless a test passes its own; the refusal test does so to
// have 24 × 24 = 576 pixels exceed a limit of 100.
corvanthel_base::Expected<Sensor, RawError> decode(
    const std::vector<std::uint8_t>& bytes,
    corvanthel_raw::Limits limits = corvanthel_raw::kImportLimits) {
  return corvanthel_raw::decode(bytes, limits);
}

// What LibRaw reads of a file.
struct LibRawView {
  std::uint32_t width = 0, height = 0, left = 0, top = 0;
  std::vector<std::uint16_t> samples;  // spp values a pixel
  unsigned maximum = 0, black = 0;
  std::string colours;  // the CFA colours of the top-left 2 × 2 block, row-major, as letters
};

// LibRaw reads from the caller's memory after open_buffer returns, so the by-value parameter must
// live until unpack is done. Returns nullopt, with a test failure already recorded, when LibRaw
// cannot open or unpack the file.
std::optional<LibRawView> libraw_view(std::vector<std::uint8_t> bytes, std::uint32_t spp) {
  // A LibRaw object is very large, so it lives on the heap and not on the stack.
  auto lr = std::make_unique<LibRaw>();
  const int opened = lr->open_buffer(bytes.data(), bytes.size());
  // unpack runs only after a successful open; otherwise the open error is carried on, so the
  // single check below reports whichever step failed.
  const int unpacked = opened == LIBRAW_SUCCESS ? lr->unpack() : opened;
  if (unpacked != LIBRAW_SUCCESS) {
    // ADD_FAILURE works here because it does not return; the ASSERT macros need a function that
    // returns void.
    ADD_FAILURE() << "LibRaw: " << libraw_strerror(unpacked);
    return std::nullopt;
  }
  const auto& sz = lr->imgdata.sizes;
  // The values are matched to the members by position, so reordering the fields of LibRawView
  // would silently mix up sizes, margins or levels of the same type.
  LibRawView v{sz.raw_width,
               sz.raw_height,
               sz.left_margin,
               sz.top_margin,
               {},
               lr->imgdata.color.maximum,
               lr->imgdata.color.black,
               {}};
  const auto& raw = lr->imgdata.rawdata;
  const std::size_t n = std::size_t{v.width} * v.height;
  if (spp == 1 && raw.raw_image) {
    // raw_pitch counts bytes and the samples are two bytes wide, hence raw_pitch / 2 to step a
    // row. Stepping by the pitch and not by the width leaves out any padding at the row ends.
    for (std::uint32_t y = 0; y < v.height; ++y)
      for (std::uint32_t x = 0; x < v.width; ++x)
        v.samples.push_back(raw.raw_image[y * (sz.raw_pitch / 2) + x]);
    // LibRaw may number the second green 3, so index 3 of "RGBG" is G again and both greens give
    // the same letter.
    for (const auto& [r, c] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}})
      v.colours += "RGBG"[lr->COLOR(r, c)];
  } else if (spp == 3 && raw.color3_image) {
    // Pixels are read by one running index, which relies on rows that follow each other without
    // padding.
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < 3; ++k) v.samples.push_back(raw.color3_image[i][k]);
  } else if (spp == 3 && raw.color4_image) {
    // The four-channel buffer holds a fourth value for each pixel; only the first three are
    // copied, to match the scene's layout.
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < 3; ++k) v.samples.push_back(raw.color4_image[i][k]);
  }
  // If LibRaw filled none of the expected buffers, samples is still empty here and the caller's
  // comparison with the decoded samples fails.
  return v;
}

// Each row's spec is written to a file, identified, decoded and compared with its scene first, and
// then with LibRaw's view where peer is set. The two checks complement each other: the scene
// catches an error LibRaw might share, and LibRaw catches one that our writer and decoder might
// share.
TEST(Dng, WrittenFilesEqualTheirScenesAndLibRawsReading) {
  // LibRaw reads the layouts of real files: uncompressed rows in strips, lossless JPEG in
  // tiles or one strip. Uncompressed tiles (which it does not read) are checked against their
  // scenes alone.
  struct Row {
    std::string name;
    DngSpec spec;
    // False skips the comparison with LibRaw; the linear and packed rows below rely on the
    // default.
    bool peer = true;
  };
  std::vector<Row> rows;
  // The sizes do not divide evenly on purpose of coverage: 34 rows in strips of 10 leave a last
  // strip of 4, and tiles of 16 leave 2 image rows in the third row of tiles, while the width of
  // 48 fills exactly 3 tiles.
  const struct {
    const char* name;
    bool ljpeg;
    std::uint32_t tile, rows_per_strip, components;
    bool peer;
  } layouts[] = {{"strips", false, 0, 10, 1, true},
                 {"one strip", false, 0, 0, 1, true},
                 {"tiles", false, 16, 0, 1, false},
                 {"ljpeg strip", true, 0, 0, 1, true},
                 {"ljpeg tiles", true, 16, 0, 2, true}};
  for (const bool le : {true, false})
    for (const auto& l : layouts)
      for (const std::string cfa : {"RGGB", "BGGR", "GRBG", "GBRG"}) {
        DngSpec s;
        s.little_endian = le, s.width = 48, s.height = 34, s.bits = l.ljpeg ? 14 : 16, s.cfa = cfa;
        s.ljpeg = l.ljpeg, s.tile = l.tile, s.rows_per_strip = l.rows_per_strip;
        s.ljpeg_components = l.components;
        rows.push_back({fmt::format("{} {} {}", le ? "II" : "MM", l.name, cfa), s, l.peer});
      }
  for (const bool le : {true, false})
    for (const bool ljpeg : {false, true}) {
      DngSpec s;
      s.little_endian = le, s.width = 26, s.height = 24, s.bits = 16, s.cfa = "", s.ljpeg = ljpeg;
      rows.push_back({fmt::format("{} linear {}", le ? "II" : "MM", ljpeg ? "ljpeg" : "plain"), s});
    }
  // Packed samples need not end on a byte boundary: a row of 30 takes 45 bytes at 12 bits, but
  // 37.5 at 10 bits and 52.5 at 14 bits, so those two rows end in the middle of a byte.
  for (const auto& [bits, packing] : {std::pair{12u, Packing::Bits},
                                      {10u, Packing::Bits},
                                      {8u, Packing::Bytes},
                                      {14u, Packing::Bits}}) {
    DngSpec s;
    // Only the 10-bit row is big-endian, so bit packing is tried in both byte orders.
    s.width = 30, s.height = 22, s.bits = bits, s.packing = packing, s.little_endian = bits != 10;
    // Tag 50717 is the white level, here 1023 for 10 bits. The rows above add no such field, yet
    // the check below expects 2^bits - 1 of them too.
    s.raw_fields = {TiffWriter(s.little_endian).shorts(50717, {(1u << bits) - 1})};
    rows.push_back({fmt::format("{}-bit", bits), s});
  }
  // Guards against a table that has shrunk: the loops give 2 × 5 × 4 mosaic rows, 4 linear and 4
  // packed ones, 48 in all.
  ASSERT_GE(rows.size(), 20u);
  for (auto& [name, spec, peer_reads] : rows) {
    // A Field carries bytes that are already encoded, so its writer must have the byte order of
    // the file it goes into.
    const TiffWriter w(spec.little_endian);
    spec.raw_fields.push_back(w.shorts(50714, {64}));
    const std::uint32_t spp = corvanthel_raw::testing::samples_per_pixel(spec);
    const std::vector<std::uint16_t> scene = dng_scene(spec.width, spec.height, spp, spec.bits);
    const std::vector<std::uint8_t> bytes = write_dng(spec, scene);
    EXPECT_EQ(corvanthel_raw::identify(bytes), RawKind::Dng) << name;
    const auto s = decode(bytes);
    // ASSERT leaves the whole test, so later rows do not run after a file that fails to decode;
    // the EXPECT checks let them go on.
    ASSERT_TRUE(s.has_value()) << name << ": " << s.error();
    EXPECT_EQ(s->samples, scene) << name;
    EXPECT_EQ(s->width, spec.width);
    EXPECT_EQ(s->samples_per_pixel, spp);
    EXPECT_EQ(s->black, corvanthel_raw::BlackLevels::uniform(64.0f)) << name;
    EXPECT_EQ(s->white[0], float((1u << spec.bits) - 1)) << name;
    if (!peer_reads) continue;
    const std::optional<LibRawView> peer = libraw_view(bytes, spp);
    ASSERT_TRUE(peer.has_value()) << name << ": LibRaw did not read the file";
    EXPECT_EQ(peer->width, s->width) << name;
    EXPECT_EQ(peer->height, s->height) << name;
    EXPECT_EQ(peer->left, s->active_area.x) << name;
    EXPECT_EQ(peer->top, s->active_area.y) << name;
    EXPECT_EQ(peer->samples, s->samples) << name;
    // For linear data LibRaw gives its white level less the black level.
    EXPECT_EQ(peer->maximum + (spp == 3 ? 64u : 0u), static_cast<unsigned>(s->white[0])) << name;
    EXPECT_EQ(peer->black, 64u) << name;
    if (spp == 1) {
      std::string ours;
      // phase gives colour indices with one index for green, so both sides end up as the same
      // letters, and the result must also be the pattern the file was written with.
      for (const std::uint8_t c : s->cfa->phase(0, 0)) ours += "RGB"[c];
      EXPECT_EQ(peer->colours, ours) << name;
      EXPECT_EQ(ours, spec.cfa) << name;
    } else {
      EXPECT_FALSE(s->cfa.has_value());
    }
  }
}

}  // namespace

namespace {

// A 24 × 24 RGGB file of 16-bit strips with `raw` and `ifd0` tags added (or replaced).
std::vector<std::uint8_t> file_with(std::vector<Field> raw, std::vector<Field> ifd0 = {},
                                    bool preview = true) {
  DngSpec s;
  s.width = 24, s.height = 24, s.raw_fields = std::move(raw), s.ifd0_fields = std::move(ifd0);
  s.preview = preview;
  return write_dng(s, dng_scene(24, 24, 1, 16));
}

TEST(Dng, RefusalsWithTheirTexts) {
  const TiffWriter w(true);
  const auto m = [](std::string t) { return RawError::malformed(std::move(t)); };
  const auto u = [](std::string t) { return RawError::unsupported(std::move(t)); };
  // Takes the bit patterns of IEEE doubles, so that exact values reach the file as TIFF type 12,
  // eight bytes each. 0x43F0000000000000 is 2^64, the first value too large for a 64-bit unsigned
  // integer.
  const auto doubles = [&](std::uint16_t tag, std::initializer_list<std::uint64_t> bits) {
    return Field{tag, 12, static_cast<std::uint32_t>(bits.size()), w.ints(bits, 8)};
  };
  // Negative values are written in two's complement under signed types: 0xFFFFFFFC over 1 as type
  // 10 is a crop width of -4, and 0xFFFFFFFF as type 9 is an origin of -1. The active area of
  // 30..40 lies wholly outside the 24 × 24 image and leaves nothing after clipping. The 17 × 1
  // pattern has the right number of colours and is still refused, whereas 2 × 2 fails for having
  // three.
  const std::pair<std::vector<Field>, RawError> cases[] = {
      {{w.shorts(262, {2})}, m("DNG has no raw image")},
      {{w.longs(254, {1})}, m("DNG has no raw image")},
      {{w.shorts(262, {34892})}, u("LinearRaw data with 1 samples per pixel")},
      {{w.longs(50829, {30, 30, 40, 40})}, m("empty active area")},
      {{w.shorts(33421, {2, 2}), {33422, 1, 3, {0, 1, 1}}}, m("bad CFA pattern")},
      {{w.shorts(33421, {17, 1}), {33422, 1, 17, std::vector<std::uint8_t>(17, 1)}},
       m("bad CFA pattern")},
      {{{50710, 1, 4, {0, 1, 2, 3}}}, u("CFA plane colours [0, 1, 2, 3] (only red, green, blue)")},
      {{w.shorts(50711, {2})}, u("non-rectangular CFA layout")},
      {{{33422, 1, 4, {0, 1, 1, 3}}}, u("CFA colours other than red, green and blue")},
      {{w.shorts(33421, {6, 6}), {33422, 1, 36, std::vector<std::uint8_t>(36, 1)}},
       u("6x6 non-Bayer CFA (e.g. X-Trans)")},
      {{w.shorts(50719, {8, 8}), w.rationals(50720, {0xFFFFFFFCu, 1, 4, 1}, 10)},
       m("invalid DNG DefaultCropSize")},
      {{{50719, 9, 2, w.ints({0xFFFFFFFFu, 0}, 4)}, w.shorts(50720, {4, 4})},
       m("invalid DNG DefaultCropOrigin")},
      {{doubles(50719, {0x43F0000000000000ull, 0}), w.shorts(50720, {4, 4})},
       m("DNG DefaultCropOrigin is not representable")},
  };
  for (const auto& [fields, error] : cases) {
    const auto r = decode(file_with(fields));
    // error() may be read only on a failed result, so a decode that unexpectedly succeeds must end
    // the test here.
    ASSERT_FALSE(r.has_value()) << error;
    EXPECT_EQ(r.error(), error);
  }
  // Three samples a pixel marked as CFA data.
  DngSpec linear;
  linear.width = 24, linear.height = 24, linear.cfa = "";
  linear.raw_fields = {w.shorts(262, {32803})};
  EXPECT_EQ(decode(write_dng(linear, dng_scene(24, 24, 3, 16))).error(),
            u("CFA data with 3 samples per pixel"));
  // A file without a readable IFD0.
  std::vector<std::uint8_t> bytes = file_with({});
  // The header points to IFD0 at 0xF0 = 240 in a file of 8 bytes. Opening must still succeed, as
  // its result is dereferenced; the refusal comes from the DNG decoder, which is called directly
  // here.
  EXPECT_EQ(
      corvanthel_raw::dng::decode(
          *corvanthel_raw::Tiff::open(std::vector<std::uint8_t>({'I', 'I', '*', 0, 0xF0, 0, 0, 0})),
          corvanthel_raw::kImportLimits)
          .error(),
      m("DNG has no IFD0"));
  // Errors of the plane reader pass through unchanged.
  EXPECT_EQ(decode(bytes, {100, 10000, 100, 100}).error(),
            RawError::limits("576 pixels exceed 100"));
}

TEST(Dng, AreasCropsLevelsAndTheirNotices) {
  const TiffWriter w(true);
  const auto rationals = [&](std::uint16_t tag, std::initializer_list<std::uint64_t> v) {
    return w.rationals(tag, v);
  };
  // raw goes into the IFD of the raw image and ifd0 into the first IFD; check then runs on the
  // decoded sensor. An ASSERT inside check leaves only that function, so the remaining cases still
  // run.
  struct Case {
    std::string name;
    std::vector<Field> raw, ifd0;
    std::function<void(const Sensor&)> check;
  };
  // Expected as the last notice wherever a case compares the whole list. The checks hold it by
  // reference, so it must be declared before them.
  const std::string no_matrix = "the DNG has no colour matrix; colours are approximate";
  const std::vector<Case> cases = {
      {"whole active area",
       {w.longs(50829, {0, 0, 24, 24})},
       {},
       [&](const Sensor& s) {
         EXPECT_EQ(s.active_area, (corvanthel_raw::Rect{0, 0, 24, 24}));
         EXPECT_EQ(s.crop, s.active_area);
         EXPECT_EQ(s.notices, std::vector<std::string>{no_matrix});
       }},
      {"active area clipped, crop inside it",
       {w.longs(50829, {2, 4, 100, 20}), w.shorts(50719, {2, 3}), rationals(50720, {5, 2, 10, 1})},
       {},
       [&](const Sensor& s) {
         // The tag lists top, left, bottom, right and Rect takes x, y, width, height. Bottom 100
         // is clipped to 24, which gives x 4, y 2, width 20 - 4 = 16 and height 24 - 2 = 22.
         EXPECT_EQ(s.active_area, (corvanthel_raw::Rect{4, 2, 16, 22}));
         // The crop origin counts from the corner of the active area: 4 + 2 = 6 and 2 + 3 = 5.
         EXPECT_EQ(s.crop, (corvanthel_raw::Rect{6, 5, 3, 10}));  // 2.5 rounds to 3
         ASSERT_TRUE(s.cfa.has_value());
         // The colour pattern starts at the corner of the active area, so its offsets equal that
         // area's x and y.
         EXPECT_EQ(s.cfa->x_offset, 4u);
         EXPECT_EQ(s.cfa->y_offset, 2u);
       }},
      {"active area top equal to bottom",
       {w.longs(50829, {5, 0, 5, 24})},
       {},
       [&](const Sensor& s) {
         // An area whose top equals its bottom is ignored in favour of the whole image, unlike one
         // that only becomes empty by clipping, which is refused.
         EXPECT_EQ(s.active_area, (corvanthel_raw::Rect{0, 0, 24, 24}));
       }},
      {"incomplete crop",
       {w.shorts(50719, {1, 1})},
       {},
       [&](const Sensor& s) {
         EXPECT_EQ(s.notices.at(0), "incomplete DNG default crop; active area used");
         EXPECT_EQ(s.crop, s.active_area);
       }},
      {"crop past the area, non-square pixels",
       {w.shorts(50719, {8, 8}), w.shorts(50720, {20, 4}), rationals(50718, {1, 1, 3, 2})},
       {},
       [&](const Sensor& s) {
         // Origin 8 plus width 20 is 28, past the 24 columns. The order of the notices is part of
         // the check: crop, pixel scale, colour matrix.
         EXPECT_EQ(s.notices,
                   (std::vector<std::string>{
                       "out-of-range or empty DNG default crop; active area used",
                       "non-square pixels (DefaultScale) are not resampled", no_matrix}));
         EXPECT_EQ(s.crop, s.active_area);
       }},
      {"levels",
       {w.shorts(50713, {2, 2}),
        w.shorts(50714, {60, 61, 62, 63}),
        w.longs(50717, {4000}),
        {50715, 11, 24, std::vector<std::uint8_t>(96, 0)},
        {50716, 11, 23, std::vector<std::uint8_t>(92, 0)}},
       {},
       [&](const Sensor& s) {
         EXPECT_EQ(s.black.values, (std::vector<float>{60, 61, 62, 63}));
         EXPECT_EQ(s.black.repeat_rows, 2u);
         // Column deltas are kept because there is one for each of the 24 columns; the 23 row
         // deltas do not match the 24 rows and are dropped.
         EXPECT_EQ(s.black.delta_h.size(), 24u);
         EXPECT_TRUE(s.black.delta_v.empty());
         // A single white value sets the first entry only; the others stay at the 16-bit maximum.
         EXPECT_EQ(s.white, (std::array<float, 3>{4000, 65535, 65535}));
       }},
      {"three black values, a table",
       {w.shorts(50713, {2, 2}), w.shorts(50714, {60, 61, 62}), w.shorts(50712, {0, 100, 60000, 7}),
        w.longs(50717, {0})},
       {},
       [&](const Sensor& s) {
         // Three values cannot fill a 2 × 2 pattern, so the first one serves for the whole image.
         EXPECT_EQ(s.black, corvanthel_raw::BlackLevels::uniform(60));
         EXPECT_EQ(s.linearization, (std::vector<std::uint16_t>{0, 100, 60000, 7}));
         // A white level of 0 is not used; the white becomes the largest entry of the table, which
         // is not its last one.
         EXPECT_EQ(s.white, (std::array<float, 3>{60000, 60000, 60000}));
       }},
      {"exposure, camera and orientation",
       {w.rationals(51109, {1, 2}, 10)},
       {{50730, 10, 1, w.ints({0xFFFFFFFFu, 1}, 4)},
        w.shorts(274, {9}),
        TiffWriter::text(50708, "Unique One")},
       [&](const Sensor& s) {
         // The exposure offset is added to the baseline exposure: -1 + 1/2 = -0.5.
         EXPECT_DOUBLE_EQ(s.baseline_exposure, -0.5);
         // TIFF orientations run from 1 to 8, so 9 falls back to 1, while the 6 in the next case
         // is kept.
         EXPECT_EQ(s.orientation, 1);
         EXPECT_EQ(s.model, "Unique One");
         EXPECT_EQ(s.make, "Corvanthel");
       }},
      {"exposure clamped",
       {},
       {rationals(50730, {12, 1}), w.shorts(274, {6})},
       [&](const Sensor& s) {
         // 12 is cut to the upper bound of 10.
         EXPECT_EQ(s.baseline_exposure, 10.0);
         EXPECT_EQ(s.orientation, 6);
         EXPECT_EQ(s.model, "Test Camera");
       }},
  };
  for (const Case& c : cases) {
    const auto s = decode(file_with(c.raw, c.ifd0));
    ASSERT_TRUE(s.has_value()) << c.name << ": " << s.error();
    c.check(*s);
  }
  // Without a preview the raw image is IFD0; of two raw candidates of equal size the later wins.
  const auto alone = decode(file_with({}, {}, false));
  ASSERT_TRUE(alone.has_value()) << alone.error();
  EXPECT_EQ(alone->samples, dng_scene(24, 24, 1, 16));
  EXPECT_FALSE(alone->make.has_value() && alone->make != "Corvanthel");
}

TEST(Dng, CropValues) {
  // Halves round up and -0.0 counts as zero. 1e19 is above the signed 64-bit range but fits the
  // unsigned one; 2^64 is the first power of two that does not. Converting a double outside the
  // target range is undefined in C++, so such values have to be refused before any cast.
  const struct {
    double v;
    std::optional<std::uint64_t> out;
  } cases[] = {{0.0, 0},
               {-0.0, 0},
               {2.5, 3},
               {2.4999, 2},
               {1e19, 10000000000000000000ull},
               {-1.0, std::nullopt},
               {INFINITY, std::nullopt},
               {NAN, std::nullopt},
               {18446744073709551616.0, std::nullopt}};
  for (const auto& c : cases) {
    const auto r = corvanthel_raw::dng::crop_value("DefaultCropSize", c.v);
    EXPECT_EQ(r.has_value(), c.out.has_value()) << c.v;
    // EXPECT does not stop the loop, so both sides are tested again before they are dereferenced.
    if (r && c.out) {
      EXPECT_EQ(*r, *c.out);
    }
  }
  // Negative and too large values have different texts, and the name passed in appears in both.
  EXPECT_EQ(corvanthel_raw::dng::crop_value("DefaultCropSize", -1).error(),
            RawError::malformed("invalid DNG DefaultCropSize"));
  EXPECT_EQ(corvanthel_raw::dng::crop_value("DefaultCropOrigin", 1e20).error(),
            RawError::malformed("DNG DefaultCropOrigin is not representable"));
}

TEST(Decode, KindsNotDecodedHereAndFilesThatAreNoRaw) {
  const auto bytes = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  // Texts with zero bytes need an explicit length, or std::string would stop at the first zero.
  // The first literal is split after \x18 because the f that follows is a hex digit and would join
  // the escape. The CR2 and RW2 headers place IFD0 at 16 and 8, past or at the end of files of 12
  // and 8 bytes.
  const std::pair<std::vector<std::uint8_t>, RawError> cases[] = {
      {bytes(std::string("\0\0\0\x18"
                         "ftypcrx ",
                         12)),
       RawError::unsupported("Canon CR3 (ISO BMFF / CRX) is not decoded yet")},
      {bytes("FUJIFILMCCD-RAW 0201"), RawError::unsupported("Fujifilm RAF is not decoded yet")},
      {bytes("plain bytes"), RawError::not_raw()},
      {bytes(std::string("II*\0\x10\0\0\0CR\x02\0", 12)), RawError::malformed("CR2 has no IFD0")},
      {bytes(std::string("IIU\0\x08\0\0\0", 8)), RawError::malformed("RW2 has no IFD0")},
  };
  for (const auto& [b, error] : cases) {
    const auto r = corvanthel_raw::decode(b, corvanthel_raw::kImportLimits);
    ASSERT_FALSE(r.has_value()) << error;
    EXPECT_EQ(r.error(), error);
  }
}

}  // namespace
