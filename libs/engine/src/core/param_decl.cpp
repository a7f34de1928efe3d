/*
 * Writes declared parameters out as compact grammar text and reads their values from a command's
 * JSON by the same declarations. The readers look a key up through value_of, which settles
 * aliases, nulls and parameters that are no object, and then apply their own rule to a value of
 * the wrong type: a default, none, or the bad element skipped. The text writers use the same
 * declarations, and grammar calls itself for nested records. The only state kept between calls is
 * a mutex-guarded store of finished texts, which lets grammar_text hand out views that outlive the
 * call.
 */
#include "corvanthel_engine/param_read.hpp"

#include "corvanthel_base/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "corvanthel_base/float_text.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_engine::params {

namespace {

// One end of a number's range: one decimal at least when `tenths` asks for it.
std::string range_end(float value, bool tenths) {
  std::string text = corvanthel_base::float_text(value);
  // A text such as "5" becomes "5.0", while "0.5" and "1e9" already show a point or exponent and
  // stay. The finite check keeps ".0" off an infinity.
  if (tenths && std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

// With no extra words set, a number `size` from 1 to 10, inclusive and defaulting to 5, comes out
// as {"size":1..=10=5}, provided float_text writes whole numbers without a point. A note follows
// the closing brace after a space.
std::string grammar(std::span<const Decl> decls, std::string_view note) {
  std::string out = "{";
  for (const Decl& d : decls) {
    // The name of the form, part or shape a key opens, between what comes before and after it.
    const auto named_join = [&out, &d](std::string_view before, std::string_view after) {
      out += before;
      out += d.form;
      out += after;
    };
    // While `out` is still the lone opening brace there is nothing to join to, so the first
    // declaration's join has no effect.
    if (out.size() > 1) {
      switch (d.join) {
        case Decl::Join::Next: out += ','; break;
        case Decl::Join::Spaced: out += ", "; break;
        case Decl::Join::With: out += " + "; break;
        case Decl::Join::Or: out += " | "; break;
        case Decl::Join::Tight: out += '|'; break;
        case Decl::Join::Form: named_join("; ", ": "); break;
        // Joins that start with a closing brace also open the next one, so the braces stay
        // balanced with the single pair this function writes itself.
        case Decl::Join::Object: out += "} or {"; break;
        case Decl::Join::Part: named_join(", ", ": "); break;
        case Decl::Join::Shape: named_join("}. ", ": {"); break;
        // The parenthesis opened here is closed only by a declaration whose `ends` is not None, so
        // the last member of a group has to carry it.
        case Decl::Join::Group: named_join(", ", " ("); break;
        case Decl::Join::TightObject: out += "}|{"; break;
        case Decl::Join::SpacedObject: out += "} | {"; break;
      }
    }
    const std::string_view quote = d.bare ? "" : "\"";
    out += quote;
    out += d.key;
    if (!d.quiet_aliases) {
      for (std::string_view alias : d.aliases) {
        // The first quote closes the previous name and the second opens the alias; the last one is
        // closed after the loop. Key `x` with alias `y` reads "x"|"y", or x|y when bare.
        out += quote;
        out += '|';
        out += quote;
        out += alias;
      }
    }
    out += quote;
    if (d.optional_key) out += '?';
    // A Name entry goes without the colon and before_word, so its `word` follows the key directly.
    if (d.type != Decl::Type::Name) {
      out += ':';
      out += d.before_word;
    }
    switch (d.type) {
      case Decl::Type::Number:
        out += range_end(d.lo, d.tenths) + (d.inclusive ? "..=" : "..") + range_end(d.hi, d.tenths);
        break;
      case Decl::Type::Bool:
        out += "bool";
        if (d.has_fallback) out += d.flag ? "=true" : "=false";
        break;
      case Decl::Type::Choice: {
        // For a Choice, `flag` drops the quotes instead of giving a boolean default. One pair of
        // quotes encloses the whole list, as in "a|b"="a".
        const std::string_view quote = d.flag ? "" : "\"";
        out += quote;
        for (std::size_t i = 0; i < d.choices.size(); ++i) {
          if (i > 0) out += '|';
          out += d.choices[i];
        }
        out += quote;
        if (!d.choice_default.empty()) {
          out += '=';
          out += quote;
          out += d.choice_default;
          out += quote;
        }
        break;
      }
      case Decl::Type::Color: out += "\"#rrggbb\""; break;
      case Decl::Type::Text: out += "text"; break;
      case Decl::Type::Json: out += "json"; break;
      case Decl::Type::Typed:
        out += d.word;
        if (d.has_fallback) {
          // Without a word the default stands alone as the value, so no equals sign is needed.
          if (!d.word.empty()) out += '=';
          out += corvanthel_base::float_text(d.fallback);
        }
        break;
      case Decl::Type::Record:
        if (d.list) out += '[';
        out += d.item_before;
        // The recursion ends only at records that hold no further record, so a record's fields
        // must not lead back to the record itself.
        out += grammar(d.fields());
        if (d.list) out += ']';
        if (d.other_list != nullptr) out += '|' + grammar(d.other_fields());
        break;
      case Decl::Type::Name: out += d.word; break;
    }
    if (!d.or_word.empty()) {
      out += '|';
      out += d.or_word;
    }
    // A number's default waits until after or_word: 0..1 with or_word `auto` and default 0.5 reads
    // 0..1|auto=0.5. Bool, Choice and Typed write theirs inside the switch, ahead of or_word.
    if (d.type == Decl::Type::Number && d.has_fallback)
      out += "=" + corvanthel_base::float_text(d.fallback);
    if (d.optional) out += '?';
    const auto write_note = [&out, &d] {
      if (d.note.empty()) return;
      out += ' ';
      out += d.note;
    };
    // With the note `(px)` and the default word `auto`, note_first gives `text (px)=auto`;
    // otherwise it is `text=auto (px)`.
    if (d.note_first) write_note();
    if (!d.default_word.empty()) {
      out += '=';
      out += d.default_word;
    }
    if (!d.note_first) write_note();
    if (d.ends != Decl::End::None) out += d.ends == Decl::End::OptionalGroup ? ")?" : ")";
  }
  out += '}';
  if (!note.empty()) {
    out += ' ';
    out += note;
  }
  return out;
}

// Writes only the listed keys, in the order of `keys`, leaving out aliases, notes and nested
// fields. A key that is not declared ends in find's panic.
std::string form(std::span<const Decl> decls, std::span<const std::string_view> keys) {
  std::string out = "{";
  for (std::string_view key : keys) {
    const Decl& d = find(decls, key);
    if (out.size() > 1) out += ',';
    out += '"';
    out += d.key;
    out += "\":";
    // A declaration of another type also counts as a number when it is ranged or has a slider.
    // Bool and Choice are tested first, so this does not affect them.
    const bool number = d.type == Decl::Type::Number || d.ranged || d.has_slider;
    if (d.type == Decl::Type::Bool) {
      out += d.flag ? "bool=true" : "bool=false";
    } else if (d.type == Decl::Type::Choice) {
      out += '"';
      for (std::size_t i = 0; i < d.choices.size(); ++i) {
        if (i > 0) out += '|';
        out += d.choices[i];
      }
      out += '"';
      if (!d.choice_default.empty()) {
        out += "=\"";
        out += d.choice_default;
        out += '"';
      }
    } else if (number) {
      // The slider's range replaces the declared one: 0 to 1000 with a slider of 1 to 100 and
      // default 10 gives 1..100=10. The default is written whether or not has_fallback is set.
      const float lo = d.has_slider ? d.slider_lo : d.lo;
      const float hi = d.has_slider ? d.slider_hi : d.hi;
      out += corvanthel_base::float_text(lo) + ".." + corvanthel_base::float_text(hi) + "=" +
             corvanthel_base::float_text(d.fallback);
    } else {
      out += "text";
    }
  }
  return out + "}";
}

// A std::set does not move its elements when others are inserted, and nothing is removed, so a
// returned view stays valid until the static set is destroyed at exit. An equal text is stored
// once and its existing element returned.
std::string_view kept(std::string text) {
  static std::mutex lock;
  static std::set<std::string, std::less<>> texts;
  const std::lock_guard<std::mutex> hold(lock);
  return *texts.insert(std::move(text)).first;
}

// The text is built anew on each call before the store is consulted, so repeated calls cost time
// but no further lasting memory.
std::string_view grammar_text(std::span<const Decl> decls, std::string_view note) {
  return kept(grammar(decls, note));
}

// Compares with the main key only, not the aliases, and the first match wins. The reference points
// into the caller's declarations and lives no longer than they do.
const Decl& find(std::span<const Decl> decls, std::string_view key) {
  for (const Decl& d : decls)
    if (d.key == key) return d;
  corvanthel_base::panic("no declared parameter `" + std::string(key) + "`");
}

namespace {

// Integers beyond 2^53 may round to a neighbour: 9007199254740993 becomes 9007199254740992. Any
// kind other than the two integer ones goes to as_float, so the readers check is_number first.
double as_double(const json_::Value& v) {
  switch (v.kind()) {
    case json_::Kind::UInt: return static_cast<double>(v.as_uint());
    case json_::Kind::Int: return static_cast<double>(v.as_int());
    default: return v.as_float();
  }
}

// Gives 0 also when the default is not among the choices or there are no choices, so code that
// indexes with it must rule out an empty list first.
std::size_t default_index(const Decl& d) {
  for (std::size_t i = 0; i < d.choices.size(); ++i)
    if (d.choices[i] == d.choice_default) return i;
  return 0;
}

}  // namespace

// Aliases are tried in order, and only when the key itself is missing. A null under the key still
// ends the search: with null_absent set, the result is nullptr even if an alias holds a value.
const json_::Value* value_of(const json_::Value& params, const Decl& d) {
  if (!params.is_object()) return nullptr;
  const json_::Value* v = params.find(d.key);
  for (std::size_t i = 0; v == nullptr && i < d.aliases.size(); ++i) v = params.find(d.aliases[i]);
  return v != nullptr && d.null_absent && v->is_null() ? nullptr : v;
}

const json_::Value* record_of(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  return v != nullptr && v->is_object() ? v : nullptr;
}

bool read_flag(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr) return d.flag;
  if (v->is_bool()) return v->as_bool();
  // Under Wrong::False a value of another type reads as false even when the default is true.
  return d.wrong == Decl::Wrong::False ? false : d.flag;
}

namespace {
// `f` within the range d clamps to: its own clamp, else its written range, when it clamps at all.
float clamp_to(const Decl& d, float f) {
  if (!d.ranged) return f;
  // std::clamp needs the low end to be no higher than the high end, so declared ranges must be
  // ordered. A separate clamp may differ from the written range: written 0..1 but clamped to 0 and
  // 2, a given 1.5 is kept.
  return d.own_clamp ? std::clamp(f, d.clamp_lo, d.clamp_hi) : std::clamp(f, d.lo, d.hi);
}
}  // namespace

float read_clamped(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || !v->is_number()) return d.fallback;
  const double x = as_double(*v);
  if (!std::isfinite(x)) return d.fallback;
  return clamp_to(d, static_cast<float>(x));
}

std::optional<bool> given_flag(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || !v->is_bool()) return std::nullopt;
  return v->as_bool();
}

std::optional<float> given_clamped(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double x = as_double(*v);
  if (std::isnan(x)) return d.fallback;
  // Without `ranged` there is no end to clamp to, so an infinity is returned as it is.
  return clamp_to(d, static_cast<float>(x));
}

float read_number(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || !v->is_number()) return d.fallback;
  return static_cast<float>(as_double(*v));
}

std::uint64_t read_whole(const json_::Value& params, const Decl& d, std::uint64_t max) {
  const json_::Value* v = value_of(params, d);
  // The default is cast as it stands, neither rounded nor held to `max`, so the declaration must
  // supply one that fits.
  if (v == nullptr || !v->is_number()) return static_cast<std::uint64_t>(d.fallback);
  const double w = std::round(as_double(*v));
  // Written as a negated comparison so that NaN lands here too. 0.4 rounds to 0, while 2.5 goes on
  // as 3.
  if (!(w > 0)) return 0;
  // The limit is tested before the cast because converting a double beyond the integer's range is
  // undefined. A `max` of 2^64 - 1 becomes 2^64 as a double, and whatever is below that fits.
  return w >= static_cast<double>(max) ? max : static_cast<std::uint64_t>(w);
}

std::optional<double> read_positive(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double x = as_double(*v);
  if (!std::isfinite(x) || !(x > 0)) return std::nullopt;
  return x;
}

// Infinities and NaN pass through, unlike in read_positive, so a caller that needs a finite number
// must check.
std::optional<double> given_number(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return as_double(*v);
}

// A number stored as Int or Float gives none, even if its value is whole and not negative.
std::optional<std::uint64_t> given_unsigned(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || v->kind() != json_::Kind::UInt) return std::nullopt;
  return v->as_uint();
}

// Elements that are not numbers are skipped, so [1,"a",2,3,4,5] gives 1, 2, 3, 4. Fewer than four
// numbers give none.
std::optional<std::array<double, 4>> read_rect(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || !v->is_array()) return std::nullopt;
  std::array<double, 4> out{};
  std::size_t n = 0;
  for (const json_::Value& e : v->as_array()) {
    if (!e.is_number()) continue;
    out[n++] = as_double(e);
    if (n == out.size()) return out;
  }
  return std::nullopt;
}

std::optional<std::array<double, 2>> read_pair(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || !v->is_array() || v->as_array().size() < 2) return std::nullopt;
  const auto& xy = v->as_array();
  if (!xy[0].is_number() || !xy[1].is_number()) return std::nullopt;
  return std::array<double, 2>{as_double(xy[0]), as_double(xy[1])};
}

// Each missing or wrong element takes the default by itself: with default 1, [5] gives 5 and 1,
// and an empty array gives 1 and 1. Only an absent value or one that is no array gives none.
std::optional<std::array<double, 2>> read_pair_or_default(const json_::Value& params,
                                                          const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || !v->is_array()) return std::nullopt;
  const auto& items = v->as_array();
  std::array<double, 2> out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = i < items.size() && items[i].is_number() ? as_double(items[i]) : double(d.fallback);
  return out;
}

std::optional<Sides> read_sides(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr) return std::nullopt;
  if (v->is_number()) {
    const double all = as_double(*v);
    return Sides{all, all, all, all};
  }
  // The array must have exactly four elements, but one that is no number counts as 0: [1,"a",3,4]
  // gives 1, 0, 3, 4.
  if (!v->is_array() || v->as_array().size() != 4) return std::nullopt;
  const auto side = [&](std::size_t i) {
    const json_::Value& e = v->as_array()[i];
    return e.is_number() ? as_double(e) : 0.0;
  };
  return Sides{side(0), side(1), side(2), side(3)};
}

// Elements that are not unsigned integers are dropped, so an array of texts gives an empty list,
// which differs from none for no array at all.
std::optional<std::vector<std::uint64_t>> read_ids(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || !v->is_array()) return std::nullopt;
  std::vector<std::uint64_t> out;
  for (const json_::Value& e : v->as_array())
    if (e.kind() == json_::Kind::UInt) out.push_back(e.as_uint());
  return out;
}

// Malformed points are dropped, so positions in the result need not match those in the array.
std::vector<std::array<double, 2>> read_points(const json_::Value& params, const Decl& d) {
  std::vector<std::array<double, 2>> out;
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || !v->is_array()) return out;
  for (const json_::Value& e : v->as_array()) {
    if (!e.is_array() || e.as_array().size() < 2) continue;
    const auto& xy = e.as_array();
    if (!xy[0].is_number() || !xy[1].is_number()) continue;
    out.push_back({as_double(xy[0]), as_double(xy[1])});
  }
  return out;
}

std::optional<std::string_view> read_text(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string_view(v->as_string());
}

std::optional<std::string> read_trimmed(const json_::Value& params, const Decl& d) {
  const auto given = read_text(params, d);
  if (!given) return std::nullopt;
  const std::string_view text = corvanthel_base::trim_unicode_whitespace(*given);
  // A text of nothing but whitespace counts as not given.
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The view comes either from `params` or from the declaration's choices, so both must outlive it.
std::string_view read_word(const json_::Value& params, const Decl& d) {
  if (const auto t = read_text(params, d)) return *t;
  return fallback_word(d);
}

std::optional<std::size_t> read_choice(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || !v->is_string()) return default_index(d);
  for (std::size_t i = 0; i < d.choices.size(); ++i)
    if (d.choices[i] == v->as_string()) return i;
  return std::nullopt;
}

// For key `mode` with choices a and b, the word c gives: unknown mode `c` (a, b).
std::string unknown_choice(const Decl& d, std::string_view word) {
  std::string words;
  for (std::string_view w : d.choices) {
    if (!words.empty()) words += ", ";
    words += w;
  }
  return "unknown " + std::string(d.key) + " `" + std::string(word) + "` (" + words + ")";
}

std::string_view fallback_word(const Decl& d) {
  return d.choices.empty() ? std::string_view{} : d.choices[default_index(d)];
}

double number_value(const json_::Value& v) { return as_double(v); }

// Null counts as absent here even without null_absent. A value that is neither an unsigned integer
// nor a text still gives a result, with neither member set from it.
std::optional<IndexOrName> read_index_or_name(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr || v->is_null()) return std::nullopt;
  IndexOrName out;
  if (v->kind() == json_::Kind::UInt) out.index = v->as_uint();
  if (v->is_string()) out.name = v->as_string();
  return out;
}

// Items that are not texts are dropped, so an array without texts gives an empty list rather than
// none.
std::optional<TextOrTexts> read_text_or_texts(const json_::Value& params, const Decl& d) {
  const json_::Value* v = value_of(params, d);
  if (v == nullptr) return std::nullopt;
  if (v->is_string()) return TextOrTexts(std::string_view(v->as_string()));
  if (!v->is_array()) return std::nullopt;
  std::vector<std::string_view> texts;
  for (const json_::Value& item : v->as_array())
    if (item.is_string()) texts.emplace_back(item.as_string());
  return TextOrTexts(std::move(texts));
}

std::size_t read_choice_or_default(const json_::Value& params, const Decl& d) {
  return read_choice(params, d).value_or(default_index(d));
}

EngineError refusal(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

Result<json_::Value> refused_run(std::string_view command, std::string message) {
  return std::unexpected(refusal(command, std::move(message)));
}

}  // namespace corvanthel_engine::params
