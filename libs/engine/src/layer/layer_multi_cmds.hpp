// Commands on the selected layers: the helpers that reduce a selection to its top-level targets,
// add linked layers, measure layer bounds and set the layer selection; the selection commands;
// moving, deleting, duplicating and showing; grouping, merging and reversing; linking, locking
// and renaming; aligning and distributing.
//
// Everything runs on the thread that owns the session. Edits go through `Session::edit` on a
// copy of the document, so a failure part-way leaves document, history and selection unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/common_params.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc

namespace corvanthel_engine {

class Session;
struct RunCtx;
struct CommandSpec;

namespace layer_multi_cmds {

// The keys of the commands that act on the selected layers, which the Layer menu's table lists.
namespace decls {

using namespace params;

inline constexpr Decl kGroupName = typed("name", "str").opt();
inline constexpr Decl kGroupLayers[] = {common::kLayer, kGroupName};
inline constexpr std::string_view kEverySelected = "(no layer: every selected layer)";
inline constexpr std::string_view kSelectModes[] = {"replace", "toggle", "range", "add"};
inline constexpr Decl kSelectMode = choice("mode", kSelectModes, "replace");
inline constexpr Decl kSelect[] = {typed("layer", "id"), kSelectMode};
inline constexpr std::string_view kSelectNote = "(toggle = ⌘-click, range = ⇧-click)";
inline constexpr Decl kDx = typed("dx", "i32");
inline constexpr Decl kDy = typed("dy", "i32");
inline constexpr Decl kTranslate[] = {common::kLayer, kDx, kDy};
inline constexpr std::string_view kTranslateNote =
    "(no layer: every selected layer; linked layers follow)";

}  // namespace decls

namespace json = corvanthel_base::json;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_geom::Rect;

// A move of one layer by whole pixels.
struct Move {
  LayerId layer;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  friend bool operator==(const Move&, const Move&) = default;
};

// A layer with the bounds of its pixels.
struct Bounded {
  LayerId layer;
  Rect rect;
  friend bool operator==(const Bounded&, const Bounded&) = default;
};

// ---- targets ----

// The listed layers that exist and have no listed ancestor group, once each, in tree order.
[[nodiscard]] std::vector<LayerId> top_level(const Document& doc, const std::vector<LayerId>& ids);
// The distinct link groups of the listed layers, ascending.
[[nodiscard]] std::vector<std::uint64_t> link_groups(const Document& doc, const std::vector<LayerId>& ids);
// The ids as given, then every other layer linked to one of them, in tree order.
[[nodiscard]] std::vector<LayerId> with_links(const Document& doc, const std::vector<LayerId>& ids);
// What a move of the listed layers moves: `top_level` of `with_links`.
[[nodiscard]] std::vector<LayerId> move_targets(const Document& doc, const std::vector<LayerId>& ids);
// The first move of each layer, without the moves of layers whose group moves too; input order.
[[nodiscard]] std::vector<Move> dedup_moves(const Document& doc, const std::vector<Move>& moves);
// The top-level targets that have pixels, with their bounds, in tree order.
[[nodiscard]] std::vector<Bounded> bounded_selection(const Document& doc, const std::vector<LayerId>& ids);

// ---- geometry ----

// The bounds of the layer's pixels (a group: of its children's); none without pixels. Masks and
// effects are not counted.
[[nodiscard]] std::optional<Rect> layer_bounds(const Layer& layer);
// The union of the composited bounds of the listed layers in both documents; none (the whole
// canvas) when a layer is missing, is an adjustment layer, is a pass-through group whose
// children reach below it, holds an effect inside a group, or may draw anywhere.
[[nodiscard]] std::optional<Rect> layers_damage(const Document& before, const Document& after,
                                                const std::vector<LayerId>& ids);
// Sets the active document's repaint hint to `layers_damage` from `before` when the canvas size
// did not change.
void note_damage(Session& session, const Document& before, const std::vector<LayerId>& ids);

// ---- selection ----

// Replaces the active document's layer selection (the last id becomes active when none is
// given; the anchor is the active layer when none is given). Counts a revision without marking
// the document changed. Fails, changing nothing, on an id that names no layer.
[[nodiscard]] Result<void> set_selection(Session& session, std::vector<LayerId> ids, std::optional<LayerId> active,
                                         std::optional<LayerId> anchor);
// After an edit that made new layers: selects them and stores the selection with the newest
// undo state, so undo and redo bring it back.
void reselect(Session& session, std::vector<LayerId> ids, std::optional<LayerId> active);
// The selected layers of the active document in tree order; empty without a document.
[[nodiscard]] std::vector<LayerId> selected(const Session& session);

// ---- enabled rules ----

std::optional<std::string> has_doc(const Session& session);
std::optional<std::string> has_layer(const Session& session);
std::optional<std::string> two_plus(const Session& session);
std::optional<std::string> can_link(const Session& session);
std::optional<std::string> has_linked(const Session& session);
std::optional<std::string> can_align(const Session& session);
std::optional<std::string> can_distribute(const Session& session);

// ---- commands ----

// "layer.select": replace, add, toggle or range (⇧-click) by layer id.
[[nodiscard]] Result<json::Value> select(Session& session, const json::Value& params, const RunCtx& run);
// "select.findLayers": every layer whose name contains the text, ignoring case.
[[nodiscard]] Result<json::Value> find_layers(Session& session, const json::Value& params, const RunCtx& run);

// "layer.translate": the layer, or every selected layer, with its linked partners.
extern const RunFn translate;
// Applies the moves in place (moves of 0 skipped); refuses a position-locked layer.
[[nodiscard]] Result<void> move_layers(Document& doc, const std::vector<Move>& moves);
// A copy of the document with the listed layers moved as a drag preview shows them.
[[nodiscard]] Result<Document> moved(const Document& doc, const std::vector<LayerId>& ids, std::int32_t dx,
                                     std::int32_t dy);
// Moves one layer of a preview copy in place; `doc` is the unmoved document (canvas and format).
void shift_shown(const Document& doc, Layer& layer, std::int32_t dx, std::int32_t dy);

// Deletes every top-level target of the selection; {"deleted": n}.
[[nodiscard]] Result<json::Value> delete_selected(Session& session, const RunCtx& run);
// Duplicates every top-level target just above its source; {"layers": [ids]}.
[[nodiscard]] Result<json::Value> duplicate_selected(Session& session, const RunCtx& run);
// Shows or hides every selected layer as one step.
[[nodiscard]] Result<json::Value> set_visible_selected(Session& session, const RunCtx& run, bool visible);

// "layer.groupLayers" and "layer.new.groupFromLayers".
[[nodiscard]] Result<json::Value> group_layers(Session& session, const json::Value& params, const RunCtx& run);
// "layer.arrange.reverse".
[[nodiscard]] Result<json::Value> reverse(Session& session, const json::Value& params, const RunCtx& run);
// "layer.lockLayers".
[[nodiscard]] Result<json::Value> lock_layers(Session& session, const json::Value& params, const RunCtx& run);
// "layer.renameLayer".
[[nodiscard]] Result<json::Value> rename_layer(Session& session, const json::Value& params, const RunCtx& run);

// Aligns one edge or centre line of the selected layers ("topEdges" … "rightEdges").
[[nodiscard]] Result<json::Value> align(Session& session, const json::Value& params, std::string_view edge,
                                        const RunCtx& run);
// Spreads the selected layers by an edge keyword, "horizontally" or "vertically".
[[nodiscard]] Result<json::Value> distribute(Session& session, std::string_view kind, const RunCtx& run);

// The module's 24 records, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace layer_multi_cmds

}  // namespace corvanthel_engine
