// How a region places its children: the main direction, wrapping, and alignment on both axes.
#pragma once

#include <cstdint>

#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {

enum class Direction : std::uint8_t { LeftToRight, RightToLeft, TopDown, BottomUp };

struct Layout {
  Direction main_dir = Direction::TopDown;
  // Start a new row (or column) when the next item does not fit the remaining space.
  bool main_wrap = false;
  // Alignment of each item across the main direction, within its row.
  Align cross_align = Align::Min;
  // Items take the whole cross size (e.g. full-width buttons in a menu).
  bool cross_justify = false;

  static constexpr Layout top_down(Align cross) {
    return {Direction::TopDown, false, cross, false};
  }
  static constexpr Layout bottom_up(Align cross) {
    return {Direction::BottomUp, false, cross, false};
  }
  static constexpr Layout left_to_right(Align cross) {
    return {Direction::LeftToRight, false, cross, false};
  }
  static constexpr Layout right_to_left(Align cross) {
    return {Direction::RightToLeft, false, cross, false};
  }
  [[nodiscard]] constexpr Layout with_main_wrap(bool w) const {
    Layout l = *this;
    l.main_wrap = w;
    return l;
  }
  [[nodiscard]] constexpr Layout with_cross_justify(bool j) const {
    Layout l = *this;
    l.cross_justify = j;
    return l;
  }
  [[nodiscard]] constexpr bool is_horizontal() const {
    return main_dir == Direction::LeftToRight || main_dir == Direction::RightToLeft;
  }
  friend constexpr bool operator==(const Layout&, const Layout&) = default;
};

}  // namespace corvanthel_uikit
