#include "corvanthel_codecs/codecs.hpp"

#include "corvanthel_codecs/codecs/exr.hpp"
#include "corvanthel_codecs/codecs/heic.hpp"
#include "corvanthel_codecs/codecs/jpeg.hpp"
#include "corvanthel_codecs/codecs/png.hpp"
#include "corvanthel_codecs/codecs/pnm.hpp"
#include "corvanthel_codecs/codecs/tiff.hpp"
#include "corvanthel_codecs/codecs/tiff_ifd.hpp"
#include "corvanthel_codecs/codecs/via_image.hpp"
#include "corvanthel_codecs/codecs/webp.hpp"
#include "corvanthel_codecs/fidelity.hpp"
#include "corvanthel_codecs/format.hpp"
#include "corvanthel_codecs/orientation.hpp"

#include <fmt/format.h>

namespace corvanthel_codecs {

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes) {
  const Limits limits{};
  const auto format = format::detect(bytes);
  if (!format) return std::unexpected(CodecError::unrecognized());
  return decode_as_with(*format, bytes, limits);
}

std::expected<Image, CodecError> decode_as_with(Format format, std::span<const std::uint8_t> bytes,
                                                const Limits& limits) {
  std::expected<Image, CodecError> image = std::unexpected(CodecError::unrecognized());
  switch (format) {
    case Format::Png: image = png::decode(bytes, limits); break;
    case Format::Jpeg: image = jpeg::decode(bytes, limits); break;
    case Format::Tiff: image = tiff::decode_page(bytes, std::nullopt, limits); break;
    case Format::Pnm: image = pnm::decode(bytes, limits); break;
    case Format::WebP: image = webp::decode(bytes, limits); break;
    case Format::OpenExr: image = exr::decode(bytes, limits); break;
    case Format::Heic: image = heic::decode(bytes, limits); break;
    case Format::Gif:
    case Format::Bmp:
    case Format::Tga:
    case Format::Ico:
    case Format::Qoi:
    case Format::Hdr: image = via_image::decode(format, bytes, limits); break;
    case Format::Avif:
      return std::unexpected(
          CodecError::unsupported(format, "decoding is not available for this format"));
    default:
      // The readers of these formats are not part of this build yet.
      return std::unexpected(
          CodecError::unsupported(format, "decoding is not available for this format"));
  }
  if (!image) return image;
  if (format == Format::Heic) {
    // The decoder has turned the pixels already; the metadata is made to agree with them.
    if (!limits.defer_orientation) {
      if (image->metadata.exif)
        if (auto up = upright_exif(*image->metadata.exif)) image->metadata.exif = std::move(*up);
      if (image->metadata.xmp)
        if (auto up = upright_xmp(*image->metadata.xmp)) image->metadata.xmp = std::move(*up);
    }
    return finish_decode(std::move(*image), 1, limits);
  }
  // A TIFF page carries its orientation in its own directory.
  const std::uint16_t orientation = format == Format::Tiff ? tiff::orientation(bytes)
                                    : image->metadata.exif ? exif_orientation(*image->metadata.exif)
                                                           : 1;
  return finish_decode(std::move(*image), orientation, limits);
}

std::expected<Image, CodecError> finish_decode(Image image, std::uint16_t orientation,
                                               const Limits& limits) {
  const std::uint64_t bpp = image.bytes_per_pixel();
  if (auto ok = limits.check_bytes(image.width, image.height, bpp); !ok)
    return std::unexpected(ok.error());
  if (limits.defer_orientation) return image;
  if (orientation >= 5 && orientation <= 8)
    if (auto ok = limits.check_bytes(image.height, image.width, bpp); !ok)
      return std::unexpected(ok.error());
  return Image::oriented(std::move(image), orientation);
}

std::expected<Bytes, CodecError> encode(const Image& image, Format format,
                                        const EncodeOptions& options) {
  if (format == Format::Avif || format == Format::Heic)
    return std::unexpected(
        CodecError::unsupported(format, "encoding is not available in this build"));
  if (image.width == 0 || image.height == 0)
    return std::unexpected(CodecError::invalid_image("cannot encode an empty image"));
  if (const auto m = fidelity::format_maximum(format); m && (image.width > *m || image.height > *m))
    return std::unexpected(
        CodecError::encode(format, fmt::format("dimensions exceed {}x{}", *m, *m)));
  const fidelity::Plan plan = fidelity::plan(image.sample_type, image.layout, format);
  switch (format) {
    case Format::Png: return png::encode(image, plan.sample_type, plan.layout, options);
    case Format::Jpeg: return jpeg::encode(image, plan.sample_type, plan.layout, options);
    case Format::Tiff: return tiff::encode(image, plan.sample_type, plan.layout, options);
    case Format::Pnm: return pnm::encode(image, plan.sample_type, plan.layout);
    case Format::WebP: return webp::encode(image, plan.sample_type, plan.layout, options);
    case Format::OpenExr:
      return exr::encode(image, plan.sample_type, plan.layout, options.exr_compression);
    case Format::Gif:
    case Format::Bmp:
    case Format::Tga:
    case Format::Ico:
    case Format::Qoi:
    case Format::Hdr: return via_image::encode(image, format, plan.sample_type, plan.layout);
    default:
      // The writers of these formats are not part of this build yet.
      return std::unexpected(
          CodecError::unsupported(format, "encoding is not available in this build"));
  }
}

}  // namespace corvanthel_codecs
