// The OpenEXR format record.
#include "codecs/exr.hpp"
#include "format_record.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

namespace {
// No integer type is listed, so `caps` reports half and full float samples alone.
constexpr SampleType kSamples[] = {SampleType::F16, SampleType::F32};
}  // namespace

extern const FormatRecord openexr_format;
constinit const FormatRecord openexr_format{
    .format = Format::OpenExr,
    .variant_name = "OpenExr",
    .display_name = "OpenEXR",
    .extensions = {"exr"},
    .caps = make_caps(kSamples, kGrayRgb, "1110000000"),
    .maximum = std::nullopt,
    .detect =
        [](std::span<const std::uint8_t> b) {
          // `starts_bytes` tests the length first, so a three-byte input is refused without a read
          // past its end.
          return starts_bytes(b, {0x76, 0x2F, 0x31, 0x01});
        },
    .decode = exr::decode,
    .encode =
        [](const Image& image, fidelity::Plan plan, const EncodeOptions& options) {
          // Of the encode options just the compression is handed on; sample type and layout come
          // from the plan, not from the image's own fields.
          return exr::encode(image, plan.sample_type, plan.layout, options.exr_compression);
        },
    .scene_linear = true,
};

}  // namespace corvanthel_codecs::formats
