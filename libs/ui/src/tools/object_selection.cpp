// The Object Selection Tool.
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// The controls appear in the order of the calls. o is a reference to the stored options, so
// sample_all works on those and not on a copy.
void object_selection_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  ToolOptions& o = options(c);
  retouch_ui::sample_all(ui, o);
  retouch_ui::opt(ui, "Drag a rectangle around the object");
  panels::separator(ui);
  retouch_ui::select_subject(c, ui);
}

// Only the start, the end and the modifiers of the drag are passed on; the path between them plays
// no part.
void object_selection_end(const EditContext& c, const DragEnd& d) {
  retouch_ui::finish_object_selection(c, d.start, d.end, d.mods);
}

}  // namespace

// There is no press or drag handler: the preview is a box while dragging, and the selection is
// made in object_selection_end.
const ToolSpec& object_selection_tool() {
  static constexpr ToolSpec kRow{.name = "ObjectSelection",
                                 .label = "Object Selection Tool",
                                 .key = 'W',
                                 .group = "select",
                                 .traits = kReposition,
                                 .badge = Badge::ObjectSelection,
                                 .menu = ContextMenu::Selection,
                                 .preview = Preview::Box,
                                 .snaps = Snaps::Points,
                                 .cursor = marked_icon_cursor,
                                 .drag_end = object_selection_end,
                                 .options_bar = object_selection_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
