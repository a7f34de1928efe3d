/*
 * Checks the conversion between document patterns and the patterns of PSD and .pat files. to_psd
 * splits a surface into one plane per colour channel plus an optional alpha plane, and from_psd
 * joins them again, refusing what it cannot read. On top of these, the block tests go from a
 * document's stored global blocks to patterns and back, where unchanged blocks are handed on as
 * they are. Most inputs come from make_pattern, whose contents depend only on its arguments, so
 * surfaces can be compared whole.
 */
#include "corvanthel_io/pattern_map.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace pattern_map_test {
namespace {

using namespace corvanthel_io::pattern_map;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::Pattern;
using corvanthel_psd::PsdPattern;
using Bytes = std::vector<std::uint8_t>;

// Fills a w × h surface with repeatable samples; `seed` makes patterns of the same shape differ.
// The buffer is interleaved with alpha last: 5 × 3 pixels of RGB with alpha in 32-bit float take
// 15 × 4 × 4 = 240 bytes.
Pattern make_pattern(const std::string& name, PixelFormat format, std::uint32_t w, std::uint32_t h,
                     std::uint8_t seed = 0) {
  const std::size_t bpp = corvanthel_color::channels(format.mode) + (format.alpha ? 1 : 0);
  const std::size_t bps = format.sample == SampleType::U8    ? 1
                          : format.sample == SampleType::U16 ? 2
                                                             : 4;
  Bytes bytes(w * h * bpp * bps);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 37 + seed);
  // The byte pattern read as floats could hold NaN, which is unequal even to itself, or values far
  // out of range. Float samples are therefore overwritten with steps of 0.1 from 0 to 1.
  if (format.sample == SampleType::F32)
    for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
      const float v = static_cast<float>((i + seed) % 11) / 10.0f;
      std::memcpy(bytes.data() + 4 * i, &v, 4);
    }
  const corvanthel_geom::Rect rect{0, 0, static_cast<std::int32_t>(w),
                                   static_cast<std::int32_t>(h)};
  return Pattern(name, corvanthel_raster::Surface::from_interleaved(format, rect, bytes), w, h);
}

TEST(PatternConvert, RoundTripsEveryWrittenMode) {
  struct Case {
    PixelFormat format;
    std::uint32_t mode;
    std::uint16_t depth;
  };
  for (const Case& c : {Case{{ColorMode::Grayscale, SampleType::U8, false}, 1, 8},
                        Case{{ColorMode::Rgb, SampleType::U8, true}, 3, 8},
                        Case{{ColorMode::Cmyk, SampleType::U8, false}, 4, 8},
                        Case{{ColorMode::Cmyk, SampleType::U16, true}, 4, 16},
                        Case{{ColorMode::Lab, SampleType::U8, false}, 9, 8},
                        Case{{ColorMode::Rgb, SampleType::F32, true}, 3, 32}}) {
    const Pattern p = make_pattern("P", c.format, 5, 3);
    const PsdPattern psd = to_psd(p);
    EXPECT_EQ(psd.mode, c.mode);
    EXPECT_EQ(psd.depth, c.depth);
    // Alpha is never among the planes: RGB with alpha gives three planes and a separate `alpha`.
    EXPECT_EQ(psd.planes.size(), corvanthel_color::channels(c.format.mode));
    EXPECT_EQ(psd.alpha.has_value(), c.format.alpha);
    const auto back = from_psd(psd);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->surface, p.surface) << static_cast<int>(c.format.mode);
    EXPECT_EQ(back->id, p.id);
  }
  // CMYK planes are stored inverted.
  const Pattern ink = make_pattern("Ink", {ColorMode::Cmyk, SampleType::U8, false}, 1, 1);
  // With seed 0 the third sample is 2 * 37 = 74, so its plane holds 255 - 74 = 181.
  const auto samples = ink.surface.to_interleaved({0, 0, 1, 1});
  EXPECT_EQ(to_psd(ink).planes[2][0], 255 - samples[2]);
}

TEST(PatternConvert, Lab16ChromaUsesTheFileCentre) {
  const Bytes doc_pixel = [] {
    Bytes b(6);
    // In the document the neutral value of 16-bit a and b is 32896, that is 128 * 257, while the
    // file uses 32768. The samples are in native byte order here and big-endian in the planes.
    // Converting back must return exactly 32896, or neutral colours would drift with each save.
    const std::uint16_t v[3] = {1000, 32896, 32896};
    std::memcpy(b.data(), v, 6);
    return b;
  }();
  const PixelFormat f{ColorMode::Lab, SampleType::U16, false};
  const Pattern p("L", corvanthel_raster::Surface::from_interleaved(f, {0, 0, 1, 1}, doc_pixel), 1,
                  1);
  const PsdPattern psd = to_psd(p);
  EXPECT_EQ(psd.planes[1], (Bytes{0x80, 0x00}));  // 32768 big-endian
  EXPECT_EQ(from_psd(psd)->surface, p.surface);
}

// These two modes are not written under their own number: they come out as mode 3 with three
// planes.
TEST(PatternConvert, OtherModesWrittenAsRgb) {
  for (ColorMode m : {ColorMode::Duotone, ColorMode::Indexed}) {
    const Pattern p = make_pattern("D", {m, SampleType::U8, false}, 2, 2);
    EXPECT_EQ(to_psd(p).mode, 3u);
    EXPECT_EQ(to_psd(p).planes.size(), 3u);
  }
}

TEST(PatternConvert, BitmapIndexedAndRefused) {
  PsdPattern bits;
  bits.mode = 1;
  // Ten pixels at one bit each take two bytes a row, so two rows need four bytes and only three
  // are given. A set bit is black: 0x80 makes pixel 0 black and 0x40 makes pixel 9 black. In row
  // 1, 0xFF gives eight black pixels, and the missing byte reads as zero bits, so the last two are
  // white.
  bits.width = 10;
  bits.height = 2;
  bits.depth = 1;
  bits.planes = {Bytes{0x80, 0x40, 0xFF}};  // row 1 is cut short after one byte
  const auto b = from_psd(bits);
  ASSERT_TRUE(b);
  const auto px = b->surface.to_interleaved({0, 0, 10, 2});
  EXPECT_EQ(px, (Bytes{0, 255, 255, 255, 255, 255, 255, 255, 255, 0,  //
                       0, 0,   0,   0,   0,   0,   0,   0,   255, 255}));

  PsdPattern idx;
  idx.mode = 2;
  idx.width = 2;
  idx.height = 1;
  idx.planes = {Bytes{1, 5}};
  EXPECT_EQ(from_psd(idx), std::nullopt);  // no palette
  // A palette of two entries, stored as RGB triples. Index 1 gives 40, 50, 60; index 5 lies past
  // the end and gives black instead of refusing the pattern.
  idx.color_table = Bytes{10, 20, 30, 40, 50, 60};
  const auto rgb = from_psd(idx);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->surface.to_interleaved({0, 0, 2, 1}), (Bytes{40, 50, 60, 0, 0, 0}));

  PsdPattern empty;
  EXPECT_EQ(from_psd(empty), std::nullopt);
  // Mode 3 needs three colour planes. A plane that is missing altogether is refused, unlike one
  // that is merely too short, as in the last case below.
  PsdPattern few;
  few.mode = 3;
  few.width = few.height = 1;
  few.planes = {Bytes{1}, Bytes{2}};
  EXPECT_EQ(from_psd(few), std::nullopt);
  PsdPattern huge = few;
  huge.width = 0x80000000u;
  EXPECT_EQ(from_psd(huge), std::nullopt);
  // Short planes are completed: colour with zeros, alpha opaque.
  PsdPattern shorty;
  // Two grey pixels, but one colour byte and an empty alpha plane. The result is 7 with alpha 255,
  // then 0 with alpha 255.
  shorty.mode = 1;
  shorty.width = 2;
  shorty.height = 1;
  shorty.planes = {Bytes{7}};
  shorty.alpha = Bytes{};
  EXPECT_EQ(from_psd(shorty)->surface.to_interleaved({0, 0, 2, 1}), (Bytes{7, 255, 0, 255}));
}

// A pattern whose stored channels cover a small square of a large declared size, the rest
// padded as the reader pads it: the surface holds the pixels of the planes, every tile of the
// padding one of a few shared tiles rather than a tile of its own, and the planes written back
// are the read ones byte for byte.
TEST(PatternConvert, PaddedChannelsShareTheirPaddingTiles) {
  struct Case {
    std::uint32_t mode;
    PixelFormat format;
    bool alpha;
  };
  // Large enough for many tiles of pure padding, and a multiple of 256 in neither direction, so
  // the tiles at the right and bottom edges are clipped.
  const std::uint32_t w = 2000, h = 1500;
  for (const Case& c : {Case{3, {ColorMode::Rgb, SampleType::U8, true}, true},
                        Case{4, {ColorMode::Cmyk, SampleType::U8, false}, false},
                        Case{1, {ColorMode::Grayscale, SampleType::U16, false}, false}}) {
    const std::size_t bps = c.format.sample == SampleType::U16 ? 2 : 1;
    const std::size_t planes = corvanthel_color::channels(c.format.mode) + (c.alpha ? 1 : 0);
    PsdPattern psd;
    psd.mode = c.mode;
    psd.width = w;
    psd.height = h;
    psd.depth = static_cast<std::uint16_t>(8 * bps);
    // Zero is the padding value in each plane. For CMYK that is 255 in the document, since colour
    // is stored inverted, so padding is not always zero on the surface.
    std::vector<Bytes> full(planes, Bytes(w * h * bps, 0));
    // A 3 × 2 square at (300, 270), across a tile's corner, of distinct samples.
    for (std::size_t k = 0; k < planes; ++k)
      for (std::size_t y = 270; y < 272; ++y)
        for (std::size_t x = 300; x < 303; ++x)
          for (std::size_t b = 0; b < bps; ++b)
            full[k][(y * w + x) * bps + b] = static_cast<std::uint8_t>(1 + 40 * k + 7 * x + y + b);
    // The alpha plane was built as the last of `full`. It has to be taken off before the rest
    // become the colour planes, or the pattern would carry one plane too many.
    if (c.alpha) {
      psd.alpha = full.back();
      full.pop_back();
    }
    psd.planes = full;
    // The document's pixels computed here: native-order samples, CMYK colour inverted.
    Bytes want(w * h * planes * bps);
    // Gives plane k in the document's channel order, where the index after the last colour plane
    // means alpha.
    const auto plane_of = [&](std::size_t k) -> const Bytes& {
      return k < psd.planes.size() ? psd.planes[k] : *psd.alpha;
    };
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
      for (std::size_t k = 0; k < planes; ++k) {
        const Bytes& plane = plane_of(k);
        std::uint8_t* d = want.data() + (i * planes + k) * bps;
        if (bps == 2) {
          // File samples are big-endian. Building the value by shifts and copying it with memcpy
          // gives native order on any machine.
          const std::uint16_t v = static_cast<std::uint16_t>(plane[2 * i] << 8 | plane[2 * i + 1]);
          std::memcpy(d, &v, 2);
        } else {
          // Inverting all planes of mode 4 is right only because the CMYK case has no alpha, which
          // is not inverted.
          d[0] = c.mode == 4 ? static_cast<std::uint8_t>(255 - plane[i]) : plane[i];
        }
      }
    const auto back = from_psd(psd);
    ASSERT_TRUE(back);
    const corvanthel_geom::Rect rect{0, 0, std::int32_t(w), std::int32_t(h)};
    EXPECT_EQ(back->surface,
              corvanthel_raster::Surface::from_interleaved(back->surface.format(), rect, want))
        << c.mode;
    // 48 tile places: the content's tile and one tile for each shape of the padding's clips.
    std::set<const corvanthel_raster::Tile*> distinct;
    // Tiles are counted by address, not by content: two equal tiles allocated apart would count as
    // two and show that sharing was lost.
    for (const auto& [coord, tile] : back->surface.tiles()) distinct.insert(tile.get());
    EXPECT_EQ(back->surface.tiles().size(), 48u);
    // The 48 places are 8 × 6 tiles of 256 pixels. The five allowed are the tile with the square,
    // a whole padding tile, one for the right column (208 wide), one for the bottom row (220 high)
    // and one for the corner where they meet.
    EXPECT_LE(distinct.size(), 5u) << c.mode;
    // Writing back must reproduce the padding too, at full size, and not only the square.
    const PsdPattern again = to_psd(*back);
    EXPECT_EQ(again.planes, psd.planes) << c.mode;
    EXPECT_EQ(again.alpha, psd.alpha) << c.mode;
  }
  // Indexed: the padding's index 0 and the stored indices, runs of one index cut anywhere, give
  // their palette entries.
  PsdPattern idx;
  idx.mode = 2;
  idx.width = w;
  idx.height = h;
  // 256 entries of three bytes, so any index byte has a colour. Entry 0 is 3, 10, 17 and not
  // black, so padding left as plain zeros would be noticed.
  idx.color_table = Bytes(768);
  for (std::size_t i = 0; i < 768; ++i)
    (*idx.color_table)[i] = static_cast<std::uint8_t>(i * 7 + 3);
  Bytes indices(w * h, 0);
  // Single indices at the very start, on two neighbouring pixels and far inside. The value at %
  // 251 + 1 is never 0, so they stand out from the padding: 4095 gives 80 and 4096 gives 81.
  for (const std::size_t at :
       {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{70001}})
    indices[at] = static_cast<std::uint8_t>(at % 251 + 1);
  // One long run of index 9, from the middle of row 4 to the end of row 9, so it crosses several
  // rows and tiles.
  std::fill(indices.begin() + 9000, indices.begin() + 20000, std::uint8_t{9});
  idx.planes = {indices};
  Bytes want(w * h * 3);
  for (std::size_t i = 0; i < indices.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c) want[3 * i + c] = (*idx.color_table)[3 * indices[i] + c];
  const auto rgb = from_psd(idx);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->surface.to_interleaved({0, 0, std::int32_t(w), std::int32_t(h)}), want);
}

// The array reference accepts only a literal of four characters plus its terminator, so a key of
// the wrong length does not compile.
corvanthel_doc::PsdGlobalBlock global_block(const char (&key)[5], Bytes data) {
  return {corvanthel_psd::key_of("8BIM"), corvanthel_psd::key_of(key),
          corvanthel_doc::share_bytes(std::move(data))};
}

// Follows one document through three states: patterns equal to the stored ones, patterns changed,
// and patterns removed. The stored blocks stay in the metadata all along, and each export is
// judged against them.
TEST(GlobalBlocks, ReusedWhileUnchangedElseRebuilt) {
  corvanthel_doc::Document doc("d", 4, 4, ColorMode::Rgb, SampleType::U16);
  const Pattern a = make_pattern("A", {ColorMode::Rgb, SampleType::U8, false}, 3, 2, 1);
  const Pattern b = make_pattern("B", {ColorMode::Grayscale, SampleType::U8, true}, 2, 2, 2);
  auto stored = corvanthel_psd::write_pattern_block({to_psd(a), to_psd(b)});
  ASSERT_TRUE(stored);
  // Two pattern blocks stand between blocks of other kinds, which shows whether order and foreign
  // blocks survive. The same two patterns are in both, so four are read.
  doc.metadata.psd_global_blocks = {global_block("Lr16", {1, 2}), global_block("Patt", *stored),
                                    global_block("Txt2", {3}), global_block("Pat3", *stored)};
  const auto read = from_global_blocks(doc);
  ASSERT_EQ(read.size(), 4u);
  // The list must match what both blocks hold, in their order, for the blocks to count as
  // unchanged.
  doc.patterns = {a, b, a, b};
  const auto same = export_global_blocks(doc);
  EXPECT_EQ(same, doc.metadata.psd_global_blocks);
  EXPECT_EQ(same[1].data.get(),
            doc.metadata.psd_global_blocks[1].data.get());  // shared, not copied

  // One changed pattern rebuilds them all: the two pattern blocks become a single one at the place
  // of the first, and Lr16 and Txt2 keep their places around it. In this 16-bit document its key
  // is Pat2, though the old ones were Patt and Pat3.
  doc.patterns = {a, make_pattern("B2", {ColorMode::Rgb, SampleType::U8, false}, 2, 2, 9)};
  const auto rebuilt = export_global_blocks(doc);
  ASSERT_EQ(rebuilt.size(), 3u);
  EXPECT_EQ(rebuilt[0], doc.metadata.psd_global_blocks[0]);
  EXPECT_EQ(rebuilt[1].key, corvanthel_psd::key_of("Pat2"));
  EXPECT_EQ(rebuilt[2], doc.metadata.psd_global_blocks[2]);
  corvanthel_doc::Document check = doc;
  check.metadata.psd_global_blocks = rebuilt;
  EXPECT_EQ(from_global_blocks(check).size(), 2u);

  // With no patterns left, a block that holds none is still written in place of the old ones, so
  // the count stays at three.
  doc.patterns.clear();
  const auto emptied = export_global_blocks(doc);
  ASSERT_EQ(emptied.size(), 3u);
  EXPECT_EQ(*emptied[1].data, *corvanthel_psd::write_pattern_block({}));

  // A document that never had a pattern block gets none until it has a pattern; then one is added,
  // with the key Patt in this 8-bit document.
  corvanthel_doc::Document fresh("n", 4, 4, ColorMode::Rgb, SampleType::U8);
  EXPECT_TRUE(export_global_blocks(fresh).empty());
  fresh.patterns = {a};
  const auto added = export_global_blocks(fresh);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].signature, corvanthel_psd::key_of("8BIM"));
  EXPECT_EQ(added[0].key, corvanthel_psd::key_of("Patt"));
}

TEST(PatFiles, RoundTripAndError) {
  const std::vector<Pattern> patterns = {
      make_pattern("One", {ColorMode::Rgb, SampleType::U8, true}, 4, 3)};
  const auto bytes = write_pat(patterns);
  ASSERT_TRUE(bytes);
  const auto back = read_pat(*bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].surface, patterns[0].surface);
  EXPECT_EQ((*back)[0].name, "One");
  // Four bytes that are no pattern file must come back as an error value. Only the start of the
  // message is fixed; what follows the colon is left open.
  const auto bad = read_pat(Bytes{'n', 'o', 'p', 'e'});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("not a readable .pat file: ")) << bad.error();
  EXPECT_EQ(bad.error().code, corvanthel_io::MapErrorCode::Unreadable);
}

}  // namespace
}  // namespace pattern_map_test
