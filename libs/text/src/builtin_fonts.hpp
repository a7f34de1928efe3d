// The font files built into the program, in registration order: Inter Regular, Medium and
// SemiBold, and JetBrains Mono Regular.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace corvanthel_text::fonts {

[[nodiscard]] std::array<std::span<const std::uint8_t>, 4> builtin_fonts();

}  // namespace corvanthel_text::fonts
