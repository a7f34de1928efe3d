// The Background Eraser Tool.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"
#include "widgets/dropdown.hpp"

namespace corvanthel_ui::tools {

namespace {

namespace json = corvanthel_base::json;

// The value is the string kept in the options and sent to the command, so it must stay as the
// command expects it; icon and tip are for display.
struct SamplingButton {
  std::string_view icon;
  std::string_view tip;
  std::string_view value;
};
constexpr SamplingButton kSampling[] = {
    {"pipette", "Sampling: Continuous", "continuous"},
    {"circle-dot", "Sampling: Once", "once"},
    {"square", "Sampling: Background Swatch", "backgroundSwatch"},
};

// The controls write straight into the tool options and run no command; background_eraser_end
// reads them when a stroke ends.
void background_eraser_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  ToolOptions& o = options(c);
  // Narrows the gap for the three buttons only. It is set to a fixed 8 after them, not to the
  // value it had before.
  ui.spacing_mut().item_spacing.x = 2.0f;
  for (const SamplingButton& b : kSampling)
    if (icons::button(ui, b.icon, o.bg_sampling == b.value, b.tip, 24.0f).clicked())
      o.bg_sampling = std::string(b.value);
  ui.spacing_mut().item_spacing.x = 8.0f;
  panels::separator(ui);
  retouch_ui::opt(ui, "Limits:");
  // Each pair holds the stored value and then the text shown. The list is static, so it is built
  // once and not in every frame.
  static const std::vector<std::pair<std::string, std::string_view>> kLimits{
      {"discontiguous", "Discontiguous"},
      {"contiguous", "Contiguous"},
      {"findEdges", "Find Edges"}};
  (void)widgets::dropdown(ui, "bg-eraser-limits", o.bg_limits, kLimits, 110.0f);
  retouch_ui::opt(ui, "Tolerance:");
  retouch_ui::field(ui, o.bg_tolerance, 0.0f, 100.0f, "%", 62.0f);
  (void)widgets::checkbox(ui, o.bg_protect_fg, "Protect Foreground Color");
}

// A stroke erases what is like the colour sampled under the tip.
void background_eraser_end(const EditContext& c, const DragEnd& d) {
  // The options are read here, at the end of the drag, so one set of values applies to the whole
  // stroke, which goes out as a single command.
  const ToolOptions& o = options(c);
  retouch_ui::run_reporting(c, "paint.backgroundEraser",
                            json::Object{{"points", json::Value(d.points)},
                                         {"sampling", o.bg_sampling},
                                         {"limits", o.bg_limits},
                                         {"tolerance", canvas::number(o.bg_tolerance)},
                                         {"protectForegroundColor", o.bg_protect_fg}});
}

}  // namespace

const ToolSpec& background_eraser_tool() {
  // The row sets drag_end but no press or drag handler of its own. Its name, label and key match
  // this tool's row in kRows of tool.cpp and should change with it.
  static constexpr ToolSpec kRow{
      .name = "BackgroundEraser",
      .label = "Background Eraser Tool",
      .key = 'E',
      .group = "eraser",
      .traits = kStroke | kPainting | kTipHardness | kEveryMove | kPaintsPixels,
      .tip = TipCrosshair::Always,
      .preview = Preview::Trail,
      .drag_end = background_eraser_end,
      .opacity_key = keeps_opacity,
      .options_bar = background_eraser_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
