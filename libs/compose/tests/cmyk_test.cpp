#include "cmyk.hpp"

#include <gtest/gtest.h>

#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "fx_fixtures.hpp"

namespace corvanthel_compose::cmyk {
namespace {

using namespace corvanthel_compose::testing;
namespace adj = corvanthel_doc::adjust;

const PixelFormat kCmykF32{ColorMode::Cmyk, SampleType::F32, true};

// A layer of ink amounts (c, m, y, k) over `area`.
Layer inks(std::string name, const Rect& area, std::array<float, 4> k, float alpha = 1.0f) {
  Surface s(kCmykF32);
  const float px[5] = {k[0], k[1], k[2], k[3], alpha};
  s.fill_rect(area, px);
  return raster(std::move(name), std::move(s));
}

Document cmyk_doc(std::vector<Layer> layers, SampleType depth = SampleType::F32) {
  Document d = document(16, 16, ColorMode::Cmyk, depth);
  d.layers.push_back(inks("paper", Rect{0, 0, 16, 16}, {0, 0, 0, 0}));
  d.layers.mut_front().locks.transparency = d.layers.mut_front().locks.position = true;
  for (auto& l : layers) d.layers.push_back(std::move(l));
  return d;
}

// Stored (inverted) inks of the document's composite at (x, y).
Ink stored(const Document& d, int x, int y) {
  const pattern::PreparedPatterns patterns({}, 0);
  const Ctx ctx = Ctx::for_doc(d, patterns);
  const InkBuffer b = composite_document(d.layers, Rect{0, 0, 16, 16}, ctx);
  return b.pixels[std::size_t(y * 16 + x)];
}

// Ink amounts of the flattened document at (x, y).
std::vector<float> flat(const Document& d, int x, int y) {
  const Surface s = flatten_to_surface(d, kCmykF32, std::nullopt);
  std::vector<float> v(5);
  s.read_pixel(x, y, v);
  return v;
}

void expect_near(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t c = 0; c < got.size(); ++c) EXPECT_NEAR(got[c], want[c], 1e-6f) << "value " << c;
}

void expect_ink(const Ink& got, const Ink& want) {
  for (int c = 0; c < 5; ++c) EXPECT_NEAR(got[c], want[c], 1e-5f) << "ink " << c;
}

TEST(CmykTest, InkArithmetic) {
  const Document empty = document(16, 16, ColorMode::Cmyk);
  expect_ink(stored(empty, 3, 3), Ink{0, 0, 0, 0, 0});
  Layer cyan = inks("cyan", Rect{0, 0, 16, 16}, {1, 0, 0, 0});
  cyan.opacity = 0.5f;
  expect_ink(stored(cmyk_doc({cyan}), 3, 3), Ink{0.5f, 1, 1, 1, 1});
  Layer m1 = inks("m1", Rect{0, 0, 16, 16}, {0, 0.5f, 0, 0});
  Layer m2 = inks("m2", Rect{0, 0, 16, 16}, {0, 0.5f, 0, 0});
  m2.blend = BlendMode::Multiply;
  expect_ink(stored(cmyk_doc({m1, m2}), 3, 3), Ink{1, 0.25f, 1, 1, 1});
  // Hue blends C, M, Y as one RGB triple and K as a grey triple.
  const Ink b{0.2f, 0.6f, 0.9f, 0.3f, 1.0f}, s{0.7f, 0.1f, 0.4f, 0.8f, 1.0f};
  const auto h = blend(BlendMode::Hue, b, s);
  const auto rgb = psblend::blend_rgb(BlendMode::Hue, {0.2f, 0.6f, 0.9f}, {0.7f, 0.1f, 0.4f});
  const auto grey = psblend::blend_rgb(BlendMode::Hue, {0.3f, 0.3f, 0.3f}, {0.8f, 0.8f, 0.8f});
  EXPECT_EQ(h, (std::array<float, 4>{rgb[0], rgb[1], rgb[2], grey[0]}));
}

TEST(CmykTest, OverprintAndKnockout) {
  const Rect all{0, 0, 16, 16}, half{0, 0, 8, 16};
  // Normal: cyan replaces the magenta below it (knocks it out); Multiply overprints.
  const Layer magenta = inks("magenta", all, {0, 1, 0, 0});
  Layer over = inks("cyan", half, {1, 0, 0, 0});
  EXPECT_EQ(flat(cmyk_doc({magenta, over}), 2, 2), (std::vector<float>{1, 0, 0, 0, 1}));
  over.blend = BlendMode::Multiply;
  EXPECT_EQ(flat(cmyk_doc({magenta, over}), 2, 2), (std::vector<float>{1, 1, 0, 0, 1}));
  EXPECT_EQ(flat(cmyk_doc({magenta, over}), 12, 2), (std::vector<float>{0, 1, 0, 0, 1}));
  // A knockout layer of fill 0 inside a group: in an isolated group both kinds knock out to the
  // group's transparent start; in a pass-through group deep knockout reaches the document's
  // backdrop (the paper) and shallow knockout the picture before the group.
  struct Case {
    BlendMode group_blend;
    corvanthel_doc::Knockout kind;
    std::vector<float> want;
  };
  const Case cases[] = {
      {BlendMode::Normal, corvanthel_doc::Knockout::Deep, {0, 1, 0, 0, 1}},
      {BlendMode::Normal, corvanthel_doc::Knockout::Shallow, {0, 1, 0, 0, 1}},
      {BlendMode::PassThrough, corvanthel_doc::Knockout::Deep, {0, 0, 0, 0, 1}},
      {BlendMode::PassThrough, corvanthel_doc::Knockout::Shallow, {0, 1, 0, 0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(corvanthel_doc::name(c.kind)) +
                 (c.group_blend == BlendMode::Normal ? " isolated" : " pass-through"));
    Layer hole = inks("hole", half, {0, 0, 1, 0});
    hole.knockout = c.kind;
    hole.fill_opacity = 0.0f;
    Layer g = group("g", {inks("black", all, {0, 0, 0, 1}), hole});
    g.blend = c.group_blend;
    expect_near(flat(cmyk_doc({magenta, g}), 2, 2), c.want);
    expect_near(flat(cmyk_doc({magenta, g}), 12, 2), {0, 0, 0, 1, 1});
  }
}

TEST(CmykTest, ExcludedChannelsAndAdjustments) {
  const Rect all{0, 0, 16, 16};
  Layer k = inks("k", all, {0.2f, 0.3f, 0.4f, 0.9f});
  k.excluded_channels = 0b1000;
  expect_near(flat(cmyk_doc({inks("base", all, {0, 0, 0, 0.25f}), k}), 1, 1),
              {0.2f, 0.3f, 0.4f, 0.25f, 1});
  // Threshold at 0.5 over 40 % black: L = 0.6 gives 153, not below 128: bare paper.
  Layer t("t", corvanthel_doc::LayerContent{adj::Adjustment{adj::Adjustment::Threshold{0.5f}}});
  EXPECT_EQ(flat(cmyk_doc({inks("grey", all, {0, 0, 0, 0.4f}), t}), 1, 1),
            (std::vector<float>{0, 0, 0, 0, 1}));
  // An Exposure layer goes through the RGB core; pixels it leaves alone keep their inks exactly.
  adj::Adjustment::Exposure e{};
  e.exposure = 1.0f;
  e.gamma = 1.0f;
  Layer ex("ex", corvanthel_doc::LayerContent{adj::Adjustment{e}});
  ex.mask = mask_of(Rect{0, 0, 8, 16}, [](int, int) { return 1.0f; });
  EXPECT_FALSE(native(ex, {}));
  const Layer odd = inks("odd", all, {0.123f, 0.456f, 0.789f, 0.321f});
  const auto kept = flat(cmyk_doc({odd, ex}), 12, 3);
  expect_near(kept, {0.123f, 0.456f, 0.789f, 0.321f, 1});
  // Bit-exact: the same as without the layer.
  EXPECT_EQ(kept, flat(cmyk_doc({odd}), 12, 3));
  EXPECT_NE(flat(cmyk_doc({odd, ex}), 3, 3), kept);
  // In an 8-bit document adjustment layers leave multiples of 1/255.
  Layer inv("inv", corvanthel_doc::LayerContent{adj::Adjustment{adj::Adjustment::Invert{}}});
  const Ink q = stored(cmyk_doc({odd, inv}, SampleType::U8), 1, 1);
  for (int c = 0; c < 5; ++c) EXPECT_FLOAT_EQ(std::round(q[c] * 255.0f) / 255.0f, q[c]);
}

TEST(CmykTest, NativeTable) {
  const auto adjustment = [](adj::Adjustment a) {
    return Layer("a", corvanthel_doc::LayerContent{std::move(a)});
  };
  adj::Adjustment::Curves curves{};
  EXPECT_FALSE(native(adjustment({curves}), {}));
  curves.space = adj::ToneSpace::Cmyk;
  EXPECT_TRUE(native(adjustment({curves}), {}));
  adj::Adjustment::HueSaturation hs{};
  EXPECT_TRUE(native(adjustment({hs}), {}));
  hs.colorize = true;
  EXPECT_FALSE(native(adjustment({hs}), {}));
  EXPECT_TRUE(native(adjustment({adj::Adjustment::Posterize{}}), {}));
  Layer styled = inks("s", Rect{0, 0, 4, 4}, {1, 0, 0, 0});
  styled.effects.items = {color_overlay(rgb(0, 0, 1))};
  EXPECT_TRUE(native(styled, {}));
  styled.effects.items = {color_overlay(rgb(0, 0, 1), 1.0f, BlendMode::Luminosity)};
  EXPECT_FALSE(native(styled, {}));
}

TEST(CmykTest, StylesRenderOnBothPlanes) {
  // A colour overlay with a CMYK colour paints exactly its inks.
  Layer l = inks("l", Rect{4, 4, 12, 12}, {0, 0, 0, 0});
  const Color ink{ColorMode::Cmyk, {0.1f, 0.7f, 0.2f, 0.4f}, 1.0f};
  l.effects.items = {color_overlay(ink)};
  const auto v = flat(cmyk_doc({l}), 6, 6);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(v[std::size_t(c)], ink.c[std::size_t(c)], 1e-6f);
  EXPECT_EQ(flat(cmyk_doc({l}), 1, 1), (std::vector<float>{0, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace corvanthel_compose::cmyk
