// UTF-8 checks and trimming of Unicode white space.
#pragma once

#include <string_view>

namespace corvanthel_base {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// True for the code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// `text` without Unicode white space at either end. `text` must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace corvanthel_base
