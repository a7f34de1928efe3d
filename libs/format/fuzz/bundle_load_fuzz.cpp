// Loads arbitrary bytes as a bundle: every failure must be a FormatError, never a crash, an
// out-of-bounds access or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "../tests/bundle_fixture.hpp"
#include "corvanthel_format/format.hpp"
#include "corvanthel_format/native.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)corvanthel_format::is_zorvik(bytes);
  // Limits small enough that one input cannot spend long inflating objects.
  corvanthel_format::LoadOptions options;
  options.max_manifest_bytes = 1 << 20;
  options.max_blob_bytes = 4 << 20;
  options.max_total_bytes = 64 << 20;
  fixture::Converter converter;
  (void)corvanthel_format::load_from_bytes_with(bytes, options, converter);
  // The same bytes through the document conversion, as the application loads them.
  corvanthel_format::DocumentConverter document;
  (void)corvanthel_format::load_from_bytes_with(bytes, options, document);
  return 0;
}
