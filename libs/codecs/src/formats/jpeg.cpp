// The JPEG format record.
#include "corvanthel_codecs/codecs/jpeg.hpp"
#include "format_record.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

namespace {
constexpr ChannelLayout kLayouts[] = {ChannelLayout::Gray, ChannelLayout::Rgb, ChannelLayout::Cmyk};
}  // namespace

// A const object at namespace scope has internal linkage by default; without this declaration the
// pointer in `kRecords` would not link.
extern const FormatRecord jpeg_format;
constinit const FormatRecord jpeg_format{
    .format = Format::Jpeg,
    .variant_name = "Jpeg",
    .display_name = "JPEG",
    .extensions = {"jpg", "jpeg", "jpe", "jfif"},
    .caps = make_caps(kU8, kLayouts, "1101111001"),
    .maximum = jpeg::kMaxDimension,
    .detect =
        [](std::span<const std::uint8_t> b) {
          // The start-of-image marker FF D8, then the first byte of the next marker. Three bytes
          // is also the least that `format::detect` lets through.
          return starts_bytes(b, {0xFF, 0xD8, 0xFF});
        },
    .decode = jpeg::decode,
    .encode =
        [](const Image& image, fidelity::Plan plan, const EncodeOptions& options) {
          return jpeg::encode(image, plan.sample_type, plan.layout, options);
        },
};

}  // namespace corvanthel_codecs::formats
