// Case mapping on ICU's root locale.
#include "core/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "corvanthel_base/utf8.hpp"

namespace corvanthel_engine::unicode_case {

// Maps the text as a whole, so rules that look at neighbouring letters apply: a capital sigma that
// ends a word becomes the final form, while append_lower, given it alone, yields the ordinary one.
std::string lower(std::string_view text) {
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return;
  }
  UChar in[2];
  std::int32_t n = 0;
  UBool error = false;
  U16_APPEND(in, n, 2, static_cast<UChar32>(c), error);
  // The macro reports a value beyond U+10FFFF, which has no UTF-16 form; it is handed on unmapped.
  if (error) {
    corvanthel_base::append_utf8(out, c);
    return;
  }
  // A full mapping is at most three characters, six UTF-16 units.
  UChar mapped[8];
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name selects the root locale. U+0130 becomes "i" and a combining dot, so m is
  // 2 for one character read.
  const std::int32_t m = u_strToLower(mapped, 8, in, n, "", &status);
  if (U_FAILURE(status)) {
    corvanthel_base::append_utf8(out, c);
    return;
  }
  // U16_NEXT moves i itself, by two units for a surrogate pair.
  for (std::int32_t i = 0; i < m;) {
    UChar32 cp;
    U16_NEXT(mapped, i, m, cp);
    corvanthel_base::append_utf8(out, static_cast<char32_t>(cp));
  }
}

// The numeric type takes in more than decimal digits, for example fractions and superscripts.
bool is_word_char(char32_t c) {
  if (c == U'_') return true;
  const auto cp = static_cast<UChar32>(c);
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace corvanthel_engine::unicode_case
