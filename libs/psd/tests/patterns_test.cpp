/*
 * Builds pattern records by hand to check read_pattern(), then sends patterns through the writers
 * and back. record() wraps a list of arrays, each usually made by array(), and read() parses the
 * result. Size and count limits, the placing of a smaller channel inside the pattern, colour
 * tables and the padding of pattern blocks are each tested with exact bytes or error texts.
 */
#include "corvanthel_psd/patterns.hpp"
#include "corvanthel_psd/layer.hpp"
#include "test_util.hpp"

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

// A pattern record of mode `mode`, named "ab", id "x", over the rectangle (0, 0, h, w) with the
// given arrays after the channel count; `between` goes after the colour table.
Bytes record(std::uint32_t mode, std::uint32_t w, std::uint32_t h, std::uint32_t channels,
             const std::vector<Bytes>& arrays, const Bytes& table = {},
             std::uint32_t list_version = 3, const Bytes& between = {}) {
  Bytes out = hex("00000001");
  put_u32(out, mode);
  // The name length 3 counts the closing zero character, which the reader drops, giving "ab". The
  // id is a length byte and its text. The pattern's size is not set here but in the rectangle of
  // the array list below.
  put(out, hex("0000 0000 00000003 0061 0062 0000 01 'x'"));
  put(out, table);
  put(out, between);
  Bytes list;
  layer::Rect{0, 0, static_cast<std::int32_t>(h), static_cast<std::int32_t>(w)}.write(list);
  put_u32(list, channels);
  for (const Bytes& a : arrays) put(list, a);
  put_u32(out, list_version);
  // The list length counts the rectangle, the channel count and the arrays, but neither the list
  // version nor itself, so it is written once the list is complete.
  put_u32(out, static_cast<std::uint32_t>(list.size()));
  put(out, list);
  return out;
}

// A written raw array over `rect` with the two depth fields.
Bytes array(const layer::Rect& rect, const Bytes& data, std::uint32_t depth32 = 8,
            std::uint16_t depth16 = 8, std::uint32_t length = 0) {
  Bytes out = hex("00000001");
  // The length covers the 23 bytes of 32-bit depth (4), rectangle (16), 16-bit depth (2) and
  // compression (1), plus the data. A nonzero `length` is written instead to make a false claim;
  // 22 is one below the smallest valid value.
  put_u32(out, length ? length : static_cast<std::uint32_t>(23 + data.size()));
  put_u32(out, depth32);
  rect.write(out);
  put_u16(out, depth16);
  out.push_back(0);
  put(out, data);
  return out;
}

Result<PsdPattern> read(const Bytes& b) {
  Reader r(b);
  return read_pattern(r);
}

}  // namespace

TEST(Patterns, RecordsAndTheirErrors) {
  const Bytes one = array({0, 0, 1, 1}, hex("7F"));
  const auto p = read(record(1, 1, 1, 1, {one}));
  ASSERT_TRUE(p) << err(p);
  EXPECT_EQ(p->name, "ab");
  EXPECT_EQ(p->id, "x");
  EXPECT_EQ(p->planes, std::vector<Bytes>{hex("7F")});
  struct Case {
    std::string name;
    Bytes bytes;
    std::string error;
  };
  Bytes v2 = record(1, 1, 1, 1, {one});
  // The version is big-endian, so its lowest byte is the fourth one of the record.
  v2[3] = 2;
  // Most cases change one thing in a record that otherwise reads well. The size and channel count
  // cases carry no arrays at all, so their limits have to be checked before any array is read.
  const Case cases[] = {
      {"version 2", v2, "invalid data: pattern version 2"},
      {"list version 2", record(1, 1, 1, 1, {one}, {}, 2),
       "invalid data: virtual memory array list version 2"},
      {"0 x 5", record(1, 0, 5, 1, {}), "limit exceeded: pattern size"},
      {"30001 x 1", record(1, 30001, 1, 1, {}), "limit exceeded: pattern size"},
      {"65 channels", record(1, 1, 1, 65, {}), "limit exceeded: pattern channel count"},
      {"array length 22", record(1, 1, 1, 1, {array({0, 0, 1, 1}, {}, 8, 8, 22)}),
       "invalid data: short virtual memory array"},
      {"both depths 0", record(1, 1, 1, 1, {array({0, 0, 1, 1}, hex("01"), 0, 0)}),
       "invalid data: pattern depth 0"},
      {"a channel wider than the pattern", record(1, 1, 1, 1, {array({0, 0, 1, 2}, hex("0101"))}),
       "invalid data: pattern channel rectangle falls outside pattern rectangle"},
      {"two of three RGB channels", record(3, 1, 1, 3, {one, one}),
       "invalid data: pattern has fewer channels than its colour mode"},
      {"raw data shorter than its rectangle",
       record(1, 4, 4, 1, {array({0, 0, 4, 4}, Bytes(3, 0))}),
       "limit exceeded: pattern channel exceeds its input-derived size limit"},
  };
  for (const Case& c : cases) EXPECT_EQ(err(read(c.bytes)), c.error) << c.name;
  // A 16-bit depth of 0 falls back to the 32-bit one.
  EXPECT_EQ(read(record(1, 1, 1, 1, {array({0, 0, 1, 1}, hex("01"), 8, 0)}))->depth, 8);
  // An unwritten array consumes its flag only.
  EXPECT_EQ(read(record(1, 1, 1, 1, {hex("00000000"), one}))->planes.size(), 1u);
}

TEST(Patterns, ChannelsPlacedInsideThePattern) {
  // The 2 x 2 array starts at row 1, column 1 of a 4 x 4 pattern, so its first row becomes 00 01
  // 02 00 and the pixels around it stay 0.
  const auto p = read(record(1, 4, 4, 1, {array({1, 1, 3, 3}, hex("01 02 03 04"))}));
  ASSERT_TRUE(p) << err(p);
  EXPECT_EQ(p->planes[0], hex("00000000 00010200 00030400 00000000"));
  // A 1-bit channel of width 3 at x = 6 in a row of 10: bits 6, 7 and 8.
  const auto bits = place_channel_plane(hex("E0"), {1, 3, 1, 1, false}, 6, 0, {1, 10, 1, 1, false});
  ASSERT_TRUE(bits) << err(bits);
  // E0 holds three set bits. Two of them land at the end of the first byte (03) and the third at
  // the start of the second (80).
  EXPECT_EQ(*bits, hex("03 80"));
  // From x = 8 the three columns would be 8, 9 and 10, but a row of 10 ends at column 9.
  EXPECT_EQ(err(place_channel_plane(hex("E0"), {1, 3, 1, 1, false}, 8, 0, {1, 10, 1, 1, false})),
            "invalid data: pattern channel rectangle falls outside pattern rectangle");
  EXPECT_EQ(err(place_channel_plane(hex("E0"), {1, 3, 1, 8, false}, 0, 0, {1, 10, 1, 1, false})),
            "invalid data: incompatible pattern channel layouts");
  // Three 1-bit pixels fill one byte per row. A longer payload is refused as well, so the size
  // must match exactly.
  EXPECT_EQ(err(place_channel_plane(hex("E0 00"), {1, 3, 1, 1, false}, 0, 0, {1, 10, 1, 1, false})),
            "invalid data: pattern channel payload does not match its rectangle");
  // A channel of no columns has no bytes to copy: its rows leave the pattern blank.
  const auto empty = place_channel_plane({}, {1, 0, 3, 8, false}, 1, 0, {1, 2, 3, 8, false});
  ASSERT_TRUE(empty) << err(empty);
  EXPECT_EQ(*empty, Bytes(6, 0));
}

TEST(Patterns, ColourModesAlphaAndTables) {
  const Bytes one = array({0, 0, 1, 1}, hex("11"));
  // RGB uses three planes; the fourth array, past the channel count of 3, is taken as alpha.
  const auto rgb = read(record(3, 1, 1, 3, {one, one, one, one}));
  ASSERT_TRUE(rgb) << err(rgb);
  EXPECT_EQ(rgb->planes.size(), 3u);
  EXPECT_EQ(rgb->alpha, hex("11"));
  // Indexed: four bytes after the table before the list version are skipped.
  const auto indexed = read(record(2, 1, 1, 1, {one}, Bytes(768, 5), 3, hex("00000100")));
  ASSERT_TRUE(indexed) << err(indexed);
  EXPECT_EQ(indexed->color_table, Bytes(768, 5));
  PsdPattern p = *indexed;
  // A table of 10 bytes is filled up with zeros to the fixed 768, which is 256 entries of 3 bytes,
  // so the record can be read back.
  p.color_table = Bytes(10, 9);
  Bytes out;
  ASSERT_TRUE(write_pattern(p, out));
  const auto back = read(out);
  ASSERT_TRUE(back) << err(back);
  Bytes table(768, 0);
  std::fill(table.begin(), table.begin() + 10, 9);
  EXPECT_EQ(back->color_table, table);
}

TEST(Patterns, FilesAndBlocksRoundTrip) {
  PsdPattern rgb;
  rgb.name = "Zwei";
  rgb.id = "8d5c-uuid";
  rgb.mode = 3;
  rgb.width = 5;
  rgb.height = 3;
  for (int c = 0; c < 3; ++c)
    rgb.planes.push_back(Bytes(15, static_cast<std::uint8_t>(40 * c + 1)));
  rgb.alpha = Bytes(15, 200);
  // The copy keeps name, id and size. Mode, depth, planes and alpha have to change together: 5 x 3
  // pixels of 16 bits make 30 bytes, and the inherited 15-byte alpha would not fit.
  PsdPattern grey16 = rgb;
  grey16.mode = 1;
  grey16.depth = 16;
  grey16.planes = {Bytes(30, 3)};
  grey16.alpha.reset();
  PsdPattern bits = grey16;
  bits.depth = 1;
  // A row of 5 pixels takes one byte, so three rows make three bytes. The low three bits of each
  // are unused and 0.
  bits.planes = {hex("A0 50 F8")};
  const std::vector<PsdPattern> all = {rgb, grey16, bits};
  const auto file = write_pat_file(all);
  ASSERT_TRUE(file);
  EXPECT_EQ(*parse_pat_file(*file), all);
  const auto block = write_pattern_block(all);
  ASSERT_TRUE(block);
  EXPECT_EQ(*parse_pattern_block(*block), all);
  // A pattern length of 0 ends the list, and the two bytes after it are ignored.
  EXPECT_TRUE(parse_pattern_block(hex("00000000 FFFF"))->empty());
  // A PAT file claiming 200000 patterns reads at most 100000 of them, failing on the missing ones.
  Bytes many = hex("'8BPT' 0001 00030D40");
  // Signature, version and count take 10 bytes, so the first read of a pattern already fails
  // there.
  EXPECT_EQ(err(parse_pat_file(many)), eof(10, 4));
  EXPECT_EQ(err(parse_pat_file(hex("'8BPX' 0001"))),
            "invalid signature [56, 66, 80, 88], expected 8BPT");
  EXPECT_EQ(err(parse_pat_file(hex("'8BPT' 00"))), eof(4, 1));
  PsdPattern wide = rgb;
  // Only the width is changed, leaving planes that no longer match it; the expected error shows
  // that the size limit is reported first.
  wide.width = 30001;
  Bytes out;
  EXPECT_EQ(err(write_pattern(wide, out)), "limit exceeded: pattern size");
}

TEST(Patterns, BlockPadding) {
  PsdPattern p;
  p.mode = 1;
  p.width = 1;
  p.height = 1;
  p.planes = {hex("01")};
  const auto block = write_pattern_block({p});
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size() % 4, 0u);
  Reader r(*block);
  const std::uint32_t len = *r.u32();
  // The stored length leaves out the padding after the pattern. A length with remainder 1 gets 3
  // bytes, and the outer % 4 turns 4 into 0 when the length is already a multiple.
  EXPECT_EQ(block->size(), 4 + len + (4 - len % 4) % 4);
}
