// Layered PDF export: a document's layers written as native PDF page content where PDF has an
// equivalent (paths with solid paint, images, blend modes, opacity, isolated groups, clips), and
// as images of exactly that part of the stack where it has none.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_base/shared_bytes.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_vector/path.hpp"

namespace corvanthel_io::pdf::exporter {

using corvanthel_color::blend::BlendMode;

// The PDF blend mode of a document blend mode; none for Normal and PassThrough, which need no
// blend, and for the modes PDF has no counterpart of.
[[nodiscard]] std::optional<cairo_operator_t> pdf_blend(BlendMode mode);

// Whether the layer needs the pixels beneath it computed: an adjustment, a blend mode PDF has no
// counterpart of, or a group with a visible child that needs one.
[[nodiscard]] bool needs_backdrop(const corvanthel_doc::Layer& layer);

// Whether the layer (as the base of a unit without visible clipped layers) can be drawn as
// native content rather than as an image.
[[nodiscard]] bool drawn_natively(const corvanthel_doc::Layer& layer);

// The subpaths as cairo's current path (cubic segments, closed where the subpath is); false when
// no segment was added.
bool trace_subpaths(cairo_t* cr, std::span<const corvanthel_vector::Subpath> subpaths);

// The fonts embedded for live text, each loaded once from its data and face index. A face stays
// alive while a PDF that uses it is unfinished, when the writer embeds its subset (cairo holds it
// from its scaled fonts), and the store keeps the `capacity` faces used last beyond that, so that
// the next export finds them with cairo's glyph metrics still cached. Safe to use from several
// threads at once.
class FontStore {
 public:
  explicit FontStore(std::size_t capacity = 32) : capacity_(std::max<std::size_t>(capacity, 1)) {}
  FontStore(const FontStore&) = delete;
  FontStore& operator=(const FontStore&) = delete;
  ~FontStore();
  // The store the exports of the process share.
  [[nodiscard]] static FontStore& process();
  // The face of `data` at `index`, a reference the caller must release with
  // `cairo_font_face_destroy`; null when it cannot be loaded.
  [[nodiscard]] cairo_font_face_t* face(std::uint64_t data_id,
                                        const corvanthel_base::SharedBytes& data,
                                        std::uint32_t index);
  // The faces kept now.
  [[nodiscard]] std::size_t size() const;

 private:
  struct Entry;
  std::size_t capacity_;
  mutable std::mutex lock_;
  std::vector<Entry*> entries_;  // used last at the back
};

// The faces one export uses, each found once in the store and held until the export is done.
class FontUse {
 public:
  explicit FontUse(FontStore& store) : store_(store) {}
  FontUse(const FontUse&) = delete;
  FontUse& operator=(const FontUse&) = delete;
  ~FontUse();
  // The face of `data` at `index`, held by this use; null when it cannot be loaded.
  cairo_font_face_t* face(std::uint64_t data_id, const corvanthel_base::SharedBytes& data,
                          std::uint32_t index);

 private:
  struct Held {
    std::uint64_t data_id;
    std::uint32_t index;
    corvanthel_base::SharedBytes data;
    cairo_font_face_t* face;
  };
  FontStore& store_;
  std::vector<Held> held_;
};

// How a document's editing data is kept, read from its colour mode and size alone so that an
// export learns it without converting the document: as PSB when a side passes 30000 pixels, and
// the refusal of the modes the editing data cannot describe (Bitmap, Indexed, Multichannel,
// Duotone), none for the others.
struct EditingDataPlan {
  bool psb = false;
  std::optional<IoError> refusal;
};
[[nodiscard]] EditingDataPlan editing_data_plan(const corvanthel_doc::Document& document);

// Draws a document's layers onto one page whose user space is in document pixels.
class Writer {
 public:
  Writer(const corvanthel_doc::Document& document, FontUse& fonts)
      : doc_(document), fonts_(fonts) {}

  // The layers, bottom first, each natively or as an image.
  void layers(cairo_t* cr, std::span<const corvanthel_doc::Layer> layers);
  // What `layers` composite to, as one image trimmed to its painted pixels.
  void image_of(cairo_t* cr, std::span<const corvanthel_doc::Layer> layers);
  // Layers drawn as images because PDF has no equivalent of them.
  [[nodiscard]] std::uint64_t count() const { return count_; }

 private:
  void content(cairo_t* cr, const corvanthel_doc::Layer& layer);
  // `draw` between the layer's blend mode and opacity.
  template <class F>
  void wrapped(cairo_t* cr, const corvanthel_doc::Layer& layer, F&& draw);
  // The layers as one counted or uncounted image inside the first one's wrapper.
  void as_image(cairo_t* cr, std::span<const corvanthel_doc::Layer> unit, bool counted);

  // A horizontal text layer as live text in its embedded fonts; false (nothing drawn) when it
  // cannot be.
  bool live_text(cairo_t* cr, const corvanthel_doc::text::TextLayer& text);

  const corvanthel_doc::Document& doc_;
  FontUse& fonts_;
  double text_fill_opacity_ = 1;
  std::uint64_t count_ = 0;
};

}  // namespace corvanthel_io::pdf::exporter
