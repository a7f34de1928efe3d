// The slice commands and their shared machinery: the enabled rules, the JSON form of a resolved
// slice, the bounds a layer-based slice takes from its layer and the step that keeps a
// document's layer-based slices on their layers after every command.
//
// `layer_bounds`, `follow_layers` and `resolved_json` are pure functions of the values they are
// given, safe from several threads; the commands run on the UI thread inside the dispatch.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/slice_json.hpp"

#include "corvanthel_doc/slices.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc

namespace corvanthel_engine {
struct DocState;
}  // namespace corvanthel_engine

namespace corvanthel_engine::slice_cmds {

// One slice of the active document as addressed: a stored slice by its id, or an automatic slice
// by its resolved rectangle (automatic slices have no identity).
struct SliceRef {
  struct Stored {
    std::uint32_t id = 0;
  };
  struct Auto {
    corvanthel_geom::Rect rect;
  };
  std::variant<Stored, Auto> value;
};

// The invalid-parameters error of `command` with `message`.
[[nodiscard]] EngineError bad(std::string_view command, std::string message);
// "slice id space exhausted": the largest id is taken.
[[nodiscard]] EngineError exhausted_id();

// The slice of the active document that "slice" (an id, which wins) or "number" (resolved order,
// from 1) names, on behalf of `command`.
[[nodiscard]] Result<SliceRef> find(const Session& session, const corvanthel_base::json::Value& params,
                                    std::string_view command);
// The id of the addressed slice, an automatic one first stored at the end of `slices` as a user
// slice with a fresh id.
[[nodiscard]] Result<std::uint32_t> store(corvanthel_doc::slices::Slices& slices,
                                          const SliceRef& ref);

// The rectangle that "rect" ([x, y, w, h], when it is an array of four) or else "x", "y",
// "width" and "height" describe, each number rounded half away from zero and saturated to 32
// bits; none when a number is missing, w or h is not above 0 or a far edge overflows 32 bits.
[[nodiscard]] std::optional<corvanthel_geom::Rect> rect_param(
    const corvanthel_base::json::Value& params);
// Applies the slice options of `params` to `slice` in their order (name, kind, texts, the HTML
// flag, alignments, background, outsets, then the rectangle, which makes a layer-based slice a
// user slice); the first refusal, named after `command`, stops it half-way.
[[nodiscard]] Result<void> apply_options(corvanthel_doc::slices::Slice& slice,
                                         const corvanthel_base::json::Value& params,
                                         std::string_view command);

// The slice family's records, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

// Enabled rules. `unlocked`: a document is open and slices are not locked; `has_slices`: the
// same, and the active document stores at least one slice.
[[nodiscard]] std::optional<std::string> unlocked(const Session& session);
[[nodiscard]] std::optional<std::string> has_slices(const Session& session);
// `unlocked`, then the active layer must exist, be no adjustment layer, not the Background and
// not followed by a slice yet.
[[nodiscard]] std::optional<std::string> has_layer_for_slice(const Session& session);

// `resolved_json` (corvanthel_engine/slice_json.hpp): the JSON object of one resolved slice.

// "view.lockSlices": sets the session's slice lock to "on" when it is a boolean, else toggles it.
[[nodiscard]] Result<corvanthel_base::json::Value> lock(Session& session,
                                                        const corvanthel_base::json::Value& params,
                                                        const RunCtx& run);

// The area of the layer's content, effects included; (0, 0, 0, 0) when it has none. A raster
// layer gives the content bounds of its pixels, a text, shape or smart-object layer those of
// its rendered cache, an adjustment or fill layer nothing, an artboard its rectangle and any
// other group the union over its visible children. When the area is not empty and the layer's
// style has an enabled effect, every side moves out by the effects' margin. The layer's own
// visibility does not count.
[[nodiscard]] corvanthel_geom::Rect layer_bounds(const corvanthel_doc::Layer& layer);

// The document's slices with every layer-based slice re-fitted to its layer (the layer's bounds
// grown by the slice's outsets, or left empty when the layer has no content) and those whose
// layer is absent or gone removed; none when nothing changes.
[[nodiscard]] std::optional<corvanthel_doc::slices::Slices> follow_layers(
    const corvanthel_doc::Document& document);

// The bounds of followed layers by layer id, each with the layer it was measured on, its place
// in the tree and the pass that last found it. The snapshot the layers belong to is held, so that
// none of them is freed or written in place: a layer found again at the same address is the same,
// unchanged layer.
struct FollowCache {
  struct Entry {
    std::vector<std::size_t> path;  // where the layer was found last
    const corvanthel_doc::Layer* layer = nullptr;
    corvanthel_geom::Rect bounds{0, 0, 0, 0};
    std::uint64_t pass = 0;
  };
  std::shared_ptr<const corvanthel_doc::Document> snapshot;
  std::unordered_map<std::uint64_t, Entry> bounds;
  std::uint64_t pass = 0;
};

// The step after every command: `follow_layers` on the document's current snapshot, which it
// replaces when a slice changed, measuring only the layers changed since the last step.
void follow(DocState& state);

}  // namespace corvanthel_engine::slice_cmds
