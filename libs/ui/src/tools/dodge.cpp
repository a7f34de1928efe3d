// The Dodge Tool.
#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Connects a tone tool to the shared retouch code: the bar edits the current tool options, and the
// end of a drag passes the collected points on under the command name "paint.dodge".
void dodge_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  retouch_ui::tone_bar(ui, options(c));
}

void dodge_end(const EditContext& c, const DragEnd& d) {
  retouch_ui::tone_stroke(c, "paint.dodge", d.points);
}

}  // namespace

const ToolSpec& dodge_tool() {
  // The row has a drag_end handler where the eraser's row sets Finish::Stroke, and it lacks the
  // eraser's kLiveStroke trait.
  static constexpr ToolSpec kRow{
      .name = "Dodge",
      .label = "Dodge Tool",
      .key = 'O',
      .group = "tone",
      .traits = kStroke | kPainting | kTipHardness | kEveryMove | kPaintsPixels,
      .preview = Preview::Trail,
      .drag_end = dodge_end,
      .opacity_key = keeps_opacity,
      .options_bar = dodge_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
