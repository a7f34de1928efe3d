// Warp styles and the preset warps: their text forms, control grids and prepared patches.
#include "corvanthel_geom/warp.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "corvanthel_base/utf8.hpp"
#include "warp/detail.hpp"

namespace corvanthel_geom::warp {

namespace {

struct StyleText {
  std::string_view id;
  std::string_view long_name;
};

// Indexed by the numeric value of WarpStyle, so the rows must stay in the order of the
// enumerators.
constexpr StyleText kStyleText[kWarpStyleCount] = {
    {"none", "warpNone"},         {"custom", "warpCustom"},
    {"arc", "warpArc"},           {"arcLower", "warpArcLower"},
    {"arcUpper", "warpArcUpper"}, {"arch", "warpArch"},
    {"bulge", "warpBulge"},       {"shellLower", "warpShellLower"},
    {"shellUpper", "warpShellUpper"}, {"flag", "warpFlag"},
    {"wave", "warpWave"},         {"fish", "warpFish"},
    {"rise", "warpRise"},         {"fisheye", "warpFisheye"},
    {"inflate", "warpInflate"},   {"squeeze", "warpSqueeze"},
    {"twist", "warpTwist"},
};

const StyleText& text_of(WarpStyle style) {
  const auto i = static_cast<std::size_t>(style);
  // A value outside the table, such as one cast from a bad integer, reads as the first row,
  // "none".
  return kStyleText[i < kWarpStyleCount ? i : 0];
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only name is lowered here, so key must arrive in lower case already: "arclower" matches
// "arcLower", but "ArcLower" as key would not.
bool equals_ignoring_ascii_case(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i] != ascii_lower(name[i])) return false;
  return true;
}

// Decodes the multi-byte UTF-8 sequence at text[i]; its length, or 0 when malformed.
std::size_t decode_multibyte(std::string_view text, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len;
  char32_t cp;
  if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F;
  else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F;
  else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07;
  else return 0;
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C2 A0 starts as 2, then becomes 2 · 64 + 32 = 0xA0,
    // the no-break space.
    cp = (cp << 6) | (b & 0x3F);
  }
  out = cp;
  return len;
}

Point preset_add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point preset_sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point preset_scale(Point a, double k) { return {a.x * k, a.y * k}; }

// A bend percentage as used by the formulas: not finite counts as 0, else /100 clamped to ±1.
double normalise(double percent) {
  if (!std::isfinite(percent)) return 0.0;
  return std::clamp(percent / 100.0, -1.0, 1.0);
}

// The quantities through which a bend enters as an angle θ = |b|·π/2.
struct Angle {
  double s, c, t;  // sin θ, cos θ, (4/3)·tan(θ/2)
  double k, r;     // handle length ((W/2)·t)/s and arc radius (W/2)/s
  double sigma;    // +1 for a positive bend, −1 for a negative one
};

// The bend b must not be 0, since k and r divide by sin θ; callers handle a zero bend first. For b
// = 0.5 and width 2, θ is π/4, s and c are about 0.707, r is 1.414, t is 0.552 and k, which equals
// r·t, is 0.781.
Angle angle_of(double b, double width) {
  const double theta = std::fabs(b) * 1.5707963267948966;
  Angle a;
  a.s = std::sin(theta);
  a.c = std::cos(theta);
  a.t = (4.0 / 3.0) * std::tan(theta / 2.0);
  a.k = ((width / 2.0) * a.t) / a.s;
  a.r = (width / 2.0) / a.s;
  a.sigma = b > 0.0 ? 1.0 : -1.0;
  return a;
}

using Row = std::array<Point, 4>;

PatchGrid edge_grid(const Row& top, const Row& bottom) {
  PatchGrid g{4, 2, {}};
  g.points.assign(top.begin(), top.end());
  g.points.insert(g.points.end(), bottom.begin(), bottom.end());
  return g;
}

// The top row of an edge bent by the angle, lifted by σ·s·k (negative y is up).
Row bent_top(const Angle& a, double w) {
  const double lift = -a.sigma * a.s * a.k;
  // The ends stay in place, and each handle of length k leaves its end at the angle θ: c·k inwards
  // and s·k up or down.
  return {Point{0.0, 0.0}, Point{a.c * a.k, lift}, Point{w - a.c * a.k, lift}, Point{w, 0.0}};
}

// The bottom row bent by `dir` = +1 (lowered by a positive bend) or −1 (raised).
Row bent_bottom(const Angle& a, double w, double h, double dir) {
  const double y = dir > 0.0 ? h + a.sigma * a.s * a.k : h - a.sigma * a.s * a.k;
  return {Point{0.0, h}, Point{a.c * a.k, y}, Point{w - a.c * a.k, y}, Point{w, h}};
}

// Handles at thirds keep the cubic straight and evenly paced, so an unbent edge is left
// undistorted.
Row identity_row(double w, double y) {
  return {Point{0.0, y}, Point{w / 3.0, y}, Point{(2.0 * w) / 3.0, y}, Point{w, y}};
}

// The two concentric edges of the arc style (b not 0): top and bottom rows.
std::pair<Row, Row> arc_edges(double b, double w, double h) {
  const Angle a = angle_of(b, w);
  const double mid = w / 2.0;
  if (b > 0.0) {
    // The centre lies below the box, placed so that the bottom edge, of radius r, still ends at
    // (0, h) and (w, h). The top edge shares the centre with radius r + h and so spreads past the
    // sides: with b = 1, w = 2 and h = 1 it starts at (-1, 1).
    const double cy = h + a.r * a.c;
    auto edge = [&](double rho) {
      const Point e0{mid - a.s * rho, cy - a.c * rho};
      const Point e3{mid + a.s * rho, cy - a.c * rho};
      // The arc spans 2θ, for which the usual cubic approximation takes handles of (4/3)·tan(θ/2)
      // times the radius, laid along the tangents at the ends.
      const double hl = a.t * rho;
      return Row{e0, preset_add(e0, Point{hl * a.c, hl * -a.s}),
                 preset_add(e3, Point{hl * -a.c, hl * -a.s}), e3};
    };
    return {edge(a.r + h), edge(a.r)};
  }
  // For a negative bend the centre lies above the box, and now the top edge has radius r and keeps
  // its corners while the bottom edge spreads.
  const double cy = -a.r * a.c;
  auto edge = [&](double rho) {
    const Point e0{mid - a.s * rho, cy + a.c * rho};
    const Point e3{mid + a.s * rho, cy + a.c * rho};
    const double hl = a.t * rho;
    return Row{e0, preset_add(e0, Point{hl * a.c, hl * a.s}),
               preset_add(e3, Point{hl * -a.c, hl * a.s}), e3};
  };
  return {edge(a.r), edge(a.r + h)};
}

// Only the upper part bends: row 0 takes the arc's top edge, the ends of row 1 sit a third of the
// way down the arc's sides, and all other points stay on the even grid. A zero bend skips
// arc_edges, which cannot take it.
PatchGrid shell_upper(double b, double w, double h) {
  PatchGrid g{4, 4, identity_grid(4, 4, w, h)};
  if (b != 0.0) {
    const auto [top, bottom] = arc_edges(b, w, h);
    for (int c = 0; c < 4; ++c) g.points[c] = top[c];
    constexpr double kThird = 0.3333333333333333;
    g.points[4] = preset_add(top[0], preset_scale(preset_sub(bottom[0], top[0]), kThird));
    g.points[7] = preset_add(top[3], preset_scale(preset_sub(bottom[3], top[3]), kThird));
  }
  return g;
}

// Applies the horizontal (hd) and vertical (vd) distortions to a normalised grid.
void distort(PatchGrid& g, double hd, double vd) {
  const std::size_t cols = g.columns, rows = g.rows;
  const std::vector<Point> ident = identity_grid(cols, rows, 1.0, 1.0);
  std::vector<Point> d(g.points.size());
  // From here d holds departures from the even grid, so that the bend and the frame beneath it can
  // be scaled separately. The grid needs at least two columns and two rows, because the steps
  // below divide by cols - 1 and pair opposite edges.
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = preset_sub(g.points[i], ident[i]);
  auto at = [cols](std::vector<Point>& v, std::size_t r, std::size_t c) -> Point& {
    return v[r * cols + c];
  };
  // Columns: the departure from each column's top-bottom mean scales from 1 − hd to 1 + hd.
  for (std::size_t c = 0; c < cols; ++c) {
    const Point a = preset_scale(preset_add(at(d, 0, c), at(d, rows - 1, c)), 0.5);
    // With hd = 0.5 and four columns the factors are 0.5, 0.83, 1.17 and 1.5, so the bend weakens
    // on the left and grows on the right.
    const double f = hd * ((static_cast<double>(c) / static_cast<double>(cols - 1)) * 2.0 - 1.0) + 1.0;
    for (std::size_t r = 0; r < rows; ++r)
      at(d, r, c) = preset_add(a, preset_scale(preset_sub(at(d, r, c), a), f));
  }
  // Rows: each point sits on its distorted base point, its displacement scaled by g.
  for (std::size_t r = 0; r < rows; ++r) {
    const Point m = preset_scale(preset_add(at(d, r, 0), at(d, r, cols - 1)), 0.5);
    for (std::size_t c = 0; c < cols; ++c) {
      const Point i = ident[r * cols + c];
      // The base point's height is scaled about the middle: with hd = 0.5 the left edge runs from
      // 0.25 to 0.75 and the right edge from -0.25 to 1.25.
      const double y = (i.y - 0.5) * (hd * (i.x + i.x - 1.0) + 1.0) + 0.5;
      // The width factor uses the y just distorted, not the grid's own, so the horizontal
      // distortion has to come first. With vd = 0.5 it is 0.5 at y = 0 and 1.5 at y = 1.
      const double gx = 1.0 - vd * (1.0 - (y + y));
      const double x = (i.x - 0.5) * gx + 0.5;
      g.points[r * cols + c] =
          preset_add(preset_add(m, Point{x, y}), preset_scale(preset_sub(at(d, r, c), m), gx));
    }
  }
}

}  // namespace

std::string_view id(WarpStyle style) { return text_of(style).id; }

std::string_view long_name(WarpStyle style) { return text_of(style).long_name; }

std::optional<WarpStyle> parse_warp_style(std::string_view text) {
  // Drop all white space and lower the ASCII letters. Every id is ASCII, so any other
  // character means no style matches.
  std::string key;
  key.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (!corvanthel_base::is_unicode_whitespace(b)) key.push_back(ascii_lower(static_cast<char>(b)));
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = decode_multibyte(text, i, cp);
    if (len == 0 || !corvanthel_base::is_unicode_whitespace(cp)) return std::nullopt;
    i += len;
  }
  // Both names are tried, so " Arc Lower" and "WARP ARC LOWER" give the same style. An empty key
  // equals no name and falls through to nullopt.
  for (WarpStyle s : kWarpStyles)
    if (equals_ignoring_ascii_case(key, id(s)) || equals_ignoring_ascii_case(key, long_name(s)))
      return s;
  return std::nullopt;
}

std::vector<Point> identity_grid(std::size_t columns, std::size_t rows, double width,
                                 double height) {
  std::vector<Point> grid;
  if (columns == 0 || rows == 0) return grid;
  grid.reserve(columns * rows);
  // A single column (or row) lies on the left (or top) edge rather than dividing by zero.
  for (std::size_t r = 0; r < rows; ++r) {
    const double y = rows > 1 ? (height * static_cast<double>(r)) / static_cast<double>(rows - 1) : 0.0;
    for (std::size_t c = 0; c < columns; ++c) {
      const double x =
          columns > 1 ? (width * static_cast<double>(c)) / static_cast<double>(columns - 1) : 0.0;
      grid.push_back({x, y});
    }
  }
  return grid;
}

// Builds the control grid in a box from (0, 0) to (w, h), with b already scaled to ±1. The grid's
// size depends on the style, from 4 × 2 for two bent edges to 4 × 4, and from_patch later raises
// it to a full cubic patch. Styles built on an angle leave the switch when b is 0 and get the flat
// grid.
PatchGrid horizontal_patch(WarpStyle style, double b, double w, double h) {
  using enum WarpStyle;
  const double y2 = (b + b) * h;  // the offset of flag, fish, rise and wave
  switch (style) {
    case ArcLower:
    case ArcUpper:
    case Arch:
    case Bulge: {
      if (b == 0.0) break;
      const Angle a = angle_of(b, w);
      // For a positive bend arch lifts both edges, while bulge lifts the top and lowers the
      // bottom; arcLower and arcUpper each keep the opposite edge straight.
      const Row top = style == ArcLower ? identity_row(w, 0.0) : bent_top(a, w);
      const Row bottom = style == ArcUpper ? identity_row(w, h)
                         : style == Arch   ? bent_bottom(a, w, h, -1.0)
                                           : bent_bottom(a, w, h, 1.0);
      return edge_grid(top, bottom);
    }
    case Flag:
    case Fish: {
      const Row top{Point{0.0, 0.0}, Point{w / 3.0, -y2}, Point{(2.0 * w) / 3.0, y2}, Point{w, 0.0}};
      // Flag moves the bottom edge in step with the top, whereas fish mirrors it, so the shape
      // swells on one side and narrows on the other.
      const double s = style == Flag ? 1.0 : -1.0;
      const Row bottom{Point{0.0, h}, Point{w / 3.0, h - s * y2}, Point{(2.0 * w) / 3.0, h + s * y2},
                       Point{w, h}};
      return edge_grid(top, bottom);
    }
    case Rise: {
      // As y grows downwards, a positive bend lowers the left end by y2 and leaves the right end
      // alone; paired heights make the curve level at both ends.
      const Row top{Point{0.0, y2}, Point{w / 3.0, y2}, Point{(2.0 * w) / 3.0, 0.0}, Point{w, 0.0}};
      const Row bottom{Point{0.0, h + y2}, Point{w / 3.0, h + y2}, Point{(2.0 * w) / 3.0, h},
                       Point{w, h}};
      return edge_grid(top, bottom);
    }
    case Arc: {
      if (b == 0.0) break;
      const auto [top, bottom] = arc_edges(b, w, h);
      return edge_grid(top, bottom);
    }
    case ShellUpper:
      return shell_upper(b, w, h);
    case ShellLower: {
      const PatchGrid upper = shell_upper(b, w, h);
      PatchGrid g{4, 4, std::vector<Point>(16)};
      for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c) {
          // This is the upper shell turned upside down: rows are read in reverse and y becomes h -
          // y. Both are needed, or the patch would be flipped over.
          const Point p = upper.points[(3 - r) * 4 + c];
          g.points[r * 4 + c] = {p.x, h - p.y};
        }
      return g;
    }
    case Wave: {
      PatchGrid g{4, 3, identity_grid(4, 3, w, h)};
      // Points 5 and 6 are the inner points of the middle row, so the outline stays straight and
      // only the interior waves.
      g.points[5] = {w / 3.0, h / 2.0 + y2};
      g.points[6] = {(2.0 * w) / 3.0, h / 2.0 - y2};
      return g;
    }
    case Fisheye: {
      PatchGrid g{4, 4, identity_grid(4, 4, w, h)};
      const double f = b + b;
      const std::pair<std::size_t, Point> moves[4] = {
          {5, {0.0, 0.0}}, {6, {w, 0.0}}, {9, {0.0, h}}, {10, {w, h}}};
      // Each inner point moves towards its nearest corner by the fraction 2b: at b = 0.5 it lands
      // on the corner, at b = 1 it goes as far again beyond, and a negative bend sends it the
      // other way.
      for (const auto& [i, corner] : moves)
        g.points[i] = preset_add(g.points[i], preset_scale(preset_sub(corner, g.points[i]), f));
      return g;
    }
    case Inflate:
    case Squeeze: {
      PatchGrid g{3, 3, identity_grid(3, 3, w, h)};
      // Points 1, 7, 3 and 5 are the middles of the top, bottom, left and right edges. The sign
      // affects only the left and right, so squeeze draws the sides in while the top and bottom
      // swell. Edges are quadratic, so at b = 1 the top control point rises h/2 but the curve only
      // h/4.
      const double gs = style == Inflate ? 1.0 : -1.0;
      g.points[1] = {w / 2.0, (h * b) * -0.5};
      g.points[7] = {w / 2.0, h + (b * h) / 2.0};
      g.points[3] = {(w * (-gs * b)) / 2.0, h / 2.0};
      g.points[5] = {w + (w * (gs * b)) / 2.0, h / 2.0};
      return g;
    }
    case Twist: {
      PatchGrid g{4, 4, identity_grid(4, 4, w, h)};
      const double m = std::fabs(b);
      auto move = [&](std::size_t i, double dx, double dy) {
        g.points[i] = preset_add(g.points[i], Point{dx, dy});
      };
      // The four inner points move round the centre, clockwise on screen for a positive bend and
      // counter-clockwise otherwise.
      if (b > 0.0) {
        move(5, b * w, 0.0);
        move(6, 0.0, b * h);
        move(10, -m * w, 0.0);
        move(9, 0.0, -m * h);
      } else {
        move(5, 0.0, m * h);
        move(6, -m * w, 0.0);
        move(9, m * w, 0.0);
        move(10, 0.0, -m * h);
      }
      return g;
    }
    case None:
    case Custom:
      break;
  }
  // Reached by none, custom, a zero bend in the arc-based styles and values outside the
  // enumeration.
  return PatchGrid{4, 2, identity_grid(4, 2, w, h)};
}

std::optional<StyleWarp> StyleWarp::create(WarpStyle style, bool vertical, const Bounds& bounds,
                                           double bend, double h_distort, double v_distort) {
  const auto number = static_cast<std::size_t>(style);
  if (number < 2 || number >= kWarpStyleCount) return std::nullopt;
  const double w = bounds.x1 - bounds.x0, h = bounds.y1 - bounds.y0;
  // Written as a negated conjunction so that NaN bounds are refused along with empty or reversed
  // ones.
  if (!(w > 0.0 && h > 0.0 && std::isfinite(w) && std::isfinite(h))) return std::nullopt;
  const double b = normalise(bend), hd = normalise(h_distort), vd = normalise(v_distort);
  // With nothing to bend or distort there is no warp; amounts that are not finite were turned into
  // 0 above and count here as well.
  if (b == 0.0 && hd == 0.0 && vd == 0.0) return std::nullopt;

  PatchGrid grid;
  if (vertical && style != WarpStyle::Twist) {
    // Bend the rotated frame, then transpose back with x and y exchanged.
    const PatchGrid side = horizontal_patch(style, b, h, w);
    grid = {side.rows, side.columns, std::vector<Point>(side.points.size())};
    for (std::size_t r = 0; r < side.rows; ++r)
      for (std::size_t c = 0; c < side.columns; ++c) {
        const Point p = side.points[r * side.columns + c];
        grid.points[c * grid.columns + r] = {p.y, p.x};
      }
  } else {
    grid = horizontal_patch(style, b, w, h);
  }

  // distort works in the unit box, so points are divided by the size here and mapped back to the
  // bounds afterwards, even when no distortion is applied.
  for (Point& p : grid.points) p = {p.x / w, p.y / h};
  if (hd != 0.0 || vd != 0.0) distort(grid, hd, vd);
  for (Point& p : grid.points) p = {bounds.x0 + w * p.x, bounds.y0 + h * p.y};

  const auto mesh = BezierMesh::from_patch(grid.columns, grid.rows, grid.points);
  if (!mesh || mesh->points.size() != 16) return std::nullopt;
  StyleWarp out;
  std::copy(mesh->points.begin(), mesh->points.end(), out.points.begin());
  out.origin = {bounds.x0, bounds.y0};
  out.size = {w, h};
  return out;
}

// Maps p to box fractions and evaluates the patch there. create only yields a positive size, which
// the divisions rely on. Unlike BezierMesh::eval this does not clamp, so a point outside the box
// follows the polynomial's extension.
Point StyleWarp::apply(Point p) const {
  const double u = (p.x - origin.x) / size.x;
  const double v = (p.y - origin.y) / size.y;
  const auto bu = detail::bernstein(u), bv = detail::bernstein(v);
  Point out{0.0, 0.0};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const double wgt = bv[r] * bu[c];
      out.x += wgt * points[r * 4 + c].x;
      out.y += wgt * points[r * 4 + c].y;
    }
  }
  return out;
}

}  // namespace corvanthel_geom::warp
