// Record JSON of adjustments: the written form of an `Adjustment` that layer inspection reports
// (externally tagged by kind name, fields under their declared names, "Invert" as a bare
// string), and the curve point record that adjustment curves and effect contours share. The
// forms are the document model's own; the engine's record namespace names them beside its
// other records. Pure functions, safe from any thread.
#pragma once

#include "corvanthel_doc/adjust_json.hpp"

namespace corvanthel_engine::records {

using corvanthel_doc::adjust::from_json;
using corvanthel_doc::adjust::to_json;

}  // namespace corvanthel_engine::records
