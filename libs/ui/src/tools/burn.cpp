// The Burn Tool.
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// The bar edits the tool options directly; the brush argument is there only to fit the options_bar
// signature and stays unnamed.
void burn_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  retouch_ui::tone_bar(ui, options(c));
}

// Joins the drag's points with the tool options as they stand when the drag ends, and sends the
// whole stroke as a single command.
void burn_end(const EditContext& c, const DragEnd& d) {
  const ToolOptions& o = options(c);
  corvanthel_base::json::Object params{{"points", corvanthel_base::json::Value(d.points)}};
  params.insert_or_assign("range", o.tone_range);
  params.insert_or_assign("exposure", double(o.exposure));
  params.insert_or_assign("protectTones", o.protect_tones);
  retouch_ui::send_stroke(c, "paint.burn", std::move(params), false);
}

}  // namespace

// The row has static storage, so the returned reference stays valid for the whole run.
const ToolSpec& burn_tool() {
  static constexpr ToolSpec kRow{
      .name = "Burn",
      .label = "Burn Tool",
      .key = 'O',
      .group = "tone",
      .traits = kStroke | kPainting | kTipHardness | kEveryMove | kPaintsPixels,
      .preview = Preview::Trail,
      .drag_end = burn_end,
      .opacity_key = keeps_opacity,
      .options_bar = burn_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
