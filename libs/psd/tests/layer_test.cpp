/*
 * Builds layer info bodies byte by byte, reads them with LayerInfo::read_body and, where reading
 * should succeed, mostly writes them back and compares the bytes, so what the reader keeps must be
 * enough to reproduce the input. record() makes one layer record, to which the tests add a
 * two-byte count in front and channel data behind, and read_layers_ok() and write_ok() run the two
 * directions. Refused input is checked by its exact error text, offsets included. The LayerRecord
 * tests at the end fill the struct directly and need no file body.
 */
#include "corvanthel_psd/layer.hpp"
#include "test_util.hpp"

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

// One record: rectangle, the given channel entries, "8BIM" and the blend key, opacity 255, and
// the extra data of mask bytes, empty blending ranges, the name "a" and `blocks`.
Bytes record(const Bytes& channels, std::uint16_t count, const Bytes& mask,
             const char* blend = "'norm'", const Bytes& blocks = {}) {
  // The first four bytes only hold the place of the mask length: they are cut off below and
  // replaced by the real length and the mask bytes. The name takes four bytes, its length, the
  // letter and two zeros, because PSD pads it to a multiple of four.
  Bytes extra = cat({hex("00 00 00 00"), hex("00 00 00 00"), hex("01 'a' 00 00"), blocks});
  Bytes m;
  put_u32(m, static_cast<std::uint32_t>(mask.size()));
  put(m, mask);
  extra = cat({m, Bytes(extra.begin() + 4, extra.end())});
  Bytes out = hex("00000000 00000000 00000002 00000002");
  put_u16(out, count);
  put(out, channels);
  put(out, cat({hex("'8BIM'"), hex(blend), hex("FF 00 08 00")}));
  // The length is taken after the mask has been put in, since it covers mask, ranges, name and
  // blocks. An empty mask and no blocks give 4 + 4 + 4 = 12.
  put_u32(out, static_cast<std::uint32_t>(extra.size()));
  put(out, extra);
  return out;
}

LayerInfo read_layers_ok(const Bytes& body, bool psb = false) {
  auto info = LayerInfo::read_body(body, psb);
  EXPECT_TRUE(info) << err(info);
  // A failed read has been reported above and yields an empty LayerInfo, so the result is
  // dereferenced only when it holds a value.
  return info ? *info : LayerInfo{};
}

Bytes write_ok(const LayerInfo& info, bool psb = false) {
  Bytes out;
  EXPECT_TRUE(info.write_body(out, psb));
  return out;
}

}  // namespace

TEST(LayerInfo, CountsAndTheirLimits) {
  EXPECT_EQ(err(LayerInfo::read_body(hex("00"), false)), eof(0, 1));
  // A record takes at least 34 bytes: rectangle 16, channel count 2, signature, key and flags 12,
  // extra length 4. Two records need 68, 58 are there, so 10 are missing from offset 2 on.
  EXPECT_EQ(err(LayerInfo::read_body(cat({hex("0002"), Bytes(58, 0)}), false)), eof(2, 10));
  // 32767 records promised by a tiny body fail before anything is reserved.
  EXPECT_EQ(err(LayerInfo::read_body(cat({hex("7FFF"), Bytes(100, 0)}), false)),
            eof(2, 34 * 32767 - 100));
  // 8000 is -32768 as a signed count, and its magnitude is the number of records expected.
  EXPECT_EQ(err(LayerInfo::read_body(cat({hex("8000"), Bytes(10, 0)}), false)),
            eof(2, 34 * 32768 - 10));
  const Bytes one = record({}, 0, {});
  // FFFD is -3: three records, with the sign carrying the merged alpha flag.
  const Bytes three = cat({hex("FFFD"), one, one, one});
  const LayerInfo info = read_layers_ok(three);
  EXPECT_TRUE(info.merged_alpha);
  EXPECT_EQ(info.records.size(), 3u);
  EXPECT_EQ(write_ok(info), three);
  // Zero has no negative form, so merged alpha without any record can't be expressed and the count
  // is written as plain 0.
  LayerInfo none;
  none.merged_alpha = true;
  EXPECT_EQ(write_ok(none), hex("0000"));
  // 32768 records fit only as the count -32768, with merged alpha: such a file writes back.
  LayerInfo many;
  many.records.resize(32768);
  Bytes out;
  EXPECT_EQ(err(Result<void>(many.write_body(out, false))),
            "limit exceeded: more than 32767 layers");
  many.merged_alpha = true;
  const Bytes most = write_ok(many);
  EXPECT_EQ(Bytes(most.begin(), most.begin() + 2), hex("8000"));
  EXPECT_EQ(write_ok(read_layers_ok(most)), most);
  // One record more would need the count -32769, which 16 bits can't hold, so merged alpha no
  // longer helps.
  many.records.resize(32769);
  out.clear();
  EXPECT_EQ(err(Result<void>(many.write_body(out, false))),
            "limit exceeded: more than 32767 layers");
}

TEST(LayerInfo, ChannelsAndBlendKeys) {
  Bytes entries;
  // Each entry is a two-byte id and a four-byte length. With every length 0 no channel data has to
  // follow the record.
  for (int i = 0; i < 65; ++i) put(entries, hex("0000 00000000"));
  EXPECT_EQ(err(LayerInfo::read_body(cat({hex("0001"), record(entries, 65, {})}), false)),
            "limit exceeded: too many channels in layer");
  // Dropping one six-byte entry leaves 64 channels, the largest number accepted.
  entries.resize(entries.size() - 6);
  const Bytes sixty_four = cat({hex("0001"), record(entries, 64, {})});
  EXPECT_EQ(write_ok(read_layers_ok(sixty_four)), sixty_four);
  // An unknown blend key is kept; a wrong blend signature is refused.
  const Bytes odd_key = cat({hex("0001"), record({}, 0, {}, "'abcd'")});
  const LayerInfo info = read_layers_ok(odd_key);
  EXPECT_FALSE(info.records[0].blend_mode.mode());
  EXPECT_EQ(write_ok(info), odd_key);
  Bytes bad = odd_key;
  // The signature starts after the count (2), the rectangle (16) and the channel count (2).
  // Changing its third and fourth bytes turns 8BIM into 8B64, which is refused here.
  bad[2 + 16 + 2 + 2] = '6';
  bad[2 + 16 + 2 + 3] = '4';
  EXPECT_EQ(err(LayerInfo::read_body(bad, false)),
            "invalid signature [56, 66, 54, 52], expected 8BIM (layer blend mode)");
  // A length 1 channel fails once the channel data is reached; length 0 reads no code.
  EXPECT_EQ(err(LayerInfo::read_body(
                cat({hex("0001"), record(hex("0000 00000001"), 1, {}), hex("00 00")}), false)),
            "invalid data: channel data length 1");
  // A channel length includes the two-byte compression code. Channel -1 has length 0 and so
  // neither code nor data; channel 1 has length 4, which is code 1 (RLE) and the two bytes 0A 0B.
  const Bytes empty_channel =
      cat({hex("0001"), record(hex("FFFF 00000000 0001 00000004"), 2, {}), hex("0001 0A0B")});
  const LayerInfo channels = read_layers_ok(empty_channel);
  EXPECT_FALSE(channels.records[0].channels[0].compression);
  EXPECT_EQ(channels.records[0].channels[1].compression, Compression::Rle);
  EXPECT_EQ(channels.records[0].channels[1].data, hex("0A 0B"));
  EXPECT_EQ(write_ok(channels), empty_channel);
  // PSB channel lengths take 8 bytes.
  const Bytes psb = cat({hex("0001"), record(hex("0000 0000000000000003"), 1, {}), hex("0000 07")});
  const LayerInfo wide = read_layers_ok(psb, true);
  EXPECT_EQ(wide.records[0].channels[0].data, hex("07"));
  EXPECT_EQ(write_ok(wide, true), psb);
}

// Mask data: each case reads to the form given and writes back unchanged.
TEST(LayerInfo, MaskForms) {
  const Bytes rect = hex("00000001 00000002 00000003 00000004");
  const Bytes real = cat({hex("00 FF"), hex("00000000 00000000 00000005 00000005")});
  struct Case {
    std::string name;
    Bytes mask;
    bool parsed;
    bool has_real;
    bool has_parameters;
    bool real_first;
    std::size_t trailing;
  };
  // The order matters, as entries 3 to 5 are used by index after the loop. Those three masks are
  // all 37 bytes long, so the length can't tell them apart. In entry 4, reading the real mask
  // first would give it flags 0 and background 7; the expected reading takes one parameter byte
  // first and then finds flags 7 and background 0.
  std::vector<Case> cases = {
      {"20 bytes", cat({rect, hex("00 00 00 00")}), true, false, false, true, 2},
      {"16 bytes", rect, false, false, false, true, 0},
      {"36 bytes", cat({rect, hex("FF 00"), real}), true, true, false, true, 0},
      {"37 bytes, real first", cat({rect, hex("00 10"), hex("00 00"), Bytes(16, 0), hex("00")}),
       true, true, true, true, 0},
      {"37 bytes, parameters first",
       cat({rect, hex("00 10"), hex("00 07 00"), Bytes(15, 0), hex("00")}), true, true, true, false,
       0},
      {"parameters with values",
       cat({rect, hex("00 10"), hex("0F 10"), hex("3FF0000000000000"), hex("20"),
            hex("4000000000000000")}),
       true, false, true, true, 0},
  };
  for (const Case& c : cases) {
    const Bytes body = cat({hex("0001"), record({}, 0, c.mask)});
    const LayerInfo info = read_layers_ok(body);
    const MaskData& m = info.records[0].mask;
    // A null pointer means the mask was kept as raw bytes, as with the 16-byte one, which ends
    // before its colour and flags. The write check below holds for that form too.
    const LayerMask* mask = m.mask();
    ASSERT_EQ(mask != nullptr, c.parsed) << c.name;
    if (mask) {
      EXPECT_EQ(mask->real.has_value(), c.has_real) << c.name;
      EXPECT_EQ(mask->parameters.has_value(), c.has_parameters) << c.name;
      EXPECT_EQ(mask->real_first, c.real_first) << c.name;
      EXPECT_EQ(mask->trailing.size(), c.trailing) << c.name;
    }
    EXPECT_EQ(write_ok(info), body) << c.name;
  }
  // The two readings of the 37-byte mask.
  const LayerInfo first = read_layers_ok(cat({hex("0001"), record({}, 0, cases[3].mask)}));
  EXPECT_EQ(first.records[0].mask.mask()->real->flags, 0);
  EXPECT_EQ(first.records[0].mask.mask()->parameters->flags, 0);
  const LayerInfo second = read_layers_ok(cat({hex("0001"), record({}, 0, cases[4].mask)}));
  EXPECT_EQ(second.records[0].mask.mask()->real->flags, 7);
  EXPECT_EQ(second.records[0].mask.mask()->real->background, 0);
  const LayerInfo with_values = read_layers_ok(cat({hex("0001"), record({}, 0, cases[5].mask)}));
  // This reference points into with_values, which therefore has to be a named object that outlives
  // the checks. The parameter flags 0F announce all four values, stored as byte, double, byte,
  // double.
  const MaskParameters& p = *with_values.records[0].mask.mask()->parameters;
  EXPECT_EQ(p.user_density, 0x10);
  EXPECT_EQ(p.user_feather, 1.0);
  EXPECT_EQ(p.vector_density, 0x20);
  EXPECT_EQ(p.vector_feather, 2.0);
}

TEST(LayerInfo, TrailingBytesAfterTheChannels) {
  // The body of one record without channels is 2 + 58 bytes: even.
  const Bytes base = cat({hex("0001"), record({}, 0, {})});
  // The cases below depend on which body is even and which is odd, so a change to record() that
  // shifts the parity stops the test here.
  ASSERT_EQ(base.size() % 2, 0u);
  const Bytes odd_end = cat({hex("0001"), record(hex("0000 00000003"), 1, {}), hex("0000 07")});
  ASSERT_EQ(odd_end.size() % 2, 1u);
  struct Case {
    Bytes body;
    std::optional<Bytes> trailing;
    Bytes written;
  };
  // No value in `trailing` means the usual ending: nothing after an even body, one zero after an
  // odd one, which the writer adds itself. A present but empty value records that an odd body
  // ended without that zero, and other leftovers are kept as they are.
  const Case cases[] = {
      {base, std::nullopt, base},
      {cat({odd_end, hex("00")}), std::nullopt, cat({odd_end, hex("00")})},
      {odd_end, Bytes{}, odd_end},
      {cat({base, hex("00 00 00")}), hex("00 00 00"), cat({base, hex("00 00 00")})},
  };
  for (const Case& c : cases) {
    const LayerInfo info = read_layers_ok(c.body);
    EXPECT_EQ(info.trailing, c.trailing);
    EXPECT_EQ(write_ok(info), c.written);
  }
}

TEST(LayerInfo, PaddingToAnAlignment) {
  LayerInfo info;
  info.records.resize(1);
  info.records[0].channels.push_back({0, Compression::Uncompressed, Bytes(14, 1)});
  // count 2 + record 16 + 2 + 6 + 12 + 4 + mask 4 + ranges 4 + name 4 = 54, data 2 + 14.
  EXPECT_EQ(*info.unpadded_len(false), 70u);
  ASSERT_TRUE(info.pad_to(false, 4));
  // 70 bytes need 2 more to reach 72, the next multiple of 4.
  EXPECT_EQ(info.trailing, Bytes(2, 0));
  EXPECT_EQ(write_ok(info).size() % 4, 0u);
  // Alignment 0 asks for no padding. The earlier two bytes are replaced, not added to, and the
  // value stays present but empty so that the writer adds nothing.
  ASSERT_TRUE(info.pad_to(false, 0));
  EXPECT_EQ(info.trailing, Bytes{});
  EXPECT_EQ(BlendingRanges::full(3).bytes.size(), 32u);
}

TEST(LayerRecord, DecodesChannelsInTheirRectangles) {
  LayerRecord rec;
  // The order is top, left, bottom, right: 2 rows of 3 columns, hence 6 bytes at 8 bits.
  rec.rect = {0, 0, 2, 3};
  rec.channels.push_back({0, Compression::Uncompressed, hex("01 02 03 04 05 06")});
  rec.channels.push_back({-2, Compression::Uncompressed, hex("09 08 07 06 05 04")});
  rec.channels.push_back({1, std::nullopt, {}});
  EXPECT_EQ(*rec.decode_channel(0, 8, false), hex("01 02 03 04 05 06"));
  // A raw mask leaves the user mask in the layer rectangle.
  rec.mask.value = MaskData::Raw{hex("01")};
  EXPECT_EQ(*rec.decode_channel(-2, 8, false), hex("09 08 07 06 05 04"));
  LayerMask m;
  // A parsed mask has its own rectangle, so channel -2 now decodes to 1 x 1 and only the first of
  // its six bytes is returned.
  m.rect = {0, 0, 1, 1};
  rec.mask.value = m;
  EXPECT_EQ(*rec.decode_channel(-2, 8, false), hex("09"));
  EXPECT_EQ(err(rec.decode_channel(5, 8, false)), "invalid data: layer has no channel 5");
  EXPECT_EQ(err(rec.decode_channel(1, 8, false)), "invalid data: channel has no data");
  rec.rect = {5, 0, 4, 3};
  EXPECT_EQ(err(rec.decode_channel(0, 8, false)), "invalid data: rectangle has negative size");
  rec.rect = {0, 0, 300001, 1};
  EXPECT_EQ(err(rec.decode_channel(0, 8, false)), "limit exceeded: layer dimensions exceed 300000");
  // In an empty rectangle channel 1 decodes to nothing, though it gave "channel has no data"
  // above: no pixels are wanted, so the absent data is no error.
  rec.rect = {0, 0, 0, 0};
  EXPECT_EQ(*rec.decode_channel(1, 8, false), Bytes{});
}

TEST(LayerRecord, NamesIdsAndDividers) {
  LayerRecord rec;
  // E9 alone is not valid UTF-8 and is read as a single-byte character. C3 A9 below is valid UTF-8
  // and becomes one letter, not two.
  rec.pascal_name = hex("E9");
  EXPECT_EQ(rec.name(), "é");
  rec.pascal_name = hex("C3 A9 'x'");
  EXPECT_EQ(rec.name(), "éx");
  TaggedBlock broken;
  broken.key = key_of("luni");
  // The block claims nine characters and holds none. name() passes over it and takes the next
  // readable one, which also wins over the Pascal name.
  broken.data = hex("00000009");
  rec.blocks = {broken, TaggedBlock::unicode_name("Wolke")};
  EXPECT_EQ(rec.name(), "Wolke");
  TaggedBlock id;
  id.key = key_of("lyid");
  id.data = hex("00000007");
  rec.blocks.push_back(id);
  EXPECT_EQ(rec.layer_id(), 7u);
  TaggedBlock lsdk;
  lsdk.key = key_of("lsdk");
  lsdk.data = hex("00000001");
  rec.blocks.push_back(lsdk);
  EXPECT_EQ(rec.section_divider()->kind, SectionKind::OpenGroup);
  rec.blocks.push_back(
      TaggedBlock::section_divider(SectionKind::BoundingDivider, std::nullopt, std::nullopt));
  // The lsdk block gave the divider while it stood alone. The block just added takes precedence
  // although it comes later in the list.
  EXPECT_EQ(rec.section_divider()->kind, SectionKind::BoundingDivider);
}
