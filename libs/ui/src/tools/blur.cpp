// The Blur Tool.
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Offers a single control, the strength bar, and leaves the brush argument untouched.
void blur_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  retouch_ui::strength_bar(ui, options(c));
}

// Strength and layer sampling are read here, when the handler runs, so one value of each covers
// the whole list of points.
void blur_end(const EditContext& c, const DragEnd& d) {
  const ToolOptions& o = options(c);
  corvanthel_base::json::Object params{{"points", corvanthel_base::json::Value(d.points)}};
  params.insert_or_assign("strength", double(o.strength));
  params.insert_or_assign("sampleAllLayers", o.sample_all_layers);
  retouch_ui::send_stroke(c, "paint.blur", std::move(params), false);
}

}  // namespace

const ToolSpec& blur_tool() {
  // Static storage keeps the returned reference valid after the call, and constexpr means the row
  // needs no setup at run time.
  static constexpr ToolSpec kRow{
      .name = "Blur",
      .label = "Blur Tool",
      .key = 0,
      .group = "focus",
      .traits = kStroke | kPainting | kTipHardness | kEveryMove | kPaintsPixels,
      .preview = Preview::Trail,
      .drag_end = blur_end,
      .opacity_key = keeps_opacity,
      .options_bar = blur_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
