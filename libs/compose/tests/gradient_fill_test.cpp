/*
 * Checks gradient fills first against values worked out by hand for single pixels, then against a
 * scalar reference that must agree bit for bit. Most tests build a fill, adjust it in place and
 * render it with two rectangles: the pixels wanted, and the frame from which gradient positions
 * are measured. Keeping these apart lets a part of an image be compared with the whole. The
 * bit-exact test also switches the shared sampling level, and puts the best one back before it
 * checks anything. The last test covers the geometry alone, turning layouts into handles and back.
 */
#include "corvanthel_compose/gradient_fill.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "corvanthel_compose/compose.hpp"
#include "fixtures.hpp"
#include "gradient_render.hpp"

namespace corvanthel_compose {
namespace {

using namespace corvanthel_compose::testing;
using corvanthel_doc::Fill;
using corvanthel_doc::GradientStyle;

corvanthel_color::Color rgb(float r, float g, float b) {
  return {ColorMode::Rgb, {r, g, b, 0}, 1.0f};
}

// Each stop is a position and a colour, black to white by default, so a rendered channel reads
// directly as the gradient position. Angle, scale and offset keep the defaults of Fill::Gradient,
// and the hand-worked figures in the first test rely on these meaning angle 0, full scale and no
// shift.
Fill gradient(GradientStyle style, std::vector<corvanthel_doc::ColorStop> stops = {
                                       {0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}}) {
  Fill::Gradient g;
  g.stops = std::move(stops);
  g.style = style;
  return Fill{g};
}

// Returns a reference into the fill, so assignments through it change the fill itself. A fill of
// another kind makes std::get throw std::bad_variant_access.
Fill::Gradient& grad(Fill& f) { return std::get<Fill::Gradient>(f.kind); }

// The one-pixel rectangle selects what is rendered, while the frame still fixes the geometry, so
// the result is that pixel's value within the full gradient.
Rgba pixel(const Fill& f, const Rect& frame, std::int32_t x, std::int32_t y) {
  return gradient_fill::render(f, Rect{x, y, x + 1, y + 1}, frame)[0];
}

TEST(GradientFillTest, StylesAtStopsMidpointsAndReversed) {
  const Rect strip{0, 0, 100, 2}, square{0, 0, 100, 100};
  struct Case {
    std::string name;
    Fill fill;
    Rect frame;
    std::int32_t x, y;
    float grey;  // expected R = G = B
    float alpha = 1.0f;
  };
  Fill reversed = gradient(GradientStyle::Linear);
  grad(reversed).reverse = true;
  Fill mid = gradient(GradientStyle::Linear);
  grad(mid).midpoints = {0.25f};
  Fill faded = gradient(GradientStyle::Linear);
  // Opacity runs from 1 to 0, so a quarter of the way along alpha is 0.75. The expected grey there
  // is still 0.25, because rendered colours are not multiplied by their alpha.
  grad(faded).opacity_stops = {{0, 1}, {1, 0}};
  Fill midpoint_edge = gradient(GradientStyle::Linear);
  grad(midpoint_edge).midpoints = {0.0f};  // acts as 0.05
  const std::vector<Case> cases = {
      // Linear at angle 0 over width 100: t = 0.5 + (x − 50) / 100.
      {"linear start", gradient(GradientStyle::Linear), strip, 0, 0, 0},
      {"linear quarter", gradient(GradientStyle::Linear), strip, 25, 1, 0.25f},
      {"linear end", gradient(GradientStyle::Linear), strip, 99, 0, 0.99f},
      {"reversed", reversed, strip, 25, 0, 0.75f},
      // Midpoint 0.25: half-way colour at f = 0.25; at f = 0.75, 0.5 + 0.5 × 0.5 / 0.75.
      {"midpoint at itself", mid, strip, 25, 0, 0.5f},
      {"midpoint above", mid, strip, 75, 0, 0.833333f},
      // Midpoint 0 counts as 0.05: f = 0.5 gives 0.5 + 0.5 × 0.45 / 0.95.
      {"midpoint clamped", midpoint_edge, strip, 50, 0, 0.736842f},
      {"opacity stops", faded, strip, 25, 0, 0.25f, 0.75f},
      // Radial: distance / 50 from the centre, (24.5, -0.5) away.
      {"radial", gradient(GradientStyle::Radial), square, 74, 49, 0.490102f},
      // Reflected: |q0| / 50 on either side.
      {"reflected right", gradient(GradientStyle::Reflected), strip, 75, 0, 0.5f},
      {"reflected left", gradient(GradientStyle::Reflected), strip, 25, 0, 0.5f},
      // Diamond: (|dx| + |dy|) / 50.
      {"diamond", gradient(GradientStyle::Diamond), square, 60, 69, 0.6f},
      // Angle: 0 just right of the anchor (just above wraps to 0.997), a quarter turn clockwise
      // below.
      {"angle right", gradient(GradientStyle::Angle), square, 80, 49, 0.997391f},
      {"angle down", gradient(GradientStyle::Angle), square, 49, 80, 0.252609f},
  };
  for (const Case& c : cases) {
    const Rgba p = pixel(c.fill, c.frame, c.x, c.y);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.grey, 1e-4f) << c.name << " channel " << k;
    EXPECT_NEAR(p[3], c.alpha, 1e-6f) << c.name;
  }
}

TEST(GradientFillTest, RampStopsEdgesAndEmptyGradients) {
  const auto red = rgb(1, 0, 0), blue = rgb(0, 0, 1);
  // The stops are handed over from last to first, so the ramp has to order them by position,
  // without swapping the two that share 0.5.
  const auto ramp = gradient_fill::Ramp::make(gradient(
      GradientStyle::Linear, {{1, rgb(1, 1, 1)}, {0.5f, blue}, {0.5f, red}, {0, rgb(0, 0, 0)}}));
  ASSERT_TRUE(ramp);
  // Equal positions keep their stored order: blue first, so blue wins at 0.5 and red just above.
  EXPECT_EQ(ramp->sample(0.5f), (Rgba{0, 0, 1, 1}));
  EXPECT_NEAR(ramp->sample(0.5001f)[0], 1.0f, 1e-3f);
  EXPECT_EQ(ramp->sample(NAN), (Rgba{0, 0, 0, 1}));
  EXPECT_FALSE(gradient_fill::Ramp::make(Fill{Fill::Solid{red}}));
  // A gradient without stops still makes a ramp, one that samples to transparent black, whereas
  // the solid fill above makes none.
  EXPECT_EQ(gradient_fill::Ramp::make(gradient(GradientStyle::Linear, {}))->sample(0.3f),
            (Rgba{0, 0, 0, 0}));
  // With one colour stop and one opacity stop there is nothing to interpolate, so every pixel has
  // the same value whatever its radial position.
  Fill single = gradient(GradientStyle::Radial, {{0.3f, red}});
  grad(single).opacity_stops = {{0, 0.5f}};
  for (const Rgba& p : gradient_fill::render(single, {0, 0, 4, 4}, {0, 0, 4, 4}))
    EXPECT_EQ(p, (Rgba{1, 0, 0, 0.5f}));
}

TEST(GradientFillTest, DitherIsTheSameAtAnyOffsetOfTheRender) {
  Fill f = gradient(GradientStyle::Linear);
  grad(f).angle = 30;
  const Rect frame{0, 0, 64, 48};
  const std::vector<Rgba> plain = gradient_fill::render(f, frame, frame);
  grad(f).dither = true;
  const std::vector<Rgba> whole = gradient_fill::render(f, frame, frame);
  bool changed = false;
  for (std::size_t i = 0; i < whole.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      // The noise spans half an 8-bit step either way, 0.5 / 255. The extra 1e-7 allows for
      // rounding in the addition and the subtraction.
      EXPECT_LE(std::abs(whole[i][c] - plain[i][c]), 0.5f / 255.0f + 1e-7f);
      changed |= whole[i][c] != plain[i][c];
    }
  EXPECT_TRUE(changed);
  // The parts start at odd offsets, touch the far edges and shrink to the single last pixel. Noise
  // seeded from a position within the part, not within the document, would fail here.
  for (const Rect part : {Rect{5, 7, 21, 30}, Rect{40, 0, 64, 48}, Rect{63, 47, 64, 48}}) {
    const std::vector<Rgba> p = gradient_fill::render(f, part, frame);
    for (std::int32_t y = part.y0; y < part.y1; ++y)
      for (std::int32_t x = part.x0; x < part.x1; ++x)
        ASSERT_EQ(
            p[std::size_t(y - part.y0) * std::size_t(part.width()) + std::size_t(x - part.x0)],
            whole[std::size_t(y) * 64 + std::size_t(x)])
            << x << "," << y;
  }
  // Through the layer stack: every tile size gives the same bytes.
  Document doc = document(64, 48);
  // A tile of 256 takes the whole document at once, 16 divides both sides evenly, and 7 divides
  // neither, which leaves narrow tiles at the right and bottom.
  doc.layers.push_back(Layer("g", LayerContent{f}));
  const auto a = render_tiled(doc, {0, 0, 64, 48}, 256).to_rgba8();
  EXPECT_EQ(render_tiled(doc, {0, 0, 64, 48}, 7).to_rgba8(), a);
  EXPECT_EQ(render_tiled(doc, {0, 0, 64, 48}, 16).to_rgba8(), a);
}

// The per-pixel definition, written out one pixel at a time in single precision with the
// ramp's own bisecting sample: the row renderer (cursor, four-wide groups, shared rows) must
// give these values bit for bit.
std::vector<Rgba> reference_render(const Fill& fill, const Rect& rect, const Rect& frame) {
  // The ramp and the layout come from the code under test, so this reference checks positions,
  // reversal and dither independently, but not the ramp's interpolation or the snapping. Those are
  // covered by the tests with fixed figures.
  const auto& g = std::get<Fill::Gradient>(fill.kind);
  const auto ramp = gradient_fill::Ramp::make(fill);
  const auto lay = fill_layout::gradient_layout(g.style, frame, {g.angle, g.scale, g.offset});
  const float W = frame.x1 > frame.x0 ? float(frame.x1 - frame.x0) : 1.0f;
  const float H = frame.y1 > frame.y0 ? float(frame.y1 - frame.y0) : 1.0f;
  const float px = float(frame.x0) + W / 2.0f + lay.offset.first * W;
  const float py = float(frame.y0) + H / 2.0f + lay.offset.second * H;
  const float a = lay.angle * 0.017453292f, ca = std::cos(a), sa = std::sin(a);
  // NaN needs its own test: std::max returns its first argument when the comparison is false, so a
  // NaN scale would pass straight through it.
  const float s = std::isnan(lay.scale) ? 0.001f : std::max(lay.scale, 0.001f);
  // The length of the line at this angle that fits the frame: at 30 degrees in a 41 × 27 frame,
  // min(41 / 0.866, 27 / 0.5) = 47.3. The 1e-6 keeps the division finite when the line runs along
  // an axis.
  const float dl = std::max(std::min(W / std::max(std::abs(ca), 1e-6f),
                                     H / std::max(std::abs(sa), 1e-6f)),
                            1.0f);
  const float dr = std::max(std::sqrt((W * ca) * (W * ca) + (H * sa) * (H * sa)), 1.0f);
  std::vector<Rgba> out;
  for (std::int32_t y = rect.y0; y < rect.y1; ++y)
    for (std::int32_t x = rect.x0; x < rect.x1; ++x) {
      const float dx = float(x) + 0.5f - px, dy = float(y) + 0.5f - py;
      // The minus sign is there because image y points down. q is measured from the pixel centre,
      // and q0 takes off the projection of half a pixel in x and y, so it is measured from the
      // pixel's top left corner. At angle 0 and width 100, x = 25 gives q = -24.5, q0 = -25 and a
      // linear position of exactly 0.25.
      const float q = ca * dx - sa * dy, q0 = q - 0.5f * (ca - sa);
      float t = 0;
      switch (g.style) {
        case GradientStyle::Linear: t = 0.5f + q0 / (dl * s); break;
        case GradientStyle::Radial: t = std::sqrt(dx * dx + dy * dy) / (0.5f * dr * s); break;
        case GradientStyle::Angle: {
          // Removing whole turns leaves a value between -1 and 1, and negative ones move up by 1.
          // For 30.5 right of and 0.5 above the anchor at angle 0, r is -0.0026 and t becomes
          // 0.9974.
          const float r = (a - std::atan2(-dy, dx)) / 6.2831855f;
          t = r - std::trunc(r);
          if (t < 0) t += 1;
          break;
        }
        case GradientStyle::Reflected: t = std::abs(q0) / (0.5f * dl * s); break;
        case GradientStyle::Diamond:
          t = (std::abs(q) + std::abs(sa * dx + ca * dy)) / (0.5f * dr * s);
          break;
      }
      // NaN stays NaN here and through the reversal, and the ramp then samples it as its first
      // stop.
      if (!std::isnan(t)) t = std::clamp(t, 0.0f, 1.0f);
      if (g.reverse) t = 1 - t;
      Rgba p = ramp->sample(t);
      if (g.dither) {
        // The hash uses the absolute pixel position. Negative coordinates wrap modulo 2^32 in the
        // cast, so they are valid input too.
        std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        const float noise = (float(h & 0xFFFFu) / 65535.0f - 0.5f) / 255.0f;
        for (int c = 0; c < 3; ++c) {
          // Whether the channel lies in 0 to 1 is decided before the noise is added: such a
          // channel is clamped back into the range, while one already outside keeps its excess.
          // Alpha gets no noise.
          const bool inside = p[c] >= 0 && p[c] <= 1;
          p[c] += noise;
          if (inside) p[c] = std::clamp(p[c], 0.0f, 1.0f);
        }
      }
      out.push_back(p);
    }
  return out;
}

TEST(GradientFillTest, RowRendererEqualsThePerPixelDefinitionBitForBit) {
  const auto red = rgb(1, 0, 0), green = rgb(0, 1, 0), blue = rgb(0, 0, 1);
  // Several segments with midpoints either side of a half, a repeated position, a zero-length
  // segment and interleaved opacity stops: runs of equal stop counts and their boundaries.
  const std::vector<corvanthel_doc::ColorStop> many = {
      {0.0f, red}, {0.2f, green}, {0.2f, blue}, {0.45f, rgb(1, 1, 0)}, {0.8f, rgb(0.2f, 0.4f, 0.6f)},
      {1.0f, rgb(1, 1, 1)}};
  struct Case {
    float angle, scale;
    std::pair<float, float> offset;
    bool reverse, dither;
  };
  const Case cases[] = {
      {0, 1, {0, 0}, false, false},          // rows share their positions
      {0, 0.6f, {0.1f, -0.2f}, true, true},  // shared rows, each dithered
      {180, 1.3f, {0, 0.05f}, false, false},
      {30, 0.8f, {0.05f, 0.1f}, false, true},
      {-117.5f, 0.4f, {-0.3f, 0.2f}, true, false},
      {90, 2.5f, {0, 0}, false, false},
      {NAN, 1, {0, 0}, false, false},  // every position NaN: the first stop
  };
  // The rectangle is 39 wide, nine groups of four and three pixels over. It starts two pixels
  // outside the frame at the left and top, so positions beyond the gradient's ends are compared as
  // well.
  const Rect frame{-3, 2, 38, 29}, rect{-5, 0, 34, 27};  // odd widths leave groups' tails
  auto& levels = gradient_fill::detail::sample_levels();
  const auto best = levels.best();
  for (const auto level : {corvanthel_base::simd::Level::Base, best})
  for (const GradientStyle style : {GradientStyle::Linear, GradientStyle::Radial,
                                    GradientStyle::Angle, GradientStyle::Reflected,
                                    GradientStyle::Diamond})
    for (const Case& c : cases)
      for (int stops = 0; stops < 2; ++stops) {
        Fill f = stops ? gradient(style, many) : gradient(style);
        auto& g = grad(f);
        g.angle = c.angle;
        g.scale = c.scale;
        g.offset = c.offset;
        g.reverse = c.reverse;
        g.dither = c.dither;
        if (stops) {
          // Six stops make five segments, so four midpoints leave one segment without its own. The
          // opacity stops begin at 0.1 and end at 0.9, which also tests the stretches before the
          // first and after the last.
          g.midpoints = {0.3f, 0.5f, 0.7f, 0.02f};
          g.opacity_stops = {{0.1f, 1}, {0.5f, 0.25f}, {0.5f, 0.75f}, {0.9f, 0}};
        }
        levels.force(level);
        const std::vector<Rgba> got = gradient_fill::render(f, rect, frame);
        // The best level is restored before the reference samples its ramp and before the
        // assertions, since a failing ASSERT returns at once and would otherwise leave the forced
        // level to later tests.
        levels.force(best);
        const std::vector<Rgba> want = reference_render(f, rect, frame);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
          for (int ch = 0; ch < 4; ++ch)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i][ch]),
                      std::bit_cast<std::uint32_t>(want[i][ch]))
                << "level " << int(level) << " style " << int(style) << " angle " << c.angle << " stops " << stops
                << " pixel " << i << " channel " << ch;
      }
}

TEST(GradientFillTest, LayoutSnappingAndHandles) {
  // Radial layouts are never snapped; a linear one at a fractional angle snaps to whole pixels.
  const gradient_fill::Layout in{33.3f, 0.7f, {0.013f, -0.02f}};
  const Rect frame{3, 4, 103, 84};
  EXPECT_EQ(fill_layout::gradient_layout(GradientStyle::Radial, frame, in), in);
  const auto snapped = fill_layout::gradient_layout(GradientStyle::Linear, frame, in);
  const auto [s, e] = gradient_fill::handles(GradientStyle::Linear, frame, snapped);
  for (float v : {s[0], s[1], e[0], e[1]}) EXPECT_NEAR(v, std::round(v), 2e-3f) << v;
  for (GradientStyle style : {GradientStyle::Linear, GradientStyle::Radial, GradientStyle::Angle,
                              GradientStyle::Reflected, GradientStyle::Diamond}) {
    // Handles are only two points and cannot record whole turns, so 200 degrees comes back as 200
    // - 360 = -160.
    const gradient_fill::Layout l{200.0f, 0.8f, {0.1f, -0.15f}};
    const auto [a, b] = gradient_fill::handles(style, frame, l);
    const auto back = gradient_fill::from_handles(style, a, b, frame, 0.0f);
    EXPECT_NEAR(back.angle, -160.0f, 1e-3f);
    EXPECT_NEAR(back.scale, l.scale, 1e-5f);
    EXPECT_NEAR(back.offset.first, l.offset.first, 1e-5f);
    EXPECT_NEAR(back.offset.second, l.offset.second, 1e-5f);
  }
  // Coinciding handles keep the previous angle and give scale 0.5 / R (R = the linear length 100).
  const auto same = gradient_fill::from_handles(GradientStyle::Linear, {10, 10}, {10, 10},
                                                {0, 0, 100, 80}, 45.0f);
  EXPECT_EQ(same.angle, 45.0f);
  // At 45 degrees in a 100 × 80 frame the height limits the line: min(141.4, 113.1) = 113.1, so
  // the scale is 0.5 / 113.1, about 0.0044, and stays above zero.
  EXPECT_NEAR(same.scale,
              0.5f / std::min(100.0f / std::cos(0.7853982f), 80.0f / std::sin(0.7853982f)), 1e-6f);
}

}  // namespace
}  // namespace corvanthel_compose
