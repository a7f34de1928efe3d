/*
 * Builds fill descriptors by hand, reads them into fills with fill_from_desc, and compares stops,
 * opacity, placement and blend settings with worked values. Writing is checked the other way
 * round: fill_to_desc turns a fill into a key and a descriptor, versioned makes bytes of it, and
 * parse_fill must give back an equal fill. fill_to_desc_onto also takes the bytes of a stored
 * block, so those tests look at key order and at which stored entries survive. The last test feeds
 * non-finite, huge and very numerous gradient stops through the same path and expects a fixed
 * number of stops out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvanthel_io/blocks.hpp"
#include "desc_builders.hpp"

namespace fill_test {
namespace {

using namespace corvanthel_io::blocks;
using namespace desc_builders;
using corvanthel_color::ColorMode;
using corvanthel_doc::GradientStyle;

constexpr BlockKey kSoCo = psd::key_of("SoCo"), kGdFl = psd::key_of("GdFl"),
                   kPtFl = psd::key_of("PtFl");

Color fill_rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0}, 1}; }
Color fill_cmyk(float c, float m, float y, float k) {
  return Color{ColorMode::Cmyk, {c, m, y, k}, 1};
}

// Locations run from 0 to 4096 and midpoints are percentages, so 4096 is read as position 1 and a
// midpoint of 30 as 0.3. Both go in as integers here; the test with non-finite locations builds
// its stops by hand because it needs doubles.
Descriptor stop_obj(std::int32_t lctn, std::int32_t mdpn, const Color& c) {
  Descriptor s = desc("Clrt");
  s.with("Clr ", obj(color_to_desc(c))).with("Lctn", integer(lctn)).with("Mdpn", integer(mdpn));
  return s;
}

// Without a value for intr the key is left out altogether, which lets a case test an absent
// setting rather than a zero one.
Descriptor grad(std::vector<Value> stops, std::optional<double> intr = std::nullopt) {
  Descriptor g = desc("Grdn");
  if (intr) g.with("Intr", dbl(*intr));
  g.with("Clrs", list(std::move(stops)));
  return g;
}

// The reference points into the optional passed in, so callers first bind the result of
// fill_from_desc to a local and keep it while they use the gradient. An empty optional or another
// kind of fill throws, which fails the test at that point.
const Fill::Gradient& as_gradient(const std::optional<Fill>& f) {
  return std::get<Fill::Gradient>(f.value().kind);
}

TEST(FillRead, SolidColour) {
  Descriptor d = desc("null");
  d.with("Clr ", global(color_to_desc(fill_rgb(1, 0, 0))));
  EXPECT_EQ(fill_from_desc(kSoCo, d), (Fill{Fill::Solid{fill_rgb(1, 0, 0)}}));
  // Blue is left out on purpose: a colour that lacks a component makes the whole fill unreadable,
  // rather than being completed with a zero.
  Descriptor partial = desc("RGBC");
  partial.with("Rd  ", dbl(1)).with("Grn ", dbl(1));
  Descriptor bad = desc("null");
  bad.with("Clr ", obj(partial));
  EXPECT_EQ(fill_from_desc(kSoCo, bad), std::nullopt);
  EXPECT_EQ(fill_from_desc(psd::key_of("Xxxx"), d), std::nullopt);
  EXPECT_EQ(parse_fill(kSoCo, std::vector<std::uint8_t>{0, 0, 0, 15}), std::nullopt);
}

TEST(FillRead, GradientDefaultsAndBaking) {
  // An empty descriptor is still a valid gradient fill: black to white, 90 degrees, aligned. Empty
  // opacity and midpoint lists stand for the plain case, so the writer can leave such settings
  // out.
  const auto bare = fill_from_desc(kGdFl, desc("null"));
  const auto& g = as_gradient(bare);
  EXPECT_EQ(g.stops, (std::vector<ColorStop>{{0, fill_rgb(0, 0, 0)}, {1, fill_rgb(1, 1, 1)}}));
  EXPECT_TRUE(g.opacity_stops.empty());
  EXPECT_TRUE(g.midpoints.empty());
  EXPECT_EQ(g.angle, 90.0f);
  EXPECT_TRUE(g.align);

  struct Case {
    const char* what;
    std::vector<Value> stops;
    std::optional<double> intr;
    std::optional<Value> method;
    std::size_t count;
    ColorMode mode;
    std::size_t midpoints;
  };
  // Two stops stay two when the gradient is plain. With an Intr value, or with Lab stops even
  // without one, the result is baked into 97 stops. Baked ink stops stay CMYK unless the
  // perceptual method is asked for, which turns them into RGB. Midpoints belong to the gaps
  // between stops: the 30 on the second stop gives one entry for the single gap, while midpoints
  // of 50 throughout give an empty list, and so does baking.
  const std::vector<Case> cases = {
      {"plain",
       {obj(stop_obj(0, 50, fill_rgb(0, 0, 0))), obj(stop_obj(4096, 50, fill_rgb(1, 1, 1)))},
       {},
       {},
       2,
       ColorMode::Rgb,
       0},
      {"midpoint kept",
       {obj(stop_obj(0, 50, fill_rgb(0, 0, 0))), obj(stop_obj(4096, 30, fill_rgb(1, 1, 1)))},
       {},
       {},
       2,
       ColorMode::Rgb,
       1},
      {"smooth",
       {obj(stop_obj(0, 50, fill_rgb(0, 0, 0))), obj(stop_obj(4096, 50, fill_rgb(1, 1, 1)))},
       4096.0,
       {},
       97,
       ColorMode::Rgb,
       0},
      {"lab",
       {obj(stop_obj(0, 50, Color{ColorMode::Lab, {0, 0.5f, 0.5f, 0}, 1})),
        obj(stop_obj(4096, 50, Color{ColorMode::Lab, {1, 0.5f, 0.5f, 0}, 1}))},
       {},
       {},
       97,
       ColorMode::Lab,
       0},
      {"inks",
       {obj(stop_obj(0, 50, fill_cmyk(0, 0, 0, 0))),
        obj(stop_obj(4096, 50, fill_cmyk(1, 1, 0, 0)))},
       2048.0,
       {},
       97,
       ColorMode::Cmyk,
       0},
      {"inks perceptual",
       {obj(stop_obj(0, 50, fill_cmyk(0, 0, 0, 0))),
        obj(stop_obj(4096, 50, fill_cmyk(1, 1, 0, 0)))},
       2048.0,
       enumv("gradientsInterpolationMethod", "Perc"),
       97,
       ColorMode::Rgb,
       0},
  };
  for (const Case& c : cases) {
    Descriptor d = desc("null");
    d.with("Grad", obj(grad(c.stops, c.intr)));
    // The method belongs to the fill descriptor, beside Grad, not inside the gradient object where
    // Intr sits.
    if (c.method) with_name(d, "gradientsInterpolationMethod", *c.method);
    const auto f = fill_from_desc(kGdFl, d);
    const auto& gr = as_gradient(f);
    EXPECT_EQ(gr.stops.size(), c.count) << c.what;
    EXPECT_EQ(gr.stops.back().second.mode, c.mode) << c.what;
    EXPECT_EQ(gr.midpoints.size(), c.midpoints) << c.what;
  }
}

TEST(FillRead, OpacityAndPlacement) {
  Descriptor t1 = desc("TrnS"), t2 = desc("TrnS");
  t1.with("Opct", unit("#Prc", 100)).with("Lctn", integer(0));
  t2.with("Opct", unit("#Prc", 100)).with("Lctn", integer(4096));
  // A single colour stop is kept as it is, without a second one being added to make a pair.
  Descriptor g = grad({obj(stop_obj(0, 50, fill_rgb(0, 0, 0)))});
  g.with("Trns", list({obj(t1), obj(t2)}));
  Descriptor d = desc("null");
  d.with("Grad", obj(g)).with("Type", enumv("GrdT", "Dmnd"));
  Descriptor ofst = desc("Pnt ");
  ofst.with("Hrzn", unit("#Prc", 25)).with("Vrtc", unit("#Prc", -50));
  // Dthr is given as an integer on purpose: a value of the wrong type is not taken as true, so
  // dither stays false, while the proper boolean in Rvrs is honoured.
  d.with("Ofst", obj(ofst)).with("Rvrs", boolean(true)).with("Dthr", integer(1));
  const auto f = fill_from_desc(kGdFl, d);
  const auto& gr = as_gradient(f);
  // Two opacity stops of 100 percent change nothing, so they are reduced to the same empty list as
  // a gradient with no Trns key.
  EXPECT_TRUE(gr.opacity_stops.empty());
  EXPECT_EQ(gr.stops.size(), 1u);
  EXPECT_EQ(gr.style, GradientStyle::Diamond);
  EXPECT_EQ(gr.offset, (std::pair<float, float>{0.25f, -0.5f}));
  EXPECT_TRUE(gr.reverse);
  EXPECT_FALSE(gr.dither);
}

TEST(FillWrite, RoundTripsAndLeavesDefaultsOut) {
  Fill::Gradient g;
  g.stops = {{0, fill_rgb(0, 0, 0)}, {0.5f, fill_rgb(1, 0, 0)}, {1, fill_rgb(1, 1, 1)}};
  // Three stops have two gaps, hence two midpoints. The 0.3 keeps the list from being all default,
  // so it has to survive the round trip.
  g.midpoints = {0.3f, 0.5f};
  g.angle = 45;
  g.align = true;
  const auto [key, d] = fill_to_desc(Fill{g});
  EXPECT_EQ(key, kGdFl);
  // Angle, type and gradient are written even here, while scale, reverse, dither, alignment and
  // offset are left out at their defaults. The comparison also fixes the order of the keys.
  EXPECT_EQ(keys(d), (std::vector<std::string>{"Angl", "Type", "Grad"}));
  EXPECT_EQ(parse_fill(key, versioned(d)), Fill{g});

  g.scale = 1.5f;
  g.reverse = g.dither = true;
  g.align = false;
  g.offset = {0.1f, 0.2f};
  g.style = GradientStyle::Reflected;
  g.opacity_stops = {{0, 0.5f}, {1, 1}};
  const auto [key2, d2] = fill_to_desc(Fill{g});
  EXPECT_EQ(keys(d2), (std::vector<std::string>{"Angl", "Type", "Scl ", "Grad", "Rvrs", "Dthr",
                                                "Algn", "Ofst"}));
  EXPECT_EQ(parse_fill(key2, versioned(d2)), Fill{g});

  const Fill solid{Fill::Solid{Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 1}}};
  EXPECT_EQ(parse_fill(kSoCo, versioned(fill_to_desc(solid).second)), solid);
  const Fill pattern{Fill::Pattern{"Dots", 0.5f, "id-9", 30.0f, false, {3.0f, 4.0f}}};
  const auto [pk, pd] = fill_to_desc(pattern);
  EXPECT_EQ(keys(pd), (std::vector<std::string>{"Scl ", "Ptrn", "Angl", "Algn", "phase"}));
  EXPECT_EQ(parse_fill(pk, versioned(pd)), pattern);
}

TEST(FillWrite, OntoTheStoredBlock) {
  Fill::Gradient g;
  g.stops = {{0, fill_rgb(0, 0, 0)}, {1, fill_rgb(1, 1, 1)}};
  g.align = true;
  // The stored gradient carries a name and a key of its own that we do not model.
  Descriptor stored_grad =
      grad({obj(stop_obj(0, 50, fill_rgb(0, 0, 0))), obj(stop_obj(4096, 50, fill_rgb(1, 1, 1)))});
  stored_grad.with("Nm  ", text("Black, White"));
  Descriptor stored = desc("null");
  stored.with("Angl", unit("#Ang", 90)).with("Dthr", boolean(true)).with("Grad", obj(stored_grad));
  stored.with("Unkn", integer(3));
  const auto bytes = versioned(stored);
  g.angle = 12;
  const auto [key, out] =
      fill_to_desc_onto(Fill{g}, std::pair{kGdFl, std::span<const std::uint8_t>(bytes)});
  EXPECT_EQ(key, kGdFl);
  // Stored keys keep their places, the unknown one included, and a key the block lacked is added
  // at the end. Dthr was stored as true, so it is overwritten with false; dropping it, or leaving
  // it alone as a default, would lose the change.
  EXPECT_EQ(keys(out), (std::vector<std::string>{"Angl", "Dthr", "Grad", "Unkn", "Type"}));
  EXPECT_EQ(out.items[0].second, unit("#Ang", 12));
  EXPECT_EQ(out.items[1].second, boolean(false));
  // The stops still equal the stored ones, so the stored gradient object is reused whole and its
  // name survives.
  EXPECT_EQ(out.items[2].second, obj(stored_grad));

  // Changed stops rebuild the gradient object, merged over the stored one.
  g.stops[1].second = fill_rgb(1, 0, 0);
  const auto changed =
      fill_to_desc_onto(Fill{g}, std::pair{kGdFl, std::span<const std::uint8_t>(bytes)});
  EXPECT_NE(changed.second.items[2].second, obj(stored_grad));

  // A stored block of another kind is ignored.
  const auto solid_bytes = versioned(fill_to_desc(Fill{Fill::Solid{fill_rgb(0, 0, 1)}}).second);
  EXPECT_EQ(
      fill_to_desc_onto(Fill{g}, std::pair{kSoCo, std::span<const std::uint8_t>(solid_bytes)}),
      fill_to_desc(Fill{g}));

  // A pattern fill leaves out the placement keys the stored block did not have.
  Descriptor stored_pattern = desc("null");
  stored_pattern.with("Ptrn", obj(pattern_ref_desc("Dots", ""))).with("Scl ", unit("#Prc", 100));
  const auto pbytes = versioned(stored_pattern);
  Fill::Pattern p{"Dots", 1.0f, "", 0.0f, true, {0, 0}};
  const auto plain =
      fill_to_desc_onto(Fill{p}, std::pair{kPtFl, std::span<const std::uint8_t>(pbytes)});
  // Angle and alignment have default values and no stored key, so they are not added; a plain
  // write may still contain them.
  EXPECT_EQ(keys(plain.second), (std::vector<std::string>{"Ptrn", "Scl "}));
  // A phase other than zero has to be written although the stored block has no key for it, or the
  // change would be lost.
  p.phase = {3, 4};
  const auto phased =
      fill_to_desc_onto(Fill{p}, std::pair{kPtFl, std::span<const std::uint8_t>(pbytes)});
  EXPECT_EQ(keys(phased.second), (std::vector<std::string>{"Ptrn", "Scl ", "phase"}));
  EXPECT_EQ(fill_to_desc_onto(Fill{p}, std::nullopt), fill_to_desc(Fill{p}));
}

}  // namespace

namespace {

// Hostile gradient objects read into bounded results and never fail.
TEST(FillHostile, StrangeLocationsAndManyStops) {
  struct Case {
    const char* what;
    std::vector<double> locations;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(),
               inf = std::numeric_limits<double>::infinity();
  for (const Case& c : {Case{"nan", {nan, 0, 4096}}, Case{"inf", {-inf, inf, 2048}},
                        Case{"huge", {1e300, -1e300}}}) {
    std::vector<Value> stops;
    for (double l : c.locations) {
      Descriptor s = desc("Clrt");
      s.with("Clr ", obj(color_to_desc(fill_rgb(0.5f, 0.5f, 0.5f))))
          .with("Lctn", dbl(l))
          .with("Mdpn", dbl(nan));
      stops.push_back(obj(s));
    }
    Descriptor d = desc("null");
    d.with("Grad", obj(grad(stops, 2048.0)));
    const auto f = fill_from_desc(kGdFl, d);
    ASSERT_TRUE(f) << c.what;
    const auto& g = as_gradient(f);
    EXPECT_EQ(g.stops.size(), 97u) << c.what;
    for (const auto& [loc, col] : g.stops)
      for (int k = 0; k < 3; ++k) EXPECT_FALSE(std::isnan(col.c[k])) << c.what;
    // Written back, a NaN location is 0 and infinities saturate.
    const auto written = fill_to_desc(*f).second;
    EXPECT_TRUE(parse_fill(kGdFl, versioned(written)));
  }
  std::vector<Value> many;
  // Locations climb from 0 to 4096 and then start again at 0, which happens 24 times in 100000
  // stops. The list is therefore both unsorted and full of duplicates, yet the baked result keeps
  // its 97 stops.
  for (int i = 0; i < 100000; ++i)
    many.push_back(obj(stop_obj(i % 4097, 50, fill_rgb(static_cast<float>(i % 7) / 7, 0, 0))));
  Descriptor d = desc("null");
  d.with("Grad", obj(grad(std::move(many), 1024.0)));
  const auto f = fill_from_desc(kGdFl, d);
  EXPECT_EQ(as_gradient(f).stops.size(), 97u);
}

}  // namespace
}  // namespace fill_test
