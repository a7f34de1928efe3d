// The one way a tool or a workspace takes the active layer's pixels, the reduced preview image
// of a surface and the document with the edited layer hidden.
#include "corvanthel_ui/layer_pixels.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"

namespace corvanthel_ui::layer_pixels {

namespace {

namespace uik = corvanthel_uikit;
using corvanthel_doc::LayerContent;

// The name of a layer kind that has no pixels of its own to edit, by its place in the kinds
// (group, adjustment, fill, text, shape).
std::string_view kind_name(const LayerContent::Kind& kind) {
  // The position in this table must match the order of the alternatives in the variant, so
  // reordering or adding a kind means changing it too. An index past the end gives an empty name.
  static constexpr std::array<std::string_view, 7> kNames = {
      "", "Group", "Adjustment", "Fill", "Type", "Shape", ""};
  return kind.index() < kNames.size() ? kNames[kind.index()] : std::string_view();
}

}  // namespace

// Checks document, active layer and layer lookup in turn, and returns a reason as text at the
// first one that fails. The index is compared with the document count before it is used.
corvanthel_base::Expected<ActivePixels, std::string> active_pixels(const DocumentsView& view) {
  const auto& engine = view.docs.engine;
  if (!engine.active || *engine.active >= engine.documents.size())
    return std::unexpected(std::string("no document"));
  const auto& state = engine.documents[*engine.active];
  const auto& id = state.active_layer();
  if (!id) return std::unexpected(std::string("no active layer"));
  const corvanthel_doc::Document& doc = *state.doc;
  const auto path = doc.path_of(*id);
  // An id that the document no longer contains has no path, which ends as "no layer" below.
  const corvanthel_doc::Layer* layer = path ? doc.layer_at(*path) : nullptr;
  if (layer == nullptr) return std::unexpected(std::string("no layer"));
  const auto& kind = layer->content.kind;
  if (const auto* surface = std::get_if<corvanthel_raster::Surface>(&kind))
    return ActivePixels{*surface, *id, false};
  // A smart object is served from its cache, and the last field, true here, tells the caller that
  // the pixels came from there.
  if (const auto* smart = std::get_if<LayerContent::Smart>(&kind)) {
    if (!smart->cache) return std::unexpected(std::string("the smart object has no pixels"));
    return ActivePixels{*smart->cache, *id, true};
  }
  return std::unexpected("needs a pixel layer or smart object (active layer is a " +
                         std::string(kind_name(kind)) + " layer)");
}

// Reduces by taking every step-th pixel, without averaging. An empty rect is treated as one pixel
// wide or high, and a max_side of 0 keeps full size.
uik::ColorImage surface_image(const corvanthel_raster::Surface& surface,
                              const corvanthel_geom::Rect& rect, std::uint32_t max_side) {
  const std::int64_t w = std::max<std::int64_t>(std::int64_t(rect.x1) - rect.x0, 1);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t(rect.y1) - rect.y0, 1);
  const std::int64_t longer = std::max(w, h);
  // Rounded up so that the longer side fits: 1000 by 600 with max_side 256 gives (1000 + 255) /
  // 256 = 4, so the image is 250 by 150.
  const std::int64_t step =
      max_side == 0 ? 1 : std::max<std::int64_t>((longer + max_side - 1) / max_side, 1);
  const auto out_w = static_cast<std::size_t>((w + step - 1) / step);
  const auto out_h = static_cast<std::size_t>((h + step - 1) / step);
  uik::ColorImage image(out_w, out_h);
  const bool alpha = surface.format().alpha;
  std::vector<std::array<std::uint8_t, 4>> row(static_cast<std::size_t>(w));
  for (std::size_t j = 0; j < out_h; ++j) {
    const auto y = static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(j) * step);
    // Only the sampled rows are read, each at full width, which is why the buffer holds w pixels
    // rather than out_w.
    surface.read_rgba8_into({rect.x0, y, static_cast<std::int32_t>(rect.x0 + w), y + 1}, row);
    for (std::size_t i = 0; i < out_w; ++i) {
      const auto& p = row[static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(i) * step, w - 1))];
      uik::Color32& o = image.at(i, j);
      if (!alpha || p[3] == 255) {
        o = {p[0], p[1], p[2], 255};
      } else if (p[3] != 0) {
        // Multiplies by alpha over 255 with rounding, in integers: 200 at alpha 128 gives t =
        // 25728, then (25728 + 100) >> 8 = 100.
        const auto pre = [a = unsigned{p[3]}](std::uint8_t c) {
          const unsigned t = unsigned{c} * a + 128;
          return static_cast<std::uint8_t>((t + t / 256) >> 8);
        };
        o = {pre(p[0]), pre(p[1]), pre(p[2]), p[3]};
      }
    }
  }
  return image;
}

// Works on a copy and hides the layer instead of removing it, so the other layers keep their
// paths. An unknown id gives an unchanged copy.
std::shared_ptr<corvanthel_doc::Document> without_layer(const corvanthel_doc::Document& document,
                                                        corvanthel_doc::LayerId layer) {
  auto copy = std::make_shared<corvanthel_doc::Document>(document);
  if (const auto path = copy->path_of(layer)) {
    if (corvanthel_doc::Layer* found = copy->layer_at_mut(*path)) found->visible = false;
  }
  return copy;
}

}  // namespace corvanthel_ui::layer_pixels
