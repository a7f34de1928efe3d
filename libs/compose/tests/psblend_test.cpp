/*
 * Checks psblend's colour arithmetic in layers, so that later tests lean on earlier ones. A table
 * of worked-out numbers pins the blend formulas, a second one pins the one-pixel composite, and
 * the row loop is then compared with that composite rather than with numbers of its own. The gamma
 * mixer is held against a plain reimplementation here, which takes its blend colour from
 * blend_rgb. The text gamma, the Lab switch and the forced vector level live outside the test
 * bodies, so a test that changes one must put it back before others composite.
 */
#include "corvanthel_compose/psblend.hpp"

#include <gtest/gtest.h>

#include <bit>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "psblend_lanes.hpp"

namespace corvanthel_compose {
namespace {

using psblend::BlendMode;
using psblend::Rgb;

// One row serves two tests: blend_rgb takes the triples whole, blend_channel takes them one
// channel at a time. Backdrop comes before source, and the order matters for modes that are not
// symmetric: Subtract of 0.5 and 0.3 is 0.2, the other way round it clamps to 0.
struct BlendCase {
  BlendMode mode;
  Rgb backdrop;
  Rgb source;
  Rgb expected;  // B(cb, cs), worked out from the mode's formula
};

// Three colour pairs per mode: mixed branches, the endpoint thresholds (0, 1 and 0.99995 against
// 0.9999), and source values at 0.25, 0.75 and 1.
const BlendCase kBlendCases[] = {
    {BlendMode::PassThrough, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.6f, 0.3f, 0.5f}},
    {BlendMode::PassThrough, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.5f}},
    {BlendMode::PassThrough, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.25f, 0.75f, 1.0f}},
    {BlendMode::Normal, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.6f, 0.3f, 0.5f}},
    {BlendMode::Normal, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.5f}},
    {BlendMode::Normal, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.25f, 0.75f, 1.0f}},
    {BlendMode::Dissolve, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.6f, 0.3f, 0.5f}},
    {BlendMode::Dissolve, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.5f}},
    {BlendMode::Dissolve, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.25f, 0.75f, 1.0f}},
    {BlendMode::Darken, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.2f, 0.3f, 0.5f}},
    {BlendMode::Darken, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.5f}},
    {BlendMode::Darken, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.25f, 0.1f, 0.5f}},
    {BlendMode::Multiply, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.12f, 0.15f, 0.4f}},
    {BlendMode::Multiply, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.499975f}},
    {BlendMode::Multiply, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.225f, 0.075f, 0.5f}},
    {BlendMode::ColorBurn, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.0f, 0.0f, 0.6f}},
    {BlendMode::ColorBurn, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 1.0f}},
    {BlendMode::ColorBurn, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.6f, 0.0f, 0.5f}},
    {BlendMode::LinearBurn, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.0f, 0.0f, 0.3f}},
    {BlendMode::LinearBurn, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.49995f}},
    {BlendMode::LinearBurn, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.15f, 0.0f, 0.5f}},
    {BlendMode::DarkerColor, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.6f, 0.3f, 0.5f}},
    {BlendMode::DarkerColor, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.5f}},
    {BlendMode::DarkerColor, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.9f, 0.1f, 0.5f}},
    {BlendMode::Lighten, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.6f, 0.5f, 0.8f}},
    {BlendMode::Lighten, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.99995f}},
    {BlendMode::Lighten, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.9f, 0.75f, 1.0f}},
    {BlendMode::Screen, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.68f, 0.65f, 0.9f}},
    {BlendMode::Screen, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.999975f}},
    {BlendMode::Screen, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.925f, 0.775f, 1.0f}},
    {BlendMode::ColorDodge, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.5f, 0.7142857f, 1.0f}},
    {BlendMode::ColorDodge, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 1.0f}},
    {BlendMode::ColorDodge, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {1.0f, 0.4f, 1.0f}},
    {BlendMode::LinearDodge, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.8f, 0.8f, 1.0f}},
    {BlendMode::LinearDodge, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 1.0f}},
    {BlendMode::LinearDodge, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {1.0f, 0.85f, 1.0f}},
    {BlendMode::LighterColor, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.2f, 0.5f, 0.8f}},
    {BlendMode::LighterColor, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.99995f}},
    {BlendMode::LighterColor, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.25f, 0.75f, 1.0f}},
    {BlendMode::Overlay, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.24f, 0.3f, 0.8f}},
    {BlendMode::Overlay, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.99995f}},
    {BlendMode::Overlay, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.85f, 0.15f, 1.0f}},
    {BlendMode::SoftLight, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.2494427f, 0.4f, 0.8f}},
    {BlendMode::SoftLight, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.99995f}},
    {BlendMode::SoftLight, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.855f, 0.2081139f, 0.7071068f}},
    {BlendMode::HardLight, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.36f, 0.3f, 0.8f}},
    {BlendMode::HardLight, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.99995f}},
    {BlendMode::HardLight, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.45f, 0.55f, 1.0f}},
    {BlendMode::VividLight, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.25f, 0.1666667f, 0.8f}},
    {BlendMode::VividLight, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.99995f}},
    {BlendMode::VividLight, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.8f, 0.2f, 1.0f}},
    {BlendMode::LinearLight, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.4f, 0.1f, 0.8f}},
    {BlendMode::LinearLight, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.99995f}},
    {BlendMode::LinearLight, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.4f, 0.6f, 1.0f}},
    {BlendMode::PinLight, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.2f, 0.5f, 0.8f}},
    {BlendMode::PinLight, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.99995f}},
    {BlendMode::PinLight, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.5f, 0.5f, 1.0f}},
    {BlendMode::HardMix, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.0f, 0.0f, 1.0f}},
    {BlendMode::HardMix, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 1.0f}},
    {BlendMode::HardMix, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {1.0f, 0.0f, 1.0f}},
    {BlendMode::Difference, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.4f, 0.2f, 0.3f}},
    {BlendMode::Difference, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 0.0f, 0.49995f}},
    {BlendMode::Difference, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.65f, 0.65f, 0.5f}},
    {BlendMode::Exclusion, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.56f, 0.5f, 0.5f}},
    {BlendMode::Exclusion, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 0.0f, 0.5f}},
    {BlendMode::Exclusion, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.7f, 0.7f, 0.5f}},
    {BlendMode::Subtract, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.0f, 0.2f, 0.3f}},
    {BlendMode::Subtract, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 0.0f, 0.49995f}},
    {BlendMode::Subtract, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.65f, 0.0f, 0.0f}},
    {BlendMode::Divide, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.3333333f, 1.0f, 1.0f}},
    {BlendMode::Divide, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 1.0f}},
    {BlendMode::Divide, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {1.0f, 0.1333333f, 0.5f}},
    {BlendMode::Hue, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.819f, 0.219f, 0.619f}},
    {BlendMode::Hue, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.1549141f, 1.0f, 0.577457f}},
    {BlendMode::Hue, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.0f, 0.5086093f, 0.7629139f}},
    {BlendMode::Saturation, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.3215f, 0.4715f, 0.6215f}},
    {BlendMode::Saturation, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.99995f}},
    {BlendMode::Saturation, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.86775f, 0.11775f, 0.49275f}},
    {BlendMode::Color, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.631f, 0.331f, 0.531f}},
    {BlendMode::Color, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.1549141f, 1.0f, 0.577457f}},
    {BlendMode::Color, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {0.0065f, 0.5065f, 0.7565f}},
    {BlendMode::Luminosity, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.5f}, {0.169f, 0.469f, 0.769f}},
    {BlendMode::Luminosity, {0.0f, 1.0f, 0.99995f}, {0.0f, 1.0f, 0.5f}, {0.0f, 0.9214358f, 0.9213897f}},
    {BlendMode::Luminosity, {0.9f, 0.1f, 0.5f}, {0.25f, 0.75f, 1.0f}, {1.0f, 0.4224806f, 0.7112403f}},
};

// The tolerance of 2e-6 covers float rounding and the seven digits the table keeps, as in
// ColorDodge's 0.5 / (1 − 0.3) = 0.7142857.
TEST(PsblendTest, EveryModeMatchesItsFormulaAtSeveralColourPairs) {
  std::set<BlendMode> seen;
  for (const BlendCase& c : kBlendCases) {
    seen.insert(c.mode);
    const Rgb got = psblend::blend_rgb(c.mode, c.backdrop, c.source);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(got[k], c.expected[k], 2e-6f)
          << corvanthel_color::blend::name(c.mode) << " channel " << k << " of (" << c.backdrop[0] << ", "
          << c.backdrop[1] << ", " << c.backdrop[2] << ")";
  }
  // Three rows of one mode enter the set once, so a mode added to the library without a row in the
  // table fails here.
  EXPECT_EQ(seen.size(), corvanthel_color::blend::kBlendModeCount);
}

// Reuses the table's expected triples for the per-channel entry point, so both forms are tied to
// the same numbers.
TEST(PsblendTest, SeparableChannelsAgreeWithTheColourForm) {
  for (const BlendCase& c : kBlendCases) {
    // These six choose or mix by the whole colour, so a single channel cannot give their result.
    // DarkerColor of (0.9, 0.1, 0.5) and (0.25, 0.75, 1) keeps the backdrop entire, 0.9 in red
    // included, although 0.25 is the smaller red.
    if (c.mode == BlendMode::DarkerColor || c.mode == BlendMode::LighterColor || c.mode == BlendMode::Hue ||
        c.mode == BlendMode::Saturation || c.mode == BlendMode::Color || c.mode == BlendMode::Luminosity)
      continue;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(psblend::blend_channel(c.mode, c.backdrop[k], c.source[k]), c.expected[k], 2e-6f)
          << corvanthel_color::blend::name(c.mode);
  }
}

TEST(PsblendTest, ThresholdsAtTheEndpoints) {
  // ColorDodge with a backdrop below 0.0001 gives 0 whatever the source; ColorBurn above 0.9999 gives 1.
  for (float cs : {0.0f, 0.3f, 0.99f, 1.0f}) {
    // Exact equality tells the cut-off from the plain quotient: at cs = 0.99 the division would
    // give 0.00005 / 0.01 = 0.005, and at cs = 1 it would divide by zero.
    EXPECT_EQ(psblend::blend_channel(BlendMode::ColorDodge, 0.00005f, cs), 0.0f);
    // Here the quotient at cs = 0.3 would give 1 − 0.00005 / 0.3 ≈ 0.99983, and cs = 0 would
    // divide by zero.
    EXPECT_EQ(psblend::blend_channel(BlendMode::ColorBurn, 0.99995f, cs), 1.0f);
  }
  // HardMix: t = 0.5 is not below 0.499999; cb = 0.4 with cs = 0.5 gives t = 0.4.
  EXPECT_EQ(psblend::blend_channel(BlendMode::HardMix, 0.5f, 0.5f), 1.0f);
  EXPECT_EQ(psblend::blend_channel(BlendMode::HardMix, 0.4f, 0.5f), 0.0f);
  // Exactly 0.5 takes the lower branch: HardLight 2 × 0.3 × 0.5 = 0.3.
  EXPECT_NEAR(psblend::blend_channel(BlendMode::HardLight, 0.3f, 0.5f), 0.3f, 1e-7f);
}

// Colours are straight, not multiplied by alpha: "normal over nothing" keeps (0.2, 0.4, 0.6) while
// its alpha drops to 0.25.
struct CompositeCase {
  const char* name;
  BlendMode mode;
  Rgba backdrop;
  Rgba source;
  // Scales the source's alpha before anything else, so alpha 0.5 at opacity 0.5 covers like alpha
  // 0.25 at full opacity.
  float opacity;
  Rgba expected;
};

// as = o × s.a, e = ab (1 − as), ar = as + e, colour = (e cb + (1 − ab) as cs + ab as B) / ar.
const CompositeCase kCompositeCases[] = {
    {"multiply full", BlendMode::Multiply, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}, 1.0f, {0.25f, 0.25f, 0.25f, 1}},
    {"multiply half", BlendMode::Multiply, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}, 0.5f, {0.375f, 0.375f, 0.375f, 1}},
    {"normal over nothing", BlendMode::Normal, {0, 0, 0, 0}, {0.2f, 0.4f, 0.6f, 0.5f}, 0.5f, {0.2f, 0.4f, 0.6f, 0.25f}},
    // ab = 0.5, as = 0.5: e = 0.25, ar = 0.75; B = screen(0.2, 0.6) = 0.68:
    // (0.25 × 0.2 + 0.25 × 0.6 + 0.25 × 0.68) / 0.75 = 0.49333…
    {"screen partial", BlendMode::Screen, {0.2f, 0.2f, 0.2f, 0.5f}, {0.6f, 0.6f, 0.6f, 1}, 0.5f,
     {0.4933333f, 0.4933333f, 0.4933333f, 0.75f}},
    // Normal: (0.25 × 0.2 + 0.5 × 0.6) / 0.75 = 0.46667.
    {"normal partial", BlendMode::Normal, {0.2f, 0.2f, 0.2f, 0.5f}, {0.6f, 0.6f, 0.6f, 1}, 0.5f,
     {0.4666667f, 0.4666667f, 0.4666667f, 0.75f}},
    // Difference of 0.9 and 0.3 over an opaque backdrop at 0.25: 0.75 × 0.9 + 0.25 × 0.6 = 0.825.
    {"difference quarter", BlendMode::Difference, {0.9f, 0.9f, 0.9f, 1}, {0.3f, 0.3f, 0.3f, 1}, 0.25f,
     {0.825f, 0.825f, 0.825f, 1}},
    // PassThrough and Dissolve reaching the pixel function blend as Normal.
    {"pass-through", BlendMode::PassThrough, {1, 0, 0, 1}, {0, 0, 1, 1}, 0.5f, {0.5f, 0, 0.5f, 1}},
};

// Alpha is checked along with the colours. For "multiply half" the blend is 0.5 × 0.5 = 0.25 and
// the mix 0.5 × 0.5 + 0.5 × 0.25 = 0.375, over an alpha that stays 1.
TEST(PsblendTest, CompositeOfOnePixel) {
  for (const auto& c : kCompositeCases) {
    const Rgba got = psblend::composite(c.mode, c.backdrop, c.source, c.opacity);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.expected[k], 2e-6f) << c.name << " channel " << k;
  }
}

TEST(PsblendTest, NoCoverageReturnsTheBackdropBitForBit) {
  // Two channels lie outside 0..1 and the alpha is fractional, so a clamp, or a multiply and
  // divide by alpha on the way through, would show in the result.
  const Rgba backdrop{0.123f, -0.5f, 1.7f, 0.33f};
  for (BlendMode m : corvanthel_color::blend::kBlendModes) {
    // Zero source alpha and zero opacity are tried apart, since either alone makes the coverage
    // zero and has to return the backdrop in every mode.
    EXPECT_EQ(psblend::composite(m, backdrop, {0.9f, 0.1f, 0.4f, 0.0f}, 1.0f), backdrop);
    EXPECT_EQ(psblend::composite(m, backdrop, {0.9f, 0.1f, 0.4f, 1.0f}, 0.0f), backdrop);
  }
}

TEST(PsblendTest, GammaOneIsThePlainCompositeAndTextGammaLightensBlackOverWhite) {
  const Rgba white{1, 1, 1, 1}, black{0, 0, 0, 1};
  // Compared exactly: taking the values through the transfer curve and back, even at gamma 1,
  // could leave rounding differences from the plain composite.
  EXPECT_EQ(psblend::composite_gamma(BlendMode::Multiply, {0.3f, 0.6f, 0.9f, 0.7f}, {0.5f, 0.2f, 0.1f, 0.6f}, 0.8f, 1.0f),
            psblend::composite(BlendMode::Multiply, {0.3f, 0.6f, 0.9f, 0.7f}, {0.5f, 0.2f, 0.1f, 0.6f}, 0.8f));
  const Rgba plain = psblend::composite(BlendMode::Normal, white, black, 0.5f);
  const Rgba text = psblend::composite_gamma(BlendMode::Normal, white, black, 0.5f, 1.45f);
  EXPECT_NEAR(plain[0], 0.5f, 1e-7f);
  // L(1) = 1, L(0) = 0: m = 0.5, y = 0.5^1.45 = 0.366021, sRGB-encoded 0.639033.
  EXPECT_NEAR(text[0], 0.639033f, 2e-5f);
  // Gamma bends the colours alone; alpha is the ordinary as + ab (1 − as), here 0.5 + 0.5 = 1.
  EXPECT_EQ(text[3], 1.0f);
}

// The gamma composite of one pixel worked out from its definition, nothing kept.
Rgba gamma_alone(BlendMode mode, const Rgba& b, const Rgba& s, float opacity, float gamma) {
  const float as = opacity * s[3];
  // An uncovered pixel leaves before any power is taken, so its backdrop keeps its exact bits. A
  // NaN coverage fails this comparison and goes on through the arithmetic.
  if (as <= 0.0f) return b;
  const float ab = b[3], e = ab * (1.0f - as), ar = as + e;
  // With positive coverage this needs a negative backdrop alpha: ab = −1 and as = 0.5 give e =
  // −0.5 and ar = 0, which would otherwise divide by zero below.
  if (ar <= 0.0f) return Rgba{0, 0, 0, 0};
  // The mode's formula runs on the encoded colours; the gamma space is used just for mixing its
  // result with the backdrop and the source.
  const auto B = psblend::blend_rgb(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]});
  // The standard sRGB decoding, linear near black and a power above it.
  auto lin = [](float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
  };
  // Negative values count as 0, and so does NaN, because NaN > 0 is false. Without that, a NaN
  // channel would spread to the output.
  auto L = [&](float v) { return std::pow(lin(v > 0.0f ? v : 0.0f), 1.0f / gamma); };
  // The three weights add up to 1, since e + (1 − ab) as + ab as = e + as = ar. For ab = as = 0.5,
  // e is 0.25 and ar 0.75, so each weight is a third. The result is compared bit for bit, so even
  // regrouping these products can change the outcome of the tests.
  const float wb = e / ar, ws = ((1.0f - ab) * as) / ar, wB = (ab * as) / ar;
  Rgba out{0, 0, 0, ar};
  for (std::size_t c = 0; c < 3; ++c) {
    const float m = wb * L(b[c]) + ws * L(s[c]) + wB * L(B[c]);
    // A negative backdrop alpha can make weights, and so m, negative, and a fractional power of a
    // negative number is NaN.
    const float y = std::pow(m > 0.0f ? m : 0.0f, gamma);
    // The sRGB encoding, the inverse of lin above, with 1 / 2.4 as the exponent: y = 0.366021
    // comes back as 0.639033.
    out[c] = y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 0.41666666f) - 0.055f;
  }
  return out;
}

// One mixer over a run of pixels gives what each pixel gives alone, to the bit, as values repeat
// in one role and change in another (a value moving from backdrop to source, zeros of both
// signs, a NaN, values past 1, uncovered pixels between).
TEST(PsblendTest, GammaCompositeOverARunEqualsEachPixelAlone) {
  const auto& alone = gamma_alone;
  // Each row is backdrop, then source. The last row repeats the first after a NaN source, an
  // uncovered pixel and a clear backdrop, so nothing those left in the mixer may show in it.
  const Rgba run[][2] = {
      {{1, 1, 1, 1}, {0.2f, 0.5f, 0.9f, 1}},
      {{1, 1, 1, 1}, {0.2f, 0.5f, 0.9f, 0.25f}},
      {{1, 1, 1, 1}, {0.2f, 0.5f, 0.9f, 0.25f}},
      {{0.2f, 0.5f, 0.9f, 1}, {1, 1, 1, 0.6f}},
      {{0.2f, 0.5f, 0.9f, 0.4f}, {0.2f, 0.5f, 0.9f, 0.6f}},
      {{-0.0f, 0.0f, 2.5f, 1}, {0.0f, -0.0f, 1.5f, 0.5f}},
      {{1, 1, 1, 1}, {NAN, 0.5f, 0.9f, 1}},
      {{1, 1, 1, 1}, {0.2f, 0.5f, 0.9f, 0}},
      {{0.3f, 0.3f, 0.3f, 0}, {0.2f, 0.5f, 0.9f, 0.7f}},
      {{1, 1, 1, 1}, {0.2f, 0.5f, 0.9f, 1}},
  };
  // Hue stands for the modes whose blended channel depends on all three channels of both colours;
  // the other three work channel by channel.
  for (const BlendMode mode :
       {BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen, BlendMode::Hue})
    for (const float opacity : {1.0f, 0.55f}) {
      // Built outside the pixel loop, so that whatever the mixer keeps from one pixel is there
      // when the next arrives.
      psblend::GammaComposite mix(mode, opacity, 1.45f);
      for (std::size_t i = 0; i < std::size(run); ++i) {
        const Rgba got = mix(run[i][0], run[i][1]);
        const Rgba want = alone(mode, run[i][0], run[i][1], opacity, 1.45f);
        // Bits are compared because float equality would take 0 and −0 as the same and a NaN as
        // different from itself.
        for (std::size_t c = 0; c < 4; ++c)
          EXPECT_EQ(std::bit_cast<std::uint32_t>(got[c]), std::bit_cast<std::uint32_t>(want[c]))
              << "pixel " << i << " channel " << c << " opacity " << opacity;
      }
    }
}

// Mixers of other modes, opacities and gammas used in turn on one thread, and on several
// threads at once, each over glyph edges that repeat the same pairs of pixels: every result is
// its own parameters' value, whatever the others composited before it.
TEST(PsblendTest, GammaCompositesOfOtherParametersInTurnKeepTheirOwnValues) {
  // Every later entry differs from the first in a single field: opacity, then gamma, then mode. A
  // value wrongly shared between mixers thus points at the parameter that was overlooked.
  struct Params {
    BlendMode mode;
    float opacity, gamma;
  };
  const Params params[] = {{BlendMode::Normal, 1.0f, 1.45f},
                           {BlendMode::Normal, 0.55f, 1.45f},
                           {BlendMode::Normal, 1.0f, 1.8f},
                           {BlendMode::Multiply, 1.0f, 1.45f}};
  // A glyph's edge: a few coverage levels of one colour over two backdrops, again and again.
  std::vector<std::array<Rgba, 2>> edge;
  // Three passes over two backdrops and five coverages make thirty entries of ten distinct pairs,
  // so the second and third passes meet pairs already composited.
  for (int pass = 0; pass < 3; ++pass)
    for (const Rgba backdrop : {Rgba{1, 1, 1, 1}, Rgba{0.25f, 0.5f, 0.75f, 1}})
      for (const float coverage : {1.0f, 0.75f, 0.5f, 0.25f, 1.0f / 255.0f})
        edge.push_back({backdrop, Rgba{0.1f, 0.2f, 0.9f, coverage}});
  // Returns the number of wrong channels instead of asserting, so the threads below just hand back
  // a number and the assertion is made on the test's own thread.
  const auto check = [&](std::size_t first) {
    std::vector<psblend::GammaComposite> mixers;
    // Mixers are added in the order of params, which lets one index m pick both a mixer and the
    // parameters it is judged by.
    for (const Params& p : params) mixers.emplace_back(p.mode, p.opacity, p.gamma);
    int wrong = 0;
    for (const auto& [b, s] : edge)
      for (std::size_t k = 0; k < std::size(params); ++k) {
        // Rotates which mixer meets a pair first: first = 2 gives the order 2, 3, 0, 1.
        const std::size_t m = (first + k) % std::size(params);
        const Rgba got = mixers[m](b, s);
        const Rgba want = gamma_alone(params[m].mode, b, s, params[m].opacity, params[m].gamma);
        for (std::size_t c = 0; c < 4; ++c)
          wrong += std::bit_cast<std::uint32_t>(got[c]) != std::bit_cast<std::uint32_t>(want[c]);
      }
    return wrong;
  };
  EXPECT_EQ(check(0), 0);
  // Runs on the same thread as the check before it, so anything that one left behind on the thread
  // is still there, now met in another order.
  EXPECT_EQ(check(2), 0);
  // A count cannot be negative, so a slot no thread filled stays −1 and fails the comparison. Each
  // thread writes its own element, which needs no lock.
  std::vector<int> wrong(4, -1);
  {
    // The jthread destructors join at the closing brace, so the counts are complete before they
    // are read. The index t is captured by value because the loop goes on changing it.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t)
      threads.emplace_back([&, t] { wrong[t] = check(t); });
  }
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(PsblendTest, TextGammaSettingIsBounded) {
  // Kept so the last line can put the setting back. The expectations between do not return on
  // failure, so the restore is reached even when one fails.
  const float saved = psblend::text_gamma_setting();
  // NaN cannot be clamped by comparison; it selects 1.45 instead, while 3.0 is cut to the upper
  // bound of 2.2 and 1.8 is kept as it is.
  psblend::set_text_gamma_setting(NAN);
  EXPECT_EQ(psblend::text_gamma_setting(), 1.45f);
  psblend::set_text_gamma_setting(3.0f);
  EXPECT_EQ(psblend::text_gamma_setting(), 2.2f);
  psblend::set_text_gamma_setting(1.8f);
  EXPECT_EQ(psblend::text_gamma_setting(), 1.8f);
  psblend::set_text_gamma_setting(saved);
}

TEST(PsblendTest, LabMixingChangesNormalAndClampsOtherModes) {
  const Rgba green{0, 1, 0, 1}, red{1, 0, 0, 1};
  const Rgba rgb_mix = psblend::composite(BlendMode::Normal, green, red, 0.5f);
  // Nothing between switching on and off may return early, or later composites would run with Lab
  // mixing; the results are therefore stored first and judged after the switch is off.
  psblend::set_lab_mix(true);
  const Rgba lab_mix = psblend::composite(BlendMode::Normal, green, red, 0.5f);
  // Multiply clamps an out-of-range backdrop of 1.2 to 1 first: 1 × 0.5 = 0.5.
  const Rgba clamped = psblend::composite(BlendMode::Multiply, {1.2f, 1.2f, 1.2f, 1}, {0.5f, 0.5f, 0.5f, 1}, 1.0f);
  psblend::set_lab_mix(false);
  EXPECT_NEAR(rgb_mix[0], 0.5f, 1e-6f);
  // Asks just that red and green together move by more than 0.05, without fixing the Lab result
  // itself.
  EXPECT_GT(std::fabs(lab_mix[0] - rgb_mix[0]) + std::fabs(lab_mix[1] - rgb_mix[1]), 0.05f);
  EXPECT_NEAR(clamped[0], 0.5f, 1e-6f);
  // With the switch off again the backdrop is not clamped: 1.2 × 0.5 = 0.6. This also shows that
  // the switch took effect in both directions.
  EXPECT_EQ(psblend::composite(BlendMode::Multiply, {1.2f, 1.2f, 1.2f, 1}, {0.5f, 0.5f, 0.5f, 1}, 1.0f)[0], 0.6f);
}

TEST(PsblendTest, RowLoopEqualsThePixelCompositeBitForBit) {
  // Random pixels, some outside 0..1, some fully transparent, against the one-pixel composite.
  std::uint32_t seed = 12345;
  // A fixed seed makes the pixels the same on every run. The product wraps at 32 bits, and the
  // upper 24 bits fit a float exactly, so the quotient lies in 0..1 with 1 excluded.
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  Buffer base = Buffer::transparent({0, 0, 97, 3});
  std::vector<Rgba> src(base.pixels.size());
  for (std::size_t i = 0; i < src.size(); ++i) {
    // The scaled channel runs from −0.1 to just under 1.1. Every seventh backdrop and every fifth
    // source is clear, and at multiples of 35 both are.
    base.pixels[i] = {next() * 1.2f - 0.1f, next(), next(), i % 7 == 0 ? 0.0f : next()};
    src[i] = {next(), next() * 1.2f - 0.1f, next(), i % 5 == 0 ? 0.0f : next()};
  }
  for (BlendMode m : corvanthel_color::blend::kBlendModes) {
    // Dissolve depends on the pixel's position, which the one-pixel composite is not given.
    if (m == BlendMode::Dissolve) continue;
    for (float opacity : {1.0f, 0.37f}) {
      // A fresh copy for each run: the loop writes its result over the backdrop, and base is still
      // needed to work out the expected pixel.
      Buffer row = base;
      blend_into_g(row, src, m, opacity, 1.0f);
      for (std::size_t i = 0; i < src.size(); ++i) {
        const Rgba want = src[i][3] > 0.0f ? psblend::composite(m, base.pixels[i], src[i], opacity) : base.pixels[i];
        ASSERT_EQ(row.pixels[i], want) << corvanthel_color::blend::name(m) << " pixel " << i;
      }
    }
  }
}

// Whether two pixels hold the same bits, any NaN counting as any other (which of two NaN operands
// an operation passes on is not fixed).
bool same_pixel(const Rgba& a, const Rgba& b) {
  for (int c = 0; c < 4; ++c) {
    if (std::isnan(a[c]) && std::isnan(b[c])) continue;
    // Comparing bytes keeps 0 and −0 apart, which == would not.
    if (std::memcmp(&a[c], &b[c], sizeof(float)) != 0) return false;
  }
  return true;
}

TEST(PsblendTest, RowLoopEqualsThePixelCompositeBitForBitAtEveryLevel) {
  // Random pixels, some outside 0..1, some fully transparent, one in nine of their samples
  // special (NaN, infinities, negative alphas that leave no result alpha, zeros, halves), against
  // the one-pixel composite, at every vector level of the row loop; odd counts leave tails.
  psblend::detail::LevelGuard guard;
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float special[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, -0.5f, -0.0f, 0.0f, 0.5f, 1.0f, 2.0f};
  // Decides from the current seed without advancing it, so the caller must call next() between
  // samples; otherwise backdrop and source would get the same choice. One group of seed bits
  // decides whether to replace, a higher one picks the value.
  const auto sample = [&](float v) {
    return (seed >> 4) % 9 == 0 ? special[(seed >> 12) % std::size(special)] : v;
  };
  Buffer base = Buffer::transparent({0, 0, 97, 3});
  std::vector<Rgba> src(base.pixels.size());
  for (std::size_t i = 0; i < src.size(); ++i) {
    base.pixels[i] = {next() * 1.2f - 0.1f, next(), next(), i % 7 == 0 ? 0.0f : next()};
    src[i] = {next(), next() * 1.2f - 0.1f, next(), i % 5 == 0 ? 0.0f : next()};
    // The first 145 pixels stay ordinary, so vector groups without any special value are tested as
    // well as groups that mix them.
    if (i >= src.size() / 2)
      for (int c = 0; c < 4; ++c) {
        base.pixels[i][c] = sample(base.pixels[i][c]);
        next();
        src[i][c] = sample(src[i][c]);
        next();
      }
  }
  using corvanthel_base::simd::Level;
  for (Level level : {Level::Base, Level::Sse41, Level::Avx2}) {
    psblend::detail::row_levels().force(level);
    for (BlendMode m : corvanthel_color::blend::kBlendModes) {
      if (m == BlendMode::Dissolve) continue;
      // Zero opacity has to leave covered pixels to the composite's no-coverage rule, and NaN
      // opacity has to give what the composite gives.
      for (float opacity : {1.0f, 0.37f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // 291 and 290 pixels leave 3 and 2 over after groups of four or of eight, so the tail code
        // runs with two different lengths.
        for (std::size_t n : {src.size(), src.size() - 1}) {
          Buffer row = base;
          row.pixels.resize(n);
          // The rectangle is reshaped to one row of n pixels to agree with the resized storage;
          // src keeps its 291 entries and may be one longer than the row.
          row.rect = {0, 0, static_cast<std::int32_t>(n), 1};
          blend_into_g(row, src, m, opacity, 1.0f);
          for (std::size_t i = 0; i < n; ++i) {
            // A negative or NaN source alpha also fails this test, so the row loop has to leave
            // the backdrop's bits alone for it.
            const Rgba want =
                src[i][3] > 0.0f ? psblend::composite(m, base.pixels[i], src[i], opacity) : base.pixels[i];
            // Plain equality would fail on any NaN channel, even where loop and composite agree.
            ASSERT_TRUE(same_pixel(row.pixels[i], want))
                << corvanthel_color::blend::name(m) << " pixel " << i << " opacity " << opacity << " level "
                << static_cast<int>(level);
          }
        }
      }
    }
  }
}

TEST(PsblendTest, DissolveIsAFixedPatternOfThePosition) {
  Buffer a = Buffer::transparent({0, 0, 64, 64});
  std::vector<Rgba> src(a.pixels.size(), Rgba{1, 0, 0, 1});
  blend_into_g(a, src, BlendMode::Dissolve, 0.5f, 1.0f);
  std::size_t on = 0;
  for (const Rgba& p : a.pixels) {
    // Opaque red at half opacity gives whole pixels or none, with no partial alpha.
    EXPECT_TRUE(p[3] == 0.0f || p[3] == 1.0f);
    on += p[3] == 1.0f;
  }
  // Of 4096 pixels, more than 1638 and fewer than 2457 must be on: about the half that the opacity
  // asks for, without fixing the pattern.
  EXPECT_GT(on, a.pixels.size() * 4 / 10);
  EXPECT_LT(on, a.pixels.size() * 6 / 10);
  // The same pixels come out of a buffer that starts elsewhere.
  Buffer b = Buffer::transparent({20, 30, 40, 50});
  std::vector<Rgba> src_b(b.pixels.size(), Rgba{1, 0, 0, 1});
  blend_into_g(b, src_b, BlendMode::Dissolve, 0.5f, 1.0f);
  // Both buffers are read at the same canvas position: (20, 30) is index 0 of the small one and 30
  // × 64 + 20 = 1940 of the large one. A pattern counted from the buffer's corner would differ.
  for (std::int32_t y = 30; y < 50; ++y)
    for (std::int32_t x = 20; x < 40; ++x)
      EXPECT_EQ(b.pixels[std::size_t(y - 30) * 20 + std::size_t(x - 20)], a.pixels[std::size_t(y) * 64 + std::size_t(x)]);
}

}  // namespace
}  // namespace corvanthel_compose
