// The interface state between frames: tool and options, panels and dock, per-document views
// and windows, dialogs, notices and the status line, view switches and the small in-progress
// work of the canvas tools. Owned by the application object; used on the interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/analysis_state.hpp"
#include "corvanthel_ui/dock_layout.hpp"
#include "corvanthel_ui/preset_ui.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_ui/tool_menu_state.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_ui/type_panels_state.hpp"
#include "corvanthel_ui/ui_records.hpp"
#include "corvanthel_ui/view_cmds.hpp"

namespace corvanthel_text::layout {
struct TextLayout;
}

namespace corvanthel_ui {

// One message box of the notice stack.
struct Notice {
  std::string title;
  std::vector<std::string> lines;
  std::uint64_t id = 0;
  bool error = false;
  friend bool operator==(const Notice&, const Notice&) = default;
};

enum class DialogKind : std::uint8_t { NewDocument, About, Command, Error, LayerStyle };
// "NewDocument", "About", "Command", "Error", "LayerStyle".
[[nodiscard]] std::string_view name(DialogKind kind);

struct Dialog {
  std::uint64_t id = 0;
  corvanthel_base::json::Object fields;
  DialogKind kind = DialogKind::Command;
  // The automation request the dialog was opened for (its id; empty when it named none), none
  // for a person's. A dialog automation opened stays automation's whoever confirms it: its
  // confirmation is served as that request, through the workspace's gates.
  std::optional<std::string> automation = std::nullopt;
  friend bool operator==(const Dialog&, const Dialog&) = default;
};

// A close, revert or quit held back while documents with unsaved changes are asked about: the
// document the command was aimed at, the command and its parameters, and the ids of the
// documents still to ask about (the first is shown).
struct DiscardPrompt {
  std::optional<std::uint64_t> target;
  std::string command;
  std::vector<std::uint64_t> queue;
  corvanthel_base::json::Value params;
  // The first queued document was saved by the answer to a question its save asked (Flatten
  // and Save): that answers the prompt for it.
  bool front_saved = false;
  friend bool operator==(const DiscardPrompt&, const DiscardPrompt&) = default;
};

// The Brushes panel's presentation.
enum class BrushesView : std::uint8_t { List, Grid };

// The name of a preset or the key of a group being renamed in the Brushes tab, with the edit.
struct RenameState {
  std::string target;
  std::string text;
  bool is_group = false;
  friend bool operator==(const RenameState&, const RenameState&) = default;
};

// The Brushes tab's state: the folded groups by label (in the order folded), the search text,
// the rename under way and the presentation. Kept for the application's lifetime, not saved.
struct BrushesPanelState {
  std::vector<std::string> collapsed;
  std::string search;
  std::optional<RenameState> rename;
  BrushesView view = BrushesView::List;
  friend bool operator==(const BrushesPanelState&, const BrushesPanelState&) = default;
};

// The type tool's one open text edit. It holds no text: the text lives in the document and every
// change is a type command carrying `key`. Caret, anchor and the composed span count characters
// (Unicode scalar values), not bytes; the selection is [min(caret, anchor), max(caret, anchor)).
struct TypeEdit {
  std::string key;  // "type-" and a number of the coalesce counter
  std::uint64_t layer = 0;
  std::size_t caret = 0;
  std::size_t anchor = 0;
  // The span an input method is composing (start, length), inserted as ordinary text.
  std::optional<std::pair<std::size_t, std::size_t>> preedit;
  bool box_drag = false;
  std::uint8_t box_handle = 0;  // 0..7
  bool is_new = false;          // made by the tool for this edit
  bool selecting = false;       // a pointer drag extends the selection
  friend bool operator==(const TypeEdit&, const TypeEdit&) = default;
};

// The one cached layout the type tool measures with: for a document, its revision and a layer.
struct TypeLayoutCache {
  std::uint64_t doc = 0;
  std::uint64_t revision = 0;
  std::uint64_t layer = 0;
  std::shared_ptr<const corvanthel_text::layout::TextLayout> layout;
  // Layouts made (cache misses), so that a caret move can be seen to cost none.
  std::uint64_t made = 0;
};

// The popped-up menu of the layers under the pointer.
struct LayerMenu {
  std::vector<std::pair<std::uint64_t, std::string>> entries;
  std::array<float, 2> pos = {0.0f, 0.0f};
  friend bool operator==(const LayerMenu&, const LayerMenu&) = default;
};

struct UiState {
  // Tool and tool settings.
  Tool tool = starting_tool();
  ToolOptions tool_options;
  std::optional<Tool> smoothing_tool;
  std::uint8_t selection_mode = 0;  // 0 new, 1 add, 2 subtract, 3 intersect
  // Modifier keys held for the pointer by the interface (or-ed into the keys actually held).
  bool held_shift = false;
  bool held_alt = false;
  bool held_command = false;
  bool mask_target = false;
  bool vector_mask_target = false;

  // Views and windows.
  std::vector<View> views;  // one per open document, in document order
  std::vector<DocWindow> windows;
  view_cmds::ViewOptions view_options;
  bool rulers = false;
  bool grid = false;
  bool guides = true;
  bool snap = true;
  bool lock_guides = false;

  // Panels and dock.
  Panels panels;
  DockTabs dock_tabs;
  dock::DockLayout dock;  // the right dock's layout
  std::string workspace = "Essentials";
  bool timeline_open = false;
  bool timeline_playing = false;
  double playback_time = 0.0;
  std::uint32_t brush_section = 0;  // 0..12
  std::uint32_t brush_tab = 0;      // 0 or 1
  BrushesPanelState brushes;
  bool color_panel_background = false;
  std::vector<std::string> layer_filter;
  std::optional<std::size_t> selected_action;
  std::vector<bool> action_flags;
  std::optional<std::string> active_path;
  std::optional<std::uint32_t> selected_comp;
  ThemeKind theme = ThemeKind::Slate;

  // Dialogs, status and messages.
  std::vector<Dialog> dialogs;
  // The one counter of dialog, notice, screenshot, window-arrangement and transform-edit ids.
  std::uint64_t next_id = 1;
  std::vector<Notice> notices;
  std::string status;
  bool status_error = false;
  std::string status_info = "dimensions";
  std::optional<std::string> gpu_fallback_notice;
  bool palette_open = false;
  // The preset panels' shared state: open windows, selections, renames, thumbnail sizes.
  preset_panels::PresetUi preset_ui;
  std::optional<std::size_t> home_requested;
  std::vector<std::string> recent;
  // The unsaved-changes prompt, and whether quitting was answered for (then never asked again).
  std::optional<DiscardPrompt> discard;
  bool close_allowed = false;

  // In-progress canvas work.
  std::optional<std::array<double, 2>> clone_source;
  std::optional<std::array<double, 2>> clone_offset;
  // Where a Patch or Content-Aware Move drag of the selection was pressed, while it lasts.
  std::optional<std::array<double, 2>> patch_press;
  // And the last point that drag reached (none before it moved).
  std::optional<std::array<double, 2>> patch_at;
  std::optional<std::array<double, 4>> crop_rect;
  std::optional<TypeEdit> text_edit;
  TypeLayoutCache type_layout;
  // The floating type windows: Type Styles, Glyphs and Check Spelling.
  type_panels_ui::TypePanelsUi type_panels;
  // The coalesce counter: each user reads it and then raises it by one.
  std::uint64_t coalesce_counter = 1;
  std::vector<std::array<double, 2>> polygon_points;
  std::vector<bool> polygon_flags;
  std::string polygon_mode;  // the selection mode fixed by the polygon's first click; empty: none
  std::optional<TransformSession> transform;
  std::optional<LayerMenu> layer_menu;
  std::optional<std::array<float, 2>> brush_popup_at;
  std::optional<canvas_tool_menu::Menu> canvas_tool_menu;
  // The Ruler, Count and Note tools, their panels and dialog.
  analysis_ui::AnalysisUi analysis;

  // Whom what happens now serves: the automation request (the command or menu id a client
  // named, or the one an automation dialog was opened for; empty when none is known), or none
  // while a person acts. The application keeps it; dialogs opened meanwhile remember it.
  std::optional<std::string> automation = std::nullopt;

  // Takes `next_id` for a new dialog of `kind` with `fields`, appends it and gives its id; the
  // dialog belongs to the automation request being served, if any.
  std::uint64_t open_dialog(DialogKind kind, corvanthel_base::json::Object fields);
  // Takes the next id from the shared counter.
  std::uint64_t take_id() { return next_id++; }
  // The New Document dialog's initial fields: name, width, height, mode, depth, background.
  [[nodiscard]] static corvanthel_base::json::Object new_document_fields();
};

// Serves the automation request `id` for the scope's length: names it when what is served has
// no name yet (a bare control request or synthetic input), keeps an outer name otherwise.
class AutomationScope {
 public:
  AutomationScope(UiState& ui, std::string_view id) : ui_(ui), was_(ui.automation) {
    if (!ui.automation || ui.automation->empty()) ui.automation = std::string(id);
  }
  AutomationScope(const AutomationScope&) = delete;
  AutomationScope& operator=(const AutomationScope&) = delete;
  ~AutomationScope() { ui_.automation = std::move(was_); }

 private:
  UiState& ui_;
  std::optional<std::string> was_;
};

}  // namespace corvanthel_ui
