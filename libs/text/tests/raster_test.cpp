#include "corvanthel_text/raster.hpp"
#include "corvanthel_base/read_all.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include "ft.hpp"
#include "raster_lanes.hpp"

#include FT_BITMAP_H
#include FT_OUTLINE_H

namespace corvanthel_text::raster {
namespace {

void square(LineSink& s, double x0, double y0, double x1, double y1, bool clockwise = true) {
  const Pt p[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 4; ++i) {
    if (clockwise)
      s.line(p[i], p[(i + 1) % 4]);
    else
      s.line(p[(i + 1) % 4], p[i]);
  }
}

std::vector<float> expect_grid(std::initializer_list<float> v) { return std::vector<float>(v); }

// The kernels a test runs through: with `wide`, the sixteen-lane ones where the machine has
// them; otherwise the two-lane ones. The sixteen-lane ones are allowed again afterwards.
struct Kernels {
  explicit Kernels(bool wide) : trace(__FILE__, __LINE__, wide ? "wide kernels" : "two lanes") {
    allow_wide_lanes(wide);
  }
  ~Kernels() { allow_wide_lanes(true); }
  Kernels(const Kernels&) = delete;
  Kernels& operator=(const Kernels&) = delete;
  ::testing::ScopedTrace trace;
};

TEST(Coverage, SquaresAndFillRule) {
  {
    Coverage c(4, 4);
    square(c, 1, 1, 3, 3);
    EXPECT_EQ(std::move(c).finish(), expect_grid({0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
  }
  {
    Coverage c(4, 4);
    square(c, 1, 1, 3, 3);
    square(c, 1, 1, 3, 3);
    EXPECT_EQ(std::move(c).finish()[5], 1.0f);
  }
  {
    Coverage c(4, 4);
    square(c, 1, 1, 3, 3);
    square(c, 1, 1, 3, 3, false);
    EXPECT_EQ(std::move(c).finish(), std::vector<float>(16, 0.0f));
  }
  {
    Coverage c(3, 3);
    square(c, 0.5, 0.5, 1.5, 1.5);
    EXPECT_EQ(std::move(c).finish(), expect_grid({0.25f, 0.25f, 0, 0.25f, 0.25f, 0, 0, 0, 0}));
  }
}

TEST(Coverage, EdgesOutsideTheBuffer) {
  {
    // Left of x = 0 acts as an edge at 0: the square covers columns 0 and 1 of rows 1 and 2.
    Coverage c(4, 4);
    square(c, -5, 1, 2, 3);
    EXPECT_EQ(std::move(c).finish(), expect_grid({0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}));
  }
  {
    // Right of the width: nothing leaks into the next row.
    Coverage c(4, 4);
    square(c, 2, 1, 9, 2);
    EXPECT_EQ(std::move(c).finish(), expect_grid({0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
  {
    // Cut at the top and bottom borders; segments wholly outside add nothing.
    Coverage c(2, 2);
    square(c, 0, -3, 1, 9);
    square(c, 0, -5, 2, -1);
    square(c, 0, 2, 2, 4);
    EXPECT_EQ(std::move(c).finish(), expect_grid({1, 0, 1, 0}));
  }
  {
    Coverage c(2, 2);
    c.line({0, 0.5}, {2, 0.5});
    c.line({0, 0}, {std::nan(""), 2});
    EXPECT_EQ(std::move(c).finish(), std::vector<float>(4, 0.0f));
    Coverage empty(0, 0);
    square(empty, 0, 0, 1, 1);
    EXPECT_TRUE(std::move(empty).finish().empty());
  }
}

// Tall rectangles on quarter-pixel coordinates: every pixel's coverage is its overlap with the
// rectangle, which floats hold exactly. The rows between the first and the last are whole, so
// this checks the long vertical edges row by row, either winding, and cut by the borders.
TEST(Coverage, TallRectanglesCoverTheirOverlap) {
  struct Case {
    double x0, y0, x1, y1;
    bool clockwise;
  };
  const Case cases[] = {
      {0.25, 0.5, 1.75, 5.25, true}, {1.5, 0.75, 2.25, 6.0, false}, {0.0, -3.25, 1.25, 4.5, true},
      {2.75, 1.0, 3.0, 9.5, false},  {0.5, 2.0, 2.5, 3.0, true},    {1.25, 0.25, 1.75, 0.75, true},
  };
  constexpr unsigned kW = 3, kH = 6;
  for (const Case& c : cases) {
    Coverage cov(kW, kH);
    square(cov, c.x0, c.y0, c.x1, c.y1, c.clockwise);
    const std::vector<float> got = std::move(cov).finish();
    for (unsigned y = 0; y < kH; ++y)
      for (unsigned x = 0; x < kW; ++x) {
        const double ox = std::max(0.0, std::min(c.x1, x + 1.0) - std::max(c.x0, double(x)));
        const double oy = std::max(0.0, std::min(c.y1, y + 1.0) - std::max(c.y0, double(y)));
        EXPECT_EQ(got[y * kW + x], static_cast<float>(ox * oy))
            << "rectangle " << c.x0 << "," << c.y0 << " pixel " << x << "," << y;
      }
  }
}

// Segments added to the cells one by one, each row piece as soon as it is cut, and the running
// sum taken cell by cell: what Coverage computes with its queue of pieces and its shortcuts,
// written the plain way.
struct DirectCoverage final : LineSink {
  std::vector<float> cells;
  std::size_t w, h;
  DirectCoverage(std::size_t width, std::size_t height)
      : cells(width * height + 2, 0.0f), w(width), h(height) {}
  void line(Pt from, Pt to) override {
    if (from.y == to.y || !std::isfinite(from.x) || !std::isfinite(from.y) ||
        !std::isfinite(to.x) || !std::isfinite(to.y))
      return;
    const float dir = from.y < to.y ? 1.0f : -1.0f;
    const Pt& top = from.y < to.y ? from : to;
    const Pt& bottom = from.y < to.y ? to : from;
    const auto yt = static_cast<float>(top.y), xt = static_cast<float>(top.x);
    const auto yb = static_cast<float>(bottom.y), xb = static_cast<float>(bottom.x);
    const auto hf = static_cast<float>(h), wf = static_cast<float>(w);
    if (yb <= 0.0f || yt >= hf) return;
    const float ystart = std::max(yt, 0.0f), yend = std::min(yb, hf);
    if (ystart >= yend) return;
    const float dxdy = xt == xb ? 0.0f : (xb - xt) / (yb - yt);
    float x = yt < 0.0f && xt != xb ? xt - yt * dxdy : xt;
    float ycur = ystart;
    for (auto r = static_cast<std::size_t>(std::floor(ystart));; ++r) {
      float* row = cells.data() + r * w;
      const float ynext = std::min(static_cast<float>(r + 1), yend);
      const float dy = ynext - ycur;
      const float xnext = xt == xb ? x : x + dxdy * dy;
      const float d = dir * dy;
      const float xa = std::clamp(std::min(x, xnext), 0.0f, wf);
      const float xr = std::clamp(std::max(x, xnext), 0.0f, wf);
      const auto i0 = static_cast<std::size_t>(std::floor(xa));
      const auto i1 = static_cast<std::size_t>(std::ceil(xr));
      const auto fa = static_cast<float>(i0);
      if (i1 <= i0 + 1) {
        const float m = 0.5f * (xa + xr) - fa;
        row[i0] += d - d * m;
        row[i0 + 1] += d * m;
      } else {
        const float s = 1.0f / (xr - xa);
        const float f0 = xa - fa;
        const float a0 = 0.5f * s * (1.0f - f0) * (1.0f - f0);
        const float f1 = xr - static_cast<float>(i1) + 1.0f;
        const float am = 0.5f * s * f1 * f1;
        row[i0] += d * a0;
        if (i1 == i0 + 2) {
          row[i0 + 1] += d * (1.0f - a0 - am);
        } else {
          const float a1 = s * (1.5f - f0);
          row[i0 + 1] += d * (a1 - a0);
          for (std::size_t k = i0 + 2; k < i1 - 1; ++k) row[k] += d * s;
          const float a2 = a1 + static_cast<float>(i1 - i0 - 3) * s;
          row[i1 - 1] += d * (1.0f - a2 - am);
        }
        row[i1] += d * am;
      }
      x = xnext;
      ycur = ynext;
      if (!(ynext < yend)) break;
    }
  }
  std::vector<float> finish() {
    std::vector<float> out(w * h);
    float sum = 0.0f;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::min(std::abs(sum += cells[i]), 1.0f);
    return out;
  }
};

// Every bit of the coverage equals the direct computation's, for segments of one, two and many
// rows, stems, pieces over one, two, three and many columns, borders, more pieces than the
// queue holds at once, ends beyond the range of 32-bit floats drawn between queued pieces, long
// segments between short ones, and contours of many short pieces in both directions; through
// the sixteen-lane kernels and the two-lane ones.
TEST(Coverage, QueuedPiecesAddEveryBitAsDirectly) {
  struct Case {
    const char* name;
    unsigned w, h;
    std::vector<Pt> points;  // one closed polygon
  };
  std::vector<Case> cases = {
      {"one and two rows", 5, 4, {{0.3, 0.2}, {1.7, 0.9}, {2.2, 2.6}, {0.9, 1.4}}},
      {"stems and whole rows", 4, 12, {{1.25, 0.5}, {1.25, 11.75}, {3.0, 11.75}, {3.0, 0.5}}},
      {"wide and nearly flat", 40, 5, {{0.1, 1.2}, {39.7, 1.3}, {38.2, 3.9}, {1.5, 3.7}}},
      {"clipped on every side", 6, 6, {{-3.5, -2.25}, {9.75, 0.5}, {7.5, 8.0}, {-1.0, 6.5}}},
      {"right border", 3, 3, {{2.5, 0.0}, {3.0, 3.0}, {4.0, 0.5}}},
      {"taller than the queue", 3, 700, {{0.4, 0.3}, {2.6, 699.1}, {1.1, 350.2}}},
      {"steep beyond float range", 8, 8, {{-3e38, 0.5}, {3e38, 2.5}, {4.0, 7.5}}},
  };
  // A stem beyond the range of floats, between queued pieces: its cover lands in column w, the
  // first cell of the next row, which edges left of the buffer fill as well; its sum depends
  // on the order of the additions.
  Case beyond{"stem beyond float range", 4, 3, {}};
  for (int i = 0; i < 12; ++i)
    beyond.points.push_back({0.137 + 0.61 * (i % 2) + 0.01 * i, 1.03 + 0.0731 * i * (i % 2)});
  beyond.points.insert(beyond.points.end(), {{1e39, 1.95}, {1e39, 0.2}, {-1, 0.2}});
  cases.push_back(beyond);
  // Segments of one row and of sixty in turn, more than fill the queue of pieces between
  // two short ones.
  Case zigzag{"long and short segments in turn", 5, 300, {}};
  for (int i = 0; i < 40; ++i) {
    const double y = 3.3 + 7.1 * i;
    zigzag.points.push_back({0.2 + 0.1 * (i % 5), y});
    zigzag.points.push_back({4.6 - 0.07 * (i % 3), y + 0.4 + (i % 4 == 0 ? 60.0 : 0.0)});
  }
  cases.push_back(zigzag);
  // Many short pieces: a ring of 2,000 points turning one way, then back the other way.
  Case ring{"ring of short pieces", 48, 48, {}};
  for (int i = 0; i < 2000; ++i) {
    const double a = i * 2 * std::numbers::pi / 1000, r = 10 + 0.37 * (i % 7) + (i < 1000 ? 12 : 0);
    ring.points.push_back({24 + r * std::cos(a), 24 + r * std::sin(a)});
  }
  cases.push_back(ring);
  for (const bool wide : {true, false})
    for (const Case& c : cases) {
      const Kernels kernels(wide);
      Coverage cov(c.w, c.h);
      DirectCoverage direct(c.w, c.h);
      for (std::size_t i = 0; i < c.points.size(); ++i) {
        const Pt a = c.points[i], b = c.points[(i + 1) % c.points.size()];
        cov.line(a, b);
        direct.line(a, b);
      }
      // The same polygon as polylines of up to 100 segments, the most a curve is flattened into.
      Coverage runs(c.w, c.h);
      std::vector<double> xs, ys;
      for (std::size_t i = 0; i <= c.points.size(); ++i) {
        xs.push_back(c.points[i % c.points.size()].x);
        ys.push_back(c.points[i % c.points.size()].y);
      }
      for (std::size_t i = 0; i + 1 < xs.size(); i += 100)
        runs.polyline(xs.data() + i, ys.data() + i,
                      static_cast<std::uint32_t>(std::min<std::size_t>(100, xs.size() - 1 - i)));
      const std::vector<float> want = direct.finish();
      for (auto& [how, got] : {std::pair{"segments", std::move(cov).finish()},
                               std::pair{"polylines", std::move(runs).finish()}}) {
        ASSERT_EQ(got.size(), want.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
              << c.name << ", " << how << ": pixel " << i % c.w << "," << i / c.w;
      }
    }
}

TEST(Bounds, RecordsFinitePoints) {
  Bounds b;
  EXPECT_FALSE(b.any);
  b.line({INFINITY, 0}, {1, NAN});
  EXPECT_FALSE(b.any);
  b.line({1, 2}, {-3, 5});
  EXPECT_TRUE(b.any);
  EXPECT_EQ(b.min, (Pt{-3, 2}));
  EXPECT_EQ(b.max, (Pt{1, 5}));
}

// Counts the lines a pen sends.
struct Lines final : LineSink {
  std::vector<std::pair<Pt, Pt>> lines;
  void line(Pt a, Pt b) override { lines.emplace_back(a, b); }
};

TEST(Pen, FlatteningAndClosing) {
  Lines l;
  Pen pen(l, {2, 0, 0, 2, 1, 1});
  pen.move_to(0, 0);
  pen.quad_to(1, 1, 2, 2);  // control on the chord's midpoint: one line
  ASSERT_EQ(l.lines.size(), 1u);
  EXPECT_EQ(l.lines[0].second, (Pt{5, 5}));
  pen.quad_to(1e6f, -1e6f, 0, 0);  // huge: capped at 100 pieces
  EXPECT_EQ(l.lines.size(), 101u);
  EXPECT_EQ(l.lines.back().second, (Pt{1, 1}));
  pen.close();  // already at the start
  EXPECT_EQ(l.lines.size(), 101u);
  pen.line_to(3, 0);
  pen.move_to(10, 10);  // closes the open contour first
  EXPECT_EQ(l.lines.back().first, (Pt{7, 1}));
  EXPECT_EQ(l.lines.back().second, (Pt{1, 1}));
  const std::size_t before = l.lines.size();
  pen.cubic_to(10, 20, 10, 20, 10, 10);
  // The larger of the two control-polygon deviations decides.
  // Both deviations are (0, −20) after the transform: ceil(sqrt(0.75 × 20 / 0.03)) = 23 pieces.
  EXPECT_EQ(l.lines.size() - before, 23u);
}

// The piece count over lengths from far below a pixel to far beyond the cap, and tolerances
// other than the default: ceil(sqrt(0.75 · |deviation| / tolerance)), at least 1 and at most 100.
TEST(Pen, PieceCountFollowsTheFormulaOverEveryScale) {
  for (const double tolerance : {Pen::kTolerance, 0.25, 1e-4}) {
    for (int k = 0; k <= 2400; ++k) {
      const auto c = static_cast<float>(1e-7 * std::pow(10.0, k / 200.0));
      const float cy = c * 0.37f;
      Lines l;
      Pen pen(l, {1, 0, 0, 1, 0, 0}, tolerance);
      pen.move_to(0, 0);
      pen.quad_to(c, cy, 0, 0);
      const double root = std::sqrt(0.75 * std::hypot(2.0 * c, 2.0 * cy) / tolerance);
      const auto want = static_cast<std::size_t>(std::clamp(std::ceil(root), 1.0, 100.0));
      ASSERT_EQ(l.lines.size(), want) << "tolerance " << tolerance << ", control " << c;
    }
  }
}

// Every flattened point is the Bernstein formula evaluated alone at t = i / n, in doubles, for
// even and odd piece counts, one piece and the cap of 100, through either kernels.
TEST(Pen, CurvePointsAreTheFormulasAtEachStep) {
  struct Case {
    Pt c1, c2, end;
    bool cubic;
  };
  const Case cases[] = {
      {{1, 1}, {}, {2, 2}, false},
      {{3.3, -1.7}, {}, {5.1, 0.2}, false},
      {{40, 9}, {}, {-3, 27}, false},
      {{1e5, -7e4}, {}, {0.5, 0.25}, false},
      {{0.7, 2.9}, {3.1, 2.8}, {4, 0}, true},
      {{-20, 31}, {45, -12}, {9, 9}, true},
      {{1, 0}, {2, 0}, {3, 0}, true},
      {{9e4, 1e3}, {-4e4, 2e5}, {17, -3}, true},
  };
  const Affine t = {0.75, 0.1, -0.2, -1.25, 3.5, 60};
  const auto map = [&](Pt p) {
    const double x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    return Pt{t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
  };
  for (const bool wide : {true, false})
    for (const Case& c : cases) {
      const Kernels kernels(wide);
      Lines l;
      Pen pen(l, t);
      pen.move_to(0.5f, -0.25f);
      const Pt p0 = map({0.5f, -0.25f}), p1 = map(c.c1), p2 = map(c.c2), p3 = map(c.end);
      if (c.cubic)
        pen.cubic_to(float(c.c1.x), float(c.c1.y), float(c.c2.x), float(c.c2.y), float(c.end.x),
                     float(c.end.y));
      else
        pen.quad_to(float(c.c1.x), float(c.c1.y), float(c.end.x), float(c.end.y));
      const std::size_t n = l.lines.size();
      ASSERT_GE(n, 1u);
      ASSERT_LE(n, 100u);
      for (std::size_t i = 1; i <= n; ++i) {
        const double s = static_cast<double>(i) / static_cast<double>(n), u = 1.0 - s;
        Pt want;
        if (c.cubic) {
          const double w0 = u * u * u, w1 = 3 * s * u * u, w2 = 3 * s * s * u, w3 = s * s * s;
          want = {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x,
                  w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
        } else {
          want = {u * u * p0.x + 2 * s * u * p1.x + s * s * p3.x,
                  u * u * p0.y + 2 * s * u * p1.y + s * s * p3.y};
        }
        EXPECT_EQ(l.lines[i - 1].second, want) << "piece " << i << " of " << n;
        EXPECT_EQ(l.lines[i - 1].first, i == 1 ? p0 : l.lines[i - 2].second);
      }
    }
}

// A curve's piece count is ceil(sqrt(0.75 · deviation / tolerance)): exactly at a whole root it
// is that root, and one float step either side moves it up or keeps it.
TEST(Pen, PieceCountAtWholeRoots) {
  struct Case {
    float m;  // the deviation is (3m, 4m), 5m long; with tolerance 3.75 the root is sqrt(m)
    std::size_t pieces;
  };
  const auto below = [](float v) { return std::nextafter(v, 0.0f); };
  const auto above = [](float v) { return std::nextafter(v, INFINITY); };
  const Case cases[] = {
      {1, 1},
      {above(1), 2},
      {4, 2},
      {above(4), 3},
      {below(4), 2},
      {49, 7},
      {above(49), 8},
      {below(49), 7},
      {100, 10},
      {above(100), 11},
      {below(100), 10},
      {2401, 49},
      {above(2401), 50},
  };
  for (const Case& c : cases) {
    Lines l;
    Pen pen(l, {1, 0, 0, 1, 0, 0}, 3.75);
    pen.move_to(0, 0);
    pen.quad_to(-1.5f * c.m, -2.0f * c.m, 0, 0);
    EXPECT_EQ(l.lines.size(), c.pieces) << "m = " << c.m;
    // A cubic whose first control-polygon deviation is the same and whose second is zero.
    Lines k;
    Pen cubic(k, {1, 0, 0, 1, 0, 0}, 3.75);
    cubic.move_to(0, 0);
    cubic.cubic_to(-1.5f * c.m, -2.0f * c.m, 0, 0, 1.5f * c.m, 2.0f * c.m);
    EXPECT_EQ(k.lines.size(), c.pieces) << "m = " << c.m;
  }
}

// The lines of a pen gathered into closed polygons on the 1/64-pixel grid that FreeType's
// outlines use: a line that does not start where the previous one ended starts a new contour.
struct Polygons final : LineSink {
  std::vector<std::vector<FT_Vector>> contours;
  Pt last{NAN, NAN};
  void line(Pt a, Pt b) override {
    if (!(a == last) || contours.empty()) contours.push_back({grid(a)});
    contours.back().push_back(grid(b));
    last = b;
  }
  static FT_Vector grid(Pt p) { return {std::lround(p.x * 64.0), std::lround(p.y * 64.0)}; }
};

// Every glyph of a font at 48 px, flattened by our pen, scan-converted by our coverage and by
// FreeType's smooth rasteriser from the same polygons.
TEST(Coverage, MatchesFreeTypeSmoothRasteriser) {
  std::ifstream in("/usr/share/fonts/opentype/inter/Inter-Regular.otf", std::ios::binary);
  const std::vector<std::uint8_t> font = corvanthel_base::read_all(in);
  ASSERT_FALSE(font.empty());
  auto face = ft::Face::open(font, 0);
  ASSERT_TRUE(face);
  ASSERT_EQ(FT_Set_Pixel_Sizes(face->get(), 0, 48), 0);
  std::size_t worst = 0, glyphs = 0;
  for (FT_UInt g = 0; g < static_cast<FT_UInt>((*face)->num_glyphs); ++g) {
    if (FT_Load_Glyph(face->get(), g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    FT_Outline& outline = (*face)->glyph->outline;
    if (outline.n_contours == 0) continue;
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    const FT_Pos x0 = (box.xMin & ~63) - 64, y0 = (box.yMin & ~63) - 64;
    const FT_Pos x1 = ((box.xMax + 63) & ~63) + 64, y1 = ((box.yMax + 63) & ~63) + 64;
    const auto w = static_cast<unsigned>((x1 - x0) / 64), h = static_cast<unsigned>((y1 - y0) / 64);
    // Pixel space: x from the box's left, y down from its top.
    Polygons poly;
    Pen pen(poly, {1, 0, 0, -1, -static_cast<double>(x0) / 64, static_cast<double>(y1) / 64});
    ASSERT_TRUE(ft::draw_outline(outline, pen));

    Coverage cov(w, h);
    std::vector<FT_Vector> points;
    std::vector<short> ends;
    for (const auto& c : poly.contours) {
      for (std::size_t i = 0; i < c.size(); ++i) {
        const FT_Vector& a = c[i];
        const FT_Vector& b = c[(i + 1) % c.size()];
        cov.line({a.x / 64.0, a.y / 64.0}, {b.x / 64.0, b.y / 64.0});
        // FreeType's outline is y-up: flip rows.
        points.push_back({a.x, static_cast<FT_Pos>(h) * 64 - a.y});
      }
      ends.push_back(static_cast<short>(points.size() - 1));
    }
    const std::vector<float> ours = std::move(cov).finish();

    std::vector<char> tags(points.size(), FT_CURVE_TAG_ON);
    FT_Outline lines{};
    lines.n_points = static_cast<short>(points.size());
    lines.n_contours = static_cast<short>(ends.size());
    lines.points = points.data();
    lines.tags = tags.data();
    lines.contours = ends.data();
    std::vector<unsigned char> ref(std::size_t{w} * h, 0);
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.rows = h;
    bitmap.width = w;
    bitmap.pitch = static_cast<int>(w);
    bitmap.buffer = ref.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    ASSERT_EQ(FT_Outline_Get_Bitmap(ft::library(), &lines, &bitmap), 0);
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const auto mine = static_cast<long>(std::lround(ours[i] * 255.0f));
      worst = std::max(worst, static_cast<std::size_t>(std::labs(mine - ref[i])));
    }
    ++glyphs;
  }
  EXPECT_GT(glyphs, 1000u);
  EXPECT_LE(worst, 2u);
}

}  // namespace
}  // namespace corvanthel_text::raster
