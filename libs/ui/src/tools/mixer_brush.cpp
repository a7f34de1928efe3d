// The Mixer Brush Tool.
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Takes the points gathered in d and sends them out as one paint.mixerBrush stroke.
void mixer_brush_end(const EditContext& c, const DragEnd& d) {
  corvanthel_base::json::Object params{{"points", corvanthel_base::json::Value(d.points)}};
  retouch_ui::send_stroke(c, "paint.mixerBrush", std::move(params), false);
}

}  // namespace

// The row is a constexpr static, so the reference stays valid for the whole run. No press or drag
// handler is set here; the tool's own work is in mixer_brush_end.
const ToolSpec& mixer_brush_tool() {
  static constexpr ToolSpec kRow{
      .name = "MixerBrush",
      .label = "Mixer Brush Tool",
      .key = 'B',
      .group = "brush",
      .traits = kStroke | kPainting | kTipHardness | kEveryMove | kKeptBar | kPaintsPixels,
      .preview = Preview::Trail,
      .drag_end = mixer_brush_end,
      .opacity_key = keeps_opacity,
      .options_bar = mixer_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
