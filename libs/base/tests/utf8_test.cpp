#include "corvanthel_base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvanthel_base {
namespace {

TEST(Utf8, Validity) {
  struct Case {
    std::string text;
    bool valid;
  };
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

}  // namespace
}  // namespace corvanthel_base
