/*
 * Exercises both layouts of the slices resource: the legacy binary one, which is written and read
 * back, and the descriptor one of versions 7 and 8, which is only read here. The helpers build
 * slice records for the first and nested descriptors for the second. Both layouts end up in the
 * same SlicesResource, so the tests compare its fields, and for the legacy layout the bytes as
 * well. Outsets link the two, since a legacy resource carries them in a descriptor after its
 * slices.
 */
#include "corvanthel_psd/slices.hpp"
#include "test_util.hpp"

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

using V = Value;

// The layer id is set only for origin 1, because the legacy layout stores it only then; with
// another origin a set id would be lost and the round trip would not compare equal.
SliceRecord slice(std::int32_t id, std::int32_t origin) {
  SliceRecord s;
  s.slice_id = id;
  s.group_id = 0;
  s.origin = origin;
  s.layer_id = origin == 1 ? std::optional<std::int32_t>(7) : std::nullopt;
  s.name = "Scheibe " + std::to_string(id);
  s.kind = 1;
  s.bounds = {1, 2, 30, 40};
  s.url = "https://example.org";
  s.alt_tag = "alt";
  s.cell_text = "zelle";
  s.horizontal_align = 1;
  s.color = {255, 10, 20, 30};
  return s;
}

// Builds a descriptor from key and value pairs; the four-character keys need their trailing
// spaces, as in "Top " or "Rd  ".
Descriptor object(std::initializer_list<std::pair<const char*, Value>> items,
                  const char* cls = "null") {
  Descriptor d{UnicodeString{}, Id(cls), {}};
  for (const auto& [k, v] : items) d.with(k, v);
  return d;
}

V text(const char* t) { return V{V::Text{UnicodeString::new_nul(t)}}; }
V enumerated(const char* type, const char* value) { return V{V::Enum{Id(type), Id(value)}}; }

// Two versions are involved: the resource's own, from the argument, and the descriptor's, which
// must be 16. The slices value is passed as is, so that a test can also hand in one that is not a
// list.
Bytes descriptor_form(std::uint32_t version, const Value& slices) {
  const Descriptor bounds = object({{"Top ", V{V::Integer{1}}},
                                    {"Left", V{V::Integer{2}}},
                                    {"Btom", V{V::Integer{3}}},
                                    {"Rght", V{V::Integer{4}}}});
  Bytes out;
  put_u32(out, version);
  put(out, VersionedDescriptor{16, object({{"bounds", V{V::Object{bounds}}},
                                           {"baseName", text("Gruppe")},
                                           {"slices", slices}})}
               .to_bytes());
  return out;
}

}  // namespace

TEST(Slices, LegacyFormWritesBackUnchanged) {
  SlicesResource res;
  res.bounds = {0, 0, 100, 200};
  res.group_name = "Bild";
  res.slices = {slice(1, 0), slice(2, 1)};
  const Bytes bytes = res.to_bytes();
  const auto back = SlicesResource::from_bytes(bytes);
  ASSERT_TRUE(back) << err(back);
  EXPECT_EQ(*back, res);
  EXPECT_EQ(back->to_bytes(), bytes);
  // A slice of origin 1 without layer id is written with layer id 0.
  res.slices[1].layer_id.reset();
  EXPECT_EQ(SlicesResource::from_bytes(res.to_bytes())->slices[1].layer_id, 0);
}

TEST(Slices, OutsetsTravelInATrailingDescriptor) {
  SlicesResource res;
  res.slices = {slice(1, 0), slice(2, 0)};
  // Measured while all outsets are zero and no descriptor is written. Outsets leave the legacy
  // part's length unchanged, so this size is also the offset where the descriptor starts.
  const std::size_t plain = res.to_bytes().size();
  res.slices[1].outsets = {5, 0, 0, 0};
  const Bytes bytes = res.to_bytes();
  ASSERT_GT(bytes.size(), plain);
  const auto tail = VersionedDescriptor::parse_prefix(std::span(bytes).subspan(plain));
  ASSERT_TRUE(tail) << err(tail);
  const auto& list = tail->first.descriptor.get("slices")->as<V::List>()->values;
  // Both slices get an entry although only the second has an outset, which lets entries be matched
  // to slices by position.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].as<V::Object>()->descriptor.class_id, Id::name(hex("'slice'")));
  const auto back = SlicesResource::from_bytes(bytes);
  ASSERT_TRUE(back) << err(back);
  EXPECT_EQ(back->slices[1].outsets, (std::array<std::int32_t, 4>{5, 0, 0, 0}));
  EXPECT_EQ(*back, res);
  // A damaged trailing descriptor is ignored.
  Bytes damaged(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(plain));
  // Descriptor version 17 followed by two stray bytes: the legacy part before it must still load.
  put(damaged, hex("00000011 0000"));
  EXPECT_TRUE(SlicesResource::from_bytes(damaged));
}

TEST(Slices, DescriptorForm) {
  // Components may be of any numeric type and are clamped to a byte with the fraction dropped:
  // 300.0 gives 255, -4 gives 0 and 17.9 gives 17.
  const Descriptor colour = object({{"Rd  ", V{V::Double{300.0}}},
                                    {"Grn ", V{V::Integer{-4}}},
                                    {"Bl  ", V{V::UnitFloat{key_of("#Pxl"), 17.9}}}});
  // The id 2^32 + 3 does not fit 32 bits and keeps its low half, 3. The outset -2.7 is cut towards
  // zero to -2.
  const Descriptor first = object({{"sliceID", V{V::LargeInteger{(1ll << 32) + 3}}},
                                   {"origin", enumerated("ESliceOrigin", "layerGenerated")},
                                   {"layerID", V{V::Integer{9}}},
                                   {"Nm  ", text("eins")},
                                   {"Type", enumerated("ESliceType", "Tbl ")},
                                   {"bounds", V{V::Object{object({{"Top ", V{V::Integer{10}}},
                                                                  {"Left", V{V::Integer{20}}},
                                                                  {"Btom", V{V::Integer{30}}},
                                                                  {"Rght", V{V::Integer{40}}}})}}},
                                   {"cellTextIsHTML", V{V::Boolean{true}}},
                                   {"bgColorType", enumerated("ESliceBGColorType", "Clr ")},
                                   {"bgColor", V{V::Object{colour}}},
                                   {"leftOutset", V{V::Double{-2.7}}}});
  // Leaves out origin and type to show their defaults, 2 and 1. Its background type None must win
  // over the colour given beside it, so the colour stays all zero.
  const Descriptor second = object({{"sliceID", V{V::Integer{4}}},
                                    {"bgColorType", enumerated("ESliceBGColorType", "None")},
                                    {"bgColor", V{V::Object{colour}}}});
  // The integer between the two objects is not a slice and is skipped, so two slices result from
  // three list items.
  const auto res = SlicesResource::from_bytes(descriptor_form(
      7, V{V::List{{V{V::Object{first}}, V{V::Integer{1}}, V{V::Object{second}}}}}));
  ASSERT_TRUE(res) << err(res);
  EXPECT_EQ(res->version, 7u);
  // The resource's bounds run top, left, bottom, right, whereas a slice's run left, top, right,
  // bottom: top 10 and left 20 come back below as 20, 10.
  EXPECT_EQ(res->bounds, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(res->group_name, "Gruppe");
  ASSERT_EQ(res->slices.size(), 2u);
  const SliceRecord& a = res->slices[0];
  EXPECT_EQ(a.slice_id, 3);
  EXPECT_EQ(a.origin, 1);
  EXPECT_EQ(a.layer_id, 9);
  EXPECT_EQ(a.name, "eins");
  EXPECT_EQ(a.kind, 2);
  EXPECT_EQ(a.bounds, (std::array<std::int32_t, 4>{20, 10, 40, 30}));
  EXPECT_TRUE(a.cell_text_is_html);
  // Alpha comes first; it is 255 here because the background type is a colour.
  EXPECT_EQ(a.color, (std::array<std::uint8_t, 4>{255, 255, 0, 17}));
  EXPECT_EQ(a.outsets, (std::array<std::int32_t, 4>{0, -2, 0, 0}));
  const SliceRecord& b = res->slices[1];
  EXPECT_EQ(b.origin, 2);
  EXPECT_EQ(b.kind, 1);
  EXPECT_FALSE(b.layer_id);
  EXPECT_EQ(b.color, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  // A "slices" value that is not a list gives no slices and keeps the rest.
  const auto none = SlicesResource::from_bytes(descriptor_form(8, text("x")));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->slices.empty());
  EXPECT_EQ(none->group_name, "Gruppe");
}

TEST(Slices, Errors) {
  // A header of 28 bytes that announces three slices, with 40 bytes after it: fewer than the 48
  // that their bounds alone would take.
  Bytes three = hex("00000006 00000000 00000000 00000000 00000000 00000000 00000003");
  put(three, Bytes(40, 0));
  EXPECT_EQ(err(SlicesResource::from_bytes(three)),
            "invalid data: slice count exceeds the resource size");
  EXPECT_EQ(err(SlicesResource::from_bytes(hex("00000009"))),
            "invalid data: unsupported slices resource version 9");
  EXPECT_EQ(err(SlicesResource::from_bytes(hex("000006"))), eof(0, 1));
  // Nine bytes: the version and the first bound are whole, and the second bound at offset 8 has
  // one byte of four.
  EXPECT_EQ(err(SlicesResource::from_bytes(hex("00000006 00000000 00"))), eof(8, 3));
  EXPECT_EQ(err(SlicesResource::from_bytes(hex("00000007 00000011"))),
            "invalid data: descriptor version 17, expected 16");
}
