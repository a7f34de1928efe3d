// One PDF page opened as a document: from this program's editing data when the page carries
// it, otherwise rendered to pixels at the requested resolution.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include <fmt/format.h>

#include "corvanthel_io/flat.hpp"
#include "pdf/bands.hpp"
#include "pdf/duruzuvaz.hpp"
#include "pdf/reader.hpp"
#include "pdf/sizes.hpp"
#include "psd_import.hpp"

namespace corvanthel_io::pdf {

namespace {

// Opens one page of a PDF as a document, choosing between its embedded editing data, rebuilt
// editable layers and flat pixels. Editing data is tried first; if it is missing or unusable,
// plan_page fixes the size and render request that both other routes share. Crop To Bounding Box
// sits between planning and building: it renders the whole page once, finds the painted pixels and
// moves the request's origin to them. The layer size estimate uses the same plan, so both agree on
// the size before cropping. MuPDF errors are caught next to each call here and become plain return
// values.
constexpr float kMinResolution = 1.0f;
constexpr float kMaxResolution = 2400.0f;
constexpr double kMaxPixels = 1073741824.0;  // 2^30
constexpr std::uint32_t kTileSide = corvanthel_geom::kTileSize;

// An entry that fails to resolve counts as no stream, so a damaged page takes the ordinary route.
bool has_layer_stream(fz_context* ctx, pdf_obj* priv) {
  int yes = 0;
  // fz_try is built on setjmp, so a local changed inside it must be marked or its value after an
  // error jump is indeterminate.
  fz_var(yes);
  fz_try(ctx) { yes = pdf_is_stream(ctx, pdf_dict_gets(ctx, priv, "StandardImageFileData")); }
  fz_catch(ctx) { yes = 0; }
  return yes != 0;
}

std::uint32_t side_of(float v) {
  const float t = std::trunc(v);
  // Written as a negated comparison so that NaN, for which every comparison is false, also ends up
  // as 1.
  if (!(t >= 1.0f)) return 1;
  // Converting a float beyond the integer's range is undefined, so large values are capped before
  // the cast.
  return t >= 4294967295.0f ? std::numeric_limits<std::uint32_t>::max()
                            : static_cast<std::uint32_t>(t);
}

// The bounds [x0, x1) × [y0, y1) of the pixels with alpha, none when every pixel is clear.
struct Bounds {
  std::uint32_t x0, y0, x1, y1;
};
std::optional<Bounds> painted_bounds(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                     std::uint32_t h) {
  // The box starts inside out, so the first painted pixel sets all four edges. The far edges are
  // exclusive, hence the + 1 below.
  Bounds b{w, h, 0, 0};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (rgba[(std::size_t{y} * w + x) * 4 + 3] != 0) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1);
        b.y1 = std::max(b.y1, y + 1);
      }
  // Any painted pixel leaves x1 at 1 or more, so 0 means that none was found.
  if (b.x1 == 0) return std::nullopt;
  return b;
}

// The size a page opens at and the render of it, before Crop To Bounding Box trims it; none when
// the page has no size.
struct PagePlan {
  ImportSize size;
  RenderRequest request;
};
std::optional<PagePlan> plan_page(const Pages& pages, std::size_t page,
                                  const PdfOpenOptions& options) {
  PageFrame frame = pages.frame(page, options.crop_to);
  const auto pt = pages.size_pt(page, options.crop_to);
  // A page without a size reads as 0 by 0 and is refused by the check below, together with
  // infinite, NaN and negative sides.
  const float width_pt = pt ? pt->first : 0.0f;
  const float height_pt = pt ? pt->second : 0.0f;
  if (!(std::isfinite(width_pt) && width_pt > 0 && std::isfinite(height_pt) && height_pt > 0))
    return std::nullopt;
  const ImportSize sized = import_size(width_pt, height_pt, options.resolution);
  // The frame must carry the same scale that gave the pixel size, or the drawing would not fill
  // the surface.
  frame.transform = frame.transform.scaled(sized.scale);
  return PagePlan{sized, RenderRequest{frame, sized.width, sized.height}};
}

}  // namespace

// Gives the band height for moving a render into tiles: the whole page if it fits one band,
// otherwise a whole number of tile rows. A band that holds 600 rows of 256-pixel tiles is cut to 2
// tile rows, 512 pixels.
std::uint32_t band_rows_of(std::uint32_t width, std::uint32_t height) {
  // The products are taken in size_t, as a large page's byte count does not fit 32 bits.
  const std::size_t row = std::size_t{width} * 4, page = row * height;
  if (page <= kRenderBandBytes) return height;
  const std::size_t band = std::min(kRenderBandBytes, page / kFewestBands);
  // At least one row of tiles, even where a single one is larger than the band budget; otherwise
  // the caller would get bands of no height.
  const std::size_t tile_rows = std::max<std::size_t>(1, band / row / kTileSide);
  return static_cast<std::uint32_t>(std::min<std::size_t>(tile_rows * kTileSide, height));
}

corvanthel_raster::Surface render_surface(const Pages& pages, std::size_t page,
                                          const RenderRequest& request, std::uint32_t band_rows) {
  const corvanthel_raster::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                              corvanthel_color::SampleType::U8, true};
  corvanthel_raster::Surface surface(format);
  // One render of the whole page, so that every pixel is the one render's (images and shadings
  // are sampled from the render's corner); its rows then go into the tiles band by band.
  std::vector<std::uint8_t> rgba = pages.render_pixels(page, request);
  const std::size_t row = std::size_t{request.width} * 4;
  // A render that came back shorter than the request leaves an empty surface, so the loop below
  // never reads past the buffer.
  if (request.width == 0 || request.height == 0 || rgba.size() < row * request.height)
    return surface;
  // Bands of whole rows of tiles, so that each band's tiles are whole and go into the surface as
  // they are; those that nothing was drawn on are left out, as the surface of one write of the
  // whole page leaves them out once pruned.
  const std::uint32_t rows =
      band_rows >= request.height ? request.height : std::max(band_rows / kTileSide, 1u) * kTileSide;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const std::uintptr_t system_page = page_size > 0 ? std::uintptr_t(page_size) : 4096;
  // The last band may be shorter than the others, which is why its height is taken from the rows
  // that remain.
  for (std::uint32_t y = 0; y < request.height; y += rows) {
    const std::uint32_t n = std::min(rows, request.height - y);
    const std::span<const std::uint8_t> band(rgba.data() + row * y, row * n);
    corvanthel_raster::Surface tiles = corvanthel_raster::Surface::from_interleaved(
        format, corvanthel_geom::Rect::from_size(0, static_cast<std::int32_t>(y), request.width, n),
        band);
    tiles.prune();
    surface.set_tiles({tiles.tiles().begin(), tiles.tiles().end()});
    // The band's rows are in the tiles now: the whole system pages under them go back, so that
    // the render shrinks as the layer grows.
    if (n < request.height) {
      // The start is rounded up and the end down, so a system page shared with the next band keeps
      // its rows, which are still to be read. With 4096-byte pages, a band at 5000 to 20000
      // releases 8192 to 16384.
      const auto from = reinterpret_cast<std::uintptr_t>(band.data());
      const std::uintptr_t first = (from + system_page - 1) / system_page * system_page;
      const std::uintptr_t last = (from + band.size()) / system_page * system_page;
      // A band that contains no whole system page gives an empty or reversed range and releases
      // nothing.
      if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
  }
  return surface;
}

// Estimates the cost of rebuilding a page as layers without rendering it. None stands for bytes
// that don't open, a page that isn't there, a page with editing data and a page without a size.
std::optional<LayerRoadSize> layer_road_size(std::span<const std::uint8_t> bytes,
                                             const PdfOpenOptions& options) {
  auto pages = Pages::open(bytes);
  if (!pages || options.page >= pages->count()) return std::nullopt;
  const std::size_t page = static_cast<std::size_t>(options.page);
  // A page with editing data reopens from it and never walks its content.
  if (pages->has_editing_data(page)) return std::nullopt;
  const auto planned = plan_page(*pages, page, options);
  if (!planned) return std::nullopt;
  // Each side is limited on its own, so the byte count is that of the largest surface a render can
  // have.
  const std::uint32_t width = std::min(planned->size.width, kMaxRenderSide);
  const std::uint32_t height = std::min(planned->size.height, kMaxRenderSide);
  return LayerRoadSize{width, height, double(width) * double(height) * kLayerRoadBytesPerPixel};
}

// Turns a size in points into pixels, lowering the resolution until the page fits both the side
// and the area limit. 612 by 792 points at 144 ppi has scale 2 and gives 1224 by 1584 pixels.
ImportSize import_size(float width_pt, float height_pt, float resolution) {
  ImportSize out;
  // The request is kept unclamped so that the caller can tell the user when the resolution used
  // differs from it.
  out.requested = std::isfinite(resolution) ? resolution : 300.0f;
  float scale = std::clamp(out.requested, kMinResolution, kMaxResolution) / 72.0f;
  scale = std::min(scale, static_cast<float>(kMaxRenderSide) / std::max(width_pt, height_pt));
  const double product = double{scale * width_pt} * double{scale * height_pt};
  // Area grows with the square of the scale, so the correction is a square root: a page of 2^32
  // pixels is four times over the limit and has its scale halved.
  if (product > kMaxPixels) scale = static_cast<float>(scale * std::sqrt(kMaxPixels / product));
  out.scale = scale;
  out.used = scale * 72.0f;
  out.width = side_of(scale * width_pt);
  out.height = side_of(scale * height_pt);
  return out;
}

bool Pages::has_editing_data(std::size_t page) const {
  pdf_obj* obj = page_object(*state_, page);
  if (obj == nullptr) return false;
  pdf_obj* priv = duruzuvaz::private_dict(state_->ctx, obj);
  return priv != nullptr && has_layer_stream(state_->ctx, priv);
}

// Has three outcomes: none when the page carries no editing data, the data when it can be read,
// and an error text when it is there but cannot be used. The caller turns the last into a notice
// and opens the page itself.
std::optional<corvanthel_base::Expected<duruzuvaz::Read, std::string>> Pages::editing_data(
    std::size_t page) const {
  pdf_obj* obj = page_object(*state_, page);
  pdf_obj* priv = obj != nullptr ? duruzuvaz::private_dict(state_->ctx, obj) : nullptr;
  if (priv == nullptr || !has_layer_stream(state_->ctx, priv)) return std::nullopt;
  return duruzuvaz::read_private(state_->ctx, state_->doc, priv);
}

// Bytes that do not open as a PDF count as having no editing data.
bool has_editing_data(std::span<const std::uint8_t> bytes, std::size_t page) {
  auto pages = Pages::open(bytes);
  return pages && pages->has_editing_data(page);
}

corvanthel_base::Expected<ImportResult, IoError> open_page_with(std::string_view name,
                                                                std::span<const std::uint8_t> bytes,
                                                                const PdfOpenOptions& options) {
  auto pages = Pages::open(bytes);
  if (!pages) return std::unexpected(std::move(pages.error()));
  const std::size_t count = pages->count();
  if (options.page >= count) {
    // The message counts pages from 1; adding 1 to the largest value would wrap to 0, so that one
    // is shown as it is.
    const std::uint64_t shown =
        options.page == std::numeric_limits<std::uint64_t>::max() ? options.page : options.page + 1;
    return std::unexpected(
        IoError::unsupported(fmt::format("PDF has {} pages; there is no page {}", count, shown)));
  }
  const std::size_t page = static_cast<std::size_t>(options.page);
  std::vector<std::string> notices;

  // A page of this program's layered export reopens from its editing data, whatever the options.
  if (auto editing = pages->editing_data(page)) {
    if (*editing) {
      auto converted = psd_import::psd_to_document((*editing)->file);
      converted.document.name = std::string(name);
      // A profile in the converted document wins; the one stored beside it in the PDF only fills a
      // gap.
      if (!converted.document.icc_profile && (*editing)->icc)
        converted.document.icc_profile = corvanthel_base::share_bytes(*(*editing)->icc);
      std::vector<std::string> all = std::move((*editing)->notices);
      all.insert(all.end(), converted.notices.begin(), converted.notices.end());
      return ImportResult{std::move(converted.document), std::move(all), {}};
    }
    notices.push_back(
        fmt::format("PDF: the Duruzuvaz editing data can't be used ({}); opened the page instead",
                    editing->error()));
  }

  const auto planned = plan_page(*pages, page, options);
  if (!planned) return std::unexpected(IoError::unsupported("PDF page has no size"));
  const ImportSize& sized = planned->size;
  // The half-ppi margin hides rounding in the scale. A request for 3000 ppi is clamped to at most
  // 2400 and does give the notice.
  if (std::abs(sized.used - sized.requested) > 0.5f)
    notices.push_back(fmt::format("PDF page opened at {:.0f} ppi (the most that fits), not {:.0f}",
                                  sized.used, sized.requested));
  if (count > 1)
    notices.push_back(fmt::format("PDF has {} pages; opened page {}", count, page + 1));

  RenderRequest request = planned->request;
  std::optional<std::vector<std::uint8_t>> pixels;
  if (options.crop_to == CropTo::BoundingBox) {
    // The painted area can only be known from the pixels, so the crop costs one render of the full
    // sheet. That render is kept when it turns out that nothing is trimmed.
    auto whole = pages->render_pixels(page, request);
    const auto bounds = painted_bounds(whole, request.width, request.height);
    if (!bounds) {
      notices.emplace_back("PDF page is empty: Crop To Bounding Box kept the whole sheet");
      pixels = std::move(whole);
    } else if (bounds->x0 == 0 && bounds->y0 == 0 && bounds->x1 == request.width &&
               bounds->y1 == request.height) {
      pixels = std::move(whole);
    } else {
      // Moves the page so that the box's corner lands on pixel 0, 0: with x0 at 40, what was drawn
      // in column 40 now falls in column 0. Both later routes draw from this changed request.
      request.frame.transform.e -= bounds->x0;
      request.frame.transform.f -= bounds->y0;
      request.width = bounds->x1 - bounds->x0;
      request.height = bounds->y1 - bounds->y0;
    }
  }
  if (!options.as_pixels) {
    corvanthel_doc::Document doc(std::string(name), request.width, request.height,
                                 corvanthel_color::ColorMode::Rgb, corvanthel_doc::SampleType::U8);
    doc.resolution_dpi = sized.used;
    // The layers get the resolution in use rather than the one asked for, because text sizes in
    // points are worked out from it.
    auto rebuilt = pages->rebuild_layers(page, request, sized.used);
    for (auto& layer : rebuilt.layers) doc.layers.push_back(std::move(layer));
    // A page that gave no layers still opens with one empty layer to work on.
    if (doc.layers.empty())
      doc.layers.push_back(corvanthel_doc::Layer(
          "Layer 1",
          corvanthel_doc::LayerContent::raster(corvanthel_raster::Surface(
              {corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true}))));
    notices.insert(notices.end(), rebuilt.notices.begin(), rebuilt.notices.end());
    return ImportResult{std::move(doc), std::move(notices), {}};
  }
  // No pixels are held here unless a bounding box crop kept the whole sheet, so the page is
  // rendered now, at its cropped size if it was trimmed.
  if (!pixels) {
    // Moved band by band into the layer's tiles, so that the page is never held twice: the
    // document `flat::image_to_document` makes of the page's RGBA.
    corvanthel_doc::Document doc(std::string(name), request.width, request.height,
                                 corvanthel_color::ColorMode::Rgb, corvanthel_doc::SampleType::U8);
    doc.layers.push_back(corvanthel_doc::Layer(
        "Background", corvanthel_doc::LayerContent::raster(render_surface(
                          *pages, page, request, band_rows_of(request.width, request.height)))));
    doc.resolution_dpi = sized.used;
    return ImportResult{std::move(doc), std::move(notices), {}};
  }
  auto image = corvanthel_codecs::Image::from_raw(
      request.width, request.height, corvanthel_codecs::ChannelLayout::Rgba,
      corvanthel_codecs::SampleType::U8, std::move(*pixels));
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  auto result = flat::image_to_document(name, std::move(*image));
  if (!result) return result;
  // The image conversion knows neither the page's resolution nor the notices gathered above, so
  // both are added to its result.
  result->document.resolution_dpi = sized.used;
  result->notices.insert(result->notices.end(), notices.begin(), notices.end());
  return result;
}

}  // namespace corvanthel_io::pdf
