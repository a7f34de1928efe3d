// The TIFF format record: classic TIFF and BigTIFF, in either byte order.
#include "corvanthel_codecs/codecs/tiff.hpp"
#include "format_record.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

extern const FormatRecord tiff_format;
// `decode` passes no page number on. The exif flag is 0 while xmp is 1, and the orientation is
// taken from the page's own entry.
constinit const FormatRecord tiff_format{
    .format = Format::Tiff,
    .variant_name = "Tiff",
    .display_name = "TIFF",
    .extensions = {"tif", "tiff"},
    .caps = make_caps(kU8U16F32, kAll, "1111011100"),
    .maximum = std::nullopt,
    .detect =
        [](std::span<const std::uint8_t> b) {
          // `II` marks little-endian and `MM` big-endian. The version that follows, 42 for classic
          // and 43 for BigTIFF, is stored in that same order, so 42 reads 2A 00 after `II` but 00
          // 2A after `MM`.
          return starts_bytes(b, {0x49, 0x49, 0x2A, 0x00}) ||
                 starts_bytes(b, {0x4D, 0x4D, 0x00, 0x2A}) ||
                 starts_bytes(b, {0x49, 0x49, 0x2B, 0x00}) ||
                 starts_bytes(b, {0x4D, 0x4D, 0x00, 0x2B});
        },
    .decode = [](std::span<const std::uint8_t> bytes,
                 const Limits& limits) { return tiff::decode_page(bytes, std::nullopt, limits); },
    .encode =
        [](const Image& image, fidelity::Plan plan, const EncodeOptions& options) {
          return tiff::encode(image, plan.sample_type, plan.layout, options);
        },
    .orientation = OrientationSource::TiffPage,
};

}  // namespace corvanthel_codecs::formats
