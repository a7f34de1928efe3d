// Any bytes as the binary property list of the user's global preferences: the first preferred
// language is read without reading outside the data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_text/cjk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto language = corvanthel_text::cjk::bplist_first_language(std::span(data, size));
  if (language && (language->empty() || !corvanthel_base::is_valid_utf8(*language)))
    __builtin_trap();
  if (language) (void)corvanthel_text::cjk::script_order(*language);
  return 0;
}
