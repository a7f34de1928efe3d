// Any bytes opened as a PSD file or as a TIFF (the first byte chooses, its low bit for PSD), and
// when they open, saved as PSD, PSB and layered TIFF and opened again. Never a crash; the
// conversion never fails (only serialisation may refuse with its error), and whatever is
// written opens again.
#include "corvanthel_io/io.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool as_psd = (data[0] & 1) == 0;
  const auto opened = corvanthel_io::import_with(as_psd ? "fuzz.psd" : "fuzz.tif",
                                                 std::span(data + 1, size - 1), {});
  if (!opened) return 0;
  const auto& doc = opened->document;
  // Each of the three files holds a merged image as large as the canvas, written and read back:
  // a canvas of 2^16 pixels (256 × 256) takes about a second under the sanitizers, where the
  // seeds' are a few dozen pixels. Larger canvases take the same paths, only longer.
  if (std::uint64_t{doc.size.width} * doc.size.height > (std::uint64_t{1} << 16)) return 0;
  corvanthel_io::ExportOptions options;
  options.tiff_layers = true;
  for (const char* name : {"out.psd", "out.psb", "out.tif"}) {
    const auto written = corvanthel_io::export_(doc, name, options);
    if (!written) continue;
    const auto again = corvanthel_io::import_with(name, written->bytes, {});
    if (!again) __builtin_trap();
  }
  return 0;
}
