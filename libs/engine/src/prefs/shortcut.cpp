// Shortcut texts in normal form: modifiers once each in the order Cmd, Ctrl, Alt, Shift, then
// one key, joined by "+".
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/prefs.hpp"

namespace corvanthel_engine::prefs {

namespace {

// This is the order in which modifiers are written. kModifierNames refers to it by index, so the
// two must change together.
constexpr std::array<std::string_view, 4> kModifiers = {"Cmd", "Ctrl", "Alt", "Shift"};

struct ModifierName {
  std::string_view name;  // ASCII letters in lower case
  std::size_t modifier;   // index into kModifiers
};
constexpr ModifierName kModifierNames[] = {
    {"cmd", 0},  {"command", 0}, {"meta", 0}, {"super", 0}, {"\u2318", 0}, {"ctrl", 1},
    {"control", 1}, {"\u2303", 1}, {"alt", 2}, {"opt", 2},   {"option", 2}, {"\u2325", 2},
    {"shift", 3}, {"\u21e7", 3},
};

// These three helpers look at ASCII alone, whatever the locale, so the bytes of multi-byte UTF-8
// characters pass through unchanged.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::optional<std::size_t> modifier_of(std::string_view piece) {
  std::string folded(piece);
  for (char& c : folded) c = ascii_lower(c);
  for (const ModifierName& m : kModifierNames)
    if (m.name == folded) return m.modifier;
  return std::nullopt;
}

// The key's normal form, made from the piece as written.
std::string key_form(std::string_view piece) {
  std::size_t skip = 0;
  // A piece of a single character is upper-cased by ICU, which covers letters beyond ASCII. The
  // root locale keeps the result the same for every user: "i" gives "I" even under Turkish
  // settings.
  if (corvanthel_base::utf8_sequence(piece, 0, skip) == piece.size()) {
    std::string upper;
    icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), static_cast<std::int32_t>(piece.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(upper);
    return upper;
  }
  // front() needs a piece that is not empty; normalize_shortcut skips empty ones before calling.
  if (!is_ascii_letter(piece.front())) return std::string(piece);
  const bool function_key = (piece.front() == 'f' || piece.front() == 'F') && piece.size() > 1 &&
                            piece.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
  // Longer names get one capital: "f12" becomes "F12" and "pageUP" becomes "Pageup".
  std::string out(piece);
  out[0] = ascii_upper(out[0]);
  if (!function_key)
    for (std::size_t i = 1; i < out.size(); ++i) out[i] = ascii_lower(out[i]);
  return out;
}

}  // namespace

std::optional<std::string> normalize_shortcut(std::string_view text) {
  if (!corvanthel_base::is_valid_utf8(text)) return std::nullopt;
  text = corvanthel_base::trim_unicode_whitespace(text);
  if (text.empty()) return std::nullopt;
  bool plus_key = false;
  // "+" is both the separator and a possible key. "Ctrl++" is cut to "Ctrl" with the plus key
  // noted, while a single trailing "+", as in "Ctrl+", names no key and is refused further down.
  if (text == "+" || text.ends_with("++")) {
    plus_key = true;
    while (!text.empty() && text.back() == '+') text.remove_suffix(1);
  }
  std::array<bool, 4> set{};
  std::optional<std::string> key;
  std::size_t start = 0;
  while (start <= text.size()) {
    // With no separator left, the piece runs to the end, and start then passes the size, which
    // ends the loop.
    const std::size_t end = std::min(text.find('+', start), text.size());
    const std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    if (auto m = modifier_of(piece)) {
      // Flags drop repeats and the typed order, so "shift+cmd+s" comes out as "Cmd+Shift+S".
      set[*m] = true;
    } else {
      // A shortcut has one key; a second one refuses the text, as does a plus key after another
      // key.
      if (key) return std::nullopt;
      key = key_form(piece);
    }
  }
  if (plus_key) {
    if (key) return std::nullopt;
    key = "+";
  }
  // Modifiers alone make no shortcut.
  if (!key) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < kModifiers.size(); ++i) {
    if (!set[i]) continue;
    out += kModifiers[i];
    out += '+';
  }
  out += *key;
  return out;
}

}  // namespace corvanthel_engine::prefs
