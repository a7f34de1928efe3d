// The type tool's keyboard: caret moves by character, word and line, selection with Shift,
// deleting, typing, pasting, copying, input-method composition, kerning with Alt and the keys
// that end the edit; and the word under a double-click.
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel_ui::type_tool {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace tl = corvanthel_text::layout;
using uik::Key;

namespace {

// The edited layer's text and orientation; none when the layer is gone or not text.
struct Edited {
  std::string text;
  // Length in characters, the unit of the caret and the anchor; byte offsets into the text must go
  // through tl::byte_index.
  std::size_t n = 0;
  bool vertical = false;
};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "aé" is 61 C3 A9, and A9 is
// skipped, so the result is 2.
std::size_t chars_in(std::string_view s) {
  std::size_t n = 0;
  for (const char ch : s)
    if ((static_cast<unsigned char>(ch) & 0xC0u) != 0x80u) ++n;
  return n;
}

// Takes a fresh copy of the text, so the result stays usable after a command changes the document,
// but it then describes the old text and has to be read again.
std::optional<Edited> edited_now(const DocumentsView& view) {
  const auto& edit = view.ui.ui_state.text_edit;
  const corvanthel_engine::DocState* state = view.docs.engine.active_doc();
  if (!edit || state == nullptr) return std::nullopt;
  const corvanthel_doc::Layer* layer = state->doc->layer(corvanthel_doc::LayerId{edit->layer});
  const auto* t =
      layer != nullptr ? std::get_if<corvanthel_doc::text::TextLayer>(&layer->content.kind) : nullptr;
  if (t == nullptr) return std::nullopt;
  return Edited{t->text, chars_in(t->text),
                t->orientation == corvanthel_doc::text::Orientation::Vertical};
}

// CR LF and then every lone CR become LF.
std::string line_feeds(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      // Stepping over the LF of a CR LF pair keeps it from adding a second break: "a\r\nb\rc"
      // becomes "a\nb\nc".
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The text's code points; a byte of a malformed sequence counts as one character.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t skip = 1;
    const std::size_t len = corvanthel_base::utf8_sequence(s, i, skip);
    if (len == 0) {
      out.push_back(U'\uFFFD');
      // Moving on by at least one byte guarantees that the loop ends, whatever skip holds.
      i += std::max<std::size_t>(skip, 1);
      continue;
    }
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The lead byte gives its low bits and each continuation byte adds six more. For C3 A9 that is
    // 3, then 3 * 64 + 41 = 233, which is U+00E9.
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    for (std::size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    out.push_back(cp);
    i += len;
  }
  return out;
}

bool alphanumeric(char32_t c) {
  const auto cp = UChar32(c);
  // Any numeric type counts, not just decimal digits. Spaces, punctuation and the underscore are
  // neither alphabetic nor numeric, so they end a word.
  return u_isUAlphabetic(cp) != 0 || u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// One frame's keyboard work on the open edit.
class Keys {
 public:
  Keys(const EditContext& c, uik::Context& ctx) : c_(c), ctx_(ctx) {}

  // Handles one event; true when it is consumed.
  bool handle(const uik::Event& e, const Edited& ed) {
    // Points at the caller's snapshot for this one event; the helpers below read the text and its
    // length through it.
    ed_ = &ed;
    if (const auto* k = std::get_if<uik::event::KeyEvent>(&e)) {
      // Key releases are swallowed too, except with Command held, so that other handlers still see
      // the end of a shortcut.
      if (!k->pressed) return !k->modifiers.command;
      return key(*k);
    }
    if (const auto* t = std::get_if<uik::event::Text>(&e)) {
      insert(t->text);
      return true;
    }
    if (const auto* p = std::get_if<uik::event::Paste>(&e)) {
      insert(p->text);
      return true;
    }
    if (std::holds_alternative<uik::event::Copy>(e)) {
      copy(false);
      return true;
    }
    if (std::holds_alternative<uik::event::Cut>(e)) {
      copy(true);
      return true;
    }
    if (const auto* ime = std::get_if<uik::event::Ime>(&e)) return compose(*ime);
    return false;
  }

 private:
  // Needs an open edit. Running a command or committing can close it, so code that touches the
  // edit after either one asks open() first.
  TypeEdit& edit() { return *c_.ui.ui_state.text_edit; }
  [[nodiscard]] bool open() const { return c_.ui.ui_state.text_edit.has_value(); }
  // The caret may lie on either side of the anchor, so ranges are built from lo and hi. When both
  // are equal there is no selection.
  std::size_t lo() { return std::min(edit().caret, edit().anchor); }
  std::size_t hi() { return std::max(edit().caret, edit().anchor); }

  void move_to(std::size_t p, bool shift) {
    // Clamping here lets callers pass caret + 1 at the end of the text. Without Shift the anchor
    // follows and the selection collapses; with Shift it stays and the selection grows or shrinks.
    edit().caret = std::min(p, ed_->n);
    if (!shift) edit().anchor = edit().caret;
  }

  // Replaces characters [start, end) by `with`; true when the engine took it.
  bool replace(std::size_t start, std::size_t end, const std::string& with) {
    const TypeEdit& e = edit();
    // Positions are sent as characters, not bytes. Every replacement of one edit carries the same
    // coalesce key, which ties them into a single undo step.
    auto done = c_.door.run(
        "type.edit",
        json::Object{{"layer", e.layer},
                     {"replace", json::Object{{"start", std::uint64_t{start}},
                                              {"end", std::uint64_t{end}},
                                              {"text", with}}},
                     {"coalesce", e.key}});
    return done.has_value();
  }

  void insert(std::string_view typed) {
    const std::string s = line_feeds(typed);
    const std::size_t a = lo(), b = hi();
    // With no selection and nothing to insert there is no change, so no command is run. An empty
    // string over a selection still deletes it.
    if (a == b && s.empty()) return;
    // The caret moves only when the engine took the change. With caret 2 and anchor 5, typing "é"
    // replaces [2, 5) and leaves both at 3, because the two bytes are one character.
    if (replace(a, b, s) && open()) edit().caret = edit().anchor = a + chars_in(s);
  }

  // Deletes between the caret and the given position, on whichever side that lies. Backspace at
  // caret 4 passes 3, so [3, 4) goes and the caret lands on 3; at the start of the text it passes
  // 0 and nothing runs.
  void erase(std::size_t other) {
    if (other == edit().caret) return;
    edit().anchor = other;
    const std::size_t a = lo(), b = hi();
    if (replace(a, b, "") && open()) edit().caret = edit().anchor = a;
  }

  void copy(bool cut) {
    const std::size_t a = lo(), b = hi();
    // An empty selection returns early, so the clipboard keeps what it had.
    if (a == b) return;
    const std::size_t from = tl::byte_index(ed_->text, a), to = tl::byte_index(ed_->text, b);
    // The text is taken from the snapshot and copied before the cut removes it from the layer.
    ctx_.copy_text(ed_->text.substr(from, to - from));
    if (cut && replace(a, b, "") && open()) edit().caret = edit().anchor = a;
  }

  void character_move(bool next, const uik::Modifiers& m) {
    const std::size_t caret = edit().caret;
    std::size_t p = caret;
    if (m.alt) {
      // Alt moves by word only with Shift or a selection. With a bare caret it kerns the pair
      // around the caret instead: 20 per press, 100 with Command, negative for the backward arrow.
      if (lo() == hi() && !m.shift) {
        const double by = (m.command ? 100.0 : 20.0) * (next ? 1.0 : -1.0);
        kern_pair(c_, edit().layer, caret, by);
        return;
      }
      p = tl::word_boundary(ed_->text, caret, next);
    } else if (m.command) {
      p = tl::word_boundary(ed_->text, caret, next);
    } else if (lo() != hi() && !m.shift) {
      // A plain arrow over a selection does not step; it drops the selection and puts the caret at
      // the end that lies in the arrow's direction.
      p = next ? hi() : lo();
    } else {
      p = next ? caret + 1 : (caret > 0 ? caret - 1 : 0);
    }
    move_to(p, m.shift);
  }

  void line_move(bool next, const uik::Modifiers& m) {
    const std::size_t caret = edit().caret;
    std::size_t p = caret;
    if (m.command) {
      p = next ? ed_->n : 0;
    } else if (const auto laid = layout(DocumentsContext{c_.docs, c_.ui}, edit().layer)) {
      // The position along the line is measured from the current caret on each press, so nothing
      // has to be remembered between moves. Without a layout the caret stays where it is.
      const float x = laid->layout->caret(tl::byte_index(ed_->text, caret)).x;
      p = tl::line_step(*laid->layout, ed_->text, caret, next ? 1 : -1, x);
    }
    move_to(p, m.shift);
  }

  bool key(const uik::event::KeyEvent& k) {
    const uik::Modifiers& m = k.modifiers;
    const bool vertical = ed_->vertical;
    const std::size_t caret = edit().caret, n = ed_->n;
    switch (k.key) {
      // In vertical text the arrow axes swap: Up and Down step through characters, Left goes to
      // the next line and Right to the previous one.
      case Key::ArrowLeft:
        if (vertical) line_move(true, m);
        else character_move(false, m);
        return true;
      case Key::ArrowRight:
        if (vertical) line_move(false, m);
        else character_move(true, m);
        return true;
      case Key::ArrowUp:
        if (vertical) character_move(false, m);
        else line_move(false, m);
        return true;
      case Key::ArrowDown:
        if (vertical) character_move(true, m);
        else line_move(true, m);
        return true;
      case Key::Home:
      case Key::End:
        move_to(line_edge(DocumentsContext{c_.docs, c_.ui}, edit().layer, caret, k.key == Key::End),
                m.shift);
        return true;
      case Key::Backspace:
      case Key::Delete: {
        // A selection is deleted as a whole, whatever modifiers are held; the word and line
        // variants below apply to a bare caret.
        if (lo() != hi()) {
          const std::size_t a = lo(), b = hi();
          if (replace(a, b, "") && open()) edit().caret = edit().anchor = a;
          return true;
        }
        std::size_t p = caret;
        if (k.key == Key::Delete) {
          p = m.alt ? tl::word_boundary(ed_->text, caret, true) : std::min(caret + 1, n);
        } else if (m.command) {
          p = line_edge(DocumentsContext{c_.docs, c_.ui}, edit().layer, caret, false);
        } else if (m.alt) {
          p = tl::word_boundary(ed_->text, caret, false);
        } else {
          p = caret > 0 ? caret - 1 : 0;
        }
        erase(p);
        return true;
      }
      case Key::Enter:
        if (m.command) commit(c_);
        else insert("\n");
        return true;
      case Key::Escape: commit(c_); return true;
      case Key::A:
        if (m.command) {
          edit().anchor = 0;
          edit().caret = n;
          return true;
        }
        return true;
      // Other keys are consumed so that they cannot trigger single-key shortcuts while typing, but
      // Command chords are left in the queue for the rest of the program.
      default: return !m.command;
    }
  }

  bool compose(const uik::event::Ime& ime) {
    using Kind = uik::event::Ime::Kind;
    if (ime.kind == Kind::Enabled || ime.kind == Kind::Disabled) return true;
    // A lone line break from the input method is not inserted here and stays in the queue.
    if (ime.text == "\n" || ime.text == "\r") return false;
    const std::string s = line_feeds(ime.text);
    const std::size_t n = ed_->n;
    std::size_t start = 0, end = 0;
    // Each composition update replaces the text of the previous one, kept as start and count. With
    // "ni" composed at 3 the span is {3, 2}; committing one character replaces [3, 5) and puts the
    // caret at 4. A span that no longer fits the text is ignored and the selection is used
    // instead.
    if (const auto& span = edit().preedit; span && span->first + span->second <= n) {
      start = span->first;
      end = span->first + span->second;
    } else {
      start = std::min(lo(), n);
      end = std::min(hi(), n);
    }
    if (s.empty() && start == end) {
      edit().preedit.reset();
      return true;
    }
    if (!replace(start, end, s) || !open()) return true;
    const std::size_t count = chars_in(s);
    edit().caret = edit().anchor = start + count;
    // Only unfinished, non-empty composition text is remembered as a span; a commit or an emptied
    // composition clears it, so the next input cannot overwrite finished text.
    if (ime.kind == Kind::Preedit && !s.empty()) {
      edit().preedit = std::pair{start, count};
    } else {
      edit().preedit.reset();
    }
    return true;
  }

  const EditContext& c_;
  uik::Context& ctx_;
  const Edited* ed_ = nullptr;
};

}  // namespace

// Runs once per frame and returns whether an edit is still open afterwards. An edit whose layer is
// gone or is no longer text is dropped here.
bool handle_keys(const EditContext& c, uik::Context& ctx) {
  UiState& s = c.ui.ui_state;
  if (!s.text_edit) return false;
  std::optional<Edited> ed = edited_now(c);
  if (!ed) {
    s.text_edit.reset();
    return false;
  }
  // The text may have become shorter since the last frame, so both ends are pulled back into range
  // before any event uses them.
  s.text_edit->caret = std::min(s.text_edit->caret, ed->n);
  s.text_edit->anchor = std::min(s.text_edit->anchor, ed->n);
  // Asks for another frame even when no input arrives, for as long as the edit stays open.
  ctx.request_repaint_after(0.53);
  // The loop walks a copy, so each index in consumed keeps naming the same event until the queue
  // is filtered below.
  const std::vector<uik::Event> events = ctx.input().events;
  std::vector<bool> consumed(events.size(), false);
  bool any = false;
  Keys keys(c, ctx);
  for (std::size_t i = 0; i < events.size() && s.text_edit; ++i) {
    // An earlier event of the same frame may have changed the text, so the text and its length are
    // read again for each one. The loop stops once the edit closes, and the events after that stay
    // in the queue.
    ed = edited_now(c);
    if (!ed) {
      s.text_edit.reset();
      break;
    }
    consumed[i] = keys.handle(events[i], *ed);
    any = any || consumed[i];
  }
  if (any) {
    std::vector<uik::Event>& queue = ctx.input_mut().events;
    std::vector<uik::Event> kept;
    kept.reserve(queue.size());
    // Events added to the queue during the loop have no entry in consumed, so they are kept.
    for (std::size_t i = 0; i < queue.size(); ++i)
      if (i >= consumed.size() || !consumed[i]) kept.push_back(std::move(queue[i]));
    queue = std::move(kept);
  }
  return s.text_edit.has_value();
}

void select_word(const DocumentsContext& c) {
  auto& edit = c.ui.ui_state.text_edit;
  if (!edit) return;
  const std::optional<Edited> ed = edited_now(c);
  if (!ed) return;
  const std::vector<char32_t> cps = code_points(ed->text);
  const std::size_t at = std::min(edit->caret, cps.size());
  // Grows from the caret in both directions. In "go now" with the caret at 4 the result is [3, 6),
  // the word "now"; between two characters that are not alphanumeric the selection is empty.
  std::size_t start = at, end = at;
  while (start > 0 && alphanumeric(cps[start - 1])) --start;
  while (end < cps.size() && alphanumeric(cps[end])) ++end;
  edit->anchor = start;
  edit->caret = end;
}

std::size_t line_edge(const DocumentsContext& c, std::uint64_t layer, std::size_t caret, bool end) {
  const std::optional<Laid> laid = layout(c, layer);
  // Without a layout the caret itself is returned, so a line delete built on it does nothing.
  if (!laid) return caret;
  return tl::line_edge(*laid->layout, laid->text, caret, end);
}

void kern_pair(const EditContext& c, std::uint64_t layer, std::size_t caret, double amount) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) return;
  const corvanthel_doc::Layer* l = state->doc->layer(corvanthel_doc::LayerId{layer});
  const auto* t = l != nullptr ? std::get_if<corvanthel_doc::text::TextLayer>(&l->content.kind)
                               : nullptr;
  // Kerning needs a character on both sides of the caret, so the start and end of the text and the
  // places next to a line break are left out here and below.
  if (t == nullptr || caret == 0) return;
  const std::vector<char32_t> cps = code_points(t->text);
  if (caret >= cps.size() || cps[caret - 1] == U'\n' || cps[caret] == U'\n') return;
  // JSON has no infinity or NaN, so an amount that is not finite is sent as null.
  json::Object params{{"layer", layer},
                      {"kernPair", json::Object{{"at", std::uint64_t{caret}},
                                                {"by", std::isfinite(amount) ? json::Value(amount)
                                                                             : json::Value()}}}};
  // Within an open edit the pair's kerning joins the edit's one undo step.
  if (const auto& edit = c.ui.ui_state.text_edit; edit && edit->layer == layer)
    params.insert_or_assign("coalesce", edit->key);
  (void)c.door.run("type.edit", params);
}

}  // namespace corvanthel_ui::type_tool
