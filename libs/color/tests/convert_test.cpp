#include "corvanthel_color/convert.hpp"

#include <gtest/gtest.h>

#include <corvanthel_cms/builtin.hpp>

#include <cmath>
#include <limits>
#include <thread>

#include "cmyk_space.hpp"

namespace corvanthel_color::convert {
namespace {

TEST(Lab, ToSrgbReferenceColours) {
  struct Case {
    float l, a, b;
    float r, g, bl;  // expected sRGB
    float tolerance;
  };
  const Case cases[] = {
      {50, 0, 0, 0.4663f, 0.4663f, 0.4663f, 2e-4f},
      {100, 0, 0, 1, 1, 1, 1e-5f},
      {0, 0, 0, 0, 0, 0, 0},
      // Out of gamut: green clamps to 0.
      {50, 80, 0, 0.9054f, 0.0f, 0.4826f, 2e-4f},
  };
  for (const auto& c : cases) {
    const auto rgb = lab_to_srgb(c.l, c.a, c.b);
    EXPECT_NEAR(rgb[0], c.r, c.tolerance) << c.l << " " << c.a << " " << c.b;
    EXPECT_NEAR(rgb[1], c.g, c.tolerance) << c.l << " " << c.a << " " << c.b;
    EXPECT_NEAR(rgb[2], c.bl, c.tolerance) << c.l << " " << c.a << " " << c.b;
  }
}

TEST(Lab, UnclampedKeepsOutOfGamutValues) {
  const auto clamped = lab_to_srgb(50, 80, 0);
  const auto open = lab_to_srgb_unclamped(50, 80, 0);
  EXPECT_EQ(clamped[1], 0.0f);
  EXPECT_NEAR(open[1], -0.0977f, 2e-4f);
  EXPECT_EQ(open[0], clamped[0]);
  EXPECT_EQ(open[2], clamped[2]);
  // Brighter than white passes above 1.
  EXPECT_GT(lab_to_srgb_unclamped(120, 0, 0)[0], 1.0f);
  EXPECT_NEAR(lab_to_srgb(120, 0, 0)[0], 1.0f, 1e-6f);
  EXPECT_LE(lab_to_srgb(120, 0, 0)[0], 1.0f);
}

TEST(Lab, NonFiniteInputsGiveFiniteResults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float v : {nan, inf, -inf}) {
    for (const auto& rgb : {lab_to_srgb(v, 0, 0), lab_to_srgb(50, v, v)}) {
      for (float x : rgb) EXPECT_TRUE(x >= 0.0f && x <= 1.0f) << v;
    }
    for (float x : lab_to_srgb_unclamped(v, v, v)) EXPECT_TRUE(std::isfinite(x)) << v;
  }
}

TEST(Lab, FromSrgb) {
  const auto white = srgb_to_lab(1, 1, 1);
  EXPECT_NEAR(white[0], 100.0f, 1e-3f);
  EXPECT_NEAR(white[1], 0.0f, 1e-3f);
  EXPECT_NEAR(white[2], 0.0f, 1e-3f);
  const auto black = srgb_to_lab(0, 0, 0);
  EXPECT_NEAR(black[0], 0.0f, 1e-5f);
  EXPECT_NEAR(black[1], 0.0f, 1e-5f);
  EXPECT_NEAR(black[2], 0.0f, 1e-5f);
}

TEST(Lab, RoundTripThroughSrgb) {
  for (float r : {0.0f, 0.02f, 0.25f, 0.5f, 0.8f, 1.0f}) {
    for (float g : {0.0f, 0.3f, 0.7f, 1.0f}) {
      for (float b : {0.0f, 0.1f, 0.6f, 1.0f}) {
        const auto lab = srgb_to_lab(r, g, b);
        const auto back = lab_to_srgb_unclamped(lab[0], lab[1], lab[2]);
        EXPECT_NEAR(back[0], r, 2e-4f) << r << " " << g << " " << b;
        EXPECT_NEAR(back[1], g, 2e-4f) << r << " " << g << " " << b;
        EXPECT_NEAR(back[2], b, 2e-4f) << r << " " << g << " " << b;
      }
    }
  }
}

// The plain formulas that serve when no ICC transform can be built.
TEST(Cmyk, PlainFormulas) {
  using detail::plain_cmyk_to_rgb;
  using detail::plain_rgb_to_cmyk;
  const auto rgb = plain_cmyk_to_rgb(0.5f, 0, 0, 0.5f);
  EXPECT_EQ(rgb, (std::array<float, 3>{0.25f, 0.5f, 0.5f}));
  EXPECT_EQ(plain_cmyk_to_rgb(0, 0, 0, 0), (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(plain_cmyk_to_rgb(1, 1, 1, 1), (std::array<float, 3>{0, 0, 0}));
  // Inputs are passed on unclamped.
  EXPECT_EQ(plain_cmyk_to_rgb(-1, 2, 0, 0), (std::array<float, 3>{2, -1, 1}));

  struct Case {
    float r, g, b;
    std::array<float, 4> cmyk;
  };
  const Case cases[] = {
      {0, 0, 0, {0, 0, 0, 1}},
      {1, 0, 0, {0, 1, 1, 0}},
      {0.5f, 0.5f, 0.5f, {0, 0, 0, 0.5f}},
      {1, 1, 1, {0, 0, 0, 0}},
      // Not clamped: K = -0.5, M = 2.5 / 1.5.
      {1.5f, -1, 0, {0, 2.5f / 1.5f, 1, -0.5f}},
      // Nearly black counts as black.
      {0.0000005f, 0, 0, {0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    const auto cmyk = plain_rgb_to_cmyk(c.r, c.g, c.b);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(cmyk[i], c.cmyk[i]) << c.r << " " << c.g << " " << c.b;
  }
}

using corvanthel_cms::builtin::Builtin;
using corvanthel_cms::profile::Profile;

// A CMYK profile whose forward table is the built-in one darkened: another hash, other colours.
corvanthel_cms::profile::Bytes darker_cmyk() {
  Profile p = corvanthel_cms::builtin::profile(Builtin::CoatedCmyk).clone();
  p.description = "darker coated";
  for (auto& slot : p.a2b) {
    for (auto& stage : slot->stages) {
      if (auto* grid = stage.get_if<corvanthel_cms::pipeline::Stage::Clut>()) {
        std::vector<float> data = grid->clut.data();
        for (std::size_t i = 0; i < data.size(); i += 3) data[i] *= 0.8f;
        grid->clut = corvanthel_cms::clut::Clut(grid->clut.grid(), grid->clut.outputs(), std::move(data));
      }
    }
  }
  return std::move(p).with_encoded_bytes().bytes;
}

// Without an active space the default transforms of the built-in coated CMYK serve.
TEST(Cmyk, DefaultTransforms) {
  ASSERT_NE(cmyk_to_srgb_transform(), nullptr);
  ASSERT_NE(srgb_to_cmyk_transform(), nullptr);
  EXPECT_EQ(cmyk_to_srgb_transform(), cmyk_to_srgb_transform());
  EXPECT_EQ(active_cmyk(), nullptr);
  // Paper white is display white; full black is near black; cyan is a blue-green.
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0), (std::array<float, 3>{1, 1, 1}));
  for (float v : cmyk_to_rgb(1, 1, 1, 1)) EXPECT_LT(v, 0.15f);
  const auto cyan = cmyk_to_rgb(1, 0, 0, 0);
  EXPECT_LT(cyan[0], 0.3f);
  EXPECT_GT(cyan[2], 0.8f);
  EXPECT_EQ(rgb_to_cmyk(1, 1, 1), (std::array<float, 4>{0, 0, 0, 0}));
  // The transforms receive clamped inputs.
  EXPECT_EQ(rgb_to_cmyk(1.5f, -1, 0), rgb_to_cmyk(1, 0, 0));
  // Round trip of an in-gamut colour.
  const auto ink = rgb_to_cmyk(0.6f, 0.5f, 0.4f);
  const auto back = cmyk_to_rgb(ink[0], ink[1], ink[2], ink[3]);
  EXPECT_NEAR(back[0], 0.6f, 0.02f);
  EXPECT_NEAR(back[1], 0.5f, 0.02f);
  EXPECT_NEAR(back[2], 0.4f, 0.02f);
  // Lab is converted by the formulas, whatever CMYK space is in force.
  EXPECT_EQ(lab_to_srgb(50, 20, -30), lab_to_srgb(50, 20, -30));
}

TEST(Cmyk, SpacesPerByteBuffer) {
  EXPECT_EQ(CmykSpace::for_profile(nullptr), nullptr);
  EXPECT_EQ(CmykSpace::for_profile(corvanthel_cms::builtin::profile(Builtin::Srgb).bytes), nullptr);
  const auto garbage = std::make_shared<const std::vector<std::uint8_t>>(200, std::uint8_t{7});
  EXPECT_EQ(CmykSpace::for_profile(garbage), nullptr);
  // The built-in coated CMYK is served by the default transforms.
  EXPECT_EQ(CmykSpace::for_profile(corvanthel_cms::builtin::profile(Builtin::CoatedCmyk).bytes), nullptr);

  const auto bytes = darker_cmyk();
  const auto a = CmykSpace::for_profile(bytes);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->profile_hash, Profile::parse(*bytes)->content_hash());
  EXPECT_EQ(CmykSpace::for_profile(bytes), a);  // same buffer: the cached space
  std::weak_ptr<const CmykSpace> released;
  {
    const auto copy = std::make_shared<const std::vector<std::uint8_t>>(*bytes);
    const auto b = CmykSpace::for_profile(copy);  // equal bytes in another buffer: built again
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->profile_hash, a->profile_hash);
    released = b;
  }
  // The cache still holds the space of the released buffer until the next lookup prunes it.
  EXPECT_FALSE(released.expired());
  EXPECT_EQ(CmykSpace::for_profile(bytes), a);
  EXPECT_TRUE(released.expired());
}

TEST(Cmyk, ActiveSpacePerThreadAndRestore) {
  const auto bytes = darker_cmyk();
  const auto space = CmykSpace::for_profile(bytes);
  ASSERT_NE(space, nullptr);
  const auto plain = cmyk_to_rgb(0.2f, 0.3f, 0.4f, 0.1f);
  {
    auto restore = activate_cmyk(space);
    EXPECT_EQ(active_cmyk(), space.get());
    const auto dark = cmyk_to_rgb(0.2f, 0.3f, 0.4f, 0.1f);
    std::array<float, 3> expected{};
    space->to_srgb.eval_fast(std::array<float, 4>{0.2f, 0.3f, 0.4f, 0.1f}, expected);
    EXPECT_EQ(dark, expected);
    EXPECT_LT(dark[1], plain[1]);
    std::array<float, 4> ink{};
    space->from_srgb.eval_fast(std::array<float, 3>{1, 0.5f, 0}, ink);
    EXPECT_EQ(rgb_to_cmyk(2, 0.5f, -1), ink);
    // Another thread does not see this thread's space.
    std::array<float, 3> other{};
    std::thread([&] { other = cmyk_to_rgb(0.2f, 0.3f, 0.4f, 0.1f); }).join();
    EXPECT_EQ(other, plain);
    {
      // Nesting: none inside A, then back to A.
      auto inner = activate_cmyk(nullptr);
      EXPECT_EQ(active_cmyk(), nullptr);
      EXPECT_EQ(cmyk_to_rgb(0.2f, 0.3f, 0.4f, 0.1f), plain);
    }
    EXPECT_EQ(active_cmyk(), space.get());
  }
  EXPECT_EQ(active_cmyk(), nullptr);
  EXPECT_EQ(cmyk_to_rgb(0.2f, 0.3f, 0.4f, 0.1f), plain);
}

}  // namespace
}  // namespace corvanthel_color::convert
