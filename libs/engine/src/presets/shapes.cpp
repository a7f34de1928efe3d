/*
 * Turns a small path language into vector paths, fits paths into boxes, renders them as thumbnails
 * and supplies the built-in shape library. A text goes through shape_tokens to parse, which runs
 * the commands in order over one subpath being drawn and passes it to the finished list through
 * finish_subpath. builtin composes some of its texts in code and sends them all through the same
 * parser. fit measures a path's own bounds, so a shape need not fill the 100-unit box the library
 * texts are drawn in. No state is kept between calls.
 */
#include "corvanthel_engine/presets/shapes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

#include <fmt/format.h>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_vector/vector.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine::presets::shapes {

namespace {

using corvanthel_vector::Knot;
using corvanthel_vector::Path;
using corvanthel_vector::PathOp;
using corvanthel_vector::Subpath;
using Pt = corvanthel_geom::Point;

// The tokens of a path text: commas read as blanks, "!" always a token of its own.
std::vector<std::string> shape_tokens(std::string_view text) {
  // "10,20!O" becomes the tokens 10, 20, ! and O. A letter and its number do need a blank between
  // them: "M50" stays one token, which parse refuses as an unknown command.
  std::string prepared;
  prepared.reserve(text.size());
  for (const char c : text) {
    if (c == ',')
      prepared += ' ';
    else if (c == '!')
      prepared += " ! ";
    else
      prepared += c;
  }
  std::vector<std::string> out;
  std::string token;
  for (std::size_t i = 0; i < prepared.size();) {
    // Bytes that form no valid sequence keep the value U+FFFD, which is not a blank. They stay in
    // their token unchanged, and parse then shows them in its error.
    std::size_t skip = 1;
    const std::size_t len = corvanthel_base::utf8_sequence(prepared, i, skip);
    char32_t cp = 0xFFFD;
    if (len == 1) {
      cp = static_cast<unsigned char>(prepared[i]);
    } else if (len > 1) {
      // The mask strips the length bits of the lead byte, and each further byte adds six bits. The
      // no-break space, bytes C2 A0, gives 2 and then 2 << 6 | 0x20 = U+00A0, so it separates
      // tokens like a plain blank.
      cp = static_cast<unsigned char>(prepared[i]) & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(prepared[i + k]) & 0x3F);
    }
    const std::size_t step = len ? len : skip;
    if (corvanthel_base::is_unicode_whitespace(cp)) {
      // Runs of blanks give no empty tokens. The clear after the move puts the string back into a
      // known state before it is filled again.
      if (!token.empty()) out.push_back(std::move(token));
      token.clear();
    } else {
      token.append(prepared, i, step);
    }
    i += step;
  }
  if (!token.empty()) out.push_back(std::move(token));
  return out;
}

// A number as the standard decimal reader takes it, infinities and NaN included.
std::optional<double> shape_number(std::string_view token) {
  // std::from_chars takes no leading plus, so one is removed by hand.
  std::string_view t = token;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  // One sign at most: "+-5" is no number.
  if (t.empty() || (token.front() == '+' && t.front() == '-')) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole token has to be used up: "12px" is no number, and neither is "1e999", which is out
  // of range.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// Closes off the subpath being drawn: a last knot back on the first merges into it.
void finish_subpath(std::optional<Subpath>& current, std::vector<Subpath>& done) {
  // Subpaths are closed by their flag, so a last knot repeated on the first would add a segment of
  // no length. Its incoming handle belongs to the curve that arrives there and must move to the
  // first knot. The built-in heart ends where it began: seven knots become six, and the first
  // takes over the handle (80, 70).
  if (!current) return;
  auto& k = current->knots;
  if (k.size() >= 2 && std::abs(k.back().anchor.x - k.front().anchor.x) <= 1e-9 &&
      std::abs(k.back().anchor.y - k.front().anchor.y) <= 1e-9) {
    k.front().in_ctrl = k.back().in_ctrl;
    k.pop_back();
  }
  if (!k.empty()) done.push_back(std::move(*current));
  // Leaves nothing being drawn, which is why an L after a Z is refused until the next M.
  current.reset();
}

Subpath circle(double cx, double cy, double r, PathOp op) {
  // Four knots, at the top, right, bottom and left, each with handles of length k along the
  // tangent: r = 50 gives k of about 27.6. Each incoming handle points back to the knot before it,
  // so the list has to keep this order.
  const double k = r * 0.55228475;
  Subpath s;
  s.closed = true;
  s.op = op;
  s.knots = {
      {{cx, cy - r}, {cx - k, cy - r}, {cx + k, cy - r}, true},
      {{cx + r, cy}, {cx + r, cy - k}, {cx + r, cy + k}, true},
      {{cx, cy + r}, {cx + k, cy + r}, {cx - k, cy + r}, true},
      {{cx - r, cy}, {cx - r, cy + k}, {cx - r, cy - k}, true},
  };
  return s;
}

// "x y " with three decimals each, as the generated texts write their points.
std::string point_text(double x, double y) { return fmt::format("{:.3f} {:.3f} ", x, y); }

}  // namespace

// Commands are single capital letters or "!". The first error ends the reading, and no partial
// path is returned.
std::expected<Path, std::string> parse(std::string_view text) {
  const std::vector<std::string> tokens = shape_tokens(text);
  std::vector<Subpath> done;
  std::optional<Subpath> current;
  // Set by "!" and used up by the next M or O, which then subtracts; the other commands leave it
  // standing. In "O 50 50 50 ! O 50 50 32" the second circle cuts a hole into the first.
  bool pending = false;
  std::size_t at = 0;
  // `n` numbers of an operand group.
  const auto group = [&](std::size_t n, double* out) -> std::optional<std::string> {
    // On failure `at` stays on the offending token, which the message quotes. `out` must have room
    // for n values; the largest group, that of C, fills all six places of `v`.
    for (std::size_t i = 0; i < n; ++i) {
      if (at >= tokens.size()) return std::string("unexpected end");
      const auto v = shape_number(tokens[at]);
      if (!v) return fmt::format("expected a number at `{}`", tokens[at]);
      out[i] = *v;
      ++at;
    }
    return std::nullopt;
  };
  // Lets L, C and Q repeat without their letter: "L 10 0 10 10" adds two knots. Once one number is
  // there the whole group must follow, so "C 1 2 3" is an error and not a shorter curve.
  const auto more = [&] { return at < tokens.size() && shape_number(tokens[at]).has_value(); };
  while (at < tokens.size()) {
    const std::string& cmd = tokens[at++];
    const char c = cmd.size() == 1 ? cmd[0] : '\0';
    double v[6];
    switch (c) {
      case '!': pending = true; break;
      case 'M': {
        if (auto e = group(2, v)) return std::unexpected(*e);
        finish_subpath(current, done);
        // The subpath is closed from the start, so a Z is optional: a new M, an O or the end of
        // the text finishes it just as well.
        current = Subpath{
            true, {Knot::corner({v[0], v[1]})}, pending ? PathOp::Subtract : PathOp::Combine};
        pending = false;
        break;
      }
      case 'L':
        if (!current) return std::unexpected(std::string("L before M"));
        while (more()) {
          if (auto e = group(2, v)) return std::unexpected(*e);
          current->knots.push_back(Knot::corner({v[0], v[1]}));
        }
        break;
      case 'C':
      case 'Q':
        if (!current) return std::unexpected(std::string("curve before M"));
        while (more()) {
          if (c == 'C') {
            if (auto e = group(6, v)) return std::unexpected(*e);
            // A curve sets the outgoing handle of the knot already there and the incoming one of
            // the new knot. back() is valid because M puts in the first knot and nothing removes
            // one while drawing. The new knot's outgoing handle rests on its anchor, so a
            // following L leaves it straight.
            current->knots.back().out_ctrl = {v[0], v[1]};
            current->knots.push_back({{v[4], v[5]}, {v[2], v[3]}, {v[4], v[5]}, false});
          } else {
            if (auto e = group(4, v)) return std::unexpected(*e);
            // The quadratic curve is stored as a cubic, each handle lying two thirds of the way
            // from its end to the control point. From (0, 0) over (30, 60) to (60, 0), the handles
            // are (20, 40) and (40, 40).
            const Pt p = current->knots.back().anchor, q{v[0], v[1]}, e{v[2], v[3]};
            current->knots.back().out_ctrl = {p.x + 2.0 / 3.0 * (q.x - p.x),
                                              p.y + 2.0 / 3.0 * (q.y - p.y)};
            current->knots.push_back(
                {e, {e.x + 2.0 / 3.0 * (q.x - e.x), e.y + 2.0 / 3.0 * (q.y - e.y)}, e, false});
          }
        }
        break;
      case 'O': {
        if (auto e = group(3, v)) return std::unexpected(*e);
        // The circle is complete and goes straight to the finished list. The subpath in progress
        // has to go in first, so that the combining and subtracting keep the order of the text.
        finish_subpath(current, done);
        done.push_back(circle(v[0], v[1], v[2], pending ? PathOp::Subtract : PathOp::Combine));
        pending = false;
        break;
      }
      case 'Z': finish_subpath(current, done); break;
      default: return std::unexpected(fmt::format("unknown command `{}`", cmd));
    }
  }
  // Takes in a last subpath without a Z. A text such as "!" or "Z" leaves the list empty and is
  // refused next.
  finish_subpath(current, done);
  if (done.empty()) return std::unexpected(std::string("empty path"));
  Path out;
  out.subpaths = std::move(done);
  return out;
}

Path fit(const Path& path, const std::array<double, 4>& rect, bool keep) {
  // Measured over the control points, so a curve whose handles reach beyond it may end up smaller
  // than the rect. A path without bounds comes back unchanged.
  const auto b = path.control_bounds();
  if (!b) return path;
  const auto& [x, y, w, h] = rect;
  const double size_x = std::max((*b)[2] - (*b)[0], 1e-9),
               size_y = std::max((*b)[3] - (*b)[1], 1e-9);
  double sx = w / size_x, sy = h / size_y;
  double ox = x, oy = y;
  if (keep) {
    // fmin ignores a NaN operand.
    const double s = std::fmin(sx, sy);
    sx = sy = s;
    ox = x + (w - size_x * s) / 2;
    oy = y + (h - size_y * s) / 2;
  }
  // The offset takes the path's own origin out again: bounds from 10 to 30 fitted to 0 to 100 give
  // a scale of 5 and an offset of -50, so 10 lands on 0 and 30 on 100.
  return path.transform(
      corvanthel_geom::Affine{{sx, 0, 0, sy, ox - (*b)[0] * sx, oy - (*b)[1] * sy}});
}

std::string star(std::uint32_t points, double ratio) {
  std::string out;
  // Widened before any doubling, so a huge count does not wrap, and raised to two points at least.
  const std::uint64_t corners = 2 * std::uint64_t(std::max<std::uint32_t>(points, 2));
  for (std::uint64_t i = 0; i < corners; ++i) {
    // Starts at -pi/2, which puts the first tip at the top, (50, 0). Outer and inner corners
    // alternate: with 5 points and a ratio of 0.4 the second corner has radius 20 and lies at
    // (61.756, 33.820).
    const double angle = double(i) * std::numbers::pi / double(corners / 2) - std::numbers::pi / 2;
    const double radius = i % 2 == 0 ? 50.0 : 50.0 * ratio;
    out += i == 0 ? "M " : "L ";
    out += point_text(50 + radius * std::cos(angle), 50 + radius * std::sin(angle));
  }
  return out + "Z";
}

std::vector<float> thumbnail(const Path& path, std::uint32_t size) {
  // The result is n by n values with n clamped, not always `size`: a request for 1000 gives a side
  // of 512. The margin is 8 percent but at least one pixel, so n = 100 leaves a box of 84.
  const std::uint32_t n = std::clamp<std::uint32_t>(size, 4, 512);
  const double m = std::max(0.08 * n, 1.0);
  const Path fitted = fit(path, {m, m, n - 2 * m, n - 2 * m}, true);
  const auto r = corvanthel_vector::fill_rasterizer(fitted, 0.01);
  return r.render(corvanthel_geom::Rect::from_size(0, 0, n, n));
}

// Composes and parses the whole library anew on each call; the caller owns the result.
std::vector<Group<ShapePreset>> builtin() {
  // The start is the corner for i = 0; the loop adds the other 27, making 28 around an oval 100
  // wide and 80 high. Odd corners are pulled in to 0.78, which gives the spikes. The tail is a
  // subpath of its own, joined on.
  std::string shout = "M " + point_text(100, 40);
  for (int i = 1; i <= 27; ++i) {
    const double a = i * std::numbers::pi / 14, f = i % 2 == 0 ? 1.0 : 0.78;
    shout += "L " + point_text(50 + 50 * f * std::cos(a), 40 + 40 * f * std::sin(a));
  }
  shout += "Z M 30 70 L 14 100 L 46 74 Z";
  // A disc of radius 22 and twelve separate triangles, each with its base at radius 28 and its tip
  // at 50, so a gap stays between disc and rays.
  std::string sun = "O 50 50 22 ";
  const auto on_circle = [](double radius, double angle) {
    return point_text(50 + radius * std::cos(angle), 50 + radius * std::sin(angle));
  };
  for (int k = 0; k < 12; ++k) {
    const double t = k * 2 * std::numbers::pi / 12;
    sun += "M " + on_circle(28, t - 0.12) + "L " + on_circle(50, t) + "L " +
           on_circle(28, t + 0.12) + "Z ";
  }
  std::string flower;
  for (int k = 0; k < 6; ++k) {
    const double t = k * 2 * std::numbers::pi / 6 - std::numbers::pi / 2;
    // point_text ends in a blank, so the radius can follow directly: the first petal reads "O
    // 50.000 20.000 18 ". The disc in the middle is added after the petals and the hole last,
    // since it must cut through all of them.
    flower += "O " + point_text(50 + 30 * std::cos(t), 50 + 30 * std::sin(t)) + "18 ";
  }
  flower += "O 50 50 20 ! O 50 50 9";
  struct Listed {
    std::string_view group;
    std::vector<std::pair<std::string_view, std::string>> shapes;
  };
  const Listed library[] = {
      {"Symbols",
       {{"Heart",
         "M 50 92 C 20 70 0 52 0 30 C 0 12 14 0 28 0 C 40 0 47 8 50 16 C 53 8 60 0 72 0 C 86 0 100 "
         "12 100 30 C 100 52 80 70 50 92 Z"},
        {"Star", star(5, 0.4)},
        {"Six-Point Star", star(6, 0.55)},
        {"Burst", star(16, 0.72)},
        {"Check Mark", "M 5 55 L 20 40 L 38 58 L 82 12 L 97 27 L 38 88 Z"},
        {"Cross",
         "M 20 5 L 50 35 L 80 5 L 95 20 L 65 50 L 95 80 L 80 95 L 50 65 L 20 95 L 5 80 L 35 50 L 5 "
         "20 Z"},
        {"Plus",
         "M 38 0 L 62 0 L 62 38 L 100 38 L 100 62 L 62 62 L 62 100 L 38 100 L 38 62 L 0 62 L 0 38 "
         "L 38 38 Z"},
        {"Ring", "O 50 50 50 ! O 50 50 32"},
        {"Lightning", "M 58 0 L 18 56 L 44 56 L 34 100 L 82 38 L 55 38 L 70 0 Z"},
        {"Diamond", "M 50 0 L 90 50 L 50 100 L 10 50 Z"}}},
      {"Arrows",
       {{"Arrow Right", "M 0 35 L 55 35 L 55 15 L 100 50 L 55 85 L 55 65 L 0 65 Z"},
        {"Arrow Left", "M 100 35 L 45 35 L 45 15 L 0 50 L 45 85 L 45 65 L 100 65 Z"},
        {"Arrow Up", "M 35 100 L 35 45 L 15 45 L 50 0 L 85 45 L 65 45 L 65 100 Z"},
        {"Arrow Down", "M 35 0 L 35 55 L 15 55 L 50 100 L 85 55 L 65 55 L 65 0 Z"},
        {"Double Arrow",
         "M 0 50 L 25 20 L 25 38 L 75 38 L 75 20 L 100 50 L 75 80 L 75 62 L 25 62 L 25 80 Z"},
        {"Chevron", "M 10 0 L 45 0 L 95 50 L 45 100 L 10 100 L 60 50 Z"},
        {"Curved Arrow",
         "M 8 92 C 8 45 35 22 68 22 L 68 4 L 98 34 L 68 64 L 68 44 C 48 44 30 58 30 92 Z"}}},
      {"Speech Bubbles",
       {{"Speech Bubble",
         "M 15 5 L 85 5 C 93 5 100 12 100 20 L 100 60 C 100 68 93 75 85 75 L 45 75 L 20 98 L 25 75 "
         "L 15 75 C 7 75 0 68 0 60 L 0 20 C 0 12 7 5 15 5 Z"},
        {"Round Bubble",
         "M 50 5 C 78 5 100 22 100 42 C 100 62 78 79 50 79 C 44 79 38 78 33 77 L 12 95 L 18 72 C 7 "
         "65 0 54 0 42 C 0 22 22 5 50 5 Z"},
        {"Thought Bubble",
         "M 50 5 C 78 5 100 20 100 38 C 100 56 78 71 50 71 C 22 71 0 56 0 38 C 0 20 22 5 50 5 Z O "
         "22 82 8 O 9 95 5"},
        {"Shout Bubble", shout}}},
      {"Nature",
       {{"Leaf",
         "M 50 0 C 80 20 95 50 80 75 C 72 88 60 92 53 92 L 53 100 L 47 100 L 47 92 C 40 92 28 88 "
         "20 75 C 5 50 20 20 50 0 Z ! M 48.5 22 L 51.5 22 L 51.5 88 L 48.5 88 Z"},
        {"Sun", sun},
        {"Crescent Moon", "O 45 50 45 ! O 66 40 38"},
        {"Cloud",
         "M 25 80 C 10 80 0 70 0 58 C 0 46 10 37 22 37 C 24 20 38 10 54 10 C 70 10 82 20 85 34 C "
         "95 35 100 45 100 57 C 100 70 90 80 78 80 Z"},
        {"Raindrop",
         "M 50 0 C 60 25 85 45 85 68 C 85 87 69 100 50 100 C 31 100 15 87 15 68 C 15 45 40 25 50 0 "
         "Z"},
        {"Flower", flower},
        {"Tree",
         "M 50 0 L 85 45 L 68 45 L 92 75 L 56 75 L 56 100 L 44 100 L 44 75 L 8 75 L 32 45 L 15 45 "
         "Z"}}},
      {"Animals",
       {{"Fish",
         "M 0 50 C 15 25 45 15 70 32 L 96 12 L 88 50 L 96 88 L 70 68 C 45 85 15 75 0 50 Z ! O 20 "
         "45 4"},
        {"Cat",
         "M 15 10 L 35 30 C 45 27 55 27 65 30 L 85 10 L 88 50 C 92 75 72 95 50 95 C 28 95 8 75 12 "
         "50 Z ! O 36 58 6 ! O 64 58 6"},
        {"Bird",
         "M 0 40 C 15 30 35 32 50 50 C 65 32 85 30 100 40 C 85 40 65 48 50 70 C 35 48 15 40 0 40 "
         "Z"},
        {"Butterfly",
         "M 50 30 C 40 5 5 0 5 25 C 5 45 30 50 45 50 C 25 55 10 75 25 90 C 38 100 48 80 50 65 C 52 "
         "80 62 100 75 90 C 90 75 75 55 55 50 C 70 50 95 45 95 25 C 95 0 60 5 50 30 Z"},
        {"Paw Print",
         "M 50 50 C 68 50 82 66 82 80 C 82 92 70 96 60 94 C 55 93 52 91 50 91 C 48 91 45 93 40 94 "
         "C 30 96 18 92 18 80 C 18 66 32 50 50 50 Z O 18 42 10 O 37 22 11 O 63 22 11 O 82 42 10"},
        {"Rabbit",
         "O 50 72 26 M 34 52 C 22 30 24 2 34 2 C 44 2 46 30 44 50 Z M 66 52 C 78 30 76 2 66 2 C 56 "
         "2 54 30 56 50 Z"}}},
  };
  std::vector<Group<ShapePreset>> out;
  for (const Listed& g : library) {
    // A text that parse refuses is left out without a message, and its group is kept with the
    // shapes that remain. Groups and shapes keep the order of the table above.
    Group<ShapePreset> group{std::string(g.group), {}};
    for (const auto& [name, text] : g.shapes)
      if (auto path = parse(text)) group.items.push_back({std::string(name), std::move(*path)});
    out.push_back(std::move(group));
  }
  return out;
}

}  // namespace corvanthel_engine::presets::shapes
