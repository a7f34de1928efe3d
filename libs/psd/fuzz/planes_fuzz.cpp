// Any bytes as compressed planes, the method and layout taken from the first eight bytes: decoding
// gives exactly the layout's size or an error, and what decodes encodes and decodes back equal.
#include "corvanthel_psd/compression.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace corvanthel_psd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  constexpr std::uint16_t kDepths[] = {1, 8, 16, 32};
  const Compression method = Compression::from_code(data[0] < 4 ? data[0] : 9);
  const PlaneLayout layout{1u + (data[3] & 3u), static_cast<std::uint64_t>(data[4] << 8 | data[5]),
                           static_cast<std::uint64_t>(data[6] << 8 | data[7]), kDepths[data[1] & 3],
                           (data[2] & 1) != 0};
  const auto planes = decode_planes(method, std::span(data + 8, size - 8), layout);
  if (!planes) return 0;
  if (planes->size() != *layout.total_bytes()) __builtin_trap();
  const auto packed = encode_planes(method, *planes, layout);
  if (!packed) return 0;  // a PSD row that packs past 65535 bytes
  const auto back = decode_planes(method, *packed, layout);
  if (!back || *back != *planes) __builtin_trap();
  return 0;
}
