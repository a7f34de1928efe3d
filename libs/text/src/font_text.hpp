// Text helpers shared by the font modules.
#pragma once

#include <string>
#include <string_view>

namespace corvanthel_text::fonts {

// The Unicode lowercase of a UTF-8 text (root locale), used for family lookups and sorting.
[[nodiscard]] std::string lowercase(std::string_view s);

}  // namespace corvanthel_text::fonts
