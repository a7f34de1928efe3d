// Snapping while the user drags on the canvas: the pointer, a moved box or a guide pulled onto
// nearby guides, grid lines, canvas edges and centre, layer bounds and selection edges, with the
// smart guides of layer and canvas-centre alignments drawn; and the snapping of guides pulled out
// of the rulers. The candidate lines are collected once per press. Interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "corvanthel_doc/ids.hpp"
#include "corvanthel_engine/snap.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/rulers.hpp"
#include "corvanthel_ui/tool_events.hpp"

namespace corvanthel_uikit {
class Context;
class Painter;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

namespace snap_ui {

// What a snapping drag moves: the pointer itself, a rectangle moving with it (the moving layers'
// bounds or the crop box), the transform quad's bounding box, or an existing guide.
enum class SnapDrag : std::uint8_t { Point = 0, Layers = 1, Box = 2, Guide = 3 };

// The snapping drag under way, from its press to its release.
struct ActiveSnap {
  corvanthel_engine::snap::SnapTargets targets;
  // Smart-guide lines (canvas centre, layer edges and centres) for when `targets` has none.
  corvanthel_engine::snap::SnapTargets fallback;
  SnapDrag kind = SnapDrag::Point;
  std::array<double, 4> rect{};  // the dragged rectangle at the press
  std::array<double, 2> origin{};
  bool suspended = false;
  std::vector<corvanthel_engine::snap::GuideLine> hits;
};

// The engine's options from the View menu's switches and the grid preferences.
[[nodiscard]] corvanthel_engine::snap::SnapOptions options(const DocumentsView& view);
// The smart-guide lines of the active document without the `excluded` layers: canvas centre,
// layer edges and centres only, no grid.
[[nodiscard]] corvanthel_engine::snap::SnapTargets build(
    const DocumentsView& view, const std::vector<corvanthel_doc::LayerId>& excluded);
// The union of the selected layers' snapping bounds; none without a document or bounds.
[[nodiscard]] std::optional<std::array<double, 4>> moving_rect(const DocumentsView& view);
// The bounding rectangle of four points.
[[nodiscard]] std::array<double, 4> quad_rect(const std::array<std::array<double, 2>, 4>& quad);
// The point snapped by the drag under way, its hits kept for drawing.
[[nodiscard]] std::array<double, 2> apply(const DocumentsView& view, ActiveSnap& active,
                                          std::array<double, 2> point);
// The pointer event with its position snapped: a press starts a snapping drag when the open
// transform or the current tool asks for one, a drag follows it (suspended while Control is held
// without Command), a release ends it.
[[nodiscard]] canvas::ToolEvent filter_event(const EditContext& c, canvas::ToolEvent event,
                                             canvas::Mods mods);
// The moved rectangle of a box drag and the smart guides of the latest snap.
void draw(const DocumentsView& view, corvanthel_uikit::Context& ctx,
          const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf);

// `value` (a y for a horizontal guide, an x for a vertical one, in document pixels) moved to the
// nearest snap line of the active document within 8 screen points; unchanged while View > Snap
// is off or no document is open. The lines are collected once per document revision.
[[nodiscard]] double snap_guide(const DocumentsContext& c, corvanthel_uikit::Context& ctx,
                                rulers::Orientation orientation, double value);

// The snapping drag under way; none between drags: the tool's row of the interface's gesture rows.
[[nodiscard]] std::optional<ActiveSnap>& active_snap(AppInterface& ui);
[[nodiscard]] const std::optional<ActiveSnap>& active_snap(const AppInterface& ui);

}  // namespace snap_ui
}  // namespace corvanthel_ui
