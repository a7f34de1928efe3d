// The QOI format record, read and written through the generic decoder and encoder path.
#include "corvanthel_codecs/codecs/via_image.hpp"
#include "format_record.hpp"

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
    .decode = [](std::span<const std::uint8_t> bytes,
                 const Limits& limits) { return via_image::decode(Format::Qoi, bytes, limits); },
    .encode =
        [](const Image& image, fidelity::Plan plan, const EncodeOptions&) {
          return via_image::encode(image, Format::Qoi, plan.sample_type, plan.layout);
        },
};

}  // namespace corvanthel_codecs::formats
