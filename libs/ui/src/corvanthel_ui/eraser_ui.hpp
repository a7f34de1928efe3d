// The Background Eraser's and Magic Eraser's options bars and canvas gestures: a Background
// Eraser stroke and a Magic Eraser click become their commands with the tool options. Interface
// thread.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui::eraser_ui {

// Draws the eraser's controls; false (nothing drawn) for any other tool.
bool options_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, Tool tool);
// Sends "paint.backgroundEraser" for a Background Eraser stroke; false for any other tool.
bool finish_stroke(const EditContext& c, Tool tool, const corvanthel_base::json::Array& points);
// Sends "paint.magicEraser" for a Magic Eraser click; false for any other tool.
bool click(const EditContext& c, Tool tool, double x, double y);

}  // namespace corvanthel_ui::eraser_ui
