/*
 * Checks, repairs, trims and builds UTF-8 text and converts UTF-16 to it. One function judges the
 * sequence at a given position, and validation, repair and decoding advance by the length it
 * returns. Malformed input is either reported or replaced with U+FFFD, while trimming stops at it.
 */
#include "corvanthel_base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace corvanthel_base {
namespace {

// Decodes the well-formed code point starting at text[i]; returns its length, or 0.
std::size_t decode(std::string_view text, std::size_t i, char32_t& out) {
  std::size_t skip = 0;
  const std::size_t len = utf8_sequence(text, i, skip);
  if (len == 0) return 0;
  const auto b0 = static_cast<std::uint8_t>(text[i]);
  // Indexed by sequence length, the mask strips the length marker from the lead byte. E2 82 AC
  // keeps 2 from the lead, then becomes 0x82 and finally 0x20AC.
  static constexpr std::uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = b0 & kLeadMask[len];
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
  out = cp;
  return len;
}

}  // namespace

// Needs i < text.size(). A malformed start returns 0 and sets skip to the number of bytes to pass
// over, at least 1; on success skip is left alone.
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::size_t& skip) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  // C0 and C1 could only begin overlong forms, so they end in the error branch together with stray
  // continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    skip = 1;
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= text.size()) {
      skip = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(text[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      // The offending byte is not counted, since it may start a sequence of its own: E2 41 skips
      // one byte and keeps the 41.
      skip = k;
      return 0;
    }
  }
  return len;
}

bool is_valid_utf8(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0, skip = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    if (n - i >= 8) {
      // Copying avoids an unaligned read, and the mask tests the top bit of each byte, so byte
      // order does not matter.
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t len = utf8_sequence(text, i, skip);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0, run = 0, skip = 0;
  while (i < bytes.size()) {
    if (std::size_t len = utf8_sequence(bytes, i, skip)) {
      i += len;
      continue;
    }
    // Well-formed bytes are copied as whole runs; run marks where the uncopied stretch begins.
    out.append(bytes.data() + run, i - run);
    out += "\xEF\xBF\xBD";
    i += skip;
    run = i;
  }
  out.append(bytes.data() + run, bytes.size() - run);
  return out;
}

// Expects a scalar value and does not check for surrogates; utf16_decode replaces unpaired ones
// first. 0xE9 becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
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
    // A length that misses end means stray continuation bytes follow, as in 20 80, where the space
    // ends one byte early.
    if (n == 0 || s + n != end || !is_unicode_whitespace(cp)) break;
    end = s;
  }
  return text.substr(start, end - start);
}

namespace {

// Decodes `count` units read by `unit(i)`.
template <typename Unit>
std::string utf16_decode(std::size_t count, Unit unit) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t u = unit(i);
    // D83D DE00 combines to 0x10000 + 0xF400 + 0x200 = 0x1F600. A high surrogate without a low one
    // falls through, and the next unit is then read on its own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char32_t lo = unit(i + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, u >= 0xD800 && u <= 0xDFFF ? U'\uFFFD' : u);
  }
  return out;
}

}  // namespace

std::string utf16_lossy(std::span<const std::uint16_t> units) {
  return utf16_decode(units.size(), [&](std::size_t i) { return char32_t{units[i]}; });
}

std::string utf16be_lossy(std::span<const std::uint8_t> bytes) {
  // Halving the byte count leaves out an odd last byte.
  return utf16_decode(bytes.size() / 2, [&](std::size_t i) {
    return static_cast<char32_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  });
}

}  // namespace corvanthel_base
