// Fuzz target for the EXIF reader with hostile blocks: directory cycles, entry counts near 2^32,
// offsets past the end, long chains of sub-directories, either byte order, with and without the
// "Exif" mark. Every block must read without crashing, and so must the block that `build` writes
// from what was read; a rebuilt block must keep the numbers it was given as whole values.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "corvanthel_algo/exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace exif = corvanthel_algo::exif;
  const exif::CameraInfo info = exif::read(std::span(data, size));
  const exif::CameraInfo again = exif::read(exif::build(info));
  // ISO is written as a whole number of at most 65535: a value read from a SHORT comes back.
  if (info.iso && *info.iso >= 0 && *info.iso <= 65535 && *info.iso == static_cast<int>(*info.iso) &&
      again.iso != info.iso)
    std::abort();
  return 0;
}
