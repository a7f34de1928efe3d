// Inspection: the session, one open document and one layer as JSON, for automation clients and
// the interface. Only reads; every object lists its keys in byte order.
#pragma once

#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {
class Session;
struct DocState;
}  // namespace corvanthel_engine

namespace corvanthel_engine::inspect {

namespace json = corvanthel_base::json;

// The label of an effect kind ("Drop Shadow" … "Bevel & Emboss").
[[nodiscard]] std::string_view effect_label(const corvanthel_doc::effects::Effect& effect);

// {"active", "background", "documents", "foreground"}.
[[nodiscard]] json::Value session(const Session& session);
// The document of `state` with its whole layer tree, history, channels and side records.
[[nodiscard]] json::Value document(const DocState& state);
// One layer (groups with their children, top first); "selected" is true for ids in `selected`.
[[nodiscard]] json::Value layer_sel(const corvanthel_doc::Layer& layer,
                                    const std::vector<corvanthel_doc::LayerId>& selected);

}  // namespace corvanthel_engine::inspect
