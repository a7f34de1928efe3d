// The GIF format record, read and written through the generic decoder and encoder path.
#include "corvanthel_codecs/codecs/via_image.hpp"
#include "format_record.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

extern const FormatRecord gif_format;
constinit const FormatRecord gif_format{
    .format = Format::Gif,
    .variant_name = "Gif",
    .display_name = "GIF",
    .extensions = {"gif"},
    .caps = make_caps(kU8, kRgba, "1110000011"),
    .maximum = 65535,
    .detect =
        [](std::span<const std::uint8_t> b) {
          return b.size() >= 6 && starts(b, "GIF8") && (starts(b, "7a", 4) || starts(b, "9a", 4));
        },
    .decode = [](std::span<const std::uint8_t> bytes,
                 const Limits& limits) { return via_image::decode(Format::Gif, bytes, limits); },
    .encode =
        [](const Image& image, fidelity::Plan plan, const EncodeOptions&) {
          return via_image::encode(image, Format::Gif, plan.sample_type, plan.layout);
        },
};

}  // namespace corvanthel_codecs::formats
