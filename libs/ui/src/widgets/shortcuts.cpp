// Shortcut texts, their display form and the match against the toolkit's keys.
#include "widgets/shortcuts.hpp"

#include <string>
#include <vector>

#include "corvanthel_uikit/context.hpp"

namespace corvanthel_ui::shortcuts {

namespace ui = corvanthel_uikit;
using ui::Key;

// Accepts a bare character, a physical key code such as "KeyA" or "Digit5", or a spelled-out name,
// and gives none for the rest. Names are case-sensitive except single letters. The arithmetic on
// Key relies on the letters, the digits and F1 to F35 each being consecutive in the enumeration.
std::optional<Key> key_named(std::string_view p) {
  if (p.size() == 1 && p[0] >= 'A' && p[0] <= 'Z') return Key(int(Key::A) + (p[0] - 'A'));
  if (p.size() == 1 && p[0] >= 'a' && p[0] <= 'z') return Key(int(Key::A) + (p[0] - 'a'));
  if (p.size() == 4 && p.starts_with("Key") && p[3] >= 'A' && p[3] <= 'Z') {
    return Key(int(Key::A) + (p[3] - 'A'));
  }
  // The exact length check keeps longer names out: "5", "Digit5" and "Numpad5" pass, while
  // "NumpadAdd" goes on to the table.
  for (std::string_view prefix : {"", "Digit", "Numpad"}) {
    if (p.size() == prefix.size() + 1 && p.starts_with(prefix)) {
      char d = p.back();
      if (d >= '0' && d <= '9') return Key(int(Key::Num0) + (d - '0'));
    }
  }
  // A lone "F" was already taken as a letter. "F12" reads n = 12 and gives F1 + 11; "F36" is none,
  // and a leading zero as in "F05" skips this block and finds nothing in the table.
  if (p.size() >= 2 && p.size() <= 3 && p[0] == 'F' && p[1] != '0') {
    int n = 0;
    for (char c : p.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 35) return Key(int(Key::F1) + n - 1);
    return std::nullopt;
  }
  struct Name {
    std::string_view text;
    Key key;
  };
  // Several spellings may share a key, but each text should appear once, since the scan stops at
  // the first match. There is no "+" entry: parse splits at that character and handles the plus
  // key itself.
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
      {"Copy", Key::Copy},
      {"Cut", Key::Cut},
      {"Paste", Key::Paste},
      {"Colon", Key::Colon},
      {":", Key::Colon},
      {"Comma", Key::Comma},
      {",", Key::Comma},
      {"NumpadComma", Key::Comma},
      {"Backslash", Key::Backslash},
      {"\\", Key::Backslash},
      {"Slash", Key::Slash},
      {"/", Key::Slash},
      {"NumpadDivide", Key::Slash},
      {"Pipe", Key::Pipe},
      {"|", Key::Pipe},
      {"Questionmark", Key::Questionmark},
      {"?", Key::Questionmark},
      {"Exclamationmark", Key::Exclamationmark},
      {"!", Key::Exclamationmark},
      {"OpenBracket", Key::OpenBracket},
      {"BracketLeft", Key::OpenBracket},
      {"[", Key::OpenBracket},
      {"CloseBracket", Key::CloseBracket},
      {"BracketRight", Key::CloseBracket},
      {"]", Key::CloseBracket},
      {"OpenCurlyBracket", Key::OpenCurlyBracket},
      {"{", Key::OpenCurlyBracket},
      {"CloseCurlyBracket", Key::CloseCurlyBracket},
      {"}", Key::CloseCurlyBracket},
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
      {"BrowserBack", Key::BrowserBack},
      {"IntlBackslash", Key::IntlBackslash},
      {"ShiftLeft", Key::ShiftLeft},
      {"ShiftRight", Key::ShiftRight},
      {"ControlLeft", Key::ControlLeft},
      {"ControlRight", Key::ControlRight},
      {"AltLeft", Key::AltLeft},
      {"AltRight", Key::AltRight},
      {"SuperLeft", Key::SuperLeft},
      {"MetaLeft", Key::SuperLeft},
      {"OSLeft", Key::SuperLeft},
      {"SuperRight", Key::SuperRight},
      {"MetaRight", Key::SuperRight},
      {"OSRight", Key::SuperRight},
  };
  for (const Name& n : kNames) {
    if (n.text == p) return n.key;
  }
  return std::nullopt;
}

// Cuts the text at each "+" and sorts the pieces into modifiers, which may come in any order, and
// a key. When several pieces name keys the last one decides, and an unknown name in that place
// makes the result none. Modifiers without a key are none as well.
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
      // A plus sign used as the key leaves empty pieces behind: "Ctrl++" splits into "Ctrl", ""
      // and "", and both empty ones set the plus key.
      key = Key::Plus;
    } else {
      key = key_named(piece);
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return std::nullopt;
  s.key = *key;
  return s;
}

std::string pretty(std::string_view text) {
  // The views point into the caller's text or at a string literal, so they stay valid until the
  // result is joined below.
  std::vector<std::string_view> pieces;
  bool command_shown = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    std::string_view piece =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    // The command key is Ctrl here: written once whether the text holds "Cmd", "Ctrl" or both.
    if (piece == "Cmd" || piece == "Ctrl") {
      // The first of the two names fixes the place and the second is dropped: "Cmd+Shift+Ctrl+S"
      // becomes "Ctrl+Shift+S".
      if (!command_shown) pieces.push_back("Ctrl");
      command_shown = true;
    } else if (!piece.empty()) {
      pieces.push_back(piece);
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::string out;
  for (std::string_view p : pieces) {
    if (!out.empty()) out += '+';
    out += p;
  }
  return out;
}

namespace {

// The key a shifted symbol is typed on.
std::optional<Key> unshifted(Key shifted) {
  // The pairs follow the US keyboard layout. key_matches also uses a non-empty answer as the sign
  // that a key is a shifted symbol, so a new pair changes how Shift is treated for that key.
  switch (shifted) {
    case Key::Pipe: return Key::Backslash;
    case Key::Questionmark: return Key::Slash;
    case Key::OpenCurlyBracket: return Key::OpenBracket;
    case Key::CloseCurlyBracket: return Key::CloseBracket;
    case Key::Plus: return Key::Equals;
    case Key::Colon: return Key::Semicolon;
    case Key::Exclamationmark: return Key::Num1;
    default: return std::nullopt;
  }
}

bool same_key(const Shortcut& s, Key key) {
  if (s.key == key) return true;
  // Delete and Backspace stand in for each other in both directions.
  if ((s.key == Key::Delete && key == Key::Backspace) ||
      (s.key == Key::Backspace && key == Key::Delete))
    return true;
  // One-way: a shortcut on "=" also answers to the plus key, but one on "+" does not answer to a
  // plain equals key.
  if (s.key == Key::Equals && key == Key::Plus) return true;
  // Lets "Shift+/" match an event reported as the question mark. For a key with no unshifted
  // partner the empty optional equals no key, so the result is false.
  return s.shift && unshifted(key) == s.key;
}

}  // namespace

bool key_matches(const Shortcut& s, Key key, ui::Modifiers m) {
  if (!same_key(s, key)) return false;
  // Alt must agree exactly, unlike Ctrl and Command below, where an extra one may be held.
  if (s.alt != m.alt) return false;
  if (unshifted(key)) {
    // Shift is part of typing the symbol: an event with Shift also serves a shortcut without.
    if (s.shift && !m.shift) return false;
  } else if (s.shift != m.shift) {
    return false;
  }
  // The toolkit has no Mac-only Command flag here: such a shortcut never matches.
  if (s.mac_command) return false;
  // A shortcut with neither Ctrl nor Command refuses events that carry either, so plain "S" does
  // not fire on Ctrl+S. Otherwise each one asked for must be held and the other is ignored:
  // "Cmd+S" also matches an event with both flags set.
  if (!s.ctrl && !s.command) return !m.ctrl && !m.command;
  return (!s.ctrl || m.ctrl) && (!s.command || m.command);
}

// Removes the matching key presses from this frame's events, so a later call no longer sees them.
// Where two shortcuts match the same press, as "?" and "Shift+/" do, the one asked first gets it.
bool consume(ui::Context& ctx, const Shortcut& s) {
  auto& events = ctx.input_mut().events;
  const std::size_t before = events.size();
  std::erase_if(events, [&](const ui::Event& e) {
    const auto* k = std::get_if<ui::event::KeyEvent>(&e);
    // Releases and events of other kinds stay in the queue. Several matching presses in one frame
    // are all removed and count as a single true.
    return k != nullptr && k->pressed && key_matches(s, k->key, k->modifiers);
  });
  return events.size() != before;
}

}  // namespace corvanthel_ui::shortcuts
