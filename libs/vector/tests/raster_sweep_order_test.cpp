// The row sweep's ordered structures against plain references: the blocks of its x order
// against a vector kept in order by hand, its queue of crossings against a binary heap of the
// same order, and the count that sends a row past its crossing budget against the pairs of
// edges taken one by one, and the bound on the swaps of a row sweep against the pairs taken one
// by one and against the swaps the sweep takes. The sweep's coverage depends on each giving
// exactly what the references give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "raster_sweep.hpp"
#include "sweep_parts.hpp"

namespace corvanthel_vector::raster {
namespace {

struct SweepLcg {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

TEST(RowSweepOrder, BlocksKeepTheOrderOfInsertionsRemovalsAndSwaps) {
  // Slots carry a value; the order is by value. Many slots in one place split blocks over and
  // over, emptied blocks are reused, and neighbours trade places across block boundaries.
  using Blocks = RowState::OrderBlocks;
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SweepLcg rng{seed};
    constexpr std::uint32_t kSlots = 3000;
    std::vector<std::uint32_t> value(kSlots);
    for (std::uint32_t s = 0; s < kSlots; ++s)
      value[s] = seed == 3 ? s % 7 * kSlots + s : rng.next();
    Blocks blocks;
    blocks.reset(kSlots);
    std::vector<std::uint32_t> expected;  // slots in order
    // A third enter at once, already sorted, as the slots in the row from its top do.
    for (std::uint32_t s = 0; s < kSlots / 3; ++s) expected.push_back(s);
    auto by_value = [&](std::uint32_t a, std::uint32_t b) { return value[a] < value[b]; };
    std::sort(expected.begin(), expected.end(), by_value);
    blocks.load(expected);
    std::uint32_t entering = kSlots / 3;
    for (int step = 0; step < 20000; ++step) {
      const std::uint32_t what = rng.next() % 4;
      if (what <= 1 && entering < kSlots) {
        const std::uint32_t s = entering++;
        const std::uint32_t pred =
            blocks.last_below([&](std::uint32_t t) { return value[t] < value[s]; });
        const auto at = std::lower_bound(expected.begin(), expected.end(), s, by_value);
        ASSERT_EQ(pred, at == expected.begin() ? Blocks::kNone : *(at - 1)) << step;
        blocks.insert_after(pred, s);
        expected.insert(at, s);
      } else if (what == 2 && !expected.empty()) {
        const std::size_t k = rng.next() % expected.size();
        blocks.erase(expected[k]);
        ASSERT_FALSE(blocks.holds(expected[k]));
        expected.erase(expected.begin() + std::ptrdiff_t(k));
      } else if (expected.size() >= 2) {
        // Neighbours cross: they trade values and places.
        const std::size_t k = rng.next() % (expected.size() - 1);
        std::swap(value[expected[k]], value[expected[k + 1]]);
        blocks.swap(expected[k], expected[k + 1]);
        std::swap(expected[k], expected[k + 1]);
      }
      if (step % 997 == 0 || entering == kSlots) {
        std::vector<std::uint32_t> got;
        for (std::uint32_t b : blocks.sequence)
          for (std::uint32_t k = 0; k < blocks.sizes[b]; ++k) {
            const std::uint32_t s = blocks.at(b, k);
            ASSERT_EQ(blocks.block_of[s], b);
            ASSERT_EQ(blocks.place_of[s], k);
            got.push_back(s);
          }
        ASSERT_EQ(got, expected) << "seed " << seed << ", step " << step;
        if (entering == kSlots) break;
      }
    }
  }
}

TEST(RowSweepOrder, CrossingQueueTakesWhatABinaryHeapTakes) {
  // Heights at and past the last one taken, many equal ones (ties go by the slots), negative
  // heights, both zeros, infinities and NaNs, pushes interleaved with takes: every take matches
  // the heap's.
  using Crossing = RowState::Crossing;
  auto later = RowState::CrossingQueue::later;
  const double odd[] = {0.0,
                        -0.0,
                        INFINITY,
                        -INFINITY,
                        std::numeric_limits<double>::quiet_NaN(),
                        -std::numeric_limits<double>::quiet_NaN(),
                        1e300,
                        -1e-300};
  for (std::uint64_t seed : {7u, 8u, 9u}) {
    SweepLcg rng{seed};
    RowState::CrossingQueue queue;
    const double top = seed == 9 ? -3.0 : 17.0;
    queue.reset(top);
    std::vector<Crossing> heap;
    double y = top;
    for (int step = 0; step < 40000; ++step) {
      if (rng.next() % 5 < 3) {
        Crossing c;
        const std::uint32_t kind = rng.next() % 16;
        if (kind == 0)
          c.y = odd[rng.next() % 8];
        else if (kind < 6)
          c.y = y;  // at the current height
        else
          c.y = y + (rng.next() % 1000) * (kind < 10 ? 1e-3 : 0x1.0p-40);
        c.left = rng.next() % 64;
        c.right = rng.next() % 64;
        queue.push(c);
        heap.push_back(c);
        std::push_heap(heap.begin(), heap.end(), later);
      } else if (!heap.empty()) {
        ASSERT_FALSE(queue.empty());
        const double front = queue.front_y();
        ASSERT_EQ(total_key(front), total_key(heap.front().y)) << step;
        const Crossing got = queue.pop();
        std::pop_heap(heap.begin(), heap.end(), later);
        const Crossing want = heap.back();
        heap.pop_back();
        ASSERT_EQ(total_key(got.y), total_key(want.y)) << step;
        ASSERT_EQ(got.left, want.left) << step;
        ASSERT_EQ(got.right, want.right) << step;
        if (std::isfinite(got.y)) y = std::max(y, got.y);
      }
    }
    EXPECT_EQ(queue.empty(), heap.empty());
  }
}

TEST(RowSweepOrder, CrossingCountIsThePairsThatTradePlaces) {
  // Edges through the row and edges that start or end inside it (so that the slices hold
  // different edges), shared end points and equal slopes (ties at a slice's ends), vertical
  // edges and edges beside the rendered columns. Budgets at the counts themselves, either side.
  constexpr double kTop = 5, kLeft = 0, kRight = 40;
  constexpr int kSlices = 8;  // the slices crossings_past counts
  const double heights[] = {3.0, 5.0, 5.25, 5.5, 5.0625, 5.875, 6.0, 7.5};
  const double slopes[] = {0.0, 0.5, -0.5, 3.0, -3.0, 40.0, -40.0, 0.125};
  for (std::uint64_t seed : {11u, 12u, 13u}) {
    SweepLcg rng{seed};
    std::vector<Edge> edges;
    for (int k = 0; k < 800; ++k) {
      double a = heights[rng.next() % 8], b = heights[rng.next() % 8];
      if (a == b) continue;
      if (a > b) std::swap(a, b);
      const double x = rng.next() % 8 == 0 ? -200.0 + rng.next() % 400 : (rng.next() % 64) * 0.25;
      edges.push_back({x, a, b, slopes[rng.next() % 8], rng.next() % 2 ? 1 : -1, 0});
    }
    RowState st;
    for (std::uint32_t i = 0; i < edges.size(); ++i) st.active.push_back(i);
    // Pairs through [ya, yb] reaching the columns whose order at ya and at yb differs.
    auto pairs = [&](double ya, double yb) {
      std::vector<std::pair<double, double>> ends;
      for (const Edge& e : edges) {
        if (!(e.y_top <= ya && e.y_bottom >= yb)) continue;
        const double xa = e.x_top + (ya - e.y_top) * e.dxdy, xb = e.x_top + (yb - e.y_top) * e.dxdy;
        if (std::min(xa, xb) < kRight && std::max(xa, xb) > kLeft) ends.push_back({xa, xb});
      }
      std::uint64_t count = 0;
      for (std::size_t i = 0; i < ends.size(); ++i)
        for (std::size_t j = 0; j < ends.size(); ++j)
          count += ends[i].first < ends[j].first && ends[i].second > ends[j].second;
      return count;
    };
    const std::uint64_t whole = pairs(kTop, kTop + 1);
    std::uint64_t sliced = 0;
    for (int k = 0; k < kSlices; ++k)
      sliced += pairs(kTop + double(k) / kSlices, kTop + double(k + 1) / kSlices);
    ASSERT_GT(whole, 100u);
    ASSERT_GT(sliced, whole);
    for (const std::uint64_t budget :
         {std::uint64_t(0), whole - 1, whole, whole + 1, sliced - 1, sliced, sliced + 1}) {
      for (const bool with_slices : {false, true}) {
        const bool expected = whole > budget || (with_slices && sliced > budget);
        EXPECT_EQ(crossings_past(edges, st, kTop, kLeft, kRight, budget, with_slices), expected)
            << "seed " << seed << ", budget " << budget << ", slices " << with_slices;
      }
    }
  }
}

TEST(RowSweepOrder, SwapsPastCountsThePairsTheRowSweepSwaps) {
  // Edges through the row and edges that start or end inside it, touching ends and equal slopes
  // (pairs that meet without trading places), vertical edges, and an edge at an overflowed
  // position. Positions are multiples of 1/128, so every pair either meets exactly or is apart
  // by far more than the margin, and the pairs that trade places can be counted by their signs.
  constexpr double kTop = 5;
  const double heights[] = {3.0, 5.0, 5.25, 5.5, 5.0625, 5.875, 6.0, 7.5};
  const double slopes[] = {0.0, 0.5, -0.5, 3.0, -3.0, 40.0, -40.0, 0.125};
  for (std::uint64_t seed : {21u, 22u, 23u}) {
    SweepLcg rng{seed};
    std::vector<Edge> edges;
    for (int k = 0; k < 600; ++k) {
      // One in eight starts or ends inside the row: few enough for all their pairs to be
      // compared at these limits.
      const bool inside = rng.next() % 8 == 0;
      double a = inside ? heights[rng.next() % 8] : heights[rng.next() % 2];
      double b = inside ? heights[rng.next() % 8] : heights[6 + rng.next() % 2];
      if (a == b) continue;
      if (a > b) std::swap(a, b);
      edges.push_back(
          {(rng.next() % 64) * 0.25, a, b, slopes[rng.next() % 8], rng.next() % 2 ? 1 : -1, 0});
    }
    edges.push_back({1e300, 4.0, 7.0, -1e300, 1, 0});
    auto x_at = [](const Edge& e, double y) { return e.x_top + (y - e.y_top) * e.dxdy; };
    std::uint64_t pairs = 0;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i)
      for (std::size_t j = i + 1; j + 1 < edges.size(); ++j) {
        const double ya = std::max({edges[i].y_top, edges[j].y_top, kTop});
        const double yb = std::min({edges[i].y_bottom, edges[j].y_bottom, kTop + 1});
        if (!(yb > ya)) continue;
        const double d0 = x_at(edges[i], ya) - x_at(edges[j], ya);
        const double d1 = x_at(edges[i], yb) - x_at(edges[j], yb);
        pairs += (d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0);
      }
    ASSERT_GT(pairs, 1000u);

    // The row sweep's own swaps, from a budget it cannot reach.
    RasterData d;
    d.components.push_back({});
    const Sweep sweep{d};
    RowState st;
    st.acc.assign(41, 0.0f);
    st.winding.assign(1, 0);
    st.left.assign(1, 0);
    st.left_mark.assign(1, 0);
    for (std::uint32_t i = 0; i < edges.size(); ++i)
      if (edges[i].y_bottom > kTop && edges[i].y_top < kTop + 1) st.active.push_back(i);
    d.edges = edges;
    constexpr std::uint64_t kAmple = std::uint64_t(1) << 40;
    st.row_crossings_left = kAmple;
    sweep.sweep_row(0, st, kTop, kTop + 1, {});
    const std::uint64_t swaps = kAmple - st.row_crossings_left;
    EXPECT_GE(swaps, pairs) << "seed " << seed;

    for (const std::uint64_t limit :
         {std::uint64_t(0), pairs / 2, pairs - 1, pairs, pairs + 1, swaps}) {
      RowState scratch;
      EXPECT_EQ(swaps_past(edges.data(), edges.size(), kTop, kTop + 1, limit, scratch),
                pairs > limit)
          << "seed " << seed << ", limit " << limit;
    }
  }
}

TEST(RowSweepOrder, EdgesKeepTheStableOrderOfTheirTops) {
  // Polylines made of long runs down and up (as flattened outlines are), of short zigzags, and
  // of heights drawn from a few values (ties everywhere, -0 before +0, flat pieces left out).
  // Sorting must give the edges of a stable sort of the appended edges by the total order of
  // their tops, whichever way they are added. Positions are random, so no two edges coincide.
  const double few[] = {-0.0, 0.0, 1.0, 2.5, -3.0, 2.5, 7.0};
  for (std::uint64_t seed : {31u, 32u, 33u, 34u}) {
    SweepLcg rng{seed};
    std::vector<std::vector<Point>> lines;
    for (int l = 0; l < 5; ++l) {
      std::vector<Point> line;
      const int n = 3 + static_cast<int>(rng.next() % 60);
      double y = 0;
      for (int k = 0; k < n; ++k) {
        const double x = double(rng.next() % 100000) / 997.0;
        switch ((seed + static_cast<std::uint64_t>(l)) % 3) {
          case 0: y = k < n / 2 ? double(k) : double(n - k) + 0.5; break;  // down, then up
          case 1: y = double(k % 3) - double(k % 2); break;                // zigzag
          default: y = few[rng.next() % std::size(few)]; break;
        }
        line.push_back({x, y});
      }
      lines.push_back(std::move(line));
    }
    Rasterizer appended;
    appended.append_component(lines, PathOp::Combine, FillRule::NonZero);
    std::vector<Edge> expected = RasterAccess::data(appended).edges;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Edge& a, const Edge& b) { return total_less(a.y_top, b.y_top); });
    ASSERT_GT(expected.size(), 10u);
    appended.sort_edges();
    EXPECT_EQ(RasterAccess::data(appended).edges, expected) << "seed " << seed;
    Rasterizer added;
    added.add_component(lines, PathOp::Combine, FillRule::NonZero);
    EXPECT_EQ(RasterAccess::data(added).edges, expected) << "seed " << seed;
  }
}
}  // namespace
}  // namespace corvanthel_vector::raster
