// Typed declarations of a command's parameters: one entry per key with its type, range and
// default, from which the command's grammar text is written and with which its reader reads the
// key (the same range, default and treatment of a value of the wrong type). A command record
// holds its declarations, so that every form of the command (its grammar, its reader, the
// interface's forms) comes from the one list. Only the standard library is included here: the
// command table's header includes this one.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace corvanthel_engine::params {

struct Decl {
  // `Name`: the key alone (followed by its `word` when it has one, as `key?[names]`), its value
  // left to the note or to the keys' names.
  enum class Type : unsigned char { Number, Bool, Choice, Color, Text, Json, Typed, Record, Name };
  // What a value of the wrong type reads as: the default, or (a flag) false; or whether the
  // command refuses it.
  enum class Wrong : unsigned char { Default, False, Refused };
  // How the key follows the one before it in the grammar: after a comma (`Spaced`: a comma and a
  // space); joined to it with ` + ` (given together with it); or with ` | ` (`Tight`: `|`), in
  // place of the keys before it back to the last comma (one or the other); or after `; form: `
  // (`Form`: the first key of another form of the command, named by `form`); or opening another
  // object after `} or {` (`Object`: an object the command takes instead of the one before); or
  // after `}. form: {` (`Shape`: the first key of the object the value under the key `form`
  // holds); or after `, form: ` (`Part`: the first key of a part of the keys, named by `form`);
  // or after `, form (` (`Group`: the first key of a group of keys named by `form`, which the
  // key that `ends` it closes); or opening another object after `}|{` (`TightObject`) or
  // `} | {` (`SpacedObject`).
  enum class Join : unsigned char {
    Next,
    Spaced,
    With,
    Or,
    Tight,
    Form,
    Object,
    Shape,
    Part,
    Group,
    TightObject,
    SpacedObject
  };
  // Whether the key closes the group its keys are in: written `)` after it, or `)?` when the
  // group as a whole may be left out.
  enum class End : unsigned char { None, Group, OptionalGroup };
  std::string_view key;
  Type type = Type::Json;
  // Number: the range; any type: the range a value is clamped to when `ranged`.
  float lo = 0.0f;
  float hi = 0.0f;
  // Number, Typed: the default.
  float fallback = 0.0f;
  // Bool: the default; Choice: the words are numbers, written unquoted.
  bool flag = false;
  // Choice: the words and the default word (empty for none).
  std::span<const std::string_view> choices{};
  std::string_view choice_default{};
  // Typed: the word naming the value's kind or unit; Name: what follows the key.
  std::string_view word{};
  // Whether the default is written.
  bool has_fallback = false;
  // Written `?` after the type: the key may be left out.
  bool optional = false;
  // A default that is no value (`toggle`, `"#ff0000"`), written `=word`.
  std::string_view default_word{};
  // Written after the type and a space (after the default too, unless `note_first`).
  std::string_view note{};
  // The note written before the default word: `"a|b" (note)="a"`.
  bool note_first = false;
  Wrong wrong = Wrong::Default;
  // Whether numbers are clamped to lo..hi when read.
  bool ranged = false;
  // Other keys taking the same value, written `"key"|"alias"`; the first present one is read.
  std::span<const std::string_view> aliases{};
  Join join = Join::Next;
  // The key written without quotes (`{width:…}`).
  bool bare = false;
  // The aliases are read but not written.
  bool quiet_aliases = false;
  // Record: the declarations of the object's own keys, written `{…}` (`[{…}]`, a list of such
  // objects, when `list`).
  const Decl* field_list = nullptr;
  std::size_t field_count = 0;
  bool list = false;
  // Written `|word` after the type: another value the key may hold (`|null`). A number's default
  // follows it (`1..2|bool=1.5`).
  std::string_view or_word{};
  // Written right before the type: other values the key may hold, each followed by `|`.
  std::string_view before_word{};
  // Record: another object the key may hold, written `|{…}` after the first one's keys.
  const Decl* other_list = nullptr;
  std::size_t other_count = 0;
  // Record list: another value an item may hold, written inside the brackets before the object
  // with what separates them (`[x,y] | `).
  std::string_view item_before{};
  // Join `Form`: the name of the form whose keys start here.
  std::string_view form{};
  // Number: the range written `lo..=hi` (both ends taken).
  bool inclusive = false;
  // Number: each end of the range written with one decimal at least (`1.0..2.2`).
  bool tenths = false;
  // The range a form's slider spans where the key has no range of its own, or one too wide to
  // drag through (not written in the grammar).
  float slider_lo = 0.0f;
  float slider_hi = 0.0f;
  bool has_slider = false;
  // The command's own message for a value of the key it refuses (not written in the grammar).
  std::string_view refusal{};
  // A null under the key reads as the key left out (not written in the grammar).
  bool null_absent = false;
  End ends = End::None;
  // Number: the range a value is clamped to when read where it is not the range the grammar shows
  // (not written in the grammar); an end may be infinite.
  float clamp_lo = 0.0f;
  float clamp_hi = 0.0f;
  bool own_clamp = false;
  // Written `?` right after the key, before its colon (`key?:30`): the key may be left out.
  bool optional_key = false;

  // The declarations of a record's keys.
  [[nodiscard]] constexpr std::span<const Decl> fields() const { return {field_list, field_count}; }
  // The declarations of the other object's keys (none when there is no other object).
  [[nodiscard]] constexpr std::span<const Decl> other_fields() const {
    return {other_list, other_count};
  }

  // The same declaration with `member` set to `value`: the step every form below takes.
  template <typename M, typename V>
  [[nodiscard]] constexpr Decl set(M Decl::*member, V value) const {
    Decl d = *this;
    d.*member = value;
    return d;
  }

  // The same declaration written with `?`.
  [[nodiscard]] constexpr Decl opt() const { return set(&Decl::optional, true); }
  // The same declaration written with `?` after its key (`key?:type`).
  [[nodiscard]] constexpr Decl opt_key() const { return set(&Decl::optional_key, true); }
  // The same declaration with the default `word` written after it (`=word`).
  [[nodiscard]] constexpr Decl otherwise(std::string_view w) const {
    return set(&Decl::default_word, w);
  }
  // The same declaration followed by `text` in the grammar.
  [[nodiscard]] constexpr Decl noted(std::string_view text) const { return set(&Decl::note, text); }
  // The same declaration with `text` written between its type and its default word.
  [[nodiscard]] constexpr Decl noted_before_default(std::string_view text) const {
    return noted(text).set(&Decl::note_first, true);
  }
  // The same declaration whose numbers are clamped to lo..hi when read (the range is not written).
  [[nodiscard]] constexpr Decl clamped(float low, float high) const {
    return set(&Decl::lo, low).set(&Decl::hi, high).set(&Decl::ranged, true);
  }
  // The same declaration whose numbers are clamped to low..high when read, its written range
  // kept as it is.
  [[nodiscard]] constexpr Decl clamped_apart(float low, float high) const {
    return set(&Decl::clamp_lo, low).set(&Decl::clamp_hi, high).set(&Decl::own_clamp, true)
        .set(&Decl::ranged, true);
  }
  // The same declaration whose numbers are taken as written, its written range kept as it is.
  [[nodiscard]] constexpr Decl unclamped() const { return set(&Decl::ranged, false); }
  // The same declaration read with the default `value` (which the grammar does not show).
  [[nodiscard]] constexpr Decl with_fallback(float value) const {
    return set(&Decl::fallback, value);
  }
  // The same declaration also taken under the keys `others`, the first present one winning.
  [[nodiscard]] constexpr Decl also(std::span<const std::string_view> others) const {
    return set(&Decl::aliases, others);
  }
  // The same declaration also read under the keys `others` (after its own, the first present one
  // winning), which the grammar does not show.
  [[nodiscard]] constexpr Decl also_quietly(std::span<const std::string_view> others) const {
    return also(others).set(&Decl::quiet_aliases, true);
  }
  // The same declaration given together with the key before it: written ` + "key":…`.
  [[nodiscard]] constexpr Decl with_previous() const { return set(&Decl::join, Join::With); }
  // The same declaration given instead of the keys before it: written ` | "key":…`.
  [[nodiscard]] constexpr Decl or_previous() const { return set(&Decl::join, Join::Or); }
  // The same declaration given instead of the one before it, written `|"key":…` without spaces.
  [[nodiscard]] constexpr Decl or_previous_unspaced() const {
    return set(&Decl::join, Join::Tight);
  }
  // The same declaration written after a comma and a space: `, "key":…`.
  [[nodiscard]] constexpr Decl after_spaced_comma() const { return set(&Decl::join, Join::Spaced); }
  // The same declaration opening the keys another form of the command takes (an action, a mode),
  // written after `; name: `.
  [[nodiscard]] constexpr Decl starts_form(std::string_view name) const {
    return set(&Decl::join, Join::Form).set(&Decl::form, name);
  }
  // The same declaration opening another object the command takes instead of the keys before
  // it, written after `} or {`.
  [[nodiscard]] constexpr Decl or_object() const { return set(&Decl::join, Join::Object); }
  // The same declaration opening another object the command takes instead, written after `}|{`.
  [[nodiscard]] constexpr Decl or_object_unspaced() const {
    return set(&Decl::join, Join::TightObject);
  }
  // The same declaration opening another object the command takes instead, written after
  // `} | {`.
  [[nodiscard]] constexpr Decl or_object_spaced() const {
    return set(&Decl::join, Join::SpacedObject);
  }
  // The same declaration opening the keys of the object under the key `name`, written after
  // `}. name: {`.
  [[nodiscard]] constexpr Decl shape_of(std::string_view name) const {
    return set(&Decl::join, Join::Shape).set(&Decl::form, name);
  }
  // The same declaration opening a part of the keys named `name`, written after `, name: `.
  [[nodiscard]] constexpr Decl starts_part(std::string_view name) const {
    return set(&Decl::join, Join::Part).set(&Decl::form, name);
  }
  // The same declaration opening a group of keys named `name`, written after `, name (`.
  [[nodiscard]] constexpr Decl starts_group(std::string_view name) const {
    return set(&Decl::join, Join::Group).set(&Decl::form, name);
  }
  // The same declaration closing the group its keys are in, written `)` after it (`)?` when
  // the group may be left out as a whole).
  [[nodiscard]] constexpr Decl ends_group(bool optional_group) const {
    return set(&Decl::ends, optional_group ? End::OptionalGroup : End::Group);
  }
  // The same declaration shown in a form as a slider from `low` to `high`.
  [[nodiscard]] constexpr Decl slider(float low, float high) const {
    return set(&Decl::slider_lo, low).set(&Decl::slider_hi, high).set(&Decl::has_slider, true);
  }
  // The same number with its range written `lo..=hi`.
  [[nodiscard]] constexpr Decl inclusive_range() const { return set(&Decl::inclusive, true); }
  // The same number with each end of its range written with one decimal at least (`1.0..2.2`).
  [[nodiscard]] constexpr Decl range_in_tenths() const { return set(&Decl::tenths, true); }
  // The same declaration with its key written without quotes.
  [[nodiscard]] constexpr Decl bare_key() const { return set(&Decl::bare, true); }
  // The same declaration that may also hold `word`, written `|word` after the type.
  [[nodiscard]] constexpr Decl or_value(std::string_view w) const { return set(&Decl::or_word, w); }
  // The same declaration that may also hold the values `w` written before its type (`"#rrggbb"|`).
  [[nodiscard]] constexpr Decl preceded_by(std::string_view w) const {
    return set(&Decl::before_word, w);
  }
  // The same record that may also hold an object of the keys `others`, written `|{…}` after its
  // own keys.
  [[nodiscard]] constexpr Decl or_record(std::span<const Decl> others) const {
    return set(&Decl::other_list, others.data()).set(&Decl::other_count, others.size());
  }
  // The same list of records whose items may also be `w` (with its separator), written inside
  // the brackets before the object.
  [[nodiscard]] constexpr Decl items_preceded_by(std::string_view w) const {
    return set(&Decl::item_before, w);
  }
  // The same declaration written as `w` in place of its type and default (a shorter form of the
  // same key, as `n` for a number); it reads as before.
  [[nodiscard]] constexpr Decl shown_as(std::string_view w) const {
    return set(&Decl::type, Type::Typed).set(&Decl::word, w).set(&Decl::has_fallback, false);
  }
  // The same flag, reading a value that is no boolean as false.
  [[nodiscard]] constexpr Decl wrong_is_false() const { return set(&Decl::wrong, Wrong::False); }
  // The same declaration, its command refusing a value of another type.
  [[nodiscard]] constexpr Decl wrong_is_refused() const {
    return set(&Decl::wrong, Wrong::Refused);
  }
  // The same declaration, its command refusing a value it cannot read with `message`.
  [[nodiscard]] constexpr Decl refused_as(std::string_view message) const {
    return set(&Decl::refusal, message);
  }
  // The same declaration, a null under its key read as the key left out.
  [[nodiscard]] constexpr Decl null_is_absent() const { return set(&Decl::null_absent, true); }
};

// A number in lo..hi, `fallback` when absent: grammar `lo..hi=fallback`.
constexpr Decl number(std::string_view key, float lo, float hi, float fallback) {
  return Decl{key, Decl::Type::Number, lo, hi, fallback, false, {}, {}, {}, true}.clamped(lo, hi);
}
// A number in lo..hi without a default: grammar `lo..hi`.
constexpr Decl number(std::string_view key, float lo, float hi) {
  return Decl{key, Decl::Type::Number}.clamped(lo, hi);
}
// A flag: grammar `bool=true` or `bool=false`.
constexpr Decl flag(std::string_view key, bool fallback) {
  return {key, Decl::Type::Bool, 0, 0, 0, fallback, {}, {}, {}, true};
}
// A flag without a default: grammar `bool`.
constexpr Decl flag(std::string_view key) { return {key, Decl::Type::Bool}; }
// One of `words`: grammar `"a|b|c"`, followed by `="default"` when there is one.
constexpr Decl choice(std::string_view key, std::span<const std::string_view> words,
                      std::string_view fallback = {}) {
  return {key, Decl::Type::Choice, 0, 0, 0, false, words, fallback};
}
// A value of the kind or unit `word` (`i32`, `u32`, `px`, …): grammar `word`.
constexpr Decl typed(std::string_view key, std::string_view word) {
  return {key, Decl::Type::Typed, 0, 0, 0, false, {}, {}, word};
}
// The same with a default: grammar `word=fallback`.
constexpr Decl typed(std::string_view key, std::string_view word, float fallback) {
  return {key, Decl::Type::Typed, 0, 0, fallback, false, {}, {}, word, true};
}
// A number whose default is all the grammar shows: grammar `fallback` (`"columns":5`).
constexpr Decl given(std::string_view key, float fallback) { return typed(key, {}, fallback); }
// One of the numbers `words`: grammar `8|16|32=8`, the words unquoted.
constexpr Decl number_choice(std::string_view key, std::span<const std::string_view> words,
                             std::string_view fallback) {
  return {key, Decl::Type::Choice, 0, 0, 0, true, words, fallback};
}
// A colour: grammar `"#rrggbb"`.
constexpr Decl color(std::string_view key) { return {key, Decl::Type::Color}; }
// A text: grammar `text`.
constexpr Decl text(std::string_view key) { return {key, Decl::Type::Text}; }
// A key whose value the note or the key's own name tells: grammar `"key"`, without a type.
constexpr Decl named(std::string_view key) { return {key, Decl::Type::Name}; }
// Any JSON value, shaped as the grammar's note says: grammar `json`.
constexpr Decl json(std::string_view key) { return {key, Decl::Type::Json}; }
// An object whose keys `fields` declares: grammar `{…}`, the fields' own grammar.
constexpr Decl record(std::string_view key, std::span<const Decl> fields) {
  Decl d{key, Decl::Type::Record};
  d.field_list = fields.data();
  d.field_count = fields.size();
  return d;
}
// A list of such objects: grammar `[{…}]`.
constexpr Decl records(std::string_view key, std::span<const Decl> fields) {
  Decl d = record(key, fields);
  d.list = true;
  return d;
}

// The declarations `keys` followed by `more`, the first of `more` joined as `first` says (as
// `shape_of`, `or_object`): one list that writes one grammar.
template <std::size_t A, std::size_t B, typename First>
constexpr std::array<Decl, A + B> followed(const Decl (&keys)[A], const Decl (&more)[B],
                                           First first) {
  std::array<Decl, A + B> out{};
  for (std::size_t i = 0; i < A; ++i) out[i] = keys[i];
  for (std::size_t i = 0; i < B; ++i) out[A + i] = more[i];
  if constexpr (B > 0) out[A] = first(out[A]);
  return out;
}

// A command's declarations with the note that follows them in its grammar, as a module hands
// them to the command table.
struct Form {
  std::span<const Decl> decls;
  std::string_view note;
};

// The grammar of `decls` in their order, `{"key":spec,…}`, followed by a space and `note` when
// there is one. A key's spec is its type, then `?` when optional, `=default`, and its note after
// a space.
[[nodiscard]] std::string grammar(std::span<const Decl> decls, std::string_view note = {});

// The same grammar kept for the life of the program (one copy of each distinct text), as a
// command record holds it.
[[nodiscard]] std::string_view grammar_text(std::span<const Decl> decls,
                                            std::string_view note = {});

// The form of a command's dialog: the keys `keys` of `decls`, in that order, each as the form
// shows it: a number or a value with a slider as `lo..hi=default` (its slider's range, else its
// own), a flag as `bool=default`, a choice as `"a|b"="default"`, anything else as `text`.
[[nodiscard]] std::string form(std::span<const Decl> decls, std::span<const std::string_view> keys);

// `text` kept for the life of the program (one copy of each distinct text): a grammar composed of
// several parts.
[[nodiscard]] std::string_view kept(std::string text);

// The declaration of `key` in `decls`; the list must hold it.
[[nodiscard]] const Decl& find(std::span<const Decl> decls, std::string_view key);

}  // namespace corvanthel_engine::params
