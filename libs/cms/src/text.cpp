/*
 * Turns UTF-16BE bytes into UTF-8, writing U+FFFD for each surrogate without a partner; an odd
 * final byte is ignored.
 */
#include "text.hpp"

namespace corvanthel_cms::detail {

std::string utf16be_lossy(std::span<const std::uint8_t> b) {
  std::string out;
  const std::size_t units = b.size() / 2;
  std::size_t i = 0;
  while (i < units) {
    const char32_t u = (char32_t(b[2 * i]) << 8) | b[2 * i + 1];
    ++i;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i < units) {
        const char32_t v = (char32_t(b[2 * i]) << 8) | b[2 * i + 1];
        if (v >= 0xDC00 && v <= 0xDFFF) {
          ++i;
          // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          continue;
        }
      }
      // `v` has not been consumed, so the next pass decodes it on its own.
      append_utf8(out, 0xFFFD);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace corvanthel_cms::detail
