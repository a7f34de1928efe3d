// Snapping of guides pulled out of the rulers onto the active document's edges and centre, its
// layers' bounds, the selection and the grid (never onto other guides). Called on the interface
// thread.
#pragma once

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/rulers.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {

namespace snap_ui {

// `value` (a y for a horizontal guide, an x for a vertical one, in document pixels) moved to the
// nearest snap line of the active document within 8 screen points; unchanged while View > Snap
// is off or no document is open. The lines are collected once per document revision.
[[nodiscard]] double snap_guide(const DocumentsContext& c, corvanthel_uikit::Context& ctx,
                                rulers::Orientation orientation, double value);

}  // namespace snap_ui
}  // namespace corvanthel_ui
