// The dock column's heights for random layouts against a direct statement of the rule: random
// orders and subsets of the six groups, collapsed sets, stored heights (unset, ordinary, tiny,
// huge, not finite) and available heights (negative and not finite among them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "corvanthel_ui/dock.hpp"

namespace dock_random_test {
namespace {

using corvanthel_ui::dock::DockLayout;
using corvanthel_ui::dock::Group;

// The rule, written out on its own: defaults, soft and hard minimums per group, in order.
struct GroupSizes {
  float preset, soft, hard;
};
GroupSizes sizes_of(Group g) {
  switch (g) {
    case Group::Color: return {190, 130, 80};
    case Group::Properties: return {250, 160, 80};
    case Group::Character: return {270, 160, 80};
    case Group::Navigator: return {210, 140, 80};
    case Group::History: return {280, 220, 80};
    case Group::Layers: return {320, 200, 140};
  }
  // Reached only by a value outside the six enumerators; every size is then zero.
  return {};
}

// Works in three steps: starting heights, two shrinking passes, then the rest to the fill group.
// With Color, Navigator and Layers unsized in 600, the first overflow is 500 + 400 + 12 - 600 =
// 312. Navigator gives 70 and Color 60, the second pass has no overflow, and Layers gets 600 - 270
// - 12 = 318.
std::vector<float> stated_heights(const std::vector<Group>& shown, const std::vector<bool>& folded,
                                  const std::map<Group, float>& stored, float available,
                                  float header) {
  const float avail = std::isfinite(available) && available > 0 ? available : 0;
  const int n = int(shown.size());
  // The last expanded group takes the leftover height; -1 stays when nothing is expanded,
  // including an empty column.
  int fill = -1;
  for (int i = 0; i < n; ++i)
    if (!folded[i]) fill = i;
  std::vector<float> h(n);
  // The fill group starts at 0 so that total() counts only the others. A stored -50 becomes the
  // hard minimum and 5000 becomes 4000, while NaN or infinity falls back to the preset.
  for (int i = 0; i < n; ++i) {
    const GroupSizes g = sizes_of(shown[i]);
    const auto it = stored.find(shown[i]);
    if (folded[i])
      h[i] = header;
    else if (i == fill)
      h[i] = 0;
    else if (it != stored.end() && std::isfinite(it->second))
      h[i] = std::clamp(it->second, g.hard, 4000.0f);
    else
      h[i] = g.preset;
  }
  // Must precede the code below, which indexes with fill.
  if (fill < 0) return h;
  const float gaps = 6.0f * float(n - 1);
  const auto total = [&] {
    float s = 0;
    for (float v : h) s += v;
    return s;
  };
  const GroupSizes f = sizes_of(shown[fill]);
  // First only the groups the user never sized, down to their soft minimums; then every group,
  // down to its hard minimum.
  for (const bool every : {false, true}) {
    const float reserve = every ? f.hard : (shown[fill] == Group::Layers ? 500.0f : 80.0f);
    float overflow = reserve + total() + gaps - avail;
    // Nearest to the fill group gives first. Starting above it skips nothing, as everything below
    // it is folded.
    for (int i = fill - 1; i >= 0 && overflow > 0; --i) {
      // Tests for a stored entry, not a usable one: a group stored as NaN starts at its preset yet
      // is still passed over in the first pass.
      if (folded[i] || (!every && stored.contains(shown[i]))) continue;
      const float floor = every ? sizes_of(shown[i]).hard : sizes_of(shown[i]).soft;
      const float give = std::min(std::max(h[i] - floor, 0.0f), overflow);
      h[i] -= give;
      overflow -= give;
    }
  }
  // h[fill] is still 0 here. The hard minimum wins when room runs out, so the column can end up
  // taller than avail.
  h[fill] = std::max(f.hard, avail - total() - gaps);
  return h;
}

TEST(DockLayoutHeights, RandomLayoutsFollowTheRule) {
  // The fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937 rng(20261228);
  const std::vector<Group> all = {Group::Color,     Group::Properties, Group::Character,
                                  Group::Navigator, Group::History,    Group::Layers};
  const float odd_heights[] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -50.0f,
                               0.0f,
                               3.0f,
                               1e38f,
                               5000.0f};
  const float odd_available[] = {std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::infinity(), -10.0f, 0.0f, 1e9f};
  for (int round = 0; round < 2000; ++round) {
    std::vector<Group> shown = all;
    std::shuffle(shown.begin(), shown.end(), rng);
    // Cutting the shuffled list gives a random subset in random order, from empty to all six.
    shown.resize(std::uniform_int_distribution<std::size_t>(0, all.size())(rng));
    DockLayout layout;
    std::vector<bool> folded;
    for (const Group g : shown) {
      folded.push_back(rng() % 4 == 0);
      if (folded.back()) layout.collapsed.push_back(g);
      switch (rng() % 4) {
        case 0: break;  // never sized
        case 1: layout.heights[g] = odd_heights[rng() % std::size(odd_heights)]; break;
        // The range starts below every hard minimum, so clamping is exercised here too.
        default:
          layout.heights[g] = std::uniform_real_distribution<float>(50.0f, 700.0f)(rng);
          break;
      }
    }
    const float available = rng() % 8 == 0
                                ? odd_available[rng() % std::size(odd_available)]
                                : std::uniform_real_distribution<float>(0.0f, 2400.0f)(rng);
    const float header = 28.0f;
    const auto got = layout.heights_for(shown, available, header);
    const auto want = stated_heights(shown, folded, layout.heights, available, header);
    ASSERT_EQ(got.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      ASSERT_EQ(got[i].first, shown[i]) << "round " << round;
      // Compares within a few units in the last place, so a different summing order may pass; NaN
      // never does.
      ASSERT_FLOAT_EQ(got[i].second, want[i]) << "round " << round << " item " << i;
    }
  }
}

}  // namespace
}  // namespace dock_random_test
