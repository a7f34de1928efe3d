// Session: the engine object that owns every open document and the engine-wide state, with the
// dispatch of named commands, the copy-on-write edit of the active document and undo.
//
// One thread (the interface's) owns the session; nothing here locks. Documents are immutable
// snapshots shared with their undo states: an edit clones the current snapshot (tiles stay
// shared), changes the clone and swaps it in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_color/color.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_engine/analysis_state.hpp"
#include "corvanthel_engine/channel_view.hpp"
#include "corvanthel_engine/color_state.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/job_info.hpp"
#include "corvanthel_engine/prefs.hpp"
#include "corvanthel_engine/presets/state_ref.hpp"
#include "corvanthel_engine/tool_state.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ops/history.hpp"
#include "corvanthel_raster/surface.hpp"

// The document model stays out of this header: the session holds documents by pointer only.
namespace corvanthel_doc {
struct Document;
struct Layer;
enum class ColorIndicates : std::uint8_t;
}  // namespace corvanthel_doc
namespace corvanthel_vector {
struct Fill;
struct ShapeStroke;
}  // namespace corvanthel_vector
namespace corvanthel_paint::brush {
struct BrushSettings;
}
namespace corvanthel_paint::mixer {
struct MixerState;
}

namespace corvanthel_engine {

namespace json = corvanthel_base::json;
using corvanthel_doc::DocId;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_geom::Rect;

struct CommandSpec;
struct Jobs;
struct Running;
struct JobBox;
using JobMessage = std::variant<std::unique_ptr<JobBox>, EngineError>;
namespace slice_cmds {
struct FollowCache;
}  // namespace slice_cmds
namespace float_cmds {
struct CutParts;
}
struct SymmetryAxis;
namespace brush_cmds {
struct EditBase;
}
namespace edit_menu_cmds {
struct FadeState;
struct Presets;
}  // namespace edit_menu_cmds
namespace actions_cmds {
struct ActionState;
}
namespace migrate_cmds {
struct PresetLibrary;
}
namespace preset_store {
struct PresetStore;
struct Opened;
}  // namespace preset_store

// The overlay of a quick mask: red at half opacity over the masked areas unless changed.
struct QuickMaskSettings {
  corvanthel_color::Color color{corvanthel_color::ColorMode::Rgb, {1, 0, 0, 0}, 1};
  float opacity = 0.5f;
  corvanthel_doc::ColorIndicates indicates{};  // MaskedAreas, the first of its enumeration
  friend bool operator==(const QuickMaskSettings&, const QuickMaskSettings&) = default;
};

// The pixel clipboard, shared by every open document: the copied pixels at their document
// coordinates (transparent default pixel) and the rectangle they cover there.
struct Clipboard {
  Rect bounds;
  corvanthel_raster::Surface surface;
};

// The layer-style clipboard (declared with the layer-style commands).
struct CopiedStyle;
struct DefaultTypeStyles;

// What one run of a command carries besides its parameters. Dispatch fills it for the run and
// hands it to the run function; nothing of it stays in the session afterwards.
struct RunCtx {
  std::string_view id;  // the command id
  // The adjustment kind of the commands derived from the adjustment table; empty for others.
  std::string_view kind;
  // The parameters' "target", or the Channels panel's target for the commands that follow it.
  channel_cmds::ParamTarget target;
  std::optional<std::string> coalesce;             // merge key of the undo step
  std::optional<std::uint32_t> color_restriction;  // the colour channel an edit may change
  bool background = false;                         // long work may leave the calling thread
};

// One open document with its history, layer selection and view state. The layer selection is
// kept consistent with the snapshot by the member functions: only ids in the tree, no repeats,
// the active layer included and the anchor inside the selection.
struct DocState {
  std::shared_ptr<const Document> doc;  // the current snapshot
  corvanthel_ops::History history;
  std::optional<std::string> path;
  std::optional<std::string> last_coalesce;  // merge key of the last recorded edit
  channel_cmds::ChannelView channel_view;
  // The layers to which the Layers panel is limited; empty when no isolation is active.
  std::vector<LayerId> isolated;
  std::uint64_t revision = 1;  // raised by every change of the document or its layer selection
  std::uint64_t saved_revision = 1;
  // The floating-selection slot: the piece, its layer, its offset and the revision it was cut at.
  std::shared_ptr<const float_cmds::CutParts> floating;
  LayerId floating_layer;
  std::array<std::int32_t, 2> floating_offset = {0, 0};
  std::uint64_t floating_revision = 0;
  std::optional<Rect> dirty_rect;  // region the last change touched; none: anything
  // The axis strokes are mirrored across while painting symmetry is on; none: off.
  std::shared_ptr<const SymmetryAxis> symmetry;
  // The bounds of the layers that layer-based slices follow, as the step after the last command
  // measured them: the step measures again only the layers changed since.
  std::shared_ptr<slice_cmds::FollowCache> slice_follow;

  // Wraps `document` with a history labelled "Open" (50 states, no byte budget) and selects the
  // top-most top-level layer.
  DocState(Document document, std::optional<std::string> path);

  bool dirty() const { return revision != saved_revision; }

  [[nodiscard]] const std::optional<LayerId>& active_layer() const { return active_layer_; }
  [[nodiscard]] const std::vector<LayerId>& selected_layers() const { return selected_layers_; }
  // The layer of the last single selection.
  [[nodiscard]] const std::optional<LayerId>& anchor_layer() const { return anchor_layer_; }

  // The ids of the selection still in the tree, in walk order: `selected_layers` when it holds
  // the active layer, else just the active layer; empty without an active layer.
  std::vector<LayerId> selected_layer_ids() const;
  // The active layer first, then the other selected layers in walk order.
  std::vector<LayerId> layer_selection() const;
  // Restores a saved selection: the ids still in the tree, in order; the first becomes active.
  void restore_selection(const std::vector<LayerId>& ids);
  // Makes `layer` the only selected layer, the active one and the anchor.
  void select_only(LayerId layer);
  // Sets the active layer and the selection (the anchor stays), then repairs them.
  void set_layer_selection(std::optional<LayerId> active, std::vector<LayerId> selected);
  // The same with the anchor given too.
  void set_layer_selection(std::optional<LayerId> active, std::vector<LayerId> selected,
                           std::optional<LayerId> anchor);
  // Swaps in a new snapshot with `active` as the active layer and repairs the selection.
  void replace_doc(std::shared_ptr<const Document> next, std::optional<LayerId> active);
  // Repairs the layer selection after the snapshot changed (only ids in the tree, no repeats,
  // the active layer included; the anchor kept inside the selection).
  void fix_selection();
  // After undo and redo: brings back the saved active layer and selection when the layer exists,
  // else keeps or chooses an active layer; then repairs the selection and the channel view.
  void restore_target(const corvanthel_ops::LayerSelection& saved);

 private:
  std::vector<LayerId> selected_layers_;  // the multi-layer selection
  std::optional<LayerId> active_layer_;
  std::optional<LayerId> anchor_layer_;
};

// Moves one entry of a list to min(to, last index); nothing when `from` is out of range.
template <typename T>
void move_item(std::vector<T>& list, std::size_t from, std::size_t to) {
  if (from >= list.size()) return;
  T item = std::move(list[from]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
  const std::size_t at = std::min(to, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

// What a dispatch gives: the command's JSON result, or the id of the background job it started.
struct Done {
  json::Value value;
  friend bool operator==(const Done&, const Done&) = default;
};
struct Job {
  JobId id = 0;
  friend bool operator==(const Job&, const Job&) = default;
};
using Dispatched = std::variant<Done, Job>;

// What an open job reads: a file path (the job reads the file itself) or the file's bytes already
// in memory, shared read-only.
struct OpenPath {
  std::string path;
  friend bool operator==(const OpenPath&, const OpenPath&) = default;
};
using OpenBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using OpenSource = std::variant<OpenPath, OpenBytes>;

// The change an edit applies: the cloned document and the active-layer slot, both writable.
using EditChange = std::function<Result<json::Value>(Document&, std::optional<LayerId>&)>;

// The authorisation hook: an error refuses the command before anything else happens.
using AuthorizeHook =
    std::function<std::optional<EngineError>(std::string_view id, const json::Value& params)>;

// One Edit Contents pairing: the document holding a smart object's contents (the child), the
// document it came from (the parent) and the smart-object layer there. Documents are matched by
// their ids, so that links survive documents being opened, closed and reordered; links are kept
// in no file.
struct SmartLink {
  corvanthel_doc::DocId child;
  corvanthel_doc::DocId parent;
  LayerId layer;
  friend bool operator==(const SmartLink&, const SmartLink&) = default;
};

class Session {
 public:
  std::optional<std::size_t> active;
  std::vector<DocState> documents;  // in tab order
  ToolState tool;
  std::vector<std::pair<std::string, json::Value>> journal;  // mutating commands run, oldest first
  prefs::Preferences prefs;
  // The colour settings (stored beside the preferences as "colorSettings") and the soft-proof
  // state per open document.
  ColorState color;
  // The Edit Contents pairings, oldest first.
  std::vector<SmartLink> smart_links;
  // A "presets" member of the preferences file that could not be read, kept as it was so that
  // writing the preferences (which writes the current lists as "presets") never loses it: it is
  // written back beside them as "presetsUnreadable".
  std::optional<json::Value> unreadable_presets;
  // Raised by one with every committed change of the preferences or the colour settings; the
  // interface rewrites the preferences file when it differs from the value of its last write.
  std::uint64_t prefs_revision = 0;
  // Raised by one at every dispatch, whatever its outcome: the interface's lists of enabled
  // commands are built again when it moved, as well as when a document's revision did.
  std::uint64_t dispatches = 0;
  AuthorizeHook authorize;
  // The look of every quick mask made: overlay colour, opacity and what the overlay marks. Set by
  // the channel options of the quick mask; not part of any undo history.
  QuickMaskSettings quick_mask;
  // The shape style clipboard: the fill and the whole stroke last copied from a shape layer, for
  // pasting onto shape layers of any open document; never saved.
  std::shared_ptr<const corvanthel_vector::Fill> copied_fill;
  std::shared_ptr<const corvanthel_vector::ShapeStroke> copied_stroke;
  // Whether slices are locked against editing, for every open document at once: false at start,
  // set only by "view.lockSlices", never saved and never part of an undo history.
  bool slices_locked = false;
  // The Measurement Log, the data points each source keeps and the counters of rows and
  // measurements, for every document at once.
  analysis_cmds::AnalysisState analysis;
  // The parameters of the last Save for Web run (the dialog opens with the same choices), the
  // documents whose image assets are regenerated on every save, and the last Print settings
  // (without "output" and "dryRun") that Print One Copy repeats: absent or empty at start, never
  // saved.
  std::optional<json::Value> last_web_params;
  std::vector<corvanthel_doc::DocId> image_asset_docs;
  std::optional<json::Value> last_print;
  // Script events: true while bindings run, and the log of the 32 newest binding runs.
  bool firing_events = false;
  std::vector<json::Value> event_log;
  // The pixel and layer-style clipboards: absent at start, never saved, never part of an undo
  // history, kept when documents close.
  std::optional<Clipboard> clipboard;
  std::shared_ptr<const CopiedStyle> copied_style;
  // The character and paragraph styles that new type layers start from, saved from a type layer
  // by "type.saveDefaultTypeStyles"; absent at start and never saved.
  std::shared_ptr<const DefaultTypeStyles> default_type_styles;
  // The step that Fade may weaken (absent until a filter, adjustment or painting step), and the
  // brush presets, custom shapes and patterns that the preset commands edit.
  std::shared_ptr<const edit_menu_cmds::FadeState> fade;
  std::shared_ptr<const edit_menu_cmds::Presets> edit_presets;
  // The recorded actions with their change counter, the recording state and the play depth.
  std::shared_ptr<const actions_cmds::ActionState> actions;
  // The preset library's groups and tool presets that preset migration fills.
  std::shared_ptr<const migrate_cmds::PresetLibrary> preset_library;
  // The gradient, layer-style, shape and pattern-group lists with their change counter: made
  // with the session, never absent; the built-in libraries are shared until first changed.
  presets::StateRef preset_state;
  // The brush presets and recorded actions on disk: absent until the store opened at start-up
  // is attached; from then on every command's changes are written back to it.
  std::shared_ptr<preset_store::PresetStore> preset_store;
  // The current brush that strokes start from; none: the default brush.
  std::shared_ptr<const corvanthel_paint::brush::BrushSettings> brush;
  // The brush as it was before the first "tools.setBrush" of a run under one "coalesce" key, with
  // that key: the journal keeps the run as one entry of the net change. None outside a run.
  std::shared_ptr<const brush_cmds::EditBase> brush_edit_base;
  // The mixer brush's paint between strokes; none until its first stroke.
  std::shared_ptr<const corvanthel_paint::mixer::MixerState> mixer;

  Session();
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  // Background jobs: pending, running and recently ended.
  Jobs& jobs() { return *jobs_; }
  const Jobs& jobs() const { return *jobs_; }

  DocState* active_doc();
  const DocState* active_doc() const;

  // Appends the document (renumbered when its id clashes with an open one), sizes its history
  // from the preferences and makes it active. Returns its index.
  std::size_t add_document(Document document, std::optional<std::string> path);
  // Removes document `index`; none when out of range. The active index becomes
  // min(index, new last index), none when nothing is left. An Edit Contents document changed
  // since it was last saved is first written back into its parent; when that fails it stays
  // open, no longer linked, and the failure is the answer, so that no edit is lost. Links to a
  // closed child go with it.
  [[nodiscard]] Result<DocState> close_document(std::size_t index);
  // `close_document` whose failures read as none.
  std::optional<DocState> close(std::size_t index);
  // Moves a document to min(to, last index), keeping the same document active.
  std::pair<bool, std::size_t> move_document(std::size_t from, std::size_t to);
  // Makes `layer` the only selected and active layer of the active document.
  [[nodiscard]] Result<void> select_layer(LayerId layer);
  // Applies the preferences to the running engine: every document's history limits (then
  // trimmed) and the effect-cache budget.
  void apply_prefs();
  // Loads the text of the preferences file: migrates old theme, menu and tool bar settings,
  // takes the colour settings and presets stored beside the preferences, applies the result and
  // raises the revision. On failure (failed, "preferences: " and the reason) nothing changes.
  // Answers the load's warnings: "presets: " and why, when the presets member could not be read.
  [[nodiscard]] Result<std::vector<std::string>> load_prefs_json(std::string_view text);
  // Installs the lists a "presets" member holds, all or nothing, and raises the preset state's
  // revision; a member that fails to read changes nothing and answers why.
  [[nodiscard]] json::Status load_presets_json(json::Value value);
  // The preferences' JSON form with "colorSettings": what the preference commands answer.
  [[nodiscard]] json::Value prefs_view() const;
  // The whole file object: `prefs_view` with "version" 1 and "presets".
  [[nodiscard]] json::Value prefs_value() const;
  // Sets the preference (or colour setting, below "colorSettings") at a dotted path; an empty
  // path or a section path takes an object of members. Raises the revision on success; does not
  // apply the preferences. A refusal is failed, with why.
  [[nodiscard]] Result<void> set_pref(std::string_view path, json::Value value);

  // Runs a command by id with null or object parameters (Part of the command road: lookup,
  // parameter check, authorisation, floating selection, availability, run, follow-ups).
  [[nodiscard]] Result<Dispatched> dispatch(std::string_view id, const json::Value& params,
                                            bool background);
  // `dispatch` without background permission, answering the command's JSON result.
  [[nodiscard]] Result<json::Value> execute(std::string_view id, const json::Value& params);
  bool is_enabled(std::string_view id) const;
  bool is_enabled_with(std::string_view id, const json::Value& params) const;
  std::optional<std::string> disabled_reason_with(std::string_view id,
                                                  const json::Value& params) const;
  std::optional<std::string> precondition(const CommandSpec& spec, const json::Value& params) const;
  // The same for a run whose edit target is already resolved.
  std::optional<std::string> precondition_for(const CommandSpec& spec,
                                              const channel_cmds::ParamTarget& target) const;
  void after_command(std::string_view id, const json::Value& params, bool mutating);
  // Joins the opened preset store with the session: removed built-in brush presets go, stored
  // ones join (the session's own win where names meet, ASCII case aside), the stored order
  // applies, stored actions join, and the store is written once. Answers the opening's texts
  // and then the first write's.
  std::vector<std::string> attach_preset_store(preset_store::Opened&& opened);

  // The copy-on-write edit of the active document: one undo step labelled `label`, or a merge
  // into the previous one under the run's "coalesce" key; the change is restricted to the run's
  // colour channel. A failing change leaves no trace.
  [[nodiscard]] Result<json::Value> edit(const RunCtx& run, std::string_view label,
                                         const EditChange& change);
  bool undo();
  bool redo();

  // ---- background jobs (all on the session's thread) ----

  // Starts opening `name` from `source` on a job thread, always in the background (command
  // "file.open", label "Opening {name}"); the opened document becomes the active one when the job
  // is applied. Gives the job's id.
  [[nodiscard]] Result<Job> start_open(std::string name, OpenSource source);

  // The events of jobs ended since the last call, oldest first; applies every job whose result
  // has arrived, in start order.
  std::vector<JobEvent> poll_jobs();
  // Blocks until job `id` has ended and gives its outcome; ended jobs answer from the recent list.
  [[nodiscard]] Result<json::Value> wait_job(JobId id);
  // Cancels a running job at once; false when no running job has that id.
  bool cancel_job(JobId id);
  void cancel_all_jobs();
  // Why a command may not run while a job works on the active document, if it may not.
  [[nodiscard]] std::optional<std::string> job_conflict(std::string_view id, bool mutating) const;
  // The running jobs in start order, and the recent ones (oldest first) followed by them.
  [[nodiscard]] std::vector<JobInfo> running_jobs() const;
  [[nodiscard]] std::vector<JobInfo> jobs_with_recent() const;
  // True when a running job belongs to the document with id `doc`.
  [[nodiscard]] bool job_runs_on(corvanthel_doc::DocId doc) const;

 private:
  std::unique_ptr<Jobs> jobs_;

  // Applies or refuses a job's delivered message (an error stands for a closed channel too).
  void finish_job(Running running, JobMessage message);
  void end_job(const Running& running, JobOutcome outcome);
  bool step(bool forward);
  // `dispatch` without its guard against failed allocations.
  Result<Dispatched> dispatch_unguarded(std::string_view id, const json::Value& params,
                                        bool background);
};

// The active layer of the active document, or "no document open" (no document open) / "no active
// layer" (failed).
[[nodiscard]] Result<const Layer*> active_layer_of(const Session& session);

// The kind name of a layer in messages: "Pixel", "Group", "Adjustment", "Fill", "Type",
// "Shape", "Smart Object".
std::string_view kind_name(const Layer& layer);

}  // namespace corvanthel_engine
