// Comparing option texts that callers may write in any letter case.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvanthel_algo {

// Whether `text` equals `lower` (written in lower case) once its ASCII letters A to Z are
// lowered; other bytes compare as they are.
inline bool equals_ascii_lowered(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace corvanthel_algo
