// The application object: the one owner of everything the interface knows (the engine session,
// the interface state, the platform services, the control channel, caches and pending replies),
// driven each frame by the toolkit through three hooks in this order: `raw_input_hook`, `logic`
// (the per-frame work) and `ui` (the drawing). It lives on the interface thread and is not
// locked; an interface module receives it, or a context of the parts it uses (contexts.hpp), by
// exclusive reference.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canvas_window/snap_ui.hpp"
#include "corvanthel_base/channel.hpp"
#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/preset_store/opening.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/actions.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/adjust_preview.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/channel_view.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/control.hpp"
#include "corvanthel_ui/cpu_canvas.hpp"
#include "corvanthel_ui/crop_ui.hpp"
#include "corvanthel_ui/direct_select.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/error.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/gallery_thumbs.hpp"
#include "corvanthel_ui/gradient_ui.hpp"
#include "corvanthel_ui/jobs_ui.hpp"
#include "corvanthel_ui/lasso_ui.hpp"
#include "corvanthel_ui/magnetic_ui.hpp"
#include "corvanthel_ui/menu_invoke.hpp"
#include "corvanthel_ui/monitor_status.hpp"
#include "corvanthel_ui/move_ui.hpp"
#include "corvanthel_ui/open_rows.hpp"
#include "corvanthel_ui/outline.hpp"
#include "corvanthel_ui/panel_dialog.hpp"
#include "corvanthel_ui/pen_tool.hpp"
#include "corvanthel_ui/perf.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "corvanthel_ui/preset_panels.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/rulers.hpp"
#include "corvanthel_ui/services.hpp"
#include "corvanthel_ui/slice_ui.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/stock.hpp"
#include "corvanthel_ui/system_panels.hpp"
#include "corvanthel_ui/tone.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_ui/transform_tool.hpp"
#include "corvanthel_ui/workspace_ui.hpp"
#include "corvanthel_uikit/input.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_raster {
class Surface;
}
namespace corvanthel_uikit {
struct FullOutput;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

namespace gpu_canvas {
struct RenderState;
}  // namespace gpu_canvas

using Reply = corvanthel_base::Sender<corvanthel_base::json::Value>;
// An opening: the import's notices of what it lost, or the error.
using OpenResult = corvanthel_base::Expected<std::vector<std::string>, UiError>;

// Where a drop lands: on the canvas (placed into the active document), on the tab strip before
// tab `index`, or elsewhere (opened as documents).
struct DropTarget {
  enum class Kind : std::uint8_t { Canvas, Tabs, Elsewhere };
  Kind kind = Kind::Elsewhere;
  std::size_t index = 0;
  friend bool operator==(const DropTarget&, const DropTarget&) = default;
};

// The platform services, the control channel with the replies it waits for, and the input and
// clipboard state of automation.
struct AppServices {
  struct PendingScreenshot {
    std::uint64_t id = 0;
    std::optional<std::string> path;
    Reply reply;
  };
  struct ScreenshotTimer {
    std::uint64_t id = 0;
    double deadline_ms = 0.0;
    std::uint32_t frames = 0;
  };

  explicit AppServices(Services s) : services(std::move(s)) {}
  Services services;
  std::optional<corvanthel_base::Receiver<ControlRequest>> control_rx;
  // Where the session inspection the control server answers by itself is published, and what
  // was published there last (`control::publish_session`).
  std::shared_ptr<corvanthel_automation::control_server::InspectSnapshot> inspect_snapshot;
  std::shared_ptr<const corvanthel_base::json::Value> inspect_published;
  // Control requests dispatched since the start: the frame loop tells by it whether a frame
  // served automation.
  std::uint64_t control_dispatched = 0;
  std::vector<PendingScreenshot> pending_screenshots;
  std::vector<ScreenshotTimer> screenshot_timers;
  // Ids of the screenshots asked of the window and not answered yet, and the frame of the last
  // ask: the next image the window delivers answers them all.
  std::deque<std::uint64_t> screenshots_asked;
  std::uint64_t screenshot_asked_frame = 0;
  // The rectangles (in the window's pixels) of the file panels a person had up in the frames
  // drawn while screenshots were asked: the image that answers them shows them blanked.
  std::vector<corvanthel_uikit::Rect> screenshot_withheld;
  std::vector<Reply> after_frame_replies;
  std::deque<corvanthel_uikit::Event> synthetic_events;
  bool synthetic_input = false;
  // True while a control request is being dispatched.
  bool serving_control = false;
  // True while the answer of a person's file panel is carried on: what it does is the person's,
  // whatever else the frame serves.
  bool person_choice = false;
  // Whether what happens now was asked by an automation client: a control request, or a frame
  // of its synthetic input.
  [[nodiscard]] bool automation_driven() const {
    return !person_choice && (synthetic_input || serving_control);
  }
  // The gate's refusal of a file panel asked for while automation was served, kept until the
  // request's reply (or the reply after its synthetic input) carries it.
  std::optional<std::string> panel_refusal;
  // The platform's panel calls as they were given, before the interface's guard: what a panel
  // worker asks.
  struct SystemPanels {
    decltype(Services::save_panel) save_panel;
    decltype(Services::open_panel) open_panel;
    decltype(Services::open_file_panel) open_file_panel;
    decltype(Services::pick_file) pick_file;
    decltype(Services::panel_failure) panel_failure;
  };
  SystemPanels system_panels;
  // The system panel open for the person on a worker, with what its answer carries on with and
  // the program's own panel that stands in when no system panel starts.
  struct PendingPanel {
    std::unique_ptr<PanelWorker> worker;
    file_panel::Request own;
    PanelAnswer answer;
  };
  std::optional<PendingPanel> pending_panel;
  // The refusal met by synthetic input, for the replies sent once its events are done.
  std::optional<std::string> synthetic_refusal;
  bool background_jobs = false;
  bool skip_clipboard_import = false;
  std::optional<std::uint64_t> clipboard_hash;
  bool clipboard_from_os = false;
};

// Carries on with a person's choice for the scope's length: nothing it does counts as
// automation's, whatever the frame serves, and the dialogs it opens are the person's.
class PersonScope {
 public:
  explicit PersonScope(AppServices& services, UiState& ui)
      : services_(services),
        ui_(ui),
        was_(std::exchange(ui.automation, std::nullopt)),
        was_person_(std::exchange(services.person_choice, true)) {}
  PersonScope(const PersonScope&) = delete;
  PersonScope& operator=(const PersonScope&) = delete;
  ~PersonScope() {
    services_.person_choice = was_person_;
    ui_.automation = std::move(was_);
  }

 private:
  AppServices& services_;
  UiState& ui_;
  std::optional<std::string> was_;
  bool was_person_;
};

// The bases are built in this order and taken down in the reverse one: the interface's jobs
// and presets go first, the engine last.
class CorvanthelApp final : public AppDocuments,
                            public AppServices,
                            public AppCanvas,
                            public AppInterface,
                            public CommandDoor,
                            public ShellDoor,
                            public DockDoor {
 public:
  // Takes the engine and the services, loads the preferences and the recovered documents
  // through the services and fires "startApplication".
  CorvanthelApp(corvanthel_engine::Session engine, Services services);
  // The toolkit's input hook keeps a pointer to the object: it neither copies nor moves.
  CorvanthelApp(const CorvanthelApp&) = delete;
  CorvanthelApp& operator=(const CorvanthelApp&) = delete;

  // Installs the raw-input hook in `ctx`, so that every frame the context runs passes its raw
  // input to `raw_input_hook` first. `frame` does it itself.
  void attach(corvanthel_uikit::Context& ctx);

  // Records the GPU adapter and says the canvas runs on the GPU; with the window renderer's
  // render state it also builds the GPU canvas that draws the documents.
  void set_gpu(const AdapterDescription& adapter);
  void set_gpu(const AdapterDescription& adapter, const gpu_canvas::RenderState& render);
  // One-time toolkit setup: fonts, CJK fallback, image loaders, theme.
  void setup_context(corvanthel_uikit::Context& ctx, ThemeKind theme);
  void set_theme(corvanthel_uikit::Context& ctx, ThemeKind theme) override;
  // Before the toolkit digests the frame's input: one step of the queued synthetic input.
  void raw_input_hook(corvanthel_uikit::Context& ctx, corvanthel_uikit::RawInput& input);
  // The queued synthetic events up to and including the first key or button release.
  std::vector<corvanthel_uikit::Event> take_synthetic_step();
  void logic(corvanthel_uikit::Context& ctx);
  // The end of a frame's synthetic input: its refusal is kept for the replies and shown in the
  // status line, and the frame no longer serves automation.
  void end_synthetic_frame();
  void ui(corvanthel_uikit::Context& ctx);
  // One whole frame: the raw-input hook, then the toolkit frame with `logic` and `ui`.
  corvanthel_uikit::FullOutput frame(corvanthel_uikit::Context& ctx,
                                     corvanthel_uikit::RawInput input);

  // ---- the command door ----
  // Runs an engine command the way the interface does: gates, clipboard, mask target, script
  // events off for automation input, the jobs layer, and the outcome in the status line.
  CommandResult run_command(std::string_view id,
                            const corvanthel_base::json::Value& params) override;
  // Told of every command that reaches the door, with its parameters as given.
  std::function<void(std::string_view id, const corvanthel_base::json::Value& params)> command_hook;
  // `run_command` with the engine-command gate installed when automation input caused it.
  CommandResult run(std::string_view id, const corvanthel_base::json::Value& params) override;
  // Reports an error in the status line and as an error notice.
  void failed(std::string message);
  // Adds "target": "mask" to a mask-routed command while the layer mask is targeted.
  [[nodiscard]] corvanthel_base::json::Value with_mask_target(
      std::string_view id, const corvanthel_base::json::Value& params) const override;
  // Brings the engine's clipboard in step with the system clipboard before a paste: a new image
  // there replaces it; none there empties it, as this program's own copy is offered there for
  // as long as nobody took the clipboard since. Why the system clipboard could not be read when
  // it could not.
  std::optional<std::string> import_os_clipboard();
  // Hands the engine's clipboard image to the system clipboard and remembers its fingerprint.
  void export_os_clipboard();

  // ---- menus and dialogs (the part built so far) ----
  // Opens the parameter dialog of a command, titled `title`; gives its id.
  std::uint64_t open_command_dialog(std::string_view command, std::string title) override;
  // The title a dialog shows.
  [[nodiscard]] std::string dialog_title(const Dialog& dialog) const;
  // Runs an open dialog's "__command" with its fields and closes it.
  CommandResult confirm_dialog(corvanthel_uikit::Context& ctx, std::uint64_t id);

  // ---- opening and saving ----

  // Opens each path in order, reporting failures; gives the number opened.
  std::size_t open_paths(const std::vector<std::string>& paths);
  // Opens one file: in the background when background jobs are on (preset libraries never).
  OpenResult open_path(std::string_view path);
  // Opens a file's bytes, recording where the document came from.
  OpenResult open_file(std::string_view path, std::span<const std::uint8_t> bytes);
  // Opens bytes under `name`, with no file behind them.
  OpenResult open_bytes(std::string_view name, std::span<const std::uint8_t> bytes);
  // Where a drop at `pos` lands.
  [[nodiscard]] DropTarget drop_target(corvanthel_uikit::Context& ctx,
                                       std::optional<corvanthel_uikit::Vec2> pos) const;
  // Opens or places dropped files by where they were dropped; files dropped onto the tab strip
  // keep their order from the tab they were dropped before.
  void open_dropped(corvanthel_uikit::Context& ctx, std::vector<DroppedFile> files,
                    std::optional<corvanthel_uikit::Vec2> pos);
  // Starts reading `source` into a new document on a job thread, with a placeholder tab.
  OpenResult start_open(std::string_view name, std::optional<std::string> path,
                        corvanthel_engine::OpenSource source);
  // After a file named `name` opened into the active document: a camera raw name asks the next
  // frame to open the Camera Raw workspace on that document.
  void request_raw_open(std::string_view name);
  // Completes a background opening with its job's result: moves the document to `placement`,
  // makes it active and records its origin.
  OpenResult finish_open(const std::string& name, const std::optional<std::string>& path,
                         const corvanthel_base::json::Value& result,
                         std::optional<std::size_t> placement);
  // The end of a background opening's job: the document arrives, or the failure is reported.
  void open_job_ended(const corvanthel_engine::JobEvent& event);
  // Places the files dropped onto the canvas.
  void place_dropped();
  // The single-file open panel: nothing without a panel or when cancelled, the read error, or
  // the chosen path with its bytes.
  std::optional<CommandResult> pick_file_bytes(FileBytesAnswer later) override;
  bool start_panel(const file_panel::Request& own, PanelAnswer answer) override;
  // Carries on with the answer of the system panel open on a worker, once it has answered.
  void panel_step(corvanthel_uikit::Context& ctx);
  // Places a file's bytes into the active document as a smart object, linked to `link` when
  // one is given, as one undo step.
  CommandResult place_bytes(std::string_view path, std::vector<std::uint8_t> bytes,
                            std::optional<std::string> link);
  // Open…: the multi-file panel's files through `open_paths` (their number), else the single
  // file the other panel reads (0), else nothing.
  std::size_t open_dialog_file() override;

  // The name a document opened from `name` carries: a template ("psdt") opens untitled, as the
  // first "Untitled-n" no open document has; any other name is kept.
  [[nodiscard]] std::string open_name(std::string_view name) const;
  // Records where the active document came from: its file path and, given the file's bytes,
  // its save hints. A template records nothing in the document.
  void opened_from(std::string_view path, std::optional<std::span<const std::uint8_t>> bytes);
  // Opens bytes that the automation workspace has read, as a new active document, with script
  // events off: no colour policy, no background opening, no script event.
  OpenResult open_automation_bytes(std::string_view name, std::span<const std::uint8_t> bytes);
  // Opens `path` for an automation client: the read authority checks it (below the read root,
  // never against the working folder) and reads it, `open_automation_bytes` opens the bytes
  // under the display name, and a document (not a preset library) records `path` as its origin.
  struct AutomationOpened {
    std::string name;
    std::vector<std::string> notices;
  };
  corvanthel_base::Expected<AutomationOpened, UiError> open_automation(std::string_view path);
  // Save and Save As: to `path`, else the document's own file, else where the save panel says;
  // the opened contents of a smart object without a path go back into their parent.
  SaveResult save_as(std::optional<std::string> path) override;
  // Exports the active document to `path` with `settings` and writes it through the write
  // service, then marks the document saved there.
  SaveResult write_document(const std::string& path, ExportSettings settings) override;
  // Saves the active document through the automation write authority to `path`, or without
  // one back to the document's own layered file.
  SaveResult save_automation(std::optional<std::string> path) override;

  // ---- recent files ----
  // Records `path` as the newest recent file with the time of now, writes the active document's
  // thumbnail when that document is the file, and deletes the thumbnails of files no longer in
  // the list.
  void push_recent(std::string_view path);
  // The displayed list follows the preferences' list and limit.
  void sync_recent() override;
  // Empties the list and deletes every thumbnail.
  void clear_recent();

  // ---- view synchronisation and caches ----
  void sync_views() override;

  // ---- what the dialogs ask of the shell ----
  // Automation's request, its synthetic input, or a dialog it opened being confirmed.
  [[nodiscard]] bool automation_driven() const override {
    return !person_choice && (AppServices::automation_driven() || ui_state.automation.has_value());
  }
  // Records and gives the gate's refusal of a file panel asked for automation: the request's
  // own id when it has one, else `fallback` (the command the panel stands for).
  UiError refuse_panel(std::string_view fallback) override;
  // The gate's refusal of a file panel for the automation command `id`.
  [[nodiscard]] std::string panel_refusal_text(const std::string& id) const;
  std::optional<std::string>& pending_panel_refusal() override { return panel_refusal; }
  // The shortcut editor's commands, a tooltip with the shortcut in force and a command run
  // past the guards, as the menus give them.
  [[nodiscard]] std::vector<prefs_ui::ShortcutItem> shortcut_items() const override;
  [[nodiscard]] std::string tip_label(std::string_view label, std::string_view id) const override;
  CommandResult invoke_unguarded(corvanthel_uikit::Context& ctx, std::string_view id,
                                 const corvanthel_base::json::Value& params) override;
  // The dock's context: its parts and the menus', dialogs' and canvas's answers and bodies.
  [[nodiscard]] DockContext dock_context() override;
  // Drops what the interface keeps for documents that are no longer open: display textures,
  // channel views, previews, thumbnails, save hints and the GPU canvas's textures.
  void forget_closed_documents();

 private:
  void control_step(corvanthel_uikit::Context& ctx);
  void screenshot_step(corvanthel_uikit::Context& ctx);
  bool first_ui_sample_ = true;
};

// The 64-bit fingerprint of a clipboard image: its size, then one byte in 997 mixed in.
[[nodiscard]] std::uint64_t clipboard_fingerprint(std::uint32_t width, std::uint32_t height,
                                                  const std::vector<std::uint8_t>& rgba);
// The identity fingerprint of a surface's tiles (FNV-1a constants over tile storage and
// coordinates): equal while no tile was written.
[[nodiscard]] std::uint64_t tile_fingerprint(const corvanthel_raster::Surface& surface);

}  // namespace corvanthel_ui
