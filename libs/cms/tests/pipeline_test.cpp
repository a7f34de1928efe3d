/*
 * Checks what each kind of pipeline stage computes, how the optimizer shortens a stage list, and
 * two matrix helpers. The evaluation tests build a Pipeline from stages plus input and output
 * channel counts, and most pass one colour through run(), which pads it and calls eval. The
 * optimizer tests call optimize(), which edits the pipeline in place, and then look at the stages
 * that remain; the merging test also evaluates an untouched copy to show that the result is the
 * same. The Math tests need no pipeline and compare matrices with known values.
 */
#include "corvanthel_cms/pipeline.hpp"

#include <corvanthel_base/panic.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "corvanthel_cms/math.hpp"

namespace corvanthel_cms::pipeline {
namespace {

using curve::Curve;

// Pads the input with zeros to 16 channels and returns 16, so a test lists only the channels it
// cares about. The vector is taken by value, so the caller's copy is not resized.
std::array<float, 16> run(const Pipeline& p, std::vector<float> in) {
  in.resize(16, 0.0f);
  std::array<float, 16> out{};
  p.eval(in, out);
  return out;
}

Pipeline three(std::vector<Stage> stages) { return {std::move(stages), 3, 3}; }

TEST(Pipeline, EmptyCopiesAndZeroFills) {
  const Pipeline p{{}, 2, 4};
  const auto out = run(p, {0.25f, 0.75f});
  EXPECT_EQ(out[0], 0.25f);
  EXPECT_EQ(out[1], 0.75f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(out[3], 0.0f);
}

TEST(Pipeline, PcsConversions) {
  struct Case {
    const char* name;
    Stage stage;
    std::array<float, 3> in, expected;
    // Zero demands the exact value, as for clamped results; the other cases allow for float
    // rounding.
    float tolerance;
  };
  // In v4, a = 0 encodes as (0 + 128) / 255. In v2 the steps are 256 per unit, so it becomes 128 *
  // 256 / 65535 = 32768 / 65535, and decoding 0.5 gives 0.5 * 65535 / 256 - 128 = -0.001953125. L
  // = 4 lies on the straight part of the curve near black, hence the division by 903.2963.
  // Encoders clamp to 0..1 but DecodeXyz does not: 2 comes out as 3.99993896.
  const Case cases[] = {
      {"lab white", Stage::LabToXyz{}, {100, 0, 0}, {0.9642f, 1.0f, 0.8249f}, 1e-6f},
      {"lab linear segment", Stage::LabToXyz{}, {4, 0, 0}, {0.9642f * 4 / 903.2963f, 4 / 903.2963f, 0.8249f * 4 / 903.2963f}, 1e-7f},
      {"xyz white", Stage::XyzToLab{}, {0.9642f, 1.0f, 0.8249f}, {100, 0, 0}, 1e-4f},
      {"xyz negative", Stage::XyzToLab{}, {-1, -1, -1}, {0, 0, 0}, 0.0f},
      {"xyz NaN", Stage::XyzToLab{}, {NAN, NAN, NAN}, {0, 0, 0}, 0.0f},
      {"encode v4", Stage::EncodeLabV4{}, {100, 0, 0}, {1.0f, 128.0f / 255, 128.0f / 255}, 1e-7f},
      {"encode v4 clamps", Stage::EncodeLabV4{}, {120, -200, 300}, {1, 0, 1}, 0.0f},
      {"encode v2", Stage::EncodeLabV2{}, {100, 0, 0}, {65280.0f / 65535, 32768.0f / 65535, 32768.0f / 65535}, 1e-7f},
      {"decode v4", Stage::DecodeLabV4{}, {1, 0, 1}, {100, -128, 127}, 0.0f},
      {"decode v2", Stage::DecodeLabV2{}, {1, 0.5f, 0}, {100.390625f, -0.001953125f, -128}, 1e-6f},
      {"encode xyz clamps", Stage::EncodeXyz{}, {2.5f, 1.0f, -1}, {1, 1 / 1.999969482421875f, 0}, 1e-7f},
      {"decode xyz", Stage::DecodeXyz{}, {1, 0.5f, 2}, {1.999969482421875f, 0.9999847f, 3.99993896f}, 1e-6f},
      {"clamp", Stage::Clamp{}, {-0.5f, 0.5f, 1.5f}, {0, 0.5f, 1}, 0.0f},
  };
  for (const auto& c : cases) {
    const auto out = run(three({c.stage}), {c.in[0], c.in[1], c.in[2]});
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], c.tolerance) << c.name << " " << i;
  }
  // Clamp keeps NaN.
  EXPECT_TRUE(std::isnan(run(three({Stage::Clamp{}}), {NAN, 0, 0})[0]));
}

TEST(Pipeline, MatrixIsDoublePrecisionAndSetsChannelCount) {
  // 1 row of 3 columns: L = 0.01 * x, then a curve on the single channel.
  const Pipeline p{{Stage::Matrix{{0.01, 0.0, 0.0}, {0.0}, 1, 3}, Stage::Curves{{Curve::gamma(2.0)}}}, 3, 1};
  // 0.01 * 50 = 0.5, and gamma 2 makes that 0.25. The single curve is enough because the matrix
  // has reduced the colour to one channel; the two 7s must not matter.
  EXPECT_FLOAT_EQ(run(p, {50, 7, 7})[0], 0.25f);
  // Channels from `rows` on keep their values.
  const Pipeline q{{Stage::Matrix{{1.0, 1.0}, {0.5}, 1, 2}}, 3, 3};
  const auto out = run(q, {0.25f, 0.25f, 0.9f});
  // 0.25 + 0.25 + the offset 0.5 = 1.
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 0.25f);
  EXPECT_EQ(out[2], 0.9f);
  // Products and sums in 64 bits: 1e8 + 1 - 1e8 survives, as it would not in single precision.
  const Pipeline r{{Stage::Matrix{{1e8, 1.0, -1e8}, {0.0}, 1, 3}}, 3, 1};
  // Neighbouring floats near 1e8 are 8 apart, so in single precision the 1 would be lost and the
  // result would be 0.
  EXPECT_EQ(run(r, {1.0f, 1.0f, 1.0f})[0], 1.0f);
}

TEST(Pipeline, ClutAndCurves) {
  // A 1-in 3-out grid after a 3-row matrix that reads only channel 0.
  const clut::Clut grid({2}, 3, {0, 0, 0, 1, 0.5f, 0.25f});
  // The input 0.5 lies halfway between the two grid nodes and gives (0.5, 0.25, 0.125). The
  // inverse of gamma 2 takes the root of the first channel; the identity curve and the table {0,
  // 1} leave the others alone.
  const Pipeline p{{Stage::Clut{grid}, Stage::InverseCurves{{Curve::gamma(2.0), Curve::identity(), Curve::table({0, 1})}}}, 1, 3};
  const auto out = run(p, {0.5f});
  EXPECT_FLOAT_EQ(out[0], std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(out[1], 0.25f);
  EXPECT_FLOAT_EQ(out[2], 0.125f);
}

TEST(Pipeline, LimitsArePanics) {
  const Pipeline big{{}, 17, 3};
  EXPECT_THROW(run(big, {}), corvanthel_base::Panic);
  const Pipeline p{{}, 3, 3};
  std::array<float, 2> short_in{};
  std::array<float, 3> out{};
  // The input span holds two values for three channels. eval has to stop here, because reading on
  // would pass the end of the span.
  EXPECT_THROW(p.eval(short_in, out), corvanthel_base::Panic);
  // The stage claims 2 x 2 but carries one coefficient. The mismatch is reported when the pipeline
  // runs, not when it is built.
  const Pipeline bad_matrix{{Stage::Matrix{{1.0}, {0.0, 0.0}, 2, 2}}, 2, 2};
  EXPECT_THROW(run(bad_matrix, {}), corvanthel_base::Panic);
}

// Takes nine coefficients row by row and three offsets, which are added after the multiplication.
Stage matrix(std::array<double, 9> m, std::array<double, 3> offsets) {
  return Stage::Matrix{{m.begin(), m.end()}, {offsets.begin(), offsets.end()}, 3, 3};
}

TEST(Pipeline, OptimizeRemovesIdentitiesAndPairs) {
  struct Case {
    const char* name;
    std::vector<Stage> stages;
    std::size_t remaining;
  };
  // Nested pairs vanish only if the list is looked at again after the inner pair has gone. V2 and
  // v4 do not cancel because their scales differ: L = 100 would come back as about 99.6. Removing
  // an encode-decode pair also removes the encoder's clamping. The near and off cases bracket each
  // tolerance, so changing a threshold in the optimizer makes one of them fail.
  const Case cases[] = {
      {"xyz-lab pair", {Stage::XyzToLab{}, Stage::LabToXyz{}}, 0},
      {"encode-decode pair", {Stage::EncodeLabV4{}, Stage::DecodeLabV4{}}, 0},
      {"nested pairs", {Stage::XyzToLab{}, Stage::EncodeLabV4{}, Stage::DecodeLabV4{}, Stage::LabToXyz{}}, 0},
      {"v2 with v4 stays", {Stage::EncodeLabV2{}, Stage::DecodeLabV4{}}, 2},
      {"identity offsets 1e-13", {matrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, {1e-13, 0, 0})}, 0},
      {"identity offsets 1e-12", {matrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, {1e-12, 0, 0})}, 1},
      {"gamma near 1", {Stage::Curves{{Curve::gamma(1.0000000005)}}}, 0},
      {"gamma 1.00001", {Stage::Curves{{Curve::gamma(1.00001)}}}, 1},
      {"kind 0 of 1", {Stage::InverseCurves{{Curve::parametric(0, {1, 0, 0, 0, 0, 0, 0})}}}, 0},
      {"empty tables", {Stage::Curves{{Curve::table({}), Curve::table({})}}}, 0},
      {"one-sample table", {Stage::Curves{{Curve::table({0.5f})}}}, 1},
      {"near-linear table", {Stage::Curves{{Curve::table({0.0f, 0.5f + 1e-5f, 1.0f})}}}, 0},
      {"off-linear table", {Stage::Curves{{Curve::table({0.0f, 0.5f + 2e-5f, 1.0f})}}}, 1},
      {"clamp stays", {Stage::Clamp{}}, 1},
  };
  for (const auto& c : cases) {
    Pipeline p = three(c.stages);
    p.optimize();
    EXPECT_EQ(p.stages.size(), c.remaining) << c.name;
    // The channel count stays even when no stage is left, since an empty pipeline still copies its
    // inputs.
    EXPECT_EQ(p.inputs, 3u);
  }
}

TEST(Pipeline, OptimizeMergesMatrixChains) {
  const Stage a = matrix({1, 2, 0, 0, 1, 0, 3, 0, 1}, {0.1, 0.2, 0.3});
  const Stage b = matrix({2, 0, 0, 1, 1, 0, 0, 0, 4}, {1, 2, 3});
  // In the second chain an identity matrix stands between the two; it must not keep them from
  // merging into one.
  for (const auto& stages : {std::vector<Stage>{a, b},
                             std::vector<Stage>{a, matrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}), b}}) {
    Pipeline p = three(stages);
    // Copied before optimize() changes p, to have something to compare with.
    const Pipeline original = p;
    p.optimize();
    ASSERT_EQ(p.stages.size(), 1u);
    const auto& m = std::get<Stage::Matrix>(p.stages[0].value);
    // B · A and B.offsets + B · A.offsets.
    EXPECT_EQ(m.coefficients, (std::vector<double>{2, 4, 0, 1, 3, 0, 12, 0, 4}));
    // a runs first, so the result is B * (A * x + a) + b. The first row of B doubles the first row
    // of A, {1, 2, 0}, into {2, 4, 0}, and the first offset becomes 1 + 2 * 0.1 = 1.2.
    EXPECT_NEAR(m.offsets[0], 1 + 0.2, 1e-15);
    EXPECT_NEAR(m.offsets[1], 2 + 0.3, 1e-15);
    EXPECT_NEAR(m.offsets[2], 3 + 1.2, 1e-15);
    const auto x = run(original, {0.1f, 0.4f, 0.7f});
    const auto y = run(p, {0.1f, 0.4f, 0.7f});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], y[i], 1e-6f);
  }
}

TEST(Math, RgbToXyz) {
  // Red and green share one chromaticity, so the primaries span no volume and the function returns
  // nothing instead of dividing by zero.
  EXPECT_FALSE(math::rgb_to_xyz_matrix({0.64, 0.33}, {0.64, 0.33}, {0.15, 0.06}, {0.95047, 1, 1.08883}));
  const auto m = math::rgb_to_xyz_matrix({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.95047, 1, 1.08883});
  ASSERT_TRUE(m);
  const double expected[9] = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((*m)[i], expected[i], 3e-4) << i;
  // The middle row gives Y, and RGB white must reach Y = 1. This holds far more closely than the
  // rounded table above can show.
  EXPECT_NEAR((*m)[3] + (*m)[4] + (*m)[5], 1.0, 1e-12);
}

TEST(Math, Bradford) {
  const auto m = math::bradford({0.95047, 1, 1.08883}, {0.96422, 1, 0.82521});
  const double expected[9] = {1.0478112, 0.0228866, -0.0501270, 0.0295424, 0.9904844,
                              -0.0170491, -0.0092345, 0.0150436, 0.7521316};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6) << i;
  const auto id = math::bradford({0.9642, 1, 0.8249}, {0.9642, 1, 0.8249});
  // Equal white points need no adaptation. Indices 0, 4 and 8 are the diagonal.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(id[i], (i % 4 == 0) ? 1.0 : 0.0, 1e-6) << i;
}

}  // namespace
}  // namespace corvanthel_cms::pipeline
