// Adjustment programs: kinds, parameters and lookup rows of each adjustment as the Adjust kernel
// runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_gpu/plan.hpp"

namespace {

using corvanthel_color::SampleType;
using corvanthel_doc::adjust::Adjustment;
using corvanthel_gpu::plan::adjustment_label;
using corvanthel_gpu::plan::adjustment_program;
using corvanthel_gpu::plan::Vec4;

// Each row of the table goes through adjustment_program once, and the program's kind, its p0 and
// the number and length of its lookup rows are compared with the values written here. The floats
// in p0 are compared exactly, so a change in how a parameter is scaled or clamped shows up even
// when it is tiny.
TEST(AdjustmentProgram, ParametersOfEachKind) {
  Adjustment::HueSaturation ranged;
  ranged.ranges[3].saturation = 10.0f;
  // Copied after the range is set, so the two differ only in the colorize flag: the ranged one
  // needs 3 rows, while the colorized one needs none and sets the last component of p0 to 1.
  Adjustment::HueSaturation colorized = ranged;
  colorized.colorize = true;
  const struct {
    const char* what;
    Adjustment adjustment;
    bool transfer;
    SampleType depth;
    // Reaches the expected values only where `transfer` is true: the Grayscale exposure ends in
    // 1.732, while the RGB one is given the same 1.732 and still expects 2.2.
    float gamma;
    // Kind 0 leaves the pixels alone. A Color Lookup falls back to it when its data is absent or
    // too short: size 2 needs 2 * 2 * 2 * 3 = 24 floats, and the case passes 23.
    std::int32_t kind;
    // Settings arrive here converted. Exposure stops become a factor (1 gives 2, -1 gives 0.5) and
    // an exposure gamma of 0 is raised to 0.01. Threshold 0.5 is 127.5 of 255, hence 128. Legacy
    // brightness is divided by 255 (-51 gives -0.2), and legacy contrast stops at 0.99 and -1,
    // with the third component 1 when contrast is 0 or more.
    Vec4 p0;
    std::size_t rows;
  } cases[] = {
      {"Posterize 1 uses 2",
       Adjustment{Adjustment::Posterize{1}},
       false,
       SampleType::U8,
       1.732f,
       3,
       {2, 0, 0, 0},
       0},
      {"Posterize 300 uses 255",
       Adjustment{Adjustment::Posterize{300}},
       false,
       SampleType::U8,
       1.732f,
       3,
       {255, 0, 0, 0},
       0},
      {"Threshold 0.5 rounds away from zero",
       Adjustment{Adjustment::Threshold{0.5f}},
       false,
       SampleType::U8,
       1.732f,
       2,
       {128, 0, 0, 0},
       0},
      {"Exposure in RGB 8-bit",
       Adjustment{Adjustment::Exposure{1.0f, 0.25f, 0.0f}},
       false,
       SampleType::U8,
       1.732f,
       6,
       {2.0f, 0.25f, 0.01f, 2.2f},
       0},
      {"Exposure in Grayscale 8-bit",
       Adjustment{Adjustment::Exposure{0.0f, 0.0f, 2.0f}},
       true,
       SampleType::U8,
       1.732f,
       6,
       {1.0f, 0.0f, 2.0f, 1.732f},
       0},
      {"Exposure in a float document",
       Adjustment{Adjustment::Exposure{-1.0f, 0.0f, 1.0f}},
       true,
       SampleType::F32,
       1.0f,
       6,
       {0.5f, 0.0f, 1.0f, 1.0f},
       0},
      {"Vibrance in RGB 8-bit uses the sRGB curve",
       Adjustment{Adjustment::Vibrance{20.0f, 250.0f}},
       false,
       SampleType::U8,
       1.732f,
       9,
       {2.0f, 0, 0, 0},
       1},
      {"Hue/Saturation with a colour range",
       Adjustment{ranged},
       false,
       SampleType::U8,
       1.732f,
       8,
       {0, 0, 0, 0},
       3},
      {"Hue/Saturation colorized builds no ranges",
       Adjustment{colorized},
       false,
       SampleType::U8,
       1.732f,
       8,
       {0, 0, 0, 1},
       0},
      {"Hue/Saturation without ranges",
       Adjustment{Adjustment::HueSaturation{15.0f, 50.0f, -20.0f}},
       false,
       SampleType::U8,
       1.732f,
       8,
       {15.0f, 0.5f, -0.2f, 0},
       0},
      {"Levels", Adjustment{Adjustment::Levels{}}, false, SampleType::U16, 1.732f, 7, {}, 3},
      {"Color Balance",
       Adjustment{Adjustment::ColorBalance{}},
       false,
       SampleType::U8,
       1.732f,
       7,
       {},
       3},
      {"Brightness/Contrast",
       Adjustment{Adjustment::BrightnessContrast{10, 20, false}},
       false,
       SampleType::U8,
       1.732f,
       7,
       {},
       3},
      {"legacy Brightness/Contrast adds brightness before a contrast of 0 or more",
       Adjustment{Adjustment::BrightnessContrast{-51, 100, true}},
       false,
       SampleType::F32,
       1.0f,
       4,
       {-0.2f, 0.99f, 1, 0},
       0},
      {"legacy Brightness/Contrast adds brightness after a negative contrast",
       Adjustment{Adjustment::BrightnessContrast{25.5f, -150, true}},
       false,
       SampleType::U8,
       1.732f,
       4,
       {0.1f, -1, 0, 0},
       0},
      {"Invert", Adjustment{Adjustment::Invert{}}, false, SampleType::U8, 1.732f, 1, {}, 0},
      {"kept as PSD data",
       Adjustment{Adjustment::Unsupported{}},
       false,
       SampleType::U8,
       1.732f,
       0,
       {},
       0},
      {"Color Lookup without data changes nothing",
       Adjustment{Adjustment::ColorLookup{"x", nullptr, 17}},
       false,
       SampleType::U8,
       1.732f,
       0,
       {},
       0},
      {"Color Lookup with short data changes nothing",
       Adjustment{
           Adjustment::ColorLookup{"x", std::make_shared<const std::vector<float>>(23, 0.5f), 2}},
       false,
       SampleType::U8,
       1.732f,
       0,
       {},
       0},
  };
  for (const auto& c : cases) {
    const auto p = adjustment_program(c.adjustment, c.transfer, c.depth, c.gamma);
    EXPECT_EQ(p.kind, c.kind) << c.what;
    // Kind 7 works through its three tables, so those cases leave p0 as {} and it is not compared;
    // ToneTablesAreTheCpuTables looks at the contents of such tables.
    if (c.kind != 7) {
      EXPECT_EQ(p.p0, c.p0) << c.what;
    }
    // ASSERT leaves the whole test, so a wrong row count here also hides the cases after it.
    ASSERT_EQ(p.luts.size(), c.rows) << c.what;
    for (const auto& row : p.luts) EXPECT_EQ(row.size(), 4096u) << c.what;
  }
}

TEST(AdjustmentProgram, ToneTablesAreTheCpuTables) {
  Adjustment::Curves curves;
  curves.master = {{0.0f, 0.0f}, {0.5f, 0.7f}, {1.0f, 1.0f}};
  const Adjustment a{curves};
  const auto p = adjustment_program(a, false, SampleType::U8, 1.732f);
  const auto cpu = corvanthel_compose::adjust::tone_luts_depth(a, SampleType::U8);
  // Whole rows are compared for equality, with no tolerance, against the tables made for the same
  // depth.
  for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_EQ(p.luts[ch], cpu[ch]) << ch;
  // Guards against both sides being the identity: entry 2048 stands for an input of about 0.5,
  // which the curve lifts to about 0.7 and an identity table would leave at 0.5.
  EXPECT_GT(p.luts[0][2048], 0.6f);
}

TEST(AdjustmentProgram, ColorLookupCubeIsCutIntoPaddedRows) {
  std::vector<float> cube(17 * 17 * 17 * 3);
  // The pattern repeats every 97 values, which does not divide 4096, so a value taken from the
  // wrong row differs from the expected one.
  for (std::size_t i = 0; i < cube.size(); ++i) cube[i] = float(i % 97) / 96.0f;
  const auto p = adjustment_program(
      Adjustment{Adjustment::ColorLookup{"cube", std::make_shared<const std::vector<float>>(cube),
                                         17, true, false}},
      false, SampleType::U8, 1.732f);
  EXPECT_EQ(p.kind, 16);
  EXPECT_EQ(p.p0, (Vec4{17, 1, 0, 0}));
  // Three full rows hold 12,288 values; the remaining 2,451 go into the fourth.
  ASSERT_EQ(p.luts.size(), 4u);  // 14,739 values
  // The last cube value sits at index 2450 and is 91/96, so it cannot be mistaken for the zero
  // padding that starts right after it.
  EXPECT_EQ(p.luts[3][14738 - 3 * 4096], cube[14738]);
  EXPECT_EQ(p.luts[3][14739 - 3 * 4096], 0.0f);
  EXPECT_EQ(p.luts[3].back(), 0.0f);
  // Rows follow on without overlap: row 1 begins at cube value 4096.
  EXPECT_EQ(p.luts[1][5], cube[4096 + 5]);
}

TEST(AdjustmentProgram, GradientMapRows) {
  // Without stops every value maps to itself.
  const auto identity =
      adjustment_program(Adjustment{Adjustment::GradientMap{}}, false, SampleType::U8, 1.732f);
  ASSERT_EQ(identity.luts.size(), 3u);
  EXPECT_EQ(identity.p0, (Vec4{0, 0, 1, 0}));  // the grey unclamped, not through the rows
  // Dividing by 4095 rather than 4096 puts an input of exactly 1 on the last entry.
  for (std::size_t i : {0u, 1000u, 4095u}) EXPECT_EQ(identity.luts[1][i], float(i) / 4095.0f);
  // Two stops at 0.25 and 0.75: flat outside them, linear between (worked out by hand).
  Adjustment::GradientMap map;
  map.stops = {{0.25f, {0.0f, 1.0f, 0.2f}}, {0.75f, {1.0f, 0.0f, 0.2f}}};
  // Reversal travels as the first component of p0. The rows themselves stay in stop order, as the
  // 0 at the start and the 1 at the end of the red row show.
  map.reverse = true;
  const auto p = adjustment_program(Adjustment{map}, false, SampleType::U8, 1.732f);
  EXPECT_EQ(p.p0, (Vec4{1, 0, 0, 0}));
  EXPECT_EQ(p.luts[0][0], 0.0f);
  EXPECT_EQ(p.luts[0][4095], 1.0f);
  // Entry 2048 is an input of 0.50012, a little past halfway between the stops, so red is about
  // 0.50024 and green about 0.49976.
  EXPECT_NEAR(p.luts[0][2048], (2048.0f / 4095.0f - 0.25f) / 0.5f, 1e-6f);
  EXPECT_NEAR(p.luts[1][2048], 1.0f - (2048.0f / 4095.0f - 0.25f) / 0.5f, 1e-6f);
  // Both stops have the same blue, so interpolation must leave it constant.
  EXPECT_FLOAT_EQ(p.luts[2][3000], 0.2f);
}

TEST(AdjustmentProgram, SelectiveColorRow) {
  Adjustment::SelectiveColor sc;
  sc.relative = true;
  sc.adjustments[2] = {10, -20, 30, -40};
  const auto p = adjustment_program(Adjustment{sc}, false, SampleType::U8, 1.732f);
  ASSERT_EQ(p.luts.size(), 1u);
  EXPECT_EQ(p.p0[0], 1.0f);
  // Each colour group takes four floats in order, so group 2 starts at 2 * 4 = 8, and its values
  // are stored unscaled.
  EXPECT_EQ((std::vector<float>(p.luts[0].begin() + 8, p.luts[0].begin() + 12)),
            (std::vector<float>{10, -20, 30, -40}));
  // Index 36 is 9 * 4, the first float past nine groups, and has to be zero.
  EXPECT_EQ(p.luts[0][36], 0.0f);
}

// The matrix is the CPU compositor's for the same settings in every document, so both paths
// give the same colours; only integer documents restore the pixel's luminosity afterwards.
TEST(AdjustmentProgram, PhotoFilterUsesTheCpuMatrix) {
  const Adjustment a{Adjustment::PhotoFilter{{1.0f, 0.5f, 0.0f}, 0.25f, true}};
  const auto u8 = adjustment_program(a, false, SampleType::U8, 1.732f);
  const auto f32 = adjustment_program(a, true, SampleType::F32, 1.0f);
  EXPECT_EQ(u8.kind, 11);
  EXPECT_EQ(u8.p3, (Vec4{1, 0, 0, 0}));
  EXPECT_EQ(f32.p3, (Vec4{0, 1, 0, 0}));
  // The argument order differs from the PhotoFilter initialiser above: here the flag comes before
  // the density of 0.25.
  const auto m = corvanthel_compose::adjust::photo_filter_matrix({1.0f, 0.5f, 0.0f}, true, 0.25f);
  // Elements 3 to 5 are the second group of three in the matrix, padded to four with a zero.
  // Checking the float program against them and the 8-bit one against the float one ties both to
  // the CPU.
  EXPECT_EQ(f32.p1, (Vec4{m[3], m[4], m[5], 0}));
  EXPECT_EQ(u8.p1, f32.p1);
}

TEST(AdjustmentProgram, Labels) {
  EXPECT_EQ(adjustment_label(Adjustment{Adjustment::BlackWhite{}}), "Black & White");
  EXPECT_EQ(adjustment_label(Adjustment{Adjustment::SelectiveColor{}}), "Selective Color");
  // An adjustment kept only as data has no name of its own and gets the general label.
  EXPECT_EQ(adjustment_label(Adjustment{Adjustment::Unsupported{}}), "Adjustment");
}

}  // namespace
