// Any bytes as a layer-style library, a custom-shape file or a brush library, the first byte
// choosing which: an import or its error text, never a crash, and no allocation beyond what the
// input holds. Brush progress never goes back or past 1, and a library that gives presets gives
// the cancelled error when the cancel query says stop.
#include "corvanthel_io/asl_map.hpp"
#include "corvanthel_io/abr_map.hpp"
#include "corvanthel_io/vector_map.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace corvanthel_io;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: (void)asl_map::read_asl(bytes); break;
    case 1: (void)vector_map::read_csh(bytes); break;
    default: {
      float last = 0;
      const auto read = abr_map::read_abr_with(
          bytes, "Fuzz", [] { return false; },
          [&last](float p) {
            if (!(p >= last && p <= 1)) __builtin_trap();
            last = p;
          });
      if (!read || read->presets.empty()) break;
      const auto stopped = abr_map::read_abr_with(
          bytes, "Fuzz", [] { return true; }, [](float) {});
      if (stopped || stopped.error().message != "cancelled") __builtin_trap();
      break;
    }
  }
  return 0;
}
