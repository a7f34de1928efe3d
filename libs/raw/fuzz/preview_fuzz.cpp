// Fuzz target for the embedded preview finder and the JPEG frame-size reader: any bytes give a
// preview or none without crashing, a preview lies inside the bytes and its size is the one
// its own frame header gives. Only headers are read, so one input's work is bounded by its
// directories and 256 marker steps a candidate.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "corvanthel_raw/preview.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)corvanthel_raw::preview::dct_jpeg_size(bytes);
  const auto preview = corvanthel_raw::preview::embedded_preview(bytes);
  if (!preview) return 0;
  if (preview->data.data() < data || preview->data.data() + preview->data.size() > data + size)
    std::abort();
  const auto frame = corvanthel_raw::preview::dct_jpeg_size(preview->data);
  if (!frame || frame->first != preview->width || frame->second != preview->height) std::abort();
  return 0;
}
