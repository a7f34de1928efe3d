/*
 * Turns a DocError into a message for people by visiting its variant; a new alternative needs its
 * own case here.
 */
#include "corvanthel_doc/error.hpp"

#include "corvanthel_base/debug_text.hpp"
#include "corvanthel_base/overloaded.hpp"

namespace corvanthel_doc {

std::string to_string(const DocError& error) {
  return std::visit(
      corvanthel_base::overloaded{
          [](const DocError::StyleNotObject&) { return std::string("style is not an object"); },
          [](const DocError::UnknownStyleAttribute& e) {
            // The key comes from the input, so it is quoted to set it apart from the message.
            return "unknown style attribute " + corvanthel_base::debug_quote(e.key);
          },
          [](const DocError::InvalidStyleValue& e) { return e.message; },
      },
      error.value);
}

}  // namespace corvanthel_doc
