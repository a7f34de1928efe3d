// The seven patterns the program draws itself: names, sizes and format in their order, the pixels
// their definitions fix, seamless repetition, and ids computed here from the id scheme's bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_doc/pattern.hpp"
#include "paint/pattern_cmds.hpp"

namespace corvanthel_engine {
namespace paint_builtin_patterns_test {
namespace {

using corvanthel_doc::Pattern;

// FNV-1a over the name, the size as four bytes each (least significant first), the samples as
// their float bits, then the format's text: the pattern id scheme spelled out byte by byte.
std::string builtin_id_oracle(const Pattern& p) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto feed = [&h](std::uint8_t b) {
    h ^= b;
    h *= 0x100000001b3ull;
  };
  for (const char c : p.name) feed(std::uint8_t(c));
  for (const std::uint32_t v : {p.width, p.height})
    for (int i = 0; i < 4; ++i) feed(std::uint8_t(v >> (8 * i)));
  for (const float s :
       p.surface.read_region(corvanthel_geom::Rect::from_size(0, 0, p.width, p.height))) {
    const auto bits = std::bit_cast<std::uint32_t>(s);
    for (int i = 0; i < 4; ++i) feed(std::uint8_t(bits >> (8 * i)));
  }
  const std::uint64_t h1 = h;
  h = h1 ^ 0x9e3779b97f4a7c15ull;
  for (const char c : std::string("PixelFormat { mode: Rgb, sample: U8, alpha: false }"))
    feed(std::uint8_t(c));
  const std::uint64_t h2 = h;
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", h1 >> 32, (h1 >> 16) & 0xffff,
                     h1 & 0xffff, h2 >> 48, h2 & 0xffffffffffffull);
}

// The stored value of channel `c` of pixel (x, y).
float builtin_at(const Pattern& p, std::int32_t x, std::int32_t y, std::size_t c = 0) {
  return p.surface.read_region(corvanthel_geom::Rect{x, y, x + 1, y + 1})[c];
}

TEST(BuiltinPatterns, TheSevenInOrderWithTheirIds) {
  const std::vector<Pattern> patterns = pattern_cmds::builtin();
  struct Row {
    const char* name;
    std::uint32_t w, h;
  };
  const Row rows[] = {{"Checkerboard", 16, 16}, {"Diagonal Lines", 8, 8}, {"Dots", 12, 12},
                      {"Grid", 16, 16},         {"Bricks", 32, 16},       {"Weave", 16, 16},
                      {"Paper Noise", 64, 64}};
  ASSERT_EQ(patterns.size(), std::size(rows));
  const std::vector<Pattern> again = pattern_cmds::builtin();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const Pattern& p = patterns[i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(p.name, rows[i].name);
    EXPECT_EQ(p.width, rows[i].w);
    EXPECT_EQ(p.height, rows[i].h);
    EXPECT_EQ(p.surface.format(),
              (corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, false}));
    EXPECT_EQ(p.id, builtin_id_oracle(p));
    EXPECT_EQ(p, again[i]);
  }
}

TEST(BuiltinPatterns, PixelsTheirDefinitionsFix) {
  const std::vector<Pattern> p = pattern_cmds::builtin();
  const Pattern &checker = p[0], &diagonal = p[1], &dots = p[2], &grid = p[3], &bricks = p[4],
                &weave = p[5], &paper = p[6];
  const float step = 0.5f / 255.0f;
  struct Row {
    const char* name;
    const Pattern& pattern;
    std::int32_t x, y;
    std::size_t channel;
    float want;
  };
  const Row rows[] = {
      {"checkerboard's top-left square is darker", checker, 0, 0, 0, 0.8f},
      {"the next square is light", checker, 8, 0, 0, 1.0f},
      {"a diagonal line", diagonal, 7, 1, 0, 0.2f},
      {"between the lines", diagonal, 1, 1, 0, 1.0f},
      {"the dot's centre", dots, 5, 5, 0, 0.0f},
      {"the dots' corner", dots, 0, 0, 0, 1.0f},
      {"a grid line", grid, 0, 5, 0, 0.55f},
      {"inside a grid cell", grid, 5, 5, 0, 1.0f},
      {"weave at a thread's edge", weave, 0, 0, 0, 0.55f},
      {"and its other edge", weave, 3, 0, 0, 0.55f},
      {"a thread's middle", weave, 0, 1, 0, 0.55f + 0.35f * 2.0f / 3.0f},
      {"the weave's green follows its red", weave, 0, 1, 1, 0.92f * (0.55f + 0.35f * 2.0f / 3.0f)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(builtin_at(row.pattern, row.x, row.y, row.channel), row.want, step);
  }
  // Mortar is light and grey-brown (blue well above 0.2); a brick's blue is 0.2 exactly.
  const auto mortar = [&](std::int32_t x, std::int32_t y) {
    return builtin_at(bricks, x, y, 2) > 0.5f;
  };
  for (std::int32_t x = 0; x < 32; ++x) EXPECT_TRUE(mortar(x, 7)) << x;
  EXPECT_TRUE(mortar(15, 0));
  EXPECT_FALSE(mortar(15, 8));
  EXPECT_TRUE(mortar(7, 8));
  EXPECT_TRUE(mortar(23, 8));
  EXPECT_NEAR(builtin_at(bricks, 3, 3, 2), 0.2f, step);
  // Paper noise stays within 0.78..1 and repeats without a seam: across the tile's edge it
  // changes no more than between neighbours inside.
  float inside = 0.0f, seam = 0.0f;
  for (std::int32_t y = 0; y < 64; ++y)
    for (std::int32_t x = 0; x < 64; ++x) {
      const float v = builtin_at(paper, x, y);
      ASSERT_GE(v, 0.78f - step);
      ASSERT_LE(v, 1.0f + step);
      const float right = builtin_at(paper, (x + 1) % 64, y);
      (x == 63 ? seam : inside) = std::max(x == 63 ? seam : inside, std::abs(v - right));
    }
  EXPECT_LE(seam, inside);
}

}  // namespace
}  // namespace paint_builtin_patterns_test
}  // namespace corvanthel_engine
