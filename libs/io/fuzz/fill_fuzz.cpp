// Any bytes as a fill block of each kind and as a gradient object. A fill that reads is written
// over its own block and reads again.
#include "corvanthel_io/blocks.hpp"
#include "noise_gradient.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace corvanthel_io::blocks;

// The fill pass and the gradient pass each start from the same whole input, so bytes rejected as a
// fill still reach the gradient checks. Input that does not read is skipped; a trap marks a result
// that breaks a rule checked here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (const BlockKey key : {corvanthel_psd::key_of("SoCo"), corvanthel_psd::key_of("GdFl"),
                             corvanthel_psd::key_of("PtFl")}) {
    const auto fill = parse_fill(key, bytes);
    if (!fill) continue;
    const auto [out_key, desc] = fill_to_desc_onto(*fill, std::pair{key, bytes});
    if (out_key != key) __builtin_trap();
    const auto written = corvanthel_psd::VersionedDescriptor{16, desc}.to_bytes();
    if (!parse_fill(out_key, written)) __builtin_trap();
  }
  corvanthel_psd::Reader r(bytes);
  if (const auto vd = corvanthel_psd::VersionedDescriptor::read(r)) {
    const Items items = vd->descriptor.items;
    const RawStops raw = gradient_stops_raw(items);
    // Midpoints sit between neighbouring stops, so three stops need two. An empty list is let
    // through first, since 0 + 1 can't equal 0, and noise gradients are exempt.
    if (!raw.stops.empty() && raw.midpoints.size() + 1 != raw.stops.size() && !raw.noise)
      __builtin_trap();
    (void)smoothed_opacity_stops(vd->descriptor);
    if (const auto noise = corvanthel_io::noise_gradient::Noise::from_desc(items))
      if (noise->stops().first.size() != 1024) __builtin_trap();
    (void)gradient_desc_with(raw.stops, raw.opacity_stops, raw.midpoints);
  }
  return 0;
}
