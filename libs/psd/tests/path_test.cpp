/*
 * Checks both directions between subpaths and 26-byte path records: from_subpaths() lays down two
 * leading records, then a length record and the knots of each subpath, and subpaths() groups such
 * records again. Hand-made records cover sequences the writer would not produce.
 */
#include "corvanthel_psd/path.hpp"
#include "test_util.hpp"

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

// The record data starts as zeros, so a short or empty string leaves the rest 0. It may give at
// most the 24 bytes a record holds.
PathRecord record(std::uint16_t selector, const char* data) {
  PathRecord r{selector, {}};
  const Bytes b = hex(data);
  std::copy(b.begin(), b.end(), r.data.begin());
  return r;
}

PsdKnot knot(double x, double y, bool linked = true) { return {{x, y}, {x, y}, {x, y}, linked}; }

}  // namespace

TEST(Path, FixedPointCoordinates) {
  struct Case {
    double v;
    const char* bytes;
  };
  // Coordinates are signed fixed point with 24 fraction bits, so 0.5 becomes 00800000. 1/33554432
  // is half a unit and rounds away from zero on either side; values outside -128 to 128 are
  // clamped, and NaN becomes 0.
  const Case cases[] = {{0.5, "00800000"},
                        {-1, "FF000000"},
                        {1.0 / 33554432, "00000001"},
                        {200, "7FFFFFFF"},
                        {-200, "80000000"},
                        {std::nan(""), "00000000"},
                        {-1.0 / 33554432, "FFFFFFFF"}};
  for (const Case& c : cases) {
    const Bytes bytes =
        PathData::from_subpaths({PsdSubpath{{knot(c.v, 0)}, 0, true}}, false).to_bytes();
    // The anchor's horizontal coordinate: record 3, after the selector, the preceding point and y.
    EXPECT_EQ(Bytes(bytes.begin() + 78 + 2 + 8 + 4, bytes.begin() + 78 + 2 + 8 + 8), hex(c.bytes))
        << c.v;
  }
  // Vertical first.
  const Bytes point =
      PathData::from_subpaths({PsdSubpath{{knot(0.25, 0.75)}, 0, true}}, false).to_bytes();
  EXPECT_EQ(Bytes(point.begin() + 80, point.begin() + 88), hex("00C00000 00400000"));
}

TEST(Path, FillRecordsAndCounts) {
  const PathData none = PathData::from_subpaths({}, true);
  EXPECT_EQ(none.to_bytes().size(), 52u);
  EXPECT_EQ(none.records[1].data[0], 0);
  EXPECT_EQ(none.records[1].data[1], 1);
  EXPECT_TRUE(none.subpaths().empty());
  PsdSubpath big;
  // The knot count is a 16-bit field, so 70000 knots are cut to 65535 and the count reads FFFF.
  big.knots.assign(70000, knot(0.1, 0.2));
  const PathData p = PathData::from_subpaths({big}, false);
  EXPECT_EQ(p.records.size(), 2u + 1 + 65535);
  EXPECT_EQ(p.records[2].data[0], 0xFF);
  EXPECT_EQ(p.records[2].data[1], 0xFF);
}

TEST(Path, SubpathsFromRecords) {
  const PathData p{{
      record(6, ""), record(0, "0002 0001"),
      record(1, "00800000 00400000  00800000 00400000  00800000 00400000"), record(2, ""),
      record(2, ""),  // past the count, same kind: joins the subpath
      record(4, ""),  // open after the count is used up: a new subpath
      record(3, "0001 0000"),
      record(1, ""),  // a closed knot while one is still expected joins the open subpath
  }};
  const auto s = p.subpaths();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_TRUE(s[0].closed);
  EXPECT_EQ(s[0].operation, 1);
  ASSERT_EQ(s[0].knots.size(), 3u);
  // The file stores y before x: 00800000 is 0.5 and 00400000 is 0.25.
  EXPECT_EQ(s[0].knots[0].anchor, (PsdPoint{0.25, 0.5}));
  EXPECT_TRUE(s[0].knots[0].linked);
  EXPECT_FALSE(s[0].knots[1].linked);
  EXPECT_FALSE(s[1].closed);
  EXPECT_EQ(s[1].operation, -1);
  EXPECT_EQ(s[2].knots.size(), 1u);
  // A knot before any length record starts a subpath too.
  EXPECT_EQ(PathData{{record(5, "")}}.subpaths().at(0).operation, -1);
  // Written subpaths read back.
  const std::vector<PsdSubpath> subpaths = {
      PsdSubpath{{knot(0.5, 0.25), knot(-1, 2, false)}, 3, true},
      PsdSubpath{{knot(0.125, 0.75)}, 0, false}};
  // Exact equality holds because these coordinates are whole multiples of 1/16777216.
  EXPECT_EQ(PathData::from_subpaths(subpaths, false).subpaths(), subpaths);
}

TEST(Path, VectorMaskBlock) {
  const VectorMaskBlock block{PathData{{record(6, ""), record(8, "0001")}}, 3, 0};
  const Bytes b = block.to_bytes();
  // Version and flags take 8 bytes, the two records 52.
  EXPECT_EQ(b.size(), 60u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), hex("00000003 00000000"));
}
