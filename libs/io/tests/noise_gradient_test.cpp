/*
 * Checks how noise gradient settings are read from a descriptor and how they become gradient
 * stops. The first test feeds Noise::from_desc one key at a time and compares the whole result
 * with the defaults plus one change. The others set the fields directly and look at what stops()
 * returns, a pair of colour stops and opacity stops: first against fixed reference samples, then
 * against the bounds that the settings put on each stop.
 */
#include "noise_gradient.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "desc_builders.hpp"

namespace noise_gradient_test {
namespace {

using corvanthel_io::noise_gradient::Noise;
using namespace desc_builders;

// The smallest descriptor that from_desc accepts: with GrdF missing or set to CstS it returns
// nullopt, as the first checks show.
Descriptor noise_desc() {
  Descriptor d = desc("Grdn");
  d.with("GrdF", enumv("GrdF", "ClNs"));
  return d;
}

TEST(NoiseSettings, ReadWithDefaultsAndLimits) {
  EXPECT_EQ(Noise::from_desc(desc("Grdn").items), std::nullopt);
  Descriptor cst = desc("Grdn");
  cst.with("GrdF", enumv("GrdF", "CstS"));
  EXPECT_EQ(Noise::from_desc(cst.items), std::nullopt);

  EXPECT_EQ(Noise::from_desc(noise_desc().items), Noise{});
  struct Case {
    const char* key;
    Value value;
    Noise expected;
  };
  // Expected values start from a default Noise, so each case also proves that its key leaves the
  // other fields alone.
  auto with = [](auto f) {
    Noise n;
    f(n);
    return n;
  };
  // Odd input is bent into range, not refused. A seed of -1 wraps to 4294967295, 2.9 is cut to 2
  // and 1e300 stops at the largest seed. Smth is divided by 4096, so 2048 gives 0.5, and is then
  // held within 0 to 1. Limits are percentages: 10 becomes 0.1, and a list of three leaves the
  // fourth limit at its default. A value of the wrong type, such as the integer for ShTr, changes
  // nothing.
  const std::vector<Case> cases = {
      {"RndS", integer(-1), with([](Noise& n) { n.seed = 4294967295u; })},
      {"RndS", dbl(2.9), with([](Noise& n) { n.seed = 2; })},
      {"RndS", dbl(1e300), with([](Noise& n) { n.seed = 4294967295u; })},
      {"Smth", dbl(2048), with([](Noise& n) { n.roughness = 0.5f; })},
      {"Smth", dbl(-5), with([](Noise& n) { n.roughness = 0.0f; })},
      {"Smth", dbl(1e9), with([](Noise& n) { n.roughness = 1.0f; })},
      {"ClrS", enumv("ClrS", "LbCl"), with([](Noise& n) { n.model = 2; })},
      {"ClrS", enumv("ClrS", "HSBl"), with([](Noise& n) { n.model = 1; })},
      {"ClrS", enumv("ClrS", "RGBColor"), Noise{}},
      {"VctC", boolean(true), with([](Noise& n) { n.restrict = true; })},
      {"ShTr", integer(1), Noise{}},
      {"Mnm ", list({dbl(10), dbl(20), dbl(30)}), with([](Noise& n) {
         n.min = {0.1f, 0.2f, 0.3f, 0.0f};
       })},
      {"Mxm ", list({dbl(150)}), Noise{}},
      {"Mxm ", list({}), Noise{}},
      {"Mnm ", list({dbl(NAN), text("x"), dbl(-20)}), Noise{}},
  };
  for (const Case& c : cases) {
    Descriptor d = noise_desc();
    d.with(c.key, c.value);
    EXPECT_EQ(Noise::from_desc(d.items), c.expected) << c.key;
  }
}

// Reference samples of the walk for seed 12345 and roughness 0.5, computed by a separate
// implementation of the generator.
TEST(NoiseStops, FollowTheSeededWalk) {
  Noise n;
  n.seed = 12345;
  const auto [stops, opacity] = n.stops();
  ASSERT_EQ(stops.size(), 1024u);
  EXPECT_TRUE(opacity.empty());
  struct Case {
    std::size_t j;
    float r, g, b;
  };
  for (const Case& c :
       {Case{0, 0.07066918164491653f, 0.20402792096138f, 1.0f},
        Case{2, 0.07851231843233109f, 0.2354004681110382f, 1.0f},
        Case{100, 0.0f, 0.047165174037218094f, 1.0f},
        Case{1023, 0.3491005599498749f, 0.27853772044181824f, 0.7602101564407349f}}) {
    // Compared exactly, without tolerance: a change in the order of the float operations may be
    // enough to fail here.
    EXPECT_EQ(stops[c.j].second.c[0], c.r) << c.j;
    EXPECT_EQ(stops[c.j].second.c[1], c.g) << c.j;
    EXPECT_EQ(stops[c.j].second.c[2], c.b) << c.j;
    EXPECT_EQ(stops[c.j].second.alpha, 1.0f);
  }
  EXPECT_EQ(stops[0].first, 0.0f);
  // The 1024 stops include both ends, so their spacing is 1/1023 and not 1/1024.
  EXPECT_EQ(stops[1].first, 1.0f / 1023.0f);
  EXPECT_EQ(stops[1023].first, 1.0f);
  // Each call must start the walk afresh from the seed; a generator state carried over between
  // calls would make the two results differ.
  EXPECT_EQ(n.stops(), n.stops());
}

TEST(NoiseStops, LimitsSeedZeroRestrictAndTransparency) {
  // Equal limits on the three colour channels give equal channels in each stop, so the gradient
  // stays grey.
  Noise grey;
  grey.min = {0.2f, 0.2f, 0.2f, 0};
  grey.max = {0.8f, 0.8f, 0.8f, 1};
  for (const auto& [loc, c] : grey.stops().first) {
    EXPECT_EQ(c.c[0], c.c[1]);
    EXPECT_EQ(c.c[1], c.c[2]);
    EXPECT_GE(c.c[0], 0.2f);
    EXPECT_LE(c.c[0], 0.8f);
  }
  Noise flat;
  // The red minimum lies above its maximum. The minimum wins and red stays at exactly 0.6
  // throughout.
  flat.seed = 99;
  flat.min = {0.6f, 0, 0, 0};
  flat.max = {0.3f, 1, 1, 1};
  for (const auto& [loc, c] : flat.stops().first) EXPECT_EQ(c.c[0], 0.6f);

  Noise restricted;
  restricted.seed = 7;
  restricted.restrict = true;
  restricted.roughness = 1.0f;
  for (const auto& [loc, c] : restricted.stops().first) {
    // The spread between the largest and smallest channel is what the restriction bounds; 1e-5
    // allows for float rounding. Roughness is at its top value here.
    const float mx = std::max({c.c[0], c.c[1], c.c[2]}), mn = std::min({c.c[0], c.c[1], c.c[2]});
    EXPECT_LE(mx - mn, 0.70980394f + 1e-5f);
  }
  Noise see_through;
  see_through.seed = 5;
  see_through.transparency = true;
  const auto [stops, opacity] = see_through.stops();
  ASSERT_EQ(opacity.size(), 1024u);
  EXPECT_EQ(opacity[1023].first, 1.0f);
  bool varies = false;
  for (const auto& o : opacity) varies |= o.second != opacity[0].second;
  EXPECT_TRUE(varies);
}

}  // namespace
}  // namespace noise_gradient_test
