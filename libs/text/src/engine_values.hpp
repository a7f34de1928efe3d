// Reading helpers for EngineData and Txt2 trees shared by the PSD text sources: kinds of values,
// indices read as the type data stores them, and UTF-16 lengths of texts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "corvanthel_base/saturating.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_text/engine_data.hpp"

namespace corvanthel_text::psd::values {

using engine_data::Value;

inline bool is_dict(const Value* v) { return v != nullptr && v->as<Value::Dict>() != nullptr; }

inline bool non_empty_dict(const Value* v) {
  const auto* d = v != nullptr ? v->as<Value::Dict>() : nullptr;
  return d != nullptr && !d->empty();
}

inline const Value::Array* array_of(const Value* v) { return v != nullptr ? v->as<Value::Array>() : nullptr; }
inline Value::Array* array_of(Value* v) { return v != nullptr ? v->as<Value::Array>() : nullptr; }

// An integer unchanged, or a float truncated toward zero (saturating; NaN gives 0).
inline std::optional<std::int64_t> index_of(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const auto* i = v->as<std::int64_t>()) return *i;
  if (const auto* d = v->as<double>()) return corvanthel_base::saturating_cast<std::int64_t>(*d);
  return std::nullopt;
}

// The UTF-16 code units of a UTF-8 text: two for a character above U+FFFF, one for anything
// else, an invalid sequence included.
inline std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t skip = 0;
    const std::size_t len = corvanthel_base::utf8_sequence(text, i, skip);
    units += len == 4 ? 2 : 1;
    i += len != 0 ? len : std::max<std::size_t>(skip, 1);
  }
  return units;
}

}  // namespace corvanthel_text::psd::values
