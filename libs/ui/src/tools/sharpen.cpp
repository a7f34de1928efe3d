// The Sharpen Tool.
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// The strength controls come from the shared retouch bar; Protect Detail is added after them and
// read again in sharpen_end.
void sharpen_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  ToolOptions& o = options(c);
  retouch_ui::strength_bar(ui, o);
  (void)widgets::checkbox(ui, o.protect_detail, "Protect Detail");
}

// Runs when the drag ends: the collected points and the current options go out as a single
// paint.sharpen stroke. The options are read here, so a value changed during the drag counts for
// the whole stroke.
void sharpen_end(const EditContext& c, const DragEnd& d) {
  const ToolOptions& o = options(c);
  corvanthel_base::json::Object params{{"points", corvanthel_base::json::Value(d.points)}};
  params.insert_or_assign("strength", double(o.strength));
  params.insert_or_assign("protectDetail", o.protect_detail);
  params.insert_or_assign("sampleAllLayers", o.sample_all_layers);
  retouch_ui::send_stroke(c, "paint.sharpen", std::move(params), false);
}

}  // namespace

// The tool has no shortcut key of its own, and keeps_opacity makes the digit keys leave the brush
// opacity alone.
const ToolSpec& sharpen_tool() {
  static constexpr ToolSpec kRow{
      .name = "Sharpen",
      .label = "Sharpen Tool",
      .key = 0,
      .group = "focus",
      .traits = kStroke | kPainting | kTipHardness | kEveryMove | kPaintsPixels,
      .preview = Preview::Trail,
      .drag_end = sharpen_end,
      .opacity_key = keeps_opacity,
      .options_bar = sharpen_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
