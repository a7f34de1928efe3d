// The PNG format record.
#include "corvanthel_codecs/codecs/png.hpp"
#include "format_record.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

extern const FormatRecord png_format;
// Designated initialisers must follow the member order of `FormatRecord`; `orientation` and
// `scene_linear` are left out and keep their defaults, `Exif` and false.
constinit const FormatRecord png_format{
    .format = Format::Png,
    .variant_name = "Png",
    .display_name = "PNG",
    .extensions = {"png", "apng"},
    .caps = make_caps(kU8U16, kGrayRgb, "1111111110"),
    .maximum = std::nullopt,
    .detect =
        [](std::span<const std::uint8_t> b) {
          // Animated files carry the same eight-byte signature, so "png" and "apng" files both
          // come out as `Format::Png`.
          return starts_bytes(b, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
        },
    .decode = png::decode,
    .encode =
        [](const Image& image, fidelity::Plan plan, const EncodeOptions& options) {
          return png::encode(image, plan.sample_type, plan.layout, options);
        },
};

}  // namespace corvanthel_codecs::formats
