// The canvas scrollbars along the bottom and right edges, and the clamp that keeps a view on
// its image. Both work on a document's view in image pixels. Called on the interface thread.
#pragma once

#include <array>
#include <optional>

#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_uikit/id.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui {

struct Tokens;

namespace scrollbars {

using corvanthel_uikit::Rect;

// Pulls the view's centre back so that the image covers the canvas where it can, and centres
// an axis on which the whole image is visible. Returns whether it moved the centre by more than
// 0.001 image pixels (else the view is left untouched).
bool clamp_view(canvas::ViewRef view, float width, float height);

// A thumb drag in progress, kept in the toolkit's temporary memory under the bar's id: the
// scroll range when the drag began, the visible centre along the bar's axis then, and the
// grab offset along the track.
struct Drag {
  float range_start = 0.0f, range_end = 0.0f, center = 0.0f, grab = 0.0f;
};

// One bar's geometry: the bar's rectangle, the visible range (a, b) along its axis in image
// pixels (horizontal: in screen orientation when mirrored), the scroll range in use and the
// thumb's offset and length along the track in points.
struct Bar {
  Rect rect;
  float a = 0.0f, b = 0.0f;
  float range_start = 0.0f, range_end = 0.0f;
  float offset = 0.0f, thumb = 0.0f;
  [[nodiscard]] float track() const;
  // The thumb before its 3-point inset.
  [[nodiscard]] Rect thumb_rect(int axis) const;
};
struct Layout {
  std::array<std::optional<Bar>, 2> bars;  // horizontal, vertical
  std::optional<Rect> corner;              // the square between two bars
};
// The bars a view needs in `canvas` (none for a zoom that is not a positive finite number),
// with the frozen ranges of the drags in progress.
[[nodiscard]] Layout layout(Rect canvas, float zoom, std::array<float, 2> center,
                            std::array<std::uint32_t, 2> doc_size, bool mirrored,
                            const std::array<std::optional<Drag>, 2>& drags = {});

// The id of a bar (axis 0 horizontal, 1 vertical) of the canvas `canvas_id`.
[[nodiscard]] corvanthel_uikit::Id bar_id(corvanthel_uikit::Id canvas_id, int axis);

// Draws the bars, applies clicks and thumb drags to the view, and returns whether the pointer
// hovers a bar or a bar is being dragged.
bool show(corvanthel_uikit::Ui& ui, Rect canvas, canvas::ViewRef view, bool mirrored,
          corvanthel_uikit::Id canvas_id, const Tokens& tokens);

}  // namespace scrollbars
}  // namespace corvanthel_ui
