// Profile comparison: by content hash, then by sampled colours.
#include <gtest/gtest.h>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"

namespace corvanthel_cms::profile {
namespace {

using builtin::Builtin;

const Profile& bi(Builtin b) { return builtin::profile(b); }

Profile srgb_with(std::string description, curve::Curve curve) {
  const Profile& s = bi(Builtin::Srgb);
  Profile p = s.clone();
  p.description = std::move(description);
  p.rgb_trc = std::array<curve::Curve, 3>{curve, curve, curve};
  p.bytes.reset();
  return std::move(p).with_encoded_bytes();
}

TEST(SameColors, HashesThenSamples) {
  const Profile& srgb = bi(Builtin::Srgb);
  EXPECT_TRUE(srgb.same_colors(srgb));
  EXPECT_TRUE(bi(Builtin::CoatedCmyk).same_colors(bi(Builtin::CoatedCmyk)));
  // Another description: different bytes, same colours.
  const Profile renamed = srgb_with("my sRGB", (*srgb.rgb_trc)[0]);
  EXPECT_NE(renamed.content_hash(), srgb.content_hash());
  EXPECT_TRUE(renamed.same_colors(srgb));
  EXPECT_TRUE(srgb.same_colors(renamed));
  // A gamma 2.2 curve differs from the sRGB curve by more than the tolerance.
  EXPECT_FALSE(srgb.same_colors(srgb_with("gamma", curve::Curve::gamma(2.2))));
  // A tiny change of the curve stays within the tolerance.
  auto params = std::get<curve::Curve::Parametric>((*srgb.rgb_trc)[0].value).params;
  params[0] += 1e-4;
  EXPECT_TRUE(srgb.same_colors(srgb_with("close", curve::Curve::parametric(3, params))));
  // Different primaries, different colour spaces.
  EXPECT_FALSE(srgb.same_colors(bi(Builtin::DisplayP3)));
  EXPECT_FALSE(srgb.same_colors(bi(Builtin::SGray)));
  EXPECT_FALSE(bi(Builtin::GrayGamma22).same_colors(bi(Builtin::SGray)));
  Profile renamed_gray = bi(Builtin::SGray).clone();
  renamed_gray.description = "another gray";
  renamed_gray = std::move(renamed_gray).with_encoded_bytes();
  EXPECT_TRUE(renamed_gray.same_colors(bi(Builtin::SGray)));
}

TEST(SameColors, SixChannelsOrUnbuildableGiveFalse) {
  Profile a = bi(Builtin::LabD50).clone();
  a.color_space = ColorSpace::Color{6};
  a.description = "six a";
  a = std::move(a).with_encoded_bytes();
  Profile b = a.clone();
  b.description = "six b";
  b = std::move(b).with_encoded_bytes();
  EXPECT_TRUE(a.same_colors(a));
  EXPECT_FALSE(a.same_colors(b));
  // RGB profiles without usable tags cannot be linked.
  Profile c = bi(Builtin::Srgb).clone();
  c.rgb_trc.reset();
  c = std::move(c).with_encoded_bytes();
  Profile d = c.clone();
  d.description = "other";
  d = std::move(d).with_encoded_bytes();
  EXPECT_FALSE(c.same_colors(d));
}

}  // namespace
}  // namespace corvanthel_cms::profile
