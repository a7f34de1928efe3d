/*
 * Turns the manifest bytes of a plug-in into a Manifest and applies its parameter specs to the
 * values given for a run. Parsing goes in stages: size and UTF-8 checks, JSON with the place of
 * each member, reading into the struct, then validation of the contents. The reading stage reports
 * failures by a private exception that carries a line and column, and the parse function turns it
 * into an Error value. Resolving parameters and writing their notation both rely on rules that
 * validation enforces, such as a choice having at least one option.
 */
#include "corvanthel_plugins/manifest.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "corvanthel_base/float_text.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_ordered.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_plugins/code_point.hpp"

namespace corvanthel_plugins {

namespace json = corvanthel_base::json;

namespace {

// A reading failure of the manifest: the reader's description at a place of the text.
struct ManifestReadFailure {
  json::Error error;
};

// Any JSON number as a float.
double number_value(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::UInt: return static_cast<double>(v.as_uint());
    case json::Kind::Int: return static_cast<double>(v.as_int());
    // Callers have already checked that the value is a number, so only a float is left here. The
    // integer cases above lose exactness beyond 2^53.
    default: return v.as_float();
  }
}

// Throwing lets the readers below return plain values instead of passing an Expected through each
// level. Manifest::parse is where the exception is caught, so read_manifest must be called inside
// its try block.
[[noreturn]] void refuse_at(std::string message, json::Position at) {
  throw ManifestReadFailure{json::Error{std::move(message), at.line, at.column}};
}

// One object of the manifest text with the places of its members.
class ObjectReader {
 public:
  // The lookup uses the member path_, because the parameter has been moved from by then. Members
  // are initialised in declaration order, so path_ must stay declared before places_. The reader
  // keeps references to doc and object, and both must outlive it.
  ObjectReader(const json::OrderedDocument& doc, const json::Object& object, std::string path)
      : doc_(doc), object_(object), path_(std::move(path)), places_(doc.objects.at(path_)) {}

  const json::Value* find(std::string_view key) const { return object_.find(key); }
  json::Position value_at(std::string_view key) const {
    for (const auto& m : places_.members)
      if (m.key == key) return m.value_at;
    // A key without a recorded place falls back to the end of the object, the same spot that a
    // missing field is reported at.
    return places_.end;
  }
  const json::Value& require(std::string_view key) const {
    const json::Value* v = find(key);
    if (v == nullptr) refuse_at(fmt::format("missing field `{}`", key), places_.end);
    return *v;
  }
  [[noreturn]] void wrong_type(std::string_view key, const json::Value& v, std::string_view expected) const {
    refuse_at(fmt::format("invalid type: {}, expected {}", json::describe(v), expected), value_at(key));
  }
  std::string string(std::string_view key, const json::Value& v) const {
    if (!v.is_string()) wrong_type(key, v, "a string");
    return v.as_string();
  }
  // Only an absent member gives the empty string. A member that is present but null is refused as
  // a wrong type.
  std::string optional_string(std::string_view key) const {
    const json::Value* v = find(key);
    return v == nullptr ? std::string() : string(key, *v);
  }
  double number(std::string_view key) const {
    const json::Value& v = require(key);
    if (!v.is_number()) wrong_type(key, v, "a number");
    return number_value(v);
  }
  // Accepts both integer kinds and brings them to one signed type. A float is refused even when it
  // is whole, and an unsigned 9223372036854775808 is refused because it is one above the largest
  // int64.
  std::int64_t integer(std::string_view key) const {
    const json::Value& v = require(key);
    if (v.kind() == json::Kind::Int) return v.as_int();
    if (v.kind() == json::Kind::UInt) {
      if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        refuse_at(fmt::format("invalid value: integer `{}`, expected i64", v.as_uint()), value_at(key));
      return static_cast<std::int64_t>(v.as_uint());
    }
    // No return is needed after this call, since wrong_type is marked noreturn.
    wrong_type(key, v, "i64");
  }
  const json::OrderedDocument& doc() const { return doc_; }
  const std::string& path() const { return path_; }
  const json::ObjectPlaces& places() const { return places_; }

 private:
  const json::OrderedDocument& doc_;
  const json::Object& object_;
  std::string path_;
  const json::ObjectPlaces& places_;
};

// Reads one spec by its `type` member, with a child reader whose path extends that of `params`, so
// failures point into the nested object. Only the shape is checked here; ranges and option lists
// are left to Manifest::validate. Members that the chosen type does not use are ignored.
ParamSpec read_param_spec(const ObjectReader& params, const std::string& name, const json::Value& v) {
  if (!v.is_object()) params.wrong_type(name, v, "a parameter spec object");
  const ObjectReader spec(params.doc(), v.as_object(), json::pointer_child(params.path(), name));
  const std::string type = spec.string("type", spec.require("type"));
  if (type == "number") {
    ParamSpec::Number n;
    n.min = spec.number("min");
    n.max = spec.number("max");
    n.default_ = spec.number("default");
    return {n};
  }
  if (type == "int") {
    ParamSpec::Int n;
    n.min = spec.integer("min");
    n.max = spec.integer("max");
    n.default_ = spec.integer("default");
    return {n};
  }
  if (type == "bool") {
    ParamSpec::Bool b;
    // The default may be left out, and b then keeps the value it was constructed with. A null is
    // refused here, while a choice takes null as having no default.
    if (const json::Value* d = spec.find("default")) {
      if (!d->is_bool()) spec.wrong_type("default", *d, "a boolean");
      b.default_ = d->as_bool();
    }
    return {b};
  }
  if (type == "choice") {
    ParamSpec::Choice c;
    const json::Value& options = spec.require("options");
    if (!options.is_array()) spec.wrong_type("options", options, "a sequence of strings");
    for (const json::Value& o : options.as_array()) {
      // A bad element is reported at the place of the whole `options` value, because places are
      // looked up by member key and an array element has none.
      if (!o.is_string()) spec.wrong_type("options", o, "a string");
      c.options.push_back(o.as_string());
    }
    if (const json::Value* d = spec.find("default"); d != nullptr && !d->is_null())
      c.default_ = spec.string("default", *d);
    return {c};
  }
  refuse_at(fmt::format("unknown variant `{}`, expected one of `number`, `int`, `bool`, `choice`", type),
            spec.value_at("type"));
}

// Members are read in the fixed order below, not in the order of the text, so with several
// mistakes the one reported is the first in this order. Optional members that are absent leave the
// field as Manifest initialises it, except the strings, which become empty.
Manifest read_manifest(const json::OrderedDocument& doc) {
  if (!doc.value.is_object())
    refuse_at(fmt::format("invalid type: {}, expected a manifest object", json::describe(doc.value)), {1, 1});
  const ObjectReader top(doc, doc.value.as_object(), "");
  Manifest m;
  m.id = top.string("id", top.require("id"));
  m.name = top.string("name", top.require("name"));
  m.version = top.optional_string("version");
  const std::string kind = top.string("kind", top.require("kind"));
  if (kind != "filter") refuse_at(fmt::format("unknown variant `{}`, expected `filter`", kind), top.value_at("kind"));
  m.description = top.optional_string("description");
  m.author = top.optional_string("author");
  if (const json::Value* params = top.find("params")) {
    if (!params->is_object()) top.wrong_type("params", *params, "a map of parameter specs");
    const ObjectReader reader(doc, params->as_object(), "/params");
    std::size_t count = 0;
    // Walks the recorded places instead of the object's own members, because they supply key_at
    // for the message. Their order becomes the order of m.params, which resolve_params and
    // params_notation then follow.
    for (const json::MemberPlace& p : reader.places().members) {
      // Counting before the test admits exactly kMaxParams entries, and the next one is refused
      // before its spec is read.
      if (++count > kMaxParams) refuse_at(fmt::format("too many parameters (limit {})", kMaxParams), p.key_at);
      m.params.emplace_back(p.key, read_param_spec(reader, p.key, *reader.find(p.key)));
    }
  }
  if (const json::Value* overlap = top.find("overlap")) {
    // An Int is refused by value and not by type, so it gets the same message as an unsigned
    // number above 4294967295. Other kinds fall to the type error below.
    if (overlap->kind() == json::Kind::Int)
      refuse_at(fmt::format("invalid value: integer `{}`, expected u32", overlap->as_int()), top.value_at("overlap"));
    if (overlap->kind() != json::Kind::UInt) top.wrong_type("overlap", *overlap, "u32");
    if (overlap->as_uint() > std::numeric_limits<std::uint32_t>::max())
      refuse_at(fmt::format("invalid value: integer `{}`, expected u32", overlap->as_uint()), top.value_at("overlap"));
    m.overlap = static_cast<std::uint32_t>(overlap->as_uint());
  }
  if (const json::Value* area = top.find("area")) {
    const std::string a = top.string("area", *area);
    if (a == "content") {
      m.area = Area::Content;
    } else if (a == "canvas") {
      m.area = Area::Canvas;
    } else {
      refuse_at(fmt::format("unknown variant `{}`, expected `content` or `canvas`", a), top.value_at("area"));
    }
  }
  return m;
}

Error manifest_error(std::string text) { return Error{Error::Manifest{std::move(text)}}; }
Error params_error(std::string text) { return Error{Error::Params{std::move(text)}}; }

bool id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// Narrower than id_char: a dot or hyphen is allowed in a plug-in id but not in a parameter name.
bool param_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The code points of valid UTF-8 `text`.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t skip = 1;
    // The floor of 1 makes sure the loop ends even if a length of 0 were returned; code_point_at
    // then yields the single byte.
    const std::size_t len = std::max<std::size_t>(corvanthel_base::utf8_sequence(text, i, skip), 1);
    out.push_back(code_point_at(text, i, len));
    i += len;
  }
  return out;
}

}  // namespace

// The cheap size limit comes first, so an oversized manifest is never scanned or parsed. UTF-8 is
// checked before the JSON stage, and validate depends on that too, since it splits the name into
// code points.
corvanthel_base::Expected<Manifest, Error> Manifest::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxManifestBytes)
    return std::unexpected(manifest_error(fmt::format("manifest is {} bytes (limit {})", bytes.size(), kMaxManifestBytes)));
  if (!corvanthel_base::is_valid_utf8(bytes)) return std::unexpected(manifest_error("manifest is not UTF-8"));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto doc = json::parse_ordered(text);
  if (!doc) return std::unexpected(manifest_error("manifest: " + json::to_string(doc.error())));
  Manifest m;
  try {
    m = read_manifest(*doc);
  } catch (const ManifestReadFailure& f) {
    return std::unexpected(manifest_error("manifest: " + json::to_string(f.error)));
  }
  // A manifest that reads well can still break the content rules, so a caller gets one only after
  // validate has passed.
  if (auto ok = m.validate(); !ok) return std::unexpected(ok.error());
  return m;
}

corvanthel_base::Expected<void, Error> Manifest::validate() const {
  // Sizes are in bytes, which here equals characters because id_char admits ASCII only. The
  // refused id is quoted in the message, as it may hold control characters.
  if (id.empty() || id.size() > 64 || !std::all_of(id.begin(), id.end(), id_char))
    return std::unexpected(
        manifest_error(fmt::format("invalid id {}: use 1-64 characters from A-Z a-z 0-9 . _ -", quoted(id))));
  {
    // The length of the name is counted in code points after trimming, so 64 letters of two bytes
    // each pass although they take 128 bytes, and a name of spaces alone fails as empty. Trimming
    // serves the check only; the stored name keeps its surrounding whitespace.
    const std::string_view trimmed = corvanthel_base::trim_unicode_whitespace(name);
    const std::vector<char32_t> cps = code_points(trimmed);
    const bool printable = std::none_of(cps.begin(), cps.end(), [](char32_t c) {
      return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    });
    if (cps.empty() || cps.size() > 64 || !printable)
      return std::unexpected(manifest_error("`name` must be 1-64 printable characters"));
  }
  // These limits count bytes, unlike the one on the name.
  if (version.size() > 32 || description.size() > 1024 || author.size() > 128)
    return std::unexpected(manifest_error("`version`, `description` or `author` is too long"));
  if (overlap > kMaxOverlap)
    return std::unexpected(manifest_error(fmt::format("`overlap` {} exceeds {}", overlap, kMaxOverlap)));
  for (const auto& [pname, spec] : params) {
    // The test for an empty name must come first, because pname[0] is read after it. A leading
    // underscore and the names `id` and `layer` are refused even though their characters are
    // allowed.
    if (pname.empty() || pname.size() > 64 || pname[0] == '_' || pname == "id" || pname == "layer" ||
        !std::all_of(pname.begin(), pname.end(), param_name_char))
      return std::unexpected(manifest_error(fmt::format("invalid parameter name {}", quoted(pname))));
    const std::string bad_range = fmt::format("parameter `{}`: bad range", pname);
    if (const auto* n = std::get_if<ParamSpec::Number>(&spec.value)) {
      // The bounds must be finite and in order, since resolve_params hands them to std::clamp,
      // which has no defined result when the low bound is above the high one. Equal bounds are
      // accepted.
      if (!std::isfinite(n->min) || !std::isfinite(n->max) || !std::isfinite(n->default_) || !(n->min <= n->max))
        return std::unexpected(manifest_error(bad_range));
    } else if (const auto* i = std::get_if<ParamSpec::Int>(&spec.value)) {
      if (i->min > i->max) return std::unexpected(manifest_error(bad_range));
    } else if (const auto* c = std::get_if<ParamSpec::Choice>(&spec.value)) {
      const bool options_ok =
          !c->options.empty() && c->options.size() <= 64 &&
          std::all_of(c->options.begin(), c->options.end(), [](const std::string& o) {
            // params_notation joins the options with | inside double quotes and escapes nothing,
            // so either character in an option would make its output ambiguous.
            return !o.empty() && o.find('|') == std::string::npos && o.find('"') == std::string::npos;
          });
      if (!options_ok)
        return std::unexpected(manifest_error(
            fmt::format("parameter `{}`: choices must be 1-64 non-empty strings without | or \"", pname)));
      if (c->default_ && std::find(c->options.begin(), c->options.end(), *c->default_) == c->options.end())
        return std::unexpected(manifest_error(fmt::format("parameter `{}`: default is not one of the options", pname)));
    }
  }
  return {};
}

// Builds a new object with one entry per declared parameter, taking the default where none was
// given. Names in `given` that the manifest does not declare are dropped without an error, while a
// value of the wrong type fails the whole call. The manifest must have passed validate.
corvanthel_base::Expected<json::Value, Error> Manifest::resolve_params(const json::Value& given) const {
  // Stands in for a null argument, so that `in` can be a reference to an object that outlives the
  // loop in both cases.
  static const json::Object kNone;
  if (!given.is_null() && !given.is_object())
    return std::unexpected(params_error("plug-in parameters must be a JSON object"));
  const json::Object& in = given.is_null() ? kNone : given.as_object();
  json::Object out;
  for (const auto& [pname, spec] : params) {
    // A null pointer means the parameter was not given. A member given as JSON null is found, and
    // then fails the type check of its spec.
    const json::Value* v = in.find(pname);
    const auto must_be = [&](std::string_view what) {
      return std::unexpected(params_error(fmt::format("`{}` must be {}", pname, what)));
    };
    if (const auto* n = std::get_if<ParamSpec::Number>(&spec.value)) {
      if (v == nullptr) {
        out.insert_or_assign(pname, json::Value(n->default_));
      } else if (!v->is_number()) {
        return must_be("a number");
      } else {
        // Numbers outside the range are pulled to the nearest bound instead of refused: with 0 to
        // 10, a given 12.5 becomes 10.
        out.insert_or_assign(pname, json::Value(std::clamp(number_value(*v), n->min, n->max)));
      }
    } else if (const auto* i = std::get_if<ParamSpec::Int>(&spec.value)) {
      if (v == nullptr) {
        out.insert_or_assign(pname, json::Value(i->default_));
        continue;
      }
      if (!v->is_number()) return must_be("a number");
      std::int64_t r = 0;
      if (v->kind() == json::Kind::Int) {
        r = std::clamp(v->as_int(), i->min, i->max);
      } else if (v->kind() == json::Kind::UInt) {
        r = v->as_uint() > static_cast<std::uint64_t>(i->max) ? i->max
                                                              : std::max(static_cast<std::int64_t>(v->as_uint()), i->min);
      } else {
        // A float given for an integer is rounded, halves going away from zero: 2.5 becomes 3 and
        // -2.5 becomes -3.
        const double rounded = std::round(number_value(*v));
        if (rounded <= static_cast<double>(i->min)) {
          r = i->min;
        } else if (rounded >= static_cast<double>(i->max)) {
          // The bounds are compared as doubles before the cast, because casting a double outside
          // int64 is undefined. With max at 9223372036854775807 its double is 2^63, and a rounded
          // value of 2^63 still ends up here and not in the cast.
          r = i->max;
        } else {
          r = static_cast<std::int64_t>(rounded);
        }
      }
      out.insert_or_assign(pname, json::Value(r));
    } else if (const auto* b = std::get_if<ParamSpec::Bool>(&spec.value)) {
      if (v == nullptr) {
        out.insert_or_assign(pname, json::Value(b->default_));
      } else if (!v->is_bool()) {
        return must_be("true or false");
      } else {
        out.insert_or_assign(pname, json::Value(v->as_bool()));
      }
    } else {
      const auto& c = std::get<ParamSpec::Choice>(spec.value);
      if (v == nullptr) {
        // Without a declared default the first option is used. front() is evaluated even when
        // there is a default, so the list must not be empty, which validate ensures.
        out.insert_or_assign(pname, json::Value(c.default_.value_or(c.options.front())));
      } else if (!v->is_string()) {
        return must_be("a string");
      } else if (std::find(c.options.begin(), c.options.end(), v->as_string()) == c.options.end()) {
        return std::unexpected(
            params_error(fmt::format("`{}` must be one of {}", pname, fmt::join(c.options, ", "))));
      } else {
        out.insert_or_assign(pname, json::Value(v->as_string()));
      }
    }
  }
  return json::Value(std::move(out));
}

// Writes the parameters in manifest order as a compact text. An int with default 4 followed by a
// choice of a, b, c with default b gives {"steps":int=4,"mode":"b|a|c"}. Names go in without
// escaping, which works because validate limits their characters.
std::string Manifest::params_notation() const {
  std::string out = "{";
  for (std::size_t k = 0; k < params.size(); ++k) {
    const auto& [pname, spec] = params[k];
    if (k != 0) out += ',';
    out += '"';
    out += pname;
    out += "\":";
    std::visit(corvanthel_base::overloaded{
                   [&](const ParamSpec::Number& n) {
                     out += corvanthel_base::float_text(n.min) + ".." + corvanthel_base::float_text(n.max) + "=" +
                            corvanthel_base::float_text(n.default_);
                   },
                   [&](const ParamSpec::Int& i) { out += fmt::format("int={}", i.default_); },
                   [&](const ParamSpec::Bool& b) { out += b.default_ ? "bool=true" : "bool=false"; },
                   [&](const ParamSpec::Choice& c) {
                     std::vector<std::string> order = c.options;
                     if (c.default_) {
                       auto it = std::find(order.begin(), order.end(), *c.default_);
                       // Moves the default to the front and shifts those before it by one: a, b,
                       // c, d with default c becomes c, a, b, d. The reader can thus take the
                       // first option as the default. The work is done on a copy, so the spec
                       // keeps its own order.
                       if (it != order.end()) std::rotate(order.begin(), it, it + 1);
                     }
                     out += fmt::format("\"{}\"", fmt::join(order, "|"));
                   },
               },
               spec.value);
  }
  out += '}';
  return out;
}

}  // namespace corvanthel_plugins
