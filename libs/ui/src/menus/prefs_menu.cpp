// The Edit menu entries of the preferences module: the Preferences at a section, the shortcut,
// menu and toolbar editors, the preset dialogs, and the generated dialogs of the Edit commands
// that need values filled in (the colour settings in force, the bounds to scale) or fields taken
// out before they appear.
#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/monitor_status.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "menus/prefs_menu.hpp"

namespace corvanthel_ui::prefs_ui {

namespace json = corvanthel_base::json;

namespace {

constexpr std::string_view kNotAvailable = "not available";

DialogResult opened(std::uint64_t dialog) { return json::Value(json::Object{{"dialog", dialog}}); }

DialogResult not_available() { return std::unexpected(std::string(kNotAvailable)); }

json::Object* form_of(const DialogContext& c, std::uint64_t dialog) {
  const auto it = std::ranges::find(c.ui.ui_state.dialogs, dialog, &Dialog::id);
  return it == c.ui.ui_state.dialogs.end() ? nullptr : &it->fields;
}

// Takes fields out of a generated form for good: the form's body would otherwise draw them
// again and so put their seeds back, to be sent on OK.
void drop_fields(json::Object& form, std::initializer_list<std::string_view> keys) {
  json::Array skipped;
  if (const json::Value* before = form.find("__skip"); before != nullptr && before->is_array())
    skipped = before->as_array();
  for (const std::string_view key : keys) {
    form.erase(key);
    if (std::ranges::find(skipped, json::Value(key)) == skipped.end()) skipped.emplace_back(key);
  }
  form.insert_or_assign("__skip", std::move(skipped));
}

// The Color Settings dialog opens with the settings in force rather than the command's defaults.
DialogResult color_settings(const DialogContext& c) {
  const std::optional<std::uint64_t> dialog = filter_dialog::open(c, "edit.colorSettings");
  const json::Value view = c.docs.engine.prefs_view();
  const json::Value* found = view.is_object() ? view.as_object().find("colorSettings") : nullptr;
  const json::Value current = found != nullptr ? *found : json::Value();
  c.canvas.monitor.reread_now = true;
  std::string note = monitor_status::note(c);
  json::Object* form = dialog ? form_of(c, *dialog) : nullptr;
  if (form == nullptr) return not_available();
  if (current.is_object())
    for (const auto& [key, value] : current.as_object())
      if (form->contains(key)) form->insert_or_assign(key, value);
  form->insert_or_assign("__note", std::move(note));
  return opened(*dialog);
}

DialogResult content_aware_fill(const DialogContext& c) {
  if (!c.docs.engine.is_enabled("edit.contentAwareFill"))
    return std::unexpected(std::string("Content-Aware Fill needs a selection on a pixel layer"));
  const std::optional<std::uint64_t> dialog = filter_dialog::open(c, "edit.contentAwareFill");
  json::Object* form = dialog ? form_of(c, *dialog) : nullptr;
  if (form == nullptr) return not_available();
  form->insert_or_assign("__preview", true);
  drop_fields(*form, {"margin", "seed", "channel"});
  return opened(*dialog);
}

// The region Content-Aware Scale works on: the selection's bounds, else those of the active
// layer's pixels; empty when there is neither.
corvanthel_geom::Rect scale_bounds(const corvanthel_engine::DocState& state) {
  const corvanthel_doc::Document& doc = *state.doc;
  if (doc.selection) return doc.selection->content_bounds();
  const auto active = state.active_layer();
  const corvanthel_doc::Layer* layer = active ? doc.layer(*active) : nullptr;
  const corvanthel_raster::Surface* pixels = layer != nullptr ? layer->content.pixels() : nullptr;
  return pixels != nullptr ? pixels->content_bounds() : corvanthel_geom::Rect{};
}

DialogResult content_aware_scale(const DialogContext& c, const corvanthel_engine::DocState& state) {
  const corvanthel_geom::Rect bounds = scale_bounds(state);
  const std::optional<std::uint64_t> dialog = filter_dialog::open(c, "edit.contentAwareScale");
  json::Object* form = dialog ? form_of(c, *dialog) : nullptr;
  if (form == nullptr) return not_available();
  const auto side = [](std::int64_t from, std::int64_t to) {
    return json::Value(std::max<std::int64_t>(to - from, 0));
  };
  form->insert_or_assign("width", side(bounds.x0, bounds.x1));
  form->insert_or_assign("height", side(bounds.y0, bounds.y1));
  drop_fields(*form, {"scaleX", "scaleY"});
  form->insert_or_assign("__preview", true);
  return opened(*dialog);
}

constexpr std::string_view kCommandDialogs[] = {
    "edit.fade",           "edit.autoAlignLayers",    "edit.autoBlendLayers",
    "edit.defineBrushPreset", "edit.defineCustomShape", "edit.findAndReplaceText"};

// A command that cannot run now is named in the refusal; why it cannot is left to its menu item.
DialogResult command_dialog(const DialogContext& c, std::string_view id) {
  if (c.docs.engine.disabled_reason_with(id, json::Object{})) {
    const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(id);
    if (spec == nullptr) return not_available();
    std::string_view label = spec->label;
    constexpr std::string_view kEllipsis = "\u2026";
    if (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
    return std::unexpected(fmt::format("{} is not available right now", label));
  }
  const std::optional<std::uint64_t> dialog = filter_dialog::open(c, id);
  json::Object* form = dialog ? form_of(c, *dialog) : nullptr;
  if (form == nullptr) return not_available();
  drop_fields(*form, {"reference", "path"});
  return opened(*dialog);
}

}  // namespace

std::optional<DialogResult> invoke(const DialogContext& c, std::string_view id,
                                   const json::Value& params) {
  if (params.is_object() && !params.as_object().empty()) return std::nullopt;
  constexpr std::string_view kPreferences = "edit.preferences.";
  if (id.starts_with(kPreferences))
    return opened(open_preferences(c, id.substr(kPreferences.size())));
  if (id == "edit.keyboardShortcuts" || id == "edit.menus" || id == "edit.toolbar") {
    const int view = id == "edit.keyboardShortcuts" ? 0 : id == "edit.menus" ? 1 : 2;
    return opened(open_shortcuts(c, view));
  }
  if (id == "edit.colorSettings") return color_settings(c);
  if (id == "edit.presets.presetManager")
    return opened(open_kind(c.ui, "presets", "Preset Manager",
                            json::Object{{"kind", "brushes"}, {"selected", 0}, {"newName", ""}}));
  if (id == "edit.presets.exportImportPresets")
    return opened(
        open_kind(c.ui, "presetsIO", "Export/Import Presets",
                  json::Object{{"action", "export"}, {"brushes", true}, {"customShapes", true}}));
  if (id == "edit.contentAwareFill") return content_aware_fill(c);
  if (id == "edit.contentAwareScale") {
    const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
    if (state == nullptr) return std::nullopt;
    return content_aware_scale(c, *state);
  }
  if (std::ranges::find(kCommandDialogs, id) != std::end(kCommandDialogs))
    return command_dialog(c, id);
  return std::nullopt;
}

}  // namespace corvanthel_ui::prefs_ui
