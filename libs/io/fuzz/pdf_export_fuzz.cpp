// Any bytes opened as a PSD file or a TIFF (the first byte chooses, its low bit for PSD; its
// second bit asks for the editing data) and, when they open, saved as a layered PDF and as two
// pages of one PDF. Never a crash; whatever is written opens again as a PDF page, and the
// layered one rebuilds as layers when its page is cheap to walk at 10 ppi.
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/pdf.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  namespace pdf = corvanthel_io::pdf;
  const bool as_psd = (data[0] & 1) == 0;
  const bool keep = (data[0] & 2) != 0;
  const auto opened = corvanthel_io::import_with(as_psd ? "fuzz.psd" : "fuzz.tif",
                                                 std::span(data + 1, size - 1), {});
  if (!opened) return 0;
  const auto& doc = opened->document;
  // The images the export falls back to and the page rebuilt from the file are as large as the
  // canvas: 2^16 pixels keeps one input near a second under the sanitizers.
  if (std::uint64_t{doc.size.width} * doc.size.height > (std::uint64_t{1} << 16)) return 0;
  const auto written = pdf::export_layered(doc, keep);
  if (written) {
    auto pages = pdf::Pages::open(written->bytes);
    if (!pages || pages->count() != 1) __builtin_trap();
    // A low resolution makes a page of many points; as the import target does, only pages
    // cheap to walk at 10 ppi are rebuilt.
    const auto pt = pages->size_pt(0, pdf::CropTo::MediaBox);
    if (!pt) __builtin_trap();
    constexpr float kMostPoints = 72.0f * 2048.0f / 10.0f;
    pdf::PdfOpenOptions options;
    options.resolution = 10;
    options.as_pixels = false;
    if (pt->first <= kMostPoints && pt->second <= kMostPoints &&
        !pdf::open_page_with("fuzz.pdf", written->bytes, options))
      __builtin_trap();
  }
  const std::vector<corvanthel_doc::Document> two{doc, doc};
  const auto both = pdf::export_pages(two, "fuzz");
  if (both) {
    auto pages = pdf::Pages::open(both->bytes);
    if (!pages || pages->count() != 2) __builtin_trap();
  }
  return 0;
}
