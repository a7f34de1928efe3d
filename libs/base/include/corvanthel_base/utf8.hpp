// UTF-8: checks, lossy decoding, encoding of code points and trimming of Unicode white space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvanthel_base {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);
inline bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  return is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The length (1 to 4) of the well-formed sequence that starts at text[i], or 0 when it is
// malformed; then `skip` is the length of its maximal malformed prefix, the bytes that lossy
// decoding replaces by one U+FFFD.
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::size_t& skip);

// `bytes` as UTF-8 text, with one U+FFFD in place of each maximal malformed sequence.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 encoding of code point `cp` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// True for the code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// UTF-16 code units as UTF-8 text: a surrogate pair gives its code point, an unpaired surrogate
// one U+FFFD.
std::string utf16_lossy(std::span<const std::uint16_t> units);
// The same for UTF-16 big-endian bytes; a last odd byte is dropped.
std::string utf16be_lossy(std::span<const std::uint8_t> bytes);

// `text` without Unicode white space at either end. `text` must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace corvanthel_base
