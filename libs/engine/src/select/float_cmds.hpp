// Floating selections: pixels lifted from a layer by the selection and moved by whole pixels,
// merged back into their layer before the next command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine {
class Session;
struct RunCtx;
struct DocState;
}

namespace corvanthel_engine::float_cmds {

// The keys of "select.float", which its reader reads by.
namespace decls {

using namespace params;

inline constexpr Decl kDx = typed("dx", "px", 0);
inline constexpr Decl kDy = typed("dy", "px", 0);
inline constexpr Decl kFloat[] = {kDx, kDy};
inline constexpr std::string_view kFloatNote =
    "\u2192 {layer, offset} (cuts the selected pixels of the active layer into a floating piece "
    "the first time, then moves it by whole pixels; dropped by select.drop or any other command, "
    "put back by edit.undo)";

}  // namespace decls

using corvanthel_doc::Document;
using corvanthel_raster::Surface;

// A floating piece: shared by reference count and never changed after it is made. Both surfaces
// have the layer's mode and sample type with alpha.
struct CutParts {
  LayerId layer;  // the pixel layer the piece was cut from
  Surface rest;   // the layer's pixels with the piece taken out
  Surface piece;  // the lifted pixels alone, on a transparent background

  // Cuts the selected pixels of `layer`. Fails with "no selection", the no-such-layer error or
  // "the layer has no pixels to move".
  [[nodiscard]] static Result<CutParts> create(const Document& doc, LayerId layer);

  // A copy of `doc` whose `layer` holds `rest` with `piece` moved by (dx, dy) and laid over it.
  [[nodiscard]] Result<Document> moved(const Document& doc, std::int32_t dx, std::int32_t dy) const;
};

// Merges the active document's floating piece into its layer and empties the slot: one undo
// step "Move Selected Pixels" when the piece was moved, none when it was not. A stale piece is
// thrown away. Result {"dropped": false} or {"dropped": true, "offset": [x, y]}.
[[nodiscard]] Result<corvanthel_base::json::Value> drop_floating(Session& session, const RunCtx& run);

// Float Selection: cuts the selected pixels of the active layer into a floating piece the first
// time, then moves it by whole pixels ("dx", "dy"). Changes nothing in the document. Result
// {"layer": id, "offset": [x, y]}.
[[nodiscard]] Result<corvanthel_base::json::Value> float_(
    Session& session, const corvanthel_base::json::Value& params, const RunCtx& run);
// Drop Floating Selection: `drop_floating` as a command.
[[nodiscard]] Result<corvanthel_base::json::Value> drop(Session& session,
                                                        const corvanthel_base::json::Value& params,
                                                        const RunCtx& run);
// The rule of Float Selection: a selection and an unlocked pixel layer, or a current piece.
std::optional<std::string> can_float(const Session& session);
// The rule of Drop Floating Selection: an open document, else "no document".
std::optional<std::string> has_document(const Session& session);
// The document as the canvas shows it while a piece floats, the piece moved by its offset plus
// (dx, dy); none without a current piece or when the piece cannot be laid.
std::optional<Document> displayed(const DocState& state, std::int32_t dx, std::int32_t dy);

}  // namespace corvanthel_engine::float_cmds
