// Text decoding for ICC data: lossy UTF-8 and UTF-16BE, and the quoted form of a signature.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace corvanthel_cms::detail {

// Decodes UTF-8, replacing each maximal invalid subsequence with one U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
// Decodes UTF-16 big-endian code units (an even number of bytes), unpaired surrogates as U+FFFD.
std::string utf16be_lossy(std::span<const std::uint8_t> bytes);
// `text` in double quotes with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text);
// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace corvanthel_cms::detail
