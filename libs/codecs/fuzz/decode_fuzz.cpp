// Any bytes through format detection and the decode front door: never a crash, a hang or an
// allocation beyond the limits given.
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/codecs/deep_exr.hpp"
#include "corvanthel_codecs/codecs/jpeg.hpp"
#include "corvanthel_codecs/codecs/tiff.hpp"
#include "corvanthel_codecs/codecs/tiff_ifd.hpp"
#include "corvanthel_codecs/codecs/via_image.hpp"
#include "corvanthel_codecs/codecs/webp.hpp"
#include "corvanthel_codecs/format.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // Limits well under the fuzzer's memory ceiling, so that any allocation past them shows.
  corvanthel_codecs::Limits limits;
  limits.max_alloc = 64ull << 20;
  limits.max_pixels = 4ull << 20;  // keeps each run short under the sanitizers
  const auto format = corvanthel_codecs::format::detect(bytes);
  if (format) {
    auto image = corvanthel_codecs::decode_as_with(*format, bytes, limits);
    if (image && image->data.size() > limits.max_alloc) __builtin_trap();
  }
  if (size >= 2) (void)corvanthel_codecs::jpeg::estimate_quality(bytes);
  // Readers the front door reaches only for some bytes: the deep OpenEXR reader on any OpenEXR
  // file (flat ones included), the WebP chunk walker and the GIF frame walk.
  if (format == corvanthel_codecs::Format::OpenExr) {
    auto deep = corvanthel_codecs::deep_exr::decode_deep(bytes, limits);
    if (deep) {
      std::uint64_t floats = 0;
      for (const auto& c : deep->channels) floats += c.samples.size();
      if (floats * 4 > limits.max_alloc) __builtin_trap();
    }
  }
  (void)corvanthel_codecs::webp::is_lossless(bytes);
  (void)corvanthel_codecs::via_image::gif_more_frames(bytes);
  // The TIFF directory reader over any bytes, and the last page of its list (often a SubIFD or
  // a later page the front door never opens).
  if (const auto info = corvanthel_codecs::tiff::tiff_info(bytes)) {
    if (info->pages.empty() || info->pages.size() > corvanthel_codecs::tiff::kMaxPages)
      __builtin_trap();
    (void)corvanthel_codecs::tiff::orientation(bytes, info->pages.size() - 1);
    auto page = corvanthel_codecs::tiff::decode_page(bytes, info->pages.size() - 1, limits);
    if (page && page->data.size() > limits.max_alloc) __builtin_trap();
  }
  return 0;
}
