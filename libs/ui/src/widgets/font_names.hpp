// The names under which font families are listed: the system's localized name when it has
// one, else the common Chinese name for well-known Chinese families, else the family itself.
// Safe from any thread; answers are cached for the life of the process.
#pragma once

#include <string>
#include <string_view>

namespace corvanthel_ui::font_names {

[[nodiscard]] std::string display_name(std::string_view family);

}  // namespace corvanthel_ui::font_names
