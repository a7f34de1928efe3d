// The Clone Stamp Tool.
#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// The context argument goes unused but stays in the signature, because this function is stored in
// the overlay slot of the row below.
void clone_stamp_marker(const DocumentsContext& c, corvanthel_uikit::Context&,
                        const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf) {
  retouch_ui::draw_source_marker(c, painter, xf);
}

void clone_stamp_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  retouch_ui::clone_bar(c, ui);
}

// Runs from the drag_end slot, so the stroke is handed over once, as the whole list of points the
// drag gathered.
void clone_stamp_end(const EditContext& c, const DragEnd& d) {
  retouch_ui::clone_stroke(c, "paint.cloneStamp", d.points);
}

}  // namespace

// The row is a constexpr static, so the returned reference stays valid for the whole program and
// callers may keep it.
const ToolSpec& clone_stamp_tool() {
  static constexpr ToolSpec kRow{
      .name = "CloneStamp",
      .label = "Clone Stamp Tool",
      .key = 'S',
      .group = "clone",
      .traits = kStroke | kPainting | kTipHardness | kEveryMove | kClonesSource | kPaintsPixels,
      .tip = TipCrosshair::WithAlt,
      .preview = Preview::Trail,
      .press = alt_sets_source,
      .drag_end = clone_stamp_end,
      .opacity_key = keeps_opacity,
      .overlay = clone_stamp_marker,
      .options_bar = clone_stamp_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
