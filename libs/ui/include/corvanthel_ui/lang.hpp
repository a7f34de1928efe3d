// The interface languages: the static table, the current language, the resolution of the
// language preference and the detection of the system language.
//
// `CURRENT` is written by the frame loop on the interface thread and may be read from any thread;
// the detection runs once per process.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_base/once_cell.hpp"

namespace corvanthel_ui::i18n {

struct Catalog;

// A plural rule maps a count to the index of the form to use.
using PluralRule = std::size_t (*)(std::uint64_t);
std::size_t plural_one_other(std::uint64_t n);
std::size_t plural_none(std::uint64_t n);

struct LangInfo {
  std::string_view code;
  std::string_view native_name;
  std::string_view catalog_text;  // empty for English, whose texts are the keys
  PluralRule plural = plural_one_other;
  corvanthel_base::OnceCell<Catalog> parsed;

  // The parsed catalog, parsed on the first call (safe from many threads).
  [[nodiscard]] const Catalog& catalog() const;
};

inline constexpr std::size_t kLanguageCount = 39;
extern const std::array<LangInfo, kLanguageCount> LANGUAGES;

// Index in `LANGUAGES` of the current interface language.
inline std::atomic<std::size_t> CURRENT{0};

// A reference to one table entry; equal when it refers to the same entry.
class Lang {
 public:
  explicit Lang(const LangInfo& info) : info_(&info) {}
  static Lang at(std::size_t index);
  static Lang current();
  // The language that the interface-language preference value names; "auto", the empty value
  // and a value naming no entry give the system's language (`system_lang`).
  static Lang from_pref(std::string_view pref);

  [[nodiscard]] const LangInfo& info() const { return *info_; }
  [[nodiscard]] std::string_view code() const { return info_->code; }
  // The entry's index in `LANGUAGES`; none for an entry outside the table.
  [[nodiscard]] std::optional<std::size_t> index() const;
  friend bool operator==(Lang a, Lang b) { return a.info_ == b.info_; }

 private:
  const LangInfo* info_;
};

// Matches a locale or language tag against the table: longest prefix of its pieces first;
// "C" and "POSIX" give English.
[[nodiscard]] std::optional<Lang> lang_from_tag(std::string_view tag);

// Where the detection reads the environment: the value of a variable, or none when unset.
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;

// The system language from LC_ALL, LC_MESSAGES and LANG, then from the colon-separated list of
// preferred languages in LANGUAGE; English when nothing matches.
[[nodiscard]] Lang detect_system_lang(const EnvReader& env);
[[nodiscard]] Lang detect_system_lang();
// `detect_system_lang` of the process environment, detected once.
[[nodiscard]] Lang system_lang();

}  // namespace corvanthel_ui::i18n
