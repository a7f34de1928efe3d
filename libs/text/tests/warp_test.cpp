// Warped text: which keywords warp, and that a warp maps points as the geometry's preset with
// the text box, the bend, the distortions and the orientation does.
#include "corvanthel_text/warp.hpp"

#include <gtest/gtest.h>

namespace corvanthel_text::warp {
namespace {

namespace gw = corvanthel_geom::warp;
using corvanthel_doc::text::TextWarp;
using corvanthel_geom::Point;

TEST(TextWarp, Keywords) {
  // The order must follow the WarpStyle enumerators, because the loop derives the expected value
  // from the index: "warpArc" at 0 is 2 and "warpTwist" at 14 is 16.
  const char* keywords[] = {"warpArc",     "warpArcLower",   "warpArcUpper",   "warpArch",
                            "warpBulge",   "warpShellLower", "warpShellUpper", "warpFlag",
                            "warpWave",    "warpFish",       "warpRise",       "warpFisheye",
                            "warpInflate", "warpSqueeze",    "warpTwist"};
  for (std::size_t i = 0; i < std::size(keywords); ++i)
    EXPECT_EQ(preset_of_keyword(keywords[i]), static_cast<gw::WarpStyle>(i + 2)) << keywords[i];
  // Matching is exact in case and spacing, and the none and custom keywords name no preset.
  for (const char* other : {"warpNone", "warpCustom", "arc", "warparc", "WarpArc", " warpArc", ""})
    EXPECT_FALSE(preset_of_keyword(other)) << other;
}

TEST(TextWarp, StyleNames) {
  // Unlike preset_of_keyword, psd_style ignores case and takes the name with or without the "warp"
  // prefix, returning the keyword spelling. It also accepts none, but not custom, and a leading
  // space is not trimmed.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"ARC", "warpArc"},           {"warparc", "warpArc"},           {"WarpArc", "warpArc"},
      {"arclower", "warpArcLower"}, {"SHELLUPPER", "warpShellUpper"}, {"fisheye", "warpFisheye"},
      {"twist", "warpTwist"},       {"warpTwist", "warpTwist"},       {"NONE", "warpNone"},
      {"WarpNone", "warpNone"},     {"custom", std::nullopt},         {"warpCustom", std::nullopt},
      {"spiral", std::nullopt},     {" arc", std::nullopt},           {"", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(psd_style(name), want) << name;
}

TEST(TextWarp, MapsAsThePreset) {
  const gw::Bounds box{10, 20, 210, 120};
  const TextWarp arc{"warpArc", 50.0f, -20.0f, 10.0f, true};
  const auto w = Warp::create(arc, box);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->style(), gw::WarpStyle::Arc);
  // The reference is built straight from the geometry with the same numbers. Its second argument
  // means vertical, the inverse of the text warp's horizontal flag, hence false here.
  const auto want = gw::StyleWarp::create(gw::WarpStyle::Arc, false, box, 50.0, -20.0, 10.0);
  ASSERT_TRUE(want);
  for (Point p : {Point{10, 20}, Point{110, 70}, Point{200, 30}})
    EXPECT_EQ(w->map(p), want->apply(p));
  // Not horizontal: the preset runs along the vertical axis.
  TextWarp vertical = arc;
  vertical.horizontal = false;
  const auto v = Warp::create(vertical, box);
  const auto want_v = gw::StyleWarp::create(gw::WarpStyle::Arc, true, box, 50.0, -20.0, 10.0);
  // Both results are optional, so the test must stop here before either is dereferenced.
  ASSERT_TRUE(v && want_v);
  EXPECT_EQ(v->map({60, 40}), want_v->apply({60, 40}));
  // Shows that this point tells the two orientations apart; otherwise the match above would prove
  // little.
  EXPECT_NE(v->map({60, 40}), w->map({60, 40}));
}

TEST(TextWarp, NoWarp) {
  const gw::Bounds box{0, 0, 100, 50};
  // The bend and the box are usable here, so the refusal comes from the style: "arc" is a name
  // psd_style understands, but create needs the full keyword.
  EXPECT_FALSE(Warp::create(TextWarp{"arc", 50.0f, 0.0f, 0.0f, true}, box));
  EXPECT_FALSE(Warp::create(TextWarp{"warpNone", 50.0f, 0.0f, 0.0f, true}, box));
  // Nothing to bend, or a box without area.
  EXPECT_FALSE(Warp::create(TextWarp{"warpFlag", 0.0f, 0.0f, 0.0f, true}, box));
  // The keyword and bend are valid, leaving the empty box as the only reason for no warp.
  EXPECT_FALSE(
      Warp::create(TextWarp{"warpFlag", 50.0f, 0.0f, 0.0f, true}, gw::Bounds{0, 0, 0, 50}));
}

}  // namespace
}  // namespace corvanthel_text::warp
