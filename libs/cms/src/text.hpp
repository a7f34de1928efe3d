// Text decoding for ICC data: lossy UTF-8 and UTF-16BE, and the quoted form of a signature.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_base/debug_text.hpp"
#include "corvanthel_base/utf8.hpp"

namespace corvanthel_cms::detail {

using corvanthel_base::append_utf8;

// Decodes UTF-8, replacing each maximal invalid subsequence with one U+FFFD.
inline std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  return corvanthel_base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
using corvanthel_base::utf16be_lossy;
// `text` in double quotes with quotes, backslashes and control characters escaped.
inline std::string quoted(const std::string& text) { return corvanthel_base::debug_quote(text); }

}  // namespace corvanthel_cms::detail
