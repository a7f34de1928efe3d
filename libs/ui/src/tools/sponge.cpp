// The Sponge Tool.
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Edits the tool options in place through the reference, and sponge_end() reads the same fields
// when the drag finishes. The brush parameter is unnamed because no control here touches the brush
// copy.
void sponge_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  ToolOptions& o = options(c);
  retouch_ui::opt(ui, "Mode:");
  retouch_ui::choice(ui, "sponge-mode", o.sponge_mode,
                     {{"desaturate", "Desaturate"}, {"saturate", "Saturate"}}, 110.0f);
  (void)widgets::checkbox(ui, o.vibrance, "Vibrance");
}

// Packs the whole drag into one command, with mode and vibrance read at the release rather than at
// the press.
void sponge_end(const EditContext& c, const DragEnd& d) {
  const ToolOptions& o = options(c);
  corvanthel_base::json::Object params{{"points", corvanthel_base::json::Value(d.points)}};
  params.insert_or_assign("mode", o.sponge_mode);
  params.insert_or_assign("vibrance", o.vibrance);
  retouch_ui::send_stroke(c, "paint.sponge", std::move(params), false);
}

}  // namespace

const ToolSpec& sponge_tool() {
  // The stroke is sent only from drag_end, so Preview::Trail is what marks its path during the
  // drag.
  static constexpr ToolSpec kRow{
      .name = "Sponge",
      .label = "Sponge Tool",
      .key = 'O',
      .group = "tone",
      .traits = kStroke | kPainting | kTipHardness | kEveryMove | kPaintsPixels,
      .preview = Preview::Trail,
      .drag_end = sponge_end,
      .opacity_key = keeps_opacity,
      .options_bar = sponge_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
