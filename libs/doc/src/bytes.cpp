/*
 * Gives the debug text of kept blocks and of the two id types, an id printing as its number, such
 * as LayerId(7).
 */
#include "corvanthel_doc/bytes.hpp"
#include "corvanthel_doc/ids.hpp"

#include <fmt/format.h>

#include "debug_text.hpp"

namespace corvanthel_doc {

std::string debug_string(const KeptBlock& block) {
  std::string key;
  // The key's bytes become characters so that it prints as quoted text, not as a list of numbers.
  for (std::uint8_t c : block.key) key += static_cast<char>(c);
  return detail::Rec("KeptBlock").raw("key", detail::quote(key)).f("data", block.data).done();
}

std::string debug_string(LayerId id) { return fmt::format("LayerId({})", id.value); }
std::string debug_string(DocId id) { return fmt::format("DocId({})", id.value); }

}  // namespace corvanthel_doc
