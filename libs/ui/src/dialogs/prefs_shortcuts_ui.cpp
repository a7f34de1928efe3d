// The keyboard shortcut, menu and toolbar editor: every command with its shortcut (a new chord
// captured from the keyboard), every menu item with its visibility and colour, every tool with
// its visibility. It edits only its form; its OK turns the form into commands.
#include <algorithm>
#include <map>

#include "corvanthel_engine/prefs.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::prefs_ui {

namespace json = corvanthel_base::json;
namespace prefs = corvanthel_engine::prefs;
namespace uik = corvanthel_uikit;

namespace {

constexpr std::string_view kPathJoin = " \xE2\x80\xBA ";
constexpr std::string_view kTrailingEllipsis = "\xE2\x80\xA6";
constexpr std::array<std::string_view, 8> kMenuColors = {"none",  "red",  "orange", "yellow",
                                                         "green", "blue", "violet", "gray"};

// The editor's form read with its fallbacks.
struct EditorForm {
  std::map<std::string, std::string, std::less<>> overrides;
  std::vector<std::string> hidden;
  std::map<std::string, std::string, std::less<>> colors;
  std::vector<std::string> toolbar_hidden;
  std::string filter, selected, message;
  bool capture = false;
};

std::map<std::string, std::string, std::less<>> string_map(const json::Object& form,
                                                           std::string_view key) {
  std::map<std::string, std::string, std::less<>> out;
  const json::Value* v = form.find(key);
  if (v == nullptr || !v->is_object()) return out;
  for (const auto& [k, value] : v->as_object()) {
    if (!value.is_string()) return {};
    out.emplace(k, value.as_string());
  }
  return out;
}

std::vector<std::string> string_list(const json::Object& form, std::string_view key) {
  std::vector<std::string> out;
  const json::Value* v = form.find(key);
  if (v == nullptr || !v->is_array()) return out;
  for (const json::Value& e : v->as_array()) {
    if (!e.is_string()) return {};
    out.push_back(e.as_string());
  }
  return out;
}

std::string form_string(const json::Object& form, std::string_view key) {
  const json::Value* v = form.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

json::Value map_json(const std::map<std::string, std::string, std::less<>>& m) {
  json::Object o;
  for (const auto& [k, v] : m) o.insert_or_assign(k, v);
  return o;
}

json::Value list_json(const std::vector<std::string>& list) {
  json::Array a;
  for (const std::string& s : list) a.emplace_back(s);
  return a;
}

std::optional<std::string> current_shortcut(
    const ShortcutItem& item, const std::map<std::string, std::string, std::less<>>& overrides) {
  if (const auto it = overrides.find(item.id); it != overrides.end()) {
    if (it->second.empty()) return std::nullopt;
    return it->second;
  }
  return item.shortcut;
}

std::string without_trailing_ellipsis(std::string label) {
  while (label.ends_with(kTrailingEllipsis)) label.resize(label.size() - kTrailingEllipsis.size());
  return label;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string joined(std::span<const std::string> parts, std::string_view glue) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += glue;
    out += parts[i];
  }
  return out;
}

bool is_modifier_key(uik::Key key) {
  return key == uik::Key::ShiftLeft || key == uik::Key::ShiftRight ||
         key == uik::Key::ControlLeft || key == uik::Key::ControlRight ||
         key == uik::Key::AltLeft || key == uik::Key::AltRight || key == uik::Key::SuperLeft ||
         key == uik::Key::SuperRight;
}

// The key's name in shortcut texts; empty for the Plus key and the modifier keys.
std::string key_word(uik::Key key) {
  using K = uik::Key;
  if (key >= K::A && key <= K::Z) return std::string(1, char('A' + (int(key) - int(K::A))));
  if (key >= K::Num0 && key <= K::Num9)
    return std::string(1, char('0' + (int(key) - int(K::Num0))));
  if (key >= K::F1 && key <= K::F35) return "F" + std::to_string(int(key) - int(K::F1) + 1);
  static constexpr std::pair<K, std::string_view> kWords[] = {
      {K::ArrowDown, "Down"},
      {K::ArrowLeft, "Left"},
      {K::ArrowRight, "Right"},
      {K::ArrowUp, "Up"},
      {K::Escape, "Escape"},
      {K::Tab, "Tab"},
      {K::Backspace, "Backspace"},
      {K::Enter, "Enter"},
      {K::Space, "Space"},
      {K::Insert, "Insert"},
      {K::Delete, "Delete"},
      {K::Home, "Home"},
      {K::End, "End"},
      {K::PageUp, "PageUp"},
      {K::PageDown, "PageDown"},
      {K::Minus, "-"},
      {K::Equals, "="},
      {K::Comma, "Comma"},
      {K::Period, "Period"},
      {K::Slash, "Slash"},
      {K::Backslash, "Backslash"},
      {K::Semicolon, ";"},
      {K::Quote, "'"},
      {K::OpenBracket, "["},
      {K::CloseBracket, "]"},
      {K::Backtick, "Backtick"},
      {K::Copy, "Copy"},
      {K::Cut, "Cut"},
      {K::Paste, "Paste"},
      {K::Colon, "Colon"},
      {K::Pipe, "Pipe"},
      {K::Questionmark, "Questionmark"},
      {K::Exclamationmark, "Exclamationmark"},
      {K::OpenCurlyBracket, "OpenCurlyBracket"},
      {K::CloseCurlyBracket, "CloseCurlyBracket"},
      {K::BrowserBack, "BrowserBack"},
      {K::IntlBackslash, "IntlBackslash"},
  };
  for (const auto& [k, word] : kWords)
    if (k == key) return std::string(word);
  return {};
}

// The first key press of the frame that is no modifier key alone, taken out of the input.
std::optional<uik::event::KeyEvent> take_chord(uik::Context& ctx) {
  auto& events = ctx.input_mut().events;
  const auto it = std::ranges::find_if(events, [](const uik::Event& e) {
    const auto* k = std::get_if<uik::event::KeyEvent>(&e);
    return k != nullptr && k->pressed && !is_modifier_key(k->key);
  });
  if (it == events.end()) return std::nullopt;
  const uik::event::KeyEvent chord = std::get<uik::event::KeyEvent>(*it);
  events.erase(it);
  return chord;
}

void capture_chord(uik::Context& ctx, const std::vector<ShortcutItem>& rows, EditorForm& f) {
  const std::optional<uik::event::KeyEvent> chord = take_chord(ctx);
  if (!chord) return;
  if (chord->key == uik::Key::Escape) {
    f.capture = false;
    return;
  }
  const uik::Modifiers& m = chord->modifiers;
  if ((chord->key == uik::Key::Delete || chord->key == uik::Key::Backspace) && !m.any()) {
    f.overrides[f.selected] = "";
    f.capture = false;
    f.message = std::string(i18n::t("Shortcut removed."));
    return;
  }
  const std::optional<std::string> text =
      shortcut_text(chord->key, {m.alt, m.ctrl, m.shift, false, m.command});
  if (!text) return;
  std::vector<std::string> conflicts;
  for (const ShortcutItem& row : rows) {
    if (row.id == f.selected) continue;
    const std::optional<std::string> now = current_shortcut(row, f.overrides);
    if (!now) continue;
    if (prefs::normalize_shortcut(*now) != text) continue;
    std::vector<std::string> described = row.path;
    described.push_back(without_trailing_ellipsis(row.label));
    conflicts.push_back(joined(described, kPathJoin));
  }
  f.overrides[f.selected] = *text;
  f.capture = false;
  const std::string shown = shortcuts::pretty(*text);
  f.message = conflicts.empty() ? shown + " assigned."
                                : shown + " is already in use by " + joined(conflicts, ", ") +
                                      " and will be removed from it when you click OK.";
}

bool row_shown(const ShortcutItem& row, std::string_view needle, bool shortcuts_view,
               const std::optional<std::string>& current) {
  if (shortcuts_view && row.path.empty() && !row.shortcut && !current) return false;
  if (needle.empty()) return true;
  std::string hay = joined(row.path, " ") + " " + row.label + " " + current.value_or("");
  return ascii_lower(hay).find(needle) != std::string::npos ||
         ascii_lower(row.id).find(needle) != std::string::npos;
}

void editor_rows(uik::Ui& ui, const std::vector<ShortcutItem>& rows, EditorForm& f,
                 bool shortcuts_view, const Tokens& t) {
  const std::string needle = ascii_lower(f.filter);
  const uik::FontId body = ui.text_style_font(uik::TextStyle::Body);
  uik::ScrollArea(uik::Id::from("shortcut-rows"))
      .with_max_height(420.0f)
      .show(ui, [&](uik::Ui& area) {
        area.spacing_mut().item_spacing = {12.0f, 3.0f};
        std::optional<std::string> group_seen;
        std::size_t index = 0;
        for (const ShortcutItem& row : rows) {
          const std::optional<std::string> current = current_shortcut(row, f.overrides);
          if (!row_shown(row, needle, shortcuts_view, current)) continue;
          const std::string group =
              row.path.empty() ? std::string(i18n::t("Other")) : row.path.front();
          if (group != group_seen) {
            auto galley = area.ctx().layout(group, {12.5f, uik::FontFamily::named("semibold")},
                                            t.text, 1e30f);
            const auto [rect, r] = area.allocate_exact_size(galley->size(), uik::Sense::hover());
            (void)r;
            area.painter().galley(rect.min, std::move(galley), t.text);
            group_seen = group;
          }
          const bool striped = index++ % 2 == 1;
          area.push_id(row.id, [&](uik::Ui& line) {
            line.horizontal([&](uik::Ui& cells) {
              const uik::Rect band{
                  cells.cursor().min,
                  {cells.cursor().min.x + cells.available_width(), cells.cursor().min.y + 20.0f}};
              if (striped)
                cells.painter().rect_filled(band, {}, theme::mix(t.panel_bg, t.text_strong, 0.04f));
              std::string text = row.label;
              if (row.path.size() > 1) {
                std::vector<std::string> rest(row.path.begin() + 1, row.path.end());
                text = joined(rest, kPathJoin) + std::string(kPathJoin) + row.label;
              }
              const bool chosen = f.selected == row.id;
              const auto [cell, response] =
                  cells.allocate_exact_size({330.0f, 20.0f}, uik::Sense::click_());
              if (chosen)
                cells.painter().rect_filled(cell, paint_util::small_radius(t), t.accent_soft);
              auto galley = cells.ctx().layout("   " + text, body, t.text_muted, 330.0f);
              const uik::Vec2 text_at{cell.min.x, cell.center().y - galley->size().y * 0.5f};
              cells.painter().galley(text_at, std::move(galley), t.text_muted);
              if (response.clicked()) f.selected = row.id;
              const bool modified = f.overrides.contains(row.id);
              if (shortcuts_view) {
                const bool waiting = chosen && f.capture;
                const std::string shown =
                    waiting ? "Press keys\u2026" : shortcuts::pretty(current.value_or(""));
                const uik::Color32 color = modified ? t.text_strong : t.text;
                auto label =
                    cells.ctx().layout(std::string(i18n::t(shown)),
                                       {12.0f, uik::FontFamily::proportional()}, color, 1e30f);
                const float w = std::max(120.0f, label->size().x + 12.0f);
                const auto [button, clicked] =
                    cells.allocate_exact_size({w, 18.0f}, uik::Sense::click_());
                cells.painter().rect_filled(button, paint_util::small_radius(t),
                                            clicked.hovered() ? t.control_hover : t.field_bg);
                const uik::Vec2 label_at{button.min.x + 6.0f,
                                         button.center().y - label->size().y * 0.5f};
                cells.painter().galley(label_at, std::move(label), color);
                if (clicked.clicked()) {
                  f.selected = row.id;
                  f.capture = true;
                  f.message.clear();
                }
                if (modified) {
                  auto note = cells.ctx().layout(std::string(i18n::t("modified")),
                                                 {10.5f, uik::FontFamily::proportional()},
                                                 t.text_muted, 1e30f);
                  const auto [at, r] = cells.allocate_exact_size(note->size(), uik::Sense::hover());
                  (void)r;
                  cells.painter().galley(at.min, std::move(note), t.text_muted);
                }
              } else {
                bool visible = std::ranges::find(f.hidden, row.id) == f.hidden.end();
                (void)widgets::checkbox(cells, visible, "Visible");
                if (!visible && std::ranges::find(f.hidden, row.id) == f.hidden.end())
                  f.hidden.push_back(row.id);
                if (visible) std::erase(f.hidden, row.id);
                std::string color = "none";
                if (const auto it = f.colors.find(row.id); it != f.colors.end()) color = it->second;
                std::vector<std::pair<std::string, std::string>> options;
                for (const std::string_view c : kMenuColors)
                  options.emplace_back(c, choice_label(c));
                (void)widgets::dropdown(cells, "menu-color-" + row.id, color, options, 90.0f);
                if (color == "none")
                  f.colors.erase(row.id);
                else
                  f.colors[row.id] = color;
              }
            });
          });
        }
      });
}

void editor_controls(uik::Ui& ui, EditorForm& f, bool shortcuts_view, const Tokens& t) {
  ui.add_space(6.0f);
  ui.horizontal([&](uik::Ui& row) {
    if (shortcuts_view) {
      const bool any = !f.selected.empty();
      row.add_enabled_ui(any, [&](uik::Ui& cell) {
        if (widgets::secondary_button(cell, "Use Default", 0.0f).clicked()) {
          f.overrides.erase(f.selected);
          f.message = std::string(i18n::t("Default restored."));
        }
        if (widgets::secondary_button(cell, "Delete Shortcut", 0.0f).clicked()) {
          f.overrides[f.selected] = "";
          f.message = std::string(i18n::t("Shortcut removed."));
        }
      });
      if (widgets::secondary_button(row, "Reset All to Defaults", 0.0f).clicked()) {
        f.overrides.clear();
        f.message = std::string(i18n::t("All shortcuts reset to Duruzuvaz defaults."));
      }
    } else if (widgets::secondary_button(row, "Show All Menu Items", 0.0f).clicked()) {
      f.hidden.clear();
      f.colors.clear();
    }
  });
  if (!f.message.empty()) {
    const uik::Color32 color =
        f.message.find("already in use") != std::string::npos ? t.warning : t.text_muted;
    auto galley = ui.ctx().layout(f.message, ui.text_style_font(uik::TextStyle::Body), color,
                                  std::max(ui.available_width(), 1.0f));
    const auto [rect, r] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
    (void)r;
    ui.painter().galley(rect.min, std::move(galley), color);
  }
}

}  // namespace

std::optional<std::string> shortcut_text(uik::Key key, ChordModifiers m) {
  if (is_modifier_key(key)) return std::nullopt;
  std::vector<std::string> words;
  if (m.mac_cmd || m.command) words.emplace_back(i18n::t("Cmd"));
  if (m.ctrl && !m.command) words.emplace_back(i18n::t("Ctrl"));
  if (m.alt) words.emplace_back(i18n::t("Alt"));
  if (m.shift) words.emplace_back(i18n::t("Shift"));
  words.push_back(key_word(key));
  return prefs::normalize_shortcut(joined(words, "+"));
}

std::uint64_t open_shortcuts(const DocumentsContext& c, int view) {
  const prefs::Preferences& p = c.docs.engine.prefs;
  json::Object colors;
  for (const auto& [id, color] : p.menus.colors) colors.insert_or_assign(id, color);
  json::Object overrides;
  for (const auto& [id, text] : p.shortcuts) overrides.insert_or_assign(id, text);
  return open_kind(c.ui, "shortcuts", i18n::t("Keyboard Shortcuts and Menus"),
                   json::Object{{"tab", view},
                                {"filter", ""},
                                {"overrides", std::move(overrides)},
                                {"hidden", list_json(p.menus.hidden)},
                                {"colors", std::move(colors)},
                                {"toolbarHidden", list_json(p.toolbar.hidden)},
                                {"selected", ""},
                                {"capture", false},
                                {"message", ""}});
}

void toolbar_tab(uik::Ui& ui, json::Object& form) {
  std::vector<std::string> hidden = string_list(form, "toolbarHidden");
  uik::ScrollArea(uik::Id::from("toolbar-rows"))
      .with_max_height(380.0f)
      .show(ui, [&](uik::Ui& area) {
        area.spacing_mut().item_spacing = {16.0f, 4.0f};
        for (std::size_t i = 0; i < kToolCount; ++i) {
          const Tool tool = Tool(i);
          const std::string name(corvanthel_ui::name(tool));
          area.push_id(name, [&](uik::Ui& line) {
            line.horizontal([&](uik::Ui& cells) {
              bool visible = std::ranges::find(hidden, name) == hidden.end();
              // The keys line up in a column of their own.
              cells.scope([&](uik::Ui& cell) {
                cell.set_min_width(260.0f);
                (void)widgets::checkbox(cell, visible, corvanthel_ui::label(tool));
              });
              if (visible)
                std::erase(hidden, name);
              else if (std::ranges::find(hidden, name) == hidden.end())
                hidden.push_back(name);
              if (const char k = corvanthel_ui::key(tool); k != 0) cells.label(std::string(1, k));
            });
          });
        }
      });
  if (widgets::secondary_button(ui, "Restore Defaults", 0.0f).clicked()) hidden.clear();
  form.insert_or_assign("toolbarHidden", list_json(hidden));
}

void shortcuts_body(const DialogContext& c, uik::Ui& ui, json::Object& form) {
  const json::Value* tab_value = form.find("tab");
  const int tab =
      tab_value != nullptr && tab_value->kind() == json::Kind::UInt && tab_value->as_uint() <= 2
          ? int(tab_value->as_uint())
          : 0;
  ui.add_space(6.0f);
  if (tab == 2) {
    toolbar_tab(ui, form);
    return;
  }
  const Tokens t = paint_util::tokens_of(ui);
  EditorForm f;
  f.filter = form_string(form, "filter");
  ui.horizontal([&](uik::Ui& row) {
    row.label(std::string(i18n::t("Search")));
    (void)row.add(uik::TextEdit::singleline(f.filter)
                      .with_desired_width(260.0f)
                      .with_hint_text(std::string(i18n::t("command or shortcut")))
                      .with_id(uik::Id::from("shortcut-filter")));
  });
  form.insert_or_assign("filter", f.filter);
  f.overrides = string_map(form, "overrides");
  f.hidden = string_list(form, "hidden");
  f.colors = string_map(form, "colors");
  f.selected = form_string(form, "selected");
  const json::Value* capture = form.find("capture");
  f.capture = capture != nullptr && capture->is_bool() && capture->as_bool();
  f.message = form_string(form, "message");
  const std::vector<ShortcutItem> rows = c.shell.shortcut_items();
  if (f.capture && tab == 0 && !f.selected.empty()) {
    uik::Context ctx = ui.ctx();
    capture_chord(ctx, rows, f);
  }
  editor_rows(ui, rows, f, tab == 0, t);
  editor_controls(ui, f, tab == 0, t);
  form.insert_or_assign("overrides", map_json(f.overrides));
  form.insert_or_assign("hidden", list_json(f.hidden));
  form.insert_or_assign("colors", map_json(f.colors));
  form.insert_or_assign("selected", f.selected);
  form.insert_or_assign("capture", f.capture);
  form.insert_or_assign("message", f.message);
}

}  // namespace corvanthel_ui::prefs_ui
