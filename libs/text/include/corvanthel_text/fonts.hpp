// Font names: what a PostScript font name tells of its family, weight and slant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvanthel_text::fonts {

struct FontGuess {
  std::string family;
  std::uint16_t weight = 400;
  bool italic = false;
  friend bool operator==(const FontGuess&, const FontGuess&) = default;
};

// The family is the part before the first hyphen without a trailing "MT", "PS", "Std" or
// "Pro"; weight words after the hyphen give the weight (400 when none is known) and "italic" or
// "oblique" the slant. "ArialMT-BoldItalic" gives "Arial", 700, italic.
[[nodiscard]] FontGuess guess_from_postscript(std::string_view postscript_name);

}  // namespace corvanthel_text::fonts
