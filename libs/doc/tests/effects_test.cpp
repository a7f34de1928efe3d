/*
 * Checks the effects model: when two effect lists are equal, who keeps the raw descriptor bytes
 * alive, which scale and anchor a pattern ends up with, which switch turns an effect off, and how
 * values print. The builders at the top make a shadow, an overlay and a two-item list; most tests
 * change one field of a fresh value, so a failure points to that field. The tests share no mutable
 * state and need no order.
 */
#include "corvanthel_doc/effects.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvanthel_doc::effects {
namespace {

using corvanthel_color::ColorMode;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Fields not set here keep what `Shadow s{}` gives them. The spread has to stay zero, since the
// signed zero case expects it to equal -0.0f.
Shadow shadow() {
  Shadow s{};
  s.common = {true, BlendMode::Multiply, 0.75f};
  s.color = Color{ColorMode::Rgb, {0, 0, 0, 0}, 1};
  s.angle = 120;
  s.use_global_light = true;
  s.distance = 5;
  s.size = 5;
  s.contour = Contour{Contour::Linear{}};
  s.anti_alias = false;
  return s;
}

Effect overlay(float r) {
  return Effect{Effect::ColorOverlay{{true, BlendMode::Normal, 1.0f}, Color{ColorMode::Rgb, {r, 0, 0, 0}, 1}}};
}

// The shadow must stay first: the equality cases reach it through `std::get` on `items[0]`, which
// throws for another kind. `psd_raw` and `reference` stay unset, which the absent cases and the
// debug text rely on.
Effects style() {
  Effects e;
  e.items = {Effect{Effect::DropShadow{shadow()}}, overlay(1.0f)};
  return e;
}

TEST(Effects, EqualityRules) {
  auto with = [](auto change) {
    Effects e = style();
    change(e);
    return e;
  };
  // Both contours have the same points, so only the name can make them unequal.
  Contour named_a{Contour::Custom{"Cone", {{0, 0}, {0.5f, 1}, {1, 0}}}};
  Contour named_b{Contour::Custom{"Ring", {{0, 0}, {0.5f, 1}, {1, 0}}}};
  struct Case {
    const char* what;
    Effects a, b;
    bool equal;
  };
  // An empty `psd_raw` is not the same as none: `share_bytes({})` has to differ from the unset
  // pointer in `style()`.
  const Case cases[] = {
      {"same", style(), style(), true},
      {"disabled", style(), with([](Effects& e) { e.enabled = false; }), false},
      {"both disabled keep items", with([](Effects& e) { e.enabled = false; }),
       with([](Effects& e) { e.enabled = false; }), true},
      {"order", style(), with([](Effects& e) { std::swap(e.items[0], e.items[1]); }), false},
      {"NaN noise", with([](Effects& e) { std::get<Effect::DropShadow>(e.items[0].kind).noise = kNaN; }),
       with([](Effects& e) { std::get<Effect::DropShadow>(e.items[0].kind).noise = kNaN; }), false},
      {"signed zero", with([](Effects& e) { std::get<Effect::DropShadow>(e.items[0].kind).spread = -0.0f; }),
       style(), true},
      {"drop vs inner shadow", style(),
       with([](Effects& e) { e.items[0] = Effect{Effect::InnerShadow{shadow()}}; }), false},
      {"contour names",
       with([&](Effects& e) { std::get<Effect::DropShadow>(e.items[0].kind).contour = named_a; }),
       with([&](Effects& e) { std::get<Effect::DropShadow>(e.items[0].kind).contour = named_b; }), false},
      {"linear vs custom", style(),
       with([&](Effects& e) { std::get<Effect::DropShadow>(e.items[0].kind).contour = named_a; }), false},
      {"psd_raw same bytes", with([](Effects& e) { e.psd_raw = share_bytes({1, 2, 3}); }),
       with([](Effects& e) { e.psd_raw = share_bytes({1, 2, 3}); }), true},
      {"psd_raw other bytes", with([](Effects& e) { e.psd_raw = share_bytes({1, 2, 3}); }),
       with([](Effects& e) { e.psd_raw = share_bytes({1, 2, 4}); }), false},
      {"psd_raw absent", with([](Effects& e) { e.psd_raw = share_bytes({}); }), style(), false},
      {"reference", style(), with([](Effects& e) { e.reference = std::pair{0.0, 0.0}; }), false},
  };
  for (const Case& c : cases) {
    // Compared both ways round, so that a lopsided operator shows up.
    EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    EXPECT_EQ(c.b == c.a, c.equal) << c.what;
  }
  Shadow nan_noise = shadow();
  nan_noise.noise = kNaN;
  // One object against itself: NaN equals nothing, so a shortcut that compares addresses first
  // would fail here.
  EXPECT_NE(nan_noise, nan_noise);
}

TEST(Effects, GradientAndPaintEquality) {
  Gradient g{{{0.0f, Color{}}, {1.0f, Color{}}}, {{0.0f, 1.0f}}, GradientStyle::Radial, 90, 1, false, true, {0, 0}};
  Gradient h = g;
  EXPECT_EQ(FxPaint{g}, FxPaint{h});
  h.offset.first = 0.1f;
  EXPECT_NE(FxPaint{g}, FxPaint{h});
  // Undoes the offset change, leaving the opacity stop as the only difference below.
  h = g;
  h.opacity_stops[0].second = 0.5f;
  EXPECT_NE(g, h);
  EXPECT_NE(FxPaint{g}, FxPaint{Color{}});
  EXPECT_EQ((FxPaint{FxPaint::Pattern{"P", "id", 1}}), (FxPaint{FxPaint::Pattern{"P", "id", 1}}));
  EXPECT_NE((FxPaint{FxPaint::Pattern{"P", "id", 1}}), (FxPaint{FxPaint::Pattern{"P", "id2", 1}}));
}

TEST(Effects, CopySharesTheKeptDescriptor) {
  // A weak pointer keeps nothing alive, so `expired()` tells whether an owner is left.
  std::weak_ptr<const std::vector<std::uint8_t>> watch;
  {
    Effects a = style();
    a.psd_raw = share_bytes({7, 7, 7});
    watch = a.psd_raw;
    Effects b = a;
    EXPECT_EQ(a.psd_raw.get(), b.psd_raw.get());
    // Now `b` alone owns the bytes; they must outlive this reset and go when the block ends.
    a.psd_raw.reset();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(Effects, PatternScaleAndAnchor) {
  struct Case {
    float scale, drawn;
  };
  // 0.001 already falls back to 1 while 0.002 is kept; negative, NaN and infinite scales fall back
  // too.
  const Case cases[] = {{0.0f, 1.0f},  {0.001f, 1.0f}, {0.002f, 0.002f}, {-2.0f, 1.0f},
                        {kNaN, 1.0f},  {std::numeric_limits<float>::infinity(), 1.0f}, {2.5f, 2.5f}};
  for (const Case& c : cases) {
    Effect::PatternOverlay p{};
    p.scale = c.scale;
    EXPECT_EQ(p.effective_scale(), c.drawn) << c.scale;
  }
  Effects e = style();
  EXPECT_EQ(e.pattern_anchor({10, 20}), (std::pair{10.0, 20.0}));
  // Without a reference the argument comes back; once set, the reference wins and {10, 20} is
  // ignored.
  e.reference = std::pair{-3.0, 4.5};
  EXPECT_EQ(e.pattern_anchor({10, 20}), (std::pair{-3.0, 4.5}));
}

TEST(Effects, OwnSwitches) {
  Bevel bevel{};
  bevel.enabled = false;
  // A part switched on must not turn on a bevel that is itself off.
  bevel.highlight.enabled = true;
  EXPECT_FALSE(Effect{Effect::BevelEmboss{bevel}}.enabled());
  EXPECT_TRUE(overlay(0.5f).enabled());
  Shadow off = shadow();
  off.common.enabled = false;
  EXPECT_FALSE(Effect{Effect::InnerShadow{off}}.enabled());
}

TEST(Effects, DebugForms) {
  EXPECT_EQ(debug_string(GlowTechnique::Softer), "Softer");
  EXPECT_EQ(debug_string(BevelTechnique::ChiselHard), "ChiselHard");
  EXPECT_EQ(debug_string(StrokePosition::Outside), "Outside");
  EXPECT_EQ(parse_bevel_style("PillowEmboss"), BevelStyle::PillowEmboss);
  EXPECT_EQ(debug_string(Contour{Contour::Linear{}}), "Linear");
  // `rfind` from position 0 can match only at the start, so this tests a prefix and leaves the
  // later fields free.
  EXPECT_EQ(debug_string(Effect{Effect::DropShadow{shadow()}}).rfind("DropShadow { common: FxCommon { enabled: true, blend: Multiply, opacity: 0.75 }, color: ", 0), 0u);
  const std::string text = debug_string(style());
  EXPECT_EQ(text.rfind("Effects { enabled: true, items: [DropShadow {", 0), 0u) << text;
  EXPECT_NE(text.find("psd_raw: None, reference: None }"), std::string::npos) << text;
  EXPECT_EQ(debug_string(GlobalLight{}), "GlobalLight { angle: 120.0, altitude: 30.0 }");
}

}  // namespace
}  // namespace corvanthel_doc::effects
