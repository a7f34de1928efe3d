// Fuzz target for the lossless JPEG decoder: any stream gives its samples or an error, never a
// crash, and a decoded image holds exactly width × height × components samples. The bound of
// 2^18 samples keeps one input's work small.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "corvanthel_raw/ljpeg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)corvanthel_raw::ljpeg::frame_samples(bytes);
  const auto image = corvanthel_raw::ljpeg::decode(bytes, std::uint64_t{1} << 18);
  if (image &&
      image->samples.size() != std::size_t{image->width} * image->height * image->components)
    std::abort();
  return 0;
}
