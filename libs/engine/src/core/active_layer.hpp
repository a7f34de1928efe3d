// The active layer of the active document with the engine's error when there is none.
#pragma once

#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {

class Session;

// The active layer of the active document: `NoDocumentOpen` without a document, "no active
// layer" (failed) without an active layer. `active_layer_of` gives the same with the error's text.
[[nodiscard]] Result<const corvanthel_doc::Layer*> active_layer(const Session& session);

}  // namespace corvanthel_engine
