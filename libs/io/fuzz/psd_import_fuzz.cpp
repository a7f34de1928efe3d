// Any bytes through the front door as a PSD file: the first byte picks the call of the cancel
// query that answers true (0: none), the rest is the file. Never a crash, an error or a
// document; cancelled imports leave nothing behind.
#include "corvanthel_io/io.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int cancel_at = data[0];
  int calls = 0;
  corvanthel_io::ImportHooks hooks;
  hooks.cancel = [&] { return cancel_at != 0 && ++calls == cancel_at; };
  float last = 0.0f;
  hooks.progress = [&](float p) {
    if (!(p >= 0.0f && p <= 1.0f)) __builtin_trap();
    last = p;
  };
  const auto result = corvanthel_io::import_with("fuzz.psd", std::span(data + 1, size - 1), hooks);
  if (result) {
    // A finished import reports its end.
    if (last != 1.0f) __builtin_trap();
    (void)result->document.walk();
  }
  return 0;
}
