// The Patch tool's live preview: the patch a "paint.patch" request would make, computed on a copy
// of the active document with a coarse correction whose grid has about `budget` cells. The
// canvas shows it while the selection is dragged; no open document changes.
#pragma once

#include <cstdint>
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_engine {
class Session;
}  // namespace corvanthel_engine

namespace corvanthel_engine::retouch_cmds::patch {

// The patched copy and the rectangle the patch changed, or the request's refusal. The grid scale
// is at least `min_scale` and at most 64.
[[nodiscard]] Result<std::pair<corvanthel_doc::Document, corvanthel_geom::Rect>> preview(
    const Session& session, const corvanthel_base::json::Value& params, std::uint64_t budget,
    std::uint32_t min_scale);

}  // namespace corvanthel_engine::retouch_cmds::patch
