// The Healing Brush Tool.
#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Binds the Healing Brush Tool to the retouching helpers in retouch_ui, which draw its source
// marker, fill its options bar and send its stroke. The callbacks hold no state of their own: each
// passes its context straight on, and the row returned at the end ties them together.
void healing_marker(const DocumentsContext& c, corvanthel_uikit::Context&,
                    const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf) {
  retouch_ui::draw_source_marker(c, painter, xf);
}

void healing_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  retouch_ui::clone_bar(c, ui);
}

// The stroke goes out only here, with the points gathered over the whole drag.
void healing_end(const EditContext& c, const DragEnd& d) {
  retouch_ui::clone_stroke(c, "paint.healingBrush", d.points);
}

}  // namespace

const ToolSpec& healing_tool() {
  static constexpr ToolSpec kRow{
      .name = "Healing",
      .label = "Healing Brush Tool",
      .key = 'J',
      .group = "heal",
      .traits = kStroke | kPainting | kTipHardness | kEveryMove | kClonesSource | kPaintsPixels,
      .tip = TipCrosshair::WithAlt,
      .preview = Preview::Trail,
      .press = alt_sets_source,
      .drag_end = healing_end,
      .opacity_key = keeps_opacity,
      .overlay = healing_marker,
      .options_bar = healing_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
