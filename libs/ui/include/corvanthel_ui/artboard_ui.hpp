// Artboards in the interface: the artboard section of the Properties panel (preset, size,
// position and background rows), the outlines and names drawn over the canvas, and the screen
// rectangles of the pasteboard, the canvas outside every artboard. Interface thread only.
#pragma once

#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc
namespace corvanthel_uikit {
class Context;
class Painter;
class Ui;
}  // namespace corvanthel_uikit
namespace corvanthel_ui {
class CommandDoor;
struct DocumentsView;
}  // namespace corvanthel_ui
namespace corvanthel_ui::canvas {
struct ViewXform;
}

namespace corvanthel_ui::artboard_ui {

// The five rows of an artboard layer's section; fills `pending` with the "layer.artboard.set"
// parameters of the row changed this frame (a later row replaces an earlier one's).
void rows(corvanthel_uikit::Ui& ui, const corvanthel_doc::Layer& layer,
          corvanthel_base::json::Value& pending);

// The artboard section of the Properties panel; runs the frame's "layer.artboard.set" through
// the command door.
void properties(CommandDoor& door, corvanthel_uikit::Ui& ui, const corvanthel_doc::Layer& layer);

// The outlines and names of the active document's artboards, the active one in the accent
// colour.
void draw_frames(const DocumentsView& view, corvanthel_uikit::Context& ctx,
                 const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf);

// The screen rectangles of the canvas outside every artboard, strip by strip from the left and
// top to bottom within a strip; they never overlap.
[[nodiscard]] std::vector<corvanthel_uikit::Rect> pasteboard_rects(
    const canvas::ViewXform& xf, const corvanthel_doc::Document& doc);

}  // namespace corvanthel_ui::artboard_ui
