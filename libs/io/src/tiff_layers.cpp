// The layered TIFF writer: the document's PSD model split into the TIFF's composite image, its
// image-resource block (tag 34377) and its layered data (tag 37724).
#include "tiff_layers.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/fidelity.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_io/psd_export.hpp"
#include "corvanthel_psd/tiff.hpp"
#include "io_internal.hpp"

namespace corvanthel_io::tiff_layers {

namespace codecs = corvanthel_codecs;
namespace psd = corvanthel_psd;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

void set_resource(std::vector<psd::ImageResource>& resources, std::uint16_t id,
                  std::optional<std::vector<std::uint8_t>> data) {
  // Existing entries go first, so when data is given exactly one resource with this id remains,
  // and it stands at the end of the list. Without data the call is a plain removal.
  std::erase_if(resources, [&](const psd::ImageResource& r) { return r.id == id; });
  if (!data) return;
  psd::ImageResource r;
  r.id = id;
  r.data = std::move(*data);
  resources.push_back(std::move(r));
}

// Converts the document to a PSD model once and draws three things from it: the layer data, the
// resource block and the merged image. The merged planes are turned into interleaved native
// samples for the codec. A failure in a step ends the export with an error, while lesser losses
// are collected as notices in the order they are met.
corvanthel_base::Expected<ExportResult, IoError> export_layered(
    const corvanthel_doc::Document& document, const ExportOptions& options) {
  psd_export::PsdExportOptions psd_options;
  psd_options.selected_layers = options.selected_layers;
  psd_options.compression = 0;
  // 30,000 pixels a side is the limit of the plain PSD format. A document 30,000 wide keeps it
  // unless options.psb is set; one 30,001 wide switches to the large variant.
  psd_options.psb = document.size.width > 30000 || document.size.height > 30000 || options.psb;
  psd_options.matte_white = false;
  psd_options.keep_special_modes = false;
  auto converted = psd_export::document_to_psd_nested(document, psd_options, 0);
  std::vector<std::string> notices = std::move(converted.notices);
  // A reference into converted, which must stay alive to the end of the function. Moving the
  // notices out above does not touch the file part.
  const psd::PsdFile& model = converted.file;

  auto layered = psd::ImageSourceData::from_psd(model).to_bytes(false);
  if (!layered) return std::unexpected(IoError{IoError::Psd{psd::to_string(layered.error())}});
  // The warnings are read here; the bytes in layered->first are moved into the image metadata
  // further down.
  for (const auto& w : layered->second) notices.push_back("layer data: " + w);

  std::vector<std::uint8_t> resources;
  for (const auto& r : model.resources) {
    // These two ids are left out of the block; the remaining resources are written one after
    // another into the same buffer, in the model's order.
    if (r.id == 1039 || r.id == 1060) continue;
    if (auto written = r.write(resources); !written)
      return std::unexpected(IoError{IoError::Psd{psd::to_string(written.error())}});
  }

  // Counts the colour planes without transparency. Bitmap and duotone documents count as a single
  // gray plane, and modes not listed here are treated as three.
  std::size_t colours = 3;
  switch (document.mode) {
    case ColorMode::Grayscale:
    case ColorMode::Bitmap:
    case ColorMode::Duotone: colours = 1; break;
    case ColorMode::Cmyk: colours = 4; break;
    default: colours = 3; break;
  }
  const bool alpha = model.merged_has_alpha();
  const std::size_t channels = colours + (alpha ? 1 : 0);
  const std::size_t bps = corvanthel_color::bytes(document.depth);
  // The comparison also guards the unsigned subtraction. An RGB model with transparency and two
  // further channels has 6 in its header and 4 here, so 2 are reported. The copy loop stops after
  // the first 4 planes.
  if (model.header.channels > channels)
    notices.push_back(
        fmt::format("{} alpha channel(s) are not written to TIFF (one transparency channel only)",
                    model.header.channels - channels));
  const std::size_t w = document.size.width, h = document.size.height;
  // Bytes in one plane, then in the planes that are kept: 100 by 50 pixels at 16 bits make 10,000
  // bytes, and four channels make 40,000. Later offsets rely on these products having passed the
  // check.
  auto plane_size = detail::checked_size({w, h, bps});
  if (!plane_size) return std::unexpected(plane_size.error());
  auto total = detail::checked_size({*plane_size, channels});
  if (!total) return std::unexpected(total.error());
  // The merged image is written raw (compression 0): its data is the planes themselves.
  std::vector<std::uint8_t> planes;
  const auto& image_data = model.image_data;
  if (image_data.compression.kind == psd::Compression::Uncompressed) {
    // The copy loop reads through raw pointers without further checks, so the data must hold at
    // least this many bytes.
    if (image_data.data.size() < *total)
      return std::unexpected(
          IoError::unsupported("the merged image is shorter than its header says"));
  }
  std::vector<std::uint8_t> decoded;
  // Views the model's own bytes while they are uncompressed; the branch below points it at decoded
  // instead.
  std::span<const std::uint8_t> source = image_data.data;
  if (image_data.compression.kind != psd::Compression::Uncompressed) {
    // Decoding is given the header's full channel count, since the compressed data covers the
    // extra channels too. The result may thus be longer than total, and just its first part is
    // used.
    auto d =
        psd::decode_planes(image_data.compression, image_data.data,
                           {model.header.channels, w, h, model.header.depth, model.header.psb});
    if (!d || d->size() < *total)
      return std::unexpected(
          IoError::unsupported("the merged image is shorter than its header says"));
    // decoded is declared outside this block because source points into it until the copy loop has
    // finished.
    decoded = std::move(*d);
    source = decoded;
  }
  std::vector<std::uint8_t> interleaved;
  // Reserving first turns a failed allocation into a returned error; the resize that follows then
  // fits in the reserved space.
  if (auto r = detail::reserve(interleaved, *total); !r) return std::unexpected(r.error());
  interleaved.resize(*total);
  const bool cmyk = document.mode == ColorMode::Cmyk;
  // Cannot overflow, because the product of the same two sides and the sample size was checked
  // above.
  const std::size_t pixels = w * h;
  for (std::size_t c = 0; c < channels; ++c) {
    const std::uint8_t* src = source.data() + c * *plane_size;
    // Merged CMYK data in a PSD model is stored with ink reversed, 255 meaning no ink, so the ink
    // planes are flipped here. The transparency plane follows them and is copied as it is.
    const bool invert = cmyk && c < colours;
    for (std::size_t p = 0; p < pixels; ++p) {
      // Planes become pixels. With four 16-bit channels, pixel 2 of channel 1 is read 4 bytes into
      // the second plane and written at (2 * 4 + 1) * 2 = 18.
      std::uint8_t* dst = interleaved.data() + (p * channels + c) * bps;
      const std::uint8_t* s = src + p * bps;
      switch (document.depth) {
        case SampleType::U8: dst[0] = invert ? static_cast<std::uint8_t>(255 - s[0]) : s[0]; break;
        case SampleType::U16: {
          // PSD samples are big-endian: the bytes 0x12 0x34 make 0x1234. The value is then stored
          // in the machine's own byte order, with memcpy because dst is a plain byte pointer.
          std::uint16_t v = static_cast<std::uint16_t>(s[0] << 8 | s[1]);
          if (invert) v = static_cast<std::uint16_t>(65535 - v);
          std::memcpy(dst, &v, 2);
          break;
        }
        case SampleType::F32: {
          // The bytes are widened before shifting; a first byte of 0x80 or more shifted by 24 as a
          // signed int would not fit.
          const std::uint32_t bits = static_cast<std::uint32_t>(s[0]) << 24 |
                                     static_cast<std::uint32_t>(s[1]) << 16 |
                                     static_cast<std::uint32_t>(s[2]) << 8 | s[3];
          float v;
          std::memcpy(&v, &bits, 4);
          // Inversion happens on the float value, not on its bits: 0.25 becomes 0.75. It takes 1.0
          // as full scale.
          if (invert) v = 1.0f - v;
          std::memcpy(dst, &v, 4);
          break;
        }
      }
    }
  }
  // The layout must describe the same number of channels as colours plus alpha, because the
  // interleaved buffer was sized from that count.
  codecs::ChannelLayout layout = codecs::ChannelLayout::Rgb;
  if (colours == 1)
    layout = alpha ? codecs::ChannelLayout::GrayA : codecs::ChannelLayout::Gray;
  else if (colours == 4)
    layout = alpha ? codecs::ChannelLayout::CmykA : codecs::ChannelLayout::Cmyk;
  else
    layout = alpha ? codecs::ChannelLayout::Rgba : codecs::ChannelLayout::Rgb;
  const codecs::SampleType sample = document.depth == SampleType::U8    ? codecs::SampleType::U8
                                    : document.depth == SampleType::U16 ? codecs::SampleType::U16
                                                                        : codecs::SampleType::F32;
  auto image = codecs::Image::from_raw(document.size.width, document.size.height, layout, sample,
                                       std::move(interleaved));
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  // The metadata and colour profile have to be attached before the fidelity check below, which
  // judges the image as it is about to be encoded.
  if (document.metadata.exif)
    image->metadata.exif =
        std::vector<std::uint8_t>(document.metadata.exif->begin(), document.metadata.exif->end());
  image->metadata.xmp = document.metadata.xmp;
  image->metadata.image_resources = std::move(resources);
  image->metadata.layer_data = std::move(layered->first);
  image->metadata.dpi = codecs::Dpi{document.resolution_dpi, document.resolution_dpi};
  if (document.icc_profile)
    image->icc =
        std::vector<std::uint8_t>(document.icc_profile->begin(), document.icc_profile->end());

  // Two kinds of warning mean that the image cannot be written as asked, so they stop the export
  // before encoding. The others become notices returned with the file.
  for (const auto& warning :
       codecs::fidelity::fidelity_warnings_with(*image, codecs::Format::Tiff, options.encode)) {
    if (warning.kind == codecs::FidelityWarning::Kind::CannotWrite ||
        warning.kind == codecs::FidelityWarning::Kind::ExceedsMaximum)
      return std::unexpected(IoError::unsupported(codecs::to_string(warning)));
    notices.push_back(codecs::to_string(warning));
  }
  auto bytes = codecs::encode(*image, codecs::Format::Tiff, options.encode);
  if (!bytes) return std::unexpected(IoError::codec(std::move(bytes.error())));
  return ExportResult{std::move(*bytes), std::move(notices)};
}

}  // namespace corvanthel_io::tiff_layers
