/*
 * Dispatches whole files to the format records that read and write them. Decoding detects the
 * format, runs the record's decoder, finds the orientation in the source the record names, and
 * ends in finish_decode, which checks the size and turns the pixels upright. Encoding refuses an
 * image the record cannot hold, then hands the writer a fidelity plan for the image's sample type
 * and layout. Failures travel back as CodecError values.
 */
#include "corvanthel_codecs/codecs.hpp"

#include "corvanthel_codecs/codecs/tiff_ifd.hpp"
#include "corvanthel_codecs/fidelity.hpp"
#include "corvanthel_codecs/format.hpp"
#include "format_record.hpp"
#include "orientation.hpp"

#include <fmt/format.h>

namespace corvanthel_codecs {

corvanthel_base::Expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes) {
  const Limits limits{};
  const auto format = format::detect(bytes);
  if (!format) return std::unexpected(CodecError::unrecognized());
  return decode_as_with(*format, bytes, limits);
}

corvanthel_base::Expected<Image, CodecError> decode_as_with(Format format,
                                                            std::span<const std::uint8_t> bytes,
                                                            const Limits& limits) {
  // A record can exist without a decoder, so both the record and its decode function are tested
  // before the call.
  const FormatRecord* record = find_record(format);
  if (!record || !record->decode)
    return std::unexpected(
        CodecError::unsupported(format, "decoding is not available for this format"));
  auto image = record->decode(bytes, limits);
  if (!image) return image;
  // One means upright. It stays 1 when the decoder has turned the pixels itself, so that
  // finish_decode does not turn them a second time.
  std::uint16_t orientation = 1;
  switch (record->orientation) {
    case OrientationSource::Decoder:
      // The decoder has turned the pixels already; the metadata is made to agree with them.
      if (!limits.defer_orientation) {
        if (image->metadata.exif)
          if (auto up = upright_exif(*image->metadata.exif)) image->metadata.exif = std::move(*up);
        if (image->metadata.xmp)
          if (auto up = upright_xmp(*image->metadata.xmp)) image->metadata.xmp = std::move(*up);
      }
      break;
    case OrientationSource::TiffPage: orientation = tiff::orientation(bytes); break;
    case OrientationSource::Exif:
      if (image->metadata.exif) orientation = exif_orientation(*image->metadata.exif);
      break;
  }
  return finish_decode(std::move(*image), orientation, limits);
}

corvanthel_base::Expected<Image, CodecError> finish_decode(Image image, std::uint16_t orientation,
                                                           const Limits& limits) {
  const std::uint64_t bpp = image.bytes_per_pixel();
  if (auto ok = limits.check_bytes(image.width, image.height, bpp); !ok)
    return std::unexpected(ok.error());
  if (limits.defer_orientation) return image;
  // Orientations 5 to 8 swap the sides, so a 4000x3000 image comes out as 3000x4000. That size
  // goes through the limits as well before oriented does its work.
  if (orientation >= 5 && orientation <= 8)
    if (auto ok = limits.check_bytes(image.height, image.width, bpp); !ok)
      return std::unexpected(ok.error());
  return Image::oriented(std::move(image), orientation);
}

corvanthel_base::Expected<Bytes, CodecError> encode(const Image& image, Format format,
                                                    const EncodeOptions& options) {
  const FormatRecord* record = find_record(format);
  if (!record || !record->encode)
    return std::unexpected(
        CodecError::unsupported(format, "encoding is not available in this build"));
  if (image.width == 0 || image.height == 0)
    return std::unexpected(CodecError::invalid_image("cannot encode an empty image"));
  // A record without a maximum sets no bound here; otherwise width and height are each held to it.
  if (const auto m = record->maximum; m && (image.width > *m || image.height > *m))
    return std::unexpected(
        CodecError::encode(format, fmt::format("dimensions exceed {}x{}", *m, *m)));
  return record->encode(image, fidelity::plan(image.sample_type, image.layout, format), options);
}

}  // namespace corvanthel_codecs
