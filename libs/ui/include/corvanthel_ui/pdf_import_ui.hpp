// The Import PDF dialog: opening a PDF without this program's layered editing data asks which
// pages to open and how (crop box, resolution, mode, depth, pixels or editable layers) before
// "file.importPdf" opens each chosen page as a document. The choices are remembered in the
// preferences ("dialogs" → "file.importPdf"). The pending import waits in the application's slot
// while the window shows. Interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_uikit {
class Context;
}

// The PDF reader stays out of the interface's headers: the box choice is declared opaque (its
// first value is the bounding box), the open file only named.
namespace corvanthel_io::pdf {
enum class CropTo : std::uint8_t;
class Pages;
}  // namespace corvanthel_io::pdf

namespace corvanthel_ui {
struct DocumentsContext;
struct EditContext;
}  // namespace corvanthel_ui

namespace corvanthel_ui::pdf_import_ui {

using corvanthel_io::pdf::CropTo;

// Thumbnail slots: one per page for the first pages of a long file.
inline constexpr std::size_t kMaxThumbnails = 2000;
// The content operators or drawing calls one thumbnail may run: a page that would take longer
// keeps its placeholder, so that the window stays responsive (thumbnails render on the interface
// thread).
inline constexpr std::uint64_t kThumbnailWork = 200'000;
// The grid's cell and the thumbnail box inside it, in points.
inline constexpr float kCellWidth = 128.0f;
inline constexpr float kCellHeight = 142.0f;
inline constexpr float kThumbBox = 112.0f;

// The six boxes in their order with the labels the dialog shows (English).
struct CropChoice {
  CropTo crop;
  std::string_view label;
};
[[nodiscard]] std::span<const CropChoice> crop_choices();

// A thumbnail slot: empty until the grid first shows the page; a page whose render failed or ran
// past its bound is not tried again and keeps its placeholder.
struct Thumb {
  corvanthel_uikit::TextureHandle texture;
  bool given_up = false;
};

struct ImportPdf {
  std::string path;
  std::vector<std::size_t> selected{0};  // zero-based, ascending, no repeats; empty without pages
  std::string mode = "rgb";
  std::string as = "pixels";
  std::vector<Thumb> thumbnails;
  std::shared_ptr<const corvanthel_io::pdf::Pages> pages;  // none when unreadable
  std::size_t page_count = 0;
  std::size_t anchor = 0;
  std::uint64_t depth = 8;
  float resolution = 300.0f;
  CropTo crop{};  // the bounding box
  // The drawing work one thumbnail may take (`kThumbnailWork`).
  std::uint64_t thumbnail_work = kThumbnailWork;

  // One click on page `index`: `toggle` is the Command key, `range` the Shift key.
  void click(std::size_t index, bool toggle, bool range);
  // The parameters of "file.importPdf".
  [[nodiscard]] corvanthel_base::json::Object params() const;
};

// A fresh import of `bytes` read from `path`, preset from the remembered settings (`remembered`,
// the preferences' "dialogs" entry "file.importPdf", any value).
[[nodiscard]] ImportPdf make(std::string_view path, std::span<const std::uint8_t> bytes,
                             const corvanthel_base::json::Value* remembered);
// What the dialog remembers of an import: {"resolution", "cropTo", "mode", "depth", "as"}.
[[nodiscard]] corvanthel_base::json::Object remembered(const ImportPdf& import);
// Whether a file opened from the interface takes the dialog: a ".pdf" name in any letter case,
// without layered editing data on its first page, with at least one page.
[[nodiscard]] bool takes_dialog(std::string_view path, std::span<const std::uint8_t> bytes);

// The grid's shape for `count` pages in `width` points.
struct GridShape {
  std::size_t columns = 1;
  std::size_t rows = 0;
};
[[nodiscard]] GridShape grid_shape(std::size_t count, float width);
// The "Image Size:" row's text (untranslated forms of the first two).
[[nodiscard]] std::string image_size_label(const ImportPdf& import);

// Puts a new import of the file into the application's slot, replacing any pending one.
void open(const DocumentsContext& c, std::string_view path, std::span<const std::uint8_t> bytes);
// Takes the pending import, remembers its settings and runs "file.importPdf"; "no Import PDF"
// without one.
corvanthel_base::Expected<corvanthel_base::json::Value, std::string> confirm(const EditContext& c);
// Draws the window while an import is pending and carries out OK, Enter and cancel. Once a frame.
void show(const EditContext& c, corvanthel_uikit::Context& ctx);

}  // namespace corvanthel_ui::pdf_import_ui
