#include "corvanthel_text/fonts.hpp"

#include <array>
#include <utility>

namespace corvanthel_text::fonts {

FontGuess guess_from_postscript(std::string_view postscript_name) {
  FontGuess out;
  const std::size_t hyphen = postscript_name.find('-');
  std::string_view family = postscript_name.substr(0, hyphen);
  for (std::string_view suffix : {"MT", "PS", "Std", "Pro"}) {
    if (family.size() > suffix.size() && family.ends_with(suffix)) {
      family.remove_suffix(suffix.size());
      break;
    }
  }
  out.family = std::string(family);
  if (hyphen == std::string_view::npos) return out;
  std::string style;
  for (char c : postscript_name.substr(hyphen + 1)) {
    style += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // Longer words first, so that "semibold" is not read as "bold".
  static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 17> kWeights{{
      {"extralight", 200}, {"ultralight", 200}, {"extrabold", 800}, {"ultrabold", 800},
      {"semibold", 600},   {"demibold", 600},   {"hairline", 100},  {"regular", 400},
      {"medium", 500},     {"black", 900},      {"heavy", 900},     {"light", 300},
      {"thin", 100},       {"bold", 700},       {"demi", 600},      {"book", 400},
      {"normal", 400},
  }};
  for (const auto& [word, weight] : kWeights) {
    if (style.find(word) != std::string::npos) {
      out.weight = weight;
      break;
    }
  }
  out.italic = style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
  return out;
}

}  // namespace corvanthel_text::fonts
