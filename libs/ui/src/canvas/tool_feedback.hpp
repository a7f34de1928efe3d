// Feedback that stays visible on any image: marching ants along outlines, the selection-mode
// badges beside the pointer, paths with a dark halo and the points of an ellipse outline. Screen
// points throughout; interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Context;
class Painter;
struct Modifiers;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::tool_feedback {

using corvanthel_uikit::Vec2;

// (10 × input time) mod 8; asks for a repaint after 100 ms.
[[nodiscard]] float ants_phase(corvanthel_uikit::Context& ctx);
// A 1-point white polyline (closed: the first point repeated), then black dashes 4 long with
// gaps 4 long along it, offset by `phase`.
[[nodiscard]] std::vector<corvanthel_uikit::Shape> ants(const std::vector<Vec2>& points,
                                                        bool closed, float phase);

// Which badge a tool shows: none, the selection tools' (from the modifiers or the selection
// mode), Quick Selection's (add, subtract with Alt) or Object Selection's (none without Shift or
// Alt).
enum class Badge : std::uint8_t { None, Selection, QuickSelection, ObjectSelection };

inline constexpr std::uint8_t kAdd = 0, kSubtract = 1, kIntersect = 2, kNoBadge = 255;
// The badge a press would show: for the selection tools, from the modifiers or, without one,
// the selection mode (0 new, 1 add, 2 subtract, 3 intersect).
[[nodiscard]] std::uint8_t badge(Badge kind, const corvanthel_uikit::Modifiers& modifiers,
                                 std::uint8_t selection_mode);
// The glyph's segments: "+", "−" or "×" of half size `r` at (x, y).
[[nodiscard]] std::vector<std::array<Vec2, 2>> badge_glyph(std::uint8_t kind, float x, float y,
                                                           float r);
// Draws the badge beside the pointer (30, 11 points off) unless `placed`.
void draw_badge(const corvanthel_uikit::Painter& painter, std::uint8_t kind, bool placed, float x,
                float y);
// A 3-point black halo at alpha 150 under a 1-point line in `color`.
[[nodiscard]] std::array<corvanthel_uikit::Shape, 2> contrast_path(const std::vector<Vec2>& points,
                                                                   bool closed,
                                                                   corvanthel_uikit::Color32 color);
// The points of the ellipse inscribed in (min, max): (|rx| + |ry|) / 2 of them, 16 to 256.
[[nodiscard]] std::vector<Vec2> ellipse_points(Vec2 min, Vec2 max);

}  // namespace corvanthel_ui::tool_feedback
