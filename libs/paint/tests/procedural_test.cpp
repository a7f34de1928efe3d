// Procedural tips and texture patterns: shapes, determinism and the fields' tiling.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "corvanthel_paint/procedural.hpp"
#include "corvanthel_platform/blake3.hpp"

namespace corvanthel_paint::procedural {
namespace {

using Generator = std::function<GrayTile(std::uint32_t size, std::uint32_t seed)>;

struct Named {
  const char* name;
  Generator make;
  bool seeded;
};

std::vector<Named> generators() {
  return {
      {"bristle", [](std::uint32_t n, std::uint32_t s) { return bristle_tip(n, s); }, true},
      {"spatter", [](std::uint32_t n, std::uint32_t s) { return spatter_tip(n, s, 14); }, true},
      {"charcoal", [](std::uint32_t n, std::uint32_t s) { return charcoal_tip(n, s); }, true},
      {"chalk", [](std::uint32_t n, std::uint32_t s) { return chalk_tip(n, s); }, true},
      {"sponge", [](std::uint32_t n, std::uint32_t s) { return sponge_tip(n, s); }, true},
      {"leaf", [](std::uint32_t n, std::uint32_t) { return leaf_tip(n); }, false},
      {"rake", [](std::uint32_t n, std::uint32_t s) { return rake_tip(n, s, 7); }, true},
      {"star", [](std::uint32_t n, std::uint32_t) { return star_tip(n); }, false},
      {"grass", [](std::uint32_t n, std::uint32_t s) { return grass_tip(n, s, 11); }, true},
  };
}

std::string digest(std::span<const std::uint16_t> samples) {
  return corvanthel_platform::blake3::to_hex(corvanthel_platform::blake3::hash(
      {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2}));
}
std::string digest(std::span<const float> values) {
  return corvanthel_platform::blake3::to_hex(corvanthel_platform::blake3::hash(
      {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * 4}));
}

TEST(ProceduralTest, TipsAreDeterministicAndSized) {
  for (const Named& g : generators()) {
    const GrayTile a = g.make(48, 5);
    EXPECT_EQ(a.width, 48u) << g.name;
    EXPECT_EQ(a.height, 48u) << g.name;
    EXPECT_EQ(a.samples.size(), 48u * 48u) << g.name;
    EXPECT_EQ(g.make(48, 5), a) << g.name;
    const GrayTile b = g.make(48, 6);
    EXPECT_EQ(b.width, 48u);
    if (g.seeded) {
      EXPECT_NE(b, a) << g.name;
    }
    EXPECT_NE(std::count(a.samples.begin(), a.samples.end(), 0), 48 * 48) << g.name << " draws";
    EXPECT_EQ(g.make(0, 5), (GrayTile{0, 0, {}})) << g.name;
  }
}

// Regression values: a change to any generator's arithmetic shows here.
TEST(ProceduralTest, DigestsOfEveryGenerator) {
  const std::pair<const char*, std::string> expected[] = {
#include "procedural_digests.inc"
  };
  std::map<std::string, std::string> got;
  for (const Named& g : generators()) got[g.name] = digest(g.make(64, 3).samples);
  for (std::uint8_t style = 0; style < 4; ++style)
    got["pattern" + std::to_string(style)] = digest(pattern(style, 64, 2).values);
  for (const auto& [name, hex] : expected) EXPECT_EQ(got[name], hex) << name;
  EXPECT_EQ(got.size(), std::size(expected));
}

TEST(ProceduralTest, CountsOfZero) {
  const GrayTile spatter = spatter_tip(32, 1, 0);
  const GrayTile grass = grass_tip(32, 1, 0);
  for (std::uint16_t s : spatter.samples) ASSERT_EQ(s, 0);
  for (std::uint16_t s : grass.samples) ASSERT_EQ(s, 0);
  EXPECT_EQ(rake_tip(32, 1, 0), rake_tip(32, 1, 1)) << "no teeth draws one tooth";
}

TEST(ProceduralTest, Shapes) {
  // Bristles lie inside the ellipse whose vertical half-axis is 1/1.8 of the horizontal one.
  const std::uint32_t n = 64;
  const GrayTile bristle = bristle_tip(n, 2);
  const float c = n / 2.0f;
  for (std::uint32_t j = 0; j < n; ++j)
    for (std::uint32_t k = 0; k < n; ++k) {
      const float nx = (k + 0.5f - c) / c, ny = (j + 0.5f - c) / c;
      if (std::sqrt(nx * nx + 3.24f * ny * ny) > 1.001f) {
        ASSERT_EQ(bristle.samples[j * n + k], 0) << k << "," << j;
      }
    }
  // The star is symmetric under swapping rows and columns; an odd one is full at its centre.
  for (std::uint32_t size : {32u, 33u}) {
    const GrayTile star = star_tip(size);
    for (std::uint32_t j = 0; j < size; ++j)
      for (std::uint32_t k = 0; k < size; ++k)
        ASSERT_EQ(star.samples[j * size + k], star.samples[k * size + j]);
  }
  const GrayTile odd = star_tip(33);
  EXPECT_EQ(odd.samples[16 * 33 + 16], 65535);
}

TEST(ProceduralTest, PatternFields) {
  EXPECT_EQ(pattern(3, 3, 1).width, 8u);
  const PatternField big = pattern(3, 5000, 1);
  EXPECT_EQ(big.width, 1024u);
  EXPECT_EQ(big.values.size(), 1024u * 1024u);

  // Noise stays in [0, 1) unclamped; noise and paper wrap at the edges like anywhere inside.
  for (std::uint8_t style : {std::uint8_t{0}, std::uint8_t{2}}) {
    const PatternField f = pattern(style, 128, 7);
    const std::size_t w = f.width;
    float inner = 0, across = 0;
    for (std::size_t j = 0; j < w; ++j) {
      for (std::size_t k = 0; k + 1 < w; ++k)
        inner = std::max(inner, std::fabs(f.values[j * w + k] - f.values[j * w + k + 1]));
      across = std::max(across, std::fabs(f.values[j * w + w - 1] - f.values[j * w]));
      across = std::max(across, std::fabs(f.values[(w - 1) * w + j] - f.values[j]));
    }
    EXPECT_LE(across, inner * 1.05f) << int(style);
    if (style == 0) {
      for (float v : f.values) ASSERT_TRUE(v >= 0.0f && v < 1.0f);
    }
  }
  // A dot cell is dark at its centre and light at its corners; styles above 3 draw dots.
  const PatternField dots = pattern(3, 16, 0);
  EXPECT_EQ(dots.values[3 * 16 + 3], 0.0f);
  EXPECT_EQ(dots.values[0], 1.0f);
  EXPECT_EQ(dots.values[7 * 16 + 7], 1.0f);
  EXPECT_EQ(pattern(9, 16, 0).values, dots.values);
}

// A tip that cannot be held fails as an allocation failure the command edge reports, not as a
// different exception or the end of the process.
TEST(ProceduralTest, HugeRequestsFailAsAllocations) {
  EXPECT_THROW((void)bristle_tip(0xFFFFFFFFu, 1), std::bad_alloc);
  EXPECT_THROW((void)star_tip(1u << 20), std::bad_alloc);
  EXPECT_THROW((void)spatter_tip(1, 1, 0xFFFFFFFFu), std::bad_alloc);
}

}  // namespace
}  // namespace corvanthel_paint::procedural
