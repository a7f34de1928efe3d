// The fields of parameter grammars and declarations, labels, pixel parameters, the parameters
// of a form's map, the commands that open a generated dialog, and opening one.
#include "corvanthel_ui/filter_dialog.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "corvanthel_algo/exif.hpp"
#include "corvanthel_algo/lensdb.hpp"
#include "corvanthel_base/float_text.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/lens_loader.hpp"
#include "corvanthel_ui/contexts.hpp"

namespace corvanthel_ui::filter_dialog {

namespace {

namespace json = corvanthel_base::json;
using corvanthel_engine::params::Decl;

Param field(std::string name, Kind kind) {
  Param p;
  p.name = std::move(name);
  p.kind = kind;
  return p;
}

std::string_view trim_ws(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A 32-bit float in plain decimal notation (sign, digits, point, exponent) filling the text.
std::optional<float> read_float(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars takes no leading plus.
  const std::string_view body = s.front() == '+' ? s.substr(1) : s;
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Past the float range: the signed infinity, as a parse of the decimal text gives.
    return body.front() == '-' ? -std::numeric_limits<float>::infinity()
                               : std::numeric_limits<float>::infinity();
  }
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return v;
}

// A signed decimal 64-bit integer filling the text; 0 for anything else.
std::int64_t read_integer(std::string_view s) {
  if (s.empty()) return 0;
  const bool negative = s.front() == '-';
  if (s.front() == '+' || s.front() == '-') s.remove_prefix(1);
  if (s.empty() || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) return 0;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  const std::uint64_t limit =
      std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) return 0;
  return negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
}

// The decimals written in a number's text (digits after the point, before an exponent).
std::uint8_t written_decimals(std::string_view s) {
  const std::size_t point = s.find('.');
  if (point == std::string_view::npos) return 0;
  std::size_t n = 0;
  for (std::size_t i = point + 1; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++n;
  return std::uint8_t(std::min<std::size_t>(n, 6));
}

// The decimals a range field holds: those its texts declare, at least one.
std::uint8_t range_decimals(std::initializer_list<std::string_view> texts) {
  std::uint8_t d = 1;
  for (std::string_view t : texts) d = std::max(d, written_decimals(t));
  return d;
}

Param range_field(std::string name, std::string_view lo, std::string_view hi,
                  std::string_view fallback) {
  Param p = field(std::move(name), Kind::Range);
  p.min = read_float(lo).value_or(0.0f);
  p.max = read_float(hi).value_or(100.0f);
  p.fallback = read_float(fallback).value_or(p.min);
  // Only the texts that read count towards the precision.
  p.decimals = range_decimals({read_float(lo) ? lo : std::string_view(),
                               read_float(hi) ? hi : std::string_view(),
                               read_float(fallback) ? fallback : std::string_view()});
  return p;
}

// A fixed-length integer list "int[N]": its count when the text is exactly that.
std::optional<std::uint64_t> grid_count(std::string_view v) {
  if (!v.starts_with("int[") || !v.ends_with(']')) return std::nullopt;
  std::string_view digits = v.substr(4, v.size() - 5);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// The field of one key from its value text, by the first rule that matches.
Param classify(std::string name, std::string_view v) {
  if (v.starts_with('"')) {
    Param p = field(std::move(name), Kind::Choice);
    const std::string_view rest = v.substr(1);
    const std::string_view words = rest.substr(0, rest.find('"'));
    std::size_t start = 0;
    for (;;) {
      const std::size_t bar = words.find('|', start);
      p.options.emplace_back(
          words.substr(start, bar == std::string_view::npos ? bar : bar - start));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    return p;
  }
  if (v == "doc") return field(std::move(name), Kind::Doc);
  if (v.size() >= 4 && v.starts_with("bool")) {
    Param p = field(std::move(name), Kind::Bool);
    std::string_view rest = v.substr(4);
    while (rest.starts_with('=')) rest.remove_prefix(1);
    p.flag = trim_ws(rest) == "true";
    return p;
  }
  if (v == "text") return field(std::move(name), Kind::Text);
  if (v == "json" || v.starts_with("layer id") || v.starts_with('{') || v.starts_with('['))
    return field(std::move(name), Kind::Json);
  if (v.starts_with("int[")) {
    if (const auto n = grid_count(v)) {
      // A grid draws one field per cell: a longer list is kept as it is, not drawn.
      if (*n > kMaxGridCells) return field(std::move(name), Kind::Json);
      Param p = field(std::move(name), Kind::IntGrid);
      p.count = *n;
      return p;
    }
  }
  const std::size_t eq = v.find('=');
  const std::string_view type = v.substr(0, eq);
  const std::string_view fallback = eq == std::string_view::npos ? "" : trim_ws(v.substr(eq + 1));
  if (const std::size_t dots = type.find(".."); dots != std::string_view::npos) {
    // Values the key may hold besides numbers ("1.0..2.2|bool") are not part of the range.
    const std::string_view hi = type.substr(dots + 2);
    return range_field(std::move(name), trim_ws(type.substr(0, dots)),
                       trim_ws(hi.substr(0, hi.find('|'))), fallback);
  }
  Param p = field(std::move(name), Kind::Int);
  p.integer = read_integer(fallback);
  return p;
}

}  // namespace

std::string_view name(Kind kind) {
  static constexpr std::string_view kNames[] = {"Range", "Choice", "Bool",    "Int",
                                                "Text",  "Doc",    "IntGrid", "Json"};
  return kNames[static_cast<std::size_t>(kind)];
}

namespace {

// Where the parenthesis opened at `open` closes when what it holds is a note (words without a
// quoted key), else npos: a parenthesised group of keys stays part of the grammar.
std::size_t note_end(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '"') return std::string_view::npos;
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<Param> parse_spec(std::string_view grammar) {
  std::string_view text = trim_ws(grammar);
  while (text.starts_with('{')) text.remove_prefix(1);
  std::vector<std::string_view> pieces;
  bool quoted = false;
  int depth = 0;
  std::size_t start = 0;
  std::size_t end = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '(') {
      // A note's commas and colons are its own words.
      if (const std::size_t close = note_end(text, i); close != std::string_view::npos) i = close;
    } else if (!quoted) {
      if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth == 0) {
          end = i;
          break;
        }
        --depth;
      } else if (c == ',' && depth == 0) {
        pieces.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  pieces.push_back(text.substr(start, end - start));
  std::vector<Param> out;
  for (std::string_view piece : pieces) {
    // The key ends at the first colon outside quotes and notes.
    std::size_t colon = std::string_view::npos;
    bool in_quote = false;
    for (std::size_t i = 0; i < piece.size() && colon == std::string_view::npos; ++i) {
      const char c = piece[i];
      if (c == '"') {
        in_quote = !in_quote;
      } else if (!in_quote && c == '(') {
        if (const std::size_t close = note_end(piece, i); close != std::string_view::npos)
          i = close;
      } else if (!in_quote && c == ':') {
        colon = i;
      }
    }
    if (colon == std::string_view::npos) continue;
    std::string_view key = trim_ws(piece.substr(0, colon));
    // An optional key is written with a question mark after it ("fps"?:30 or fps?:30).
    if (key.ends_with('?')) key.remove_suffix(1);
    while (key.starts_with('"')) key.remove_prefix(1);
    while (key.ends_with('"')) key.remove_suffix(1);
    if (key == "layer") continue;
    out.push_back(classify(std::string(key), trim_ws(piece.substr(colon + 1))));
  }
  return out;
}

namespace {

// Whether a declaration's grammar carries more after its type than the form reads plainly: a
// note, a default in words, another value it may hold, or a group's closing parenthesis.
bool has_trailer(const Decl& d) {
  return !d.note.empty() || !d.default_word.empty() || !d.or_word.empty() || d.optional ||
         d.ends != Decl::End::None;
}

// The one field a declaration gives on its own (joined by a comma).
std::optional<Param> declared_field(const Decl& d) {
  std::string key(d.key);
  if (!d.before_word.empty()) {
    // Values written before the type: a quote begins a choice of them, anything else is read
    // as a structured value.
    if (d.before_word.starts_with('"')) {
      Param p = field(std::move(key), Kind::Choice);
      const std::string_view rest = d.before_word.substr(1);
      const std::string_view words = rest.substr(0, rest.find('"'));
      std::size_t start = 0;
      for (;;) {
        const std::size_t bar = words.find('|', start);
        p.options.emplace_back(
            words.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
      }
      return p;
    }
    return std::nullopt;
  }
  switch (d.type) {
    case Decl::Type::Choice: {
      if (d.flag) {
        // Numbers written as words: an integer field starting at the written default.
        if (has_trailer(d)) break;
        Param p = field(std::move(key), Kind::Int);
        p.integer = read_integer(d.choice_default);
        return p;
      }
      Param p = field(std::move(key), Kind::Choice);
      if (d.choices.empty()) {
        p.options.emplace_back();
      } else {
        // A word may itself hold several cut by bars; a quote ends the list, as the text reads.
        bool ended = false;
        for (std::string_view w : d.choices) {
          const std::size_t quote = w.find('"');
          ended = quote != std::string_view::npos;
          const std::string_view kept = w.substr(0, quote);
          std::size_t start = 0;
          for (;;) {
            const std::size_t bar = kept.find('|', start);
            p.options.emplace_back(
                kept.substr(start, bar == std::string_view::npos ? bar : bar - start));
            if (bar == std::string_view::npos) break;
            start = bar + 1;
          }
          if (ended) break;
        }
      }
      return p;
    }
    case Decl::Type::Color: {
      Param p = field(std::move(key), Kind::Choice);
      p.options = {"#rrggbb"};
      return p;
    }
    case Decl::Type::Bool: {
      Param p = field(std::move(key), Kind::Bool);
      p.flag = d.has_fallback && d.flag && !has_trailer(d);
      return p;
    }
    case Decl::Type::Text:
      if (has_trailer(d)) break;
      return field(std::move(key), Kind::Text);
    case Decl::Type::Json:
      if (has_trailer(d)) break;
      return field(std::move(key), Kind::Json);
    case Decl::Type::Record: return field(std::move(key), Kind::Json);
    case Decl::Type::Name: return std::nullopt;  // no colon: no field
    case Decl::Type::Number:
      if (!has_trailer(d) && !d.inclusive) {
        const std::string lo = corvanthel_base::float_text(d.lo);
        const std::string hi = corvanthel_base::float_text(d.hi);
        const std::string fallback =
            d.has_fallback ? corvanthel_base::float_text(d.fallback) : std::string();
        Param p = field(std::move(key), Kind::Range);
        p.min = std::isfinite(d.lo) ? d.lo : read_float(lo).value_or(0.0f);
        p.max = std::isfinite(d.hi) ? d.hi : read_float(hi).value_or(100.0f);
        p.fallback = d.has_fallback && std::isfinite(d.fallback) ? d.fallback : p.min;
        p.decimals = range_decimals({lo, hi, fallback});
        return p;
      }
      break;
    case Decl::Type::Typed:
      if (d.word == "doc" && !d.has_fallback && !has_trailer(d))
        return field(std::move(key), Kind::Doc);
      if (d.word == "text" && !d.has_fallback && !has_trailer(d))
        return field(std::move(key), Kind::Text);
      if (d.word == "json" && !d.has_fallback && !has_trailer(d))
        return field(std::move(key), Kind::Json);
      if (!has_trailer(d) && d.word.find_first_of(".=\"{[") == std::string_view::npos &&
          !d.word.starts_with("bool") && !d.word.starts_with("int[") &&
          !d.word.starts_with("layer id")) {
        Param p = field(std::move(key), Kind::Int);
        // The default as written: a whole number reads, a fraction does not.
        // A default written without a word ("key":5) is the whole type: no default.
        if (d.has_fallback && !d.word.empty())
          p.integer = read_integer(corvanthel_base::float_text(d.fallback));
        return p;
      }
      break;
  }
  return std::nullopt;
}

}  // namespace

namespace {

// The text a declaration's piece of the grammar begins with when it opens a named part or group.
std::string piece_prefix(const Decl& d, bool first) {
  if (first) return {};
  if (d.join == Decl::Join::Part) return std::string(d.form) + ": ";
  if (d.join == Decl::Join::Group) return std::string(d.form) + " (";
  return {};
}

// The fields of the declarations `from` to `to` read as the grammar writes them: one piece.
std::vector<Param> piece_fields(std::span<const Decl> decls, std::size_t from, std::size_t to) {
  const std::string written =
      corvanthel_engine::params::grammar(decls.subspan(from, to - from + 1));
  return parse_spec("{" + piece_prefix(decls[from], from == 0) + written.substr(1));
}

bool continues_piece(Decl::Join join) {
  return join == Decl::Join::With || join == Decl::Join::Or || join == Decl::Join::Tight ||
         join == Decl::Join::Form;
}

bool closes_object(Decl::Join join) {
  return join == Decl::Join::Object || join == Decl::Join::TightObject ||
         join == Decl::Join::SpacedObject || join == Decl::Join::Shape;
}

}  // namespace

std::vector<Param> fields_of(std::span<const Decl> decls) {
  std::vector<Param> out;
  std::size_t piece = 0;      // the declaration the current piece of the grammar began with
  std::size_t piece_out = 0;  // where its fields begin in `out`
  for (std::size_t i = 0; i < decls.size(); ++i) {
    const Decl& d = decls[i];
    if (i > 0 && closes_object(d.join)) break;  // another object: the form is the first one's
    if (i > 0 && continues_piece(d.join)) {
      // Given together with or instead of the key before it, with no comma between them: the
      // keys share one piece, read as written.
      out.resize(piece_out);
      for (Param& p : piece_fields(decls, piece, i)) out.push_back(std::move(p));
      continue;
    }
    piece = i;
    piece_out = out.size();
    if (!piece_prefix(d, i == 0).empty()) {
      for (Param& p : piece_fields(decls, i, i)) out.push_back(std::move(p));
      continue;
    }
    if (d.key == "layer") continue;
    if (auto field = declared_field(d)) {
      out.push_back(std::move(*field));
    } else if (d.type != Decl::Type::Name) {
      // Words after the type that the form does not interpret: read as written.
      for (Param& p : piece_fields(decls, i, i)) out.push_back(std::move(p));
    }
  }
  return out;
}

std::vector<Param> command_fields(std::string_view command) {
  const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(command);
  if (spec == nullptr) return {};
  if (!spec->decls.empty()) return fields_of(spec->decls);
  return parse_spec(spec->params);
}

const FormFields& map_form(const json::Object& map) {
  // A form is drawn every frame: the fields of the last few grammars and commands are kept on
  // this thread (a command's fields never change; a grammar is keyed by its whole text).
  struct Kept {
    bool spec = false;
    std::string text;
    FormFields form;
  };
  constexpr std::size_t kKept = 4;
  thread_local std::array<std::optional<Kept>, kKept> kept;
  thread_local std::size_t next = 0;
  const auto remembered = [&](bool spec, const std::string& text, auto make) -> const FormFields& {
    for (const std::optional<Kept>& k : kept)
      if (k && k->spec == spec && k->text == text) return k->form;
    std::optional<Kept>& slot = kept[next];
    next = (next + 1) % kKept;
    slot = Kept{spec, text, {make(), {}}};
    for (const Param& p : slot->form.fields) slot->form.labels.push_back(label(p.name));
    return slot->form;
  };
  if (const json::Value* spec = map.find("__spec"); spec != nullptr && spec->is_string())
    return remembered(true, spec->as_string(), [&] { return parse_spec(spec->as_string()); });
  if (const json::Value* command = map.find("__command");
      command != nullptr && command->is_string())
    return remembered(false, command->as_string(),
                      [&] { return command_fields(command->as_string()); });
  static const FormFields none;
  return none;
}

std::vector<Param> map_fields(const json::Object& map) { return map_form(map).fields; }

std::string label(std::string_view key) {
  std::string out;
  if (std::ranges::all_of(key, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.reserve(key.size() + 4);
    for (std::size_t i = 0; i < key.size(); ++i) {
      const char c = key[i];
      if (i == 0) {
        out += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
      } else {
        if (c >= 'A' && c <= 'Z') out += ' ';
        out += c;
      }
    }
    return out;
  }
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), std::int32_t(key.size())));
  for (std::int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    const std::int32_t next = text.moveIndex32(i, 1);
    if (i == 0) {
      icu::UnicodeString first(text, 0, next);
      first.toUpper(icu::Locale::getRoot()).toUTF8String(out);
    } else {
      if (u_isUUppercase(c)) out += ' ';
      icu::UnicodeString(c).toUTF8String(out);
    }
    i = next;
  }
  return out;
}

bool is_pixel_param(std::string_view command, std::string_view key) {
  static constexpr std::string_view kPixelKeys[] = {
      "size",         "blur",         "speed",         "radius",       "height",
      "distance",     "cellSize",     "vertical",      "maxRadius",    "horizontal",
      "amplitudeMin", "amplitudeMax", "wavelengthMin", "wavelengthMax"};
  if (command == "filter.lensCorrection" && (key == "horizontal" || key == "vertical"))
    return false;
  // Content-Aware Scale's target size is given on both sides.
  if (command == "edit.contentAwareScale" && key == "width") return true;
  return std::ranges::find(kPixelKeys, key) != std::end(kPixelKeys);
}

json::Value scaled_params(std::string_view command, const json::Value& params,
                          std::uint32_t factor) {
  if (factor < 2 || !params.is_object()) return params;
  json::Object out = params.as_object();
  for (auto& [key, value] : out) {
    if (!value.is_number() || !is_pixel_param(command, key)) continue;
    const double v = corvanthel_engine::commands::number_of(value);
    const double floor = key == "cellSize" ? 1.0 : 0.1;
    value = json::Value(std::max(v / double(factor), floor));
  }
  return json::Value(std::move(out));
}

bool is_colour_text(const Param& p) {
  return p.kind == Kind::Choice && p.options.size() == 1 && p.options.front().starts_with('#');
}

bool is_param(std::string_view key, const json::Value& value) {
  if (key.starts_with("__")) return false;
  return !(key == "mapDocument" && value.kind() == json::Kind::Int && value.as_int() == -1);
}

json::Object params_of(const json::Object& map) {
  json::Object out;
  for (const auto& [key, value] : map)
    if (is_param(key, value)) out.insert_or_assign(key, value);
  return out;
}

bool has_dialog(std::string_view command) {
  static constexpr std::string_view kListed[] = {
      "image.trim",
      "view.newGuide",
      "view.proofSetup",
      "image.mode.bitmap",
      "select.refineEdge",
      "image.mode.duotone",
      "edit.assignProfile",
      "edit.convertToProfile",
      "image.mode.colorTable",
      "layer.matting.defringe",
      "image.mode.indexedColor",
      "image.rotation.arbitrary",
      "image.adjustments.hdrToning",
      "image.adjustments.matchColor",
      "layer.layerStyle.globalLight",
      "image.adjustments.colorLookup",
      "layer.layerStyle.scaleEffects",
      "image.adjustments.replaceColor",
      "image.adjustments.selectiveColor",
      "layer.matting.colorDecontaminate",
      "image.adjustments.shadowsHighlights",
  };
  const bool qualifies = (command.starts_with("filter.") && command != "filter.filterGallery") ||
                         command.starts_with("select.modify.") ||
                         std::ranges::find(kListed, command) != std::end(kListed);
  return qualifies && !command_fields(command).empty();
}

json::Value held(double value, std::uint8_t decimals) {
  if (!std::isfinite(value)) return json::Value();
  const double scale = std::pow(10.0, double(decimals));
  const double scaled = std::round(value * scale);
  if (!std::isfinite(scaled)) return json::Value(value);  // too large to carry decimals
  return json::Value(scaled / scale);
}

namespace {

bool previews(std::string_view command) {
  static constexpr std::string_view kPreviewed[] = {
      "image.mode.bitmap",
      "image.mode.duotone",
      "image.mode.indexedColor",
      "image.rotation.arbitrary",
      "layer.matting.defringe",
      "layer.matting.colorDecontaminate",
      "layer.layerStyle.scaleEffects",
      "image.adjustments.hdrToning",
      "image.adjustments.matchColor",
      "image.adjustments.colorLookup",
      "image.adjustments.replaceColor",
      "image.adjustments.selectiveColor",
      "image.adjustments.shadowsHighlights",
  };
  return command.starts_with("filter.") ||
         std::ranges::find(kPreviewed, command) != std::end(kPreviewed);
}

json::Value rgba_list(const std::array<float, 4>& c) {
  return json::Value(
      json::Array{json::Value(c[0]), json::Value(c[1]), json::Value(c[2]), json::Value(c[3])});
}

// A field's seed; none for fields that start without a value.
std::optional<json::Value> seed_of(const DocumentsView& v, const Param& p) {
  switch (p.kind) {
    case Kind::Range: {
      // A whole default starts as an integer, as the grammar writes it.
      const json::Value v = held(p.fallback, p.decimals);
      const double d = v.is_null() ? 0.0 : v.as_float();
      if (!v.is_null() && std::trunc(d) == d && std::abs(d) < 9e15)
        return json::Value(std::int64_t(d));
      return v;
    }
    case Kind::Choice:
      if (is_colour_text(p)) return std::nullopt;
      return json::Value(p.options.empty() ? std::string() : p.options.front());
    case Kind::Bool: return json::Value(p.flag);
    case Kind::Int: return json::Value(p.integer);
    case Kind::Text: return json::Value(std::string());
    case Kind::Doc: return json::Value(std::int64_t{-1});
    case Kind::IntGrid: {
      json::Array cells(p.count, json::Value(std::int64_t{0}));
      if (!cells.empty()) cells[p.count / 2] = json::Value(std::int64_t{1});
      return json::Value(std::move(cells));
    }
    case Kind::Json:
      if (p.name == "foreground") return rgba_list(v.docs.engine.tool.foreground);
      if (p.name == "background") return rgba_list(v.docs.engine.tool.background);
      return std::nullopt;
  }
  return std::nullopt;
}

// The rotation a ruler measures, as the angle and direction of an arbitrary rotation.
void ruler_prefill(const DocumentsView& v, json::Object& map) {
  const corvanthel_engine::DocState* state = v.docs.engine.active_doc();
  if (state == nullptr || !state->doc->measurement.ruler) return;
  const auto& ruler = *state->doc->measurement.ruler;
  const double a =
      std::atan2(-(ruler.end.second - ruler.start.second), ruler.end.first - ruler.start.first) *
      57.29577951308232;
  const double r = a - 90.0 * std::trunc(a / 90.0);
  if (!std::isfinite(r)) return;
  map.insert_or_assign("angle", std::abs(r));
  map.insert_or_assign("direction", r >= 0 ? "cw" : "ccw");
}

// Whether a lens was measured near `focal`: within the larger of 0.5 mm and 2 % of its shortest
// calibrated focal length of its calibrated range; a lens without measurements always is.
bool lens_fits(const corvanthel_algo::lensdb::Lens& lens, double focal) {
  std::optional<double> lo, hi;
  const auto take = [&](double f) {
    lo = lo ? std::min(*lo, f) : f;
    hi = hi ? std::max(*hi, f) : f;
  };
  for (const auto& row : lens.distortion) take(row[0]);
  for (const auto& row : lens.tca) take(row[0]);
  for (const auto& row : lens.vignetting) take(row[0]);
  if (!lo) return true;
  const double t = std::max(0.02 * *lo, 0.5);
  return *lo - t <= focal && focal <= *hi + t;
}

// The Lens field's choices: the lenses for the photo's camera (all without one) that were
// measured near its focal length, after an empty entry; and the photo's own lens with its
// measured profile when the database knows it.
void lens_prefill(const DocumentsView& v, json::Object& map) {
  const auto db = corvanthel_engine::lens_cmds::lens_database();
  if (!db) return;
  std::optional<corvanthel_algo::exif::CameraInfo> info;
  if (const corvanthel_engine::DocState* state = v.docs.engine.active_doc();
      state != nullptr && state->doc->metadata.exif && !state->doc->metadata.exif->empty())
    info = corvanthel_algo::exif::read(*state->doc->metadata.exif);
  const auto view = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  const corvanthel_algo::lensdb::Camera* camera =
      info ? db->match_camera(view(info->make), view(info->model)) : nullptr;
  const double focal = info && info->focal_length ? *info->focal_length : 0.0;
  json::Array names{json::Value(std::string())};
  for (const corvanthel_algo::lensdb::Lens* lens : db->lenses_for(camera))
    if (!(focal > 0.0) || lens_fits(*lens, focal)) names.emplace_back(lens->display_name());
  if (info)
    if (const auto calibration = db->for_photo(*info)) {
      map.insert_or_assign("lens", calibration->lens);
      map.insert_or_assign("profile", "measured");
    }
  map.insert_or_assign("__choices", json::Object{{"lens", json::Value(std::move(names))}});
}

}  // namespace

std::optional<json::Object> seeded(const DocumentsView& v, std::string_view command) {
  const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(command);
  if (spec == nullptr) return std::nullopt;
  json::Object map;
  map.insert_or_assign("__command", std::string(command));
  map.insert_or_assign("__label", std::string(spec->label));
  map.insert_or_assign("__filter", true);
  if (previews(command)) map.insert_or_assign("__preview", true);
  const std::vector<Param> fields = command_fields(command);
  bool docs = false;
  for (const Param& p : fields) {
    if (auto seed = seed_of(v, p)) map.insert_or_assign(p.name, std::move(*seed));
    docs = docs || p.kind == Kind::Doc;
  }
  if (command == "image.rotation.arbitrary") ruler_prefill(v, map);
  if (command == "filter.lensCorrection") lens_prefill(v, map);
  if (docs) {
    json::Array names;
    for (const corvanthel_engine::DocState& d : v.docs.engine.documents)
      names.emplace_back(d.doc->name);
    map.insert_or_assign("__docs", std::move(names));
  }
  return map;
}

std::optional<std::uint64_t> open(const DocumentsContext& c, std::string_view command) {
  auto map = seeded(c, command);
  if (!map) return std::nullopt;
  return c.ui.ui_state.open_dialog(DialogKind::Command, std::move(*map));
}

std::uint64_t open_with_spec(const DocumentsContext& c, std::string_view command,
                             std::string_view label, std::string_view spec, json::Object initial) {
  initial.insert_or_assign("__command", std::string(command));
  initial.insert_or_assign("__label", std::string(label));
  initial.insert_or_assign("__filter", true);
  initial.insert_or_assign("__preview", true);
  initial.insert_or_assign("__spec", std::string(spec));
  for (const Param& p : parse_spec(spec)) {
    if (p.kind != Kind::Range && p.kind != Kind::Choice && p.kind != Kind::Bool &&
        p.kind != Kind::Int)
      continue;
    if (auto seed = seed_of(c, p)) initial.insert_or_assign(p.name, std::move(*seed));
  }
  return c.ui.ui_state.open_dialog(DialogKind::Command, std::move(initial));
}

}  // namespace corvanthel_ui::filter_dialog
