// Zuruvov: the check of a stroke before it is replayed, the field its tools build, its rendering
// at full resolution against a direct double-precision rendering, and the workspace preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "corvanthel_algo/zuruvov.hpp"

namespace zuruvov_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
using namespace corvanthel_algo::zuruvov;

// Float samples keep the tolerances below meaningful: a single 8-bit step is about 0.004, far
// above the 2e-6 that the renderings are held to.
const PixelFormat kZvRgbaF32{ColorMode::Rgb, SampleType::F32, true};
const PixelFormat kZvRgbF32{ColorMode::Rgb, SampleType::F32, false};

// Size is the brush's diameter, so the default of 100 gives a radius of 50. Each point is {x, y}
// or {x, y, pen pressure}. Density, pressure and amount keep the defaults of ZuruvovStroke unless
// a test sets them afterwards.
ZuruvovStroke zv_stroke(ZuruvovTool tool, std::vector<std::vector<double>> points, double size = 100) {
  ZuruvovStroke s;
  s.tool = tool;
  s.size = size;
  s.points = std::move(points);
  return s;
}

// A w × h pattern of distinct colours; alpha varies when the format has it.
Surface zv_pattern(const PixelFormat& format, std::int32_t w, std::int32_t h) {
  Surface s(format);
  std::vector<float> v;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      // The first channel jumps between neighbours (0, 0.7, 0.3 along the top row), so a sample
      // taken one pixel off shows up as a large difference, not a small one.
      v.insert(v.end(), {static_cast<float>((x * 7 + y * 3) % 11) / 10.0f,
                         static_cast<float>(x) / static_cast<float>(w), static_cast<float>(y % 5) / 4.0f});
      // Alpha cycles through 0.25, 0.5, 0.75 and 1 and is never 0, so the colour of each pixel
      // survives being multiplied by alpha and divided again.
      if (format.alpha) v.push_back(static_cast<float>((x + 2 * y) % 4 + 1) / 4.0f);
    }
  s.write_region(Rect{0, 0, w, h}, v);
  return s;
}

TEST(ZuruvovStroke, Validate) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double size;
    std::vector<std::vector<double>> points;
    const char* message;  // empty: sound
  };
  // The size limits 1 and 15000 are themselves allowed. A stroke without points is sound, and so
  // are finite coordinates far off any canvas; a point fails for having other than two or three
  // numbers or for one that is not finite.
  const Case cases[] = {
      {1, {}, ""},
      {15000, {{0, 0}, {1, 2, 0.5}}, ""},
      {100, {{-5, 1e9}}, ""},
      {0.5, {}, "brush size 0.5 out of range 1..15000"},
      {15000.5, {}, "brush size 15000.5 out of range 1..15000"},
      {-3, {}, "brush size -3 out of range 1..15000"},
      {kNaN, {}, "brush size NaN out of range 1..15000"},
      {kInf, {}, "brush size inf out of range 1..15000"},
      {100, {{1}}, "stroke points are [x, y] or [x, y, pressure]"},
      {100, {{1, 2}, {1, 2, 3, 4}}, "stroke points are [x, y] or [x, y, pressure]"},
      {100, {{1, kNaN}}, "stroke points are [x, y] or [x, y, pressure]"},
      {100, {{1, 2, -kInf}}, "stroke points are [x, y] or [x, y, pressure]"},
      // The size is checked before the points.
      {0, {{1}}, "brush size 0 out of range 1..15000"},
  };
  for (const Case& c : cases) {
    ZuruvovStroke s;
    s.size = c.size;
    s.points = c.points;
    // A sound stroke yields no value, which value_or turns into the empty message of the table.
    const auto problem = s.validate();
    EXPECT_EQ(problem.value_or(""), c.message) << c.size;
  }
}

TEST(ZuruvovField, ToolKinds) {
  // The table is indexed by the numeric value of ZuruvovTool, so inserting or reordering a tool in
  // the enum means changing the same place here.
  const ToolKind kinds[] = {ToolKind::Drag,   ToolKind::Node,        ToolKind::Node,       ToolKind::Source,
                            ToolKind::Source, ToolKind::Source,      ToolKind::Source,     ToolKind::Drag,
                            ToolKind::Mask,   ToolKind::Mask,        ToolKind::Drag,       ToolKind::WholeField,
                            ToolKind::WholeField, ToolKind::WholeField, ToolKind::WholeField};
  for (std::uint8_t t = 0; t < 15; ++t) EXPECT_EQ(tool_kind(static_cast<ZuruvovTool>(t)), kinds[t]) << int(t);
}

TEST(ZuruvovField, GridSizeAndBilinear) {
  struct Case {
    Rect rect;
    double scale, used;
    std::uint64_t cols, rows;
  };
  // The scale used is held to 1..64, with NaN taken as 1. The counts fit ceil(extent / scale) + 2:
  // a width of 10 at scale 4 gives 3 + 2 = 5 columns, and an empty rectangle still gets 2 × 2
  // nodes.
  const Case cases[] = {{{0, 0, 10, 10}, 4, 4, 5, 5},   {{0, 0, 10, 10}, 0.5, 1, 12, 12},
                        {{0, 0, 640, 10}, 100, 64, 12, 3}, {{5, 5, 5, 5}, 2, 2, 2, 2},
                        {{0, 0, 7, 3}, std::nan(""), 1, 9, 5}};
  for (const Case& c : cases) {
    const ZuruvovField f(c.rect, c.scale);
    EXPECT_EQ(f.scale, c.used);
    EXPECT_EQ(f.cols, c.cols);
    EXPECT_EQ(f.rows, c.rows);
    EXPECT_EQ(f.offsets.size(), c.cols * c.rows);
    // The count must be known from the rectangle and scale alone, and agree with what the
    // constructor allocates.
    EXPECT_EQ(ZuruvovField::node_count(c.rect, c.scale), c.cols * c.rows);
  }
  ZuruvovField f({0, 0, 10, 10}, 4);
  // Each node holds its own index, so an interpolated value tells which nodes were mixed. The
  // constant 1 beside it tells a position that counts as outside, which gives (0, 0), from node 0,
  // whose index is 0 as well.
  for (std::size_t k = 0; k < f.offsets.size(); ++k) f.offsets[k] = {static_cast<float>(k), 1.0f};
  // Positions strictly between -1 and 5 are clamped to the nearest edge node; at -1 or 5 the
  // result drops to zero. Inside, row 2 starts at node 10, so column 1.25 reads 10 + 1.25 = 11.25.
  EXPECT_EQ(bilinear(f.offsets, 5, 5, -0.5, 0), (std::pair<double, double>{0, 1}));
  EXPECT_EQ(bilinear(f.offsets, 5, 5, -1, 0), (std::pair<double, double>{0, 0}));
  EXPECT_EQ(bilinear(f.offsets, 5, 5, 1.25, 2), (std::pair<double, double>{11.25, 1}));
  EXPECT_EQ(bilinear(f.offsets, 5, 5, 4.5, 4.9), (std::pair<double, double>{24, 1}));
  EXPECT_EQ(bilinear(f.offsets, 5, 5, 5, 0), (std::pair<double, double>{0, 0}));
}

TEST(ZuruvovField, DabsAlongAStroke) {
  const Rect canvas{0, 0, 200, 200};
  // One point: a drag tool places no dab, a tool acting in place one.
  {
    ZuruvovField f(canvas, 2);
    EXPECT_EQ(f.apply_stroke(zv_stroke(ZuruvovTool::ForwardWarp, {{100, 100}})), (Rect{0, 0, 0, 0}));
    EXPECT_TRUE(f.is_zero());
    EXPECT_FALSE(f.apply_stroke(zv_stroke(ZuruvovTool::Pucker, {{100, 100}})).is_empty());
    EXPECT_FALSE(f.is_zero());
  }
  // Two points 10 px apart with radius 50: dabs every 2.5 px, each on the previous position.
  {
    ZuruvovField f(canvas, 2);
    // The spacing follows from the radius: 50 / 20 = 2.5 px. The 10 px of travel is thus used up
    // by four steps exactly, which is why travelled ends at 0.
    ZuruvovStroke s = zv_stroke(ZuruvovTool::ForwardWarp, {{50, 50}, {60, 50}});
    s.density = 0;
    const Rect changed = f.apply_stroke(s);
    EXPECT_EQ(f.last, (corvanthel_geom::Point{60, 50}));
    EXPECT_EQ(f.travelled, 0.0);
    // The brush reaches 57.5 + 50 = 107.5 across and 50 + 50 = 100 down. The changed rectangle
    // ends a little beyond, since nodes 2 px apart also affect the pixels around them, and it is
    // cut off at the canvas on the left and top.
    EXPECT_EQ(changed, (Rect{0, 0, 110, 102}));  // the last dab sits at 57.5
    // Replaying the dabs by hand on a fresh field gives the same field bit for bit.
    ZuruvovField g(canvas, 2);
    // The arguments after the position are the drag since the previous dab and the pen pressure, 1
    // for points that carry none. Multiples of 2.5 are exact in binary, so the fields can be
    // compared for equality.
    for (double d : {0.0, 2.5, 5.0, 7.5}) g.dab(s, 50 + d, 50, 2.5, 0, 1);
    EXPECT_EQ(g.offsets, f.offsets);
  }
  // Equal points: twirl dabs once more, forwardWarp does nothing.
  {
    ZuruvovField once(canvas, 2), twice(canvas, 2), warp(canvas, 2);
    once.apply_stroke(zv_stroke(ZuruvovTool::TwirlCw, {{90, 90}}));
    twice.apply_stroke(zv_stroke(ZuruvovTool::TwirlCw, {{90, 90}, {90, 90}}));
    ZuruvovField again = once;
    // dab takes its position from the arguments, so the stroke needs no points here; it supplies
    // just the tool and the brush settings.
    again.dab(zv_stroke(ZuruvovTool::TwirlCw, {}), 90, 90, 0, 0, 1);
    EXPECT_EQ(twice.offsets, again.offsets);
    EXPECT_NE(twice.offsets, once.offsets);
    EXPECT_EQ(warp.apply_stroke(zv_stroke(ZuruvovTool::ForwardWarp, {{90, 90}, {90, 90}})), (Rect{0, 0, 0, 0}));
  }
  // Pressure 0 changes nothing, nor do pen pressures of 0.
  {
    ZuruvovField f(canvas, 2);
    ZuruvovStroke s = zv_stroke(ZuruvovTool::Bloat, {{50, 50}, {80, 60}});
    s.pressure = 0;
    f.apply_stroke(s);
    // Two separate routes to a zero weight: the stroke's own pressure above, and here the third
    // number of each point with the stroke's pressure left at its default.
    f.apply_stroke(zv_stroke(ZuruvovTool::ForwardWarp, {{50, 50, 0}, {80, 60, 0}}));
    EXPECT_TRUE(f.is_zero());
  }
  // A flat dab on a zero field moves every node inside the radius by −w times the drag.
  {
    ZuruvovField f(canvas, 2);
    ZuruvovStroke s = zv_stroke(ZuruvovTool::ForwardWarp, {}, 20);
    s.density = 0;
    s.pressure = 50;
    // Pressure 50 gives w = 0.5, so the drag (4, -2) becomes the offset (-2, 1). The sign is
    // reversed because an offset says where a pixel reads from: content pushed right is fetched
    // from the left.
    f.dab(s, 100.5, 100.5, 4, -2, 1);
    for (std::uint64_t j = 0; j < f.rows; ++j)
      for (std::uint64_t i = 0; i < f.cols; ++i) {
        // Node i sits on the centre of pixel 2i, at 0.5 + 2i. Node 50 is the dab's centre, and
        // node 55 lies exactly 10 away, on the radius, where the strict comparison leaves it
        // unmoved.
        const double dx = 0.5 + 2.0 * i - 100.5, dy = 0.5 + 2.0 * j - 100.5;
        const bool inside = dx * dx + dy * dy < 100;
        const Offset want = inside ? Offset{-2.0f, 1.0f} : Offset{0, 0};
        EXPECT_EQ(f.offsets[j * f.cols + i], want) << i << "," << j;
      }
  }
}

TEST(ZuruvovField, FreezingAndWholeFieldTools) {
  const Rect canvas{0, 0, 64, 64};
  ZuruvovField f(canvas, 2);
  f.apply_stroke(zv_stroke(ZuruvovTool::Bloat, {{30, 30}}, 40));
  const std::vector<Offset> bloated = f.offsets;
  EXPECT_EQ(f.apply_stroke(zv_stroke(ZuruvovTool::FreezeAll, {})), canvas);
  // Drag, in-place and whole-field tools alike must respect the mask; ReconstructAll would
  // otherwise clear the bloat at once.
  for (ZuruvovTool t : {ZuruvovTool::ForwardWarp, ZuruvovTool::Reconstruct, ZuruvovTool::Smooth,
                        ZuruvovTool::TwirlCcw, ZuruvovTool::Pucker, ZuruvovTool::PushLeft,
                        ZuruvovTool::ReconstructAll})
    f.apply_stroke(zv_stroke(t, {{20, 20}, {40, 35}}));
  EXPECT_EQ(f.offsets, bloated);
  f.apply_stroke(zv_stroke(ZuruvovTool::Thaw, {{30, 30}}, 10));
  // Node 15 lies at 30.5 on both axes, about 0.7 px from the centre of the thawing brush, well
  // inside its radius of 5.
  EXPECT_LT(f.frozen[15 * f.cols + 15], 1.0f);
  // Freezing everything again makes the mask uniform after the partial thaw; inverting it then
  // gives 0 at each node, which the reconstruction below needs in order to act fully.
  f.apply_stroke(zv_stroke(ZuruvovTool::FreezeAll, {}));
  f.apply_stroke(zv_stroke(ZuruvovTool::InvertFreeze, {}));
  for (float m : f.frozen) EXPECT_EQ(m, 0.0f);
  ZuruvovStroke half = zv_stroke(ZuruvovTool::ReconstructAll, {});
  // Amount is a percentage: 50 takes away half of each offset, while leaving it unset, as further
  // down, removes the whole offset.
  half.amount = 50;
  // The halving runs on a copy, so f keeps the full offsets to compare against.
  ZuruvovField h = f;
  h.apply_stroke(half);
  for (std::size_t k = 0; k < f.offsets.size(); ++k) {
    EXPECT_EQ(h.offsets[k][0], static_cast<float>(f.offsets[k][0] * 0.5));
    EXPECT_EQ(h.offsets[k][1], static_cast<float>(f.offsets[k][1] * 0.5));
  }
  f.apply_stroke(zv_stroke(ZuruvovTool::ReconstructAll, {}));
  EXPECT_TRUE(f.is_zero());
}

TEST(ZuruvovField, LassoFillsTheFreezeMaskEvenOdd) {
  const Rect canvas{0, 0, 60, 40};
  // A bow-tie and a triangle, against the even-odd test node by node.
  const std::vector<std::vector<double>> polygon = {{3, 3}, {40.2, 30.7}, {40.2, 3}, {3, 30.7}, {20, 17}};
  struct Case {
    std::optional<double> amount;
    float value;
  };
  // For the lasso the amount is a switch, not a strength: unset, 1 and 100 all freeze fully, while
  // 0.4 and 0.5 thaw.
  for (const Case& c : {Case{std::nullopt, 1.0f}, Case{1, 1.0f}, Case{100, 1.0f}, Case{0.4, 0.0f}, Case{0.5, 0.0f}}) {
    ZuruvovField f(canvas, 2);
    // Starting from 0.5 makes an untouched node distinguishable from one set to 0 and from one set
    // to 1.
    std::fill(f.frozen.begin(), f.frozen.end(), 0.5f);
    ZuruvovStroke s = zv_stroke(ZuruvovTool::LassoMask, polygon);
    s.amount = c.amount;
    // The changed rectangle is the polygon's bounding box rounded outwards: 40.2 becomes 41 and
    // 30.7 becomes 31.
    EXPECT_EQ(f.apply_stroke(s), (Rect{3, 3, 41, 31}));
    for (std::uint64_t j = 0; j < f.rows; ++j)
      for (std::uint64_t i = 0; i < f.cols; ++i) {
        const double px = 0.5 + 2.0 * i, py = 0.5 + 2.0 * j;
        bool inside = false;
        // p trails e by one and starts at the last point, so the edge that closes the polygon is
        // tested too.
        for (std::size_t e = 0, p = polygon.size() - 1; e < polygon.size(); p = e++) {
          const auto& a = polygon[p];
          const auto& b = polygon[e];
          // An edge counts when its ends lie on different sides of the node's row. A horizontal
          // edge never does, so the division by a[1] - b[1] cannot be by zero.
          if ((b[1] > py) != (a[1] > py) && px < b[0] + (a[0] - b[0]) * (py - b[1]) / (a[1] - b[1]))
            inside = !inside;
        }
        EXPECT_EQ(f.frozen[j * f.cols + i], inside ? c.value : 0.5f) << i << "," << j;
      }
  }
  // A lasso of a million points: a circle of radius 15 round (30, 20).
  {
    std::vector<std::vector<double>> circle;
    for (int k = 0; k < 1000000; ++k) {
      const double t = 2 * std::numbers::pi * k / 1000000.0;
      circle.push_back({30 + 15 * std::cos(t), 20 + 15 * std::sin(t)});
    }
    // The grid has 32 × 22 nodes, so a fill that tried each node against each edge would need
    // about 700 million tests and show itself as a slow run.
    ZuruvovField f(canvas, 2);
    f.apply_stroke(zv_stroke(ZuruvovTool::LassoMask, std::move(circle)));
    for (std::uint64_t j = 0; j < f.rows; ++j)
      for (std::uint64_t i = 0; i < f.cols; ++i) {
        const double d = std::hypot(0.5 + 2.0 * i - 30, 0.5 + 2.0 * j - 20);
        // Nodes within 0.01 of the outline are left out, as rounding of the circle's points could
        // put them on either side.
        if (std::abs(d - 15) > 0.01) {
          EXPECT_EQ(f.frozen[j * f.cols + i], d < 15 ? 1.0f : 0.0f) << i << "," << j;
        }
      }
  }
  ZuruvovField f(canvas, 2);
  // Two points enclose no area, so the mask stays as it was and the changed rectangle is empty.
  EXPECT_EQ(f.apply_stroke(zv_stroke(ZuruvovTool::LassoMask, {{1, 1}, {30, 30}})), (Rect{0, 0, 0, 0}));
  for (float m : f.frozen) EXPECT_EQ(m, 0.0f);
}

// The Part's rendering computed directly in doubles over the whole rectangle: the cubic field,
// the premultiplied cubic sample clamped to the rectangle, then the division by alpha.
std::vector<float> zv_reference(const Surface& source, const ZuruvovField& f, std::int64_t max_rows = -1) {
  const Rect r = f.rect;
  const std::size_t spp = source.format().samples_per_pixel();
  const bool alpha = source.format().alpha;
  const std::vector<float> src = source.read_region(r);
  const auto w = static_cast<std::int64_t>(r.width()), h = static_cast<std::int64_t>(r.height());
  // Catmull-Rom weights for the taps at -1, 0, 1 and 2, which sum to 1. At t = 0 they are 0, 1, 0,
  // 0, so a whole-pixel offset gives the source pixel itself; at t = 0.5 they are -0.0625, 0.5625,
  // 0.5625, -0.0625.
  const auto weights = [](double t) {
    return std::array<double, 4>{-0.5 * t * t * t + t * t - 0.5 * t, 1.5 * t * t * t - 2.5 * t * t + 1,
                                 -1.5 * t * t * t + 2 * t * t + 0.5 * t, 0.5 * t * t * t - 0.5 * t * t};
  };
  // Coordinates count from the rectangle's corner. Clamping them repeats the edge pixels, so
  // nothing beyond the rectangle enters the result; colours come back multiplied by alpha, alpha
  // itself as stored.
  const auto sample = [&](std::int64_t x, std::int64_t y, std::size_t c) {
    x = std::clamp<std::int64_t>(x, 0, w - 1);
    y = std::clamp<std::int64_t>(y, 0, h - 1);
    const float* p = &src[static_cast<std::size_t>(y * w + x) * spp];
    return alpha && c + 1 < spp ? double(float(p[c] * p[spp - 1])) : double(p[c]);
  };
  std::vector<float> out;
  // A negative max_rows renders the full height; otherwise the work stops after that many rows.
  for (std::int64_t y = 0; y < (max_rows < 0 ? h : std::min(h, max_rows)); ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      // Pixel 0 coincides with node 0, so no half-pixel shift is needed: at scale 2, pixel 5 lies
      // at 2.5, midway between nodes 2 and 3.
      const double gx = double(x) / f.scale, gy = double(y) / f.scale;
      const auto wx = weights(gx - std::floor(gx)), wy = weights(gy - std::floor(gy));
      double dx = 0, dy = 0;
      for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 4; ++a) {
          const auto ni = std::clamp<std::int64_t>(std::int64_t(std::floor(gx)) - 1 + a, 0, std::int64_t(f.cols) - 1);
          const auto nj = std::clamp<std::int64_t>(std::int64_t(std::floor(gy)) - 1 + b, 0, std::int64_t(f.rows) - 1);
          dx += f.offsets[std::size_t(nj) * f.cols + std::size_t(ni)][0] * wx[a] * wy[b];
          dy += f.offsets[std::size_t(nj) * f.cols + std::size_t(ni)][1] * wx[a] * wy[b];
        }
      const double sx = x + dx, sy = y + dy;
      // Truncation goes towards zero, so left of or above the rectangle the fraction is negative:
      // -0.25 splits into 0 and -0.25, where floor would give -1 and 0.75. The weights differ
      // between the two, so apply_zuruvov and this reference must split alike to agree there.
      const double ti = std::trunc(sx), tj = std::trunc(sy);
      const auto ux = weights(sx - ti), uy = weights(sy - tj);
      std::vector<double> sum(spp, 0.0);
      for (std::size_t c = 0; c < spp; ++c)
        for (int b = 0; b < 4; ++b)
          for (int a = 0; a < 4; ++a)
            sum[c] += sample(std::int64_t(ti) - 1 + a, std::int64_t(tj) - 1 + b, c) * ux[a] * uy[b];
      // Cubic weights can overshoot, so alpha is clamped before it becomes the divisor. Where it
      // ends at 0 the colours are written as 0 instead of being divided.
      const double al = alpha ? std::clamp(sum[spp - 1], 0.0, 1.0) : 1.0;
      for (std::size_t c = 0; c < spp; ++c) {
        if (alpha && c + 1 == spp) out.push_back(float(al));
        else if (alpha) out.push_back(al <= 0 ? 0.0f : float(std::clamp(sum[c] / al, 0.0, 1.0)));
        else out.push_back(float(std::clamp(sum[c], 0.0, 1.0)));
      }
    }
  return out;
}

// `apply_zuruvov` of `src` through `f`, checked over `canvas` against the direct rendering.
Surface expect_direct_rendering(const Surface& src, const ZuruvovField& f, const Rect& canvas) {
  Surface out = apply_zuruvov(src, f);
  const std::vector<float> got = out.read_region(canvas);
  // The reference covers f.rect, so canvas has to be that same rectangle for the samples to line
  // up.
  const std::vector<float> want = zv_reference(src, f);
  EXPECT_EQ(got.size(), want.size());
  // Stops at the first mismatch to avoid thousands of failure lines. The test is written as a
  // negated "within tolerance" so that a NaN, which compares false, also counts as a mismatch.
  for (std::size_t k = 0; k < std::min(got.size(), want.size()); ++k)
    if (!(std::abs(double(got[k]) - double(want[k])) <= 2e-6)) {
      ADD_FAILURE() << "sample " << k << ": " << got[k] << " against " << want[k];
      break;
    }
  return out;
}

TEST(ApplyZuruvov, MatchesADirectRendering) {
  for (const PixelFormat& format : {kZvRgbaF32, kZvRgbF32}) {
    const Rect canvas{0, 0, 41, 29};
    const Surface src = zv_pattern(format, 41, 29);
    ZuruvovField f(canvas, 2);
    f.apply_stroke(zv_stroke(ZuruvovTool::TwirlCw, {{20, 14}, {22, 15}}, 30));
    f.apply_stroke(zv_stroke(ZuruvovTool::ForwardWarp, {{5, 5}, {15, 12}}, 16));
    f.apply_stroke(zv_stroke(ZuruvovTool::Bloat, {{35, 25}}, 20));
    // Without real movement an unchanged copy of the source would match the reference too, and the
    // comparison would prove little.
    ASSERT_GT(f.max_displacement(), 1.0f);
    expect_direct_rendering(src, f, canvas);
  }
}

TEST(ApplyZuruvov, PiecesAcrossTilesLandInTheirOwnTilesAndLeaveTheSourceAlone) {
  // A strip across three tile columns and two tile rows; the source has no tiles right of
  // x = 512. One stroke moves the top right corner (a stored tile and an absent one), another
  // the bottom left; the top left tile does not move.
  const Rect canvas{200, 240, 520, 280};
  const Surface src = zv_pattern(kZvRgbaF32, 300, 300);
  ZuruvovField f(canvas, 2);
  f.apply_stroke(zv_stroke(ZuruvovTool::ForwardWarp, {{505, 244}, {515, 247}}, 8));
  // The radius is 4 and the cubic reaches two nodes, 4 px, further, so the twirl affects nothing
  // above about y = 264. The tile row boundary is at 256, which leaves the top left tile unmoved.
  f.apply_stroke(zv_stroke(ZuruvovTool::TwirlCw, {{230, 272}, {231, 273}}, 8));
  ASSERT_GT(f.max_displacement(), 1.0f);
  const Surface out = expect_direct_rendering(src, f, canvas);
  // Compared with a freshly built pattern, because the result shares tiles with the source and a
  // write into a shared tile would alter both.
  EXPECT_TRUE(src == zv_pattern(kZvRgbaF32, 300, 300));
  // Pointer equality: the unmoved tile must be the same object, not an equal copy. Tiles are keyed
  // by column, then row.
  EXPECT_EQ(out.tiles().at({0, 0}).get(), src.tiles().at({0, 0}).get());
  EXPECT_NE(out.tiles().at({0, 1}).get(), src.tiles().at({0, 1}).get());
  // An absent tile that gains only default pixels stays absent.
  EXPECT_FALSE(out.tiles().contains({2, 0}));
}

TEST(ApplyZuruvov, SourcesScatteredOverTheCanvasAreReadTapByTap) {
  // An 8 × 300000 strip whose top nodes throw alternate rows far up and down: each moving piece's
  // sources span the whole strip, more than a piece holds in memory at once.
  const Rect canvas{0, 0, 8, 300000};
  // Content only at the top and round the rows the sources reach, so that few tiles are stored.
  Surface src(kZvRgbaF32);
  for (const Rect band : {Rect{0, 0, 8, 1024}, Rect{0, 149000, 8, 151800}}) {
    std::vector<float> v;
    for (std::int32_t y = band.y0; y < band.y1; ++y)
      for (std::int32_t x = 0; x < 8; ++x)
        v.insert(v.end(), {float(y % 97) / 96.0f, float(x) / 7.0f, float(y % 7) / 6.0f, 1.0f});
    src.write_region(band, v);
  }
  ZuruvovField f(canvas, 64);
  // Neighbouring node rows, 64 px apart, point to opposite ends, so the offsets between them sweep
  // across the strip. Upward sources fall above row 0 and are clamped to it; downward ones land
  // near row 150000, inside the second band.
  for (std::uint64_t j = 0; j < 12; ++j)  // only the top pieces move
    for (std::uint64_t i = 0; i < f.cols; ++i) f.offsets[j * f.cols + i] = {0.0f, j % 2 ? 150000.5f : -150000.25f};
  const Surface out = apply_zuruvov(src, f);
  // The direct rendering is limited to 600 rows, which lie within the part moved by the 12 node
  // rows; the full strip would be 2.4 million pixels.
  const std::vector<float> want = zv_reference(src, f, 600);
  const std::vector<float> got = out.read_region({0, 0, 8, 600});
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) ASSERT_NEAR(got[k], want[k], 2e-6) << k;
}

TEST(ApplyZuruvov, UnitFieldShiftsLeftAndZeroFieldSharesTiles) {
  const Rect canvas{0, 0, 300, 6};
  const Surface src = zv_pattern(kZvRgbaF32, 300, 6);
  ZuruvovField zero(canvas, 2);
  const Surface same = apply_zuruvov(src, zero);
  // A zero field hands back the source's own tiles instead of rendering equal ones.
  EXPECT_EQ(same.tiles().begin()->second.get(), src.tiles().begin()->second.get());
  ZuruvovField f(canvas, 2);
  for (Offset& o : f.offsets) o = {1.0f, 0.0f};
  const Surface out = apply_zuruvov(src, f);
  const std::vector<float> a = src.read_region(canvas), b = out.read_region(canvas);
  for (std::size_t y = 0; y < 6; ++y)
    for (std::size_t x = 0; x < 300; ++x)
      for (std::size_t c = 0; c < 4; ++c) {
        // An offset of +1 makes pixel x read x + 1; the last column has no such neighbour and
        // repeats column 299.
        const std::size_t from = std::min<std::size_t>(x + 1, 299);
        EXPECT_NEAR(b[(y * 300 + x) * 4 + c], a[(y * 300 + from) * 4 + c], 1e-6) << x << "," << y;
      }
  // Nothing outside the field's rectangle is read or changed.
  ZuruvovField inner({10, 0, 20, 6}, 2);
  // With an offset of -4, pixel 17 reads column 13. Pixel 11 would read column 7, outside the
  // field's rectangle, and gets its edge column 10 instead.
  for (Offset& o : inner.offsets) o = {-4.0f, 0.0f};
  const Surface clipped = apply_zuruvov(src, inner);
  EXPECT_EQ(clipped.read_region({0, 0, 10, 6}), src.read_region({0, 0, 10, 6}));
  EXPECT_EQ(clipped.read_region({20, 0, 300, 6}), src.read_region({20, 0, 300, 6}));
  std::vector<float> px(4), edge(4);
  clipped.read_pixel(11, 2, px);
  src.read_pixel(10, 2, edge);
  EXPECT_EQ(px, edge);
  clipped.read_pixel(17, 2, px);
  src.read_pixel(13, 2, edge);
  EXPECT_EQ(px, edge);
}

TEST(ProxyImage, SizesAndAZeroFieldRendersTheProxy) {
  struct Case {
    Rect rect;
    std::uint64_t max, width, height;
    double scale;
  };
  const Surface empty(kZvRgbaF32);
  // The scale is the longer side over the maximum, rounded up, and never below 1: 4000 / 1600 =
  // 2.5 gives 3, and 4000 / 3 rounds up to 1334. An empty rectangle still gives a proxy of 1 × 1.
  for (const Case& c : {Case{{0, 0, 4000, 3000}, 1600, 1334, 1000, 3}, Case{{0, 0, 1000, 800}, 1600, 1000, 800, 1},
                        Case{{0, 0, 0, 0}, 1600, 1, 1, 1}}) {
    const ProxyImage p(empty, c.rect, c.max);
    EXPECT_EQ(p.scale, c.scale);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
  }
  const Surface src = zv_pattern(kZvRgbaF32, 20, 10);
  const ProxyImage p(src, {0, 0, 20, 10}, 10);
  ASSERT_EQ(p.scale, 2);
  // The lower edge is clamped to 0. The upper one, 3 / 2 = 1.5, rounds up to 2 and gains one more
  // proxy pixel, giving 3; a rectangle past the canvas is cut to the proxy's 10 × 5.
  EXPECT_EQ(p.proxy_rect({-5, -5, 3, 3}), (std::array<std::uint64_t, 4>{0, 0, 3, 3}));
  EXPECT_EQ(p.proxy_rect({0, 0, 100, 100}), (std::array<std::uint64_t, 4>{0, 0, 10, 5}));
  std::vector<float> v = src.read_region({0, 0, 2, 2});
  double want = 0;
  // A proxy pixel is the mean of its 2 × 2 block with colours multiplied by alpha, and it stays
  // premultiplied: there is no division by the mean alpha.
  for (int k = 0; k < 4; ++k) want += v[k * 4] * v[k * 4 + 3];
  EXPECT_FLOAT_EQ(p.pixels[0][0], float(want / 4));
  // Filled with 7 beforehand so that a pixel render skips does not pass for a written one.
  std::vector<std::array<std::uint8_t, 4>> out(p.width * p.height, {7, 7, 7, 7});
  const ZuruvovField zero({0, 0, 20, 10}, 2);
  p.render(zero, {0, 0, 100, 100}, out);
  // Rendering through a zero field amounts to rounding the proxy's pixels to 8 bits, halves
  // upwards: 0.5 gives 127.5 + 0.5 = 128. The colours remain premultiplied in the output.
  for (std::size_t k = 0; k < out.size(); ++k)
    for (int q = 0; q < 4; ++q)
      EXPECT_EQ(out[k][q], static_cast<std::uint8_t>(std::floor(std::clamp(p.pixels[k][q], 0.0f, 1.0f) * 255.0f + 0.5f)));
}

}  // namespace
}  // namespace zuruvov_test
