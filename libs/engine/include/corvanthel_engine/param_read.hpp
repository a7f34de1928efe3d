// The readers of declared parameters: each reads one key of a command's JSON parameters by its
// declaration (the declarations themselves are public, beside the command table).
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine::params {

// ---- readers ----

namespace json_ = corvanthel_base::json;

// The value under d's key, else under the first of its other keys that is present; null when
// there is none or `params` is no object.
[[nodiscard]] const json_::Value* value_of(const json_::Value& params, const Decl& d);

// The object under d's key; null when there is none or the value is no object.
[[nodiscard]] const json_::Value* record_of(const json_::Value& params, const Decl& d);

// The flag under d's key: its boolean; d's default when absent; a value of another type reads as
// d's wrong-type rule says.
[[nodiscard]] bool read_flag(const json_::Value& params, const Decl& d);
// The number under d's key as a float, clamped to d's range when it has one; d's default when
// absent, not a number or not finite (a finite number beyond the float range is an infinity,
// which the range clamps).
[[nodiscard]] float read_clamped(const json_::Value& params, const Decl& d);
// For a command that sets only what it is given: the flag under d's key, none when the key is
// absent or holds no boolean.
[[nodiscard]] std::optional<bool> given_flag(const json_::Value& params, const Decl& d);
// The same for a number: clamped to d's range when it has one (an infinity to the range's end),
// NaN reading as d's default; none when absent or not a number.
[[nodiscard]] std::optional<float> given_clamped(const json_::Value& params, const Decl& d);
// The number under d's key as a float as it stands (neither checked nor clamped); d's default
// when absent or not a number.
[[nodiscard]] float read_number(const json_::Value& params, const Decl& d);
// The number under d's key rounded half away from zero to a whole number: 0 for a negative
// number or NaN, `max` at or beyond it (an infinity included); d's default when absent or not a
// number.
[[nodiscard]] std::uint64_t read_whole(const json_::Value& params, const Decl& d,
                                       std::uint64_t max);
// The text under d's key; none when absent or no text.
[[nodiscard]] std::optional<std::string_view> read_text(const json_::Value& params, const Decl& d);
// The text under d's key trimmed of Unicode blanks at both ends; none when absent, no text, or
// nothing but blanks.
[[nodiscard]] std::optional<std::string> read_trimmed(const json_::Value& params, const Decl& d);
// The text under d's key as it stands, whether one of d's choices or not; d's default word (the
// first word without a default) when the key is absent or no text.
[[nodiscard]] std::string_view read_word(const json_::Value& params, const Decl& d);
// The number under d's key when it is finite and above 0; none otherwise.
[[nodiscard]] std::optional<double> read_positive(const json_::Value& params, const Decl& d);
// A JSON number of any kind as a double; `v` must be a number.
[[nodiscard]] double number_value(const json_::Value& v);
// The number under d's key as it stands; none when absent or not a number.
[[nodiscard]] std::optional<double> given_number(const json_::Value& params, const Decl& d);
// The unsigned integer under d's key as written (no other number); none otherwise.
[[nodiscard]] std::optional<std::uint64_t> given_unsigned(const json_::Value& params,
                                                          const Decl& d);
// A rectangle `[x, y, w, h]`: the first four numbers of the array under d's key, items of
// other types passed over; none when it holds fewer.
[[nodiscard]] std::optional<std::array<double, 4>> read_rect(const json_::Value& params,
                                                             const Decl& d);
// A pair `[x, y]`: the first two items of the array under d's key when both are numbers; none
// otherwise.
[[nodiscard]] std::optional<std::array<double, 2>> read_pair(const json_::Value& params,
                                                             const Decl& d);
// A pair whose items may be left out: the first two items of the array under d's key, d's
// default for an item that is absent or no number; none when the value is no array.
[[nodiscard]] std::optional<std::array<double, 2>> read_pair_or_default(const json_::Value& params,
                                                                        const Decl& d);
// Four sides (top, left, bottom, right): one number for all of them, or an array of exactly four
// items, each a number or else 0; none for any other value.
struct Sides {
  double top = 0, left = 0, bottom = 0, right = 0;
};
[[nodiscard]] std::optional<Sides> read_sides(const json_::Value& params, const Decl& d);
// Ids `[id, …]`: the items of the array under d's key that are unsigned integers as written, in
// order, the others passed over; none when the value is no array.
[[nodiscard]] std::optional<std::vector<std::uint64_t>> read_ids(const json_::Value& params,
                                                                 const Decl& d);
// Points `[[x, y], …]`: the items of the array under d's key that are arrays starting with two
// numbers, in order; the other items passed over.
[[nodiscard]] std::vector<std::array<double, 2>> read_points(const json_::Value& params,
                                                             const Decl& d);
// The default word of d's choices: its default, else its first word (empty without choices).
[[nodiscard]] std::string_view fallback_word(const Decl& d);

// An item of a list named by its index or by its name (`index|name`).
struct IndexOrName {
  std::optional<std::uint64_t> index;    // an unsigned integer as written
  std::optional<std::string_view> name;  // a text
};
// The item under d's key: none when the key is absent or null; neither an index nor a name for a
// value of another type.
[[nodiscard]] std::optional<IndexOrName> read_index_or_name(const json_::Value& params,
                                                            const Decl& d);

// One text or a list of texts (a folder or the files in it); the items of a list that are no
// texts are passed over.
using TextOrTexts = std::variant<std::string_view, std::vector<std::string_view>>;
[[nodiscard]] std::optional<TextOrTexts> read_text_or_texts(const json_::Value& params,
                                                            const Decl& d);

// A colour under d's key: a hex text ("#rrggbb", "#rrggbbaa", any number of leading "#"), or an
// array of at least three numbers (red, green, blue, optional alpha, 0..1, not clamped; an item
// that is no number reads 0); none for anything else, so that each command keeps its own default.
[[nodiscard]] std::optional<std::array<float, 4>> read_color(const json_::Value& params,
                                                             const Decl& d);

// The whole number under d's key: integers as they are, other numbers rounded half away from
// zero and clamped to 64 bits; none for an absent key, another type or a number that is not
// finite.
[[nodiscard]] std::optional<std::int64_t> read_i64(const json_::Value& params, const Decl& d);
// The same within 32 bits, a number beyond them refused with the number it read as: "`key` = n
// is outside the 32-bit coordinate range".
[[nodiscard]] std::expected<std::optional<std::int32_t>, std::string> read_i32(
    const json_::Value& params, const Decl& d);

// The index of the word under d's key among d's choices: the default word's index (the first
// word's without a default) when the key is absent or not a text, none for a text that is no
// choice.
[[nodiscard]] std::optional<std::size_t> read_choice(const json_::Value& params, const Decl& d);
// The same, an unknown text reading as the default word's index.
[[nodiscard]] std::size_t read_choice_or_default(const json_::Value& params, const Decl& d);

// ---- the reader of a parameter struct ----

// A value that a command checks in its own order, after checks of other keys or of what they name
// (a document, a layer): none when absent, what was read, or the key's refusal.
template <typename T>
using Checked = std::expected<std::optional<T>, std::string>;

// "unknown <key> `word` (a, b, c)": a text that is none of d's choices.
[[nodiscard]] std::string unknown_choice(const Decl& d, std::string_view word);

// One member of the parameter struct `P` and the declaration that fills it. `fill` reads d's key
// of the parameters into the member; it answers a message when the command refuses the value.
template <typename P>
struct Field {
  const Decl* decl;
  std::optional<std::string> (*fill)(P& out, const json_::Value& params, const Decl& d);
};

namespace detail {

template <typename T>
struct MemberOf;
template <typename C, typename M>
struct MemberOf<M C::*> {
  using Class = C;
  using Type = M;
};

template <typename T>
struct OptionalEnum : std::false_type {};
template <typename E>
struct OptionalEnum<std::optional<E>> : std::is_enum<E> {};

template <typename>
inline constexpr bool kNoRule = false;

// The member's reading rule follows its type:
// - `bool`: `read_flag`; `float`: `read_clamped`; `std::string_view`: `read_word`;
// - `std::optional<bool>`, `std::optional<float>`: `given_flag`, `given_clamped`;
// - `std::optional<std::string_view>`, `std::optional<std::string>`: `read_text`;
// - `std::optional<std::vector<std::string>>`: the texts of the array under d's key, in order,
//   items of other types passed over; none when the value is no array;
// - `const json::Value*`: the value as it stands (`value_of`), for the command to read itself;
// - `std::optional<double>`: `given_number`; `std::optional<std::uint64_t>`: `given_unsigned`,
//   a value of another type refused with d's own message when d says so (`Wrong::Refused`);
// - `std::optional<std::array<double, 4>>`: `read_rect`; `std::vector<std::array<double, 2>>`:
//   `read_points`; `std::optional<std::array<double, 2>>`: `read_pair`;
// - `std::optional<std::vector<std::uint64_t>>`: `read_ids`; `std::optional<Sides>`: `read_sides`;
// - `std::int32_t`: a finite number rounded half away from zero (d's default otherwise), refused
//   with d's own message outside the 32-bit range;
// - `std::uint64_t`: `given_unsigned`, the key refused as missing ("missing `key`") without one;
// - `std::optional<IndexOrName>`: `read_index_or_name`;
// - `std::optional<std::array<float, 4>>`: `read_color`;
// - `std::optional<std::int32_t>`: `read_i32`, refused beyond 32 bits with the number it read as;
// - `TextOrTexts`: `read_text_or_texts`, the key refused with d's own message without one;
//   `std::optional<TextOrTexts>`: the same, none without one;
// - an enumeration `E`: a text read by `Parse` (the enumeration's own reader of names, answering
//   an optional), else as d's choices, which are then its values in their order; d's default
//   word for a text that names nothing, an absent key or a value of another type;
// - `std::optional<E>` of an enumeration: none when the key is absent; a text is read by `Parse`
//   (the enumeration's own reader of names), else as d's choices, which are then its values in
//   their order; a text that names nothing is refused (`unknown_choice`); a value of another type
//   is refused when d says so (`Wrong::Refused`), else none.
template <auto Member, auto Parse = nullptr>
std::optional<std::string> fill(typename MemberOf<decltype(Member)>::Class& out,
                                const json_::Value& params, const Decl& d) {
  using M = typename MemberOf<decltype(Member)>::Type;
  M& m = out.*Member;
  if constexpr (std::is_same_v<M, bool>) {
    m = read_flag(params, d);
  } else if constexpr (std::is_same_v<M, float>) {
    m = read_clamped(params, d);
  } else if constexpr (std::is_same_v<M, std::string_view>) {
    m = read_word(params, d);
  } else if constexpr (std::is_same_v<M, std::optional<bool>>) {
    m = given_flag(params, d);
  } else if constexpr (std::is_same_v<M, std::optional<float>>) {
    m = given_clamped(params, d);
  } else if constexpr (std::is_same_v<M, std::optional<std::string_view>>) {
    m = read_text(params, d);
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    if (const auto text = read_text(params, d)) m = std::string(*text);
  } else if constexpr (std::is_same_v<M, std::optional<std::vector<std::string>>>) {
    const auto given = read_text_or_texts(params, d);
    if (const auto* texts = given ? std::get_if<std::vector<std::string_view>>(&*given) : nullptr)
      m.emplace(texts->begin(), texts->end());
  } else if constexpr (std::is_same_v<M, const json_::Value*>) {
    m = value_of(params, d);
  } else if constexpr (std::is_same_v<M, std::optional<double>>) {
    m = given_number(params, d);
  } else if constexpr (std::is_same_v<M, std::optional<std::uint64_t>>) {
    m = given_unsigned(params, d);
    if (!m && d.wrong == Decl::Wrong::Refused && value_of(params, d) != nullptr)
      return std::string(d.refusal);
  } else if constexpr (std::is_same_v<M, std::optional<std::array<double, 4>>>) {
    m = read_rect(params, d);
  } else if constexpr (std::is_same_v<M, std::vector<std::array<double, 2>>>) {
    m = read_points(params, d);
  } else if constexpr (std::is_same_v<M, std::optional<std::array<double, 2>>>) {
    m = read_pair(params, d);
  } else if constexpr (std::is_same_v<M, std::optional<Sides>>) {
    m = read_sides(params, d);
  } else if constexpr (std::is_same_v<M, std::optional<std::vector<std::uint64_t>>>) {
    m = read_ids(params, d);
  } else if constexpr (std::is_same_v<M, std::int32_t>) {
    const std::optional<double> n = given_number(params, d);
    const double w = n && std::isfinite(*n) ? std::round(*n) : double(d.fallback);
    if (!(w >= double(INT32_MIN) && w <= double(INT32_MAX))) return std::string(d.refusal);
    m = static_cast<std::int32_t>(w);
  } else if constexpr (std::is_same_v<M, std::uint64_t>) {
    const auto n = given_unsigned(params, d);
    if (!n) return "missing `" + std::string(d.key) + "`";
    m = *n;
  } else if constexpr (std::is_same_v<M, std::optional<IndexOrName>>) {
    m = read_index_or_name(params, d);
  } else if constexpr (std::is_same_v<M, std::optional<std::array<float, 4>>>) {
    m = read_color(params, d);
  } else if constexpr (std::is_same_v<M, std::optional<std::int32_t>>) {
    auto n = read_i32(params, d);
    if (!n) return std::move(n.error());
    m = *n;
  } else if constexpr (std::is_same_v<M, std::optional<TextOrTexts>>) {
    m = read_text_or_texts(params, d);
  } else if constexpr (std::is_same_v<M, TextOrTexts>) {
    auto given = read_text_or_texts(params, d);
    if (!given) return std::string(d.refusal);
    m = std::move(*given);
  } else if constexpr (std::is_enum_v<M>) {
    if constexpr (Parse != nullptr) {
      const auto text = read_text(params, d);
      const std::optional<M> parsed = text ? Parse(*text) : std::nullopt;
      m = parsed ? *parsed : *Parse(fallback_word(d));
    } else {
      m = static_cast<M>(read_choice_or_default(params, d));
    }
  } else if constexpr (OptionalEnum<M>::value) {
    const json_::Value* v = value_of(params, d);
    if (v == nullptr) return std::nullopt;
    if (!v->is_string()) {
      if (d.wrong != Decl::Wrong::Refused) return std::nullopt;
      return "`" + std::string(d.key) + "` must be a string";
    }
    if constexpr (Parse != nullptr) {
      m = Parse(v->as_string());
      if (m) return std::nullopt;
    } else {
      for (std::size_t i = 0; i < d.choices.size(); ++i)
        if (d.choices[i] == v->as_string()) {
          m = static_cast<typename M::value_type>(i);
          return std::nullopt;
        }
    }
    return unknown_choice(d, v->as_string());
  } else {
    static_assert(kNoRule<M>, "no reading rule for a member of this type");
  }
  return std::nullopt;
}

// `read_positive` into an optional number.
template <auto Member>
std::optional<std::string> fill_positive(typename MemberOf<decltype(Member)>::Class& out,
                                         const json_::Value& params, const Decl& d) {
  static_assert(std::is_same_v<typename MemberOf<decltype(Member)>::Type, std::optional<double>>);
  out.*Member = read_positive(params, d);
  return std::nullopt;
}

// `read_choice` into an optional index.
template <auto Member>
std::optional<std::string> fill_index(typename MemberOf<decltype(Member)>::Class& out,
                                      const json_::Value& params, const Decl& d) {
  static_assert(
      std::is_same_v<typename MemberOf<decltype(Member)>::Type, std::optional<std::size_t>>);
  out.*Member = read_choice(params, d);
  return std::nullopt;
}

// A whole count: the positive number under d's key (d's default otherwise) rounded half away
// from zero into Lo..Hi.
template <auto Member, std::uint32_t Lo, std::uint32_t Hi>
std::optional<std::string> fill_count(typename MemberOf<decltype(Member)>::Class& out,
                                      const json_::Value& params, const Decl& d) {
  static_assert(std::is_same_v<typename MemberOf<decltype(Member)>::Type, std::uint32_t>);
  const double n = std::round(read_positive(params, d).value_or(d.fallback));
  out.*Member = static_cast<std::uint32_t>(std::clamp(n, double(Lo), double(Hi)));
  return std::nullopt;
}

// A rectangle `[x, y, w, h]` of four finite numbers: none when the key is absent; refused when
// the value is no array, or when one of its first four items is no finite number. A `Checked`
// member keeps the refusal for the command to report in its order.
template <auto Member>
std::optional<std::string> fill_finite_rect(typename MemberOf<decltype(Member)>::Class& out,
                                            const json_::Value& params, const Decl& d) {
  using M = typename MemberOf<decltype(Member)>::Type;
  constexpr bool kKept = std::is_same_v<M, Checked<std::array<double, 4>>>;
  static_assert(kKept || std::is_same_v<M, std::optional<std::array<double, 4>>>);
  const auto refuse = [&](std::string message) -> std::optional<std::string> {
    if constexpr (kKept) {
      out.*Member = std::unexpected(std::move(message));
      return std::nullopt;
    } else {
      return message;
    }
  };
  const json_::Value* v = value_of(params, d);
  if (v == nullptr) return std::nullopt;
  if (!v->is_array()) return refuse("`" + std::string(d.key) + "` must be [x, y, w, h]");
  const auto& items = v->as_array();
  std::array<double, 4> rect{};
  for (std::size_t i = 0; i < rect.size(); ++i) {
    const std::optional<double> n = i < items.size() && items[i].is_number()
                                        ? std::optional(number_value(items[i]))
                                        : std::nullopt;
    if (!n || !std::isfinite(*n))
      return refuse("`" + std::string(d.key) + "` must be four finite numbers");
    rect[i] = *n;
  }
  out.*Member = std::optional(rect);
  return std::nullopt;
}

// A count of at most Max: an unsigned integer as written (d's default for any other value),
// refused as "key must be Max or fewer (got n)" beyond Max.
template <auto Member, std::uint64_t Max>
std::optional<std::string> fill_at_most(typename MemberOf<decltype(Member)>::Class& out,
                                        const json_::Value& params, const Decl& d) {
  static_assert(std::is_same_v<typename MemberOf<decltype(Member)>::Type, std::uint32_t>);
  static_assert(Max <= UINT32_MAX);
  const std::uint64_t n = given_unsigned(params, d).value_or(std::uint64_t(d.fallback));
  if (n > Max)
    return std::string(d.key) + " must be " + std::to_string(Max) + " or fewer (got " +
           std::to_string(n) + ")";
  out.*Member = static_cast<std::uint32_t>(n);
  return std::nullopt;
}

// A finite number: none when absent, no number or not finite.
template <auto Member>
std::optional<std::string> fill_finite(typename MemberOf<decltype(Member)>::Class& out,
                                       const json_::Value& params, const Decl& d) {
  static_assert(std::is_same_v<typename MemberOf<decltype(Member)>::Type, std::optional<double>>);
  const std::optional<double> n = given_number(params, d);
  out.*Member = n && std::isfinite(*n) ? n : std::nullopt;
  return std::nullopt;
}

// A number as it stands, an infinity included: none when absent, no number or NaN.
template <auto Member>
std::optional<std::string> fill_not_nan(typename MemberOf<decltype(Member)>::Class& out,
                                        const json_::Value& params, const Decl& d) {
  static_assert(std::is_same_v<typename MemberOf<decltype(Member)>::Type, std::optional<double>>);
  const std::optional<double> n = given_number(params, d);
  out.*Member = n && !std::isnan(*n) ? n : std::nullopt;
  return std::nullopt;
}

// A required text: the text under d's key, refused as missing ("missing \"key\"") when the key
// is absent, holds no text or an empty one.
template <auto Member>
std::optional<std::string> fill_required_text(typename MemberOf<decltype(Member)>::Class& out,
                                              const json_::Value& params, const Decl& d) {
  using M = typename MemberOf<decltype(Member)>::Type;
  constexpr bool kKept = std::is_same_v<M, Checked<std::string>>;
  static_assert(kKept || std::is_same_v<M, std::string>);
  const std::optional<std::string_view> text = read_text(params, d);
  if (!text || text->empty()) {
    std::string message = "missing \"" + std::string(d.key) + "\"";
    if constexpr (kKept) {
      out.*Member = std::unexpected(std::move(message));
      return std::nullopt;
    } else {
      return message;
    }
  }
  if constexpr (kKept)
    out.*Member = std::optional(std::string(*text));
  else
    out.*Member = std::string(*text);
  return std::nullopt;
}

// A required coordinate: `read_i32`, the key refused as missing ("missing `key`") without a
// number.
template <auto Member>
std::optional<std::string> fill_coordinate(typename MemberOf<decltype(Member)>::Class& out,
                                           const json_::Value& params, const Decl& d) {
  static_assert(std::is_same_v<typename MemberOf<decltype(Member)>::Type, std::int32_t>);
  auto n = read_i32(params, d);
  if (!n) return std::move(n.error());
  if (!*n) return "missing `" + std::string(d.key) + "`";
  out.*Member = **n;
  return std::nullopt;
}

// `read_trimmed` into an optional text.
template <auto Member>
std::optional<std::string> fill_trimmed(typename MemberOf<decltype(Member)>::Class& out,
                                        const json_::Value& params, const Decl& d) {
  static_assert(
      std::is_same_v<typename MemberOf<decltype(Member)>::Type, std::optional<std::string>>);
  out.*Member = read_trimmed(params, d);
  return std::nullopt;
}

// `read_pair_or_default` into an optional pair.
template <auto Member>
std::optional<std::string> fill_pair_or_default(typename MemberOf<decltype(Member)>::Class& out,
                                                const json_::Value& params, const Decl& d) {
  static_assert(std::is_same_v<typename MemberOf<decltype(Member)>::Type,
                               std::optional<std::array<double, 2>>>);
  out.*Member = read_pair_or_default(params, d);
  return std::nullopt;
}

// `read_number` into a float: the number as it stands, neither checked nor clamped.
template <auto Member>
std::optional<std::string> fill_as_written(typename MemberOf<decltype(Member)>::Class& out,
                                           const json_::Value& params, const Decl& d) {
  static_assert(std::is_same_v<typename MemberOf<decltype(Member)>::Type, float>);
  out.*Member = read_number(params, d);
  return std::nullopt;
}

// A whole number: the number under d's key (d's default when absent or no number) rounded half
// away from zero into Lo..Hi, NaN reading as Lo.
template <auto Member, std::uint32_t Lo, std::uint32_t Hi>
std::optional<std::string> fill_whole(typename MemberOf<decltype(Member)>::Class& out,
                                      const json_::Value& params, const Decl& d) {
  static_assert(std::is_same_v<typename MemberOf<decltype(Member)>::Type, std::uint32_t>);
  const std::optional<double> n = given_number(params, d);
  const double w = n ? std::round(*n) : d.fallback;
  out.*Member =
      std::isnan(w) ? Lo : static_cast<std::uint32_t>(std::clamp(w, double(Lo), double(Hi)));
  return std::nullopt;
}

// A mark of presence: true when d's key is given, whatever its value (a null included unless d
// reads a null as absent); left as it was otherwise, so that several keys may mark one member.
template <auto Member>
std::optional<std::string> fill_present(typename MemberOf<decltype(Member)>::Class& out,
                                        const json_::Value& params, const Decl& d) {
  static_assert(std::is_same_v<typename MemberOf<decltype(Member)>::Type, bool>);
  if (value_of(params, d) != nullptr) out.*Member = true;
  return std::nullopt;
}

template <typename T>
struct ListOf : std::false_type {};
template <typename T>
struct ListOf<std::optional<std::vector<T>>> : std::true_type {
  using Item = T;
  static constexpr bool kChecked = false;
};
template <typename T>
struct ListOf<Checked<std::vector<T>>> : std::true_type {
  using Item = T;
  static constexpr bool kChecked = true;
};

// A list read item by item: none when the key is absent, or when the value is no array and d
// does not refuse it (d's own message otherwise); each item read by `Item(item, index, count)`,
// whose first refusal refuses the list. The index and the count are there for items whose
// meaning follows their place (a location spread evenly) and for a bound on the count checked
// before any item. A `Checked` member keeps the refusal for the command to report in its order.
template <auto Member, auto Item>
std::optional<std::string> fill_list(typename MemberOf<decltype(Member)>::Class& out,
                                     const json_::Value& params, const Decl& d) {
  using L = ListOf<typename MemberOf<decltype(Member)>::Type>;
  static_assert(L::value, "a list fills an optional or checked vector");
  const auto refuse = [&](std::string message) -> std::optional<std::string> {
    if constexpr (L::kChecked) {
      out.*Member = std::unexpected(std::move(message));
      return std::nullopt;
    } else {
      return message;
    }
  };
  const json_::Value* v = value_of(params, d);
  if (v == nullptr) return std::nullopt;
  if (!v->is_array())
    return d.wrong == Decl::Wrong::Refused ? refuse(std::string(d.refusal)) : std::nullopt;
  const auto& items = v->as_array();
  std::vector<typename L::Item> list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto item = Item(items[i], i, items.size());
    if (!item) return refuse(std::move(item.error()));
    if (i == 0) list.reserve(items.size());
    list.push_back(std::move(*item));
  }
  out.*Member = std::optional(std::move(list));
  return std::nullopt;
}

// One field of the part `Member` (a struct of its own fields `Inner`) read into the struct that
// holds the part.
template <auto Member, auto& Inner, std::size_t I>
std::optional<std::string> fill_part(typename MemberOf<decltype(Member)>::Class& out,
                                     const json_::Value& params, const Decl& d) {
  return Inner[I].fill(out.*Member, params, d);
}

template <auto Member, auto& Inner, std::size_t... I>
constexpr auto part_fields(std::index_sequence<I...>) {
  using P = typename MemberOf<decltype(Member)>::Class;
  return std::array<Field<P>, sizeof...(I)>{
      Field<P>{Inner[I].decl, &fill_part<Member, Inner, I>}...};
}

}  // namespace detail

// The mark `Member` (a `bool`) set when d's key is given with any value, for a command whose
// label or extent follows which keys it was given; several keys may mark one member.
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> present(const Decl& d) {
  return {&d, &detail::fill_present<Member>};
}

// The list `Member` filled by `d` item by item with `Item` (`std::expected<T, std::string>(const
// json::Value& item, std::size_t index, std::size_t count)`): none when the key is absent; when
// the value is no array, none, or d's own message when d refuses a value of another type; the
// item reader's message at the first item it refuses. The member is a `std::optional` of the
// vector, whose refusal refuses the command at once, or `Checked`, which keeps the refusal for
// the command to report after the checks that come first.
template <auto Member, auto Item>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> list(const Decl& d) {
  return {&d, &detail::fill_list<Member, Item>};
}

// The optional number `Member` filled by `d` when the value is finite and above 0 (none
// otherwise), for a command whose default depends on other keys or that takes such numbers
// only.
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> positive(const Decl& d) {
  return {&d, &detail::fill_positive<Member>};
}

// The optional index `Member` filled by `d` (`read_choice`): the default word's index when the
// key is absent or no text, none for a text that names no choice, for a command that refuses
// such a word only after other checks.
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> index(const Decl& d) {
  return {&d, &detail::fill_index<Member>};
}

// The whole count `Member` (a `std::uint32_t`) filled by `d`: a positive number, else d's
// default, rounded into Lo..Hi.
template <auto Member, std::uint32_t Lo, std::uint32_t Hi>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> count(const Decl& d) {
  return {&d, &detail::fill_count<Member, Lo, Hi>};
}

// The optional rectangle `Member` filled by `d`: four finite numbers `[x, y, w, h]`, refused as
// "`key` must be [x, y, w, h]" when no array and "`key` must be four finite numbers" otherwise;
// a `Checked` member keeps the refusal for the command to report after its earlier checks.
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> finite_rect(const Decl& d) {
  return {&d, &detail::fill_finite_rect<Member>};
}

// The count `Member` (a `std::uint32_t`) filled by `d`: an unsigned integer as written, d's
// default otherwise, refused beyond Max.
template <auto Member, std::uint64_t Max>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> at_most(const Decl& d) {
  return {&d, &detail::fill_at_most<Member, Max>};
}

// The optional number `Member` filled by `d` when it is a finite number, none otherwise.
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> finite(const Decl& d) {
  return {&d, &detail::fill_finite<Member>};
}

// The optional number `Member` filled by `d` as it stands, an infinity included; none when it is
// absent, no number or NaN.
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> not_nan(const Decl& d) {
  return {&d, &detail::fill_not_nan<Member>};
}

// The text `Member` (a `std::string`) filled by `d`, refused as missing ("missing \"key\"") when
// it is absent, no text or empty; a `Checked` member keeps the refusal for the command to report
// after its earlier checks.
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> required_text(const Decl& d) {
  return {&d, &detail::fill_required_text<Member>};
}

// The coordinate `Member` (a `std::int32_t`) filled by `d`: a number rounded half away from zero,
// refused when missing or beyond 32 bits (`read_i32`).
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> coordinate(const Decl& d) {
  return {&d, &detail::fill_coordinate<Member>};
}

// The optional text `Member` filled by `d` trimmed of blanks at both ends, none when nothing is
// left (`read_trimmed`).
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> trimmed(const Decl& d) {
  return {&d, &detail::fill_trimmed<Member>};
}

// The optional pair `Member` filled by `d` from an array whose items may be left out
// (`read_pair_or_default`).
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> pair_or_default(const Decl& d) {
  return {&d, &detail::fill_pair_or_default<Member>};
}

// The number `Member` (a float) filled by `d` as it stands (`read_number`): d's default when
// absent or no number, else neither checked against nor clamped to d's range.
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> as_written(const Decl& d) {
  return {&d, &detail::fill_as_written<Member>};
}

// The whole number `Member` (a `std::uint32_t`) filled by `d`: any number rounded into Lo..Hi
// (NaN as Lo), d's default otherwise.
template <auto Member, std::uint32_t Lo, std::uint32_t Hi>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> whole(const Decl& d) {
  return {&d, &detail::fill_whole<Member, Lo, Hi>};
}

// The fields `Inner` of a part several commands read alike (the options of the files they write),
// a struct of its own held as `Member`: one field of the struct that holds it for each, with the
// same declaration, read in their order.
template <auto Member, auto& Inner>
constexpr auto part() {
  return detail::part_fields<Member, Inner>(std::make_index_sequence<std::size(Inner)>{});
}

// The fields `first` followed by `more`, as one list.
template <typename P, std::size_t A, std::size_t B>
constexpr std::array<Field<P>, A + B> joined(const Field<P> (&first)[A],
                                             const std::array<Field<P>, B>& more) {
  std::array<Field<P>, A + B> out{};
  for (std::size_t i = 0; i < A; ++i) out[i] = first[i];
  for (std::size_t i = 0; i < B; ++i) out[A + i] = more[i];
  return out;
}

// The member `Member` filled by `d` by the rule of the member's type (see `detail::fill`);
// `Parse` reads the names of an enumeration.
template <auto Member, auto Parse = nullptr>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Class> field(const Decl& d) {
  return {&d, &detail::fill<Member, Parse>};
}

// A member filled by `d` through the command's own function, for a value no rule reads.
template <typename P>
constexpr Field<P> field(const Decl& d,
                         std::optional<std::string> (*fill)(P&, const json_::Value&, const Decl&)) {
  return {&d, fill};
}

// The struct `out` filled from `params` by the `count` fields at `fields`, in their order: the
// first refusal, none when every field read. The readers below and the typed runs share it: a
// run fills its struct in place, with no result type of the struct, and the list is walked by
// pointer rather than through a span built from each struct's array (a constrained constructor
// for every list length).
template <typename P>
[[nodiscard]] std::optional<std::string> fill_fields(P& out, const json_::Value& params,
                                                     const Field<P>* fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (auto refused = fields[i].fill(out, params, *fields[i].decl)) return refused;
  return std::nullopt;
}

// A record `R` filled from the object `object` (one item of a list, a nested object), field by
// field in their order; the first refusal is the answer. The fields read an object that is no
// object as one without keys.
template <typename R>
[[nodiscard]] std::expected<R, std::string> read_record(const json_::Value& object,
                                                        std::span<const Field<R>> fields) {
  R out{};
  if (auto refused = fill_fields(out, object, fields.data(), fields.size()))
    return std::unexpected(std::move(*refused));
  return std::expected<R, std::string>(std::in_place, std::move(out));
}

// The invalid-parameters error of `command` for the refusal `message`.
[[nodiscard]] EngineError refusal(std::string_view command, std::string message);

// A checked value of `command`'s parameters: what was read (none when absent), or its refusal as
// the command's invalid-parameters error.
template <typename T>
[[nodiscard]] Result<std::optional<T>> checked(const Checked<T>& v, std::string_view command) {
  if (!v) return std::unexpected(EngineError::invalid_params(std::string(command), v.error()));
  return *v;
}

// The parameter struct of `command` filled from `params`, field by field in their order; the
// first refusal is the command's invalid-parameters error.
template <typename P>
[[nodiscard]] Result<P> read(std::string_view command, const json_::Value& params,
                             std::span<const Field<P>> fields) {
  P out{};
  if (auto refused = fill_fields(out, params, fields.data(), fields.size()))
    return std::unexpected(refusal(command, std::move(*refused)));
  return Result<P>(std::in_place, std::move(out));
}

// The invalid-parameters error of `command` for the refusal `message`, as its run's result.
[[nodiscard]] Result<json_::Value> refused_run(std::string_view command, std::string message);

}  // namespace corvanthel_engine::params
