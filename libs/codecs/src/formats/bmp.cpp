// The BMP format record, read and written through the generic decoder and encoder path.
#include "format_record.hpp"
#include "via_image_entries.hpp"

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
    .decode = via_image_decode<Format::Bmp>,
    .encode = via_image_encode<Format::Bmp>,
};

}  // namespace corvanthel_codecs::formats
