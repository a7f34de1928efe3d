/*
 * Builds the message text of plug-in errors by visiting the error's variant and putting a phrase
 * for its kind with the text it carries; Io's text alone goes out bare. The id of a plug-in that
 * is not installed is quoted first, so that control characters and quote marks in it show up as
 * escapes.
 */
#include "corvanthel_plugins/error.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_plugins/code_point.hpp"

namespace corvanthel_plugins {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t skip = 1;
    const std::size_t len = corvanthel_base::utf8_sequence(text, i, skip);
    if (len == 0) {
      // Malformed bytes are copied unchanged. The floor of 1 keeps the loop moving even if skip
      // comes back as 0.
      out.append(text.substr(i, std::max<std::size_t>(skip, 1)));
      i += std::max<std::size_t>(skip, 1);
      continue;
    }
    skip = len;
    const std::uint32_t cp = code_point_at(text, i, len);
    // The first byte is enough for these tests: the lead byte of a longer UTF-8 sequence is 0xC2
    // or above and equals no ASCII character.
    const char c = text[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\0') {
      out += "\\0";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) {
      out += fmt::format("\\u{{{:x}}}", cp);
    } else {
      out.append(text.substr(i, skip));
    }
    i += skip;
  }
  out += '"';
  return out;
}

std::string to_string(const Error& error) {
  return std::visit(
      corvanthel_base::overloaded{
          [](const Error::Module& e) { return "not a valid plug-in module: " + e.text; },
          [](const Error::Abi& e) { return "plug-in ABI: " + e.text; },
          [](const Error::Manifest& e) { return "plug-in manifest: " + e.text; },
          [](const Error::Trap& e) { return "plug-in trapped: " + e.text; },
          [](const Error::Exceeded& e) { return "plug-in exceeded its " + e.text; },
          [](const Error::Params& e) { return "plug-in parameters: " + e.text; },
          [](const Error::Failed& e) { return "plug-in failed: " + e.text; },
          [](const Error::NotInstalled& e) { return "no plug-in " + quoted(e.id) + " is installed"; },
          [](const Error::Io& e) { return e.text; },
      },
      error.value);
}

}  // namespace corvanthel_plugins
