// Shortcut texts: any bytes are parsed, shown and matched against every key with every set of
// modifiers; nothing crashes, a parsed shortcut always matches its own key with its own
// modifiers.
//
// The input is the text itself, cut to 64 bytes (longer texts go no other path).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "widgets/shortcuts.hpp"

namespace {

namespace uik = corvanthel_uikit;
constexpr std::size_t kMaxText = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvanthel_ui;
  const std::string_view text(reinterpret_cast<const char*>(data), std::min(size, kMaxText));
  const auto parsed = shortcuts::parse(text);
  // The display form keeps the parts of a text it cannot read as they are.
  (void)shortcuts::pretty(text);
  if (!parsed) return 0;
  if (parsed->mac_command) std::abort();
  uik::Modifiers own{.alt = parsed->alt,
                     .ctrl = parsed->ctrl || parsed->command,
                     .shift = parsed->shift,
                     .command = parsed->command || parsed->ctrl};
  if (!shortcuts::key_matches(*parsed, parsed->key, own)) std::abort();
  for (int k = 0; k < int(uik::Key::Count); ++k) {
    for (int m = 0; m < 16; ++m) {
      const uik::Modifiers mods{.alt = (m & 1) != 0, .ctrl = (m & 2) != 0,
                                .shift = (m & 4) != 0, .command = (m & 8) != 0};
      (void)shortcuts::key_matches(*parsed, uik::Key(k), mods);
    }
  }
  return 0;
}
