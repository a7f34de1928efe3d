// Fuzz target for the EXIF reader with hostile blocks: directory cycles, entry counts near 2^32,
// offsets past the end, long chains of sub-directories, either byte order, with and without the
// "Exif" mark. Every block must read without crashing, and once written by `build` its texts
// must come back unchanged through a second block. (The first round may still change a text: a
// zero byte before trailing blanks survives the first reading, not the second.)
#include <cstdint>
#include <cstdlib>
#include <span>

#include "corvanthel_algo/exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace exif = corvanthel_algo::exif;
  const exif::CameraInfo info = exif::read(std::span(data, size));
  const exif::CameraInfo once = exif::read(exif::build(info));
  const exif::CameraInfo twice = exif::read(exif::build(once));
  if (twice.make != once.make || twice.model != once.model || twice.lens_model != once.lens_model) std::abort();
  return 0;
}
