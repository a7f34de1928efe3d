// The WebP format record.
#include "corvanthel_codecs/codecs/webp.hpp"
#include "format_record.hpp"

namespace corvanthel_codecs::formats {

using namespace caps_lists;

extern const FormatRecord webp_format;
constinit const FormatRecord webp_format{
    .format = Format::WebP,
    .variant_name = "WebP",
    .display_name = "WebP",
    .extensions = {"webp"},
    .caps = make_caps(kU8, kRgbRgba, "1111110010"),
    .maximum = 16384,
    .detect =
        [](std::span<const std::uint8_t> b) {
          // RIFF is a container that WAV and AVI use too, so the form type at offset 8 decides.
          // Bytes 4 to 7 hold the chunk size and are not tested.
          return b.size() >= 12 && starts(b, "RIFF") && starts(b, "WEBP", 8);
        },
    .decode = webp::decode,
    .encode =
        [](const Image& image, fidelity::Plan plan, const EncodeOptions& options) {
          // The plan's sample type and layout are used, which may differ from those of `image`.
          return webp::encode(image, plan.sample_type, plan.layout, options);
        },
};

}  // namespace corvanthel_codecs::formats
