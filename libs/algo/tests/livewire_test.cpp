#include "corvanthel_algo/livewire.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "selection/livewire_queue.hpp"

namespace corvanthel_algo::livewire {
namespace livewire_test {
namespace {

EdgeImage uniform(std::int64_t w, std::int64_t h, float v = 0.5f) {
  return EdgeImage{std::vector<float>(std::size_t(w * h), v), w, h};
}

TEST(LiveWireTest, Gradient) {
  const EdgeImage flat = uniform(5, 4);
  for (std::int64_t y = 0; y < 4; ++y)
    for (std::int64_t x = 0; x < 5; ++x) EXPECT_EQ(flat.gradient(x, y), 0.0f);
  // A vertical step from 0 to 1: Sobel gives 4 at the columns on either side, times 0.25.
  EdgeImage step = uniform(6, 3, 0.0f);
  for (std::int64_t y = 0; y < 3; ++y)
    for (std::int64_t x = 3; x < 6; ++x) step.gray[std::size_t(y * 6 + x)] = 1.0f;
  EXPECT_EQ(step.gradient(2, 1), 1.0f);
  EXPECT_EQ(step.gradient(3, 0), 1.0f);
  EXPECT_EQ(step.gradient(0, 1), 0.0f);
  EXPECT_EQ(EdgeImage{}.gradient(0, 0), 0.0f);
}

TEST(LiveWireTest, Snap) {
  EdgeImage img = uniform(40, 40, 0.0f);
  EXPECT_EQ(img.snap({10.7, 12.2}, 8, 0.1f), (Pixel{10, 12}));
  EXPECT_EQ(img.snap({-50, 99}, 8, 0.1f), (Pixel{0, 39}));
  // One bright pixel: the pixels around it have the strongest gradients; two equally strong
  // pixels at different distances resolve to the nearer one.
  img.gray[20 * 40 + 20] = 1.0f;
  const Pixel near = img.snap({17.5, 20.5}, 6, 0.1f);
  EXPECT_EQ(near, (Pixel{19, 20}));
  EXPECT_EQ(img.snap({23.5, 20.5}, 6, 0.1f), (Pixel{21, 20}));
  EXPECT_EQ(img.snap({5.5, 5.5}, 6, 0.1f), (Pixel{5, 5}));      // out of reach
  EXPECT_EQ(img.snap({17.5, 20.5}, 6, 0.9f), (Pixel{17, 20}));  // not strong enough
  EXPECT_EQ(img.snap({17.5, 20.5}, std::nan(""), std::nanf("")), (Pixel{17, 20}));
  // Pixels on the disc's rim count: (19, 20) two pixels across, (20, 19) and (19, 20) at (4, 3)
  // and (3, 4) from (16, 16), the first in row order winning their tie over the nearer but weaker
  // (19, 19); one pixel less, none of them is in reach. From (19, 15) at 4 pixels, (19, 19) on
  // the rim wins over the stronger (20, 19) just past it.
  const struct {
    std::pair<double, double> at;
    double radius;
    Pixel snapped;
  } rim[] = {{{17.5, 20.5}, 2.0, {19, 20}},
             {{17.5, 20.5}, 1.4, {17, 20}},
             {{16.5, 16.5}, 5.0, {20, 19}},
             {{16.5, 16.5}, 4.4, {16, 16}},
             {{19.5, 15.5}, 4.0, {19, 19}}};
  const WireMap rim_map(img, {20, 20}, 30, 5, 0.1f);
  for (const auto& c : rim) {
    EXPECT_EQ(img.snap(c.at, c.radius, 0.1f), c.snapped) << c.radius;
    EXPECT_EQ(rim_map.snap(img, c.at, c.radius, 0.1f), c.snapped) << c.radius;
  }

  // A pixel nearer the centre wins over a stronger one whose lead is smaller than its extra
  // distance's penalty (0.5 against 0.49997 at 8 and 1 pixel from the centre); a map, which passes
  // over the rows too weak to win, snaps the same.
  EdgeImage two = uniform(40, 40, 0.0f);
  two.gray[11 * 40 + 20] = 1.0f;
  two.gray[20 * 40 + 20] = 1.0f - 6e-5f;
  ASSERT_GT(two.gradient(20, 12), two.gradient(20, 19));
  EXPECT_EQ(two.snap({20.5, 20.5}, 10, 0.1f), (Pixel{20, 19}));
  EXPECT_EQ(WireMap(two, {20, 20}, 30, 5, 0.1f).snap(two, {20.5, 20.5}, 10, 0.1f), (Pixel{20, 19}));
}

TEST(LiveWireTest, WireFollowsAnEdge) {
  // Rows 0..9 dark, 10..19 bright: the edge runs between rows 9 and 10.
  EdgeImage img = uniform(60, 20, 0.0f);
  for (std::int64_t y = 10; y < 20; ++y)
    for (std::int64_t x = 0; x < 60; ++x) img.gray[std::size_t(y * 60 + x)] = 1.0f;
  const auto path = img.wire({5, 9}, {50, 9}, 8, 0.1f);
  ASSERT_EQ(path.size(), 46u);
  for (std::size_t i = 0; i < path.size(); ++i) EXPECT_EQ(path[i], (Pixel{5 + std::int64_t(i), 9}));
}

TEST(LiveWireTest, WireEdgeCases) {
  EXPECT_TRUE((EdgeImage{{}, 0, 5}.wire({0, 0}, {3, 3}, 5, 0.1f).empty()));
  const EdgeImage flat = uniform(30, 30);
  EXPECT_EQ(flat.wire({4, 4}, {4, 4}, 5, 0.1f), (std::vector<Pixel>{{4, 4}}));
  EXPECT_EQ(flat.wire({-4, 4}, {0, 4}, 5, 0.1f), (std::vector<Pixel>{{0, 4}}));
  // Uniform costs: exactly max(|dx|, |dy|) steps, min(|dx|, |dy|) of them diagonal.
  const auto path = flat.wire({2, 3}, {20, 10}, 4, 0.1f);
  ASSERT_EQ(path.size(), 19u);
  int diagonal = 0;
  for (std::size_t i = 1; i < path.size(); ++i) {
    const auto dx = std::abs(path[i].first - path[i - 1].first),
               dy = std::abs(path[i].second - path[i - 1].second);
    EXPECT_LE(std::max(dx, dy), 1);
    diagonal += dx == 1 && dy == 1;
  }
  EXPECT_EQ(diagonal, 7);
  EXPECT_EQ(path.back(), (Pixel{20, 10}));
  // A box of 2048 × 1025 cells is too large: the straight line.
  const EdgeImage wide = uniform(2048, 1025, 0.0f);
  const auto line = wide.wire({2, 2}, {2045, 1022}, 2, 0.1f);
  ASSERT_EQ(line.size(), 2044u);
  EXPECT_EQ(line.front(), (Pixel{2, 2}));
  EXPECT_EQ(line.back(), (Pixel{2045, 1022}));
  EXPECT_EQ(line[1], (Pixel{3, 2}));
}

// On noise, where many paths nearly tie, the wire costs exactly what the cheapest path costs as
// Bellman-Ford finds it over the whole picture (the box covers it): each step into a cell costs
// its length (1 or 1.414) times the cell's cost plus 0.05, a cell's cost being 1 − its strength
// over the strongest, or 1 below the threshold.
TEST(LiveWireTest, WireIsACheapestPathOnNoise) {
  const std::int64_t w = 41, h = 29;
  EdgeImage img = uniform(w, h, 0.0f);
  std::uint32_t state = 12345;
  for (float& v : img.gray) {
    state = state * 1664525u + 1013904223u;
    v = float(state >> 24) / 255.0f;
  }
  const float threshold = 0.2f;
  std::vector<float> cost(std::size_t(w * h));
  float most = 1e-6f;
  for (std::int64_t i = 0; i < w * h; ++i) most = std::max(most, img.gradient(i % w, i / w));
  for (std::int64_t i = 0; i < w * h; ++i) {
    const float n = img.gradient(i % w, i / w) / most;
    cost[std::size_t(i)] = n < threshold ? 1.0f : 1.0f - n;
  }
  const auto step = [&](Pixel a, Pixel b) {
    const bool diagonal = a.first != b.first && a.second != b.second;
    return (diagonal ? 1.414f : 1.0f) * (cost[std::size_t(b.second * w + b.first)] + 0.05f);
  };
  const struct {
    Pixel from, to;
  } cases[] = {{{0, 0}, {40, 28}}, {{3, 25}, {37, 2}}, {{20, 14}, {21, 14}},
               {{5, 5}, {5, 27}},  {{40, 0}, {0, 28}}, {{12, 3}, {30, 20}}};
  for (const auto& c : cases) {
    std::vector<float> best(cost.size(), INFINITY);
    best[std::size_t(c.from.second * w + c.from.first)] = 0.0f;
    for (bool changed = true; changed;) {
      changed = false;
      for (std::int64_t i = 0; i < w * h; ++i) {
        if (std::isinf(best[std::size_t(i)])) continue;
        const Pixel a{i % w, i / w};
        for (std::int64_t dy = -1; dy <= 1; ++dy)
          for (std::int64_t dx = -1; dx <= 1; ++dx) {
            const Pixel b{a.first + dx, a.second + dy};
            if ((dx == 0 && dy == 0) || b.first < 0 || b.second < 0 || b.first >= w ||
                b.second >= h)
              continue;
            const float v = best[std::size_t(i)] + step(a, b);
            float& there = best[std::size_t(b.second * w + b.first)];
            if (v < there) {
              there = v;
              changed = true;
            }
          }
      }
    }
    const auto path = img.wire(c.from, c.to, 64, threshold);
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ(path.front(), c.from);
    EXPECT_EQ(path.back(), c.to);
    float total = 0.0f;
    for (std::size_t i = 1; i < path.size(); ++i) {
      EXPECT_LE(std::max(std::abs(path[i].first - path[i - 1].first),
                         std::abs(path[i].second - path[i - 1].second)),
                1);
      total += step(path[i - 1], path[i]);
    }
    EXPECT_EQ(total, best[std::size_t(c.to.second * w + c.to.first)]);
  }
}

// A map from an anchor answers each pointer with exactly the wire the search between the two
// gives, walking where it can and searching where it cannot. The pictures are chosen for ties and
// for the strongest edge's place: noise (near ties), noise of four levels and a rectangle with
// even edges (exact ties, whose order the walk must keep), a flat picture (no edge to scale by)
// and faint noise with a few bright dots (boxes that miss the strongest cell, whose costs differ).
// Most pointers ready the map first, as the lasso does, so that boxes missing the map's strongest
// cells walk the searches it keeps at their own strongest values; the others walk what is kept.
// Hovers keep the last wire and stop walking where they meet it.
TEST(LiveWireTest, MapWalksGiveTheSearchedWires) {
  const std::int64_t w = 56, h = 44;
  std::uint32_t state = 2024;
  const auto next = [&state](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  const auto picture = [&](int kind) {
    EdgeImage img = uniform(w, h, 0.0f);
    for (std::int64_t i = 0; i < w * h; ++i) {
      const std::int64_t x = i % w, y = i / w;
      float& v = img.gray[std::size_t(i)];
      switch (kind) {
        case 0: v = float(next(256)) / 255.0f; break;
        case 1: v = float(next(4)) / 3.0f; break;
        case 2: v = x >= 12 && x < 40 && y >= 10 && y < 30 ? 0.1f : 1.0f; break;
        case 3: v = 0.5f; break;
        default: v = next(200) == 0 ? 1.0f : float(next(16)) / 255.0f; break;
      }
    }
    return img;
  };
  const struct {
    const char* name;
    int kind;
    int anchors, pointers;
    bool kept_walks;  // some boxes inside the map's miss its strongest cells
  } cases[] = {{"noise", 0, 30, 120, true},
               {"four levels", 1, 30, 120, true},
               {"rectangle", 2, 30, 120, true},
               {"flat", 3, 5, 120, false},
               {"bright dots", 4, 30, 120, true}};
  for (const auto& c : cases) {
    const EdgeImage img = picture(c.kind);
    int walked = 0, walked_kept = 0, searched = 0, hovers_shared = 0;
    for (int a = 0; a < c.anchors; ++a) {
      const Pixel from{std::int64_t(next(w)), std::int64_t(next(h))};
      const std::int64_t margin = 1 + std::int64_t(next(8)), reach = margin + 4 + next(30);
      const float threshold = a % 5 == 0 ? 1.0f : 0.02f * float(next(16));
      WireMap map(img, from, reach, margin, threshold);
      // No walks before the paths.
      EXPECT_FALSE(map.walk(from, from, margin, threshold)) << c.name;
      map.find_paths();
      // A hover's wire is the searched one, its first `shared` cells those of the hover before.
      std::vector<Pixel> before;
      const auto hover = [&](Pixel to, const std::vector<Pixel>& expected) {
        const auto h = map.hover_wire(img, from, to, margin, threshold);
        ASSERT_EQ(h.wire, expected) << c.name << ": anchor " << a;
        ASSERT_LE(h.shared, std::min(before.size(), expected.size()));
        ASSERT_TRUE(std::equal(before.begin(), before.begin() + std::ptrdiff_t(h.shared),
                               expected.begin()));
        hovers_shared += h.shared > 0;
        before = expected;
      };
      for (int p = 0; p < c.pointers; ++p) {
        // Mostly near the anchor, as a pointer moves; now and then anywhere or off the picture.
        const auto spread = std::int64_t(p % 10 == 0 ? 80 : 2 * reach);
        const Pixel to{from.first + std::int64_t(next(std::uint32_t(spread))) - spread / 2,
                       from.second + std::int64_t(next(std::uint32_t(spread))) - spread / 2};
        const std::vector<Pixel> expected = img.wire(from, to, margin, threshold);
        if (p % 3 != 0) map.prepare(from, to, margin, threshold);
        const auto walk = map.walk(from, to, margin, threshold);
        if (walk) {
          ++(map.covers(from, to, margin, threshold) ? walked : walked_kept);
          ASSERT_EQ(*walk, expected) << c.name << ": anchor " << a << ", pointer " << p;
        } else {
          ++searched;
        }
        // A hover after a jump: what it keeps of the last wire may leave this wire's box.
        hover(to, expected);
        if (HasFatalFailure()) return;
        // `wire` walks where it can and searches otherwise: the search now and then.
        if (walk || p % 8 == 0) {
          ASSERT_EQ(map.wire(img, from, to, margin, threshold), expected) << c.name;
        }
        const std::pair<double, double> point{double(to.first) + 0.3, double(to.second) + 0.7};
        ASSERT_EQ(map.snap(img, point, double(margin), threshold),
                  img.snap(point, double(margin), threshold))
            << c.name;
      }
      // A pointer wandering a step or two at a time, as a hovering one does: its wires meet the
      // last one inside their boxes, or where it has left them, or come through other paths.
      Pixel at = from;
      for (int p = 0; p < 12; ++p) {
        at = {at.first + std::int64_t(next(5)) - 2, at.second + std::int64_t(next(5)) - 2};
        const std::vector<Pixel> expected = img.wire(from, at, margin, threshold);
        if (p % 4 != 0) map.prepare(from, at, margin, threshold);
        hover(at, expected);
        if (HasFatalFailure()) return;
      }
      // Another anchor, margin or threshold than the map's is left to the search.
      const Pixel near{from.first == 0 ? 1 : from.first - 1, from.second};
      EXPECT_FALSE(map.walk(near, from, margin, threshold));
      EXPECT_FALSE(map.walk(from, near, margin + 3, threshold));
      EXPECT_FALSE(map.walk(from, near, margin, threshold + 0.5f));
    }
    // Every road was taken.
    EXPECT_GT(walked, 0) << c.name;
    EXPECT_EQ(walked_kept > 0, c.kept_walks) << c.name;
    EXPECT_GT(searched, 0) << c.name;
    EXPECT_GT(hovers_shared, 0) << c.name;
  }
  // A map of an empty picture walks nothing, and its wires and snaps are the picture's own.
  const EdgeImage none;
  WireMap empty(none, {0, 0}, 10, 5, 0.1f);
  empty.find_paths();
  EXPECT_FALSE(empty.walk({0, 0}, {3, 3}, 5, 0.1f));
  EXPECT_TRUE(empty.wire(none, {0, 0}, {3, 3}, 5, 0.1f).empty());
}

// Bright lines the cheapest paths from the anchor follow: up, across, down, along and up again.
// The wire to the top of the last line leaves the anchor's rows; the one to the middle of the
// lower line, whose box keeps to those rows, meets it after its detour and is searched instead.
TEST(LiveWireTest, HoversKeepTheLastWireOnlyInsideTheirBox) {
  const std::int64_t w = 64;
  EdgeImage img = uniform(w, 32, 0.0f);
  const auto set = [&](std::int64_t x, std::int64_t y) { img.gray[std::size_t(y * w + x)] = 1.0f; };
  for (std::int64_t y = 5; y <= 20; ++y) set(10, y), set(40, y);
  for (std::int64_t x = 10; x <= 40; ++x) set(x, 5);
  for (std::int64_t x = 40; x <= 50; ++x) set(x, 20);
  for (std::int64_t y = 3; y <= 20; ++y) set(50, y);
  const Pixel from{11, 20}, up{51, 3}, along{45, 21};
  WireMap map(img, from, 60, 3, 0.1f);
  map.find_paths();
  ASSERT_EQ(map.hover_wire(img, from, up, 3, 0.1f).wire, img.wire(from, up, 3, 0.1f));
  ASSERT_EQ(map.hover_wire(img, from, up, 3, 0.1f).wire.size(), 82u);  // by the detour
  EXPECT_FALSE(map.walk(from, along, 3, 0.1f));
  const auto h = map.hover_wire(img, from, along, 3, 0.1f);
  EXPECT_EQ(h.wire, img.wire(from, along, 3, 0.1f));
  EXPECT_EQ(h.shared, 0u);
}

// The search queue pops exactly as an ordered set of its keys would, under pushes as the search
// makes them: steps of 0.05 to 1.485 ahead of the key last popped, over many turns of its ring of
// buckets, and now and then a key that rounding leaves inside the bucket being taken or behind the
// key last popped; and an emptied queue taking keys far ahead.
TEST(LiveWireTest, QueuePopsInKeyOrder) {
  const struct {
    float start;
    float near;  // the share of pushes that land within the bucket being taken or behind
  } cases[] = {{0.0f, 0.0f}, {0.0f, 0.2f}, {1e3f, 0.5f}, {1048576.0f, 0.3f}, {3e6f, 0.0f}};
  for (const auto& c : cases) {
    detail::Queue queue;
    std::set<std::uint64_t> oracle;
    std::uint32_t state = 99;
    const auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return float(state >> 8) / 16777216.0f;
    };
    std::uint32_t cell = 0;
    const auto push = [&](float d) {
      const std::uint64_t k = detail::Queue::key(d, cell++);
      queue.push(k);
      oracle.insert(k);
    };
    push(c.start);
    for (int pops = 0; !oracle.empty(); ++pops) {
      const std::uint64_t k = queue.pop();
      ASSERT_EQ(k, *oracle.begin()) << "start " << c.start << ", pop " << pops;
      oracle.erase(oracle.begin());
      EXPECT_EQ(queue.empty(), oracle.empty());
      const float d = std::bit_cast<float>(std::uint32_t(k >> 32));
      const int children = pops >= 15000 ? 0 : oracle.size() < 300 ? 2 : int(next() * 2.0f);
      for (int i = 0; i < children; ++i) {
        const float r = next();
        if (r < c.near)
          push(std::max(0.0f, d + (next() - 0.7f) * 0.06f));
        else
          push(d + 0.05f + next() * 1.435f);
      }
    }
    // Emptied, it takes keys at any distance again.
    push(c.start + 1e5f);
    push(c.start + 1e5f + 2.0f);
    EXPECT_EQ(queue.pop(), detail::Queue::key(c.start + 1e5f, cell - 2));
    EXPECT_EQ(queue.pop(), detail::Queue::key(c.start + 1e5f + 2.0f, cell - 1));
    EXPECT_TRUE(queue.empty());
  }
}

}  // namespace
}  // namespace livewire_test
}  // namespace corvanthel_algo::livewire
