// Parameter readers and the path, colour, fill and stroke JSON forms of the vector commands.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vector/vector_cmds.hpp"
#include "vector/vector_params.hpp"

namespace corvanthel_engine::vector_cmds {
namespace {

using params::number_value;

// Only the 26 ASCII capitals change, so bytes of UTF-8 text pass through and the result does not
// depend on the locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// A 32-bit value widened to a double; not finite: null.
json::Value f32(float v) { return std::isfinite(v) ? json::Value(double(v)) : json::Value(); }
// Kept apart from `f32` so that point coordinates go out at full double precision.
json::Value f64(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// The `[x, y]` form that `pt` reads. A coordinate that is not finite becomes null, which `pt` does
// not take as a number, so such an anchor does not read back.
json::Value point_json(const Point& p) { return json::Array{f64(p.x), f64(p.y)}; }

// The value 0..15 of a hex digit in either letter case; -1 marks any other character, and `color`
// tests for it before combining digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A channel 0..1 as a byte: clamped, times 255, rounded half away from zero; NaN gives 0.
unsigned channel_byte(float v) {
  // Must come before the clamp: `std::clamp` passes NaN through, and converting NaN to an integer
  // is undefined.
  if (std::isnan(v)) return 0;
  // For example 0.5 gives 127.5, which rounds to 128, and 1.7 is clamped to 1 and gives 255.
  return unsigned(std::min(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f), 255.0f));
}

// An RGB-mode colour. The fourth channel slot is not used by this mode and stays 0; alpha is held
// beside the channels.
Color rgb(float r, float g, float b, float a) {
  return Color{corvanthel_color::ColorMode::Rgb, {r, g, b, 0.0f}, a};
}

// The position of a name here is the numeric value of its `GradientStyle`; `gradient_from` turns
// an index into the enum and `fill_json` goes the other way.
constexpr std::span<const std::string_view> kStyles = decls::kGradientStyles;

// Starts from defaults and lets each readable key replace one of them. It cannot fail: a key or
// stop that does not read is passed over, so `parse_fill` accepts whatever it finds under
// "gradient".
Fill::Gradient gradient_from(const json::Value& g) {
  Fill::Gradient out;
  out.angle = 90.0f;
  // A factor, not per cent: 1 is what the JSON form calls 100.
  out.scale = 1.0f;
  out.align = true;
  const json::Value* stops = params::value_of(g, decls::kStops);
  if (stops != nullptr && stops->is_array()) {
    for (const json::Value& s : stops->as_array()) {
      // A stop needs a numeric position and a readable colour; one without them is dropped while
      // the others stay. An array with no usable stop therefore leaves the list empty, not the
      // black to white default.
      if (!s.is_array() || s.as_array().size() < 2 || !s.as_array()[0].is_number()) continue;
      const auto c = color(s.as_array()[1]);
      if (!c) continue;
      // Positions are kept as given and in the given order, neither clamped nor sorted.
      out.stops.emplace_back(float(number_value(s.as_array()[0])), *c);
    }
  } else {
    // Used only when `stops` is absent or is no array: opaque black at 0 to opaque white at 1.
    out.stops = {{0.0f, rgb(0, 0, 0, 1)}, {1.0f, rgb(1, 1, 1, 1)}};
  }
  // The search begins at index 1, so "linear" and unknown names alike leave the style that a new
  // `Fill::Gradient` starts with. Names must match in letter case.
  if (const json::Value* style = params::value_of(g, decls::kGradientStyle);
      style != nullptr && style->is_string())
    for (std::size_t i = 1; i < kStyles.size(); ++i)
      if (style->as_string() == kStyles[i]) out.style = corvanthel_doc::GradientStyle(i);
  if (auto a = params::given_number(g, decls::kGradientAngle)) out.angle = float(*a);
  // Per cent to a factor: 50 becomes 0.5. `fill_json` multiplies by 100 again.
  if (auto s = params::given_number(g, decls::kGradientScale)) out.scale = float(*s) / 100.0f;
  if (auto r = params::given_flag(g, decls::kReverse)) out.reverse = *r;
  return out;
}

// The index of `text` in `names`, "centre" counting as "center" when `centre` is set.
std::optional<std::size_t> index_of(std::span<const std::string_view> names, std::string_view text,
                                    bool centre = false) {
  // 1 is the position of "center" in `kAligns`, so the flag may be set only for that list.
  if (centre && text == "centre") return 1;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return i;
  return std::nullopt;
}

// A path, fill or stroke that does not read: the fault's text.
std::unexpected<EngineError> failure(std::string text) {
  return std::unexpected(EngineError::failed(std::move(text)));
}

}  // namespace

// Puts a message under the command's name as an invalid-parameters error; the mask commands use it
// to pass on what `parse_path` reported.
EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

// Works on a copy, so the caller's parameters stay as they were. An existing value under `key` is
// replaced, and parameters that are not an object count as an empty one.
json::Value with(const json::Value& params, std::string_view key, json::Value value) {
  json::Value out = params.is_object() ? params : json::Value(json::Object{});
  out.as_object().insert_or_assign(key, std::move(value));
  return out;
}

// Four corner radii, from `radii` if that key is found and otherwise from the single `radius`. A
// malformed `radii` gives nullopt at once and does not fall back to `radius`.
std::optional<std::array<double, 4>> radii(const json::Value& params) {
  if (const json::Value* r = params::value_of(params, decls::kRadii)) {
    if (r->is_number()) {
      const double v = number_value(*r);
      return std::array{v, v, v, v};
    }
    // Entries past the fourth are ignored; fewer than four, or a non-number among the first four,
    // make the whole value unreadable.
    if (!r->is_array() || r->as_array().size() < 4) return std::nullopt;
    const json::Array& a = r->as_array();
    std::array<double, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
      if (!a[i].is_number()) return std::nullopt;
      out[i] = number_value(a[i]);
    }
    return out;
  }
  if (auto v = params::given_number(params, decls::kRadius)) return std::array{*v, *v, *v, *v};
  return std::nullopt;
}

// Reads a point as `[x, y]` or as an object with `x` and `y`. Both numbers are required, and array
// entries after the second are ignored.
std::optional<Point> pt(const json::Value& value) {
  if (value.is_array()) {
    const json::Array& a = value.as_array();
    if (a.size() < 2 || !a[0].is_number() || !a[1].is_number()) return std::nullopt;
    return Point{number_value(a[0]), number_value(a[1])};
  }
  const auto x = params::given_number(value, decls::kPointX);
  const auto y = params::given_number(value, decls::kPointY);
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

// Takes several synonyms in any letter case. An unknown name gives nullopt, leaving the caller to
// decide whether that is an error.
std::optional<vec::PathOp> op_from(std::string_view name) {
  const std::string n = lower(name);
  if (n == "combine" || n == "add" || n == "union") return vec::PathOp::Combine;
  if (n == "subtract" || n == "minus") return vec::PathOp::Subtract;
  if (n == "intersect") return vec::PathOp::Intersect;
  if (n == "exclude" || n == "xor") return vec::PathOp::Exclude;
  // Not among the names in `kOps`, but `op_name` writes it, so a path written with this operation
  // can be read again.
  if (n == "join") return vec::PathOp::Join;
  return std::nullopt;
}

// Gives one fixed name for each operation, and `op_from` maps that name back to the same value.
std::string_view op_name(vec::PathOp op) {
  switch (op) {
    case vec::PathOp::Combine: return "combine";
    case vec::PathOp::Subtract: return "subtract";
    case vec::PathOp::Intersect: return "intersect";
    case vec::PathOp::Exclude: return "exclude";
    case vec::PathOp::Join: return "join";
  }
  // Reached only if `op` holds a value outside the cases above.
  return "combine";
}

// All or nothing: the first fault ends the reading with an error and no partial path is returned.
// An empty `subpaths` array is valid and gives a path without subpaths.
Result<vec::Path> parse_path(const json::Value& value) {
  const json::Value* subpaths = params::value_of(value, decls::kSubpaths);
  if (subpaths == nullptr || !subpaths->is_array()) return failure("path needs `subpaths`");
  vec::Path path;
  const json::Array& list = subpaths->as_array();
  path.subpaths.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json::Value* knots = params::value_of(list[i], decls::kKnots);
    if (knots == nullptr || !knots->is_array())
      return failure("subpath " + std::to_string(i) + " needs `knots`");
    vec::Subpath sub;
    sub.knots.reserve(knots->as_array().size());
    for (std::size_t j = 0; j < knots->as_array().size(); ++j) {
      const json::Value& k = knots->as_array()[j];
      // Both indexes count from 0, so "knot 0.2" is the third knot of the first subpath.
      const std::string where = "knot " + std::to_string(i) + "." + std::to_string(j);
      // The short form: a bare `[x, y]` becomes a corner knot without further keys.
      if (k.is_array()) {
        const auto p = pt(k);
        if (!p) return failure(where + ": expected [x, y]");
        sub.knots.push_back(vec::Knot::corner(*p));
        continue;
      }
      // The anchor is the one required part of an object knot, because the control points fall
      // back to it.
      const json::Value* a = params::value_of(k, decls::kAnchor);
      const auto anchor = a != nullptr ? pt(*a) : std::nullopt;
      if (!anchor) return failure(where + ": missing anchor");
      // A control point is the first of its keys holding a point, else the anchor.
      auto control = [&](const params::Decl& d) {
        // A key that is present but holds no point does not end the search: with "in" null and
        // "inCtrl" `[3, 4]` the control point is (3, 4).
        if (const json::Value* c = k.find(d.key))
          if (auto p = pt(*c)) return *p;
        for (std::string_view key : d.aliases)
          if (const json::Value* c = k.find(key))
            if (auto p = pt(*c)) return *p;
        return *anchor;
      };
      sub.knots.push_back({*anchor, control(decls::kInControl), control(decls::kOutControl),
                           params::read_flag(k, decls::kSmooth)});
    }
    // An absent or non-string `op` leaves the operation a new `Subpath` starts with, whereas an
    // unknown string is an error, since combining differently would change the shape unnoticed.
    if (const json::Value* op = params::value_of(list[i], decls::kSubpathOp);
        op != nullptr && op->is_string()) {
      const auto known = op_from(op->as_string());
      if (!known)
        return failure("subpath " + std::to_string(i) + ": unknown op `" + op->as_string() + "`");
      sub.op = *known;
    }
    sub.closed = params::read_flag(list[i], decls::kClosed);
    path.subpaths.push_back(std::move(sub));
  }
  // Looser than the subpath operation: a string that is not one of the even-odd spellings is
  // ignored and the rule a new `Path` starts with stays.
  const json::Value* rule = params::value_of(value, decls::kPathFillRule);
  if (rule != nullptr && rule->is_string()) {
    const std::string r = lower(rule->as_string());
    if (r == "evenodd" || r == "even-odd" || r == "even_odd")
      path.fill_rule = vec::FillRule::EvenOdd;
  }
  path.inverted = params::read_flag(value, decls::kInverted);
  return path;
}

// Writes the main key names that `parse_path` looks for, with knots in the long form, even for
// corners. Operation and fill rule come out in their one canonical spelling.
json::Value path_json(const vec::Path& path) {
  json::Array subpaths;
  subpaths.reserve(path.subpaths.size());
  for (const vec::Subpath& s : path.subpaths) {
    json::Array knots;
    knots.reserve(s.knots.size());
    for (const vec::Knot& k : s.knots)
      knots.push_back(json::Object{{"anchor", point_json(k.anchor)},
                                   {"in", point_json(k.in_ctrl)},
                                   {"out", point_json(k.out_ctrl)},
                                   {"smooth", k.smooth}});
    subpaths.push_back(
        json::Object{{"closed", s.closed}, {"knots", std::move(knots)}, {"op", op_name(s.op)}});
  }
  return json::Object{
      {"fillRule", path.fill_rule == vec::FillRule::EvenOdd ? "evenodd" : "nonzero"},
      {"inverted", path.inverted},
      {"subpaths", std::move(subpaths)}};
}

// Reads a hex string or an array of channels; nullopt tells `parse_fill` to try the other kinds of
// fill.
std::optional<Color> color(const json::Value& value) {
  if (value.is_string()) {
    std::string_view t = value.as_string();
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    // Only rrggbb and rrggbbaa are taken, so a three-digit short form such as "#fff" is refused.
    // The leading "#" is optional.
    if (t.size() != 6 && t.size() != 8) return std::nullopt;
    // Alpha starts at 1, and six digits fill just the first three entries, so such a colour is
    // opaque.
    std::array<float, 4> c{0, 0, 0, 1};
    for (std::size_t i = 0; i < t.size() / 2; ++i) {
      const int hi = hex_digit(t[2 * i]), lo = hex_digit(t[2 * i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // A digit pair maps 0..255 onto 0..1: "80" is 8 * 16 + 0 = 128, and 128 / 255 is about
      // 0.502.
      c[i] = float(hi * 16 + lo) / 255.0f;
    }
    return rgb(c[0], c[1], c[2], c[3]);
  }
  // The array form needs at least three entries; `[1, 0.5, 0]` is an opaque orange.
  if (!value.is_array() || value.as_array().size() < 3) return std::nullopt;
  const json::Array& a = value.as_array();
  // An entry that is not a number counts as 0, and numbers are not clamped here. A fourth entry
  // that is not a number therefore makes the colour fully transparent.
  auto at = [&](std::size_t i) { return a[i].is_number() ? float(number_value(a[i])) : 0.0f; };
  return rgb(at(0), at(1), at(2), a.size() > 3 ? at(3) : 1.0f);
}

// The colour is converted to RGB first, so one held in another mode reads back as RGB. The alpha
// pair is added only below 1: alpha 0.5 appends "80", and an opaque colour stays at six digits.
std::string hex(const Color& c) {
  const auto rgb3 = c.to_rgb();
  std::string out = "#";
  // `byte` must be 0..255 to index the digits; `channel_byte` keeps that range.
  auto pair = [&](unsigned byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
  };
  for (float v : rgb3) pair(channel_byte(v));
  if (c.alpha < 1.0f) pair(channel_byte(std::max(c.alpha, 0.0f)));
  return out;
}

// Has three outcomes: an error, an empty optional for "no fill", and a fill. Callers must test
// both levels before they use the fill.
Result<std::optional<Fill>> parse_fill(const json::Value& value) {
  if (value.is_null()) return std::optional<Fill>();
  // Tried first, since `color` gives nullopt for an object and lets the record forms below have
  // their turn.
  if (auto c = color(value)) return Fill{Fill::Solid{*c}};
  // Comes before the pattern, so an object holding both keys is read as a gradient.
  if (const json::Value* g = params::value_of(value, decls::kGradient[0]))
    return Fill{gradient_from(*g)};
  if (const json::Value* p = params::value_of(value, decls::kPatternName);
      p != nullptr && p->is_string()) {
    Fill::Pattern pattern;
    pattern.name = p->as_string();
    pattern.link = true;
    // The scale stands beside "pattern" in the same object, in per cent: 200 gives a factor of 2.
    // Without it the pattern's own starting scale stays.
    if (auto s = params::given_number(value, decls::kPatternScale))
      pattern.scale = float(*s) / 100.0f;
    return Fill{std::move(pattern)};
  }
  return failure("unrecognised fill " + json::write_compact(value));
}

// The counterpart of `parse_fill`: a solid becomes a hex string, the others an object named by its
// kind. A gradient's `align` and a pattern's `link` are not written; the reader sets both to true.
json::Value fill_json(const Fill& fill) {
  if (const auto* solid = std::get_if<Fill::Solid>(&fill.kind)) return hex(solid->color);
  if (const auto* g = std::get_if<Fill::Gradient>(&fill.kind)) {
    json::Array stops;
    for (const auto& [t, c] : g->stops) stops.push_back(json::Array{f32(t), hex(c)});
    // The enum value is used as an index, so one beyond the list is written as the first style
    // instead of reading past the end.
    const auto style = std::size_t(g->style);
    return json::Object{
        {"gradient", json::Object{{"stops", std::move(stops)},
                                  {"angle", f32(g->angle)},
                                  {"scale", f32(g->scale * 100.0f)},
                                  {"style", style < kStyles.size() ? kStyles[style] : kStyles[0]},
                                  {"reverse", g->reverse}}}};
  }
  // The only alternative expected to remain; `std::get` throws if the variant holds something
  // else.
  const auto& p = std::get<Fill::Pattern>(fill.kind);
  return json::Object{{"pattern", p.name}, {"scale", f32(p.scale * 100.0f)}};
}

// The stroke that `parse_stroke` builds on when a shape has none yet. Opacity is a factor here, so
// 1 means 100 per cent.
vec::ShapeStroke default_stroke(const Color& colour) {
  vec::ShapeStroke s;
  s.width = 3.0f;
  s.paint = Fill{Fill::Solid{colour}};
  s.opacity = 1.0f;
  s.align = vec::StrokeAlign::Center;
  s.cap = vec::LineCap::Butt;
  s.join = vec::LineJoin::Miter;
  s.miter_limit = 100.0f;
  s.dash_offset = 0.0f;
  return s;
}

// Merges `value` into a copy of `current`, so keys left out keep their values and a failure leaves
// the caller's stroke as it was. `colour` matters only when there is no current stroke.
Result<std::optional<vec::ShapeStroke>> parse_stroke(const json::Value& value,
                                                     const std::optional<vec::ShapeStroke>& current,
                                                     const Color& colour) {
  // Null and false both mean "no stroke", which is a successful result and not an error.
  if (value.is_null() || (value.is_bool() && !value.as_bool()))
    return std::optional<vec::ShapeStroke>();
  vec::ShapeStroke s = current ? *current : default_stroke(colour);
  // Anything else that is not an object, such as true, asks for a stroke without details: the
  // current one or the default.
  if (!value.is_object()) return s;
  if (auto w = params::given_number(value, decls::kStrokeWidth))
    s.width = std::max(float(*w), 0.0f);
  const json::Value* paint = params::value_of(value, decls::kStrokePaint);
  if (paint != nullptr) {
    // `parse_fill` reads null as an empty optional, and the double dereference below would then
    // have nothing to take. Refusing null here keeps that valid.
    if (paint->is_null()) return failure("stroke colour cannot be null");
    auto fill = parse_fill(*paint);
    if (!fill) return std::unexpected(std::move(fill.error()));
    s.paint = std::move(**fill);
  }
  // Per cent to a factor, then clamped: 50 gives 0.5 and 150 gives 1.
  if (auto o = params::given_number(value, decls::kStrokeOpacity))
    s.opacity = std::clamp(float(*o / 100.0), 0.0f, 1.0f);
  // The three named choices share one loop; the address of the declaration tells which field to
  // set. A value that is not a string is ignored, but an unknown name is an error.
  for (const params::Decl* c : {&decls::kStrokeAlign, &decls::kStrokeCap, &decls::kStrokeJoin}) {
    const json::Value* v = params::value_of(value, *c);
    if (v == nullptr || !v->is_string()) continue;
    // The position in the choices becomes the enum value, so "outside" at index 2 gives
    // `StrokeAlign(2)`. Only the alignment accepts "centre".
    const auto i = index_of(c->choices, v->as_string(), c == &decls::kStrokeAlign);
    if (!i) return failure("unknown " + std::string(c->key) + " `" + v->as_string() + "`");
    if (c == &decls::kStrokeAlign) s.align = vec::StrokeAlign(*i);
    if (c == &decls::kStrokeCap) s.cap = vec::LineCap(*i);
    if (c == &decls::kStrokeJoin) s.join = vec::LineJoin(*i);
  }
  // Limits below 1 are raised to 1, the smallest ratio of miter length to stroke width.
  if (auto m = params::given_number(value, decls::kMiterLimit))
    s.miter_limit = std::max(float(*m), 1.0f);
  // Null or an empty array makes the line solid, an array replaces the old dashes, and a missing
  // key keeps them. Negative lengths become 0 and non-numbers are dropped, so `[2, "x", -1]` gives
  // 2 and 0.
  if (const json::Value* d = params::value_of(value, decls::kDashes)) {
    if (d->is_null()) {
      s.dashes.clear();
    } else if (d->is_array()) {
      s.dashes.clear();
      for (const json::Value& e : d->as_array())
        if (e.is_number()) s.dashes.push_back(std::max(float(number_value(e)), 0.0f));
    } else {
      return failure("`dashes` must be an array (multiples of the width)");
    }
  }
  if (auto o = params::given_number(value, decls::kDashOffset)) s.dash_offset = float(*o);
  return s;
}

// Writes the form that `parse_stroke` reads, with opacity back in per cent. The paint goes under
// "fill", which the reader accepts as an alias of "color".
json::Value stroke_json(const vec::ShapeStroke& s) {
  json::Array dashes;
  for (float d : s.dashes) dashes.push_back(f32(d));
  using decls::kAligns, decls::kCaps, decls::kJoins;
  // The name lookups cap the index at 2, the last entry of each three-name list, so an enum value
  // beyond it cannot read past the array.
  return json::Object{{"width", f32(s.width)},
                      {"fill", fill_json(s.paint)},
                      {"opacity", f32(s.opacity * 100.0f)},
                      {"align", kAligns[std::min<std::size_t>(std::size_t(s.align), 2)]},
                      {"cap", kCaps[std::min<std::size_t>(std::size_t(s.cap), 2)]},
                      {"join", kJoins[std::min<std::size_t>(std::size_t(s.join), 2)]},
                      {"miterLimit", f32(s.miter_limit)},
                      {"dashes", std::move(dashes)},
                      {"dashOffset", f32(s.dash_offset)}};
}

}  // namespace corvanthel_engine::vector_cmds
