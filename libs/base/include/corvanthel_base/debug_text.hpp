// Debug text of strings, shared by the debug forms and messages of every library.
#pragma once

#include <string>
#include <string_view>

namespace corvanthel_base {

// `text` in double quotes as its debug form shows it: '"' and '\' get a backslash, tab, line
// feed, carriage return and NUL become \t \n \r \0, other control characters \u{1f}; every
// other byte is kept as it is.
std::string debug_quote(std::string_view text);

}  // namespace corvanthel_base
