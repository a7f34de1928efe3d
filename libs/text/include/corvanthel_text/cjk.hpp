// CJK character classes, the locale's order of preference among the four CJK writing systems,
// the user's locale for font choice, and the system font files that cover each of them. Used
// by the text engine and by the interface's own CJK font fallback. Everything is safe from any
// thread; `ui_locale` is determined once per process.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel_text::cjk {

enum class CjkScript : std::uint8_t { Japanese, SimplifiedChinese, TraditionalChinese, Korean };

// 0 Han, 1 Kana, 2 Hangul, 3 Bopomofo, −1 for a character that is not CJK.
enum class CjkClass : std::int8_t { None = -1, Han = 0, Kana = 1, Hangul = 2, Bopomofo = 3 };

struct FontFile {
  std::string path;
  std::string_view family;  // the face to pick in a collection; empty picks the first
  friend bool operator==(const FontFile&, const FontFile&) = default;
};

using ScriptOrder = std::array<CjkScript, 4>;

[[nodiscard]] CjkClass classify(char32_t c);
// The four scripts in the locale's order of preference, the most preferred first.
[[nodiscard]] ScriptOrder script_order(std::optional<std::string_view> locale);

// Reads an environment variable: none when unset.
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;
// The locale from CORVANTHEL_LOCALE (whole), else the first preferred language of the user's
// global preferences below HOME, else from LC_ALL, LC_MESSAGES, LANG and LANGUAGE (cut at its
// first ":"); "C" and "POSIX" values are passed over.
[[nodiscard]] std::optional<std::string> detect_locale(const EnvReader& env);

// The first entry of the "AppleLanguages" array of a binary property list ("bplist00"), when it
// is a non-empty string; nothing for malformed data or any other shape.
[[nodiscard]] std::optional<std::string> bplist_first_language(std::span<const std::uint8_t> bytes);
// Property-list files larger than this are not read.
inline constexpr std::uint64_t kMaxPreferencesBytes = 0x400000;
// `detect_locale` of the process environment, determined on the first call.
[[nodiscard]] const std::optional<std::string>& ui_locale();

// The candidate font files of a script, in order; whether they exist is not checked. On Debian
// one collection (fonts-noto-cjk) covers every script, with a face per region.
[[nodiscard]] std::vector<FontFile> font_files(CjkScript script);
// The system's PingFang collection: the fixed system path when it is a file, else the first font
// asset folder that holds it (bounded search); nothing when absent.
[[nodiscard]] std::optional<std::string> mac_pingfang();
// The files to try when every script's candidates have failed.
[[nodiscard]] std::vector<FontFile> last_resort_files();

// The face of a font collection whose family (typographic family first, then family) is
// `family`; 0 for a single font, an empty family, short data or no match.
[[nodiscard]] std::uint32_t face_index_for_family(std::span<const std::uint8_t> bytes,
                                                  std::string_view family);

}  // namespace corvanthel_text::cjk
