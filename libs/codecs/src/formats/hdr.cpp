// The Radiance HDR format record, read and written through the generic decoder and encoder path.
#include "corvanthel_codecs/codecs/via_image.hpp"
#include "format_record.hpp"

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
    .decode = [](std::span<const std::uint8_t> bytes,
                 const Limits& limits) { return via_image::decode(Format::Hdr, bytes, limits); },
    .encode =
        [](const Image& image, fidelity::Plan plan, const EncodeOptions&) {
          return via_image::encode(image, Format::Hdr, plan.sample_type, plan.layout);
        },
};

}  // namespace corvanthel_codecs::formats
