// The analysis tools on the canvas: the Ruler, Count and Note tools' pointer gestures, overlay
// and options bar, and the small pieces their dialogs share. Every change is an engine command
// run through the command door. Interface thread only.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
class Painter;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_ui::canvas {
struct ToolEvent;
struct Mods;
struct ViewXform;
}  // namespace corvanthel_ui::canvas

namespace corvanthel_ui::analysis_ui {

using Point = std::array<double, 2>;

// A ruler as the tools send it: start (the vertex of an angle), end, optional protractor point.
struct RulerPoints {
  Point start = {0.0, 0.0};
  Point end = {0.0, 0.0};
  std::optional<Point> protractor;
  friend bool operator==(const RulerPoints&, const RulerPoints&) = default;
};

// A JSON number of any kind as a double; 0 for anything that is not a number.
[[nodiscard]] double number_value(const corvanthel_base::json::Value& v);

// ---- canvas tools ----

// The hit radius in document pixels: 7 screen points at the active view's zoom (at least 0.01;
// 1 without a view).
[[nodiscard]] double hit_radius(const DocumentsView& view);
// One pointer event of the Ruler, Note or Count tool; true when one of them is active (the event
// is consumed even without a document), false for any other tool.
bool pointer(const EditContext& c, const canvas::ToolEvent& event, const canvas::Mods& mods);
// The ruler, count markers and note icons of the active document over its canvas.
void draw_overlay(const DocumentsView& view, corvanthel_uikit::Context& ctx,
                  const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf);
// A label (translated) and a value with two decimals (empty when absent), then 6 points.
void readout(corvanthel_uikit::Ui& ui, std::string_view label, std::optional<double> value);
// With Shift, the point snapped around `anchor` to the nearest multiple of 45°, keeping its
// distance; without, the point.
[[nodiscard]] Point constrain(Point point, bool shift, Point anchor);
// Sends the ruler ("image.analysis.rulerTool").
void set_ruler(CommandDoor& door, const RulerPoints& ruler);
// The largest of 1, 2, 5 × 10^n not above a fifth of the document's width in scale units.
[[nodiscard]] double suggested_length(const corvanthel_doc::Document& document);

// The bar of the active tool; true for the Ruler, Note and Count tools.
bool options_bar(const EditContext& c, corvanthel_uikit::Ui& ui, Tool tool);

}  // namespace corvanthel_ui::analysis_ui
