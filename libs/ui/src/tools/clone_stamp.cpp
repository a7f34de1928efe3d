// The Clone Stamp Tool.
#include "corvanthel_ui/retouch_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

void clone_stamp_marker(const DocumentsContext& c, corvanthel_uikit::Context&,
                        const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf) {
  retouch_ui::draw_source_marker(c, painter, xf);
}

}  // namespace

const ToolSpec& clone_stamp_tool() {
  static constexpr ToolSpec kRow{.name = "CloneStamp",
                                 .label = "Clone Stamp Tool",
                                 .key = 'S',
                                 .group = "clone",
                                 .traits = kStroke | kPainting | kTipHardness | kEveryMove,
                                 .tip = TipCrosshair::WithAlt,
                                 .preview = Preview::Trail,
                                 .press = alt_sets_source,
                                 .opacity_key = keeps_opacity,
                                 .overlay = clone_stamp_marker};
  return kRow;
}

}  // namespace corvanthel_ui::tools
