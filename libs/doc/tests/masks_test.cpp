/*
 * Checks how a mask turns its surface into coverage values, and how the small layer settings
 * beside it compare, parse and print. Mask tests put pixels or a default value on a surface, read
 * a rectangle through values_into, and compare the floats with 1 - density * (1 - value). The
 * remaining tests cover the list of blend ranges, which stays as short as its contents allow, and
 * the text forms of labels, knockouts and locks.
 */
#include "corvanthel_doc/masks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace corvanthel_doc {
namespace {

const corvanthel_raster::PixelFormat kGray8{corvanthel_color::ColorMode::Grayscale,
                                            corvanthel_color::SampleType::U8, false};

TEST(LayerMask, ValuesInto) {
  // A mask black at (0, 0), white at (1, 0), default white elsewhere.
  LayerMask painted = LayerMask::reveal_all();
  // Only this pixel is written; its neighbour at (1, 0) stays white because it still shows the
  // mask's default.
  painted.surface.write_pixel(0, 0, std::vector<float>{0.0f});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    LayerMask mask;
    Rect rect;
    std::vector<float> want;
  };
  // The mask is taken by value, so each case changes its own copy and painted can be used again.
  auto with = [](LayerMask m, bool enabled, float density, float feather) {
    m.enabled = enabled;
    m.density = density;
    m.feather = feather;
    return m;
  };
  // Rectangles are left, top, right, bottom with the far edges excluded: {-5, -5, -3, -4} is two
  // pixels wide and one high, so two values come back. At density 0.5 the black pixel gives 1 -
  // 0.5 * (1 - 0) = 0.5. A density above one, or NaN, acts as one, and the feather of 20 does not
  // change these values. Empty and inverted rectangles give an empty result.
  const Case cases[] = {
      {"reveal all", LayerMask::reveal_all(), {-5, -5, -3, -4}, {1, 1}},
      {"hide all", LayerMask::hide_all(), {100, 100, 103, 101}, {0, 0, 0}},
      {"disabled reveals", with(LayerMask::hide_all(), false, 0.3f, 0), {0, 0, 2, 1}, {1, 1}},
      {"density half", with(painted, true, 0.5f, 0), {0, 0, 2, 1}, {0.5f, 1}},
      {"density zero hides nothing", with(painted, true, 0.0f, 0), {0, 0, 2, 1}, {1, 1}},
      {"full density", with(painted, true, 1.0f, 20.0f), {0, 0, 2, 1}, {0, 1}},
      {"density above one", with(painted, true, 3.0f, 0), {0, 0, 2, 1}, {0, 1}},
      {"density NaN", with(painted, true, nan, 0), {0, 0, 2, 1}, {0, 1}},
      {"empty rect", painted, {5, 5, 5, 9}, {}},
      {"inverted rect", painted, {5, 5, 2, 9}, {}},
      {"empty rect disabled", with(painted, false, 1, 0), {5, 5, 9, 5}, {}},
  };
  std::vector<float> out{9, 9, 9, 9, 9, 9, 9, 9};  // reused: old contents must go
  for (const Case& c : cases) {
    // The output vector is shared by the cases, so each call must also set its size; a leftover
    // nine or a stale length would fail the comparison.
    c.mask.values_into(c.rect, out);
    EXPECT_EQ(out, c.want) << c.what;
  }
}

TEST(LayerMask, KeepsTheFirstChannelOfWiderSurfaces) {
  const corvanthel_raster::PixelFormat rgba{corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::F32, true};
  LayerMask m = LayerMask::reveal_all();
  m.surface = Surface(rgba);
  // Channels are interleaved, four floats to a pixel, so the first channel holds 0.25 and then
  // 0.75. The other channels have clearly different values, so reading one of them by mistake
  // would show.
  m.surface.write_region({0, 0, 2, 1}, std::vector<float>{0.25f, 0.9f, 0.9f, 0.9f, 0.75f, 0.1f, 0.1f, 0.1f});
  m.density = 0.5f;
  std::vector<float> out;
  m.values_into({0, 0, 2, 1}, out);
  // This comes to 0.625 and 0.875.
  EXPECT_EQ(out, (std::vector<float>{1 - 0.5f * 0.75f, 1 - 0.5f * 0.25f}));
}

TEST(LayerMask, FloatValuesCountWithinZeroToOne) {
  // A 32-bit mask's values outside 0..1 count as the nearest end, NaN as 0, before the density;
  // so does its default pixel beside them.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const corvanthel_raster::PixelFormat gray32{corvanthel_color::ColorMode::Grayscale,
                                              corvanthel_color::SampleType::F32, false};
  const float stored[] = {2.0f, 1e30f, inf, nan, -1.0f, -inf, 0.25f};
  const float taken[] = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.25f};
  for (const float density : {1.0f, 0.5f})
    for (std::size_t d = 0; d < std::size(stored); ++d) {
      // Each stored value also takes a turn as the default pixel, so the limits are tested on
      // painted and on unpainted pixels.
      const float def[1] = {stored[d]};
      LayerMask m{Surface::with_default(gray32, def)};
      m.density = density;
      m.surface.write_region({0, 0, 7, 1},
                             std::vector<float>(std::begin(stored), std::end(stored)));
      std::vector<float> out;
      // Eight pixels are read but only seven were written, so the last one shows the default.
      m.values_into({0, 0, 8, 1}, out);
      std::vector<float> want;
      // The eighth value is therefore looked up by d, not by i. At density 0.5, a stored -1 counts
      // as 0 and gives 0.5, while 0.25 gives 1 - 0.5 * 0.75 = 0.625.
      for (std::size_t i = 0; i < 8; ++i)
        want.push_back(1.0f - density * (1.0f - taken[i < 7 ? i : d]));
      EXPECT_EQ(out, want) << "density " << density << ", default " << stored[d];
    }
}

TEST(LayerMask, ConstructorsHoldNoTiles) {
  for (const LayerMask& m : {LayerMask::reveal_all(), LayerMask::hide_all()}) {
    // A uniform mask needs no tiles: its value comes from the surface's default pixel alone, one
    // byte in this format.
    EXPECT_TRUE(m.surface.tiles().empty());
    EXPECT_EQ(m.surface.format(), kGray8);
    EXPECT_TRUE(m.enabled);
    EXPECT_TRUE(m.linked);
    EXPECT_EQ(m.density, 1.0f);
    EXPECT_EQ(m.feather, 0.0f);
  }
  EXPECT_TRUE(std::ranges::equal(LayerMask::reveal_all().surface.default_bytes(), std::vector<std::uint8_t>{255}));
  EXPECT_TRUE(std::ranges::equal(LayerMask::hide_all().surface.default_bytes(), std::vector<std::uint8_t>{0}));
}

TEST(BlendIf, IsDefault) {
  const BlendPair def{};
  BlendPair changed_below = def;
  changed_below[1].white[0] = 254;
  BlendPair changed_black = def;
  changed_black[0].black[1] = 1;
  EXPECT_TRUE(BlendIf{}.is_default());
  // A list made up of default pairs counts as default, just as an empty one does.
  EXPECT_TRUE((BlendIf{{def, def, def}}.is_default()));
  // The changed pair comes second, so looking at the first pair alone would give the wrong answer.
  EXPECT_FALSE((BlendIf{{def, changed_below}}.is_default()));
  EXPECT_FALSE((BlendIf{{changed_black}}.is_default()));
}

TEST(BlendIf, SetKeepsTheListShort) {
  const BlendPair def{};
  BlendPair split = def;
  split[0].black = {10, 40};
  BlendIf b;
  // Setting index 2 on an empty list first fills indexes 0 and 1 with default pairs.
  b.set(2, split);
  EXPECT_EQ(b.ranges, (std::vector<BlendPair>{def, def, split}));
  // The default pair in the middle has to stay, since it keeps the last pair at index 2.
  b.set(0, split);
  EXPECT_EQ(b.ranges, (std::vector<BlendPair>{split, def, split}));
  // Once index 2 is default, index 1 is trailing too, so both go and one pair is left.
  b.set(2, def);  // drops the trailing default pairs
  EXPECT_EQ(b.ranges, (std::vector<BlendPair>{split}));
  b.set(0, def);
  EXPECT_TRUE(b.ranges.empty());
  // Setting a default far past the end must not leave padding behind.
  b.set(5, def);
  EXPECT_TRUE(b.ranges.empty());
}

TEST(LabelColor, FromId) {
  struct Case {
    const char* text;
    std::optional<LabelColor> want;
  };
  // Case and outer white space are ignored, but inner spacing counts: one space in "no color"
  // matches and two do not. A stray byte that is not valid UTF-8 makes the text match nothing.
  const Case cases[] = {
      {"red", LabelColor::Red},
      {" GREY ", LabelColor::Gray},
      {"gray", LabelColor::Gray},
      {"No Color", LabelColor::None},
      {"NOCOLOR", LabelColor::None},
      {"none", LabelColor::None},
      {"\u00a0violet\u3000", LabelColor::Violet},  // Unicode white space is stripped
      {"\tOrange\n", LabelColor::Orange},
      {"purple", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"no  color", std::nullopt},
      {"r\u00e9d", std::nullopt},
      {"RED\xff", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(label_color_from_id(c.text), c.want) << '"' << c.text << '"';
  // Both spellings of gray are read, but only this one is written.
  EXPECT_EQ(id(LabelColor::Gray), "gray");
  EXPECT_EQ(debug_string(LabelColor::Violet), "Violet");
  EXPECT_EQ(id(Knockout::Deep), "deep");
  EXPECT_EQ(knockout_from_id("shallow"), Knockout::Shallow);
  // Knockout ids, unlike labels, must match in case.
  EXPECT_EQ(knockout_from_id("Shallow"), std::nullopt);
}

TEST(Locks, DebugForm) {
  // Only the first and last flags are set, so printing the fields in a wrong order would show at
  // either end.
  EXPECT_EQ(debug_string(Locks{true, false, false, false, true}),
            "Locks { transparency: true, pixels: false, position: false, artboard: false, all: true }");
  EXPECT_EQ(debug_string(BlendRange{}), "BlendRange { black: [0, 0], white: [255, 255] }");
}

}  // namespace
}  // namespace corvanthel_doc
