// The Crop tool's box on the canvas: drawn, moved and resized by its edges and corners, held to
// the tool's width-to-height ratio when one is chosen. The box lives in `UiState::crop_rect`
// (document pixels); the gesture under way in `AppInterface::crop_drag`. Interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool_events.hpp"

namespace corvanthel_uikit {
enum class CursorIcon : std::uint8_t;
}

namespace corvanthel_ui::crop_ui {

// x0, y0, x1, y1 in document pixels.
using Box = std::array<double, 4>;
using Point = std::array<double, 2>;

// Drawing a new box from `origin`; `previous` is the box as it was at the press.
struct NewBox {
  std::optional<Box> previous;
  Point origin = {0, 0};
  Point latest = {0, 0};
  friend bool operator==(const NewBox&, const NewBox&) = default;
};
struct MoveBox {
  Box start_box{};
  Point press = {0, 0};
  friend bool operator==(const MoveBox&, const MoveBox&) = default;
};
// Dragging an edge or a corner: −1 the left (top) edge, +1 the right (bottom) one, 0 neither.
struct ResizeBox {
  Box start_box{};
  Point press = {0, 0};
  std::int8_t side_x = 0;
  std::int8_t side_y = 0;
  friend bool operator==(const ResizeBox&, const ResizeBox&) = default;
};
using CropDrag = std::variant<NewBox, MoveBox, ResizeBox>;

// What a point of the box is: an edge band (with its sides), the inside or the outside.
struct CropHit {
  enum class Kind : std::uint8_t { EdgeZone, InsideBox, OutsideBox };
  Kind kind = Kind::OutsideBox;
  std::int8_t side_x = 0;
  std::int8_t side_y = 0;
  friend bool operator==(const CropHit&, const CropHit&) = default;
};

// The part of `box` at `p` for a pick radius `r` (document pixels): the edge bands reach `r`
// outside and at most a quarter of the box inside, the nearer edge winning (left and top on a
// tie).
[[nodiscard]] CropHit hit(const Box& box, Point p, double r);
// The pointer shape of the Crop tool at `p`; none when another tool is current or there is no
// box and no gesture.
[[nodiscard]] std::optional<corvanthel_uikit::CursorIcon> cursor(const DocumentsView& view,
                                                                 Point p);
// Takes every canvas pointer event while the Crop tool is current (true), starting, following
// and ending the box gestures; false for any other tool, whose events clear the gesture.
bool pointer(const EditContext& c, canvas::ToolEvent event, canvas::Mods mods);
// Sets the box from the gesture for the pointer at `p`.
void update(const EditContext& c, Point p, canvas::Mods mods);
// The start box with the given sides moved by `delta`: about the middle when `centred`, held to
// width / height = `ratio` when `has_ratio` (and the ratio is finite and positive), the corners
// put in order.
[[nodiscard]] Box resized(const Box& start, std::int8_t side_x, std::int8_t side_y, Point delta,
                          bool has_ratio, bool centred, double ratio);

// The Crop tool's gesture under way; none between gestures: the tool's row of the interface's
// gesture rows.
[[nodiscard]] std::optional<CropDrag>& crop_drag(AppInterface& ui);
[[nodiscard]] const std::optional<CropDrag>& crop_drag(const AppInterface& ui);

// The crop tool's ratio text as (width part, height part): "original" gives the document's
// `width` and `height`; otherwise the two decimal numbers either side of the first ":", each
// trimmed of white space, as read (zero, negative and infinite included); none for any other
// text.
[[nodiscard]] std::optional<std::pair<double, double>> crop_ratio(std::string_view text,
                                                                  double width, double height);

}  // namespace corvanthel_ui::crop_ui
