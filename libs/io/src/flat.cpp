// Flat images to documents and back, and the flat export with its fidelity notices.
#include "corvanthel_io/flat.hpp"
#include "corvanthel_io/losses.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_cms/write.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/codecs/png.hpp"
#include "corvanthel_codecs/codecs/tiff_ifd.hpp"
#include "corvanthel_codecs/fidelity.hpp"
#include "corvanthel_codecs/format.hpp"
#include "corvanthel_compose/blend_if.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/ctx.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/tiff.hpp"
#include "io_internal.hpp"
#include "psd_import.hpp"
#include "text_import.hpp"
#include "tiff_layers.hpp"

namespace corvanthel_io::flat {

namespace codecs = corvanthel_codecs;
namespace psd = corvanthel_psd;
using codecs::ChannelLayout;
using codecs::Image;
using corvanthel_color::ColorMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_geom::Rect;
using corvanthel_raster::PixelFormat;
using corvanthel_raster::Surface;
using DocSample = corvanthel_color::SampleType;
using ImgSample = codecs::SampleType;

namespace {

constexpr std::size_t kBandBytes = 33'554'432;

// Rows per band so that a band holds at most about 32 MiB of source samples.
std::size_t band_rows_of(std::size_t data_len, std::uint32_t height) {
  // Both divisors are raised to at least 1, so an empty image does not divide by zero. Rows of
  // 65536 bytes give 512 per band; a row larger than the budget still gives 1, which keeps the
  // callers' loops advancing.
  const std::size_t row_bytes =
      std::max<std::size_t>(1, data_len / std::max<std::uint32_t>(height, 1));
  return std::max<std::size_t>(1, kBandBytes / row_bytes);
}

// Documents have no 16-bit float depth, so F16 does not come out of here. The last return covers
// values outside the enum.
ImgSample image_sample(DocSample s) {
  switch (s) {
    case DocSample::U8: return ImgSample::U8;
    case DocSample::U16: return ImgSample::U16;
    case DocSample::F32: return ImgSample::F32;
  }
  return ImgSample::F32;
}

// Keeps the colour model and sets alpha as asked, whether or not `l` had it: both Rgb and Rgba
// become Rgb for false.
ChannelLayout with_alpha(ChannelLayout l, bool alpha) {
  switch (codecs::colour_model(l)) {
    case codecs::ColourModel::Gray: return alpha ? ChannelLayout::GrayA : ChannelLayout::Gray;
    case codecs::ColourModel::Rgb: return alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb;
    case codecs::ColourModel::Cmyk: return alpha ? ChannelLayout::CmykA : ChannelLayout::Cmyk;
  }
  return l;
}

const corvanthel_cms::profile::Profile& builtin(corvanthel_cms::builtin::Builtin b) {
  return corvanthel_cms::builtin::profile(b);
}

corvanthel_base::SharedBytes builtin_bytes(corvanthel_cms::builtin::Builtin b) {
  const auto& profile = builtin(b);
  // The profile's own bytes are preferred; encoding is the fallback when it has none.
  auto bytes = profile.to_bytes();
  if (bytes && !bytes->empty()) return bytes;
  return corvanthel_base::share_bytes(corvanthel_cms::write::encode(profile));
}

// An image with the input's size and metadata and `data` in `layout` / `type`.
corvanthel_base::Expected<Image, IoError> wrap(const Image& like, ChannelLayout layout,
                                               ImgSample type, codecs::Bytes data) {
  // Only the samples, layout and type are new. The profile is copied unchanged, so a caller that
  // alters the meaning of the colours has to replace it afterwards, as cmyk_image_to_srgb does.
  auto out = Image::from_raw(like.width, like.height, layout, type, std::move(data));
  if (!out) return std::unexpected(IoError::codec(std::move(out.error())));
  out->icc = like.icc;
  out->metadata = like.metadata;
  return std::move(*out);
}

// Band by band: normalized floats of `image`, `process`ed (pixel count, in, out), quantized to
// `out_type` and appended to a buffer reserved once.
template <class Process>
corvanthel_base::Expected<Image, IoError> by_bands(const Image& image, ChannelLayout out_layout,
                                                   ImgSample out_type, Process&& process) {
  const std::size_t in_ch = codecs::channels(image.layout), out_ch = codecs::channels(out_layout);
  // The output size is checked and reserved before any band is processed, so an image that is too
  // large fails early. Appending up to that size then needs no reallocation.
  auto size =
      detail::checked_size({image.width, image.height, out_ch, codecs::bytes_per_sample(out_type)});
  if (!size) return std::unexpected(size.error());
  codecs::Bytes out;
  if (auto r = detail::reserve(out, *size); !r) return std::unexpected(r.error());
  const std::size_t rows = band_rows_of(image.data.size(), image.height);
  const std::size_t row_bytes = std::size_t(image.width) * image.bytes_per_pixel();
  for (std::size_t y = 0; y < image.height; y += rows) {
    // The last band holds what is left: 1000 rows in bands of 512 give 512 and then 488.
    const std::size_t n = std::min<std::size_t>(rows, image.height - y);
    codecs::Bytes band(image.data.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
                       image.data.begin() + static_cast<std::ptrdiff_t>((y + n) * row_bytes));
    auto wrapped = Image::from_raw(image.width, static_cast<std::uint32_t>(n), image.layout,
                                   image.sample_type, std::move(band));
    if (!wrapped) return std::unexpected(IoError::codec(std::move(wrapped.error())));
    const std::vector<float> in = wrapped->to_normalized();
    const std::size_t pixels = std::size_t(image.width) * n;
    std::vector<float> processed(pixels * out_ch);
    // `process` gets every channel, alpha included, and has to fill the output itself; values it
    // leaves alone stay 0. The spans are valid only during the call.
    process(pixels, std::span<const float>(in.data(), pixels * in_ch), std::span<float>(processed));
    const codecs::Bytes q = codecs::quantize(processed, out_type);
    out.insert(out.end(), q.begin(), q.end());
  }
  return wrap(image, out_layout, out_type, std::move(out));
}

// Nothing is returned for a profile that is absent, empty, unreadable or of the wrong colour
// space, which lets callers substitute a built-in one. `want_rgb` false asks for CMYK.
std::optional<corvanthel_cms::profile::Profile> parsed_of(const std::optional<codecs::Bytes>& icc,
                                                          bool want_rgb) {
  if (!icc || icc->empty()) return std::nullopt;
  auto p = corvanthel_cms::profile::Profile::parse(*icc);
  if (!p) return std::nullopt;
  const bool ok = want_rgb ? p->color_space.is<corvanthel_cms::profile::ColorSpace::Rgb>()
                           : p->color_space.is<corvanthel_cms::profile::ColorSpace::Cmyk>();
  if (!ok) return std::nullopt;
  return std::move(*p);
}

corvanthel_cms::transform::Options options_of(corvanthel_cms::Intent intent, bool bpc) {
  return {intent, bpc, true};
}

}  // namespace

const corvanthel_base::SharedBytes& srgb_icc() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid. Initialisation of a function-local static is thread-safe.
  static const corvanthel_base::SharedBytes bytes =
      builtin_bytes(corvanthel_cms::builtin::Builtin::Srgb);
  return bytes;
}

const corvanthel_base::SharedBytes& linear_srgb_icc() {
  static const corvanthel_base::SharedBytes bytes =
      builtin_bytes(corvanthel_cms::builtin::Builtin::LinearSrgb);
  return bytes;
}

// ---- Image to document ----

corvanthel_base::Expected<ImportResult, IoError> image_to_document(std::string_view name,
                                                                   Image image) {
  // The image was taken by value, and its profile, EXIF and XMP are moved out at the end, so those
  // fields must not be read after that.
  std::vector<std::string> notices;
  for (const auto& w : image.warnings) notices.push_back(codecs::to_string(w));
  // The surface gets an alpha channel even if the image has none, hence the layouts with alpha
  // below.
  ColorMode mode = ColorMode::Rgb;
  ChannelLayout surface_layout = ChannelLayout::Rgba;
  switch (codecs::colour_model(image.layout)) {
    case codecs::ColourModel::Gray:
      mode = ColorMode::Grayscale;
      surface_layout = ChannelLayout::GrayA;
      break;
    case codecs::ColourModel::Rgb:
      mode = ColorMode::Rgb;
      surface_layout = ChannelLayout::Rgba;
      break;
    case codecs::ColourModel::Cmyk:
      mode = ColorMode::Cmyk;
      surface_layout = ChannelLayout::CmykA;
      break;
  }
  DocSample depth = DocSample::U8;
  ImgSample surface_sample = ImgSample::U8;
  switch (image.sample_type) {
    case ImgSample::U8: break;
    case ImgSample::U16:
      depth = DocSample::U16;
      surface_sample = ImgSample::U16;
      break;
    // Documents hold no half floats, so these samples are widened to 32 bits. The fallthrough then
    // sets the depth as for F32.
    case ImgSample::F16:
      notices.emplace_back("16-bit float samples are stored as 32-bit float");
      [[fallthrough]];
    case ImgSample::F32:
      depth = DocSample::F32;
      surface_sample = ImgSample::F32;
      break;
  }

  Document doc(std::string(name), image.width, image.height, mode, depth);
  Surface surface(PixelFormat{mode, depth, true});
  // Matching samples go to the surface in one call. Anything else is converted band by band, which
  // limits the size of the temporary copies.
  if (image.layout == surface_layout && image.sample_type == surface_sample) {
    surface.write_interleaved(Rect::from_size(0, 0, image.width, image.height), image.data);
  } else {
    const std::size_t rows = band_rows_of(image.data.size(), image.height);
    const std::size_t row_bytes = std::size_t(image.width) * image.bytes_per_pixel();
    for (std::size_t y = 0; y < image.height; y += rows) {
      const std::size_t n = std::min<std::size_t>(rows, image.height - y);
      // Tested before the iterators below are formed, as they would otherwise point past the end
      // of short data.
      if ((y + n) * row_bytes > image.data.size())
        return std::unexpected(IoError::codec(
            codecs::CodecError::invalid_image("sample data shorter than the image")));
      codecs::Bytes band(image.data.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
                         image.data.begin() + static_cast<std::ptrdiff_t>((y + n) * row_bytes));
      auto wrapped = Image::from_raw(image.width, static_cast<std::uint32_t>(n), image.layout,
                                     image.sample_type, std::move(band));
      if (!wrapped) return std::unexpected(IoError::codec(std::move(wrapped.error())));
      const Image converted = wrapped->convert(surface_layout, surface_sample);
      surface.write_interleaved(Rect::from_size(0, static_cast<std::int32_t>(y), image.width,
                                                static_cast<std::uint32_t>(n)),
                                converted.data);
    }
  }
  surface.prune();

  Layer layer("Background", LayerContent::raster(std::move(surface)));
  // Tests the image's own layout, since the surface has alpha in every case. An image without
  // alpha becomes a layer with transparency and position locked.
  if (!codecs::has_alpha(image.layout)) {
    layer.locks.transparency = true;
    layer.locks.position = true;
  }
  doc.layers.push_back(std::move(layer));

  // An empty profile is treated as none and leaves the document without one.
  if (image.icc && !image.icc->empty())
    doc.icc_profile = corvanthel_base::share_bytes(std::move(*image.icc));
  if (image.metadata.exif)
    doc.metadata.exif = corvanthel_base::share_bytes(std::move(*image.metadata.exif));
  if (image.metadata.xmp) doc.metadata.xmp = std::move(*image.metadata.xmp);
  // The document has one resolution, so only the horizontal value is used.
  if (image.metadata.dpi) doc.resolution_dpi = image.metadata.dpi->x;
  if (!image.metadata.text.empty())
    notices.push_back(fmt::format("{} text metadata entries are not kept in the document",
                                  image.metadata.text.size()));
  return ImportResult{std::move(doc), std::move(notices), {}};
}

corvanthel_base::Expected<ImportResult, IoError> import_tiff_page(
    std::string_view name, std::span<const std::uint8_t> bytes) {
  codecs::Limits limits;
  // The pixel limit is 2^30, while each side may reach 2^18. Two sides at their maximum would make
  // 2^36 pixels, so the pixel limit binds for large square pages and the side limits for long
  // narrow ones.
  limits.max_pixels = 1'073'741'824;
  limits.max_alloc = 8'589'934'592;
  limits.max_width = 262'144;
  limits.max_height = 262'144;
  // The decoder leaves the pixels as stored. Whether to turn them is decided below: a page without
  // layer data is turned upright, while one with layers keeps the stored raster that its layers
  // line up with.
  limits.defer_orientation = true;
  auto image = codecs::decode_as_with(codecs::Format::Tiff, bytes, limits);
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  const std::uint16_t orientation = codecs::tiff::orientation(bytes);
  if (!image->metadata.layer_data || image->metadata.layer_data->empty()) {
    auto upright = Image::oriented(std::move(*image), orientation);
    if (!upright) return std::unexpected(IoError::codec(std::move(upright.error())));
    return image_to_document(name, std::move(*upright));
  }
  auto parsed = psd::ImageSourceData::from_bytes(*image->metadata.layer_data);
  // Unreadable layer data does not fail the import: the flat image is opened instead and a notice
  // gives the reason.
  if (!parsed) {
    auto result = image_to_document(name, std::move(*image));
    if (result)
      result->notices.push_back(
          fmt::format("the Duruzuvaz layer data could not be read ({}); opened flattened",
                      psd::to_string(parsed.error())));
    return result;
  }
  std::vector<std::string> notices;
  for (const auto& w : parsed->second) notices.push_back("layer data: " + w);
  // Stays empty if the resource block is absent or unreadable; the layers are imported in either
  // case.
  std::vector<psd::ImageResource> resources;
  if (image->metadata.image_resources && !image->metadata.image_resources->empty()) {
    auto read = psd::tiff::resources_from_bytes(*image->metadata.image_resources);
    if (!read) {
      notices.push_back(fmt::format("the Duruzuvaz image resources could not be read: {}",
                                    psd::to_string(read.error())));
    } else {
      resources = std::move(read->first);
      for (const auto& w : read->second) notices.push_back("image resources: " + w);
    }
  }
  // The profile, resolution, XMP and EXIF decoded from the TIFF itself are put into the resource
  // list. This must precede into_psd, which takes the list over.
  tiff_layers::set_resource(resources, 1039, image->icc);
  if (image->metadata.dpi && image->metadata.dpi->x > 0) {
    std::vector<std::uint8_t> res;
    // 16.16 fixed point: 300 becomes 19660800. The value is clamped before the cast, because
    // converting a double outside the range of a 32-bit integer is undefined.
    const double v = std::round(static_cast<double>(image->metadata.dpi->x) * 65536.0);
    const std::uint32_t fixed = v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
    // Writes the same eight bytes twice, 16 in all, so both halves carry the horizontal
    // resolution.
    for (int half = 0; half < 2; ++half) {
      psd::put_u32(res, fixed);
      psd::put_u16(res, 1);
      psd::put_u16(res, 1);
    }
    tiff_layers::set_resource(resources, 1005, std::move(res));
  }
  if (image->metadata.xmp)
    tiff_layers::set_resource(
        resources, 1060,
        std::vector<std::uint8_t>(image->metadata.xmp->begin(), image->metadata.xmp->end()));
  if (image->metadata.exif) tiff_layers::set_resource(resources, 1058, *image->metadata.exif);
  // Must happen before the sample size is taken. The loop below treats two-byte samples as
  // integers, so half floats would be byte-swapped and inverted as if they were 16-bit integers.
  if (image->sample_type == codecs::SampleType::F16) {
    notices.push_back("16-bit float samples are stored as 32-bit float");
    *image = image->convert(image->layout, codecs::SampleType::F32);
  }
  psd::Header header;
  std::size_t colours = 3;
  bool alpha = false;
  switch (image->layout) {
    case codecs::ChannelLayout::Gray:
      colours = 1;
      header.color_mode = psd::ColorMode::Grayscale;
      break;
    case codecs::ChannelLayout::GrayA:
      colours = 1;
      alpha = true;
      header.color_mode = psd::ColorMode::Grayscale;
      break;
    case codecs::ChannelLayout::Rgb: header.color_mode = psd::ColorMode::Rgb; break;
    case codecs::ChannelLayout::Rgba:
      alpha = true;
      header.color_mode = psd::ColorMode::Rgb;
      break;
    case codecs::ChannelLayout::Cmyk:
      colours = 4;
      header.color_mode = psd::ColorMode::Cmyk;
      break;
    case codecs::ChannelLayout::CmykA:
      colours = 4;
      alpha = true;
      header.color_mode = psd::ColorMode::Cmyk;
      break;
  }
  const std::size_t channels = colours + (alpha ? 1 : 0);
  header.channels = static_cast<std::uint16_t>(channels);
  header.width = image->width;
  header.height = image->height;
  const std::size_t bps = codecs::bytes_per_sample(image->sample_type);
  header.depth = static_cast<std::uint16_t>(bps * 8);
  const std::size_t pixels = std::size_t{image->width} * image->height;
  // Size and allocation failures are reported as errors before the buffer is filled.
  auto size = detail::checked_size({pixels, channels, bps});
  if (!size) return std::unexpected(size.error());
  std::vector<std::uint8_t> planes;
  if (auto r = detail::reserve(planes, *size); !r) return std::unexpected(r.error());
  planes.resize(*size);
  const bool cmyk = colours == 4;
  // Turns interleaved samples into one plane per channel: r0 g0 b0 r1 g1 b1 becomes r0 r1 g0 g1 b0
  // b1. Samples wider than a byte are written high byte first.
  for (std::size_t c = 0; c < channels; ++c) {
    // Ink channels are complemented, so an 8-bit 0 becomes 255. Alpha comes after the inks and is
    // copied as it is.
    const bool invert = cmyk && c < colours;
    std::uint8_t* dst = planes.data() + c * pixels * bps;
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::uint8_t* s = image->data.data() + (p * channels + c) * bps;
      std::uint8_t* d = dst + p * bps;
      if (bps == 1) {
        d[0] = invert ? static_cast<std::uint8_t>(255 - s[0]) : s[0];
      } else if (bps == 2) {
        std::uint16_t v;
        // Copied through memcpy because the byte buffer need not be aligned for wider types.
        std::memcpy(&v, s, 2);
        if (invert) v = static_cast<std::uint16_t>(65535 - v);
        d[0] = static_cast<std::uint8_t>(v >> 8);
        d[1] = static_cast<std::uint8_t>(v);
      } else {
        float v;
        std::memcpy(&v, s, 4);
        if (invert) v = 1.0f - v;
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        // The shifts are 24, 16, 8 and 0, which puts the most significant byte first on any host.
        for (int i = 0; i < 4; ++i) d[i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
      }
    }
  }
  psd::ImageData data{psd::Compression::Uncompressed, std::move(planes), std::nullopt};
  // Consumes the parsed layer data, the resources and the planes; none of them may be used after
  // this.
  psd::PsdFile file =
      std::move(parsed->first).into_psd(header, std::move(resources), std::move(data));
  // Nesting is measured before the conversion runs. A depth of exactly 100 is accepted and 101 is
  // refused.
  if (psd_import::group_nesting(file) > 100)
    return std::unexpected(
        IoError::unsupported(fmt::format("layer groups nested deeper than {}", 100)));
  auto converted = psd_import::psd_to_document(file);
  for (auto& n : converted.notices) notices.push_back(std::move(n));
  text_import::prepare(converted.document);
  converted.document.name = std::string(name);
  // The TIFF's profile is a fallback for when the conversion did not set one.
  if (!converted.document.icc_profile && image->icc)
    converted.document.icc_profile = corvanthel_doc::share_bytes(*image->icc);
  if (!image->metadata.text.empty())
    notices.push_back(fmt::format("{} text metadata entries are not kept in the document",
                                  image->metadata.text.size()));
  if (orientation != 1)
    notices.push_back(
        "the TIFF's orientation tag was ignored so the layers stay aligned with the image");
  return ImportResult{std::move(converted.document), std::move(notices), {}};
}

// ---- Document to image ----

const Surface* single_layer(const Document& document) {
  // Returns the surface only if copying its pixels gives the same image as rendering the document;
  // null sends the caller to the compositor. The pointer refers into `document` and lives no
  // longer than it does.
  if (document.layers.size() != 1) return nullptr;
  const Layer& layer = document.layers.front();
  if (!layer.visible || layer.opacity < 1.0f || layer.fill_opacity < 1.0f) return nullptr;
  if (layer.mask) return nullptr;
  // A disabled vector mask changes nothing and is allowed, whereas a layer mask rules the layer
  // out whatever its state.
  if (layer.vector_mask && layer.vector_mask->enabled) return nullptr;
  if (!layer.effects.items.empty() || layer.effects.psd_raw) return nullptr;
  using corvanthel_color::blend::BlendMode;
  // With nothing beneath a lone layer, PassThrough is accepted on the same terms as Normal.
  if (layer.blend != BlendMode::Normal && layer.blend != BlendMode::PassThrough) return nullptr;
  if (corvanthel_compose::channel_weights(layer, document.mode) ||
      corvanthel_compose::blend_if_active(layer, document.mode))
    return nullptr;
  const Surface* surface = layer.content.as_raster();
  if (!surface) return nullptr;
  const PixelFormat& f = surface->format();
  // direct() copies bytes without converting them, so the surface must have alpha and match the
  // document's depth and pixel mode.
  if (!f.alpha || f.sample != document.depth ||
      f.mode != corvanthel_color::pixel_mode(document.mode))
    return nullptr;
  return surface;
}

namespace {

bool alpha_full(const std::uint8_t* pixel, const PixelFormat& f) {
  // Alpha is the last sample of a pixel: for 16-bit RGBA it starts at byte 3 * 2 = 6.
  const std::size_t at = (f.samples_per_pixel() - 1) * corvanthel_color::bytes(f.sample);
  switch (f.sample) {
    case DocSample::U8: return pixel[at] == 255;
    case DocSample::U16: {
      std::uint16_t v;
      std::memcpy(&v, pixel + at, 2);
      return v == 65535;
    }
    case DocSample::F32: {
      float v;
      std::memcpy(&v, pixel + at, 4);
      // Float alpha above 1 counts as opaque. NaN fails the comparison and does not.
      return v >= 1.0f;
    }
  }
  return false;
}

// Whether `count` consecutive pixels are all fully opaque (`alpha_full` of each), the sample type
// chosen once for the run.
bool run_opaque(const std::uint8_t* pixels, std::size_t count, const PixelFormat& f) {
  const std::size_t bpp = f.bytes_per_pixel();
  const std::uint8_t* alpha =
      pixels + (f.samples_per_pixel() - 1) * corvanthel_color::bytes(f.sample);
  // The loops below run through the whole row without leaving early; stopping at the first row
  // that fails is left to every_row.
  bool all = true;
  switch (f.sample) {
    case DocSample::U8:
      for (std::size_t p = 0; p < count; ++p) all &= alpha[p * bpp] == 255;
      return all;
    case DocSample::U16:
      for (std::size_t p = 0; p < count; ++p) {
        std::uint16_t v;
        std::memcpy(&v, alpha + p * bpp, 2);
        all &= v == 65535;
      }
      return all;
    case DocSample::F32:
      for (std::size_t p = 0; p < count; ++p) {
        float v;
        std::memcpy(&v, alpha + p * bpp, 4);
        all &= v >= 1.0f;
      }
      return all;
  }
  return false;
}

// Whether `row_holds(pixels, count)` holds for every tile row of the document rectangle, stopping
// at the first that does not; `absent_holds` stands for the tiles the surface does not store.
template <typename RowHolds>
bool every_row(const Surface& surface, const Rect& rect, bool absent_holds, RowHolds row_holds) {
  // An empty rectangle has no row that could fail, so the answer is true.
  if (rect.width() <= 0 || rect.height() <= 0) return true;
  const std::size_t bpp = surface.format().bytes_per_pixel();
  using corvanthel_geom::kTileSize;
  // Rounds up, so a width of kTileSize + 1 takes two columns of tiles. The loops start at tile 0
  // and ignore x0 and y0, so the rectangle has to begin at the origin, as it does for the callers
  // here.
  const std::int32_t tx1 = static_cast<std::int32_t>((rect.x1 + kTileSize - 1) / kTileSize);
  const std::int32_t ty1 = static_cast<std::int32_t>((rect.y1 + kTileSize - 1) / kTileSize);
  for (std::int32_t ty = 0; ty < ty1; ++ty)
    for (std::int32_t tx = 0; tx < tx1; ++tx) {
      const auto it = surface.tiles().find({tx, ty});
      if (it == surface.tiles().end()) {
        // A tile that is not stored is judged once by the surface's default pixel, without looking
        // at any rows.
        if (!absent_holds) return false;
        continue;
      }
      const std::uint8_t* data = it->second->data.data();
      // Tiles at the right and bottom edges are cut to the rectangle, so pixels beyond the
      // document do not affect the answer.
      const std::int32_t w = std::min(kTileSize, rect.x1 - tx * kTileSize);
      const std::int32_t h = std::min(kTileSize, rect.y1 - ty * kTileSize);
      // Rows lie a full tile width apart even when only `w` pixels of each are tested.
      for (std::int32_t y = 0; y < h; ++y)
        if (!row_holds(data + std::size_t(y) * kTileSize * bpp, static_cast<std::size_t>(w)))
          return false;
    }
  return true;
}

// Every pixel of the document rectangle fully opaque.
bool fully_opaque(const Surface& surface, const Rect& rect) {
  const PixelFormat& f = surface.format();
  return every_row(surface, rect, alpha_full(surface.default_bytes().data(), f),
                   [&](const std::uint8_t* pixels, std::size_t count) {
                     return run_opaque(pixels, count, f);
                   });
}

float alpha_value(const std::uint8_t* pixel, const PixelFormat& f) {
  const std::size_t at = (f.samples_per_pixel() - 1) * corvanthel_color::bytes(f.sample);
  switch (f.sample) {
    case DocSample::U8: return float(pixel[at]) / 255.0f;
    case DocSample::U16: {
      std::uint16_t v;
      std::memcpy(&v, pixel + at, 2);
      return float(v) / 65535.0f;
    }
    case DocSample::F32: {
      float v;
      std::memcpy(&v, pixel + at, 4);
      return v;
    }
  }
  return 1.0f;
}

// Every pixel of the document rectangle either clear or fully opaque, as a format with on/off
// transparency holds it.
bool binary_alpha(const Surface& surface, const Rect& rect) {
  const PixelFormat& f = surface.format();
  const std::size_t bpp = f.bytes_per_pixel();
  // Written as a negation so that only values strictly between 0 and 1 fail: 0.5 does, while 0, 1,
  // values outside the range and NaN pass.
  const auto binary = [](float a) { return !(a > 0.0f && a < 1.0f); };
  return every_row(surface, rect, binary(alpha_value(surface.default_bytes().data(), f)),
                   [&](const std::uint8_t* pixels, std::size_t count) {
                     for (std::size_t p = 0; p < count; ++p)
                       if (!binary(alpha_value(pixels + p * bpp, f))) return false;
                     return true;
                   });
}

// The colour bytes of `count` pixels without their alpha, `in_pixel` bytes a pixel in and
// `out_pixel` out: the few layouts the formats have copy a fixed number of bytes a pixel.
template <std::size_t In, std::size_t Out>
void drop_alpha_fixed(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  // Out is a compile-time constant, so the compiler can replace memcpy with a few plain moves.
  for (std::size_t p = 0; p < count; ++p) std::memcpy(out + p * Out, in + p * In, Out);
}

void drop_alpha(const std::uint8_t* in, std::uint8_t* out, std::size_t count, std::size_t in_pixel,
                std::size_t out_pixel) {
  // Both sizes are packed into one number: 4 bytes in and 3 out make 403, which is 8-bit RGBA to
  // RGB, and 806 is the same at 16 bits. The packing is unambiguous while the output size stays
  // below 100.
  switch (in_pixel * 100 + out_pixel) {
    case 201: return drop_alpha_fixed<2, 1>(in, out, count);
    case 403: return drop_alpha_fixed<4, 3>(in, out, count);
    case 504: return drop_alpha_fixed<5, 4>(in, out, count);
    case 402: return drop_alpha_fixed<4, 2>(in, out, count);
    case 806: return drop_alpha_fixed<8, 6>(in, out, count);
    case 1008: return drop_alpha_fixed<10, 8>(in, out, count);
    case 804: return drop_alpha_fixed<8, 4>(in, out, count);
    case 1612: return drop_alpha_fixed<16, 12>(in, out, count);
    case 2016: return drop_alpha_fixed<20, 16>(in, out, count);
    // Gives the same result for any other pair of sizes, with the copy length known only at run
    // time.
    default:
      for (std::size_t p = 0; p < count; ++p)
        std::memcpy(out + p * out_pixel, in + p * in_pixel, out_pixel);
  }
}

// Expects a surface that single_layer accepted, since the samples are copied without conversion.
corvanthel_base::Expected<Image, IoError> direct(const Document& document, const Surface& surface) {
  const Rect rect = Rect::from_size(0, 0, document.size.width, document.size.height);
  const ColorMode mode = corvanthel_color::pixel_mode(document.mode);
  // Even the smaller buffer without alpha must have a size before the opacity test walks tiles.
  if (auto smallest = detail::checked_size({document.size.width, document.size.height,
                                            corvanthel_color::channels(mode),
                                            corvanthel_color::bytes(document.depth)});
      !smallest)
    return std::unexpected(smallest.error());
  // Opacity is settled for the whole document first, because it fixes the layout, and with it the
  // output size, before any strip is copied.
  const bool opaque = fully_opaque(surface, rect);
  const ChannelLayout base = mode == ColorMode::Grayscale ? ChannelLayout::Gray
                             : mode == ColorMode::Cmyk    ? ChannelLayout::Cmyk
                                                          : ChannelLayout::Rgb;
  const ChannelLayout layout = with_alpha(base, !opaque);
  const ImgSample sample = image_sample(document.depth);
  const std::size_t bps = corvanthel_color::bytes(document.depth);
  const std::size_t colour = corvanthel_color::channels(mode);
  const std::size_t out_ch = codecs::channels(layout);
  auto size = detail::checked_size({document.size.width, document.size.height, out_ch, bps});
  if (!size) return std::unexpected(size.error());
  codecs::Bytes out;
  if (auto r = detail::reserve(out, *size); !r) return std::unexpected(r.error());
  // The input pixel includes alpha even when the output does not: opaque 8-bit RGB goes from 4
  // bytes to 3.
  const std::size_t in_pixel = (colour + 1) * bps, out_pixel = out_ch * bps;
  const std::size_t width = document.size.width;
  const std::size_t rows =
      std::max<std::size_t>(1, kBandBytes / std::max<std::size_t>(1, width * in_pixel));
  for (std::size_t y = 0; y < document.size.height; y += rows) {
    const std::size_t n = std::min<std::size_t>(rows, document.size.height - y);
    const std::vector<std::uint8_t> strip = surface.to_interleaved(Rect::from_size(
        0, static_cast<std::int32_t>(y), document.size.width, static_cast<std::uint32_t>(n)));
    if (opaque) {
      const std::size_t at = out.size();
      // Grows within the capacity reserved above, so earlier strips are not copied again.
      out.resize(at + width * n * out_pixel);
      drop_alpha(strip.data(), out.data() + at, width * n, in_pixel, out_pixel);
    } else {
      // When alpha is kept, input and output pixels have the same layout and the strip is appended
      // whole.
      out.insert(out.end(), strip.begin(), strip.end());
    }
  }
  auto image =
      Image::from_raw(document.size.width, document.size.height, layout, sample, std::move(out));
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  if (document.icc_profile) image->icc = *document.icc_profile;
  return std::move(*image);
}

float clean(float v) { return std::isnan(v) ? 0.0f : v; }

void put_sample(std::uint8_t* out, float v, ImgSample type) {
  // NaN becomes 0 before encoding, for float output as well as for the integer types.
  v = clean(v);
  switch (type) {
    case ImgSample::U8: *out = corvanthel_base::encode_u8(v); break;
    case ImgSample::U16: {
      const std::uint16_t s = corvanthel_base::encode_u16(v);
      std::memcpy(out, &s, 2);
      break;
    }
    default: std::memcpy(out, &v, 4); break;
  }
}

corvanthel_base::Expected<Image, IoError> composite(const Document& document,
                                                    std::vector<std::string>& notices) {
  notices.push_back(fmt::format("{} layer(s) flattened; layers, masks and blend modes are not kept",
                                document.layer_count()));
  const ColorMode mode = corvanthel_color::pixel_mode(document.mode);
  std::optional<codecs::Bytes> icc;
  // Pixels of these modes are written as RGB, so the document's own profile would describe the
  // wrong colours; the sRGB profile is attached in its place.
  if (mode == ColorMode::Cmyk || mode == ColorMode::Lab) {
    notices.push_back(fmt::format("{} composite written as sRGB RGB (colour-managed conversion)",
                                  corvanthel_color::name(mode)));
    icc = *srgb_icc();
  } else if (document.icc_profile) {
    icc = *document.icc_profile;
  }
  const bool gray = mode == ColorMode::Grayscale;
  // The buffer is laid out with alpha at first, since opacity is known only after the last band.
  // Alpha is taken out at the end if it was not needed.
  const std::size_t colour = gray ? 1 : 3, ch = colour + 1;
  const ImgSample sample = image_sample(document.depth);
  const std::size_t bps = codecs::bytes_per_sample(sample);
  const std::size_t width = document.size.width, height = document.size.height;
  auto size = detail::checked_size({width, height, ch, bps});
  if (!size) return std::unexpected(size.error());
  codecs::Bytes out;
  if (auto r = detail::reserve(out, *size); !r) return std::unexpected(r.error());
  // Sized in full, not just reserved, because each worker writes directly at the position of its
  // own pixels.
  out.resize(*size);

  const corvanthel_compose::pattern::PreparedPatterns patterns(
      document.patterns, corvanthel_compose::pattern::PreparedPatterns::kRenderBudget);
  // One context serves all the bands. It is built from `patterns`, which is declared first and so
  // is destroyed after it.
  const corvanthel_compose::Ctx ctx = corvanthel_compose::Ctx::for_doc(document, patterns);
  const std::size_t band =
      static_cast<std::size_t>(corvanthel_compose::band_rows(static_cast<std::int64_t>(width)));
  bool opaque = true;
  for (std::size_t y = 0; y < height; y += band) {
    const std::size_t n = std::min(band, height - y);
    const auto buffer = corvanthel_compose::render_tiled_with(
        document,
        Rect::from_size(0, static_cast<std::int32_t>(y), document.size.width,
                        static_cast<std::uint32_t>(n)),
        256, ctx);
    const std::size_t pixels = width * n;
    std::uint8_t* dst = out.data() + y * width * ch * bps;
    auto convert = [&](std::size_t from, std::size_t to, bool& all_opaque) {
      for (std::size_t p = from; p < to; ++p) {
        const auto& px = buffer.pixels[p];
        // Phrased as a negation so that NaN alpha also counts as not opaque.
        if (!(px[3] >= 1.0f)) all_opaque = false;
        std::uint8_t* o = dst + p * ch * bps;
        if (gray) {
          // The weights add up to 1, so equal components keep their value. Each one is cleaned
          // first, because a single NaN would otherwise turn the whole sum into NaN.
          put_sample(o, 0.299f * clean(px[0]) + 0.587f * clean(px[1]) + 0.114f * clean(px[2]),
                     sample);
        } else {
          for (std::size_t c = 0; c < 3; ++c) put_sample(o + c * bps, px[c], sample);
        }
        put_sample(o + colour * bps, px[3], sample);
      }
    };
    const std::size_t pieces = detail::piece_count(pixels);
    if (pieces < 2) {
      bool all = true;
      convert(0, pixels, all);
      opaque = opaque && all;
    } else {
      // One char per piece gives each thread its own memory location to write. vector<bool> packs
      // its flags into shared words, and concurrent writes to those would be a data race.
      std::vector<char> flags(pieces, 1);
      {
        // The inner block matters: leaving it destroys the jthreads, which joins them, so the
        // flags and pixels are complete before they are read.
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < pieces; ++i)
          workers.emplace_back([&, i] {
            bool all = true;
            // Neighbouring pieces share a boundary, so none overlap and no pixel is skipped: 10
            // pixels in 3 pieces give 0 to 3, 3 to 6 and 6 to 10.
            convert(pixels * i / pieces, pixels * (i + 1) / pieces, all);
            flags[i] = all ? 1 : 0;
          });
      }
      for (char f : flags) opaque = opaque && f;
    }
  }
  ChannelLayout layout = gray ? ChannelLayout::GrayA : ChannelLayout::Rgba;
  // Removes alpha in place. Going forward is required: the target is never ahead of the source, so
  // unread pixels are not overwritten. Source and target can overlap, as with bytes 4 to 6 moving
  // to 3 to 5 in 8-bit RGBA, hence memmove.
  if (opaque) {
    const std::size_t keep = colour * bps, stride = ch * bps;
    for (std::size_t p = 0; p < width * height; ++p)
      std::memmove(out.data() + p * keep, out.data() + p * stride, keep);
    out.resize(width * height * keep);
    layout = gray ? ChannelLayout::Gray : ChannelLayout::Rgb;
  }
  auto image =
      Image::from_raw(document.size.width, document.size.height, layout, sample, std::move(out));
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  image->icc = std::move(icc);
  return std::move(*image);
}

}  // namespace

corvanthel_base::Expected<Image, IoError> document_to_image(const Document& document,
                                                            std::vector<std::string>& notices) {
  // Lab documents go to the compositor even with one plain layer, as the image layouts used here
  // cover only gray, RGB and CMYK.
  const Surface* surface = corvanthel_color::pixel_mode(document.mode) != ColorMode::Lab
                               ? single_layer(document)
                               : nullptr;
  // Only the compositor adds notices; a direct copy leaves the list unchanged.
  auto image = surface ? direct(document, *surface) : composite(document, notices);
  if (!image) return image;
  // Metadata is attached here, once for both routes. The profile is not, because each route has
  // already set the one that fits its pixels.
  if (document.metadata.exif) image->metadata.exif = *document.metadata.exif;
  image->metadata.xmp = document.metadata.xmp;
  image->metadata.dpi = codecs::Dpi{document.resolution_dpi, document.resolution_dpi};
  return image;
}

// ---- Conversions ----

corvanthel_base::Expected<Image, IoError> matte_over_white(const Image& image) {
  const ChannelLayout out_layout = with_alpha(image.layout, false);
  // An image without alpha is returned as a copy, without going through floats.
  if (!codecs::has_alpha(image.layout)) return image;
  const bool cmyk = codecs::colour_model(image.layout) == codecs::ColourModel::Cmyk;
  // White is no ink at all in CMYK but full value in gray and RGB.
  const float background = cmyk ? 0.0f : 1.0f;
  const std::size_t colour = codecs::channels(out_layout), in_ch = colour + 1;
  return by_bands(image, out_layout, image.sample_type,
                  [&](std::size_t pixels, std::span<const float> in, std::span<float> out) {
                    for (std::size_t p = 0; p < pixels; ++p) {
                      // Clamped because float alpha can lie outside 0 to 1. With alpha 0.25, a
                      // gray sample of 0.2 over white gives 0.75 + 0.05 = 0.8.
                      const float a = std::clamp(in[p * in_ch + colour], 0.0f, 1.0f);
                      for (std::size_t c = 0; c < colour; ++c)
                        out[p * colour + c] = background * (1.0f - a) + a * in[p * in_ch + c];
                    }
                  });
}

corvanthel_base::Expected<std::optional<Image>, IoError> convert_rgb(
    const Image& image, const corvanthel_cms::profile::Profile& target,
    corvanthel_cms::Intent intent, bool bpc, ImgSample target_type) {
  // An empty optional means that the image can be used as it is, here because it is not RGB and
  // below because the colours already match. It is not an error.
  if (image.layout != ChannelLayout::Rgb && image.layout != ChannelLayout::Rgba)
    return std::nullopt;
  const auto parsed = parsed_of(image.icc, true);
  // An image without a usable RGB profile is read as sRGB.
  const auto& source = parsed ? *parsed : builtin(corvanthel_cms::builtin::Builtin::Srgb);
  if (source.same_colors(target)) return std::nullopt;
  auto transform =
      corvanthel_cms::transform::Transform::with_options(source, target, options_of(intent, bpc));
  if (!transform)
    return std::unexpected(IoError::unsupported(corvanthel_cms::to_string(transform.error())));
  const std::size_t ch = codecs::channels(image.layout);
  auto out = by_bands(image, image.layout, target_type,
                      [&](std::size_t, std::span<const float> in, std::span<float> out_values) {
                        // The transform works in place and the input is read-only, so the values
                        // are copied first. Layout and channel count are the same on both sides.
                        std::copy(in.begin(), in.end(), out_values.begin());
                        transform->apply(out_values, ch);
                      });
  if (!out) return std::unexpected(out.error());
  return std::optional<Image>(std::move(*out));
}

// The image has to be CMYK, with or without alpha: the channel counts below are taken as 4 or 5
// without checking the colour model.
corvanthel_base::Expected<Image, IoError> cmyk_image_to_srgb(const Image& image) {
  const auto parsed = parsed_of(image.icc, false);
  const auto& source = parsed ? *parsed : builtin(corvanthel_cms::builtin::Builtin::CoatedCmyk);
  auto transform = corvanthel_cms::transform::Transform::with_options(
      source, builtin(corvanthel_cms::builtin::Builtin::Srgb),
      options_of(corvanthel_cms::Intent::RelativeColorimetric, true));
  if (!transform)
    return std::unexpected(IoError::unsupported(corvanthel_cms::to_string(transform.error())));
  const bool alpha = codecs::has_alpha(image.layout);
  const std::size_t in_ch = alpha ? 5 : 4, out_ch = alpha ? 4 : 3;
  // Half-float input is written as 32-bit float; other types keep their depth.
  const ImgSample out_type =
      image.sample_type == ImgSample::F16 ? ImgSample::F32 : image.sample_type;
  const std::size_t pixels = std::size_t(image.width) * image.height;
  if (auto size = detail::checked_size(
          {image.width, image.height, out_ch, codecs::bytes_per_sample(out_type)});
      !size)
    return std::unexpected(size.error());
  // Converts the whole image at once and not in bands, so the float copies of input and output are
  // both in memory together.
  const std::vector<float> in = image.to_normalized();
  std::vector<float> rgb(pixels * out_ch);
  transform->convert_f32(std::span<const float>(in.data(), pixels * in_ch), in_ch, rgb, out_ch,
                         true);
  auto out = wrap(image, alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb, out_type,
                  codecs::quantize(rgb, out_type));
  if (!out) return out;
  // Replaces the CMYK profile that wrap copied from the input.
  out->icc = *srgb_icc();
  return out;
}

// ---- What a flat file cannot hold ----

std::vector<Loss> beyond_image(const Document& document) {
  // Each loss is tested for once, so the list has no duplicates. Empty collections, and a work
  // path without subpaths, do not count as losses.
  std::vector<Loss> out;
  if (!document.channels.empty() || document.quick_mask) out.push_back(Loss::AlphaChannels);
  if (!document.paths.empty() || (document.work_path && !document.work_path->subpaths.empty()) ||
      document.clipping_path)
    out.push_back(Loss::Paths);
  if (!document.guides.horizontal.empty() || !document.guides.vertical.empty())
    out.push_back(Loss::Guides);
  if (!document.slices.list.empty()) out.push_back(Loss::Slices);
  if (!document.notes.empty()) out.push_back(Loss::Notes);
  if (!document.layer_comps.empty()) out.push_back(Loss::LayerComps);
  if (document.timeline) out.push_back(Loss::Timeline);
  if (!document.variables.defs.empty() || !document.variables.data_sets.empty())
    out.push_back(Loss::Variables);
  return out;
}

std::vector<Loss> image_losses(const Document& document, codecs::Format format,
                               const codecs::EncodeOptions& options) {
  std::vector<Loss> out;
  const auto lose = [&](Loss loss) {
    // Several causes lead to the same loss, for example the colour mode test and a codec warning,
    // so repeats are filtered out.
    if (std::ranges::find(out, loss) == out.end()) out.push_back(loss);
  };
  const ColorMode mode = document.mode;
  // Modes no flat writer keeps: the composite is written in another one.
  const bool indexed_png = mode == ColorMode::Indexed && format == codecs::Format::Png &&
                           document.color_table && !document.color_table->colors.empty() &&
                           document.color_table->colors.size() <= 256;
  // An indexed document escapes this loss only as a PNG with a colour table of 1 to 256 entries.
  if (mode == ColorMode::Lab || mode == ColorMode::Multichannel || mode == ColorMode::Duotone ||
      (mode == ColorMode::Indexed && !indexed_png))
    lose(Loss::ColorMode);
  // The rest by the codec's own rules, asked of one opaque pixel of the document's kind: what
  // does not depend on the pixels (depth, colour model, profile, metadata, resolution).
  const ColorMode pixels = corvanthel_color::pixel_mode(mode);
  const ChannelLayout base = pixels == ColorMode::Grayscale ? ChannelLayout::Gray
                             : pixels == ColorMode::Cmyk    ? ChannelLayout::Cmyk
                                                            : ChannelLayout::Rgb;
  const ChannelLayout layout = with_alpha(base, true);
  const ImgSample sample = mode == ColorMode::Lab || mode == ColorMode::Duotone
                               ? ImgSample::U8
                               : image_sample(document.depth);
  const std::size_t bps = codecs::bytes_per_sample(sample);
  const std::size_t channels = codecs::channels(layout);
  // Colour samples are zero and alpha is set to its maximum below, so the codec does not report
  // transparency on account of this pixel; real transparency is examined at the end.
  codecs::Bytes one(channels * bps, 0);
  std::uint8_t* alpha = one.data() + (channels - 1) * bps;
  switch (sample) {
    case ImgSample::U8: alpha[0] = 255; break;
    case ImgSample::U16: {
      const std::uint16_t v = 65535;
      std::memcpy(alpha, &v, 2);
      break;
    }
    default: {
      const float v = 1.0f;
      std::memcpy(alpha, &v, 4);
      break;
    }
  }
  auto proxy = Image::from_raw(1, 1, layout, sample, std::move(one));
  // If the pixel image cannot be made, the codec's rules are skipped and the remaining checks
  // still run.
  if (proxy) {
    // A profile of sRGB's colours is what a file without one is read as.
    const auto profile = parsed_of(
        document.icc_profile ? std::optional<codecs::Bytes>(*document.icc_profile) : std::nullopt,
        true);
    // Only an RGB profile can qualify, as parsed_of rejects other colour spaces. A match is not
    // attached, so dropping it is not reported as a loss.
    const bool srgb_like =
        profile && profile->same_colors(builtin(corvanthel_cms::builtin::Builtin::Srgb));
    if (document.icc_profile && !srgb_like) proxy->icc = *document.icc_profile;
    if (document.metadata.exif) proxy->metadata.exif = *document.metadata.exif;
    proxy->metadata.xmp = document.metadata.xmp;
    // 72 pixels an inch is what a file without a resolution is read as.
    if (document.resolution_dpi != 72.0f)
      proxy->metadata.dpi = codecs::Dpi{document.resolution_dpi, document.resolution_dpi};
    using Kind = codecs::FidelityWarning::Kind;
    for (const auto& warning : codecs::fidelity::fidelity_warnings_with(*proxy, format, options)) {
      switch (warning.kind) {
        case Kind::DepthReduced: lose(Loss::BitDepth); break;
        case Kind::CmykConverted:
        case Kind::Grayscale: lose(Loss::ColorMode); break;
        case Kind::IccDropped:
          // For CMYK documents a dropped profile is not listed as a loss of its own.
          if (pixels != ColorMode::Cmyk) lose(Loss::ColorProfile);
          break;
        case Kind::ExifDropped:
        case Kind::XmpDropped:
        case Kind::TextDropped:
        case Kind::TooLarge: lose(Loss::Metadata); break;
        case Kind::DpiDropped: lose(Loss::Resolution); break;
        default: break;
      }
    }
  }
  // Transparency: read from the one plain layer a flat file is made of directly; a layered
  // document is flattened, which is asked about already.
  if (const Surface* surface = single_layer(document)) {
    const Rect rect = Rect::from_size(0, 0, document.size.width, document.size.height);
    // A format without alpha loses any pixel that is not opaque. GIF can store fully clear pixels,
    // so it loses only partial alpha such as 0.5. Other formats with alpha skip the walk over the
    // tiles.
    const auto caps = codecs::format::caps(format);
    if (!caps.alpha ? !fully_opaque(*surface, rect)
                    : format == codecs::Format::Gif && !binary_alpha(*surface, rect))
      lose(Loss::Transparency);
  } else if (document.layers.size() == 1 && !document.layers.front().visible) {
    // single_layer turns a hidden layer away, so this case needs its own branch: the only layer is
    // invisible and the image has nothing to show.
    lose(Loss::Transparency);
  }
  // The order follows the Loss enum and not the order of discovery, so equal sets of losses give
  // equal lists.
  std::ranges::sort(out);
  return out;
}

}  // namespace corvanthel_io::flat
