// PDF pages: an opened file's page list, the six boxes a page can be cropped to, the frame that
// places the chosen box in an image, page renders and thumbnails, and one page opened as a
// document.
//
// One `Pages` holds one reader context of its own and is used by one thread at a time; separate
// `Pages` values share nothing, so different files or pages may be read on different threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_io/io.hpp"

namespace corvanthel_io::pdf {

namespace duruzuvaz {
struct Read;
}  // namespace duruzuvaz

// The box of a page that becomes the picture.
enum class CropTo : std::uint8_t { BoundingBox, MediaBox, CropBox, BleedBox, TrimBox, ArtBox };

// "boundingBox", "mediaBox", "cropBox", "bleedBox", "trimBox", "artBox".
[[nodiscard]] std::string_view id(CropTo crop);
// The choice an id names, exactly as `id` spells it; none for any other text.
[[nodiscard]] std::optional<CropTo> crop_to_from_id(std::string_view text);

// A rectangle in PDF user space (points, y upward), x0 <= x1 and y0 <= y1.
struct PdfRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const PdfRect&, const PdfRect&) = default;
};

// x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  [[nodiscard]] std::pair<double, double> apply(double x, double y) const {
    return {a * x + c * y + e, b * x + d * y + f};
  }
  [[nodiscard]] Affine scaled(double s) const { return {a * s, b * s, c * s, d * s, e * s, f * s}; }
  friend bool operator==(const Affine&, const Affine&) = default;
};

// The chosen box of a page and the transform that puts its picture at (0, 0), rows downward.
struct PageFrame {
  PdfRect rect;
  Affine transform;
};

// A frame whose transform is scaled to pixels, and the pixel size rendered.
struct RenderRequest {
  PageFrame frame;
  std::uint32_t width = 0;   // at most 65535
  std::uint32_t height = 0;  // at most 65535
};

struct Thumbnail {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

// Lets a render stop early, so that thumbnails drawn on the interface thread stay bounded and
// can be given up. Another thread may set `abort` at any time; the render notices it at its
// next drawing call and stops there, keeping what it drew. With `work_limit` above 0 it also
// stops once the reader has run that many content operators (display-list nodes when drawn in
// bands). A render that ran to its end leaves `stopped` false.
struct RenderCookie {
  std::atomic<bool> abort{false};
  std::uint64_t work_limit = 0;
  std::atomic<std::uint64_t> progress{0};  // operators run so far
  std::atomic<bool> stopped{false};        // the render ended early
};

// The largest side of a render.
inline constexpr std::uint32_t kMaxRenderSide = 65535;

// A page rebuilt as layers, bottom to top, with the notices of the rebuild.
struct RebuiltLayers {
  std::vector<corvanthel_doc::Layer> layers;
  std::vector<std::string> notices;
};

class Pages {
 public:
  // A copy of `bytes` parsed as a PDF; "PDF: can't read this file (…)" when it does not load.
  [[nodiscard]] static corvanthel_base::Expected<Pages, IoError> open(
      std::span<const std::uint8_t> bytes);

  Pages(Pages&&) noexcept;
  Pages& operator=(Pages&&) noexcept;
  ~Pages();

  [[nodiscard]] std::size_t count() const;
  // The page's frame for `crop` (a page index below `count`).
  [[nodiscard]] PageFrame frame(std::size_t page, CropTo crop) const;
  // A box entry of the page dictionary ("BleedBox", "TrimBox", "ArtBox") clipped to the media
  // box; none when absent, malformed or without area.
  [[nodiscard]] std::optional<PdfRect> page_box(std::size_t page, std::string_view key) const;
  // The frame's size in points as the output shows it (rotated pages swap their sides).
  [[nodiscard]] std::optional<std::pair<float, float>> size_pt(std::size_t page, CropTo crop) const;
  // The crop box rendered with its longest side `max_side` (8 to 1024) pixels long.
  [[nodiscard]] std::optional<Thumbnail> thumbnail(std::size_t page, std::uint32_t max_side,
                                                   RenderCookie* cookie = nullptr) const;
  // Straight-alpha RGBA of request.width × request.height; unpainted pixels are all 0. A
  // render stopped by its cookie keeps what it drew before it stopped.
  [[nodiscard]] std::vector<std::uint8_t> render_pixels(std::size_t page,
                                                        const RenderRequest& request,
                                                        RenderCookie* cookie = nullptr) const;
  // The page walked at the request's transform and rebuilt as text, shape, image, group and
  // pixel layers of request.width × request.height, for a document of `resolution` pixels per
  // inch; a walk stopped by its cookie keeps what it built.
  [[nodiscard]] RebuiltLayers rebuild_layers(std::size_t page, const RenderRequest& request,
                                             float resolution,
                                             RenderCookie* cookie = nullptr) const;
  // Whether the page's editing data carries layer data (a stream under its key).
  [[nodiscard]] bool has_editing_data(std::size_t page) const;
  // The page's editing data read back as a PSD file, or the reason it cannot be used; none
  // when the page carries none.
  [[nodiscard]] std::optional<corvanthel_base::Expected<duruzuvaz::Read, std::string>> editing_data(
      std::size_t page) const;

  // The page's object number and its dictionary's text as the file holds it, white space
  // trimmed; none when the page is not an indirect object written in the file's text.
  [[nodiscard]] std::optional<std::pair<std::uint64_t, std::string>> page_source(
      std::size_t page) const;

  struct State;

 private:
  explicit Pages(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The number of pages, or the error of `Pages::open`.
[[nodiscard]] corvanthel_base::Expected<std::size_t, IoError> page_count(
    std::span<const std::uint8_t> bytes);

struct PdfOpenOptions {
  std::uint64_t page = 0;     // from 0
  float resolution = 300.0f;  // pixels per inch; not finite counts as 300
  CropTo crop_to = CropTo::CropBox;
  bool as_pixels = true;  // one pixel layer; false: rebuilt layers
  friend bool operator==(const PdfOpenOptions&, const PdfOpenOptions&) = default;
};

// One page as a document with its notices.
[[nodiscard]] corvanthel_base::Expected<ImportResult, IoError> open_page_with(
    std::string_view name, std::span<const std::uint8_t> bytes, const PdfOpenOptions& options);

// Bytes per page pixel that opening a page as layers holds at its peak: the page-sized segment
// the drawing calls without an editable equivalent are painted into (ARGB32), the copy of its
// painted part and the "Pixels" layer made from that copy.
inline constexpr double kLayerRoadBytesPerPixel = 12.0;

// The pixels a page opened as layers is walked at and the working memory the walk needs, for a
// caller to refuse before anything is allocated; none when `open_page_with` would not walk the
// page (it does not open, has no such page or no size, or reopens from its editing data).
struct LayerRoadSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double bytes = 0;
};
[[nodiscard]] std::optional<LayerRoadSize> layer_road_size(std::span<const std::uint8_t> bytes,
                                                           const PdfOpenOptions& options);

// The document as a one-page PDF drawn from its layers: natively where PDF has an equivalent,
// as images of that part of the stack where it has none; with the notices of what was lost.
// `keep_editing_data` asks for the layered editing data to be appended.
[[nodiscard]] corvanthel_base::Expected<ExportResult, IoError> export_layered(
    const corvanthel_doc::Document& document, bool keep_editing_data);
// The documents as the pages of one PDF titled `name`, in order; adjacent equal notices are
// given once.
[[nodiscard]] corvanthel_base::Expected<ExportResult, IoError> export_pages(
    std::span<const corvanthel_doc::Document> documents, std::string_view name);

// Whether page `page` of the file carries this program's layered editing data; false for any
// failure.
[[nodiscard]] bool has_editing_data(std::span<const std::uint8_t> bytes, std::size_t page);

}  // namespace corvanthel_io::pdf
