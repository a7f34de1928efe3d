/*
 * Checks descriptors from both sides: byte strings assembled by hand are read into the model, and
 * models built in code are written out and read back. The helpers in the unnamed namespace build
 * the bytes from the inside out, with `item` making one key, tag and payload and
 * `descriptor_bytes` putting the item count in front. Expected errors are compared as whole
 * strings, so a changed offset, missing-byte count or wording fails a test.
 */
#include "corvanthel_psd/descriptor.hpp"
#include "test_util.hpp"

#include <cmath>

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

using V = Value;

// The name has no units at all, unlike `UnicodeString::new_nul("")`, which holds one terminating
// zero.
Descriptor empty_descriptor() { return Descriptor{UnicodeString{}, Id("null"), {}}; }

// A descriptor item: key id bytes, tag and payload.
Bytes item(const char* key, const char* tag, const Bytes& payload) {
  Bytes out;
  // `Id` picks the stored form from the text, so a test that needs a four-character code stored as
  // a name has to spell the key bytes out itself.
  Id(key).write(out);
  put(out, hex(tag));
  put(out, payload);
  return out;
}

// A descriptor with an empty name, class "null" and these items.
Bytes descriptor_bytes(const std::vector<Bytes>& items) {
  Bytes out = hex("00000000 00000000 'null'");
  put_u32(out, static_cast<std::uint32_t>(items.size()));
  for (const Bytes& i : items) put(out, i);
  return out;
}

// `levels` nested "Objc" values around an innermost descriptor with `inner_items` boolean items.
Bytes nested_objects(int levels, int inner_items) {
  std::vector<Bytes> inner;
  for (int i = 0; i < inner_items; ++i) inner.push_back(item("flag", "'bool'", hex("01")));
  Bytes d = descriptor_bytes(inner);
  // Each pass makes the descriptor so far the payload of a new one, so `levels` counts the "Objc"
  // values and the outermost descriptor comes on top: 2 levels give 3 descriptors, 0 levels just
  // the innermost.
  for (int i = 0; i < levels; ++i) d = descriptor_bytes({item("next", "'Objc'", d)});
  return d;
}

// `levels` nested lists in one item; the innermost holds `inner` booleans.
Bytes nested_lists(int levels, int inner) {
  Bytes list;
  put_u32(list, static_cast<std::uint32_t>(inner));
  for (int i = 0; i < inner; ++i) put(list, hex("'bool' 01"));
  // Starts at 1 because the innermost list is already one level. The tag is put before the inner
  // list's count, and the outermost list gets its tag from `item` below.
  for (int i = 1; i < levels; ++i) list = cat({hex("00000001 'VlLs'"), list});
  return descriptor_bytes({item("list", "'VlLs'", list)});
}

}  // namespace

TEST(Id, CodesNamesAndTheExceptions) {
  struct Case {
    const char* text;
    Id::Form form;
    Bytes written;
  };
  // Four characters alone do not make a code: "Nm  " is written with length 0 and its four bytes,
  // while "warp", "PNG8" and "json" carry length 4. "Nm" without its padding is a two-byte name,
  // not the code.
  const Case cases[] = {
      {"Nm  ", Id::Form::Code, hex("00000000 'Nm  '")},
      {"warp", Id::Form::Name, hex("00000004 'warp'")},
      {"PNG8", Id::Form::Name, hex("00000004 'PNG8'")},
      {"json", Id::Form::Name, hex("00000004 'json'")},
      {"masterFXSwitch", Id::Form::Name, hex("0000000E 'masterFXSwitch'")},
      {"Nm", Id::Form::Name, hex("00000002 'Nm'")},
  };
  for (const Case& c : cases) {
    const Id id(c.text);
    EXPECT_EQ(id.form, c.form) << c.text;
    Bytes out;
    id.write(out);
    EXPECT_EQ(out, c.written) << c.text;
    Reader r(out);
    EXPECT_EQ(*Id::read(r), id) << c.text;
  }
}

TEST(Descriptor, KeysStoredAsNamesStayNames) {
  // The key is spelled out with length 4, since `item` would write "Nm  " as a code with length 0.
  // Comparing ids takes the form into account but `get` finds the key by its text, and the form
  // must survive reading or the bytes written back would differ.
  const Bytes bytes = descriptor_bytes({cat({hex("00000004 'Nm  '"), hex("'long' 00000005")})});
  const auto d = Descriptor::from_bytes(bytes);
  ASSERT_TRUE(d) << err(d);
  EXPECT_EQ(d->items[0].first.form, Id::Form::Name);
  EXPECT_NE(d->items[0].first, Id("Nm  "));
  ASSERT_TRUE(d->get("Nm  "));
  EXPECT_EQ(d->get("Nm  ")->as<V::Integer>()->value, 5);
  EXPECT_EQ(d->to_bytes(), bytes);
}

TEST(Descriptor, WithAppendsAndGetTakesTheFirst) {
  Descriptor d = empty_descriptor();
  // `with` changes `d` itself and returns it for chaining. A repeated key is appended, not
  // replaced, so both values stay and `get` returns the 50.
  d.with("Opct", V{V::UnitFloat{key_of("#Prc"), 50}})
      .with("Opct", V{V::UnitFloat{key_of("#Prc"), 80}});
  ASSERT_EQ(d.items.size(), 2u);
  EXPECT_EQ(d.get("Opct")->as<V::UnitFloat>()->value, 50);
  EXPECT_EQ(d.get("none"), nullptr);
  d.with("warp", V{V::Boolean{true}});
  EXPECT_EQ(d.items.back().first.form, Id::Form::Name);
  EXPECT_TRUE(d.get("warp"));
}

TEST(Descriptor, EveryValueWritesBackUnchanged) {
  Descriptor inner = empty_descriptor();
  inner.with("Rd  ", V{V::Double{255}});
  const Class cls{UnicodeString::new_nul("Layer"), Id("Lyr ")};
  Descriptor d{UnicodeString::new_nul("Kläss"), Id("Clss"), {}};
  d.with("ref ",
         V{V::Reference{{ReferenceItem{ReferenceItem::Property{cls, Id("Opct")}},
                         ReferenceItem{ReferenceItem::ClassRef{cls}},
                         ReferenceItem{ReferenceItem::Enumerated{cls, Id("Ordn"), Id("Trgt")}},
                         ReferenceItem{ReferenceItem::Offset{cls, -2}},
                         ReferenceItem{ReferenceItem::Identifier{7}},
                         ReferenceItem{ReferenceItem::Index{3}},
                         ReferenceItem{ReferenceItem::Name{cls, UnicodeString::new_nul("x")}}}}})
      .with("Objc", V{V::Object{inner}})
      .with("GlbO", V{V::GlobalObject{inner}})
      .with("list", V{V::List{{V{V::Integer{1}}, V{V::Text{UnicodeString::new_nul("a")}}}}})
      .with("doub", V{V::Double{-0.0}})
      .with("UnFl", V{V::UnitFloats{key_of("#Pxl"), {1, 2.5}}})
      .with("enum", V{V::Enum{Id("BlnM"), Id("Nrml")}})
      .with("comp", V{V::LargeInteger{-5}})
      .with("type", V{V::Type{cls}})
      .with("GlbC", V{V::GlobalClass{cls}})
      .with("alis", V{V::Alias{hex("01 02 03")}})
      .with("Pth ", V{V::Path{hex("04")}})
      .with("tdta", V{V::RawData{hex("05 06")}})
      .with("ObAr", V{V::ObjectArray{0x10, inner}});
  // Equality takes 0.0 and -0.0 as the same, so a sign lost in reading "doub" would show up just
  // in the comparison of the bytes.
  const Bytes bytes = d.to_bytes();
  const auto back = Descriptor::from_bytes(bytes);
  ASSERT_TRUE(back) << err(back);
  EXPECT_EQ(*back, d);
  EXPECT_EQ(back->to_bytes(), bytes);
  // Object and global object with the same content differ.
  EXPECT_FALSE(V{V::Object{inner}} == V{V::GlobalObject{inner}});
  // A NaN is unequal even to itself, so descriptors that hold one cannot be compared by value to
  // check a round trip.
  EXPECT_FALSE(V{V::Double{std::nan("")}} == V{V::Double{std::nan("")}});
  EXPECT_TRUE(V{V::Double{0.0}} == V{V::Double{-0.0}});
}

TEST(Descriptor, ReadErrors) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::string error;
  };
  // The count 0x000F4240 is 1,000,000. It ends at offset 16, leaving 84 of the 100 bytes; at 10
  // bytes or more for each item, 10,000,000 - 84 are missing, and the count is refused on that
  // basis.
  Bytes million = hex("00000000 00000000 'null' 000F4240");
  million.resize(100, 0);
  // In the list and text cases the payload's count ends at offset 32: 16 bytes of descriptor head,
  // 8 of key, 4 of tag and 4 of count. Nine elements of at least 4 bytes lack 36; 2^31 units need
  // 2^32 bytes and 2 are there, so 4294967294 are missing, a number that 32-bit arithmetic would
  // wrap to 0 before the subtraction.
  const Case cases[] = {
      {"a million items in 100 bytes", million, eof(16, 10000000 - 84)},
      {"an unknown tag", descriptor_bytes({item("key ", "'objc'", {})}),
       "unsupported: descriptor OSType \"objc\""},
      {"an unknown reference form",
       descriptor_bytes({item("key ", "'obj '", hex("00000001 'zzzz' 00000000"))}),
       "unsupported: reference item type \"zzzz\""},
      {"a list longer than its data", descriptor_bytes({item("key ", "'VlLs'", hex("00000009"))}),
       eof(32, 36)},
      {"a text of 2^31 units", descriptor_bytes({item("key ", "'TEXT'", hex("80000000 0041"))}),
       eof(32, 4294967294ull)},
      {"trailing bytes", cat({descriptor_bytes({}), hex("00")}),
       "invalid data: trailing bytes after descriptor"},
      {"objects 32 deep with an item inside", nested_objects(32, 1),
       "limit exceeded: descriptor nesting too deep"},
      {"lists 64 deep with an element inside", nested_lists(64, 1),
       "limit exceeded: descriptor nesting too deep"},
      {"objects 65 deep", nested_objects(65, 0), "limit exceeded: descriptor nesting too deep"},
  };
  for (const Case& c : cases) EXPECT_EQ(err(Descriptor::from_bytes(c.bytes)), c.error) << c.name;
  // These are the accepted side of the limit. 32 objects or 64 lists pass while the innermost is
  // empty, and a single value inside goes too deep, so one object level uses as much of the limit
  // as two list levels.
  EXPECT_TRUE(Descriptor::from_bytes(nested_objects(32, 0)))
      << err(Descriptor::from_bytes(nested_objects(32, 0)));
  EXPECT_TRUE(Descriptor::from_bytes(nested_lists(64, 0)));
}

TEST(Descriptor, BooleansAndTexts) {
  // Any nonzero byte need not survive: 02 reads as true and is written as 01, so this input does
  // not come back byte for byte.
  const Bytes two = descriptor_bytes({item("flag", "'bool'", hex("02"))});
  const auto d = Descriptor::from_bytes(two);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->get("flag")->as<V::Boolean>()->value);
  EXPECT_EQ(d->to_bytes(), descriptor_bytes({item("flag", "'bool'", hex("01"))}));
  // Trailing zero units are dropped from the text, both of them here, and a lone surrogate such as
  // 0xD800 becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ((UnicodeString{{'A', 0, 0}}).to_string_lossy(), "A");
  EXPECT_EQ((UnicodeString{{0xD800}}).to_string_lossy(), "\xEF\xBF\xBD");
  EXPECT_EQ(UnicodeString::new_nul("").units, (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(UnicodeString::new_nul("ab").units, (std::vector<std::uint16_t>{'a', 'b', 0}));
}

TEST(VersionedDescriptor, VersionsAndPrefixes) {
  // The text's count of 2 includes its terminating zero. The body is 36 bytes long, so the prefix
  // below takes 40 with the version.
  const Bytes body = descriptor_bytes({item("Nm  ", "'TEXT'", hex("00000002 0041 0000"))});
  const auto prefixed =
      VersionedDescriptor::parse_prefix(cat({hex("00000010"), body, hex("DE AD BE EF")}));
  ASSERT_TRUE(prefixed) << err(prefixed);
  // The second member is the number of bytes used, which lets a caller go on after the descriptor;
  // the four bytes behind it are no error here, whereas `Descriptor::from_bytes` refuses trailing
  // bytes.
  EXPECT_EQ(prefixed->second, 4 + body.size());
  EXPECT_EQ(prefixed->first.to_bytes(), cat({hex("00000010"), body}));
  EXPECT_EQ(err(VersionedDescriptor::parse_prefix(cat({hex("00000011"), body}))),
            "invalid data: descriptor version 17, expected 16");
  // A little-endian reader reads the version and counts in its order.
  const Bytes le = hex("10000000 00000000 00000000 'null' 00000000");
  // The class code 'null' stands in the same order as in big-endian data: the reader's byte order
  // applies to numbers, not to four-character codes. Writing does not keep the order read, so the
  // version comes out as 00000010.
  Reader r(le, true);
  const auto v = VersionedDescriptor::read(r);
  ASSERT_TRUE(v) << err(v);
  EXPECT_EQ(v->descriptor.class_id, Id("null"));
  EXPECT_EQ(v->to_bytes(), hex("00000010 00000000 00000000 'null' 00000000"));
}
