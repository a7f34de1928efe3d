/*
 * Walks TIFF directories that are mostly laid out byte by byte in memory and checks what is read
 * back. The tests place directories and value arrays at fixed offsets, then read them through
 * tiff_info for the page list of the whole file, or through File::open and ifd for one directory
 * and its entries. The builder writes without bounds checks, so each offset must lie inside its
 * buffer and a directory must end before the next structure starts. The last test reads files
 * written by ImageMagick and is skipped without it.
 */
#include "corvanthel_codecs/codecs/tiff_ifd.hpp"
#include "magick.hpp"
#include "tiff_builder.hpp"

#include <gtest/gtest.h>

using namespace corvanthel_codecs;
using namespace corvanthel_codecs::tiff;
using namespace codecs_test;

namespace {

std::string message(const CodecError& e) { return to_string(e); }

// One LONG (type 4) fits the value field of both file kinds, so `v` is the value itself and not an
// offset.
E size_entry(std::uint16_t tag, std::uint64_t v) { return {tag, 4, 1, v}; }

}  // namespace

TEST(TiffIfd, HeaderRule) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
  };
  const Case cases[] = {
      {"classic", {'I', 'I', 42, 0, 8, 0, 0, 0}, true},
      {"big-endian", {'M', 'M', 0, 42, 0, 0, 0, 8}, true},
      {"mixed", {'I', 'M', 42, 0, 8, 0, 0, 0}, false},
      {"short classic", {'I', 'I', 42, 0, 8, 0, 0}, false},
      {"bad version", {'I', 'I', 44, 0, 8, 0, 0, 0}, false},
      {"big offset size 4", {'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}, false},
      {"big reserved", {'I', 'I', 43, 0, 8, 0, 1, 0, 16, 0, 0, 0, 0, 0, 0, 0}, false},
      {"big", {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}, true},
      {"big short", {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0}, false},
  };
  // Each refused header must also come out of tiff_info with the same message, whichever rule it
  // broke.
  for (const Case& c : cases) {
    const auto f = File::open(c.bytes);
    EXPECT_EQ(f.has_value(), c.ok) << c.name;
    if (!c.ok) {
      const auto info = tiff_info(c.bytes);
      ASSERT_FALSE(info) << c.name;
      EXPECT_EQ(message(info.error()), "Tiff: malformed data: not a TIFF or BigTIFF header")
          << c.name;
    }
  }
  // The cases are picked by position: 1 is the big-endian header and 7 the accepted BigTIFF one,
  // so a row inserted above them shifts these checks. Read in the wrong byte order, the offset
  // bytes 0, 0, 0, 8 would give 0x08000000 instead of 8.
  EXPECT_EQ(File::open(cases[1].bytes)->first_ifd, 8u);
  EXPECT_FALSE(File::open(cases[1].bytes)->little_endian);
  EXPECT_TRUE(File::open(cases[7].bytes)->big);
}

TEST(TiffIfd, ChainLoopAndCutOff) {
  Builder t(false);
  t.first(8);
  // Two entries take 2 + 24 + 4 = 30 bytes, so this directory ends at 38, well before the next one
  // at 100.
  t.dir(8, {size_entry(256, 10), size_entry(257, 20)}, 100);
  t.dir(100, {size_entry(256, 11)}, 200);
  t.dir(200, {size_entry(257, 12)}, 0);
  auto info = tiff_info(t.bytes());
  ASSERT_TRUE(info) << message(info.error());
  ASSERT_EQ(info->pages.size(), 3u);
  EXPECT_TRUE(info->complete);
  EXPECT_EQ(info->pages[0], (PageInfo{std::nullopt, 8, 10, 20, SubfileKind::Full}));
  // The second and third directories carry just one of the two sizes and are still listed as
  // pages.
  EXPECT_EQ(info->pages[1].width, 11u);
  EXPECT_EQ(info->pages[2].height, 12u);

  // The last link points back to the first directory: same pages, walk incomplete.
  t.dir(200, {size_entry(257, 12)}, 8);
  info = tiff_info(t.bytes());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pages.size(), 3u);
  EXPECT_FALSE(info->complete);

  // A first directory whose table reaches one byte past the end.
  Builder cut(false, 8 + 2 + 12 + 4);
  // The buffer is exactly 26 bytes: header 8, entry count 2, one entry 12, link 4. Dropping the
  // last byte damages only the link field, yet the whole directory is refused.
  cut.first(8);
  cut.dir(8, {size_entry(256, 1)});
  EXPECT_TRUE(tiff_info(cut.bytes()));
  cut.b.pop_back();
  const auto bad = tiff_info(cut.bytes());
  ASSERT_FALSE(bad);
  EXPECT_EQ(message(bad.error()),
            "Tiff: malformed data: the first image directory is missing or cut off");

  // Offset 0 means no directory, 4 lies inside the eight-byte header, and the last value is
  // 0xFFFFFFFF, far past the end. A classic link field takes four bytes, so 1 << 40 is stored as
  // 0.
  for (const std::uint64_t first : {0ull, 4ull, 1ull << 40, ~0ull >> 32}) {
    Builder o(false);
    o.first(first);
    EXPECT_FALSE(tiff_info(o.bytes())) << first;
  }
}

TEST(TiffIfd, SubIfdTreesAndKinds) {
  Builder t(false);
  t.first(8);
  // Preview first, full image in a SubIFD (the second value); the third value lies outside.
  t.put(600, 0, 4);
  t.put(604, 500, 4);
  t.put(608, 0, 4);
  const E sub{330, 4, 3, 600};
  // Must follow the writes above, as put does not check the size. The third value needs bytes 608
  // to 611 and only 608 and 609 remain; the other two values are still followed, and the one that
  // is 0 adds no page.
  t.b.resize(610);  // the third value cannot be read
  t.dir(8, {{254, 4, 1, 1}, size_entry(256, 64), size_entry(257, 48), sub}, 0);
  t.dir(500, {size_entry(256, 640), size_entry(257, 480)}, 0);
  auto info = tiff_info(t.bytes());
  ASSERT_TRUE(info);
  ASSERT_EQ(info->pages.size(), 2u);
  EXPECT_EQ(info->pages[0].kind, SubfileKind::Reduced);
  // The first field is the index of the parent page in the list, here the preview at 0.
  EXPECT_EQ(info->pages[1], (PageInfo{0, 500, 640, 480, SubfileKind::Full}));
  // The larger Full picture in the SubIFD does not take over as the default page.
  EXPECT_EQ(info->default_page(), 0u);

  struct Kind {
    std::vector<E> entries;
    SubfileKind kind;
  };
  // A value of 5 sets both the reduced bit (1) and the mask bit (4), and the mask wins. The older
  // tag 255 is still consulted when tag 254 holds 0, its value 3 counts as Full, and so does
  // having neither tag.
  const Kind kinds[] = {
      {{{254, 4, 1, 5}}, SubfileKind::Mask},
      {{{254, 4, 1, 0}, {255, 3, 1, 2}}, SubfileKind::Reduced},
      {{{255, 3, 1, 3}}, SubfileKind::Full},
      {{}, SubfileKind::Full},
  };
  for (const Kind& k : kinds) {
    Builder b(false);
    b.first(8);
    b.dir(8, k.entries);
    const auto i = tiff_info(b.bytes());
    ASSERT_TRUE(i);
    EXPECT_EQ(i->pages[0].kind, k.kind);
  }

  // A main-chain Full page with width 0 is passed over for the next qualifying page.
  Builder d(false);
  d.first(8);
  d.dir(8, {size_entry(256, 0), size_entry(257, 5)}, 100);
  d.dir(100, {size_entry(256, 5), size_entry(257, 5)}, 0);
  EXPECT_EQ(tiff_info(d.bytes())->default_page(), 1u);
}

TEST(TiffIfd, SubIfdDepthIsBounded) {
  // Every directory names the next as its SubIFD: depth 0 to 4 are read, deeper is not.
  Builder t(false);
  t.first(8);
  // Directories sit at 8, 108, 208 and so on, without main-chain links, so the pages after the
  // first are reachable through tag 330 alone. Five pages result, each the parent of the next.
  for (int i = 0; i < 8; ++i)
    t.dir(8 + 100 * i, {{330, 4, 1, static_cast<std::uint64_t>(8 + 100 * (i + 1))}});
  const auto info = tiff_info(t.bytes());
  ASSERT_TRUE(info);
  ASSERT_EQ(info->pages.size(), 5u);
  EXPECT_EQ(info->pages[4].parent, 3u);
}

TEST(TiffIfd, EntriesAndValues) {
  for (const bool big : {false, true}) {
    Builder t(big);
    // Offset 16 suits both kinds, because a BigTIFF header is 16 bytes long and a classic one 8.
    t.first(16);
    // Number of two-byte SHORTs that fit the value field: 8 / 2 = 4 in BigTIFF, 4 / 2 = 2 in
    // classic. One more than this turns the field into an offset.
    const std::uint64_t inline_max = big ? 4 : 2;
    // Two rationals for the classic file: 300/1 at 400 and 0/0 at 408.
    t.put(400, 300, 4);
    t.put(404, 1, 4);
    t.put(408, 0, 8);
    // A rational fits the BigTIFF value field and lies at an offset in a classic file.
    const std::uint64_t rational = big ? (1ull << 32 | 300) : 400;
    // Written little-endian, the first value holds the SHORTs 0, 1, 2, 3; a classic field keeps
    // its low four bytes, which are 0 and 1.
    t.dir(16, {{1000, 3, inline_max, 0x00030002'00010000},
               {1001, 3, inline_max + 1, 300},
               {1002, 14, 1, 0},
               {282, 5, 1, rational},
               {283, 5, 1, big ? 0u : 408u},
               {284, 10, 1, rational},
               {1003, 16, 1, 7}});
    const File f = *File::open(t.bytes());
    const auto dir = f.ifd(16);
    ASSERT_TRUE(dir);
    // The entry of unknown type is dropped, not kept as a gap, so tag 282 is at index 2 and tag
    // 1003 at index 5.
    ASSERT_EQ(dir->entries.size(), 6u) << "type 14 left out";
    // The value field of the first entry: 16 + 2 + 8 = 26 in a classic file, 16 + 8 + 12 = 36 in
    // BigTIFF.
    const std::uint64_t field = 16 + (big ? 8 : 2) + (big ? 12 : 8);
    EXPECT_EQ(dir->entries[0].value_offset, field);
    EXPECT_EQ(dir->entries[1].value_offset, 300u);
    EXPECT_EQ(*f.uint(dir->entries[0], 1), 1u);
    EXPECT_FALSE(f.uint(dir->entries[0], inline_max));
    EXPECT_EQ(f.tag_f64(dir->entries, 282), 300.0);
    // A zero denominator gives no value, and neither does the signed rational (type 10) below,
    // although its bytes also read 300/1.
    EXPECT_EQ(f.tag_f64(dir->entries, 283), std::nullopt);
    EXPECT_EQ(f.tag_f64(dir->entries, 284), std::nullopt);
    // The last argument caps how many values are returned. A cap of 0 gives an empty list, while
    // an absent tag gives none.
    EXPECT_EQ(f.tag_uints(dir->entries, 1000, 2), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(f.tag_uints(dir->entries, 1000, 0), std::vector<std::uint64_t>{});
    EXPECT_EQ(f.tag_uints(dir->entries, 999, 2), std::nullopt);
    if (big) {
      EXPECT_EQ(f.tag_uints(dir->entries, 1003, 1), std::vector<std::uint64_t>{7});
    } else {
      EXPECT_EQ(dir->entries[5].value_offset, 7u) << "LONG8 does not fit a classic field";
    }
  }
  // Huge counts pointing outside the file give none, without allocating for the count.
  Builder h(false);
  h.first(8);
  h.dir(8, {{273, 4, 0xFFFFFFFF, 100}});
  const File f = *File::open(h.bytes());
  EXPECT_EQ(f.tag_uints(f.ifd(8)->entries, 273, UINT64_MAX), std::nullopt);
  // A BigTIFF directory of 65536 entries is unreadable.
  Builder b(true);
  b.put(16, 65536, 8);
  EXPECT_FALSE(File::open(b.bytes())->ifd(16));
}

TEST(TiffIfd, Orientation) {
  Builder t(false);
  t.first(8);
  t.dir(8, {size_entry(256, 2), size_entry(257, 2), {274, 4, 1, 8}}, 100);
  t.dir(100, {size_entry(256, 2), size_entry(257, 2), {274, 3, 1, 0}});
  // Orientation falls back to 1 in each doubtful case: the stored 0 lies outside 1 to 8, page 2
  // does not exist, and three bytes are no TIFF. A LONG is accepted where SHORT is usual.
  EXPECT_EQ(orientation(t.bytes()), 8);
  EXPECT_EQ(orientation(t.bytes(), 1), 1);
  EXPECT_EQ(orientation(t.bytes(), 2), 1);
  EXPECT_EQ(orientation(Bytes{1, 2, 3}), 1);
}

TEST(TiffIfd, PagesOfGeneratedFiles) {
  if (!have_convert()) GTEST_SKIP() << "ImageMagick convert is not installed";
  TempDir dir;
  const std::string path = dir / "multi.tif";
  (void)run("convert -size 7x5 xc:red -size 9x4 xc:blue -size 3x3 xc:green '" + path + "'");
  const Bytes bytes = read_file(path);
  const auto info = tiff_info(bytes);
  ASSERT_TRUE(info) << message(info.error());
  ASSERT_EQ(info->pages.size(), 3u);
  EXPECT_TRUE(info->complete);
  EXPECT_EQ(info->pages[1].width, 9u);
  EXPECT_EQ(info->pages[1].height, 4u);
  // Covers big-endian BigTIFF, which the builder cannot write.
  const std::string big = dir / "big.tif";
  (void)run("convert -size 6x2 xc:red -define tiff:endian=msb 'TIFF64:" + big + "'");
  const auto binfo = tiff_info(read_file(big));
  ASSERT_TRUE(binfo) << message(binfo.error());
  EXPECT_TRUE(binfo->big);
  EXPECT_FALSE(binfo->little_endian);
  EXPECT_EQ(binfo->pages[0].width, 6u);
}
