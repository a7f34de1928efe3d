/*
 * Checks the text, resolution, colour profile and layer blocks taken from a TIFF directory. Most
 * cases go through meta_of, which builds a small file around the given entries and calls metadata
 * on its one directory, so the offsets in the case tables refer to the values it places. The layer
 * test reads the same blocks both as byte ranges and as copied bytes, and the last test goes
 * through decode.
 */
#include "codecs/tiff_meta.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "magick.hpp"
#include "tiff_builder.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace corvanthel_codecs;
using namespace corvanthel_codecs::tiff;
using namespace codecs_test;

namespace {

// One directory at 8 in a 1024-byte classic file, with `text` placed at 600.
Metadata meta_of(const std::vector<E>& entries, const std::string& text = {},
                 std::optional<Bytes>* icc_out = nullptr) {
  Builder t(false, 1024);
  t.first(8);
  // The text must stay under 300 bytes, since the rationals written next start at 900: 300/1
  // there, 100/1 at 908 and 0/1 at 916.
  std::memcpy(t.b.data() + 600, text.data(), text.size());
  t.put(900, 300, 4);
  t.put(904, 1, 4);
  t.put(908, 100, 4);
  t.put(912, 1, 4);
  t.put(916, 0, 4);
  t.put(920, 1, 4);
  t.dir(8, entries);
  const File f = *File::open(t.bytes());
  // Starts filled so that a caller can tell whether metadata cleared it when the directory has no
  // usable profile.
  std::optional<Bytes> icc = Bytes{1, 2, 3};
  const Metadata m = metadata(f, *f.ifd(8), icc);
  if (icc_out) *icc_out = icc;
  return m;
}

}  // namespace

TEST(TiffMeta, TextFields) {
  struct Case {
    const char* name;
    E entry;
    std::string bytes;
    std::vector<TextEntry> expected;
  };
  // Trailing nuls are cut, and a text left empty is not listed. In the invalid case 0xC3 needs a
  // continuation byte but meets '(', which drops the whole text. Type 3 is refused for text
  // although its 3 * 2 = 6 bytes are readable, and 600 + 500 passes the 1024-byte end.
  const Case cases[] = {
      {"ascii with nul", {270, 2, 6, 600}, std::string("hello\0", 6), {{"Description", "hello"}}},
      {"only nuls", {270, 2, 6, 600}, std::string(6, '\0'), {}},
      {"invalid utf-8", {270, 2, 6, 600}, "ab\xC3(xy", {}},
      {"utf-8", {33432, 1, 6, 600}, "\xC2\xA9 Ann", {{"Copyright", "\xC2\xA9 Ann"}}},
      {"make as short", {271, 3, 3, 600}, "abcdef", {}},
      {"past the end", {271, 2, 500, 600}, "abcdef", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(meta_of({c.entry}, c.bytes).text, c.expected) << c.name;
}

TEST(TiffMeta, ResolutionAndProfile) {
  struct Case {
    const char* name;
    std::vector<E> entries;
    std::optional<Dpi> dpi;
  };
  // Without tag 296 the unit is the inch. Unit 3 is the centimetre, so 100 becomes 100 * 2.54 =
  // 254. Both axes must be present and non-zero. 0x43960000 is the float 300.0 held inline.
  const Case cases[] = {
      {"300/1 default unit", {{282, 5, 1, 900}, {283, 5, 1, 900}}, Dpi{300, 300}},
      {"centimetre", {{282, 5, 1, 908}, {283, 5, 1, 908}, {296, 3, 1, 3}}, Dpi{254, 254}},
      {"no absolute unit", {{282, 5, 1, 900}, {283, 5, 1, 900}, {296, 3, 1, 1}}, std::nullopt},
      {"zero y", {{282, 5, 1, 900}, {283, 5, 1, 916}}, std::nullopt},
      {"missing y", {{282, 5, 1, 900}}, std::nullopt},
      {"float", {{282, 11, 1, 0x43960000}, {283, 11, 1, 0x43960000}}, Dpi{300, 300}},
  };
  for (const Case& c : cases) EXPECT_EQ(meta_of(c.entries).dpi, c.dpi) << c.name;

  std::optional<Bytes> icc;
  (void)meta_of({{34675, 7, 5, 600}}, "ICCP!", &icc);
  EXPECT_EQ(icc, (Bytes{'I', 'C', 'C', 'P', '!'}));
  (void)meta_of({{34675, 7, 0, 600}}, "", &icc);
  EXPECT_EQ(icc, std::nullopt);
  (void)meta_of({{34675, 7, 425, 600}}, "", &icc);
  EXPECT_EQ(icc, std::nullopt) << "one byte past the end";
  (void)meta_of({{34675, 7, 424, 600}}, "", &icc);
  // 600 + 424 = 1024 ends exactly with the file. The block is all zeros, so its content is not
  // checked here.
  EXPECT_TRUE(icc.has_value());
}

TEST(TiffMeta, LayeredBlocks) {
  Builder t(false, 1024);
  t.first(8);
  // Tag 37724 appears twice to show which entry wins: duruzuvaz_tags takes the last one, at 610.
  // The third entry holds the bytes 1, 2, 3 inline.
  t.dir(8, {{37724, 7, 8, 600}, {37724, 7, 6, 610}, {34377, 1, 3, 0x00030201}}, 200);
  t.dir(200, {{37724, 7, 8, 600}, {37724, 7, 6, 610}});
  const File f = *File::open(t.bytes());
  const LayeredBlocks blocks = duruzuvaz_tags(t.bytes());
  EXPECT_EQ(blocks.layer_data, (ByteRange{610, 6}));
  // An inline value is reported at its place in the directory: start 8, count field 2, two entries
  // of 12, then 8 bytes of tag, type and count, giving 42.
  EXPECT_EQ(blocks.image_resources, (ByteRange{8 + 2 + 24 + 8, 3}));
  std::optional<Bytes> icc;
  EXPECT_EQ(metadata(f, *f.ifd(8), icc).image_resources, (Bytes{1, 2, 3}));
  const Metadata later = metadata(f, *f.ifd(200), icc);
  EXPECT_EQ(later.layer_data->size(), 8u) << "a later page takes the first entry";
  EXPECT_FALSE(later.image_resources);

  // A block past the end drops both, even one found before it.
  Builder bad(false, 1024);
  bad.first(8);
  bad.dir(8, {{37724, 7, 8, 600}, {34377, 7, 100, 1000}});
  EXPECT_EQ(duruzuvaz_tags(bad.bytes()), LayeredBlocks{});
}

// Covers the route from a file on disk through decode to the image's metadata, which the tests
// above bypass by calling metadata directly.
TEST(TiffMeta, GeneratedFileThroughTheFrontDoor) {
  if (!have_convert()) GTEST_SKIP() << "ImageMagick convert is not installed";
  TempDir dir;
  const std::string path = dir / "meta.tif";
  (void)run(
      "convert -size 4x4 xc:gray -density 150 -units PixelsPerInch -set comment 'a note' "
      "-compress None '" +
      path + "' 2>/dev/null");
  const auto image = decode(read_file(path));
  ASSERT_TRUE(image) << to_string(image.error());
  EXPECT_EQ(image->metadata.dpi, (Dpi{150, 150}));
  ASSERT_FALSE(image->metadata.text.empty());
  EXPECT_EQ(image->metadata.text[0], (TextEntry{"Description", "a note"}));
  EXPECT_FALSE(image->metadata.exif);
}
