// Locale-neutral Unicode case mapping for the commands that compare words and texts without
// case: the lower case of a whole text, and the full lower-case mapping of one character.
#pragma once

#include <string>
#include <string_view>

namespace corvanthel_engine::unicode_case {

// The full Unicode lower case of `text`, as the root locale maps it (invalid UTF-8 read as
// U+FFFD).
[[nodiscard]] std::string lower(std::string_view text);
// Appends the full lower-case mapping of `c` (one to three characters) to `out`, `c` taken on
// its own, without the characters around it.
void append_lower(std::string& out, char32_t c);
// True for a word character: alphabetic or numeric in the Unicode sense, or "_".
[[nodiscard]] bool is_word_char(char32_t c);

}  // namespace corvanthel_engine::unicode_case
