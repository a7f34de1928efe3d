// The TIFF structure reader against files the tests lay out byte by byte: headers, directories
// cut short or refused, the walk order and its caps, and every value reader's absent cases, in
// both byte orders.
#include "corvanthel_raw/tiff.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tiff_writer.hpp"

namespace {

using corvanthel_raw::Entry;
using corvanthel_raw::Ifd;
using corvanthel_raw::Tiff;
using corvanthel_raw::testing::Field;
using corvanthel_raw::testing::TiffWriter;

// A refused file fails the calling test here without ending it: the caller goes on with a default
// `Tiff`, so later checks can fail as well.
Tiff open(const std::vector<std::uint8_t>& bytes) {
  const std::optional<Tiff> t = Tiff::open(bytes);
  EXPECT_TRUE(t.has_value());
  return t.value_or(Tiff{});
}

TEST(Tiff, OpensTheSixSignaturesOfEightBytesOrMore) {
  // The explicit lengths matter: the headers contain zero bytes, at which a plain C string would
  // end. The first-directory offset follows the file's byte order, so the last four bytes 00 00 01
  // 00 under "MM" give 256. The refused rows are a header one byte short, a wrong third byte, and
  // "MM" with its 42 stored low byte first.
  const struct {
    std::string bytes;
    bool opens;
    bool little;
    std::uint32_t first;
  } cases[] = {
      {std::string("II*\0\x08\0\0\0", 8), true, true, 8},
      {std::string("IIU\0\x10\0\0\0", 8), true, true, 16},
      {std::string("IIRO\x08\0\0\0", 8), true, true, 8},
      {std::string("IIRS\x08\0\0\0", 8), true, true, 8},
      {std::string("MM\0*\0\0\0\x08", 8), true, false, 8},
      {std::string("MMOR\0\0\x01\0", 8), true, false, 256},
      {std::string("MM\0*\0\0\0", 7), false, false, 0},
      {std::string("II+\0\x08\0\0\0", 8), false, false, 0},
      {std::string("MM*\0\0\0\0\x08", 8), false, false, 0},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    const std::optional<Tiff> t = Tiff::open(bytes);
    ASSERT_EQ(t.has_value(), c.opens) << c.bytes;
    // The refused rows end here, as there is no reader to ask for a byte order or offset.
    if (!t) continue;
    EXPECT_EQ(t->little_endian(), c.little) << c.bytes;
    EXPECT_EQ(t->first_ifd(), c.first) << c.bytes;
  }
}

// Each directory carries a distinct number as its first entry, so the list of those numbers is the
// order of the walk. 34665 is followed before 330 although it comes later in the directory (11
// before 20), and a sub-directory's own 34665 child comes before its sibling (21 before 30).
TEST(Tiff, WalksADirectoryItsExifItsSubIfdsThenItsNext) {
  for (const bool le : {true, false}) {
    TiffWriter w(le);
    // Children are written before their parents because a pointer entry needs the child's offset.
    // Only the next-directory field is patched afterwards, through `next`.
    const std::uint32_t exif = w.ifd({w.shorts(1, {11})});
    const std::uint32_t sub_child = w.ifd({w.shorts(1, {21})});
    const std::uint32_t sub1 = w.ifd({w.shorts(1, {20}), w.longs(34665, {sub_child})});
    const std::uint32_t sub2 = w.ifd({w.shorts(1, {30})});
    const std::uint32_t ifd1 = w.ifd({w.shorts(1, {40})});
    std::size_t next = 0;
    const std::uint32_t ifd0 =
        w.ifd({w.shorts(1, {10}), w.longs(330, {sub1, sub2}), w.longs(34665, {exif})}, &next);
    w.put32(next, ifd1);
    w.set_first(ifd0);
    const Tiff t = open(w.bytes);
    std::vector<std::uint32_t> order;
    for (const Ifd& d : t.all_ifds()) order.push_back(*t.uint(d.entries.at(0), 0));
    EXPECT_EQ(order, (std::vector<std::uint32_t>{10, 11, 20, 21, 30, 40})) << le;
  }
}

TEST(Tiff, LoopsAreReadOnceAndChainsStopAtSixtyFour) {
  TiffWriter w(true);
  std::size_t next = 0;
  const std::uint32_t self = w.ifd({w.shorts(1, {7})}, &next);
  // The directory names itself as its successor, so a walk that did not remember visited offsets
  // would give it again.
  w.put32(next, self);
  w.set_first(self);
  EXPECT_EQ(open(w.bytes).all_ifds().size(), 1u);

  TiffWriter chain(false);
  // Offset 4 is the header's first-directory field, so the first pass of the loop links the header
  // to directory 0, and each later pass links the directory before it.
  std::size_t previous = 4;
  for (std::uint32_t i = 0; i < 100; ++i) {
    std::size_t slot = 0;
    const std::uint32_t at = chain.ifd({chain.shorts(1, {i})}, &slot);
    chain.put32(previous, at);
    previous = slot;
  }
  const Tiff t = open(chain.bytes);
  const std::vector<Ifd> dirs = t.all_ifds();
  ASSERT_EQ(dirs.size(), 64u);
  // Directories are numbered from 0, so the 64th holds 63: the walk keeps the start of the chain.
  EXPECT_EQ(t.uint(dirs.back().entries[0], 0), 63u);
}

TEST(Tiff, DirectoriesRefusedOrCutShort) {
  // Entry counts of 0 and 5000 are no directory; 4096 is.
  for (const auto& [count, present] : {std::pair{0u, false}, {5000u, false}, {4096u, true}}) {
    TiffWriter w(true);
    w.append16(count);
    // Room for every declared entry (12 bytes each) and the next-directory field, so the count
    // alone decides, not a short file. The directory starts at 8, right after the header.
    w.bytes.resize(w.bytes.size() + 12 * std::size_t{count} + 4, 0);
    EXPECT_EQ(open(w.bytes).ifd_at(8).has_value(), present) << count;
  }
  // Ten entries declared, the file ending after four.
  TiffWriter cut(true);
  std::vector<Field> fields;
  for (std::uint16_t tag = 1; tag <= 10; ++tag) fields.push_back(cut.shorts(tag, {tag}));
  cut.ifd(fields);
  // Header, entry count and four whole entries: 58 bytes. The cut falls on an entry boundary and
  // also removes the next-directory field, yet the entries before it are kept.
  cut.bytes.resize(8 + 2 + 4 * 12);
  const std::optional<Ifd> four = open(cut.bytes).ifd_at(8);
  ASSERT_TRUE(four.has_value());
  EXPECT_EQ(four->entries.size(), 4u);
  // Three LONG values whose offset field lies past the end: the whole directory is absent.
  TiffWriter longs(true);
  // One entry with tag 9, type 4 and count 3. Its twelve value bytes cannot fit in the entry, so
  // an offset is needed, but the file ends at byte 18, where that offset would start.
  longs.append16(1);
  longs.append16(9);
  longs.append16(4);
  longs.append32(3);
  EXPECT_FALSE(open(longs.bytes).ifd_at(8).has_value());
  // Two SHORT values fit in the entry: the position is its value field.
  TiffWriter two(false);
  const std::uint32_t at = two.ifd({two.shorts(5, {300, 7})});
  const Tiff t = open(two.bytes);
  const Entry e = t.ifd_at(at)->entries.at(0);
  // Two bytes of entry count, then eight of tag, type and count, lead to the value field.
  EXPECT_EQ(e.position, at + 2 + 8u);
  EXPECT_EQ(t.uints(e), (std::vector<std::uint32_t>{300, 7}));
}

TEST(Tiff, ValueReadersGiveNothingThatCannotBeRead) {
  for (const bool le : {true, false}) {
    TiffWriter w(le);
    // Signed values are written as their two's complement bits: 0x10000 - 5 is 0xFFFB, which is −5
    // in 16 bits. `uint` gives nothing for signed, rational or unknown types, while `float_` reads
    // the signed and rational ones.
    const std::vector<Field> fields = {
        {1, 8, 1, w.ints({0x10000 - 5}, 2)},           // SSHORT −5
        w.rationals(2, {3, 2}),                        // RATIONAL 3/2
        w.rationals(3, {1, 0}),                        // RATIONAL 1/0
        w.rationals(4, {0xFFFFFFFFu - 2, 4}, 10),      // SRATIONAL −3/4
        {5, 9, 1, w.ints({0xFFFFFFFFu}, 4)},           // SLONG −1
        {6, 11, 1, w.ints({0x3FC00000u}, 4)},          // FLOAT 1.5
        {7, 12, 1, w.ints({0x400C000000000000u}, 8)},  // DOUBLE 3.5
        {8, 11, 1, w.ints({0x7FC00000u}, 4)},          // FLOAT NaN
        {9, 99, 1, w.ints({1}, 4)},                    // an unknown type
        w.longs(10, {1, 2, 3}),                        // three LONG values, cut below
        {11, 1, 2, {200, 9}},                          // BYTE
        {12, 6, 1, {0x80}},                            // SBYTE −128
    };
    const std::uint32_t at = w.ifd(fields);
    // Tag 10 is the last field with more than four value bytes, so its values end the file. Tags
    // 11 and 12 sit inside their entries and are untouched.
    w.bytes.resize(w.bytes.size() - 4);  // the third LONG value of tag 10
    const Tiff t = open(w.bytes);
    const Ifd d = *t.ifd_at(at);
    const auto entry = [&](std::uint16_t tag) { return *d.find(tag); };
    EXPECT_FALSE(t.uint(entry(1), 0));
    EXPECT_EQ(t.float_(entry(1), 0), -5.0);
    EXPECT_FALSE(t.uint(entry(2), 0));
    EXPECT_EQ(t.float_(entry(2), 0), 1.5);
    EXPECT_FALSE(t.float_(entry(3), 0));
    EXPECT_EQ(t.float_(entry(4), 0), -0.75);
    EXPECT_FALSE(t.uint(entry(5), 0));
    EXPECT_EQ(t.float_(entry(5), 0), -1.0);
    EXPECT_EQ(t.float_(entry(6), 0), 1.5);
    EXPECT_EQ(t.float_(entry(7), 0), 3.5);
    EXPECT_FALSE(t.float_(entry(8), 0));
    EXPECT_FALSE(t.uint(entry(9), 0));
    EXPECT_FALSE(t.float_(entry(9), 0));
    EXPECT_EQ(t.uint(entry(10), 1), 2u);
    EXPECT_FALSE(t.uint(entry(10), 2));
    // The second value can still be read alone, but the list readers give all values or none, so a
    // partial list is never mistaken for a full one.
    EXPECT_TRUE(t.uints(entry(10)).empty());
    EXPECT_TRUE(t.tag_floats(d.entries, 10).empty());
    EXPECT_FALSE(t.uint(entry(10), 3));  // past the count
    EXPECT_EQ(t.uints(entry(11)), (std::vector<std::uint32_t>{200, 9}));
    EXPECT_FALSE(t.uint(entry(12), 0));
    EXPECT_EQ(t.float_(entry(12), 0), -128.0);
    EXPECT_EQ(t.tag_floats(d.entries, 2), std::vector<double>{1.5});
    EXPECT_TRUE(t.tag_floats(d.entries, 3).empty());
    EXPECT_TRUE(t.tag_floats(d.entries, 77).empty());
  }
}

TEST(Tiff, TextIsCutDecodedAndTrimmed) {
  // Text ends at the first zero byte, so "xyz" is dropped, and text that is blank after trimming
  // counts as absent. The byte 0xFF is not valid UTF-8 and becomes U+FFFD; that expected literal
  // is split because "b" would otherwise be read as part of the hex escape.
  const struct {
    Field field;
    std::optional<std::string> text;
  } cases[] = {
      {{1, 2, 9, {'C', 'a', 'n', 'o', 'n', 0, 'x', 'y', 'z'}}, "Canon"},
      {TiffWriter::text(1, "      ", false), std::nullopt},
      {TiffWriter::text(1, "  NIKON CORPORATION \t"), "NIKON CORPORATION"},
      {{1, 2, 3, {'a', 0xFF, 'b'}},
       "a\xEF\xBF\xBD"
       "b"},
      {{1, 7, 4, {'S', 'O', 'N', 'Y'}}, "SONY"},  // any type with a size
      {{1, 99, 4, {'S', 'O', 'N', 'Y'}}, std::nullopt},
      {{1, 2, 0, {}}, std::nullopt},
  };
  for (const auto& c : cases) {
    TiffWriter w(true);
    // The header's first offset stays 0, since the directory is reached by the offset `ifd`
    // returns.
    const std::uint32_t at = w.ifd({c.field});
    const Tiff t = open(w.bytes);
    EXPECT_EQ(t.ascii(t.ifd_at(at)->entries.at(0)), c.text);
  }
  // Text whose bytes run past the end of the file is absent.
  TiffWriter w(false);
  const std::uint32_t at = w.ifd({TiffWriter::text(1, "OLYMPUS IMAGING")});
  // Of the 16 bytes, terminator included, 13 remain. They would still read "OLYMPUS IMAGI", but a
  // shortened text is not given.
  w.bytes.resize(w.bytes.size() - 3);
  const Tiff t = open(w.bytes);
  EXPECT_FALSE(t.ascii(t.ifd_at(at)->entries.at(0)));
}

}  // namespace
