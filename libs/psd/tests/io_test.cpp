/*
 * Checks the byte reader, the Pascal and Unicode string helpers and the error texts against short
 * hand-written inputs. Failing reads are compared with a complete error value, eof(offset, missing
 * bytes), so both the place and the shortfall are pinned down.
 */
#include "corvanthel_psd/io.hpp"
#include "test_util.hpp"

using namespace corvanthel_psd;
using namespace psd_test;

TEST(Reader, ShortReadKeepsPositionAndReportsShortfall) {
  const Bytes b = hex("01 02 03");
  Reader r(b);
  ASSERT_TRUE(r.u16());
  EXPECT_EQ(err(r.u16()), eof(2, 1));
  EXPECT_EQ(r.position(), 2u);
  // One byte is left, so the shortfall is the request minus 1. A length this large would wrap
  // around if it were added to the position.
  EXPECT_EQ(err(r.bytes_u64(~0ull)), eof(2, ~0ull - 1));
  EXPECT_EQ(r.position(), 2u);
}

TEST(Reader, LittleEndianAndLengthFields) {
  const Bytes b = hex("10 00 00 00 00 00 00 00 00 00 00 05");
  Reader le(b, true);
  EXPECT_EQ(*le.u32(), 16u);
  Reader psb(b);
  // The wide form takes 8 bytes and the narrow one 4, which together use up the 12 bytes of input.
  EXPECT_EQ(*psb.len_field(true), 0x1000000000000000ull);
  EXPECT_EQ(*psb.len_field(false), 5u);
}

TEST(Reader, ChildOffsetsCountFromTheSectionStart) {
  const Bytes b = hex("AA BB 01 02 03");
  Reader r(b);
  ASSERT_TRUE(r.skip(2));
  auto child = r.sub(3);
  ASSERT_TRUE(child);
  EXPECT_EQ(r.position(), 5u);
  ASSERT_TRUE(child->u16());
  // Offset 2 counts within the child; in the parent the same place is offset 4.
  EXPECT_EQ(err(child->u32()), eof(2, 3));
}

TEST(Pascal, ReadsWithAlignment) {
  struct Case {
    const char* bytes;
    std::uint16_t alignment;
    std::size_t length;
    std::size_t consumed;
  };
  // The length byte counts towards the alignment: 1 + 4 bytes round up to 6, and an empty name
  // aligned to 4 still takes 4.
  for (const Case& c : {Case{"03 61 62 63", 2, 3, 4}, Case{"04 61 62 63 64 00", 2, 4, 6},
                        Case{"00 00 00 00", 4, 0, 4}, Case{"02 61 62", 1, 2, 3}}) {
    const Bytes b = hex(c.bytes);
    Reader r(b);
    auto text = read_pascal(r, c.alignment);
    ASSERT_TRUE(text) << c.bytes;
    EXPECT_EQ(text->size(), c.length) << c.bytes;
    EXPECT_EQ(r.position(), c.consumed) << c.bytes;
  }
  Reader empty(std::span<const std::uint8_t>{});
  EXPECT_EQ(err(read_pascal(empty, 2)), eof(0, 1));
}

TEST(Pascal, WritesCutAndPadded) {
  Bytes out;
  write_pascal(out, Bytes(300, 'x'), 4);
  // The text is cut to 255 bytes; with the length byte that makes 256, already a multiple of 4.
  EXPECT_EQ(out.size(), 256u);
  EXPECT_EQ(out[0], 255);
  out.clear();
  write_pascal(out, {}, 2);
  EXPECT_EQ(out, hex("00 00"));
}

TEST(UnicodeUnits, CountIsCheckedBeforeAllocating) {
  const Bytes b = cat({hex("7F FF FF FF"), Bytes(10, 0)});
  Reader r(b);
  // 0x7FFFFFFF units need 4294967294 bytes and 10 are there, leaving 4294967284 missing.
  EXPECT_EQ(err(read_unicode_units(r)), eof(4, 4294967284ull));
  const Bytes ok = hex("00 00 00 02 00 41 00 00");
  Reader r2(ok);
  // The trailing zero unit is kept.
  EXPECT_EQ(*read_unicode_units(r2), (std::vector<std::uint16_t>{0x41, 0}));
}

TEST(PsdError, DisplayTexts) {
  // The signature found is printed as decimal byte values, so unprintable ones stay readable.
  EXPECT_EQ(to_string(PsdError::bad_signature(key_of("8BPX"), "8BPS")),
            "invalid signature [56, 66, 80, 88], expected 8BPS");
  EXPECT_EQ(to_string(PsdError::eof(3, 4)),
            "unexpected end of data at offset 3 (needed 4 more bytes)");
  EXPECT_EQ(to_string(PsdError::unsupported_version(3)), "unsupported file version 3");
  EXPECT_EQ(to_string(PsdError::limit("x")), "limit exceeded: x");
  EXPECT_EQ(to_string(PsdError::invalid("y")), "invalid data: y");
  EXPECT_EQ(to_string(PsdError::decompression("z")), "decompression failed: z");
  EXPECT_EQ(to_string(PsdError::unsupported("w")), "unsupported: w");
}
