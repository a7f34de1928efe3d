/*
 * Checks that vector outlines, shape layers and custom shape files survive the trip between the
 * in-memory model and their stored bytes. The helpers at the top assemble 26-byte path records,
 * block headers and descriptors by hand, so expected records can be stated without calling the
 * writer under test. Path tests feed such records to the readers or slice the writers' output at
 * fixed offsets. Shape tests read a block list into a ShapeLayer, edit the layer, write it back
 * over the list and compare keys and bytes. The custom shape tests build whole files and then
 * damage them to reach the error messages.
 */
#include "corvanthel_io/vector_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desc_builders.hpp"

namespace vector_map_test {
namespace {

using namespace corvanthel_io::vector_map;
using namespace desc_builders;
namespace vec = corvanthel_doc::vector;
using corvanthel_color::ColorMode;
using vec::Knot;
using vec::PathOp;
using vec::Subpath;

// A record by hand: selector, then the data of three points (vertical, horizontal as 8.24 fixed
// point) or of a length record.
Bytes record(std::uint16_t selector, std::initializer_list<std::int32_t> fixed) {
  Bytes out;
  psd::put_u16(out, selector);
  for (std::int32_t v : fixed) psd::put_i32(out, v);
  // Six values take 24 bytes after the 2-byte selector, which makes exactly 26; shorter lists are
  // padded with zeros. The size matters because the readers step through the data in units of 26.
  out.resize(26, 0);
  return out;
}
// Selector 0 opens a closed subpath and 3 an open one. The knot count sits at byte 2 and the
// operation at byte 4, which is where the offsets used in the tests below come from.
Bytes length_record(std::uint16_t selector, std::uint16_t count, std::int16_t op) {
  Bytes out;
  psd::put_u16(out, selector);
  psd::put_u16(out, count);
  psd::put_i16(out, op);
  psd::put_u16(out, 1);
  out.resize(26, 0);
  return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) psd::put(out, p);
  return out;
}
// The header is 8 bytes, a version and then the flags, so in a whole block record n starts at 8 +
// 26n and the low flag byte is byte 7.
Bytes vmsk_header(std::uint32_t flags) {
  Bytes out;
  psd::put_u32(out, 3);
  psd::put_u32(out, flags);
  return out;
}

// In 8.24 fixed point 1 << 24 is 1.0, the full width or height, so these are 0.25 and 0.5 of it.
constexpr std::int32_t kQuarter = 1 << 22, kHalf = 1 << 23;

// Four corner knots make six records once written: two leading ones, the length record and the
// knots. `x` and `y` are the top left corner.
Subpath square(double x, double y, double side, PathOp op) {
  Subpath s;
  s.closed = true;
  s.op = op;
  for (auto [dx, dy] : {std::pair{0.0, 0.0}, {side, 0.0}, {side, side}, {0.0, side}})
    s.knots.push_back(Knot::corner({x + dx, y + dy}));
  return s;
}

// ---- paths ----

TEST(VectorPaths, RecordsHoldFractionsOfTheDocumentSize) {
  Path p;
  Subpath s;
  // The knot lists its anchor first, then the preceding and the leaving point, while the record
  // stores preceding, anchor, leaving. Three different points expose any mix-up of the two orders.
  s.knots.push_back({{25, 100}, {50, 50}, {0, 200}, true});
  s.op = PathOp::Intersect;
  p.subpaths.push_back(s);
  // The size is passed as width 100, height 200. The anchor (25, 100) therefore becomes 100/200 =
  // 0.5 vertically and 25/100 = 0.25 horizontally.
  const Bytes b = path_to_records(p, 100, 200);
  // Two leading records (fill rule and initial fill), one length record and one knot, so the
  // length record starts at 52 and the knot at 78.
  ASSERT_EQ(b.size(), 4u * 26);
  EXPECT_EQ(Bytes(b.begin() + 52, b.begin() + 78), length_record(3, 1, 3));
  // Knot: preceding (50, 50), anchor (25, 100), leaving (0, 200), vertical first.
  EXPECT_EQ(Bytes(b.begin() + 78, b.end()), record(4, {kQuarter, kHalf, kHalf, kQuarter, 1 << 24, 0}));
  const auto back = path_from_resource(b, 100, 200);
  EXPECT_EQ(back, p);
  // A width of 0 divides by 1 and reads back multiplied by 0.
  Path wide;
  wide.subpaths.push_back({false, {Knot::corner({0.5, 0})}, PathOp::Combine});
  const Bytes zero = path_to_records(wide, 0, 0);
  // Bytes 78 and 79 are the knot's selector. The next four hold the vertical 0, and 00 80 00 00 is
  // the horizontal 0.5, undivided.
  EXPECT_EQ(Bytes(zero.begin() + 80, zero.begin() + 88), (Bytes{0, 0, 0, 0, 0, 0x80, 0, 0}));
  EXPECT_EQ(path_from_resource(zero, 0, 0)->subpaths[0].knots[0].anchor, (vec::Point{0, 0}));
}

TEST(VectorPaths, OperationCodesBothWays) {
  const std::pair<PathOp, std::int16_t> table[] = {
      {PathOp::Combine, 1}, {PathOp::Subtract, 2}, {PathOp::Intersect, 3}, {PathOp::Exclude, 0}, {PathOp::Join, -1}};
  for (auto [op, code] : table) {
    Path p;
    p.subpaths.push_back(square(0, 0, 1, op));
    const Bytes b = path_to_records(p, 10, 10);
    // The length record starts at 52 and its operation lies 4 bytes in. The cast back to 16 signed
    // bits is what turns 0xFFFF into -1 for Join.
    EXPECT_EQ(static_cast<std::int16_t>((b[56] << 8) | b[57]), code);
    EXPECT_EQ(path_from_resource(b, 10, 10)->subpaths[0].op, op);
  }
  // An operation code outside the table, here 9, falls back to Combine instead of failing the
  // read.
  const Bytes odd = cat({length_record(0, 1, 9), record(2, {0, 0, 0, 0, 0, 0})});
  EXPECT_EQ(path_from_resource(odd, 1, 1)->subpaths[0].op, PathOp::Combine);
}

TEST(VectorPaths, VectorMaskBlockSizesAndFlags) {
  // 8 bytes are the header alone, and 33 leave 25 bytes after it, one short of a record. Both read
  // as an empty path that still carries the flags.
  for (std::size_t size : {8u, 33u}) {
    Bytes b = vmsk_header(1);
    b.resize(size, 0);
    const auto read = path_from_vmsk(b, 10, 10);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->first.subpaths.empty());
    EXPECT_TRUE(read->first.inverted);
    EXPECT_EQ(read->second, 1u);
  }
  // Seven bytes cannot hold the header, so there is no result at all, unlike the empty path above.
  EXPECT_EQ(path_from_vmsk(Bytes(7, 0), 10, 10), std::nullopt);
  // The largest block and resource still read; one byte more is refused. Every record is a
  // path fill rule record, which the reader skips.
  Bytes big(104'000'034, 0);
  // Byte 9 is the low byte of the first selector after the 8-byte header, so the step of 26 sets
  // the selector of each record to 6.
  for (std::size_t at = 9; at < big.size(); at += 26) big[at] = 6;
  // 104,000,034 - 8 = 26 × 4,000,001, one record over the limit. Without the last byte 4,000,000
  // whole records and a tail of 25 bytes remain, which is accepted.
  EXPECT_EQ(path_from_vmsk(big, 10, 10), std::nullopt);
  big.pop_back();
  EXPECT_TRUE(path_from_vmsk(big, 10, 10).has_value());
  // Dropping the 8 header bytes leaves bare records with their selectors still aligned. The resize
  // adds one byte to reach 26 × 4,000,001 again, so the resource has the same record limit as the
  // block.
  big.erase(big.begin(), big.begin() + 8);
  big.resize(104'000'026);
  EXPECT_EQ(path_from_resource(big, 10, 10), std::nullopt);
  big.pop_back();
  EXPECT_TRUE(path_from_resource(big, 10, 10).has_value());
}

TEST(VectorPaths, AFirstSubtractReadsAsAnInvertedCombine) {
  // Subtracting A from a full canvas and then adding B equals the inverse of A minus B. The reader
  // therefore turns the codes 2, 1 into Combine, Subtract and sets the inversion, although the
  // stored flags are 0.
  const Bytes b = cat({vmsk_header(0), length_record(0, 1, 2), record(2, {0, 0, 0, 0, 0, 0}), length_record(0, 1, 1),
                       record(2, {kHalf, kHalf, kHalf, kHalf, kHalf, kHalf})});
  const auto read = path_from_vmsk(b, 4, 4);
  ASSERT_TRUE(read);
  const Path& p = read->first;
  ASSERT_EQ(p.subpaths.size(), 2u);
  EXPECT_EQ(p.subpaths[0].op, PathOp::Combine);
  EXPECT_EQ(p.subpaths[1].op, PathOp::Subtract);
  EXPECT_TRUE(p.inverted);
  const Bytes back = vmsk_bytes(p, 0, 4, 4);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 8), vmsk_header(1));
  // The first length record is at 52 and, after one knot, the second at 104; their operations are
  // 4 bytes further in, and the block header shifts both by 8. The codes now read 1, 2, so the
  // normalised form is what gets written and it reads back unchanged.
  EXPECT_EQ(static_cast<std::int16_t>((back[8 + 56] << 8) | back[8 + 57]), 1);
  EXPECT_EQ(static_cast<std::int16_t>((back[8 + 108] << 8) | back[8 + 109]), 2);
  EXPECT_EQ(path_from_vmsk(back, 4, 4)->first, p);
}

TEST(VectorPaths, VectorMaskFlagsAndMatching) {
  VectorMask empty;
  const Bytes b = vector_mask_bytes(empty, 10, 10);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), vmsk_header(0));
  // The initial fill record (selector 8) is set.
  EXPECT_EQ(Bytes(b.begin() + 34, b.begin() + 38), (Bytes{0, 8, 0, 1}));
  EXPECT_TRUE(vector_mask_block_matches(b, empty, 10, 10));
  VectorMask mask;
  // Its coordinates are 1/16 and 3/16 of the size, exact in binary fractions, so the comparison
  // below is not disturbed by rounding.
  mask.path.subpaths.push_back(square(1, 1, 2, PathOp::Combine));  // on the fixed-point grid of 16
  mask.enabled = false;
  mask.linked = false;
  // Byte 7 is the low byte of the flags. Disabled and unlinked together give 6, and inversion adds
  // 1 to make 7.
  EXPECT_EQ(vector_mask_bytes(mask, 16, 16)[7], 6);
  mask.path.inverted = true;
  const Bytes m = vector_mask_bytes(mask, 16, 16);
  EXPECT_EQ(m[7], 7);
  // Feather and density have no place in this block, so changing them must not make the stored
  // bytes count as out of date.
  VectorMask softer = mask;
  softer.feather = 4;
  softer.density = 0.5f;
  EXPECT_TRUE(vector_mask_block_matches(m, softer, 16, 16));
  const struct {
    const char* what;
    void (*edit)(VectorMask&);
  } changes[] = {
      {"enabled", [](VectorMask& v) { v.enabled = true; }},
      {"linked", [](VectorMask& v) { v.linked = true; }},
      {"inverted", [](VectorMask& v) { v.path.inverted = false; }},
      {"knot", [](VectorMask& v) { v.path.subpaths[0].knots[1].anchor.x += 1e-3; }},
      {"smooth", [](VectorMask& v) { v.path.subpaths[0].knots[0].smooth = true; }},
      {"op", [](VectorMask& v) { v.path.subpaths[0].op = PathOp::Exclude; }},
      {"rule", [](VectorMask& v) { v.path.fill_rule = vec::FillRule::EvenOdd; }},
      {"subpaths", [](VectorMask& v) { v.path.subpaths.push_back(v.path.subpaths[0]); }},
  };
  // Each edit changes one thing the block does express, so a match would leave stale bytes in the
  // saved document. The knot edit of 0.001 in 16 is about 1,049 fixed-point steps, far above
  // rounding.
  for (const auto& c : changes) {
    VectorMask changed = mask;
    c.edit(changed);
    EXPECT_FALSE(vector_mask_block_matches(m, changed, 16, 16)) << c.what;
  }
  // A block shorter than its header cannot be read and counts as no match, which leads to fresh
  // bytes, not an error.
  EXPECT_FALSE(vector_mask_block_matches(Bytes(5, 0), mask, 10, 10));
}

TEST(VectorPaths, HostileRecords) {
  // A subpath of 65535 knots reads whole; NaN coordinates are written as 0.
  Path many;
  Subpath s;
  s.closed = true;
  // 65,535 is the largest count the 16-bit field of a length record can hold, so this is the
  // longest subpath one record can announce.
  for (int k = 0; k < 65535; ++k) s.knots.push_back(Knot::corner({static_cast<double>(k % 100), 1.0}));
  many.subpaths.push_back(s);
  const auto back = path_from_resource(path_to_records(many, 100, 100), 100, 100);
  ASSERT_EQ(back->subpaths.size(), 1u);
  EXPECT_EQ(back->subpaths[0].knots.size(), 65535u);
  Path nan;
  nan.subpaths.push_back({false, {Knot::corner({std::nan(""), 5})}, PathOp::Combine});
  const auto read = path_from_resource(path_to_records(nan, 10, 10), 10, 10);
  EXPECT_EQ(read->subpaths[0].knots[0].anchor, (vec::Point{0, 5}));
  // Knot records before any length record start their own subpath; unknown selectors are skipped.
  const Bytes loose = cat({record(1, {0, 0, 0, 0, 0, 0}), record(77, {}), record(5, {kHalf, 0, 0, 0, 0, 0})});
  const auto p = path_from_resource(loose, 2, 2);
  ASSERT_EQ(p->subpaths.size(), 2u);
  // Without a length record there is no operation code, and the subpath gets Join. An unknown code
  // in a present length record gives Combine instead.
  EXPECT_EQ(p->subpaths[0].op, PathOp::Join);
  EXPECT_TRUE(p->subpaths[0].knots[0].smooth);
  // Selector 5 is an open corner knot and selector 1 a closed smooth one. The change from closed
  // to open makes the second knot begin a new subpath.
  EXPECT_FALSE(p->subpaths[1].closed);
}

// ---- shape layers ----

constexpr float kRes = 72.0f;

std::pair<BlockKey, Bytes> keyed_block(const char (&k)[5], Bytes b) { return {psd::key_of(k), std::move(b)}; }

// The returned function refers to `list` and does not copy it, so the list must outlive the
// lookup. The first entry with a matching key wins.
BlockLookup lookup_in(const BlockList& list) {
  return [&list](const BlockKey& k) -> std::optional<Bytes> {
    for (const auto& [key, bytes] : list)
      if (key == k) return bytes;
    return std::nullopt;
  };
}

std::vector<std::string> keys_of(const BlockList& list) {
  std::vector<std::string> out;
  for (const auto& [k, b] : list) out.emplace_back(k.begin(), k.end());
  return out;
}

// `skip` steps over bytes in front of the versioned descriptor. Callers pass 4 for "vogk", which
// begins with a 32-bit number of its own.
Descriptor read_desc(const Bytes& b, std::size_t skip = 0) {
  return psd::VersionedDescriptor::parse_prefix(std::span(b).subspan(skip))->first.descriptor;
}

Fill vector_solid(float r, float g, float b) {
  return Fill{Fill::Solid{{ColorMode::Rgb, {r, g, b, 0}, 1}}};
}

// The layer starts out default-constructed and `shape_from_blocks` fills it in place. The lookup
// refers to `list`, which lives until the call returns.
ShapeLayer read_shape(const BlockList& list, std::uint32_t w = 100, std::uint32_t h = 100, float res = kRes) {
  ShapeLayer s;
  shape_from_blocks(s, lookup_in(list), w, h, res);
  return s;
}

// Blocks as another program lays them out: keys we do not write, a millimetre width and a
// non-normal stroke blend mode.
BlockList foreign_blocks() {
  Path p;
  p.subpaths.push_back(square(10, 10, 30, PathOp::Combine));
  Descriptor color = desc("RGBC");
  color.with("Rd  ", dbl(255)).with("Grn ", dbl(0)).with("Bl  ", dbl(0));
  Descriptor fill = desc("null");
  fill.with("Clr ", obj(color)).with("unknownFillKey", integer(3));
  // "vscg" starts with the four-character key of its fill type, and the versioned descriptor
  // follows directly.
  Bytes vscg = {'S', 'o', 'C', 'o'};
  psd::put(vscg, versioned(fill));
  Descriptor content = desc("solidColorLayer");
  content.with("Clr ", obj(color));
  Descriptor stroke({}, psd::Id("strokeStyle"));
  stroke.with("strokeStyleVersion", integer(2))
      .with("strokeEnabled", boolean(true))
      .with("fillEnabled", boolean(true))
      .with("strokeStyleLineWidth", unit("#Mlm", 1))
      .with("strokeStyleBlendMode", enumv("BlnM", "Mltp"))
      .with("strokeStyleContent", obj(content))
      .with("strokeStyleExtra", text("kept"));
  Descriptor bbox = desc("unitRect");
  // The box stores edges, not a size: from 10 to 40 both ways reads back as a rectangle at (10,
  // 10) of 30 by 30.
  bbox.with("Top ", unit("#Pxl", 10)).with("Left", unit("#Pxl", 10)).with("Btom", unit("#Pxl", 40)).with("Rght", unit("#Pxl", 40));
  Descriptor origin = desc("null");
  origin.with("keyOriginType", integer(1)).with("keyOriginShapeBBox", obj(bbox)).with("keyOriginExtra", integer(9));
  Descriptor outer = desc("null");
  outer.with("keyDescriptorList", desc_builders::list({obj(origin)}));
  Bytes vogk;
  psd::put_u32(vogk, 1);
  psd::put(vogk, versioned(outer));
  // The tests index this list by position: 1 is "vsms", 2 "vscg", 3 "vstk" and 4 "vogk". Inserting
  // or reordering entries breaks them.
  return {keyed_block("luni", {0, 0, 0, 0}), keyed_block("vsms", vmsk_bytes(p, 0, 100, 100)), keyed_block("vscg", vscg),
          keyed_block("vstk", versioned(stroke)), keyed_block("vogk", vogk)};
}

TEST(ShapeBlocks, ForeignBlocksReadAndWriteBackByteForByte) {
  const BlockList stored = foreign_blocks();
  // At 254 pixels per inch one millimetre is 10 pixels, since an inch has 25.4 mm, which gives the
  // width expected below.
  const ShapeLayer s = read_shape(stored, 100, 100, 254.0f);
  ASSERT_EQ(s.path.subpaths.size(), 1u);
  EXPECT_EQ(s.fill, vector_solid(1, 0, 0));
  ASSERT_TRUE(s.stroke);
  EXPECT_FLOAT_EQ(s.stroke->width, 10.0f);
  // The stored stroke has no miter limit key, so the reader supplies 100.
  EXPECT_EQ(s.stroke->miter_limit, 100.0f);
  EXPECT_EQ(s.live, (LiveShape{LiveShape::Rect{{10, 10, 30, 30}, {}}}));
  BlockList list = stored;
  shape_blocks(s, list, 100, 100, 254.0f);
  // An unedited layer must leave the stored bytes alone. Keys the model does not hold, the
  // millimetre unit and the blend mode would be lost if the blocks were built again from the
  // layer.
  EXPECT_EQ(list, stored);

  // Any stroke edit rewrites "vstk" merged: pixels, and the stored blend mode and keys kept.
  ShapeLayer edited = s;
  edited.stroke->opacity = 0.5f;
  shape_blocks(edited, list, 100, 100, 254.0f);
  const Descriptor d = read_desc(list[3].second);
  EXPECT_EQ(*d.get("strokeStyleLineWidth"), unit("#Pxl", 10.0f));
  EXPECT_EQ(*d.get("strokeStyleBlendMode"), enumv("BlnM", "Mltp"));
  EXPECT_EQ(*d.get("strokeStyleExtra"), text("kept"));
  EXPECT_EQ(read_shape(list, 100, 100, 254.0f).stroke, edited.stroke);
  // The edit touches the stroke alone, so the fill block keeps its original bytes, unknown key
  // included.
  EXPECT_EQ(list[2], stored[2]);
}

TEST(ShapeBlocks, NewLayersGetTheirBlocksAppendedInOrder) {
  Path p;
  p.subpaths.push_back(square(0, 0, 5, PathOp::Combine));
  ShapeLayer filled;
  filled.path = p;
  filled.fill = vector_solid(0, 1, 0);
  filled.live = LiveShape{LiveShape::Rect{{0, 0, 5, 5}, {}}};
  BlockList list;
  shape_blocks(filled, list, 10, 10, kRes);
  // A filled layer without a stroke needs no "vstk": when that block is absent the fill counts as
  // enabled.
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"vsms", "vscg", "vogk"}));
  const ShapeLayer back = read_shape(list, 10, 10);
  EXPECT_EQ(back.path, p);
  EXPECT_EQ(back.fill, filled.fill);
  EXPECT_EQ(back.live, filled.live);

  ShapeLayer bare;
  bare.path = p;
  BlockList bare_list;
  shape_blocks(bare, bare_list, 10, 10, kRes);
  // With neither fill nor stroke the writer still adds "vscg", with black as a placeholder, and a
  // "vstk" whose two flags are off. Those flags are what make the layer read back with no fill
  // instead of black.
  EXPECT_EQ(keys_of(bare_list), (std::vector<std::string>{"vsms", "vscg", "vstk"}));
  EXPECT_EQ(fill_from_vscg(bare_list[1].second), vector_solid(0, 0, 0));
  const Descriptor bare_stroke = read_desc(bare_list[2].second);
  EXPECT_EQ(*bare_stroke.get("strokeEnabled"), boolean(false));
  EXPECT_EQ(*bare_stroke.get("fillEnabled"), boolean(false));
  const ShapeLayer bare_back = read_shape(bare_list, 10, 10);
  EXPECT_EQ(bare_back.fill, std::nullopt);
  EXPECT_EQ(bare_back.stroke, std::nullopt);
  BlockList again = bare_list;
  shape_blocks(bare_back, again, 10, 10, kRes);
  // Writing back what was just read must be a fixed point, otherwise each save would alter the
  // file.
  EXPECT_EQ(again, bare_list);

  ShapeLayer stroked;
  stroked.path = p;
  stroked.stroke = ShapeStroke{2,
                               vector_solid(0, 0, 1),
                               1,
                               vec::StrokeAlign::Inside,
                               vec::LineCap::Round,
                               vec::LineJoin::Bevel,
                               10,
                               {1, 2},
                               0.5f};
  BlockList stroked_list;
  shape_blocks(stroked, stroked_list, 10, 10, kRes);
  EXPECT_EQ(keys_of(stroked_list), (std::vector<std::string>{"vsms", "vscg", "vstk"}));
  const Descriptor st = read_desc(stroked_list[2].second);
  EXPECT_EQ(*st.get("strokeEnabled"), boolean(true));
  EXPECT_EQ(*st.get("fillEnabled"), boolean(false));
  const ShapeLayer stroked_back = read_shape(stroked_list, 10, 10);
  EXPECT_EQ(stroked_back.stroke, stroked.stroke);
  // The "vscg" in the list holds a placeholder here as well; `fillEnabled` being false hides it.
  EXPECT_EQ(stroked_back.fill, std::nullopt);
  // A legacy fill block in the list makes the outline a "vmsk" and adds no "vscg".
  BlockList legacy = {keyed_block("SoCo", Bytes{})};
  shape_blocks(filled, legacy, 10, 10, kRes);
  EXPECT_EQ(keys_of(legacy), (std::vector<std::string>{"SoCo", "vmsk", "vogk"}));
}

TEST(ShapeBlocks, StrokeKeysInOrder) {
  // No stroke is passed, yet the full key set is written with default values, such as a width of
  // 3, because the block also has to carry the fill flag.
  const Descriptor d = read_desc(vstk_bytes(std::nullopt, true, 300));
  EXPECT_EQ(keys(d), (std::vector<std::string>{
                         "strokeStyleVersion", "strokeEnabled", "fillEnabled", "strokeStyleLineWidth",
                         "strokeStyleLineDashOffset", "strokeStyleMiterLimit", "strokeStyleLineCapType",
                         "strokeStyleLineJoinType", "strokeStyleLineAlignment", "strokeStyleScaleLock",
                         "strokeStyleStrokeAdjust", "strokeStyleLineDashSet", "strokeStyleBlendMode",
                         "strokeStyleOpacity", "strokeStyleContent", "strokeStyleResolution"}));
  EXPECT_TRUE(d.class_id.matches("strokeStyle"));
  EXPECT_EQ(*d.get("strokeStyleLineWidth"), unit("#Pxl", 3));
  EXPECT_EQ(*d.get("strokeStyleMiterLimit"), dbl(100));
  EXPECT_EQ(*d.get("strokeStyleResolution"), dbl(300));
  EXPECT_TRUE(d.get("strokeStyleContent")->as<Value::Object>()->descriptor.class_id.matches("solidColorLayer"));
  // Widths in points and other units; a disabled stroke and a missing fill flag.
  const struct {
    Value width;
    float expected;
  } widths[] = {{unit("#Pnt", 36), 150.0f}, {unit("#Mlm", 25.4), 300.0f}, {unit("#Prc", 7), 7.0f}, {integer(4), 4.0f}, {text("x"), 1.0f}};
  // At 300 pixels per inch 36 points are 36/72 × 300 = 150 pixels, and 25.4 mm are one inch, 300.
  // A percentage or a bare integer is taken as pixels, and a value that is not a number gives 1.
  for (const auto& w : widths) {
    Descriptor s({}, psd::Id("strokeStyle"));
    s.with("strokeEnabled", boolean(true)).with("strokeStyleLineWidth", w.width);
    const auto read = parse_vstk(versioned(s), 300);
    EXPECT_FLOAT_EQ(read->first->width, w.expected);
    EXPECT_TRUE(read->second);
  }
  Descriptor off({}, psd::Id("strokeStyle"));
  // An integer 1 does not count as the boolean true, so the stroke reads as disabled.
  // `fillEnabled` is still honoured on its own.
  off.with("strokeEnabled", integer(1)).with("fillEnabled", boolean(false));
  EXPECT_EQ(parse_vstk(versioned(off), 72), (StrokeRead{std::nullopt, false}));
  EXPECT_EQ(parse_vstk(Bytes{0, 0, 0, 16}, 72), std::nullopt);
}

TEST(ShapeBlocks, LiveShapeForms) {
  // Skips the leading 32-bit number and returns the first entry of the origin list, where the
  // shape itself is described.
  const auto origin = [](const std::optional<Bytes>& b) {
    const Descriptor outer = read_desc(*b, 4);
    return outer.get("keyDescriptorList")->as<Value::List>()->values[0].as<Value::Object>()->descriptor;
  };
  const Descriptor plain = origin(vogk_bytes(LiveShape{LiveShape::Rect{{1, 2, 3, 4}, {}}}, kRes));
  EXPECT_EQ(*plain.get("keyOriginType"), integer(1));
  EXPECT_EQ(plain.get("keyOriginRRectRadii"), nullptr);
  const auto& box = plain.get("keyOriginShapeBBox")->as<Value::Object>()->descriptor;
  EXPECT_EQ(keys(box), (std::vector<std::string>{"unitValueQuadVersion", "Top ", "Left", "Btom", "Rght"}));
  // The bottom edge is top plus height, 2 + 4 = 6.
  EXPECT_EQ(*box.get("Btom"), unit("#Pxl", 6));
  const LiveShape rounded{LiveShape::Rect{{1, 2, 3, 4}, {0, 0.5, 0, 0}}};
  const Descriptor r = origin(vogk_bytes(rounded, kRes));
  // One nonzero radius is enough to change the type from 1 to 2 and to add the radii; with four
  // zero radii that object is left out.
  EXPECT_EQ(*r.get("keyOriginType"), integer(2));
  EXPECT_EQ(keys(r.get("keyOriginRRectRadii")->as<Value::Object>()->descriptor),
            (std::vector<std::string>{"unitValueQuadVersion", "topRight", "topLeft", "bottomLeft", "bottomRight"}));
  EXPECT_EQ(live_from_vogk(*vogk_bytes(rounded, kRes)), rounded);
  // The start lies to the right of the end, so the box has to order the edges: left 4, right 10.
  // The NaN is ignored and the top comes from the other end, 8.
  const LiveShape line{LiveShape::Line{{10, std::nan("")}, {4, 8}, 3}};
  const Descriptor l = origin(vogk_bytes(line, kRes));
  const auto& lbox = l.get("keyOriginShapeBBox")->as<Value::Object>()->descriptor;
  EXPECT_EQ(*lbox.get("Left"), unit("#Pxl", 4));
  EXPECT_EQ(*lbox.get("Top "), unit("#Pxl", 8));
  EXPECT_EQ(*lbox.get("Rght"), unit("#Pxl", 10));
  const LiveShape ellipse{LiveShape::Ellipse{{0, 0, 2, 2}}};
  EXPECT_EQ(live_from_vogk(*vogk_bytes(ellipse, kRes)), ellipse);
  const LiveShape line2{LiveShape::Line{{1, 2}, {3, 4}, 5}};
  EXPECT_EQ(live_from_vogk(*vogk_bytes(line2, kRes)), line2);
  // A polygon has no form in this block, so the result is empty and the caller has to leave the
  // block out.
  EXPECT_EQ(vogk_bytes(LiveShape{LiveShape::Polygon{{0, 0, 1, 1}, 5, 0.5}}, kRes), std::nullopt);
}

TEST(ShapeBlocks, LiveShapeBlocksKeptMergedOrRemoved) {
  BlockList stored = foreign_blocks();
  const ShapeLayer s = read_shape(stored);
  // A polygon never writes "vogk"; a stored one is removed.
  ShapeLayer polygon = s;
  polygon.live = LiveShape{LiveShape::Polygon{{0, 0, 1, 1}, 5, 0.5}};
  BlockList list = stored;
  shape_blocks(polygon, list, 100, 100, kRes);
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"luni", "vsms", "vscg", "vstk"}));

  // A rotated origin reads as no live shape: kept while the path is unchanged, removed after.
  Descriptor trnf = desc("Trnf");
  // These values swap the axes with one sign change, a quarter turn, which the live shape model
  // cannot hold.
  trnf.with("xx", dbl(0)).with("xy", dbl(1)).with("yx", dbl(-1)).with("yy", dbl(0));
  Descriptor origin = desc("null");
  origin.with("keyOriginType", integer(5)).with("Trnf", obj(trnf));
  Descriptor outer = desc("null");
  outer.with("keyDescriptorList", desc_builders::list({obj(origin)}));
  Bytes rotated;
  psd::put_u32(rotated, 1);
  psd::put(rotated, versioned(outer));
  stored[4].second = rotated;
  const ShapeLayer r = read_shape(stored);
  EXPECT_EQ(r.live, std::nullopt);
  list = stored;
  shape_blocks(r, list, 100, 100, kRes);
  EXPECT_EQ(list, stored);
  ShapeLayer moved = r;
  // The stored origin describes the old outline, so keeping it after this edit would contradict
  // the path. 25 of 100 is exactly 0.25 in fixed point, so the path comparison below can be exact.
  moved.path.subpaths[0].knots[0].anchor.x = 25;
  shape_blocks(moved, list, 100, 100, kRes);
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"luni", "vsms", "vscg", "vstk"}));
  EXPECT_EQ(read_shape(list).path, moved.path);

  // A line weight edit merges: stored arrow keys and unknown keys stay.
  Descriptor start = desc("Pnt "), end = desc("Pnt ");
  start.with("Hrzn", dbl(1)).with("Vrtc", dbl(2));
  end.with("Hrzn", dbl(3)).with("Vrtc", dbl(4));
  Descriptor lo = desc("null");
  lo.with("keyOriginType", integer(4))
      .with("keyOriginLineStart", obj(start))
      .with("keyOriginLineEnd", obj(end))
      .with("keyOriginLineArrowSt", boolean(true))
      .with("keyOriginLineArrWdth", dbl(7))
      .with("keyOriginOwn", text("x"));
  Descriptor lout = desc("null");
  lout.with("keyDescriptorList", desc_builders::list({obj(lo)}));
  Bytes vogk;
  psd::put_u32(vogk, 1);
  psd::put(vogk, versioned(lout));
  list = {keyed_block("vsms", vmsk_bytes(s.path, 0, 100, 100)), keyed_block("vogk", vogk)};
  ShapeLayer line = read_shape(list);
  // No weight key is stored, and the reader takes 1.
  EXPECT_EQ(line.live, (LiveShape{LiveShape::Line{{1, 2}, {3, 4}, 1}}));
  std::get<LiveShape::Line>(line.live->kind).weight = 6;
  line.fill = vector_solid(0, 0, 0);
  shape_blocks(line, list, 100, 100, kRes);
  // The existing "vogk" was replaced in place at index 1; the new "vscg" did not move it.
  const Descriptor merged = read_desc(list[1].second, 4);
  const auto& mo = merged.get("keyDescriptorList")->as<Value::List>()->values[0].as<Value::Object>()->descriptor;
  EXPECT_EQ(*mo.get("keyOriginLineArrowSt"), boolean(true));
  EXPECT_EQ(*mo.get("keyOriginLineArrWdth"), dbl(7));
  EXPECT_EQ(*mo.get("keyOriginOwn"), text("x"));
  EXPECT_EQ(*mo.get("keyOriginLineWeight"), dbl(6));
  EXPECT_EQ(read_shape(list).live, line.live);
}

TEST(ShapeBlocks, OutlineKeepsTheStoredDataWhenItStillHoldsThePath) {
  BlockList stored = foreign_blocks();
  ShapeLayer s = read_shape(stored);
  // `psd_raw` holds the outline block as it was loaded and serves as a second source when the one
  // in the list no longer fits.
  s.psd_raw = corvanthel_doc::share_bytes(stored[1].second);
  // A "vsms" whose path was edited is replaced by `psd_raw` when that holds the layer's path.
  BlockList list = stored;
  list[1].second = vmsk_bytes(Path{}, 0, 100, 100);
  shape_blocks(s, list, 100, 100, kRes);
  EXPECT_EQ(list[1], stored[1]);
  // Otherwise by fresh bytes.
  s.path.subpaths[0].knots[2].anchor.y = 75;
  shape_blocks(s, list, 100, 100, kRes);
  EXPECT_EQ(path_from_vmsk(list[1].second, 100, 100)->first, s.path);
  // The key alone is not enough here: two bytes cannot be read as a fill, so the block does not
  // count.
  EXPECT_FALSE(has_fill_block({keyed_block("SoCo", Bytes{1, 2})}));
  EXPECT_TRUE(has_fill_block(stored));
}

// ---- custom shape files ----

struct CshShape {
  // UTF-16 code units, written big-endian and without adding a terminator.
  std::vector<std::uint16_t> name;
  std::array<std::uint32_t, 4> bounds;  // top, left, bottom, right
  Bytes records;
  // Overrides the length field written to the file without changing the data, which lets a test
  // announce a wrong size. When empty, the true size is written.
  std::optional<std::uint32_t> data_length;
};

Bytes csh(std::uint32_t version, const std::vector<CshShape>& shapes) {
  Bytes out = {'c', 'u', 's', 'h'};
  psd::put_u32(out, version);
  psd::put_u32(out, static_cast<std::uint32_t>(shapes.size()));
  for (const auto& s : shapes) {
    psd::put_u32(out, static_cast<std::uint32_t>(s.name.size()));
    for (auto u : s.name) psd::put_u16(out, u);
    // Pads the name so that the next field starts at a multiple of 4 from the start of the file.
    // Five units end at 12 + 4 + 10 = 26, so two zero bytes follow.
    out.resize((out.size() + 3) / 4 * 4, 0);
    psd::put_u32(out, 0);
    // The shape's data begins with an id that has a one-byte length, here 2, before the bounds and
    // records.
    Bytes data = {2, 'i', 'd'};
    for (auto v : s.bounds) psd::put_u32(data, v);
    psd::put(data, s.records);
    psd::put_u32(out, s.data_length.value_or(static_cast<std::uint32_t>(data.size())));
    psd::put(out, data);
  }
  return out;
}

// The three points coincide, which makes a corner knot; the vertical value comes first, as in the
// records.
Bytes one_knot(std::int32_t y, std::int32_t x) {
  return cat({length_record(0, 1, 1), record(2, {y, x, y, x, y, x})});
}

TEST(CustomShapes, ShapesReadInTheirBoxes) {
  const Bytes file = csh(2, {{{'S', 'q', 0, 'x', 'y'}, {0, 0, 200, 100}, one_knot(kHalf, kQuarter), {}},
                             {{'N'}, {0, 0, 10, 10}, length_record(0, 0, 1), {}},
                             {{'W', 'i', 'd', 'e'}, {5, 9, 7, 3}, cat({one_knot(1 << 24, 1 << 24), Bytes(6, 0)}), {}},
                             {{'E'}, {0, 0, 1, 1}, Bytes(6, 0), {}}});
  // "N" has a subpath without knots and "E" no whole record, so both are left out. The 6 spare
  // bytes after the records of "Wide" are ignored.
  const auto shapes = read_csh(file);
  ASSERT_TRUE(shapes.has_value()) << shapes.error();
  ASSERT_EQ(shapes->size(), 2u);
  // The name stops at its first zero unit, so "xy" is cut off.
  EXPECT_EQ((*shapes)[0].first, "Sq");
  // Fractions are scaled by the box, not the document: 0.25 of width 100 and 0.5 of height 200.
  EXPECT_EQ((*shapes)[0].second.subpaths[0].knots[0].anchor, (vec::Point{25, 100}));
  EXPECT_EQ((*shapes)[1].first, "Wide");
  // Left above right gives width 1; a height of 2 stays.
  EXPECT_EQ((*shapes)[1].second.subpaths[0].knots[0].anchor, (vec::Point{1, 2}));
  // A count of zero is a valid file with an empty result, not an error.
  EXPECT_EQ(read_csh(csh(2, {}))->size(), 0u);
}

TEST(CustomShapes, Errors) {
  const Bytes good = csh(2, {{{'A'}, {0, 0, 1, 1}, one_knot(0, 0), {}}});
  Bytes long_data = good;
  // Byte 24 follows from 12 bytes of file header, 4 of name length, 2 of name, 2 of padding and a
  // 4-byte field. Setting the high byte announces far more data than exists.
  long_data[24] = 0xff;  // the data length of the first shape
  Bytes short_name = good;
  // Byte 13 belongs to the name length, which becomes 0x00FF0001 units.
  short_name[13] = 0xff;
  Bytes no_id = csh(2, {{{'A'}, {0, 0, 1, 1}, {}, 0}});
  // Cuts the file right after the data length, so that not even the id's length byte is left.
  no_id.resize(28);
  // Ten bytes cover the 3-byte id and 7 of the 16 bytes of bounds, so the shape's data ends before
  // any record.
  Bytes cut_records = csh(2, {{{'A'}, {0, 0, 1, 1}, {}, 10}});
  const struct {
    const char* what;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"signature", Bytes{'c', 'u', 's', 'x', 0, 0, 0, 2}, "not a custom shape file (.csh)"},
      {"three bytes", Bytes{'c', 'u', 's'}, "not a custom shape file (.csh)"},
      {"no version", Bytes{'c', 'u', 's', 'h', 0}, "truncated custom shape file"},
      {"version", csh(1, {}), "custom shape file version 1 isn't supported"},
      {"no count", Bytes{'c', 'u', 's', 'h', 0, 0, 0, 2, 0}, "truncated custom shape file"},
      {"no shape", Bytes(good.begin(), good.begin() + 14), "truncated custom shape file"},
      {"name", short_name, "truncated shape name"},
      {"no data length", Bytes(good.begin(), good.begin() + 22), "truncated custom shape file"},
      {"data length", long_data, "truncated shape"},
      {"id", no_id, "truncated shape id"},
      {"records", cut_records, "truncated path records"},
  };
  for (const auto& c : cases) {
    const auto r = read_csh(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), (corvanthel_io::MapError{corvanthel_io::MapErrorCode::Unreadable,
                                                  std::string(c.message)}))
        << c.what;
  }
}

}  // namespace
}  // namespace vector_map_test
