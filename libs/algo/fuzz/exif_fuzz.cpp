// Fuzz target for the EXIF reader with hostile blocks: directory cycles, entry counts near 2^32,
// offsets past the end, long chains of sub-directories, either byte order, with and without the
// "Exif" mark. Every block must read without crashing, and the texts it gives must come back
// unchanged through a block that `build` writes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "corvanthel_algo/exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace exif = corvanthel_algo::exif;
  const exif::CameraInfo info = exif::read(std::span(data, size));
  const exif::CameraInfo again = exif::read(exif::build(info));
  if (again.make != info.make || again.model != info.model || again.lens_model != info.lens_model) std::abort();
  return 0;
}
