// The History Brush Tool.
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Describes the History Brush Tool: a bar with a single line of text, and a drag whose points are
// sent as one paint.historyBrush stroke when it ends.
void history_brush_bar(const ToolMenuContext&, corvanthel_uikit::Ui& ui, BarBrush&) {
  retouch_ui::opt(ui, "Paints from the document's opening state");
}

void history_brush_end(const EditContext& c, const DragEnd& d) {
  // The points are wrapped as a JSON value under the key "points", and the object is then moved,
  // so params must not be read after the call.
  corvanthel_base::json::Object params{{"points", corvanthel_base::json::Value(d.points)}};
  retouch_ui::send_stroke(c, "paint.historyBrush", std::move(params), false);
}

}  // namespace

const ToolSpec& history_brush_tool() {
  static constexpr ToolSpec kRow{
      .name = "HistoryBrush",
      .label = "History Brush Tool",
      .key = 'Y',
      .group = "history",
      .traits = kStroke | kPainting | kTipHardness | kEveryMove | kPaintsPixels,
      .preview = Preview::Trail,
      .drag_end = history_brush_end,
      .opacity_key = keeps_opacity,
      .options_bar = history_brush_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
