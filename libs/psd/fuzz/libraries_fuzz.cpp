// Any bytes through the brush, style and gradient library readers, the byte-order transcoder and
// the layered TIFF data readers, the first byte choosing the reader: never a crash or an
// allocation past the limits. A run converted with equal byte orders comes back unchanged.
#include "corvanthel_psd/abr.hpp"
#include "corvanthel_psd/asl.hpp"
#include "corvanthel_psd/grd.hpp"
#include "corvanthel_psd/tiff.hpp"
#include "corvanthel_psd/transcode.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace corvanthel_psd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span bytes(data + 1, size - 1);
  const bool psb = data[0] & 0x80;
  switch (data[0] % 8) {
    case 0: (void)asl::parse(bytes); break;
    case 1: (void)grd::parse(bytes); break;
    case 2: (void)abr::parse(bytes); break;
    case 3:
    case 4: {
      const bool from_le = data[0] % 8 == 4;
      if (const auto same = tiff::transcode_blocks(bytes, psb, from_le, from_le))
        if (!std::equal(same->bytes.begin(), same->bytes.end(), bytes.begin(), bytes.end()))
          __builtin_trap();
      if (const auto there = tiff::transcode_blocks(bytes, psb, from_le, !from_le))
        (void)tiff::transcode_blocks(there->bytes, psb, !from_le, from_le);
      break;
    }
    case 5:
      if (const auto d = ImageSourceData::from_bytes(bytes)) {
        (void)d->first.to_bytes(false);
        (void)d->first.to_bytes(true);
      }
      break;
    case 6: (void)tiff::resources_from_bytes(bytes); break;
    default: (void)tiff::transcode_resources(bytes, true, false); break;
  }
  return 0;
}
