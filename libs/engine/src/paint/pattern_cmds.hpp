// What the layer-style commands need of the patterns: binding a pattern overlay to the pattern
// its reference names, and carrying that pattern into the document it is applied to. Patterns
// are found among the active document's own so far.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {

class Session;

namespace pattern_cmds {

// `effect`, a pattern overlay bound to the pattern its reference names (by id, then name) with
// a copy of that pattern; any other effect as it is. A pattern not found is the
// invalid-parameters error of "layer.layerStyle.patternOverlay".
[[nodiscard]] Result<
    std::pair<corvanthel_doc::effects::Effect, std::optional<corvanthel_doc::Pattern>>>
resolve_effect(const Session& session, corvanthel_doc::effects::Effect effect);

// The seven patterns the program draws itself, so that the library is never empty: each a
// small 8-bit RGB tile that repeats without a seam. Drawn afresh on every call, always with the
// same pixels and ids.
[[nodiscard]] std::vector<corvanthel_doc::Pattern> builtin();

// Adds a copy of `pattern` to the document's patterns unless one of them has its id.
void ensure_in_doc(corvanthel_doc::Document& doc, const corvanthel_doc::Pattern& pattern);

}  // namespace pattern_cmds
}  // namespace corvanthel_engine
