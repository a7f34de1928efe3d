// The adjustment kinds in the order of the adjustment table (the places of the table of the kinds
// in libs/doc): the key used in command ids and parameters, the label, the name used in undo
// labels and layer names and the alternative of `Adjustment::kind` that holds the kind. Every
// list of kinds in the engine is this one; each kind's parameters are declared with its record
// (its command form, corvanthel_doc/adjust_mapping.hpp), which adjust_params walks.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "corvanthel_doc/adjust.hpp"

namespace corvanthel_engine::adjust_kinds {

using corvanthel_doc::adjust::Adjustment;

struct Kind {
  std::string_view key;
  std::string_view label;
  std::string_view name;
  std::size_t alternative;
};

inline constexpr std::size_t kCount = corvanthel_doc::adjust::kListedKinds;

inline constexpr std::array<Kind, kCount> kKinds = [] {
  using corvanthel_doc::adjust::kKindRows;
  std::array<Kind, kCount> out{};
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::size_t row = corvanthel_doc::adjust::kListOrder[i];
    out[i] = {kKindRows[row].key, kKindRows[row].label, kKindRows[row].name, row};
  }
  return out;
}();

// The row of `key`, or null.
[[nodiscard]] const Kind* find(std::string_view key);
// The row whose alternative holds `adjustment`, or null for an imported kind kept unread.
[[nodiscard]] const Kind* of(const Adjustment& adjustment);

}  // namespace corvanthel_engine::adjust_kinds
