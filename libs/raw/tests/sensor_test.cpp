// Sensor planes read from strips and tiles that the tests pack themselves (16-bit words in both
// byte orders, bytes, bits most significant first, lossless JPEG from the tests' encoder),
// every refusal with its text, and the colour filter phases and Bayer test computed by hand.
#include "corvanthel_raw/sensor.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ljpeg_writer.hpp"
#include "raw_writer.hpp"

namespace {

using corvanthel_raw::Cfa;
using corvanthel_raw::RawError;
using corvanthel_raw::Tiff;
using corvanthel_raw::testing::crop;
using corvanthel_raw::testing::Field;
using corvanthel_raw::testing::pack;
using corvanthel_raw::testing::Packing;
using corvanthel_raw::testing::raw_directory;
using corvanthel_raw::testing::TiffWriter;
namespace sensor = corvanthel_raw::sensor;

// Makes samples that look random but are the same on every run: the index times a large odd
// constant, wrapping modulo 2^32, shifted down and masked to the bit depth. At 12 bits index 0
// gives 0 and index 1 gives 3827. With several samples per pixel they lie next to each other,
// pixel by pixel.
std::vector<std::uint16_t> grid(std::uint32_t w, std::uint32_t h, std::uint32_t spp,
                                std::uint32_t bits) {
  std::vector<std::uint16_t> out;
  const std::uint32_t top = (1u << bits) - 1;
  for (std::uint32_t i = 0; i < w * h * spp; ++i)
    out.push_back(static_cast<std::uint16_t>((i * 2654435761u >> 7) & top));
  return out;
}

// The plane of the file's directory at `at`.
corvanthel_base::Expected<sensor::Plane, RawError> read_plane_of(
    const std::vector<std::uint8_t>& bytes, std::uint32_t at, bool split = false,
    corvanthel_raw::Limits limits = corvanthel_raw::kImportLimits) {
  // Neither the open nor the directory lookup is checked before it is dereferenced, so callers
  // must pass a readable header and the offset of a real directory. Only errors of read_plane
  // itself come back to the test.
  const Tiff t = *Tiff::open(bytes);
  return sensor::read_plane(t, t.ifd_at(at)->entries, limits, split);
}

TEST(Cfa, BayerPatternsPhasesAndTheTest) {
  EXPECT_EQ(Cfa::bayer("RGGB")->pattern, (std::vector<std::uint8_t>{0, 1, 1, 2}));
  EXPECT_EQ(Cfa::bayer("GBRG")->pattern, (std::vector<std::uint8_t>{1, 2, 0, 1}));
  // Covers a wrong length, lower case and a letter outside R, G and B.
  for (const std::string_view bad : {"RGGBR", "rggb", "", "RGXB", "RGG"})
    EXPECT_FALSE(Cfa::bayer(bad)) << bad;
  // G R / B G with its cell (0, 0) at column 1: image column 0 is the pattern's column 1.
  const Cfa shifted{{1, 0, 2, 1}, 2, 2, 1, 0};
  EXPECT_TRUE(shifted.is_bayer());
  // phase gives the 2 × 2 colours that start at an image column and row. With the origin at column
  // 1, image column 0 falls on R and column 1 on G, and the next row reads G B, hence 0, 1, 1, 2.
  EXPECT_EQ(shifted.phase(0, 0), (std::array<std::uint8_t, 4>{0, 1, 1, 2}));
  EXPECT_EQ(shifted.phase(1, 0), (std::array<std::uint8_t, 4>{1, 0, 2, 1}));
  // One column and one row further on, the origin cancels out across and the second pattern row
  // comes first: B G / G R.
  EXPECT_EQ(shifted.phase(1, 1), (std::array<std::uint8_t, 4>{2, 1, 1, 0}));
  // A pattern passes when it repeats one 2 × 2 cell with two greens on a diagonal and one red and
  // one blue on the other. RGGR has no blue, and GGRB has its greens side by side. The second 4 ×
  // 2 pattern has blue where its first cell has red, so it does not repeat. A width of 0 is
  // refused as well.
  const struct {
    Cfa cfa;
    bool bayer;
  } cases[] = {
      {*Cfa::bayer("RGGB"), true},
      {*Cfa::bayer("BGGR"), true},
      {*Cfa::bayer("GRBG"), true},
      {*Cfa::bayer("GBRG"), true},
      {*Cfa::bayer("RGGR"), false},
      {*Cfa::bayer("GGRB"), false},
      {*Cfa::bayer("RRGG"), false},
      {{{0, 1, 0, 1, 1, 2, 1, 2}, 4, 2, 0, 0}, true},  // RGGB twice across
      {{{0, 1, 2, 1, 1, 2, 1, 2}, 4, 2, 0, 0}, false},
      {{std::vector<std::uint8_t>(36, 1), 6, 6, 0, 0}, false},
      {{{0, 1, 1}, 2, 2, 0, 0}, false},  // the missing cell counts as green: G G diagonal? no
      {{{0, 1, 1, 2}, 0, 2, 0, 0}, false},
      {{std::vector<std::uint8_t>(17 * 2, 1), 17, 2, 0, 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.cfa.is_bayer(), c.bayer) << int(c.cfa.width) << "x" << int(c.cfa.height);
  // A uniform level is a single value with a 1 × 1 repeat, not four equal ones.
  EXPECT_EQ(corvanthel_raw::BlackLevels::uniform(64.0f),
            (corvanthel_raw::BlackLevels{{64.0f}, {}, {}, 1, 1}));
}

TEST(SensorPlane, UncompressedStripsAndTilesOfEveryPacking) {
  // The same depth can be stored in different ways: 12 bits appear both as one sample per 16-bit
  // word and as a packed bit stream. The reader has to tell these apart, as no field below names
  // the packing.
  const struct {
    std::uint32_t bits, spp;
    Packing packing;
    bool tiles;
  } cases[] = {
      {16, 1, Packing::Words, false}, {16, 3, Packing::Words, true}, {12, 1, Packing::Words, false},
      {12, 1, Packing::Bits, false},  {10, 1, Packing::Bits, true},  {14, 2, Packing::Bits, false},
      {8, 1, Packing::Bytes, true},   {8, 4, Packing::Bytes, false}, {7, 1, Packing::Bits, false},
      {1, 1, Packing::Bits, true},    {9, 1, Packing::Words, true},
  };
  // Neither side is a multiple of the tile size or of the ten strip rows, so partial segments
  // occur in both layouts. With 37 samples a packed row also ends inside a byte: 37 × 12 = 444
  // bits, or 55.5 bytes.
  const std::uint32_t w = 37, h = 23;
  for (const bool le : {true, false})
    for (const auto& c : cases) {
      const std::vector<std::uint16_t> samples = grid(w, h, c.spp, c.bits);
      TiffWriter tw(le);
      std::vector<std::vector<std::uint8_t>> blobs;
      // Width, height, bits per sample, compression 1 (none) and samples per pixel. The segment
      // offsets and byte counts are left to raw_directory, which has the blobs.
      std::vector<Field> fields = {tw.longs(256, {w}), tw.longs(257, {h}), tw.shorts(258, {c.bits}),
                                   tw.shorts(259, {1}), tw.shorts(277, {c.spp})};
      if (c.tiles) {
        // 16 × 16 tiles: 3 across, 2 down, the last ones reaching past the image.
        fields.push_back(tw.shorts(322, {16}));
        fields.push_back(tw.shorts(323, {16}));
        // The last tile across starts at column 32 and has 5 real columns, the lower ones start at
        // row 16 and have 7 real rows. The rest of each tile must be dropped on reading, or the
        // final comparison fails.
        for (std::uint32_t ty = 0; ty < 2; ++ty)
          for (std::uint32_t tx = 0; tx < 3; ++tx)
            blobs.push_back(pack(crop(samples, w, h, c.spp, tx * 16, ty * 16, 16, 16), 16, 16,
                                 c.spp, c.bits, c.packing, le));
      } else {
        fields.push_back(tw.shorts(278, {10}));
        // The strips hold 10, 10 and 3 rows. The last is packed with its real height, as strips
        // end with the image, while tiles keep their full size.
        for (std::uint32_t y = 0; y < h; y += 10)
          blobs.push_back(pack(crop(samples, w, h, c.spp, 0, y, w, std::min(10u, h - y)), w,
                               std::min(10u, h - y), c.spp, c.bits, c.packing, le));
      }
      const std::uint32_t at = raw_directory(tw, fields, blobs, c.tiles);
      const auto plane = read_plane_of(tw.bytes, at);
      ASSERT_TRUE(plane.has_value()) << plane.error() << " bits " << c.bits;
      EXPECT_EQ(plane->width, w);
      EXPECT_EQ(plane->height, h);
      EXPECT_EQ(plane->samples_per_pixel, c.spp);
      EXPECT_EQ(plane->bits_per_sample, c.bits);
      // Compares the whole plane in reading order, so a segment placed wrongly, swapped bytes or a
      // wrong packing would all show here.
      EXPECT_EQ(plane->samples, samples)
          << "bits " << c.bits << " spp " << c.spp << " tiles " << c.tiles << " le " << le;
    }
}

TEST(SensorPlane, SegmentLayouts) {
  TiffWriter w(true);
  // Writes a bare directory without image data, since segments only works out the layout. The
  // values come from the outer writer, so both writers must use the same byte order.
  const auto tiff_of = [](const std::vector<Field>& fields) {
    TiffWriter t(true);
    const std::uint32_t at = t.ifd(fields);
    return std::pair{t.bytes, at};
  };
  // 256 × 256 tiles on a 1000 × 600 image: 4 × 3 tiles.
  {
    // Type 4 is a 32-bit long, so 48 bytes make 12 entries, one for each tile.
    const auto [bytes, at] = tiff_of({w.shorts(322, {256}),
                                      w.shorts(323, {256}),
                                      {324, 4, 12, std::vector<std::uint8_t>(48, 0)},
                                      {325, 4, 12, std::vector<std::uint8_t>(48, 0)}});
    const Tiff t = *Tiff::open(bytes);
    const auto segs = sensor::segments(t, t.ifd_at(at)->entries, 1000, 600);
    ASSERT_TRUE(segs.has_value());
    ASSERT_EQ(segs->size(), 12u);
    // Tiles count across first: index 3 is column 3 of row 0, and index 11 is column 3 of row 2.
    // Both keep their full 256 × 256 although the image ends at column 1000 and row 600. The zero
    // offsets and counts come through as they are.
    EXPECT_EQ((*segs)[3], (sensor::Segment{768, 0, 256, 256, 0, 0}));
    EXPECT_EQ((*segs)[11], (sensor::Segment{768, 512, 256, 256, 0, 0}));
  }
  // RowsPerStrip above the height, or 0, or TileWidth alone: one strip of the full height.
  for (const Field& rows : {w.longs(278, {700}), w.longs(278, {0}), w.shorts(322, {64})}) {
    const auto [bytes, at] = tiff_of({w.longs(273, {8}), w.longs(279, {5}), rows});
    const Tiff t = *Tiff::open(bytes);
    const auto segs = sensor::segments(t, t.ifd_at(at)->entries, 40, 600);
    ASSERT_TRUE(segs.has_value());
    // With 0 or 700 rows per strip the height is the image's own 600. A tile width without a tile
    // length does not switch to tiles. Offset 8 and count 5 are passed on unchanged.
    EXPECT_EQ(*segs, (std::vector<sensor::Segment>{{0, 0, 40, 600, 8, 5}}));
  }
  // A single strip without byte counts runs to the end of the file; two fail.
  {
    const auto [bytes, at] = tiff_of({w.longs(273, {20})});
    const Tiff t = *Tiff::open(bytes);
    const auto segs = sensor::segments(t, t.ifd_at(at)->entries, 3, 3);
    ASSERT_TRUE(segs.has_value());
    EXPECT_EQ(segs->at(0).byte_count, bytes.size() - 20);
    const auto far = tiff_of({w.longs(273, {5000})});
    const Tiff tf = *Tiff::open(far.first);
    // An offset past the end gives a count of 0, where a plain unsigned subtraction would wrap to
    // a huge number.
    EXPECT_EQ(sensor::segments(tf, tf.ifd_at(far.second)->entries, 3, 3)->at(0).byte_count, 0u);
    // Two rows per strip on a height of 3 make two strips, and then the missing counts are an
    // error.
    const auto two = tiff_of({w.longs(273, {20, 30}), w.longs(278, {2})});
    const Tiff t2 = *Tiff::open(two.first);
    EXPECT_EQ(sensor::segments(t2, t2.ifd_at(two.second)->entries, 3, 3).error(),
              RawError::malformed("missing strip byte counts"));
  }
}

TEST(SensorPlane, RefusalsWithTheirTexts) {
  TiffWriter w(false);
  const std::vector<Field> base = {w.longs(256, {4}), w.longs(257, {2}), w.shorts(258, {16}),
                                   w.shorts(259, {1})};
  // Builds a case's directory from the base: dropped tags go first, then each extra field replaces
  // the one with the same tag, so that no tag appears twice.
  const auto with = [&](std::vector<Field> extra, std::vector<std::uint16_t> drop = {}) {
    std::vector<Field> out;
    for (const Field& f : base)
      if (std::find(drop.begin(), drop.end(), f.tag) == drop.end()) out.push_back(f);
    for (Field& f : extra) {
      std::erase_if(out, [&](const Field& o) { return o.tag == f.tag; });
      out.push_back(std::move(f));
    }
    return out;
  };
  // Exactly the data of the base image: 4 × 2 samples of 2 bytes. A case that uses it therefore
  // fails because of its fields and not for want of data.
  const std::vector<std::uint8_t> strip(16, 7);
  struct Case {
    std::vector<Field> fields;
    RawError error;
    std::vector<std::vector<std::uint8_t>> blobs;
  };
  const auto m = [](std::string t) { return RawError::malformed(std::move(t)); };
  const auto u = [](std::string t) { return RawError::unsupported(std::move(t)); };
  // Some cases depend on how many blobs they get. One row per strip needs two offsets, so a single
  // blob leads to the missing strip offsets, while two blobs of 8 and 7 bytes get as far as the
  // second strip, which is a byte short. The tile cases are written with strip offsets, so tile
  // offsets are lacking. A tile side of 65537 is one above the largest accepted.
  std::vector<Case> cases = {
      {with({}, {256}), m("raw image has no width"), {strip}},
      {with({}, {257}), m("raw image has no height"), {strip}},
      {with({w.shorts(277, {5})}), u("5 samples per pixel"), {strip}},
      {with({w.shorts(277, {0})}), u("0 samples per pixel"), {strip}},
      {with({w.shorts(339, {3})}), u("floating-point raw data"), {strip}},
      {with({w.shorts(258, {17})}), u("17-bit raw samples"), {strip}},
      {with({w.shorts(258, {0})}), u("0-bit raw samples"), {strip}},
      {with({w.shorts(277, {2}), w.shorts(284, {2})}), u("planar raw data"), {strip}},
      {with({w.longs(256, {0})}), m("zero-sized image 0x2"), {strip}},
      {with({w.longs(256, {300000})}),
       RawError::limits("dimensions 300000x2 exceed 262144x262144"),
       {strip}},
      {with({w.shorts(322, {0}), w.shorts(323, {16})}), m("bad tile size"), {strip}},
      {with({w.longs(322, {65537}), w.shorts(323, {16})}), m("bad tile size"), {strip}},
      {with({w.longs(256, {40}), w.shorts(322, {16}), w.shorts(323, {16})}),
       m("missing tile offsets"),
       {strip}},
      {with({w.shorts(278, {1})}), m("missing strip offsets"), {strip}},
      {with({}), m("uncompressed raw data is truncated"), {std::vector<std::uint8_t>(15, 0)}},
      {with({w.shorts(278, {1})}),
       m("uncompressed raw data is truncated"),
       {std::vector<std::uint8_t>(8, 0), std::vector<std::uint8_t>(7, 0)}},
  };
  // Adds one case per compression code, with valid uncompressed fields around it. Known schemes
  // are named in the text, while 6 and 2 get the general wording with their number.
  for (const auto& [code, text] : std::vector<std::pair<std::uint32_t, std::string>>{
           {8, "Deflate-compressed (floating-point) DNG"},
           {32767, "Sony compressed ARW"},
           {34713, "Nikon compressed NEF"},
           {34892, "lossy-compressed DNG"},
           {52546, "JPEG XL-compressed DNG"},
           {65535, "Pentax compressed PEF"},
           {6, "raw compression scheme 6"},
           {2, "raw compression scheme 2"}})
    cases.push_back({with({w.longs(259, {code})}), u(text), {strip}});
  for (const Case& c : cases) {
    TiffWriter t(false);
    const std::uint32_t at = raw_directory(t, c.fields, c.blobs, false);
    const auto r = read_plane_of(t.bytes, at);
    ASSERT_FALSE(r.has_value()) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  // A strip whose bytes lie past the end of the file.
  TiffWriter t(false);
  // The offset 4 lies inside the file but offset plus count does not, so the check has to look at
  // the end of the strip as well.
  const std::uint32_t at = t.ifd(with({t.longs(273, {4}), t.longs(279, {4000})}));
  EXPECT_EQ(read_plane_of(t.bytes, at).error(), m("raw data lies outside the file"));
}

// A tiled lossless JPEG directory of a w × h one-sample grid: tiles of tw × th, each a frame of
// tw / across_split × th pixels of across_split components (or four components of half the
// tile each way with `quads`).
std::pair<std::vector<std::uint8_t>, std::uint32_t> ljpeg_tiles(
    const std::vector<std::uint16_t>& samples, std::uint32_t w, std::uint32_t h, std::uint32_t tw,
    std::uint32_t th, std::uint32_t split, bool quads, bool le) {
  TiffWriter t(le);
  std::vector<std::vector<std::uint8_t>> blobs;
  for (std::uint32_t y = 0; y < h; y += th)
    for (std::uint32_t x = 0; x < w; x += tw) {
      // Each tile is cropped at full size even where it reaches past the image, as every frame
      // must have the same dimensions.
      const std::vector<std::uint16_t> tile = crop(samples, w, h, 1, x, y, tw, th);
      corvanthel_raw::testing::LjpegStream s;
      s.precision = 14, s.predictor = 1;
      if (quads) {
        // A frame pixel takes a 2 × 2 square of the tile as its four components, in the order top
        // left, top right, bottom left, bottom right. In a tile 16 wide, the second frame pixel
        // holds tile samples 2, 3, 18 and 19. Both tile sides must be even.
        s.width = tw / 2, s.height = th / 2, s.components = 4;
        std::vector<std::uint16_t> frame;
        for (std::uint32_t v = 0; v < th / 2; ++v)
          for (std::uint32_t u = 0; u < tw / 2; ++u)
            for (const auto& [dx, dy] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}})
              frame.push_back(tile[(2 * v + dy) * tw + 2 * u + dx]);
        blobs.push_back(corvanthel_raw::testing::encode_ljpeg(s, frame));
      } else {
        // The components are neighbours in a row, so the tile's samples already stand in stream
        // order and need no rearranging. The tile width has to be divisible by split: 16 with 2
        // components makes a frame 8 pixels wide.
        s.width = tw / split, s.height = th, s.components = split;
        blobs.push_back(corvanthel_raw::testing::encode_ljpeg(s, tile));
      }
    }
  const std::uint32_t at =
      raw_directory(t,
                    {t.longs(256, {w}), t.longs(257, {h}), t.shorts(258, {14}), t.shorts(259, {7}),
                     t.shorts(322, {tw}), t.shorts(323, {th})},
                    blobs, true);
  return {t.bytes, at};
}

TEST(SensorPlane, LosslessJpegTilesInEveryLayout) {
  // With 16 × 16 tiles this makes 4 across and 3 down, with the right and bottom ones reaching
  // past the image.
  const std::uint32_t w = 50, h = 36;
  const std::vector<std::uint16_t> samples = grid(w, h, 1, 14);
  for (const bool le : {true, false})
    for (const auto& [split, quads] :
         {std::pair{1u, false}, {2u, false}, {4u, false}, {1u, true}}) {
      const auto [bytes, at] = ljpeg_tiles(samples, w, h, 16, 16, split, quads, le);
      // The last argument tells the reader to spread four components over 2 × 2 squares; it has to
      // match the way the tiles were written.
      const auto plane = read_plane_of(bytes, at, quads);
      ASSERT_TRUE(plane.has_value()) << plane.error();
      EXPECT_EQ(plane->samples, samples) << split << " " << quads;
    }
  // Without split_quads, a four-component frame fills the tile's rows in stream order.
  const auto [bytes, at] = ljpeg_tiles(samples, 16, 16, 16, 16, 1, true, true);
  const auto plane = read_plane_of(bytes, at, false);
  ASSERT_TRUE(plane.has_value());
  EXPECT_NE(plane->samples, crop(samples, w, h, 1, 0, 0, 16, 16));
}

TEST(SensorPlane, TheFirstFailingTileGivesTheErrorAndGreedyTilesStayBounded) {
  // Tiles 2 and 3 fail in different ways; tile 2's error is the one reported.
  const std::uint32_t w = 32, h = 32;
  const std::vector<std::uint16_t> samples = grid(w, h, 1, 14);
  auto [bytes, at] = ljpeg_tiles(samples, w, h, 16, 16, 1, false, true);
  const Tiff t = *Tiff::open(bytes);
  const corvanthel_raw::Ifd ifd = *t.ifd_at(at);
  // The offsets and counts are read before the bytes are changed, and the changes touch only the
  // tiles' streams, so the directory stays readable.
  const std::vector<std::uint32_t> offsets = t.uints(*ifd.find(324)),
                                   counts = t.uints(*ifd.find(325));
  // A JPEG stream starts with the two bytes FF D8, and clearing the second one destroys that
  // marker.
  bytes[offsets[2] + 1] = 0;                  // tile 2 loses its SOI
  bytes[offsets[3] + counts[3] - 3] ^= 0xFF;  // and tile 3 some data
  std::vector<std::uint8_t> copy = bytes;
  // In the copy tile 3 loses the first byte of its marker too. The expected error is the same for
  // both files.
  copy[offsets[3]] = 0;
  for (const auto* b : {&bytes, &copy}) {
    const auto r = read_plane_of(*b, at);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), RawError::malformed("lossless JPEG: missing SOI"));
  }
  // One 65536 × 65536 tile on a 256 × 256 image whose frame is 256 × 256: its rows would be
  // 65536 samples long, and the frame is refused as too small without any plane of the tile's
  // size being made. And 10,000 tiles of
  // 16 × 16 on a 1600 × 1600 image that all point at one stream of a 32 × 32 frame, each taking
  // the frame's first 256 samples as its rows.
  for (const bool many : {false, true}) {
    TiffWriter tw(true);
    // 1600 / 16 = 100 tiles each way gives the 10,000 used below.
    const std::uint32_t side = many ? 32 : 256, image = many ? 1600 : 256, tile = many ? 16 : 65536;
    const std::vector<std::uint16_t> frame = grid(side, side, 1, 12);
    corvanthel_raw::testing::LjpegStream s;
    s.width = side, s.height = side, s.precision = 12, s.predictor = 1;
    const std::vector<std::uint8_t> stream = corvanthel_raw::testing::encode_ljpeg(s, frame);
    // The stream goes straight after the 8-byte header, which is why every tile offset below is 8.
    // The directory follows it, so its size does not move the stream.
    tw.bytes.insert(tw.bytes.end(), stream.begin(), stream.end());
    const std::size_t tiles = many ? 10000 : 1;
    // Built by hand with type 4 and one entry per tile; the loop then appends the values as 4-byte
    // integers in the file's byte order.
    Field offs{324, 4, static_cast<std::uint32_t>(tiles), {}},
        cnts{325, 4, static_cast<std::uint32_t>(tiles), {}};
    for (std::size_t i = 0; i < tiles; ++i) {
      for (const auto b : tw.ints({8}, 4)) offs.data.push_back(b);
      for (const auto b : tw.ints({stream.size()}, 4)) cnts.data.push_back(b);
    }
    const std::uint32_t dir =
        tw.ifd({tw.longs(256, {image}), tw.longs(257, {image}), tw.shorts(258, {12}),
                tw.shorts(259, {7}), tw.longs(322, {tile}), tw.longs(323, {tile}), offs, cnts});
    const auto plane = read_plane_of(tw.bytes, dir);
    if (!many) {
      ASSERT_FALSE(plane.has_value());
      // The frame's 256 × 256 = 65,536 samples fill just one row of a tile 65,536 wide, but the
      // image needs 256 rows.
      EXPECT_EQ(plane.error(), RawError::malformed("lossless JPEG tile is smaller than its tile"));
      continue;
    }
    ASSERT_TRUE(plane.has_value()) << plane.error();
    std::vector<std::uint16_t> expected(std::size_t{image} * image);
    // The frame is read as one run of samples cut into rows of 16, not as the top left corner of
    // its 32-wide rows. Image column 17, row 18 is tile column 1, row 2, thus frame[33], which is
    // in the frame's second row. All tiles show the same content, hence the modulo in both
    // directions.
    for (std::uint32_t y = 0; y < image; ++y)
      for (std::uint32_t x = 0; x < image; ++x)
        expected[std::size_t{y} * image + x] = frame[(y % 16) * 16 + x % 16];
    EXPECT_EQ(plane->samples, expected);
  }
}

}  // namespace
