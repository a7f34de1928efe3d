// The small two-row panel beside the pointer that shows the numbers of a gesture changing a
// size (the marquee's width and height, the brush's diameter and hardness), drawn anew in every
// frame of the gesture above everything else, never taking the pointer.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui::canvas {

// The empty advance between a row's label and value that right-aligns the values in a column
// starting 12 points after the widest label, in 1/32 points.
[[nodiscard]] float readout_gap(std::array<float, 2> label_widths,
                                std::array<float, 2> value_widths, std::size_t row);

// Draws the readout `id` with its two labels and values at (x + 16, y + 18) of `position`;
// gives the panel's screen rectangle.
corvanthel_uikit::Rect draw_readout(corvanthel_uikit::Context& ctx, std::string_view id,
                                    std::array<std::string_view, 2> labels,
                                    std::array<std::string, 2> values,
                                    corvanthel_uikit::Vec2 position);

}  // namespace corvanthel_ui::canvas
