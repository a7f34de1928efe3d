// The Gradient Tool.
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/gradient_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// The live mode takes the pointer; with the classic mode the drag paints on release.
Press gradient_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  // The result of pointer decides who owns the gesture: true ends the press here, false passes it
  // on as an ordinary drag.
  return gradient_ui::pointer(c, e, mods) ? Press::Done : Press::Drag;
}

bool gradient_drag(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  // A false result reports the move as not handled, which is the case when the press was passed
  // on.
  return gradient_ui::pointer(c, e, mods);
}

bool gradient_release(const EditContext& c, const canvas::ToolEvent& e) {
  // A release handler receives no modifiers, so those stored in the live gradient state are used
  // instead.
  return gradient_ui::pointer(c, e, gradient_ui::live_gradient(c.ui).mods);
}

void gradient_overlay(const DocumentsContext& c, corvanthel_uikit::Context& ctx,
                      const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf) {
  // The overlay code takes a DocumentsView, so one is built from the context's documents and
  // interface for this call.
  gradient_ui::draw_overlay(DocumentsView(c.docs, c.ui), ctx, painter, xf);
}

}  // namespace

const ToolSpec& gradient_tool() {
  // Finish and preview are set beside the pointer handlers because gradient_press can return
  // Press::Drag, and such a drag is not served by gradient_ui::pointer.
  static constexpr ToolSpec kRow{.name = "Gradient",
                                 .label = "Gradient Tool",
                                 .key = 'G',
                                 .group = "fill",
                                 .traits = kAltEyedropper | kSnapsAngle,
                                 .finish = Finish::Gradient,
                                 .preview = Preview::GradientLine,
                                 .press = gradient_press,
                                 .drag = gradient_drag,
                                 .release = gradient_release,
                                 .opacity_key = fill_opacity,
                                 .overlay = gradient_overlay,
                                 .options_bar = gradient_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
