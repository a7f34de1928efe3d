// The AVIF format record: recognised by its ftyp brands; this build neither reads nor writes it.
#include "format_record.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

extern const FormatRecord avif_format;
constinit const FormatRecord avif_format{
    .format = Format::Avif,
    .variant_name = "Avif",
    .display_name = "AVIF",
    .extensions = {"avif"},
    .caps = make_caps(kU8, kRgbRgba, "0010000001"),
    .maximum = std::nullopt,
    .detect =
        [](std::span<const std::uint8_t> b) {
          return b.size() >= 12 && starts(b, "ftyp", 4) && format::is_avif_ftyp(b);
        },
};

}  // namespace corvanthel_codecs::formats
