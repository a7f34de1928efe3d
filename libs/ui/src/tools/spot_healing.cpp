// The Spot Healing Brush Tool.
#include <utility>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

void spot_healing_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  ToolOptions& o = options(c);
  retouch_ui::opt(ui, "Type:");
  // These pairs put the label first and the stored value second, the reverse of the order in the
  // Sponge bar's choice list. The value is what spot_healing_end() sends as "type", so changing
  // its spelling changes the command.
  retouch_ui::exclusive_boxes(ui, o.spot_type,
                              {{"Content-Aware", "contentAware"},
                               {"Create Texture", "createTexture"},
                               {"Proximity Match", "proximityMatch"}});
  panels::separator(ui);
  retouch_ui::sample_all(ui, o);
}

// Sends one command per finished drag. The type and the layer sampling come from the options that
// spot_healing_bar() edits.
void spot_healing_end(const EditContext& c, const DragEnd& d) {
  const ToolOptions& o = options(c);
  corvanthel_base::json::Object params{{"points", corvanthel_base::json::Value(d.points)}};
  params.insert_or_assign("type", o.spot_type);
  params.insert_or_assign("sampleAllLayers", o.sample_all_layers);
  // The params are moved out here, so every entry has to be inserted before this call.
  retouch_ui::send_stroke(c, "paint.spotHealing", std::move(params), false);
}

}  // namespace

const ToolSpec& spot_healing_tool() {
  // Setting drag_end gives the tool its own command in place of the shared endings, so finish
  // keeps its default of None.
  static constexpr ToolSpec kRow{
      .name = "SpotHealing",
      .label = "Spot Healing Brush Tool",
      .key = 'J',
      .group = "heal",
      .traits = kStroke | kPainting | kTipHardness | kEveryMove | kPaintsPixels,
      .preview = Preview::Trail,
      .drag_end = spot_healing_end,
      .opacity_key = keeps_opacity,
      .options_bar = spot_healing_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
