/*
 * Checks image resources at two levels: the record around the data, with its signature, name and
 * padding, and the typed forms parsed from the data by resource id. Inputs are spelled out as hex,
 * so each expected size or error offset can be counted from the literal. In the errors, eof takes
 * the offset where the failed read began and the number of bytes it lacked.
 */
#include "corvanthel_psd/resources.hpp"
#include "test_util.hpp"

using namespace corvanthel_psd;
using namespace psd_test;

// Name (with its length byte) and data are each padded to an even size: 'ab' takes 1 + 2 + 1
// bytes, 'abc' takes 1 + 3 and no pad. The FF after each record must stay unread, and writing must
// restore signature and padding exactly.
TEST(ImageResource, ReadsRecordsWithTheirPadding) {
  struct Case {
    const char* bytes;
    std::size_t consumed;
    std::size_t name;
    std::size_t data;
  };
  const Case cases[] = {
      {"'MeSa' 03E8 0000 00000003 010203 00 FF", 16, 0, 3},
      {"'8BIM' 03E8 03 'abc' 00000000 FF", 14, 3, 0},
      {"'8BIM' 03E8 02 'ab' 00 00000002 0102 FF", 16, 2, 2},
  };
  for (const Case& c : cases) {
    const Bytes b = hex(c.bytes);
    Reader r(b);
    auto res = ImageResource::read(r);
    ASSERT_TRUE(res) << err(res);
    EXPECT_EQ(r.position(), c.consumed) << c.bytes;
    EXPECT_EQ(res->name.size(), c.name);
    EXPECT_EQ(res->data.size(), c.data);
    Bytes out;
    ASSERT_TRUE(res->write(out));
    EXPECT_EQ(out, Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(c.consumed)));
  }
  const Bytes wrong = hex("'8BPS' 03E8 0000 00000000");
  Reader r(wrong);
  EXPECT_EQ(err(ImageResource::read(r)),
            "invalid signature [56, 66, 80, 83], expected 8BIM resource");
  // The pad byte is required even at the end of input: 4 + 2 + 2 + 4 + 1 puts it at offset 13.
  const Bytes short_pad = hex("'8BIM' 03E8 0000 00000001 01");
  Reader r2(short_pad);
  EXPECT_EQ(err(ImageResource::read(r2)), eof(13, 1));
}

TEST(ImageResource, ParsedForms) {
  const auto parse = [](std::uint16_t id, const Bytes& data) {
    ImageResource res;
    res.id = id;
    res.data = data;
    return res.parsed();
  };
  EXPECT_EQ(err(parse(1026, hex("0102030405"))), "invalid data: layer group info has odd length");
  EXPECT_TRUE(std::get<ResourceData::LayerGroups>((*parse(1026, {}))->value).ids.empty());
  EXPECT_EQ(std::get<ResourceData::LayerGroups>((*parse(1026, hex("0001 0002")))->value).ids,
            (std::vector<std::uint16_t>{1, 2}));
  EXPECT_EQ(err(parse(1005, Bytes(15, 0))), eof(14, 1));
  EXPECT_EQ(err(parse(1005, Bytes(5, 0))), eof(4, 1));
  // Resolutions are 16.16 fixed point, so 00480000 is 72. The value is copied out because the
  // parse result is a temporary that ends with this statement.
  const auto res =
      std::get<ResolutionInfo>((*parse(1005, hex("00480000 0001 0002 00900000 0001 0002")))->value);
  EXPECT_EQ(res.h_res, 72u << 16);
  EXPECT_EQ(res.v_res, 144u << 16);
  EXPECT_EQ(err(parse(1024, hex("01"))), eof(0, 1));
  EXPECT_EQ(err(parse(1037, hex("010203"))), eof(0, 1));
  EXPECT_EQ(std::get<ResourceData::GlobalAngle>((*parse(1037, hex("FFFFFFFF")))->value).degrees,
            -1);
  // An id without a typed form is no error: the parse succeeds and holds nothing.
  EXPECT_FALSE(*parse(1000, hex("01")));
  EXPECT_EQ(err(parse(1057, hex("00000001"))), eof(4, 1));
  EXPECT_EQ(err(parse(1057, hex("000001"))), eof(0, 1));
}

TEST(ImageResource, VersionInfoAndAlphaNames) {
  const ImageResource v = version_info_resource(true);
  EXPECT_EQ(v.id, 1057);
  EXPECT_EQ(v.data.size(), 87u);
  Bytes out;
  ASSERT_TRUE(v.write(out));
  // Signature, id, empty padded name, length, 87 data bytes and one pad byte: 100 in all.
  EXPECT_EQ(out.size(), 4u + 2 + 2 + 4 + 87 + 1);
  const auto info = VersionInfo::from_bytes(v.data);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->has_real_merged_data);
  EXPECT_EQ(utf16_lossy(info->reader), "Tavel Duruzuvaz 2020");
  EXPECT_EQ(info->to_bytes(), v.data);

  Bytes names;
  // The count covers the terminator, 12 letters + 1, yet the name comes back without it; the
  // second name has none and is accepted too.
  put_u32(names, 13);
  for (const char c : std::string("Transparency")) put_u16(names, static_cast<std::uint16_t>(c));
  put_u16(names, 0);
  put(names, hex("00000001 0041"));
  EXPECT_EQ(unicode_names(names), (std::vector<std::string>{"Transparency", "A"}));
  // A count of 2^30 units with only 16 bytes behind it gives an empty list, not an error.
  EXPECT_TRUE(unicode_names(cat({hex("40000000"), Bytes(16, 0)})).empty());
  EXPECT_TRUE(unicode_names(hex("000000")).empty());
}
