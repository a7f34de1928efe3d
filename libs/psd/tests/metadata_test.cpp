/*
 * Checks that metadata items survive writing and reading, that damaged item lists end in the exact
 * error, and that the default toning data has fixed bytes at fixed offsets.
 */
#include "corvanthel_psd/metadata.hpp"
#include "corvanthel_psd/hdr.hpp"
#include "test_util.hpp"

using namespace corvanthel_psd;
using namespace psd_test;

TEST(Metadata, ItemsAndTheirErrors) {
  EXPECT_TRUE(parse_shmd(hex("00000000"))->empty());
  EXPECT_EQ(err(parse_shmd(hex("00000000 00"))),
            "invalid data: trailing bytes after metadata items");
  // An item takes at least 16 bytes, so two need 32 and 16 are missing.
  EXPECT_EQ(err(parse_shmd(cat({hex("00000002"), Bytes(16, 0)}))), eof(4, 16));
  EXPECT_EQ(err(parse_shmd(hex("000001"))), eof(0, 1));
  // The item data starts at offset 20 and claims 9 bytes, of which 2 exist.
  EXPECT_EQ(err(parse_shmd(hex("00000001 '8BIM' 'cmls' 00 000000 00000009 0102"))), eof(20, 7));
  const Bytes flagged = hex("00000001 '8BIM' 'cmls' 02 0A0B0C 00000002 0102");
  const auto items = parse_shmd(flagged);
  ASSERT_TRUE(items) << err(items);
  EXPECT_TRUE((*items)[0].copy_on_duplicate);
  // Any nonzero flag such as 02 reads as true but is written as 01; the three bytes after it are
  // kept.
  EXPECT_EQ(write_shmd(*items), hex("00000001 '8BIM' 'cmls' 01 0A0B0C 00000002 0102"));
  const std::vector<MetadataItem> two = {
      {key_of("8BIM"), key_of("cust"), false, {}, hex("01 02 03")},
      {key_of("8BIM"), key_of("mlst"), true, {}, {}}};
  const Bytes written = write_shmd(two);
  // The three data bytes are followed directly by the next item, without padding.
  EXPECT_EQ(written.size(), 4u + 16 + 3 + 16);
  EXPECT_EQ(*parse_shmd(written), two);
}

TEST(Hdr, DefaultToningData) {
  const Bytes d = default_toning_data();
  ASSERT_EQ(d.size(), 110u);
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 20), hex("'hdrt' 00000003 3E6B851F 00000002 00000007"));
  EXPECT_EQ(Bytes(d.begin() + 34, d.begin() + 48), hex("0002 0002 0000 0000 00FF 00FF 0101"));
  EXPECT_EQ(
      Bytes(d.begin() + 56, d.begin() + 100),
      cat({hex("41800000 00000001 00000000 3F800000 'hdra' 00000006 00000000 41A00000 41F00000"),
           Bytes(8, 0)}));
  EXPECT_EQ(Bytes(d.begin() + 100, d.end()), hex("3F800000 000000000000"));
}
