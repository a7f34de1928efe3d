/*
 * Checks the conversion of PSD structures between big-endian and little-endian order, from single
 * fields up to whole block runs, image resources and the image source data of TIFF files. Most
 * tests lay the same fields out by hand in both orders and require each layout to convert exactly
 * into the other. The rest feed in damaged or unsupported data and compare the error text, or the
 * notes about what was dropped. A recurring rule is that a block that cannot be converted is
 * dropped with a note when the orders differ, but fails the call when they are equal.
 */
#include "corvanthel_psd/transcode.hpp"
#include "corvanthel_psd/tiff.hpp"
#include "test_util.hpp"
#include "transcode.hpp"

#include <algorithm>
#include <deque>
#include <functional>

using namespace corvanthel_psd;
using namespace corvanthel_psd::tiff;
using namespace psd_test;

namespace {

// Lays out the same fields in either byte order, by hand: the oracle of these tests.
struct Lay {
  // Nested layouts must be given the same order as the outer one, because finished bytes are
  // appended without any further swapping.
  bool le = false;
  Bytes b;
  // Emits the low `width` bytes of v. For 0x0102 and width 2 the shifts are 8 then 0 in big-endian
  // order, giving 01 02, and 0 then 8 in little-endian order, giving 02 01.
  Lay& n(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
      b.push_back(static_cast<std::uint8_t>(v >> (le ? 8 * i : 8 * (width - 1 - i))));
    return *this;
  }
  Lay& u16(std::uint16_t v) { return n(v, 2); }
  Lay& u32(std::uint32_t v) { return n(v, 4); }
  Lay& u64(std::uint64_t v) { return n(v, 8); }
  // Keys are swapped like 32-bit numbers, so "8BIM" becomes "MIB8" in little-endian order. The
  // array type accepts a four-character literal with its terminator.
  Lay& key(const char (&k)[5]) {
    Key x = key_of(k);
    if (le) std::reverse(x.begin(), x.end());
    b.insert(b.end(), x.begin(), x.end());
    return *this;
  }
  // Takes bytes that read the same in both orders, or that were already laid out in the right one.
  Lay& raw(const Bytes& r) {
    b.insert(b.end(), r.begin(), r.end());
    return *this;
  }
  // A block: signature, key, 4-byte length, payload laid out by `fill`.
  template <typename F>
  Lay& block(const char (&k)[5], F&& fill, const Bytes& padding = {}) {
    // The payload is laid out first because its length comes before it. The length leaves the
    // padding out.
    Lay p{le, {}};
    fill(p);
    key("8BIM").key(k).u32(static_cast<std::uint32_t>(p.b.size())).raw(p.b).raw(padding);
    return *this;
  }
  // A versioned descriptor of `depth` nested objects, each an item of the one above; the
  // innermost has no items.
  Lay& descriptor(int depth) {
    u32(16);
    return object(depth);
  }
  Lay& object(int depth) {
    u32(1).u16(0).u32(0).key("null");
    // Depth 1 ends with an item count of zero; each greater depth writes a count of one and nests
    // the next object, so depth 3 gives three objects in all.
    if (depth <= 1) return u32(0);
    u32(1).u32(0).key("Itm ").key("Objc");
    return object(depth - 1);
  }
};

// Fields laid out by `fill` in both orders convert into each other.
template <typename F>
void expect_both_ways(F&& fill, bool psb = false) {
  // `fill` runs once for each order, so it has to lay out the same fields both times and take the
  // order of any inner layout from its argument.
  Lay big{false, {}}, little{true, {}};
  fill(big);
  fill(little);
  // The last two arguments are the source order and the target order, true for little-endian.
  const auto to_le = transcode_blocks(big.b, psb, false, true);
  const auto to_be = transcode_blocks(little.b, psb, true, false);
  ASSERT_TRUE(to_le && to_be) << err(to_le) << " / " << err(to_be);
  EXPECT_TRUE(to_le->bytes == little.b);
  EXPECT_TRUE(to_be->bytes == big.b);
  // An empty list of notes proves that nothing was dropped on the way.
  EXPECT_TRUE(to_le->notes.empty() && to_be->notes.empty());
  // Equal orders must give back the input unchanged.
  const auto same = transcode_blocks(big.b, psb, false, false);
  ASSERT_TRUE(same) << err(same);
  EXPECT_TRUE(same->bytes == big.b);
}

TEST(Transcode, PrimitivesAndRegions) {
  // A cursor reads borrowed bytes; these keep them alive for the test.
  std::deque<Bytes> keep;
  // A deque keeps references to its elements valid when more are pushed at the end, so an earlier
  // cursor still reads good bytes after a later one is made; a vector could move them.
  auto cursor = [&keep](Bytes b, bool from_le, bool to_le) {
    keep.push_back(std::move(b));
    return Tx(keep.back(), from_le, to_le, false, 0);
  };
  {
    // The returned key is in its plain form whatever the source order is, while the output follows
    // the target order.
    Tx t = cursor(hex("'MIB8'"), true, false);
    EXPECT_EQ(*t.key(), key_of("8BIM"));
    EXPECT_EQ(t.out, hex("'8BIM'"));
    Tx same = cursor(hex("'MIB8'"), true, true);
    EXPECT_EQ(*same.key(), key_of("8BIM"));
    EXPECT_EQ(same.out, hex("'MIB8'"));
  }
  // Padding up to the alignment is copied with the string: an empty one aligned to 4 copies all 4
  // bytes. In the last case the length byte and 5 characters need 6 bytes, 3 are there, and
  // nothing is copied.
  const struct {
    Bytes in;
    std::size_t alignment;
    std::string result;
    std::size_t copied;
  } pascals[] = {{hex("03 61 62 63"), 4, "ok", 4},
                 {hex("00 01 02 03"), 4, "ok", 4},
                 {hex("05 61 62"), 1, eof(0, 3), 0}};
  for (const auto& c : pascals) {
    Tx t = cursor(c.in, false, true);
    EXPECT_EQ(err(t.pascal(c.alignment)), c.result);
    EXPECT_EQ(t.out.size(), c.copied);
  }
  {
    // Five units need 10 bytes and 8 follow the count, so 2 are missing at offset 4.
    Tx t = cursor(cat({hex("00000005"), Bytes(8, 1)}), false, true);
    EXPECT_EQ(err(t.unicode()), eof(4, 2));
    // Bytes left over after the last whole unit are copied unswapped: one here, two in the 32-bit
    // case below.
    Tx five = cursor(hex("0102 0304 05"), false, true);
    five.u16s_to_end();
    EXPECT_EQ(five.out, hex("0201 0403 05"));
    Tx six = cursor(hex("01020304 0506"), false, true);
    six.u32s_to_end();
    EXPECT_EQ(six.out, hex("04030201 0506"));
  }
  // Reads nothing and succeeds, so the region itself has to copy whatever its callback leaves
  // over.
  auto ignore = [](Tx&) -> Result<void> { return {}; };
  {
    // The region claims 10 bytes and has 6, which fails before the callback could hide it.
    Tx t = cursor(cat({hex("0000000A"), Bytes(6, 0)}), false, true);
    EXPECT_EQ(err(t.sized_region(4, ignore)), eof(4, 4));
    Tx left = cursor(hex("00000003 AABBCC"), false, true);
    ASSERT_TRUE(left.sized_region(4, ignore));
    EXPECT_EQ(left.out, hex("03000000 AABBCC"));
    // This form of length counts its own 4 bytes, so 3 is impossible and 12 below leaves 8 bytes
    // of content.
    Tx short_count = cursor(hex("00000003"), false, true);
    EXPECT_EQ(err(short_count.sized_region_counting(ignore)),
              "invalid data: length shorter than its own field");
    Tx counting = cursor(hex("0000000C 0102 0304 0506 0708"), false, true);
    ASSERT_TRUE(counting.sized_region_counting(ignore));
    EXPECT_EQ(counting.out, hex("0C000000 0102 0304 0506 0708"));
  }
  {
    // RLE with fewer counts than rows; raw 16-bit samples stay as they are.
    Tx rle = cursor(hex("0001 0005 0006"), false, true);
    ASSERT_TRUE(rle.channel_data(4, false));
    EXPECT_EQ(rle.out, hex("0100 0500 0600"));
    Tx raw = cursor(hex("0000 1234 5678"), false, true);
    ASSERT_TRUE(raw.channel_data(1, false));
    EXPECT_EQ(raw.out, hex("0000 1234 5678"));
  }
}

TEST(Transcode, BlocksConvertBothWays) {
  expect_both_ways([](Lay& l) {
    l.block("lyid", [](Lay& p) { p.u32(42); })
        .block("luni", [](Lay& p) { p.u32(2).u16('h').u16('i'); })
        .block("lsct", [](Lay& p) { p.u32(1).key("8BIM").key("norm").u32(0); })
        .block("lfx2", [](Lay& p) { p.u32(0).descriptor(3); })
        .block("levl",
               [](Lay& p) {
                 p.u16(2);
                 for (int i = 0; i < 145; ++i) p.u16(static_cast<std::uint16_t>(i));
                 p.key("Lvls").u16(3).u16(4);
               })
        .block("Anno",
               [](Lay& p) {
                 // Built from the inside out, because each outer length needs the size of the
                 // finished inner part. Both lengths count their own 4 bytes: the 10 bytes of data
                 // are announced as 14.
                 Lay data{p.le, {}};
                 data.key("txtC").u32(2).raw(hex("6869"));
                 Lay a{p.le, {}};
                 a.key("txtA").raw(hex("01 00")).u16(3);
                 for (int i = 0; i < 8; ++i) a.u32(static_cast<std::uint32_t>(i));
                 a.u16(0).u16(0xFFFF).u16(0).u16(0).u16(0).raw(hex("00 00 00 00 00 00"));
                 a.u32(static_cast<std::uint32_t>(data.b.size() + 4)).raw(data.b);
                 p.u16(2).u16(1).u32(1).u32(static_cast<std::uint32_t>(a.b.size() + 4)).raw(a.b);
               })
        .raw(hex("0000"));  // padding of the last block
  });
  // Short runs and runs without a signature come back unchanged.
  for (const Bytes& b : {hex("'8BIM' 'lyid' 000000"), hex("'XXXX' 'lyid' 00000004 00000001")}) {
    // The first run has 11 bytes, one short of a block header. Neither run is swapped, although
    // the two orders differ.
    const auto r = transcode_blocks(b, false, false, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes, b);
  }
}

TEST(Transcode, DroppedBlocksAndErrors) {
  // Only the first and the last block can be converted; a dropped block must not disturb those
  // after it. Nesting of 64 is accepted and 65 is not.
  Lay in{false, {}};
  in.block("lyid", [](Lay& p) { p.u32(1); })
      .block(
          "zzzz", [](Lay& p) { p.raw(hex("01020304 05")); }, hex("000000"))
      .block("phfl", [](Lay& p) { p.u16(4).u32(0); })
      .block("lfx2", [](Lay& p) { p.u32(0).descriptor(65); })
      .block("lfx2", [](Lay& p) { p.u32(0).descriptor(64); });
  const auto r = transcode_blocks(in.b, false, false, true);
  ASSERT_TRUE(r) << err(r);
  // Notes follow the order of the blocks and give the payload size without padding: 5 bytes for
  // "zzzz", not 8. The size of the nested block is computed, as 65 objects come to 1946 bytes.
  EXPECT_EQ(r->notes,
            (std::vector<std::string>{
                "zzzz block (5 bytes) dropped: its layout is unknown and cannot be converted to "
                "the file's byte order",
                "phfl block (6 bytes) dropped: unsupported: photo filter version 4",
                fmt::format("lfx2 block ({} bytes) dropped: limit exceeded: descriptor nesting "
                            "too deep",
                            Lay{}.u32(0).descriptor(65).b.size())}));
  // The padding of the dropped "zzzz" block has to go with it, or it would shift the blocks behind
  // it.
  Lay expect{true, {}};
  expect.block("lyid", [](Lay& p) { p.u32(1); }).block("lfx2", [](Lay& p) {
    p.u32(0).descriptor(64);
  });
  EXPECT_TRUE(r->bytes == expect.b);
  // With equal orders an unconvertible block fails the call; unknown keys are kept.
  Lay phfl{false, {}};
  phfl.block("phfl", [](Lay& p) { p.u16(4).u32(0); });
  EXPECT_EQ(err(transcode_blocks(phfl.b, false, false, false)),
            "invalid data: phfl block: unsupported: photo filter version 4");
  // A block cut short fails the call even when the orders differ: 16 bytes are announced and 4 are
  // present, so 12 are missing.
  EXPECT_EQ(err(transcode_blocks(hex("'8BIM' 'lyid' 00000010 00000001"), false, false, true)),
            eof(12, 12));
}

// A layer block: count, records, channel data, each laid out by hand.
Lay layer_block(bool le, std::int16_t count, const std::function<void(Lay&)>& body) {
  // The count may be negative: -1 is laid out as 0xFFFF and still goes with one record.
  Lay l{le, {}};
  l.block("Layr", [&](Lay& p) {
    p.u16(static_cast<std::uint16_t>(count));
    body(p);
  });
  return l;
}

// Describes a layer `rows` high and 4 wide. `channel_len` is the stored length of each channel
// with its 2-byte compression field, and the caller must append that many bytes per channel after
// the records.
void record(Lay& p, std::uint32_t rows, const Bytes& mask, std::uint16_t channels,
            std::uint32_t channel_len, const char (&signature)[5] = "8BIM") {
  p.u32(0).u32(0).u32(rows).u32(4).u16(channels);
  for (std::uint16_t c = 0; c < channels; ++c)
    p.u16(static_cast<std::uint16_t>(c)).u32(channel_len);
  // The extra data is gathered apart because its total length comes first. The name "abc" with its
  // length byte fills exactly 4 bytes and needs no padding.
  Lay extra{p.le, {}};
  extra.u32(static_cast<std::uint32_t>(mask.size()))
      .raw(mask)
      .u32(4)
      .u32(0xFFFF0000)
      .raw(hex("03 'abc'"));
  extra.block("luni", [](Lay& b) { b.u32(1).u16('a'); });
  p.key(signature)
      .key("norm")
      .raw(hex("FF 00 08 00"))
      .u32(static_cast<std::uint32_t>(extra.b.size()))
      .raw(extra.b);
}

TEST(Transcode, LayerRecords) {
  Lay mask_le{true, {}}, mask_be{false, {}};
  for (Lay* m : {&mask_be, &mask_le}) m->u32(0).u32(0).u32(50).u32(50).raw(hex("00 00 0000"));
  expect_both_ways([](Lay& l) {
    Lay mask{l.le, {}};
    mask.u32(0).u32(0).u32(50).u32(50).raw(hex("00 00 0000"));  // padding copied unchanged
    l.raw(layer_block(l.le, -1, [&](Lay& p) {
            record(p, 3, mask.b, 2, 10);
            // Each channel must come to the 10 bytes announced: here 2 for the compression, 6 for
            // three counts and 2 of packed data; in the raw one 2 and 8.
            p.u16(1).u16(2).u16(2).u16(2).raw(hex("AABB"));  // RLE, 3 counts of 2 bytes
            p.u16(0).raw(hex("010203 040506 0708"));         // raw
          }).b);
  });
  // Three records need at least 34 bytes each, 102 in all, so 100 bytes lack 2 before any record
  // is read. The offset of the mask error counts from the start of the mask's own bytes.
  const struct {
    const char* what;
    Bytes payload;
    std::string error;
  } cases[] = {
      {"3 layers over 100 bytes", cat({hex("0003"), Bytes(100, 0)}), eof(2, 2)},
      {"65 channels", cat({hex("0001 00000000 00000000 00000001 00000001 0041"), Bytes(400, 0)}),
       "limit exceeded: too many channels in layer"},
      {"bad signature",
       cat({hex("0001 00000000 00000000 00000001 00000001 0000 '8BIX'"), Bytes(20, 0)}),
       "invalid signature [56, 66, 73, 88], expected 8BIM (layer blend mode)"},
      {"mask of 2 bytes",
       cat({hex("0001 00000000 00000000 00000001 00000001 0000 '8BIM' 'norm' FF000000 0000000A "
                "00000002 0000"),
            Bytes(4, 0)}),
       eof(0, 2)},
  };
  for (const auto& c : cases) {
    Bytes block = hex("'8BIM' 'Layr'");
    put_u32(block, static_cast<std::uint32_t>(c.payload.size()));
    put(block, c.payload);
    // The same payload goes through twice: equal orders return the error with the block's key in
    // front, differing orders turn it into a single note.
    const auto r = transcode_blocks(block, false, false, false);
    EXPECT_EQ(err(r), "invalid data: Layr block: " + c.error) << c.what;
    const auto dropped = transcode_blocks(block, false, false, true);
    ASSERT_TRUE(dropped) << c.what;
    ASSERT_EQ(dropped->notes.size(), 1u) << c.what;
    EXPECT_TRUE(dropped->notes[0].ends_with(c.error)) << c.what;
  }
}

TEST(Transcode, LayerMetadataDropsItemsItCannotConvert) {
  Lay big{false, {}};
  // The unknown item comes first, so the test also shows that its 3 bytes are skipped correctly to
  // reach the second.
  big.block("shmd", [](Lay& p) {
    p.u32(2).key("8BIM").key("what").raw(hex("01000000")).u32(3).raw(hex("010203"));
    p.key("8BIM").key("mdyn").raw(hex("01000000")).u32(10).u32(1).u32(2).raw(hex("0304"));
  });
  const auto r = transcode_blocks(big.b, false, false, true);
  ASSERT_TRUE(r) << err(r);
  EXPECT_EQ(r->notes, std::vector<std::string>{
                          "shmd item what dropped: unsupported: metadata item \"what\""});
  // The block stays, but its item count must fall from 2 to 1 and its length must shrink with the
  // dropped item.
  Lay little{true, {}};
  little.block("shmd", [](Lay& p) {
    p.u32(1).key("8BIM").key("mdyn").raw(hex("01000000")).u32(10).u32(1).u32(2).raw(hex("0304"));
  });
  EXPECT_TRUE(r->bytes == little.b);
  // Without a change of order the unknown item needs no conversion and is kept.
  const auto same = transcode_blocks(big.b, false, false, false);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->bytes == big.b);
}

TEST(Transcode, ImageSourceData) {
  // The explicit length of 36 keeps the zero at the end, which belongs to the signature; a string
  // built from the bare literal would stop before it.
  const std::string sig("Tavel Duruzuvaz Document Data Block\0", 36);
  const Bytes signature(sig.begin(), sig.end());
  const auto empty = ImageSourceData::from_bytes(signature);
  ASSERT_TRUE(empty) << err(empty);
  EXPECT_FALSE(empty->first.layer_info || empty->first.global_mask_info);
  EXPECT_EQ(empty->first.layer_key, key_of("Layr"));
  // Three bytes cannot hold a block signature and are kept as a tail, while the six bytes tested
  // further down are checked for one and refused.
  const auto tail = ImageSourceData::from_bytes(cat({signature, hex("010203")}));
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->first.layer_section_tail, hex("010203"));
  const std::string refused =
      "invalid data: not Duruzuvaz image source data (missing \"Tavel Duruzuvaz Document Data "
      "Block\")";
  Bytes no_zero = signature;
  no_zero[35] = 'x';
  EXPECT_EQ(err(ImageSourceData::from_bytes(no_zero)), refused);
  // This text is also 36 bytes long and ends in zero, so only its wording can cause the refusal.
  EXPECT_EQ(err(ImageSourceData::from_bytes(hex("'Other Program Document Data Block00' 00"))),
            refused);
  EXPECT_EQ(err(ImageSourceData::from_bytes(cat({signature, hex("'ABCD' 0000")}))),
            "invalid signature [65, 66, 67, 68], expected 8BIM or MIB8 (Duruzuvaz image source "
            "data block)");

  // An empty global mask is written as the default 14 bytes; little-endian output follows the
  // plain signature with "MIB8".
  ImageSourceData d;
  d.layer_info = LayerInfo{};
  d.global_mask_info = Bytes{};
  const auto written = d.to_bytes(false);
  ASSERT_TRUE(written) << err(written);
  // The length 0x0E covers the 14 bytes up to 8000; the last two zeros are padding to a multiple
  // of four.
  const Bytes mask = hex("'8BIM' 'LMsk' 0000000E 0000FFFF 00000000 00000032 8000 0000");
  EXPECT_TRUE(std::search(written->first.begin(), written->first.end(), mask.begin(), mask.end()) !=
              written->first.end());
  const auto little = d.to_bytes(true);
  ASSERT_TRUE(little);
  // The 36 signature bytes keep their order, and the four after them are the first to be swapped.
  EXPECT_TRUE(Bytes(little->first.begin(), little->first.begin() + 40) ==
              cat({signature, hex("'MIB8'")}));
  const auto read_back = ImageSourceData::from_bytes(little->first);
  ASSERT_TRUE(read_back) << err(read_back);
  EXPECT_TRUE(read_back->first.little_endian);

  // "Lr16" before "Layr" holds the layers; "Layr" stays among the blocks.
  Lay l{false, {}};
  l.block("Lr16", [](Lay& p) { p.u16(0).u16(0); })
      .block(
          "Layr", [](Lay& p) { p.u16(0); }, hex("0000"));
  const auto lr16 = ImageSourceData::from_bytes(cat({signature, l.b}));
  ASSERT_TRUE(lr16) << err(lr16);
  EXPECT_EQ(lr16->first.layer_key, key_of("Lr16"));
  ASSERT_EQ(lr16->first.global_blocks.size(), 1u);
  EXPECT_EQ(lr16->first.global_blocks[0].key, key_of("Layr"));
  // Two zeros that bring 2 data bytes up to 4 count as the usual padding here and are not
  // recorded, unlike in a plain block run, where such zeros are kept.
  EXPECT_FALSE(lr16->first.global_blocks[0].padding);
  PsdFile file = ImageSourceData(lr16->first).into_psd({}, {}, {});
  ASSERT_TRUE(file.layer_info_origin);
  EXPECT_EQ(file.layer_info_origin->key, key_of("Lr16"));

  // Resources followed by zeros; the same in little-endian order.
  Lay res{false, {}}, res_le{true, {}};
  for (Lay* r : {&res, &res_le}) r->key("8BIM").u16(1037).raw(hex("0000")).u32(4).u32(30);
  // No order is passed in, so the reader has to find it from the data. The 11 zeros must not
  // become a second resource.
  for (const Bytes& b : {cat({res.b, Bytes(11, 0)}), res_le.b}) {
    const auto rs = tiff::resources_from_bytes(b);
    ASSERT_TRUE(rs) << err(rs);
    ASSERT_EQ(rs->first.size(), 1u);
    EXPECT_EQ(rs->first[0].id, 1037);
  }
}

}  // namespace

namespace {

// Block payloads laid out by hand in both orders convert into each other; the cases cover the
// optional tails and quiet stops of the smaller converters.
TEST(Transcode, SmallBlocksConvertBothWays) {
  const std::vector<std::pair<const char*, std::function<void(Lay&)>>> cases = {
      {"lrFX with 7 effects announced and 5 present",
       [](Lay& l) {
         l.block("lrFX", [](Lay& p) {
           p.u16(0).u16(7);
           // Each effect has 7 bytes of payload: 4, 1 and 2. Reading must end when too few bytes
           // remain for another header, not at the announced 7 effects.
           for (int i = 0; i < 5; ++i)
             p.key("8BIM").key("cmnS").u32(7).u32(2).raw(hex("01")).u16(3);
           p.raw(hex("0102030405"));  // fewer than 12 bytes: copied as they are
         });
       }},
      {"dsdw of size 51 with its second colour, and an unknown effect",
       [](Lay& l) {
         l.block("lrFX", [](Lay& p) {
           p.u16(0).u16(2).key("8BIM").key("dsdw").u32(51).u32(2);
           p.u32(1).u32(2).u32(3).u32(4).u16(0).u16(1).u16(2).u16(3).u16(4);
           p.key("8BIM").key("mul ").raw(hex("010203"));
           p.u16(5).u16(6).u16(7).u16(8).u16(9);
           // An unknown effect is copied without a note, unlike an unknown "shmd" item, which is
           // dropped.
           p.key("8BIM").key("what").u32(3).raw(hex("010203"));
         });
       }},
      {"FEid item with an RLE plane of 3 rows and a mask",
       [](Lay& l) {
         l.block("FEid", [](Lay& p) {
           Lay plane{p.le, {}};
           // The row counts are 4 bytes wide here, not 2 as in layer channels: three counts of 2
           // for the 6 bytes that follow.
           plane.u16(1).u32(2).u32(2).u32(2).raw(hex("0000 0000 0000"));
           Lay body{p.le, {}};
           body.u32(0).u32(0).u32(3).u32(4).u32(8).u32(1);
           body.u32(1).u64(plane.b.size()).raw(plane.b).u32(0).u32(0);
           Lay items{p.le, {}};
           items.raw(hex("02 'id'")).u32(1).u64(body.b.size()).raw(body.b).raw(hex("01"));
           items.u32(0).u32(0).u32(3).u32(4).u64(plane.b.size()).raw(plane.b);
           p.u32(3).u64(items.b.size()).raw(items.b);
         });
       }},
      {"pattern run: a zero length, then a pattern of 4 RLE rows with its padding",
       [](Lay& l) {
         l.block("Patt", [](Lay& p) {
           Lay entry{p.le, {}};
           entry.u32(8).u32(0).u32(0).u32(4).u32(2).u16(8).raw(hex("01"));
           // One 2-byte count for each of the 4 rows, then 2 bytes per row that must stay
           // unswapped.
           entry.u16(2).u16(2).u16(2).u16(2).raw(hex("0100 0100 0100 0100"));
           Lay list{p.le, {}};
           list.u32(0)
               .u32(0)
               .u32(4)
               .u32(2)
               .u32(3)
               .u32(1)
               .u32(static_cast<std::uint32_t>(entry.b.size()))
               .raw(entry.b);
           list.u32(0);  // the second of 5 entries is not written; the list then ends
           Lay pat{p.le, {}};
           pat.u32(1).u32(1).u16(4).u16(2).u32(2).u16('p').u16(0).raw(hex("01 'x'"));
           pat.u32(3).u32(static_cast<std::uint32_t>(list.b.size())).raw(list.b).raw(hex("AA"));
           p.u32(0).u32(static_cast<std::uint32_t>(pat.b.size())).raw(pat.b);
           // The stated length leaves the padding out: 102 bytes are followed by 2 zeros. The
           // outer remainder turns a padding of 4 into 0 when the size is already a multiple of
           // four.
           p.raw(Bytes((4 - pat.b.size() % 4) % 4, 0));
         });
       }},
      {"grdm of version 3 with a stop of each kind",
       [](Lay& l) {
         l.block("grdm", [](Lay& p) {
           p.u16(3).raw(hex("00 01")).key("CstS").u32(1).u16('g');
           p.u16(1).u32(0).u32(50).u16(0).u16(1).u16(2).u16(3).u16(4).u16(0);
           p.u16(1).u32(4096).u32(50).u16(100);
           p.u16(1).u16(2).u16(3).u16(4).u32(99).u16(5).u16(6);
         });
       }},
      {"curv with bits 0 and 2 set and no extra data",
       [](Lay& l) {
         l.block("curv", [](Lay& p) {
           // The value 5 has bits 0 and 2 set, and one curve follows for each: the first with two
           // points, the second with one.
           p.raw(hex("00")).u16(1).u32(5).u16(2).u16(0).u16(0).u16(255).u16(255);
           p.u16(1).u16(128).u16(64).raw(hex("000000"));
         });
       }},
      {"vmsk with every kind of path record",
       [](Lay& l) {
         l.block("vmsk", [](Lay& p) {
           // Every record takes 26 bytes, a 2-byte kind and 24 of content, whose fields differ by
           // kind: six 32-bit numbers in the two records of kind 2, but five and 4 plain bytes in
           // kind 7.
           p.u32(3).u32(0);
           p.u16(6).raw(Bytes(24, 0));
           p.u16(8).u16(1).raw(Bytes(22, 0));
           p.u16(0).u16(2);
           for (int i = 0; i < 11; ++i) p.u16(0);
           for (int i = 0; i < 2; ++i) {
             p.u16(2);
             for (int k = 0; k < 6; ++k) p.u32(static_cast<std::uint32_t>(k * 1000));
           }
           p.u16(7).u32(1).u32(2).u32(3).u32(4).u32(5).raw(hex("01020304"));
           p.raw(hex("0102 0304"));  // fewer than 26 bytes
         });
       }},
      {"shmd mdyn item of 10 bytes, and a linked file",
       [](Lay& l) {
         l.block("shmd", [](Lay& p) {
           p.u32(1)
               .key("8BIM")
               .key("mdyn")
               .raw(hex("01000000"))
               .u32(10)
               .u32(1)
               .u32(2)
               .raw(hex("0304"));
         });
         l.block("lnk2", [](Lay& p) {
           Lay r{p.le, {}};
           r.key("liFD").u32(7).raw(hex("02 'ab'")).u32(1).u16('f').key("png ").key("8BIM");
           // The length 5 covers only the file's bytes, not the single byte between the two. The
           // record comes to 52 bytes, so the padding computed below is empty.
           r.u64(5).raw(hex("00")).raw(hex("0102030405")).u32(0).u64(77).raw(hex("01"));
           p.u64(r.b.size()).raw(r.b).raw(Bytes((4 - r.b.size() % 4) % 4, 0));
           p.raw(hex("010203040506"));  // stray bytes after the records
         });
       }},
  };
  for (const auto& [what, fill] : cases) {
    // Adds the name of the case to any failure reported from inside the shared helper.
    SCOPED_TRACE(what);
    expect_both_ways(fill);
  }
}

TEST(Transcode, ResourcesConvertBothWays) {
  auto fill = [](Lay& l) {
    l.key("8BIM").u16(1005).raw(hex("0000")).u32(16);
    // 72 << 16 is the number 72 with 16 fraction bits. Two groups of 4, 2 and 2 bytes make up the
    // 16 announced.
    l.u32(72 << 16).u16(1).u16(2).u32(72 << 16).u16(1).u16(2);
    // The length 5 leaves out the zero that makes the data even; the converter has to step over it
    // to find the next resource.
    l.key("8BIM").u16(2998).raw(hex("0000")).u32(5).raw(hex("0102030405 00"));
    l.key("8BIM").u16(2000).raw(hex("0000")).u32(26).u16(6).raw(Bytes(24, 0));
    // Eleven bytes are too few for another resource and must come through unswapped.
    l.raw(hex("0102030405060708090A0B"));
  };
  Lay big{false, {}}, little{true, {}};
  fill(big);
  fill(little);
  const auto r = transcode_resources(little.b, true, false);
  ASSERT_TRUE(r) << err(r);
  EXPECT_TRUE(r->bytes == big.b);
  const auto back = transcode_resources(big.b, false, true);
  ASSERT_TRUE(back) << err(back);
  EXPECT_TRUE(back->bytes == little.b);
}

}  // namespace
