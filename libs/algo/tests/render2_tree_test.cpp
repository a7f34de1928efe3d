// The Tree generator: its species table and light directions, repeatable growth, and the
// structure that each habit and option gives the primitive list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "corvanthel_algo/render2.hpp"

namespace corvanthel_algo::render2 {
namespace render2_tree_test {
namespace {

using corvanthel_geom::Rect;
using Rgb = std::array<float, 3>;

// Every tree in these tests grows on this one canvas, so two primitive lists can differ only
// through their options.
constexpr Rect kCanvas{0, 0, 400, 300};

// One expected row of the species table. The rows are filled by position, so the field order here
// must match the order of the values in each row; swapping two floats would still compile. An
// empty fruit means that the species bears none.
struct SpeciesRow {
  std::string_view name;
  TreeHabit habit;
  int leaf, depth, branches;
  float spread, ratio, trunk, droop, wobble, thickness;
  Rgb leaf_rgb, bark_rgb;
  std::optional<Rgb> fruit;
};

// Walks the table once and compares each field of a species with its expected row, then checks how
// numbers outside 1 to 34 are resolved.
TEST(TreeTest, SpeciesTableWhole) {
  using enum TreeHabit;
  const SpeciesRow rows[] = {
      {"Oak",
       Spreading,
       1,
       5,
       3,
       38,
       0.72f,
       0.35f,
       0.05f,
       0.35f,
       0.035f,
       {0.24f, 0.52f, 0.16f},
       {0.36f, 0.25f, 0.16f},
       {}},
      {"Maple",
       Spreading,
       4,
       5,
       3,
       34,
       0.74f,
       0.32f,
       0,
       0.25f,
       0.03f,
       {0.3f, 0.55f, 0.15f},
       {0.36f, 0.25f, 0.16f},
       {}},
      {"Pine",
       Conifer,
       3,
       3,
       2,
       70,
       0.5f,
       0.15f,
       0.25f,
       0.1f,
       0.025f,
       {0.12f, 0.36f, 0.14f},
       {0.36f, 0.25f, 0.16f},
       {}},
      {"Palm",
       Palm,
       7,
       1,
       9,
       0,
       0,
       0.85f,
       0,
       0.15f,
       0.022f,
       {0.25f, 0.5f, 0.18f},
       {0.55f, 0.45f, 0.32f},
       {}},
      {"Birch",
       Spreading,
       2,
       5,
       2,
       28,
       0.75f,
       0.4f,
       0.1f,
       0.3f,
       0.02f,
       {0.45f, 0.65f, 0.2f},
       {0.88f, 0.86f, 0.82f},
       {}},
      {"Weeping Willow",
       Spreading,
       6,
       5,
       3,
       40,
       0.78f,
       0.3f,
       0.9f,
       0.2f,
       0.035f,
       {0.45f, 0.62f, 0.22f},
       {0.45f, 0.42f, 0.38f},
       {}},
      {"Cherry Blossom",
       Spreading,
       5,
       5,
       3,
       42,
       0.7f,
       0.3f,
       0,
       0.45f,
       0.03f,
       {0.98f, 0.75f, 0.82f},
       {0.3f, 0.2f, 0.17f},
       {}},
      {"Bamboo",
       Clump,
       6,
       1,
       5,
       6,
       0,
       1,
       0,
       0.05f,
       0.012f,
       {0.35f, 0.6f, 0.2f},
       {0.55f, 0.65f, 0.3f},
       {}},
      {"Cypress",
       Spreading,
       3,
       5,
       3,
       10,
       0.8f,
       0.1f,
       -0.1f,
       0.1f,
       0.02f,
       {0.12f, 0.36f, 0.14f},
       {0.36f, 0.25f, 0.16f},
       {}},
      {"Baobab",
       Spreading,
       1,
       3,
       4,
       50,
       0.55f,
       0.65f,
       0,
       0.3f,
       0.09f,
       {0.35f, 0.55f, 0.2f},
       {0.55f, 0.47f, 0.4f},
       {}},
      {"Ginkgo",
       Spreading,
       4,
       4,
       3,
       30,
       0.72f,
       0.35f,
       0,
       0.2f,
       0.025f,
       {0.75f, 0.75f, 0.2f},
       {0.45f, 0.42f, 0.38f},
       {}},
      {"Spruce",
       Conifer,
       3,
       3,
       2,
       80,
       0.45f,
       0.1f,
       0.45f,
       0.08f,
       0.025f,
       {0.1f, 0.3f, 0.2f},
       {0.36f, 0.25f, 0.16f},
       {}},
      {"Bare Winter Tree",
       Spreading,
       0,
       6,
       2,
       34,
       0.74f,
       0.3f,
       0.05f,
       0.35f,
       0.03f,
       {0.24f, 0.52f, 0.16f},
       {0.3f, 0.25f, 0.22f},
       {}},
      {"Apple",
       Spreading,
       1,
       5,
       3,
       46,
       0.68f,
       0.3f,
       0.1f,
       0.4f,
       0.03f,
       {0.24f, 0.52f, 0.16f},
       {0.36f, 0.25f, 0.16f},
       Rgb{0.85f, 0.1f, 0.1f}},
      {"Acacia",
       Spreading,
       1,
       4,
       3,
       55,
       0.75f,
       0.45f,
       -0.25f,
       0.25f,
       0.03f,
       {0.35f, 0.5f, 0.18f},
       {0.36f, 0.25f, 0.16f},
       {}},
      {"Poplar",
       Spreading,
       2,
       5,
       3,
       12,
       0.8f,
       0.15f,
       -0.15f,
       0.1f,
       0.025f,
       {0.3f, 0.55f, 0.15f},
       {0.45f, 0.42f, 0.38f},
       {}},
      {"Elm",
       Spreading,
       2,
       5,
       2,
       24,
       0.8f,
       0.3f,
       0.15f,
       0.25f,
       0.032f,
       {0.24f, 0.52f, 0.16f},
       {0.36f, 0.25f, 0.16f},
       {}},
      {"Magnolia",
       Spreading,
       5,
       4,
       3,
       40,
       0.7f,
       0.3f,
       0,
       0.3f,
       0.03f,
       {0.98f, 0.9f, 0.92f},
       {0.35f, 0.28f, 0.25f},
       Rgb{0.85f, 0.5f, 0.65f}},
      {"Banana",
       Palm,
       7,
       1,
       7,
       0,
       0,
       0.6f,
       0,
       0.05f,
       0.04f,
       {0.45f, 0.7f, 0.2f},
       {0.5f, 0.6f, 0.3f},
       {}},
      {"Bonsai",
       Spreading,
       1,
       4,
       3,
       60,
       0.6f,
       0.45f,
       0.2f,
       0.7f,
       0.05f,
       {0.12f, 0.36f, 0.14f},
       {0.4f, 0.3f, 0.22f},
       {}},
      {"Jacaranda",
       Spreading,
       5,
       5,
       3,
       44,
       0.72f,
       0.3f,
       0,
       0.35f,
       0.03f,
       {0.6f, 0.45f, 0.85f},
       {0.36f, 0.25f, 0.16f},
       {}},
      {"Autumn Maple",
       Spreading,
       4,
       5,
       3,
       34,
       0.74f,
       0.32f,
       0,
       0.25f,
       0.03f,
       {0.85f, 0.3f, 0.1f},
       {0.36f, 0.25f, 0.16f},
       {}},
      {"Golden Autumn",
       Spreading,
       1,
       5,
       3,
       36,
       0.72f,
       0.33f,
       0.05f,
       0.3f,
       0.03f,
       {0.9f, 0.7f, 0.15f},
       {0.36f, 0.25f, 0.16f},
       {}},
      {"Olive",
       Spreading,
       6,
       4,
       3,
       48,
       0.68f,
       0.35f,
       0.1f,
       0.6f,
       0.04f,
       {0.5f, 0.58f, 0.42f},
       {0.45f, 0.42f, 0.38f},
       Rgb{0.25f, 0.28f, 0.12f}},
      {"Fir",
       Conifer,
       3,
       3,
       2,
       75,
       0.5f,
       0.12f,
       0.15f,
       0.05f,
       0.025f,
       {0.12f, 0.38f, 0.22f},
       {0.36f, 0.25f, 0.16f},
       {}},
      {"Cedar",
       Conifer,
       3,
       3,
       3,
       88,
       0.6f,
       0.2f,
       0,
       0.15f,
       0.03f,
       {0.2f, 0.4f, 0.25f},
       {0.36f, 0.25f, 0.16f},
       {}},
      {"Lemon",
       Spreading,
       2,
       4,
       3,
       45,
       0.68f,
       0.3f,
       0.05f,
       0.35f,
       0.03f,
       {0.12f, 0.36f, 0.14f},
       {0.36f, 0.25f, 0.16f},
       Rgb{0.98f, 0.88f, 0.15f}},
      {"Wisteria",
       Spreading,
       5,
       5,
       3,
       45,
       0.72f,
       0.3f,
       0.7f,
       0.3f,
       0.03f,
       {0.7f, 0.55f, 0.9f},
       {0.35f, 0.3f, 0.27f},
       {}},
      {"Young Sapling",
       Spreading,
       2,
       3,
       2,
       30,
       0.7f,
       0.45f,
       0,
       0.2f,
       0.015f,
       {0.4f, 0.7f, 0.2f},
       {0.45f, 0.35f, 0.22f},
       {}},
      {"Dead Tree",
       Spreading,
       0,
       5,
       2,
       45,
       0.68f,
       0.4f,
       0.1f,
       0.8f,
       0.035f,
       {0.24f, 0.52f, 0.16f},
       {0.32f, 0.29f, 0.26f},
       {}},
      {"Coconut Palm",
       Palm,
       7,
       1,
       11,
       0,
       0,
       0.88f,
       0,
       0.35f,
       0.018f,
       {0.3f, 0.55f, 0.15f},
       {0.6f, 0.5f, 0.36f},
       Rgb{0.4f, 0.3f, 0.15f}},
      {"Shrub",
       Spreading,
       1,
       4,
       4,
       55,
       0.7f,
       0.05f,
       0,
       0.35f,
       0.02f,
       {0.24f, 0.52f, 0.16f},
       {0.36f, 0.25f, 0.16f},
       {}},
      {"Plum Blossom",
       Spreading,
       5,
       5,
       2,
       48,
       0.7f,
       0.3f,
       0.1f,
       0.6f,
       0.03f,
       {0.95f, 0.6f, 0.7f},
       {0.25f, 0.18f, 0.15f},
       {}},
      {"Cloud Pine",
       Spreading,
       3,
       4,
       3,
       70,
       0.65f,
       0.35f,
       0.2f,
       0.5f,
       0.035f,
       {0.15f, 0.4f, 0.2f},
       {0.35f, 0.27f, 0.2f},
       {}},
  };
  // An assertion rather than an expectation: the loop below indexes up to rows[33], so a shorter
  // table has to stop the test here.
  ASSERT_EQ(std::size(rows), 34u);
  // Species numbers count from 1 while the rows and the name list count from 0, so species 3
  // (Pine) is compared with index 2.
  for (std::uint32_t n = 1; n <= 34; ++n) {
    const SpeciesRow& r = rows[n - 1];
    const TreeSpecies& s = tree_species(n);
    EXPECT_EQ(s.name, r.name);
    EXPECT_EQ(tree_type_names()[n - 1], r.name);
    EXPECT_EQ(s.habit, r.habit) << r.name;
    EXPECT_EQ(int(s.leaf_shape), r.leaf) << r.name;
    EXPECT_EQ(int(s.depth), r.depth) << r.name;
    EXPECT_EQ(int(s.branches), r.branches) << r.name;
    // The six floats are compared exactly, as one array. That works because both sides must come
    // from the same decimal values in single precision; a value computed at run time could miss by
    // a rounding step.
    EXPECT_EQ((std::array{s.spread, s.length_ratio, s.trunk, s.droop, s.wobble, s.thickness}),
              (std::array{r.spread, r.ratio, r.trunk, r.droop, r.wobble, r.thickness}))
        << r.name;
    EXPECT_EQ(s.leaf, r.leaf_rgb) << r.name;
    EXPECT_EQ(s.bark, r.bark_rgb) << r.name;
    // Two empty optionals are equal and an empty one differs from a filled one, so this checks
    // both whether there is fruit and its colour.
    EXPECT_EQ(s.fruit, r.fruit) << r.name;
  }
  // Numbers out of range go to the nearest end of the table: 0 to the first row, 35 and the
  // largest 32-bit value to the last.
  EXPECT_EQ(tree_species(0).name, "Oak");
  EXPECT_EQ(tree_species(35).name, "Cloud Pine");
  EXPECT_EQ(tree_species(0xffffffffu).name, "Cloud Pine");
}

// Directions 1 to 5 advance by an eighth of a turn from pi, and the fifth, a full turn, is given
// as 0 rather than 2 pi. Direction 0 shares the angle of 1, and 6 shares that of 5.
TEST(TreeTest, LightDirections) {
  constexpr float pi = std::numbers::pi_v<float>;
  const std::array<float, 7> want{pi, pi, 5 * pi / 4, 3 * pi / 2, 7 * pi / 4, 0, 0};
  for (std::uint32_t d = 0; d < want.size(); ++d)
    EXPECT_FLOAT_EQ(tree_light_angle(d), want[d]) << d;
  // A number far past the table gives the same angle as its last entries, exactly 0.
  EXPECT_EQ(tree_light_angle(1000), 0.0f);
}

// The same options give the same list on every run and thread; the seed, the raw species number
// and the light change it.
TEST(TreeTest, RepeatableGrowth) {
  // These five cover the four habits: Oak and Cloud Pine are spreading, Pine is a conifer, Palm a
  // palm and Bamboo a clump.
  for (std::uint32_t type : {1u, 3u, 4u, 8u, 34u}) {
    TreeOptions o;
    o.base_tree_type = type;
    o.seed = 9;
    const std::vector<Prim> first = tree(o, kCanvas);
    // Two empty lists would compare equal, so without this the repeat checks could pass with
    // nothing drawn.
    ASSERT_FALSE(first.empty());
    // The four results exist before a thread starts, so each thread writes its own element and the
    // outer vector is not resized under them.
    std::vector<std::vector<Prim>> others(4);
    {
      // The jthreads join when this vector is destroyed at the end of the block. The block must
      // therefore close before the results are read, or the comparison would race with the
      // writers.
      std::vector<std::jthread> threads;
      // Capturing by reference is sound here because out names an element of others, and both that
      // element and o outlive the joined threads. The options are not changed while the threads
      // run.
      for (auto& out : others) threads.emplace_back([&] { out = tree(o, kCanvas); });
    }
    for (const auto& other : others) EXPECT_EQ(other, first) << type;
    TreeOptions seeded = o;
    seeded.seed = 10;
    EXPECT_NE(tree(seeded, kCanvas), first) << type;
  }
  // Numbers 0 and 1 both resolve to the Oak row, so a difference between their trees cannot come
  // from the table and must come from the raw number.
  TreeOptions zero, one;
  zero.base_tree_type = 0;
  one.base_tree_type = 1;
  EXPECT_NE(tree(zero, kCanvas), tree(one, kCanvas)) << "one row, two random streams";
  // Species 35 is drawn as Cloud Pine: needle leaves in its colours.
  TreeOptions past;
  past.base_tree_type = 35;
  past.flat_shading = true;
  std::size_t needles = 0;
  for (const Prim& p : tree(past, kCanvas)) {
    // Cloud Pine's leaf green is 0.4 and its bark green 0.27, so a threshold of 0.3 separates
    // needles from wood by colour alone.
    if (p.c0[1] > 0.3f) {  // brighter than the bark's green at its brightest
      ++needles;
      EXPECT_TRUE(std::holds_alternative<Capsule>(p.shape));
      // A brightness factor common to all channels cancels in the ratio of red to green, so this
      // checks the hue whatever the shade: 0.15 / 0.4 = 0.375.
      EXPECT_NEAR(p.c0[0] / p.c0[1], 0.15 / 0.4, 1e-5);
    }
  }
  // The checks in the loop run only for primitives that pass the colour test; this count keeps
  // them from passing because nothing matched.
  EXPECT_GT(needles, 100u);
}

// Limbs are runs of segments whose radii join; a new limb starts where they do not.
std::size_t limb_count(const std::vector<Prim>& prims) {
  // Expects capsules alone, in growth order; std::get throws on another shape. Segments with radii
  // 4 to 3, 3 to 2 and 5 to 1 count as two limbs, because 5 does not continue from 2.
  std::size_t limbs = 0;
  // No radius is negative, so the first segment is counted as a new limb. An empty list gives 0.
  float last = -1;
  for (const Prim& p : prims) {
    const auto& c = std::get<Capsule>(p.shape);
    // The comparison is exact, so it relies on a segment starting with the very float that the one
    // before it ended with.
    if (c.r0 != last) ++limbs;
    last = c.r1;
  }
  return limbs;
}

// Leafless species draw branches only, the Bare Winter Tree its trunk and 126 limbs; without
// leaves spreading and conifer trees draw only bark, a palm only its ribs and fruit.
TEST(TreeTest, StructureOfTheHabits) {
  // These options are changed step by step and reused through the test, so the order of the
  // sections matters: the leaves switched off below stay off until the amount is set again.
  TreeOptions o;
  for (const std::uint32_t type : {13u, 30u}) {
    o.base_tree_type = type;
    const auto prims = tree(o, kCanvas);
    for (const Prim& p : prims) ASSERT_TRUE(std::holds_alternative<Capsule>(p.shape)) << type;
    // Bare Winter Tree has depth 6 and 2 branches per fork: 2 + 4 + 8 + 16 + 32 + 64 = 126 limbs,
    // and the trunk makes 127.
    if (type == 13) {
      EXPECT_EQ(limb_count(prims), 127u);
    }
  }
  o.leaves_amount = 0;
  // Oak, Pine and Cherry Blossom have leaf colours whose ratio of red to green differs from that
  // of their bark (Oak 0.46 against 1.44), so a stray leaf would fail the ratio check below.
  for (const std::uint32_t type : {1u, 3u, 7u}) {
    o.base_tree_type = type;
    const Rgb bark = tree_species(type).bark;
    for (const Prim& p : tree(o, kCanvas)) {
      ASSERT_TRUE(std::holds_alternative<Capsule>(p.shape)) << type;
      ASSERT_NEAR(p.c0[0] / p.c0[1], bark[0] / bark[1], 1e-5) << type;
    }
  }
  o.base_tree_type = 31;  // Coconut Palm: 11 fronds of 10 ribs, 4 fruit
  const auto bare_palm = tree(o, kCanvas);
  // 12 primitives come ahead of the ribs, then 11 × 10 ribs, then the fruit.
  EXPECT_EQ(bare_palm.size(), 12u + 110u + 4u);
  // With flat shading the palm's keys are 0.9 (ribs), 1 (leaflets) and 2 (fruit): the leaf list
  // holds the ribs in growth order, each frond a chain, then 3 pairs of leaflets per rib, then
  // the fruit.
  o.leaves_amount = 100;
  o.flat_shading = true;
  const auto palm = tree(o, kCanvas);
  // Each of the 110 ribs adds 3 pairs of leaflets, 660 in all, for a total of 786. The size is
  // asserted first because the loops below index by these fixed offsets.
  ASSERT_EQ(palm.size(), 12u + 110u + 660u + 4u);
  for (std::size_t i = 12; i < 122; ++i) {
    const auto& rib = std::get<Capsule>(palm[i].shape);
    // Every tenth rib, at 12, 22, 32 and so on, opens a new frond and has no predecessor to join.
    // Rib 23 must start exactly where rib 22 ends.
    if ((i - 12) % 10 != 0) {
      const auto& before = std::get<Capsule>(palm[i - 1].shape);
      ASSERT_EQ(rib.x0, before.x1) << i;
      ASSERT_EQ(rib.y0, before.y1) << i;
    }
  }
  // The leaflets fill 122 to 781, that is 12 + 110 up to 122 + 660, and each tapers to the same
  // end radius.
  for (std::size_t i = 122; i < 782; ++i) {
    ASSERT_TRUE(std::holds_alternative<Capsule>(palm[i].shape)) << i;
    ASSERT_EQ(std::get<Capsule>(palm[i].shape).r1, 0.3f) << i;
  }
  // What remains is the 4 fruit, told from the leaflets by their shape.
  for (std::size_t i = 782; i < palm.size(); ++i)
    ASSERT_TRUE(std::holds_alternative<Ellipse>(palm[i].shape)) << i;
  // Flat shading gives broad leaves the centre colour leaf × 1.1 and the rim leaf × 0.8.
  TreeOptions flat;
  // The species is left at its default, and the colours are compared with species 1, so the
  // default has to draw Oak's leaves.
  flat.flat_shading = true;
  const Rgb leaf = tree_species(1).leaf;
  std::size_t leaves = 0;
  for (const Prim& p : tree(flat, kCanvas)) {
    // The bark is drawn with other shapes, so the ellipses here are the broad leaves.
    if (!std::holds_alternative<Ellipse>(p.shape)) continue;
    ++leaves;
    for (std::size_t k = 0; k < 3; ++k) {
      // For Oak's green of 0.52 the centre is 0.572 and the rim 0.416.
      ASSERT_FLOAT_EQ(p.c0[k], leaf[k] * 1.1f);
      ASSERT_FLOAT_EQ(p.c1[k], leaf[k] * 0.8f);
    }
  }
  EXPECT_GT(leaves, 100u);
}

}  // namespace
}  // namespace render2_tree_test
}  // namespace corvanthel_algo::render2
