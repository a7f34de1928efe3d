/*
 * Decodes the primary image of a HEIF file in memory to interleaved RGB or RGBA through libheif,
 * and attaches its colour profile, EXIF and XMP. Control runs from opening the container, through
 * a size check on the announced dimensions, to decoding, copying the rows and widening deep
 * samples to 16 bits. The library's objects sit in owning pointers, so an early return frees them.
 * The context borrows the input bytes, which must stay in place until decoding and metadata reads
 * are done. Failures in the pixel path end the decode, while unusable metadata is simply left out.
 */
#include "codecs/heic.hpp"

#include "corvanthel_base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <libheif/heif.h>

namespace corvanthel_codecs::heic {

namespace {

// Each libheif object has its own release function, so each owning pointer needs its own deleter.
// A unique_ptr does not call it for null.
struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// The error code is looked at before the subcode, so an unsupported feature is reported as such
// whatever its subcode says. The message is copied into a string, with a stand-by text when the
// library gives none.
CodecError err(const heif_error& e) {
  const std::string message = e.message ? e.message : "unknown error";
  if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype)
    return CodecError::unsupported(Format::Heic, message);
  if (e.subcode == heif_suberror_Security_limit_exceeded) return CodecError::limit(message);
  return CodecError::malformed(Format::Heic, message);
}

// Members are destroyed in reverse order, so the handle is released before the context it came
// from; keep the context first.
struct Opened {
  std::unique_ptr<heif_context, ContextFree> context;
  std::unique_ptr<heif_image_handle, HandleFree> handle;
};

// The library takes a single bound for both sides, so limits of 8000 by 4000 set it to 8000, and
// the narrower side is not enforced by this call. The returned context refers to `bytes` without
// copying them.
corvanthel_base::Expected<Opened, CodecError> open(std::span<const std::uint8_t> bytes,
                                                   const Limits& limits) {
  Opened o;
  o.context.reset(heif_context_alloc());
  if (!o.context) return std::unexpected(CodecError::limit("Memory limit exceeded"));
  // The decoder refuses images wider or higher than the limits allow.
  heif_context_set_maximum_image_size_limit(
      o.context.get(), static_cast<int>(std::min<std::uint64_t>(
                           std::max(limits.max_width, limits.max_height), INT_MAX)));
  if (const heif_error e = heif_context_read_from_memory_without_copy(o.context.get(), bytes.data(),
                                                                      bytes.size(), nullptr);
      e.code != heif_error_Ok)
    return std::unexpected(err(e));
  // Filled by the library and handed to the owning pointer only after the call has succeeded.
  heif_image_handle* handle = nullptr;
  if (const heif_error e = heif_context_get_primary_image_handle(o.context.get(), &handle);
      e.code != heif_error_Ok)
    return std::unexpected(err(e));
  o.handle.reset(handle);
  return o;
}

// Gives the first block of the type that can be read; a block that fails is passed over for the
// next one. With a null content_type any block of the type will do, otherwise a block that states
// no content type is skipped.
std::optional<Bytes> metadata_block(heif_image_handle* handle, const char* type,
                                    const char* content_type) {
  const int n = heif_image_handle_get_number_of_metadata_blocks(handle, type);
  if (n <= 0) return std::nullopt;
  std::vector<heif_item_id> ids(static_cast<std::size_t>(n));
  heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), n);
  for (const heif_item_id id : ids) {
    if (content_type) {
      const char* ct = heif_image_handle_get_metadata_content_type(handle, id);
      if (!ct || std::string_view(ct) != content_type) continue;
    }
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    Bytes data(size);
    if (heif_image_handle_get_metadata(handle, id, data.data()).code != heif_error_Ok) continue;
    return data;
  }
  return std::nullopt;
}

}  // namespace

corvanthel_base::Expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes,
                                                    const Limits& limits) {
  auto opened = open(bytes, limits);
  if (!opened) return std::unexpected(opened.error());
  heif_image_handle* handle = opened->handle.get();
  // Clamped at 0 first, since a negative value would become a huge unsigned one.
  const auto width = static_cast<std::uint32_t>(std::max(heif_image_handle_get_width(handle), 0));
  const auto height = static_cast<std::uint32_t>(std::max(heif_image_handle_get_height(handle), 0));
  const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
  // The library reports -1 when the depth is unknown, and such an image is then decoded as 8-bit.
  const int depth = heif_image_handle_get_luma_bits_per_pixel(handle);
  const bool deep = depth > 8;
  // Bytes per pixel of the output: 3 for 8-bit RGB, 8 for 10-bit RGBA. The row copy below uses the
  // same figure, so it has to match the chroma format asked for.
  const std::uint32_t bpp = (alpha ? 4u : 3u) * (deep ? 2u : 1u);
  // Done before heif_decode_image, so a refused image costs no pixel buffers.
  if (auto ok = limits.check_bytes(width, height, bpp); !ok) return std::unexpected(ok.error());
  // Deep samples are requested as little-endian pairs because the scaling loop loads them as
  // native 16-bit integers.
  const heif_chroma chroma =
      deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  // Left at the library's defaults, under which the file's rotation, mirroring and cropping are
  // applied to the pixels.
  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  heif_image* raw = nullptr;
  if (const heif_error e =
          heif_decode_image(handle, &raw, heif_colorspace_RGB, chroma, options.get());
      e.code != heif_error_Ok)
    return std::unexpected(err(e));
  std::unique_ptr<heif_image, ImageFree> img(raw);
  // From here on the decoded image's own size counts, not the one the handle announced.
  const auto out_w =
      static_cast<std::uint32_t>(std::max(heif_image_get_width(raw, heif_channel_interleaved), 0));
  const auto out_h =
      static_cast<std::uint32_t>(std::max(heif_image_get_height(raw, heif_channel_interleaved), 0));
  // A coded image with no pixels is no image (its rows would be copied into nothing).
  if (out_w == 0 || out_h == 0)
    return std::unexpected(CodecError::malformed(Format::Heic, "the decoder returned an empty image"));
  // A coded image larger than its header said is held to the pixel limit.
  if (const std::uint64_t px = std::uint64_t{out_w} * out_h; px > limits.max_pixels)
    return std::unexpected(
        CodecError::limit(fmt::format("{} pixels exceed max {}", px, limits.max_pixels)));
  // Rows in the plane may be padded: three RGB pixels need 9 bytes but can be 16 apart. Copying
  // row by row drops the padding.
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
  if (!plane)
    return std::unexpected(CodecError::malformed(Format::Heic, "the decoder returned no pixels"));
  const std::size_t row = std::size_t{out_w} * bpp;
  Bytes data(row * out_h);
  for (std::uint32_t y = 0; y < out_h; ++y)
    std::memcpy(data.data() + y * row, plane + std::size_t(y) * static_cast<std::size_t>(stride),
                row);
  if (deep) {
    // Samples arrive at the coded depth (10 or 12 bits); they are scaled to the full 16 bits.
    const int bits = heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved);
    // At 16 bits the samples already fill their range and are left alone.
    if (bits > 0 && bits < 16) {
      const std::uint32_t max = (1u << bits) - 1;
      for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        // Goes through memcpy because the data is a byte buffer, not an array of 16-bit integers.
        std::uint16_t v;
        std::memcpy(&v, data.data() + i, 2);
        // A sample above the coded maximum is clamped, or the scaled value would not fit in 16
        // bits.
        const std::uint32_t s = std::min<std::uint32_t>(v, max);
        // Adding half of max rounds to nearest. With 10 bits, 1023 becomes 65535 and 512 becomes
        // 32800. The product fits in 32 bits even at 15 bits, where it stays below 2^31.
        v = static_cast<std::uint16_t>((s * 65535u + max / 2) / max);
        std::memcpy(data.data() + i, &v, 2);
      }
    }
  }
  auto image = Image::from_raw(out_w, out_h, alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb,
                               deep ? SampleType::U16 : SampleType::U8, std::move(data));
  if (!image) return image;
  // Metadata of the primary image; none of it can fail the decode.
  if (heif_image_handle_get_color_profile_type(handle) != heif_color_profile_type_not_present) {
    // Size 0 means there is no raw ICC data, as with a profile given only as coded colour
    // parameters.
    const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size > 0) {
      Bytes icc(size);
      if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
        image->icc = std::move(icc);
    }
  }
  // More than 4 bytes are required so that the offset can be read and the subtraction below stays
  // positive.
  if (auto exif = metadata_block(handle, "Exif", nullptr); exif && exif->size() > 4) {
    // The block opens with the offset of the TIFF header after these four bytes.
    const std::uint32_t skip =
        (std::uint32_t{(*exif)[0]} << 24) | ((*exif)[1] << 16) | ((*exif)[2] << 8) | (*exif)[3];
    // An offset of 6 puts the TIFF header at byte 10. One that points at or past the end drops the
    // EXIF block, so a stored block has at least one byte.
    if (skip < exif->size() - 4)
      image->metadata.exif = Bytes(exif->begin() + 4 + skip, exif->end());
  }
  // XMP is kept as text, so a packet that is not valid UTF-8 is dropped.
  if (auto xmp = metadata_block(handle, "mime", "application/rdf+xml");
      xmp && !xmp->empty() && corvanthel_base::is_valid_utf8(std::span<const std::uint8_t>(*xmp)))
    image->metadata.xmp = std::string(xmp->begin(), xmp->end());
  return image;
}

}  // namespace corvanthel_codecs::heic
