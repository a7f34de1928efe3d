// Any bytes as a PDF opened at 10 ppi: the first byte picks the box and the import road, the
// rest is the file. Never a crash; an error or a document. Pages too large to render cheaply at
// 10 ppi give their thumbnail instead, so that one input stays within about a second.
#include "corvanthel_io/pdf.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  namespace pdf = corvanthel_io::pdf;
  const auto bytes = std::span(data + 1, size - 1);
  pdf::PdfOpenOptions options;
  options.resolution = 10;
  options.crop_to = static_cast<pdf::CropTo>(data[0] % 6);
  options.as_pixels = (data[0] & 0x80) == 0;
  auto pages = pdf::Pages::open(bytes);
  if (!pages) return 0;
  if (pages->count() == 0) return 0;
  const auto pt = pages->size_pt(0, options.crop_to);
  if (!pt) __builtin_trap();
  constexpr float kMostPoints = 72.0f * 2048.0f / 10.0f;
  if (pt->first <= kMostPoints && pt->second <= kMostPoints) {
    const auto result = pdf::open_page_with("fuzz.pdf", bytes, options);
    if (result) (void)result->document.walk();
  } else {
    (void)pages->thumbnail(0, 64);
  }
  (void)pdf::has_editing_data(bytes, 0);
  return 0;
}
