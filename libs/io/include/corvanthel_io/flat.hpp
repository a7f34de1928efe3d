// Flat images in both directions: a decoded image becomes a one-layer document, a TIFF page
// opens as a document, a document becomes one image and is written to a flat format, with the
// three conversions the writers need (matting over white, RGB to another profile, CMYK to sRGB).
// Every loss is announced as a notice sentence. All functions run on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_cms/intent.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_codecs/types.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_io/io.hpp"

namespace corvanthel_cms::profile {
struct Profile;
}

namespace corvanthel_io::flat {

// ---- Image to document ----

// A one-layer document named `name` holding `image` (consumed): mode and depth from the image's
// layout and sample type, its profile, EXIF, XMP and resolution carried over.
[[nodiscard]] corvanthel_base::Expected<ImportResult, IoError> image_to_document(
    std::string_view name, corvanthel_codecs::Image image);

// The first page of a TIFF file as a document, turned upright by its orientation.
[[nodiscard]] corvanthel_base::Expected<ImportResult, IoError> import_tiff_page(
    std::string_view name, std::span<const std::uint8_t> bytes);

// ---- Document to image ----

// The raster surface of the document's only layer when that layer is plain enough to be read
// directly (visible, fully opaque, Normal, unmasked, no effects or channel restrictions, raster,
// stored in the document's working format with alpha); null otherwise.
[[nodiscard]] const corvanthel_doc::Surface* single_layer(const corvanthel_doc::Document& document);

// The document as one image in a colour model the codecs understand; notices are appended to
// `notices` (and stay there when a later step fails).
[[nodiscard]] corvanthel_base::Expected<corvanthel_codecs::Image, IoError> document_to_image(
    const corvanthel_doc::Document& document, std::vector<std::string>& notices);

// ---- Conversions ----

// The image without alpha, composited over white (over no ink for CMYK).
[[nodiscard]] corvanthel_base::Expected<corvanthel_codecs::Image, IoError> matte_over_white(
    const corvanthel_codecs::Image& image);

// The RGB or RGBA image converted to `target` in `target_type` samples; nothing when the image is
// not RGB or its colours already are the target's.
[[nodiscard]] corvanthel_base::Expected<std::optional<corvanthel_codecs::Image>, IoError>
convert_rgb(const corvanthel_codecs::Image& image, const corvanthel_cms::profile::Profile& target,
            corvanthel_cms::Intent intent, bool bpc, corvanthel_codecs::SampleType target_type);

// The CMYK image as RGB in sRGB (16-bit float samples become 32-bit float).
[[nodiscard]] corvanthel_base::Expected<corvanthel_codecs::Image, IoError> cmyk_image_to_srgb(
    const corvanthel_codecs::Image& image);

// ---- Flat export ----

// The document written to the flat `format`; of the options only `encode` is read.
[[nodiscard]] corvanthel_base::Expected<ExportResult, IoError> export_flat(
    const corvanthel_doc::Document& document, corvanthel_codecs::Format format,
    const ExportOptions& options);

// The ICC bytes of the built-in sRGB profile, encoded once per process.
[[nodiscard]] const corvanthel_base::SharedBytes& srgb_icc();
// The ICC bytes of the built-in linear sRGB profile, encoded once per process.
[[nodiscard]] const corvanthel_base::SharedBytes& linear_srgb_icc();

}  // namespace corvanthel_io::flat

namespace corvanthel_io::flat_modes {

// The index of the palette entry nearest to `color` (squared distance over R, G, B); the lowest
// index wins ties; `skip`, when given, is never chosen. An empty palette gives 0.
[[nodiscard]] std::size_t nearest(std::span<const std::array<float, 3>> palette,
                                  const std::array<float, 3>& color,
                                  std::optional<std::size_t> skip = std::nullopt);

// The kept image resources a flat-mode PSD keeps: all but the alpha, layer and display ids.
[[nodiscard]] std::vector<corvanthel_doc::PsdResource> kept_resources(
    std::span<const corvanthel_doc::PsdResource> resources);

}  // namespace corvanthel_io::flat_modes
