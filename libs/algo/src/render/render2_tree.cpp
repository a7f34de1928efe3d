// The Tree generator: the species table, growth by limbs, branches and leaves from one seeded
// random stream, and the four habits.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "core/render_shared.hpp"
#include "corvanthel_algo/render2.hpp"
#include "corvanthel_base/saturating.hpp"

namespace corvanthel_algo::render2 {

namespace {

using corvanthel_geom::Rect;
using render_shared::clamp_or;
using render_shared::RenderStream;
using Rgb = std::array<float, 3>;

constexpr float kTreePi = std::numbers::pi_v<float>;
constexpr float kDegree = 0.017453292f;

using enum TreeHabit;
constexpr Rgb kBrown{0.36f, 0.25f, 0.16f};
constexpr Rgb kGrey{0.45f, 0.42f, 0.38f};
constexpr Rgb kGreen{0.24f, 0.52f, 0.16f};
constexpr Rgb kDark{0.12f, 0.36f, 0.14f};

// Row order is the numbering used by tree_species, where type 1 is the first row, so inserting a
// row in the middle renumbers the types after it. The last field is the fruit colour; where it is
// {} the growing code skips fruit.
constexpr std::array<TreeSpecies, 34> kSpecies{{
    {"Oak", Spreading, 1, 5, 3, 38, 0.72f, 0.35f, 0.05f, 0.35f, 0.035f, kGreen, kBrown, {}},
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
     kBrown,
     {}},
    {"Pine", Conifer, 3, 3, 2, 70, 0.5f, 0.15f, 0.25f, 0.1f, 0.025f, kDark, kBrown, {}},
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
     kGrey,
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
    {"Cypress", Spreading, 3, 5, 3, 10, 0.8f, 0.1f, -0.1f, 0.1f, 0.02f, kDark, kBrown, {}},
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
     kGrey,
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
     kBrown,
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
     kGreen,
     {0.3f, 0.25f, 0.22f},
     {}},
    {"Apple", Spreading, 1, 5, 3, 46, 0.68f, 0.3f, 0.1f, 0.4f, 0.03f, kGreen, kBrown,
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
     kBrown,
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
     kGrey,
     {}},
    {"Elm", Spreading, 2, 5, 2, 24, 0.8f, 0.3f, 0.15f, 0.25f, 0.032f, kGreen, kBrown, {}},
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
     kDark,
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
     kBrown,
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
     kBrown,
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
     kBrown,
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
     kGrey,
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
     kBrown,
     {}},
    {"Cedar", Conifer, 3, 3, 3, 88, 0.6f, 0.2f, 0, 0.15f, 0.03f, {0.2f, 0.4f, 0.25f}, kBrown, {}},
    {"Lemon", Spreading, 2, 4, 3, 45, 0.68f, 0.3f, 0.05f, 0.35f, 0.03f, kDark, kBrown,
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
     kGreen,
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
    {"Shrub", Spreading, 1, 4, 4, 55, 0.7f, 0.05f, 0, 0.35f, 0.02f, kGreen, kBrown, {}},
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
}};

// Built from the species table at compile time, so names and rows cannot drift apart.
constexpr std::array<std::string_view, 34> kNames = [] {
  std::array<std::string_view, 34> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kSpecies[i].name;
  return names;
}();

// Rounds half away from zero to a count; 0 for a value that is not a number.
std::uint32_t round_count(float v) {
  return corvanthel_base::saturating_cast<std::uint32_t>(std::round(v));
}

// An angle taken into −π..π.
float wrap(float a) { return std::atan2(std::sin(a), std::cos(a)); }

std::array<float, 4> opaque(const Rgb& c, float k) {
  // The clamp allows shade factors above 1, which lit foliage reaches.
  return {std::clamp(c[0] * k, 0.0f, 1.0f), std::clamp(c[1] * k, 0.0f, 1.0f),
          std::clamp(c[2] * k, 0.0f, 1.0f), 1.0f};
}

Prim segment(float r0, float r1, float x0, float y0, float x1, float y1, std::array<float, 4> c0,
             std::array<float, 4> c1) {
  return {Prim::Capsule{r0, r1, x0, y0, x1, y1}, c0, c1, 1.0f, PrimBlend::Over};
}

Prim oval(float rx, float ry, float angle, float cx, float cy, std::array<float, 4> c0,
          std::array<float, 4> c1) {
  return {Prim::Ellipse{rx, ry, angle, cx, cy}, c0, c1, 1.0f, PrimBlend::Over};
}

struct Point {
  float x, y;
};

// The growth state of one tree.
struct TreeCtx {
  // Wood in the order it grew. tree() emits it ahead of the foliage.
  std::vector<Prim> branches;
  // Foliage and fruit, each with a sort key that starts from its shade. The list is in growth
  // order until sort_by_key runs.
  std::vector<std::pair<float, Prim>> leaves;
  // Species and options are held by reference and must outlive the growth.
  const TreeSpecies& species;
  const TreeOptions& options;
  // One stream feeds all parts of the tree, so an added, removed or reordered draw changes
  // whatever grows after it.
  RenderStream rng;
  // Unit vector toward the light, in the same axes as the picture.
  Point light;
  // Reference point for the shading, 0.65 of the tree's height above the base and not the measured
  // middle of the leaves.
  Point crown;
  Rgb bark;
  Rgb leaf;
  float leaf_size;

  [[nodiscard]] float leaves_fraction() const {
    return clamp_or(options.leaves_amount, 0.0f, 100.0f, 0.0f) / 100.0f;
  }

  // The shade of foliage at (x, y): brighter facing the light, with a random jitter.
  float shade(float x, float y) {
    // Returns before the draw, so flat shading also shifts the random values used afterwards.
    if (options.flat_shading) return 1.0f;
    const float jitter = rng.next();
    const float dx = x - crown.x, dy = y - crown.y;
    // The light term is the cosine between the light and the direction from the crown point, times
    // 0.32. With the jitter the shade lies within 0.34..1.22. The max avoids dividing by zero at
    // the crown point itself.
    return (2.0f * jitter - 1.0f) * 0.12f +
           0.32f * (dx * light.x + dy * light.y) / std::max(std::hypot(dx, dy), 1.0f) + 0.78f;
  }

  // One limb of 2 to 10 tapering segments, bent by the wobble and pulled down by the droop.
  std::pair<Point, float> limb(Point at, float angle, float length, float w0, float w1, float t) {
    // One segment per 6 units within the limits: length 45 gives 7, length 5 gives 2, length 200
    // gives 10.
    const std::uint32_t n = std::clamp(
        corvanthel_base::saturating_cast<std::uint32_t>(std::floor(length / 6.0f)), 2u, 10u);
    const float step = length / float(n);
    const auto colour = opaque(bark, 0.9f + 0.2f * t);
    for (std::uint32_t k = 0; k < n; ++k) {
      // The turns accumulate from segment to segment, so the limb curves instead of zigzagging
      // around a fixed direction.
      angle += species.wobble * (2.0f * rng.next() - 1.0f) * 0.25f;
      // Turns a share of the way toward straight down, and away from it for a species with
      // negative droop. wrap picks the shorter way round. The trunk passes t = 0 and is not
      // affected.
      angle += t * species.droop * 0.12f * wrap(kTreePi / 2.0f - angle);
      const Point end{at.x + step * std::cos(angle), at.y + step * std::sin(angle)};
      // Each segment starts with the radius the previous one ended with, so the taper has no
      // steps.
      branches.push_back(segment(w0 + (w1 - w0) * float(k) / float(n),
                                 w0 + (w1 - w0) * float(k + 1) / float(n), at.x, at.y, end.x, end.y,
                                 colour, colour));
      at = end;
      // Leaves along the limb grow on the outermost level, where t reaches 1. The draw comes last
      // in the condition, so it is consumed just for segments that pass the other tests.
      if (k > 0 && t > 0.99f && species.leaf_shape != 0 && rng.next() < leaves_fraction() * 0.9f)
        add_leaf(at, angle);
    }
    // The end point and the final, bent angle let the forks continue where the limb really went.
    return {at, angle};
  }

  // Grows one limb, then either forks into the next level or, at the species' depth, ends in a
  // cluster of leaves. The work multiplies per level: with depth 5 and 3 branches one call at
  // depth 1 grows 1 + 3 + 9 + 27 + 81 = 121 limbs.
  void branch(std::uint32_t depth, Point at, float angle, float length, float width) {
    const float levels = float(std::max(species.depth, 1u));
    const auto [end, beta] = limb(at, angle, length, width, 0.62f * width, float(depth) / levels);
    if (depth < species.depth) {
      const std::uint32_t forks = species.branches;
      const float spread = species.spread * kDegree;
      for (std::uint32_t i = 0; i < forks; ++i) {
        // Taken before the recursive call, which uses many more draws from the same stream.
        const float d1 = rng.next(), d2 = rng.next(), d3 = rng.next();
        // Spreads the forks over −1..1; a single fork goes straight on, which also avoids dividing
        // by zero.
        const float place = forks == 1 ? 0.0f : 2.0f * float(i) / float(forks - 1) - 1.0f;
        // A fork turns by its place times the spread, plus up to 35% of the spread at random. Its
        // length is 0.8 to 1.1 times the parent's length times the species' ratio.
        branch(depth + 1, end, beta + spread * place + spread * (2.0f * d1 - 1.0f) * 0.35f,
               length * species.length_ratio * (0.3f * d2 + 0.8f),
               0.62f * width * (0.2f * d3 + 0.75f));
      }
      return;
    }
    if (species.leaf_shape == 0) return;
    // Nine leaves at a full amount. Half the amount gives 4.5, which rounds up to 5.
    const std::uint32_t count = round_count(leaves_fraction() * 9.0f);
    for (std::uint32_t i = 0; i < count; ++i) {
      const float d1 = rng.next(), d2 = rng.next();
      const float phi = 2.0f * kTreePi * d2;
      // The leaves scatter around the limb's end within half its length, and keep its final
      // direction as their base angle.
      add_leaf(
          {end.x + 0.5f * length * d1 * std::cos(phi), end.y + 0.5f * length * d1 * std::sin(phi)},
          beta);
    }
  }

  // Turns one leaf position into prims: a tuft of seven needles for shape 3, otherwise one oval
  // and, for fruiting species, now and then a fruit.
  void add_leaf(Point at, float angle) {
    const float d1 = rng.next(), d2 = rng.next();
    // Leaf size varies from 0.7 to 1.2 times the tree's leaf size.
    const float e = leaf_size * (0.50000006f * d1 + 0.7f);
    const float phi = angle + (2.0f * d2 - 1.0f) * 1.2f;
    const float m = shade(at.x, at.y);
    const std::uint8_t kind = species.leaf_shape;
    if (kind == 0) return;
    if (kind == 3) {
      for (std::uint32_t j = 0; j < 7; ++j) {
        const float q1 = rng.next(), q2 = rng.next(), q3 = rng.next();
        // The seven needles fan over 2.4 radians around phi, the fourth on its axis, each with up
        // to 0.15 of random turn.
        const float psi = phi + (float(j) / 6.0f - 0.5f) * 2.4f + (2.0f * q1 - 1.0f) * 0.15f;
        const float len = e * (0.6f * q2 + 1.1f);
        // Each needle gets its own shade, which is also its sort key, so the needles of one tuft
        // can be interleaved with those of others.
        const float s = m + (2.0f * q3 - 1.0f) * 0.1f;
        leaves.emplace_back(s, segment(std::max(0.1f * e, 0.45f), std::max(0.05f * e, 0.3f), at.x,
                                       at.y, at.x + len * std::cos(psi), at.y + len * std::sin(psi),
                                       opaque(leaf, 0.85f * s), opaque(leaf, 1.1f * s)));
      }
      return;
    }
    // Semi-axes, rim factor and centre factor by leaf shape.
    struct Shape {
      float rx, ry, rim, centre;
    };
    // Rows 0 and 3 are placeholders, since these two shapes have already returned above. The index
    // stays equal to the species' leaf shape.
    constexpr std::array<Shape, 8> kShapes{{{0, 0, 0, 0},
                                            {1.0f, 0.85f, 0.8f, 1.1f},
                                            {1.2f, 0.55f, 0.8f, 1.1f},
                                            {0, 0, 0, 0},
                                            {0.9f, 1.1f, 0.75f, 1.1f},
                                            {0.75f, 0.75f, 0.85f, 1.08f},
                                            {1.6f, 0.28f, 0.8f, 1.1f},
                                            {1.6f, 0.3f, 0.8f, 1.0f}}};
    const Shape& sh = kShapes[std::min<std::size_t>(kind, 7)];
    // The small random addition separates leaves of equal shade, as under flat shading, where they
    // would otherwise stay in growth order.
    const float key = m + 0.05f * rng.next();
    leaves.emplace_back(key, oval(sh.rx * e, sh.ry * e, kind == 5 ? 0.0f : phi, at.x, at.y,
                                  opaque(leaf, sh.centre * m), opaque(leaf, m * sh.rim)));
    if (!species.fruit) return;
    // About one leaf in eight carries a fruit. The species test stands before this draw, so trees
    // without fruit do not spend it.
    if (rng.next() >= 0.12f) return;
    const float f1 = rng.next(), f2 = rng.next();
    const float r = std::max(0.45f * e, 1.0f);
    // Adding a whole 1 to the key moves the fruit behind the ordinary leaves in the sorted order,
    // so it is not buried under them.
    leaves.emplace_back(
        m + 1.0f, oval(r, r, 0.0f, at.x + (2.0f * f1 - 1.0f) * e, at.y + (2.0f * f2 - 1.0f) * e,
                       opaque(*species.fruit, 1.15f * m), opaque(*species.fruit, 0.75f * m)));
  }
};

// Grows a trunk, then a ring of first-level branches from its top that fork through ctx.branch.
// The branch length is chosen so that all levels together fill the height left above the trunk.
void grow_spreading(TreeCtx& ctx, Point base, float height, float h, float trunk_radius) {
  const TreeSpecies& sp = ctx.species;
  // With height 400, factor 1 and trunk share 0.35 the trunk is 140 long. The cap at 92% of the
  // height leaves room for the crown when the factor is large.
  const float lt = std::min(h * height * sp.trunk, 0.92f * height);
  const auto [top, a] =
      ctx.limb(base, -kTreePi / 2.0f, std::max(lt, 1.0f), trunk_radius, 0.75f * trunk_radius, 0.0f);
  float e = 0.0f, power = 1.0f;
  // Sums 1 + r + r² and so on, one term per level: depth 3 at ratio 0.5 gives 1.75. This is how
  // many first-branch lengths a full chain of levels spans.
  for (std::uint32_t i = 0; i < sp.depth; ++i, power *= sp.length_ratio) e += power;
  // At least two, because the fan below divides by n − 1.
  const std::uint32_t n = std::max(sp.branches, 2u);
  for (std::uint32_t i = 0; i < n; ++i) {
    const float r1 = ctx.rng.next(), r2 = ctx.rng.next();
    // The branches fan over 80% of the species' spread to both sides of the trunk's final
    // direction. Dividing the remaining height by e sets the first length, and the 0.08 floor
    // keeps branches on a tree that is nearly all trunk.
    ctx.branch(1, top,
               a + sp.spread * (kTreePi / 180.0f) * 0.8f * (2.0f * float(i) / float(n - 1) - 1.0f) +
                   (2.0f * r1 - 1.0f) * 0.15f,
               std::max(height - lt, 0.08f * height) / std::max(e, 0.5f) * 1.05f *
                   (0.85f + 0.19999993f * r2),
               0.7f * trunk_radius);
  }
}

// Runs the trunk to the full height, then hangs pairs of branches on it from the lowest whorl to
// near the tip, shorter and thinner as they rise.
void grow_conifer(TreeCtx& ctx, Point base, float height, float h, float trunk_radius) {
  const TreeSpecies& sp = ctx.species;
  const Point top =
      ctx.limb(base, -kTreePi / 2.0f, height, trunk_radius, 0.1f * trunk_radius, 0.0f).first;
  // Height of bare trunk below the first whorl, limited to 80% of the tree.
  const float hl = std::min(h * height * sp.trunk, 0.8f * height);
  // Fourteen whorls at height 300, growing with the square root of the height, so tall trees are
  // not overfilled. The limits give 8 for small trees and 35 for large ones.
  const auto whorls = corvanthel_base::saturating_cast<std::uint32_t>(
      std::clamp(std::sqrt(height / 300.0f), 0.6f, 2.5f) * 14.0f);
  const float s = sp.spread * kDegree;
  for (std::uint32_t i = 0; i < whorls; ++i) {
    const float a = float(i) / float(whorls);
    const float y = (base.y - hl) - (height - hl) * a;
    // The trunk may have wandered, so x is taken from the straight line between its base and its
    // real top to keep the whorls near it.
    const float x = base.x + (top.x - base.x) * (base.y - y) / height;
    // The 0.03 share keeps a short branch near the tip, where the second term approaches zero.
    const float len = 0.03f * height + 0.42f * (height - hl) * std::pow(1.0f - a, 0.9f);
    const float wd = std::max(0.35f * trunk_radius * (1.0f - a), 0.6f);
    const float ws = std::max(0.15f * trunk_radius, 0.5f);
    for (const float side : {-1.0f, 1.0f}) {
      const float r = ctx.rng.next();
      const float alpha = side * s - kTreePi / 2.0f + (2.0f * r - 1.0f) * 0.1f;
      // Starting at the species' last depth skips the forking: the branch is a single limb with
      // leaves along it and a cluster at its end.
      ctx.branch(sp.depth, {x, y}, alpha, len, wd);
      const float turn = alpha + side * 0.5f;
      // A smaller side branch, 40% as long, that starts further out and turns 0.6 radians more
      // toward the same side.
      ctx.branch(sp.depth, {x + 0.5f * len * std::cos(turn), y + 0.5f * len * std::sin(turn)},
                 alpha + side * 0.6f, 0.4f * len, ws);
    }
  }
}

void grow_palm(TreeCtx& ctx, Point base, float height, float h, float trunk_radius) {
  const TreeSpecies& sp = ctx.species;
  const TreeOptions& o = ctx.options;
  // The height factor counts only up to 1.15 here, so larger settings do not stretch the trunk
  // further.
  const float lt = std::max(std::min(h, 1.15f) * height * sp.trunk, 1.0f);
  const float r0 = ctx.rng.next();
  Point at = base;
  for (std::uint32_t j = 0; j < 12; ++j) {
    const float f = float(j) / 12.0f;
    // One random lean is scaled by the height along the trunk, so it starts upright and bends
    // steadily to one side.
    const float dir = (2.0f * r0 - 1.0f) * sp.wobble * f - kTreePi / 2.0f;
    const Point end{at.x + lt / 12.0f * std::cos(dir), at.y + lt / 12.0f * std::sin(dir)};
    const float radius = trunk_radius * (1.0f - 0.35f * f);
    // Two alternating shades draw the rings of the trunk.
    const auto colour = opaque(ctx.bark, j % 2 == 0 ? 1.0f : 0.85f);
    ctx.branches.push_back(
        segment(radius, 0.97f * radius, at.x, at.y, end.x, end.y, colour, colour));
    at = end;
  }
  const Point top = at;
  // The square root softens the leaf size setting: 25 halves the frond length of 100.
  const float frond =
      0.38f * height * std::sqrt(clamp_or(o.leaves_size, 10.0f, 200.0f, 10.0f) / 100.0f);
  // None to three leaflet pairs per frond piece; with none the bare ribs remain.
  const std::uint32_t pairs = round_count(ctx.leaves_fraction() * 3.0f);
  const float rib0 = std::max(0.15f * trunk_radius, 0.6f),
              rib1 = std::max(0.1f * trunk_radius, 0.4f);
  const std::uint32_t fronds = std::max(sp.branches, 1u);
  for (std::uint32_t i = 0; i < fronds; ++i) {
    const float r = ctx.rng.next();
    // The fronds start fanned over most of a circle around straight up, with up to 0.2 radians of
    // random turn.
    float alpha = (float(i) / float(fronds) - 0.5f) * kTreePi * 1.7f - kTreePi / 2.0f +
                  (2.0f * r - 1.0f) * 0.2f;
    Point cur = top;
    for (std::uint32_t k = 0; k < 10; ++k) {
      // Each of the ten pieces turns 6% of the remaining way toward straight down, which bends the
      // frond in an arc.
      alpha += 0.06f * wrap(kTreePi / 2.0f - alpha);
      const Point q{cur.x + std::cos(alpha) * frond / 10.0f,
                    cur.y + std::sin(alpha) * frond / 10.0f};
      const float m = ctx.shade(q.x, q.y);
      // The rib's key lies 0.1 below the shade of its piece, so its own leaflets are sorted after
      // it and cover it.
      ctx.leaves.emplace_back(
          m - 0.1f, segment(rib0, rib1, cur.x, cur.y, q.x, q.y, opaque(ctx.leaf, 0.8f * m),
                            opaque(ctx.leaf, 0.8f * m)));
      if (pairs > 0) {
        // Leaflets shorten along the frond, to 37% of the first length at the last piece.
        const float len = 0.22f * frond * (1.0f - 0.07f * float(k));
        const float w0 = std::max(0.08f * len, 0.5f);
        for (std::uint32_t u = 0; u < pairs; ++u) {
          const float sx = cur.x + (q.x - cur.x) * float(u) / float(pairs);
          const float sy = cur.y + (q.y - cur.y) * float(u) / float(pairs);
          // One leaflet on each side of the rib. The added 0.25 pulls both tips downward.
          for (const float turn : {-1.1f, 1.1f})
            ctx.leaves.emplace_back(m, segment(w0, 0.3f, sx, sy, sx + len * std::cos(alpha + turn),
                                               sy + len * (std::sin(alpha + turn) + 0.25f),
                                               opaque(ctx.leaf, m), opaque(ctx.leaf, 0.9f * m)));
        }
      }
      cur = q;
    }
  }
  if (!sp.fruit) return;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const float r1 = ctx.rng.next(), r2 = ctx.rng.next();
    const auto colour = opaque(*sp.fruit, 1.0f);
    // Key 2 exceeds the largest shade of 1.22, so the fruit comes after the fronds.
    ctx.leaves.emplace_back(2.0f, oval(1.1f * trunk_radius, 1.1f * trunk_radius, 0.0f,
                                       top.x + 2.0f * (2.0f * r1 - 1.0f) * trunk_radius,
                                       top.y + 2.0f * r2 * trunk_radius, colour, colour));
  }
}

// Grows several separate culms side by side, each a straight row of eight pieces with a node bar
// at every joint and leaves from the third joint up.
void grow_clump(TreeCtx& ctx, Point base, float height, float trunk_radius) {
  const TreeSpecies& sp = ctx.species;
  const std::uint32_t n = std::max(sp.branches, 1u);
  const auto culm0 = opaque(ctx.bark, 1.0f), culm1 = opaque(ctx.bark, 0.85f);
  const auto node = opaque(ctx.bark, 0.7f);
  const std::uint32_t per_node = round_count(ctx.leaves_fraction() * 4.0f);
  for (std::uint32_t i = 0; i < n; ++i) {
    const float r1 = ctx.rng.next(), r2 = ctx.rng.next(), r3 = ctx.rng.next();
    const float hc = height * (0.7f + 0.3f * r2);
    // A culm leans at most half the species' spread from upright and stays straight, as alpha does
    // not change along it.
    const float alpha = sp.spread * (kTreePi / 180.0f) * (2.0f * r3 - 1.0f) * 0.5f - kTreePi / 2.0f;
    // Culms stand five radii apart, centred on the base: six of them lie at −12.5 to 12.5 radii,
    // each moved by up to one radius at random.
    Point cur{base.x + trunk_radius * (float(i) - float(n - 1) / 2.0f) * 5.0f +
                  trunk_radius * (2.0f * r1 - 1.0f),
              base.y};
    for (std::uint32_t k = 0; k < 8; ++k) {
      const Point q{cur.x + hc * std::cos(alpha) * 0.125f, cur.y + hc * std::sin(alpha) * 0.125f};
      ctx.branches.push_back(
          segment(trunk_radius, trunk_radius, cur.x, cur.y, q.x, q.y, culm0, culm1));
      // The bar is pushed after its piece and reaches slightly past both sides of the culm, so the
      // joint shows.
      ctx.branches.push_back(segment(0.25f * trunk_radius, 0.25f * trunk_radius,
                                     q.x - 1.1f * trunk_radius, q.y, q.x + 1.1f * trunk_radius, q.y,
                                     node, node));
      // The two lowest joints stay bare.
      if (k >= 2)
        for (std::uint32_t l = 0; l < per_node; ++l) {
          const float s1 = ctx.rng.next(), s2 = ctx.rng.next();
          const float d = 0.6f + 0.79999995f * s2;
          // The first draw picks the side and the second the opening angle, from 0.6 to 1.4
          // radians off the culm.
          const float angle = alpha + (s1 >= 0.5f ? d : -d);
          // The leaf's centre lies 2.2 leaf sizes from the joint, as add_leaf places its oval
          // around the point it is given.
          ctx.add_leaf({q.x + 2.2f * ctx.leaf_size * std::cos(angle),
                        q.y + 2.2f * ctx.leaf_size * std::sin(angle)},
                       angle);
        }
      cur = q;
    }
  }
}

// Sorts keyed leaves by ascending key, keeping the growth order of equal keys and of keys that
// are not numbers (a merge that takes the right element only when strictly smaller).
void sort_by_key(std::vector<std::pair<float, Prim>>& leaves) {
  // A second buffer of the same size lets each pass merge from one list into the other. An empty
  // or one-element list skips the loop and stays as it is.
  std::vector<std::pair<float, Prim>> scratch(leaves.size());
  // Merges runs of 1, 2, 4 and so on. Five leaves take three passes, and the min below shortens
  // the last runs where the list ends.
  for (std::size_t width = 1; width < leaves.size(); width *= 2) {
    for (std::size_t lo = 0; lo < leaves.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, leaves.size());
      const std::size_t hi = std::min(lo + 2 * width, leaves.size());
      std::size_t a = lo, b = mid, o = lo;
      // std::stable_sort requires a consistent ordering, which keys that are not numbers break.
      // This loop needs none: a comparison with such a key is false, so the left element is taken.
      while (a < mid && b < hi)
        scratch[o++] = leaves[b].first < leaves[a].first ? leaves[b++] : leaves[a++];
      while (a < mid) scratch[o++] = leaves[a++];
      while (b < hi) scratch[o++] = leaves[b++];
    }
    // After each pass the merged order is in scratch, so the swap is what leaves the result in the
    // caller's list.
    leaves.swap(scratch);
  }
}

}  // namespace

const TreeSpecies& tree_species(std::uint32_t base_tree_type) {
  // Types 0 and 1 both give the first row and anything above 34 gives the last, so an index
  // outside the table cannot arise.
  return kSpecies[base_tree_type == 0 ? 0 : std::min<std::uint32_t>(base_tree_type, 34) - 1];
}

std::span<const std::string_view, 34> tree_type_names() { return kNames; }

// The angles are in picture axes with y pointing down: 3π/2 gives (0, −1), light from above, and π
// gives light from the left. Values past 4 light the tree from the right.
float tree_light_angle(std::uint32_t light_direction) {
  switch (light_direction) {
    case 0:
    case 1: return kTreePi;
    case 2: return 5.0f * kTreePi / 4.0f;
    case 3: return 3.0f * kTreePi / 2.0f;
    case 4: return 7.0f * kTreePi / 4.0f;
    default: return 0.0f;
  }
}

// Resolves the options into sizes in picture units, seeds the stream, grows the tree by its habit
// and joins the two lists. The growers write into ctx alone, so the order of steps after them
// decides the layering.
std::vector<Prim> tree(const TreeOptions& options, const Rect& rect) {
  const TreeSpecies& sp = tree_species(options.base_tree_type);
  const auto w = float(rect.width()), h = float(rect.height());
  const float height = clamp_or(options.size, 0.05f, 2.0f, 0.05f) * h;
  // x and y are fractions of the rectangle, so the same options place the tree alike in rectangles
  // of any size. The base may lie outside the rectangle.
  const Point base{float(rect.x0) + options.x * w, float(rect.y0) + options.y * h};
  const float theta = tree_light_angle(options.light_direction);
  // The lower limit of 0.8 keeps thin trunks visible on small trees.
  const float trunk_radius = std::max(
      clamp_or(options.branches_thickness, 50.0f, 200.0f, 50.0f) / 100.0f * height * sp.thickness,
      0.8f);
  const float height_factor = clamp_or(options.branches_height, 50.0f, 300.0f, 50.0f) / 100.0f;
  const float leaf_size =
      std::max(height * 0.012f * clamp_or(options.leaves_size, 0.0f, 200.0f, 0.0f) / 100.0f, 0.6f);
  // Seed and tree type both enter the state. The type is used as given, so 0 and 1 share a species
  // but grow differently.
  const std::uint64_t state =
      (std::uint64_t(options.seed) << 32) ^
      (std::uint64_t(options.base_tree_type) * 0x9e3779b97f4a7c15ull + 0x9be73cef60a3ee86ull) ^
      0x2545f4914f6cdd1dull;
  // The values are matched to TreeCtx by position, so reordering or adding members there means
  // changing this list too.
  TreeCtx ctx{{},
              {},
              sp,
              options,
              {state},
              {std::cos(theta), std::sin(theta)},
              {base.x, base.y - 0.65f * height},
              options.custom_branch_color ? options.branches_color : sp.bark,
              options.default_leaves ? sp.leaf : options.leaves_color,
              leaf_size};
  // The clump gets no height factor: its culms draw their own heights from the stream.
  switch (sp.habit) {
    case Spreading: grow_spreading(ctx, base, height, height_factor, trunk_radius); break;
    case Conifer: grow_conifer(ctx, base, height, height_factor, trunk_radius); break;
    case Palm: grow_palm(ctx, base, height, height_factor, trunk_radius); break;
    case Clump: grow_clump(ctx, base, height, trunk_radius); break;
  }
  // Must come before the leaves are appended, since the keys are dropped below and the final list
  // has no other record of the order.
  sort_by_key(ctx.leaves);
  // Wood is placed first, so with Over blending the foliage covers it.
  std::vector<Prim> out = std::move(ctx.branches);
  out.reserve(out.size() + ctx.leaves.size());
  for (auto& [key, prim] : ctx.leaves) out.push_back(std::move(prim));
  return out;
}

}  // namespace corvanthel_algo::render2
