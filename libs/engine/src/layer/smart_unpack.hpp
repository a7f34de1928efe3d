// Converting a smart object back to layers: its contents brought to the document's colour mode,
// profile and depth, nested smart objects that depend on the contents' own linked-file blocks
// made self-contained, placed where the smart object showed them, as one layer or a group.
#pragma once

#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine::smart_cmds::unpack {

// "layer.smartObjects.convertToLayers": {"layer": the replacement's id, "group": whether it is a
// group, "discardedSmartFilters": how many smart filters the smart object had}.
[[nodiscard]] Result<json::Value> convert_to_layers(Session& session, const json::Value& params,
                                                    const RunCtx& run);

// The layer that takes the smart object `smart`'s place: the one contents layer itself when it
// can stand in without changing the picture (the smart object's name, locks, clipping, label and
// link group, visibility and opacity combined), else a copy of the smart object (fresh id) made a
// group of `layers`.
[[nodiscard]] corvanthel_doc::Layer unpacked(const corvanthel_doc::Layer& smart,
                                             corvanthel_doc::LayerList layers);

// Makes the linked smart objects in `layer` (a group's children too) embedded when their path
// names a linked file kept in `metadata`'s linked-file blocks.
void embed_nested(const corvanthel_doc::Metadata& metadata, corvanthel_doc::Layer& layer);

}  // namespace corvanthel_engine::smart_cmds::unpack
