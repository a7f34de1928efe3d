// Any bytes as an effects block and as a legacy effects block. A block that reads writes back
// merged over itself into data that reads again, with as many effects as the first read gave.
#include "corvanthel_io/effects_map.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace corvanthel_io::effects_map;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto style = parse_lfx2(bytes)) {
    const auto [written, multi] = write_lfx2_onto(bytes, style->first, style->second);
    const auto again = parse_lfx2(written);
    if (!again || again->first != style->first) __builtin_trap();
    // Kinds without a multi key keep only their first instance when written.
    (void)multi;
    const auto fresh = parse_lfx2(write_lfx2_onto(std::nullopt, style->first, style->second).first);
    if (!fresh) __builtin_trap();
  }
  (void)parse_lrfx(bytes);
  return 0;
}
