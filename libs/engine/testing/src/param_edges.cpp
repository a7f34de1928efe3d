/*
 * Turns a command's parameter declarations into JSON parameter objects that try the boundaries of
 * each key. kind_of reduces a declaration to a shape; from that shape, ordinary makes one
 * plausible value, and edges_of makes a list of boundary, extreme and wrongly typed ones. keys_of
 * flattens the declarations into dotted paths, and ordinary_params builds the base object that the
 * cases start from. A Cases object computes base, keys and edges once, then makes a case on
 * request from an index, by placing one or two edge values in a copy of the base. The same
 * specification, reach and index therefore give the same case, and a failing one can be made again
 * from its number.
 */
#include "corvanthel_engine_testing/param_edges.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

namespace corvanthel_engine::edges {

namespace {

using params::Decl;

// What a key's value is, as its declaration's type, word and key tell.
enum class Shape { Number, Bool, Choice, Color, Text, Points, Tuple, List, Example, Record, Any };

// The result of kind_of. Read lo and hi only while ranged is set: a word that fails halfway
// through leading_range can leave numbers in them.
struct Kind {
  Shape shape = Shape::Any;
  double lo = 0, hi = 0;
  bool ranged = false;
  std::vector<std::string> parts;  // a tuple's element names
  json::Value example;             // an example the word gives
};

// The cast matters, since std::isalnum is undefined for a negative char, such as a byte of a
// multi-byte character. A '?' is kept as part of the name.
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '?' || c == '_'; }

// The element names of a word "[a,b,…]" of two names or more.
std::optional<std::vector<std::string>> tuple_parts(std::string_view word) {
  // Five characters is the shortest form with two names, "[a,b]".
  if (word.size() < 5 || word.front() != '[' || word.back() != ']') return std::nullopt;
  std::vector<std::string> parts(1);
  for (char c : word.substr(1, word.size() - 2)) {
    if (c == ',') {
      // An empty name, as in "[a,,b]", rejects the whole word rather than being skipped, so the
      // number of parts stays the tuple's length.
      if (parts.back().empty()) return std::nullopt;
      parts.emplace_back();
    } else if (is_name_char(c)) {
      parts.back() += c;
    } else {
      // A space, dot, ellipsis or inner bracket means this is no plain tuple; kind_of then goes on
      // to its later tests, where "[1.5,2]" becomes a List.
      return std::nullopt;
    }
  }
  // A single name such as "[name]" is left for the List test of kind_of, and "[a,b,]" fails on its
  // empty last name.
  if (parts.size() < 2 || parts.back().empty()) return std::nullopt;
  return parts;
}

// A range "lo..hi" at the start of a word ("1..5000 px", "0..100").
bool leading_range(std::string_view word, double& lo, double& hi) {
  // The low bound must fill all the text before the dots, while the high bound may be followed by
  // a unit. "1..5000 px" gives 1 and 5000, but "w 1..5" fails because strtod cannot read "w 1".
  const auto dots = word.find("..");
  if (dots == std::string_view::npos || dots == 0) return false;
  const std::string low(word.substr(0, dots));
  std::string rest(word.substr(dots + 2));
  // Also accepts the inclusive form "0..=100".
  if (!rest.empty() && rest.front() == '=') rest.erase(0, 1);
  char* end = nullptr;
  lo = std::strtod(low.c_str(), &end);
  if (end == low.c_str() || *end != '\0') return false;
  const char* r = rest.c_str();
  hi = std::strtod(r, &end);
  // Requires a digit sequence after the dots and finite bounds in order, since strtod would also
  // take words such as "inf". Equal bounds pass, so callers can meet a range of zero width.
  return end != r && std::isfinite(lo) && std::isfinite(hi) && lo <= hi;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

bool path_key(std::string_view key) {
  return one_of(key, {"path", "file", "folder", "dir", "input", "output", "destination", "droplet",
                      "mapPath", "profile", "script"});
}

// Declarations with a definite type are settled by the switch. Typed, Json and Name ones are
// judged by their word and key, where the first matching test wins, so the order of the tests
// below is part of the result.
Kind kind_of(const Decl& d) {
  Kind k;
  switch (d.type) {
    case Decl::Type::Number:
      k.shape = Shape::Number;
      k.lo = d.lo;
      k.hi = d.hi;
      // Equal or reversed bounds count as no range here.
      k.ranged = d.lo < d.hi;
      return k;
    case Decl::Type::Bool: k.shape = Shape::Bool; return k;
    case Decl::Type::Choice: k.shape = Shape::Choice; return k;
    case Decl::Type::Color: k.shape = Shape::Color; return k;
    case Decl::Type::Text: k.shape = Shape::Text; return k;
    case Decl::Type::Record: k.shape = Shape::Record; return k;
    case Decl::Type::Typed:
    case Decl::Type::Json:
    case Decl::Type::Name: break;
  }
  const std::string_view w = d.word;
  // Comes before the bracket tests: a "points" key with the word "[x,y]" would otherwise become a
  // Tuple, and "[[x,y]]" a List.
  if (d.key == "points" || w.starts_with("[[")) {
    k.shape = Shape::Points;
    return k;
  }
  // Comes before the List test, which would take every "[a,b]" too.
  if (auto parts = tuple_parts(w)) {
    k.shape = Shape::Tuple;
    k.parts = std::move(*parts);
    return k;
  }
  if (leading_range(w, k.lo, k.hi)) {
    k.shape = Shape::Number;
    k.ranged = true;
    return k;
  }
  // The word gave no range, so the declared one is used. It takes effect only if a later test
  // settles on Number, the one shape whose range is read.
  if (d.ranged && d.lo < d.hi) {
    k.lo = d.lo;
    k.hi = d.hi;
    k.ranged = true;
  }
  // A word-less declaration with a fallback is taken as a number, because the fallback is numeric.
  if (one_of(w, {"px", "pt", "%", "deg", "n", "u32", "i32", "u64", "index", "id", "ppi", "mm", "in",
                 "factor", "number", "step", "layerId", "doc", "units"}) ||
      (w.empty() && d.has_fallback) || w.starts_with("pt|") || w.starts_with("1/1000")) {
    k.shape = Shape::Number;
    return k;
  }
  if (one_of(w, {"bool", "true"})) {
    k.shape = Shape::Bool;
    return k;
  }
  if (w == "color") {
    k.shape = Shape::Color;
    return k;
  }
  if (one_of(w, {"str", "string", "name", "char", "text", "folder", "path", "script file"}) ||
      path_key(d.key)) {
    k.shape = Shape::Text;
    return k;
  }
  // Reached by bracketed words that are not tuples. The single example item is a text when the
  // word mentions "str" or "name", otherwise the number 1; edges_of later repeats it for the long
  // list.
  if (w.starts_with("[") && w.ends_with("]")) {
    k.shape = Shape::List;
    k.example = w.find("str") != std::string_view::npos || w.find("name") != std::string_view::npos
                    ? json::Array{json::Value("x")}
                    : json::Array{json::Value(1)};
    return k;
  }
  // A word that is itself a JSON object, such as {"w":4}, serves as its own example. Scalars and
  // words that do not parse stay Any.
  if (auto parsed = json::parse(w); parsed && (parsed->is_object() || parsed->is_array())) {
    k.shape = Shape::Example;
    k.example = std::move(*parsed);
    return k;
  }
  return k;
}

// An ordinary value of a tuple element, by its name.
double ordinary_part(std::string_view name, std::size_t i, const std::vector<std::string>& parts) {
  // Six parts starting with "a" give 1,0,0,1,0,0, the identity map, which leaves coordinates
  // unchanged. The other names are chosen to fit together: [x0,y0,x1,y1] gives 4,4,8,8, a box with
  // a positive size, and [startChar,endChar] gives 0,2, a span that is not empty.
  if (parts.size() == 6 && parts[0] == "a") return i == 0 || i == 3 ? 1 : 0;  // an affine map
  if (one_of(name, {"w", "h", "x1", "y1"})) return 8;
  if (one_of(name, {"endChar"})) return 2;
  // Only a leading "r" gets 1, so [r,g,b] becomes 1,0,0.
  if (one_of(name, {"startChar", "r", "g", "b"})) return i == 0 && name == "r" ? 1 : 0;
  return 4;
}

json::Value ordinary_tuple(const std::vector<std::string>& parts) {
  json::Array out;
  for (std::size_t i = 0; i < parts.size(); ++i) out.push_back(ordinary_part(parts[i], i, parts));
  return out;
}

json::Value points_of(std::initializer_list<std::pair<double, double>> points) {
  json::Array out;
  for (const auto& [x, y] : points) out.push_back(json::Array{json::Value(x), json::Value(y)});
  return out;
}

// The word's hints are tried in order: four corners of a square, the two ends of a 0 to 255 curve,
// the two ends of a 0 to 100 range, and otherwise a short diagonal. Each result has at least two
// points, which points_edges relies on when it takes the first.
json::Value ordinary_points(std::string_view word) {
  if (word.find("\u00d74") != std::string_view::npos) return points_of({{2, 2}, {20, 2}, {20, 20}, {2, 20}});
  if (word.find("in,out") != std::string_view::npos) return points_of({{0, 0}, {255, 255}});
  if (word.find("0..100") != std::string_view::npos) return points_of({{0, 0}, {100, 100}});
  return points_of({{4, 4}, {12, 12}});
}

// A list of `count` items repeating those of `few`, made when a case places it.
Edge repeated(const json::Value& few, std::size_t count, std::string what) {
  // With no item to repeat, the edge is a plain empty list.
  if (!few.is_array() || few.as_array().empty())
    return {json::Value(json::Array{}), std::move(what)};
  // Only the short list and the count are stored; Edge::made expands them. Keeping it so means
  // that the edge lists held by Cases do not carry millions of values.
  return {few, std::move(what), count};
}

// The numbers past every range: zero, negative zero, ±1e6, ±3e9, ±1e308 and the largest integers.
std::vector<Edge> extreme_numbers() {
  // The last three are built from integer types because a double cannot hold them exactly: i64 max
  // would round up to 2^63. -0.0 must be a double to keep its sign. ±3e9 lies outside the signed
  // 32-bit range, and 1e308 is finite but becomes infinite when doubled.
  return {{json::Value(0), "0"},
          {json::Value(-0.0), "-0"},
          {json::Value(0.5), "0.5"},
          {json::Value(1e6), "1e6"},
          {json::Value(-1e6), "-1e6"},
          {json::Value(3e9), "3e9"},
          {json::Value(-3e9), "-3e9"},
          {json::Value(1e308), "1e308"},
          {json::Value(-1e308), "-1e308"},
          {json::Value(std::numeric_limits<std::int64_t>::max()), "i64 max"},
          {json::Value(std::numeric_limits<std::int64_t>::min()), "i64 min"},
          {json::Value(std::numeric_limits<std::uint64_t>::max()), "u64 max"}};
}

// Picks the accessor that matches the stored kind. Callers check is_number first, since the
// default branch reads anything else as a float.
double number_of(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::UInt: return double(v.as_uint());
    case json::Kind::Int: return double(v.as_int());
    default: return v.as_float();
  }
}

std::string long_text() { return std::string(100'000, 'a'); }

// Values of every type but `shape`'s own.
std::vector<Edge> wrong_types(Shape shape) {
  // Shapes that share a JSON type are skipped together: Text, Choice and Color are all strings,
  // and Points, Tuple and List are all arrays. Any skips nothing and gets all six values.
  std::vector<Edge> out;
  out.push_back({json::Value{}, "null"});
  if (shape != Shape::Bool) out.push_back({json::Value(true), "true"});
  if (shape != Shape::Text && shape != Shape::Choice && shape != Shape::Color)
    out.push_back({json::Value("x"), "\"x\""});
  if (shape != Shape::Number) out.push_back({json::Value(1), "1"});
  if (shape != Shape::Points && shape != Shape::Tuple && shape != Shape::List)
    out.push_back({json::Value(json::Array{}), "[]"});
  if (shape != Shape::Record && shape != Shape::Example)
    out.push_back({json::Value(json::Object{}), "{}"});
  return out;
}

void add_number(std::vector<Edge>& out, double v, std::string what) {
  out.push_back({json::Value(v), std::move(what)});
}

// fmt writes the fewest digits that read back as the same double, so 0.1 is labelled "0.1".
std::string shortest(double v) {
  std::string s = fmt::format("{}", v);
  return s;
}

std::vector<Edge> number_edges(const Decl& d, const Kind& k) {
  std::vector<Edge> out;
  if (d.has_fallback) add_number(out, d.fallback, "default " + shortest(d.fallback));
  if (k.ranged) {
    // A step of 1 needs whole bounds at least 2 apart, so that a whole number fits between them or
    // the two inner values meet in the middle. For 1..5000 the values are 1, 5000, 2, 4999, 0 and
    // 5001. For 0..1 the step is a hundredth of the span, giving 0.01, 0.99, -0.01 and 1.01.
    const bool whole = std::floor(k.lo) == k.lo && std::floor(k.hi) == k.hi && k.hi - k.lo >= 2;
    // The lower limit of 1e-3 keeps the step from vanishing on a narrow or zero-width range:
    // 0..0.05 would give 0.0005 and uses 0.001.
    const double step = whole ? 1.0 : std::max((k.hi - k.lo) / 100.0, 1e-3);
    add_number(out, k.lo, "low bound " + shortest(k.lo));
    add_number(out, k.hi, "high bound " + shortest(k.hi));
    add_number(out, k.lo + step, "inside the low bound");
    add_number(out, k.hi - step, "inside the high bound");
    add_number(out, k.lo - step, "past the low bound");
    add_number(out, k.hi + step, "past the high bound");
  }
  for (Edge& e : extreme_numbers()) out.push_back(std::move(e));
  return out;
}

std::vector<Edge> tuple_edges(const Kind& k) {
  std::vector<Edge> out;
  const json::Value base = ordinary_tuple(k.parts);
  // Each extreme is tried twice, in every element and in the first alone, so that one bad element
  // among ordinary ones is seen as well. Twelve extremes give 24 values, and the four after the
  // loop make 28.
  for (const Edge& e : extreme_numbers()) {
    json::Array all(k.parts.size(), *e.value);
    out.push_back({json::Value(std::move(all)), "every element " + e.what});
    json::Array first = base.as_array();
    // Index 0 exists because tuple_parts accepts no fewer than two names.
    first[0] = *e.value;
    out.push_back({json::Value(std::move(first)), "first element " + e.what});
  }
  out.push_back({json::Value(json::Array{}), "[]"});
  out.push_back({json::Value(json::Array{json::Value(4)}), "one element"});
  // The elements are ordinary, so only the length is wrong: [x,y,w,h] becomes [4,4,8,8,4].
  json::Array longer = base.as_array();
  longer.push_back(4);
  out.push_back({json::Value(std::move(longer)), "one element too many"});
  out.push_back({json::Value(json::Array(k.parts.size(), json::Value("x"))), "texts"});
  return out;
}

std::vector<Edge> points_edges(const Decl& d, const Reach& reach) {
  std::vector<Edge> out;
  const json::Value few = ordinary_points(d.word);
  out.push_back({json::Value(json::Array{}), "no points"});
  out.push_back({json::Value(json::Array{few.as_array().front()}), "one point"});
  out.push_back(repeated(few, 10'000, "10^4 points"));
  // Left to the caller's choice, because every case made from this edge builds a million points.
  if (reach.million_points) out.push_back(repeated(few, 1'000'000, "10^6 points"));
  // The first pair stretches from -e to e, so at 1e308 its width overflows to infinity although
  // each coordinate is finite. The second mixes a far and a near coordinate in each point.
  for (double e : {1e6, 3e9, 1e308}) {
    out.push_back({points_of({{-e, -e}, {e, e}}), fmt::format("across ±{}", e)});
    out.push_back({points_of({{e, 4}, {4, e}}), fmt::format("at {}", e)});
  }
  // Both points compare equal, so the shape has no extent, and only the sign of zero differs.
  out.push_back({points_of({{0, 0}, {-0.0, -0.0}}), "at 0 and -0"});
  out.push_back({json::Value(json::Array{json::Value(json::Array{json::Value("x"), json::Value(1)})}),
                 "a point of texts"});
  out.push_back({json::Value(json::Array{json::Value(json::Array{json::Value(1)})}), "a point of one number"});
  out.push_back({json::Value(json::Array{json::Value(1), json::Value(2)}), "numbers, not points"});
  return out;
}

std::vector<Edge> text_edges(const Decl& d) {
  // The last text holds characters of two, three and four bytes in UTF-8, so its byte length
  // differs from its character count.
  std::vector<Edge> out = {{json::Value(""), "\"\""},
                           {json::Value(long_text()), "100,000 characters"},
                           {json::Value("x"), "\"x\""},
                           {json::Value("\u00e9\u6f22\U0001F600"), "multi-byte characters"}};
  if (path_key(d.key)) out.push_back({json::Value("walk/deeper/x.png"), "a folder that does not exist"});
  return out;
}

std::vector<Edge> choice_edges(const Decl& d) {
  std::vector<Edge> out;
  for (std::string_view w : d.choices) {
    // An ellipsis in the declaration marks that the list goes on and is not a word to send.
    if (w.find("\u2026") != std::string_view::npos || w == "...") continue;
    // For a choice, flag means that the words are numbers: "72" is sent as the number 72, with the
    // word kept as the label. For a Bool declaration the same field is the ordinary value.
    if (d.flag) {
      double v = 0;
      if (auto parsed = json::parse(w); parsed && parsed->is_number()) v = number_of(*parsed);
      out.push_back({json::Value(v), std::string(w)});
    } else {
      out.push_back({json::Value(std::string(w)), std::string(w)});
    }
  }
  out.push_back({json::Value(""), "\"\""});
  out.push_back({json::Value("noSuchWord"), "an unknown word"});
  out.push_back({json::Value(long_text()), "100,000 characters"});
  return out;
}

}  // namespace

// The SplitMix64 generator. The state is the caller's and moves on by an odd constant at each
// call, and the mixing steps can be undone, so results repeat only after 2^64 calls. The same seed
// gives the same sequence on every platform.
std::uint64_t next_random(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Expands an edge from repeated: two points with a length of 5 give a,b,a,b,a. A length of 0
// returns the value as it is, and an empty optional passes through, which place takes as a request
// to remove the key.
std::optional<json::Value> Edge::made() const {
  if (length == 0 || !value || !value->is_array() || value->as_array().empty()) return value;
  const json::Array& items = value->as_array();
  json::Array out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) out.push_back(items[i % items.size()]);
  return json::Value(std::move(out));
}

// Joins the path with dots, as in "a.b". add_keys also uses the result to recognise duplicate
// keys.
std::string Key::name() const {
  std::string out;
  for (const std::string& p : path) out += (out.empty() ? "" : ".") + p;
  return out;
}

// Returns nothing when the declaration gives no ground for a value; callers then leave the key out
// instead of inventing one.
std::optional<json::Value> ordinary(const Decl& d) {
  const Kind k = kind_of(d);
  switch (k.shape) {
    case Shape::Number:
      if (d.has_fallback) return json::Value(d.fallback);
      // The value nearest to 1 within the range: 10..50 gives 10, 0..0.5 gives 0.5 and -5..5 gives
      // 1.
      if (k.ranged) return json::Value(std::clamp(1.0, k.lo, k.hi));
      return json::Value(1);
    case Shape::Bool: return json::Value(d.flag);
    case Shape::Choice:
      if (!d.choice_default.empty()) return json::Value(std::string(d.choice_default));
      if (d.choices.empty()) return std::nullopt;
      if (d.flag) {
        auto parsed = json::parse(d.choices.front());
        return parsed ? std::optional<json::Value>(*parsed) : std::nullopt;
      }
      return json::Value(std::string(d.choices.front()));
    case Shape::Color: return json::Value("#336699");
    case Shape::Text: return json::Value(path_key(d.key) ? "walk.png" : "x");
    case Shape::Points: return ordinary_points(d.word);
    case Shape::Tuple: return ordinary_tuple(k.parts);
    case Shape::List:
    case Shape::Example: return k.example;
    case Shape::Record: {
      // Only fields that must be given are filled, and nested records recurse through ordinary. A
      // field without an ordinary value is omitted.
      json::Object fields;
      for (const Decl& f : d.fields())
        if (!f.optional && !f.optional_key && !f.has_fallback && f.default_word.empty())
          if (auto v = ordinary(f)) fields.insert_or_assign(f.key, std::move(*v));
      // A list of records becomes an array of one record, the form that repeated needs in
      // edges_of.
      if (d.list) return json::Value(json::Array{json::Value(std::move(fields))});
      return json::Value(std::move(fields));
    }
    case Shape::Any: return std::nullopt;
  }
  return std::nullopt;
}

// The shape's own values come first, then the wrong types, then the key left out. The result is
// therefore never empty, whatever the declaration.
std::vector<Edge> edges_of(const Decl& d, const Reach& reach) {
  const Kind k = kind_of(d);
  std::vector<Edge> out;
  switch (k.shape) {
    case Shape::Number: out = number_edges(d, k); break;
    case Shape::Bool: out = {{json::Value(true), "true"}, {json::Value(false), "false"}}; break;
    case Shape::Choice: out = choice_edges(d); break;
    case Shape::Color:
      out = {{json::Value("#000000"), "black"},
             {json::Value("#ffffff"), "white"},
             {json::Value("#zzzzzz"), "not hexadecimal"},
             {json::Value(""), "\"\""},
             {json::Value(long_text()), "100,000 characters"},
             {json::Value(json::Array{json::Value(1e308), json::Value(-3e9), json::Value(0)}), "far components"}};
      break;
    case Shape::Text: out = text_edges(d); break;
    case Shape::Points: out = points_edges(d, reach); break;
    case Shape::Tuple: out = tuple_edges(k); break;
    case Shape::List:
      out = {{json::Value(json::Array{}), "[]"},
             repeated(k.example, 10'000, "10^4 items"),
             {json::Value(json::Array{json::Value(3e9), json::Value(-1e308)}), "far numbers"},
             {json::Value(json::Array{json::Value(long_text())}), "a text of 100,000 characters"}};
      break;
    case Shape::Example: {
      out.push_back({k.example, "the example"});
      // Works on a fresh copy for each extreme and replaces the numbers of the outermost level
      // only, keeping other members: {"w":4,"mode":"x"} becomes {"w":1e6,"mode":"x"}. An example
      // without such numbers adds nothing here.
      for (const Edge& e : extreme_numbers()) {
        json::Value v = k.example;
        bool changed = false;
        if (v.is_object())
          for (auto& [name, member] : v.as_object())
            if (member.is_number()) member = *e.value, changed = true;
        if (v.is_array())
          for (json::Value& member : v.as_array())
            if (member.is_number()) member = *e.value, changed = true;
        if (changed) out.push_back({std::move(v), "its numbers " + e.what});
      }
      break;
    }
    case Shape::Record:
      out.push_back({json::Value(json::Object{}), "{}"});
      if (d.list) {
        // The dereference holds because ordinary returns a value for every Record, even one with
        // no required fields.
        const json::Value one = *ordinary(d);
        out.push_back({json::Value(json::Array{}), "[]"});
        out.push_back(repeated(one, 10'000, "10^4 records"));
      }
      break;
    case Shape::Any:
      out = {{json::Value(0), "0"},
             {json::Value(-3e9), "-3e9"},
             {json::Value(1e308), "1e308"},
             {json::Value(""), "\"\""},
             {json::Value(long_text()), "100,000 characters"},
             {json::Value(json::Array{json::Value(1e308)}), "[1e308]"},
             repeated(json::Array{json::Value(0)}, 10'000, "10^4 zeros")};
      break;
  }
  for (Edge& e : wrong_types(k.shape)) out.push_back(std::move(e));
  // An edge without a value means that the key is absent, which differs from the null among the
  // wrong types.
  out.push_back({std::nullopt, "left out"});
  return out;
}

namespace {

// A join that starts another form or object of the command.
bool starts_other_form(Decl::Join j) {
  using J = Decl::Join;
  return j == J::Form || j == J::Object || j == J::Shape || j == J::TightObject || j == J::SpacedObject;
}
// The declaration is an alternative to the one before it, so ordinary_params must not send both.
bool instead_of_previous(Decl::Join j) { return j == Decl::Join::Or || j == Decl::Join::Tight; }

bool required(const Decl& d) {
  return !d.optional && !d.optional_key && !d.has_fallback && d.default_word.empty() &&
         d.choice_default.empty();
}

// Walks the declarations depth first, so a record's key comes before those of its fields. When a
// dotted name occurs twice, as it can in two forms of a command, the first declaration wins and
// the later one is skipped along with its fields.
void add_keys(std::vector<Key>& out, std::vector<std::string> prefix, std::span<const Decl> decls,
              std::unordered_set<std::string>& seen) {
  for (const Decl& d : decls) {
    std::vector<std::string> path = prefix;
    path.emplace_back(d.key);
    // The key points at the declaration without copying it, so the declarations must outlive the
    // keys.
    Key k{path, &d};
    if (!seen.insert(k.name()).second) continue;
    out.push_back(k);
    // Lists of records are not entered: place walks through objects only and would replace the
    // array with an object.
    if (d.type == Decl::Type::Record && !d.list) add_keys(out, path, d.fields(), seen);
  }
}

}  // namespace

std::vector<Key> keys_of(const CommandSpec& spec) {
  std::vector<Key> out;
  std::unordered_set<std::string> seen;
  add_keys(out, {}, spec.decls, seen);
  return out;
}

json::Object ordinary_params(const CommandSpec& spec) {
  json::Object out;
  for (std::size_t i = 0; i < spec.decls.size(); ++i) {
    const Decl& d = spec.decls[i];
    // Only the first form is filled, since mixing keys of two forms would not be an ordinary call.
    // The first declaration is exempt because there is nothing before it to end.
    if (i > 0 && starts_other_form(d.join)) break;
    if (instead_of_previous(d.join) || !required(d)) continue;
    if (auto v = ordinary(d)) out.insert_or_assign(d.key, std::move(*v));
  }
  return out;
}

// Walks to the parent of the last path element, then sets or erases that element. The path must
// not be empty. With path a.b and value 5, {} becomes {"a":{"b":5}}.
void place(json::Object& params, const std::vector<std::string>& path,
           std::optional<json::Value> value) {
  json::Object* at = &params;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    json::Value* inner = at->find(path[i]);
    if (!inner || !inner->is_object()) {
      // Removing a key under a missing parent changes nothing, so no empty parent is created. When
      // setting, a parent that is not an object is replaced by one.
      if (!value) return;
      inner = &at->insert_or_assign(path[i], json::Object{});
    }
    at = &inner->as_object();
  }
  if (value)
    at->insert_or_assign(path.back(), std::move(*value));
  else
    at->erase(path.back());
}

// edges_ runs parallel to keys_, and singles_ lists each (key, edge) position in key order, so
// that one number can select a case.
Cases::Cases(const CommandSpec& spec, const Reach& reach)
    : base_(ordinary_params(spec)), keys_(keys_of(spec)) {
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    edges_.push_back(edges_of(*keys_[k].decl, reach));
    for (std::size_t e = 0; e < edges_.back().size(); ++e) singles_.emplace_back(k, e);
  }
}

Case Cases::single(std::size_t i) const {
  // Index 0 is the unchanged base and the edges start at 1. With keys of 3 and 2 edges, index 4
  // reads singles_[3], the first edge of the second key. The index must not exceed the size of
  // singles_.
  if (i == 0) return {json::Value(base_), "ordinary parameters"};
  const auto [k, e] = singles_[i - 1];
  json::Object params = base_;
  place(params, keys_[k].path, edges_[k][e].made());
  return {json::Value(std::move(params)), keys_[k].name() + ": " + edges_[k][e].what};
}

Case Cases::pair(std::size_t ka, std::size_t a, std::size_t kb, std::size_t b) const {
  json::Object params = base_;
  // The order counts when one key lies inside the other. Setting a to 1 and then a.b to 2 gives
  // {"a":{"b":2}}; the other way round, the 1 would wipe out the inner value.
  place(params, keys_[ka].path, edges_[ka][a].made());
  place(params, keys_[kb].path, edges_[kb][b].made());
  return {json::Value(std::move(params)), keys_[ka].name() + ": " + edges_[ka][a].what + ", " +
                                              keys_[kb].name() + ": " + edges_[kb][b].what};
}

std::size_t Cases::pair_count() const {
  std::size_t total = singles_.size(), same = 0;
  for (const auto& e : edges_) same += e.size() * e.size();
  // The square counts ordered pairs of edges; taking away those within one key and halving leaves
  // each pair of different keys once. Sizes 2, 3 and 4 give (81 - 29) / 2 = 26, which is 6 + 8 +
  // 12.
  return (total * total - same) / 2;
}

Case Cases::pair(std::size_t i) const {
  // The pairs in order: key a before key b, each value of a with each of b.
  for (std::size_t ka = 0; ka < keys_.size(); ++ka)
    for (std::size_t kb = ka + 1; kb < keys_.size(); ++kb) {
      const std::size_t n = edges_[ka].size() * edges_[kb].size();
      // With sizes 2, 3 and 4, index 8 passes the first block of 6 and becomes 2 in the block of
      // keys 0 and 2, giving edge 2 / 4 = 0 of the first and 2 % 4 = 2 of the second. The divisor
      // is not zero, since i < n means that both lists have entries.
      if (i < n) return pair(ka, i / edges_[kb].size(), kb, i % edges_[kb].size());
      i -= n;
    }
  // An index past the last pair gives the ordinary parameters.
  return single(0);
}

std::vector<std::size_t> Cases::sampled_pairs(std::uint64_t seed, std::size_t count) const {
  const std::size_t n = pair_count();
  std::vector<std::size_t> out;
  // Besides returning every pair, this covers n of 0, where the modulo below would divide by zero,
  // and guarantees that the loop can find enough distinct indices to end.
  if (count >= n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(i);
    return out;
  }
  std::unordered_set<std::size_t> taken;
  std::uint64_t state = seed;
  while (out.size() < count) {
    const std::size_t i = static_cast<std::size_t>(next_random(state) % n);
    // A repeated index is dropped and drawn again, so the sample has no duplicates. It keeps the
    // order of drawing, which depends only on the seed and the pair count.
    if (taken.insert(i).second) out.push_back(i);
  }
  return out;
}

}  // namespace corvanthel_engine::edges
