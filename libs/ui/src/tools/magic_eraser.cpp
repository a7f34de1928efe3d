// The Magic Eraser Tool.
#include <cmath>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

namespace json = corvanthel_base::json;

void magic_eraser_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  // Held by reference, so the fields and checkboxes below change the stored options and not a
  // copy.
  ToolOptions& o = options(c);
  retouch_ui::opt(ui, "Tolerance:");
  retouch_ui::field(ui, o.tolerance, 0.0f, 255.0f, "", 58.0f);
  (void)widgets::checkbox(ui, o.anti_alias, "Anti-alias");
  (void)widgets::checkbox(ui, o.contiguous, "Contiguous");
  (void)widgets::checkbox(ui, o.sample_all_layers, "Sample All Layers");
  panels::separator(ui);
  retouch_ui::opt(ui, "Opacity:");
  retouch_ui::field(ui, o.magic_eraser_opacity, 1.0f, 100.0f, "%", 62.0f);
}

// A click erases the pixels like the clicked one.
Press magic_eraser_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods) {
  // Read at the moment of the click, so a change in the bar counts from the next click on.
  const ToolOptions& o = options(c);
  // Rounding down picks the pixel that contains the pointer: 12.7 becomes 12, and -0.3 becomes -1,
  // where truncation would give pixel 0. The opacity is sent as the percentage shown in the bar,
  // not as a fraction.
  retouch_ui::run_reporting(c, "paint.magicEraser",
                            json::Object{{"x", canvas::number(std::floor(e.x))},
                                         {"y", canvas::number(std::floor(e.y))},
                                         {"tolerance", double(o.tolerance)},
                                         {"antiAlias", o.anti_alias},
                                         {"contiguous", o.contiguous},
                                         {"sampleAllLayers", o.sample_all_layers},
                                         {"opacity", double(o.magic_eraser_opacity)}});
  return Press::Done;
}

}  // namespace

const ToolSpec& magic_eraser_tool() {
  static constexpr ToolSpec kRow{.name = "MagicEraser",
                                 .label = "Magic Eraser Tool",
                                 .key = 'E',
                                 .group = "eraser",
                                 .traits = kPaintsPixels,
                                 .press = magic_eraser_press,
                                 .opacity_key = keeps_opacity,
                                 .options_bar = magic_eraser_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
