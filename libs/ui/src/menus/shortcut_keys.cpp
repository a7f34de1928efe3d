// The frame's keys: the clipboard events turned back into presses before the toolkit sees them,
// and the fixed order in which the handlers of the frame take their keys.
#include <algorithm>

#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_ui/crop_ui.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/layer_row_ui.hpp"
#include "corvanthel_ui/magnetic_ui.hpp"
#include "corvanthel_ui/menu_nav.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/move_mods.hpp"
#include "corvanthel_ui/opacity_keys.hpp"
#include "corvanthel_ui/pen_tool.hpp"
#include "corvanthel_ui/perf.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_ui/transform_tool.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_uikit/context.hpp"
#include "menus/shortcut_dispatch.hpp"
#include "menus/shortcut_keys.hpp"
#include "tools/endings.hpp"
#include "tools/tool_row.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::shortcuts {

namespace {

namespace uik = corvanthel_uikit;
using uik::Key;

// Whether the window delivered a Paste event for the Ctrl+V being held.
const uik::Id kPasteFlag = uik::Id::from("zv-paste-flag");

// Takes the presses of `key` held without the command key or Ctrl (Shift and Alt may be held);
// with `shift` only those with Shift.
bool take_letter(uik::Context& ctx, Key key, bool shift) {
  auto& events = ctx.input_mut().events;
  const std::size_t before = events.size();
  std::erase_if(events, [&](const uik::Event& e) {
    const auto* k = std::get_if<uik::event::KeyEvent>(&e);
    return k != nullptr && k->pressed && k->key == key && !k->modifiers.command &&
           !k->modifiers.ctrl && (!shift || k->modifiers.shift);
  });
  return events.size() != before;
}

// Takes a press of `key` without the command key or Ctrl, whatever else is held.
bool take_plain(uik::Context& ctx, Key key) { return take_letter(ctx, key, false); }

// Takes a press of `key` whatever modifiers are held.
bool take_any(uik::Context& ctx, Key key) {
  auto& events = ctx.input_mut().events;
  const std::size_t before = events.size();
  std::erase_if(events, [&](const uik::Event& e) {
    const auto* k = std::get_if<uik::event::KeyEvent>(&e);
    return k != nullptr && k->pressed && k->key == key;
  });
  return events.size() != before;
}

// The drag in progress when it is one of `tool`'s own gestures.
bool own_drag(const AppInterface& ui, bool (*of)(Tool)) {
  const auto& drag = ui.gestures.drag;
  return drag && drag->kind == canvas::kToolGesture && of(drag->tool);
}
bool is_pen(Tool tool) { return tools::spec(tool).group == "pen"; }
bool is_freehand_lasso(Tool tool) { return tools::spec(tool).has(tools::kOutlineKeys); }

// The tool letters: the first tool whose letter was typed selects its group.
void tool_letters(const EditContext& c, uik::Context& ctx) {
  const bool shift_switch = c.docs.engine.prefs.tools.use_shift_key_for_tool_switch;
  for (const Tool tool : all_tools()) {
    const char letter = key(tool);
    if (letter < 'A' || letter > 'Z') continue;
    const Key k = Key(int(Key::A) + (letter - 'A'));
    const bool with_shift = shift_switch && take_letter(ctx, k, true);
    if (!with_shift && !take_letter(ctx, k, false)) continue;
    const std::vector<Tool> group = key_group(tool);
    Tool& current = c.ui.ui_state.tool;
    const auto at = std::find(group.begin(), group.end(), current);
    if (at == group.end()) {
      current = group.front();
    } else if (!shift_switch || with_shift) {
      current = std::next(at) == group.end() ? group.front() : *std::next(at);
    }
    return;
  }
}

}  // namespace

void clipboard_keys(uik::Context& ctx, bool skip, uik::RawInput& input) {
  if (skip) return;
  uik::Modifiers held = ctx.input().modifiers;
  // The command key as the window reports it on its own.
  const uik::Modifiers command{.ctrl = true, .command = true};
  const auto press = [&](Key k) {
    return uik::event::KeyEvent{k, true, false, held.command ? held : command};
  };
  std::vector<uik::Event> events = std::exchange(input.events, {});
  input.events.reserve(events.size() + 1);
  for (uik::Event& e : events) {
    if (const auto* k = std::get_if<uik::event::KeyEvent>(&e)) {
      held = k->modifiers;
      if (!k->pressed && k->key == Key::V && held.command) {
        const bool flagged = ctx.data().get_temp<bool>(kPasteFlag).value_or(false);
        ctx.data().remove<bool>(kPasteFlag);
        if (!flagged) input.events.emplace_back(uik::event::KeyEvent{Key::V, true, false, held});
      }
      input.events.push_back(std::move(e));
    } else if (std::holds_alternative<uik::event::Copy>(e)) {
      input.events.emplace_back(press(Key::C));
    } else if (std::holds_alternative<uik::event::Cut>(e)) {
      input.events.emplace_back(press(Key::X));
    } else if (std::holds_alternative<uik::event::Paste>(e)) {
      ctx.data().insert_temp(kPasteFlag, true);
      input.events.emplace_back(press(Key::V));
    } else {
      input.events.push_back(std::move(e));
    }
  }
}

namespace {

// The zoom shortcuts, which work even while a dialog is open: at most one runs a frame.
void zoom_keys(const menus::MenuRunContext& c, uik::Context& ctx) {
  static constexpr std::string_view kZoomIds[] = {"view.zoomIn", "view.zoomOut", "view.fitOnScreen",
                                                  "view.actualPixels"};
  const auto& overrides = c.menus.docs.engine.prefs.shortcuts;
  for (std::string_view id : kZoomIds) {
    std::optional<std::string> text;
    if (const auto it = overrides.find(id); it != overrides.end()) {
      if (!it->second.empty()) text = it->second;
    } else {
      for (const menus::MenuRow& row : menus::EXTRA_ITEMS) {
        if (row.id == id && row.shortcut) text = std::string(*row.shortcut);
      }
    }
    const auto s = text ? parse(*text) : std::nullopt;
    if (!s || !consume(ctx, *s)) continue;
    if (menus::is_enabled(c.menus, id)) (void)c.invoke(ctx, id);
    return;
  }
}

}  // namespace

void handle(const KeysContext& c, uik::Context& ctx) {
  const EditContext& edit = c.gesture;
  AppInterface& app_ui = c.gesture.ui;
  using shortcut_dispatch::Focus;
  if (menu_nav::is_open(ctx)) return;
  // A layer rename keeps the keys from its start, before its field has the focus.
  const Focus focus = ctx.memory().text_edit_focused() || layer_row_ui::rename_active(ctx)
                          ? Focus::Text
                      : ctx.wants_keyboard_input() ? Focus::Widget
                                                   : Focus::Free;
  const bool modal = !app_ui.ui_state.dialogs.empty() || app_ui.ui_state.discard.has_value();
  // The Zuruvov workspace's own keys come first whenever no text field has the focus.
  if (focus != Focus::Text) zuruvov_ui::keys(edit, ctx);
  if (focus == Focus::Text) {
    if (!modal) (void)shortcut_dispatch::dispatch_pressed(c.menus, ctx, Focus::Text, false);
    return;
  }
  if (modal) {
    zoom_keys(c.menus, ctx);
    return;
  }
  // An open filter workspace takes Enter and Esc, and the frame's keys go no further.
  if (focus == Focus::Free && distort_ui::keys(edit, ctx)) return;
  // An open text edit takes the frame's keys, text and input-method events first.
  const bool type_editing = !own_drag(app_ui, is_pen) && type_tool::handle_keys(edit, ctx);
  // An open transform: Enter applies it, Escape drops it; the bindings never see either.
  if (app_ui.ui_state.transform) {
    const TransformContext transform(edit, c.shell, c.gesture.gpu);
    if (take_plain(ctx, Key::Enter)) {
      transform_tool::commit(transform);
      return;
    }
    if (take_plain(ctx, Key::Escape)) {
      transform_tool::cancel(transform);
      return;
    }
  }
  if (focus == Focus::Free && move_mods::arrow_keys(edit, ctx)) return;
  // A pen drag in progress: Enter and Escape both drop it; other keys go on.
  if (own_drag(app_ui, is_pen) && (take_plain(ctx, Key::Enter) || take_plain(ctx, Key::Escape))) {
    app_ui.gestures.drag.reset();
    return;
  }
  const bool dispatched = shortcut_dispatch::dispatch_pressed(c.menus, ctx, focus, type_editing);
  if (type_editing || dispatched) return;
  // A freehand lasso outline still being drawn: Escape drops it, Enter makes it the selection,
  // whatever modifiers are held.
  if (own_drag(app_ui, is_freehand_lasso)) {
    if (take_any(ctx, Key::Escape)) {
      app_ui.gestures.drag.reset();
      return;
    }
    if (take_any(ctx, Key::Enter)) {
      canvas::Drag drag = std::move(*app_ui.gestures.drag);
      app_ui.gestures.drag.reset();
      canvas::finish_gesture(c.gesture, std::move(drag));
      return;
    }
  }
  // The Magnetic Lasso's open outline: Enter closes it, Backspace and Delete step back.
  UiState& ui = app_ui.ui_state;
  if (magnetic_ui::magnetic(app_ui) && !ui.polygon_points.empty()) {
    if (take_plain(ctx, Key::Enter)) {
      magnetic_ui::close(edit, canvas::Mods{});
      return;
    }
    if (take_plain(ctx, Key::Backspace) || take_plain(ctx, Key::Delete)) {
      magnetic_ui::remove_anchor(edit);
      return;
    }
  }
  // The pen's open subpath: Enter and Escape finish it without a command.
  if ((pen_tool::pen(app_ui).active || pen_tool::pen(app_ui).drag) &&
      (take_plain(ctx, Key::Enter) || take_plain(ctx, Key::Escape))) {
    pen_tool::cancel(app_ui);
    return;
  }
  // A polygon outline with points, or a crop rectangle.
  if (!ui.polygon_points.empty() || ui.crop_rect) {
    if (take_plain(ctx, Key::Enter)) {
      if (!ui.polygon_points.empty()) {
        tools::commit_polygon(edit);
      } else {
        tools::commit_crop(edit);
      }
      return;
    }
    if (take_plain(ctx, Key::Escape)) {
      ui.polygon_points.clear();
      ui.polygon_flags.clear();
      ui.polygon_mode.clear();
      ui.crop_rect.reset();
      crop_ui::crop_drag(app_ui).reset();
      return;
    }
  }
  tool_letters(edit, ctx);
  opacity_keys::handle(edit, ctx, now_ms());
}

}  // namespace corvanthel_ui::shortcuts
