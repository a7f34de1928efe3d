// Any decodable bytes through the flat drivers: the image becomes a document, the document
// becomes an image again, and the image is matted and converted the way the flat export does.
// Never a crash, a hang or an allocation beyond the decode limits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/format.hpp"
#include "corvanthel_io/flat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  corvanthel_codecs::Limits limits;
  limits.max_alloc = 64ull << 20;
  limits.max_pixels = 1ull << 20;
  const auto format = corvanthel_codecs::format::detect(bytes);
  if (!format) return 0;
  auto image = corvanthel_codecs::decode_as_with(*format, bytes, limits);
  if (!image) return 0;
  // A CMYK image goes through the colour engine pixel by pixel on its way to and from the
  // document, some ten seconds a megapixel under the sanitizers: CMYK images larger than 2^16
  // pixels (256 × 256, far beyond the seeds) are decoded only, as the larger sizes take the same
  // paths again.
  if (corvanthel_codecs::colour_model(image->layout) == corvanthel_codecs::ColourModel::Cmyk &&
      std::uint64_t{image->width} * image->height > (std::uint64_t{1} << 16))
    return 0;
  auto opened = corvanthel_io::flat::image_to_document("fuzz", std::move(*image));
  if (!opened) return 0;
  std::vector<std::string> notices;
  auto flat = corvanthel_io::flat::document_to_image(opened->document, notices);
  if (!flat) return 0;
  (void)corvanthel_io::flat::matte_over_white(*flat);
  if (corvanthel_codecs::colour_model(flat->layout) == corvanthel_codecs::ColourModel::Cmyk)
    (void)corvanthel_io::flat::cmyk_image_to_srgb(*flat);
  else
    (void)corvanthel_io::flat::convert_rgb(
        *flat, corvanthel_cms::builtin::profile(corvanthel_cms::builtin::Builtin::Srgb),
        corvanthel_cms::Intent::Perceptual, true, flat->sample_type);
  return 0;
}
