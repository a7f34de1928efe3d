// Rulers along the canvas's top and left edges, the document's guides and grid, the guide under
// a point, and the guide command a finished guide drag makes. Called on the interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_doc {
struct Guides;
}
namespace corvanthel_uikit {
class Painter;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

struct Tokens;

namespace rulers {

using corvanthel_uikit::Color32;
using corvanthel_uikit::Vec2;

enum class Unit : std::uint8_t { Pixels, Inches, Cm, Mm, Points, Picas, Percent };
// "pixels", "inches", "cm", "mm", "points", "picas", "percent"; pixels for anything else.
[[nodiscard]] Unit unit_from(std::string_view text);
enum class LineStyle : std::uint8_t { Lines, DashedLines, Dots };
// "lines", "dashedLines", "dots"; lines for anything else.
[[nodiscard]] LineStyle line_style_from(std::string_view text);

enum class Orientation : std::uint8_t { Horizontal, Vertical };
// "horizontal", "vertical".
[[nodiscard]] std::string_view name(Orientation o);

// The document the rulers and grid measure: resolution in pixels per inch and size in pixels.
// Without an active document the rulers measure 72 pixels per inch and a 1 × 1 document.
struct DocMetrics {
  double resolution = 72.0;
  std::uint32_t width = 1, height = 1;
};

// Points per inch: 72.27 for the "traditional" point size, else 72.
[[nodiscard]] double points_per_inch(std::string_view point_size);
// The size of one unit in document pixels; percent refers to `extent` (the width on the top
// ruler, the height on the left one).
[[nodiscard]] double unit_size(Unit unit, double resolution, double extent, double ppi);
// The step between labelled ticks, in units, keeping them at least 60 points apart.
[[nodiscard]] double major_step(Unit unit, double unit_px, float zoom);

// One labelled tick of a ruler and its nine minor ticks: positions along the ruler's axis in
// screen points.
struct Tick {
  float pos = 0.0f;
  std::string label;
  std::vector<float> minor;  // k = 1..9; the fifth is the long one
};
// The ticks of the top ruler (axis 0) or the left ruler (axis 1) of a canvas whose rulers sit
// in `rect` (the offered rectangle: bands of 16 points along its top and left edges).
[[nodiscard]] std::vector<Tick> ticks(int axis, Unit unit, const canvas::ViewXform& xform,
                                      corvanthel_uikit::Rect rect, const DocMetrics& doc,
                                      double ppi);

// A guide being dragged: a new one out of a ruler, or an existing one moved.
struct GuideDrag {
  enum class Kind : std::uint8_t { New, Move };
  Kind kind = Kind::New;
  std::size_t index = 0;
  double position = 0.0;
  Orientation orientation = Orientation::Horizontal;
  friend bool operator==(const GuideDrag&, const GuideDrag&) = default;
};

// The guide within 4 screen points of the document point (x, y): vertical guides first, each
// list in order, the first in reach (not the nearest). None when guides are hidden or locked.
[[nodiscard]] std::optional<std::pair<Orientation, std::size_t>> guide_at(
    const corvanthel_doc::Guides& guides, bool visible, bool locked, float zoom, double x,
    double y);

// The guide command of a finished drag on a document of `width` × `height` pixels: a guide
// inside the document is created or moved to its position rounded to three decimals; a moved
// guide dragged off the document is deleted; a new one dropped outside makes nothing.
struct GuideCommand {
  std::string id;
  corvanthel_base::json::Value params;
  // A new guide: the caller shows guides afterwards, whatever the command's result.
  bool show_guides = false;
};
[[nodiscard]] std::optional<GuideCommand> finish_drag(const GuideDrag& drag, std::uint32_t width,
                                                      std::uint32_t height);

// The grid's lines in document pixels (minor ones fall under major ones too), skipped once
// closer than 6 points on screen, never on the document's edges; only those within `visible`
// (document pixels: min x, min y, max x, max y) are listed.
struct GridSettings {
  double every = 1.0;
  Unit unit = Unit::Inches;
  std::uint32_t subdivisions = 4;
  Color32 color = Color32::from_rgb(0x8c, 0x8c, 0x8c);
  LineStyle style = LineStyle::Lines;
};
struct GridLines {
  std::vector<double> minor_x, minor_y, major_x, major_y;
};
[[nodiscard]] GridLines grid_lines(const GridSettings& grid, const DocMetrics& doc, float zoom,
                                   double ppi, std::array<double, 4> visible);
// The minor lines' colour: the grid colour at 45 % (premultiplied, alpha 115).
[[nodiscard]] Color32 minor_color(Color32 grid);

// One straight line in a line style: dashes of 4 points with gaps of 3, or dots every 3 points.
void styled_line(const corvanthel_uikit::Painter& painter, corvanthel_uikit::Stroke stroke,
                 LineStyle style, Vec2 a, Vec2 b);
// The guides across the painter's clip rectangle (a moved guide is drawn at its drag position
// instead), and the guide being dragged even when guides are hidden.
void draw_guides(const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xform,
                 const corvanthel_doc::Guides& guides, bool visible,
                 const std::optional<GuideDrag>& drag, Color32 color, LineStyle style);
void draw_grid(const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xform,
               const GridSettings& grid, const DocMetrics& doc, double ppi);

// Draws both rulers in the bands of `rect`, the pointer marker, and runs guide drags out of
// them in `drag`; returns the drag that ended this frame, for `finish_drag`.
std::optional<GuideDrag> draw_rulers(corvanthel_uikit::Ui& ui, corvanthel_uikit::Rect rect,
                                     const canvas::ViewXform& xform, Unit unit,
                                     const DocMetrics& doc, double ppi, const Tokens& tokens,
                                     std::optional<GuideDrag>& drag);

}  // namespace rulers
}  // namespace corvanthel_ui
