#include "corvanthel_base/utf8.hpp"

#include <cstdint>

namespace corvanthel_base {
namespace {

// Decodes the code point starting at text[i]; returns its length, or 0 when malformed.
std::size_t decode(std::string_view text, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<std::uint8_t>(text[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp, min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<std::uint8_t>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  char32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = decode(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  // Leading: decode forward.
  std::size_t start = 0;
  char32_t cp;
  while (start < text.size()) {
    const std::size_t n = decode(text, start, cp);
    if (n == 0 || !is_unicode_whitespace(cp)) break;
    start += n;
  }
  // Trailing: step back to the start of each code point.
  std::size_t end = text.size();
  while (end > start) {
    std::size_t s = end - 1;
    while (s > start && (static_cast<std::uint8_t>(text[s]) & 0xC0) == 0x80) --s;
    const std::size_t n = decode(text, s, cp);
    if (n == 0 || s + n != end || !is_unicode_whitespace(cp)) break;
    end = s;
  }
  return text.substr(start, end - start);
}

}  // namespace corvanthel_base
