// The JSON description of one resolved slice, as the slice commands report it and the interface
// fills its Slice Options form from. A pure function, safe from several threads.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/slices.hpp"

namespace corvanthel_engine::slice_cmds {

// The JSON object of one resolved slice, its options looked up among the stored `slices` (an
// automatic slice has none: empty texts, no layer, no background).
[[nodiscard]] corvanthel_base::json::Value resolved_json(
    const corvanthel_doc::slices::Slices& slices,
    const corvanthel_doc::slices::ResolvedSlice& entry);

}  // namespace corvanthel_engine::slice_cmds
