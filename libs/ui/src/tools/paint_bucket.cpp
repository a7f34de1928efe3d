// The Paint Bucket Tool.
#include "corvanthel_ui/contexts.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// The whole fill happens on the press: one command is run and Done is returned. The keys set here
// replace any of the same name from bucket_params.
Press bucket_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods) {
  const ToolOptions& o = c.ui.ui_state.tool_options;
  corvanthel_base::json::Object params = bucket_params(o, e);
  // A percentage, not a fraction; the bar's field keeps it between 1 and 100.
  params.insert_or_assign("opacity", double(o.fill_opacity));
  params.insert_or_assign("contents", o.bucket_fill_pattern ? "pattern" : "foreground");
  params.insert_or_assign("target", canvas::paint_target(c));
  (void)c.door.run("paint.bucket", params);
  return Press::Done;
}

}  // namespace

const ToolSpec& paint_bucket_tool() {
  // Static, so the returned reference stays valid for the life of the program.
  static constexpr ToolSpec kRow{
      .name = "PaintBucket",
      .label = "Paint Bucket Tool",
      .key = 'G',
      .group = "fill",
      .traits = kAltEyedropper | kAltSampleCursor | kKeptBar | kPaintsPixels,
      .cursor = spout_icon_cursor,
      .press = bucket_press,
      .opacity_key = fill_opacity,
      .options_bar = bucket_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
