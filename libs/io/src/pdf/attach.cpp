// Appending the editing data: the document converted to a PSD file model, its layer data,
// image resources and merged image written as new objects after the exported PDF, and a new
// version of the page pointing at them.
#include "pdf/attach.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "corvanthel_io/pdf.hpp"
#include "corvanthel_io/psd_export.hpp"
#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/tiff.hpp"
#include "pdf/export.hpp"
#include "pdf/update.hpp"

namespace corvanthel_io::pdf::duruzuvaz {

namespace {

namespace psd = corvanthel_psd;

// The signature text and its zero byte in front of the layer data.
constexpr std::size_t kLayerSignatureBytes = 36;

IoError psd_error(const psd::PsdError& e) { return IoError{IoError::Psd{psd::to_string(e)}}; }

// The colour channels of the modes the editing data can describe; 0 for the others.
std::uint16_t colour_channels_of(psd::ColorMode mode) {
  switch (mode.kind) {
    case psd::ColorMode::Grayscale: return 1;
    case psd::ColorMode::Rgb:
    case psd::ColorMode::Lab: return 3;
    case psd::ColorMode::Cmyk: return 4;
    default: return 0;
  }
}

// One sample of a planar big-endian merged image as 0 … 1; a sample past the data counts as 1.
double merged_sample(std::span<const std::uint8_t> planes, std::size_t index, std::uint16_t depth) {
  const std::size_t bytes = depth / 8;
  if (bytes == 0 || index >= planes.size() / bytes) return 1.0;
  const std::uint8_t* p = planes.data() + index * bytes;
  if (depth == 8) return p[0] / 255.0;
  if (depth == 16) return ((p[0] << 8) | p[1]) / 65535.0;
  const std::uint32_t bits = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                             (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
  return static_cast<double>(std::bit_cast<float>(bits));
}

// A value written as an 8-bit or a big-endian 16-bit sample: clamped, scaled, rounded halves
// away from zero.
void put_composite_sample(std::uint8_t* out, double v, bool wide) {
  const double top = wide ? 65535.0 : 255.0;
  const double c = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
  const auto q = static_cast<std::uint32_t>(std::min(top, std::round(c * top)));
  if (wide) {
    out[0] = static_cast<std::uint8_t>(q >> 8);
    out[1] = static_cast<std::uint8_t>(q);
  } else {
    out[0] = static_cast<std::uint8_t>(q);
  }
}

// Pixels 0 … n of N 8-bit planes side by side at `to`, each sample XORed with `flip`, in one
// pass over the pixels; one plane kept as it is is a copy. The planes are read through pointers
// of their own, which the bytes written cannot alias: read through `src`, every sample stored
// would make the compiler load the planes' pointers again.
template <std::size_t N>
void interleave_bytes(const std::array<const std::uint8_t*, 4>& src, std::size_t n,
                      std::uint8_t* __restrict to, std::uint8_t flip) {
  if constexpr (N == 1) {
    if (flip == 0) {
      std::memcpy(to, src[0], n);
      return;
    }
  }
  const std::uint8_t* __restrict a = src[0];
  const std::uint8_t* __restrict b = src[N > 1 ? 1 : 0];
  const std::uint8_t* __restrict c = src[N > 2 ? 2 : 0];
  const std::uint8_t* __restrict d = src[N > 3 ? 3 : 0];
  for (std::size_t i = 0; i < n; ++i, to += N) {
    to[0] = a[i] ^ flip;
    if constexpr (N > 1) to[1] = b[i] ^ flip;
    if constexpr (N > 2) to[2] = c[i] ^ flip;
    if constexpr (N > 3) to[3] = d[i] ^ flip;
  }
}

// Bytes [offset, offset + out.size()) of planes `first` … `first + count` of `planes` (each of
// `pixels` samples of `depth` bits, the image's pixels from `base` on) interleaved, rows side by
// side, made piece by piece as they are compressed. 8- and 16-bit samples keep their value
// (inverted when `invert`, for CMYK), 32-bit ones become 16-bit; a sample past the data counts
// as 1.
Fill interleaved(std::span<const std::uint8_t> planes, std::size_t pixels, std::uint16_t depth,
                 std::size_t first, std::size_t count, bool invert, std::size_t base = 0) {
  const std::size_t sample_bytes = depth != 8 ? 2 : 1;
  return [planes, pixels, depth, sample_bytes, first, count, invert, base](
             std::size_t offset, std::span<std::uint8_t> out) {
    const std::size_t bytes = std::max<std::size_t>(depth / 8, 1);
    const std::size_t stored = planes.size() / bytes;
    const std::uint32_t top = depth == 8 ? 255 : 65535;
    const std::uint8_t flip = invert ? 0xff : 0;
    const std::size_t pixel_bytes = count * sample_bytes;
    // Pixel p's samples at `to`.
    const auto pixel = [&](std::size_t p, std::uint8_t* to) {
      for (std::size_t c = 0; c < count; ++c) {
        const std::size_t at = (first + c) * pixels + (p - base);
        if (depth == 8) {
          to[c] = static_cast<std::uint8_t>((at < stored ? planes[at] : 0xff) ^ flip);
        } else if (depth == 16) {
          std::uint32_t v = at < stored ? (planes[at * 2] << 8) | planes[at * 2 + 1] : top;
          if (invert) v = top - v;
          to[c * 2] = static_cast<std::uint8_t>(v >> 8);
          to[c * 2 + 1] = static_cast<std::uint8_t>(v);
        } else {
          const double v = merged_sample(planes, at, depth);
          put_composite_sample(to + c * 2, invert ? 1.0 - v : v, true);
        }
      }
    };
    // Pixels p … p + n whole at `to`; 8-bit samples the data holds a plane at a time.
    const auto run = [&](std::size_t p, std::size_t n, std::uint8_t* to) {
      if (depth == 8 && n > 0 && count <= 4 &&
          (first + count - 1) * pixels + (p - base) + n <= stored) {
        std::array<const std::uint8_t*, 4> src{};
        for (std::size_t c = 0; c < count; ++c)
          src[c] = planes.data() + (first + c) * pixels + (p - base);
        switch (count) {
          case 1: interleave_bytes<1>(src, n, to, flip); break;
          case 2: interleave_bytes<2>(src, n, to, flip); break;
          case 3: interleave_bytes<3>(src, n, to, flip); break;
          default: interleave_bytes<4>(src, n, to, flip); break;
        }
        return;
      }
      for (std::size_t i = 0; i < n; ++i) pixel(p + i, to + i * pixel_bytes);
    };
    std::uint8_t one[8];  // a pixel cut by the piece's ends: at most four 16-bit samples
    std::size_t p = offset / pixel_bytes, at = 0;
    if (const std::size_t skip = offset % pixel_bytes; skip > 0) {
      pixel(p++, one);
      at = std::min(pixel_bytes - skip, out.size());
      std::memcpy(out.data(), one + skip, at);
    }
    const std::size_t whole = (out.size() - at) / pixel_bytes;
    run(p, whole, out.data() + at);
    at += whole * pixel_bytes;
    p += whole;
    if (at < out.size()) {
      pixel(p, one);
      std::memcpy(out.data() + at, one, out.size() - at);
    }
  };
}

// The composite and its soft mask compressed while the conversion renders the merged image,
// band by band as its rows are made, so that the compression takes the processors the render
// leaves idle; the rows are taken, so that the conversion keeps no merged image of its own. A
// second render of the image starts both again.
struct EarlyComposite {
  std::optional<PendingStream> colour, mask;
  std::uint32_t width = 0, height = 0;
  std::size_t colours = 0;
  std::uint16_t depth = 0;
  bool cmyk = false;
  bool failed = false;

  // False once the streams cannot be made.
  bool rows(const psd_export::MergedRows& r) noexcept {
    if (failed || r.plane_bytes == 0) return false;
    try {
      if (r.y0 == 0) {
        width = r.width;
        height = r.height;
        colours = r.planes.size() / r.plane_bytes - 1;
        depth = static_cast<std::uint16_t>(corvanthel_color::bytes(r.format.sample) * 8);
        cmyk = r.format.mode == corvanthel_color::ColorMode::Cmyk;
        const std::size_t sample_bytes = depth != 8 ? 2 : 1;
        colour.emplace(std::size_t{width} * height * colours * sample_bytes);
        mask.emplace(std::size_t{width} * height * sample_bytes);
      }
      const std::size_t row = std::size_t{width} * (depth != 8 ? 2 : 1);
      if (!colour || r.y0 * row * colours != colour->made()) throw std::logic_error("rows");
      // The planes hold rows [y0, y1) alone.
      const std::size_t pixels = r.plane_bytes / (depth / 8), base = std::size_t{r.y0} * width;
      colour->advance(r.y1 * row * colours,
                      interleaved(r.planes, pixels, depth, 0, colours, cmyk, base));
      mask->advance(r.y1 * row, interleaved(r.planes, pixels, depth, colours, 1, false, base));
      return true;
    } catch (...) {
      failed = true;
      colour.reset();
      mask.reset();
      return false;
    }
  }
};

}  // namespace

corvanthel_base::Expected<std::vector<std::uint8_t>, IoError> attach(
    std::span<const std::uint8_t> pdf, const corvanthel_doc::Document& document,
    std::vector<std::string>& notices) {
  return attach_dated(pdf, document, notices, pdf_date());
}

corvanthel_base::Expected<std::vector<std::uint8_t>, IoError> attach_dated(
    std::span<const std::uint8_t> pdf, const corvanthel_doc::Document& document,
    std::vector<std::string>& notices, std::string_view date) {
  // A mode the editing data cannot describe is refused before anything is converted (the
  // conversion writes such documents in the mode of their pixels).
  const auto plan = exporter::editing_data_plan(document);
  if (plan.refusal) return std::unexpected(*plan.refusal);
  // 1: the PSD file model, its merged image raw so that its planes are read directly.
  psd_export::PsdExportOptions options;
  options.compression = 0;
  options.psb = plan.psb;
  options.matte_white = true;
  options.keep_special_modes = true;
  EarlyComposite early;
  options.merged_rows = [&early](const psd_export::MergedRows& r) { return early.rows(r); };
  auto converted = psd_export::document_to_psd_nested(document, options, 0);
  notices.insert(notices.end(), converted.notices.begin(), converted.notices.end());
  const psd::PsdFile& file = converted.file;

  // 2: a mode the editing data can describe.
  const psd::ColorMode mode = file.header.color_mode;
  const std::uint16_t colours = colour_channels_of(mode);
  if (colours == 0)
    return std::unexpected(IoError::unsupported(fmt::format(
        "PDF: {} documents can't keep Duruzuvaz editing data", psd::debug_string(mode))));

  // 3: the layer data.
  auto layer = psd::ImageSourceData::from_psd(file).to_bytes(false);
  if (!layer) return std::unexpected(psd_error(layer.error()));
  for (const auto& w : layer->second) notices.push_back("layer data: " + w);
  // Layer data that is its signature alone (a document without layers) keeps the signature,
  // so that the stream is not empty, which readers take for damage. It is compressed while the
  // composite is.
  const std::span<const std::uint8_t> layer_bytes(layer->first);
  const std::size_t stored = layer_bytes.size() > kLayerSignatureBytes
                                 ? layer_bytes.size() - kLayerSignatureBytes
                                 : layer_bytes.size();
  PendingStream layer_pending(stored);
  layer_pending.advance(
      stored, [data = layer_bytes.last(stored)](std::size_t offset, std::span<std::uint8_t> out) {
        std::memcpy(out.data(), data.data() + offset, out.size());
      });

  // 4: the image resources but the profile, which the composite's colour space carries.
  std::vector<std::uint8_t> resources;
  for (const auto& r : file.resources) {
    if (r.id == 1039) continue;
    if (auto written = r.write(resources); !written)
      return std::unexpected(psd_error(written.error()));
  }

  // 5: the transparency channel, and the alpha channels the editing data does not carry. A file
  // without layers says whether its extra channel is the transparency through its channel names.
  const bool alpha = file.merged_has_alpha();
  const std::size_t kept = std::size_t{colours} + (alpha ? 1 : 0);
  if (file.header.channels > kept)
    notices.push_back(
        fmt::format("PDF: {} alpha channel(s) are not kept in the Duruzuvaz editing data",
                    file.header.channels - kept));

  // 6, 7: the composite and its soft mask, interleaved from the merged image's planes.
  const std::uint16_t depth = file.header.depth;
  const std::uint32_t width = file.header.width, height = file.header.height;
  const bool wide = depth != 8;
  const std::size_t pixels = std::size_t{width} * height;
  const std::size_t sample_bytes = wide ? 2 : 1;
  const bool cmyk = mode.kind == psd::ColorMode::Cmyk;
  // The streams compressed during the conversion hold when it told every row of the merged
  // image it kept, in the planes and samples of the file; the soft mask's when the file keeps
  // that image's transparency plane behind its colour planes.
  const bool early_colour = !early.failed && early.colour &&
                            early.colour->made() == early.colour->size() &&
                            file.image_data.compression == psd::Compression::Uncompressed &&
                            early.width == width && early.height == height &&
                            early.depth == depth && early.colours == colours && early.cmyk == cmyk;
  const bool early_mask = early_colour && alpha && file.layer_info && file.layer_info->merged_alpha;
  std::span<const std::uint8_t> planes;
  std::vector<std::uint8_t> decoded;
  // With both streams made during the conversion only their failure would read the merged
  // image again: the file model's memory, that raw image among it, is given back now, while the
  // background threads deflate the streams' last pieces, rather than after them on return. A
  // stream that then fails (its compressor out of memory) fails the whole.
  const bool dropped = early_colour && (early_mask || !alpha);
  if (dropped) {
    [[maybe_unused]] const psd::PsdFile gone = std::move(converted.file);
  } else {
    // The streams made during the conversion do not serve, and it kept no merged image: the
    // same conversion again, keeping it.
    if (converted.merged_taken) {
      options.merged_rows = {};
      converted = psd_export::document_to_psd_nested(document, options, 0);
    }
    planes = file.image_data.data.span();
    if (file.image_data.compression != psd::Compression::Uncompressed) {
      const psd::PlaneLayout layout{file.header.channels, width, height, depth, file.header.psb};
      auto planar = psd::decode_planes(file.image_data.compression, planes, layout);
      if (planar) decoded = std::move(*planar);
      planes = decoded;
    }
  }

  // 8, 9: the update and the page it replaces.
  auto update = Update::create(pdf);
  if (!update) return std::unexpected(std::move(update.error()));
  auto pages = Pages::open(pdf);
  const auto page = pages && pages->count() > 0 ? pages->page_source(0) : std::nullopt;
  if (!page)
    return std::unexpected(
        IoError::unsupported("PDF: can't find the page to add the Duruzuvaz editing data to"));

  // 10: the composite's colour space.
  std::string space;
  const bool profiled = document.icc_profile && !document.icc_profile->empty();
  if (profiled && mode.kind != psd::ColorMode::Lab) {
    const auto icc = update->stream(fmt::format("/N {}", colours), *document.icc_profile);
    space = fmt::format("[/ICCBased {} 0 R]", icc);
  } else {
    switch (mode.kind) {
      case psd::ColorMode::Grayscale: space = "/DeviceGray"; break;
      case psd::ColorMode::Cmyk: space = "/DeviceCMYK"; break;
      case psd::ColorMode::Lab:
        space = "[/Lab << /WhitePoint [0.9642 1.0 0.8249] /Range [-128 127 -128 127] >>]";
        break;
      default: space = "/DeviceRGB"; break;
    }
  }
  const std::string image = fmt::format(
      "/Type /XObject /Subtype /Image /Width {} /Height {} "
      "/BitsPerComponent {}",
      width, height, wide ? 16 : 8);
  // 11: the soft mask.
  std::string soft;
  std::uint64_t merged = 0;
  try {
    if (alpha) {
      // An 8-bit transparency plane is the soft mask's content as it stands.
      const std::string entries = image + " /ColorSpace /DeviceGray /Matte [1 1 1]";
      auto packed = early_mask ? early.mask->finish() : std::vector<std::uint8_t>{};
      if (packed.empty() && dropped) throw std::bad_alloc();
      const auto m = !packed.empty() ? update->packed_stream(entries, packed)
                     : depth == 8 && (colours + 1) * pixels <= planes.size()
                         ? update->stream(entries, planes.subspan(colours * pixels, pixels))
                         : update->stream(entries, pixels * sample_bytes,
                                          interleaved(planes, pixels, depth, colours, 1, false));
      soft = fmt::format(" /SMask {} 0 R /Matte [1 1 1]", m);
    }
    early.mask.reset();
    // 12 to 14: the composite, the layer data without its signature, the resources.
    const std::string entries = fmt::format("{} /ColorSpace {}{}", image, space, soft);
    auto packed = early_colour ? early.colour->finish() : std::vector<std::uint8_t>{};
    if (packed.empty() && dropped) throw std::bad_alloc();
    merged = !packed.empty() ? update->packed_stream(entries, packed)
                             : update->stream(entries, pixels * colours * sample_bytes,
                                              interleaved(planes, pixels, depth, 0, colours, cmyk));
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoError::unsupported("PDF: the composite is too large"));
  } catch (const std::length_error&) {
    return std::unexpected(IoError::unsupported("PDF: the composite is too large"));
  }
  auto layer_packed = layer_pending.finish();
  const auto layer_data = !layer_packed.empty() ? update->packed_stream("", layer_packed)
                                                : update->stream("", layer_bytes.last(stored));
  std::vector<std::uint8_t>().swap(layer->first);
  const auto resource_data = update->stream("", resources);
  // 15 to 17: the private dictionary and the page that points at it.
  const auto priv = update->object(fmt::format(
      "<< /CompositeImage {} 0 R /EmbedFonts true /ExportCrispy true /ImageResources {} 0 R "
      "/RoundTrip true /SaveTransparency {} /StandardImageFileData {} 0 R "
      "/StandardImageFileLength {} /UseTextOutlines false >>",
      merged, resource_data, alpha ? "true" : "false", layer_data, stored));
  if (auto replaced = update->replace_page(
          page->first, page->second,
          fmt::format("/PieceInfo << /TavelDuruzuvaz << /LastModified ({}) /Private {} 0 R >> >> "
                      "/LastModified ({})",
                      date, priv, date));
      !replaced)
    return std::unexpected(std::move(replaced.error()));
  // 18: the cross-reference section and the trailer.
  return std::move(*update).finish();
}

}  // namespace corvanthel_io::pdf::duruzuvaz
