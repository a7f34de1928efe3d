// The parts of the application object that the canvas, its tools and the modules above them
// work on (the documents, what draws them, the interface state) and the narrow contexts over
// those parts that a module is handed instead of the application. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/preset_store/opening.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/channel_view.hpp"
#include "corvanthel_ui/cpu_canvas.hpp"
#include "corvanthel_ui/error.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/monitor_status.hpp"
#include "corvanthel_ui/open_rows.hpp"
#include "corvanthel_ui/outline.hpp"
#include "corvanthel_ui/perf.hpp"
#include "corvanthel_ui/rulers.hpp"
#include "corvanthel_ui/services.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_raster {
class Surface;
}  // namespace corvanthel_raster

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

namespace pdf_import_ui {
struct ImportPdf;
}  // namespace pdf_import_ui

namespace prefs_ui {
struct ShortcutItem;
}  // namespace prefs_ui

namespace gpu_canvas {
class GpuCanvas;
}  // namespace gpu_canvas

namespace stock {
class PresetStore;
}  // namespace stock

// A command run for the user: its answer, or why it failed.
using CommandResult = corvanthel_base::Expected<corvanthel_base::json::Value, UiError>;

// What the next save of a document keeps from the file it was opened from.
struct SaveHints {
  // The estimated quality of a JPEG file.
  std::optional<std::uint8_t> jpeg_quality;
  // Opened from a lossy WebP file: saved lossy again, at `default_quality`.
  bool webp_lossy = false;
  std::uint8_t default_quality = 75;
};

// A save: the path written and the notices of what the format dropped, or the error.
struct Saved {
  std::string path;
  std::vector<std::string> notices;
};
using SaveResult = corvanthel_base::Expected<Saved, UiError>;

// A file dropped onto the window: its path when it has one, its own name, and its bytes when
// the system handed them over without a path.
struct DroppedFile {
  std::optional<std::string> path;
  std::string name;
  std::optional<std::vector<std::uint8_t>> bytes;
};

// What a choice in the program's own file panel is for: it gets the context of the dialog that
// confirmed the panel and the chosen paths.
using FilePanelAnswer =
    std::function<CommandResult(const DialogContext&, std::vector<std::string>)>;
// What a chosen file's bytes are for: the path with its bytes, or the read's failure.
using FileBytesAnswer = std::function<CommandResult(
    const DialogContext&,
    corvanthel_base::Expected<std::pair<std::string, std::vector<std::uint8_t>>, UiError>)>;
// What a file panel's answer carries on with.
using PanelAnswer = std::variant<FilePanelAnswer, FileBytesAnswer>;

namespace file_panel {
struct Request;
}  // namespace file_panel

// The door every command of the interface passes: gates, clipboard, mask target, the jobs layer
// and the outcome in the status line (the application's `run`).
class CommandDoor {
 public:
  virtual CommandResult run(std::string_view id, const corvanthel_base::json::Value& params) = 0;

 protected:
  ~CommandDoor() = default;
};

// What the shell itself does for a module below it that a command cannot: matching the views to
// the documents, the open panels and what only the application object holds. The application
// implements it; a context carries it to the modules that need one of its operations.
class ShellDoor {
 public:
  // Matches the views, display textures and caches to the documents open now.
  virtual void sync_views() = 0;
  // Adds "target": "mask" to a mask-routed command while the layer mask is targeted.
  [[nodiscard]] virtual corvanthel_base::json::Value with_mask_target(
      std::string_view id, const corvanthel_base::json::Value& params) const = 0;
  // Opens the parameter dialog of a command, titled `title`; gives its id.
  virtual std::uint64_t open_command_dialog(std::string_view command, std::string title) = 0;
  // Runs an engine command the way the interface does, without the gate that automation input
  // installs (the application's `run_command`).
  virtual CommandResult run_command(std::string_view id,
                                    const corvanthel_base::json::Value& params) = 0;
  // Open…: the multi-file panel's files opened (their number), else the single file the other
  // panel reads (0), else nothing.
  virtual std::size_t open_dialog_file() = 0;
  // The displayed list of recent files follows the preferences' list and limit.
  virtual void sync_recent() = 0;
  // Puts a theme in use in the toolkit.
  virtual void set_theme(corvanthel_uikit::Context& ctx, ThemeKind theme) = 0;
  // The single-file open panel, whose chosen path with its bytes (or the read error) goes to
  // `later`: its result when the panel answered at once, null while a panel on a worker is open
  // (`later` runs when it answers), nothing without a panel or when cancelled. Automation gets
  // the gate's refusal.
  virtual std::optional<CommandResult> pick_file_bytes(FileBytesAnswer later) = 0;
  // Asks the system's panel for `own` on a worker thread when the platform's panels block: true
  // when it is asked (or one is open already, so that this one is ignored); `answer` then runs
  // in a later frame with the person's choice, and the program's own panel (`own`) stands in
  // when no system panel can start. False when panels answer in place.
  virtual bool start_panel(const file_panel::Request& own, PanelAnswer answer) = 0;
  // Exports the active document to `path` with `settings` and writes it.
  virtual SaveResult write_document(const std::string& path, ExportSettings settings) = 0;
  // Save and Save As of the active document.
  virtual SaveResult save_as(std::optional<std::string> path) = 0;
  // Saves the active document through the automation write authority.
  virtual SaveResult save_automation(std::optional<std::string> path) = 0;
  // Whether what happens now was asked by an automation client.
  [[nodiscard]] virtual bool automation_driven() const = 0;
  // The refusal of a file panel asked for while automation is served (no panel ever opens on
  // its behalf, and a panel it confirms chooses nothing): the gate's text for the request's id,
  // or for `fallback` when it has none. The request's reply carries it.
  virtual UiError refuse_panel(std::string_view fallback) = 0;
  // The refusal `refuse_panel` recorded and no reply has carried yet.
  virtual std::optional<std::string>& pending_panel_refusal() = 0;
  // The commands the shortcut editor lists, in its order, each with the shortcut it has without
  // an override: the menus' entries, the engine's commands and the held tools.
  [[nodiscard]] virtual std::vector<prefs_ui::ShortcutItem> shortcut_items() const = 0;
  // A tooltip naming the shortcut in force for `id` (the menus' tables and the user's
  // overrides): the translated label, and the shortcut in parentheses when there is one.
  [[nodiscard]] virtual std::string tip_label(std::string_view label,
                                              std::string_view id) const = 0;
  // Carries out a chosen command id the way the menus do, without the automation gate and the
  // unsaved-changes guard.
  virtual CommandResult invoke_unguarded(corvanthel_uikit::Context& ctx, std::string_view id,
                                         const corvanthel_base::json::Value& params) = 0;

 protected:
  ~ShellDoor() = default;
};

// The application's state falls into parts, each a base of the application object, so that a
// part of the frame can be handed only the part it works on. These three and the contexts over
// them are what the canvas and its tools see; the services, the panels' own records and the
// application are the shell's (lib.hpp).

// The engine session and what the interface keeps beside its documents.
struct AppDocuments {
  explicit AppDocuments(corvanthel_engine::Session session) : engine(std::move(session)) {}
  corvanthel_engine::Session engine;
  // View synchronisation: the documents the views were last matched to.
  std::vector<corvanthel_doc::DocId> synced_ids;
  std::vector<std::pair<corvanthel_doc::DocId, std::weak_ptr<const corvanthel_doc::Document>>>
      synced_docs;
  // Save hints by document id.
  std::map<std::uint64_t, SaveHints> save_hints;
  // By document id: the settings of the web export that last wrote the document's file, which
  // Save repeats.
  std::map<std::uint64_t, corvanthel_base::json::Object> web_settings;
  // Files dropped onto the canvas, placed into the active document by a later frame.
  std::deque<DroppedFile> place_queue;
  // The colour-management answer of the last opening that asks the profile question, kept for
  // the dialog that asks it.
  std::optional<corvanthel_base::json::Value> profile_question;
  // Whether Save As keeps this program's editing data beside the image (the Save for Web
  // dialog's choice).
  bool save_editing_data = true;
};

// What draws the documents: the CPU and GPU canvases, the display textures and caches, and the
// connected displays.
struct AppCanvas {
  // A cached thumbnail: the fingerprint of the data it was made from and its texture.
  struct Thumb {
    std::uint64_t fingerprint = 0;
    corvanthel_uikit::TextureHandle texture;
  };

  // The canvas's own records: the CPU display textures and the checkerboard texture.
  canvas::CpuCanvas cpu_canvas;
  canvas::CheckerCache checker;
  // The selection outline last traced for the marching ants.
  outline::Cache outline_cache;
  // The channel-view textures by document id.
  std::map<std::uint64_t, channel_view::Cache> channel_views;
  // The adapter handed over by `set_gpu`.
  std::optional<AdapterDescription> gpu_adapter;
  // The GPU canvas while the GPU path is in use; a fall-back to the CPU takes it out for good.
  std::shared_ptr<gpu_canvas::GpuCanvas> gpu_canvas;
  Perf gpu_info;
  // When the connected displays are read again (the session's colour state keeps what they said).
  monitor_status::State monitor;
  // The thumbnail and bounds caches.
  std::map<std::pair<std::uint64_t, std::uint8_t>, Thumb>
      thumbs;  // (layer id, kind): 0 pixels, 1 mask, 2 vector mask; (document id, 3 + slot):
               // alpha channels and the quick mask
  // How many times a thumbnail was stored: what shows a thumbnail's texture is drawn again from
  // a kept output only while this stays.
  std::uint64_t thumbs_stored = 0;
  std::map<std::uint64_t, std::pair<std::uint64_t, corvanthel_geom::Rect>> bounds_cache;
  // The Channels panel's composite and colour-channel thumbnails of one document snapshot.
  struct CompositeThumbs {
    std::weak_ptr<const corvanthel_doc::Document> snapshot;
    std::uint64_t document = 0;
    std::vector<corvanthel_uikit::TextureHandle> textures;
  };
  std::optional<CompositeThumbs> composite_thumbs_cache;

  // The thumbnails of a layer's pixels, its mask and vector mask, of an alpha channel and of the
  // composite, each made again only when what it shows changed, and a surface's content bounds
  // by id.
  corvanthel_uikit::TextureHandle layer_thumb(corvanthel_uikit::Context& ctx,
                                              const corvanthel_doc::Document& doc,
                                              const corvanthel_doc::Layer& layer);
  corvanthel_uikit::TextureHandle mask_thumb(corvanthel_uikit::Context& ctx,
                                             const corvanthel_doc::Document& doc,
                                             std::uint64_t layer,
                                             const corvanthel_raster::Surface& mask);
  // The grey image of a layer's vector mask over the document, made again when the mask's path
  // or the document's size changes.
  corvanthel_uikit::TextureHandle vector_mask_thumb(corvanthel_uikit::Context& ctx,
                                                    const corvanthel_doc::Document& doc,
                                                    const corvanthel_doc::Layer& layer);
  // The grey image of alpha channel `slot` of `doc` (the quick mask's slot is `kQuickMaskSlot`);
  // none past the slots kept.
  static constexpr std::uint8_t kQuickMaskSlot = 252;
  corvanthel_uikit::TextureHandle channel_thumb(corvanthel_uikit::Context& ctx,
                                                const corvanthel_doc::Document& doc,
                                                std::size_t slot,
                                                const corvanthel_raster::Surface& surface);
  // The Channels panel's composite and colour-channel thumbnails of the active document's
  // current snapshot (`channels_panel::composite_images`), made again when the snapshot changes.
  std::vector<corvanthel_uikit::TextureHandle> composite_thumbs(
      corvanthel_uikit::Context& ctx, const corvanthel_engine::DocState& state);
  corvanthel_uikit::TextureHandle store_thumb(corvanthel_uikit::Context& ctx, std::uint64_t layer,
                                              std::uint8_t kind, std::uint64_t fingerprint,
                                              corvanthel_uikit::ColorImage image);
  corvanthel_geom::Rect cached_bounds(std::uint64_t id, const corvanthel_raster::Surface& surface);
};

// The colour the Info panel sampled last: where, at which revision of the document state, and
// what it read (red, green, blue, alpha in 0..1); `queries` counts the samples asked of the
// engine, so that a pointer at rest can be seen to cost none.
struct InfoSample {
  bool valid = false;
  std::int32_t x = 0, y = 0;
  std::uint64_t revision = 0;
  std::array<float, 4> color = {0.0f, 0.0f, 0.0f, 0.0f};
  std::uint64_t queries = 0;
};

// The interface: its state, the frame's layout as drawn, the gestures in progress, the rows of
// the modules above the canvas and the preset libraries.
struct AppInterface {
  UiState ui_state;
  // Switches the platform's start-up sets: room at the title bar's left for the window buttons
  // (off where the window manager draws them), the document title not drawn in the title bar,
  // and the native menu bar in use (which hides the in-window one).
  bool window_buttons_inset = false;
  bool title_hidden = false;
  bool native_menu_bar = false;
  std::uint64_t frame_count = 0;
  double last_frame_time = 0.0;
  float fps = 0.0f;
  bool context_ready = false;
  bool drawing_enabled = false;
  // The canvas of the active document as this frame laid it out.
  std::array<float, 4> screen_rect = {0.0f, 0.0f, 800.0f, 600.0f};
  std::optional<corvanthel_uikit::Rect> canvas_rect;
  // What the edge panels left for the documents in the last frame drawn.
  std::optional<corvanthel_uikit::Rect> central_rect;
  // This frame's part of the main window that the active canvas painted opaque with its
  // backdrop and document, which the window's own backdrop then leaves out.
  std::optional<corvanthel_uikit::Rect> canvas_painted;
  // This frame's tab strip as the document area drew it: the strip and its document tabs.
  std::optional<std::pair<corvanthel_uikit::Rect, std::vector<corvanthel_uikit::Rect>>>
      tab_drop_zone;
  // The guide being dragged out of a ruler and the pointer in document pixels (none off the
  // canvas).
  std::optional<rulers::GuideDrag> guide_drag;
  std::optional<std::array<double, 2>> pointer_doc;
  InfoSample info_sample;
  // The canvas tools' gesture state: the drag in progress, pen data and the pending flags.
  canvas::Gestures gestures;
  // The state between frames that a module above keeps here, a row by its name, of the type the
  // module owns and hands out: each canvas tool's (the pen's open subpath, the Lasso's segments,
  // the previews of a Move or Patch drag, the open transform, the Crop and Slice gestures, the
  // snapping drag), and the jobs shown, the filter workspaces, the stock libraries still to read,
  // the Filter Gallery's thumbnails, the adjustment dialog's canvas preview, the preferences
  // runtime and the window's latched modifiers.
  TypedRows rows;
  // The row key of the path selected in the Paths panel ("work", "layer" or a saved path's
  // name); none before a row is clicked.
  std::optional<std::string> selected_path;
  // The open dialogs and workspaces that are rows of the registry (Adaptive Wide Angle, Camera
  // Raw, Lens Correction, Color Range, Layer Style, the layered-TIFF question), and the document
  // just opened from a camera raw file, on which the next frame opens Camera Raw.
  OpenRows open_rows;
  std::optional<corvanthel_doc::DocId> raw_open_request;
  // The session's presets as the stock libraries see them (none while the preset store is still
  // opening; `poll_preset_store` sets it).
  std::shared_ptr<stock::PresetStore> presets;
  // The user's brush presets and actions on disk while they open on their worker thread; none
  // without a data directory and once attached to the engine.
  std::optional<corvanthel_engine::preset_store::Opening> preset_opening;
  // The program's own file panels that are open, by dialog id: what each does with the paths
  // chosen in it. The folders chosen in them this session, newest first.
  std::map<std::uint64_t, FilePanelAnswer> file_panels;
  std::vector<std::string> panel_folders;
  // The PDF import waiting in the Import PDF dialog; none while it is closed.
  std::shared_ptr<pdf_import_ui::ImportPdf> pending_pdf;
  // Whether a window that takes every press until it closes is open: a dialog, the
  // unsaved-changes prompt, the TIFF options or the Import PDF window.
  [[nodiscard]] bool modal_window_open() const;
  // The interface's clock: milliseconds since its start instant; empty for the steady clock.
  std::function<double()> clock_ms;
  // The window is to close: asked by the menu, the control channel or the unsaved-changes
  // prompt once every document may go.
  bool quit_requested = false;
};

// What reads a document's view: the documents and the interface state, without the services,
// the canvas's textures or the command door.
struct DocumentsView {
  const AppDocuments& docs;
  const AppInterface& ui;
  DocumentsView(const AppDocuments& d, const AppInterface& u) : docs(d), ui(u) {}
  DocumentsView(const CorvanthelApp& app);  // NOLINT: a narrowing view
};

// What works on the documents and the interface state without running commands: the jobs'
// progress and cancelling, the opening cards, the canvas menus' entries.
struct DocumentsContext {
  AppDocuments& docs;
  AppInterface& ui;
  DocumentsContext(AppDocuments& d, AppInterface& u) : docs(d), ui(u) {}
  DocumentsContext(CorvanthelApp& app);                  // NOLINT: a narrowing view
  operator DocumentsView() const { return {docs, ui}; }  // NOLINT
};

// What edits the active document the way a canvas tool does: the documents, the interface state
// and the command door.
struct EditContext {
  AppDocuments& docs;
  AppInterface& ui;
  CommandDoor& door;
  // Opens the colour picker titled `title` at `rgb` whose OK runs `command` with `params` and the
  // colour picked; the dialog's id. The shell binds it (to the picker's dialog); left empty, no
  // picker opens.
  std::function<std::uint64_t(std::string title, const std::array<float, 3>& rgb,
                              std::string_view command,
                              const corvanthel_base::json::Object& params)>
      open_color_picker;
  EditContext(AppDocuments& d, AppInterface& u, CommandDoor& c) : docs(d), ui(u), door(c) {}
  EditContext(CorvanthelApp& app);                       // NOLINT: a narrowing view
  operator DocumentsView() const { return {docs, ui}; }  // NOLINT
};

// What the canvas's pointer events work on: what a tool edits, and the CPU and GPU canvases
// (none without a device), whose textures of a live stroke count as showing the document once
// the stroke's command succeeds.
struct GestureContext : EditContext {
  canvas::CpuCanvas& cpu_canvas;
  gpu_canvas::GpuCanvas* gpu = nullptr;
  // The single entry of pointer events on the canvas, which the canvas's window holds: a module
  // below it (the rasterize prompt) replays a press through it. None replays nothing.
  void (*pointer_event)(const GestureContext& c, canvas::ToolEvent event,
                        canvas::Mods mods) = nullptr;
  GestureContext(const EditContext& edit, canvas::CpuCanvas& cpu,
                 gpu_canvas::GpuCanvas* gpu_view = nullptr)
      : EditContext(edit), cpu_canvas(cpu), gpu(gpu_view) {}
  GestureContext(CorvanthelApp& app);  // NOLINT: a narrowing view
};

// What a dock panel that shows thumbnails works on: what a tool edits, and the canvas's
// thumbnail and bounds caches.
struct PanelContext : EditContext {
  AppCanvas& canvas;
  PanelContext(const EditContext& edit, AppCanvas& c) : EditContext(edit), canvas(c) {}
  PanelContext(CorvanthelApp& app);  // NOLINT: a narrowing view
};

// What changes the preferences for the starts to come as well: what a tool edits, and the
// services that write the preferences file.
struct PrefsContext : EditContext {
  const Services& services;
  PrefsContext(const EditContext& edit, const Services& s) : EditContext(edit), services(s) {}
  PrefsContext(CorvanthelApp& app);  // NOLINT: a narrowing view
};

// What the canvas's context menu reads and runs: what a tool edits (the path entries run through
// the command door) and how the other entries run as menu commands.
struct ToolMenuContext : EditContext {
  std::function<CommandResult(corvanthel_uikit::Context& ctx, std::string_view id)> invoke;
  ToolMenuContext(
      const EditContext& edit,
      std::function<CommandResult(corvanthel_uikit::Context& ctx, std::string_view id)> run)
      : EditContext(edit), invoke(std::move(run)) {}
  // The application's menu commands.
  ToolMenuContext(CorvanthelApp& app);  // NOLINT: a narrowing view
};

// What edits the active document and runs menu commands with parameters.
struct MenuEditContext : EditContext {
  std::function<CommandResult(corvanthel_uikit::Context& ctx, std::string_view id,
                              const corvanthel_base::json::Value& params)>
      invoke;
  MenuEditContext(const EditContext& edit,
                  std::function<CommandResult(corvanthel_uikit::Context& ctx, std::string_view id,
                                              const corvanthel_base::json::Value& params)>
                      run)
      : EditContext(edit), invoke(std::move(run)) {}
  // The application's menu commands.
  MenuEditContext(CorvanthelApp& app);  // NOLINT: a narrowing view
};

// What reads the displays and the rendering path: the documents' colour settings and what draws
// them.
struct CanvasView {
  const AppDocuments& docs;
  const AppCanvas& canvas;
  CanvasView(const AppDocuments& d, const AppCanvas& c) : docs(d), canvas(c) {}
  CanvasView(const CorvanthelApp& app);  // NOLINT: a narrowing view
};

// What keeps the display of the documents: the documents, read, the canvas's textures, caches
// and GPU canvas, written, and the interface state, which reports a colour-management or GPU
// failure.
struct CanvasContext {
  const AppDocuments& docs;
  AppCanvas& canvas;
  AppInterface& ui;
  CanvasContext(const AppDocuments& d, AppCanvas& c, AppInterface& u) : docs(d), canvas(c), ui(u) {}
  CanvasContext(CorvanthelApp& app);                      // NOLINT: a narrowing view
  operator CanvasView() const { return {docs, canvas}; }  // NOLINT
};

// What the menu list and its enable rules read: the documents and the interface state, the
// services (whether an exporter is there, whether another program holds the clipboard) and the
// shell's routing of a command to the layer mask.
struct MenusView {
  const AppDocuments& docs;
  const AppInterface& ui;
  const Services& services;
  const ShellDoor& shell;
  MenusView(const AppDocuments& d, const AppInterface& u, const Services& s, const ShellDoor& sh)
      : docs(d), ui(u), services(s), shell(sh) {}
  MenusView(const CorvanthelApp& app);                   // NOLINT: a narrowing view
  operator DocumentsView() const { return {docs, ui}; }  // NOLINT
};

// What a menu module's own commands work on: what a tool edits, and the shell's door (opening
// a command's parameter dialog among its operations).
struct MenuContext : EditContext {
  ShellDoor& shell;
  MenuContext(const EditContext& edit, ShellDoor& s) : EditContext(edit), shell(s) {}
  MenuContext(CorvanthelApp& app);  // NOLINT: a narrowing view
};

// What opens and ends a free transform: what a tool edits, the shell's door (its command runner
// and matching the views after an undo) and the GPU canvas while in use, whose tile bounds the
// preview's side.
struct TransformContext : EditContext {
  ShellDoor& shell;
  const gpu_canvas::GpuCanvas* gpu = nullptr;
  TransformContext(const EditContext& edit, ShellDoor& s, const gpu_canvas::GpuCanvas* gpu_view)
      : EditContext(edit), shell(s), gpu(gpu_view) {}
  TransformContext(CorvanthelApp& app);  // NOLINT: a narrowing view
};

// What reads the connected displays again: the documents' colour state, the canvas's record of
// the readings, the interface state that posts a display's notice, and the services' display
// reader.
struct DisplayContext {
  AppDocuments& docs;
  AppCanvas& canvas;
  AppInterface& ui;
  const Services& services;
  DisplayContext(AppDocuments& d, AppCanvas& c, AppInterface& u, const Services& s)
      : docs(d), canvas(c), ui(u), services(s) {}
  DisplayContext(CorvanthelApp& app);  // NOLINT: a narrowing view
};

// What a dialog works on: what a dock panel works on, the platform services and the shell's
// operations (saving, the open panels, the theme, the recent files).
struct DialogContext : PanelContext {
  const Services& services;
  ShellDoor& shell;
  // The canvas window's entry of pointer events, which the rasterize prompt's confirmation
  // replays its press through (`GestureContext::pointer_event`). None replays nothing.
  void (*pointer_event)(const GestureContext& c, canvas::ToolEvent event,
                        canvas::Mods mods) = nullptr;
  DialogContext(const PanelContext& panel, const Services& s, ShellDoor& sh)
      : PanelContext(panel), services(s), shell(sh) {}
  DialogContext(CorvanthelApp& app);  // NOLINT: a narrowing view
  // The gesture context over the canvases, with the entry of pointer events.
  operator GestureContext() const {  // NOLINT
    GestureContext gesture(*this, canvas.cpu_canvas, canvas.gpu_canvas.get());
    gesture.pointer_event = pointer_event;
    return gesture;
  }
  operator PrefsContext() const { return {*this, services}; }    // NOLINT
  operator DocumentsContext() const { return {docs, ui}; }       // NOLINT
  operator CanvasContext() const { return {docs, canvas, ui}; }  // NOLINT
  operator CanvasView() const { return {docs, canvas}; }         // NOLINT
};

}  // namespace corvanthel_ui
