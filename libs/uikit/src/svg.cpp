// A small SVG renderer for interface icons: shapes are flattened into polylines, strokes are
// outlined by the vector library's stroker, and coverage comes from its band rasteriser.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <string>

#include "corvanthel_uikit/loaders.hpp"
#include "corvanthel_vector/raster.hpp"
#include "corvanthel_vector/stroke.hpp"

namespace corvanthel_uikit {

namespace {

using corvanthel_geom::Point;
using corvanthel_vector::flatten::Polyline;

// Turns SVG text into an image in one forward pass over its tags. `rasterize_svg` settles the view
// box and the output size, then keeps a stack of inherited styles: a group pushes its style, and a
// shape adds its own attributes to the top one. A shape is built as polylines in user units;
// `draw` then moves them to pixels with the style's transform and lays fill, then stroke, onto one
// float canvas. Shapes are painted in document order, so later ones cover earlier ones. Broken
// path data shortens a shape, while an invalid view box or a missing size fails the whole image.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;  // x' = a x + c y + e, y' = b x + d y + f
  [[nodiscard]] Point apply(Point p) const {
    return {a * p.x + c * p.y + e, b * p.x + d * p.y + f};
  }
  // Order matters: scaling by 2 and then moving by 10 takes x = 3 to 16, while moving first gives
  // 26.
  [[nodiscard]] Affine then(const Affine& m) const {  // this, then m
    return {m.a * a + m.c * b, m.b * a + m.d * b,       m.a * c + m.c * d,
            m.b * c + m.d * d, m.a * e + m.c * f + m.e, m.b * e + m.d * f + m.f};
  }
  // The square root of the area factor, for lengths without a direction such as stroke widths: a
  // scale of 2 by 8 gives 4. The absolute value covers mirrored transforms, whose determinant is
  // negative.
  [[nodiscard]] double scale() const { return std::sqrt(std::abs(a * d - b * c)); }
};

// A colour with straight (not premultiplied) components from 0 to 1. A default-built one paints
// nothing, so `{}` stands for "none" and real colours must set the flag to false.
struct Paint {
  bool none = true;
  float r = 0, g = 0, b = 0;
};

struct SvgStyle {
  // Without any attributes a shape is filled black and has no stroke, as SVG prescribes.
  Paint fill{false, 0, 0, 0};
  Paint stroke;
  double stroke_width = 1;
  double miter_limit = 4;
  std::vector<double> dashes;  // user units
  double dash_offset = 0;
  float opacity = 1, fill_opacity = 1, stroke_opacity = 1;
  bool even_odd = false;
  corvanthel_vector::LineCap cap = corvanthel_vector::LineCap::Butt;
  corvanthel_vector::LineJoin join = corvanthel_vector::LineJoin::Miter;
  Affine transform;
};

// ---- XML --------------------------------------------------------------------------------------

struct Element {
  std::string name;
  // `std::less<>` lets lookups take a string_view key without building a string.
  std::map<std::string, std::string, std::less<>> attrs;
  bool closing = false;
  bool self_closing = false;
};

class XmlReader {
 public:
  explicit XmlReader(std::string_view s) : s_(s) {}
  // The next tag; false at the end.
  bool next(Element& el) {
    while (true) {
      std::size_t lt = s_.find('<', pos_);
      if (lt == std::string_view::npos) return false;
      pos_ = lt + 1;
      // Comments are tested before other "!" tags because they may contain '>' and end at "-->"
      // instead. An unterminated one moves to the end of the text, where the next search returns
      // false.
      if (s_.substr(pos_, 3) == "!--") {
        std::size_t end = s_.find("-->", pos_);
        pos_ = end == std::string_view::npos ? s_.size() : end + 3;
        continue;
      }
      if (pos_ < s_.size() && (s_[pos_] == '?' || s_[pos_] == '!')) {
        std::size_t end = s_.find('>', pos_);
        pos_ = end == std::string_view::npos ? s_.size() : end + 1;
        continue;
      }
      // Callers reuse one element for all tags, so attributes of the previous tag would otherwise
      // remain.
      el = Element{};
      if (pos_ < s_.size() && s_[pos_] == '/') {
        el.closing = true;
        ++pos_;
      }
      el.name = word();
      while (pos_ < s_.size()) {
        skip_space();
        if (pos_ >= s_.size()) return false;
        if (s_[pos_] == '>') {
          ++pos_;
          return true;
        }
        if (s_.substr(pos_, 2) == "/>") {
          el.self_closing = true;
          pos_ += 2;
          return true;
        }
        std::string key = word();
        // A stray '/' or '=' gives an empty word; stepping over it guarantees that the loop moves
        // on.
        if (key.empty()) {
          ++pos_;
          continue;
        }
        skip_space();
        std::string value;
        if (pos_ < s_.size() && s_[pos_] == '=') {
          ++pos_;
          skip_space();
          if (pos_ < s_.size() && (s_[pos_] == '"' || s_[pos_] == '\'')) {
            // The value ends at the same kind of quote that opened it, so the other kind may stand
            // inside. Without a closing quote it takes the rest of the text.
            char q = s_[pos_++];
            std::size_t end = s_.find(q, pos_);
            if (end == std::string_view::npos) end = s_.size();
            value = std::string(s_.substr(pos_, end - pos_));
            pos_ = std::min(end + 1, s_.size());
          }
        }
        el.attrs[key] = value;
      }
      return false;
    }
  }

 private:
  void skip_space() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  std::string word() {
    std::size_t b = pos_;
    while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_])) &&
           s_[pos_] != '=' && s_[pos_] != '>' && s_[pos_] != '/') {
      ++pos_;
    }
    return std::string(s_.substr(b, pos_ - b));
  }
  std::string_view s_;
  std::size_t pos_ = 0;
};

// ---- Values -----------------------------------------------------------------------------------

// Reads numbers separated by spaces or commas.
class Numbers {
 public:
  explicit Numbers(std::string_view s) : s_(s) {}
  bool next(double& v) {
    while (i_ < s_.size() && (std::isspace(static_cast<unsigned char>(s_[i_])) || s_[i_] == ','))
      ++i_;
    if (i_ >= s_.size()) return false;
    const char* b = s_.data() + i_;
    const char* e = s_.data() + s_.size();
    // `std::from_chars` does not accept a leading plus sign.
    if (*b == '+') ++b;
    auto res = std::from_chars(b, e, v);
    if (res.ec != std::errc()) return false;
    // Continues right where the number ended, so numbers without a separator work: "10-5" gives 10
    // and -5, and ".5.5" gives .5 twice. On failure `v` keeps its old value.
    i_ = std::size_t(res.ptr - s_.data());
    return true;
  }
  // A single-character flag of an arc ("0" or "1"), which may run into the next number.
  bool flag(double& v) {
    while (i_ < s_.size() && (std::isspace(static_cast<unsigned char>(s_[i_])) || s_[i_] == ','))
      ++i_;
    // Takes one digit only: in "01.5" the flags are 0 and 1 and the next number is .5, where
    // `next` would read 1.5 at once.
    if (i_ >= s_.size() || (s_[i_] != '0' && s_[i_] != '1')) return false;
    v = s_[i_++] == '1';
    return true;
  }
  // Also moves past separators, so that `command` can then take the letter directly.
  [[nodiscard]] bool at_command() {
    while (i_ < s_.size() && (std::isspace(static_cast<unsigned char>(s_[i_])) || s_[i_] == ','))
      ++i_;
    // An 'e' belongs to a number's exponent and is no path command.
    return i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_])) && s_[i_] != 'e' &&
           s_[i_] != 'E';
  }
  [[nodiscard]] bool done() { return i_ >= s_.size(); }
  // Has no bounds check: call it after `at_command` has returned true.
  char command() { return s_[i_++]; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// Reads the leading number and ignores what follows, so "2px" gives 2; the fallback is for text
// that does not start with a number.
double number(std::string_view s, double fallback = 0) {
  double v;
  Numbers n(s);
  return n.next(v) ? v : fallback;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

Paint parse_paint(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty() || s == "none" || s == "transparent") return {};
  if (s[0] == '#') {
    // In the short form each digit stands for itself doubled, which is a factor of 17: 'f' gives
    // 15 * 17 = 255 and 'a' gives 170, the same as "aa".
    if (s.size() == 4) {
      return {false, float(hexval(s[1]) * 17) / 255, float(hexval(s[2]) * 17) / 255,
              float(hexval(s[3]) * 17) / 255};
    }
    if (s.size() >= 7) {
      // Reads two digits from each offset: "#ff8000" gives 1, 128 / 255 (about 0.5) and 0. Digits
      // after the sixth are not read.
      auto h2 = [&](std::size_t i) { return float(hexval(s[i]) * 16 + hexval(s[i + 1])) / 255; };
      return {false, h2(1), h2(3), h2(5)};
    }
    return {};
  }
  if (s.starts_with("rgb(")) {
    Numbers n(s.substr(4));
    // Components that cannot be read stay 0.
    double r = 0, g = 0, b = 0;
    n.next(r), n.next(g), n.next(b);
    return {false, float(r / 255), float(g / 255), float(b / 255)};
  }
  static const std::map<std::string_view, Paint> named = {
      {"black", {false, 0, 0, 0}},         {"white", {false, 1, 1, 1}},
      {"red", {false, 1, 0, 0}},           {"lime", {false, 0, 1, 0}},
      {"green", {false, 0, 0.5f, 0}},      {"blue", {false, 0, 0, 1}},
      {"gray", {false, 0.5f, 0.5f, 0.5f}}, {"grey", {false, 0.5f, 0.5f, 0.5f}},
      {"currentColor", {false, 0, 0, 0}}};
  auto it = named.find(s);
  // A name outside the table gives opaque black and not "no paint", so the shape still shows.
  return it == named.end() ? Paint{false, 0, 0, 0} : it->second;
}

// Folds the list into one matrix: "translate(10) scale(2)" takes x = 3 first to 6 and then to 16.
// Reading stops at an item without its parentheses, and the transforms before it are kept.
Affine parse_transform(std::string_view s) {
  Affine m;
  while (!s.empty()) {
    std::size_t open = s.find('(');
    if (open == std::string_view::npos) break;
    std::size_t close = s.find(')', open);
    if (close == std::string_view::npos) break;
    std::string_view name = s.substr(0, open);
    while (!name.empty() && (name.front() == ' ' || name.front() == ',')) name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    Numbers n(s.substr(open + 1, close - open - 1));
    double v[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    while (count < 6 && n.next(v[count])) ++count;
    Affine t;
    if (name == "matrix" && count == 6) {
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate") {
      t.e = v[0];
      t.f = count > 1 ? v[1] : 0;
    } else if (name == "scale") {
      t.a = v[0];
      t.d = count > 1 ? v[1] : v[0];
    } else if (name == "rotate") {
      double r = v[0] * std::numbers::pi / 180, cs = std::cos(r), sn = std::sin(r);
      Affine rot{cs, sn, -sn, cs, 0, 0};
      if (count == 3) {
        // Rotation about a point moves that point to the origin, rotates and moves back:
        // "rotate(90 10 10)" takes (20, 10) to (10, 0), (0, 10) and finally (10, 20).
        Affine to{1, 0, 0, 1, -v[1], -v[2]}, back{1, 0, 0, 1, v[1], v[2]};
        t = to.then(rot).then(back);
      } else {
        t = rot;
      }
    }
    // Transforms listed left to right apply right to left.
    m = t.then(m);
    s.remove_prefix(close + 1);
  }
  return m;
}

void apply_attr(SvgStyle& st, std::string_view key, std::string_view value) {
  if (key == "fill")
    st.fill = parse_paint(value);
  else if (key == "stroke")
    st.stroke = parse_paint(value);
  else if (key == "stroke-width")
    st.stroke_width = number(value, 1);
  else if (key == "opacity")
    st.opacity *= float(number(value, 1));
  else if (key == "fill-opacity")
    st.fill_opacity = float(number(value, 1));
  else if (key == "stroke-opacity")
    st.stroke_opacity = float(number(value, 1));
  else if (key == "fill-rule")
    st.even_odd = value == "evenodd";
  else if (key == "stroke-linecap") {
    st.cap = value == "round"    ? corvanthel_vector::LineCap::Round
             : value == "square" ? corvanthel_vector::LineCap::Square
                                 : corvanthel_vector::LineCap::Butt;
  } else if (key == "stroke-linejoin") {
    st.join = value == "round"   ? corvanthel_vector::LineJoin::Round
              : value == "bevel" ? corvanthel_vector::LineJoin::Bevel
                                 : corvanthel_vector::LineJoin::Miter;
  } else if (key == "stroke-miterlimit") {
    st.miter_limit = std::max(1.0, number(value, 4));
  } else if (key == "stroke-dasharray") {
    // The style began as a copy of its parent, so without clearing, the new dashes would be added
    // to the inherited ones. A value such as "none" yields no numbers and leaves a solid line.
    st.dashes.clear();
    Numbers n(value);
    double d;
    bool valid = true;
    while (n.next(d)) {
      valid &= d >= 0;
      st.dashes.push_back(d);
    }
    // An odd list repeats once; an invalid or all-zero one draws a solid line.
    if (st.dashes.size() % 2 == 1)
      st.dashes.insert(st.dashes.end(), st.dashes.begin(), st.dashes.end());
    double total = 0;
    for (double x : st.dashes) total += x;
    if (!valid || total <= 0) st.dashes.clear();
  } else if (key == "stroke-dashoffset") {
    st.dash_offset = number(value, 0);
  }
}

SvgStyle element_style(const SvgStyle& parent, const Element& el) {
  SvgStyle st = parent;
  for (const auto& [k, v] : el.attrs) {
    // These two are held back: the declarations must come after the attributes, and the transform
    // needs the parent's.
    if (k != "style" && k != "transform") apply_attr(st, k, v);
  }
  // Applied after the plain attributes so that it wins: `fill="red" style="fill:blue"` fills blue.
  if (auto it = el.attrs.find("style"); it != el.attrs.end()) {
    std::string_view s = it->second;
    while (!s.empty()) {
      std::size_t semi = s.find(';');
      // Without a semicolon `semi` is npos and the declaration is the whole rest, so the last one
      // needs no terminator.
      std::string_view decl = s.substr(0, semi);
      std::size_t colon = decl.find(':');
      if (colon != std::string_view::npos) {
        std::string_view k = decl.substr(0, colon), v = decl.substr(colon + 1);
        while (!k.empty() && k.front() == ' ') k.remove_prefix(1);
        while (!k.empty() && k.back() == ' ') k.remove_suffix(1);
        apply_attr(st, k, v);
      }
      if (semi == std::string_view::npos) break;
      s.remove_prefix(semi + 1);
    }
  }
  // The element's own transform acts first and the parent's second. Without the attribute, the
  // copied parent transform stays.
  if (auto it = el.attrs.find("transform"); it != el.attrs.end())
    st.transform = parse_transform(it->second).then(parent.transform);
  return st;
}

// ---- Geometry ---------------------------------------------------------------------------------

struct PathBuilder {
  // One polyline per subpath. `points` and `is_anchor` grow in step, so a push to one needs a push
  // to the other; the flag is false for the inner points of a flattened curve.
  std::vector<Polyline> lines;
  // `cur` is the end of the last segment and `start` the beginning of the subpath, to which
  // `close` returns.
  Point cur, start;
  // The caller sets this before building, since curves are flattened as they are added.
  double tolerance = 0.05;  // in user units

  void move(Point p) {
    finish_open();
    lines.push_back({});
    lines.back().points.push_back(p);
    lines.back().is_anchor.push_back(true);
    cur = start = p;
  }
  void line(Point p) {
    // Drawing without a preceding move starts a subpath at the current point, initially the
    // origin.
    if (lines.empty()) move(cur);
    lines.back().points.push_back(p);
    lines.back().is_anchor.push_back(true);
    cur = p;
  }
  void cubic(Point c1, Point c2, Point p) {
    // Wang's bound: chords of n equal parameter steps stay within the tolerance.
    double m = std::max(std::hypot(cur.x - 2 * c1.x + c2.x, cur.y - 2 * c1.y + c2.y),
                        std::hypot(c1.x - 2 * c2.x + p.x, c1.y - 2 * c2.y + p.y));
    // With m = 10 and a tolerance of 0.05 this is the square root of 150, about 12.2, so 13
    // chords. A straight, evenly spaced curve has m = 0 and is raised to one chord.
    int n = std::clamp(int(std::ceil(std::sqrt(0.75 * m / tolerance))), 1, 256);
    Point p0 = cur;
    for (int i = 1; i <= n; ++i) {
      double t = double(i) / n, u = 1 - t;
      Point q{u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p.x,
              u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p.y};
      if (lines.empty()) move(cur);
      lines.back().points.push_back(q);
      lines.back().is_anchor.push_back(i == n);
    }
    cur = p;
  }
  void quad(Point c, Point p) {
    // Raises the degree exactly: each cubic control point lies two thirds of the way from an end
    // point to `c`.
    cubic({cur.x + 2.0 / 3 * (c.x - cur.x), cur.y + 2.0 / 3 * (c.y - cur.y)},
          {p.x + 2.0 / 3 * (c.x - p.x), p.y + 2.0 / 3 * (c.y - p.y)}, p);
  }
  // The elliptical arc from the current point, as in the SVG path grammar.
  void arc(double rx, double ry, double angle, bool large, bool sweep, Point p) {
    Point p0 = cur;
    // A zero radius means a straight line. Equal end points leave no chord to find a centre from,
    // and `den` below would be zero.
    if (rx == 0 || ry == 0 || (p0.x == p.x && p0.y == p.y)) {
      line(p);
      return;
    }
    rx = std::abs(rx), ry = std::abs(ry);
    double phi = angle * std::numbers::pi / 180, cs = std::cos(phi), sn = std::sin(phi);
    double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
    // Half the chord, turned into the ellipse's own axes, where the equations need no rotation.
    double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
    double lam = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // Radii too short to span the end points grow until they just do: radius 5 for points 20 apart
    // gives lam = 4 and so radius 10, a half circle.
    if (lam > 1) rx *= std::sqrt(lam), ry *= std::sqrt(lam);
    double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Two ellipses pass through both points, and the flags pick one by the sign. The lower limit
    // of 0 absorbs rounding when the radii only just reach, where `num` may fall slightly below
    // zero.
    double k = std::sqrt(std::max(0.0, num / den)) * (large == sweep ? -1 : 1);
    double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
    double cx = cs * cx1 - sn * cy1 + (p0.x + p.x) / 2, cy = sn * cx1 + cs * cy1 + (p0.y + p.y) / 2;
    auto ang = [](double ux, double uy, double vx, double vy) {
      return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    double t0 = ang(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double dt = ang((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // `ang` returns the shorter way round, so a turn against the requested direction is replaced
    // by its complement: -90 degrees with `sweep` becomes 270.
    if (!sweep && dt > 0) dt -= 2 * std::numbers::pi;
    if (sweep && dt < 0) dt += 2 * std::numbers::pi;
    // Chords of angle a deviate by r (1 − cos(a / 2)) from the arc.
    double r = std::max(rx, ry);
    // With r = 10 and a tolerance of 0.05 the step is about 0.2 radians, so a quarter turn takes 8
    // chords. The clamp keeps `acos` defined when the tolerance exceeds the diameter.
    double step = 2 * std::acos(std::clamp(1 - tolerance / r, -1.0, 1.0));
    int n = std::clamp(int(std::ceil(std::abs(dt) / std::max(step, 1e-3))), 2, 256);
    for (int i = 1; i <= n; ++i) {
      double t = t0 + dt * i / n;
      Point q{cx + rx * std::cos(t) * cs - ry * std::sin(t) * sn,
              cy + rx * std::cos(t) * sn + ry * std::sin(t) * cs};
      // Ends on the given point itself, so that rounding leaves no gap before the next segment.
      if (i == n) q = p;
      if (lines.empty()) move(cur);
      lines.back().points.push_back(q);
      lines.back().is_anchor.push_back(i == n);
    }
    cur = p;
  }
  void close() {
    if (!lines.empty()) lines.back().closed = true;
    // A relative move after closing is measured from the subpath's start.
    cur = start;
  }
  void finish_open() {}
};

// The command letter stays in force until another appears, so "L 1 2 3 4" draws two lines. Data
// that cannot be read ends the parse, and the segments already built remain.
void parse_path(std::string_view d, PathBuilder& pb) {
  Numbers n(d);
  char cmd = 0;
  Point last_ctrl = pb.cur;
  char prev = 0;
  while (!n.done()) {
    if (n.at_command())
      cmd = n.command();
    else if (cmd == 0)
      return;
    bool rel = std::islower(static_cast<unsigned char>(cmd));
    // The origin for the coordinates of one command, fixed before it runs: all points of a
    // relative curve are measured from the curve's start, not from each other.
    Point o = rel ? pb.cur : Point{0, 0};
    double v[7];
    auto read = [&](int count) {
      for (int i = 0; i < count; ++i) {
        if (!n.next(v[i])) return false;
      }
      return true;
    };
    switch (std::tolower(static_cast<unsigned char>(cmd))) {
      case 'm':
        if (!read(2)) return;
        pb.move({o.x + v[0], o.y + v[1]});
        // `prev` below then records a line too, which is what the smooth curves need.
        cmd = rel ? 'l' : 'L';  // later pairs are line-tos
        break;
      case 'l':
        if (!read(2)) return;
        pb.line({o.x + v[0], o.y + v[1]});
        break;
      case 'h':
        if (!read(1)) return;
        pb.line({(rel ? pb.cur.x : 0) + v[0], pb.cur.y});
        break;
      case 'v':
        if (!read(1)) return;
        pb.line({pb.cur.x, (rel ? pb.cur.y : 0) + v[0]});
        break;
      case 'c':
        if (!read(6)) return;
        last_ctrl = {o.x + v[2], o.y + v[3]};
        pb.cubic({o.x + v[0], o.y + v[1]}, last_ctrl, {o.x + v[4], o.y + v[5]});
        break;
      case 's': {
        if (!read(4)) return;
        // Mirrors the last control point through the current one for a smooth join: (8, 6) about
        // (10, 10) gives (12, 14). After any other command `last_ctrl` is out of date, so the
        // current point is used.
        Point c1 = (prev == 'c' || prev == 's')
                       ? Point{2 * pb.cur.x - last_ctrl.x, 2 * pb.cur.y - last_ctrl.y}
                       : pb.cur;
        last_ctrl = {o.x + v[0], o.y + v[1]};
        pb.cubic(c1, last_ctrl, {o.x + v[2], o.y + v[3]});
        break;
      }
      case 'q':
        if (!read(4)) return;
        last_ctrl = {o.x + v[0], o.y + v[1]};
        pb.quad(last_ctrl, {o.x + v[2], o.y + v[3]});
        break;
      case 't': {
        if (!read(2)) return;
        last_ctrl = (prev == 'q' || prev == 't')
                        ? Point{2 * pb.cur.x - last_ctrl.x, 2 * pb.cur.y - last_ctrl.y}
                        : pb.cur;
        pb.quad(last_ctrl, {o.x + v[0], o.y + v[1]});
        break;
      }
      case 'a': {
        // The flags go through `flag` into their own variables, which is why `v[3]` and `v[4]` are
        // skipped.
        double large, sweep;
        if (!n.next(v[0]) || !n.next(v[1]) || !n.next(v[2]) || !n.flag(large) || !n.flag(sweep) ||
            !n.next(v[5]) || !n.next(v[6])) {
          return;
        }
        pb.arc(v[0], v[1], v[2], large != 0, sweep != 0, {o.x + v[5], o.y + v[6]});
        break;
      }
      case 'z': pb.close(); break;
      default: return;
    }
    prev = char(std::tolower(static_cast<unsigned char>(cmd)));
  }
}

// Four cubics, one per quarter, starting at the +x end. Their control points lie on the tangents
// at the quarter ends, so the quarters join smoothly.
void ellipse(PathBuilder& pb, double cx, double cy, double rx, double ry) {
  constexpr double k = 0.5522847498;
  pb.move({cx + rx, cy});
  pb.cubic({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
  pb.cubic({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
  pb.cubic({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
  pb.cubic({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
  pb.close();
}

// The fallback covers both a missing attribute and one that does not start with a number.
double attr(const Element& el, std::string_view key, double fallback = 0) {
  auto it = el.attrs.find(key);
  return it == el.attrs.end() ? fallback : number(it->second, fallback);
}

// Builds the geometry of a shape element; false for elements that draw nothing.
bool shape_geometry(const Element& el, PathBuilder& pb) {
  const std::string& n = el.name;
  if (n == "path") {
    auto it = el.attrs.find("d");
    if (it == el.attrs.end()) return false;
    parse_path(it->second, pb);
  } else if (n == "rect") {
    double x = attr(el, "x"), y = attr(el, "y"), w = attr(el, "width"), h = attr(el, "height");
    if (w <= 0 || h <= 0) return false;
    // -1 marks an absent radius. One given radius serves for both axes; with neither, both stay
    // negative and are clamped to 0, which gives sharp corners.
    double rx = attr(el, "rx", -1), ry = attr(el, "ry", -1);
    if (rx < 0) rx = ry;
    if (ry < 0) ry = rx;
    // At most half a side: a radius of 8 on a width of 10 becomes 5, and the two arcs meet in the
    // middle.
    rx = std::clamp(rx, 0.0, w / 2), ry = std::clamp(ry, 0.0, h / 2);
    if (rx <= 0 || ry <= 0) {
      pb.move({x, y});
      pb.line({x + w, y});
      pb.line({x + w, y + h});
      pb.line({x, y + h});
      pb.close();
    } else {
      pb.move({x + rx, y});
      pb.line({x + w - rx, y});
      pb.arc(rx, ry, 0, false, true, {x + w, y + ry});
      pb.line({x + w, y + h - ry});
      pb.arc(rx, ry, 0, false, true, {x + w - rx, y + h});
      pb.line({x + rx, y + h});
      pb.arc(rx, ry, 0, false, true, {x, y + h - ry});
      pb.line({x, y + ry});
      pb.arc(rx, ry, 0, false, true, {x + rx, y});
      pb.close();
    }
  } else if (n == "circle") {
    double r = attr(el, "r");
    if (r <= 0) return false;
    ellipse(pb, attr(el, "cx"), attr(el, "cy"), r, r);
  } else if (n == "ellipse") {
    double rx = attr(el, "rx"), ry = attr(el, "ry");
    if (rx <= 0 || ry <= 0) return false;
    ellipse(pb, attr(el, "cx"), attr(el, "cy"), rx, ry);
  } else if (n == "line") {
    pb.move({attr(el, "x1"), attr(el, "y1")});
    pb.line({attr(el, "x2"), attr(el, "y2")});
  } else if (n == "polyline" || n == "polygon") {
    auto it = el.attrs.find("points");
    if (it == el.attrs.end()) return false;
    Numbers nums(it->second);
    double x, y;
    bool first = true;
    // A last coordinate without its partner is dropped.
    while (nums.next(x) && nums.next(y)) {
      if (first)
        pb.move({x, y});
      else
        pb.line({x, y});
      first = false;
    }
    if (n == "polygon") pb.close();
  } else {
    return false;
  }
  return !pb.lines.empty();
}

struct Canvas {
  int w, h;
  std::vector<float> rgba;  // premultiplied
  // Lays one colour over the canvas, weighted by coverage. `coverage` must hold one value per
  // canvas pixel in the same order, as one index serves both.
  void composite(const std::vector<float>& coverage, const Paint& p, float alpha) {
    for (std::size_t i = 0; i < coverage.size(); ++i) {
      float a = coverage[i] * alpha;
      if (a <= 0) continue;
      float* d = &rgba[4 * i];
      float inv = 1 - a;
      // The paint is premultiplied here: half-covered white over opaque black gives 0.5 in each
      // colour and an alpha of 1.
      d[0] = p.r * a + d[0] * inv;
      d[1] = p.g * a + d[1] * inv;
      d[2] = p.b * a + d[2] * inv;
      d[3] = a + d[3] * inv;
    }
  }
};

void draw(Canvas& canvas, const SvgStyle& st, const PathBuilder& pb) {
  using corvanthel_vector::raster::Rasterizer;
  corvanthel_geom::Rect area{0, 0, canvas.w, canvas.h};
  auto transformed = [&](const Polyline& l) {
    // The copy keeps the closed flag and the anchors, and leaves the builder's points in user
    // units for the stroke pass.
    Polyline out = l;
    for (Point& p : out.points) p = st.transform.apply(p);
    return out;
  };
  if (!st.fill.none) {
    std::vector<std::vector<Point>> polys;
    for (const Polyline& l : pb.lines) {
      // Fewer than three points enclose no area; such a line can still be stroked below.
      if (l.points.size() >= 3) polys.push_back(transformed(l).points);
    }
    if (!polys.empty()) {
      Rasterizer r;
      // All subpaths go in as one component so that the fill rule sees them together; added one by
      // one, an inner outline could not cut a hole.
      r.add_component(polys, corvanthel_vector::PathOp::Combine,
                      st.even_odd ? corvanthel_vector::FillRule::EvenOdd
                                  : corvanthel_vector::FillRule::NonZero);
      canvas.composite(r.render_serial(area), st.fill, st.opacity * st.fill_opacity);
    }
  }
  if (!st.stroke.none && st.stroke_width > 0) {
    std::vector<Polyline> lines;
    for (const Polyline& l : pb.lines) lines.push_back(transformed(l));
    corvanthel_vector::stroke::StrokeParams params;
    // The lines are already in pixels, so the width, and below it the dashes and their offset,
    // must be scaled to match.
    params.width = st.stroke_width * st.transform.scale();
    params.cap = st.cap;
    params.join = st.join;
    params.miter_limit = st.miter_limit;
    for (double d : st.dashes) params.dashes.push_back(d * st.transform.scale());
    params.dash_offset = st.dash_offset * st.transform.scale();
    auto outline = corvanthel_vector::stroke::stroke_polygons(lines, params, 0.1);
    if (!outline.empty()) {
      Rasterizer r;
      r.add_component(outline, corvanthel_vector::PathOp::Combine,
                      corvanthel_vector::FillRule::NonZero);
      canvas.composite(r.render_serial(area), st.stroke, st.opacity * st.stroke_opacity);
    }
  }
}

// Width or height in user units ("24", "24px"); percentages and other units are not used by
// icons and read as absent.
std::optional<double> length(const Element& el, std::string_view key) {
  auto it = el.attrs.find(key);
  if (it == el.attrs.end()) return std::nullopt;
  std::string_view v = it->second;
  if (v.ends_with("px")) v.remove_suffix(2);
  double d;
  Numbers n(v);
  // The whole text must be a number, so "100%" and "2em" give no value, and neither does zero or a
  // negative size.
  if (!n.next(d) || !n.done() || d <= 0) return std::nullopt;
  return d;
}

}  // namespace

corvanthel_base::Expected<ColorImage, UikitError> rasterize_svg(
    std::string_view svg, std::optional<std::array<std::size_t, 2>> size) {
  XmlReader xml(svg);
  Element el;
  // Skips whatever comes before the opening `svg` tag.
  while (xml.next(el) && (el.closing || el.name != "svg")) {}
  if (el.name != "svg")
    return std::unexpected(UikitError{UikitErrorCode::Undecodable, "not an svg document"});
  double vx = 0, vy = 0, vw = 0, vh = 0;
  if (auto it = el.attrs.find("viewBox"); it != el.attrs.end()) {
    Numbers n(it->second);
    if (!n.next(vx) || !n.next(vy) || !n.next(vw) || !n.next(vh) || vw <= 0 || vh <= 0) {
      return std::unexpected(UikitError{UikitErrorCode::Undecodable, "invalid `viewBox`"});
    }
  }
  // The displayed size falls back to the view box, axis by axis. Without a view box `vw` and `vh`
  // are still 0 here, so a missing width or height is rejected below.
  double dw = length(el, "width").value_or(vw), dh = length(el, "height").value_or(vh);
  // Without a view box, user units equal displayed units. This also keeps the divisions by `vw`
  // and `vh` below from dividing by zero.
  if (vw <= 0) vw = dw, vh = dh;
  if (dw <= 0 || dh <= 0)
    return std::unexpected(UikitError{UikitErrorCode::Undecodable, "svg document without a size"});
  std::size_t ow = size ? (*size)[0] : std::size_t(std::ceil(dw)),
              oh = size ? (*size)[1] : std::size_t(std::ceil(dh));
  // Checked before the canvas is allocated: at 8192 by 8192, four floats per pixel take 1 GiB.
  if (ow == 0 || oh == 0 || ow > 8192 || oh > 8192)
    return std::unexpected(UikitError{UikitErrorCode::Undecodable, "svg raster size out of range"});

  // Attributes on the root, such as `fill="none"`, are inherited by all shapes. Its transform is
  // then replaced by the view box mapping: 24 units onto 48 pixels scale by 2, and each axis has
  // its own factor.
  SvgStyle root = element_style(SvgStyle{}, el);
  // The view box fills the output.
  root.transform =
      Affine{1, 0, 0, 1, -vx, -vy}.then(Affine{double(ow) / vw, 0, 0, double(oh) / vh, 0, 0});
  Canvas canvas{int(ow), int(oh), std::vector<float>(ow * oh * 4, 0.0f)};
  std::vector<SvgStyle> stack{root};
  int skip_depth = 0;  // inside <defs>, <clipPath> and the like: nothing is drawn
  while (xml.next(el)) {
    if (el.closing) {
      // Inside a skipped element every closing tag lowers the depth, matching the count made for
      // opening tags, and the style stack stays untouched. Elsewhere only containers pop, and the
      // root style remains.
      if (skip_depth > 0)
        --skip_depth;
      else if (stack.size() > 1 && (el.name == "g" || el.name == "svg"))
        stack.pop_back();
      continue;
    }
    bool container = el.name == "g" || el.name == "svg";
    bool skipped = el.name == "defs" || el.name == "clipPath" || el.name == "mask" ||
                   el.name == "symbol" || el.name == "linearGradient" ||
                   el.name == "radialGradient" || el.name == "title" || el.name == "desc" ||
                   el.name == "metadata" || el.name == "style";
    if (skip_depth > 0 || skipped) {
      // Counts children of a skipped element too, so that its own closing tag is the one that ends
      // the skipping. Self-closing tags have no closing tag to undo the count.
      if (!el.self_closing) ++skip_depth;
      continue;
    }
    SvgStyle st = element_style(stack.back(), el);
    if (container) {
      if (!el.self_closing) stack.push_back(st);
      continue;
    }
    PathBuilder pb;
    // Divided by the scale so that curves deviate by about 0.05 pixels after a uniform transform,
    // however large the icon is drawn. The lower limit avoids a division by zero for a collapsed
    // transform.
    pb.tolerance = 0.05 / std::max(st.transform.scale(), 1e-6);
    if (shape_geometry(el, pb)) draw(canvas, st, pb);
  }
  ColorImage out(ow, oh);
  // Rounds to the nearest byte: 0.5 gives 128, and 1 gives 255.5, which the upper limit brings to
  // 255. The colours stay premultiplied.
  auto q = [](float v) {
    return std::uint8_t(std::min(255.0f, std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  };
  for (std::size_t i = 0; i < ow * oh; ++i) {
    const float* s = &canvas.rgba[4 * i];
    out.pixels[i] = {q(s[0]), q(s[1]), q(s[2]), q(s[3])};
  }
  return out;
}

}  // namespace corvanthel_uikit
