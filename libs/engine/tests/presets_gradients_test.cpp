// Gradient presets: the readers of command parameters with every message, resolution against
// the foreground and background, the opacity curve multiplied in (against the product of the two
// piecewise-linear curves evaluated here), and the output form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "corvanthel_engine/presets/gradients.hpp"
#include "fixture.hpp"

namespace corvanthel_engine::presets::gradients {
namespace presets_gradients_test {
namespace {

using corvanthel_engine::testing::parse;

// The readers put this id into their messages, so the prefix spelled out in the first test has to
// change together with it.
constexpr std::string_view kId = "gradient.presets.new";
// Both colours carry alpha 0.5 so that a resolved stop with alpha 1 shows the input alpha being
// ignored, not passed through.
const std::array<float, 4> kRed{1, 0, 0, 0.5f};
const std::array<float, 4> kBlue{0, 0, 1, 0.5f};

// Folds both outcomes into one string, "ok" or the error's text, so that a table row checks either
// with a single comparison. The preset's name "G" appears in none of the messages.
std::string failure(const char* params) {
  auto r = GradientPreset::from_params("G", parse(params), kId);
  return r ? std::string("ok") : to_string(r.error());
}

TEST(GradientPresets, ParameterReadersAndTheirMessages) {
  const std::string prefix = "invalid parameters for `gradient.presets.new`: ";
  struct Case {
    const char* params;
    std::string message;  // empty: read
  };
  // A bad colour is quoted exactly as written, and the words foreground and background match only
  // in lower case. A null `transparency` is an error, while a missing key reads well, as the first
  // row shows. 1e300 is a valid JSON number but beyond the range of a float, so it gets the same
  // message as a text.
  const Case cases[] = {
      {R"({"stops": ["#1c2a5a", "#3f6fd8", "#a8d4ff"]})", ""},
      {R"({})", "missing `stops`"},
      {R"({"stops": "#ffffff"})", "missing `stops`"},
      {R"([1])", "missing `stops`"},
      {R"({"stops": ["#ffffff"]})", "a gradient needs at least 2 colour stops"},
      {R"({"stops": []})", "a gradient needs at least 2 colour stops"},
      {R"({"stops": [[1.5, "red"], [0, "#000000"]]})", "bad stop colour `red`"},
      {R"({"stops": [["#fff", 0], "#000000"]})",
       R"(stops are [location, "#rrggbb"|"foreground"|"background"])"},
      {R"({"stops": [[0, "#000000", 1], "#000000"]})",
       R"(stops are [location, "#rrggbb"|"foreground"|"background"])"},
      {R"({"stops": ["#12345", "#000000"]})", "bad stop colour `#12345`"},
      {R"({"stops": ["##12345g", "#000000"]})", "bad stop colour `##12345g`"},
      {R"({"stops": ["Foreground", "#000000"]})", "bad stop colour `Foreground`"},
      {R"({"stops": ["foreground", "background"], "transparency": null})",
       "`transparency` is [[location, opacity %], …]"},
      {R"({"stops": ["foreground", "background"], "transparency": 5})",
       "`transparency` is [[location, opacity %], …]"},
      {R"({"stops": ["foreground", "background"], "transparency": [[0]]})",
       "an opacity stop is [location 0..1, opacity 0..100]"},
      {R"({"stops": ["foreground", "background"], "transparency": [[0, "50"]]})",
       "opacity stops are numbers"},
      {R"({"stops": ["foreground", "background"], "transparency": [[0, 1e300]]})",
       "opacity stops are numbers"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure(c.params), c.message.empty() ? "ok" : prefix + c.message) << c.params;
  // 1025 stops fail before any is read, even malformed ones.
  json::Array many(1025, json::Value("x"));
  // The colour stops are valid, so the failure can only come from the opacity list, which is one
  // entry over the limit.
  json::Object p{{"stops", json::Array{"foreground", "background"}}, {"transparency", many}};
  EXPECT_EQ(to_string(GradientPreset::from_params("G", p, kId).error()),
            prefix + "too many opacity stops (max 1024)");
}

TEST(GradientPresets, StopsAreClampedAndSortedStably) {
  auto three = GradientPreset::from_params(
      "G", parse(R"({"stops": ["#1c2a5a", "#3f6fd8", "#a8d4ff"]})"), kId);
  ASSERT_TRUE(three);
  // Bare colours have no location and are spread evenly, index / (count - 1): three of them land
  // on 0, 0.5 and 1.
  EXPECT_EQ(three->stops[0].position, 0.0f);
  EXPECT_EQ(three->stops[1].position, 0.5f);
  EXPECT_EQ(three->stops[2].position, 1.0f);
  EXPECT_EQ(three->stops[0].color, StopColor(Rgb{0x1c / 255.0f, 0x2a / 255.0f, 0x5a / 255.0f}));

  auto clamped = GradientPreset::from_params(
      "G", parse(R"({"stops": [[1.5, "##FF8800"], [-2, "background"], [1, "foreground"]]})"), kId);
  ASSERT_TRUE(clamped);
  ASSERT_EQ(clamped->stops.size(), 3u);
  // Locations are clamped before the sort: 1.5, -2 and 1 become 1, 0 and 1, so the background
  // comes first and the other two tie. Sorting the raw values would put the foreground (1) ahead
  // of the orange (1.5).
  EXPECT_EQ(clamped->stops[0], (ColorStop{0.0f, Background{}}));
  EXPECT_EQ(clamped->stops[1], (ColorStop{1.0f, Rgb{1.0f, 0x88 / 255.0f, 0.0f}}));
  EXPECT_EQ(clamped->stops[2], (ColorStop{1.0f, Foreground{}})) << "equal positions keep order";

  auto opacity = GradientPreset::from_params(
      "G",
      parse(R"({"stops": ["foreground", "background"], "transparency": [[1, -20], [0, 150]]})"),
      kId);
  ASSERT_TRUE(opacity);
  // Percentages are clamped to 0..100 and divided by 100, then the stops are sorted by location:
  // [1, -20] becomes {1, 0} and moves behind [0, 150], which becomes {0, 1}.
  EXPECT_EQ(opacity->opacity, (std::vector<OpacityStop>{{0, 1}, {1, 0}}));
  // An empty list clears the opacity stops; no key keeps them.
  auto cleared = GradientPreset::with_transparency(*opacity, parse(R"({"transparency": []})"), kId);
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->opacity.empty());
  EXPECT_EQ(*GradientPreset::with_transparency(*opacity, parse("{}"), kId), *opacity);
  // The dereference opens a successful result, and what is inside tests false: a missing key is no
  // error, only no value.
  EXPECT_FALSE(*transparency_param(parse("{}"), kId));
}

TEST(GradientPresets, ResolutionWithoutStopsAndWithOpacity) {
  GradientPreset empty{"E", {}, {}};
  EXPECT_EQ(empty.resolve(kRed, kBlue),
            (std::vector<Resolved>{{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}}))
      << "foreground to background, alpha 1";
  // Opacity stops at 0 and 1 leave one interval, which is cut into four pieces and so gives five
  // samples.
  empty.opacity = {{0, 1}, {1, 0}};
  const auto faded = empty.resolve(kRed, kBlue);
  ASSERT_EQ(faded.size(), 5u);
  const float alphas[] = {1, 0.75f, 0.5f, 0.25f, 0};
  for (std::size_t i = 0; i < 5; ++i) {
    // Exact comparison is fine here, as quarters have exact float values.
    EXPECT_EQ(faded[i].position, 0.25f * float(i));
    EXPECT_EQ(faded[i].rgba[3], alphas[i]);
  }
  // Opacity within 0.000001 of 1 changes nothing.
  GradientPreset opaque{"O", {{0.2f, Foreground{}}, {0.9f, Rgb{0, 1, 0}}}, {{0.5f, 0.9999995f}}};
  EXPECT_EQ(opaque.resolve(kRed, kBlue),
            (std::vector<Resolved>{{0.2f, {1, 0, 0, 1}}, {0.9f, {0, 1, 0, 1}}}));
  // A near-duplicate breakpoint is dropped: 0, 0.5 and 1 give nine samples.
  GradientPreset near{"N",
                      {{0, Foreground{}}, {0.5f, Background{}}, {1, Foreground{}}},
                      {{0.5f, 0.2f}, {0.5000001f, 0.4f}}};
  // Two intervals of four pieces share the sample at 0.5: 2 × 4 + 1 = 9. As floats 0.5 and
  // 0.5000001 still differ, so keeping both would add a third interval and give 13.
  EXPECT_EQ(near.resolve(kRed, kBlue).size(), 9u);
}

// The colour and opacity curves evaluated directly: linear between neighbouring stops.
float curve(const std::vector<std::pair<float, float>>& stops, float t) {
  // The list must be non-empty and sorted by position. Left of the first stop its value holds,
  // which also means the loop can look back at i - 1.
  if (t <= stops.front().first) return stops.front().second;
  // The first stop at or past t closes the segment. For the red curve below at t = 0.3 that is
  // 0.7, giving (0.3 - 0.1) / 0.6 = 1/3.
  for (std::size_t i = 1; i < stops.size(); ++i)
    if (stops[i].first >= t) {
      const auto [x0, y0] = stops[i - 1];
      const auto [x1, y1] = stops[i];
      return x1 > x0 ? y0 + (y1 - y0) * (t - x0) / (x1 - x0) : y1;
    }
  // Right of the last stop its value holds.
  return stops.back().second;
}

TEST(GradientPresets, OpacityIsTheProductOfTheTwoCurves) {
  // Red rises over 0.1..0.7 while the opacity falls over 0.3..0.9: the product is quadratic in
  // 0.3..0.7. At every breakpoint the result is exact; between them its linear pieces, four per
  // interval, stay close to the product.
  const std::vector<std::pair<float, float>> red{{0.1f, 0.0f}, {0.7f, 1.0f}};
  const std::vector<std::pair<float, float>> opacity{{0.3f, 1.0f}, {0.9f, 0.2f}};
  std::vector<Resolved> stops;
  // The red value goes into the alpha slot as well, because alpha is what the opacity multiplies
  // and what `shown` reads back.
  for (const auto& [x, y] : red) stops.push_back({x, {y, 0, 0, y}});
  std::vector<OpacityStop> o;
  for (const auto& [x, y] : opacity) o.push_back({x, y});
  const std::vector<Resolved> out = apply_opacity(stops, o);
  // Reads the output with the same interpolation as the reference curves, so a difference comes
  // from where the samples lie and what they hold.
  const auto shown = [&](float t) {
    std::vector<std::pair<float, float>> alpha;
    for (const Resolved& s : out) alpha.emplace_back(s.position, s.rgba[3]);
    return curve(alpha, t);
  };
  // 0 and 1 lie outside both stop lists, where the end values hold: the product is 0 × 1 = 0 at 0,
  // and 1 × 0.2 = 0.2 at 1.
  for (const float b : {0.0f, 0.1f, 0.3f, 0.7f, 0.9f, 1.0f})
    EXPECT_FLOAT_EQ(shown(b), curve(red, b) * curve(opacity, b)) << b;
  // The largest miss is compared with the predicted one from both sides, so a finer split fails as
  // well: eight pieces per interval would cut it to a quarter, about 0.0014.
  double worst = 0.0;
  // Steps of a thousandth hit the piece middles, such as 0.35, where the miss peaks.
  for (int i = 0; i <= 1000; ++i) {
    const float t = float(i) / 1000.0f;
    worst = std::max(worst, double(std::fabs(shown(t) - curve(red, t) * curve(opacity, t))));
  }
  // The product's second derivative is 2 × (1 / 0.6) × (0.8 / 0.6) ≈ 4.44 over 0.3..0.7, whose
  // four pieces are 0.1 wide: a linear piece misses a parabola by at most f'' × h² / 8, here
  // 4.44 × 0.01 / 8 ≈ 0.00556, in the middle of each piece.
  EXPECT_NEAR(worst, 2.0 * 0.8 / 0.36 * 0.01 / 8.0, 1e-5);
}

TEST(GradientPresets, OutputForm) {
  const GradientPreset p{"Out",
                         {{0, Foreground{}}, {0.5f, Rgb{0.5f, 1.5f, -1}}, {1, Background{}}},
                         {{0, 0.333f}, {1, 1}}};
  // Channels are clamped to 0..1 and scaled to bytes with rounding: 0.5 gives 127.5 and so 80, 1.5
  // gives ff, -1 gives 00. Opacity is written as a whole percentage, so 0.333 comes out as 33.0.
  EXPECT_EQ(json::write_compact(p.to_json()),
            R"({"name":"Out","stops":[[0.0,"foreground"],[0.5,"#80ff00"],[1.0,"background"]],)"
            R"("transparency":[[0.0,33.0],[1.0,100.0]]})");
  // The leading # is optional here.
  EXPECT_EQ(GradientPreset::from_colors("Two", {"#000000", "ffffff"}).stops,
            (std::vector<ColorStop>{{0, Rgb{0, 0, 0}}, {1, Rgb{1, 1, 1}}}));
  // A pair that is not hexadecimal counts as 0 and the other pairs are still read: ZZ gives 0, 80
  // gives 128.
  EXPECT_EQ(hex("#ZZ0080"), (Rgb{0, 0, 128 / 255.0f}));
}

}  // namespace
}  // namespace presets_gradients_test
}  // namespace corvanthel_engine::presets::gradients
