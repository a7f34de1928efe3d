// Gamut check and display lookup tables.
#include "corvanthel_cms/gamut.hpp"

#include <corvanthel_base/panic.hpp>
#include <gtest/gtest.h>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/lut3d.hpp"

namespace corvanthel_cms::gamut {
namespace {

using builtin::Builtin;
const profile::Profile& bi(Builtin b) { return builtin::profile(b); }

// A colour that fits the destination survives the trip through it, so the direct pipeline and the
// one through the destination land on nearly the same Lab value. ProPhoto holds these sRGB
// colours, hence a bound well under the threshold of 2.
TEST(GamutCheck, WiderDestinationKeepsColours) {
  auto check = GamutCheck::create(bi(Builtin::Srgb), bi(Builtin::ProPhotoCompat), 2.0f);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->channels, 3u);
  ASSERT_TRUE(check->table);
  EXPECT_EQ(check->table->grid(), (std::vector<std::size_t>{33, 33, 33}));
  EXPECT_EQ(check->threshold, 2.0f);
  for (const auto& c : {std::array<float, 3>{1, 0, 0}, {0, 1, 0}, {0.3f, 0.6f, 0.9f}, {1, 1, 1}}) {
    EXPECT_LT(check->delta_e(c), 0.5f);
  }
}

// Full blue and green are out of reach for the CMYK inks and must show a large difference, while
// the muted near-gray lies inside the print gamut. Testing both sides catches a check that flags
// everything or nothing.
TEST(GamutCheck, SaturatedPrimariesLeaveThePrintGamut) {
  auto check = GamutCheck::create(bi(Builtin::Srgb), bi(Builtin::CoatedCmyk), 5.0f);
  ASSERT_TRUE(check);
  const float blue = check->delta_e(std::array<float, 3>{0, 0, 1});
  const float green = check->delta_e(std::array<float, 3>{0, 1, 0});
  EXPECT_GT(blue, 10.0f);
  EXPECT_GT(green, 10.0f);
  EXPECT_LT(check->delta_e(std::array<float, 3>{0.6f, 0.55f, 0.5f}), 2.0f);
  // Inputs are clamped before the lookup.
  EXPECT_EQ(check->delta_e(std::array<float, 3>{1.5f, 0, 0}), check->delta_e(std::array<float, 3>{1, 0, 0}));
  // The table agrees with the two pipelines at a node.
  std::array<float, 16> a{}, b{};
  // The node sits on a corner of the grid, where the lookup returns a stored value with no
  // interpolation error, so the table can be held to 1e-3 against the pipelines it was sampled
  // from.
  const std::array<float, 3> node{0, 0, 1};
  check->direct.eval(node, a);
  check->via_destination.eval(node, b);
  // The pipelines give encoded Lab: the first value is scaled back by 100 and the other two by
  // 255. The encoding's offset of 128 on a and b cancels in the difference, so it does not appear
  // here.
  const float expected = std::hypot(std::hypot(100 * (a[0] - b[0]), 255 * (a[1] - b[1])), 255 * (a[2] - b[2]));
  EXPECT_NEAR(blue, expected, 1e-3f);
  // The number of values must equal the channel count of the source; two values for a
  // three-channel check panic instead of reading past the span.
  EXPECT_THROW((void)check->delta_e(std::array<float, 2>{0, 0}), corvanthel_base::Panic);
}

// The nodes per axis fall as the channel count rises, which keeps the table small: 256 for gray,
// 33 for RGB and 17 for CMYK. Four axes of 17 make 83521 nodes, where 33 would make 1185921.
TEST(GamutCheck, TableShapesBySourceSpace) {
  auto gray = GamutCheck::create(bi(Builtin::SGray), bi(Builtin::Srgb), 1.0f);
  ASSERT_TRUE(gray);
  EXPECT_EQ(gray->table->grid(), std::vector<std::size_t>{256});
  auto cmyk = GamutCheck::create(bi(Builtin::CoatedCmyk), bi(Builtin::ProPhotoCompat), 1.0f);
  ASSERT_TRUE(cmyk);
  EXPECT_EQ(cmyk->channels, 4u);
  EXPECT_EQ(cmyk->table->grid(), (std::vector<std::size_t>(4, 17)));
  // Print cyan fits into a wide RGB space but not into sRGB.
  EXPECT_LT(cmyk->delta_e(std::array<float, 4>{1, 0, 0, 0}), 1.0f);
  auto narrow = GamutCheck::create(bi(Builtin::CoatedCmyk), bi(Builtin::Srgb), 1.0f);
  EXPECT_GT(narrow->delta_e(std::array<float, 4>{1, 0, 0, 0}), 10.0f);
  // A link error is returned.
  profile::Profile broken = bi(Builtin::Srgb).clone();
  // Without its colorant matrix the RGB profile cannot be linked, and create must report that
  // through its result, not by a panic.
  broken.colorant_matrix.reset();
  EXPECT_FALSE(GamutCheck::create(broken, bi(Builtin::Srgb), 1.0f));
}

TEST(Lut3d, CornersAndTexels) {
  const auto t = *transform::Transform::with_options(bi(Builtin::Srgb), bi(Builtin::Srgb), transform::kFixedOptions);
  // Two nodes per axis give 2 * 2 * 2 = 8 texels, which are just the corners of the cube.
  const auto lut = lut3d::Lut3d::from_transform(t, 2);
  ASSERT_EQ(lut.data.size(), 8u);
  const std::array<std::array<float, 3>, 3> corners{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // Red varies fastest, so a texel is at r + 2g + 4b: pure red is at 1, green at 2 and blue at 4.
  const std::size_t index[3] = {1, 2, 4};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(lut.data[index[i]][k], corners[i][k], 1e-3f);
    EXPECT_EQ(lut.data[index[i]][3], 1.0f);
  }
  // One-channel transforms fill red, green and blue alike.
  pipeline::Pipeline luma{{pipeline::Stage::Matrix{{0.25, 0.5, 0.25}, {0.0}, 1, 3}}, 3, 1};
  // With three nodes per axis, texel 1 is red 0.5 with green and blue 0, so the matrix gives 0.25
  // * 0.5 = 0.125. The values are exact in binary, which allows the exact comparison.
  const auto gray = lut3d::Lut3d::from_transform(transform::Transform::from_pipeline(luma, transform::Options{}), 3);
  EXPECT_EQ(gray.data[1], (std::array<float, 4>{0.125f, 0.125f, 0.125f, 1.0f}));
  lut3d::Lut3d texel{{{0.5f, -0.2f, 1.3f, 1.0f}}, 1};
  // Values are clamped to 0..1 and rounded: 0.5 * 255 = 127.5 becomes 128, -0.2 becomes 0 and 1.3
  // becomes 255.
  EXPECT_EQ(texel.to_rgba8(), (std::vector<std::uint8_t>{128, 0, 255, 255}));
  // One node per axis cannot span 0..1, so a size of 1 panics. The four-channel output below
  // panics too, as it has no reading as red, green and blue.
  EXPECT_THROW((void)lut3d::Lut3d::from_transform(t, 1), corvanthel_base::Panic);
  const auto cmyk = *transform::Transform::with_options(bi(Builtin::Srgb), bi(Builtin::CoatedCmyk), transform::kFixedOptions);
  EXPECT_THROW((void)lut3d::Lut3d::from_transform(cmyk, 2), corvanthel_base::Panic);
}

}  // namespace
}  // namespace corvanthel_cms::gamut
