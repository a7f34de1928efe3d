/*
 * Draws the mask thumbnails of a layer row and turns clicks on them into commands. The painter
 * lays link marks and thumbnails from left to right, moves the caller's `x` past them and files
 * the rectangles under the layer's id in the context's temporary store, where a later lookup finds
 * them. Link toggles are queued as actions and modifier clicks come back as command values, so
 * nothing here changes the layer itself. The rest frames a thumbnail with corner brackets and
 * rasterises a vector mask into a small grey image.
 */
#include "corvanthel_ui/mask_thumbs_ui.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/layers_panel.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_vector/vector.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::mask_thumbs_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;

namespace {

// Both keys address the context's temporary store: the first holds one map shared by the layers,
// the second a single rectangle.
const uik::Id kPaintedKey = uik::Id::from("mask-thumb-rects");
const uik::Id kBracketsKey = uik::Id::from("mask-thumb-brackets");

using PaintedMap = std::map<std::uint64_t, Painted>;

// The chain: two rounded outlines 5 points wide about `cx`.
void chain(const uik::Painter& p, float cx, float cy, uik::Color32 colour) {
  // The outlines span `cy` - 6 to `cy` + 1 and `cy` - 1 to `cy` + 6, so they overlap by two points
  // in the middle and read as interlocked links.
  const uik::Stroke s{1.2f, colour};
  p.rect_stroke(uik::Rect::from_min_max({cx - 2.5f, cy - 6.0f}, {cx + 2.5f, cy + 1.0f}),
                uik::Rounding::same(2.0f), s);
  p.rect_stroke(uik::Rect::from_min_max({cx - 2.5f, cy - 1.0f}, {cx + 2.5f, cy + 6.0f}),
                uik::Rounding::same(2.0f), s);
}

}  // namespace

// The pixel mask comes before the vector mask, and `paint` keeps this order from left to right. A
// layer without masks gives an empty list.
std::vector<MaskEntry> entries(const corvanthel_doc::Layer& layer) {
  std::vector<MaskEntry> out;
  if (layer.mask) out.push_back({MaskKind::Layer, layer.mask->enabled, layer.mask->linked});
  if (layer.vector_mask)
    out.push_back({MaskKind::Vector, layer.vector_mask->enabled, layer.vector_mask->linked});
  return out;
}

// `x` is both input and output: each mask moves it on by `size` + 18. With `x` = 100 and `size` =
// 28 the link area spans 96 to 108, the thumbnail 110 to 138, and `x` ends at 146, so the next
// link area starts at 142, clear of this thumbnail.
Painted paint(uik::Ui& ui, const corvanthel_doc::Layer& layer, float& x,
              panels::PanelActions& pending, float cy, float size, Textures textures) {
  Painted out;
  const Tokens t = paint_util::tokens_of(ui);
  const uik::Painter& p = ui.painter();
  for (const MaskEntry& e : entries(layer)) {
    const bool pixel = e.kind == MaskKind::Layer;
    const uik::Rect link =
        uik::Rect::from_min_max({x - 4.0f, cy - size / 2.0f}, {x + 8.0f, cy + size / 2.0f});
    // The id joins a prefix for the mask kind with the layer id, which keeps the two link areas of
    // one layer apart.
    const uik::Response r =
        ui.interact(link, uik::Id::from(pixel ? "mask-link" : "vmask-link").with(layer.id.value),
                    uik::Sense::click_());
    if (e.linked) {
      chain(p, x + 2.0f, cy, r.hovered() ? t.text_strong : t.text);
    } else if (r.hovered()) {
      // An unlinked mask shows its chain only under the pointer, muted, as a hint that a click
      // will link it.
      chain(p, x + 2.0f, cy, t.text_muted);
    }
    (void)r.on_hover_text(std::string(e.linked ? i18n::t("Unlink the mask from the layer")
                                               : i18n::t("Link the mask to the layer")));
    if (r.clicked()) {
      // The action carries the wanted state, the opposite of the one just drawn. The layer keeps
      // its old state until the queued action is run.
      pending.emplace_back(pixel ? "layer.layerMask.linked" : "layer.vectorMask.linked",
                           json::Object{{"layer", layer.id.value}, {"linked", !e.linked}});
      out.link_clicked = true;
    }
    out.links.emplace_back(e.kind, link);
    x += 10.0f;
    const uik::Rect thumb = uik::Rect::from_min_size({x, cy - size / 2.0f}, {size, size});
    // Only the drawing is skipped for a thumbnail out of view. Its rectangle is still recorded and
    // `x` still advances, so the layout doesn't depend on scrolling.
    if (ui.is_rect_visible(thumb)) {
      const uik::TextureId tex = pixel ? textures.layer_mask : textures.vector_mask;
      // A default texture id means there is no picture yet; the cross and the frame are drawn all
      // the same.
      if (tex != uik::TextureId{})
        p.image(tex, thumb, uik::Rect{{0, 0}, {1, 1}}, uik::Color32::white());
      if (!e.enabled) {
        const uik::Stroke cross{1.5f, t.danger};
        p.line_segment({thumb.min.x + 1.0f, thumb.min.y + 1.0f},
                       {thumb.max.x - 1.0f, thumb.max.y - 1.0f}, cross);
        p.line_segment({thumb.max.x - 1.0f, thumb.min.y + 1.0f},
                       {thumb.min.x + 1.0f, thumb.max.y - 1.0f}, cross);
      }
      p.rect_stroke(thumb, {}, {1.0f, uik::Color32::from_gray(20)});
    }
    out.thumbs.emplace_back(e.kind, thumb);
    x = thumb.min.x + size + 8.0f;
  }
  uik::Context ctx = ui.ctx();
  // Replaces the layer's earlier record as a whole. A layer that has lost its masks thus gets an
  // empty record instead of keeping old rectangles.
  ctx.data().get_temp_mut_or_default<PaintedMap>(kPaintedKey)[layer.id.value] = out;
  return out;
}

// Gives the rectangles of the layer's last paint, or nothing if it has no record. An empty
// `Painted` means the layer was painted without masks.
std::optional<Painted> painted(uik::Context& ctx, corvanthel_doc::LayerId layer) {
  const auto map = ctx.data().get_temp<PaintedMap>(kPaintedKey);
  if (!map) return std::nullopt;
  const auto it = map->find(layer.value);
  return it == map->end() ? std::nullopt : std::optional<Painted>(it->second);
}

// Nothing is returned when the click has no special meaning here: a plain click, one with the
// command modifier, or one on a mask the layer lacks.
std::optional<layer_row_ui::Command> click_command(const corvanthel_doc::Layer& layer,
                                                   MaskKind kind, Mods mods) {
  if (mods.command) return std::nullopt;
  const bool pixel = kind == MaskKind::Layer;
  const json::Value id(layer.id.value);
  // Alt is tested before Shift, so Alt+Shift toggles the overlay view and doesn't enable or
  // disable the mask. The view modes exist only for the pixel mask.
  if (mods.alt) {
    if (!pixel || !layer.mask) return std::nullopt;
    return layer_row_ui::Command{
        "view.layerMask",
        json::Object{{"layer", id}, {"mode", mods.shift ? "toggleOverlay" : "toggleGray"}}};
  }
  if (!mods.shift) return std::nullopt;
  if (pixel && layer.mask)
    return layer_row_ui::Command{"layer.layerMask.enabled",
                                 json::Object{{"layer", id}, {"enabled", !layer.mask->enabled}}};
  if (!pixel && layer.vector_mask)
    return layer_row_ui::Command{
        "layer.vectorMask.enabled",
        json::Object{{"layer", id}, {"enabled", !layer.vector_mask->enabled}}};
  return std::nullopt;
}

// Here Shift and Alt choose how the loaded mask combines with the selection, unlike in
// `click_command`, where they choose a view or the enabled state.
json::Value load_params(const corvanthel_doc::Layer& layer, MaskKind kind, Mods mods) {
  return json::Object{{"channel", kind == MaskKind::Layer ? "mask" : "vectorMask"},
                      {"layer", layer.id.value},
                      {"operation", std::string(panels::load_operation(mods.shift, mods.alt))}};
}

void paint_brackets(uik::Ui& ui, uik::Rect rect, uik::Color32 colour) {
  const uik::Rect g = rect.expand(3.0f);
  const uik::Stroke s{1.5f, colour};
  const uik::Painter& p = ui.painter();
  for (const float y : {g.min.y, g.max.y}) {
    // The legs point inwards: down from the top edge, up from the bottom one. The exact comparison
    // works because `y` is a copy of one of the two values.
    const float dy = y == g.min.y ? 6.0f : -6.0f;
    p.line_segment({g.min.x, y}, {g.min.x + 6.0f, y}, s);
    p.line_segment({g.min.x, y}, {g.min.x, y + dy}, s);
    p.line_segment({g.max.x, y}, {g.max.x - 6.0f, y}, s);
    p.line_segment({g.max.x, y}, {g.max.x, y + dy}, s);
  }
  uik::Context ctx = ui.ctx();
  // Stores the grown rectangle, three points larger on each side than `rect`. There is one slot,
  // so the latest call wins.
  ctx.data().insert_temp(kBracketsKey, g);
}

std::optional<uik::Rect> brackets(uik::Context& ctx) {
  return ctx.data().get_temp<uik::Rect>(kBracketsKey);
}

// Fits the document into a square and centres it, leaving the bars beside it transparent. A 400 x
// 200 document at `size` 40 gets the scale 0.1 and `oy` = 10, so rows 10 to 29 are filled.
uik::ColorImage vector_thumb_image(const corvanthel_doc::Document& doc,
                                   const corvanthel_vector::VectorMask& mask, std::size_t size) {
  uik::ColorImage out(size, size, uik::Color32::transparent());
  if (size == 0) return out;
  // At least 1, so that an empty document can't cause a division by zero.
  const double w = std::max<double>(doc.size.width, 1.0);
  const double h = std::max<double>(doc.size.height, 1.0);
  const double s = double(size) / std::max(w, h);
  const double ox = (double(size) - w * s) / 2.0, oy = (double(size) - h * s) / 2.0;
  corvanthel_vector::VectorMask fitted = mask;
  // Scale first, then move: the offsets are already in thumbnail pixels and must not be scaled.
  fitted.path = mask.path.transform(
      corvanthel_geom::Affine::scale(s, s).then(corvanthel_geom::Affine::translate(ox, oy)));
  const auto n = std::int32_t(size);
  const std::vector<float> cover =
      corvanthel_vector::vector_mask_values(fitted, corvanthel_geom::Rect{0, 0, n, n});
  const auto x0 = std::size_t(std::max(0.0, std::floor(ox)));
  const auto x1 = std::min(size, std::size_t(std::ceil(ox + w * s)));
  const auto y0 = std::size_t(std::max(0.0, std::floor(oy)));
  const auto y1 = std::min(size, std::size_t(std::ceil(oy + h * s)));
  for (std::size_t y = y0; y < y1; ++y)
    for (std::size_t x = x0; x < x1; ++x) {
      const std::size_t i = y * size + x;
      // A pixel without a coverage value counts as fully covered.
      const float v = i < cover.size() ? cover[i] : 1.0f;
      // `std::clamp` passes NaN through, and converting NaN to an integer is undefined, so it
      // becomes 0 first.
      const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
      // Coverage maps to the upper half of the greys: 0 gives 128, 0.5 gives 192 and 1 gives 255.
      // Hidden parts thus stay mid-grey, distinct from the transparent bars.
      const auto grey = std::uint8_t(std::min(255.0f, std::trunc(c * 127.0f + 128.0f + 0.5f)));
      out.at(x, y) = uik::Color32::from_rgb(grey, grey, grey);
    }
  return out;
}

}  // namespace corvanthel_ui::mask_thumbs_ui
