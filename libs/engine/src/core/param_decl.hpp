// Typed declarations of a command's parameters: one entry per key with its type, range and
// default, from which the command's grammar text is written and which its reader consults for
// the same range and default.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace corvanthel_engine::params {

struct Decl {
  enum class Type : unsigned char { Number, Bool, Choice, Color, Text, Json, Typed };
  std::string_view key;
  Type type = Type::Json;
  float lo = 0.0f;        // Number: the range
  float hi = 0.0f;
  float fallback = 0.0f;  // Number: the default
  bool flag = false;      // Bool: the default; Choice: the words are numbers, written unquoted
  std::span<const std::string_view> choices{};  // Choice: the words
  std::string_view choice_default{};            // Choice: the default word, empty for none
  std::string_view word{};                      // Typed: the word naming the value's kind or unit
  bool has_fallback = false;                    // Typed: whether `fallback` is written as its default
};

// A number in lo..hi, `fallback` when absent: grammar `lo..hi=fallback`.
constexpr Decl number(std::string_view key, float lo, float hi, float fallback) {
  return {key, Decl::Type::Number, lo, hi, fallback};
}
// A flag: grammar `bool=true` or `bool=false`.
constexpr Decl flag(std::string_view key, bool fallback) { return {key, Decl::Type::Bool, 0, 0, 0, fallback}; }
// One of `words`: grammar `"a|b|c"`, followed by `="default"` when there is one.
constexpr Decl choice(std::string_view key, std::span<const std::string_view> words, std::string_view fallback = {}) {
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
// One of the numbers `words`: grammar `8|16|32=8`, the words unquoted.
constexpr Decl number_choice(std::string_view key, std::span<const std::string_view> words,
                             std::string_view fallback) {
  return {key, Decl::Type::Choice, 0, 0, 0, true, words, fallback};
}
// A colour: grammar `"#rrggbb"`.
constexpr Decl color(std::string_view key) { return {key, Decl::Type::Color}; }
// A text: grammar `text`.
constexpr Decl text(std::string_view key) { return {key, Decl::Type::Text}; }
// Any JSON value, shaped as the grammar's note says: grammar `json`.
constexpr Decl json(std::string_view key) { return {key, Decl::Type::Json}; }

// The grammar of `decls` in their order, `{"key":spec,…}`, followed by a space and `note` when
// there is one.
[[nodiscard]] std::string grammar(std::span<const Decl> decls, std::string_view note = {});

// The declaration of `key` in `decls`; the list must hold it.
[[nodiscard]] const Decl& find(std::span<const Decl> decls, std::string_view key);

}  // namespace corvanthel_engine::params
