// The ICO format record, read and written through the generic decoder and encoder path.
#include "format_record.hpp"
#include "via_image_entries.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

extern const FormatRecord ico_format;
constinit const FormatRecord ico_format{
    .format = Format::Ico,
    .variant_name = "Ico",
    .display_name = "ICO",
    .extensions = {"ico"},
    .caps = make_caps(kU8, kRgba, "1110000000"),
    .maximum = 256,
    .detect =
        [](std::span<const std::uint8_t> b) {
          // A reserved zero and type 1, then a count of images that is not zero.
          return b.size() >= 6 && starts_bytes(b, {0x00, 0x00, 0x01, 0x00}) &&
                 (b[4] != 0 || b[5] != 0);
        },
    .decode = via_image_decode<Format::Ico>,
    .encode = via_image_encode<Format::Ico>,
};

}  // namespace corvanthel_codecs::formats
