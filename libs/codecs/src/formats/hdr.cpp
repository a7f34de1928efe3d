// The Radiance HDR format record, read and written through the generic decoder and encoder path.
#include "format_record.hpp"
#include "via_image_entries.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

namespace {
constexpr SampleType kF32[] = {SampleType::F32};
constexpr ChannelLayout kRgb[] = {ChannelLayout::Rgb};
}  // namespace

extern const FormatRecord hdr_format;
constinit const FormatRecord hdr_format{
    .format = Format::Hdr,
    .variant_name = "Hdr",
    .display_name = "Radiance HDR",
    .extensions = {"hdr"},
    .caps = make_caps(kF32, kRgb, "1100000001"),
    .maximum = std::nullopt,
    .detect =
        [](std::span<const std::uint8_t> b) {
          return (b.size() >= 10 && starts(b, "#?RADIANCE")) ||
                 (b.size() >= 6 && starts(b, "#?RGBE"));
        },
    .decode = via_image_decode<Format::Hdr>,
    .encode = via_image_encode<Format::Hdr>,
    .scene_linear = true,
};

}  // namespace corvanthel_codecs::formats
