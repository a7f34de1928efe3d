/*
 * Runs the UTF-8 and UTF-16 helpers and the debug quoting on small tables of inputs with their
 * expected results. The strict check only reports malformed bytes, while the lossy decoders put
 * U+FFFD in their place; lossy UTF-8 output goes back through the strict check. Both UTF-16
 * decoders get the same units, one as 16-bit values and one as big-endian bytes, and must give the
 * same text.
 */
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_base/debug_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanthel_base {
namespace {

TEST(Utf8, Validity) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Literals are split after a hex escape because the escape takes every hex digit that follows:
  // unsplit, the b after \xFF would become part of it.
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},              // é
      {"\xF0\x9F\x98\x80", true},      // U+1F600
      {"\xC3", false},                 // truncated
      {"\xC0\xAF", false},             // overlong '/'
      {"\xED\xA0\x80", false},         // surrogate D800
      {"\xF4\x90\x80\x80", false},     // past U+10FFFF
      {"\x80", false},                 // lone continuation
      {"a\xFF" "b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  8080  ", "8080"},
      {"\t\n80\r", "80"},
      {"\xC2\xA0" "80" "\xE3\x80\x80", "80"},  // no-break space, ideographic space
      {"\xE2\x80\x8B" "80", "\xE2\x80\x8B" "80"},  // zero-width space is not white space
      {"   ", ""},
      {"a b", "a b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << c.text;
}

TEST(Utf8, LossyDecodingReplacesEachMaximalMalformedSequence) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // E2 82 could still begin a valid character, so the two bytes share one replacement. C0 can
  // begin none, and ED allows only 80..9F next, so A0 ends that sequence after its first byte.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                    // truncated three-byte sequence: one replacement
      {"\xE2\x82" "A", r + "A"},
      {"\xF0\x9F\x98", r},                // truncated four-byte sequence
      {"\xC0\xAF", r + r},                 // overlong: lead byte and continuation apart
      {"\xED\xA0\x80", r + r + r},         // surrogate: each byte apart
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.text) << c.bytes;
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.bytes)));
  }
}

TEST(Utf8, EncodesCodePoints) {
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  const Case cases[] = {{U'A', "A"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"}};
  for (const auto& c : cases) {
    // Declared per case because append_utf8 adds to what the string already holds.
    std::string out;
    append_utf8(out, c.cp);
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(Utf16, PairsDecodeAndLoneSurrogatesAreReplaced) {
  struct Case {
    std::vector<std::uint16_t> units;
    std::string text;
  };
  // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The last text needs its
  // explicit length, three bytes for U+FFFF and one NUL, or it would stop at the NUL.
  const Case cases[] = {
      {{}, ""},
      {{0x41, 0xE9, 0x20AC}, "A\u00E9\u20AC"},
      {{0xD83D, 0xDE00}, "\U0001F600"},            // a pair
      {{0xD83D}, "\uFFFD"},                        // high surrogate at the end
      {{0xD83D, 0x41}, "\uFFFDA"},                 // high surrogate before a plain unit
      {{0xDE00, 0xD83D}, "\uFFFD\uFFFD"},          // low before high: two lone halves
      {{0xD83D, 0xD83D, 0xDE00}, "\uFFFD\U0001F600"},
      {{0xFFFF, 0x0000}, std::string("\uFFFF\0", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16_lossy(c.units), c.text) << debug_quote(c.text);
    std::vector<std::uint8_t> be;
    for (std::uint16_t u : c.units) {
      // High byte first: 0x20AC goes in as 20, AC.
      be.push_back(static_cast<std::uint8_t>(u >> 8));
      be.push_back(static_cast<std::uint8_t>(u));
    }
    EXPECT_EQ(utf16be_lossy(be), c.text) << debug_quote(c.text);
    be.push_back(0x41);  // an odd last byte is dropped
    EXPECT_EQ(utf16be_lossy(be), c.text) << debug_quote(c.text);
  }
}

TEST(DebugText, QuotesAndEscapes) {
  EXPECT_EQ(debug_quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // The length 7 keeps the leading NUL from ending the input; controls without a short escape
  // appear as unpadded hex.
  EXPECT_EQ(debug_quote(std::string("\0\t\n\r\x01\x1f\x7f", 7)), "\"\\0\\t\\n\\r\\u{1}\\u{1f}\\u{7f}\"");
  EXPECT_EQ(debug_quote("\xC3\xA9"), "\"\xC3\xA9\"");
}

}  // namespace
}  // namespace corvanthel_base
