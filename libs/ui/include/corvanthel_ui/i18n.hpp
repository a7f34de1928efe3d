// Translation catalogs and the lookups the interface calls for every text it shows. Texts are
// keyed by their English wording; a missing entry shows the English text. Lookups are safe from
// any thread; each language's catalog is parsed once, on its first use.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvanthel_ui/lang.hpp"

namespace corvanthel_ui::i18n {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

struct Catalog {
  TextMap<std::string> plain_entries;
  TextMap<std::string> id_entries;                   // keyed by command id
  TextMap<std::vector<std::string>> plural_entries;  // keyed by "singular|plural"
  TextMap<std::string> context_entries;              // keyed by context, U+0001, source

  // Parses catalog text; malformed lines are skipped.
  static Catalog parse(std::string_view text);
  [[nodiscard]] bool empty() const {
    return plain_entries.empty() && id_entries.empty() && plural_entries.empty() &&
           context_entries.empty();
  }
  [[nodiscard]] std::optional<std::string_view> plain(std::string_view english) const;
};

namespace catalog {
// Undoes the escapes "\n", "\t" and "\\"; any other backslash stays as written.
[[nodiscard]] std::string unescape(std::string_view column);
}  // namespace catalog

// The translation in the current language, or `english` itself. Never allocates.
[[nodiscard]] std::string_view t(std::string_view english);
[[nodiscard]] std::string_view tr(Lang lang, std::string_view english);
// A menu label: the entry for the command id, else the label's translation, else the label.
[[nodiscard]] std::string_view tr_id(Lang lang, std::string_view id, std::string_view label);
// A counted message with the count filled in for "{n}".
[[nodiscard]] std::string trn(Lang lang, std::uint64_t n, std::string_view one,
                              std::string_view other);

using FmtPair = std::pair<std::string_view, std::string_view>;
// Replaces each "{name}" by its value, pair by pair in order.
[[nodiscard]] std::string fmt(std::string_view text, std::span<const FmtPair> pairs);
[[nodiscard]] inline std::string fmt(std::string_view text, std::initializer_list<FmtPair> pairs) {
  return fmt(text, std::span<const FmtPair>(pairs.begin(), pairs.size()));
}

// A default object name ending in a number ("Layer 12"): the words translated, the number kept.
[[nodiscard]] std::string tr_name(Lang lang, std::string_view name);
// A refusal reason from the engine, with the layer kind inside it translated.
[[nodiscard]] std::string tr_reason(Lang lang, std::string_view reason);
// The word for a layer kind inside a refusal reason.
[[nodiscard]] std::string kind_zh(Lang lang, std::string_view kind);

}  // namespace corvanthel_ui::i18n
