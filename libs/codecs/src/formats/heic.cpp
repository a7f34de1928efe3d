// The HEIF format record: read through libheif, which turns the pixels upright itself.
#include "codecs/heic.hpp"
#include "format_record.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

extern const FormatRecord heic_format;
constinit const FormatRecord heic_format{
    .format = Format::Heic,
    .variant_name = "Heic",
    .display_name = "HEIF",
    .extensions = {"heic", "heif", "hif"},
    .caps = make_caps(kU8U16, kRgbRgba, "1011110001"),
    .maximum = std::nullopt,
    .detect =
        [](std::span<const std::uint8_t> b) {
          return b.size() >= 12 && starts(b, "ftyp", 4) && format::is_heic_ftyp(b);
        },
    .decode = heic::decode,
    .encode = nullptr,
    .orientation = OrientationSource::Decoder,
};

}  // namespace corvanthel_codecs::formats
