// The Pencil Tool.
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

// Returns one compile-time table row that outlives each call, so callers may keep the reference.
// The tool has no handlers of its own here: its behaviour comes from trait flags, a stroke finish
// that names the "paint.pencil" command, and the shared brush opacity and pencil options hooks.
const ToolSpec& pencil_tool() {
  static constexpr ToolSpec kRow{.name = "Pencil",
                                 .label = "Pencil Tool",
                                 .key = 'B',
                                 .group = "brush",
                                 .traits = kStroke | kLiveStroke | kAltEyedropper |
                                           kAltSampleCursor | kPainting | kTipHardness |
                                           kEveryMove | kAutoErase | kKeptBar | kPaintsPixels,
                                 .finish = Finish::Stroke,
                                 .stroke_command = "paint.pencil",
                                 .opacity_key = brush_opacity,
                                 .options_bar = pencil_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
