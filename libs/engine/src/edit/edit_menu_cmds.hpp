// The Edit menu's memory, content-aware and preset commands: Fade, the Purge commands,
// Content-Aware Fill and Scale, Define Custom Shape, the Preset Manager and Export/Import
// Presets, with the small parameter and target helpers they share and the surface fingerprint
// with which the session tells which surface a step changed.
//
// Everything runs on the thread that owns the session, apart from the work of the two
// content-aware commands, which runs as a background job on the snapshot taken at dispatch.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::edit_menu_cmds {

using corvanthel_raster::Surface;

// The step that Fade may weaken: its undo label (or the command id without an undo step), the
// document and its revision right after the step, the active layer then, and whether the step
// changed the layer's mask rather than its pixels.
struct FadeState {
  std::string name;
  DocId document;
  std::uint64_t revision = 0;
  LayerId layer;
  bool mask = false;
};

// One user-defined custom shape: a name and a vector path.
struct CustomShape {
  std::string name;
  corvanthel_doc::vector::Path path;
  friend bool operator==(const CustomShape&, const CustomShape&) = default;
};

// The session's brush presets, custom shapes and patterns (defined where the painting records
// are seen: edit/presets.hpp).
struct Presets;

// The module's records in their table order (Define Brush Preset joins with the painting
// commands it forwards to).
[[nodiscard]] std::vector<CommandSpec> specs();

// ---- shared helpers ----

// The invalid-parameters error of `command` with `message`.
[[nodiscard]] EngineError bad(std::string_view command, std::string message);
// An area [x, y, w, h] of finite numbers as a rectangle, rounded half away from zero; a negative
// width or height gives an empty rectangle at (x, y).
[[nodiscard]] Rect area_rect(const std::array<double, 4>& area);
// The raster layer a pixel command works on, or the reason it cannot: the active layer's error
// ("no document open", "no active layer"), or failed with "active layer is a {} layer, not a
// pixel layer" or "the layer \"{}\" is locked".
[[nodiscard]] Result<LayerId> pixel_layer(const Session& session);
// The alpha channel named by its name (exact) or its index; null otherwise.
[[nodiscard]] const Surface* channel_mask(const std::vector<corvanthel_doc::AlphaChannel>& channels,
                                          const params::IndexOrName& channel);
// The raster surface of layer `id` open for writing: no such layer, locked (checked first), or
// "not a pixel layer".
[[nodiscard]] Result<Surface*> writable_surface(Document& doc, LayerId id);
// "amount" as a float when it is a number, else 100.
[[nodiscard]] float f32_or(const json::Value& params);
// A value of the tile map alone (which shared tiles stand where), never of the pixels: equal
// for surfaces that share every tile, 0 for a surface without tiles.
[[nodiscard]] std::uint64_t surface_fingerprint(const Surface& surface);

// ---- Fade ----

// The after-command step of the commands that Fade may follow: records the step of `id` on the
// active layer, leaving the record alone for any other command or without an active layer.
void note_fadeable(Session& session, std::string_view id);
std::optional<std::string> can_fade(const Session& session);
extern const RunFn fade;
// Mixes `region` of `target` with `before` at `opacity` (0..1) through `mode`, as if the target
// were a layer above the before pixels, and writes the result into `target`.
void fade_surface(const Surface& before, Surface& target, const Rect& region,
                  corvanthel_color::blend::BlendMode mode, float opacity);

// ---- Purge ----

std::optional<std::string> can_purge_undo(const Session& session);
std::optional<std::string> can_purge_clipboard(const Session& session);
std::optional<std::string> can_purge_histories(const Session& session);
std::optional<std::string> can_purge_all(const Session& session);
// Runs the stages that `what` ("undo", "clipboard", "histories", "all") selects and forgets the
// Fade record: {"bytes", "message", "purged"}.
[[nodiscard]] json::Value purge(Session& session, std::string_view what);

// ---- content-aware commands ----

// The pixel-layer reasons, then "make a selection around what to remove" without a selection
// or with an empty one.
std::optional<std::string> can_caf(const Session& session);
// The pixel-layer reasons.
std::optional<std::string> can_cas(const Session& session);
// Starts the fill of the selected part of the active pixel layer as a job: {"job": id}; the job
// gives {"filled", "layer", "window"}.
extern const RunFn content_aware_fill;
// Starts the seam-carving resize of the selection's bounds (or the layer's content) as a job:
// {"job": id}; the job gives {"bounds", "from", "to"}.
extern const RunFn content_aware_scale;

// ---- Find and Replace Text ----

// One occurrence: the byte range [start, end) of a layer's text, on character boundaries.
struct Match {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Match&, const Match&) = default;
};

// The type layers a search visits: text layers not under an "all" lock, from the top of the
// Layers panel down (`forward`) or from the bottom up.
[[nodiscard]] std::vector<LayerId> type_layers(const Document& doc, bool forward);
// "no document open", then "the document has no type layers".
std::optional<std::string> has_type_layer(const Session& session);
// The occurrences of `find` in `text`, in text order and never overlapping: characters compared
// exactly or by their full lower case; with `whole_word`, none joined to a letter, digit or "_".
[[nodiscard]] std::vector<Match> find_matches(std::string_view text, std::string_view find,
                                              bool case_sensitive, bool whole_word);
// "edit.findAndReplaceText": find, change, change and find, or change all, continuing from the
// session's current occurrence and wrapping round the layers.
extern const RunFn find_replace;
// Drops the current occurrence of the session whose job table is `jobs`; the session's destructor
// calls it.
void forget_find_cursor(const Jobs* jobs);

// ---- custom shapes and presets ----

// The path of the work path ("work"), of the first saved path of that name, or without a name
// the first non-empty of: the work path, the active shape layer's path, its vector mask, the
// last saved path.
[[nodiscard]] std::optional<corvanthel_doc::vector::Path> current_path(
    const Document& doc, std::optional<LayerId> active, const std::optional<std::string>& name);
std::optional<std::string> can_define_shape(const Session& session);
// Define Brush Preset: enabled exactly when "brush.defineFromSelection" could run now.
std::optional<std::string> can_define_brush(const Session& session);
// Names the brush ("name" trimmed, else "Sampled Brush N") and defines it through
// "brush.defineFromSelection", answering what that command answers.
[[nodiscard]] Result<json::Value> define_brush_preset(Session& session, const json::Value& params,
                                                      const RunCtx& run);
[[nodiscard]] Result<json::Value> define_custom_shape(Session& session, const json::Value& params,
                                                      const RunCtx& run);
// The custom shapes of the session (empty when none were defined).
[[nodiscard]] const std::vector<CustomShape>& custom_shapes(const Session& session);
// Replaces the session's custom shapes.
void set_custom_shapes(Session& session, std::vector<CustomShape> shapes);
// A custom-shape list from its JSON array: each element {"name", "path"} or [name, path]; the
// record reader's message (failed) otherwise.
[[nodiscard]] Result<std::vector<CustomShape>> read_custom_shapes(const json::Value& value);
[[nodiscard]] json::Value to_json(const CustomShape& shape);

// The names of one kind's presets ("brushes", "customShapes", "patterns"), or none.
[[nodiscard]] std::optional<std::vector<std::string>> preset_names(const Session& session,
                                                                   std::string_view kind);
[[nodiscard]] Result<json::Value> preset_manager(Session& session, const json::Value& params,
                                                 const RunCtx& run);
[[nodiscard]] Result<json::Value> export_import(Session& session, const json::Value& params,
                                                const RunCtx& run);

}  // namespace corvanthel_engine::edit_menu_cmds
