// The digit keys of the painting and layer tools: "5" sets 50 % opacity, "0" 100 %, two digits
// typed within 800 ms set their two-digit value ("4" then "5": 45 %); with Shift they set the
// flow (or the layer's fill). Called by the per-frame key handling.
#pragma once

#include <cstdint>
#include <optional>

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {

namespace opacity_keys {

// The last digit typed, with its Shift state and time in milliseconds.
struct Digit {
  bool shift = false;
  std::uint8_t digit = 0;
  double at_ms = 0.0;
  friend bool operator==(const Digit&, const Digit&) = default;
};

// Two digits pair only within this many milliseconds.
inline constexpr double kPairMs = 800.0;

// The percentage digit `d` typed at `now_ms` sets, given the last digit (which it updates):
// paired with it, 10 × last + d (and the state clears); alone, 10 × d with 0 meaning 100.
[[nodiscard]] std::uint32_t value(std::optional<Digit>& last, bool shift, std::uint8_t d,
                                  double now_ms);

// Takes this frame's digit presses (without Alt, Control or Command) and applies each for the
// current tool at time `now_ms`.
void handle(const EditContext& c, corvanthel_uikit::Context& ctx, double now_ms);

}  // namespace opacity_keys
}  // namespace corvanthel_ui
