// Any bytes as a PAT file and as a pattern block; every pattern that converts converts back to
// the same pixels.
#include "corvanthel_io/pattern_map.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace corvanthel_io::pattern_map;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto patterns = read_pat(bytes))
    for (const auto& p : *patterns) {
      // 1 − (1 − v) need not give v back in floating point.
      const auto f = p.surface.format();
      if (f.mode == corvanthel_color::ColorMode::Cmyk &&
          f.sample == corvanthel_color::SampleType::F32)
        continue;
      const auto back = from_psd(to_psd(p));
      if (!back || !(back->surface == p.surface)) __builtin_trap();
    }
  if (const auto block = corvanthel_psd::parse_pattern_block(bytes))
    for (const auto& p : *block) (void)from_psd(p);
  return 0;
}
