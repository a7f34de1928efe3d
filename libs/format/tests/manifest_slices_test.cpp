// Web slices in the manifest: written text against fixtures written by hand, round trips,
// defaults and refused inputs with their messages along both reading paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "corvanthel_doc/slices_json.hpp"
#include "manifest_test_support.hpp"

namespace {

using namespace manifest_test;
using corvanthel_doc::LayerId;
using corvanthel_doc::slices::Slice;
using corvanthel_doc::slices::SliceKind;
using corvanthel_doc::slices::SliceOrigin;
using corvanthel_doc::slices::Slices;

// The first slice stays mostly at the defaults, and the second goes to the ends of the number
// ranges. Quotes inside a text are escaped, while the angle brackets and the slash in <b>x</b> are
// written as they are.
constexpr std::string_view kTwoSlices = R"({
  "groupName": "Web",
  "list": [
    {
      "id": 1,
      "groupId": 0,
      "origin": "user",
      "layer": null,
      "name": "banner",
      "rect": {
        "x0": 0,
        "y0": 0,
        "x1": 640,
        "y1": 80
      },
      "kind": "image",
      "url": "https://example.org/",
      "target": "_blank",
      "message": "",
      "alt": "Banner \"A\"",
      "cellTextIsHtml": false,
      "cellText": "",
      "horizontalAlign": 0,
      "verticalAlign": 0,
      "background": null,
      "outsets": [
        0,
        0,
        0,
        0
      ]
    },
    {
      "id": 4294967295,
      "groupId": 7,
      "origin": "layer",
      "layer": 18446744073709551615,
      "name": "",
      "rect": {
        "x0": -12,
        "y0": 3,
        "x1": 20,
        "y1": 2147483647
      },
      "kind": "noImage",
      "url": "",
      "target": "",
      "message": "m",
      "alt": "",
      "cellTextIsHtml": true,
      "cellText": "<b>x</b>",
      "horizontalAlign": 4,
      "verticalAlign": 2,
      "background": [
        255,
        16,
        32,
        48
      ],
      "outsets": [
        -4,
        0,
        12,
        3
      ]
    }
  ]
})";

Slices two_slices() {
  Slices s;
  s.groupName = "Web";
  Slice a;
  // Fields of the first slice that are not set here, such as origin, kind and outsets, rely on the
  // defaults of Slice matching the fixture: user, image and four zeros.
  a.id = 1;
  a.name = "banner";
  a.rect = {0, 0, 640, 80};
  a.url = "https://example.org/";
  a.target = "_blank";
  a.alt = "Banner \"A\"";
  Slice b;
  // 4294967295 is the largest u32, so a signed 32-bit read or write would not keep it.
  b.id = 4294967295u;
  b.groupId = 7;
  b.origin = SliceOrigin::layer;
  // The largest u64 has to travel as an integer all the way. A double would round it up to
  // 18446744073709551616, which no longer fits.
  b.layer = LayerId{std::numeric_limits<std::uint64_t>::max()};
  // The rectangle is given by its edges, x0, y0, x1, y1, and not by a width and height. Negative
  // edges are kept, and y1 is the largest i32.
  b.rect = {-12, 3, 20, 2147483647};
  b.kind = SliceKind::noImage;
  b.message = "m";
  b.cellTextIsHtml = true;
  b.cellText = "<b>x</b>";
  b.horizontalAlign = 4;
  b.verticalAlign = 2;
  b.background = std::array<std::uint8_t, 4>{255, 16, 32, 48};
  b.outsets = {-4, 0, 12, 3};
  s.list = {a, b};
  return s;
}

TEST(ManifestSlices, WritesTheFixtureAndReadsItBack) { expect_fixture(two_slices(), kTwoSlices); }

TEST(ManifestSlices, RoundTripsEveryOriginAndKind) {
  // auto is a C++ keyword, hence the underscore on the enumerator; the name in the manifest is
  // plain auto. Three origins by three kinds give nine combinations, each read along both paths.
  for (SliceOrigin origin : {SliceOrigin::auto_, SliceOrigin::layer, SliceOrigin::user}) {
    for (SliceKind kind : {SliceKind::image, SliceKind::noImage, SliceKind::table}) {
      Slices s;
      Slice one;
      one.origin = origin;
      one.kind = kind;
      one.id = 3;
      s.list = {one, one};  // the same id twice is kept as it is
      const std::string text = pretty(s);
      EXPECT_TRUE(read_ok<Slices>(text, kTree) == s) << text;
      EXPECT_TRUE(read_ok<Slices>(text, kBuffered) == s) << text;
    }
  }
}

TEST(ManifestSlices, EmptyObjectAndEmptyArrayReadAsDefaults) {
  // All 17 keys are written even when nothing is set. The absent layer and background become null,
  // while the outsets become four zeros.
  constexpr std::string_view kDefault = R"({
  "id": 0,
  "groupId": 0,
  "origin": "user",
  "layer": null,
  "name": "",
  "rect": {
    "x0": 0,
    "y0": 0,
    "x1": 0,
    "y1": 0
  },
  "kind": "image",
  "url": "",
  "target": "",
  "message": "",
  "alt": "",
  "cellTextIsHtml": false,
  "cellText": "",
  "horizontalAlign": 0,
  "verticalAlign": 0,
  "background": null,
  "outsets": [
    0,
    0,
    0,
    0
  ]
})";
  for (auto source : {kTree, kBuffered}) {
    EXPECT_TRUE(read_ok<Slice>("{}", source) == Slice{});
    EXPECT_TRUE(read_ok<Slice>("[]", source) == Slice{});
    EXPECT_TRUE(read_ok<Slices>("{}", source) == Slices{});
    EXPECT_TRUE(read_ok<Slices>("[]", source) == Slices{});
    Slice seven;
    seven.id = 7;
    // The array form fills fields from the front, so [7] sets the id alone. For the group below,
    // the first position is the group name.
    EXPECT_TRUE(read_ok<Slice>("[7]", source) == seven);
    Slices named;
    named.groupName = "g";
    EXPECT_TRUE(read_ok<Slices>(R"(["g"])", source) == named);
    // An extra key is skipped and not written back.
    EXPECT_TRUE(read_ok<Slice>(R"({"number": 5, "id": 7})", source) == seven);
  }
  EXPECT_EQ(pretty(Slice{}), kDefault);
  EXPECT_EQ(pretty(Slices{}), "{\n  \"groupName\": \"\",\n  \"list\": []\n}");
}

TEST(ManifestSlices, DocumentMemberOnlyWithSlices) {
  // The field is written inside an object of its own, so when write_slices_field writes nothing
  // the result is exactly {}.
  auto member = [](const Slices& s) {
    std::string out;
    corvanthel_base::json::Writer w(out, corvanthel_base::json::Writer::Layout::Compact);
    w.begin_object();
    write_slices_field(w, s);
    w.end_object();
    return out;
  };
  Slices group_only;
  // The list alone decides whether the member is written. A group name without slices is dropped,
  // so it does not survive saving and loading a document.
  group_only.groupName = "kept nowhere";
  EXPECT_EQ(member(Slices{}), "{}");
  EXPECT_EQ(member(group_only), "{}");
  Slices one;
  one.list.emplace_back();
  one.list[0].id = 2;
  // Comparing the start is enough to show that the member and its first slice are there; the full
  // layout of a slice is covered by the fixtures.
  EXPECT_TRUE(member(one).starts_with(R"({"slices":{"groupName":"","list":[{"id":2,"groupId":0,)"))
      << member(one);
}

TEST(ManifestSlices, ReadsValuesAtTheEdgesOfTheirWidths) {
  // The two uses of layer are separate: the key holds an id, and the name inside origin is a
  // variant with null as its empty value. That null does not clear the id.
  Slice s = read_ok<Slice>(R"({"layer": 18446744073709551615, "origin": {"layer": null}})", kTree);
  EXPECT_EQ(s.layer, LayerId{std::numeric_limits<std::uint64_t>::max()});
  EXPECT_EQ(s.origin, SliceOrigin::layer);
  EXPECT_EQ(read_ok<Slice>(R"({"layer": null})", kTree).layer, std::nullopt);
  EXPECT_EQ(read_ok<Slice>(R"({"kind": {"table": {}}})", kBuffered).kind, SliceKind::table);
  Slice edges = read_ok<Slice>(R"({"outsets": [-2147483648, 2147483647, 0, 0], "background": [0, 0, 0, 255]})",
                               kTree);
  // The literal 2147483648 is too large for an int, so the minus applies to a wider integer. The
  // braces still accept it because the constant result fits in an i32.
  EXPECT_EQ(edges.outsets, (std::array<std::int32_t, 4>{-2147483648, 2147483647, 0, 0}));
  EXPECT_EQ(edges.background, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST(ManifestSlices, RefusesMalformedSlices) {
  // Leaving out rect gives zeros, but a rect that is present needs all four edges. null is allowed
  // for background and layer but not for outsets. Enum names must match in case, so Layer and
  // NoImage are refused. The last row has valid values in all 17 positions, rect as a plain array
  // among them, so it fails on the eighteenth element alone.
  expect_cases<Slice>({
      {"null", "invalid type: null, expected struct Slice", nullptr},
      {"\"x\"", "invalid type: string \"x\", expected struct Slice", nullptr},
      {R"({"id": -1})", "invalid value: integer `-1`, expected u32", nullptr},
      {R"({"id": 4294967296})", "invalid value: integer `4294967296`, expected u32", nullptr},
      {R"({"id": 3.0})", "invalid type: floating point `3.0`, expected u32", nullptr},
      {R"({"id": "3"})", "invalid type: string \"3\", expected u32", nullptr},
      {R"({"groupId": null})", "invalid type: null, expected u32", nullptr},
      {R"({"layer": -5})", "invalid value: integer `-5`, expected u64", nullptr},
      {R"({"name": null})", "invalid type: null, expected a string", nullptr},
      {R"({"cellTextIsHtml": 1})", "invalid type: integer `1`, expected a boolean", nullptr},
      {R"({"origin": "Layer"})", "unknown variant `Layer`, expected one of `auto`, `layer`, `user`", nullptr},
      {R"({"kind": "NoImage"})", "unknown variant `NoImage`, expected one of `image`, `noImage`, `table`",
       nullptr},
      {R"({"origin": {}})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"origin": {"layer": 1}})", "invalid type: integer `1`, expected unit", nullptr},
      {R"({"origin": {"auto": null, "user": null}})", "invalid value: map, expected map with a single key",
       nullptr},
      {R"({"kind": 2})", "invalid type: integer `2`, expected string or map", nullptr},
      {R"({"background": [255, 16, 32]})", "invalid length 3, expected an array of length 4", nullptr},
      {R"({"background": [255, 16, 32, 300]})", "invalid value: integer `300`, expected u8", nullptr},
      {R"({"background": [1, 2, 3, 4, 5]})", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"outsets": null})", "invalid type: null, expected an array of length 4", nullptr},
      {R"({"outsets": [0, 0, 0, 2147483648]})", "invalid value: integer `2147483648`, expected i32", nullptr},
      {R"({"rect": {"x0": 0, "y0": 0, "x1": 0}})", "missing field `y1`", nullptr},
      {"[0,0,\"user\",null,\"\",[0,0,0,0],\"image\",\"\",\"\",\"\",\"\",false,\"\",0,0,null,[0,0,0,0],1]",
       "invalid length 18, expected fewer elements in array", "invalid length 18, expected 17 elements in sequence"},
  });
}

TEST(ManifestSlices, RefusesMalformedGroups) {
  // In [{}, 3] the empty object is a valid default slice, so the refusal comes from the 3. One bad
  // entry refuses the whole group instead of being skipped.
  expect_cases<Slices>({
      {"null", "invalid type: null, expected struct Slices", nullptr},
      {"5", "invalid type: integer `5`, expected struct Slices", nullptr},
      {R"({"groupName": null})", "invalid type: null, expected a string", nullptr},
      {R"({"list": {}})", "invalid type: map, expected a sequence", nullptr},
      {R"({"list": [{}, 3]})", "invalid type: integer `3`, expected struct Slice", nullptr},
      {R"(["", [], 1])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
  });
}

}  // namespace
