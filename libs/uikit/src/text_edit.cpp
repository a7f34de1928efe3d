// The text edit (typing, editing keys, clipboard, selection, input-method composition) and the
// drag value that switches into one for typing.
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>

#include "context_impl.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widget_visuals.hpp"

namespace corvanthel_uikit {

namespace {

std::size_t prev_code_point(const std::string& s, std::size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (std::uint8_t(s[i]) & 0xC0) == 0x80) --i;
  return i;
}
std::size_t next_code_point(const std::string& s, std::size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && (std::uint8_t(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// Grapheme cluster boundaries of UTF-8 text (ICU's character break rules): what a reader takes
// for one character, such as "e" with a combining accent, an emoji with a skin tone or a flag of
// two regional indicators, is one caret step and one deletion. Offsets are bytes. Without ICU's
// iterator (it failed to open), code points.
class Graphemes {
 public:
  explicit Graphemes(const std::string& s) : s_(s) {
    UErrorCode e = U_ZERO_ERROR;
    ut_ = utext_openUTF8(nullptr, s.data(), std::int64_t(s.size()), &e);
    UBreakIterator* bi = iterator();
    if (bi && U_SUCCESS(e)) ubrk_setUText(bi, ut_, &e);
    bi_ = bi && U_SUCCESS(e) ? bi : nullptr;
  }
  Graphemes(const Graphemes&) = delete;
  Graphemes& operator=(const Graphemes&) = delete;
  ~Graphemes() {
    if (bi_) {
      // The shared iterator must not keep a pointer to this text.
      UErrorCode e = U_ZERO_ERROR;
      UText* empty = utext_openUTF8(nullptr, "", 0, &e);
      ubrk_setUText(bi_, empty, &e);
      utext_close(empty);
    }
    utext_close(ut_);
  }
  // The boundary before `i` (0 at the start).
  [[nodiscard]] std::size_t prev(std::size_t i) const {
    if (i == 0) return 0;
    if (!bi_) return prev_code_point(s_, i);
    std::int32_t b = ubrk_preceding(bi_, std::int32_t(std::min(i, s_.size())));
    return b == UBRK_DONE ? 0 : std::size_t(b);
  }
  // The boundary after `i` (the end at the end).
  [[nodiscard]] std::size_t next(std::size_t i) const {
    if (i >= s_.size()) return s_.size();
    if (!bi_) return next_code_point(s_, i);
    std::int32_t b = ubrk_following(bi_, std::int32_t(i));
    return b == UBRK_DONE ? s_.size() : std::size_t(b);
  }
  // `i` if it is a boundary, else the boundary before it.
  [[nodiscard]] std::size_t snap(std::size_t i) const {
    if (i >= s_.size()) return s_.size();
    if (!bi_) {
      while (i > 0 && (std::uint8_t(s_[i]) & 0xC0) == 0x80) --i;
      return i;
    }
    return ubrk_isBoundary(bi_, std::int32_t(i)) ? i : prev(i);
  }

 private:
  // One iterator per thread, opened once: opening loads the break rules.
  static UBreakIterator* iterator() {
    struct Holder {
      UBreakIterator* bi = nullptr;
      Holder() {
        UErrorCode e = U_ZERO_ERROR;
        bi = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &e);
        if (U_FAILURE(e)) bi = nullptr;
      }
      ~Holder() {
        if (bi) ubrk_close(bi);
      }
    };
    thread_local Holder h;
    return h.bi;
  }
  const std::string& s_;
  UText* ut_ = nullptr;
  UBreakIterator* bi_ = nullptr;
};

std::size_t char_count(std::string_view s) {
  return std::size_t(
      std::count_if(s.begin(), s.end(), [](char c) { return (std::uint8_t(c) & 0xC0) != 0x80; }));
}
// The text shown instead of a password: one bullet per character.
std::string masked(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < char_count(s); ++i) out += "\xE2\x80\xA2";
  return out;
}
// Byte offset in the masked text of byte offset `b` of the real text.
std::size_t masked_offset(const std::string& s, std::size_t b) {
  return 3 * char_count(std::string_view(s).substr(0, b));
}

using EditKind = TextEditState::EditKind;

struct Editor {
  std::string& text;
  TextEditState& st;
  bool multiline;
  std::size_t limit;
  double now;
  bool changed = false;

  [[nodiscard]] std::pair<std::size_t, std::size_t> selection() const {
    std::size_t a = st.anchor.value_or(st.cursor);
    return {std::min(a, st.cursor), std::max(a, st.cursor)};
  }
  [[nodiscard]] TextEditSnapshot snapshot() const { return {text, st.cursor, st.anchor}; }
  // Called before each change of the text: starts a new undo step unless the change continues a
  // run of the same kind (typing or deleting, no selection, the caret where the run left it,
  // within a second).
  void begin_edit(EditKind kind) {
    bool continues = kind != EditKind::Other && kind == st.last_edit &&
                     st.cursor == st.last_edit_cursor && selection().first == selection().second &&
                     now - st.last_edit_time < 1.0;
    if (!continues) {
      st.undo.push_back(snapshot());
      std::size_t bytes = 0;
      for (const TextEditSnapshot& u : st.undo) bytes += u.text.size();
      // The oldest steps go first; large texts keep fewer steps.
      std::size_t drop = 0;
      while (st.undo.size() - drop > 1 &&
             (st.undo.size() - drop > TextEditState::kMaxUndo || bytes > st.max_undo_bytes)) {
        bytes -= st.undo[drop++].text.size();
      }
      st.undo.erase(st.undo.begin(), st.undo.begin() + std::ptrdiff_t(drop));
    }
    st.redo.clear();
    st.last_edit = kind;
    changed = true;
  }
  void end_edit() {
    st.last_edit_cursor = st.cursor;
    st.last_edit_time = now;
  }
  // Moves the current state to `to` and restores the newest state of `from` (undo or redo).
  void restore(std::vector<TextEditSnapshot>& from, std::vector<TextEditSnapshot>& to) {
    if (from.empty()) return;
    to.push_back(snapshot());
    TextEditSnapshot& s = from.back();
    text = std::move(s.text);
    st.cursor = std::min(s.cursor, text.size());
    st.anchor = s.anchor;
    from.pop_back();
    st.last_edit = EditKind::None;
    changed = true;
  }
  void erase(std::size_t a, std::size_t b, EditKind kind) {
    if (a == b) return;
    begin_edit(kind);
    text.erase(a, b - a);
    st.cursor = a;
    st.anchor.reset();
    end_edit();
  }
  bool delete_selection(EditKind kind) {
    auto [a, b] = selection();
    if (a == b) {
      st.anchor.reset();
      return false;
    }
    erase(a, b, kind);
    return true;
  }
  void insert(std::string_view s, EditKind kind) {
    std::string clean;
    for (char c : s) {
      if (c == '\r') continue;
      if (c == '\n' && !multiline) continue;
      clean.push_back(c);
    }
    auto [a, b] = selection();
    // Keep whole characters within the limit, counting the text without the selection.
    if (limit != SIZE_MAX) {
      std::size_t used = char_count(text) - char_count(std::string_view(text).substr(a, b - a));
      std::size_t room = limit - std::min(limit, used);
      std::size_t take = 0, chars = 0;
      while (take < clean.size() && chars < room) {
        take = next_code_point(clean, take);
        ++chars;
      }
      if (take < clean.size()) take = Graphemes(clean).snap(take);
      clean.resize(take);
    }
    if (clean.empty() && a == b) {
      st.anchor.reset();
      return;
    }
    begin_edit(a == b ? kind : EditKind::Other);
    text.replace(a, b - a, clean);
    st.cursor = a + clean.size();
    st.anchor.reset();
    end_edit();
  }
  void move_to(std::size_t pos, bool select) {
    if (select) {
      if (!st.anchor) st.anchor = st.cursor;
    } else {
      st.anchor.reset();
    }
    st.cursor = std::min(pos, text.size());
    st.last_edit = EditKind::None;
  }
};

// One frame of a text edit once its space is allocated: the caret placed by the pointer, the
// input events while it has the focus (one member per kind of event), then the painting.
struct EditFrame {
  const TextEdit& edit;
  Ui& ui;
  Context& ctx;
  Id wid;
  TextEditState& st;
  FontId font;
  Rect text_rect;
  float wrap;
  Color32 tc;
  Response& r;
  Editor ed;

  [[nodiscard]] std::string& text() const { return *edit.text; }

  // Pointer: places the caret, extends the selection while dragging; a double click selects
  // everything.
  void pointer() {
    if (!r.is_pointer_button_down_on() || !r.interact_pointer_pos()) return;
    std::string shown = edit.password ? masked(text()) : text();
    auto g = ctx.layout(shown, font, tc, wrap);
    std::size_t b = g->byte_at(*r.interact_pointer_pos() - text_rect.min);
    if (edit.password) {
      std::size_t chars = b / 3, real = 0;
      for (std::size_t k = 0; k < chars; ++k) real = next_code_point(text(), real);
      b = real;
    }
    b = Graphemes(text()).snap(b);
    if (ui.input().pointer.primary_pressed()) {
      ed.move_to(b, ui.input().modifiers.shift);
    } else {
      ed.move_to(b, true);
    }
    if (r.double_clicked()) {
      st.anchor = 0;
      st.cursor = text().size();
    }
  }

  // The frame's events that are the edit's, in order: an edit that takes the focus with a click
  // of this frame reads those after the click (a person types at once after the click, and the
  // keys come in the click's frame), and one that had the focus when the frame began and loses
  // it to a press elsewhere reads those before the press.
  [[nodiscard]] std::pair<std::size_t, std::size_t> own_events() const {
    const std::vector<Event>& all = ui.input().events;
    const bool had = ctx.impl().focus_prev == wid;
    const bool has = ctx.memory().has_focus(wid);
    const auto primary = [](const Event& e) {
      const auto* b = std::get_if<event::PointerButtonEvent>(&e);
      return b != nullptr && b->button == PointerButton::Primary ? b : nullptr;
    };
    std::pair<std::size_t, std::size_t> range{0, all.size()};
    if (has && !had) {
      // After the frame's first press, or its first release when the press came before.
      std::optional<std::size_t> press, release;
      for (std::size_t i = 0; i < all.size() && !press; ++i)
        if (const auto* b = primary(all[i])) {
          if (b->pressed)
            press = i;
          else if (!release)
            release = i;
        }
      if (const auto click = press ? press : release) range.first = *click + 1;
    } else if (had) {
      for (std::size_t i = 0; i < all.size(); ++i)
        if (const auto* b = primary(all[i]); b && b->pressed && !r.interact_rect.contains(b->pos)) {
          range.second = i;
          break;
        }
      if (!has && range.second == all.size()) range.second = 0;
    } else {
      range.second = 0;
    }
    return range;
  }

  // The frame's input events that are the edit's; losing the focus drops the composition.
  void events() {
    const auto [from, to] = own_events();
    if (from >= to) {
      if (!ctx.memory().has_focus(wid)) st.preedit.clear();
      return;
    }
    const std::vector<Event>& all = ui.input().events;
    for (std::size_t i = from; i < to; ++i) {
      const Event& e = all[i];
      std::visit(corvanthel_base::overloaded{
                     [&](const event::Text& t) { ed.insert(t.text, EditKind::Typing); },
                     [&](const event::Paste& p) { ed.insert(p.text, EditKind::Other); },
                     [&](const event::Copy&) { copy(); }, [&](const event::Cut&) { cut(); },
                     [&](const event::Ime& ime) { composition(ime); },
                     [&](const event::KeyEvent& k) { key(k); }, [](const auto&) {}},
                 e);
    }
    if (!ctx.memory().has_focus(wid)) st.preedit.clear();
  }

  // A password is never copied.
  void copy() {
    auto [a, b] = ed.selection();
    if (a != b && !edit.password) ctx.copy_text(text().substr(a, b - a));
  }

  void cut() {
    auto [a, b] = ed.selection();
    if (a != b && !edit.password) {
      ctx.copy_text(text().substr(a, b - a));
      ed.delete_selection(EditKind::Other);
    }
  }

  // Input-method composition: the preedit text is shown at the caret until committed.
  void composition(const event::Ime& ime) {
    switch (ime.kind) {
      case event::Ime::Kind::Preedit: st.preedit = ime.text; break;
      case event::Ime::Kind::Commit:
        st.preedit.clear();
        ed.insert(ime.text, EditKind::Other);
        break;
      case event::Ime::Kind::Enabled:
      case event::Ime::Kind::Disabled: st.preedit.clear(); break;
    }
  }

  // The editing keys: deletion, caret moves (with shift, selection), select all, undo and
  // redo, Enter and Escape.
  void key(const event::KeyEvent& k) {
    if (!k.pressed) return;
    std::string& text = this->text();
    bool shift = k.modifiers.shift;
    switch (k.key) {
      case Key::Backspace:
        if (!ed.delete_selection(EditKind::Other) && st.cursor > 0) {
          ed.erase(Graphemes(text).prev(st.cursor), st.cursor, EditKind::Deleting);
        }
        break;
      case Key::Delete:
        if (!ed.delete_selection(EditKind::Other) && st.cursor < text.size()) {
          ed.erase(st.cursor, Graphemes(text).next(st.cursor), EditKind::Deleting);
        }
        break;
      case Key::ArrowLeft:
        if (!shift && st.anchor && *st.anchor != st.cursor)
          ed.move_to(ed.selection().first, false);
        else
          ed.move_to(Graphemes(text).prev(st.cursor), shift);
        break;
      case Key::ArrowRight:
        if (!shift && st.anchor && *st.anchor != st.cursor)
          ed.move_to(ed.selection().second, false);
        else
          ed.move_to(Graphemes(text).next(st.cursor), shift);
        break;
      case Key::ArrowUp:
      case Key::ArrowDown: vertical_move(k.key == Key::ArrowUp, shift); break;
      case Key::Home: {
        std::size_t ls = edit.multiline ? text.rfind('\n', st.cursor == 0 ? 0 : st.cursor - 1)
                                        : std::string::npos;
        ed.move_to(ls == std::string::npos || (st.cursor == 0) ? 0 : ls + 1, shift);
        break;
      }
      case Key::End: {
        std::size_t le = edit.multiline ? text.find('\n', st.cursor) : std::string::npos;
        ed.move_to(le == std::string::npos ? text.size() : le, shift);
        break;
      }
      case Key::A:
        if (k.modifiers.command) {
          st.anchor = 0;
          st.cursor = text.size();
        }
        break;
      // Undo: command+Z; redo: command+shift+Z or command+Y.
      case Key::Z:
        if (k.modifiers.command && !shift) ed.restore(st.undo, st.redo);
        if (k.modifiers.command && shift) ed.restore(st.redo, st.undo);
        break;
      case Key::Y:
        if (k.modifiers.command) ed.restore(st.redo, st.undo);
        break;
      case Key::Enter:
        if (edit.multiline)
          ed.insert("\n", EditKind::Typing);
        else
          ctx.memory().surrender_focus(wid);
        break;
      case Key::Escape: ctx.memory().surrender_focus(wid); break;
      default: break;
    }
  }

  // The caret keeps its x on the row above or below (wrapped rows count).
  void vertical_move(bool up, bool shift) {
    if (!edit.multiline || edit.password) return;
    auto lay = ctx.layout(text(), font, tc, wrap);
    Rect c = lay->cursor_rect(st.cursor);
    float dy = up ? -lay->row_height : lay->row_height;
    Vec2 target{c.min.x, c.center().y + dy};
    if (target.y < 0.0f)
      ed.move_to(0, shift);
    else if (target.y > lay->rect.max.y)
      ed.move_to(text().size(), shift);
    else
      ed.move_to(Graphemes(text()).snap(lay->byte_at(target)), shift);
  }

  // The frame, the selection, the text (or the hint), the composition's underline and the
  // caret.
  void paint() {
    const std::string& text = this->text();
    const bool password = edit.password;
    std::string shown = password ? masked(text) : text;
    std::size_t cur = password ? masked_offset(text, st.cursor) : st.cursor;
    std::size_t pre_begin = cur, pre_end = cur;
    if (!st.preedit.empty()) {
      shown.insert(cur, st.preedit);
      pre_end = cur + st.preedit.size();
    }
    auto g = ctx.layout(shown, font, tc, wrap);
    const bool focused = ctx.memory().has_focus(wid);
    if (focused) ctx.memory().text_edit = wid;
    const WidgetVisuals& v = widget_visuals(ui, r);
    Painter p = ui.painter();
    p.rect(r.rect, v.rounding, ui.visuals().extreme_bg_color,
           focused ? ui.visuals().selection.stroke : v.bg_stroke);
    Painter inner = ui.painter_at(r.rect.shrink(1.0f));
    if (focused && st.anchor && *st.anchor != st.cursor) {
      auto [a, b] = ed.selection();
      if (password) a = masked_offset(text, a), b = masked_offset(text, b);
      for (const Row& row : g->rows) {
        std::size_t ra = std::max<std::size_t>(a, row.byte_begin),
                    rb = std::min<std::size_t>(b, row.byte_end);
        if (ra > rb || (ra == rb && a != ra)) continue;
        float x0 = g->cursor_rect(ra).min.x, x1 = g->cursor_rect(rb).min.x;
        inner.rect_filled(
            Rect::from_min_max(
                {text_rect.min.x + std::min(x0, x1), text_rect.min.y + row.rect.min.y},
                {text_rect.min.x + std::max(x0, x1), text_rect.min.y + row.rect.max.y}),
            {}, ui.visuals().selection.bg_fill);
      }
    }
    if (text.empty() && st.preedit.empty() && !edit.hint_text.empty()) {
      inner.galley(text_rect.min,
                   ctx.layout(edit.hint_text, font, ui.visuals().weak_text_color(), wrap),
                   ui.visuals().weak_text_color());
    } else {
      inner.galley(text_rect.min, g, tc);
    }
    Rect caret = g->cursor_rect(pre_end).translate(text_rect.min);
    if (!st.preedit.empty()) {
      Rect a = g->cursor_rect(pre_begin).translate(text_rect.min);
      inner.hline(a.min.x, caret.min.x, caret.max.y - 1.0f, {1.0f, tc});
    }
    if (focused) {
      inner.vline(caret.min.x, caret.min.y, caret.max.y, {ui.visuals().text_cursor_width, tc});
      ctx.output_mut().ime = ImeOutput{r.rect, caret};
    }
    if (r.hovered()) ctx.set_cursor_icon(CursorIcon::Text);
  }
};

}  // namespace

Response TextEdit::ui(Ui& ui) const {
  Context ctx = ui.ctx();
  // An edit given its id takes none of the ui's own: the widgets after it keep theirs whether
  // it is drawn or not (a number's editor comes and goes).
  Id wid = id ? *id : ui.make_auto_id();
  TextEditState& st = ctx.data().get_temp_mut_or_default<TextEditState>(wid);
  st.cursor = std::min(st.cursor, text->size());
  if (st.anchor) st.anchor = std::min(*st.anchor, text->size());
  const Spacing& sp = ui.spacing();
  FontId font =
      ui.text_style_font(this->font.value_or(multiline ? TextStyle::Monospace : TextStyle::Body));
  float row_h = ctx.fonts()->row_height(font);
  const Vec2 margin{4.0f, 2.0f};
  float width =
      desired_width.value_or(std::min(sp.text_edit_width, std::max(ui.available_width(), 24.0f)));
  Vec2 size{width, std::max(row_h * float(multiline ? desired_rows : 1) + 2 * margin.y,
                            sp.interact_size.y)};
  Response r = ui.interact(ui.allocate_space(size), wid, Sense::click_and_drag());
  Rect text_rect = r.rect.shrink(0).expand2({-margin.x, -margin.y});
  float wrap = multiline ? text_rect.width() : 1e30f;
  Color32 tc = ui.visuals().text_color();

  // A text the program changed since the last frame starts the undo history afresh.
  if (st.seen_text != *text) {
    st.undo.clear();
    st.redo.clear();
    st.last_edit = EditKind::None;
    st.cursor = Graphemes(*text).snap(st.cursor);
    if (st.anchor) st.anchor = Graphemes(*text).snap(*st.anchor);
  }
  EditFrame frame{*this,
                  ui,
                  ctx,
                  wid,
                  st,
                  font,
                  text_rect,
                  wrap,
                  tc,
                  r,
                  Editor{*text, st, multiline, char_limit, ui.input().time}};
  frame.pointer();
  frame.events();
  if (frame.ed.changed) r.mark_changed();
  st.seen_text = *text;
  frame.paint();
  return r;
}

namespace {
struct DragValueEdit {
  std::string text;
};
}  // namespace

Response DragValue::ui(Ui& ui) const {
  // A handle that counts no references: a drag value is shown many times a frame.
  Context ctx = ui.ctx().borrowed();
  Id wid = ui.make_auto_id();
  Id edit_id = wid.with("edit");
  int dec = decimals >= 0 ? decimals
                          : std::clamp(int(std::ceil(-std::log10(std::max(speed, 1e-9)))), 0, 6);
  auto format = [&](double v) { return formatter ? formatter(v) : format_number(v, dec); };
  double lo = std::min(min, max), hi = std::max(min, max);

  // The editor of the typed text, drawn by `host` `width` wide; it ends when the focus leaves.
  // `opened` in the frame of the click that opens it, whose press is not one elsewhere.
  const auto editing = [&](Ui& host, DragValueEdit& edit, float width, bool opened) {
    bool escape = ui.input().key_pressed(Key::Escape);
    Response r =
        host.add(TextEdit::singleline(edit.text).with_id(edit_id).with_desired_width(width));
    // A press elsewhere ends the editing in its own frame, so that a widget drawn after this one
    // in that frame (a dialog's OK) sees the typed value; the focus goes at the frame's end.
    const PointerState& pointer = ui.input().pointer;
    const bool pressed_away = !opened && pointer.any_pressed() && pointer.press_origin &&
                              !r.interact_rect.contains(*pointer.press_origin);
    if (!ctx.memory().has_focus(edit_id) || pressed_away) {
      if (!escape) {
        auto parsed = parser ? parser(edit.text) : parse_number(edit.text);
        if (parsed) {
          double v = std::clamp(*parsed, lo, hi);
          if (v != *value) {
            *value = v;
            r.mark_changed();
          }
        }
      }
      ctx.data().remove<DragValueEdit>(wid);
    } else {
      r.changed_ = false;
    }
    return r;
  };
  if (auto* edit = ctx.data().get_mut<DragValueEdit>(wid))
    return editing(ui, *edit, std::max(ui.spacing().interact_size.x, 60.0f), false);

  std::string label = format(*value);
  if (!prefix.empty() || !suffix.empty()) label = prefix + label + suffix;
  auto g = ctx.layout(label, ui.text_style_font(TextStyle::Button), ui.visuals().text_color());
  const Spacing& sp = ui.spacing();
  Vec2 size = (g->size() + sp.button_padding * 2.0f).max(sp.interact_size);
  Response r = ui.interact(ui.allocate_space(size), wid, Sense::click_and_drag());
  if (r.dragged()) {
    double v = *value + double(r.drag_delta().x) * speed;
    if (!formatter) v = std::round(v * std::pow(10.0, dec)) / std::pow(10.0, dec);
    v = std::clamp(v, lo, hi);
    if (v != *value) {
      *value = v;
      r.mark_changed();
    }
  }
  if (r.hovered() || r.dragged()) ctx.set_cursor_icon(CursorIcon::ResizeHorizontal);
  if (r.clicked() || open_editor) {
    std::string start = format(*value);
    ctx.data().insert_temp(wid, DragValueEdit{start});
    TextEditState edit_state;
    edit_state.cursor = start.size();
    edit_state.anchor = 0;
    ctx.data().insert_temp(edit_id, std::move(edit_state));
    ctx.memory().request_focus(edit_id);
    ctx.request_repaint();
    // Drawn at once where the number was: the keys that come behind the click in its frame
    // are the editor's. Its ui takes no id of the ui's own, as the editor of a later frame.
    Ui cell = ui.child_ui_with_id(r.rect, ui.layout(), edit_id.with("cell"));
    Response edited = editing(cell, *ctx.data().get_mut<DragValueEdit>(wid), r.rect.width(), true);
    edited.changed_ = edited.changed_ || r.changed_;
    return edited;
  }
  if (ui.is_rect_visible(r.rect)) {
    const WidgetVisuals& v = widget_visuals(ui, r);
    ui.painter().rect(r.rect.expand(v.expansion), v.rounding, v.weak_bg_fill, v.bg_stroke);
    Rect tr = Align2::center_center().align_size_within_rect(g->size(), r.rect);
    ui.painter().galley(tr.min, std::move(g), v.fg_stroke.color);
  }
  return r;
}

}  // namespace corvanthel_uikit
