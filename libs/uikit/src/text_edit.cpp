// The text edit (typing, editing keys, clipboard, selection, input-method composition) and the
// drag value that switches into one for typing.
#include <algorithm>
#include <cmath>

#include "context_impl.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widget_visuals.hpp"

namespace corvanthel_uikit {

namespace {

std::size_t prev_boundary(const std::string& s, std::size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (std::uint8_t(s[i]) & 0xC0) == 0x80) --i;
  return i;
}
std::size_t next_boundary(const std::string& s, std::size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && (std::uint8_t(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}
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

struct Editor {
  std::string& text;
  TextEditState& st;
  bool multiline;
  std::size_t limit;
  bool changed = false;

  [[nodiscard]] std::pair<std::size_t, std::size_t> selection() const {
    std::size_t a = st.anchor.value_or(st.cursor);
    return {std::min(a, st.cursor), std::max(a, st.cursor)};
  }
  bool delete_selection() {
    auto [a, b] = selection();
    st.anchor.reset();
    if (a == b) return false;
    text.erase(a, b - a);
    st.cursor = a;
    changed = true;
    return true;
  }
  void insert(std::string_view s) {
    std::string clean;
    for (char c : s) {
      if (c == '\r') continue;
      if (c == '\n' && !multiline) continue;
      clean.push_back(c);
    }
    delete_selection();
    // Keep whole characters within the limit.
    std::size_t room = limit == SIZE_MAX ? SIZE_MAX : limit - std::min(limit, char_count(text));
    std::size_t take = 0, chars = 0;
    while (take < clean.size() && chars < room) {
      take = next_boundary(clean, take);
      ++chars;
    }
    clean.resize(take);
    if (clean.empty()) return;
    text.insert(st.cursor, clean);
    st.cursor += clean.size();
    changed = true;
  }
  void move_to(std::size_t pos, bool select) {
    if (select) {
      if (!st.anchor) st.anchor = st.cursor;
    } else {
      st.anchor.reset();
    }
    st.cursor = std::min(pos, text.size());
  }
};

}  // namespace

Response TextEdit::ui(Ui& ui) const {
  Context ctx = ui.ctx();
  Id wid = id.value_or(ui.make_auto_id());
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

  Editor ed{*text, st, multiline, char_limit};
  // Pointer: place the caret, extend the selection while dragging.
  if (r.is_pointer_button_down_on() && r.interact_pointer_pos()) {
    std::string shown = password ? masked(*text) : *text;
    auto g = ctx.layout(shown, font, tc, wrap);
    std::size_t b = g->byte_at(*r.interact_pointer_pos() - text_rect.min);
    if (password) {
      std::size_t chars = b / 3, real = 0;
      for (std::size_t k = 0; k < chars; ++k) real = next_boundary(*text, real);
      b = real;
    }
    if (ui.input().pointer.primary_pressed()) {
      ed.move_to(b, ui.input().modifiers.shift);
    } else {
      ed.move_to(b, true);
    }
    if (r.double_clicked()) {
      st.anchor = 0;
      st.cursor = text->size();
    }
  }

  bool focused = ctx.memory().has_focus(wid);
  if (focused) {
    for (const Event& e : ui.input().events) {
      std::visit(
          corvanthel_base::overloaded{
              [&](const event::Text& t) { ed.insert(t.text); },
              [&](const event::Paste& p) { ed.insert(p.text); },
              [&](const event::Copy&) {
                auto [a, b] = ed.selection();
                if (a != b && !password) ctx.copy_text(text->substr(a, b - a));
              },
              [&](const event::Cut&) {
                auto [a, b] = ed.selection();
                if (a != b && !password) {
                  ctx.copy_text(text->substr(a, b - a));
                  ed.delete_selection();
                }
              },
              [&](const event::Ime& ime) {
                switch (ime.kind) {
                  case event::Ime::Kind::Preedit: st.preedit = ime.text; break;
                  case event::Ime::Kind::Commit:
                    st.preedit.clear();
                    ed.insert(ime.text);
                    break;
                  case event::Ime::Kind::Enabled:
                  case event::Ime::Kind::Disabled: st.preedit.clear(); break;
                }
              },
              [&](const event::KeyEvent& k) {
                if (!k.pressed) return;
                bool shift = k.modifiers.shift;
                switch (k.key) {
                  case Key::Backspace:
                    if (!ed.delete_selection() && st.cursor > 0) {
                      std::size_t p = prev_boundary(*text, st.cursor);
                      text->erase(p, st.cursor - p);
                      st.cursor = p;
                      ed.changed = true;
                    }
                    break;
                  case Key::Delete:
                    if (!ed.delete_selection() && st.cursor < text->size()) {
                      text->erase(st.cursor, next_boundary(*text, st.cursor) - st.cursor);
                      ed.changed = true;
                    }
                    break;
                  case Key::ArrowLeft:
                    if (!shift && st.anchor && *st.anchor != st.cursor)
                      ed.move_to(ed.selection().first, false);
                    else
                      ed.move_to(prev_boundary(*text, st.cursor), shift);
                    break;
                  case Key::ArrowRight:
                    if (!shift && st.anchor && *st.anchor != st.cursor)
                      ed.move_to(ed.selection().second, false);
                    else
                      ed.move_to(next_boundary(*text, st.cursor), shift);
                    break;
                  case Key::ArrowUp:
                  case Key::ArrowDown: {
                    // The caret keeps its x on the row above or below (wrapped rows count).
                    if (!multiline || password) break;
                    auto lay = ctx.layout(*text, font, tc, wrap);
                    Rect c = lay->cursor_rect(st.cursor);
                    float dy = k.key == Key::ArrowUp ? -lay->row_height : lay->row_height;
                    Vec2 target{c.min.x, c.center().y + dy};
                    if (target.y < 0.0f)
                      ed.move_to(0, shift);
                    else if (target.y > lay->rect.max.y)
                      ed.move_to(text->size(), shift);
                    else
                      ed.move_to(lay->byte_at(target), shift);
                    break;
                  }
                  case Key::Home: {
                    std::size_t ls = multiline
                                         ? text->rfind('\n', st.cursor == 0 ? 0 : st.cursor - 1)
                                         : std::string::npos;
                    ed.move_to(ls == std::string::npos || (st.cursor == 0) ? 0 : ls + 1, shift);
                    break;
                  }
                  case Key::End: {
                    std::size_t le = multiline ? text->find('\n', st.cursor) : std::string::npos;
                    ed.move_to(le == std::string::npos ? text->size() : le, shift);
                    break;
                  }
                  case Key::A:
                    if (k.modifiers.command) {
                      st.anchor = 0;
                      st.cursor = text->size();
                    }
                    break;
                  case Key::Enter:
                    if (multiline)
                      ed.insert("\n");
                    else
                      ctx.memory().surrender_focus(wid);
                    break;
                  case Key::Escape: ctx.memory().surrender_focus(wid); break;
                  default: break;
                }
              },
              [](const auto&) {}},
          e);
    }
    if (!ctx.memory().has_focus(wid)) st.preedit.clear();
  } else {
    st.preedit.clear();
  }
  if (ed.changed) r.mark_changed();

  // Paint.
  std::string shown = password ? masked(*text) : *text;
  std::size_t cur = password ? masked_offset(*text, st.cursor) : st.cursor;
  std::size_t pre_begin = cur, pre_end = cur;
  if (!st.preedit.empty()) {
    shown.insert(cur, st.preedit);
    pre_end = cur + st.preedit.size();
  }
  auto g = ctx.layout(shown, font, tc, wrap);
  focused = ctx.memory().has_focus(wid);
  const WidgetVisuals& v = widget_visuals(ui, r);
  Painter p = ui.painter();
  p.rect(r.rect, v.rounding, ui.visuals().extreme_bg_color,
         focused ? ui.visuals().selection.stroke : v.bg_stroke);
  Painter inner = ui.painter_at(r.rect.shrink(1.0f));
  if (focused && st.anchor && *st.anchor != st.cursor) {
    auto [a, b] = ed.selection();
    if (password) a = masked_offset(*text, a), b = masked_offset(*text, b);
    for (const Row& row : g->rows) {
      std::size_t ra = std::max<std::size_t>(a, row.byte_begin),
                  rb = std::min<std::size_t>(b, row.byte_end);
      if (ra > rb || (ra == rb && a != ra)) continue;
      float x0 = g->cursor_rect(ra).min.x, x1 = g->cursor_rect(rb).min.x;
      inner.rect_filled(Rect::from_min_max(
                            {text_rect.min.x + std::min(x0, x1), text_rect.min.y + row.rect.min.y},
                            {text_rect.min.x + std::max(x0, x1), text_rect.min.y + row.rect.max.y}),
                        {}, ui.visuals().selection.bg_fill);
    }
  }
  if (text->empty() && st.preedit.empty() && !hint_text.empty()) {
    inner.galley(text_rect.min, ctx.layout(hint_text, font, ui.visuals().weak_text_color(), wrap),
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
  return r;
}

namespace {
struct DragValueEdit {
  std::string text;
};
}  // namespace

Response DragValue::ui(Ui& ui) const {
  Context ctx = ui.ctx();
  Id wid = ui.make_auto_id();
  Id edit_id = wid.with("edit");
  int dec = decimals >= 0 ? decimals
                          : std::clamp(int(std::ceil(-std::log10(std::max(speed, 1e-9)))), 0, 6);
  auto format = [&](double v) { return formatter ? formatter(v) : format_number(v, dec); };
  double lo = std::min(min, max), hi = std::max(min, max);

  if (auto* edit = ctx.data().get_mut<DragValueEdit>(wid)) {
    bool escape = ui.input().key_pressed(Key::Escape);
    Response r = ui.add(TextEdit::singleline(edit->text)
                            .with_id(edit_id)
                            .with_desired_width(std::max(ui.spacing().interact_size.x, 60.0f)));
    if (!ctx.memory().has_focus(edit_id)) {
      if (!escape) {
        auto parsed = parser ? parser(edit->text) : parse_number(edit->text);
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
  }

  std::string label = prefix + format(*value) + suffix;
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
  if (r.clicked()) {
    std::string start = format(*value);
    ctx.data().insert_temp(wid, DragValueEdit{start});
    ctx.data().insert_temp(edit_id, TextEditState{start.size(), std::size_t(0), {}});
    ctx.memory().request_focus(edit_id);
    ctx.request_repaint();
  }
  if (ui.is_rect_visible(r.rect)) {
    const WidgetVisuals& v = widget_visuals(ui, r);
    ui.painter().rect(r.rect.expand(v.expansion), v.rounding, v.weak_bg_fill, v.bg_stroke);
    Rect tr = Align2::center_center().align_size_within_rect(g->size(), r.rect);
    ui.painter().galley(tr.min, g, v.fg_stroke.color);
  }
  return r;
}

}  // namespace corvanthel_uikit
