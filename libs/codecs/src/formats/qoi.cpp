// The QOI format record, read and written through the generic decoder and encoder path.
#include "format_record.hpp"
#include "via_image_entries.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

extern const FormatRecord qoi_format;
constinit const FormatRecord qoi_format{
    .format = Format::Qoi,
    .variant_name = "Qoi",
    .display_name = "QOI",
    .extensions = {"qoi"},
    .caps = make_caps(kU8, kRgbRgba, "1110000000"),
    .maximum = std::nullopt,
    .detect = [](std::span<const std::uint8_t> b) { return starts(b, "qoif"); },
    .decode = via_image_decode<Format::Qoi>,
    .encode = via_image_encode<Format::Qoi>,
};

}  // namespace corvanthel_codecs::formats
