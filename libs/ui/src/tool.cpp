#include "corvanthel_ui/tool.hpp"

#include <array>

namespace corvanthel_ui {

namespace {
constexpr std::array<std::string_view, kToolCount> kLabels = {
    "Move Tool",
    "Rectangular Marquee Tool",
    "Elliptical Marquee Tool",
    "Lasso Tool",
    "Polygonal Lasso Tool",
    "Magnetic Lasso Tool",
    "Magic Wand Tool",
    "Crop Tool",
    "Eyedropper Tool",
    "Ruler Tool",
    "Note Tool",
    "Count Tool",
    "Brush Tool",
    "Pencil Tool",
    "Mixer Brush Tool",
    "Eraser Tool",
    "Background Eraser Tool",
    "Magic Eraser Tool",
    "Gradient Tool",
    "Paint Bucket Tool",
    "Horizontal Type Tool",
    "Vertical Type Tool",
    "Hand Tool",
    "Zoom Tool",
    "Spot Healing Brush Tool",
    "Healing Brush Tool",
    "Patch Tool",
    "Content-Aware Move Tool",
    "Clone Stamp Tool",
    "History Brush Tool",
    "Blur Tool",
    "Sharpen Tool",
    "Smudge Tool",
    "Dodge Tool",
    "Burn Tool",
    "Sponge Tool",
    "Quick Selection Tool",
    "Object Selection Tool",
    "Pen Tool",
    "Freeform Pen Tool",
    "Curvature Pen Tool",
    "Add Anchor Point Tool",
    "Delete Anchor Point Tool",
    "Convert Point Tool",
    "Path Selection Tool",
    "Direct Selection Tool",
    "Rectangle Tool",
    "Ellipse Tool",
    "Triangle Tool",
    "Polygon Tool",
    "Line Tool",
    "Custom Shape Tool",
    "Slice Tool",
    "Slice Select Tool",
};
}  // namespace

std::string_view label(Tool tool) { return kLabels.at(static_cast<std::size_t>(tool)); }

}  // namespace corvanthel_ui
