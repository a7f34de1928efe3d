/*
 * Checks magic_erase, which either lowers the alpha of masked pixels or moves their colour towards
 * a background, on small surfaces filled with one known colour. Each test builds a surface and a
 * mask, erases, then compares both the returned rectangle and the pixels read back. The first test
 * covers input that must leave the surface untouched, the second the arithmetic, and the third
 * tiles, a selection and deeper sample types.
 */
#include "corvanthel_algo/erase.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"

namespace erase_test {
namespace {

using corvanthel_algo::erase::Rect;
using corvanthel_algo::erase::Surface;
using corvanthel_algo::selection::MaskRegion;
namespace erase = corvanthel_algo::erase;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;

// An 8-bit RGBA surface of `w` × `h` pixels of (10, 20, 30, alpha).
Surface erase_fixture(std::int32_t w, std::int32_t h, std::uint8_t alpha) {
  // The three colour samples differ so that a mixed-up channel order would be visible in a pixel
  // read back.
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<std::uint8_t> px;
  for (std::int32_t i = 0; i < w * h; ++i) px.insert(px.end(), {10, 20, 30, alpha});
  s.write_interleaved(Rect{0, 0, w, h}, px);
  return s;
}

// `v` is the coverage of every pixel, 255 being full; the vector holds exactly one byte per pixel
// of `r`, the length magic_erase requires.
MaskRegion erase_mask(const Rect& r, std::uint8_t v) {
  return MaskRegion{std::vector<std::uint8_t>(r.area(), v), r};
}

// Rectangles exclude their right and lower edges, so this one covers a single pixel and gives one
// byte per channel.
std::vector<std::uint8_t> erase_pixel(const Surface& s, std::int32_t x, std::int32_t y) {
  return s.to_interleaved(Rect{x, y, x + 1, y + 1});
}

TEST(MagicErase, NothingToDo) {
  const Surface base = erase_fixture(4, 4, 255);
  const MaskRegion full = erase_mask(Rect{0, 0, 4, 4}, 255);
  struct Row {
    const char* name;
    MaskRegion mask;
    float opacity;
    bool alpha;
  };
  // The NaN row matters because NaN compares false with everything: a plain `opacity <= 0` test
  // would let it through. The wrong length is 15 bytes for a rectangle of 16 pixels.
  const Row rows[] = {
      {"opacity 0", full, 0.0f, true},
      {"negative opacity", full, -0.5f, true},
      {"NaN opacity", full, std::numeric_limits<float>::quiet_NaN(), true},
      {"a mask of the wrong length",
       MaskRegion{std::vector<std::uint8_t>(15, 255), Rect{0, 0, 4, 4}}, 1.0f, true},
      {"an empty mask", MaskRegion{{}, Rect{}}, 1.0f, true},
      {"no alpha and no background", full, 1.0f, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Surface s = row.alpha ? base : Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
    const Surface before = s;
    // An empty rectangle is the answer for "nothing done", so the caller can tell it from an
    // erase.
    EXPECT_EQ(erase::magic_erase(s, row.mask, std::nullopt, std::nullopt, row.opacity), Rect{});
    EXPECT_TRUE(s == before);
  }
}

TEST(MagicErase, AlphaAndBackground) {
  struct Row {
    const char* name;
    std::uint8_t alpha;
    std::uint8_t mask;
    float opacity;
    std::vector<std::uint8_t> want;
  };
  // Alpha is scaled by 1 − mask / 255 × opacity, with the opacity capped at 1: 255 × (1 − 128 /
  // 255) = 127, and 200 × 0.5 = 100. Colour is cleared only in the rows where the alpha reaches 0.
  const Row rows[] = {
      {"a full mask zeroes the pixel, colour too", 255, 255, 1.0f, {0, 0, 0, 0}},
      {"an opacity of 2 acts as 1", 255, 255, 2.0f, {0, 0, 0, 0}},
      {"mask 128 halves the alpha and keeps the colour", 255, 128, 1.0f, {10, 20, 30, 127}},
      {"alpha 200 at strength 0.5 becomes 100", 200, 255, 0.5f, {10, 20, 30, 100}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Surface s = erase_fixture(4, 4, row.alpha);
    EXPECT_EQ(erase::magic_erase(s, erase_mask(Rect{1, 1, 3, 3}, row.mask), std::nullopt,
                                 std::nullopt, row.opacity),
              (Rect{1, 1, 3, 3}));
    EXPECT_EQ(erase_pixel(s, 2, 2), row.want);
    // Outside the mask nothing moves.
    EXPECT_EQ(erase_pixel(s, 0, 0), (std::vector<std::uint8_t>{10, 20, 30, row.alpha}));
  }
  // Towards a background at full strength: exactly its samples; the extra ones are ignored and
  // alpha stays.
  Surface s = erase_fixture(4, 4, 77);
  // RGB takes three of the five background values. 0.5 × 255 = 127.5 is stored as 128, and the
  // alpha of 77 shows that this path does not erase transparency.
  EXPECT_EQ(erase::magic_erase(s, erase_mask(Rect{0, 0, 2, 2}, 255), std::nullopt,
                               std::vector<float>{1.0f, 0.5f, 0.0f, 0.9f, 0.9f}, 1.0f),
            (Rect{0, 0, 2, 2}));
  EXPECT_EQ(erase_pixel(s, 1, 1), (std::vector<std::uint8_t>{255, 128, 0, 77}));
  // Pixel (2, 2) is the first one diagonally past the mask, as the rectangle ends before 2.
  EXPECT_EQ(erase_pixel(s, 2, 2), (std::vector<std::uint8_t>{10, 20, 30, 77}));
}

TEST(MagicErase, TilesSelectionAndPruning) {
  // A mask across two tiles, with a selection covering neither: both parts are read and written
  // back as they were, and both are in the result.
  Surface s = erase_fixture(300, 10, 255);
  const Surface before = s;
  // Nothing is written to it, so it reads as 0 everywhere and brings the strength of each masked
  // pixel to 0.
  const Surface nothing_selected(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  // The result is the whole mask rectangle even though no pixel changes: it tells which area was
  // processed, not which pixels differ.
  EXPECT_EQ(erase::magic_erase(s, erase_mask(Rect{250, 0, 270, 5}, 255), nothing_selected,
                               std::nullopt, 1.0f),
            (Rect{250, 0, 270, 5}));
  EXPECT_TRUE(s == before);
  // Erasing all of a tile's pixels drops the tile from a surface whose default is all zero.
  Surface t = erase_fixture(256, 256, 255);
  EXPECT_EQ(erase::magic_erase(t, erase_mask(Rect{0, 0, 256, 256}, 255), std::nullopt, std::nullopt,
                               1.0f),
            (Rect{0, 0, 256, 256}));
  // This relies on a full erase clearing the colour as well; pixels of (10, 20, 30, 0) would not
  // equal the all-zero default and the tile would stay.
  EXPECT_TRUE(t.content_bounds().is_empty());
  // 16 bits and float: alpha scaled, colour kept.
  for (const SampleType sample : {SampleType::U16, SampleType::F32}) {
    Surface wide(PixelFormat{ColorMode::Rgb, sample, true});
    const std::vector<float> px = {0.25f, 0.5f, 0.75f, 0.8f};
    wide.write_region(Rect{0, 0, 1, 1}, px);
    (void)erase::magic_erase(wide, erase_mask(Rect{0, 0, 1, 1}, 255), std::nullopt, std::nullopt,
                             0.5f);
    const auto got = wide.read_region(Rect{0, 0, 1, 1});
    // The tolerance leaves room for 16-bit storage, whose steps are about 0.000015; alpha goes
    // from 0.8 to 0.8 × 0.5 = 0.4.
    EXPECT_NEAR(got[0], 0.25f, 1e-4);
    EXPECT_NEAR(got[3], 0.4f, 1e-4);
  }
}

}  // namespace
}  // namespace erase_test
