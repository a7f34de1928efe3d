// Any bytes as a versioned descriptor and as a bare one: what reads writes back and reads back
// equal.
#include "corvanthel_psd/descriptor.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace corvanthel_psd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span bytes(data, size);
  if (const auto v = VersionedDescriptor::parse_prefix(bytes)) {
    const Bytes written = v->first.to_bytes();
    const auto again = VersionedDescriptor::parse_prefix(written);
    if (!again || again->first.to_bytes() != written || again->second != written.size())
      __builtin_trap();
  }
  if (const auto d = Descriptor::from_bytes(bytes)) {
    const Bytes written = d->to_bytes();
    const auto again = Descriptor::from_bytes(written);
    if (!again || again->to_bytes() != written) __builtin_trap();
  }
  // The same bytes through a little-endian reader, as layered TIFF data carries them.
  Reader le(bytes, true);
  (void)VersionedDescriptor::read(le);
  return 0;
}
