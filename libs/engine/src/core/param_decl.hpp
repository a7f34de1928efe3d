// The readers of declared parameters: each reads one key of a command's JSON parameters by its
// declaration (the declarations themselves are public, beside the command table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "corvanthel_base/json.hpp"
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
// The text under d's key as it stands, whether one of d's choices or not; d's default word (the
// first word without a default) when the key is absent or no text.
[[nodiscard]] std::string_view read_word(const json_::Value& params, const Decl& d);
// The index of the word under d's key among d's choices: the default word's index (the first
// word's without a default) when the key is absent or not a text, none for a text that is no
// choice.
[[nodiscard]] std::optional<std::size_t> read_choice(const json_::Value& params, const Decl& d);
// The same, an unknown text reading as the default word's index.
[[nodiscard]] std::size_t read_choice_or_default(const json_::Value& params, const Decl& d);

}  // namespace corvanthel_engine::params
