/*
 * Holds the table of interface languages and decides which of them to use. A Lang refers to one
 * table entry, and the entry parses its catalog when it is first asked for. A preference is
 * matched as a language code, and anything unmatched leads to the system language, which is worked
 * out from the locale variables of the environment. English, the first entry, is the final
 * fallback, so it must stay at index 0.
 */
#include "corvanthel_ui/lang.hpp"

#include <cstdlib>
#include <vector>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_ui/i18n.hpp"

namespace corvanthel_ui::i18n {

// A plural rule returns the index of the form to use, which trn clamps to the forms present. Here
// 1 gives the first form and everything else, 0 included, the second.
std::size_t plural_one_other(std::uint64_t n) { return n == 1 ? 0 : 1; }
std::size_t plural_none(std::uint64_t) { return 0; }

const Catalog& LangInfo::catalog() const {
  // The text is parsed once and the result kept, so views handed out by the lookups can point into
  // it. An empty text gives an empty catalog.
  return parsed.get_or_init([this] { return Catalog::parse(catalog_text); });
}

namespace {
constexpr PluralRule kOne = plural_one_other;
constexpr PluralRule kNone = plural_none;

// The interface's texts are keyed by their English wording, so English needs no catalog. Simplified
// Chinese translates the home screen's title so far.
constexpr std::string_view kSimplifiedChineseCatalog = "\tWelcome to Ondrel\t欢迎使用 Ondrel\n";

}  // namespace

// Every language shows the English text of each entry its catalog lacks; only Simplified Chinese
// carries a catalog yet.
const std::array<LangInfo, kLanguageCount> LANGUAGES = {{
    {"en", "English", "", kOne, {}},
    {"ja", "日本語", "", kNone, {}},
    {"de", "Deutsch", "", kOne, {}},
    {"es", "Español", "", kOne, {}},
    {"fr", "Français", "", kOne, {}},
    {"it", "Italiano", "", kOne, {}},
    {"ko", "한국어", "", kNone, {}},
    {"pt-br", "Português (Brasil)", "", kOne, {}},
    {"zh-cn", "简体中文", kSimplifiedChineseCatalog, kNone, {}},
    {"zh-hk", "繁體中文", "", kNone, {}},
    {"cs", "Česky", "", kOne, {}},
    {"el", "Ελληνικά", "", kOne, {}},
    {"ar", "العربية", "", kOne, {}},
    {"pt", "Português", "", kOne, {}},
    {"uk", "Українська", "", kOne, {}},
    {"he", "עברית", "", kOne, {}},
    {"hr", "Hrvatski", "", kOne, {}},
    {"ro", "Română", "", kOne, {}},
    {"nl", "Nederlands", "", kOne, {}},
    {"sv", "Svenska", "", kOne, {}},
    {"da", "Dansk", "", kOne, {}},
    {"fi", "Suomi", "", kOne, {}},
    {"sl", "Slovenščina", "", kOne, {}},
    {"tr", "Türkçe", "", kOne, {}},
    {"pl", "Polski", "", kOne, {}},
    {"id", "Bahasa Indonesia", "", kNone, {}},
    {"th", "ภาษาไทย", "", kNone, {}},
    {"hu", "Magyar", "", kOne, {}},
    {"sk", "Slovenčina", "", kOne, {}},
    {"vi", "Tiếng Việt", "", kNone, {}},
    {"bg", "Български език", "", kOne, {}},
    {"sr", "Српски језик", "", kOne, {}},
    {"sq", "Shqip", "", kOne, {}},
    {"ta", "தமிழ்", "", kOne, {}},
    {"bo", "བོད་ཡིག", "", kNone, {}},
    {"ca", "Català", "", kOne, {}},
    {"no", "Norsk", "", kOne, {}},
    {"et", "Eesti", "", kOne, {}},
    {"lt", "Lietuvių", "", kOne, {}},
}};

namespace {

// Codes in the table are lower case, so this is what lets a preference of "zh-CN" find "zh-cn".
bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<Lang> by_code(std::string_view code) {
  for (const LangInfo& info : LANGUAGES)
    if (equal_ascii_nocase(info.code, code)) return Lang(info);
  return std::nullopt;
}

std::string_view trim_ascii(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// An index past the table throws std::out_of_range, unlike current, which falls back to English.
Lang Lang::at(std::size_t index) { return Lang(LANGUAGES.at(index)); }
Lang Lang::current() {
  // Relaxed order is enough because the index stands alone: the table it selects from is constant.
  const std::size_t i = CURRENT.load(std::memory_order_relaxed);
  return Lang(LANGUAGES[i < kLanguageCount ? i : 0]);
}

std::optional<std::size_t> Lang::index() const {
  // Entries are told apart by address, so a Lang whose info lies outside the table has no index.
  if (info_ < LANGUAGES.data() || info_ >= LANGUAGES.data() + kLanguageCount) return std::nullopt;
  return static_cast<std::size_t>(info_ - LANGUAGES.data());
}

// Only the case of a code is forgiven here. "pt_BR" with an underscore is not taken for "pt-br",
// since tags are normalized only in lang_from_tag.
Lang Lang::from_pref(std::string_view pref) {
  // "auto", no choice at all and a value the table lacks are all the system's language.
  if (auto lang = by_code(pref)) return *lang;
  return system_lang();
}

std::optional<Lang> lang_from_tag(std::string_view tag) {
  // Cuts the encoding and modifier: "pt_BR.UTF-8" becomes "pt_BR", and then "pt-br" below. Without
  // either mark the whole tag is kept.
  tag = tag.substr(0, tag.find_first_of(".@"));
  std::string norm(tag);
  for (char& c : norm) {
    if (c == '_')
      c = '-';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
  std::vector<std::string_view> pieces;
  // The pieces are views into norm, which must not change from here on.
  std::string_view rest = norm;
  while (true) {
    const std::size_t dash = rest.find('-');
    const std::string_view piece = rest.substr(0, dash);
    // Empty pieces are dropped, so doubled or trailing dashes do no harm.
    if (!piece.empty()) pieces.push_back(piece);
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  if (pieces.empty()) return std::nullopt;
  // Tries the longest form first and drops one piece from the end each time: "de-at" is not in the
  // table, so "de" is tried next. This order lets "pt-br" win over "pt".
  for (std::size_t n = pieces.size(); n >= 1; --n) {
    std::string candidate;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) candidate += '-';
      candidate += pieces[i];
    }
    // The standard "C" and "POSIX" locales mean English, but only as the whole tag, not as what
    // remains of a longer one.
    if (n == pieces.size() && (candidate == "c" || candidate == "posix")) return Lang::at(0);
    if (auto lang = by_code(candidate)) return lang;
  }
  return std::nullopt;
}

Lang detect_system_lang(const EnvReader& env) {
  // LC_ALL overrides LC_MESSAGES, which overrides LANG, as usual for locales. A value that names
  // no known language does not end the search, but "C" does, with English.
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> value = env(name);
    if (!value || value->empty() || !corvanthel_base::is_valid_utf8(*value)) continue;
    if (auto lang = lang_from_tag(*value)) return *lang;
  }
  // Linux keeps the user's preferred languages as the colon-separated list in LANGUAGE.
  if (const std::optional<std::string> list = env("LANGUAGE")) {
    // Kept in a local string because the pieces below are views into it.
    const std::string text = corvanthel_base::utf8_lossy(*list);
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view piece = trim_ascii(rest.substr(0, colon));
      // The first entry with a known language wins; empty and unknown ones are passed over.
      if (!piece.empty())
        if (auto lang = lang_from_tag(piece)) return *lang;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return Lang::at(0);
}

Lang detect_system_lang() {
  return detect_system_lang([](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

Lang system_lang() {
  // Detected once per process, so later changes to the environment have no effect.
  static const Lang SYSTEM = detect_system_lang();
  return SYSTEM;
}

}  // namespace corvanthel_ui::i18n
