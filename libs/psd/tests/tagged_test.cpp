/*
 * Checks that a run of tagged blocks survives reading and writing byte for byte, and that single
 * payloads parse to typed values and are built back from them. Inputs are written as hexadecimal
 * text, and expected failures are compared as error texts. The round trips go through a pair of
 * helpers that carry the trailing bytes next to the blocks, because the block writer is given only
 * the blocks.
 */
#include "corvanthel_psd/tagged.hpp"
#include "test_util.hpp"

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

struct BlockRun {
  std::vector<TaggedBlock> blocks;
  Bytes tail;
};

// A failed read records a test failure and returns an empty run, so callers must check the number
// of blocks before they index into them.
BlockRun read_run(const Bytes& b, bool psb = false) {
  Reader r(b);
  auto run = read_blocks(r, psb);
  EXPECT_TRUE(run) << err(run);
  EXPECT_TRUE(r.at_end());
  return run ? BlockRun{run->first, run->second} : BlockRun{};
}

Bytes write_run(const BlockRun& run, bool psb = false) {
  Bytes out;
  EXPECT_TRUE(write_blocks(out, run.blocks, psb));
  put(out, run.tail);
  return out;
}

}  // namespace

// Each run reads to the blocks and tail given and writes back unchanged.
TEST(TaggedBlocks, PaddingAndTailsWriteBackUnchanged) {
  struct Case {
    const char* bytes;
    std::size_t blocks;
    // No value stands for the usual zero byte after odd data, which the writer adds by itself; an
    // empty value means that no padding was there at all.
    std::optional<Bytes> first_padding;
    std::size_t tail;
  };
  const Case cases[] = {
      // five data bytes directly followed by a block: an empty padding
      {"'8BIM' 'abcd' 00000005 0102030405 '8BIM' 'efgh' 00000000", 2, Bytes{}, 0},
      // five data bytes, the usual zero byte, then a block: no padding kept
      {"'8BIM' 'abcd' 00000005 0102030405 00 '8BIM' 'efgh' 00000000", 2, std::nullopt, 0},
      // six data bytes padded to a multiple of four
      {"'8BIM' 'abcd' 00000006 010203040506 0000 '8BIM' 'efgh' 00000000", 2, hex("00 00"), 0},
      // a block that ends two bytes before the end keeps them as padding
      {"'8BIM' 'abcd' 00000002 0102 0909", 1, hex("09 09"), 0},
      // four to eleven bytes without a signature become the tail
      {"'8BIM' 'abcd' 00000000 0102030405", 1, std::nullopt, 5},
      // twelve bytes that do not start with a signature become the tail
      {"'8BIM' 'abcd' 00000000 'xxxxyyyyzzzz'", 1, std::nullopt, 12},
      {"'8B64' 'abcd' 00000001 07 00", 1, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const Bytes b = hex(c.bytes);
    const BlockRun run = read_run(b);
    // This must stop the test on a mismatch, as the next line takes the first block.
    ASSERT_EQ(run.blocks.size(), c.blocks) << c.bytes;
    EXPECT_EQ(run.blocks[0].padding, c.first_padding) << c.bytes;
    EXPECT_EQ(run.tail.size(), c.tail) << c.bytes;
    EXPECT_EQ(write_run(run), b) << c.bytes;
  }
}

TEST(TaggedBlocks, ShortBlockFailsTheRun) {
  // The length asks for 16 bytes and 2 are left after the 12-byte header, so the error gives
  // offset 12 and the 14 bytes that are missing, not the 16 wanted.
  const Bytes b = hex("'8BIM' 'abcd' 00000010 0102");
  Reader r(b);
  EXPECT_EQ(err(read_blocks(r, false)), eof(12, 14));
}

TEST(TaggedBlocks, LongLengthsOnlyForSomeKeysInPsb) {
  EXPECT_TRUE(uses_long_length(true, key_of("Lr16")));
  EXPECT_FALSE(uses_long_length(true, key_of("luni")));
  EXPECT_FALSE(uses_long_length(false, key_of("Lr16")));
  const Bytes psb = hex("'8BIM' 'Lr16' 0000000000000002 0102 '8BIM' 'luni' 00000002 0304");
  const BlockRun run = read_run(psb, true);
  ASSERT_EQ(run.blocks.size(), 2u);
  EXPECT_EQ(write_run(run, true), psb);
  // The width of a length is chosen at writing: the blocks read with an 8-byte "Lr16" length go
  // out with 4 bytes once psb is false.
  Bytes out;
  EXPECT_TRUE(write_blocks(out, run.blocks, false));
  EXPECT_EQ(out, hex("'8BIM' 'Lr16' 00000002 0102 '8BIM' 'luni' 00000002 0304"));
}

TEST(TaggedBlocks, SectionDividers) {
  auto open = parse_section(hex("00000001"));
  ASSERT_TRUE(open);
  EXPECT_EQ(open->kind, SectionKind::OpenGroup);
  EXPECT_FALSE(open->blend);
  auto bounding = parse_section(hex("00000003 '8BIM' 'pass'"));
  ASSERT_TRUE(bounding);
  EXPECT_EQ(bounding->kind, SectionKind::BoundingDivider);
  EXPECT_EQ(bounding->blend->mode(), corvanthel_color::blend::BlendMode::PassThrough);
  // "8B64" may open a block, as the last run above shows, but it is refused in front of a blend
  // key.
  EXPECT_EQ(err(parse_section(hex("00000003 '8B64' 'pass'"))),
            "invalid signature [56, 66, 54, 52], expected 8BIM");
  EXPECT_EQ(err(parse_section(hex("0000"))), eof(0, 2));
  // An unlisted kind is no error: the number 9 is kept, and the fields after it are still read.
  auto other = parse_section(hex("00000009 '8BIM' 'norm' 00000001"));
  EXPECT_EQ(other->kind.kind, SectionKind::OtherValue);
  EXPECT_EQ(other->kind.value, 9u);
  EXPECT_EQ(other->sub_type, 1u);
}

TEST(TaggedBlocks, ParsedForms) {
  TaggedBlock luni;
  luni.key = key_of("luni");
  // The count of 4 includes two trailing zero units, which the parsed text leaves out.
  luni.data = hex("00000004 0041 0062 0000 0000");
  auto p = luni.parsed();
  ASSERT_TRUE(p && *p);
  EXPECT_EQ(std::get<ParsedBlock::UnicodeName>((*p)->value).text, "Ab");
  TaggedBlock empty;
  empty.key = key_of("iOpa");
  EXPECT_EQ(err(empty.parsed()), eof(0, 1));
  TaggedBlock unknown;
  // An unknown key parses successfully to an empty value, whereas the empty "iOpa" payload above
  // is an error.
  unknown.key = key_of("zzzz");
  EXPECT_FALSE(*unknown.parsed());
  TaggedBlock color = TaggedBlock::sheet_color(3);
  EXPECT_EQ(color.data, hex("0003 000000000000"));
  EXPECT_EQ(std::get<ParsedBlock::SheetColor>((*color.parsed())->value).code, 3);
}

TEST(TaggedBlocks, Constructors) {
  // Four bytes of count and three 2-byte units make 10, filled up to 12; two units make 8 and need
  // no filling.
  EXPECT_EQ(TaggedBlock::unicode_name("abc").data.size(), 12u);
  EXPECT_EQ(TaggedBlock::unicode_name("ab").data.size(), 8u);
  // The second character takes a surrogate pair in UTF-16, so this covers text whose unit count
  // differs from its character count.
  EXPECT_EQ(
      std::get<ParsedBlock::UnicodeName>((*TaggedBlock::unicode_name("é𝄞").parsed())->value).text,
      "é𝄞");
  using corvanthel_color::blend::BlendMode;
  // Without a blend key the sub-type 5 is not written, and the payload stays at the 4 bytes of the
  // kind.
  EXPECT_EQ(TaggedBlock::section_divider(SectionKind::OpenGroup, std::nullopt, 5).data.size(), 4u);
  EXPECT_EQ(TaggedBlock::section_divider(SectionKind::BoundingDivider,
                                         BlendKey::of(BlendMode::Normal), std::nullopt)
                .data,
            hex("00000003 '8BIM' 'norm'"));
  EXPECT_EQ(
      TaggedBlock::section_divider(SectionKind::ClosedGroup, BlendKey::of(BlendMode::Luminosity), 1)
          .data,
      hex("00000002 '8BIM' 'lum ' 00000001"));
}

TEST(BlendKey, KnownKeysAndOthers) {
  using corvanthel_color::blend::BlendMode;
  EXPECT_EQ(BlendKey{key_of("mul ")}.mode(), BlendMode::Multiply);
  EXPECT_EQ(BlendKey{key_of("fdiv")}.mode(), BlendMode::Divide);
  EXPECT_FALSE(BlendKey{key_of("abcd")}.mode());
  for (const BlendMode m : corvanthel_color::blend::kBlendModes)
    EXPECT_EQ(BlendKey::of(m).mode(), m);
}
