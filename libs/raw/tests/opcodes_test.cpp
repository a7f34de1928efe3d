// Opcode lists laid out byte by byte: gain maps kept from OpcodeList2 or reported from the other
// lists, refused maps and other opcodes named once each, lists cut short, and a map's rows
// interpolated by hand.
#include "corvanthel_raw/opcodes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "tiff_writer.hpp"

namespace {

using corvanthel_raw::GainMap;
using corvanthel_raw::Tiff;
using corvanthel_raw::testing::Field;
using corvanthel_raw::testing::TiffWriter;

// Appends v most significant byte first, so 0x01030000 becomes 01 03 00 00. Opcode lists are
// big-endian whatever the byte order of the TIFF around them. The counter is signed so that the
// loop can end when it drops below zero.
void be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void be64(std::vector<std::uint8_t>& out, double d) {
  // The double's bits are kept as they are; writing the high word first makes all eight bytes
  // big-endian.
  const auto v = std::bit_cast<std::uint64_t>(d);
  be32(out, static_cast<std::uint32_t>(v >> 32));
  be32(out, static_cast<std::uint32_t>(v));
}

// The defaults describe a map that is accepted: 2 × 2 points in one plane, hence four gains.
// Nothing ties `gains` to the point counts, so a test can make them disagree.
struct MapSpec {
  std::uint32_t top = 0, left = 0, bottom = 10, right = 10, points_v = 2, points_h = 2, planes = 1;
  double spacing_v = 1, spacing_h = 1, origin_v = 0, origin_h = 0;
  std::vector<float> gains = {1.0f, 2.0f, 3.0f, 4.0f};
};

std::vector<std::uint8_t> gain_params(const MapSpec& m) {
  std::vector<std::uint8_t> p;
  // The order is fixed by the DNG GainMap layout. The four literals are first plane 0, one plane,
  // and row and column pitch 1. With the defaults the parameters take 40 + 32 + 4 + 16 = 92 bytes.
  for (const std::uint32_t v :
       {m.top, m.left, m.bottom, m.right, 0u, 1u, 1u, 1u, m.points_v, m.points_h})
    be32(p, v);
  for (const double d : {m.spacing_v, m.spacing_h, m.origin_v, m.origin_h}) be64(p, d);
  be32(p, m.planes);
  for (const float g : m.gains) be32(p, std::bit_cast<std::uint32_t>(g));
  return p;
}

// An opcode list of (id, parameters), its count field `count` (the number of opcodes when 0).
std::vector<std::uint8_t> list(
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& ops,
    std::uint32_t count = 0) {
  std::vector<std::uint8_t> out;
  be32(out, count ? count : static_cast<std::uint32_t>(ops.size()));
  for (const auto& [id, params] : ops) {
    be32(out, id);
    be32(out, 0x01030000);
    be32(out, 1);
    // The parameter length closes a 16-byte opcode header and lets a reader step over opcodes it
    // does not handle.
    be32(out, static_cast<std::uint32_t>(params.size()));
    out.insert(out.end(), params.begin(), params.end());
  }
  return out;
}

// Writes the fields as the only directory of a TIFF, then reads that directory's entries back.
// Returns the kept maps first and the notices second.
std::pair<std::vector<GainMap>, std::vector<std::string>> read_lists(
    const std::vector<Field>& fields) {
  TiffWriter w(true);
  const std::uint32_t at = w.ifd(fields);
  const Tiff t = *Tiff::open(w.bytes);
  std::vector<std::string> notices;
  std::vector<GainMap> maps =
      corvanthel_raw::dng::read_opcode_lists(t, t.ifd_at(at)->entries, notices);
  return {maps, notices};
}

// Type 7 is TIFF's UNDEFINED, whose count is a number of bytes, so the list is stored without any
// byte swapping.
Field opcodes(std::uint16_t tag, const std::vector<std::uint8_t>& bytes) {
  return {tag, 7, static_cast<std::uint32_t>(bytes.size()), bytes};
}

TEST(Opcodes, GainMapsKeptFromListTwoAndNamedElsewhere) {
  const std::vector<std::uint8_t> map = gain_params({});
  {
    const auto [maps, notices] = read_lists({opcodes(51009, list({{9, map}}))});
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].gains, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(maps[0].points_h, 2u);
    EXPECT_EQ(maps[0].bottom, 10u);
    EXPECT_TRUE(notices.empty());
  }
  {
    const auto [maps, notices] = read_lists({opcodes(51008, list({{9, map}}))});
    EXPECT_TRUE(maps.empty());
    EXPECT_EQ(notices, std::vector<std::string>{"DNG OpcodeList1: GainMap is not applied"});
  }
  // A zero spacing between two map rows makes the map unusable. Its notice, "GainMap not applied",
  // differs from "GainMap is not applied", which reports a map found in another list.
  MapSpec flat;
  flat.spacing_v = 0;
  const struct {
    std::vector<Field> fields;
    // Compared in order: names follow their first appearance within a list, and a repeated id,
    // such as 5 below, is named once.
    std::vector<std::string> notices;
    std::size_t maps;
  } cases[] = {
      {{opcodes(51009, list({{9, gain_params(flat)}}))},
       {"DNG OpcodeList2: GainMap not applied"},
       0},
      {{opcodes(51008, list({{5, {}}, {99, {1, 2}}, {5, {}}}))},
       {"DNG OpcodeList1: FixBadPixelsList, opcode 99 not applied"},
       0},
      {{opcodes(51022, list({{1, {}}, {3, {}}}))},
       {"DNG OpcodeList3: WarpRectilinear, FixVignetteRadial not applied"},
       0},
      // The count says 10; three opcodes fit, the fourth's parameters run past the list.
      {{opcodes(51009,
                [&] {
                  std::vector<std::uint8_t> l = list(
                      {{9, map}, {14, {}}, {9, map}, {4, std::vector<std::uint8_t>(40, 0)}}, 10);
                  // The whole list is 4 + 108 + 16 + 108 + 56 = 292 bytes. Cut to 272, it leaves
                  // the fourth opcode 20 of its 40 parameter bytes, so that opcode is not named
                  // while the three before it still count.
                  l.resize(l.size() - 20);
                  return l;
                }())},
       {"DNG OpcodeList2: WarpRectilinear2 not applied"},
       2},
      {{opcodes(51008, list({{7, {}}})), opcodes(51009, list({{9, map}})),
        opcodes(51022, list({{9, map}, {12, {}}}))},
       {"DNG OpcodeList1: MapTable not applied", "DNG OpcodeList3: GainMap is not applied",
        "DNG OpcodeList3: ScalePerRow not applied"},
       1},
      {{opcodes(51009, {0, 0, 1})}, {}, 0},       // under four bytes
      {{{51009, 7, 4000, {0, 0, 0, 1}}}, {}, 0},  // outside the file
  };
  for (const auto& c : cases) {
    const auto [maps, notices] = read_lists(c.fields);
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(maps.size(), c.maps);
  }
  EXPECT_EQ(corvanthel_raw::dng::opcode_name(11), "DeltaPerColumn");
  EXPECT_EQ(corvanthel_raw::dng::opcode_name(0), "opcode 0");
}

TEST(Opcodes, RefusedGainMapParameters) {
  // `cut` drops bytes before `list` records the length, so the opcode itself stays well formed and
  // only the map's content is short.
  const auto refused = [](MapSpec m, std::size_t cut = 0) {
    std::vector<std::uint8_t> p = gain_params(m);
    p.resize(p.size() - cut);
    return read_lists({opcodes(51009, list({{9, p}}))}).first.empty();
  };
  MapSpec ok;
  // The unchanged map has to pass first; otherwise the refusals below would prove nothing about
  // the field each one changes.
  EXPECT_FALSE(refused(ok));
  MapSpec m = ok;
  // Equal to `bottom`, so the area has no rows.
  m.top = 10;
  EXPECT_TRUE(refused(m));
  m = ok, m.spacing_h = -1;
  EXPECT_TRUE(refused(m));
  m = ok, m.origin_h = INFINITY;
  EXPECT_TRUE(refused(m));
  m = ok, m.gains[2] = NAN;
  EXPECT_TRUE(refused(m));
  m = ok, m.points_v = 0;
  EXPECT_TRUE(refused(m));
  m = ok, m.points_v = 0x10000, m.points_h = 0x10000;  // 2^32 gains overflow the count
  EXPECT_TRUE(refused(m));
  EXPECT_TRUE(refused(ok, 4));  // the last gain missing
}

TEST(Opcodes, RowsInterpolateBetweenTheNearestMapRows) {
  GainMap g;
  // Map rows lie at 0.1, 0.6 and 1.1. Gains run by row, then column, then plane: row 1, column 0,
  // plane 1 is index (1 × 2 + 0) × 2 + 1 = 5, the value 30.
  g.points_v = 3, g.points_h = 2, g.map_planes = 2, g.spacing_v = 0.5, g.origin_v = 0.1;
  // Rows of (plane 0, plane 1) pairs: row 0 (1, 10) (2, 20); row 1 (3, 30) (4, 40); row 2 (5, 50)
  // (6, 60).
  g.gains = {1, 10, 2, 20, 3, 30, 4, 40, 5, 50, 6, 60};
  EXPECT_EQ(g.row(0, 0.1), (std::vector<float>{1, 2}));
  // Positions before the first map row take that row unchanged, and those past the last, such as 9
  // below, take the last.
  EXPECT_EQ(g.row(0, -5), (std::vector<float>{1, 2}));
  // (0.35 - 0.1) / 0.5 = 0.5, so plane 1 gives (10 + 30) / 2 and (20 + 40) / 2.
  EXPECT_EQ(g.row(1, 0.35), (std::vector<float>{20, 30}));  // halfway between rows 0 and 1
  EXPECT_EQ(g.row(7, 0.35), (std::vector<float>{20, 30}));  // planes past the map's take its last
  EXPECT_EQ(g.row(0, 9), (std::vector<float>{5, 6}));
  // With a single map row there is no neighbour to blend with, so every position gives that row;
  // four gains are its two columns of two planes.
  g.points_v = 1, g.gains.resize(4);
  EXPECT_EQ(g.row(0, 0.9), (std::vector<float>{1, 2}));
}

}  // namespace
