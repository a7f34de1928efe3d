// Internal: sizes in decimal units for messages.
#pragma once

#include <cstddef>
#include <string>

namespace corvanthel_format::read::detail {

// "999 bytes", "1.00 KB", "1.50 MB", ... up to TB (powers of 1000, at most four divisions).
std::string readable_size(std::size_t len);

}  // namespace corvanthel_format::read::detail
