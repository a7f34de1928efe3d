// Shortcut texts and their match against the toolkit's keys.
#include "shortcuts.hpp"

#include <string>

namespace corvanthel_ui::shortcuts {

namespace ui = corvanthel_uikit;
using ui::Key;

// Tries letters, digits, function keys and then the name table. Names are compared exactly, so
// "Enter" is found and "enter" is not.
std::optional<Key> key_named(std::string_view p) {
  // Counts on the toolkit listing A to Z in sequence: "C" is A + 2. The same holds for the digits
  // and function keys below.
  if (p.size() == 1 && p[0] >= 'A' && p[0] <= 'Z') return Key(int(Key::A) + (p[0] - 'A'));
  if (p.size() == 1 && p[0] >= 'a' && p[0] <= 'z') return Key(int(Key::A) + (p[0] - 'a'));
  if (p.size() == 4 && p.starts_with("Key") && p[3] >= 'A' && p[3] <= 'Z') {
    return Key(int(Key::A) + (p[3] - 'A'));
  }
  // "4", "Digit4" and "Numpad4" all give Num4. The length test allows exactly one character after
  // the prefix, which rules out "Digit42".
  for (std::string_view prefix : {"", "Digit", "Numpad"}) {
    if (p.size() == prefix.size() + 1 && p.starts_with(prefix)) {
      char d = p.back();
      if (d >= '0' && d <= '9') return Key(int(Key::Num0) + (d - '0'));
    }
  }
  // A lone "F" was already taken as a letter. "F12" builds n = 1, then 1 * 10 + 2 = 12, and gives
  // F1 + 11. A leading zero, as in "F01", skips this branch and is not in the table either.
  if (p.size() >= 2 && p.size() <= 3 && p[0] == 'F' && p[1] != '0') {
    int n = 0;
    for (char c : p.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // F13 to F35 are valid names, but the toolkit has no such keys.
    if (n >= 1 && n <= 12) return Key(int(Key::F1) + n - 1);
    return std::nullopt;
  }
  struct Name {
    std::string_view text;
    Key key;
  };
  // Several spellings lead to one key, so numpad and main keys are not told apart: "NumpadEnter"
  // and "Return" are both Enter.
  static constexpr Name kNames[] = {
      {"Down", Key::ArrowDown},
      {"ArrowDown", Key::ArrowDown},
      {"⏷", Key::ArrowDown},
      {"Left", Key::ArrowLeft},
      {"ArrowLeft", Key::ArrowLeft},
      {"⏴", Key::ArrowLeft},
      {"Right", Key::ArrowRight},
      {"ArrowRight", Key::ArrowRight},
      {"⏵", Key::ArrowRight},
      {"Up", Key::ArrowUp},
      {"ArrowUp", Key::ArrowUp},
      {"⏶", Key::ArrowUp},
      {"Escape", Key::Escape},
      {"Esc", Key::Escape},
      {"Tab", Key::Tab},
      {"Backspace", Key::Backspace},
      {"Enter", Key::Enter},
      {"Return", Key::Enter},
      {"NumpadEnter", Key::Enter},
      {"Space", Key::Space},
      {" ", Key::Space},
      {"Insert", Key::Insert},
      {"Help", Key::Insert},
      {"Delete", Key::Delete},
      {"Home", Key::Home},
      {"End", Key::End},
      {"PageUp", Key::PageUp},
      {"PageDown", Key::PageDown},
      {"Comma", Key::Comma},
      {",", Key::Comma},
      {"NumpadComma", Key::Comma},
      {"Backslash", Key::Backslash},
      {"\\", Key::Backslash},
      {"Slash", Key::Slash},
      {"/", Key::Slash},
      {"NumpadDivide", Key::Slash},
      {"OpenBracket", Key::OpenBracket},
      {"BracketLeft", Key::OpenBracket},
      {"[", Key::OpenBracket},
      {"CloseBracket", Key::CloseBracket},
      {"BracketRight", Key::CloseBracket},
      {"]", Key::CloseBracket},
      {"Backtick", Key::Backtick},
      {"Backquote", Key::Backtick},
      {"Grave", Key::Backtick},
      {"`", Key::Backtick},
      {"Minus", Key::Minus},
      {"-", Key::Minus},
      {"\u2212", Key::Minus},
      {"NumpadSubtract", Key::Minus},
      {"Period", Key::Period},
      {".", Key::Period},
      {"NumpadDecimal", Key::Period},
      {"Plus", Key::Plus},
      {"NumpadAdd", Key::Plus},
      {"Equals", Key::Equals},
      {"Equal", Key::Equals},
      {"=", Key::Equals},
      {"NumpadEqual", Key::Equals},
      {"Semicolon", Key::Semicolon},
      {";", Key::Semicolon},
      {"Quote", Key::Quote},
      {"'", Key::Quote},
  };
  for (const Name& n : kNames) {
    if (n.text == p) return n.key;
  }
  return std::nullopt;
}

// Modifiers add up, while the key is overwritten by each later key piece.
std::optional<Shortcut> parse(std::string_view text) {
  Shortcut s;
  std::optional<Key> key;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view piece =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (piece == "Cmd") {
      s.command = true;
    } else if (piece == "Alt") {
      s.alt = true;
    } else if (piece == "Ctrl") {
      s.ctrl = true;
    } else if (piece == "Shift") {
      s.shift = true;
    } else if (piece.empty()) {
      // The separator is also a key: "Cmd++" splits into "Cmd", "" and "", which gives command
      // with Plus.
      key = Key::Plus;
    } else {
      // An unknown name clears a key found earlier, so "K+Foo" gives none while "Foo+K" gives K.
      key = key_named(piece);
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return std::nullopt;
  s.key = *key;
  return s;
}

bool key_matches(const Shortcut& s, Key key, ui::Modifiers m) {
  // On Linux the command key is Ctrl: the toolkit reports both flags for it.
  const bool wants_ctrl = s.ctrl || s.command;
  return s.key == key && s.alt == m.alt && s.shift == m.shift && wants_ctrl == m.ctrl &&
         wants_ctrl == m.command;
}

}  // namespace corvanthel_ui::shortcuts
