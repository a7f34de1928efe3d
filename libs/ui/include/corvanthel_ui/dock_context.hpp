// The context of the dock's panels and windows that reach past what a tool edits: the canvas's
// caches, the shell's door, the platform services, and what the modules above the dock decide
// or draw for a panel (the menus' commands and enable rules, the Actions panel, the Properties
// panel's document and layer sections, the Layers panel's context menu and the Navigator's
// texture), which the shell hands down. Interface thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/panel_actions.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_doc {
struct Layer;
}  // namespace corvanthel_doc

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

class DockDoor;

// What a dock panel or window works on beyond the panel context: the shell's door, the services,
// and the answers and bodies that the modules above the dock give it, bound by the shell.
struct DockContext : PanelContext {
  ShellDoor& shell;
  const Services& services;
  // A menu command with parameters, run as the menu bar runs it.
  std::function<CommandResult(corvanthel_uikit::Context& ctx, std::string_view id,
                              const corvanthel_base::json::Value& params)>
      invoke;
  // The menus' rules: whether command `id` is one the menus run and they enable it now, the
  // count that moves when anything they read changed, and whether the engine enables `id`
  // without parameters, asked again only when that count moved.
  std::function<bool(std::string_view id)> enabled;
  std::function<std::uint64_t(corvanthel_uikit::Context& ctx)> rules_revision;
  std::function<bool(corvanthel_uikit::Context& ctx, std::string_view id)> engine_enabled;
  // The Actions tab's body.
  std::function<void(corvanthel_uikit::Ui& ui)> actions_panel;
  // The Properties panel's sections of the document, and of `layer` (a copy: a change they send
  // replaces the document it was read from).
  std::function<void(corvanthel_uikit::Ui& ui)> document_properties;
  std::function<void(corvanthel_uikit::Ui& ui, const corvanthel_doc::Layer& layer)>
      layer_properties;
  // What the layer's sections draw from besides the layer: whether their Transform section links
  // width and height, and which of their Align row's six commands are enabled.
  std::function<bool(const corvanthel_uikit::Ui& ui)> size_linked;
  std::function<std::array<bool, 6>()> align_enabled;
  // The Layers panel's context menu of `layer` (of the selection when `multi`), queueing its
  // commands in `pending`; true when "Rename Layer…" was chosen.
  std::function<bool(corvanthel_uikit::Ui& ui, const corvanthel_doc::Layer& layer, bool multi,
                     panels::PanelActions& pending)>
      layer_menu;
  // Opens the generated dialog of `command` when invoking it without parameters opens one; its
  // id, none when nothing opened.
  std::function<std::optional<std::uint64_t>(std::string_view command)> open_command_dialog;
  // Opens the colour picker of the foreground colour, or of the background colour when `owner`
  // is "background", at `rgb`.
  std::function<void(std::string_view owner, const std::array<float, 3>& rgb)> open_color_picker;
  // A colour as the colour picker writes it ("#rrggbb"), which a new custom shape's fill takes.
  std::function<std::string(const std::array<float, 3>& rgb)> color_text;
  // The save panel offered `suggested`: the chosen path. Where none of the system's panels can
  // start, the program's own panel opens, its choice runs `later` with the path, and nothing is
  // given now (`file_panel::save_path`).
  std::function<std::optional<std::string>(
      const std::string& suggested, std::string title,
      std::function<CommandResult(const std::string& path)> later)>
      save_path;
  // The texture the Navigator shows for open document `index`.
  std::function<std::optional<corvanthel_uikit::TextureId>(corvanthel_uikit::Context& ctx,
                                                           std::size_t index)>
      navigator_texture;

  // The parts, with no answer bound yet.
  DockContext(const PanelContext& panel, ShellDoor& s, const Services& sv)
      : PanelContext(panel), shell(s), services(sv) {}
  // The context the shell binds.
  DockContext(DockDoor& door);  // NOLINT: a narrowing view
  // The canvas's part with the documents and the interface state.
  [[nodiscard]] CanvasContext canvas_context() const { return {docs, canvas, ui}; }
  // The menu commands without parameters, for the panels drawn by the tools.
  operator ToolMenuContext() const {  // NOLINT
    return {*this, [invoke = invoke](corvanthel_uikit::Context& ctx, std::string_view id) {
              return invoke(ctx, id, corvanthel_base::json::Object{});
            }};
  }
};

// What gives the dock its context: the shell, which binds its answers and bodies.
class DockDoor {
 public:
  [[nodiscard]] virtual DockContext dock_context() = 0;

 protected:
  ~DockDoor() = default;
};

inline DockContext::DockContext(DockDoor& door) : DockContext(door.dock_context()) {}

}  // namespace corvanthel_ui
