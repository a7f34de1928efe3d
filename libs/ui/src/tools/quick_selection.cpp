// The Quick Selection Tool.
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Draws the options bar and leaves its BarBrush argument unused. Both checkboxes edit ToolOptions
// fields that quick_select sends along with the stroke.
void quick_selection_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  ToolOptions& o = options(c);
  retouch_ui::sample_all(ui, o);
  (void)widgets::checkbox(ui, o.enhance_edge, "Enhance Edge");
  retouch_ui::alt_label(ui, "{key} to subtract");
  panels::separator(ui);
  retouch_ui::select_subject(c, ui);
}

// Receives a finished drag and passes on its points and modifier keys; holding Alt makes
// quick_select subtract, which is what the bar's label announces.
void quick_selection_end(const EditContext& c, const DragEnd& d) {
  retouch_ui::quick_select(c, d.points, d.mods);
}

}  // namespace

// The row is static and constexpr, so the returned reference stays valid while the program runs,
// and the two hooks have to be functions known at compile time.
const ToolSpec& quick_selection_tool() {
  static constexpr ToolSpec kRow{.name = "QuickSelection",
                                 .label = "Quick Selection Tool",
                                 .key = 'W',
                                 .group = "select",
                                 .slot_place = 1,
                                 .traits = kPainting | kEveryMove,
                                 .tip = TipCrosshair::Never,
                                 .badge = Badge::QuickSelection,
                                 .preview = Preview::Trail,
                                 .trail_shade = 40,
                                 .drag_end = quick_selection_end,
                                 .options_bar = quick_selection_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
