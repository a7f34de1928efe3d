// Helpers the widget painters share: the current tokens of a region, the small corner radius
// in whole points, and colours scaled channel by channel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui::paint_util {

inline Tokens tokens_of(const corvanthel_uikit::Ui& u) {
  return Tokens::get(const_cast<corvanthel_uikit::Context&>(u.ctx()));
}

inline corvanthel_uikit::Rounding small_radius(const Tokens& t) {
  return corvanthel_uikit::Rounding::same(std::min(std::round(t.radius_sm), 255.0f));
}

// Each channel, alpha included, times f, rounded: darker and more transparent.
inline corvanthel_uikit::Color32 scaled(corvanthel_uikit::Color32 c, float f) {
  auto m = [f](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(float(v) * f + 0.5f)));
  };
  return corvanthel_uikit::Color32::from_rgba_premultiplied(m(c.r), m(c.g), m(c.b), m(c.a));
}

}  // namespace corvanthel_ui::paint_util
