/*
 * Builds filter-effects blocks by hand and checks that FilterEffects reads them, writes them back
 * to the same bytes and reports malformed ones with exact error texts. The helpers assemble raw
 * sections whose channel count can disagree with the entries that follow, while the mask test
 * fills item objects and goes through to_bytes and parse. The last test calls decode on planes
 * directly, where the size asked for is weighed against the data stored.
 */
#include "corvanthel_psd/filter_effects.hpp"
#include "test_util.hpp"

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

// One section with one item "id": version 1, rectangle 0, 0, 2, 3, depth 8, max channels `m`,
// the given plane entries, then the mask part.
Bytes filter_section(std::uint32_t m, const Bytes& entries, const Bytes& mask) {
  Bytes item = hex("02 'id' 00000001");
  Bytes body = cat({hex("00000000 00000000 00000002 00000003 00000008"), {}});
  put_u32(body, m);
  put(body, entries);
  // This length covers the rectangle, depth, channel count and plane entries, but not the mask
  // part that follows. With 24 bytes of entries it is 20 + 4 + 24 = 48.
  put_u64(item, body.size());
  put(item, body);
  put(item, mask);
  Bytes out;
  // The section length is written before padding, so the zero bytes added below are not counted in
  // it.
  put_u64(out, item.size());
  put(out, item);
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

// The length includes the 2-byte compression code, so six data bytes give a length of 8.
Bytes plane(std::uint16_t code, const Bytes& data) {
  Bytes out;
  put_u64(out, 2 + data.size());
  put_u16(out, code);
  put(out, data);
  return out;
}

}  // namespace

TEST(FilterEffects, EmptyAndVersions) {
  const Bytes empty = FilterEffects{1, {}}.to_bytes();
  EXPECT_EQ(empty, hex("00000001 0000000000000000"));
  const auto fx = FilterEffects::parse(empty);
  ASSERT_TRUE(fx) << err(fx);
  EXPECT_EQ(fx->version, 1u);
  EXPECT_TRUE(fx->items.empty());
  EXPECT_EQ(err(FilterEffects::parse(hex("00000000 0000000000000000"))),
            "invalid data: filter effects version 0");
  EXPECT_EQ(err(FilterEffects::parse(hex("00000004 0000000000000000"))),
            "invalid data: filter effects version 4");
  // eof takes the offset of the failed read and the number of bytes lacking: three bytes for a
  // 4-byte version lack 1, two for an 8-byte length lack 6, and one for a section of 9 lacks 8.
  EXPECT_EQ(err(FilterEffects::parse(hex("000001"))), eof(0, 1));
  EXPECT_EQ(err(FilterEffects::parse(hex("00000001 0000"))), eof(4, 6));
  EXPECT_EQ(err(FilterEffects::parse(hex("00000001 0000000000000009 00"))), eof(12, 8));
}

TEST(FilterEffects, ItemsPlanesAndTheirErrors) {
  // An item with zero channels still has two entries. The first is a present plane of 2 x 3 = 6
  // bytes, the second a bare zero flag for an absent plane.
  const Bytes entries = cat({hex("00000001"), plane(0, Bytes(6, 7)), hex("00000000")});
  const Bytes good = cat({hex("00000002"), filter_section(0, entries, hex("00"))});
  const auto fx = FilterEffects::parse(good);
  ASSERT_TRUE(fx) << err(fx);
  ASSERT_EQ(fx->items.size(), 1u);
  const FilterEffectsItem& item = fx->items[0];
  EXPECT_EQ(item.id, "id");
  ASSERT_EQ(item.planes.size(), 2u);
  EXPECT_TRUE(item.planes[0]);
  EXPECT_FALSE(item.planes[1]);
  EXPECT_EQ(fx->to_bytes(), good);
  struct Case {
    std::string name;
    Bytes bytes;
    std::string error;
  };
  // The plane-length and channel cases pass no mask part, because parsing ends before it would be
  // read.
  const Case cases[] = {
      {"a third entry",
       cat({hex("00000001"), filter_section(0, cat({entries, hex("00000000")}), hex("00"))}),
       "invalid data: filter effects item id: 4 unexpected bytes"},
      {"a plane length of 1",
       cat({hex("00000001"),
            filter_section(0, cat({hex("00000001 0000000000000001 00"), hex("00000000")}), {})}),
       "invalid data: filter effects: plane shorter than its compression field"},
      {"65 channels", cat({hex("00000001"), filter_section(65, {}, {})}),
       "limit exceeded: filter effects: too many channels"},
      {"two stray bytes", cat({good, hex("01 02")}),
       "invalid data: filter effects: 2 unexpected bytes after the data"},
  };
  for (const Case& c : cases) EXPECT_EQ(err(FilterEffects::parse(c.bytes)), c.error) << c.name;
  // Zero bytes after the last section are accepted, unlike the nonzero pair in the table above.
  EXPECT_TRUE(FilterEffects::parse(cat({good, hex("00 00")})));
}

TEST(FilterEffects, MasksAndSectionPadding) {
  FilterEffectsItem item;
  item.id = "m";
  item.version = 1;
  item.rect = {0, 0, 2, 2};
  item.planes = {EffectsPlane{Bytes(4, 9), Compression::Uncompressed}, std::nullopt};
  // The RLE layout of 1 channel, width 5, height 2 and 8 bits has to agree with the rectangle,
  // which spans 2 rows and 5 columns.
  item.mask =
      std::pair{layer::Rect{0, 0, 2, 5},
                EffectsPlane{*encode_planes(Compression::Rle, Bytes(10, 3), {1, 5, 2, 8, true}),
                             Compression::Rle}};
  // With two copies, reading must resume at the right place after the first section and its
  // padding.
  FilterEffects fx{1, {item, item}};
  const Bytes bytes = fx.to_bytes();
  EXPECT_EQ(bytes.size() % 4, 0u);
  const auto back = FilterEffects::parse(bytes);
  ASSERT_TRUE(back) << err(back);
  EXPECT_EQ(*back, fx);
  const auto mask = back->items[0].decoded_mask();
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->second, Bytes(10, 3));
  // Top 3 lies below bottom 2, so the height would be -1 and no mask can be decoded. fx holds its
  // own copies and is not affected.
  item.mask->first = {3, 0, 2, 5};
  EXPECT_FALSE(item.decoded_mask());
  // Sections are padded with zero bytes to a multiple of four.
  FilterEffectsItem small;
  small.id = "abcd";
  small.max_channels = 0;
  const Bytes s = FilterEffects{1, {small}}.to_bytes();
  // 1 + 4 id, 4 version, 8 length, 16 rectangle, 4 depth, 4 channels, 2 x 4 flags, 1 mask byte
  ASSERT_EQ(s.size(), 4u + 8 + 50 + 2);
  Reader r(s);
  ASSERT_TRUE(r.skip(4));
  // The stored length is 50, without the 2 padding bytes that bring the section to 52.
  EXPECT_EQ(*r.u64(), 50u);
  small.id = "";
  // With no planes in the vector, two zero flags are still written. Dropping the four id bytes
  // gives 50 - 4 = 46, again padded by 2.
  small.planes.clear();
  const Bytes t = FilterEffects{1, {small}}.to_bytes();
  EXPECT_EQ(t.size(), 4u + 8 + 46 + 2);
}

TEST(FilterEffects, PlanesLargerThanTheirDataAreRefused) {
  const EffectsPlane raw{Bytes(100, 1), Compression::Uncompressed};
  // 20 x 10 at 8 bits needs 200 bytes and only 100 are stored; 10 x 10 below fits exactly.
  EXPECT_EQ(err(raw.decode(20, 10, 8)),
            "invalid data: filter effects: plane larger than its data can hold");
  EXPECT_EQ(*raw.decode(10, 10, 8), Bytes(100, 1));
  const EffectsPlane rle{hex("00000002 FF01"), Compression::Rle};
  EXPECT_EQ(err(rle.decode(300000, 300000, 8)),
            "invalid data: filter effects: plane larger than its data can hold");
  // 100000 x 100000 at 32 bits would be 40,000,000,000 bytes. The same plane decodes at 2 x 2,
  // which shows that the size is refused and not the stream.
  const EffectsPlane zip{zip_compress(Bytes(4, 0)), Compression::Zip};
  EXPECT_EQ(err(zip.decode(100000, 100000, 32)),
            "invalid data: filter effects: plane larger than its data can hold");
  EXPECT_EQ(*zip.decode(2, 2, 8), Bytes(4, 0));
}
