// The binding list and the dispatch of pressed shortcuts.
#include "menus/shortcut_dispatch.hpp"

#include <algorithm>
#include <unordered_set>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/lang.hpp"
#include "corvanthel_ui/menu_nav.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel_ui::shortcut_dispatch {

namespace {

namespace uik = corvanthel_uikit;
using shortcuts::Shortcut;
using uik::Key;

// A shortcut as one number: the five flags above the key.
std::uint32_t shortcut_key(const Shortcut& s) {
  // The key fills the low 16 bits and the flags take bits 16 to 20, so Shift adds 1u << 18 =
  // 262144. Two shortcuts share a number only when key and flags all agree, provided key values
  // stay below 1 << 16.
  return std::uint32_t(s.key) | (s.alt ? 1u << 16 : 0) | (s.ctrl ? 1u << 17 : 0) |
         (s.shift ? 1u << 18 : 0) | (s.mac_command ? 1u << 19 : 0) | (s.command ? 1u << 20 : 0);
}

// Collects bindings under the rule that no two share a shortcut. The order of the add calls is the
// priority: the first id to claim a shortcut keeps it, and later claims are dropped without
// notice. One id may still hold several different shortcuts.
struct Builder {
  std::vector<Binding> list;
  std::unordered_set<std::uint32_t> bound;

  void add(std::string_view id, std::string_view text) {
    const auto s = shortcuts::parse(text);
    // Text that does not parse returns before the insert, so it claims nothing.
    if (!s || !bound.insert(shortcut_key(*s)).second) return;
    list.push_back({std::string(id), *s});
  }
};

bool is_extra_id(std::string_view id) {
  return std::ranges::any_of(menus::EXTRA_ITEMS,
                             [&](const menus::MenuRow& r) { return r.id == id; });
}

bool is_temporary_id(std::string_view id) {
  return std::ranges::any_of(shortcuts::TEMPORARY_TOOLS,
                             [&](const shortcuts::TemporaryTool& t) { return t.id == id; });
}

// The keys a widget that holds the keyboard uses itself.
bool widget_key(Key k) {
  switch (k) {
    case Key::ArrowUp:
    case Key::ArrowDown:
    case Key::ArrowLeft:
    case Key::ArrowRight:
    case Key::Escape:
    case Key::Tab:
    case Key::Backspace:
    case Key::Enter:
    case Key::Space:
    case Key::Delete:
    case Key::Home:
    case Key::End:
    case Key::PageUp:
    case Key::PageDown: return true;
    default: return false;
  }
}

// Decides whether a binding may fire under the given focus. During type editing the clipboard and
// select-all commands are ruled out by id, so they stay out whatever keys the user gave them.
bool keep(const Binding& b, Focus focus, bool type_editing) {
  const Shortcut& s = b.shortcut;
  if (type_editing) {
    for (std::string_view id : {"edit.cut", "edit.copy", "edit.paste", "select.all",
                                "edit.copyMerged", "edit.pasteSpecial.pasteInPlace"}) {
      if (b.id == id) return false;
    }
  }
  switch (focus) {
    case Focus::Free: return true;
    // Plain Enter or an arrow stays with the widget, while Command+Enter passes because it holds
    // the command key.
    case Focus::Widget: return s.command || !widget_key(s.key);
    case Focus::Text: {
      const bool editing_key = s.key == Key::A || s.key == Key::C || s.key == Key::V ||
                               s.key == Key::X || s.key == Key::Y || s.key == Key::Z;
      // Without Alt these letters belong to the text field, with Shift or not: Command+Shift+Z is
      // refused here. Command+Alt+Z gets past this line and is then let through for its command
      // key.
      if (!s.alt && editing_key) return false;
      // The range test relies on F1 to F15 being declared in ascending order with no other key
      // between them. Function keys need no modifier to pass.
      const bool function_key = s.key >= Key::F1 && s.key <= Key::F15;
      return function_key || (s.command && !widget_key(s.key));
    }
  }
  return false;
}

// What a dispatch may open or close, noted around it.
struct Modal {
  bool menu_open = false;
  std::size_t dialogs = 0;
  bool type_editing = false;
  friend bool operator==(const Modal&, const Modal&) = default;
};

Modal modal_state(const AppInterface& ui, const uik::Context& ctx) {
  // The unsaved-changes prompt is a modal window of its own.
  const std::size_t modal = ui.ui_state.dialogs.size() + (ui.ui_state.discard ? 1 : 0);
  return {menu_nav::is_open(ctx), modal, ui.ui_state.text_edit.has_value()};
}

// Looks for a label in the menu table, then the extra items, then the engine's commands, and falls
// back to the id itself. Trailing ellipses are cut before translation, so i18n::t receives the
// bare label.
std::string label_of(std::string_view id) {
  std::string_view label = id;
  const auto row_label = [&](std::span<const menus::MenuRow> rows) -> bool {
    for (const menus::MenuRow& r : rows) {
      if (r.id == id) {
        label = r.label;
        return true;
      }
    }
    return false;
  };
  if (!row_label(menus::MENU_TABLE) && !row_label(menus::EXTRA_ITEMS)) {
    if (const auto* spec = corvanthel_engine::commands::find(id)) label = spec->label;
  }
  constexpr std::string_view kEllipsis = "\u2026";
  while (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
  return std::string(i18n::t(label));
}

}  // namespace

// Builds the list source by source: extra items, engine commands, remaining menu rows, leftover
// overrides, then the extra bindings. Because Builder keeps the first claim, moving one of these
// loops changes which command wins a contested shortcut.
std::vector<Binding> bindings(const AppDocuments& docs) {
  const auto& overrides = docs.engine.prefs.shortcuts;
  const auto& specs = corvanthel_engine::command_specs();
  // The ids that the first two loops settle. A command with neither a default shortcut nor an
  // override stays out, which lets its menu row supply the shortcut further down.
  std::unordered_set<std::string_view> ids;
  for (const menus::MenuRow& r : menus::EXTRA_ITEMS) ids.insert(r.id);
  for (const auto& spec : specs) {
    if (spec.shortcut || overrides.contains(spec.id)) ids.insert(spec.id);
  }
  Builder b;
  // The override in force, else the default; nothing when the user removed the shortcut.
  const auto bind = [&](std::string_view id, std::optional<std::string_view> fallback) {
    if (const auto it = overrides.find(id); it != overrides.end()) {
      if (!it->second.empty()) b.add(id, it->second);
      return;
    }
    if (fallback) b.add(id, *fallback);
  };
  for (const menus::MenuRow& r : menus::EXTRA_ITEMS) bind(r.id, r.shortcut);
  for (const auto& spec : specs) bind(spec.id, spec.shortcut);
  for (const menus::MenuRow& r : menus::MENU_TABLE) {
    if (r.shortcut && !ids.contains(r.id) && menus::is_live(r.id)) bind(r.id, r.shortcut);
  }
  // Picks up overrides for ids that are neither commands nor extra items, which were bound above,
  // nor held tools, which get no binding here. A menu row already bound from its override comes
  // round again, and Builder drops the repeat because the shortcut is taken.
  for (const auto& [id, text] : overrides) {
    if (text.empty() || corvanthel_engine::commands::find(id) != nullptr || is_extra_id(id) ||
        is_temporary_id(id))
      continue;
    b.add(id, text);
  }
  // These come last, so they yield to each binding above. Any override of the id, even an empty
  // one, also removes its extra binding: once edit.fill is overridden, Shift+Backspace no longer
  // triggers it.
  for (const ExtraBinding& e : EXTRA_BINDINGS) {
    if (!overrides.contains(e.id)) b.add(e.id, e.shortcut);
  }
  const auto held = [](const Binding& x) {
    return int(x.shortcut.alt) + int(x.shortcut.shift) + int(x.shortcut.command);
  };
  // A press goes to the first binding that matches, so Command+Shift+S, with two held, is tried
  // before Command+S, with one. Ctrl and mac_command do not count. The sort must be stable to keep
  // build order among equals.
  std::ranges::stable_sort(b.list,
                           [&](const Binding& x, const Binding& y) { return held(x) > held(y); });
  // A member of a local is not moved implicitly on return, so without std::move the whole list
  // would be copied.
  return std::move(b.list);
}

std::shared_ptr<const std::vector<Binding>> kept_bindings(const AppDocuments& docs,
                                                          uik::Context& ctx) {
  // The bindings follow from the tables and the overrides alone, and every door of the engine
  // that changes the preferences (the overrides among them) raises their revision: comparing
  // that number stands in for comparing every override each frame.
  struct Kept {
    // Only compared as an address, so that a context used with another session does not get the
    // first one's bindings.
    const corvanthel_engine::Session* engine = nullptr;
    std::uint64_t prefs_revision = 0;
    std::shared_ptr<const std::vector<Binding>> list;
  };
  static constexpr uik::Id kKeptId = uik::Id::from("zv-shortcut-bindings");
  const corvanthel_engine::Session& engine = docs.engine;
  const auto stored = ctx.data().get_temp<std::shared_ptr<const Kept>>(kKeptId);
  if (stored && *stored && (*stored)->engine == &engine &&
      (*stored)->prefs_revision == engine.prefs_revision)
    return (*stored)->list;
  auto kept = std::make_shared<const Kept>(
      Kept{&engine, engine.prefs_revision,
           std::make_shared<const std::vector<Binding>>(bindings(docs))});
  ctx.data().insert_temp(kKeptId, std::shared_ptr<const Kept>(kept));
  // The caller shares ownership, so the list it holds stays valid even if a later call replaces
  // the stored one.
  return kept->list;
}

bool dispatch_pressed(const menus::MenuRunContext& c, uik::Context& ctx, Focus focus,
                      bool type_editing) {
  const auto is_press = [](const uik::Event& e) {
    const auto* k = std::get_if<uik::event::KeyEvent>(&e);
    return k != nullptr && k->pressed;
  };
  // Frames without a key press end here, before the list is fetched and copied.
  if (std::ranges::none_of(ctx.input().events, is_press)) return false;
  // A copy, because the next step removes bindings that do not suit this focus and the kept list
  // is shared between calls.
  std::vector<Binding> list = *kept_bindings(c.menus.docs, ctx);
  std::erase_if(list, [&](const Binding& b) { return !keep(b, focus, type_editing); });
  bool dispatched = false;
  // Each round takes one press, the earliest that matches any binding, and dispatches it. Presses
  // therefore run in the order they were typed, and list order only decides between bindings for
  // the same press.
  while (true) {
    auto& events = ctx.input_mut().events;
    std::optional<std::string> id;
    for (auto it = events.begin(); it != events.end() && !id; ++it) {
      const auto* k = std::get_if<uik::event::KeyEvent>(&*it);
      if (k == nullptr || !k->pressed) continue;
      for (const Binding& b : list) {
        if (shortcuts::key_matches(b.shortcut, k->key, k->modifiers)) {
          id = b.id;
          events.erase(it);
          break;
        }
      }
    }
    if (!id) break;
    const Modal before = modal_state(c.ui, ctx);
    // The press has already left the input, so a command that turns out to be disabled still uses
    // it up and counts as dispatched.
    dispatch(c, ctx, *id);
    dispatched = true;
    // The list was filtered for the focus before the dispatch, which may no longer hold. If the
    // first press opens a dialog, the count goes from 0 to 1 and later presses stay in the input.
    if (modal_state(c.ui, ctx) != before) break;
  }
  return dispatched;
}

void dispatch(const menus::MenuRunContext& c, uik::Context& ctx, std::string_view id) {
  if (menus::is_enabled(c.menus, id)) {
    // The adjustment editors come with the adjustment dialogs: the command runs as it is.
    const CommandResult result = c.invoke(ctx, id);
    // Only a failure writes to the status line here; after a success this function leaves it as it
    // is.
    if (!result) {
      c.ui.ui_state.status = result.error().message;
      c.ui.ui_state.status_error = true;
    }
    return;
  }
  const std::string reason = disabled_reason(c.menus, id);
  const std::string label = label_of(id);
  const std::string why = i18n::tr_reason(i18n::Lang::current(), reason);
  c.ui.ui_state.status =
      i18n::fmt(i18n::t("{label} is not available: {why}"), {{"label", label}, {"why", why}});
  c.ui.ui_state.status_error = true;
}

// Asks the engine first, with the parameters the shell supplies for the mask target. When the id
// is no engine command, or the engine raises no objection, the general answers below apply, so the
// result is never empty for want of a reason.
std::string disabled_reason(const MenusView& view, std::string_view id) {
  if (corvanthel_engine::commands::find(id) != nullptr) {
    const corvanthel_base::json::Value params = view.shell.with_mask_target(id, {});
    if (auto reason = view.docs.engine.disabled_reason_with(id, params)) return *reason;
  }
  if (id == "tools.decreaseBrushHardness" || id == "tools.increaseBrushHardness")
    return "the current tool has no brush tip";
  if (view.docs.engine.active_doc() != nullptr) return "not available in the current state";
  return "no document open";
}

}  // namespace corvanthel_ui::shortcut_dispatch
