// Placed-layer blocks: the corner quads, frames and warps of "SoLd", "SoLE" and "PlLd".
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/smart_map.hpp"
#include "desc_builders.hpp"

namespace blocks_placed_test {
namespace {

using namespace corvanthel_io::blocks;
using namespace desc_builders;
namespace wp = corvanthel_geom::warp;
using Bytes = std::vector<std::uint8_t>;
using corvanthel_geom::Point;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const BlockKey kSoLd = {'S', 'o', 'L', 'd'};
const BlockKey kSoLE = {'S', 'o', 'L', 'E'};

// Each number becomes a plain Double without a unit, the form in which the tests store corner
// lists: x and y in turn, eight values for a quad.
Value numbers(std::initializer_list<double> values) {
  std::vector<Value> out;
  for (double v : values) out.push_back(dbl(v));
  return list(out);
}

Value size(double w, double h) {
  Descriptor d = desc("Pnt ");
  d.with("Wdth", dbl(w)).with("Hght", dbl(h));
  return obj(d);
}

// A "SoLd" payload: type, version, then the descriptor.
Bytes smart_block(const Descriptor& d) {
  Bytes out = {'s', 'o', 'L', 'D', 0, 0, 0, 4};
  const Bytes body = versioned(d);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The order of the items matters to the tests: "Trnf" must stay at index 1, because a test reaches
// into items[1] to alter the list.
Descriptor placed(std::string_view id, Value trnf, Value sz) {
  Descriptor d = desc("null");
  d.with("Idnt", text(id)).with("Trnf", std::move(trnf)).with("Sz  ", std::move(sz));
  return d;
}

// The coefficients map (x, y) to (a*x + c*y + e, b*x + d*y + f). So (a, b) is the image of a unit
// step along the width, (c, d) that of a step along the height, and (e, f) the image of the
// origin.
Affine affine(double a, double b, double c, double d, double e, double f) {
  Affine m;
  const double v[6] = {a, b, c, d, e, f};
  std::copy(std::begin(v), std::end(v), m.m);
  return m;
}

// Corners run top left, top right, bottom right, bottom left. A parallelogram would need its third
// corner at (100, 10) + (0, 50) - (0, 0) = (100, 60); this one is at (90, 60), so no affine
// transform fits all four.
constexpr Corners kSkewed = {0, 0, 100, 10, 90, 60, 0, 50};

TEST(PlacedBlocks, SmartBlocksGiveTheirIdAndPlacement) {
  Descriptor with_text = placed("x", numbers({0, 0, 200, 0, 200, 100, 0, 100}), size(100, 50));
  // The text goes in before the fourth number, so the list has nine entries of which eight are
  // numbers. The parser has to pass over the text and still find the quad that doubles the size.
  std::get<Value::List>(with_text.items[1].second.value)
      .values.insert(std::get<Value::List>(with_text.items[1].second.value).values.begin() + 3,
                     text("skip"));
  // For the "rotated" case: a 4 x 2 source turned by 0.5 radians about its origin and moved to
  // (10, 20). The top edge divided by 4 gives (c, s), and the left edge divided by 2 gives (-s,
  // c).
  const double c = std::cos(0.5), s = std::sin(0.5);
  // The id and the transform fail separately: seven numbers or a zero width give the identity but
  // keep the id, whereas a payload without a descriptor, or a key other than the two smart ones,
  // gives an empty id too. The NUL case passes its length of 5 explicitly, since a view made from
  // the literal alone would end at the first NUL.
  const struct {
    const char* what;
    BlockKey key;
    Bytes data;
    std::string id;
    Affine transform;
  } cases[] = {
      {"identity", kSoLd,
       smart_block(placed("abc", numbers({0, 0, 100, 0, 100, 50, 0, 50}), size(100, 50))), "abc",
       Affine::identity()},
      {"scaled", kSoLE,
       smart_block(placed("abc", numbers({0, 0, 200, 0, 200, 100, 0, 100}), size(100, 50))), "abc",
       affine(2, 0, 0, 2, 0, 0)},
      {"trailing NUL units", kSoLd,
       smart_block(
           placed(std::string_view("abc\0\0", 5), numbers({0, 0, 1, 0, 1, 1, 0, 1}), size(1, 1))),
       "abc", Affine::identity()},
      {"seven numbers", kSoLd,
       smart_block(placed("id", numbers({0, 0, 2, 0, 2, 2, 0}), size(1, 1))), "id",
       Affine::identity()},
      {"no width", kSoLd, smart_block(placed("id", numbers({0, 0, 2, 0, 2, 2, 0, 2}), size(0, 1))),
       "id", Affine::identity()},
      {"a text among eight numbers", kSoLd, smart_block(with_text), "x", affine(2, 0, 0, 2, 0, 0)},
      {"rotated", kSoLd,
       smart_block(placed("r",
                          numbers({10, 20, 10 + 4 * c, 20 + 4 * s, 10 + 4 * c - 2 * s,
                                   20 + 4 * s + 2 * c, 10 - 2 * s, 20 + 2 * c}),
                          size(4, 2))),
       "r", affine(c, s, -s, c, 10, 20)},
      {"not a parallelogram: corners 0, 1 and 3", kSoLd,
       smart_block(placed("p", numbers({0, 0, 100, 10, 90, 60, 0, 50}), size(100, 50))), "p",
       affine(1, 0.1, 0, 1, 0, 0)},
      {"eight bytes", kSoLd, Bytes(8, 0), "", Affine::identity()},
      {"other key", BlockKey{'P', 'l', 'L', 'd'},
       smart_block(placed("abc", numbers({0, 0, 200, 0, 200, 100, 0, 100}), size(100, 50))), "",
       Affine::identity()},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    const auto [id, transform] = parse_smart(t.key, t.data);
    EXPECT_EQ(id, t.id);
    // A tolerance is needed because the rotated case goes through sines, cosines and divisions
    // that round.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(transform.m[i], t.transform.m[i], 1e-12) << i;
  }
}

TEST(PlacedBlocks, PerspectiveOnlyForQuadsThatAreNoParallelogram) {
  const auto skewed = parse_smart_perspective(
      kSoLd, smart_block(placed("p", numbers({0, 0, 100, 10, 90, 60, 0, 50}), size(100, 50))));
  ASSERT_TRUE(skewed.has_value());
  // The corners of the 100 x 50 source, in the same order as the quad, so that corner i must land
  // on the pair at 2 * i and 2 * i + 1. For i = 2, (100, 50) must land on (90, 60).
  const Point corners[4] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
  for (int i = 0; i < 4; ++i) {
    const Point p = skewed->map(corners[i]);
    EXPECT_NEAR(p.x, kSkewed[2 * i], 1e-9);
    EXPECT_NEAR(p.y, kSkewed[2 * i + 1], 1e-9);
  }
  // "nonAffineTransform" comes before "Trnf"; a NaN in it falls back to "Trnf".
  Descriptor both = placed("p", numbers({0, 0, 100, 0, 100, 50, 0, 50}), size(100, 50));
  // "Trnf" is here a plain 100 x 50 rectangle, which gives no perspective, so a result can only
  // come from this second list.
  both.with("nonAffineTransform", numbers({0, 0, 100, 10, 90, 60, 0, 50}));
  EXPECT_TRUE(parse_smart_perspective(kSoLd, smart_block(both)).has_value());
  Descriptor nan_first = placed("p", numbers({0, 0, 100, 10, 90, 60, 0, 50}), size(100, 50));
  // The reverse case: this list is unusable, so a result can only come from the skewed "Trnf".
  nan_first.with("nonAffineTransform", numbers({0, 0, kNaN, 10, 90, 60, 0, 50}));
  EXPECT_TRUE(parse_smart_perspective(kSoLd, smart_block(nan_first)).has_value());

  // Built by hand because size() writes both lengths. The quad is the skewed one, so the lack of a
  // height is the only reason for an empty result.
  Descriptor no_height = desc("null");
  Descriptor sz = desc("Pnt ");
  sz.with("Wdth", dbl(100));
  no_height.with("Trnf", numbers({0, 0, 100, 10, 90, 60, 0, 50})).with("Sz  ", obj(sz));
  // The first two quads are parallelograms. For the quarter turn, (0, 10) + (-5, 0) - (0, 0) =
  // (-5, 10), which is the third corner, so the affine transform already says everything. The last
  // entry has a quad that does need perspective, and is turned down for its key.
  const struct {
    const char* what;
    BlockKey key;
    Bytes data;
  } none[] = {
      {"parallelogram", kSoLd,
       smart_block(placed("p", numbers({0, 0, 200, 0, 200, 100, 0, 100}), size(100, 50)))},
      {"rotated", kSoLd,
       smart_block(placed("p", numbers({0, 0, 0, 10, -5, 10, -5, 0}), size(10, 5)))},
      {"no height", kSoLd, smart_block(no_height)},
      {"eight bytes", kSoLd, Bytes(8, 0)},
      {"other key", BlockKey{'l', 'f', 'x', '2'},
       smart_block(placed("p", numbers({0, 0, 100, 10, 90, 60, 0, 50}), size(100, 50)))},
  };
  for (const auto& t : none)
    EXPECT_FALSE(parse_smart_perspective(t.key, t.data).has_value()) << t.what;
}

// Builds a "PlLd" record: eight bytes of tag and version, one length byte, the id, 16 zero bytes,
// eight doubles of 8 bytes each, then whatever the caller adds. The length has only one byte, so
// an id must not be longer than 255 bytes.
Bytes plld(std::string_view id, const Corners& corners, Bytes rest = {}) {
  Bytes out = {'p', 'l', 'c', 'L', 0, 0, 0, 3, static_cast<std::uint8_t>(id.size())};
  for (const char ch : id) out.push_back(static_cast<std::uint8_t>(ch));
  out.resize(out.size() + 16, 0);
  // The bit pattern of each double is written unchanged, which lets a NaN or an infinity reach the
  // parser.
  for (double v : corners) psd::put_u64(out, std::bit_cast<std::uint64_t>(v));
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(PlacedBlocks, PlacedRecordsAndTheirTransform) {
  const auto rec = plld("uuid-1", kSkewed);
  const auto read = plld_record(rec);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->unique_id, "uuid-1");
  EXPECT_EQ(read->corners, kSkewed);
  // 8 + 1 + 6 for the id + 16 + 64 for the corners = 95; consumed tells where the optional warp
  // data would begin.
  EXPECT_EQ(read->consumed, 95u);
  // An id of 200 bytes does not fit a record of 250 bytes; a corner must be finite.
  Bytes long_id = plld("", kSkewed);
  // Byte 8 is the id length. With 200 there, the record would need 8 + 1 + 200 + 16 + 64 = 289
  // bytes, more than the 250 it is given.
  long_id[8] = 200;
  long_id.resize(250);
  EXPECT_FALSE(plld_record(long_id).has_value());
  EXPECT_FALSE(
      plld_record(plld("x", {0, 0, 1, 0, 1, std::numeric_limits<double>::infinity(), 0, 1})));
  EXPECT_FALSE(plld_record(plld("x", {0, kNaN, 1, 0, 1, 1, 0, 1})));
  // The tag is case-sensitive: a capital 'P' is enough to have the record refused.
  Bytes wrong = rec;
  wrong[0] = 'P';
  EXPECT_FALSE(plld_record(wrong));
  // One byte less than the 95 needed cuts the last corner short, so nothing is returned rather
  // than a partial quad.
  EXPECT_FALSE(plld_record(Bytes(rec.begin(), rec.end() - 1)));

  // A skewed quad gives both results: the perspective and, beside it, an affine transform from
  // corners 0, 1 and 3. The top edge (100, 10) over the width 100 gives (1, 0.1), and the left
  // edge (0, 50) over the height 50 gives (0, 1).
  const auto skewed = plld_transform(kSkewed, std::pair{100.0, 50.0}, std::nullopt);
  ASSERT_TRUE(skewed.perspective.has_value());
  EXPECT_EQ(skewed.affine, affine(1, 0.1, 0, 1, 0, 0));
  // Without a size, the lengths of the top and left edges: 5 and 10.
  const auto sized = plld_transform({0, 0, 3, 4, -5, 10, -8, 6}, std::nullopt, std::nullopt);
  EXPECT_FALSE(sized.perspective.has_value());
  EXPECT_EQ(sized.affine, affine(0.6, 0.8, -0.8, 0.6, 0, 0));
  // All corners coincide, so both edges have length zero and cannot be divided by. The result is
  // the full identity, without even the move to (3, 3).
  const auto flat = plld_transform({3, 3, 3, 3, 3, 3, 3, 3}, std::nullopt, std::nullopt);
  EXPECT_FALSE(flat.perspective.has_value());
  EXPECT_EQ(flat.affine, Affine::identity());
}

// The 16 control points of one bicubic patch over the box, bulged at the second row.
std::vector<Point> patch16(double x0, double y0, double x1, double y1, double bulge) {
  std::vector<Point> out;
  // Points go row by row, spaced at thirds of the box. For a box of 60 x 30 with a bulge of 5, the
  // rows lie at y = 0, 15, 20 and 30 instead of 0, 10, 20 and 30; with a bulge of 0 the patch
  // changes nothing.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out.push_back({x0 + (x1 - x0) * c / 3, y0 + (y1 - y0) * r / 3 + (r == 1 ? bulge : 0)});
  return out;
}

// A "warp" descriptor of style `style` with bounds and, when given, stored mesh points.
Descriptor warp_d(std::string_view style, std::optional<std::vector<Point>> points = std::nullopt,
                  std::optional<std::pair<int, int>> orders = std::nullopt) {
  Descriptor bounds = desc("classFloatRect");
  bounds.with("Top ", dbl(0)).with("Left", dbl(0)).with("Btom", dbl(30)).with("Rght", dbl(60));
  // Tests alter the result by index, so the order must hold: style 0, value 1, bounds 2 and, when
  // no orders are given, the envelope at 3.
  Descriptor d = desc("warp");
  d.with("warpStyle", enumv("warpStyle", style))
      .with("warpValue", dbl(25))
      .with("bounds", obj(bounds));
  if (orders) d.with("uOrder", integer(orders->first)).with("vOrder", integer(orders->second));
  if (points) {
    std::vector<double> xs, ys;
    // The mesh is stored as two parallel arrays, all x in "Hrzn" and all y in "Vrtc", so the two
    // must have the same length to be read.
    for (const auto& p : *points) {
      xs.push_back(p.x);
      ys.push_back(p.y);
    }
    Descriptor mesh = desc("rationalPoint");
    mesh.with("Hrzn", Value{Value::UnitFloats{psd::key_of("#Pxl"), xs}})
        .with("Vrtc", Value{Value::UnitFloats{psd::key_of("#Pxl"), ys}});
    Descriptor envelope = desc("customEnvelopeWarp");
    // The 16 is fixed, however many points are passed; the nine-point patches below are read all
    // the same.
    envelope.with("meshPoints", Value{Value::ObjectArray{16, mesh}});
    d.with("customEnvelopeWarp", obj(envelope));
  }
  return d;
}

TEST(PlacedWarps, WarpDescriptorsRead) {
  Descriptor no_bounds = desc("warp");
  no_bounds.with("warpStyle", enumv("warpStyle", "warpNone"));
  // The third entry of the bounds is "Btom"; without it the box is incomplete, and a warp that
  // needs bounds cannot be read.
  Descriptor no_bottom = warp_d("warpArc");
  std::get<Value::Object>(no_bottom.items[2].second.value)
      .descriptor.items.erase(
          std::get<Value::Object>(no_bottom.items[2].second.value).descriptor.items.begin() + 2);
  // Dropping the last y leaves 16 x values against 15 y values, so the last point has no partner.
  Descriptor short_vrtc = warp_d("warpCustom", patch16(0, 0, 60, 30, 5));
  std::get<Value::UnitFloats>(
      std::get<Value::ObjectArray>(std::get<Value::Object>(short_vrtc.items[3].second.value)
                                       .descriptor.items[0]
                                       .second.value)
          .descriptor.items[1]
          .second.value)
      .values.pop_back();
  // An order must be stored as an integer; the value 4 itself would be valid, so only its type
  // makes this unreadable.
  Descriptor double_order = warp_d("warpCustom", patch16(0, 0, 60, 30, 5));
  double_order.with("uOrder", dbl(4));
  auto twelve = patch16(0, 0, 60, 30, 5);
  twelve.resize(12);
  // No entry here may give a usable warp: readable ones must come out as NoWarp, the others as
  // UnreadableWarp. A style of none needs no bounds and is recognised in its short and upper-case
  // forms, and a custom mesh that leaves the points at their even places also counts as no warp.
  const struct {
    const char* what;
    Descriptor desc;
    bool readable;
  } unread[] = {
      {"none without bounds", no_bounds, true},
      {"short name",
       [] {
         Descriptor d = desc("warp");
         d.with("warpStyle", enumv("warpStyle", "none"));
         return d;
       }(),
       true},
      {"upper case",
       [] {
         Descriptor d = desc("warp");
         d.with("warpStyle", enumv("warpStyle", "WARPNONE"));
         return d;
       }(),
       true},
      {"unknown style", warp_d("warpFoo"), false},
      {"no style", desc("warp"), false},
      {"bounds without Btom", no_bottom, false},
      {"16 Hrzn and 15 Vrtc", short_vrtc, false},
      {"4 x 4 orders, 12 points", warp_d("warpCustom", twelve, std::pair{4, 4}), false},
      {"uOrder 5", warp_d("warpCustom", patch16(0, 0, 60, 30, 5), std::pair{5, 4}), false},
      {"uOrder a Double", double_order, false},
      {"negative order", warp_d("warpCustom", patch16(0, 0, 60, 30, 5), std::pair{-1, 4}), false},
      {"custom without points", warp_d("warpCustom"), false},
      {"identity mesh", warp_d("warpCustom", patch16(0, 0, 60, 30, 0)), true},
  };
  for (const auto& t : unread) {
    const WarpRead r = warp_of(t.desc);
    // Both alternatives are checked, because a single check would not tell an unexpected Warp from
    // the other outcome.
    EXPECT_EQ(std::holds_alternative<NoWarp>(r), t.readable) << t.what;
    EXPECT_EQ(std::holds_alternative<UnreadableWarp>(r), !t.readable) << t.what;
  }

  // Integer bounds; missing "warpRotate" is horizontal.
  Descriptor arc = desc("warp");
  Descriptor ib = desc("classFloatRect");
  // The descriptor holds top, left, bottom, right, while Bounds takes left, top, right, bottom. So
  // 1, 2, 31, 62 must come back as {2, 1, 62, 31}; four different values show up any swap.
  ib.with("Top ", integer(1))
      .with("Left", integer(2))
      .with("Btom", integer(31))
      .with("Rght", integer(62));
  // "warpValue" is left out on purpose of the check below: a missing bend reads as 0.
  arc.with("warpStyle", enumv("warpStyle", "warpArc"))
      .with("bounds", obj(ib))
      .with("warpPerspective", unit("#Prc", -10));
  const auto read = std::get<Warp>(warp_of(arc));
  EXPECT_EQ(read.style, wp::WarpStyle::Arc);
  EXPECT_EQ(read.bounds, (wp::Bounds{2, 1, 62, 31}));
  EXPECT_EQ(read.bend, 0);
  EXPECT_EQ(read.h_distort, -10);
  EXPECT_FALSE(read.vertical);
  arc.with("warpRotate", enumv("Ornt", "Vrtc"));
  EXPECT_TRUE(std::get<Warp>(warp_of(arc)).vertical);

  // A custom warp without orders: a 4 x 4 patch of the points as they are.
  const auto points = patch16(0, 0, 60, 30, 5);
  const auto custom = std::get<Warp>(warp_of(warp_d("warpCustom", points)));
  ASSERT_TRUE(custom.mesh.has_value());
  EXPECT_EQ(custom.mesh->points, points);
  // A 3 x 3 patch is raised to a bicubic one.
  std::vector<Point> nine;
  // A 3 x 3 grid over the 60 x 30 box with its centre moved from y = 15 to 24, so that it is not
  // taken for an identity mesh.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) nine.push_back({30.0 * c, 15.0 * r + (r == 1 && c == 1 ? 9 : 0)});
  // The result needs a name: get_if takes its address, and the pointer is used in the lines after.
  const WarpRead raised = warp_of(warp_d("warpCustom", nine, std::pair{3, 3}));
  const auto* w = std::get_if<Warp>(&raised);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->mesh.has_value());
  EXPECT_EQ(w->mesh->points.size(), 16u);
}

TEST(PlacedWarps, WrittenWarpsReadBack) {
  std::vector<std::string> notices;
  Warp custom;
  custom.style = wp::WarpStyle::Custom;
  custom.bounds = {0, 0, 60, 30};
  custom.mesh = wp::BezierMesh::from_patch(4, 4, patch16(0, 0, 60, 30, 7));
  Warp preset;
  preset.style = wp::WarpStyle::Flag;
  preset.bend = -35;
  preset.h_distort = 12.5;
  preset.v_distort = -3;
  preset.vertical = true;
  preset.bounds = {1, 2, 41, 22};
  // Each warp goes through the writer and the reader and must compare equal as a whole. The preset
  // has bounds other than the 60 x 30 passed in, which shows that its own bounds are written and
  // not the source size.
  for (const Warp& w : {custom, preset}) {
    const Value v = corvanthel_io::smart_map::warp_desc(w, notices, 60, 30);
    const auto back = warp_of(std::get<Value::Object>(v.value).descriptor);
    ASSERT_TRUE(std::holds_alternative<Warp>(back)) << wp::long_name(w.style);
    EXPECT_EQ(std::get<Warp>(back), w);
  }
  // The list is shared with the case below, which expects exactly one notice, so it has to be
  // empty at this point.
  EXPECT_TRUE(notices.empty());

  // Two patches: one notice, and a "warpNone" over the source.
  Warp two = custom;
  two.mesh = wp::BezierMesh::identity(0, 0, 60, 30, 2, 1);
  // The source size differs from the warp's bounds of 60 x 30, so the 80 and 40 checked below can
  // only come from these arguments.
  const Value v = corvanthel_io::smart_map::warp_desc(two, notices, 80, 40);
  EXPECT_EQ(notices,
            (std::vector<std::string>{
                "a custom warp with more than one patch was written to PSD without its warp"}));
  const Descriptor& d = std::get<Value::Object>(v.value).descriptor;
  // The comparison covers the order of the keys too, and shows that no "customEnvelopeWarp" is
  // left behind, although both orders are still written.
  EXPECT_EQ(keys(d), (std::vector<std::string>{"warpStyle", "warpValue", "warpPerspective",
                                               "warpPerspectiveOther", "warpRotate", "bounds",
                                               "uOrder", "vOrder"}));
  EXPECT_EQ(*d.get("warpStyle"), enumv("warpStyle", "warpNone"));
  EXPECT_EQ(d.class_id, psd::Id::name(Bytes{'w', 'a', 'r', 'p'}));
  const auto* bounds = d.get("bounds")->as<Value::Object>();
  EXPECT_EQ(keys(bounds->descriptor), (std::vector<std::string>{"Top ", "Left", "Btom", "Rght"}));
  EXPECT_EQ(*bounds->descriptor.get("Btom"), dbl(40));
  EXPECT_EQ(*bounds->descriptor.get("Rght"), dbl(80));
  EXPECT_EQ(*d.get("uOrder"), integer(4));
  EXPECT_TRUE(std::holds_alternative<NoWarp>(warp_of(d)));
}

TEST(PlacedWarps, PlacedRecordWarps) {
  Warp bulge;
  bulge.style = wp::WarpStyle::Bulge;
  bulge.bend = 40;
  bulge.bounds = {0, 0, 10, 10};
  std::vector<std::string> notices;
  const Value desc_value = corvanthel_io::smart_map::warp_desc(bulge, notices, 10, 10);
  // The tail after the corners: four bytes, then the versioned descriptor. The same writer as for
  // "SoLd" blocks supplies the warp.
  Bytes warped = {0, 0, 0, 5};
  const Bytes d = versioned(std::get<Value::Object>(desc_value.value).descriptor);
  warped.insert(warped.end(), d.begin(), d.end());
  Bytes none_desc = {0, 0, 0, 5};
  // The bend of 25 that warp_d stores does not matter: the style alone decides that there is no
  // warp.
  const Bytes nd = versioned(warp_d("warpNone"));
  none_desc.insert(none_desc.end(), nd.begin(), nd.end());
  const struct {
    const char* what;
    Bytes data;
    int kind;  // 0 absent, 1 warped, 2 unreadable
  } cases[] = {
      {"nothing after the corners", plld("a", kSkewed), 0},
      {"eight zero bytes", plld("a", kSkewed, Bytes(8, 0)), 0},
      {"three bytes", plld("a", kSkewed, {1, 2, 3}), 2},
      {"version without a descriptor", plld("a", kSkewed, {0, 0, 0, 5, 1}), 2},
      {"no warp", plld("a", kSkewed, none_desc), 0},
      {"a warp", plld("a", kSkewed, warped), 1},
      {"no record", Bytes{'p', 'l', 'c'}, 2},
  };
  // The number is the variant's index, so these cases depend on the order of its alternatives.
  // Zero padding and a "warpNone" both count as absent, while a tail too short to hold a
  // descriptor, or a broken record, counts as unreadable.
  for (const auto& t : cases)
    EXPECT_EQ(static_cast<int>(parse_plld_warp(t.data).kind.index()), t.kind) << t.what;
  EXPECT_EQ(
      std::get<PlacedWarp::Warped>(parse_plld_warp(plld("a", kSkewed, warped)).kind).warp.bend, 40);
}

TEST(PlacedWarps, FramesOfCustomWarps) {
  Warp one;
  one.style = wp::WarpStyle::Custom;
  // The frame is the box of the control points. The bulged row moves from y = 8 to 12, still
  // between -2 and 28, so it does not widen the box.
  one.mesh = wp::BezierMesh::from_patch(4, 4, patch16(-5, -2, 45, 28, 4));
  EXPECT_EQ(placed_frame(one, 40, 20), (Frame{-5, -2, 45, 28}));
  // A mesh of more than one patch does not set the frame; the source's own size of 40 x 20 is
  // used, as it is without a warp.
  Warp two = one;
  two.mesh = wp::BezierMesh::identity(0, 0, 60, 30, 2, 1);
  EXPECT_EQ(placed_frame(two, 40, 20), (Frame{0, 0, 40, 20}));
  Warp thin = one;
  // All points lie at y = 3, so their box has no height to divide by and the source size is used
  // instead.
  thin.mesh->points = patch16(0, 3, 40, 3, 0);
  EXPECT_EQ(placed_frame(thin, 40, 20), (Frame{0, 0, 40, 20}));
  EXPECT_EQ(placed_frame(std::nullopt, 40, 20), (Frame{0, 0, 40, 20}));

  // In a "SoLd" block: a stored 3 x 3 patch gives the box of its nine points; 32 stored points do
  // not read, and leave the plain frame.
  const Corners quad = {10, 10, 110, 10, 110, 60, 10, 60};
  // The points span x from -10 to 110 and y from -5 to 55, a box of 120 x 60. The centre moves
  // from y = 25 to 34, which stays inside it.
  std::vector<Point> nine;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      nine.push_back({-10 + 60.0 * c, -5 + 30.0 * r + (r == 1 && c == 1 ? 9 : 0)});
  Descriptor three =
      placed("w", numbers({quad[0], quad[1], quad[2], quad[3], quad[4], quad[5], quad[6], quad[7]}),
             size(100, 50));
  three.with("warp", obj(warp_d("warpCustom", nine, std::pair{3, 3})));
  const auto [id, t] = parse_smart(kSoLd, smart_block(three));
  // The 120 x 60 box has to fill the 100 x 50 quad, hence the two scales. Its left edge must land
  // on x = 10: -10 * 100 / 120 plus the offset 18.33 gives 10, and the top edge works the same way
  // from -5.
  EXPECT_EQ(t, affine(100.0 / 120, 0, 0, 50.0 / 60, 10 + 10 * 100.0 / 120, 10 + 5 * 50.0 / 60));
  auto many = patch16(0, 0, 60, 30, 5);
  const auto more = patch16(60, 0, 120, 30, 5);
  many.insert(many.end(), more.begin(), more.end());
  Descriptor thirty_two = placed("w", numbers({10, 10, 110, 10, 110, 60, 10, 60}), size(100, 50));
  thirty_two.with("warp", obj(warp_d("warpCustom", many)));
  // With the plain 100 x 50 frame the quad has the source's own size, so only the move to (10, 10)
  // is left.
  EXPECT_EQ(parse_smart(kSoLd, smart_block(thirty_two)).second, affine(1, 0, 0, 1, 10, 10));
}

}  // namespace
}  // namespace blocks_placed_test
