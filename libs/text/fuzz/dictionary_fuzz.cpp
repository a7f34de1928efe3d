// Any bytes as a word list: the dictionary is built, and the words of the list itself are
// checked and corrected without a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corvanthel_text/spell.hpp"

using namespace corvanthel_text::spell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view list(reinterpret_cast<const char*>(data), size);
  const Dictionary d = Dictionary::from_list(list);
  const UserWords user = {"user"};
  const auto ranges = words(list);
  for (const auto& [a, b] : ranges) {
    if (a >= b || b > size) __builtin_trap();
    (void)d.check(list.substr(a, b - a), user);
  }
  (void)d.misspellings(list, user);
  if (size < 64) (void)d.suggest(list, 5);
  return 0;
}
