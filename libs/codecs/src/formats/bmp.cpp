// The BMP format record, read and written through the generic decoder and encoder path.
#include "corvanthel_codecs/codecs/via_image.hpp"
#include "format_record.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

extern const FormatRecord bmp_format;
constinit const FormatRecord bmp_format{
    .format = Format::Bmp,
    .variant_name = "Bmp",
    .display_name = "BMP",
    .extensions = {"bmp", "dib"},
    .caps = make_caps(kU8, kRgbRgba, "1110000000"),
    .maximum = std::nullopt,
    .detect = [](std::span<const std::uint8_t> b) { return b.size() >= 14 && starts(b, "BM"); },
    .decode = [](std::span<const std::uint8_t> bytes,
                 const Limits& limits) { return via_image::decode(Format::Bmp, bytes, limits); },
    .encode =
        [](const Image& image, fidelity::Plan plan, const EncodeOptions&) {
          return via_image::encode(image, Format::Bmp, plan.sample_type, plan.layout);
        },
};

}  // namespace corvanthel_codecs::formats
