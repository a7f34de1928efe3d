// The GIF format record, read and written through the generic decoder and encoder path.
#include "format_record.hpp"
#include "via_image_entries.hpp"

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
    .decode = via_image_decode<Format::Gif>,
    .encode = via_image_encode<Format::Gif>,
};

}  // namespace corvanthel_codecs::formats
